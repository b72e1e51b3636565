// The game window: creation, its procedure message by message, the cursor, borderless full
// screen, the pump and the frame's raw-input step, the aspect layout and the placement.
#include "app/boot/game_init.h"
#include "app/seams.h"
#include "app/window/detail/window_state.h"
#include "app/window/display.h"
#include "app/window/tests/input_test_support.h"
#include "app/window/window.h"
#include "platform/options/options_record.h"
#include "render/dx11/dx_display.h"
#include "shim/rawinput/keyboard_layout.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace win32;
using namespace inputtest;
using rawinput::RAWINPUT;
using rawinput::RIM_INPUT;
using rawinput::StoreRecord;

// Gives each test a fresh, still hidden 1280 x 720 game window on an emptied desktop. The input
// tables are reset first by the base class, then the window and display state, and the window is
// created last, since clearing the state afterwards would lose it. Tests that need focus, a
// clipped cursor or active input call Show first. The base class empties the desktop and the input
// tables again at the end.
class GameWindow : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // What a window keeps across windows (saved sizes, layout modes) starts empty too.
        WindowState& state = Window_MutableState();
        // The class registration outlasts a test, as Windows keeps it for the life of the process.
        // If this flag were cleared with the rest, the next creation would register the same class
        // name a second time, which fails.
        const uint8_t registered = state.classRegistered;
        state = {};
        state.classRegistered = registered;
        Display_Reset();
        ASSERT_TRUE(Window_Create(1280, 720));
        hwnd = Window_Handle();
    }
    /// Shows (and so activates) the window and pumps what that brought.
    void Show() {
        Window_Show();
        uint32_t changes = 0;
        // This pump also collects the size change left by the creation, so a later pump in the
        // test reports just what the test itself did. The last argument, false, keeps raw input
        // instead of dropping it.
        Window_PumpMessages(&changes, 256, false);
    }
    /// A window of a plain class: a host for the game window.
    static HWND MakeHost(int width, int height) {
        // A static, because a class name can be registered just once per process while several
        // tests and table rows ask for a host.
        static bool registered = [] {
            WNDCLASSA host = {};
            host.lpfnWndProc = &DefWindowProcA;
            host.lpszClassName = "WindowTestHost";
            return RegisterClassA(&host) != 0;
        }();
        EXPECT_TRUE(registered);
        // A popup has no frame, so the host's client area is exactly width x height, which the
        // layout cases count on.
        return CreateWindowA("WindowTestHost", "host", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                             nullptr, nullptr);
    }
    // A client rectangle starts at 0, 0, so its right and bottom are a width and a height. Adding
    // the origin in screen coordinates gives a rectangle that can be compared with the clip area
    // and the cursor.
    RECT ClientOnScreen() const {
        RECT client = {};
        GetClientRect(hwnd, &client);
        POINT origin = {0, 0};
        ClientToScreen(hwnd, &origin);
        return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    // A plain copy of the handle. A test that calls Window_Create again must fetch it anew, and
    // after Window_Destroy it still holds the old value, which lets a test ask whether that window
    // is gone.
    HWND hwnd = nullptr;
};

TEST_F(GameWindow, CreationMakesAHiddenWindowOfAtLeast320By240AtTheOrigin) {
    // Both sides are below the minimum, so 200 x 100 becomes 320 x 240. The minimum applies to the
    // client area here, not to the outer frame.
    ASSERT_TRUE(Window_Create(200, 100));
    hwnd = Window_Handle();
    RECT client = {};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, kWindowMinimumWidth);
    EXPECT_EQ(client.bottom, kWindowMinimumHeight);
    EXPECT_EQ(Window_ClientWidth(), 320);
    RECT frame = {};
    GetWindowRect(hwnd, &frame);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // Compares the whole style and not single bits, so a visible or maximised window would fail
    // here as well.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
    char title[32] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Wyrmfall");

    WNDCLASSA windowClass = {};
    ASSERT_TRUE(GetClassInfoA(nullptr, "KarsundTollbeck", &windowClass));
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    EXPECT_EQ(windowClass.style, CS_HREDRAW | CS_VREDRAW);
    EXPECT_EQ(windowClass.hIcon, LoadIconA(instance, MAKEINTRESOURCEA(32512)));
    EXPECT_EQ(windowClass.hCursor, LoadCursorA(instance, MAKEINTRESOURCEA(1002)));
    // Windows accepts a small number in place of a brush handle here, a system colour index plus
    // one, hence the cast from an integer.
    EXPECT_EQ(windowClass.hbrBackground, reinterpret_cast<HBRUSH>(uintptr_t{6}));

    const DesktopState desktop = GetDesktopState();
    // The continuous flag makes the display request last until it is changed, so one call at
    // creation is enough.
    EXPECT_EQ(desktop.executionState, ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    EXPECT_TRUE(desktop.dpiAware);
    // The window counts as focused from its creation, although it has not been shown or activated
    // yet.
    EXPECT_TRUE(Window_State().windowFocused);
}

