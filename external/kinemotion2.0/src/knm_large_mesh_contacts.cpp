// Shape-versus-large-mesh dispatch, the island kernel body and the sphere's facet test.
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mesh_kernel_helpers.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts_cylinder_convex_core.h"
#include "external/kinemotion2.0/src/knm_seams.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound_contacts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

namespace {

// A transform as plain floats: the kernels run scalar arithmetic on it facet after facet.
struct Affine {
    // Three columns and a translation; Vector leaves the translation out. The columns may carry
    // scale, so normals are moved by a separate Affine built from an inverse transpose, not by the
    // one that moves the points.
    KnmFloat3 c0, c1, c2, t;
    [[gnu::always_inline]] KnmFloat3 Point(const KnmFloat3& p) const {
        return c0 * p.x + c1 * p.y + c2 * p.z + t;
    }
    [[gnu::always_inline]] KnmFloat3 Vector(const KnmFloat3& v) const {
        return c0 * v.x + c1 * v.y + c2 * v.z;
    }
    // Mᵀ v.
    KnmFloat3 TransposeVector(const KnmFloat3& v) const {
        // This undoes Vector only when the columns are a pure rotation. With scale in them the
        // result has the wrong length.
        return {KnmFloat3_Dot(c0, v), KnmFloat3_Dot(c1, v), KnmFloat3_Dot(c2, v)};
    }
    // Row i's absolute sum: the reach of a unit cube's corner along mesh axis i.
    KnmFloat3 AbsRowSums() const {
        // For an unscaled frame turned 45 degrees about z the sums are about 1.414, 1.414 and 1. A
        // sphere's box built from them is therefore loose when turned, but not too small.
        return {std::fabs(c0.x) + std::fabs(c1.x) + std::fabs(c2.x),
                std::fabs(c0.y) + std::fabs(c1.y) + std::fabs(c2.y),
                std::fabs(c0.z) + std::fabs(c1.z) + std::fabs(c2.z)};
    }
};
Affine AffineOf(const KnmTransform3& t) {
    return {KnmFloat3_Store(t.col[0]), KnmFloat3_Store(t.col[1]), KnmFloat3_Store(t.col[2]),
            KnmFloat3_Store(t.col[3])};
}
Affine AffineOf(const KnmMatrix3& m) {
    // A bare 3x3 gets a zero translation, so Point and Vector give the same result on it.
    return {KnmFloat3_Store(m.col[0]), KnmFloat3_Store(m.col[1]), KnmFloat3_Store(m.col[2]), {0, 0, 0}};
}
KnmMatrix3 RotationOf(const KnmTransform3& t) {
    return {{t.col[0], t.col[1], t.col[2]}};
}
// |A| h per axis: the half extents of a box of half extents h turned by A.
KnmFloat3 AbsMul(const Affine& a, const KnmFloat3& h) {
    // A quarter turn about z has c0 = (0, 1, 0) and c1 = (-1, 0, 0), so h = (1, 2, 3) becomes (2,
    // 1, 3). The absolute values make the result a bound for whichever corner reaches farthest.
    return {std::fabs(a.c0.x) * h.x + std::fabs(a.c1.x) * h.y + std::fabs(a.c2.x) * h.z,
            std::fabs(a.c0.y) * h.x + std::fabs(a.c1.y) * h.y + std::fabs(a.c2.y) * h.z,
            std::fabs(a.c0.z) * h.x + std::fabs(a.c1.z) * h.y + std::fabs(a.c2.z) * h.z};
}
// v × (1/√(v·v)): how the kernels and the dispatch normalise (no guard; callers test what can
// be degenerate).
[[gnu::always_inline]] inline KnmFloat3 Unit(const KnmFloat3& v) {
    // A zero vector gives 0 times infinity, which is NaN in each component. The facet path relies
    // on this: Sound sees the NaN through Finite and drops the facet.
    return v * (1.0f / std::sqrt(KnmFloat3_Dot(v, v)));
}
[[gnu::always_inline]] inline bool Finite(const KnmFloat3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct Facet;
[[gnu::always_inline]] inline bool Sound(const Facet& f);

// ---- Layouts ---------------------------------------------------------------------------------

template <int L>
using IslandOf = std::conditional_t<(L < 2), KnmMeshIslandFlat,
                                    std::conditional_t<L == 7, KnmMeshIslandCompact, KnmMeshIslandTree>>;
// Bit 0 of the layout number means quantised vertices, so 1, 3 and 7 are quantised while 0 and 2
// hold plain floats. Layouts below 2 have no facet tree and are scanned instead.
template <int L> constexpr bool kQuantized = (L & 1) != 0;

// The island's decoded vertices in the shape's frame, each decoded and moved once per call.
struct VertexCache {
    // Bit j of the mask says that v[j] has been filled, and an entry may be read only when its bit
    // is set. Three words cover vertex numbers 0 to 191.
    uint64_t mask[3] = {0, 0, 0};
    KnmFloat3 v[kKnmMeshIslandMaxVerts];
};

template <int L> struct FacetRecordOf;
// Only layouts 0 to 3 and 7 have a record type. The primary template has no body, so using another
// layout number stops the build instead of reading records with the wrong stride.
template <> struct FacetRecordOf<0> { using T = KnmIslandFacet0; };
template <> struct FacetRecordOf<1> { using T = KnmIslandFacet1; };
template <> struct FacetRecordOf<2> { using T = KnmIslandFacet2; };
template <> struct FacetRecordOf<3> { using T = KnmIslandFacet3; };
template <> struct FacetRecordOf<7> { using T = KnmIslandFacetPair; };

// One cache line towards the core. Here GCC's optimiser dropped every loop of __builtin_prefetch
// (none reached the object code); the asm stays where it is written.
[[gnu::always_inline]] inline void PrefetchLine(const void* p) {
    // A prefetch is only a hint: it changes no data and does not fault, so it affects speed and
    // not results. The instruction ties this function to x86.
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
}

// Layout 7 keeps the vertices of all islands in one mesh-wide byte buffer, and the island gives
// only its first number. The other layouts hold a pointer per island. The index is widened before
// the multiplication so that a large byte offset cannot wrap at 32 bits.
template <int L>
[[gnu::always_inline]] inline const uint8_t* VertexRecordOf(const KnmLargeTriMesh& mesh,
                                                            const IslandOf<L>& island, uint32_t j) {
    if constexpr (L == 7)
        return mesh.m_vertexBuffer + (size_t(island.m_firstVertex) + j) * sizeof(KnmQuantPoint16);
    else
        return static_cast<const uint8_t*>(island.m_verts) +
               size_t(j) * (kQuantized<L> ? sizeof(KnmQuantPoint16) : sizeof(KnmFloat3));
}

// The island's records lie in separate buffers, each reached through the island record: ask for
// all of them at once, so their fetches overlap the facet walk instead of following it.
template <int L> void PrefetchIslandRecords(const KnmLargeTriMesh& mesh, const IslandOf<L>& island) {
    // One request per 64 bytes: a run of 100 bytes asks at offsets 0 and 64. An empty run asks for
    // nothing.
    auto ahead = [](const void* p, size_t bytes) {
        const auto* b = static_cast<const char*>(p);
        for (size_t at = 0; at < bytes; at += 64) PrefetchLine(b + at);
    };
    const size_t nf = island.m_numFacets, nv = island.m_numVerts;
    if constexpr (L == 7) {
        ahead(mesh.m_facetBvhBuffer + size_t(island.m_firstNode) * sizeof(KnmIslandBvhNode),
              nf * sizeof(KnmIslandBvhNode));
        ahead(mesh.m_facetBuffer + size_t(island.m_firstFacet) * sizeof(KnmIslandFacetPair),
              nf * sizeof(KnmIslandFacetPair));
    } else {
        if constexpr (L >= 2) ahead(island.m_bvhNodes, nf * sizeof(KnmIslandBvhNode));
        ahead(island.m_facets, nf * sizeof(typename FacetRecordOf<L>::T));
        ahead(island.m_edges, size_t(island.m_numEdges) * sizeof(KnmIslandEdge));
    }
    ahead(VertexRecordOf<L>(mesh, island, 0),
          nv * (kQuantized<L> ? sizeof(KnmQuantPoint16) : sizeof(KnmFloat3)));
}

template <int L> struct LayoutReader {
    using Island = IslandOf<L>;
    // The reader holds references only, so the mesh, the island and the transform must outlive it.
    // The cache holds points already moved by toShape, so one cache must not be shared between two
    // transforms or two islands.
    const KnmLargeTriMesh& mesh;
    const Island& island;
    const Affine& toShape; // Tinv
    VertexCache* cache;    // quantised layouts only

    [[gnu::always_inline]] const uint8_t* VertexRecord(uint32_t j) const {
        return VertexRecordOf<L>(mesh, island, j);
    }
    [[gnu::always_inline]] KnmFloat3 Vertex(uint32_t j) const {
        if constexpr (kQuantized<L>) {
            // Vertex 70 is bit 6 of word 1. The bit is set only after the entry is written, and
            // later facets that share the vertex skip both the decoding and the transform.
            uint64_t& word = cache->mask[j >> 6];
            const uint64_t bit = uint64_t(1) << (j & 63);
            if ((word & bit) == 0) {
                KnmQuantPoint16 q;
                std::memcpy(&q, VertexRecord(j), sizeof q);
                cache->v[j] = toShape.Point(KnmDequantizePoint({mesh.m_center, mesh.m_halfExtent}, q));
                word |= bit;
            }
            return cache->v[j];
        } else {
            KnmFloat3 p;
            // The record is reached through a byte pointer, so it is copied out rather than read
            // through a cast.
            std::memcpy(&p, VertexRecord(j), sizeof p);
            return toShape.Point(p);
        }
    }

    void Prefetch() const { PrefetchIslandRecords<L>(mesh, island); }

    // Takes the query box as centre c and half extents e in the mesh's frame, and writes the
    // numbers of the facets that may touch it. The list must have room for a full island, since
    // nothing here passes its size. The result is a candidate set, so the families still have to
    // test each facet.
    uint32_t Candidates(const KnmFloat3& c, const KnmFloat3& e, uint8_t* list) const {
        if constexpr (L == 0) {
            return KnmIslandFacetScanFloat(island, c, e, list);
        } else if constexpr (L == 1) {
            // The query box is put on the grid given by the mesh's centre and half extent, the
            // same one the vertices are decoded with, so the scan can compare stored integers.
            const KnmQuantBox16 q = KnmQuantizeBox({mesh.m_center, mesh.m_halfExtent}, c - e, c + e);
            return KnmIslandFacetScanQuantized(island, q, list);
        } else if constexpr (L == 7) {
            // The pointer is the start of the mesh-wide node buffer, not of this island's part of
            // it.
            return KnmIslandFacetTreeQueryCompact(
                island, reinterpret_cast<const KnmIslandBvhNode*>(mesh.m_facetBvhBuffer), c - e, c + e, list);
        } else {
            return KnmIslandFacetTreeQuery(island, c - e, c + e, list);
        }
    }
};

// One decoded triangle in the shape's frame.
struct Facet {
    // Edge i runs from p[i] to p[(i + 1) % 3], and angle, cosAngle and sinAngle use the same
    // numbering. Its type sits in bits 2i and 2i + 1 of edgeTypes. The normal must agree with the
    // winding of the corners, because the outward side of each edge is derived from both.
    KnmFloat3 n;
    KnmSlot3 p[3];
    float thickness;
    float angle[3];
    float cosAngle[3], sinAngle[3]; // of angle[i]
    uint32_t edgeTypes;
    uint32_t userValue;
};

// A facet worth testing: a finite normal and corners that span an area (quantising can collapse
// a sliver, whose weights and edge planes would be 0/0).
[[gnu::always_inline]] inline bool Sound(const Facet& f) {
    // Twice the triangle's area is the length of this cross product, so a is zero when the corners
    // lie on one line. A NaN fails the comparison with zero, and an overflow to infinity fails the
    // last test. All three corners must have been decoded before the call.
    const KnmFloat3 n = KnmFloat3_Cross(f.p[1].v - f.p[0].v, f.p[2].v - f.p[0].v);
    const float a = KnmFloat3_Dot(n, n);
    return Finite(f.n) && a > 0.0f && std::isfinite(a);
}

// Layouts 0-3: the corners, normal, thickness and edges of facet k in the flip order.

template <int L>
[[gnu::always_inline]] inline const typename FacetRecordOf<L>::T& FacetAt(const IslandOf<L>& island,
                                                                          uint32_t k) {
    return static_cast<const typename FacetRecordOf<L>::T*>(island.m_facets)[k];
}

template <int L>
[[gnu::always_inline]] inline void Corners(const LayoutReader<L>& r, const typename FacetRecordOf<L>::T& f,
                                           uint8_t flip, KnmSlot3* p) {
    // A flip exchanges corners 0 and 2 and keeps corner 1, which reverses the winding. The stored
    // normal is not negated here, so the flip settles only the order of the corners.
    const uint32_t j0 = flip ? f.m_verts[2] : f.m_verts[0], j2 = flip ? f.m_verts[0] : f.m_verts[2];
    p[0].v = r.Vertex(j0);
    p[1].v = r.Vertex(f.m_verts[1]);
    p[2].v = r.Vertex(j2);
}
// The second and third corners, for a facet decoded with its first only.
template <int L>
[[gnu::always_inline]] inline void LaterCorners(const LayoutReader<L>& r, uint32_t k, uint8_t flip,
                                                KnmSlot3* p) {
    const auto& f = FacetAt<L>(r.island, k);
    p[1].v = r.Vertex(f.m_verts[1]);
    p[2].v = r.Vertex(flip ? f.m_verts[0] : f.m_verts[2]);
}

// Fills the corners, normal, thickness and user value, but not the edges, which DecodeEdges adds
// for facets that survive. With firstCornerOnly the second and third corners still hold the
// previous facet's values until LaterCorners runs. With unitNormal off the normal stays in the
// mesh's frame as stored.
template <int L>
[[gnu::always_inline]] inline void DecodeGeometry(const LayoutReader<L>& r, uint32_t k, uint8_t flip,
                                                  const Affine& normalsToShape, Facet* out,
                                                  bool unitNormal = true, bool firstCornerOnly = false) {
    const auto& f = FacetAt<L>(r.island, k);
    if (firstCornerOnly)
        out->p[0].v = r.Vertex(flip ? f.m_verts[2] : f.m_verts[0]);
    else
        Corners(r, f, flip, out->p);
    KnmFloat3 n;
    if constexpr (kQuantized<L>) {
        // Quantised records store the direction as two numbers and the thickness relative to the
        // mesh's radius, so both need decoding. Float records hold them directly.
        n = KnmDecodeDirection(f.m_normal[0], f.m_normal[1]);
        out->thickness = KnmDecodeScalar(r.mesh.m_radius, f.m_thickness);
    } else {
        n = f.m_normal;
        out->thickness = f.m_thickness;
    }
    // Normalising comes after the transform, because an inverse transpose with scale in it changes
    // the length.
    out->n = unitNormal ? Unit(normalsToShape.Vector(n)) : n;
    out->userValue = f.m_userData;
}
// An edge's angle from its byte, with its cosine and sine: a byte has 256 values, so a tilted
// wall costs a load instead of a sine and a cosine.
struct EdgeAngleTable {
    // Byte 0 means no tilt, and byte 255 gives 255 × 0.0061599859, about 1.5708 or a quarter turn.
    // A stored angle therefore cannot be negative or pass a right angle.
    float angle[256], cos[256], sin[256];
    EdgeAngleTable() {
        for (int b = 0; b < 256; ++b) {
            angle[b] = float(b) * 0.0061599859f;
            cos[b] = std::cos(angle[b]);
            sin[b] = std::sin(angle[b]);
        }
    }
};
// The table is filled during static initialisation and is read-only afterwards, so threads can
// share it without a lock.
const EdgeAngleTable kEdgeAngles;

// Its edges in the flip order: types packed two bits an edge, angles in radians.
template <int L>
[[gnu::always_inline]] inline void DecodeEdges(const LayoutReader<L>& r, uint32_t k, uint8_t flip,
                                               Facet* out) {
    const auto& f = FacetAt<L>(r.island, k);
    // Swapping corners 0 and 2 makes the new first edge the old second one and the reverse, while
    // the third joins the same two corners as before. The edge numbers have to follow, or each
    // type and angle would be applied to the wrong side.
    const uint8_t e[3] = {flip ? f.m_edges[1] : f.m_edges[0], flip ? f.m_edges[0] : f.m_edges[1],
                          f.m_edges[2]};
    const auto* edges = static_cast<const KnmIslandEdge*>(r.island.m_edges);
    out->edgeTypes = 0;
    for (int i = 0; i < 3; ++i) {
        // Kinds 1, 0 and 2 pack to 1 + 0 + 32 = 33. The mask keeps a wider kind value from
        // spilling into the next edge's bits.
        out->edgeTypes |= uint32_t(edges[e[i]].m_kind & 3u) << (2 * i);
        const uint8_t byte = edges[e[i]].m_angle;
        out->angle[i] = kEdgeAngles.angle[byte];
        out->cosAngle[i] = kEdgeAngles.cos[byte];
        out->sinAngle[i] = kEdgeAngles.sin[byte];
    }
}

// Layout 7: the record's first triangle (A, B, C) or its second (A, C, D); A and C change places
// on a flip, and the edge pairs follow their edges.
[[gnu::always_inline]] inline const KnmIslandFacetPair&
PairAt(const KnmLargeTriMesh& mesh, const KnmMeshIslandCompact& island, uint32_t k) {
    // Compact facets also live in one mesh-wide buffer, so k counts from the island's first record
    // and not from the start of the mesh.
    return reinterpret_cast<const KnmIslandFacetPair*>(mesh.m_facetBuffer)[island.m_firstFacet + k];
}
uint32_t SwapPairs(uint32_t t, int a, int b) {
    // Exchanging pairs 0 and 1 of binary 1001 gives 0110: pair 0 held 1 and pair 1 held 2. Both
    // are read before either is cleared, and the remaining pair is left alone.
    const uint32_t x = (t >> (2 * a)) & 3u, y = (t >> (2 * b)) & 3u;
    t &= ~((3u << (2 * a)) | (3u << (2 * b)));
    return t | (x << (2 * b)) | (y << (2 * a));
}
// The corners alone, for the merge.
[[gnu::always_inline]] inline void CompactCorners(const LayoutReader<7>& r, const KnmIslandFacetPair& f,
                                                  bool second, uint8_t flip, KnmSlot3* p) {
    // The order must match DecodeCompact exactly, since the barycentric weights count from these
    // corners. Unflipped, the triangles are (A, B, C) and (A, C, D); flipped, they are (C, B, A)
    // and (C, A, D).
    const uint32_t a = flip ? f.m_verts[2] : f.m_verts[0], c = flip ? f.m_verts[0] : f.m_verts[2];
    p[0].v = r.Vertex(a);
    p[1].v = second ? r.Vertex(c) : r.Vertex(f.m_verts[1]);
    p[2].v = second ? r.Vertex(f.m_verts[3]) : r.Vertex(c);
}
[[gnu::always_inline]] inline void DecodeCompact(const LayoutReader<7>& r, const KnmIslandFacetPair& f,
                                                 bool second, uint8_t flip, Facet* out) {
    const uint32_t a = flip ? f.m_verts[2] : f.m_verts[0], c = flip ? f.m_verts[0] : f.m_verts[2];
    const KnmFloat3 A = r.Vertex(a), C = r.Vertex(c);
    if (!second) {
        const KnmFloat3 B = r.Vertex(f.m_verts[1]);
        out->p[0].v = A, out->p[1].v = B, out->p[2].v = C;
        // No normal is read from a compact record; it follows from the decoded corners. A flip
        // therefore turns the normal round together with the winding, unlike in layouts 0 to 3.
        out->n = Unit(KnmFloat3_Cross(B - A, C - A));
        // The low six bits are the kinds of the first triangle's three edges. On a flip its first
        // two edges change places and the edge between A and C stays third.
        const uint32_t t = f.m_edgeKinds & 0x3Fu;
        out->edgeTypes = flip ? SwapPairs(t, 0, 1) : t;
        out->userValue = f.m_userData0;
    } else {
        const KnmFloat3 D = r.Vertex(f.m_verts[3]);
        out->p[0].v = A, out->p[1].v = C, out->p[2].v = D;
        // Measured at the second corner, but in the same turning sense as the first triangle, so
        // both halves of a flat quad with consistent winding face the same way.
        out->n = Unit(KnmFloat3_Cross(D - C, A - C));
        // The shift is 4 and not 6 because the two triangles share the diagonal: bits 4 and 5 are
        // the first triangle's third edge and the second's first. A flip keeps that edge in place
        // and swaps the other two.
        const uint32_t t = (uint32_t(f.m_edgeKinds) >> 4) & 0x3Fu;
        out->edgeTypes = flip ? SwapPairs(t, 1, 2) : t;
        out->userValue = f.m_userData1;
    }
    // Compact meshes have one thickness for all facets and no edge angles, so each wall stands
    // straight, with cosine 1 and sine 0.
    out->thickness = r.mesh.m_thickness;
    for (int i = 0; i < 3; ++i) out->angle[i] = 0.0f, out->cosAngle[i] = 1.0f, out->sinAngle[i] = 0.0f;
}

// ---- Families --------------------------------------------------------------------------------

// The sphere's facet test with each angle's cosine and sine given.
bool TriangleSphere(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n, const KnmFloat3& p0,
                    const KnmFloat3& p1, const KnmFloat3& p2, float thickness, const float angle[3],
                    const float cosAngle[3], const float sinAngle[3], uint32_t edgeTypes, float r);

struct SphereFamily {
    static constexpr bool kFaceFromFirstCorner = true;
    // A family gives the kernel three things: Extent for the query box in the mesh's frame,
    // FaceRejects as a cheap early test, and Facet to add contacts. The sphere's centre is the
    // origin of its own frame, which is why no position appears in its tests.
    float radius;
    KnmFloat3 Extent(const Affine& T) const { return T.AbsRowSums() * radius; }
    // The facet test's first step: the centre at least r above the face or below the slab.
    bool FaceRejects(const ::Facet& f) const {
        // The centre's height over the face is -n·p0. With radius 1 and thickness 0.5 the facet is
        // dropped at a height of 1 or more, and at -1.5 or less.
        return -KnmFloat3_Dot(f.n, f.p[0].v) >= radius ||
               KnmFloat3_Dot(f.n, f.p[0].v - f.n * f.thickness) >= radius;
    }
    void Facet(KnmContactBuffer& inner, uint8_t index, const ::Facet& f) const {
        TriangleSphere(inner, index, f.n, f.p[0].v, f.p[1].v, f.p[2].v, f.thickness, f.angle, f.cosAngle,
                       f.sinAngle, f.edgeTypes, radius);
    }
};

// The capsule along its local x: a cube of half side h + r bounds it where no tree narrows the
// candidates (flat types), its own box (h + r, r, r) where one does.
struct CapsuleFamily {
    // The segment runs from -m_halfLength to +m_halfLength along x, and the radius is added round
    // it. The exactBox flag changes only how many candidates are found, not how a facet is tested.
    KnmCapsule capsule;
    bool exactBox;
    KnmFloat3 Extent(const Affine& T) const {
        const float h = capsule.m_halfLength, r = capsule.m_radius;
        // With half length 2 and radius 0.5 the cube has half side 2.5, while the exact box is
        // (2.5, 0.5, 0.5). The cube contains the box, so the choice costs extra candidates but
        // loses none.
        if (!exactBox) return T.AbsRowSums() * (h + r);
        return AbsMul(T, {h + r, r, r});
    }
    // The facet test's face step: both ends more than r in front, or the whole capsule behind.
    bool FaceRejects(const ::Facet& f) const {
        // The plane is taken through the centroid, which needs all three corners. That is why this
        // family does not declare kFaceFromFirstCorner and the kernel decodes the whole triangle
        // first.
        const KnmFloat3 m = (f.p[0].v + f.p[1].v + f.p[2].v) * 0.33333334f;
        const float d0 = KnmFloat3_Dot(KnmFloat3{capsule.m_halfLength, 0, 0} - m, f.n),
                    d1 = KnmFloat3_Dot(KnmFloat3{-capsule.m_halfLength, 0, 0} - m, f.n);
        // The nearer end decides whether the capsule is in front, and the farther end whether it
        // lies behind the slab. A capsule that crosses the face passes both tests and goes on to
        // the full one.
        return std::min(d0, d1) - capsule.m_radius > 0.0f ||
               std::max(d0, d1) + capsule.m_radius < -f.thickness;
    }
    void Facet(KnmContactBuffer& inner, uint8_t index, const ::Facet& f) const {
        KnmContactTriangleCapsule(inner, index, f.n, f.p[0].v, f.p[1].v, f.p[2].v, f.thickness, f.angle,
                                  f.edgeTypes, capsule.m_halfLength, capsule.m_radius);
    }
};

struct BoxFamily {
    static constexpr bool kFaceFromFirstCorner = true;
    KnmFloat3 h;
    KnmFloat3 Extent(const Affine& T) const { return AbsMul(T, h); }
    bool FaceRejects(const ::Facet& f) const {
        // This is the box's reach along the normal. For h = (1, 1, 1) and n = (0, 1, 0) it is 1,
        // so with the face 3 below the centre -d0 - r is 3 - 1 = 2, and the facet is dropped.
        const float r = h.x * std::fabs(f.n.x) + h.y * std::fabs(f.n.y) + h.z * std::fabs(f.n.z);
        const float d0 = KnmFloat3_Dot(f.n, f.p[0].v);
        return -d0 - r > 0.0f || r - d0 < -f.thickness;
    }
    void Facet(KnmContactBuffer& inner, uint8_t index, const ::Facet& f) const {
        KnmContactTriangleBox(inner, index, f.n, f.p[0].v, f.p[1].v, f.p[2].v, f.thickness, f.angle,
                              f.edgeTypes, h);
    }
};

// ---- The kernel body -------------------------------------------------------------------------

// Optional parts of a family: its own box centre (else the shape's origin), the mesh's frame
// (decoded normals taken as stored), adding to the caller's unique list itself (no buffer, no
// merge).
template <class F> constexpr bool kOwnCentre = requires(const F& f) {
    f.Centre();
};
// These constants test only that the member can be named, not its value. Declaring such a member
// as false in a family would still switch the behaviour on; to switch it off, leave the member
// out.
template <class F> constexpr bool kMeshFrame = requires {
    F::kMeshFrame;
};
template <class F> constexpr bool kDirect = requires {
    F::kDirect;
};
// The family's face planes read only the normal and the first corner.
template <class F> constexpr bool kFaceFromFirstCorner = requires {
    F::kFaceFromFirstCorner;
};
// The translation of T is where the shape's origin lies in the mesh's frame, so it is the right
// centre for a shape that is symmetric about its origin.
template <class F> KnmFloat3 BoxCentre(const F& family, const Affine& T) {
    if constexpr (kOwnCentre<F>)
        return family.Centre();
    else
        return T.t;
}

// Runs one shape against one island: it finds candidate facets in the mesh's frame, tests them in
// the shape's frame, then moves the results back. The transform takes the shape's frame to the
// mesh's. The island pointer must refer to a record of the type that L selects, because it is cast
// without a check.
template <class Family, int L>
uint32_t IslandKernel(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,
                      const void* islandPtr, uint8_t flip, const Family& family,
                      const KnmTransform3& transform) {
    const auto& island = *static_cast<const IslandOf<L>*>(islandPtr);
    const Affine T = AffineOf(transform);
    // Points use this inverse, but normals need its inverse transpose to stay perpendicular. Under
    // a scale of (2, 1, 1) the direction (1, 1, 0) becomes (2, 1, 0) and its normal (1, -1, 0)
    // becomes (0.5, -1, 0), whose dot product is still 0.
    const KnmTransform3 inverse = KnmTransform3_Inverse(transform);
    const Affine Tinv = AffineOf(inverse);

    const KnmFloat3 c = BoxCentre(family, T), e = family.Extent(T);
    uint8_t list[kKnmMeshIslandMaxFacets];
    VertexCache cache;
    cache.mask[0] = cache.mask[1] = cache.mask[2] = 0;
    const LayoutReader<L> reader{mesh, island, Tinv, &cache};
    // This comes before the candidate search so that the facet, edge and vertex records are
    // already on their way while the search runs.
    reader.Prefetch();
    const uint32_t count = reader.Candidates(c, e, list);
    if (count == 0) return 0;

    // Mesh normals into the shape's frame as (inverse of Tinv's 3x3)ᵀ n; back as (T's 3x3)⁻ᵀ n.
    const Affine toShapeNormals = AffineOf(KnmMatrix3_Transpose(KnmMatrix3_Inverse(RotationOf(inverse))));

    // One Facet serves all candidates, so a field that a decoding step leaves out keeps the value
    // of an earlier facet.
    Facet f;
    if constexpr (kDirect<Family>) {
        // Points carry their final facet byte: the compact form's triangle number, + 1 for a
        // quad's second.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = list[i];
            if constexpr (L == 7) {
                const KnmIslandFacetPair& pair = PairAt(mesh, island, k);
                // The low byte of m_firstTriangle is the triangle number. The pair bit, tested
                // below, says whether the record holds a second triangle, which then takes the
                // next number.
                const uint32_t first = pair.m_firstTriangle & 0xFFu;
                DecodeCompact(reader, pair, false, flip, &f);
                if (Sound(f)) family.Facet(out, uint8_t(first), f);
                if (pair.m_firstTriangle & kKnmFacetPairBit) {
                    DecodeCompact(reader, pair, true, flip, &f);
                    if (Sound(f)) family.Facet(out, uint8_t(first + 1), f);
                }
            } else {
                DecodeGeometry(reader, k, flip, toShapeNormals, &f);
                if (!Sound(f)) continue;
                DecodeEdges(reader, k, flip, &f);
                family.Facet(out, uint8_t(k), f);
            }
        }
        // A direct family writes straight into the caller's unique list, so the transform back to
        // the mesh's frame and the weight calculation below do not run for it.
        return out.m_numUniqueContacts;
    }

    // Facet tests write here in the shape's frame. Keeping their points out of the caller's buffer
    // until the merge means that it never holds two kinds of coordinates.
    KnmContactBuffer inner(heap);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = list[i];
        if constexpr (L == 7) {
            const KnmIslandFacetPair& pair = PairAt(mesh, island, k);
            DecodeCompact(reader, pair, false, flip, &f);
            if (Sound(f)) family.Facet(inner, uint8_t(k), f);
            if (pair.m_firstTriangle & kKnmFacetPairBit) {
                DecodeCompact(reader, pair, true, flip, &f);
                // Bit 7 marks the second triangle of a pair, so record 5 is passed on as 0x85. The
                // pair number has to stay below 128 for the merge to recover it.
                if (Sound(f)) family.Facet(inner, uint8_t(k | 0x80u), f);
            }
        } else {
            // A facet the family turns away on its face planes alone needs no edge records (nor,
            // when those planes read one corner, its other corners).
            if constexpr (kFaceFromFirstCorner<Family>) {
                // Only the normal, thickness and first corner are valid after this call, which is
                // all that FaceRejects may read in a family that declares kFaceFromFirstCorner.
                DecodeGeometry(reader, k, flip, toShapeNormals, &f, !kMeshFrame<Family>, true);
                // A NaN normal makes each comparison false, so such a facet is not rejected here.
                // The Sound test after the remaining corners must therefore stay.
                if (family.FaceRejects(f)) continue;
                LaterCorners(reader, k, flip, f.p);
                if (!Sound(f)) continue;
            } else {
                DecodeGeometry(reader, k, flip, toShapeNormals, &f, !kMeshFrame<Family>);
                if (!Sound(f) || family.FaceRejects(f)) continue;
            }
            DecodeEdges(reader, k, flip, &f);
            family.Facet(inner, uint8_t(k), f);
        }
    }

