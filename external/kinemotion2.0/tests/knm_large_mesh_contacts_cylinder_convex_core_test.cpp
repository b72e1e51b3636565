// Cylinders, convex meshes and core spheres against large meshes: the per-facet tests, the island
// kernels in every storage type and the pair routines.
#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"
#include "external/kinemotion2.0/tests/knm_mesh_geometry_fixtures.h"
#include "external/kinemotion2.0/tests/knm_mesh_pair_fixtures.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts_cylinder_convex_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace knm_compound_fixtures;

// A box hull of half side 0.5 about its origin.
struct BoxHull {
    KnmConvexMesh m;
    BoxHull() {
        std::vector<KnmFloat3> v;
        for (int i = 0; i < 8; ++i)
            v.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
        m = knm_fixtures::Hull(v, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5},
                               false);
    }
    ~BoxHull() { KnmReleaseConvexMesh(&m); }
    BoxHull(const BoxHull&) = delete;
};

using knm_fixtures::kTypes;
using knm_fixtures::Mesh;

// One triangle against the cylinder (h 1, r 0.5, axis x) or the box hull, both at the origin of
// the frame the facet is given in.
struct FacetRun {
    bool hit;
    KnmContactPoint p;
};
FacetRun RunFacet(bool cylinder, KnmFloat3 n, KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2, float thickness,
                  uint32_t edgeTypes) {
    static const BoxHull hull;
    Scratch s;
    KnmContactBuffer buffer(&s.heap);
    const bool hit =
        cylinder ? KnmContactTriangleCylinder(buffer, 0xA5, n, p0, p1, p2, thickness, edgeTypes, {1.0f, 0.5f})
                 : KnmContactTriangleConvex(buffer, 0xA5, n, p0, p1, p2, thickness, edgeTypes, hull.m,
                                            At(0, 0, 0));
    EXPECT_EQ(buffer.m_numContacts, hit ? 1u : 0u);
    return {hit, hit ? buffer.m_contacts[0] : KnmContactPoint{}};
}

KnmFloat3 NormalOf(KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2) {
    return KnmFloat3_Normalize(KnmFloat3_Cross(p1 - p0, p2 - p0));
}

TEST(KnmMeshCylinderConvexTest, FacetRejectionsAndFaceContact) {
    const KnmFloat3 up = {0, 1, 0};
    // A large triangle facing +y at height y, the shapes' lowest points at −0.5.
    auto flat = [](float y) { return std::vector<KnmFloat3>{{3, y, -3}, {-3, y, -3}, {0, y, 4}}; };
    // Centred, with its backing tetrahedron's centre on the shapes' origin: the query cannot start.
    const float side = std::sqrt(12.0f), rise = side * 0.25f;
    const std::vector<KnmFloat3> centred = {{-1, rise, 1.7320508f}, {2, rise, 0}, {-1, rise, -1.7320508f}};
    // Small, above the shapes' top: its tetrahedron's apex dips into them from behind.
    const std::vector<KnmFloat3> above = {{-0.15f, 0.95f, 0.26f}, {0.3f, 0.95f, 0}, {-0.15f, 0.95f, -0.26f}};
    const struct {
        const char* name;
        std::vector<KnmFloat3> p;
        float thickness;
        bool hit;
        float distance, level; // of a hit, and the height of its point A
    } cases[] = {
        {"inside the face", flat(-0.45f), 0.2f, true, -0.05f, -0.45f},
        {"touching", flat(-0.5f), 0.2f, false, 0, 0},
        {"wholly behind, deeper than the thickness", flat(0.71f), 0.2f, false, 0, 0},
        // The plane test is strict: a shape exactly the thickness behind still goes to the
        // query, which finds it inside the backing solid, leaving through the face.
        {"behind by exactly the thickness", flat(0.7f), 0.2f, true, -1.2f, 0.7f},
        {"tetrahedron centred on the shape", centred, 1.0f, false, 0, 0},
        {"reached from behind the facet", above, 1.0f, false, 0, 0},
    };
    for (bool cylinder : {true, false})
        for (const auto& c : cases) {
            // The cylinder's round support is exact only to a few ulps: touching, its query can
            // answer a hair inside.
            if (cylinder && c.p[0].y == -0.5f) continue;
            const std::string what = std::string(c.name) + (cylinder ? " (cylinder)" : " (convex)");
            ASSERT_NEAR(KnmFloat3_Dot(NormalOf(c.p[0], c.p[1], c.p[2]), up), 1.0f, 1e-6f) << what;
            const FacetRun r = RunFacet(cylinder, up, c.p[0], c.p[1], c.p[2], c.thickness, 0x15);
            ASSERT_EQ(r.hit, c.hit) << what;
            if (!r.hit) continue;
            EXPECT_NEAR(r.p.m_distance, c.distance, 1e-4f) << what;
            ExpectNear3(r.p.m_normal.v, {0, -1, 0}, 1e-4f, what.c_str());
            EXPECT_NEAR(r.p.m_pointA.v.y, c.level, 1e-4f) << what;              // on the face
            EXPECT_NEAR(r.p.m_pointB.v.y, c.level + c.distance, 1e-4f) << what; // on the shape
            EXPECT_EQ(r.p.m_subDataA.m_facetId, 0xA5) << what;
            EXPECT_EQ(r.p.m_subDataA.m_kind, 0) << what;
        }
}

