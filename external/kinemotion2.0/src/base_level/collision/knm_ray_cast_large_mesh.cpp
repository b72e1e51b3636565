// Ray and sphere casts against large triangle meshes: the island list and island tree drivers and
// one island kernel per storage type. Rays run in the mesh frame and only the final normal goes
// back; sweeps cull in the mesh frame with the local radius and test triangles in world space.
#include "core/math/geometry.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mesh_kernel_helpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Shared by the island tree and the facet trees. A pop removes one entry and adds at most two, so
// the stack grows by at most one entry for each node visited.
constexpr uint32_t kStackEntries = 100;

// A tree too deep for the fixed stack is outside what the builder makes: the walk ends with what
// it found, said once per process.
void StackFull() {
    static std::atomic<bool> said{false};
    // The atomic exchange lets only the first caller see false, so the message appears once even
    // when several threads overflow together.
    if (!said.exchange(true))
        Knm_DebugPrintf(
            "KnmRayCastLargeTriMesh: a tree walk passed its %u-entry stack; the walk ended early\n",
            kStackEntries);
}

// Node boxes are stored relative to the parent's box, so an entry has to carry that box until the
// node is popped and decoded.
struct Entry {
    uint32_t node;
    KnmFloat3 min, max; // the node's parent box
};
struct Stack {
    Entry e[kStackEntries];
    uint32_t n = 0;
    // False means the entry was dropped and its subtree will not be visited; both walks then stop
    // after finishing the current node's leaves.
    bool Push(const Entry& v) {
        if (n == kStackEntries) {
            StackFull();
            return false;
        }
        e[n++] = v;
        return true;
    }
};

// d is the whole displacement, not a unit direction, and [lo, hi] bounds the path from s to s + d.
// Slab reads only s and d.
struct Segment {
    KnmFloat3 s, d, lo, hi;
};

// The entry and exit of s + t d through [lo, hi]; an axis the ray barely moves along holds the
// whole line or none of it.
bool Slab(const Segment& g, const KnmFloat3& lo, const KnmFloat3& hi, bool divide, float* tmin) {
    // With s.x = -3, d.x = 4 and a box from -1 to 1, x alone gives t0 = 0.5 and t1 = 1. The limits
    // are not cut to [0, 1]: a box behind the start still passes with a negative t0, so callers
    // compare tmin with their best fraction themselves.
    float t0 = -1e38f, t1 = 1e38f;
    const float s[3] = {g.s.x, g.s.y, g.s.z}, d[3] = {g.d.x, g.d.y, g.d.z};
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) >= 1e-5f) {
            float a, b;
            // Division and multiplication by the reciprocal can round differently, so a grazed box
            // may pass one way and fail the other. Only the facet tree nodes of type 7 ask for
            // division.
            if (divide) {
                a = (l[k] - s[k]) / d[k], b = (h[k] - s[k]) / d[k];
            } else {
                const float inv = 1.0f / d[k];
                a = (l[k] - s[k]) * inv, b = (h[k] - s[k]) * inv;
            }
            // A negative d reaches the high face first, so the two crossings are put in order
            // before they narrow the interval.
            if (a > b) std::swap(a, b);
            t0 = std::fmax(t0, a), t1 = std::fmin(t1, b);
        } else if (s[k] < l[k] || s[k] > h[k]) {
            return false;
        }
    }
    *tmin = t0;
    // Equal limits count as a hit, so a box with no thickness, as around a flat facet, can still
    // be entered.
    return !(t0 > t1);
}

// Boxes that merely touch overlap. Unlike Slab, this refuses boxes wholly behind the start or
// beyond the end of the path.
bool Overlap(const KnmFloat3& lo, const KnmFloat3& hi, const Segment& g) {
    return !(hi.x < g.lo.x || lo.x > g.hi.x || hi.y < g.lo.y || lo.y > g.hi.y || hi.z < g.lo.z ||
             lo.z > g.hi.z);
}

} // namespace

/// The facet test of one facet mode: the fraction of the crossing of s + t d, 0 ≤ t ≤ 1, with
/// the triangle as given (no mirroring). Modes above 2 find nothing.
bool KnmRayTriangleByMode(const KnmFloat3& s, const KnmFloat3& d, uint8_t mode, const KnmFloat3& v0,
                          const KnmFloat3& v1, const KnmFloat3& v2, float* fraction) {
    // With v0 = (0, 0, 0), v1 = (1, 0, 0), v2 = (0, 1, 0), s = (0.25, 0.25, 1) and d = (0, 0, -2):
    // n = (0, 0, 1), den = 2, t = 0.5 and b1 = b2 = 0.25. den is positive when the ray runs
    // against the winding normal, which is what the front mode asks for.
    const KnmFloat3 e1 = v1 - v0, e2 = v2 - v0;
    const KnmFloat3 n = KnmFloat3_Cross(e1, e2);
    const float den = -KnmFloat3_Dot(d, n);
    if (mode == kKnmFacetModeFront) {
        if (!(den > 0.0f)) return false;
    } else if (mode == kKnmFacetModeBack) {
        if (!(den < 0.0f)) return false;
    } else if (mode == kKnmFacetModeBoth) {
        // Both signs are allowed here, so only a ray nearly parallel to the plane, or a triangle
        // with almost no area, is refused before the divisions.
        if (!(std::fabs(den) >= 1e-5f)) return false;
    } else {
        return false;
    }
    const KnmFloat3 w = s - v0;
    const float t = KnmFloat3_Dot(w, n) / den;
    // Written as a negated range so that a NaN is refused as well; the weight test below does the
    // same.
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    const KnmFloat3 q = KnmFloat3_Cross(d * -1.0f, w);
    const float b1 = KnmFloat3_Dot(e2, q) / den, b2 = -KnmFloat3_Dot(e1, q) / den;
    // The small slack at the edges keeps a ray aimed at a shared edge from slipping between two
    // facets through rounding.
    if (!(b1 >= -1e-5f && b1 <= 1.00001f && b2 >= -1e-5f && b1 + b2 <= 1.00001f)) return false;
    *fraction = t;
    return true;
}

