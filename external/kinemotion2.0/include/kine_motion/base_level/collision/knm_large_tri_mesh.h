// The library's triangle geometry: KnmConvexMesh (a hull of at most 64 triangles) and
// KnmLargeTriMesh (a static mesh split into islands of at most 64 facets, in one of five storage
// types), with their island, facet, edge and tree records. All multi-byte values little-endian.
// The mesh owns its buffers (library allocation hooks); an island's arrays are slices of them.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"

#include <cstddef>
#include <cstdint>

// Also known as m_aabbHalf (the half extent).
struct KnmConvexMesh {
    uint8_t* m_indices; // 3 per triangle
    KnmFloat3* m_vertices;
    uint32_t* m_facetUserData; // one per triangle, or null
    KnmFloat3 m_halfExtent;    // largest |x|, |y|, |z| over the vertices
    uint8_t m_numVerts;        // ≤ kKnmConvexMaxVerts
    uint8_t m_numIndices;      // ≤ kKnmConvexMaxIndices, a multiple of 3

    /// Size of the "KMCV" blob the writer produces.
    uint32_t SerializedBytes() const;
};
constexpr uint32_t kKnmConvexMaxVerts = 192;
constexpr uint32_t kKnmConvexMaxIndices = 192;

// Storage types (m_type): bit 0 quantised vertices, bit 1 island and facet trees.
enum : uint32_t {
    kKnmMeshTypeFloat = 0,
    kKnmMeshTypeQuantized = 1,
    kKnmMeshTypeBvhFloat = 2,
    kKnmMeshTypeBvhQuantized = 3,
    kKnmMeshTypeCompressed = 7, // facet pairs, no edge records
};
inline bool KnmMeshTypeHasTrees(uint32_t type) {
    return (type & 2u) != 0;
}
inline bool KnmMeshTypeIsQuantized(uint32_t type) {
    return (type & 1u) != 0;
}

// Creation flags of the mesh builders. The last four choose a large mesh's storage type.
enum : uint32_t {
    kKnmMeshFlagReverseWinding = 0x1, // corners taken 2, 1, 0
    kKnmMeshFlagIndex16 = 0x2,
    kKnmMeshFlagIndex32 = 0x4,
    kKnmMeshFlagRemoveDegenerate = 0x8,
    kKnmMeshFlagEdgeAngles = 0x10,
    kKnmMeshFlagIslandBvh = 0x20,
    kKnmMeshFlagQuantize = 0x40,
    kKnmMeshFlagVerbose = 0x80,
    kKnmMeshFlagCompact = 0x100, // only together with the tree and quantise flags
};
/// 7 when the tree, quantise and compact flags are all set; otherwise quantise adds 1 and trees
/// add 2. Other bits are ignored.
inline uint32_t KnmMeshTypeFromFlags(uint32_t flags) {
    constexpr uint32_t compact = kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagCompact;
    if ((flags & compact) == compact) return kKnmMeshTypeCompressed;
    return ((flags & kKnmMeshFlagQuantize) ? kKnmMeshTypeQuantized : 0u) |
           ((flags & kKnmMeshFlagIslandBvh) ? kKnmMeshTypeBvhFloat : 0u);
}

constexpr uint32_t kKnmMeshIslandMaxFacets = 64;
constexpr uint32_t kKnmMeshIslandMaxVerts = 192;
constexpr uint32_t kKnmMeshIslandMaxEdges = 192;

// Tree node flags: the left or right reference is a leaf (island or facet record); the node has
// one leaf only (a tree over a single leaf: flags 9, left 0, right 0, zero box).
enum : uint8_t {
    kKnmBvhFlagLeftLeaf = 1,
    kKnmBvhFlagRightLeaf = 4,
    kKnmBvhFlagSingleLeaf = 8,
};

// Island tree node (also called the mesh tree node). The box bytes are min x, y, z, max x, y, z,
// quantised against the parent's decoded box; the root's box bytes are 0 (the mesh box).
struct KnmLargeMeshBvhNode {
    uint16_t m_left;
    uint16_t m_right;
    uint8_t m_flags;
    uint8_t m_pad0[3];
    uint8_t m_box[6];
    uint8_t m_pad1[2];
};
// Facet tree node (also KnmMeshBvhNode). Child bytes are one lower than the island rule.
struct KnmIslandBvhNode {
    uint8_t m_flags;
    uint8_t m_left;
    uint8_t m_right;
    uint8_t m_box[6];
};
// Island box of types 0 and 1: min x, max x, min y, max y, min z, max z; 16-byte entries.
struct KnmMeshIslandBox {
    uint16_t m_box[6];
    uint32_t m_pad;
};

