#include "gameobjects/creatures/machines/machine_seams.h"

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/player/player_save.h"

namespace {
constinit hfsmMachineSeamHooks g_hooks{};
} // namespace

void hfsmMachineSeams_Install(const hfsmMachineSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : hfsmMachineSeamHooks{};
}

// The player's own operations unless a test records them instead. The set-up makes the
// machine's controller the one live player; its creature is the spawn's (not built yet).
void goPlayer_Setup(goPlayer* player, bhvrHFSMClient* client) {
    if (player != nullptr) g_player = player;
    if (g_hooks.playerSetup != nullptr) g_hooks.playerSetup(player, client);
}
void goPlayer_OnRespawn(goPlayer* player) {
    if (g_hooks.playerRespawn != nullptr)
        g_hooks.playerRespawn(player);
    else if (player != nullptr)
        player->OnRespawn();
}
void goPlayer_UpdateFrame(goPlayer* player) {
    if (g_hooks.playerUpdate != nullptr)
        g_hooks.playerUpdate(player);
    else if (player != nullptr)
        player->Update();
}
void goPlayer_ResetState(goPlayer* player) {
    if (g_hooks.playerReset != nullptr)
        g_hooks.playerReset(player);
    else if (player != nullptr)
        player->ResetState();
}
void goPlayer_StampDeathTimes(goPlayer* player) {
    if (g_hooks.playerDeathTimes != nullptr)
        g_hooks.playerDeathTimes(player);
    else if (player != nullptr)
        player->StampLifeStart();
}
void goPlayer_RequestFullHealthRestore() {
    if (g_hooks.fullHealth != nullptr)
        g_hooks.fullHealth();
    else
        goPlayer_SetFullHealthOnRestore(true);
}
void goSoldier_SetBodyPartsEnabled(goSoldier* creature, bool enabled) {
    if (g_hooks.bodyParts != nullptr) g_hooks.bodyParts(creature, enabled);
}
void goSoldier_SetHealth(goSoldier* creature, float health, bool notify) {
    if (g_hooks.setHealth != nullptr) g_hooks.setHealth(creature, health, notify);
}
void goSoldier_Die(goSoldier* creature, int32_t cause, int32_t kind) {
    if (g_hooks.die != nullptr) g_hooks.die(creature, cause, kind);
}
void goSoldier_SetBladeLights(goSoldier* creature, float value) {
    if (g_hooks.bladeLights != nullptr) g_hooks.bladeLights(creature, value);
}
uint32_t* goSoldier_MediumWords(goSoldier* creature) {
    return g_hooks.mediumWords != nullptr ? g_hooks.mediumWords(creature) : nullptr;
}
void goSoldier_StopMovesExceptMediumProof(goSoldier* creature) {
    if (g_hooks.stopMoves != nullptr) g_hooks.stopMoves(creature);
}
void Marker_RunPlayerCallback(goGameObject* object, int32_t argument) {
    if (g_hooks.markerCallback != nullptr) g_hooks.markerCallback(object, argument);
}
void Marker_SetFirstFlag(goGameObject* object) {
    if (g_hooks.markerFlag != nullptr) g_hooks.markerFlag(object);
}
void OrbEmitter_EmitNamedFromCreature(goSoldier* creature, uint64_t assetHash) {
    if (g_hooks.emitOrbs != nullptr) g_hooks.emitOrbs(creature, assetHash);
}
void goAI_UpdateMain(goAI* ai) {
    if (g_hooks.aiMain != nullptr) g_hooks.aiMain(ai);
}
void goAI_UpdatePost(goAI* ai) {
    if (g_hooks.aiPost != nullptr) g_hooks.aiPost(ai);
}
void goAI_Setup(goAI* ai, bhvrHFSMClient* client) {
    (void)ai, (void)client;
}
const dc::tMove* goAI_Spawn(goAI* ai, bhvrHFSMClient* client) {
    return g_hooks.aiSpawn != nullptr ? g_hooks.aiSpawn(ai, client) : nullptr;
}
void goVehicleController_Setup(goVehicleController* vehicle, bhvrHFSMClient* client) {
    (void)vehicle, (void)client;
}
void goVehicleController_Update(goVehicleController* vehicle) {
    (void)vehicle;
}
const dc::tMove* goVehicleController_StartInitialMove(goVehicleController* vehicle, bhvrHFSMClient* client) {
    (void)vehicle, (void)client;
    return nullptr;
}
goReactiveController* goReactive_Create(bhvrHFSMClient* client) {
    (void)client;
    return nullptr;
}
void goReactive_Update(goReactiveController* reactive) {
    (void)reactive;
}
void goReactive_Shutdown(goReactiveController* reactive) {
    (void)reactive;
}
const dc::tMove* goSoldier_PrimaryMovePlays(goSoldier* creature, bool* anyPrimary) {
    if (g_hooks.primaryMove != nullptr) return g_hooks.primaryMove(creature, anyPrimary);
    *anyPrimary = false;
    return nullptr;
}
void goSoldier_ScaleMoveSpeeds(goSoldier* creature, float factor) {
    if (g_hooks.scaleMoveSpeeds != nullptr && creature != nullptr) g_hooks.scaleMoveSpeeds(creature, factor);
}
void hfsmMachineSeams_InstallMoveScale(void (*scale)(goSoldier*, float)) {
    g_hooks.scaleMoveSpeeds = scale;
}
