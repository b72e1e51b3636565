// The draw code's bounds tests on boxes with scaled axes.
#include "render/ren/culling/ren_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A box of half-extents (hx, hy, hz) at c, turned by 45 degrees about y when `turned`.
renObb Box(float cx, float cy, float cz, float hx, float hy, float hz, bool turned = false) {
    const float s = turned ? 0.70710678f : 0.0f, k = turned ? 0.70710678f : 1.0f;
    return {{Vec4_Set(k * hx, 0, -s * hx, 0), Vec4_Set(0, hy, 0, 0), Vec4_Set(s * hz, 0, k * hz, 0)},
            Vec4_Set(cx, cy, cz, 1)};
}

void ExpectPoint(Vec4 p, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(p), x, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetY(p), y, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetZ(p), z, 1e-5f) << what;
}

TEST(RenBounds, ClosestPointsAndSpheres) {
    const renObb box = Box(0, 0, 0, 2, 1, 1);
    ExpectPoint(renObbClosestPoint(box, Vec4_Set(5, 0.5f, -3, 1)), 2, 0.5f, -1, "clamped per axis");
    ExpectPoint(renObbClosestPoint(box, Vec4_Set(1, 0, 0, 1)), 1, 0, 0, "inside: the point itself");
    ExpectPoint(renObbClosestPointNormalised(box, Vec4_Set(5, 0.5f, -3, 1)), 2, 0.5f, -1, "unit axes agree");
    const renObb flat{{Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 0, 0, 0), Vec4_Set(0, 0, 1, 0)},
                      Vec4_Set(0, 0, 0, 1)};
    ExpectPoint(renObbClosestPoint(flat, Vec4_Set(1, 4, 0, 1)), 1, 0, 0, "a zero axis is skipped");
    ExpectPoint(renObbClosestPointNormalised(flat, Vec4_Set(1, 4, 0, 1)), 1, 0, 0, "likewise");

    EXPECT_TRUE(renSpheresOverlap(Vec4_Set(0, 0, 0, 1), Vec4_Set(3, 0, 0, 2))) << "touching";
    EXPECT_FALSE(renSpheresOverlap(Vec4_Set(0, 0, 0, 1), Vec4_Set(3.01f, 0, 0, 2)));
    EXPECT_TRUE(renObbSphereOverlap(box, Vec4_Set(3, 0, 0, 1)));
    EXPECT_FALSE(renObbSphereOverlap(box, Vec4_Set(3, 2, 0, 1))) << "the corner is sqrt 2 away";
}

TEST(RenBounds, PlanesAndBoxOverlap) {
    // Inside where x >= -1 and x <= 1.
    const Vec4 slab[2] = {Vec4_Set(1, 0, 0, 1), Vec4_Set(-1, 0, 0, 1)};
    EXPECT_TRUE(renSphereInPlanes(Vec4_Set(1.9f, 0, 0, 1), slab, 2));
    EXPECT_FALSE(renSphereInPlanes(Vec4_Set(2.1f, 0, 0, 1), slab, 2));
    EXPECT_TRUE(renSphereInPlanes(Vec4_Set(100, 0, 0, 1), nullptr, 0)) << "no planes";
    EXPECT_TRUE(renObbInPlanes(Box(2.9f, 0, 0, 2, 1, 1), slab, 2));
    EXPECT_FALSE(renObbInPlanes(Box(3.1f, 0, 0, 2, 1, 1), slab, 2));
    // Turned by 45 degrees the box reaches sqrt(2) x 1 along x.
    EXPECT_TRUE(renObbInPlanes(Box(2.4f, 0, 0, 1, 1, 1, true), slab, 2));
    EXPECT_FALSE(renObbInPlanes(Box(2.5f, 0, 0, 1, 1, 1, true), slab, 2));
    EXPECT_NEAR(renObbPlaneDistance(Box(5, 0, 0, 2, 1, 1), Vec4_Set(0, 0, 0, 1), Vec4_Set(1, 0, 0, 0)), 3.0f,
                1e-5f);

    struct Case {
        const char* name;
        renObb a, b;
        bool overlap;
    } const cases[] = {
        {"apart on x", Box(0, 0, 0, 1, 1, 1), Box(2.1f, 0, 0, 1, 1, 1), false},
        {"touching faces", Box(0, 0, 0, 1, 1, 1), Box(2, 0, 0, 1, 1, 1), true},
        {"one inside the other", Box(0, 0, 0, 3, 3, 3), Box(0.5f, 0, 0, 1, 1, 1), true},
        {"turned corner reaches in", Box(0, 0, 0, 1, 1, 1), Box(2.3f, 0, 0, 1, 1, 1, true), true},
        {"turned corner stays out", Box(0, 0, 0, 1, 1, 1), Box(2.5f, 0, 0, 1, 1, 1, true), false},
        {"apart on y", Box(0, 0, 0, 1, 1, 1), Box(0, 2.5f, 0, 1, 1, 1, true), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renObbOverlap(c.a, c.b), c.overlap) << c.name;
        EXPECT_EQ(renObbOverlap(c.b, c.a), c.overlap) << c.name << " (swapped)";
    }
}

