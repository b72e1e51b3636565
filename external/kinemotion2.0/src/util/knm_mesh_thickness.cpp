// The automatic thickness pass of the large-mesh build: the corner tilts at ridges, then every
// facet pair of overlapping leaves of the first island tree, screened four and eight lanes at a
// time before the pair test itself.
#include "external/kinemotion2.0/src/util/knm_mesh_internal.h"

#include "core/math/detail/cpu_variants.h"

#if WYRM_MATH_CPU_HAS_AVX2
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

using namespace knm_mesh_build_detail;

uint32_t KnmMeshFacet::FindCorner(uint32_t id) const {
    return v[1]->vertId == id ? 1u : (v[2]->vertId == id ? 2u : 0u);
}

void KnmMeshFacet::TiltCornerEdges(float theta, uint32_t k) {
    const KnmFloat3 p0 = v[k % 3]->position, p1 = v[(k + 1) % 3]->position, p2 = v[(k + 2) % 3]->position;
    const KnmFloat3 o1 = Unit(KnmFloat3_Cross(p1 - p0, normal));
    const KnmFloat3 o2 = Unit(KnmFloat3_Cross(p0 - p2, normal));
    KnmMeshEdge* e1 = e[k % 3];
    KnmMeshEdge* e2 = e[(k + 2) % 3];
    for (int step = 0; step < 12; ++step) {
        const float a1 = e1->angle, a2 = e2->angle;
        const KnmFloat3 s1 = o1 * std::cos(a1) - normal * std::sin(a1);
        const KnmFloat3 s2 = o2 * std::cos(a2) - normal * std::sin(a2);
        const KnmFloat3 line = Unit(KnmFloat3_Cross(s1, s2));
        const float phi = ClampedAcos(-KnmFloat3_Dot(line, normal));
        if (phi > theta) return;
        KnmMeshEdge* raised = a1 >= a2 ? e2 : e1;
        raised->type = kKnmEdgeConvex;
        raised->angle += 0.2618f;
    }
}

bool knmMeshFacetLiesUnder(const KnmMeshFacet& a, const KnmMeshFacet& b, float* gap) {
    const KnmFloat3 pa[3] = {a.v[0]->position, a.v[1]->position, a.v[2]->position};
    const KnmFloat3 pb[3] = {b.v[0]->position, b.v[1]->position, b.v[2]->position};
    float h[3];
    for (int j = 0; j < 3; ++j) h[j] = KnmFloat3_Dot(pb[j] - pa[0], a.normal);
    const float hmin = std::min({h[0], h[1], h[2]}), hmax = std::max({h[0], h[1], h[2]});
    if (!(hmin <= -1e-5f)) return false;
    if (hmax < -a.thickness || hmax > 0.0f) return false;
    *gap = -hmax;
    for (int i = 0; i < 3; ++i) {
        const KnmFloat3 o = Unit(KnmFloat3_Cross(pa[(i + 1) % 3] - pa[i], a.normal));
        bool outside = true;
        for (const KnmFloat3& q : pb) outside = outside && KnmFloat3_Dot(q - pa[i], o) > -1e-5f;
        if (outside) return false;
    }
    return true;
}

namespace knm_mesh_build_detail {

bool InVertexList(const KnmMeshInternal& mesh, const KnmMeshFacet& owner, const KnmMeshFacet& x) {
    for (const KnmMeshVertex* v : owner.v)
        for (const KnmMeshFacetLink* k = mesh.vertexFacets.m_data[v->vertId]; k != nullptr; k = k->next)
            if (k->facet == &x) return true;
    return false;
}
bool NamedByEdges(const KnmMeshFacet& owner, uint32_t id) {
    for (const KnmMeshEdge* e : owner.e)
        if (e->facetId[0] == id || (e->numFacets == 2 && e->facetId[1] == id)) return true;
    return false;
}

} // namespace knm_mesh_build_detail
using namespace knm_mesh_build_detail;

bool knmMeshFacetsAreNeighbours(const KnmMeshFacet& a, const KnmMeshFacet& b, const KnmMeshInternal& mesh) {
    return &a == &b || NamedByEdges(a, b.facetId) || NamedByEdges(b, a.facetId) || InVertexList(mesh, a, b) ||
           InVertexList(mesh, b, a);
}

namespace knm_mesh_build_detail {

// knmMeshFacetsAreNeighbours for two facets still kept, without walking the lists: a vertex's
// list holds exactly the facets with a corner on it (the weld moves a merged vertex's list and
// its corners together and never merges a vertex that took others in), and an edge names only
// facets with both its ends as corners, so each of the test's ways comes to a shared corner.
bool SharesCorner(const KnmMeshFacet& a, const KnmMeshFacet& b) {
    const KnmMeshVertex *a0 = a.v[0], *a1 = a.v[1], *a2 = a.v[2];
    bool shared = false;
    for (const KnmMeshVertex* v : b.v) shared |= (v == a0) | (v == a1) | (v == a2);
    return shared;
}

} // namespace knm_mesh_build_detail

void knmMeshThinFacetPair(KnmMeshFacet& a, KnmMeshFacet& b, float limit) {
    float gap = 0.0f;
    if (knmMeshFacetLiesUnder(a, b, &gap)) a.thickness = std::min({0.5f * gap, a.thickness, limit});
    if (knmMeshFacetLiesUnder(b, a, &gap)) b.thickness = std::min({0.5f * gap, b.thickness, limit});
}

