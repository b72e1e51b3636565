/*
 * Keeps one game window and its shared state in g_window, which almost every function reads or
 * changes. Window_Create builds the window hidden. After that, Window_PumpMessages is the
 * per-frame step: it dispatches messages, runs down a pending return to borderless, refits the
 * client area to its aspect and reports size or position changes. Window_DispatchRawInput depends
 * on the message count that pump leaves behind. Setters mostly store flags that the pump, the
 * fitting code or Window_UpdateCursor act on later. A window supplied from outside is recognised
 * by IsExternal and is neither destroyed, shown nor hidden here.
 */
#include "app/window/window.h"

#include "app/frame/frame_state.h"
#include "app/window/detail/window_state.h"
#include "app/window/display.h"
#include "app/window/input_mouse.h"
#include "app/window/raw_input.h"
#include "render/dx11/dx_display.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace win32;

// Constant-initialised, so code that runs during static initialisation elsewhere can already read
// it.
constinit WindowState g_window = {};

constexpr int kIconResource = 32512;
constexpr int kCursorResource = 1002;
constexpr uintptr_t kBackgroundBrush = 6;

// Both handles must match: setting an external window alone changes nothing until Window_SetHandle
// is given the same handle. The null test keeps two unset handles from counting as a match.
bool IsExternal() {
    return g_window.hwnd != nullptr && g_window.hwnd == g_window.externalWindow;
}

/// The client area in screen coordinates.
bool ClientOnScreen(RECT* out) {
    RECT client = {};
    if (!GetClientRect(g_window.hwnd, &client)) return false;
    POINT origin = {0, 0};
    // GetClientRect always reports a left and top of 0, so the origin has to be mapped to the
    // screen separately and added to the size.
    ClientToScreen(g_window.hwnd, &origin);
    *out = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return true;
}

// On failure the old size stays. Storing the size here also means the next pump sees no difference
// and does not report it as a change.
void StoreClientSize() {
    RECT client = {};
    if (!GetClientRect(g_window.hwnd, &client)) return;
    g_window.clientWidth = client.right;
    g_window.clientHeight = client.bottom;
}

/// One dispatch pass: up to `budget` messages. False when the queue ran dry.
bool DispatchPass(uint32_t budget, bool dropRawInput, bool* quit, bool* any) {
    for (uint32_t i = 0; i < budget; ++i) {
        MSG message = {};
        // The null window takes messages for every window of the calling thread, so pumping has to
        // happen on the thread that created the window.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
        *any = true;
        if (message.message == WM_QUIT) {
            *quit = true;
            return true;
        }
        // A dropped message still uses up budget and sets `any`, but is not added to
        // handledThisFrame.
        if (message.message == WM_INPUT && dropRawInput) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
        ++g_window.handledThisFrame;
    }
    return true;
}

// The raw-input step's view of the queue: the message taken is held until it is dispatched.
MSG g_rawInputMessage = {};

// Window_DispatchRawInput hands these three functions over as callbacks. The message stays in
// g_rawInputMessage, so each one taken must be dispatched before the next take overwrites it.
bool TakeRawInputMessage(uint32_t* message, int32_t* exitCode) {
    // PeekMessage returns WM_QUIT whatever the filter range, so the result is not certain to be
    // WM_INPUT. The caller therefore gets the message number, and wParam, which holds the exit
    // code of a quit.
    if (!PeekMessageA(&g_rawInputMessage, nullptr, WM_INPUT, WM_INPUT, PM_REMOVE)) return false;
    *message = g_rawInputMessage.message;
    *exitCode = static_cast<int32_t>(g_rawInputMessage.wParam);
    return true;
}

void DispatchRawInputMessage(uint32_t) {
    TranslateMessage(&g_rawInputMessage);
    DispatchMessageA(&g_rawInputMessage);
}

// Taking WM_QUIT removes it from the queue. Posting it again lets the next Window_PumpMessages see
// it and return false.
void PostQuitAgain(int32_t exitCode) {
    PostQuitMessage(exitCode);
}

/// Whether anything can still make a paint arrive: a message or a paint waiting.
bool SomethingWaits() {
    MSG message = {};
    return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
}

} // namespace