// The face-axis test written out on plain floats: each of the six axes in turn, the dots summed
// x, y, z. The inline form must give the same answer for every pair, ties and NaN included.
bool PlainObbOverlap(const renObb& a, const renObb& b) {
    auto get = [](Vec4 v) { return std::array<float, 3>{Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)}; };
    auto dot = [](const std::array<float, 3>& p, const std::array<float, 3>& q) {
        return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    };
    const std::array<float, 3> ca = get(a.centre), cb = get(b.centre);
    const std::array<float, 3> d = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
    auto meets = [&](const renObb& box, int i, const renObb& other) {
        const std::array<float, 3> u = get(box.axis[i]);
        const float reach = std::fabs(dot(u, get(other.axis[0]))) + std::fabs(dot(u, get(other.axis[1]))) +
                            std::fabs(dot(u, get(other.axis[2])));
        return std::fabs(dot(u, d)) <= dot(u, u) + reach;
    };
    for (int i = 0; i < 3; ++i)
        if (!meets(a, i, b) || !meets(b, i, a)) return false;
    return true;
}

TEST(RenBounds, BoxOverlapMatchesThePlainTest) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    std::uniform_int_distribution<int> pick(0, 15);
    const float odd[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // Three kinds of component: half steps, so that faces touch exactly; numbers near ±4096,
    // whose products round, so that a sum taken in another order can flip a near tie; and now
    // and then a zero, a negative zero, an infinity or NaN. The w lanes are noise: unused.
    auto component = [&](int kind) {
        if (kind == 2 && pick(random) < 3) return odd[pick(random) % 5];
        if (kind >= 1) return float(4090 + pick(random)) * (pick(random) < 8 ? 1.0f : -1.0f) + any(random);
        return float(pick(random) - 8) * 0.5f;
    };
    auto box = [&](int kind) {
        auto v = [&](float scale) {
            const float x = component(kind), y = component(kind), z = component(kind);
            return Vec4_Set(x * scale, y * scale, z * scale, any(random));
        };
        return renObb{{v(1), v(1), v(1)}, v(kind >= 1 ? 2 : 4)};
    };
    int overlapping = 0, pairs = 0;
    for (int i = 0; i < 20000; ++i) {
        const renObb a = box(i % 3), b = box(i / 3 % 3);
        const bool expected = PlainObbOverlap(a, b);
        ASSERT_EQ(renObbOverlap(a, b), expected) << i;
        ASSERT_EQ(renObbOverlap(b, a), PlainObbOverlap(b, a)) << i << " (swapped)";
        overlapping += expected ? 1 : 0;
        ++pairs;
    }
    // Near 2^24 floats step by 2, so a sum taken in another order lands elsewhere: here the
    // order of the reach's terms, then of a dot's products, decides the answer. The other axes
    // are long enough to pass.
    const float big = 67108864.0f, wide = 1073741824.0f;
    const struct {
        renObb a, b;
        bool overlap;
    } ties[] = {
        {{{Vec4_Set(1, 0, 0, 0), Vec4_Set(0, big, 0, 0), Vec4_Set(0, 0, big, 0)}, Vec4_Set(0, 0, 0, 1)},
         {{Vec4_Set(16777216, 0, wide, 0), Vec4_Set(1, wide, 0, 0), Vec4_Set(1, 0, -wide, 0)},
          Vec4_Set(16777218, 0, 0, 1)},
         false},
        {{{Vec4_Set(1, 1, 1, 0), Vec4_Set(big, big, 0, 0), Vec4_Set(0, 0, big, 0)}, Vec4_Set(0, 0, 0, 1)},
         {{Vec4_Set(16777213, 0, 0, 0), Vec4_Set(0, wide, -wide, 0), Vec4_Set(0, wide / 2, -wide / 2, 0)},
          Vec4_Set(16777216, 1, 1, 1)},
         true},
    };
    for (const auto& t : ties) {
        ASSERT_EQ(PlainObbOverlap(t.a, t.b), t.overlap);
        EXPECT_EQ(renObbOverlap(t.a, t.b), t.overlap);
        EXPECT_EQ(renObbOverlap(t.b, t.a), t.overlap) << "swapped";
    }
    // Both answers must be common, or the table above tests little.
    EXPECT_GT(overlapping, pairs / 10);
    EXPECT_LT(overlapping, pairs * 9 / 10);
}

