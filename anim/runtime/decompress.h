// Channel decoding: constant channels straight into a pose through offset tables, animated
// keys in place inside the key cache, and the fill-in of undefined channels from a default
// pose. Kernels trust their data (checked once by anim/runtime/validate.h). Pure functions
// over caller memory, any thread.
//
//   float x = CorvelAnim_HalfToFloat(0x3C00);          // 1.0
//   CorvelAnim_DecodeSmallestThree48(record, quatOut);  // 6 bytes → x, y, z, w
#pragma once

#include "anim/runtime/command_block.h"
#include "core/system/byte_order.h"

#include <cstdint>

namespace CorvelAnim {

/// Byte offset of the first key entry pair inside the key-cache header.
constexpr uint32_t kKeyEntriesOffset = 592;
constexpr uint32_t kKeyEntryPairBytes = 32;
constexpr uint32_t kJointParamsBytes = 48;

/// Header fields the kernels read (byte offsets into the key-cache header).
constexpr uint32_t kHeaderKeyData = 0x00;
constexpr uint32_t kHeaderJointBuffer = 0x08;
constexpr uint32_t kHeaderFloatBuffer = 0x10;
constexpr uint32_t kHeaderFactors = 0x18;
constexpr uint32_t kHeaderFactor = 0x20;
constexpr uint32_t kHeaderTime = 0x24;
constexpr uint32_t kHeaderPhase = 0x28;
constexpr uint32_t kHeaderFactorArray = 0x30;

/// Where smallest-three index k puts the three stored components and the rebuilt one: entry k
/// swaps lanes k and 3; entry 3 keeps the order.
constexpr uint8_t kSmallestThreeLanes[4][4] = {{3, 1, 2, 0}, {0, 3, 2, 1}, {0, 1, 3, 2}, {0, 1, 2, 3}};

inline uint8_t* HeaderPointer(uint8_t* header, uint32_t offset) {
    uint8_t* p;
    std::memcpy(&p, header + offset, sizeof(p));
    return p;
}
inline float LoadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof(f));
    return f;
}
inline void StoreFloat(uint8_t* p, float f) {
    std::memcpy(p, &f, sizeof(f));
}
/// Shifts that give 0 for a count of 64.
constexpr uint64_t Shl64(uint64_t v, uint32_t s) {
    return s >= 64 ? 0 : v << s;
}
constexpr uint64_t Shr64(uint64_t v, uint32_t s) {
    return s >= 64 ? 0 : v >> s;
}
/// Valid bit of channel j in most-significant-first 64-bit words.
inline bool ValidBit(const uint8_t* words, uint32_t j) {
    return (LoadLe64(words + 8 * (j / 64)) >> (63 - j % 64) & 1) != 0;
}
inline void FlipValidBit(uint8_t* words, uint32_t j) {
    const uint64_t v = LoadLe64(words + 8 * (j / 64)) ^ (uint64_t(1) << (63 - j % 64));
    std::memcpy(words + 8 * (j / 64), &v, sizeof(v));
}
/// Byte offset of the valid words of a joint set (joints) or float set of n channels.
constexpr uint32_t JointValidOffset(uint32_t n) {
    return (n + 1) * kJointParamsBytes;
}
constexpr uint32_t FloatValidOffset(uint32_t n) {
    return (4 * n + 15) / 16 * 16 + 48;
}

} // namespace CorvelAnim

/// h becomes the float with bits ((h << 16) >> 3 arithmetic, bits 28-30 cleared) × 2^112:
/// exact for normal and subnormal halves, exponent 31 reads as ±65536·(1 + mantissa/1024).
float CorvelAnim_HalfToFloat(uint16_t h);
/// Three halves to (x, y, z, 0).
void CorvelAnim_HalfTripleToVector(const uint8_t* halves, float out[4]);
/// The constant 48-bit smallest-three form (6 little-endian bytes) to a quaternion; the rebuilt
/// component is at least sqrt(2^-126).
void CorvelAnim_DecodeSmallestThree48(const uint8_t* record, float out[4]);
/// The variable-width form: key K (most significant bit first) with descriptor bytes
/// {w0, w1, s2, w2}; the rebuilt component is sqrt(max(1 − Σ, 0)).
void CorvelAnim_DecodeSmallestThree(uint64_t key, const uint8_t descriptor[4], float out[4]);
/// One range item: key K, the 16-byte record, the 4-byte descriptor and the previous item's
/// result (the delta base); out = (x, y, z, 0).
void CorvelAnim_DecodeRange(uint64_t key, const uint8_t* record, const uint8_t* descriptor,
                            const float previous[4], float out[4]);
