// The "game" library's flow and time functions called from a script, with recording flow
// answers and the real movie request.
#include "lua/api/game/lua_game_flow.h"
#include "lua/api/game/lua_game_options.h"

#include "cinematics/video/movie.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_neighbours.h"
#include "lua/tests/lua_test_support.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Kept at namespace scope because the recording lambdas become plain function pointers and so can
// capture nothing. Entries stand in call order, and the tests compare the whole list.
std::vector<std::string> g_calls;

// One level variable as the level data would hold it: its type and value bits.
struct FakeVariable {
    uint32_t hash = 0;
    // The levelVariable hook below also answers 8 for a hash that is not this variable's.
    int32_t type = 8;
    uint64_t bits = 0;
};
FakeVariable g_variable;

// Installs the recording answers and attaches a fresh game table for each test. The services, flow
// state, movie request and time scale are shared by the whole process, so TearDown puts them back.
class GameFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaGameOptionsInit();
        g_calls.clear();
        // The entries are matched by position, so they must follow the member order of
        // LuaGameFlowServices. A nullptr leaves that question without an answer, which the tests
        // use for Restarting and IsPaused. Static storage keeps the table valid after SetUp
        // returns.
        static constexpr LuaGameFlowServices kRecording{
            [] { g_calls.push_back("quit"); },
            [] { g_calls.push_back("restart"); },
            [] { return true; },
            nullptr,
            [](const char* name) {
                g_calls.push_back(std::string("jump ") + name);
                return true;
            },
            nullptr,
            [] { return 125; },
            nullptr,
            nullptr,
            [](const char* name) -> wadContext* {
                g_calls.push_back(std::string("find ") + name);
                // No level is ever found, so FindLevel takes its "not loaded" path while the name
                // it asked for is still recorded.
                return nullptr;
            },
            [] { return true; },
            [](bool allowed) { g_calls.push_back(allowed ? "skip on" : "skip off"); },
            [] { g_calls.push_back("cloth"); },
        };
        LuaGameFlow_InstallServices(&kRecording);
        LuaGameFlow_Reset();
        Movie_State() = MovieRequest{};
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassGame, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        LuaGameFlow_InstallServices(nullptr);
        LuaGameFlow_Reset();
        Movie_State() = MovieRequest{};
        // The time scale test leaves 0.5 behind, which would slow whatever runs next in this
        // process.
        GlobalTimeScale = 1.0f;
    }
    // A script that returns nothing and one that returns nil both give "". Tests that need to tell
    // them apart count the results with select('#', ...).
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

TEST_F(GameFlowTest, FlowRequestsReachTheFlowAndOnlyPlainNamesAreJumpedTo) {
    const std::string long40(40, 'z');
    Run("game.Quit() game.Restart()");
    // Plain names are jumped to (a long one cut to 31 characters first); anything that could
    // leave the package folder is refused.
    const std::string names[] = {"Zez200", "lvl_a-2", long40, "../Zez200", "a/b", "a\\\\b", "a.b", ""};
    // The name passes through two levels of escaping: the C++ literal with four backslashes puts
    // two in the script, and Lua reads those as one.
    for (const std::string& name : names) Run("game.QuitAndJumpToWad('" + name + "')");
    // Eight names go in and three jumps come out. Comparing the full list also proves that the
    // five refused names never reached the flow.
    std::vector<std::string> want = {"quit", "restart", "jump Zez200", "jump lvl_a-2",
                                     "jump " + long40.substr(0, 31)};
    EXPECT_EQ(g_calls, want);
    EXPECT_EQ(Run("return game.Quitting()"), "true");
    EXPECT_EQ(Run("return game.Restarting()"), "false") << "no answer installed: false";
    EXPECT_EQ(Run("return game.GetGameTime()"), "125");
    EXPECT_EQ(Run("return game.IsPaused()"), "false");

    // A bookmark is kept in the library's own record instead of going through the services. Its
    // limit is longer than a level name's: 600 characters are cut to 511.
    Run("game.QuitAndJumpToBookmark('" + std::string(600, 'b') + "')");
    EXPECT_EQ(std::string(LuaGameFlow_Bookmark().name), std::string(511, 'b'));
    EXPECT_TRUE(LuaGameFlow_Bookmark().requested);
    Run("game.QuitAndJumpToBookmark('C:/saves/x')");
    // The refused name starts with 'C', so the first character is enough to tell whether it was
    // written.
    EXPECT_EQ(LuaGameFlow_Bookmark().name[0], 'b') << "a refused bookmark leaves the last one";
    EXPECT_EQ(Run("game.QuitAndJumpToWad({})"),
              "error: [string \"game.QuitAndJumpToWad({})\"]:1: bad argument #1 to 'QuitAndJumpToWad' "
              "(string expected, got table)");
}

