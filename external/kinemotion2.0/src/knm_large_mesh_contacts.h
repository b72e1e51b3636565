// Contacts against a large triangle mesh: the dispatch that picks the islands a shape's box meets
// and runs the island kernel of the shape's family and the mesh's storage type, the island
// kernels of the sphere, and the sphere's per-triangle test. Every call opens its contact buffers
// on the caller's scratch heap and gives them back before it returns (none when nothing is a
// candidate). Meshes, compounds and shapes are only read: any thread, its own heap.
//
// Conventions of the delivered points: normal from B towards A in world space (unit),
// distance = normal · (world A − world B), each point in its own shape's frame. A primitive's
// dimensions are its stored ones times its scale x, so the transforms given here are rigid for
// primitives; a mesh's transform carries the mesh's per-axis scale (a negative product mirrors it).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_implementation.h"

#include <cstdint>

struct KnmLargeCompound;

/// The mesh (A) against a shape of type 0-4 (B): islands chosen on the unsigned 16-bit island
/// grid (flat types 0, 1) or by the island tree (types 2, 3, 7). Returns out's m_numContacts.
uint32_t KnmContactLargeMeshShape(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& meshShape,
                                  const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform,
                                  const KnmShape& other, const KnmTransform3& otherTransform);
uint32_t KnmContactLargeMeshShapeBvh(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& meshShape,
                                     const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform,
                                     const KnmShape& other, const KnmTransform3& otherTransform);

/// The mesh against a core sphere moving from the first pose to the second: the islands the
/// sweep's bounding sphere meets go to the core-sphere kernels, whose points join out's unique
/// list (at most 128). Returns out's m_numUniqueContacts.
uint32_t KnmContactLargeMeshCoreSphere(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& meshShape,
                                       const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform,
                                       const KnmShape& coreSphere, const KnmTransform3& firstPose,
                                       const KnmTransform3& secondPose);
uint32_t KnmContactLargeMeshCoreSphereBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                          const KnmShape& meshShape, const KnmLargeTriMesh& mesh,
                                          const KnmTransform3& meshTransform, const KnmShape& coreSphere,
                                          const KnmTransform3& firstPose, const KnmTransform3& secondPose);

/// A compound (A) against the mesh (B): every child against every island its box meets. Child
/// points carry kind 3 with the child's shape-pool index; mesh points the island. Returns out's
/// m_numContacts. The flat form expects a compound with a root; the tree form tests it.
uint32_t KnmContactLargeCompoundLargeMesh(KnmHeapManager* heap, KnmContactBuffer& out,
                                          const KnmLargeCompound& compound,
                                          const KnmTransform3& compoundTransform, const KnmShape& meshShape,
                                          const KnmLargeTriMesh& mesh, const KnmTransform3& meshTransform);
uint32_t KnmContactLargeCompoundLargeMeshBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                             const KnmLargeCompound& compound,
                                             const KnmTransform3& compoundTransform,
                                             const KnmShape& meshShape, const KnmLargeTriMesh& mesh,
                                             const KnmTransform3& meshTransform);
/// One child (A, in the compound's frame) against one island (B).
void KnmContactCompoundChildIsland(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& child,
                                   uint32_t childIndex, const KnmTransform3& compoundTransform,
                                   const KnmShape& meshShape, const KnmLargeTriMesh& mesh, uint32_t island,
                                   const KnmTransform3& meshTransform);
void KnmContactCompoundChildIslandBvh(KnmHeapManager* heap, KnmContactBuffer& out, const KnmShape& child,
                                      uint32_t childIndex, const KnmTransform3& compoundTransform,
                                      const KnmShape& meshShape, const KnmLargeTriMesh& mesh, uint32_t island,
                                      const KnmTransform3& meshTransform);

/// One facet against a sphere of radius r at the origin (everything in the sphere's frame): the
/// facet is a slab `thickness` deep below its face; edge planes tilt back by their angles when
/// a convex edge carries a positive one. Adds at most one point (point A on the triangle, point B
/// on the sphere, normal from the sphere towards the mesh); true when it did.
bool KnmContactTriangleSphere(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n,
                              const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, float thickness,
                              float a0, float a1, float a2, uint32_t edgeTypes, float r);

/// The sphere's island kernels, one per storage type (0, 1, 2, 3, 7). The island is the record of
/// the type's form; T places the sphere in the mesh's frame. They add the island's reduced
/// points to out (normal in the mesh's frame, not renormalised; point A in the mesh's frame,
/// point B in the sphere's) and return out's m_numContacts, or 0 with nothing taken from the heap
/// when no facet is a candidate.
uint32_t KnmContactIslandSphereFloat(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,
                                     const void* island, uint8_t flip, float radius, const KnmTransform3& T);
