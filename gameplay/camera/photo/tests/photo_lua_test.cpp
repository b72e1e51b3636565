// The "PhotoMode" script module as the menu calls it: clamps and fallbacks while off and on,
// the shown film-grain amount, the inversion flags, the settings tables.
#include "gameplay/camera/photo/photo_lua.h"
#include "gameplay/camera/photo/tests/photo_test_support.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <string>

namespace {

using namespace photo;
using phototest::PhotoFixture;

// Each test talks to the module through Lua source text, as a script would, and compares the
// results as text. A fresh Lua state per test keeps script-side values from leaking, while photo
// mode itself is reset by the base fixture.
class PhotoLuaTest : public PhotoFixture {
protected:
    void SetUp() override {
        PhotoFixture::SetUp();
        // One inch makes the lens numbers below easy to check: half the width is 12.7 mm, so a 17
        // degree view gives 12.7 / tan(8.5 degrees) = 84.9777.
        camera::Camera_SetFilmBackWidthInches(1.0f);
        LuaCodeSideClasses_Register();
        PhotoModeLua_ClassInit();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        // Leaves the globals table on top of the stack, which is the index -1 handed to the next
        // call. The settop afterwards drops whatever is left, so Eval starts on an empty stack.
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassPhotoMode, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        // The film back width is shared by the whole process, so it goes back to 1.417 for the
        // tests that follow.
        camera::Camera_SetFilmBackWidthInches(1.417f);
        PhotoFixture::TearDown();
    }
    // Runs a chunk returning one value, as text ("nil" on an error, with the message).
    std::string Eval(const char* chunk) {
        // The chunk has to be an expression. Setters are therefore written as "(call) or 0": a
        // call that returns nothing becomes nil, and then 0, so there is one value to read.
        const std::string code = std::string("return ") + chunk;
        if (luaL_dostring(L, code.c_str()) != 0) {
            // Copied before the stack is cleared, because the text belongs to Lua and may be
            // collected once it is popped.
            std::string error = lua_tostring(L, -1);
            lua_settop(L, 0);
            return "error: " + error;
        }
        std::string out;
        // Booleans come first. Numbers are tested before strings, and since lua_isnumber also
        // accepts text that reads as a number, such text is printed with four decimals too.
        if (lua_isboolean(L, -1))
            out = lua_toboolean(L, -1) ? "true" : "false";
        else if (lua_isnumber(L, -1)) {
            char text[32];
            std::snprintf(text, sizeof text, "%.4f", lua_tonumber(L, -1));
            out = text;
        } else if (lua_isstring(L, -1))
            out = lua_tostring(L, -1);
        else
            out = lua_typename(L, lua_type(L, -1));
        lua_settop(L, 0);
        return out;
    }
    lua_State* L = nullptr;
};

TEST_F(PhotoLuaTest, SettersMarkedActiveOnlyLeaveValuesWhileOff) {
    struct Case {
        const char* set;
        const char* get;
        const char* fallback;
    };
    const Case cases[] = {
        {"PhotoMode.SetFOV(50)", "PhotoMode.GetFOV()", "17.0000"},
        {"PhotoMode.SetFocalLength(50)", "PhotoMode.GetFocalLength()", "0.0000"},
        {"PhotoMode.SetDOFFStop(8)", "PhotoMode.GetDOFFStop()", "0.0300"},
        {"PhotoMode.SetExposure(0.5)", "PhotoMode.GetExposure()", "-1.0000"},
        {"PhotoMode.SetTetherLength(20)", "PhotoMode.GetTetherLength()", "1.0000"},
        {"PhotoMode.SetCaptureMode(2)", "PhotoMode.GetCaptureMode()", "0.0000"},
        {"PhotoMode.SetHeroVisibility(false)", "PhotoMode.GetHeroVisibility()", "true"},
    };
    for (const Case& c : cases) {
        // The result "0.0000" shows that the setter ran without a script error and returned
        // nothing true; an error would come back as text starting with "error:".
        EXPECT_EQ(Eval((std::string("(") + c.set + ") or 0").c_str()), "0.0000") << c.set;
        EXPECT_EQ(Eval(c.get), c.fallback) << c.set;
    }
    // These work while off.
    Eval("PhotoMode.SetInvertX(true) or 0");
    EXPECT_EQ(Eval("PhotoMode.GetInvertX()"), "true");
    Eval("PhotoMode.SetDynamicFX(false) or 0");
    EXPECT_EQ(Eval("PhotoMode.GetAreDynamicFXVisible()"), "false");
}

TEST_F(PhotoLuaTest, ActiveSettersClampAndReportThroughTheirGetters) {
    PhotoMode_Enter();
    struct Case {
        const char* set;
        const char* get;
        const char* expected;
    };
    // The rows share one photo mode and run in order, so later rows build on earlier ones. A view
    // of 200 is held at 120 degrees, giving 12.7 / tan(60 degrees) = 7.3323. The focus row leaves
    // 0.03, and the 50 mm lens then raises it to its own minimum, 0.4145. The longest focal length
    // belongs to the narrowest view, 17 degrees.
    const Case cases[] = {
        {"PhotoMode.SetFOV(10)", "PhotoMode.GetFocalLength()", "84.9777"},
        {"PhotoMode.SetFOV(200)", "PhotoMode.GetFocalLength()", "7.3323"},
        {"PhotoMode.SetFOV(200)", "PhotoMode.GetFOV()", "120.0000"},
        {"PhotoMode.SetDOFFocusDistance(0)", "PhotoMode.GetDOFFocusDistance()", "0.0300"},
        {"PhotoMode.SetDOFFocusDistance(0)", "PhotoMode.GetDOF()", "1.0000"},
        {"PhotoMode.SetFocalLength(50)", "PhotoMode.GetDOFFocusDistance()", "0.4145"},
        {"PhotoMode.SetFilmGrainAmount(7)", "PhotoMode.GetFilmGrainAmount()", "7.0000"},
        {"PhotoMode.SetCaptureMode(2)", "PhotoMode.GetCaptureMode()", "2.0000"},
        {"PhotoMode.SetVignetteScale(40)", "PhotoMode.GetVignetteScale()", "16.0000"},
        {"PhotoMode.SetTetherLength('far')", "PhotoMode.GetTetherLength()", "1.0000"},
        {"PhotoMode.SetFocalLength(50)", "PhotoMode.GetFocalLengthMax()", "84.9777"},
    };
    for (const Case& c : cases) {
        Eval((std::string("(") + c.set + ") or 0").c_str());
        EXPECT_EQ(Eval(c.get), c.expected) << c.set;
    }
    // With a step of 0.5 the tether delta is 10 * 0.5 = 5 and the film-grain delta 0.2 * 0.5 =
    // 0.1.
    world_.step = 0.5f;
    EXPECT_EQ(Eval("PhotoMode.GetTetherLengthDelta()"), "5.0000");
    EXPECT_EQ(Eval("PhotoMode.GetFilmGrainAmountDelta()"), "0.1000");
}

TEST_F(PhotoLuaTest, SettingsTablesListModesAndTargets) {
    EXPECT_EQ(Eval("#PhotoMode.GetDOFSettings()"), "2.0000");
    // Lua tables count from 1 while the modes count from 0, so entry 1 is mode 0. Text and type
    // are joined to check both in one comparison.
    EXPECT_EQ(Eval("PhotoMode.GetDOFSettings()[1].Text .. PhotoMode.GetDOFSettings()[1].Type"), "Off0");
    EXPECT_EQ(Eval("PhotoMode.GetDOFSettings()[2].Text .. PhotoMode.GetDOFSettings()[2].Type"), "Custom1");
    EXPECT_EQ(Eval("PhotoMode.GetCaptureModeSettings()[2].Text"), "Photo Sequence");
    EXPECT_EQ(Eval("PhotoMode.GetCaptureModeSettings()[3].Value"), "2.0000");
    // A focus target lands behind the two fixed entries, as entry 3 with mode value 2. Null
    // pointers are enough here, since only the name and the numbering are looked at.
    PhotoMode_AddFocusTarget(nullptr, nullptr, "Monster 3");
    EXPECT_EQ(Eval("PhotoMode.GetDOFSettings()[3].Type"), "4.0000");
    EXPECT_EQ(Eval("PhotoMode.GetDOFSettings()[3].Value"), "2.0000");
}

TEST_F(PhotoLuaTest, RollReadsAndSetsTheCamera) {
    PhotoMode_Enter();
    EXPECT_EQ(Eval("PhotoMode.GetRoll()"), "0.0000");
    // No update runs between setting and reading, so the new roll has to be visible at once.
    Eval("PhotoMode.SetRoll(25) or 0");
    EXPECT_EQ(Eval("PhotoMode.GetRoll()"), "25.0000");
    EXPECT_EQ(Eval("PhotoMode.IsCameraMotionLocked()"), "false");
    Eval("PhotoMode.LockCameraMotion(true) or 0");
    EXPECT_EQ(Eval("PhotoMode.IsCameraMotionLocked()"), "true");
}

} // namespace
