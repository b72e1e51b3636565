// The work buffer: the 128 KiB of scratch one evaluation of the animation runtime carves from
// both ends, segment-long buffers from the bottom and short-lived ones from the top, each
// described by a labelled record (kind, channels, instance) so that stages can find, merge and
// list them. One evaluation on one thread owns it; nothing here takes system memory.
//
//   alignas(16) static uint8_t memory[CorvelAnim::kWorkBufferBytes];
//   alignas(8) static uint8_t records[CorvelAnim::kWorkBufferRecordAreaBytes];
//   CorvelAnim::WorkBuffer wb;
//   CorvelAnim_WorkBufferInit(&wb, memory, records);
//   void* cache = CorvelAnim_WorkBufferAllocHigh(&wb, bytes, CorvelAnim::kKindKeyCache, 0);
//   ...
//   CorvelAnim_WorkBufferFreePointer(&wb, cache);
#pragma once

#include <cstdint>

namespace CorvelAnim {

constexpr uint64_t kWorkBufferBytes = 0x20000;
constexpr uint32_t kWorkBufferRecords = 64;
constexpr uint64_t kWorkBufferRecordAreaBytes = 4096;
constexpr uint32_t kWorkBufferNotFound = 0xFFFFFFFFu;
/// FindByKind without a bound.
constexpr uint64_t kWorkBufferNoBound = ~uint64_t(0);

/// Kind labels of allocations ("Joint Params" ... "DepTable").
enum WorkBufferKind : uint64_t {
    kKindJointParams = 0,
    kKindFloatChannel = 1,
    kKindBlendState = 2,
    kKindJointTransform = 3,
    kKindKeyCache = 4,
    kKindScalar = 5,
    kKindDepTable = 6,
    kWorkBufferKindCount = 7,
};
/// The label of a kind; "?" past the list.
const char* WorkBufferKindName(uint64_t kind);

struct WorkBufferAllocation {
    uint64_t offset; // from the buffer's base
    uint64_t size;   // a multiple of 16
    uint64_t first;  // first channel covered
    uint64_t count;  // channels covered
    uint64_t instance;
    uint64_t kind;
    WorkBufferAllocation* link; // next free record
};
static_assert(sizeof(WorkBufferAllocation) == 56);

/// One buffer of a group allocation.
struct WorkBufferGroupRequest {
    uint64_t reserved0;
    uint64_t size;
    uint64_t first;
    uint64_t count;
    uint64_t reserved1;
    uint64_t kind;
};
static_assert(sizeof(WorkBufferGroupRequest) == 48);

struct WorkBuffer {
    uint8_t* base;
    uint64_t size;
    WorkBufferAllocation* records;
    uint64_t recordAreaBytes;
    WorkBufferAllocation* freeList;
    /// Low allocations at [0, lowCount) ascending; high ones at [capacity - highCount, capacity),
    /// the last entry the highest address.
    WorkBufferAllocation** index;
    uint64_t lowEnd;
    uint64_t highStart;
    uint64_t reserved;
    uint32_t lowCount;
    uint32_t highCount;
    uint32_t capacity;
};

} // namespace CorvelAnim

/// Over `memory` (kWorkBufferBytes, 16-byte aligned) and `recordArea` (kWorkBufferRecordAreaBytes,
/// 8-byte aligned: 64 records, then the 64-entry index). A null record area gives capacity 0,
/// so every allocation fails.
void CorvelAnim_WorkBufferInit(CorvelAnim::WorkBuffer* wb, void* memory, void* recordArea);
/// Forgets every live allocation.
void CorvelAnim_WorkBufferReset(CorvelAnim::WorkBuffer* wb);

// Allocation: sizes are rounded up to 16 bytes; null when the space between the ends is too
// small or all 64 records are live.
void* CorvelAnim_WorkBufferAllocLow(CorvelAnim::WorkBuffer* wb, uint64_t bytes, uint64_t kind, uint64_t first,
                                    uint64_t count);
void* CorvelAnim_WorkBufferAllocHigh(CorvelAnim::WorkBuffer* wb, uint64_t bytes, uint64_t kind,
                                     uint64_t count);
/// At a chosen offset in the low half (kind 0); null when it overlaps a live low allocation or
/// reaches the high start.
void* CorvelAnim_WorkBufferAllocLowAt(CorvelAnim::WorkBuffer* wb, uint64_t offset, uint64_t bytes,
                                      uint64_t first, uint64_t count);
/// At a chosen offset in the high half; null below the low end, past the buffer or over a live
/// high allocation.
void* CorvelAnim_WorkBufferAllocHighAt(CorvelAnim::WorkBuffer* wb, uint64_t offset, uint64_t bytes,
                                       uint64_t kind, uint64_t first, uint64_t count, uint64_t instance);
