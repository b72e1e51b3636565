// Ray casts against primitives and convex meshes, through the kernels and the cast table.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/tests/knm_cast_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace knm_cast_fixtures;

using Kernel = std::function<bool(const KnmRayCastInput&, KnmRayCastOutput&)>;

// On a miss the fraction and normal are just what the output held beforehand; read them only when
// hit is true.
struct Answer {
    bool hit;
    float t;
    KnmFloat3 normal;
};

// Runs one kernel on a fresh output and checks two rules on each call: the returned value agrees
// with the hit bit, and a miss changes nothing. The bound is the output's fraction on entry.
Answer Cast(const Kernel& kernel, KnmFloat3 start, KnmFloat3 dir, float bound = 1.0f) {
    const KnmRayCastInput in = Ray(start, dir);
    KnmRayCastOutput out = Fresh<KnmRayCastOutput>(bound);
    const KnmRayCastOutput before = out;
    const bool hit = kernel(in, out);
    EXPECT_EQ(hit, (out.m_flags & kKnmCastHit) != 0);
    if (!hit) EXPECT_TRUE(SameBytes(out, before)) << "a miss leaves every byte";
    return {hit, out.m_fraction, F3(out.m_contactNormal)};
}

// The factories wrap kernels with different parameters in one signature. They capture by value,
// because the returned function outlives the arguments.
Kernel Sphere(float r, KnmTransform3 t) {
    return [=](const KnmRayCastInput& in, KnmRayCastOutput& out) { return KnmRayCastSphere(in, out, r, t); };
}
Kernel Box(KnmFloat3 e, KnmTransform3 t) {
    return [=](const KnmRayCastInput& in, KnmRayCastOutput& out) { return KnmRayCastBox(in, out, e, t); };
}
// h is half the length of the straight part and r the radius; untransformed, the axis runs along
// x. The cylinder below takes the same pair.
Kernel Capsule(float h, float r, KnmTransform3 t) {
    return [=](const KnmRayCastInput& in, KnmRayCastOutput& out) {
        return KnmRayCastCapsule(in, out, {h, r}, t);
    };
}
Kernel Cylinder(float h, float r, KnmTransform3 t) {
    return [=](const KnmRayCastInput& in, KnmRayCastOutput& out) {
        return KnmRayCastCylinder(in, out, {h, r}, t);
    };
}

struct Case {
    const char* name;
    KnmFloat3 start, dir;
    bool hit;
    float t;
    KnmFloat3 normal;
    // The default spares most rows the bound. The rows that give one test the limit itself.
    float bound = 1.0f;
};

// The tolerance applies to the fraction only; normals are held to a fixed 1e-5.
void RunCases(const Kernel& kernel, const std::vector<Case>& cases, float tolerance = 1e-6f) {
    for (const Case& c : cases) {
        const Answer a = Cast(kernel, c.start, c.dir, c.bound);
        // A mismatch ends only this call: the remaining rows are skipped, while the test that
        // called it goes on with its next statement.
        ASSERT_EQ(a.hit, c.hit) << c.name;
        if (!c.hit) continue;
        EXPECT_NEAR(a.t, c.t, tolerance) << c.name;
        EXPECT_NEAR(a.normal.x, c.normal.x, 1e-5f) << c.name;
        EXPECT_NEAR(a.normal.y, c.normal.y, 1e-5f) << c.name;
        EXPECT_NEAR(a.normal.z, c.normal.z, 1e-5f) << c.name;
    }
}