namespace {

// What one island kernel call reads: the mesh, the island record and, for the quantised types,
// a vertex cache cleared per call. Vertices come out through `to` (the sphere casts' world
// transform; the ray casts stay in the mesh frame), each quantised one decoded and moved once.
struct Xform {
    // The default is the identity, which is what leaves the ray casts in the mesh frame.
    KnmFloat3 c0{1, 0, 0}, c1{0, 1, 0}, c2{0, 0, 1}, t{0, 0, 0};
    KnmFloat3 Point(const KnmFloat3& p) const { return c0 * p.x + c1 * p.y + c2 * p.z + t; }
};
// L is the storage layout: 0 and 1 are flat, 2 and 3 have a facet tree, 7 is the compact form. Odd
// layouts hold quantised vertices, even ones hold floats. The casts in this file rely on the
// island array really having the record type chosen here.
template <int L>
using IslandRecordOf =
    std::conditional_t<(L < 2), KnmMeshIslandFlat,
                       std::conditional_t<L == 7, KnmMeshIslandCompact, KnmMeshIslandTree>>;
template <int L>
using FacetRecordOf = std::conditional_t<
    L == 0, KnmIslandFacet0,
    std::conditional_t<L == 1, KnmIslandFacet1,
                       std::conditional_t<L == 2, KnmIslandFacet2,
                                          std::conditional_t<L == 3, KnmIslandFacet3, KnmIslandFacetPair>>>>;

template <int L> struct IslandAccess {
    using Island = IslandRecordOf<L>;
    const KnmLargeTriMesh& mesh;
    const Island& island;
    Xform to;
    // One bit per vertex, 192 in all: vertex 70 is bit 6 of word 1. These words must start at
    // zero, since a set bit is the only sign that its cache slot has been written.
    uint64_t cached[3] = {0, 0, 0};
    KnmFloat3 cache[kKnmMeshIslandMaxVerts]; // read only where `cached` says written

    // Not an aggregate: brace initialisation would clear the whole cache on every island.
    IslandAccess(const KnmLargeTriMesh& m, const Island& is, const Xform& x) : mesh(m), island(is), to(x) {}

    KnmFloat3 Vertex(uint32_t j) {
        if constexpr (L == 0 || L == 2) {
            KnmFloat3 p;
            std::memcpy(&p, static_cast<const uint8_t*>(island.m_verts) + size_t(j) * sizeof(KnmFloat3),
                        sizeof p);
            return to.Point(p);
        } else {
            // Keeps the index within the cache array; a larger one reads the last slot's vertex
            // instead.
            if (j >= kKnmMeshIslandMaxVerts) j = kKnmMeshIslandMaxVerts - 1;
            const uint64_t bit = uint64_t(1) << (j & 63);
            if ((cached[j >> 6] & bit) == 0) {
                const uint8_t* rec;
                // Type 7 keeps all vertices in one mesh-wide buffer and the island gives only its
                // first index; the other quantised layouts point at their own array.
                if constexpr (L == 7)
                    rec = mesh.m_vertexBuffer + (size_t(island.m_firstVertex) + j) * sizeof(KnmQuantPoint16);
                else
                    rec = static_cast<const uint8_t*>(island.m_verts) + size_t(j) * sizeof(KnmQuantPoint16);
                KnmQuantPoint16 q;
                // Copying the bytes puts no alignment demand on the vertex buffer.
                std::memcpy(&q, rec, sizeof q);
                // The transform is applied before caching, so facets sharing a vertex get the
                // identical moved point and pay for it once.
                cache[j] = to.Point(KnmDequantizePoint({mesh.m_center, mesh.m_halfExtent}, q));
                cached[j >> 6] |= bit;
            }
            return cache[j];
        }
    }
    const FacetRecordOf<L>& Facet(uint32_t k) const {
        if constexpr (L == 7)
            return reinterpret_cast<const KnmIslandFacetPair*>(mesh.m_facetBuffer)[island.m_firstFacet + k];
        else
            return static_cast<const FacetRecordOf<L>*>(island.m_facets)[k];
    }
    const KnmIslandBvhNode* Nodes() const {
        if constexpr (L == 7)
            return reinterpret_cast<const KnmIslandBvhNode*>(mesh.m_facetBvhBuffer) + island.m_firstNode;
        else
            return island.m_bvhNodes;
    }
    // The facets of a flat island whose box meets the mesh-frame box [lo, hi].
    uint32_t FlatCandidates(const KnmFloat3& lo, const KnmFloat3& hi, uint8_t* list) const {
        // The float layout is queried by centre and half extent. The quantised one first turns the
        // box into the mesh's integer units, so the scan compares integers only.
        if constexpr (L == 0) {
            return KnmIslandFacetScanFloat(island, (lo + hi) * 0.5f, (hi - lo) * 0.5f, list);
        } else {
            const KnmQuantBox16 q = KnmQuantizeBox({mesh.m_center, mesh.m_halfExtent}, lo, hi);
            return KnmIslandFacetScanQuantized(island, q, list);
        }
    }
    // Depth first from the island's root under its box; `pass` tests a decoded node box, `leaf`
    // gets the facets of a passing node (A before B). Pops are bounded by the node count.
    template <class Pass, class Leaf> void Walk(Pass pass, Leaf leaf) {
        const KnmIslandBvhNode* nodes = Nodes();
        const uint32_t numFacets = island.m_numFacets;
        // A binary tree over n facets has n - 1 inner nodes; a single facet still needs one node
        // to hold it. The same count bounds child indices and pops, so a malformed tree with a
        // loop cannot keep the walk going.
        const uint32_t numNodes = numFacets > 1 ? numFacets - 1 : 1;
        Stack stack;
        stack.Push({0, island.m_aabbMin, island.m_aabbMax});
        for (uint32_t pops = 0; stack.n != 0 && pops < numNodes; ++pops) {
            const Entry e = stack.e[--stack.n];
            const KnmIslandBvhNode& node = nodes[e.node];
            KnmFloat3 lo, hi;
            KnmDecodeTreeNodeBox(e.min, e.max, node.m_box, &lo, &hi);
            // A refused node drops its whole subtree, so pass must accept every box that could
            // hold a better hit.
            if (!pass(lo, hi)) continue;
            // Two bits for each child: 0 is an inner node, 1 a facet, and any other value is
            // skipped, as is an index out of range. Flags of 4 mean an inner left child and a
            // facet on the right.
            const uint32_t kinds[2] = {node.m_flags & 3u, (node.m_flags >> 2) & 3u};
            const uint32_t child[2] = {node.m_left, node.m_right};
            uint32_t leaves[2], n = 0;
            bool full = false;
            for (int side = 0; side < 2; ++side) {
                if (kinds[side] == 0 && child[side] < numNodes) {
                    // The box just decoded becomes the parent box for the children. With two inner
                    // children the right one is pushed last and so visited first.
                    if (!stack.Push({child[side], lo, hi})) full = true;
                } else if (kinds[side] == 1 && child[side] < numFacets) {
                    leaves[n++] = child[side];
                }
            }
            // Leaves run before the next pop, so a hit found here already tightens the test on the
            // nodes still stacked.
            for (uint32_t i = 0; i < n; ++i) leaf(leaves[i]);
            if (full) return;
        }
    }
};

template <int L> struct IslandRay : IslandAccess<L> {
    using IslandAccess<L>::mesh;
    using IslandAccess<L>::island;
    using IslandAccess<L>::Vertex;
    using IslandAccess<L>::Facet;
    // Held by reference: the segment has to outlive this object, which exists for one island only.
    const Segment& g;
    uint8_t mode;

    // Best so far.
    float best;
    bool taken = false;
    uint32_t facet = 0;  // island-local facet (type 7: record, + 0x80 for the second triangle)
    KnmFloat3 v[3] = {}; // the taken triangle
    KnmFloat3 normal = {};

    IslandRay(const KnmLargeTriMesh& m, const IslandRecordOf<L>& is, const Segment& seg, uint8_t md)
        : IslandAccess<L>(m, is, Xform{}), g(seg), mode(md) {}

    void Try(uint32_t id, const KnmFloat3& a, const KnmFloat3& b, const KnmFloat3& c, const KnmFloat3& n) {
        float t;
        // Strictly nearer only, so of two facets hit at the same fraction the one tried first is
        // kept.
        if (KnmRayTriangleByMode(g.s, g.d, mode, a, b, c, &t) && t < best) {
            best = t, taken = true, facet = id;
            v[0] = a, v[1] = b, v[2] = c;
            normal = n;
        }
    }

    void TestFacet(uint32_t k) {
        const auto& f = Facet(k);
        if constexpr (L == 7) {
            // A record is one triangle or a quad a, b, c, d split along the diagonal from a to c.
            // The second triangle exists only when the pair bit is set, though d is fetched either
            // way. Type 7 takes its normals from the vertices, while the other layouts read a
            // stored one.
            const KnmFloat3 a = Vertex(f.m_verts[0]), b = Vertex(f.m_verts[1]), c = Vertex(f.m_verts[2]),
                            d = Vertex(f.m_verts[3]);
            Try(k, a, b, c, KnmFloat3_Normalize(KnmFloat3_Cross(b - a, c - a)));
            if (f.m_firstTriangle & kKnmFacetPairBit)
                Try(k + 0x80, c, d, a, KnmFloat3_Normalize(KnmFloat3_Cross(d - c, a - c)));
        } else {
            KnmFloat3 n;
            if constexpr (L == 1 || L == 3)
                n = KnmDecodeDirection(f.m_normal[0], f.m_normal[1]);
            else
                n = f.m_normal;
            Try(k, Vertex(f.m_verts[0]), Vertex(f.m_verts[1]), Vertex(f.m_verts[2]), n);
        }
    }

    void ScanFlat() {
        uint8_t list[kKnmMeshIslandMaxFacets];
        // Candidates come from the box around the whole path, so a long diagonal ray lists many
        // facets it never touches; the slab test below thins them before any vertex is decoded.
        const uint32_t count = this->FlatCandidates(g.lo, g.hi, list);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = list[i];
            const auto& f = Facet(k);
            KnmFloat3 c, h;
            if constexpr (L == 0) {
                c = f.m_center, h = f.m_halfExtent;
            } else {
                // Facet centres count from the mesh centre, unlike the island boxes, which count
                // from its low corner. Half extents use the same step but take no offset.
                const KnmFloat3 s = mesh.m_halfExtent * 2.0f * 1.5259022e-05f;
                c = KnmFloat3{f.m_center[0] * s.x, f.m_center[1] * s.y, f.m_center[2] * s.z} + mesh.m_center;
                h = {f.m_halfExtent[0] * s.x, f.m_halfExtent[1] * s.y, f.m_halfExtent[2] * s.z};
            }
            float tmin;
            if (Slab(g, c - h, c + h, false, &tmin) && tmin < best) TestFacet(k);
        }
    }

