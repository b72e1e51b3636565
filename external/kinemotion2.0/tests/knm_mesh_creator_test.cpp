// The mesh builders and the build pass behind them: check order, the facet, weld and edge
// passes, the island tree, edge geometry and facet bounds, automatic thickness, and built
// meshes through the blob writer and reader.
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"
#include "external/kinemotion2.0/src/util/knm_mesh_internal.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using knm_fixtures::Triangles;

// The sink is a plain function with no room for a context argument, so the captured text has to
// live in a global. Tests search it after the build has run.
std::string g_printed;
void Capture(const char* text) {
    g_printed += text;
}
// Redirects debug output for the length of a scope and hands the earlier sink back on exit, even
// when a failed ASSERT returns early. The text is emptied on entry, so a match can't come from an
// earlier test. Create it before the build whose messages are wanted.
struct PrintCapture {
    tb::DebugSink previous;
    PrintCapture() : previous(tb::SetDebugSink(Capture)) { g_printed.clear(); }
    ~PrintCapture() { tb::SetDebugSink(previous); }
};

// The result holds pointers into t, so t must live until the build is done. A temporary such as
// Param(Cube(), 0) works inside a declaration because it lasts to the end of the full expression,
// which includes the build in the constructor. The 32-bit index flag is always added; a test of
// other widths has to overwrite flags afterwards.
KnmLargeMeshParam Param(const Triangles& t, uint32_t flags, uint32_t limit = 64, float thickness = 0.25f,
                        float minArea = 0.0f) {
    // Filled by position, so the order must follow the struct. The triangle count rounds down: 50
    // indices give 16 triangles and the last two indices are not used. The stride of 12 is three
    // 32-bit indices.
    return {flags | kKnmMeshFlagIndex32,
            t.verts.data(),
            uint32_t(t.verts.size()),
            t.indices.data(),
            nullptr,
            uint32_t(t.indices.size() / 3),
            sizeof(KnmFloat3),
            12,
            limit,
            minArea,
            thickness,
            "test"};
}

// Owns the build record for the pass tests.
struct Analysis {
    KnmMeshInternal obj;
    KnmStatus status;
    // The build status is stored, not asserted, so that tests can examine a failed build as well.
    // EXPECT is used since a fatal gtest assertion can't return from a constructor.
    explicit Analysis(const KnmLargeMeshParam& p) {
        EXPECT_TRUE(obj.Create());
        status = obj.Build(p);
    }
    ~Analysis() { obj.Destroy(); }
    // Looks an edge up by its corners in either order, relying on the build storing the smaller
    // vertex id first. The scan returns the first match, so a second edge record on the same two
    // corners is not reported. The pointer is good only while this Analysis lives.
    const KnmMeshEdge* Edge(uint32_t a, uint32_t b) const {
        for (uint32_t i = 0; i < obj.edges.size(); ++i) {
            const KnmMeshEdge& e = *obj.edges.At(i);
            if (e.vertId[0] == std::min(a, b) && e.vertId[1] == std::max(a, b)) return &e;
        }
        return nullptr;
    }
};

struct Built {
    // Must stay declared before status. Members are initialised in declaration order, and the
    // initialiser of status fills m; the other way round, the {} here would run afterwards and
    // wipe the finished mesh. Zeroing it first also gives the destructor a defined mesh to release
    // after a failed create.
    KnmLargeTriMesh m{};
    KnmStatus status;
    explicit Built(const KnmLargeMeshParam& p) : status(KnmCreateLargeTriMesh(&m, p)) {}
    ~Built() { KnmReleaseLargeTriMesh(&m); }
};

// The unit cube, outward normals (counter-clockwise seen from outside).
Triangles Cube(bool inward = false) {
    Triangles t{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5}};
    // Swapping the first and third corner turns the winding round: {0, 3, 2} becomes {2, 3, 0}, so
    // the normal points into the cube.
    if (inward)
        for (size_t i = 0; i < t.indices.size(); i += 3) std::swap(t.indices[i], t.indices[i + 2]);
    return t;
}