TEST(KnmRayCastTest, HitsOnlyBeforeTheBoundAndWritesNoMoreThanItSays) {
    // Has to outlive the table below, whose convex entry refers to this mesh by reference.
    Cube cube;
    const std::pair<const char*, Kernel> kernels[] = {
        {"sphere", Sphere(1.0f, At(0, 0, 0))},
        {"box", Box({1, 1, 1}, TurnedAt(0, 0, 0))},
        {"capsule", Capsule(1.0f, 0.5f, At(0, 0, 0))},
        {"cylinder", Cylinder(1.0f, 0.5f, At(0, 0, 0))},
        {"convex", [&](const KnmRayCastInput& in, KnmRayCastOutput& out) {
             return KnmRayCastConvexMesh(in, out, cube.mesh, At(0, 0, 0));
         }}};
    // Down onto the +y face's facet 4 (user value 104).
    const KnmRayCastInput in = Ray({0.1f, 5.0f, 0.2f}, {0.0f, -10.0f, 0.0f});
    for (const auto& [name, kernel] : kernels) {
        const bool convex = std::string(name) == "convex";
        // Only the mesh reports a facet; -1 marks the kernels without one. The cube's user values
        // are 100 plus the facet number, hence 104 for facet 4.
        ExpectCastContract<KnmRayCastOutput>(name, kernel, in, convex ? 4 : -1, 104u);
    }
}

TEST(KnmRayCastTest, Sphere) {
    const Kernel k = Sphere(1.0f, At(0, 0, 0));
    // The first row travels 4 of 10 units to the surface. A start on the surface counts at
    // fraction 0 when the ray moves inwards, and only if the bound is above 0. From inside, the
    // far side is not reported.
    RunCases(k, {
                    {"straight in", {5, 0, 0}, {-10, 0, 0}, true, 0.4f, {1, 0, 0}},
                    {"on the surface, moving in: t = 0", {1, 0, 0}, {-1, 0, 0}, true, 0.0f, {1, 0, 0}},
                    {"on the surface, moving out", {1, 0, 0}, {1, 0, 0}, false, 0, {}},
                    {"inside", {0.5f, 0, 0}, {10, 0, 0}, false, 0, {}},
                    {"beyond the end", {5, 0, 0}, {-3, 0, 0}, false, 0, {}},
                    {"passes by", {5, 2, 0}, {-10, 0, 0}, false, 0, {}},
                    {"no direction", {5, 0, 0}, {0, 0, 0}, false, 0, {}},
                    {"t = 0 is not below a bound of 0", {1, 0, 0}, {-1, 0, 0}, false, 0, {}, 0.0f},
                });
    // A point-sized sphere: −D / (D · D), not normalised.
    const Answer point = Cast(Sphere(0.0f, At(1, 0, 0)), {0, 0, 0}, {2, 0, 0});
    // The centre is 1 away and the direction 2 long, so t = 0.5 and the normal is -2 / 4 = -0.5.
    // Code that uses the normal of a sphere without radius cannot count on unit length.
    ASSERT_TRUE(point.hit);
    EXPECT_FLOAT_EQ(point.t, 0.5f);
    EXPECT_FLOAT_EQ(point.normal.x, -0.5f);
}

TEST(KnmRayCastTest, Box) {
    // Three different half extents, so a fraction shows which axis was used. In the turned case
    // below, 0.4 = (5 - 1) / 10 proves that local x lies along world y; the other two axes would
    // give 0.3 or 0.2.
    const Kernel k = Box({1, 2, 3}, At(0, 0, 0));
    // Unlike the sphere, the box refuses a start on its surface. When two slabs are entered at the
    // same step the later axis wins: from (3, 4, 0) both x and y enter at 2 / 4 = 0.5 and the
    // normal is y. The end of the ray is not tested separately, only the bound, so a fraction of 2
    // passes under a bound of 3.
    RunCases(k, {
                    {"face +x", {5, 0, 0}, {-10, 0, 0}, true, 0.4f, {1, 0, 0}},
                    {"face −z", {0, 0, -5}, {0, 0, 10}, true, 0.2f, {0, 0, -1}},
                    {"inside", {0.5f, 0.5f, 0.5f}, {10, 0, 0}, false, 0, {}},
                    {"on a face, moving in: t = 0 is refused", {1, 0, 0}, {-1, 0, 0}, false, 0, {}},
                    {"parallel in the +y face's plane still enters by +x",
                     {5, 2, 0},
                     {-10, 0, 0},
                     true,
                     0.4f,
                     {1, 0, 0}},
                    {"parallel outside the slab", {5, 2.5f, 0}, {-10, 0, 0}, false, 0, {}},
                    {"equal x and y entries: the y face", {3, 4, 0}, {-4, -4, 0}, true, 0.5f, {0, 1, 0}},
                    {"equal y and z entries: the z face", {0, 4, 5}, {0, -4, -4}, true, 0.5f, {0, 0, 1}},
                    {"no t ≤ 1 test of its own", {5, 0, 0}, {-2, 0, 0}, true, 2.0f, {1, 0, 0}, 3.0f},
                });
    // Rotated: the world normal is the chosen axis's column times its sign.
    RunCases(Box({1, 2, 3}, TurnedAt(10, 0, 0)),
             {{"local +x is world +y", {10, 5, 0}, {0, -10, 0}, true, 0.4f, {0, 1, 0}}});
}

