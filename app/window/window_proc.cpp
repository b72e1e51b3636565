// The game window's procedure: each message in, the window and input state it changes, and
// whether the default procedure sees it too.
#include "app/seams.h"
#include "app/window/detail/window_state.h"
#include "app/window/display.h"
#include "app/window/input_keys.h"
#include "app/window/input_mouse.h"
#include "app/window/key_events.h"
#include "app/window/raw_input.h"
#include "app/window/window.h"
#include "platform/options/options_record.h"

namespace {

using namespace win32;

// A system command sent for a menu key carries the typed character in lParam; Enter gives the
// carriage return, 13, which is how Alt + Enter is told from Alt with another key.
constexpr int64_t kAltEnterKey = 13;
// The print-screen key as the keyboard reports it.
constexpr rawinput::USHORT kPrintScreenMakeCode = 0x37;

// Minimised and maximised placements are not in the list, so a move or size in those states leaves
// the cursor as it is.
bool IsShown(UINT showCmd) {
    return showCmd == SW_SHOWNORMAL || showCmd == SW_SHOWNOACTIVATE || showCmd == SW_SHOW ||
           showCmd == SW_SHOWNA;
}

// Each coordinate passes through 16 unsigned bits, so a negative x cannot spill its sign into y:
// (-1, 2) packs to 0x0002FFFF.
LPARAM PackPoint(LONG x, LONG y) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

// Both branches set windowFocused before Window_UpdateCursor, which decides from the focus whether
// to free or hide the cursor; swapped, it would act on the old focus.
void OnActivate(WindowState& window, bool active) {
    const HWND hwnd = window.hwnd;
    if (!active) {
        UnregisterHotKey(hwnd, kHotKeyPrintScreen);
        UnregisterHotKey(hwnd, kHotKeyAltPrintScreen);
        window.windowFocused = 0;
        // A key or button released while another window has the focus sends no message here, so
        // anything still held would stay down.
        Keys_Clear();
        Mouse_ResetState();
        window.keyboardMouseActive = 0;
        Window_UpdateCursor(false);
        if (window.borderless) {
            SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<LONG>(WS_EX_LEFT));
            // Minimises without activating, so the window the user switched to keeps the focus.
            if (Options_Live().minimizeInBackground) ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
        }
        return;
    }
    // Hot keys are system-wide, so they are held only between activation and deactivation.
    // Modifiers have to match, so the plain key and Alt with it need a registration each.
    RegisterHotKey(hwnd, kHotKeyPrintScreen, 0, rawinput::VK_SNAPSHOT);
    RegisterHotKey(hwnd, kHotKeyAltPrintScreen, MOD_ALT, rawinput::VK_SNAPSHOT);
    window.windowFocused = 1;
    Window_UpdateCursor(false);
    // With the cursor outside, the mark waits for the first key message or button press.
    if (Window_IsCursorInClient()) window.keyboardMouseActive = 1;
    if (window.borderless) SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<LONG>(WS_EX_APPWINDOW));
}

void OnKey(WindowState& window, const WindowMessage& message) {
    const bool down = message.msg == WM_KEYDOWN || message.msg == WM_SYSKEYDOWN;
    const uint32_t virtualKey = static_cast<uint32_t>(message.wParam);
    if (virtualKey == rawinput::VK_NUMLOCK && down) KeyEvents_Clear();
    // Bit 24 of lParam is the extended-key flag, which separates keys sharing a virtual key, such
    // as right Ctrl from left Ctrl.
    Keys_SetFromVirtualKey(virtualKey, down, (message.lParam >> 24) & 1);
    window.keyboardMouseActive = 1;
    Window_UpdateCursor(false);
}

/// The event bit of the button a button message names (none for the extra buttons).
uint32_t ButtonBit(uint32_t msg) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return kMouseEventLeft;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return kMouseEventMiddle;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return kMouseEventRight;
    default:
        return 0;
    }
}

/// Handles mouse messages; false for any other message.
bool OnMouse(WindowState& window, const WindowMessage& message) {
    MouseEvent event = {};
    switch (message.msg) {
    case WM_MOUSEMOVE:
        MouseEvent_FromMessage(&event, message.wParam, message.lParam);
        MouseEvents_Push(event);
        // A leave request is used up by the one WM_MOUSELEAVE it produces, so the flag keeps it to
        // one request per visit and the leave case clears it for the next move to ask again.
        if (!window.mouseTracking) {
            TRACKMOUSEEVENT track = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, window.hwnd, 0};
            TrackMouseEvent(&track);
            window.mouseTracking = 1;
        }
        return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        MouseEvent_FromMessage(&event, message.wParam, message.lParam);
        // For the extra buttons this adds nothing, and the event holds just what the message
        // conversion gave it.
        event.buttons |= ButtonBit(message.msg);
        MouseEvents_Push(event);
        // With the capture held, a drag that ends outside the client area still delivers its
        // button-up here.
        Window_SetCapture();
        Window_UpdateCursor(false);
        window.keyboardMouseActive = 1;
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
        MouseEvent_FromMessage(&event, message.wParam, message.lParam);
        MouseEvents_Push(event);
        if (window.hwnd != nullptr && GetCapture() == window.hwnd) Window_ReleaseCapture();
        return true;
    case WM_MOUSEWHEEL: {
        // The wheel's position is on the screen.
        POINT point = {static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(message.lParam))),
                       static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(message.lParam)))};
        // Screen positions left of or above the primary monitor are negative, hence the signed
        // 16-bit casts: a low word of 0xFF38 means -200, not 65336. After the conversion the wheel
        // event uses client coordinates, as the other mouse messages do.
        ScreenToClient(window.hwnd, &point);
        MouseEvent_FromMessage(&event, message.wParam, PackPoint(point.x, point.y));
        MouseEvents_Push(event);
        return true;
    }
    case WM_MOUSELEAVE:
        event.leftWindow = 1;
        MouseEvents_Push(event);
        if (window.mouseTracking) {
            Mouse_ResetState();
            window.mouseTracking = 0;
        }
        return true;
    default:
        return false;
    }
}

