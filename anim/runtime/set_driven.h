// Set-driven keys: driver joint rotations turned into Euler angles, driver values mapped
// through piecewise cubic curves and added into driven values, driven angles turned back into
// joint rotations. Every location goes through the operation's four base pointers. Kernels
// trust their data (checked once by anim/runtime/validate.h). Pure, any thread.
#pragma once

#include "anim/runtime/command_block.h"

#include <cstdint>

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

/// Operation handlers (opcodes 41, 44, 47).
void CorvelAnim_OpSdkDriversRot(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpSdkDrivenRot(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpSdkRunSegs(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
