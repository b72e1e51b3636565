// The AI query jobs: once a frame a read-only snapshot of every soldier on the frame allocator,
// then up to two jobs per AI controller with query work, and what the one-shot providers add,
// in one job group that the main frame waits for before the wildlife frame start; and the
// creature motion step over the pool of 40 motion records (creature_motion_step.cpp).
//
//   CreatureMotion_Step(CreatureMotionPool_Get());   // after the clone poses
//   CreatureQueries_Kick();                           // later in the frame
//   CreatureQueries_Wait();                           // before Wildlife_BeginFrame
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/go_creature.h"

#include <cstdint>

namespace tb::Scheduler {
class JobGroup;
}
class wadContext;

struct SoldierSnapshotRecord;
/// The record of a soldier whose controller is an AI's.
struct AISnapshotRecord {
    const SoldierSnapshotRecord* soldier;
    uint64_t targetCreatureId; // the creature behind the move-system handle, 0 when stale
    Vec4 ringPosition;
    uint64_t ringValues[2];
    float value;
};
struct SoldierSnapshotRecord {
    uint64_t id; // 0 without an object
    const AISnapshotRecord* aiRecord;
    Mat44 worldPose;   // the pose times the object's parent world matrix
    Mat44 objectWorld; // the object's world matrix
    Vec4 velocity;
    uint64_t targetId;
    float timeStep;
    float health;
    uint8_t team; // 10: unset
    const void* shape;
};
struct SoldierSnapshot {
    const AISnapshotRecord* aiRecords;
    int32_t aiCount;
    const SoldierSnapshotRecord* soldierRecords;
    int32_t soldierCount;
};

/// What a one-shot job provider of an AI controller gets: the group and the snapshot. Its
/// request says how many jobs it will add; the kick refuses providers past the hard limit.
struct CreatureQueryProvider {
    virtual void AddJobs(tb::Scheduler::JobGroup* group, const SoldierSnapshot* snapshot) = 0;
    virtual uint32_t JobsWanted() const { return 1; }
    CreatureQueryProvider* next = nullptr;
};
/// The floor of the query group's reservation, and the most jobs a frame may hold.
constexpr uint32_t kCreatureQueryJobsFloor = 128;
constexpr uint32_t kCreatureQueryJobsLimit = 1024;

/// The AI side of the query work: the AI controllers in list order, whether each has its first
/// and second query block set, its provider list (taken: the controller's list cleared), the
/// creature id of its move-system target, its ring entry, and the two job entries. The game's
/// AI installs them; without them no AI has query work.
struct CreatureQueryHooks {
    bool (*hasFirstBlock)(goSoldier*);
    bool (*hasSecondBlock)(goSoldier*);
    CreatureQueryProvider* (*takeProviders)(goSoldier*);
    void (*fillAIRecord)(goSoldier*, AISnapshotRecord*);
    void (*firstJob)(goSoldier*, const SoldierSnapshot*);
    void (*secondJob)(goSoldier*, const SoldierSnapshot*);
};
void CreatureQueries_InstallHooks(const CreatureQueryHooks* hooks);

/// The snapshot in one frame allocation: the soldiers counted first, then filled in list order.
/// Null without a frame allocator or when it is full.
const SoldierSnapshot* CreatureQueries_BuildSnapshot();
/// The group re-initialised, the snapshot built, each AI's jobs added and the group kicked. The
/// number of jobs added.
uint32_t CreatureQueries_Kick();
/// Until the group has nothing pending or queued, running other jobs meanwhile.
void CreatureQueries_Wait();
/// The snapshot of this frame's kick (null before one).
const SoldierSnapshot* CreatureQueries_Snapshot();

/// The linear search of an array of entries whose first field is the key pointer.
template <typename Entry> Entry* KeyedArray_Find(Entry* entries, int32_t count, const void* key) {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].key == key) return &entries[i];
    return nullptr;
}

// The creature motion step.

/// The tuning the motion stages read, in memory order.
struct CreatureMotionTuning {
    uint32_t counters[4];
    uint8_t switches[4];                    // 0, 0, 1, 1
    int32_t word;                           // -1
    float factor;                           // 0.85
    Vec4 a;                                 // (0.5, 0.75, 0, 30)
    Vec4 b;                                 // (0.4, 3, 1, 1)
    float angleA, weightA, weightB, angleB; // 45, 0.5, 0.5, 45 (degrees)
    Vec4 c;                                 // (300, 100, 300, 0.5)
    float blend;                            // 0.7
    Vec4 offset;                            // (0, -0.765, 0, 0)
    uint8_t lateSwitches[5];                // 1, 1, 1, 0, 1
};
struct CreatureMotionPool {
    CreatureMotionRecord* records; // 40
    float lastStep = 1.0f;
    CreatureMotionTuning tuning;
    uint8_t disabled = 0; // the creature-motion switch
    uint32_t steps = 0;   // frames the step ran
    bool lastAdvancing = false;
};
CreatureMotionPool* CreatureMotionPool_Get();
/// The first free slot's record, marked used; null when all 40 are.
CreatureMotionRecord* CreatureMotionPool_TakeSlot(CreatureMotionPool* pool);
/// The slot of the record freed (release store); 40 for a record not in the pool.
int32_t CreatureMotionPool_ReleaseSlot(CreatureMotionPool* pool, CreatureMotionRecord* record);
/// Every used slot whose creature's object belongs to the package context forgets its creature.
void CreatureMotionPool_ForgetContext(CreatureMotionPool* pool, const wadContext* context);
void CreatureMotion_ResetTuning();
/// The frame's motion step: dt 0 takes the last step with advancing false (apply off: the solve
/// runs and changes no record or creature). The solve is the movement code's, behind the hooks.
void CreatureMotion_Step(CreatureMotionPool* pool);

/// The movement code's motion record and solve (gameplay/movement installs them).
struct CreatureMotionSolveHooks {
    /// One frame of the solve over the pool's records.
    void (*frame)(CreatureMotionPool* pool, float dt, bool apply);
    /// The record attached to its creature once it is first owned.
    void (*attach)(CreatureMotionRecord* record, goSoldier* creature);
    /// The record's ground record dropped when its ground body belongs to the package.
    void (*forgetGround)(CreatureMotionRecord* record, const wadContext* context);
    /// The record placed at the creature's new pose (a collision reset: teleports, placements).
    void (*resetToPose)(CreatureMotionRecord* record, const Mat44& world);
};
/// Null: no solve (the step keeps its bookkeeping only).
void CreatureMotionSolve_Install(const CreatureMotionSolveHooks* hooks);
const CreatureMotionSolveHooks& CreatureMotionSolve_Installed();
/// The record attached through the hook; without one, only its creature's clients are marked.
void CreatureMotion_AttachRecord(CreatureMotionRecord* record, goSoldier* creature);
/// The record's pose reset through the hook (nothing without one).
void CreatureMotion_ResetRecordPose(CreatureMotionRecord* record, const Mat44& world);