uint32_t KnmContactIslandSphereQuantized(KnmHeapManager* heap, KnmContactBuffer& out,
                                         const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                         float radius, const KnmTransform3& T);
uint32_t KnmContactIslandSphereFloatBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                        const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                        float radius, const KnmTransform3& T);
uint32_t KnmContactIslandSphereQuantizedBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                            const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                            float radius, const KnmTransform3& T);
uint32_t KnmContactIslandSphereCompact(KnmHeapManager* heap, KnmContactBuffer& out,
                                       const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                       float radius, const KnmTransform3& T);

/// A capsule as its mesh kernels take it: the segment from (+h, 0, 0) to (−h, 0, 0), radius r.
struct KnmCapsule {
    float m_halfLength;
    float m_radius;
};

/// One facet against a capsule (capsule's frame) or a box centred at the origin (box's frame).
/// The facet is a solid `thickness` deep whose walls all tilt by their own angles when an edge
/// with its low type bit set carries a positive one. False when an axis separates them (nothing
/// added); otherwise one to four points (A on the triangle, B on the shape, normal from the shape
/// towards the mesh, or −n at a feature whose edges are all flat). Only the facet's low 8 bits
/// are kept.
bool KnmContactTriangleCapsule(KnmContactBuffer& buffer, uint32_t facet, const KnmFloat3& n,
                               const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, float thickness,
                               const float angle[3], uint32_t edgeTypes, float halfLength, float radius);
bool KnmContactTriangleBox(KnmContactBuffer& buffer, uint32_t facet, const KnmFloat3& n, const KnmFloat3& p0,
                           const KnmFloat3& p1, const KnmFloat3& p2, float thickness, const float angle[3],
                           uint32_t edgeTypes, const KnmFloat3& halfExtents);

/// The capsule's and the box's island kernels, as the sphere's. The capsule is bounded by a cube
/// of half side h + r in the flat types and by its own box in the tree types; the box by its
/// exact turned box in every type.
uint32_t KnmContactIslandCapsuleFloat(KnmHeapManager* heap, KnmContactBuffer& out,
                                      const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                      const KnmCapsule& capsule, const KnmTransform3& T);
uint32_t KnmContactIslandCapsuleQuantized(KnmHeapManager* heap, KnmContactBuffer& out,
                                          const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                          const KnmCapsule& capsule, const KnmTransform3& T);
uint32_t KnmContactIslandCapsuleFloatBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                         const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                         const KnmCapsule& capsule, const KnmTransform3& T);
uint32_t KnmContactIslandCapsuleQuantizedBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                             const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                             const KnmCapsule& capsule, const KnmTransform3& T);
uint32_t KnmContactIslandCapsuleCompact(KnmHeapManager* heap, KnmContactBuffer& out,
                                        const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                        const KnmCapsule& capsule, const KnmTransform3& T);
uint32_t KnmContactIslandBoxFloat(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,
                                  const void* island, uint8_t flip, const KnmFloat3& halfExtents,
                                  const KnmTransform3& T);
uint32_t KnmContactIslandBoxQuantized(KnmHeapManager* heap, KnmContactBuffer& out,
                                      const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                      const KnmFloat3& halfExtents, const KnmTransform3& T);
uint32_t KnmContactIslandBoxFloatBvh(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,
                                     const void* island, uint8_t flip, const KnmFloat3& halfExtents,
                                     const KnmTransform3& T);
uint32_t KnmContactIslandBoxQuantizedBvh(KnmHeapManager* heap, KnmContactBuffer& out,
                                         const KnmLargeTriMesh& mesh, const void* island, uint8_t flip,
                                         const KnmFloat3& halfExtents, const KnmTransform3& T);
uint32_t KnmContactIslandBoxCompact(KnmHeapManager* heap, KnmContactBuffer& out, const KnmLargeTriMesh& mesh,
                                    const void* island, uint8_t flip, const KnmFloat3& halfExtents,
                                    const KnmTransform3& T);

/// 1 when the product of the mesh shape's scale factors is not ≥ 0 (a NaN product mirrors too).
inline uint8_t KnmMeshFlip(const KnmShape& meshShape) {
    const float p = meshShape.m_scale.x * meshShape.m_scale.y * meshShape.m_scale.z;
    return p >= 0.0f ? 0 : 1;
}