/// n variable-width smallest-three keys (8 bytes each, `keyStride` apart) to quaternions
/// (`outStride` apart; `out` may be `keys` with the same stride). Keys share descriptors in
/// runs of `perDescriptor` (0: one descriptor for all). Four keys a step, bit-equal to the
/// single-key form.
void CorvelAnim_DecodeSmallestThreeKeys(uint32_t n, const uint8_t* keys, uint32_t keyStride,
                                        const uint8_t* descriptors, uint32_t perDescriptor, uint8_t* out,
                                        uint32_t outStride);
/// n range items of one delta chain starting from `previous` (item i: its key, record i and
/// descriptor i, or descriptor 0 for all unless `perItem`), bit-equal to the single-item form.
void CorvelAnim_DecodeRangeKeys(uint32_t n, const uint8_t* keys, uint32_t keyStride, const uint8_t* records,
                                const uint8_t* descriptors, bool perItem, const float previous[4],
                                uint8_t* out, uint32_t outStride);
/// The quaternion exp(v) of a log vector, by the short polynomials (v's w ignored).
void CorvelAnim_ExpLog(const float v[3], float out[4]);
/// a ⊗ b, (x, y, z, w) order.
void CorvelAnim_QuatMul(const float a[4], const float b[4], float out[4]);

/// Operation handlers (operand layouts of the operation table).
void CorvelAnim_OpConstDecompress(const uint16_t* operands, const CorvelAnim::BaseTable* bases, uint8_t op);
void CorvelAnim_OpDecompressKeys(const uint16_t* operands, const CorvelAnim::BaseTable* bases, uint8_t op);
/// The decoder of operation `op` (26-30, its operand words) over key columns, entries `stride`
/// bytes apart: both columns (the two-key form) or the one that is not null (the one-key form).
void CorvelAnim_DecodeKeyColumns(const uint16_t* operands, uint8_t op, const uint8_t* table, uint8_t* columnA,
                                 uint8_t* columnB, uint32_t stride);
void CorvelAnim_OpFillInUndefined(const uint16_t* operands, const CorvelAnim::BaseTable* bases, bool floats);
/// Copies the default of channel j (index j − first of `defaults`) into every channel j < n
/// whose valid bit is clear; valid bits are unchanged.
void CorvelAnim_FillInUndefined(uint32_t first, uint32_t n, const uint8_t* defaults, uint8_t* set,
                                bool floats);

/// Mirrors joints: `inPlace` joints (taken two a step, so an odd count also takes the next
/// entry) each rebuilt from its own values, then `swaps` pairs exchanging values, each through
/// its 32-bit flip code; a swap of one valid and one invalid joint toggles both bits.
void CorvelAnim_Flip(uint32_t inPlace, uint32_t swaps, const uint8_t* indexes, const uint8_t* codes,
                     uint8_t* joints, uint8_t* validWords);
/// Swaps float channel pairs (a, b), negating both when a ≥ b; differing valid bits toggle.
void CorvelAnim_FlipFloats(uint32_t pairs, const uint8_t* indexes, uint8_t* floats, uint8_t* validWords);
/// Euler items (degrees, six rotation orders) to quaternions P ⊗ E ⊗ Q written into `joints`.
void CorvelAnim_EulerToQuat(uint32_t n, const uint8_t* items, uint8_t* joints);
/// The same with every location (angles, rotation) through the four given bases.
void CorvelAnim_EulerItemsToQuat(uint32_t n, const uint8_t* items, const CorvelAnim::BaseTable* locations);
void CorvelAnim_OpFlip(const uint16_t* operands, const CorvelAnim::BaseTable* bases, bool floats);
void CorvelAnim_OpDecompressEulerToQuat(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
