// "SubObject" functions in a VM: the distance check of "SetUpdateDisableDistance" and what it
// does with an argument that names no sub-object.
#include "lua/api/lua_sub_object_class.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"

#include <cstring>

namespace {

class SubObjectClassTest : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        LuaCodeSideClasses_Register();
        LuaSubObjectClassInit();
        OpenVM();
        ASSERT_NE(g_LuaClassSubObject.m_staticFunctions, nullptr);
        for (const char* name : {"SetUpdateDisableDistance", "SetEntityZoneHandler"}) {
            const LuaClassFunctionEntry* row = nullptr;
            for (uint32_t i = 0; i < g_LuaClassSubObject.m_staticFunctionCount; ++i)
                if (std::strcmp(g_LuaClassSubObject.m_staticFunctions[i].name, name) == 0)
                    row = &g_LuaClassSubObject.m_staticFunctions[i];
            ASSERT_NE(row, nullptr) << name;
            lua_pushcfunction(L, row->function);
            lua_setglobal(L, name);
        }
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

TEST_F(SubObjectClassTest, AZoneHandlerNeedsASubObjectScript) {
    RunCases({
        {"SetEntityZoneHandler(nil, nil)", "Object '?' (argument #1) is not running a sub-object script"},
        {"return (pcall(SetEntityZoneHandler, {}, {}))", "false"},
    });
}

} // namespace