    // With no contacts the matrix inverse for the way back is not needed.
    if (inner.m_numContacts == 0) return out.m_numContacts;
    const Affine toMeshNormals = AffineOf(KnmMatrix3_Transpose(KnmMatrix3_Inverse(RotationOf(transform))));
    const KnmSubData none{};
    for (uint32_t i = 0; i < inner.m_numContacts; ++i) {
        // In each inner point, A lies on the mesh facet and B on the shape, both in the shape's
        // frame. Up to here the sub-data needs to carry only the facet number.
        const KnmContactPoint& p = inner.m_contacts[i];
        KnmSubData sub = p.m_subDataA;
        KnmSlot3 tri[3];
        uint32_t user;
        if constexpr (L == 7) {
            // Undoes the marking from the facet loop: 0x85 is the second triangle of record 5. The
            // number is then replaced by the real triangle number, so a record whose first
            // triangle is 9 yields 9 or 10.
            const bool second = (sub.m_facetId & 0x80u) != 0;
            const KnmIslandFacetPair& pair = PairAt(mesh, island, sub.m_facetId & 0x7Fu);
            CompactCorners(reader, pair, second, flip, tri);
            user = second ? pair.m_userData1 : pair.m_userData0;
            sub.m_facetId = uint8_t((pair.m_firstTriangle & 0xFFu) + (second ? 1u : 0u));
        } else {
            // These corners were decoded for the facet test already, so a quantised layout takes
            // them from the cache here.
            const auto& rec = FacetAt<L>(island, sub.m_facetId);
            Corners(reader, rec, flip, tri);
            user = rec.m_userData;
        }
        float w1, w2;
        // Point and corners are both still in the shape's frame, and the corners are in the same
        // flipped order as in the test. The weights would name another point if either differed.
        KnmTriangleBarycentric(p.m_pointA.v, tri, &w1, &w2);
        // The low four bits become the facet kind, and the high four keep whatever the facet test
        // stored there.
        sub.m_kind = uint8_t((sub.m_kind & 0xF0u) | kKnmSubDataFacet);
        sub.m_weight1 = KnmTriangleWeight16(w1);
        sub.m_weight2 = KnmTriangleWeight16(w2);
        sub.m_userValue = user;
        // Only point A moves to the mesh's frame; B stays in the shape's. The distance is passed
        // on as it was measured and the normal is not made unit length, because MergeShapePoints
        // and ChildIsland recompute the one and normalise the other.
        out.AddContactPoint(p.m_distance, toMeshNormals.Vector(p.m_normal.v), T.Point(p.m_pointA.v),
                            p.m_pointB.v, sub, none);
    }
    return out.m_numContacts;
}

