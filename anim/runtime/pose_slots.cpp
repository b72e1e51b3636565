/*
 * Evaluates one hierarchy batch in a run of equally sized slots cut from the work buffer. A slot
 * has one buffer per kind of channel the batch holds, joints before floats, and slot s, kind i is
 * element s * Kinds + i of buffers and masks. A batch must be set before slots are allocated, and
 * a new slot needs a mask from a clear, set or copy before it is blended, flipped or read. Poses
 * come in from hierarchy-wide arrays, are combined between slots, and leave by a copy out or by
 * passing slot 0 to the segment.
 */
#include "anim/runtime/pose_slots.h"

#include "anim/runtime/blend.h"
#include "anim/runtime/decompress.h"

#include <cstring>

using namespace CorvelAnim;

namespace {

// Also the step from one slot to the next in buffers and masks. It reads c->batch, which is null
// until a batch is set.
uint32_t Kinds(const BlendContext* c) {
    return (c->batch->jointCount > 0) + (c->batch->floatCount > 0);
}
// Index of the batch's first kind in the mask, count and table arrays callers pass; a second kind
// follows at + 1.
uint32_t MaskIndex(const BlendContext* c) {
    return c->segment->segment->firstMask + c->batch->maskOffset;
}
// Channels of kind `kind` of the batch and the byte size of one of them in the pose.
bool IsJointKind(const BlendContext* c, uint32_t kind) {
    // The count test matters for a batch with floats only: its floats are kind 0.
    return kind == 0 && c->batch->jointCount > 0;
}
uint32_t ChannelCount(const BlendContext* c, uint32_t kind) {
    return IsJointKind(c, kind) ? c->batch->jointCount : c->batch->floatCount;
}
// The mask lies behind the channel data, so its place depends on the channel count of the batch
// the buffer was allocated for.
uint8_t* TrailingMask(const BlendContext* c, uint32_t kind, uint8_t* buffer) {
    return buffer + (IsJointKind(c, kind) ? JointValidOffset(c->batch->jointCount)
                                          : FloatValidOffset(c->batch->floatCount));
}
bool Empty(const ValidMask& m) {
    return (m.words[0] | m.words[1]) == 0;
}
// Channel 0 is the top bit of words[0], channel 64 the top bit of words[1]: if bit 61 is the
// highest set in words[0], the result is 63 - 61 = 2. Neither this nor LastChannel may be given an
// empty mask.
uint32_t FirstChannel(const ValidMask& m) {
    return m.words[0] != 0 ? 63 - HighestBit64(m.words[0]) : 127 - HighestBit64(m.words[1]);
}
// The lowest set bit is the last channel, so words[1] is looked at first; a lowest bit of 60 there
// gives 64 + 63 - 60 = 67.
uint32_t LastChannel(const ValidMask& m) {
    return m.words[1] != 0 ? 64 + 63 - TrailingZeros64(m.words[1]) : 63 - TrailingZeros64(m.words[0]);
}
// Writes both copies of the mask together: spans are computed from the context's copy, flips work
// on the one behind the data.
void PutMask(BlendContext* c, uint32_t s, uint32_t kind, const ValidMask& m) {
    const uint32_t i = s * Kinds(c) + kind;
    c->masks[i] = m;
    std::memcpy(TrailingMask(c, kind, c->buffers[i]), &m, sizeof(m));
}
// The span of valid channels in bytes: joints 48 each, floats in whole groups of four.
void Span(const BlendContext* c, uint32_t kind, const ValidMask& m, uint64_t* from, uint64_t* bytes) {
    // Valid channels 5 to 9 give lo 5 and hi 10. Joints start 240 bytes in and take 240; floats
    // widen to 4 and 12, so 16 bytes in and 32 long. Invalid channels in between belong to the
    // span.
    uint32_t lo = FirstChannel(m), hi = LastChannel(m) + 1;
    if (IsJointKind(c, kind)) {
        *from = 48ull * lo;
        *bytes = 48ull * (hi - lo);
        return;
    }
    lo &= ~3u;
    // This can pass floatCount by up to three floats; the slot's float data is rounded up to 16
    // bytes and has room for them.
    hi = (hi + 3) & ~3u;
    *from = 4ull * lo;
    *bytes = 4ull * (hi - lo);
}
// Slot buffers start at the batch's first channel, so this distance is added on the side of the
// caller's arrays only.
uint64_t FirstChannelOffset(const BlendContext* c, uint32_t kind) {
    return IsJointKind(c, kind) ? 48ull * CorvelAnim_BatchFirstJoint(c)
                                : 4ull * CorvelAnim_BatchFirstFloat(c);
}
uint64_t Offset(const BlendContext* c, const uint8_t* p) {
    return static_cast<uint64_t>(p - c->segment->workBuffer->base);
}

} // namespace

