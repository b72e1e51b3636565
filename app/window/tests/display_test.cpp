// The display over the headless desktop: the monitor list, moving the window to a monitor, the
// display modes of the window's monitor, the window mode, the options record's display and the
// values an applied record hands to their owners, the frame limit, and the used video memory.
#include "app/boot/engine_main.h"
#include "app/boot/game_init.h"
#include "app/frame/frame_timer.h"
#include "app/seams.h"
#include "app/services/presentation/platform_services.h"
#include "app/tests/app_test_support.h"
#include "app/window/detail/window_state.h"
#include "app/window/display.h"
#include "app/window/options_menu.h"
#include "app/window/window.h"
#include "core/memory/mem_config.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/game/lua_game_options.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_core_globals.h"
#include "platform/language/language_list.h"
#include "platform/options/options_record.h"
#include "platform/save/save_layout.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_frame.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/store/local_store.h"
#include "shim/win32/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace win32;

// Lays out a fake desktop, opens the game window on it, calls the display functions and reads the
// results back from the window rectangle, the live options record and the mode list. The fixture
// builds that desktop anew for the window tests; the plain tests feed memory figures or fake
// adapters straight to the calculations instead. Window, options, adapters and store settings are
// process-wide, so a test has to start from a reset and put back what it changed. Within a test
// the order of calls matters too, since a mode walk, a stored size or a pending transition changes
// what the next call answers.
HeadlessMonitor Monitor(RECT rect, std::initializer_list<std::pair<LONG, LONG>> modes) {
    HeadlessMonitor monitor = {};
    monitor.rect = rect;
    // modeCount is also the write index, so the modes stay in the order given. The first monitor
    // lists 1920 x 1080 ahead of 1600 x 900, yet the tests find 1600 x 900 at index 0: the order
    // comes from the walk, not from here.
    for (const auto& [width, height] : modes) monitor.modes[monitor.modeCount++] = {width, height};
    return monitor;
}

// Not an input test: input started here would be shut down under the later input tests by the
// engine tests that run between.
class DisplayTest : public ::testing::Test {
protected:
    // Memory and an empty desktop come first, then the cleared window, display and options state,
    // and the window last, so that it opens on the three monitors rather than on the default one.
    void SetUp() override {
        apptest::StartMemory();
        ResetDesktop();
        WindowState& state = Window_MutableState();
        // The class flag is carried over the wipe below, because the window class may have been
        // registered by an earlier test; everything else in the state starts from zero.
        const uint8_t registered = state.classRegistered;
        state = {};
        state.classRegistered = registered;
        Display_Reset();
        Options_Reset();
        HeadlessMonitor monitors[] = {
            Monitor({0, 0, 2560, 1440},
                    {{1920, 1080}, {1600, 900}, {1280, 1024}, {3840, 2160}, {2560, 1440}}),
            Monitor({2560, 0, 3840, 1024}, {{1280, 1024}}),
            Monitor({-1920, 0, 0, 1200}, {{1920, 1080}, {1920, 1200}, {1680, 1050}}),
        };
        // The second monitor's work area ends 40 pixels above its bottom edge, 984 against 1024. A
        // full-screen move that ends at 1024 therefore used the monitor's whole rectangle.
        monitors[1].work = {2560, 0, 3840, 984};
        SetHeadlessMonitors(monitors, 3);
        // The size asked for is the client area; borders and title bar make the outer rectangle
        // 1296 x 759.
        ASSERT_TRUE(Window_Create(1280, 720));
        hwnd = Window_Handle();
        Window_Show();
    }
    // Passing no monitors brings back the default desktop, a single 1920 x 1080 monitor, and the
    // resets below drop the choices that are kept outside the fixture.
    void TearDown() override {
        SetHeadlessMonitors(nullptr, 0);
        DxDisplay_Reset(); // no size requested here reaches a later test's display update
        Display_Reset();
        Options_Reset();
        LanguageList_Reset(); // an applied record chose languages, which later tests read
        ResetDesktop();
    }
    // The outer rectangle in desktop coordinates, borders included, so its left edge is negative
    // on the monitor left of the primary. It stays all zero if the window cannot be queried.
    RECT Frame() const {
        RECT frame = {};
        GetWindowRect(hwnd, &frame);
        return frame;
    }
    HWND hwnd = nullptr;
};

