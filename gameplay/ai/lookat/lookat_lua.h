// The look-at system's functions in the game library: game.SetLookAtStaticInfo(categories,
// settings), game.GetHorizontalLookAtAngle(object), game.GetVerticalLookAtAngle(object) and
// game.SetPlayerCameraHeadtrackActive(flag). Main thread (the VM's).
//
//   LookAtLua_Init(&ObjectIdOfBox);   // before the level's VM runs its script
#pragma once

#include <cstdint>

struct lua_State;

namespace ai {

/// The GameObjectId of the object box at a stack index (0 when it is none); the Lua host's.
using LookAtObjectReader = uint64_t (*)(lua_State* L, int index);
/// Attaches the functions to the game library (once) and keeps the box reader.
void LookAtLua_Init(LookAtObjectReader reader);

int LookAtLua_SetLookAtStaticInfo(lua_State* L);
int LookAtLua_GetHorizontalLookAtAngle(lua_State* L);
int LookAtLua_GetVerticalLookAtAngle(lua_State* L);
int LookAtLua_SetPlayerCameraHeadtrackActive(lua_State* L);
/// The GameObjectId of the object at the index, or the unbox error ("GameObject").
uint64_t LookAtLua_CheckObject(lua_State* L, int index);

// The look-at handles: each box keeps its target or override alive until its Remove (or its
// collection) posts the removal. The box names an engine handle slot that its add request fills.
/// Creature:AddLookAtTarget(target, offset, category) -> "LookAtTarget".
int LookAtLua_AddLookAtTarget(lua_State* L);
/// Creature:AddLookAtPriorityOverride(category, priority) -> "LookAtPriorityOverride".
int LookAtLua_AddLookAtPriorityOverride(lua_State* L);
/// game.AddGlobalLookAtTarget(object, offset, category [, a [, b [, c]]]) -> "GlobalLookAtTarget".
int LookAtLua_AddGlobalLookAtTarget(lua_State* L);
/// The three handle classes' methods and collectors (once).
void LookAtLua_RegisterHandleClasses();

} // namespace ai