/// `instances` copies of the `requestCount` buffers, back to back, each copy's records carrying
/// its instance number; answers the run's first byte.
void* CorvelAnim_WorkBufferAllocLowGroup(CorvelAnim::WorkBuffer* wb,
                                         const CorvelAnim::WorkBufferGroupRequest* requests,
                                         uint32_t requestCount, uint32_t instances);
void* CorvelAnim_WorkBufferAllocHighGroup(CorvelAnim::WorkBuffer* wb,
                                          const CorvelAnim::WorkBufferGroupRequest* requests,
                                          uint32_t requestCount, uint32_t instances);

// Freeing: false (and nothing changed) for an offset that starts no live allocation. A freed
// low block below others leaves a hole until everything above it is freed.
[[nodiscard]] bool CorvelAnim_WorkBufferFree(CorvelAnim::WorkBuffer* wb, uint64_t offset);
[[nodiscard]] bool CorvelAnim_WorkBufferFreePointer(CorvelAnim::WorkBuffer* wb, const void* pointer);
[[nodiscard]] bool CorvelAnim_WorkBufferFreeCell(CorvelAnim::WorkBuffer* wb, const uint64_t* offsetCell);
/// The n allocations from the one at `offset` on, all in one half.
[[nodiscard]] bool CorvelAnim_WorkBufferFreeRun(CorvelAnim::WorkBuffer* wb, uint64_t offset, uint32_t n);

// Look-ups: the index entry, the record (null when absent) or the ordinal (low index, or
// lowCount + position among the high allocations from the lowest).
uint32_t CorvelAnim_WorkBufferFind(const CorvelAnim::WorkBuffer* wb, uint64_t offset);
const CorvelAnim::WorkBufferAllocation* CorvelAnim_WorkBufferFindRecord(const CorvelAnim::WorkBuffer* wb,
                                                                        uint64_t offset);
uint32_t CorvelAnim_WorkBufferFindOrdinal(const CorvelAnim::WorkBuffer* wb, uint64_t offset);
/// As Find, for any offset inside an allocation.
uint32_t CorvelAnim_WorkBufferFindContaining(const CorvelAnim::WorkBuffer* wb, uint64_t offset);
const CorvelAnim::WorkBufferAllocation*
CorvelAnim_WorkBufferFindContainingRecord(const CorvelAnim::WorkBuffer* wb, uint64_t offset);
uint32_t CorvelAnim_WorkBufferFindContainingOrdinal(const CorvelAnim::WorkBuffer* wb, uint64_t offset);
/// Bytes from `pointer` to the end of the allocation holding it; 0 when none.
uint64_t CorvelAnim_WorkBufferBytesToEnd(const CorvelAnim::WorkBuffer* wb, const void* pointer);

/// Merges into the allocation at `pointer` the following ones of its half with the same kind and
/// instance that continue it in memory and in channels; answers the merged size (0 when
/// `pointer` starts no allocation).
uint64_t CorvelAnim_WorkBufferCoalesce(CorvelAnim::WorkBuffer* wb, const void* pointer);

/// The first allocation of `kind` and `instance` walking down from the highest address
/// (skipping offsets >= bound) or up from the lowest (skipping offsets <= bound); null when
/// none. kWorkBufferNoBound skips nothing.
const CorvelAnim::WorkBufferAllocation* CorvelAnim_WorkBufferFindByKindDown(const CorvelAnim::WorkBuffer* wb,
                                                                            uint64_t kind, uint64_t instance,
                                                                            uint64_t bound);
const CorvelAnim::WorkBufferAllocation* CorvelAnim_WorkBufferFindByKindUp(const CorvelAnim::WorkBuffer* wb,
                                                                          uint64_t kind, uint64_t instance,
                                                                          uint64_t bound);
/// The offsets of the same finds; 0 when none.
uint64_t CorvelAnim_WorkBufferFindOffsetByKindDown(const CorvelAnim::WorkBuffer* wb, uint64_t kind,
                                                   uint64_t instance, uint64_t bound);
uint64_t CorvelAnim_WorkBufferFindOffsetByKindUp(const CorvelAnim::WorkBuffer* wb, uint64_t kind,
                                                 uint64_t instance, uint64_t bound);

uint64_t CorvelAnim_WorkBufferTotalBytes(const CorvelAnim::WorkBuffer* wb);
/// Forgets the record area (the evaluation driver gives the memory back).
void CorvelAnim_WorkBufferDetach(CorvelAnim::WorkBuffer* wb);
/// Appends one line per live allocation at *cursor, never past `end` (the text is cut there
/// and stays NUL-terminated); *cursor advances by the characters written.
void CorvelAnim_WorkBufferPrintAllocs(const CorvelAnim::WorkBuffer* wb, char** cursor, char* end);
