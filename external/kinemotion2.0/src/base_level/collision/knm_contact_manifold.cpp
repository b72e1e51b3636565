/*
 * Keeps the contact points of a body pair alive from step to step and hands out the manifolds that
 * hold them from one caller-supplied buffer. Points are stored in each body's local frame, so a
 * point found again matches the held one after the bodies move, and its accumulated impulses can
 * stay with it. Refresh recomputes distances from the current poses, drops points that separated
 * or slid, then ages the manifold and detaches its closest-point slice. The store must be
 * initialised before manifolds are created. It shares one closest-point array among them, taken
 * front to back and given back only as a whole by Clear.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"

#include <cmath>
#include <cstring>

#define KNM_MANIFOLD_PATH KNM_PATH_SRC "base_level/collision/knm_contact_manifold"

namespace {

constexpr float kMatchDistanceSq = 1e-4f; // 0.01 squared
// A plain length along the normal, beyond which Refresh drops a point.
constexpr float kSeparation = 0.01f;
// Already squared: sideways slip of up to about 0.0447 is tolerated.
constexpr float kDriftSq = 0.002f;

// The length is divided by untested, so the vector must not be zero. The callers blend unit
// normals only when the squared dot product is below 0.9 or at most 0.99, which excludes opposite
// normals and keeps the sum at least about 0.1 long.
KnmFloat3 Normalize(const KnmFloat3& v) {
    const float length = std::sqrt(KnmFloat3_LengthSq(v));
    return {v.x / length, v.y / length, v.z / length};
}

KnmFloat3 Rotate(const KnmQuat& q, const KnmFloat3& v) {
    return KnmFloat3_Store(KnmQuat_Rotate(q, KnmVector3_Load(v)).m);
}

// A slot may have held another point before, whose impulses and age must not pass to the new one.
void WriteNewPoint(KnmManifoldPoint& p) {
    p.m_duration = 0;
    p.m_subDataA = {};
    p.m_subDataB = {};
    // A placeholder that AddContactPoint overwrites before it returns.
    p.m_distance = 1e38f;
    p.m_normalRow.m_accumulatedImpulse = 0.0f;
    p.m_frictionRow0.m_accumulatedImpulse = 0.0f;
    p.m_frictionRow1.m_accumulatedImpulse = 0.0f;
}

} // namespace

// Only good for comparing, since the result is the square of twice the area: a flat 2 by 1
// rectangle gives 16. The order of the arguments does not matter, because all three pairings are
// tried.
float knmQuadAreaMeasure(const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, const KnmFloat3& p3) {
    const float a = KnmFloat3_LengthSq(KnmFloat3_Cross(p0 - p1, p2 - p3));
    const float b = KnmFloat3_LengthSq(KnmFloat3_Cross(p0 - p2, p1 - p3));
    const float c = KnmFloat3_LengthSq(KnmFloat3_Cross(p0 - p3, p1 - p2));
    return std::fmax(a, std::fmax(b, c));
}

// Both sides must lie within the tolerance. One side alone would join points that touch the same
// spot on A but different spots on B.
int32_t KnmContactManifold::FindContactPoint(const KnmFloat3& localA, const KnmFloat3& localB) const {
    int32_t best = -1;
    float threshold = kMatchDistanceSq;
    for (uint32_t i = 0; i < m_numContactPoints; ++i) {
        const float dA = KnmFloat3_LengthSq(m_points[i].m_localPointA - localA);
        if (dA >= threshold) continue;
        const float dB = KnmFloat3_LengthSq(m_points[i].m_localPointB - localB);
        if (dB >= threshold) continue;
        best = static_cast<int32_t>(i);
        threshold = dA > dB ? dA : dB;
    }
    return best;
}

// Expects a full manifold, since it reads every slot. At most one slot is protected, so the result
// is always a valid index.
int32_t KnmContactManifold::FindReplaceIndex(const KnmFloat3& localA, float distance) const {
    float deepest = distance;
    int32_t keep = -1; // the new point wins ties
    for (uint32_t i = 0; i < kKnmManifoldMaxPoints; ++i) {
        if (m_points[i].m_distance < deepest) {
            deepest = m_points[i].m_distance;
            keep = static_cast<int32_t>(i);
        }
    }
    // The first slot that may go, then strictly larger areas: when every area is 0 (points in
    // a line) the deepest still stays.
    int32_t slot = -1;
    float best = 0.0f;
    for (int32_t s = 0; s < static_cast<int32_t>(kKnmManifoldMaxPoints); ++s) {
        if (s == keep) continue;
        // Room for exactly the three points left after one is skipped, which ties this function to
        // a kKnmManifoldMaxPoints of 4.
        KnmFloat3 others[3];
        int n = 0;
        for (int32_t i = 0; i < static_cast<int32_t>(kKnmManifoldMaxPoints); ++i)
            if (i != s) others[n++] = m_points[i].m_localPointA;
        const float area = knmQuadAreaMeasure(localA, others[0], others[1], others[2]);
        // The slot < 0 test accepts the first candidate even at area 0, where a strict comparison
        // with best would not.
        if (slot < 0 || area > best) {
            best = area;
            slot = s;
        }
    }
    return slot;
}

// A matched point keeps its duration and accumulated impulses, and only its geometry and sub data
// are renewed. A new or displaced slot starts from zero.
void KnmContactManifold::AddContactPoint(float distance, const KnmFloat3& normal, const KnmFloat3& localA,
                                         const KnmFloat3& localB, const KnmSubData& subDataA,
                                         const KnmSubData& subDataB) {
    int32_t i = FindContactPoint(localA, localB);
    KnmFloat3 n = normal;
    float d = distance;
    if (i < 0) {
        if (m_numContactPoints < kKnmManifoldMaxPoints)
            i = m_numContactPoints++;
        else
            i = FindReplaceIndex(localA, distance);
        WriteNewPoint(m_points[i]);
    } else {
        // The held direction has to be read here, because it is overwritten at the end.
        const float c = KnmFloat3_Dot(normal, m_points[i].m_normalRow.m_direction);
        if (c * c < 0.9f) {
            n = Normalize(normal + m_points[i].m_normalRow.m_direction);
            // Projects the distance onto the blended normal, so distance and normal still describe
            // the same separation.
            d = distance * KnmFloat3_Dot(normal, n);
        }
    }
    KnmManifoldPoint& p = m_points[i];
    p.m_subDataA = subDataA;
    p.m_subDataB = subDataB;
    p.m_distance = d;
    p.m_localPointA = localA;
    p.m_localPointB = localB;
    p.m_normalRow.m_direction = n;
}

// Unlike AddContactPoint, this takes over a finished record, so an unmatched point brings its own
// impulses and duration along.
void KnmContactManifold::MergeContactPoint(const KnmManifoldPoint& point) {
    const int32_t i = FindContactPoint(point.m_localPointA, point.m_localPointB);
    if (i < 0) {
        const int32_t slot = m_numContactPoints < kKnmManifoldMaxPoints
                                 ? static_cast<int32_t>(m_numContactPoints++)
                                 : FindReplaceIndex(point.m_localPointA, point.m_distance);
        m_points[slot] = point;
        return;
    }
    KnmManifoldPoint& held = m_points[i];
    // A copy, not a reference: the assignment of the whole record below would otherwise destroy
    // the old normal before it is blended.
    const KnmFloat3 oldNormal = held.m_normalRow.m_direction;
    const float c = KnmFloat3_Dot(point.m_normalRow.m_direction, oldNormal);
    // Within about 5.7 degrees only the geometry is renewed, and the held impulses, duration and
    // sub data stay.
    if (c * c > 0.99f) {
        held.m_distance = point.m_distance;
        held.m_localPointA = point.m_localPointA;
        held.m_localPointB = point.m_localPointB;
        held.m_normalRow.m_direction = point.m_normalRow.m_direction;
        return;
    }
    // The directions differ too much, so the incoming impulses and duration replace the held ones
    // along with everything else.
    held = point;
    const KnmFloat3 n = Normalize(point.m_normalRow.m_direction + oldNormal);
    held.m_normalRow.m_direction = n;
    held.m_distance = point.m_distance * KnmFloat3_Dot(point.m_normalRow.m_direction, n);
}

void KnmContactManifold::Merge(const KnmContactManifold& contact) {
    KNM_ASSERT_AT(m_rigidBodyIdA == contact.getRigidBodyIdA(), KNM_MANIFOLD_PATH, 247,
                  "m_rigidBodyIdA == contact.getRigidBodyIdA()");
    KNM_ASSERT_AT(m_rigidBodyIdB == contact.getRigidBodyIdB(), KNM_MANIFOLD_PATH, 248,
                  "m_rigidBodyIdB == contact.getRigidBodyIdB()");
    // Points go in one at a time, so a later one may match or displace one that came in earlier in
    // the same merge. The bodies must be in the same A and B order, because local points are
    // compared side by side.
    for (uint32_t i = 0; i < contact.m_numContactPoints; ++i) MergeContactPoint(contact.m_points[i]);
}

// The first of two near duplicates wins, even if the later one is closer.
void KnmContactManifold::AddClosestPoint(float distance, const KnmFloat3& normal, const KnmFloat3& localA,
                                         const KnmFloat3& localB, const KnmSubData& subDataA,
                                         const KnmSubData& subDataB) {
    for (uint32_t i = 0; i < m_numClosestPoints; ++i) {
        const KnmClosestPoint& held = m_closestPoints[i];
        if (KnmFloat3_LengthSq(held.m_localPointA - localA) < kMatchDistanceSq &&
            KnmFloat3_LengthSq(held.m_localPointB - localB) < kMatchDistanceSq)
            return;
    }
    // With a capacity of 0 this returns before the null slice is touched.
    if (m_numClosestPoints >= m_closestPointCapacity) return;
    KnmClosestPoint& p = m_closestPoints[m_numClosestPoints++];
    p.m_subDataA = subDataA;
    p.m_subDataB = subDataB;
    p.m_distance = distance;
    p.m_localPointA = localA;
    p.m_localPointB = localB;
    p.m_normalRow.m_direction = normal;
    // Slices are reused without being cleared, so the impulses must be zeroed here.
    p.m_normalRow.m_accumulatedImpulse = 0.0f;
    p.m_row1.m_accumulatedImpulse = 0.0f;
}

// The manifold only borrows the slice; the memory belongs to whoever passes it in.
void KnmContactManifold::SetClosestPointBuffer(KnmClosestPoint* points, uint16_t capacity) {
    // Null with no room: ageing skips a manifold whose capacity is 0 and would leave a slice.
    m_closestPoints = capacity != 0 ? points : nullptr;
    m_numClosestPoints = 0;
    m_closestPointCapacity = capacity;
}

// Contact points survive this call. The age counts calls made while points are held, stops at
// 0xFFFF instead of wrapping, and falls to 0 once none are left.
void KnmContactManifold::Reset() {
    if (m_numContactPoints == 0)
        m_duration = 0;
    else if (m_duration != 0xFFFF)
        ++m_duration;
    m_numClosestPoints = 0;
    m_closestPointCapacity = 0;
    m_closestPoints = nullptr;
}

// Fills the gap with the last point, so indices are not stable. Removing slot 1 of 4 lowers the
// count to 3 and copies slot 3 into slot 1. The index must be below the count.
void KnmContactManifold::RemovePoint(uint32_t i) {
    --m_numContactPoints;
    if (i != m_numContactPoints) m_points[i] = m_points[m_numContactPoints];
}

void KnmContactManifold::Refresh(const KnmFloat3& positionA, const KnmQuat& orientationA,
                                 const KnmFloat3& positionB, const KnmQuat& orientationB) {
    uint32_t i = 0;
    while (i < m_numContactPoints) {
        // This reference and the normal below name the slot, not the point, so after RemovePoint
        // they may show a different point and must not be used.
        KnmManifoldPoint& p = m_points[i];
        const KnmFloat3 worldA = Rotate(orientationA, p.m_localPointA) + positionA;
        const KnmFloat3 worldB = Rotate(orientationB, p.m_localPointB) + positionB;
        const KnmFloat3& normal = p.m_normalRow.m_direction;
        // Positive when A's point lies ahead of B's along the normal, which is separation;
        // negative values are penetration and never cause removal here.
        const float s = KnmFloat3_Dot(normal, worldA - worldB);
        if (s > kSeparation) {
            RemovePoint(i); // the last point moved into slot i is examined next
            continue;
        }
        p.m_distance = s;
        // Takes out the part along the normal and leaves the sideways slip. With normal (0,1,0)
        // and worldA - worldB = (0.05, 0.004, 0) the slip is 0.05, squared 0.0025, and the point
        // goes; a slip of 0.04 gives 0.0016 and it stays.
        const KnmFloat3 drift = (worldA - normal * s) - worldB;
        if (KnmFloat3_LengthSq(drift) > kDriftSq) {
            RemovePoint(i);
            continue;
        }
        if (p.m_duration != 0xFF) ++p.m_duration;
        ++i;
    }
    // Has to come after the loop, so that the manifold's age sees the number of points that
    // survived.
    Reset();
}

// Adds up a 4-byte id, a record and one table bit per manifold. For n = 33 the ids take 132 bytes,
// rounded to 144, and the table needs 2 words, rounded to 16.
uint64_t knmContactStoreBytes(uint32_t n) {
    if (n == 0) return 48;
    const uint64_t words = (uint64_t{n} + 31) / 32;
    return Knm_RoundUp16(uint64_t{n} * 4) + uint64_t{n} * sizeof(KnmContactManifold) +
           Knm_RoundUp16(words * 4);
}

KnmStatus knmInitContactStore(KnmContactStore* store, uint32_t n, void* buffer, uint32_t bytes) {
    // Counted in 64 bits: a huge n must not wrap into a size that seems to fit. A buffer that
    // is not 16-aligned loses its first bytes to the alignment.
    const uint64_t misalignment = (16 - (reinterpret_cast<uintptr_t>(buffer) & 15)) & 15;
    // An address ending in 4 loses 12 bytes, an aligned one none. The test comes before any write,
    // so a refused call leaves the store as it was.
    if (buffer == nullptr || uint64_t{bytes} < knmContactStoreBytes(n) + misalignment)
        return KNM_ERR_OUT_OF_BUFFER;
    store->m_heap.Initialize(buffer, bytes);
    store->m_maxManifolds = n;
    store->m_pool.Initialize(&store->m_heap, n);
    // Must follow the pool's set-up: whatever the pool leaves over becomes closest points,
    // possibly none.
    const uint32_t capacity = store->m_heap.GetRestBytes() / sizeof(KnmClosestPoint);
    store->m_closestPointCapacity = capacity;
    store->m_closestPoints =
        capacity > 0
            ? static_cast<KnmClosestPoint*>(store->m_heap.Allocate(capacity * sizeof(KnmClosestPoint), 4))
            : nullptr;
    store->m_closestPointsUsed = 0;
    store->m_pool.Clear();
    return KNM_OK;
}

KnmStatus KnmContactStore::CreateManifold(uint16_t rigidBodyIdA, uint16_t rigidBodyIdB, uint32_t* index) {
    // Tested before an id is taken, so on failure neither the pool nor *index changes.
    if (m_pool.m_numData >= m_maxManifolds) return KNM_ERR_OUT_OF_BUFFER;
    KNM_ASSERT_AT(!m_pool.m_poolId.empty(), KNM_POOL_PATH, 307, "!m_poolId.empty()");
    const uint32_t id = m_pool.m_poolId.pop();
    KnmContactManifold& m = m_pool.m_data[id];
    m.m_rigidBodyIdA = rigidBodyIdA;
    m.m_rigidBodyIdB = rigidBodyIdB;
    m.m_duration = 0;
    // Records are recycled, and a zero count is what hides the old points; their remaining fields
    // are renewed when a point is added.
    m.m_numContactPoints = 0;
    m.m_numClosestPoints = 0;
    m.m_closestPointCapacity = 0;
    m.m_restitution = -1.0f;
    m.m_friction = -1.0f;
    m.m_rollingFriction = -1.0f;
    m.m_rollingFrictionRow.m_accumulatedImpulse = 0.0f;
    for (KnmManifoldPoint& p : m.m_points) {
        p.m_subDataA = {};
        p.m_subDataB = {};
    }
    m.m_closestPoints = nullptr;
    m.m_reserved[0] = m.m_reserved[1] = m.m_reserved[2] = 0;
    m.m_kept = 0;
    // One bit per manifold: id 37 sets bit 5 of word 1.
    m_pool.m_poolTable[id >> 5] |= 1u << (id & 31);
    // Grows only when the id is the first one past the range, which relies on fresh ids coming out
    // in rising order. Recycled ids lie below it.
    if (id == m_pool.m_usedRange) m_pool.m_usedRange = id + 1;
    ++m_pool.m_numData;
    *index = id;
    return KNM_OK;
}

KnmStatus KnmContactStore::FreeManifold(uint32_t index) {
    m_pool.Remove(index);
    return KNM_OK;
}

// Hands out consecutive slices, and all or nothing: with 90 of 100 used, 10 succeed, while 11
// return null and leave the counter alone. The sum is made in 64 bits so that a large n cannot
// wrap.
KnmClosestPoint* KnmContactStore::ReserveClosestPoints(uint32_t n) {
    if (uint64_t{m_closestPointsUsed} + n > m_closestPointCapacity) return nullptr;
    KnmClosestPoint* first = m_closestPoints + m_closestPointsUsed;
    m_closestPointsUsed += n;
    return first;
}

// Afterwards slices are handed out from the start again, so pointers and ids obtained earlier must
// be dropped.
void KnmContactStore::Clear() {
    m_closestPointsUsed = 0;
    m_pool.Clear();
}

KnmContactManifold* KnmContactStore::GetContact(const KnmConstraintPair& pair) {
    return pair.m_index < m_pool.m_usedRange ? &m_pool.m_data[pair.m_index] : nullptr;
}

// The 16 bytes added to the records cover the up to 15 that knmInitContactStore may lose to
// alignment. For n = 0 the total is 64, against 48 + 15 needed.
uint32_t KnmContactPool_QueryBytes(uint32_t n, uint32_t extra) {
    const uint64_t records = n != 0 ? uint64_t{n} * sizeof(KnmContactManifold) + 16 : 32;
    const uint64_t stack = n != 0 ? Knm_RoundUp16(uint64_t{n} * 4) : 16;
    const uint64_t table = n != 0 ? Knm_RoundUp16((uint64_t{n} + 31) / 32 * 4) : 16;
    const uint64_t total = records + stack + table + extra;
    // Saturates instead of wrapping, so an oversized request cannot look small.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

KnmStatus KnmContactPool_Init(KnmContactStore* store, uint32_t n, void* buffer, uint32_t bytes) {
    // The saturated value is refused by itself, since a buffer size of 0xFFFFFFFF would otherwise
    // pass the first test.
    if (bytes < KnmContactPool_QueryBytes(n, 0) || KnmContactPool_QueryBytes(n, 0) == 0xFFFFFFFFu)
        return KNM_ERR_OUT_OF_BUFFER;
    return knmInitContactStore(store, n, buffer, bytes);
}

void KnmForEachPairContact(KnmContactStore* store, const KnmConstraintPair* pairs, uint32_t count,
                           bool (*callback)(KnmContactManifold*, uint32_t, uint32_t, void*), void* user) {
    for (uint32_t i = 0; i < count; ++i) {
        // The callback receives null for a pair whose index is beyond the used range, and
        // returning false ends the walk.
        if (!callback(store->GetContact(pairs[i]), pairs[i].m_rigidBodyIdA, pairs[i].m_rigidBodyIdB, user))
            return;
    }
}
