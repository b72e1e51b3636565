// The creature motion solve of a frame: the pool's records collected, one locomotion job per
// simulated record (batches of 4), the solve records with their query parameters, one sweep move
// per creature, one write-back job per creature; the external creatures take their own pose. Every
// array lies in the calling thread's frame stack under one bookmark; the jobs run in one
// "CreatureMotion" group. Between the passes (at most five) the creatures' contacts with each
// other are found and answered (motion_solve_crowd.h); attached creatures move with their leader
// in one group job; the clearance probes run beside the solve; the hive-fight plane pushes
// enemies in front of the player before it.
//
//   MotionSolve_RunFrame(CreatureMotionPool_Get(), dt, apply);
#pragma once

#include "gameplay/movement/character_move.h"
#include "gameplay/movement/creature_motion_record.h"
#include "gameplay/movement/motion_solve_capsules.h"

#include <cstdint>

namespace tb::Scheduler {
class JobGroup;
}
struct CreatureMotionPool;
struct CreatureMotionTuning;

/// The world query of a creature for the frame.
struct MotionQueryParams {
    uint32_t layerMask = 0; // 0 without motion
    uint32_t group = 0;
    uint64_t filterWord = 0; // 14, or 0x4000000E while carrying; 0 without motion
    int32_t filterKind = -1; // 5 with motion
    int16_t ownRigidState = -1;
    int16_t ownCollidable = -1;
    const goGameObject* object = nullptr;
    float environmentRadius = 0.0f, creatureRadius = 0.0f, attackRadius = 0.0f;
    float highestStep = 0.0f;
    float maxSlope = 0.0f; // radians
    float ledgeSpeed = 0.0f;
    float wallStickAngle = -1.0f; // degrees
    float groundToAir = 0.0f, airToGround = 0.0f;
    Vec4 targetDirection = Vec4_Zero();
    float wallSlideCos = 1.0f;
    float gradualStickSpeed = -1.0f;
    float slopeCos = 1.0f, slopeSin = 0.0f;
    int32_t priority = 0;
    uint8_t flags = 0; // kMotionQuery…
};
constexpr uint8_t kMotionQueryEvade = 0x01, kMotionQueryPushBack = 0x02, kMotionQuerySplit = 0x04,
                  kMotionQueryCreatures = 0x08, kMotionQueryTargetValid = 0x10,
                  kMotionQueryVelocitySolve = 0x20;

/// Solve flags.
constexpr uint8_t kSolveLeader = 0x01, kSolveInGroup = 0x02, kSolveSticks = 0x04, kSolvePassive = 0x08,
                  kSolveFacesTarget = 0x10, kSolveGrounded = 0x20, kSolvePlayer = 0x40, kSolveBig = 0x80;
/// Relation flags.
constexpr uint8_t kSolveRelationStop = 0x01, kSolveRelationPartner = 0x02, kSolveRelationHeld = 0x04;

/// The touch of another creature recorded by the pair solve (other − own position at the contact).
struct SolveCreatureTouch {
    Vec4 vector = Vec4_Zero();
    uint64_t reference = 0; // the other creature's controller handle, filled at write-back
    float radius = 0.0f;
};
constexpr int32_t kSolveCreatureTouches = 10;
constexpr int32_t kSolveBodyCapsules = 64;

struct MotionSolveRecord {
    Vec4 position = Vec4_Set(0, 0, 0, 1); // frame pose, world offset added
    Vec4 velocity = Vec4_Zero();
    float yaw = 0.0f;
    Vec4 platformVelocity = Vec4_Zero();
    MotionQueryParams query;
    CharacterMoveResult move;
    Vec4 solvedPosition = Vec4_Set(0, 0, 0, 1);
    Vec4 solvedVelocity = Vec4_Zero();
    float solvedYaw = 0.0f;
    Vec4 worldOffset = Vec4_Zero();
    Vec4 groupError = Vec4_Zero();
    const void* groundClient = nullptr;
    MotionState frame;
    uint16_t index = 0;
    uint16_t partner = 0xFFFF;
    int16_t groupIndex = -1;
    uint8_t solveFlags = 0;
    uint8_t relationFlags = 0;
    // Relations of the frame with the other simulated creatures (by list index).
    uint8_t engagement[kCreatureMotionRecords] = {}; // use the attack radius against k
    uint8_t noSlide[kCreatureMotionRecords] = {};    // no tangential slide against k
    Vec4 partnerDirection = Vec4_Zero();
    // Attachment to a simulated parent (the group build reads them).
    const CreatureMotionRecord* ownerRecord = nullptr;
    const CreatureMotionRecord* parentRecord = nullptr;
    Vec4 attachOffset = Vec4_Zero();
    // Creature touches of the pair solve.
    SolveCreatureTouch touches[kSolveCreatureTouches];
    int32_t touchOther[kSolveCreatureTouches] = {};
    int32_t touchCount = 0;
    // A big creature's body capsules in its own frame (the frame's memory), those refused past
    // the list, and the margin its data adds to the other creature's radius against them.
    const BodyCapsule* capsules = nullptr;
    int32_t capsuleCount = 0;
    int32_t capsuleRefused = 0;
    float capsuleMargin = 0.0f;
    // The clearance probe.
    Vec4 probeVector = Vec4_Zero();
    uint8_t probeRequest = 0;
    float probeResult = 0.0f;
};