    void WalkTree() {
        this->Walk(
            [&](const KnmFloat3& lo, const KnmFloat3& hi) {
                float tmin;
                // best is read afresh for each node, so every hit shrinks the rest of the walk.
                return Slab(g, lo, hi, L == 7, &tmin) && tmin < best;
            },
            [&](uint32_t k) { TestFacet(k); });
    }

    // fraction is both the bound going in and the result coming out. It, the normal and sub are
    // written only when a facet beats the bound.
    bool Run(float* fraction, KnmFloat3* outNormal, KnmSubData* sub) {
        if (island.m_numFacets == 0) return false;
        best = *fraction;
        if constexpr (L < 2)
            ScanFlat();
        else
            WalkTree();
        if (!taken) return false;
        sub->m_kind = static_cast<uint8_t>((sub->m_kind & ~0x0Fu) | kKnmSubDataFacet);
        if constexpr (L == 7) {
            // Undoes the id made in TestFacet: 0x85 is the second triangle of record 5. This works
            // only while record numbers stay below 0x80.
            const uint32_t record = facet & 0x7Fu;
            const auto& f = Facet(record);
            const bool second = (facet & 0x80u) != 0;
            // A pair numbers its triangles consecutively from the low byte of m_firstTriangle, so
            // the reported id counts triangles and not records.
            sub->m_facetId = static_cast<uint8_t>((f.m_firstTriangle & 0xFFu) + (second ? 1u : 0u));
            sub->m_userValue = second ? f.m_userData1 : f.m_userData0;
        } else {
            sub->m_facetId = static_cast<uint8_t>(facet);
            sub->m_userValue = Facet(facet).m_userData;
        }
        // The start's projection, not the hit point: what the callers have always been given.
        const KnmSlot3 tri[3] = {{v[0]}, {v[1]}, {v[2]}};
        float w1, w2;
        KnmTriangleBarycentric(g.s, tri, &w1, &w2);
        sub->m_weight1 = KnmTriangleWeight16(w1);
        sub->m_weight2 = KnmTriangleWeight16(w2);
        *fraction = best;
        *outNormal = normal;
        return true;
    }
};

