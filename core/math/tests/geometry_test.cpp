/*
 * Checks boxes, spheres, capsules, cylinders, clipping, slerp and ray-plane meetings, together
 * with the flat routines that work in x and z and ignore height. Most tests walk a table of small
 * cases whose answers can be worked out by hand, with limits approached from both sides. Output
 * variables often start at impossible values, which shows whether a call wrote them or left them
 * alone on failure. The convex hull is also run on pseudo-random clouds, judged by its properties
 * because no expected vertices are listed.
 */
#include "core/math/geometry.h"
#include "core/math/geometry_xz.h"
#include "core/math/ranmar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// A tolerance of 0 asks for the exact value, used where an input should come back unchanged.
void ExpectVec(Vec4 v, float x, float y, float z, float w, float tolerance = 1e-5f) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance);
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance);
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance);
    EXPECT_NEAR(Vec4_GetW(v), w, tolerance);
}

Vec4 P(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1);
}

// Turns the x and z axes about y by yaw and keeps them unit length; ex, ey and ez are half sizes.
// A positive yaw swings the x axis toward -z, the opposite sense to Vec_YawBetween, which counts
// from +x toward +z.
Obb Box(Vec4 center, float yaw, float ex, float ey, float ez) {
    float c = std::cos(yaw), s = std::sin(yaw);
    return {center, {Vec4_Set(c, 0, -s, 0), Vec4_UnitY(), Vec4_Set(s, 0, c, 0)}, Vec4_Set(ex, ey, ez, 0)};
}

TEST(Geometry, OrientedBoxes) {
    // Spans 0..2 in x, 0..4 in y and 0..6 in z. A point outside is clamped on each axis, and a
    // point within comes back as it is.
    Obb box = Box(P(1, 2, 3), 0, 1, 2, 3);
    ExpectVec(Obb_ClosestPoint(box, P(5, 2, 3)), 2, 2, 3, 1);
    ExpectVec(Obb_ClosestPoint(box, P(1.5f, 2.5f, 0)), 1.5f, 2.5f, 0, 1);
    EXPECT_TRUE(Obb_ContainsPoint(box, P(2, 4, 6))); // a corner: faces count as inside
    EXPECT_FALSE(Obb_ContainsPoint(box, P(2.01f, 2, 3)));

    // Turned by 45 degrees, the sides lie at |x| + |z| = √2. So x = 1.2 is now inside, while (1,
    // 0, 1), a corner of the unturned box, is out.
    Obb turned = Box(P(0, 0, 0), kPi / 4, 1, 1, 1);
    EXPECT_TRUE(Obb_ContainsPoint(turned, P(1.2f, 0, 0)));
    EXPECT_FALSE(Obb_ContainsPoint(turned, P(1, 0, 1)));

    Obb unit = Box(P(0, 0, 0), 0, 1, 1, 1);
    EXPECT_TRUE(Obb_IntersectsSphere(unit, {P(2, 0, 0), Vec4_Splat(1.01f)}));
    EXPECT_FALSE(Obb_IntersectsSphere(unit, {P(2, 0, 0), Vec4_Splat(1.0f)})); // strictly less
    EXPECT_FALSE(
        Obb_IntersectsSphere(unit, {P(2, 0, 0), Vec4_Set(1.5f, 0, 0, 0)})); // radius must be splatted

    struct Case {
        Obb other;
        bool intersects;
    } cases[] = {
        {Box(P(1.9f, 0, 0), 0, 1, 1, 1), true},        {Box(P(2.1f, 0, 0), 0, 1, 1, 1), false},
        {Box(P(2.3f, 0, 0), kPi / 4, 1, 1, 1), true}, // the corner reaches 1 + √2
        {Box(P(2.5f, 0, 0), kPi / 4, 1, 1, 1), false}, {Box(P(0, 1.99f, 0), 0.3f, 1, 1, 1), true},
    };
    // Each pair is tested both ways round, since the answer must not depend on which box supplies
    // the first axes. Facing boxes part at a distance of 2, turned ones at 2.41.
    for (const Case& c : cases) {
        EXPECT_EQ(Obb_IntersectsObb(unit, c.other), c.intersects);
        EXPECT_EQ(Obb_IntersectsObb(c.other, unit), c.intersects);
    }
}

