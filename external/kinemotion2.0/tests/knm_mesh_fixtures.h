// Meshes assembled by hand for the blob tests, the fuzz seeds and the benchmark: triangles split
// into islands of at most `facetsPerIsland` in order, vertices and edges numbered by first
// appearance, balanced trees, boxes left at zero (the readers do not decode them).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace knm_fixtures {

// Turns small triangle lists into complete meshes of a requested storage type, filling in made-up
// normals, edge data and user values, and builds small convex hulls as well. Build first splits
// the list into islands that number their vertices and edges locally, then adds up the buffer
// sizes, allocates, and writes the islands with the same offset steps as the sizing pass. Those
// two passes must stay in step, or a slice lands outside its buffer. BuildTree serves both the
// tree over islands and the trees over facets. The results hold blocks from Knm_AlignedAllocate
// that the caller has to release.
struct Triangles {
    std::vector<KnmFloat3> verts;
    std::vector<uint32_t> indices; // 3 per triangle
};

inline Triangles Quad() {
    // Both triangles contain the diagonal 0-2 and run along it in opposite directions, 2 to 0 and
    // 0 to 2, which is the pattern the pairing search in Build accepts.
    return {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 2, 0, 2, 3}};
}
inline Triangles Grid(uint32_t n) {
    Triangles t;
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x)
            t.verts.push_back({float(x), 0.1f * float((x * 7 + z * 3) % 5), float(z)});
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            // Vertices lie row by row, n + 1 to a row, so c is one row further in z than a. With n
            // = 2 the cell x = 1, z = 1 has a = 4, b = 5, c = 7, d = 8.
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            t.indices.insert(t.indices.end(), {a, c, b, b, c, d});
        }
    return t;
}
inline Triangles Strip() {
    // Each triangle shares an edge with the one after it. Pairing is greedy, so an island with
    // room for all four joins 0 with 1 and 2 with 3.
    return {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {2, 0, 0}, {2, 0, 1}},
            {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}};
}

// Returns zero-filled memory without running constructors, so T must be usable with all its bytes
// zero. A count of zero still requests one byte.
template <class T> T* Alloc(size_t count) {
    void* p = Knm_AlignedAllocate(16, std::max<size_t>(count * sizeof(T), 1));
    std::memset(p, 0, std::max<size_t>(count * sizeof(T), 1));
    return static_cast<T*>(p);
}

// Numbers the nodes of a balanced tree over `leaves` in visiting order; Node needs m_flags,
// m_left, m_right.
template <class Node> uint32_t BuildTree(Node* nodes, uint32_t* next, uint32_t lo, uint32_t hi) {
    // The number is claimed before the children are visited, so the root is node 0 and a parent
    // comes before its children. The reference below stays good because the array never grows
    // during the recursion.
    const uint32_t self = (*next)++;
    Node& n = nodes[self];
    // Reached only when the whole tree has one leaf, since the code below never recurses into a
    // range of one. The range must not be empty: lo == hi would recurse without end.
    if (hi - lo == 1) {
        n.m_flags = kKnmBvhFlagLeftLeaf | kKnmBvhFlagSingleLeaf;
        return self;
    }
    // Two or more leaves give one node fewer than leaves. Five leaves split into [0, 2) and [2,
    // 5): node 1 holds leaves 0 and 1, node 2 holds leaf 2 and points to node 3, which holds
    // leaves 3 and 4.
    const uint32_t mid = lo + (hi - lo) / 2;
    if (mid - lo == 1) {
        n.m_flags |= kKnmBvhFlagLeftLeaf;
        // With the leaf flag set the child field is a leaf number, otherwise a node number. The
        // flags are or-ed in, so the nodes must start out zeroed.
        n.m_left = static_cast<decltype(n.m_left)>(lo);
    } else {
        n.m_left = static_cast<decltype(n.m_left)>(BuildTree(nodes, next, lo, mid));
    }
    if (hi - mid == 1) {
        n.m_flags |= kKnmBvhFlagRightLeaf;
        n.m_right = static_cast<decltype(n.m_right)>(mid);
    } else {
        n.m_right = static_cast<decltype(n.m_right)>(BuildTree(nodes, next, mid, hi));
    }
    return self;
}