// ---- Dispatch --------------------------------------------------------------------------------

// What a kernel takes of a shape: its type and its dimensions times its scale x.
struct ShapeArgs {
    // The meaning of dims depends on the type: a radius for the sphere, half extents for the box,
    // half length then radius for the capsule and cylinder. The convex pointer is null for the
    // other types, and a convex mesh leaves dims at zero.
    uint8_t type;
    float dims[3];
    const KnmConvexMesh* convex;
};
ShapeArgs ArgsOf(const KnmShape& s) {
    ShapeArgs a{s.m_type, {0, 0, 0}, nullptr};
    // Only the x scale is read, so a primitive's scale is taken to be uniform. A capsule of half
    // length 2 and radius 0.5 at scale 3 becomes 6 and 1.5.
    const float x = s.m_scale.x;
    switch (s.m_type) {
    case kKnmShapeSphere:
        a.dims[0] = s.GetSphere() * x;
        break;
    case kKnmShapeBox: {
        const KnmFloat3 h = s.GetBox();
        a.dims[0] = h.x * x, a.dims[1] = h.y * x, a.dims[2] = h.z * x;
        break;
    }
    case kKnmShapeCapsule: {
        const KnmVec2 v = s.GetCapsule();
        a.dims[0] = v.x * x, a.dims[1] = v.y * x;
        break;
    }
    case kKnmShapeCylinder: {
        const KnmVec2 v = s.GetCylinder();
        a.dims[0] = v.x * x, a.dims[1] = v.y * x;
        break;
    }
    case kKnmShapeConvexMesh:
        // The scale is not applied to a convex mesh here. Its transform keeps the scale instead,
        // as Rigid shows, so applying it in both places would count it twice.
        a.convex = s.GetConvexMesh();
        break;
    default:
        break;
    }
    return a;
}

