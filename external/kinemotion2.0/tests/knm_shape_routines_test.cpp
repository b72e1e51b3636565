// The dispatch tables and the contact routines of solid shape pairs.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

KnmTransform3 At(float x, float y, float z) {
    return KnmTransform3_FromTranslation(KnmVector3_Load({x, y, z}));
}

// The heap hands out memory from bytes, so bytes is declared first: it is built before the heap
// and destroyed after it.
struct Scratch {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 1024);
    KnmHeapManager heap{};
    Scratch() { heap.Initialize(bytes.data(), uint32_t(bytes.size())); }
};

KnmShape Sphere(float r) {
    KnmShape s = KnmShape::Defaults();
    s.m_type = kKnmShapeSphere;
    s.m_vecData[0] = r;
    return s;
}
KnmShape Box(float h) {
    KnmShape s = KnmShape::Defaults();
    s.m_type = kKnmShapeBox;
    s.m_vecData[0] = s.m_vecData[1] = s.m_vecData[2] = h;
    return s;
}
// Slot 0 holds the extent along the axis, which runs along x, and slot 1 the radius.
KnmShape Capsule(float h, float r) {
    KnmShape s = KnmShape::Defaults();
    s.m_type = kKnmShapeCapsule;
    s.m_vecData[0] = h, s.m_vecData[1] = r;
    return s;
}
// A cylinder keeps its two sizes in the same slots as a capsule, so only the type differs.
KnmShape Cylinder(float h, float r) {
    KnmShape s = Capsule(h, r);
    s.m_type = kKnmShapeCylinder;
    return s;
}

// One point's worth of a pair test: count, distance, normal.
struct Result {
    uint32_t count;
    // Negative when the shapes overlap. With a count of 0 this and the vectors below stay zero and
    // mean nothing.
    float distance;
    KnmFloat3 normal, pointA, pointB;
};

// Runs one pair through the dispatcher on a fresh heap and copies out the first contact only. Ids
// 3 and 4 go in for A and B, and the 3 must come back as A's leaf id. The last argument is the
// contact threshold, here 0.
Result Collide(const KnmShape& a, const KnmTransform3& worldA, const KnmShape& b, const KnmTransform3& worldB) {
    Scratch s;
    KnmContactBuffer out(&s.heap);
    const KnmTransform3 identity = At(0, 0, 0);
    KnmDispatchContact(&s.heap, &out, &a, identity, worldA, worldA, 3, &b, identity, worldB, worldB, 4, 0.0f);
    Result r{out.m_numContacts, 0, {}, {}, {}};
    if (r.count > 0) {
        r.distance = out.m_contacts[0].m_distance, r.normal = out.m_contacts[0].m_normal.v;
        r.pointA = out.m_contacts[0].m_pointA.v, r.pointB = out.m_contacts[0].m_pointB.v;
        EXPECT_EQ(out.m_contacts[0].m_subDataA.m_leafId, 3u);
        EXPECT_EQ(out.m_contacts[0].m_subDataB.m_kind, kKnmSubDataShape);
    }
    return r;
}