// Five modes go in and three come out: 1280 x 1024 is 5:4 on a 16:9 monitor, and 3840 x 2160 has
// the right ratio but exceeds the monitor's 2560 x 1440.
TEST_F(DisplayTest, TheWindowsMonitorOffersItsModesAndItsCurrentOneIsSelected) {
    const DisplayModeList& modes = EnumerateDisplayModes();
    EXPECT_EQ(Monitor_GetCount(), 3);
    ASSERT_EQ(modes.count, 3) << "1280 x 1024 (other ratio) and 3840 x 2160 (larger) dropped";
    EXPECT_STREQ(DisplayMode_GetLabel(modes, 0), "1600 x 900");
    EXPECT_STREQ(DisplayMode_GetLabel(modes, 2), "2560 x 1440");
    EXPECT_EQ(DisplayMode_GetSelected(), 2) << "the monitor's current mode";
    EXPECT_EQ(Options_Live().resolutionIndex, 2);

    DisplayMode_Select(0, true);
    EXPECT_EQ(EnumerateDisplayModes().selected, 0) << "a later walk keeps the choice";
    // Index 9 is brought down to the last entry, 2, instead of being refused.
    DisplayMode_Select(9, false);
    EXPECT_EQ(DisplayMode_GetSelected(), 2) << "limited to the list";

    // A stored size outranks the choice kept so far: the selection was 2, and the next walk moves
    // it to 1. No mode is 1000 high, so the match rests on the width.
    Display_RequestStoredSize(1920, 1000);
    EXPECT_EQ(EnumerateDisplayModes().selected, 1) << "the stored width matches 1920 x 1080";
}

TEST_F(DisplayTest, MovingTheWindowToAMonitor) {
    EnumerateDisplayModes();
    struct Case {
        const char* name;
        int32_t index;
        bool transition;
        RECT want;
        int32_t restoreFrames;
    };
    // The window is 1280 x 720 with its frame (1296 x 759) and never grows past it when windowed.
    const Case cases[] = {
        {"second monitor", 1, false, {2560, 0, 2560 + 1280, 759}, 0},
        {"third, left of the primary", 2, false, {-1920, 0, -1920 + 1280, 759}, 0},
        {"past the list: the last", 7, false, {-1920, 0, -1920 + 1280, 759}, 0},
        {"negative: the first", -3, false, {0, 0, 1280, 759}, 0},
        {"during a full-screen transition", 1, true, {2560, 0, 3839, 1024}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same place on the first monitor, so the monitor reached by the
        // case before cannot make this one pass.
        SetWindowPos(hwnd, nullptr, 100, 100, 1280, 759, SWP_NOZORDER);
        // The move uses this flag up, which is why it is set again for each case and expected to
        // be false afterwards.
        Display_SetFullscreenTransitionPending(c.transition);
        // Cleared so that the 2 expected of the transition case comes from this move and the 0 of
        // the others is not a leftover.
        Window_SetFullscreenRestoreFrames(0);
        Monitor_MoveWindowTo(c.index);
        const RECT frame = Frame();
        EXPECT_EQ(frame.left, c.want.left);
        EXPECT_EQ(frame.top, c.want.top);
        EXPECT_EQ(frame.right, c.want.right);
        EXPECT_EQ(frame.bottom, c.want.bottom);
        EXPECT_EQ(Window_State().fullscreenRestoreFrames, c.restoreFrames);
        EXPECT_FALSE(Display_IsFullscreenTransitionPending());
        const int32_t current = Monitor_GetCurrent();
        EXPECT_EQ(current, Options_Live().monitor);
        POINT cursor = {};
        GetCursorPos(&cursor);
        // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
        // ClientToScreen below supplies the desktop position; half the outer frame would be off by
        // the title bar and borders.
        RECT client = {};
        GetClientRect(hwnd, &client);
        POINT corner = {0, 0};
        ClientToScreen(hwnd, &corner);
        EXPECT_EQ(cursor.x, corner.x + client.right / 2) << "the cursor is centred in the client area";
        EXPECT_EQ(cursor.y, corner.y + client.bottom / 2);
    }
    // The last case moved to monitor 1, and the option still says so after the loop.
    EXPECT_EQ(Options_Live().monitor, 1);
}

TEST_F(DisplayTest, WindowModeSwitchesStyleAndClientAreaAndLeavingAsksForTheSelectedSize) {
    EnumerateDisplayModes();
    // Starts from a settled display, so an unsettled answer further down can only come from the
    // mode switches.
    DxDisplay_Reset();
    Display_SetWindowMode(1);
    EXPECT_EQ(Display_GetWindowMode(), 1);
    EXPECT_TRUE(Options_Live().borderless);
    RECT client = {};
    GetClientRect(hwnd, &client);
    // Borderless, the client area is the whole first monitor, with nothing taken off for a frame.
    EXPECT_EQ(client.right, 2560);
    EXPECT_EQ(client.bottom, 1440);
    // WS_OVERLAPPEDWINDOW is a group of bits: caption, system menu, sizing border, minimize and
    // maximize boxes. Masking with it shows that only the system menu is left while borderless;
    // the windowed check below wants the full group.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_SYSMENU);
    EXPECT_TRUE(DxIsResolutionSettled()) << "entering asks for no size";

    Display_SetWindowMode(0);
    EXPECT_EQ(Display_GetWindowMode(), 0);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 1280) << "the frame is back, and the windowed rectangle with it";
    EXPECT_FALSE(DxIsResolutionSettled()) << "leaving asks for the selected size";
    // Drops the size request just seen. Otherwise the repeated switch to windowed could not be
    // shown to ask for nothing.
    DxDisplay_Reset();
    Display_SetWindowMode(0);
    EXPECT_TRUE(DxIsResolutionSettled()) << "already windowed";

    // Windowed while a borderless window's move to another monitor waits for its last step.
    Display_SetWindowMode(1);
    // The move of a borderless window is a full-screen transition, which leaves a restore count of
    // 2 for the pumps to work off.
    Monitor_MoveWindowTo(1);
    Display_SetWindowMode(0);
    uint32_t changes = 0;
    // Two pumps are enough for that count to run out. If leaving borderless did not cancel the
    // pending step, the window would be borderless again after them.
    Window_PumpMessages(&changes, 16, false);
    Window_PumpMessages(&changes, 16, false);
    EXPECT_FALSE(Window_IsBorderless());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    // The window stays on the monitor it was moved to, whose left edge is 2560, although its style
    // went back to windowed.
    EXPECT_EQ(Frame().left, 2560);
}

