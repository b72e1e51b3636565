// The convex queries over support mappings: portal refinement, simplex reduction, GJK
// distance, the expanding polytope and the linear cast, on the worked cases of simple shapes.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_gjk_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// There is no rotation, so with A at the origin A's frame is the world frame, and B's differs by
// the offset alone.
KnmTransform3 At(float x, float y, float z) {
    return KnmTransform3_FromTranslation(KnmVector3_Load({x, y, z}));
}

constexpr float kUnitSphere[1] = {1.0f};
constexpr float kUnitBox[3] = {1.0f, 1.0f, 1.0f};

// The members are built before the constructor body runs, so the heap receives a live buffer. It
// keeps pointing into that buffer, which has to outlive any solver built on the heap.
struct ScratchHeap {
    ScratchHeap() { heap.Initialize(buffer.data(), uint32_t(buffer.size())); }
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
    KnmHeapManager heap{};
};

// Support calls counted (a test double around the sphere and box mappings).
thread_local int g_supportCalls = 0;
// A support function has no context argument, so the count lives in a thread-local variable. Both
// doubles add to it, and a test has to set it to 0 before each run it measures.
void CountedSphere(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    ++g_supportCalls;
    KnmSupportSphere(shape, d, out, margin);
}
void CountedBox(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    ++g_supportCalls;
    KnmSupportBox(shape, d, out, margin);
}