TEST(KnmMeshCreatorTest, LargeMeshChecksInOrder) {
    const Triangles quad = knm_fixtures::Quad();
    std::vector<uint32_t> badIndex = quad.indices;
    // The vertex count itself is the smallest index out of range, so this catches a check that is
    // off by one.
    badIndex[4] = uint32_t(quad.verts.size());
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t limit;
        bool badIndex;
        KnmStatus expected;
    };
    // The order is shown by giving early rows several errors at once. The first row has bad flags,
    // a limit of 0 and a bad index, yet must report the flags; the limit rows also carry the bad
    // index and must report the range.
    const Case cases[] = {
        {"both index widths", kKnmMeshFlagIndex16 | kKnmMeshFlagIndex32, 0, true, KNM_ERR_INVALID_FLAG},
        {"no index width", 0, 0, true, KNM_ERR_INVALID_FLAG},
        {"a flag past the set", kKnmMeshFlagIndex32 | 0x200, 64, false, KNM_ERR_INVALID_FLAG},
        {"island limit 0", kKnmMeshFlagIndex32, 0, true, KNM_ERR_OUT_OF_RANGE},
        {"island limit 65", kKnmMeshFlagIndex32, 65, true, KNM_ERR_OUT_OF_RANGE},
        {"index equal to numVerts", kKnmMeshFlagIndex32, 64, true, KNM_ERR_INVALID_INDEX},
        {"valid", kKnmMeshFlagIndex32, 64, false, KNM_OK},
    };
    for (const Case& c : cases) {
        KnmLargeMeshParam p = Param(quad, 0, c.limit);
        // Replaces the flags whole, because Param adds the 32-bit flag and would hide the row
        // without an index width.
        p.flags = c.flags;
        if (c.badIndex) p.indices = badIndex.data();
        Built b(p);
        EXPECT_EQ(b.status, c.expected) << c.name;
        if (c.expected != KNM_OK) EXPECT_EQ(b.m.m_facetBuffer, nullptr) << c.name;
    }
    {
        PrintCapture capture;
        KnmLargeMeshParam p = Param(quad, kKnmMeshFlagVerbose);
        p.indices = badIndex.data();
        Built b(p);
        EXPECT_EQ(b.status, KNM_ERR_INVALID_INDEX);
        EXPECT_NE(g_printed.find("found an invalid index while creating largemsh\n"), std::string::npos);
    }
    // 16-bit indices need six bytes a triangle, 32-bit twelve.
    KnmLargeMeshParam p = Param(quad, 0);
    // A stride of 8 holds three 16-bit indices but not three 32-bit ones, so the stride has to be
    // judged together with the width flag that Param has set.
    p.indexStride = 8;
    EXPECT_EQ(Built(p).status, KNM_ERR_INVALID_FLAG);
    KnmLargeMeshParam none = Param(quad, 0);
    none.numTriangles = 0;
    EXPECT_EQ(Built(none).status, KNM_ERR_INVALID_VALUE);
}

