// The "game" library's requests (slowdown, trophies, activity feed, cinematics) built and run
// directly, and its option and hardware functions called from a script.
#include "lua/api/game/lua_game_options.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/game/time_dilation.h"

#include "cinematics/trophies.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"
#include "platform/input/pad_input_state.h"
#include "platform/options/options_record.h"
#include "platform/telemetry/telemetry.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/store/local_store.h"
#include "shim/upscale/nvapi.h"
#include "shim/win32/system_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a request at once with an empty context and no queue. It is taken by value, so temporaries
// and const requests both work and Execute acts on a copy.
template <class T> void RunRequest(T request) {
    RequestContext context;
    request.Execute(&context);
}

TEST(GameRequestsTest, TheSecondSlowdownOfAFrameWinsAndLastsItsDuration) {
    TimeDilation_Reset();
    RunRequest(SetSlowdownRequest(0.25f, 5.0f));
    RunRequest(SetSlowdownRequest(0.5f, 1.0f));
    EXPECT_EQ(TimeDilation_State().targetScale, 0.5f);
    EXPECT_EQ(TimeDilation_State().duration, 1.0f);
    // The steps 0.5, 0.25 and 0.25 are exact in binary and add up to exactly 1, so no rounding
    // decides which frame ends the slowdown.
    TimeDilation_Update(0.5f);
    EXPECT_EQ(GlobalTimeScale, 0.5f);
    TimeDilation_Update(0.25f);
    TimeDilation_Update(0.25f);
    EXPECT_EQ(GlobalTimeScale, 0.5f) << "the frame that spends the second still runs slow";
    // Normal speed comes back on the update after the one that used up the time, so this step's
    // own length does not matter.
    TimeDilation_Update(0.1f);
    EXPECT_EQ(GlobalTimeScale, 1.0f) << "one second spent";
    // A scale of 0 would stop game time altogether; the update raises it to the floor.
    RunRequest(SetSlowdownRequest(0.0f, 1.0f));
    TimeDilation_Update(0.1f);
    EXPECT_EQ(GlobalTimeScale, 0.001f) << "at least 0.001";
    TimeDilation_Reset();
    EXPECT_EQ(GlobalTimeScale, 1.0f);
}

TEST(GameRequestsTest, TrophyCountersUnlockOnlyWhenTheCountEqualsTheTarget) {
    AchievementCounters_Init();
    Trophies_ClearUnlocked();
    for (int i = 0; i < kTrophyCount; ++i) EXPECT_EQ(Trophy_Progress()[i], 0) << "start state";
    // Two steps towards a target of 3 leave the count at 2. The third reaches 3 and unlocks, and
    // the fourth shows that counting goes on to 4 afterwards.
    for (int i = 0; i < 2; ++i) RunRequest(IncrementTrophyCounterRequest(40, 3));
    EXPECT_FALSE(Trophy_IsUnlocked(40));
    RunRequest(IncrementTrophyCounterRequest(40, 3));
    EXPECT_TRUE(Trophy_IsUnlocked(40));
    RunRequest(IncrementTrophyCounterRequest(40, 3));
    EXPECT_EQ(Trophy_Progress()[40], 4);
    // 16 bits: the 65,536th step wraps to 0; a count past its target never unlocks.
    Trophy_Progress()[41] = 65535;
    // 65535 + 1 wraps to 0 in 16 bits. Neither value equals the target of 3, so the trophy stays
    // locked although the count had been far above it.
    RunRequest(IncrementTrophyCounterRequest(41, 3));
    EXPECT_EQ(Trophy_Progress()[41], 0);
    EXPECT_FALSE(Trophy_IsUnlocked(41));
    // Both requests must ignore these ids. The loop that follows checks that no trophy other than
    // 40 became unlocked through them.
    for (int32_t id : {50, -1}) {
        RunRequest(IncrementTrophyCounterRequest(id, 1));
        RunRequest(UnlockTrophyRequest(id));
    }
    for (int i = 0; i < kTrophyCount; ++i)
        if (i != 40) EXPECT_FALSE(Trophy_IsUnlocked(i)) << i;
    RunRequest(UnlockTrophyRequest(12));
    EXPECT_TRUE(Trophy_IsUnlocked(12));
    // Counters and unlocks are shared by the whole process, so they are cleared again for later
    // tests.
    AchievementCounters_Init();
    Trophies_ClearUnlocked();
}

