// The continuous core-sphere routines, their swept capsule, the capsule-sphere closest points and
// the compound against a core sphere's path.
#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace knm_compound_fixtures;

// Drives a core sphere along the x axis against single shapes and compounds and checks the
// speculative contact it leaves. Dispatch cases run with the core sphere as A and as B, because
// the features, points and normal direction swap with the order. Such a case builds a fresh
// scratch heap and contact buffer, and the buffer's unique list carries the result to the checks.
// The arc that turns x onto the motion, the capsule-sphere distance and the compound query box are
// also called directly, with numbers worked out by hand.
struct CoreCase {
    const char* name;
    KnmShape other;
    bool coreFirst;
    float startX, endX;
    uint32_t points;
    uint8_t otherKind;
    float distance;
};

// Crosses five shapes with two argument orders and four paths, 40 cases in all, and sends them
// through one set of checks.
TEST(KnmCoreSphereTest, ASpeculativePointWhileApartMarkedWhenThePathReachesTheOtherShape) {
    KnmConvexMesh cube = knm_fixtures::Cube(); // half extents (1, 2, 0.5)
    KnmShape convex = Shape(kKnmShapeConvexMesh, 0);
    convex.m_vecDataPtr[0] = &cube;
    // The order must match names and gap, which share the index. The gap is centre distance less
    // both extents along x: 3 - 1 - 0.5 = 1.5 for the box, but 3 - (1 + 0.5) - 0.5 = 1 for the
    // capsule, whose rounded end adds to its half length.
    const KnmShape others[] = {Sphere(1.0f), Box(1.0f), Capsule(1.0f, 0.5f), Cylinder(1.0f, 1.0f), convex};
    const char* names[] = {"sphere", "box", "capsule", "cylinder", "convex"};
    // Distances from a core sphere of radius 0.5 at x = 3.
    const float gap[] = {1.5f, 1.5f, 1.0f, 1.5f, 1.5f};
    std::vector<CoreCase> cases;
    for (int i = 0; i < 5; ++i)
        for (bool coreFirst : {false, true}) {
            // Kind 0x11 is the plain shape kind 1 plus the 0x10 mark for a path that reaches the
            // other shape. The distance is still the one at the start pose.
            cases.push_back(
                {names[i], others[i], coreFirst, 3.0f, -3.0f, 1, 0x11, gap[i]}); // through it, along −x
            // At x = 2.2 the core's near side is at 1.7, short of the box face at 1 and of the
            // capsule's end at 1.5, so the mark stays off.
            cases.push_back({names[i], others[i], coreFirst, 3.0f, 2.2f, 1, 0x01, gap[i]}); // stops short
            cases.push_back({names[i], others[i], coreFirst, 3.0f, 3.0f, 1, 0x01, gap[i]}); // still
            // At x = 1.2 the core spans 0.7 to 1.7 and already cuts the surface, so no point is
            // expected although the path goes on through the shape.
            cases.push_back({names[i], others[i], coreFirst, 1.2f, -3.0f, 0, 0, 0.0f});     // overlapping now
        }
    const KnmShape core = Core(0.5f);
    const KnmTransform3 identity = At(0, 0, 0), origin = At(0, 0, 0);
    for (const CoreCase& c : cases) {
        const std::string what = std::string(c.name) + (c.coreFirst ? " core first " : " core second ") +
                                 std::to_string(c.startX) + " -> " + std::to_string(c.endX);
        Scratch s;
        // Read before the contact buffer exists, so the two entries expected on top later are the
        // buffer's own and anything more would be left over from the solver.
        const int32_t stack = s.heap.m_curStack;
        KnmContactBuffer out(&s.heap);
        const KnmTransform3 now = At(c.startX, 0, 0), end = At(c.endX, 0, 0);
        if (c.coreFirst)
            KnmDispatchContact(&s.heap, &out, &core, identity, now, end, 4, &c.other, identity, origin,
                               origin, 9, 0.0f);
        else
            KnmDispatchContact(&s.heap, &out, &c.other, identity, origin, origin, 9, &core, identity, now,
                               end, 4, 0.0f);
        EXPECT_EQ(s.heap.m_curStack, stack + 2) << what << ": the solver's blocks went back";
        EXPECT_EQ(out.m_numContacts, 0u) << what << ": never the reduced set";
        ASSERT_EQ(out.m_numUniqueContacts, c.points) << what;
        // With no point expected, entry 0 holds nothing to check.
        if (c.points == 0) continue;
        const KnmContactPoint& p = out.m_uniqueContacts[0];
        // Features follow the argument order, so the other shape's is on side B when the core
        // sphere comes first. The leaf ids 9 and 4 passed to the dispatch tell the two apart.
        const KnmSubData& otherFeature = c.coreFirst ? p.m_subDataB : p.m_subDataA;
        const KnmSubData& coreFeature = c.coreFirst ? p.m_subDataA : p.m_subDataB;
        EXPECT_EQ(otherFeature.m_kind, c.otherKind) << what;
        EXPECT_EQ(otherFeature.m_leafId, 9u) << what;
        EXPECT_EQ(coreFeature.m_kind, kKnmSubDataShape) << what << ": the core sphere's own feature stays 1";
        EXPECT_NEAR(p.m_distance, c.distance, 2e-4f) << what;
        // The normal points from B towards A: +x when the core sphere, which sits at positive x,
        // is A.
        ExpectNear3(p.m_normal.v, {c.coreFirst ? 1.0f : -1.0f, 0, 0}, 1e-4f, what.c_str());
        // Contact points are relative to their own body, so the core's is 0.5 towards the other
        // shape and not the world position 2.5.
        ExpectNear3(c.coreFirst ? p.m_pointA.v : p.m_pointB.v, {-0.5f, 0, 0}, 2e-4f, what.c_str());
    }
    KnmReleaseConvexMesh(&cube);
}

