// The system's keyboard, mouse and game controllers as the layers' raw-input records, window
// messages and XInput users.
#include "shim/desktop/detail/desktop_state.h"

#include "shim/rawinput/keyboard_layout.h"
#include "shim/rawinput/raw_input.h"
#include "shim/xinput/xinput.h"

#include <algorithm>
#include <cstdio>

namespace desktop::detail {
namespace {

using win32::HWND;
using win32::LPARAM;
using win32::WPARAM;

// The hot-key modifier bits for Shift and the Windows key, which HotKeyModifiers combines with
// MOD_ALT and MOD_CONTROL.
constexpr win32::UINT kModShift = 0x0004;
constexpr win32::UINT kModWin = 0x0008;
// Raw input registrations name devices by HID usage page and usage: mouse and keyboard are both on
// the generic desktop page. RawInputTarget compares with these.
constexpr uint16_t kUsagePageGeneric = 1;
constexpr uint16_t kUsageMouse = 2;
constexpr uint16_t kUsageKeyboard = 6;

// One key and its code: the low byte is the scan code, and the high byte, when not 0, the prefix
// sent before it. Two SDL keys may share a code, as the backslash and the non-US hash key do with
// 0x2B.
struct MakeCode {
    SDL_Scancode scancode;
    uint16_t code;
};

// Set-1 make codes of the US keyboard's keys (E0 keys as 0xE0nn).
constexpr MakeCode kMakeCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0xE01C},
    {SDL_SCANCODE_RCTRL, 0xE01D},
    {SDL_SCANCODE_KP_DIVIDE, 0xE035},
    {SDL_SCANCODE_PRINTSCREEN, 0xE037},
    {SDL_SCANCODE_RALT, 0xE038},
    {SDL_SCANCODE_HOME, 0xE047},
    {SDL_SCANCODE_UP, 0xE048},
    {SDL_SCANCODE_PAGEUP, 0xE049},
    {SDL_SCANCODE_LEFT, 0xE04B},
    {SDL_SCANCODE_RIGHT, 0xE04D},
    {SDL_SCANCODE_END, 0xE04F},
    {SDL_SCANCODE_DOWN, 0xE050},
    {SDL_SCANCODE_PAGEDOWN, 0xE051},
    {SDL_SCANCODE_INSERT, 0xE052},
    {SDL_SCANCODE_DELETE, 0xE053},
    {SDL_SCANCODE_LGUI, 0xE05B},
    {SDL_SCANCODE_RGUI, 0xE05C},
    {SDL_SCANCODE_APPLICATION, 0xE05D},
    {SDL_SCANCODE_PAUSE, 0xE11D},
};

// Pairs SDL's button with XInput's bit. SetButton and ReadWholeState both go through this one
// table, so events and full reads agree; a button without an entry, such as the guide button, is
// ignored.
struct ButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};
constexpr ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, xinput::XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, xinput::XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, xinput::XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, xinput::XINPUT_GAMEPAD_Y},
    {SDL_CONTROLLER_BUTTON_BACK, xinput::XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_START, xinput::XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, xinput::XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, xinput::XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, xinput::XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, xinput::XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, xinput::XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, xinput::XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, xinput::XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, xinput::XINPUT_GAMEPAD_DPAD_RIGHT},
};

// SDL stops a rumble after the length it was given, while XInput's motors run until told
// otherwise. Sending again after 1000 ms what lasts 2000 ms keeps a steady rumble without gaps,
// even if a pump comes late.
constexpr uint64_t kRumbleRefreshMs = 1000;
constexpr uint32_t kRumbleLengthMs = 2000;

// Buttons held, as the messages' MK_ flags.
constinit WPARAM g_mouseButtons = 0;

// The low word is x and the high word y. Each goes through 16 unsigned bits first, so a negative x
// does not spill into y: (-5, 10) becomes 0x000AFFFB.
LPARAM PackPoint(LONG x, LONG y) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