// The rows are one sequence and cannot be reordered freely: the mouse events add up from 1 at the
// move to 5 at the wheel, and the second Alt + Enter undoes the first. Each row checks the answer,
// whether the default procedure ran, and the state left behind.
TEST_F(GameWindow, EachMessageChangesItsStateAndGoesOnToTheDefaultProcedureOrNot) {
    Show();
    // Captured by reference in the wheel row and filled in after the table is built, because it
    // depends on where the client area lies.
    POINT point = {};
    // What the counters held before the row's message.
    struct {
        uint64_t fills;
        int32_t monitors;
    } before = {};
    const struct Row {
        const char* name;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        // Expected calls of the default procedure: one when true, none when false.
        bool toDefault;
        LRESULT answer;
        // Called once, straight after the row's message. Some checks use up what they look at,
        // such as the devices-changed mark, which has to be set at the first take and gone at the
        // second.
        std::function<bool()> after;
    } rows[] = {
        {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, 0, false, 1,
         [] { return Window_State().systemSuspended == 1; }},
        {"resume", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0, false, 1,
         [] { return Window_State().systemSuspended == 0; }},
        {"other power event", WM_POWERBROADCAST, 10, 0, true, 0, [] { return true; }},
        {"devices changed", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, true, 0,
         [] { return Window_TakeDevicesChanged() && !Window_TakeDevicesChanged(); }},
        {"monitor change, windowed", WM_DEVICECHANGE, kDeviceChangeMonitor, 0, true, 0,
         [&before] {
             return Monitor_GetCount() == before.monitors; // windowed: no new walk
         }},
        {"size", WM_SIZE, SIZE_RESTORED, 0, false, 0, [] { return Window_State().sizeChanged == 1; }},
        {"key down", WM_KEYDOWN, 'A', 0x001E0001, true, 0,
         [] { return Keys_State().keyDown[28] == 1 && Window_State().keyboardMouseActive == 1; }},
        {"keypad Enter", WM_SYSKEYDOWN, rawinput::VK_RETURN, 0x011C0001, true, 0,
         [] { return Keys_State().keyDown[86] == 1 && Keys_State().keyDown[64] == 0; }},
        {"left Windows key", WM_KEYDOWN, rawinput::VK_LWIN, 0x015B0001, true, 0,
         [] { return (Keys_State().modifiers & kKeyModifierLeftWindows) != 0; }},
        {"context menu", WM_CONTEXTMENU, 0, 0, true, 0,
         [] { return Window_State().keyboardMouseActive == 0; }},
        {"Alt + Enter", WM_SYSCOMMAND, SC_KEYMENU, 13, false, 0, [] { return Window_IsBorderless(); }},
        {"Alt + Enter back", WM_SYSCOMMAND, SC_KEYMENU | 3, 13, false, 0,
         [] { return !Window_IsBorderless(); }},
        {"another key menu", WM_SYSCOMMAND, SC_KEYMENU, 'x', true, 0, [] { return !Window_IsBorderless(); }},
        {"quit to our own window", WM_QUIT, 0, 0, true, 0, [] { return Window_State().externalQuit == 0; }},
        {"Alt + print screen hot key", WM_HOTKEY, static_cast<WPARAM>(kHotKeyAltPrintScreen), 0, false, 0,
         [] { return RawInput_QueuedCount() == 0; }},
        {"print screen hot key", WM_HOTKEY, static_cast<WPARAM>(kHotKeyPrintScreen), 0, false, 0,
         [] { return RawInput_QueuedCount() == 1; }},
        {"erase", WM_ERASEBKGND, 1, 0, false, 0,
         [&before] { return GetDesktopState().fillRectCalls == before.fills + 1; }},
        {"mouse move", WM_MOUSEMOVE, 0, (20 << 16) | 10, false, 0,
         [] { return MouseEvents_Count() == 1 && Window_State().mouseTracking == 1; }},
        {"left button down", WM_LBUTTONDOWN, MK_LBUTTON, 0, false, 0,
         [this] { return GetCapture() == hwnd && Window_State().keyboardMouseActive == 1; }},
        {"left button up", WM_LBUTTONUP, 0, 0, false, 0, [] { return GetCapture() == nullptr; }},
        {"mouse leaves", WM_MOUSELEAVE, 0, 0, false, 0,
         [] { return Window_State().mouseTracking == 0 && MouseEvents_Count() == 4; }},
        {"wheel, in screen coordinates", WM_MOUSEWHEEL, 0x00780000, 0, false, 0,
         [&point] {
             // The four mouse messages of the rows before are still queued, so the wheel event is
             // the fifth.
             MouseEvent events[kMouseEventCapacity];
             const int32_t count = MouseEvents_Copy(events);
             return count == 5 && events[4].x == point.x && events[4].y == point.y && events[4].wheel == 120;
         }},
    };
    const RECT client = ClientOnScreen();
    // Screen point (3, 4) as seen from the client area. With an 8 pixel frame and a 23 pixel
    // caption the client starts at (8, 31), which gives (-5, -27). This is worked out before the
    // rows run, so the Alt + Enter pair must bring the window back to the same place.
    point = {-client.left + 3, -client.top + 4};
    for (const Row& row : rows) {
        // The desktop's counters run on through the whole test, so each row compares the
        // difference and not the total.
        const uint64_t defaults = GetDesktopState().defWindowProcCalls;
        before = {GetDesktopState().fillRectCalls, Monitor_GetCount()};
        LPARAM lParam = row.lParam;
        // The table holds 0 for this row. Unlike the other mouse messages, the wheel message
        // carries screen coordinates, which the window has to convert.
        if (row.msg == WM_MOUSEWHEEL) lParam = (4 << 16) | 3; // screen (3, 4)
        EXPECT_EQ(SendMessageA(hwnd, row.msg, row.wParam, lParam), row.answer) << row.name;
        EXPECT_EQ(GetDesktopState().defWindowProcCalls - defaults, row.toDefault ? 1u : 0u) << row.name;
        EXPECT_TRUE(row.after()) << row.name;
    }

    MINMAXINFO info = {};
    int64_t answer = -1;
    // Calls the handler directly, so the minimum of 320 x 240 cannot come from the default
    // procedure. The handler fills it in although it returns false.
    EXPECT_FALSE(Window_HandleMessage({WM_GETMINMAXINFO, 0, reinterpret_cast<int64_t>(&info)}, &answer));
    EXPECT_EQ(info.ptMinTrackSize.x, 320);
    EXPECT_EQ(info.ptMinTrackSize.y, 240);
}

