// "PlayConcussion" of the "Combat" library: a concussion set off at a creature or a game object
// (or at a world location given with one), described by a tConcussion tweak. The source travels
// as its object's id and the tweak as its name hash, resolved again when the request runs: a
// source gone by then, or a package no longer giving that asset, sets nothing off. Game thread.
//
//   game.Combat.PlayConcussion({Tweak = "CON_Ring", GameObject = gate, EnemyId = "Gate"})
#pragma once

#include "core/math/mat44.h"
#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;

/// The asset type a concussion tweak is looked up with.
constexpr int32_t kConcussionTweakKind = 197;

struct CreateConcussionRequest : RequestWithType<CreateConcussionRequest> {
    Vec4 position = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    uint64_t enemyId = 0;
    uint64_t sourceId = 0;     // the source's whole-object id
    bool attach = false;       // attached to the source (a game object with kFAttached)
    bool fromCreature = false; // the source's creature gives the package
    uint64_t tweakNameHash = 0;
    const void* tweak = nullptr; // as found; only trusted while the holder still gives it
    /// ConcussionScript_Spawn with the description the Lua call gave.
    void Execute(RequestContext* context) override;
};

/// Reads "PlayConcussion"'s table (argument 1) into the request, raising its errors; the stack
/// is left as found.
void LuaCombat_ReadPlayConcussion(lua_State* L, CreateConcussionRequest* out);
int LuaCombat_PlayConcussion(lua_State* L);
