// KnmContactBuffer: the scratch contact set one shape-pair test fills. A reduced set of at most
// four points (a matching point is refreshed; a fifth replaces the point whose loss keeps the
// largest area, never the deepest) and a list of up to 128 points that only drops
// near-duplicates. Both arrays are the scratch heap's two newest blocks while the buffer lives;
// it gives them back when it goes. One thread.
//
//   KnmContactBuffer contacts(&heap);
//   contacts.AddContactPoint(distance, normal, pointA, pointB, subDataA, subDataB);
//
// Also called KnmContactManifold (the short-lived one; the persistent record of a body pair is
// KnmContactManifold in knm_contact_manifold.h).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sub_data.h"

#include <cstddef>
#include <cstdint>

/// Three floats in a four-float slot, without the slot's alignment.
struct KnmPackedFloat3 {
    KnmFloat3 v;
    float pad;
};

struct KnmContactPoint {
    float m_distance; // along the normal; negative when the shapes overlap
    KnmSubData m_subDataA;
    KnmSubData m_subDataB;
    KnmPackedFloat3 m_normal;
    KnmPackedFloat3 m_pointA; // in A's frame
    KnmPackedFloat3 m_pointB; // in B's frame
};
static_assert(sizeof(KnmContactPoint) == 84 && alignof(KnmContactPoint) == 4 &&
              offsetof(KnmContactPoint, m_subDataA) == 4 && offsetof(KnmContactPoint, m_subDataB) == 20 &&
              offsetof(KnmContactPoint, m_normal) == 36 && offsetof(KnmContactPoint, m_pointA) == 52 &&
              offsetof(KnmContactPoint, m_pointB) == 68);

constexpr uint32_t kKnmContactBufferPoints = 4;
constexpr uint32_t kKnmContactBufferUnique = 128;
/// Bit of a sub-data's kind byte: the point replaces a near duplicate in the unique list.
constexpr uint8_t kKnmSubDataOverride = 0x10;

class KnmContactBuffer {
public:
    /// Takes the reduced set, then the unique list, from the heap.
    explicit KnmContactBuffer(KnmHeapManager* heap);
    /// Gives both blocks back (they must still be the heap's newest).
    ~KnmContactBuffer();
    KnmContactBuffer(const KnmContactBuffer&) = delete;
    KnmContactBuffer& operator=(const KnmContactBuffer&) = delete;

    void Reset() { m_numContacts = 0, m_numUniqueContacts = 0; }

    /// The reduced set's point within squared 1e-4 of both points (the smallest larger of the
    /// two; the earlier on ties), or -1.
    int32_t FindMatchingPoint(const KnmFloat3& pointA, const KnmFloat3& pointB) const;
    /// The reduced-set point a new one replaces when four are held.
    int32_t ChooseReplacement(const KnmFloat3& pointA, float distance) const;
    /// The largest squared cross product of the quadrilateral's diagonals.
    static float ReductionArea(const KnmFloat3& p, const KnmFloat3& q1, const KnmFloat3& q2, const KnmFloat3& q3);

    /// Adds or refreshes a reduced-set point; a refresh keeps the new normal when the normals'
    /// squared cosine is at least 0.9, else their normalised sum with the distance scaled by its
    /// cosine to the new normal. Every field is written.
    void AddContactPoint(float distance, const KnmFloat3& normal, const KnmFloat3& pointA, const KnmFloat3& pointB,
                         const KnmSubData& subDataA, const KnmSubData& subDataB);
    /// The whole-record form: a matching point is refreshed only by a deeper one (squared
    /// cosine above 0.9 keeps the new normal) and keeps its sub-data.
    void AddContactPoint(const KnmContactPoint& point);
    /// Appends to the unique list unless a near duplicate is held: that one is overwritten only
    /// when either side carries the override bit. A full list takes nothing.
    void AddContactPointUnique(float distance, const KnmFloat3& normal, const KnmFloat3& pointA,
                               const KnmFloat3& pointB, const KnmSubData& subDataA, const KnmSubData& subDataB);

    KnmHeapManager* m_heapManager;
    uint32_t m_numContacts = 0;
    uint32_t m_numUniqueContacts = 0;
    KnmContactPoint* m_contacts;
    KnmContactPoint* m_uniqueContacts;
};
static_assert(sizeof(KnmContactBuffer) == 32);
