// A world's update and step: motion requests, the proxy pass, the substeps of pair search,
// collision detection, islands, solving and sleep, and the contact cache.
#include "engine/physics/physicsworld.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_refinement.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_search.h"
#include "external/kinemotion2.0/src/low_level/collision/knm_collision_detection.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

#include <bit>
#include <cstring>
#include <new>

namespace physics {

namespace {

constexpr int32_t kPhysicsJobPriority = 29;
constexpr uint32_t kProxyUpdateMask = 110; // types 1, 2 and 3, asleep or not
// Stands in for a facet id when a contact point's sub-data is not of the facet kind.
// FillCacheRecord also sets a facet flag per side, so a reader can go by the flags instead of
// comparing with this value.
constexpr uint8_t kCacheNoSubPart = 255;

// Bodies of both fixed types belong in the static tree. ApplyMotionRequest moves a proxy between
// trees when this answer changes, so going from one fixed type to the other, or from one moving
// type to another, leaves the proxy where it is.
bool IsStatic(uint8_t type) {
    return type == kKnmMotionTypeFixed || type == kKnmMotionTypeFixed2;
}

// Slots 1 to kSchedulerMaxWorkers are the workers; slot 0 and anything above the range count as
// other threads. WaitPendingUpdate can be reached from either sort and passes the answer on to the
// group's Wait.
bool OnWorker() {
    const uint32_t slot = Scheduler_GetThreadSlot();
    return slot >= 1 && slot <= static_cast<uint32_t>(kSchedulerMaxWorkers);
}

// Jobs of a step run in place when the world says so or there is nothing to run them on.
bool RunInline(bool jobsEnabled) {
    return !jobsEnabled || !Scheduler_IsRunning() || JobGroup_FrameMemory() == nullptr;
}

uint64_t Entry(tb::Scheduler::JobRoutine routine) {
    uint64_t entry;
    JobEntry_Make(&entry, routine, 0);
    return entry;
}

} // namespace

KnmCellPoint PhysicsWorld::CellPointOf(const float v[4]) const {
    // Game bodies stay in cell 0: the cell-local offset is the world coordinate.
    KnmCellPoint p{};
    p.m_local = {v[0], v[1], v[2]};
    return p;
}

// Pending update

void PhysicsWorld::WaitPendingUpdate(PhysicsWorldHandle handle) {
    PhysicsWorld& w = **handle;
    tb::Scheduler::JobGroup* group = w.pendingUpdate_.load(std::memory_order_acquire);
    // Nothing is pending, either because no update was started or because another caller has
    // already waited for it and cleared the pointer.
    if (group == nullptr) return;
    // The group lives in frame memory, handed out again two frame swaps later.
    if (FrameRegion_FrameNumber() - w.pendingFrame_.load(std::memory_order_acquire) >= 2) {
        // The old group must not be touched, since its memory may hold something else by now. A
        // group stored in frame 100 is still waited for in frame 101; in frame 102 the difference
        // is 2 and the pointer is dropped. The exchange succeeds only while the pointer still
        // names that group, so a newer one stored meanwhile stays pending.
        if (w.pendingUpdate_.compare_exchange_strong(group, nullptr))
            w.LogOnce(0x20, "physics: a world's update of an earlier frame was never waited for\n");
        return;
    }
    // Late callers wait on the same group; the first to see it done clears it.
    group->Wait(OnWorker());
    w.pendingUpdate_.compare_exchange_strong(group, nullptr, std::memory_order_acq_rel);
}

void PhysicsWorld::StartUpdateJob(PhysicsWorldHandle handle, float frameTime) {
    // There is one pending slot per world, so the previous update has to end before its group is
    // replaced.
    WaitPendingUpdate(handle);
    PhysicsWorld& w = **handle;
    // A time of exactly 0 asks for the world's own proxy time step.
    const float T = frameTime != 0.0f ? frameTime : w.ProxyTimeStep();
    BumpRange* frame = JobGroup_FrameMemory();
    void* memory = frame != nullptr
                       ? BumpRange_AllocLow(frame, sizeof(tb::Scheduler::JobGroup), 64, "PhysicsServer")
                       : nullptr;
    // With no frame memory for a group the update runs here on the calling thread, and nothing is
    // left pending when the call returns.
    if (memory == nullptr) {
        UpdateJob(nullptr, reinterpret_cast<uint64_t>(handle), std::bit_cast<uint32_t>(T));
        return;
    }
    tb::Scheduler::JobGroup* group = JobGroup_Construct(memory, frame, 0, 0, kPhysicsJobPriority,
                                                        RunInline(w.jobsEnabled_ != 0), "PhysicsServer");
    // The frame number goes in before the pointer. A thread that sees the new group through its
    // acquire load then also sees the frame it belongs to, and does not judge its age by an older
    // number.
    w.pendingFrame_.store(FrameRegion_FrameNumber(), std::memory_order_release);
    w.pendingUpdate_.store(group, std::memory_order_release);
    group->Kick();
    const uint64_t entry = Entry(&UpdateJob);
    // Job arguments are 64-bit integers, so the time travels as the bit pattern of the float and
    // UpdateJob turns it back. A plain conversion would cut 0.0167 down to 0.
    group->AddJobs(&entry, reinterpret_cast<uint64_t>(handle), std::bit_cast<uint32_t>(T), 1);
}

void PhysicsWorld::UpdateJob(tb::Scheduler::JobParams*, uint64_t handle, uint64_t timeBits) {
    auto h = reinterpret_cast<PhysicsWorldHandle>(handle);
    const float T = std::bit_cast<float>(static_cast<uint32_t>(timeBits));
    // Phase 0 settles the trees before the proxy pass. Phase 1 comes after it and also picks up
    // what the pass itself queued through OnProxyLeftWorld; no further pass follows, so that phase
    // has to insert its dynamic proxies directly.
    ProcessMotionRequests(h, T, 0);
    UpdateDynamicProxies(h, T);
    ProcessMotionRequests(h, T, 1);
}

void PhysicsWorld::Update(PhysicsWorldHandle handle, float T) {
    WaitPendingUpdate(handle);
    UpdateJob(nullptr, reinterpret_cast<uint64_t>(handle), std::bit_cast<uint32_t>(T));
}

void PhysicsWorld::UpdateNow(PhysicsWorldHandle handle, float T) {
    Update(handle, T);
    // Counts as a step although nothing is simulated: Step raises the same counter at its end.
    ++(*handle)->stepCounter_;
}

// Motion requests and proxies

void PhysicsWorld::ProcessMotionRequests(PhysicsWorldHandle handle, float T, int phase) {
    PhysicsWorld& w = **handle;
    MotionRequestBlock* blocks = MotionRequestQueue::TakeForProcessing(w.requests_, &w.requestSelector_);
    MotionRequestQueue::ForEach(blocks, [&](MotionRequest& r) {
        if (r.IsPending()) w.ApplyMotionRequest(r, T, phase);
    });
}

void PhysicsWorld::ApplyMotionRequest(const MotionRequest& request, float T, int phase) {
    const uint32_t id = request.bodyId;
    // The body may have been removed between the request and its handling, which leaves nothing to
    // change.
    if (IsRigidStateFree(id)) return;
    PhysicsWorld* self = this;
    // AddProxy and RemoveProxy take a handle, a pointer to the world's pointer. The local variable
    // serves as one for the length of this call, so the handle must not be stored.
    PhysicsWorldHandle h = &self;
    KnmRigidState& s = rigidStates_.Get(id);
    const uint8_t t = request.Type();
    const bool inBroadphase = (s.m_flags & kKnmStateFlagInBroadphase) != 0;
    if (t == s.m_motionType) {
        // A moving body's proxy follows it in every pass: only static proxies need the refresh.
        if (IsStatic(t) && inBroadphase) AddProxy(h, id, kStaticTree, T);
        return;
    }
    const bool wasStatic = IsStatic(s.m_motionType);
    s.SetMotionType(t);
    // A body outside the broadphase has no proxy to move, and one that stays on the same side,
    // static or moving, keeps its tree. In both cases the new type is the whole change.
    if (!inBroadphase || wasStatic == IsStatic(t)) return;
    if (wasStatic) {
        if (s.m_treeIndex == kStaticTree) RemoveProxy(h, id, kStaticTree);
        const KnmBroadphaseContainer& dynamic = containers_[kDynamicTree];
        // A full dynamic tree gives -1, which leaves the body without a tree. With room for 1024
        // proxies, a count of 1023 still gives kDynamicTree and a count of 1024 gives -1.
        const int32_t target = dynamic.GetProxyCount() < dynamic.m_tree.m_maxProxies ? kDynamicTree : -1;
        // After the pass the proxy must go in here, or the body would miss the pair search that
        // comes next in a step. Before the pass it is enough to name the tree.
        if (phase == 1 && target >= 0)
            AddProxy(h, id, target, T);
        else
            s.m_treeIndex = target; // the proxy pass that follows inserts it
    } else {
        // Both phases take the dynamic proxy out now: the pass only visits states still named for
        // the dynamic tree, so a proxy left behind would stay there for good.
        if (s.m_treeIndex == kDynamicTree) RemoveProxy(h, id, kDynamicTree);
        AddProxy(h, id, kStaticTree, T);
    }
}

// Plain callback for the proxy pass. The user value is the world's address that UpdateProxies puts
// in m_user.
void PhysicsWorld::ProxyLeftWorld(uint32_t id, uint64_t user) {
    reinterpret_cast<PhysicsWorld*>(user)->OnProxyLeftWorld(id);
}

void PhysicsWorld::OnProxyLeftWorld(uint32_t id) {
    KnmRigidState& s = rigidStates_.Get(id);
    // A body that is already of this type has nothing to be stopped, so it is neither queued again
    // nor reported to its owner.
    if (s.m_motionType == kKnmMotionTypeFixed) return;
    // The change is queued and not made here, because UpdateProxies holds the container's write
    // lock while the pass runs. The phase 1 call of ProcessMotionRequests then takes it up.
    MotionRequestQueue::Push(requests_, &requestSelector_,
                             {static_cast<uint16_t>(id), kMotionRequestPending});
    if (auto* owner = static_cast<BodyOwner*>(s.m_owner)) {
        // The owner learns its new kind at once, ahead of the queued change to the state. Kind 1
        // is the fixed kind, so the owner and the state agree once the request is applied.
        owner->SetMotionKind(1);
        owner->MarkOutOfWorld();
    }
}

void PhysicsWorld::UpdateDynamicProxies(PhysicsWorldHandle handle, float T) {
    UpdateProxies(handle, kDynamicTree, T);
}

void PhysicsWorld::UpdateProxies(PhysicsWorldHandle handle, int32_t container, float T) {
    PhysicsWorld& w = **handle;
    // Any other index is refused before it can reach containers_ or containerLocks_.
    if (container != kDynamicTree && container != kStaticTree) return;
    KnmUpdateProxiesParam p = {};
    p.m_worldMin = w.CellPointOf(w.worldMin_);
    p.m_worldMax = w.CellPointOf(w.worldMax_);
    p.m_states = w.rigidStates_.m_data;
    p.m_collidables = w.collidables_.m_data;
    // The range covers the slots in use up to the highest one, so freed slots may lie inside it.
    p.m_numStates = static_cast<int32_t>(w.rigidStates_.usedRange());
    p.m_options = 0;
    p.m_updateMask = kProxyUpdateMask;
    p.m_timeStep = T;
    p.m_container = &w.containers_[container];
    p.m_outOfWorld = &ProxyLeftWorld;
    p.m_user = reinterpret_cast<uint64_t>(&w);
    p.m_flags = kKnmUpdateSkipBegin;
    p.m_group = static_cast<uint8_t>(container);
    // Held to the end of the function, so the whole pass, callbacks included, runs with this
    // container locked for writing.
    RwSpinLockWriteScope guard(&w.containerLocks_[container]);
    KnmBroadphase_UpdateProxies(&w.pipeline_, &p);
}

// Pair search

void PhysicsWorld::SweepRemovedPairs(KnmConstraintPair* pairs, uint32_t* count) {
    // Drops old pairs that name a removed body and gives back their manifolds. It must run before
    // refinement reads the old list: a body id can be taken again, and the new body would
    // otherwise inherit contacts of the one that left.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        const KnmConstraintPair& pair = pairs[i];
        const uint32_t a = pair.m_rigidBodyIdA, b = pair.m_rigidBodyIdB;
        // One bit per body id in 32-bit words. Id 70 is tested in word 70 >> 5 = 2 at bit 70 & 31
        // = 6. One removed body is enough to drop the pair.
        const bool removed =
            (removedBits_[a >> 5] & (1u << (a & 31))) != 0 || (removedBits_[b >> 5] & (1u << (b & 31))) != 0;
        if (!removed) {
            pairs[kept++] = pair; // in place: order is kept
            continue;
        }
        if (hasContactStore_) contacts_.FreeManifold(pair.m_index);
    }
    *count = kept;
}