/// The window that raw input of a usage goes to: its registration's target, else the focused
/// window; null when the program registered none (no WM_INPUT, as on the system).
HWND RawInputTarget(uint16_t usage, HWND focused) {
    rawinput::RAWINPUTDEVICE devices[rawinput::kRegisteredDeviceCapacity];
    rawinput::UINT count = rawinput::kRegisteredDeviceCapacity;
    const rawinput::UINT n =
        rawinput::GetRegisteredRawInputDevices(devices, &count, sizeof(rawinput::RAWINPUTDEVICE));
    // The call's error value, which as an unsigned number would otherwise be a huge count for the
    // loop; it is treated as no registration.
    if (n == static_cast<rawinput::UINT>(-1)) return nullptr;
    for (rawinput::UINT i = 0; i < n; ++i)
        if (devices[i].usUsagePage == kUsagePageGeneric && devices[i].usUsage == usage)
            return devices[i].hwndTarget != nullptr ? devices[i].hwndTarget : focused;
    return nullptr;
}

// An event whose SDL window has no mirror goes to the active window. That can be null too, so each
// handler checks the result.
HWND EventWindow(uint32_t windowId) {
    const HWND window = WindowOfId(windowId);
    return window != nullptr ? window : win32::GetActiveWindow();
}

// SDL's masks cover the left and the right key of each kind, so either Ctrl gives MOD_CONTROL.
// Lock keys are left out and cannot keep a hot key from matching.
win32::UINT HotKeyModifiers(uint16_t mod) {
    win32::UINT modifiers = 0;
    if (mod & KMOD_ALT) modifiers |= win32::MOD_ALT;
    if (mod & KMOD_CTRL) modifiers |= win32::MOD_CONTROL;
    if (mod & KMOD_SHIFT) modifiers |= kModShift;
    if (mod & KMOD_GUI) modifiers |= kModWin;
    return modifiers;
}

/// The driver's virtual key: the layout's, but the keypad's digits while Num Lock is on.
uint32_t VirtualKeyOf(uint32_t make, SDL_Scancode scancode, uint16_t mod) {
    // SDL numbers the keypad 1 to 9 and then 0, while the virtual keys begin with 0, so 0 is a
    // case of its own. Keypad 7 is six after keypad 1 and gives VK_NUMPAD0 + 1 + 6, that is
    // VK_NUMPAD7.
    if ((mod & KMOD_NUM) && scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)
        return scancode == SDL_SCANCODE_KP_0 ? rawinput::VK_NUMPAD0
                                             : rawinput::VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1);
    if ((mod & KMOD_NUM) && scancode == SDL_SCANCODE_KP_PERIOD) return rawinput::VK_DECIMAL;
    // With Num Lock off the keypad comes through here as well, and the layout turns its make codes
    // into virtual keys.
    return rawinput::MapVirtualKeyA(make, rawinput::MAPVK_VSC_TO_VK);
}

