/*
 * Evaluates weighted animation constraints by interpreting packed blocks whose small integer
 * locations name floats in four base buffers. Weighted targets are first summed into accumulators
 * that live in those same buffers; a second pass then divides them by their weights, takes them
 * into a parent's space, or turns them into rotations. Rotation constraints sum quaternions and
 * can then normalise the sums and multiply them by constants. Because accumulators can also be
 * inputs to later joints, block order is significant. Point, parent-position and aim finishing use
 * a four-lane form when no joint in the group depends on an earlier write, and otherwise go joint
 * by joint.
 */
#include "anim/runtime/constraints.h"

#include "anim/runtime/decompress.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

using namespace CorvelAnim;

namespace {

// Copying the bytes out lets a block field sit at an address not aligned for its type; the value
// is taken in the machine's own byte order.
uint16_t At16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
uint32_t At32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
// The low two bits pick the base and the offset is rounded down to 16 bytes, which leaves bits 2
// and 3 free for flags. Location 42 (32 + 8 + 2) is byte 32 of base 2 with the 8 bit set.
float* Quad(uint8_t* const bases[4], uint32_t location) {
    return reinterpret_cast<float*>(bases[location & 3] + (location & ~15u));
}
// Here just the two base bits are dropped, so every 4-byte step is addressable and bits 2 and 3
// belong to the offset: location 42 means byte 40 of base 2, not byte 32 as in Quad.
float Word(uint8_t* const bases[4], uint32_t location) {
    return LoadFloat(bases[location & 3] + (location & ~3u));
}
// Set on a location that goes through Quad, which masks the bit away. It marks the contribution
// that overwrites its accumulator instead of adding to it, so it has to come before that
// accumulator's other contributions or their sum is lost.
constexpr uint16_t kFirstTarget = 8;

// acc = w·(p, 1), or acc + w·(p, 1): the four components a step (w itself in the fourth).
void Accumulate(float* acc, bool first, float w, __m128 p) {
    // All bits set in the fourth lane alone, so that lane takes the weight and whatever p carries
    // there is discarded.
    const __m128 last = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 wv = _mm_set1_ps(w);
    // The fourth component ends up as the sum of weights, which the finishing pass divides by.
    // Weights 1 and 3 on x = 2 and x = 6 give (20, ·, ·, 4), and so an average of 5.
    const __m128 v = _mm_or_ps(_mm_andnot_ps(last, _mm_mul_ps(wv, p)), _mm_and_ps(last, wv));
    _mm_storeu_ps(acc, first ? v : _mm_add_ps(_mm_loadu_ps(acc), v));
}
// The translation column of a joint transform (rows [A | t]) as (t0, t1, t2, ·).
__m128 TranslationOf(const float* t) {
    const __m128 r0 = _mm_loadu_ps(t), r1 = _mm_loadu_ps(t + 4), r2 = _mm_loadu_ps(t + 8);
    // The high halves hold the z and w of the first two rows; the movehl then takes both w values
    // and adds the third row's. The fourth lane just repeats t2, which Accumulate ignores.
    const __m128 t01 = _mm_unpackhi_ps(r0, r1); // r0.z r1.z r0.w r1.w
    return _mm_movehl_ps(_mm_shuffle_ps(r2, r2, 0xFF), t01);
}

// Weighted sum of the targets' translations; returns the header that follows the padded weights.
const uint8_t* AccumulateTargetPositions(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    // The block opens with n pairs of 16-bit locations (source, accumulator), followed by one
    // 16-bit weight location per pair.
    const uint8_t* weights = block + 4ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t source = At16(block + 4 * i);
        // A zero source marks an unused entry: neither its weight nor its accumulator is touched.
        // A target at offset 0 of base 0 is therefore expressible only with one of the flag bits
        // set.
        if (source == 0) continue;
        const float* t = Quad(bases, source);
        const float w = Word(bases, At16(weights + 2 * i));
        // The source location carries the overwrite flag, so entries must run in block order: the
        // flagged one clears out what the accumulator held before, and the rest build on it.
        Accumulate(Quad(bases, At16(block + 4 * i + 2)), (source & kFirstTarget) != 0, w, TranslationOf(t));
    }
    // Weight locations are padded to a multiple of eight, i.e. 16 bytes: for n = 5 the pairs take
    // 20 bytes and the weights 16, which puts the header at block + 36.
    const uint8_t* h = weights + 2ull * ((n + 7) / 8 * 8);
    return h;
}

