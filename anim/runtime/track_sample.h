// Whole-clip sampling of one joint or one float channel: every frame of the clip, without a
// blend context or a work buffer. The batch's command block is walked once and only the
// commands that feed the channel run, frame by frame, over a private key cache on the stack
// (about 9 KiB). Clips and hierarchies are trusted once the load-time check accepted them
// (anim/runtime/validate.h). Reentrant, any thread.
//
//   std::vector<CorvelAnim::JointParams> track(CorvelAnim_ClipFrameCount(clip));
//   uint32_t status = 0;
//   CorvelAnim_EvaluateClip(&status, h, clip, CorvelAnim_ClipJointIndex(0, h), track.data());
#pragma once

#include "anim/runtime/clip_format.h"

#include <cstdint>

namespace CorvelAnim {

/// Component marks of a joint being sampled: scale x-z (bits 0-2), rotation x-z (4-6),
/// translation x-z (8-10), rotation complete (12-14).
constexpr uint32_t kMarkScale = 0x0007;
constexpr uint32_t kMarkTranslation = 0x0700;
constexpr uint32_t kMarkRotation = 0x7070;
constexpr uint32_t kMarkEuler = 0x7000;
constexpr uint32_t kMarksComplete = 0x7777;

/// Entries of the private key cache (32-byte pairs: column A, then column B).
constexpr uint32_t kTrackCacheEntries = 136;

/// Where the channels a fill command copies are decoded: the decode commands after the fill
/// (up to the next interpolation or End) chosen for the scale, rotation and translation entries.
struct TrackDecodes {
    const uint16_t* scale;
    const uint16_t* rotation;
    const uint16_t* rotationPost; // a log or log-PCA step after the rotation's decode
    const uint16_t* translation;
};

} // namespace CorvelAnim

/// The frame count (clip offset 0x22) of `JointParams` of animated joint `joint` (packed index,
/// CorvelAnim_ClipJointIndex) into `output`: entry f the joint at frame f. Status 0,
/// 0x800A0003 for a null argument, another hierarchy's clip or an index not below the animated
/// joint count, 0x800A0004 for clips with both key schemes, a hierarchy without segments, no
/// batch holding the joint or a joint the clip leaves incomplete (without clip flag 0x08).
/// The output keeps what was written before an error (it is zeroed first).
uint32_t CorvelAnim_EvaluateClip(uint32_t* status, const CorvelAnim::Hierarchy* h,
                                 const CorvelAnim::Clip* clip, uint32_t joint,
                                 CorvelAnim::JointParams* output);
/// The same for float channel `channel`: frame count floats.
uint32_t CorvelAnim_EvaluateClipFloat(uint32_t* status, const CorvelAnim::Hierarchy* h,
                                      const CorvelAnim::Clip* clip, uint32_t channel, float* output);
/// Which channels of the fill command at `fill` feed the entries at the scale, rotation and
/// translation positions (kNone: not wanted), as channel indexes (kNone: not fed), and the
/// decode commands of those channels. False when the fill feeds none of them.
bool CorvelAnim_FindDecodeCommands(const uint16_t* block, const uint16_t* fill, uint32_t scaleEntry,
                                   uint32_t rotationEntry, uint32_t translationEntry, uint32_t channels[3],
                                   CorvelAnim::TrackDecodes* decodes);
/// Runs, from the command at `first`, the decode commands (ops 26-30) among `selected` over
/// the two columns (32-byte pairs, positions relative to `entryBase`), stopping at End or at an
/// interpolation of joint keys. Decodes reaching past the private cache are skipped.
void CorvelAnim_RunSelectedDecodes(const uint16_t* block, const uint16_t* first,
                                   const CorvelAnim::TrackDecodes& selected, uint32_t entryBase,
                                   uint8_t* columnA, uint8_t* columnB);