TEST(Geometry, SphereGrowthAndYaw) {
    // Lane w holds the radius. The pair spans x from -1 to 4, so the result has centre 1.5 and
    // radius 2.5.
    ExpectVec(Sphere_GrowToEnclose(Vec4_Set(0, 0, 0, 1), Vec4_Set(3, 0, 0, 1)), 1.5f, 0, 0, 2.5f);
    // When one sphere holds the other it is returned unchanged, whichever argument it is.
    ExpectVec(Sphere_GrowToEnclose(Vec4_Set(0, 0, 0, 5), Vec4_Set(1, 0, 0, 1)), 0, 0, 0, 5);
    ExpectVec(Sphere_GrowToEnclose(Vec4_Set(1, 0, 0, 1), Vec4_Set(0, 0, 0, 5)), 0, 0, 0, 5);
    // Centers within 0.01: the larger one, no growth.
    ExpectVec(Sphere_GrowToEnclose(Vec4_Set(0, 0, 0, 1), Vec4_Set(0.005f, 0, 0, 2)), 0.005f, 0, 0, 2, 0);
    ExpectVec(Sphere_GrowToEnclose(Vec4_Set(0, 0, 0, 3), Vec4_Set(0.005f, 0, 0, 2)), 0, 0, 0, 3, 0);

    struct Case {
        Vec4 a, b;
        float yaw;
    } cases[] = {
        {Vec4_UnitX(), Vec4_UnitZ(), kPi / 2},
        {Vec4_UnitX(), Vec4_Set(-1, 0, 0, 0), -kPi},            // the range excludes +π
        {Vec4_Set(1, 5, 0, 0), Vec4_Set(0, -3, 2, 0), kPi / 2}, // heights are ignored
        {Vec4_UnitZ(), Vec4_UnitX(), -kPi / 2},
        {Vec4_Set(1, 0, 1, 0), Vec4_Set(-1, 0, 1, 0), kPi / 2},
        {Vec4_Set(-1, 0, -0.01f, 0), Vec4_Set(-1, 0, 0.01f, 0), -0.02f},
    };
    // The last case crosses the seam at ±π: its headings differ by 2π - 0.02 when subtracted, and
    // wrapping brings that to -0.02. Angles are taken in the xz plane, so a quarter turn from x to
    // z is positive.
    for (const Case& c : cases) EXPECT_NEAR(Vec_YawBetween(c.a, c.b), c.yaw, 1e-4f);
}

