// The "GameObject" natives built so far, as the row lists the class takes
// (lua_game_object_class.h): the queries, properties and show/hide methods of an object, and
// the placement methods that post the placement requests. Every method takes the object as
// argument 1 and raises the unbox error ("GameObject") for anything that is no live object;
// each checks all its arguments before it posts anything. VM thread (the game thread).
#pragma once

#include "lua/api/object/lua_game_object_class.h"

#include <span>

/// "GetName" ... "GetWorldJointUp", the 34 show and hide methods (each posting its
/// VisibilityRequests in order), "ShowPhysics" and "HidePhysics" (at once).
std::span<const LuaGameObjectRow> LuaGameObject_QueryMethodRows();
/// "WorldPosition", "WasSpawned", "IsRefNode", "Spawner", "Level", "AnimPaused", "MayaLuaTable"
/// and "Parent".
std::span<const LuaGameObjectRow> LuaGameObject_QueryAttributeRows();
/// "SetWorldPosition", "SetLocalPosition", "SetWorldFacing", "SetWorldOrientation" (refused for
/// objects driven by a creature, effect or wildlife controller) and "SetWorldTransform".
std::span<const LuaGameObjectRow> LuaGameObject_PlacementMethodRows();
/// "SetBlackboardSize", "GetPrivateBlackboard", "GetBlackboard", "GetPickledBlackboard",
/// "UnpickleBlackboard", "IsDescendantDynamicallyParentedTo", "FindSingleGOByName",
/// "FindGOsByName" and the five save-flag methods (at once).
std::span<const LuaGameObjectRow> LuaGameObject_HierarchyMethodRows();
/// "Child", "Children" and "Descendants".
std::span<const LuaGameObjectRow> LuaGameObject_HierarchyAttributeRows();
/// "AddBuff", "RemoveBuff", the four marker methods, the sixteen effect-channel methods (at
/// once), "SetScale" and "SetEmissiveScale".
std::span<const LuaGameObjectRow> LuaGameObject_MarkMethodRows();
/// "DebugMarkerIDs" (no value).
std::span<const LuaGameObjectRow> LuaGameObject_MarkAttributeRows();
/// "SpawnGameObject", "SpawnProp" and "SpawnWildlife".
std::span<const LuaGameObjectRow> LuaGameObject_SpawnMethodRows();
