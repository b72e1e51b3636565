/*
 * Calls a named hook in a game object's Lua script and supplies default spawning behaviour
 * straight from the engine. Both public hook calls go through one helper, which finds the script
 * client, pushes the arguments and makes the call on that client's Lua state. The spawning
 * defaults use no Lua and dereference the object unchecked, so it must not be null.
 */
#include "lua/api/world/world_hooks.h"

#include "core/math/mat44.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"

#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <lua.hpp>

namespace {

bool Call(goGameObject* object, const char* name, goGameObject* const* arguments, int32_t count,
          bool withValues, float number, const char* text) {
    if (object == nullptr) return false;
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || !LuaObjectScriptMayRun(client)) return false;
    lua_State* L = client->state;
    // Saved before anything is pushed, so a missing hook can restore the stack to this height.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, count + 4)) return false;
    // Two objects plus the number and text give 4.
    const int extra = count + (withValues ? 2 : 0);
    const auto pushRest = [&] {
        for (int32_t i = 0; i < count; ++i) LuaPushGameObjectOrNil(L, arguments[i]);
        if (withValues) {
            lua_pushnumber(L, number);
            // A null text goes in as an empty string, because lua_pushstring would push nil for
            // it.
            lua_pushstring(L, text != nullptr ? text : "");
        }
    };
    // A sub-object's method gets its Level and the object from the call itself.
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, name)) {
        lua_settop(L, top);
        return false;
    }
    ScopedLuaRequestQueueImmediate scope(client);
    pushRest();
    LuaCallHook(client, subObject, name, extra, top);
    return true;
}

} // namespace

bool WorldHooks_CallObjectHook(goGameObject* object, const char* name, goGameObject* const* arguments,
                               int32_t count) {
    return Call(object, name, arguments, count, false, 0.0f, nullptr);
}

bool WorldHooks_CallObjectHookWith(goGameObject* object, const char* name, goGameObject* const* arguments,
                                   int32_t count, float number, const char* text) {
    return Call(object, name, arguments, count, true, number, text);
}

Vec4 WorldDefault_Translation(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return world.r[3];
}

bool WorldDefault_PoolHasRoom(const goSpawnPool* pool) {
    // With nothing free, 3 created of 4 still has room; 4 of 4 has none.
    return pool != nullptr && (pool->free > 0 || pool->created < pool->capacity);
}

void WorldDefault_Place(goGameObject* object, Vec4 position) {
    (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
    Mat44 at = Mat44_Identity();
    // W is forced to 1 to keep the matrix affine, whatever the caller's W holds.
    at.r[3] = Vec4_SetW(position, Vec4_Splat(1.0f));
    object->transform.node.SetWorldMatrix(at);
    // Activation comes after the matrix is set, so it starts from the final position; without a
    // server the object is placed but not activated here.
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
}
