/*
 * Reads hierarchies and clips in place from their binary blobs: header fields are loaded as
 * little-endian values at fixed offsets, and tables are reached through offsets stored in the
 * blob. Nothing is copied or cached, so returned pointers live only as long as the blob, and
 * totals and running indices are summed again on each call. Many lookups answer an index past
 * their table with null, 0 or kNone, but the stored offsets themselves are followed unchecked. The
 * rest is translation between numberings: per segment, per batch and across the whole hierarchy or
 * clip.
 */
#include "anim/runtime/clip_format.h"

#include "core/system/byte_order.h"

#include <algorithm>

using namespace CorvelAnim;

namespace {

const uint8_t* Bytes(const void* blob) {
    return static_cast<const uint8_t*>(blob);
}
uint32_t U32(const void* blob, uint32_t offset) {
    return LoadLe32(Bytes(blob) + offset);
}
uint16_t U16(const void* blob, uint32_t offset) {
    return LoadLe16(Bytes(blob) + offset);
}
template <class T> const T* At(const void* blob, uint32_t offset) {
    // Offset 0 is the blob's own header, so it can serve as the mark for an absent table.
    return offset == 0 ? nullptr : reinterpret_cast<const T*>(Bytes(blob) + offset);
}

const HierarchySegment* Segments(const Hierarchy* h) {
    return reinterpret_cast<const HierarchySegment*>(Bytes(h) + U32(h, kHierarchySegmentTable));
}

// The segment whose range [start(s), start(s) + length(s)) holds `index`.
template <class Start, class Length>
uint32_t SegmentHolding(const Hierarchy* h, uint32_t index, Start start, Length length) {
    const uint32_t n = CorvelAnim_HierarchySegmentCount(h);
    for (uint32_t s = 0; s < n; ++s) {
        const uint32_t first = start(s);
        // The first test keeps the subtraction from wrapping below zero. A segment of length 0
        // never matches, whatever its start. With starts 0 and 40 and lengths 40 and 25, index 45
        // gives segment 1.
        if (index >= first && index - first < length(s)) return s;
    }
    return kNone;
}

} // namespace

uint32_t CorvelAnim_HierarchyId(const Hierarchy* h) {
    return U32(h, kHierarchyId);
}
uint32_t CorvelAnim_HierarchyJointCount(const Hierarchy* h) {
    return U16(h, kHierarchyJointCount);
}
uint32_t CorvelAnim_HierarchyAnimatedJointCount(const Hierarchy* h) {
    return U16(h, kHierarchyAnimatedJointCount);
}
uint32_t CorvelAnim_HierarchyFloatCount(const Hierarchy* h) {
    return U16(h, kHierarchyFloatCount);
}
uint32_t CorvelAnim_HierarchySegmentCount(const Hierarchy* h) {
    return Bytes(h)[kHierarchySegmentCount];
}
uint32_t CorvelAnim_HierarchyUserBufferBytes(const Hierarchy* h) {
    return U16(h, kHierarchyUserBufferBytes);
}
const JointParams* CorvelAnim_HierarchyDefaultJointParams(const Hierarchy* h) {
    return At<JointParams>(h, U32(h, kHierarchyDefaultJointParams));
}
const float* CorvelAnim_HierarchyDefaultFloats(const Hierarchy* h) {
    return At<float>(h, U32(h, kHierarchyDefaultFloats));
}
const float* CorvelAnim_HierarchySkinningTable(const Hierarchy* h) {
    return At<float>(h, U32(h, kHierarchySkinningTable));
}
const uint8_t* CorvelAnim_HierarchyConstants(const Hierarchy* h) {
    return At<uint8_t>(h, U32(h, kHierarchyConstants));
}

