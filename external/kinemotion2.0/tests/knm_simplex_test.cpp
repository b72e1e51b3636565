/*
 * Checks the small geometric helpers behind convex collision against inputs whose answers can be
 * worked out by hand: closest points, the simplex, the cache of nearest pairs, containment and
 * separating axes, face links and the work stack. The simplex, the cache and the running best axis
 * keep their state from one call to the next. Within a test the later expectations therefore
 * depend on the earlier calls, and steps cannot be reordered freely.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(KnmSegmentTest, ClosestPointsOfSegments) {
    // Parallel and overlapping: s = 0, so the pair lies at A's middle.
    const KnmSegmentClosest parallel = KnmSegmentSegmentClosest({0.5f, 1, 0}, {1, 0, 0}, {1, 0, 0}, 2, 2);
    EXPECT_EQ(parallel.s, 0.0f);
    // B's middle is 0.5 further along x than A's, so t = −0.5 brings B's point level with A's
    // middle.
    EXPECT_EQ(parallel.t, -0.5f);
    EXPECT_FLOAT_EQ(parallel.separation.y, 1.0f);
    EXPECT_FLOAT_EQ(parallel.separation.x, 0.0f);
    // Crossing at their centres.
    const KnmSegmentClosest crossing = KnmSegmentSegmentClosest({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1);
    EXPECT_EQ(crossing.s, 0.0f);
    EXPECT_EQ(crossing.t, 0.0f);
    EXPECT_EQ(KnmFloat3_LengthSq(crossing.separation), 0.0f);
    // t clamped to B's end, s projected back once.
    const KnmSegmentClosest clamped = KnmSegmentSegmentClosest({3, 5, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1);
    // Unclamped, t would be −5 and s would be 3; both stop at the half length 1. The separation is
    // then (3 − 1, 5 − 1) = (2, 4).
    EXPECT_EQ(clamped.t, -1.0f);
    EXPECT_EQ(clamped.s, 1.0f);
    EXPECT_FLOAT_EQ(clamped.separation.x, 2.0f);
    EXPECT_FLOAT_EQ(clamped.separation.y, 4.0f);

    KnmFloat3 closest;
    const KnmFloat3 v = KnmPointSegmentClosest({1, 0, 0}, 1, {3, 2, 0}, &closest);
    EXPECT_EQ(closest.x, 1.0f);
    EXPECT_EQ(v.x, 2.0f);
    KnmFloat3 r;
    // The nearest point of the rectangle is (1, −2, 0), and the result is the squared distance, 2²
    // + 1² + 2².
    EXPECT_EQ(KnmPointRectangleClosest(1, 2, {3, -3, 2}, &r), 4.0f + 1.0f + 4.0f);
    bool accept = false;
    // The tested point is x = 2 + 1 = 3, which is 2 beyond the side at x = 1, hence 4. The next
    // call changes only the last sign, which leaves the distance alone and turns accept round.
    EXPECT_EQ(KnmEdgePointRectangleTest(1, 1, {2, 0, 0}, {1, 0, 0}, 1, 1, &r, &accept), 4.0f);
    EXPECT_FALSE(accept) << "moving along u away from the rectangle";
    EXPECT_EQ(KnmEdgePointRectangleTest(1, 1, {2, 0, 0}, {1, 0, 0}, 1, -1, &r, &accept), 4.0f);
    EXPECT_TRUE(accept);
}

TEST(KnmGjkSimplexTest, CompactRemovesZeroAndNaNWeightsFromTheTop) {
    KnmGjkSimplex simplex;
    simplex.Reset();
    for (int i = 0; i < 4; ++i) {
        const float f = static_cast<float>(i);
        // The first vector is the difference of the other two, (f, 1, 0) − (0, 1, 0); the
        // translation check at the end relies on this.
        simplex.Add({f, 0, 0}, {f, 1, 0}, {0, 1, 0});
    }
    EXPECT_TRUE(simplex.IsFull());
    EXPECT_TRUE(simplex.Contains({2.00005f, 0, 0}));
    EXPECT_FALSE(simplex.Contains({2.0002f, 0, 0}));
    const float weights[4] = {0.5f, 0.0f, 0.5f, 0.0f};
    for (int i = 0; i < 4; ++i) simplex.m_lambda[i] = weights[i];
    simplex.Compact();
    ASSERT_EQ(simplex.m_count, 2u);
    EXPECT_EQ(simplex.m_W[0].v.x, 0.0f);
    EXPECT_EQ(simplex.m_W[1].v.x, 2.0f) << "vertex 2 moved into slot 1";
    KnmFloat3 a, b;
    simplex.ClosestPoints(&a, &b);
    // 0.5 · 0 + 0.5 · 2 = 1, which holds only if the weight moved into slot 1 together with its
    // vertex.
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(b.y, 1.0f);

    // Comparisons with NaN are false, so a removal test written as "weight <= 0" would keep this
    // vertex.
    simplex.m_lambda[1] = std::nanf("");
    simplex.Compact();
    EXPECT_EQ(simplex.m_count, 1u);
    simplex.TranslateSecond({0, 0, 2});
    EXPECT_EQ(simplex.m_W[0].v.z, -2.0f);
}

TEST(KnmClosestPointCacheTest, KeepsTheFourNearestPairs) {
    KnmClosestPointCache cache;
    cache.Reset();
    EXPECT_EQ(cache.m_threshold, 1.0e38f);
    for (int i = 0; i < 4; ++i) cache.Add({float(i), 0, 0}, {float(i), 1, 0}, 1.0f + i);
    EXPECT_EQ(cache.m_count, 4u);
    // A farther copy of a stored pair changes nothing; a nearer copy is added again.
    cache.Add({1, 0, 0}, {1, 1, 0}, 5.0f);
    EXPECT_EQ(cache.m_distance[3], 4.0f);
    cache.Add({1, 0, 0}, {1, 1, 0}, 0.5f);
    EXPECT_EQ(cache.m_distance[3], 0.5f) << "replaces the farthest (slot 3)";
    // The threshold follows the new nearest pair, not the farthest one kept: the slots now hold 1,
    // 2, 3 and 0.5.
    EXPECT_FLOAT_EQ(cache.m_threshold, 0.5f + 1.0e-5f);
    cache.Add({9, 0, 0}, {9, 1, 0}, 0.1f);
    EXPECT_EQ(cache.m_distance[2], 0.1f) << "now slot 2 held the farthest";
}

TEST(KnmGeometryTest, TetrahedronFaceOffsetAndSeparatingAxis) {
    EXPECT_TRUE(KnmTetrahedronContainsOrigin({-1, -1, -1}, {3, -1, -1}, {-1, 3, -1}, {-1, -1, 3}));
    EXPECT_TRUE(KnmTetrahedronContainsOrigin({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1})) << "on a face";
    EXPECT_FALSE(KnmTetrahedronContainsOrigin({1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}));

    // A plane through the origin gives the minimum offset 0.01.
    const KnmFloat3 offset = KnmFaceOffsetVector({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_FLOAT_EQ(KnmFloat3_Length(offset), 0.01f);
    const KnmFloat3 far = KnmFaceOffsetVector({0, 0, -2}, {1, 0, -2}, {0, 1, -2});
    // The offset points from the plane z = −2 towards the origin.
    EXPECT_FLOAT_EQ(far.z, 2.0f);

    float best = -1.0e38f;
    KnmFloat3 axis = {0, 0, 0};
    // n·r = 0.3: +n is never taken in the general form, −n may be.
    EXPECT_FALSE(KnmSeparatingAxisTest({1, 0, 0}, {0.3f, 0.95393920f, 0}, 5, 0, -1, 1, &best, &axis));
    EXPECT_EQ(best, -1.0f);
    EXPECT_EQ(axis.x, -1.0f);
    EXPECT_TRUE(KnmSeparatingAxisTest({0, 1, 0}, {0, 0, 1}, 0, 1, 0, 1, &best, &axis));
    uint32_t feature = 0;
    // best and axis carry over between calls, so a fresh search has to start from a very low value
    // again.
    best = -1.0e38f;
    KnmSeparatingAxisTestFeature({0, 0, 1}, {0, 0, 0}, 3, 0, 0, 1, &best, &axis, 4, &feature);
    EXPECT_EQ(best, 2.0f) << "k = 0 passes the +n limit of the triangle form";
    EXPECT_EQ(feature, 4u);

    struct Face {
        int32_t m_adjacentEdge[3];
        Face* m_adjacentFace[3];
    } f0 = {}, f1 = {};
    // Edge 2 of f0 meets edge 0 of f1. The link is written on both faces, each storing the other
    // face and the edge number on that other face.
    KnmLinkFaces(&f0, 2, &f1, 0);
    EXPECT_EQ(f0.m_adjacentFace[2], &f1);
    EXPECT_EQ(f0.m_adjacentEdge[2], 0);
    EXPECT_EQ(f1.m_adjacentFace[0], &f0);
    EXPECT_EQ(f1.m_adjacentEdge[0], 2);

    KnmWorkStack stack;
    stack.Init();
    EXPECT_TRUE(stack.Empty());
    stack.Push({{1, 2, 3}, 0});
    EXPECT_EQ(stack.Pop().v.y, 2.0f);
    EXPECT_EQ(stack.m_flag, 1);
}

} // namespace
