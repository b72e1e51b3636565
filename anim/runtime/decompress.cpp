#include "anim/runtime/decompress.h"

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
    for (int i = 0; i < 3; ++i) c[i] = float(raw[i]) * std::ldexp(kSqrt2, -int(widths[i])) - kInvSqrt2;
    c[3] = std::sqrt(Max(1.0f - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), 0.0f));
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
    float result[4];
    for (int c = 0; c < 3; ++c) {
        const float base = delta[c] == 0 ? 0.0f : previous[delta[c] - 1];
        result[c] = scale[c] * float(raw[c]) + offset[c] + base;
    }
    result[3] = 0.0f;
    std::memcpy(out, result, sizeof(result));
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
