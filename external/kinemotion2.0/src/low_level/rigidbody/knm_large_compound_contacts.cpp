/*
 * Builds contact points for a large compound by testing its children one at a time and rewriting
 * the results in the compound's terms. The table routines at the end work out which side is the
 * compound and call a collide function, which brings the other side into the compound's frame and
 * walks the tree. A callback then runs the pair routine for a child into an inner buffer and
 * carries the points into a local buffer. The table routine last applies the shape offsets, swaps
 * sides if the compound was B, and adds to the caller's buffer. A KnmCompoundContactContext on the
 * collide function's stack links walk and callback, so it is valid just for that walk.
 */
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound_contacts.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"

#include <cmath>
#include <cstring>

#define KNM_COMPOUND_CONTACTS_PATH KNM_PATH_SRC "low_level/rigidbody/knm_large_compound_contacts"

namespace knm_compound_contacts {

// Passed as the offset of both shapes in a dispatch, so the inner points stay in each shape's own
// space and Carry can place them itself.
KnmTransform3 Identity() {
    return KnmTransform3_FromTranslation(KnmVector3_Load({0.0f, 0.0f, 0.0f}));
}
// Takes the columns as they are: any scale in the transform stays in the result.
KnmMatrix3 RotationOf(const KnmTransform3& t) {
    return {{t.col[0], t.col[1], t.col[2]}};
}
KnmFloat3 AbsColumn(const KnmTransform3& t, int i) {
    const KnmFloat3 c = KnmFloat3_Store(t.col[i]);
    return {std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)};
}

// Half size of the shape's box in the compound's frame, `rel` placing the shape there (its scale
// in the columns). A sphere scales its radius by the first column's length, as the other types
// get their scale through |R|.
KnmFloat3 HalfSizeIn(const KnmShape& shape, const KnmTransform3& rel) {
    // With absolute columns, the weighted sum is the axis-aligned half size of a turned box. Half
    // extents (1, 2, 3) turned 90 degrees about z have columns (0,1,0), (1,0,0), (0,0,1), giving
    // (2, 1, 3).
    const KnmFloat3 c0 = AbsColumn(rel, 0), c1 = AbsColumn(rel, 1), c2 = AbsColumn(rel, 2);
    switch (shape.m_type) {
    case kKnmShapeSphere: {
        const float r = shape.GetSphere() * std::sqrt(KnmFloat3_LengthSq(KnmFloat3_Store(rel.col[0])));
        return {r, r, r};
    }
    case kKnmShapeBox: {
        const KnmFloat3 h = shape.GetBox();
        return c0 * h.x + c1 * h.y + c2 * h.z;
    }
    // The capsule lies along its x axis: v.x is half the segment, v.y the radius, which also
    // extends the ends. What is measured is the box around it, so a tilted capsule gets a little
    // more than it needs: (2, 0.5) turned 45 degrees about z gives 2.12 in x, where the capsule
    // itself reaches 1.91.
    case kKnmShapeCapsule: {
        const KnmVec2 v = shape.GetCapsule();
        return c0 * (v.x + v.y) + (c1 + c2) * v.y;
    }
    // Also along x, but with flat ends, so the radius adds nothing to the length.
    case kKnmShapeCylinder: {
        const KnmVec2 v = shape.GetCylinder();
        return c0 * v.x + (c1 + c2) * v.y;
    }
    // The extent is used as symmetric about the mesh's origin, because the caller centres the
    // query box on the translation.
    case kKnmShapeConvexMesh: {
        const KnmFloat3 h = shape.GetConvexMesh()->m_halfExtent;
        return c0 * h.x + c1 * h.y + c2 * h.z;
    }
    // A zero size shrinks the query box to a point at the shape's origin.
    default:
        return {0.0f, 0.0f, 0.0f};
    }
}

// The child's pair routine against the context's other shape, both placed in the compound's
// frame, into the inner buffer. Returns the child's transform.
KnmTransform3 CollideChild(const KnmCompoundContactContext& c, const KnmShape* child) {
    // The walk reuses one inner buffer. Without the reset, points of the previous child would be
    // added again under this child's sub data.
    c.m_inner->Reset();
    const KnmTransform3 childTransform = child->GetScaledOffsetTransform();
    const KnmTransform3 identity = Identity();
    // Start and end pose are the same for both shapes, so the pair is tested at a single pose. The
    // poses are in the compound's frame, and so is the normal that comes out.
    KnmDispatchContact(c.m_heap, c.m_inner, child, identity, childTransform, childTransform, 0, c.m_other,
                       identity, c.m_relative, c.m_relative, 0, 0.0f);
    return childTransform;
}