// The shape's box half extents in the mesh's frame (T: the shape in the mesh's frame).
KnmFloat3 ExtentOf(const ShapeArgs& a, const Affine& T) {
    // The long axis and the two cross axes are summed apart because capsule and cylinder use one
    // size for x and another for y and z. For an unturned capsule with half length 2 and radius
    // 0.5 this gives (2.5, 0.5, 0.5).
    const KnmFloat3 ax = {std::fabs(T.c0.x), std::fabs(T.c0.y), std::fabs(T.c0.z)};
    const KnmFloat3 ayz = {std::fabs(T.c1.x) + std::fabs(T.c2.x), std::fabs(T.c1.y) + std::fabs(T.c2.y),
                           std::fabs(T.c1.z) + std::fabs(T.c2.z)};
    switch (a.type) {
    case kKnmShapeSphere:
        return T.AbsRowSums() * a.dims[0];
    case kKnmShapeBox:
        return AbsMul(T, {a.dims[0], a.dims[1], a.dims[2]});
    case kKnmShapeCapsule:
        return ax * (a.dims[0] + a.dims[1]) + ayz * a.dims[1];
    case kKnmShapeCylinder:
        return ax * a.dims[0] + ayz * a.dims[1];
    case kKnmShapeConvexMesh:
        return AbsMul(T, a.convex->m_halfExtent);
    default:
        return {0, 0, 0};
    }
}

// The layout a dispatch runs: 0 or 1 for the flat operations; 7, 3 or 2 for the tree ones.
uint32_t FlatLayout(const KnmLargeTriMesh& m) {
    // Bit 0 of the mesh type selects the quantised form. This function does not look for trees, so
    // the caller must use it only for a mesh whose islands are flat records.
    return (m.m_type & 1u) ? 1u : 0u;
}
uint32_t TreeLayout(const KnmLargeTriMesh& m) {
    // The compressed type is compared as a whole before bit 0 is looked at, because its islands
    // have a record type of their own.
    if (m.m_type == kKnmMeshTypeCompressed) return 7;
    return (m.m_type & 1u) ? 3u : 2u;
}
// The cast sets the stride from one island to the next, so a layout that does not match the mesh
// would land in the middle of a record for each index above 0.
const void* IslandRecord(const KnmLargeTriMesh& m, uint32_t layout, uint32_t i) {
    if (layout < 2) return static_cast<const KnmMeshIslandFlat*>(m.m_islands) + i;
    if (layout == 7) return static_cast<const KnmMeshIslandCompact*>(m.m_islands) + i;
    return static_cast<const KnmMeshIslandTree*>(m.m_islands) + i;
}
// For tree layouts only. Flat layouts keep their boxes in m_islandBoxes on the integer grid, and
// here they would be read as tree records.
void IslandBox(const KnmLargeTriMesh& m, uint32_t layout, uint32_t i, KnmFloat3* lo, KnmFloat3* hi) {
    if (layout == 7) {
        const auto& is = static_cast<const KnmMeshIslandCompact*>(m.m_islands)[i];
        *lo = is.m_aabbMin, *hi = is.m_aabbMax;
    } else {
        const auto& is = static_cast<const KnmMeshIslandTree*>(m.m_islands)[i];
        *lo = is.m_aabbMin, *hi = is.m_aabbMax;
    }
}

// Turns the run-time layout number into a template argument, so the choices inside the kernel are
// settled at compile time. A number other than 0 to 3 runs layout 7.
template <class Family>
uint32_t RunFamily(uint32_t layout, KnmHeapManager* heap, KnmContactBuffer& inner,
                   const KnmLargeTriMesh& mesh, const void* island, uint8_t flip, const Family& family,
                   const KnmTransform3& T) {
    switch (layout) {
    case 0:
        return IslandKernel<Family, 0>(heap, inner, mesh, island, flip, family, T);
    case 1:
        return IslandKernel<Family, 1>(heap, inner, mesh, island, flip, family, T);
    case 2:
        return IslandKernel<Family, 2>(heap, inner, mesh, island, flip, family, T);
    case 3:
        return IslandKernel<Family, 3>(heap, inner, mesh, island, flip, family, T);
    default:
        return IslandKernel<Family, 7>(heap, inner, mesh, island, flip, family, T);
    }
}

// The sphere, capsule and box go to the template kernel here, while the cylinder and convex mesh
// go to named kernels, one per layout. All get the same arguments: T takes the shape's frame to
// the mesh's, and inner collects points with A in the mesh's frame.
uint32_t RunKernel(const ShapeArgs& a, uint32_t layout, KnmHeapManager* heap, KnmContactBuffer& inner,
                   const KnmLargeTriMesh& mesh, const void* island, uint8_t flip, const KnmTransform3& T) {
    switch (a.type) {
    case kKnmShapeSphere:
        return RunFamily<SphereFamily>(layout, heap, inner, mesh, island, flip, SphereFamily{a.dims[0]}, T);
    case kKnmShapeCapsule: {
        const KnmCapsule c{a.dims[0], a.dims[1]};
        // Layout 2 and above have a facet tree, so the capsule uses its exact box there and the
        // cube otherwise.
        return RunFamily<CapsuleFamily>(layout, heap, inner, mesh, island, flip,
                                        CapsuleFamily{c, layout >= 2}, T);
    }
    case kKnmShapeBox:
        return RunFamily<BoxFamily>(layout, heap, inner, mesh, island, flip,
                                    BoxFamily{{a.dims[0], a.dims[1], a.dims[2]}}, T);
    case kKnmShapeCylinder: {
        const KnmVec2 cylinder = {a.dims[0], a.dims[1]};
        switch (layout) {
        case 0:
            return KnmContactIslandCylinderFloat(heap, inner, mesh, island, flip, cylinder, T);
        case 1:
            return KnmContactIslandCylinderQuantized(heap, inner, mesh, island, flip, cylinder, T);
        case 2:
            return KnmContactIslandCylinderFloatBvh(heap, inner, mesh, island, flip, cylinder, T);
        case 3:
            return KnmContactIslandCylinderQuantizedBvh(heap, inner, mesh, island, flip, cylinder, T);
        default:
            return KnmContactIslandCylinderCompact(heap, inner, mesh, island, flip, cylinder, T);
        }
    }
    case kKnmShapeConvexMesh:
        // The convex family works in the mesh's frame: the flip is not read.
        switch (layout) {
        case 0:
            return KnmContactIslandConvexFloat(heap, inner, mesh, island, 0, *a.convex, T);
        case 1:
            return KnmContactIslandConvexQuantized(heap, inner, mesh, island, 0, *a.convex, T);
        case 2:
            return KnmContactIslandConvexFloatBvh(heap, inner, mesh, island, 0, *a.convex, T);
        case 3:
            return KnmContactIslandConvexQuantizedBvh(heap, inner, mesh, island, 0, *a.convex, T);
        default:
            return KnmContactIslandConvexCompact(heap, inner, mesh, island, 0, *a.convex, T);
        }
    default:
        return 0; // no other shape reaches an island kernel
    }
}

// The shape and the mesh set up for one dispatch of operation 1.
struct ShapeQuery {
    // Everything here stays the same from island to island, so it is worked out once per dispatch.
    ShapeArgs args;
    KnmTransform3 T; // the shape in the mesh's frame
    Affine meshNormalsToWorld;
    KnmFloat3 lo, hi; // the shape's box in the mesh's frame
    uint8_t flip;
};
ShapeQuery MakeShapeQuery(const KnmShape& meshShape, const KnmTransform3& meshTransform,
                          const KnmShape& other, const KnmTransform3& otherTransform) {
    ShapeQuery q;
    q.args = ArgsOf(other);
    q.meshNormalsToWorld = AffineOf(KnmMatrix3_Transpose(KnmMatrix3_Inverse(RotationOf(meshTransform))));
    // Reading right to left, this goes from the other shape to the world and then into the mesh's
    // frame. A scaled mesh leaves its inverse scale in T, which the extent calculation then takes
    // into account.
    q.T = KnmTransform3_Mul(KnmTransform3_Inverse(meshTransform), otherTransform);
    const Affine T = AffineOf(q.T);
    const KnmFloat3 e = ExtentOf(q.args, T);
    q.lo = T.t - e, q.hi = T.t + e;
    // The convex kernels are passed 0 in place of a flip, and this keeps the query consistent with
    // that.
    q.flip = other.m_type == kKnmShapeConvexMesh ? 0 : KnmMeshFlip(meshShape);
    return q;
}