struct KnmIslandEdge {
    uint8_t m_v0, m_v1; // smaller, larger island-local vertex number
    uint8_t m_kind;     // 0, 1 or 2
    uint8_t m_angle;    // half the dihedral angle × 162.33804, or 0
};
struct KnmIslandFacet0 {
    KnmFloat3 m_normal;
    KnmFloat3 m_halfExtent;
    KnmFloat3 m_center;
    float m_thickness;
    uint8_t m_verts[3];
    uint8_t m_edges[3]; // edge k joins corners k and k + 1 mod 3
    uint8_t m_pad[2];
    uint32_t m_userData;
};
struct KnmIslandFacet1 {
    int16_t m_normal[2]; // polar, azimuth
    int16_t m_halfExtent[3];
    int16_t m_center[3];
    int16_t m_thickness;
    uint8_t m_verts[3];
    uint8_t m_edges[3];
    uint32_t m_userData;
};
struct KnmIslandFacet2 {
    KnmFloat3 m_normal;
    float m_thickness;
    uint8_t m_verts[3];
    uint8_t m_edges[3];
    uint8_t m_pad[2];
    uint32_t m_userData;
};
struct KnmIslandFacet3 {
    int16_t m_normal[2];
    int16_t m_thickness;
    uint8_t m_verts[3];
    uint8_t m_edges[3];
    uint32_t m_userData;
};
// One triangle, or two sharing an edge. m_firstTriangle: bit 15 pair, bits 0-5 the island-local
// number of the record's first triangle.
struct KnmIslandFacetPair {
    uint16_t m_edgeKinds; // two bits per edge from bit 0
    uint16_t m_firstTriangle;
    uint8_t m_verts[4];
    uint32_t m_userData0;
    uint32_t m_userData1; // 0 for a single triangle
};
constexpr uint16_t kKnmFacetPairBit = 0x8000;
constexpr uint16_t kKnmFacetPairTriangleMask = 0x3F;

// Islands (the three forms of KnmMeshIsland). Types 0 and 1.
struct KnmMeshIslandFlat {
    uint8_t m_numVerts, m_numEdges, m_numFacets;
    uint8_t m_pad[5];
    void* m_edges;
    void* m_facets;
    void* m_verts;
};
// Types 2 and 3.
struct KnmMeshIslandTree {
    uint8_t m_numVerts, m_numEdges, m_numFacets;
    uint8_t m_pad0;
    KnmFloat3 m_aabbMin;
    KnmFloat3 m_aabbMax;
    uint8_t m_pad1[4];
    void* m_edges;
    void* m_facets;
    void* m_verts;
    KnmIslandBvhNode* m_bvhNodes;
};
// Type 7: slices packed back to back, found by index.
struct KnmMeshIslandCompact {
    uint8_t m_numVerts, m_numEdges, m_numFacets; // m_numFacets counts pair records
    uint8_t m_pad0;
    KnmFloat3 m_aabbMin;
    KnmFloat3 m_aabbMax;
    uint32_t m_firstFacet;
    uint32_t m_firstVertex;
    uint32_t m_firstNode;
};
static_assert(sizeof(KnmLargeMeshBvhNode) == 16 && offsetof(KnmLargeMeshBvhNode, m_flags) == 4 &&
              offsetof(KnmLargeMeshBvhNode, m_box) == 8);
static_assert(sizeof(KnmIslandBvhNode) == 9 && alignof(KnmIslandBvhNode) == 1 &&
              offsetof(KnmIslandBvhNode, m_box) == 3);
static_assert(sizeof(KnmMeshIslandBox) == 16);
static_assert(sizeof(KnmMeshIslandFlat) == 32 && offsetof(KnmMeshIslandFlat, m_facets) == 16 &&
              offsetof(KnmMeshIslandFlat, m_verts) == 24);
static_assert(sizeof(KnmMeshIslandTree) == 64 && offsetof(KnmMeshIslandTree, m_aabbMin) == 4 &&
              offsetof(KnmMeshIslandTree, m_facets) == 40 && offsetof(KnmMeshIslandTree, m_bvhNodes) == 56);
static_assert(sizeof(KnmMeshIslandCompact) == 40 && offsetof(KnmMeshIslandCompact, m_firstFacet) == 28 &&
              offsetof(KnmMeshIslandCompact, m_firstNode) == 36);