// The window spans -1800 to -1000 and so lies wholly on the third monitor. That monitor is 16:10,
// which keeps 1680 x 1050 and 1920 x 1200 and drops 1920 x 1080.
TEST_F(DisplayTest, GoingBorderlessOrAMonitorChangeChoosesTheWindowsMonitorAndItsModes) {
    SetWindowPos(hwnd, nullptr, -1800, 40, 800, 600, SWP_NOZORDER); // the third monitor, no walk yet
    Display_SetWindowMode(1);
    EXPECT_EQ(Monitor_GetCount(), 3);
    EXPECT_EQ(Options_Live().monitor, 2);
    const DisplayModeList& modes = Display_Modes();
    ASSERT_EQ(modes.count, 2);
    EXPECT_STREQ(DisplayMode_GetLabel(modes, 0), "1680 x 1050");
    EXPECT_EQ(modes.selected, 1) << "the first walk selects the current 1920 x 1200";
    EXPECT_EQ(Options_Live().resolutionIndex, 1);

    int64_t result = 0;
    // The message goes straight to the handler, without the queue, so the list can be checked
    // right after each call with no pump between.
    const WindowMessage monitorChange = {WM_DEVICECHANGE, kDeviceChangeMonitor, 0};
    // The stored size counts for one walk: the first change selects 1680 x 1050 by it, and the
    // second finds no new request and keeps index 0.
    Display_RequestStoredSize(1680, 1050);
    Window_HandleMessage(monitorChange, &result);
    EXPECT_EQ(Display_Modes().selected, 0) << "the stored size";
    Window_HandleMessage(monitorChange, &result);
    EXPECT_EQ(Display_Modes().selected, 0) << "a later change keeps the choice";
    EXPECT_EQ(Options_Live().resolutionIndex, 0);
    EXPECT_EQ(Options_Live().monitor, 2);
}