// Width and height are the client size wanted, raised to the minimums. The call resets the state
// listed below, so a parent or external window set beforehand is forgotten.
bool Window_Create(int32_t width, int32_t height) {
    width = std::max(width, kWindowMinimumWidth);
    height = std::max(height, kWindowMinimumHeight);
    // ES_CONTINUOUS keeps the request in force after the call returns, so the display does not go
    // idle while this thread lives or until it changes the state.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    // Must come before the window exists, since sizes and coordinates would otherwise be scaled by
    // the system on high-DPI screens.
    SetProcessDPIAware();

    g_window.cursorSuppressed = 0;
    g_window.cursorRequests = 0;
    g_window.cursorRequests2 = 0;
    g_window.cursorHideOverride = 0;
    g_window.cursorMode = 0;
    g_window.externalWindow = nullptr;
    g_window.parentWindow = nullptr;
    g_window.painted = 0;
    g_window.savedPlacementValid = 0;
    g_window.keyboardMouseActive = 0;
    g_window.fullscreenRestoreFrames = 0;
    g_window.sizeChanged = 0;
    g_window.borderless = 0;
    g_window.windowedRectHeld = 0;
    g_window.layoutChanged = 0;
    g_window.windowFocused = 1;

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    // The flag outlives the window, so a second Window_Create skips registration; registering the
    // same class name twice would fail.
    if (!g_window.classRegistered) {
        WNDCLASSA windowClass = {};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Window_Procedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
        windowClass.hCursor = LoadCursorA(instance, MAKEINTRESOURCEA(kCursorResource));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(kBackgroundBrush);
        windowClass.lpszClassName = kWindowClassName;
        if (RegisterClassA(&windowClass) == 0) return false;
        g_window.classRegistered = 1;
    }

    // Grows the client size by the borders and title bar, because CreateWindowA takes the outer
    // size.
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const HWND window =
        CreateWindowA(kWindowClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      RectWidth(frame), RectHeight(frame), nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return false;
    // Set only once CreateWindowA has returned, so Window_Procedure receives the creation messages
    // before this line stores the new handle.
    g_window.hwnd = window;
    // Moves the window to the top left and applies the size again. SWP_NOSENDCHANGING leaves out
    // WM_WINDOWPOSCHANGING, whose handling could alter the requested size.
    SetWindowPos(window, nullptr, 0, 0, RectWidth(frame), RectHeight(frame), SWP_NOSENDCHANGING);
    StoreClientSize();
    // The device set-up shows it once a stored placement is applied.
    ShowWindow(window, SW_HIDE);
    return true;
}

void Window_Destroy() {
    // An external window belongs to whoever supplied it, so it is left alive and its handle stays
    // stored.
    if (g_window.hwnd == nullptr || IsExternal()) return;
    // Sent straight to Window_Procedure while the window still exists; it does not enter the
    // queue, so the pump will not read it as a quit.
    SendMessageA(g_window.hwnd, WM_QUIT, 0, 0);
    DestroyWindow(g_window.hwnd);
    g_window.hwnd = nullptr;
}

// Returns false once a quit is seen. `changes` receives the kWindowChange flags for this call, and
// `budget` limits each dispatch pass, not the whole call.
bool Window_PumpMessages(uint32_t* changes, uint32_t budget, bool dropRawInput) {
    *changes = 0;
    g_window.handledThisFrame = 0;
    bool quit = false;
    if (IsExternal()) {
        // The messages of an external window are not pumped here, so its quit arrives through a
        // flag instead of WM_QUIT.
        quit = g_window.externalQuit != 0;
    } else {
        // Last frame's mouse and raw input must go before dispatching, as the messages below may
        // bring in new input.
        MouseEvents_Clear();
        RawInput_ResetQueue();
        if (!g_window.painted) {
            for (;;) {
                bool any = false;
                DispatchPass(budget, dropRawInput, &quit, &any);
                // A child window waits for its paint; here nothing else can bring one once the
                // queue holds nothing, so an empty pass ends the wait instead of spinning.
                if (quit || g_window.parentWindow == nullptr || g_window.painted || g_window.externalLayout)
                    break;
                if (!any && !SomethingWaits()) break;
            }
        }
        // Cleared after the wait, so a child window has to be painted again before the next pump
        // can skip its loop.
        g_window.painted = 0;
    }

    // Counts pumps: a value of 3 enters borderless on the third pump from now, and 0 means nothing
    // is pending.
    if (g_window.fullscreenRestoreFrames > 0 && --g_window.fullscreenRestoreFrames == 0)
        Window_SetBorderlessFullscreen(true);

    // The window may have been destroyed during dispatch; the geometry calls below need a live
    // one.
    if (!IsWindow(g_window.hwnd)) return !quit;

    // Runs before the size is read, so a resize made by the fit is reported in this same frame.
    Window_FitToAspect(g_window.aspectLock16x9 != 0);
    RECT client = {};
    GetClientRect(g_window.hwnd, &client);
    // sizeChanged forces a report even when the numbers match, for example after the aspect lock
    // is switched.
    if (client.right != g_window.clientWidth || client.bottom != g_window.clientHeight ||
        g_window.sizeChanged) {
        *changes |= kWindowChangeClientSize;
        g_window.clientWidth = client.right;
        g_window.clientHeight = client.bottom;
        g_window.sizeChanged = 0;
    }
    RECT frame = {};
    GetWindowRect(g_window.hwnd, &frame);
    if (frame.left != g_window.windowLeft || frame.top != g_window.windowTop) {
        *changes |= kWindowChangeMoved;
        g_window.windowLeft = frame.left;
        g_window.windowTop = frame.top;
    }
    return !quit;
}

// Call after Window_PumpMessages in the same frame, because that resets and fills the
// handledThisFrame count passed on here.
void Window_DispatchRawInput() {
    constexpr FrameMessagePump kPump{&TakeRawInputMessage, &DispatchRawInputMessage, &PostQuitAgain};
    FrameRawInput_Dispatch(kPump, g_window.handledThisFrame);
}

void Window_RequestQuit() {
    PostQuitMessage(0);
}

// Does nothing when the mode already matches. The borderless flag is written last, so a failed
// monitor query leaves the window and the flag as they were.
void Window_SetBorderlessFullscreen(bool on) {
    if ((g_window.borderless != 0) == on || g_window.hwnd == nullptr) return;
    const HWND window = g_window.hwnd;
    if (on) {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof(monitor);
        if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
        const RECT& area = monitor.rcMonitor;
        // Only the first monitor size is recorded; once either value is non-zero, later switches
        // leave both alone.
        if (g_window.savedFullscreenWidth == 0 && g_window.savedFullscreenHeight == 0) {
            g_window.savedFullscreenWidth = RectWidth(area);
            g_window.savedFullscreenHeight = RectHeight(area);
        }
        // A move to another monitor passes through here again while one is held: keep it.
        if (!g_window.windowedRectHeld && Window_GetWindowedRect(&g_window.windowedRect))
            g_window.windowedRectHeld = 1;
        constexpr DWORD kFrameStyles = WS_OVERLAPPEDWINDOW & ~WS_SYSMENU;
        // The frame styles go but WS_SYSMENU stays. A style change shows only after SetWindowPos
        // with SWP_FRAMECHANGED, which is why that call follows.
        SetWindowLongA(window, GWL_STYLE,
                       static_cast<LONG>(GetWindowLongA(window, GWL_STYLE) & ~kFrameStyles));
        SetWindowLongA(window, GWL_EXSTYLE,
                       static_cast<LONG>(GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_APPWINDOW));
        SetWindowPos(window, nullptr, area.left, area.top, RectWidth(area), RectHeight(area),
                     SWP_NOSENDCHANGING | SWP_FRAMECHANGED);
        Display_SelectWindowMonitor();
    } else {
        SetWindowLongA(
            window, GWL_STYLE,
            static_cast<LONG>(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) | WS_OVERLAPPEDWINDOW));
        SetWindowLongA(
            window, GWL_EXSTYLE,
            static_cast<LONG>(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)) & ~WS_EX_APPWINDOW));
        // Releasing the held rectangle makes Window_GetWindowedRect ask the system again and lets
        // the next switch to borderless capture a fresh one.
        if (g_window.windowedRectHeld) {
            const RECT& held = g_window.windowedRect;
            SetWindowPos(window, nullptr, held.left, held.top, RectWidth(held), RectHeight(held),
                         SWP_NOSENDCHANGING | SWP_NOZORDER | SWP_FRAMECHANGED);
            g_window.windowedRectHeld = 0;
        } else {
            // With no rectangle to return to, position and size are kept and only the frame is
            // recalculated.
            SetWindowPos(window, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        }
        // The back end's windowed size is the window's own, not the display mode it last asked
        // for; it applies it at its next update.
        RECT client = {};
        // A minimised window has an empty client area, which must not become the requested
        // resolution.
        if (GetClientRect(window, &client) && client.right > 0 && client.bottom > 0)
            DxSetRequestedResolution(client.right, client.bottom);
        DxApplyRequestedResolution();
    }
    g_window.borderless = on ? 1 : 0;
}