TEST(Geometry, CapsuleCylinderAndSweeps) {
    Vec4 onAxis;
    Vec4 surface = Capsule_SurfacePointToward(-1, 0.5f, P(0, 0, 0), Vec4_UnitY(), P(2, 5, 0), &onAxis);
    // The target's height of 5 is limited to the axis end at y = 1. The surface point then lies
    // 0.5 from there along (2, 4, 0), the direction to the target.
    ExpectVec(onAxis, 0, 1, 0, 1);
    ExpectVec(surface, 0.5f / std::sqrt(5.0f), 1 + 1.0f / std::sqrt(5.0f), 0, 1);

    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 10};
    // The cylinder runs from z = 0 to z = 10 with radius 1. A point inside goes to the nearest
    // face: (0.5, 0, 9.8) is 0.2 from the cap and 0.5 from the side, so the cap wins. On the axis
    // no sideways direction exists, so the axis itself serves as the normal, and the result is the
    // point moved one radius along it.
    struct CylinderCase {
        float point[3];
        float surface[3], normal[3];
    } cylinders[] = {
        {{3, 0, 5}, {1, 0, 5}, {1, 0, 0}},           // outside the side
        {{0.5f, 0, 9.8f}, {0.5f, 0, 10}, {0, 0, 1}}, // inside, nearest the b cap
        {{0.2f, 0, 5}, {1, 0, 5}, {1, 0, 0}},        // inside, nearest the side
        {{0, 0, 5}, {0, 0, 6}, {0, 0, 1}},           // on the axis
        {{3, 0, 12}, {1, 0, 10}, {1, 0, 0}},         // beyond the rim: the side's clamped point
        {{0.3f, 0, -4}, {0.3f, 0, 0}, {0, 0, -1}},   // below the a cap
    };
    for (const CylinderCase& c : cylinders) {
        float point[3], normal[3];
        // The returned pointer carries the outcome: normal when one was computed, point when the
        // ends coincide and there is no axis.
        EXPECT_EQ(Cylinder_ClosestSurfacePoint(c.point, a, b, 1.0f, point, normal), normal);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(point[i], c.surface[i], 1e-5f) << c.point[0] << "," << c.point[2];
            EXPECT_NEAR(normal[i], c.normal[i], 1e-5f) << c.point[0] << "," << c.point[2];
        }
    }
    // The sevens show that the normal is left untouched for a cylinder without length; point still
    // receives the shared end.
    float point[3], normal[3] = {7, 7, 7};
    const float same[3] = {1, 1, 1};
    EXPECT_EQ(Cylinder_ClosestSurfacePoint(b, same, same, 1.0f, point, normal), point);
    EXPECT_EQ(point[0], 1.0f);
    EXPECT_EQ(normal[0], 7.0f);

    const float origin[3] = {0, 0, 0};
    // dir is the whole movement, not a unit vector, so t is the fraction of it travelled. From -5
    // with a movement of 10, the surface at -1 is met after 4/10. A start inside reports 0 at
    // once.
    struct SweepCase {
        float start[3], dir[3];
        bool hit;
        float t;
    } spheres[] = {
        {{-5, 0, 0}, {10, 0, 0}, true, 0.4f}, {{0.5f, 0, 0}, {10, 0, 0}, true, 0.0f}, // starts inside
        {{-5, 0, 0}, {0, 10, 0}, false, 0},   {{-5, 0, 0}, {2, 0, 0}, false, 0},      // stops short
        {{-5, 0, 0}, {-10, 0, 0}, false, 0},                                          // moves away
    };
    for (const SweepCase& c : spheres) {
        float t = -1;
        EXPECT_EQ(Sphere_SweepPoint(c.start, c.dir, origin, 1.0f, &t), c.hit);
        // The value of t is checked only on a hit; the tables give a placeholder 0 for misses.
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-5f);
        }
    }

    const float top[3] = {0, 10, 0};
    // The axis runs from (0, 0, 0) to (0, 10, 0), so the round ends reach y = -1 and y = 11. At
    // height 10.5 the top sphere is √0.75 = 0.866 wide on each side, so it is met at x = -0.866,
    // or t = 0.413. At height 12 the path clears it.
    SweepCase capsules[] = {
        {{-5, 5, 0}, {10, 0, 0}, true, 0.4f},  // the cylinder
        {{0, 15, 0}, {0, -10, 0}, true, 0.4f}, // along the axis onto the b sphere
        {{0, -5, 0}, {0, 10, 0}, true, 0.4f},  // onto the a sphere
        {{0.5f, 5, 0}, {10, 0, 0}, true, 0.0f},
        {{-5, 5, 5}, {10, 0, 0}, false, 0},
        {{-5, 12, 0}, {10, 0, 0}, false, 0}, // passes above the top sphere
        {{-5, 10.5f, 0}, {10, 0, 0}, true, 0.5f - std::sqrt(0.75f) / 10},
    };
    for (const SweepCase& c : capsules) {
        float t = -1;
        EXPECT_EQ(Capsule_SweepPoint(c.start, c.dir, origin, top, 1.0f, &t), c.hit) << c.start[1];
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-5f) << c.start[1];
        }
    }
    float t = -1;
    const float start[3] = {-5, 0, 0}, dir[3] = {10, 0, 0};
    EXPECT_TRUE(Capsule_SweepPoint(start, dir, origin, origin, 1.0f, &t)); // a point capsule is a sphere
    EXPECT_NEAR(t, 0.4f, 1e-5f);
}

TEST(Geometry, ClipSegments) {
    // The near plane is z = -w. From z = -2 to 0.5 the crossing lies 1/2.5 = 0.4 along the
    // segment, and p is replaced in place.
    Vec4 p = Vec4_Set(0, 0, -2, 1), q = Vec4_Set(0, 0, 0.5f, 1);
    EXPECT_TRUE(ClipSegmentToClipVolume(&p, &q));
    ExpectVec(p, 0, 0, -1, 1);
    ExpectVec(q, 0, 0, 0.5f, 1, 0);

    // The first call overwrote p, so both ends are set again.
    p = Vec4_Set(0, 0, -2, 1);
    q = Vec4_Set(0, 0, -3, 1);
    EXPECT_FALSE(ClipSegmentToClipVolume(&p, &q)); // both behind the near plane

    // Both planes of x cut: the ends land on x = -w and x = w; an unclipped end keeps its w.
    p = Vec4_Set(-4, 0, 0, 2);
    q = Vec4_Set(4, 0, 0, 2);
    EXPECT_TRUE(ClipSegmentToClipVolume(&p, &q));
    // A clipped end is divided by its w: the crossing at (-2, 0, 0, 2) is stored as (-1, 0, 0, 1).
    ExpectVec(p, -1, 0, 0, 1);
    ExpectVec(q, 1, 0, 0, 1);
    p = Vec4_Set(0.5f, 0.5f, 0.5f, 2);
    q = Vec4_Set(-0.5f, 0, 0, 3);
    EXPECT_TRUE(ClipSegmentToClipVolume(&p, &q));
    // Nothing is cut here, so both ends must come back bit for bit, undivided.
    ExpectVec(p, 0.5f, 0.5f, 0.5f, 2, 0);
    ExpectVec(q, -0.5f, 0, 0, 3, 0);
}

