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
// small or all 64 records are live. The end allocators, the frees and Coalesce are defined
// inline below: an evaluation calls them for every block.
/// At a chosen offset in the low half (kind 0); null when it overlaps a live low allocation or
/// reaches the high start.
void* CorvelAnim_WorkBufferAllocLowAt(CorvelAnim::WorkBuffer* wb, uint64_t offset, uint64_t bytes,
                                      uint64_t first, uint64_t count);
/// At a chosen offset in the high half; null below the low end, past the buffer or over a live
/// high allocation.
void* CorvelAnim_WorkBufferAllocHighAt(CorvelAnim::WorkBuffer* wb, uint64_t offset, uint64_t bytes,
                                       uint64_t kind, uint64_t first, uint64_t count, uint64_t instance);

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

// Every evaluation allocates and frees each of its blocks through these, so they are inline.
namespace CorvelAnim::WorkBufferDetail {

inline uint64_t RoundUp16(uint64_t bytes) {
    return (bytes + 15) & ~uint64_t(15);
}

// True when `bytes` (rounded) cannot be had: also for sizes whose rounding would overflow.
inline bool TooLarge(uint64_t bytes, uint64_t room) {
    return bytes > kWorkBufferBytes || RoundUp16(bytes) > room;
}

inline uint32_t HighBegin(const WorkBuffer* wb) {
    return wb->capacity - wb->highCount;
}

inline uint32_t FreeRecords(const WorkBuffer* wb) {
    return wb->capacity - wb->lowCount - wb->highCount;
}

// A record off the free list, filled. A live record's link is never read: it is set again
// when the record goes back.
inline WorkBufferAllocation* Take(WorkBuffer* wb, uint64_t offset, uint64_t size, uint64_t first,
                                  uint64_t count, uint64_t instance, uint64_t kind) {
    WorkBufferAllocation* r = wb->freeList;
    wb->freeList = r->link;
    r->offset = offset;
    r->size = size;
    r->first = first;
    r->count = count;
    r->instance = instance;
    r->kind = kind;
    return r;
}

// The index entry of the block starting at `offset`, or kWorkBufferNotFound. Most frees are of
// the newest block at either end: those are answered without a scan unless a zero-byte block
// could share the offset (the scan from the far end meets that one first).
inline uint32_t FindIndex(const WorkBuffer* wb, uint64_t offset) {
    WorkBufferAllocation* const* index = wb->index;
    if (offset < wb->lowEnd) {
        const uint32_t top = wb->lowCount - 1; // lowEnd > 0: a low block is live
        if (index[top]->offset == offset && (top == 0 || index[top - 1]->offset < offset)) return top;
        for (uint32_t i = 0; i < top && index[i]->offset <= offset; ++i) {
            if (index[i]->offset == offset) return i;
        }
        return kWorkBufferNotFound;
    }
    if (offset >= wb->highStart && wb->highCount != 0) {
        const uint32_t begin = HighBegin(wb), last = wb->capacity - 1;
        if (index[begin]->offset == offset && (begin == last || index[begin + 1]->offset > offset))
            return begin;
        for (uint32_t i = last; i > begin && index[i]->offset >= offset; --i) {
            if (index[i]->offset == offset) return i;
        }
    }
    return kWorkBufferNotFound;
}

// Whether `next` continues `r` in memory and channels with the same kind and instance.
inline bool Continues(const WorkBufferAllocation* r, const WorkBufferAllocation* next) {
    return next->kind == r->kind && next->instance == r->instance && next->offset == r->offset + r->size &&
           next->first == r->first + r->count;
}

// The run's total size, or false when it cannot fit the buffer at all.
inline bool GroupBytes(const WorkBufferGroupRequest* requests, uint32_t requestCount, uint32_t instances,
                       uint64_t* total) {
    uint64_t sum = 0;
    for (uint32_t j = 0; j < requestCount; ++j) {
        if (requests[j].size > kWorkBufferBytes) return false;
        sum += RoundUp16(requests[j].size);
    }
    uint64_t product = 0;
    if (__builtin_mul_overflow(sum, uint64_t(instances), &product) || product > kWorkBufferBytes)
        return false;
    *total = product;
    return true;
}

// Records for the run at `start`, their index entries from `slot` on.
inline void FillGroup(WorkBuffer* wb, const WorkBufferGroupRequest* requests, uint32_t requestCount,
                      uint32_t instances, uint64_t start, WorkBufferAllocation** slot) {
    uint64_t running = start;
    for (uint32_t i = 0; i < instances; ++i) {
        for (uint32_t j = 0; j < requestCount; ++j) {
            const uint64_t size = RoundUp16(requests[j].size);
            *slot++ = Take(wb, running, size, requests[j].first, requests[j].count, i, requests[j].kind);
            running += size;
        }
    }
}

/// Merges the blocks after index entry `at` into it (the first is known to continue it).
uint64_t CoalesceFrom(WorkBuffer* wb, uint32_t at);

} // namespace CorvelAnim::WorkBufferDetail

