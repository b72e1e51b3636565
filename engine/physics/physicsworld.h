// physics::PhysicsWorld: one space of the physics library. Fixed pools of rigid states, rigid
// bodies, collidables, joints and joint pairs, two broadphase trees (0 moving bodies, 1 static
// ones), double-buffered pair lists, the contact store, islands, the non-contact pair list, an
// optional contact cache and the motion-request queues, all carved from one buffer at creation.
// Operations take the world's handle, a cell that holds the world's address.
//
//   PhysicsWorldParams params = ...;            // limits, buffer of getRigidBodyWorldBytes(params)
//   PhysicsWorld::Create(cell, params);
//   PhysicsWorld::Reset(cell);
//   const uint32_t id = PhysicsWorld::AddBody(cell, state, body, collidable);
//   PhysicsWorld::Step(cell, 1.0f / 30.0f, 1);  // world 0, main thread
//
// Threads: bodies, joints and pairs are added and removed on the game thread (each waits for
// the world's pending update first); motion requests and wakes come from any thread; queries
// from any thread (they wait for the pending update, then read under the container locks).
#pragma once

#include "engine/physics/contact_cache.h"
#include "engine/physics/hit_id_list.h"
#include "engine/physics/motion_request_queue.h"

#include "core/threads/kdx_sequence.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_collidable_implementation.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_pool_array.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_rw_spin_lock.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase.h"
#include "external/kinemotion2.0/src/low_level/collision/knm_simulation_island.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tb::Scheduler {
class JobGroup;
}
class goGameObject;

namespace physics {

constexpr uint32_t kInvalidBodyId = 0xFFFFFFFF;
constexpr int32_t kInvalidJointId = -1;
constexpr float kDefaultStepTime = 0.033333335f; // 1/30 s before the first step
constexpr uint32_t kMaxWorldCapacity = 65536;    // body ids are 16-bit in pair keys

enum : uint32_t {
    kWorldFlagSleepUpdate = 0x1,  // the sleep update runs each substep
    kWorldFlagContactCache = 0x2, // the world keeps a contact cache
};

/// The containers of a world.
enum : int32_t {
    kDynamicTree = 0,
    kStaticTree = 1,
};

/// What the world writes into the owner of a body (its collision client). Null owners are
/// allowed: nothing is written.
class BodyOwner {
public:
    /// 1 << motion type, or 0 when the body leaves the world.
    virtual void SetMotionKind(uint32_t kind) = 0;
    /// The body's box left the world box: its rigid-body client, when it has one, is flagged.
    virtual void MarkOutOfWorld() = 0;

protected:
    ~BodyOwner() = default;
};

/// The engine record that created a joint (the joint's m_userData); may be null.
class JointOwner {
public:
    /// Whether the joined bodies must not collide (the world then keeps their non-contact pair).
    virtual bool DisablesCollision() const = 0;
    /// The world forgets the joint: -1.
    virtual void SetJointId(int32_t id) = 0;

protected:
    ~JointOwner() = default;
};

/// Creation parameters; the vectors' fourth lanes are not read.
struct PhysicsWorldParams {
    void* poolBuffer; // 16-byte aligned
    uint32_t poolBytes;
    uint32_t workBytes;          // the pipeline's scratch, carved from the pool buffer
    uint32_t extraContactBytes;  // the continuous-collision budget of the contact store
    uint32_t maxRigidBodies;     // R [Limit: <= 65536]
    uint32_t maxJoints;          // J [Limit: <= 65536]
    uint32_t maxContacts;        // C: each pair list and the contact store [Limit: <= 65536]
    uint32_t maxNonContactPairs; // N [Limit: <= 65536]
    int16_t cellSize;            // 0: 1000
    float worldMin[4];
    float worldMax[4];
    float gravity[4];
    uint32_t solverIterations[4]; // velocity tiers, then position iterations
    float solverFactors[2];       // position correction, contact mass scale
    uint32_t sleepCount;
    float sleepVelocity;
    uint32_t pipelineFlags; // kKnmPipeline* (0x70000: tasks, parallel detection and solver)
    uint32_t threadCount;   // 0: no task manager
    uint32_t worldFlags;    // kWorldFlag*
};

/// Pool-buffer bytes a world of these parameters needs, in 64 bits (a creation with exactly
/// this many succeeds).
uint64_t getRigidBodyWorldBytes(const PhysicsWorldParams& params);

class PhysicsWorld;
using PhysicsWorldHandle = PhysicsWorld**;

/// The contact cache's arrays in the pool buffer (world flag bit 1 only).
struct ContactCache {
    uint32_t* heads; // R, kContactCacheNone: no entry
    ContactCacheRecord* records;
    ContactCacheEntry* entries;
    uint32_t capacity; // C
    uint32_t count;
};

/// Object collector of a query callback: up to 128 distinct game objects.
struct UniqueObjectCollector {
    static constexpr int32_t kCapacity = 128;

