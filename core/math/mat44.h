// Mat44: four Vec4 rows (x axis, y axis, z axis, translation) applied to row vectors, v·M.
// A·B applies A first. Pure functions, any thread.
//
//   Mat44 world;
//   Mat44::Mul(local, world, parent);           // local first, then parent
//   Vec4 p = Mat44_Transform(Vec4_Set(x, y, z, 1), world);
#pragma once

#include "core/math/vec4.h"

struct alignas(16) Mat44 {
    Vec4 r[4];

    /// out = a·b: row i is a[i].x·b0 + a[i].y·b1 + a[i].z·b2 + a[i].w·b3. out may be a or b.
    static Mat44& Mul(const Mat44& a, Mat44& out, const Mat44& b);
};
static_assert(sizeof(Mat44) == 64);

inline Mat44 Mat44_Identity() {
    return {{Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_UnitW()}};
}
inline Mat44 Mat44_FromRows(Vec4 r0, Vec4 r1, Vec4 r2, Vec4 r3) {
    return {{r0, r1, r2, r3}};
}
/// Row i of a 16-byte aligned matrix.
inline Vec4 Mat44_Row(const Mat44& m, int i) {
    return {_mm_load_ps(reinterpret_cast<const float*>(&m.r[i & 3]))};
}
/// Element (row, column).
inline float Mat44_Get(const Mat44& m, int row, int column) {
    return Vec4_GetLane(m.r[row & 3], column);
}

/// v·m with all four lanes of v: a point (w = 1) picks up the translation.
inline Vec4 Mat44_Transform(Vec4 v, const Mat44& m) {
    __m128 x = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(0, 0, 0, 0));
    __m128 y = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(1, 1, 1, 1));
    __m128 z = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 w = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 s = _mm_add_ps(_mm_mul_ps(x, m.r[0].m), _mm_mul_ps(y, m.r[1].m));
    s = _mm_add_ps(s, _mm_mul_ps(z, m.r[2].m));
    return {_mm_add_ps(s, _mm_mul_ps(w, m.r[3].m))};
}

inline Mat44& Mat44::Mul(const Mat44& a, Mat44& out, const Mat44& b) {
    Vec4 rows[4];
    for (int i = 0; i < 4; ++i) rows[i] = Mat44_Transform(a.r[i], b);
    for (int i = 0; i < 4; ++i) out.r[i] = rows[i];
    return out;
}

/// Row i of the result is column i of m.
inline Mat44 Mat44_Transpose(const Mat44& m) {
    __m128 t0 = _mm_unpacklo_ps(m.r[0].m, m.r[1].m); // 00 10 01 11
    __m128 t1 = _mm_unpacklo_ps(m.r[2].m, m.r[3].m); // 20 30 21 31
    __m128 t2 = _mm_unpackhi_ps(m.r[0].m, m.r[1].m); // 02 12 03 13
    __m128 t3 = _mm_unpackhi_ps(m.r[2].m, m.r[3].m); // 22 32 23 33
    return {
        {{_mm_movelh_ps(t0, t1)}, {_mm_movehl_ps(t1, t0)}, {_mm_movelh_ps(t2, t3)}, {_mm_movehl_ps(t3, t2)}}};
}

/// The determinant, splatted.
Vec4 Mat44_Determinant(const Mat44& m);
/// The transposed cofactor matrix (the inverse times the determinant).
Mat44 Mat44_Adjugate(const Mat44& m);
/// Gram-Schmidt over the rows: x normalised, y and then z made perpendicular to the rows before
/// them and normalised, so a mirrored basis stays mirrored; w lanes and translation kept.
void Mat44_OrthonormalizeRows(Mat44* out, const Mat44& in);

bool Mat44_IsIdentity(const Mat44& m);
/// Rows 0..2 of unit length and pairwise perpendicular, each within 0.025.
bool Mat44_IsOrthonormal(const Mat44& m);
/// Rows 0..2 have x, y and z all equal to 0.
bool Mat44_IsZero3x3(const Mat44& m);
bool Mat44_IsFinite(const Mat44& m);
bool Mat44_HasInfinity(const Mat44& m);
bool Mat44_HasNaN(const Mat44& m);
bool Mat44_AlmostEqual(const Mat44& a, const Mat44& b, float maxAbs, int32_t maxUlps);