TEST_F(GameWindow, RawInputIsQueuedOnlyWhileInputIsActiveAndTheMouseOrKeyboardWasUsed) {
    const RAWINPUT key = Key(0x1E, 0, 'A');
    // Stores a fresh copy for each message, as WM_INPUT carries a handle to the record and not the
    // record itself. 40 bytes is the size of a keyboard record.
    auto send = [&] {
        SendMessageA(hwnd, WM_INPUT, RIM_INPUT, reinterpret_cast<LPARAM>(StoreRecord(&key, 40)));
    };
    send();
    EXPECT_EQ(RawInput_QueuedCount(), 0) << "keyboard and mouse not used yet";
    Show();
    // Stops the test here if showing the window did not make input active, since the counts below
    // would then mean nothing.
    ASSERT_EQ(Window_State().keyboardMouseActive, 1) << "activation with the cursor inside";
    send();
    EXPECT_EQ(RawInput_QueuedCount(), 1);
    // The overlay keeps new records out but leaves the one already queued where it is.
    Window_SetOverlayActive(true);
    send();
    EXPECT_EQ(RawInput_QueuedCount(), 1) << "the store overlay is up";
    Window_SetOverlayActive(false);
    SendMessageA(hwnd, WM_KEYDOWN, rawinput::VK_NUMLOCK, 0);
    EXPECT_EQ(RawInput_QueuedCount(), 0) << "a Num Lock key-down clears the key events and the queue";
}