// An inner point in the compound's conventions: point A in the compound's frame, the distance
// along the inner normal, the normal turned into world space (not normalised again).
struct Carried {
    KnmFloat3 pointA;
    float distance;
    KnmFloat3 normal;
};
// otherPlacement must be the pose that takes point B from its own space into the compound's frame:
// m_relative for a shape, the child's combined pose for a compound pair. The distance is negative
// in penetration: with normal (0,1,0), A at y = 1.9 and B at y = 2, it is -0.1.
Carried Carry(const KnmCompoundContactContext& c, const KnmTransform3& childTransform,
              const KnmTransform3& otherPlacement, const KnmContactPoint& p) {
    const KnmFloat3 pointA = KnmTransform3_MulFloat3(childTransform, p.m_pointA.v);
    const float distance =
        KnmFloat3_Dot(p.m_normal.v, pointA - KnmTransform3_MulFloat3(otherPlacement, p.m_pointB.v));
    return {pointA, distance, KnmMatrix3_MulFloat3(RotationOf(c.m_transformA), p.m_normal.v)};
}

} // namespace knm_compound_contacts

// The user value is copied bytewise to offset 8, so this depends on the layout of KnmSubData:
// moving its fields means changing the offset here. Fields not set here stay zero.
KnmSubData knmCompoundChildSubData(uint32_t nodeIndex, const KnmShape* child) {
    KnmSubData s{};
    s.m_kind = kKnmSubDataCompoundChild;
    s.m_leafId = nodeIndex;
    std::memcpy(reinterpret_cast<uint8_t*>(&s) + 8, &child->m_userData, 8);
    return s;
}

// compoundTransform has to be rigid, since it is inverted as such; scale may come in through the
// shape's transform. The inner buffer takes its scratch from the same heap as the caller's and is
// released first, on return.
uint32_t KnmContactLargeCompoundShape(KnmHeapManager* heap, KnmContactBuffer& out,
                                      const KnmLargeCompound& compound,
                                      const KnmTransform3& compoundTransform, const KnmShape& shape,
                                      const KnmTransform3& shapeTransform) {
    const KnmTransform3 rel =
        KnmTransform3_Mul(KnmTransform3_RigidInverse(compoundTransform), shapeTransform);
    const KnmFloat3 h = knm_compound_contacts::HalfSizeIn(shape, rel);
    const KnmFloat3 t = KnmFloat3_Store(rel.col[3]);
    KnmCompoundQueryBox query;
    // These words meet the leaf's crosswise, so both sides must accept. A leaf of category 1
    // colliding with 2 passes a shape of category 2 colliding with 1; with shape category 4, 2 & 4
    // is 0 and the child is skipped.
    query.m_filterSelf = shape.m_categoryBits;
    query.m_filterTarget = shape.m_collidesWithBits;
    query.m_aabbMin = t - h;
    query.m_aabbMax = t + h;
    KnmContactBuffer inner(heap);
    KnmCompoundContactContext context{heap, &inner, &out, &shape, compoundTransform, shapeTransform, rel};
    compound.QueryBox(&KnmCompoundShapeChildCallback, query, &context);
    // Counts the whole buffer, including points that were in it before the call.
    return out.m_numContacts;
}

// Point B is stored as the pair routine gave it, in the shape's own space. subB stays empty here;
// KnmContact_CompoundVsShape puts the shape's feature in its place.
bool KnmCompoundShapeChildCallback(uint32_t nodeIndex, const KnmShape* child, void* contextPointer) {
    const KnmCompoundContactContext& c = *static_cast<KnmCompoundContactContext*>(contextPointer);
    const KnmTransform3 childTransform = knm_compound_contacts::CollideChild(c, child);
    const KnmSubData subA = knmCompoundChildSubData(nodeIndex, child), subB{};
    for (uint32_t k = 0; k < c.m_inner->m_numContacts; ++k) {
        const KnmContactPoint& p = c.m_inner->m_contacts[k];
        const knm_compound_contacts::Carried q =
            knm_compound_contacts::Carry(c, childTransform, c.m_relative, p);
        c.m_out->AddContactPoint(q.distance, q.normal, q.pointA, p.m_pointB.v, subA, subB);
    }
    return true;
}