namespace mat44_detail {

/// Lane A of v into lane 0, B into 1, C into 2, D into 3.
template <int A, int B, int C, int D> inline __m128 Shuf(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(D, C, B, A));
}

// The three 2x2-minor vectors of rows p and q that the cofactors of the other two rows need:
// s1 = (s23, s23, s13, s12), s2 = (s13, s03, s03, s02), s3 = (s12, s02, s01, s01), with
// s_kl = p_k·q_l - p_l·q_k.
struct Minors {
    __m128 s1, s2, s3;
};

inline Minors PairMinors(__m128 p, __m128 q) {
    __m128 p2211 = Shuf<2, 2, 1, 1>(p), p3332 = Shuf<3, 3, 3, 2>(p), p1000 = Shuf<1, 0, 0, 0>(p);
    __m128 q2211 = Shuf<2, 2, 1, 1>(q), q3332 = Shuf<3, 3, 3, 2>(q), q1000 = Shuf<1, 0, 0, 0>(q);
    return {_mm_sub_ps(_mm_mul_ps(p2211, q3332), _mm_mul_ps(p3332, q2211)),
            _mm_sub_ps(_mm_mul_ps(p1000, q3332), _mm_mul_ps(p3332, q1000)),
            _mm_sub_ps(_mm_mul_ps(p1000, q2211), _mm_mul_ps(p2211, q1000))};
}

// The four 3x3 minors that leave out column j (lane j), expanded along row r against the
// 2x2 minors of the two other rows.
inline __m128 RowMinors(__m128 r, const Minors& s) {
    __m128 t = _mm_sub_ps(_mm_mul_ps(Shuf<1, 0, 0, 0>(r), s.s1), _mm_mul_ps(Shuf<2, 2, 1, 1>(r), s.s2));
    return _mm_add_ps(t, _mm_mul_ps(Shuf<3, 3, 3, 2>(r), s.s3));
}

inline __m128 SignMask(int x, int y, int z, int w) {
    return _mm_castsi128_ps(
        _mm_setr_epi32(x ? INT32_MIN : 0, y ? INT32_MIN : 0, z ? INT32_MIN : 0, w ? INT32_MIN : 0));
}

// Cofactor rows: cofactor[i] lane j is (-1)^(i+j) times the minor of element (i, j).
struct Cofactors {
    __m128 c[4];
};

inline Cofactors ComputeCofactors(const Mat44& m) {
    __m128 a = m.r[0].m, b = m.r[1].m, c = m.r[2].m, d = m.r[3].m;
    Minors cd = PairMinors(c, d);
    Minors ab = PairMinors(a, b);
    __m128 even = SignMask(0, 1, 0, 1);
    __m128 odd = SignMask(1, 0, 1, 0);
    // Rows 2 and 3 expand along the third row of their 3x3 block; the minor identity
    // det(p; q; r) = r_i·t_jk - r_j·t_ik + r_k·t_ij gives the same form.
    return {{_mm_xor_ps(RowMinors(b, cd), even), _mm_xor_ps(RowMinors(a, cd), odd),
             _mm_xor_ps(RowMinors(d, ab), even), _mm_xor_ps(RowMinors(c, ab), odd)}};
}

inline Mat44 TransposeRows(const __m128 (&c)[4]) {
    return Mat44_Transpose(Mat44_FromRows({c[0]}, {c[1]}, {c[2]}, {c[3]}));
}

// Column j of a matrix in the three orders its cofactor expansion needs: p = (m2j, m2j, m0j,
// m0j) and q = (m3j, m3j, m1j, m1j) are one shuffle of two rows, r = (m1j, m0j, m3j, m2j) one
// shuffle of two row-pair unpacks that serve two columns.
struct ColumnPicks {
    __m128 p, q, r;
};

// The 2x2 minors s_kl = m_ka·m_lb - m_la·m_kb of columns a and b, in the lanes that meet the
// picks of a third column: sp = (s31, s30, s13, s12), sq = (s12, s02, s30, s20),
// sr = (s23, s23, s01, s01). The reversed pairs (s_lk = -s_kl) carry the expansion's minus
// signs, so the three terms only add.
struct ColumnPairMinors {
    __m128 sp, sq, sr;
};

