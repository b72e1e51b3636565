// The desktop back end over SDL's dummy video and audio drivers: no display is needed. System
// events are pushed with SDL_PushEvent and a virtual game controller stands in for a pad; the
// program side is a window of the headless layer whose procedure records what it is sent.
#include "shim/desktop/desktop.h"
#include "shim/desktop/detail/desktop_state.h"

#include "shim/d3d11/context.h"
#include "shim/d3d11/dxgi.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/rawinput/keyboard_layout.h"
#include "shim/rawinput/raw_input.h"
#include "shim/xinput/xinput.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace desktop {
namespace {

using win32::HWND;
using win32::MSG;

// Holds only what reached Record, so it complements Pump(), which returns what came through the
// queue. A dispatched message shows up in both, a directly sent one such as WM_ACTIVATE only here.
// It is global because a window procedure has no test object to write to, and tests clear it
// before the step they check.
std::vector<MSG> g_sent; // what the window procedure was sent or dispatched

// Records the message first and then hands it to the default procedure. That second half matters:
// the close box test relies on the default handling to turn SC_CLOSE into the destruction of the
// window.
win32::LRESULT Record(HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    // Only the window, message and the two parameters are kept; the remaining MSG members are zero
    // and say nothing about when or where the message came.
    g_sent.push_back({window, message, wParam, lParam, 0, {}, 0});
    return win32::DefWindowProcA(window, message, wParam, lParam);
}

// The rows pin the precedence. An explicit request beats the setting in both directions, and the
// setting counts only when the request is kDefault. A window also needs a display: without one,
// even --window ends headless.
TEST(DesktopChoice, TheCommandLineThenTheSettingsThenTheDisplayDecide) {
    struct Case {
        Request request;
        // Null stands for no setting at all. "Window" and "window" both occur as accepted values,
        // so the comparison must not depend on case.
        const char* settings;
        bool display;
        bool window;
        const char* reason;
    } cases[] = {
        {Request::kHeadless, "Window", true, false, "--headless"},
        {Request::kWindow, "Headless", true, true, "--window"},
        {Request::kWindow, nullptr, false, false, "no display is named"},
        {Request::kDefault, "window", true, true, "settings.ini"},
        {Request::kDefault, "Window", false, false, "no display is named"},
        {Request::kDefault, "Headless", true, false, "settings.ini asks for it"},
        {Request::kDefault, nullptr, true, false, "no --window"},
        {Request::kDefault, "Fullscreen", true, false, "no --window"}, // not a value: logged, ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Choice choice = Choose(c.request, c.settings, c.display);
        EXPECT_EQ(choice.window, c.window);
        // Matches a fragment, so the wording around it may change, but the reason must still name
        // the input that decided the case.
        EXPECT_NE(std::string(choice.reason).find(c.reason), std::string::npos) << choice.reason;
    }
}

class DesktopTest : public ::testing::Test {
protected:
    // A failed ASSERT in here makes googletest skip the test body, so the tests may use window_
    // and Sdl() without checking them first. TearDown still runs in that case.
    void SetUp() override {
        // The drivers must be named before Start, since SDL reads these variables when it
        // initialises video and audio. The final 1 overrides whatever the environment already
        // holds, so a developer's real display is not used.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The state of these layers is global to the process, so it is reset on both sides of a
        // test: here against leftovers, and in TearDown for whatever runs next.
        win32::ResetDesktop();
        rawinput::ResetRecords();
        xinput::Device_Reset();
        g_sent.clear();
        char why[128] = {};
        ASSERT_TRUE(Start({}, why, sizeof why)) << why;
        // The class is registered once per process, by the first test that gets here. Later tests
        // create their windows from that same registration, so it has to outlive ResetDesktop.
        static bool registered = false;
        if (!registered) {
            win32::WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = &Record;
            windowClass.lpszClassName = "DesktopTest";
            ASSERT_NE(win32::RegisterClassA(&windowClass), 0);
            registered = true;
        }
        // The position and size are the base of later numbers: 336 by 231 outside gives a 320 by
        // 192 client, and the left edge at 10 puts the client's first column at screen x 18.
        window_ = win32::CreateWindowExA(0, "DesktopTest", "Desktop test", win32::WS_OVERLAPPEDWINDOW, 10, 20,
                                         336, 231, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        win32::ShowWindow(window_, win32::SW_SHOWNORMAL);
        // Showing the window is not enough by itself; the test pumps before it expects a system
        // window to mirror it.
        Pump();
        ASSERT_NE(Sdl(), nullptr) << "the shown window has a system window";
        // Drops the messages of creation and showing, so that a test can look at g_sent[0] as the
        // first effect of its own event.
        g_sent.clear();
    }
    void TearDown() override {
        Stop();
        win32::ResetDesktop();
        rawinput::ResetRecords();
        xinput::Device_Reset();
    }

    /// The program's pump: every waiting message, dispatched.
    std::vector<MSG> Pump() {
        // Pushed SDL events turn into messages while this loop peeks, so a test pushes first,
        // pumps, and only then checks. The loop ends when the queue is empty or at WM_QUIT, which
        // is neither returned nor dispatched.
        std::vector<MSG> taken;
        MSG message;
        while (win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_REMOVE)) {
            if (message.message == win32::WM_QUIT) break;
            taken.push_back(message);
            win32::DispatchMessageA(&message);
        }
        return taken;
    }
    // Looks the mirror up afresh on each call instead of caching the pointer, because the system
    // window can go away during a pump. Null means that no mirror exists for window_ now.
    SDL_Window* Sdl() {
        for (const detail::Mirror& mirror : detail::Get().mirrors)
            if (mirror.window == window_) return mirror.sdl;
        return nullptr;
    }
    // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value on
    // error. A failure is recorded but leaves only this helper; the calling test goes on.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    SDL_Event WindowEvent(uint8_t what, int32_t a = 0, int32_t b = 0) {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        // The ID ties the event to the mirrored window, so Sdl() must not be null when the event
        // is built.
        event.window.windowID = SDL_GetWindowID(Sdl());
        event.window.event = what;
        event.window.data1 = a;
        event.window.data2 = b;
        return event;
    }
    // Raw input goes only to a program that registered for it, so tests that expect WM_INPUT call
    // this first. The two entries are the keyboard (usage 6) and the mouse (usage 2) of the
    // generic desktop page, both aimed at window_.
    void RegisterRawInput() {
        const rawinput::RAWINPUTDEVICE devices[] = {{1, 6, 0, window_}, {1, 2, 0, window_}};
        ASSERT_TRUE(rawinput::RegisterRawInputDevices(devices, 2, sizeof(rawinput::RAWINPUTDEVICE)));
    }
    // Fetches the record whose handle travels in the lParam of a WM_INPUT message. Tests call it
    // after the message was dispatched, and more than once for one message, so the record has to
    // survive both.
    static rawinput::RAWINPUT RecordOf(const MSG& message) {
        rawinput::RAWINPUT record = {};
        rawinput::UINT size = sizeof record;
        // An EXPECT and not an ASSERT, because googletest's fatal assertions can only be used in
        // functions that return void. The value -1 as an unsigned number is the call's failure
        // result.
        EXPECT_NE(rawinput::GetRawInputData(reinterpret_cast<rawinput::HRAWINPUT>(message.lParam),
                                            rawinput::RID_INPUT, &record, &size,
                                            sizeof(rawinput::RAWINPUTHEADER)),
                  static_cast<rawinput::UINT>(-1));
        return record;
    }