TEST(GeometryXZ, ConvexHull) {
    // The square's corners and center (x, z); heights differ and are ignored.
    const Vec4 square[] = {Vec4_Set(0, 1, 0, 1), Vec4_Set(1, 2, 0, 1), Vec4_Set(1, 3, 1, 1),
                           Vec4_Set(0, 4, 1, 1), Vec4_Set(0.5f, 5, 0.5f, 1)};
    EXPECT_EQ(SelectHullPivotXZ(square, 5), 0);
    Vec4 out[6];
    // The hull is a closed loop: the last vertex is also stored first, so four corners count as
    // five. The output array needs one entry more than the input. The centre point is dropped, and
    // y and w come out as 0.
    ASSERT_EQ(ConvexHullXZ(square, 5, out), 5);
    const float expected[5][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 5; ++i) ExpectVec(out[i], expected[i][0], 0, expected[i][1], 0, 0);
    // Containment expects that same closed, counterclockwise loop, so hull output can be passed
    // straight on.
    EXPECT_TRUE(ConvexPolygonContainsXZ(out, 5, Vec4_Set(0.5f, 9, 0.5f, 1)));

    // A point in the middle of the first edge stays a vertex (equal angles sort nearer first).
    const Vec4 edge[] = {Vec4_Set(0, 0, 0, 1), Vec4_Set(2, 0, 0, 1), Vec4_Set(1, 0, 0, 1),
                         Vec4_Set(1, 0, 2, 1)};
    Vec4 hull[5];
    EXPECT_EQ(ConvexHullXZ(edge, 4, hull), 5);
    ExpectVec(hull[2], 1, 0, 0, 0, 0);

    // Pivot ties: the smallest x among the lowest z, the later of duplicates.
    const Vec4 ties[] = {Vec4_Set(3, 0, 0, 0), Vec4_Set(1, 0, 0, 0), Vec4_Set(1, 9, 0, 0),
                         Vec4_Set(0, 0, 1, 0)};
    EXPECT_EQ(SelectHullPivotXZ(ties, 4), 2);
    EXPECT_EQ(SelectHullPivotXZ(ties, 1), 0);

    // Random clouds: every input point is inside or on the hull, every hull turn is left.
    RanmarState random;
    // Fixed seeds give the same clouds on every run, so a failure can be repeated.
    Ranmar_Init(&random, 17, 42);
    for (int round = 0; round < 20; ++round) {
        Vec4 cloud[40], result[41];
        for (Vec4& v : cloud)
            v = Vec4_Set(Ranmar_RandomFloatRange(&random, -5, 5), 0, Ranmar_RandomFloatRange(&random, -5, 5),
                         1);
        int32_t n = ConvexHullXZ(cloud, 40, result);
        // A triangle plus its repeated vertex is the least a spread-out cloud can give.
        ASSERT_GE(n, 4);
        for (int32_t i = 1; i + 1 < n; ++i) {
            Vec4 d = result[i - 1], f = result[i], e = result[i + 1];
            // Twice the signed area of the corner d, f, e, with the sign turned so that a left
            // turn is negative. (0, 1), (0, 0), (1, 0) gives 1·(-1) - 0·(-1) = -1. Zero is allowed
            // because points along an edge stay vertices.
            float turn = (Vec4_GetX(e) - Vec4_GetX(d)) * (Vec4_GetZ(f) - Vec4_GetZ(d)) -
                         (Vec4_GetX(f) - Vec4_GetX(d)) * (Vec4_GetZ(e) - Vec4_GetZ(d));
            EXPECT_LE(turn, 0.0f);
        }
        for (const Vec4& v : cloud) {
            for (int32_t i = 1; i < n; ++i) {
                Vec4 edgeDir = Vec4_Sub(result[i], result[i - 1]);
                Vec4 rel = Vec4_Sub(Vec4_MaskXZ(v), result[i - 1]);
                // A point to the left of an edge gives a negative value and one on it gives 0; the
                // margin absorbs rounding. Since the loop is closed, consecutive pairs cover every
                // edge.
                EXPECT_LE(Vec4_GetZ(edgeDir) * Vec4_GetX(rel) - Vec4_GetX(edgeDir) * Vec4_GetZ(rel), 1e-4f);
            }
        }
    }
}

