// What the creature controllers and bodies call in subsystems that are not built yet: the
// creature code's own bodies (construction, set-up, update, teardown, motion), the move system
// and meters, the AI's reactive state machine and binding, the pickups' global game data and
// inventory summary, the weapons' bank stack and the HUD's health meter. Each stand-in does
// nothing and answers the neutral value written beside it; the rows of app/seams.h list them.
// Tests install recording doubles with goCreatureSeams_Install. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>

class goCreature;
class goCreatureCollision;
class goSoldier;
class goPlayer;
class goAI;
class goCreatureController;
class goReactiveController;
class goGameObject;
class Inventory;
namespace pickup {
class Base;
}
namespace ws {
class Controller;
}
struct PickupDatabaseList;
struct CreatureSpeedWindow;
struct CreatureMotionRecord;
namespace dc {
struct tCreature;
struct tGlobal_tFreezeSpeeds;
struct tMove;
struct tTargetTest;
} // namespace dc

/// A difficulty entry of the global game data: the six factors of its modifier set, in the
/// record's order. AIs' damage scales by damageTaken (what the player takes).
struct goDifficultyEntry {
    float damageDealt = 1.0f;
    float damageTaken = 1.0f;
    float maxHealth = 1.0f;
    float stun = 1.0f;
    float healthOrb = 1.0f;
    float weaponOrb = 1.0f;
};

/// An entry of a breadth-first sorted table: {value, key}; a key of all ones is an empty place.
struct goBreadthFirstEntry {
    uint64_t value;
    uint64_t key;
};
static_assert(sizeof(goBreadthFirstEntry) == 16);

// Creatures: the creature code's bodies of the frame built here (the frame update is
// soldier/creature_update.h).

/// The reset's health set to the health meter's attribute-scaled maximum (goCreature::SetHealth);
/// nothing (Creatures' health).
void goCreature_SetHealthToMaximum(goCreature* creature);
/// A marker element of the object on the joint (-1: the object) with the id and flags; null
/// (no marker system: none is made).
void* Marker_Create(goGameObject* object, int32_t joint, uint64_t markerId, uint32_t flags);
/// The object's marker of the id removed; nothing.
void Marker_RemoveFromGameObject(goGameObject* object, uint64_t markerId);
/// The switch group's state set on the sound object of the creature's default sound emitter,
/// when the sound kit knows both names; nothing.
void goCreature_SetSoundSwitch(goCreature* creature, const char* group, const char* state);
/// The pending sound events of the player's default sound emitter flushed; nothing.
void goCreature_FlushPlayerSounds(goCreature* creature);
/// The saved-state record's copy of a spawn transform stored with `store`; nothing.
void goCreature_SetSpawnTransformBody(goCreature* creature, const Mat44& matrix, bool store);
/// The registered record of the name hash and kind in any package (goFindClientByHash), for a
/// resource the object's own package lacks; null until the game installs it.
void* goCreature_FindSoundRecordByHash(goCreature* creature, uint64_t nameHash, int32_t kind);
/// The camera state's stored direction; false (no camera state).
bool CameraState_StoredDirection(Vec4* out);
/// The AI's current decision-tree action completed; nothing (AI).
void goAI_CommitDTreeSlot(goAI* ai);
void goSoldier_FillMotionSnapshot(void* record, goSoldier* soldier);
/// The camera state's mode; 0 (no camera state).
int32_t CameraState_Mode();
/// The camera's teleport flag set and the relative change stored for it to apply; nothing.
void CameraState_ApplyTeleport(const Mat44& delta);
/// Flag 0x10 of the input source record of the controller that receives input; nothing.
void InputSource_MarkPlaced(goCreatureController* controller);
/// The local player's controller: g_player (tests may install another).
goPlayer* goPlayer_Current();
/// The rest of the player's teardown once its lock marker is released (the target display,
/// candidate table and off-screen indicators); nothing.
void goPlayer_TeardownBody(goPlayer* player);
/// The player's pickup selection (PlayerPickups_Select, which the pickup services install);
/// nothing without it.
void goPlayer_ActivatePickupBody(goPlayer* player, int32_t pickup, bool quiet);

// The soldier's life cycle (go_soldier_lifecycle.cpp): the steps of its reset, collision reset
// and teardown that belong to subsystems not built yet; each does nothing.