struct WorkIsland {
    std::vector<uint32_t> verts; // mesh vertex numbers
    // Pairs of island-local vertex numbers with the smaller first, so both directions of an edge
    // compare equal.
    std::vector<std::pair<uint8_t, uint8_t>> edges;
    // These run parallel to facetUser, one entry per triangle. For the compact type they stay
    // empty and the pair records take their place.
    std::vector<std::array<uint8_t, 3>> facetVerts, facetEdges;
    std::vector<uint32_t> facetUser;
};

// Gives the island-local number of a mesh vertex, appending it on first use. Numbers are 8-bit,
// which limits how many triangles an island may take; the default of 64 can bring in at most 192
// vertices.
inline uint8_t VertexOf(WorkIsland& is, uint32_t v) {
    auto it = std::find(is.verts.begin(), is.verts.end(), v);
    if (it == is.verts.end()) it = is.verts.insert(it, v);
    return static_cast<uint8_t>(it - is.verts.begin());
}
inline uint8_t EdgeOf(WorkIsland& is, uint8_t a, uint8_t b) {
    const std::pair<uint8_t, uint8_t> e = {std::min(a, b), std::max(a, b)};
    auto it = std::find(is.edges.begin(), is.edges.end(), e);
    if (it == is.edges.end()) it = is.edges.insert(it, e);
    return static_cast<uint8_t>(it - is.edges.begin());
}

// The mesh's centre and half extent must already be set, because they are the frame the point is
// quantised in.
inline KnmQuantPoint16 Quantise(const KnmLargeTriMesh& m, KnmFloat3 p) {
    return KnmQuantizePoint({m.m_center, m.m_halfExtent}, p);
}

