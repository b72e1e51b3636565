/*
 * Walks the header and tables of a loaded hierarchy or clip blob, proves that the ranges they name
 * lie inside the blob and agree with one another, then hands the command blocks to
 * CorvelAnim_ValidateBlock. A count or offset is bounded before it is used to size or read the
 * next table, so the order of the checks matters. The first failure ends the check with a reason
 * and a blob offset. One step budget per check covers its key-frame scans and block checks, and a
 * BlockBuffers value per segment or batch carries the sizes its commands may address.
 */
#include "anim/runtime/validate.h"

#include "anim/runtime/clip_format.h"
#include "anim/runtime/command_block.h"

#include "core/system/byte_order.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace CorvelAnim;

namespace {

ValidateResult Ok() {
    return {true, "", 0};
}
ValidateResult Bad(const char* reason, uint64_t offset) {
    return {false, reason, offset};
}

// [offset, offset + bytes) inside the blob, offset aligned.
bool Fits(uint64_t size, uint64_t offset, uint64_t bytes, uint64_t alignment = 1) {
    // Tests offset <= size before subtracting, so size - offset cannot wrap. With size 100 and
    // offset 96, 8 bytes are refused because 4 remain; an empty table may sit exactly at the end.
    return offset % alignment == 0 && offset <= size && bytes <= size - offset;
}

uint64_t Round16(uint64_t v) {
    return (v + 15) & ~uint64_t(15);
}

// The summaries a key-frame set must carry for its bits; the set's bit count. One pass each way.
bool KeyFrameSetConsistent(const uint8_t* set, uint32_t frames, uint32_t* setBits, uint64_t* budget) {
    const uint32_t blocks = KeyFrameSummaryCount(frames);
    // The two passes below visit each frame once apiece, hence twice the frame count plus one step
    // per summary. The charge comes before the scan, so a long set shared by many batches uses up
    // the budget instead of time.
    if (*budget < 2ull * frames + blocks) return false;
    *budget -= 2ull * frames + blocks;
    std::vector<uint16_t> firstAfter(blocks);
    uint16_t next = 0xFFFF;
    // Walks the blocks backwards and stores next before scanning the block itself, so firstAfter
    // holds the first set frame of the later blocks, or 0xFFFF if they have none. The inner loop
    // also descends, which leaves next at the lowest set frame seen.
    for (uint32_t block = blocks; block-- > 0;) {
        firstAfter[block] = next;
        for (uint32_t f = std::min(frames, 128 * (block + 1)); f-- > 128 * block;) {
            if (KeyFrameBit(set, f)) next = static_cast<uint16_t>(f);
        }
    }
    uint32_t count = 0;
    uint16_t last = 0xFFFF;
    for (uint32_t block = 0; block < blocks; ++block) {
        // Compared before this block's bits are counted, since the summary describes the frames
        // outside the block. With frames 5, 130 and 260 set, block 1 (frames 128-255) must hold
        // one set bit before, last 5 and first after 260.
        const KeyFrameSummary s = KeyFrameSummaryAt(set, frames, block);
        if (s.setBitsBefore != count || s.lastSetBefore != last || s.firstSetAfter != firstAfter[block])
            return false;
        for (uint32_t f = 128 * block; f < std::min(frames, 128 * (block + 1)); ++f) {
            if (KeyFrameBit(set, f)) {
                ++count;
                last = static_cast<uint16_t>(f);
            }
        }
    }
    *setBits = count;
    return true;
}

} // namespace