TEST_F(DisplayTest, AnAppliedRecordPlacesTheWindowAndHandsItsValuesToTheirOwners) {
    PlatformServices_Install();
    LanguageList_Reset();
    // The vector is zero-filled, so a field not set below reads as 0: windowed, for example,
    // because the borderless bit is clear.
    std::vector<uint8_t> record(kSaveOptionsSize);
    optrec::SetU32(record.data(), optrec::kVersion, kSaveOptionsVersion);
    // The monitor index takes four bits from bit 20; the borderless switch used further down is
    // the next bit, 24.
    optrec::SetBits(record.data(), optrec::kWord124, 20, 4, 2); // the third monitor
    record[optrec::kResolution] = 1;
    // The position is a signed 24-bit number. -1800 masked to 24 bits is 0xFFF8F8, and reading it
    // with sign extension gives -1800 again; without the mask the top byte would be 0xFF.
    optrec::SetU32(record.data(), optrec::kLeft, static_cast<uint32_t>(-1800) & 0xFFFFFFu);
    optrec::SetU32(record.data(), optrec::kTop, 40);
    // Low byte first: 0x20 + 3 x 256 is 800 for the width, and 0x58 + 2 x 256 is 600 for the
    // height.
    record[optrec::kWidth] = 0x20; // 800
    record[optrec::kWidth + 1] = 0x03;
    record[optrec::kHeight] = 0x58; // 600
    record[optrec::kHeight + 1] = 0x02;
    record[optrec::kTextLanguage] = 2;
    record[optrec::kSpeechLanguage] = 3;
    // Taken before the record is applied and compared as a difference, because earlier tests may
    // have raised the counter.
    const uint64_t hud = Seam_CallCount(eSeam::kOptions_HudValues);

    Options_ApplyRecord(record.data());
    EXPECT_EQ(Monitor_GetCurrent(), 2);
    EXPECT_EQ(DisplayMode_GetSelected(), 1);
    // Index 1 means different sizes on different monitors: on the first it would be 1920 x 1080.
    // The label shows that the monitor was chosen before the resolution index was applied.
    EXPECT_STREQ(DisplayMode_GetLabel(Display_Modes(), 1), "1920 x 1200") << "the third monitor's modes";
    const RECT frame = Frame();
    EXPECT_EQ(frame.left, -1800);
    EXPECT_EQ(frame.top, 40);
    EXPECT_EQ(frame.right - frame.left, 800);
    EXPECT_EQ(Display_GetWindowMode(), 0);
    EXPECT_EQ(Language_GetText(), 2);
    EXPECT_EQ(Language_GetSpeech(), 3);
    EXPECT_EQ(Seam_CallCount(eSeam::kOptions_HudValues), hud + 1);
    EXPECT_EQ(renTargetSettingsRef().qualityPreset, Options_Live().preset) << "the renderer's shadow sizes";
    EXPECT_EQ(renTargetSettingsRef().customShadowQuality, Options_Live().shadowQuality);

    // A store reads the window back.
    SetWindowPos(hwnd, nullptr, 2600, 10, 640, 480, SWP_NOZORDER);
    // Zeroed so that the 2600 below can only come from the window itself. The left edge 2600 is
    // within 2560 to 3840, hence monitor 1.
    Options_Live().windowLeft = 0;
    Display_ReadForStore(&Options_Live());
    EXPECT_EQ(Options_Live().monitor, 1);
    EXPECT_EQ(Options_Live().windowLeft, 2600);
    EXPECT_EQ(Options_Live().windowWidth, 640);

    // The language list's forced subtitles reach the record's switch.
    Options_Live().subtitles = false;
    LanguageList_LoadText("", 0);
    EXPECT_TRUE(Options_Live().subtitles) << "English speech under another text language";

    // A borderless record with no stored window covers its monitor and keeps no rectangle.
    std::vector<uint8_t> borderless(kSaveOptionsSize);
    optrec::SetU32(borderless.data(), optrec::kVersion, kSaveOptionsVersion);
    optrec::SetBits(borderless.data(), optrec::kWord124, 24, 1, 1);
    Options_ApplyRecord(borderless.data());
    EXPECT_EQ(Display_GetWindowMode(), 1);
    // The monitor bits are zero in this record, so the window leaves the second monitor, where it
    // stood, and covers the first from 0 to 2560.
    EXPECT_EQ(Frame().left, 0);
    EXPECT_EQ(Frame().right, 2560);
}

// The size is limited first, to between 64 x 64 and the desktop, and then the position is shifted
// until the window fits. For example 800 x 600 at (3041, 841) would end at (3841, 1441), one past
// the corner, and becomes (3040, 840) with its size unchanged.
TEST_F(DisplayTest, AStoredWindowIsHeldToTheDesktopAndTheDevice) {
    // The three monitors span (-1920, 0) to (3840, 1440).
    const struct {
        int32_t left, top, width, height; // stored
        int32_t fitLeft, fitTop, fitWidth, fitHeight;
    } rows[] = {
        {-1800, 40, 800, 600, -1800, 40, 800, 600},          // fits: unchanged
        {-1920, 0, 5760, 1440, -1920, 0, 5760, 1440},        // the whole desktop
        {-1920, 0, 5761, 1441, -1920, 0, 5760, 1440},        // one more each way
        {0, 0, 60000, 40000, -1920, 0, 5760, 1440},          // settings.ini's key range
        {3041, 841, 800, 600, 3040, 840, 800, 600},          // one pixel past the corner
        {-8388608, 8388607, 800, 600, -1920, 840, 800, 600}, // the record's 24-bit ends
        {100, 100, 64, 64, 100, 100, 64, 64},                // the smallest window
        {100, 100, 63, 0, 100, 100, 64, 64},
    };
    for (const auto& row : rows) {
        // The function edits its arguments in place, so it gets copies and the row keeps the
        // stored values for the comparison.
        int32_t left = row.left, top = row.top, width = row.width, height = row.height;
        const bool changed = Display_FitStoredWindow("test", &left, &top, &width, &height);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ((std::vector<int32_t>{left, top, width, height}),
                  (std::vector<int32_t>{row.fitLeft, row.fitTop, row.fitWidth, row.fitHeight}))
            << row.width << " x " << row.height << " at " << row.left << ", " << row.top;
        // The return value has to be true exactly when at least one of the four numbers was
        // altered.
        EXPECT_EQ(changed, left != row.left || top != row.top || width != row.width || height != row.height);
    }

    // On a desktop larger than a swap chain can be, the device's limit holds.
    HeadlessMonitor wall = Monitor({0, 0, 20000, 20000}, {{1920, 1080}});
    // At 20000 pixels each way the desktop is no longer the tighter bound, which leaves the
    // device's 16384.
    SetHeadlessMonitors(&wall, 1);
    // The limit itself passes unchanged and one more is cut by one.
    for (const int32_t size : {16384, 16385}) {
        int32_t left = 0, top = 0, width = size, height = size;
        Display_FitStoredWindow("test", &left, &top, &width, &height);
        EXPECT_EQ(width, 16384) << size;
        EXPECT_EQ(height, 16384) << size;
    }

    // An applied record places the window only as large as the desktop allows.
    SetHeadlessMonitors(nullptr, 0);
    PlatformServices_Install();
    std::vector<uint8_t> record(kSaveOptionsSize);
    optrec::SetU32(record.data(), optrec::kVersion, kSaveOptionsVersion);
    // Both sizes fit the record's unsigned 16-bit fields, whose top is 65535, so the cut seen
    // below happens when the record is applied and not when it is written.
    optrec::SetU16(record.data(), optrec::kWidth, 60000);
    optrec::SetU16(record.data(), optrec::kHeight, 40000);
    Options_ApplyRecord(record.data());
    EXPECT_EQ(Frame().right - Frame().left, 1920) << "the default desktop is one 1920 x 1080 monitor";
    EXPECT_EQ(Frame().bottom - Frame().top, 1080);
}

