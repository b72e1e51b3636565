/*
 * Gathers the contact points of one shape pair into two independent lists whose memory comes from
 * a shared heap. In the first list a new point merges with a held one near it on both shapes,
 * takes a free slot, or, once the list is full, displaces the held point whose loss leaves the
 * widest patch. The second list is never reduced: near duplicates are dropped unless they carry
 * the override bit, and points beyond its capacity are refused. Both lists use the same matching
 * rule, and that search comes first because its result decides between updating and adding.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_lanes.h"

namespace knm_contact_buffer {

// The list's point within squared 1e-4 of both points: the smallest larger of the two, the
// earlier on ties; -1 when none.
int32_t FindMatch(const KnmContactPoint* points, uint32_t count, const KnmFloat3& a, const KnmFloat3& b) {
    // Compared with squared lengths, so this is a reach of 0.01.
    float threshold = 1.0e-4f;
    int32_t found = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const float dA = KnmFloat3_LengthSq(points[i].m_pointA.v - a);
        // The negated test also skips a point whose distance came out as NaN.
        if (!(dA < threshold)) continue;
        const float dB = KnmFloat3_LengthSq(points[i].m_pointB.v - b);
        if (!(dB < threshold)) continue;
        found = static_cast<int32_t>(i);
        // The bar drops to the worse of the two distances, and a later point must beat it on both
        // sides. With 4e-5 and 6e-5 it becomes 6e-5, so a later pair of 1e-5 and 7e-5 loses.
        threshold = dA > dB ? dA : dB;
    }
    return found;
}

void Write(KnmContactPoint* p, float distance, const KnmFloat3& normal, const KnmFloat3& a, const KnmFloat3& b,
           const KnmSubData& subDataA, const KnmSubData& subDataB) {
    p->m_distance = distance;
    p->m_subDataA = subDataA;
    p->m_subDataB = subDataB;
    p->m_normal.v = normal;
    p->m_pointA.v = a;
    p->m_pointB.v = b;
}

} // namespace knm_contact_buffer

// The heap is borrowed, not owned, and must outlive the buffer because the destructor calls it.
// The two allocations here are balanced by the single PopTwo there, so a change in their number
// has to be made in both places.
KnmContactBuffer::KnmContactBuffer(KnmHeapManager* heap) : m_heapManager(heap) {
    m_contacts = static_cast<KnmContactPoint*>(heap->Allocate(sizeof(KnmContactPoint) * kKnmContactBufferPoints, 16));
    m_uniqueContacts =
        static_cast<KnmContactPoint*>(heap->Allocate(sizeof(KnmContactPoint) * kKnmContactBufferUnique, 16));
}

KnmContactBuffer::~KnmContactBuffer() {
    m_heapManager->PopTwo();
}

int32_t KnmContactBuffer::FindMatchingPoint(const KnmFloat3& pointA, const KnmFloat3& pointB) const {
    return knm_contact_buffer::FindMatch(m_contacts, m_numContacts, pointA, pointB);
}

// Four points can be split into two pairs in three ways, and one split gives the diagonals of the
// quadrilateral. Taking the largest cross product finds it without knowing the order around the
// edge. For the unit square p (0,0,0), q1 (1,0,0), q2 (1,1,0), q3 (0,1,0) the terms are 0, 4 and
// 0, and 4 is twice the area, squared.
float KnmContactBuffer::ReductionArea(const KnmFloat3& p, const KnmFloat3& q1, const KnmFloat3& q2,
                                      const KnmFloat3& q3) {
    const float a = KnmFloat3_LengthSq(KnmFloat3_Cross(p - q1, q2 - q3));
    const float b = KnmFloat3_LengthSq(KnmFloat3_Cross(p - q2, q1 - q3));
    const float c = KnmFloat3_LengthSq(KnmFloat3_Cross(p - q3, q1 - q2));
    const float ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// Reads slots 0 to 3 whatever the count says, so it may be called only when four points are held.
// Areas are measured on the A side alone.
int32_t KnmContactBuffer::ChooseReplacement(const KnmFloat3& pointA, float distance) const {
    using namespace knm;
    // The deepest held point (only when deeper than the new one) is never replaced.
    int32_t deepest = -1;
    // Starting from the new distance makes the test strict against it. A new point at -0.02
    // against held -0.01, -0.05, -0.03 and 0 protects slot 1; a new point at -0.06 protects none
    // and deepest stays -1.
    float least = distance;
    for (int32_t i = 0; i < 4; ++i)
        if (m_contacts[i].m_distance < least) least = m_contacts[i].m_distance, deepest = i;
    // The four candidates' areas side by side, lane k leaving out held point k. For the other
    // three o1 < o2 < o3 ReductionArea pairs (p − o1, o2 − o3), (p − o2, o1 − o3) and
    // (p − o3, o1 − o2); lane by lane o1, o2, o3 are the held points (1,0,0,0), (2,2,1,1) and
    // (3,3,3,2). The same subtractions, products and comparisons as ReductionArea, each rounded
    // alone, so the same results.
    const KnmFloat3& q0 = m_contacts[0].m_pointA.v;
    const KnmFloat3& q1 = m_contacts[1].m_pointA.v;
    const KnmFloat3& q2 = m_contacts[2].m_pointA.v;
    const KnmFloat3& q3 = m_contacts[3].m_pointA.v;
    struct Lanes3 {
        V x, y, z;
    };
    auto sub = [](const Lanes3& a, const Lanes3& b) { return Lanes3{Sub(a.x, b.x), Sub(a.y, b.y), Sub(a.z, b.z)}; };
    // |a × b|², as KnmFloat3_LengthSq(KnmFloat3_Cross(a, b)).
    auto crossLengthSq = [](const Lanes3& a, const Lanes3& b) {
        const V x = Sub(Mul(a.y, b.z), Mul(a.z, b.y));
        const V y = Sub(Mul(a.z, b.x), Mul(a.x, b.z));
        const V z = Sub(Mul(a.x, b.y), Mul(a.y, b.x));
        return Add(Add(Mul(x, x), Mul(y, y)), Mul(z, z));
    };
    const Lanes3 o1 = {Set(q1.x, q0.x, q0.x, q0.x), Set(q1.y, q0.y, q0.y, q0.y), Set(q1.z, q0.z, q0.z, q0.z)};
    const Lanes3 o2 = {Set(q2.x, q2.x, q1.x, q1.x), Set(q2.y, q2.y, q1.y, q1.y), Set(q2.z, q2.z, q1.z, q1.z)};
    const Lanes3 o3 = {Set(q3.x, q3.x, q3.x, q2.x), Set(q3.y, q3.y, q3.y, q2.y), Set(q3.z, q3.z, q3.z, q2.z)};
    // The new point belongs to every candidate set, so it fills all four lanes.
    const Lanes3 p = {Splat(pointA.x), Splat(pointA.y), Splat(pointA.z)};
    const V a = crossLengthSq(sub(p, o1), sub(o2, o3));
    const V b = crossLengthSq(sub(p, o2), sub(o1, o3));
    const V c = crossLengthSq(sub(p, o3), sub(o1, o2));
    // Max(x, y) is x > y ? x : y, as ReductionArea compares.
    V area = Max(Max(a, b), c);
    // Compares lane numbers with deepest, giving a full mask in the matching lane. The value -1
    // equals no lane, so then nothing is masked.
    const V isDeepest = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(deepest)));
    // A masked lane counts as area 0 and loses to any lane with a positive area.
    area = Select(area, Zero(), isDeepest);
    float areas[4];
    // The unaligned store is needed because a plain float array is not guaranteed 16-byte
    // alignment.
    _mm_storeu_ps(areas, area);
    int32_t choice = 0;
    for (int32_t k = 1; k < 4; ++k)
        if (areas[k] > areas[choice]) choice = k;
    return choice;
}

// The newest data win here: a matched point is overwritten even when the held one was deeper. The
// overload taking a whole point keeps the deeper one instead.
void KnmContactBuffer::AddContactPoint(float distance, const KnmFloat3& normal, const KnmFloat3& pointA,
                                       const KnmFloat3& pointB, const KnmSubData& subDataA,
                                       const KnmSubData& subDataB) {
    int32_t i = FindMatchingPoint(pointA, pointB);
    KnmFloat3 n = normal;
    if (i < 0) {
        i = m_numContacts < kKnmContactBufferPoints ? static_cast<int32_t>(m_numContacts++)
                                                    : ChooseReplacement(pointA, distance);
    } else {
        // The dot product is squared, so the sign drops out and opposite normals count as
        // agreeing. For unit normals 0.9 means lines within about 18 degrees.
        const float c = KnmFloat3_Dot(m_contacts[i].m_normal.v, normal);
        if (!(c * c >= 0.9f)) {
            // The blend must be taken before Write replaces the held normal.
            n = KnmFloat3_Normalize(m_contacts[i].m_normal.v + normal);
            // Re-measures the depth along the blended normal. For normals 60 degrees apart the
            // blend lies 30 degrees from each, so -0.02 becomes about -0.0173.
            distance = distance * KnmFloat3_Dot(n, normal);
        }
    }
    knm_contact_buffer::Write(&m_contacts[i], distance, n, pointA, pointB, subDataA, subDataB);
}

void KnmContactBuffer::AddContactPoint(const KnmContactPoint& point) {
    const int32_t i = FindMatchingPoint(point.m_pointA.v, point.m_pointB.v);
    if (i < 0) {
        const int32_t slot = m_numContacts < kKnmContactBufferPoints
                                 ? static_cast<int32_t>(m_numContacts++)
                                 : ChooseReplacement(point.m_pointA.v, point.m_distance);
        m_contacts[slot] = point;
        return;
    }
    KnmContactPoint& held = m_contacts[i];
    // An equal or shallower point changes nothing, so the order of arrival decides between equals.
    if (!(point.m_distance < held.m_distance)) return;
    const float c = KnmFloat3_Dot(held.m_normal.v, point.m_normal.v);
    if (c * c > 0.9f) {
        held.m_normal.v = point.m_normal.v;
        held.m_distance = point.m_distance;
    } else {
        const KnmFloat3 n = KnmFloat3_Normalize(held.m_normal.v + point.m_normal.v);
        held.m_normal.v = n;
        held.m_distance = KnmFloat3_Dot(point.m_normal.v, n) * point.m_distance;
    }
    // The positions follow the deeper point, while the held sub data stay as they were.
    held.m_pointA.v = point.m_pointA.v;
    held.m_pointB.v = point.m_pointB.v;
}

// Does not blend normals or choose a replacement; the point is stored as given or not at all.
void KnmContactBuffer::AddContactPointUnique(float distance, const KnmFloat3& normal, const KnmFloat3& pointA,
                                             const KnmFloat3& pointB, const KnmSubData& subDataA,
                                             const KnmSubData& subDataB) {
    const int32_t i = knm_contact_buffer::FindMatch(m_uniqueContacts, m_numUniqueContacts, pointA, pointB);
    if (i >= 0) {
        // The bit on either side is enough. It lets a marked point replace an earlier unmarked one
        // at the same place, which would otherwise hide the mark.
        if (((subDataA.m_kind | subDataB.m_kind) & kKnmSubDataOverride) == 0) return;
        knm_contact_buffer::Write(&m_uniqueContacts[i], distance, normal, pointA, pointB, subDataA, subDataB);
        return;
    }
    // Callers test for room first; a full list refuses here as well rather than overrun.
    if (m_numUniqueContacts >= kKnmContactBufferUnique) return;
    knm_contact_buffer::Write(&m_uniqueContacts[m_numUniqueContacts++], distance, normal, pointA, pointB, subDataA,
                              subDataB);
}