/// Construction: the creature data's 48-byte block at its offset 1128 copied into the object's
/// linked client record when that record asks for the creature's values, with its name pointer
/// (Physics); the locomotion record made and listed, and the traversal record (Movement).
void goSoldier_CopyLinkedClientValues(goSoldier* soldier, const dc::tCreature* data);
void goSoldier_CreateLocomotion(goSoldier* soldier);
/// Set-up: the death record set up with the soldier's death-permission callback (Creatures' death); the
/// object registered with the Lua server (Lua host); flag 8 on every client of kind 3 of the
/// object once the motion record is first owned (Creatures' motion job); the camera-target mask
/// applied (Creatures' camera targets); the animation state record's flag 0x800 and the package
/// data's variant (Animation). The attachment system made when the data has attachments, reset
/// and empty; the data's default move, null (Movement).
/// The voice arbitration record of a creature handle added (0: the default record) and removed,
/// and a creature handle's banter registration (a fact list of the dialogue's pool); the app
/// installs the voice arbitrator's and the banter system's.
void goCreature_AddSpeaker(TypedHandle creature);
void goCreature_RemoveSpeaker(TypedHandle creature);
void goCreature_TrackBanterCreature(TypedHandle creature);
void goSoldier_InitDeathRecord(goSoldier* soldier);
void LuaServer_RegisterObject(goGameObject* object);
void goSoldier_MarkMotionClients(goSoldier* soldier);
void goSoldier_ApplyAnimVariant(goSoldier* soldier);
void* goSoldier_CreateAttachmentSystem(goSoldier* soldier);
const void* goSoldier_DefaultMove(goSoldier* soldier);

/// Reset (with the move system, synchronised move and tAnimSystem resets of object_seams.h):
/// both motion parameter blocks to their defaults (Movement).
void CreatureMotionParams_InitDefaults(goSoldier* soldier);
/// The bank stack emptied, and one bank of the creature data's list inserted at a priority (none
/// when the data has no such bank; a full stack logs and keeps what it has).
void BankStack_Clear(goSoldier* soldier);
void BankStack_Insert(goSoldier* soldier, int32_t bankIndex, int32_t priority);
/// The attachment system reset, when the soldier has one.
void goSoldier_ResetAttachmentSystem(goSoldier* soldier);
/// The creature's death record found by its handle and reset from the data (Creatures' death).
void goSoldier_ResetDeathRecord(goSoldier* soldier);
/// Every joint the data's disabled-joint sets name enabled again and the visibility propagated
/// (Animation).
void goSoldier_EnableDisabledJoints(goSoldier* soldier);
/// The global freeze tuning list; null, 0 (Pickups' global game data).
const dc::tGlobal_tFreezeSpeeds* GlobalGameData_FreezeTuning(int32_t* count);
/// Collision reset: flag 4 of the locomotion record (Movement); the tAnimSystem root transform to
/// identity with its counter 0 (Procedural animation); the object's physics clients of kind 6,
/// their transform copied to the previous one (copyPrevious) or state 1 moved to 2 (Physics);
/// the player's global collision flag 0x80, two global values cleared and the world map
/// refreshed (Quests).
void Locomotion_MarkCollisionReset(goSoldier* soldier);
void tAnimSystem_ResetRoot(goSoldier* soldier);
void goSoldier_ResetPhysicsClients(goSoldier* soldier, bool copyPrevious);
void goSoldier_PlayerCollisionReset(goSoldier* soldier);
/// Teardown: the motion record's job state cleared (its job flags and bits, the partner name and
/// value and the job's reference direction); the attachment sets'
/// throwables released (Weapons), the attachment system destroyed, the bank stack emptied; the
/// object's Lua clients destroyed (the app installs the server's); the controller-data record returned (AI);
/// a synchronised move broken or left (Movement); the creature's entry of the global handle map erased
/// (Creatures); the
/// locomotion and traversal records returned and the effect slots' objects released (Movement).
void MotionRecord_ReleaseJob(CreatureMotionRecord* record);
void goSoldier_ReleaseThrowables(goSoldier* soldier);
void LuaServer_UnregisterObject(goGameObject* object);
void goSoldier_ReleaseControllerData(goSoldier* soldier);
void goSoldier_EndSyncMove(goSoldier* soldier);
void goSoldier_EraseHandleMapEntry(goSoldier* soldier);
void goSoldier_DestroyAttachmentSystem(goSoldier* soldier);
/// A released object let go by the attachment system (Weapons).
void goSoldier_AttachmentsReleaseObject(goSoldier* soldier, goGameObject* object);
void BankStack_Release(goSoldier* soldier);
void goSoldier_FreeLocomotion(goSoldier* soldier);
void EffectSet_ReleaseAll(goSoldier* soldier);

