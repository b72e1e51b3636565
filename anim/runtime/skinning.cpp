/*
 * Turns joint transforms into the matrices used for drawing. Skin builds the three rows of one
 * joint's result, applying its own scale first, then the root on the left and the inverse bind on
 * the right. The two finalize kernels share it and differ only in how they store those rows:
 * transposed to a 4x4, or as they are. The prepare kernel starts from finished 4x4 matrices
 * instead and multiplies in row-vector order. The operation handler decodes the operands and picks
 * the kernel.
 */
#include "anim/runtime/skinning.h"

#include <xmmintrin.h>

#include <cstring>

using namespace CorvelAnim;

namespace {

// c = a · b for column-vector 3x4 affine matrices (rows [B | u]): row i of c is
// a_i0·b_0 + a_i1·b_1 + a_i2·b_2 + (0, 0, 0, a_i3). Kept in registers.
inline void Mul34(const __m128 a[3], const __m128 b[3], __m128 c[3]) {
    // Keeps lane 3 only, so a's translation is added as if b had a fourth row (0, 0, 0, 1). With a
    // row (1, 0, 0, 5) and a b translation of 2 in x, lane 3 becomes 2 + 5 = 7.
    const __m128 last = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    for (int i = 0; i < 3; ++i) {
        const __m128 r = a[i];
        c[i] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(r, r, 0x00), b[0]),
                                     _mm_mul_ps(_mm_shuffle_ps(r, r, 0x55), b[1])),
                          _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(r, r, 0xAA), b[2]), _mm_and_ps(r, last)));
    }
}
inline void LoadRows(const uint8_t* p, __m128 rows[3]) {
    for (int i = 0; i < 3; ++i) rows[i] = _mm_loadu_ps(reinterpret_cast<const float*>(p) + 4 * i);
}

// root · X (· I) for joint k; no root is the identity, skipped.
inline void Skin(const uint8_t* transforms, const __m128* root, const uint8_t* inverseBinds, uint32_t k,
                 __m128 p[3]) {
    // A transform is four rows of four floats: three rows [A | t], then the scale, whose fourth
    // float is masked off below.
    const float* t = reinterpret_cast<const float*>(transforms + 64ull * k);
    // (s0, s1, s2, 1) from the fourth row.
    const __m128 scale =
        _mm_or_ps(_mm_and_ps(_mm_loadu_ps(t + 12), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                  _mm_setr_ps(0, 0, 0, 1.0f));
    __m128 x[3];
    // Multiplying a row by (s0, s1, s2, 1) scales the columns of A, which is A·diag(s), and leaves
    // the translation in lane 3 as it was.
    for (int i = 0; i < 3; ++i) x[i] = _mm_mul_ps(_mm_loadu_ps(t + 4 * i), scale);
    __m128 ox[3];
    if (root != nullptr) {
        Mul34(root, x, ox);
    } else {
        for (int i = 0; i < 3; ++i) ox[i] = x[i];
    }
    if (inverseBinds == nullptr) {
        for (int i = 0; i < 3; ++i) p[i] = ox[i];
        return;
    }
    __m128 bind[3];
    LoadRows(inverseBinds + 48ull * k, bind);
    Mul34(ox, bind, p);
}

// The row-vector form: rows 0-2 the columns of B with 0, row 3 (u, 1) - the transpose of the
// three rows with (0, 0, 0, 1) below them.
void ToMat44(__m128 r0, __m128 r1, __m128 r2, float* m) {
    // After the transpose, lane 3 of input row i lands in m[12 + i], so the translation fills the
    // last row.
    __m128 r3 = _mm_setr_ps(0, 0, 0, 1);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(m, r0);
    _mm_storeu_ps(m + 4, r1);
    _mm_storeu_ps(m + 8, r2);
    _mm_storeu_ps(m + 12, r3);
}

} // namespace

