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
class goGameObject;
class goPlayer;
class goReactiveController;
class goSoldier;
class goVehicleController;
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
/// The enemy's think (event 103) and its post update (event 104).
void goAI_UpdateMain(goAI* ai);
void goAI_UpdatePost(goAI* ai);
/// Set-up from the client's object and instance data (the machine's Start).
void goAI_Setup(goAI* ai, bhvrHFSMClient* client);
/// The creature's initial branch: the move it plays, or null when none was started.
const dc::tMove* goAI_Spawn(goAI* ai, bhvrHFSMClient* client);
void goVehicleController_Setup(goVehicleController* vehicle, bhvrHFSMClient* client);
void goVehicleController_Update(goVehicleController* vehicle);
const dc::tMove* goVehicleController_StartInitialMove(goVehicleController* vehicle, bhvrHFSMClient* client);
/// The reactive creature's controller made for the client (null), its frame update and its
/// shutdown.
goReactiveController* goReactive_Create(bhvrHFSMClient* client);
void goReactive_Update(goReactiveController* reactive);
void goReactive_Shutdown(goReactiveController* reactive);
/// The tMove the creature's primary running move plays; null when no running move is primary.
/// `anyRunning` tells whether a primary move runs at all.
const dc::tMove* goSoldier_PrimaryMovePlays(goSoldier* creature, bool* anyPrimary);

/// The move system's ScaleMoveSpeeds on the creature's move system: the movement code installs
/// it (app/services); nothing until then.
void goSoldier_ScaleMoveSpeeds(goSoldier* creature, float factor);
void hfsmMachineSeams_InstallMoveScale(void (*scale)(goSoldier*, float));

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
};

/// Every hook (null: all of them gone, the movement code's too).
void hfsmMachineSeams_Install(const hfsmMachineSeamHooks* hooks);