TEST_F(GameFlowTest, TheCineNumberIsAnIntegerLevelVariableReadBeforeTheBounds) {
    LuaNeighbourHooks hooks{};
    // Mimics the level data: the value bits go out through the pointer and the type is the return
    // value. Like the services, the hooks cannot capture, hence g_variable.
    hooks.levelVariable = [](wadContext*, uint32_t hash, uint64_t* value) {
        *value = g_variable.bits;
        return hash == g_variable.hash ? g_variable.type : 8;
    };
    hooks.setLevelVariable = [](wadContext*, uint32_t hash, uint64_t value) {
        if (hash == g_variable.hash) g_variable.bits = value;
    };
    LuaNeighbours_Set(&hooks);
    // Type 1 is the one the library accepts as an integer in this test; 0 and 8 below both lead to
    // the error.
    g_variable = {StringHash32NoCase("completedcinenumber"), 1, 0};

    Run("game.SetCineNumber(3)");
    EXPECT_EQ(Run("return game.GetCineNumber()"), "3");
    // The counter is 3 here and both bounds are inclusive. The pair 5, 1 is not swapped into
    // order: as 1..5 it would contain 3 and answer true.
    const struct {
        int low, high;
        const char* want;
    } bounds[] = {{3, 3, "true"}, {2, 3, "true"}, {4, 9, "false"}, {0, 2, "false"}, {5, 1, "false"}};
    for (const auto& b : bounds)
        EXPECT_EQ(Run("return game.IsCineNumberBetween(" + std::to_string(b.low) + ", " +
                      std::to_string(b.high) + ")"),
                  b.want)
            << b.low << ".." << b.high;
    // -7 is stored as the 32 bits 0xFFFFFFF9, which would read as 4294967289 if taken as unsigned.
    Run("game.SetCineNumber(-7)");
    EXPECT_EQ(Run("return game.GetCineNumber()"), "-7") << "the counter's 32 bits read back signed";

    // A counter of another type raises, before the missing bounds are looked at.
    g_variable.type = 0;
    // Searched for inside the result, because Run puts "error: " in front and Lua may add the
    // script position.
    const std::string notInteger = "CompletedCineNumber is not an integer type";
    EXPECT_NE(Run("return game.GetCineNumber()").find(notInteger), std::string::npos);
    // Called without bounds on purpose: a complaint about argument #1 here would mean the
    // arguments were checked before the counter's type.
    EXPECT_NE(Run("return game.IsCineNumberBetween()").find(notInteger), std::string::npos);
    // With the hash changed, the lookup no longer matches and the hook answers type 8, so an
    // absent variable gives the same error as one of the wrong type.
    g_variable.hash = 0;
    EXPECT_NE(Run("return game.GetCineNumber()").find(notInteger), std::string::npos) << "no such variable";
    // Gives the case without level data, and also keeps this test's local hooks from staying
    // installed for later tests.
    LuaNeighbours_Set(nullptr);
    EXPECT_NE(Run("return game.GetCineNumber()").find(notInteger), std::string::npos) << "no level data";
}

TEST_F(GameFlowTest, WorldStateRequestsReachTheirOwners) {
    Run("game.SetAbleToSkip(0) game.SetAbleToSkip() game.ResetClothAllCreatures()");
    // Counting results is needed here, since Run would show a returned nil and no result alike.
    EXPECT_EQ(Run("return select('#', game.FindLevel('Zez300'))"), "0") << "not loaded: no result";
    std::vector<std::string> want = {"skip on", "skip off", "cloth", "find Zez300"};
    EXPECT_EQ(g_calls, want) << "0 is a true value; no argument is false";
    EXPECT_EQ(Run("return game.IsPhotoModeActive()"), "true");
    // Without an object the animation time is 0, whichever maximum the flag picks.
    EXPECT_EQ(Run("return game.GetAnimTime('goNoSuchThing') + game.GetAnimTime('goNoSuchThing', true)"), "0");
    EXPECT_NE(Run("return game.GetAnimTime({})").find("string expected, got table"), std::string::npos);

    // With no services at all the same calls must still return normally. Photo mode turns from
    // true to false, which shows that the earlier answer came from the table.
    LuaGameFlow_InstallServices(nullptr);
    EXPECT_EQ(Run("game.SetAbleToSkip(true) game.ResetClothAllCreatures() return game.IsPhotoModeActive()"),
              "false");
    EXPECT_EQ(Run("return select('#', game.FindLevel('Zez100'))"), "0");
}

