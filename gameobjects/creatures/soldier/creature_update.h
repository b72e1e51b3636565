// The soldier's once-a-frame update and the passes over every soldier that go with it: the state
// the update keeps (motion history, the linked countdown, the pending reaction, impulses, effect
// slots), the combat-decision pass, the contact-event queue and the job-buffer flip. The calls
// into subsystems not built yet go through creature_frame_seams.h. Main thread.
//
//   SoldierUpdateResult result;
//   soldier->UpdateCreature(&result);            // goSoldier::Update does this
//   Soldiers_CombatDecisionPass();               // once a frame, before the driver pass
//   ContactEvents_Collect(); ContactEvents_Dispatch();
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <atomic>
#include <cstdint>

class goSoldier;
class goGameObject;
class goGameObjectController;
struct lua_State;

constexpr int32_t kCreatureMotionHistory = 60;
constexpr int32_t kCreatureEffectSlots = 12;
/// The speed (w of the first move-state vector) from which a creature counts as moving.
constexpr float kCreatureMovingSpeed = 0.1f;
/// Seconds in collision mode 4 without flight before a creature counts as fallen out.
constexpr float kCreatureFallOutSeconds = 10.0f;
constexpr float kCreatureFallOutDyingDelay = 3.0f;
constexpr int32_t kDeathCauseFellOut = 4;

// soldierFlags bits the update reads and writes.
constexpr uint32_t kSoldierFlagAnimRestart = 1u << 14;
constexpr uint32_t kSoldierFlagMoveBusy = 1u << 12;
constexpr uint32_t kSoldierFlagPendingPlacement = 0x180000; // bits 19 and 20
constexpr uint32_t kSoldierFlagPoseVariant = 1u << 0;
// goSoldier::statusFlags (the surface flags) bit 18: the creature follows its object's transform.
constexpr uint32_t kSoldierSurfaceGlued = 1u << 18;
// The move flags of the active moves the update tests.
constexpr uint32_t kMoveFlagIdle = 0x1;
constexpr uint32_t kMoveFlagWalk = 0x1000;
constexpr uint32_t kMoveFlagSpeedOverride = 0x4;
/// movementFlags bit 2: the creature can fly.
constexpr uint32_t kCreatureMovementFlies = 1u << 2;
/// stateWord bit 21: the creature takes no decision jobs.
constexpr uint32_t kCreatureStateNoDecisions = 1u << 21;
/// stateWord bit 16: its animation clients are off (an encounter far from the player).
constexpr uint32_t kCreatureStateAnimationStopped = 1u << 16;

/// One sample of the motion history: the movement vector and the engine's frame time.
struct CreatureMotionSample {
    Vec4 vector;
    float time;
};
struct CreatureMotionHistory {
    CreatureMotionSample samples[kCreatureMotionHistory] = {};
    int32_t head = -1; // -1: empty
    int32_t count = 0;
};

/// The record of the linked countdown: a 64-bit word, then a count.
struct CreatureLinkedRecord {
    uint64_t word;
    uint32_t count;
};
/// The linked countdown after the freeze block: runs while its record has a count and its list
/// holds something (empty: the head's first link null or pointing to the head itself).
struct CreatureLinkedCountdown {
    const CreatureLinkedRecord* record = nullptr;
    void* listHead[2] = {nullptr, nullptr};
    float countdown = 0.0f;
    bool ListEmpty() const { return listHead[0] == nullptr || listHead[0] == &listHead[0]; }
};

/// A reaction the post-move upkeep starts: kinds 0-4 and 8-12 play a move, -1 is none.
struct CreaturePendingReaction {
    Vec4 vector = Vec4_Zero();
    int32_t kind = -1;
    void* pointer = nullptr;
};

/// The motion record's impulse slot and its timed displacement.
struct SoldierImpulseSlot {
    Vec4 direction = Vec4_Zero();
    float strength[2] = {0.0f, 0.0f};
    uint32_t frame = 0;
    float displacementTime = 0.0f;
    Vec4 displacementVelocity = Vec4_Zero();
};