// -1 means that no limit was given and the option decides; 0 and above override it, with 0
// standing for no limit. Code that treated 0 as "not given" would fall back to the stored 40 here.
TEST_F(DisplayTest, TheFrameLimitIsTheSettingUnlessTheCommandLineGaveOne) {
    FrameLimiter_SetLimit(-1);
    EXPECT_EQ(FrameLimiter_GetLimit(), 20) << "\"Off\" before any options are applied";
    Options_Live().fpsLimit = 40;
    EXPECT_EQ(FrameLimiter_GetLimit(), 40);
    FrameLimiter_SetLimit(0);
    EXPECT_EQ(FrameLimiter_GetLimit(), 0) << "--no-limit holds for the run";
    FrameLimiter_SetLimit(90);
    EXPECT_EQ(FrameLimiter_GetLimit(), 90);
    EXPECT_EQ(Options_Live().fpsLimit, 40) << "and is never stored";
    // The override is process-wide and would hide the option from any later test, so it is
    // withdrawn.
    FrameLimiter_SetLimit(-1);
}

TEST(VideoMemory, UsedMemoryAddsTheCountersInWholeMegabytesAndTakesTheSparePagesOff) {
    constexpr dxgi::DXGI_FORMAT kR10G10B10A2 = dxgi::DXGI_FORMAT_R10G10B10A2_UNORM; // 24
    constexpr dxgi::DXGI_FORMAT kR8G8B8A8 = dxgi::DXGI_FORMAT_R8G8B8A8_UNORM;       // 28
    constexpr dxgi::DXGI_FORMAT kR8G8B8A8Srgb = dxgi::DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    constexpr auto kHalfFloat = static_cast<dxgi::DXGI_FORMAT>(10); // 16-bit float: not counted
    // The figures are positional: megabytes from the configuration, three byte counters, back
    // buffer width, height and count, the format, and last the bytes of reserved and spare pages.
    // The second row shows why each counter is cut by itself: added first, they make just under 8
    // MiB, 7 whole ones, and the total would be 9 instead of 8.
    struct Case {
        VideoUsedMemory figures;
        uint32_t want;
    } cases[] = {
        {{4096, 0, 0, 0, 0, 0, 0, kR10G10B10A2, 0}, 4096},
        // Each counter in whole MiB: 3.5 + 2.9 + 1.5 make 3 + 2 + 1.
        {{2, 3 * kMiB + kMiB / 2, 3 * kMiB - 1, kMiB + kMiB / 2, 0, 0, 2, kR10G10B10A2, 0}, 2 + 3 + 2 + 1},
        // Two 2560 x 1440 buffers of 4 bytes: 28.125 MiB, for formats 24, 28 and 29 only.
        {{0, 0, 0, 0, 2560, 1440, 2, kR10G10B10A2, 0}, 28},
        {{0, 0, 0, 0, 2560, 1440, 2, kR8G8B8A8, 0}, 28},
        {{0, 0, 0, 0, 2560, 1440, 3, kR8G8B8A8Srgb, 0}, 42},
        {{0, 0, 0, 0, 2560, 1440, 2, kHalfFloat, 0}, 0},
        // Reserved and spare pages (count x page size) come off; the sum stops at 0.
        {{100, 0, 0, 0, 0, 0, 0, kR10G10B10A2, 160 * 256 * 1024}, 60},
        {{10, 0, 0, 0, 0, 0, 0, kR10G10B10A2, 64 * kMiB}, 0},
        // Nothing wraps: the largest figures stop at the top of the range.
        {{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT32_MAX, UINT32_MAX, 3, kR8G8B8A8, 0},
         UINT32_MAX},
    };
    for (const Case& c : cases) {
        const VideoUsedMemory& f = c.figures;
        EXPECT_EQ(Video_UsedMemoryMB(f), c.want)
            << f.configMB << " " << f.backBufferFormat << " " << f.bufferBytes;
    }
    EXPECT_GE(Video_GetUsedMemoryMB(), MemConfig_TextureMB());
}