// A camera at the origin looking down -z with a 90-degree view: clip = (x, y, ., -z).
Mat44 Perspective() {
    return Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, -1, -1),
                          Vec4_Set(0, 0, -0.1f, 0));
}
const Vec4 kNear = Vec4_Set(0, 0, -1, -0.1f); // in front of z = -0.1

// The area of the convex hull of the box's eight projected corners: what the outline must give.
float HullArea(const renObb& box) {
    std::vector<std::pair<float, float>> p;
    for (uint32_t c = 0; c < 8; ++c) {
        const Vec4 v = renObbCorner(box, c);
        p.emplace_back(Vec4_GetX(v) / -Vec4_GetZ(v), Vec4_GetY(v) / -Vec4_GetZ(v));
    }
    std::sort(p.begin(), p.end());
    std::vector<std::pair<float, float>> hull(16);
    auto cross = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    float twice = 0.0f;
    for (size_t i = 0; i + 1 < k; ++i)
        twice += hull[i].first * hull[i + 1].second - hull[i + 1].first * hull[i].second;
    return std::fabs(twice) * 0.5f;
}

TEST(RenBounds, SilhouetteRowsFollowTheRegions) {
    for (uint32_t code = 0; code < 64; ++code) {
        int outside = 0;
        bool possible = true;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const uint32_t pair = (code >> (2 * axis)) & 3;
            possible = possible && pair != 3;
            outside += pair != 0 ? 1 : 0;
        }
        const renObbSilhouetteRow& row = renObbSilhouette(code);
        const uint8_t expected = !possible || outside == 0 ? 0 : outside == 1 ? 4 : 6;
        ASSERT_EQ(row.count, expected) << code;
        for (uint32_t i = 0; i < row.count; ++i) {
            EXPECT_LT(row.corners[i], 8);
            // Neighbours in the outline are corners of one edge.
            const uint32_t differ = row.corners[i] ^ row.corners[(i + 1) % row.count];
            EXPECT_EQ(__builtin_popcount(differ), 1) << code;
        }
    }
}

