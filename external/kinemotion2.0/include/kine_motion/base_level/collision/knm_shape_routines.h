// The shape dispatch tables: one ray-cast and one sphere-cast routine per shape type and one
// contact routine per ordered pair of types, 17 slots per index (types 0-16; the pair table row
// by row, row = type of A). Slots 8-15 start with routines that do nothing, slot 16 empty.
// Read without locks by every collision thread; written only before collision runs.
//
//   KnmGetContactRoutine(a.m_type, b.m_type)(heap, &contacts, &a, offsetA, worldA, worldA, 0,
//                                            &b, offsetB, worldB, worldB, 0, 0.0f);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_implementation.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"

#include <cstdint>

// Also called KnmRayCastShapeFn and KnmSphereCastShapeFn.
using KnmRayCastRoutine = bool (*)(const KnmRayCastInput* input, KnmRayCastOutput* output,
                                   const KnmShape* shape, const KnmTransform3& transform);
using KnmSphereCastRoutine = bool (*)(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                      const KnmShape* shape, const KnmTransform3& transform);
/// A point is made only for a distance strictly below the threshold (every caller passes 0).
using KnmContactRoutine = void (*)(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                   const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                   const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                   const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                   const KnmTransform3& worldBEnd, int32_t indexB, float threshold);

constexpr uint32_t kKnmShapeRoutineSlots = 17;
extern KnmRayCastRoutine KnmRayCastRoutineTable[kKnmShapeRoutineSlots];
extern KnmSphereCastRoutine KnmSphereCastRoutineTable[kKnmShapeRoutineSlots];
extern KnmContactRoutine (&KnmContactRoutineTable)[kKnmShapeRoutineSlots * kKnmShapeRoutineSlots];

