// Contacts of large compounds against shapes and compounds: each child's points are the child
// pair's own, carried into the compound's frame with the child named by its leaf.
#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound_contacts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace knm_compound_fixtures;

// Reads the eight bytes at offset 8 of the record as one number. memcpy does this without relying
// on the alignment or the declared type of those bytes.
uint64_t UserValueOf(const KnmSubData& s) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&s) + 8, 8);
    return v;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void; a wrong count is
// recorded as a failure and the calling test goes on.
KnmContactPoint Only(const KnmContactBuffer& b) {
    EXPECT_EQ(b.m_numContacts, 1u);
    return b.m_contacts[0];
}

// The pair routine on its own, both shapes placed in the world.
KnmContactPoint Direct(KnmHeapManager* heap, const KnmShape& a, const KnmTransform3& worldA,
                       const KnmShape& b, const KnmTransform3& worldB) {
    // With identity offsets and the world transforms carrying the whole placement, the points come
    // back in each shape's own frame. Callers must move them into the compound's frame before
    // comparing.
    KnmContactBuffer out(heap);
    const KnmTransform3 identity = At(0, 0, 0);
    KnmDispatchContact(heap, &out, &a, identity, worldA, worldA, 0, &b, identity, worldB, worldB, 0, 0.0f);
    return Only(out);
}

TEST(KnmCompoundContactsTest, AChildsPointsComeBackInTheCompoundsFrame) {
    Scratch s;
    Compound k(4);
    KnmShape box = Placed(Box(0.5f), {2, 0, 0});
    // The value needs more than 32 bits, so a copy cut to a 32-bit field would show up in the
    // check below.
    box.m_userData = 0xABCDEF0123ull;
    const uint32_t boxLeaf = k.Add(box);
    k.Add(Placed(Sphere(0.5f), {-2, 0, 0}));
    const KnmTransform3 compound = Turned({0, 0, 1}, 0.5f, {10, 1, 0});
    const KnmShape sphere = Sphere(0.6f);
    // Placed relative to the compound, so its rotation and translation cancel out of the expected
    // depth. In the compound's frame the box ends at x = 2.5 and the centre sits at 2.9, which is
    // 0.4 from the face; minus the radius 0.6 that gives -0.2. The sphere child at x = -2 is 4.9
    // away and adds nothing.
    const KnmTransform3 sphereAt = KnmTransform3_Mul(compound, At(2.9f, 0.2f, 0.0f));

    KnmContactBuffer out(&s.heap);
    // Taken after the result buffer exists, so its share of the heap is already counted and any
    // difference comes from the call itself.
    const int32_t before = s.heap.m_curStack;
    EXPECT_EQ(KnmContactLargeCompoundShape(&s.heap, out, k.c, compound, sphere, sphereAt), 1u);
    EXPECT_EQ(s.heap.m_curStack, before) << "the inner buffer went back";
    const KnmContactPoint got = Only(out);
    const KnmTransform3 boxLocal = box.GetScaledOffsetTransform();
    const KnmContactPoint want =
        Direct(&s.heap, box, KnmTransform3_Mul(compound, boxLocal), sphere, sphereAt);
    EXPECT_NEAR(got.m_distance, want.m_distance, 1e-5f);
    EXPECT_NEAR(got.m_distance, 0.4f - 0.6f, 1e-5f);
    ExpectNear3(got.m_normal.v, want.m_normal.v, 1e-5f,
                "the normal in world space, from the sphere to the box");
    // The direct result is in the box's frame, so the child's local transform must be applied once
    // to reach the compound's frame. Point B needs no such step, as the sphere is not a child.
    ExpectNear3(got.m_pointA.v, KnmTransform3_MulFloat3(boxLocal, want.m_pointA.v), 1e-5f,
                "point A: compound frame");
    ExpectNear3(got.m_pointB.v, want.m_pointB.v, 1e-5f, "point B: the sphere's frame");
    EXPECT_EQ(got.m_subDataA.m_kind, kKnmSubDataCompoundChild);
    EXPECT_EQ(got.m_subDataA.m_leafId, boxLeaf) << "the leaf's node index, not the shape index";
    EXPECT_EQ(got.m_subDataA.m_facetId, 0u);
    EXPECT_EQ(UserValueOf(got.m_subDataA), 0xABCDEF0123ull);
    // Called without the pair table, the routine leaves the plain shape's side all zero; the
    // dispatcher is what fills in a kind and an index, as the checks on the exchanged order show.
    const KnmSubData zero{};
    EXPECT_EQ(std::memcmp(&got.m_subDataB, &zero, sizeof(zero)), 0);

    // Through the pair table, both orders: opposite normals, exchanged points and features.
    const KnmTransform3 identity = At(0, 0, 0);
    // The 2 and the 5 are the shape indices handed in with each side. The 5 returns as the
    // sphere's leaf id, whereas the compound's side reports the child's node index in place of the
    // 2.
    KnmContactBuffer ab(&s.heap);
    KnmDispatchContact(&s.heap, &ab, &k.shape, identity, compound, compound, 2, &sphere, identity, sphereAt,
                       sphereAt, 5, 0.0f);
    KnmContactBuffer ba(&s.heap);
    KnmDispatchContact(&s.heap, &ba, &sphere, identity, sphereAt, sphereAt, 5, &k.shape, identity, compound,
                       compound, 2, 0.0f);
    const KnmContactPoint p = Only(ab), q = Only(ba);
    EXPECT_EQ(p.m_distance, q.m_distance);
    // A tolerance of zero asks for equal values, so the two orders must not merely agree within
    // rounding error.
    ExpectNear3(p.m_normal.v, -q.m_normal.v, 0.0f, "exchanged");
    ExpectNear3(p.m_pointA.v, q.m_pointB.v, 0.0f, "exchanged");
    EXPECT_EQ(p.m_subDataA.m_leafId, boxLeaf);
    EXPECT_EQ(q.m_subDataB.m_leafId, boxLeaf);
    EXPECT_EQ(q.m_subDataA.m_kind, kKnmSubDataShape);
    EXPECT_EQ(q.m_subDataA.m_leafId, 5u) << "the shape's index in its collidable";
}