// While borderless, the live placement describes the full-screen window, so the held rectangle
// takes priority. Returns false, leaving `out` untouched, if there is no window or the query
// fails.
bool Window_GetWindowedRect(RECT* out) {
    if (g_window.windowedRectHeld) {
        *out = g_window.windowedRect;
        return true;
    }
    WINDOWPLACEMENT placement = {};
    placement.length = kWindowPlacementSize;
    if (g_window.hwnd == nullptr || !GetWindowPlacement(g_window.hwnd, &placement)) return false;
    *out = placement.rcNormalPosition;
    return true;
}

// The cursor is either shown and free, or hidden and confined to the client area. `forceClip`
// confines it even if it is currently outside.
void Window_UpdateCursor(bool forceClip) {
    const bool screensWantIt = g_window.cursorRequests > 0 && !g_window.cursorHideOverride;
    // Loss of focus, an active overlay or the suppressed flag all free the cursor, even with no
    // request outstanding.
    if (screensWantIt || !Window_IsInputActive() || g_window.cursorSuppressed) {
        // One step towards shown, never past a count of 0.
        if (ShowCursor(TRUE) > 0) ShowCursor(FALSE);
        ClipCursor(nullptr);
        return;
    }
    if (forceClip || Window_IsCursorInClient()) {
        // ShowCursor changes a counter and the cursor is visible from 0 upwards. From 0 this goes
        // to -1 and hides it; from -1 it goes to -2 and back, so repeated calls do not pile up.
        if (ShowCursor(FALSE) < -1) ShowCursor(TRUE);
        RECT client = {};
        if (ClientOnScreen(&client) && client.right > client.left && client.bottom > client.top)
            ClipCursor(&client);
        return;
    }
    // Input is active but the cursor is outside, so it is left visible and free to use other
    // windows.
    ClipCursor(nullptr);
}

