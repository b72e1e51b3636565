// Keyframe curves: keys with tangents evaluated as cubic Hermite segments, with a rule for
// times before the first key and after the last (the infinity modes). Clips drive float
// outputs with them (evaluated at the clip's phase); controller nodes keep their own. Pure
// functions over caller memory, any thread, allocation-free.
//
//   CorvelAnim::Curve c;
//   CorvelAnim_CurveInit(&c, keys, 4, CorvelAnim::kInfinityCycle, CorvelAnim::kInfinityLinear);
//   float v = CorvelAnim_EvaluateCurve(c, 2.5f);
#pragma once

#include "anim/runtime/command_block.h"

#include <cstdint>

namespace CorvelAnim {

/// 24 bytes in stored data. A tangent's slope is y / x (0 when x is 0).
struct CurveKey {
    float time, value;
    float inX, inY;
    float outX, outY;
};
static_assert(sizeof(CurveKey) == 24);

enum InfinityMode : int32_t {
    kInfinityConstant = 0,
    kInfinityCycle = 1,
    kInfinityCycleOffset = 2,
    kInfinityOscillate = 3,
    kInfinityLinear = 4,
    kInfinityExtrapolate = 5, // the end segment's cubic goes on; other values clamp the time
};

struct Curve {
    const CurveKey* keys;
    uint64_t count;
    int32_t pre, post;
};

/// Bit patterns of the out-tangent components that mark a step segment.
constexpr uint32_t kStepHoldBits = 0;           // (0, 0): hold this key's value
constexpr uint32_t kStepNextBits = 0x7F7FFFFFu; // (FLT_MAX, FLT_MAX): take the next key's value

/// Size of a curve record of a clip's curve table; its keys follow all records.
constexpr uint32_t kCurveRecordBytes = 12;

} // namespace CorvelAnim

void CorvelAnim_CurveInit(CorvelAnim::Curve* curve, const CorvelAnim::CurveKey* keys, uint64_t count,
                          int32_t pre, int32_t post);
/// The curve's value at `time`; 0 for a curve without keys.
float CorvelAnim_EvaluateCurve(const CorvelAnim::Curve& curve, float time);
/// Index of the first key of the segment holding `time` (0 below 3 keys).
uint64_t CorvelAnim_CurveFindSegment(const CorvelAnim::Curve& curve, float time);
/// True when no key time exceeds the next one.
bool CorvelAnim_CurveIsSorted(const CorvelAnim::Curve& curve);
/// Keys as points (time, value) with unscaled tangent vectors: segment floor(s) at frac(s).
void CorvelAnim_EvaluateCurve2D(const CorvelAnim::Curve& curve, float out[2], float s);
/// Every curve of a curve table (records, then keys) at `time`, each value written through
/// bases[record output & 3] + (output & ~3).
void CorvelAnim_EvaluateCurveTable(uint32_t count, uint8_t* const bases[4], float time, const uint8_t* table);
/// Operation handler: the table's curves at the key-cache header's phase into its pose buffers.
void CorvelAnim_OpDecompressSpline(const uint16_t* operands, const CorvelAnim::BaseTable* bases,
                                   CorvelAnim::CommandContext* context);
