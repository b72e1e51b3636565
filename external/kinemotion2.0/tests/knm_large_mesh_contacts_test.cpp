// Shapes against large meshes: the sphere's facet test, the kernel helpers, the island kernels in
// every storage type, the dispatch and the pair routines.
#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"
#include "external/kinemotion2.0/tests/knm_mesh_geometry_fixtures.h"
#include "external/kinemotion2.0/tests/knm_mesh_pair_fixtures.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mesh_kernel_helpers.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace knm_compound_fixtures;

// The unit square at y = 0 over x, z in [0, 1], facing +y.
knm_fixtures::Triangles UpQuad() {
    return {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 2, 1, 0, 3, 2}};
}

using knm_fixtures::kTypes;
using knm_fixtures::Mesh;

struct FacetCase {
    const char* name;
    KnmFloat3 p0, p1, p2;
    float thickness, a0;
    uint32_t edgeTypes;
    bool hit;
    float distance;
    KnmFloat3 normal, pointA, pointB;
};

// A square-cornered triangle in the plane y = level, its right angle at (x0, level, −2), the
// edge 0 along +z at x = x0; normal +y.
FacetCase Tri(const char* name, float x0, float level, float thickness, float a0, uint32_t edgeTypes,
              bool hit, float distance, KnmFloat3 normal, KnmFloat3 pointA, KnmFloat3 pointB) {
    return {
        name,   {x0, level, -2}, {x0, level, 2}, {x0 + 4, level, -2}, thickness, a0, edgeTypes, hit, distance,
        normal, pointA,          pointB};
}

TEST(KnmLargeMeshContactsTest, SphereAgainstOneFacet) {
    const KnmFloat3 down = {0, -1, 0}, right = {1, 0, 0};
    const FacetCase cases[] = {
        Tri("centre exactly r above the face", -1, -1.0f, 0.5f, 0, 0x15, false, 0, {}, {}, {}),
        Tri("half a radius above the face", -1, -0.5f, 0.5f, 0, 0x15, true, -0.5f, down, {0, -0.5f, 0}, down),
        Tri("inside the slab below the face", -1, 0.3f, 0.5f, 0, 0x15, true, -1.3f, down, {0, 0.3f, 0}, down),
        Tri("below the slab's back plane", -1, 1.5f, 0.4f, 0, 0x15, false, 0, {}, {}, {}),
        Tri("on the face", -1, 0.0f, 0.5f, 0, 0x15, true, -1.0f, down, {0, 0, 0}, down),
        Tri("beside a convex edge", 0.5f, 0.0f, 0.5f, 0, 0x15, true, -0.5f, right, {0.5f, 0, 0}, right),
        Tri("beside a concave edge", 0.5f, 0.0f, 0.5f, 0, 0x16, true, -0.5f, right, {0.5f, 0, 0}, right),
        Tri("beside a flat edge", 0.5f, 0.0f, 0.5f, 0, 0x14, true, -0.5f, down, {0.5f, 0, 0}, right),
        Tri("more than r outside an edge", 1.05f, 0.0f, 0.5f, 0, 0x15, false, 0, {}, {}, {}),
        // Deep under the face near edge 0: a convex edge with an angle tilts its wall over the
        // centre; the same angle on a flat or concave edge tilts nothing.
        Tri("tilted convex wall", -0.2f, 1.5f, 3.0f, 1.5f, 0x15, false, 0, {}, {}, {}),
        Tri("angle on a flat edge", -0.2f, 1.5f, 3.0f, 1.5f, 0x14, true, -2.5f, down, {0, 1.5f, 0}, down),
        Tri("angle on a concave edge", -0.2f, 1.5f, 3.0f, 1.5f, 0x16, true, -2.5f, down, {0, 1.5f, 0}, down),
    };
    for (const FacetCase& c : cases) {
        Scratch s;
        KnmContactBuffer buffer(&s.heap);
        const bool hit = KnmContactTriangleSphere(buffer, 7, {0, 1, 0}, c.p0, c.p1, c.p2, c.thickness, c.a0,
                                                  0.0f, 0.0f, c.edgeTypes, 1.0f);
        ASSERT_EQ(hit, c.hit) << c.name;
        ASSERT_EQ(buffer.m_numContacts, c.hit ? 1u : 0u) << c.name;
        if (!c.hit) continue;
        const KnmContactPoint& p = buffer.m_contacts[0];
        EXPECT_NEAR(p.m_distance, c.distance, 1e-5f) << c.name;
        ExpectNear3(p.m_normal.v, c.normal, 1e-5f, c.name);
        ExpectNear3(p.m_pointA.v, c.pointA, 1e-5f, c.name);
        ExpectNear3(p.m_pointB.v, c.pointB, 1e-5f, c.name);
        EXPECT_EQ(p.m_subDataA.m_facetId, 7) << c.name;
    }
}

TEST(KnmLargeMeshContactsTest, CornerRuleNeedsEveryEdgeThereFlat) {
    // Closest point at corner p0 = (0.3, 0, 0.3): edges 0 and 2 meet there.
    const KnmFloat3 p0 = {0.3f, 0, 0.3f}, p1 = {0.3f, 0, 4.3f}, p2 = {4.3f, 0, 0.3f};
    const KnmFloat3 outward = KnmFloat3_Normalize(p0);
    const struct {
        uint32_t types;
        KnmFloat3 normal;
    } cases[] = {{0x10, outward}, {0x01, outward}, {0x04, {0, -1, 0}}, {0x00, {0, -1, 0}}};
    for (const auto& c : cases) {
        Scratch s;
        KnmContactBuffer buffer(&s.heap);
        ASSERT_TRUE(KnmContactTriangleSphere(buffer, 0, {0, 1, 0}, p0, p1, p2, 0.5f, 0, 0, 0, c.types, 1.0f));
        ExpectNear3(buffer.m_contacts[0].m_normal.v, c.normal, 1e-5f, std::to_string(c.types).c_str());
    }
}