TEST(GeometryXZ, PolygonContainment) {
    const Vec4 ccw[] = {Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 0, 0, 0), Vec4_Set(1, 0, 0, 0),
                        Vec4_Set(1, 0, 1, 0), Vec4_Set(0, 0, 1, 0)};
    EXPECT_TRUE(ConvexPolygonContainsXZ(ccw, 5, Vec4_Set(0.5f, 7, 0.5f, 0)));
    EXPECT_FALSE(ConvexPolygonContainsXZ(ccw, 5, Vec4_Set(0.5f, 0, 0, 0))); // on an edge
    EXPECT_FALSE(ConvexPolygonContainsXZ(ccw, 5, Vec4_Set(1.5f, 0, 0.5f, 0)));
    const Vec4 cw[] = {ccw[4], ccw[3], ccw[2], ccw[1], ccw[0]};
    // Clockwise order puts the inside on the wrong side of each edge, so even the centre is
    // rejected. Callers must supply counterclockwise vertices.
    EXPECT_FALSE(ConvexPolygonContainsXZ(cw, 5, Vec4_Set(0.5f, 0, 0.5f, 0)));
    const Vec4 repeated[] = {ccw[0], ccw[1], ccw[1], ccw[2], ccw[3], ccw[4]};
    // A repeated vertex makes an edge of zero length. Its cross product is 0, which fails the
    // strict test and rejects every point.
    EXPECT_FALSE(ConvexPolygonContainsXZ(repeated, 6, Vec4_Set(0.5f, 0, 0.5f, 0)));
    // One vertex forms no edge, so no test can fail and any point counts as contained.
    EXPECT_TRUE(ConvexPolygonContainsXZ(ccw, 1, Vec4_Set(50, 0, 50, 0)));
}