    goGameObject* objects[kCapacity];
    int32_t last = -1;     // index of the last stored object
    uint8_t truncated = 0; // a further distinct object arrived and was dropped
    uint8_t reserved[11];
    float position[4]; // world transform of the last accepted object
    float rotation[4];
    const void* queryId;

    /// Accepts a hit carrying the collector's query id whose game object exists and is active,
    /// and stores the object unless it holds it already. Always false, so the query goes on.
    static bool OnHit(UniqueObjectCollector* collector, const void* hitQueryId, goGameObject* object);
};

/// Substeps by the solver form that ran them: the parallel form, the serial form by the
/// context's choice (no workers or no parallel flag), or the serial form after the parallel one
/// refused; and the contact pair records the parallel form was handed.
struct SolverFormCounts {
    uint32_t parallel;
    uint32_t serial;
    uint32_t fallbacks;
    uint64_t parallelContactPairs;
};

/// Query statistics requested by CastBroadphase (bit 0 static time, bit 1 dynamic time, bit 2
/// both id counts).
struct BroadphaseStats {
    uint64_t staticTicks;
    uint64_t dynamicTicks;
    uint32_t staticIds;
    uint32_t dynamicIds;
};
enum : uint8_t {
    kStatsStaticTime = 0x1,
    kStatsDynamicTime = 0x2,
    kStatsIdCounts = 0x4,
};

class PhysicsWorld {
public:
    // World API
    /// Builds the world into the cell: its record from the calling thread's current heap, the
    /// rest carved from the pool buffer. A buffer below getRigidBodyWorldBytes stops the program.
    static PhysicsWorldHandle Create(PhysicsWorldHandle cell, const PhysicsWorldParams& params);
    /// Empties every pool, list, container, queue and the contact cache.
    static void Reset(PhysicsWorldHandle handle);
    /// Finalises the task manager and frees the world record; the pool buffer and the cell stay
    /// the caller's. The cell is cleared.
    static void Destroy(PhysicsWorldHandle handle);

    // Body API (game thread)
    /// The new body id, or kInvalidBodyId (logged once) when the body pools are full. Waits for
    /// the pending update first.
    static uint32_t AddBody(PhysicsWorldHandle handle, const KnmRigidState& state, const KnmRigidBody& body,
                            const KnmCollidable& collidable);
    /// Removes the body, its proxy, its queued requests, its cache entries and every joint of
    /// this world attached to it. Waits for the pending update first.
    static void RemoveBody(PhysicsWorldHandle handle, uint32_t id);
    /// Queues motion type t for the kind 1 << t (any other kind: type 0) and gives the kind to
    /// the owner. Any thread.
    static KnmRigidState* SetMotionType(PhysicsWorldHandle handle, uint32_t id, uint32_t kind);
    /// A static body (types 0, 4) gets its static proxy refreshed at the next update.
    static void RefreshStaticBody(PhysicsWorldHandle handle, uint32_t id);
    /// Wakes the body at the next step; ids beyond R queued are dropped (logged once). Any thread.
    static void WakeBody(PhysicsWorldHandle handle, uint32_t id);

    // Joint API (game thread)
    /// The new joint id, or kInvalidJointId (logged once) when the joint pools are full.
    static int32_t AddJoint(PhysicsWorldHandle handle, const KnmJoint& joint);
    static void RemoveJoint(PhysicsWorldHandle handle, int32_t id);
    /// Removes every active joint of this world that names the body.
    static void RemoveJointsOfBody(PhysicsWorldHandle handle, uint32_t bodyId);
    /// The joint pair from the joint and its two rigid states (knmUpdateJointPair).
    static void UpdateJointPair(PhysicsWorldHandle handle, int32_t id);