void PhysicsWorld::FilterNonContactPairs(KnmConstraintPair* pairs, uint32_t* count) {
    ScopedSpinLock guard(&nonContactLock_, LockRank::kPhysicsNonContactPairs);
    if (nonContactCount_ == 0) return;
    // Both lists are sorted by key: one merge walk, compacting in place.
    uint32_t k = 0, kept = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        // The index k moves forward alone, which is right just for ascending keys. With pair keys
        // 3, 5, 9 and non-contact keys 5, 8, the walk keeps 3, drops 5, passes 8 and keeps 9.
        const uint32_t key = pairs[i].Key();
        while (k < nonContactCount_ && nonContactKeys_[k] < key) ++k;
        // k stays put on a match, so a second pair with the same key would be dropped as well.
        if (k < nonContactCount_ && nonContactKeys_[k] == key) continue;
        pairs[kept++] = pairs[i];
    }
    *count = kept;
}

void PhysicsWorld::FindPairs(PhysicsWorldHandle handle) {
    PhysicsWorld& w = **handle;
    const uint32_t old = w.currentPairs_;
    // The two lists take turns: the one just filled becomes the old list of the next search, and
    // refinement carries its manifolds over to the new one.
    w.currentPairs_ ^= 1;
    KnmConstraintPair* oldPairs = w.pairLists_[old];
    KnmConstraintPair* newPairs = w.pairLists_[w.currentPairs_];
    w.pairCounts_[w.currentPairs_] = 0;
    w.SweepRemovedPairs(oldPairs, &w.pairCounts_[old]);

    // Moving against moving, then moving against static; static pairs are never searched.
    uint32_t found = 0;
    for (int32_t other : {kDynamicTree, kStaticTree}) {
        // The second search gets the room the first has left and writes behind it. With a capacity
        // of 1000 and 300 pairs found, it may add 700 from index 300 on.
        KnmFindPairsParam find = {
            &w.containers_[kDynamicTree], &w.containers_[other], w.pairCapacity_ - found, 0, nullptr, 0};
        KnmFindPairsResult result = {newPairs + found, 0};
        KnmBroadphase_FindPairs(&w.pipeline_, &find, &result);
        if (result.m_numPairs > 0) found += static_cast<uint32_t>(result.m_numPairs);
    }
    // Sorting must come before the filter, whose merge walk needs ascending keys, and it has to
    // cover both searches together since each wrote its own stretch.
    KnmBroadphase_SortPairs(&w.pipeline_, newPairs, found);
    w.FilterNonContactPairs(newPairs, &found);

    KnmRefinePairsParam refine = {};
    refine.m_options = kKnmRefineNoWake;
    refine.m_capacity = w.pairCapacity_;
    refine.m_states = w.rigidStates_.m_data;
    refine.m_oldPairs = oldPairs;
    refine.m_numOldPairs = w.pairCounts_[old];
    refine.m_newPairs = newPairs;
    refine.m_numNewPairs = static_cast<int32_t>(found);
    refine.m_contacts = &w.contacts_;
    uint32_t refined = 0;
    const KnmStatus s = KnmBroadphase_RefinePairs(&w.pipeline_, &refine, &refined);
    // Running out of pairs or contacts is accepted: the refined pairs that did fit are used as
    // they are.
    if (s != KNM_OK && s != KNM_ERR_OUT_OF_PAIRS && s != KNM_ERR_OUT_OF_CONTACTS) {
        // The list could not be refined: start again with no pairs rather than lose the manifolds.
        w.LogOnce(0x40, "physics: pair refinement failed (0x%08x); the world's pairs start again\n", s);
        w.contacts_.Clear();
        refined = 0;
    }
    w.pairCounts_[w.currentPairs_] = refined;
    // Cleared last, once the sweep has used the bits. The size is rounded to whole 32-bit words:
    // 1000 bits give (125 + 1 + 3) & ~3 = 128 bytes.
    std::memset(w.removedBits_, 0, ((w.removedBitCount_ / 8 + 1) + 3) & ~3u);
}