// A zero vector stays zero instead of becoming NaN, and the aim and rotation code below relies on
// this for missing directions.
void Normalise3(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float inv = len > 0.0f ? 1.0f / len : 0.0f;
    for (int k = 0; k < 3; ++k) v[k] *= inv;
}
void Normalise4(float q[4]) {
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const float inv = len > 0.0f ? 1.0f / len : 0.0f;
    for (int k = 0; k < 4; ++k) q[k] *= inv;
}
// The quaternion of a rotation matrix (columns c0, c1, c2), from the trace or the largest
// diagonal element.
void MatrixToQuat(const float m[3][3], float q[4]) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        // For the identity the trace is 3, so w = 0.5·√4 = 1, f = 0.25, and the result is (0, 0,
        // 0, 1).
        const float w = 0.5f * std::sqrt(1.0f + trace), f = 0.25f / w;
        q[0] = (m[2][1] - m[1][2]) * f;
        q[1] = (m[0][2] - m[2][0]) * f;
        q[2] = (m[1][0] - m[0][1]) * f;
        q[3] = w;
        return;
    }
    // With a trace of zero or less w can be near zero, so the division goes through the largest
    // diagonal element instead. A half turn about x, diag(1, -1, -1), has trace -1 and picks i =
    // 0, giving r = 1 and (1, 0, 0, 0). Ties fall to the later axis, and MatrixToQuat4 has to
    // break them the same way.
    const int i = m[0][0] > m[1][1] && m[0][0] > m[2][2] ? 0 : (m[1][1] > m[2][2] ? 1 : 2);
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // Clamping at zero keeps rounding in a not quite orthonormal matrix from putting a negative
    // number under the root.
    const float r = 0.5f * std::sqrt(Max(1.0f + m[i][i] - m[j][j] - m[k][k], 0.0f));
    const float f = r > 0.0f ? 0.25f / r : 0.0f;
    q[i] = r;
    q[j] = (m[j][i] + m[i][j]) * f;
    q[k] = (m[k][i] + m[i][k]) * f;
    q[3] = (m[k][j] - m[j][k]) * f;
}
// The cofactors of a 3x3 and the reciprocal of its determinant (0 for a singular one).
float Cofactors3(const float m[3][3], float cof[3][3]) {
    // Signs are already folded into the order of each subtraction, so the inverse is simply the
    // transpose of this table times the returned reciprocal.
    const float c[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                            m[1][0] * m[2][1] - m[1][1] * m[2][0]},
                           {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                            m[0][1] * m[2][0] - m[0][0] * m[2][1]},
                           {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                            m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    std::memcpy(cof, c, sizeof(c));
    // Expansion along the first row reuses three cofactors. A negative determinant, as from a
    // mirroring scale, is still invertible; only an exact zero yields 0.
    const float det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
    return det != 0.0f ? 1.0f / det : 0.0f;
}
// The inverse of a 3x3 by cofactors (zero for a singular one).
void Inverse3(const float m[3][3], float out[3][3]) {
    float cof[3][3];
    const float inv = Cofactors3(m, cof);
    for (int i = 0; i < 3; ++i) {
        // The indices are swapped because the inverse uses the transposed cofactors. Each one is
        // scaled here, before any vector is applied, and ParentInverse4 keeps that order.
        for (int c = 0; c < 3; ++c) out[i][c] = cof[c][i] * inv;
    }
}
// Four joints a step: one lane per joint, each lane the scalar form's operations in its order,
// so the results match it bit for bit.
using F4 = __m128;
// A purely bitwise choice: a NaN or infinity in the rejected operand leaves no trace, which is
// what allows both branches to be computed for every lane.
F4 Pick(F4 mask, F4 a, F4 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// 1 / x where x > 0, else 0 (the lanes of a zero length or determinant).
F4 RecipOrZero(F4 x, F4 positive) {
    // The mask alone decides. Lengths come with a greater-than-zero mask but determinants with a
    // not-equal one, so a determinant of -2 correctly gives -0.5. Zero lanes do divide, and the
    // and then clears the infinity to +0.
    return _mm_and_ps(positive, _mm_div_ps(_mm_set1_ps(1.0f), x));
}
// The cofactors of four 3x3 matrices (lanes) and the reciprocal of their determinants (0 for a
// zero one), each by the one-joint forms' operations in their order.
void Cofactors4(const F4 m[3][3], F4 cof[3][3], F4* inv) {
    cof[0][0] = _mm_sub_ps(_mm_mul_ps(m[1][1], m[2][2]), _mm_mul_ps(m[1][2], m[2][1]));
    cof[0][1] = _mm_sub_ps(_mm_mul_ps(m[1][2], m[2][0]), _mm_mul_ps(m[1][0], m[2][2]));
    cof[0][2] = _mm_sub_ps(_mm_mul_ps(m[1][0], m[2][1]), _mm_mul_ps(m[1][1], m[2][0]));
    cof[1][0] = _mm_sub_ps(_mm_mul_ps(m[0][2], m[2][1]), _mm_mul_ps(m[0][1], m[2][2]));
    cof[1][1] = _mm_sub_ps(_mm_mul_ps(m[0][0], m[2][2]), _mm_mul_ps(m[0][2], m[2][0]));
    cof[1][2] = _mm_sub_ps(_mm_mul_ps(m[0][1], m[2][0]), _mm_mul_ps(m[0][0], m[2][1]));
    cof[2][0] = _mm_sub_ps(_mm_mul_ps(m[0][1], m[1][2]), _mm_mul_ps(m[0][2], m[1][1]));
    cof[2][1] = _mm_sub_ps(_mm_mul_ps(m[0][2], m[1][0]), _mm_mul_ps(m[0][0], m[1][2]));
    cof[2][2] = _mm_sub_ps(_mm_mul_ps(m[0][0], m[1][1]), _mm_mul_ps(m[0][1], m[1][0]));
    // The sum is grouped as (first + second) + third, as C++ groups the scalar expression.
    // Regrouping would change the rounding and break the match between the two forms.
    const F4 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[0][0], cof[0][0]), _mm_mul_ps(m[0][1], cof[0][1])),
                              _mm_mul_ps(m[0][2], cof[0][2]));
    *inv = RecipOrZero(det, _mm_cmpneq_ps(det, _mm_setzero_ps()));
}
void Normalise3x4(F4 v[3]) {
    const F4 len = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], v[0]), _mm_mul_ps(v[1], v[1])), _mm_mul_ps(v[2], v[2])));
    const F4 inv = RecipOrZero(len, _mm_cmpgt_ps(len, _mm_setzero_ps()));
    for (int k = 0; k < 3; ++k) v[k] = _mm_mul_ps(v[k], inv);
}
void Normalise4x4(F4 q[4]) {
    const F4 len = _mm_sqrt_ps(_mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(q[0], q[0]), _mm_mul_ps(q[1], q[1])), _mm_mul_ps(q[2], q[2])),
        _mm_mul_ps(q[3], q[3])));
    const F4 inv = RecipOrZero(len, _mm_cmpgt_ps(len, _mm_setzero_ps()));
    for (int k = 0; k < 4; ++k) q[k] = _mm_mul_ps(q[k], inv);
}
void Cross4(const F4 a[3], const F4 b[3], F4 out[3]) {
    out[0] = _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]));
    out[1] = _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]));
    out[2] = _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]));
}
void QuatMul4(const F4 a[4], const F4 b[4], F4 out[4]) {
    // The result is built in a local array before being stored, so out may be the same array as a
    // or b.
    const F4 r[4] = {_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[3], b[0]), _mm_mul_ps(a[0], b[3])),
                                _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]))),
                     _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[3], b[1]), _mm_mul_ps(a[1], b[3])),
                                _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]))),
                     _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[3], b[2]), _mm_mul_ps(a[2], b[3])),
                                _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]))),
                     _mm_sub_ps(_mm_mul_ps(a[3], b[3]),
                                _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])),
                                           _mm_mul_ps(a[2], b[2])))};
    for (int k = 0; k < 4; ++k) out[k] = r[k];
}
// MatrixToQuat over four lanes: every branch computed, each lane keeping the one the scalar
// form takes.
void MatrixToQuat4(const F4 m[3][3], F4 q[4]) {
    const F4 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f),
             quarter = _mm_set1_ps(0.25f);
    const F4 trace = _mm_add_ps(_mm_add_ps(m[0][0], m[1][1]), m[2][2]);
    // Lanes with a negative trace may produce NaN or an infinity here; the final selection drops
    // them, since they do not use the trace form.
    const F4 w = _mm_mul_ps(half, _mm_sqrt_ps(_mm_add_ps(one, trace)));
    const F4 f = _mm_div_ps(quarter, w);
    const F4 byTrace[4] = {_mm_mul_ps(_mm_sub_ps(m[2][1], m[1][2]), f),
                           _mm_mul_ps(_mm_sub_ps(m[0][2], m[2][0]), f),
                           _mm_mul_ps(_mm_sub_ps(m[1][0], m[0][1]), f), w};
    F4 byAxis[3][4];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const F4 r =
            _mm_mul_ps(half, _mm_sqrt_ps(_mm_max_ps(
                                 _mm_sub_ps(_mm_sub_ps(_mm_add_ps(one, m[i][i]), m[j][j]), m[k][k]), zero)));
        // The division happens even where r is zero, and the mask turns that lane into 0 as the
        // scalar test does.
        const F4 fr = _mm_and_ps(_mm_cmpgt_ps(r, zero), _mm_div_ps(quarter, r));
        byAxis[i][i] = r;
        byAxis[i][j] = _mm_mul_ps(_mm_add_ps(m[j][i], m[i][j]), fr);
        byAxis[i][k] = _mm_mul_ps(_mm_add_ps(m[k][i], m[i][k]), fr);
        byAxis[i][3] = _mm_mul_ps(_mm_sub_ps(m[k][j], m[j][k]), fr);
    }
    // These strict comparisons and the nesting of the picks below repeat the scalar order of
    // tests: trace first, then x against both others, then y against z.
    const F4 useTrace = _mm_cmpgt_ps(trace, zero);
    const F4 useX = _mm_and_ps(_mm_cmpgt_ps(m[0][0], m[1][1]), _mm_cmpgt_ps(m[0][0], m[2][2]));
    const F4 useY = _mm_cmpgt_ps(m[1][1], m[2][2]);
    for (int c = 0; c < 4; ++c)
        q[c] = Pick(useTrace, byTrace[c], Pick(useX, byAxis[0][c], Pick(useY, byAxis[1][c], byAxis[2][c])));
}
// Lane l of four joints' 16-byte values gathered into vectors by component.
void Gather4(const float* const p[4], int first, int stride, F4 out[], int count) {
    for (int c = 0; c < count; ++c) {
        // Indices count floats, not bytes: first = 4·i with a stride of 1 reads row i of a
        // transform.
        const int at = first + c * stride;
        out[c] = _mm_setr_ps(p[0][at], p[1][at], p[2][at], p[3][at]);
    }
}
// Lane l of a 64-byte structure-of-arrays block of four quaternions.
void Lane(const uint8_t* block, uint32_t l, float q[4]) {
    // Components are 16 bytes apart and lanes 4 bytes apart, so component 2 of lane 3 is at byte
    // 32 + 12 = 44.
    for (int c = 0; c < 4; ++c) q[c] = LoadFloat(block + 16 * c + 4 * l);
}

