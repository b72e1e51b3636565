// The picture options the options menu does not cover (HDR contrast, shoulder, slope, film
// grain), and lists other modules add to the "game" table.
#include "lua/api/game/lua_game_display.h"
#include "lua/api/game/lua_game_options.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"
#include "platform/options/options_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Returns a different number from ReturnsTwo, so a script's result shows which function ended up
// under a name. The C return value tells Lua how many stack values are results.
int ReturnsOne(lua_State* L) {
    lua_pushinteger(L, 1);
    return 1;
}
int ReturnsTwo(lua_State* L) {
    lua_pushinteger(L, 2);
    return 1;
}
// "GetAimToggle" is already a row: the first function of a name stays.
const luaL_Reg kAdded[] = {{"AddedOne", &ReturnsOne}, {"GetAimToggle", &ReturnsTwo}, {nullptr, nullptr}};
// "AddedOne" points to ReturnsTwo here but to ReturnsOne in kAdded, so a later list that replaced
// an existing name would show up as a 2.
const luaL_Reg kAddedLater[] = {{"AddedTwo", &ReturnsTwo}, {"AddedOne", &ReturnsTwo}, {nullptr, nullptr}};

// Gives each test a fresh Lua state with the game table as a global. The options record and the
// display state live outside the Lua state, so they are put back both before and after a test.
class GameDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        // kAdded goes in before the table is attached to a Lua state; kAddedLater covers the
        // opposite order.
        LuaGameLibrary_AddFunctions(kAdded);
        LuaGameOptionsInit();
        Options_Live() = OptionsLive{};
        GameDisplay_Reset();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        // Index -1 is the globals table pushed just before, which is how scripts come to see
        // "game" as a plain global.
        LuaPushModuleTable(&g_LuaClassGame, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        Options_Live() = OptionsLive{};
        GameDisplay_Reset();
    }
    // Loading leaves either the compiled chunk or an error message on the stack, and lua_pcall
    // runs only if loading worked, so in both failure cases the message is on top. One result is
    // asked for: further ones are dropped, and a missing one arrives as nil and becomes "".
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            got = lua_isnoneornil(L, -1) ? "" : luaL_tolstring(L, -1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        // Cleared only after the text was copied into got, because the character pointer belongs
        // to a string on this stack.
        lua_settop(L, 0);
        return got;
    }
    // std::stod throws when the text does not begin with a number, so a script error fails the
    // test instead of passing as some value.
    double Number(const std::string& script) {
        const std::string text = Run(script);
        return std::stod(text);
    }
    lua_State* L = nullptr;
};

TEST_F(GameDisplayTest, HdrContrastReadsBackOverTheWholeScaleAndBadSettingsReadZero) {
    for (int x = 0; x <= 100; ++x) {
        const std::string set = "game.SetHDRContrast(" + std::to_string(x) + ") return game.GetHDRContrast()";
        EXPECT_NEAR(Number(set), x, 0.01) << x;
        EXPECT_GE(Options_Live().hdrContrast, kHdrContrastLow);
        EXPECT_LE(Options_Live().hdrContrast, kHdrContrastHigh);
    }
    const struct {
        // Pasted into the script as Lua source, so "0/0" is worked out there and reaches the
        // setter as NaN.
        const char* argument;
        float contrast;
    } clamped[] = {{"-5", kHdrContrastLow}, {"0/0", kHdrContrastLow}, {"250", kHdrContrastHigh}};
    for (const auto& c : clamped) {
        Run(std::string("game.SetHDRContrast(") + c.argument + ")");
        EXPECT_FLOAT_EQ(Options_Live().hdrContrast, c.contrast) << c.argument;
    }
    // A stored contrast below the range (a hand-edited file) reads 0, not NaN.
    Options_Live().hdrContrast = 0.5f;
    // The setting was written directly, past the setter's clamp, so the getter has to cope with it
    // alone.
    EXPECT_EQ(Run("return game.GetHDRContrast()"), "0");
    Options_Live().hdrContrast = 1.4f;
    EXPECT_NEAR(Number("return game.GetHDRContrast()"), 50.0, 0.5) << "the initial contrast is mid-scale";
}

TEST_F(GameDisplayTest, FilmGrainIsSetInPercentAndTheHdrCurveValuesAreKeptAsGiven) {
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return game.GetFilmGrainScale()", "30"}, // the initial 0.3
        {"game.SetFilmGrainScale(45) return game.GetFilmGrainScale()", "45"},
        {"game.SetFilmGrainScale(150) return game.GetFilmGrainScale()", "100"},
        {"game.SetFilmGrainScale(-3) return game.GetFilmGrainScale()", "0"},
        {"game.SetFilmGrainScale(0/0) return game.GetFilmGrainScale()", "0"},
        {"return game.GetHDRShoulder(), game.GetHDRSlope()", "50"},
        {"game.SetHDRSlope(-7.5) return game.GetHDRSlope()", "-7.5"},
        {"game.SetHDRShoulder(1000) return game.GetHDRShoulder()", "1000"},
        {"game.SetHDRSlope('steep')", "error: [string \"game.SetHDRSlope('steep')\"]:1: bad argument #1 to "
                                      "'SetHDRSlope' (number expected, got string)"},
    };
    // The rows share one Lua state and one options record, so their order matters: the row
    // expecting the initial 30 must come before any grain setter. In the row with two getters Run
    // keeps the first result, so "50" is the shoulder.
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    // The last grain row passed NaN and the HDR rows after it leave the grain alone.
    EXPECT_FLOAT_EQ(Options_Live().filmGrain, 0.0f);
}

TEST_F(GameDisplayTest, AddedListsJoinTheTableAndANameKeepsItsFirstFunction) {
    EXPECT_EQ(Run("return game.AddedOne()"), "1");
    // The function in kAdded would return the number 2, so a boolean shows that the library's own
    // row was kept.
    EXPECT_EQ(Run("return type(game.GetAimToggle())"), "boolean");
    LuaGameLibrary_AddFunctions(kAddedLater); // after attaching: built again
    LuaGameLibrary_AddFunctions(kAddedLater); // the same list once
    // 2 from the new AddedTwo plus 1 from the first AddedOne; a replaced AddedOne would make it 4.
    EXPECT_EQ(Run("return game.AddedTwo() + game.AddedOne()"), "3");
    EXPECT_EQ(Run("return game.SetHDRContrast ~= nil and game.SetDLSSMode ~= nil"), "true");
}

} // namespace