TEST(KnmMeshCreatorTest, ConvexMeshLimitsDegenerateAndWinding) {
    std::vector<KnmFloat3> verts(193, KnmFloat3{0, 0, 0});
    verts[1] = {1, 0, 0}, verts[2] = {0, 1, 0}, verts[3] = {0, 0, -2};
    // Three triangles: a good one, one with a repeated corner and so no area, and another good
    // one. The call that claims 65 triangles still passes only these nine indices, so the count
    // must be refused before the indices are read.
    std::vector<uint16_t> idx = {0, 1, 2, 0, 1, 1, 3, 1, 0};
    const uint32_t user[] = {7, 8, 9};
    auto param = [&](uint32_t flags, uint32_t nv, uint32_t nt) {
        return KnmConvexMeshParam{
            flags | kKnmMeshFlagIndex16, verts.data(), nv, idx.data(), nt, 12, 6, "hull", user};
    };
    KnmConvexMesh m{};
    EXPECT_EQ(KnmCreateConvexMesh(&m, param(0, 193, 3)), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(KnmCreateConvexMesh(&m, param(0, 4, 65)), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(KnmCreateConvexMesh(&m, param(kKnmMeshFlagEdgeAngles, 4, 3)), KNM_ERR_INVALID_FLAG);
    // With three vertices declared, the index 3 in the last triangle is out of range, although the
    // array behind the pointer is longer.
    EXPECT_EQ(KnmCreateConvexMesh(&m, param(0, 3, 3)), KNM_ERR_INVALID_INDEX);
    EXPECT_EQ(m.m_vertices, nullptr);

    ASSERT_EQ(KnmCreateConvexMesh(&m, param(0, 4, 3)), KNM_OK);
    EXPECT_EQ(m.m_numIndices, 9);
    KnmReleaseConvexMesh(&m);
    ASSERT_EQ(KnmCreateConvexMesh(&m, param(kKnmMeshFlagRemoveDegenerate | kKnmMeshFlagReverseWinding, 4, 3)),
              KNM_OK);
    ASSERT_EQ(m.m_numIndices, 6) << "the zero-area triangle is dropped";
    // Dropping and reversing together: {0, 1, 2} becomes {2, 1, 0}, {0, 1, 1} goes, and {3, 1, 0}
    // becomes {0, 1, 3}. The user data must move with its triangle, so 7 and 9 remain and 8
    // disappears.
    EXPECT_EQ(std::vector<uint8_t>(m.m_indices, m.m_indices + 6), (std::vector<uint8_t>{2, 1, 0, 0, 1, 3}));
    EXPECT_EQ(m.m_facetUserData[0], 7u);
    EXPECT_EQ(m.m_facetUserData[1], 9u);
    // The z values run from -2 to 0. Half of that span would be 1; the expected 2 is the reach
    // needed by a box centred on the origin.
    EXPECT_EQ(m.m_halfExtent.z, 2.0f);
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(KnmWriteConvexMesh(&m, &blob, &size), KNM_OK);
    KnmConvexMesh back{};
    EXPECT_EQ(KnmReadConvexMesh(&back, blob, size), KNM_OK);
    EXPECT_EQ(std::memcmp(back.m_indices, m.m_indices, 6), 0);
    KnmReleaseConvexMesh(&back);
    Knm_AlignedFree(blob);
    KnmReleaseConvexMesh(&m);
}

TEST(KnmMeshCreatorTest, FacetPassKeepsDropsAndReverses) {
    // The cross product of the legs (1, 0, 0) and (0, b, 0) is (0, 0, b), hence the squared length
    // b². The second triangle uses the next float below b, which pins the threshold to within one
    // float step of the leg.
    const float b = 1.0e-5f;
    // Right triangles with legs 1 and b: areaSq = b².
    Triangles t{{{0, 0, 0}, {1, 0, 0}, {0, b, 0}, {0, std::nextafter(b, 0.0f), 0}}, {0, 1, 2, 0, 1, 3}};
    Analysis a(Param(t, 0));
    ASSERT_EQ(a.status, KNM_OK);
    ASSERT_EQ(a.obj.facets.size(), 1u) << "9.9999994e-11 survives, below it goes";
    EXPECT_FLOAT_EQ(a.obj.facets.At(0)->areaSq, 9.9999994e-11f);
    EXPECT_EQ(a.obj.facets.At(0)->normal.z, 1.0f);

    Analysis r(Param(t, kKnmMeshFlagReverseWinding));
    ASSERT_EQ(r.obj.facets.size(), 1u);
    EXPECT_EQ(r.obj.facets.At(0)->v[0]->vertId, 2u);
    EXPECT_EQ(r.obj.facets.At(0)->v[2]->vertId, 0u);
    EXPECT_EQ(r.obj.facets.At(0)->normal.z, -1.0f);

    // Nothing kept: an error, and the builder leaves nothing behind.
    Triangles flat{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}};
    Analysis none(Param(flat, 0));
    EXPECT_EQ(none.status, KNM_ERR_INVALID_VALUE);
    // The corners lie on one line, so no facet is kept and nothing has lowered the minimum from
    // its start value.
    EXPECT_EQ(none.obj.aabbMin.x, 1e38f);
    Built built(Param(flat, kKnmMeshFlagIslandBvh));
    EXPECT_EQ(built.status, KNM_ERR_INVALID_VALUE);
    EXPECT_EQ(built.m.m_islands, nullptr);
}

TEST(KnmMeshCreatorTest, WeldMergesCloserThanTheDistanceOnly) {
    // Two triangles side by side; the second's corners sit d and just under d from the first's.
    const float d = 0.25f;
    Triangles t{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1 + d, 0, 0}, {0, 1.2499f, 0}, {5, 5, 5}},
                {0, 1, 2, 3, 4, 5}};
    // The last argument, named minArea in Param, is what the weld takes as its distance. 0.25 and
    // 1.25 are exact in binary, so vertex 4 lies exactly the distance from vertex 1 and really
    // tests the strict comparison. Vertex 3 goes to 1 and vertex 5 to 2, turning facet {3, 4, 5}
    // into {1, 4, 2}.
    Analysis w(Param(t, kKnmMeshFlagRemoveDegenerate, 64, 0.25f, d));
    ASSERT_EQ(w.status, KNM_OK);
    EXPECT_EQ(w.obj.vertices.At(3)->merged, 1) << "same place";
    EXPECT_EQ(w.obj.vertices.At(4)->merged, 0) << "exactly the distance apart";
    EXPECT_EQ(w.obj.vertices.At(5)->merged, 1) << "just closer";
    // Vertex 6 has nothing near it. The merged mark is also set on vertices that no facet uses, so
    // it doesn't prove that a partner was found.
    EXPECT_EQ(w.obj.vertices.At(6)->merged, 1) << "no facet";
    EXPECT_EQ(w.obj.facets.At(1)->v[0]->vertId, 1u);
    EXPECT_EQ(w.obj.facets.At(1)->v[2]->vertId, 2u);
    ASSERT_NE(w.Edge(1, 2), nullptr);
    EXPECT_EQ(w.Edge(1, 2)->numFacets, 2) << "the welded triangles now share an edge";

    // The distance alone does nothing: without the remove-degenerate flag no vertex is merged and
    // the unused one stays unmarked.
    Analysis plain(Param(t, 0, 64, 0.25f, d));
    EXPECT_EQ(plain.obj.vertices.At(3)->merged, 0);
    EXPECT_EQ(plain.obj.vertices.At(6)->merged, 0);

    // A facet whose corners the weld pulls together is removed, not left with a zero edge.
    Triangles sliver{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0.1f, 0, 0}, {0, 0, 5}},
                     {0, 1, 2, 3, 4, 5}};
    Analysis c(Param(sliver, kKnmMeshFlagRemoveDegenerate, 64, 0.25f, 0.2f));
    ASSERT_EQ(c.status, KNM_OK);
    // Vertices 3 and 4 both lie within 0.2 of vertex 0, so two corners of the facet fall together.
    // The facet keeps its slot in the array with removed set, and code that walks facets must test
    // that mark; the island count leaves it out.
    EXPECT_EQ(c.obj.facets.At(1)->removed, 1);
    EXPECT_EQ(c.obj.numIslands, 1u);
    EXPECT_EQ(c.obj.islands.m_data[0]->numFacets, 1u);
}