// One SDL key event becomes either a hot-key message or a raw input record, if the program
// registered for the keyboard, followed by a window message. Both forms are built from the same
// make code and virtual key, so a program that reads both sees the same key.
void HandleKey(const SDL_KeyboardEvent& key) {
    const HWND window = EventWindow(key.windowID);
    const uint32_t make = MakeCodeOf(key.keysym.scancode);
    // Keys that the table does not list have make code 0 and are dropped.
    if (window == nullptr || make == 0) return;
    const bool down = key.type == SDL_KEYDOWN;
    const bool pause = make == 0xE11D;
    // Pause's 0xE11D has the prefix 0xE1 and so is not extended; its raw record gets the E1 flag
    // instead of E0.
    const bool extended = (make >> 8) == 0xE0;
    const uint32_t vk = VirtualKeyOf(make, key.keysym.scancode, key.keysym.mod);
    if (vk == 0) return;
    // A registered hot key takes the press whole.
    HWND hotWindow = nullptr;
    int hotId = 0;
    // Only the first press can trigger a hot key: a held key's repeats and its release do not post
    // WM_HOTKEY.
    if (down && !key.repeat &&
        win32::System_FindHotKey(HotKeyModifiers(key.keysym.mod), vk, &hotWindow, &hotId)) {
        // The message carries the modifiers in the low word and the virtual key in the high one:
        // Ctrl + F5 gives 0x00740002. The return after it means no raw record, no key message and
        // no count for this press.
        win32::PostMessageA(
            hotWindow, win32::WM_HOTKEY, static_cast<WPARAM>(static_cast<intptr_t>(hotId)),
            PackPoint(static_cast<LONG>(HotKeyModifiers(key.keysym.mod)), static_cast<LONG>(vk)));
        return;
    }
    // The Alt key counts by its own virtual key too, because when it is released the modifier
    // state may no longer contain it.
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || vk == rawinput::VK_MENU;
    const bool system = alt || vk == 0x79; // F10 is the menu key
    const win32::UINT message = down ? (system ? win32::WM_SYSKEYDOWN : win32::WM_KEYDOWN)
                                     : (system ? win32::WM_SYSKEYUP : win32::WM_KEYUP);
    // The raw record goes to the registration's target, which may be another window than the
    // focused one that gets the message below.
    if (const HWND target = RawInputTarget(kUsageKeyboard, window)) {
        rawinput::USHORT flags = down ? rawinput::RI_KEY_MAKE : rawinput::RI_KEY_BREAK;
        if (extended) flags |= rawinput::RI_KEY_E0;
        if (pause) flags |= rawinput::RI_KEY_E1;
        // The record holds only the low byte of the make code; the prefix travels in the flags.
        // Right Ctrl, 0xE01D, is thus 0x1D with RI_KEY_E0, and left Ctrl is 0x1D without it.
        const rawinput::RAWINPUT record = rawinput::MakeKeyboardRecord(
            static_cast<rawinput::USHORT>(make & 0xFF), flags, static_cast<rawinput::USHORT>(vk), message);
        rawinput::DeliverRecord(target, &record, rawinput::kKeyboardRecordSize);
    }
    // Builds the key message's lParam: repeat count 1 in the low word, the scan code from bit 16,
    // then extended (24), Alt held (29), was down before (30) and being released (31). Releasing
    // the right arrow, 0xE04D, gives 0xC14D0001 in the low 32 bits.
    LPARAM lParam = 1 | (static_cast<LPARAM>(make & 0xFF) << 16);
    if (extended) lParam |= LPARAM{1} << 24;
    if ((key.keysym.mod & KMOD_ALT) != 0) lParam |= LPARAM{1} << 29;
    // A release always follows a press, and a repeat means the key was down already; only a first
    // press leaves this bit clear.
    if (!down || key.repeat) lParam |= LPARAM{1} << 30;
    if (!down) lParam |= LPARAM{1} << 31;
    win32::PostMessageA(window, message, vk, lParam);
    // Alt + Enter: the system's key-menu command, as the default procedure makes it of the key.
    if (down && !key.repeat && vk == rawinput::VK_RETURN && (key.keysym.mod & KMOD_ALT) != 0)
        win32::PostMessageA(window, win32::WM_SYSCOMMAND, win32::SC_KEYMENU, 13);
    Get().keyEvents.fetch_add(1, std::memory_order_relaxed);
}

void PostRawMouse(HWND window, rawinput::USHORT buttonFlags, rawinput::USHORT buttonData, LONG dx, LONG dy) {
    const HWND target = RawInputTarget(kUsageMouse, window);
    // The program has not registered for the mouse: it gets window messages only.
    if (target == nullptr) return;
    const rawinput::RAWINPUT record =
        rawinput::MakeMouseRecord(rawinput::MOUSE_MOVE_RELATIVE, buttonFlags, buttonData, dx, dy);
    rawinput::DeliverRecord(target, &record, rawinput::kMouseRecordSize);
}

/// The cursor's position inside the window's client area.
LPARAM ClientPoint(HWND window) {
    // Taken from the desktop's cursor and not from the SDL event, so a message agrees with what
    // GetCursorPos tells the program. Handlers that move the cursor must therefore do it before
    // calling this.
    win32::POINT point = {};
    win32::GetCursorPos(&point);
    win32::ScreenToClient(window, &point);
    return PackPoint(point.x, point.y);
}