// Creature movement: the move system, the creature-motion list, meters, the target picker.

void msMoveSystem_SetTarget(goSoldier* creature, TypedHandle target);
void msMoveSystem_PlayMoveByHash(goSoldier* creature, uint64_t moveHash);
/// Queues a move request of the kind with the value (a blend time for kind 6).
void msMoveSystem_PlayMove(goSoldier* creature, const void* move, int32_t requestKind, float value);
/// Queues a controller's request for a plain command on the move with the blend time (-1: the
/// move's own), when the move is one of the creature's move set (by identity); nothing otherwise.
void msMoveSystem_PlayMoveData(goSoldier* creature, const dc::tMove* move, float blend = -1.0f);
void msMoveSystem_StopMoveByHash(goSoldier* creature, uint64_t moveHash);
void msMoveSystem_StopCurrentMove(goSoldier* creature);
/// Whether the move system or one of its running moves carries CmbtNotFreezable; false.
bool msMoveSystem_CarriesNotFreezable(goSoldier* creature);
/// The move system's per-frame step (the creature update runs it first).
void msMoveSystem_Update(goSoldier* creature);
void CreatureMotionList_SetDesiredFacing(goSoldier* creature, const Vec4& facing);
/// The speed window of the creature's first running move with the speed-override flag (4);
/// false (no such move).
bool msMoveSystem_SpeedOverrideWindow(goCreature* creature, CreatureSpeedWindow* out);
/// The game objects of the creature's animation system (the one it holds, then its list), at
/// most capacity of them; 0 (none).
int32_t tAnimSystem_Objects(goCreature* creature, goGameObject** out, int32_t capacity);
/// The best-ranked creature within radius and angle of the creature by the picker entries; 0.
TypedHandle goSoldier_BroadcastStimulus(goSoldier* creature, float radius, float angle, uint32_t count,
                                        dc::tTargetTest* const* entries);

// AI: the control kind kept in the vehicle of a vehicle creature's game object (false: no
// vehicle, the kind stays).
bool goSoldier_VehicleControlKind(const goSoldier* creature, uint32_t* kind);

// Vehicles: after its controls, a pad controller's input read takes the pad's orientation and
// stick data into its state. False when no reader ran, so the pad is as it was.
bool VehicleControl_ReadPadState(ws::Controller* controller);

// Pickups: the global game data and the inventory's summary.
/// The current difficulty's entry; null (none).
const goDifficultyEntry* GlobalGameData_CurrentDifficulty();
/// The global override factor while its switch is on; false (off).
bool GlobalGameData_OverrideFactor(float* factor);
/// The global invulnerability switch and the player-immortal switch; false.
bool GlobalGameData_Invulnerable();
bool GlobalGameData_PlayerImmortal();
/// The player's stun-maximum switch (its stun scale 10000); false.
bool GlobalGameData_StunMaximum();
/// The weapon-orb factor while its switch is on; false (off).
bool GlobalGameData_WeaponOrbFactor(float* factor);
/// The tag table {mask, tag hash} in breadth-first order; null, 0.
const goBreadthFirstEntry* GlobalGameData_TagTable(uint32_t* count);
/// The name of the pickup slot definition of the index; null ("Unnamed").
const char* GlobalGameData_PickupSlotName(int32_t slot);
void PickupSlots_RefreshSummary(Inventory* inventory);
/// Puts the pickup of the database index into the inventory (PickupSlots_AssignPickup with the
/// write reason, source the giving goSoldier or null); nothing.
void goInventory_AssignPickup(Inventory* inventory, int32_t pickup, int32_t stage, void* source,
                              int32_t reason);
/// The pickup database's named lists; null, 0 (no database).
const PickupDatabaseList* PickupDatabase_Lists(int32_t* count);

