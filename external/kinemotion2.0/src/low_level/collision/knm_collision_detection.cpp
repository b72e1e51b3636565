/*
 * Turns the step's body pairs into contact manifolds. The serial form runs one range over all
 * pairs; the parallel form cuts the pairs into ranges, gives each job its own sub-heap and waits
 * for them. Both go through DetectRange to DetectPair, which filters the pair, keeps a resting one
 * as it is, or collides the shapes into a scratch buffer and copies the points to the manifold.
 * Jobs share the store's closest-point area, reserved under a spin lock, and the bodies' flag
 * bytes, accessed atomically. The closest-point area is cleared once per run, before the first
 * pair.
 */
#include "external/kinemotion2.0/src/low_level/collision/knm_collision_detection.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_finding.h"

#include "core/math/matrix33.h"

#include <algorithm>
#include <cmath>

namespace knm_collision_detection {

// Jobs of the parallel form set bit 0x20 on shared bodies while others read the flags: every
// access to the byte during the stage is atomic.
uint8_t LoadFlags(const KnmRigidState& s) {
    return __atomic_load_n(&s.m_flags, __ATOMIC_RELAXED);
}
// An atomic OR, so that two jobs marking the same body lose neither each other's bit nor the rest
// of the byte. Relaxed order is enough because no other data is handed over through the flag.
void MarkClosest(KnmRigidState& s) {
    __atomic_fetch_or(&s.m_flags, kKnmStateFlagClosestContact, __ATOMIC_RELAXED);
}

// n consecutive records of the store's area, or null (nothing taken) when they do not fit.
KnmClosestPoint* ReserveClosestPoints(const KnmCollisionTaskShared& s, uint32_t n) {
    // Held over the read, the check and the update, so two jobs can't be given overlapping slices.
    ScopedSpinLock lock(&s.m_reservationLock, LockRank::kKnmClosestPoints);
    KnmContactStore* store = s.m_contacts;
    const uint32_t used = store->m_closestPointsUsed;
    // Summed in 64 bits: a used count of 4294967290 plus 10 would wrap to 4 in 32 bits and pass
    // the check.
    if (uint64_t{used} + n > store->m_closestPointCapacity) return nullptr;
    store->m_closestPointsUsed = used + n;
    return store->m_closestPoints + used;
}

KnmFloat3 TranslationOf(const KnmTransform3& t) {
    return KnmFloat3_Store(t.col[3]);
}

// A body's transforms at the start and end of the step, both relative to body A's cell. Without
// the continuous test, end equals start.
struct BodyFrames {
    KnmTransform3 start, end;
};

// Every shape pair of the two bodies into the scratch buffer.
void CollideShapes(KnmContactBuffer& scratch, const KnmCollidable& ca, const BodyFrames& fa,
                   const KnmCollidable& cb, const BodyFrames& fb, bool ccd) {
    KnmShapeCursor cursorA(ca);
    // The increment sits in the loop header, so skipped shapes count too and the index handed to
    // the dispatch stays the shape's place in the cursor's order.
    int32_t ia = 0;
    for (const KnmShape* a = cursorA.Next(); a != nullptr; a = cursorA.Next(), ++ia) {
        const bool coreA = a->m_type == kKnmShapeCoreSphere;
        // Core spheres serve the swept test alone; in a discrete pass they would add contacts of
        // their own.
        if (coreA && !ccd) continue;
        const KnmTransform3 offsetA = a->GetScaledOffsetTransform();
        const KnmTransform3 startA = KnmTransform3_Mul(fa.start, offsetA);
        const KnmTransform3 endA = ccd ? KnmTransform3_Mul(fa.end, offsetA) : startA;
        KnmShapeCursor cursorB(cb);
        int32_t ib = 0;
        for (const KnmShape* b = cursorB.Next(); b != nullptr; b = cursorB.Next(), ++ib) {
            const bool coreB = b->m_type == kKnmShapeCoreSphere;
            if (coreB && !ccd) continue;
            if (!knmCheckContactFilter(a->m_categoryBits, a->m_collidesWithBits, b->m_categoryBits,
                                       b->m_collidesWithBits))
                continue;
            const KnmTransform3 offsetB = b->GetScaledOffsetTransform();
            const KnmTransform3 startB = KnmTransform3_Mul(fb.start, offsetB);
            const KnmTransform3 endB = ccd ? KnmTransform3_Mul(fb.end, offsetB) : startB;
            // A cheap rejection before the dispatch. The other shape's box is carried by its
            // body's frames, not by its shape frames. When both shapes are core spheres, both
            // sweeps have to pass.
            if (coreA && !knmCheckCoreSphereSweep(a->m_vecData[0], b, TranslationOf(startA),
                                                  TranslationOf(endA), fb.start, fb.end))
                continue;
            if (coreB && !knmCheckCoreSphereSweep(b->m_vecData[0], a, TranslationOf(startB),
                                                  TranslationOf(endB), fa.start, fa.end))
                continue;
            KnmDispatchContact(scratch.m_heapManager, &scratch, a, offsetA, startA, endA, ia, b, offsetB,
                               startB, endB, ib, 0.0f);
        }
    }
}

// Summed in 32 bits and capped to fit the byte: 4 contact points and 300 closest points give 255,
// where a plain cast of 304 would give 48.
uint8_t ConstraintCount(const KnmContactManifold& m) {
    return static_cast<uint8_t>(
        std::min<uint32_t>(255, uint32_t{m.m_numContactPoints} + m.m_numClosestPoints));
}

// The per-pair procedure: the pair's constraint count, its manifold, bit 0x20 of its bodies.
KnmStatus DetectPair(KnmContactBuffer& scratch, const KnmCollisionTaskShared& s, KnmConstraintPair& pair) {
    // Zeroed before the filter, so a pair that is skipped leaves no count from an earlier step.
    pair.m_numConstraints = 0;
    if (!knmPairNeedsDetection(pair)) return KNM_OK;
    KnmContactManifold& manifold = s.m_contacts->m_pool.Get(pair.m_index);
    KnmRigidState& a = s.m_rigidStates[pair.m_rigidBodyIdA];
    KnmRigidState& b = s.m_rigidStates[pair.m_rigidBodyIdB];
    const KnmCollidable& ca = s.m_collidables[pair.m_rigidBodyIdA];
    const KnmCollidable& cb = s.m_collidables[pair.m_rigidBodyIdB];

    // Both bodies in A's cell.
    const float cell = static_cast<float>(knmCellSize);
    const KnmVecInt3& cellA = a.m_position.m_cell;
    const KnmVecInt3& cellB = b.m_position.m_cell;
    const KnmFloat3 positionA = a.m_position.m_local;
    // B's cell offset is taken in 64 bits, so cells far apart don't overflow the subtraction. With
    // A in cell 3 and B in cell 5 along x, B's local x grows by two cell sizes.
    const KnmFloat3 positionB = {
        b.m_position.m_local.x + static_cast<float>(static_cast<int64_t>(cellB.x) - cellA.x) * cell,
        b.m_position.m_local.y + static_cast<float>(static_cast<int64_t>(cellB.y) - cellA.y) * cell,
        b.m_position.m_local.z + static_cast<float>(static_cast<int64_t>(cellB.z) - cellA.z) * cell};

    if (knmIsRestingPair(a, b, a.m_linearVelocity, b.m_linearVelocity, a.m_angularVelocity,
                         b.m_angularVelocity)) {
        // A resting pair leaves before the scratch buffer or the points are touched, so its count
        // comes from the points the manifold already holds.
        manifold.m_kept = 1;
        pair.m_numConstraints = ConstraintCount(manifold);
        return KNM_OK;
    }
    manifold.m_kept = 0;

    // The swept test needs a core sphere on either side and enough relative motion, linear or
    // angular. The limits are squared: 0.25 means a speed of 0.5, and 0.05 about 0.224. Two bodies
    // moving together at 10 have a relative speed of 0 and stay discrete.
    const bool ccd = (ca.m_hasCoreSphere != 0 || cb.m_hasCoreSphere != 0) &&
                     (KnmFloat3_LengthSq(a.m_linearVelocity - b.m_linearVelocity) > 0.25f ||
                      KnmFloat3_LengthSq(a.m_angularVelocity - b.m_angularVelocity) > 0.05f);
    BodyFrames fa, fb;
    fa.start = KnmTransform3_FromQuat(a.m_orientation, KnmVector3_Load(positionA));
    fb.start = KnmTransform3_FromQuat(b.m_orientation, KnmVector3_Load(positionB));
    fa.end = fa.start;
    fb.end = fb.start;
    if (ccd) {
        knmIntegrateTransform(&fa.end, s.m_timeStep, fa.start, a.m_linearVelocity, a.m_angularVelocity);
        knmIntegrateTransform(&fb.end, s.m_timeStep, fb.start, b.m_linearVelocity, b.m_angularVelocity);
    }

    // The scratch buffer is reused for the whole range, so the previous pair's contacts have to go
    // first.
    scratch.Reset();
    CollideShapes(scratch, ca, fa, cb, fb, ccd);

    for (uint32_t k = 0; k < scratch.m_numContacts; ++k) {
        const KnmContactPoint& p = scratch.m_contacts[k];
        manifold.AddContactPoint(p.m_distance, p.m_normal.v, p.m_pointA.v, p.m_pointB.v, p.m_subDataA,
                                 p.m_subDataB);
    }
    // The old slice is detached before a new one is sought, so a pair with no unique contacts, or
    // one that finds no room, doesn't go on with last step's buffer.
    manifold.SetClosestPointBuffer(nullptr, 0);

    KnmStatus result = KNM_OK;
    const uint32_t n = scratch.m_numUniqueContacts;
    if (n > 0) {
        const bool moving =
            a.m_motionType >= 1 && a.m_motionType <= 3 && b.m_motionType >= 1 && b.m_motionType <= 3;
        if (moving) {
            // Marked before the reservation, so the bodies carry the bit even when the area turns
            // out to be full.
            if (ca.m_hasCoreSphere != 0) MarkClosest(a);
            if (cb.m_hasCoreSphere != 0) MarkClosest(b);
        }
        KnmClosestPoint* slice = ReserveClosestPoints(s, n);
        if (slice == nullptr) {
            // No early return: the ordinary contact points are already in the manifold and still
            // have to be counted below.
            result = KNM_ERR_OUT_OF_BUFFER;
        } else {
            manifold.SetClosestPointBuffer(slice, static_cast<uint16_t>(n));
            for (uint32_t k = 0; k < n; ++k) {
                const KnmContactPoint& p = scratch.m_uniqueContacts[k];
                // A crossed feature marks the body on the other side.
                if ((p.m_subDataA.m_kind & kKnmSubDataOverride) != 0) MarkClosest(b);
                if ((p.m_subDataB.m_kind & kKnmSubDataOverride) != 0) MarkClosest(a);
                manifold.AddClosestPoint(p.m_distance, p.m_normal.v, p.m_pointA.v, p.m_pointB.v, p.m_subDataA,
                                         p.m_subDataB);
            }
        }
    }
    pair.m_numConstraints = ConstraintCount(manifold);
    return result;
}

KnmStatus DetectRange(KnmHeapManager* subHeap, const KnmCollisionTaskShared& s, uint32_t first,
                      uint32_t count) {
    // One scratch buffer serves the whole range, which is why each range needs a sub-heap to
    // itself.
    KnmContactBuffer scratch(subHeap);
    KnmStatus result = KNM_OK;
    for (uint32_t i = first; i < first + count; ++i) {
        const KnmStatus r = DetectPair(scratch, s, s.m_pairs[i]);
        // A failure is noted but doesn't stop the range, so the later pairs still get their
        // contacts.
        if (r != KNM_OK) result = r;
    }
    return result;
}

// Each call makes a new lock, so the jobs have to share one and the same record; separate copies
// would not exclude each other.
KnmCollisionTaskShared SharedOf(const KnmCollisionDetectionParam* p) {
    return {
        0, p->m_contacts, p->m_pairs, p->m_rigidStates, p->m_collidables, p->m_numRigidStates, p->m_timeStep};
}

} // namespace knm_collision_detection

