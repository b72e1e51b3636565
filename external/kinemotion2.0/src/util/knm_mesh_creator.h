// The mesh builders: an indexed triangle list to a KnmConvexMesh or a KnmLargeTriMesh in the
// storage type its flags choose. Only tools and tests build meshes; the game reads blobs.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include <cstdint>

struct KnmConvexMeshParam {
    uint32_t flags;
    const void* vertices; // x, y, z floats every vertexStride bytes
    uint32_t numVerts;
    const void* indices;
    uint32_t numTriangles;
    uint32_t vertexStride;
    uint32_t indexStride;
    const char* name;
    const uint32_t* userData; // one per triangle, or null

    /// KNM_OK or KNM_ERR_INVALID_FLAG.
    KnmStatus Check() const;
};

struct KnmLargeMeshParam {
    uint32_t flags;
    const void* vertices;
    uint32_t numVerts;
    const void* indices;
    const uint32_t* userData;
    uint32_t numTriangles;
    uint32_t vertexStride;
    uint32_t indexStride;
    uint32_t numFacetsLimit; // most triangles per island, 1..64
    float minFacetArea;      // also the weld distance: kept when |cross| ≥ it, welds closer than it
    float thickness;
    const char* name;

    KnmStatus Check() const;
};

constexpr uint32_t kKnmLargeMeshMaxVerts = 0xbfff40;
constexpr uint32_t kKnmLargeMeshMaxTriangles = 0x3fffc0;

/// Index k (0-2) of triangle tri: u32 when wide, else u16, at tri × stride bytes.
uint32_t KnmMeshIndexAt(const void* indices, uint32_t stride, bool wide, uint32_t tri, uint32_t k);
/// Every index below numVerts; KNM_ERR_INVALID_INDEX otherwise.
KnmStatus KnmCheckMeshIndices(const KnmLargeMeshParam& param);

/// On failure the mesh holds nothing to free.
KnmStatus KnmCreateConvexMesh(KnmConvexMesh* mesh, const KnmConvexMeshParam& param);
/// On failure the mesh is released (pointers null, counts 0).
KnmStatus KnmCreateLargeTriMesh(KnmLargeTriMesh* mesh, const KnmLargeMeshParam& param);