TEST_F(GameFlowTest, MovieNamesChangeIgnoringCaseAndTheBufferModeKeepsThreeBits) {
    MovieRequest& movie = Movie_State();
    // Bits 5 to 7, which both movie functions must carry through unchanged; each expected value
    // below therefore starts from 0xE0.
    movie.flags = 0xE0; // other users' bits
    Run("game.BufferMpeg('intro', 9)");
    EXPECT_STREQ(movie.movieName, "intro");
    EXPECT_TRUE(movie.requested);
    // The mode sits one bit up: 9 & 7 = 1, and 1 << 1 = 2, so the flags become 0xE2.
    EXPECT_EQ(movie.flags, 0xE0 | (1 << 1)) << "9 AND 7 is mode 1";
    Run("game.BufferMpeg('INTRO', 3)");
    // Had mode 3 been taken, the flags would be 0xE6.
    EXPECT_EQ(movie.flags, 0xE0 | (1 << 1)) << "the same name in another case changes nothing";

    // 'Intro' matches the buffered 'intro', so the stored spelling and the mode survive. The
    // material is given without its prefix and is stored with "MAT_" in front.
    Run("game.PlayMpeg('Intro', 'Screen')");
    EXPECT_STREQ(movie.movieName, "intro");
    EXPECT_STREQ(movie.materialName, "MAT_Screen");
    EXPECT_EQ(movie.flags, 0xE0 | (1 << 1) | kMoviePlayRequested) << "same name: material and play bit only";

    Run("game.PlayMpeg('outro')");
    EXPECT_STREQ(movie.movieName, "outro");
    // Leaving out the material empties it, so "MAT_Screen" does not carry over to the next movie.
    EXPECT_STREQ(movie.materialName, "");
    EXPECT_EQ(movie.flags, 0xE0 | kMoviePlayRequested) << "a new name clears the mode bits";

    // Starting from zero makes a mode or play bit set by a refused name visible.
    movie.flags = 0;
    for (const char* refused : {"../outro2", "cut/scene", "intro.bk2"}) {
        Run(std::string("game.PlayMpeg('") + refused + "') game.BufferMpeg('" + refused + "', 2)");
        EXPECT_STREQ(movie.movieName, "outro") << refused;
        EXPECT_EQ(movie.flags, 0) << refused << ": nothing played";
    }
}

TEST_F(GameFlowTest, TimeScaleSlowdownHiveFightAndTheFixedAnswers) {
    Run("game.SetTimeScale(0.5)");
    EXPECT_EQ(GlobalTimeScale, 0.5f);
    Run("game.SetTimeScale(0/0)");
    EXPECT_EQ(GlobalTimeScale, 0.5f) << "NaN is dropped";
    // The slowdown is a queued request and this fixture opens no queue, so the call raises a Lua
    // error instead of changing the time scale.
    EXPECT_EQ(Run("game.SetSlowdown(0.5, 1)"),
              "error: [string \"game.SetSlowdown(0.5, 1)\"]:1: No active request queue available");
    // Both functions return no value at all, not false; a false from either would raise the sum to
    // 1.
    EXPECT_EQ(
        Run("return select('#', game.InPlaytestMode()) + select('#', game.InGameplayOnlyPlaytestMode())"),
        "0");
    EXPECT_EQ(Run("return game.IsSpawnEnemiesEnabled() and game.IsMapAvailable()"), "true");
    EXPECT_EQ(Run("game.SetDrellowRequired(3) return game.GetNewGamePlus()"), "false");

    Run("game.EnableHiveFight(true, 5)");
    EXPECT_TRUE(HiveFight_IsEnabled());
    Run("game.EnableHiveFight(false, 9)");
    EXPECT_FALSE(HiveFight_IsEnabled());
    EXPECT_EQ(HiveFight_Distance(), 5.0f) << "off leaves the distance";
    // The fight is already off, and 1 counts as true in Lua, so staying off shows that a refused
    // distance also stops the enabling.
    Run("game.EnableHiveFight(1, -2)");
    EXPECT_FALSE(HiveFight_IsEnabled()) << "a distance the crowd refuses changes nothing";
}

} // namespace
