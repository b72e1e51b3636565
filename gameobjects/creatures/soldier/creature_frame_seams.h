// What the soldier's frame update, upkeep and probes call in subsystems not built yet. Each
// stand-in does nothing and answers the neutral value written beside it; app/seams.cpp lists
// them. Tests install recording doubles with CreatureFrameSeams_Install. Main thread, but for
// the ray cast, which a motion job may call too.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;
class goGameObject;
struct CreaturePerceptionSet;
struct ContactEvent;

/// A ray against the primary physics world that ignores one object: the first hit's point,
/// normal and surface flags (surface set when it has a surface record).
struct CreatureRayHit {
    Vec4 point;
    Vec4 normal;
    uint32_t surfaceFlags;
    const void* surface;
};
struct CreatureRayQuery {
    Vec4 from;
    Vec4 to;
    uint32_t filter[2];
    const goGameObject* ignore;
};

struct CreatureFrameSeamHooks {
    // Creatures' world markers: the marker's per-frame refresh.
    void (*updateWorldMarker)(goSoldier*);
    // Creatures' death: the per-frame death step, a forced death of a cause, a delayed dying,
    // the removal of a dead creature.
    void (*updateDeath)(goSoldier*);
    void (*die)(goSoldier*, bool forced, int32_t cause);
    void (*startDyingWithDelay)(goSoldier*, float delay, int32_t flag);
    void (*removeDead)(goSoldier*, int32_t how);
    // Creatures' interactions: the interaction aborted and the "SonInteraction" flag cleared.
    void (*forceAbortInteraction)(goSoldier*);
    // Creatures' contact effects: the footfalls of the frame.
    void (*emitFootfallEffects)(goSoldier*);
    // Creatures' hit zones: a contact event handed to a soldier.
    void (*contactEvent)(goSoldier*, const ContactEvent&);
    // AI: the action state (0: none; neutral 1), the check of an AI record against the player,
    // the decision object's update and the decision job.
    int32_t (*actionState)(goSoldier*);
    bool (*checkAgainstPlayer)(goSoldier*);
    void (*decisionUpdate)(goSoldier*, void* jobRecord, float dt);
    /// The creature's fight book refreshed (tFightSystem::Update); nothing.
    void (*fightBookUpdate)(goSoldier*, float dt);
    void (*decisionSubmit)(goSoldier*, const CreaturePerceptionSet&, float dt);
    bool (*aiPerception)(goSoldier*, CreaturePerceptionSet*);
    // Movement: the effect set's entries started and stopped, an effect slot's effect finished;
    // the traversal controller's free-movement mode and, while in it, the facing input is read
    // against; a move of the creature's move set started by
    // id (ms::MoveRequest::Execute, flags 1): true when it started.
    void (*effectSetStart)(goSoldier*, int32_t setId);
    void (*effectSetStop)(goSoldier*);
    bool (*effectFinished)(goSoldier*, goGameObject* effect);
    void (*traversalFreeMovement)(goSoldier*, bool on);
    bool (*traversalFreeFacing)(goSoldier*, Vec4* facing);
    bool (*executeMove)(goSoldier*, int32_t moveId);
    // Animation: the reduced path's locomotion update of the tAnimSystem.
    void (*updateLocomotion)(goSoldier*, float direction, float speed, bool moving);
    // Physics: the ray cast (the game installs the physics world's CastClosest).
    bool (*castRay)(const CreatureRayQuery&, CreatureRayHit*);
};

void CreatureFrameSeams_Install(const CreatureFrameSeamHooks* hooks);
const CreatureFrameSeamHooks& CreatureFrameSeams_Installed();
/// Sets only the ray cast (the physics world's), leaving the others.
void CreatureFrameSeams_InstallRayCast(bool (*castRay)(const CreatureRayQuery&, CreatureRayHit*));

void goSoldier_UpdateWorldMarker(goSoldier* soldier);
void goSoldier_UpdateDeath(goSoldier* soldier);
void goSoldier_Die(goSoldier* soldier, bool forced, int32_t cause);
void goSoldier_StartDyingWithDelay(goSoldier* soldier, float delay, int32_t flag);
void goSoldier_RemoveDead(goSoldier* soldier, int32_t how);
void goSoldier_ForceAbortInteraction(goSoldier* soldier);
void goSoldier_EmitFootfallEffects(goSoldier* soldier);
void goSoldier_HandleContactEvent(goSoldier* soldier, const ContactEvent& event);
int32_t goSoldier_GetActionState(goSoldier* soldier);
bool goAI_CheckAgainstPlayer(goSoldier* soldier);
void DecisionObject_Update(goSoldier* soldier, void* jobRecord, float dt);
void goSoldier_UpdateFightBook(goSoldier* soldier, float dt);
void DecisionJob_Submit(goSoldier* soldier, const CreaturePerceptionSet& set, float dt);
/// The AI controller's perception set; false (no AI perception: the neutral set is used).
bool goAI_CopyPerception(goSoldier* soldier, CreaturePerceptionSet* out);
void EffectSet_Start(goSoldier* soldier, int32_t setId);
void EffectSet_Stop(goSoldier* soldier);
/// True (a slot's effect counts as finished, so it is released).
bool EffectSet_IsFinished(goSoldier* soldier, goGameObject* effect);
void TraversalController_SetFreeMovement(goSoldier* soldier, bool on);
/// False (not in free movement): the camera's view frames the input.
bool TraversalController_FreeMovementFacing(goSoldier* soldier, Vec4* facing);
bool ms_MoveRequest_ExecuteById(goSoldier* soldier, int32_t moveId);
void tAnimSystem_UpdateLocomotion(goSoldier* soldier, float direction, float speed, bool moving);
/// False (no physics world: nothing is hit).
bool CreatureRay_Cast(const CreatureRayQuery& query, CreatureRayHit* hit);