// Operation 1's merge: the mesh as A, the shape as B, the island named in sub-data A.
void MergeShapePoints(KnmContactBuffer& out, const KnmContactBuffer& inner, uint32_t island,
                      const ShapeQuery& q, const KnmTransform3& meshTransform,
                      const KnmTransform3& otherTransform) {
    // Inner points have A in the mesh's frame and B in the shape's frame, and both leave in those
    // same frames. Only the normal and the distance are brought into the world.
    const KnmSubData none{};
    for (uint32_t k = 0; k < inner.m_numContacts; ++k) {
        const KnmContactPoint& p = inner.m_contacts[k];
        KnmSubData sub = p.m_subDataA;
        // The island field has 16 bits, so the number must stay below 65536 to be kept whole.
        sub.m_islandId = uint16_t(island);
        const KnmFloat3 n = Unit(q.meshNormalsToWorld.Vector(p.m_normal.v));
        // The distance is measured again between the two world points along the unit normal, so
        // scale in either frame cannot distort it. It is negative when the shapes overlap: with n
        // = (0, -1, 0), A at height -0.8 and B at -1, it is -0.2.
        const float d = KnmFloat3_Dot(n, KnmTransform3_MulFloat3(meshTransform, p.m_pointA.v) -
                                             KnmTransform3_MulFloat3(otherTransform, p.m_pointB.v));
        out.AddContactPoint(d, n, p.m_pointA.v, p.m_pointB.v, sub, none);
    }
}

// Bits 0 and 1 describe the left child and bits 2 and 3 the right. Kind 0 is another tree node and
// kind 1 an island, so flags of 4 mean a node on the left and an island on the right. The meaning
// of child depends on its kind.
void ChildKinds(const KnmLargeMeshBvhNode& node, uint32_t kinds[2], uint32_t child[2]) {
    kinds[0] = node.m_flags & 3u, kinds[1] = (node.m_flags >> 2) & 3u;
    child[0] = node.m_left, child[1] = node.m_right;
}
[[gnu::always_inline]] inline bool Apart(const KnmFloat3& lo, const KnmFloat3& hi, const KnmFloat3& qlo,
                                         const KnmFloat3& qhi) {
    // The comparisons are strict, so boxes that only touch count as meeting.
    return hi.x < qlo.x || lo.x > qhi.x || hi.y < qlo.y || lo.y > qhi.y || hi.z < qlo.z || lo.z > qhi.z;
}

// Asks for an island's records, each reached through its island record, all at once.
void PrefetchIsland(const KnmLargeTriMesh& mesh, uint32_t layout, uint32_t i) {
    // Expects a number from TreeLayout: anything but 7 and 3 is read as layout 2.
    if (layout == 7)
        PrefetchIslandRecords<7>(mesh, static_cast<const KnmMeshIslandCompact*>(mesh.m_islands)[i]);
    else if (layout == 3)
        PrefetchIslandRecords<3>(mesh, static_cast<const KnmMeshIslandTree*>(mesh.m_islands)[i]);
    else
        PrefetchIslandRecords<2>(mesh, static_cast<const KnmMeshIslandTree*>(mesh.m_islands)[i]);
}

// Every island of the island tree whose tree box meets [qlo, qhi], in walk order (left before
// right). A child's box is tested before it is pushed, which visits the same islands in the same
// order as testing it when popped. Kinds 2 and 3 are no child and are never pushed.
// An island's records are asked for when the walk meets it, and the islands met are visited a
// batch at a time after the walk (or a full batch): the fetches of every island overlap the rest
// of the walk and each other instead of following one island's kernel after another.
template <class Visit>
void WalkIslandTree(const KnmLargeTriMesh& mesh, const KnmFloat3& qlo, const KnmFloat3& qhi, Visit visit) {
    // Node 0 is read straight away below, so a mesh without islands or without a tree has to leave
    // here.
    if (mesh.m_numIslands == 0 || mesh.m_bvhNodes == nullptr) return;
    using Entry = knm_mesh_detail::TreeEntry;
    const __m128 q0 = KnmTreeLanes(qlo), q1 = KnmTreeLanes(qhi);
    KnmWalkStack<Entry, 100> stack;
    // A node's box is stored relative to its parent's box, and the root's relative to the mesh's
    // bounds. That is why each stack entry carries a decoded box and not just a node number.
    const KnmTreeBox4 root = KnmDecodeTreeNodeBox4(
        {KnmTreeLanes(mesh.m_center - mesh.m_halfExtent), KnmTreeLanes(mesh.m_center + mesh.m_halfExtent)},
        KnmTreeBoxBits(mesh.m_bvhNodes[0]));
    if (KnmTreeBoxApart(root, q0, q1)) return;
    const uint32_t layout = TreeLayout(mesh);
    constexpr uint32_t kBatch = 16;
    uint32_t batch[kBatch], met = 0;
    // Visits the waiting islands in the order they were met and empties the batch, so the array
    // can be filled again from the start.
    auto flush = [&] {
        for (uint32_t i = 0; i < met; ++i) visit(batch[i]);
        met = 0;
    };
    stack.Push({0, root});
    while (!stack.Empty()) {
        const Entry e = stack.Pop();
        const KnmLargeMeshBvhNode& node = mesh.m_bvhNodes[e.node];
        uint32_t kinds[2], child[2];
        ChildKinds(node, kinds, child);
        for (int side = 0; side < 2; ++side) {
            if (kinds[side] == 0) {
                const KnmTreeBox4 b =
                    KnmDecodeTreeNodeBox4(e.box, KnmTreeBoxBits(mesh.m_bvhNodes[child[side]]));
                if (stack.Reserve(1)) stack.PushIf({child[side], b}, !KnmTreeBoxApart(b, q0, q1));
            } else if (kinds[side] == 1) {
                // The batch is emptied before the next island is added, so the index cannot run
                // past its end. With 20 islands met, the first 16 are visited when the 17th turns
                // up, and the other 4 after the walk.
                if (met == kBatch) flush();
                // An island is taken without a test of its own box; only the box of the node that
                // names it has been tested. A visitor that wants the tighter test has to make it
                // itself.
                PrefetchIsland(mesh, layout, child[side]);
                batch[met++] = child[side];
            }
        }
    }
    // Without this last call the islands of an unfinished batch would be lost.
    flush();
}

// ---- Core sphere -----------------------------------------------------------------------------

struct CoreQuery {
    // The core sphere at its two poses: T0 and T1 place it in the mesh's frame, and c and R
    // describe a sphere there that bounds the motion between them. The normal and direction
    // matrices belong to the first pose.
    float radius;
    KnmTransform3 T0, T1;
    Affine normalsToWorld, R0;
    KnmFloat3 c;
    float R;
    uint8_t flip;
};
CoreQuery MakeCoreQuery(const KnmShape& meshShape, const KnmTransform3& meshTransform, const KnmShape& core,
                        const KnmTransform3& first, const KnmTransform3& second) {
    CoreQuery q;
    q.radius = core.GetSphere() * core.m_scale.x;
    const KnmTransform3 Tm = KnmTransform3_Inverse(meshTransform);
    q.T0 = KnmTransform3_Mul(Tm, first);
    q.T1 = KnmTransform3_Mul(Tm, second);
    // Built from the first pose because the kernel's points and normals are expressed in the core
    // sphere's frame at that pose.
    q.normalsToWorld = AffineOf(KnmMatrix3_Transpose(KnmMatrix3_Inverse(RotationOf(first))));
    q.R0 = AffineOf(RotationOf(first));
    const Affine a0 = AffineOf(q.T0), a1 = AffineOf(q.T1);
    q.c = (a0.t + a1.t) * 0.5f;
    const KnmFloat3 e = a0.AbsRowSums() * q.radius;
    // Half the travel plus the diagonal of the sphere's box covers both ends from the midpoint.
    // With radius 0.5, a travel of 4 and no scale this is 2 + 0.866 = 2.866. A squared travel
    // under 1e-5, a length of about 0.003, counts as no motion.
    const float travelSq = KnmFloat3_LengthSq(a1.t - a0.t);
    q.R = 0.5f * (travelSq < 1e-5f ? 0.0f : std::sqrt(travelSq)) + std::sqrt(KnmFloat3_Dot(e, e));
    q.flip = KnmMeshFlip(meshShape);
    return q;
}
void MergeCorePoints(KnmContactBuffer& out, const KnmContactBuffer& inner, uint32_t island,
                     const CoreQuery& q) {
    const KnmSubData none{};
    const Affine T0 = AffineOf(q.T0);
    // The core kernels' results are read from the unique list and not from the ordinary contact
    // list, so both the loop bound and the array must be the unique ones.
    for (uint32_t k = 0; k < inner.m_numUniqueContacts; ++k) {
        const KnmContactPoint& p = inner.m_uniqueContacts[k];
        KnmSubData sub = p.m_subDataA;
        sub.m_islandId = uint16_t(island);
        const KnmFloat3 n = Unit(q.normalsToWorld.Vector(p.m_normal.v));
        // Both points are in the same frame, so the translation cancels out and turning their
        // difference into the world is enough.
        const float d = KnmFloat3_Dot(n, q.R0.Vector(p.m_pointA.v - p.m_pointB.v));
        // The list has a fixed capacity. Once it is full the remaining points are dropped without
        // notice to the caller.
        if (out.m_numUniqueContacts < kKnmContactBufferUnique)
            out.AddContactPointUnique(d, n, T0.Point(p.m_pointA.v), p.m_pointB.v, sub, none);
    }
}
// The core-sphere counterpart of RunKernel. The kernels get both poses and the bounding sphere,
// and no heap, since they write directly to the buffer they are given.
void RunCoreKernel(uint32_t layout, KnmContactBuffer& inner, const KnmLargeTriMesh& mesh, uint32_t i,
                   const CoreQuery& q) {
    const void* island = IslandRecord(mesh, layout, i);
    switch (layout) {
    case 0:
        KnmContactIslandCoreSphereFloat(inner, mesh, island, q.flip, q.radius, q.T0, q.T1, q.c, q.R);
        break;
    case 1:
        KnmContactIslandCoreSphereQuantized(inner, mesh, island, q.flip, q.radius, q.T0, q.T1, q.c, q.R);
        break;
    case 2:
        KnmContactIslandCoreSphereFloatBvh(inner, mesh, island, q.flip, q.radius, q.T0, q.T1, q.c, q.R);
        break;
    case 3:
        KnmContactIslandCoreSphereQuantizedBvh(inner, mesh, island, q.flip, q.radius, q.T0, q.T1, q.c, q.R);
        break;
    default:
        KnmContactIslandCoreSphereCompact(inner, mesh, island, q.flip, q.radius, q.T0, q.T1, q.c, q.R);
        break;
    }
}

