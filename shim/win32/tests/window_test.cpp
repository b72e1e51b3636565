/*
 * Exercises the window shim through its Win32 entry points: message queue, styles and frames,
 * placement, activation, cursor, hot keys and monitors. The fixture gives a test a fresh desktop
 * and a registered window class whose procedure is RecordingProc. That procedure notes the
 * messages it gets in g_seen and hands them on to DefWindowProcA, so tests can check both the
 * resulting state and the messages sent on the way. g_seen and g_minTrack are globals because a
 * window procedure has no access to the fixture; a test clears g_seen just before the action it
 * wants to observe.
 */
#include "shim/win32/window.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace win32;

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;
// Minimum size that RecordingProc reports. An x of 0 turns this off and leaves the default in
// force.
POINT g_minTrack = {0, 0};

// Records before forwarding, so g_seen keeps arrival order even if DefWindowProcA sends further
// messages. For WM_GETMINMAXINFO the lParam is a pointer to the structure the sender reads back,
// so writing to it is how the procedure answers.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({message, wParam, lParam});
    if (message == WM_GETMINMAXINFO && g_minTrack.x > 0)
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = g_minTrack;
    return DefWindowProcA(window, message, wParam, lParam);
}

class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDesktop();
        // A test may have installed its own monitors. The null list goes back to the default
        // layout, whose 1920 width the cursor test counts on.
        SetMonitors(nullptr, 0);
        // The static initialiser runs once per process, so the class is registered by the first
        // test and has to survive the ResetDesktop calls of the later ones.
        static bool registered = [] {
            WNDCLASSA windowClass = {};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = &RecordingProc;
            windowClass.lpszClassName = "ShimTestClass";
            return RegisterClassA(&windowClass) != 0;
        }();
        ASSERT_TRUE(registered);
        // Cleared after the reset, so anything recorded while old windows went away does not count
        // for the new test.
        g_seen.clear();
        g_minTrack = {0, 0};
    }
    void TearDown() override { ResetDesktop(); }

    // The window covers x 100 to 500 and y 50 to 350, numbers the placement test relies on. The
    // default style lacks WS_VISIBLE, so the window stays hidden until ShowWindow.
    HWND Make(DWORD style = WS_OVERLAPPEDWINDOW) {
        return CreateWindowA("ShimTestClass", "test", style, 100, 50, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
    }
    bool SawMessage(UINT message) const {
        for (const Seen& seen : g_seen)
            if (seen.message == message) return true;
        return false;
    }
};

