/*
 * Works out mass from density and the inertia tensor about the centre of mass for solid boxes,
 * spheres, cylinders and capsules, then turns or moves such tensors. Mass and inertia are separate
 * steps: the caller passes the mass into the inertia function, which scales linearly with it.
 * Shape tensors are diagonal in the shape's own frame and are built through one shared helper. To
 * place one in a compound, rotate it first and shift it afterwards, with the offset given in the
 * rotated frame. Results go to the caller's matrix, whose pointer is returned.
 */
#include "external/kinemotion2.0/include/kine_motion/knm_mass_properties.h"

#include <emmintrin.h>

namespace {

KnmMatrix3* Diagonal(KnmMatrix3* out, float a, float b, float c) {
    // The identity with its diagonal replaced: off-diagonals and fourth lanes are exactly 0.
    out->col[0] = _mm_setr_ps(a, 0.0f, 0.0f, 0.0f);
    out->col[1] = _mm_setr_ps(0.0f, b, 0.0f, 0.0f);
    out->col[2] = _mm_setr_ps(0.0f, 0.0f, c, 0.0f);
    return out;
}

KnmMatrix3* AxisDiagonal(KnmMatrix3* out, float across, float along, int32_t axis) {
    float d[3] = {across, across, across};
    // Any axis other than 0 or 1, negative values included, selects Z, so the index stays within
    // d.
    d[axis == 0 || axis == 1 ? axis : 2] = along;
    return Diagonal(out, d[0], d[1], d[2]);
}

/// M·v for a column-major 3x3 (lanes 0-2 of each column).
__m128 Apply(const KnmMatrix3& m, __m128 v) {
    // Spreads one component of v over a whole register per column; v's fourth lane is never read.
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.col[0], x), _mm_mul_ps(m.col[1], y)), _mm_mul_ps(m.col[2], z));
}

} // namespace

// The half extents give edges of 2h, hence the 8: density 2 with h = (1, 0.5, 0.5) gives 2 · 8 ·
// 0.25 = 4.
float KnmCalcMassBox(float density, const KnmFloat3& h) {
    return density * 8.0f * h.x * h.y * h.z;
}

KnmMatrix3* KnmCalcInertiaBox(KnmMatrix3* out, const KnmFloat3& h, float mass) {
    const float k = mass * kKnmOneTwelfth;
    const float x = 2.0f * h.x, y = 2.0f * h.y, z = 2.0f * h.z;
    return Diagonal(out, k * (y * y + z * z), k * (x * x + z * z), k * (x * x + y * y));
}

float KnmCalcMassSphere(float density, float radius) {
    return density * kKnmFourThirdsPi * radius * radius * radius;
}

KnmMatrix3* KnmCalcInertiaSphere(KnmMatrix3* out, float radius, float mass) {
    const float i = 0.4f * mass * radius * radius;
    return Diagonal(out, i, i, i);
}

float KnmCalcMassCylinder(float density, float halfLength, float radius) {
    return density * kKnmPi * radius * radius * (2.0f * halfLength);
}

// The usual m(3r² + L²)/12 with L = 2·halfLength, so L² becomes 4·halfLength². Mass 12, halfLength
// 1 and radius 2 give 16 across and 24 along.
KnmMatrix3* KnmCalcInertiaCylinder(KnmMatrix3* out, float halfLength, float radius, float mass,
                                   int32_t axis) {
    const float across = (4.0f * halfLength * halfLength + 3.0f * radius * radius) * (mass * kKnmOneTwelfth);
    const float along = mass * radius * radius * 0.5f;
    return AxisDiagonal(out, across, along, axis);
}

KnmMatrix3* KnmCalcInertiaCylinderX(KnmMatrix3* out, float halfLength, float radius, float mass) {
    return KnmCalcInertiaCylinder(out, halfLength, radius, mass, 0);
}
KnmMatrix3* KnmCalcInertiaCylinderY(KnmMatrix3* out, float halfLength, float radius, float mass) {
    return KnmCalcInertiaCylinder(out, halfLength, radius, mass, 1);
}
KnmMatrix3* KnmCalcInertiaCylinderZ(KnmMatrix3* out, float halfLength, float radius, float mass) {
    return KnmCalcInertiaCylinder(out, halfLength, radius, mass, 2);
}