inline void* CorvelAnim_WorkBufferAllocLow(CorvelAnim::WorkBuffer* wb, uint64_t bytes, uint64_t kind,
                                           uint64_t first, uint64_t count) {
    using namespace CorvelAnim::WorkBufferDetail;
    if (TooLarge(bytes, wb->highStart - wb->lowEnd) || wb->freeList == nullptr) return nullptr;
    const uint64_t offset = wb->lowEnd, size = RoundUp16(bytes);
    wb->index[wb->lowCount++] = Take(wb, offset, size, first, count, 0, kind);
    wb->lowEnd = offset + size;
    return wb->base + offset;
}

inline void* CorvelAnim_WorkBufferAllocHigh(CorvelAnim::WorkBuffer* wb, uint64_t bytes, uint64_t kind,
                                            uint64_t count) {
    using namespace CorvelAnim::WorkBufferDetail;
    if (TooLarge(bytes, wb->highStart - wb->lowEnd) || wb->freeList == nullptr) return nullptr;
    const uint64_t offset = wb->highStart - RoundUp16(bytes);
    wb->index[wb->capacity - wb->highCount - 1] = Take(wb, offset, RoundUp16(bytes), 0, count, 0, kind);
    wb->highCount += 1;
    wb->highStart = offset;
    return wb->base + offset;
}

/// `instances` copies of the `requestCount` buffers, back to back, each copy's records carrying
/// its instance number; answers the run's first byte.
inline void* CorvelAnim_WorkBufferAllocLowGroup(CorvelAnim::WorkBuffer* wb,
                                                const CorvelAnim::WorkBufferGroupRequest* requests,
                                                uint32_t requestCount, uint32_t instances) {
    using namespace CorvelAnim::WorkBufferDetail;
    uint64_t total = 0;
    if (!GroupBytes(requests, requestCount, instances, &total)) return nullptr;
    if (total > wb->highStart - wb->lowEnd) return nullptr;
    if (uint64_t(requestCount) * instances > FreeRecords(wb)) return nullptr;
    const uint64_t start = wb->lowEnd;
    FillGroup(wb, requests, requestCount, instances, start, &wb->index[wb->lowCount]);
    wb->lowCount += requestCount * instances;
    wb->lowEnd = start + total;
    return wb->base + start;
}

inline void* CorvelAnim_WorkBufferAllocHighGroup(CorvelAnim::WorkBuffer* wb,
                                                 const CorvelAnim::WorkBufferGroupRequest* requests,
                                                 uint32_t requestCount, uint32_t instances) {
    using namespace CorvelAnim::WorkBufferDetail;
    uint64_t total = 0;
    if (!GroupBytes(requests, requestCount, instances, &total)) return nullptr;
    if (total > wb->highStart - wb->lowEnd) return nullptr;
    const uint64_t records = uint64_t(requestCount) * instances;
    if (records > FreeRecords(wb)) return nullptr;
    const uint64_t start = wb->highStart - total;
    FillGroup(wb, requests, requestCount, instances, start,
              &wb->index[HighBegin(wb) - static_cast<uint32_t>(records)]);
    wb->highCount += static_cast<uint32_t>(records);
    wb->highStart = start;
    return wb->base + start;
}