template <int L>
bool IslandKernel(const KnmLargeTriMesh& mesh, uint32_t i, const Segment& g, uint8_t mode, float* fraction,
                  KnmFloat3* normal, KnmSubData* sub) {
    IslandRay<L> k(mesh, static_cast<const IslandRecordOf<L>*>(mesh.m_islands)[i], g, mode);
    return k.Run(fraction, normal, sub);
}

// Depth first over the island tree from node 0 under the mesh box: `pass` tests a decoded node
// box, `visit` gets each island leaf of a passing node (A before B) with its own float box. Pops
// are bounded by the node count; a full stack ends the walk after the node that filled it.
template <class Pass, class Visit>
void WalkIslandTree(const KnmLargeTriMesh& mesh, uint32_t layout, Pass pass, Visit visit) {
    Stack stack;
    // Node 0 is decoded against the box of the whole mesh, so a wrong mesh centre or half extent
    // would shift every box below it.
    stack.Push({0, mesh.m_center - mesh.m_halfExtent, mesh.m_center + mesh.m_halfExtent});
    for (uint32_t pops = 0; stack.n != 0 && pops < mesh.m_numBvhNodes; ++pops) {
        const Entry e = stack.e[--stack.n];
        const KnmLargeMeshBvhNode& node = mesh.m_bvhNodes[e.node];
        KnmFloat3 lo, hi;
        KnmDecodeTreeNodeBox(e.min, e.max, node.m_box, &lo, &hi);
        if (!pass(lo, hi)) continue;
        const uint32_t kinds[2] = {node.m_flags & 3u, (node.m_flags >> 2) & 3u};
        const uint32_t child[2] = {node.m_left, node.m_right};
        uint32_t leaves[2], n = 0;
        bool full = false;
        for (int side = 0; side < 2; ++side) {
            // The flags read as in the facet trees, but a leaf is an island here and is checked
            // against the island count.
            if (kinds[side] == 0 && child[side] < mesh.m_numBvhNodes) {
                if (!stack.Push({child[side], lo, hi})) full = true;
            } else if (kinds[side] == 1 && child[side] < mesh.m_numIslands) {
                leaves[n++] = child[side];
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            // The two record types differ in size, so the array must be indexed through the right
            // one; layouts 2 and 3 share a type.
            if (layout == 7) {
                const auto& is = static_cast<const KnmMeshIslandCompact*>(mesh.m_islands)[leaves[i]];
                visit(leaves[i], is.m_aabbMin, is.m_aabbMax);
            } else {
                const auto& is = static_cast<const KnmMeshIslandTree*>(mesh.m_islands)[leaves[i]];
                visit(leaves[i], is.m_aabbMin, is.m_aabbMax);
            }
        }
        if (full) return;
    }
}
// Gives the layout number the kernels expect, for meshes whose islands carry facet trees. Flat
// layouts 0 and 1 are chosen by the list drivers instead.
uint32_t TreeLayout(const KnmLargeTriMesh& mesh) {
    return mesh.m_type == kKnmMeshTypeCompressed ? 7u : (KnmMeshTypeIsQuantized(mesh.m_type) ? 3u : 2u);
}

struct Local {
    Segment g;
    KnmFloat3 m0, m1, m2; // the inverse's 3x3 columns
};
// The direction goes through the same linear map as the start and is not normalised, so a fraction
// in the mesh frame equals the one along the world ray, even under scale.
Local ToMesh(const KnmRayCastInput& input, const KnmTransform3& transform) {
    const KnmTransform3 inv = KnmTransform3_Inverse(transform);
    Local l;
    l.m0 = KnmFloat3_Store(inv.col[0]), l.m1 = KnmFloat3_Store(inv.col[1]),
    l.m2 = KnmFloat3_Store(inv.col[2]);
    const KnmFloat3 t = KnmFloat3_Store(inv.col[3]);
    const KnmFloat3 s = KnmFloat3_Store(input.m_startPosition.m), d = KnmFloat3_Store(input.m_direction.m);
    l.g.s = l.m0 * s.x + l.m1 * s.y + l.m2 * s.z + t;
    l.g.d = l.m0 * d.x + l.m1 * d.y + l.m2 * d.z;
    const KnmFloat3 e = l.g.s + l.g.d;
    l.g.lo = KnmFloat3_Min(l.g.s, e), l.g.hi = KnmFloat3_Max(l.g.s, e);
    return l;
}

// One island's hit into the output: the normal by the inverse-transpose, the record whole.
void Write(KnmRayCastOutput& output, const Local& l, float t, const KnmFloat3& n, KnmSubData sub,
           uint32_t i) {
    output.m_flags |= kKnmCastHit;
    output.m_fraction = t;
    // The columns of the inverse, dotted with n, make its transpose times n. That keeps the normal
    // perpendicular to the surface under uneven scale, where rotating it like a direction would
    // tilt it. Scale also changes its length, hence the normalisation.
    const KnmFloat3 w = {KnmFloat3_Dot(l.m0, n), KnmFloat3_Dot(l.m1, n), KnmFloat3_Dot(l.m2, n)};
    output.m_contactNormal = KnmVector3_Load(KnmFloat3_Normalize(w));
    sub.m_islandId = static_cast<uint16_t>(i);
    // Replaces the output's whole record, so nothing from an earlier hit remains.
    std::memcpy(&output.m_subData, &sub, sizeof sub);
}

bool RunIsland(uint32_t layout, const KnmLargeTriMesh& mesh, uint32_t i, const Local& l, uint8_t mode,
               KnmRayCastOutput& output) {
    KnmSubData sub{};
    // Starting from the output's fraction makes each island beat all those before it. Work is done
    // on copies, so a miss leaves the output as it was.
    float t = output.m_fraction;
    KnmFloat3 n;
    bool hit = false;
    switch (layout) {
    case 0:
        hit = IslandKernel<0>(mesh, i, l.g, mode, &t, &n, &sub);
        break;
    case 1:
        hit = IslandKernel<1>(mesh, i, l.g, mode, &t, &n, &sub);
        break;
    case 2:
        hit = IslandKernel<2>(mesh, i, l.g, mode, &t, &n, &sub);
        break;
    case 3:
        hit = IslandKernel<3>(mesh, i, l.g, mode, &t, &n, &sub);
        break;
    // Everything but 0 to 3 is taken as type 7.
    default:
        hit = IslandKernel<7>(mesh, i, l.g, mode, &t, &n, &sub);
        break;
    }
    if (!hit || !(t < output.m_fraction)) return false;
    Write(output, l, t, n, sub, i);
    return true;
}

} // namespace