TEST(KnmMeshCreatorTest, GridWeldMatchesThePairwiseLoop) {
    std::mt19937 rng(140);
    for (int round = 0; round < 20; ++round) {
        // The first ten rounds crowd the vertices into a box of side 2, the others spread them
        // over 40, so both dense and sparse neighbourhoods are compared.
        std::uniform_real_distribution<float> coord(0.0f, round < 10 ? 2.0f : 40.0f);
        Triangles t;
        const uint32_t nv = 50 + 40 * uint32_t(round);
        for (uint32_t i = 0; i < nv; ++i) t.verts.push_back({coord(rng), coord(rng), coord(rng)});
        // Some exact duplicates and far outliers.
        for (uint32_t i = 0; i < nv / 10; ++i) t.verts[rng() % nv] = t.verts[rng() % nv];
        // Set after the duplicates are copied, so that no copy can overwrite it. Divided by the
        // weld distance, 1e30 fits no 64-bit integer, which tries the grid with coordinates that
        // can't be turned into plain cell numbers.
        t.verts[0] = {1e30f, -1e30f, 0};
        for (uint32_t i = 0; i < nv; ++i) t.indices.push_back(uint32_t(rng() % nv));
        const float distance = 0.05f * float(1 + round % 5);
        KnmLargeMeshParam p = Param(t, 0);
        KnmMeshInternal grid, pairwise;
        ASSERT_TRUE(grid.Create() && pairwise.Create());
        // The facet lists are what the weld works on: built by a pass without the weld.
        ASSERT_EQ(grid.Build(p), KNM_OK);
        ASSERT_EQ(pairwise.Build(p), KNM_OK);
        ASSERT_EQ(KnmMeshWeldVertices(&grid, distance, false), KNM_OK);
        KnmMeshWeldVerticesReference(&pairwise, distance, false);
        uint32_t merged = 0;
        for (uint32_t i = 0; i < nv; ++i) {
            ASSERT_EQ(grid.vertices.At(i)->merged, pairwise.vertices.At(i)->merged) << round << " " << i;
            merged += grid.vertices.At(i)->merged;
        }
        for (uint32_t f = 0; f < grid.facets.size(); ++f)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(grid.facets.At(f)->v[k]->vertId, pairwise.facets.At(f)->v[k]->vertId);
        for (uint32_t i = 0; i < nv; ++i) {
            // The facet list of each vertex must agree in order as well as content, since later
            // passes may depend on the order. The loop stops when either list ends, so a and b are
            // equal afterwards only if both ran out together.
            const KnmMeshFacetLink *a = grid.vertexFacets.m_data[i], *b = pairwise.vertexFacets.m_data[i];
            for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
                ASSERT_EQ(a->facet->facetId, b->facet->facetId);
            ASSERT_EQ(a, b) << "lists of equal length";
        }
        // Guards against an empty comparison: two welds that merged nothing would also agree.
        EXPECT_GT(merged, 0u);
        grid.Destroy();
        pairwise.Destroy();
    }
}