TEST(GeometryXZ, PolylineClosestPoint) {
    const Vec4 line[] = {Vec4_Set(0, 0, 0, 1), Vec4_Set(10, 4, 0, 1), Vec4_Set(10, 4, 10, 1)};
    // kind is 0 for nothing found, 1 for a point within a segment and 2 for a vertex. index is the
    // vertex at the end of that segment, or the vertex itself, and -1 when nothing is found.
    // Halfway along the first segment, x = 5 gives y = 2.
    struct Case {
        Vec4 point;
        int32_t count, kind, index;
        float x, y, z;
    } cases[] = {
        {Vec4_Set(5, 99, 1, 1), 3, 1, 1, 5, 2, 0},    // y interpolated along the segment
        {Vec4_Set(10, 0, 15, 1), 3, 2, 2, 10, 4, 10}, // beyond the end: the last vertex
        {Vec4_Set(12, 0, -1, 1), 3, 2, 1, 10, 4, 0},  // the corner comes from the earlier segment
        {Vec4_Set(-5, 0, 0, 1), 2, 0, -1, 0, 0, 0},   // the first vertex is never reported
        {Vec4_Set(3, 0, 0, 1), 1, 0, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The odd starting values prove that index and out are written even when nothing is found,
        // as -1 and zeros.
        int32_t index = 99;
        Vec4 out = Vec4_Splat(-1);
        EXPECT_EQ(Polyline_ClosestPointXZ(line, c.count, c.point, &index, &out), c.kind);
        EXPECT_EQ(index, c.index);
        ExpectVec(out, c.x, c.y, c.z, c.kind == 0 ? 0.0f : 1.0f, 1e-4f);
    }
    int32_t index;
    EXPECT_EQ(Polyline_ClosestPointXZ(line, 3, Vec4_Set(5, 0, 1, 1), &index, nullptr), 1);
}

TEST(GeometryXZ, SegmentCrossings) {
    // Segment a lies along x. A line at 89.5 degrees crosses it clearly, while one at only 0.3
    // degrees is treated as parallel although the two do meet at the origin.
    float steep = 89.5f * kPi / 180, shallow = 0.3f * kPi / 180;
    Vec4 d1 = Vec4_Set(std::cos(steep), 0, std::sin(steep), 0);
    Vec4 d2 = Vec4_Set(std::cos(shallow), 0, std::sin(shallow), 0);
    Vec4 a0 = Vec4_Set(-1, 3, 0, 1), a1 = Vec4_Set(1, -2, 0, 1);
    Vec4 out = Vec4_Splat(9);
    EXPECT_TRUE(Segments_IntersectXZ(a0, a1, Vec4_Neg(d1), d1, &out));
    ExpectVec(out, 0, 0, 0, 0, 1e-5f);
    out = Vec4_Splat(9);
    EXPECT_FALSE(Segments_IntersectXZ(a0, a1, Vec4_Neg(d2), d2, &out));
    ExpectVec(out, 9, 9, 9, 9, 0); // parallel: untouched
    // A false result can still overwrite out, so the return value has to be checked before the
    // point is used as a crossing.
    EXPECT_FALSE(Segments_IntersectXZ(a0, a1, Vec4_Set(5, 0, -1, 0), Vec4_Set(5, 0, 1, 0), &out));
    ExpectVec(out, 5, 0, 0, 0, 1e-5f); // the lines' crossing, outside segment a
    EXPECT_TRUE(Segments_IntersectXZ(a0, a1, Vec4_Set(0.5f, 0, 1, 0), Vec4_Set(0.5f, 0, -1, 0), nullptr));

    Vec4 c = Vec4_Zero();
    // A crossing means meeting the circle's outline, not lying in its disc. From the centre to x =
    // 2 the segment passes radius 1 once, from -2 to 2 twice. Heights play no part, as the last
    // case shows.
    struct Case {
        Vec4 p0, p1;
        bool crosses;
    } cases[] = {
        {Vec4_Set(-0.5f, 0, 0, 0), Vec4_Set(0.5f, 0, 0, 0), false}, // wholly inside
        {Vec4_Set(0, 0, 0, 0), Vec4_Set(2, 0, 0, 0), true},
        {Vec4_Set(-2, 0, 0, 0), Vec4_Set(2, 0, 0, 0), true},
        {Vec4_Set(-2, 0, 2, 0), Vec4_Set(2, 0, 2, 0), false},
        {Vec4_Set(1, 0, 0, 0), Vec4_Set(1, 0, 0, 0), false}, // zero length
        {Vec4_Set(0, 100, 0, 0), Vec4_Set(2, -50, 0, 0), true},
    };
    for (const Case& k : cases) EXPECT_EQ(Segment_CrossesCircleXZ(k.p0, k.p1, c, 1.0f), k.crosses);

    float fraction = -1;
    // This distance does use height: the offset (0, 3, 4) has length 5. Beyond either end the
    // nearest end is taken, with fraction 0 before the start.
    EXPECT_NEAR(Segment_DistanceToPoint(P(0, 0, 0), P(10, 0, 0), P(5, 3, 4), &fraction), 5.0f, 1e-4f);
    EXPECT_NEAR(fraction, 0.5f, 1e-5f);
    EXPECT_NEAR(Segment_DistanceToPoint(P(0, 0, 0), P(10, 0, 0), P(-3, 0, 4), &fraction), 5.0f, 1e-4f);
    EXPECT_EQ(fraction, 0.0f);
    // The fraction is optional and may be null.
    EXPECT_NEAR(Segment_DistanceToPoint(P(0, 0, 0), P(10, 0, 0), P(13, 4, 0), nullptr), 5.0f, 1e-4f);
}

TEST(Geometry, DirectionSlerpBlendsStraightAboveItsThresholdAndSphericallyBelow) {
    Vec4 out;
    const Vec4 up = Vec4_Set(0, 1, 0, 0);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        Vec3_Slerp(&out, up, up, t);
        EXPECT_EQ(Vec4_GetY(out), 1.0f) << "from equal to to gives it back at t " << t;
    }
    // Quarter-turn apart: the spherical blend keeps the angle in proportion.
    const Vec4 x = Vec4_Set(1, 0, 0, 0), z = Vec4_Set(0, 0, 1, 0);
    Vec3_Slerp(&out, x, z, 1.0f / 3.0f);
    // A third of a quarter turn is 30 degrees, π/6.
    EXPECT_NEAR(std::atan2(Vec4_GetZ(out), Vec4_GetX(out)), kPi / 6.0f, 1e-5f);
    // A dot of exactly 0.966 takes the spherical branch (a quarter of the angle at t 0.25), a hair
    // above it the straight one (the normalised straight blend, 3e-4 rad off the spherical).
    const auto angleAt = [&](float dot) {
        Vec4 r;
        // Builds a unit vector whose cosine with x is exactly the argument, so the caller chooses
        // on which side of the threshold the blend falls.
        Vec3_Slerp(&r, x, Vec4_Set(dot, std::sqrt(1.0f - dot * dot), 0, 0), 0.25f);
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(r, r)), 1.0f, 1e-5f);
        return std::atan2(Vec4_GetY(r), Vec4_GetX(r));
    };
    EXPECT_NEAR(angleAt(0.966f), 0.25f * std::acos(0.966f), 2e-5f);
    const float above = 0.9661f, side = std::sqrt(1.0f - above * above);
    // The tolerance of 2e-5 is far below the 3e-4 between the two blends, so taking the wrong
    // branch would fail here.
    EXPECT_NEAR(angleAt(above), std::atan2(0.25f * side, 0.75f + 0.25f * above), 2e-5f);
    // w follows the blend and is never normalised.
    Vec3_Slerp(&out, Vec4_Set(1, 0, 0, 2), Vec4_Set(1, 0, 0, 4), 0.5f);
    EXPECT_EQ(Vec4_GetW(out), 3.0f);
}

