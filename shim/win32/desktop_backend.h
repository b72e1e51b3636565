// A real desktop behind the headless one: a back end (shim/desktop) installs a pump that the
// message queue calls for the system's events, reads the windows the program made to mirror
// them, and reports what the system did to them (focus, minimising, sizing, the pointer) in the
// window manager's terms, so the program sees the messages it already handles. Without a back
// end nothing here is called and the desktop stays headless. Main thread.
#pragma once

#include "shim/win32/window.h"

namespace win32 {

struct DesktopBackend {
    /// Called by PeekMessageA when no posted message passes its filter; what it posts is taken
    /// by the same call.
    void (*pump)(void* context);
    void* context;
};
/// Null goes back to the headless desktop alone.
void SetDesktopBackend(const DesktopBackend* backend);
bool HasDesktopBackend();

/// What a back end reads of a window.
struct WindowView {
    HWND handle;
    HWND parent;
    char title[64];
    DWORD style;
    DWORD exStyle;
    RECT rect;   // the window, screen coordinates
    RECT client; // the client area, screen coordinates (empty while minimised)
    bool visible;
    bool minimised;
    bool maximised;
};
/// The live windows in creation-slot order: the window after `after` (null: the first), or null.
HWND NextWindow(HWND after);
BOOL GetWindowView(HWND window, WindowView* view);

// What the system reports, applied as the window manager does it.

/// Activates the window (WM_ACTIVATE); null deactivates the active one (focus went elsewhere).
void System_SetFocus(HWND window);
/// The window manager minimised or restored the window (WM_SIZE as ShowWindow sends it).
void System_Minimise(HWND window);
void System_Restore(HWND window);
/// The client area now lies at `client` (screen coordinates): the frame follows it; WM_MOVE and
/// WM_SIZE as SetWindowPos sends them, without the minimum tracking size (the system chose it).
void System_PlaceClient(HWND window, const RECT& client);
/// The pointer is at `point` (screen coordinates), kept inside the clip as SetCursorPos does.
void System_SetCursor(POINT point);
/// The window and id of the hot key registered for the modifiers (MOD_*) and virtual key.
bool System_FindHotKey(UINT modifiers, UINT virtualKey, HWND* window, int* id);

} // namespace win32
