#include "anim/runtime/decompress.h"

#include "core/math/vec4_soa.h"

#include <xmmintrin.h>

#include <cmath>

using namespace CorvelAnim;

namespace {

constexpr float kSqrt2 = 1.41421356237f;
constexpr float kInvSqrt2 = 0.707106781187f;

void Store4(uint8_t* p, const float v[4]) {
    std::memcpy(p, v, 16);
}
void Load4(const uint8_t* p, float v[4]) {
    std::memcpy(v, p, 16);
}
void PlaceLanes(const float c[4], uint32_t k, float out[4]) {
    for (int i = 0; i < 4; ++i) out[kSmallestThreeLanes[k][i]] = c[i];
}
int16_t LoadI16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

float CorvelAnim_HalfToFloat(uint16_t h) {
    const int32_t shifted = static_cast<int32_t>(uint32_t(h) << 16) >> 3;
    const uint32_t bits = static_cast<uint32_t>(shifted) & ~0x70000000u;
    return FloatFromBits(bits) * 0x1p112f;
}

void CorvelAnim_HalfTripleToVector(const uint8_t* halves, float out[4]) {
    for (int i = 0; i < 3; ++i) out[i] = CorvelAnim_HalfToFloat(LoadLe16Bytes(halves + 2 * i));
    out[3] = 0.0f;
}

void CorvelAnim_DecodeSmallestThree48(const uint8_t* record, float out[4]) {
    uint64_t v = 0;
    std::memcpy(&v, record, 6);
    float c[4];
    c[0] = float(uint32_t(v >> 32) & 0xFFFF) * (kSqrt2 * 0x1p-16f) - kInvSqrt2;
    c[1] = float(uint32_t(v >> 17) & 0x7FFF) * (kSqrt2 * 0x1p-15f) - kInvSqrt2;
    c[2] = float(uint32_t(v >> 2) & 0x7FFF) * (kSqrt2 * 0x1p-15f) - kInvSqrt2;
    const float t = Max(1.0f - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), 0x1p-126f);
    // sqrt(t) = t·rsqrt(t), the estimate refined by one Newton step.
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(t)));
    c[3] = (3.0f - r * r * t) * (0.5f * r) * t;
    PlaceLanes(c, static_cast<uint32_t>(v & 3), out);
}

void CorvelAnim_DecodeSmallestThree(uint64_t key, const uint8_t descriptor[4], float out[4]) {
    const uint32_t w0 = descriptor[0], w1 = descriptor[1], s2 = descriptor[2], w2 = descriptor[3];
    const uint64_t raw[3] = {Shr64(key, 64 - w0), Shr64(Shl64(key, w0), 64 - w1),
                             Shr64(Shl64(key, s2), 64 - w2)};
    const uint32_t widths[3] = {w0, w1, w2};
    float c[4];
    // √2·2^-w exactly: a power of two built from its exponent bits (w ≤ 64).
    for (int i = 0; i < 3; ++i)
        c[i] = float(int64_t(raw[i])) * (kSqrt2 * FloatFromBits((127u - widths[i]) << 23)) - kInvSqrt2;
    c[3] =
        _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(Max(1.0f - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), 0.0f))));
    const uint32_t k = static_cast<uint32_t>(Shr64(key, 62 - s2 - w2) & 3);
    PlaceLanes(c, k, out);
}

void CorvelAnim_DecodeRange(uint64_t key, const uint8_t* record, const uint8_t* d, const float previous[4],
                            float out[4]) {
    const uint64_t r0 = LoadLe64(record), r1 = LoadLe64(record + 8);
    const float scale[3] = {FloatFromBits(uint32_t(r0 >> 42) << 9),
                            FloatFromBits(uint32_t(r0 >> 21 & 0x1FFFFF) << 10),
                            FloatFromBits(uint32_t(r0 & 0x1FFFFF) << 10)};
    const float offset[3] = {FloatFromBits(uint32_t(r1 >> 42) << 10),
                             FloatFromBits(uint32_t(r1 >> 21 & 0x1FFFFF) << 11),
                             FloatFromBits(uint32_t(r1 & 0x1FFFFF) << 11)};
    const uint32_t wx = d[0] & 63, wy = d[1] & 63, sz = d[2], wz = d[3] & 63;
    const uint64_t raw[3] = {Shr64(key, 64 - wx), Shr64(Shl64(key, wx), 64 - wy),
                             Shr64(Shl64(key, sz), 64 - wz)};
    const uint32_t delta[3] = {uint32_t(d[0] >> 6), uint32_t(d[1] >> 6), uint32_t(d[3] >> 6)};
    // Bases first: `out` may be the previous item's slot.
    const float base[3] = {delta[0] == 0 ? 0.0f : previous[delta[0] - 1],
                           delta[1] == 0 ? 0.0f : previous[delta[1] - 1],
                           delta[2] == 0 ? 0.0f : previous[delta[2] - 1]};
    // Raw fields are at most 63 bits: a signed conversion is exact.
    const __m128 r =
        _mm_setr_ps(float(int64_t(raw[0])), float(int64_t(raw[1])), float(int64_t(raw[2])), 0.0f);
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_setr_ps(scale[0], scale[1], scale[2], 0.0f), r),
                                           _mm_setr_ps(offset[0], offset[1], offset[2], 0.0f)),
                                _mm_setr_ps(base[0], base[1], base[2], 0.0f));
    _mm_storeu_ps(out, v);
}

