/*
 * Computes vector, quaternion and matrix operations one value at a time, on SSE registers and
 * plain floats. Matrices are held by columns, so applying one is a weighted sum of its columns.
 * Both transform inverses invert the 3x3 part first and then carry the negated translation through
 * the result. The scaled affine record is held by rows instead, with the translation in their w
 * lanes and a separate scale that acts before the rows. No state is shared between calls.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include <cmath>
#include <cstdint>

using namespace knm;

KnmFloat3 KnmFloat3_SafeNormalize(KnmFloat3 v) {
    const float sq = KnmFloat3_LengthSq(v);
    // The negated test also catches NaN. Lengths up to about 0.001 fall back to +X, so (0,
    // -0.0005, 0) gives (1, 0, 0) and not -Y.
    if (!(sq > 1.0e-6f)) return {1.0f, 0.0f, 0.0f};
    const float l = std::sqrt(sq);
    return {v.x / l, v.y / l, v.z / l};
}

float Knm_Floor(float v) {
    // Only values inside the 32-bit range go through an integer.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return v;
    const float t = static_cast<float>(static_cast<int32_t>(v));
    // The cast truncates towards zero, so a negative value with a fraction needs one step down:
    // -2.5 gives t = -2 and returns -3, while -3.0 equals its t and stays.
    return (v < 0.0f && t != v) ? t - 1.0f : t;
}

KnmFloat3 KnmTriangle_Normal(KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2) {
    return KnmFloat3_Normalize(KnmFloat3_Cross(p1 - p0, p2 - p0));
}

// The point is the centroid, so it lies inside the triangle. Swapping p1 and p2 flips the normal
// but keeps the point.
void KnmTriangle_Plane(KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2, KnmFloat3* normal, KnmFloat3* point) {
    *normal = KnmTriangle_Normal(p0, p1, p2);
    *point = (p0 + p1 + p2) * 0.33333334f;
}

KnmVecInt3 KnmVecInt3_FromFloat3(KnmFloat3 f) {
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), ToInt(Set(f.x, f.y, f.z, 0.0f)));
    return {i[0], i[1], i[2], 0};
}

// A vertical direction has no finite slope and reports 0, as does a NaN x; a NaN y still passes
// through.
float KnmVec2_Slope(KnmVec2 v) {
    if (v.x == 0.0f || std::isnan(v.x)) return 0.0f;
    return v.y / v.x;
}

// The tangent term of p1 is subtracted because h11 is kept positive here. At t = 0.5 the weights
// are 0.5, 0.5, 0.125 and -0.125. t is not clamped, so values outside 0..1 extrapolate.
KnmVec2 KnmVec2_Hermite(KnmVec2 p0, KnmVec2 p1, KnmVec2 m0, KnmVec2 m1, float t) {
    const float e = 1.0f - t;
    const float h00 = (2.0f * t + 1.0f) * e * e;
    const float h01 = (2.0f * e + 1.0f) * t * t;
    const float h10 = e * e * t;
    const float h11 = e * t * t;
    return {h00 * p0.x + h01 * p1.x + h10 * m0.x - h11 * m1.x,
            h00 * p0.y + h01 * p1.y + h10 * m0.y - h11 * m1.y};
}

// Computes q·v·q*, with w cleared on the way in so a stray lane cannot mix into the product. q
// must be unit, or the result is scaled by |q|².
KnmVector3 KnmQuat_Rotate(KnmQuat q, KnmVector3 v) {
    const KnmQuat p = {ClearW(v.m)};
    return {ClearW(KnmQuat_Mul(KnmQuat_Mul(q, p), KnmQuat_Conjugate(q)).m)};
}

KnmQuat KnmQuat_Normalize(KnmQuat q) {
    alignas(16) float f[4];
    _mm_store_ps(f, q.m);
    const float n = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + f[3] * f[3]);
    return {Set(f[0] / n, f[1] / n, f[2] / n, f[3] / n)};
}

// The axis must be unit length for the quaternion to be unit. A half turn about Z gives (0, 0, 1,
// 0) up to rounding.
KnmQuat KnmQuat_FromAxisAngle(KnmFloat3 axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {Set(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f))};
}

// For unit a and b at angle θ, g is 2·cos(θ/2) and the cross product has length sin θ, so dividing
// by g leaves sin(θ/2) along the axis. At 90 degrees g is 1.4142 and w is 0.7071. The vectors must
// not be opposite, where g reaches 0.
KnmQuat KnmQuat_ShortestArc(KnmFloat3 a, KnmFloat3 b) {
    const float g = std::sqrt(2.0f + 2.0f * KnmFloat3_Dot(a, b));
    const KnmFloat3 c = KnmFloat3_Cross(a, b);
    return {Set(c.x / g, c.y / g, c.z / g, g / 2.0f)};
}

KnmQuat KnmQuat_Slerp(KnmQuat q1, KnmQuat q2, float t) {
    float d = X(Dot4(q1.m, q2.m));
    __m128 a = q1.m;
    // q and -q are the same rotation; flipping q1 makes the blend take the shorter way, so t = 0
    // then returns -q1.
    if (d < 0.0f) {
        a = Neg(a);
        d = -d;
    }
    float w1, w2;
    // Near-equal inputs blend linearly, as sin(theta) is close to 0 there. This also keeps a dot
    // product rounded past 1 away from acos. The blend is not renormalised: at d = 0.999 and t =
    // 0.5 its length is about 0.99975.
    if (d >= 0.999f) {
        w1 = 1.0f - t;
        w2 = t;
    } else {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        w1 = std::sin((1.0f - t) * theta) / s;
        w2 = std::sin(t * theta) / s;
    }
    return {Add(Mul(Splat(w1), a), Mul(Splat(w2), q2.m))};
}

void KnmQuat_ToAxisAngle(KnmQuat q, float* angle, KnmFloat3* axis) {
    alignas(16) float f[4];
    _mm_store_ps(f, q.m);
    const float w = f[3];
    // For a unit q, turns below about 0.009 rad count as none and report the X axis, since too
    // little of the vector part is left to define one. A w near -1, a full turn, is treated alike.
    if (std::fabs(w) >= 0.99999f || f[0] * f[0] + f[1] * f[1] + f[2] * f[2] <= 1e-5f) {
        *angle = 0.0f;
        *axis = {1.0f, 0.0f, 0.0f};
        return;
    }
    const float a = std::acos(w), s = std::sin(a);
    *axis = std::fabs(s) <= 1e-10f ? KnmFloat3{f[0], f[1], f[2]} : KnmFloat3{f[0] / s, f[1] / s, f[2] / s};
    *angle = 2.0f * a;
}

KnmMatrix3 KnmMatrix3_Identity() {
    return {{Set(1, 0, 0, 0), Set(0, 1, 0, 0), Set(0, 0, 1, 0)}};
}

KnmQuat KnmQuat_FromMatrix3(const KnmMatrix3& matrix) {
    alignas(16) float c[3][4];
    for (int i = 0; i < 3; ++i) _mm_store_ps(c[i], matrix.col[i]);
    // m(r, k): row r of column k.
    const auto m = [&](int r, int k) { return c[k][r]; };
    const float m00 = m(0, 0), m11 = m(1, 1), m22 = m(2, 2);
    const float trace = m00 + m11 + m22;
    float x, y, z, w;
    // In each branch s is four times the component it solves for, and the choice keeps s at about
    // 2 or more for a rotation matrix. A half turn about X has diagonal (1, -1, -1) and trace -1,
    // so the x branch gets s = 4, x = 1 and w = 0.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        x = (m(2, 1) - m(1, 2)) / s, y = (m(0, 2) - m(2, 0)) / s, z = (m(1, 0) - m(0, 1)) / s, w = 0.25f * s;
    } else if (m00 >= m11 && m00 >= m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        x = 0.25f * s, y = (m(0, 1) + m(1, 0)) / s, z = (m(0, 2) + m(2, 0)) / s, w = (m(2, 1) - m(1, 2)) / s;
    } else if (m11 >= m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        x = (m(0, 1) + m(1, 0)) / s, y = 0.25f * s, z = (m(1, 2) + m(2, 1)) / s, w = (m(0, 2) - m(2, 0)) / s;
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        x = (m(0, 2) + m(2, 0)) / s, y = (m(1, 2) + m(2, 1)) / s, z = 0.25f * s, w = (m(1, 0) - m(0, 1)) / s;
    }
    return {Set(x, y, z, w)};
}

// A lane-wise product with each column multiplies row r by lane r of s, which is diag(s)·m; the
// scale acts after m.
KnmMatrix3 KnmMatrix3_ScaleRows(const KnmMatrix3& m, KnmVector3 s) {
    return {{Mul(m.col[0], s.m), Mul(m.col[1], s.m), Mul(m.col[2], s.m)}};
}

KnmMatrix3 KnmMatrix3_Inverse(const KnmMatrix3& m) {
    // Rows of the inverse are the cross products of the columns over the determinant.
    const KnmVector3 c0 = {m.col[0]}, c1 = {m.col[1]}, c2 = {m.col[2]};
    const KnmVector3 r0 = KnmVector3_Cross(c1, c2), r1 = KnmVector3_Cross(c2, c0),
                     r2 = KnmVector3_Cross(c0, c1);
    // The determinant c0·(c1 × c2) reuses the first cross product. It must not be 0, since the
    // division has no fallback.
    const float det = X(KnmVector3_Dot(c0, r0));
    const __m128 inv = _mm_div_ps(Splat(1.0f), Splat(det));
    KnmMatrix3 rows = {{Mul(r0.m, inv), Mul(r1.m, inv), Mul(r2.m, inv)}};
    return KnmMatrix3_Transpose(rows);
}

// Rodrigues' formula for a unit axis with cosine -0.5, hence the factor 1.5 = 1 - cos. For a = (0,
// 0, 1) the first column comes out as (-0.5, 0.866, 0).
KnmMatrix3 KnmMatrix3_Rotation120(KnmFloat3 a) {
    const float h = 0.50000006f, s = 0.86602539f;
    const float x = a.x, y = a.y, z = a.z;
    return {{Set(1.5f * x * x - h, 1.5f * x * y + s * z, 1.5f * x * z - s * y, 0),
             Set(1.5f * x * y - s * z, 1.5f * y * y - h, 1.5f * y * z + s * x, 0),
             Set(1.5f * x * z + s * y, 1.5f * y * z - s * x, 1.5f * z * z - h, 0)}};
}

KnmTransform3 KnmTransform3_FromQuat(KnmQuat q, KnmVector3 translation) {
    const KnmMatrix3 r = KnmMatrix3_FromQuat(q);
    return {{r.col[0], r.col[1], r.col[2], SetW1(translation.m)}};
}

KnmTransform3 KnmTransform3_FromTranslation(KnmVector3 translation) {
    const KnmMatrix3 r = KnmMatrix3_Identity();
    return {{r.col[0], r.col[1], r.col[2], SetW1(translation.m)}};
}

// The w of p is never read; the translation column is added in full whatever it holds.
KnmPoint3 KnmTransform3_ApplyPoint(const KnmTransform3& t, KnmPoint3 p) {
    __m128 r = Mul(Broadcast<0>(p.m), t.col[0]);
    r = Add(r, Mul(Broadcast<1>(p.m), t.col[1]));
    r = Add(r, Mul(Broadcast<2>(p.m), t.col[2]));
    return {Add(r, t.col[3])};
}

KnmVector3 KnmTransform3_ApplyVector(const KnmTransform3& t, KnmVector3 v) {
    __m128 r = Mul(Broadcast<0>(v.m), t.col[0]);
    r = Add(r, Mul(Broadcast<1>(v.m), t.col[1]));
    return {Add(r, Mul(Broadcast<2>(v.m), t.col[2]))};
}

// The product applies b first, then a. The fourth column of b goes through as a point so that the
// translation of a is added to it.
KnmTransform3 KnmTransform3_Mul(const KnmTransform3& a, const KnmTransform3& b) {
    KnmTransform3 out;
    for (int i = 0; i < 3; ++i) out.col[i] = KnmTransform3_ApplyVector(a, {b.col[i]}).m;
    out.col[3] = KnmTransform3_ApplyPoint(a, {b.col[3]}).m;
    return out;
}

// The transpose stands in for the inverse only while the columns are orthonormal: a uniform scale
// of 2 would come back as 2 instead of 0.5. Scaled transforms need KnmTransform3_Inverse.
KnmTransform3 KnmTransform3_RigidInverse(const KnmTransform3& t) {
    const KnmMatrix3 r = KnmMatrix3_Transpose({{t.col[0], t.col[1], t.col[2]}});
    const KnmVector3 minusT = KnmMatrix3_MulVector(r, {Neg(t.col[3])});
    return {{r.col[0], r.col[1], r.col[2], SetW1(minusT.m)}};
}

KnmTransform3 KnmTransform3_Inverse(const KnmTransform3& t) {
    const KnmMatrix3 r = KnmMatrix3_Inverse({{t.col[0], t.col[1], t.col[2]}});
    const KnmVector3 minusT = KnmMatrix3_MulVector(r, {Neg(t.col[3])});
    return {{r.col[0], r.col[1], r.col[2], SetW1(minusT.m)}};
}

// The w lanes are forced to 0, 0, 0, 1 because a transform may carry other values there, as
// KnmScaledAffine_Compose passes on those of its input.
KnmMatrix4 KnmMatrix4_FromTransform3(const KnmTransform3& t) {
    return {{ClearW(t.col[0]), ClearW(t.col[1]), ClearW(t.col[2]), SetW1(t.col[3])}};
}

KnmMatrix4 KnmMatrix4_Transpose(const KnmMatrix4& m) {
    KnmMatrix4 out = m;
    Transpose(out.col[0], out.col[1], out.col[2], out.col[3]);
    return out;
}

KnmScaledAffine KnmScaledAffine_Identity() {
    return {{Set(1, 0, 0, 0), Set(0, 1, 0, 0), Set(0, 0, 1, 0)}, Splat(1.0f)};
}

KnmPoint3 KnmScaledAffine_ApplyPoint(const KnmScaledAffine& a, KnmPoint3 p) {
    // Setting w to 1 after scaling lets each Dot4 add the translation unscaled: scale 2, p.x = 1
    // and an identity first row with w = 5 give 7.
    const __m128 q = ReplaceW(Mul(p.m, a.scale), Splat(1.0f));
    return {Set(X(Dot4(a.row[0], q)), X(Dot4(a.row[1], q)), X(Dot4(a.row[2], q)), 1.0f)};
}

KnmVector3 KnmScaledAffine_ApplyDirection(const KnmScaledAffine& a, KnmVector3 d) {
    // With w at 0 the translation drops out of the dot products; the scale still applies.
    const __m128 q = ClearW(Mul(d.m, a.scale));
    return {Set(X(Dot4(a.row[0], q)), X(Dot4(a.row[1], q)), X(Dot4(a.row[2], q)), 0.0f)};
}

KnmTransform3 KnmScaledAffine_Compose(const KnmTransform3& t, const KnmScaledAffine& a) {
    // Columns of R·diag(scale) and the translation, from the record's rows.
    __m128 r0 = a.row[0], r1 = a.row[1], r2 = a.row[2], r3 = Zero();
    Transpose(r0, r1, r2, r3); // r0..r2 the columns, r3 the translation
    // The scale acts before the rotation, so it multiplies whole columns, column k by scale lane
    // k.
    const __m128 c0 = Mul(r0, Broadcast<0>(a.scale)), c1 = Mul(r1, Broadcast<1>(a.scale)),
                 c2 = Mul(r2, Broadcast<2>(a.scale));
    KnmTransform3 out;
    // The w lanes of t are kept as they are and do not come from the product.
    out.col[0] = ReplaceW(KnmTransform3_ApplyVector(t, {c0}).m, t.col[0]);
    out.col[1] = ReplaceW(KnmTransform3_ApplyVector(t, {c1}).m, t.col[1]);
    out.col[2] = ReplaceW(KnmTransform3_ApplyVector(t, {c2}).m, t.col[2]);
    out.col[3] = ReplaceW(KnmTransform3_ApplyPoint(t, {r3}).m, t.col[3]);
    return out;
}

// The col members of `rows` hold rows here, with the translation in their w lanes. The added
// fourth column makes t a pure rotation with no translation of its own.
KnmTransform3 KnmScaledAffine_Compose(const KnmMatrix3& t, const KnmMatrix3& rows, __m128 scale) {
    const KnmTransform3 rotation = {{t.col[0], t.col[1], t.col[2], Set(0, 0, 0, 1)}};
    return KnmScaledAffine_Compose(rotation, {{rows.col[0], rows.col[1], rows.col[2]}, scale});
}
