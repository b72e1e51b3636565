/*
 * Evaluates one hierarchy segment at a time in buffers carved from a work buffer. The context
 * holds those buffers, and a null pointer means not allocated, which the Ensure and Release
 * functions rely on. Evaluation copies floats, input and constants in, runs the command blocks
 * over joint parameters, transforms and scalars, and copies results out, with hooks in between.
 * Floats are given up before the joint buffers are completed and scalars after copy-out, so only
 * joint parameters and transforms remain for the Get functions. Those must therefore run after
 * evaluation and before the segment buffers are released.
 */
#include "anim/runtime/segment.h"

#include "anim/runtime/hierarchy.h"
#include "anim/runtime/skinning.h"

#include <cstring>

using namespace CorvelAnim;

namespace {

// Rounds a copy list up to a multiple of 16, the alignment each list starts on: 20 bytes take 32.
uint32_t ListBytes(uint32_t bytes) {
    return (bytes + 15) & ~15u;
}
// Floats are stored in whole groups of four, so 5 floats take 32 bytes, not 20.
uint32_t FloatBytes(uint32_t floats) {
    return 16 * ((floats + 3) / 4);
}

// Clearing the pointer is what lets a later Ensure allocate again, and it makes a second release
// do nothing.
void Release(WorkBuffer* wb, uint8_t** buffer) {
    if (*buffer != nullptr) (void)CorvelAnim_WorkBufferFreePointer(wb, *buffer);
    *buffer = nullptr;
}

// The overlap of [first, first + count) with the segment's joints.
bool Overlap(const SegmentContext* c, uint32_t first, uint32_t count, uint32_t* begin, uint32_t* end) {
    // When the answer is false, begin and end stay unwritten, so callers must test it before using
    // them.
    if (c->segment == nullptr) return false;
    // The sums are taken in 64 bits because first + count may pass 32 bits and would otherwise
    // wrap to a small end.
    const uint64_t lo = Max<uint64_t>(first, c->segment->firstJoint);
    const uint64_t hi =
        Min<uint64_t>(uint64_t(first) + count, uint64_t(c->segment->firstJoint) + c->segment->jointCount);
    // An empty request ends here too, since its end is not above its start.
    if (lo >= hi) return false;
    *begin = static_cast<uint32_t>(lo);
    *end = static_cast<uint32_t>(hi);
    return true;
}

// Runs the leading hooks of `stage` (skipping those of earlier stages, which came out of order).
uint32_t RunHooks(SegmentContext* c, const SegmentHook* hooks, uint32_t count, uint32_t* next, uint32_t stage,
                  bool call, uint32_t* status) {
    // The cursor `next` is carried from stage to stage, so each hook is consumed once. With hooks
    // of stages 3 then 1, stage 1 stops at the first hook, and stage 3 runs it and then drops the
    // other uncalled.
    while (*next < count && hooks[*next].stage <= stage) {
        const SegmentHook& h = hooks[(*next)++];
        // With `call` false the hooks of the stage are still consumed, just not run.
        if (h.stage != stage || !call) continue;
        uint32_t out = 0;
        // A callback may answer through the pointer it returns or, when it returns null, through
        // `out`, which starts at 0 for one that writes nothing.
        const uint32_t* result = h.callback(&out, c->workBuffer, c->workBuffer->base, c, h.user);
        const uint32_t s = result != nullptr ? *result : out;
        *status = CombineStatus(*status, s);
        // Only a fatal status is returned, and it keeps the remaining hooks from running. Lesser
        // ones are merged into *status and evaluation goes on.
        if (IsFatal(s)) return s;
    }
    return 0;
}

} // namespace