TEST(KnmMeshCylinderConvexTest, EdgeAndCornerNormalsFollowTheFlatEdges) {
    // A tilted triangle whose corner p0 (or whose edge p0-p1) pokes 0.05 up into the shape: the
    // query pushes up and back, away from the face normal.
    const KnmFloat3 corner[3] = {{0, -0.45f, 0}, {-2, -1.5f, 2}, {2, -1.5f, 2}};
    const KnmFloat3 edge[3] = {{3, -0.45f, 0}, {-3, -0.45f, 0}, {0, -1.5f, 2}};
    const struct {
        const char* name;
        const KnmFloat3* p;
        uint32_t types;
        bool faceNormal;
    } cases[] = {
        {"corner, both edges flat", corner, 0x00, true},
        {"corner, only the far edge set", corner, 0x0C, true},
        {"corner, edge 0 set", corner, 0x01, false},
        {"corner, edge 2 set", corner, 0x20, false},
        {"edge, flat", edge, 0x00, true},
        {"edge, the others set", edge, 0x3C, true},
        {"edge, set", edge, 0x02, false},
    };
    for (bool cylinder : {true, false})
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + (cylinder ? " (cylinder)" : " (convex)");
            const KnmFloat3 n = NormalOf(c.p[0], c.p[1], c.p[2]);
            const FacetRun r = RunFacet(cylinder, n, c.p[0], c.p[1], c.p[2], 0.5f, c.types);
            ASSERT_TRUE(r.hit) << what;
            EXPECT_LT(r.p.m_distance, -0.04f) << what;
            EXPECT_GT(r.p.m_distance, -0.06f) << what;
            EXPECT_NEAR(r.p.m_pointA.v.y, -0.45f, 1e-4f) << what;
            // The query's own normal leans away from the face normal (the query runs along the
            // line of the centres), but never out of the front side.
            if (c.faceNormal)
                ExpectNear3(r.p.m_normal.v, -n, 1e-6f, what.c_str());
            else
                EXPECT_LT(KnmFloat3_Dot(r.p.m_normal.v, -n), 0.99f) << what;
            EXPECT_LT(KnmFloat3_Dot(r.p.m_normal.v, n), 0.0f) << what;
        }
}

using knm_fixtures::Deepest;
using knm_fixtures::HeightAt;

// The mesh first, the shape (a core sphere moving from `world` to `worldEnd`) second.
std::vector<KnmContactPoint> MeshVsShape(const KnmLargeTriMesh& mesh, const KnmShape& other,
                                         const KnmTransform3& world, const KnmTransform3& worldEnd,
                                         KnmFloat3 meshScale) {
    return knm_fixtures::MeshPair(mesh, other, world, worldEnd, true, meshScale);
}

KnmShape ConvexShape(const KnmConvexMesh& hull) {
    KnmShape s = KnmShape::Defaults();
    s.m_type = kKnmShapeConvexMesh;
    s.m_vecDataPtr[0] = const_cast<KnmConvexMesh*>(&hull);
    return s;
}

