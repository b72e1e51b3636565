// Per-batch tables that pose-slot blending and mirroring take, built from lists over the whole
// hierarchy: channel factor tables ({local index, factor} in 16-byte aligned blocks) and the
// counts of flip tables. Each walks a run of hierarchy batches and gives one entry per kind
// (joints before floats in a batch). Builders that read the lists take the hierarchy and the
// run's first batch, since a batch record counts from its segment's start while the lists
// count over the whole hierarchy; false when the run leaves the batch table. Pure functions
// over caller memory, any thread.
#pragma once

#include "anim/runtime/blend.h"
#include "anim/runtime/clip_format.h"

#include <cstdint>

/// Bytes of a blend context for n pose buffers: the buffer pointers after a 48-byte head, then
/// one 16-byte mask per buffer.
constexpr uint64_t CorvelAnim_BlendContextBytes(uint32_t n) {
    return 16 * uint64_t(n) + ((8 * uint64_t(n) + 63) & ~uint64_t(15));
}

/// Kinds (pose buffers per slot) over the batches.
uint32_t CorvelAnim_CountBatchKinds(const CorvelAnim::HierarchyBatch* batches, uint32_t count);

/// Flip-table count words per kind: joints (singles inside the batch, rounded up to even) << 8
/// | joint pairs whose first joint is inside; floats: float pairs inside. False when a pair
/// straddles two batches, a count overflows its field, or `out` has fewer than the kinds.
bool CorvelAnim_FlipTableCounts(uint16_t* out, uint32_t outCount, const CorvelAnim::Hierarchy* h,
                                uint32_t firstBatch, uint32_t count, const uint16_t* singles,
                                uint32_t singleCount, const uint16_t* jointPairs, uint32_t jointPairCount,
                                const uint16_t* floatPairs, uint32_t floatPairCount);

/// Bytes of the flip tables of those counts: per joint kind the 16-byte rounded index table
/// (one byte a single, two a pair) and flip-code table (4 bytes an entry); per float kind the index
/// table (two bytes a pair).
uint64_t CorvelAnim_FlipTableBytes(const uint16_t* counts, const CorvelAnim::HierarchyBatch* batches,
                                   uint32_t count);
/// Lays the tables out kind after kind in `storage` and records them per kind (null where the
/// count is 0, for float flip codes, or without storage); false when `bytes` is too small.
bool CorvelAnim_FlipTablePointers(uint8_t** indexTables, uint8_t** codeTables, uint64_t bytes,
                                  const uint16_t* counts, uint8_t* storage,
                                  const CorvelAnim::HierarchyBatch* batches, uint32_t count);
/// Fills the tables: per joint kind the local indexes of the singles inside the batch with their
/// flip codes (the last repeated when their number is odd), then the pairs with one flip code each; per
/// float kind the pairs. False when `bytes` is too small or a list disagrees with the counts.
bool CorvelAnim_FillFlipTables(uint8_t* storage, uint64_t bytes, const uint16_t* counts,
                               const CorvelAnim::Hierarchy* h, uint32_t firstBatch, uint32_t count,
                               const uint16_t* singles, const uint32_t* singleCodes, uint32_t singleCount,
                               const uint16_t* jointPairs, const uint32_t* pairCodes, uint32_t jointPairCount,
                               const uint16_t* floatPairs, uint32_t floatPairCount);

/// Factor entries inside each batch, per kind; false when `out` has fewer than the kinds.
bool CorvelAnim_ChannelFactorCounts(uint32_t* out, uint32_t outCount, const CorvelAnim::Hierarchy* h,
                                    uint32_t firstBatch, uint32_t count,
                                    const CorvelAnim::BlendFactorEntry* joints, uint32_t jointCount,
                                    const CorvelAnim::BlendFactorEntry* floats, uint32_t floatCount);
/// Σ over kinds of the 16-byte rounded 8 × count.
uint64_t CorvelAnim_ChannelFactorBytes(const uint32_t* counts, uint32_t kinds);
/// {local index, factor × scale} of the entries inside each batch, the last repeated to the
/// end of its kind's block; one 16-byte aligned block per kind (null where the count is 0)
/// recorded in `pointers`. False when `bytes` is too small or storage is not 16-byte aligned.
bool CorvelAnim_FillChannelFactors(uint8_t* storage, uint64_t bytes, const uint32_t* counts,
                                   uint8_t** pointers, const CorvelAnim::Hierarchy* h, uint32_t firstBatch,
                                   uint32_t count, const CorvelAnim::BlendFactorEntry* joints,
                                   uint32_t jointCount, const CorvelAnim::BlendFactorEntry* floats,
                                   uint32_t floatCount, float scale);
/// The same with each entry's second 32-bit field copied unchanged (not a scaled factor).
bool CorvelAnim_FillChannelWords(uint8_t* storage, uint64_t bytes, const uint32_t* counts, uint8_t** pointers,
                                 const CorvelAnim::Hierarchy* h, uint32_t firstBatch, uint32_t count,
                                 const CorvelAnim::BlendFactorEntry* joints, uint32_t jointCount,
                                 const CorvelAnim::BlendFactorEntry* floats, uint32_t floatCount);
/// The per-kind blocks FillChannelFactors writes (null where the count is 0 or without storage).
bool CorvelAnim_ChannelFactorPointers(uint8_t** pointers, uint64_t bytes, const uint32_t* counts,
                                      uint8_t* storage, const CorvelAnim::HierarchyBatch* batches,
                                      uint32_t count);