TEST(KnmLargeMeshContactsTest, FeatureMasksWeightsAndFacetSelection) {
    const struct {
        float w1, w2;
        uint32_t mask;
    } masks[] = {{0, 0, 0x33},
                 {1, 0, 0x0F},
                 {0, 1, 0x3C},
                 {0.5f, 0, 0x03},
                 {0, 0.5f, 0x30},
                 {0.5f, 0.5f, 0x0C},
                 {0.3f, 0.3f, 0},
                 {0.49995f, 0.49995f, 0},
                 {0.49996f, 0.49996f, 0x0C}};
    for (const auto& m : masks)
        EXPECT_EQ(KnmTriangleFeatureEdgeMask(m.w1, m.w2), m.mask) << m.w1 << " " << m.w2;

    const KnmSlot3 tri[3] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{0, 0, 1}, 0}};
    float w1, w2;
    KnmTriangleBarycentric({1, 5, 0}, tri, &w1, &w2); // off the plane: its projection's weights
    EXPECT_FLOAT_EQ(w1, 1.0f);
    EXPECT_FLOAT_EQ(w2, 0.0f);
    KnmTriangleBarycentric({0, 0, 1}, tri, &w1, &w2);
    EXPECT_FLOAT_EQ(w1, 0.0f);
    EXPECT_FLOAT_EQ(w2, 1.0f);

    EXPECT_EQ(KnmTriangleWeight16(std::nanf("")), 0);
    EXPECT_EQ(KnmTriangleWeight16(-0.5f), 0);
    EXPECT_EQ(KnmTriangleWeight16(1.5f), 65535);
    EXPECT_EQ(KnmTriangleWeight16(0.5f), 32767);

    // A query box touching a facet box on one face keeps the facet; a gap drops it.
    const knm_fixtures::Triangles quad = UpQuad(); // x, z in [0, 1], y = 0
    Mesh flatOwner(quad, kKnmMeshTypeFloat);
    KnmLargeTriMesh& flat = flatOwner.m;
    const auto& island = static_cast<const KnmMeshIslandFlat*>(flat.m_islands)[0];
    uint8_t list[64];
    EXPECT_EQ(KnmIslandFacetScanFloat(island, {0.5f, 1.0f, 0.5f}, {0.5f, 1.0f, 0.5f}, list), 2u);
    EXPECT_EQ(KnmIslandFacetScanFloat(island, {0.5f, 1.0f, 0.5f}, {0.5f, 0.999f, 0.5f}, list), 0u);
    Mesh treeOwner(quad, kKnmMeshTypeBvhFloat);
    KnmLargeTriMesh& tree = treeOwner.m;
    const auto& treeIsland = static_cast<const KnmMeshIslandTree*>(tree.m_islands)[0];
    EXPECT_EQ(KnmIslandFacetTreeQuery(treeIsland, {-1, -1, -1}, {2, 2, 2}, list), 2u);
    EXPECT_EQ(KnmIslandFacetTreeQuery(treeIsland, {-1, 0.5f, -1}, {2, 2, 2}, list), 0u);
}

// The walks' lane decode against the scalar one: each node's bytes read from the node itself
// (its neighbouring fields hold other bytes), the same box to the bit, the same apart answer on
// touching, one-step-apart and NaN queries.
TEST(KnmLargeMeshContactsTest, TreeBoxesInLanesMatchTheScalarDecode) {
    uint32_t s = 4321;
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    auto unit = [&] { return float(next()) / float(1u << 24); };
    auto bits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int i = 0; i < 2000; ++i) {
        KnmFloat3 pmin = {unit() * 20 - 10, unit() * 20 - 10, unit() * 20 - 10};
        KnmFloat3 pmax = pmin + KnmFloat3{unit() * 8, i % 7 == 0 ? 0.0f : unit() * 8, unit() * 8};
        KnmIslandBvhNode facetNode;
        KnmLargeMeshBvhNode islandNode;
        std::memset(&facetNode, 0xA5, sizeof facetNode);
        std::memset(&islandNode, 0x5A, sizeof islandNode);
        for (int b = 0; b < 6; ++b) facetNode.m_box[b] = islandNode.m_box[b] = uint8_t(next());
        if (i < 4)
            std::memset(facetNode.m_box, i == 0 ? 0 : 255, 6),
                std::memcpy(islandNode.m_box, facetNode.m_box, 6);
        KnmFloat3 lo, hi;
        KnmDecodeTreeNodeBox(pmin, pmax, facetNode.m_box, &lo, &hi);
        const KnmTreeBox4 parent = {KnmTreeLanes(pmin), KnmTreeLanes(pmax)};
        for (const KnmTreeBox4& lanes : {KnmDecodeTreeNodeBox4(parent, KnmTreeBoxBits(facetNode)),
                                         KnmDecodeTreeNodeBox4(parent, KnmTreeBoxBits(islandNode))}) {
            alignas(16) float l[4], h[4];
            _mm_store_ps(l, lanes.lo);
            _mm_store_ps(h, lanes.hi);
            ASSERT_TRUE(bits(l[0], lo.x) && bits(l[1], lo.y) && bits(l[2], lo.z)) << i;
            ASSERT_TRUE(bits(h[0], hi.x) && bits(h[1], hi.y) && bits(h[2], hi.z)) << i;
            // Queries touching the box on a face, one step clear of it, and NaN on an axis.
            for (int axis = 0; axis < 3; ++axis) {
                KnmFloat3 qmin = hi, qmax = hi + KnmFloat3{1, 1, 1};
                float* q = &qmin.x;
                q[axis] = std::nextafter(q[axis], 100.0f);
                const float nan = std::nanf("");
                const KnmFloat3 qs[][2] = {
                    {hi, qmax}, {qmin, qmax}, {lo - KnmFloat3{1, 1, 1}, lo}, {{nan, lo.y, lo.z}, hi}};
                for (const auto& box : qs) {
                    const bool apart = hi.x < box[0].x || lo.x > box[1].x || hi.y < box[0].y ||
                                       lo.y > box[1].y || hi.z < box[0].z || lo.z > box[1].z;
                    EXPECT_EQ(KnmTreeBoxApart(lanes, KnmTreeLanes(box[0]), KnmTreeLanes(box[1])), apart) << i;
                }
            }
        }
    }
}