void CorvelAnim_ExpLog(const float v[3], float out[4]) {
    const float t = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float s = ((t * -0.000187596772f + 0.00832305476f) * t - 1.0f / 6.0f) * t + 1.0f;
    const float c = ((t * -0.00129210739f + 0.0415747985f) * t - 0.5f) * t + 1.0f;
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
    out[3] = c;
}

void CorvelAnim_QuatMul(const float a[4], const float b[4], float out[4]) {
    const float r[4] = {a[3] * b[0] + a[0] * b[3] + (a[1] * b[2] - a[2] * b[1]),
                        a[3] * b[1] + a[1] * b[3] + (a[2] * b[0] - a[0] * b[2]),
                        a[3] * b[2] + a[2] * b[3] + (a[0] * b[1] - a[1] * b[0]),
                        a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2])};
    std::memcpy(out, r, sizeof(r));
}

void CorvelAnim_OpConstDecompress(const uint16_t* operands, const BaseTable* bases, uint8_t op) {
    const uint32_t n = Operand(operands, 0);
    uint8_t* header = ResolveL16(bases, operands, 1);
    const uint8_t* table = ResolveL16(bases, operands, 2);
    uint8_t* dest = HeaderPointer(header, op == kOpConstDecompressFloatUncompressed ? kHeaderFloatBuffer
                                                                                    : kHeaderJointBuffer);
    const uint32_t padded = (n + 7) / 8 * 8;
    const uint8_t* values = table + 2 * padded;
    for (uint32_t i = 0; i < padded; ++i) {
        uint8_t* out = dest + LoadLe16Bytes(table + 2 * i);
        float v[4];
        switch (op) {
        case kOpConstDecompress3VecUncompressed:
            std::memcpy(v, values + 12 * i, 12);
            v[3] = 0.0f;
            Store4(out, v);
            break;
        case kOpConstDecompress3VecFloat16:
            CorvelAnim_HalfTripleToVector(values + 6 * i, v);
            Store4(out, v);
            break;
        case kOpConstDecompressQuatUncompressed:
            std::memcpy(out, values + 16 * i, 16);
            break;
        case kOpConstDecompressQuat48SmallestThree:
            CorvelAnim_DecodeSmallestThree48(values + 6 * i, v);
            Store4(out, v);
            break;
        default:
            std::memcpy(out, values + 4 * i, 4);
            break;
        }
    }
}