uint32_t CorvelAnim_InitSegmentContext(SegmentContext* c, WorkBuffer* wb, const Hierarchy* h, uint8_t* user,
                                       uint32_t segmentIndex) {
    // This forgets any buffers the context held without freeing them, so release them before
    // reusing a context. Override, callbacks and flags must be set after this call.
    std::memset(c, 0, sizeof(*c));
    c->workBuffer = wb;
    c->hierarchy = h;
    c->userBuffer = user;
    c->segment = CorvelAnim_HierarchySegment(h, segmentIndex);
    c->firstBatch = CorvelAnim_HierarchyBatch(h, CorvelAnim_HierarchySegmentFirstBatch(h, segmentIndex));
    c->segmentIndex = static_cast<uint16_t>(segmentIndex);
    // The answer is the same for an index past the segments; the later functions test `segment`
    // for null themselves.
    return kStatusOk;
}

// Three cases: a buffer taken over from a blend is registered anew in place, an existing one is
// kept as it is, and otherwise 48 bytes a joint are allocated from the low end.
uint32_t CorvelAnim_EnsureJointParams(SegmentContext* c) {
    const uint32_t joints = c->segment != nullptr ? c->segment->jointCount : 0;
    if ((c->flags & kSegmentJointsTakenOver) != 0 && c->jointParams != nullptr) {
        // The pose stays where the blend left it; only its record grows to the whole segment.
        const uint64_t offset = static_cast<uint64_t>(c->jointParams - c->workBuffer->base);
        (void)CorvelAnim_WorkBufferFree(c->workBuffer, offset);
        // The flag goes down before the allocation, so a second call finds an ordinary buffer and
        // keeps it. If the allocation fails, the pointer is null and the pose can no longer be
        // reached.
        c->flags &= static_cast<uint8_t>(~kSegmentJointsTakenOver);
        c->jointParams = static_cast<uint8_t*>(CorvelAnim_WorkBufferAllocLowAt(
            c->workBuffer, offset, 48ull * joints, c->segment->firstJoint, joints));
        return c->jointParams != nullptr ? kStatusOk : kStatusOutOfWorkBuffer;
    }
    // A segment without joints gets kStatusOk and no buffer, so success alone does not mean the
    // pointer is set.
    if (c->jointParams != nullptr || joints == 0) return kStatusOk;
    c->jointParams = static_cast<uint8_t*>(CorvelAnim_WorkBufferAllocLow(
        c->workBuffer, 48ull * joints, kKindJointParams, c->segment->firstJoint, joints));
    return c->jointParams != nullptr ? kStatusOk : kStatusOutOfWorkBuffer;
}

// One entry more than the joints is allocated, so joint j of the hierarchy lies at entry j -
// firstJoint + 1. Ten joints take 11 entries, 704 bytes.
uint32_t CorvelAnim_EnsureJointTransforms(SegmentContext* c) {
    if (c->jointTransforms == nullptr) {
        const uint32_t joints = c->segment != nullptr ? c->segment->jointCount : 0;
        c->jointTransforms = static_cast<uint8_t*>(
            CorvelAnim_WorkBufferAllocLow(c->workBuffer, 64ull * (joints + 1), kKindJointTransform,
                                          c->segment != nullptr ? c->segment->firstJoint : 0, joints + 1));
        if (c->jointTransforms == nullptr) return kStatusOutOfWorkBuffer;
    }
    // Entry 0 is written on each call, also for a buffer that already existed, so a changed root
    // parent does not survive another Ensure.
    std::memcpy(c->jointTransforms, &kIdentityTransform, sizeof(kIdentityTransform));
    return kStatusOk;
}

// Scalars come from the high end, apart from the low joint and float buffers, so they can be freed
// without disturbing those.
uint32_t CorvelAnim_EnsureScalars(SegmentContext* c) {
    const uint32_t scalars = c->segment != nullptr ? c->segment->scalarCount : 0;
    if (scalars == 0) {
        Release(c->workBuffer, &c->scalars);
        return kStatusOk;
    }
    // An existing buffer is kept with its contents; nothing here clears the scalars.
    if (c->scalars == nullptr)
        c->scalars = static_cast<uint8_t*>(
            CorvelAnim_WorkBufferAllocHigh(c->workBuffer, 4ull * scalars, kKindScalar, scalars));
    return c->scalars != nullptr ? kStatusOk : kStatusOutOfWorkBuffer;
}

