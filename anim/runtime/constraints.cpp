#include "anim/runtime/constraints.h"

#include "anim/runtime/decompress.h"

#include <xmmintrin.h>

#include <cmath>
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

// Weighted sum of the targets' translations; returns the header that follows the padded weights.
const uint8_t* AccumulateTargetPositions(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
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
    return h;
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
        const float w = 0.5f * std::sqrt(1.0f + trace), f = 0.25f / w;
        q[0] = (m[2][1] - m[1][2]) * f;
        q[1] = (m[0][2] - m[2][0]) * f;
        q[2] = (m[1][0] - m[0][1]) * f;
        q[3] = w;
        return;
    }
    const int i = m[0][0] > m[1][1] && m[0][0] > m[2][2] ? 0 : (m[1][1] > m[2][2] ? 1 : 2);
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float r = 0.5f * std::sqrt(Max(1.0f + m[i][i] - m[j][j] - m[k][k], 0.0f));
    const float f = r > 0.0f ? 0.25f / r : 0.0f;
    q[i] = r;
    q[j] = (m[j][i] + m[i][j]) * f;
    q[k] = (m[k][i] + m[i][k]) * f;
    q[3] = (m[k][j] - m[j][k]) * f;
}
// The inverse of a 3x3 by cofactors (zero for a singular one).
void Inverse3(const float m[3][3], float out[3][3]) {
    const float cof[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                              m[1][0] * m[2][1] - m[1][1] * m[2][0]},
                             {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                              m[0][1] * m[2][0] - m[0][0] * m[2][1]},
                             {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                              m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) out[i][c] = cof[c][i] * inv;
    }
}
// Four joints a step: one lane per joint, each lane the scalar form's operations in its order,
// so the results match it bit for bit.
using F4 = __m128;
F4 Pick(F4 mask, F4 a, F4 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// 1 / x where x > 0, else 0 (the lanes of a zero length or determinant).
F4 RecipOrZero(F4 x, F4 positive) {
    return _mm_and_ps(positive, _mm_div_ps(_mm_set1_ps(1.0f), x));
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
        const F4 fr = _mm_and_ps(_mm_cmpgt_ps(r, zero), _mm_div_ps(quarter, r));
        byAxis[i][i] = r;
        byAxis[i][j] = _mm_mul_ps(_mm_add_ps(m[j][i], m[i][j]), fr);
        byAxis[i][k] = _mm_mul_ps(_mm_add_ps(m[k][i], m[i][k]), fr);
        byAxis[i][3] = _mm_mul_ps(_mm_sub_ps(m[k][j], m[j][k]), fr);
    }
    const F4 useTrace = _mm_cmpgt_ps(trace, zero);
    const F4 useX = _mm_and_ps(_mm_cmpgt_ps(m[0][0], m[1][1]), _mm_cmpgt_ps(m[0][0], m[2][2]));
    const F4 useY = _mm_cmpgt_ps(m[1][1], m[2][2]);
    for (int c = 0; c < 4; ++c)
        q[c] = Pick(useTrace, byTrace[c], Pick(useX, byAxis[0][c], Pick(useY, byAxis[1][c], byAxis[2][c])));
}
// Lane l of four joints' 16-byte values gathered into vectors by component.
void Gather4(const float* const p[4], int first, int stride, F4 out[], int count) {
    for (int c = 0; c < count; ++c) {
        const int at = first + c * stride;
        out[c] = _mm_setr_ps(p[0][at], p[1][at], p[2][at], p[3][at]);
    }
}
// Lane l of a 64-byte structure-of-arrays block of four quaternions.
void Lane(const uint8_t* block, uint32_t l, float q[4]) {
    for (int c = 0; c < 4; ++c) q[c] = LoadFloat(block + 16 * c + 4 * l);
}

} // namespace