TEST(KnmShapeRoutinesTest, TablesRefuseIndicesPast16AndStartAsDescribed) {
    KnmContactRoutine none = KnmGetContactRoutine(8, 0);
    EXPECT_EQ(none, &KnmContact_None);
    EXPECT_EQ(KnmGetContactRoutine(16, 0), nullptr);
    EXPECT_EQ(KnmGetRayCastRoutine(16), nullptr);
    EXPECT_EQ(KnmGetRayCastRoutine(6), &KnmShapeRayCast_None) << "casts never hit core spheres";
    EXPECT_EQ(KnmSetContactRoutine(16, 16, &KnmContact_None), KNM_OK);
    EXPECT_EQ(KnmGetContactRoutine(16, 16), &KnmContact_None);
    EXPECT_EQ(KnmSetContactRoutine(17, 0, nullptr), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(KnmGetContactRoutine(0, 0), KnmContactRoutineTable[0]) << "unchanged";
    EXPECT_NE(KnmGetContactRoutine(0, 0), nullptr);
    EXPECT_EQ(KnmSetRayCastRoutine(17, nullptr), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(KnmSetSphereCastRoutine(200, nullptr), KNM_ERR_OUT_OF_RANGE);
    // The table outlives this test, so the slot is cleared again and tests run later in the
    // process do not find the routine.
    KnmSetContactRoutine(16, 16, nullptr);
    // A free type adds nothing.
    KnmShape odd = Sphere(1);
    // The spheres overlap by 1.5, so a count of 0 can come only from the type.
    odd.m_type = 9;
    EXPECT_EQ(Collide(odd, At(0, 0, 0), Sphere(1), At(0.5f, 0, 0)).count, 0u);
}

TEST(KnmShapeRoutinesTest, SpheresAndTheClosedFormConventions) {
    Result r = Collide(Sphere(1), At(0, 0, 0), Sphere(1), At(1.5f, 0, 0));
    ASSERT_EQ(r.count, 1u);
    // Centre distance 1.5 less the radii 1 + 1 gives −0.5.
    EXPECT_FLOAT_EQ(r.distance, -0.5f);
    EXPECT_FLOAT_EQ(r.normal.x, -1.0f) << "from B towards A";
    EXPECT_FLOAT_EQ(r.pointA.x, 1.0f);
    // Each point is relative to its own shape: B's centre is at x = 1.5, so −1 is x = 0.5 in the
    // world.
    EXPECT_FLOAT_EQ(r.pointB.x, -1.0f);
    EXPECT_EQ(Collide(Sphere(1), At(0, 0, 0), Sphere(1), At(0, 0, 0)).normal.z, -1.0f) << "same centre";
    EXPECT_EQ(Collide(Sphere(1), At(0, 0, 0), Sphere(1), At(2, 0, 0)).count, 0u) << "touching at threshold 0";
    // A sphere of radius 0.5 at x scale 2 collides as radius 1.
    KnmShape scaled = Sphere(0.5f);
    scaled.m_scale = {2, 2, 2};
    // The columns carry the scale 2 as well. With the scale ignored the distance would be 1.5 − 1
    // − 0.5 = 0, so no contact would be found.
    const KnmTransform3 big = {{knm::Set(2, 0, 0, 0), knm::Set(0, 2, 0, 0), knm::Set(0, 0, 2, 0), knm::Set(1.5f, 0, 0, 1)}};
    EXPECT_FLOAT_EQ(Collide(Sphere(1), At(0, 0, 0), scaled, big).distance, -0.5f);
    // A sphere centre on the capsule's segment: the capsule-sphere fallback normal (1, 0, 0).
    EXPECT_EQ(Collide(Capsule(1, 0.5f), At(0, 0, 0), Sphere(0.5f), At(0.5f, 0, 0)).normal.x, -1.0f);
    // Capsule to sphere is +x in both orders; the sign flips because the normal runs from B to A.
    EXPECT_EQ(Collide(Sphere(0.5f), At(0.5f, 0, 0), Capsule(1, 0.5f), At(0, 0, 0)).normal.x, 1.0f);
}

TEST(KnmShapeRoutinesTest, ExchangedPairsGiveOppositeNormalsAndEqualDistances) {
    KnmFloat3 hull[8];
    // Bits 0, 1 and 2 of i pick the signs of x, y and z: i = 5 gives (0.6, −0.5, 0.4).
    for (int i = 0; i < 8; ++i) hull[i] = {i & 1 ? 0.6f : -0.6f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.4f : -0.4f};
    KnmConvexMesh mesh{};
    mesh.m_vertices = hull;
    mesh.m_numVerts = 8;
    KnmShape convex = KnmShape::Defaults();
    convex.m_type = kKnmShapeConvexMesh;
    convex.m_vecDataPtr[0] = &mesh;
    convex.m_vecDataPtr[1] = nullptr;
    const KnmShape shapes[5] = {Sphere(0.5f), Box(0.5f), Capsule(0.5f, 0.3f), Cylinder(0.5f, 0.4f), convex};
    // Turns about different axes keep the faces of the two boxes from lining up, and 0.8 along x
    // leaves every pair overlapping. For two spheres the centres are about 0.808 apart, so the
    // distance is about −0.192.
    const KnmTransform3 a = KnmTransform3_FromQuat(KnmQuat_FromAxisAngle({0, 0, 1}, 0.3f), KnmVector3_Load({0, 0, 0}));
    const KnmTransform3 b = KnmTransform3_FromQuat(KnmQuat_FromAxisAngle({0, 1, 0}, 0.2f), KnmVector3_Load({0.8f, 0.1f, 0.05f}));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            SCOPED_TRACE(testing::Message() << "types " << i << " and " << j);
            const Result ab = Collide(shapes[i], a, shapes[j], b);
            // Shape and transform are exchanged together, so the geometry is the same and only the
            // roles of A and B change.
            const Result ba = Collide(shapes[j], b, shapes[i], a);
            ASSERT_EQ(ab.count, 1u);
            ASSERT_EQ(ba.count, 1u);
            EXPECT_LT(ab.distance, 0.0f);
            EXPECT_NEAR(ab.distance, ba.distance, 2e-3f);
            EXPECT_NEAR(ab.normal.x, -ba.normal.x, 2e-2f);
            EXPECT_NEAR(ab.normal.y, -ba.normal.y, 2e-2f);
            EXPECT_NEAR(ab.normal.z, -ba.normal.z, 2e-2f);
            // Opposite normals alone would also pass if both orders had the sign wrong, so one of
            // them is pinned to a side.
            EXPECT_LT(ab.normal.x, 0.0f) << "from B (the one at +x) towards A";
        }
}

} // namespace