const HierarchySegment* CorvelAnim_HierarchySegment(const Hierarchy* h, uint32_t segment) {
    return segment < CorvelAnim_HierarchySegmentCount(h) ? &Segments(h)[segment] : nullptr;
}
uint32_t CorvelAnim_HierarchySegmentFirstBatch(const Hierarchy* h, uint32_t segment) {
    const HierarchySegment* s = CorvelAnim_HierarchySegment(h, segment);
    // The 0 for a segment out of range is also a real first batch, so callers that must tell them
    // apart have to check the segment number.
    return s != nullptr ? s->firstBatch : 0;
}
uint32_t CorvelAnim_HierarchySegmentBatchCount(const Hierarchy* h, uint32_t segment) {
    const HierarchySegment* s = CorvelAnim_HierarchySegment(h, segment);
    return s != nullptr ? s->batchCount : 0;
}
uint32_t CorvelAnim_HierarchySegmentBlockCount(const Hierarchy* h, uint32_t segment) {
    const HierarchySegment* s = CorvelAnim_HierarchySegment(h, segment);
    return s != nullptr ? s->blockCount : 0;
}
uint32_t CorvelAnim_HierarchyBatchTotal(const Hierarchy* h) {
    uint32_t total = 0;
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) total += Segments(h)[s].batchCount;
    return total;
}
uint32_t CorvelAnim_HierarchyBlockTotal(const Hierarchy* h) {
    uint32_t total = 0;
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) total += Segments(h)[s].blockCount;
    return total;
}
const HierarchyBatch* CorvelAnim_HierarchyBatch(const Hierarchy* h, uint32_t batch) {
    if (batch >= CorvelAnim_HierarchyBatchTotal(h)) return nullptr;
    return reinterpret_cast<const HierarchyBatch*>(Bytes(h) + U32(h, kHierarchyBatchTable)) + batch;
}
const uint16_t* CorvelAnim_HierarchyBlock(const Hierarchy* h, uint32_t block) {
    if (block >= CorvelAnim_HierarchyBlockTotal(h)) return nullptr;
    // Block records are 8 bytes with the offset in the second word, counted from the start of the
    // hierarchy.
    const uint32_t offset = U32(h, U32(h, kHierarchyBlockTable) + 8 * block + 4);
    return reinterpret_cast<const uint16_t*>(Bytes(h) + offset);
}
const uint8_t* CorvelAnim_HierarchySegmentCopyLists(const Hierarchy* h, uint32_t segment) {
    const HierarchySegment* s = CorvelAnim_HierarchySegment(h, segment);
    // This offset counts from the segment table, not from the start of the blob as the block and
    // batch offsets do.
    return s != nullptr ? Bytes(h) + U32(h, kHierarchySegmentTable) + s->copyListsOffset : nullptr;
}

// Maps a hierarchy joint to its number among animated joints, which come first in each segment.
// Take segment 0 with 40 joints, 30 of them animated, and segment 1 starting at joint 40 with 20
// animated: joint 45 gives 5 + 30 = 35, while joint 35 is not animated and gives kNone.
uint32_t CorvelAnim_ClipJointIndex(uint32_t joint, const Hierarchy* h) {
    uint32_t animatedBefore = 0;
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) {
        const HierarchySegment& seg = Segments(h)[s];
        if (joint >= seg.firstJoint && joint - seg.firstJoint < seg.animatedJointCount) {
            return joint - seg.firstJoint + animatedBefore;
        }
        animatedBefore += seg.animatedJointCount;
    }
    return kNone;
}

// The way back from CorvelAnim_ClipJointIndex: with the same segments, animated joint 35 is number
// 5 of segment 1 and gives 5 + 40 = 45. The joint base is the sum of the joint counts before it,
// not the segment's firstJoint.
uint32_t CorvelAnim_AnimatedToPackedJoint(uint32_t animated, const Hierarchy* h) {
    uint32_t animatedBefore = 0, jointsBefore = 0;
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) {
        const HierarchySegment& seg = Segments(h)[s];
        if (animated >= animatedBefore && animated - animatedBefore < seg.animatedJointCount) {
            return animated - animatedBefore + jointsBefore;
        }
        animatedBefore += seg.animatedJointCount;
        jointsBefore += seg.jointCount;
    }
    return kNone;
}

