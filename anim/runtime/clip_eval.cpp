/*
 * Samples one batch of a clip into a pose slot: the time is wrapped, the keys around it are looked
 * up, and the batch's command block decodes and interpolates them into the slot's buffers.
 * CorvelAnim_EvaluateClipBatch drives this with a header from the work buffer that carries the
 * buffer pointers, factor and time. Without a key provider, or for key blocks, the command block
 * is executed whole. With one, the block is walked over two split caches, first to fill what the
 * provider did not hold, then to interpolate, and both walks must derive the same cache offsets
 * from it.
 */
#include "anim/runtime/clip_eval.h"
#include "core/system/byte_order.h"

#include "anim/runtime/decompress.h"
#include "anim/runtime/key_cache.h"

#include <cmath>
#include <cstring>

using namespace CorvelAnim;

namespace {

float Frac(float x) {
    return x - std::trunc(x);
}

// The wrapped or clamped time; a time that is not a number reads as 0.
float WrapTime(float time, float duration, bool looping) {
    if (time != time) return 0.0f;
    if (!looping) return Max(Min(time, duration), 0.0f);
    if (!(duration > 0.0f)) return 0.0f;
    const float inverse = 1.0f / duration;
    float wrapped = time;
    if (time >= duration) wrapped = Frac(time * inverse) * duration;
    // Negative times count back from the end: with duration 8, time -3 gives fraction 0.375 and 8
    // - 3 = 5. Time -8 gives fraction 0 and lands on 8, while time 8 wraps to 0 above.
    if (time < 0.0f) wrapped = duration - Frac(-(time * inverse)) * duration;
    // A duration too small for its reciprocal gives no number: start of the clip.
    return wrapped >= 0.0f && wrapped <= duration ? wrapped : 0.0f;
}

bool IsFill(uint8_t op) {
    return op >= kOpCopyUniformDataToKeyCache && op <= kOpFindKeyAndFillKeyCacheFloats;
}

// Entries (16 bytes each) a command touches in one key column.
uint64_t ColumnEntries(uint8_t op, uint32_t word) {
    const bool floats = op == kOpCopyUniformDataToKeyCacheFloats || op == kOpFindKeyAndFillKeyCacheFloats ||
                        op == kOpKeyCacheUniformLerpFloats || op == kOpKeyCacheNonUniformLerpFloats;
    const uint32_t n = word & (floats ? 0x1FFFu : 0x7FFu);
    if (floats) return (n + 3) / 4;
    // Interpolation is counted in whole groups of four and the log decoder in pairs, so 5 joints
    // give 8 entries here and 6 below. The bounds check in WalkRuns needs these rounded counts.
    if (op >= kOpKeyCacheUniformLerp && op <= kOpKeyCacheNonUniformLerpFloats) return (n + 3) / 4 * 4;
    return op == kOpPostDecompressQuatLog ? (n + 1) / 2 * 2 : n;
}

// The block's commands with the split caches' run offset: each run of fill commands takes the
// next `runStride` bytes of both caches. Commands whose entries would leave a cache are skipped.
template <class F> void WalkRuns(const uint16_t* block, uint32_t runStride, uint64_t cacheBytes, F visit) {
    // Starts one stride below zero so that the first fill run lands at 0, which is why the offset
    // is signed.
    int64_t run = -int64_t(runStride);
    bool inFill = false;
    for (const uint16_t* command = block;; command = NextCommand(command)) {
        uint16_t word;
        std::memcpy(&word, command, sizeof(word));
        const uint8_t op = CommandOpcode(word);
        if (op == kOpEnd) return;
        const bool fill = IsFill(op);
        // Only the first fill of a run moves the offset. Decoders and interpolation after it leave
        // `run` alone, so they address the same run as those fills, and the next fill opens a new
        // one.
        if (fill && !inFill) run += runStride;
        inFill = fill;
        const uint16_t* operands = command + 1;
        const bool keyed = fill || (op >= kOpKeyCacheUniformLerp && op <= kOpKeyCacheNonUniformLerpFloats) ||
                           (op >= kOpDecompress3VecFloat16 && op <= kOpPostDecompressQuatLogPca);
        if (!keyed) {
            visit(op, operands, uint64_t(0));
            continue;
        }
        // Operand 3 holds the cache position, so a command with fewer operands cannot be placed.
        if (CommandOperandCount(word) < 4) continue;
        // Operand 3 counts bytes with both keys' entries in pairs, so half of it applies to one
        // cache: 64 in the second run with a stride of 272 gives 32 + 272 = 304.
        const int64_t offset = int64_t(Operand(operands, 3) / 2) + run;
        if (offset < 0 || uint64_t(offset) + 16 * ColumnEntries(op, Operand(operands, 0)) > cacheBytes)
            continue;
        visit(op, operands, uint64_t(offset));
    }
}

const uint8_t* BlockTable(const uint16_t* block, const uint16_t* operands) {
    return reinterpret_cast<const uint8_t*>(block) + (Operand(operands, 2) & ~3u);
}
uint8_t* Column(uint8_t* cache, uint64_t offset) {
    return cache != nullptr ? cache + offset : nullptr;
}

} // namespace