void HandleMotion(const SDL_MouseMotionEvent& motion) {
    const HWND window = EventWindow(motion.windowID);
    if (window == nullptr) return;
    // In relative mode the program owns the mouse: the desktop's cursor stays where it is and only
    // the raw record below tells of the movement.
    if (!SDL_GetRelativeMouseMode()) win32::System_SetCursor(ScreenPoint(window, motion.x, motion.y));
    // Moves without a distance, such as those after the pointer was placed, make no raw record; an
    // empty one would tell the program nothing.
    if (motion.xrel != 0 || motion.yrel != 0) PostRawMouse(window, 0, 0, motion.xrel, motion.yrel);
    // Posted in relative mode too, then with the cursor's unchanged position.
    win32::PostMessageA(window, win32::WM_MOUSEMOVE, g_mouseButtons, ClientPoint(window));
}

// The switch works out three forms of the same button: the window message, its MK_ flag and the
// raw input flag. All of them are then sent in the order cursor, raw record, message.
void HandleButton(const SDL_MouseButtonEvent& button) {
    const HWND window = EventWindow(button.windowID);
    if (window == nullptr) return;
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    win32::UINT message = 0;
    WPARAM flag = 0, extra = 0;
    rawinput::USHORT raw = 0;
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        message = down ? win32::WM_LBUTTONDOWN : win32::WM_LBUTTONUP;
        flag = win32::MK_LBUTTON;
        raw = down ? rawinput::RI_MOUSE_LEFT_BUTTON_DOWN : rawinput::RI_MOUSE_LEFT_BUTTON_UP;
        break;
    case SDL_BUTTON_RIGHT:
        message = down ? win32::WM_RBUTTONDOWN : win32::WM_RBUTTONUP;
        flag = win32::MK_RBUTTON;
        raw = down ? rawinput::RI_MOUSE_RIGHT_BUTTON_DOWN : rawinput::RI_MOUSE_RIGHT_BUTTON_UP;
        break;
    case SDL_BUTTON_MIDDLE:
        message = down ? win32::WM_MBUTTONDOWN : win32::WM_MBUTTONUP;
        flag = win32::MK_MBUTTON;
        raw = down ? rawinput::RI_MOUSE_MIDDLE_BUTTON_DOWN : rawinput::RI_MOUSE_MIDDLE_BUTTON_UP;
        break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2: {
        const bool first = button.button == SDL_BUTTON_X1;
        message = down ? win32::WM_XBUTTONDOWN : win32::WM_XBUTTONUP;
        flag = first ? 0x0020 : 0x0040; // MK_XBUTTON1, MK_XBUTTON2
        // Both side buttons share one message, and the high word of wParam says which: 1 or 2.
        extra = static_cast<WPARAM>(first ? 1 : 2) << 16;
        raw = first ? (down ? rawinput::RI_MOUSE_BUTTON_4_DOWN : rawinput::RI_MOUSE_BUTTON_4_UP)
                    : (down ? rawinput::RI_MOUSE_BUTTON_5_DOWN : rawinput::RI_MOUSE_BUTTON_5_UP);
        break;
    }
    default:
        // Further buttons have no Win32 message. Leaving here also keeps them out of the held
        // flags.
        return;
    }
    // Updated before the message is posted, so a press includes its own flag and a release does
    // not. With the left button (1) held, pressing the right (2) sends 3; letting go of the left
    // then sends 2.
    g_mouseButtons = down ? (g_mouseButtons | flag) : (g_mouseButtons & ~flag);
    // The cursor is put at the click first, because ClientPoint below reads it back.
    if (!SDL_GetRelativeMouseMode()) win32::System_SetCursor(ScreenPoint(window, button.x, button.y));
    PostRawMouse(window, raw, 0, 0, 0);
    win32::PostMessageA(window, message, g_mouseButtons | extra, ClientPoint(window));
    Get().mouseButtonEvents.fetch_add(1, std::memory_order_relaxed);
}