    HWND window_ = nullptr;
};

TEST_F(DesktopTest, TheDisplaysMonitorAndTheWindowsShapeReachTheSystemWindow) {
    EXPECT_STREQ(DriverName(), "dummy");
    // The dummy display is 1024 x 768: the headless desktop's monitor takes its size.
    win32::MONITORINFO info = {};
    // GetMonitorInfo requires the caller to fill in the structure's size beforehand.
    info.cbSize = sizeof info;
    ASSERT_TRUE(
        win32::GetMonitorInfoA(win32::MonitorFromWindow(window_, win32::MONITOR_DEFAULTTOPRIMARY), &info));
    EXPECT_EQ(info.rcMonitor.right, 1024);
    EXPECT_EQ(info.rcMonitor.bottom, 768);
    win32::DEVMODEA mode = {};
    ASSERT_TRUE(win32::EnumDisplaySettingsA(nullptr, 0, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1024u);

    EXPECT_STREQ(SDL_GetWindowTitle(Sdl()), "Desktop test");
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(Sdl(), &w, &h);
    // The system window is sized by the client area, not the outer rectangle: 336 - 16 = 320 wide
    // and 231 - 16 - 23 = 192 high.
    EXPECT_EQ(w, 336 - 16) << "the client area";
    EXPECT_EQ(h, 231 - 16 - 23);
    EXPECT_FALSE(SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_RESIZABLE);

    // The program goes borderless over the monitor: the system window follows at the next pump.
    win32::SetWindowLongA(window_, win32::GWL_STYLE,
                          static_cast<win32::LONG>(win32::WS_POPUP | win32::WS_VISIBLE | win32::WS_SYSMENU));
    // SWP_FRAMECHANGED makes the new style take effect on the frame. A popup without borders has
    // no frame to subtract, so the outer 1024 by 768 is also the client size expected below.
    win32::SetWindowPos(window_, nullptr, 0, 0, 1024, 768,
                        win32::SWP_FRAMECHANGED | win32::SWP_NOSENDCHANGING);
    Pump();
    // (The dummy driver keeps no borders to take away: the display test under Xvfb sees them go.)
    SDL_GetWindowSize(Sdl(), &w, &h);
    SDL_GetWindowPosition(Sdl(), &x, &y);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(x, 0);

    // window_ keeps its old value after this, so Sdl() returning null means the mirror list no
    // longer has an entry for that handle.
    win32::DestroyWindow(window_);
    Pump();
    EXPECT_EQ(Sdl(), nullptr) << "the system window goes with the program's";
}

TEST_F(DesktopTest, WhatTheSystemDoesToTheWindowBecomesTheMessagesTheProgramHandles) {
    Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    Pump();
    ASSERT_FALSE(g_sent.empty());
    // Activation is sent rather than posted, so it is looked for in g_sent, where it must come
    // before anything else the focus loss causes.
    EXPECT_EQ(g_sent[0].message, win32::WM_ACTIVATE);
    EXPECT_EQ(g_sent[0].wParam, win32::WA_INACTIVE);
    EXPECT_EQ(win32::GetActiveWindow(), nullptr);
    g_sent.clear();
    Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    Pump();
    EXPECT_EQ(win32::GetActiveWindow(), window_);

    g_sent.clear();
    Push(WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
    Pump();
    bool minimised = false;
    // Searches the whole list because minimising may send other messages around WM_SIZE; only its
    // presence matters, not its place.
    for (const MSG& m : g_sent)
        minimised = minimised || (m.message == win32::WM_SIZE && m.wParam == win32::SIZE_MINIMIZED);
    EXPECT_TRUE(minimised);
    Push(WindowEvent(SDL_WINDOWEVENT_RESTORED));
    Pump();
    EXPECT_FALSE(win32::GetWindowLongA(window_, win32::GWL_STYLE) &
                 static_cast<win32::LONG>(win32::WS_MINIMIZE));

    // The user sized the system window: the program's client follows, with WM_SIZE.
    SDL_SetWindowSize(Sdl(), 400, 300);
    Pump(); // the dummy driver reports it
    // The size comes as an explicit event on top of whatever the pump above took in, so being told
    // 400 by 300 again must leave the client at exactly that.
    Push(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300));
    g_sent.clear();
    Pump();
    win32::RECT client = {};
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    win32::GetClientRect(window_, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300);

    // The close box: SC_CLOSE, then the default procedure's WM_CLOSE destroys the window.
    Push(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    const std::vector<MSG> taken = Pump();
    ASSERT_FALSE(taken.empty());
    // The command is posted, so it appears in the pump's result, and the window is already gone
    // when that same pump returns, because dispatching the command ran the default handling.
    EXPECT_EQ(taken[0].message, win32::WM_SYSCOMMAND);
    EXPECT_EQ(taken[0].wParam, win32::SC_CLOSE);
    EXPECT_FALSE(win32::IsWindow(window_));
}

TEST_F(DesktopTest, KeysBecomeRawRecordsAndKeyMessagesThroughTheLayout) {
    RegisterRawInput();
    struct Case {
        SDL_Scancode scancode;
        uint16_t mod;
        // The scan code without its prefix; the prefix goes into flags. Right Ctrl is therefore
        // 0x1D with E0, and Pause is the same 0x1D told apart by E1. The two keypad 1 rows share
        // 0x4F and differ only in Num Lock, which selects the virtual key.
        uint16_t makeCode;
        uint16_t flags;
        uint32_t virtualKey;
        win32::UINT message;
    } cases[] = {
        {SDL_SCANCODE_A, 0, 0x1E, rawinput::RI_KEY_MAKE, 'A', win32::WM_KEYDOWN},
        {SDL_SCANCODE_RCTRL, 0, 0x1D, rawinput::RI_KEY_E0, rawinput::VK_CONTROL, win32::WM_KEYDOWN},
        {SDL_SCANCODE_KP_ENTER, 0, 0x1C, rawinput::RI_KEY_E0, rawinput::VK_RETURN, win32::WM_KEYDOWN},
        {SDL_SCANCODE_KP_1, KMOD_NUM, 0x4F, 0, rawinput::VK_NUMPAD0 + 1, win32::WM_KEYDOWN},
        {SDL_SCANCODE_KP_1, 0, 0x4F, 0, 0x23 /* End */, win32::WM_KEYDOWN},
        {SDL_SCANCODE_PAUSE, 0, 0x1D, rawinput::RI_KEY_E1, rawinput::VK_PAUSE, win32::WM_KEYDOWN},
        {SDL_SCANCODE_F4, KMOD_LALT, 0x3E, 0, 0x73, win32::WM_SYSKEYDOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(Sdl());
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = c.scancode;
        event.key.keysym.mod = c.mod;
        Push(event);
        const std::vector<MSG> taken = Pump();
        // Exactly two messages per press: the raw record, then the key message. A third would mean
        // that some key also triggered a command or a character.
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].message, win32::WM_INPUT) << "raw input comes first";
        const rawinput::RAWINPUT record = RecordOf(taken[0]);
        EXPECT_EQ(record.header.dwType, rawinput::RIM_TYPEKEYBOARD);
        EXPECT_EQ(record.data.keyboard.MakeCode, c.makeCode);
        EXPECT_EQ(record.data.keyboard.Flags, c.flags);
        EXPECT_EQ(record.data.keyboard.VKey, c.virtualKey);
        EXPECT_EQ(taken[1].message, c.message);
        EXPECT_EQ(taken[1].wParam, c.virtualKey);
        // Bits 16 to 23 of a key message's lParam carry the scan code and bit 24 the extended-key
        // mark. Right Ctrl gives 0x1D and 1. Pause gives 0x1D and 0, since its prefix is E1 and
        // only E0 counts as extended.
        EXPECT_EQ((taken[1].lParam >> 16) & 0xFF, c.makeCode);
        EXPECT_EQ((taken[1].lParam >> 24) & 1, (c.flags & rawinput::RI_KEY_E0) ? 1 : 0);
    }
    // A release carries the break flag and the transition bits.
    SDL_Event up = {};
    up.type = SDL_KEYUP;
    up.key.windowID = SDL_GetWindowID(Sdl());
    up.key.keysym.scancode = SDL_SCANCODE_A;
    Push(up);
    const std::vector<MSG> taken = Pump();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(RecordOf(taken[0]).data.keyboard.Flags, rawinput::RI_KEY_BREAK);
    EXPECT_EQ(taken[1].message, win32::WM_KEYUP);
    // Bit 30 says the key was down before and bit 31 that it is being released, so both set read
    // as 3. The cast to 32 bits comes first so that sign extension in a wider lParam cannot add
    // bits above them.
    EXPECT_EQ(static_cast<uint32_t>(taken[1].lParam) >> 30, 3u);
}

TEST_F(DesktopTest, AHotKeyTakesItsPressAndAltEnterIsTheKeyMenuCommand) {
    RegisterRawInput();
    ASSERT_TRUE(win32::RegisterHotKey(window_, -2, 0, rawinput::VK_SNAPSHOT));
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(Sdl());
    event.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
    Push(event);
    std::vector<MSG> taken = Pump();
    ASSERT_EQ(taken.size(), 1u) << "no raw record, no key message";
    EXPECT_EQ(taken[0].message, win32::WM_HOTKEY);
    // wParam is unsigned, so the identifier is cast back through a signed type of pointer width to
    // compare as -2.
    EXPECT_EQ(static_cast<int>(static_cast<intptr_t>(taken[0].wParam)), -2);

    // The event is reused: its type and window ID still stand, and only the key and the modifier
    // change.
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    event.key.keysym.mod = KMOD_LALT;
    Push(event);
    taken = Pump();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[1].message, win32::WM_SYSKEYDOWN);
    EXPECT_EQ(taken[2].message, win32::WM_SYSCOMMAND);
    EXPECT_EQ(taken[2].wParam, win32::SC_KEYMENU);
    // 13 is the carriage return, the character of the Enter key, which the menu command carries in
    // its lParam.
    EXPECT_EQ(taken[2].lParam, 13);
}