TEST(RenBounds, ProjectedAreaOfTheOutline) {
    // One face seen head-on: the face at z = -9 spans 2/9 each way.
    EXPECT_NEAR(renObbProjectedArea(Box(0, 0, -10, 1, 1, 1), Vec4_Set(0, 0, 0, 1), kNear, Perspective()),
                (2.0f / 9) * (2.0f / 9), 1e-5f);
    // Boxes turned and off centre show two or three faces: the outline's area is the hull's.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        const float a = u(random) * 3.14159f, b = u(random) * 3.14159f;
        const Vec4 x = Vec4_Set(std::cos(a), std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), 0);
        const Vec4 up = std::fabs(Vec4_GetZ(x)) < 0.9f ? Vec4_Set(0, 0, 1, 0) : Vec4_Set(1, 0, 0, 0);
        const Vec4 y = Vec4_Normalize3(Vec4_Cross3(up, x));
        const Vec4 z = Vec4_Cross3(x, y);
        const float hx = 0.2f + 0.5f * (u(random) + 1), hy = 0.2f + 0.5f * (u(random) + 1), hz = 0.3f;
        const renObb box{
            {Vec4_Mul(x, Vec4_Splat(hx)), Vec4_Mul(y, Vec4_Splat(hy)), Vec4_Mul(z, Vec4_Splat(hz))},
            Vec4_Set(3 * u(random), 3 * u(random), -8 + 2 * u(random), 1)};
        const float area = renObbProjectedArea(box, Vec4_Set(0, 0, 0, 1), kNear, Perspective());
        EXPECT_NEAR(area, HullArea(box), 1e-4f + 1e-3f * area) << i;
    }
    // Inside the box, or the box so near that its outline passes the screen: the whole screen.
    EXPECT_EQ(renObbProjectedArea(Box(0, 0, 0, 1, 1, 1), Vec4_Set(0, 0, 0, 1), kNear, Perspective()), 4.0f);
    EXPECT_EQ(renObbProjectedArea(Box(0, 0, -1.2f, 5, 5, 1), Vec4_Set(0, 0, 0, 1), kNear, Perspective()),
              4.0f);
    // Wholly behind the near plane nothing is left to draw: the whole screen as well.
    EXPECT_EQ(renObbProjectedArea(Box(0, 0, 5, 1, 1, 1), Vec4_Set(0, 0, 0, 1), kNear, Perspective()), 4.0f);
}

TEST(RenBounds, PolygonClipping) {
    const Vec4 square[4] = {Vec4_Set(-1, -1, 0, 1), Vec4_Set(1, -1, 0, 1), Vec4_Set(1, 1, 0, 1),
                            Vec4_Set(-1, 1, 0, 1)};
    Vec4 out[5];
    EXPECT_EQ(renClipPolygonPlane(Vec4_Set(1, 0, 0, 0), square, 4, out), 4) << "x >= 0: half is left";
    EXPECT_EQ(renClipPolygonPlane(Vec4_Set(1, 1, 0, -1.5f), square, 4, out), 3) << "a corner cut off";
    EXPECT_EQ(renClipPolygonPlane(Vec4_Set(1, 0, 0, -5), square, 4, out), 0);
    // Six planes of a box smaller than the square: its four sides are cut in turn.
    const Vec4 planes[6] = {Vec4_Set(1, 0, 0, 0.5f),  Vec4_Set(-1, 0, 0, 0.5f), Vec4_Set(0, 1, 0, 0.5f),
                            Vec4_Set(0, -1, 0, 0.5f), Vec4_Set(0, 0, 1, 1),     Vec4_Set(0, 0, -1, 1)};
    Vec4 a[12], b[12];
    const Vec4* left = nullptr;
    ASSERT_EQ(renClipPolygonFrustum(planes, 6, square, 4, a, b, &left), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(Vec4_GetX(left[i])), 0.5f, 1e-6f);
    EXPECT_EQ(renClipPolygonFrustum(planes, 0, square, 4, a, b, &left), 4);
    EXPECT_EQ(left, square);
}

} // namespace