TEST(KnmMeshCylinderConvexTest, EveryStorageTypeAndMirroredMeshesAgree) {
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(10, 4);
    std::vector<Mesh> meshes;
    for (uint32_t type : kTypes) meshes.emplace_back(terrain, type, 32);
    const BoxHull hull;
    const KnmShape shapes[2] = {Cylinder(0.4f, 0.3f), ConvexShape(hull.m)};
    const float bottom[2] = {0.3f, 0.5f};
    int touching = 0;
    for (int k = 0; k < 2; ++k)
        for (float x = 1.1f; x < 9.0f; x += 1.93f)
            for (float z = 1.3f; z < 9.0f; z += 2.11f) {
                const float y = HeightAt(x, z) + bottom[k] - 0.08f;
                const KnmTransform3 at = Turned({0, 1, 0}, 0.4f, {x, y, z});
                const KnmTransform3 mirroredAt = Turned({0, 1, 0}, -0.4f, {-x, y, z});
                const std::vector<KnmContactPoint> plain =
                    MeshVsShape(meshes[0].m, shapes[k], at, at, {1, 1, 1});
                ASSERT_FALSE(plain.empty()) << k << " at " << x << ", " << z;
                ++touching;
                const KnmContactPoint* a = Deepest(plain);
                for (size_t m = 0; m < meshes.size(); ++m)
                    for (bool mirrored : {false, true}) {
                        if (m == 0 && !mirrored) continue;
                        const std::string what = std::string(k ? "convex" : "cylinder") + " type " +
                                                 std::to_string(kTypes[m]) + (mirrored ? " mirrored" : "") +
                                                 " at " + std::to_string(x) + ", " + std::to_string(z);
                        const std::vector<KnmContactPoint> got =
                            mirrored ? MeshVsShape(meshes[m].m, shapes[k], mirroredAt, mirroredAt, {-1, 1, 1})
                                     : MeshVsShape(meshes[m].m, shapes[k], at, at, {1, 1, 1});
                        ASSERT_FALSE(got.empty()) << what;
                        const KnmContactPoint* b = Deepest(got);
                        const float flip = mirrored ? -1.0f : 1.0f;
                        EXPECT_NEAR(b->m_distance, a->m_distance, 1e-2f) << what;
                        // Mirrored, the cylinder's single-start query takes another path over
                        // the round side: its point may fall on the other side of the flat-edge
                        // tolerance, so only the depth is compared.
                        if (!mirrored || k == 1)
                            ExpectNear3({flip * b->m_normal.v.x, b->m_normal.v.y, b->m_normal.v.z},
                                        a->m_normal.v, 0.05f, what.c_str());
                        EXPECT_EQ(b->m_subDataA.m_kind & 0x0F, kKnmSubDataFacet) << what;
                        EXPECT_EQ(b->m_subDataA.m_leafId, 3u) << what;
                        EXPECT_EQ(b->m_subDataB.m_leafId, 9u) << what;
                    }
            }
    EXPECT_GT(touching, 20);
}

TEST(KnmMeshCylinderConvexTest, KernelsWithoutCandidatesTakeNothing) {
    const knm_fixtures::Triangles quad = {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 2, 1, 0, 3, 2}};
    const BoxHull hull;
    for (uint32_t type : kTypes) {
        Mesh mesh(quad, type);
        Scratch s;
        KnmContactBuffer out(&s.heap);
        const int32_t depth = s.heap.m_curStack;
        // Fill the heap to its end: an allocation would stop the program.
        s.heap.Allocate(s.heap.GetRestBytes() - 64, 16);
        const int i = type == 7 ? 4 : int(type);
        using Cylinder = uint32_t (*)(KnmHeapManager*, KnmContactBuffer&, const KnmLargeTriMesh&, const void*,
                                      uint8_t, const KnmVec2&, const KnmTransform3&);
        using Convex = uint32_t (*)(KnmHeapManager*, KnmContactBuffer&, const KnmLargeTriMesh&, const void*,
                                    uint8_t, const KnmConvexMesh&, const KnmTransform3&);
        const Cylinder cylinders[] = {&KnmContactIslandCylinderFloat, &KnmContactIslandCylinderQuantized,
                                      &KnmContactIslandCylinderFloatBvh,
                                      &KnmContactIslandCylinderQuantizedBvh,
                                      &KnmContactIslandCylinderCompact};
        const Convex convexes[] = {&KnmContactIslandConvexFloat, &KnmContactIslandConvexQuantized,
                                   &KnmContactIslandConvexFloatBvh, &KnmContactIslandConvexQuantizedBvh,
                                   &KnmContactIslandConvexCompact};
        // Above the quad by more than the cube bound of the flat layouts (h + r = 0.6).
        EXPECT_EQ(cylinders[i](&s.heap, out, mesh.m, mesh.m.m_islands, 0, {0.4f, 0.2f}, At(0.5f, 0.7f, 0.5f)),
                  0u)
            << type;
        EXPECT_EQ(convexes[i](&s.heap, out, mesh.m, mesh.m.m_islands, 0, hull.m, At(0.5f, 0.6f, 0.5f)), 0u)
            << type;
        s.heap.Deallocate();
        EXPECT_EQ(s.heap.m_curStack, depth);
        EXPECT_EQ(out.m_numContacts, 0u);
    }
}