TEST(GameRequestsTest, TheStoryIdKeeps63CharactersAndNeedsTheStore) {
    const std::string story(100, 's');
    const ActivityFeedRequest request(story.c_str());
    EXPECT_EQ(std::string(request.storyId), story.substr(0, 63));
    // Compared with an earlier reading, not with 0, because the store's record is shared with
    // whatever ran before.
    const int before = steam::LocalStore_GetRecord().richPresenceCount;
    RunRequest(request); // the store is not up
    EXPECT_EQ(steam::LocalStore_GetRecord().richPresenceCount, before);
    // The source string is a temporary that is gone after this statement, so the request must hold
    // its own characters. 70 of them are cut to 63.
    const LuaCinematics::AlertCinematicViewedRequest viewed(std::string(70, 'c').c_str());
    EXPECT_EQ(std::string(viewed.name), std::string(63, 'c'));
    // The two kinds of cinematic request must be distinguishable by their ids.
    EXPECT_NE(viewed.typeId, LuaCinematics::SetCinematicModeRequest(true).typeId);
}

// Telemetry is off here (never set up): the request asks nothing of it under the lock, while
// any event raised takes the lock even when it records nothing.
TEST(GameRequestsTest, ACinematicViewedWithTelemetryOffTakesNoLock) {
    // The number of lock takes is the only trace to measure here, since nothing is recorded while
    // telemetry is off.
    const uint32_t before = Telemetry_LockTakes();
    RunRequest(LuaCinematics::AlertCinematicViewedRequest("CIN_Intro"));
    RunRequest(LuaCinematics::AlertCinematicViewedRequest(""));
    EXPECT_EQ(Telemetry_LockTakes(), before);
    { TelemetryEvent event("CinematicViewed", false); }
    // This is the control: it proves the counter does move when an event is raised, so the
    // unchanged count above means something.
    EXPECT_EQ(Telemetry_LockTakes(), before + 1);
}

// A function-local static, so the list exists from its first use and the sink lambda, which cannot
// capture, can still reach it.
std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

TEST(GameRequestsTest, TheUiHearsEachCinematicModeChangeOnce) {
    // The mode is set to a known state and the list emptied before the sink goes in, so neither
    // step leaves an event behind.
    CinematicMode_Set(false);
    Events().clear();
    CinematicMode_SetEventSink([](const char* event) { Events().push_back(event); });
    RunRequest(LuaCinematics::SetCinematicModeRequest(true));
    RunRequest(LuaCinematics::SetCinematicModeRequest(true));
    EXPECT_TRUE(CinematicMode_Get());
    RunRequest(LuaCinematics::SetCinematicModeRequest(false));
    // Four requests give two events, because setting the mode it already has is silent.
    RunRequest(LuaCinematics::SetCinematicModeRequest(false));
    EXPECT_EQ(Events(), (std::vector<std::string>{"EVT_CINEMATIC_MODE_START", "EVT_CINEMATIC_MODE_END"}));
    // The sink is shared by the process; left in place, it would go on recording mode changes from
    // later tests.
    CinematicMode_SetEventSink(nullptr);
    // Telemetry is off: an alert sends nothing (and takes no lock).
    RunRequest(LuaCinematics::AlertCinematicViewedRequest("Intro"));
    RunRequest(LuaCinematics::AlertCinematicViewedRequest(""));
}

// Runs the option functions from scripts against known settings. The options record, the DLSS
// state and the memory totals are not part of the Lua state, so each must be set up separately.
class GameOptionsTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaGameOptionsInit();
        GameOptions_Reset();
        Options_Live() = OptionsLive{};
        // The DLSS settings live in the renderer's own object, so resetting the options record
        // does not touch them.
        DxDlss& dlss = DxDlss_Get();
        dlss.enabled = false;
        dlss.selectedMode = 2;
        // While this is false the getter answers 101, not the 35 stored below.
        dlss.sharpnessSet = false;
        dlss.sharpness = 35;
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassGame, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        // Memory sizes set by one test must not reach the next.
        win32::OverrideMemoryTotals(0, 0);
        Options_Live() = OptionsLive{};
    }
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            got = lua_isnoneornil(L, -1) ? "" : luaL_tolstring(L, -1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return got;
    }
    lua_State* L = nullptr;
};

