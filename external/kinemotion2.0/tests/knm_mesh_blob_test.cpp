/*
 * Takes fixture meshes through the writers and readers, and checks that the result matches the
 * source and writes the same blob again. Valid blobs are then damaged one edit at a time, and the
 * reader must answer with the expected status. The low-level copy and facet-tree steps are run in
 * each body the CPU supports against a plain reference. Meshes from the fixtures and from
 * successful reads own buffers, so they are released after use, while blobs live on as byte
 * vectors.
 */
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/src/util/knm_blob_kernels.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include "core/system/byte_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The writer hands over an allocated block that must go back through Knm_AlignedFree. Copying it
// into a vector first lets the tests edit, cut and compare blobs without tracking ownership. The
// size written must also agree with what the mesh predicts.
Bytes Blob(const KnmLargeTriMesh& m) {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(KnmWriteLargeTriMesh(&m, &blob, &size), KNM_OK);
    EXPECT_EQ(size, m.SerializedBytes());
    Bytes out(blob, blob + size);
    Knm_AlignedFree(blob);
    return out;
}
Bytes Blob(const KnmConvexMesh& m) {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(KnmWriteConvexMesh(&m, &blob, &size), KNM_OK);
    Bytes out(blob, blob + size);
    Knm_AlignedFree(blob);
    return out;
}

// Returns only the status, so that RunTable can take it as a function pointer. The mesh starts
// zeroed and is released after a refused read as well.
KnmStatus ReadLarge(const Bytes& b) {
    KnmLargeTriMesh m{};
    const KnmStatus status = KnmReadLargeTriMesh(&m, b.data(), static_cast<uint32_t>(b.size()));
    if (status != KNM_OK) EXPECT_EQ(m.m_facetBuffer, nullptr) << "a refused blob leaves nothing behind";
    KnmReleaseLargeTriMesh(&m);
    return status;
}
KnmStatus ReadConvex(const Bytes& b) {
    KnmConvexMesh m{};
    const KnmStatus status = KnmReadConvexMesh(&m, b.data(), static_cast<uint32_t>(b.size()));
    KnmReleaseConvexMesh(&m);
    return status;
}

// Offset of each slice within its buffer, per island: what the reader must rebuild.
struct IslandSlices {
    uint32_t nv, ne, nf;
    // Offsets rather than pointers, because the source and the read mesh have their buffers at
    // different addresses.
    ptrdiff_t verts, edges, facets, nodes;
    float boxMinX, boxMaxZ;
    bool operator==(const IslandSlices&) const = default;
};
// The island record's type follows from m_type, so the cast must match it. Results are comparable
// only between meshes of one storage type: some offsets are in elements and others in bytes.
IslandSlices SlicesOf(const KnmLargeTriMesh& m, uint32_t i) {
    switch (m.m_type) {
    // This record holds first-element numbers instead of pointers, and they are taken as they are.
    // It has no edge slice, so that offset is 0.
    case kKnmMeshTypeCompressed: {
        const auto& is = static_cast<const KnmMeshIslandCompact*>(m.m_islands)[i];
        return {is.m_numVerts,   is.m_numEdges,  is.m_numFacets, is.m_firstVertex, 0,
                is.m_firstFacet, is.m_firstNode, is.m_aabbMin.x, is.m_aabbMax.z};
    }
    // These records point straight into the shared buffers, so subtracting each buffer's start
    // gives a byte offset.
    case kKnmMeshTypeBvhFloat:
    case kKnmMeshTypeBvhQuantized: {
        const auto& is = static_cast<const KnmMeshIslandTree*>(m.m_islands)[i];
        return {is.m_numVerts,
                is.m_numEdges,
                is.m_numFacets,
                static_cast<const uint8_t*>(is.m_verts) - m.m_vertexBuffer,
                static_cast<const uint8_t*>(is.m_edges) - m.m_edgeBuffer,
                static_cast<const uint8_t*>(is.m_facets) - m.m_facetBuffer,
                reinterpret_cast<const uint8_t*>(is.m_bvhNodes) - m.m_facetBvhBuffer,
                is.m_aabbMin.x,
                is.m_aabbMax.z};
    }
    // Flat islands give no tree or box here, so those fields are 0 on both sides; their boxes are
    // compared through m_islandBoxes in the round trip.
    default: {
        const auto& is = static_cast<const KnmMeshIslandFlat*>(m.m_islands)[i];
        return {is.m_numVerts,
                is.m_numEdges,
                is.m_numFacets,
                static_cast<const uint8_t*>(is.m_verts) - m.m_vertexBuffer,
                static_cast<const uint8_t*>(is.m_edges) - m.m_edgeBuffer,
                static_cast<const uint8_t*>(is.m_facets) - m.m_facetBuffer,
                0,
                0,
                0};
    }
    }
}