namespace knm_mesh_build_detail {

bool BoxesOverlap(const KnmMeshIslandNode& a, const KnmMeshIslandNode& b) {
    return !(a.aabbMin.x > b.aabbMax.x || b.aabbMin.x > a.aabbMax.x || a.aabbMin.y > b.aabbMax.y ||
             b.aabbMin.y > a.aabbMax.y || a.aabbMin.z > b.aabbMax.z || b.aabbMin.z > a.aabbMax.z);
}
bool IsLeaf(const KnmMeshIslandNode* n) {
    return n->child[0] == nullptr;
}

// Whether thinning the pair could change anything: a pure test, so asking it before the
// costlier neighbour test changes no result.
bool MayThin(const KnmMeshFacet& a, const KnmMeshFacet& b) {
    float gap;
    return knmMeshFacetLiesUnder(a, b, &gap) || knmMeshFacetLiesUnder(b, a, &gap);
}

struct NodePair {
    KnmMeshIslandNode* a;
    KnmMeshIslandNode* b;
};

// The slab test's inputs for the facets of the first tree's leaves, four facets to a block with
// each field in four lanes; a leaf's facets fill blocks of their own, in list order. The side
// directions are worked out once per facet here, where the test would work them out per pair.
struct alignas(16) SlabBlock {
    float p[3][3][4]; // corner, axis, lane
    float n[3][4];
    float o[3][3][4]; // side i: Unit((p[i + 1] - p[i]) × n), as the test makes it
    float thickness[4];
    float offset[4];        // p[0] · n, for the box tests
    float cornerScale[4];   // the largest first-corner coordinate's size
    float lo[3], hi[3];     // the box of the block's corners
    float scale;            // the largest corner coordinate's size; infinite when one is not a number
    KnmMeshFacet* facet[4]; // null past the leaf's last facet
    uint32_t corner[3][4];  // the corners' vertex ids, which neighbours share
};

float Axis(KnmFloat3 v, int a) {
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

void FillLane(SlabBlock* b, uint32_t lane, KnmMeshFacet* f) {
    b->facet[lane] = f;
    b->thickness[lane] = f->thickness;
    for (int i = 0; i < 3; ++i) b->corner[i][lane] = f->v[i]->vertId;
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < 3; ++i) {
            const float c = Axis(f->v[i]->position, a);
            b->p[i][a][lane] = c;
            b->lo[a] = std::min(b->lo[a], c);
            b->hi[a] = std::max(b->hi[a], c);
            b->scale = std::isfinite(c) ? std::max(b->scale, std::fabs(c)) : INFINITY;
        }
        b->n[a][lane] = Axis(f->normal, a);
        if (!std::isfinite(b->n[a][lane])) b->scale = INFINITY;
    }
    b->offset[lane] = b->p[0][0][lane] * b->n[0][lane] + b->p[0][1][lane] * b->n[1][lane] +
                      b->p[0][2][lane] * b->n[2][lane];
    b->cornerScale[lane] = std::max(std::fabs(b->p[0][0][lane]),
                                    std::max(std::fabs(b->p[0][1][lane]), std::fabs(b->p[0][2][lane])));
}

// The side directions of the block's four lanes at once, each as Unit(Cross(p[i + 1] - p[i], n))
// makes it, operation for operation; a lane without a facet (all zero) gets zero.
void FillSides(SlabBlock* b) {
    __m128 p[3][3], n[3];
    for (int a = 0; a < 3; ++a) {
        n[a] = _mm_load_ps(b->n[a]);
        for (int i = 0; i < 3; ++i) p[i][a] = _mm_load_ps(b->p[i][a]);
    }
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const __m128 ex = _mm_sub_ps(p[j][0], p[i][0]), ey = _mm_sub_ps(p[j][1], p[i][1]),
                     ez = _mm_sub_ps(p[j][2], p[i][2]);
        const __m128 c[3] = {_mm_sub_ps(_mm_mul_ps(ey, n[2]), _mm_mul_ps(ez, n[1])),
                             _mm_sub_ps(_mm_mul_ps(ez, n[0]), _mm_mul_ps(ex, n[2])),
                             _mm_sub_ps(_mm_mul_ps(ex, n[1]), _mm_mul_ps(ey, n[0]))};
        const __m128 l2 =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], c[0]), _mm_mul_ps(c[1], c[1])), _mm_mul_ps(c[2], c[2]));
        const __m128 has = _mm_cmpge_ps(l2, _mm_set1_ps(1e-12f)); // false for not a number, as Unit's test
        const __m128 l = _mm_sqrt_ps(l2);
        for (int a = 0; a < 3; ++a) _mm_store_ps(b->o[i][a], _mm_and_ps(has, _mm_div_ps(c[a], l)));
    }
}

// A box about some blocks' corners, and the largest size of those corners' coordinates.
struct CornerBox {
    float lo[3], hi[3];
    float scale;
};

CornerBox BoxOf(const SlabBlock& b) {
    return {{b.lo[0], b.lo[1], b.lo[2]}, {b.hi[0], b.hi[1], b.hi[2]}, b.scale};
}

CornerBox BoxOfAll(const SlabBlock* cols, uint32_t colBlocks) {
    CornerBox all = BoxOf(cols[0]);
    for (uint32_t c = 1; c < colBlocks; ++c)
        for (int k = 0; k < 3; ++k) {
            all.lo[k] = std::min(all.lo[k], cols[c].lo[k]);
            all.hi[k] = std::max(all.hi[k], cols[c].hi[k]);
            all.scale = std::max(all.scale, cols[c].scale);
        }
    return all;
}

// Every leaf's blocks; a leaf's first block is leafBlock[node index], the box of its corners
// leafBox[node index].
struct SlabBlocks {
    KnmArray<SlabBlock> blocks;
    KnmArray<uint32_t> leafBlock;
    KnmArray<CornerBox> leafBox;

