/*
 * Forwards calls from creature code to other subsystems through one table of function pointers.
 * Each function checks its own entry, so a partly filled table is valid and the missing entries
 * give neutral answers.
 */
#include "gameobjects/creatures/soldier/creature_query_seams.h"

namespace {
CreatureQuerySeamHooks g_hooks{};
} // namespace

// The table is copied, so the caller's struct need not outlive the call; null brings back all the
// neutral answers.
void CreatureQuerySeams_Install(const CreatureQuerySeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : CreatureQuerySeamHooks{};
}

// With 10 as the neutral answer, a saved record shows no controller value, and reading it back
// leaves the controller alone.
uint8_t goCreatureController_GetSavedValue(goCreatureController* controller) {
    return g_hooks.getSavedValue != nullptr ? g_hooks.getSavedValue(controller) : 10;
}
void goCreatureController_SetSavedValue(goCreatureController* controller, uint8_t value) {
    if (g_hooks.setSavedValue != nullptr) g_hooks.setSavedValue(controller, value);
}
LookAtEntry* LookAt_GetEntry(uint64_t objectId, bool create) {
    return g_hooks.lookAtEntry != nullptr ? g_hooks.lookAtEntry(objectId, create) : nullptr;
}
// Without a hook the output array is left untouched, so callers must test the result before
// reading it.
bool goCreature_LookAtDefaults(goCreature* creature, float out[10]) {
    return g_hooks.lookAtDefaults != nullptr && g_hooks.lookAtDefaults(creature, out);
}
void goSoldier_SetMarkersVisible(goGameObject* object, bool visible) {
    if (g_hooks.setMarkersVisible != nullptr) g_hooks.setMarkersVisible(object, visible);
}
bool Marker_ObjectHasMarker(goGameObject* object, uint64_t markerId) {
    return g_hooks.hasMarker != nullptr && g_hooks.hasMarker(object, markerId);
}
void UIMarkerElement_ShowCreature(goSoldier* soldier) {
    if (g_hooks.uiShow != nullptr) g_hooks.uiShow(soldier);
}
void anmClient_AdvanceManually(goGameObject* object, float dt) {
    if (g_hooks.advance != nullptr) g_hooks.advance(object, dt);
}
void goCreature_SetRagdollBodiesEnabled(goGameObject* object, bool enabled) {
    if (g_hooks.ragdoll != nullptr) g_hooks.ragdoll(object, enabled);
}
// As with the look-at defaults, false without a hook means the output was not written.
bool msMoveSystem_LinkedRecordFlag(goCreature* creature, bool* out) {
    return g_hooks.linkedFlag != nullptr && g_hooks.linkedFlag(creature, out);
}
void msMoveSystem_SetLinkedRecordFlag(goCreature* creature, bool on) {
    if (g_hooks.setLinkedFlag != nullptr) g_hooks.setLinkedFlag(creature, on);
}
bool msSyncMove_IsParticipant(goSoldier* soldier) {
    return g_hooks.syncParticipant != nullptr && g_hooks.syncParticipant(soldier);
}
// The result is wider than the state byte so that -1 cannot be mistaken for a state.
int32_t tbVehicle_StateOfType3(goSoldier* vehicleCreature) {
    return g_hooks.vehicleState != nullptr ? g_hooks.vehicleState(vehicleCreature) : -1;
}
bool goLevel_LocksTimeGroup(goGameObject* object) {
    return g_hooks.locksTimeGroup != nullptr && g_hooks.locksTimeGroup(object);
}
