// "SubObject" functions in a VM: the distance check of "SetUpdateDisableDistance" and what it
// does with an argument that names no sub-object.
#include "lua/api/lua_sub_object_class.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"

namespace {

class SubObjectClassTest : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        LuaCodeSideClasses_Register();
        LuaSubObjectClassInit();
        OpenVM();
        ASSERT_NE(g_LuaClassSubObject.m_staticFunctions, nullptr);
        lua_pushcfunction(L, g_LuaClassSubObject.m_staticFunctions[0].function);
        lua_setglobal(L, "SetUpdateDisableDistance");
    }
    void TearDown() override { CloseVM(); }
};

TEST_F(SubObjectClassTest, DistancesBelowZeroAndNaNAreRefused) {
    RunCases({
        {"SetUpdateDisableDistance(nil, -1)",
         "Invalid distance (-1) in game.SubObject.SetUpdateDisableDistance, must be >= 0"},
        {"return (pcall(SetUpdateDisableDistance, nil, 0/0))", "false"},
        {"return SetUpdateDisableDistance(nil, 0)", ""},   // no sub-object: nothing
        {"return SetUpdateDisableDistance({}, 12.5)", ""}, // nor for a value of no object
    });
    EXPECT_NE(RunScript("SetUpdateDisableDistance(nil, 0/0)").find("must be >= 0"), std::string::npos);
    EXPECT_NE(RunScript("SetUpdateDisableDistance(nil)").find("number expected"), std::string::npos);
}

} // namespace
