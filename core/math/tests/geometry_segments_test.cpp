// Segment closest points with their degenerate cases, point-segment and sphere-box distances,
// the cone tests, and the direction and ortho-basis matrices with their fallbacks. The square
// roots and reciprocals are refined estimates: compared within 1e-5.
#include "core/math/geometry_segments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kTol = 1e-5f;

// Points carry w = 1 and directions w = 0, so that both can be used with planes and matrix rows.
Vec4 P(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1);
}
Vec4 D(float x, float y, float z) {
    return Vec4_Set(x, y, z, 0);
}
// Leaves w unchecked; the text names the failing case.
void ExpectXyz(Vec4 v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(v), x, kTol) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, kTol) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, kTol) << what;
}

TEST(GeometrySegments, ClosestPointsBetweenSegmentsIncludingTheDegenerateOnes) {
    // s runs from p1 to q1 and t from p2 to q2, both within 0..1. A segment whose ends coincide
    // reports 0 for its own parameter.
    struct Case {
        const char* what;
        Vec4 p1, q1, p2, q2;
        float distance, s, t;
    };
    // For "parallel, p2 past p1", s = 0 projects to t = -0.25, which clamps to 0; p2 then projects
    // back to s = 1/4. In "t below 0" the lines meet at t = -0.5, so t becomes 0, and p2's
    // projection 6/4 clamps s to 1, leaving the offset (2, 1, 0) of length √5.
    const Case cases[] = {
        {"crossing one above the other", P(-1, 0, 0), P(1, 0, 0), P(0, 2, -1), P(0, 2, 1), 2, 0.5f, 0.5f},
        {"both points", P(1, 1, 1), P(1, 1, 1), P(1, 4, 5), P(1, 4, 5), 5, 0, 0},
        {"the first a point", P(0, 1, 0), P(0, 1, 0), P(-2, 0, 0), P(2, 0, 0), 1, 0, 0.5f},
        {"the first a point past the second's end", P(5, 0, 0), P(5, 0, 0), P(-2, 0, 0), P(2, 0, 0), 3, 0, 1},
        {"the second a point", P(-2, 0, 0), P(2, 0, 0), P(1, 0, 3), P(1, 0, 3), 3, 0.75f, 0},
        // Parallel: s = 0 and the matching t, clamped; a t clamped to 0 moves s to p2's projection.
        {"parallel, p2 past p1", P(0, 0, 0), P(4, 0, 0), P(1, 1, 0), P(5, 1, 0), 1, 0.25f, 0},
        {"parallel, p1 within the second", P(2, 0, 0), P(6, 0, 0), P(0, 1, 0), P(4, 1, 0), 1, 0, 0.5f},
        {"t below 0 clamps and s follows", P(0, 0, 0), P(4, 0, 0), P(6, 1, 0), P(8, 3, 0), std::sqrt(5.0f), 1,
         0},
        {"t above 1 clamps and s follows", P(0, 0, 0), P(4, 0, 0), P(8, 3, 0), P(6, 1, 0), std::sqrt(5.0f), 1,
         1},
    };
    for (const Case& c : cases) {
        // Starting values outside 0..1 make a parameter that was not written fail its check.
        float s = -1, t = -1;
        Vec4 c1, c2;
        const float d = Geo_ClosestPointsSegmentSegment(c.p1, c.q1, c.p2, c.q2, &s, &t, &c1, &c2);
        EXPECT_NEAR(d, c.distance, kTol) << c.what;
        EXPECT_NEAR(s, c.s, kTol) << c.what;
        EXPECT_NEAR(t, c.t, kTol) << c.what;
        // The points are rebuilt from the returned s and t, so the parameters, the two closest
        // points and the distance have to agree with each other.
        const Vec4 e1 = Vec4_Add(c.p1, Vec4_Scale(Vec4_Sub(c.q1, c.p1), s));
        const Vec4 e2 = Vec4_Add(c.p2, Vec4_Scale(Vec4_Sub(c.q2, c.p2), t));
        ExpectXyz(c1, Vec4_GetX(e1), Vec4_GetY(e1), Vec4_GetZ(e1), c.what);
        ExpectXyz(c2, Vec4_GetX(e2), Vec4_GetY(e2), Vec4_GetZ(e2), c.what);
    }
}

