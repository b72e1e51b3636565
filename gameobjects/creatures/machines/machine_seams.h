// What the code-written state machines call in subsystems that are not built yet: the player
// controller's own operations and the soldier's body as the player chart drives it
// (Creatures), the hero's world markers (Level entities), orb emission by name (Pickups) and the
// AI controllers' calls of the enemy, reactive and vehicle charts (AI). Each stand-in does
// nothing and answers the neutral value written beside it; the rows of app/seams.h list them.
// Tests install recording doubles with hfsmMachineSeams_Install. Main thread, or the job of a
// parallel executor for the enemy's frame calls.
#pragma once

#include <cstdint>

class bhvrHFSMClient;
class goAI;
class goCreatureController;
class goGameObject;
class goPlayer;
class goReactiveController;
class goSoldier;
class goVehicleController;
namespace ws {
class Controller;
}
namespace dc {
struct tMove;
}

// The player controller (Creatures).
/// Binds the player to the client's game object and makes its creature.
void goPlayer_Setup(goPlayer* player, bhvrHFSMClient* client);
void goPlayer_OnRespawn(goPlayer* player);
void goPlayer_UpdateFrame(goPlayer* player);
void goPlayer_ResetState(goPlayer* player);
/// The player's three time stamps become the current game time stamp.
void goPlayer_StampDeathTimes(goPlayer* player);
/// The next restore of the player's health uses the full health value.
void goPlayer_RequestFullHealthRestore();

// The soldier's body (Creatures).
/// Body-control bit 1 and the physics body parts on or off.
void goSoldier_SetBodyPartsEnabled(goSoldier* creature, bool enabled);
void goSoldier_SetHealth(goSoldier* creature, float health, bool notify);
void goSoldier_Die(goSoldier* creature, int32_t cause, int32_t kind);
/// The blade-light value of the creature's attachment system.
void goSoldier_SetBladeLights(goSoldier* creature, float value);
/// The creature's medium words (current, previous, saved); null.
uint32_t* goSoldier_MediumWords(goSoldier* creature);
/// Every running move instance stopped except those whose move data carry flag 0x800.
void goSoldier_StopMovesExceptMediumProof(goSoldier* creature);

// The hero's world markers (Level entities).
/// The player's marker callback over the object's markers with the argument (0 or 1).
void Marker_RunPlayerCallback(goGameObject* object, int32_t argument);
/// Bit 0 of the flags of the object's marker element.
void Marker_SetFirstFlag(goGameObject* object);

// Orbs (Pickups): the emitter asset (kind 239) named by the hash in the creature's data
// context, emitted from the creature; nothing when it is not found.
void OrbEmitter_EmitNamedFromCreature(goSoldier* creature, uint64_t assetHash);

// The AI controllers (AI).
/// The enemy's frame steps: goAI::Update (event 103) and goAI::PostUpdate (event 104); a test's
/// hook instead when one is installed.
void goAI_UpdateMain(goAI* ai);
void goAI_UpdatePost(goAI* ai);
/// Set-up from the client's object and instance data (the machine's Start).
void goAI_Setup(goAI* ai, bhvrHFSMClient* client);
/// The AI's own reset (EVT_RESET while it runs).
void goAI_Reset(goAI* ai);
/// Whether the AI's current attack-slot entry is set; false.
bool goAI_HasAttackSlot(goAI* ai);
/// The 16-bit flags word of the controller's behaviour profile; 0.
uint16_t goCreatureController_BehaviourProfileFlags(goCreatureController* controller);
/// Whether scripts and script nodes may trigger moves on the controller's creature; true.
/// Inline: every move trigger of every chart asks it before the move.
extern bool (*g_hfsmCanTriggerMoveHook)(goCreatureController*);
inline bool goCreatureController_CanTriggerMove(goCreatureController* controller) {
    return g_hfsmCanTriggerMoveHook == nullptr || g_hfsmCanTriggerMoveHook(controller);
}
/// The spawn test of a sphere four times the AI's radius at the creature (Entity_ForEachInSphere
/// with AI_SpawnBlockedTest): true when another creature blocks it; false (clear).
bool AI_SpawnPointBlocked(goAI* ai);
/// The creature's initial branch: the move it plays, or null when none was started.
const dc::tMove* goAI_Spawn(goAI* ai, bhvrHFSMClient* client);
/// The vehicle's set-up with instance word 0, the bytes at 410 and 413 and the value at 400:
/// its creature spawned on the client's object with (data hash, bank a, variant value, team b).
void goVehicleController_Setup(goVehicleController* vehicle, bhvrHFSMClient* client, uint64_t dataHash,
                               uint8_t a, int16_t value, uint8_t b);
