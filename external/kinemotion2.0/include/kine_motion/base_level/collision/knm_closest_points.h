// Closed-form closest (or deepest) points of the simple shape pairs: sphere-sphere,
// capsule-capsule, box-sphere and box-capsule. The signed distance is returned (a gap is
// positive); the normal is a unit world vector from A towards B; each point is in its own
// shape's frame. A separation above 1e38 is returned at once with nothing written. Capsules lie
// along their local x axis: {half length of the core segment, radius}. Pure functions.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

float KnmSphereSphereDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* radiusA,
                              const KnmTransform3& transformA, const float* radiusB, const KnmTransform3& transformB);
float KnmCapsuleCapsuleDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* capsuleA,
                                const KnmTransform3& transformA, const float* capsuleB,
                                const KnmTransform3& transformB);
/// The box is shape A.
float KnmBoxSphereDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* halfExtents,
                           const KnmTransform3& boxTransform, const float* radius, const KnmTransform3& sphereTransform);
/// The box is shape A: a separating-axis search on the capsule's core segment, then a local
/// search between the segment and the box face that faces it.
float KnmBoxCapsuleDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* halfExtents,
                            const KnmTransform3& boxTransform, const float* capsule,
                            const KnmTransform3& capsuleTransform);

/// Two rigid boxes: the separating axis of the fifteen candidates, then a local search between
/// the two faces that look at each other. Overlapping boxes answer the (negative) gap of the
/// axis of least penetration.
float KnmBoxBoxDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* halfExtentsA,
                        const KnmTransform3& transformA, const float* halfExtentsB, const KnmTransform3& transformB);

/// The columns of a transform's rotation and its translation, as plain floats.
struct KnmFrame {
    KnmFloat3 axis[3];
    KnmFloat3 origin;
};
KnmFrame KnmFrame_Of(const KnmTransform3& t);
/// R v and Rᵀ v for the frame's rotation R.
KnmFloat3 KnmFrame_Rotate(const KnmFrame& f, KnmFloat3 v);
KnmFloat3 KnmFrame_Unrotate(const KnmFrame& f, KnmFloat3 v);