TEST(KnmRayCastTest, Capsule) {
    const Kernel k = Capsule(1.0f, 0.5f, At(0, 0, 0));
    // At x = 1.3 the ray is 0.3 beyond the centre of the end sphere and meets it at height
    // sqrt(0.25 - 0.09) = 0.4. That gives t = 0.46 and the normal (0.3, 0.4) / 0.5 = (0.6, 0.8).
    // Along the axis the surface lies at 1 + 0.5, so t = 3.5 / 10.
    RunCases(k, {
                    {"side", {0, 5, 0}, {0, -10, 0}, true, 0.45f, {0, 1, 0}},
                    {"beyond the half length: the +h end sphere",
                     {1.3f, 5, 0},
                     {0, -10, 0},
                     true,
                     (5.0f - std::sqrt(0.25f - 0.09f)) / 10.0f,
                     {0.6f, 0.8f, 0}},
                    {"along the axis from +x: the +h end", {5, 0, 0}, {-10, 0, 0}, true, 0.35f, {1, 0, 0}},
                    {"along the axis from −x: the −h end", {-5, 0, 0}, {10, 0, 0}, true, 0.35f, {-1, 0, 0}},
                    {"on the surface", {0, 0.5f, 0}, {0, 10, 0}, false, 0, {}},
                    {"inside an end", {1.2f, 0, 0}, {0, 10, 0}, false, 0, {}},
                    {"misses", {0, 5, 0.6f}, {0, -10, 0}, false, 0, {}},
                });
    // The same ray as the first row above now runs along the axis and meets an end instead of the
    // side: 0.35 instead of 0.45.
    RunCases(Capsule(1.0f, 0.5f, TurnedAt(0, 0, 0)),
             {{"turned: the axis runs along y", {0, 5, 0}, {0, -10, 0}, true, 0.35f, {0, 1, 0}}});
}

TEST(KnmRayCastTest, Cylinder) {
    const Kernel k = Cylinder(1.0f, 0.5f, At(0, 0, 0));
    // The ends are flat, so x = 1.5 misses and a ray along the axis stops at 1, giving 0.4 where
    // the capsule gives 0.35. The slanted ray reaches the cap halfway, at height 0.05, well inside
    // the radius. The rim itself is excluded, and starts on the side or on a cap are refused.
    RunCases(k, {
                    {"side", {0, 5, 0}, {0, -10, 0}, true, 0.45f, {0, 1, 0}},
                    {"cap +x along the axis", {5, 0.2f, 0}, {-10, 0, 0}, true, 0.4f, {1, 0, 0}},
                    {"cap −x, slanted", {-3, 0, 0}, {4, 0.1f, 0}, true, 0.5f, {-1, 0, 0}},
                    {"cap exactly on the rim is not a hit", {5, 0.5f, 0}, {-10, 0, 0}, false, 0, {}},
                    {"just inside the rim", {5, 0.499f, 0}, {-10, 0, 0}, true, 0.4f, {1, 0, 0}},
                    {"beyond the caps", {1.5f, 5, 0}, {0, -10, 0}, false, 0, {}},
                    {"on the side surface", {0, 0.5f, 0}, {0, -1, 0}, false, 0, {}},
                    {"on a cap", {1, 0, 0}, {-1, 0, 0}, false, 0, {}},
                });
}