// Follows one activation, a loss of focus and a return, to show that what activation takes (hot
// keys, hidden cursor, clip area) is given back when focus goes.
TEST_F(GameWindow, ActivationHoldsThePrintScreenKeysAndHidesAndClipsTheCursor) {
    Show();
    UINT modifiers = 0, key = 0;
    ASSERT_TRUE(GetHotKey(hwnd, kHotKeyPrintScreen, &modifiers, &key));
    EXPECT_EQ(key, rawinput::VK_SNAPSHOT);
    ASSERT_TRUE(GetHotKey(hwnd, kHotKeyAltPrintScreen, &modifiers, &key));
    EXPECT_EQ(modifiers, MOD_ALT);
    // Windows shows the cursor while its show count is 0 or more, so -1 means hidden by exactly
    // one step.
    EXPECT_EQ(GetDesktopState().cursorShowCount, -1);
    RECT clip = {};
    GetClipCursor(&clip);
    const RECT client = ClientOnScreen();
    EXPECT_EQ(clip.left, client.left);
    EXPECT_EQ(clip.bottom, client.bottom);

    // A key held when focus goes never sends its key-up to this window, so the key states have to
    // be emptied on deactivation or A would stay down.
    Keys_SetFromVirtualKey('A', true, false);
    // Borderless from here on, as the extended style and the minimising checked below are looked
    // at for a full-screen window that loses focus.
    Window_SetBorderlessFullscreen(true);
    SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(GetHotKey(hwnd, kHotKeyPrintScreen, nullptr, nullptr));
    EXPECT_FALSE(Window_State().windowFocused);
    EXPECT_EQ(Keys_State().keyDown[28], 0);
    EXPECT_EQ(Window_State().keyboardMouseActive, 0);
    EXPECT_EQ(GetDesktopState().cursorShowCount, 0) << "input inactive: shown";
    EXPECT_FALSE(GetDesktopState().cursorClipped);
    // WS_EX_LEFT is zero, so this demands that no extended style is left, the taskbar style
    // included.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)), WS_EX_LEFT);
    // Reads the style anew at each call, since it is asked both before and after the option is
    // turned on.
    const auto minimised = [this] {
        return (static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_MINIMIZE) != 0;
    };
    EXPECT_FALSE(minimised()) << "minimising in the background is off";

    SendMessageA(hwnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_TRUE(Window_State().windowFocused);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)), WS_EX_APPWINDOW);

    Options_Live().minimizeInBackground = true;
    SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_TRUE(minimised()) << "the option asks for it";
    // The live options are not part of the fixture's reset, so the test puts the value back
    // itself. The check above is an EXPECT, which lets this line run even when it fails.
    Options_Live().minimizeInBackground = false;
}

TEST_F(GameWindow, AScreenWithACursorRequestFreesTheCursorAndClosingItHidesAndClipsIt) {
    Show();
    // Requests are counted: after two are added and one removed, one is left and the cursor stays
    // free.
    Window_AddCursorRequest(true);
    EXPECT_EQ(GetDesktopState().cursorShowCount, 0);
    EXPECT_FALSE(GetDesktopState().cursorClipped);
    Window_AddCursorRequest(true);
    Window_AddCursorRequest(false);
    EXPECT_EQ(GetDesktopState().cursorShowCount, 0) << "never shown past a count of 0";
    // The override beats an open request, and once it is lifted the request that is still open
    // counts again.
    Window_SetCursorHideOverride(true);
    EXPECT_EQ(GetDesktopState().cursorShowCount, -1) << "the override keeps it hidden";
    Window_SetCursorHideOverride(false);
    Window_AddCursorRequest(false);
    EXPECT_FALSE(Window_HasCursorRequests());
    EXPECT_EQ(GetDesktopState().cursorShowCount, -1);
    EXPECT_TRUE(GetDesktopState().cursorClipped);
    // The Windows show count adds up over calls, so an update that hid the cursor each time would
    // drive it down to -2 and further, and one later show would no longer bring it back.
    Window_UpdateCursor(true);
    EXPECT_EQ(GetDesktopState().cursorShowCount, -1) << "never hidden below -1";

    // Outside the client area the cursor is left free.
    ClipCursor(nullptr);
    // Lies outside the 1280 x 720 window at the origin. The clip is lifted first, since it would
    // hold the cursor inside the client area.
    SetCursorPos(1900, 1000);
    Window_UpdateCursor(false);
    EXPECT_FALSE(GetDesktopState().cursorClipped);
}