TEST(KnmMeshCreatorTest, ThirdFacetOnAnEdgeGetsItsOwnAndOneWarning) {
    // All three facets lie on the edge between vertices 0 and 1, and in each it is edge 0. The
    // first two pair up as neighbours; the third gets a separate edge record with one facet and no
    // neighbour (-1).
    Triangles t{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 1, 2, 1, 0, 3, 0, 1, 4}};
    PrintCapture capture;
    Analysis a(Param(t, kKnmMeshFlagVerbose));
    ASSERT_EQ(a.status, KNM_OK);
    EXPECT_EQ(a.obj.facets.At(0)->neighbour[0], 1);
    EXPECT_EQ(a.obj.facets.At(1)->neighbour[0], 0);
    EXPECT_EQ(a.obj.facets.At(2)->neighbour[0], -1);
    EXPECT_NE(a.obj.facets.At(2)->e[0], a.obj.facets.At(0)->e[0]);
    EXPECT_EQ(a.obj.facets.At(2)->e[0]->numFacets, 1);
    EXPECT_EQ(a.obj.weldWarnings, 1u);
    EXPECT_NE(g_printed.find(" Warning: 1 edges shared by more than 3 facets (while processing \"test\")"),
              std::string::npos);
}

TEST(KnmMeshCreatorTest, IslandTreeSplitsAtTheMedian) {
    // Five separate triangles along x.
    Triangles t;
    for (uint32_t i = 0; i < 5; ++i) {
        const float x = 3.0f * float(i);
        const uint32_t b = uint32_t(t.verts.size());
        t.verts.insert(t.verts.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        t.indices.insert(t.indices.end(), {b, b + 1, b + 2});
    }
    // Five facets exceed the limit of 4 and split into 2 and 3, which both fit: two leaves and a
    // root make three nodes. With a limit of 1 there are five leaves and four inner nodes, nine in
    // all.
    Analysis a(Param(t, 0, 4));
    ASSERT_EQ(a.status, KNM_OK);
    ASSERT_EQ(a.obj.numIslands, 2u);
    EXPECT_EQ(a.obj.numBvhNodes, 3u);
    EXPECT_EQ(a.obj.islands.m_data[0]->numFacets, 2u);
    EXPECT_EQ(a.obj.islands.m_data[1]->numFacets, 3u);
    EXPECT_EQ(a.obj.islands.m_data[0]->facets->facetId, 1u) << "the smaller half, largest key first";
    EXPECT_EQ(a.obj.islands.m_data[0]->parent, a.obj.nodes.At(0));

    Analysis ones(Param(t, 0, 1));
    EXPECT_EQ(ones.obj.numIslands, 5u);
    EXPECT_EQ(ones.obj.numBvhNodes, 9u);
    Analysis one(Param(t, 0, 64));
    EXPECT_EQ(one.obj.numIslands, 1u);
    EXPECT_EQ(one.obj.numBvhNodes, 1u);
}

TEST(KnmMeshCreatorTest, EdgeKindsAnglesAndFacetBounds) {
    const Triangles quad = knm_fixtures::Quad(); // two coplanar triangles
    Analysis q(Param(quad, 0));
    const KnmMeshEdge* diagonal = q.Edge(0, 2);
    ASSERT_NE(diagonal, nullptr);
    EXPECT_EQ(diagonal->type, kKnmEdgeFlat);
    EXPECT_EQ(diagonal->angle, 0.0f);
    EXPECT_NEAR(diagonal->direction.y, q.obj.facets.At(0)->normal.y, 1e-6f);
    const KnmMeshEdge* open = q.Edge(0, 1);
    EXPECT_EQ(open->type, kKnmEdgeConvex);
    EXPECT_EQ(open->angle, 0.0f);
    // An untilted facet: the triangle and its copy moved by −n × thickness.
    const KnmMeshFacet& f = *q.obj.facets.At(0);
    EXPECT_FLOAT_EQ(f.aabbMax.y - f.aabbMin.y, 0.25f);

    Analysis out(Param(Cube(), 0));
    const KnmMeshEdge* ridge = out.Edge(0, 1);
    EXPECT_EQ(ridge->type, kKnmEdgeConvex);
    // The faces meet at a right angle and the edge stores half the fold, π/4 or 0.7853982.
    EXPECT_FLOAT_EQ(ridge->angle, 0.7853982f);
    Analysis in(Param(Cube(true), 0));
    EXPECT_EQ(in.Edge(0, 1)->type, kKnmEdgeConcave);
    // A cube corner's vertex normal points along the diagonal.
    const KnmFloat3 n = out.obj.vertices.At(6)->normal;
    EXPECT_NEAR(n.x, 0.57735f, 1e-5f);
    EXPECT_NEAR(n.z, 0.57735f, 1e-5f);
    // Tilted cube facets lean inward: their slabs stay inside the cube.
    for (uint32_t i = 0; i < out.obj.facets.size(); ++i) {
        const KnmMeshFacet& c = *out.obj.facets.At(i);
        EXPECT_GE(c.aabbMin.x, -1e-6f);
        EXPECT_LE(c.aabbMax.x, 1 + 1e-6f);
    }

    // Back to back: the fold is undone and the slabs go.
    Triangles backs{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 0}};
    Analysis b(Param(backs, 0));
    ASSERT_EQ(b.status, KNM_OK);
    const KnmMeshEdge* e = b.Edge(0, 1);
    EXPECT_EQ(e->numFacets, 2);
    EXPECT_EQ(e->angle, 0.0f);
    EXPECT_EQ(b.obj.facets.At(0)->thickness, 0.0f);
    EXPECT_EQ(b.obj.facets.At(1)->thickness, 0.0f);
    EXPECT_EQ(b.obj.facets.At(0)->aabbMin.z, b.obj.facets.At(0)->aabbMax.z);
}