// ---- Compound children -----------------------------------------------------------------------

// The child's placement in the compound: rotation and position (its scale goes into its
// dimensions).
KnmTransform3 ChildOffset(const KnmShape& child) {
    return child.GetOffsetTransform();
}

// Tests one compound child against one island and writes the points with the compound as the first
// side. The kernel itself works with the mesh first, so points, sub-data and normal all change
// sides in the merge.
void ChildIsland(uint32_t layout, KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& child,
                 uint32_t childIndex, const KnmTransform3& compoundTransform, const KnmShape& meshShape,
                 const KnmLargeTriMesh& mesh, uint32_t island, const KnmTransform3& meshTransform) {
    KnmContactBuffer inner(heap);
    // The inner product takes the mesh's frame to the compound's, and its inverse places the
    // compound in the mesh's frame. The compound is inverted as a rigid transform, so it must
    // carry no scale.
    const KnmTransform3 Tcm = KnmTransform3_Inverse(
        KnmTransform3_Mul(KnmTransform3_RigidInverse(compoundTransform), meshTransform));
    const KnmTransform3 O = ChildOffset(child);
    const KnmTransform3 Tchild = KnmTransform3_Mul(Tcm, O);
    const ShapeArgs args = ArgsOf(child);
    const uint8_t flip = child.m_type == kKnmShapeConvexMesh ? 0 : KnmMeshFlip(meshShape);
    RunKernel(args, layout, heap, inner, mesh, IslandRecord(mesh, layout, island), flip, Tchild);

    const Affine M = AffineOf(KnmMatrix3_Transpose(KnmMatrix3_Inverse(RotationOf(meshTransform))));
    // The child's sub-data is the same for all points of this call, so it is made once outside the
    // loop.
    const KnmSubData childSub = knmCompoundChildSubData(childIndex, &child);
    for (uint32_t k = 0; k < inner.m_numContacts; ++k) {
        const KnmContactPoint& p = inner.m_contacts[k];
        KnmSubData meshSub = p.m_subDataA;
        meshSub.m_islandId = uint16_t(island);
        // The kernel's B point is in the child's frame, and the child's offset moves it into the
        // compound's. It becomes point A because the compound is the first side.
        const KnmFloat3 pointA = KnmTransform3_MulFloat3(O, p.m_pointB.v);
        const KnmFloat3 pointB = p.m_pointA.v;
        const KnmFloat3 n = Unit(M.Vector(p.m_normal.v));
        const float d = KnmFloat3_Dot(n, KnmTransform3_MulFloat3(meshTransform, pointB) -
                                             KnmTransform3_MulFloat3(compoundTransform, pointA));
        // The distance was taken along n from the compound's point to the mesh's. Negating the
        // normal and exchanging the points cancel each other, so d holds for the reversed pair as
        // it stands.
        out.AddContactPoint(d, -n, pointA, pointB, childSub, meshSub);
    }
}

// An island's box on the 16-bit island grid, decoded.
void DecodeIslandBox(const KnmLargeTriMesh& m, const KnmMeshIslandBox& b, KnmFloat3* centre,
                     KnmFloat3* half) {
    // This is 1/65535, so the stored values 0 and 65535 land on the two faces of the mesh's box.
    // For a mesh from -10 to 10 the value 32768 decodes to about 0.00015.
    const float k = 1.5259022e-05f;
    const KnmFloat3 base = m.m_center - m.m_halfExtent, size = m.m_halfExtent * 2.0f;
    // The six numbers are ordered as minimum and maximum for x, then y, then z. The island tests
    // in the flat dispatches read them in the same order.
    const KnmFloat3 lo = {base.x + float(b.m_box[0]) * size.x * k, base.y + float(b.m_box[2]) * size.y * k,
                          base.z + float(b.m_box[4]) * size.z * k};
    const KnmFloat3 hi = {base.x + float(b.m_box[1]) * size.x * k, base.y + float(b.m_box[3]) * size.y * k,
                          base.z + float(b.m_box[5]) * size.z * k};
    *centre = (lo + hi) * 0.5f;
    *half = (hi - lo) * 0.5f;
}
bool BoxMeetsNode(const KnmFloat3& c, const KnmFloat3& h, const KnmCompoundNode& node) {
    return !Apart(c - h, c + h, node.m_aabbMin, node.m_aabbMax);
}

} // namespace

// ---- Per-facet test --------------------------------------------------------------------------

namespace {
bool TriangleSphere(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n, const KnmFloat3& p0,
                    const KnmFloat3& p1, const KnmFloat3& p2, float thickness, const float angle[3],
                    const float cosAngle[3], const float sinAngle[3], uint32_t edgeTypes, float r) {
    // The sphere sits at the origin, so this is its height above the face. The two tests that
    // follow matter for callers that come here without going through FaceRejects.
    const float h = -KnmFloat3_Dot(n, p0);
    if (h >= r) return false;
    if (KnmFloat3_Dot(n, p0 - n * thickness) >= r) return false;

    const KnmFloat3 p[3] = {p0, p1, p2};
    // Each wall is built only when the ones before it kept the sphere: the same walls, fewer
    // square roots for the facets an edge plane rejects.
    const bool tilt = ((edgeTypes & 0x01u) && angle[0] > 0.0f) || ((edgeTypes & 0x04u) && angle[1] > 0.0f) ||
                      ((edgeTypes & 0x10u) && angle[2] > 0.0f);
    for (int i = 0; i < 3; ++i) {
        // The cross product points out of the triangle when the corners wind counter-clockwise
        // round n. With n = (0, 0, 1) and an edge along x it is (0, -1, 0), away from the
        // interior. The sphere misses the wall if its centre is at least r outside.
        KnmFloat3 e = Unit(KnmFloat3_Cross(p[(i + 1) % 3] - p[i], n));
        // Tilting turns the wall from the outward direction towards -n: angle 0 leaves it upright
        // and a quarter turn makes it -n. Once one edge needs a tilt, the stored angles of all
        // three are applied.
        if (tilt) e = e * cosAngle[i] - n * sinAngle[i];
        if (-KnmFloat3_Dot(e, p[i]) >= r) return false;
    }

    const KnmSlot3 tri[3] = {{p0, 0.0f}, {p1, 0.0f}, {p2, 0.0f}};
    KnmFloat3 c;
    // Says whether the nearest point lies inside the triangle or on its border. Inside the face,
    // depth is handled by the height and slab tests above, so the distance test below is left to
    // edges and corners.
    const bool face = KnmTriangleClosestPoint({0.0f, 0.0f, 0.0f}, tri, &c) == kKnmTriangleFace;
    const float s = KnmFloat3_Dot(c, c);
    if (!face && s >= r * r) return false;

    // When the centre lies almost on the nearest point, the direction c has no reliable value, so
    // the face normal stands in for it. The face case uses it too, so that a centre below the
    // surface is still pushed out through the front.
    const KnmFloat3 m0 = (s < 1e-5f || face) ? -n : c * (1.0f / std::sqrt(s));
    const KnmFloat3 pointB = m0 * r;
    // With r = 1 and a centre 0.8 above the face, c is 0.8 away and point B is 1 away on the same
    // side, giving -0.2. With the centre 0.3 below the face they lie on opposite sides, giving
    // -1.3.
    const float distance = -KnmFloat3_Length(pointB - c);
    float w1, w2;
    KnmTriangleBarycentric(c, tri, &w1, &w2);
    // At an edge that the flat test picks out, the normal is replaced by the face's own, so a
    // sphere crossing it is not pushed sideways. The points and the distance stay as computed from
    // m0.
    const KnmFloat3 m = KnmTriangleFlatEdgeTest(w1, w2, edgeTypes) ? -n : m0;
    // Only the facet number is set here. The kernel's merge adds the weights, kind and user value,
    // and the dispatch adds the island.
    KnmSubData subA{};
    subA.m_facetId = facet;
    buffer.AddContactPoint(distance, m, c, pointB, subA, KnmSubData{});
    return true;
}
} // namespace

// For callers that have only the angles, in radians. It works out the cosines and sines itself
// instead of using the byte table, and then runs the same test as the kernels. Returns true only
// when a contact was added.
bool KnmContactTriangleSphere(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n,
                              const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, float thickness,
                              float a0, float a1, float a2, uint32_t edgeTypes, float r) {
    const float angle[3] = {a0, a1, a2};
    float c[3], s[3];
    for (int i = 0; i < 3; ++i) c[i] = std::cos(angle[i]), s[i] = std::sin(angle[i]);
    return TriangleSphere(buffer, facet, n, p0, p1, p2, thickness, angle, c, s, edgeTypes, r);
}

// ---- Island kernels --------------------------------------------------------------------------

#define KNM_SPHERE_KERNEL(name, layout)                                                                      \
    uint32_t name(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,                  \
                  const void* island, uint8_t flip, float radius, const KnmTransform3& T) {                  \
        return IslandKernel<SphereFamily, layout>(heap, out, mesh, island, flip, SphereFamily{radius}, T);   \
    }
// Each line makes a function with its layout fixed at compile time, so the run-time switch in
// RunFamily is skipped. The caller has to pass an island of the matching record type.
KNM_SPHERE_KERNEL(KnmContactIslandSphereFloat, 0)
KNM_SPHERE_KERNEL(KnmContactIslandSphereQuantized, 1)
KNM_SPHERE_KERNEL(KnmContactIslandSphereFloatBvh, 2)
KNM_SPHERE_KERNEL(KnmContactIslandSphereQuantizedBvh, 3)
KNM_SPHERE_KERNEL(KnmContactIslandSphereCompact, 7)
#undef KNM_SPHERE_KERNEL

#define KNM_FAMILY_KERNEL(name, layout, Arg, family)                                                         \
    uint32_t name(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,                  \
                  const void* island, uint8_t flip, Arg, const KnmTransform3& T) {                           \
        return IslandKernel<decltype(family), layout>(heap, out, mesh, island, flip, family, T);             \
    }
KNM_FAMILY_KERNEL(KnmContactIslandCapsuleFloat, 0, const KnmCapsule& c, (CapsuleFamily{c, false}))
KNM_FAMILY_KERNEL(KnmContactIslandCapsuleQuantized, 1, const KnmCapsule& c, (CapsuleFamily{c, false}))
KNM_FAMILY_KERNEL(KnmContactIslandCapsuleFloatBvh, 2, const KnmCapsule& c, (CapsuleFamily{c, true}))
KNM_FAMILY_KERNEL(KnmContactIslandCapsuleQuantizedBvh, 3, const KnmCapsule& c, (CapsuleFamily{c, true}))
KNM_FAMILY_KERNEL(KnmContactIslandCapsuleCompact, 7, const KnmCapsule& c, (CapsuleFamily{c, true}))
KNM_FAMILY_KERNEL(KnmContactIslandBoxFloat, 0, const KnmFloat3& h, BoxFamily{h})
KNM_FAMILY_KERNEL(KnmContactIslandBoxQuantized, 1, const KnmFloat3& h, BoxFamily{h})
KNM_FAMILY_KERNEL(KnmContactIslandBoxFloatBvh, 2, const KnmFloat3& h, BoxFamily{h})
KNM_FAMILY_KERNEL(KnmContactIslandBoxQuantizedBvh, 3, const KnmFloat3& h, BoxFamily{h})
KNM_FAMILY_KERNEL(KnmContactIslandBoxCompact, 7, const KnmFloat3& h, BoxFamily{h})
#undef KNM_FAMILY_KERNEL