/// The objects the vehicle data attaches to its joints (goVehicleController::SpawnAttachments,
/// which the save module builds: the app installs it); nothing.
void goVehicleController_SpawnPassengers(goVehicleController* vehicle);
void hfsmMachineSeams_InstallVehiclePassengers(void (*passengers)(goVehicleController*));
/// The rider given back its controls (goVehicleController::ReleaseControl) when the link is the
/// one the vehicle holds.
void goVehicleController_ReleaseRider(goVehicleController* vehicle, ws::Controller* link);
/// goVehicleController::Update.
void goVehicleController_Update(goVehicleController* vehicle);
/// The spawn move instance word 1 names played (goVehicleController::PlaySpawnMove): the move
/// the machine waits on, null when none played.
const dc::tMove* goVehicleController_StartInitialMove(goVehicleController* vehicle, bhvrHFSMClient* client);
/// The reactive creature's controller made from the data asset (type 850) of the hash with the
/// spawn record (152 bytes), its creature spawned on the client's object
/// (goReactiveController_CreateFromData); a record that went through a save is restored onto it.
goReactiveController* goReactiveController_Create(bhvrHFSMClient* client, uint64_t dataHash,
                                                  const void* spawnRecord);
/// The controller paused or running again (option: also its moves).
void goReactiveController_SetPaused(goReactiveController* reactive, bool paused, bool option);
/// Whether one of the game-object core's two runtime-spawn flags is set; false.
bool goGameObject_SpawnInProgress();

// The reactive creature's Lua hooks (Lua host): "OnPassiveSpawned" and "OnPassiveDestroyed"
// of its package's level script with its game object, in an immediate request queue.
void goReactiveController_RunSpawnedHook(goReactiveController* reactive);
void goReactiveController_RunDestroyedHook(goReactiveController* reactive);

// Saved state (Save games).
/// Fills the record with the object's saved record: false (none).
bool SaveState_Lookup(goGameObject* object, void* record, goReactiveController* reactive);
/// The object's local placement packed into the record's transform part and parented.
void SaveState_StorePlacement(goGameObject* object, void* record);
/// The controller bound to the object's saved state.
void SaveState_Bind(goGameObject* object, goReactiveController* reactive);
/// The first entry of the object's package's level respawn list for the object takes the
/// record's 144 bytes and final word, its handle cleared and its valid byte set.
void LevelRespawn_StoreRecord(goGameObject* object, const void* record);

// Level entities: the object despawned through the level entity that owns it; false when
// nothing was done.
bool Go_DespawnOwnerLevelEntity(goGameObject* object);
// Save games: an object the spawn queue made destroyed (its despawn callback the spawn
// queue's); nothing for others.
void Go_DestroySpawnedIfQueued(goGameObject* object);

// The creature's set-up from instance data (Creatures, Movement, Animation).
/// The creature parameters of the instance data applied.
void goSoldier_ApplySpawnParameters(goSoldier* creature, const void* parameters);
/// The move system's initial-move value (what StartInitialMove sets).
void goSoldier_SetMoveStartValue(goSoldier* creature, float value);
void goSoldier_SelectCameraTargetJoint(goSoldier* creature, int32_t selector);
/// The skeleton's pose variant of the creature's object.
void anmSkeleton_SetPoseVariantOf(goGameObject* object, int32_t variant);
/// The statistics counter of spawns without their own health (goAI::Setup counts it too).
void Stats_CountSpawnWithoutHealth();
/// The tMove the creature's primary running move plays (its move system's); null when no
/// running move is primary. `anyPrimary` tells whether a primary move runs at all.
const dc::tMove* goSoldier_PrimaryMovePlays(goSoldier* creature, bool* anyPrimary);

/// Whether the creature takes part in a synchronised move (started or with participants);
/// false until the movement code installs its answer.
bool goSoldier_InSyncMove(goSoldier* creature);
/// The creature shown or hidden.
void goSoldier_SetVisible(goSoldier* creature, bool visible);
/// The creature's script update (its dying without a death update).
void goSoldier_UpdateScript(goSoldier* creature);