// The return value says nothing about contacts found; read them from out. The context's other
// shape is null because the walk supplies both children, so this path must not go through
// CollideChild, which reads it.
uint32_t KnmContactLargeCompoundLargeCompound(KnmHeapManager* heap, KnmContactBuffer& out,
                                              const KnmLargeCompound& a, const KnmTransform3& transformA,
                                              const KnmLargeCompound& b, const KnmTransform3& transformB) {
    if (b.m_root == kKnmCompoundNone) return 0;
    const KnmTransform3 rel = KnmTransform3_Mul(KnmTransform3_RigidInverse(transformA), transformB);
    KnmContactBuffer inner(heap);
    KnmCompoundContactContext context{heap, &inner, &out, nullptr, transformA, transformB, rel};
    a.CollideCompound(b, rel, context);
    return 0;
}

bool KnmCompoundChildPairCallback(uint32_t nodeA, const KnmShape* childA, uint32_t nodeB,
                                  const KnmShape* childB, void* contextPointer) {
    const KnmCompoundContactContext& c = *static_cast<KnmCompoundContactContext*>(contextPointer);
    KnmContactBuffer& inner = *c.m_inner;
    inner.Reset();
    const KnmTransform3 ca = childA->GetScaledOffsetTransform(), cb = childB->GetScaledOffsetTransform();
    // Child B goes through B's frame into A's: a child at (1,0,0) in a compound at (5,0,0)
    // relative to A lands at (6,0,0).
    const KnmTransform3 rb = KnmTransform3_Mul(c.m_relative, cb);
    const KnmTransform3 identity = knm_compound_contacts::Identity();
    KnmDispatchContact(c.m_heap, &inner, childA, identity, ca, ca, 0, childB, identity, rb, rb, 0, 0.0f);
    const KnmSubData subA = knmCompoundChildSubData(nodeA, childA),
                     subB = knmCompoundChildSubData(nodeB, childB);
    for (uint32_t k = 0; k < inner.m_numContacts; ++k) {
        const KnmContactPoint& p = inner.m_contacts[k];
        const knm_compound_contacts::Carried q = knm_compound_contacts::Carry(c, ca, rb, p);
        // Two placements of B are at work: rb measured the distance in A's frame, while cb alone
        // leaves the stored point in compound B's frame, where the caller's offset expects it.
        c.m_out->AddContactPoint(q.distance, q.normal, q.pointA, KnmTransform3_MulFloat3(cb, p.m_pointB.v),
                                 subA, subB);
    }
    return true;
}

void KnmLargeCompound::CollideCompound(const KnmLargeCompound& other, const KnmTransform3& otherInThis,
                                       KnmCompoundContactContext& context) const {
    CollideCompound(other, otherInThis, &KnmCompoundChildPairCallback, &context);
}