namespace {

// A joint's weighted rotation added on one hemisphere: the running sum turns towards it.
void AccumulateRotation(float* acc, bool first, float w, const float q[4]) {
    const float dot = acc[0] * q[0] + acc[1] * q[1] + acc[2] * q[2] + acc[3] * q[3];
    const float k = dot < 0.0f ? -1.0f : 1.0f;
    for (int c = 0; c < 4; ++c) acc[c] = first ? w * q[c] : k * acc[c] + w * q[c];
}

// The one-joint form for four joints (offsets straight from their structure-of-arrays block).
void RotationOf4(const float* const target[4], const float* const parent[4], const float* const y[4],
                 const uint8_t* offsets, float q[4][4]) {
    F4 pr[4][4], tr[3][4];
    for (int i = 0; i < 4; ++i) Gather4(parent, 4 * i, 1, pr[i], 4);
    for (int i = 0; i < 3; ++i) Gather4(target, 4 * i, 1, tr[i], 4);
    F4 p[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) p[i][c] = _mm_mul_ps(pr[i][c], pr[3][i]);
    }
    const F4 cof[3][3] = {{_mm_sub_ps(_mm_mul_ps(p[1][1], p[2][2]), _mm_mul_ps(p[1][2], p[2][1])),
                           _mm_sub_ps(_mm_mul_ps(p[1][2], p[2][0]), _mm_mul_ps(p[1][0], p[2][2])),
                           _mm_sub_ps(_mm_mul_ps(p[1][0], p[2][1]), _mm_mul_ps(p[1][1], p[2][0]))},
                          {_mm_sub_ps(_mm_mul_ps(p[0][2], p[2][1]), _mm_mul_ps(p[0][1], p[2][2])),
                           _mm_sub_ps(_mm_mul_ps(p[0][0], p[2][2]), _mm_mul_ps(p[0][2], p[2][0])),
                           _mm_sub_ps(_mm_mul_ps(p[0][1], p[2][0]), _mm_mul_ps(p[0][0], p[2][1]))},
                          {_mm_sub_ps(_mm_mul_ps(p[0][1], p[1][2]), _mm_mul_ps(p[0][2], p[1][1])),
                           _mm_sub_ps(_mm_mul_ps(p[0][2], p[1][0]), _mm_mul_ps(p[0][0], p[1][2])),
                           _mm_sub_ps(_mm_mul_ps(p[0][0], p[1][1]), _mm_mul_ps(p[0][1], p[1][0]))}};
    const F4 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0][0], cof[0][0]), _mm_mul_ps(p[0][1], cof[0][1])),
                              _mm_mul_ps(p[0][2], cof[0][2]));
    const F4 inv = RecipOrZero(det, _mm_cmpneq_ps(det, _mm_setzero_ps()));
    F4 pi[3][3], b[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) pi[i][c] = _mm_mul_ps(cof[c][i], inv);
    }
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            b[i][c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(pi[i][0], tr[0][c]), _mm_mul_ps(pi[i][1], tr[1][c])),
                                 _mm_mul_ps(pi[i][2], tr[2][c]));
    }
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
    for (int c = 0; c < 4; ++c) o[c] = _mm_loadu_ps(reinterpret_cast<const float*>(offsets + 16 * c));
    QuatMul4(r, yv, t);
    QuatMul4(t, o, out);
    // Back to one quaternion per joint.
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
    for (int l = 0; l < 4; ++l) _mm_storeu_ps(q[l], out[l]);
}

} // namespace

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
    Normalise3(c0);
    float c2[3] = {c0[1] * col1[2] - c0[2] * col1[1], c0[2] * col1[0] - c0[0] * col1[2],
                   c0[0] * col1[1] - c0[1] * col1[0]};
    Normalise3(c2);
    const float c1[3] = {c2[1] * c0[2] - c2[2] * c0[1], c2[2] * c0[0] - c2[0] * c0[2],
                         c2[0] * c0[1] - c2[1] * c0[0]};
    const float m[3][3] = {{c0[0], c1[0], c2[0]}, {c0[1], c1[1], c2[1]}, {c0[2], c1[2], c2[2]}};
    float r[4], t[4];
    MatrixToQuat(m, r);
    Normalise4(r);
    CorvelAnim_QuatMul(r, y, t);
    CorvelAnim_QuatMul(t, o, q);
}