bool KnmRayCastLargeTriMesh(const KnmRayCastInput& input, KnmRayCastOutput& output,
                            const KnmLargeTriMesh& mesh, const KnmTransform3& transform) {
    // Without islands or their boxes there is nothing to scan, and the output is left untouched.
    if (mesh.m_numIslands == 0 || mesh.m_islandBoxes == nullptr) return false;
    const Local l = ToMesh(input, transform);
    const KnmFloat3 c = mesh.m_center, h = mesh.m_halfExtent;
    // Both ends truncated: the pre-cull may drop an island one unit away, as it always has.
    auto quant = [](float p, float c, float h) {
        // Maps the mesh box to 0..1 and clamps, so an end outside the box lands on its border.
        // With c = 0, h = 10 and p = 5: 15 × 0.05 = 0.75, and 0.75 × 65535 truncates to 49151.
        const float v = std::fmin(std::fmax((p - c + h) * (0.5f / h), 0.0f), 1.0f);
        return static_cast<uint32_t>(v * 65535.0f);
    };
    const KnmFloat3 e = l.g.s + l.g.d;
    const float sp[3] = {l.g.s.x, l.g.s.y, l.g.s.z}, ep[3] = {e.x, e.y, e.z};
    const float cc[3] = {c.x, c.y, c.z}, hh[3] = {h.x, h.y, h.z};
    uint32_t qlo[3], qhi[3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t a = quant(sp[k], cc[k], hh[k]), b = quant(ep[k], cc[k], hh[k]);
        // The ray may run either way along an axis, so the ends are sorted before being compared
        // with the minima and maxima.
        qlo[k] = std::min(a, b), qhi[k] = std::max(a, b);
    }
    const uint32_t layout = KnmMeshTypeIsQuantized(mesh.m_type) ? 1u : 0u;
    const KnmFloat3 base = c - h, size = h * 2.0f;
    bool any = false;
    for (uint32_t i = 0; i < mesh.m_numIslands; ++i) {
        const uint16_t* b = mesh.m_islandBoxes[i].m_box;
        // Each box holds the minimum then the maximum for x, y and z in turn. This integer test
        // refuses islands apart from the path's box before any float work; touching ones stay.
        if (b[0] > qhi[0] || b[1] < qlo[0] || b[2] > qhi[1] || b[3] < qlo[1] || b[4] > qhi[2] ||
            b[5] < qlo[2])
            continue;
        const float k = 1.5259022e-05f;
        // The counts run from the low corner: 0 gives base and 65535 gives base + size, since
        // 65535 × k is 1 to within rounding.
        const KnmFloat3 lo = {b[0] * size.x * k + base.x, b[2] * size.y * k + base.y,
                              b[4] * size.z * k + base.z};
        const KnmFloat3 hi = {b[1] * size.x * k + base.x, b[3] * size.y * k + base.y,
                              b[5] * size.z * k + base.z};
        float tmin;
        // The output's fraction shrinks with every hit, so islands entered later than the best hit
        // so far are skipped.
        if (!Slab(l.g, lo, hi, false, &tmin) || !(tmin < output.m_fraction)) continue;
        // The |= form always evaluates its right side. A short-circuiting || would stop testing
        // islands after the first hit and could miss a nearer one.
        any |= RunIsland(layout, mesh, i, l, input.m_facetMode, output);
    }
    return any;
}

bool KnmRayCastLargeTriMeshBvh(const KnmRayCastInput& input, KnmRayCastOutput& output,
                               const KnmLargeTriMesh& mesh, const KnmTransform3& transform) {
    if (mesh.m_numIslands == 0 || mesh.m_bvhNodes == nullptr || mesh.m_numBvhNodes == 0) return false;
    // From here on it differs from the list version only in how islands are found; the kernels and
    // the way hits are written are the same.
    const Local l = ToMesh(input, transform);
    const uint32_t layout = TreeLayout(mesh);
    bool any = false;
    WalkIslandTree(
        mesh, layout,
        [&](const KnmFloat3& lo, const KnmFloat3& hi) {
            float tmin;
            // Overlap comes first because Slab would accept a box behind the start. The fraction
            // is read at each node, so earlier hits prune the rest of the tree.
            return Overlap(lo, hi, l.g) && Slab(l.g, lo, hi, false, &tmin) && tmin < output.m_fraction;
        },
        [&](uint32_t i, const KnmFloat3& lo, const KnmFloat3& hi) {
            float tmin;
            // An island's own box can be tighter than its node's box. No fraction test is needed
            // here, since the kernel refuses anything not nearer than the output.
            if (Slab(l.g, lo, hi, false, &tmin))
                any |= RunIsland(layout, mesh, i, l, input.m_facetMode, output);
        });
    return any;
}

