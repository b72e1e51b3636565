// Segment evaluation: the context one hierarchy segment is evaluated in (its work buffer, its
// buffers of joint parameters, transforms, floats and scalars), the hierarchy stage (copy-in,
// the segment's command blocks, copy-out, with caller hooks between the stages) and the
// results in the forms the engine reads. One context and its work buffer belong to one thread
// for one segment; hierarchies are read-only and shared.
//
//   CorvelAnim::SegmentContext sc;
//   CorvelAnim_InitSegmentContext(&sc, &wb, hierarchy, userBuffer, 0);
//   ... blend the batches' pose slots and hand slot 0 over (anim/runtime/pose_slots.h) ...
//   uint32_t status = CorvelAnim_EvaluateSegment(&sc, nullptr, nullptr);
//   CorvelAnim_GetSkinningMatrices4x4(&sc, nullptr, matrices, 0, jointCount);
//   CorvelAnim_ReleaseSegmentBuffers(&sc);
#pragma once

#include "anim/runtime/clip_format.h"
#include "anim/runtime/command_block.h"
#include "anim/runtime/work_buffer.h"

#include <cstdint>

namespace CorvelAnim {

struct SegmentContext;

/// Replaces the segment's command blocks in the hierarchy stage; answers the status.
using EvaluateOverride = uint32_t (*)(uint32_t* status, SegmentContext* context);
/// Key-cache provider: fills (or redirects) *cache for the key records at `frame`.
using KeyCacheCallback = bool (*)(const Clip* clip, const uint8_t* keyData, uint32_t frame, uint8_t** cache,
                                  uint16_t bytes);

/// Flag bits of a segment context.
constexpr uint8_t kSegmentJointsTakenOver = 1; // the joint buffer came from a blend result
constexpr uint8_t kSegmentVerifyBuffers = 2;   // buffers of several batches were handed over

struct SegmentContext {
    CommandContext command; // custom operations (0x80 and up); first, as the interpreter reads it
    WorkBuffer* workBuffer;
    void* reserved0;
    void* reserved1;
    EvaluateOverride evaluateOverride;
    const Hierarchy* hierarchy;
    uint8_t* userBuffer;
    const HierarchySegment* segment; // null past the hierarchy's segments
    const HierarchyBatch* firstBatch;
    uint16_t segmentIndex;
    uint8_t flags;
    uint8_t* jointParams;     // 48 bytes a joint of the segment
    uint8_t* jointTransforms; // JointTransform, joint count + 1 (entry 0: the roots' parent)
    uint8_t* floatChannels;
    uint8_t* scalars;
    KeyCacheCallback fetchKeys;
    KeyCacheCallback storeKeys;
};

/// Hook positions of the hierarchy stage.
enum SegmentStage : uint32_t {
    kStageBeforeEvaluation = 0, // called by the evaluation driver itself
    kStageBeforeCopyIn = 1,
    kStageAfterCopyIn = 2,
    kStageAfterBlocks = 3, // segment 0 only
    kStageEnd = 4,
};
using SegmentHookCallback = uint32_t* (*)(uint32_t* status, WorkBuffer* workBuffer, uint8_t* workBufferStart,
                                          SegmentContext* context, void* user);
struct SegmentHook {
    uint32_t stage;
    SegmentHookCallback callback;
    void* user;
};
static_assert(sizeof(SegmentHook) == 24);

/// The first status of a sequence that is not 0; a fatal one always wins.
constexpr uint32_t CombineStatus(uint32_t sofar, uint32_t next) {
    return sofar != 0 && !IsFatal(next) ? sofar : (next != 0 ? next : sofar);
}

} // namespace CorvelAnim

uint32_t CorvelAnim_InitSegmentContext(CorvelAnim::SegmentContext* context,
                                       CorvelAnim::WorkBuffer* workBuffer,
                                       const CorvelAnim::Hierarchy* hierarchy, uint8_t* userBuffer,
                                       uint32_t segmentIndex);

