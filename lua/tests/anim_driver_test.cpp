// The "AnimDriver" getters in a VM: one component each of the driver value the Lua API reads,
// nothing when it reads none, the binding layer's error for a value of another class.
#include "lua/api/lua_anim_driver_class.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_neighbours.h"
#include "lua/tests/lua_test_support.h"

#include <cstring>

namespace {

// The box payload of these tests: which driver value the reader answers (-1: none).
struct DriverBox {
    uintptr_t tag;
    int32_t driver;
    uint32_t generation; // no slot's: the class's finalizer leaves the box alone
};

const float kValues[][4] = {{0.5f, -2.0f, 3.25f, 8.0f}, {1.0f, 2.0f, 4.0f, 16.0f}};

class AnimDriverTest : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        // Registration clears a class's rows: the classes first, as at start-up.
        LuaCodeSideClasses_Register();
        LuaAnimDriverClassInit();
        OpenVM();
        LuaNeighbourHooks hooks{};
        hooks.animDriverValue = [](lua_State* S, float out[4]) {
            const auto* box = static_cast<const DriverBox*>(LuaCheckBox(S, 1, &g_LuaClassAnimDriver));
            if (box->driver < 0) return false;
            std::memcpy(out, kValues[box->driver], sizeof kValues[0]);
            return true;
        };
        LuaNeighbours_Set(&hooks);
    }
    void TearDown() override {
        LuaNeighbours_Set(nullptr);
        CloseVM();
    }
    void PushDriver(const char* name, int32_t driver) {
        auto* box = static_cast<DriverBox*>(lua_newuserdata(L, sizeof(DriverBox)));
        box->tag = LuaBox_Tag(box, &g_LuaClassAnimDriver);
        box->driver = driver;
        box->generation = 0xFFFFFFFFu;
        LuaPushClassMetatable(L, &g_LuaClassAnimDriver);
        lua_setmetatable(L, -2);
        lua_setglobal(L, name);
    }
};

TEST_F(AnimDriverTest, EachGetterReadsOneComponentOrNothing) {
    PushDriver("aim", 0);
    PushDriver("lean", 1);
    PushDriver("gone", -1);
    RunCases({
        {"return aim.Value", "0.5"},
        {"return aim.ValueX", "0.5"},
        {"return aim.ValueY", "-2"},
        {"return aim.ValueZ", "3.25"},
        {"return aim.ValueW", "8"},
        {"return lean.ValueW + lean.Value", "17"},
        {"return gone.Value", "nil"},
        {"return gone.ValueW", "nil"},
    });
    EXPECT_EQ(g_LuaClassAnimDriver.m_getterCount, 5u);
}

TEST_F(AnimDriverTest, AValueOfAnotherClassRaisesTheUnboxError) {
    ASSERT_NE(g_LuaClassAnimDriver.m_getters, nullptr);
    lua_pushcfunction(L, g_LuaClassAnimDriver.m_getters[0].function);
    lua_pushnumber(L, 3);
    ASSERT_NE(lua_pcall(L, 1, 1, 0), LUA_OK);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("Failed to unbox argument 1 as a 'AnimDriver'"),
              std::string::npos)
        << lua_tostring(L, -1);
    lua_settop(L, 0);

    LuaNeighbours_Set(nullptr); // no reader: a box reads nothing
    PushDriver("aim", 0);
    EXPECT_EQ(RunScript("return aim.ValueY"), "nil");
}

} // namespace