// The walk is given by value, so no device is needed: whether a stored adapter exists, its index,
// whether a vendor is forced, and the vendor of the chosen adapter. An adapter holds its vendor,
// dedicated bytes and shared bytes. In the first case the 4 GiB of the first adapter give way to
// the 16 GiB shared memory of the second, whose own 128 MiB are not used.
TEST(VideoMemory, TheDedicatedFigureWalksTheAdaptersByVendorForcingAndTheStoredAdapter) {
    constexpr uint64_t kGiB = 1024 * kMiB;
    const DxAdapterMemory nv4 = {kDxVendorNvidia, 4 * kGiB, 8 * kGiB};
    const DxAdapterMemory nv6 = {kDxVendorNvidia, 6 * kGiB, 8 * kGiB};
    const DxAdapterMemory amd3 = {kDxVendorAmd, 3 * kGiB, 8 * kGiB};
    const DxAdapterMemory amd8 = {kDxVendorAmd, 8 * kGiB, 8 * kGiB};
    const DxAdapterMemory intelSmall = {kDxVendorIntel, 128 * kMiB, 16 * kGiB};
    const DxAdapterMemory intel1 = {kDxVendorIntel, 1 * kGiB, 16 * kGiB};
    struct Case {
        const char* name;
        std::vector<DxAdapterMemory> adapters;
        VideoMemoryWalk walk;
        uint64_t want;
        bool cached;
        uint64_t cachedValue;
    } cases[] = {
        // The chosen adapter is the first vendor's: its own stays in the walk, the integrated
        // one's shared memory replaces it.
        {"first vendor chosen", {nv4, intelSmall}, {false, 0, false, kDxVendorNvidia}, 16 * kGiB, false, 0},
        {"before a device", {nv4, intelSmall}, {false, 0, false, kDxVendorOther}, 4 * kGiB, false, 0},
        {"second vendor ends the walk",
         {intel1, amd8},
         {false, 0, false, kDxVendorNvidia},
         8 * kGiB,
         false,
         0},
        {"forced, second vendor: on to the last step",
         {amd3, nv6},
         {false, 0, true, kDxVendorAmd},
         6 * kGiB,
         false,
         0},
        {"forced, other vendor: the second vendor ends it",
         {amd3, nv6},
         {false, 0, true, kDxVendorIntel},
         3 * kGiB,
         false,
         0},
        {"stored adapter cached, the walk answers",
         {nv4, intelSmall},
         {true, 1, false, kDxVendorNvidia},
         16 * kGiB,
         true,
         128 * kMiB},
        {"stored adapter past the list", {nv4}, {true, 3, false, kDxVendorNvidia}, 4 * kGiB, false, 0},
    };
    for (const Case& c : cases) {
        // Start values that the function must leave alone when nothing is cached; those cases
        // expect exactly 0 and false.
        uint64_t cached = 0;
        bool hasCached = false;
        EXPECT_EQ(Video_DedicatedMemoryWalk(c.adapters.data(), static_cast<int>(c.adapters.size()), c.walk,
                                            &cached, &hasCached),
                  c.want)
            << c.name;
        EXPECT_EQ(hasCached, c.cached) << c.name;
        EXPECT_EQ(cached, c.cachedValue) << c.name;
    }
}