    // Non-contact pairs (any thread, locked)
    /// False (logged once) when the list is full; true when the pair is held afterwards.
    static bool AddNonContactPair(PhysicsWorldHandle handle, uint32_t a, uint32_t b);
    static void RemoveNonContactPair(PhysicsWorldHandle handle, uint32_t a, uint32_t b);
    static bool HasNonContactPair(PhysicsWorldHandle handle, uint32_t a, uint32_t b);
    /// Empties `out`, then appends every pair as (smaller, larger).
    static void CopyNonContactPairs(PhysicsWorldHandle handle,
                                    std::vector<std::pair<uint16_t, uint16_t>>* out);

    // Proxies (under the container's write lock)
    static void AddProxy(PhysicsWorldHandle handle, uint32_t id, int32_t container, float timeStep);
    static void RemoveProxy(PhysicsWorldHandle handle, uint32_t id, int32_t container);
    static void UpdateStaticProxy(PhysicsWorldHandle handle, uint32_t id, float timeStep);
    /// 1 for motion types 0 and 4; else 0, or -1 when the dynamic tree is full.
    static int32_t SelectProxyTree(PhysicsWorldHandle handle, const KnmRigidState& state);

    // Step API (physicsworld_step.cpp)
    /// Wakes, requests, the proxy pass, then n substeps of T / n: pair search, collision
    /// detection, islands, solving, sleep; the contact cache. The calling thread.
    static void Step(PhysicsWorldHandle handle, float T, uint8_t n);
    /// Waits for the pending update, then requests (phase 0), the proxy pass, requests (phase 1).
    static void Update(PhysicsWorldHandle handle, float T);
    /// Update, then the step counter.
    static void UpdateNow(PhysicsWorldHandle handle, float T);
    /// The job form of Update without the wait: first = handle, second = T's bits.
    static void UpdateJob(tb::Scheduler::JobParams* params, uint64_t handle, uint64_t timeBits);
    /// Waits for any pending update, then starts one update job as the pending group
    /// ("PhysicsServer") with T = the frame time when non-zero, else the last substep time,
    /// else 1/30 s.
    static void StartUpdateJob(PhysicsWorldHandle handle, float frameTime);
    /// Takes the pending group (atomic exchange) and waits for it, running other jobs meanwhile
    /// on a worker. A group whose frame memory may have been reused is not waited on.
    static void WaitPendingUpdate(PhysicsWorldHandle handle);
    static void ProcessMotionRequests(PhysicsWorldHandle handle, float T, int phase);
    static void UpdateDynamicProxies(PhysicsWorldHandle handle, float T);
    /// The proxy pass over one container under its write lock.
    static void UpdateProxies(PhysicsWorldHandle handle, int32_t container, float T);
    /// The start of each substep: swap, drop removed bodies' pairs, search, sort, filter, refine.
    static void FindPairs(PhysicsWorldHandle handle);
    static void UpdateContactCache(PhysicsWorldHandle handle, bool merge);
    static void RelinkContactCache(PhysicsWorldHandle handle);
    /// The islands of the current pairs and the joint pairs (a job of "PhysicsPrimary").
    void BuildIslands();

    // Queries and reports (physicsworld_query.cpp)
    static void CastBroadphase(PhysicsWorldHandle handle, const KnmFloat3& start, const KnmFloat3& end,
                               float radius, HitIdList* hits, uint8_t statsRequest, BroadphaseStats* stats);
    static void QuerySphereBroadphase(PhysicsWorldHandle handle, const KnmFloat3& centre, float radius,
                                      HitIdList* hits);
    static void QueryBoxBroadphase(PhysicsWorldHandle handle, const KnmFloat3& min, const KnmFloat3& max,
                                   HitIdList* hits);
    /// The body's first cache record that is not consumed (newest entry first), or null.
    static ContactCacheRecord* FirstContactOfBody(PhysicsWorldHandle handle, uint32_t id);
    static ContactCacheRecord* NextContactOfBody(PhysicsWorldHandle handle, const ContactCacheRecord* record,
                                                 uint32_t id);
    /// Manifold of pair i of the current pair list (null beyond it) and the pair's bodies.
    static KnmContactManifold* GetPairContact(PhysicsWorldHandle handle, uint32_t i, uint32_t* bodyA,
                                              uint32_t* bodyB);
    static void* GetBodyOwner(PhysicsWorldHandle handle, uint32_t id);

