// The cursor: display count, position, clip, capture and leave tracking.
#include "shim/win32/detail/desktop.h"
#include "shim/win32/window.h"

#include <algorithm>

namespace win32 {
namespace {

using detail::Desktop;
using detail::GetDesktop;

/// The rectangle the cursor may be in: the clip, or the whole desktop.
RECT CursorBounds() {
    const Desktop& desktop = GetDesktop();
    return desktop.clipped ? desktop.clip : detail::DesktopBounds();
}

void KeepCursorInside(const RECT& bounds) {
    POINT& cursor = GetDesktop().cursor;
    cursor.x = std::clamp(cursor.x, bounds.left, std::max(bounds.left, bounds.right - 1));
    cursor.y = std::clamp(cursor.y, bounds.top, std::max(bounds.top, bounds.bottom - 1));
}

} // namespace

int ShowCursor(BOOL show) {
    Desktop& desktop = GetDesktop();
    desktop.cursorShowCount += show ? 1 : -1;
    return desktop.cursorShowCount;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *point = GetDesktop().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    GetDesktop().cursor = {x, y};
    KeepCursorInside(CursorBounds());
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    Desktop& desktop = GetDesktop();
    if (rect == nullptr) {
        desktop.clipped = false;
        return TRUE;
    }
    const RECT bounds = detail::DesktopBounds();
    RECT clip = {std::max(rect->left, bounds.left), std::max(rect->top, bounds.top),
                 std::min(rect->right, bounds.right), std::min(rect->bottom, bounds.bottom)};
    if (clip.right <= clip.left || clip.bottom <= clip.top) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    desktop.clip = clip;
    desktop.clipped = true;
    KeepCursorInside(clip);
    return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = CursorBounds();
    return TRUE;
}

HWND SetCapture(HWND window) {
    Desktop& desktop = GetDesktop();
    const HWND previous = desktop.capture;
    if (detail::FindWindow(window) != nullptr) desktop.capture = window;
    return previous;
}

BOOL ReleaseCapture() {
    GetDesktop().capture = nullptr;
    return TRUE;
}

HWND GetCapture() {
    return GetDesktop().capture;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Desktop& desktop = GetDesktop();
    if (track->dwFlags & TME_CANCEL) {
        if ((track->dwFlags & TME_LEAVE) && desktop.tracking == track->hwndTrack) desktop.tracking = nullptr;
        return TRUE;
    }
    if (!(track->dwFlags & TME_LEAVE)) return TRUE;
    if (detail::FindWindow(track->hwndTrack) == nullptr) return FALSE;
    desktop.tracking = track->hwndTrack;
    return TRUE;
}

} // namespace win32