    bool Build(KnmMeshInternal& mesh, const KnmArray<KnmMeshFacet*>* leafOrder) {
        KnmMeshIslandNode* first = mesh.nodes.At(0);
        uint32_t count = 0, listed = 0;
        for (uint32_t k = 0; k < mesh.numBvhNodes; ++k)
            if (IsLeaf(first + k)) {
                count += (first[k].numFacets + 3) / 4;
                listed += first[k].numFacets;
            }
        if (!blocks.Create(std::max(count, 1u)) || !leafBlock.Create(mesh.numBvhNodes) ||
            !leafBox.Create(mesh.numBvhNodes))
            return false;
        // Without the tree's own order the leaves' lists give it.
        KnmArray<KnmMeshFacet*> walked;
        if (leafOrder == nullptr) {
            if (!walked.Create(std::max(listed, 1u))) return false;
            for (uint32_t id = 0; id < mesh.numIslands; ++id) {
                const KnmMeshIslandNode* leaf = mesh.islands.m_data[id];
                uint32_t length = 0;
                for (KnmMeshFacet* f = leaf->facets; f != nullptr && length <= leaf->numFacets; f = f->next)
                    if (++length <= leaf->numFacets && walked.m_numData < listed) walked.PushBounded(f);
                // A leaf's blocks are found by its count: a list of another length takes the
                // pass facet by facet.
                if (length != leaf->numFacets) {
                    walked.Destroy();
                    return false;
                }
            }
            leafOrder = &walked;
        }
        const bool filled = leafOrder->size() == listed && Fill(mesh, *leafOrder);
        walked.Destroy();
        return filled;
    }
    // The facets are read in order from the array, so they and their corners are asked for a
    // few facets before they are needed: in a leaf's order they lie all over the facet array.
    bool Fill(KnmMeshInternal& mesh, const KnmArray<KnmMeshFacet*>& order) {
        KnmMeshIslandNode* first = mesh.nodes.At(0);
        for (uint32_t k = 0; k < mesh.numBvhNodes; ++k) leafBlock.m_data[k] = 0;
        constexpr uint32_t kFacetsAhead = 16, kCornersAhead = 8;
        KnmMeshFacet* const* at = order.m_data;
        const uint32_t total = order.size();
        uint32_t pos = 0;
        for (uint32_t id = 0; id < mesh.numIslands; ++id) {
            const KnmMeshIslandNode* leaf = mesh.islands.m_data[id];
            if (!IsLeaf(leaf) || leaf->numFacets > total - pos) return false;
            leafBlock.m_data[leaf - first] = blocks.m_numData;
            for (uint32_t lane = 0, i = 0; i < leaf->numFacets; ++i, ++pos) {
                if (pos + kFacetsAhead < total) {
                    const char* ahead = reinterpret_cast<const char*>(at[pos + kFacetsAhead]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + offsetof(KnmMeshFacet, normal) + sizeof(KnmFloat3) - 1);
                }
                if (pos + kCornersAhead < total)
                    for (const KnmMeshVertex* v : at[pos + kCornersAhead]->v)
                        __builtin_prefetch(&v->position);
                if (lane == 0 || lane == 4) {
                    if (blocks.m_numData == blocks.m_maxData) return false;
                    SlabBlock* b = &blocks.m_data[blocks.m_numData++];
                    std::memset(b, 0, sizeof(*b));
                    for (int a = 0; a < 3; ++a) {
                        b->lo[a] = kBig;
                        b->hi[a] = -kBig;
                    }
                    lane = 0;
                }
                FillLane(&blocks.m_data[blocks.m_numData - 1], lane++, at[pos]);
            }
            for (uint32_t k = leafBlock.m_data[leaf - first]; k < blocks.m_numData; ++k)
                FillSides(&blocks.m_data[k]);
            if (leaf->numFacets != 0)
                leafBox.m_data[leaf - first] = BoxOfAll(blocks.m_data + leafBlock.m_data[leaf - first],
                                                        blocks.m_numData - leafBlock.m_data[leaf - first]);
        }
        return pos == total;
    }
    void Destroy() {
        blocks.Destroy();
        leafBlock.Destroy();
        leafBox.Destroy();
    }
    uint32_t BlocksOf(const KnmMeshInternal& mesh, const KnmMeshIslandNode* leaf, uint32_t* end) const {
        const uint32_t k = uint32_t(leaf - mesh.nodes.At(0));
        *end = leafBlock.m_data[k] + (leaf->numFacets + 3) / 4;
        return leafBlock.m_data[k];
    }
};

// knmMeshFacetLiesUnder with plane facet A against four corner facets B at once: the lanes'
// arithmetic is the test's own, operation for operation (no contraction in this library), so a
// lane dropped here is one the test drops; a lane whose heights are not numbers is kept. Kept
// lanes go to the test itself.

[[gnu::always_inline]] inline __m128 Dot3(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}

// Plane facet A in all four lanes: its first corner, its normal and the lowest height its slab
// reaches (-T).
struct PlaneLanes {
    __m128 p0[3];
    __m128 n[3];
    __m128 lowest;
};

[[gnu::always_inline]] inline PlaneLanes Broadcast(const SlabBlock& b, uint32_t lane) {
    PlaneLanes f;
    for (int a = 0; a < 3; ++a) {
        f.p0[a] = _mm_set1_ps(b.p[0][a][lane]);
        f.n[a] = _mm_set1_ps(b.n[a][lane]);
    }
    f.lowest = _mm_sub_ps(_mm_setzero_ps(), _mm_set1_ps(b.thickness[lane]));
    return f;
}

// Whether some corner of the block may lie in A's slab: the heights of the block's box, worked
// out another way (q · n - p · n), with room for that way's rounding (about 80 of its units in
// the last place).
bool BoxMayMeetSlab(const SlabBlock& row, uint32_t lane, const CornerBox& b) {
    const float offset = row.offset[lane], thickness = row.thickness[lane];
    float low = -offset, high = -offset;
    for (int k = 0; k < 3; ++k) {
        const float x = row.n[k][lane] * b.lo[k], y = row.n[k][lane] * b.hi[k];
        low += std::min(x, y);
        high += std::max(x, y);
    }
    const float room = 1e-4f + 1e-5f * (row.cornerScale[lane] + b.scale + std::fabs(offset));
    // Not a number anywhere: no comparison holds and the block stays.
    return !(high < -thickness - room || low > -1e-5f + room);
}

// Whether the box may hold a corner on the inner side of each of the plane facet's sides (step
// 5 keeps only a B with such a corner for every side), with the same room as the slab's.
bool BoxMayMeetSides(const SlabBlock& row, uint32_t lane, const CornerBox& b) {
    for (int i = 0; i < 3; ++i) {
        float offset = 0.0f, low = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float o = row.o[i][k][lane];
            offset += row.p[i][k][lane] * o;
            low += std::min(o * b.lo[k], o * b.hi[k]);
        }
        low -= offset;
        const float room = 1e-4f + 1e-5f * (row.scale + b.scale + std::fabs(offset));
        // Not a number anywhere: the comparison fails and the box stays.
        if (low > -1e-5f + room) return false;
    }
    return true;
}

// BoxMayMeetSlab and BoxMayMeetSides for the four lanes of a block at once, operation for
// operation (min and max with the scalar forms' operand order, so a not-a-number picks alike):
// bit l set where lane l may meet the box.
[[gnu::always_inline]] inline __m128 MinLikeStd(__m128 x, __m128 y) {
    return _mm_min_ps(y, x);
}
[[gnu::always_inline]] inline __m128 MaxLikeStd(__m128 x, __m128 y) {
    return _mm_max_ps(y, x);
}
[[gnu::always_inline]] inline __m128 Abs(__m128 x) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

