// Contacts of a large compound: against a primitive or a convex mesh, against another compound,
// and against a core sphere's path over a step. Each child goes through the contact routine
// table as a shape of its own (contact threshold 0); its points come back in the compound's
// conventions with the child named by its leaf. Scratch comes from the caller's heap in nested
// blocks, all given back before return. The compounds are only read: any thread, its own heap.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"

#include <cstdint>

/// What the contact walks hand their per-child steps. For a core sphere: the proxy sphere as the
/// other shape, its first pose as the other transform, its pose in the compound's frame as the
/// relative transform.
struct KnmCompoundContactContext {
    KnmHeapManager* m_heap;
    KnmContactBuffer* m_inner; // one child (or child pair) at a time
    KnmContactBuffer* m_out;
    const KnmShape* m_other; // null for two compounds
    KnmTransform3 m_transformA;
    KnmTransform3 m_transformB;
    KnmTransform3 m_relative; // the other shape (or compound B) in the compound's (A's) frame
};

/// Kind 3, the leaf's node index, facet and island 0, the child's user value in the last bytes.
KnmSubData knmCompoundChildSubData(uint32_t nodeIndex, const KnmShape* child);

/// The compound (A) against a shape of type 0-4 (B): points of the reduced set with the normal
/// from B towards A in world space, point A in the compound's frame, point B in the shape's.
/// Returns out's contact count. (KnmCollideShapeVsCompound.)
uint32_t KnmContactLargeCompoundShape(KnmHeapManager* heap, KnmContactBuffer& out,
                                      const KnmLargeCompound& compound,
                                      const KnmTransform3& compoundTransform, const KnmShape& shape,
                                      const KnmTransform3& shapeTransform);
/// Two compounds, leaf pair by leaf pair. 0. (KnmCollideCompoundVsCompound.)
uint32_t KnmContactLargeCompoundLargeCompound(KnmHeapManager* heap, KnmContactBuffer& out,
                                              const KnmLargeCompound& a, const KnmTransform3& transformA,
                                              const KnmLargeCompound& b, const KnmTransform3& transformB);
/// The per-child steps of the two walks above; both answer true.
bool KnmCompoundShapeChildCallback(uint32_t nodeIndex, const KnmShape* child, void* context);
bool KnmCompoundChildPairCallback(uint32_t nodeA, const KnmShape* childA, uint32_t nodeB,
                                  const KnmShape* childB, void* context);

/// The compound (world transform A) against a core sphere of radius *radius (above 0) moving from
/// B1 to B2: every child whose box meets the box around the path gets the routine of (child,
/// core sphere) with a proxy of 0.95 × radius, its points added to the cache's unique list.
/// Returns the cache's unique count. (KnmCollideCoreSphereVsCompound.)
uint32_t knmCollideCompoundCoreSphere(KnmHeapManager* heap, KnmContactBuffer* cache,
                                      const KnmLargeCompound* compound, const KnmTransform3& a,
                                      const float* radius, const KnmTransform3& b1, const KnmTransform3& b2);
/// Its per-child step. true. (knmCompoundLeafSphereContacts.)
bool KnmCompoundCoreSphereChildCallback(uint32_t nodeIndex, const KnmShape* child, void* context);