bool Window_IsCursorInClient() {
    RECT client = {};
    POINT cursor = {};
    if (!ClientOnScreen(&client) || !GetCursorPos(&cursor)) return false;
    // Right and bottom are exclusive: with a client from 0 to 1280, x = 1279 is inside and 1280 is
    // not.
    return cursor.x >= client.left && cursor.x < client.right && cursor.y >= client.top &&
           cursor.y < client.bottom;
}

// Requests are counted, so each true needs a matching false. Dropping one passes forceClip, which
// pulls the cursor back into the window at once wherever it is.
void Window_AddCursorRequest(bool on) {
    g_window.cursorRequests += on ? 1 : -1;
    Window_UpdateCursor(!on);
}

// A separate count that does not affect Window_UpdateCursor, so no refresh follows.
void Window_AddCursorRequest2(bool on) {
    g_window.cursorRequests2 += on ? 1 : -1;
}

bool Window_HasCursorRequests() {
    return g_window.cursorRequests > 0;
}

bool Window_HasCursorRequests2() {
    return g_window.cursorRequests2 > 0;
}

void Window_SetCursorSuppressed(bool suppressed) {
    g_window.cursorSuppressed = suppressed ? 1 : 0;
    Window_UpdateCursor(false);
}

void Window_SetCursorHideOverride(bool hide) {
    g_window.cursorHideOverride = hide ? 1 : 0;
    Window_UpdateCursor(false);
}

void Window_SetCursorMode(uint8_t mode) {
    g_window.cursorMode = mode;
    Window_UpdateCursor(false);
}

// Returns 0 on success, or the number of bytes needed when `size` is too small, in which case
// `out` is not touched.
uint32_t Window_GetPlacement(void* out, uint32_t size) {
    if (size < kWindowPlacementSize) return kWindowPlacementSize;
    WINDOWPLACEMENT placement = {};
    placement.length = kWindowPlacementSize;
    GetWindowPlacement(g_window.hwnd, &placement);
    std::memcpy(out, &placement, kWindowPlacementSize);
    g_window.savedPlacement = placement;
    return 0;
}