TEST(KnmMeshCreatorTest, AutomaticThickness) {
    // Two parallel triangles 0.1 apart, the upper one larger, neither touching the other.
    Triangles stack{
        {{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}, {-0.5f, -0.1f, -0.5f}, {0.5f, -0.1f, -0.5f}, {0, -0.1f, 0.5f}},
        {0, 2, 1, 3, 5, 4}};
    // Both normals point up and the slabs extend downward, so only the upper facet has something
    // in its way. It gets half the gap, 0.1 / 2 = 0.05; the lower one keeps the full 1.0.
    Analysis thin(Param(stack, kKnmMeshFlagEdgeAngles, 64, 1.0f));
    ASSERT_EQ(thin.status, KNM_OK);
    EXPECT_NEAR(thin.obj.facets.At(0)->thickness, 0.05f, 1e-6f);
    EXPECT_EQ(thin.obj.facets.At(1)->thickness, 1.0f);
    Analysis off(Param(stack, 0, 64, 1.0f));
    EXPECT_EQ(off.obj.facets.At(0)->thickness, 1.0f);
    // In separate islands the pair walk finds them too.
    Analysis split(Param(stack, kKnmMeshFlagEdgeAngles, 1, 1.0f));
    ASSERT_EQ(split.obj.numIslands, 2u);
    EXPECT_NEAR(split.obj.facets.At(0)->thickness, 0.05f, 1e-6f);

    // A fold sharing a vertex: neighbours never thin each other.
    Triangles fold{{{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}, {0.5f, -0.1f, 0}, {-0.5f, -0.1f, 0}},
                   {0, 2, 1, 2, 3, 4}};
    Analysis n(Param(fold, kKnmMeshFlagEdgeAngles, 64, 1.0f));
    EXPECT_EQ(n.obj.facets.At(0)->thickness, 1.0f);

    // Two roof halves meeting only at their apex, a ridge there: the open corner edges lean in
    // by steps of 0.2618, at most 12 per corner, until the corner line leans past half the fold.
    Triangles roof{{{0, 0, 0}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}}, {0, 1, 2, 0, 3, 4}};
    Analysis tilted(Param(roof, kKnmMeshFlagEdgeAngles));
    float raisedSteps = 0.0f;
    for (uint32_t i = 0; i < tilted.obj.edges.size(); ++i) {
        // An angle may only be a whole number of steps, so the quotient must lie close to an
        // integer. Twelve steps come to 3.1416, half a turn.
        const float steps = tilted.obj.edges.At(i)->angle / 0.2618f;
        EXPECT_NEAR(steps, std::round(steps), 1e-4f);
        EXPECT_LE(steps, 12.0f);
        raisedSteps += steps;
    }
    EXPECT_GT(raisedSteps, 0.0f);
    Analysis untilted(Param(roof, 0));
    for (uint32_t i = 0; i < untilted.obj.edges.size(); ++i) EXPECT_EQ(untilted.obj.edges.At(i)->angle, 0.0f);
    // A flat quad tilts nothing.
    Analysis flat(Param(knm_fixtures::Quad(), kKnmMeshFlagEdgeAngles));
    for (uint32_t i = 0; i < flat.obj.edges.size(); ++i) EXPECT_EQ(flat.obj.edges.At(i)->angle, 0.0f);
}

