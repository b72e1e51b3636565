// Geometrically sound large meshes for the contact tests and the benchmark: a triangle list in
// any of the five storage types, with real normals, facet and island boxes, trees whose decoded
// boxes hold what they stand for, edge kinds and angles from the mesh-wide neighbours, and quads
// of neighbouring triangles in the compact type. Boxes and normals come from the decoded
// vertices, so quantised meshes stay consistent with what the kernels read.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace knm_fixtures {

// Computes every part of a mesh from its triangle list and lays the result out in the chosen
// storage type. BuildGeometric decodes the vertices first, and EdgeTable derives normals and edge
// data from those positions. It then cuts the list into islands, collects each one's records as
// bytes, and joins them into mesh-wide buffers. Island records are written last, because they
// refer to places in the finished buffers. BuildBoxTree runs once per island over its facets and
// once over the islands, while Mesh ties the finished mesh to a scope and Terrain supplies larger
// input.
struct EdgeInfo {
    uint8_t kind, angle;
};

// Kind and angle byte of the mesh edge u-v as seen from triangle t: open (1) with one triangle,
// else flat, convex or concave by where the neighbour's far corner lies.
class EdgeTable {
public:
    // Keeps references to both arguments, so they must outlive the table and the vertex list must
    // not change afterwards. Each triangle is filed under its three edges regardless of direction.
    explicit EdgeTable(const Triangles& m, const std::vector<KnmFloat3>& v) : m_mesh(m), m_v(v) {
        for (uint32_t t = 0; t < m.indices.size() / 3; ++t)
            for (int k = 0; k < 3; ++k)
                m_faces[Key(m.indices[3 * t + k], m.indices[3 * t + (k + 1) % 3])].push_back(t);
    }
    // The pair u, w must be an edge of the mesh, since map::at throws for an unknown key. If more
    // than two triangles share the edge, the last one filed other than t counts as the neighbour.
    EdgeInfo Get(uint32_t t, uint32_t u, uint32_t w) const {
        const auto& f = m_faces.at(Key(u, w));
        uint32_t other = ~0u;
        for (uint32_t x : f)
            if (x != t) other = x;
        if (other == ~0u) return {1, 0};
        const KnmFloat3 n0 = Normal(t), n1 = Normal(other);
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
        // return NaN.
        const float c = std::clamp(KnmFloat3_Dot(n0, n1), -1.0f, 1.0f);
        // Stores half the angle between the normals, scaled to a byte. A right-angled fold gives
        // 0.7854 * 162.33804, about 127.5, stored as 127.
        const uint8_t angle = uint8_t(std::min(255.0f, std::acos(c) * 0.5f * 162.33804f));
        if (c > 0.99999f) return {0, 0};
        uint32_t far = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = m_mesh.indices[3 * other + k];
            if (i != u && i != w) far = i;
        }
        // Height of the neighbour's far corner above the plane of t. Above the plane the surface
        // folds towards the normal and the kind is 2; below it the kind is 1, the same value an
        // open edge gets.
        const float h = KnmFloat3_Dot(m_v[far] - m_v[u], n0);
        return {uint8_t(h > 0.0f ? 2 : 1), angle};
    }
    // The direction follows the corner order, so reversing the winding of the whole mesh flips the
    // normals and swaps kinds 1 and 2 on folded edges.
    KnmFloat3 Normal(uint32_t t) const {
        const uint32_t* i = &m_mesh.indices[3 * t];
        return KnmFloat3_Normalize(KnmFloat3_Cross(m_v[i[1]] - m_v[i[0]], m_v[i[2]] - m_v[i[0]]));
    }

private:
    // The smaller vertex number goes into the upper 32 bits, so Key(5, 2) and Key(2, 5) are the
    // same.
    static uint64_t Key(uint32_t a, uint32_t b) {
        return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
    }
    const Triangles& m_mesh;
    const std::vector<KnmFloat3>& m_v;
    std::map<uint64_t, std::vector<uint32_t>> m_faces;
};

