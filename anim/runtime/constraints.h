// Constraints between parenting passes: a joint placed at the weighted average position of
// target joints (point), or of points fixed in the targets' frames (parent position), the
// result taken into the constrained joint's parent space. Locations go through the operation's
// four base pointers. Kernels trust their data (checked once by anim/runtime/validate.h).
#pragma once

#include "anim/runtime/command_block.h"

#include <cstdint>

/// Accumulated weights at or below this leave an accumulator's position as it was instead of
/// dividing by them.
constexpr float kConstraintMinWeight = 1e-20f;

/// n target pairs accumulated by weight; a accumulators averaged and offset; c of them taken
/// into their parent's space and offset again (block layout of the point constraint). The
/// accumulators go four a step, with the results of one at a time (a four whose accumulators
/// are read again within it goes one at a time).
void CorvelAnim_ConstraintPoint(uint32_t n, uint8_t* const bases[4], const uint8_t* block);
/// n targets' offset points accumulated by weight; c accumulators averaged; e of them taken into
/// their parent's space; four a step as for the point constraint.
void CorvelAnim_ConstraintParentPos(uint32_t n, uint8_t* const bases[4], const uint8_t* block);
/// One accumulator into the space of `parent` (64-byte joint transform): M⁻¹·(acc − tP) with
/// M = AP·diag(sP), by cofactors and the reciprocal of the determinant (0 for a singular one).
void CorvelAnim_ConstraintIntoParent(const float* parent, float acc[4]);

/// n joints (groups of four) given the weighted average of their targets' orientations in
/// their parents' space, each times Y and its offset O, the signs aligned as they accumulate;
/// then c groups of four accumulators normalised and multiplied by their constants.
/// Four joints a step with the same results as the one-joint form below, joint by joint.
void CorvelAnim_ConstraintRot(uint32_t n, uint8_t* const bases[4], const uint8_t* block);
/// One joint's contribution before its weight: the target's rotation in the parent's scaled
/// frame (64-byte joint transforms), orthonormalised by columns, as a quaternion times y and o.
void CorvelAnim_ConstraintRotationOf(const float* target, const float* parent, const float y[4],
                                     const float o[4], float q[4]);

/// n targets accumulated as for the point constraint; then per joint of the groups the rotation
/// turning its x axis at the weighted target (y towards its up vector, or the shortest arc from
/// +x when the up vector is missing or along the aim), times its offset, over the accumulator.
/// Four joints a step with the results of the one-joint form below, joint by joint.
void CorvelAnim_ConstraintAim(uint32_t n, uint8_t* const bases[4], const uint8_t* block);
/// One joint of the aim constraint: its accumulator (followed by its local translation), its
/// parent transform, its flag word, its up object (or null), its up vector (zeros without one)
/// and its offset quaternion; the result is written over the accumulator.
void CorvelAnim_ConstraintAimOf(float* acc, const float* parent, uint32_t flag, const float* object,
                                const float v[3], const float o[4]);

/// Operation handlers (opcodes 48-51).
void CorvelAnim_OpConstraintAim(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpConstraintRot(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpConstraintPoint(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpConstraintParentPos(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