// Jobs of the substeps

namespace {

void BuildIslandsJob(tb::Scheduler::JobParams*, uint64_t world, uint64_t) {
    reinterpret_cast<PhysicsWorld*>(world)->BuildIslands();
}

void ClearMovedFlagsJob(tb::Scheduler::JobParams*, uint64_t world, uint64_t) {
    PhysicsWorld& w = *reinterpret_cast<PhysicsWorld*>(world);
    KnmRigidState* states = w.RigidStates();
    // Atomic: the step's other jobs may touch other bits of the same bytes.
    for (uint32_t i = 0; i < w.RigidStateRange(); ++i)
        std::atomic_ref<uint8_t>(states[i].m_flags)
            .fetch_and(static_cast<uint8_t>(~kKnmStateFlagProxyChanged), std::memory_order_relaxed);
}

// The proxy passes are run with kKnmUpdateSkipBegin, so within a substep BeginUpdate comes from
// this job. Step waits for it before the pass at the substep's end.
void RefreshContainerJob(tb::Scheduler::JobParams*, uint64_t container, uint64_t) {
    reinterpret_cast<KnmBroadphaseContainer*>(container)->BeginUpdate();
}

} // namespace

void PhysicsWorld::BuildIslands() {
    if (!hasIslands_) return;
    // Islands are rebuilt from nothing in each substep, from contact pairs and then joint pairs,
    // so bodies linked by a joint are joined even when they do not touch. The pair list must not
    // change until this is done.
    islands_.Reset();
    islands_.AddPairs(pairLists_[currentPairs_], pairCounts_[currentPairs_]);
    islands_.AddPairs(jointPairs_.m_data, jointPairs_.usedRange());
}