// Pins the order in which kinds of message are handed out: posted messages first, then the quit,
// then paint, although the window needed painting before anything was posted.
TEST_F(Win32Window, PostedMessagesComeInOrderThenTheQuitThenPaint) {
    HWND window = Make();
    ShowWindow(window, SW_SHOW); // shown: it waits for paint
    ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, 65, 0));
    ASSERT_TRUE(PostMessageA(window, WM_INPUT, 0, 7));
    ASSERT_TRUE(PostMessageA(window, WM_KEYUP, 65, 0));
    PostQuitMessage(3);

    MSG message = {};
    // A filter takes the message it names out of the middle and leaves the others in order.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_INPUT, WM_INPUT, PM_REMOVE));
    EXPECT_EQ(message.message, WM_INPUT);
    EXPECT_EQ(message.lParam, 7);
    // WM_INPUT is missing because the filtered peek above already took it. WM_PAINT stands twice
    // because PM_REMOVE does not use up a paint request.
    const UINT expected[] = {WM_KEYDOWN, WM_KEYUP, WM_QUIT, WM_PAINT, WM_PAINT};
    for (UINT want : expected) {
        ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(message.message, want);
        if (want == WM_QUIT) {
            EXPECT_EQ(message.wParam, 3u);
            EXPECT_EQ(message.hwnd, nullptr);
        }
    }
    // Paint stays until the window is validated.
    DispatchMessageA(&message);
    // `message` still held the last WM_PAINT of the loop. Dispatching it went through
    // RecordingProc to DefWindowProcA, which validates the window, so nothing is left to report.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

    // The quit message comes whatever the filter asks for; PM_NOREMOVE leaves it.
    PostQuitMessage(0);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_INPUT, WM_INPUT, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_TRUE(GetDesktopState().quitPosted);
    // Neither the window filter nor the message range holds the quit back, and PM_REMOVE is what
    // finally clears quitPosted.
    ASSERT_TRUE(PeekMessageA(&message, window, WM_INPUT, WM_INPUT, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_FALSE(GetDesktopState().quitPosted);
}

TEST_F(Win32Window, TheQueueTakesTenThousandPostedMessagesAndRefusesTheNext) {
    HWND window = Make();
    // The loop index travels in wParam, so the peek below can tell that the oldest message comes
    // out first.
    for (size_t i = 0; i < kPostedMessageLimit; ++i) ASSERT_TRUE(PostMessageA(window, WM_NULL, i, 0));
    EXPECT_FALSE(PostMessageA(window, WM_NULL, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    // The refused message must not be counted.
    EXPECT_EQ(GetDesktopState().postedMessages, kPostedMessageLimit);
    MSG message = {};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    // Taking one message out frees one place, so posting works again.
    EXPECT_TRUE(PostMessageA(window, WM_NULL, 0, 0));
}

TEST_F(Win32Window, AQuitPostedOnAnotherThreadReachesTheQueue) {
    // The join makes sure the post has happened before the peek. The quit is then found from the
    // test's thread, so the queue is not private to the thread that posted.
    std::thread([] { PostQuitMessage(9); }).join();
    MSG message = {};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 9u);
}

TEST_F(Win32Window, TheFrameFollowsTheStyleOnlyWhenAFrameChangeIsApplied) {
    RECT frame = {0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE));
    // AdjustWindowRect grows the client rectangle outwards, so left and top turn negative and the
    // full width becomes 640 + 2 * kSizingFrame.
    EXPECT_EQ(frame.left, -kSizingFrame);
    EXPECT_EQ(frame.top, -(kSizingFrame + kCaptionHeight));
    HWND window = CreateWindowA("ShimTestClass", "t", WS_OVERLAPPEDWINDOW, 0, 0, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    RECT client = {};
    GetClientRect(window, &client);
    // Creating the window with the outer size must give back exactly the client size the
    // calculation started from.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // The window sits at 0,0, so the screen position of the client origin equals the thickness of
    // the frame.
    EXPECT_EQ(origin.x, kSizingFrame);
    EXPECT_EQ(origin.y, kSizingFrame + kCaptionHeight);

    // WS_SYSMENU alone has neither caption nor sizing border, so the frame should vanish once the
    // change is applied.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_SYSMENU));
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 640) << "the old frame stays until SWP_FRAMECHANGED";
    g_seen.clear();
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros irrelevant; the call just recalculates the
    // frame.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
    GetClientRect(window, &client);
    // The outer width is unchanged, so the client area gains both side borders. That growth is why
    // WM_SIZE is expected although the window itself kept its size.
    EXPECT_EQ(client.right, 640 + 2 * kSizingFrame);
    EXPECT_TRUE(SawMessage(WM_SIZE));
}

TEST_F(Win32Window, SizesHoldToTheMinimumTrackSizeUnlessChangingIsNotSent) {
    HWND window = Make();
    // Set after Make, so the limit plays no part in creating the window.
    g_minTrack = {320, 240};
    SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE);
    RECT rect = {};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 240);
    // With SWP_NOSENDCHANGING the procedure's minimum is not applied, and the requested 100
    // stands.
    SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOSENDCHANGING);
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 100);
}

TEST_F(Win32Window, PlacementKeepsTheNormalRectangleWhileMinimisedAndTellsTheShowState) {
    HWND window = Make();
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    // The window has not been shown yet, which placement reports as SW_HIDE.
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_HIDE));
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    EXPECT_EQ(GetActiveWindow(), nullptr) << "no activation";
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    // Placement tells the state, not the command that led to it: SW_SHOWMINNOACTIVE reads back as
    // SW_SHOWMINIMIZED.
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(placement.rcNormalPosition.left, 100);
    // 100 + 400: the normal rectangle is unaffected by minimising, while the client area below is
    // empty.
    EXPECT_EQ(placement.rcNormalPosition.right, 500);
    RECT client = {};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 0);

    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = {10, 20, 610, 420};
    // One call restores the window, moves it to the new normal rectangle and activates it.
    ASSERT_TRUE(SetWindowPlacement(window, &placement));
    RECT rect = {};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.bottom, 420);
    EXPECT_EQ(GetActiveWindow(), window);
    // The other fields are still valid, so the refusal comes from the wrong structure length
    // alone.
    placement.length = 40;
    EXPECT_FALSE(SetWindowPlacement(window, &placement));
}

