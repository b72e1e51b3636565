#include "anim/runtime/skinning.h"

#include <xmmintrin.h>

#include <cstring>

using namespace CorvelAnim;

namespace {

// c = a · b for column-vector 3x4 affine matrices (rows [B | u]): row i of c is
// a_i0·b_0 + a_i1·b_1 + a_i2·b_2 + (0, 0, 0, a_i3).
void Mul34(const float* a, const float* b, float* c) {
    const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4), b2 = _mm_loadu_ps(b + 8);
    for (int i = 0; i < 3; ++i) {
        const float* r = a + 4 * i;
        const __m128 row =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(r[0]), b0), _mm_mul_ps(_mm_set1_ps(r[1]), b1)),
                       _mm_add_ps(_mm_mul_ps(_mm_set1_ps(r[2]), b2), _mm_setr_ps(0, 0, 0, r[3])));
        _mm_storeu_ps(c + 4 * i, row);
    }
}

// root · X (· I) for joint k; no root is the identity, skipped.
void Skin(const uint8_t* transforms, const float* root, const uint8_t* inverseBinds, uint32_t k, float* p) {
    float t[16];
    std::memcpy(t, transforms + 64ull * k, sizeof(t));
    const __m128 scale = _mm_setr_ps(t[12], t[13], t[14], 1.0f);
    float x[12];
    for (int i = 0; i < 3; ++i) _mm_storeu_ps(x + 4 * i, _mm_mul_ps(_mm_loadu_ps(t + 4 * i), scale));
    float ox[12];
    if (root != nullptr) {
        Mul34(root, x, ox);
    } else {
        std::memcpy(ox, x, sizeof(ox));
    }
    if (inverseBinds == nullptr) {
        std::memcpy(p, ox, sizeof(ox));
        return;
    }
    float bind[12];
    std::memcpy(bind, inverseBinds + 48ull * k, sizeof(bind));
    Mul34(ox, bind, p);
}

// The row-vector form: rows 0-2 the columns of B with 0, row 3 (u, 1) - the transpose of the
// three rows with (0, 0, 0, 1) below them.
void ToMat44(const float* p, float* m) {
    __m128 r0 = _mm_loadu_ps(p), r1 = _mm_loadu_ps(p + 4), r2 = _mm_loadu_ps(p + 8),
           r3 = _mm_setr_ps(0, 0, 0, 1);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(m, r0);
    _mm_storeu_ps(m + 4, r1);
    _mm_storeu_ps(m + 8, r2);
    _mm_storeu_ps(m + 12, r3);
}

} // namespace

void CorvelAnim_Finalize4x4(uint32_t n, const uint8_t* transforms, const float* root,
                            const uint8_t* inverseBinds, uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k) {
        float p[12], m[16];
        Skin(transforms, root, inverseBinds, k, p);
        ToMat44(p, m);
        std::memcpy(out + 64ull * k, m, sizeof(m));
    }
}

void CorvelAnim_FinalizeForSkinning3x4(uint32_t n, const uint8_t* transforms, const float* root,
                                       const uint8_t* inverseBinds, uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k) {
        float p[12];
        Skin(transforms, root, inverseBinds, k, p);
        std::memcpy(out + 48ull * k, p, sizeof(p));
    }
}

void CorvelAnim_PrepareForSkinning4x4(uint32_t n, const uint8_t* matrices, const uint8_t* inverseBinds,
                                      uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k) {
        float bind[12], b[16], m[16], r[16];
        std::memcpy(bind, inverseBinds + 48ull * k, sizeof(bind));
        std::memcpy(m, matrices + 64ull * k, sizeof(m));
        ToMat44(bind, b);
        for (int i = 0; i < 4; ++i) {
            for (int c = 0; c < 4; ++c) {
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
    if (op == kOpPrepareForSkinning4x4) {
        CorvelAnim_PrepareForSkinning4x4(n, first, ResolveL32(bases, operands, 3),
                                         ResolveL32(bases, operands, 5));
        return;
    }
    float root[12];
    if (op == kOpFinalize4x4) {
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
        CorvelAnim_FinalizeForSkinning3x4(n, first, root, binds, out);
    }
}