// The float kernel against the facet test run on each candidate with the edges' angles as
// radians (cosine and sine computed, not looked up; every corner decoded before the face test):
// the same points in the same order on a bumped terrain whose convex edges tilt their walls.
TEST(KnmLargeMeshContactsTest, KernelsMatchTheFacetTestOnTiltedWalls) {
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(12, 4);
    Mesh owner(terrain, kKnmMeshTypeFloat);
    const KnmLargeTriMesh& mesh = owner.m;
    std::vector<__int128> bytes(1 << 12);
    KnmHeapManager heap{};
    heap.Initialize(bytes.data(), uint32_t(bytes.size() * 16));
    const float r = 0.45f;
    int tilted = 0, points = 0;
    // Centres below the face too, where the tilted walls decide.
    for (float x = 0.4f; x < 11.6f; x += 0.31f)
        for (float z = 0.35f; z < 11.6f; z += 0.37f)
            for (float lift : {0.3f, 0.05f, -0.2f, -0.4f}) {
                const KnmFloat3 c = {x, knm_fixtures::HeightAt(x, z) + lift, z};
                for (uint32_t i = 0; i < mesh.m_numIslands; ++i) {
                    const auto& island = static_cast<const KnmMeshIslandFlat*>(mesh.m_islands)[i];
                    KnmContactBuffer got(&heap);
                    KnmContactIslandSphereFloat(&heap, got, mesh, &island, 0, r,
                                                KnmTransform3_FromTranslation(KnmVector3_Load(c)));
                    KnmContactBuffer want(&heap);
                    uint8_t list[64];
                    const uint32_t n = KnmIslandFacetScanFloat(island, c, {r, r, r}, list);
                    const auto* facets = static_cast<const KnmIslandFacet0*>(island.m_facets);
                    const auto* verts = static_cast<const KnmFloat3*>(island.m_verts);
                    const auto* edges = static_cast<const KnmIslandEdge*>(island.m_edges);
                    for (uint32_t k = 0; k < n; ++k) {
                        const KnmIslandFacet0& f = facets[list[k]];
                        float a[3];
                        uint32_t types = 0;
                        for (int e = 0; e < 3; ++e) {
                            a[e] = float(edges[f.m_edges[e]].m_angle) * 0.0061599859f;
                            types |= uint32_t(edges[f.m_edges[e]].m_kind & 3u) << (2 * e);
                            tilted += (types >> (2 * e) & 1u) && a[e] > 0.0f ? 1 : 0;
                        }
                        const KnmFloat3 nrm =
                            f.m_normal * (1.0f / std::sqrt(KnmFloat3_Dot(f.m_normal, f.m_normal)));
                        KnmContactTriangleSphere(want, list[k], nrm, verts[f.m_verts[0]] - c,
                                                 verts[f.m_verts[1]] - c, verts[f.m_verts[2]] - c,
                                                 f.m_thickness, a[0], a[1], a[2], types, r);
                    }
                    ASSERT_EQ(got.m_numContacts, want.m_numContacts) << x << " " << z;
                    for (uint32_t p = 0; p < got.m_numContacts; ++p, ++points) {
                        const KnmContactPoint &g = got.m_contacts[p], &w = want.m_contacts[p];
                        EXPECT_NEAR(g.m_distance, w.m_distance, 1e-5f);
                        ExpectNear3(g.m_normal.v, w.m_normal.v, 1e-5f, "normal");
                        ExpectNear3(g.m_pointA.v, w.m_pointA.v + c, 1e-5f, "point on the mesh");
                        ExpectNear3(g.m_pointB.v, w.m_pointB.v, 1e-5f, "point on the sphere");
                    }
                }
            }
    EXPECT_GT(tilted, 50);
    EXPECT_GT(points, 100);
}

// The pair routine with the mesh as A (or B) and a sphere; the heap's stack is checked around it.
struct Contacts {
    std::vector<KnmContactPoint> points;
};
Contacts MeshVsShape(const KnmLargeTriMesh& mesh, const KnmShape& other, const KnmTransform3& otherWorld,
                     bool meshFirst = true, KnmFloat3 meshScale = {1, 1, 1}, int32_t meshIndex = 3) {
    return {knm_fixtures::MeshPair(mesh, other, otherWorld, otherWorld, meshFirst, meshScale, meshIndex)};
}

const KnmContactPoint* Deepest(const Contacts& c) {
    return knm_fixtures::Deepest(c.points);
}

using knm_fixtures::HeightAt;

TEST(KnmLargeMeshContactsTest, EveryStorageTypeGivesTheSameContacts) {
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(12, 4);
    std::vector<Mesh> meshes;
    for (uint32_t type : kTypes) meshes.emplace_back(terrain, type, 32);
    const KnmShape sphere = Sphere(0.45f);
    int touching = 0;
    for (float x = 0.6f; x < 11.5f; x += 1.37f)
        for (float z = 0.3f; z < 11.5f; z += 1.61f) {
            const float y = HeightAt(x, z) + 0.3f;
            const KnmTransform3 at = At(x, y, z);
            // Each type against float storage of its own kind of walk (tight) and against type 0
            // (loose: of two near points within the buffer's merge radius either may stay).
            Contacts got[5];
            for (size_t m = 0; m < meshes.size(); ++m) got[m] = MeshVsShape(meshes[m].m, sphere, at);
            touching += got[0].points.empty() ? 0 : 1;
            for (size_t m = 1; m < meshes.size(); ++m) {
                const std::string what = "type " + std::to_string(kTypes[m]) + " at " + std::to_string(x) +
                                         ", " + std::to_string(z);
                for (size_t r : {size_t(0), size_t(kTypes[m] == kKnmMeshTypeQuantized ? 0 : 2)}) {
                    if (r == m) continue;
                    const bool tight = r != 0 || m == 1;
                    ASSERT_EQ(got[m].points.size(), got[r].points.size()) << what;
                    if (got[r].points.empty()) continue;
                    const KnmContactPoint* a = Deepest(got[r]);
                    const KnmContactPoint* b = Deepest(got[m]);
                    const float tol = tight ? 2e-3f : 1.5e-2f;
                    EXPECT_NEAR(b->m_distance, a->m_distance, 2e-3f) << what;
                    ExpectNear3(b->m_normal.v, a->m_normal.v, tol, what.c_str());
                    ExpectNear3(b->m_pointA.v, a->m_pointA.v, tol, what.c_str());
                    ExpectNear3(b->m_pointB.v, a->m_pointB.v, tol, what.c_str());
                    EXPECT_EQ(b->m_subDataA.m_kind & 0x0F, kKnmSubDataFacet) << what;
                    EXPECT_EQ(b->m_subDataA.m_leafId, 3u) << what;
                    // The same records in the same walk order name the same triangle; quads and
                    // per-triangle trees may keep the other of two touching near points.
                    if (tight && kTypes[m] != kKnmMeshTypeCompressed)
                        EXPECT_EQ(b->m_subDataA.m_userValue, a->m_subDataA.m_userValue) << what;
                }
            }
        }
    EXPECT_GT(touching, 20);
}

