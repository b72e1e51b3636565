/*
 * Holds the matrix operations that are not inline: determinant and adjugate, both read from the
 * same cofactor rows, a row orthonormalisation, and predicates. The predicates test rows lane by
 * lane or through the Vec4 tests, and none of them changes its input.
 */
#include "core/math/mat44.h"

namespace {

using mat44_detail::Cofactors;
using mat44_detail::ComputeCofactors;
using mat44_detail::OrthoNormalize;
using mat44_detail::TransposeRows;
using vec4_detail::Dot4;

inline bool AllRows(const Mat44& m, bool (*test)(Vec4)) {
    return test(m.r[0]) && test(m.r[1]) && test(m.r[2]) && test(m.r[3]);
}

} // namespace

// Expands along row 0: each element times its cofactor. For the diagonal (2, 3, 4, 1) that is 2 ·
// 12 = 24.
Vec4 Mat44_Determinant(const Mat44& m) {
    Cofactors cof = ComputeCofactors(m);
    return {Dot4(m.r[0].m, cof.c[0])};
}

Mat44 Mat44_Adjugate(const Mat44& m) {
    return TransposeRows(ComputeCofactors(m).c);
}

void Mat44_OrthonormalizeRows(Mat44* out, const Mat44& in) {
    Vec4 x = OrthoNormalize(in.r[0]);
    Vec4 y = OrthoNormalize(Vec4_Sub(in.r[1], Vec4_Mul(x, Vec4_Dot3(in.r[1], x))));
    Vec4 z = Vec4_Sub(in.r[2], Vec4_Mul(x, Vec4_Dot3(in.r[2], x)));
    // Projects the z already freed of x, not the input row, which loses less to rounding.
    z = OrthoNormalize(Vec4_Sub(z, Vec4_Mul(y, Vec4_Dot3(z, y))));
    // The arithmetic above also altered the w lanes, so they are taken from in again. Each input
    // row is read before its output row is written, so out may be &in.
    out->r[0] = Vec4_SetW(x, Vec4_SplatW(in.r[0]));
    out->r[1] = Vec4_SetW(y, Vec4_SplatW(in.r[1]));
    out->r[2] = Vec4_SetW(z, Vec4_SplatW(in.r[2]));
    out->r[3] = in.r[3];
}

bool Mat44_IsIdentity(const Mat44& m) {
    Mat44 id = Mat44_Identity();
    int equal = 0xF;
    for (int i = 0; i < 4; ++i) equal &= _mm_movemask_ps(_mm_cmpeq_ps(m.r[i].m, id.r[i].m));
    return equal == 0xF;
}

bool Mat44_IsOrthonormal(const Mat44& m) {
    // The tolerance applies to the squared length: a row of length 1.02 gives 1.0404 and fails.
    auto nearOne = [](Vec4 v) {
        float d = 1.0f - Vec4_GetX(Vec4_LengthSquared3(v));
        return (d < 0 ? -d : d) < 0.025f;
    };
    auto small = [](Vec4 a, Vec4 b) {
        float d = Vec4_GetX(Vec4_Dot3(a, b));
        return (d < 0 ? -d : d) < 0.025f;
    };
    return nearOne(m.r[0]) && nearOne(m.r[1]) && nearOne(m.r[2]) && small(m.r[0], m.r[1]) &&
           small(m.r[0], m.r[2]) && small(m.r[1], m.r[2]);
}

bool Mat44_IsZero3x3(const Mat44& m) {
    // Three bits for x, y and z; the w lanes do not count.
    int zero = 7;
    for (int i = 0; i < 3; ++i) zero &= _mm_movemask_ps(_mm_cmpeq_ps(m.r[i].m, _mm_setzero_ps()));
    return zero == 7;
}

bool Mat44_IsFinite(const Mat44& m) {
    return AllRows(m, &Vec4_IsFinite);
}

bool Mat44_HasInfinity(const Mat44& m) {
    return Vec4_HasInfinity(m.r[0]) || Vec4_HasInfinity(m.r[1]) || Vec4_HasInfinity(m.r[2]) ||
           Vec4_HasInfinity(m.r[3]);
}

bool Mat44_HasNaN(const Mat44& m) {
    return Vec4_HasNaN(m.r[0]) || Vec4_HasNaN(m.r[1]) || Vec4_HasNaN(m.r[2]) || Vec4_HasNaN(m.r[3]);
}

bool Mat44_AlmostEqual(const Mat44& a, const Mat44& b, float maxAbs, int32_t maxUlps) {
    for (int i = 0; i < 4; ++i) {
        if (!Vec4_AlmostEqual(a.r[i], b.r[i], maxAbs, maxUlps)) return false;
    }
    return true;
}