uint32_t CorvelAnim_BatchFirstJoint(const BlendContext* c) {
    return CorvelAnim_HierarchyFirstAnimatedJoint(c->segment->hierarchy, c->segment->segmentIndex) +
           c->batch->firstJoint;
}

uint32_t CorvelAnim_BatchFirstFloat(const BlendContext* c) {
    return CorvelAnim_HierarchyFirstFloat(c->segment->hierarchy, c->segment->segmentIndex) +
           c->batch->firstFloat;
}

BlendContext* CorvelAnim_InitBlendContext(SegmentContext* segment, uint32_t n, void* memory) {
    uint8_t* bytes = static_cast<uint8_t*>(memory);
    BlendContext* c = static_cast<BlendContext*>(memory);
    std::memset(bytes, 0, CorvelAnim_BlendContextBytes(n));
    c->segment = segment;
    // The pointers start at byte 48, the size limit the static_assert sets for the struct.
    c->buffers = reinterpret_cast<uint8_t**>(bytes + 48);
    // Rounds 48 + 8n up to a multiple of 16: for n = 3 the pointers end at 72 and the masks start
    // at 80, for n = 6 both are 96.
    c->masks = reinterpret_cast<ValidMask*>(bytes + ((8ull * n + 63) & ~15ull));
    c->bufferCount = n;
    c->batch = nullptr;
    c->batchIndex = 255;
    c->allocated = 0;
    return c;
}

// Slots still held are forgotten here, not freed. Release them or hand them over first, while the
// old batch still gives their layout.
uint32_t CorvelAnim_SetBlendContextBatch(BlendContext* c, SegmentContext* segment, uint32_t batchIndex) {
    c->segment = segment;
    c->batch = segment->firstBatch + batchIndex;
    c->batchIndex = static_cast<uint16_t>(batchIndex);
    c->allocated = 0;
    return kStatusOk;
}