// The path from 3 to -3 gives one point in the test above, so an unchanged count here comes from
// the full list alone.
TEST(KnmCoreSphereTest, AFullUniqueListTakesNothing) {
    KnmConvexMesh cube = knm_fixtures::Cube();
    KnmShape convex = Shape(kKnmShapeConvexMesh, 0);
    convex.m_vecDataPtr[0] = &cube;
    const KnmShape core = Core(0.5f);
    const KnmTransform3 identity = At(0, 0, 0);
    for (const KnmShape& other : {Box(1.0f), convex}) {
        Scratch s;
        KnmContactBuffer out(&s.heap);
        for (uint32_t i = 0; i < kKnmContactBufferUnique; ++i) {
            // Each filler point carries its index as x, so entry 127 still reading 127 shows that
            // the last slot was not overwritten.
            const KnmFloat3 p = {static_cast<float>(i), 50, 0};
            out.AddContactPointUnique(1.0f, {0, 1, 0}, p, p, {}, {});
        }
        ASSERT_EQ(out.m_numUniqueContacts, kKnmContactBufferUnique);
        KnmDispatchContact(&s.heap, &out, &other, identity, identity, identity, 0, &core, identity,
                           At(3, 0, 0), At(-3, 0, 0), 1, 0.0f);
        EXPECT_EQ(out.m_numUniqueContacts, kKnmContactBufferUnique);
        EXPECT_EQ(out.m_uniqueContacts[127].m_pointA.v.x, 127.0f);
    }
    KnmReleaseConvexMesh(&cube);
}

TEST(KnmCoreSphereTest, SweptCapsuleTurnsXOntoTheMotion) {
    const KnmFloat3 p = {1, 2, 3};
    for (KnmFloat3 u : std::initializer_list<KnmFloat3>{{0, 1, 0},
                                                        {0, 0, -1},
                                                        {0.6f, 0.8f, 0},
                                                        {-0.6f, 0, 0.8f},
                                                        {1, 0, 0},
                                                        {-1, 0, 0},
                                                        {-0.9999995f, 0.001f, 0}}) {
        // Neither the start p nor the length 3 may affect the turn, only the direction. The last
        // direction is nearly opposite to x, with 1 + x about 5e-7, where a shortest-arc formula
        // loses precision.
        const KnmQuat q = KnmShortestArcFromX(p, p + u * 3.0f);
        const KnmFloat3 x = KnmFloat3_Store(KnmQuat_Rotate(q, KnmVector3_Load({1, 0, 0})).m);
        ExpectNear3(x, KnmFloat3_Normalize(u), 1e-5f, "x turned onto the motion");
    }
    alignas(16) float q[4];
    _mm_store_ps(q, KnmShortestArcFromX(p, p + KnmFloat3{-2, 0, 0}).m);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 1.0f) << "exactly along −x: the half turn about z, no division by zero";
    EXPECT_EQ(q[3], 0.0f);
    // Without the cut-off this tiny move along y would give a quarter turn, with w near 0.707
    // instead of 1.
    _mm_store_ps(q, KnmShortestArcFromX(p, p + KnmFloat3{0, 9e-6f, 0}).m);
    EXPECT_EQ(q[3], 1.0f) << "below 1e-5 of travel: the identity";
}

