// The window state for the window's own sources (the procedure writes it).
#pragma once

#include "app/window/window.h"

WindowState& Window_MutableState();

inline win32::LONG RectWidth(const win32::RECT& r) {
    return r.right - r.left;
}
inline win32::LONG RectHeight(const win32::RECT& r) {
    return r.bottom - r.top;
}