inline ColumnPairMinors PairMinorsOfColumns(const ColumnPicks& a, const ColumnPicks& b) {
    return {_mm_sub_ps(_mm_mul_ps(a.q, b.r), _mm_mul_ps(b.q, a.r)),
            _mm_sub_ps(_mm_mul_ps(a.r, b.p), _mm_mul_ps(b.r, a.p)),
            _mm_sub_ps(_mm_mul_ps(a.p, b.q), _mm_mul_ps(b.p, a.q))};
}

// Lane j: the 3x3 minor without row j over column c and the two columns of s, expanded
// along column c.
inline __m128 ExpandMinors(const ColumnPicks& c, const ColumnPairMinors& s) {
    __m128 t = _mm_add_ps(_mm_mul_ps(c.p, s.sp), _mm_mul_ps(c.q, s.sq));
    return _mm_add_ps(t, _mm_mul_ps(c.r, s.sr));
}

} // namespace mat44_detail

// The two below are inline: the placement path calls them for every object write.

/// Inverse of an affine transform; a near-singular 3x3 part (|det| < 1e-18) is scaled by 1e18.
inline void Mat44_InverseAffine(Mat44* out, const Mat44& m) {
    Vec4 r0 = m.r[0], r1 = m.r[1], r2 = m.r[2];
    Vec4 c0 = Vec4_Cross3(r1, r2);
    Vec4 c1 = Vec4_Cross3(r2, r0);
    Vec4 c2 = Vec4_Cross3(r0, r1);
    __m128 det = vec4_detail::Dot3(r2.m, c2.m);
    float detX = _mm_cvtss_f32(det);
    __m128 inv = (detX < 0 ? -detX : detX) >= 1e-18f ? vec4_detail::RcpRefined(det) : _mm_set1_ps(1e18f);
    Mat44 t = Mat44_Transpose(Mat44_FromRows(c0, c1, c2, Vec4_Zero()));
    __m128 xyz = vec4_detail::MaskXYZ();
    Vec4 o0 = {_mm_and_ps(_mm_mul_ps(t.r[0].m, inv), xyz)};
    Vec4 o1 = {_mm_and_ps(_mm_mul_ps(t.r[1].m, inv), xyz)};
    Vec4 o2 = {_mm_and_ps(_mm_mul_ps(t.r[2].m, inv), xyz)};
    Vec4 tr = m.r[3];
    Vec4 o3 = Vec4_Neg(Vec4_Mul(Vec4_SplatX(tr), o0));
    o3 = Vec4_Sub(o3, Vec4_Mul(Vec4_SplatY(tr), o1));
    o3 = Vec4_Sub(o3, Vec4_Mul(Vec4_SplatZ(tr), o2));
    out->r[0] = o0;
    out->r[1] = o1;
    out->r[2] = o2;
    out->r[3] = Vec4_SetW(o3, Vec4_Splat(1.0f));
}

namespace mat44_detail {

// v / |v| with the IEEE square root and division, so a row of unit length stays exactly that
// on every processor (the refined hardware estimate gives 0.99999994 for 1 on some); below the
// threshold v is kept.
inline Vec4 OrthoNormalize(Vec4 v) {
    __m128 s = vec4_detail::Dot3(v.m, v.m);
    if (!(_mm_cvtss_f32(s) > 1e-30f)) return v;
    return {_mm_div_ps(v.m, _mm_sqrt_ps(s))};
}

} // namespace mat44_detail

/// Unit x axis, y axis made perpendicular to it, z = x × y; w lanes and translation kept.
inline void Mat44_Orthonormalize(Mat44* out, const Mat44& in) {
    using mat44_detail::OrthoNormalize;
    Vec4 x = OrthoNormalize(in.r[0]);
    Vec4 y = Vec4_Sub(in.r[1], Vec4_Mul(x, Vec4_Dot3(in.r[1], x)));
    y = OrthoNormalize(y);
    Vec4 z = Vec4_Cross3(x, y);
    out->r[0] = Vec4_SetW(x, Vec4_SplatW(in.r[0]));
    out->r[1] = Vec4_SetW(y, Vec4_SplatW(in.r[1]));
    out->r[2] = Vec4_SetW(z, Vec4_SplatW(in.r[2]));
    out->r[3] = in.r[3];
}

