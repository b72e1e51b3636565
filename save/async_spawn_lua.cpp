/*
 * Turns the owner and creature of a spawn record into Lua values; an owner that fails its checks
 * falls through to nil.
 */
#include "save/async_spawn_lua.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_level.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_box.h"
#include "resources/wad_server.h"

#include "lua/lua_api.h"

void LuaPushSpawnOwner(lua_State* L, uint64_t value, uint32_t kind) {
    if (kind == kSpawnOwnerGameObject && (value & kGoIdValid) != 0 && (value >> kGoIdKindShift) == 0) {
        LuaPushGameObjectOrNil(L, GameObjectId_Resolve(value));
        return;
    }
    if (kind == kSpawnOwnerLevel) {
        wadServer* wads = wadServer_Get();
        const auto id = static_cast<int32_t>(value);
        // The round trip rejects values that narrowing would change: 0x100000005 would otherwise
        // be cut to 5 and name level 5.
        if (wads != nullptr && uint64_t(uint32_t(id)) == value &&
            wads->FindContextById(id, true) != nullptr) {
            LuaPushLevel(L, id);
            return;
        }
    }
    lua_pushnil(L);
}

void LuaPushSoldier(lua_State* L, goSoldier* creature) {
    LuaPushGameObject(L, creature);
}