// Needs at least one vertex, a facetsPerIsland above zero, since otherwise the island loop makes
// no progress, and at least one triangle for the types with trees.
inline KnmLargeTriMesh Build(const Triangles& t, uint32_t type, uint32_t facetsPerIsland = 64) {
    KnmLargeTriMesh m{};
    m.m_type = type;
    m.m_thickness = 0.25f;
    KnmFloat3 lo = t.verts[0], hi = t.verts[0];
    for (KnmFloat3 v : t.verts) {
        lo = KnmFloat3_Min(lo, v);
        hi = KnmFloat3_Max(hi, v);
    }
    m.m_center = (lo + hi) * 0.5f;
    // The floor of 0.5 keeps a flat mesh from having an axis of zero width. Quad has no height at
    // all, yet its half extent becomes (0.5, 0.5, 0.5).
    m.m_halfExtent = KnmFloat3_Max((hi - lo) * 0.5f, {0.5f, 0.5f, 0.5f});
    m.m_radius = std::sqrt(KnmFloat3_LengthSq(m.m_halfExtent));

    // Type 7 groups triangles into records first: consecutive triangles sharing an edge pair up.
    const uint32_t numTriangles = static_cast<uint32_t>(t.indices.size() / 3);
    std::vector<WorkIsland> islands;
    std::vector<std::vector<KnmIslandFacetPair>> pairs;
    uint32_t tri = 0;
    while (tri < numTriangles) {
        WorkIsland is;
        std::vector<KnmIslandFacetPair> recs;
        uint32_t triangles = 0;
        while (tri < numTriangles && triangles < facetsPerIsland) {
            const uint32_t* a = &t.indices[3 * tri];
            // A braced list is evaluated left to right, so new vertices are numbered in corner
            // order. The edge list below relies on the same rule.
            uint8_t va[3] = {VertexOf(is, a[0]), VertexOf(is, a[1]), VertexOf(is, a[2])};
            if (type != kKnmMeshTypeCompressed) {
                is.facetVerts.push_back({va[0], va[1], va[2]});
                is.facetEdges.push_back(
                    {EdgeOf(is, va[0], va[1]), EdgeOf(is, va[1], va[2]), EdgeOf(is, va[2], va[0])});
                is.facetUser.push_back(1000 + tri);
                ++tri;
                ++triangles;
                continue;
            }
            KnmIslandFacetPair r{};
            // Counts triangles within the island rather than records, so it advances by two after
            // a pair.
            r.m_firstTriangle = static_cast<uint16_t>(triangles);
            r.m_userData0 = 1000 + tri;
            int shared = -1;
            uint32_t opposite = 0;
            // Both triangles of a pair must fit in the island. With facetsPerIsland = 3, a pair is
            // followed by a single even if the next triangle would match.
            if (tri + 1 < numTriangles && triangles + 2 <= facetsPerIsland) {
                const uint32_t* b = &t.indices[3 * (tri + 1)];
                // Looks for the edge a[h] to a[h + 1] run backwards in b, so only neighbours with
                // matching winding pair up. For Quad this finds h = 2 and k = 0, which makes the
                // opposite corner vertex 3.
                for (int h = 0; h < 3 && shared < 0; ++h)
                    for (int k = 0; k < 3; ++k)
                        if (b[k] == a[(h + 1) % 3] && b[(k + 1) % 3] == a[h]) {
                            shared = h;
                            opposite = b[(k + 2) % 3];
                        }
            }
            if (shared >= 0) {
                const int h = shared;
                r.m_firstTriangle |= kKnmFacetPairBit;
                // Starting after the shared edge puts it between slots 0 and 2. The two triangles
                // are then slots 0, 1, 2 and 0, 2, 3, both in their original winding.
                r.m_verts[0] = va[(h + 1) % 3];
                r.m_verts[1] = va[(h + 2) % 3];
                r.m_verts[2] = va[h];
                r.m_verts[3] = VertexOf(is, opposite);
                // A fixed bit pattern; unlike BuildGeometric, nothing here is worked out from the
                // neighbours.
                r.m_edgeKinds = 0x1B;
                r.m_userData1 = 1001 + tri;
                tri += 2;
                triangles += 2;
            } else {
                r.m_verts[0] = va[0];
                r.m_verts[1] = va[1];
                r.m_verts[2] = va[2];
                // A single triangle repeats its third corner in the fourth slot and leaves the
                // pair bit clear.
                r.m_verts[3] = va[2];
                r.m_edgeKinds = 0x24;
                tri += 1;
                triangles += 1;
            }
            recs.push_back(r);
        }
        islands.push_back(std::move(is));
        pairs.push_back(std::move(recs));
    }

    const bool packed = type == kKnmMeshTypeCompressed, trees = KnmMeshTypeHasTrees(type);
    const uint32_t vb = KnmMeshVertexBytes(type), fb = KnmMeshFacetBytes(type);
    // The compact type stores element numbers found by dividing offsets by the element size, so
    // its slices must follow each other without padding. The other types store pointers and start
    // each slice on a multiple of 16.
    auto align = [&](uint32_t v) { return packed ? v : (v + 15u) & ~15u; };
    auto facetCount = [&](size_t i) {
        return static_cast<uint32_t>(packed ? pairs[i].size() : islands[i].facetVerts.size());
    };
    // Slice ends per buffer; the buffers end where the last slice does.
    for (size_t i = 0; i < islands.size(); ++i) {
        const uint32_t f = facetCount(i);
        m.m_vertexBytes = align(m.m_vertexBytes) + vb * static_cast<uint32_t>(islands[i].verts.size());
        if (!packed)
            m.m_edgeBytes = align(m.m_edgeBytes) + 4 * static_cast<uint32_t>(islands[i].edges.size());
        m.m_facetBytes = align(m.m_facetBytes) + fb * f;
        // A node takes 9 bytes and a tree has at least one: 1 facet gives 9 bytes, 5 facets give
        // 36. This matches the node count of BuildTree.
        if (trees) m.m_facetBvhBytes = align(m.m_facetBvhBytes) + 9 * std::max(f, 2u) - 9;
    }
    m.m_numIslands = static_cast<uint16_t>(islands.size());
    m.m_vertexBuffer = Alloc<uint8_t>(m.m_vertexBytes);
    m.m_edgeBuffer = m.m_edgeBytes ? Alloc<uint8_t>(m.m_edgeBytes) : nullptr;
    m.m_facetBuffer = Alloc<uint8_t>(m.m_facetBytes);
    m.m_facetBvhBuffer = trees ? Alloc<uint8_t>(m.m_facetBvhBytes) : nullptr;
    m.m_islands = Knm_AlignedAllocate(16, KnmMeshIslandBytes(type) * islands.size());
    std::memset(m.m_islands, 0, KnmMeshIslandBytes(type) * islands.size());
    if (trees) {
        m.m_numBvhNodes = std::max<uint32_t>(m.m_numIslands, 2) - 1;
        m.m_bvhNodes = Alloc<KnmLargeMeshBvhNode>(m.m_numBvhNodes);
        uint32_t next = 0;
        BuildTree(m.m_bvhNodes, &next, 0, m.m_numIslands);
    } else {
        m.m_islandBoxes = Alloc<KnmMeshIslandBox>(m.m_numIslands);
        // Gives each box one non-zero entry that differs from island to island.
        for (uint32_t i = 0; i < m.m_numIslands; ++i)
            m.m_islandBoxes[i].m_box[1] = static_cast<uint16_t>(i + 1);
    }

    uint32_t vAt = 0, eAt = 0, fAt = 0, nAt = 0;
    for (size_t i = 0; i < islands.size(); ++i) {
        const WorkIsland& is = islands[i];
        const uint32_t f = facetCount(i);
        // Repeats the rounding of the sizing pass; the advances at the end of the loop complete
        // the match.
        vAt = align(vAt), eAt = align(eAt), fAt = align(fAt), nAt = align(nAt);
        uint8_t* verts = m.m_vertexBuffer + vAt;
        uint8_t* edges = m.m_edgeBuffer ? m.m_edgeBuffer + eAt : nullptr;
        uint8_t* facets = m.m_facetBuffer + fAt;
        auto* nodes = trees ? reinterpret_cast<KnmIslandBvhNode*>(m.m_facetBvhBuffer + nAt) : nullptr;
        KnmFloat3 bmin = t.verts[is.verts[0]], bmax = bmin;
        for (size_t v = 0; v < is.verts.size(); ++v) {
            const KnmFloat3 p = t.verts[is.verts[v]];
            bmin = KnmFloat3_Min(bmin, p);
            bmax = KnmFloat3_Max(bmax, p);
            if (KnmMeshTypeIsQuantized(type)) {
                const KnmQuantPoint16 q = Quantise(m, p);
                std::memcpy(verts + v * vb, &q, vb);
            } else {
                std::memcpy(verts + v * vb, &p, vb);
            }
        }
        if (edges)
            for (size_t e = 0; e < is.edges.size(); ++e) {
                // The last two bytes are made up from the edge number: the third cycles through 0,
                // 1, 2, and the fourth wraps past 255, so edge 52 gets 4.
                const KnmIslandEdge rec = {is.edges[e].first, is.edges[e].second, uint8_t(e % 3),
                                           uint8_t(e * 5)};
                std::memcpy(edges + 4 * e, &rec, 4);
            }
        for (uint32_t k = 0; k < f; ++k) {
            uint8_t* out = facets + k * fb;
            if (packed) {
                std::memcpy(out, &pairs[i][k], fb);
                continue;
            }
            const float nz = 0.5f + 0.01f * float(k);
            // Takes the record by value and adds the fields that the four unpacked layouts have in
            // common. The record size must equal fb, the stride between facets.
            auto put = [&](auto rec) {
                std::memcpy(rec.m_verts, is.facetVerts[k].data(), 3);
                std::memcpy(rec.m_edges, is.facetEdges[k].data(), 3);
                rec.m_userData = is.facetUser[k];
                std::memcpy(out, &rec, sizeof rec);
            };
            switch (type) {
            case kKnmMeshTypeFloat: {
                KnmIslandFacet0 r{};
                r.m_normal = {0, 1, nz};
                r.m_halfExtent = {0.5f, 0.25f, 0.5f};
                // Negative zero compares equal to zero but has different bytes, so a float
                // comparison and a byte comparison can disagree on this field.
                r.m_center = {float(k), -0.0f, 1.5f};
                r.m_thickness = 0.25f;
                put(r);
                break;
            }
            case kKnmMeshTypeQuantized: {
                KnmIslandFacet1 r{};
                r.m_normal[0] = int16_t(-3 - int(k));
                r.m_halfExtent[2] = 77;
                r.m_center[0] = int16_t(-32767 + int(k));
                r.m_thickness = 12;
                put(r);
                break;
            }
            case kKnmMeshTypeBvhFloat: {
                KnmIslandFacet2 r{};
                r.m_normal = {0, 1, nz};
                r.m_thickness = 0.25f;
                put(r);
                break;
            }
            default: {
                KnmIslandFacet3 r{};
                r.m_normal[1] = int16_t(100 + k);
                r.m_thickness = -5;
                put(r);
                break;
            }
            }
        }
        if (nodes) {
            uint32_t next = 0;
            BuildTree(nodes, &next, 0, f);
            nodes[0].m_box[5] = 0;
            // A second node exists only from three facets upwards.
            if (f > 2) nodes[1].m_box[0] = 3;
        }
        const uint8_t nv = uint8_t(is.verts.size()), ne = uint8_t(is.edges.size()), nf = uint8_t(f);
        if (packed) {
            // This form holds element numbers into the shared buffers, whereas the two below hold
            // pointers into them and become invalid if a buffer is moved or freed.
            static_cast<KnmMeshIslandCompact*>(m.m_islands)[i] = {nv,   ne,       nf,       0,      bmin,
                                                                  bmax, fAt / fb, vAt / vb, nAt / 9};
        } else if (trees) {
            static_cast<KnmMeshIslandTree*>(m.m_islands)[i] = {nv, ne,    nf,     0,     bmin, bmax,
                                                               {}, edges, facets, verts, nodes};
        } else {
            static_cast<KnmMeshIslandFlat*>(m.m_islands)[i] = {nv, ne, nf, {}, edges, facets, verts};
        }
        // Advances by the 8-bit count, so an island must stay within 255 vertices for the offsets
        // to agree with the sizing pass.
        vAt += vb * nv;
        eAt += 4u * (packed ? 0u : ne);
        fAt += fb * f;
        if (trees) nAt += 9 * (std::max(f, 2u) - 1);
    }
    return m;
}