TEST(KnmSupportTest, PrimitivesPickTheNegativeSideOnZeroAndTheLowestVertexOnTies) {
    const float box[3] = {1, 2, 3};
    const float capsule[2] = {2, 0.5f};
    const float cylinder[2] = {2, 1};
    KnmFloat3 vertices[3] = {{1, 0, 0}, {1, 1, 0}, {1, -1, 0}};
    KnmConvexMesh mesh{};
    mesh.m_vertices = vertices;
    mesh.m_numVerts = 3;
    // The margin is added along the direction: the box with half extents 1, 2, 3 reaches 3 + 0.5 =
    // 3.5 on z, while x and y, whose direction components are 0, take -1 and -2 without it.
    const struct {
        const char* what;
        KnmSupportFunc support;
        const void* shape;
        KnmFloat3 d;
        float margin;
        KnmFloat3 expected;
    } cases[] = {
        {"box along +z: zero components on the negative side", &KnmSupportBox, box, {0, 0, 1}, 0.5f, {-1, -2, 3.5f}},
        {"box along -x", &KnmSupportBox, box, {-1, 0, 0}, 0.5f, {-1.5f, -2, -3}},
        {"sphere", &KnmSupportSphere, kUnitSphere, {0, 1, 0}, 0.25f, {0, 1.25f, 0}},
        {"capsule across its axis takes the -x end", &KnmSupportCapsule, capsule, {0, 1, 0}, 0, {-2, 0.5f, 0}},
        {"cylinder across its axis takes the -x end", &KnmSupportCylinder, cylinder, {0, 0, 1}, 0, {-2, 0, 1}},
        {"cylinder along +x", &KnmSupportCylinder, cylinder, {1, 0, 0}, 0.5f, {2.5f, 0, 0}},
        {"cylinder along -x", &KnmSupportCylinder, cylinder, {-1, 0, 0}, 0, {-2, 0, 0}},
        {"convex mesh ties keep vertex 0", &KnmSupportConvexMesh, &mesh, {1, 0, 0}, 0, {1, 0, 0}},
        {"convex mesh", &KnmSupportConvexMesh, &mesh, {0, -1, 0}, 0, {1, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnmFloat3 out{};
        c.support(c.shape, &c.d, &out, c.margin);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
    KnmFloat3 centre{};
    KnmCentreConvexMesh(&mesh, &centre);
    EXPECT_FLOAT_EQ(centre.x, 1.0f);
    EXPECT_FLOAT_EQ(centre.y, 0.0f);
}

TEST(KnmMprTest, SphereAgainstBoxAndTheFailureStatuses) {
    KnmMprSolver mpr;
    mpr.Init(kUnitSphere, kUnitBox, &KnmSupportSphere, &KnmSupportBox, &KnmCentreZero, &KnmCentreZero);
    for (bool once : {false, true}) {
        SCOPED_TRACE(once ? "CollideOnce" : "Collide");
        auto collide = [&](const KnmTransform3& b, float* distance, KnmFloat3* n, KnmFloat3* pa, KnmFloat3* pb) {
            return once ? mpr.CollideOnce(distance, n, pa, pb, At(0, 0, 0), b)
                        : mpr.Collide(distance, n, pa, pb, At(0, 0, 0), b);
        };
        float distance = kKnmApart;
        KnmFloat3 n{}, pa{}, pb{};
        // The sphere reaches x = 1 and the box, centred at 1.5, starts at 0.5, so they overlap by
        // 0.5 and the distance is negative. The normal points from B towards A; pb.x is 0.5 - 1.5
        // = -1.
        ASSERT_EQ(collide(At(1.5f, 0, 0), &distance, &n, &pa, &pb), kKnmQueryAnswered);
        EXPECT_NEAR(distance, -0.5f, 1e-3f);
        EXPECT_NEAR(n.x, -1.0f, 1e-4f);
        EXPECT_NEAR(pa.x, 1.0f, 1e-3f);
        EXPECT_NEAR(pb.x, -1.0f, 1e-3f) << "on the box's face x = -1, in the box's frame";

        // Apart: the first support does not reach the origin, so no portal exists.
        distance = 7.0f;
        // Both failures share a status but not their effect on distance: the preset 7 is
        // overwritten with kKnmApart here and survives below. A caller can't count on the output
        // being written after a failure.
        EXPECT_EQ(collide(At(5, 0, 0), &distance, &n, &pa, &pb), kKnmQueryFailed);
        EXPECT_EQ(distance, kKnmApart);

        distance = 7.0f;
        EXPECT_EQ(collide(At(0, 0, 0), &distance, &n, &pa, &pb), kKnmQueryFailed);
        EXPECT_EQ(distance, 7.0f) << "coinciding centres leave the preset distance";
    }
}

TEST(KnmMprTest, CollideRunsMoreOnlyForADeepFirstResult) {
    KnmMprSolver mpr;
    mpr.Init(kUnitSphere, kUnitBox, &CountedSphere, &CountedBox, &KnmCentreZero, &KnmCentreZero);
    float distance = kKnmApart;
    KnmFloat3 n{}, pa{}, pb{};
    const struct {
        float x;
        bool moreRuns;
    } cases[] = {{1.95f, false}, {1.2f, true}};
    for (const auto& c : cases) {
        // The expected distance is x - 2: -0.05 for 1.95 and -0.8 for 1.2. Both functions get the
        // same input, so more support calls in Collide mean further runs, which the shallow case
        // must not cause.
        g_supportCalls = 0;
        ASSERT_EQ(mpr.CollideOnce(&distance, &n, &pa, &pb, At(0, 0, 0), At(c.x, 0, 0)), kKnmQueryAnswered);
        const int once = g_supportCalls;
        g_supportCalls = 0;
        ASSERT_EQ(mpr.Collide(&distance, &n, &pa, &pb, At(0, 0, 0), At(c.x, 0, 0)), kKnmQueryAnswered);
        EXPECT_EQ(g_supportCalls > once, c.moreRuns) << c.x;
        EXPECT_NEAR(distance, c.x - 2.0f, 2e-3f);
    }
}

TEST(KnmReduceTest, RegionsOfSegmentsTrianglesAndTetrahedra) {
    // Each vertex is the difference a - b with b = 0, so the listed points are the vertices
    // themselves. Reduce has to find the point nearest the origin, drop vertices that don't
    // contribute and store the weights.
    auto simplex = [](std::initializer_list<KnmFloat3> points) {
        KnmGjkSimplex s{};
        s.Reset();
        for (const KnmFloat3& p : points) s.Add(p, p, {0, 0, 0}); // B's points at the origin
        return s;
    };
    KnmFloat3 v{};
    {
        KnmGjkSimplex s = simplex({{2, 0, 0}});
        EXPECT_TRUE(s.Reduce(&v));
        EXPECT_EQ(s.m_count, 1u);
        EXPECT_EQ(v.x, 2.0f);
        EXPECT_EQ(s.m_lambda[0], 1.0f);
    }
    {
        // The line's nearest point lies at t = -(1 × 2) / 4 = -0.5, before the first vertex.
        KnmGjkSimplex s = simplex({{1, 0, 0}, {3, 0, 0}});
        EXPECT_TRUE(s.Reduce(&v));
        EXPECT_EQ(s.m_count, 1u) << "t clamps to 0: the far vertex goes";
        EXPECT_EQ(v.x, 1.0f);
    }
    {
        // Here t = 2 / 4 = 0.5 lies inside the segment, so both vertices stay with equal weights.
        KnmGjkSimplex s = simplex({{-1, 1, 0}, {1, 1, 0}});
        EXPECT_TRUE(s.Reduce(&v));
        EXPECT_EQ(s.m_count, 2u);
        EXPECT_EQ(s.m_lambda[0], 0.5f);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 1.0f);
    }
    {
        KnmGjkSimplex s = simplex({{2, 1, 0}, {2, 1, 0}});
        EXPECT_TRUE(s.Reduce(&v)) << "a zero-length segment is its first point, not a division";
        EXPECT_EQ(v.x, 2.0f);
    }
    {
        // The origin projects onto the centroid, (0, 0, 1), well inside the triangle, so each
        // vertex keeps a weight near 1/3.
        KnmGjkSimplex s = simplex({{-1, -1, 1}, {2, -1, 1}, {-1, 2, 1}});
        EXPECT_TRUE(s.Reduce(&v));
        EXPECT_EQ(s.m_count, 3u);
        EXPECT_FLOAT_EQ(s.m_lambda[0] + s.m_lambda[1] + s.m_lambda[2], 1.0f);
        EXPECT_NEAR(v.x, 0.0f, 1e-6f);
        EXPECT_NEAR(v.z, 1.0f, 1e-6f);
    }
    {
        // The origin is the centroid of these four points and so lies inside. Reduce answers v = 0
        // with weights that add up to 0, so contact points can't be formed from the weights in
        // this case.
        KnmGjkSimplex s = simplex({{-1, -1, -1}, {3, -1, -1}, {-1, 3, -1}, {-1, -1, 3}});
        EXPECT_TRUE(s.Reduce(&v));
        EXPECT_EQ(s.m_count, 4u) << "enclosing: all four kept";
        EXPECT_EQ(s.m_lambda[0] + s.m_lambda[1] + s.m_lambda[2] + s.m_lambda[3], 0.0f);
        EXPECT_EQ(KnmFloat3_LengthSq(v), 0.0f);
    }
    {
        // The closest feature is the last vertex: it alone stays, moved to slot 0.
        KnmGjkSimplex s = simplex({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}, {1, 1, 1}});
        EXPECT_TRUE(s.Reduce(&v));
        EXPECT_EQ(s.m_count, 1u);
        EXPECT_EQ(s.m_W[0].v.x, 1.0f);
        EXPECT_EQ(v.x, 1.0f);
    }
    {
        // A nearly flat tetrahedron whose origin lies outside a face but in no region that takes
        // a candidate: the point stays 0 and every weight 0, so the simplex empties (kept as it
        // is: a distance query reads that as touching).
        KnmGjkSimplex s = simplex({{0x1.19a6ep+0f, 0x1.d16d78p-1f, -0x1.639c64p+0f},
                                   {0x1.1c20ecp+0f, 0x1.b0c81p+0f, -0x1.0fcc18p-1f},
                                   {-0x1.c3e0bap+0f, 0x1.537fp-4f, 0x1.3bf84cp+0f},
                                   {-0x1.443622p+1f, -0x1.704d5ap+0f, 0x1.f52544p-2f}});
        // The hex literals fix the exact bits, since a rounded decimal could fall into another
        // region. Reduce still returns true with no vertex left, unlike the call below on a
        // simplex that was empty from the start.
        EXPECT_TRUE(s.Reduce(&v));
        EXPECT_EQ(s.m_count, 0u);
        EXPECT_EQ(KnmFloat3_LengthSq(v), 0.0f);
    }
    KnmGjkSimplex empty{};
    empty.Reset();
    EXPECT_FALSE(empty.Reduce(&v));
}

TEST(KnmGjkTest, DistanceOfSpheresAndTheHeapLeftAsItWas) {
    ScratchHeap scratch;
    // The solver's constructor takes six blocks and its destructor gives them back, so the inner
    // scope has to close before the last check. As the heap is a stack, blocks taken after the
    // solver have to be gone before it is destroyed.
    const int32_t before = scratch.heap.m_curStack;
    {
        KnmGjkSolver gjk(&scratch.heap);
        EXPECT_EQ(scratch.heap.m_curStack, before + 6);
        gjk.SetShapes(kUnitSphere, kUnitSphere, &KnmSupportSphere, &KnmSupportSphere);
        float distance = kKnmApart;
        KnmFloat3 n{}, pa{}, pb{};
        // Centres 5 apart minus two radii of 1 give 3. B's nearest point is at x = 4 in the world,
        // which is 4 - 5 = -1 for B.
        ASSERT_EQ(gjk.ComputeDistance(&distance, &n, &pa, &pb, At(0, 0, 0), At(5, 0, 0)), kKnmQueryAnswered);
        EXPECT_NEAR(distance, 3.0f, 1e-5f);
        EXPECT_NEAR(n.x, -1.0f, 1e-6f);
        EXPECT_NEAR(pa.x, 1.0f, 1e-5f);
        EXPECT_NEAR(pb.x, -1.0f, 1e-5f) << "in B's own frame";

        distance = kKnmApart;
        EXPECT_EQ(gjk.ComputeDistance(&distance, &n, &pa, &pb, At(0, 0, 0), At(1.5f, 0, 0)), kKnmQueryTouching);
        EXPECT_EQ(distance, kKnmApart) << "nothing written";
        EXPECT_EQ(scratch.heap.m_curStack, before + 6) << "a query takes no blocks";
    }
    EXPECT_EQ(scratch.heap.m_curStack, before);
}

// Directions A's support is asked along (a recording double).
thread_local std::vector<KnmFloat3>* g_directions = nullptr;
// The vector belongs to the test that sets the pointer; with a null pointer this acts as the plain
// sphere.
void RecordingSphere(const void* shape, const KnmFloat3* d, KnmFloat3* out, float margin) {
    if (g_directions != nullptr) g_directions->push_back(*d);
    KnmSupportSphere(shape, d, out, margin);
}

TEST(KnmGjkTest, CoincidentOriginsStartAlongX) {
    ScratchHeap scratch;
    KnmGjkSolver gjk(&scratch.heap);
    gjk.SetShapes(kUnitSphere, kUnitSphere, &RecordingSphere, &KnmSupportSphere);
    std::vector<KnmFloat3> directions;
    g_directions = &directions;
    float distance = kKnmApart;
    KnmFloat3 n{}, pa{}, pb{};
    // Two centres in one place give no direction between them, so the solver needs a fixed start:
    // A's support is first asked along -x, not along a zero vector.
    EXPECT_EQ(gjk.ComputeDistance(&distance, &n, &pa, &pb, At(0, 0, 0), At(0, 0, 0)), kKnmQueryTouching);
    g_directions = nullptr;
    ASSERT_FALSE(directions.empty());
    EXPECT_EQ(directions[0].x, -1.0f);
    EXPECT_EQ(directions[0].y, 0.0f);
}

TEST(KnmEpaTest, ApartSpheresAnswerTheDirectionOverlappingOnesTheDepth) {
    ScratchHeap scratch;
    KnmGjkSolver gjk(&scratch.heap);
    gjk.SetShapes(kUnitSphere, kUnitSphere, &KnmSupportSphere, &KnmSupportSphere);
    float distance = 5.0f;
    KnmFloat3 n{}, pa{9, 9, 9}, pb{};
    // The status alone doesn't tell an overlap: separate spheres are answered too, with kKnmApart
    // as distance, a direction in n and the points left as preset. A caller has to look at
    // distance before using pa and pb.
    ASSERT_EQ(gjk.ComputePenetration(&distance, &n, &pa, &pb, At(0, 0, 0), At(3, 0, 0)), kKnmQueryAnswered);
    EXPECT_EQ(distance, kKnmApart);
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_EQ(pa.x, 9.0f) << "points not written";

    ASSERT_EQ(gjk.ComputePenetration(&distance, &n, &pa, &pb, At(0, 0, 0), At(1.5f, 0, 0)), kKnmQueryAnswered);
    EXPECT_LT(distance, 0.0f);
    // The true depth is 2 - 1.5 = 0.5. The tolerance is wide because a polytope of flat faces only
    // approximates the curved surface.
    EXPECT_NEAR(distance, -0.5f, 0.1f);
    EXPECT_LT(n.x, -0.9f);
    EXPECT_NEAR(pa.x, 1.0f, 0.1f);
    EXPECT_NEAR(pb.x, -1.0f, 0.1f);
}

TEST(KnmCastTest, SpheresCastAlongAPath) {
    // Contact comes when the centres are 2 apart. Head-on that is after 3 of 10 units, so lambda
    // is 0.3. Offset by z = 1 it is at x = sqrt(4 - 1) = 1.732, so lambda is (5 - 1.732) / 10 =
    // 0.3268 and the normal is (-1.732, 0, -1) / 2.
    const struct {
        const char* what;
        KnmFloat3 startB;
        KnmFloat3 end;
        int32_t status;
        float lambda;
        KnmFloat3 normal;
    } cases[] = {
        {"head-on: the first step reaches contact", {5, 0, 0}, {-5, 0, 0}, kKnmQueryAnswered, 0.3f, {-1, 0, 0}},
        {"off-centre", {5, 0, 1}, {-5, 0, 1}, kKnmQueryAnswered, 0.3267949f, {-0.8660254f, 0, -0.5f}},
        {"sideways", {5, 0, 0}, {5, 10, 0}, kKnmQueryNoHit, 0, {}},
        {"short of contact", {5, 0, 0}, {2.5f, 0, 0}, kKnmQueryNoHit, 0, {}},
        {"overlapping at the start", {1, 0, 0}, {-5, 0, 0}, kKnmQueryTouching, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnmGjkCaster caster;
        caster.m_shapeA = kUnitSphere;
        caster.m_shapeB = kUnitSphere;
        caster.m_supportA = &KnmSupportSphere;
        caster.m_supportB = &KnmSupportSphere;
        // -1 lies outside the path's range of 0 to 1, so an untouched lambda can be told from the
        // 0 written for an overlap at the start.
        float lambda = -1.0f;
        KnmFloat3 n{}, pa{}, pb{};
        const KnmTransform3 b = At(c.startB.x, c.startB.y, c.startB.z);
        ASSERT_EQ(caster.Cast(&lambda, &n, &pa, &pb, At(0, 0, 0), c.startB, b, c.end), c.status);
        if (c.status == kKnmQueryNoHit) {
            EXPECT_EQ(lambda, -1.0f) << "nothing written";
            continue;
        }
        EXPECT_NEAR(lambda, c.lambda, 1e-3f);
        if (c.status != kKnmQueryAnswered) continue;
        // The normal is the direction saved one iteration before contact: close, not exact.
        EXPECT_NEAR(n.x, c.normal.x, 1e-2f);
        EXPECT_NEAR(n.z, c.normal.z, 1e-2f);
        EXPECT_NEAR(pa.x, -c.normal.x, 1e-2f) << "on A, in A's frame";
        EXPECT_NEAR(pb.x, c.normal.x, 1e-2f) << "on B, in B's frame";
        EXPECT_NEAR(pb.z, c.normal.z, 1e-2f);
    }
}

TEST(KnmSegmentHelperTest, ClosestPointOfASegment) {
    // The segment runs from x = 1 to 1 + d.x. For p.x = 2 the parameter is (2 - 1) × 2 / 4 = 0.5,
    // which gives 1 + 0.5 × 2 = 2. 5 and -4 clamp to the ends 3 and 1, and a zero d leaves the
    // start point.
    const struct {
        KnmFloat3 p;
        KnmFloat3 d;
        float x;
    } cases[] = {{{5, 1, 0}, {2, 0, 0}, 3}, {{-4, 1, 0}, {2, 0, 0}, 1}, {{2, 3, 0}, {2, 0, 0}, 2}, {{7, 0, 0}, {0, 0, 0}, 1}};
    for (const auto& c : cases) {
        KnmFloat3 closest{};
        KnmClosestPointSegment(c.p, {1, 0, 0}, c.d, &closest);
        EXPECT_EQ(closest.x, c.x);
    }
    const KnmFloat3 tiny = KnmFloat3_SafeNormalize({0.0005f, 0, 0});
    EXPECT_EQ(tiny.x, 1.0f);
    const KnmFloat3 n = KnmFloat3_SafeNormalize({0, 3, 4});
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
}

// Every query's outputs for a set of poses, as bytes.
std::vector<uint8_t> RunQueries() {
    ScratchHeap scratch;
    std::vector<uint8_t> bytes;
    // Raw bytes are kept because a float comparison would take 0 and -0 as equal and a NaN as
    // different from itself.
    auto keep = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    KnmMprSolver mpr;
    mpr.Init(kUnitSphere, kUnitBox, &KnmSupportSphere, &KnmSupportBox, &KnmCentreZero, &KnmCentreZero);
    KnmGjkSolver gjk(&scratch.heap);
    gjk.SetShapes(kUnitSphere, kUnitBox, &KnmSupportSphere, &KnmSupportBox);
    for (int i = 0; i < 200; ++i) {
        // x runs from 0.3 to about 3.68, while the sphere and the turned box together reach at
        // most 1 + sqrt(3) = 2.73, so the poses go from deep overlap to clear separation and
        // exercise failures too.
        const float x = 0.3f + 0.017f * float(i), y = 0.11f * float(i % 7) - 0.3f, z = 0.05f * float(i % 5);
        const KnmTransform3 b = KnmTransform3_FromQuat(
            KnmQuat_FromAxisAngle(KnmFloat3_Normalize({1, float(i % 3), 1}), 0.1f * float(i)), KnmVector3_Load({x, y, z}));
        // The presets matter: a query may leave outputs unwritten, and their bytes are compared
        // all the same.
        float d[3] = {kKnmApart, kKnmApart, kKnmApart};
        KnmFloat3 out[9] = {};
        int32_t status[3];
        status[0] = mpr.Collide(&d[0], &out[0], &out[1], &out[2], At(0, 0, 0), b);
        status[1] = gjk.ComputeDistance(&d[1], &out[3], &out[4], &out[5], At(0, 0, 0), b);
        status[2] = gjk.ComputePenetration(&d[2], &out[6], &out[7], &out[8], At(0, 0, 0), b);
        keep(status, sizeof status);
        keep(d, sizeof d);
        keep(out, sizeof out);
        EXPECT_EQ(scratch.heap.m_curStack, 6) << "every call leaves the heap's stack as it found it";
    }
    return bytes;
}

TEST(KnmConvexQueriesTest, TheSameBitsOnEveryThread) {
    const std::vector<uint8_t> reference = RunQueries();
    // The four slots exist before any thread starts, so the captured references stay valid and
    // each thread writes to its own slot. The joins have to come before the comparison.
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r] { r = RunQueries(); });
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(r == reference);
}

} // namespace