void PhysicsWorld::SubstepDetect(float h) {
    KnmCollisionDetectionParam detect = {pairLists_[currentPairs_],
                                         pairCounts_[currentPairs_],
                                         rigidStates_.m_data,
                                         collidables_.m_data,
                                         rigidStates_.usedRange(),
                                         &contacts_,
                                         h};
    if (knmCheckCollisionDetectionParam(&detect) != KNM_OK) return;
    const KnmStatus status = knmRunCollisionDetection(&pipeline_, &detect);
    if (status != KNM_OK)
        LogOnce(0x400,
                "physics: collision detection ran out of room (0x%08x): the scratch or the closest points\n",
                status);
}

void PhysicsWorld::SubstepSolve(float h, float ratio) {
    KnmSolverStepParam solve = {};
    solve.m_rigidStates = rigidStates_.m_data;
    solve.m_rigidBodies = rigidBodies_.m_data;
    solve.m_numRigidStates = rigidStates_.usedRange();
    solve.m_contactPairs = pairLists_[currentPairs_];
    solve.m_numContactPairs = pairCounts_[currentPairs_];
    solve.m_contacts = &contacts_;
    solve.m_jointPairs = jointPairs_.m_data;
    solve.m_numJointPairs = jointPairs_.usedRange();
    solve.m_joints = joints_.m_data;
    // The first three counts are for the velocity iterations and the fourth is for the position
    // iterations.
    for (int i = 0; i < 3; ++i) solve.m_velocityIterations[i] = static_cast<int32_t>(solverIterations_[i]);
    solve.m_positionIterations = solverIterations_[3];
    solve.m_timeStep = h;
    solve.m_timeStepRatio = ratio;
    solve.m_positionCorrectionFactor = solverFactors_[0];
    solve.m_contactMassScaleRatio = solverFactors_[1];
    solve.m_jointMassScaleRatio = 1.2f;
    solve.m_reserved = 0x10000;
    solve.m_separateJointLevels = 1;
    // The entry checks the record first; a refused record (the scratch too small for this many
    // pairs, say) solves nothing, which would otherwise go unseen.
    KnmStatus status = knmRunSolverStep(&pipeline_, &solve);
    const bool parallel = knmSolverRunsParallel(&pipeline_);
    if (status == KNM_OK) {
        if (parallel) {
            ++solverForms_.parallel;
            solverForms_.parallelContactPairs += solve.m_numContactPairs;
        } else {
            ++solverForms_.serial;
        }
    }
    // The parallel form refuses with nothing moved when a pair graph overflows its batches or 256
    // phases (one body touching thousands of others), or its blocks outgrow the checked room;
    // the serial form needs neither and solves the step.
    if ((status == KNM_ERR_PAIR_GRAPH || status == KNM_ERR_OUT_OF_BUFFER) && parallel) {
        // The retry depends on the parallel form having been used; after a serial refusal the same
        // call would just be repeated. A step solved this way counts under fallbacks and not under
        // parallel or serial.
        status = knmSolverStepSerial(&pipeline_, &solve);
        if (status == KNM_OK) ++solverForms_.fallbacks;
    }
    if (status != KNM_OK)
        LogOnce(0x200, "physics: the solver step refused its work (0x%08x); nothing moved this substep\n",
                status);
}