TEST(KnmMeshCreatorTest, AutomaticThicknessThroughBlocksMatchesThePairByPairPass) {
    // The pass skips pairs by a four-lane filter; thinning depends on the order the pairs come
    // in, so every thickness and edge angle must come out as the facet-by-facet pass leaves it.
    Triangles layered = knm_fixtures::Grid(12);
    // Both sizes are read before the loops below append to the same arrays; taken later they would
    // count the second layer too. The vertex is likewise copied by value, as push_back can move
    // the storage.
    const uint32_t base = uint32_t(layered.verts.size()), count = uint32_t(layered.indices.size());
    for (uint32_t i = 0; i < base; ++i) {
        const KnmFloat3 v = layered.verts[i];
        layered.verts.push_back({v.x + 0.3f, v.y - 0.12f, v.z + 0.2f});
    }
    for (uint32_t i = 0; i < count; ++i) layered.indices.push_back(base + layered.indices[i]);
    Triangles soup;
    std::mt19937 rng(226);
    std::uniform_real_distribution<float> coord(0.0f, 3.0f), jitter(-0.4f, 0.4f);
    for (uint32_t i = 0; i < 300; ++i) {
        const KnmFloat3 c{coord(rng), coord(rng), coord(rng)};
        for (int k = 0; k < 3; ++k)
            soup.verts.push_back({c.x + jitter(rng), c.y + 0.2f * jitter(rng), c.z + jitter(rng)});
        for (uint32_t k = 0; k < 3; ++k) soup.indices.push_back(3 * i + k);
    }
    // A few triangles far out: their rows and blocks skip the lanes and the box tests' room
    // grows with them, while the rest of the soup goes through the lanes beside them.
    Triangles farSoup = soup;
    // At three vertices a triangle, the first five triangles are scaled by 4e18 and the next five
    // by 1e9; the other 290 stay where they were.
    for (uint32_t i = 0; i < 30; ++i) farSoup.verts[i] = farSoup.verts[i] * (i < 15 ? 4e18f : 1e9f);
    // The two layers with every triangle on corners of its own, a little off, so that only the
    // weld makes neighbours of them; the jitter also pulls a few triangles' corners together.
    Triangles welded;
    // Two copies of one corner differ by at most 0.008 on an axis, or about 0.0139 in space. That
    // is below the weld distance of 0.02 used for this mesh, so all copies of a corner can be
    // joined.
    std::uniform_real_distribution<float> nudge(-0.004f, 0.004f);
    for (uint32_t i = 0; i < uint32_t(layered.indices.size()); ++i) {
        const KnmFloat3 v = layered.verts[layered.indices[i]];
        welded.verts.push_back({v.x + nudge(rng), v.y + nudge(rng), v.z + nudge(rng)});
        welded.indices.push_back(i);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t t = 3 * (40 * i + 7);
        // Puts the second corner 0.01 from the first, closer than the weld distance, so that eight
        // triangles collapse and the pass also meets removed facets.
        welded.verts[t + 1] = welded.verts[t] + KnmFloat3{0.01f, 0.0f, 0.0f};
    }
    struct Case {
        const char* what;
        const Triangles* mesh;
        uint32_t limit;
        float thickness;
        bool thins; // a one-layer grid's slabs meet only neighbours
        uint32_t flags = 0;
        float weld = 0.0f;
    };
    const Triangles grid = knm_fixtures::Grid(20);
    const Case cases[] = {
        {"bumpy grid", &grid, 64, 0.25f, false},
        {"bumpy grid, small islands", &grid, 8, 1.0f, false},
        {"two layers", &layered, 64, 0.25f, true},
        {"two layers, small islands", &layered, 5, 1.0f, true},
        {"soup", &soup, 64, 1.0f, true},
        {"soup, islands too large for a mask", &soup, 100, 1.0f, true},
        {"soup with far triangles", &farSoup, 64, 1.0f, true},
        {"two layers welded from loose corners", &welded, 64, 0.25f, true, kKnmMeshFlagRemoveDegenerate,
         0.02f},
    };
    // The pass reads the leaves from the tree's order when the tree gives it, else down the lists.
    for (const Case& c : cases)
        for (const bool treeOrder : {false, true}) {
            const KnmLargeMeshParam p = Param(*c.mesh, c.flags, c.limit, c.thickness, c.weld);
            KnmMeshInternal blocked, pairwise;
            KnmArray<KnmMeshFacet*> order;
            ASSERT_TRUE(blocked.Create() && pairwise.Create() && order.Create(1));
            // The cases don't set the edge-angle flag, so this build leaves the thickness alone
            // and the thinning comes from the explicit call below. The limit of 100 works here
            // because the 64 cap is enforced by KnmCreateLargeTriMesh.
            ASSERT_EQ(blocked.Build(p), KNM_OK);
            ASSERT_EQ(pairwise.Build(p), KNM_OK);
            // The tree is built again on both sides so that it can fill order. The same array must
            // then go to AdjustThicknessWith, whose second argument selects the block pass or the
            // facet-by-facet one.
            ASSERT_EQ(blocked.BuildIslandTree(p, treeOrder ? &order : nullptr), KNM_OK);
            ASSERT_EQ(pairwise.BuildIslandTree(p), KNM_OK);
            ASSERT_EQ(blocked.AdjustThicknessWith(c.thickness, true, treeOrder ? &order : nullptr), KNM_OK);
            ASSERT_EQ(pairwise.AdjustThicknessWith(c.thickness, false), KNM_OK);
            uint32_t thinned = 0;
            for (uint32_t f = 0; f < blocked.facets.size(); ++f) {
                const float t = blocked.facets.At(f)->thickness;
                // Compares bits, not values: the skipped pairs must leave no rounding difference
                // at all.
                ASSERT_EQ(std::memcmp(&t, &pairwise.facets.At(f)->thickness, sizeof(t)), 0)
                    << c.what << (treeOrder ? ", tree order" : "") << " facet " << f;
                thinned += t < c.thickness;
            }
            for (uint32_t e = 0; e < blocked.edges.size(); ++e) {
                ASSERT_EQ(blocked.edges.At(e)->angle, pairwise.edges.At(e)->angle) << c.what << " edge " << e;
                ASSERT_EQ(blocked.edges.At(e)->type, pairwise.edges.At(e)->type) << c.what << " edge " << e;
            }
            // Equal results prove little if nothing was thinned, so meshes with overlapping slabs
            // must show more than ten thinned facets.
            if (c.thins) EXPECT_GT(thinned, 10u) << c.what;
            order.Destroy();
            blocked.Destroy();
            pairwise.Destroy();
        }
}