TEST(KnmMeshCoreSphereTest, SeparatingAxes) {
    // A triangle facing +y at height −level with its right angle at (x0, −level, −2) and edge 0
    // along +z; the sphere (r 0.5) at the origin.
    auto tri = [](float x0, float level) {
        return std::vector<KnmFloat3>{{x0, -level, -2}, {x0, -level, 2}, {x0 + 4, -level, -2}};
    };
    const KnmFloat3 up = {0, 1, 0};
    const struct {
        const char* name;
        std::vector<KnmFloat3> v;
        uint32_t types;
        float distance;
        KnmFloat3 normal, pointA, pointB;
    } cases[] = {
        {"resting on the face", tri(-1, 0.4f), 0x15, -0.1f, {0, -1, 0}, {0, -0.4f, 0}, {0, -0.5f, 0}},
        {"off the face, edge 0 typed", tri(0.3f, 0.0f), 0x15, -0.2f, {1, 0, 0}, {0.3f, 0, 0}, {0.5f, 0, 0}},
        {"off the face, edge 0 flat", tri(0.3f, 0.0f), 0x14, -0.2f, {0, -1, 0}, {0.3f, 0, 0}, {0.5f, 0, 0}},
        // Edge 0's line passes through the centre: the face wins though it is 0.5 deep.
        {"edge line through the centre", tri(0.0f, 0.0f), 0x15, -0.5f, {0, -1, 0}, {0, 0, 0}, {0, -0.5f, 0}},
        // Beside a corner, off the face: the corner axis beats the face's −0.4 and the edges'.
        {"beside a corner",
         {{0.3f, -0.1f, 0.3f}, {0.3f, -0.1f, 4.3f}, {4.3f, -0.1f, 0.3f}},
         0x15,
         -0.5f + 0.4358899f,
         KnmFloat3_Normalize({0.3f, -0.1f, 0.3f}),
         {0.3f, -0.1f, 0.3f},
         KnmFloat3_Normalize({0.3f, -0.1f, 0.3f}) * 0.5f},
    };
    for (const auto& c : cases) {
        float d;
        KnmFloat3 normal, A, B;
        KnmContactTriangleCoreSphere(&d, &normal, &A, &B, up, c.v[0], c.v[1], c.v[2], c.types, 0.5f);
        EXPECT_NEAR(d, c.distance, 1e-5f) << c.name;
        ExpectNear3(normal, c.normal, 1e-5f, c.name);
        ExpectNear3(A, c.pointA, 1e-5f, c.name);
        ExpectNear3(B, c.pointB, 1e-5f, c.name);
    }

    // The centre's path against the triangle y = 0 over x, z ≥ 0, x + z ≤ 0.5.
    const KnmFloat3 v0 = {0, 0, 0}, v1 = {0, 0, 0.5f}, v2 = {0.5f, 0, 0};
    const struct {
        const char* name;
        KnmFloat3 S, D;
        bool written;
        float value;
    } paths[] = {
        {"through the face", {0.1f, 1, 0.1f}, {0, -2, 0}, true, 0.0f},
        {"crossing the plane beside it", {1.5f, 1, 0}, {0, -2, 0}, true, 1.0f},
        {"stopping short of the plane", {0.1f, 1, 0.1f}, {0, -0.5f, 0}, false, 0},
        {"moving on behind the plane", {-0.1f, -0.3f, -0.1f}, {0.5f, -0.1f, 0.5f}, false, 0},
        // Not approaching the face: S's signed height, when every corner lies ahead within |D|.
        {"rising from behind", {-0.1f, -0.3f, -0.1f}, {0.5f, 0.05f, 0.5f}, true, -0.3f},
        {"parallel", {-0.1f, 0.2f, -0.1f}, {0.5f, 0, 0.5f}, true, 0.2f},
        {"parallel, a corner behind the start", {0.2f, 0.2f, 0.2f}, {0.5f, 0, 0.5f}, false, 0},
        {"parallel, a corner more than 1 ahead", {-1, 0.2f, -1}, {0.5f, 0, 0.5f}, false, 0},
    };
    for (const auto& p : paths) {
        float value = 12345.0f;
        EXPECT_EQ(KnmSegmentTriangleCrossing(p.S, p.D, v0, v1, v2, &value), p.written) << p.name;
        if (p.written) EXPECT_NEAR(value, p.value, 1e-5f) << p.name;
    }
}

