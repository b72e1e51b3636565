// What a spawn's completion hook is given in Lua: the owner of the hook (a game object by its
// GameObjectId, kind 1, or a level by its id, kind 2) and the spawned creature. Main thread.
//
//   LuaPushSpawnOwner(L, record.ownerValue, record.ownerKind);   // nil when it names nothing
//   LuaPushSoldier(L, record.creature);
#pragma once

#include <cstdint>

struct lua_State;
class goSoldier;

constexpr uint32_t kSpawnOwnerGameObject = 1;
constexpr uint32_t kSpawnOwnerLevel = 2;

/// Kind 1: a valid GameObjectId of a whole object (no sub-object) pushes the object, nil when it
/// no longer resolves; kind 2: the Level when a package has that id; nil otherwise.
void LuaPushSpawnOwner(lua_State* L, uint64_t value, uint32_t kind);
/// The box of the creature's game object, or nil.
void LuaPushSoldier(lua_State* L, goSoldier* creature);