#include "external/kinemotion2.0/src/knm_large_mesh_contacts_cylinder_convex_core.inl"

// ---- Dispatch operations ---------------------------------------------------------------------

uint32_t KnmContactLargeMeshShape(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& meshShape,
                                  const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform,
                                  const KnmShape& other, const KnmTransform3& otherTransform) {
    // For meshes without trees: it goes through all islands in order and tests each box on the
    // integer grid. The points are added to whatever out already holds, and the result is its
    // total count.
    const ShapeQuery q = MakeShapeQuery(meshShape, meshTransform, other, otherTransform);
    KnmVecInt3 qlo, qhi;
    // The query box is put on the 16-bit grid once, so each island then costs at most six integer
    // comparisons and no decoding.
    KnmQuantizeBoxUnsigned({mesh.m_center, mesh.m_halfExtent}, q.lo, q.hi, &qlo, &qhi);
    const uint32_t layout = FlatLayout(mesh);
    std::optional<KnmContactBuffer> inner;
    for (uint32_t i = 0; i < mesh.m_numIslands; ++i) {
        const uint16_t* b = mesh.m_islandBoxes[i].m_box;
        if (qhi.x < b[0] || b[1] < qlo.x || qhi.y < b[2] || b[3] < qlo.y || qhi.z < b[4] || b[5] < qlo.z)
            continue;
        // The buffer is built for the first island that passes, so a shape that misses them all
        // does not pay for one.
        if (!inner) inner.emplace(heap);
        // Without the reset the points of earlier islands would be merged again, this time under
        // the wrong island number.
        inner->Reset();
        RunKernel(q.args, layout, heap, *inner, mesh, IslandRecord(mesh, layout, i), q.flip, q.T);
        MergeShapePoints(out, *inner, i, q, meshTransform, otherTransform);
    }
    return out.m_numContacts;
}

uint32_t KnmContactLargeMeshShapeBvh(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& meshShape,
                                     const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform,
                                     const KnmShape& other, const KnmTransform3& otherTransform) {
    const ShapeQuery q = MakeShapeQuery(meshShape, meshTransform, other, otherTransform);
    const uint32_t layout = TreeLayout(mesh);
    std::optional<KnmContactBuffer> inner;
    WalkIslandTree(mesh, q.lo, q.hi, [&](uint32_t i) {
        KnmFloat3 lo, hi;
        IslandBox(mesh, layout, i, &lo, &hi);
        // The walk has tested only the box of the node that names this island. The island's own
        // box can rule it out before a kernel is run.
        if (Apart(lo, hi, q.lo, q.hi)) return;
        if (!inner) inner.emplace(heap);
        inner->Reset();
        RunKernel(q.args, layout, heap, *inner, mesh, IslandRecord(mesh, layout, i), q.flip, q.T);
        MergeShapePoints(out, *inner, i, q, meshTransform, otherTransform);
    });
    return out.m_numContacts;
}

uint32_t KnmContactLargeMeshCoreSphere(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& meshShape,
                                       const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform,
                                       const KnmShape& coreSphere, const KnmTransform3& firstPose,
                                       const KnmTransform3& secondPose) {
    const CoreQuery q = MakeCoreQuery(meshShape, meshTransform, coreSphere, firstPose, secondPose);
    // The bounding sphere is widened to a cube, as the island boxes are aligned with the mesh's
    // axes.
    const KnmFloat3 r = {q.R, q.R, q.R};
    KnmVecInt3 qlo, qhi;
    KnmQuantizeBoxUnsigned({mesh.m_center, mesh.m_halfExtent}, q.c - r, q.c + r, &qlo, &qhi);
    const uint32_t layout = FlatLayout(mesh);
    std::optional<KnmContactBuffer> inner;
    for (uint32_t i = 0; i < mesh.m_numIslands; ++i) {
        const uint16_t* b = mesh.m_islandBoxes[i].m_box;
        if (qhi.x < b[0] || b[1] < qlo.x || qhi.y < b[2] || b[3] < qlo.y || qhi.z < b[4] || b[5] < qlo.z)
            continue;
        if (!inner) inner.emplace(heap);
        inner->Reset();
        RunCoreKernel(layout, *inner, mesh, i, q);
        MergeCorePoints(out, *inner, i, q);
    }
    return out.m_numUniqueContacts;
}

uint32_t KnmContactLargeMeshCoreSphereBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                          const KnmShape& meshShape, const KnmLargeTriMesh& mesh,
                                          const KnmTransform3& meshTransform, const KnmShape& coreSphere,
                                          const KnmTransform3& firstPose, const KnmTransform3& secondPose) {
    const CoreQuery q = MakeCoreQuery(meshShape, meshTransform, coreSphere, firstPose, secondPose);
    const KnmFloat3 r = {q.R, q.R, q.R};
    const uint32_t layout = TreeLayout(mesh);
    std::optional<KnmContactBuffer> inner;
    // There is no test of the island's own box here; each island the walk meets goes to the
    // kernel, which gets the bounding sphere.
    WalkIslandTree(mesh, q.c - r, q.c + r, [&](uint32_t i) {
        if (!inner) inner.emplace(heap);
        inner->Reset();
        RunCoreKernel(layout, *inner, mesh, i, q);
        MergeCorePoints(out, *inner, i, q);
    });
    return out.m_numUniqueContacts;
}

void KnmContactCompoundChildIsland(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& child,
                                   uint32_t childIndex, const KnmTransform3& compoundTransform,
                                   const KnmShape& meshShape, const KnmLargeTriMesh& mesh, uint32_t island,
                                   const KnmTransform3& meshTransform) {
    ChildIsland(FlatLayout(mesh), heap, out, child, childIndex, compoundTransform, meshShape, mesh, island,
                meshTransform);
}
void KnmContactCompoundChildIslandBvh(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& child,
                                      uint32_t childIndex, const KnmTransform3& compoundTransform,
                                      const KnmShape& meshShape, const KnmLargeTriMesh& mesh, uint32_t island,
                                      const KnmTransform3& meshTransform) {
    ChildIsland(TreeLayout(mesh), heap, out, child, childIndex, compoundTransform, meshShape, mesh, island,
                meshTransform);
}

uint32_t KnmContactLargeCompoundLargeMesh(KnmHeapManager* heap, KnmContactBuffer& out,
                                          const KnmLargeCompound& compound,
                                          const KnmTransform3& compoundTransform, const KnmShape& meshShape,
                                          const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform) {
    // An empty compound has no root node to start from, so it must be caught before the walk
    // pushes one.
    if (mesh.m_numIslands == 0 || compound.m_root == kKnmCompoundNone) return out.m_numContacts;
    // Takes the mesh's frame to the compound's, the reverse of Tcm in ChildIsland, because here
    // the mesh's boxes are brought to the compound's nodes.
    const Affine Tc =
        AffineOf(KnmTransform3_Mul(KnmTransform3_RigidInverse(compoundTransform), meshTransform));
    for (uint32_t i = 0; i < mesh.m_numIslands; ++i) {
        KnmFloat3 m, h;
        DecodeIslandBox(mesh, mesh.m_islandBoxes[i], &m, &h);
        // A turned box is replaced by the axis-aligned box that contains it. It may meet more
        // nodes than the island does, but it misses none.
        const KnmFloat3 c = Tc.Point(m), e = AbsMul(Tc, h);
        KnmWalkStack<uint32_t, 512> stack;
        stack.Push(compound.m_root);
        while (!stack.Empty()) {
            const KnmCompoundNode& node = compound.m_nodes.Get(stack.Pop());
            if (!BoxMeetsNode(c, e, node)) continue;
            if (node.IsLeaf()) {
                const KnmShape& child = compound.m_shapes.Get(node.m_shapeIndex);
                KnmContactCompoundChildIsland(heap, out, child, node.m_shapeIndex, compoundTransform,
                                              meshShape, mesh, i, meshTransform);
            } else {
                // Child B is pushed first so that child A is taken off the stack first, which
                // fixes the order in which contacts are added.
                stack.Push(node.m_childB);
                stack.Push(node.m_childA);
            }
        }
    }
    return out.m_numContacts;
}

uint32_t KnmContactLargeCompoundLargeMeshBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                             const KnmLargeCompound& compound,
                                             const KnmTransform3& compoundTransform,
                                             const KnmShape& meshShape, const KnmLargeTriMesh& mesh,
                                             const KnmTransform3& meshTransform) {
    if (compound.m_root == kKnmCompoundNone || mesh.m_numIslands == 0 || mesh.m_bvhNodes == nullptr)
        return out.m_numContacts;
    // Descends both trees at once with pairs of one compound node and one mesh node or island. A
    // pair whose boxes are apart drops everything below it on both sides.
    const Affine Tc =
        AffineOf(KnmTransform3_Mul(KnmTransform3_RigidInverse(compoundTransform), meshTransform));
    struct Entry {
        // The mesh number names a tree node or an island, depending on the flag. For a node the
        // box is that of its parent, from which its own is decoded; for an island it is the box of
        // the node that names it.
        uint32_t compoundNode, mesh;
        bool island;
        KnmFloat3 min, max;
    };
    KnmWalkStack<Entry, 512> stack;
    stack.Push(
        {compound.m_root, 0, false, mesh.m_center - mesh.m_halfExtent, mesh.m_center + mesh.m_halfExtent});
    while (!stack.Empty()) {
        const Entry e = stack.Pop();
        const KnmCompoundNode& cn = compound.m_nodes.Get(e.compoundNode);
        // An island entry uses the carried box as it is and leaves both kinds at 2, which means no
        // child. Only a node entry has a box to decode and children to read.
        KnmFloat3 lo = e.min, hi = e.max;
        uint32_t kinds[2] = {2, 2}, child[2] = {0, 0};
        if (!e.island) {
            KnmDecodeTreeNodeBox(e.min, e.max, mesh.m_bvhNodes[e.mesh].m_box, &lo, &hi);
            ChildKinds(mesh.m_bvhNodes[e.mesh], kinds, child);
        }
        const KnmFloat3 m = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
        if (!BoxMeetsNode(Tc.Point(m), AbsMul(Tc, h), cn)) continue;
        if (e.island) {
            if (cn.IsLeaf()) {
                KnmContactCompoundChildIslandBvh(heap, out, compound.m_shapes.Get(cn.m_shapeIndex),
                                                 cn.m_shapeIndex, compoundTransform, meshShape, mesh, e.mesh,
                                                 meshTransform);
            } else {
                // The mesh side can go no further, so only the compound is split, and the island
                // keeps its number and box.
                stack.Push({cn.m_childA, e.mesh, true, e.min, e.max});
                stack.Push({cn.m_childB, e.mesh, true, e.min, e.max});
            }
            continue;
        }
        // Kinds 2 and 3 are no child: a one-island tree names island 0 once.
        for (int side = 0; side < 2; ++side) {
            if (kinds[side] > 1) continue;
            const bool isIsland = kinds[side] == 1;
            // A compound leaf stays in place while the mesh side descends. Otherwise both sides go
            // down one level together, so two mesh children and two compound children make up to
            // four new pairs.
            if (cn.IsLeaf()) {
                stack.Push({e.compoundNode, child[side], isIsland, lo, hi});
            } else {
                stack.Push({cn.m_childA, child[side], isIsland, lo, hi});
                stack.Push({cn.m_childB, child[side], isIsland, lo, hi});
            }
        }
    }
    return out.m_numContacts;
}