void CorvelAnim_FillKeyCaches(uint32_t runStride, const uint16_t* block, uint8_t* header, uint32_t which,
                              uint8_t* cacheA, uint8_t* cacheB, uint64_t cacheBytes) {
    uint8_t* a = (which & 1) != 0 ? cacheA : nullptr;
    uint8_t* b = (which & 2) != 0 ? cacheB : nullptr;
    float* factors = reinterpret_cast<float*>(header + kHeaderFactorArray);
    WalkRuns(block, runStride, cacheBytes, [&](uint8_t op, const uint16_t* operands, uint64_t offset) {
        if (IsFill(op)) {
            // The factor index leaves out the run offset. CorvelAnim_InterpolateKeyCaches computes
            // it the same way, so the two have to change together.
            CorvelAnim_FillKeyColumns(operands, op, header, BlockTable(block, operands), Column(a, offset),
                                      Column(b, offset), 16,
                                      factors + Operand(operands, 3) / kKeyEntryPairBytes);
        } else if (op >= kOpDecompress3VecFloat16 && op <= kOpPostDecompressQuatLogPca) {
            CorvelAnim_DecodeKeyColumns(operands, op, BlockTable(block, operands), Column(a, offset),
                                        Column(b, offset), 16);
        }
    });
}

void CorvelAnim_InterpolateKeyCaches(uint32_t runStride, const uint16_t* block, uint8_t* header,
                                     uint8_t* cacheA, uint8_t* cacheB, uint64_t cacheBytes) {
    const float* factors = reinterpret_cast<const float*>(header + kHeaderFactorArray);
    // Fill commands do nothing here, but the walk still has to pass them because they advance the
    // run offset. Unlike in the fill, both caches must be non-null.
    WalkRuns(block, runStride, cacheBytes, [&](uint8_t op, const uint16_t* operands, uint64_t offset) {
        if (op >= kOpKeyCacheUniformLerp && op <= kOpKeyCacheNonUniformLerpFloats) {
            CorvelAnim_InterpolateKeyColumns(operands, op, header, BlockTable(block, operands),
                                             cacheA + offset, cacheB + offset, 16,
                                             factors + Operand(operands, 3) / kKeyEntryPairBytes);
        } else if (op >= kOpConstDecompress3VecUncompressed && op <= kOpConstDecompressFloatUncompressed) {
            // The header through base 3 and the table through the block, whatever bases the words name.
            uint16_t words[3] = {Operand(operands, 0), 3, static_cast<uint16_t>(Operand(operands, 2) & ~3u)};
            const BaseTable bases =
                CorvelAnim_MakeBaseTable(const_cast<uint16_t*>(block), nullptr, nullptr, header);
            CorvelAnim_OpConstDecompress(words, &bases, op);
        }
    });
}

const uint8_t* CorvelAnim_FindKey(float time, const Clip* clip, const ClipBatch* batch, const uint8_t* set,
                                  uint32_t* frame, uint32_t* nextFrame, float* factor, float* wrappedTime) {
    const uint16_t flags = CorvelAnim_ClipFlags(clip);
    const float t = WrapTime(time, CorvelAnim_ClipDurationFrames(clip), (flags & kClipFlagLooping) != 0);
    *wrappedTime = t;
    return CorvelAnim_FindKeyAt(t, clip, batch, set, frame, nextFrame, factor);
}

