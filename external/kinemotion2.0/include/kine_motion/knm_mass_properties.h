// Mass and inertia of solid primitives, and the two tensor operations that combine shapes into
// one body: rotating a tensor into another frame and moving it to another reference point.
// Tensors are about the shape's centre; every primitive tensor is written as the identity and
// then its diagonal, so off-diagonal elements are exactly 0. Single precision, pure, any thread.
//
//   const float m = KnmCalcMassBox(density, {hx, hy, hz});
//   KnmMatrix3 inertia, turned, moved;
//   KnmCalcInertiaBox(&inertia, {hx, hy, hz}, m);
//   KnmRotateInertia(&turned, inertia, childRotation);         // R·I·Rᵀ
//   KnmShiftInertia(&moved, m, turned, childOffset);           // about the parent's centre
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include <cstdint>

constexpr float kKnmOneTwelfth = 0.083333336f;
constexpr float kKnmFourThirdsPi = 4.1887903f;
constexpr float kKnmPi = 3.1415927f;

float KnmCalcMassBox(float density, const KnmFloat3& halfExtents);
KnmMatrix3* KnmCalcInertiaBox(KnmMatrix3* out, const KnmFloat3& halfExtents, float mass);
float KnmCalcMassSphere(float density, float radius);
KnmMatrix3* KnmCalcInertiaSphere(KnmMatrix3* out, float radius, float mass);

/// Cylinders and capsules lie along `axis` (0, 1 or 2; any other value is taken as 2).
float KnmCalcMassCylinder(float density, float halfLength, float radius);
KnmMatrix3* KnmCalcInertiaCylinder(KnmMatrix3* out, float halfLength, float radius, float mass, int32_t axis);
KnmMatrix3* KnmCalcInertiaCylinderX(KnmMatrix3* out, float halfLength, float radius, float mass);
KnmMatrix3* KnmCalcInertiaCylinderY(KnmMatrix3* out, float halfLength, float radius, float mass);
KnmMatrix3* KnmCalcInertiaCylinderZ(KnmMatrix3* out, float halfLength, float radius, float mass);

/// A cylinder of half length h with a hemisphere of radius r on each end: density·π·r²(2h + 4r/3).
float KnmCalcMassCapsule(float density, float halfLength, float radius);
/// The mass divides by volume between the cylinder and the caps; the caps' tensor is taken about
/// the capsule's centre.
KnmMatrix3* KnmCalcInertiaCapsule(KnmMatrix3* out, float halfLength, float radius, float mass, int32_t axis);
KnmMatrix3* KnmCalcInertiaCapsuleX(KnmMatrix3* out, float halfLength, float radius, float mass);
KnmMatrix3* KnmCalcInertiaCapsuleY(KnmMatrix3* out, float halfLength, float radius, float mass);
KnmMatrix3* KnmCalcInertiaCapsuleZ(KnmMatrix3* out, float halfLength, float radius, float mass);

/// out = (R·I)·Rᵀ; `out` may be either operand.
KnmMatrix3* KnmRotateInertia(KnmMatrix3* out, const KnmMatrix3& inertia, const KnmMatrix3& rotation);
/// out = I + m·([r]×ᵀ·[r]×): the tensor about a point displaced by r (parallel axes).
KnmMatrix3* KnmShiftInertia(KnmMatrix3* out, float mass, const KnmMatrix3& inertia, const KnmFloat3& offset);
