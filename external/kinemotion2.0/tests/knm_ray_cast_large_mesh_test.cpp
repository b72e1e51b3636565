// Ray and sphere casts against large triangle meshes built in every storage type.
#include "core/system/debug_output.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"
#include "external/kinemotion2.0/tests/knm_cast_fixtures.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace knm_cast_fixtures;
using knm_fixtures::Triangles;

inline void ExpectNear3(KnmFloat3 a, KnmFloat3 b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Each test loops over these combinations, so one expectation is held against plain and quantised
// storage, with and without an island tree, and against the compact form on top of both.
constexpr uint32_t kTypeFlags[] = {0, kKnmMeshFlagQuantize, kKnmMeshFlagIslandBvh,
                                   kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize,
                                   kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagCompact};

// Holds a built mesh and its user values for one scope. The destructor releases the mesh even when
// a failed ASSERT returns from the test early. Pass it by reference; a copy would run the release
// a second time.
struct Built {
    KnmLargeTriMesh m{};
    std::vector<uint32_t> user;
    Built(const Triangles& t, uint32_t flags, uint32_t limit) {
        // Triangle i carries 1000 + i, so the user value of a hit names the source triangle
        // whatever island and facet number the builder gave it.
        for (uint32_t i = 0; i < t.indices.size() / 3; ++i) user.push_back(1000 + i);
        // Positional initialisation: the order must follow the fields of KnmLargeMeshParam. The 12
        // is the byte stride of a triangle, three 32-bit indices, and goes with the Index32 flag.
        const KnmLargeMeshParam p{flags | kKnmMeshFlagIndex32 | kKnmMeshFlagEdgeAngles,
                                  t.verts.data(),
                                  uint32_t(t.verts.size()),
                                  t.indices.data(),
                                  user.data(),
                                  uint32_t(t.indices.size() / 3),
                                  sizeof(KnmFloat3),
                                  12,
                                  limit,
                                  0.0f,
                                  0.25f,
                                  "test"};
        // ASSERT returns from the function and cannot be used in a constructor, so a failed build
        // is only recorded here and the test carries on.
        EXPECT_EQ(KnmCreateLargeTriMesh(&m, p), KNM_OK) << flags;
    }
    ~Built() { KnmReleaseLargeTriMesh(&m); }
};

// Picks the tree or the flat routine from the type the builder stored, so the tests can treat all
// layouts alike.
bool Cast(const KnmLargeTriMesh& m, const KnmRayCastInput& in, KnmRayCastOutput& out,
          const KnmTransform3& t) {
    return KnmMeshTypeHasTrees(m.m_type) ? KnmRayCastLargeTriMeshBvh(in, out, m, t)
                                         : KnmRayCastLargeTriMesh(in, out, m, t);
}

// Adds the facet mode to the fixture's ray. The call has to be qualified, because this function
// hides the two-argument one that is visible only through the using-directive.
KnmRayCastInput Ray(KnmFloat3 s, KnmFloat3 d, uint8_t mode) {
    KnmRayCastInput in = knm_cast_fixtures::Ray(s, d);
    in.m_facetMode = mode;
    return in;
}

// The nearest front-facing crossing over the source triangles: the reference every type meets.
struct Nearest {
    bool hit = false;
    // Starts at the end of the ray, so with the strict comparison in BruteForce a crossing at
    // exactly 1 does not count.
    float t = 1.0f;
    uint32_t tri = 0;
};
Nearest BruteForce(const Triangles& g, KnmFloat3 s, KnmFloat3 d) {
    Nearest n;
    for (uint32_t i = 0; i < g.indices.size() / 3; ++i) {
        float t;
        // The kernel must come first in the condition, since t holds nothing until it reports a
        // hit. On equal fractions the earlier triangle stays.
        if (KnmRayTriangleByMode(s, d, kKnmFacetModeFront, g.verts[g.indices[3 * i]],
                                 g.verts[g.indices[3 * i + 1]], g.verts[g.indices[3 * i + 2]], &t) &&
            t < n.t)
            n = {true, t, i};
    }
    return n;
}

// The grid's facets face down ((V1 − V0) × (V2 − V0) points to −y), so front rays run upwards.
TEST(KnmRayCastLargeMesh, EveryStorageTypeFindsTheNearestFacet) {
    const Triangles grid = knm_fixtures::Grid(12);
    for (uint32_t flags : kTypeFlags) {
        // A limit of 8 splits the grid into several islands. The assertion below makes sure of it,
        // because with a single island the search between islands would go untested.
        Built b(grid, flags, 8);
        ASSERT_GT(b.m.m_numIslands, 4) << flags;
        for (int i = 0; i < 40; ++i) {
            // 7 and 37 share no factor, so z runs through its values in another order than x and
            // the starts scatter over the grid instead of following a diagonal: i = 2 gives x =
            // 0.95 and z = 4.55.
            const float x = 0.37f + 0.29f * float(i % 37), z = 0.21f + 0.31f * float((i * 7) % 37);
            if (x > 11.9f || z > 11.9f) continue;
            const KnmFloat3 s = {x, -2.0f, z}, d = {0.05f * float(i % 3), 5.0f, -0.03f * float(i % 4)};
            const Nearest want = BruteForce(grid, s, d);
            KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
            const std::string what = "flags " + std::to_string(flags) + " ray " + std::to_string(i);
            // The reference may also report a miss, so the routine has to agree on the result
            // before any field is read.
            ASSERT_EQ(Cast(b.m, Ray(s, d, kKnmFacetModeFront), out, At(0, 0, 0)), want.hit) << what;
            if (!want.hit) continue;
            EXPECT_NEAR(out.m_fraction, want.t, 2e-4f) << what;
            EXPECT_EQ(out.m_flags, 0xA5) << what;
            EXPECT_EQ(out.m_subData.m_kind, kKnmSubDataFacet) << what << ": the record is copied whole";
            EXPECT_EQ(out.m_subData.m_leafId, 0u) << what;
            EXPECT_LT(out.m_subData.m_islandId, b.m.m_numIslands) << what;
            // Compares the triangle itself, not just the distance: if the reference found triangle
            // 17, the value must be 1017. Facet and island numbers depend on the layout and cannot
            // be compared this way.
            EXPECT_EQ(out.m_subData.m_userValue, b.user[want.tri]) << what;
            const KnmFloat3 n = F3(out.m_contactNormal);
            EXPECT_NEAR(KnmFloat3_Length(n), 1.0f, 1e-5f) << what;
            EXPECT_LT(n.y, -0.9f) << what << ": the facet's own normal, facing the start";
        }
        // A ray that misses leaves every byte; so does one bounded short of the surface.
        KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
        // The unmodified output is kept for the byte comparison below. The first ray passes at x =
        // 30, far beside the grid; the second heads for it but is bounded at 0.2, while height 0
        // is only reached at 2 / 5 = 0.4.
        const KnmRayCastOutput before = out;
        EXPECT_FALSE(Cast(b.m, Ray({30, -2, 3}, {0, 5, 0}, 0), out, At(0, 0, 0)));
        EXPECT_FALSE(
            Cast(b.m, Ray({3.3f, -2, 3.3f}, {0, 5, 0}, 0), out = Fresh<KnmRayCastOutput>(0.2f), At(0, 0, 0)));
        // The bound of 0.2 was this test's own input, so it is put back to the default before the
        // bytes are compared.
        out.m_fraction = 1.0f;
        EXPECT_TRUE(SameBytes(out, before)) << flags;
    }
}

// Every row that hits starts one unit from the quad and travels two, hence the common fraction
// 0.5. The stored normal is never turned towards the ray: a back hit from above still reports -1.
// Modes outside the three named ones hit nothing, from either side.
TEST(KnmRayCastLargeMesh, FacetModes) {
    const Triangles quad = knm_fixtures::Quad(); // winding normal −y
    struct Case {
        uint8_t mode;
        KnmFloat3 s, d;
        bool hit;
        float normalY;
    } cases[] = {
        {kKnmFacetModeFront, {0.3f, -1, 0.6f}, {0, 2, 0}, true, -1},
        {kKnmFacetModeFront, {0.3f, 1, 0.6f}, {0, -2, 0}, false, 0},
        {kKnmFacetModeBack, {0.3f, 1, 0.6f}, {0, -2, 0}, true, -1}, // the normal as stored
        {kKnmFacetModeBack, {0.3f, -1, 0.6f}, {0, 2, 0}, false, 0},
        {kKnmFacetModeBoth, {0.3f, 1, 0.6f}, {0, -2, 0}, true, -1},
        {kKnmFacetModeBoth, {0.3f, -1, 0.6f}, {0, 2, 0}, true, -1},
        {kKnmFacetModeBoth, {-0.5f, 0, 0.5f}, {2, 0, 0}, false, 0}, // in the plane
        {3, {0.3f, -1, 0.6f}, {0, 2, 0}, false, 0},
        {255, {0.3f, 1, 0.6f}, {0, -2, 0}, false, 0},
    };
    for (uint32_t flags : kTypeFlags) {
        Built b(quad, flags, 64);
        for (const Case& c : cases) {
            // A new output for each case, because its fraction is also the bound of the next cast:
            // after a hit at 0.5, another crossing at 0.5 could be refused.
            KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
            const std::string what = "flags " + std::to_string(flags) + " mode " + std::to_string(c.mode);
            ASSERT_EQ(Cast(b.m, Ray(c.s, c.d, c.mode), out, At(0, 0, 0)), c.hit) << what;
            if (c.hit) {
                EXPECT_NEAR(out.m_fraction, 0.5f, 1e-3f) << what;
                EXPECT_NEAR(F3(out.m_contactNormal).y, c.normalY, 1e-3f) << what;
            }
        }
    }
}

// Weights of the start's projection, not of the hit point; the two triangles of a quad (type 7:
// one pair record) report their own facet numbers and user values.
TEST(KnmRayCastLargeMesh, WeightsAndFacetPairs) {
    const Triangles quad = knm_fixtures::Quad();
    for (uint32_t flags : kTypeFlags) {
        Built b(quad, flags, 64);
        const std::string what = "flags " + std::to_string(flags);
        KnmRayCastOutput a = Fresh<KnmRayCastOutput>(), c = Fresh<KnmRayCastOutput>();
        // The quad is split along x = z. This ray has x above z and meets the first triangle, the
        // next one has z above x and meets the second.
        ASSERT_TRUE(Cast(b.m, Ray({0.8f, -1, 0.2f}, {0, 2, 0}, 0), a, At(0, 0, 0))) << what; // triangle 0
        ASSERT_TRUE(Cast(b.m, Ray({0.2f, -1, 0.8f}, {0, 2, 0}, 0), c, At(0, 0, 0))) << what; // triangle 1
        EXPECT_EQ(a.m_subData.m_userValue, 1000u) << what;
        EXPECT_EQ(c.m_subData.m_userValue, 1001u) << what;
        // Which of the two gets the lower number is left open; only that they are neighbours is
        // required.
        EXPECT_EQ(std::abs(int(a.m_subData.m_facetId) - int(c.m_subData.m_facetId)), 1) << what;
        // Straight up through (0.8, 0.2) of triangle (0,0,0) (1,0,0) (1,0,1): weights 0.6, 0.2.
        EXPECT_NEAR(a.m_subData.m_weight1 / 65535.0f, 0.6f, 2e-3f) << what;
        // In that triangle only the third corner has z = 1, so the second weight equals z, 0.2.
        // The first is then x - z = 0.8 - 0.2 = 0.6. Both are stored in 16 bits, with 65535
        // standing for 1.
        EXPECT_NEAR(a.m_subData.m_weight2 / 65535.0f, 0.2f, 2e-3f) << what;
        // Oblique from (0.5, -1, 0.2) to (0.8, 0, 0.2): the weights of (0.5, 0, 0.2).
        KnmRayCastOutput o = Fresh<KnmRayCastOutput>();
        // This ray strikes the same point (0.8, 0.2) as the first one, so weights taken at the hit
        // would again give 0.6. The expected 0.3 = 0.5 - 0.2 tells the two rules apart.
        ASSERT_TRUE(Cast(b.m, Ray({0.5f, -1, 0.2f}, {0.6f, 2, 0}, 0), o, At(0, 0, 0))) << what;
        EXPECT_NEAR(o.m_subData.m_weight1 / 65535.0f, 0.3f, 2e-3f) << what;
        EXPECT_NEAR(o.m_subData.m_weight2 / 65535.0f, 0.2f, 2e-3f) << what;
    }
}

// A stretched, moved and turned mesh: fractions in world terms, normals unit and perpendicular
// to the stretched facet (the inverse-transpose).
TEST(KnmRayCastLargeMesh, ScaledTransform) {
    // The facets slope at 45 degrees with the local normal along (1, -1, 0), so the uneven stretch
    // changes the normal's direction. Stretched by 3 in x it lies along (1/3, -1, 0); merely
    // rotating the local normal would leave a dot product of about 0.89, far outside the
    // tolerance. A level facet would not show the difference.
    const Triangles tilted = {{{0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {0, 0, 1}}, {0, 1, 2, 0, 2, 3}};
    const KnmTransform3 t = Scaled(TurnedAt(5, 1, 2), 3.0f, 1.0f, 2.0f);
    // World corners of the first facet.
    const KnmFloat3 w0 = KnmTransform3_MulFloat3(t, {0, 0, 0}), w1 = KnmTransform3_MulFloat3(t, {1, 1, 0}),
                    w2 = KnmTransform3_MulFloat3(t, {1, 1, 1});
    // The expected normal comes from the transformed corners and so does not depend on how the
    // cast transforms normals. The scale factors are positive, so the winding still marks the
    // front.
    const KnmFloat3 wn = KnmFloat3_Normalize(KnmFloat3_Cross(w1 - w0, w2 - w0));
    const KnmFloat3 target = (w0 + w1 + w2) * (1.0f / 3.0f);
    // The start is 2 above the facet's centroid and the ray 4 long, straight along the normal,
    // which gives the fraction 0.5 whatever the transform.
    const KnmFloat3 s = target + wn * 2.0f, d = wn * -4.0f; // from the front
    for (uint32_t flags : kTypeFlags) {
        Built b(tilted, flags, 64);
        KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
        const std::string what = "flags " + std::to_string(flags);
        ASSERT_TRUE(Cast(b.m, Ray(s, d, kKnmFacetModeFront), out, t)) << what;
        EXPECT_NEAR(out.m_fraction, 0.5f, 1e-3f) << what;
        const KnmFloat3 n = F3(out.m_contactNormal);
        EXPECT_NEAR(KnmFloat3_Length(n), 1.0f, 1e-5f) << what;
        EXPECT_NEAR(KnmFloat3_Dot(n, wn), 1.0f, 1e-3f) << what;
    }
}

// The sink receives nothing but the text, so what it collects has to live outside the test. It
// must be cleared before each use.
std::string g_printed;
void Capture(const char* text) {
    g_printed += text;
}

// A corrupt island tree (every node its own two children) ends its walk: no hang, no overrun,
// said once. An empty mesh finds nothing.
TEST(KnmRayCastLargeMesh, CorruptTreeAndEmptyMesh) {
    // The small limit on a larger grid gives a tree of more than 100 nodes, so there is a real
    // structure to damage below.
    Built b(knm_fixtures::Grid(16), kKnmMeshFlagIslandBvh, 4);
    ASSERT_GT(b.m.m_numBvhNodes, 100u);
    for (uint32_t i = 0; i < b.m.m_numBvhNodes; ++i) {
        KnmLargeMeshBvhNode& n = b.m.m_bvhNodes[i];
        // Index 0 as both children sends every descent back to the root. A walk that trusted the
        // links would never finish, so it has to stop by a limit of its own.
        n.m_left = n.m_right = 0;
        n.m_flags = 0;
        std::memset(n.m_box, 0, sizeof n.m_box);
    }
    g_printed.clear();
    // The previous sink is kept and put back right after the two casts, so that later tests do not
    // write into this buffer.
    const tb::DebugSink previous = tb::SetDebugSink(Capture);
    KnmRayCastOutput out = Fresh<KnmRayCastOutput>();
    EXPECT_FALSE(KnmRayCastLargeTriMeshBvh(Ray({3.3f, -2, 3.3f}, {0, 5, 0}, 0), out, b.m, At(0, 0, 0)));
    EXPECT_FALSE(KnmRayCastLargeTriMeshBvh(Ray({5.3f, -2, 3.3f}, {0, 5, 0}, 0), out, b.m, At(0, 0, 0)));
    tb::SetDebugSink(previous);
    EXPECT_NE(g_printed.find("the walk ended early"), std::string::npos) << g_printed;

    // Value-initialised: no islands, no nodes and no buffers. Both routines must find nothing
    // there; the type is changed before the second call so that it matches the tree routine.
    KnmLargeTriMesh empty{};
    EXPECT_FALSE(KnmRayCastLargeTriMesh(Ray({0, -1, 0}, {0, 2, 0}, 0), out, empty, At(0, 0, 0)));
    empty.m_type = kKnmMeshTypeBvhFloat;
    EXPECT_FALSE(KnmRayCastLargeTriMeshBvh(Ray({0, -1, 0}, {0, 2, 0}, 0), out, empty, At(0, 0, 0)));
}

// Sweeps ------------------------------------------------------------------------------------------

bool Sweep(const KnmLargeTriMesh& m, KnmFloat3 s, KnmFloat3 d, float r, KnmSphereCastOutput& out,
           const KnmTransform3& t = At(0, 0, 0), KnmFloat3 scale = {1, 1, 1}) {
    // An odd number of negative factors mirrors the mesh, two cancel out: (1, -1, 1) is mirrored,
    // (-1, -1, 1) is not.
    const bool mirrored = !(scale.x * scale.y * scale.z >= 0.0f);
    // In mesh space the world sphere becomes an ellipsoid whose longest half axis is the radius
    // over the smallest absolute factor. With a scale of (0.5, 1, 1), r = 0.3 gives 0.6. No factor
    // may be zero, as it is the divisor.
    const float least = std::fmin(std::fabs(scale.x), std::fmin(std::fabs(scale.y), std::fabs(scale.z)));
    return KnmCastLargeMesh(knm_cast_fixtures::Sweep(s, d, r), out, m, t, mirrored, r / least);
}

// The nearest sweep contact over the source triangles in world space (front faces only).
Nearest SweepBruteForce(const Triangles& g, KnmFloat3 s, KnmFloat3 d, float r, const KnmTransform3& t,
                        bool mirrored) {
    Nearest n;
    // Starts beyond the sweep's end, so the triangle kernel alone decides which fractions count
    // and this value never cuts off a contact.
    n.t = 2.0f;
    for (uint32_t i = 0; i < g.indices.size() / 3; ++i) {
        KnmFloat3 v[3];
        for (int k = 0; k < 3; ++k) v[k] = KnmTransform3_MulFloat3(t, g.verts[g.indices[3 * i + k]]);
        // Mirroring leaves the computed cross product on the wrong side: the flipped grid faces
        // up, but its corners in the old order still give a normal pointing down. Swapping two
        // corners restores the agreement; without it the reference would drop the very faces the
        // cast should hit.
        if (mirrored) std::swap(v[0], v[2]);
        const KnmFloat3 nn = KnmFloat3_Cross(v[1] - v[0], v[2] - v[0]);
        // Only triangles whose front the centre starts on are kept. Written as a negation, the
        // test also drops a centre exactly in the plane, a triangle without area and NaN.
        if (!(KnmFloat3_Dot(nn, s - v[0]) > 0.0f)) continue;
        // Declared inside the loop because the kernel receives the squared distance by pointer;
        // each triangle has to start again from the full r * r.
        float f, d2 = r * r;
        if (KnmIntersectMovingSphereTriangle(s, d, r, v[0], v[1], v[2], &f, &d2) && f < n.t) n = {true, f, i};
    }
    return n;
}

// Plain, stretched (2, 1, 1) and mirrored placements of the grid; every layout meets the
// reference within quantisation, with a unit normal from the surface towards the centre.
TEST(KnmSphereCastLargeMesh, EveryStorageTypeAndPlacement) {
    const Triangles grid = knm_fixtures::Grid(10);
    struct Placement {
        const char* what;
        KnmTransform3 t;
        KnmFloat3 scale;
    } placements[] = {
        {"plain", At(0, 0, 0), {1, 1, 1}},
        {"stretched", Scaled(At(1, 0, 0), 2, 1, 1), {2, 1, 1}},
        {"mirrored", Scaled(At(0, 0, 0), 1, -1, 1), {1, -1, 1}}, // upside down: fronts face up
    };
    for (uint32_t flags : kTypeFlags) {
        // One build serves all three placements, since stretching and mirroring happen only in the
        // transform and the scale given to the cast.
        Built b(grid, flags, 8);
        for (const Placement& p : placements) {
            const bool mirrored = p.scale.y < 0;
            for (int i = 0; i < 24; ++i) {
                const float x = 0.6f + 0.37f * float(i), z = 0.5f + 0.41f * float((i * 5) % 23);
                // Keeps the sphere away from the grid's border. At i = 9, z would be 9.52 and the
                // sweep is left out.
                if (x > 9.4f || z > 9.4f) continue;
                // The aim point is chosen in mesh space and then moved to the world, so each
                // placement sweeps at the same spot of the grid.
                const KnmFloat3 at = KnmTransform3_MulFloat3(p.t, {x, 0, z});
                const float side = mirrored ? 1.0f : -1.0f; // the front side in world y
                // The start lies 2 off the aim point on the front side, and the sweep covers 4
                // back through it. On a level facet, r = 0.3 makes contact at (2 - 0.3) / 4 =
                // 0.425.
                const KnmFloat3 s = at + KnmFloat3{0, 2.0f * side, 0},
                                d = {0.1f * float(i % 3), -4.0f * side, 0.05f};
                const float r = 0.3f;
                const Nearest want = SweepBruteForce(grid, s, d, r, p.t, mirrored);
                KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>();
                const std::string what =
                    std::string(p.what) + " flags " + std::to_string(flags) + " sweep " + std::to_string(i);
                ASSERT_EQ(Sweep(b.m, s, d, r, out, p.t, p.scale), want.hit) << what;
                if (!want.hit) continue;
                EXPECT_NEAR(out.m_fraction, want.t, 2e-3f) << what;
                EXPECT_EQ(out.m_flags, 0xA5) << what;
                EXPECT_EQ(out.m_subData.m_kind, 0xA2) << what << ": the caller's bits 4-7 stay";
                EXPECT_LT(out.m_subData.m_islandId, b.m.m_numIslands) << what;
                const KnmFloat3 n = F3(out.m_contactNormal);
                EXPECT_NEAR(KnmFloat3_Length(n), 1.0f, 1e-4f) << what;
                // Multiplying by the side makes one check serve both cases: the normal must point
                // back to where the centre came from, down for the plain grid and up for the
                // mirrored one.
                EXPECT_GT(n.y * side, 0.5f) << what;
                // At the reported fraction the centre must be exactly one radius from the contact
                // point. This ties fraction and point together without needing a reference for the
                // point.
                const KnmFloat3 c = s + d * out.m_fraction;
                EXPECT_NEAR(KnmFloat3_Length(c - F3(out.m_contactPoint)), r, 2e-3f) << what;
            }
        }
    }
}

// Overlapping starts, a pair's second triangle, the back side and an empty mesh.
TEST(KnmSphereCastLargeMesh, OverlapPairsAndBackFaces) {
    const Triangles quad = knm_fixtures::Quad(); // fronts face −y
    for (uint32_t flags : kTypeFlags) {
        Built b(quad, flags, 64);
        const std::string what = "flags " + std::to_string(flags);
        // Starting 0.2 below the second triangle with r 0.3: fraction 0, its own facet and value,
        // even under a bound of 0.
        KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>(0.0f);
        // The sweep moves away from the quad, yet it counts, because an overlap at the start is a
        // contact whatever the direction. With z above x the start is under the second triangle,
        // hence 1001.
        ASSERT_TRUE(Sweep(b.m, {0.2f, -0.2f, 0.8f}, {0, -1, 0}, 0.3f, out)) << what;
        EXPECT_EQ(out.m_fraction, 0.0f) << what;
        EXPECT_EQ(out.m_subData.m_userValue, 1001u) << what;
        KnmSphereCastOutput first = Fresh<KnmSphereCastOutput>();
        // The centre starts 2 below and touches once it is 0.3 away: 1.7 of the 3 units travelled,
        // about 0.567.
        ASSERT_TRUE(Sweep(b.m, {0.8f, -2, 0.2f}, {0, 3, 0}, 0.3f, first)) << what;
        EXPECT_EQ(first.m_subData.m_userValue, 1000u) << what;
        EXPECT_EQ(std::abs(int(first.m_subData.m_facetId) - int(out.m_subData.m_facetId)), 1) << what;
        EXPECT_NEAR(first.m_fraction, 1.7f / 3.0f, 1e-3f) << what;
        ExpectNear3(F3(first.m_contactNormal), {0, -1, 0}, 1e-4f, what);
        // From behind: never hit. Short of the surface: nothing moves.
        KnmSphereCastOutput none = Fresh<KnmSphereCastOutput>();
        const KnmSphereCastOutput before = none;
        EXPECT_FALSE(Sweep(b.m, {0.5f, 2, 0.5f}, {0, -4, 0}, 0.3f, none)) << what;
        // Ends at y = -1, still 0.7 short of touching. Both misses use the same output, so the
        // single byte comparison covers them together.
        EXPECT_FALSE(Sweep(b.m, {0.5f, -2, 0.5f}, {0, 1, 0}, 0.3f, none)) << what;
        EXPECT_TRUE(SameBytes(none, before)) << what;
    }
    KnmLargeTriMesh empty{};
    KnmSphereCastOutput out = Fresh<KnmSphereCastOutput>();
    EXPECT_FALSE(Sweep(empty, {0, -1, 0}, {0, 2, 0}, 0.3f, out));
}

// The moving-sphere triangle test on its own: face, edge, an edge contact at exactly 1, overlap.
TEST(KnmSphereCastLargeMesh, MovingSphereTriangle) {
    const KnmFloat3 a = {0, 0, 0}, b = {0, 0, 1}, c = {1, 0, 0}; // winding normal +y
    // The radius is 0.5 throughout. The face is touched after 1.5 of 4 units, 0.375. In the edge
    // rows the centre passes 0.5 beside the edge x = 0, so it touches only when level with it:
    // after 2 of 4 units, or at exactly 1 when the sweep is 2 long, which no longer counts. The
    // overlap starts 0.1 above the face.
    struct Case {
        const char* what;
        KnmFloat3 s, d;
        bool hit;
        float t;
    } cases[] = {
        {"face", {0.2f, 2, 0.2f}, {0, -4, 0}, true, 0.375f},
        {"edge", {-0.5f, 2, 0.5f}, {0, -4, 0}, true, 0.5f},            // touches x = 0 at y = 0
        {"edge at exactly 1", {-0.5f, 2, 0.5f}, {0, -2, 0}, false, 0}, // the same contact at t = 1
        {"overlap", {0.2f, 0.1f, 0.2f}, {0, -1, 0}, true, 0},
    };
    for (const Case& k : cases) {
        // d2 goes in as the squared radius, 0.5 * 0.5, and has to be set again for each case
        // because it is passed by pointer.
        float t = -1, d2 = 0.25f;
        const bool hit = KnmIntersectMovingSphereTriangle(k.s, k.d, 0.5f, a, b, c, &t, &d2);
        EXPECT_EQ(hit, k.hit) << k.what;
        if (hit) EXPECT_NEAR(t, k.t, 1e-4f) << k.what;
    }
}

} // namespace