TEST(KnmLargeMeshContactsTest, MirroredMeshGivesMirroredContacts) {
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(8, 4);
    const KnmShape sphere = Sphere(0.45f);
    for (uint32_t type : kTypes) {
        Mesh meshOwner(terrain, type, 32);
        KnmLargeTriMesh& mesh = meshOwner.m;
        for (float x : {1.3f, 3.5f, 6.2f}) {
            const float z = 2.7f, y = HeightAt(x, z) + 0.3f;
            const Contacts plain = MeshVsShape(mesh, sphere, At(x, y, z));
            const Contacts mirrored = MeshVsShape(mesh, sphere, At(-x, y, z), true, {-1, 1, 1});
            const std::string what = "type " + std::to_string(type) + " x " + std::to_string(x);
            ASSERT_EQ(mirrored.points.size(), plain.points.size()) << what;
            ASSERT_FALSE(plain.points.empty()) << what;
            const KnmContactPoint *a = Deepest(plain), *b = Deepest(mirrored);
            EXPECT_NEAR(b->m_distance, a->m_distance, 1e-4f) << what;
            ExpectNear3(b->m_normal.v, {-a->m_normal.v.x, a->m_normal.v.y, a->m_normal.v.z}, 1e-4f,
                        what.c_str());
            ExpectNear3(b->m_pointB.v, {-a->m_pointB.v.x, a->m_pointB.v.y, a->m_pointB.v.z}, 1e-4f,
                        what.c_str());
            ExpectNear3(b->m_pointA.v, a->m_pointA.v, 1e-4f, what.c_str()); // the mesh's own frame
            // The stored weights name the reversed corners: V1 stays, V0 and V2 change places.
            if (type != kKnmMeshTypeCompressed) {
                const float a0 = 1.0f - (a->m_subDataA.m_weight1 + a->m_subDataA.m_weight2) / 65535.0f;
                EXPECT_NEAR(b->m_subDataA.m_weight1 / 65535.0f, a->m_subDataA.m_weight1 / 65535.0f, 1e-3f)
                    << what;
                EXPECT_NEAR(b->m_subDataA.m_weight2 / 65535.0f, a0, 1e-3f) << what;
            }
        }
    }
}

TEST(KnmLargeMeshContactsTest, ExchangedPairScaledSphereAndSubData) {
    const knm_fixtures::Triangles quad = UpQuad(); // y = 0, x and z in [0, 1]
    for (uint32_t type : kTypes) {
        Mesh meshOwner(quad, type);
        KnmLargeTriMesh& mesh = meshOwner.m;
        const std::string what = "type " + std::to_string(type);
        // Radius 0.25 at scale 2: half a unit, 0.4 above the face. Its world transform carries the
        // scale, as the detection stage builds it.
        KnmShape sphere = Sphere(0.25f);
        sphere.m_scale = {2, 2, 2};
        KnmTransform3 at = At(0.8f, 0.4f, 0.2f);
        for (int c = 0; c < 3; ++c) at.col[c] = _mm_mul_ps(at.col[c], _mm_set1_ps(2.0f));
        const Contacts a = MeshVsShape(mesh, sphere, at);
        const Contacts b = MeshVsShape(mesh, sphere, at, false);
        ASSERT_EQ(a.points.size(), 1u) << what;
        ASSERT_EQ(b.points.size(), 1u) << what;
        const KnmContactPoint &p = a.points[0], &q = b.points[0];
        EXPECT_NEAR(p.m_distance, -0.1f, 1e-3f) << what;
        ExpectNear3(p.m_normal.v, {0, -1, 0}, 1e-4f, what.c_str());
        ExpectNear3(p.m_pointA.v, {0.8f, 0, 0.2f}, 1e-3f, what.c_str());
        ExpectNear3(p.m_pointB.v, {0, -0.5f, 0}, 1e-4f, what.c_str());
        EXPECT_EQ(p.m_subDataA.m_kind, kKnmSubDataFacet) << what;
        EXPECT_EQ(p.m_subDataA.m_leafId, 3u) << what;
        EXPECT_EQ(p.m_subDataB.m_kind, kKnmSubDataShape) << what;
        EXPECT_EQ(p.m_subDataB.m_leafId, 9u) << what;
        EXPECT_TRUE(p.m_subDataA.m_userValue == 1000 || p.m_subDataA.m_userValue == 1001) << what;
        EXPECT_GT(p.m_subDataA.m_weight1 + p.m_subDataA.m_weight2, 0) << what;
        // Exchanged: the same point with the sides and the normal turned round.
        EXPECT_FLOAT_EQ(q.m_distance, p.m_distance) << what;
        ExpectNear3(q.m_normal.v, -p.m_normal.v, 0, what.c_str());
        ExpectNear3(q.m_pointA.v, p.m_pointB.v, 0, what.c_str());
        ExpectNear3(q.m_pointB.v, p.m_pointA.v, 0, what.c_str());
        EXPECT_EQ(q.m_subDataB.m_leafId, 3u) << what;
        EXPECT_EQ(q.m_subDataA.m_leafId, 9u) << what;
        // Far away: nothing, and the heap checks of MeshVsShape still hold.
        EXPECT_TRUE(MeshVsShape(mesh, sphere, At(5, 5, 5)).points.empty()) << what;
        EXPECT_TRUE(MeshVsShape(mesh, sphere, At(0.5f, 0.51f, 0.5f)).points.empty()) << what;
    }
}

TEST(KnmLargeMeshContactsTest, TreeWalksKeepEveryIslandTheyMeet) {
    // A core sphere sunk into a terrain of small islands: the tree walk meets more islands than
    // it holds at a time, and its unique points are the flat scan's (the two number islands and
    // facets their own ways, so points are matched by place).
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(16, 4);
    const std::pair<uint32_t, uint32_t> pairs[] = {{kKnmMeshTypeFloat, kKnmMeshTypeBvhFloat},
                                                   {kKnmMeshTypeQuantized, kKnmMeshTypeBvhQuantized}};
    for (const auto& [flatType, treeType] : pairs) {
        const Mesh flat(terrain, flatType, 4), tree(terrain, treeType, 4);
        const KnmTransform3 at = At(8.3f, HeightAt(8, 8) + 1.2f, 7.6f);
        const std::vector<KnmContactPoint> want = knm_fixtures::MeshPair(flat.m, Core(2.0f), at, at),
                                           got = knm_fixtures::MeshPair(tree.m, Core(2.0f), at, at);
        const std::string what = "types " + std::to_string(flatType) + ", " + std::to_string(treeType);
        ASSERT_EQ(got.size(), want.size()) << what;
        std::vector<uint16_t> islands;
        for (const KnmContactPoint& p : got) {
            const bool found = std::any_of(want.begin(), want.end(), [&](const KnmContactPoint& q) {
                return KnmFloat3_LengthSq(p.m_pointA.v - q.m_pointA.v) < 1e-6f &&
                       std::fabs(p.m_distance - q.m_distance) < 1e-4f;
            });
            EXPECT_TRUE(found) << what << ": no flat point at " << p.m_pointA.v.x << ", " << p.m_pointA.v.z;
            islands.push_back(p.m_subDataA.m_islandId);
        }
        std::sort(islands.begin(), islands.end());
        EXPECT_GT(std::unique(islands.begin(), islands.end()) - islands.begin(), 16) << what;
    }
}