// User interface: the HUD's three health-meter values (event 312 when one changed; 0, 0, 0 hides
// the enemy meter). The app installs the interface's BhvrEvent_SetTriple312 as the hook.
void goCreature_SetHealthMeter(int32_t a, int32_t b, int32_t c);
/// A behaviour event with no arguments to every UI machine (the interface's UI_PostEvent).
void goCreature_PostUIEvent(int32_t id);
/// The boat state byte of the object's vehicle when it is a boat; -1 (none, or not a boat).
int32_t goVehicle_BoatState(const goGameObject* object);
/// The control update of the object's vehicle (tb::Vehicle) driven through the controls with
/// the tuning by the driver in the first seat; null controls: no rider (its controls released).
/// Nothing without a vehicle (the app installs the vehicle module's).
void goVehicle_ControlUpdate(goGameObject* object, const ws::Controller* controls, const void* tuning,
                             goSoldier* driver);
/// The dismount of the rider from the vehicle creature: a synchronised move of the vehicle
/// with the rider as its participant (the movement's, installed by the app); nothing.
void goVehicle_StartDismountMove(goSoldier* vehicle, goSoldier* rider);
/// The conditions of the point of interest the creature holds evaluated, a point its object no
/// longer owns released (Navigation); nothing.
void goCreature_UpdatePointOfInterest(goSoldier* creature);

/// Test doubles, one per stand-in; null keeps the neutral answer. The health meter's is the real
/// interface's in the game.
struct goCreatureSeamHooks {
    void (*setHealthToMaximum)(goCreature*);
    void (*setSoundSwitch)(goCreature*, const char*, const char*);
    void* (*markerCreate)(goGameObject*, int32_t, uint64_t, uint32_t);
    void (*markerRemove)(goGameObject*, uint64_t);
    void (*flushPlayerSounds)(goCreature*);
    void (*setSpawnTransform)(goCreature*, const Mat44&, bool);
    void* (*findSoundRecord)(goCreature*, uint64_t, int32_t);
    bool (*cameraDirection)(Vec4*);
    void (*commitDTreeSlot)(goAI*);
    void (*fillMotionSnapshot)(void*, goSoldier*);
    goPlayer* (*currentPlayer)();
    void (*playerTeardown)(goPlayer*);
    void (*playerActivatePickup)(goPlayer*, int32_t, bool);
    void (*setTarget)(goSoldier*, TypedHandle);
    void (*playMoveByHash)(goSoldier*, uint64_t);
    void (*playMove)(goSoldier*, const void*, int32_t, float);
    void (*playMoveData)(goSoldier*, const dc::tMove*, float);
    void (*stopMoveByHash)(goSoldier*, uint64_t);
    void (*stopCurrentMove)(goSoldier*);
    bool (*notFreezable)(goSoldier*);
    void (*moveSystemUpdate)(goSoldier*);
    void (*desiredFacing)(goSoldier*, const Vec4&);
    void (*createLocomotion)(goSoldier*);
    void (*freeLocomotion)(goSoldier*);
    TypedHandle (*broadcastStimulus)(goSoldier*, float, float, uint32_t, dc::tTargetTest* const*);
    bool (*vehicleControlKind)(const goSoldier*, uint32_t*);
    void (*readPadState)(ws::Controller*);
    const goDifficultyEntry* (*difficulty)();
    bool (*overrideFactor)(float*);
    bool (*invulnerable)();
    bool (*playerImmortal)();
    bool (*stunMaximum)();
    bool (*weaponOrbFactor)(float*);
    const goBreadthFirstEntry* (*tagTable)(uint32_t*);
    const char* (*pickupSlotName)(int32_t);
    void (*refreshSummary)(Inventory*);
    void (*assignPickup)(Inventory*, int32_t, int32_t, void*, int32_t);
    const PickupDatabaseList* (*pickupLists)(int32_t*);
    void (*setTriple312)(int32_t, int32_t, int32_t);
    void (*postUIEvent)(int32_t);
    int32_t (*boatState)(const goGameObject*);
    void (*vehicleControlUpdate)(goGameObject*, const ws::Controller*, const void*, goSoldier*);
    void (*dismountMove)(goSoldier*, goSoldier*);
    void (*pointOfInterest)(goSoldier*);
    bool (*speedWindow)(goCreature*, CreatureSpeedWindow*);
    int32_t (*animObjects)(goCreature*, goGameObject**, int32_t);
    int32_t (*cameraMode)();
    void (*cameraTeleport)(const Mat44&);
    void (*inputPlaced)(goCreatureController*);
    /// Every soldier life-cycle stand-in above reports its name here (value: a flag, a bank or
    /// a priority where it takes one).
    void (*soldierStep)(goSoldier*, const char* step, int32_t value);
    void (*luaRegister)(goGameObject*);
    void (*luaUnregister)(goGameObject*);
    void (*addSpeaker)(TypedHandle);
    void (*removeSpeaker)(TypedHandle);
    void (*trackBanterCreature)(TypedHandle);
    /// A slot's pickup instance: its pickup id (-1), stage (0), whether its features exist
    /// (false) and whether it is activated (false); and its removal as the table empties
    /// (nothing).
    int32_t (*instancePickup)(const pickup::Base*);
    int32_t (*instanceStage)(const pickup::Base*);
    bool (*instanceApplied)(const pickup::Base*);
    bool (*instanceActivated)(const pickup::Base*);
    void (*instanceRemoveFromSlot)(pickup::Base*, Inventory*, int32_t);
    void (*instanceStopUse)(pickup::Base*);
    /// The six factors an equipped item's stage carries (false: it carries none).
    bool (*instanceFactors)(const pickup::Base*, float out[6]);
};

