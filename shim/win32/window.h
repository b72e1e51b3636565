// Window handles for a machine without a display: a headless window is a client rectangle that
// the window layer (or a test) sizes. Swap chains are made for such a handle.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

using HWND = struct HWND__*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

/// Creates a headless window with a client area of width x height (each at least 0). Any
/// thread. Null when the layer's window table (64 windows) is full.
HWND CreateHeadlessWindow(LONG width, LONG height);
/// Resizes a headless window's client area. FALSE with ERROR_INVALID_HANDLE for a handle that is
/// not a live window.
BOOL SetHeadlessClientSize(HWND window, LONG width, LONG height);

/// TRUE for a live window handle.
BOOL IsWindow(HWND window);
/// The client rectangle: (0, 0) to (width, height).
BOOL GetClientRect(HWND window, RECT* rectangle);
BOOL DestroyWindow(HWND window);

} // namespace win32