TEST(GeometrySegments, PointsAgainstSegmentsAndSpheresAgainstBoxes) {
    const Vec4 a = P(0, 0, 0), b = P(4, 0, 0);
    EXPECT_NEAR(Geo_DistancePointSegment(P(-3, 4, 0), a, b), 5, kTol); // before a
    EXPECT_NEAR(Geo_DistancePointSegment(P(7, 0, 4), a, b), 5, kTol);  // past b
    EXPECT_NEAR(Geo_DistancePointSegment(P(2, 3, 0), a, b), 3, kTol);
    EXPECT_NEAR(Geo_DistancePointSegment(P(2, 0, 0), a, b), 0, kTol); // on it: no NaN from a root of ~0
    // Both ends coincide, so the squared length is zero and the projection must not divide by it.
    EXPECT_NEAR(Geo_DistancePointSegment(P(0, 2, 0), a, a), 2, kTol); // a point segment

    Vec4 t;
    ExpectXyz(Geo_ClosestPointOnSegment(P(1, 5, 0), a, b, &t), 1, 0, 0, "within");
    // The parameter comes back in all four lanes: 1 of 4 units along is 0.25.
    for (int lane = 0; lane < 4; ++lane) EXPECT_NEAR(Vec4_GetLane(t, lane), 0.25f, kTol);
    ExpectXyz(Geo_ClosestPointOnSegment(P(9, 1, 0), a, b, &t), 4, 0, 0, "past b");
    EXPECT_EQ(Vec4_GetW(t), 1.0f);
    ExpectXyz(Geo_ClosestPointOnSegment(P(9, 1, 0), a, a, &t), 0, 0, 0, "a point segment");
    // A segment without length reports parameter 0 and its single point.
    EXPECT_EQ(Vec4_GetY(t), 0.0f);

    const Vec4 lo = P(0, 0, 0), hi = P(2, 2, 2);
    struct Case {
        Vec4 c;
        float r, expected;
    };
    // The result is the squared distance from centre to box minus the squared radius, repeated in
    // every lane. For (4, 4, 2) with radius 1 it is 4 + 4 + 0 - 1 = 7. Touching gives 0 and
    // overlap a negative value, so no root is needed to decide.
    const Case cases[] = {
        {P(1, 1, 1), 0.5f, -0.25f}, {P(3, 1, 1), 1, 0}, {P(4, 4, 2), 1, 7}, {P(-1, 3, 5), 2, 7}};
    for (const Case& c : cases) {
        const Vec4 got = Geo_SphereBoxDistanceSq(lo, hi, c.c, c.r);
        for (int lane = 0; lane < 4; ++lane) EXPECT_NEAR(Vec4_GetLane(got, lane), c.expected, kTol);
    }
}

TEST(GeometrySegments, SpheresOutsideConesAndConesBehindPlanes) {
    // A 45-degree cone 10 long opening down -z from the origin (its direction +z).
    const float c45 = std::sqrt(0.5f);
    // The stored direction points from the body of the cone back out over the apex, so the end
    // disc is centred at (0, 0, -10).
    const GeoCone cone{P(0, 0, 0), D(0, 0, 1), c45, 10};
    struct SphereCase {
        const char* what;
        Vec4 centre;
        float radius;
        bool outside;
    };
    // The side is the line x = -z in this section. (8, 0, -2) lies 6/√2 = 4.24 from it, beyond
    // radius 1, while (3, 0, -2) lies 0.71 away and overlaps.
    const SphereCase spheres[] = {
        {"on the axis", P(0, 0, -5), 1, false},
        {"behind the apex by more than its radius", P(0, 0, 1.5f), 1, true},
        {"behind the apex but touching it", P(0, 0, 0.5f), 1, false},
        {"past the end", P(0, 0, -11.5f), 1, true},
        {"beside the side", P(8, 0, -2), 1, true},
        {"overlapping the side", P(3, 0, -2), 1, false},
    };
    for (const SphereCase& s : spheres)
        EXPECT_EQ(Geo_SphereOutsideCone(cone, s.centre, s.radius), s.outside) << s.what;

    struct PlaneCase {
        const char* what;
        Vec4 plane;
        bool behind;
    };
    // A plane is a normal with its offset in w; a negative sum means behind. Both the apex and the
    // furthest point of the end disc must be behind. The disc's radius is 10, so x - 5 gives 5 at
    // the rim and x - 10.5 gives -0.5.
    const PlaneCase planes[] = {
        {"apex in front", Vec4_Set(0, 0, 1, 1), false},
        {"whole cone behind", Vec4_Set(0, 0, 1, -1), true},
        {"end disc reaches the front", Vec4_Set(1, 0, 0, -5), false}, // the disc's rim reaches x = 10
        {"end disc stays behind", Vec4_Set(1, 0, 0, -10.5f), true},
        {"plane along the axis, apex behind", Vec4_Set(0, 0, -1, -11), true},
        {"plane along the axis, end in front", Vec4_Set(0, 0, -1, -9), false},
    };
    for (const PlaneCase& p : planes) EXPECT_EQ(Geo_ConeBehindPlane(cone, p.plane), p.behind) << p.what;
}