void CorvelAnim_ConstraintRot(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* offsets = block + 8ull * n;
    const uint8_t* weights = offsets + 16ull * n;
    const auto weight = [&](uint32_t j) {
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
    const uint8_t* constants = h + 16 + 8ull * ((c + 1) / 2 * 2);
    for (uint32_t e = 0; e < c; ++e) {
        for (uint32_t l = 0; l < 4; ++l) {
            float* acc = Quad(bases, At16(h + 16 + 8ull * e + 2 * l));
            float kq[4], a[4];
            std::memcpy(a, acc, 16);
            Normalise4(a);
            Lane(constants + 64ull * e, l, kq);
            CorvelAnim_QuatMul(a, kq, acc);
        }
    }
}

void CorvelAnim_ConstraintAim(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* h = AccumulateTargetPositions(n, bases, block);
    const uint32_t groups = At32(h);
    const uint8_t* objects = h + At32(h + 4);
    const uint8_t* vectors = h + At32(h + 8);
    const uint8_t* flags = h + At32(h + 12);
    const uint8_t* offsets = h + 16 + 16ull * groups;
    uint32_t objectIndex = 0, vectorIndex = 0;
    for (uint32_t j = 0; j < 4 * groups; ++j) {
        float* acc = Quad(bases, At16(h + 16 + 4ull * j));
        const float* parent = Quad(bases, At16(h + 16 + 4ull * j + 2));
        const uint16_t flag = At16(flags + 2ull * j);
        const float* object = (flag & 2) != 0 ? Quad(bases, At16(objects + 2ull * objectIndex++)) : nullptr;
        float v[3] = {0, 0, 0};
        if ((flag & 1) != 0) {
            for (int k = 0; k < 3; ++k) v[k] = Word(bases, At16(vectors + 6ull * vectorIndex + 2 * k));
            ++vectorIndex;
        }
        float m[3][3], inv[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] = parent[4 * r + c] * parent[12 + c];
        }
        Inverse3(m, inv);
        const float tP[3] = {parent[3], parent[7], parent[11]};
        const float* tJ = acc + 4; // the joint's local translation follows its accumulator
        const auto toParent = [&](const float x[3], float out[3]) {
            for (int r = 0; r < 3; ++r) out[r] = inv[r][0] * x[0] + inv[r][1] * x[1] + inv[r][2] * x[2];
        };
        // The aim vector in the parent's space, from the weighted sum (its weight need not be 1).
        const float world[3] = {acc[0] - acc[3] * tP[0], acc[1] - acc[3] * tP[1], acc[2] - acc[3] * tP[2]};
        float a[3];
        toParent(world, a);
        for (int k = 0; k < 3; ++k) a[k] -= acc[3] * tJ[k];
        const float aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        float ah[3] = {a[0], a[1], a[2]};
        Normalise3(ah);
        // The up vector by the flag's mode, in the parent's space.
        float u[3];
        const uint32_t mode = flag & 3;
        if (mode == 2) {
            const float at[3] = {object[3] - tP[0], object[7] - tP[1], object[11] - tP[2]};
            toParent(at, u);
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
        const float au = ah[0] * u[0] + ah[1] * u[1] + ah[2] * u[2];
        float rq[4];
        if (aa * (uu - au * au) > 1.1921e-7f * uu * aa) {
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
        float o[4];
        Lane(offsets + 64ull * (j / 4), j % 4, o);
        CorvelAnim_QuatMul(rq, o, acc);
    }
}

void CorvelAnim_OpConstraintAim(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_ConstraintAim, operands, bases);
}

void CorvelAnim_OpConstraintRot(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_ConstraintRot, operands, bases);
}

void CorvelAnim_ConstraintPoint(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* h = AccumulateTargetPositions(n, bases, block);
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
    RunSecondBasesOp(CorvelAnim_ConstraintPoint, operands, bases);
}

void CorvelAnim_OpConstraintParentPos(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_ConstraintParentPos, operands, bases);
}