TEST_F(Win32Window, ShowingActivatesAndHidingOrDestroyingDeactivates) {
    HWND first = Make();
    HWND second = Make();
    ShowWindow(first, SW_SHOW);
    g_seen.clear();
    ShowWindow(second, SW_SHOW);
    ASSERT_GE(g_seen.size(), 2u);
    // Seen keeps no window handle, so the order tells them apart: the first window loses
    // activation before the second gains it.
    EXPECT_EQ(g_seen[0].message, WM_ACTIVATE);
    EXPECT_EQ(g_seen[0].wParam, WA_INACTIVE);
    EXPECT_EQ(g_seen[1].message, WM_ACTIVATE);
    EXPECT_EQ(g_seen[1].wParam, WA_ACTIVE);
    SetCapture(second);
    g_seen.clear();
    ASSERT_TRUE(DestroyWindow(second));
    // The first window is still shown, yet destroying the active one does not activate it in its
    // place.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(SawMessage(WM_DESTROY));
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(PostMessageA(second, WM_NULL, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Win32Window, TheCursorCountsItsShowsAndStaysInsideItsClip) {
    // The display count starts at 0, and the call returns the count after the change.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    RECT clip = {100, 100, 200, 150};
    ASSERT_TRUE(ClipCursor(&clip));
    POINT cursor = {};
    GetCursorPos(&cursor);
    // Right and bottom of a clip are exclusive, so the furthest point is 200 - 1 and 150 - 1.
    // ClipCursor moves the cursor inside at once, without waiting for the next SetCursorPos.
    EXPECT_EQ(cursor.x, 199);
    EXPECT_EQ(cursor.y, 149);
    SetCursorPos(0, 0);
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 100);
    RECT read = {};
    GetClipCursor(&read);
    EXPECT_EQ(read.right, 200);
    ClipCursor(nullptr);
    GetClipCursor(&read);
    EXPECT_EQ(read.right, 1920) << "free: the whole desktop";
    EXPECT_FALSE(GetDesktopState().cursorClipped);
}

TEST_F(Win32Window, AHotKeyIsHeldOnceByIdAndByCombination) {
    HWND window = Make();
    ASSERT_TRUE(RegisterHotKey(window, -2, 0, 0x2C));
    // Same id with a different combination is refused; the call with id 5 below is the opposite
    // case, a new id for a combination already held.
    EXPECT_FALSE(RegisterHotKey(window, -2, MOD_ALT, 0x2D));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    EXPECT_FALSE(RegisterHotKey(window, 5, 0, 0x2C));
    // Starting values that differ from the expected ones prove that GetHotKey writes both outputs.
    // The result also shows that the refused calls left the first registration alone.
    UINT modifiers = 9, key = 0;
    ASSERT_TRUE(GetHotKey(window, -2, &modifiers, &key));
    EXPECT_EQ(modifiers, 0u);
    EXPECT_EQ(key, 0x2Cu);
    EXPECT_TRUE(UnregisterHotKey(window, -2));
    EXPECT_FALSE(UnregisterHotKey(window, -2));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_NOT_REGISTERED);
}

TEST_F(Win32Window, TheWindowWithTheLargestShareOfItsRectangleGivesItsMonitor) {
    const RECT monitors[] = {{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}};
    SetMonitors(monitors, 2);
    // The window spans x 1800 to 2200: 120 columns lie on the first monitor and 280 on the second,
    // so the second wins although the top left corner is on the first.
    HWND window =
        CreateWindowA("ShimTestClass", "t", WS_POPUP, 1800, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcMonitor.left, 1920);
    EXPECT_EQ(info.dwFlags, 0u);
    // At x -5000 it touches no monitor, which separates the two flags: one gives null, the other
    // the nearest monitor, here the primary.
    SetWindowPos(window, nullptr, -5000, 0, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), nullptr);
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
}