// Hulls: the vertices' largest |x|, |y|, |z| as half extent; the cube carries user data.
inline KnmConvexMesh Hull(const std::vector<KnmFloat3>& verts, const std::vector<uint8_t>& indices,
                          bool userData) {
    KnmConvexMesh m{};
    // Both counts are 8-bit, which limits a hull to 255 indices, or 85 triangles.
    m.m_numVerts = static_cast<uint8_t>(verts.size());
    m.m_numIndices = static_cast<uint8_t>(indices.size());
    m.m_vertices = Alloc<KnmFloat3>(verts.size());
    m.m_indices = Alloc<uint8_t>(indices.size());
    std::memcpy(m.m_vertices, verts.data(), verts.size() * sizeof(KnmFloat3));
    std::memcpy(m.m_indices, indices.data(), indices.size());
    // Measured from the origin and not from the middle of the hull, so Tetrahedron gets (1, 1, 1)
    // although it fills only one side of each axis.
    for (KnmFloat3 v : verts)
        m.m_halfExtent = KnmFloat3_Max(m.m_halfExtent, {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (userData) {
        m.m_facetUserData = Alloc<uint32_t>(indices.size() / 3);
        for (size_t i = 0; i < indices.size() / 3; ++i)
            m.m_facetUserData[i] = 0xC0DE0000u + static_cast<uint32_t>(i);
    }
    return m;
}
inline KnmConvexMesh Tetrahedron() {
    return Hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, false);
}
inline KnmConvexMesh Cube() {
    std::vector<KnmFloat3> v;
    // The bits of the corner number choose the signs of x, y and z. Corner 5 has bits 0 and 2 set
    // and lies at (1, -2, 0.5).
    for (int i = 0; i < 8; ++i)
        v.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 0.5f : -0.5f});
    return Hull(v, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5},
                true);
}

} // namespace knm_fixtures