// In the key-frame set the highest bit of a byte is its earliest frame, so frame k is bit 7 - k %
// 8 of byte k / 8. The search counts the set bits up to k, which gives the record, and finds the
// nearest set frames on both sides, which give the factor.
const uint8_t* CorvelAnim_FindKeyAt(float t, const Clip* clip, const ClipBatch* batch, const uint8_t* set,
                                    uint32_t* frame, uint32_t* nextFrame, float* factor) {
    const uint16_t flags = CorvelAnim_ClipFlags(clip);
    const uint32_t frames = CorvelAnim_ClipFrameCount(clip);
    // Keeps k + 1 a frame of the clip: with 31 frames, t = 30 gives k = 29 and, for uniform keys,
    // factor 1.
    const uint32_t last = frames <= 1 ? 0 : frames - 2;
    const float floored = std::floor(t);
    const uint32_t k =
        Min(floored >= 0.0f && floored < 4294967296.0f ? uint32_t(floored) : 0xFFFFFFFFu, last);
    *frame = k;
    *nextFrame = k + 1;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(clip);
    // Blocks read the record found and the one after it: a clip storing fewer records than that
    // holds its last pair instead of reading past its keys.
    const uint32_t stored = CorvelAnim_ClipStoredKeyCount(clip);
    // With 4 records stored, index 3 becomes 2 with factor 1, which puts the full weight on record
    // 3.
    const auto records = [&](uint32_t index, float f) -> const uint8_t* {
        if (index + 1 >= stored && stored >= 2) {
            index = stored - 2;
            f = 1.0f;
        }
        *factor = f;
        return batch != nullptr ? base + batch->keys + uint64_t(batch->bytesPerKey) * index : nullptr;
    };
    if ((flags & kClipSchemeMask) == 0 || set == nullptr) return records(k, t - float(k));
    // The summary of k's 128 frames, then only the bytes of that block.
    const uint32_t block = k / 128, bitsBytes = KeyFrameBitsBytes(frames);
    // The summary stands for everything outside the block, so at most 16 bytes of the set's bits
    // are read here. Its prev and next survive when the block has no key on that side.
    const KeyFrameSummary s = KeyFrameSummaryAt(set, frames, block);
    uint32_t before = s.setBitsBefore, prev = s.lastSetBefore, next = s.firstSetAfter;
    const uint32_t own = k / 8, start = 16 * block, end = Min(16 * block + 16, bitsBytes);
    for (uint32_t i = start; i < own; ++i) {
        before += PopCount32(set[i]);
        if (set[i] != 0) prev = 8 * i + 7 - TrailingZeros64(set[i]);
    }
    // Runs backwards so that the lowest non-zero byte after k's own is the last to write `next`.
    for (uint32_t i = end; i-- > own + 1;) {
        if (set[i] != 0) next = 8 * i + LeadingZeros8(set[i]);
    }
    // Covers the frames of this byte up to and including k: for k % 8 = 3, 0xFF80 >> 3 is 0x1FF0,
    // cut to 0xF0.
    const uint8_t upTo = static_cast<uint8_t>(0xFF80u >> (k % 8));
    const uint8_t mine = set[own] & upTo, rest = set[own] & static_cast<uint8_t>(~upTo);
    before += PopCount32(mine);
    if (mine != 0) prev = 8 * own + 7 - TrailingZeros64(mine);
    if (rest != 0) next = 8 * own + LeadingZeros8(rest);
    // The data keys frame 0, so a key lies at or before k; hold the first one if it does not.
    const uint32_t index = before > 0 ? before - 1 : 0;
    if ((flags & kClipFlagKeyBlocks) != 0) {
        *factor = t - float(prev);
        return base + LoadLe32(set + KeyFrameOffsetTableStart(frames) + 4ull * index);
    }
    // Keys at frames 10 and 14 with t = 11 give 0.25; equal neighbours would divide by zero.
    return records(index, next != prev ? (t - float(prev)) / float(next - prev) : 0.0f);
}