    // Accessors
    KnmRigidState& RigidState(uint32_t id) { return rigidStates_.Get(id); }
    KnmRigidBody& RigidBody(uint32_t id) { return rigidBodies_.Get(id); }
    KnmCollidable& Collidable(uint32_t id) { return collidables_.Get(id); }
    KnmJoint& Joint(uint32_t id) { return joints_.Get(id); }
    const KnmConstraintPair& JointPair(uint32_t id) { return jointPairs_.Get(id); }
    KnmRigidState* RigidStates() { return rigidStates_.m_data; }
    KnmRigidBody* RigidBodies() { return rigidBodies_.m_data; }
    KnmCollidable* Collidables() { return collidables_.m_data; }
    KnmJoint* Joints() { return joints_.m_data; }
    uint32_t NumRigidStates() const { return rigidStates_.size(); }
    uint32_t RigidStateRange() const { return rigidStates_.usedRange(); }
    uint32_t RigidStateCapacity() const { return rigidStates_.capacity(); }
    uint32_t NumJoints() const { return joints_.size(); }
    uint32_t JointCapacity() const { return joints_.capacity(); }
    bool IsRigidStateFree(uint32_t id) const {
        return id >= rigidStates_.capacity() || rigidStates_.IsFree(id);
    }
    bool IsJointFree(uint32_t id) const { return id >= joints_.capacity() || joints_.IsFree(id); }
    const float* WorldMin() const { return worldMin_; }
    const float* WorldMax() const { return worldMax_; }
    const float* Gravity() const { return gravity_; }
    void SetWorldMin(const float v[4]);
    void SetWorldMax(const float v[4]);
    void SetGravity(const float v[4]);
    int16_t CellSize() const { return cellSize_; }
    KnmPipelineContext* Pipeline() { return &pipeline_; }
    void* Owner(uint32_t id) { return rigidStates_.Get(id).m_owner; }
    int32_t TreeIndex(uint32_t id) { return rigidStates_.Get(id).m_treeIndex; }
    void SetTreeIndex(uint32_t id, int32_t index) { rigidStates_.Get(id).m_treeIndex = index; }
    /// The engine frames (Engine_FrameNumber) in which a body was last added and removed.
    uint32_t LastAddFrame() const { return lastAddFrame_; }
    uint32_t LastRemoveFrame() const { return lastRemoveFrame_; }
    uint32_t StepCounter() const { return stepCounter_; }
    /// Bytes of the pool buffer the carve-up took.
    uint32_t PoolBytesUsed() const { return memory_.GetAllocatedBytes(); }
    uint32_t ShapeCount() const { return shapeCount_; }
    uint32_t NumPairs() const { return pairCounts_[currentPairs_]; }
    const KnmConstraintPair* Pairs() const { return pairLists_[currentPairs_]; }
    uint32_t NumNonContactPairs() const { return nonContactCount_; }
    uint32_t NumWakeRequests() const { return wakeCount_.load(); }
    KnmBroadphaseContainer& Container(int32_t i) { return containers_[i]; }
    KnmContactStore& Contacts() { return contacts_; }
    KnmSimulationIsland& Islands() { return islands_; }
    const ContactCache& Cache() const { return cache_; }
    ContactCacheView CacheView();
    float PreviousSubstepTime() const { return previousSubstepTime_; }
    bool HasStepped() const { return hasStepped_ != 0; }
    /// How the substeps since the reset were solved (the choice is otherwise invisible).
    const SolverFormCounts& SolverForms() const { return solverForms_; }
    uint32_t WorldFlags() const { return worldFlags_; }
    uint32_t ThreadCount() const { return threadCount_; }
    void SetJobsEnabled(bool enabled) { jobsEnabled_ = enabled ? 1 : 0; }
    tb::Scheduler::KDXSequenceFactory& SequenceFactory() { return sequenceFactory_; }
    /// The time step of proxies inserted outside the step: the last substep's, else 1/30 s.
    float ProxyTimeStep() const { return hasStepped_ != 0 ? previousSubstepTime_ : kDefaultStepTime; }
    /// The motion-request pair and its selector (for tests and the update).
    MotionRequestQueue* RequestQueues() { return requests_; }
    uint8_t* RequestSelector() { return &requestSelector_; }