uint32_t CorvelAnim_HierarchySegmentOfJoint(const Hierarchy* h, uint32_t joint) {
    if (joint >= CorvelAnim_HierarchyJointCount(h)) return kNone;
    return SegmentHolding(
        h, joint, [h](uint32_t s) { return uint32_t(Segments(h)[s].firstJoint); },
        [h](uint32_t s) { return uint32_t(Segments(h)[s].jointCount); });
}

uint32_t CorvelAnim_HierarchySegmentOfAnimatedJoint(const Hierarchy* h, uint32_t animated) {
    if (animated >= CorvelAnim_HierarchyAnimatedJointCount(h)) return kNone;
    // A segment without animated joints reports 0 as its start, but its length of 0 keeps it from
    // matching, so the lookup still finds the right segment.
    return SegmentHolding(
        h, animated, [h](uint32_t s) { return CorvelAnim_HierarchyFirstAnimatedJoint(h, s); },
        [h](uint32_t s) { return uint32_t(Segments(h)[s].animatedJointCount); });
}

uint32_t CorvelAnim_HierarchySegmentOfBatch(const Hierarchy* h, uint32_t batch) {
    if (batch >= CorvelAnim_HierarchyBatchTotal(h)) return kNone;
    return SegmentHolding(
        h, batch, [h](uint32_t s) { return uint32_t(Segments(h)[s].firstBatch); },
        [h](uint32_t s) { return uint32_t(Segments(h)[s].batchCount); });
}

uint32_t CorvelAnim_HierarchySegmentOfBlock(const Hierarchy* h, uint32_t block) {
    if (block >= CorvelAnim_HierarchyBlockTotal(h)) return kNone;
    return SegmentHolding(
        h, block, [h](uint32_t s) { return uint32_t(Segments(h)[s].firstBlock); },
        [h](uint32_t s) { return uint32_t(Segments(h)[s].blockCount); });
}

uint32_t CorvelAnim_HierarchyFirstAnimatedJoint(const Hierarchy* h, uint32_t segment) {
    if (segment >= CorvelAnim_HierarchySegmentCount(h) || Segments(h)[segment].animatedJointCount == 0)
        return 0;
    uint32_t sum = 0;
    for (uint32_t s = 0; s < segment; ++s) sum += Segments(h)[s].animatedJointCount;
    return sum;
}

uint32_t CorvelAnim_HierarchyFirstFloat(const Hierarchy* h, uint32_t segment) {
    // Clamped, so a segment past the end gives the total number of floats, unlike the
    // animated-joint version, which gives 0.
    const uint32_t n = std::min(segment, CorvelAnim_HierarchySegmentCount(h));
    uint32_t sum = 0;
    for (uint32_t s = 0; s < n; ++s) sum += Segments(h)[s].floatCount;
    return sum;
}

// The two maxima are taken separately because the largest slots and the largest key cache may
// belong to different batches. Batches needing 4000 + 900 and 3000 + 1500 bytes give 4000 + 1500 =
// 5500, rounded up to 5504. The sum leaves room for one key cache at a time beside the slots.
uint64_t CorvelAnim_WorkBufferBytesNeeded(const Hierarchy* h, uint32_t slots) {
    uint64_t slotTerm = 0, cacheTerm = 0;
    const uint32_t batches = CorvelAnim_HierarchyBatchTotal(h);
    for (uint32_t b = 0; b < batches; ++b) {
        const HierarchyBatch* batch = CorvelAnim_HierarchyBatch(h, b);
        slotTerm =
            std::max(slotTerm, PoseSlotBytes(batch->jointCount, batch->floatCount, batch->kinds) * slots);
        cacheTerm = std::max(cacheTerm, KeyCacheBytes(batch->jointCount, batch->floatCount));
    }
    return (slotTerm + cacheTerm + 15) & ~uint64_t(15);
}

