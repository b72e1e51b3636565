// The locomotion controller's view of a real soldier: its sample, move input record and the
// creature-side seams (creation, release, the desired facing) it answers.
#include "gameplay/movement/locomotion/locomotion_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "gameplay/pickups/combat_status.h"

namespace ms {

namespace {

// Compared with the creature's controlKind in SampleSoldier; for any other value both controller
// flags are false.
constexpr uint32_t kControlPlayer = 4;
constexpr uint32_t kControlAI = 8;

// What yielding to the player weighs: where the player stands, whether this is the companion
// (it keeps a smaller gap), the game's combat state and the two motion priorities, compared only
// when both creatures have a motion record.
void SampleYield(goSoldier* creature, LocomotionCreatureSample* out) {
    const goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    // A player without a creature, or whose creature has no game object, counts as absent.
    // playerPosition is then not written, so hasPlayer has to be checked before it is read.
    out->hasPlayer = hero != nullptr && hero->gameObject != nullptr;
    out->outranksPlayer = false;
    if (out->hasPlayer) {
        Vec4 at;
        hero->GetWorldPosition(&at);
        out->playerPosition = Vec4_WithW(at, 1.0f);
        const CreatureMotionRecord* own = creature->motionRecord;
        const CreatureMotionRecord* theirs = hero->motionRecord;
        // Equal priorities count as outranking: 3 against 3 gives true, 2 against 3 gives false.
        // If either motion record is missing, the false set above stands.
        out->outranksPlayer = own != nullptr && theirs != nullptr &&
                              own->motion.params.movementPriority >= theirs->motion.params.movementPriority;
    }
    const LocomotionCreatureHooks& hooks = LocomotionCreature_Installed();
    out->companion = hooks.companion != nullptr && hooks.companion() == creature;
    out->combat = CombatStatus_IsInCombat();
}

// Fills the sample the controller works from. It returns false before writing anything when the
// creature or its game object is missing, so the caller must not take the contents as fresh then.
bool SampleSoldier(goSoldier* creature, LocomotionCreatureSample* out) {
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    Mat44 world = Mat44_Identity();
    creature->GetWorldMatrix(&world);
    // The matrix keeps its axes and translation in rows: row 3 is the position, row 2 the z axis,
    // row 0 the side axis. Points get w = 1 and directions w = 0.
    out->position = Vec4_WithW(Mat44_Row(world, 3), 1.0f);
    out->zAxis = Vec4_WithW(Mat44_Row(world, 2), 0.0f);
    out->sideAxis = Vec4_WithW(Mat44_Row(world, 0), 0.0f);
    out->velocity = Vec4_WithW(creature->velocity, 0.0f);
    // This scaled time is what drives the forced move's clock; at 0 that move neither advances nor
    // changes its speed.
    out->frameTime = creature->GetScaledDeltaTime();
    out->playerController = creature->controlKind == kControlPlayer;
    out->aiController = creature->controlKind == kControlAI;
    out->inputHeading = creature->locomotionInput.desiredMove;
    const CreatureMotionRecord* record = creature->motionRecord;
    out->motionRecord = record != nullptr;
    out->motionRecordActive = record != nullptr && record->owned != 0;
    // Without a motion record these four fields keep whatever the caller had in them; motionRecord
    // tells whether they were filled.
    if (record != nullptr) {
        const MotionRuntimeParams& p = record->motion.params;
        out->creatureMaxSpeed = p.maxSpeed;
        out->animTranslation = p.translationFromAnimation != 0.0f;
        out->animRotation = p.rotationFromAnimation != 0.0f;
        // The sense is turned round here: the record says the speed comes from code, the sample
        // says it does not.
        out->speedNotFromCode = !p.animSpeedFromCode;
    }
    const MoveSystem* moves = creature->moveSystem;
    out->moveSystemFrozen = moves != nullptr && moves->IsFrozen();
    // Hashed once, on the first call, and ignoring case; after that the test for the run move is a
    // plain integer comparison.
    static const uint64_t s_run = StringHash64NoCase("MOV_Run");
    const ActiveMoveInfo* primary = moves != nullptr ? moves->GetPrimarySnapshot() : nullptr;
    // Only the primary move is looked at. No move system or no primary move gives false.
    out->runMove = primary != nullptr && primary->moveName == s_run;
    out->attachedOrSynced = SyncMove_InMove(creature);
    SampleYield(creature, out);
    return true;
}

// Hands out a pointer into the creature itself, so writes through it change the creature directly
// and it must not outlive the creature. The same holds for SpeedLimitsOf and MotionSourceOf.
goMoveInput* MoveInputOf(goSoldier* creature) {
    return creature != nullptr ? &creature->moveInput : nullptr;
}

float* SpeedLimitsOf(goSoldier* creature) {
    return creature != nullptr ? creature->maxSpeedOverrides : nullptr;
}

// Sets or clears the one pathing bit and leaves the other control flags as they are.
void SetPathingControl(goSoldier* creature, bool on) {
    if (creature == nullptr) return;
    if (on)
        creature->controlFlags |= kSoldierControlPathing;
    else
        creature->controlFlags &= ~kSoldierControlPathing;
}

void ResetFrameFacing(goSoldier* creature) {
    if (creature != nullptr) creature->frameFacing = -1.0f;
}

// The traversal approach caps through its own slot (0 stands still, -1 lets go).
void TraversalSpeedLimit(goSoldier* creature, float limit) {
    // Writes a single entry of the array that SpeedLimitsOf exposes, so limits in other slots,
    // such as the forced move's, stay untouched.
    if (creature != nullptr) creature->maxSpeedOverrides[kSpeedLimitTraversalApproach] = limit;
}

dc::tMotionParams* MotionSourceOf(goSoldier* creature) {
    return creature != nullptr ? &creature->motionParams[kSoldierMotionParamsLocomotion] : nullptr;
}

// A focus object's world translation, and a creature's velocity. A sub-object's handle names no
// focus: the controller falls back to the facing.
bool FocusObject(uint64_t handle, Vec4* position, Vec4* velocity, bool* isCreature) {
    // Handle 0 is not looked up at all. Whenever no object is found the function returns false and
    // leaves all three outputs unwritten.
    goGameObject* object = handle != 0 ? GameObjectId_ResolveWhole(handle) : nullptr;
    if (object == nullptr) return false;
    Mat44 world = Mat44_Identity();
    object->transform.GetWorldMatrix(&world);
    *position = Vec4_WithW(Mat44_Row(world, 3), 1.0f);
    // An object that is not a creature is still a valid focus; it reports zero velocity and
    // isCreature false.
    const goSoldier* creature = goSoldier_OfObject(object);
    *isCreature = creature != nullptr;
    *velocity = creature != nullptr ? Vec4_WithW(creature->velocity, 0.0f) : Vec4_Zero();
    return true;
}

// The creature's two controllers: locomotion and traversal.
void Create(goSoldier* creature) {
    // Looking first makes a second call harmless: an existing controller is kept with its state.
    // The returned pointers can be dropped because the other functions here get the controller
    // again through Find.
    if (LocomotionController::Find(creature) == nullptr) (void)LocomotionController::Create(creature);
    if (TraversalController::Find(creature) == nullptr) (void)TraversalController::Create(creature);
}

// Releases both controllers that Create makes, so a controller added there needs its release here.
void Free(goSoldier* creature) {
    LocomotionController::Destroy(creature);
    TraversalController::Destroy(creature);
}

// A creature without a traversal controller is skipped silently.
void TraversalMoveStarted(goSoldier* creature) {
    if (TraversalController* c = TraversalController::Find(creature)) c->OnMoveStarted();
}
bool Traversing(goSoldier* creature) {
    return TraversalController_IsTraversing(creature);
}

// A scripted facing: the controller's heading override.
void DesiredFacing(goSoldier* creature, const Vec4& facing) {
    // This is the same override a forced move writes on its updates and clears when it stops, so a
    // scripted facing set earlier does not outlast such a move.
    if (LocomotionController* c = LocomotionController::Find(creature)) c->SetHeadingOverride(facing);
}

// A move started this frame (flag 0x10 lives until the late update); the start/stop state.
void MoveStarted(goSoldier* creature) {
    if (LocomotionController* c = LocomotionController::Find(creature)) c->MarkMoveStarted();
}
int32_t State(goSoldier* creature) {
    const LocomotionController* c = LocomotionController::Find(creature);
    // A creature without a controller reports 0, which a caller cannot tell from a controller
    // whose state is 0.
    return c != nullptr ? c->state : 0;
}

} // namespace

// Connects the functions above to four hook tables. Each table is copied, changed only in the
// fields named here and installed again, so entries set by other code survive; starting from an
// empty table would drop them.
void LocomotionSoldier_Install() {
    MovementSeamHooks moves = MovementSeams_Installed();
    moves.locomotionMoveStarted = &MoveStarted;
    moves.locomotionState = &State;
    moves.traversalMoveStarted = &TraversalMoveStarted;
    MovementSeams_Install(&moves);

    // This table also carries hooks not set here: companion, which SampleYield asks, and
    // forcedTargetFinished, which ends a forced move. The copy keeps both.
    LocomotionCreatureHooks hooks = LocomotionCreature_Installed();
    hooks.sample = &SampleSoldier;
    hooks.moveInput = &MoveInputOf;
    hooks.speedLimits = &SpeedLimitsOf;
    hooks.motionSource = &MotionSourceOf;
    hooks.focusObject = &FocusObject;
    hooks.setPathingControl = &SetPathingControl;
    hooks.resetFrameFacing = &ResetFrameFacing;
    LocomotionCreature_Install(&hooks);

    TraversalHooks traversal = TraversalHooks_Installed();
    traversal.setSpeedLimit = &TraversalSpeedLimit;
    TraversalHooks_Install(&traversal);

    // From here on, creating and freeing a creature's locomotion and setting its desired facing
    // reach the controllers through this table.
    goCreatureSeamHooks creature = goCreatureSeams_Installed();
    creature.createLocomotion = &Create;
    creature.freeLocomotion = &Free;
    creature.desiredFacing = &DesiredFacing;
    goCreatureSeams_Install(&creature);

    goKindSeamHooks kinds = goKindSeams_Installed();
    kinds.traversing = &Traversing;
    goKindSeams_Install(&kinds);
}

} // namespace ms