TEST(KnmMeshCoreSphereTest, FastSphereThroughAThinTriangle) {
    const knm_fixtures::Triangles quad = {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 2, 1, 0, 3, 2}};
    const KnmShape core = Core(0.2f);
    for (uint32_t type : kTypes) {
        Mesh mesh(quad, type);
        const std::string what = "type " + std::to_string(type);
        // From 0.6 above the face to 0.6 below it in one step, over the second triangle: its
        // face axis at the first pose, marked as crossing. The first triangle's best axis is the
        // line of the diagonal they share, which is flat: the face normal, not crossed.
        const std::vector<KnmContactPoint> fast =
            MeshVsShape(mesh.m, core, At(0.3f, 0.6f, 0.6f), At(0.3f, -0.6f, 0.6f), {1, 1, 1});
        ASSERT_EQ(fast.size(), 2u) << what;
        const bool faceFirst = fast[0].m_subDataA.m_userValue == 1001;
        const KnmContactPoint &face = fast[faceFirst ? 0 : 1], &edge = fast[faceFirst ? 1 : 0];
        EXPECT_NEAR(face.m_distance, 0.4f, 1e-4f) << what;
        ExpectNear3(face.m_normal.v, {0, -1, 0}, 1e-4f, what.c_str());
        ExpectNear3(face.m_pointA.v, {0.3f, 0, 0.6f}, 1e-3f, what.c_str());
        ExpectNear3(face.m_pointB.v, {0, -0.2f, 0}, 1e-4f, what.c_str());
        EXPECT_EQ(face.m_subDataA.m_kind, kKnmSubDataFacet | kKnmSubDataOverride) << what;
        EXPECT_EQ(face.m_subDataA.m_leafId, 3u) << what;
        EXPECT_EQ(face.m_subDataB.m_leafId, 9u) << what;
        EXPECT_NEAR(edge.m_distance, 0.6f - 0.2f * 0.6f / std::sqrt(0.405f), 1e-4f) << what;
        ExpectNear3(edge.m_normal.v, {0, -1, 0}, 1e-4f, what.c_str());
        ExpectNear3(edge.m_pointA.v, {0.45f, 0, 0.45f}, 1e-3f, what.c_str());
        EXPECT_EQ(edge.m_subDataA.m_kind, kKnmSubDataFacet) << what;
        EXPECT_EQ(edge.m_subDataA.m_userValue, 1000u) << what;
        // The compact type's quad names its triangles n and n + 1.
        if (type == kKnmMeshTypeCompressed)
            EXPECT_EQ(face.m_subDataA.m_facetId, edge.m_subDataA.m_facetId + 1) << what;

        // Hovering just above the face: points, none crossing.
        const std::vector<KnmContactPoint> still =
            MeshVsShape(mesh.m, core, At(0.3f, 0.25f, 0.6f), At(0.3f, 0.25f, 0.6f), {1, 1, 1});
        ASSERT_FALSE(still.empty()) << what;
        for (const KnmContactPoint& q : still) EXPECT_EQ(q.m_subDataA.m_kind, kKnmSubDataFacet) << what;
        // Its centre under the face by more than r: the sphere has passed the triangle.
        EXPECT_TRUE(
            MeshVsShape(mesh.m, core, At(0.5f, -0.3f, 0.5f), At(0.5f, -0.3f, 0.5f), {1, 1, 1}).empty())
            << what;
        // A sweep whose bound misses the mesh.
        EXPECT_TRUE(MeshVsShape(mesh.m, core, At(3, 2, 3), At(3, 1, 3), {1, 1, 1}).empty()) << what;
    }
}