// The length is tested first because an empty buffer may be null, and memcmp must not be given
// null pointers even for zero bytes.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

constexpr uint32_t kTypes[] = {kKnmMeshTypeFloat, kKnmMeshTypeQuantized, kKnmMeshTypeBvhFloat,
                               kKnmMeshTypeBvhQuantized, kKnmMeshTypeCompressed};

// Write, read, compare every buffer, slice, box and tree; the read mesh writes the same blob.
TEST(KnmMeshBlobTest, LargeMeshRoundTripsInEveryType) {
    struct Fixture {
        const char* name;
        knm_fixtures::Triangles tris;
        uint32_t perIsland;
    };
    // The last entry uses the strip's four triangles with a limit of 3, which forces a second
    // island and so slices that do not start at 0.
    const Fixture fixtures[] = {{"quad", knm_fixtures::Quad(), 64},
                                {"grid 10x10", knm_fixtures::Grid(10), 64},
                                {"strip", knm_fixtures::Strip(), 64},
                                {"strip, 3 per island", knm_fixtures::Strip(), 3}};
    for (const Fixture& f : fixtures)
        for (uint32_t type : kTypes) {
            SCOPED_TRACE(std::string(f.name) + " type " + std::to_string(type));
            KnmLargeTriMesh src = knm_fixtures::Build(f.tris, type, f.perIsland);
            const Bytes blob = Blob(src);
            KnmLargeTriMesh got{};
            // An ASSERT, since the lines below dereference what the read has set up.
            ASSERT_EQ(KnmReadLargeTriMesh(&got, blob.data(), static_cast<uint32_t>(blob.size())), KNM_OK);
            EXPECT_EQ(got.m_type, type);
            EXPECT_EQ(got.m_numIslands, src.m_numIslands);
            EXPECT_EQ(got.m_numBvhNodes, src.m_numBvhNodes);
            EXPECT_EQ(got.m_thickness, src.m_thickness);
            EXPECT_EQ(got.m_radius, src.m_radius);
            EXPECT_EQ(got.m_facetBytes, src.m_facetBytes);
            EXPECT_EQ(got.m_edgeBytes, src.m_edgeBytes);
            EXPECT_EQ(got.m_vertexBytes, src.m_vertexBytes);
            EXPECT_EQ(got.m_facetBvhBytes, src.m_facetBvhBytes);
            EXPECT_TRUE(SameBytes(got.m_facetBuffer, src.m_facetBuffer, src.m_facetBytes));
            EXPECT_TRUE(SameBytes(got.m_edgeBuffer, src.m_edgeBuffer, src.m_edgeBytes));
            EXPECT_TRUE(SameBytes(got.m_vertexBuffer, src.m_vertexBuffer, src.m_vertexBytes));
            EXPECT_TRUE(SameBytes(got.m_facetBvhBuffer, src.m_facetBvhBuffer, src.m_facetBvhBytes));
            // Types with trees keep the island tree and no separate boxes; the others keep one
            // 16-byte box per island and no tree. The unused pointer must be null.
            if (KnmMeshTypeHasTrees(type)) {
                EXPECT_TRUE(SameBytes(reinterpret_cast<uint8_t*>(got.m_bvhNodes),
                                      reinterpret_cast<uint8_t*>(src.m_bvhNodes), 16 * src.m_numBvhNodes));
                EXPECT_EQ(got.m_islandBoxes, nullptr);
            } else {
                EXPECT_TRUE(SameBytes(reinterpret_cast<uint8_t*>(got.m_islandBoxes),
                                      reinterpret_cast<uint8_t*>(src.m_islandBoxes), 16 * src.m_numIslands));
                EXPECT_EQ(got.m_bvhNodes, nullptr);
            }
            // The buffers can match while an island points at the wrong part of them, so the
            // slices are compared too.
            for (uint32_t i = 0; i < src.m_numIslands; ++i) {
                const IslandSlices a = SlicesOf(src, i), b = SlicesOf(got, i);
                EXPECT_TRUE(a == b) << "island " << i;
            }
            // Writing the mesh just read must give the same bytes, which also covers header fields
            // not compared above.
            EXPECT_EQ(Blob(got), blob);
            KnmReleaseLargeTriMesh(&got);
            KnmReleaseLargeTriMesh(&src);
            // Release must leave the mesh empty: pointers null and counts zero.
            EXPECT_EQ(src.m_facetBuffer, nullptr);
            EXPECT_EQ(src.m_numIslands, 0);
        }
}

