/*
 * Builds collision meshes from a caller's vertex and index arrays: a small convex mesh with byte
 * indices, or a large mesh cut into islands of facets. For the large mesh, KnmMeshInternal first
 * forms the islands, and Encoder then turns them one by one into byte slices with island-local
 * vertex and edge numbers. The slices are placed in shared buffers, island records are made to
 * refer to them, and a tree or a list of boxes over the islands comes last. The mesh receives its
 * first allocation after all islands are encoded; a later failure releases what it holds.
 */
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"
#include "external/kinemotion2.0/src/util/knm_mesh_internal.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace knm_mesh_creator_detail {

constexpr uint32_t kIndexBits = kKnmMeshFlagIndex16 | kKnmMeshFlagIndex32;

// One index width; the stride must hold three indices of it, or the reads pass the triangle.
KnmStatus CheckIndexFlags(uint32_t flags, uint32_t indexStride) {
    const uint32_t width = flags & kIndexBits;
    // Both width bits together equal neither constant, so setting both is refused just like
    // setting none.
    if (width != kKnmMeshFlagIndex16 && width != kKnmMeshFlagIndex32) return KNM_ERR_INVALID_FLAG;
    if (indexStride < (width == kKnmMeshFlagIndex32 ? 12u : 6u)) return KNM_ERR_INVALID_FLAG;
    return KNM_OK;
}

// A count of 0 still asks for 16 bytes, so a null result can be read as a failed allocation.
// Blocks go back through Knm_AlignedFree.
template <class T> T* Allocate(size_t count) {
    return static_cast<T*>(Knm_AlignedAllocate(16, std::max<size_t>(count * sizeof(T), 16)));
}

uint32_t SliceAlign16(uint32_t v) {
    // 0 stays 0, 1 and 16 give 16, 17 gives 32.
    return (v + 15u) & ~15u;
}

} // namespace knm_mesh_creator_detail
using namespace knm_mesh_creator_detail;