uint32_t CorvelAnim_EnsureFloatChannels(SegmentContext* c) {
    const uint32_t floats = c->segment != nullptr ? c->segment->floatCount : 0;
    if (c->floatChannels != nullptr || floats == 0) return kStatusOk;
    c->floatChannels = static_cast<uint8_t*>(
        CorvelAnim_WorkBufferAllocLow(c->workBuffer, FloatBytes(floats), kKindFloatChannel, 0, floats));
    return c->floatChannels != nullptr ? kStatusOk : kStatusOutOfWorkBuffer;
}

void CorvelAnim_ReleaseScalars(SegmentContext* c) {
    Release(c->workBuffer, &c->scalars);
}
void CorvelAnim_ReleaseJointTransforms(SegmentContext* c) {
    Release(c->workBuffer, &c->jointTransforms);
}
// The flag must go with the buffer. Left set, it would make a later Ensure treat an ordinary
// allocation as a blend result and register it again.
void CorvelAnim_ReleaseJointParams(SegmentContext* c) {
    Release(c->workBuffer, &c->jointParams);
    c->flags &= static_cast<uint8_t>(~kSegmentJointsTakenOver);
}
void CorvelAnim_ReleaseFloatChannels(SegmentContext* c) {
    Release(c->workBuffer, &c->floatChannels);
}
void CorvelAnim_ReleaseSegmentBuffers(SegmentContext* c) {
    // Top block first, then the low ones from the top down so each free is at the inner end.
    CorvelAnim_ReleaseScalars(c);
    CorvelAnim_ReleaseFloatChannels(c);
    CorvelAnim_ReleaseJointTransforms(c);
    CorvelAnim_ReleaseJointParams(c);
}

// Checks that the handed-over pieces merge to exactly the expected size. The joint size counts
// animated joints only, so this belongs before EnsureJointParams, which registers the buffer with
// the full joint count.
uint32_t CorvelAnim_VerifySegmentBuffers(SegmentContext* c) {
    if ((c->flags & kSegmentVerifyBuffers) == 0 || c->segment == nullptr) return kStatusOk;
    const HierarchySegment& s = *c->segment;
    if (c->floatChannels != nullptr && s.floatCount > 0 &&
        CorvelAnim_WorkBufferCoalesce(c->workBuffer, c->floatChannels) != FloatBytes(s.floatCount)) {
        return kStatusOutOfWorkBuffer;
    }
    if (c->jointParams != nullptr && s.animatedJointCount > 0 &&
        CorvelAnim_WorkBufferCoalesce(c->workBuffer, c->jointParams) != 48ull * s.animatedJointCount) {
        return kStatusOutOfWorkBuffer;
    }
    // Cleared only on success: a failed check leaves the flag set and is repeated by the next
    // call.
    c->flags &= static_cast<uint8_t>(~kSegmentVerifyBuffers);
    return kStatusOk;
}

// A null array or a buffer that was not allocated skips its half of the pose, and the answer is
// still kStatusOk. Call the Ensure functions first.
uint32_t CorvelAnim_SetSegmentPose(SegmentContext* c, const uint8_t* joints, const uint8_t* floats) {
    if (c->segment == nullptr) return kStatusOk;
    // The caller's arrays span the hierarchy; batch records count from their segment.
    if (joints != nullptr && c->jointParams != nullptr && c->firstBatch != nullptr) {
        // Two parts make the index: the animated joints of earlier segments, and the first batch's
        // own start within this segment.
        const uint64_t first =
            CorvelAnim_HierarchyFirstAnimatedJoint(c->hierarchy, c->segmentIndex) + c->firstBatch->firstJoint;
        std::memcpy(c->jointParams, joints + 48 * first, 48ull * c->segment->animatedJointCount);
    }
    if (floats != nullptr && c->floatChannels != nullptr) {
        uint64_t first = 0;
        // Floats have no stored start, so the counts of earlier segments are summed: with 4 and 6
        // floats before it, segment 2 starts at float 10, byte 40.
        for (uint32_t s = 0; s < c->segmentIndex; ++s)
            first += CorvelAnim_HierarchySegment(c->hierarchy, s)->floatCount;
        // Whole groups of four are copied, so 5 floats read 32 bytes of the caller's array.
        std::memcpy(c->floatChannels, floats + 4 * first, FloatBytes(c->segment->floatCount));
    }
    return kStatusOk;
}