// ---- Pair routines ---------------------------------------------------------------------------

#define KNM_MESH_ROUTINE(name)                                                                               \
    void name(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,                           \
              const KnmTransform3& offsetA, const KnmTransform3& worldA, const KnmTransform3& worldAEnd,     \
              int32_t indexA, const KnmShape* shapeB, const KnmTransform3& offsetB,                          \
              const KnmTransform3& worldB, const KnmTransform3& worldBEnd, int32_t indexB, float)

namespace {
// A primitive's transforms without its uniform scale: the dispatch scales its dimensions.
KnmTransform3 Rigid(const KnmShape* s, const KnmTransform3& t) {
    // A convex mesh keeps its scale in the transform because ArgsOf does not scale it. For the
    // others ArgsOf multiplies the dimensions by the same m_scale.x, so leaving it in the
    // transform would apply it twice.
    return s->m_type == kKnmShapeConvexMesh ? t : KnmTransform3_RemoveUniformScale(t, s->m_scale.x);
}

// The pair as the mesh and its other shape, in whichever order the table gave them.
struct MeshPair {
    // The mesh's transforms are kept as given, scale included, while the other shape's have gone
    // through Rigid. The end pose is needed only for the core sphere, and otherFeature is the same
    // for each point of the pair.
    bool meshIsA;
    const KnmShape* meshShape;
    const KnmShape* other;
    const KnmLargeTriMesh* mesh;
    KnmTransform3 meshWorld, meshOffset, otherWorld, otherWorldEnd, otherOffset;
    uint32_t meshIndex;
    KnmSubData otherFeature;
};
MeshPair SidesOf(bool meshIsA, const KnmShape* shapeA, const KnmTransform3& offsetA,
                 const KnmTransform3& worldA, const KnmTransform3& worldAEnd, int32_t indexA,
                 const KnmShape* shapeB, const KnmTransform3& offsetB, const KnmTransform3& worldB,
                 const KnmTransform3& worldBEnd, int32_t indexB) {
    MeshPair s;
    s.meshIsA = meshIsA;
    s.meshShape = meshIsA ? shapeA : shapeB;
    s.other = meshIsA ? shapeB : shapeA;
    // The caller has to make sure beforehand that the chosen side really is a large mesh, as
    // nothing is checked here.
    s.mesh = s.meshShape->GetLargeTriMesh();
    s.meshWorld = meshIsA ? worldA : worldB;
    s.meshOffset = meshIsA ? offsetA : offsetB;
    s.otherWorld = Rigid(s.other, meshIsA ? worldB : worldA);
    s.otherWorldEnd = Rigid(s.other, meshIsA ? worldBEnd : worldAEnd);
    // The offset is treated like the world transform: contact points come back in the frame
    // without scale, so the offset that moves them must have none either.
    s.otherOffset = Rigid(s.other, meshIsA ? offsetB : offsetA);
    s.meshIndex = uint32_t(meshIsA ? indexA : indexB);
    s.otherFeature = KnmShapeSubData(meshIsA ? indexB : indexA, s.other);
    return s;
}
// One point of the dispatch (mesh first) in the pair's order and frames, the mesh's feature
// naming the mesh shape.
template <bool kUnique> void Carry(KnmContactBuffer* out, const MeshPair& s, const KnmContactPoint& p) {
    KnmSubData meshFeature = p.m_subDataA;
    meshFeature.m_leafId = s.meshIndex;
    // The dispatch gives each point in its own shape's frame, and the offsets move them into the
    // frames in which the shapes were placed.
    const KnmFloat3 meshPoint = KnmTransform3_MulFloat3(s.meshOffset, p.m_pointA.v);
    const KnmFloat3 otherPoint = KnmTransform3_MulFloat3(s.otherOffset, p.m_pointB.v);
    // The normal belongs to the order mesh first. It is negated when the mesh is side B, and
    // points and features are exchanged with it; the distance is the same either way.
    const KnmFloat3 n = s.meshIsA ? p.m_normal.v : -p.m_normal.v;
    const KnmFloat3& a = s.meshIsA ? meshPoint : otherPoint;
    const KnmFloat3& b = s.meshIsA ? otherPoint : meshPoint;
    const KnmSubData& fa = s.meshIsA ? meshFeature : s.otherFeature;
    const KnmSubData& fb = s.meshIsA ? s.otherFeature : meshFeature;
    if constexpr (kUnique)
        out->AddContactPointUnique(p.m_distance, n, a, b, fa, fb);
    else
        out->AddContactPoint(p.m_distance, n, a, b, fa, fb);
}
} // namespace

KNM_MESH_ROUTINE(KnmContact_LargeMeshVsShape) {
    // If both shapes are large meshes, A is taken as the mesh. B then matches no case in
    // RunKernel, so the pair gives no contacts.
    const bool meshIsA = shapeA->m_type == kKnmShapeLargeTriMesh;
    if (!meshIsA && shapeB->m_type != kKnmShapeLargeTriMesh) return;
    const MeshPair s = SidesOf(meshIsA, shapeA, offsetA, worldA, worldAEnd, indexA, shapeB, offsetB, worldB,
                               worldBEnd, indexB);
    // The dispatch writes its points mesh first and in shape frames, so they are gathered here and
    // reach the caller's buffer only after Carry has converted them.
    KnmContactBuffer local(heap);
    if (KnmMeshTypeHasTrees(s.mesh->m_type))
        KnmContactLargeMeshShapeBvh(heap, local, *s.meshShape, *s.mesh, s.meshWorld, *s.other, s.otherWorld);
    else
        KnmContactLargeMeshShape(heap, local, *s.meshShape, *s.mesh, s.meshWorld, *s.other, s.otherWorld);
    for (uint32_t k = 0; k < local.m_numContacts; ++k) Carry<false>(out, s, local.m_contacts[k]);
}

KNM_MESH_ROUTINE(KnmContact_LargeMeshVsCoreSphere) {
    // Unlike the general routine, this one checks the types of both sides, since the dispatch
    // reads the other shape as a sphere with two poses.
    const bool meshIsA = shapeA->m_type == kKnmShapeLargeTriMesh && shapeB->m_type == kKnmShapeCoreSphere;
    if (!meshIsA && !(shapeB->m_type == kKnmShapeLargeTriMesh && shapeA->m_type == kKnmShapeCoreSphere))
        return;
    const MeshPair s = SidesOf(meshIsA, shapeA, offsetA, worldA, worldAEnd, indexA, shapeB, offsetB, worldB,
                               worldBEnd, indexB);
    KnmContactBuffer local(heap);
    if (KnmMeshTypeHasTrees(s.mesh->m_type))
        KnmContactLargeMeshCoreSphereBvh(heap, local, *s.meshShape, *s.mesh, s.meshWorld, *s.other,
                                         s.otherWorld, s.otherWorldEnd);
    else
        KnmContactLargeMeshCoreSphere(heap, local, *s.meshShape, *s.mesh, s.meshWorld, *s.other, s.otherWorld,
                                      s.otherWorldEnd);
    // The caller's unique list may already hold points from other pairs. The loop ends when that
    // list is full, so the points left over are dropped.
    for (uint32_t k = 0; k < local.m_numUniqueContacts && out->m_numUniqueContacts < kKnmContactBufferUnique;
         ++k)
        Carry<true>(out, s, local.m_uniqueContacts[k]);
}

namespace {
// The compound as the kernel's first shape, the mesh second; `meshIsA` exchanges the sides.
void CompoundMesh(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* compoundShape,
                  const KnmTransform3& compoundOffset, const KnmTransform3& compoundWorld,
                  const KnmShape* meshShape, const KnmTransform3& meshOffset, const KnmTransform3& meshWorld,
                  int32_t meshIndex, bool meshIsA) {
    const KnmLargeCompound* compound = compoundShape->GetLargeCompound();
    const KnmLargeTriMesh* mesh = meshShape->GetLargeTriMesh();
    KnmContactBuffer local(heap);
    // Whether the mesh has trees decides which record type its islands have, so this choice is
    // needed for correct reading and not only for speed.
    if (KnmMeshTypeHasTrees(mesh->m_type))
        KnmContactLargeCompoundLargeMeshBvh(heap, local, *compound, compoundWorld, *meshShape, *mesh,
                                            meshWorld);
    else if (compound->m_root != kKnmCompoundNone)
        KnmContactLargeCompoundLargeMesh(heap, local, *compound, compoundWorld, *meshShape, *mesh, meshWorld);
    for (uint32_t k = 0; k < local.m_numContacts; ++k) {
        const KnmContactPoint& p = local.m_contacts[k];
        // The kernel put the compound first, so the mesh's feature is in sub-data B. Only that one
        // gets the mesh's index as leaf; the compound's already names the child shape.
        KnmSubData meshFeature = p.m_subDataB;
        meshFeature.m_leafId = uint32_t(meshIndex);
        const KnmFloat3 compoundPoint = KnmTransform3_MulFloat3(compoundOffset, p.m_pointA.v);
        const KnmFloat3 meshPoint = KnmTransform3_MulFloat3(meshOffset, p.m_pointB.v);
        // With the mesh as side A, points and features change places and the normal is negated to
        // match. The distance carries over as it is.
        if (meshIsA)
            out->AddContactPoint(p.m_distance, -p.m_normal.v, meshPoint, compoundPoint, meshFeature,
                                 p.m_subDataA);
        else
            out->AddContactPoint(p.m_distance, p.m_normal.v, compoundPoint, meshPoint, p.m_subDataA,
                                 meshFeature);
    }
}
} // namespace

KNM_MESH_ROUTINE(KnmContact_CompoundVsLargeMesh) {
    (void)worldAEnd, (void)worldBEnd, (void)indexA;
    CompoundMesh(heap, out, shapeA, offsetA, worldA, shapeB, offsetB, worldB, indexB, false);
}
KNM_MESH_ROUTINE(KnmContact_LargeMeshVsCompound) {
    (void)worldAEnd, (void)worldBEnd, (void)indexB;
    // The arguments are passed crosswise: B is the compound and A the mesh. The final true
    // restores the caller's order when the points are written.
    CompoundMesh(heap, out, shapeB, offsetB, worldB, shapeA, offsetA, worldA, indexA, true);
}
