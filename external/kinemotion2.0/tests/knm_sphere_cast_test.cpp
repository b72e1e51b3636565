// Sphere casts against primitives and convex meshes, the swept tests under them, and the
// triangle closest point of the overlap path.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mesh_kernel_helpers.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_cast_detail.h"
#include "external/kinemotion2.0/tests/knm_cast_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace knm_cast_fixtures;

using Kernel = std::function<bool(const KnmSphereCastInput&, KnmSphereCastOutput&)>;

// The lambda copies r and t, so the kernel stays valid after this function returns. The address it
// passes on is that of its own copy, which lives as long as the kernel does.
Kernel Sphere(float r, KnmTransform3 t) {
    return [=](const KnmSphereCastInput& in, KnmSphereCastOutput& out) {
        return KnmSphereCastSphere(in, out, &r, t);
    };
}
Kernel Box(KnmFloat3 e, KnmTransform3 t) {
    return [=](const KnmSphereCastInput& in, KnmSphereCastOutput& out) {
        return KnmSphereCastBox(in, out, e, t);
    };
}
Kernel Capsule(float h, float r, KnmTransform3 t) {
    return [=](const KnmSphereCastInput& in, KnmSphereCastOutput& out) {
        return KnmSphereCastCapsule(in, out, {h, r}, t);
    };
}
Kernel Cylinder(float h, float r, KnmTransform3 t) {
    return [=](const KnmSphereCastInput& in, KnmSphereCastOutput& out) {
        const float dims[2] = {h, r};
        return KnmSphereCastCylinder(in, out, dims, t);
    };
}

// One row of a table: a sweep and what it must report. For a miss, t, point and normal are never
// compared, so those rows leave them as 0 and {}.
struct Case {
    const char* name;
    KnmFloat3 start, dir;
    float radius;
    bool hit;
    float t;
    KnmFloat3 point, normal;
};