TEST(GeometrySegments, DirectionMatricesAndOrthoBasesWithTheirFallbacks) {
    Mat44 m;
    // The x row is normalised but the y row is the product of z and x, so it inherits the
    // direction's length of 2.
    Mat_FromDirectionAndPosition(&m, D(0, 0, 2), P(1, 2, 3));
    ExpectXyz(m.r[0], 1, 0, 0, "x row from up (0, 1, 0)");
    ExpectXyz(m.r[1], 0, 2, 0, "y row not normalised");
    ExpectXyz(m.r[2], 0, 0, 2, "z row as given");
    EXPECT_EQ(Vec4_GetW(m.r[3]), 1.0f);
    ExpectXyz(m.r[3], 1, 2, 3, "translation");
    // A direction along the usual up has no cross product with it, hence the other up vector.
    Mat_FromDirectionAndPosition(&m, D(0, 1, 0), P(0, 0, 0));
    ExpectXyz(m.r[0], 0, 0, 1, "vertical: up (1, 0, 0)");
    ExpectXyz(m.r[1], 1, 0, 0, "vertical: y row");
    // (3, 5, 0) loses its height to become (3, 0, 0), then (1, 0, 0).
    Mat_FromHorizontalDirectionAndPosition(&m, D(3, 5, 0), P(0, 0, 0));
    ExpectXyz(m.r[2], 1, 0, 0, "height dropped, normalised");
    ExpectXyz(m.r[0], 0, 0, -1, "x row of a level direction");

    // Both vectors are read and overwritten by the call, so each later case sets them again.
    Vec4 z = D(0, 0, 0.5f), y = D(0, 1, 0);
    Mat_OrthoBasisFromZY(&m, &z, &y);
    ExpectXyz(z, 0, 0, 1, "a short forward becomes (0, 0, 1) and is reported");
    ExpectXyz(m.r[0], 1, 0, 0, "x row");
    ExpectXyz(y, 0, 1, 0, "hint written back");
    EXPECT_EQ(Vec4_GetW(m.r[3]), 1.0f);

    z = D(0, 1, 0);
    y = D(0, 1, 0);
    Mat_OrthoBasisFromZY(&m, &z, &y);
    ExpectXyz(y, -1, 0, 0, "an upright forward's hint becomes unit(-z.y, 0, 0)");
    ExpectXyz(m.r[0], 0, 0, -1, "x row of the upright basis");

    // A level forward with the hint along it: (-z.y, 0, 0) has no length; the fixed up is used.
    z = D(0, 0, 1);
    y = D(0, 0, 1);
    Mat_OrthoBasisFromZY(&m, &z, &y);
    ExpectXyz(y, 0, 1, 0, "fixed perpendicular");
    ExpectXyz(m.r[0], 1, 0, 0, "a basis, not zeros");

    const float k = std::sqrt(0.5f);
    z = D(k, 0, k);
    // The hint is neither unit length nor perpendicular to z, so a correct basis must replace it.
    Vec4 x = D(0, 0.3f, 1);
    Mat_OrthoBasisFromZX(&m, &z, &x);
    // Every pair of rows is tested: 1 with itself, 0 with the others.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[i], m.r[j])), i == j ? 1.0f : 0.0f, kTol) << i << j;
    ExpectXyz(x, Vec4_GetX(m.r[0]), Vec4_GetY(m.r[0]), Vec4_GetZ(m.r[0]), "right hint written back");
}

} // namespace