// The first call answers from the walk, 16 GiB or 16384 MB, and caches the stored adapter's own
// 128 MB on the way. Later calls return the cached figure without looking at the adapters.
TEST(VideoMemory, TheFirstAnswerUnderAStoredPlacementIsTheWalksAndLaterOnesTheStoredAdapters) {
    constexpr uint64_t kGiB = 1024 * kMiB;
    // Drops any figure cached by an earlier test; otherwise the first call below would already be
    // a later one.
    Display_Reset();
    d3d11::AdapterConfig adapters[] = {{"nv", 0x10DE, 4 * kGiB, 8 * kGiB},
                                       {"igpu", 0x8086, 128 * kMiB, 16 * kGiB}};
    d3d11::SetAdapters(adapters, 2);
    DxSavedDisplay& saved = DxGetSavedDisplay();
    // A copy, not a second reference: saved refers to the live placement, which the next lines
    // overwrite.
    const DxSavedDisplay before = saved;
    saved.present = true;
    saved.adapterIndex = 1;
    EXPECT_EQ(Video_GetDedicatedMemoryMB(), 16384u);
    EXPECT_EQ(Video_GetDedicatedMemoryMB(), 128u);
    d3d11::ResetAdapters();
    EXPECT_EQ(Video_GetDedicatedMemoryMB(), 128u) << "the cache, not the adapters";
    saved = before;
    // Without this reset the cached 128 would also answer the next question, and the empty adapter
    // list would not be noticed. With no adapter the answer is 2, not 0.
    Display_Reset();
    d3d11::SetAdapters(nullptr, 0);
    EXPECT_EQ(Video_GetDedicatedMemoryMB(), 2u) << "no adapter";
    d3d11::ResetAdapters();
}

TEST(DisplayQuality, TheStoresQueryTurnsTheAtmosphereOffButNotItsStoredValue) {
    Options_Reset();
    GraphicsPreset_Set(2);
    // The stored 3 differs from the preset's 2, so the three possible sources can be told apart: 2
    // is the preset, 0 the handheld override and 3 the stored value.
    Quality_Set(eQuality::kAtmosphere, 3);
    EXPECT_EQ(Display_EffectiveQuality(eQuality::kAtmosphere), 2) << "no store: the preset";
    steam::LocalStoreConfig store;
    store.handheld = true;
    // The configuration is set before the API starts, and the API is shut down before the second
    // configuration replaces it.
    steam::UseLocalStore(store);
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_EQ(Display_EffectiveQuality(eQuality::kAtmosphere), 0);
    EXPECT_EQ(Quality_GetStored(eQuality::kAtmosphere), 3);
    EXPECT_EQ(Display_EffectiveQuality(eQuality::kShadow), 2) << "the other settings as they are";
    steam::SteamAPI_Shutdown();
    store.handheld = false;
    steam::UseLocalStore(store);
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_EQ(Display_EffectiveQuality(eQuality::kAtmosphere), 2);
    steam::SteamAPI_Shutdown();
    steam::UseNoStore();
    Options_Reset();
}

TEST(GraphicsStart, ALayerThatCannotMakeTheFrameDeviceSetsQuitCodeOne) {
    d3d11::AdapterConfig old = {"old", 0x10DE, 1024 * kMiB, 1024 * kMiB};
    // The adapter exists but stops at feature level 11.0, so set-up fails at the device and not
    // for want of an adapter.
    old.maxFeatureLevel = d3d11::D3D_FEATURE_LEVEL_11_0;
    d3d11::SetAdapters(&old, 1);
    const DxWindowServices services = DxGetWindowServices();
    DxSetWindowServices(GameWindowServices());
    const int32_t quitCode = Engine_QuitCode();
    // Set to 0 so that the 1 expected below comes from this failure; the earlier code is put back
    // at the end.
    Engine_SetQuitCode(0);
    EXPECT_FALSE(Render_SetupFrameContexts(kRenderWidth, kRenderHeight));
    EXPECT_EQ(Engine_QuitCode(), 1);
    EXPECT_FALSE(Dx_Running());
    EXPECT_STREQ(win32::GetLastMessageBox().caption, "Version Not Supported");
    Engine_SetQuitCode(quitCode);
    // The window goes while the game's window services are still installed; the previous services
    // return after it.
    Window_Destroy();
    DxSetWindowServices(services);
    d3d11::ResetAdapters();
}