// Freeing: false (and nothing changed) for an offset that starts no live allocation. A freed
// low block below others leaves a hole until everything above it is freed.

/// The n allocations from the one at `offset` on, all in one half.
[[nodiscard]] inline bool CorvelAnim_WorkBufferFreeRun(CorvelAnim::WorkBuffer* wb, uint64_t offset,
                                                       uint32_t n) {
    using namespace CorvelAnim::WorkBufferDetail;
    if (n == 0) return false;
    const uint32_t i = FindIndex(wb, offset);
    if (i == CorvelAnim::kWorkBufferNotFound) return false;
    CorvelAnim::WorkBufferAllocation** index = wb->index;
    const uint32_t lowCount = wb->lowCount;
    const bool low = i < lowCount;
    if (n > (low ? lowCount : wb->capacity) - i) return false;
    // The run's records go back in one splice, the last of them first on the list; a run at the
    // inner end of its half clears its own index entries as it goes.
    const uint32_t begin = HighBegin(wb);
    const bool inner = low ? i + n == lowCount : i == begin;
    CorvelAnim::WorkBufferAllocation* head = wb->freeList;
    for (uint32_t k = i; k < i + n; ++k) {
        CorvelAnim::WorkBufferAllocation* r = index[k];
        r->link = head;
        head = r;
        if (inner) index[k] = nullptr;
    }
    wb->freeList = head;
    if (low) {
        if (inner) {
            wb->lowEnd = i > 0 ? index[i - 1]->offset + index[i - 1]->size : 0;
        } else {
            for (uint32_t k = i; k + n < lowCount; ++k) index[k] = index[k + n];
            for (uint32_t k = lowCount - n; k < lowCount; ++k) index[k] = nullptr;
        }
        wb->lowCount = lowCount - n;
        return true;
    }
    if (inner) {
        wb->highStart = i + n == wb->capacity ? wb->size : index[i + n]->offset;
    } else {
        for (uint32_t k = i; k-- > begin;) index[k + n] = index[k]; // the entries below move up
        for (uint32_t k = begin; k < begin + n; ++k) index[k] = nullptr;
    }
    wb->highCount -= n;
    return true;
}

[[nodiscard]] inline bool CorvelAnim_WorkBufferFree(CorvelAnim::WorkBuffer* wb, uint64_t offset) {
    return CorvelAnim_WorkBufferFreeRun(wb, offset, 1);
}

[[nodiscard]] inline bool CorvelAnim_WorkBufferFreePointer(CorvelAnim::WorkBuffer* wb, const void* pointer) {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    if (p < wb->base || p >= wb->base + wb->size) return false;
    return CorvelAnim_WorkBufferFree(wb, static_cast<uint64_t>(p - wb->base));
}

[[nodiscard]] inline bool CorvelAnim_WorkBufferFreeCell(CorvelAnim::WorkBuffer* wb,
                                                        const uint64_t* offsetCell) {
    return CorvelAnim_WorkBufferFree(wb, *offsetCell);
}

/// Merges into the allocation at `pointer` the following ones of its half with the same kind and
/// instance that continue it in memory and in channels; answers the merged size (0 when
/// `pointer` starts no allocation).
inline uint64_t CorvelAnim_WorkBufferCoalesce(CorvelAnim::WorkBuffer* wb, const void* pointer) {
    using namespace CorvelAnim::WorkBufferDetail;
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    if (p < wb->base || p >= wb->base + wb->size) return 0;
    const uint32_t i = FindIndex(wb, static_cast<uint64_t>(p - wb->base));
    if (i == CorvelAnim::kWorkBufferNotFound) return 0;
    const uint32_t end = i < wb->lowCount ? wb->lowCount : wb->capacity;
    if (i + 1 < end && Continues(wb->index[i], wb->index[i + 1])) return CoalesceFrom(wb, i);
    return wb->index[i]->size;
}
