// The game-object API tests' small world: frame memory, a bare VM with the "Vector" namespace as
// a global and the classes' tables attached, game objects registered in test pools, and a run of
// script text inside an immediate request scope.
#pragma once

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"
#include "tools/anim_skeleton_builder.h"

#include "anim/anm_skeleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace apitest {

constexpr int32_t kLevelPool = 23;  // a level pool: changes are noted for saving
constexpr int32_t kEnginePool = 17; // below the level pools: never saved

/// A game object made from an instance record of its own.
struct TestObject {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
};

class ApiTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kLevelPool));
        ASSERT_TRUE(GameObjectPool_CreateWithId(kEnginePool));
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassVector, L, -1); // the global Vector
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        objects_.clear();
        GameObjectPool_ReleaseId(kLevelPool, false);
        GameObjectPool_ReleaseId(kEnginePool, false);
        LuaGameObjectServices_Set(nullptr);
    }

    /// A game object, registered in a pool unless the pool is -1, and the global `name` for it.
    goGameObject* Spawn(const char* name, int32_t pool = kLevelPool) {
        auto made = std::make_unique<TestObject>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] =
            1.0f; // at the origin
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        objects_.push_back(std::move(made));
        if (pool >= 0) {
            EXPECT_TRUE(GameObjectPool_Register(object, pool, nullptr));
            LuaPushGameObjectHandle(L, object);
            lua_setglobal(L, name);
        }
        return object;
    }
    /// Destroys an object made by Spawn (it leaves its slot).
    void Destroy(goGameObject* object) {
        for (auto& made : objects_)
            if (made->object.get() == object) {
                GameObjectPool_Unregister(object);
                made->object.reset();
            }
    }

    /// Runs script text under lua_pcall; its first result as text (tostring), "" for none, or
    /// "error: " and the message without its position.
    std::string Run(const std::string& script) {
        std::string got;
        const int base = lua_gettop(L);
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
            if (lua_gettop(L) > base) got = luaL_tolstring(L, base + 1, nullptr);
        } else {
            got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
            const size_t at = got.find(": ");
            if (got.rfind("[string", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
            got = "error: " + got;
        }
        lua_settop(L, base);
        return got;
    }
    /// Runs it inside an immediate request scope: the requests it posts run when it returns.
    std::string RunScoped(const std::string& script) {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        return Run(script);
    }

    lua_State* L = nullptr;
    std::vector<std::unique_ptr<TestObject>> objects_;
};

/// A skeleton of the joints bound to the object while it lives.
struct TestSkeleton {
    TestSkeleton(goGameObject* owner, const tools::anim::SkeletonDesc& desc)
        : object(owner), bytes(tools::anim::BuildSkeletonDescription(desc)),
          bound(anmSkeletonData_BoundBytes(bytes.data(), uint32_t(bytes.size())) / 8 + 2) {
        skeleton = anmSkeleton_Create(
            block, owner, anmSkeletonData_BindInto(bound.data(), bytes.data(), uint32_t(bytes.size())),
            nullptr);
        anmSkeleton_Init(skeleton, nullptr);
        owner->skeleton = skeleton;
    }
    ~TestSkeleton() {
        object->skeleton = nullptr;
        anmSkeleton_Destroy(skeleton);
    }
    TestSkeleton(const TestSkeleton&) = delete;
    TestSkeleton& operator=(const TestSkeleton&) = delete;

    goGameObject* object;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> bound;
    alignas(16) uint8_t block[256];
    anmSkeleton* skeleton = nullptr;
};

inline Vec4 Row(goGameObject* object, int row) {
    return object->transform.local.r[row];
}

inline void ExpectRow(Vec4 v, float x, float y, float z, const char* what, float tolerance = 1e-5f) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance) << what;
}

} // namespace apitest