ValidateResult CorvelAnim_ValidateHierarchy(const void* data, uint64_t size) {
    const uint8_t* blob = static_cast<const uint8_t*>(data);
    if (blob == nullptr || size < kHierarchyHeaderBytes) return Bad("a hierarchy shorter than its header", 0);
    const Hierarchy* h = AsHierarchy(blob);
    const uint32_t segments = CorvelAnim_HierarchySegmentCount(h);
    const uint32_t joints = CorvelAnim_HierarchyJointCount(h);
    const uint32_t animated = CorvelAnim_HierarchyAnimatedJointCount(h);
    const uint32_t floats = CorvelAnim_HierarchyFloatCount(h);
    const uint32_t segmentTable = LoadLe32(blob + kHierarchySegmentTable);
    if (!Fits(size, segmentTable, 32ull * segments, 4))
        return Bad("the segment table runs past the hierarchy", 0x2C);
    const uint32_t defaults = LoadLe32(blob + kHierarchyDefaultJointParams);
    // Offset 0 means the table is absent; the same holds for the default floats and the skinning
    // table below.
    if (defaults != 0 && !Fits(size, defaults, 48ull * animated, 4))
        return Bad("default joint parameters run past", 0x20);
    const uint32_t defaultFloats = LoadLe32(blob + kHierarchyDefaultFloats);
    if (defaultFloats != 0 && !Fits(size, defaultFloats, 4ull * floats, 4))
        return Bad("default floats run past", 0x24);
    const uint32_t skinning = LoadLe32(blob + kHierarchySkinningTable);
    if (skinning != 0 && !Fits(size, skinning, 48ull * joints, 4))
        return Bad("the skinning table runs past", 0x28);
    if (LoadLe32(blob + kHierarchyConstants) > size) return Bad("the constants lie past the hierarchy", 0x38);

    // Segments: contiguous ranges of joints, batches and blocks that add up to the header's.
    uint32_t jointSum = 0, animatedSum = 0, floatSum = 0, batchSum = 0, blockSum = 0;
    for (uint32_t s = 0; s < segments; ++s) {
        const HierarchySegment* seg = CorvelAnim_HierarchySegment(h, s);
        const uint64_t at = segmentTable + 32ull * s;
        // Comparing with the running sums rules out gaps and overlaps. If the first segment has 10
        // joints, the second must start at joint 10.
        if (seg->firstJoint != jointSum || seg->firstBatch != batchSum || seg->firstBlock != blockSum) {
            return Bad("segments are not contiguous", at);
        }
        // The cap keeps a joint index inside the written bitmap below and within the 16-bit item
        // words of parenting commands, where joint j is stored as 16 * (j + 1) and 0xFFF0 stands
        // for joint 4094.
        if (seg->animatedJointCount > seg->jointCount || seg->jointCount > kMaxSegmentJoints) {
            return Bad("a segment's joint counts are out of range", at);
        }
        // Two joint copy-in lists of equal length, the float list and the copy-out list, padded to
        // 16 bytes apiece. Five joint words, three floats and no copy-out words give 2 * 32 + 16 +
        // 0 = 80 bytes. Their offset counts from the segment table, not from the blob.
        const uint64_t listBytes = 2 * Round16(4ull * seg->jointCopyInWords) +
                                   Round16(4ull * seg->floatCount) + Round16(4ull * seg->copyOutWords);
        if (!Fits(size, uint64_t(segmentTable) + seg->copyListsOffset, listBytes, 4)) {
            return Bad("a segment's copy lists run past the hierarchy", at);
        }
        jointSum += seg->jointCount;
        animatedSum += seg->animatedJointCount;
        floatSum += seg->floatCount;
        batchSum += seg->batchCount;
        blockSum += seg->blockCount;
    }
    if (jointSum != joints || animatedSum != animated || floatSum != floats) {
        return Bad("segment counts do not add up to the header's", 0x10);
    }
    // The sizes of the batch and block tables come from the sums, so these checks have to follow
    // the first segment loop and precede the second, which reads both tables.
    const uint32_t batchTable = LoadLe32(blob + kHierarchyBatchTable);
    if (!Fits(size, batchTable, 10ull * batchSum, 2))
        return Bad("the batch table runs past the hierarchy", 0x30);
    const uint32_t blockTable = LoadLe32(blob + kHierarchyBlockTable);
    if (!Fits(size, blockTable, 8ull * blockSum, 4))
        return Bad("the block table runs past the hierarchy", 0x34);

    // (4095 + 64) / 64 gives 64 words, enough bits for the largest segment the first loop lets
    // through.
    std::vector<uint64_t> written((kMaxSegmentJoints + 64) / 64);
    uint64_t budget = kValidateBudget;
    uint32_t maskSum = 0;
    for (uint32_t s = 0; s < segments; ++s) {
        const HierarchySegment* seg = CorvelAnim_HierarchySegment(h, s);
        uint32_t floatsSeen = 0, masks = 0;
        // Masks are indexed by the segment's first mask plus a batch's offset.
        if (seg->firstMask != maskSum)
            return Bad("a segment's first mask is not its batches'", segmentTable + 32ull * s);
        for (uint32_t b = seg->firstBatch; b < seg->firstBatch + seg->batchCount; ++b) {
            const HierarchyBatch* batch = CorvelAnim_HierarchyBatch(h, b);
            const uint64_t at = batchTable + 10ull * b;
            // A batch carries joints, floats or both and owns one valid mask per kind. Batches
            // with 2, 1 and 2 kinds therefore have mask offsets 0, 2 and 3 within their segment.
            const uint32_t kinds = (batch->jointCount != 0) + (batch->floatCount != 0);
            if (batch->jointCount > kMaxBatchJoints || batch->floatCount > kMaxBatchFloats || kinds == 0 ||
                batch->kinds != kinds) {
                return Bad("a batch's counts are out of range", at);
            }
            if (uint32_t(batch->firstJoint) + batch->jointCount > seg->animatedJointCount ||
                uint32_t(batch->firstFloat) + batch->floatCount > seg->floatCount ||
                batch->maskOffset != masks) {
                return Bad("a batch lies outside its segment", at);
            }
            masks += kinds;
            floatsSeen += batch->floatCount;
        }
        (void)floatsSeen;
        maskSum += masks;
        BlockBuffers buffers;
        buffers.budget = &budget;
        buffers.base3Bytes = 32;
        buffers.hierarchyRun = true;
        buffers.segmentJoints = seg->jointCount;
        // One slot more than the segment has joints: 20 joints give 21 * 48 = 1008 and 21 * 64 =
        // 1344 bytes. The parenting check treats transform slot 0 as no joint of the segment and
        // maps joint j to slot j + 1.
        buffers.secondLevelBytes[0] = 48ull * (seg->jointCount + 1);
        buffers.secondLevelBytes[1] = 64ull * (seg->jointCount + 1);
        buffers.secondLevelBytes[2] = Round16(4ull * seg->scalarCount);
        buffers.secondLevelBytes[3] = Round16(CorvelAnim_HierarchyUserBufferBytes(h));
        // Joint numbers restart in each segment, so the bits are cleared here; left over, they
        // would let a joint pass before its parent. They are not cleared between blocks, because a
        // later block may use a parent that an earlier one wrote.
        std::fill(written.begin(), written.end(), 0);
        buffers.writtenJoints = written.data();
        for (uint32_t k = seg->firstBlock; k < seg->firstBlock + seg->blockCount; ++k) {
            // The block's offset is the second word of its 8-byte table entry and counts from the
            // start of the blob, so a fault found by the block check can be returned unchanged.
            const uint32_t offset = LoadLe32(blob + blockTable + 8ull * k + 4);
            const ValidateResult r = CorvelAnim_ValidateBlock(blob, size, offset, &buffers);
            if (!r.ok) return r;
        }
    }
    return Ok();
}

