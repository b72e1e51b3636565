/*
 * Routes the soldier's per-frame, death, AI, effect, movement, animation and ray calls through one
 * table of function pointers, g_frameSeams. Each wrapper tests its own entry, so a partly filled
 * table works. With an empty entry the four death calls fall through to the soldier's own methods,
 * while the other wrappers do nothing or return a fixed neutral answer. The table is read without
 * a lock and a motion job may cast rays, so entries must not change while such a job runs.
 */
#include "gameobjects/creatures/soldier/creature_frame_seams.h"

#include "gameobjects/creatures/go_creature.h"

namespace {
constinit CreatureFrameSeamHooks g_frameSeams{};
} // namespace

void CreatureFrameSeams_Install(const CreatureFrameSeamHooks* hooks) {
    // Replaces every entry, including a ray cast set on its own earlier. To change one entry and
    // keep the rest, copy the installed table, edit the copy and install that.
    g_frameSeams = hooks != nullptr ? *hooks : CreatureFrameSeamHooks{};
}
// The reference shows the live table, so a caller that wants to restore it later must take a copy
// before installing another.
const CreatureFrameSeamHooks& CreatureFrameSeams_Installed() {
    return g_frameSeams;
}
void CreatureFrameSeams_InstallRayCast(bool (*castRay)(const CreatureRayQuery&, CreatureRayHit*)) {
    // Passing null turns ray casts off again, and CreatureRay_Cast then reports no hit.
    g_frameSeams.castRay = castRay;
}

void goSoldier_UpdateWorldMarker(goSoldier* soldier) {
    if (g_frameSeams.updateWorldMarker != nullptr) g_frameSeams.updateWorldMarker(soldier);
}
// The death calls go to the death record (health/creature_death.h) unless a test double stands in.
void goSoldier_UpdateDeath(goSoldier* soldier) {
    // The fallback calls a method on the soldier, so the pointer must not be null here or in the
    // next three functions.
    if (g_frameSeams.updateDeath != nullptr)
        g_frameSeams.updateDeath(soldier);
    else
        soldier->UpdateDeath();
}
void goSoldier_Die(goSoldier* soldier, bool forced, int32_t cause) {
    if (g_frameSeams.die != nullptr)
        g_frameSeams.die(soldier, forced, cause);
    else
        soldier->Die(forced, cause);
}
void goSoldier_StartDyingWithDelay(goSoldier* soldier, float delay, int32_t flag) {
    // The hook gets the integer as it is, but the method gets a bool, so a flag of 2 and a flag of
    // 1 look the same to it.
    if (g_frameSeams.startDyingWithDelay != nullptr)
        g_frameSeams.startDyingWithDelay(soldier, delay, flag);
    else
        soldier->StartDyingWithDelay(delay, flag != 0);
}
void goSoldier_RemoveDead(goSoldier* soldier, int32_t how) {
    // The same narrowing applies to how: the method only learns whether it is zero.
    if (g_frameSeams.removeDead != nullptr)
        g_frameSeams.removeDead(soldier, how);
    else
        soldier->RemoveDead(how != 0);
}
void goSoldier_ForceAbortInteraction(goSoldier* soldier) {
    if (g_frameSeams.forceAbortInteraction != nullptr) g_frameSeams.forceAbortInteraction(soldier);
}
void goSoldier_EmitFootfallEffects(goSoldier* soldier) {
    if (g_frameSeams.emitFootfallEffects != nullptr) g_frameSeams.emitFootfallEffects(soldier);
}
void goSoldier_HandleContactEvent(goSoldier* soldier, const ContactEvent& event) {
    if (g_frameSeams.contactEvent != nullptr) g_frameSeams.contactEvent(soldier, event);
}
int32_t goSoldier_GetActionState(goSoldier* soldier) {
    // The default is 1 because 0 would tell the caller that there is no action state.
    return g_frameSeams.actionState != nullptr ? g_frameSeams.actionState(soldier) : 1;
}
bool goAI_CheckAgainstPlayer(goSoldier* soldier) {
    return g_frameSeams.checkAgainstPlayer != nullptr && g_frameSeams.checkAgainstPlayer(soldier);
}
void DecisionObject_Update(goSoldier* soldier, void* jobRecord, float dt) {
    if (g_frameSeams.decisionUpdate != nullptr) g_frameSeams.decisionUpdate(soldier, jobRecord, dt);
}
void goSoldier_UpdateFightBook(goSoldier* soldier, float dt) {
    if (g_frameSeams.fightBookUpdate != nullptr) g_frameSeams.fightBookUpdate(soldier, dt);
}
void DecisionJob_Submit(goSoldier* soldier, const CreaturePerceptionSet& set, float dt) {
    if (g_frameSeams.decisionSubmit != nullptr) g_frameSeams.decisionSubmit(soldier, set, dt);
}
bool goAI_CopyPerception(goSoldier* soldier, CreaturePerceptionSet* out) {
    // Without an entry, out is left unwritten, so the caller must test the result before reading
    // it.
    return g_frameSeams.aiPerception != nullptr && g_frameSeams.aiPerception(soldier, out);
}
void EffectSet_Start(goSoldier* soldier, int32_t setId) {
    if (g_frameSeams.effectSetStart != nullptr) g_frameSeams.effectSetStart(soldier, setId);
}
void EffectSet_Stop(goSoldier* soldier) {
    if (g_frameSeams.effectSetStop != nullptr) g_frameSeams.effectSetStop(soldier);
}
bool EffectSet_IsFinished(goSoldier* soldier, goGameObject* effect) {
    // The test is reversed from the other bool wrappers: with no entry the answer is true,
    // otherwise a slot would wait for an effect that is never reported finished.
    return g_frameSeams.effectFinished == nullptr || g_frameSeams.effectFinished(soldier, effect);
}
void TraversalController_SetFreeMovement(goSoldier* soldier, bool on) {
    if (g_frameSeams.traversalFreeMovement != nullptr) g_frameSeams.traversalFreeMovement(soldier, on);
}
bool TraversalController_FreeMovementFacing(goSoldier* soldier, Vec4* facing) {
    // With no entry, facing keeps whatever the caller put there.
    return g_frameSeams.traversalFreeFacing != nullptr && g_frameSeams.traversalFreeFacing(soldier, facing);
}
bool ms_MoveRequest_ExecuteById(goSoldier* soldier, int32_t moveId) {
    return g_frameSeams.executeMove != nullptr && g_frameSeams.executeMove(soldier, moveId);
}
void tAnimSystem_UpdateLocomotion(goSoldier* soldier, float direction, float speed, bool moving) {
    if (g_frameSeams.updateLocomotion != nullptr)
        g_frameSeams.updateLocomotion(soldier, direction, speed, moving);
}
bool CreatureRay_Cast(const CreatureRayQuery& query, CreatureRayHit* hit) {
    // With no caster, hit is not written, so its fields mean nothing after false.
    return g_frameSeams.castRay != nullptr && g_frameSeams.castRay(query, hit);
}
