/*
 * Keeps one replaceable table of function pointers through which script nodes reach a creature.
 * The functions in the unnamed namespace fill the default table: some forward to the goSoldier and
 * its game object, the others give a fixed empty answer. Callers get the current table by
 * reference.
 */
#include "script/weapon_nodes/placement_creature.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "script/nodes/id_search.h"

namespace {

void Teleport(goSoldier* creature, const Mat44& transform, uint32_t flags) {
    creature->Teleport(transform, flags);
}
void SetWorldTransform(goSoldier* creature, const Mat44& transform) {
    (void)creature->SetWorldTransform(transform);
}
// The identity is written first, so a caller that ignores the result still has a valid matrix at
// the origin.
bool WorldMatrix(goSoldier* creature, Mat44* out) {
    *out = Mat44_Identity();
    if (creature->gameObject == nullptr) return false;
    creature->gameObject->transform.GetWorldMatrix(out);
    return true;
}
float* FadeFactors(goSoldier* creature) {
    return creature->fadeFactors;
}
void ApplyFade(goSoldier* creature) {
    if (creature->gameObject != nullptr) goGameObject_SetFadeAlphaTree(creature->gameObject, creature->fadeFactors);
}
float TimeStep(goSoldier* creature) {
    return creature->GetScaledDeltaTime();
}
// The synchronised-move record is the movement code's: no creature is in one yet.
bool InSyncMove(goSoldier*) {
    return false;
}
PlacementSmoothing* Smoothing(goSoldier*) {
    return nullptr;
}
goSoldier* FindNearestWithId(goSoldier* creature, uint64_t definitionId, float radius) {
    return goSoldier_FindNearestObjectWithId(creature, definitionId, radius);
}
bool IsAI(goSoldier* creature) {
    return creature->brain != nullptr && creature->brain->AsAI() != nullptr;
}
// Null also when the target is a creature but not a goSoldier, because of the dynamic_cast.
goSoldier* MoveTarget(goSoldier* creature) {
    goCreature* target = creature->moveSystem != nullptr ? creature->moveSystem->GetTargetCreature() : nullptr;
    return dynamic_cast<goSoldier*>(target);
}
// The navigation query of the thread lands with navigation.
bool RandomNavPointAround(goSoldier*, Vec4, float, Vec4*) {
    return false;
}
int32_t JointIndex(goSoldier*, uint64_t) {
    return -1;
}
bool JointWorldPosition(goSoldier*, uint64_t, Vec4*) {
    return false;
}
Vec4 AimPoint(goSoldier* creature, goSoldier*) {
    Vec4 at = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    creature->GetWorldPosition(&at);
    return at;
}
uint64_t AbsorbHandle(goSoldier*) {
    return 0;
}
void SpawnOrb(const void*, Vec4, Vec4, uint64_t, int32_t, float, float) {}

// Entries are positional and must follow the member order of the struct. inSyncMove and isAI share
// a signature, so swapping those two would still compile.
constexpr PlacementCreatureFields kEngine = {
    &Teleport,  &SetWorldTransform, &WorldMatrix, &FadeFactors,          &ApplyFade,  &TimeStep,
    &InSyncMove, &Smoothing,        &FindNearestWithId, &IsAI,           &MoveTarget, &RandomNavPointAround,
    &JointIndex, &JointWorldPosition, &AimPoint,  &AbsorbHandle,         &SpawnOrb,
};
// constinit fills the table before any dynamic initialisation, so even a lookup from another
// static's constructor finds it ready.
constinit PlacementCreatureFields g_fields = kEngine;

} // namespace

void PlacementCreature_Install(const PlacementCreatureFields* fields) {
    // The table is copied, so the caller's struct need not outlive the call; a reference fetched
    // earlier sees the new entries.
    g_fields = fields != nullptr ? *fields : kEngine;
}

const PlacementCreatureFields& PlacementCreature() {
    return g_fields;
}