// Four 16-byte values as vectors by component (out[c] lane l = p[l][c]), and back.
void Load4x4(const float* const p[4], F4 out[4]) {
    // Each load brings in one joint's four components; the transpose turns joints into lanes.
    // Loads are unaligned, so the pointers need only point at 16 readable bytes.
    for (int l = 0; l < 4; ++l) out[l] = _mm_loadu_ps(p[l]);
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
}
// The vectors are taken by value because the transpose macro overwrites its arguments. The four
// stores go in lane order.
void Store4x4(F4 v0, F4 v1, F4 v2, F4 v3, float* const p[4]) {
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    _mm_storeu_ps(p[0], v0);
    _mm_storeu_ps(p[1], v1);
    _mm_storeu_ps(p[2], v2);
    _mm_storeu_ps(p[3], v3);
}
// The four accumulators a group writes: a group may take the four-lane form only when no read
// of a later joint (nor a read its own joint makes after writing) touches them.
struct Writes {
    // Must be filled for the whole group before Clear is asked about it.
    const float* acc[4];
    // Reads of joint k at bytes p: clear of the accumulators before k (and k's own, if `own`).
    bool Clear(uint32_t k, const void* p, uint64_t bytes, bool own = false) const {
        // Clear(2, …) tests accumulators 0 and 1, and 2 as well with `own`. The four-lane form
        // reads everything before it writes anything, so a joint that depends on an earlier result
        // would otherwise see the old value.
        for (uint32_t m = 0; m < k + (own ? 1 : 0); ++m)
            if (Overlap(acc[m], 16, p, bytes)) return false;
        return true;
    }
};
// M⁻¹ of M = AP·diag(sP) for four parent transforms, by cofactors (inverse[i][c] lane l), as
// the one-joint forms compute it: its cofactors, determinant and the reciprocal (0 when the
// determinant is 0).
void ParentInverse4(const float* const parent[4], F4 inverse[3][3], F4 translation[3]) {
    F4 rows[4][4];
    for (int i = 0; i < 4; ++i) {
        const float* r[4] = {parent[0] + 4 * i, parent[1] + 4 * i, parent[2] + 4 * i, parent[3] + 4 * i};
        Load4x4(r, rows[i]);
    }
    F4 m[3][3];
    for (int i = 0; i < 3; ++i) {
        // A transform is sixteen floats: three rows [A | t], then the scale in floats 12 to 14.
        // Here the scale multiplies columns, unlike in RotationOf4, where it multiplies rows.
        for (int c = 0; c < 3; ++c) m[i][c] = _mm_mul_ps(rows[i][c], rows[3][c]);
        translation[i] = rows[i][3];
    }
    F4 cof[3][3], inv;
    Cofactors4(m, cof, &inv);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) inverse[i][c] = _mm_mul_ps(cof[c][i], inv);
}
// CorvelAnim_ConstraintIntoParent over four lanes (the sum over cofactors, then the reciprocal),
// offsets added after when given.
void IntoParent4(const float* const parent[4], float* const acc[4], const F4* offset) {
    F4 rows[4][4], a[4];
    for (int i = 0; i < 4; ++i) {
        const float* r[4] = {parent[0] + 4 * i, parent[1] + 4 * i, parent[2] + 4 * i, parent[3] + 4 * i};
        Load4x4(r, rows[i]);
    }
    Load4x4(acc, a);
    F4 m[3][3];
    // The parent matrix is rebuilt here instead of going through ParentInverse4, because that one
    // multiplies each cofactor by the reciprocal first, and the different order would round
    // differently from the scalar form.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) m[i][c] = _mm_mul_ps(rows[i][c], rows[3][c]);
    F4 cof[3][3], inv;
    Cofactors4(m, cof, &inv);
    // The accumulator's weight is not used, so its position must already be an average rather than
    // a weighted sum.
    const F4 v[3] = {_mm_sub_ps(a[0], rows[0][3]), _mm_sub_ps(a[1], rows[1][3]),
                     _mm_sub_ps(a[2], rows[2][3])};
    F4 out[3];
    for (int i = 0; i < 3; ++i) {
        out[i] = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(cof[0][i], v[0]), _mm_mul_ps(cof[1][i], v[1])),
                                       _mm_mul_ps(cof[2][i], v[2])),
                            inv);
        // Offsets are added after the inverse, and so are measured in the parent's space.
        if (offset != nullptr) out[i] = _mm_add_ps(out[i], offset[i]);
    }
    Store4x4(out[0], out[1], out[2], _mm_set1_ps(1.0f), acc);
}
// acc = (acc.xyz / acc.w (+ offset), 1) for four accumulators; lanes of weight ≤ the minimum kept.
void Average4(float* const acc[4], const F4* offset) {
    F4 a[4];
    Load4x4(acc, a);
    // A NaN weight compares false and is kept unchanged, just as the negated test in the one-joint
    // form treats it.
    const F4 keep = _mm_cmpgt_ps(a[3], _mm_set1_ps(kConstraintMinWeight));
    const F4 inv = _mm_div_ps(_mm_set1_ps(1.0f), a[3]);
    F4 out[4];
    for (int k = 0; k < 3; ++k) {
        const F4 scaled = _mm_mul_ps(a[k], inv);
        // A kept lane gets no offset either: all four of its components are written back as they
        // were.
        out[k] = Pick(keep, offset != nullptr ? _mm_add_ps(scaled, offset[k]) : scaled, a[k]);
    }
    out[3] = Pick(keep, _mm_set1_ps(1.0f), a[3]);
    Store4x4(out[0], out[1], out[2], out[3], acc);
}
// Three offset floats per lane by their locations (three 16-bit words per lane, `stride` bytes apart).
void OffsetsOf4(uint8_t* const bases[4], const uint8_t* words, uint32_t stride, F4 out[3]) {
    for (int k = 0; k < 3; ++k) {
        float v[4];
        // Each lane's three locations are consecutive 16-bit words, so with a stride of 6 lane 2
        // starts at byte 12.
        for (uint32_t l = 0; l < 4; ++l) v[l] = Word(bases, At16(words + stride * l + 2 * k));
        out[k] = _mm_loadu_ps(v);
    }
}
// The address Word reads from, needed where the overlap test asks about the float's place and not
// its value.
const float* WordAt(uint8_t* const bases[4], uint32_t location) {
    return reinterpret_cast<const float*>(bases[location & 3] + (location & ~3u));
}