TEST(KnmMeshCoreSphereTest, EveryStorageTypeAndMirroredMeshesAgree) {
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(10, 4);
    std::vector<Mesh> meshes;
    for (uint32_t type : kTypes) meshes.emplace_back(terrain, type, 32);
    const KnmShape core = Core(0.3f);
    int crossing = 0;
    for (float x = 1.1f; x < 9.0f; x += 1.37f)
        for (float z = 1.3f; z < 9.0f; z += 1.61f) {
            const float y = HeightAt(x, z);
            const auto run = [&](size_t m, float sx) {
                return MeshVsShape(meshes[m].m, core, At(sx * x, y + 0.5f, z), At(sx * x, y - 0.7f, z),
                                   {sx, 1, 1});
            };
            const std::vector<KnmContactPoint> plain = run(0, 1);
            ASSERT_FALSE(plain.empty()) << x << ", " << z;
            const KnmContactPoint* a = Deepest(plain);
            crossing += (a->m_subDataA.m_kind & kKnmSubDataOverride) ? 1 : 0;
            for (size_t m = 0; m < meshes.size(); ++m)
                for (float sx : {1.0f, -1.0f}) {
                    const std::string what = "type " + std::to_string(kTypes[m]) +
                                             (sx < 0 ? " mirrored" : "") + " at " + std::to_string(x) + ", " +
                                             std::to_string(z);
                    const std::vector<KnmContactPoint> got = run(m, sx);
                    ASSERT_FALSE(got.empty()) << what;
                    const KnmContactPoint* b = Deepest(got);
                    EXPECT_NEAR(b->m_distance, a->m_distance, 2e-3f) << what;
                    ExpectNear3({sx * b->m_normal.v.x, b->m_normal.v.y, b->m_normal.v.z}, a->m_normal.v,
                                1e-2f, what.c_str());
                    EXPECT_EQ(b->m_subDataA.m_kind, a->m_subDataA.m_kind) << what;
                }
        }
    EXPECT_GT(crossing, 10);
}

TEST(KnmMeshCylinderConvexTest, SliverTrianglesAreSkippedByEveryFamily) {
    // The quad with a sliver beside it whose corners collapse to a line (user value 1002).
    knm_fixtures::Triangles t = {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 2, 1, 0, 3, 2}};
    t.verts.push_back({1.0f, 0.0f, 0.5f});
    t.verts.push_back({1.0f, 0.0f, 0.50000006f});
    t.indices.insert(t.indices.end(), {1, 4, 5});
    const BoxHull hull;
    const KnmShape cylinder = Cylinder(0.3f, 0.2f), convex = ConvexShape(hull.m), core = Core(0.3f);
    for (uint32_t type : kTypes) {
        Mesh mesh(t, type);
        const struct {
            const char* name;
            std::vector<KnmContactPoint> points;
        } runs[] = {
            {"cylinder",
             MeshVsShape(mesh.m, cylinder, At(0.8f, 0.15f, 0.5f), At(0.8f, 0.15f, 0.5f), {1, 1, 1})},
            {"convex", MeshVsShape(mesh.m, convex, At(0.7f, 0.45f, 0.5f), At(0.7f, 0.45f, 0.5f), {1, 1, 1})},
            {"core sphere",
             MeshVsShape(mesh.m, core, At(0.9f, 0.5f, 0.5f), At(0.9f, -0.5f, 0.5f), {1, 1, 1})},
        };
        for (const auto& run : runs) {
            const std::string what = std::string(run.name) + " type " + std::to_string(type);
            ASSERT_FALSE(run.points.empty()) << what;
            for (const KnmContactPoint& p : run.points) {
                EXPECT_TRUE(std::isfinite(p.m_distance)) << what;
                EXPECT_TRUE(std::isfinite(p.m_normal.v.x) && std::isfinite(p.m_normal.v.y) &&
                            std::isfinite(p.m_normal.v.z))
                    << what;
                EXPECT_NE(p.m_subDataA.m_userValue, 1002u) << what;
            }
        }
    }
}

} // namespace
