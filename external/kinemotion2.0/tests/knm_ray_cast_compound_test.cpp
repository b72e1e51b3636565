// The compound ray cast: children through the cast table, the leaf filter, the child record and
// the normal back in world space.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/tests/knm_cast_fixtures.h"
#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using knm_cast_fixtures::F3;
using knm_cast_fixtures::Fresh;
using knm_cast_fixtures::SameBytes;
using namespace knm_compound_fixtures;

KnmRayCastInput Ray(KnmFloat3 s, KnmFloat3 d, uint32_t mask0 = ~0u, uint32_t mask1 = ~0u) {
    KnmRayCastInput in = knm_cast_fixtures::Ray(s, d);
    in.m_filterMasks[0] = mask0, in.m_filterMasks[1] = mask1;
    return in;
}

// Two spheres on the x axis and a box above the first; each child with its own words.
struct Scene {
    Compound c{8};
    uint32_t leaf[3];
    Scene() {
        KnmShape a = Placed(Sphere(1.0f), {0, 0, 0}), b = Placed(Sphere(1.0f), {5, 0, 0}),
                 box = Placed(Box(0.5f), {0, 3, 0});
        a.m_userData = 0x1122334455667788ull, b.m_userData = 7, box.m_userData = 9;
        a.m_categoryBits = 1, a.m_collidesWithBits = 1;
        b.m_categoryBits = 2, b.m_collidesWithBits = 2;
        leaf[0] = c.Add(a), leaf[1] = c.Add(b), leaf[2] = c.Add(box);
    }
};

TEST(KnmRayCastCompound, NearestChildFilteredAndRecorded) {
    Scene s;
    struct Case {
        const char* what;
        KnmRayCastInput in;
        int leaf; // -1: no hit
        float t;
        KnmFloat3 normal;
    } cases[] = {
        {"first sphere", Ray({-3, 0, 0}, {10, 0, 0}), 0, 0.2f, {-1, 0, 0}},
        {"from the far side", Ray({8, 0, 0}, {-10, 0, 0}), 1, 0.2f, {1, 0, 0}},
        // Leaf words (category, collides-with) against (mask 1, mask 0).
        {"first filtered out", Ray({-3, 0, 0}, {10, 0, 0}, 2, 2), 1, 0.7f, {-1, 0, 0}},
        {"category only", Ray({-3, 0, 0}, {10, 0, 0}, 2, 1), -1, 0, {}},
        {"collides-with only", Ray({-3, 0, 0}, {10, 0, 0}, 1, 2), -1, 0, {}},
        {"the box from above", Ray({0, 6, 0}, {0, -10, 0}), 2, 0.25f, {0, 1, 0}},
        // Parallel to the tree's y slabs, starting inside them.
        {"flat along x", Ray({-3, 0.2f, 0}, {4, 0, 0}), 0, 0.505f, {-0.98f, 0.2f, 0}},
        {"miss", Ray({-3, 9, 0}, {10, 0, 0}), -1, 0, {}},
    };
    for (const Case& c : cases) {
        KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
        const KnmRayCastOutput before = out;
        ASSERT_EQ(KnmRayCastLargeCompound(c.in, out, s.c.c, At(0, 0, 0)), c.leaf >= 0) << c.what;
        if (c.leaf < 0) {
            EXPECT_TRUE(SameBytes(out, before)) << c.what;
            continue;
        }
        EXPECT_NEAR(out.m_fraction, c.t, 2e-3f) << c.what;
        ExpectNear3(F3(out.m_contactNormal), c.normal, 1e-2f, c.what);
        EXPECT_EQ(out.m_subData.m_kind, kKnmSubDataCompoundChild) << c.what;
        EXPECT_EQ(out.m_subData.m_facetId, 0) << c.what;
        EXPECT_EQ(out.m_subData.m_islandId, 0) << c.what;
        EXPECT_EQ(out.m_subData.m_leafId, s.leaf[c.leaf]) << c.what;
        uint64_t user;
        std::memcpy(&user, reinterpret_cast<const uint8_t*>(&out.m_subData) + 8, 8);
        const uint64_t want[3] = {0x1122334455667788ull, 7, 9};
        EXPECT_EQ(user, want[c.leaf]) << c.what;
    }
}

// A turned, moved compound: the child's surface normal comes back in world space.
TEST(KnmRayCastCompound, TurnedCompoundAndEmpty) {
    Scene s;
    const float q = 1.5707964f;
    const KnmTransform3 t = Turned({0, 0, 1}, q, {10, 0, 0}); // compound x → world y
    KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
    // The box child at compound (0, 3, 0) sits at world (7, 0, 0); hit it from world −x.
    ASSERT_TRUE(KnmRayCastLargeCompound(Ray({4, 0, 0}, {4, 0, 0}), out, s.c.c, t));
    EXPECT_NEAR(out.m_fraction, 0.625f, 1e-3f);
    ExpectNear3(F3(out.m_contactNormal), {-1, 0, 0}, 1e-4f, "world normal");
    EXPECT_EQ(out.m_subData.m_leafId, s.leaf[2]);

    Compound empty(4);
    KnmRayCastOutput none = Fresh<KnmRayCastOutput>();
    EXPECT_FALSE(KnmRayCastLargeCompound(Ray({-3, 0, 0}, {10, 0, 0}), none, empty.c, At(0, 0, 0)));
}

} // namespace