TEST(KnmCoreSphereTest, CapsuleSphereClosestPoints) {
    // Half length along x, then radius. With the sphere's 0.3 the radii add up to the 0.8 taken
    // off each axis distance.
    const float capsule[2] = {2.0f, 0.5f}, radius = 0.3f;
    struct Row {
        KnmTransform3 capsuleAt;
        KnmFloat3 sphere;
        float distance;
        KnmFloat3 normal, pointA;
    };
    // For the sphere at (3, 1, 0) the nearest axis point is the end (2, 0, 0), so the offset is
    // (1, 1, 0) and the distance sqrt(2) - 0.8. In the turned row the normal is in world space,
    // along y, while the capsule's point stays in its own frame as (2.5, 0, 0).
    const Row rows[] = {
        {At(0, 0, 0), {1, 0, 0}, -0.8f, {1, 0, 0}, {1.5f, 0, 0}}, // on the axis: (1, 0, 0)
        {At(0, 0, 0),
         {3, 1, 0},
         std::sqrt(2.0f) - 0.8f,
         {0.70710677f, 0.70710677f, 0},
         {2.35355339f, 0.35355339f, 0}},
        {At(0, 0, 0),
         {-4, 0, 1},
         std::sqrt(5.0f) - 0.8f,
         {-0.89442719f, 0, 0.44721359f},
         {-2.4472136f, 0, 0.2236068f}},
        {Turned({0, 0, 1}, 1.5707964f, {0, 0, 0}), {0, 5, 0}, 2.2f, {0, 1, 0}, {2.5f, 0, 0}}, // axis along y
    };
    for (const Row& r : rows) {
        KnmFloat3 n{}, pa{}, pb{};
        const float d = knmClosestCapsuleSphere(&n, &pa, &pb, capsule, r.capsuleAt, &radius,
                                                At(r.sphere.x, r.sphere.y, r.sphere.z));
        EXPECT_NEAR(d, r.distance, 1e-5f);
        ExpectNear3(n, r.normal, 1e-5f, "normal");
        ExpectNear3(pa, r.pointA, 1e-5f, "capsule point");
        ExpectNear3(pb, r.normal * -0.3f, 1e-5f, "sphere point");
    }
    // The 7s are sentinels that show whether the outputs were touched. A caller has to look at the
    // returned distance before it reads them.
    KnmFloat3 n = {7, 7, 7}, pa = n, pb = n;
    EXPECT_GT(knmClosestCapsuleSphere(&n, &pa, &pb, capsule, At(0, 0, 0), &radius, At(0, 3e38f, 0)), 1e38f);
    ExpectNear3(n, {7, 7, 7}, 0.0f, "above 1e38 nothing is written");
    ExpectNear3(pa, {7, 7, 7}, 0.0f, "above 1e38 nothing is written");
}