TEST(KnmLargeMeshContactsTest, KernelWithoutCandidatesTakesNothing) {
    const knm_fixtures::Triangles quad = UpQuad();
    for (uint32_t type : kTypes) {
        Mesh meshOwner(quad, type);
        KnmLargeTriMesh& mesh = meshOwner.m;
        Scratch s;
        KnmContactBuffer out(&s.heap);
        const int32_t depth = s.heap.m_curStack;
        const uint32_t bytes = s.heap.GetAllocatedBytes();
        using Kernel = uint32_t (*)(KnmHeapManager*, KnmContactBuffer&, const KnmLargeTriMesh&, const void*,
                                    uint8_t, float, const KnmTransform3&);
        const Kernel kernel = type == 0   ? &KnmContactIslandSphereFloat
                              : type == 1 ? &KnmContactIslandSphereQuantized
                              : type == 2 ? &KnmContactIslandSphereFloatBvh
                              : type == 3 ? &KnmContactIslandSphereQuantizedBvh
                                          : &KnmContactIslandSphereCompact;
        // Fill the heap to its end: an allocation would stop the program.
        s.heap.Allocate(s.heap.GetRestBytes() - 64, 16);
        EXPECT_EQ(kernel(&s.heap, out, mesh, mesh.m_islands, 0, 0.2f, At(0.5f, 3, 0.5f)), 0u) << type;
        s.heap.Deallocate();
        EXPECT_EQ(s.heap.m_curStack, depth);
        EXPECT_EQ(s.heap.GetAllocatedBytes(), bytes);
    }
}

TEST(KnmLargeMeshContactsTest, SliverTrianglesAreSkippedInEveryType) {
    // The quad with a sliver beside it whose corners collapse to a line.
    knm_fixtures::Triangles t = UpQuad();
    t.verts.push_back({1.0f, 0.0f, 0.5f});
    t.verts.push_back({1.0f, 0.0f, 0.50000006f});
    t.indices.insert(t.indices.end(), {1, 4, 5});
    for (uint32_t type : kTypes) {
        Mesh meshOwner(t, type);
        KnmLargeTriMesh& mesh = meshOwner.m;
        const std::string what = "type " + std::to_string(type);
        for (const KnmShape& shape :
             {Sphere(0.3f), Capsule(0.2f, 0.3f), Shape(kKnmShapeBox, 0.2f, 0.3f, 0.2f)}) {
            const Contacts c = MeshVsShape(mesh, shape, At(0.9f, 0.2f, 0.5f));
            ASSERT_FALSE(c.points.empty()) << what << " shape " << int(shape.m_type);
            for (const KnmContactPoint& p : c.points) {
                EXPECT_TRUE(std::isfinite(p.m_distance)) << what;
                EXPECT_TRUE(std::isfinite(p.m_normal.v.x) && std::isfinite(p.m_normal.v.y) &&
                            std::isfinite(p.m_normal.v.z))
                    << what;
                EXPECT_NE(p.m_subDataA.m_userValue, 1002u) << what;
            }
        }
    }
}

TEST(KnmLargeMeshContactsTest, CompoundChildrenAgainstTheMesh) {
    const knm_fixtures::Triangles quad = UpQuad();
    for (uint32_t type : kTypes) {
        const std::string what = "type " + std::to_string(type);
        Mesh meshOwner(quad, type);
        KnmLargeTriMesh& mesh = meshOwner.m; // one island: tree flags 9
        KnmShape meshShape = KnmShape::Defaults();
        meshShape.m_type = kKnmShapeLargeTriMesh;
        meshShape.m_vecDataPtr[0] = &mesh;
        Compound compound(4);
        compound.Add(Placed(Sphere(5.0f), {40, 0, 0})); // far from the mesh
        KnmShape child = Placed(Sphere(0.25f), {0.3f, 0.0f, 0.0f});
        child.m_userData = 0x1122334455667788ull;
        compound.Add(child);
        const KnmTransform3 identity = At(0, 0, 0), compoundAt = At(0.2f, 0.2f, 0.5f);
        for (bool meshFirst : {false, true}) {
            Scratch s;
            KnmContactBuffer out(&s.heap);
            const int32_t depth = s.heap.m_curStack;
            if (meshFirst)
                KnmContact_LargeMeshVsCompound(&s.heap, &out, &meshShape, identity, identity, identity, 4,
                                               &compound.shape, identity, compoundAt, compoundAt, 6, 0.0f);
            else
                KnmContact_CompoundVsLargeMesh(&s.heap, &out, &compound.shape, identity, compoundAt,
                                               compoundAt, 6, &meshShape, identity, identity, identity, 4,
                                               0.0f);
            EXPECT_EQ(s.heap.m_curStack, depth) << what;
            ASSERT_EQ(out.m_numContacts, 1u) << what;
            const KnmContactPoint& p = out.m_contacts[0];
            const KnmSubData& childSub = meshFirst ? p.m_subDataB : p.m_subDataA;
            const KnmSubData& meshSub = meshFirst ? p.m_subDataA : p.m_subDataB;
            EXPECT_EQ(childSub.m_kind, kKnmSubDataCompoundChild) << what;
            EXPECT_EQ(childSub.m_leafId, 1u) << what; // the child's shape-pool index
            uint64_t user;
            std::memcpy(&user, reinterpret_cast<const uint8_t*>(&childSub) + 8, 8);
            EXPECT_EQ(user, child.m_userData) << what;
            EXPECT_EQ(meshSub.m_kind, kKnmSubDataFacet) << what;
            EXPECT_EQ(meshSub.m_leafId, 4u) << what;
            EXPECT_EQ(meshSub.m_islandId, 0u) << what;
            EXPECT_NEAR(p.m_distance, -0.05f, 1e-3f) << what;
            // From the mesh towards the child when the child is A.
            ExpectNear3(p.m_normal.v, meshFirst ? KnmFloat3{0, -1, 0} : KnmFloat3{0, 1, 0}, 1e-4f,
                        what.c_str());
            ExpectNear3(meshFirst ? p.m_pointB.v : p.m_pointA.v, {0.3f, -0.25f, 0}, 1e-3f, what.c_str());
        }
        // An empty compound touches nothing.
        Compound empty(2);
        Scratch s;
        KnmContactBuffer out(&s.heap);
        KnmContact_CompoundVsLargeMesh(&s.heap, &out, &empty.shape, identity, compoundAt, compoundAt, 6,
                                       &meshShape, identity, identity, identity, 4, 0.0f);
        EXPECT_EQ(out.m_numContacts, 0u) << what;
    }
}

