/*
 * Connects an installed back end to the headless window tables: the queue pumps it, it reads
 * windows as snapshots, and its reports go through the ordinary window calls so the usual messages
 * result. Reports about a handle with no live record are dropped without touching the last error.
 */
#include "shim/win32/desktop_backend.h"

#include "shim/win32/detail/desktop.h"

#include <algorithm>
#include <cstring>

namespace win32 {
namespace {

constinit DesktopBackend g_backend = {};
constinit bool g_installed = false;

} // namespace

namespace detail {

bool PumpBackend() {
    if (!g_installed || g_backend.pump == nullptr) return false;
    g_backend.pump(g_backend.context);
    return true;
}

} // namespace detail

void SetDesktopBackend(const DesktopBackend* backend) {
    g_installed = backend != nullptr;
    // The struct is copied, so the caller's may go away, but `context` is kept as a bare pointer
    // and must stay valid while installed.
    g_backend = backend != nullptr ? *backend : DesktopBackend{};
}

bool HasDesktopBackend() {
    return g_installed;
}

HWND NextWindow(HWND after) {
    const detail::Desktop& desktop = detail::GetDesktop();
    int start = 0;
    if (after != nullptr) {
        const detail::WindowRecord* record = detail::FindWindow(after, false);
        // A handle whose window has died ends the walk, so fetch the next window before destroying
        // the current one.
        if (record == nullptr) return nullptr;
        // The record's offset in the table is its slot: after slot 3 the search starts at 4.
        start = static_cast<int>(record - desktop.windows) + 1;
    }
    for (int i = start; i < detail::kMaxWindows; ++i)
        if (desktop.windows[i].used) return detail::HandleOf(i, desktop.windows[i].generation);
    return nullptr;
}

BOOL GetWindowView(HWND window, WindowView* view) {
    const detail::WindowRecord* record = detail::FindWindow(window);
    if (record == nullptr || view == nullptr) return FALSE;
    *view = {};
    view->handle = window;
    view->parent = record->parent;
    std::memcpy(view->title, record->title, std::min(sizeof view->title, detail::kNameCapacity));
    view->title[sizeof view->title - 1] = '\0';
    view->style = record->style;
    view->exStyle = record->exStyle;
    view->rect = record->rect;
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // GetClientRect puts its origin at 0,0, so right and bottom are the width and height to add to
    // the screen origin.
    view->client = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    view->visible = (record->style & WS_VISIBLE) != 0;
    view->minimised = (record->style & WS_MINIMIZE) != 0;
    view->maximised = (record->style & WS_MAXIMIZE) != 0;
    return TRUE;
}

void System_SetFocus(HWND window) {
    // Null must get past this check, since it means that focus left the program.
    if (window != nullptr && detail::FindWindow(window, false) == nullptr) return;
    detail::Activate(window);
}

void System_Minimise(HWND window) {
    const detail::WindowRecord* record = detail::FindWindow(window, false);
    if (record == nullptr || (record->style & WS_MINIMIZE)) return;
    ShowWindow(window, SW_MINIMIZE);
}

void System_Restore(HWND window) {
    const detail::WindowRecord* record = detail::FindWindow(window, false);
    if (record == nullptr || !(record->style & WS_MINIMIZE)) return;
    ShowWindow(window, SW_RESTORE);
}

void System_PlaceClient(HWND window, const RECT& client) {
    const detail::WindowRecord* record = detail::FindWindow(window, false);
    if (record == nullptr || (record->style & WS_MINIMIZE)) return;
    // Uses the style the frame was last laid out for, which can differ from the current `style`.
    // With insets of 8 left and 31 top, a client corner at 100,100 puts the window at 92,69.
    const RECT insets = detail::FrameInsets(record->frameStyle);
    const RECT rect = {client.left - insets.left, client.top - insets.top, client.right + insets.right,
                       client.bottom + insets.bottom};
    // An unchanged rectangle stops here, so repeated reports cause no further SetWindowPos calls.
    if (std::memcmp(&rect, &record->rect, sizeof rect) == 0) return;
    SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

void System_SetCursor(POINT point) {
    SetCursorPos(point.x, point.y);
}

bool System_FindHotKey(UINT modifiers, UINT virtualKey, HWND* window, int* id) {
    // Modifiers must match exactly, and the outputs are written only on a match.
    for (const detail::HotKeyRecord& hotKey : detail::GetDesktop().hotKeys)
        if (hotKey.used && hotKey.modifiers == modifiers && hotKey.virtualKey == virtualKey) {
            if (window != nullptr) *window = hotKey.window;
            if (id != nullptr) *id = hotKey.id;
            return true;
        }
    return false;
}

} // namespace win32