TEST_F(GameWindow, BorderlessCoversTheMonitorAndWindowedGetsItsFrameBack) {
    const RECT monitors[] = {{0, 0, 2560, 1440}};
    SetMonitors(monitors, 1);
    Show();
    // No monitor has been read yet: showing a windowed window does not need the list, and the
    // switch to borderless fills it.
    EXPECT_EQ(Monitor_GetCount(), 0);
    // The back end keeps the windowed size as its requested resolution.
    const DxWindowServices services = DxGetWindowServices();
    DxSetWindowServices(GameWindowServices());
    DxDisplay_Reset();
    // The size the display update further down returns to.
    DxSetRequestedResolution(1280, 720);
    Window_SetBorderlessFullscreen(true);
    RECT frame = {};
    GetWindowRect(hwnd, &frame);
    EXPECT_EQ(frame.right, 2560);
    EXPECT_EQ(frame.bottom, 1440);
    RECT client = {};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 2560) << "no frame";
    // Of the overlapped style bits the system menu alone is left: caption, sizing border and both
    // boxes are gone, which is why the client area equals the whole monitor.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(Window_State().savedFullscreenWidth, 2560);
    EXPECT_EQ(Monitor_GetCount(), 1) << "the modes of the window's monitor were read";
    EXPECT_EQ(Display_Modes().count, 1);

    // Goes back by the Alt + Enter message, which must end in the same state change as the direct
    // call used to enter.
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 13);
    EXPECT_FALSE(Window_IsBorderless());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_FALSE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 1280) << "the frame is back, and the windowed rectangle with it";
    EXPECT_FALSE(DxIsResolutionSettled()) << "the windowed size is pending";
    // The size stays pending until this call, which applies it through the window services
    // installed above.
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(Window_ClientWidth(), 1280) << "one display update gives the windowed size back";
    EXPECT_EQ(Window_ClientHeight(), 720);
    EXPECT_TRUE(DxIsResolutionSettled());
    DxDisplay_Reset();
    DxSetWindowServices(services);
}

// A start from a stored window: its rectangle is placed before the stored mode is applied, so a
// borderless start still keeps it as the windowed one (and stores it again).
TEST_F(GameWindow, AStoredPlacementIsTheWindowedRectangleOfABorderlessStart) {
    const RECT monitors[] = {{0, 0, 1920, 1080}};
    SetMonitors(monitors, 1);
    const DxWindowServices services = GameWindowServices();
    // The call takes edges and not a size: left 100 and width 1000 are passed as a right edge of
    // 1100. It comes before the switch to borderless, which has to keep this rectangle as the
    // windowed one.
    services.applyPlacement(100, 80, 100 + 1000, 80 + 600);
    services.setBorderless(true);
    Show();
    ASSERT_TRUE(Window_IsBorderless());
    OptionsLive live;
    // Read while the window covers the monitor, so the full-screen rectangle of 1920 x 1080 would
    // show up here if the windowed one had not been kept.
    Display_ReadForStore(&live);
    EXPECT_EQ((std::vector<int32_t>{live.windowLeft, live.windowTop, live.windowWidth, live.windowHeight}),
              (std::vector<int32_t>{100, 80, 1000, 600}));
}

// The window's own rectangle and the back end's requested size differ on purpose, so a return to
// the wrong one of the two shows up at once.
TEST_F(GameWindow, FullScreenAndBackKeepsTheWindowedRectangleThatOnlyAResizeChanges) {
    const RECT monitors[] = {{0, 0, 1920, 1080}};
    SetMonitors(monitors, 1);
    Show();
    const DxWindowServices services = DxGetWindowServices();
    DxSetWindowServices(GameWindowServices());
    DxDisplay_Reset();
    // What the options would store: left, top, width, height.
    const auto stored = [] {
        OptionsLive live;
        Display_ReadForStore(&live);
        return std::vector<int32_t>{live.windowLeft, live.windowTop, live.windowWidth, live.windowHeight};
    };
    const auto altEnter = [this] { SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 13); };
    // A small window (a 480 x 270 client); the back end's requested size is the display mode.
    SetWindowPos(hwnd, nullptr, 100, 50, 480 + 2 * kSizingFrame, 270 + 2 * kSizingFrame + kCaptionHeight,
                 SWP_NOZORDER);
    // Equal to the monitor and far larger than the 480 x 270 client. Leaving full screen must not
    // blow the window up to this size.
    DxSetRequestedResolution(1920, 1080);
    // The outer rectangle, frame included: with an 8 pixel frame and a 23 pixel caption that is
    // 496 x 309.
    const std::vector<int32_t> small = stored();
    ASSERT_EQ(small, (std::vector<int32_t>{100, 50, 480 + 2 * kSizingFrame,
                                           270 + 2 * kSizingFrame + kCaptionHeight}));
    // The second round starts from what the first restored, so a rectangle that grows by a frame,
    // or is overwritten by the monitor's, is caught here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        altEnter();
        ASSERT_TRUE(Window_IsBorderless());
        EXPECT_EQ(stored(), small) << "the windowed rectangle, not the monitor's";
        altEnter();
        ASSERT_FALSE(Window_IsBorderless());
        // Applies the pending size. The checks after it show that the small window survives this
        // step too.
        ASSERT_TRUE(DxUpdateDisplay());
        EXPECT_EQ(stored(), small);
        EXPECT_EQ(Window_ClientWidth(), 480);
        EXPECT_EQ(Window_ClientHeight(), 270);
    }
    // The user's resize is what a later round brings back.
    SetWindowPos(hwnd, nullptr, 200, 60, 800, 600, SWP_NOZORDER);
    // Without a trip through full screen after the resize, the old rectangle could still be stored
    // unnoticed. The expected 800 x 600 is again the outer size.
    altEnter();
    altEnter();
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(stored(), (std::vector<int32_t>{200, 60, 800, 600}));
    DxDisplay_Reset();
    DxSetWindowServices(services);
}