/// General inverse by cofactors; a singular matrix gives infinities or NaNs and raises the
/// divide-by-zero flag (test with Mat44_IsFinite where that can happen).
inline Mat44 Mat44_Inverse(const Mat44& m) {
    // Row i of the inverse is column i of the cofactor matrix over the determinant: lane j
    // is (-1)^(i+j) times the minor without row j and column i. The minors are built from
    // shuffles of the rows in the orders they need, so nothing is transposed.
    using namespace mat44_detail;
    __m128 r0 = m.r[0].m, r1 = m.r[1].m, r2 = m.r[2].m, r3 = m.r[3].m;
    // lo01 = (m00, m10, m01, m11), hi01 = (m02, m12, m03, m13); lo23 and hi23 alike.
    __m128 lo01 = _mm_unpacklo_ps(r0, r1), hi01 = _mm_unpackhi_ps(r0, r1);
    __m128 lo23 = _mm_unpacklo_ps(r2, r3), hi23 = _mm_unpackhi_ps(r2, r3);
    ColumnPicks c0 = {_mm_shuffle_ps(r2, r0, _MM_SHUFFLE(0, 0, 0, 0)),
                      _mm_shuffle_ps(r3, r1, _MM_SHUFFLE(0, 0, 0, 0)),
                      _mm_shuffle_ps(lo01, lo23, _MM_SHUFFLE(0, 1, 0, 1))};
    ColumnPicks c1 = {_mm_shuffle_ps(r2, r0, _MM_SHUFFLE(1, 1, 1, 1)),
                      _mm_shuffle_ps(r3, r1, _MM_SHUFFLE(1, 1, 1, 1)),
                      _mm_shuffle_ps(lo01, lo23, _MM_SHUFFLE(2, 3, 2, 3))};
    ColumnPicks c2 = {_mm_shuffle_ps(r2, r0, _MM_SHUFFLE(2, 2, 2, 2)),
                      _mm_shuffle_ps(r3, r1, _MM_SHUFFLE(2, 2, 2, 2)),
                      _mm_shuffle_ps(hi01, hi23, _MM_SHUFFLE(0, 1, 0, 1))};
    ColumnPicks c3 = {_mm_shuffle_ps(r2, r0, _MM_SHUFFLE(3, 3, 3, 3)),
                      _mm_shuffle_ps(r3, r1, _MM_SHUFFLE(3, 3, 3, 3)),
                      _mm_shuffle_ps(hi01, hi23, _MM_SHUFFLE(2, 3, 2, 3))};
    ColumnPairMinors s23 = PairMinorsOfColumns(c2, c3);
    __m128 minors0 = ExpandMinors(c1, s23); // without column 0
    __m128 minors1 = ExpandMinors(c0, s23);
    ColumnPairMinors s01 = PairMinorsOfColumns(c0, c1);
    __m128 minors2 = ExpandMinors(c3, s01);
    __m128 minors3 = ExpandMinors(c2, s01);
    // The determinant along column 0, and one rounded division rather than a refined
    // estimate: a zero determinant gives infinities.
    __m128 even = SignMask(0, 1, 0, 1), odd = SignMask(1, 0, 1, 0);
    __m128 column0 = _mm_movelh_ps(lo01, lo23);
    __m128 det = vec4_detail::Dot4(_mm_xor_ps(column0, even), minors0);
    __m128 invDet = _mm_div_ps(_mm_set1_ps(1.0f), det);
    __m128 invEven = _mm_xor_ps(invDet, even), invOdd = _mm_xor_ps(invDet, odd);
    Mat44 out;
    out.r[0].m = _mm_mul_ps(minors0, invEven);
    out.r[1].m = _mm_mul_ps(minors1, invOdd);
    out.r[2].m = _mm_mul_ps(minors2, invEven);
    out.r[3].m = _mm_mul_ps(minors3, invOdd);
    return out;
}