TEST(KnmMeshBlobTest, BlobLayouts) {
    // One island: a one-node island tree with flags 9; the blob's node order is box, flags, left,
    // right and the reader turns it into the 16-byte memory node.
    KnmLargeTriMesh quad = knm_fixtures::Build(knm_fixtures::Quad(), kKnmMeshTypeBvhQuantized);
    const Bytes q = Blob(quad);
    // The parts start at 72 (island tree), 83 (island), 114 (vertices), 138 (edges), 158 (facets)
    // and 190 (facet tree). The corruption table relies on these offsets.
    ASSERT_EQ(q.size(), 199u); // 72 + 11 + island 31 + 4·6 + 5·4 + 2·16 + 9
    EXPECT_EQ(0, std::memcmp(q.data(), "KMLM\0\7\3", 7));
    EXPECT_EQ(LoadLe32(q.data() + 51), 199u);
    // This length counts from its own position: 64 + 19 = 83, the end of the single 11-byte node
    // and the start of the island record.
    EXPECT_EQ(LoadLe32(q.data() + 64), 11u * 1 + 8);
    EXPECT_EQ(q[78], 9) << "island tree node flags";
    // The facet tree's node begins at 190 with six box bytes, so its flags are at 196 and its two
    // children at 197 and 198.
    EXPECT_EQ(q[196], kKnmBvhFlagLeftLeaf | kKnmBvhFlagRightLeaf) << "facet tree over two facets";
    KnmLargeTriMesh got{};
    ASSERT_EQ(KnmReadLargeTriMesh(&got, q.data(), static_cast<uint32_t>(q.size())), KNM_OK);
    EXPECT_EQ(got.m_numBvhNodes, 1u);
    EXPECT_EQ(got.m_bvhNodes[0].m_flags, 9);
    // The node array must come back on a 128-byte boundary, whatever the alignment of the blob it
    // was read from.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(got.m_bvhNodes) % 128, 0u);
    // `got` is read into again further down, so its buffers must be released first.
    KnmReleaseLargeTriMesh(&got);
    KnmReleaseLargeTriMesh(&quad);

    // Type 7: a pair, then a single; first-triangle numbers 0 and 2; one record still carries
    // a one-node facet tree.
    KnmLargeTriMesh strip = knm_fixtures::Build(knm_fixtures::Strip(), kKnmMeshTypeCompressed, 3);
    ASSERT_EQ(strip.m_numIslands, 2);
    const Bytes s = Blob(strip);
    ASSERT_EQ(KnmReadLargeTriMesh(&got, s.data(), static_cast<uint32_t>(s.size())), KNM_OK);
    const auto* recs = reinterpret_cast<const KnmIslandFacetPair*>(got.m_facetBuffer);
    // The pair bit shares the field with the first-triangle number. The pair covers triangles 0
    // and 1, so the next record starts at 2; its zero m_userData1 goes with the absent second
    // triangle.
    EXPECT_EQ(recs[0].m_firstTriangle, kKnmFacetPairBit | 0);
    EXPECT_NE(recs[0].m_userData1, 0u);
    EXPECT_EQ(recs[1].m_firstTriangle, 2);
    EXPECT_EQ(recs[1].m_userData1, 0u);
    EXPECT_EQ(recs[2].m_firstTriangle, 0) << "the second island counts from 0";
    const auto& second = static_cast<const KnmMeshIslandCompact*>(got.m_islands)[1];
    EXPECT_EQ(second.m_numFacets, 1);
    // The first island's two records put the second at record 2, and the single node over them
    // puts the second island's tree at node 1. That makes two nodes of nine bytes in total.
    EXPECT_EQ(second.m_firstFacet, 2u);
    EXPECT_EQ(second.m_firstNode, 1u);
    EXPECT_EQ(got.m_facetBvhBytes, 2u * 9);
    KnmReleaseLargeTriMesh(&got);
    KnmReleaseLargeTriMesh(&strip);
}

TEST(KnmMeshBlobTest, ConvexMeshRoundTrips) {
    for (bool cube : {false, true}) {
        KnmConvexMesh src = cube ? knm_fixtures::Cube() : knm_fixtures::Tetrahedron();
        const Bytes blob = Blob(src);
        // For the cube: 36 header bytes, 8 · 12 for vertices, 36 · 2 for indices and 12 · 4 for
        // facet user data make 252. The tetrahedron has no user data and comes to 36 + 48 + 24 =
        // 108.
        EXPECT_EQ(blob.size(), cube ? 2u * (36 + 48 + 18) + 4 * 12 : 2u * (12 + 24 + 18));
        EXPECT_EQ(LoadLe32(blob.data() + 21), blob.size());
        KnmConvexMesh got{};
        ASSERT_EQ(KnmReadConvexMesh(&got, blob.data(), static_cast<uint32_t>(blob.size())), KNM_OK);
        EXPECT_EQ(got.m_numVerts, src.m_numVerts);
        EXPECT_EQ(got.m_numIndices, src.m_numIndices);
        EXPECT_EQ(got.m_halfExtent.y, src.m_halfExtent.y);
        EXPECT_EQ(0, std::memcmp(got.m_vertices, src.m_vertices, 12u * src.m_numVerts));
        // Indices take two bytes each in the blob but one in memory, so the length here is the
        // plain index count.
        EXPECT_EQ(0, std::memcmp(got.m_indices, src.m_indices, src.m_numIndices));
        // User data is optional: the tetrahedron's pointer must stay null, and for the cube the
        // last of twelve entries is checked.
        EXPECT_EQ(got.m_facetUserData == nullptr, !cube);
        if (cube) EXPECT_EQ(got.m_facetUserData[11], 0xC0DE000Bu);
        EXPECT_EQ(Blob(got), blob);
        KnmReleaseConvexMesh(&got);
        KnmReleaseConvexMesh(&src);
    }
}