uint32_t CorvelAnim_AllocatePoseSlots(BlendContext* c, uint32_t m) {
    WorkBuffer* wb = c->segment->workBuffer;
    const uint32_t k = Kinds(c);
    // Every slot is two blocks per kind, data and trailer. Shrinking from 3 slots to 1 with both
    // kinds frees 2 * 2 * 2 = 8 blocks, starting at slot 1.
    if (m <= c->allocated) {
        if (m < c->allocated)
            (void)CorvelAnim_WorkBufferFreeRun(wb, Offset(c, c->buffers[m * k]), 2 * k * (c->allocated - m));
        c->allocated = static_cast<uint8_t>(m);
        return kStatusOk;
    }
    // The product is 64-bit, so a large m cannot wrap below the limit.
    if (uint64_t(m) * k > c->bufferCount) return kStatusBadArgument;
    const HierarchyBatch& b = *c->batch;
    // These sizes must add up to PoseSlotStride, since buffer addresses are computed from the
    // stride: 10 joints and 5 floats take 480 + 64 + 32 + 64 = 640 bytes.
    WorkBufferGroupRequest requests[4];
    uint32_t r = 0;
    if (b.jointCount > 0) {
        requests[r++] = {0, 48ull * b.jointCount, b.firstJoint, b.jointCount, 0, kKindJointParams};
        requests[r++] = {0, 64, b.maskOffset, 1, 0, kKindBlendState};
    }
    if (b.floatCount > 0) {
        requests[r++] = {
            0, (4ull * b.floatCount + 15) & ~15ull, b.firstFloat, b.floatCount, 0, kKindFloatChannel};
        requests[r++] = {0, 64, b.maskOffset + (b.jointCount > 0 ? 1u : 0u), 1, 0, kKindBlendState};
    }
    const uint32_t added = m - c->allocated;
    uint8_t* run = static_cast<uint8_t*>(CorvelAnim_WorkBufferAllocLowGroup(wb, requests, r, added));
    if (run == nullptr) return kStatusOutOfWorkBuffer;
    const uint64_t stride = PoseSlotStride(b);
    uint8_t* slot0 = run;
    if (c->allocated > 0) {
        slot0 = c->buffers[0];
        // New blocks that do not start where the last slot ends would break copying and freeing
        // slots as one piece, so they go back and the old slots stay.
        if (run != slot0 + stride * c->allocated) {
            (void)CorvelAnim_WorkBufferFreeRun(wb, Offset(c, run), r * added);
            return kStatusOutOfWorkBuffer;
        }
    }
    for (uint32_t s = c->allocated; s < m; ++s) {
        c->buffers[s * k] = slot0 + stride * s;
        // The float buffer follows the joint data and its trailer, 544 bytes in for 10 joints.
        if (k == 2) c->buffers[s * k + 1] = c->buffers[s * k] + 48ull * b.jointCount + 64;
    }
    c->allocated = static_cast<uint8_t>(m);
    return kStatusOk;
}

uint32_t CorvelAnim_ReleasePoseSlots(BlendContext* c) {
    // With nothing allocated, buffers[0] may be null or left from an earlier run, so it is not
    // used.
    if (c->allocated > 0)
        (void)CorvelAnim_WorkBufferFreeRun(c->segment->workBuffer, Offset(c, c->buffers[0]),
                                           2 * Kinds(c) * c->allocated);
    c->allocated = 0;
    return kStatusOk;
}

// Empties the masks only; the channel data stays in place and counts as undefined.
uint32_t CorvelAnim_ClearPoseSlot(BlendContext* c, uint32_t s) {
    for (uint32_t kind = 0; kind < Kinds(c); ++kind) PutMask(c, s, kind, ValidMask{});
    return kStatusOk;
}

uint32_t CorvelAnim_CopyPoseSlot(BlendContext* c, uint32_t from, uint32_t to) {
    const uint32_t k = Kinds(c);
    // The block includes the trailers, so just the context's masks remain to be copied. memmove
    // allows from and to to be equal.
    std::memmove(c->buffers[to * k], c->buffers[from * k], PoseSlotStride(*c->batch));
    for (uint32_t kind = 0; kind < k; ++kind) c->masks[to * k + kind] = c->masks[from * k + kind];
    return kStatusOk;
}

uint32_t CorvelAnim_SetPoseSlot(BlendContext* c, uint32_t s, const uint8_t* joints, const uint8_t* floats,
                                const ValidMask* maskTable) {
    if (maskTable == nullptr) return CorvelAnim_ClearPoseSlot(c, s);
    for (uint32_t kind = 0; kind < Kinds(c); ++kind) {
        // Bits past the batch's channel count are dropped, otherwise the span could reach beyond
        // the slot's data.
        const ValidMask limit = ValidMaskFirst(ChannelCount(c, kind));
        ValidMask m = maskTable[MaskIndex(c) + kind];
        m.words[0] &= limit.words[0];
        m.words[1] &= limit.words[1];
        // A kind without valid channels leaves its source array untouched, and Span needs at least
        // one.
        if (!Empty(m)) {
            uint64_t from = 0, bytes = 0;
            Span(c, kind, m, &from, &bytes);
            const uint8_t* source = IsJointKind(c, kind) ? joints : floats;
            std::memcpy(c->buffers[s * Kinds(c) + kind] + from, source + FirstChannelOffset(c, kind) + from,
                        bytes);
        }
        PutMask(c, s, kind, m);
    }
    return kStatusOk;
}

