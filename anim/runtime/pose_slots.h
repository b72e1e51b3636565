// Pose slots: the small stack of poses a blend tree evaluates one hierarchy batch into. Each
// slot holds the batch's joint parameters and float channels with their valid masks, in the
// work buffer, all slots of a context back to back so that a slot copies as one block and the
// run frees with one call. Leaves set or sample slots, inner nodes blend and mirror them, and
// the finished slot 0 is filled from the defaults and handed over to the segment. One thread,
// one work buffer.
//
//   alignas(16) uint8_t memory[CorvelAnim_BlendContextBytes(2 * 3)];
//   CorvelAnim::BlendContext* bc = CorvelAnim_InitBlendContext(&sc, 2 * 3, memory);
//   CorvelAnim_SetBlendContextBatch(bc, &sc, 0);
//   CorvelAnim_AllocatePoseSlots(bc, 2);
//   ... set slots 0 and 1, CorvelAnim_BlendPoseSlots(bc, 0, 1, 0, 0, 0.5f, nullptr, nullptr) ...
//   CorvelAnim_FillUndefinedPoseSlot(bc, defaultJoints, defaultFloats);
//   CorvelAnim_HandOverPoseSlot(bc);
#pragma once

#include "anim/runtime/clip_format.h"
#include "anim/runtime/pose_tables.h"
#include "anim/runtime/segment.h"

#include <cstdint>

namespace CorvelAnim {

struct BlendContext {
    SegmentContext* segment;
    uint8_t** buffers; // kinds × slots pose buffers, the joint buffer first in a slot
    ValidMask* masks;  // one per buffer, equal to the buffer's trailing mask
    uint32_t bufferCount;
    const HierarchyBatch* batch;
    uint16_t batchIndex; // within the segment; 255 before it is set
    uint8_t allocated;   // slots
};
static_assert(sizeof(BlendContext) <= 48);

/// Bytes of one slot of a batch: each buffer's data and its 64-byte trailer (scratch record
/// and valid mask).
constexpr uint64_t PoseSlotStride(const HierarchyBatch& b) {
    return (b.jointCount > 0 ? 48ull * b.jointCount + 64 : 0) +
           (b.floatCount > 0 ? ((4ull * b.floatCount + 15) & ~15ull) + 64 : 0);
}

} // namespace CorvelAnim

/// The batch's first animated joint and first float channel over the whole hierarchy (batch
/// records count from their segment's): where the batch reads hierarchy-wide arrays.
uint32_t CorvelAnim_BatchFirstJoint(const CorvelAnim::BlendContext* context);
uint32_t CorvelAnim_BatchFirstFloat(const CorvelAnim::BlendContext* context);

/// The context in `memory` (CorvelAnim_BlendContextBytes(n) bytes, 16-byte aligned).
CorvelAnim::BlendContext* CorvelAnim_InitBlendContext(CorvelAnim::SegmentContext* segment, uint32_t n,
                                                      void* memory);
uint32_t CorvelAnim_SetBlendContextBatch(CorvelAnim::BlendContext* context,
                                         CorvelAnim::SegmentContext* segment, uint32_t batchIndex);
/// Grows (right after the existing slots) or shrinks the slot run to m; 0xC00A0002 when the
/// work buffer cannot give contiguous slots (the earlier slots stay).
uint32_t CorvelAnim_AllocatePoseSlots(CorvelAnim::BlendContext* context, uint32_t m);
uint32_t CorvelAnim_ReleasePoseSlots(CorvelAnim::BlendContext* context);
uint32_t CorvelAnim_ClearPoseSlot(CorvelAnim::BlendContext* context, uint32_t s);
uint32_t CorvelAnim_CopyPoseSlot(CorvelAnim::BlendContext* context, uint32_t from, uint32_t to);
/// Channels of `maskTable` (indexed like the clip masks) copied from caller arrays over the
/// hierarchy (float arrays padded to whole groups of four); no table clears the slot.
uint32_t CorvelAnim_SetPoseSlot(CorvelAnim::BlendContext* context, uint32_t s, const uint8_t* joints,
                                const uint8_t* floats, const CorvelAnim::ValidMask* maskTable);
/// Blends slot a with slot b into b (toB) or a; per-kind factor tables are used only when
/// 16-byte aligned.
uint32_t CorvelAnim_BlendPoseSlots(CorvelAnim::BlendContext* context, uint32_t a, uint32_t b, uint32_t toB,
                                   uint32_t mode, float factor, const uint32_t* counts,
                                   const uint8_t* const* tables);
/// Mirrors slot s by the per-kind flip tables (count words, index tables, joint flip-code tables).
uint32_t CorvelAnim_FlipPoseSlot(CorvelAnim::BlendContext* context, uint32_t s, const uint16_t* counts,
                                 const uint8_t* const* indexTables, const uint8_t* const* codeTables);
/// Slot 0's undefined channels from the defaults (arrays over the hierarchy; null skips).
uint32_t CorvelAnim_FillUndefinedPoseSlot(CorvelAnim::BlendContext* context, const uint8_t* defaultJoints,
                                          const uint8_t* defaultFloats);
/// The valid span of slot s into caller arrays over the hierarchy and its masks into the table.
uint32_t CorvelAnim_CopyPoseSlotOut(CorvelAnim::BlendContext* context, uint32_t s, uint8_t* joints,
                                    uint8_t* floats, CorvelAnim::ValidMask* maskTable);
/// Frees everything after slot 0's data and gives its buffers to the segment context.
uint32_t CorvelAnim_HandOverPoseSlot(CorvelAnim::BlendContext* context);