TEST_F(GameOptionsTest, EncodingsReadBackAsTheTableSays) {
    // The rows run in order on the same state. Out-of-range input is treated differently per
    // function: DLSS mode 9 is brought down to 5, a DLSS sharpness of -1 or 101 is dropped and
    // keeps the last value, and scale -5 wraps to 2^32 - 5 = 4294967291. Wrong types differ too:
    // SetBlockHoldDelay('x') stores 0, while SetDevice('one') raises.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"game.SetDLSSMode(1) return game.GetDLSSMode()", "1"},
        {"game.SetDLSSMode(9) return game.GetDLSSMode()", "5"},
        {"game.SetDLSSMode(0) return game.GetDLSSMode()", "0"},
        {"game.SetDLSSMode(2) return game.GetDLSSMode()", "2"},
        {"return game.GetDLSSSharpness()", "101"}, // never set
        {"game.SetDLSSSharpness(101) game.SetDLSSSharpness(-1) return game.GetDLSSSharpness()", "101"},
        {"game.SetDLSSSharpness(60) game.SetDLSSSharpness(101) return game.GetDLSSSharpness()", "60"},
        {"game.SetFCAS(45) return game.GetFCAS()", "45"},
        {"game.SetFCAS(46) return game.GetFCAS()", "46"},
        {"game.SetFCAS(-1) return game.GetFCAS() > 1e9", "true"},
        {"game.SetLatencyMode(2) return game.GetLatencyMode()", "2"},
        {"game.SetLatencyMode(1) return game.GetLatencyMode()", "1"},
        {"game.SetLatencyMode(0) return game.GetLatencyMode()", "0"},
        {"game.SetLatencyMode(-1) return game.GetLatencyMode()", "2"},
        {"game.SetAimToggle(true) game.SetAimToggle() return game.GetAimToggle()", "false"},
        {"game.SetAimToggle(0) return game.GetAimToggle()", "true"},
        {"game.SetFSRMode(3) return game.GetFSRMode()", "3"},
        {"game.SetFSRMode(99) return game.GetFSRMode()", "4"}, // the renderer's last mode
        {"game.SetFSRMode(0) return game.GetFSRMode()", "0"},
        {"game.SetScale(-5) return game.GetScale()", "4294967291"}, // read as unsigned
        {"game.SetBlockHoldDelay('x') return game.GetBlockHoldDelay()", "0"},
        {"game.SetBlockHoldDelay(0.75) return game.GetBlockHoldDelay()", "0.75"},
        {"game.SetDevice(2.9) return game.GetDevice()", "2"},
        {"game.SetDevice(0/0) return game.GetDevice()", "0"}, // NaN through the checked conversion
        {"game.SetDevice('one')", "error: [string \"game.SetDevice('one')\"]:1: bad argument #1 to "
                                  "'SetDevice' (number expected, got string)"},
        {"return game.HasFSR()", "true"},
        {"game.SetPrecisionMouseMode(1) return game.GetPrecisionMouseMode()", "true"},
        {"game.SetLatencyStats(false) return game.GetLatencyStats()", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    // The last toggle row passed 0, which is true in Lua.
    EXPECT_TRUE(AimToggle) << "the pads' own copy follows";
    // The last latency row passed -1, which reads back as 2, the mode with boost.
    EXPECT_TRUE(Options_Live().latencyBoost);
}

TEST_F(GameOptionsTest, LowMemoryFollowsThePresetsThresholds) {
    constexpr uint64_t kMiB = 1ull << 20;
    const struct {
        // The page file total includes physical memory. In the first row 16384 + 24576 = 40960 is
        // set, and GetPagefile reports the 24576 that remain after subtracting.
        uint64_t physicalMiB, pageFileMiB;
        // The preset selects a threshold index one above itself: 3 gives 4, 2 gives 3. Preset 4 is
        // custom and takes the texture quality instead, capped at 5, so 9 behaves like 5.
        int32_t preset, textureQuality;
        bool lowRam, lowPagefile;
    } rows[] = {
        {16384, 16384 + 24576, 3, 0, false, false}, // index 4
        {12000, 12000 + 100, 3, 0, true, true},
        {1024, 1024, 4, 5, false, false}, // custom, texture quality 5: index 5
        {1024, 1024, 4, 9, false, false}, // at most 5
        {8192, 8192 + 8192, 0, 0, false, false},
        {8191, 8191 + 16383, 2, 0, true, true}, // index 3: page file below 16384
    };
    for (const auto& row : rows) {
        win32::OverrideMemoryTotals(row.physicalMiB * kMiB, row.pageFileMiB * kMiB);
        Options_Live().preset = row.preset;
        Options_Live().textureQuality = row.textureQuality;
        // Asked first in each row, so that the new totals are measured before the page file
        // functions use them.
        EXPECT_EQ(Run("return game.GetIsLowRam()"), row.lowRam ? "true" : "false") << row.physicalMiB;
        EXPECT_EQ(Run("return game.GetIsLowPagefile()"), row.lowPagefile ? "true" : "false")
            << row.pageFileMiB;
        EXPECT_EQ(Run("return game.GetAvailableRAM()"), std::to_string(row.physicalMiB));
        EXPECT_EQ(Run("return game.GetPagefile()"), std::to_string(row.pageFileMiB - row.physicalMiB));
    }
    // A page file smaller than the memory reads 0, never a wrapped figure.
    win32::OverrideMemoryTotals(4096 * kMiB, 1024 * kMiB);
    EXPECT_EQ(Run("game.GetIsLowRam() return game.GetPagefile()"), "0");
}

// Neither script calls GetIsLowRam first, so the page file still counts as 0.
TEST_F(GameOptionsTest, BeforeTheFirstMeasureThePageFileReadsZero) {
    Options_Live().preset = 0;
    // Zero is below what preset 0 asks for, so the answer is low.
    EXPECT_EQ(Run("return game.GetIsLowPagefile()"), "true");
    Options_Live().preset = 4;
    Options_Live().textureQuality = 5;
    // Custom with quality 5 accepts even an empty page file, as the 1024 MiB rows above also show.
    EXPECT_EQ(Run("return game.GetIsLowPagefile()"), "false");
    // The entry just past the counted functions has a null function and so marks the end of the
    // rows.
    EXPECT_EQ(LuaGameOptions_Rows()[kGameOptionFunctionCount].function, nullptr);
}

} // namespace

