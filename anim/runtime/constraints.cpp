#include "anim/runtime/constraints.h"

#include "anim/runtime/decompress.h"

#include <cstring>

using namespace CorvelAnim;

namespace {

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
float* Quad(uint8_t* const bases[4], uint32_t location) {
    return reinterpret_cast<float*>(bases[location & 3] + (location & ~15u));
}
float Word(uint8_t* const bases[4], uint32_t location) {
    return LoadFloat(bases[location & 3] + (location & ~3u));
}
constexpr uint16_t kFirstTarget = 8;

void Accumulate(float* acc, bool first, float w, const float p[3]) {
    const float v[4] = {w * p[0], w * p[1], w * p[2], w};
    for (int c = 0; c < 4; ++c) acc[c] = first ? v[c] : acc[c] + v[c];
}

// acc.xyz into the space of `parent`: M⁻¹·(acc − tP) with M = AP·diag(sP), by cofactors.
void IntoParent(const float* parent, float* acc) {
    float m[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) m[i][c] = parent[4 * i + c] * parent[12 + c];
    }
    const float cof[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                              m[1][0] * m[2][1] - m[1][1] * m[2][0]},
                             {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                              m[0][1] * m[2][0] - m[0][0] * m[2][1]},
                             {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                              m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    const float v[3] = {acc[0] - parent[3], acc[1] - parent[7], acc[2] - parent[11]};
    // M⁻¹ = transpose(cofactors) / det.
    for (int i = 0; i < 3; ++i) acc[i] = (cof[0][i] * v[0] + cof[1][i] * v[1] + cof[2][i] * v[2]) * inv;
    acc[3] = 1.0f;
}

} // namespace

void CorvelAnim_ConstraintPoint(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* weights = block + 4ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t source = At16(block + 4 * i);
        if (source == 0) continue;
        const float* t = Quad(bases, source);
        const float p[3] = {t[3], t[7], t[11]};
        Accumulate(Quad(bases, At16(block + 4 * i + 2)), (source & kFirstTarget) != 0,
                   Word(bases, At16(weights + 2 * i)), p);
    }
    const uint8_t* h = weights + 2ull * ((n + 7) / 8 * 8);
    const uint32_t a = At32(h), b = At32(h + 4), c = At32(h + 8);
    for (uint32_t j = 0; j < a; ++j) {
        float* acc = Quad(bases, At16(h + 16 + 2 * j));
        if (!(acc[3] > kConstraintMinWeight)) continue; // no weight to divide by: position kept
        const float inv = 1.0f / acc[3];
        const uint8_t* offsets = h + 16 + 2ull * a + 6ull * j;
        for (int k = 0; k < 3; ++k) acc[k] = acc[k] * inv + Word(bases, At16(offsets + 2 * k));
        acc[3] = 1.0f;
    }
    for (uint32_t j = 0; j < c; ++j) {
        const float* parent = Quad(bases, At16(h + b + 4 * j));
        float* acc = Quad(bases, At16(h + b + 4 * j + 2));
        IntoParent(parent, acc);
        const uint8_t* offsets = h + b + 4ull * c + 6ull * j;
        for (int k = 0; k < 3; ++k) acc[k] += Word(bases, At16(offsets + 2 * k));
    }
}

void CorvelAnim_ConstraintParentPos(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* records = block + 4ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t source = At16(block + 4 * i);
        if (source == 0) continue;
        const float* t = Quad(bases, source);
        const uint8_t* r = records + 8ull * i;
        const float o[3] = {Word(bases, At16(r)), Word(bases, At16(r + 2)), Word(bases, At16(r + 4))};
        // q = A·(s ∘ o) + t of the target.
        float q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = t[4 * k] * (t[12] * o[0]) + t[4 * k + 1] * (t[13] * o[1]) + t[4 * k + 2] * (t[14] * o[2]) +
                   t[4 * k + 3];
        Accumulate(Quad(bases, At16(block + 4 * i + 2)), (source & kFirstTarget) != 0,
                   Word(bases, At16(r + 6)), q);
    }
    const uint8_t* h = records + 8ull * n;
    const uint32_t c = At32(h), d = At32(h + 4), e = At32(h + 8);
    for (uint32_t j = 0; j < c; ++j) {
        float* acc = Quad(bases, At16(h + 16 + 2 * j));
        if (!(acc[3] > kConstraintMinWeight)) continue; // no weight to divide by: position kept
        const float inv = 1.0f / acc[3];
        for (int k = 0; k < 3; ++k) acc[k] *= inv;
        acc[3] = 1.0f;
    }
    for (uint32_t j = 0; j < e; ++j)
        IntoParent(Quad(bases, At16(h + d + 4 * j)), Quad(bases, At16(h + d + 4 * j + 2)));
}

void CorvelAnim_OpConstraintPoint(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    std::memcpy(second, ResolveL32(bases, operands, 1), sizeof(second));
    CorvelAnim_ConstraintPoint(Operand(operands, 0), second, ResolveL32(bases, operands, 3));
}

void CorvelAnim_OpConstraintParentPos(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    std::memcpy(second, ResolveL32(bases, operands, 1), sizeof(second));
    CorvelAnim_ConstraintParentPos(Operand(operands, 0), second, ResolveL32(bases, operands, 3));
}
