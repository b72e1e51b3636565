#include "anim/runtime/clip_eval.h"

#include "anim/runtime/decompress.h"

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
    if (time < 0.0f) wrapped = duration - Frac(-(time * inverse)) * duration;
    // A duration too small for its reciprocal gives no number: start of the clip.
    return wrapped >= 0.0f && wrapped <= duration ? wrapped : 0.0f;
}

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

const uint8_t* CorvelAnim_FindKey(float time, const Clip* clip, const ClipBatch* batch, const uint8_t* set,
                                  uint32_t* frame, uint32_t* nextFrame, float* factor, float* wrappedTime) {
    const uint16_t flags = CorvelAnim_ClipFlags(clip);
    const uint32_t frames = CorvelAnim_ClipFrameCount(clip);
    const float t = WrapTime(time, CorvelAnim_ClipDurationFrames(clip), (flags & kClipFlagLooping) != 0);
    *wrappedTime = t;
    const uint32_t last = frames <= 1 ? 0 : frames - 2;
    const float floored = std::floor(t);
    const uint32_t k = Min(floored >= 0.0f && floored < 4294967296.0f ? uint32_t(floored) : 0xFFFFFFFFu, last);
    *frame = k;
    *nextFrame = k + 1;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(clip);
    // Blocks read the record found and the one after it: a clip storing fewer records than that
    // holds its last pair instead of reading past its keys.
    const uint32_t stored = CorvelAnim_ClipStoredKeyCount(clip);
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
    const KeyFrameSummary s = KeyFrameSummaryAt(set, frames, block);
    uint32_t before = s.setBitsBefore, prev = s.lastSetBefore, next = s.firstSetAfter;
    const uint32_t own = k / 8, start = 16 * block, end = Min(16 * block + 16, bitsBytes);
    for (uint32_t i = start; i < own; ++i) {
        before += PopCount32(set[i]);
        if (set[i] != 0) prev = 8 * i + 7 - TrailingZeros64(set[i]);
    }
    for (uint32_t i = end; i-- > own + 1;) {
        if (set[i] != 0) next = 8 * i + LeadingZeros8(set[i]);
    }
    const uint8_t upTo = static_cast<uint8_t>(0xFF80u >> (k % 8));
    const uint8_t mine = set[own] & upTo, rest = set[own] & static_cast<uint8_t>(~upTo);
    before += PopCount32(mine);
    if (mine != 0) prev = 8 * own + 7 - TrailingZeros64(mine);
    if (rest != 0) next = 8 * own + LeadingZeros8(rest);
    // The data keys frame 0, so a key lies at or before k; hold the first one if it does not.
    const uint32_t index = before > 0 ? before - 1 : 0;
    if ((flags & kClipFlagKeyBlocks) != 0) {
        *factor = t - float(prev);
        return base + LoadU32(set + KeyFrameOffsetTableStart(frames) + 4ull * index);
    }
    return records(index, next != prev ? (t - float(prev)) / float(next - prev) : 0.0f);
}

void CorvelAnim_EvaluateClipBatch(uint32_t* status, BlendContext* c, uint32_t slot, const Clip* clip, float time,
                                  const ValidMask* channelMasks) {
    *status = kStatusOk;
    const SegmentContext* sc = c->segment;
    const uint32_t b = sc->segment->firstBatch + c->batchIndex;
    if (b >= CorvelAnim_ClipBatchCount(clip)) {
        CorvelAnim_ClearPoseSlot(c, slot);
        return;
    }
    const HierarchyBatch& hb = *c->batch;
    const uint32_t kinds = hb.kinds;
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
        std::memcpy(buffer + (isJoints ? JointValidOffset(hb.jointCount) : FloatValidOffset(hb.floatCount)), &m,
                    sizeof(m));
    }
    const uint16_t flags = CorvelAnim_ClipFlags(clip);
    if ((flags & kClipFlagFromDefaults) != 0) {
        const JointParams* dj = CorvelAnim_HierarchyDefaultJointParams(sc->hierarchy);
        const float* df = CorvelAnim_HierarchyDefaultFloats(sc->hierarchy);
        if (joints != nullptr && dj != nullptr)
            std::memcpy(joints, dj + CorvelAnim_BatchFirstJoint(c), 48ull * hb.jointCount);
        if (floats != nullptr && df != nullptr) std::memcpy(floats, df + CorvelAnim_BatchFirstFloat(c), 4ull * hb.floatCount);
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
        const uint8_t* set = blocks ? CorvelAnim_ClipBatchKeyFrameSet(clip, b) : CorvelAnim_ClipSharedKeyFrameSet(clip);
        keyData = CorvelAnim_FindKey(time, clip, blocks ? nullptr : batch, set, &frame, &next, &factor, &t);
    }
    (void)frame;
    (void)next;
    const uint64_t bytes = KeyCacheBytes(hb.jointCount, hb.floatCount);
    uint8_t* header =
        static_cast<uint8_t*>(CorvelAnim_WorkBufferAllocHigh(sc->workBuffer, bytes, kKindKeyCache, 1));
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
    CorvelAnim_ExecuteCommands(CorvelAnim_ClipBatchBlock(clip, b), header, sc->workBuffer->base,
                               const_cast<CommandContext*>(&sc->command));
    (void)CorvelAnim_WorkBufferFreePointer(sc->workBuffer, header);
}