    PhysicsWorld() = default;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

private:
    void Carve(const PhysicsWorldParams& params);
    void ResetContents();
    void OnProxyLeftWorld(uint32_t id);
    static void ProxyLeftWorld(uint32_t id, uint64_t user);
    void ApplyMotionRequest(const MotionRequest& request, float T, int phase);
    void UnlinkJointsOf(uint32_t bodyId);
    void RemoveJointRecord(int32_t id);
    void RecordCachePair(const KnmConstraintPair& pair);
    void FillCacheRecord(ContactCacheRecord* record, const KnmContactManifold& manifold, uint32_t bodyA,
                         uint32_t bodyB);
    void SweepRemovedPairs(KnmConstraintPair* pairs, uint32_t* count);
    void FilterNonContactPairs(KnmConstraintPair* pairs, uint32_t* count);
    void SubstepDetect(float h);
    void SubstepSolve(float h, float ratio);
    void LogOnce(uint32_t bit, const char* format, ...) __attribute__((format(printf, 3, 4)));
    KnmCellPoint CellPointOf(const float v[4]) const;
    void QueryContainers(const void* query, uint32_t kind, HitIdList* hits, uint8_t statsRequest,
                         BroadphaseStats* stats);

    KnmHeapManager memory_;
    tb::Scheduler::KDXSequenceFactory sequenceFactory_;
    float worldMin_[4];
    float worldMax_[4];
    float gravity_[4];
    int16_t cellSize_;
    KnmPoolArray<KnmRigidState> rigidStates_;
    KnmPoolArray<KnmRigidBody> rigidBodies_;
    KnmPoolArray<KnmCollidable> collidables_;
    KnmPoolArray<KnmConstraintPair> jointPairs_;
    KnmPoolArray<KnmJoint> joints_;
    uint32_t nonContactCount_;
    uint32_t nonContactCapacity_;
    uint32_t* nonContactKeys_; // sorted ascending, no duplicates
    uint32_t pairCounts_[2];
    uint32_t pairCapacity_;
    KnmConstraintPair* pairLists_[2];
    KnmPipelineContext pipeline_;
    KnmBroadphaseContainer containers_[2];
    RwSpinLock containerLocks_[2];
    KnmContactStore contacts_;
    uint8_t hasContactStore_;
    KnmSimulationIsland islands_;
    uint8_t hasIslands_;
    float previousSubstepTime_;
    uint8_t hasStepped_;
    SolverFormCounts solverForms_;
    uint32_t solverIterations_[4];
    float solverFactors_[2];
    uint32_t sleepCount_;
    float sleepVelocity_;
    uint32_t worldFlags_;
    uint32_t threadCount_;
    uint32_t pipelineFlags_;
    uint32_t workBytes_;
    void* workBuffer_;
    uint32_t currentPairs_;
    uint32_t stepCounter_;
    float boundsMin_[4];
    float boundsMax_[4];
    ContactCache cache_;
    MotionRequestQueue requests_[2];
    uint8_t requestSelector_;
    uint16_t* wakeList_;
    std::atomic<uint32_t> wakeCount_;
    sysSpinLock jointLock_;
    sysSpinLock nonContactLock_;
    std::atomic<tb::Scheduler::JobGroup*> pendingUpdate_;
    std::atomic<uint32_t> pendingFrame_;
    uint32_t* removedBits_;
    uint32_t removedBitCount_;
    uint32_t shapeCount_;
    uint32_t lastAddFrame_;
    uint32_t lastRemoveFrame_;
    uint8_t jobsEnabled_;
    std::atomic<uint32_t> saidOnce_; // bits of the messages logged once
};

/// The index of a sorted key, or the position where it belongs (binary search).
uint32_t FindSortedKey(const uint32_t* keys, uint32_t count, uint32_t key, bool* found);
/// (larger << 16) | smaller.
inline uint32_t NonContactKey(uint32_t a, uint32_t b) {
    return a > b ? (a << 16) | b : (b << 16) | a;
}

} // namespace physics