TEST_F(DisplayTest, TheOptionsMenusLuaFunctionsReachTheSettings) {
    // The functions are registered before LuaSetCoreGlobals fills the new VM, which is where the
    // scripts find them as globals.
    OptionsMenu_Register();
    EnumerateDisplayModes(); // as the device set-up does
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaSetCoreGlobals(L); // as every VM gets them
    // The rows share one VM and one set of options and run in order. SetDisplayMode(1) makes the
    // window borderless, so the SetMonitor(1) after it is a full-screen transition, and the checks
    // after the loop rely on both. Lua tables count from 1 while the indices count from 0, so r[3]
    // is the mode with index 2.
    struct Case {
        const char* script;
        const char* want; // the results joined with ","
    } cases[] = {
        {"return GetNumMonitors(), GetMonitor()", "3,0"},
        {"local r = GetResolutions() return #r, r[1], r[3], GetResolutionIndex()",
         "3,1600 x 900,2560 x 1440,2"},
        {"return SetResolutionIndex(7), GetResolutionIndex()", "2,2"},
        {"return GetAspectRatios()[3], SetAspectRatioIndex(9), GetAspectRatioIndex()", "16:9,4,4"},
        {"return SetVideoPreset(0), GetTextureQuality(), GetModelQuality(), GetOcclusionQuality()",
         "0,1,0,0"},
        {"SetVideoPreset(4) return SetShadowQuality(9), GetShadowQuality()", "3,3"},
        {"return SetBrightness(150), GetBrightness()", "100,100"},
        {"return SetVSync(1), GetVSync(), SetVSync(0), GetVSync()", "true,true,false,false"},
        {"return SetFpsLimit(60), GetFpsLimit()", "60,60"},
        {"return SetEnableHDR(true), GetEnableHDR()", "true,true"},
        {"return GetScreenScaleUserOffsetMin(), GetScreenScaleUserOffsetMax()", "90,100"},
        {"return SetDisplayMode(1), GetDisplayMode()", "1,1"},
        {"return SetMonitor(1), GetMonitor(), GetResolutions()[1]", "1,1,1280 x 1024"},
        {"return GetVideoDevices()[1] ~= nil, GetAvailableVRAM() >= 2, GetUsedVRAM() >= 2", "true,true,true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The results of a script lie above this mark, however many it returns, and the stack is
        // cut back to it before the next script.
        const int base = lua_gettop(L);
        ASSERT_EQ(luaL_dostring(L, c.script), LUA_OK) << lua_tostring(L, -1);
        std::string got;
        for (int i = base + 1; i <= lua_gettop(L); ++i) {
            if (i > base + 1) got += ",";
            // luaL_tolstring also converts booleans and pushes the string it makes. The pop that
            // follows is essential: the loop reads the stack top on every pass, and with one more
            // value each time it would never reach the end.
            got += luaL_tolstring(L, i, nullptr);
            lua_pop(L, 1);
        }
        lua_settop(L, base);
        EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(Frame().left, 2560);
    EXPECT_EQ(Frame().right, 3839) << "borderless: moved as a full-screen transition";
    uint32_t changes = 0;
    // The move left the window one pixel short, at 3839; the transition's last step comes with the
    // second pump and gives it the full 3840.
    Window_PumpMessages(&changes, 16, false);
    Window_PumpMessages(&changes, 16, false);
    EXPECT_TRUE(Window_IsBorderless());
    EXPECT_EQ(Frame().right, 3840) << "two pumps later it covers the second monitor";
    EXPECT_EQ(Frame().bottom, 1024);
    lua_close(L);
}

TEST_F(DisplayTest, TheGameLibraryCarriesTheMenusFunctionsUnderTheSameNames) {
    LuaCodeSideClasses_Register();
    LuaGameOptionsInit();
    OptionsMenu_Register(); // after the table is attached: it is built again with these rows
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaSetCoreGlobals(L);
    // The memo tables are made before the module table is pushed; the global table on top of the
    // stack is the one that receives it.
    LuaCreateMemoTables(L);
    lua_pushglobaltable(L);
    LuaPushModuleTable(&g_LuaClassGame, L, -1);
    // Empties the stack, so the script's results start at index 1 in the loop below.
    lua_settop(L, 0);
    // Lua compares functions by identity, so the == asks whether game.SetDisplayMode and the
    // global are the same function and not merely two that act alike.
    const char* script = "local a = game.GetVideoPreset() game.SetVideoPreset(2) "
                         "return a, game.GetVideoPreset(), game.GetTextureQuality(), game.GetModelQuality(), "
                         "game.GetOcclusionQuality(), game.SetDisplayMode == SetDisplayMode, "
                         "game.GetAimToggle ~= nil";
    ASSERT_EQ(luaL_dostring(L, script), LUA_OK) << lua_tostring(L, -1);
    std::string got;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) got += ",";
        got += luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
    }
    EXPECT_EQ(got, "1,2,3,1,2,true,true");
    // Below 30 frames a second there is no minimum interval.
    for (const auto& [fps, interval] : {std::pair{25, 0u}, std::pair{60, 16666u}, std::pair{-60, 0u}}) {
        ASSERT_EQ(luaL_dostring(L, ("game.SetFpsLimit(" + std::to_string(fps) + ")").c_str()), LUA_OK);
        EXPECT_EQ(Options_Live().fpsLimit, std::max(fps, 0)) << "a negative limit reads as 0";
        // The interval is 1,000,000 microseconds divided by the limit and cut to a whole number:
        // 60 gives 16666. The limit 25 is still stored as 25 although it sets no interval.
        EXPECT_EQ(Options_Live().minFrameIntervalUs, interval) << fps;
    }
    lua_close(L);
}

} // namespace