// Compares axis by axis, so the tolerance bounds each component and not the length of the
// difference. A tolerance of 0 demands equal values.
void ExpectNear(KnmFloat3 got, KnmFloat3 want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Runs each row on a freshly filled output, so no row sees the fraction an earlier hit wrote. The
// tolerance applies to the fraction only; point and normal are held to 1e-5. A wrong hit or miss
// ends this call, since ASSERT returns from the function it stands in, but the calling test goes
// on to its next table.
void RunCases(const Kernel& kernel, const std::vector<Case>& cases, float tolerance = 2e-6f) {
    for (const Case& c : cases) {
        const KnmSphereCastInput in = Sweep(c.start, c.dir, c.radius);
        KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>();
        const KnmSphereCastOutput before = out;
        const bool hit = kernel(in, out);
        ASSERT_EQ(hit, c.hit) << c.name;
        if (!hit) {
            EXPECT_TRUE(SameBytes(out, before)) << c.name << ": a miss leaves every byte";
            continue;
        }
        EXPECT_NEAR(out.m_fraction, c.t, tolerance) << c.name;
        ExpectNear(F3(out.m_contactPoint), c.point, 1e-5f, std::string(c.name) + ": point");
        ExpectNear(F3(out.m_contactNormal), c.normal, 1e-5f, std::string(c.name) + ": normal");
    }
}

TEST(KnmSphereCastTest, HitsOnlyBeforeTheBoundAndWritesNoMoreThanItSays) {
    // The convex kernel below captures the cube by reference, so the cube has to outlive the
    // kernel list.
    Cube cube;
    const std::pair<const char*, Kernel> kernels[] = {
        {"sphere", Sphere(1.0f, At(0, 0, 0))},
        {"box", Box({1, 1, 1}, TurnedAt(0, 0, 0))},
        {"capsule", Capsule(1.0f, 0.5f, At(0, 0, 0))},
        {"cylinder", Cylinder(1.0f, 0.5f, At(0, 0, 0))},
        {"convex", [&](const KnmSphereCastInput& in, KnmSphereCastOutput& out) {
             return KnmSphereCastConvexMesh(in, out, cube.mesh, At(0, 0, 0), false);
         }}};
    // One sweep has to hit all five shapes. It comes down along y at x = 0.1 and z = 0.2, well
    // inside the 0.5 radius of the thinnest ones. Against the box, for instance, contact is at y =
    // 1 + 0.25, a fraction of (5 − 1.25) / 10 = 0.375.
    const KnmSphereCastInput in = Sweep({0.1f, 5.0f, 0.2f}, {0.0f, -10.0f, 0.0f}, 0.25f);
    for (const auto& [name, kernel] : kernels) {
        // Only the mesh has a facet to report, so the other kernels pass −1. The 104 goes with
        // facet 4: the cube's user values run as 100 plus the facet index, as the mesh test below
        // shows with 110 for facet 10.
        const bool convex = std::string(name) == "convex";
        ExpectCastContract<KnmSphereCastOutput>(name, kernel, in, convex ? 4 : -1, 104u);
    }
}

// The face row is plain slab arithmetic: the box grown by 0.5 starts at x = 1.5, so (5 − 1.5) / 10
// = 0.35. The edge and corner rows start inside that grown box (1.4 < 1.5) yet apart from the real
// one, since the gap to the edge is 0.4·√2 ≈ 0.566 > 0.5. A kernel that stopped at the grown box
// would report fraction 0 there; the true contact is at about 0.046 for the edge and 0.111 for the
// corner.
TEST(KnmSphereCastTest, Box) {
    const float s3 = std::sqrt(1.0f / 3.0f), s2 = std::sqrt(0.5f);
    // In the row that passes the corner, the centre at fraction 0.5 is (1.3, 1.4, 0.8). It is then
    // 0.3 and 0.4 off the edge, exactly 0.5 away, which gives the normal (0.6, 0.8, 0). In the
    // deep rows the centre is inside the box: the point is the centre moved by the radius towards
    // the nearest face, 0.5 + 0.1 = 0.6, and the normal points back from it to the centre, into
    // the box. Equal depths settle in the order x, y, z.
    RunCases(
        Box({1, 1, 1}, At(0, 0, 0)),
        {
            {"face", {5, 0, 0}, {-10, 0, 0}, 0.5f, true, 0.35f, {1, 0, 0}, {1, 0, 0}},
            {"overlapping at the start", {1.2f, 0, 0}, {-10, 0, 0}, 0.5f, true, 0.0f, {1, 0, 0}, {1, 0, 0}},
            {"near an edge, inside the grown box: the edge capsule",
             {1.4f, 1.4f, 0},
             {-1, -1, 0},
             0.5f,
             true,
             (0.8f - std::sqrt(0.5f)) / 2.0f,
             {1, 1, 0},
             {s2, s2, 0}},
            {"near a corner: the corner sphere",
             {1.4f, 1.4f, 1.4f},
             {-1, -1, -1},
             0.5f,
             true,
             (1.2f - std::sqrt(0.75f)) / 3.0f,
             {1, 1, 1},
             {s3, s3, s3}},
            {"in by a corner region, past the corner onto an edge",
             {1.6f, 1.4f, 1.6f},
             {-0.6f, 0, -1.6f},
             0.5f,
             true,
             0.5f,
             {1, 1, 0.8f},
             {0.6f, 0.8f, 0}},
            {"parallel outside the slab", {5, 2, 0}, {-10, 0, 0}, 0.5f, false, 0, {}, {}},
            {"moving away from a corner", {1.4f, 1.4f, 1.4f}, {1, 1, 1}, 0.5f, false, 0, {}, {}},
            {"deep: the nearest face", {0.5f, 0, 0}, {0, 0, 1}, 0.1f, true, 0.0f, {0.6f, 0, 0}, {-1, 0, 0}},
            {"deep, x and y as near: x",
             {0.5f, 0.5f, 0},
             {0, 0, 1},
             0.1f,
             true,
             0.0f,
             {0.6f, 0.5f, 0},
             {-1, 0, 0}},
            {"deep, y and z as near: y",
             {0, 0.5f, 0.5f},
             {1, 0, 0},
             0.1f,
             true,
             0.0f,
             {0, 0.6f, 0.5f},
             {0, -1, 0}},
        });
    // The extents are equal, so the turn leaves the fraction at 0.35. What this row checks is that
    // point and normal come back in world space, with the shape's offset of 10 applied to the
    // point.
    RunCases(Box({1, 1, 1}, TurnedAt(10, 0, 0)), {{"turned: local +x is world +y",
                                                   {10, 5, 0},
                                                   {0, -10, 0},
                                                   0.5f,
                                                   true,
                                                   0.35f,
                                                   {10, 1, 0},
                                                   {0, 1, 0}}});
}

TEST(KnmSphereCastTest, Capsule) {
    const float h = std::sqrt(0.5f);
    // A quarter turn about x. It keeps the capsule's axis along world x but carries local z to
    // world −y, which tells the rotation's third column apart from a fixed world direction in the
    // last case.
    const KnmTransform3 aboutX = KnmTransform3_FromQuat({knm::Set(h, 0, 0, h)}, KnmVector3_Load({0, 0, 0}));
    // Contact comes at the sum of the radii, 0.5 + 0.5 = 1. The side hit is (5 − 1) / 10 = 0.4,
    // and the end adds the half length: (5 − 2) / 10 = 0.3. The miss passes at z = 1.1, just
    // outside that sum.
    RunCases(Capsule(1.0f, 0.5f, At(0, 0, 0)),
             {
                 {"side", {0, 5, 0}, {0, -10, 0}, 0.5f, true, 0.4f, {0, 0.5f, 0}, {0, 1, 0}},
                 {"end", {5, 0, 0}, {-10, 0, 0}, 0.5f, true, 0.3f, {1.5f, 0, 0}, {1, 0, 0}},
                 {"misses", {0, 5, 1.1f}, {0, -10, 0}, 0.5f, false, 0, {}, {}},
             });
    // Half length 0: a sphere of the capsule's radius (the half length is pushed to −1e-5).
    RunCases(Capsule(0.0f, 0.5f, At(0, 0, 0)),
             {{"half length 0", {5, 0, 0}, {-10, 0, 0}, 0.5f, true, 0.4f, {0.50001f, 0, 0}, {1, 0, 0}}},
             2e-6f);
    // A centre on the axis has no direction from it: the third column (here −y) is taken.
    RunCases(
        Capsule(1.0f, 0.5f, aboutX),
        {{"centre on the axis", {0.3f, 0, 0}, {0, 0, 1}, 0.2f, true, 0.0f, {0.3f, -0.2f, 0}, {0, 1, 0}}});
}

TEST(KnmSphereCastTest, Sphere) {
    // The overlapping rows differ in where the cast centre lies. At 1.2 it is outside the target,
    // so the point is on the target's surface and the normal faces outward. At 0.2 it is inside,
    // so the point is 0.2 + 0.5 = 0.7, on the cast sphere, and the normal flips. Coinciding
    // centres give no direction, and +x is used for the point. A zero sweep misses here because
    // the spheres start apart, not because its length is zero.
    RunCases(Sphere(1.0f, At(0, 0, 0)),
             {
                 {"in", {5, 0, 0}, {-10, 0, 0}, 0.5f, true, 0.35f, {1, 0, 0}, {1, 0, 0}},
                 {"deep start: the contact on the cast sphere, facing the start",
                  {0.2f, 0, 0},
                  {1, 0, 0},
                  0.5f,
                  true,
                  0.0f,
                  {0.7f, 0, 0},
                  {-1, 0, 0}},
                 {"shallow start: the target's surface point",
                  {1.2f, 0, 0},
                  {1, 0, 0},
                  0.5f,
                  true,
                  0.0f,
                  {1, 0, 0},
                  {1, 0, 0}},
                 {"same centre", {0, 0, 0}, {1, 0, 0}, 0.5f, true, 0.0f, {0.5f, 0, 0}, {-1, 0, 0}},
                 {"passes by", {5, 1.6f, 0}, {-10, 0, 0}, 0.5f, false, 0, {}, {}},
                 {"no sweep", {5, 0, 0}, {0, 0, 0}, 0.5f, false, 0, {}, {}},
             });
    // The entry takes either sphere type; the table's core-sphere slot passes through.
    KnmShape core = KnmShape::Defaults();
    core.m_type = kKnmShapeCoreSphere;
    core.m_vecData[0] = 1.0f;
    const KnmSphereCastInput in = Sweep({5, 0, 0}, {-10, 0, 0}, 0.5f);
    KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>();
    EXPECT_TRUE(KnmShapeSphereCast_Sphere(&in, &out, &core, At(0, 0, 0)));
    // The output is refilled because the hit above lowered its fraction, which also serves as the
    // bound. Without this, the second call could return false because of the bound and prove
    // nothing about the table's slot.
    out = Fresh<KnmSphereCastOutput>();
    EXPECT_FALSE(KnmGetSphereCastRoutine(kKnmShapeCoreSphere)(&in, &out, &core, At(0, 0, 0)));
}

TEST(KnmSphereCastTest, Cylinder) {
    const float rim = std::sqrt(0.0625f - 0.01f); // a 0.25 sphere 0.1 off the rim's plane
    // A centre 0.1 beyond the cap radius, or 0.1 beyond the end, meets the rim circle and not a
    // flat or round surface. It touches when it is still rim ≈ 0.229 short of the rim along the
    // sweep, since 0.1² + 0.229² = 0.25². For the cap row that gives (5 − 1 − 0.229) / 10 ≈ 0.377,
    // later than the flat cap's 0.375. The normal is the same triangle divided by 0.25: 0.1 / 0.25
    // = 0.4.
    RunCases(
        Cylinder(1.0f, 0.5f, At(0, 0, 0)),
        {
            {"side", {0, 5, 0}, {0, -10, 0}, 0.25f, true, 0.425f, {0, 0.5f, 0}, {0, 1, 0}},
            {"along the axis: the flat cap",
             {5, 0.2f, 0},
             {-10, 0, 0},
             0.25f,
             true,
             0.375f,
             {1, 0.2f, 0},
             {1, 0, 0}},
            {"reaching the cap beyond its radius: the rim",
             {5, 0.6f, 0},
             {-10, 0, 0},
             0.25f,
             true,
             (5.0f - 1.0f - rim) / 10.0f,
             {1, 0.5f, 0},
             {rim / 0.25f, 0.4f, 0}},
            {"the side's end zone: the rim",
             {-1.1f, 5, 0},
             {0, -10, 0},
             0.25f,
             true,
             (5.0f - 0.5f - rim) / 10.0f,
             {-1, 0.5f, 0},
             {-0.4f, rim / 0.25f, 0}},
            {"overlapping at the start", {0, 0.6f, 0}, {0, 0, 0}, 0.25f, true, 0.0f, {0, 0.5f, 0}, {0, 1, 0}},
            {"a sweep under √1e-5 that would touch",
             {0, 0.7505f, 0},
             {0, -0.003f, 0},
             0.25f,
             false,
             0,
             {},
             {}},
            {"past the end", {1.5f, 5, 0}, {0, -10, 0}, 0.25f, false, 0, {}, {}},
        },
        2e-5f);
    // The turned cylinder's axis is world y.
    RunCases(Cylinder(1.0f, 0.5f, TurnedAt(0, 0, 0)), {{"turned: the cap faces +y",
                                                        {0.2f, 5, 0},
                                                        {0, -10, 0},
                                                        0.25f,
                                                        true,
                                                        0.375f,
                                                        {0.2f, 1, 0},
                                                        {0, 1, 0}}});
}

TEST(KnmSphereCastTest, RimSeedOnTheCapAxisTakesAPerpendicular) {
    // Starts at −1 so that a call that returns true without writing t fails the check below.
    float t = -1.0f;
    // The first point is the seed that picks the place on the rim. Here it is the cap's centre, so
    // it has no direction away from the axis, and normalising its zero offset would give no usable
    // point. With the perpendicular along z, the rim point is 0.5 from the centre and contact
    // comes at (5 − 0.5 − 0.25) / 10 = 0.425.
    ASSERT_TRUE(
        KnmIntersectSweptSphereRim({0, 0, 0}, {0, 0, 5}, {0, 0, -10}, 0.25f, {0, 0, 0}, {1, 0, 0}, 0.5f, &t));
    EXPECT_NEAR(t, 0.425f, 1e-6f) << "the rim point along z";
}

TEST(KnmSphereCastTest, ConvexMeshByTheLinearCast) {
    Cube cube;
    // Returns the output along with the result, so one call's fraction can be fed back as the next
    // call's bound. Each miss is also checked to leave the output untouched.
    const auto cast = [&](const KnmConvexMesh& mesh, KnmFloat3 start, KnmFloat3 dir, float r, KnmTransform3 t,
                          bool mirrored, float bound = 1.0f) {
        const KnmSphereCastInput in = Sweep(start, dir, r);
        KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>(bound);
        const KnmSphereCastOutput before = out;
        const bool hit = KnmSphereCastConvexMesh(in, out, mesh, t, mirrored);
        if (!hit) EXPECT_TRUE(SameBytes(out, before));
        return std::make_pair(hit, out);
    };
    // Onto the −z face (within the linear cast's own accuracy): the facet is the first whose plane
    // holds the contact, not facet 0.
    auto [hit, out] = cast(cube.mesh, {0.3f, 0.2f, -5}, {0, 0, 10}, 0.5f, At(0, 0, 0), false);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(out.m_fraction, 0.35f, 1e-4f);
    ExpectNear(F3(out.m_contactPoint), {0.3f, 0.2f, -1}, 5e-3f, "point");
    ExpectNear(F3(out.m_contactNormal), {0, 0, -1}, 5e-3f, "normal");
    EXPECT_EQ(out.m_subData.m_facetId, 10u);
    // The contact (0.3, 0.2) maps to 0.65 and 0.6 across the face, and the first weight is 0.6 −
    // 0.65 = −0.05. The contact therefore lies just over the diagonal, in the face's other
    // triangle. Facet 10 is still reported because the choice goes by plane, not by which triangle
    // holds the point, so weights outside 0 to 1 are expected and have to be clamped.
    EXPECT_EQ(out.m_subData.m_weight1, 0u) << "−0.05, clamped";
    EXPECT_NEAR(out.m_subData.m_weight2, 0.65f * 65535.0f, 100.0f);
    EXPECT_EQ(out.m_subData.m_userValue, 110u);
    // The same cast, bounded by its own fraction: an equal fraction is not a hit, so a shape met
    // at the same distance as an earlier one does not replace it.
    EXPECT_FALSE(
        cast(cube.mesh, {0.3f, 0.2f, -5}, {0, 0, 10}, 0.5f, At(0, 0, 0), false, out.m_fraction).first);
    EXPECT_FALSE(cast(cube.mesh, {3, 0.2f, -5}, {0, 0, 10}, 0.5f, At(0, 0, 0), false).first) << "passes by";

    // Overlapping at the start: fraction 0 whatever the bound, the nearest facet facing the centre.
    std::tie(hit, out) = cast(cube.mesh, {1.2f, 0.3f, 0.5f}, {0, 0, 1}, 0.5f, At(0, 0, 0), false, 0.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(out.m_fraction, 0.0f);
    EXPECT_EQ(out.m_subData.m_facetId, 1u);
    ExpectNear(F3(out.m_contactPoint), {1, 0.3f, 0.5f}, 1e-6f, "overlap point");
    ExpectNear(F3(out.m_contactNormal), {1, 0, 0}, 1e-6f, "overlap normal");
    // The centre's y and z map to (0.3 + 1) / 2 = 0.65 and (0.5 + 1) / 2 = 0.75 across the face.
    // The weights are 0.65 and 0.75 − 0.65 = 0.1, which leaves 0.25 for the facet's first corner.
    EXPECT_NEAR(out.m_subData.m_weight1, 0.65f * 65535.0f, 2.0f);
    EXPECT_NEAR(out.m_subData.m_weight2, 0.1f * 65535.0f, 2.0f);
    EXPECT_EQ(out.m_subData.m_userValue, 101u);

    // The centre is 0.2·√3 ≈ 0.346 from the corner, within the radius, and every facet that
    // touches the corner is equally near. The reported facet thus depends on the order of the
    // index list, and reordering the cube's facets would change it.
    std::tie(hit, out) = cast(cube.mesh, {1.2f, 1.2f, 1.2f}, {0, 0, 1}, 0.5f, At(0, 0, 0), false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(out.m_subData.m_facetId, 9u) << "six facets meet at the corner: the last wins";
    EXPECT_EQ(out.m_subData.m_weight1, 65535u);

    // A centre lying on the surface is at distance 0, so there is no direction from contact to
    // centre to normalise. The fixed +x is returned even though the facet faces −z, and the
    // tolerance of 0 below holds it to exactly that.
    std::tie(hit, out) = cast(cube.mesh, {0.3f, 0.2f, -1}, {0, 0, 1}, 0.5f, At(0, 0, 0), false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(out.m_subData.m_facetId, 11u);
    ExpectNear(F3(out.m_contactNormal), {1, 0, 0}, 0.0f, "a centre on the facet");

    // Mirrored by x: the world +x face is the mesh's −x face, its corners taken in reverse, so the
    // second weight is that of the facet's first stored corner.
    const KnmTransform3 mirror = Scaled(At(0, 0, 0), -1, 1, 1);
    std::tie(hit, out) = cast(cube.mesh, {1.2f, 0.3f, 0.5f}, {0, 0, 1}, 0.5f, mirror, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(out.m_subData.m_facetId, 2u);
    ExpectNear(F3(out.m_contactPoint), {1, 0.3f, 0.5f}, 1e-6f, "mirrored point");
    // The three weights are the 0.65, 0.1 and 0.25 of the unmirrored case, handed out in the other
    // order: 0.1 and 0.25 are stored, and 0.65 is left implied.
    EXPECT_NEAR(out.m_subData.m_weight1, 0.1f * 65535.0f, 2.0f);
    EXPECT_NEAR(out.m_subData.m_weight2, 0.25f * 65535.0f, 2.0f);
    // The routine from the table has no mirrored argument, unlike the direct call. The shape's
    // scale therefore has to agree with the scale in the transform, or the corner order, and with
    // it the weights, would differ from the direct result.
    KnmShape shape = KnmShape::Defaults();
    shape.m_type = kKnmShapeConvexMesh;
    shape.m_vecDataPtr[0] = &cube.mesh;
    shape.m_scale = {-1, 1, 1};
    const KnmSphereCastInput in = Sweep({1.2f, 0.3f, 0.5f}, {0, 0, 1}, 0.5f);
    KnmSphereCastOutput viaTable = Fresh<KnmSphereCastOutput>();
    ASSERT_TRUE(KnmGetSphereCastRoutine(kKnmShapeConvexMesh)(&in, &viaTable, &shape, mirror));
    EXPECT_TRUE(SameBytes(viaTable, out)) << "the entry finds the mirroring from the scale";

    Cube bare(false);
    std::tie(hit, out) = cast(bare.mesh, {0.3f, 0.2f, -5}, {0, 0, 10}, 0.5f, At(0, 0, 0), false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(out.m_subData.m_userValue, 0xA5A5A5A5u) << "no user values: the caller's stays";
}

// The distance from a point to each shape (0 inside), in the shape's frame.
float DistanceTo(uint8_t type, const float* dims, const KnmTransform3& t, KnmFloat3 point) {
    // The order of dims depends on the type: a sphere's radius, a box's three half extents, or the
    // half length along x followed by the radius for capsule and cylinder. A convex mesh has no
    // case of its own and would be measured as a cylinder, so the caller passes the box type for
    // the cube.
    const KnmFrame f = KnmFrame_Of(t);
    const KnmFloat3 p = KnmFrame_Unrotate(f, point - f.origin);
    const auto outside = [](float v, float e) { return std::fmax(std::fabs(v) - e, 0.0f); };
    switch (type) {
    case kKnmShapeSphere:
        return std::fmax(KnmFloat3_Length(p) - dims[0], 0.0f);
    case kKnmShapeBox:
        return KnmFloat3_Length({outside(p.x, dims[0]), outside(p.y, dims[1]), outside(p.z, dims[2])});
    case kKnmShapeCapsule:
        // Clamping x to the half length gives the distance to the capsule's core segment; the
        // radius comes off afterwards, which rounds the ends.
        return std::fmax(KnmFloat3_Length({outside(p.x, dims[0]), p.y, p.z}) - dims[1], 0.0f);
    default: // cylinder
        // The gap along the axis and the gap from the side are at right angles, so their combined
        // length is the distance to the rim when both are positive, and to the cap or the side
        // when one is 0.
        return KnmFloat3_Length(
            {outside(p.x, dims[0]), std::fmax(std::sqrt(p.y * p.y + p.z * p.z) - dims[1], 0.0f), 0.0f});
    }
}

// Random sweeps against turned shapes, each kernel against the first contact found by sampling the
// distance along the sweep and bisecting; sweeps that only graze (closest approach within 1e-3 of
// touching) are left out, as are starts within reach of the shape.
TEST(KnmSphereCastTest, KernelsAgreeWithASampledReference) {
    // A fixed seed makes runs repeatable, so a failing case number can be replayed. Adding or
    // removing a draw inside the loop changes all later cases.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), size(0.2f, 1.5f);
    Cube cube;
    int compared = 0;
    for (uint8_t type :
         {kKnmShapeSphere, kKnmShapeBox, kKnmShapeCapsule, kKnmShapeCylinder, kKnmShapeConvexMesh}) {
        for (int n = 0; n < 400; ++n) {
            float q[4] = {unit(rng), unit(rng), unit(rng), unit(rng)};
            const float qn = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            const KnmTransform3 t = KnmTransform3_FromQuat(
                {knm::Set(q[0] * qn, q[1] * qn, q[2] * qn, q[3] * qn)}, KnmVector3_Load({0, 0, 0}));
            float dims[3] = {size(rng), size(rng), size(rng)};
            uint8_t shape = type;
            // The cube mesh spans −1 to 1, so a box of half extent 1 is the same solid and can be
            // its reference. Only shape changes, for the distance function; type still picks the
            // kernel under test.
            if (type == kKnmShapeConvexMesh) dims[0] = dims[1] = dims[2] = 1.0f, shape = kKnmShapeBox;
            // Meshes are kept out because the ray branch below has no mesh kernel and would fall
            // through to the cylinder.
            const bool ray = n % 4 == 0 && type != kKnmShapeConvexMesh;
            const float r = ray ? 0.0f : 0.5f * size(rng);
            const KnmFloat3 start{4 * unit(rng), 4 * unit(rng), 4 * unit(rng)};
            const KnmFloat3 target{unit(rng), unit(rng), unit(rng)};
            // Doubling the offset puts the target, a point within the central cube, at fraction
            // 0.5 and lets the sweep run equally far past it, so it can enter a shape and leave it
            // again.
            const KnmFloat3 dir = (target - start) * 2.0f;
            if (DistanceTo(shape, dims, t, start) < r + 0.01f) continue;
            float closest = 1e9f, reference = -1.0f, before = 0.0f;
            for (int i = 0; i <= 1500; ++i) {
                const float s = float(i) / 1500.0f;
                const float d = DistanceTo(shape, dims, t, start + dir * s);
                closest = std::fmin(closest, d);
                if (reference < 0.0f && d <= r) {
                    // The bisection keeps lo apart from the shape and hi in contact. The previous
                    // sample is a valid lo, because this is the first sample in reach and the
                    // start was already checked to be out of reach. Taking hi at the end yields a
                    // fraction that does touch. Once reference is set, later samples only update
                    // the closest approach.
                    float lo = before, hi = s;
                    for (int k = 0; k < 40; ++k) {
                        const float mid = 0.5f * (lo + hi);
                        (DistanceTo(shape, dims, t, start + dir * mid) <= r ? hi : lo) = mid;
                    }
                    reference = hi;
                }
                before = s;
            }
            if (std::fabs(closest - r) < 1e-3f) continue;
            bool hit = false;
            float got = 0.0f;
            if (ray) {
                const KnmRayCastInput in = Ray(start, dir);
                KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
                hit = type == kKnmShapeSphere    ? KnmRayCastSphere(in, out, dims[0], t)
                      : type == kKnmShapeBox     ? KnmRayCastBox(in, out, {dims[0], dims[1], dims[2]}, t)
                      : type == kKnmShapeCapsule ? KnmRayCastCapsule(in, out, {dims[0], dims[1]}, t)
                                                 : KnmRayCastCylinder(in, out, {dims[0], dims[1]}, t);
                got = out.m_fraction;
            } else {
                const KnmSphereCastInput in = Sweep(start, dir, r);
                KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>();
                hit = type == kKnmShapeSphere     ? KnmSphereCastSphere(in, out, dims, t)
                      : type == kKnmShapeBox      ? KnmSphereCastBox(in, out, {dims[0], dims[1], dims[2]}, t)
                      : type == kKnmShapeCapsule  ? KnmSphereCastCapsule(in, out, {dims[0], dims[1]}, t)
                      : type == kKnmShapeCylinder ? KnmSphereCastCylinder(in, out, dims, t)
                                                  : KnmSphereCastConvexMesh(in, out, cube.mesh, t, false);
                got = out.m_fraction;
            }
            const std::string what =
                "type " + std::to_string(type) + (ray ? " ray" : " sphere") + " case " + std::to_string(n);
            ASSERT_EQ(hit, reference >= 0.0f) << what;
            // The mesh gets a wider tolerance because its linear cast converges to the contact
            // step by step, while the primitives are held to 2e-4.
            if (hit) EXPECT_NEAR(got, reference, type == kKnmShapeConvexMesh ? 1e-3f : 2e-4f) << what;
            ++compared;
        }
    }
    // Cases dropped by the two filters are not counted. This floor, out of 5 × 400 = 2000, keeps
    // the test from passing because almost nothing was compared.
    EXPECT_GT(compared, 1500);
}

TEST(KnmSphereCastTest, WeightsAreClampedAndNotANumberIsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The clamp has to come before the conversion, since turning a NaN or an out-of-range float
    // into an integer is undefined in C++. A weight of 0.5 gives 32767.5, which is cut to 32767
    // and not rounded up.
    const std::pair<float, uint16_t> cases[] = {{nan, 0},      {-inf, 0},     {-0.5f, 0},    {0.0f, 0},
                                                {0.5f, 32767}, {1.0f, 65535}, {1.5f, 65535}, {inf, 65535}};
    for (const auto& [w, want] : cases) EXPECT_EQ(knm_cast::Weight16(w), want) << w;
    // A degenerate facet nearest an overlapping sphere has weights 0/0.
    Cube cube;
    // The facet shrinks to the corner nearest the sphere, at 0.2·√3 ≈ 0.346 from its centre. It
    // ties there with the intact facets that share the corner, and being last in the list it wins,
    // so its undefined weights do reach the output.
    cube.indices[33] = cube.indices[34] = cube.indices[35] = 1; // facet 11: three times (1, −1, −1)
    const KnmSphereCastInput in = Sweep({1.2f, -1.2f, -1.2f}, {0, 0, 1}, 0.5f);
    KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>();
    ASSERT_TRUE(KnmSphereCastConvexMesh(in, out, cube.mesh, At(0, 0, 0), false));
    EXPECT_EQ(out.m_subData.m_facetId, 11u);
    EXPECT_EQ(out.m_subData.m_weight1, 0u);
    EXPECT_EQ(out.m_subData.m_weight2, 0u);
}

TEST(KnmSphereCastTest, TriangleClosestPointByRegion) {
    // Edge i runs from corner i to the next one, so edge 1 is the slanted side and edge 2 the one
    // along x = 0. Points over the triangle's plane are projected first: (0.5, 0.5, 3) drops onto
    // the face. A point past the end of an edge takes the corner, as (−1, 3) does with (0, 2).
    const KnmSlot3 tri[3] = {{{0, 0, 0}, 0}, {{2, 0, 0}, 0}, {{0, 2, 0}, 0}};
    const struct {
        KnmFloat3 p, q;
        uint32_t code;
    } cases[] = {
        {{-1, -1, 0}, {0, 0, 0}, kKnmTriangleCorner},
        {{3, -1, 0}, {2, 0, 0}, kKnmTriangleCorner + 1},
        {{1, -1, 0}, {1, 0, 0}, kKnmTriangleEdge},
        {{-1, 3, 0}, {0, 2, 0}, kKnmTriangleCorner + 2},
        {{-1, 1, 0}, {0, 1, 0}, kKnmTriangleEdge + 2},
        {{2, 2, 0}, {1, 1, 0}, kKnmTriangleEdge + 1},
        {{0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}, kKnmTriangleFace},
    };
    for (const auto& c : cases) {
        KnmFloat3 q{};
        EXPECT_EQ(KnmTriangleClosestPoint(c.p, tri, &q), c.code);
        ExpectNear(q, c.q, 1e-6f, "closest point");
    }
}

} // namespace