void CorvelAnim_OpDecompressKeys(const uint16_t* operands, const BaseTable* bases, uint8_t op) {
    const uint32_t word = Operand(operands, 0);
    const uint32_t n = word & 0x7FF;
    const bool perItem = (word & 0x8000) != 0;
    uint8_t* header = ResolveL16(bases, operands, 1);
    const uint8_t* table = ResolveL16(bases, operands, 2);
    uint8_t* entries = header + kKeyEntriesOffset + Operand(operands, 3);
    if (op == kOpPostDecompressQuatLog) {
        // One record per pair of entries: A for the even entry, B for the odd one.
        for (uint32_t i = 0; i < (n + 1) / 2 * 2; ++i) {
            const uint8_t* rec = table + 16 * (i / 2) + 2 * (i & 1);
            const float q[4] = {float(LoadI16(rec)) * 0x1p-15f, float(LoadI16(rec + 4)) * 0x1p-15f,
                                float(LoadI16(rec + 8)) * 0x1p-15f, float(LoadI16(rec + 12)) * 0x1p-15f};
            for (uint32_t col = 0; col < 2; ++col) {
                uint8_t* slot = entries + kKeyEntryPairBytes * i + 16 * col;
                float v[4], e[4];
                Load4(slot, v);
                CorvelAnim_ExpLog(v, e);
                CorvelAnim_QuatMul(q, e, v);
                Store4(slot, v);
            }
        }
        return;
    }
    float previous[2][4] = {};
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t col = 0; col < 2; ++col) {
            uint8_t* slot = entries + kKeyEntryPairBytes * i + 16 * col;
            float v[4];
            switch (op) {
            case kOpDecompress3VecFloat16:
                CorvelAnim_HalfTripleToVector(slot + 2, v);
                break;
            case kOpDecompress3VecRange:
                CorvelAnim_DecodeRange(LoadLe64(slot), table + 16 * i, table + 16 * n + 4 * (perItem ? i : 0),
                                       previous[col], v);
                std::memcpy(previous[col], v, sizeof(v));
                break;
            case kOpDecompressQuatSmallestThree:
                CorvelAnim_DecodeSmallestThree(LoadLe64(slot), table + 4 * (perItem ? i : 0), v);
                break;
            default: { // log-PCA: (A ⊗ exp(v)) ⊗ B, one record per entry
                const uint8_t* rec = table + 16 * i;
                float a[4], b[4], e[4], t[4];
                for (int c = 0; c < 4; ++c) {
                    a[c] = float(LoadI16(rec + 4 * c)) * 0x1p-15f;
                    b[c] = float(LoadI16(rec + 4 * c + 2)) * 0x1p-15f;
                }
                Load4(slot, v);
                CorvelAnim_ExpLog(v, e);
                CorvelAnim_QuatMul(a, e, t);
                CorvelAnim_QuatMul(t, b, v);
                break;
            }
            }
            Store4(slot, v);
        }
    }
}

void CorvelAnim_FillInUndefined(uint32_t first, uint32_t n, const uint8_t* defaults, uint8_t* set,
                                bool floats) {
    const uint32_t each = floats ? 4 : kJointParamsBytes;
    const uint8_t* valid = set + (floats ? FloatValidOffset(n) : JointValidOffset(n));
    for (uint32_t j = first; j < n; ++j) {
        if (!ValidBit(valid, j)) std::memcpy(set + each * j, defaults + each * (j - first), each);
    }
}

void CorvelAnim_OpFillInUndefined(const uint16_t* operands, const BaseTable* bases, bool floats) {
    const uint32_t word = Operand(operands, 0);
    CorvelAnim_FillInUndefined(word >> 8, word & 0xFF, ResolveL16(bases, operands, 1),
                               ResolveL16(bases, operands, 2), floats);
}

namespace {

// One joint rebuilt from `src` through a flip specification.
void FlipJoint(const float* src, uint32_t spec, float* dst) {
    float out[12];
    std::memcpy(out, src, sizeof(out));
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t byte = spec >> (8 * i) & 0xFF;
        const uint32_t lo = byte & 0xF, hi = byte >> 4;
        const float r = src[4 + (lo & 3)];
        out[4 + i] = (lo & 8) != 0 ? -r : r;
        if (i < 3) {
            const float t = (hi & 3) == 3 ? 1.0f : src[8 + (hi & 3)];
            out[8 + i] = (hi & 8) != 0 ? -t : t;
            out[i] = (hi & 3) == 3 ? 0.0f : src[hi & 3];
        }
    }
    std::memcpy(dst, out, sizeof(out));
}