TEST_F(GameWindow, ThePumpDispatchesReportsChangesAndEndsOnTheQuitMessage) {
    uint32_t changes = 0;
    // The window is not shown yet, but its creation already left a size change for the first pump
    // to report.
    EXPECT_TRUE(Window_PumpMessages(&changes, 256, false));
    EXPECT_EQ(changes, kWindowChangeClientSize) << "creation sized the window";
    Show();

    // The pump empties the mouse events and raw records of the frame before it dispatches.
    MouseEvents_Push(MouseEvent{});
    PostMessageA(hwnd, WM_MOUSEMOVE, 0, 5);
    const RAWINPUT key = Key(0x1E, 0, 'A');
    rawinput::DeliverRecord(hwnd, &key, 40);
    rawinput::DeliverRecord(hwnd, &key, 40);
    // With true as the last argument the two raw records are taken from the message queue but not
    // stored.
    EXPECT_TRUE(Window_PumpMessages(&changes, 256, true));
    EXPECT_EQ(MouseEvents_Count(), 1);
    EXPECT_EQ(RawInput_QueuedCount(), 0) << "raw input dropped";
    EXPECT_EQ(changes, 0u);

    // Moving and resizing take effect inside these calls and use none of the two-message budget
    // below, which goes entirely to raw records. The third record stays in the message queue.
    SetWindowPos(hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE);
    Window_ResizeClient(800, 600);
    for (int i = 0; i < 3; ++i) rawinput::DeliverRecord(hwnd, &key, 40);
    EXPECT_TRUE(Window_PumpMessages(&changes, 2, false));
    EXPECT_EQ(changes, kWindowChangeClientSize | kWindowChangeMoved);
    EXPECT_EQ(Window_ClientWidth(), 800);
    EXPECT_EQ(RawInput_QueuedCount(), 2) << "two messages a pass";

    PostMessageA(hwnd, WM_KEYDOWN, 'B', 0);
    // Requested between two posted keys on purpose: the quit waits until the posted messages are
    // used up, so C is still handled although it was posted later.
    Window_RequestQuit();
    PostMessageA(hwnd, WM_KEYDOWN, 'C', 0);
    EXPECT_FALSE(Window_PumpMessages(&changes, 256, false));
    EXPECT_EQ(Keys_State().keyDown[29], 1) << "posted messages come before the quit";
    EXPECT_EQ(Keys_State().keyDown[30], 1);
    // Taking the quit message removes it, so a pump after it runs normally again. The caller has
    // to act on the single false result.
    EXPECT_TRUE(Window_PumpMessages(&changes, 256, false)) << "the quit message is taken once";
}

// With a parent the message budget is not the end of the pump: it goes on until the window has
// painted, unless nothing is left that could lead to a paint.
TEST_F(GameWindow, APumpWithAParentWindowWaitsForPaintButNotForever) {
    Show();
    Window_SetParent(MakeHost(1920, 1080));
    uint32_t changes = 0;
    // Makes a paint pending. The budget of 1 does not keep the pump from reaching it.
    InvalidateRect(hwnd, nullptr, FALSE);
    EXPECT_TRUE(Window_PumpMessages(&changes, 1, false)) << "passes go on until the paint arrives";
    EXPECT_EQ(Window_State().painted, 0) << "cleared at the end of the pump";
    // Nothing is invalid any more and the earlier paint mark was cleared, so this call returns
    // just because the pump notices that waiting is pointless.
    EXPECT_TRUE(Window_PumpMessages(&changes, 1, false)) << "nothing can bring a paint: the pump ends";
    Window_SetParent(nullptr);
}

