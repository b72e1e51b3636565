// Clips and hierarchies as stored: position-independent blobs read in place, every reference a
// 32-bit offset from the blob's start. These readers trust their blob; a blob is checked once
// when it is loaded (anim/runtime/validate.h). Pure, any thread.
//
//   const CorvelAnim::Hierarchy* h = CorvelAnim::AsHierarchy(bytes);
//   for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) {
//       const CorvelAnim::HierarchySegment* seg = CorvelAnim_HierarchySegment(h, s);
//       ...
//   }
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "stored records are read in place");

namespace CorvelAnim {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxBatchJoints = 128;
constexpr uint32_t kMaxBatchFloats = 128;

struct Hierarchy; // a hierarchy blob
struct Clip;      // a clip blob
inline const Hierarchy* AsHierarchy(const void* blob) {
    return static_cast<const Hierarchy*>(blob);
}
inline const Clip* AsClip(const void* blob) {
    return static_cast<const Clip*>(blob);
}

// Hierarchy header offsets.
constexpr uint32_t kHierarchyId = 0x04;
constexpr uint32_t kHierarchyJointCount = 0x10;
constexpr uint32_t kHierarchyAnimatedJointCount = 0x12;
constexpr uint32_t kHierarchyFloatCount = 0x14;
constexpr uint32_t kHierarchySegmentCount = 0x16;
constexpr uint32_t kHierarchyUserBufferBytes = 0x1A;
constexpr uint32_t kHierarchyDefaultJointParams = 0x20;
constexpr uint32_t kHierarchyDefaultFloats = 0x24;
constexpr uint32_t kHierarchySkinningTable = 0x28;
constexpr uint32_t kHierarchySegmentTable = 0x2C;
constexpr uint32_t kHierarchyBatchTable = 0x30;
constexpr uint32_t kHierarchyBlockTable = 0x34;
constexpr uint32_t kHierarchyConstants = 0x38;
constexpr uint32_t kHierarchyHeaderBytes = 0x3C;

// Clip header offsets and flags.
constexpr uint32_t kClipHierarchyId = 0x04;
constexpr uint32_t kClipBatchCount = 0x0C;
constexpr uint32_t kClipStoredKeyCount = 0x0E;
constexpr uint32_t kClipSharedKeyFrameSet = 0x10;
constexpr uint32_t kClipBatchTable = 0x14;
constexpr uint32_t kClipFlags = 0x20;
constexpr uint32_t kClipFrameCount = 0x22;
constexpr uint32_t kClipInverseDuration = 0x24;
constexpr uint32_t kClipDurationFrames = 0x28;
constexpr uint32_t kClipHeaderBytes = 0x2C;
constexpr uint16_t kClipFlagLooping = 0x01;
constexpr uint16_t kClipFlagFromDefaults = 0x08;
constexpr uint16_t kClipFlagSharedKeys = 0x10; // scheme 1
constexpr uint16_t kClipFlagKeyBlocks = 0x20;  // scheme 2
constexpr uint16_t kClipSchemeMask = 0x30;

/// A part of the skeleton evaluated on its own.
struct HierarchySegment {
    uint16_t firstJoint;
    uint16_t firstBatch;
    uint16_t firstMask;
    uint16_t firstBlock;
    uint16_t jointCopyInWords; // of each of the two joint copy-in lists
    uint16_t copyOutWords;
    uint16_t copyListsOffset; // from the segment table's start
    uint8_t batchCount;
    uint8_t blockCount;
    uint16_t jointCount;
    uint16_t animatedJointCount;
    uint16_t scalarCount;
    uint16_t floatCount;
    uint8_t unread[8];
};
static_assert(sizeof(HierarchySegment) == 32);

/// At most 128 animated joints and 128 float channels stored and evaluated together.
struct HierarchyBatch {
    uint16_t jointCount;
    uint16_t floatCount;
    uint8_t kinds; // pose buffers per slot: 1 or 2
    uint8_t maskOffset;
    uint16_t firstJoint;
    uint16_t firstFloat;
};
static_assert(sizeof(HierarchyBatch) == 10);

struct ClipBatch {
    uint32_t blockOffset;
    uint16_t unread0;
    uint8_t hasJoints;
    uint8_t hasFloats;
    uint32_t keys;        // key records (schemes 0, 1) or the batch's key-frame set (scheme 2)
    uint16_t bytesPerKey; // schemes 0, 1; key-block count in scheme 2
    uint16_t unread1;
};
static_assert(sizeof(ClipBatch) == 16);

/// Channel c valid: bit 63 - c of word 0 (c < 64), bit 127 - c of word 1.
struct ValidMask {
    uint64_t words[2];
};
static_assert(sizeof(ValidMask) == 16);
inline bool ValidMaskBit(const ValidMask* mask, uint32_t channel) {
    return channel < 128 && ((mask->words[channel >> 6] >> (63 - (channel & 63))) & 1) != 0;
}
inline void ValidMaskSet(ValidMask* mask, uint32_t channel) {
    mask->words[channel >> 6] |= uint64_t(1) << (63 - (channel & 63));
}
/// The first n channels.
inline ValidMask ValidMaskFirst(uint32_t n) {
    ValidMask m{};
    m.words[0] = n >= 64 ? ~0ull : (n == 0 ? 0 : ~0ull << (64 - n));
    m.words[1] = n <= 64 ? 0 : (n >= 128 ? ~0ull : ~0ull << (128 - n));
    return m;
}
/// Whether the mask marks no channel at or past n.
inline bool ValidMaskWithin(const ValidMask& mask, uint32_t n) {
    const ValidMask all = ValidMaskFirst(n);
    return ((mask.words[0] & ~all.words[0]) | (mask.words[1] & ~all.words[1])) == 0;
}

/// The 48-byte pose record of one joint.
struct JointParams {
    float scale[4];
    float rotation[4]; // x, y, z, w
    float translation[4];
};
static_assert(sizeof(JointParams) == 48);

/// One summary per 128 frames of a key-frame set.
struct KeyFrameSummary {
    uint16_t setBitsBefore;
    uint16_t lastSetBefore;
    uint16_t firstSetAfter;
};
static_assert(sizeof(KeyFrameSummary) == 6);

// Key-frame set layout for F frames: frame bits (most significant first), the summaries, then
// (key blocks only) the u32 block offsets from the next multiple of 4, one per set bit and one
// more for the end of the last block.
constexpr uint32_t KeyFrameBitsBytes(uint32_t frames) {
    return 4 * ((frames + 31) / 32);
}
constexpr uint32_t KeyFrameSummaryCount(uint32_t frames) {
    return (frames + 127) / 128;
}
constexpr uint32_t KeyFrameOffsetTableStart(uint32_t frames) {
    return (KeyFrameBitsBytes(frames) + 6 * KeyFrameSummaryCount(frames) + 3) & ~3u;
}
inline bool KeyFrameBit(const uint8_t* set, uint32_t frame) {
    return ((set[frame >> 3] >> (7 - (frame & 7))) & 1) != 0;
}
inline KeyFrameSummary KeyFrameSummaryAt(const uint8_t* set, uint32_t frames, uint32_t block) {
    KeyFrameSummary s;
    std::memcpy(&s, set + KeyFrameBitsBytes(frames) + 6 * block, sizeof(s));
    return s;
}

// Work-buffer sizes of one batch: its pose slot and its key cache.
constexpr uint64_t PoseSlotBytes(uint32_t joints, uint32_t floats, uint32_t kinds) {
    return ((4 * uint64_t(floats) + 15) & ~uint64_t(15)) + 64 * uint64_t(kinds) + 48 * uint64_t(joints);
}
constexpr uint64_t KeyCacheBytes(uint32_t joints, uint32_t floats) {
    return 48 * ((uint64_t(floats) + 3) / 4) + 144 * uint64_t(joints) + 1744;
}

} // namespace CorvelAnim