int LanesMayMeetBox(const SlabBlock& row, const CornerBox& b) {
    const __m128 edge = _mm_set1_ps(-1e-5f), base = _mm_set1_ps(1e-4f), rel = _mm_set1_ps(1e-5f);
    const __m128 boxScale = _mm_set1_ps(b.scale);
    __m128 lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = _mm_set1_ps(b.lo[k]);
        hi[k] = _mm_set1_ps(b.hi[k]);
    }
    const __m128 offset = _mm_load_ps(row.offset);
    __m128 low = _mm_sub_ps(_mm_setzero_ps(), offset), high = low;
    for (int k = 0; k < 3; ++k) {
        const __m128 n = _mm_load_ps(row.n[k]);
        const __m128 x = _mm_mul_ps(n, lo[k]), y = _mm_mul_ps(n, hi[k]);
        low = _mm_add_ps(low, MinLikeStd(x, y));
        high = _mm_add_ps(high, MaxLikeStd(x, y));
    }
    __m128 room = _mm_add_ps(
        base, _mm_mul_ps(rel, _mm_add_ps(_mm_add_ps(_mm_load_ps(row.cornerScale), boxScale), Abs(offset))));
    const __m128 lowest = _mm_sub_ps(_mm_sub_ps(_mm_setzero_ps(), _mm_load_ps(row.thickness)), room);
    __m128 out = _mm_or_ps(_mm_cmplt_ps(high, lowest), _mm_cmpgt_ps(low, _mm_add_ps(edge, room)));
    const __m128 rowScale = _mm_set1_ps(row.scale);
    for (int i = 0; i < 3; ++i) {
        __m128 off = _mm_setzero_ps(), side = _mm_setzero_ps();
        for (int k = 0; k < 3; ++k) {
            const __m128 o = _mm_load_ps(row.o[i][k]);
            off = _mm_add_ps(off, _mm_mul_ps(_mm_load_ps(row.p[i][k]), o));
            side = _mm_add_ps(side, MinLikeStd(_mm_mul_ps(o, lo[k]), _mm_mul_ps(o, hi[k])));
        }
        side = _mm_sub_ps(side, off);
        room = _mm_add_ps(base, _mm_mul_ps(rel, _mm_add_ps(_mm_add_ps(rowScale, boxScale), Abs(off))));
        out = _mm_or_ps(out, _mm_cmpgt_ps(side, _mm_add_ps(edge, room)));
    }
    return ~_mm_movemask_ps(out) & 15;
}

// Coordinates below this size keep every height a number (no product overflows).
constexpr float kTameScale = 1e18f;

// Steps 1-4 of the test for the four lanes of a block: the lanes still standing. Heights of
// tame coordinates are numbers, so no lane's comparison meets one that is not.
[[gnu::always_inline]] inline int HeightLanes(const PlaneLanes& a, const SlabBlock& block) {
    __m128 h[3];
    for (int j = 0; j < 3; ++j)
        h[j] = Dot3(_mm_sub_ps(_mm_load_ps(block.p[j][0]), a.p0[0]),
                    _mm_sub_ps(_mm_load_ps(block.p[j][1]), a.p0[1]),
                    _mm_sub_ps(_mm_load_ps(block.p[j][2]), a.p0[2]), a.n[0], a.n[1], a.n[2]);
    const __m128 hmin = _mm_min_ps(_mm_min_ps(h[0], h[1]), h[2]);
    const __m128 hmax = _mm_max_ps(_mm_max_ps(h[0], h[1]), h[2]);
    // Steps 2 and 3 keep a pair with hmin <= -1e-5 and -T <= hmax <= 0.
    const __m128 keep =
        _mm_and_ps(_mm_and_ps(_mm_cmple_ps(hmin, _mm_set1_ps(-1e-5f)), _mm_cmpge_ps(hmax, a.lowest)),
                   _mm_cmple_ps(hmax, _mm_setzero_ps()));
    return _mm_movemask_ps(keep);
}

// Step 5 on the lanes in `keep`, plane facet `lane` of `row`: a lane whose B lies on or outside
// one side of A (every corner of it farther out than -1e-5) goes.
[[gnu::always_inline]] inline int SideLanesBody(const SlabBlock& row, uint32_t lane, const SlabBlock& block,
                                                int keep) {
    const __m128 edge = _mm_set1_ps(-1e-5f);
    for (int i = 0; i < 3 && keep != 0; ++i) {
        const __m128 p[3] = {_mm_set1_ps(row.p[i][0][lane]), _mm_set1_ps(row.p[i][1][lane]),
                             _mm_set1_ps(row.p[i][2][lane])};
        const __m128 o[3] = {_mm_set1_ps(row.o[i][0][lane]), _mm_set1_ps(row.o[i][1][lane]),
                             _mm_set1_ps(row.o[i][2][lane])};
        __m128 outside = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (int j = 0; j < 3; ++j) {
            const __m128 d = Dot3(_mm_sub_ps(_mm_load_ps(block.p[j][0]), p[0]),
                                  _mm_sub_ps(_mm_load_ps(block.p[j][1]), p[1]),
                                  _mm_sub_ps(_mm_load_ps(block.p[j][2]), p[2]), o[0], o[1], o[2]);
            outside = _mm_and_ps(outside, _mm_cmpgt_ps(d, edge));
        }
        keep &= ~_mm_movemask_ps(outside);
    }
    return keep;
}
[[gnu::noinline]] int SideLanes(const SlabBlock& row, uint32_t lane, const SlabBlock& block, int keep) {
    return SideLanesBody(row, lane, block, keep);
}
#if WYRM_MATH_CPU_HAS_AVX2
// The same lanes in three-operand form with loads that broadcast.
[[gnu::noinline]] WYRM_MATH_CPU_AVX2 int SideLanesWide(const SlabBlock& row, uint32_t lane,
                                                       const SlabBlock& block, int keep) {
    return SideLanesBody(row, lane, block, keep);
}
#endif

void RefreshThickness(SlabBlock* b, uint32_t lane) {
    b->thickness[lane] = b->facet[lane]->thickness;
}

bool TameRow(const SlabBlock& row, uint32_t lane) {
    return row.scale < kTameScale && std::fabs(row.thickness[lane]) < kTameScale;
}