void PhysicsWorld::Step(PhysicsWorldHandle handle, float T, uint8_t n) {
    PhysicsWorld& w = **handle;
    // Zero substeps is taken as one, which also keeps T / n defined.
    if (n == 0) n = 1;
    // Wakes queued since the last step.
    const uint32_t wakes = w.wakeCount_.exchange(0, std::memory_order_acq_rel);
    for (uint32_t i = 0; i < wakes; ++i) {
        const uint16_t id = std::atomic_ref<uint16_t>(w.wakeList_[i]).load(std::memory_order_acquire);
        if (!w.IsRigidStateFree(id)) w.rigidStates_.Get(id).Wake();
    }

    tb::Scheduler::KDXSequence* sequence = w.sequenceFactory_.sequence;
    const bool sequenceBegun =
        sequence != nullptr && JobGroup_FrameMemory() != nullptr && KDXSequence_Begin(sequence);

    BumpRange* frame = JobGroup_FrameMemory();
    const bool inlineJobs = RunInline(w.jobsEnabled_ != 0);
    // Both groups live on this stack frame and serve all the substeps. They are waited for inside
    // the loop, so no job of theirs is running when the function returns.
    tb::Scheduler::JobGroup primary;
    tb::Scheduler::JobGroup secondary;
    primary.Init(frame, 0, 0, kPhysicsJobPriority, inlineJobs, "PhysicsPrimary");
    secondary.Init(frame, 0, 0, kPhysicsJobPriority, inlineJobs, "PhysicsSecondary");
    primary.Kick();
    secondary.Kick();

    // An update started earlier works on the same requests and trees. It has to end before this
    // step makes its own round of requests, proxies and requests.
    WaitPendingUpdate(handle);
    ProcessMotionRequests(handle, T, 0);
    UpdateDynamicProxies(handle, T);
    ProcessMotionRequests(handle, T, 1);

    const float h = T / static_cast<float>(n);
    const uint64_t islandsEntry = Entry(&BuildIslandsJob);
    const uint64_t movedEntry = Entry(&ClearMovedFlagsJob);
    const uint64_t containerEntry = Entry(&RefreshContainerJob);
    const bool cache = (w.worldFlags_ & kWorldFlagContactCache) != 0 && w.cache_.heads != nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        FindPairs(handle);
        // Detection fills the manifolds of the pairs just found. It stands before the jobs and the
        // cache update because the cache copies contact points out of those manifolds.
        w.SubstepDetect(h);
        primary.AddJobs(&islandsEntry, reinterpret_cast<uint64_t>(&w), 0, 1);
        secondary.AddJobs(&movedEntry, reinterpret_cast<uint64_t>(&w), 0, 1);
        for (KnmBroadphaseContainer& container : w.containers_)
            secondary.AddJobs(&containerEntry, reinterpret_cast<uint64_t>(&container), 0, 1);
        // The first substep starts the cache afresh and later ones merge into it. This runs beside
        // the island job, which reads the same pair list without changing it.
        if (cache) UpdateContactCache(handle, i != 0);
        // The islands must be complete before KnmUpdateSleep uses them, and before the next
        // FindPairs switches lists under the job.
        primary.Wait(true);
        // The moved-flag job writes the flags bytes the solver and the sleep update write too:
        // it ends before them.
        secondary.Wait(true);
        // The ratio of this substep to the last one, also across steps. After a step of 1/60 with
        // one substep, the same step with two gives h = 1/120 and a ratio of 0.5, then 1 for the
        // second. The first substep ever has no predecessor and gets 1.
        const float ratio = w.hasStepped_ != 0 ? h / w.previousSubstepTime_ : 1.0f;
        w.previousSubstepTime_ = h;
        w.hasStepped_ = 1;
        w.SubstepSolve(h, ratio);
        if ((w.worldFlags_ & kWorldFlagSleepUpdate) != 0 && w.hasIslands_) {
            const KnmSleepParam sleep = {&w.islands_,           w.rigidStates_.m_data,
                                         w.rigidBodies_.m_data, w.rigidStates_.usedRange(),
                                         w.sleepCount_,         w.sleepVelocity_};
            KnmUpdateSleep(&sleep);
        }
        // The whole step's time: boxes are swept over T, not over the substep.
        UpdateDynamicProxies(handle, T);
    }
    // Done once, after the last merge: sorting moves entries about, so links made earlier would
    // point at the wrong ones.
    if (cache) RelinkContactCache(handle);
    if (sequenceBegun) KDXSequence_Finish(sequence);
    ++w.stepCounter_;
}

