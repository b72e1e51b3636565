// "SubObject" functions in a bare VM: what they do with an argument that is no game object.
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

// Argument 1 must be a game object before anything else is read (the sub-object cases are in
// sub_object_test.cpp, over a started level).
TEST_F(SubObjectClassTest, EveryFunctionUnboxesItsObjectFirst) {
    RunCases({
        {"SetUpdateDisableDistance(nil, -1)",
         "Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'nil' instead"},
        {"SetUpdateDisableDistance({}, 12.5)",
         "Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'table' instead"},
        {"SetEntityZoneHandler(nil, nil)",
         "Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'nil' instead"},
        {"return (pcall(SetEntityZoneHandler, {}, {}))", "false"},
    });
}

} // namespace