TEST(KnmRayCastTest, ConvexMeshFrontFacesOnly) {
    Cube cube;
    // Returns the whole output rather than an Answer, because these checks also read the facet,
    // the weights and the user value.
    const auto cast = [&](KnmFloat3 start, KnmFloat3 dir, const KnmConvexMesh& mesh, KnmTransform3 t,
                          float bound = 1.0f) {
        const KnmRayCastInput in = Ray(start, dir);
        KnmRayCastOutput out = Fresh<KnmRayCastOutput>(bound);
        const KnmRayCastOutput before = out;
        const bool hit = KnmRayCastConvexMesh(in, out, mesh, t);
        if (!hit) EXPECT_TRUE(SameBytes(out, before));
        return std::make_pair(hit, out);
    };
    // Aimed exactly at the corner (1, 1, -1) of the +x face, which only one of that face's two
    // facets has. The facet is therefore certain and the weights must be at their limits.
    auto [hit, out] = cast({5, 1, -1}, {-10, 0, 0}, cube.mesh, At(0, 0, 0));
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(out.m_fraction, 0.4f);
    EXPECT_EQ(out.m_subData.m_facetId, 0u);
    EXPECT_EQ(F3(out.m_contactNormal).x, 1.0f);
    EXPECT_EQ(out.m_subData.m_weight1, 65535u) << "at V1";
    EXPECT_EQ(out.m_subData.m_weight2, 0u);
    EXPECT_EQ(out.m_subData.m_userValue, 100u);

    struct Corner {
        KnmFloat3 start;
        uint16_t w1, w2;
    };
    // These corners are the ends of the diagonal that both +x facets share: the first is facet 0's
    // third corner, the second its first, where both stored weights are 0. The tie must go to the
    // lower facet for the result to be repeatable.
    for (const Corner& c : {Corner{{5, 1, 1}, 0, 65535}, Corner{{5, -1, -1}, 0, 0}}) {
        const auto [h, o] = cast(c.start, {-10, 0, 0}, cube.mesh, At(0, 0, 0));
        ASSERT_TRUE(h);
        EXPECT_EQ(o.m_subData.m_facetId, 0u) << "shared with facet 1: the lower facet";
        EXPECT_EQ(o.m_subData.m_weight1, c.w1);
        EXPECT_EQ(o.m_subData.m_weight2, c.w2);
    }
    EXPECT_EQ(cast({5, 0, 0}, {-10, 0, 0}, cube.mesh, At(0, 0, 0)).second.m_subData.m_facetId, 0u)
        << "on the diagonal both +x facets give the same fraction";
    EXPECT_FALSE(cast({0, 0, 0}, {10, 0.3f, 0.2f}, cube.mesh, At(0, 0, 0)).first) << "from inside";
    // The surface is 2 away and the ray 2 long, so t is exactly 1. It is refused because a hit has
    // to be strictly below the bound, not because the ray ends there; the next check raises the
    // bound to 1.5 and gets the hit.
    EXPECT_FALSE(cast({3, 0.5f, 0.2f}, {-2, 0, 0}, cube.mesh, At(0, 0, 0), 1.0f).first)
        << "t = 1 is the bound";
    EXPECT_FLOAT_EQ(cast({3, 0.5f, 0.2f}, {-2, 0, 0}, cube.mesh, At(0, 0, 0), 1.5f).second.m_fraction, 1.0f)
        << "t = 1 is a hit under a larger bound";
    // A start lying on a facet is accepted at 0, whereas the box kernel refuses the same
    // situation.
    EXPECT_FLOAT_EQ(cast({1, 0.5f, 0.2f}, {-2, 0, 0}, cube.mesh, At(0, 0, 0)).second.m_fraction, 0.0f)
        << "a start on a facet, entering";

    Cube bare(false);
    // With z above y the ray falls on the other side of the diagonal, so this also covers a hit on
    // facet 1.
    const auto [bareHit, bareOut] = cast({5, 0.2f, 0.5f}, {-10, 0, 0}, bare.mesh, At(0, 0, 0));
    ASSERT_TRUE(bareHit);
    EXPECT_EQ(bareOut.m_subData.m_userValue, 0xA5A5A5A5u) << "no user values: the caller's stays";
    EXPECT_EQ(bareOut.m_subData.m_facetId, 1u);

    // A stretched, turned hull: the general inverse, and the normal by its transpose, unit length.
    const KnmTransform3 stretched = Scaled(TurnedAt(0, 0, 0), 2.0f, 1.0f, 1.0f); // local x → world y, × 2
    // The stretched +x face lies at world y = 2, so the ray from 5 needs 3 of its 10 units, 0.3.
    // Without the stretch it would be 0.4.
    const auto [sHit, sOut] = cast({0.3f, 5, 0.2f}, {0, -10, 0}, cube.mesh, stretched);
    ASSERT_TRUE(sHit);
    EXPECT_NEAR(sOut.m_fraction, 0.3f, 1e-6f);
    EXPECT_NEAR(F3(sOut.m_contactNormal).y, 1.0f, 1e-6f);
    EXPECT_NEAR(KnmFloat3_Length(F3(sOut.m_contactNormal)), 1.0f, 1e-6f);
    // Both +x facets are accepted, as this test is about the face and not about which half of it
    // is hit.
    EXPECT_LE(sOut.m_subData.m_facetId, 1u);
}