// The lists lie one after another, each rounded to 16 bytes: joints without input, joints with
// input, floats, copy-out. With 5 joint words a list takes 32 bytes, so the input variant starts
// at 32 and the float list at 64.
uint32_t CorvelAnim_SegmentCopyIn(SegmentContext* c, uint8_t* input) {
    const HierarchySegment* s = c->segment;
    if (s == nullptr || (s->jointCopyInWords == 0 && s->floatCount == 0)) return kStatusOk;
    const uint8_t* lists = CorvelAnim_HierarchySegmentCopyLists(c->hierarchy, c->segmentIndex);
    // The position in this table is the base number the list entries refer to, so the order is
    // fixed by the data. The last base is the hierarchy's shared memory and may only be a source,
    // despite the cast.
    uint8_t* bases[4] = {c->floatChannels, input, c->scalars,
                         const_cast<uint8_t*>(CorvelAnim_HierarchyConstants(c->hierarchy))};
    const uint32_t jointList = ListBytes(4u * s->jointCopyInWords);
    if (s->jointCopyInWords > 0)
        CorvelAnim_HierarchyCopyWords(s->jointCopyInWords, bases, lists + (input != nullptr ? jointList : 0));
    // The float list runs with or without caller input, and it sits past both joint variants
    // whichever was used.
    if (s->floatCount > 0) CorvelAnim_HierarchyCopyWords(s->floatCount, bases, lists + 2 * jointList);
    return kStatusOk;
}

// Runs the segment's blocks in stored order. The base pointers are read once before the loop, so
// joint buffers and scalars must be in place and must not move while the blocks run.
uint32_t CorvelAnim_ExecuteHierarchyBlocks(SegmentContext* c) {
    if (c->segment == nullptr) return kStatusOk;
    uint8_t* table[4] = {c->jointParams, c->jointTransforms, c->scalars, c->userBuffer};
    for (uint32_t k = 0; k < c->segment->blockCount; ++k) {
        CorvelAnim_ExecuteCommands(CorvelAnim_HierarchyBlock(c->hierarchy, c->segment->firstBlock + k), table,
                                   c->workBuffer->base, &c->command);
    }
    return kStatusOk;
}

uint32_t CorvelAnim_SegmentCopyOut(SegmentContext* c, uint8_t* output) {
    const HierarchySegment* s = c->segment;
    if (output == nullptr || s == nullptr || s->copyOutWords == 0) return kStatusOk;
    const uint8_t* lists = CorvelAnim_HierarchySegmentCopyLists(c->hierarchy, c->segmentIndex);
    // Base 0 is the joint parameters here but the float channels in copy-in; entries of one list
    // cannot be run with the other's table.
    uint8_t* bases[4] = {c->jointParams, output, c->scalars, c->userBuffer};
    CorvelAnim_HierarchyCopyWords(s->copyOutWords, bases,
                                  lists + 2 * ListBytes(4u * s->jointCopyInWords) +
                                      ListBytes(4u * s->floatCount));
    return kStatusOk;
}

