// Skinning output: joint transforms (anim/runtime/hierarchy.h) to the matrices the engine reads,
// each with the joint's own scale applied and a root transform on the left: world matrices in
// the engine's row-vector layout, skinning matrices (times the inverse bind) as 4x4 or compact
// 3x4. Kernels trust their data. Pure functions over caller memory, any thread.
#pragma once

#include "anim/runtime/command_block.h"

#include <cstdint>

/// n joints: output k = Mat44 of root · [A_k·diag(s_k) | t_k] (· inverse bind k when given).
/// `root` is a column-vector 3x4 (null: identity); inverse binds are 3x4 (48 bytes each).
void CorvelAnim_Finalize4x4(uint32_t n, const uint8_t* transforms, const float* root,
                            const uint8_t* inverseBinds, uint8_t* out);
/// The same with the three 3x4 rows written (48 bytes a joint).
void CorvelAnim_FinalizeForSkinning3x4(uint32_t n, const uint8_t* transforms, const float* root,
                                       const uint8_t* inverseBinds, uint8_t* out);
/// Finished Mat44s times their inverse binds, the bind applied first: out k = Mat44(I_k) · M_k.
void CorvelAnim_PrepareForSkinning4x4(uint32_t n, const uint8_t* matrices, const uint8_t* inverseBinds,
                                      uint8_t* out);

/// Operation handler (opcodes 55-58).
void CorvelAnim_OpFinalize(const uint16_t* operands, const CorvelAnim::BaseTable* bases, uint8_t op);