// With a parent window the placement is ignored and true is returned, since the host decides the
// position.
bool Window_SetPlacement(const void* placement, uint32_t size) {
    if (g_window.parentWindow != nullptr) return true;
    if (size < kWindowPlacementSize) return false;
    WINDOWPLACEMENT applied = {};
    // Copied out of the caller's raw bytes, which need not be aligned. The length is then
    // overwritten because SetWindowPlacement checks it.
    std::memcpy(&applied, placement, kWindowPlacementSize);
    applied.length = kWindowPlacementSize;
    SetWindowPlacement(g_window.hwnd, &applied);
    StoreClientSize();
    RECT client = {};
    // Centres the cursor: a client from 100 to 1380 puts x at 740.
    if (ClientOnScreen(&client))
        SetCursorPos((client.left + client.right) / 2, (client.top + client.bottom) / 2);
    g_window.keyboardMouseActive = 1;
    return true;
}

void Window_ResizeClient(int32_t width, int32_t height) {
    RECT client = {};
    if (!GetClientRect(g_window.hwnd, &client)) return;
    if (client.right == width && client.bottom == height) return;
    const DWORD style = static_cast<DWORD>(GetWindowLongA(g_window.hwnd, GWL_STYLE));
    SetWindowLongA(g_window.hwnd, GWL_STYLE, static_cast<LONG>(style & ~WS_MAXIMIZE));
    WINDOWPLACEMENT placement = {};
    placement.length = kWindowPlacementSize;
    if (!GetWindowPlacement(g_window.hwnd, &placement)) return;
    // Adding the difference keeps the border thickness out of the sum: going from a 1280x720
    // client to 1920x1080 grows the outer rectangle by 640 and 360.
    placement.rcNormalPosition.right += width - client.right;
    placement.rcNormalPosition.bottom += height - client.bottom;
    SetWindowPlacement(g_window.hwnd, &placement);
}