TEST_F(DesktopTest, TheMouseMovesTheCursorAndGivesButtonWheelAndRelativeRecords) {
    RegisterRawInput();
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(Sdl());
    event.motion.x = 30;
    event.motion.y = 40;
    event.motion.xrel = 5;
    event.motion.yrel = -3;
    Push(event);
    std::vector<MSG> taken = Pump();
    ASSERT_EQ(taken.size(), 2u);
    // The raw record takes the relative motion (5, -3), while WM_MOUSEMOVE and the cursor take the
    // absolute position (30, 40). The values differ on purpose, so a mix-up of the two would show.
    EXPECT_EQ(RecordOf(taken[0]).data.mouse.lLastX, 5);
    EXPECT_EQ(RecordOf(taken[0]).data.mouse.lLastY, -3);
    EXPECT_EQ(taken[1].message, win32::WM_MOUSEMOVE);
    EXPECT_EQ(taken[1].lParam, (40 << 16) | 30) << "client coordinates";
    win32::POINT cursor = {};
    win32::GetCursorPos(&cursor);
    // 10 is the window's left edge, 8 the frame and 30 the position in the client, which makes 48
    // on the screen.
    EXPECT_EQ(cursor.x, 10 + 8 + 30) << "the client's screen origin plus the position";

    // SDL_Event is a union, so it is cleared before it takes another type; otherwise bytes of the
    // motion event would be read as button fields.
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = SDL_GetWindowID(Sdl());
    event.button.button = SDL_BUTTON_RIGHT;
    event.button.x = 30;
    event.button.y = 40;
    Push(event);
    taken = Pump();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(RecordOf(taken[0]).data.mouse.usButtonFlags, rawinput::RI_MOUSE_RIGHT_BUTTON_DOWN);
    EXPECT_EQ(taken[1].message, win32::WM_RBUTTONDOWN);
    // The key state in wParam already includes the button that this very message reports. No
    // release is pushed afterwards, which is why the wheel message below still sees it held.
    EXPECT_EQ(taken[1].wParam, win32::MK_RBUTTON);

    event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = SDL_GetWindowID(Sdl());
    event.wheel.y = -1;
    Push(event);
    taken = Pump();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(RecordOf(taken[0]).data.mouse.usButtonFlags, rawinput::RI_MOUSE_WHEEL);
    // One notch towards the user is -120. The field is unsigned and holds 65416, so it is cast to
    // a signed 16-bit value before comparing; the high word of wParam below needs the same.
    EXPECT_EQ(static_cast<int16_t>(RecordOf(taken[0]).data.mouse.usButtonData), -120);
    EXPECT_EQ(taken[1].message, win32::WM_MOUSEWHEEL);
    EXPECT_EQ(static_cast<int16_t>(win32::HIWORD(taken[1].wParam)), -120);
    EXPECT_EQ(win32::LOWORD(taken[1].wParam), win32::MK_RBUTTON) << "the right button is still held";

    // Without a registration the program gets no raw input, as on the system.
    rawinput::ResetRecords();
    Push(event);
    taken = Pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, win32::WM_MOUSEWHEEL);
}

