// Set-driven keys: driver joint rotations turned into Euler angles, driver values mapped
// through piecewise cubic curves and added into driven values, driven angles turned back into
// joint rotations. Every location goes through the operation's four base pointers. Kernels
// trust their data (checked once by anim/runtime/validate.h). Pure, any thread.
#pragma once

#include "anim/runtime/command_block.h"
#include "anim/runtime/curve.h"

#include <cstdint>

namespace CorvelAnim {

/// One cubic piece of a driven curve: y = ((c x + d) x + e) x + f at x = u − start over
/// [start, end]; the end values and slopes serve the infinity modes without re-evaluating.
struct SdkCurveSegment {
    float start, end;
    float startValue, endValue;
    float startSlope, endSlope;
    float c, d, e, f;
    uint8_t unread[40]; // stored records are 80 bytes
};
static_assert(sizeof(SdkCurveSegment) == 80);

/// A driven curve of `segmentCount` records (those of the curves before it come first), read
/// from its input location and written to its output location through the base pointers.
struct SdkCurve {
    uint16_t input, output;
    uint16_t segmentCount;
    int8_t pre, post; // InfinityMode 0-4; others hold the end value
};
static_assert(sizeof(SdkCurve) == 8);

} // namespace CorvelAnim

/// Euler items (order, P, Q, rotation and angle locations; constants after the items): the
/// rotation q at each item's location becomes angles in degrees of conj(P) ⊗ q ⊗ conj(Q) for
/// the item's order; at the gimbal (|sin middle| ≥ 0.99999) the rightmost angle is 0. An angle
/// location of 0xFFFF is not written.
void CorvelAnim_SdkDriversRot(uint32_t n, uint8_t* const bases[4], const uint8_t* items);
/// Angles back to rotations: P ⊗ E(order, x, y, z) ⊗ Q at each item's rotation location.
void CorvelAnim_SdkDrivenRot(uint32_t n, uint8_t* const bases[4], const uint8_t* items);
/// n curves (groups of four) of b cubic segments: each input clamped to its range, the segment
/// whose start is the last knot strictly below it, the cubic's value added into the output.
void CorvelAnim_SdkRunSegs(uint32_t n, uint8_t* const bases[4], const uint8_t* block, uint32_t b);

/// A curve's value at u: inside [first start, last end] the segment whose start is the last one
/// strictly below u; outside it by the pre- or post-infinity mode (constant, repeat, repeat
/// with offset, oscillate, linear). 0 without segments.
float CorvelAnim_SdkEvaluateCurve(const CorvelAnim::SdkCurveSegment* segments, uint32_t count, int32_t pre,
                                  int32_t post, float u);
/// n curves with their records back to back; each output receives its value (not added).
void CorvelAnim_SdkEvaluateCurves(uint32_t n, uint8_t* const bases[4], const CorvelAnim::SdkCurve* curves,
                                  const CorvelAnim::SdkCurveSegment* segments);

/// Operation handlers (opcodes 41, 44, 47).
void CorvelAnim_OpSdkDriversRot(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpSdkDrivenRot(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpSdkRunSegs(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