TEST(KnmRayCastTest, TableEntriesScalePrimitivesAndSkipTheFreeTypes) {
    KnmShape sphere = KnmShape::Defaults();
    sphere.m_type = kKnmShapeSphere;
    sphere.m_vecData[0] = 0.5f;
    // The scale is stated twice, in the shape and in the transform, and the two must agree. The
    // routine has to apply it to the radius once: 0.5 * 2 = 1, and (5 - 1) / 10 = 0.4.
    sphere.m_scale = {2, 2, 2};
    const KnmTransform3 t = Scaled(At(0, 0, 0), 2, 2, 2);
    const KnmRayCastInput in = Ray({5, 0, 0}, {-10, 0, 0});
    KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
    ASSERT_TRUE(KnmGetRayCastRoutine(kKnmShapeSphere)(&in, &out, &sphere, t));
    EXPECT_FLOAT_EQ(out.m_fraction, 0.4f) << "radius 0.5 at scale 2";

    KnmShape box = KnmShape::Defaults();
    box.m_type = kKnmShapeBox;
    // Half extents of 0.5 become 1 at scale 2, so the ray that met the sphere meets the box at the
    // same fraction.
    box.m_vecData[0] = box.m_vecData[1] = box.m_vecData[2] = 0.5f;
    box.m_scale = {2, 2, 2};
    out = Fresh<KnmRayCastOutput>();
    ASSERT_TRUE(KnmGetRayCastRoutine(kKnmShapeBox)(&in, &out, &box, t));
    EXPECT_FLOAT_EQ(out.m_fraction, 0.4f);
    EXPECT_FLOAT_EQ(F3(out.m_contactNormal).x, 1.0f) << "the scale is out of the rotation";

    // The lookup must return something callable for these types too, since the result is called
    // without a check. Each shape is a copy of the sphere that was just hit by the same ray, so
    // only its type can cause the miss.
    for (uint8_t type : {uint8_t(kKnmShapeCoreSphere), uint8_t(9)}) {
        KnmShape s = sphere;
        s.m_type = type;
        out = Fresh<KnmRayCastOutput>();
        EXPECT_FALSE(KnmGetRayCastRoutine(type)(&in, &out, &s, t)) << int(type);
    }
}

} // namespace