struct Rumbles {
    std::vector<std::pair<uint16_t, uint16_t>> calls;
};

// SDL calls this with the descriptor's userdata as context. Returning 0 tells SDL that the rumble
// succeeded.
int OnRumble(void* context, Uint16 low, Uint16 high) {
    static_cast<Rumbles*>(context)->calls.emplace_back(low, high);
    return 0;
}

TEST_F(DesktopTest, AGameControllerIsAnXInputUserWithItsButtonsSticksTriggersAndRumble) {
    Rumbles rumbles;
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test pad";
    // SDL keeps this pointer for as long as the pad is attached, so rumbles has to live until the
    // detach at the end of the test.
    desc.userdata = &rumbles;
    desc.Rumble = &OnRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    std::vector<MSG> taken = Pump();
    bool devicesChanged = false;
    for (const MSG& m : taken) devicesChanged = devicesChanged || m.message == win32::WM_DEVICECHANGE;
    EXPECT_TRUE(devicesChanged);
    xinput::XINPUT_STATE state = {};
    ASSERT_EQ(xinput::XInputGetState(0, &state), xinput::ERROR_SUCCESS) << "hot-plugged as user 0";

    // SDL finds a joystick by instance ID only if it has been opened. The test never opens it, so
    // a pointer here also shows that the back end did so when the pad was plugged in.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 32767); // down
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // Virtual buttons and axes only take effect when SDL next updates its joysticks, so a pump is
    // needed between setting them and reading the state.
    Pump();
    ASSERT_EQ(xinput::XInputGetState(0, &state), xinput::ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.wButtons, xinput::XINPUT_GAMEPAD_A | xinput::XINPUT_GAMEPAD_DPAD_LEFT);
    // The sign is turned for the vertical axis, 32767 down becoming -32767, while the horizontal
    // one passes through as it is. The trigger's 0 to 32767 is scaled to a byte, so full travel
    // gives 255.
    EXPECT_EQ(state.Gamepad.sThumbLY, -32767) << "XInput's y goes up";
    EXPECT_EQ(state.Gamepad.sThumbRX, -32768);
    EXPECT_EQ(state.Gamepad.bRightTrigger, 255);
    EXPECT_EQ(state.Gamepad.bLeftTrigger, 0);

    xinput::XINPUT_VIBRATION vibration = {40000, 1000};
    ASSERT_EQ(xinput::XInputSetState(0, &vibration), xinput::ERROR_SUCCESS);
    Pump();
    ASSERT_FALSE(rumbles.calls.empty());
    // Looks at the last call, as earlier ones may have come before it. The two motor speeds must
    // arrive unscaled and in order, the left one as SDL's low frequency and the right one as its
    // high frequency.
    EXPECT_EQ(rumbles.calls.back(), (std::pair<uint16_t, uint16_t>{40000, 1000}));

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Pump();
    EXPECT_EQ(xinput::XInputGetState(0, &state), xinput::ERROR_DEVICE_NOT_CONNECTED) << "pulled out";
}

