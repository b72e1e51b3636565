/*
 * Supplies the storage sizes for the mesh types, packs a tree node's box into six bytes relative
 * to its parent, and frees the buffers of large and convex meshes. The three size functions switch
 * on the same type value and must agree on the layout of each type, with 0 for an unknown one. The
 * release functions free the buffers and zero the counts but leave the mesh struct itself to its
 * owner.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"

#include <cmath>

uint32_t KnmMeshFacetBytes(uint32_t type) {
    switch (type) {
    case kKnmMeshTypeFloat:
        return sizeof(KnmIslandFacet0);
    case kKnmMeshTypeQuantized:
        return sizeof(KnmIslandFacet1);
    case kKnmMeshTypeBvhFloat:
        return sizeof(KnmIslandFacet2);
    case kKnmMeshTypeBvhQuantized:
        return sizeof(KnmIslandFacet3);
    case kKnmMeshTypeCompressed:
        return sizeof(KnmIslandFacetPair);
    default:
        return 0;
    }
}

uint32_t KnmMeshVertexBytes(uint32_t type) {
    switch (type) {
    case kKnmMeshTypeFloat:
    case kKnmMeshTypeBvhFloat:
        return sizeof(KnmFloat3);
    case kKnmMeshTypeQuantized:
    case kKnmMeshTypeBvhQuantized:
    case kKnmMeshTypeCompressed:
        return sizeof(KnmQuantPoint16);
    default:
        return 0;
    }
}

uint32_t KnmMeshIslandBytes(uint32_t type) {
    switch (type) {
    case kKnmMeshTypeFloat:
    case kKnmMeshTypeQuantized:
        return sizeof(KnmMeshIslandFlat);
    case kKnmMeshTypeBvhFloat:
    case kKnmMeshTypeBvhQuantized:
        return sizeof(KnmMeshIslandTree);
    case kKnmMeshTypeCompressed:
        return sizeof(KnmMeshIslandCompact);
    default:
        return 0;
    }
}

namespace {

// Packs an inset from the parent's side as a fraction of 255, rounded down so that the box does
// not shrink. A distance of 3 in an extent of 10 gives 76.5, stored as 76, or 75 with lower set,
// which widens it by one more step.
uint8_t TreeByte(float distance, float extent, bool lower) {
    // A flat parent has no extent to divide by; 0 then means no inset.
    float t = extent > 0.0f ? distance / extent : 0.0f;
    if (!(t > 0.0f)) t = 0.0f; // NaN too
    if (t > 1.0f) t = 1.0f;
    const auto q = static_cast<uint8_t>(std::floor(t * 255.0f));
    return lower && q != 0 ? static_cast<uint8_t>(q - 1) : q;
}

} // namespace

void KnmQuantizeTreeNodeBox(KnmFloat3 parentMin, KnmFloat3 parentMax, KnmFloat3 min, KnmFloat3 max,
                            bool facetTree, uint8_t box[6]) {
    const float pmin[3] = {parentMin.x, parentMin.y, parentMin.z},
                pmax[3] = {parentMax.x, parentMax.y, parentMax.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    for (int k = 0; k < 3; ++k) {
        const float e = pmax[k] - pmin[k];
        box[k] = TreeByte(lo[k] - pmin[k], e, facetTree);
        // The upper side is measured downwards from the parent's maximum, so six zeros stand for
        // the whole parent box.
        box[3 + k] = TreeByte(pmax[k] - hi[k], e, facetTree);
    }
}

namespace {

// The pointer is taken by reference and cleared, so releasing the same mesh twice does not free a
// buffer twice.
template <class T> void FreeAndClear(T*& p) {
    if (p != nullptr) Knm_AlignedFree(p);
    p = nullptr;
}

} // namespace

void KnmReleaseLargeTriMesh(KnmLargeTriMesh* mesh) {
    FreeAndClear(mesh->m_facetBuffer);
    FreeAndClear(mesh->m_edgeBuffer);
    FreeAndClear(mesh->m_vertexBuffer);
    FreeAndClear(mesh->m_facetBvhBuffer);
    FreeAndClear(mesh->m_islandBoxes);
    FreeAndClear(mesh->m_islands);
    FreeAndClear(mesh->m_bvhNodes);
    mesh->m_numIslands = 0;
    mesh->m_numBvhNodes = 0;
}

void KnmReleaseConvexMesh(KnmConvexMesh* mesh) {
    FreeAndClear(mesh->m_facetUserData);
    FreeAndClear(mesh->m_vertices);
    FreeAndClear(mesh->m_indices);
    mesh->m_numVerts = 0;
    mesh->m_numIndices = 0;
}