// M⁻¹·x, row by row in the one-joint order.
void ApplyInverse4(const F4 inverse[3][3], const F4 x[3], F4 out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(inverse[r][0], x[0]), _mm_mul_ps(inverse[r][1], x[1])),
                            _mm_mul_ps(inverse[r][2], x[2]));
}

} // namespace

namespace {

// A joint's weighted rotation added on one hemisphere: the running sum turns towards it.
void AccumulateRotation(float* acc, bool first, float w, const float q[4]) {
    // On a first contribution this reads leftover accumulator contents, but the result then plays
    // no part in what is stored.
    const float dot = acc[0] * q[0] + acc[1] * q[1] + acc[2] * q[2] + acc[3] * q[3];
    // q and -q are the same rotation. With a sum of (0, 0, 0, 0.5) and a weight of 0.5 on (0, 0,
    // 0, -1), plain addition would cancel to zero; flipping the sum first gives (0, 0, 0, -1).
    const float k = dot < 0.0f ? -1.0f : 1.0f;
    for (int c = 0; c < 4; ++c) acc[c] = first ? w * q[c] : k * acc[c] + w * q[c];
}

// The one-joint form for four joints (offsets straight from their structure-of-arrays block).
void RotationOf4(const float* const target[4], const float* const parent[4], const float* const y[4],
                 const uint8_t* offsets, float q[4][4]) {
    F4 pr[4][4], tr[3][4];
    for (int i = 0; i < 4; ++i) Gather4(parent, 4 * i, 1, pr[i], 4);
    // The target's scale row is left out, since only the directions of its axes survive the
    // orthonormalisation below.
    for (int i = 0; i < 3; ++i) Gather4(target, 4 * i, 1, tr[i], 4);
    F4 p[3][3];
    for (int i = 0; i < 3; ++i) {
        // Scale component i multiplies row i, the reverse of the position code, to match
        // CorvelAnim_ConstraintRotationOf.
        for (int c = 0; c < 3; ++c) p[i][c] = _mm_mul_ps(pr[i][c], pr[3][i]);
    }
    F4 cof[3][3], inv;
    Cofactors4(p, cof, &inv);
    F4 pi[3][3], b[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) pi[i][c] = _mm_mul_ps(cof[c][i], inv);
    }
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            b[i][c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(pi[i][0], tr[0][c]), _mm_mul_ps(pi[i][1], tr[1][c])),
                                 _mm_mul_ps(pi[i][2], tr[2][c]));
    }
    // Column 0 keeps its direction and column 1 merely fixes the plane. Crossing c0 with it gives
    // c2, and c2 × c0 gives a c1 perpendicular to both.
    F4 c0[3] = {b[0][0], b[1][0], b[2][0]}, c2[3], c1[3];
    const F4 col1[3] = {b[0][1], b[1][1], b[2][1]};
    Normalise3x4(c0);
    Cross4(c0, col1, c2);
    Normalise3x4(c2);
    Cross4(c2, c0, c1);
    const F4 m[3][3] = {{c0[0], c1[0], c2[0]}, {c0[1], c1[1], c2[1]}, {c0[2], c1[2], c2[2]}};
    F4 r[4], yv[4], o[4], t[4], out[4];
    MatrixToQuat4(m, r);
    Normalise4x4(r);
    Gather4(y, 0, 1, yv, 4);
    // The offsets are already stored by component across four joints, so each 16-byte row loads
    // directly as one vector without a transpose.
    for (int c = 0; c < 4; ++c) o[c] = _mm_loadu_ps(reinterpret_cast<const float*>(offsets + 16 * c));
    QuatMul4(r, yv, t);
    QuatMul4(t, o, out);
    // Back to one quaternion per joint.
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
    for (int l = 0; l < 4; ++l) _mm_storeu_ps(q[l], out[l]);
}

} // namespace