// Marks in under[i] the facets j of the column blocks that may lie under facet i of the row
// blocks (bit j counts the column facets in list order). The box of all the column corners is
// tested first: most row facets' slabs miss it whole. Without a box the rows are the columns
// themselves, whose box every row meets.
#if WYRM_MATH_CPU_HAS_AVX2
// Two row facets at once, one in each half, against each column block in both halves: the
// same lanes as the baseline's, eight heights to an instruction.
WYRM_MATH_CPU_AVX2 void MarkMayLieUnder(const SlabBlock* rows, uint32_t rowBlocks, const SlabBlock* cols,
                                        uint32_t colBlocks, const CornerBox* all, uint64_t* under) {
    const uint64_t every = colBlocks >= 16 ? ~uint64_t(0) : (uint64_t(1) << (4 * colBlocks)) - 1;
    // Only the tame rows whose slab and sides may meet the columns' box go through the lanes,
    // packed two by two; the others are settled here.
    uint32_t count = 0;
    uint32_t at[64];
    for (uint32_t r = 0; r < rowBlocks; ++r) {
        const int meet = all != nullptr ? LanesMayMeetBox(rows[r], *all) : 15;
        for (uint32_t lane = 0; lane < 4 && rows[r].facet[lane] != nullptr; ++lane) {
            const bool live = (meet >> lane) & 1;
            under[4 * r + lane] = live ? every : 0; // where a height may not be a number, the test decides
            if (live && TameRow(rows[r], lane)) at[count++] = 4 * r + lane;
        }
    }
    for (uint32_t x = 0; x < count; x += 2) {
        const uint32_t n = std::min(count - x, 2u);
        PlaneLanes a[2];
        uint64_t bits[2] = {0, 0};
        for (uint32_t k = 0; k < n; ++k) a[k] = Broadcast(rows[at[x + k] / 4], at[x + k] % 4);
        if (n == 1) a[1] = a[0];
        __m256 p0[3], nn[3];
        for (int k = 0; k < 3; ++k) {
            p0[k] = _mm256_set_m128(a[1].p0[k], a[0].p0[k]);
            nn[k] = _mm256_set_m128(a[1].n[k], a[0].n[k]);
        }
        const __m256 lowest = _mm256_set_m128(a[1].lowest, a[0].lowest);
        __m256i corner[3];
        for (int m = 0; m < 3; ++m)
            corner[m] = _mm256_set_m128i(
                _mm_set1_epi32(int(rows[at[x + 1 - (n == 1)] / 4].corner[m][at[x + 1 - (n == 1)] % 4])),
                _mm_set1_epi32(int(rows[at[x] / 4].corner[m][at[x] % 4])));
        const __m256 floorH = _mm256_set1_ps(-1e-5f), zero = _mm256_setzero_ps();
        for (uint32_t c = 0; c < colBlocks; ++c) {
            const SlabBlock& block = cols[c];
            if (!(block.scale < kTameScale)) { // the test decides
                for (uint32_t k = 0; k < n; ++k) bits[k] |= uint64_t(15) << (4 * c);
                continue;
            }
            __m256 h[3];
            for (int j = 0; j < 3; ++j) {
                const __m256 dx =
                    _mm256_sub_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(block.p[j][0])), p0[0]);
                const __m256 dy =
                    _mm256_sub_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(block.p[j][1])), p0[1]);
                const __m256 dz =
                    _mm256_sub_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(block.p[j][2])), p0[2]);
                h[j] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, nn[0]), _mm256_mul_ps(dy, nn[1])),
                                     _mm256_mul_ps(dz, nn[2]));
            }
            const __m256 hmin = _mm256_min_ps(_mm256_min_ps(h[0], h[1]), h[2]);
            const __m256 hmax = _mm256_max_ps(_mm256_max_ps(h[0], h[1]), h[2]);
            const int both =
                _mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(hmin, floorH, _CMP_LE_OQ),
                                                               _mm256_cmp_ps(hmax, lowest, _CMP_GE_OQ)),
                                                 _mm256_cmp_ps(hmax, zero, _CMP_LE_OQ)));
            if (both == 0) continue;
            // A pair of neighbours is never thinned: the side test is spared for them.
            __m256i near = _mm256_setzero_si256();
            for (int j = 0; j < 3; ++j) {
                const __m256i q = _mm256_broadcastsi128_si256(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(block.corner[j])));
                for (int m = 0; m < 3; ++m) near = _mm256_or_si256(near, _mm256_cmpeq_epi32(q, corner[m]));
            }
            const int notNear = both & ~_mm256_movemask_ps(_mm256_castsi256_ps(near));
            if (notNear == 0) continue;
            for (uint32_t k = 0; k < n; ++k) {
                const int kept = (notNear >> (4 * k)) & 15;
                if (kept != 0)
                    bits[k] |= uint64_t(SideLanesWide(rows[at[x + k] / 4], at[x + k] % 4, block, kept))
                               << (4 * c);
            }
        }
        for (uint32_t k = 0; k < n; ++k) under[at[x + k]] = bits[k];
    }
}
#endif

#if WYRM_MATH_CPU_HAS_AVX512
#if !defined(__clang__)
#pragma GCC diagnostic push
// GCC's masked forms read an undefined source it then warns about.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Four row facets at once, one in each quarter, against each column block in every quarter: the
// heights and the side test of the lanes above, sixteen to an instruction.
struct RowQuarters {
    __m512 p[3][3]; // corner, axis
    __m512 o[3][3]; // side, axis
    __m512 n[3];
    __m512 lowest;
    __m512i corner[3];
};