void HandleWheel(const SDL_MouseWheelEvent& wheel) {
    const HWND window = EventWindow(wheel.windowID);
    if (window == nullptr) return;
    // With natural scrolling SDL reports the values reversed and says so; the factor turns them
    // back to the ordinary sense.
    const int flip = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    // A step of SDL's wheel becomes 120, the Win32 unit of one notch.
    const int y = wheel.y * flip * 120, x = wheel.x * flip * 120;
    if (y != 0) {
        PostRawMouse(window, rawinput::RI_MOUSE_WHEEL, static_cast<rawinput::USHORT>(static_cast<int16_t>(y)),
                     0, 0);
        // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages, so the
        // cursor's position is not converted to the client area.
        win32::POINT point = {};
        win32::GetCursorPos(&point);
        // The signed distance fills the high word and the held buttons the low one. Two notches
        // towards the user are -240, which is 0xFF10; the cast to 16 bits keeps its sign out of
        // the bits above.
        const WPARAM wParam =
            (static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(y))) << 16) | g_mouseButtons;
        win32::PostMessageA(window, win32::WM_MOUSEWHEEL, wParam, PackPoint(point.x, point.y));
    }
    // Sideways movement is passed on as raw input only.
    if (x != 0)
        PostRawMouse(window, rawinput::RI_MOUSE_HWHEEL,
                     static_cast<rawinput::USHORT>(static_cast<int16_t>(x)), 0, 0);
}

// ---- controllers ----

Controller* FindController(SDL_JoystickID instance) {
    // The device is checked as well as the id, because a free slot still has an id, -1, that a
    // lookup could match.
    for (Controller& c : Get().controllers)
        if (c.device != nullptr && c.instance == instance) return &c;
    return nullptr;
}

// The position in the state's array is the XInput user number, so the argument must be a reference
// to an array element; for a copy the subtraction would mean nothing.
uint32_t UserOf(const Controller& controller) {
    return static_cast<uint32_t>(&controller - Get().controllers);
}

// Hands over the whole pad each time, as XInput reports whole states and not single changes. The
// setters below only alter the slot, so whoever calls them publishes afterwards.
void Publish(const Controller& c) {
    xinput::XINPUT_GAMEPAD pad = {};
    pad.wButtons = c.buttons;
    pad.bLeftTrigger = c.leftTrigger;
    pad.bRightTrigger = c.rightTrigger;
    pad.sThumbLX = c.thumbs[0];
    pad.sThumbLY = c.thumbs[1];
    pad.sThumbRX = c.thumbs[2];
    pad.sThumbRY = c.thumbs[3];
    xinput::Device_SetGamepad(UserOf(c), pad);
}

// Maps SDL's 0 to 32767 onto XInput's 0 to 255, rounding down: 16384 gives 127 and only the full
// 32767 gives 255. Values below 0 count as released.
uint8_t TriggerByte(int16_t value) {
    return static_cast<uint8_t>(std::clamp<int>(value, 0, 32767) * 255 / 32767);
}
// SDL's y axes grow downwards, XInput's upwards. The negation is done in int and clamped, because
// -32768 would become 32768, one more than 16 bits hold; it ends as 32767.
int16_t Upwards(int16_t value) {
    return static_cast<int16_t>(std::clamp(-static_cast<int>(value), -32768, 32767));
}

// Converts one axis to XInput's sense and stores it in the slot. ReadWholeState uses it as well as
// the axis events, so a value is converted the same way whichever path it came by.
void SetAxis(Controller& c, uint8_t axis, int16_t value) {
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        c.thumbs[0] = value;
        break;
    case SDL_CONTROLLER_AXIS_LEFTY:
        c.thumbs[1] = Upwards(value);
        break;
    case SDL_CONTROLLER_AXIS_RIGHTX:
        c.thumbs[2] = value;
        break;
    case SDL_CONTROLLER_AXIS_RIGHTY:
        c.thumbs[3] = Upwards(value);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        c.leftTrigger = TriggerByte(value);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        c.rightTrigger = TriggerByte(value);
        break;
    default:
        break;
    }
}

void SetButton(Controller& c, uint8_t button, bool down) {
    // Sets or clears just the matching bit, so other buttons held at the same time stay as they
    // are.
    for (const ButtonBit& entry : kButtons)
        if (entry.button == button) c.buttons = down ? (c.buttons | entry.bit) : (c.buttons & ~entry.bit);
}

/// Reads the whole state: at connection and after a remapping.
void ReadWholeState(Controller& c) {
    // The buttons are gathered from zero, so one that was released or mapped elsewhere does not
    // stay held. The axes need no reset, as the loop overwrites each of them.
    c.buttons = 0;
    for (const ButtonBit& entry : kButtons)
        if (SDL_GameControllerGetButton(c.device, entry.button)) c.buttons |= entry.bit;
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis)
        SetAxis(c, static_cast<uint8_t>(axis),
                SDL_GameControllerGetAxis(c.device, static_cast<SDL_GameControllerAxis>(axis)));
}