TEST_F(GameWindow, AnExternalWindowIsNeverPumpedAndItsQuitIsKept) {
    // The test's own window stands in as the external one, so its procedure can still be reached
    // by sending messages.
    Window_SetExternalWindow(hwnd);
    uint32_t changes = 0;
    // This quit goes to the message queue, which the pump leaves alone while an external window is
    // set.
    Window_RequestQuit();
    EXPECT_TRUE(Window_PumpMessages(&changes, 256, false)) << "only the external quit mark counts";
    // Sent straight to the procedure. The same message leaves the mark at 0 when the window is the
    // game's own, as the message table checks.
    SendMessageA(hwnd, WM_QUIT, 0, 0);
    EXPECT_EQ(Window_State().externalQuit, 1);
    EXPECT_FALSE(Window_PumpMessages(&changes, 256, false));
    Window_Hide();
    Window_Destroy();
    EXPECT_TRUE(IsWindow(hwnd)) << "shows, hides and destroys skip the external window";
    // Letting go of the external window also clears its quit mark, so it cannot end the pumps that
    // follow.
    Window_SetExternalWindow(nullptr);
    EXPECT_EQ(Window_State().externalQuit, 0);
}

TEST_F(GameWindow, TheRawInputStepTakesWhatThePumpLeftOfTheBudgetAndPostsAQuitAgain) {
    Show();
    const RAWINPUT key = Key(0x1E, 0, 'A');
    uint32_t changes = 0;
    // These six use up part of the frame's 256 messages, and the raw-input step gets the
    // remainder.
    for (int i = 0; i < 6; ++i) PostMessageA(hwnd, WM_KEYDOWN, 'B', 0);
    ASSERT_TRUE(Window_PumpMessages(&changes, 256, false));
    for (int i = 0; i < 300; ++i) rawinput::DeliverRecord(hwnd, &key, 40);
    // Takes 256 - 6 = 250 of the 300 records and leaves 50 in the message queue.
    Window_DispatchRawInput();
    EXPECT_EQ(RawInput_QueuedCount(), 250) << "256 less the 6 messages the pump handled";
    EXPECT_EQ(GetDesktopState().postedMessages, 50u) << "the rest waits for the next frame";

    // Empties the message queue with a plain loop that has no budget. The records it dispatches
    // may land in the raw queue, which is therefore reset before the next part.
    MSG message = {};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    RawInput_ResetQueue();
    rawinput::DeliverRecord(hwnd, &key, 40);
    Window_RequestQuit();
    // The step meets the quit message while it looks for raw input. If it kept it, the main pump
    // would never learn of it and the game would go on running.
    Window_DispatchRawInput();
    EXPECT_TRUE(GetDesktopState().quitPosted) << "taken here, posted again for the main pump";
    EXPECT_FALSE(Window_PumpMessages(&changes, 256, false));
}

TEST_F(GameWindow, ThePrintScreenHotKeyReachesTheRawKeyboardAsAKeyDown) {
    Show();
    // The handler turns the hot key into a raw record and puts it in the queue, so the key event
    // appears after the update and not before. Index 13 with the E0 flag is what the real Print
    // Screen key gives.
    SendMessageA(hwnd, WM_HOTKEY, static_cast<WPARAM>(kHotKeyPrintScreen), 0);
    KeyEvents_Update();
    ASSERT_EQ(KeyEvents_Current().count, 1u);
    EXPECT_EQ(KeyEvents_Current().entries[0].key, 13u);
    EXPECT_EQ(KeyEvents_Current().entries[0].keyFlags, rawinput::RI_KEY_E0);
}

TEST_F(GameWindow, FitToAspectCentresTheLargestFittingClient) {
    // A locked size is built from whole 16 x 9 blocks: 1000 / 16 gives 62, hence 992 x 558. Inside
    // a host the host's area is what is filled when locked, so 800 x 600 grows to 992 x 558.
    // Unlocked, 1600 x 900 in an 800 x 800 host becomes 50 blocks, 800 x 450, or is cut side by
    // side to 800 x 800 when the aspect is free.
    const struct {
        const char* name;
        int32_t width;
        int32_t height;
        bool lock;
        bool free;
        int32_t hostWidth; // 0: no host
        int32_t hostHeight;
        int32_t wantWidth;
        int32_t wantHeight;
        bool moved;
    } cases[] = {
        {"16:9 stays", 1280, 720, true, false, 0, 0, 1280, 720, false},
        {"square to 16:9", 1000, 1000, true, false, 0, 0, 992, 558, true},
        {"tall to 16:9", 640, 900, true, false, 0, 0, 640, 360, true},
        {"unlocked keeps its size", 1000, 1000, false, false, 0, 0, 1000, 1000, false},
        {"inside a host, locked", 800, 600, true, false, 1000, 1000, 992, 558, true},
        {"inside a smaller host, keeping the aspect", 1600, 900, false, false, 800, 800, 800, 450, true},
        {"inside a smaller host, free", 1600, 900, false, true, 800, 800, 800, 800, true},
    };
    for (const auto& c : cases) {
        // Empties the desktop, so no window or host of the previous row is left when the next one
        // is created.
        ResetInput();
        ASSERT_TRUE(Window_Create(c.width, c.height));
        hwnd = Window_Handle();
        HWND host = nullptr;
        if (c.hostWidth > 0) {
            host = MakeHost(c.hostWidth, c.hostHeight);
            Window_SetParent(host);
            Window_SetExternalLayout(true);
        }
        Window_SetAspectFree(c.free);
        Window_FitToAspect(c.lock);
        RECT client = {};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, c.wantWidth) << c.name;
        EXPECT_EQ(client.bottom, c.wantHeight) << c.name;
        EXPECT_EQ(Window_LayoutChanged(), c.moved) << c.name;
        // Rows with a host are left out, since the formula below holds for a window that starts at
        // the screen's origin.
        if (c.moved && host == nullptr) {
            // Centred in what was its own client area.
            const RECT placed = ClientOnScreen();
            // The client began one frame width from the screen's edge, so that is taken off first.
            // For 1000 to 992 the shift is (1000 - 992) / 2 = 4.
            EXPECT_EQ(placed.left - kSizingFrame, (c.width - c.wantWidth) / 2) << c.name;
        }
        // Resetting the input does not touch the window's state, so parent and layout modes must
        // be undone here or they would reach the next row.
        Window_SetParent(nullptr);
        Window_SetExternalLayout(false);
        Window_SetAspectFree(false);
    }
}

