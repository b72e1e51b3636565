/*
 * Answers where an AI stands on the navigation mesh and whether it can walk to a goal. The AI's
 * own filter is built afresh for each question, so a changed mask, area cost or leash zone counts
 * at the next call. A polygon of 0 means that no mesh point was found, and it is turned into false
 * or OffMesh before a path is asked for.
 */
#include "app/services/world/ai_nav_state.h"

#include "app/seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"

#include <cstdint>

namespace {

constexpr int32_t kAINavReachCorners = 64;
constexpr int32_t kAINavAreaCosts = 64;
const Vec4 kAINavExtents = Vec4_Set(10.0f, 10.0f, 10.0f, 0.0f);

// Forces w to 1 whatever the caller passed, so the query gets a point.
Vec4 AINavAsPoint(Vec4 p) {
    return Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), 1.0f);
}

NavMeshLocation AINavNearest(Vec4 position, const wypNavQueryFilter& filter) {
    wypNavQuery query;
    return query.FindNearestPoint(AINavAsPoint(position), kAINavExtents, filter);
}

} // namespace

void AINav_Filter(const goAI& ai, wypNavQueryFilter* out) {
    out->Set(ai.filter.includeFlags, ai.filter.excludeFlags, ai.filter.identityMask, 0);
    for (int32_t i = 0; i < kAINavAreaCosts; ++i) out->setAreaCost(i, ai.filter.areaCost[i]);
    out->SetLeashZone(ai.leashZone);
}

bool AINav_State(const goAI* ai, NavMeshLocation* current, wypNavQueryFilter* filter) {
    if (ai == nullptr || ai->creature == nullptr) return false;
    wypNavQueryFilter own;
    AINav_Filter(*ai, &own);
    const NavMeshLocation at = AINavNearest(ai->GetNavQueryPoint(), own);
    if (at.polygon == 0) return false;
    // Written only once the point is known, so a failed call leaves both outputs as they were;
    // either may be null.
    if (current != nullptr) *current = at;
    if (filter != nullptr) *filter = own;
    return true;
}

bool AINav_StateOfObject(goGameObject* object, NavMeshLocation* current, wypNavQueryFilter* filter) {
    goSoldier* creature = object != nullptr ? goSoldier_OfObject(object) : nullptr;
    // A null at either step arrives as a null AI, which AINav_State answers with false.
    return AINav_State(creature != nullptr ? goSoldier::GetAIController(creature) : nullptr, current, filter);
}

CombatReach AINav_ReachPoint(const goAI* ai, Vec4 goal) {
    wypNavQueryFilter filter;
    NavMeshLocation from;
    if (!AINav_State(ai, &from, &filter)) return CombatReach::OffMesh;
    // The goal is looked up with the AI's filter as well, so it lands on ground this AI may use.
    const NavMeshLocation to = AINavNearest(goal, filter);
    if (to.polygon == 0) return CombatReach::OffMesh;
    // The AI's agent would be asked here whether it paths to the goal at all.
    Seam(eSeam::kCombatStatus_World);
    return wypNav_PathReaches(from, to, filter, kAINavReachCorners) ? CombatReach::Reached
                                                                    : CombatReach::Unreached;
}

CombatReach AINav_CombatReach(goSoldier* ai, goSoldier* creature) {
    if (ai == nullptr || creature == nullptr) return CombatReach::OffMesh;
    Vec4 goal;
    creature->GetWorldPosition(&goal);
    return AINav_ReachPoint(goSoldier::GetAIController(ai), goal);
}