void CorvelAnim_ConstraintIntoParent(const float* parent, float acc[4]) {
    float m[3][3];
    for (int i = 0; i < 3; ++i) {
        // Column scaling gives M = A·diag(s), the matrix that takes a point in the parent's space
        // to the space of the accumulator, apart from translation.
        for (int c = 0; c < 3; ++c) m[i][c] = parent[4 * i + c] * parent[12 + c];
    }
    float cof[3][3];
    const float inv = Cofactors3(m, cof);
    // Copied out before the loop below starts to overwrite acc. With unit axes, scale 2 and
    // translation (10, 0, 0), x = 14 gives v = 4, cofactor 4 and determinant 8, so the result is 4
    // · 4 / 8 = 2.
    const float v[3] = {acc[0] - parent[3], acc[1] - parent[7], acc[2] - parent[11]};
    // M⁻¹ = transpose(cofactors) / det.
    for (int i = 0; i < 3; ++i) acc[i] = (cof[0][i] * v[0] + cof[1][i] * v[1] + cof[2][i] * v[2]) * inv;
    // The weight is replaced by 1 whatever it was. A singular parent has a reciprocal of 0, so the
    // point becomes the origin of the parent's space.
    acc[3] = 1.0f;
}

void CorvelAnim_ConstraintRotationOf(const float* target, const float* parent, const float y[4],
                                     const float o[4], float q[4]) {
    // B = (diag(sP)·AP)⁻¹·AT: the target's rotation in the parent's scaled frame.
    float p[3][3], pi[3][3], b[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) p[i][c] = parent[4 * i + c] * parent[12 + i];
    }
    Inverse3(p, pi);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            b[i][c] = pi[i][0] * target[c] + pi[i][1] * target[4 + c] + pi[i][2] * target[8 + c];
    }
    // Orthonormal by columns: c0 from column 0, c2 = c0 × column 1, c1 = c2 × c0.
    float c0[3] = {b[0][0], b[1][0], b[2][0]}, col1[3] = {b[0][1], b[1][1], b[2][1]};
    // Normalising c0 and c2 removes the scale that b still carries; c1 then needs no normalising,
    // being the cross product of two perpendicular unit vectors.
    Normalise3(c0);
    float c2[3] = {c0[1] * col1[2] - c0[2] * col1[1], c0[2] * col1[0] - c0[0] * col1[2],
                   c0[0] * col1[1] - c0[1] * col1[0]};
    Normalise3(c2);
    const float c1[3] = {c2[1] * c0[2] - c2[2] * c0[1], c2[2] * c0[0] - c2[0] * c0[2],
                         c2[0] * c0[1] - c2[1] * c0[0]};
    const float m[3][3] = {{c0[0], c1[0], c2[0]}, {c0[1], c1[1], c2[1]}, {c0[2], c1[2], c2[2]}};
    float r[4], t[4];
    // When the parent is singular, b and so m are all zero: the trace test fails, axis 2 is chosen
    // with r = 0.5, and the normalising below makes it (0, 0, 1, 0).
    MatrixToQuat(m, r);
    Normalise4(r);
    // The product is r·y·o, and quaternion products do not commute, so the order of the two calls
    // is part of the result.
    CorvelAnim_QuatMul(r, y, t);
    CorvelAnim_QuatMul(t, o, q);
}

void CorvelAnim_ConstraintRot(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    // Each joint has an 8-byte record of four 16-bit locations: target, parent, the y quaternion
    // and the accumulator. Offset quaternions follow, then the weights.
    const uint8_t* offsets = block + 8ull * n;
    const uint8_t* weights = offsets + 16ull * n;
    const auto weight = [&](uint32_t j) {
        // Weight locations are 32 bits wide here, unlike the 16-bit ones in the position blocks,
        // though they split into base and offset the same way.
        const uint32_t location = At32(weights + 4ull * j);
        return LoadFloat(bases[location & 3] + (location & ~3u));
    };
    // Whole groups: the four joints' inputs are read before any of them accumulates.
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const float* target[4];
        const float* parent[4];
        const float* y[4];
        for (uint32_t l = 0; l < 4; ++l) {
            const uint8_t* locations = block + 8ull * (j + l);
            target[l] = Quad(bases, At16(locations));
            parent[l] = Quad(bases, At16(locations + 2));
            y[l] = Quad(bases, At16(locations + 4));
        }
        float q[4][4];
        RotationOf4(target, parent, y, offsets + 16ull * j, q);
        for (uint32_t l = 0; l < 4; ++l) {
            const uint8_t* locations = block + 8ull * (j + l);
            // Accumulation stays one joint at a time because several joints of a group may share
            // an accumulator, and each must see the sum the previous one left. The overwrite flag
            // travels on the y location in this block, not on the target's.
            AccumulateRotation(Quad(bases, At16(locations + 6)), (At16(locations + 4) & kFirstTarget) != 0,
                               weight(j + l), q[l]);
        }
    }
    for (; j < n; ++j) {
        const uint8_t* locations = block + 8ull * j;
        const uint16_t yLocation = At16(locations + 4);
        float y[4], o[4], q[4];
        std::memcpy(y, Quad(bases, yLocation), 16);
        Lane(offsets + 64ull * (j / 4), j % 4, o);
        CorvelAnim_ConstraintRotationOf(Quad(bases, At16(locations)), Quad(bases, At16(locations + 2)), y, o,
                                        q);
        AccumulateRotation(Quad(bases, At16(locations + 6)), (yLocation & kFirstTarget) != 0, weight(j), q);
    }
    const uint8_t* h = weights + 4ull * n;
    const uint32_t c = At32(h);
    // Every entry is four 16-bit accumulator locations, and the entries are padded to an even
    // number. For c = 3 they take 32 bytes, so the constants begin at h + 48, and the padding
    // entry is not processed.
    const uint8_t* constants = h + 16 + 8ull * ((c + 1) / 2 * 2);
    for (uint32_t e = 0; e < c; ++e) {
        for (uint32_t l = 0; l < 4; ++l) {
            float* acc = Quad(bases, At16(h + 16 + 8ull * e + 2 * l));
            float kq[4], a[4];
            // Normalising works on a copy, and the product is then written over the accumulator.
            // Accumulators not listed here keep their raw weighted sum, and a zero sum stays zero.
            std::memcpy(a, acc, 16);
            Normalise4(a);
            Lane(constants + 64ull * e, l, kq);
            CorvelAnim_QuatMul(a, kq, acc);
        }
    }
}