// One damaged blob: `edit` changes a fresh copy of a good blob, and `want` is the status the
// reader must give for it.
struct Corruption {
    const char* name;
    std::function<void(Bytes&)> edit;
    KnmStatus want;
};

// Blob fields sit at odd offsets such as 51, so they are written through the byte-order helper and
// not through a cast pointer. The four bytes from `at` must lie inside the vector.
void SetLe32(Bytes& b, size_t at, uint32_t v) {
    StoreLe32(b.data() + at, v);
}
// Stores the bit pattern, so NaN and infinity reach the reader unchanged.
void SetFloat(Bytes& b, size_t at, float v) {
    SetLe32(b, at, std::bit_cast<uint32_t>(v));
}
// Cuts the blob and makes its size field agree, so the checks behind it are reached.
std::function<void(Bytes&)> Cut(size_t drop, size_t sizeField) {
    // Captures by value because the returned function outlives the call to Cut. The size field
    // must still lie inside the shortened blob.
    return [=](Bytes& b) {
        b.resize(b.size() - drop);
        SetLe32(b, sizeField, static_cast<uint32_t>(b.size()));
    };
}

void RunTable(const Bytes& good, const std::vector<Corruption>& table, KnmStatus (*read)(const Bytes&)) {
    // The untouched blob must be accepted first; otherwise a refusal below would say nothing about
    // the edit.
    ASSERT_EQ(read(good), KNM_OK);
    for (const Corruption& c : table) {
        Bytes b = good;
        c.edit(b);
        EXPECT_EQ(read(b), c.want) << c.name;
    }
}

