// Four-wide structure-of-arrays forms: four independent vectors, quaternions or matrices, one
// lane each, so that four go through the same instructions. Inline, branch-free, any thread.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

struct KnmVector3Soa {
    __m128 x, y, z;
};
struct KnmQuatSoa {
    __m128 x, y, z, w;
};
/// Column 0 (x, y, z), column 1, column 2.
struct KnmMatrix3Soa {
    KnmVector3Soa col[3];
};
/// The rotation columns, then the translation.
struct KnmTransform3Soa {
    KnmVector3Soa col[4];
};
struct KnmMatrix4Soa {
    __m128 col[4][4]; // column, then element
};

// KnmVector3Soa.
inline KnmVector3Soa KnmVector3Soa_Add(const KnmVector3Soa& a, const KnmVector3Soa& b) {
    return {knm::Add(a.x, b.x), knm::Add(a.y, b.y), knm::Add(a.z, b.z)};
}
inline KnmVector3Soa KnmVector3Soa_Sub(const KnmVector3Soa& a, const KnmVector3Soa& b) {
    return {knm::Sub(a.x, b.x), knm::Sub(a.y, b.y), knm::Sub(a.z, b.z)};
}
inline KnmVector3Soa KnmVector3Soa_Neg(const KnmVector3Soa& a) {
    return {knm::Neg(a.x), knm::Neg(a.y), knm::Neg(a.z)};
}
inline KnmVector3Soa KnmVector3Soa_Scale(const KnmVector3Soa& a, __m128 s) {
    return {knm::Mul(a.x, s), knm::Mul(a.y, s), knm::Mul(a.z, s)};
}
inline KnmVector3Soa KnmVector3Soa_MulElements(const KnmVector3Soa& a, const KnmVector3Soa& b) {
    return {knm::Mul(a.x, b.x), knm::Mul(a.y, b.y), knm::Mul(a.z, b.z)};
}
inline __m128 KnmVector3Soa_Dot(const KnmVector3Soa& a, const KnmVector3Soa& b) {
    return knm::Add(knm::Add(knm::Mul(a.x, b.x), knm::Mul(a.y, b.y)), knm::Mul(a.z, b.z));
}
inline __m128 KnmVector3Soa_LengthSq(const KnmVector3Soa& a) {
    return KnmVector3Soa_Dot(a, a);
}
/// Times the twice-refined reciprocal square root of the squared length; no guard for 0.
inline KnmVector3Soa KnmVector3Soa_Normalize(const KnmVector3Soa& a) {
    return KnmVector3Soa_Scale(a, knm::Rsqrt(KnmVector3Soa_LengthSq(a)));
}
inline KnmVector3Soa KnmVector3Soa_Cross(const KnmVector3Soa& a, const KnmVector3Soa& b) {
    return {knm::Sub(knm::Mul(a.y, b.z), knm::Mul(a.z, b.y)),
            knm::Sub(knm::Mul(a.z, b.x), knm::Mul(a.x, b.z)),
            knm::Sub(knm::Mul(a.x, b.y), knm::Mul(a.y, b.x))};
}
inline KnmVector3Soa KnmVector3Soa_AxisX() {
    return {knm::Splat(1.0f), knm::Zero(), knm::Zero()};
}
inline KnmVector3Soa KnmVector3Soa_AxisY() {
    return {knm::Zero(), knm::Splat(1.0f), knm::Zero()};
}
inline KnmVector3Soa KnmVector3Soa_AxisZ() {
    return {knm::Zero(), knm::Zero(), knm::Splat(1.0f)};
}

// KnmQuatSoa.
inline KnmQuatSoa KnmQuatSoa_Add(const KnmQuatSoa& a, const KnmQuatSoa& b) {
    return {knm::Add(a.x, b.x), knm::Add(a.y, b.y), knm::Add(a.z, b.z), knm::Add(a.w, b.w)};
}
inline KnmQuatSoa KnmQuatSoa_Sub(const KnmQuatSoa& a, const KnmQuatSoa& b) {
    return {knm::Sub(a.x, b.x), knm::Sub(a.y, b.y), knm::Sub(a.z, b.z), knm::Sub(a.w, b.w)};
}
inline KnmQuatSoa KnmQuatSoa_Scale(const KnmQuatSoa& a, __m128 s) {
    return {knm::Mul(a.x, s), knm::Mul(a.y, s), knm::Mul(a.z, s), knm::Mul(a.w, s)};
}
inline KnmQuatSoa KnmQuatSoa_Conjugate(const KnmQuatSoa& a) {
    return {knm::Neg(a.x), knm::Neg(a.y), knm::Neg(a.z), a.w};
}
/// Hamilton products, w last.
inline KnmQuatSoa KnmQuatSoa_Mul(const KnmQuatSoa& a, const KnmQuatSoa& b) {
    using namespace knm;
    return {Sub(Add(Add(Mul(a.w, b.x), Mul(a.x, b.w)), Mul(a.y, b.z)), Mul(a.z, b.y)),
            Sub(Add(Add(Mul(a.w, b.y), Mul(a.y, b.w)), Mul(a.z, b.x)), Mul(a.x, b.z)),
            Sub(Add(Add(Mul(a.w, b.z), Mul(a.z, b.w)), Mul(a.x, b.y)), Mul(a.y, b.x)),
            Sub(Sub(Sub(Mul(a.w, b.w), Mul(a.x, b.x)), Mul(a.y, b.y)), Mul(a.z, b.z))};
}
inline __m128 KnmQuatSoa_Dot(const KnmQuatSoa& a, const KnmQuatSoa& b) {
    using namespace knm;
    return Add(Add(Add(Mul(a.x, b.x), Mul(a.y, b.y)), Mul(a.z, b.z)), Mul(a.w, b.w));
}
inline __m128 KnmQuatSoa_NormSq(const KnmQuatSoa& a) {
    return KnmQuatSoa_Dot(a, a);
}
inline KnmQuatSoa KnmQuatSoa_Normalize(const KnmQuatSoa& a) {
    return KnmQuatSoa_Scale(a, knm::Rsqrt(KnmQuatSoa_NormSq(a)));
}
/// q1 + t (q2 − q1) with a per-lane t.
inline KnmQuatSoa KnmQuatSoa_Lerp(const KnmQuatSoa& a, const KnmQuatSoa& b, __m128 t) {
    return KnmQuatSoa_Add(a, KnmQuatSoa_Scale(KnmQuatSoa_Sub(b, a), t));
}
KnmMatrix3Soa KnmMatrix3Soa_FromQuat(const KnmQuatSoa& q);
/// Mask-selected branches: w while the trace's sign bit is clear (a trace of −0 is negative),
/// else the largest diagonal element (ties x, then y, then z).
KnmQuatSoa KnmQuatSoa_FromMatrix3(const KnmMatrix3Soa& m);