/// KNM_ERR_OUT_OF_RANGE, nothing stored, for a type of 17 or more. The getters do not check.
KnmStatus KnmSetRayCastRoutine(uint8_t type, KnmRayCastRoutine routine);
KnmRayCastRoutine KnmGetRayCastRoutine(uint8_t type);
KnmStatus KnmSetSphereCastRoutine(uint8_t type, KnmSphereCastRoutine routine);
KnmSphereCastRoutine KnmGetSphereCastRoutine(uint8_t type);
KnmStatus KnmSetContactRoutine(uint8_t typeA, uint8_t typeB, KnmContactRoutine routine);
KnmContactRoutine KnmGetContactRoutine(uint8_t typeA, uint8_t typeB);
/// The per-type routines the cast tables start with.
bool KnmShapeRayCast_Sphere(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                            const KnmTransform3& t);
bool KnmShapeRayCast_Box(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                         const KnmTransform3& t);
bool KnmShapeRayCast_Capsule(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                             const KnmTransform3& t);
bool KnmShapeRayCast_Cylinder(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                              const KnmTransform3& t);
bool KnmShapeRayCast_ConvexMesh(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                                const KnmTransform3& t);
bool KnmShapeRayCast_LargeTriMesh(const KnmRayCastInput* input, KnmRayCastOutput* output,
                                  const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeRayCast_LargeCompound(const KnmRayCastInput* input, KnmRayCastOutput* output,
                                   const KnmShape* shape, const KnmTransform3& t);
// Also called KnmCastNothing (the entries casts pass through).
bool KnmShapeRayCast_None(const KnmRayCastInput* input, KnmRayCastOutput* output, const KnmShape* shape,
                          const KnmTransform3& t);
bool KnmShapeSphereCast_Sphere(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                               const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeSphereCast_Box(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                            const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeSphereCast_Capsule(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeSphereCast_Cylinder(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                 const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeSphereCast_ConvexMesh(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                   const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeSphereCast_LargeTriMesh(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                     const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeSphereCast_LargeCompound(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                                      const KnmShape* shape, const KnmTransform3& t);
bool KnmShapeSphereCast_None(const KnmSphereCastInput* input, KnmSphereCastOutput* output,
                             const KnmShape* shape, const KnmTransform3& t);
/// Adds no point (pairs of the free types, mesh against mesh, core sphere against core sphere).
void KnmContact_None(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                     const KnmTransform3& offsetA, const KnmTransform3& worldA,
                     const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                     const KnmTransform3& offsetB, const KnmTransform3& worldB,
                     const KnmTransform3& worldBEnd, int32_t indexB, float threshold);

/// Calls the pair's routine; asserts that its slot holds one.
void KnmDispatchContact(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                        const KnmTransform3& offsetA, const KnmTransform3& worldA,
                        const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                        const KnmTransform3& offsetB, const KnmTransform3& worldB,
                        const KnmTransform3& worldBEnd, int32_t indexB, float threshold);

/// The axis columns divided by the uniform scale, the translation kept.
KnmTransform3 KnmTransform3_RemoveUniformScale(const KnmTransform3& t, float scale);
/// Capsule {half length, radius} (along the capsule's local x) against a sphere: the distance
/// from the sphere's centre to the core segment minus both radii; the normal from the segment
/// point to the centre, (1, 0, 0) when they are within 1e-3; points in each shape's frame. Above
/// 1e38 only the distance. (KnmClosestCapsuleSphere of the contact routines.)
float knmClosestCapsuleSphere(KnmFloat3* normal, KnmFloat3* pointCapsule, KnmFloat3* pointSphere,
                              const float* capsule, const KnmTransform3& capsuleTransform,
                              const float* radius, const KnmTransform3& sphereTransform);
/// The feature of a whole primitive: kind 1, the shape's index in its collidable, its user data.
KnmSubData KnmShapeSubData(int32_t index, const KnmShape* shape);
/// The rotation taking the local x axis onto the unit direction from `from` to `to`:
/// (0, −u.z/s, u.y/s, s/2) with s = √(2 + 2 u.x); the identity for points within 1e-5 of each
/// other, the half turn about z (0, 0, 1, 0) for a direction of exactly −x (s from the stable
/// form of 1 + u.x when s falls below 0.01).
KnmQuat KnmShortestArcFromX(const KnmFloat3& from, const KnmFloat3& to);

// The continuous routines of a core sphere against another shape. They add a speculative point
// to the unique list only while the two are apart, marking the other shape's feature with the
// override bit when the core sphere's path over the step (a capsule from its transform to its
// step-end transform) reaches that shape.
void KnmContact_SphereVsCoreSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                   const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                   const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                   const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                   const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CoreSphereVsSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                   const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                   const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                   const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                   const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_BoxVsCoreSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CoreSphereVsBox(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CapsuleVsCoreSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                    const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                    const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                    const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                    const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CoreSphereVsCapsule(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                    const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                    const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                    const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                    const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
/// The distance solver's routines (geometry as stored, transforms with their scale); the path
/// marks the other side when the second run finds the swept capsule touching it.
void KnmContact_CylinderVsCoreSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                     const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                     const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                     const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                     const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CoreSphereVsCylinder(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                     const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                     const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                     const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                     const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_ConvexVsCoreSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                   const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                   const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                   const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                   const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CoreSphereVsConvex(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                   const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                   const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                   const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                   const KnmTransform3& worldBEnd, int32_t indexB, float threshold);

// The routines of pairs with a large mesh (either order): the mesh dispatch's points in the pair's
// frames, the mesh's feature naming the mesh shape's index. Against a core sphere: the unique list.
void KnmContact_LargeMeshVsShape(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                 const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                 const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                 const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                 const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_LargeMeshVsCoreSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                      const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                      const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                      const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                      const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_LargeMeshVsCompound(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                    const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                    const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                    const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                    const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CompoundVsLargeMesh(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                    const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                    const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                    const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                    const KnmTransform3& worldBEnd, int32_t indexB, float threshold);

// The routines of a large compound (either order): each child goes through this table, and the
// points come back in the pair's frames with the child named in the compound's sub-data.
/// Against a primitive or a convex mesh: the reduced set.
void KnmContact_CompoundVsShape(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
void KnmContact_CompoundVsCompound(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                   const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                   const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                   const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                   const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
/// Against a core sphere: the unique list, a point per child the sphere's path comes near.
void KnmContact_CompoundVsCoreSphere(KnmHeapManager* heap, KnmContactBuffer* out, const KnmShape* shapeA,
                                     const KnmTransform3& offsetA, const KnmTransform3& worldA,
                                     const KnmTransform3& worldAEnd, int32_t indexA, const KnmShape* shapeB,
                                     const KnmTransform3& offsetB, const KnmTransform3& worldB,
                                     const KnmTransform3& worldBEnd, int32_t indexB, float threshold);