// The path is taken relative to the compound's one pose a. The end pose t2 serves just to size the
// query box; the children are tested with the sphere at t1. radius must not be null.
uint32_t knmCollideCompoundCoreSphere(KnmHeapManager* heap, KnmContactBuffer* cache,
                                      const KnmLargeCompound* compound, const KnmTransform3& a,
                                      const float* radius, const KnmTransform3& b1, const KnmTransform3& b2) {
    const KnmTransform3 inverse = KnmTransform3_RigidInverse(a);
    const KnmTransform3 t1 = KnmTransform3_Mul(inverse, b1), t2 = KnmTransform3_Mul(inverse, b2);
    const KnmFloat3 p1 = KnmFloat3_Store(t1.col[3]), p2 = KnmFloat3_Store(t2.col[3]);
    const float r = *radius;
    const float travelSq = KnmFloat3_LengthSq(p2 - p1);
    // Squared travel below about 1e-5, a move of roughly 0.003, counts as standing still.
    const float travel = travelSq >= 9.9999997e-6f ? std::sqrt(travelSq) : 0.0f;
    // Half the travel plus the scaled radius, used on all three axes, covers the path in whatever
    // direction it runs. From (0,0,0) to (4,0,0) with radius 1, e is 3 around (2,0,0), so x spans
    // -1 to 5.
    const float e = 0.5f * travel + r * std::sqrt(KnmFloat3_LengthSq(KnmFloat3_Store(t1.col[0])));
    const KnmFloat3 centre = (p1 + p2) * 0.5f;
    KNM_ASSERT_AT(r > 0.0f, KNM_COMPOUND_CONTACTS_PATH, __LINE__, "radius>0.0f");

    KnmShape proxy = KnmShape::Defaults();
    proxy.m_type = kKnmShapeCoreSphere;
    // The box above uses the full radius, so the smaller proxy stays within it.
    proxy.m_vecData[0] = 0.95f * r;
    KnmContactBuffer second(heap);
    // The filter words keep their all-ones defaults, so a leaf is passed over on filtering just
    // when one of its own words is zero.
    KnmCompoundQueryBox query;
    query.m_aabbMin = centre - KnmFloat3{e, e, e};
    query.m_aabbMax = centre + KnmFloat3{e, e, e};
    KnmCompoundContactContext context{heap, &second, cache, &proxy, a, b1, t1};
    compound->QueryBox(&KnmCompoundCoreSphereChildCallback, query, &context);
    return cache->m_numUniqueContacts;
}

// Works on the unique list rather than the reduced set that the shape callback reads, so the
// results must be read from m_uniqueContacts too.
bool KnmCompoundCoreSphereChildCallback(uint32_t nodeIndex, const KnmShape* child, void* contextPointer) {
    const KnmCompoundContactContext& c = *static_cast<KnmCompoundContactContext*>(contextPointer);
    const KnmTransform3 childTransform = knm_compound_contacts::CollideChild(c, child);
    const KnmSubData subA = knmCompoundChildSubData(nodeIndex, child), subB{};
    for (uint32_t k = 0; k < c.m_inner->m_numUniqueContacts; ++k) {
        // A full output ends the adding but not the walk: later children are still visited and add
        // nothing.
        if (c.m_out->m_numUniqueContacts >= kKnmContactBufferUnique) break;
        const KnmContactPoint& p = c.m_inner->m_uniqueContacts[k];
        const knm_compound_contacts::Carried q =
            knm_compound_contacts::Carry(c, childTransform, c.m_relative, p);
        c.m_out->AddContactPointUnique(q.distance, q.normal, q.pointA, p.m_pointB.v, subA, subB);
    }
    return true;
}

// The pair-table routines of a compound: against a shape, a compound and a core sphere.

#define KNM_COMPOUND_ROUTINE(name)                                                                           \
    void name(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,                           \
              const KnmTransform3& offsetA, const KnmTransform3& worldA, const KnmTransform3& worldAEnd,     \
              int32_t indexA, const KnmShape* shapeB, const KnmTransform3& offsetB,                          \
              const KnmTransform3& worldB, const KnmTransform3& worldBEnd, int32_t indexB, float)

// Points are gathered in a local buffer as if the compound were A, then turned round if it is B.
// If neither shape is a compound, out is left untouched.
KNM_COMPOUND_ROUTINE(KnmContact_CompoundVsShape) {
    (void)worldAEnd, (void)worldBEnd;
    const bool compoundIsA = shapeA->m_type == kKnmShapeLargeCompound;
    if (!compoundIsA && shapeB->m_type != kKnmShapeLargeCompound) return;
    const KnmShape* compoundShape = compoundIsA ? shapeA : shapeB;
    const KnmShape* other = compoundIsA ? shapeB : shapeA;
    const KnmLargeCompound* compound = compoundShape->GetLargeCompound();
    KnmContactBuffer local(heap);
    // An empty tree skips the walk; the local buffer stays empty and the loop below adds nothing.
    if (compound->m_root != kKnmCompoundNone)
        KnmContactLargeCompoundShape(heap, local, *compound, compoundIsA ? worldA : worldB, *other,
                                     compoundIsA ? worldB : worldA);
    const KnmSubData otherFeature = KnmShapeSubData(compoundIsA ? indexB : indexA, other);
    for (uint32_t k = 0; k < local.m_numContacts; ++k) {
        const KnmContactPoint& p = local.m_contacts[k];
        // With the compound as B, points and sub data change places and the normal flips, so that
        // it still runs from B towards A: a local (0,1,0) is added as (0,-1,0). Each offset goes
        // with the side it is added to, not with the local point's letter.
        if (compoundIsA)
            out->AddContactPoint(p.m_distance, p.m_normal.v, KnmTransform3_MulFloat3(offsetA, p.m_pointA.v),
                                 KnmTransform3_MulFloat3(offsetB, p.m_pointB.v), p.m_subDataA, otherFeature);
        else
            out->AddContactPoint(p.m_distance, -p.m_normal.v, KnmTransform3_MulFloat3(offsetA, p.m_pointB.v),
                                 KnmTransform3_MulFloat3(offsetB, p.m_pointA.v), otherFeature, p.m_subDataA);
    }
}