WYRM_MATH_CPU_AVX512 inline __m512 Quarters(float a, float b, float c, float d) {
    const __m512i spread = _mm512_set_epi32(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
    return _mm512_permutexvar_ps(spread, _mm512_castps128_ps512(_mm_set_ps(d, c, b, a)));
}

WYRM_MATH_CPU_AVX512 inline RowQuarters SpreadRows(const SlabBlock* rows, const uint32_t* at) {
    const SlabBlock *b0 = &rows[at[0] / 4], *b1 = &rows[at[1] / 4], *b2 = &rows[at[2] / 4],
                    *b3 = &rows[at[3] / 4];
    const uint32_t l0 = at[0] % 4, l1 = at[1] % 4, l2 = at[2] % 4, l3 = at[3] % 4;
    RowQuarters q;
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < 3; ++i) {
            q.p[i][a] = Quarters(b0->p[i][a][l0], b1->p[i][a][l1], b2->p[i][a][l2], b3->p[i][a][l3]);
            q.o[i][a] = Quarters(b0->o[i][a][l0], b1->o[i][a][l1], b2->o[i][a][l2], b3->o[i][a][l3]);
        }
        q.n[a] = Quarters(b0->n[a][l0], b1->n[a][l1], b2->n[a][l2], b3->n[a][l3]);
        q.corner[a] = _mm512_castps_si512(
            Quarters(std::bit_cast<float>(b0->corner[a][l0]), std::bit_cast<float>(b1->corner[a][l1]),
                     std::bit_cast<float>(b2->corner[a][l2]), std::bit_cast<float>(b3->corner[a][l3])));
    }
    q.lowest = _mm512_sub_ps(_mm512_setzero_ps(), Quarters(b0->thickness[l0], b1->thickness[l1],
                                                           b2->thickness[l2], b3->thickness[l3]));
    return q;
}

WYRM_MATH_CPU_AVX512 inline __m512 Column(const float* lanes) {
    return _mm512_broadcast_f32x4(_mm_load_ps(lanes));
}

// A four-lane field of four blocks, one block to a quarter.
WYRM_MATH_CPU_AVX512 inline __m512 FourBlocks(const SlabBlock* const* b, size_t field) {
    auto at = [&](int k) {
        return _mm_load_ps(reinterpret_cast<const float*>(reinterpret_cast<const char*>(b[k]) + field));
    };
    return _mm512_insertf32x4(
        _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(at(0)), at(1), 1), at(2), 2), at(3), 3);
}

// LanesMayMeetBox for four blocks at once, lane by lane the same operations: bit 4k + l set
// where lane l of block k may meet the box.
WYRM_MATH_CPU_AVX512 inline __mmask16 FourBlocksMayMeetBox(const SlabBlock* const* rows, const CornerBox& b) {
    const __m512 edge = _mm512_set1_ps(-1e-5f), base = _mm512_set1_ps(1e-4f), rel = _mm512_set1_ps(1e-5f);
    const __m512 boxScale = _mm512_set1_ps(b.scale);
    __m512 lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = _mm512_set1_ps(b.lo[k]);
        hi[k] = _mm512_set1_ps(b.hi[k]);
    }
    const __m512 offset = FourBlocks(rows, offsetof(SlabBlock, offset));
    __m512 low = _mm512_sub_ps(_mm512_setzero_ps(), offset), high = low;
    for (int k = 0; k < 3; ++k) {
        const __m512 n = FourBlocks(rows, offsetof(SlabBlock, n) + 16 * k);
        const __m512 x = _mm512_mul_ps(n, lo[k]), y = _mm512_mul_ps(n, hi[k]);
        low = _mm512_add_ps(low, _mm512_min_ps(y, x));
        high = _mm512_add_ps(high, _mm512_max_ps(y, x));
    }
    const __m512 offsetSize =
        _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(offset), _mm512_set1_epi32(0x7fffffff)));
    __m512 room = _mm512_add_ps(
        base,
        _mm512_mul_ps(
            rel, _mm512_add_ps(_mm512_add_ps(FourBlocks(rows, offsetof(SlabBlock, cornerScale)), boxScale),
                               offsetSize)));
    const __m512 lowest = _mm512_sub_ps(
        _mm512_sub_ps(_mm512_setzero_ps(), FourBlocks(rows, offsetof(SlabBlock, thickness))), room);
    __mmask16 out = _mm512_cmp_ps_mask(high, lowest, _CMP_LT_OQ) |
                    _mm512_cmp_ps_mask(low, _mm512_add_ps(edge, room), _CMP_GT_OQ);
    const __m512 rowScale = Quarters(rows[0]->scale, rows[1]->scale, rows[2]->scale, rows[3]->scale);
    for (int i = 0; i < 3; ++i) {
        __m512 off = _mm512_setzero_ps(), side = _mm512_setzero_ps();
        for (int k = 0; k < 3; ++k) {
            const __m512 o = FourBlocks(rows, offsetof(SlabBlock, o) + 48 * i + 16 * k);
            off = _mm512_add_ps(off,
                                _mm512_mul_ps(FourBlocks(rows, offsetof(SlabBlock, p) + 48 * i + 16 * k), o));
            side = _mm512_add_ps(side, _mm512_min_ps(_mm512_mul_ps(o, hi[k]), _mm512_mul_ps(o, lo[k])));
        }
        side = _mm512_sub_ps(side, off);
        const __m512 offSize =
            _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(off), _mm512_set1_epi32(0x7fffffff)));
        room = _mm512_add_ps(base,
                             _mm512_mul_ps(rel, _mm512_add_ps(_mm512_add_ps(rowScale, boxScale), offSize)));
        out |= _mm512_cmp_ps_mask(side, _mm512_add_ps(edge, room), _CMP_GT_OQ);
    }
    return __mmask16(~out);
}