void PostDevicesChanged() {
    // A mirror can outlive its window until the next SyncWindows, hence the IsWindow check before
    // posting.
    for (const Mirror& mirror : Get().mirrors)
        if (mirror.window != nullptr && win32::IsWindow(mirror.window))
            win32::PostMessageA(mirror.window, win32::WM_DEVICECHANGE, win32::DBT_DEVNODES_CHANGED, 0);
}

void AddController(int deviceIndex) {
    // The added event gives a device index, whereas the other controller events give an instance
    // id. The index is translated first, so a device that is already open does not take a second
    // slot.
    if (SDL_JoystickGetDeviceInstanceID(deviceIndex) >= 0 &&
        FindController(SDL_JoystickGetDeviceInstanceID(deviceIndex)) != nullptr)
        return;
    // The lowest free slot is taken, so a number that was given up is used again: with users 0 and
    // 2 connected the next controller becomes user 1.
    Controller* slot = nullptr;
    for (Controller& c : Get().controllers)
        if (c.device == nullptr) {
            slot = &c;
            break;
        }
    if (slot == nullptr) {
        std::fprintf(stderr, "desktop: a fifth controller is ignored (XInput has users 0-3)\n");
        return;
    }
    SDL_GameController* device = SDL_GameControllerOpen(deviceIndex);
    if (device == nullptr) {
        std::fprintf(stderr, "desktop: controller %d cannot be opened (%s); ignored\n", deviceIndex,
                     SDL_GetError());
        return;
    }
    *slot = Controller{};
    // The device must be in the slot before the state is read from it, and the state is read
    // before publishing, so XInput's first report already holds buttons that were down at
    // connection.
    slot->device = device;
    slot->instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(device));
    ReadWholeState(*slot);
    Publish(*slot);
    Get().controllersAdded.fetch_add(1, std::memory_order_relaxed);
    const char* name = SDL_GameControllerName(device);
    std::fprintf(stderr, "desktop: controller \"%s\" is XInput user %u\n", name != nullptr ? name : "?",
                 UserOf(*slot));
    // Comes after Publish, so a program that looks for controllers on this message finds the new
    // one.
    PostDevicesChanged();
}

void RemoveController(SDL_JoystickID instance) {
    Controller* c = FindController(instance);
    // The removal of a controller that never got a slot, such as one beyond the four users, is
    // ignored.
    if (c == nullptr) return;
    const uint32_t user = UserOf(*c);
    // Closed before the slot is reset, since the reset drops the only pointer kept to the device.
    SDL_GameControllerClose(c->device);
    *c = Controller{};
    xinput::Device_Disconnect(user);
    std::fprintf(stderr, "desktop: XInput user %u was disconnected\n", user);
    PostDevicesChanged();
}

} // namespace

uint32_t MakeCodeOf(SDL_Scancode code) {
    // A plain search through the table, run once for each key event.
    for (const MakeCode& entry : kMakeCodes)
        if (entry.scancode == code) return entry.code;
    return 0;
}

HWND WindowOfId(uint32_t windowId) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    // The id can belong to a window that has been destroyed while its events were still queued.
    if (window == nullptr) return nullptr;
    for (const Mirror& mirror : Get().mirrors)
        if (mirror.sdl == window) return mirror.window;
    return nullptr;
}

win32::POINT ScreenPoint(HWND window, int x, int y) {
    win32::WindowView view;
    // Without a view there is no client area to add, so the position is returned unchanged.
    if (!win32::GetWindowView(window, &view)) return {x, y};
    // The size stays 0 when the window has no system window; the position is then taken over
    // without scaling.
    int w = 0, h = 0;
    for (const Mirror& mirror : Get().mirrors)
        if (mirror.window == window && mirror.sdl != nullptr) SDL_GetWindowSize(mirror.sdl, &w, &h);
    const LONG cw = view.client.right - view.client.left, ch = view.client.bottom - view.client.top;
    // The system window may differ in size from the program's client area. With 800 against a
    // client width of 1600 that starts at 100, an x of 400 becomes 800 and then 900 on the screen.
    // The product is formed in 64 bits so that it cannot overflow.
    const LONG sx = w > 0 ? static_cast<LONG>(static_cast<int64_t>(x) * cw / w) : x;
    const LONG sy = h > 0 ? static_cast<LONG>(static_cast<int64_t>(y) * ch / h) : y;
    return {view.client.left + sx, view.client.top + sy};
}