uint32_t LoadLe32Bytes(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

void CorvelAnim_Flip(uint32_t inPlace, uint32_t swaps, const uint8_t* indexes, const uint8_t* specs,
                     uint8_t* joints, uint8_t* validWords) {
    const uint32_t singles = (inPlace + 1) / 2 * 2;
    for (uint32_t i = 0; i < singles; ++i) {
        float* j = reinterpret_cast<float*>(joints + kJointParamsBytes * indexes[i]);
        float v[12];
        std::memcpy(v, j, sizeof(v));
        FlipJoint(v, LoadLe32Bytes(specs + 4 * i), v);
        std::memcpy(j, v, sizeof(v));
    }
    for (uint32_t p = 0; p < swaps; ++p) {
        const uint32_t a = indexes[singles + 2 * p], b = indexes[singles + 2 * p + 1];
        const uint32_t spec = LoadLe32Bytes(specs + 4 * (singles + p));
        float va[12], vb[12], ra[12], rb[12];
        std::memcpy(va, joints + kJointParamsBytes * a, sizeof(va));
        std::memcpy(vb, joints + kJointParamsBytes * b, sizeof(vb));
        FlipJoint(vb, spec, ra);
        FlipJoint(va, spec, rb);
        std::memcpy(joints + kJointParamsBytes * a, ra, sizeof(ra));
        std::memcpy(joints + kJointParamsBytes * b, rb, sizeof(rb));
        if (ValidBit(validWords, a) != ValidBit(validWords, b)) {
            FlipValidBit(validWords, a);
            FlipValidBit(validWords, b);
        }
    }
}

void CorvelAnim_FlipFloats(uint32_t pairs, const uint8_t* indexes, uint8_t* floats, uint8_t* validWords) {
    for (uint32_t p = 0; p < pairs; ++p) {
        const uint32_t a = indexes[2 * p], b = indexes[2 * p + 1];
        float fa = LoadFloat(floats + 4 * a), fb = LoadFloat(floats + 4 * b);
        if (a >= b) {
            fa = -fa;
            fb = -fb;
        }
        StoreFloat(floats + 4 * b, fa);
        StoreFloat(floats + 4 * a, fb);
        if (ValidBit(validWords, a) != ValidBit(validWords, b)) {
            FlipValidBit(validWords, a);
            FlipValidBit(validWords, b);
        }
    }
}

void CorvelAnim_EulerToQuat(uint32_t n, const uint8_t* items, uint8_t* joints) {
    const uint8_t* constants = items + 16 * ((n + 3) / 4 * 4);
    const BaseTable bases = CorvelAnim_MakeBaseTable(joints, nullptr, nullptr, nullptr);
    for (uint32_t g = 0; g < n; g += 4) {
        alignas(16) float angle[3][4] = {};
        for (uint32_t k = 0; k < 4 && g + k < n; ++k) {
            const uint8_t* item = items + 16 * (g + k);
            for (uint32_t c = 0; c < 3; ++c)
                angle[c][k] = LoadFloat(ResolveLocation(&bases, LoadLe16Bytes(item + 10 + 2 * c)));
        }
        alignas(16) float s[3][4], co[3][4];
        for (uint32_t c = 0; c < 3; ++c) {
            Vec4 vs, vc;
            Vec4_SinCos(Vec4_Mul(Vec4_Load(angle[c]), Vec4_Splat(0.008726646f)), &vs, &vc);
            Vec4_Store(vs, s[c]);
            Vec4_Store(vc, co[c]);
        }
        for (uint32_t k = 0; k < 4 && g + k < n; ++k) {
            const uint8_t* item = items + 16 * (g + k);
            const float qx[4] = {s[0][k], 0, 0, co[0][k]}, qy[4] = {0, s[1][k], 0, co[1][k]},
                        qz[4] = {0, 0, s[2][k], co[2][k]};
            static const float kIdentity[4] = {0, 0, 0, 1};
            const float* order[6][3] = {{qy, qx, qz}, {qx, qy, qz}, {qz, qx, qy},
                                        {qx, qz, qy}, {qz, qy, qx}, {qy, qz, qx}};
            const uint32_t o = LoadLe16Bytes(item);
            float e[4], t[4], p[4], q[4], r[4];
            if (o < 6) {
                CorvelAnim_QuatMul(order[o][0], order[o][1], t);
                CorvelAnim_QuatMul(t, order[o][2], e);
            } else {
                std::memcpy(e, kIdentity, sizeof(e));
            }
            Load4(constants + LoadLe16Bytes(item + 4), p);
            Load4(constants + LoadLe16Bytes(item + 6), q);
            CorvelAnim_QuatMul(p, e, t);
            CorvelAnim_QuatMul(t, q, r);
            Store4(ResolveLocation(&bases, LoadLe16Bytes(item + 8)), r);
        }
    }
}

void CorvelAnim_OpFlip(const uint16_t* operands, const BaseTable* bases, bool floats) {
    const uint32_t word = Operand(operands, 0);
    if (floats) {
        CorvelAnim_FlipFloats(word, ResolveL16(bases, operands, 1), ResolveL16(bases, operands, 2),
                              ResolveL16(bases, operands, 3));
        return;
    }
    CorvelAnim_Flip(word >> 8, word & 0xFF, ResolveL16(bases, operands, 1), ResolveL16(bases, operands, 2),
                    ResolveL16(bases, operands, 3), ResolveL16(bases, operands, 4));
}

void CorvelAnim_OpDecompressEulerToQuat(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* header = ResolveL16(bases, operands, 1);
    CorvelAnim_EulerToQuat(Operand(operands, 0), ResolveL16(bases, operands, 2),
                           HeaderPointer(header, kHeaderJointBuffer));
}
