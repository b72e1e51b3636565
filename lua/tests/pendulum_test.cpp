// The pendulum's Lua functions: the error for a missing object, the record they set and clear,
// and the binding layer's error for a push that is not given a Vector.
#include "lua/api/lua_pendulum.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_zipline.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"

#include <cstring>

namespace {

// Lua scripts create, release, push and destroy the pendulum, and the test checks the single
// record behind them after each step. The fixture opens a bare VM, registers the pendulum
// functions as globals and installs a hook that captures the pushed point in place of the real
// push. Scripts refer to objects by number, and these come from a world that lives as long as the
// test.
constexpr int32_t kPendulumPool = 21;

class PendulumTest : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        OpenVM();
        // The function table has no count; a row with a null name ends it.
        for (const luaL_Reg* row = kLuaPendulumFunctions; row->name != nullptr; ++row)
            lua_register(L, row->name, row->func);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPendulumPool));
        goKindSeamHooks hooks{};
        // The lambda captures nothing, so it hands the point over through the static behind
        // Pushed(), which outlives each test.
        hooks.pendulumPush = [](PendulumRecord*, Vec4 point) { Pushed() = point; };
        goKindSeams_Install(&hooks);
    }
    void TearDown() override {
        Pendulum_Destroy();
        goKindSeams_Install(nullptr);
        CloseVM();
        // Reset by hand because the member would otherwise be destroyed after TearDown, when the
        // pool is already released.
        world_.reset();
        GameObjectPool_ReleaseId(kPendulumPool, false);
    }
    static Vec4& Pushed() {
        static Vec4 pushed;
        return pushed;
    }
    void PushVector(const char* name, float x, float y, float z) {
        // The body is a pointer-sized tag followed by three floats. The tag is computed from the
        // body's own address, so it can only be made after the allocation.
        auto* body = static_cast<uint8_t*>(lua_newuserdata(L, sizeof(uintptr_t) + 3 * sizeof(float)));
        const uintptr_t tag = LuaBox_Tag(body, &g_LuaClassVector);
        const float xyz[3] = {x, y, z};
        std::memcpy(body, &tag, sizeof tag);
        std::memcpy(body + sizeof tag, xyz, sizeof xyz);
        LuaPushClassMetatable(L, &g_LuaClassVector);
        // Pops the metatable and leaves the userdata on top for lua_setglobal, so the stack ends
        // as it began.
        lua_setmetatable(L, -2);
        lua_setglobal(L, name);
    }
    std::unique_ptr<luatest::WorldScope> world_ = std::make_unique<luatest::WorldScope>();
};

TEST_F(PendulumTest, CreateNeedsAnObjectThatHasAnIdAndTheOthersActOnTheRecord) {
    // Object 1 exists but is never registered in a pool, so it has no id and fails with the same
    // message as a missing argument.
    goGameObject* unregistered = luatest::World::MakeObject(1, "Loose");
    goGameObject* bell = luatest::World::MakeObject(2, "Bell");
    ASSERT_TRUE(GameObjectPool_Register(bell, kPendulumPool, nullptr));
    (void)unregistered;
    RunCases({
        {"CreatePendulum()", "invalid game object for LuaCreatePendulum()"},
        {"CreatePendulum({object = 1})", "invalid game object for LuaCreatePendulum()"},
        {"return CreatePendulum({object = 2})", ""},
    });
    PendulumRecord& p = Pendulum_Get();
    EXPECT_EQ(p.objectId, GameObjectId_Of(bell));
    EXPECT_EQ(p.parameters[0], 18.5f);
    // Set by hand so that the release has something to clear.
    p.stopped = 1;
    EXPECT_EQ(RunScript("return ReleasePendulum()"), "");
    EXPECT_EQ(p.stopped, 0);

    PushVector("v", 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(RunScript("PushPendulum(v)"), "");
    EXPECT_EQ(Vec4_GetZ(Pushed()), 3.0f);
    EXPECT_EQ(Vec4_GetW(Pushed()), 1.0f);
    // A plain table of three numbers is not converted; like a missing argument, it gives an error
    // that names the expected class.
    EXPECT_NE(RunScript("PushPendulum({1, 2, 3})").find("Vector"), std::string::npos);
    EXPECT_NE(RunScript("PushPendulum()").find("Vector"), std::string::npos);

    EXPECT_EQ(RunScript("DestroyPendulum()"), "");
    EXPECT_EQ(p.objectId, 0u);
    // Taken out of the pool here, before TearDown releases it.
    GameObjectPool_Unregister(bell);
}

} // namespace
