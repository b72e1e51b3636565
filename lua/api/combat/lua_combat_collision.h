// "AddSubObjectCombatCollision" (game object, tCollision name) and
// "RemoveSubObjectCombatCollision" (game object) of the "Combat" library, and the requests they
// post: the object travels as its id and is resolved again when the request runs, the asset with
// the package that holds it. Game thread.
//
//   game.Combat.AddSubObjectCombatCollision(gate, "COL_Gate")   -- from a script
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;

/// The asset type of a "tCollision" tweak.
constexpr int32_t kCombatCollisionTweakKind = 303;

int LuaCombat_AddSubObjectCombatCollision(lua_State* L);
int LuaCombat_RemoveSubObjectCombatCollision(lua_State* L);

struct AddCombatCollisionRequest : RequestWithType<AddCombatCollisionRequest> {
    uint64_t objectId = 0;
    const void* tweak = nullptr;
    int32_t packageId = -1;
    uint64_t tweakNameHash = 0;
    /// A whole object that still lives gets (or replaces) its entry.
    void Execute(RequestContext* context) override;
};

struct RemoveCombatCollisionRequest : RequestWithType<RemoveCombatCollisionRequest> {
    uint64_t objectId = 0;
    /// A whole object that still lives loses its entry; a gone one is the purge's.
    void Execute(RequestContext* context) override;
};