// Both shapes must be large compounds, as their types are not checked. The order already matches,
// so nothing is swapped, and both sub data come from the leaves.
KNM_COMPOUND_ROUTINE(KnmContact_CompoundVsCompound) {
    (void)worldAEnd, (void)worldBEnd, (void)indexA, (void)indexB;
    const KnmLargeCompound* a = shapeA->GetLargeCompound();
    const KnmLargeCompound* b = shapeB->GetLargeCompound();
    KnmContactBuffer local(heap);
    if (a->m_root != kKnmCompoundNone && b->m_root != kKnmCompoundNone)
        KnmContactLargeCompoundLargeCompound(heap, local, *a, worldA, *b, worldB);
    for (uint32_t k = 0; k < local.m_numContacts; ++k) {
        const KnmContactPoint& p = local.m_contacts[k];
        out->AddContactPoint(p.m_distance, p.m_normal.v, KnmTransform3_MulFloat3(offsetA, p.m_pointA.v),
                             KnmTransform3_MulFloat3(offsetB, p.m_pointB.v), p.m_subDataA, p.m_subDataB);
    }
}

// Accepts exactly one compound and one core sphere, in either order; other pairs leave out
// untouched. The sphere's start and end poses make the path, while the compound is held at its
// start pose.
KNM_COMPOUND_ROUTINE(KnmContact_CompoundVsCoreSphere) {
    bool compoundIsA;
    if (shapeA->m_type == kKnmShapeLargeCompound && shapeB->m_type == kKnmShapeCoreSphere)
        compoundIsA = true;
    else if (shapeA->m_type == kKnmShapeCoreSphere && shapeB->m_type == kKnmShapeLargeCompound)
        compoundIsA = false;
    else
        return;
    const KnmShape* core = compoundIsA ? shapeB : shapeA;
    const float radius = core->GetCoreSphere();
    const KnmLargeCompound* compound = (compoundIsA ? shapeA : shapeB)->GetLargeCompound();
    KnmContactBuffer local(heap);
    if (compound->m_root != kKnmCompoundNone)
        knmCollideCompoundCoreSphere(heap, &local, compound, compoundIsA ? worldA : worldB, &radius,
                                     compoundIsA ? worldB : worldA, compoundIsA ? worldBEnd : worldAEnd);
    const KnmSubData coreFeature = KnmShapeSubData(compoundIsA ? indexB : indexA, core);
    for (uint32_t k = 0; k < local.m_numUniqueContacts; ++k) {
        const KnmContactPoint& q = local.m_uniqueContacts[k];
        // out may already hold points from earlier calls, so its room is checked before each add,
        // and what no longer fits is dropped.
        if (out->m_numUniqueContacts >= kKnmContactBufferUnique) return;
        if (compoundIsA)
            out->AddContactPointUnique(
                q.m_distance, q.m_normal.v, KnmTransform3_MulFloat3(offsetA, q.m_pointA.v),
                KnmTransform3_MulFloat3(offsetB, q.m_pointB.v), q.m_subDataA, coreFeature);
        else
            out->AddContactPointUnique(
                q.m_distance, -q.m_normal.v, KnmTransform3_MulFloat3(offsetA, q.m_pointB.v),
                KnmTransform3_MulFloat3(offsetB, q.m_pointA.v), coreFeature, q.m_subDataA);
    }
}