TEST(KnmCompoundContactsTest, FiltersAndEmptyCompoundsAddNothing) {
    Scratch s;
    Compound k(2);
    KnmShape child = Placed(Box(0.5f), {0, 0, 0});
    // A child and a shape meet only if each one's category is in the other's mask. The sphere's
    // 4/2 passes both ways; 4/1 fails because the child's category 2 is not in mask 1; 8/2 fails
    // because the child's mask 4 lacks category 8.
    child.m_categoryBits = 0x2, child.m_collidesWithBits = 0x4;
    k.Add(child);
    KnmShape sphere = Sphere(1.0f);
    const int32_t stack = s.heap.m_curStack;
    for (const auto& [self, target, points] :
         {std::tuple{0x4u, 0x2u, 1u}, std::tuple{0x4u, 0x1u, 0u}, std::tuple{0x8u, 0x2u, 0u}}) {
        sphere.m_categoryBits = self, sphere.m_collidesWithBits = target;
        KnmContactBuffer out(&s.heap);
        // The sphere's centre is 0.7 from the box's face with a radius of 1, so geometry alone
        // would give a contact each time and only the bits decide the outcome.
        KnmContactLargeCompoundShape(&s.heap, out, k.c, At(0, 0, 0), sphere, At(1.2f, 0, 0));
        EXPECT_EQ(out.m_numContacts, points) << self << " " << target;
    }
    EXPECT_EQ(s.heap.m_curStack, stack);

    Compound empty(2);
    KnmContactBuffer out(&s.heap);
    // A point already in the buffer shows that an empty compound neither clears nor adds to it,
    // and that the returned 1 is the buffer's total, not the number of points added.
    out.AddContactPoint(-1.0f, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {}, {});
    EXPECT_EQ(KnmContactLargeCompoundShape(&s.heap, out, empty.c, At(0, 0, 0), Sphere(1.0f), At(0, 0, 0)), 1u)
        << "the count it found";
    const KnmTransform3 identity = At(0, 0, 0);
    KnmContact_CompoundVsShape(&s.heap, &out, &empty.shape, identity, identity, identity, 0, &sphere,
                               identity, identity, identity, 1, 0.0f);
    // Here just one side is empty; the other compound has a child at the same place, so a missing
    // check for an empty tree could not hide behind two empty ones.
    KnmContact_CompoundVsCompound(&s.heap, &out, &empty.shape, identity, identity, identity, 0, &k.shape,
                                  identity, identity, identity, 1, 0.0f);
    EXPECT_EQ(out.m_numContacts, 1u);
}