TEST(KnmCoreSphereTest, CompoundAgainstACoreSphereNamesTheChild) {
    Compound k(4);
    KnmShape box = Placed(Box(1.0f), {0, 0, 0});
    box.m_userData = 42;
    const uint32_t leaf = k.Add(box);
    // Ten units off the path, this child must be culled; a second point would fail the count
    // below.
    k.Add(Placed(Box(1.0f), {0, 10, 0}));
    const KnmShape core = Core(0.5f);
    const KnmTransform3 identity = At(0, 0, 0);
    for (bool coreFirst : {false, true}) {
        Scratch s;
        KnmContactBuffer out(&s.heap);
        if (coreFirst)
            KnmDispatchContact(&s.heap, &out, &core, identity, At(3, 0, 0), At(-3, 0, 0), 6, &k.shape,
                               identity, identity, identity, 2, 0.0f);
        else
            KnmDispatchContact(&s.heap, &out, &k.shape, identity, identity, identity, 2, &core, identity,
                               At(3, 0, 0), At(-3, 0, 0), 6, 0.0f);
        ASSERT_EQ(out.m_numUniqueContacts, 1u) << "only the child the path comes near";
        const KnmContactPoint& p = out.m_uniqueContacts[0];
        const KnmSubData& child = coreFirst ? p.m_subDataB : p.m_subDataA;
        const KnmSubData& sphere = coreFirst ? p.m_subDataA : p.m_subDataB;
        EXPECT_EQ(child.m_kind, kKnmSubDataCompoundChild) << "the kernel's feature, kept as it wrote it";
        // The leaf id is the one Add returned for the child, not the 2 passed for the whole
        // compound.
        EXPECT_EQ(child.m_leafId, leaf);
        EXPECT_EQ(child.m_userValue, 0u) << "the user value's high half";
        EXPECT_EQ(child.m_weight1, 42u) << "the user value's low bytes";
        EXPECT_EQ(sphere.m_kind, kKnmSubDataShape);
        EXPECT_EQ(sphere.m_leafId, 6u);
        // 3 - 1 - 0.475 = 1.525, slightly more than the 1.5 a lone box gives with the full radius.
        EXPECT_NEAR(p.m_distance, 3.0f - 1.0f - 0.95f * 0.5f, 1e-5f) << "against the proxy of 0.95 r";
        ExpectNear3(p.m_normal.v, {coreFirst ? 1.0f : -1.0f, 0, 0}, 1e-5f, "from B towards A");
    }

    // A compound without children must give no point, even for a path straight through its origin.
    Compound empty(1);
    Scratch s;
    KnmContactBuffer out(&s.heap);
    KnmDispatchContact(&s.heap, &out, &empty.shape, identity, identity, identity, 0, &core, identity,
                       At(3, 0, 0), At(-3, 0, 0), 1, 0.0f);
    EXPECT_EQ(out.m_numUniqueContacts, 0u);
}

TEST(KnmCoreSphereTest, CompoundQueryBoxBoundsTheSpheresPath) {
    struct Row {
        const char* what;
        float childX, travel, scale;
        uint32_t points;
    };
    // The child's near face is at childX - 0.5. A travel of 0.003 squares to 9e-6, under 1e-5, so
    // the box stays at 1 and misses the face at 1.003; 0.004 squares to 1.6e-5 and the box reaches
    // 1.004. Scale 2 reaches 2, past the face at 1.9.
    const Row rows[] = {
        {"still: the box reaches r", 1.5f, 0.0f, 1.0f, 1},
        {"still: just beyond r", 1.51f, 0.0f, 1.0f, 0},
        {"a move below sqrt(1e-5) counts as none", 1.503f, 0.003f, 1.0f, 0},
        {"a move of 0.004 widens the box", 1.503f, 0.004f, 1.0f, 1},
        {"the radius times the first column's length", 2.4f, 0.0f, 2.0f, 1},
    };
    for (const Row& r : rows) {
        Compound k(1);
        k.Add(Placed(Box(0.5f), {r.childX, 0, 0}));
        Scratch s;
        KnmContactBuffer out(&s.heap);
        KnmTransform3 b1 = At(0, 0, 0);
        // Only the first column is scaled, so the row passes only if the radius is scaled by that
        // column's length.
        b1.col[0] = _mm_mul_ps(b1.col[0], _mm_set1_ps(r.scale));
        // Copied after the scaling so that both poses share it; only the position differs from
        // here on.
        KnmTransform3 b2 = b1;
        b2.col[3] = _mm_setr_ps(r.travel, 0, 0, 1);
        const float radius = 1.0f;
        // Taken after the buffer is built, unlike in the first test, so the level must come back
        // exactly.
        const int32_t stack = s.heap.m_curStack;
        EXPECT_EQ(knmCollideCompoundCoreSphere(&s.heap, &out, &k.c, At(0, 0, 0), &radius, b1, b2), r.points)
            << r.what;
        EXPECT_EQ(s.heap.m_curStack, stack) << r.what;
    }
    Compound k(1);
    k.Add(Box(0.5f));
    Scratch s;
    KnmContactBuffer out(&s.heap);
    const float zero = 0.0f;
    // A zero radius must stop at the assertion. The statement runs in a child process, so the test
    // itself goes on, and the pattern leaves the line number open.
    EXPECT_DEATH(
        knmCollideCompoundCoreSphere(&s.heap, &out, &k.c, At(0, 0, 0), &zero, At(0, 0, 0), At(0, 0, 0)),
        "knm_large_compound_contacts:[0-9]+ \\(radius>0.0f\\)");
}

} // namespace