uint32_t CorvelAnim_ClipHierarchyId(const Clip* c) {
    return U32(c, kClipHierarchyId);
}
uint32_t CorvelAnim_ClipBatchCount(const Clip* c) {
    return U16(c, kClipBatchCount);
}
// Counts key records, or in scheme 2 the key blocks of all batches together, which is how
// LocateKeyBlock uses it.
uint32_t CorvelAnim_ClipStoredKeyCount(const Clip* c) {
    return U16(c, kClipStoredKeyCount);
}
uint16_t CorvelAnim_ClipFlags(const Clip* c) {
    return U16(c, kClipFlags);
}
uint32_t CorvelAnim_ClipScheme(const Clip* c) {
    return (CorvelAnim_ClipFlags(c) & kClipSchemeMask) >> 4;
}
uint32_t CorvelAnim_ClipFrameCount(const Clip* c) {
    return U16(c, kClipFrameCount);
}
float CorvelAnim_ClipInverseDuration(const Clip* c) {
    float f;
    std::memcpy(&f, Bytes(c) + kClipInverseDuration, sizeof(f));
    return f;
}
float CorvelAnim_ClipDurationFrames(const Clip* c) {
    float f;
    std::memcpy(&f, Bytes(c) + kClipDurationFrames, sizeof(f));
    return f;
}

const ClipBatch* CorvelAnim_ClipBatch(const Clip* c, uint32_t b) {
    if (b >= CorvelAnim_ClipBatchCount(c)) return nullptr;
    return reinterpret_cast<const ClipBatch*>(Bytes(c) + U32(c, kClipBatchTable)) + b;
}
const uint16_t* CorvelAnim_ClipBatchBlock(const Clip* c, uint32_t b) {
    const ClipBatch* batch = CorvelAnim_ClipBatch(c, b);
    return batch != nullptr ? reinterpret_cast<const uint16_t*>(Bytes(c) + batch->blockOffset) : nullptr;
}
uint32_t CorvelAnim_ClipBytesPerKey(const Clip* c, uint32_t b) {
    const ClipBatch* batch = CorvelAnim_ClipBatch(c, b);
    // In scheme 2 the bytesPerKey field holds the batch's number of key blocks, so it must not be
    // given out as a size; CorvelAnim_ClipKeyBlockCount returns it instead.
    return batch != nullptr && CorvelAnim_ClipScheme(c) != 2 ? batch->bytesPerKey : 0;
}
uint32_t CorvelAnim_ClipKeyBlockCount(const Clip* c, uint32_t b) {
    const ClipBatch* batch = CorvelAnim_ClipBatch(c, b);
    if (batch == nullptr) return 0;
    return CorvelAnim_ClipScheme(c) == 2 ? batch->bytesPerKey : 1;
}

namespace {

// Key block n counted over all batches: its batch and its number within the batch.
bool LocateKeyBlock(const Clip* c, uint32_t n, uint32_t* batch, uint32_t* local) {
    if (n >= CorvelAnim_ClipStoredKeyCount(c)) return false;
    uint32_t start = 0;
    for (uint32_t b = 0; b < CorvelAnim_ClipBatchCount(c); ++b) {
        const uint32_t count = CorvelAnim_ClipBatch(c, b)->bytesPerKey;
        // n never falls below start, since the loop only goes on when n - start is at least count.
        // With 3 and 2 blocks in two batches, n = 4 fails 4 < 3, then passes 4 - 3 < 2 and gives
        // batch 1, local 1.
        if (n - start < count) {
            *batch = b;
            *local = n - start;
            return true;
        }
        start += count;
    }
    // Reached when the batches' counts add up to less than the stored total.
    return false;
}

const uint8_t* KeyBlockOffsets(const Clip* c, uint32_t b) {
    const uint8_t* set = CorvelAnim_ClipBatchKeyFrameSet(c, b);
    // The offset table lies behind the batch's key-frame set, at a distance that depends on the
    // clip's frame count.
    return set != nullptr ? set + KeyFrameOffsetTableStart(CorvelAnim_ClipFrameCount(c)) : nullptr;
}

} // namespace