static_assert(sizeof(KnmIslandEdge) == 4 && sizeof(KnmIslandFacet0) == 52 && sizeof(KnmIslandFacet1) == 28 &&
              sizeof(KnmIslandFacet2) == 28 && sizeof(KnmIslandFacet3) == 16 &&
              sizeof(KnmIslandFacetPair) == 16);
static_assert(offsetof(KnmIslandFacet0, m_verts) == 40 && offsetof(KnmIslandFacet0, m_userData) == 48 &&
              offsetof(KnmIslandFacet1, m_center) == 10 && offsetof(KnmIslandFacet1, m_verts) == 18 &&
              offsetof(KnmIslandFacet1, m_userData) == 24 && offsetof(KnmIslandFacet2, m_verts) == 16 &&
              offsetof(KnmIslandFacet3, m_verts) == 6 && offsetof(KnmIslandFacet3, m_userData) == 12 &&
              offsetof(KnmIslandFacetPair, m_verts) == 4 && offsetof(KnmIslandFacetPair, m_userData1) == 12);

// Also known as m_layout, m_half, m_thicknessScale (= m_radius), m_aabbCenter and m_aabbHalf.
struct KnmLargeTriMesh {
    uint32_t m_type;
    float m_thickness;
    KnmFloat3 m_center;
    KnmFloat3 m_halfExtent;
    float m_radius; // |m_halfExtent|
    uint16_t m_numIslands;
    KnmMeshIslandBox* m_islandBoxes; // types 0, 1
    uint32_t m_numBvhNodes;          // types 2, 3, 7: max(numIslands − 1, 1)
    KnmLargeMeshBvhNode* m_bvhNodes; // types 2, 3, 7
    uint8_t* m_facetBuffer;
    uint8_t* m_edgeBuffer;
    uint8_t* m_vertexBuffer;
    uint8_t* m_facetBvhBuffer; // types 2, 3, 7
    void* m_islands;           // numIslands records of the type's island form
    uint32_t m_facetBytes, m_edgeBytes, m_vertexBytes, m_facetBvhBytes;

    /// Size of the "KMLM" blob the writer produces.
    uint32_t SerializedBytes() const;
};

/// How far a decoded tree box may fall short of the exact box it stands for, per side.
#define KDX_KNM_MESH_CREATE_EPSILON 1.0e-4f

/// A child box in tree-node bytes (min x, y, z, max x, y, z) against its parent's decoded box:
/// floor(clamp((min − pmin)/e, 0, 1)·255) and floor(clamp((pmax − max)/e, 0, 1)·255), e the
/// parent's extent (0 on a flat axis). Facet-tree bytes are then lowered by 1 where not 0, so
/// the decoded box grows to hold the facet whatever the rounding.
void KnmQuantizeTreeNodeBox(KnmFloat3 parentMin, KnmFloat3 parentMax, KnmFloat3 min, KnmFloat3 max,
                            bool facetTree, uint8_t box[6]);
/// pmin + q·(1/255)·e and pmax − q·(1/255)·e.
/// Inline: every tree walk decodes a box per node.
[[gnu::always_inline]] inline void KnmDecodeTreeNodeBox(KnmFloat3 parentMin, KnmFloat3 parentMax,
                                                        const uint8_t box[6], KnmFloat3* min,
                                                        KnmFloat3* max) {
    const KnmFloat3 e = parentMax - parentMin;
    const float step = 0.003921569f;
    *min = {parentMin.x + box[0] * step * e.x, parentMin.y + box[1] * step * e.y,
            parentMin.z + box[2] * step * e.z};
    *max = {parentMax.x - box[3] * step * e.x, parentMax.y - box[4] * step * e.y,
            parentMax.z - box[5] * step * e.z};
}

/// Bytes of one facet record (pair record for type 7) and one vertex in memory; 0 for a type
/// that does not exist.
uint32_t KnmMeshFacetBytes(uint32_t type);
uint32_t KnmMeshVertexBytes(uint32_t type);
/// Bytes of one island record of the type's form; 0 for a type that does not exist.
uint32_t KnmMeshIslandBytes(uint32_t type);

/// Frees every buffer that is set (through the library's free hook), clears it and the counts.
/// Safe on a partly built or cleared mesh.
void KnmReleaseLargeTriMesh(KnmLargeTriMesh* mesh);
void KnmReleaseConvexMesh(KnmConvexMesh* mesh);
