// The mesh blobs: "KMCV" for a KnmConvexMesh, "KMLM" for a KnmLargeTriMesh. Self-contained,
// little-endian, unaligned; version bytes 0, 7. The readers take outside data: they check every
// count, index, slice and tree before handing out a mesh, and on any failure free what they took
// and leave the mesh cleared.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include <cstdint>

constexpr uint32_t kKnmLargeMeshHeaderBytes = 64;
constexpr uint32_t kKnmConvexMeshHeaderBytes = 36;
/// Deepest island or facet tree a reader accepts.
constexpr uint32_t kKnmMeshTreeMaxDepth = 100;

/// The blob comes from the allocation hook (alignment 16) and belongs to the caller.
/// KNM_ERR_OUT_OF_BUFFER when it cannot be allocated; the mesh is never changed.
KnmStatus KnmWriteConvexMesh(const KnmConvexMesh* mesh, uint8_t** blob, uint32_t* size);
KnmStatus KnmWriteLargeTriMesh(const KnmLargeTriMesh* mesh, uint8_t** blob, uint32_t* size);

/// KNM_ERR_INVALID_VALUE (short, truncated, wrong size, counts, indices, slices or trees),
/// KNM_ERR_INVALID_MAGIC, KNM_ERR_INVALID_VERSION, KNM_ERR_OUT_OF_BUFFER (allocation).
/// The mesh's arrays are its own (release with KnmReleaseConvexMesh / KnmReleaseLargeTriMesh).
KnmStatus KnmReadConvexMesh(KnmConvexMesh* mesh, const void* data, uint32_t size);
KnmStatus KnmReadLargeTriMesh(KnmLargeTriMesh* mesh, const void* data, uint32_t size);