// Sends each event to its handler. True means the event was of an input kind, not that it had an
// effect: a key without a window also gives true.
bool HandleInputEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        HandleKey(event.key);
        return true;
    case SDL_MOUSEMOTION:
        HandleMotion(event.motion);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        HandleButton(event.button);
        return true;
    case SDL_MOUSEWHEEL:
        HandleWheel(event.wheel);
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        AddController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        RemoveController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMAPPED:
        // Events from a controller without a slot find nothing here and in the two cases below,
        // and change no user.
        if (Controller* c = FindController(event.cdevice.which)) {
            // A new mapping can give held buttons another meaning, so everything is read again
            // instead of waiting for the next change.
            ReadWholeState(*c);
            Publish(*c);
        }
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (Controller* c = FindController(event.cbutton.which)) {
            SetButton(*c, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
            Publish(*c);
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (Controller* c = FindController(event.caxis.which)) {
            SetAxis(*c, event.caxis.axis, event.caxis.value);
            Publish(*c);
        }
        return true;
    default:
        return false;
    }
}

void UpdateCursor() {
    const win32::DesktopState desktop = win32::GetDesktopState();
    // The game owns the mouse (hidden and clipped in the focused window): relative motion.
    const bool owned =
        desktop.cursorShowCount < 0 && desktop.cursorClipped && win32::GetActiveWindow() != nullptr;
    // The mode is switched only when it differs from what is wanted, since this runs at every
    // pump.
    if ((SDL_GetRelativeMouseMode() == SDL_TRUE) != owned)
        SDL_SetRelativeMouseMode(owned ? SDL_TRUE : SDL_FALSE);
    // The desktop's show count works as in Win32: the cursor is visible from 0 upwards. In
    // relative mode SDL hides the pointer itself, so it is left alone then.
    if (!owned) SDL_ShowCursor(desktop.cursorShowCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

void UpdateRumble() {
    const uint64_t now = SDL_GetTicks64();
    for (Controller& c : Get().controllers) {
        if (c.device == nullptr) continue;
        xinput::XINPUT_VIBRATION vibration = {};
        // The program's motor speeds are picked up here by polling, so a change takes effect at
        // the next pump.
        xinput::Device_GetVibration(UserOf(c), &vibration);
        const bool changed =
            vibration.wLeftMotorSpeed != c.motors[0] || vibration.wRightMotorSpeed != c.motors[1];
        const bool running = vibration.wLeftMotorSpeed != 0 || vibration.wRightMotorSpeed != 0;
        // Sends on a change, or again when a running rumble was last sent a second ago. A speed
        // set at 5000 ms is sent again from 6000 ms on, before the first one ends at 7000. Stopped
        // motors are sent once, with length 0, and then left alone.
        if (!changed && !(running && now - c.motorsSentAt >= kRumbleRefreshMs)) continue;
        // The left motor is the heavy, low-frequency one.
        SDL_GameControllerRumble(c.device, vibration.wLeftMotorSpeed, vibration.wRightMotorSpeed,
                                 running ? kRumbleLengthMs : 0);
        // Remembered as the speeds last sent, which the next pump compares with.
        c.motors[0] = vibration.wLeftMotorSpeed;
        c.motors[1] = vibration.wRightMotorSpeed;
        c.motorsSentAt = now;
    }
}

// Frees all slots and tells XInput about each connected user, so none stays connected with its
// last state. Unlike RemoveController it posts no messages to the program's windows.
void CloseControllers() {
    for (Controller& c : Get().controllers) {
        if (c.device == nullptr) continue;
        const uint32_t user = UserOf(c);
        SDL_GameControllerClose(c.device);
        c = Controller{};
        xinput::Device_Disconnect(user);
    }
    // The releases of buttons held now will not be seen any more; without this they would still
    // count as held after the next Start.
    g_mouseButtons = 0;
}

} // namespace desktop::detail
