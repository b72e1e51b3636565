// Hierarchy evaluation: joint parameters to joint transforms (parenting, roots first), local
// matrices, and the copies that move values between a hierarchy program's buffers. A joint
// transform keeps its own scale apart in the fourth row, so children and the skinning output
// apply it and nothing down the chain has to remove a scale again. Kernels trust their data
// (checked once by anim/runtime/validate.h). Pure functions over caller memory, any thread.
//
//   // joint j's transform lands at transforms + 64 (j + 1); entry 0 is the roots' parent
//   CorvelAnim_ParentJoint(parentTransform, false, params, out);
#pragma once

#include "anim/runtime/command_block.h"

#include <cstdint>

namespace CorvelAnim {

/// Rows [A | t] of a column-vector 3x4 matrix, then the joint's own scale (x, y, z, w).
struct JointTransform {
    float rows[4][4];
};
static_assert(sizeof(JointTransform) == 64);

/// Parent location bit: the joint's rotation does not inherit its parent's scale.
constexpr uint32_t kParentNoScale = 8;
/// The same in a parent index list entry.
constexpr uint16_t kParentIndexNoScale = 0x8000;

/// The identity transform with scale (1, 1, 1, 1).
constexpr JointTransform kIdentityTransform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}};

} // namespace CorvelAnim

/// A joint's transform from its parent's: A = PA·diag(d)·R(q) with d the parent's scale (or 1
/// when `noScale`), t' = PA·(sP ∘ t) + Pt (always scaled), scale row = the joint's scale.
/// `params` is a 48-byte joint record; `out` may not alias the parent.
void CorvelAnim_ParentJoint(const float* parent, bool noScale, const float* params, float* out);
/// A joint's transform with no parent: rows [R(q) | t], scale row = the joint's scale.
void CorvelAnim_JointParamsToTransform(const float* params, float* out);
/// Parenting over index lists, in list order: joint joints[i] (parameters at 48 j) gets slot
/// j + 1 of `transforms` from the parent slot parents[i] & 0x7FFF (0 for a root); bit 15 of
/// the entry stops the parent's scale in the rotation.
void CorvelAnim_ParentJoints(uint32_t n, const uint16_t* joints, const uint16_t* parents, const float* params,
                             float* transforms);
/// Parenting of `items` (b = 16 (j + 1), parent location) one at a time through the four
/// second-level bases (0: joint parameters, 1: joint transforms).
void CorvelAnim_Parenting(uint32_t items, uint8_t* const bases[4], const uint8_t* list);
/// Parenting of `groups` groups of four joints whose local translation turns about three pivot
/// vectors each (u = sP ∘ t + V1 + X·(V2 − s ∘ V3)); entry 0 of the transforms becomes the
/// identity first. `list`: the items, the pivot vectors, then three pivot offsets per joint.
void CorvelAnim_PivotParenting(uint32_t groups, uint32_t pivotCount, uint8_t* const bases[4],
                               const uint8_t* list);
/// The engine's row-vector local matrix of one joint: rows s_i·R(:, i) with 0, then (t, 1).
void CorvelAnim_JointParamsToMatrix4x4(const float* params, float* out);
/// n matrices of joints index[i] (or i without a list, 16-bit entries).
void CorvelAnim_ConvertJointParamsToMatrices4x4(uint32_t n, const uint8_t* indices, const uint8_t* params,
                                                uint8_t* out);
/// n (destination, source) 16-bit location pairs through the second-level bases, four a step
/// with the step's sources read before its destinations are written; 4-byte values.
void CorvelAnim_HierarchyCopyWords(uint32_t n, uint8_t* const bases[4], const uint8_t* list);

/// Operation handlers (opcodes 39, 40, 52, 54, 59).
void CorvelAnim_OpPivotParenting(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpParenting(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpHierarchyCopyInConstants(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpHierarchyCopyWords(const uint16_t* operands, const CorvelAnim::BaseTable* bases);
void CorvelAnim_OpConvertJointParamsToMatrices4x4(const uint16_t* operands,
                                                  const CorvelAnim::BaseTable* bases);
