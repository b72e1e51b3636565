// "PrivateBlackboard" and "Blackboard": what scripts see of an object's blackboard. Both boxes
// hold the owner's GameObjectId; the private one reads and writes the owner's own table, the
// public one reads the copy the blackboard map refreshes once a frame. Boxes are not memoized and
// every method checks the owner and the map again, so a box outlives its blackboard safely.
// Writes act at once: a Set is seen by the next Get of the same call. VM thread.
//
//   local board = shrine:GetPrivateBlackboard()
//   board:Set("visits", 1)                 -- a number key 1.9 and 1 name one entry
//   print(board:GetNumber("visits"))       -- 1
#pragma once

#include "gameobjects/go_blackboard_map.h"

#include <cstdint>

struct lua_State;

/// A number key: toward zero into the 32-bit signed range (saturating, NaN 0), sign-extended.
uint64_t LuaBlackboard_NumberKey(double number);

/// Attaches the methods of both classes; once, before any VM exists.
void LuaBlackboardClassInit();
/// Pushes a new box of the class for a live whole object's id; nil otherwise.
void LuaPushPrivateBlackboard(lua_State* L, uint64_t id);
void LuaPushPublicBlackboard(lua_State* L, uint64_t id);
