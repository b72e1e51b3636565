// Closed-form closest points: the worked cases of spheres, capsules, box-sphere and box-capsule.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// No rotation, so a shape's local axes match the world's and a local point is the world point
// minus this translation.
KnmTransform3 ClosestPointsAt(float x, float y, float z) {
    return KnmTransform3_FromTranslation(KnmVector3_Load({x, y, z}));
}

// The tolerance is absolute and applies to each component separately.
void ExpectNear(KnmFloat3 got, KnmFloat3 want, const char* what, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(KnmClosestPointsTest, SpheresAndCapsules) {
    // With the centres 4 apart the gap is 4 - 1 - 2 = 1. The normal points from A to B and each
    // point is local to its own shape, so B's surface point at world x = 2 reads as -2.
    const float r1 = 1.0f, r2 = 2.0f;
    KnmFloat3 n{}, a{}, b{};
    EXPECT_EQ(
        KnmSphereSphereDistance(&n, &a, &b, &r1, ClosestPointsAt(0, 0, 0), &r2, ClosestPointsAt(4, 0, 0)),
        1.0f);
    ExpectNear(n, {1, 0, 0}, "normal");
    ExpectNear(a, {1, 0, 0}, "pointA");
    ExpectNear(b, {-2, 0, 0}, "pointB");
    // With equal centres there is no direction to take a normal from. The depth is still 0 - 1 - 2
    // = -3, and the normal falls back to +z.
    EXPECT_EQ(
        KnmSphereSphereDistance(&n, &a, &b, &r1, ClosestPointsAt(0, 0, 0), &r2, ClosestPointsAt(0, 0, 0)),
        -3.0f);
    ExpectNear(n, {0, 0, 1}, "concentric");

    // Parallel capsules side by side; crossing capsules whose segments meet.
    const float capsule[2] = {2.0f, 0.5f};
    EXPECT_FLOAT_EQ(KnmCapsuleCapsuleDistance(&n, &a, &b, capsule, ClosestPointsAt(0, 0, 0), capsule,
                                              ClosestPointsAt(1, 3, 0)),
                    2.0f);
    // Each segment runs along x with half length 2 and radius 0.5, so the distance is 3 - 0.5 -
    // 0.5 = 2. The segments overlap from x = -1 to 2, where every position is equally near; the
    // answer takes A's middle, world x = 0, which is -1 in B.
    ExpectNear(n, {0, 1, 0}, "parallel");
    ExpectNear(a, {0, 0.5f, 0}, "parallel pointA");
    ExpectNear(b, {-1, -0.5f, 0}, "parallel pointB");
    const KnmTransform3 crossing =
        KnmTransform3_FromQuat(KnmQuat_FromAxisAngle({0, 0, 1}, 1.5707964f), KnmVector3_Load({0, 0, 0}));
    EXPECT_FLOAT_EQ(
        KnmCapsuleCapsuleDistance(&n, &a, &b, capsule, ClosestPointsAt(0, 0, 0), capsule, crossing), -1.0f);
    // Both segments pass through the origin, so their distance is 0 and the result is minus both
    // radii, -1. The normal is then a fallback, here +x.
    ExpectNear(n, {1, 0, 0}, "crossing");
}

TEST(KnmClosestPointsTest, BoxSphere) {
    const float h[3] = {1, 2, 3};
    const float r = 0.5f;
    const struct {
        const char* what;
        // The sphere's centre in the box's frame, as the box sits unrotated at the origin.
        KnmFloat3 centre;
        float distance;
        KnmFloat3 normal;
        KnmFloat3 pointA;
    } cases[] = {
        {"outside the x face", {3, 0, 0}, 1.5f, {1, 0, 0}, {1, 0, 0}},
        {"inside: out through the smallest penetration", {0.5f, 0, 0}, -1.0f, {1, 0, 0}, {1, 0, 0}},
        {"inside, equal separations pick x before y", {0, 1, 0}, -1.5f, {1, 0, 0}, {1, 1, 0}},
        {"on the face: the face normal", {1, 0, 0}, -0.5f, {1, 0, 0}, {1, 0, 0}},
        {"near a corner", {2, 3, 3}, std::sqrt(2.0f) - 0.5f, {0.70710677f, 0.70710677f, 0}, {1, 2, 3}},
        {"negative side", {0, -4, 0}, 1.5f, {0, -1, 0}, {0, -2, 0}},
    };
    // Inside the box the face with the largest separation wins: for x = 0.5 that is 0.5 - 1 =
    // -0.5, and less the radius -1. At (0, 1, 0) both x and y give -1, and x is kept. Near the
    // corner the nearest box point is (1, 2, 3), so the offset is (1, 1, 0), and its length less
    // the radius is about 0.914.
    for (const auto& c : cases) {
        KnmFloat3 n{}, a{}, b{};
        EXPECT_NEAR(KnmBoxSphereDistance(&n, &a, &b, h, ClosestPointsAt(0, 0, 0), &r,
                                         ClosestPointsAt(c.centre.x, c.centre.y, c.centre.z)),
                    c.distance, 1e-5f)
            << c.what;
        ExpectNear(n, c.normal, c.what);
        ExpectNear(a, c.pointA, c.what);
        // The sphere's point lies one radius from its centre, against the normal, in every case,
        // also when the centre is inside the box.
        ExpectNear(b, c.normal * -r, c.what);
    }
}

TEST(KnmClosestPointsTest, BoxCapsule) {
    const float h[3] = {1, 1, 1};
    const float capsule[2] = {1.0f, 0.5f};
    const struct {
        const char* what;
        // Height of the capsule's centre above the box's centre. The capsule lies along x from -1
        // to 1, parallel to the top face.
        float y;
        float distance;
    } cases[] = {
        {"apart: the y face, the nearer end accepted at once", 3.0f, 1.5f},
        {"overlapping the shell", 1.2f, -0.3f},
        {"core inside: searched moved out, distance gap minus radius", 0.5f, -1.0f},
    };
    // The distance is the height minus the box's 1 minus the radius: 3 gives 1.5, 1.2 gives -0.3
    // and 0.5 gives -1.
    for (const auto& c : cases) {
        KnmFloat3 n{}, a{}, b{};
        EXPECT_NEAR(KnmBoxCapsuleDistance(&n, &a, &b, h, ClosestPointsAt(0, 0, 0), capsule,
                                          ClosestPointsAt(0, c.y, 0)),
                    c.distance, 1e-5f)
            << c.what;
        ExpectNear(n, {0, 1, 0}, c.what);
        // The whole segment is equally near to the face, so the points could sit anywhere along
        // it. The result settles on the end at x = -1, for both shapes and in all three cases.
        ExpectNear(a, {-1, 1, 0}, c.what);
        ExpectNear(b, {-1, -0.5f, 0}, c.what);
    }
    // Crossing a box edge at right angles: the edge feature wins.
    const KnmTransform3 across =
        KnmTransform3_FromQuat(KnmQuat_FromAxisAngle({0, 0, 1}, -0.7853982f), KnmVector3_Load({1.5f, 1.5f, 0}));
    // The capsule lies across the diagonal with its middle at (1.5, 1.5). The box edge at (1, 1)
    // is sqrt(0.5), about 0.707, away, and less the radius this leaves about 0.207.
    KnmFloat3 n{}, a{}, b{};
    const float d = KnmBoxCapsuleDistance(&n, &a, &b, h, ClosestPointsAt(0, 0, 0), capsule, across);
    EXPECT_NEAR(d, std::sqrt(0.5f) - 0.5f, 1e-5f);
    ExpectNear(n, {0.70710677f, 0.70710677f, 0}, "edge normal");
    ExpectNear(a, {1, 1, 0}, "on the edge");
    // Above 1e38 the separation comes back and nothing is written.
    KnmFloat3 untouched{7, 7, 7};
    // 3e38 is still below the largest float, about 3.4e38, so the position is finite while the
    // separation is over the limit.
    EXPECT_GT(KnmBoxCapsuleDistance(&untouched, &a, &b, h, ClosestPointsAt(0, 0, 0), capsule,
                                    ClosestPointsAt(0, 3e38f, 0)),
              1e38f);
    EXPECT_EQ(untouched.x, 7.0f);
}

TEST(KnmClosestPointsTest, BoxBox) {
    // Cubes of side 1, so two unrotated ones touch when their centres are 1 apart along an axis.
    const float h[3] = {0.5f, 0.5f, 0.5f};
    KnmFloat3 n{}, a{}, b{};
    // A's x face wins (B's equal gap does not replace it); the first corner passes at once.
    EXPECT_FLOAT_EQ(KnmBoxBoxDistance(&n, &a, &b, h, ClosestPointsAt(0, 0, 0), h, ClosestPointsAt(3, 0, 0)),
                    2.0f);
    // The gap is 3 - 0.5 - 0.5 = 2. The facing faces are parallel and fully opposite, so the
    // points are a matching pair of corners.
    ExpectNear(n, {1, 0, 0}, "apart normal");
    ExpectNear(a, {0.5f, 0.5f, 0.5f}, "apart pointA");
    ExpectNear(b, {-0.5f, 0.5f, 0.5f}, "apart pointB");
    EXPECT_FLOAT_EQ(
        KnmBoxBoxDistance(&n, &a, &b, h, ClosestPointsAt(0, 0, 0), h, ClosestPointsAt(0.8f, 0, 0)), -0.2f);
    // 0.8 - 1 = -0.2 along x is the shallowest way out, since y and z overlap by 1. Just the x of
    // the points is checked, because y and z are free within the overlapping faces.
    ExpectNear(n, {1, 0, 0}, "overlapping normal");
    EXPECT_NEAR(a.x, 0.5f, 1e-6f) << "on A's facing face";
    EXPECT_NEAR(b.x, -0.5f, 1e-6f) << "on B's facing face";
    // Below and to the side: the y face of A.
    EXPECT_FLOAT_EQ(
        KnmBoxBoxDistance(&n, &a, &b, h, ClosestPointsAt(0, 0, 0), h, ClosestPointsAt(0.2f, -2, 0)), 1.0f);
    // The y gap is 2 - 1 = 1 while x overlaps by 0.8, and the axis with the largest separation
    // gives the normal. It points down because B is below A.
    ExpectNear(n, {0, -1, 0}, "y face normal");

    // B turned 45 degrees about z with an edge towards A's x face: the face of A still wins
    // on a tie-free gap, and the points lie on A's face and on B's edge.
    const KnmTransform3 turned =
        KnmTransform3_FromQuat(KnmQuat_FromAxisAngle({0, 0, 1}, 0.7853982f), KnmVector3_Load({2, 0, 0}));
    // Turned by 45 degrees, B reaches sqrt(0.5), about 0.707, along x, so A's face sees 2 - 0.5 -
    // 0.707 = 0.793. Along B's own face normals the separation is 1.414 - 0.5 - 0.707 = 0.207,
    // which is smaller and loses.
    const float d = KnmBoxBoxDistance(&n, &a, &b, h, ClosestPointsAt(0, 0, 0), h, turned);
    EXPECT_NEAR(d, 1.5f - std::sqrt(0.5f), 1e-5f);
    ExpectNear(n, {1, 0, 0}, "turned normal");
    EXPECT_NEAR(a.x, 0.5f, 1e-6f);
    EXPECT_NEAR(std::fabs(b.x) + std::fabs(b.y), 1.0f, 1e-5f) << "a corner edge of B: |x| = |y| = 0.5";

    KnmFloat3 untouched{7, 7, 7};
    EXPECT_GT(
        KnmBoxBoxDistance(&untouched, &a, &b, h, ClosestPointsAt(0, 0, 0), h, ClosestPointsAt(3e38f, 0, 0)),
        1e38f);
    EXPECT_EQ(untouched.x, 7.0f);
}

} // namespace