void CorvelAnim_ConstraintAimOf(float* acc, const float* parent, uint32_t flag, const float* object,
                                const float v[3], const float o[4]) {
    float m[3][3], inv[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = parent[4 * r + c] * parent[12 + c];
    }
    Inverse3(m, inv);
    const float tP[3] = {parent[3], parent[7], parent[11]};
    // Makes acc a block of at least seven readable floats: the weighted sum in the first four, the
    // translation from the fifth on.
    const float* tJ = acc + 4; // the joint's local translation follows its accumulator
    const auto toParent = [&](const float x[3], float out[3]) {
        for (int r = 0; r < 3; ++r) out[r] = inv[r][0] * x[0] + inv[r][1] * x[1] + inv[r][2] * x[2];
    };
    // The aim vector in the parent's space, from the weighted sum (its weight need not be 1).
    const float world[3] = {acc[0] - acc[3] * tP[0], acc[1] - acc[3] * tP[1], acc[2] - acc[3] * tP[2]};
    float a[3];
    toParent(world, a);
    // The joint's own translation is scaled by the same weight, so the vector starts at the joint
    // and not at the parent's origin.
    for (int k = 0; k < 3; ++k) a[k] -= acc[3] * tJ[k];
    const float aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    float ah[3] = {a[0], a[1], a[2]};
    Normalise3(ah);
    // The up vector by the flag's mode, in the parent's space.
    float u[3];
    // Bit 0 means a vector is supplied and bit 1 an object: 0 uses +y, 1 the vector, 2 the
    // object's position, 3 the vector carried by the object's axes and scale. The object pointer
    // is read only in modes 2 and 3.
    const uint32_t mode = flag & 3;
    if (mode == 2) {
        const float at[3] = {object[3] - tP[0], object[7] - tP[1], object[11] - tP[2]};
        toParent(at, u);
        // Mode 2 gives a point, so it needs the joint's translation taken off; the other modes
        // give directions, which translation does not affect.
        for (int k = 0; k < 3; ++k) u[k] -= tJ[k];
    } else {
        float w[3] = {0, 1, 0};
        if (mode == 1) std::memcpy(w, v, sizeof(w));
        if (mode == 3) {
            for (int r = 0; r < 3; ++r)
                w[r] = object[4 * r] * (object[12] * v[0]) + object[4 * r + 1] * (object[13] * v[1]) +
                       object[4 * r + 2] * (object[14] * v[2]);
        }
        toParent(w, u);
    }
    const float uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    // ah has unit length, so au is the length of u along the aim and uu - au² is the squared
    // length of the part across it.
    const float au = ah[0] * u[0] + ah[1] * u[1] + ah[2] * u[2];
    float rq[4];
    // After dividing by uu·aa this asks whether sin² of the angle between aim and up exceeds
    // 1.1921e-7, an angle of about 0.02 degrees. Keeping the factors multiplied avoids the
    // division, and a zero aim or up gives 0 > 0, which selects the arc.
    if (aa * (uu - au * au) > 1.1921e-7f * uu * aa) {
        // Removing the part of u along the aim leaves the perpendicular part as y; with z = ah × y
        // the columns form a right-handed frame that maps +x to the aim.
        float y[3] = {u[0] - au * ah[0], u[1] - au * ah[1], u[2] - au * ah[2]};
        Normalise3(y);
        const float z[3] = {ah[1] * y[2] - ah[2] * y[1], ah[2] * y[0] - ah[0] * y[2],
                            ah[0] * y[1] - ah[1] * y[0]};
        const float r3[3][3] = {{ah[0], y[0], z[0]}, {ah[1], y[1], z[1]}, {ah[2], y[2], z[2]}};
        MatrixToQuat(r3, rq);
    } else {
        // Up along the aim (or no up, or no aim): the shortest arc from +x to the aim.
        const float q[4] = {0, -ah[2], ah[1], ah[0] + 1};
        std::memcpy(rq, q, sizeof(q));
        Normalise4(rq);
    }
    // The rotation replaces the weighted sum in place, so the sum is gone afterwards, while the
    // translation behind it is untouched. This write comes last, after all inputs have been read.
    CorvelAnim_QuatMul(rq, o, acc);
}