void CorvelAnim_EvaluateClipBatch(uint32_t* status, BlendContext* c, uint32_t slot, const Clip* clip,
                                  float time, const ValidMask* channelMasks) {
    *status = kStatusOk;
    const SegmentContext* sc = c->segment;
    const uint32_t b = sc->segment->firstBatch + c->batchIndex;
    // A clip with fewer batches than the hierarchy is no error: the slot is cleared and the status
    // stays 0.
    if (b >= CorvelAnim_ClipBatchCount(clip)) {
        CorvelAnim_ClearPoseSlot(c, slot);
        return;
    }
    const HierarchyBatch& hb = *c->batch;
    const uint32_t kinds = hb.kinds;
    // Each slot has `kinds` buffers in a row, joints first and floats last. With one kind both
    // indices name the same entry, and the counts decide which it is.
    uint8_t* joints = hb.jointCount > 0 ? c->buffers[slot * kinds] : nullptr;
    uint8_t* floats = hb.floatCount > 0 ? c->buffers[slot * kinds + kinds - 1] : nullptr;
    const uint32_t maskIndex = CorvelAnim_ClipFirstMaskIndex(clip, b);
    const ValidMask* clipMasks = CorvelAnim_ClipFirstMask(clip, 0);
    for (uint32_t k = 0; k < kinds; ++k) {
        ValidMask m = clipMasks[maskIndex + k];
        if (channelMasks != nullptr) {
            m.words[0] &= channelMasks[maskIndex + k].words[0];
            m.words[1] &= channelMasks[maskIndex + k].words[1];
        }
        c->masks[slot * kinds + k] = m;
        uint8_t* buffer = c->buffers[slot * kinds + k];
        const bool isJoints = k == 0 && hb.jointCount > 0;
        std::memcpy(buffer + (isJoints ? JointValidOffset(hb.jointCount) : FloatValidOffset(hb.floatCount)),
                    &m, sizeof(m));
    }
    const uint16_t flags = CorvelAnim_ClipFlags(clip);
    // Comes before the return on empty masks, so a slot with no valid channel still receives the
    // defaults.
    if ((flags & kClipFlagFromDefaults) != 0) {
        const JointParams* dj = CorvelAnim_HierarchyDefaultJointParams(sc->hierarchy);
        const float* df = CorvelAnim_HierarchyDefaultFloats(sc->hierarchy);
        if (joints != nullptr && dj != nullptr)
            std::memcpy(joints, dj + CorvelAnim_BatchFirstJoint(c), 48ull * hb.jointCount);
        if (floats != nullptr && df != nullptr)
            std::memcpy(floats, df + CorvelAnim_BatchFirstFloat(c), 4ull * hb.floatCount);
    }
    const ValidMask& first = c->masks[slot * kinds];
    const ValidMask& lastMask = c->masks[slot * kinds + kinds - 1];
    if ((first.words[0] | first.words[1] | lastMask.words[0] | lastMask.words[1]) == 0) return;

    const ClipBatch* batch = CorvelAnim_ClipBatch(clip, b);
    const bool blocks = (flags & kClipFlagKeyBlocks) != 0;
    const uint8_t* keyData = nullptr;
    uint32_t frame = 0xFFFFFFFFu, next = 0xFFFFFFFFu;
    float factor = 0.0f, t = time;
    if (batch->bytesPerKey != 0) {
        const uint8_t* set =
            blocks ? CorvelAnim_ClipBatchKeyFrameSet(clip, b) : CorvelAnim_ClipSharedKeyFrameSet(clip);
        keyData = CorvelAnim_FindKey(time, clip, blocks ? nullptr : batch, set, &frame, &next, &factor, &t);
    }
    const uint64_t bytes = KeyCacheBytes(hb.jointCount, hb.floatCount);
    uint8_t* header =
        static_cast<uint8_t*>(CorvelAnim_WorkBufferAllocHigh(sc->workBuffer, bytes, kKindKeyCache, 1));
    // Masks and defaults are already in the slot at this point, so a caller has to go by the
    // status.
    if (header == nullptr) {
        *status = kStatusOutOfWorkBuffer;
        return;
    }
    std::memset(header, 0, kKeyEntriesOffset);
    uint8_t* pointers[4] = {const_cast<uint8_t*>(keyData), joints, floats, header + kHeaderFactorArray};
    std::memcpy(header, pointers, sizeof(pointers));
    const float duration = CorvelAnim_ClipDurationFrames(clip);
    StoreFloat(header + kHeaderFactor, factor);
    StoreFloat(header + kHeaderTime, t);
    StoreFloat(header + kHeaderPhase, duration > 0.0f ? t / duration : 0.0f);
    const uint16_t* block = CorvelAnim_ClipBatchBlock(clip, b);
    if (sc->fetchKeys != nullptr && sc->storeKeys != nullptr && !blocks) {
        // The provider may already hold the decoded keys of either record.
        const uint32_t d = hb.jointCount + 8, cc = (hb.floatCount + 3) / 4;
        // For 100 joints and 10 floats d is 108 and cc 3, so a cache takes (324 + 3) * 16 = 5232
        // bytes and a run 16 * 111 = 1776.
        const uint32_t cacheBytes = (3 * d + cc) * 16, runStride = 16 * Min(d + cc, 136u);
        uint8_t* cacheA = header + kKeyEntriesOffset;
        uint8_t* cacheB = cacheA + cacheBytes;
        if (keyData != nullptr) {
            const bool okA = sc->fetchKeys(clip, keyData, frame, &cacheA, static_cast<uint16_t>(cacheBytes));
            const bool okB = sc->fetchKeys(clip, keyData, next, &cacheB, static_cast<uint16_t>(cacheBytes));
            const uint32_t which = (okA ? 0u : 1u) | (okB ? 0u : 2u);
            // A set bit marks a cache still to be filled: A held and B not gives 2. The fill has
            // to come before the storeKeys calls, which hand over its result.
            if (which != 0)
                CorvelAnim_FillKeyCaches(runStride, block, header, which, cacheA, cacheB, cacheBytes);
            if (!okA) sc->storeKeys(clip, keyData, frame, &cacheA, static_cast<uint16_t>(cacheBytes));
            if (!okB) sc->storeKeys(clip, keyData, next, &cacheB, static_cast<uint16_t>(cacheBytes));
        }
        // Runs without key data too, because the constant channels are decoded in this walk.
        CorvelAnim_InterpolateKeyCaches(runStride, block, header, cacheA, cacheB, cacheBytes);
    } else {
        CorvelAnim_ExecuteCommands(block, header, sc->workBuffer->base,
                                   const_cast<CommandContext*>(&sc->command));
    }
    (void)CorvelAnim_WorkBufferFreePointer(sc->workBuffer, header);
}