// The two half-sphere caps form one sphere, whose volume equals that of a cylinder of radius r and
// length 4r/3. halfLength therefore leaves the caps out.
float KnmCalcMassCapsule(float density, float halfLength, float radius) {
    return density * kKnmPi * radius * radius * (2.0f * halfLength + 4.0f * radius / 3.0f);
}

KnmMatrix3* KnmCalcInertiaCapsule(KnmMatrix3* out, float halfLength, float radius, float mass, int32_t axis) {
    const float h = halfLength, r = radius;
    const float cylinderLength = 2.0f * h, capsLength = 4.0f * r / 3.0f;
    const float total = cylinderLength + capsLength;
    // Volumes share the factor π·r², so lengths divide the mass; a point has all of it in caps.
    const float cylinder = total > 0.0f ? mass * (cylinderLength / total) : 0.0f;
    const float caps = mass - cylinder;
    const float r2 = r * r;
    const float along = cylinder * r2 * 0.5f + caps * (2.0f * r2 / 5.0f);
    // A half-sphere's centroid lies 3r/8 beyond its flat face. Moving its inertia from there to
    // the capsule's centre cancels the (3r/8)² terms and leaves h² + 2·h·3r/8, which is the 3hr/4
    // here.
    const float across =
        cylinder * (h * h / 3.0f + r2 / 4.0f) + caps * (2.0f * r2 / 5.0f + h * h + 3.0f * h * r / 4.0f);
    return AxisDiagonal(out, across, along, axis);
}

KnmMatrix3* KnmCalcInertiaCapsuleX(KnmMatrix3* out, float halfLength, float radius, float mass) {
    return KnmCalcInertiaCapsule(out, halfLength, radius, mass, 0);
}
KnmMatrix3* KnmCalcInertiaCapsuleY(KnmMatrix3* out, float halfLength, float radius, float mass) {
    return KnmCalcInertiaCapsule(out, halfLength, radius, mass, 1);
}
KnmMatrix3* KnmCalcInertiaCapsuleZ(KnmMatrix3* out, float halfLength, float radius, float mass) {
    return KnmCalcInertiaCapsule(out, halfLength, radius, mass, 2);
}

// Computes R·I·Rᵀ. The product is built in a local and stored last, so out may be the same matrix
// as either input.
KnmMatrix3* KnmRotateInertia(KnmMatrix3* out, const KnmMatrix3& inertia, const KnmMatrix3& rotation) {
    KnmMatrix3 ri;
    for (int j = 0; j < 3; ++j) ri.col[j] = Apply(rotation, inertia.col[j]);
    // Column j of (R·I)·Rᵀ is (R·I) times row j of R.
    alignas(16) float r[3][4];
    for (int j = 0; j < 3; ++j) _mm_store_ps(r[j], rotation.col[j]);
    KnmMatrix3 result;
    for (int j = 0; j < 3; ++j) result.col[j] = Apply(ri, _mm_setr_ps(r[0][j], r[1][j], r[2][j], 0.0f));
    // Clears the fourth lanes, which would otherwise carry whatever the inputs' fourth lanes
    // produced.
    for (int j = 0; j < 3; ++j)
        result.col[j] = _mm_and_ps(result.col[j], _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    *out = result;
    return out;
}

// Parallel axis theorem: inertia must be about the centre of mass, and the sign of r does not
// matter. Mass 3 and r = (0, 0, 2) add 12 to xx and yy and nothing to zz.
KnmMatrix3* KnmShiftInertia(KnmMatrix3* out, float mass, const KnmMatrix3& inertia, const KnmFloat3& r) {
    const float x = r.x, y = r.y, z = r.z;
    // [r]×ᵀ·[r]×, formed first, then scaled by the mass and added element by element.
    const float p[3][3] = {{z * z + y * y, -(x * y), -(x * z)},
                           {-(x * y), z * z + x * x, -(y * z)},
                           {-(x * z), -(y * z), y * y + x * x}};
    KnmMatrix3 result;
    for (int j = 0; j < 3; ++j) {
        const __m128 shift = _mm_setr_ps(mass * p[0][j], mass * p[1][j], mass * p[2][j], 0.0f);
        result.col[j] = _mm_add_ps(inertia.col[j], shift);
    }
    *out = result;
    return out;
}