namespace {

// The aim of four joints, a lane each (objects: a zero transform for lanes without one).
void Aim4(float* const acc[4], const float* const parent[4], const uint32_t flag[4],
          const float* const object[4], const F4 v[3], const uint8_t* offsets) {
    // Like the scalar form, this needs 16 more readable bytes after each accumulator, as Load4x4
    // takes four floats from there.
    const float* tJs[4] = {acc[0] + 4, acc[1] + 4, acc[2] + 4, acc[3] + 4};
    F4 a4[4], tJ[4], inverse[3][3], tP[3], ob[4][4];
    Load4x4(acc, a4);
    Load4x4(tJs, tJ);
    ParentInverse4(parent, inverse, tP);
    for (int i = 0; i < 4; ++i) {
        const float* r[4] = {object[0] + 4 * i, object[1] + 4 * i, object[2] + 4 * i, object[3] + 4 * i};
        Load4x4(r, ob[i]);
    }
    // The aim vector in the parent's space, from the weighted sum.
    F4 world[3], a[3];
    for (int k = 0; k < 3; ++k) world[k] = _mm_sub_ps(a4[k], _mm_mul_ps(a4[3], tP[k]));
    ApplyInverse4(inverse, world, a);
    for (int k = 0; k < 3; ++k) a[k] = _mm_sub_ps(a[k], _mm_mul_ps(a4[3], tJ[k]));
    const F4 aa =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], a[0]), _mm_mul_ps(a[1], a[1])), _mm_mul_ps(a[2], a[2]));
    F4 ah[3] = {a[0], a[1], a[2]};
    Normalise3x4(ah);
    // The up vector by each lane's mode, in the parent's space.
    const __m128i modes =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flag)), _mm_set1_epi32(3));
    // Mode 0 has no mask of its own; it is what remains when the three picks below all fail, and
    // it falls through to +y.
    const F4 mode1 = _mm_castsi128_ps(_mm_cmpeq_epi32(modes, _mm_set1_epi32(1)));
    const F4 mode2 = _mm_castsi128_ps(_mm_cmpeq_epi32(modes, _mm_set1_epi32(2)));
    const F4 mode3 = _mm_castsi128_ps(_mm_cmpeq_epi32(modes, _mm_set1_epi32(3)));
    F4 x[3], u[3];
    for (int r = 0; r < 3; ++r) {
        const F4 at = _mm_sub_ps(ob[r][3], tP[r]);
        const F4 w3 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ob[r][0], _mm_mul_ps(ob[3][0], v[0])),
                                            _mm_mul_ps(ob[r][1], _mm_mul_ps(ob[3][1], v[1]))),
                                 _mm_mul_ps(ob[r][2], _mm_mul_ps(ob[3][2], v[2])));
        const F4 up = _mm_set1_ps(r == 1 ? 1.0f : 0.0f);
        x[r] = Pick(mode2, at, Pick(mode1, v[r], Pick(mode3, w3, up)));
    }
    ApplyInverse4(inverse, x, u);
    // Just the mode 2 lanes hold a point, so only they lose the joint's translation.
    for (int k = 0; k < 3; ++k) u[k] = Pick(mode2, _mm_sub_ps(u[k], tJ[k]), u[k]);
    const F4 uu =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(u[0], u[0]), _mm_mul_ps(u[1], u[1])), _mm_mul_ps(u[2], u[2]));
    const F4 au =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(ah[0], u[0]), _mm_mul_ps(ah[1], u[1])), _mm_mul_ps(ah[2], u[2]));
    const F4 apart = _mm_cmpgt_ps(_mm_mul_ps(aa, _mm_sub_ps(uu, _mm_mul_ps(au, au))),
                                  _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(1.1921e-7f), uu), aa));
    // Both forms for every lane, each lane keeping the one its test picks.
    F4 y[3], z[3], byAxes[4], byArc[4];
    for (int k = 0; k < 3; ++k) y[k] = _mm_sub_ps(u[k], _mm_mul_ps(au, ah[k]));
    Normalise3x4(y);
    Cross4(ah, y, z);
    const F4 m[3][3] = {{ah[0], y[0], z[0]}, {ah[1], y[1], z[1]}, {ah[2], y[2], z[2]}};
    MatrixToQuat4(m, byAxes);
    byArc[0] = _mm_setzero_ps();
    // Flipping the sign bit matches the scalar negation for zero too: 0 - x would turn +0 into +0
    // where negation gives -0.
    byArc[1] = _mm_xor_ps(ah[2], _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN)));
    byArc[2] = ah[1];
    byArc[3] = _mm_add_ps(ah[0], _mm_set1_ps(1.0f));
    Normalise4x4(byArc);
    F4 rq[4], o[4], out[4];
    for (int c = 0; c < 4; ++c) {
        // Lanes whose up is parallel to the aim may hold a meaningless byAxes, which is why the
        // choice is made by mask and not by blending.
        rq[c] = Pick(apart, byAxes[c], byArc[c]);
        o[c] = _mm_loadu_ps(reinterpret_cast<const float*>(offsets + 16 * c));
    }
    QuatMul4(rq, o, out);
    Store4x4(out[0], out[1], out[2], out[3], acc);
}

} // namespace

void CorvelAnim_ConstraintAim(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* h = AccumulateTargetPositions(n, bases, block);
    const uint32_t groups = At32(h);
    // The second to fourth header words are byte distances from the header itself to the object
    // locations, the vector locations and the flags.
    const uint8_t* objects = h + At32(h + 4);
    const uint8_t* vectors = h + At32(h + 8);
    const uint8_t* flags = h + At32(h + 12);
    // Each group has 16 bytes of (accumulator, parent) location pairs, accumulator first, followed
    // after the last group by 64 bytes of offset quaternions per group.
    const uint8_t* offsets = h + 16 + 16ull * groups;
    static constexpr float kNoObject[16] = {};
    // Objects and vectors are stored only for joints that use them, so these counters run across
    // the whole block. Flags 1, 2, 3, 0 take vectors 0 and 1 for lanes 0 and 2, and objects 0 and
    // 1 for lanes 1 and 2.
    uint32_t objectIndex = 0, vectorIndex = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        float* acc[4];
        const float* parent[4];
        const float* object[4];
        const uint8_t* vectorWords[4];
        uint32_t flag[4];
        Writes writes;
        // Lanes must be visited in order, because the two counters advance as the flags are met;
        // skipping one would shift the inputs of every later joint.
        for (uint32_t l = 0; l < 4; ++l) {
            const uint32_t j = 4 * g + l;
            writes.acc[l] = acc[l] = Quad(bases, At16(h + 16 + 4ull * j));
            parent[l] = Quad(bases, At16(h + 16 + 4ull * j + 2));
            flag[l] = At16(flags + 2ull * j);
            object[l] = (flag[l] & 2) != 0 ? Quad(bases, At16(objects + 2ull * objectIndex++)) : nullptr;
            vectorWords[l] = (flag[l] & 1) != 0 ? vectors + 6ull * vectorIndex++ : nullptr;
        }
        // Four lanes unless a joint reads what an earlier one of the four writes.
        bool clear = true;
        for (uint32_t k = 1; k < 4; ++k) {
            // The accumulator is tested over 32 bytes because the translation behind it is read as
            // well, and a transform takes 64. Lane 0 has nothing before it, and own reads need no
            // test since a joint writes only after reading.
            clear = clear && writes.Clear(k, acc[k], 32) && writes.Clear(k, parent[k], 64) &&
                    (object[k] == nullptr || writes.Clear(k, object[k], 64));
            for (int c = 0; c < 3 && vectorWords[k] != nullptr; ++c)
                clear = clear && writes.Clear(k, WordAt(bases, At16(vectorWords[k] + 2 * c)), 4);
        }
        const auto vectorOf = [&](uint32_t l, float v[3]) {
            for (int c = 0; c < 3; ++c)
                v[c] = vectorWords[l] != nullptr ? Word(bases, At16(vectorWords[l] + 2 * c)) : 0.0f;
        };
        if (!clear) {
            for (uint32_t l = 0; l < 4; ++l) {
                float v[3], o[4];
                // The vector is fetched inside the loop, after the previous lane has been written,
                // so that it picks up a value that lane may have produced.
                vectorOf(l, v);
                Lane(offsets + 64ull * g, l, o);
                CorvelAnim_ConstraintAimOf(acc[l], parent[l], flag[l], object[l], v, o);
            }
            continue;
        }
        float vs[3][4];
        for (uint32_t l = 0; l < 4; ++l) {
            float v[3];
            vectorOf(l, v);
            for (int c = 0; c < 3; ++c) vs[c][l] = v[c];
            // Aim4 loads an object for every lane, so a null is replaced by zeros. This comes
            // after the scalar path, where null simply means there is no object.
            if (object[l] == nullptr) object[l] = kNoObject;
        }
        const F4 v[3] = {_mm_loadu_ps(vs[0]), _mm_loadu_ps(vs[1]), _mm_loadu_ps(vs[2])};
        Aim4(acc, parent, flag, object, v, offsets + 64ull * g);
    }
}

