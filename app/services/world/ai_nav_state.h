// What the navigation mesh knows of an AI: its filter as the mesh queries take it, where it
// stands on the mesh, and whether it can walk to a point (the combat status's reach). The AI
// keeps no path of its own yet, so its current location is the mesh point nearest it, found on
// each call.
#pragma once

#include "core/math/vec4.h"
#include "gameplay/pickups/combat_status.h"
#include "nav/wyp_nav_query.h"

class goAI;
class goGameObject;
class goSoldier;

/// The AI's ground masks, its link mask (the identity mask), its 64 area costs and its leash
/// zone.
void AINav_Filter(const goAI& ai, wypNavQueryFilter* out);
/// The mesh point nearest the AI's query point (extents 10) under its own filter, and the
/// filter; false (nothing written) without a creature or a point near it.
bool AINav_State(const goAI* ai, NavMeshLocation* current, wypNavQueryFilter* filter);
/// AINav_State of an object whose controller is a creature with an AI controller.
bool AINav_StateOfObject(goGameObject* object, NavMeshLocation* current, wypNavQueryFilter* filter);
/// From the AI's location to the goal under its filter: OffMesh when either has no mesh point
/// within extents 10; Reached when the path (64 corners) ends in the goal's polygon and the walk
/// along the mesh from its last corner reaches the goal; Unreached otherwise.
CombatReach AINav_ReachPoint(const goAI* ai, Vec4 goal);
/// AINav_ReachPoint from the creature's AI to the other creature's position (OffMesh when the
/// first has no AI controller).
CombatReach AINav_CombatReach(goSoldier* ai, goSoldier* creature);