uint32_t CorvelAnim_BlendPoseSlots(BlendContext* c, uint32_t a, uint32_t b, uint32_t toB, uint32_t mode,
                                   float factor, const uint32_t* counts, const uint8_t* const* tables) {
    const uint32_t k = Kinds(c);
    // Only the low byte of toB counts: 0x100 still blends into a.
    const bool intoB = (toB & 0xFF) != 0;
    const uint32_t r = intoB ? b : a;
    for (uint32_t kind = 0; kind < k; ++kind) {
        ValidMask& out = c->masks[r * k + kind];
        // Copied before the write, because out is the same element as one of them.
        const ValidMask ma = c->masks[a * k + kind], mb = c->masks[b * k + kind];
        if (mode == kBlendAdditive) {
            if (intoB) out = ma; // the result keeps the base pose's channels
        } else {
            // In the other modes a channel valid on either side is valid in the result.
            out = {{ma.words[0] | mb.words[0], ma.words[1] | mb.words[1]}};
        }
    }
    uint32_t flags = (intoB ? kBlendToB : 0) | BlendMode(mode);
    uint32_t h = MaskIndex(c);
    for (uint32_t kind = 0; kind < k; ++kind, ++h) {
        // With a zero count, no counts or no tables, the kind is blended with count 0 and a null
        // table, leaving factor as the only weight passed.
        const uint32_t m = counts != nullptr ? counts[h] : 0;
        const uint8_t* table = m > 0 && tables != nullptr ? tables[h] : nullptr;
        // A table off its 16-byte alignment is not a table the builders made.
        if (table != nullptr && (reinterpret_cast<uintptr_t>(table) & 15) != 0) table = nullptr;
        if (table != nullptr) flags |= kBlendChannelFactors;
        uint8_t* sa = c->buffers[a * k + kind];
        uint8_t* sb = c->buffers[b * k + kind];
        if (IsJointKind(c, kind)) {
            CorvelAnim_ExecuteBlend(c->batch->jointCount, flags, sa, sb, factor, table != nullptr ? m : 0,
                                    table);
        } else {
            CorvelAnim_ExecuteBlendFloats(c->batch->floatCount, flags, sa, sb, factor,
                                          table != nullptr ? m : 0, table);
        }
    }
    return kStatusOk;
}

uint32_t CorvelAnim_FlipPoseSlot(BlendContext* c, uint32_t s, const uint16_t* counts,
                                 const uint8_t* const* indexTables, const uint8_t* const* codeTables) {
    const uint32_t k = Kinds(c);
    uint32_t h = MaskIndex(c);
    for (uint32_t kind = 0; kind < k; ++kind, ++h) {
        // For joints the high byte counts singles and the low byte pairs, so 0x0203 is 2 and 3;
        // for floats the whole word counts pairs. A zero word skips the kind before its tables are
        // read, as they may be null.
        const uint32_t w = counts[h];
        if (w == 0) continue;
        uint8_t* buffer = c->buffers[s * k + kind];
        uint8_t* mask = TrailingMask(c, kind, buffer);
        if (IsJointKind(c, kind)) {
            CorvelAnim_Flip(w >> 8, w & 0xFF, indexTables[h], codeTables[h], buffer, mask);
        } else {
            CorvelAnim_FlipFloats(w, indexTables[h], buffer, mask);
        }
        // The flip is given only the mask behind the data, so the context's copy is refreshed from
        // it.
        std::memcpy(&c->masks[s * k + kind], mask, sizeof(ValidMask));
    }
    return kStatusOk;
}