KnmStatus knmCheckCollisionDetectionParam(const KnmCollisionDetectionParam* param) {
    if (param == nullptr || param->m_pairs == nullptr || param->m_contacts == nullptr ||
        param->m_rigidStates == nullptr || param->m_collidables == nullptr)
        return KNM_ERR_INVALID_VALUE;
    // Written as a negation so that a NaN time step is refused too; a test for <= 0 would let it
    // through.
    if (!(param->m_timeStep > 0.0f)) return KNM_ERR_INVALID_VALUE;
    auto aligned = [](const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; };
    if (!aligned(param->m_pairs) || !aligned(param->m_rigidStates) || !aligned(param->m_collidables))
        return KNM_ERR_INVALID_ALIGN;
    return KNM_OK;
}

KnmStatus knmRunCollisionDetection(KnmPipelineContext* context, const KnmCollisionDetectionParam* param) {
    if (context->m_numWorkers != 0 && (context->m_flags & kKnmPipelineParallelDetection) != 0 &&
        context->m_taskManager != nullptr)
        return knmCollisionDetectionParallel(context, param);
    return knmCollisionDetectionSerial(&context->m_heap, param);
}

KnmStatus knmCollisionDetectionSerial(KnmHeapManager* heap, const KnmCollisionDetectionParam* param) {
    const KnmStatus valid = knmCheckCollisionDetectionParam(param);
    if (valid != KNM_OK) return valid;
    // Follows the check, which has ruled out a null store.
    param->m_contacts->ClearClosestPoints();
    void* block = heap->TryAllocate(kKnmCollisionSubHeapBytes, 16);
    if (block == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    KnmHeapManager sub;
    sub.Initialize(block, kKnmCollisionSubHeapBytes);
    const KnmCollisionTaskShared shared = knm_collision_detection::SharedOf(param);
    const KnmStatus result = knm_collision_detection::DetectRange(&sub, shared, 0, param->m_numPairs);
    // Matches the one allocation above; the sub-heap's block must be the heap's latest entry at
    // this point.
    heap->Deallocate();
    return result;
}

KnmStatus knmCollisionDetectionParallel(KnmPipelineContext* context,
                                        const KnmCollisionDetectionParam* param) {
    // Both forms refuse a bad record alike.
    const KnmStatus valid = knmCheckCollisionDetectionParam(param);
    if (valid != KNM_OK) return valid;
    param->m_contacts->ClearClosestPoints();
    KnmHeapManager& heap = context->m_heap;
    uint32_t jobs = std::max<uint32_t>(1, 4 * context->m_numWorkers);
    auto* args = static_cast<KnmCollisionTaskArg*>(heap.TryAllocate(jobs * sizeof(KnmCollisionTaskArg), 16));
    if (args == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    const KnmCollisionTaskShared shared = knm_collision_detection::SharedOf(param);
    const uint32_t pairs = param->m_numPairs;
    // The sub-heaps as one block: one entry of the heap's stack however many jobs there are. A
    // scratch too small for them all runs fewer, longer jobs (the same contacts) rather than
    // stopping the program.
    uint8_t* subHeaps = nullptr;
    if (pairs > 0) {
        // The free bytes limit the job count: 4 workers ask for 16 jobs, but 700000 free bytes
        // hold 5 sub-heaps of 131072. At least one is tried, and the loop below drops a job
        // whenever the block still doesn't fit.
        jobs = std::min(jobs, std::max<uint32_t>(1, heap.GetRestBytes() / kKnmCollisionSubHeapBytes));
        while (jobs > 0 && subHeaps == nullptr) {
            subHeaps = static_cast<uint8_t*>(heap.TryAllocate(jobs * kKnmCollisionSubHeapBytes, 16));
            if (subHeaps == nullptr) --jobs;
        }
        if (subHeaps == nullptr) {
            // Releases the args block, the only allocation made so far.
            heap.Deallocate();
            return KNM_ERR_OUT_OF_BUFFER;
        }
    }
    // Rounded up so the jobs cover every pair: 10 pairs over 4 jobs give ranges of 3, 3, 3 and 1.
    // It can also leave jobs over: 5 pairs over 4 jobs give 2, 2 and 1, so filled ends at 3 and
    // only those are dispatched.
    const uint32_t chunk = static_cast<uint32_t>((uint64_t{pairs} + jobs - 1) / jobs);
    uint32_t filled = 0;
    for (uint32_t first = 0; first < pairs && filled < jobs; ++filled) {
        const uint32_t count = std::min(chunk, pairs - first);
        args[filled] = {static_cast<int32_t>(first), count, kKnmCollisionSubHeapBytes, nullptr, 0};
        first += count;
    }
    for (uint32_t i = 0; i < filled; ++i)
        args[i].m_subHeap = subHeaps + uint64_t{i} * kKnmCollisionSubHeapBytes;

    kdx::Kinemotion::KnmTaskEntry entry{};
    entry.routine = &knmCollisionDetectionTask;
    entry.args.perJob = args;
    // The entry points at a local record and at heap blocks, so this function must not return or
    // free them before waitTasks is done.
    entry.args.shared = &shared;
    entry.args.perJobSize = sizeof(KnmCollisionTaskArg);
    entry.args.sharedSize = sizeof(KnmCollisionTaskShared);
    entry.jobCount = filled;
    kdx::Kinemotion::KnmTaskManager* tasks = context->m_taskManager;
    tasks->setTaskEntry(entry);
    tasks->dispatchTasks();
    tasks->waitTasks();

    KnmStatus result = KNM_OK;
    // Stops at the first failure in job order, so the status doesn't depend on which job finished
    // first.
    for (uint32_t i = 0; i < filled && result == KNM_OK; ++i) result = args[i].m_result;
    // Released in reverse order of allocation, sub-heaps before args; with no pairs there was no
    // sub-heap block to release.
    if (subHeaps != nullptr) heap.Deallocate();
    heap.Deallocate();
    return result;
}

void knmCollisionDetectionTask(kdx::Kinemotion::KnmTaskArgs* args, uint32_t jobIndex) {
    // Each job writes only its own record, so storing the result needs no lock.
    auto& arg = static_cast<KnmCollisionTaskArg*>(args->perJob)[jobIndex];
    const auto& shared = *static_cast<const KnmCollisionTaskShared*>(args->shared);
    KnmHeapManager sub;
    sub.Initialize(arg.m_subHeap, arg.m_subHeapBytes);
    arg.m_result = knm_collision_detection::DetectRange(&sub, shared, static_cast<uint32_t>(arg.m_firstPair),
                                                        arg.m_numPairs);
}

bool knmCheckCoreSphereSweep(float radius, const KnmShape* other, const KnmFloat3& sphereStart,
                             const KnmFloat3& sphereEnd, const KnmTransform3& otherStart,
                             const KnmTransform3& otherEnd) {
    // Each path is wrapped in one sphere around its midpoint, and the two spheres are compared. A
    // radius of 0.5 moving from x = 0 to 4 gives centre 2 and r1 = 2.5. Against a resting unit
    // cube (d about 0.866) the reach is about 3.37, so a cube centred at x = 5 passes and one at x
    // = 6 is rejected.
    const KnmFloat3 m = (sphereStart + sphereEnd) * 0.5f;
    const float halfSq = KnmFloat3_LengthSq(sphereEnd - sphereStart) * 0.25f;
    // Half a travel below about 0.0032 counts as none.
    const float r1 = (halfSq >= 1.0e-5f ? std::sqrt(halfSq) : 0.0f) + radius;
    KnmFloat3 lo = {1e38f, 1e38f, 1e38f}, hi = {-1e38f, -1e38f, -1e38f};
    knmGetShapeAabb(other, &lo, &hi);
    const KnmFloat3 c = (lo + hi) * 0.5f;
    // Half the box's diagonal, so the bound holds however the body is turned.
    const float d = std::sqrt(KnmFloat3_LengthSq(hi - lo) * 0.25f);
    const KnmFloat3 cs = KnmTransform3_MulFloat3(otherStart, c), ce = KnmTransform3_MulFloat3(otherEnd, c);
    const float travelSq = KnmFloat3_LengthSq(cs - ce) * 0.25f;
    const float t = travelSq >= 1.0e-5f ? std::sqrt(travelSq) : 0.0f;
    const float reach = d + t + r1;
    return KnmFloat3_LengthSq(m - (cs + ce) * 0.5f) <= reach * reach;
}

bool knmPairNeedsDetection(const KnmConstraintPair& pair) {
    // Bit 7 of the packed type is the sleep flag and is masked off for the type test: 0x81 is type
    // 1, asleep.
    const uint8_t a = pair.m_packedTypeA & 0x7F, b = pair.m_packedTypeB & 0x7F;
    const bool sleepA = (pair.m_packedTypeA & 0x80) != 0, sleepB = (pair.m_packedTypeB & 0x80) != 0;
    if (!knmMotionTypesCollide(a, b)) return false;
    if (sleepA && sleepB) return false;
    // With one body asleep, the conditional picks the awake one. A sleeper against a fixed body is
    // skipped, while a sleeper against a moving body still needs contacts.
    if (sleepA != sleepB && (sleepA ? b : a) == kKnmMotionTypeFixed) return false;
    return true;
}

bool knmIsRestingPair(const KnmRigidState& a, const KnmRigidState& b, const KnmFloat3& linearA,
                      const KnmFloat3& linearB, const KnmFloat3& angularA, const KnmFloat3& angularB) {
    // Each byte is loaded once, so both bit tests on a body see the same value even while another
    // job sets its closest-contact bit.
    const uint8_t fa = knm_collision_detection::LoadFlags(a), fb = knm_collision_detection::LoadFlags(b);
    return (fa & kKnmStateFlagRestAllowed) != 0 && (fb & kKnmStateFlagRestAllowed) != 0 &&
           (fa & kKnmStateFlagProxyChanged) == 0 && (fb & kKnmStateFlagProxyChanged) == 0 &&
           a.m_motionType != kKnmMotionTypeFixed2 && b.m_motionType != kKnmMotionTypeFixed2 &&
           KnmFloat3_LengthSq(linearA) < 0.040000003f && KnmFloat3_LengthSq(linearB) < 0.040000003f &&
           KnmFloat3_LengthSq(angularA) < 0.09f && KnmFloat3_LengthSq(angularB) < 0.09f;
}

void knmIntegrateTransform(KnmTransform3* out, float timeStep, const KnmTransform3& transform,
                           const KnmFloat3& linearVelocity, const KnmFloat3& angularVelocity) {
    Matrix33 rotation;
    for (int i = 0; i < 3; ++i) rotation.r[i].m = transform.col[i]; // the engine's rows are our columns
    const KnmQuat q = {Quat_FromMatrix33(rotation).v.m};
    const KnmQuat omega = {knm::Set(angularVelocity.x, angularVelocity.y, angularVelocity.z, 0.0f)};
    // One first-order step, q + (timeStep / 2) * omega * q, which leaves unit length and is
    // therefore normalised below. From the identity, 1 rad/s about z over 0.1 s gives (0, 0, 0.05,
    // 1), a turn of about 0.0999 rad.
    const KnmQuat turned = {knm::Add(q.m, knm::Mul(knm::Splat(0.5f * timeStep), KnmQuat_Mul(omega, q).m))};
    // Position and rotation are both read before the result is written, so out may be the input
    // transform itself.
    const KnmFloat3 p = knm_collision_detection::TranslationOf(transform);
    *out = KnmTransform3_FromQuat(KnmQuat_Normalize(turned), KnmVector3_Load(p + linearVelocity * timeStep));
}