// A mesh from the builder, read back from its blob, collides as the hand-assembled one does.
TEST(KnmLargeMeshContactsTest, BuiltMeshCollidesWithASphere) {
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(8, 4);
    const uint32_t flags[] = {0, kKnmMeshFlagQuantize, kKnmMeshFlagIslandBvh,
                              kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize,
                              kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagCompact};
    const KnmShape sphere = Sphere(0.45f);
    Mesh reference(terrain, kKnmMeshTypeFloat, 32);
    for (uint32_t f : flags) {
        const KnmLargeMeshParam param{f | kKnmMeshFlagIndex32 | kKnmMeshFlagEdgeAngles,
                                      terrain.verts.data(),
                                      uint32_t(terrain.verts.size()),
                                      terrain.indices.data(),
                                      nullptr,
                                      uint32_t(terrain.indices.size() / 3),
                                      sizeof(KnmFloat3),
                                      12,
                                      32,
                                      0.0f,
                                      0.25f,
                                      "terrain"};
        KnmLargeTriMesh built{};
        ASSERT_EQ(KnmCreateLargeTriMesh(&built, param), KNM_OK);
        uint8_t* blob = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(KnmWriteLargeTriMesh(&built, &blob, &size), KNM_OK);
        KnmReleaseLargeTriMesh(&built);
        KnmLargeTriMesh mesh{};
        ASSERT_EQ(KnmReadLargeTriMesh(&mesh, blob, size), KNM_OK);
        Knm_AlignedFree(blob);
        for (float x : {1.3f, 3.5f, 6.2f}) {
            const float z = 2.7f, y = HeightAt(x, z) + 0.3f;
            const std::string what = "flags " + std::to_string(f) + " x " + std::to_string(x);
            const Contacts got = MeshVsShape(mesh, sphere, At(x, y, z));
            const Contacts want = MeshVsShape(reference.m, sphere, At(x, y, z));
            ASSERT_FALSE(got.points.empty()) << what;
            ASSERT_FALSE(want.points.empty()) << what;
            EXPECT_NEAR(Deepest(got)->m_distance, Deepest(want)->m_distance, 2e-3f) << what;
            ExpectNear3(Deepest(got)->m_normal.v, Deepest(want)->m_normal.v, 1.5e-2f, what.c_str());
            // Well clear of the surface: nothing.
            EXPECT_TRUE(MeshVsShape(mesh, sphere, At(x, y + 2.0f, z)).points.empty()) << what;
        }
        KnmReleaseLargeTriMesh(&mesh);
    }
}

// ---- Capsules and boxes ----------------------------------------------------------------------

// A large square-cornered facet in the plane y = level facing +y, edge 0 along +z at x = x0 (the
// sphere cases' triangle, five times larger).
struct SolidCase {
    const char* name;
    float level, x0, thickness, angle0;
    uint32_t edgeTypes;
    bool hit;
    uint32_t points;
    float distance;
    KnmFloat3 normal;
};

// Runs each case through test(buffer, p, angles) and checks what every point shares, then
// point(contact) for what the family's points have of their own.
template <size_t N, class Test, class Point>
void RunSolidCases(const SolidCase (&cases)[N], uint8_t facetId, Test test, Point point) {
    for (const SolidCase& c : cases) {
        Scratch s;
        KnmContactBuffer buffer(&s.heap);
        const KnmFloat3 p[3] = {{c.x0, c.level, -10}, {c.x0, c.level, 10}, {c.x0 + 20, c.level, -10}};
        const float angles[3] = {c.angle0, 0, 0};
        ASSERT_EQ(test(buffer, c, p, angles), c.hit) << c.name;
        ASSERT_EQ(buffer.m_numContacts, c.points) << c.name;
        for (uint32_t k = 0; k < buffer.m_numContacts; ++k) {
            const KnmContactPoint& q = buffer.m_contacts[k];
            EXPECT_NEAR(q.m_distance, c.distance, 1e-4f) << c.name;
            ExpectNear3(q.m_normal.v, c.normal, 1e-5f, c.name);
            EXPECT_NEAR(q.m_distance, -KnmFloat3_Length(q.m_pointB.v - q.m_pointA.v), 1e-5f) << c.name;
            EXPECT_EQ(q.m_subDataA.m_facetId, facetId) << c.name;
            point(c, q);
        }
    }
}

TEST(KnmLargeMeshContactsTest, CapsuleAgainstOneFacet) {
    const KnmFloat3 down = {0, -1, 0}, right = {1, 0, 0};
    // h = 1, r = 0.5 along x: its lowest points are at y = −0.5.
    const SolidCase cases[] = {
        {"both ends more than r in front", -0.6f, -5, 0.01f, 0, 0x15, false, 0, 0, {}},
        {"lying flat, 0.1 deep", -0.4f, -5, 0.01f, 0, 0x15, true, 2, -0.1f, down},
        {"behind the face within the thickness", 0.8f, -5, 2.0f, 0, 0x15, true, 2, -1.3f, down},
        {"behind the whole solid", 0.8f, -5, 0.2f, 0, 0x15, false, 0, 0, {}},
        // The end c0 = (1, 0, 0) 0.3 from edge 0 in the face plane: the end-to-edge axis wins.
        {"beside a convex edge", 0.0f, 1.3f, 0.01f, 0, 0x15, true, 1, -0.2f, right},
        {"beside a concave edge", 0.0f, 1.3f, 0.01f, 0, 0x16, true, 1, -0.2f, right},
        {"beside a flat edge", 0.0f, 1.3f, 0.01f, 0, 0x14, true, 1, -0.2f, down},
        // Under the face near edge 0: a tilted wall leans over the capsule; without the tilt bit
        // the same angle leaves the wall upright.
        {"tilted wall", 1.5f, -0.2f, 3.0f, 1.5f, 0x15, false, 0, 0, {}},
        {"angle without its tilt bit", 1.5f, -0.2f, 3.0f, 1.5f, 0x14, true, 2, -2.0f, down},
        {"tilt bit without an angle", 1.5f, -0.2f, 3.0f, 0.0f, 0x15, true, 2, -2.0f, down},
    };
    RunSolidCases(
        cases, 0xA7,
        [](KnmContactBuffer& buffer, const SolidCase& c, const KnmFloat3* p, const float* angles) {
            return KnmContactTriangleCapsule(buffer, 0x1A7, {0, 1, 0}, p[0], p[1], p[2], c.thickness, angles,
                                             c.edgeTypes, 1.0f, 0.5f);
        },
        [](const SolidCase& c, const KnmContactPoint& q) {
            // Point B on the capsule's surface: r from the segment.
            const KnmFloat3 b = q.m_pointB.v;
            const KnmFloat3 axisPoint = {std::fmin(std::fmax(b.x, -1.0f), 1.0f), 0, 0};
            EXPECT_NEAR(KnmFloat3_Length(b - axisPoint), 0.5f, 1e-4f) << c.name;
        });
}

