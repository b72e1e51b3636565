// The library's vector math: packed records (KnmFloat3, KnmVecInt3, KnmVec2) and register
// types (KnmVector3, KnmPoint3, KnmVector4, KnmQuat, KnmMatrix3, KnmTransform3, KnmMatrix4).
// Column vectors, matrices stored by columns: M v = v.x·col0 + v.y·col1 + v.z·col2; A B
// applies B first. Quaternions are (x, y, z, w), Hamilton products, v rotated as q v q*.
// Pure functions, any thread.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_lanes.h"

#include <cmath>
#include <cstdint>

struct KnmFloat3 {
    float x, y, z;
};
static_assert(sizeof(KnmFloat3) == 12);

/// Integer cell and quantised coordinates; w is always written 0.
struct KnmVecInt3 {
    int32_t x, y, z, w;
};
static_assert(sizeof(KnmVecInt3) == 16);

struct KnmVec2 {
    float x, y;
};

struct alignas(16) KnmVector4 {
    __m128 m;
};
/// x, y, z in lanes 0-2; w is not part of the value.
struct alignas(16) KnmVector3 {
    __m128 m;
};
/// As KnmVector3; widened with w = 1 for 4-component products.
struct alignas(16) KnmPoint3 {
    __m128 m;
};
/// (x, y, z, w), identity (0, 0, 0, 1).
struct alignas(16) KnmQuat {
    __m128 m;
};
struct alignas(16) KnmMatrix3 {
    __m128 col[3];
};
/// p' = R p + t: three rotation columns, then the translation.
struct alignas(16) KnmTransform3 {
    __m128 col[4];
};
struct alignas(16) KnmMatrix4 {
    __m128 col[4];
};
static_assert(sizeof(KnmMatrix3) == 48 && sizeof(KnmTransform3) == 64 && sizeof(KnmMatrix4) == 64);

// Loads and stores.
/// Lanes (x, y, z, z).
inline KnmVector3 KnmVector3_Load(const KnmFloat3& f) {
    return {knm::Set3(f.x, f.y, f.z)};
}
inline KnmPoint3 KnmPoint3_Load(const KnmFloat3& f) {
    return {knm::Set3(f.x, f.y, f.z)};
}
inline KnmFloat3 KnmFloat3_Store(__m128 v) {
    return {knm::Lane(v, 0), knm::Lane(v, 1), knm::Lane(v, 2)};
}