// Centres the window's client area in the host's, resized if needed. Without a parent the window
// is its own host, so only the 16:9 lock can ask for a different client size.
void Window_FitToAspect(bool lock16x9) {
    const HWND window = g_window.hwnd;
    RECT client = {};
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return;
    const HWND host = g_window.parentWindow != nullptr ? g_window.parentWindow : window;
    RECT area = {};
    if (!GetClientRect(host, &area) || area.right <= 0 || area.bottom <= 0) return;

    LONG targetWidth = client.right;
    LONG targetHeight = client.bottom;
    if (lock16x9) {
        // Whole units keep the ratio exact: a 1280x800 area gives min(80, 88) = 80, so 1280x720.
        // Repeating the fit on that result gives the same size.
        const LONG unit = std::min(area.right / 16, area.bottom / 9);
        targetWidth = 16 * unit;
        targetHeight = 9 * unit;
    } else if (g_window.aspectFree) {
        targetWidth = std::min(targetWidth, area.right);
        targetHeight = std::min(targetHeight, area.bottom);
    } else if (targetWidth > area.right || targetHeight > area.bottom) {
        // Shrink to fit, keeping the aspect: the side that overflows most decides.
        if (static_cast<int64_t>(area.right) * targetHeight <=
            static_cast<int64_t>(area.bottom) * targetWidth) {
            // A 1920x1080 client in an 800x600 area: 800*1080 is below 600*1920, so the width
            // decides and the height becomes 1080*800/1920 = 450. The 64-bit product avoids
            // overflow.
            targetHeight = static_cast<LONG>(static_cast<int64_t>(targetHeight) * area.right / targetWidth);
            targetWidth = area.right;
        } else {
            targetWidth = static_cast<LONG>(static_cast<int64_t>(targetWidth) * area.bottom / targetHeight);
            targetHeight = area.bottom;
        }
    }

    // Compared in screen coordinates; a window inside a host, or laid out by one, moves in the
    // host's client coordinates.
    POINT hostOrigin = {0, 0};
    ClientToScreen(host, &hostOrigin);
    const LONG left = hostOrigin.x + (area.right - targetWidth) / 2;
    const LONG top = hostOrigin.y + (area.bottom - targetHeight) / 2;
    RECT target = {left, top, left + targetWidth, top + targetHeight};
    // Turns the client rectangle into an outer one using the current styles, so borderless and
    // framed windows are both compared correctly with GetWindowRect.
    AdjustWindowRectEx(&target, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
    RECT current = {};
    GetWindowRect(window, &current);
    // Stopping when nothing differs matters because the pump calls this every frame; otherwise
    // each frame would move and repaint the window.
    if (current.left == target.left && current.top == target.top && RectWidth(current) == RectWidth(target) &&
        RectHeight(current) == RectHeight(target))
        return;
    const bool screenCoordinates = g_window.parentWindow == nullptr && !g_window.externalLayout;
    // MoveWindow places a child relative to its parent's client area. With the host origin at 100
    // on screen, a target left of 140 becomes 40.
    const LONG x = screenCoordinates ? target.left : target.left - hostOrigin.x;
    const LONG y = screenCoordinates ? target.top : target.top - hostOrigin.y;
    InvalidateRect(window, nullptr, FALSE);
    MoveWindow(window, x, y, RectWidth(target), RectHeight(target), TRUE);
    g_window.layoutChanged = 1;
}

// A live reference, not a snapshot: values change with later calls.
const WindowState& Window_State() {
    return g_window;
}

HWND Window_Handle() {
    return g_window.hwnd;
}

// Stores the handle only; the client size is not refreshed until the next pump compares it.
void Window_SetHandle(HWND window) {
    g_window.hwnd = window;
}

HWND Window_Parent() {
    return g_window.parentWindow;
}

void Window_SetParent(HWND parent) {
    g_window.parentWindow = parent;
}

HWND Window_ExternalWindow() {
    return g_window.externalWindow;
}

// Clears any quit left from a previous external window, which would otherwise end the next pump.
void Window_SetExternalWindow(HWND window) {
    g_window.externalWindow = window;
    g_window.externalQuit = 0;
}

int32_t Window_ClientWidth() {
    return g_window.clientWidth;
}

int32_t Window_ClientHeight() {
    return g_window.clientHeight;
}

bool Window_IsBorderless() {
    return g_window.borderless != 0;
}

bool Window_AspectLock16x9() {
    return g_window.aspectLock16x9 != 0;
}

// A real change marks the size as changed, so the next pump reports it even if the client keeps
// its dimensions.
void Window_SetAspectLock16x9(bool lock) {
    if ((g_window.aspectLock16x9 != 0) != lock) g_window.sizeChanged = 1;
    g_window.aspectLock16x9 = lock ? 1 : 0;
}

void Window_SetAspectFree(bool free) {
    g_window.aspectFree = free ? 1 : 0;
}

void Window_SetExternalLayout(bool external) {
    g_window.externalLayout = external ? 1 : 0;
}

// Set when Window_FitToAspect moves the window. Reading does not clear it.
bool Window_LayoutChanged() {
    return g_window.layoutChanged != 0;
}

void Window_SetFullscreenRestoreFrames(int32_t frames) {
    g_window.fullscreenRestoreFrames = frames;
}

void Window_Show() {
    if (g_window.hwnd != nullptr && !IsExternal()) ShowWindow(g_window.hwnd, SW_SHOW);
}

void Window_Hide() {
    if (g_window.hwnd != nullptr && !IsExternal()) ShowWindow(g_window.hwnd, SW_HIDE);
}

// Reading clears the flag, so one caller gets each notice and a second caller sees false.
bool Window_TakeDevicesChanged() {
    const bool changed = g_window.devicesChanged != 0;
    g_window.devicesChanged = 0;
    return changed;
}

// Does not touch the cursor; clipping and visibility follow at the next Window_UpdateCursor.
void Window_SetFocused(bool focused) {
    g_window.windowFocused = focused ? 1 : 0;
}

void Window_SetSuspended(bool suspended) {
    g_window.systemSuspended = suspended ? 1 : 0;
}

void Window_SetOverlayActive(bool active) {
    g_window.overlayActive = active ? 1 : 0;
}

// Focus alone is not enough, as an active overlay takes the input. The suspended flag plays no
// part in this test.
bool Window_IsInputActive() {
    return g_window.windowFocused && !g_window.overlayActive;
}

void Window_SetCapture() {
    if (g_window.hwnd != nullptr && !IsExternal()) SetCapture(g_window.hwnd);
}

void Window_ReleaseCapture() {
    if (!IsExternal()) ReleaseCapture();
}

// Direct writes skip the side effects of the setters, such as the cursor update or the
// size-changed mark, so the caller must handle those.
WindowState& Window_MutableState() {
    return g_window;
}