struct Box3 {
    // Starts inside out, so the first point added sets both corners.
    KnmFloat3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    void Add(KnmFloat3 p) { lo = KnmFloat3_Min(lo, p), hi = KnmFloat3_Max(hi, p); }
    // The other box must already hold a point; adding one that is still inside out would stretch
    // this box to 1e30 on every axis.
    void Add(const Box3& b) { Add(b.lo), Add(b.hi); }
};

// A tree over the leaves named in order[lo, hi): each node splits its leaves at the median of
// their centres along the longest axis of those centres, as a builder would. Node boxes are
// quantised against the parent's decoded box. Node: m_flags, m_left, m_right, m_box.
template <class Node>
uint32_t BuildBoxTree(std::vector<Node>& nodes, const std::vector<Box3>& leaves, std::vector<uint32_t>& order,
                      uint32_t lo, uint32_t hi, KnmFloat3 pmin, KnmFloat3 pmax, bool facetTree) {
    // The node is addressed by index throughout, because the recursion appends to the vector and
    // may move its elements.
    const uint32_t self = uint32_t(nodes.size());
    nodes.push_back(Node{});
    Box3 all, centres;
    for (uint32_t i = lo; i < hi; ++i) {
        all.Add(leaves[order[i]]);
        centres.Add((leaves[order[i]].lo + leaves[order[i]].hi) * 0.5f);
    }
    uint8_t box[6];
    KnmQuantizeTreeNodeBox(pmin, pmax, all.lo, all.hi, facetTree, box);
    std::memcpy(nodes[self].m_box, box, 6);
    // Children are quantised against the decoded box, not the exact one, because a reader
    // descending the tree only has the decoded box to start from.
    KnmFloat3 dmin, dmax;
    KnmDecodeTreeNodeBox(pmin, pmax, box, &dmin, &dmax);
    // Only a tree with a single leaf gets here; larger ranges store lone leaves directly in their
    // parent.
    if (hi - lo == 1) {
        nodes[self].m_flags = kKnmBvhFlagLeftLeaf | kKnmBvhFlagSingleLeaf;
        nodes[self].m_left = decltype(nodes[self].m_left)(order[lo]);
        return self;
    }
    const KnmFloat3 e = centres.hi - centres.lo;
    // Ties go to x first, then to y.
    const int axis = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
    auto key = [&](uint32_t i) {
        // This is twice the centre, which sorts the same way as the centre itself.
        const KnmFloat3 c = leaves[i].lo + leaves[i].hi;
        return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
    };
    // Splitting by count leaves both halves non-empty even when all centres coincide. Five leaves
    // become two and three.
    const uint32_t mid = lo + (hi - lo) / 2;
    // Only the split is needed, not a full sort: nothing before mid has a larger key than anything
    // from mid on. It reorders just this node's range, so the other ranges keep their leaves.
    std::nth_element(order.begin() + lo, order.begin() + mid, order.begin() + hi,
                     [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    uint8_t flags = 0;
    // Assumes both children are leaves; a half with more than one leaf replaces its value with the
    // node number returned by the recursion.
    uint32_t left = order[lo], right = order[mid];
    if (mid - lo == 1)
        flags |= kKnmBvhFlagLeftLeaf;
    else
        left = BuildBoxTree(nodes, leaves, order, lo, mid, dmin, dmax, facetTree);
    if (hi - mid == 1)
        flags |= kKnmBvhFlagRightLeaf;
    else
        right = BuildBoxTree(nodes, leaves, order, mid, hi, dmin, dmax, facetTree);
    nodes[self].m_flags = flags;
    nodes[self].m_left = decltype(nodes[self].m_left)(left);
    nodes[self].m_right = decltype(nodes[self].m_right)(right);
    return self;
}
// Starts the recursion with leaves in their given order, so a leaf number in the tree is a
// position in `leaves`. There must be at least one leaf, as an empty range never ends the
// recursion.
template <class Node>
void BuildBoxTree(std::vector<Node>& nodes, const std::vector<Box3>& leaves, KnmFloat3 pmin, KnmFloat3 pmax,
                  bool facetTree) {
    std::vector<uint32_t> order(leaves.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    BuildBoxTree(nodes, leaves, order, 0, uint32_t(order.size()), pmin, pmax, facetTree);
}

// The caller owns the block. An empty vector still yields a one-byte allocation, and the copy is
// skipped because its data pointer may be null.
template <class T> T* Copy(const std::vector<T>& v) {
    T* p = Alloc<T>(v.size());
    if (!v.empty()) std::memcpy(static_cast<void*>(p), v.data(), v.size() * sizeof(T));
    return p;
}

/// The triangles as a mesh of the storage type; islands take `perIsland` triangles in order.
inline KnmLargeTriMesh BuildGeometric(const Triangles& t, uint32_t type, uint32_t perIsland = 32,
                                      float thickness = 0.25f) {
    // perIsland must be above zero or the island loop never advances, and small enough for 8-bit
    // vertex and edge numbers. The default of 32 allows at most 96 of each. Types with trees also
    // need at least one triangle.
    KnmLargeTriMesh m{};
    m.m_type = type;
    m.m_thickness = thickness;
    Box3 bounds;
    for (KnmFloat3 v : t.verts) bounds.Add(v);
    m.m_center = (bounds.lo + bounds.hi) * 0.5f;
    // The margin of 0.01 keeps the outermost vertices off the border of the quantisation frame,
    // and the floor of 0.5 gives flat meshes some height. For Quad this makes (0.51, 0.5, 0.51).
    m.m_halfExtent =
        KnmFloat3_Max((bounds.hi - bounds.lo) * 0.5f + KnmFloat3{0.01f, 0.01f, 0.01f}, {0.5f, 0.5f, 0.5f});
    m.m_radius = std::sqrt(KnmFloat3_LengthSq(m.m_halfExtent));
    const bool quant = KnmMeshTypeIsQuantized(type), trees = KnmMeshTypeHasTrees(type);
    const bool packed = type == kKnmMeshTypeCompressed;
    const KnmQuantFrame frame{m.m_center, m.m_halfExtent};

    // What the kernels will read back.
    std::vector<KnmFloat3> decoded(t.verts.size());
    std::vector<KnmQuantPoint16> q(t.verts.size());
    for (size_t i = 0; i < t.verts.size(); ++i) {
        q[i] = KnmQuantizePoint(frame, t.verts[i]);
        decoded[i] = quant ? KnmDequantizePoint(frame, q[i]) : t.verts[i];
    }
    // Built from the decoded positions, so an edge counts as flat or folded according to the
    // stored vertices rather than the input.
    const EdgeTable edges(t, decoded);
    const uint32_t numTriangles = uint32_t(t.indices.size() / 3);

    struct Island {
        std::vector<uint32_t> verts, tris;
        // Raw bytes let one container hold any of the five record layouts.
        std::vector<uint8_t> facetBytes; // records of the type
        std::vector<KnmIslandEdge> edges;
        // One box per record, in record order, so a leaf number in the facet tree is also the
        // record number.
        std::vector<Box3> facetBoxes;
        std::vector<uint8_t> nodeBytes;
        uint32_t numFacets = 0;
        Box3 box;
    };
    std::vector<Island> islands;
    for (uint32_t first = 0; first < numTriangles; first += perIsland) {
        Island is;
        const uint32_t last = std::min(numTriangles, first + perIsland);
        // Finds or appends a vertex, and grows the island box on first use. The box is therefore
        // complete only after the last triangle of the island.
        auto vertexOf = [&](uint32_t v) {
            for (size_t k = 0; k < is.verts.size(); ++k)
                if (is.verts[k] == v) return uint8_t(k);
            is.verts.push_back(v);
            is.box.Add(decoded[v]);
            return uint8_t(is.verts.size() - 1);
        };
        // Kind and angle come from the triangle that uses the edge first in this island; later
        // triangles reuse the entry. The lookup takes mesh vertex numbers, the stored record takes
        // local ones.
        auto edgeOf = [&](uint32_t tri, uint32_t u, uint32_t w) {
            const uint8_t a = vertexOf(u), b = vertexOf(w);
            const uint8_t lo = std::min(a, b), hi = std::max(a, b);
            for (size_t k = 0; k < is.edges.size(); ++k)
                if (is.edges[k].m_v0 == lo && is.edges[k].m_v1 == hi) return uint8_t(k);
            const EdgeInfo e = edges.Get(tri, u, w);
            is.edges.push_back({lo, hi, e.kind, e.angle});
            return uint8_t(is.edges.size() - 1);
        };
        auto put = [&](const auto& rec) {
            const auto* p = reinterpret_cast<const uint8_t*>(&rec);
            is.facetBytes.insert(is.facetBytes.end(), p, p + sizeof rec);
            // Counts records, so a pair of triangles in the compact type adds one.
            ++is.numFacets;
        };
        uint32_t local = 0;
        for (uint32_t tri = first; tri < last;) {
            const uint32_t* a = &t.indices[3 * tri];
            Box3 fb;
            for (int k = 0; k < 3; ++k) fb.Add(decoded[a[k]]);
            if (packed) {
                KnmIslandFacetPair r{};
                r.m_firstTriangle = uint16_t(local);
                r.m_userData0 = 1000 + tri;
                int shared = -1;
                uint32_t opp = 0;
                // The partner must belong to the same island, so a pair never crosses an island
                // boundary.
                if (tri + 1 < last) {
                    const uint32_t* b = &t.indices[3 * (tri + 1)];
                    for (int h = 0; h < 3 && shared < 0; ++h)
                        for (int k = 0; k < 3; ++k)
                            if (b[k] == a[(h + 1) % 3] && b[(k + 1) % 3] == a[h])
                                shared = h, opp = b[(k + 2) % 3];
                }
                if (shared >= 0) {
                    const int h = shared;
                    // Names the quad so that A-C is the shared edge and the triangles are A, B, C
                    // and A, C, opp. For a grid cell {a, c, b}, {b, c, d} the corners come out as
                    // b, a, c, d.
                    const uint32_t A = a[(h + 1) % 3], B = a[(h + 2) % 3], C = a[h];
                    r.m_firstTriangle |= kKnmFacetPairBit;
                    r.m_verts[0] = vertexOf(A), r.m_verts[1] = vertexOf(B), r.m_verts[2] = vertexOf(C);
                    r.m_verts[3] = vertexOf(opp);
                    const uint32_t k0 = edges.Get(tri, A, B).kind, k1 = edges.Get(tri, B, C).kind,
                                   k2 = edges.Get(tri, C, A).kind, k3 = edges.Get(tri + 1, C, opp).kind,
                                   k4 = edges.Get(tri + 1, opp, A).kind;
                    // Two bits per edge: A-B, B-C, the shared C-A, C-opp and opp-A. Quad is flat
                    // with four open sides, so its kinds 1, 1, 0, 1, 1 pack to 0x145.
                    r.m_edgeKinds = uint16_t(k0 | k1 << 2 | k2 << 4 | k3 << 6 | k4 << 8);
                    r.m_userData1 = 1001 + tri;
                    // The box has to cover both triangles, because the pair is a single leaf of
                    // the tree.
                    fb.Add(decoded[opp]);
                    tri += 2, local += 2;
                } else {
                    r.m_verts[0] = vertexOf(a[0]), r.m_verts[1] = vertexOf(a[1]),
                    r.m_verts[2] = vertexOf(a[2]);
                    r.m_verts[3] = r.m_verts[2];
                    const uint32_t k0 = edges.Get(tri, a[0], a[1]).kind, k1 = edges.Get(tri, a[1], a[2]).kind,
                                   k2 = edges.Get(tri, a[2], a[0]).kind;
                    r.m_edgeKinds = uint16_t(k0 | k1 << 2 | k2 << 4);
                    tri += 1, local += 1;
                }
                put(r);
                is.facetBoxes.push_back(fb);
                continue;
            }
            uint8_t vi[3], ei[3];
            // All corners are numbered before the edges, so local vertex numbers follow corner
            // order.
            for (int k = 0; k < 3; ++k) vi[k] = vertexOf(a[k]);
            for (int k = 0; k < 3; ++k) ei[k] = edgeOf(tri, a[k], a[(k + 1) % 3]);
            const KnmFloat3 n = edges.Normal(tri);
            const KnmFloat3 c = (fb.lo + fb.hi) * 0.5f, h = (fb.hi - fb.lo) * 0.5f;
            const KnmQuantBox16 qb = KnmQuantizeBox(frame, fb.lo, fb.hi);
            int16_t polar, azimuth;
            KnmEncodeDirection(n, &polar, &azimuth);
            auto fill = [&](auto& r) {
                std::memcpy(r.m_verts, vi, 3);
                std::memcpy(r.m_edges, ei, 3);
                r.m_userData = 1000 + tri;
            };
            switch (type) {
            case kKnmMeshTypeFloat: {
                KnmIslandFacet0 r{};
                r.m_normal = n, r.m_center = c, r.m_halfExtent = h, r.m_thickness = thickness;
                fill(r);
                put(r);
                break;
            }
            case kKnmMeshTypeQuantized: {
                KnmIslandFacet1 r{};
                r.m_normal[0] = polar, r.m_normal[1] = azimuth;
                const int16_t lo[3] = {qb.m_min.x, qb.m_min.y, qb.m_min.z},
                              hi[3] = {qb.m_max.x, qb.m_max.y, qb.m_max.z};
                for (int k = 0; k < 3; ++k) {
                    // Adding as int avoids 16-bit overflow. The centre rounds down and the half
                    // extent is measured to the upper end, so the range stays covered: -3 to 4
                    // gives centre 0 and half extent 4.
                    const int cc = (int(lo[k]) + int(hi[k])) >> 1;
                    r.m_center[k] = int16_t(cc);
                    r.m_halfExtent[k] = int16_t(int(hi[k]) - cc);
                }
                // Thickness is quantised relative to the mesh radius, which must therefore be set
                // before any facet is written.
                r.m_thickness = KnmQuantizeScalar(m.m_radius, thickness);
                fill(r);
                put(r);
                break;
            }
            case kKnmMeshTypeBvhFloat: {
                KnmIslandFacet2 r{};
                r.m_normal = n, r.m_thickness = thickness;
                fill(r);
                put(r);
                break;
            }
            // For the valid types this is the quantised one with trees. It stores no facet box,
            // since those go into the tree.
            default: {
                KnmIslandFacet3 r{};
                r.m_normal[0] = polar, r.m_normal[1] = azimuth;
                r.m_thickness = KnmQuantizeScalar(m.m_radius, thickness);
                fill(r);
                put(r);
                break;
            }
            }
            is.facetBoxes.push_back(fb);
            ++tri, ++local;
        }
        if (trees) {
            std::vector<KnmIslandBvhNode> nodes;
            // The root is quantised against the island box, which is also what the island record
            // stores.
            BuildBoxTree(nodes, is.facetBoxes, is.box.lo, is.box.hi, true);
            const auto* p = reinterpret_cast<const uint8_t*>(nodes.data());
            is.nodeBytes.assign(p, p + nodes.size() * sizeof(KnmIslandBvhNode));
        }
        islands.push_back(std::move(is));
    }

    // Mesh-wide buffers: slices back to back (16-aligned for the pointer forms).
    const uint32_t vb = KnmMeshVertexBytes(type);
    auto align = [&](size_t v) { return packed ? v : (v + 15u) & ~size_t(15); };
    std::vector<uint8_t> vbuf, ebuf, fbuf, nbuf;
    std::vector<size_t> vAt, eAt, fAt, nAt;
    for (const Island& is : islands) {
        // Growing the buffers to the next boundary fills the gaps with zeros. The compact type
        // adds no gaps, which keeps its offsets divisible by the element size.
        vbuf.resize(align(vbuf.size())), ebuf.resize(align(ebuf.size())), fbuf.resize(align(fbuf.size()));
        nbuf.resize(align(nbuf.size()));
        // Offsets are kept instead of pointers because these vectors may still move as they grow.
        vAt.push_back(vbuf.size()), eAt.push_back(ebuf.size()), fAt.push_back(fbuf.size()),
            nAt.push_back(nbuf.size());
        // A vertex used by several islands is written once for each of them.
        for (uint32_t v : is.verts) {
            const auto* p = quant ? reinterpret_cast<const uint8_t*>(&q[v])
                                  : reinterpret_cast<const uint8_t*>(&t.verts[v]);
            vbuf.insert(vbuf.end(), p, p + vb);
        }
        if (!packed) {
            const auto* p = reinterpret_cast<const uint8_t*>(is.edges.data());
            ebuf.insert(ebuf.end(), p, p + 4 * is.edges.size());
        }
        fbuf.insert(fbuf.end(), is.facetBytes.begin(), is.facetBytes.end());
        nbuf.insert(nbuf.end(), is.nodeBytes.begin(), is.nodeBytes.end());
    }
    m.m_vertexBytes = uint32_t(vbuf.size()), m.m_edgeBytes = uint32_t(ebuf.size());
    m.m_facetBytes = uint32_t(fbuf.size()), m.m_facetBvhBytes = uint32_t(nbuf.size());
    m.m_vertexBuffer = Copy(vbuf);
    m.m_edgeBuffer = ebuf.empty() ? nullptr : Copy(ebuf);
    m.m_facetBuffer = Copy(fbuf);
    m.m_facetBvhBuffer = trees ? Copy(nbuf) : nullptr;
    m.m_numIslands = uint16_t(islands.size());
    m.m_islands = Knm_AlignedAllocate(16, std::max<size_t>(KnmMeshIslandBytes(type) * islands.size(), 16));
    std::memset(m.m_islands, 0, KnmMeshIslandBytes(type) * islands.size());
    std::vector<Box3> islandBoxes;
    for (size_t i = 0; i < islands.size(); ++i) {
        const Island& is = islands[i];
        islandBoxes.push_back(is.box);
        const uint8_t nv = uint8_t(is.verts.size()), ne = uint8_t(is.edges.size()),
                      nf = uint8_t(is.numFacets);
        uint8_t* edgesAt = m.m_edgeBuffer ? m.m_edgeBuffer + eAt[i] : nullptr;
        // Slices are given as element numbers here, counting 16-byte pair records, vertices and
        // 9-byte nodes. The other two forms point straight into the buffers just copied.
        if (packed)
            static_cast<KnmMeshIslandCompact*>(m.m_islands)[i] = {nv,
                                                                  ne,
                                                                  nf,
                                                                  0,
                                                                  is.box.lo,
                                                                  is.box.hi,
                                                                  uint32_t(fAt[i] / 16),
                                                                  uint32_t(vAt[i] / vb),
                                                                  uint32_t(nAt[i] / 9)};
        else if (trees)
            static_cast<KnmMeshIslandTree*>(m.m_islands)[i] = {
                nv,
                ne,
                nf,
                0,
                is.box.lo,
                is.box.hi,
                {},
                edgesAt,
                m.m_facetBuffer + fAt[i],
                m.m_vertexBuffer + vAt[i],
                reinterpret_cast<KnmIslandBvhNode*>(m.m_facetBvhBuffer + nAt[i])};
        else
            static_cast<KnmMeshIslandFlat*>(m.m_islands)[i] = {
                nv, ne, nf, {}, edgesAt, m.m_facetBuffer + fAt[i], m.m_vertexBuffer + vAt[i]};
    }
    if (trees) {
        std::vector<KnmLargeMeshBvhNode> nodes;
        // The root is quantised against the mesh box, and leaf numbers are island numbers because
        // the boxes were collected in island order.
        BuildBoxTree(nodes, islandBoxes, m.m_center - m.m_halfExtent, m.m_center + m.m_halfExtent, false);
        m.m_numBvhNodes = uint32_t(nodes.size());
        m.m_bvhNodes = Copy(nodes);
    } else {
        std::vector<KnmMeshIslandBox> boxes(islands.size());
        for (size_t i = 0; i < islands.size(); ++i) {
            KnmVecInt3 lo, hi;
            KnmQuantizeBoxUnsigned(frame, islandBoxes[i].lo, islandBoxes[i].hi, &lo, &hi);
            // Lower and upper bounds alternate axis by axis, unlike the island record, which keeps
            // the two corners apart.
            boxes[i] = {{uint16_t(lo.x), uint16_t(hi.x), uint16_t(lo.y), uint16_t(hi.y), uint16_t(lo.z),
                         uint16_t(hi.z)},
                        0};
        }
        m.m_islandBoxes = Copy(boxes);
    }
    return m;
}

/// An n × n grid of unit cells over x, z with gentle bumps, emitted tile by tile (tile × tile
/// cells, two triangles each) so consecutive triangles lie together; upward normals.
inline Triangles Terrain(uint32_t n, uint32_t tile = 4, float bump = 0.3f) {
    Triangles t;
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x)
            t.verts.push_back(
                {float(x), bump * std::sin(0.7f * float(x)) * std::cos(0.5f * float(z)), float(z)});
    // Tiles at the far sides are cut short: n = 10 with tile = 4 starts tiles at 0, 4 and 8, the
    // last two cells wide. A full default tile has 4 * 4 * 2 = 32 triangles, the default island
    // size of BuildGeometric. The tile size must not be zero.
    for (uint32_t tz = 0; tz < n; tz += tile)
        for (uint32_t tx = 0; tx < n; tx += tile)
            for (uint32_t z = tz; z < std::min(n, tz + tile); ++z)
                for (uint32_t x = tx; x < std::min(n, tx + tile); ++x) {
                    const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                    // The corner order a, c, b turns from z towards x, which makes the normal
                    // point to positive y. The second triangle runs the shared edge b-c the other
                    // way, so the compact type can pair them.
                    t.indices.insert(t.indices.end(), {a, c, b, b, c, d});
                }
    return t;
}

/// A geometric mesh freed on every exit of a test.
struct Mesh {
    KnmLargeTriMesh m;
    Mesh(const Triangles& t, uint32_t type, uint32_t perIsland = 32)
        : m(BuildGeometric(t, type, perIsland)) {}
    ~Mesh() { KnmReleaseLargeTriMesh(&m); }
    // The source is reset so that only one of the two destructors releases the buffers. Declaring
    // this constructor also leaves the class without usable assignment.
    Mesh(Mesh&& o) noexcept : m(o.m) { o.m = {}; }
    // A copy would hold the same pointers and release them a second time.
    Mesh(const Mesh&) = delete;
};

/// The five storage types.
constexpr uint32_t kTypes[] = {kKnmMeshTypeFloat, kKnmMeshTypeQuantized, kKnmMeshTypeBvhFloat,
                               kKnmMeshTypeBvhQuantized, kKnmMeshTypeCompressed};

} // namespace knm_fixtures