TEST_F(GameWindow, PlacementNeeds44BytesAndCentresTheCursor) {
    WINDOWPLACEMENT placement = {};
    // A buffer that is too small gets the needed size as the answer, while 0 means the placement
    // was written.
    EXPECT_EQ(Window_GetPlacement(&placement, 43), kWindowPlacementSize);
    ASSERT_EQ(Window_GetPlacement(&placement, 44), 0u);
    EXPECT_EQ(placement.rcNormalPosition.left, 0);
    EXPECT_FALSE(Window_SetPlacement(&placement, 43));
    placement.showCmd = SW_SHOWNORMAL;
    // The outer size: 816 is 800 plus two 8 pixel borders, and 639 is 600 plus those borders and a
    // 23 pixel caption.
    placement.rcNormalPosition = {100, 100, 100 + 816, 100 + 639};
    ASSERT_TRUE(Window_SetPlacement(&placement, 44));
    EXPECT_EQ(Window_ClientWidth(), 800);
    EXPECT_EQ(Window_ClientHeight(), 600);
    POINT cursor = {};
    GetCursorPos(&cursor);
    const RECT client = ClientOnScreen();
    // The client runs from 108 to 908, so the cursor has to land at x = 508.
    EXPECT_EQ(cursor.x, (client.left + client.right) / 2);
    EXPECT_EQ(Window_State().keyboardMouseActive, 1);

    // The window is used as its own parent here because any parent will do. The size of 10 shows
    // that the parent is looked at before the size: the call succeeds and does nothing.
    Window_SetParent(hwnd);
    EXPECT_TRUE(Window_SetPlacement(&placement, 10)) << "with a parent nothing is applied";
    Window_SetParent(nullptr);

    // A resize of the client area is held to the window's minimum.
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE));
    Window_ResizeClient(100, 100);
    RECT frame = {};
    GetWindowRect(hwnd, &frame);
    // On this path the minimum holds for the outer frame, unlike at creation, where the client
    // area itself gets 320 x 240.
    EXPECT_EQ(frame.right - frame.left, kWindowMinimumWidth);
    EXPECT_EQ(frame.bottom - frame.top, kWindowMinimumHeight);
    EXPECT_FALSE(GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZE);
}

TEST_F(GameWindow, DestroyingTheWindowSavesItsPlacementAndPostsTheQuit) {
    Show();
    Window_Destroy();
    EXPECT_EQ(Window_Handle(), nullptr);
    // Uses the fixture's old copy of the handle, as the window's own has just become null.
    EXPECT_FALSE(IsWindow(hwnd));
    // The placement has to be read before the window goes, because a destroyed window has none to
    // give.
    EXPECT_EQ(Window_State().savedPlacementValid, 1);
    EXPECT_EQ(Window_State().savedPlacement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_TRUE(GetDesktopState().quitPosted);
    // Starts with bits set, to show that the pump overwrites the value even when there is no
    // window, instead of leaving the caller with old flags.
    uint32_t changes = 7;
    EXPECT_FALSE(Window_PumpMessages(&changes, 256, false));
    EXPECT_EQ(changes, 0u) << "no window: no change flags";
}

} // namespace