// Buffers: allocations of the context's work buffer; each Ensure answers 0 or 0xC00A0002.
/// The joint parameters; a buffer taken over from a blend result is re-registered with the
/// segment's full joint count at the same address.
uint32_t CorvelAnim_EnsureJointParams(CorvelAnim::SegmentContext* context);
/// The joint transforms, entry 0 set to the identity.
uint32_t CorvelAnim_EnsureJointTransforms(CorvelAnim::SegmentContext* context);
/// Scalars from the top (freed when the segment has none).
uint32_t CorvelAnim_EnsureScalars(CorvelAnim::SegmentContext* context);
uint32_t CorvelAnim_EnsureFloatChannels(CorvelAnim::SegmentContext* context);
void CorvelAnim_ReleaseScalars(CorvelAnim::SegmentContext* context);
void CorvelAnim_ReleaseJointTransforms(CorvelAnim::SegmentContext* context);
void CorvelAnim_ReleaseJointParams(CorvelAnim::SegmentContext* context);
void CorvelAnim_ReleaseFloatChannels(CorvelAnim::SegmentContext* context);
void CorvelAnim_ReleaseSegmentBuffers(CorvelAnim::SegmentContext* context);
/// With several batches handed over: their buffers must merge into one run each.
uint32_t CorvelAnim_VerifySegmentBuffers(CorvelAnim::SegmentContext* context);
/// Copies a caller pose (arrays over the hierarchy's animated joints) into the buffers.
uint32_t CorvelAnim_SetSegmentPose(CorvelAnim::SegmentContext* context, const uint8_t* jointParams,
                                   const uint8_t* floats);

// The hierarchy stage.
uint32_t CorvelAnim_SegmentCopyIn(CorvelAnim::SegmentContext* context, uint8_t* input);
uint32_t CorvelAnim_ExecuteHierarchyBlocks(CorvelAnim::SegmentContext* context);
uint32_t CorvelAnim_SegmentCopyOut(CorvelAnim::SegmentContext* context, uint8_t* output);
uint32_t CorvelAnim_EvaluateSegment(CorvelAnim::SegmentContext* context, uint8_t* input, uint8_t* output);
/// The same with hooks sorted by stage (stage-0 hooks are the caller's own).
uint32_t CorvelAnim_EvaluateSegmentWithHooks(CorvelAnim::SegmentContext* context, uint8_t* input,
                                             uint8_t* output, const CorvelAnim::SegmentHook* hooks,
                                             uint32_t hookCount);

// Results over a range of hierarchy joints, narrowed to the segment's; 0x800A0003 (nothing
// written) when the range misses it.
/// Leading joints cut off, or 0xFFFFFFFF when the range misses the segment.
uint32_t CorvelAnim_ClampJointRange(const CorvelAnim::SegmentContext* context, uint32_t* first,
                                    uint32_t* count);
uint32_t CorvelAnim_GetJointTransforms(const CorvelAnim::SegmentContext* context, uint8_t* destination,
                                       uint32_t first, uint32_t count);
uint32_t CorvelAnim_GetJointParams(const CorvelAnim::SegmentContext* context, uint8_t* destination,
                                   uint32_t first, uint32_t count);
/// Local matrices (row-vector Mat44) of the listed joint-parameter indices into `count`
/// consecutive matrices, or without a list of the segment's joints below `count`, each at its
/// hierarchy joint's place.
uint32_t CorvelAnim_GetLocalMatrices(const CorvelAnim::SegmentContext* context, uint8_t* destination,
                                     uint32_t count, const uint16_t* indices);
/// Skinning matrices (the hierarchy's inverse binds applied first) under a row-vector root (null:
/// identity), 48 or 64 bytes each at destination + size (joint - first); world matrices without
/// the binds.
uint32_t CorvelAnim_GetSkinningMatrices3x4(const CorvelAnim::SegmentContext* context, const float* root,
                                           uint8_t* destination, uint32_t first, uint32_t count);
uint32_t CorvelAnim_GetSkinningMatrices4x4(const CorvelAnim::SegmentContext* context, const float* root,
                                           uint8_t* destination, uint32_t first, uint32_t count);
uint32_t CorvelAnim_GetWorldMatrices4x4(const CorvelAnim::SegmentContext* context, const float* root,
                                        uint8_t* destination, uint32_t first, uint32_t count);
