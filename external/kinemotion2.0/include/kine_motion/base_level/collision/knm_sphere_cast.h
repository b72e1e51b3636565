// Sphere casts, one shape at a time: the first fraction of the sweep start → start + direction
// at which a sphere of the input's radius touches the shape, with the contact point and the
// normal from the shape towards the sphere's centre. The output contract is the ray casts'
// (knm_ray_cast.h): only a fraction strictly below the output's is reported, else nothing moves.
//
//   KnmSphereCastOutput out{};  out.m_fraction = 1.0f;
//   KnmSphereCastCapsule(in, out, {halfLength, radius}, capsuleTransform);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sub_data.h"

#include <cstddef>
#include <cstdint>

struct KnmConvexMesh;
struct KnmLargeTriMesh;

// Also called KnmSphereCastQuery.
struct alignas(16) KnmSphereCastInput {
    uint32_t m_carried[4]; // the caller's; no kernel reads them
    KnmVector3 m_startPosition;
    KnmVector3 m_direction; // the sweep: end − start
    float m_radius;
    uint32_t m_carriedTail[2];
};
static_assert(sizeof(KnmSphereCastInput) == 64 && alignof(KnmSphereCastInput) == 16 &&
              offsetof(KnmSphereCastInput, m_startPosition) == 16 &&
              offsetof(KnmSphereCastInput, m_direction) == 32 &&
              offsetof(KnmSphereCastInput, m_radius) == 48);

// Also called KnmSphereCastHit.
struct alignas(16) KnmSphereCastOutput {
    KnmVector3 m_contactPoint;  // world
    KnmVector3 m_contactNormal; // world, unit, from the shape towards the sphere's centre
    float m_fraction;           // in: the bound; out: the contact's fraction
    uint8_t m_reserved[3];      // never touched by a kernel
    uint8_t m_flags;            // bit 0 hit; a hit sets it and keeps the other bits
    KnmSubData m_subData;
};
static_assert(sizeof(KnmSphereCastOutput) == 64 && offsetof(KnmSphereCastOutput, m_fraction) == 32 &&
              offsetof(KnmSphereCastOutput, m_flags) == 39 && offsetof(KnmSphereCastOutput, m_subData) == 40);

// The kernels (any thread, pure, no allocation). Primitives take their dimensions already scaled
// and a rigid transform; capsules and cylinders lie along local x. A start that overlaps gives
// fraction 0. A primitive hit writes only the first sub-data byte (kind 1, bits 4-7 kept).

/// Either sphere type. An overlapping start puts the contact on the cast sphere's surface when the
/// target's surface lies farther than its radius.
bool KnmSphereCastSphere(const KnmSphereCastInput& input, KnmSphereCastOutput& output, const float* radius,
                         const KnmTransform3& transform);
/// Faces, edges (as capsules) and corners (as spheres); a deep contact takes the nearest face.
bool KnmSphereCastBox(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                      const KnmFloat3& halfExtents, const KnmTransform3& transform);
/// {half length, radius}; a half length within 1e-5 of 0 is pushed out to ±1e-5.
bool KnmSphereCastCapsule(const KnmSphereCastInput& input, KnmSphereCastOutput& output, KnmVec2 capsule,
                          const KnmTransform3& transform);
/// dims = {half length, radius}, flat caps; a start overlaps only within the radius of the surface,
/// and a sweep shorter than √1e-5 hits only then.
bool KnmSphereCastCylinder(const KnmSphereCastInput& input, KnmSphereCastOutput& output, const float dims[2],
                           const KnmTransform3& transform);
/// By the linear cast; the transform may carry scale, `mirrored` reverses every facet. Writes
/// kind 2, the facet, the contact's weights and the user value when present. An overlapping
/// start reports fraction 0 on the nearest facet facing the centre whatever the output's fraction.
bool KnmSphereCastConvexMesh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                             const KnmConvexMesh& mesh, const KnmTransform3& transform, bool mirrored);
/// Large meshes by island list or by tree: culled in the mesh frame with `localRadius` (the
/// input's over the least |scale| component), triangles tested in world space, mirrored meshes
/// as (i2, i1, i0). A start within r² + 1e-5 of a front facet reports fraction 0 on the nearest
/// one whatever the bound; within 1e-5 of one fraction the facet facing the sweep most squarely
/// wins. Writes kind 2, the island, the facet (type 7: + 1 for a pair's second triangle), the
/// contact's weights and the user value.
bool KnmSphereCastLargeTriMesh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                               const KnmLargeTriMesh& mesh, const KnmTransform3& transform, bool mirrored,
                               float localRadius);
bool KnmSphereCastLargeTriMeshBvh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                                  const KnmLargeTriMesh& mesh, const KnmTransform3& transform, bool mirrored,
                                  float localRadius);
/// The moving sphere against one triangle: fraction 0 and the true squared distance for a start
/// within r² + 1e-5, else the shifted face or the edges as capsules (a fraction of 1 misses).
bool KnmIntersectMovingSphereTriangle(const KnmFloat3& s, const KnmFloat3& d, float r, const KnmFloat3& v0,
                                      const KnmFloat3& v1, const KnmFloat3& v2, float* fraction,
                                      float* distSq);
/// The tree driver when bit 1 of the mesh type is set, else the list driver.
/// (KnmSphereCastLargeTriMeshDispatch.)
bool KnmCastLargeMesh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                      const KnmLargeTriMesh& mesh, const KnmTransform3& transform, bool mirrored,
                      float localRadius);

// The geometric tests under the kernels, in the shape's frame.

/// A sphere from `start` along `direction` against the box [−e, e]: the first fraction in [0, 1]
/// of contact, 0 when it starts within the radius.
bool KnmIntersectMovingSphereAabb(const KnmFloat3& start, const KnmFloat3& direction, float radius,
                                  const KnmFloat3& halfExtents, float* fraction);
/// The same against the flat-capped cylinder of radius `cylinderRadius` between the cap centres
/// p0 and p1; 0 only when the start centre lies within the radius of the surface.
bool KnmIntersectSweptSphereCylinder(const KnmFloat3& start, const KnmFloat3& sweep, float radius,
                                     const KnmFloat3& p0, const KnmFloat3& p1, float cylinderRadius,
                                     float* fraction);
/// The same against the rim circle of one cap (centre, unit normal, radius), searched from the
/// rim point nearest `seed`: three seeds 27° apart, then at most ten refinements.
bool KnmIntersectSweptSphereRim(const KnmFloat3& seed, const KnmFloat3& start, const KnmFloat3& sweep,
                                float radius, const KnmFloat3& capCentre, const KnmFloat3& capNormal,
                                float rimRadius, float* fraction);