bool KnmIntersectMovingSphereTriangle(const KnmFloat3& s, const KnmFloat3& d, float r, const KnmFloat3& v0,
                                      const KnmFloat3& v1, const KnmFloat3& v2, float* fraction,
                                      float* distSq) {
    const KnmSlot3 tri[3] = {{v0}, {v1}, {v2}};
    KnmFloat3 q;
    KnmTriangleClosestPoint(s, tri, &q);
    const float gap = KnmFloat3_LengthSq(s - q);
    // A start already touching the triangle is a hit at fraction 0, and distSq tells how deep it
    // is: the smaller the value, the nearer the centre is to the triangle. The slack can let gap
    // slightly exceed r², so the stored value is capped at r².
    if (gap <= r * r + 1e-5f) {
        *fraction = 0.0f;
        *distSq = std::fmin(gap, r * r);
        return true;
    }
    // m has the length of twice the triangle's area. It is left unnormalised because that factor
    // cancels in the divisions by det.
    const KnmFloat3 e1 = v1 - v0, e2 = v2 - v0, m = KnmFloat3_Cross(e1, e2);
    const float det = -KnmFloat3_Dot(d, m);
    if (det > 0.0f) {
        // Moves the plane out by r along its normal, which turns the sphere into a point meeting
        // the shifted face. For a face at z = 0, r = 0.5, s.z = 2 and d.z = -2: w.z = 1.5 and t =
        // 0.75, which puts the centre at z = 0.5.
        const KnmFloat3 shift = m * (r / std::sqrt(KnmFloat3_Dot(m, m)));
        const KnmFloat3 w = s - v0 - shift;
        const float t = KnmFloat3_Dot(w, m) / det;
        const KnmFloat3 qq = KnmFloat3_Cross(d * -1.0f, w);
        const float b1 = KnmFloat3_Dot(e2, qq) / det, b2 = -KnmFloat3_Dot(e1, qq) / det;
        if (t >= 0.0f && t <= 1.0f && b1 >= -1e-5f && b2 >= -1e-5f && b1 <= 1.00001f && b1 + b2 <= 1.00001f) {
            *fraction = t;
            *distSq = r * r;
            return true;
        }
    }
    // Past the face: the edges as capsules (their end spheres hold the corners).
    float best = 999.0f;
    const KnmFloat3 corners[3] = {v0, v1, v2};
    // The modulo closes the loop: k = 2 joins v2 back to v0.
    for (int k = 0; k < 3; ++k) {
        const KnmFloat3 a = corners[k], b = corners[(k + 1) % 3];
        float t;
        if (Capsule_SweepPoint(&s.x, &d.x, &a.x, &b.x, r, &t) && t < best) best = t;
    }
    // The initial 999 means no edge was touched and fails here, as does a touch at exactly 1.
    if (!(best < 1.0f)) return false;
    *fraction = best;
    *distSq = r * r;
    return true;
}