// Contact cache

void PhysicsWorld::FillCacheRecord(ContactCacheRecord* record, const KnmContactManifold& manifold,
                                   uint32_t bodyA, uint32_t bodyB) {
    const KnmRigidState& a = rigidStates_.Get(bodyA);
    const KnmRigidState& b = rigidStates_.Get(bodyB);
    // Points beyond kContactCachePoints are left out, in manifold order. The entry index is not
    // set here; the caller looks after it.
    const uint32_t n =
        manifold.m_numContactPoints < kContactCachePoints ? manifold.m_numContactPoints : kContactCachePoints;
    for (uint32_t k = 0; k < n; ++k) {
        const KnmManifoldPoint& p = manifold.m_points[k];
        ContactCachePoint& out = record->points[k];
        // Body-local points become world points: turned by the body's orientation, then moved by
        // its position. The cell is left out since game bodies stay in cell 0.
        out.pointA = KnmFloat3_Store(KnmQuat_Rotate(a.m_orientation, KnmVector3_Load(p.m_localPointA)).m) +
                     a.m_position.m_local;
        out.pointB = KnmFloat3_Store(KnmQuat_Rotate(b.m_orientation, KnmVector3_Load(p.m_localPointB)).m) +
                     b.m_position.m_local;
        out.normal = p.m_normalRow.m_direction;
        // The sign is turned round: a manifold distance of -0.02 is reported as a separation of
        // 0.02.
        out.separation = -p.m_distance;
        out.lastValue = p.m_frictionRow1.m_accumulatedImpulse;
        const bool facetA = (p.m_subDataA.m_kind & kKnmSubDataKindMask) == kKnmSubDataFacet;
        const bool facetB = (p.m_subDataB.m_kind & kKnmSubDataKindMask) == kKnmSubDataFacet;
        out.partA = static_cast<uint8_t>(p.m_subDataA.m_islandId);
        out.partB = static_cast<uint8_t>(p.m_subDataB.m_islandId);
        out.subPartA = facetA ? p.m_subDataA.m_facetId : kCacheNoSubPart;
        out.subPartB = facetB ? p.m_subDataB.m_facetId : kCacheNoSubPart;
        out.duration = p.m_duration;
        out.flags =
            static_cast<uint8_t>((facetA ? kContactPointFacetA : 0) | (facetB ? kContactPointFacetB : 0));
        out.reserved[0] = out.reserved[1] = 0;
    }
    record->bodyA = static_cast<uint16_t>(bodyA);
    record->bodyB = static_cast<uint16_t>(bodyB);
    record->numPoints = static_cast<uint8_t>(n);
    record->flags = 0;
}