// The meaning of n depends on the scheme: a key block counted over all batches in scheme 2, a
// batch index otherwise. CorvelAnim_ClipKeyDataSize takes the same n.
const uint8_t* CorvelAnim_ClipKeyData(const Clip* c, uint32_t n) {
    if (CorvelAnim_ClipScheme(c) != 2) {
        const ClipBatch* batch = CorvelAnim_ClipBatch(c, n);
        return batch != nullptr ? Bytes(c) + batch->keys : nullptr;
    }
    uint32_t b = 0, local = 0;
    if (!LocateKeyBlock(c, n, &b, &local)) return nullptr;
    const uint8_t* offsets = KeyBlockOffsets(c, b);
    return offsets != nullptr ? Bytes(c) + LoadLe32(offsets + 4 * local) : nullptr;
}

uint32_t CorvelAnim_ClipKeyDataSize(const Clip* c, uint32_t n) {
    if (CorvelAnim_ClipScheme(c) != 2)
        return CorvelAnim_ClipBytesPerKey(c, n) * CorvelAnim_ClipStoredKeyCount(c);
    uint32_t b = 0, local = 0;
    if (!LocateKeyBlock(c, n, &b, &local)) return 0;
    const uint8_t* offsets = KeyBlockOffsets(c, b);
    // A block ends where the next one starts, so the table needs one more entry than there are
    // blocks. Offsets 4096 and 4608 give 512 bytes.
    return offsets != nullptr ? LoadLe32(offsets + 4 * local + 4) - LoadLe32(offsets + 4 * local) : 0;
}

uint32_t CorvelAnim_ClipMaskCount(const Clip* c, uint32_t b) {
    const ClipBatch* batch = CorvelAnim_ClipBatch(c, b);
    return batch != nullptr ? uint32_t(batch->hasJoints != 0) + uint32_t(batch->hasFloats != 0) : 0;
}
// Batches hold zero to two masks, so the index has to be summed over the batches before b rather
// than multiplied.
uint32_t CorvelAnim_ClipFirstMaskIndex(const Clip* c, uint32_t b) {
    if (b >= CorvelAnim_ClipBatchCount(c)) return kNone;
    uint32_t index = 0;
    for (uint32_t i = 0; i < b; ++i) index += CorvelAnim_ClipMaskCount(c, i);
    return index;
}
const ValidMask* CorvelAnim_ClipFirstMask(const Clip* c, uint32_t b) {
    const uint32_t index = CorvelAnim_ClipFirstMaskIndex(c, b);
    if (index == kNone) return nullptr;
    // The masks of all batches lie packed directly behind the last batch record, with no offset of
    // their own in the header.
    return reinterpret_cast<const ValidMask*>(Bytes(c) + U32(c, kClipBatchTable) +
                                              sizeof(ClipBatch) * CorvelAnim_ClipBatchCount(c)) +
           index;
}
uint32_t CorvelAnim_ClipMaskTotal(const Clip* c) {
    uint32_t total = 0;
    for (uint32_t b = 0; b < CorvelAnim_ClipBatchCount(c); ++b) total += CorvelAnim_ClipMaskCount(c, b);
    return total;
}
const uint8_t* CorvelAnim_ClipSharedKeyFrameSet(const Clip* c) {
    if ((CorvelAnim_ClipFlags(c) & kClipFlagSharedKeys) == 0) return nullptr;
    return At<uint8_t>(c, U32(c, kClipSharedKeyFrameSet));
}
const uint8_t* CorvelAnim_ClipBatchKeyFrameSet(const Clip* c, uint32_t b) {
    const ClipBatch* batch = CorvelAnim_ClipBatch(c, b);
    // The keys field leads to the key-frame set only when this flag is set. Otherwise it leads to
    // the key records themselves, which must not be read as a set.
    if (batch == nullptr || (CorvelAnim_ClipFlags(c) & kClipFlagKeyBlocks) == 0) return nullptr;
    return At<uint8_t>(c, batch->keys);
}