TEST(KnmCompoundContactsTest, AScaledSphereFindsTheChildrenItsScaledRadiusReaches) {
    // A sphere of radius 1 scaled by 2, 2.3 from a box child of half extent 0.5: 0.2 deep. Its
    // unscaled radius would bound it from 1.3 on and miss the child.
    Scratch s;
    Compound k(2);
    k.Add(Placed(Box(0.5f), {0, 0, 0}));
    KnmShape sphere = Sphere(1.0f);
    sphere.m_scale = {2, 2, 2};
    // The stored radius stays 1, so the factor 2 has to be honoured twice: when the tree is
    // searched for children and when the pair itself is solved.
    const KnmTransform3 world = KnmTransform3_Mul(At(2.3f, 0, 0), sphere.GetScaledOffsetTransform());
    const KnmTransform3 identity = At(0, 0, 0);
    KnmContactBuffer out(&s.heap);
    KnmDispatchContact(&s.heap, &out, &k.shape, identity, identity, identity, 0, &sphere,
                       sphere.GetScaledOffsetTransform(), world, world, 1, 0.0f);
    ASSERT_EQ(out.m_numContacts, 1u);
    EXPECT_NEAR(out.m_contacts[0].m_distance, -0.2f, 1e-5f);
    ExpectNear3(out.m_contacts[0].m_normal.v, {-1, 0, 0}, 1e-6f, "from the sphere towards the compound");
}

TEST(KnmCompoundContactsTest, TwoCompoundsMeetChildByChild) {
    Scratch s;
    Compound a(4), b(4);
    // In a's frame b's box lies at (3.9, 0.2, 0), so it overlaps this child by 0.5 + 0.5 - 0.9 =
    // 0.1. The box at the origin is 3.9 away and b's sphere is 5 up, so exactly one child pair may
    // produce points.
    const uint32_t near = a.Add(Placed(Box(0.5f), {3, 0, 0}));
    a.Add(Placed(Box(0.5f), {0, 0, 0}));
    KnmShape other = Placed(Box(0.5f), {0, 0.2f, 0});
    other.m_userData = 77;
    const uint32_t otherLeaf = b.Add(other);
    b.Add(Placed(Sphere(0.5f), {0, 5, 0}));
    const KnmTransform3 wa = Turned({0, 1, 0}, 0.3f, {1, 2, 3});
    const KnmTransform3 wb = KnmTransform3_Mul(wa, At(3.9f, 0, 0));

    const int32_t stack = s.heap.m_curStack;
    KnmContactBuffer out(&s.heap);
    // The return value is 0 although points were written, unlike the call against a single shape;
    // the count has to be read from the buffer.
    EXPECT_EQ(KnmContactLargeCompoundLargeCompound(&s.heap, out, a.c, wa, b.c, wb), 0u);
    // The baseline was taken before the result buffer was built, hence the allowance of 2 for what
    // that buffer itself holds.
    EXPECT_EQ(s.heap.m_curStack, stack + 2) << "only the result buffer is left";
    ASSERT_GT(out.m_numContacts, 0u);
    const KnmTransform3 childA = KnmTransform3_Mul(wa, At(3, 0, 0));
    const KnmTransform3 childB = KnmTransform3_Mul(wb, At(0, 0.2f, 0));
    KnmContactBuffer direct(&s.heap);
    // One box stands in for both children because their half extents are equal. Its own offset
    // plays no part: the offsets passed are identity and the world transforms place each copy.
    KnmDispatchContact(&s.heap, &direct, &other, At(0, 0, 0), childA, childA, 0, &other, At(0, 0, 0), childB,
                       childB, 0, 0.0f);
    ASSERT_EQ(out.m_numContacts, direct.m_numContacts);
    for (uint32_t i = 0; i < out.m_numContacts; ++i) {
        const KnmContactPoint& p = out.m_contacts[i];
        EXPECT_NEAR(p.m_distance, direct.m_contacts[i].m_distance, 1e-5f);
        ExpectNear3(p.m_normal.v, direct.m_contacts[i].m_normal.v, 1e-5f, "world normal");
        // Points are compared index by index, so their order must match the direct call too. Child
        // B is only translated within its compound, so adding its offset is the whole change of
        // frame.
        ExpectNear3(p.m_pointB.v, direct.m_contacts[i].m_pointB.v + KnmFloat3{0, 0.2f, 0}, 1e-5f,
                    "B's frame");
        EXPECT_EQ(p.m_subDataA.m_leafId, near);
        EXPECT_EQ(p.m_subDataB.m_leafId, otherLeaf);
        EXPECT_EQ(p.m_subDataB.m_kind, kKnmSubDataCompoundChild);
        EXPECT_EQ(UserValueOf(p.m_subDataB), 77u);
    }
    EXPECT_NEAR(out.m_contacts[0].m_distance, -0.1f, 1e-5f);
}

} // namespace