namespace {

// The running best of one sweep over every island.
struct SweepBest {
    // fraction and bound have no initial value: the driver must set both from the output before
    // the first island. The large distSq lets any first contact through.
    bool hit = false;
    uint32_t island = 0;
    uint32_t facet = 0; // type 7: bit 16 for a pair's second triangle
    float dot = 1.0f;
    float fraction;
    float distSq = 3.4028235e38f;
    float bound; // the output's fraction: nothing at or past it is reported but an overlapping start
    KnmFloat3 v[3];
    uint32_t user = 0;
    uint8_t facetByte = 0;
};

// The same sweep in two frames. Boxes are culled with local and localRadius, triangles tested with
// s, d and r. The radii differ when the transform carries scale, so they must not be swapped.
struct Sweep {
    Segment local; // mesh frame, grown by the local radius where boxes are tested
    float localRadius;
    KnmFloat3 s, d; // world
    float r;
    Xform world;
    bool mirrored;
};

// The slab test of a box grown by `grow` against a line; false when missed.
bool GrownSlab(const KnmFloat3& s, const KnmFloat3& d, KnmFloat3 lo, KnmFloat3 hi, float grow, float* tmin) {
    // Growing the box by the radius lets the sphere be treated as its centre point. The corners
    // stay square, so this accepts a little more than the sphere can touch and refuses nothing it
    // does touch.
    const KnmFloat3 g = {grow, grow, grow};
    Segment seg{s, d, {}, {}};
    return Slab(seg, lo - g, hi + g, false, tmin);
}

template <int L> struct IslandSweep : IslandAccess<L> {
    using IslandAccess<L>::island;
    using IslandAccess<L>::Vertex;
    using IslandAccess<L>::Facet;
    // The sweep's best is shared by all islands through this reference, so each one starts from
    // the limits left by those before.
    const Sweep& w;
    SweepBest& best;
    bool accepted = false;

    IslandSweep(const KnmLargeTriMesh& m, const IslandRecordOf<L>& is, const Sweep& sw, SweepBest& b)
        : IslandAccess<L>(m, is, sw.world), w(sw), best(b) {}

    // Front test, the flat layouts' box test, the moving-sphere test and the taking rule.
    void Accept(uint32_t id, const KnmFloat3& v0, const KnmFloat3& v1, const KnmFloat3& v2, uint32_t user,
                uint8_t facetByte) {
        // Only facets whose front side holds the start centre count, whichever way the sphere
        // moves. The vertices must therefore arrive already reordered for a mirrored transform.
        const KnmFloat3 n = KnmFloat3_Normalize(KnmFloat3_Cross(v1 - v0, v2 - v0));
        if (!(KnmFloat3_Dot(n, w.s - v0) > 0.0f)) return;
        // The flat scan compares boxes with the box of the whole path, so each facet gets a slab
        // test of its own here. Tree layouts had theirs on the way down.
        if constexpr (L < 2) {
            float tmin;
            if (!GrownSlab(w.s, w.d, KnmFloat3_Min(v0, KnmFloat3_Min(v1, v2)),
                           KnmFloat3_Max(v0, KnmFloat3_Max(v1, v2)), w.r, &tmin) ||
                tmin > best.fraction)
                return;
        }
        float t, d2 = w.r * w.r;
        if (!KnmIntersectMovingSphereTriangle(w.s, w.d, w.r, v0, v1, v2, &t, &d2)) return;
        // Moving contacts carry exactly r², overlapping starts at most r². With r = 0.5, an
        // overlap at 0.04 therefore shuts out every later moving contact at 0.25, and of two
        // overlaps the deeper wins.
        if (d2 > best.distSq) return;
        // The output's contract: a sweep contact only before its fraction.
        if (t != 0.0f && !(t < best.bound)) return;
        const float nd = KnmFloat3_Dot(n, w.d);
        // Taken if it is a deeper overlap, clearly earlier, or within 1e-5 of the best and facing
        // the motion at least as squarely. Against a best of 0.5 with dot -0.2, a facet at
        // 0.500005 with dot -0.9 wins. d is not normalised, but it is the same for every facet, so
        // the dots compare fairly.
        const bool take = (t == 0.0f && d2 < best.distSq) || t < best.fraction - 1e-5f ||
                          (t < best.fraction + 1e-5f && nd <= best.dot);
        if (!take) return;
        // These fields describe one contact and have to change together, as WriteSweep rebuilds
        // the point, normal and weights from them.
        best.facet = id, best.dot = nd, best.fraction = t, best.distSq = d2, best.hit = true;
        best.v[0] = v0, best.v[1] = v1, best.v[2] = v2;
        best.user = user, best.facetByte = facetByte;
        accepted = true;
    }

    void TestFacet(uint32_t k) {
        const auto& f = Facet(k);
        const int m = w.mirrored ? 1 : 0;
        if constexpr (L == 7) {
            const KnmFloat3 a = Vertex(f.m_verts[0]), b = Vertex(f.m_verts[1]), c = Vertex(f.m_verts[2]),
                            d = Vertex(f.m_verts[3]);
            const uint8_t first = static_cast<uint8_t>(f.m_firstTriangle & 0xFFu);
            // A mirroring transform reverses the winding in world space. Swapping the first and
            // last vertex restores it, so the front test in Accept keeps its meaning.
            if (m)
                Accept(k, c, b, a, f.m_userData0, first);
            else
                Accept(k, a, b, c, f.m_userData0, first);
            if (f.m_firstTriangle & kKnmFacetPairBit) {
                const uint8_t second = static_cast<uint8_t>(first + 1);
                if (m)
                    Accept(k | 0x10000u, a, d, c, f.m_userData1, second);
                else
                    Accept(k | 0x10000u, c, d, a, f.m_userData1, second);
            }
        } else {
            // The same swap by index: m = 0 reads vertices 0, 1, 2 and m = 1 reads 2, 1, 0.
            const KnmFloat3 v0 = Vertex(f.m_verts[2 * m]), v1 = Vertex(f.m_verts[1]),
                            v2 = Vertex(f.m_verts[2 - 2 * m]);
            Accept(k, v0, v1, v2, f.m_userData, static_cast<uint8_t>(k));
        }
    }

    bool Run() {
        if (island.m_numFacets == 0) return false;
        if constexpr (L < 2) {
            const KnmFloat3 g = {w.localRadius, w.localRadius, w.localRadius};
            uint8_t list[kKnmMeshIslandMaxFacets];
            // The query box is the path's box grown on all sides by the mesh-frame radius, since
            // facet boxes are stored in that frame.
            const uint32_t count = this->FlatCandidates(w.local.lo - g, w.local.hi + g, list);
            for (uint32_t i = 0; i < count; ++i) TestFacet(list[i]);
        } else {
            this->Walk(
                [&](const KnmFloat3& lo, const KnmFloat3& hi) {
                    float tmin;
                    return GrownSlab(w.local.s, w.local.d, lo, hi, w.localRadius, &tmin) &&
                           tmin < best.fraction;
                },
                [&](uint32_t k) { TestFacet(k); });
        }
        // True only if this island improved the shared best, not merely because a best already
        // existed.
        return accepted;
    }
};

bool SweepIsland(uint32_t layout, const KnmLargeTriMesh& mesh, uint32_t i, const Sweep& w, SweepBest& best) {
    bool hit;
    switch (layout) {
    case 0:
        hit = IslandSweep<0>(mesh, static_cast<const KnmMeshIslandFlat*>(mesh.m_islands)[i], w, best).Run();
        break;
    case 1:
        hit = IslandSweep<1>(mesh, static_cast<const KnmMeshIslandFlat*>(mesh.m_islands)[i], w, best).Run();
        break;
    case 2:
        hit = IslandSweep<2>(mesh, static_cast<const KnmMeshIslandTree*>(mesh.m_islands)[i], w, best).Run();
        break;
    case 3:
        hit = IslandSweep<3>(mesh, static_cast<const KnmMeshIslandTree*>(mesh.m_islands)[i], w, best).Run();
        break;
    default:
        hit =
            IslandSweep<7>(mesh, static_cast<const KnmMeshIslandCompact*>(mesh.m_islands)[i], w, best).Run();
        break;
    }
    // Accept does not know the island's index, so it is stamped here. Doing so without a hit would
    // pair the best facet with the wrong island.
    if (hit) best.island = i;
    return hit;
}

Sweep SweepOf(const KnmSphereCastInput& input, const KnmTransform3& transform, bool mirrored,
              float localRadius) {
    Sweep w;
    const KnmTransform3 inv = KnmTransform3_Inverse(transform);
    const KnmFloat3 m0 = KnmFloat3_Store(inv.col[0]), m1 = KnmFloat3_Store(inv.col[1]),
                    m2 = KnmFloat3_Store(inv.col[2]), t = KnmFloat3_Store(inv.col[3]);
    w.s = KnmFloat3_Store(input.m_startPosition.m), w.d = KnmFloat3_Store(input.m_direction.m);
    w.r = input.m_radius;
    w.local.s = m0 * w.s.x + m1 * w.s.y + m2 * w.s.z + t;
    w.local.d = m0 * w.d.x + m1 * w.d.y + m2 * w.d.z;
    const KnmFloat3 e = w.local.s + w.local.d;
    w.local.lo = KnmFloat3_Min(w.local.s, e), w.local.hi = KnmFloat3_Max(w.local.s, e);
    w.localRadius = localRadius;
    // The forward transform goes to the vertex reader, so triangles come out in world space, where
    // the sphere is still round even if the transform scales unevenly.
    w.world = {KnmFloat3_Store(transform.col[0]), KnmFloat3_Store(transform.col[1]),
               KnmFloat3_Store(transform.col[2]), KnmFloat3_Store(transform.col[3])};
    w.mirrored = mirrored;
    return w;
}

bool WriteSweep(KnmSphereCastOutput& output, const Sweep& w, const SweepBest& best) {
    if (!best.hit) return false;
    // The contact is worked out once, for the winning facet: the sphere's centre at the moment of
    // touch, then the nearest point of the triangle to it.
    const KnmFloat3 c = w.s + w.d * best.fraction;
    const KnmSlot3 tri[3] = {{best.v[0]}, {best.v[1]}, {best.v[2]}};
    KnmFloat3 contact;
    KnmTriangleClosestPoint(c, tri, &contact);
    const KnmFloat3 gap = c - contact;
    // The normal points from the contact to the centre, so at an edge or corner it leans away from
    // the face normal. When the two are within about 1e-5 of each other that direction is
    // meaningless, and the winding normal is used.
    const KnmFloat3 n =
        KnmFloat3_LengthSq(gap) >= 9.9999994e-11f
            ? KnmFloat3_Normalize(gap)
            : KnmFloat3_Normalize(KnmFloat3_Cross(best.v[1] - best.v[0], best.v[2] - best.v[0]));
    float w1, w2;
    // Weights are taken at the contact point, whereas the ray kernels take them at the start's
    // projection.
    KnmTriangleBarycentric(contact, tri, &w1, &w2);
    output.m_contactPoint = KnmVector3_Load(contact);
    output.m_contactNormal = KnmVector3_Load(n);
    output.m_fraction = best.fraction;
    output.m_flags |= kKnmCastHit;
    KnmSubData& sub = output.m_subData;
    // Only the low four bits are replaced. Unlike the ray path, which overwrites the whole record,
    // this edits the output's record in place and keeps the high bits.
    sub.m_kind = static_cast<uint8_t>((sub.m_kind & 0xF0u) | kKnmSubDataFacet);
    sub.m_facetId = best.facetByte;
    sub.m_islandId = static_cast<uint16_t>(best.island);
    sub.m_weight1 = KnmTriangleWeight16(w1);
    sub.m_weight2 = KnmTriangleWeight16(w2);
    sub.m_userValue = best.user;
    return true;
}

} // namespace