TEST(KnmLargeMeshContactsTest, BoxAgainstOneFacet) {
    const KnmFloat3 down = {0, -1, 0}, right = {1, 0, 0};
    // Half extents (1, 0.5, 0.75): the bottom face at y = −0.5, the +x face at x = 1.
    const SolidCase cases[] = {
        {"bottom more than touching in front", -0.6f, -5, 0.01f, 0, 0x15, false, 0, 0, {}},
        {"resting flat, 0.1 deep", -0.4f, -5, 0.01f, 0, 0x15, true, 4, -0.1f, down},
        {"behind the face within the thickness", 0.8f, -5, 2.0f, 0, 0x15, true, 4, -1.3f, down},
        {"behind the whole solid", 0.8f, -5, 0.2f, 0, 0x15, false, 0, 0, {}},
        // The +x face 0.3 into the facet past edge 0, the face plane through the box's centre: the
        // x axis wins and the +x face's corners pair with edge 0, whose points keep that axis
        // unless the edge is flat.
        {"into a convex edge", 0.0f, 0.7f, 0.01f, 0, 0x15, true, 4, -0.58309519f, right},
        {"into a flat edge", 0.0f, 0.7f, 0.01f, 0, 0x14, true, 4, -0.58309519f, down},
        {"tilted wall", 1.5f, -0.2f, 3.0f, 1.5f, 0x15, false, 0, 0, {}},
        // Only the two bottom corners at x = +1 lie over the facet.
        {"angle without its tilt bit", 1.5f, -0.2f, 3.0f, 1.5f, 0x14, true, 2, -2.0f, down},
    };
    RunSolidCases(
        cases, 0x05,
        [](KnmContactBuffer& buffer, const SolidCase& c, const KnmFloat3* p, const float* angles) {
            return KnmContactTriangleBox(buffer, 0x105, {0, 1, 0}, p[0], p[1], p[2], c.thickness, angles,
                                         c.edgeTypes, {1.0f, 0.5f, 0.75f});
        },
        [](const SolidCase& c, const KnmContactPoint& q) {
            // Each point is a corner of the box's facing face.
            const bool xFace = c.level == 0.0f; // the cases beside edge 0
            EXPECT_NEAR(xFace ? q.m_pointB.v.x : q.m_pointB.v.y, xFace ? 1.0f : -0.5f, 1e-5f) << c.name;
            EXPECT_NEAR(std::fabs(q.m_pointB.v.z), 0.75f, 1e-5f) << c.name;
        });
}

// A tiny facet whose three walls, tilted 45°, meet 0.02 below its face: with a thickness of 0.05
// the solid ends at that apex, so a shape 0.03 behind the face misses it; upright walls (no tilt
// bits) keep the 0.05-deep prism, which it meets. Degenerate tilts fall back to that prism.
TEST(KnmLargeMeshContactsTest, TiltedWallsCollapseToTheirApex) {
    const float pi4 = 0.78539819f;
    for (bool capsule : {true, false}) {
        const float top = capsule ? 0.5f : 0.01f; // the shape's highest point along +y
        const float level = top + 0.03f;
        KnmFloat3 p[3];
        for (int k = 0; k < 3; ++k) {
            const float a = 1.5707964f + 2.0943952f * float(k);
            p[k] = {0.04f * std::cos(a), level, 0.04f * std::sin(a)};
        }
        if (KnmFloat3_Cross(p[1] - p[0], p[2] - p[0]).y < 0) std::swap(p[1], p[2]);
        // Facing −y, so that the shape lies behind the face.
        for (KnmFloat3& q : p) q.y = -q.y;
        std::swap(p[1], p[2]);
        const struct {
            const char* name;
            float angles[3];
            uint32_t edgeTypes;
            bool hit;
        } cases[] = {
            {"tilted: the apex ends the solid", {pi4, pi4, pi4}, 0x15, false},
            {"upright: the prism reaches the shape", {pi4, pi4, pi4}, 0x2A, true},
            {"walls tilted flat have no apex: upright prism",
             {1.5707964f, 1.5707964f, 1.5707964f},
             0x15,
             true},
        };
        for (const auto& c : cases) {
            Scratch s;
            KnmContactBuffer buffer(&s.heap);
            const KnmFloat3 n = {0, -1, 0};
            const bool hit = capsule ? KnmContactTriangleCapsule(buffer, 1, n, p[0], p[1], p[2], 0.05f,
                                                                 c.angles, c.edgeTypes, 0.01f, 0.5f)
                                     : KnmContactTriangleBox(buffer, 1, n, p[0], p[1], p[2], 0.05f, c.angles,
                                                             c.edgeTypes, {0.01f, 0.01f, 0.01f});
            EXPECT_EQ(hit, c.hit) << c.name << (capsule ? " capsule" : " box");
            for (uint32_t k = 0; k < buffer.m_numContacts; ++k) {
                EXPECT_TRUE(std::isfinite(buffer.m_contacts[k].m_distance)) << c.name;
                EXPECT_TRUE(std::isfinite(buffer.m_contacts[k].m_normal.v.y)) << c.name;
            }
        }
    }
}

