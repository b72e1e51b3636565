#include "anim/runtime/constraints.h"

#include "anim/runtime/decompress.h"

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
// Lane l of a 64-byte structure-of-arrays block of four quaternions.
void Lane(const uint8_t* block, uint32_t l, float q[4]) {
    for (int c = 0; c < 4; ++c) q[c] = LoadFloat(block + 16 * c + 4 * l);
}

} // namespace

void CorvelAnim_ConstraintRot(uint32_t n, uint8_t* const bases[4], const uint8_t* block) {
    const uint8_t* offsets = block + 8ull * n;
    const uint8_t* weights = offsets + 16ull * n;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t* locations = block + 8ull * j;
        const float* target = Quad(bases, At16(locations));
        const float* parent = Quad(bases, At16(locations + 2));
        const uint16_t yLocation = At16(locations + 4);
        float* acc = Quad(bases, At16(locations + 6));
        const uint32_t wLocation = At32(weights + 4ull * j);
        const float w = LoadFloat(bases[wLocation & 3] + (wLocation & ~3u));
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
        float r[4], y[4], o[4], t[4], q[4];
        MatrixToQuat(m, r);
        Normalise4(r);
        std::memcpy(y, Quad(bases, yLocation), 16);
        Lane(offsets + 64ull * (j / 4), j % 4, o);
        CorvelAnim_QuatMul(r, y, t);
        CorvelAnim_QuatMul(t, o, q);
        // Accumulate on one hemisphere: the running sum turns towards each new rotation.
        const bool first = (yLocation & kFirstTarget) != 0;
        const float dot = acc[0] * q[0] + acc[1] * q[1] + acc[2] * q[2] + acc[3] * q[3];
        const float k = dot < 0.0f ? -1.0f : 1.0f;
        for (int c = 0; c < 4; ++c) acc[c] = first ? w * q[c] : k * acc[c] + w * q[c];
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
    uint8_t* second[4];
    std::memcpy(second, ResolveL32(bases, operands, 1), sizeof(second));
    CorvelAnim_ConstraintAim(Operand(operands, 0), second, ResolveL32(bases, operands, 3));
}

void CorvelAnim_OpConstraintRot(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    std::memcpy(second, ResolveL32(bases, operands, 1), sizeof(second));
    CorvelAnim_ConstraintRot(Operand(operands, 0), second, ResolveL32(bases, operands, 3));
}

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
