// Cylinders, convex meshes and core spheres against large triangle meshes: the per-facet tests
// and the island kernels of the three families (kernel body and dispatch in
// knm_large_mesh_contacts.cpp). Pure functions of their arguments: any thread, its own buffer.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include <cstdint>

/// One facet against a cylinder at the origin with its axis along x (everything in the
/// cylinder's frame; cylinder = half length, radius; KnmCylinder). The facet's solid is a
/// tetrahedron behind its face. Adds at most one point (A on the mesh side, B on the cylinder,
/// normal from the cylinder towards the facet); true when it did.
bool KnmContactTriangleCylinder(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n,
                                const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2,
                                float thickness, uint32_t edgeTypes, const KnmVec2& cylinder);

/// One facet against a convex mesh placed by T, everything in the mesh's frame. Adds at most one
/// point (A on the triangle's side in the mesh's frame, B on the hull in its own frame, normal
/// from the hull towards the triangle); true when it did.
bool KnmContactTriangleConvex(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n,
                              const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, float margin,
                              uint32_t edgeTypes, const KnmConvexMesh& convex, const KnmTransform3& T);

/// The axis of largest separation between a sphere of radius r at the origin and the triangle:
/// face, corners, then edge lines (not clamped); the earlier axis wins a tie. Normal from the
/// sphere towards the triangle, A on the triangle's plane, edge line or corner, B on the sphere.
void KnmContactTriangleCoreSphere(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                                  const KnmFloat3& n, const KnmFloat3& v0, const KnmFloat3& v1,
                                  const KnmFloat3& v2, uint32_t edgeTypes, float r);
/// The path S → S + D against the triangle: true with *value written (the distance of the plane
/// crossing from the triangle, or S's signed height when the path does not approach the face).
bool KnmSegmentTriangleCrossing(const KnmFloat3& S, const KnmFloat3& D, const KnmFloat3& v0,
                                const KnmFloat3& v1, const KnmFloat3& v2, float* value);

/// The cylinder's island kernels, one per storage type; the arguments and result of the sphere's
/// (T places the cylinder in the mesh's frame).
uint32_t KnmContactIslandCylinderFloat(KnmHeapManager* heap, KnmContactBuffer& out,
                                       const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                       const KnmVec2& cylinder, const KnmTransform3& T);
uint32_t KnmContactIslandCylinderQuantized(KnmHeapManager* heap, KnmContactBuffer& out,
                                           const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                           const KnmVec2& cylinder, const KnmTransform3& T);
uint32_t KnmContactIslandCylinderFloatBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                          const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                          const KnmVec2& cylinder, const KnmTransform3& T);
uint32_t KnmContactIslandCylinderQuantizedBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                              const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                              const KnmVec2& cylinder, const KnmTransform3& T);
uint32_t KnmContactIslandCylinderCompact(KnmHeapManager* heap, KnmContactBuffer& out,
                                         const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                         const KnmVec2& cylinder, const KnmTransform3& T);

/// The convex mesh's island kernels: the mesh's frame throughout (no per-facet transform), the
/// flip not read, points merged unchanged.
uint32_t KnmContactIslandConvexFloat(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,
                                     const void* island, uint8_t flip, const KnmConvexMesh& convex,
                                     const KnmTransform3& T);
uint32_t KnmContactIslandConvexQuantized(KnmHeapManager* heap, KnmContactBuffer& out,
                                         const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                         const KnmConvexMesh& convex, const KnmTransform3& T);
uint32_t KnmContactIslandConvexFloatBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                        const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                        const KnmConvexMesh& convex, const KnmTransform3& T);
uint32_t KnmContactIslandConvexQuantizedBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                            const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                            const KnmConvexMesh& convex, const KnmTransform3& T);
uint32_t KnmContactIslandConvexCompact(KnmHeapManager* heap, KnmContactBuffer& out,
                                       const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                       const KnmConvexMesh& convex, const KnmTransform3& T);

/// The core sphere's island kernels: a sphere of radius r moving from T0 to T1 (mesh space),
/// its sweep bounded by the sphere (c, R). Accepted points go straight into buffer's unique list
/// (at most 128; no buffer of their own, nothing taken from a heap), in the sphere's frame at
/// T0. Return buffer's m_numUniqueContacts.
uint32_t KnmContactIslandCoreSphereFloat(KnmContactBuffer& buffer, const KnmLargeTriMesh& mesh,
                                         const void* island, uint8_t flip, float r, const KnmTransform3& T0,
                                         const KnmTransform3& T1, const KnmFloat3& c, float R);
uint32_t KnmContactIslandCoreSphereQuantized(KnmContactBuffer& buffer, const KnmLargeTriMesh& mesh,
                                             const void* island, uint8_t flip, float r,
                                             const KnmTransform3& T0, const KnmTransform3& T1,
                                             const KnmFloat3& c, float R);
uint32_t KnmContactIslandCoreSphereFloatBvh(KnmContactBuffer& buffer, const KnmLargeTriMesh& mesh,
                                            const void* island, uint8_t flip, float r,
                                            const KnmTransform3& T0, const KnmTransform3& T1,
                                            const KnmFloat3& c, float R);
uint32_t KnmContactIslandCoreSphereQuantizedBvh(KnmContactBuffer& buffer, const KnmLargeTriMesh& mesh,
                                                const void* island, uint8_t flip, float r,
                                                const KnmTransform3& T0, const KnmTransform3& T1,
                                                const KnmFloat3& c, float R);
uint32_t KnmContactIslandCoreSphereCompact(KnmContactBuffer& buffer, const KnmLargeTriMesh& mesh,
                                           const void* island, uint8_t flip, float r, const KnmTransform3& T0,
                                           const KnmTransform3& T1, const KnmFloat3& c, float R);