ValidateResult CorvelAnim_ValidateClip(const void* data, uint64_t size, const void* hierarchyData,
                                       uint64_t hierarchySize) {
    const uint8_t* blob = static_cast<const uint8_t*>(data);
    if (blob == nullptr || size < kClipHeaderBytes) return Bad("a clip shorter than its header", 0);
    if (hierarchyData == nullptr || hierarchySize < kHierarchyHeaderBytes)
        return Bad("a clip without its hierarchy", 0);
    const Clip* c = AsClip(blob);
    const Hierarchy* h = AsHierarchy(hierarchyData);
    uint64_t budget = kValidateBudget;
    if (CorvelAnim_ClipHierarchyId(c) != CorvelAnim_HierarchyId(h))
        return Bad("a clip made for another hierarchy", 4);
    const uint32_t scheme = CorvelAnim_ClipScheme(c);
    if (scheme == 3) return Bad("a clip with both sparse-key flags", kClipFlags);
    const uint32_t batches = CorvelAnim_ClipBatchCount(c);
    // A clip may hold fewer batches than the hierarchy; more would index past the hierarchy's
    // batch table in the loops below.
    if (batches > CorvelAnim_HierarchyBatchTotal(h))
        return Bad("a clip with more batches than its hierarchy", 0x0C);
    const uint32_t frames = CorvelAnim_ClipFrameCount(c);
    const float duration = CorvelAnim_ClipDurationFrames(c);
    // Written as a negated range so that a NaN duration, which fails both comparisons, is refused
    // too.
    if (frames == 0 || !(duration >= 0 && duration <= 65535.0f))
        return Bad("a clip's frames or duration are out of range", 0x22);
    const uint32_t batchTable = LoadLe32(blob + kClipBatchTable);
    if (!Fits(size, batchTable, 16ull * batches, 8))
        return Bad("the batch table runs past the clip", kClipBatchTable);
    uint32_t maskTotal = 0;
    for (uint32_t b = 0; b < batches; ++b) {
        const ClipBatch* batch = CorvelAnim_ClipBatch(c, b);
        // The hierarchy's table is read without a range test here, which is why the hierarchy must
        // have passed its own check first.
        const HierarchyBatch* hb = CorvelAnim_HierarchyBatch(h, b);
        if ((batch->hasJoints != 0) != (hb->jointCount != 0) ||
            (batch->hasFloats != 0) != (hb->floatCount != 0)) {
            return Bad("a clip batch's kinds differ from the hierarchy's", batchTable + 16ull * b);
        }
        maskTotal += CorvelAnim_ClipMaskCount(c, b);
    }
    if (!Fits(size, batchTable + 16ull * batches, 16ull * maskTotal))
        return Bad("valid masks run past the clip", batchTable);
    // A pose copies the span its mask marks: a channel past the batch's would reach past its buffers.
    const uint64_t masksAt = batchTable + 16ull * batches;
    // Masks are packed with no gap for a missing kind: joints first, then floats, batch after
    // batch. A joint-only batch followed by one with both kinds uses mask 0, then masks 1 and 2.
    for (uint32_t b = 0, index = 0; b < batches; ++b) {
        const HierarchyBatch* hb = CorvelAnim_HierarchyBatch(h, b);
        const uint32_t counts[2] = {hb->jointCount, hb->floatCount};
        for (const uint32_t count : counts) {
            if (count == 0) continue;
            ValidMask m;
            std::memcpy(&m, blob + masksAt + 16ull * index, sizeof m);
            if (!ValidMaskWithin(m, count))
                return Bad("a clip's valid mask marks channels past its batch", masksAt + 16ull * index);
            ++index;
        }
    }

    const uint32_t stored = CorvelAnim_ClipStoredKeyCount(c);
    if (scheme == 1) {
        const uint32_t set = LoadLe32(blob + kClipSharedKeyFrameSet);
        uint32_t bits = 0;
        // The order matters: the range test must pass before the bits are scanned, and bits is
        // filled in once the scan succeeds. One set serves the whole clip, so its set bits must
        // match the number of stored key records.
        if (set == 0 ||
            !Fits(size, set, KeyFrameBitsBytes(frames) + 6ull * KeyFrameSummaryCount(frames), 2) ||
            !KeyFrameSetConsistent(blob + set, frames, &bits, &budget) || bits != stored) {
            return Bad("the shared key-frame set is damaged", kClipSharedKeyFrameSet);
        }
    }
    uint32_t blockSum = 0;
    for (uint32_t b = 0; b < batches; ++b) {
        const ClipBatch* batch = CorvelAnim_ClipBatch(c, b);
        const HierarchyBatch* hb = CorvelAnim_HierarchyBatch(h, b);
        const uint64_t at = batchTable + 16ull * b;
        BlockBuffers buffers;
        buffers.budget = &budget;
        buffers.base3Bytes = KeyCacheBytes(hb->jointCount, hb->floatCount);
        buffers.joints = hb->jointCount;
        buffers.floats = hb->floatCount;
        // In scheme 2 the batch fields change meaning: keys locates the batch's own key-frame set
        // and bytesPerKey is the number of key blocks. Otherwise keys locates an array of records
        // and bytesPerKey is the size of one.
        if (scheme != 2) {
            buffers.bytesPerKey = batch->bytesPerKey;
            if (batch->bytesPerKey != 0 && !Fits(size, batch->keys, uint64_t(batch->bytesPerKey) * stored)) {
                return Bad("key records run past the clip", at);
            }
            // An evaluation reads a record and the one after it.
            if (batch->bytesPerKey != 0 && stored < 2)
                return Bad("keyed channels with fewer than two records", at);
        } else {
            const uint32_t set = batch->keys;
            const uint64_t tableStart = uint64_t(set) + KeyFrameOffsetTableStart(frames);
            uint32_t bits = 0;
            if (set == 0 ||
                !Fits(size, set, KeyFrameOffsetTableStart(frames) + 4ull * (batch->bytesPerKey + 1), 4) ||
                !KeyFrameSetConsistent(blob + set, frames, &bits, &budget) || bits != batch->bytesPerKey) {
                return Bad("a batch key-frame set is damaged", at);
            }
            uint32_t previous = 0;
            for (uint32_t k = 0; k <= batch->bytesPerKey; ++k) {
                const uint32_t offset = LoadLe32(blob + tableStart + 4ull * k);
                // Ordered offsets no greater than the blob size make neighbouring pairs valid
                // ranges: 400, 400 and 520 describe an empty block and one of 120 bytes. The table
                // has one offset more than there are blocks because a block ends where the next
                // starts. The key-copy check relies on this and compares with the block's end
                // alone.
                if (offset < previous || offset > size)
                    return Bad("key-block offsets are out of order", tableStart);
                previous = offset;
            }
            buffers.keyBlockTable = blob + tableStart;
            buffers.keyBlockCount = batch->bytesPerKey;
            blockSum += batch->bytesPerKey;
        }
        const ValidateResult r = CorvelAnim_ValidateBlock(blob, size, batch->blockOffset, &buffers);
        if (!r.ok) return r;
    }
    // In scheme 2 a stored key is a key block, summed over the batches, so this test has to wait
    // for the loop to end.
    if (scheme == 2 && blockSum != stored)
        return Bad("the stored key count is not the key blocks'", kClipStoredKeyCount);
    return Ok();
}

// Returns the caller's own pointer, not a copy, so the result lives as long as the blob does and
// the check holds while its bytes stay unchanged.
const void* CorvelAnim_AcceptClip(const void* clip, uint64_t size, const void* hierarchy,
                                  uint64_t hierarchySize, const char* name) {
    const ValidateResult r = CorvelAnim_ValidateClip(clip, size, hierarchy, hierarchySize);
    if (r.ok) return clip;
    tb::DebugPrintf("Animation clip \"%s\" refused: %s (at byte %llu)\n", name != nullptr ? name : "?",
                    r.reason, static_cast<unsigned long long>(r.offset));
    return nullptr;
}

// Has to come before CorvelAnim_AcceptClip for this hierarchy's clips, since the clip check reads
// the hierarchy's tables without testing their range.
const void* CorvelAnim_AcceptHierarchy(const void* hierarchy, uint64_t size, const char* name) {
    const ValidateResult r = CorvelAnim_ValidateHierarchy(hierarchy, size);
    if (r.ok) return hierarchy;
    tb::DebugPrintf("Animation hierarchy \"%s\" refused: %s (at byte %llu)\n", name != nullptr ? name : "?",
                    r.reason, static_cast<unsigned long long>(r.offset));
    return nullptr;
}