// KnmMatrix3Soa.
inline KnmVector3Soa KnmMatrix3Soa_MulVector(const KnmMatrix3Soa& m, const KnmVector3Soa& v) {
    using namespace knm;
    return {Add(Add(Mul(m.col[0].x, v.x), Mul(m.col[1].x, v.y)), Mul(m.col[2].x, v.z)),
            Add(Add(Mul(m.col[0].y, v.x), Mul(m.col[1].y, v.y)), Mul(m.col[2].y, v.z)),
            Add(Add(Mul(m.col[0].z, v.x), Mul(m.col[1].z, v.y)), Mul(m.col[2].z, v.z))};
}
/// Row j of every column scaled by element j.
inline KnmMatrix3Soa KnmMatrix3Soa_ScaleRows(const KnmMatrix3Soa& m, const KnmVector3Soa& s) {
    return {{KnmVector3Soa_MulElements(m.col[0], s), KnmVector3Soa_MulElements(m.col[1], s),
             KnmVector3Soa_MulElements(m.col[2], s)}};
}
inline KnmMatrix3Soa KnmMatrix3Soa_FromMatrix4(const KnmMatrix4Soa& m) {
    KnmMatrix3Soa out;
    for (int c = 0; c < 3; ++c) out.col[c] = {m.col[c][0], m.col[c][1], m.col[c][2]};
    return out;
}

// KnmTransform3Soa.
inline KnmTransform3Soa KnmTransform3Soa_FromTranslation(const KnmVector3Soa& t) {
    return {{KnmVector3Soa_AxisX(), KnmVector3Soa_AxisY(), KnmVector3Soa_AxisZ(), t}};
}
inline KnmVector3Soa KnmTransform3Soa_ApplyPoint(const KnmTransform3Soa& t, const KnmVector3Soa& p) {
    const KnmMatrix3Soa& r = reinterpret_cast<const KnmMatrix3Soa&>(t);
    return KnmVector3Soa_Add(KnmMatrix3Soa_MulVector(r, p), t.col[3]);
}
/// Rotation R_A R_B, translation R_A t_B + t_A.
inline KnmTransform3Soa KnmTransform3Soa_Mul(const KnmTransform3Soa& a, const KnmTransform3Soa& b) {
    const KnmMatrix3Soa& r = reinterpret_cast<const KnmMatrix3Soa&>(a);
    return {{KnmMatrix3Soa_MulVector(r, b.col[0]), KnmMatrix3Soa_MulVector(r, b.col[1]),
             KnmMatrix3Soa_MulVector(r, b.col[2]), KnmTransform3Soa_ApplyPoint(a, b.col[3])}};
}
/// Row j of the rotation and of the translation scaled by element j.
inline KnmTransform3Soa KnmTransform3Soa_ScaleRows(const KnmTransform3Soa& t, const KnmVector3Soa& s) {
    return {{KnmVector3Soa_MulElements(t.col[0], s), KnmVector3Soa_MulElements(t.col[1], s),
             KnmVector3Soa_MulElements(t.col[2], s), KnmVector3Soa_MulElements(t.col[3], s)}};
}
/// Cofactors over the determinant (its reciprocal refined twice; no guard for 0); −R⁻¹ t.
KnmTransform3Soa KnmTransform3Soa_Inverse(const KnmTransform3Soa& t);

// KnmMatrix4Soa.
KnmMatrix4Soa KnmMatrix4Soa_FromTransform3(const KnmTransform3Soa& t);
/// Lane i of the result is matrix i.
KnmMatrix4Soa KnmMatrix4Soa_FromMatrix4(const KnmMatrix4 (&m)[4]);
void KnmMatrix4Soa_ToMatrix4(const KnmMatrix4Soa& s, KnmMatrix4 (&m)[4]);
KnmMatrix4Soa KnmMatrix4Soa_Transpose(const KnmMatrix4Soa& m);