// Capsules lying and boxes resting on the terrain in all storage types, several turns each: the
// same deepest contact as float storage, and a mirrored mesh gives the mirrored contact.
TEST(KnmLargeMeshContactsTest, CapsulesAndBoxesInEveryStorageType) {
    const knm_fixtures::Triangles terrain = knm_fixtures::Terrain(12, 4);
    std::vector<Mesh> meshes;
    for (uint32_t type : kTypes) meshes.emplace_back(terrain, type, 32);
    const KnmShape shapes[] = {Capsule(0.6f, 0.3f), Shape(kKnmShapeBox, 0.5f, 0.25f, 0.35f)};
    int touching = 0;
    for (const KnmShape& shape : shapes)
        for (float x = 1.6f; x < 10.5f; x += 2.37f)
            for (float z = 1.3f; z < 10.5f; z += 2.61f)
                for (float turn : {0.0f, 0.7f, 1.9f}) {
                    const float y = HeightAt(x, z) + 0.15f;
                    const KnmTransform3 at = Turned(KnmFloat3_Normalize({0.2f, 1, 0.1f}), turn, {x, y, z});
                    const std::string what = std::string(shape.m_type == kKnmShapeBox ? "box" : "capsule") +
                                             " at " + std::to_string(x) + ", " + std::to_string(z) +
                                             " turn " + std::to_string(turn);
                    Contacts got[5];
                    for (size_t m = 0; m < meshes.size(); ++m) got[m] = MeshVsShape(meshes[m].m, shape, at);
                    ASSERT_FALSE(got[0].points.empty()) << what;
                    ++touching;
                    const KnmContactPoint* a = Deepest(got[0]);
                    for (size_t m = 1; m < meshes.size(); ++m) {
                        ASSERT_FALSE(got[m].points.empty()) << what << " type " << kTypes[m];
                        const KnmContactPoint* b = Deepest(got[m]);
                        EXPECT_NEAR(b->m_distance, a->m_distance, 3e-3f) << what << " type " << kTypes[m];
                        EXPECT_GT(KnmFloat3_Dot(b->m_normal.v, a->m_normal.v), 0.99f)
                            << what << " type " << kTypes[m];
                        EXPECT_EQ(b->m_subDataA.m_kind & 0x0F, kKnmSubDataFacet) << what;
                    }
                    // Mirrored: the mesh's scale (−1, 1, 1) and the shape placed in the mirror.
                    for (size_t m = 0; m < meshes.size(); ++m) {
                        // M R M keeps a rotation (column x keeps x and flips y, z; columns y and
                        // z flip x); M t mirrors the position.
                        KnmTransform3 mirroredAt = at;
                        for (int col = 0; col < 4; ++col) {
                            alignas(16) float f[4];
                            _mm_store_ps(f, at.col[col]);
                            if (col == 0) {
                                f[1] = -f[1], f[2] = -f[2];
                            } else {
                                f[0] = -f[0];
                            }
                            mirroredAt.col[col] = _mm_load_ps(f);
                        }
                        const Contacts mirrored =
                            MeshVsShape(meshes[m].m, shape, mirroredAt, true, {-1, 1, 1});
                        ASSERT_EQ(mirrored.points.size(), got[m].points.size()) << what << " mirrored " << m;
                        const KnmContactPoint *p = Deepest(got[m]), *q = Deepest(mirrored);
                        EXPECT_NEAR(q->m_distance, p->m_distance, 1e-4f) << what;
                        ExpectNear3(q->m_normal.v, {-p->m_normal.v.x, p->m_normal.v.y, p->m_normal.v.z},
                                    1e-3f, what.c_str());
                        ExpectNear3(q->m_pointA.v, p->m_pointA.v, 1e-3f, what.c_str());
                    }
                }
    EXPECT_GT(touching, 40);
}

// A box resting flat on the unit quad: four corner points at the depth, normal −n, in every
// type; layout 7 names the quad's second triangle by its number plus 1.
TEST(KnmLargeMeshContactsTest, BoxRestingOnAQuadAndKernelsWithoutCandidates) {
    const knm_fixtures::Triangles quad = UpQuad();
    const KnmShape box = Shape(kKnmShapeBox, 0.2f, 0.1f, 0.2f);
    for (uint32_t type : kTypes) {
        Mesh meshOwner(quad, type);
        KnmLargeTriMesh& mesh = meshOwner.m;
        const std::string what = "type " + std::to_string(type);
        // Over the second triangle alone (x > z), 0.02 deep.
        const Contacts c = MeshVsShape(mesh, box, At(0.7f, 0.08f, 0.25f));
        ASSERT_EQ(c.points.size(), 4u) << what;
        for (const KnmContactPoint& p : c.points) {
            EXPECT_NEAR(p.m_distance, -0.02f, 1e-3f) << what;
            ExpectNear3(p.m_normal.v, {0, -1, 0}, 1e-4f, what.c_str());
            EXPECT_NEAR(p.m_pointB.v.y, -0.1f, 1e-5f) << what;
            EXPECT_NEAR(p.m_pointA.v.y, 0.0f, 1e-3f) << what;
            if (type == kKnmMeshTypeCompressed) {
                const bool second = p.m_subDataA.m_userValue == 1001;
                EXPECT_EQ(p.m_subDataA.m_facetId, second ? 1 : 0) << what;
            }
        }

        Scratch s;
        KnmContactBuffer out(&s.heap);
        const int32_t depth = s.heap.m_curStack;
        const KnmCapsule capsule{1.0f, 0.5f};
        const KnmFloat3 h = {0.2f, 0.1f, 0.2f};
        s.heap.Allocate(s.heap.GetRestBytes() - 64, 16); // an allocation would stop the program
        const KnmTransform3 far = At(0.5f, 3, 0.5f);
        const void* island = mesh.m_islands;
        uint32_t n = 0;
        switch (type) {
        case 0:
            n = KnmContactIslandCapsuleFloat(&s.heap, out, mesh, island, 0, capsule, far) +
                KnmContactIslandBoxFloat(&s.heap, out, mesh, island, 0, h, far);
            break;
        case 1:
            n = KnmContactIslandCapsuleQuantized(&s.heap, out, mesh, island, 0, capsule, far) +
                KnmContactIslandBoxQuantized(&s.heap, out, mesh, island, 0, h, far);
            break;
        case 2:
            n = KnmContactIslandCapsuleFloatBvh(&s.heap, out, mesh, island, 0, capsule, far) +
                KnmContactIslandBoxFloatBvh(&s.heap, out, mesh, island, 0, h, far);
            break;
        case 3:
            n = KnmContactIslandCapsuleQuantizedBvh(&s.heap, out, mesh, island, 0, capsule, far) +
                KnmContactIslandBoxQuantizedBvh(&s.heap, out, mesh, island, 0, h, far);
            break;
        default:
            n = KnmContactIslandCapsuleCompact(&s.heap, out, mesh, island, 0, capsule, far) +
                KnmContactIslandBoxCompact(&s.heap, out, mesh, island, 0, h, far);
            break;
        }
        EXPECT_EQ(n, 0u) << what;
        EXPECT_EQ(out.m_numContacts, 0u) << what;
        s.heap.Deallocate();
        EXPECT_EQ(s.heap.m_curStack, depth) << what;
    }
}

} // namespace