uint32_t CorvelAnim_FillUndefinedPoseSlot(BlendContext* c, const uint8_t* defaultJoints,
                                          const uint8_t* defaultFloats) {
    for (uint32_t kind = 0; kind < Kinds(c); ++kind) {
        const bool joints = IsJointKind(c, kind);
        const uint8_t* defaults = joints ? defaultJoints : defaultFloats;
        // Slot 0 is meant, so masks and buffers are indexed by kind alone.
        const ValidMask all = ValidMaskFirst(ChannelCount(c, kind)), have = c->masks[kind];
        const ValidMask missing = {{all.words[0] & ~have.words[0], all.words[1] & ~have.words[1]}};
        if (Empty(missing) || defaults == nullptr) continue;
        CorvelAnim_FillInUndefined(0, ChannelCount(c, kind), defaults + FirstChannelOffset(c, kind),
                                   c->buffers[kind], !joints);
        // Widened only after the fill, so during that call the mask behind the data still tells
        // valid channels from missing ones.
        PutMask(c, 0, kind, {{have.words[0] | missing.words[0], have.words[1] | missing.words[1]}});
    }
    return kStatusOk;
}

uint32_t CorvelAnim_CopyPoseSlotOut(BlendContext* c, uint32_t s, uint8_t* joints, uint8_t* floats,
                                    ValidMask* maskTable) {
    const uint32_t k = Kinds(c);
    for (uint32_t kind = 0; kind < k; ++kind) {
        const ValidMask m = c->masks[s * k + kind];
        ValidMask& entry = maskTable[MaskIndex(c) + kind];
        // The table entry is cleared so that no older mask survives there; the caller's channel
        // array is left alone.
        if (Empty(m)) {
            entry = ValidMask{};
            continue;
        }
        uint64_t from = 0, bytes = 0;
        Span(c, kind, m, &from, &bytes);
        uint8_t* target = IsJointKind(c, kind) ? joints : floats;
        const uint8_t* buffer = c->buffers[s * k + kind];
        // Undefined channels inside the span are written too, so only the mask tells which target
        // values count.
        std::memcpy(target + FirstChannelOffset(c, kind) + from, buffer + from, bytes);
        std::memcpy(&entry, TrailingMask(c, kind, const_cast<uint8_t*>(buffer)), sizeof(entry));
    }
    return kStatusOk;
}

uint32_t CorvelAnim_HandOverPoseSlot(BlendContext* c) {
    WorkBuffer* wb = c->segment->workBuffer;
    const uint32_t k = Kinds(c);
    if (c->allocated == 0) return kStatusOk;
    // Slot 0 is {data, trailer} per kind: the last trailer and every later slot go in one run,
    // a joint trailer in front of float data leaves a hole until the buffers are released.
    uint8_t* last = c->buffers[k - 1];
    // With both kinds and 3 slots there are 12 blocks. Joint data, joint trailer and float data
    // come before this one, which leaves 12 - 4 + 1 = 9 to free.
    const uint64_t lastTrailer =
        Offset(c, last) + (IsJointKind(c, k - 1) ? 48ull * c->batch->jointCount
                                                 : ((4ull * c->batch->floatCount + 15) & ~15ull));
    (void)CorvelAnim_WorkBufferFreeRun(wb, lastTrailer, 2 * k * c->allocated - 2 * k + 1);
    if (k == 2) (void)CorvelAnim_WorkBufferFree(wb, Offset(c, c->buffers[0]) + 48ull * c->batch->jointCount);
    SegmentContext* sc = c->segment;
    for (uint32_t kind = 0; kind < k; ++kind) {
        uint8_t** target = IsJointKind(c, kind) ? &sc->jointParams : &sc->floatChannels;
        // A pointer the segment already has is kept, and a flag is set instead.
        if (*target == nullptr) {
            *target = c->buffers[kind];
            if (IsJointKind(c, kind)) sc->flags |= kSegmentJointsTakenOver;
        } else {
            sc->flags |= kSegmentVerifyBuffers;
        }
    }
    // Slot 0's data stays allocated but no longer belongs to the context, so a later release frees
    // nothing.
    c->allocated = 0;
    return kStatusOk;
}