// `user` carries the address of the caller's vector through the LPARAM. Returning TRUE keeps the
// enumeration going.
BOOL CollectMonitor(HMONITOR monitor, HDC, RECT* shown, LPARAM user) {
    auto* seen = reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(user);
    seen->push_back({monitor, *shown});
    return TRUE;
}

TEST_F(Win32Window, MonitorsCarryWorkAreasDeviceNamesAndModes) {
    HeadlessMonitor setup[2] = {};
    setup[0].rect = {0, 0, 2560, 1440};
    setup[0].work = {0, 0, 2560, 1400};
    setup[0].modeCount = 3;
    setup[0].modes[0] = {1920, 1080};
    setup[0].modes[1] = {1600, 900};
    setup[0].modes[2] = {2560, 1440};
    // Work area and modes are left empty here. The second case expects the work area to equal the
    // full rectangle and the current mode to be its size, 3840 - 2560 = 1280 by 1024.
    setup[1].rect = {2560, 0, 3840, 1024};
    SetHeadlessMonitors(setup, 2);

    std::vector<std::pair<HMONITOR, RECT>> seen;
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(seen.size(), 2u);
    const RECT clip = {2000, 0, 3000, 500};
    std::vector<std::pair<HMONITOR, RECT>> clipped;
    EnumDisplayMonitors(nullptr, &clip, &CollectMonitor, reinterpret_cast<LPARAM>(&clipped));
    ASSERT_EQ(clipped.size(), 2u);
    // The clip runs from x 2000 to 3000 across the border at 2560, so the callback gets just the
    // part of the second monitor inside it.
    EXPECT_EQ(clipped[1].second.left, 2560);
    EXPECT_EQ(clipped[1].second.right, 3000);

    struct Case {
        int monitor;
        RECT work;
        const char* device;
        DWORD currentWidth, currentHeight;
        int modes;
    };
    const Case cases[] = {
        {0, {0, 0, 2560, 1400}, "\\\\.\\DISPLAY1", 2560, 1440, 3},
        {1, {2560, 0, 3840, 1024}, "\\\\.\\DISPLAY2", 1280, 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor);
        MONITORINFOEXA info = {};
        // The size of the extended structure is what tells GetMonitorInfoA that there is room for
        // szDevice.
        info.cbSize = sizeof(info);
        ASSERT_TRUE(GetMonitorInfoA(seen[c.monitor].first, &info));
        EXPECT_EQ(info.rcWork.bottom, c.work.bottom);
        EXPECT_EQ(info.rcWork.left, c.work.left);
        EXPECT_STREQ(info.szDevice, c.device);
        DEVMODEA mode = {};
        ASSERT_TRUE(EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode));
        EXPECT_EQ(mode.dmPelsWidth, c.currentWidth);
        EXPECT_EQ(mode.dmPelsHeight, c.currentHeight);
        // Modes are numbered from 0 and the first failing index ends the list. The second monitor
        // lists none, yet has a current mode.
        int count = 0;
        while (EnumDisplaySettingsA(info.szDevice, static_cast<DWORD>(count), &mode)) ++count;
        EXPECT_EQ(count, c.modes);
    }
    DEVMODEA mode = {};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 1, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1600u) << "null names the primary; modes in the given order";
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY3", ENUM_CURRENT_SETTINGS, &mode));
    // The whole device name has to match; a known name with an extra character is not accepted.
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY1x", ENUM_CURRENT_SETTINGS, &mode));

    SetHeadlessMonitors(nullptr, 0);
    int defaults = 0;
    while (EnumDisplaySettingsA(nullptr, static_cast<DWORD>(defaults), &mode)) ++defaults;
    EXPECT_EQ(defaults, 4);
    // The call that ended the loop left `mode` alone, so this is the width of the last default
    // mode, index 3.
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
}

} // namespace