bool KnmSphereCastLargeTriMesh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                               const KnmLargeTriMesh& mesh, const KnmTransform3& transform, bool mirrored,
                               float localRadius) {
    if (mesh.m_numIslands == 0 || mesh.m_islandBoxes == nullptr) return false;
    const Sweep w = SweepOf(input, transform, mirrored, localRadius);
    SweepBest best;
    // fraction tightens as facets are taken, while bound stays at the value the caller passed in.
    // Accept needs both: one to rank contacts, the other to refuse moving contacts the output
    // already beats.
    best.fraction = best.bound = output.m_fraction;
    const uint32_t layout = KnmMeshTypeIsQuantized(mesh.m_type) ? 1u : 0u;
    const KnmFloat3 base = mesh.m_center - mesh.m_halfExtent, size = mesh.m_halfExtent * 2.0f;
    const float k = 1.5259022e-05f;
    for (uint32_t i = 0; i < mesh.m_numIslands; ++i) {
        const uint16_t* b = mesh.m_islandBoxes[i].m_box;
        const KnmFloat3 lo = {b[0] * size.x * k + base.x, b[2] * size.y * k + base.y,
                              b[4] * size.z * k + base.z};
        const KnmFloat3 hi = {b[1] * size.x * k + base.x, b[3] * size.y * k + base.y,
                              b[5] * size.z * k + base.z};
        float tmin;
        // Here localRadius must be the sphere's radius as measured in the mesh frame; too small a
        // value would drop islands that the sphere does touch.
        if (!GrownSlab(w.local.s, w.local.d, lo, hi, localRadius, &tmin) || !(tmin < best.fraction)) continue;
        SweepIsland(layout, mesh, i, w, best);
    }
    // The output is written once, after all islands. Until then output.m_fraction is the old
    // value, which is why the culling reads best.fraction.
    return WriteSweep(output, w, best);
}

bool KnmSphereCastLargeTriMeshBvh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                                  const KnmLargeTriMesh& mesh, const KnmTransform3& transform, bool mirrored,
                                  float localRadius) {
    if (mesh.m_numIslands == 0 || mesh.m_bvhNodes == nullptr || mesh.m_numBvhNodes == 0) return false;
    const Sweep w = SweepOf(input, transform, mirrored, localRadius);
    SweepBest best;
    best.fraction = best.bound = output.m_fraction;
    // Picks among the tree layouts only, so the mesh's islands have to be records that carry or
    // refer to a facet tree.
    const uint32_t layout = TreeLayout(mesh);
    WalkIslandTree(
        mesh, layout,
        [&](const KnmFloat3& lo, const KnmFloat3& hi) {
            float tmin;
            return GrownSlab(w.local.s, w.local.d, lo, hi, localRadius, &tmin) && tmin < best.fraction;
        },
        [&](uint32_t i, const KnmFloat3& lo, const KnmFloat3& hi) {
            float tmin;
            // The node test covered a decoded box that may hold two children. This one uses the
            // island's own box and the fraction as it stands after any sibling visited just
            // before.
            if (GrownSlab(w.local.s, w.local.d, lo, hi, localRadius, &tmin) && tmin < best.fraction)
                SweepIsland(layout, mesh, i, w, best);
        });
    return WriteSweep(output, w, best);
}
