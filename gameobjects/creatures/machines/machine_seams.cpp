/*
 * Stands between the state machines and the operations they call, with one table of function
 * pointers behind it. A call uses its slot when that is set; otherwise it falls back to the real
 * method, or does nothing and returns false, null or 0. A set slot replaces the fallback instead
 * of adding to it. Install swaps the whole table, while the narrower installers write just their
 * own slots, so those must come after it or their slots are lost.
 */
#include "gameobjects/creatures/machines/machine_seams.h"

#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/player/player_save.h"

#include <cstddef>
#include <cstring>

namespace {
// Constant initialisation gives the table its empty state before dynamic initialisers run, so a
// call made that early takes its fallback.
constinit hfsmMachineSeamHooks g_hooks{};
} // namespace

bool (*g_hfsmCanTriggerMoveHook)(goCreatureController*) = nullptr;

// Copies the table, so the caller's may go away afterwards. Null clears each slot, including those
// set by the narrower installers, and brings back the fallbacks.
void hfsmMachineSeams_Install(const hfsmMachineSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : hfsmMachineSeamHooks{};
    // This slot is also published as a global pointer, which has to follow each install or it
    // would keep the earlier function.
    g_hfsmCanTriggerMoveHook = g_hooks.canTriggerMove;
}

// The player's own operations unless a test records them instead. The set-up makes the
// machine's controller the one live player and spawns its creature on the client's object.
void goPlayer_Setup(goPlayer* player, bhvrHFSMClient* client) {
    // Done ahead of the hook test, so a recorded set-up still switches the live player; a null
    // player leaves the current one.
    if (player != nullptr) g_player = player;
    if (g_hooks.playerSetup != nullptr)
        g_hooks.playerSetup(player, client);
    else if (player != nullptr && client != nullptr)
        player->Setup(client->owner);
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
// From here to the orb emitter there is no fallback: without a hook these calls change nothing,
// and the caller isn't told.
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
// The result points at three words: current, previous and saved. It is null without a hook, so
// callers must test it before indexing, as the underwater switch does.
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
// A set hook gets the pointer even when it is null; the null test belongs to the fallback.
void goAI_UpdateMain(goAI* ai) {
    if (g_hooks.aiMain != nullptr) {
        g_hooks.aiMain(ai);
        return;
    }
    if (ai != nullptr) ai->Update();
}
void goAI_UpdatePost(goAI* ai) {
    if (g_hooks.aiPost != nullptr) {
        g_hooks.aiPost(ai);
        return;
    }
    if (ai != nullptr) ai->PostUpdate();
}
void goAI_Setup(goAI* ai, bhvrHFSMClient* client) {
    if (g_hooks.aiSetup != nullptr) g_hooks.aiSetup(ai, client);
}
void goAI_Reset(goAI* ai) {
    if (g_hooks.aiReset != nullptr) g_hooks.aiReset(ai);
}
bool goAI_HasAttackSlot(goAI* ai) {
    return g_hooks.attackSlot != nullptr && g_hooks.attackSlot(ai);
}
// Without a hook this is 0, so a caller testing bits finds none set.
uint16_t goCreatureController_BehaviourProfileFlags(goCreatureController* controller) {
    return g_hooks.profileFlags != nullptr ? g_hooks.profileFlags(controller) : 0;
}
bool AI_SpawnPointBlocked(goAI* ai) {
    return g_hooks.spawnBlocked != nullptr && g_hooks.spawnBlocked(ai);
}
bool goSoldier_InSyncMove(goSoldier* creature) {
    return g_hooks.inSyncMove != nullptr && g_hooks.inSyncMove(creature);
}
void goSoldier_SetVisible(goSoldier* creature, bool visible) {
    if (g_hooks.setVisible != nullptr) g_hooks.setVisible(creature, visible);
}
void goSoldier_UpdateScript(goSoldier* creature) {
    if (g_hooks.updateScript != nullptr) g_hooks.updateScript(creature);
}
const dc::tMove* goAI_Spawn(goAI* ai, bhvrHFSMClient* client) {
    return g_hooks.aiSpawn != nullptr ? g_hooks.aiSpawn(ai, client) : nullptr;
}
// The hook isn't given the client and runs even when that is null. The fallback needs the client
// for its owner, and drops what SpawnCreature returns.
void goVehicleController_Setup(goVehicleController* vehicle, bhvrHFSMClient* client, uint64_t dataHash,
                               uint8_t a, int16_t value, uint8_t b) {
    if (g_hooks.vehicleSetup != nullptr) {
        g_hooks.vehicleSetup(vehicle, dataHash, a, value, b);
        return;
    }
    // The set-up's arguments in the spawn's order: bank, variant, team.
    if (vehicle != nullptr && client != nullptr)
        (void)vehicle->SpawnCreature(client->owner, dataHash, a, value, b);
}
void goVehicleController_Update(goVehicleController* vehicle) {
    if (g_hooks.vehicleUpdate != nullptr)
        g_hooks.vehicleUpdate(vehicle);
    else if (vehicle != nullptr)
        vehicle->Update();
}
const dc::tMove* goVehicleController_StartInitialMove(goVehicleController* vehicle, bhvrHFSMClient* client) {
    if (g_hooks.vehicleInitialMove != nullptr) return g_hooks.vehicleInitialMove(vehicle);
    const void* data = client != nullptr ? client->InstanceData() : nullptr;
    if (vehicle == nullptr || data == nullptr) return nullptr;
    // Word 1 names the spawn move, else the record's move state does; the machine waits while
    // its move plays.
    CreatureSaveState record;
    // Reads a full record, so the instance data must hold at least `sizeof record` bytes. Copying
    // also avoids any alignment demand on the raw pointer.
    std::memcpy(&record, data, sizeof record);
    return vehicle->PlaySpawnMove(goAISpawnMove_FromRecord(record));
}
void goVehicleController_SpawnPassengers(goVehicleController* vehicle) {
    if (g_hooks.passengers != nullptr) g_hooks.passengers(vehicle);
}
void goVehicleController_ReleaseRider(goVehicleController* vehicle, ws::Controller* link) {
    if (g_hooks.releaseRider != nullptr) {
        g_hooks.releaseRider(vehicle, link);
        return;
    }
    // Releases just when the link passed in is still the one in control; if another has replaced
    // it in the meantime, that one is left alone.
    if (vehicle != nullptr && vehicle->controlSystem == link) vehicle->ReleaseControl();
}
void hfsmMachineSeams_InstallVehiclePassengers(void (*passengers)(goVehicleController*)) {
    g_hooks.passengers = passengers;
}
void Go_DestroySpawnedIfQueued(goGameObject* object) {
    if (g_hooks.destroySpawned != nullptr) g_hooks.destroySpawned(object);
}
void goSoldier_ApplySpawnParameters(goSoldier* creature, const void* parameters) {
    if (g_hooks.spawnParameters != nullptr) g_hooks.spawnParameters(creature, parameters);
}
void goSoldier_SetMoveStartValue(goSoldier* creature, float value) {
    if (g_hooks.moveStartValue != nullptr) g_hooks.moveStartValue(creature, value);
}
void goSoldier_SelectCameraTargetJoint(goSoldier* creature, int32_t selector) {
    if (g_hooks.cameraJoint != nullptr) g_hooks.cameraJoint(creature, selector);
}
void anmSkeleton_SetPoseVariantOf(goGameObject* object, int32_t variant) {
    if (g_hooks.poseVariant != nullptr) g_hooks.poseVariant(object, variant);
}
void Stats_CountSpawnWithoutHealth() {
    if (g_hooks.spawnWithoutHealth != nullptr) g_hooks.spawnWithoutHealth();
}
// Builds the controller in two steps: creation from the data with the id, then the spawn record
// applied on top. A hook replaces both steps and receives the record unread.
goReactiveController* goReactiveController_Create(bhvrHFSMClient* client, uint64_t dataHash,
                                                  const void* spawnRecord) {
    if (g_hooks.reactiveCreate != nullptr) return g_hooks.reactiveCreate(client, dataHash, spawnRecord);
    // The record's soldier word is the creature's id, kept through its saves.
    int16_t creatureId = 0;
    // Two bytes are copied from the field's offset, so the untyped record needs no alignment.
    // Without a record the id stays 0.
    if (spawnRecord != nullptr)
        std::memcpy(&creatureId,
                    static_cast<const uint8_t*>(spawnRecord) + offsetof(CreatureSaveState, soldierWord),
                    sizeof creatureId);
    // The id is passed on as unsigned with its bits unchanged: a stored -1 arrives as 65535. A
    // null client gives a null owner.
    goReactiveController* reactive =
        goReactiveController_CreateFromData(client != nullptr ? client->owner : nullptr, dataHash,
                                            goGameObject_SpawnInProgress(), uint16_t(creatureId));
    (void)goReactiveController_ApplySpawnRecord(reactive, spawnRecord);
    return reactive;
}
void goReactiveController_SetPaused(goReactiveController* reactive, bool paused, bool option) {
    if (g_hooks.reactivePaused != nullptr) g_hooks.reactivePaused(reactive, paused, option);
}
// Also feeds the fallback of the creation above, which therefore sees false until this slot is
// set.
bool goGameObject_SpawnInProgress() {
    return g_hooks.spawnInProgress != nullptr && g_hooks.spawnInProgress();
}
void goReactiveController_RunSpawnedHook(goReactiveController* reactive) {
    if (g_hooks.spawnedHook != nullptr) g_hooks.spawnedHook(reactive);
}
void goReactiveController_RunDestroyedHook(goReactiveController* reactive) {
    if (g_hooks.destroyedHook != nullptr) g_hooks.destroyedHook(reactive);
}
// False without a hook, and the record is then left as the caller passed it.
bool SaveState_Lookup(goGameObject* object, void* record, goReactiveController* reactive) {
    return g_hooks.saveLookup != nullptr && g_hooks.saveLookup(object, record, reactive);
}
void SaveState_StorePlacement(goGameObject* object, void* record) {
    if (g_hooks.savePlacement != nullptr) g_hooks.savePlacement(object, record);
}
void SaveState_Bind(goGameObject* object, goReactiveController* reactive) {
    if (g_hooks.saveBind != nullptr) g_hooks.saveBind(object, reactive);
}
void LevelRespawn_StoreRecord(goGameObject* object, const void* record) {
    if (g_hooks.respawnStore != nullptr) g_hooks.respawnStore(object, record);
}
bool Go_DespawnOwnerLevelEntity(goGameObject* object) {
    return g_hooks.despawnOwner != nullptr && g_hooks.despawnOwner(object);
}
// Reports two things: whether a primary instance exists, and its move. An instance whose move is
// null would look like no instance from the return value alone. The fallback writes `anyPrimary`
// on each path, so it must not be null.
const dc::tMove* goSoldier_PrimaryMovePlays(goSoldier* creature, bool* anyPrimary) {
    if (g_hooks.primaryMove != nullptr) return g_hooks.primaryMove(creature, anyPrimary);
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    const ms::MoveInstance* primary = system != nullptr ? system->primaryMove : nullptr;
    *anyPrimary = primary != nullptr;
    return primary != nullptr ? primary->move : nullptr;
}
// A null creature is stopped here, so the installed function doesn't need to test for one.
void goSoldier_ScaleMoveSpeeds(goSoldier* creature, float factor) {
    if (g_hooks.scaleMoveSpeeds != nullptr && creature != nullptr) g_hooks.scaleMoveSpeeds(creature, factor);
}
void hfsmMachineSeams_InstallMoveScale(void (*scale)(goSoldier*, float)) {
    g_hooks.scaleMoveSpeeds = scale;
}
// The hook is called last, once both it and the creature are known to be set; otherwise the answer
// is false.
bool goSoldier_IsInCombatMove(goSoldier* creature) {
    return g_hooks.combatMove != nullptr && creature != nullptr && g_hooks.combatMove(creature);
}
void hfsmMachineSeams_InstallCombatMove(bool (*combat)(goSoldier*)) {
    g_hooks.combatMove = combat;
}
// Writes the same slot the whole-table install fills, so the last installer to run wins.
void hfsmMachineSeams_InstallSyncMove(bool (*inSyncMove)(goSoldier*)) {
    g_hooks.inSyncMove = inSyncMove;
}
// Sets three slots together. Null for one puts that call back to its default: no set-up, no spawn
// move, or a spawn point that isn't blocked.
void hfsmMachineSeams_InstallAISpawn(void (*setup)(goAI*, bhvrHFSMClient*),
                                     const dc::tMove* (*spawn)(goAI*, bhvrHFSMClient*),
                                     bool (*spawnBlocked)(goAI*)) {
    g_hooks.aiSetup = setup;
    g_hooks.aiSpawn = spawn;
    g_hooks.spawnBlocked = spawnBlocked;
}
// Sets lookup and bind as a pair; the placement slot keeps its value.
void hfsmMachineSeams_InstallSaveState(bool (*lookup)(goGameObject*, void*, goReactiveController*),
                                       void (*bind)(goGameObject*, goReactiveController*)) {
    g_hooks.saveLookup = lookup;
    g_hooks.saveBind = bind;
}
void hfsmMachineSeams_InstallRespawnStore(void (*store)(goGameObject*, const void*)) {
    g_hooks.respawnStore = store;
}
// Replaces both hooks at once, so changing one means passing the other again; null would clear it.
void hfsmMachineSeams_InstallReactiveHooks(void (*spawned)(goReactiveController*),
                                           void (*destroyed)(goReactiveController*)) {
    g_hooks.spawnedHook = spawned;
    g_hooks.destroyedHook = destroyed;
}
