// The large-mesh build pass: a working record over the caller's triangle list that keeps the
// facets, welds close vertices, finds edges and neighbours, derives edge and vertex geometry,
// thins slabs that reach into geometry below, and groups the facets into islands under a tree.
// The mesh creator reads its result. Records point into the record's own arrays, which are all
// sized before anything links into them.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_array.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

enum : int32_t {
    kKnmEdgeFlat = 0,
    kKnmEdgeConvex = 1, // also every edge with one facet
    kKnmEdgeConcave = 2,
};

struct KnmMeshVertex {
    uint32_t vertId;
    uint8_t merged; // merged into a lower vertex, or used by no facet
    KnmFloat3 position;
    KnmFloat3 normal;
};

struct KnmMeshEdge {
    uint32_t vertId[2];  // lower, higher
    uint32_t edgeId[2];  // slot in the first and second facet
    uint32_t facetId[2]; // second is 0 while the edge has one facet
    int32_t numFacets;
    int32_t type;
    float angle; // half the fold angle, radians
    KnmFloat3 direction;
    KnmMeshEdge* next; // hash bucket chain
};

struct KnmMeshFacet {
    KnmMeshVertex* v[3];
    KnmMeshEdge* e[3]; // e[i] joins v[i] and v[i + 1]
    uint32_t facetId;
    int32_t neighbour[3];
    int32_t neighbourEdge[3];
    float thickness;
    float areaSq;
    uint8_t removed;
    uint32_t userValue;
    KnmFloat3 normal;
    KnmFloat3 aabbMin, aabbMax; // with the slab
    KnmMeshFacet* next;         // island-node list

    /// Raises the smaller edge angle at corner k until the corner's side-plane line leans more
    /// than theta from straight down, at most 12 times.
    void TiltCornerEdges(float theta, uint32_t k);
    uint32_t FindCorner(uint32_t vertId) const;
};

struct KnmMeshFacetLink {
    KnmMeshFacet* facet;
    KnmMeshFacetLink* next;
};

struct KnmMeshIslandNode {
    KnmFloat3 aabbMin, aabbMax;
    KnmMeshIslandNode* child[2];
    KnmMeshIslandNode* parent;
    KnmMeshFacet* facets;
    uint32_t numFacets;
    uint32_t islandId;
    uint32_t memo; // the creator's
};

// A facet as the island split reads it, kept in list order in one array so that every level of
// the split reads memory in sequence rather than chasing facet links.
struct KnmMeshSplitItem {
    KnmMeshFacet* facet;
    float sum[3]; // aabbMin + aabbMax
    KnmFloat3 lo, hi;
};

// Also known as the mesh analysis.
struct KnmMeshInternal {
    KnmArray<KnmMeshVertex> vertices;
    KnmArray<KnmMeshFacet> facets;
    KnmArray<KnmMeshEdge> edges;
    KnmArray<KnmMeshEdge*> edgeHash;
    KnmArray<KnmMeshFacetLink> facetLinks;
    KnmArray<KnmMeshFacetLink*> vertexFacets;
    KnmArray<KnmMeshIslandNode> nodes;
    KnmArray<KnmMeshIslandNode*> islands;
    KnmArray<KnmMeshIslandNode*> subMeshes;
    uint32_t numIslands = 0;
    uint32_t numBvhNodes = 0;
    uint32_t numSubMeshes = 0;
    KnmFloat3 aabbMin{}, aabbMax{};
    uint32_t weldWarnings = 0; // edges met by more than two facets

    /// Every array empty with room for 100.
    bool Create();
    void Destroy();

    /// KNM_OK, KNM_ERR_INVALID_VALUE (no facet kept), KNM_ERR_INVALID_FLAG (no index width),
    /// KNM_ERR_OUT_OF_BUFFER.
    KnmStatus Build(const KnmLargeMeshParam& param);
    /// With `leafOrder`, which then holds every leaf's facets in list order, leaf after leaf by
    /// island id.
    KnmStatus BuildIslandTree(const KnmLargeMeshParam& param, KnmArray<KnmMeshFacet*>* leafOrder = nullptr);
    /// Splits the node over items [begin, begin + numFacets), the node's facets in list order.
    KnmStatus SplitIslandNode(uint32_t limit, KnmArrayPair<KnmSortEntry>& scratch,
                              KnmArray<struct KnmMeshSplitItem>& items, KnmMeshIslandNode* node,
                              uint32_t begin, KnmArray<KnmMeshFacet*>* leafOrder = nullptr);
    void ComputeEdgeAndVertexInfo();
    /// `leafOrder`, when given, is the tree's as BuildIslandTree left it.
    KnmStatus AdjustThickness(float limit, const KnmArray<KnmMeshFacet*>* leafOrder = nullptr);
    /// AdjustThickness facet pair by facet pair, as the pass is defined, when `useBlocks` is
    /// false (the form the faster one must match; exposed so tests compare the two).
    KnmStatus AdjustThicknessWith(float limit, bool useBlocks,
                                  const KnmArray<KnmMeshFacet*>* leafOrder = nullptr);
    /// The pass's first step: around every vertex where two facets form a ridge, the facets'
    /// corner edges are raised.
    void TiltRidgeCorners();
    /// The facet pairs of leaf a with leaf b, or of a leaf with itself (a = b).
    void ThinLeafPairs(KnmMeshIslandNode* a, KnmMeshIslandNode* b, float limit, void* slabBlocks);
    void ComputeFacetBounds();
};

/// The uniform-grid weld and the plain pairwise loop it must match: vertex m joins the first
/// earlier unmerged vertex closer than `distance`. Exposed so tests compare the two.
KnmStatus KnmMeshWeldVertices(KnmMeshInternal* mesh, float distance, bool verbose);
void KnmMeshWeldVerticesReference(KnmMeshInternal* mesh, float distance, bool verbose);

// Geometry both parts of the build pass work out alike.
namespace knm_mesh_build_detail {

inline constexpr float kThird = 0.33333334f;
inline constexpr float kBig = 1e38f;

// A sum that vanishes has no direction: the zero vector rather than 0/0.
inline KnmFloat3 Unit(KnmFloat3 v) {
    const float l2 = KnmFloat3_LengthSq(v);
    if (!(l2 >= 1e-12f)) return {0.0f, 0.0f, 0.0f};
    return KnmFloat3_Normalize(v);
}
inline float ClampedAcos(float c) {
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}
inline KnmFloat3 Centroid(const KnmMeshFacet& f) {
    return (f.v[0]->position + f.v[1]->position + f.v[2]->position) * kThird;
}

} // namespace knm_mesh_build_detail

bool knmMeshFacetLiesUnder(const KnmMeshFacet& a, const KnmMeshFacet& b, float* gap);
bool knmMeshFacetsAreNeighbours(const KnmMeshFacet& a, const KnmMeshFacet& b, const KnmMeshInternal& mesh);
void knmMeshThinFacetPair(KnmMeshFacet& a, KnmMeshFacet& b, float limit);