void CorvelAnim_Finalize4x4(uint32_t n, const uint8_t* transforms, const float* root,
                            const uint8_t* inverseBinds, uint8_t* out) {
    __m128 rootRows[3];
    if (root != nullptr) LoadRows(reinterpret_cast<const uint8_t*>(root), rootRows);
    for (uint32_t k = 0; k < n; ++k) {
        __m128 p[3];
        // rootRows stays uninitialised without a root, so a null pointer has to be passed on
        // rather than the array. Joint k is complete in p before it is stored.
        Skin(transforms, root != nullptr ? rootRows : nullptr, inverseBinds, k, p);
        ToMat44(p[0], p[1], p[2], reinterpret_cast<float*>(out + 64ull * k));
    }
}

void CorvelAnim_FinalizeForSkinning3x4(uint32_t n, const uint8_t* transforms, const float* root,
                                       const uint8_t* inverseBinds, uint8_t* out) {
    __m128 rootRows[3];
    if (root != nullptr) LoadRows(reinterpret_cast<const uint8_t*>(root), rootRows);
    for (uint32_t k = 0; k < n; ++k) {
        __m128 p[3];
        Skin(transforms, root != nullptr ? rootRows : nullptr, inverseBinds, k, p);
        for (int i = 0; i < 3; ++i) _mm_storeu_ps(reinterpret_cast<float*>(out + 48ull * k) + 4 * i, p[i]);
    }
}

void CorvelAnim_PrepareForSkinning4x4(uint32_t n, const uint8_t* matrices, const uint8_t* inverseBinds,
                                      uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k) {
        float bind[12], b[16], m[16], r[16];
        std::memcpy(bind, inverseBinds + 48ull * k, sizeof(bind));
        std::memcpy(m, matrices + 64ull * k, sizeof(m));
        // The bind is expanded to the same row-vector layout as m, where the left factor applies
        // first.
        ToMat44(_mm_loadu_ps(bind), _mm_loadu_ps(bind + 4), _mm_loadu_ps(bind + 8), b);
        for (int i = 0; i < 4; ++i) {
            for (int c = 0; c < 4; ++c) {
                // b[4 * i + 3] is 0 for rows 0-2 and 1 for row 3, so m's translation reaches the
                // last row only.
                r[4 * i + c] = b[4 * i] * m[c] + b[4 * i + 1] * m[4 + c] + b[4 * i + 2] * m[8 + c] +
                               b[4 * i + 3] * m[12 + c];
            }
        }
        std::memcpy(out + 64ull * k, r, sizeof(r));
    }
}

void CorvelAnim_OpFinalize(const uint16_t* operands, const BaseTable* bases, uint8_t op) {
    const uint32_t n = Operand(operands, 0);
    if (n == 0) return; // the root's 48 bytes are only there when joints are
    const uint8_t* first = ResolveL32(bases, operands, 1);
    // Each location spans two operand words, hence the indices 1, 3, 5 and 7. This operation has
    // no root.
    if (op == kOpPrepareForSkinning4x4) {
        CorvelAnim_PrepareForSkinning4x4(n, first, ResolveL32(bases, operands, 3),
                                         ResolveL32(bases, operands, 5));
        return;
    }
    float root[12];
    if (op == kOpFinalize4x4) {
        // Without binds the root sits at operand 3; the skinning forms below have the binds there
        // and the root at 5.
        std::memcpy(root, ResolveL32(bases, operands, 3), sizeof(root));
        CorvelAnim_Finalize4x4(n, first, root, nullptr, ResolveL32(bases, operands, 5));
        return;
    }
    std::memcpy(root, ResolveL32(bases, operands, 5), sizeof(root));
    const uint8_t* binds = ResolveL32(bases, operands, 3);
    uint8_t* out = ResolveL32(bases, operands, 7);
    if (op == kOpFinalizeForSkinning4x4) {
        CorvelAnim_Finalize4x4(n, first, root, binds, out);
    } else {
        // Every opcode not matched above ends here, so the caller must pass only this handler's
        // codes.
        CorvelAnim_FinalizeForSkinning3x4(n, first, root, binds, out);
    }
}