// Each entry selects one storage type. The single-island test picks the last three by position, so
// the island entries must stay at indices 2 to 4.
constexpr uint32_t kTypeFlags[] = {0, kKnmMeshFlagQuantize, kKnmMeshFlagIslandBvh,
                                   kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize,
                                   kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagCompact};

// Copies the blob into a vector and frees the original, so callers own nothing that needs
// releasing.
std::vector<uint8_t> Write(const KnmLargeTriMesh& m) {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(KnmWriteLargeTriMesh(&m, &blob, &size), KNM_OK);
    std::vector<uint8_t> out(blob, blob + size);
    Knm_AlignedFree(blob);
    return out;
}

TEST(KnmMeshCreatorTest, EveryStorageTypeSurvivesWriteAndRead) {
    const Triangles grid = knm_fixtures::Grid(12);
    for (uint32_t flags : kTypeFlags)
        for (uint32_t limit : {1u, 7u, 64u}) {
            Built b(Param(grid, flags | kKnmMeshFlagEdgeAngles, limit));
            ASSERT_EQ(b.status, KNM_OK) << flags;
            EXPECT_EQ(b.m.m_type, KnmMeshTypeFromFlags(flags));
            const std::vector<uint8_t> blob = Write(b.m);
            KnmLargeTriMesh back{};
            ASSERT_EQ(KnmReadLargeTriMesh(&back, blob.data(), uint32_t(blob.size())), KNM_OK)
                << "type " << b.m.m_type << " limit " << limit;
            // Writing the mesh that was read back must give the same bytes, which covers every
            // field that reaches the blob, not just those compared below.
            EXPECT_EQ(Write(back), blob);
            EXPECT_EQ(back.m_numIslands, b.m.m_numIslands);
            EXPECT_EQ(std::memcmp(back.m_facetBuffer, b.m.m_facetBuffer, b.m.m_facetBytes), 0);
            EXPECT_EQ(std::memcmp(back.m_vertexBuffer, b.m.m_vertexBuffer, b.m.m_vertexBytes), 0);
            KnmReleaseLargeTriMesh(&back);
        }
}

TEST(KnmMeshCreatorTest, SingleIslandAndFacetPairs) {
    // A strip of four triangles, each a neighbour of the next.
    Triangles strip{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {2, 0, 0}, {2, 0, 1}},
                    {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}};
    for (uint32_t flags : {kTypeFlags[2], kTypeFlags[3], kTypeFlags[4]}) {
        Built b(Param(strip, flags));
        ASSERT_EQ(b.status, KNM_OK);
        ASSERT_EQ(b.m.m_numIslands, 1);
        ASSERT_EQ(b.m.m_numBvhNodes, 1u);
        EXPECT_EQ(b.m.m_bvhNodes[0].m_flags, 9);
    }
    Built c(Param(strip, kTypeFlags[4]));
    const auto& island = static_cast<const KnmMeshIslandCompact*>(c.m.m_islands)[0];
    ASSERT_EQ(island.m_numFacets, 2) << "two pair records";
    const auto* rec = reinterpret_cast<const KnmIslandFacetPair*>(c.m.m_facetBuffer);
    // Triangles 0 and 1 form the first record and 2 and 3 the second. Each stores its first
    // triangle's number with the pair bit set, so readers must mask that bit off before using the
    // number.
    EXPECT_EQ(rec[0].m_firstTriangle, kKnmFacetPairBit | 0);
    EXPECT_EQ(rec[1].m_firstTriangle, kKnmFacetPairBit | 2);
    EXPECT_EQ(c.m.m_edgeBytes, 0u);
}

} // namespace