/// What the frame update keeps of a soldier beyond the soldier's own fields.
struct SoldierUpdateState {
    CreatureMotionHistory history;
    CreatureLinkedCountdown linked;
    CreaturePendingReaction pendingReaction;
    SoldierImpulseSlot impulse;
    goGameObject* effectSlots[kCreatureEffectSlots] = {};
    int32_t actionState = 0;
    uint32_t collisionState = 0; // bit 17 mirrors CmbtNoCapsuleCollision
    uint8_t headingControl = 0;
    uint8_t headingBytes[2] = {0, 0};
    uint64_t overrideSlots[4] = {};
    float holdValue = 0.0f;
    // Traversal collision and the probes' own filter.
    uint32_t collisionFlags = 0; // bits 23-24 while traversal collision is on
    void* traversalTarget = nullptr;
    int32_t traversalKind = 0;
    uint32_t collisionFilter = 0;
    uint32_t probeControl = 0; // bit 2: ClassifyGroundContact off
    uint32_t pass = 0;         // the soldier pass it was last updated in
};
constexpr uint32_t kCreatureTraversalCollision = 0x1800000;
constexpr uint32_t kCreatureProbeNoGroundContact = 1u << 2;

/// What UpdateCreature tells its caller: `updated` once it ran (then the listeners and meters
/// run), `live` on the live path.
struct SoldierUpdateResult {
    bool updated = false;
    bool live = false;
};

/// The contact-event queue: the sever requests of the frame's cutting hits, whose first word is
/// the victim's GameObjectId. Eight are queued a frame at most (a ninth is dropped); the
/// collection takes them into the frame's array, from which the dispatch hands them on.
struct ContactEvent {
    uint64_t object;       // the victim creature's GameObjectId
    uint64_t attacker;     // the attacker creature's GameObjectId (0: none)
    uint64_t hitTypeMask;  // the hit's type mask
    Mat44 attackTransform; // the weapon's hit-surface joint
    Vec4 contactFrame[3];  // the contact frame's rows
    Vec4 point;            // the contact point
    Vec4 cutDirection;     // the weapon's velocity there, normalised (zero when at rest)
};
constexpr int32_t kContactEventsQueued = 8;
constexpr int32_t kContactEventsPerFrame = 8;
/// Queues an event; false (dropped) when the queue is full.
bool ContactEvents_Queue(const ContactEvent& event);
/// At most eight queued events into the frame's array; the queue emptied (release store).
int32_t ContactEvents_Collect();
/// Each collected event whose object is a soldier's goes to its contact handling; the frame's
/// array emptied (release store). The number handed on.
int32_t ContactEvents_Dispatch();
/// Empties the queue and the frame's array (tests, level unload).
void ContactEvents_Reset();

/// For every live soldier without stateWord bit 21 and with a controller-data record: the
/// decision object updated and, with a job record, the decision job submitted with the
/// controller's perception set (an AI's copy, else the neutral set).
void Soldiers_CombatDecisionPass();
/// The neutral perception set of a controller without perception: 16 vectors of 1.0, then a
/// vector of the 32-bit values 32887 and 254 and a 64-bit 0.
struct CreaturePerceptionSet {
    Vec4 weights[16];
    uint32_t values[2];
    uint64_t wide;
};
void CreaturePerception_Neutral(CreaturePerceptionSet* out);

/// The double-buffered decision buffer a soldier's jobRecord points to.
struct CreatureJobBuffer {
    std::atomic<uint32_t> pendingJobs[2] = {};
    uint8_t inUse[2] = {0, 0};
    int32_t half = 0;
};
/// For every live soldier without stateWord bit 21 and with a job record: when the next half is
/// in use, its jobs waited for, the half after it marked in use and the index advanced.
void Soldiers_FlipJobBuffers();
void CreatureJobBuffer_Flip(CreatureJobBuffer* buffer);

/// The frame's soldier pass: every live soldier of an active object not updated since the last
/// pass (a controller that drives its creature's update itself has done it) runs its update.
void Soldiers_UpdateAll();

/// The Lua hook the update calls on the live and reduced paths ("OnCreatureUpdate" inside an
/// immediate request-queue scope); the game installs the Lua host's. Null: no hook runs.
void CreatureUpdate_InstallLuaHook(void (*hook)(goGameObject* object));
void CreatureUpdate_CallLuaHook(goSoldier* soldier);
/// How goSoldier::PushToLua pushes a controller's game object; the game installs the Lua host's
/// LuaPushGameObject. Null: nothing is pushed.
void goSoldier_InstallLuaPusher(void (*push)(lua_State* L, goGameObjectController* controller));