namespace {

// The scripted driver's record is made before the engine's heaps start, in memory the leak checker
// scans (a record made inside an engine heap would hide the texts it holds from it).
const bool kNvapiRecordMade = (upscale::GetNvapiRecord(), true);

// "SetLatencyMode" and "SetLatencyMarkers" apply the low-latency settings, which reach the driver
// only on an NVIDIA adapter.
class GameLatencyTest : public dxtest::DxTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down after the Lua state is closed, so the
        // graphics side is there for the whole life of the scripts.
        DxTest::SetUp();
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaGameOptionsInit();
        Options_Live() = OptionsLive{};
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassGame, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        Options_Live() = OptionsLive{};
        DxTest::TearDown();
        // The installed script was a local of the test body, which has ended by now, so it must
        // not stay in use.
        upscale::SetNvapiScript(nullptr);
    }
    lua_State* L = nullptr;
    // A member and not a local, because SetAdapters is given its address and the base TearDown
    // runs after the test body has returned.
    d3d11::AdapterConfig adapter_{};
};

TEST_F(GameLatencyTest, TheSleepModeReachesOnlyAnNvidiaAdapter) {
    upscale::NvapiScript nvapi{};
    // 0x10DE is the PCI vendor id of NVIDIA; the second id stands for any other vendor, where no
    // driver call may happen.
    for (uint32_t vendor : {0x10DEu, 0x1002u}) {
        SCOPED_TRACE(vendor);
        upscale::SetNvapiScript(&nvapi);
        adapter_ = {"gpu", vendor, 4ull << 30, 8ull << 30};
        // The adapter must be in place before DxInitialize, which is where the renderer finds out
        // what it runs on.
        d3d11::SetAdapters(&adapter_, 1);
        ASSERT_TRUE(DxInitialize(64, 32));
        upscale::NvAPI_Initialize();
        // The record keeps counting across both passes of the loop, so only the difference belongs
        // to this vendor.
        const int before = upscale::GetNvapiRecord().sleepModeCalls;
        ASSERT_EQ(luaL_dostring(L, "game.SetLatencyMode(2) game.SetLatencyMarkers(true)"), LUA_OK);
        const upscale::NvapiRecord record = upscale::GetNvapiRecord();
        const bool nvidia = vendor == 0x10DE;
        // Each of the two setters applies the settings once, which makes two calls.
        EXPECT_EQ(record.sleepModeCalls - before, nvidia ? 2 : 0);
        if (nvidia) {
            // The last call came from SetLatencyMarkers, yet it still carries the mode and boost
            // from SetLatencyMode(2): every call sends the full settings, not just the changed
            // one.
            EXPECT_EQ(record.lastSleepMode.bLowLatencyMode, 1);
            EXPECT_EQ(record.lastSleepMode.bLowLatencyBoost, 1);
            EXPECT_EQ(record.lastSleepMode.bUseMarkersToOptimize, 1);
        }
        ASSERT_EQ(luaL_dostring(L, "return game.HasNvidiaVendorExtensions()"), LUA_OK);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, nvidia);
        lua_settop(L, 0);
        // Shut down inside the loop, so the next vendor starts with a newly initialized renderer.
        DxShutdown();
    }
}

} // namespace