WYRM_MATH_CPU_AVX512 void MarkMayLieUnder(const SlabBlock* rows, uint32_t rowBlocks, const SlabBlock* cols,
                                          uint32_t colBlocks, const CornerBox* all, uint64_t* under) {
    const uint64_t every = colBlocks >= 16 ? ~uint64_t(0) : (uint64_t(1) << (4 * colBlocks)) - 1;
    uint32_t count = 0;
    uint32_t at[64 + 3];
    for (uint32_t r = 0; r < rowBlocks; r += 4) {
        const SlabBlock* four[4];
        for (uint32_t k = 0; k < 4; ++k) four[k] = &rows[std::min(r + k, rowBlocks - 1)];
        const uint32_t meet = all != nullptr ? FourBlocksMayMeetBox(four, *all) : 0xffff;
        for (uint32_t k = 0; k < 4 && r + k < rowBlocks; ++k)
            for (uint32_t lane = 0; lane < 4 && four[k]->facet[lane] != nullptr; ++lane) {
                const bool live = (meet >> (4 * k + lane)) & 1;
                // where a height may not be a number, the test decides
                under[4 * (r + k) + lane] = live ? every : 0;
                if (live && TameRow(*four[k], lane)) at[count++] = 4 * (r + k) + lane;
            }
    }
    // A short last group repeats its last row; only the rows it has are written.
    for (uint32_t k = count; k < count + 3 && count != 0; ++k) at[k] = at[count - 1];
    const __m512 floorH = _mm512_set1_ps(-1e-5f), zero = _mm512_setzero_ps();
    for (uint32_t x = 0; x < count; x += 4) {
        const uint32_t n = std::min(count - x, 4u);
        const RowQuarters a = SpreadRows(rows, at + x);
        uint64_t bits[4] = {0, 0, 0, 0};
        for (uint32_t c = 0; c < colBlocks; ++c) {
            const SlabBlock& block = cols[c];
            if (!(block.scale < kTameScale)) { // the test decides
                for (uint32_t k = 0; k < 4; ++k) bits[k] |= uint64_t(15) << (4 * c);
                continue;
            }
            __m512 q[3][3];
            __m512 h[3];
            for (int j = 0; j < 3; ++j) {
                for (int ax = 0; ax < 3; ++ax) q[j][ax] = Column(block.p[j][ax]);
                const __m512 dx = _mm512_sub_ps(q[j][0], a.p[0][0]), dy = _mm512_sub_ps(q[j][1], a.p[0][1]),
                             dz = _mm512_sub_ps(q[j][2], a.p[0][2]);
                h[j] = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dx, a.n[0]), _mm512_mul_ps(dy, a.n[1])),
                                     _mm512_mul_ps(dz, a.n[2]));
            }
            const __m512 hmin = _mm512_min_ps(_mm512_min_ps(h[0], h[1]), h[2]);
            const __m512 hmax = _mm512_max_ps(_mm512_max_ps(h[0], h[1]), h[2]);
            __mmask16 keep = _mm512_cmp_ps_mask(hmin, floorH, _CMP_LE_OQ) &
                             _mm512_cmp_ps_mask(hmax, a.lowest, _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(hmax, zero, _CMP_LE_OQ);
            if (keep == 0) continue;
            // Step 5: a lane whose B lies on or outside one side of A goes.
            for (int i = 0; i < 3 && keep != 0; ++i) {
                __mmask16 outside = 0xffff;
                for (int j = 0; j < 3; ++j) {
                    const __m512 d = _mm512_add_ps(
                        _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(q[j][0], a.p[i][0]), a.o[i][0]),
                                      _mm512_mul_ps(_mm512_sub_ps(q[j][1], a.p[i][1]), a.o[i][1])),
                        _mm512_mul_ps(_mm512_sub_ps(q[j][2], a.p[i][2]), a.o[i][2]));
                    outside &= _mm512_cmp_ps_mask(d, floorH, _CMP_GT_OQ);
                }
                keep &= ~outside;
            }
            if (keep == 0) continue;
            // A pair of neighbours is never thinned, so it is not visited. Asked after the side
            // test, which leaves no lane in most steps, the compares run in few of them.
            __mmask16 near = 0;
            for (int j = 0; j < 3; ++j) {
                const __m512i id =
                    _mm512_castps_si512(Column(reinterpret_cast<const float*>(block.corner[j])));
                for (int m = 0; m < 3; ++m) near |= _mm512_cmpeq_epi32_mask(id, a.corner[m]);
            }
            keep &= ~near;
            for (uint32_t k = 0; k < 4; ++k) bits[k] |= uint64_t((keep >> (4 * k)) & 15) << (4 * c);
        }
        for (uint32_t k = 0; k < n; ++k) under[at[x + k]] = bits[k];
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

WYRM_MATH_CPU_BASELINE void MarkMayLieUnder(const SlabBlock* rows, uint32_t rowBlocks, const SlabBlock* cols,
                                            uint32_t colBlocks, const CornerBox* all, uint64_t* under) {
    for (uint32_t r = 0; r < rowBlocks; ++r)
        for (uint32_t lane = 0; lane < 4 && rows[r].facet[lane] != nullptr; ++lane) {
            uint64_t bits = 0;
            if (all == nullptr ||
                (BoxMayMeetSlab(rows[r], lane, *all) && BoxMayMeetSides(rows[r], lane, *all))) {
                const PlaneLanes a = Broadcast(rows[r], lane);
                const bool tameRow = TameRow(rows[r], lane);
                for (uint32_t c = 0; c < colBlocks; ++c) {
                    int keep = 15; // where a height may not be a number, the test decides
                    if (tameRow && cols[c].scale < kTameScale) {
                        keep = HeightLanes(a, cols[c]);
                        if (keep != 0) keep = SideLanes(rows[r], lane, cols[c], keep);
                    }
                    bits |= uint64_t(keep) << (4 * c);
                }
            }
            under[4 * r + lane] = bits;
        }
}

// Adds to may[i] every facet j with bit i in under[j].
void MarkTransposed(const uint64_t* under, uint32_t count, uint64_t* may) {
    for (uint32_t j = 0; j < count; ++j)
        for (uint64_t bits = under[j]; bits != 0; bits &= bits - 1)
            may[__builtin_ctzll(bits)] |= uint64_t(1) << j;
}

} // namespace knm_mesh_build_detail
using namespace knm_mesh_build_detail;

