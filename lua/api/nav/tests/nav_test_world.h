// The navigation library tests' world: the navigation fixtures' ground (a 50 x 50 m plane at
// y = 0 with a hole at [10, 14] x [10, 14]) in the static mesh, frame memory for the thread, and
// a bare VM with "Vector" and "NavMesh" as globals and game objects in a test pool.
#pragma once

#include "lua/api/lua_nav_mesh.h"
#include "lua/api/lua_vector.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"
#include "nav/tests/wyp_nav_world_fixture.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace navluatest {

constexpr int32_t kPool = 23;

class NavLuaTest : public navtest::NavWorldTest {
protected:
    void SetUp() override {
        NavWorldTest::SetUp();
        ground = Graph("NAV_Ground", testsupport::NavFixtures().ground.record);
        ASSERT_NE(ground, nullptr);
        {
            svrImmediateScope immediate;
            ground->Activate();
        }
        ASSERT_GT(wypNavWorld::Get().staticMesh.TileCount(), 0);
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaRegisterNavMeshLibrary();
        NavMesh_ClearGoalUnreachableCallbacks();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_settop(L, 0);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassVector, L, 1);
        LuaPushModuleTable(&g_LuaClassNavMesh, L, 1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        L = nullptr;
        NavMesh_RunPendingCallbacks();
        NavMesh_ClearGoalUnreachableCallbacks();
        objects_.clear();
        GameObjectPool_ReleaseId(kPool, false);
        NavWorldTest::TearDown();
    }

    /// A game object in the test pool and the global `name` for it.
    goGameObject* Spawn(const char* name) {
        auto made = std::make_unique<Object>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        objects_.push_back(std::move(made));
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        LuaPushGameObjectHandle(L, object);
        lua_setglobal(L, name);
        return object;
    }

    /// The script's results as text joined by spaces ("" for none), or "error: " and the message.
    std::string Run(const std::string& script) {
        std::string got;
        const int base = lua_gettop(L);
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
            for (int i = base + 1; i <= lua_gettop(L); ++i) {
                if (i > base + 1) got += " ";
                got += luaL_tolstring(L, i, nullptr);
                lua_pop(L, 1);
            }
        } else {
            got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
            const size_t at = got.find(": ");
            if (got.rfind("[string", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
            got = "error: " + got;
        }
        lua_settop(L, base);
        return got;
    }

    struct Object {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
    };

    navtest::ThreadFrameMemory frame;
    wypGraphClient* ground = nullptr;
    lua_State* L = nullptr;
    std::vector<std::unique_ptr<Object>> objects_;
};

} // namespace navluatest
