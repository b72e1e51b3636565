// Pose blending: two joint-parameter sets (or two float-channel sets) combined by nlerp,
// slerp, additive or multiply, with one factor or a factor per channel. Channels defined in
// both inputs are blended, channels defined in one are carried over, and the output's valid
// words become the union (additive mode 2 keeps only A's channels). Kernels trust their data
// (checked once by anim/runtime/validate.h). Pure functions over caller memory, any thread.
//
//   // B := A blended towards B by 0.25, slerp
//   CorvelAnim_ExecuteBlend(n, CorvelAnim::kBlendToB | CorvelAnim::BlendMode(1), a, b, 0.25f, 0, nullptr);
#pragma once

#include "anim/runtime/command_block.h"

#include <cstdint>

namespace CorvelAnim {

/// Flag bits: the output set (clear: A, set: B), per-channel factors, the mode in bits 2-4.
constexpr uint32_t kBlendToB = 1;
constexpr uint32_t kBlendChannelFactors = 2;
constexpr uint32_t BlendMode(uint32_t mode) {
    return mode << 2;
}
enum BlendKind : uint32_t { kBlendNlerp = 0, kBlendSlerp = 1, kBlendAdditive = 2, kBlendMultiply = 3 };
/// Additive that first gives A the identity where only B is defined.
constexpr uint32_t kBlendModeAdditiveSeeded = 6;

/// Per-channel factor entry: {channel index, factor}.
struct BlendFactorEntry {
    uint32_t index;
    float factor;
};
static_assert(sizeof(BlendFactorEntry) == 8);

} // namespace CorvelAnim

/// Blends joint-parameter sets of n joints (valid words after n records and the scratch one).
void CorvelAnim_ExecuteBlend(uint32_t n, uint32_t flags, uint8_t* setA, uint8_t* setB, float factor,
                             uint32_t entryCount, const uint8_t* entries);
/// Blends float-channel sets of n channels.
void CorvelAnim_ExecuteBlendFloats(uint32_t n, uint32_t flags, uint8_t* setA, uint8_t* setB, float factor,
                                   uint32_t entryCount, const uint8_t* entries);
/// Operation handlers (opcodes 34 and 35).
void CorvelAnim_OpExecuteBlend(const uint16_t* operands, const CorvelAnim::BaseTable* bases, bool floats);