void CorvelAnim_OpConstraintAim(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_ConstraintAim, operands, bases);
}

void CorvelAnim_OpConstraintRot(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_ConstraintRot, operands, bases);
}

namespace {

// `count` accumulators finished: averaged by their weights (locations 16-bit at `list`) or taken
// into their parents' spaces (`list` of pairs: parent transform location, accumulator
// location), each then offset by three floats at `offsets` (or none). Four a step where no read
// of a four touches what the four writes before it; one at a time otherwise.
void FinishAccumulators(uint8_t* const bases[4], uint32_t count, const uint8_t* list, bool intoParents,
                        const uint8_t* offsets) {
    const auto accOf = [&](uint32_t j) {
        // In the paired list the accumulator is the second 16-bit word, after its parent;
        // otherwise the list is accumulators alone, 2 bytes each.
        return Quad(bases, At16(list + (intoParents ? 4ull * j + 2 : 2ull * j)));
    };
    const auto parentOf = [&](uint32_t j) { return Quad(bases, At16(list + 4ull * j)); };
    const auto offsetOf = [&](uint32_t j, int k) { return Word(bases, At16(offsets + 6ull * j + 2 * k)); };
    const auto one = [&](uint32_t j) {
        float* acc = accOf(j);
        if (intoParents) {
            CorvelAnim_ConstraintIntoParent(parentOf(j), acc);
            // Each offset is read after the accumulator has been rewritten, so an offset located
            // inside its own accumulator yields the new value.
            for (int k = 0; k < 3 && offsets != nullptr; ++k) acc[k] += offsetOf(j, k);
            return;
        }
        // Written as a negated greater-than so that a NaN weight also returns here. The offset is
        // not applied and the weight is left as it is.
        if (!(acc[3] > kConstraintMinWeight)) return; // no weight to divide by: position kept
        const float inv = 1.0f / acc[3];
        for (int k = 0; k < 3; ++k)
            acc[k] = offsets != nullptr ? acc[k] * inv + offsetOf(j, k) : acc[k] * inv;
        acc[3] = 1.0f;
    };
    uint32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        Writes writes;
        float* acc[4];
        const float* parent[4];
        for (uint32_t l = 0; l < 4; ++l) {
            writes.acc[l] = acc[l] = accOf(j + l);
            parent[l] = intoParents ? parentOf(j + l) : nullptr;
        }
        bool clear = true;
        for (uint32_t k = 0; k < 4; ++k) {
            clear = clear && writes.Clear(k, acc[k], 16) && (!intoParents || writes.Clear(k, parent[k], 64));
            // Offsets are checked against the joint's own accumulator too, since the one-joint
            // form reads them after it has begun writing, whereas the four-lane form loads them
            // beforehand.
            for (int c = 0; c < 3 && offsets != nullptr; ++c)
                clear =
                    clear && writes.Clear(k, WordAt(bases, At16(offsets + 6ull * (j + k) + 2 * c)), 4, true);
        }
        if (!clear) {
            // Going one by one in list order lets a joint use a parent or offset that the joint
            // before it has just finished.
            for (uint32_t l = 0; l < 4; ++l) one(j + l);
            continue;
        }
        F4 off[3];
        if (offsets != nullptr) OffsetsOf4(bases, offsets + 6ull * j, 6, off);
        if (intoParents) {
            IntoParent4(parent, acc, offsets != nullptr ? off : nullptr);
        } else {
            Average4(acc, offsets != nullptr ? off : nullptr);
        }
    }
    for (; j < count; ++j) one(j);
}

} // namespace

void CorvelAnim_ConstraintPoint(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* h = AccumulateTargetPositions(n, bases, block);
    const uint32_t a = At32(h), b = At32(h + 4), c = At32(h + 8);
    // Averages must come first: an accumulator in both lists is divided by its weight here, and
    // the parent step below takes its position as it stands and ignores the weight.
    FinishAccumulators(bases, a, h + 16, false, h + 16 + 2ull * a);
    // The second list lies b bytes from the header, with c pairs of 4 bytes followed by three
    // 16-bit offset locations for each.
    FinishAccumulators(bases, c, h + b, true, h + b + 4ull * c);
}

void CorvelAnim_ConstraintParentPos(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* records = block + 4ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t source = At16(block + 4 * i);
        if (source == 0) continue;
        const float* t = Quad(bases, source);
        // An 8-byte record holds four 16-bit locations: three offset floats and then the weight.
        const uint8_t* r = records + 8ull * i;
        const float o[3] = {Word(bases, At16(r)), Word(bases, At16(r + 2)), Word(bases, At16(r + 4))};
        // q = A·(s ∘ o) + t of the target, its columns combined four components a step.
        __m128 c0 = _mm_loadu_ps(t), c1 = _mm_loadu_ps(t + 4), c2 = _mm_loadu_ps(t + 8),
               c3 = _mm_setzero_ps();
        // The zero fourth row makes c3 become (t0, t1, t2, 0), so the translation can be added as
        // a column. With unit axes, scale 2, t = (5, 0, 0) and o = (1, 0, 0), q.x is 1 · 2 + 5 =
        // 7.
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128 q = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(t[12] * o[0])),
                                                          _mm_mul_ps(c1, _mm_set1_ps(t[13] * o[1]))),
                                               _mm_mul_ps(c2, _mm_set1_ps(t[14] * o[2]))),
                                    c3);
        const float w = Word(bases, At16(r + 6));
        Accumulate(Quad(bases, At16(block + 4 * i + 2)), (source & kFirstTarget) != 0, w, q);
    }
    const uint8_t* h = records + 8ull * n;
    const uint32_t c = At32(h), d = At32(h + 4), e = At32(h + 8);
    // Offsets were already applied per target inside q, before weighting, so both finishing passes
    // run without any. The averages again precede the step into the parents.
    FinishAccumulators(bases, c, h + 16, false, nullptr);
    FinishAccumulators(bases, e, h + d, true, nullptr);
}

void CorvelAnim_OpConstraintPoint(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_ConstraintPoint, operands, bases);
}

void CorvelAnim_OpConstraintParentPos(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_ConstraintParentPos, operands, bases);
}