// KnmFloat3 helpers (scalar, exact).
inline KnmFloat3 operator+(KnmFloat3 a, KnmFloat3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline KnmFloat3 operator-(KnmFloat3 a, KnmFloat3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline KnmFloat3 operator-(KnmFloat3 a) {
    return {-a.x, -a.y, -a.z};
}
/// Each component divided by s (a true division, not a reciprocal product).
inline KnmFloat3 KnmFloat3_Div(KnmFloat3 a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}
inline KnmFloat3 operator*(KnmFloat3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline KnmFloat3 KnmFloat3_Mul(KnmFloat3 a, KnmFloat3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline KnmFloat3 KnmFloat3_Min(KnmFloat3 a, KnmFloat3 b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
inline KnmFloat3 KnmFloat3_Max(KnmFloat3 a, KnmFloat3 b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}
inline float KnmFloat3_Dot(KnmFloat3 a, KnmFloat3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline KnmFloat3 KnmFloat3_Cross(KnmFloat3 a, KnmFloat3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float KnmFloat3_LengthSq(KnmFloat3 a) {
    return KnmFloat3_Dot(a, a);
}
inline KnmFloat3 KnmFloat3_Lerp(KnmFloat3 a, KnmFloat3 b, float t) {
    return a + (b - a) * t;
}
// Inline: the mesh kernels call these per facet.
inline float KnmFloat3_Length(KnmFloat3 a) {
    return std::sqrt(KnmFloat3_LengthSq(a));
}
/// v / |v| (exact square root and division, no guard); *length receives |v| when given.
inline KnmFloat3 KnmFloat3_Normalize(KnmFloat3 v, float* length = nullptr) {
    const float l = KnmFloat3_Length(v);
    if (length != nullptr) *length = l;
    return {v.x / l, v.y / l, v.z / l};
}
/// v / |v| when |v|² > 1.0e-6, else (1, 0, 0). (knmSafeNormalize of the pipeline.)
KnmFloat3 KnmFloat3_SafeNormalize(KnmFloat3 v);
/// Truncate, then subtract 1 for a negative value that is not whole; values outside the 32-bit
/// range stay as they are.
float Knm_Floor(float v);
/// Knm_Floor of each component.
inline KnmFloat3 KnmFloat3_Floor(KnmFloat3 v) {
    return {Knm_Floor(v.x), Knm_Floor(v.y), Knm_Floor(v.z)};
}
/// normalise((p1 − p0) × (p2 − p0)).
KnmFloat3 KnmTriangle_Normal(KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2);
/// The normal and the centroid (p0 + p1 + p2) × 0.33333334.
void KnmTriangle_Plane(KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2, KnmFloat3* normal, KnmFloat3* point);
inline float KnmPlane_Distance(KnmFloat3 p, KnmFloat3 planePoint, KnmFloat3 n) {
    return KnmFloat3_Dot(p - planePoint, n);
}
/// Truncation of each element (out-of-range elements give INT32_MIN, as the hardware does).
KnmVecInt3 KnmVecInt3_FromFloat3(KnmFloat3 f);
inline KnmFloat3 KnmFloat3_FromVecInt3(KnmVecInt3 v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Register 3-vectors.
inline KnmVector3 operator+(KnmVector3 a, KnmVector3 b) {
    return {knm::Add(a.m, b.m)};
}
inline KnmVector3 operator-(KnmVector3 a, KnmVector3 b) {
    return {knm::Sub(a.m, b.m)};
}
inline KnmVector3 operator*(KnmVector3 a, float s) {
    return {knm::Mul(a.m, knm::Splat(s))};
}
/// Lane dot product of x, y, z, splatted.
inline __m128 KnmVector3_Dot(KnmVector3 a, KnmVector3 b) {
    return knm::Dot4(knm::ClearW(a.m), knm::ClearW(b.m));
}
inline KnmVector3 KnmVector3_Cross(KnmVector3 a, KnmVector3 b) {
    __m128 t = knm::Sub(knm::Mul(knm::ShuffleYZXW(a.m), knm::ShuffleZXYW(b.m)),
                        knm::Mul(knm::ShuffleZXYW(a.m), knm::ShuffleYZXW(b.m)));
    return {knm::ClearW(t)};
}
/// Element-wise division: one refined reciprocal of d, then n·r.
inline KnmVector3 KnmVector3_DivElements(KnmVector3 n, KnmVector3 d) {
    return {knm::DivElements(n.m, d.m)};
}
/// min(max(a, lo), hi) per element.
inline KnmVector3 KnmVector3_Clamp(KnmVector3 a, KnmVector3 lo, KnmVector3 hi) {
    return {knm::Min(knm::Max(a.m, lo.m), hi.m)};
}

/// The magnitude of a with the sign of b, per element; w cleared.
inline KnmVector3 KnmVector3_CopySign(KnmVector3 a, KnmVector3 b) {
    return {knm::ClearW(knm::CopySign(a.m, b.m))};
}
/// True when every element of b is at least the matching element of a (w not compared; a NaN
/// element fails).
inline bool KnmVector3_AllGreaterEqual(KnmVector3 a, KnmVector3 b) {
    return (_mm_movemask_ps(knm::Ge(b.m, a.m)) & 7) == 7;
}
/// (x + y) + z.
inline float KnmVector3_Sum(KnmVector3 v) {
    return knm::Lane(v.m, 0) + knm::Lane(v.m, 1) + knm::Lane(v.m, 2);
}
/// The largest of x, y and z.
inline float KnmVector3_MaxElement(KnmVector3 v) {
    const __m128 m = knm::Max(knm::Max(v.m, knm::ShuffleYZXW(v.m)), knm::ShuffleZXYW(v.m));
    return knm::X(m);
}

// Two-dimensional helpers.
/// y / x, 0 when x is 0 or not a number.
float KnmVec2_Slope(KnmVec2 v);
/// (2t + 1)e²·p0 + (2e + 1)t²·p1 + e²t·m0 − e·t²·m1 with e = 1 − t.
KnmVec2 KnmVec2_Hermite(KnmVec2 p0, KnmVec2 p1, KnmVec2 m0, KnmVec2 m1, float t);

// Quaternions.
inline KnmQuat KnmQuat_Identity() {
    return {knm::Set(0, 0, 0, 1)};
}
inline KnmQuat KnmQuat_Mul(KnmQuat a, KnmQuat b) {
    // (w1 x2 + x1 w2 + y1 z2 − z1 y2, ...), w1 w2 − x1 x2 − y1 y2 − z1 z2.
    const __m128 w1 = knm::Broadcast<3>(a.m);
    const __m128 a1 = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(0, 2, 1, 0)); // x y z x
    const __m128 b1 = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(0, 3, 3, 3)); // w w w x
    const __m128 a2 = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(1, 0, 2, 1)); // y z x y
    const __m128 b2 = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(1, 1, 0, 2)); // z x y y
    const __m128 a3 = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(2, 1, 0, 2)); // z x y z
    const __m128 b3 = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(2, 0, 2, 1)); // y z x z
    const __m128 flipW = knm::Set(0.0f, 0.0f, 0.0f, -0.0f);
    __m128 r = knm::Mul(w1, b.m);
    r = knm::Add(r, knm::Xor(knm::Mul(a1, b1), flipW));
    r = knm::Add(r, knm::Xor(knm::Mul(a2, b2), flipW));
    r = knm::Sub(r, knm::Mul(a3, b3));
    return {r};
}
inline KnmQuat KnmQuat_Conjugate(KnmQuat q) {
    return {knm::Xor(q.m, knm::Set(-0.0f, -0.0f, -0.0f, 0.0f))};
}
KnmVector3 KnmQuat_Rotate(KnmQuat q, KnmVector3 v);
/// q / |q| (exact square root and division).
KnmQuat KnmQuat_Normalize(KnmQuat q);
KnmQuat KnmQuat_FromAxisAngle(KnmFloat3 axis, float angle);
/// ((a × b) / g, g / 2) with g = √(2 + 2 a·b); no guard for opposite vectors.
KnmQuat KnmQuat_ShortestArc(KnmFloat3 a, KnmFloat3 b);
/// Along the shorter path; linear weights once the dot product reaches 0.999. Not normalised.
KnmQuat KnmQuat_Slerp(KnmQuat q1, KnmQuat q2, float t);
/// normalise(q + 0.5·(ω, 0)·q).
inline KnmQuat KnmQuat_Integrate(KnmQuat q, KnmFloat3 w) {
    const KnmQuat omega = {knm::Set(w.x, w.y, w.z, 0.0f)};
    const __m128 r = knm::Add(q.m, knm::Mul(knm::Splat(0.5f), KnmQuat_Mul(omega, q).m));
    alignas(16) float f[4];
    _mm_store_ps(f, r);
    const float n = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + f[3] * f[3]);
    const float inv = 1.0f / n;
    return {knm::Mul(r, knm::Splat(inv))};
}
/// Angle 2·acos(w) and the unit axis; angle 0 and axis (1, 0, 0) when |w| ≥ 0.99999 or the
/// vector part's squared length is at most 1e-5; the axis stays undivided when |sin| ≤ 1e-10.
void KnmQuat_ToAxisAngle(KnmQuat q, float* angle, KnmFloat3* axis);

// Matrices and transforms.
KnmMatrix3 KnmMatrix3_Identity();
inline KnmMatrix3 KnmMatrix3_FromQuat(KnmQuat q) {
    alignas(16) float f[4];
    _mm_store_ps(f, q.m);
    const float x = f[0], y = f[1], z = f[2], w = f[3];
    return {{knm::Set(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0),
             knm::Set(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0),
             knm::Set(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0)}};
}
/// The rotation's quaternion by its largest diagonal element (the trace first); not normalised.
KnmQuat KnmQuat_FromMatrix3(const KnmMatrix3& m);
inline KnmMatrix3 KnmMatrix3_Transpose(const KnmMatrix3& m) {
    __m128 a = m.col[0], b = m.col[1], c = m.col[2], d = knm::Zero();
    knm::Transpose(a, b, c, d);
    return {{knm::ClearW(a), knm::ClearW(b), knm::ClearW(c)}};
}
inline KnmVector3 KnmMatrix3_MulVector(const KnmMatrix3& m, KnmVector3 v) {
    __m128 r = knm::Mul(knm::Broadcast<0>(v.m), m.col[0]);
    r = knm::Add(r, knm::Mul(knm::Broadcast<1>(v.m), m.col[1]));
    r = knm::Add(r, knm::Mul(knm::Broadcast<2>(v.m), m.col[2]));
    return {r};
}
inline KnmMatrix3 KnmMatrix3_Mul(const KnmMatrix3& a, const KnmMatrix3& b) {
    KnmMatrix3 out;
    for (int i = 0; i < 3; ++i) out.col[i] = KnmMatrix3_MulVector(a, {b.col[i]}).m;
    return out;
}
/// Each column multiplied element-wise by s (row j scaled by s_j).
KnmMatrix3 KnmMatrix3_ScaleRows(const KnmMatrix3& m, KnmVector3 s);
/// Cofactors over the determinant (exact division, no guard for 0).
KnmMatrix3 KnmMatrix3_Inverse(const KnmMatrix3& m);
/// +120 degrees about the unit axis, with the constant 0.50000006.
KnmMatrix3 KnmMatrix3_Rotation120(KnmFloat3 axis);

KnmTransform3 KnmTransform3_FromQuat(KnmQuat q, KnmVector3 translation);
KnmTransform3 KnmTransform3_FromTranslation(KnmVector3 translation);
/// Rotation R_A R_B, translation R_A t_B + t_A.
KnmTransform3 KnmTransform3_Mul(const KnmTransform3& a, const KnmTransform3& b);
KnmPoint3 KnmTransform3_ApplyPoint(const KnmTransform3& t, KnmPoint3 p);
KnmVector3 KnmTransform3_ApplyVector(const KnmTransform3& t, KnmVector3 v);
/// Transposed rotation, translation −Rᵀ t.
KnmTransform3 KnmTransform3_RigidInverse(const KnmTransform3& t);
/// 3x3 inverse, translation −R⁻¹ t.
KnmTransform3 KnmTransform3_Inverse(const KnmTransform3& t);

/// w lanes (0, 0, 0, 1).
KnmMatrix4 KnmMatrix4_FromTransform3(const KnmTransform3& t);
KnmMatrix4 KnmMatrix4_Transpose(const KnmMatrix4& m);

// Matrix, transform and 4x4 helpers.
inline KnmMatrix3 KnmMatrix3_Splat(float s) {
    return {{knm::Splat(s), knm::Splat(s), knm::Splat(s)}};
}
inline KnmMatrix3 KnmMatrix3_FromColumns(KnmFloat3 c0, KnmFloat3 c1, KnmFloat3 c2) {
    return {{knm::Set(c0.x, c0.y, c0.z, 0), knm::Set(c1.x, c1.y, c1.z, 0), knm::Set(c2.x, c2.y, c2.z, 0)}};
}
/// Element i of each column.
inline void KnmMatrix3_SetRow(KnmMatrix3& m, int i, KnmFloat3 row) {
    const float v[3] = {row.x, row.y, row.z};
    for (int c = 0; c < 3; ++c) {
        alignas(16) float f[4];
        _mm_store_ps(f, m.col[c]);
        f[i] = v[c];
        m.col[c] = _mm_load_ps(f);
    }
}
inline KnmMatrix3 KnmMatrix3_Add(const KnmMatrix3& a, const KnmMatrix3& b) {
    return {{knm::Add(a.col[0], b.col[0]), knm::Add(a.col[1], b.col[1]), knm::Add(a.col[2], b.col[2])}};
}
inline KnmMatrix3 KnmMatrix3_Sub(const KnmMatrix3& a, const KnmMatrix3& b) {
    return {{knm::Sub(a.col[0], b.col[0]), knm::Sub(a.col[1], b.col[1]), knm::Sub(a.col[2], b.col[2])}};
}
inline KnmMatrix3 KnmMatrix3_Neg(const KnmMatrix3& a) {
    return {{knm::Neg(a.col[0]), knm::Neg(a.col[1]), knm::Neg(a.col[2])}};
}
inline KnmMatrix3 KnmMatrix3_Scale(const KnmMatrix3& a, float s) {
    const __m128 k = knm::Splat(s);
    return {{knm::Mul(a.col[0], k), knm::Mul(a.col[1], k), knm::Mul(a.col[2], k)}};
}
/// Three rows of four: the transposed upper 3x4 of m.
inline KnmMatrix3 KnmMatrix3_FromMatrix4Rows(const KnmMatrix4& m) {
    __m128 a = m.col[0], b = m.col[1], c = m.col[2], d = m.col[3];
    knm::Transpose(a, b, c, d);
    return {{a, b, c}};
}
inline KnmTransform3 KnmTransform3_FromColumns(const KnmMatrix3& r, KnmVector3 t) {
    return {{r.col[0], r.col[1], r.col[2], knm::SetW1(t.m)}};
}
inline KnmVector3 KnmTransform3_GetTranslation(const KnmTransform3& t) {
    return {t.col[3]};
}
inline void KnmTransform3_SetTranslation(KnmTransform3& t, KnmVector3 v) {
    t.col[3] = knm::SetW1(v.m);
}
/// Every column, the translation's w lane included.
inline KnmTransform3 KnmTransform3_Add(const KnmTransform3& a, const KnmTransform3& b) {
    return {{knm::Add(a.col[0], b.col[0]), knm::Add(a.col[1], b.col[1]), knm::Add(a.col[2], b.col[2]),
             knm::Add(a.col[3], b.col[3])}};
}
inline KnmTransform3 KnmTransform3_Sub(const KnmTransform3& a, const KnmTransform3& b) {
    return {{knm::Sub(a.col[0], b.col[0]), knm::Sub(a.col[1], b.col[1]), knm::Sub(a.col[2], b.col[2]),
             knm::Sub(a.col[3], b.col[3])}};
}
inline KnmTransform3 KnmTransform3_Scale(const KnmTransform3& a, float s) {
    const __m128 k = knm::Splat(s);
    return {{knm::Mul(a.col[0], k), knm::Mul(a.col[1], k), knm::Mul(a.col[2], k), knm::Mul(a.col[3], k)}};
}
inline KnmMatrix4 KnmMatrix4_FromColumns(__m128 c0, __m128 c1, __m128 c2, __m128 c3) {
    return {{c0, c1, c2, c3}};
}
/// The transpose of [c0 c1 c2 (0, 0, 0, 1)]: columns 0-2 are the rows 0-2 with w 0, column 3
/// holds the three w lanes and 1.
inline KnmMatrix4 KnmMatrix4_TransposeOf3Columns(__m128 c0, __m128 c1, __m128 c2) {
    __m128 c3 = knm::Set(0, 0, 0, 1);
    knm::Transpose(c0, c1, c2, c3);
    return {{c0, c1, c2, c3}};
}
/// Row i (element i of each column).
inline __m128 KnmMatrix4_Row(const KnmMatrix4& m, int i) {
    const KnmMatrix4 t = KnmMatrix4_Transpose(m);
    return t.col[i & 3];
}

/// Three rows (lanes 0-2 the rotation-and-shear row, lane 3 that row's translation) and a scale
/// applied to points first. Identity: unit rows, translation 0, scale (1, 1, 1, 1).
struct alignas(16) KnmScaledAffine {
    __m128 row[3];
    __m128 scale;
};
KnmScaledAffine KnmScaledAffine_Identity();
/// Each output element the dot product of a row with (p·scale, 1); w 1.
KnmPoint3 KnmScaledAffine_ApplyPoint(const KnmScaledAffine& a, KnmPoint3 p);
/// The same with w 0; output w 0.
KnmVector3 KnmScaledAffine_ApplyDirection(const KnmScaledAffine& a, KnmVector3 d);
/// T applied after the record: rotation R_T·(R·diag(scale)), translation R_T·t + t_T; the w
/// lanes follow T's.
KnmTransform3 KnmScaledAffine_Compose(const KnmTransform3& t, const KnmScaledAffine& a);
/// The same with three-register operands: rotation t (no translation) applied after the record
/// given as its three rows and its scale. Rotation columns R_t·(R·diag(scale)) with t's w lanes,
/// translation R_t·(record translation) with w 1.
KnmTransform3 KnmScaledAffine_Compose(const KnmMatrix3& t, const KnmMatrix3& rows, __m128 scale);