/// The move system's ScaleMoveSpeeds on the creature's move system: the movement code installs
/// it (app/services); nothing until then.
void goSoldier_ScaleMoveSpeeds(goSoldier* creature, float factor);
void hfsmMachineSeams_InstallMoveScale(void (*scale)(goSoldier*, float));
/// Whether the creature's move system plays a combat move (ms::MoveSystem::IsInCombatMove):
/// the movement code installs it; false until then.
bool goSoldier_IsInCombatMove(goSoldier* creature);
void hfsmMachineSeams_InstallCombatMove(bool (*combat)(goSoldier*));
/// goSoldier_InSyncMove's answer: the movement code installs it (app/services).
void hfsmMachineSeams_InstallSyncMove(bool (*inSyncMove)(goSoldier*));
/// The enemy machine's set-up (goAI::CreateCreature and goAI::InitFromSpawn of the spawn record
/// its instance data hold), its initial move (goAI::RunSpawnHooks) and its spawn-point test
/// (not goAI::IsSpawnPointClear): the app installs them (app/services); nothing until then.
void hfsmMachineSeams_InstallAISpawn(void (*setup)(goAI*, bhvrHFSMClient*),
                                     const dc::tMove* (*spawn)(goAI*, bhvrHFSMClient*),
                                     bool (*spawnBlocked)(goAI*));

/// The reactive creature's two Lua hooks: the app installs them (app/services); nothing until then.
void hfsmMachineSeams_InstallReactiveHooks(void (*spawned)(goReactiveController*),
                                           void (*destroyed)(goReactiveController*));

/// The reactive machine's saved state: the lookup of an object's saved record and the binding
/// of its controller to it. The save code installs them (app/services); nothing until then.
void hfsmMachineSeams_InstallSaveState(bool (*lookup)(goGameObject*, void*, goReactiveController*),
                                       void (*bind)(goGameObject*, goReactiveController*));
/// Sets only LevelRespawn_StoreRecord's hook (the level save slot's entry of the object).
void hfsmMachineSeams_InstallRespawnStore(void (*store)(goGameObject*, const void*));

struct hfsmMachineSeamHooks {
    void (*playerSetup)(goPlayer*, bhvrHFSMClient*);
    void (*playerRespawn)(goPlayer*);
    void (*playerUpdate)(goPlayer*);
    void (*playerReset)(goPlayer*);
    void (*playerDeathTimes)(goPlayer*);
    void (*fullHealth)();
    void (*bodyParts)(goSoldier*, bool);
    void (*setHealth)(goSoldier*, float, bool);
    void (*die)(goSoldier*, int32_t, int32_t);
    void (*bladeLights)(goSoldier*, float);
    uint32_t* (*mediumWords)(goSoldier*);
    void (*stopMoves)(goSoldier*);
    void (*markerCallback)(goGameObject*, int32_t);
    void (*markerFlag)(goGameObject*);
    void (*emitOrbs)(goSoldier*, uint64_t);
    void (*aiMain)(goAI*);
    void (*aiPost)(goAI*);
    const dc::tMove* (*aiSpawn)(goAI*, bhvrHFSMClient*);
    const dc::tMove* (*primaryMove)(goSoldier*, bool*);
    void (*scaleMoveSpeeds)(goSoldier*, float);
    bool (*combatMove)(goSoldier*);
    void (*aiSetup)(goAI*, bhvrHFSMClient*);
    void (*aiReset)(goAI*);
    bool (*attackSlot)(goAI*);
    uint16_t (*profileFlags)(goCreatureController*);
    bool (*canTriggerMove)(goCreatureController*);
    bool (*spawnBlocked)(goAI*);
    bool (*inSyncMove)(goSoldier*);
    void (*setVisible)(goSoldier*, bool);
    void (*updateScript)(goSoldier*);
    goReactiveController* (*reactiveCreate)(bhvrHFSMClient*, uint64_t, const void*);
    void (*reactivePaused)(goReactiveController*, bool, bool);
    bool (*spawnInProgress)();
    void (*spawnedHook)(goReactiveController*);
    void (*destroyedHook)(goReactiveController*);
    bool (*saveLookup)(goGameObject*, void*, goReactiveController*);
    void (*savePlacement)(goGameObject*, void*);
    void (*saveBind)(goGameObject*, goReactiveController*);
    void (*respawnStore)(goGameObject*, const void*);
    bool (*despawnOwner)(goGameObject*);
    void (*destroySpawned)(goGameObject*);
    void (*vehicleSetup)(goVehicleController*, uint64_t, uint8_t, int16_t, uint8_t);
    void (*vehicleUpdate)(goVehicleController*);
    const dc::tMove* (*vehicleInitialMove)(goVehicleController*);
    void (*passengers)(goVehicleController*);
    void (*releaseRider)(goVehicleController*, ws::Controller*);
    void (*spawnParameters)(goSoldier*, const void*);
    void (*moveStartValue)(goSoldier*, float);
    void (*cameraJoint)(goSoldier*, int32_t);
    void (*poseVariant)(goGameObject*, int32_t);
    void (*spawnWithoutHealth)();
};

/// Every hook (null: all of them gone, the movement code's too).
void hfsmMachineSeams_Install(const hfsmMachineSeamHooks* hooks);