// A fatal status returns at once and leaves the buffers allocated so far in the context, so the
// caller still has to release them. Otherwise the first nonzero status is returned.
uint32_t CorvelAnim_EvaluateSegmentWithHooks(SegmentContext* c, uint8_t* input, uint8_t* output,
                                             const SegmentHook* hooks, uint32_t hookCount) {
    uint32_t status = 0, next = 0;
    const auto stage = [&](uint32_t s) {
        return RunHooks(c, hooks, hookCount, &next, s, s != kStageAfterBlocks || c->segmentIndex == 0,
                        &status);
    };
    if (c->segment != nullptr && c->segment->scalarCount > 0 && c->scalars == nullptr &&
        CorvelAnim_EnsureScalars(c) != kStatusOk) {
        return kStatusOutOfWorkBuffer;
    }
    if (const uint32_t f = stage(kStageBeforeCopyIn)) return f;
    status = CombineStatus(status, CorvelAnim_SegmentCopyIn(c, input));
    if (IsFatal(status)) return status;
    // These hooks are the last to see the float channels.
    if (const uint32_t f = stage(kStageAfterCopyIn)) return f;
    // The floats now live in the scalars; their space goes to the joint buffers.
    CorvelAnim_ReleaseFloatChannels(c);
    // The parameters come first because a taken-over pose grows at its own address; transforms
    // allocated earlier could occupy the room it needs.
    if (CorvelAnim_EnsureJointParams(c) != kStatusOk || CorvelAnim_EnsureJointTransforms(c) != kStatusOk)
        return kStatusOutOfWorkBuffer;
    uint32_t blocks = 0;
    if (c->evaluateOverride != nullptr) {
        uint32_t out = 0;
        // Unlike with hooks, only the returned value counts here; what the override writes to
        // `out` is not read.
        blocks = c->evaluateOverride(&out, c);
    } else {
        blocks = CorvelAnim_ExecuteHierarchyBlocks(c);
    }
    status = CombineStatus(status, blocks);
    if (IsFatal(status)) return status;
    if (const uint32_t f = stage(kStageAfterBlocks)) return f;
    // Copy-out may read the scalars, so they are freed after it, and hooks of the end stage no
    // longer find them.
    status = CombineStatus(status, CorvelAnim_SegmentCopyOut(c, output));
    CorvelAnim_ReleaseScalars(c);
    if (const uint32_t f = stage(kStageEnd)) return f;
    return status;
}

uint32_t CorvelAnim_EvaluateSegment(SegmentContext* c, uint8_t* input, uint8_t* output) {
    return CorvelAnim_EvaluateSegmentWithHooks(c, input, output, nullptr, 0);
}

// For a segment of joints 10 to 29, first 4 and count 10 become 10 and 4, and 6 is returned, which
// tells the caller how far to advance its destination. On a miss both arguments keep their values.
uint32_t CorvelAnim_ClampJointRange(const SegmentContext* c, uint32_t* first, uint32_t* count) {
    uint32_t begin = 0, end = 0;
    if (!Overlap(c, *first, *count, &begin, &end)) return 0xFFFFFFFFu;
    const uint32_t cut = begin - *first;
    *first = begin;
    *count = end - begin;
    return cut;
}

uint32_t CorvelAnim_GetJointTransforms(const SegmentContext* c, uint8_t* destination, uint32_t first,
                                       uint32_t count) {
    uint32_t begin = 0, end = 0;
    if (c->jointTransforms == nullptr || !Overlap(c, first, count, &begin, &end)) return kStatusBadArgument;
    // The destination stays indexed by the requested range: joints outside the segment leave gaps
    // that are not written. The + 1 in the source steps over the roots' parent.
    std::memcpy(destination + 64ull * (begin - first),
                c->jointTransforms + 64ull * (begin - c->segment->firstJoint + 1), 64ull * (end - begin));
    return kStatusOk;
}

uint32_t CorvelAnim_GetJointParams(const SegmentContext* c, uint8_t* destination, uint32_t first,
                                   uint32_t count) {
    uint32_t begin = 0, end = 0;
    if (c->jointParams == nullptr || !Overlap(c, first, count, &begin, &end)) return kStatusBadArgument;
    // Parameters have no parent entry, so the source index lacks the + 1 used for transforms.
    std::memcpy(destination + 48ull * (begin - first),
                c->jointParams + 48ull * (begin - c->segment->firstJoint), 48ull * (end - begin));
    return kStatusOk;
}