// The pairs of one leaf with another, or with itself (every ordered pair of its list), in list
// order. Through the blocks (when there are blocks and a leaf's facets fit one mask word) the
// pairs for which neither facet may lie under the other are known beforehand and skipped: they
// would pass MayThin by no thickness the pass can still lower to.
void KnmMeshInternal::ThinLeafPairs(KnmMeshIslandNode* a, KnmMeshIslandNode* b, float limit,
                                    void* slabBlocks) {
    auto visit = [&](KnmMeshFacet* f1, KnmMeshFacet* f2) {
        if (!f1->removed && !f2->removed && MayThin(*f1, *f2) &&
            !knmMeshFacetsAreNeighbours(*f1, *f2, *this)) {
            knmMeshThinFacetPair(*f1, *f2, limit);
            return true;
        }
        return false;
    };
    auto* blocks = static_cast<SlabBlocks*>(slabBlocks);
    if (blocks == nullptr || a->numFacets > 64 || b->numFacets > 64) {
        for (KnmMeshFacet* f1 = a->facets; f1 != nullptr; f1 = f1->next)
            for (KnmMeshFacet* f2 = b->facets; f2 != nullptr; f2 = f2->next) visit(f1, f2);
        return;
    }
    // Both tests are pure, and most pairs the blocks leave are neighbours: the cheap one first.
    auto visitKept = [&](KnmMeshFacet* f1, KnmMeshFacet* f2) {
        if (!f1->removed && !f2->removed && !SharesCorner(*f1, *f2) && MayThin(*f1, *f2)) {
            knmMeshThinFacetPair(*f1, *f2, limit);
            return true;
        }
        return false;
    };
    uint32_t rowEnd, colEnd;
    const uint32_t rowFirst = blocks->BlocksOf(*this, a, &rowEnd),
                   colFirst = blocks->BlocksOf(*this, b, &colEnd);
    SlabBlock* rows = blocks->blocks.m_data + rowFirst;
    SlabBlock* cols = blocks->blocks.m_data + colFirst;
    uint64_t may[64] = {};   // may[i]: the facets of b whose pair with facet i of a may thin
    uint64_t under[64] = {}; // under[j]: the facets of a that may lie under facet j of b
    const CornerBox* colBox = a == b ? nullptr : &blocks->leafBox.m_data[b - nodes.At(0)];
    MarkMayLieUnder(rows, rowEnd - rowFirst, cols, colEnd - colFirst, colBox, may);
    if (a == b) {
        std::memcpy(under, may, sizeof(may));
    } else {
        MarkMayLieUnder(cols, colEnd - colFirst, rows, rowEnd - rowFirst,
                        &blocks->leafBox.m_data[a - nodes.At(0)], under);
    }
    MarkTransposed(under, b->numFacets, may);
    // The lanes past a leaf's last facet hold no facet.
    const uint64_t listed = b->numFacets == 64 ? ~uint64_t(0) : (uint64_t(1) << b->numFacets) - 1;
    for (uint32_t i = 0; i < a->numFacets; ++i)
        for (uint64_t bits = may[i] & listed; bits != 0; bits &= bits - 1) {
            const uint32_t j = uint32_t(__builtin_ctzll(bits));
            SlabBlock* row = &rows[i / 4];
            SlabBlock* col = &cols[j / 4];
            if (visitKept(row->facet[i % 4], col->facet[j % 4])) {
                RefreshThickness(row, i % 4);
                RefreshThickness(col, j % 4);
            }
        }
}

// The work stacks grow rather than stop at a fixed size: a deep tree never skips pairs.
KnmStatus KnmMeshInternal::AdjustThickness(float limit, const KnmArray<KnmMeshFacet*>* leafOrder) {
    return AdjustThicknessWith(limit, true, leafOrder);
}

void KnmMeshInternal::TiltRidgeCorners() {
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        if (vertices.At(i)->merged) continue;
        for (KnmMeshFacetLink* x = vertexFacets.m_data[i]; x != nullptr; x = x->next)
            for (KnmMeshFacetLink* y = x->next; y != nullptr; y = y->next) {
                KnmMeshFacet& p = *x->facet;
                KnmMeshFacet& q = *y->facet;
                if (p.removed || q.removed) continue;
                const KnmFloat3 cp = Centroid(p), cq = Centroid(q);
                const KnmFloat3 m = (cp + cq) * 0.5f;
                if (!(KnmFloat3_Dot(m - cp, p.normal) < -1e-5f && KnmFloat3_Dot(m - cq, q.normal) < -1e-5f))
                    continue;
                const float theta = 0.5f * ClampedAcos(KnmFloat3_Dot(p.normal, q.normal));
                p.TiltCornerEdges(theta, p.FindCorner(i));
                q.TiltCornerEdges(theta, q.FindCorner(i));
            }
    }
}

KnmStatus KnmMeshInternal::AdjustThicknessWith(float limit, bool useBlocks,
                                               const KnmArray<KnmMeshFacet*>* leafOrder) {
    TiltRidgeCorners();
    if (numBvhNodes == 0) return KNM_OK;
    // The blocks are a faster form of the same tests: without the memory for them the pass
    // runs facet by facet.
    SlabBlocks blocks;
    const bool blocked = useBlocks && blocks.Build(*this, leafOrder);
    void* slab = blocked ? &blocks : nullptr;
    KnmArray<NodePair> pairs;
    KnmArray<KnmMeshIslandNode*> stack;
    KnmStatus status = KNM_OK;
    if (!pairs.Create(100) || !stack.Create(100)) status = KNM_ERR_OUT_OF_BUFFER;
    KnmMeshIslandNode* root = nodes.At(0);
    auto push = [&](KnmMeshIslandNode* a, KnmMeshIslandNode* b) {
        if (status == KNM_OK && pairs.Push({a, b}) == kKnmArrayNoIndex) status = KNM_ERR_OUT_OF_BUFFER;
    };
    push(root, root);
    while (status == KNM_OK && pairs.size() != 0) {
        const NodePair pr = *pairs.Last();
        --pairs.m_numData;
        KnmMeshIslandNode *a = pr.a, *b = pr.b;
        if (a == b) {
            if (!IsLeaf(a)) {
                push(a->child[0], a->child[0]);
                push(a->child[1], a->child[1]);
                push(a->child[0], a->child[1]);
            }
            continue;
        }
        if (!BoxesOverlap(*a, *b)) continue;
        if (!IsLeaf(a) && !IsLeaf(b)) {
            push(a->child[0], b->child[0]);
            push(a->child[0], b->child[1]);
            push(a->child[1], b->child[0]);
            push(a->child[1], b->child[1]);
        } else if (!IsLeaf(a)) {
            push(a->child[0], b);
            push(a->child[1], b);
        } else if (!IsLeaf(b)) {
            push(a, b->child[0]);
            push(a, b->child[1]);
        } else {
            ThinLeafPairs(a, b, limit, slab);
        }
    }
    auto pushNode = [&](KnmMeshIslandNode* node) {
        if (status == KNM_OK && stack.Push(node) == kKnmArrayNoIndex) status = KNM_ERR_OUT_OF_BUFFER;
    };
    pushNode(root);
    while (status == KNM_OK && stack.size() != 0) {
        KnmMeshIslandNode* n = *stack.Last();
        --stack.m_numData;
        if (!IsLeaf(n)) {
            pushNode(n->child[0]);
            pushNode(n->child[1]);
            continue;
        }
        ThinLeafPairs(n, n, limit, slab);
    }
    stack.Destroy();
    pairs.Destroy();
    blocks.Destroy();
    return status;
}
