// Clip evaluation: one batch of a clip sampled at a time (in frames) into a pose slot of a
// blend context. The time is wrapped or clamped, the keys around it found (through the
// key-frame summaries for sparse keys), a key cache taken from the top of the work buffer and
// the batch's command block run over it. Clips are trusted once the load-time check accepted
// them (anim/runtime/validate.h). Reentrant per work buffer.
//
//   uint32_t status = 0;
//   CorvelAnim_EvaluateClipBatch(&status, blendContext, 0, clip, 12.5f, nullptr);
#pragma once

#include "anim/runtime/clip_format.h"
#include "anim/runtime/pose_slots.h"

#include <cstdint>

/// The keys around `time`: the key data, frames k and k + 1 (they name key records), the factor
/// between the keys around it (for key blocks the frames since the block's first), and the
/// wrapped (looping) or clamped time stored back. `batch` is null for key blocks; `keyFrameSet`
/// null for uniform keys.
const uint8_t* CorvelAnim_FindKey(float time, const CorvelAnim::Clip* clip,
                                  const CorvelAnim::ClipBatch* batch, const uint8_t* keyFrameSet,
                                  uint32_t* frame, uint32_t* nextFrame, float* factor, float* wrappedTime);
/// The same for a time already inside the clip (not wrapped again: the last frame of a looping
/// clip stays the last).
const uint8_t* CorvelAnim_FindKeyAt(float time, const CorvelAnim::Clip* clip,
                                    const CorvelAnim::ClipBatch* batch, const uint8_t* keyFrameSet,
                                    uint32_t* frame, uint32_t* nextFrame, float* factor);
/// Samples the blend context's batch of `clip` at `time` into slot `slot`, its masks cut by the
/// optional channel mask table (indexed like the clip's masks). Status 0, or 0xC00A0002 when
/// the key cache does not fit the work buffer.
void CorvelAnim_EvaluateClipBatch(uint32_t* status, CorvelAnim::BlendContext* context, uint32_t slot,
                                  const CorvelAnim::Clip* clip, float time,
                                  const CorvelAnim::ValidMask* channelMasks);
/// Fills the key caches a provider did not have (`which` bit 0: cache A, bit 1: cache B) in the
/// split layout (16-byte entries, each run of fill commands `runStride` bytes further), by the
/// block's fill and decode commands; commands that would leave a cache of `cacheBytes` are
/// skipped.
void CorvelAnim_FillKeyCaches(uint32_t runStride, const uint16_t* block, uint8_t* header, uint32_t which,
                              uint8_t* cacheA, uint8_t* cacheB, uint64_t cacheBytes);
/// The block's constant decoders and interpolation over split caches into the header's buffers.
void CorvelAnim_InterpolateKeyCaches(uint32_t runStride, const uint16_t* block, uint8_t* header,
                                     uint8_t* cacheA, uint8_t* cacheB, uint64_t cacheBytes);