/// The print-screen key reaches the raw keyboard although its hot key swallows the key.
void QueuePrintScreen() {
    const rawinput::RAWINPUT record = rawinput::MakeKeyboardRecord(kPrintScreenMakeCode, rawinput::RI_KEY_E0,
                                                                   rawinput::VK_SNAPSHOT, WM_KEYDOWN);
    RawInput_QueueRecord(&record);
}

} // namespace

// Handlers work on the stored handle and the shared state. Returning false doesn't mean nothing
// was done: key, context-menu, size-limit and device messages update something first and still go
// on to the default procedure.
bool Window_HandleMessage(const WindowMessage& message, int64_t* result) {
    WindowState& window = Window_MutableState();
    const HWND hwnd = window.hwnd;
    *result = 0;
    switch (message.msg) {
    case WM_DESTROY: {
        WINDOWPLACEMENT placement = {};
        // GetWindowPlacement fails unless length is set beforehand. The placement is read here
        // because the window is about to be gone.
        placement.length = kWindowPlacementSize;
        window.savedPlacementValid = GetWindowPlacement(hwnd, &placement) ? 1 : 0;
        if (window.savedPlacementValid) window.savedPlacement = placement;
        PostQuitMessage(0);
        return true;
    }
    case WM_MOVE:
    case WM_SIZE: {
        if (message.msg == WM_SIZE) window.sizeChanged = 1;
        Mouse_ResetState();
        WINDOWPLACEMENT placement = {};
        placement.length = kWindowPlacementSize;
        if (GetWindowPlacement(hwnd, &placement) && IsShown(placement.showCmd)) Window_UpdateCursor(false);
        return true;
    }
    case WM_ACTIVATE:
        // The high word tells whether the window is minimised, so testing the whole wParam could
        // mistake a deactivation for an activation.
        OnActivate(window, LOWORD(message.wParam) != WA_INACTIVE);
        return true;
    case WM_PAINT: {
        PAINTSTRUCT paint = {};
        // Nothing is drawn, but the pair validates the update region; without it Windows would
        // keep sending WM_PAINT.
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        window.painted = 1;
        return true;
    }
    case WM_QUIT:
        // Only an external window turns the message into a mark.
        if (hwnd == nullptr || hwnd != window.externalWindow) return false;
        window.externalQuit = 1;
        return true;
    case WM_ERASEBKGND: {
        RECT client = {};
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(message.wParam), &client,
                 static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return true;
    }
    case WM_GETMINMAXINFO:
        // The limit applies to the whole window, frame included, not to the client area.
        if (message.lParam != 0)
            reinterpret_cast<MINMAXINFO*>(message.lParam)->ptMinTrackSize = {kWindowMinimumWidth,
                                                                             kWindowMinimumHeight};
        return false;
    case WM_CONTEXTMENU:
        window.keyboardMouseActive = 0;
        Mouse_ResetState();
        return false;
    case WM_INPUT:
        // Input that arrives while inactive or with the queue full is dropped, yet still counts as
        // handled.
        if (Window_IsInputActive() && window.keyboardMouseActive &&
            RawInput_QueuedCount() < kRawInputQueueCapacity)
            RawInput_Queue(reinterpret_cast<rawinput::HRAWINPUT>(message.lParam));
        return true;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        OnKey(window, message);
        // The default procedure must see these keys: it makes Alt + F4 a close and leads Alt +
        // Enter to the WM_SYSCOMMAND case below.
        return false;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off: 0xF102
        // still compares equal to SC_KEYMENU, 0xF100.
        if ((message.wParam & 0xFFF0) != SC_KEYMENU || message.lParam != kAltEnterKey) return false;
        Window_SetBorderlessFullscreen(!window.borderless);
        return true;
    case WM_POWERBROADCAST:
        if (message.wParam != PBT_APMSUSPEND && message.wParam != PBT_APMRESUMESUSPEND) return false;
        window.systemSuspended = message.wParam == PBT_APMSUSPEND ? 1 : 0;
        *result = 1;
        return true;
    case WM_DEVICECHANGE:
        if (message.wParam == DBT_DEVNODES_CHANGED) {
            window.devicesChanged = 1;
            Window_UpdateCursor(false);
            Mouse_ResetState();
        } else if (message.wParam == kDeviceChangeMonitor && window.borderless) {
            Display_SelectWindowMonitor();
        }
        return false;
    case WM_HOTKEY:
        // The Alt combination is consumed without queuing a record.
        if (static_cast<int>(message.wParam) == kHotKeyPrintScreen) QueuePrintScreen();
        return true;
    default:
        return OnMouse(window, message);
    }
}

LRESULT Window_Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    int64_t result = 0;
    if (Window_HandleMessage({message, wParam, lParam}, &result)) return static_cast<LRESULT>(result);
    // Takes the handle as it arrived, since messages sent during creation come before there is a
    // handle to store.
    return DefWindowProcA(window, message, wParam, lParam);
}