// Hierarchy header
uint32_t CorvelAnim_HierarchyId(const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_HierarchyJointCount(const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_HierarchyAnimatedJointCount(const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_HierarchyFloatCount(const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_HierarchySegmentCount(const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_HierarchyUserBufferBytes(const CorvelAnim::Hierarchy* h);
/// Null when the offset is 0.
const CorvelAnim::JointParams* CorvelAnim_HierarchyDefaultJointParams(const CorvelAnim::Hierarchy* h);
const float* CorvelAnim_HierarchyDefaultFloats(const CorvelAnim::Hierarchy* h);
const float* CorvelAnim_HierarchySkinningTable(const CorvelAnim::Hierarchy* h);
const uint8_t* CorvelAnim_HierarchyConstants(const CorvelAnim::Hierarchy* h);

// Segments, batches and command blocks (null or 0 past the end)
const CorvelAnim::HierarchySegment* CorvelAnim_HierarchySegment(const CorvelAnim::Hierarchy* h,
                                                                uint32_t segment);
uint32_t CorvelAnim_HierarchySegmentFirstBatch(const CorvelAnim::Hierarchy* h, uint32_t segment);
uint32_t CorvelAnim_HierarchySegmentBatchCount(const CorvelAnim::Hierarchy* h, uint32_t segment);
uint32_t CorvelAnim_HierarchySegmentBlockCount(const CorvelAnim::Hierarchy* h, uint32_t segment);
uint32_t CorvelAnim_HierarchyBatchTotal(const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_HierarchyBlockTotal(const CorvelAnim::Hierarchy* h);
const CorvelAnim::HierarchyBatch* CorvelAnim_HierarchyBatch(const CorvelAnim::Hierarchy* h, uint32_t batch);
/// The command block of block-table entry `block`.
const uint16_t* CorvelAnim_HierarchyBlock(const CorvelAnim::Hierarchy* h, uint32_t block);
/// The copy lists of a segment: joint copy-in without and with an input pose, float copy-in,
/// copy-out, each padded to 16 bytes.
const uint8_t* CorvelAnim_HierarchySegmentCopyLists(const CorvelAnim::Hierarchy* h, uint32_t segment);

// Index queries: kNone when nothing matches
uint32_t CorvelAnim_ClipJointIndex(uint32_t joint, const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_AnimatedToPackedJoint(uint32_t animated, const CorvelAnim::Hierarchy* h);
uint32_t CorvelAnim_HierarchySegmentOfJoint(const CorvelAnim::Hierarchy* h, uint32_t joint);
uint32_t CorvelAnim_HierarchySegmentOfAnimatedJoint(const CorvelAnim::Hierarchy* h, uint32_t animated);
uint32_t CorvelAnim_HierarchySegmentOfBatch(const CorvelAnim::Hierarchy* h, uint32_t batch);
uint32_t CorvelAnim_HierarchySegmentOfBlock(const CorvelAnim::Hierarchy* h, uint32_t block);
/// The animated joints of the earlier segments; 0 past the end or without animated joints.
uint32_t CorvelAnim_HierarchyFirstAnimatedJoint(const CorvelAnim::Hierarchy* h, uint32_t segment);
/// The float channels of the earlier segments (all of them past the end).
uint32_t CorvelAnim_HierarchyFirstFloat(const CorvelAnim::Hierarchy* h, uint32_t segment);
/// The work buffer one evaluation with `slots` pose slots needs: the largest batch's slots plus
/// the largest batch's key cache, rounded up to 16.
uint64_t CorvelAnim_WorkBufferBytesNeeded(const CorvelAnim::Hierarchy* h, uint32_t slots);

// Clip header
uint32_t CorvelAnim_ClipHierarchyId(const CorvelAnim::Clip* c);
uint32_t CorvelAnim_ClipBatchCount(const CorvelAnim::Clip* c);
uint32_t CorvelAnim_ClipStoredKeyCount(const CorvelAnim::Clip* c);
uint16_t CorvelAnim_ClipFlags(const CorvelAnim::Clip* c);
/// 0 uniform, 1 shared sparse keys, 2 key blocks; 3 for the invalid pair of flags.
uint32_t CorvelAnim_ClipScheme(const CorvelAnim::Clip* c);
uint32_t CorvelAnim_ClipFrameCount(const CorvelAnim::Clip* c);
float CorvelAnim_ClipInverseDuration(const CorvelAnim::Clip* c);
float CorvelAnim_ClipDurationFrames(const CorvelAnim::Clip* c);

// Clip batches (b a batch index)
const CorvelAnim::ClipBatch* CorvelAnim_ClipBatch(const CorvelAnim::Clip* c, uint32_t b);
const uint16_t* CorvelAnim_ClipBatchBlock(const CorvelAnim::Clip* c, uint32_t b);
/// 0 for key blocks or a bad index.
uint32_t CorvelAnim_ClipBytesPerKey(const CorvelAnim::Clip* c, uint32_t b);
/// The batch's key blocks (key-block clips), 1 otherwise, 0 for a bad index.
uint32_t CorvelAnim_ClipKeyBlockCount(const CorvelAnim::Clip* c, uint32_t b);
/// Schemes 0 and 1: the key records of batch `n`. Key blocks: key block `n` counted over all
/// batches (null past the stored key count).
const uint8_t* CorvelAnim_ClipKeyData(const CorvelAnim::Clip* c, uint32_t n);
uint32_t CorvelAnim_ClipKeyDataSize(const CorvelAnim::Clip* c, uint32_t n);
uint32_t CorvelAnim_ClipMaskCount(const CorvelAnim::Clip* c, uint32_t b);
/// kNone for a bad index.
uint32_t CorvelAnim_ClipFirstMaskIndex(const CorvelAnim::Clip* c, uint32_t b);
const CorvelAnim::ValidMask* CorvelAnim_ClipFirstMask(const CorvelAnim::Clip* c, uint32_t b);
uint32_t CorvelAnim_ClipMaskTotal(const CorvelAnim::Clip* c);
/// Null unless the clip shares one key-frame set (flag 0x10) and its offset is set.
const uint8_t* CorvelAnim_ClipSharedKeyFrameSet(const CorvelAnim::Clip* c);
/// Null unless the clip has key blocks (flag 0x20) and the batch's offset is set.
const uint8_t* CorvelAnim_ClipBatchKeyFrameSet(const CorvelAnim::Clip* c, uint32_t b);