uint32_t KnmMeshIndexAt(const void* indices, uint32_t stride, bool wide, uint32_t tri, uint32_t k) {
    // The product is formed in size_t so that a large mesh does not wrap 32 bits. The index is
    // then copied out with memcpy because the stride may leave it unaligned.
    const auto* p = static_cast<const uint8_t*>(indices) + size_t(tri) * stride;
    if (wide) {
        uint32_t v;
        std::memcpy(&v, p + 4 * k, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, p + 2 * k, 2);
    return v;
}

KnmStatus KnmConvexMeshParam::Check() const {
    constexpr uint32_t allowed =
        kKnmMeshFlagReverseWinding | kIndexBits | kKnmMeshFlagRemoveDegenerate | kKnmMeshFlagVerbose;
    if ((flags & ~allowed) != 0) return KNM_ERR_INVALID_FLAG;
    return CheckIndexFlags(flags, indexStride);
}

KnmStatus KnmLargeMeshParam::Check() const {
    if (flags >= 0x200) return KNM_ERR_INVALID_FLAG;
    return CheckIndexFlags(flags, indexStride);
}

// Stops at the first corner whose index is not below numVerts. The large mesh runs this before its
// build, so the build is handed valid indices.
KnmStatus KnmCheckMeshIndices(const KnmLargeMeshParam& param) {
    const bool wide = (param.flags & kKnmMeshFlagIndex32) != 0;
    for (uint32_t t = 0; t < param.numTriangles; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            if (KnmMeshIndexAt(param.indices, param.indexStride, wide, t, k) >= param.numVerts) {
                if (param.flags & kKnmMeshFlagVerbose)
                    Knm_DebugPrintf("found an invalid index while creating largemsh\n");
                return KNM_ERR_INVALID_INDEX;
            }
    return KNM_OK;
}

// The mesh is emptied first and filled in after the last check that can fail, so an error leaves
// it empty. On success it holds the arrays allocated here. With degenerate removal on, a mesh that
// loses all its triangles still returns KNM_OK, with no indices.
KnmStatus KnmCreateConvexMesh(KnmConvexMesh* mesh, const KnmConvexMeshParam& param) {
    *mesh = {};
    KnmStatus status = param.Check();
    if (status != KNM_OK) return status;
    if (param.numVerts == 0 || param.numTriangles == 0 || param.vertices == nullptr ||
        param.indices == nullptr)
        return KNM_ERR_INVALID_VALUE;
    // Vertex count, index count and the indices themselves are narrowed to uint8_t below, so
    // neither limit may exceed 255.
    if (param.numVerts > kKnmConvexMaxVerts || param.numTriangles * 3 > kKnmConvexMaxIndices)
        return KNM_ERR_OUT_OF_RANGE;
    const bool wide = (param.flags & kKnmMeshFlagIndex32) != 0;
    const bool reverse = (param.flags & kKnmMeshFlagReverseWinding) != 0;
    KnmFloat3* verts = Allocate<KnmFloat3>(param.numVerts);
    uint8_t* indices = Allocate<uint8_t>(3 * param.numTriangles);
    uint32_t* user = param.userData != nullptr ? Allocate<uint32_t>(param.numTriangles) : nullptr;
    if (verts == nullptr || indices == nullptr || (param.userData != nullptr && user == nullptr)) {
        Knm_AlignedFree(verts), Knm_AlignedFree(indices), Knm_AlignedFree(user);
        return KNM_ERR_OUT_OF_BUFFER;
    }
    const auto* vb = static_cast<const uint8_t*>(param.vertices);
    KnmFloat3 half{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < param.numVerts; ++i) {
        float p[3];
        std::memcpy(p, vb + size_t(i) * param.vertexStride, sizeof p);
        verts[i] = {p[0], p[1], p[2]};
        // The half extent is measured from the origin, not from the middle of the vertices: x
        // values from 1 to 3 give 3, not 1. Vertices that no triangle uses count too.
        half = KnmFloat3_Max(half, {std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    }
    uint32_t kept = 0;
    for (uint32_t t = 0; t < param.numTriangles; ++t) {
        uint32_t idx[3];
        // Reversing writes corner k to place 2 − k, so 5, 6, 7 becomes 7, 6, 5 and the facet faces
        // the other way.
        for (uint32_t k = 0; k < 3; ++k)
            idx[reverse ? 2 - k : k] = KnmMeshIndexAt(param.indices, param.indexStride, wide, t, k);
        if (idx[0] >= param.numVerts || idx[1] >= param.numVerts || idx[2] >= param.numVerts) {
            Knm_AlignedFree(verts), Knm_AlignedFree(indices), Knm_AlignedFree(user);
            return KNM_ERR_INVALID_INDEX;
        }
        if (param.flags & kKnmMeshFlagRemoveDegenerate) {
            const KnmFloat3 a = verts[idx[0]], b = verts[idx[1]], c = verts[idx[2]];
            // The cross product's length is twice the area, so triangles with an area under 5e-5
            // are dropped (2 × 5e-5 = 1e-4, squared 1e-8). The negated comparison also drops a
            // triangle whose result is NaN.
            if (!(KnmFloat3_LengthSq(KnmFloat3_Cross(b - a, c - a)) >= 1.0e-8f)) continue;
        }
        // Writing at kept rather than t closes the gaps left by dropped triangles, and the user
        // data moves along to stay matched.
        for (uint32_t k = 0; k < 3; ++k) indices[3 * kept + k] = uint8_t(idx[k]);
        if (user != nullptr) user[kept] = param.userData[t];
        ++kept;
    }
    if (user != nullptr && kept == 0) {
        Knm_AlignedFree(user);
        user = nullptr;
    }
    mesh->m_vertices = verts;
    mesh->m_indices = indices;
    mesh->m_facetUserData = user;
    mesh->m_numVerts = uint8_t(param.numVerts);
    mesh->m_numIndices = uint8_t(3 * kept);
    mesh->m_halfExtent = half;
    if (param.flags & kKnmMeshFlagVerbose)
        Knm_DebugPrintf("Create convex mesh \"%s\" %lu bytes\n", param.name != nullptr ? param.name : "",
                        static_cast<unsigned long>(64 + 12 * param.numVerts + 3 * kept));
    return KNM_OK;
}

namespace knm_mesh_creator_detail {

struct BoxF {
    KnmFloat3 lo, hi;
};
BoxF Union(const BoxF& a, const BoxF& b) {
    return {KnmFloat3_Min(a.lo, b.lo), KnmFloat3_Max(a.hi, b.hi)};
}
// The join cost used by the facet tree. costsAgainst adds the sides in this same order, x + y
// first and then z; another order could round differently and change which pair wins.
float SideSum(const BoxF& b) {
    const KnmFloat3 e = b.hi - b.lo;
    return e.x + e.y + e.z;
}

// One island's encoded slices before they are placed in the mesh buffers.
struct IslandOut {
    std::vector<uint8_t> verts, edges, facets, nodes;
    // numFacets counts records, so in the compressed type a pair of triangles is one. That type
    // also counts edges while leaving the edge bytes empty.
    uint32_t numVerts = 0, numEdges = 0, numFacets = 0;
    BoxF box;
};

// Agglomerative facet tree over the leaf boxes (at most 64): the pair whose merged box has the
// smallest side sum joins, the first such pair in scan order on ties. Then numbered from the
// root and quantised against each parent's decoded box.
void BuildFacetTree(const std::vector<BoxF>& leaves, const BoxF& islandBox, std::vector<uint8_t>* out) {
    const uint32_t n = uint32_t(leaves.size());
    // One leaf has no pair to join, so the tree is a single record whose left child is leaf 0,
    // marked as the sole leaf. The function needs at least one leaf.
    if (n == 1) {
        const KnmIslandBvhNode single{kKnmBvhFlagLeftLeaf | kKnmBvhFlagSingleLeaf, 0, 0, {}};
        out->resize(9);
        std::memcpy(out->data(), &single, 9);
        return;
    }
    struct Inner {
        BoxF box;
        // Coded like Slot::ref: leaf 0 is 0, inner node 0 is −1, inner node 1 is −2. The
        // complement keeps inner node 0 distinct from leaf 0.
        int32_t child[2];
    };
    // Merge costs by slot, each computed once and moved with its entry: the scan reads the same
    // sums in the same slot order as recomputing them would. A row's minimum over the later slots
    // is found four at a time; the first slot holding it is the pair a full scan would keep.
    struct Slot {
        BoxF box;
        int32_t ref; // ≥ 0 leaf, < 0 inner node ~ref
    };
    constexpr uint32_t kMax = kKnmMeshIslandMaxFacets;
    // Too large to put on the stack lightly (64 × 64 floats are 16 KiB), and one per thread so
    // that meshes can be built at the same time. Values left from an earlier call do no harm: the
    // pairs the scan reads are filled in first.
    alignas(16) static thread_local float cost[kMax][kMax];
    std::vector<Slot> active(n);
    for (uint32_t i = 0; i < n; ++i) active[i] = {leaves[i], int32_t(i)};
    // The slot boxes by coordinate as well, so that a box's merge costs against slots [0, count)
    // come four at a time: the same min, max, differences and sums, in the same order, as SideSum.
    alignas(16) float lo[3][kMax + 4] = {}, hi[3][kMax + 4] = {};
    auto storeBox = [&](uint32_t at, const BoxF& b) {
        lo[0][at] = b.lo.x, lo[1][at] = b.lo.y, lo[2][at] = b.lo.z;
        hi[0][at] = b.hi.x, hi[1][at] = b.hi.y, hi[2][at] = b.hi.z;
    };
    for (uint32_t i = 0; i < n; ++i) storeBox(i, leaves[i]);
    float fresh[kMax + 4] = {};
    auto costsAgainst = [&](const BoxF& b, uint32_t from, uint32_t count) {
        const __m128 bl[3] = {_mm_set1_ps(b.lo.x), _mm_set1_ps(b.lo.y), _mm_set1_ps(b.lo.z)};
        const __m128 bh[3] = {_mm_set1_ps(b.hi.x), _mm_set1_ps(b.hi.y), _mm_set1_ps(b.hi.z)};
        // The last step may reach up to three slots past count. The four spare elements of lo, hi
        // and fresh absorb that, and callers read fresh below count only.
        for (uint32_t x = from; x < count; x += 4) {
            __m128 e[3];
            for (int a = 0; a < 3; ++a)
                e[a] = _mm_sub_ps(_mm_max_ps(_mm_loadu_ps(hi[a] + x), bh[a]),
                                  _mm_min_ps(_mm_loadu_ps(lo[a] + x), bl[a]));
            _mm_storeu_ps(fresh + x, _mm_add_ps(_mm_add_ps(e[0], e[1]), e[2]));
        }
    };
    for (uint32_t i = 0; i < n; ++i) {
        costsAgainst(leaves[i], i + 1, n);
        for (uint32_t j = i + 1; j < n; ++j) cost[i][j] = cost[j][i] = fresh[j];
    }
    // Overwrites slot `to` with slot `from`: its row and column of costs, its entry and its box by
    // coordinate. All three views must move together, or later costs would belong to another box.
    auto moveSlot = [&](uint32_t to, uint32_t from, uint32_t count) {
        for (uint32_t x = 0; x < count; ++x) {
            cost[to][x] = cost[from][x];
            cost[x][to] = cost[x][from];
        }
        active[to] = active[from];
        storeBox(to, active[to].box);
    };
    std::vector<Inner> inner;
    inner.reserve(n - 1);
    // A turn removes two slots and adds one, so n leaves take n − 1 joins, and the root is the
    // last inner node pushed.
    while (active.size() > 1) {
        const auto k = uint32_t(active.size());
        uint32_t bi = 0, bj = 1;
        float best = cost[0][1];
        for (uint32_t i = 0; i + 1 < k; ++i) {
            const float* row = cost[i];
            uint32_t j = i + 1;
            __m128 m = _mm_set1_ps(std::numeric_limits<float>::infinity());
            for (; j + 4 <= k; j += 4) m = _mm_min_ps(m, _mm_loadu_ps(row + j));
            // These two steps fold the four lanes into the lowest one; the loop after them takes
            // the slots left over when the row's length is not a multiple of 4.
            m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
            m = _mm_min_ss(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
            float low = _mm_cvtss_f32(m);
            for (; j < k; ++j) low = row[j] < low ? row[j] : low;
            // Strictly less, so on equal costs the pair from the earlier row stays.
            if (!(low < best)) continue;
            best = low, bi = i;
            // Needs no bound, because low was read from this very row.
            for (j = i + 1; row[j] != low; ++j) {
            }
            bj = j;
        }
        const Inner node{Union(active[bi].box, active[bj].box), {active[bi].ref, active[bj].ref}};
        inner.push_back(node);
        // The higher slot bj is refilled first. Filling bi first from slot k − 1 would, when bj is
        // that slot, bring a joined box back to life. Example with k = 5 and pair (1, 3): slot 3
        // takes old slot 4, slot 1 then takes it from slot 3, and the new node goes into slot 3,
        // leaving 0, 4, 2, new.
        moveSlot(bj, k - 1, k);
        active.pop_back();
        moveSlot(bi, k - 2, k - 1);
        active.pop_back();
        const uint32_t at = k - 2;
        active.push_back({node.box, ~int32_t(inner.size() - 1)});
        storeBox(at, node.box);
        // The joined box is the one new entry, so its costs against the remaining slots are all
        // that must be computed; the rest were moved.
        costsAgainst(node.box, 0, at);
        for (uint32_t x = 0; x < at; ++x) cost[at][x] = cost[x][at] = fresh[x];
    }
    // Pop order numbers the nodes: the root 0, a right inner child before the left one.
    struct Pending {
        int32_t inner;
        int32_t parent; // serial number, −1 for the root
        int side;
    };
    std::vector<KnmIslandBvhNode> nodes(n - 1);
    std::vector<BoxF> decoded(n - 1);
    std::vector<Pending> stack{{int32_t(inner.size() - 1), -1, 0}};
    uint32_t serial = 0;
    while (!stack.empty()) {
        const Pending p = stack.back();
        // Last in, first out: a child is numbered after its parent. MoveFacetTree in the mesh
        // reader accepts a tree only if inner children come after their node, so this order must
        // be kept.
        stack.pop_back();
        const uint32_t me = serial++;
        KnmIslandBvhNode& node = nodes[me];
        const Inner& src = inner[p.inner];
        node = {};
        if (p.parent < 0) {
            // The root's own box stays zero in the record; decoding starts from the island's box.
            decoded[me] = islandBox;
        } else {
            // A reader knows just the decoded boxes, so the child is quantised against the
            // parent's decoded box and not its exact one. Using the exact box would let the
            // rounding errors of the levels drift apart from what is decoded.
            const BoxF& pd = decoded[p.parent];
            KnmQuantizeTreeNodeBox(pd.lo, pd.hi, src.box.lo, src.box.hi, true, node.m_box);
            KnmDecodeTreeNodeBox(pd.lo, pd.hi, node.m_box, &decoded[me].lo, &decoded[me].hi);
            (p.side == 0 ? nodes[p.parent].m_left : nodes[p.parent].m_right) = uint8_t(me);
        }
        for (int side = 0; side < 2; ++side) {
            const int32_t c = src.child[side];
            // A leaf's number is its position in `leaves`, so callers must push boxes in the same
            // order as they append facet records.
            if (c >= 0) {
                node.m_flags |= side == 0 ? kKnmBvhFlagLeftLeaf : kKnmBvhFlagRightLeaf;
                (side == 0 ? node.m_left : node.m_right) = uint8_t(c);
            } else {
                stack.push_back({~c, int32_t(me), side});
            }
        }
    }
    out->resize(9 * nodes.size());
    std::memcpy(out->data(), nodes.data(), out->size());
}

template <class T> void Append(std::vector<uint8_t>* out, const T& rec) {
    // Copies the record's raw bytes, so the facet records are value-initialised before being
    // filled; otherwise unset bytes would reach the output.
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    out->insert(out->end(), p, p + sizeof rec);
}

struct Encoder {
    const KnmMeshInternal& obj;
    uint32_t type;
    bool angles;
    KnmQuantFrame frame;
    float radius;
    // Local numbers by mesh-wide id. A number counts only while its stamp equals the current
    // island's, which spares clearing the arrays between islands.
    std::vector<uint32_t> vertLocal, vertStamp, edgeLocal, edgeStamp, facetLocal, facetStamp;

    // Returns the vertex's number within the island, storing its position at first use. Vertices
    // shared by facets of one island are stored once, while another island gets its own copy. A
    // uint8_t is enough: 64 facets bring at most 192 vertices.
    uint8_t Vertex(IslandOut& is, const KnmMeshVertex* v, uint32_t stamp) {
        const uint32_t id = v->vertId;
        if (vertStamp[id] == stamp) return uint8_t(vertLocal[id]);
        vertStamp[id] = stamp;
        vertLocal[id] = is.numVerts++;
        if (KnmMeshTypeIsQuantized(type))
            Append(&is.verts, KnmQuantizePoint(frame, v->position));
        else
            Append(&is.verts, v->position);
        return uint8_t(vertLocal[id]);
    }
    uint8_t Edge(IslandOut& is, const KnmMeshEdge* e, uint32_t stamp, uint8_t a, uint8_t b) {
        // The id is the edge's place in obj.edges, so e must point into that array.
        const uint32_t id = uint32_t(e - obj.edges.data());
        if (edgeStamp[id] == stamp) return uint8_t(edgeLocal[id]);
        edgeStamp[id] = stamp;
        edgeLocal[id] = is.numEdges++;
        // An angle of 0.5 gives 81.17, stored as 81; from about 1.571 upward the value stays at
        // 255. Negative angles become 0 below, since converting a negative float to uint8_t is
        // undefined.
        const float scaled = angles ? std::min(e->angle * 162.33804f, 255.0f) : 0.0f;
        // The smaller vertex number goes first, so the record does not depend on the direction in
        // which the first facet runs along the edge.
        const KnmIslandEdge rec{std::min(a, b), std::max(a, b), uint8_t(e->type),
                                uint8_t(scaled > 0.0f ? scaled : 0.0f)};
        // The compressed type keeps edge kinds in its facet pair records, so here the edge is
        // numbered but not written.
        if (type != kKnmMeshTypeCompressed) Append(&is.edges, rec);
        return uint8_t(edgeLocal[id]);
    }
    // Types 1 and 3 store corners that must still span an area once decoded.
    bool DecodedDegenerate(const KnmMeshFacet& f) const {
        KnmFloat3 p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = KnmDequantizePoint(frame, KnmQuantizePoint(frame, f.v[k]->position));
        // Corners that differ in the input can meet after rounding to the mesh's frame, and the
        // larger the mesh, the coarser that rounding. A NaN result counts as degenerate too.
        return !(KnmFloat3_LengthSq(KnmFloat3_Cross(p[1] - p[0], p[2] - p[0])) >= 1.0e-8f);
    }

    // How many facets ahead to prefetch; it affects speed, not the output.
    static constexpr size_t kAhead = 4;
    // The next island's facet list, one step a facet while this island is encoded: a list is
    // a chain of facets spread over the facet array, and walking it cold waits on every link.
    const KnmMeshFacet* warm = nullptr;
    // Encodes one island into `is`. The stamp must differ from those of islands encoded before
    // with the same arrays, or their local numbers would be taken for this island's. On an error
    // the output is left partly filled and the caller gives up the whole mesh.
    KnmStatus Island(const KnmMeshIslandNode& leaf, uint32_t stamp, IslandOut* is) {
        std::vector<const KnmMeshFacet*> list;
        list.reserve(leaf.numFacets);
        for (const KnmMeshFacet* f = leaf.facets; f != nullptr; f = f->next) list.push_back(f);
        // At most three new vertices and edges a facet.
        is->verts.reserve(3 * sizeof(KnmFloat3) * leaf.numFacets);
        is->edges.reserve(3 * sizeof(KnmIslandEdge) * leaf.numFacets);
        is->facets.reserve(sizeof(KnmIslandFacet0) * leaf.numFacets);
        is->box = {leaf.aabbMin, leaf.aabbMax};
        std::vector<BoxF> leafBoxes;
        leafBoxes.reserve(leaf.numFacets);
        // Pairs handles this type from start to end, its facet tree included.
        if (type == kKnmMeshTypeCompressed) return Pairs(list, stamp, is, &leafBoxes);
        for (size_t at = 0; at < list.size(); ++at) {
            // An island's facets, edges and vertices lie anywhere in their arrays: ask for a
            // later facet's records while this one is encoded.
            if (at + kAhead < list.size()) {
                const KnmMeshFacet& later = *list[at + kAhead];
                for (int k = 0; k < 3; ++k) __builtin_prefetch(later.e[k]), __builtin_prefetch(later.v[k]);
            }
            if (warm != nullptr) {
                __builtin_prefetch(warm);
                warm = warm->next;
            }
            const KnmMeshFacet& f = *list[at];
            uint8_t vi[3], ei[3];
            // All three corners are numbered before the edges, because edge k needs the local
            // numbers of corners k and k + 1, and edge 2 wraps round to corner 0.
            for (int k = 0; k < 3; ++k) vi[k] = Vertex(*is, f.v[k], stamp);
            for (int k = 0; k < 3; ++k) ei[k] = Edge(*is, f.e[k], stamp, vi[k], vi[(k + 1) % 3]);
            const KnmFloat3 c = (f.aabbMin + f.aabbMax) * 0.5f, h = (f.aabbMax - f.aabbMin) * 0.5f;
            int16_t polar = 0, azimuth = 0;
            KnmEncodeDirection(f.normal, &polar, &azimuth);
            switch (type) {
            case kKnmMeshTypeFloat: {
                KnmIslandFacet0 r{};
                r.m_normal = f.normal;
                // The margin gives a facet lying flat in an axis plane a box with some depth: a
                // half extent of 0 is stored as 1e-5.
                r.m_halfExtent = h + KnmFloat3{1.0e-5f, 1.0e-5f, 1.0e-5f};
                r.m_center = c;
                r.m_thickness = f.thickness;
                std::memcpy(r.m_verts, vi, 3), std::memcpy(r.m_edges, ei, 3);
                r.m_userData = f.userValue;
                Append(&is->facets, r);
                break;
            }
            case kKnmMeshTypeQuantized: {
                // Tested before the record is made, so no facet is stored that collapses when
                // decoded.
                if (DecodedDegenerate(f)) return KNM_ERR_DEGENERATE_FACET;
                KnmIslandFacet1 r{};
                r.m_normal[0] = polar, r.m_normal[1] = azimuth;
                const KnmQuantPoint16 qc = KnmQuantizePoint(frame, c);
                // The extent is widened by 4/65535 of the frame's half extent, about 0.0006 for a
                // half extent of 10, to make up for centre and extent both being rounded.
                const KnmQuantPoint16 qh =
                    KnmQuantizeVector(frame, h + frame.m_halfExtent * (4.0f / 65535.0f));
                r.m_center[0] = qc.x, r.m_center[1] = qc.y, r.m_center[2] = qc.z;
                r.m_halfExtent[0] = qh.x, r.m_halfExtent[1] = qh.y, r.m_halfExtent[2] = qh.z;
                // Thickness is quantised relative to the mesh's radius, not to its frame per axis
                // as positions are.
                r.m_thickness = KnmQuantizeScalar(radius, f.thickness);
                std::memcpy(r.m_verts, vi, 3), std::memcpy(r.m_edges, ei, 3);
                r.m_userData = f.userValue;
                Append(&is->facets, r);
                break;
            }
            case kKnmMeshTypeBvhFloat: {
                // No centre or half extent is written here, unlike in the two cases above; the
                // facet's box goes into leafBoxes, from which the facet tree is built.
                KnmIslandFacet2 r{};
                r.m_normal = f.normal;
                r.m_thickness = f.thickness;
                std::memcpy(r.m_verts, vi, 3), std::memcpy(r.m_edges, ei, 3);
                r.m_userData = f.userValue;
                Append(&is->facets, r);
                break;
            }
            default: {
                if (DecodedDegenerate(f)) return KNM_ERR_DEGENERATE_FACET;
                KnmIslandFacet3 r{};
                r.m_normal[0] = polar, r.m_normal[1] = azimuth;
                r.m_thickness = KnmQuantizeScalar(radius, f.thickness);
                std::memcpy(r.m_verts, vi, 3), std::memcpy(r.m_edges, ei, 3);
                r.m_userData = f.userValue;
                Append(&is->facets, r);
                break;
            }
            }
            // Pushed in step with the record, so leaf i of the tree is facet record i.
            leafBoxes.push_back({f.aabbMin, f.aabbMax});
            ++is->numFacets;
        }
        if (KnmMeshTypeHasTrees(type)) BuildFacetTree(leafBoxes, is->box, &is->nodes);
        return KNM_OK;
    }

    // Greedy pairing in island order: a facet takes the first unused neighbour of the island
    // across its edges 0, 1, 2; one left without one is a single record.
    KnmStatus Pairs(const std::vector<const KnmMeshFacet*>& list, uint32_t stamp, IslandOut* is,
                    std::vector<BoxF>* leafBoxes) {
        // The whole list is stamped before pairing starts; otherwise a facet could not recognise a
        // neighbour that comes later in the list.
        for (uint32_t i = 0; i < list.size(); ++i) {
            facetStamp[list[i]->facetId] = stamp;
            facetLocal[list[i]->facetId] = i; // bit 31: used
        }
        uint32_t triangles = 0;
        for (const KnmMeshFacet* a : list) {
            uint32_t& mine = facetLocal[a->facetId];
            if (mine & 0x80000000u) continue;
            // With A next to B and B next to C, A takes B, and C, finding B used, becomes a single
            // record unless it has another free neighbour.
            mine |= 0x80000000u;
            const KnmMeshFacet* b = nullptr;
            int h = 0;
            for (int k = 0; k < 3 && b == nullptr; ++k) {
                const int32_t nb = a->neighbour[k];
                // Three reasons to pass over an edge: it has no neighbour, the neighbour lies in
                // another island, whose local vertex numbers would not apply here, or it already
                // belongs to a record.
                if (nb < 0 || facetStamp[uint32_t(nb)] != stamp || (facetLocal[uint32_t(nb)] & 0x80000000u))
                    continue;
                b = obj.facets.At(uint32_t(nb));
                h = k;
            }
            KnmIslandFacetPair r{};
            // Numbers triangles, not records: a pair, a single and a pair start at 0, 2 and 3. The
            // number shares its field with the pair bit and must stay below it.
            r.m_firstTriangle = uint16_t(triangles);
            r.m_userData0 = a->userValue;
            BoxF box{a->aabbMin, a->aabbMax};
            auto kind = [](const KnmMeshEdge* e) { return uint32_t(e->type) & 3u; };
            if (b != nullptr) {
                facetLocal[b->facetId] |= 0x80000000u;
                // The shared edge is edge h of a and edge j of b.
                const int j = a->neighbourEdge[h];
                r.m_firstTriangle |= kKnmFacetPairBit;
                // a is turned so that the shared edge runs from place 2 to place 0, which keeps
                // its winding; place 3 takes b's corner opposite that edge. With a = (10, 11, 12)
                // and h = 0 the record starts 11, 12, 10.
                r.m_verts[0] = Vertex(*is, a->v[(h + 1) % 3], stamp);
                r.m_verts[1] = Vertex(*is, a->v[(h + 2) % 3], stamp);
                r.m_verts[2] = Vertex(*is, a->v[h], stamp);
                r.m_verts[3] = Vertex(*is, b->v[(j + 2) % 3], stamp);
                // Two bits per edge: a's other two edges, the shared one once, then b's other two.
                // Kinds 1, 0, 2, 3, 1 give 1 + 0 + 32 + 192 + 256 = 481.
                r.m_edgeKinds =
                    uint16_t(kind(a->e[(h + 1) % 3]) | kind(a->e[(h + 2) % 3]) << 2 | kind(a->e[h]) << 4 |
                             kind(b->e[(j + 1) % 3]) << 6 | kind(b->e[(j + 2) % 3]) << 8);
                r.m_userData1 = b->userValue;
                box = Union(box, {b->aabbMin, b->aabbMax});
                triangles += 2;
            } else {
                for (int k = 0; k < 3; ++k) r.m_verts[k] = Vertex(*is, a->v[k], stamp);
                // A single triangle repeats its third corner in the fourth place; the clear pair
                // bit is what tells it from a pair.
                r.m_verts[3] = r.m_verts[2];
                r.m_edgeKinds = uint16_t(kind(a->e[0]) | kind(a->e[1]) << 2 | kind(a->e[2]) << 4);
                triangles += 1;
            }
            // The island's edge count, as the other types count it.
            for (const KnmMeshFacet* f : {a, b}) {
                if (f == nullptr) continue;
                uint8_t vi[3];
                for (int k = 0; k < 3; ++k) vi[k] = Vertex(*is, f->v[k], stamp);
                // Edge writes no bytes for this type, so what changes is numEdges; its stamp makes
                // an edge met twice count once.
                for (int k = 0; k < 3; ++k) Edge(*is, f->e[k], stamp, vi[k], vi[(k + 1) % 3]);
            }
            Append(&is->facets, r);
            leafBoxes->push_back(box);
            ++is->numFacets;
        }
        // The leaves are records, so one leaf's box may enclose two triangles.
        BuildFacetTree(*leafBoxes, is->box, &is->nodes);
        return KNM_OK;
    }
};

} // namespace knm_mesh_creator_detail
using namespace knm_mesh_creator_detail;

KnmStatus KnmCreateLargeTriMesh(KnmLargeTriMesh* mesh, const KnmLargeMeshParam& param) {
    *mesh = {};
    KnmStatus status = param.Check();
    if (status != KNM_OK) return status;
    if (param.numVerts == 0 || param.numTriangles == 0 || param.vertices == nullptr ||
        param.indices == nullptr || !std::isfinite(param.thickness) || param.thickness < 0.0f)
        return KNM_ERR_INVALID_VALUE;
    // The facet limit also guards the fixed cost table in BuildFacetTree and the byte-sized local
    // numbers: at three new vertices a facet, a uint8_t count would overflow beyond 85 facets.
    if (param.numVerts > kKnmLargeMeshMaxVerts || param.numTriangles > kKnmLargeMeshMaxTriangles ||
        param.numFacetsLimit < 1 || param.numFacetsLimit > kKnmMeshIslandMaxFacets)
        return KNM_ERR_OUT_OF_RANGE;
    if ((status = KnmCheckMeshIndices(param)) != KNM_OK) return status;

    KnmMeshInternal obj;
    // Frees the build data on whichever return is taken. It must live to the end of the function,
    // since the tree over the islands is still read from obj.nodes after the buffers are filled.
    struct Guard {
        KnmMeshInternal& o;
        ~Guard() { o.Destroy(); }
    } guard{obj};
    if (!obj.Create()) return KNM_ERR_OUT_OF_BUFFER;
    if ((status = obj.Build(param)) != KNM_OK) return status;
    // An infinite or NaN bound would spoil the centre and half extent that all quantising below
    // depends on, so it is refused first.
    const bool finite = std::isfinite(obj.aabbMin.x) && std::isfinite(obj.aabbMin.y) &&
                        std::isfinite(obj.aabbMin.z) && std::isfinite(obj.aabbMax.x) &&
                        std::isfinite(obj.aabbMax.y) && std::isfinite(obj.aabbMax.z);
    if (!finite || obj.numIslands == 0) return KNM_ERR_INVALID_VALUE;
    // The island count and the island numbers in tree nodes are stored as uint16_t.
    if (obj.numIslands > 65535) return KNM_ERR_OUT_OF_ISLANDS;

    const uint32_t type = KnmMeshTypeFromFlags(param.flags);
    const KnmFloat3 center = (obj.aabbMin + obj.aabbMax) * 0.5f;
    // A flat mesh still needs a frame that quantises: every half extent at least 1e-4.
    const KnmFloat3 half = KnmFloat3_Max((obj.aabbMax - obj.aabbMin) * 0.5f, {1.0e-4f, 1.0e-4f, 1.0e-4f});
    mesh->m_type = type;
    mesh->m_thickness = param.thickness;
    mesh->m_center = center;
    mesh->m_halfExtent = half;
    // Taken from the widened half extent, so it is above zero even for a flat mesh; the encoder
    // scales thickness by it.
    mesh->m_radius = KnmFloat3_Length(half);

    // The braces follow the order of Encoder's members, so a member added or moved there has to be
    // matched here.
    Encoder enc{obj,
                type,
                (param.flags & kKnmMeshFlagEdgeAngles) != 0,
                {center, half},
                mesh->m_radius,
                {},
                {},
                {},
                {},
                {},
                {}};
    // Stamps start at ~0, which no island number reaches, so nothing looks numbered before the
    // first island.
    enc.vertLocal.assign(obj.vertices.size(), 0), enc.vertStamp.assign(obj.vertices.size(), ~0u);
    enc.edgeLocal.assign(obj.edges.size(), 0), enc.edgeStamp.assign(obj.edges.size(), ~0u);
    enc.facetLocal.assign(obj.facets.size(), 0), enc.facetStamp.assign(obj.facets.size(), ~0u);
    // Slice sizes are known only after encoding, so the islands are kept apart until the buffers
    // can be allocated at their final size.
    std::vector<IslandOut> islands(obj.numIslands);
    for (uint32_t i = 0; i < obj.numIslands; ++i) {
        enc.warm = i + 1 < obj.numIslands ? obj.islands.m_data[i + 1]->facets : nullptr;
        if ((status = enc.Island(*obj.islands.m_data[i], i, &islands[i])) != KNM_OK) return status;
    }

    // Slices: types 0-3 start each island's at a multiple of 16; type 7 packs them.
    const bool packed = type == kKnmMeshTypeCompressed, trees = KnmMeshTypeHasTrees(type);
    auto place = [&](uint32_t at) { return packed ? at : SliceAlign16(at); };
    std::vector<uint32_t> vAt, eAt, fAt, nAt;
    uint32_t vEnd = 0, eEnd = 0, fEnd = 0, nEnd = 0;
    for (const IslandOut& is : islands) {
        // Slices of 20 and 9 bytes start at 0 and 32 and end at 48 when aligned; packed, they
        // start at 0 and 20 and end at 29.
        vAt.push_back(place(vEnd)), eAt.push_back(place(eEnd)), fAt.push_back(place(fEnd)),
            nAt.push_back(place(nEnd));
        vEnd = place(vAt.back() + uint32_t(is.verts.size()));
        eEnd = place(eAt.back() + uint32_t(is.edges.size()));
        fEnd = place(fAt.back() + uint32_t(is.facets.size()));
        nEnd = place(nAt.back() + uint32_t(is.nodes.size()));
    }
    mesh->m_vertexBytes = vEnd, mesh->m_edgeBytes = eEnd, mesh->m_facetBytes = fEnd,
    mesh->m_facetBvhBytes = nEnd;
    auto buffer = [&](uint8_t** p, uint32_t bytes) {
        // An empty buffer counts as success and its pointer stays null, as happens to the edge
        // buffer of the compressed type.
        if (bytes == 0) return true;
        *p = Allocate<uint8_t>(bytes);
        // Clearing gives the gaps between aligned slices a fixed content.
        if (*p != nullptr) std::memset(*p, 0, bytes);
        return *p != nullptr;
    };
    mesh->m_numIslands = uint16_t(obj.numIslands);
    const uint32_t islandBytes = KnmMeshIslandBytes(type) * obj.numIslands;
    mesh->m_islands = Allocate<uint8_t>(islandBytes);
    if (!buffer(&mesh->m_vertexBuffer, vEnd) || !buffer(&mesh->m_edgeBuffer, eEnd) ||
        !buffer(&mesh->m_facetBuffer, fEnd) || !buffer(&mesh->m_facetBvhBuffer, nEnd) ||
        mesh->m_islands == nullptr) {
        KnmReleaseLargeTriMesh(mesh);
        return KNM_ERR_OUT_OF_BUFFER;
    }
    std::memset(mesh->m_islands, 0, islandBytes);
    const uint32_t vb = KnmMeshVertexBytes(type);
    for (uint32_t i = 0; i < obj.numIslands; ++i) {
        const IslandOut& is = islands[i];
        auto copy = [](uint8_t* base, uint32_t at, const std::vector<uint8_t>& v) {
            // An empty slice may go with a null buffer, so nothing is computed or copied for it.
            if (!v.empty()) std::memcpy(base + at, v.data(), v.size());
        };
        copy(mesh->m_vertexBuffer, vAt[i], is.verts);
        copy(mesh->m_edgeBuffer, eAt[i], is.edges);
        copy(mesh->m_facetBuffer, fAt[i], is.facets);
        if (trees) copy(mesh->m_facetBvhBuffer, nAt[i], is.nodes);
        const auto nv = uint8_t(is.numVerts), ne = uint8_t(is.numEdges), nf = uint8_t(is.numFacets);
        uint8_t* edges = is.edges.empty() ? nullptr : mesh->m_edgeBuffer + eAt[i];
        // The compressed type refers to its slices by record number, not by pointer: facet bytes
        // from 48 become record 3 at 16 bytes each, and nodes are counted in units of 9. This
        // works because packed slices leave no gaps. The other two forms point into the mesh's
        // buffers, which must therefore stay where they are as long as the mesh is used.
        if (packed)
            static_cast<KnmMeshIslandCompact*>(mesh->m_islands)[i] = {
                nv, ne, nf, 0, is.box.lo, is.box.hi, fAt[i] / 16, vAt[i] / vb, nAt[i] / 9};
        else if (trees)
            static_cast<KnmMeshIslandTree*>(mesh->m_islands)[i] = {
                nv,
                ne,
                nf,
                0,
                is.box.lo,
                is.box.hi,
                {},
                edges,
                mesh->m_facetBuffer + fAt[i],
                mesh->m_vertexBuffer + vAt[i],
                reinterpret_cast<KnmIslandBvhNode*>(mesh->m_facetBvhBuffer + nAt[i])};
        else
            static_cast<KnmMeshIslandFlat*>(mesh->m_islands)[i] = {
                nv, ne, nf, {}, edges, mesh->m_facetBuffer + fAt[i], mesh->m_vertexBuffer + vAt[i]};
    }

    if (trees) {
        // A lone island has no pair to join, so a single node names island 0 as its sole leaf,
        // just as in a facet tree of one leaf.
        if (obj.numIslands == 1) {
            mesh->m_numBvhNodes = 1;
            mesh->m_bvhNodes = Allocate<KnmLargeMeshBvhNode>(1);
            if (mesh->m_bvhNodes == nullptr) {
                KnmReleaseLargeTriMesh(mesh);
                return KNM_ERR_OUT_OF_BUFFER;
            }
            *mesh->m_bvhNodes = {0, 0, kKnmBvhFlagLeftLeaf | kKnmBvhFlagSingleLeaf, {}, {}, {}};
        } else {
            // A binary tree over n islands has n − 1 inner nodes; the islands themselves get none.
            const uint32_t count = obj.numIslands - 1;
            mesh->m_numBvhNodes = count;
            mesh->m_bvhNodes = Allocate<KnmLargeMeshBvhNode>(count);
            if (mesh->m_bvhNodes == nullptr) {
                KnmReleaseLargeTriMesh(mesh);
                return KNM_ERR_OUT_OF_BUFFER;
            }
            std::memset(mesh->m_bvhNodes, 0, sizeof(KnmLargeMeshBvhNode) * count);
            struct Pending {
                const KnmMeshIslandNode* node;
                int32_t parent;
                int side;
            };
            std::vector<BoxF> decoded(count);
            std::vector<Pending> stack{{obj.nodes.At(0), -1, 0}};
            uint32_t serial = 0;
            while (!stack.empty()) {
                const Pending p = stack.back();
                stack.pop_back();
                const uint32_t me = serial++;
                KnmLargeMeshBvhNode& node = mesh->m_bvhNodes[me];
                if (p.parent < 0) {
                    // Decoding starts from the box given by the mesh's centre and half extent, so
                    // the root uses that widened box and not its node's exact bounds.
                    decoded[me] = {center - half, center + half};
                } else {
                    const BoxF& pd = decoded[p.parent];
                    KnmQuantizeTreeNodeBox(pd.lo, pd.hi, p.node->aabbMin, p.node->aabbMax, false, node.m_box);
                    KnmDecodeTreeNodeBox(pd.lo, pd.hi, node.m_box, &decoded[me].lo, &decoded[me].hi);
                    (p.side == 0 ? mesh->m_bvhNodes[p.parent].m_left : mesh->m_bvhNodes[p.parent].m_right) =
                        uint16_t(me);
                }
                for (int side = 0; side < 2; ++side) {
                    const KnmMeshIslandNode* c = p.node->child[side];
                    // A node without a first child is an island. The parent stores its islandId,
                    // which readers use to pick the island record, so it must match the island's
                    // place in obj.islands.
                    if (c->child[0] == nullptr) {
                        node.m_flags |= side == 0 ? kKnmBvhFlagLeftLeaf : kKnmBvhFlagRightLeaf;
                        (side == 0 ? node.m_left : node.m_right) = uint16_t(c->islandId);
                    } else {
                        stack.push_back({c, int32_t(me), side});
                    }
                }
            }
        }
    } else {
        // Without trees the islands are found through a flat list with one quantised box each,
        // minimum and maximum side by side for each axis.
        mesh->m_islandBoxes = Allocate<KnmMeshIslandBox>(obj.numIslands);
        if (mesh->m_islandBoxes == nullptr) {
            KnmReleaseLargeTriMesh(mesh);
            return KNM_ERR_OUT_OF_BUFFER;
        }
        for (uint32_t i = 0; i < obj.numIslands; ++i) {
            KnmVecInt3 lo, hi;
            KnmQuantizeBoxUnsigned({center, half}, islands[i].box.lo, islands[i].box.hi, &lo, &hi);
            mesh->m_islandBoxes[i] = {{uint16_t(lo.x), uint16_t(hi.x), uint16_t(lo.y), uint16_t(hi.y),
                                       uint16_t(lo.z), uint16_t(hi.z)},
                                      0};
        }
    }

    if (param.flags & kKnmMeshFlagVerbose) {
        uint32_t mf = 0, mv = 0, me = 0;
        for (const IslandOut& is : islands)
            mf = std::max(mf, is.numFacets), mv = std::max(mv, is.numVerts), me = std::max(me, is.numEdges);
        Knm_DebugPrintf(
            "generate \"%s\" completed!\n\tinput mesh verts %u triangles %u\n\tislands %u max triangles "
            "%u verts %u edges %u\n",
            param.name != nullptr ? param.name : "", param.numVerts, param.numTriangles, obj.numIslands, mf,
            mv, me);
        // The byte sizes in this report are written out as numbers, not taken with sizeof, so a
        // change to a record's layout has to be repeated here.
        Knm_DebugPrintf("large mesh        %lu bytes\n", 160ul);
        uint32_t total = 160;
        auto line = [&](const char* format, uint32_t bytes) {
            Knm_DebugPrintf(format, bytes);
            total += bytes;
        };
        if (packed) {
            line("bvh tree          %u bytes\n", 16 * mesh->m_numBvhNodes);
            line("island buffer     %u bytes\n", 40 * obj.numIslands);
        } else if (trees) {
            line("bvh tree          %u bytes\n", 16 * mesh->m_numBvhNodes);
            line("bvh island buffer %u bytes\n", 64 * obj.numIslands);
        } else {
            line("aabb buffer       %u bytes\n", 16 * obj.numIslands);
            line("island buffer     %u bytes\n", 32 * obj.numIslands);
        }
        line("facet buffer      %u bytes\n", fEnd);
        line("edge buffer       %u bytes\n", eEnd);
        line("vertex buffer     %u bytes\n", vEnd);
        if (trees) line("bvh node buffer   %u bytes\n", nEnd);
        Knm_DebugPrintf("----------------------------\n");
        // The average divides by the caller's triangle count, not by the number of facet records.
        Knm_DebugPrintf("total             %u bytes (%.2f bytes/triangle)\n", total,
                        double(total) / double(param.numTriangles));
    }
    return KNM_OK;
}
