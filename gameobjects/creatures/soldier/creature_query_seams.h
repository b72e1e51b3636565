// What the saved state, movement queries, turning, look-at and camera-target code of creatures
// calls in subsystems that are not built yet. Each stand-in does nothing and answers the neutral
// value written beside it; the rows of app/seams.h list them. Tests install recording doubles
// with CreatureQuerySeams_Install. Main thread.
#pragma once

#include <cstdint>

class goCreatureController;
class goGameObject;
class goCreature;
class goSoldier;
struct LookAtEntry;

// AI: the controller's 7-bit saved state value; 10 (the value that is not saved), nothing.
uint8_t goCreatureController_GetSavedValue(goCreatureController* controller);
void goCreatureController_SetSavedValue(goCreatureController* controller, uint8_t value);
// AI: the look-at system's entry of an object id (made when `create`); null (no look-at system).
LookAtEntry* LookAt_GetEntry(uint64_t objectId, bool create);
// AI: the ten look-at defaults of the creature's data record; false (none).
bool goCreature_LookAtDefaults(goCreature* creature, float out[10]);

// Level entities: every world marker of the object shown or hidden (Marker_ForEachOfGameObject
// with SetMarkerVisible); nothing. Whether the object carries the marker of the id
// (Marker_FindByGameObjectAndId); false.
void goSoldier_SetMarkersVisible(goGameObject* object, bool visible);
bool Marker_ObjectHasMarker(goGameObject* object, uint64_t markerId);
// User interface: bit 0 of the creature's UI marker element flags set; nothing.
void UIMarkerElement_ShowCreature(goSoldier* soldier);

// Animation: the manual advance of the first animation client (bit 0 of its manual-update word,
// Advance (dt, true) on every top-level node of kind 2, ApplyPose); nothing.
void anmClient_AdvanceManually(goGameObject* object, float dt);
// Procedural animation and physics: the procedural client's ragdoll bodies disabled or enabled
// through their servers; nothing.
void goCreature_SetRagdollBodiesEnabled(goGameObject* object, bool enabled);
// Movement: bit 1 of the flag word of the move system's linked record; false, nothing (no
// linked record).
bool msMoveSystem_LinkedRecordFlag(goCreature* creature, bool* out);
void msMoveSystem_SetLinkedRecordFlag(goCreature* creature, bool on);
// Movement: whether the creature takes part in a synchronised move (leader flag or partners);
// false. Whether a freeze state holds the creature; false is the creature code's own
// (FreezeStates_FindHolding).
bool msSyncMove_IsParticipant(goSoldier* soldier);
// Vehicles: the state byte of the rider's vehicle creature when its tb::Vehicle has custom
// type 3; -1 (no vehicle).
int32_t tbVehicle_StateOfType3(goSoldier* vehicleCreature);
// Game objects: whether the level context forbids time-group changes for the object's pool;
// false.
bool goLevel_LocksTimeGroup(goGameObject* object);

/// Test doubles, one per stand-in; null keeps the neutral answer.
struct CreatureQuerySeamHooks {
    uint8_t (*getSavedValue)(goCreatureController*);
    void (*setSavedValue)(goCreatureController*, uint8_t);
    LookAtEntry* (*lookAtEntry)(uint64_t, bool);
    bool (*lookAtDefaults)(goCreature*, float*);
    void (*setMarkersVisible)(goGameObject*, bool);
    bool (*hasMarker)(goGameObject*, uint64_t);
    void (*uiShow)(goSoldier*);
    void (*advance)(goGameObject*, float);
    void (*ragdoll)(goGameObject*, bool);
    bool (*linkedFlag)(goCreature*, bool*);
    void (*setLinkedFlag)(goCreature*, bool);
    bool (*syncParticipant)(goSoldier*);
    int32_t (*vehicleState)(goSoldier*);
    bool (*locksTimeGroup)(goGameObject*);
};
void CreatureQuerySeams_Install(const CreatureQuerySeamHooks* hooks);