TEST_F(DesktopTest, ControllerMappingsThatCannotBeReadAreIgnored) {
    // SetUp already started the desktop with default settings, so it is stopped before being
    // started again with these. TearDown stops this second run.
    Stop();
    Settings settings;
    settings.controllerMappings = "/nonexistent/gamecontrollerdb.txt";
    settings.audioDevice = "No such device";
    char why[128] = {};
    ASSERT_TRUE(Start(settings, why, sizeof why)) << "logged, and the desktop starts all the same";
    // SDL never gives an opened audio device the ID 0, so a nonzero value means a device is open.
    EXPECT_NE(detail::Get().audio, 0u) << "the default device in the missing one's place";
}

TEST_F(DesktopTest, EachPresentShowsInTheSystemWindowAsTheCapturesBytes) {
    const d3d11::D3D_FEATURE_LEVEL level = d3d11::D3D_FEATURE_LEVEL_11_1;
    d3d11::ID3D11Device* device = nullptr;
    ASSERT_EQ(d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                       d3d11::D3D11_SDK_VERSION, &device, nullptr, nullptr),
              dxgi::S_OK);
    dxgi::IDXGIFactory2* factory = nullptr;
    ASSERT_EQ(dxgi::CreateDXGIFactory1(&factory), dxgi::S_OK);
    // Width and height of 0 make the swap chain take the size of the window's client area, so the
    // picture maps to the system window pixel for pixel and can be compared without scaling.
    const dxgi::DXGI_SWAP_CHAIN_DESC1 desc = {0,
                                              0,
                                              dxgi::DXGI_FORMAT_R10G10B10A2_UNORM,
                                              dxgi::FALSE,
                                              {1, 0},
                                              dxgi::DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                              2,
                                              dxgi::DXGI_SCALING_STRETCH,
                                              dxgi::DXGI_SWAP_EFFECT_FLIP_DISCARD,
                                              dxgi::DXGI_ALPHA_MODE_UNSPECIFIED,
                                              0};
    dxgi::IDXGISwapChain1* swapChain = nullptr;
    ASSERT_EQ(factory->CreateSwapChainForHwnd(device, window_, &desc, nullptr, nullptr, &swapChain),
              dxgi::S_OK);
    d3d11::ID3D11Texture2D* buffer = swapChain->CurrentBuffer();
    const d3d11::SubresourceLayout& layout = *buffer->Layout(0);
    for (win32::UINT y = 0; y < layout.height; ++y)
        for (win32::UINT x = 0; x < layout.width; ++x) {
            // Packs ten bits each of red, green and blue and two of alpha. Pixel (100, 50) gets
            // red 400, green 250, blue 150 and full alpha 3. Each channel varies differently
            // across the picture, so swapped channels, flipped rows or a wrong pitch would show in
            // the comparison.
            const uint32_t v =
                (x * 4 % 1024) | ((y * 5 % 1024) << 10) | (((x + y) % 1024) << 20) | (3u << 30);
            std::memcpy(buffer->ElementAt(0, x, y, 0), &v, 4);
        }
    std::vector<uint8_t> expected(static_cast<size_t>(layout.width) * layout.height * 4);
    // Read before Present, because a flip-discard swap chain does not promise the buffer's
    // contents afterwards. The result has tightly packed rows of four bytes per pixel, the layout
    // both comparisons below use.
    ASSERT_TRUE(d3d11::ReadTextureRgba8(buffer, swapChain->ColorSpace(), expected.data(), layout.width * 4));
    // The process ID keeps test processes that run at the same time from writing over each other's
    // picture.
    const std::string copy = ::testing::TempDir() + "desktop-shown-copy-" + std::to_string(getpid()) + ".png";
    // Has to be asked for before the Present whose picture is wanted.
    d3d11::RequestShownCopy(copy.c_str());
    ASSERT_EQ(swapChain->Present(0, 0), dxgi::S_OK);
    Pump();
    EXPECT_EQ(GetCounts().presentsShown, 1u);
    // The shown copy: the window read back once it showed the present.
    int width = 0, height = 0, channels = 0;
    // The 4 makes stb_image deliver four channels whatever the PNG itself holds, so the bytes line
    // up with expected.
    uint8_t* png = stbi_load(copy.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(static_cast<win32::UINT>(width), layout.width);
    std::vector<uint8_t> written(png, png + expected.size());
    stbi_image_free(png);
    std::remove(copy.c_str());
    // Takes alpha from the expected picture, so that only red, green and blue are compared.
    for (size_t i = 0; i < written.size(); i += 4) written[i + 3] = expected[i + 3];
    EXPECT_EQ(written, expected);

    // SDL's own read-back of the window's surface, which the software renderer drew.
    SDL_Surface* surface = SDL_GetWindowSurface(Sdl());
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(static_cast<win32::UINT>(surface->w), layout.width);
    std::vector<uint8_t> shown(expected.size());
    // The surface has its own pixel format and pitch, so it is converted before comparing. RGBA32
    // names the byte order in memory, red first, on either endianness.
    ASSERT_EQ(SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                surface->pitch, SDL_PIXELFORMAT_RGBA32, shown.data(), surface->w * 4),
              0);
    for (size_t i = 0; i < shown.size(); i += 4) shown[i + 3] = expected[i + 3]; // the window keeps no alpha
    EXPECT_EQ(shown, expected);
    swapChain->Release();
    factory->Release();
    device->Release();
}

} // namespace
} // namespace desktop