uint32_t CorvelAnim_GetLocalMatrices(const SegmentContext* c, uint8_t* destination, uint32_t count,
                                     const uint16_t* indices) {
    if (c->segment == nullptr || c->jointParams == nullptr) return kStatusBadArgument;
    // Listed indices select entries of the parameter buffer, so they count from the segment's
    // first joint, not the hierarchy's.
    if (indices != nullptr) {
        if (count == 0 || c->segment->jointCount == 0) return kStatusBadArgument;
        CorvelAnim_ConvertJointParamsToMatrices4x4(count, reinterpret_cast<const uint8_t*>(indices),
                                                   c->jointParams, destination);
        return kStatusOk;
    }
    const uint32_t first = c->segment->firstJoint;
    // Here `count` is an upper bound on hierarchy joints. A segment of joints 10 to 29 with count
    // 25 writes 15 matrices from byte 640; one starting at or past `count` writes nothing and
    // still answers kStatusOk.
    const uint32_t end = Min<uint32_t>(first + c->segment->jointCount, count);
    if (end > first)
        CorvelAnim_ConvertJointParamsToMatrices4x4(end - first, nullptr, c->jointParams,
                                                   destination + 64ull * first);
    return kStatusOk;
}

namespace {

// Row i of the kernels' 3x4 root is column i of the caller's row-vector 4x4.
void RootRows(const float* root, float out[12]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = root != nullptr ? root[4 * j + i] : (i == j ? 1.0f : 0.0f);
    }
}

enum class Output { kSkin34, kSkin44, kWorld44 };

// Common path of the three matrix getters: narrows the range, then lets the form choose the
// kernel, the matrix size and whether binds apply.
uint32_t Finalize(const SegmentContext* c, const float* root, uint8_t* destination, uint32_t first,
                  uint32_t count, Output form) {
    uint32_t begin = 0, end = 0;
    if (c->jointTransforms == nullptr || !Overlap(c, first, count, &begin, &end)) return kStatusBadArgument;
    float rows[12];
    RootRows(root, rows);
    const uint8_t* transforms = c->jointTransforms + 64ull * (begin - c->segment->firstJoint + 1);
    // The bind table spans the hierarchy while transforms span the segment: with firstJoint 10,
    // joint 14 uses bind 14 but transform entry 5.
    const uint8_t* binds =
        form == Output::kWorld44
            ? nullptr
            : reinterpret_cast<const uint8_t*>(CorvelAnim_HierarchySkinningTable(c->hierarchy)) +
                  48ull * begin;
    const float* r = root != nullptr ? rows : nullptr; // no root: nothing to multiply by
    if (form == Output::kSkin34) {
        CorvelAnim_FinalizeForSkinning3x4(end - begin, transforms, r, binds,
                                          destination + 48ull * (begin - first));
    } else {
        CorvelAnim_Finalize4x4(end - begin, transforms, r, binds, destination + 64ull * (begin - first));
    }
    return kStatusOk;
}

} // namespace

uint32_t CorvelAnim_GetSkinningMatrices3x4(const SegmentContext* c, const float* root, uint8_t* destination,
                                           uint32_t first, uint32_t count) {
    return Finalize(c, root, destination, first, count, Output::kSkin34);
}
uint32_t CorvelAnim_GetSkinningMatrices4x4(const SegmentContext* c, const float* root, uint8_t* destination,
                                           uint32_t first, uint32_t count) {
    return Finalize(c, root, destination, first, count, Output::kSkin44);
}
uint32_t CorvelAnim_GetWorldMatrices4x4(const SegmentContext* c, const float* root, uint8_t* destination,
                                        uint32_t first, uint32_t count) {
    return Finalize(c, root, destination, first, count, Output::kWorld44);
}