TEST(Geometry, RayPlaneMeetingsAndRaysAlongThePlane) {
    const Vec4 ground = Vec4_Set(0, 2, 0, 1), up = Vec4_Set(0, 1, 0, 0);
    const struct {
        Vec4 origin, direction;
        bool meets;
        float t, x, y, z;
    } cases[] = {
        {Vec4_Set(1, 5, 3, 1), Vec4_Set(0, -1, 0, 0), true, 3.0f, 1, 2, 3},     // straight down
        {Vec4_Set(0, 5, 0, 1), Vec4_Set(1, 1, 0, 0), true, -3.0f, -3, 2, 0},    // behind the origin
        {Vec4_Set(0, 2, 0, 1), Vec4_Set(0, 4, 0, 0), true, 0.0f, 0, 2, 0},      // starting on it
        {Vec4_Set(0, 5, 0, 1), Vec4_Set(1, 0, 1, 0), false, 0.0f, 0, 5, 0},     // along the plane
        {Vec4_Set(0, 5, 0, 1), Vec4_Set(1, 1e-8f, 0, 0), false, 0.0f, 0, 5, 0}, // within 2^-23
        {Vec4_Set(7, 5, 0, 1), Vec4_Set(0, NAN, 0, 0), false, 0.0f, 7, 5, 0},
    };
    // t is the distance to the plane along the normal over the direction's share of it: (2 - 5) /
    // -1 = 3. Negative values are kept, so a meeting behind the origin still counts. A miss sets t
    // to 0 and returns the origin, and a NaN direction must end there too.
    for (const auto& c : cases) {
        float t = -1.0f;
        EXPECT_EQ(Ray_PlaneParameter(c.origin, c.direction, ground, up, &t), c.meets);
        EXPECT_NEAR(t, c.t, 1e-6f);
        Vec4 at;
        EXPECT_EQ(Ray_PlaneIntersection(&at, c.origin, c.direction, ground, up), c.meets);
        EXPECT_NEAR(Vec4_GetX(at), c.x, 1e-5f);
        EXPECT_NEAR(Vec4_GetY(at), c.y, 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(at), c.z, 1e-5f);
    }
    // The normal's length scales numerator and denominator alike; only x, y and z take part.
    float t = 0.0f;
    // With a normal of length 10, -30 / -20 still gives 1.5, and the nines in w would change the
    // result if that lane were read.
    ASSERT_TRUE(
        Ray_PlaneParameter(Vec4_Set(0, 5, 0, 9), Vec4_Set(0, -2, 0, 9), ground, Vec4_Set(0, 10, 0, 9), &t));
    EXPECT_NEAR(t, 1.5f, 1e-6f);
}

} // namespace