/// Installs test doubles (null restores the neutral answers).
void goCreatureSeams_Install(const goCreatureSeamHooks* hooks);
/// The hooks installed so far, for an installer that sets some and keeps the others.
const goCreatureSeamHooks& goCreatureSeams_Installed();
/// Sets only the Lua server's two hooks (a creature object's script client made at set-up, and
/// every script client of the object destroyed at teardown), leaving the others.
void goCreatureSeams_InstallLuaServer(void (*registerObject)(goGameObject*),
                                      void (*unregisterObject)(goGameObject*));
/// Sets only the voice arbitrator's and the banter registration's three hooks.
void goCreatureSeams_InstallVoice(void (*addSpeaker)(TypedHandle), void (*removeSpeaker)(TypedHandle),
                                  void (*trackBanterCreature)(TypedHandle));
/// Sets only the five pickup-instance hooks, leaving the others.
void goCreatureSeams_InstallPickupInstances(int32_t (*pickup)(const pickup::Base*),
                                            int32_t (*stage)(const pickup::Base*),
                                            bool (*applied)(const pickup::Base*),
                                            bool (*activated)(const pickup::Base*),
                                            void (*removeFromSlot)(pickup::Base*, Inventory*, int32_t));
int32_t goPickupInstance_Pickup(const pickup::Base* instance);
int32_t goPickupInstance_Stage(const pickup::Base* instance);
bool goPickupInstance_Applied(const pickup::Base* instance);
bool goPickupInstance_Activated(const pickup::Base* instance);
void goPickupInstance_RemoveFromSlot(pickup::Base* instance, Inventory* inventory, int32_t slot);
/// Sets only the hook that gives up an instance's use (PickupSlotRecord::StopUseFeatures).
void goCreatureSeams_InstallPickupStopUse(void (*stopUse)(pickup::Base*));
void goPickupInstance_StopUse(pickup::Base* instance);
/// Sets only the hook that reads an instance's equipment factors.
void goCreatureSeams_InstallPickupFactors(bool (*factors)(const pickup::Base*, float out[6]));
/// The instance's six equipment factors (damage dealt, damage taken, maximum health, stun, health
/// orb, weapon orb); false, out untouched, when it carries none.
bool goPickupInstance_Factors(const pickup::Base* instance, float out[6]);
/// Sets only the pickups' four hooks (the difficulty entry, slot names, the table's summary and
/// the assignment), leaving the others: the pickup module installs them once it is bound.
void goCreatureSeams_InstallPickups(const goDifficultyEntry* (*difficulty)(),
                                    const char* (*pickupSlotName)(int32_t),
                                    void (*refreshSummary)(Inventory*),
                                    void (*assignPickup)(Inventory*, int32_t, int32_t, void*, int32_t));