/// One creature's state between the passes of the solve.
struct MotionSolveState {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 velocity = Vec4_Zero();
    float yaw = 0.0f;
};

/// An attached creature's group: the leader and up to eight members with their world offsets.
constexpr int32_t kMotionGroupMembers = 8;
struct MotionGroup {
    uint16_t leader = 0;
    uint16_t members[kMotionGroupMembers] = {};
    uint16_t memberCount = 0;
    Vec4 offsets[kMotionGroupMembers] = {};
};

struct MotionFrameBatch {
    CreatureMotionRecord** simulated = nullptr;
    CreatureMotionRecord** external = nullptr;
    MotionSolveRecord* solve = nullptr;
    MotionGroup* groups = nullptr;       // one slot per simulated creature
    BodyCapsule* capsuleStore = nullptr; // kSolveBodyCapsules per slot
    uint16_t capsuleSlots = 0;
    float dt = 0.0f;
    bool apply = false;
    uint16_t simulatedCount = 0;
    uint16_t externalCount = 0;
    uint16_t groupCount = 0;
    uint16_t probeCount = 0;
};

/// Slots in use, active, with a creature not excluded and a registered header: to the front of
/// `array` (40 entries) in slot order, or (reduced-update creatures) to its back from index 39 down.
void MotionSolve_CollectRecords(CreatureMotionRecord* records, CreatureMotionRecord** array,
                                MotionFrameBatch* batch);

/// The settings of the sweep from a creature's query parameters and the tuning's sphere lift.
void ControllerSettings_Init(ControllerSettings* out, const MotionQueryParams& query, float sphereLift);
/// The query parameters of a record's frame (the tuning's debug override applied when on).
void MotionSolve_FillQueryParams(const CreatureMotionRecord* record, const MotionState& frame,
                                 bool facesTarget, const CreatureMotionTuning* tuning,
                                 MotionQueryParams* out);
/// Layer mask bits of the query: 0x2 environment and walls, 0x10 vehicles, 0x20 water, 0x800
/// barriers, 0x10000 fight-space obstacles.
uint32_t MotionQuery_LayerMask(const MotionRuntimeParams& params);

/// Collects, runs the locomotion jobs (waited with help) and builds the solve records. The frame
/// blocks are given back before it returns. False when no record takes part.
bool MotionSolve_PrepareFrame(MotionFrameBatch* batch, float dt, bool apply, CreatureMotionPool* pool,
                              tb::Scheduler::JobGroup* group);
/// The solve records of the locomotion jobs' frame blocks; each big creature takes the next
/// kSolveBodyCapsules of the batch's capsule store for its capsules (none once it is used up).
void MotionSolve_BuildSolveRecords(MotionFrameBatch* batch, const MotionFrameBlock* blocks,
                                   const CreatureMotionTuning* tuning);
/// The passes of the frame (at most five): overlaps and the earliest contact answered between
/// them, one move job per group and per single creature in each; then the solved poses and the
/// members' group errors.
void MotionSolve_Solve(MotionFrameBatch* batch, const CreatureMotionTuning* tuning,
                       tb::Scheduler::JobGroup* group);
/// One write-back job per simulated creature (waited); the external creatures take their pose.
void MotionSolve_Finish(MotionFrameBatch* batch, tb::Scheduler::JobGroup* group);
/// A solved creature's result into its record (nothing without apply; passive records not updated).
void MotionSolve_WriteBack(const MotionFrameBatch& batch, int32_t index);
/// Each simulated creature's object placed at the creature's new world transform, so it is drawn
/// and found where its motion put it. Not passive creatures, nor ones attached, carried, riding or
/// following a carrier's joint (their objects are placed by what drives them); nothing without
/// apply. Main thread, after the write-back.
void MotionSolve_PlaceObjects(const MotionFrameBatch& batch);

/// The whole frame over the pool's records.
void MotionSolve_RunFrame(CreatureMotionPool* pool, float dt, bool apply);