void PhysicsWorld::RecordCachePair(const KnmConstraintPair& pair) {
    const KnmContactManifold* m = contacts_.GetContact(pair);
    // A pair whose boxes overlap but whose shapes have no contact point gets no record.
    if (m == nullptr || m->m_numContactPoints == 0) return;
    if (cache_.count >= cache_.capacity) {
        LogOnce(0x10, "physics: the contact cache holds its %u pairs; further pairs are not reported\n",
                cache_.capacity);
        return;
    }
    // A new pair takes the same index for its entry and its record. Sorting later reorders the
    // entries while records stay in place, and the entry's record index keeps the two together.
    const uint32_t j = cache_.count++;
    cache_.entries[j] = {kContactCacheNone, j, kContactCacheNone, pair.Key()};
    FillCacheRecord(&cache_.records[j], *m, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB);
    cache_.records[j].entry = j;
}

void PhysicsWorld::UpdateContactCache(PhysicsWorldHandle handle, bool merge) {
    PhysicsWorld& w = **handle;
    ContactCache& c = w.cache_;
    if (c.heads == nullptr) return;
    const KnmConstraintPair* pairs = w.pairLists_[w.currentPairs_];
    const uint32_t count = w.pairCounts_[w.currentPairs_];
    if (!merge) {
        c.count = 0;
        // One 4-byte head per body id, all set to 0xFFFFFFFF. RelinkContactCache copies that value
        // into the first entry of a chain as its end.
        std::memset(c.heads, 0xFF, 4ull * w.removedBitCount_);
        for (uint32_t i = 0; i < count; ++i) w.RecordCachePair(pairs[i]);
    } else {
        // Both sorted by key: pairs already held are refreshed, new ones appended.
        const uint32_t held = c.count;
        uint32_t e = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t key = pairs[i].Key();
            while (e < held && c.entries[e].key < key) ++e;
            if (e < held && c.entries[e].key == key) {
                const KnmContactManifold* m = w.contacts_.GetContact(pairs[i]);
                // A pair that has lost its points since an earlier substep keeps the record it
                // had, so a touch that ends within the step is still reported.
                if (m != nullptr && m->m_numContactPoints > 0) {
                    ContactCacheRecord& record = c.records[c.entries[e].record];
                    const uint32_t at = record.entry;
                    w.FillCacheRecord(&record, *m, pairs[i].m_rigidBodyIdA, pairs[i].m_rigidBodyIdB);
                    record.entry = at;
                }
                continue;
            }
            w.RecordCachePair(pairs[i]);
        }
    }
    if (c.count < 2) return;
    KnmHeapManager& scratch = w.pipeline_.m_heap;
    void* work = scratch.TryAllocate(c.count * static_cast<uint32_t>(sizeof(KnmSortEntry)), 16);
    if (work == nullptr) {
        w.LogOnce(0x80,
                  "physics: no scratch to sort the contact cache; its reports stay unsorted this step\n");
        return;
    }
    // The sort works on cache entries as if they were KnmSortEntry, so both types must keep the
    // same size and hold the key at the same place.
    KnmRadixSort(reinterpret_cast<KnmSortEntry*>(c.entries), static_cast<KnmSortEntry*>(work), c.count);
    scratch.Deallocate();
}

void PhysicsWorld::RelinkContactCache(PhysicsWorldHandle handle) {
    ContactCache& c = (*handle)->cache_;
    if (c.heads == nullptr) return;
    // Puts each entry at the front of its two bodies' chains. If entries 0 and 1 both name body 3,
    // heads[3] ends as 1 and entry 1 links back to 0. The heads must have been cleared since the
    // last call, or an entry could end up linked to itself.
    for (uint32_t j = 0; j < c.count; ++j) {
        ContactCacheEntry& entry = c.entries[j];
        ContactCacheRecord& record = c.records[entry.record];
        record.entry = j;
        entry.nextOnA = c.heads[record.bodyA];
        c.heads[record.bodyA] = j;
        entry.nextOnB = c.heads[record.bodyB];
        c.heads[record.bodyB] = j;
    }
}

} // namespace physics