// Offsets in the one-island type-3 quad (see BlobLayouts) and the one-island type-7 strip.
TEST(KnmMeshBlobTest, LargeMeshCorruptions) {
    KnmLargeTriMesh quad = knm_fixtures::Build(knm_fixtures::Quad(), kKnmMeshTypeBvhQuantized);
    const Bytes q = Blob(quad);
    KnmReleaseLargeTriMesh(&quad);
    const KnmStatus bad = KNM_ERR_INVALID_VALUE;
    // Most edits use the first value past a limit. The quad has vertices 0 to 3, 5 edges and 2
    // facets, so 4, 5 and 2 are the first missing numbers. The fifth edge starts at 138 + 4 · 4 =
    // 154, which puts its second vertex at 155. Magic and version have their own status codes;
    // every other refusal is an invalid value.
    RunTable(q,
             {{"magic", [](Bytes& b) { b[3] = 'X'; }, KNM_ERR_INVALID_MAGIC},
              {"version 0, 8", [](Bytes& b) { b[5] = 8; }, KNM_ERR_INVALID_VERSION},
              {"size field one off", [](Bytes& b) { SetLe32(b, 51, 200); }, bad},
              {"truncated", [](Bytes& b) { b.pop_back(); }, bad},
              {"truncated, size field agreeing", Cut(1, 51), bad},
              {"trailing byte, size field agreeing",
               [](Bytes& b) {
                   // With the size field raised as well, the total agrees with the blob, and the
                   // extra byte shows only when the parts are added up.
                   b.push_back(0);
                   SetLe32(b, 51, 200);
               },
               bad},
              {"unknown storage type", [](Bytes& b) { b[6] = 4; }, bad},
              {"no islands", [](Bytes& b) { b[31] = 0; }, bad},
              {"NaN centre", [](Bytes& b) { SetFloat(b, 11, std::nanf("")); }, bad},
              {"zero half extent", [](Bytes& b) { SetFloat(b, 19, 0.0f); }, bad},
              {"infinite thickness", [](Bytes& b) { SetFloat(b, 55, INFINITY); }, bad},
              {"facet bytes not the slices' sum", [](Bytes& b) { SetLe32(b, 35, 48); }, bad},
              {"huge vertex bytes", [](Bytes& b) { SetLe32(b, 43, 0xFFFFFFF0u); }, bad},
              {"node count", [](Bytes& b) { b[68] = 2; }, bad},
              {"island tree points back at its root", [](Bytes& b) { b[78] = 0; }, bad},
              {"island leaf beyond the islands", [](Bytes& b) { b[79] = 1; }, bad},
              {"65 facets", [](Bytes& b) { b[89] = 65; }, bad},
              {"no facets", [](Bytes& b) { b[89] = 0; }, bad},
              {"193 vertices", [](Bytes& b) { b[87] = 193; }, bad},
              {"edge joins a missing vertex", [](Bytes& b) { b[139] = 4; }, bad},
              {"last edge, past the slice's whole 16 bytes, joins a missing vertex",
               [](Bytes& b) { b[155] = 4; }, bad},
              {"facet names a missing vertex", [](Bytes& b) { b[164] = 4; }, bad},
              {"facet names a missing edge", [](Bytes& b) { b[169] = 5; }, bad},
              {"facet leaf beyond the facets", [](Bytes& b) { b[198] = 2; }, bad},
              {"facet tree cycle", [](Bytes& b) { b[196] = 0; }, bad}},
             ReadLarge);

    KnmLargeTriMesh strip = knm_fixtures::Build(knm_fixtures::Strip(), kKnmMeshTypeCompressed);
    const Bytes s = Blob(strip);
    KnmReleaseLargeTriMesh(&strip);
    // The edits below use fixed offsets, so a change of layout must stop the test here. Two
    // 15-byte records and one nine-byte node end the blob, which puts the second record at 189 − 9
    // − 15 = 165.
    ASSERT_EQ(s.size(), 189u);
    RunTable(s,
             {{"pair names a missing vertex", [](Bytes& b) { b[156] = 6; }, bad},
              {"second record's first triangle", [](Bytes& b) { b[165] = 0x81; }, bad},
              {"edge bytes in a pair mesh", [](Bytes& b) { SetLe32(b, 39, 4); }, bad}},
             ReadLarge);

    // The four-triangle strip's facet tree closes its type-3 blob: three nodes of nine bytes.
    KnmLargeTriMesh strip3 = knm_fixtures::Build(knm_fixtures::Strip(), kKnmMeshTypeBvhQuantized);
    const Bytes t = Blob(strip3);
    KnmReleaseLargeTriMesh(&strip3);
    // Three nodes of nine bytes are the last 27 bytes, and the root is the first of them.
    const size_t root = t.size() - 27;
    auto rootChildren = [root](uint8_t left, uint8_t right) {
        return [=](Bytes& b) {
            // With the flags cleared, both child bytes are read as node numbers. Only nodes 1 and
            // 2 are possible children, so (1, 1) repeats one, 3 is the first missing node and 0 is
            // the root itself.
            b[root + 6] = 0; // both inner
            b[root + 7] = left;
            b[root + 8] = right;
        };
    };
    RunTable(t,
             {{"inner node taken twice", rootChildren(1, 1), bad},
              {"inner child beyond the nodes", rootChildren(1, 3), bad},
              {"root's child is the root", rootChildren(0, 2), bad}},
             ReadLarge);

    // Every prefix of a multi-island blob, with and without a size field that agrees.
    KnmLargeTriMesh grid = knm_fixtures::Build(knm_fixtures::Grid(10), kKnmMeshTypeFloat);
    const Bytes g = Blob(grid);
    KnmReleaseLargeTriMesh(&grid);
    // Lengths rise in sevens, so the cuts fall at varying places within the fields. Even the empty
    // prefix must give an invalid value, not a magic error.
    for (size_t n = 0; n < g.size(); n += 7) {
        Bytes b(g.begin(), g.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_EQ(ReadLarge(b), bad) << n;
        // The size field occupies bytes 51 to 54, so it can only be rewritten once the prefix
        // reaches past it.
        if (n >= 64) {
            SetLe32(b, 51, static_cast<uint32_t>(n));
            EXPECT_EQ(ReadLarge(b), bad) << n;
        }
    }
}

// The facet-tree rule in its plainest form, with the move: per node, leaves below numLeaves,
// inner children after the node and below numNodes, no inner node named twice.
bool PlainFacetTree(const uint8_t* p, uint8_t* out, uint32_t numNodes, uint32_t numLeaves) {
    if (numNodes == 0 || numNodes > 64 || numLeaves == 0) return false;
    // Failure is recorded and the loop goes on, because the moved bytes are compared for refused
    // trees too and `out` must be filled completely.
    bool ok = true;
    std::vector<bool> named(numNodes);
    for (uint32_t i = 0; i < numNodes; ++i) {
        const uint8_t* q = p + 9 * i;
        const uint32_t flags = q[6];
        // The blob has the box first, then flags, left and right; the memory node has flags, left
        // and right first, then the six box bytes.
        out[9 * i] = q[6], out[9 * i + 1] = q[7], out[9 * i + 2] = q[8];
        std::memcpy(out + 9 * i + 3, q, 6);
        const bool leaf[2] = {(flags & kKnmBvhFlagLeftLeaf) != 0, (flags & kKnmBvhFlagRightLeaf) != 0};
        // A single-leaf node has only its left side checked; its right byte may hold anything.
        for (uint32_t side = 0; side < ((flags & kKnmBvhFlagSingleLeaf) ? 1u : 2u); ++side) {
            const uint32_t c = q[7 + side];
            if (leaf[side]) {
                ok = ok && c < numLeaves;
            } else if (c <= i || c >= numNodes || named[c]) {
                // Requiring a child number above its parent's rules out cycles, and `named` rules
                // out a second parent. The range tests come first in the condition, so named[c] is
                // not read out of bounds.
                ok = false;
            } else {
                named[c] = true;
            }
        }
    }
    return ok;
}

// A random tree: each node after the root hangs from a free slot of an earlier one (or from
// none: a node nothing reaches is allowed), the other slots leaves; then, often, a few bytes
// changed to values near the limits, so that accepted and refused trees both come up.
std::vector<uint8_t> RandomFacetTree(std::mt19937& rng, uint32_t numNodes, uint32_t numLeaves) {
    // Both counts must be at least 1, since each is used as a divisor in pick.
    std::vector<uint8_t> t(9 * numNodes);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (size_t k = 0; k < t.size(); k += 4) {
        const uint32_t bits = rng();
        // The tree's length need not be a multiple of four, so the last copy is cut short: for one
        // node the copies are 4, 4 and 1 bytes.
        std::memcpy(t.data() + k, &bits, std::min<size_t>(4, t.size() - k));
    }
    std::vector<uint32_t> slots; // 2 * node + side
    for (uint32_t i = 0; i < numNodes; ++i) {
        // Each node starts with two leaves and loses a leaf flag only when a later node takes that
        // side. One in eight is marked single-leaf, and one in four gets random bits from the 0xF2
        // mask.
        t[9 * i + 6] = static_cast<uint8_t>(kKnmBvhFlagLeftLeaf | kKnmBvhFlagRightLeaf |
                                            (pick(8) == 0 ? kKnmBvhFlagSingleLeaf : 0) |
                                            (pick(4) == 0 ? rng() & 0xF2 : 0));
        t[9 * i + 7] = static_cast<uint8_t>(pick(numLeaves));
        t[9 * i + 8] = static_cast<uint8_t>(pick(numLeaves));
        // About one node in sixteen is left without a parent, a case the rule accepts.
        if (i > 0 && !slots.empty() && pick(16) != 0) {
            const uint32_t k = pick(static_cast<uint32_t>(slots.size()));
            const uint32_t parent = slots[k] / 2, side = slots[k] % 2;
            // A slot is removed once taken, so before the random edits no side receives two
            // children. Slot 7, for example, is node 3, side 1.
            slots.erase(slots.begin() + k);
            uint8_t& flags = t[9 * parent + 6];
            flags &= static_cast<uint8_t>(~(side == 0 ? kKnmBvhFlagLeftLeaf : kKnmBvhFlagRightLeaf));
            // The right side of a single-leaf node is not looked at, so the flag must go when an
            // inner child is hung there.
            if (side == 1) flags &= static_cast<uint8_t>(~kKnmBvhFlagSingleLeaf);
            t[9 * parent + 7 + side] = static_cast<uint8_t>(i);
        }
        // A node's own slots are added only after it has been attached, so its parent has a lower
        // number.
        slots.push_back(2 * i);
        slots.push_back(2 * i + 1);
    }
    for (uint32_t n = pick(4); n > 0; --n) {
        // Picks the flags, left or right byte of a random node. Box bytes are left alone because
        // they have no bearing on the answer.
        const uint32_t at = 9 * pick(numNodes) + 6 + pick(3);
        // Each limit appears with its neighbour: numLeaves − 1 is the last valid leaf and
        // numLeaves the first refused one, and likewise for numNodes.
        const uint32_t near[] = {0,        1,  numLeaves - 1, numLeaves,     numNodes - 1,
                                 numNodes, 64, 255,           pick(numNodes)};
        t[at] = at % 9 == 6 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(near[pick(9)]);
    }
    return t;
}

// Every body of the facet-tree step against the plain rule on random trees of every size:
// the same answer, the same bytes. The tree sits at the end of its block with only the three
// bytes before it that the step may read, so the address checker sees any read or write past it.
constexpr uint32_t kFacetTreeRounds = 250;
TEST(KnmMeshBlobTest, FacetTreeBodiesAgreeWithThePlainRule) {
    // The fixed seed gives the same trees on each run, so the round and node count in a failure
    // message are enough to find the case again.
    std::mt19937 rng(65);
#if WYRM_MATH_CPU_HAS_AVX2
    // The macro decides what is compiled; these decide at run time whether this CPU can execute
    // it. A body that cannot run is skipped.
    const bool avx2 = __builtin_cpu_supports("avx2"), avx512 = knm_blob_kernels::HasAvx512Bytes();
    if (!avx512) std::printf("No AVX-512 byte permutes here: that body is not run.\n");
#endif
    uint32_t accepted = 0, cases = 0;
    for (uint32_t round = 0; round < kFacetTreeRounds; ++round)
        for (uint32_t numNodes = 1; numNodes <= 64; ++numNodes) {
            // A binary tree of n nodes has n + 1 leaves, which is the count used in two rounds of
            // three, capped at 64. The other rounds draw it freely from 1 to 64.
            const uint32_t numLeaves = round % 3 == 0 ? 1 + rng() % 64 : std::min(numNodes + 1, 64u);
            const std::vector<uint8_t> tree = RandomFacetTree(rng, numNodes, numLeaves);
            std::vector<uint8_t> block = {0xEE, 0xEE, 0xEE};
            block.insert(block.end(), tree.begin(), tree.end());
            std::vector<uint8_t> want(tree.size());
            const bool plain = PlainFacetTree(block.data() + 3, want.data(), numNodes, numLeaves);
            accepted += plain;
            ++cases;
            std::vector<KnmIslandBvhNode> got(numNodes);
            // An ASSERT inside this lambda leaves only the lambda, so the remaining bodies and
            // cases still run after a failure.
            const auto check = [&](const char* body, bool result) {
                ASSERT_EQ(result, plain)
                    << body << ": " << numNodes << " nodes, " << numLeaves << " leaves, round " << round;
                ASSERT_EQ(0, std::memcmp(got.data(), want.data(), want.size()))
                    << body << ": bytes, " << numNodes;
            };
            check("baseline",
                  knm_blob_kernels::MoveFacetTreeBaseline(block.data() + 3, got.data(), numNodes, numLeaves));
#if WYRM_MATH_CPU_HAS_AVX2
            if (avx2) {
                // Clears the previous body's result, so that bytes this one fails to write cannot
                // pass as correct.
                std::fill(got.begin(), got.end(), KnmIslandBvhNode{});
                check("avx2",
                      knm_blob_kernels::MoveFacetTreeAvx2(block.data() + 3, got.data(), numNodes, numLeaves));
            }
            if (avx512) {
                std::fill(got.begin(), got.end(), KnmIslandBvhNode{});
                check("avx512", knm_blob_kernels::MoveFacetTreeAvx512(block.data() + 3, got.data(), numNodes,
                                                                      numLeaves));
            }
#endif
        }
    // Both answers come up often enough for the comparison to mean something.
    EXPECT_GT(accepted, cases / 5);
    // Of the 250 · 64 = 16000 cases, more than 3200 and fewer than 12800 must be accepted. A
    // change to the generator that tips it to one side fails here.
    EXPECT_LT(accepted, cases * 4 / 5);
    // Node counts just outside 1 to 64 must be refused, with and without leaves.
    for (uint32_t numLeaves : {0u, 1u})
        for (uint32_t numNodes : {0u, 65u}) {
            // Room for all 65 nodes plus the three bytes in front, so a body that reads nodes
            // before it refuses the count still stays inside the block.
            std::vector<uint8_t> block(3 + 9 * 65);
            std::vector<KnmIslandBvhNode> got(65);
            EXPECT_FALSE(
                knm_blob_kernels::MoveFacetTreeBaseline(block.data() + 3, got.data(), numNodes, numLeaves));
#if WYRM_MATH_CPU_HAS_AVX2
            if (avx2) {
                EXPECT_FALSE(
                    knm_blob_kernels::MoveFacetTreeAvx2(block.data() + 3, got.data(), numNodes, numLeaves));
            }
            if (avx512) {
                EXPECT_FALSE(
                    knm_blob_kernels::MoveFacetTreeAvx512(block.data() + 3, got.data(), numNodes, numLeaves));
            }
#endif
        }
}

// The slice copies: every size up to a facet slice and a bit past, the source at every offset
// within 32 bytes; both bodies give the copy and the same largest bytes. Blocks are exactly the
// slice's size, so the address checker sees any access past either end.
TEST(KnmMeshBlobTest, SliceCopyBodiesAgree) {
    std::mt19937 rng(7);
#if WYRM_MATH_CPU_HAS_AVX2
    const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    // Sizes are multiples of four. A full facet slice is 64 · 16 = 1024 bytes, so 1100 goes
    // somewhat beyond it.
    for (uint32_t bytes = 0; bytes <= 1100; bytes += 4)
        for (uint32_t offset : {0u, 1u, 4u, 13u, 31u}) {
            std::vector<uint8_t> src(offset + bytes);
            for (uint8_t& b : src) b = static_cast<uint8_t>(rng() % 200);
            // The other bytes are below 200, so the single 255 shows at once when a position is
            // missed or put in the wrong lane. The test for zero also avoids a remainder by zero.
            if (bytes != 0) src[offset + rng() % bytes] = 255; // one largest byte, somewhere
            const uint8_t* from = src.data() + offset;
            // Largest byte per position as the readers use it: k mod 16, or k mod 4 with a tail.
            uint8_t want[16];
            // Non-zero starting values from 0 to 45 check that the maximum continues from what the
            // caller passed in and does not start afresh.
            for (uint32_t k = 0; k < 16; ++k) want[k] = static_cast<uint8_t>(k * 3); // the values passed in
            for (uint32_t i = 0; i < bytes; ++i) want[i % 16] = std::max(want[i % 16], from[i]);
            const auto check = [&](const char* body, auto copyMax, auto copy) {
                std::vector<uint8_t> dst(bytes), plain(bytes);
                uint8_t acc[16];
                for (uint32_t k = 0; k < 16; ++k) acc[k] = static_cast<uint8_t>(k * 3);
                copyMax(dst.data(), from, bytes, acc);
                copy(plain.data(), from, bytes);
                EXPECT_TRUE(SameBytes(dst.data(), from, bytes)) << body << " " << bytes;
                EXPECT_TRUE(SameBytes(plain.data(), from, bytes)) << body << " " << bytes;
                for (uint32_t k = 0; k < 16; ++k) {
                    // After whole 16-byte blocks, a tail byte may be counted at any position with
                    // the same remainder mod 4. For 20 bytes, byte 16 may land at 0, 4, 8 or 12,
                    // so only the largest of each such group is compared. Without a tail, or below
                    // 16 bytes, each position must match.
                    uint8_t of4 = 0, got4 = 0;
                    for (uint32_t m = k % 4; m < 16; m += 4)
                        of4 = std::max(of4, want[m]), got4 = std::max(got4, acc[m]);
                    if (bytes % 16 == 0 || bytes < 16)
                        EXPECT_EQ(acc[k], want[k]) << body << " " << bytes << " position " << k;
                    else
                        EXPECT_EQ(got4, of4) << body << " " << bytes << " position " << k;
                }
                return std::vector<uint8_t>(acc, acc + 16);
            };
            const auto base = check("baseline", knm_blob_kernels::CopyMaxBytes16Baseline,
                                    knm_blob_kernels::CopyBytesBaseline);
#if WYRM_MATH_CPU_HAS_AVX2
            if (avx2) {
                // Stricter than the check inside the lambda: all 16 values must equal the
                // baseline's, so both bodies must place the tail bytes alike.
                EXPECT_EQ(
                    check("avx2", knm_blob_kernels::CopyMaxBytes16Avx2, knm_blob_kernels::CopyBytesAvx2),
                    base)
                    << bytes;
            }
#endif
            (void)base;
        }
}

TEST(KnmMeshBlobTest, ConvexMeshCorruptions) {
    KnmConvexMesh cube = knm_fixtures::Cube();
    const Bytes c = Blob(cube);
    KnmReleaseConvexMesh(&cube);
    const KnmStatus bad = KNM_ERR_INVALID_VALUE;
    // Indices follow the 36-byte header and eight 12-byte vertices, at 132. Being two bytes each,
    // the third has its low byte at +4, where 8 is the first missing vertex, and its high byte at
    // +5, where 1 adds 256.
    const size_t indices = 36 + 12 * 8;
    // The header has the vertex count at 18, the index count at 19, the user-data byte at 20 and
    // the total size, 252, at 21.
    RunTable(c,
             {{"magic", [](Bytes& b) { b[0] = 'X'; }, KNM_ERR_INVALID_MAGIC},
              {"version", [](Bytes& b) { b[4] = 1; }, KNM_ERR_INVALID_VERSION},
              {"size field one off", [](Bytes& b) { SetLe32(b, 21, 251); }, bad},
              {"truncated, size field agreeing", Cut(1, 21), bad},
              {"no vertices", [](Bytes& b) { b[18] = 0; }, bad},
              {"193 vertices", [](Bytes& b) { b[18] = 193; }, bad},
              {"indices not a multiple of 3", [](Bytes& b) { b[19] = 35; }, bad},
              {"user-data byte 2", [](Bytes& b) { b[20] = 2; }, bad},
              {"index beyond the vertices", [](Bytes& b) { b[indices + 4] = 8; }, bad},
              {"index high byte", [](Bytes& b) { b[indices + 5] = 1; }, bad},
              {"32-byte blob",
               [](Bytes& b) {
                   // Still holds the whole size field, which is made to agree, so the refusal has
                   // to come from the length itself.
                   b.resize(32);
                   SetLe32(b, 21, 32);
               },
               bad},
              {"35-byte blob",
               [](Bytes& b) {
                   // One byte short of the 36-byte header, again with an agreeing size field.
                   b.resize(35);
                   SetLe32(b, 21, 35);
               },
               bad},
              {"31 bytes", [](Bytes& b) { b.resize(31); }, bad}},
             ReadConvex);
}

} // namespace
