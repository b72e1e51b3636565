/*
 * Manages one memory block from both ends: low allocations grow up from offset 0, high ones grow
 * down from the block's size, and lowEnd and highStart bound the gap between them. Bookkeeping
 * lives in a separate record area whose records move between a free list and one pointer array,
 * with low records packed at the array's front and high ones at its back, both sorted by rising
 * offset. Allocation, lookup, merging and printing all lean on that order. Init must run first,
 * and Reset empties the buffer for reuse.
 */
#include "anim/runtime/work_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace CorvelAnim;
using namespace CorvelAnim::WorkBufferDetail;

namespace {

// Indexed by kind number, so the order matters. The assert below catches a missing or extra name
// but not two swapped ones.
constexpr const char* kKindNames[] = {"Joint Params", "Float Channel", "Blend State", "Joint Transform",
                                      "KeyCache",     "Scalar",        "DepTable"};
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == kWorkBufferKindCount);

// Pops the most recently returned record, or gives null when the list is empty. Both allocators
// check FreeRecords first and so use the result untested.
WorkBufferAllocation* TakeRecord(WorkBuffer* wb) {
    WorkBufferAllocation* record = wb->freeList;
    if (record != nullptr) wb->freeList = record->link;
    return record;
}

void GiveRecord(WorkBuffer* wb, WorkBufferAllocation* record) {
    record->link = wb->freeList;
    wb->freeList = record;
}

void Fill(WorkBufferAllocation* r, uint64_t offset, uint64_t size, uint64_t first, uint64_t count,
          uint64_t instance, uint64_t kind) {
    r->offset = offset;
    r->size = size;
    r->first = first;
    r->count = count;
    r->instance = instance;
    r->kind = kind;
    // A live record's link is never read: it is set again when the record goes back.
}

uint64_t EndOf(const WorkBufferAllocation* r) {
    return r->offset + r->size;
}

// Removes `n` entries from `at` in the low half, closing the gap.
void RemoveLow(WorkBuffer* wb, uint32_t at, uint32_t n) {
    // With lowCount 5, at 1 and n 2, entries 3 and 4 slide to 1 and 2, lowCount becomes 3, and
    // slots 3 and 4 are cleared.
    std::memmove(&wb->index[at], &wb->index[at + n], (wb->lowCount - at - n) * sizeof(wb->index[0]));
    wb->lowCount -= n;
    std::memset(&wb->index[wb->lowCount], 0, n * sizeof(wb->index[0]));
}

// Removes `n` entries from `at` in the high half; the entries below move up.
void RemoveHigh(WorkBuffer* wb, uint32_t at, uint32_t n) {
    // Must be read before highCount drops, because the start of the high half depends on that
    // count.
    const uint32_t begin = HighBegin(wb);
    std::memmove(&wb->index[begin + n], &wb->index[begin], (at - begin) * sizeof(wb->index[0]));
    std::memset(&wb->index[begin], 0, n * sizeof(wb->index[0]));
    wb->highCount -= n;
}

bool InLow(const WorkBuffer* wb, uint32_t i) {
    return i < wb->lowCount;
}

// Turns an array slot into a position counted over live records only, skipping the unused middle.
// With lowCount 3 and the high half starting at 12, slot 13 becomes 4. The not-found value passes
// through unchanged.
uint32_t Ordinal(const WorkBuffer* wb, uint32_t i) {
    if (i == kWorkBufferNotFound || InLow(wb, i)) return i;
    return wb->lowCount + (i - HighBegin(wb));
}

const WorkBufferAllocation* RecordAt(const WorkBuffer* wb, uint32_t i) {
    return i == kWorkBufferNotFound ? nullptr : wb->index[i];
}

bool Matches(const WorkBufferAllocation* r, uint64_t kind, uint64_t instance) {
    return r->kind == kind && r->instance == instance;
}

} // namespace

// Kinds past the table give "?", so a record with an unknown kind can still be printed.
const char* CorvelAnim::WorkBufferKindName(uint64_t kind) {
    return kind < kWorkBufferKindCount ? kKindNames[kind] : "?";
}

void CorvelAnim_WorkBufferInit(WorkBuffer* wb, void* memory, void* recordArea) {
    wb->base = static_cast<uint8_t*>(memory);
    wb->size = kWorkBufferBytes;
    wb->lowEnd = 0;
    wb->highStart = kWorkBufferBytes;
    wb->reserved = 0;
    wb->lowCount = 0;
    wb->highCount = 0;
    // Without a record area the buffer has bounds but zero capacity. The null index is what the
    // lookups test before they scan.
    if (recordArea == nullptr) {
        wb->records = nullptr;
        wb->recordAreaBytes = 0;
        wb->freeList = nullptr;
        wb->index = nullptr;
        wb->capacity = 0;
        return;
    }
    wb->records = static_cast<WorkBufferAllocation*>(recordArea);
    wb->recordAreaBytes = kWorkBufferRecordAreaBytes;
    // The pointer array sits directly behind the records in the same area, so the caller's memory
    // must hold both.
    wb->index = reinterpret_cast<WorkBufferAllocation**>(static_cast<uint8_t*>(recordArea) +
                                                         kWorkBufferRecords * sizeof(WorkBufferAllocation));
    wb->capacity = kWorkBufferRecords;
    // Reset reads size, records, index and capacity, so it has to come last.
    CorvelAnim_WorkBufferReset(wb);
}

void CorvelAnim_WorkBufferReset(WorkBuffer* wb) {
    wb->lowEnd = 0;
    wb->highStart = wb->size;
    wb->lowCount = 0;
    wb->highCount = 0;
    // Bounds and counts are rewound even when there are no records to relink.
    if (wb->records == nullptr) return;
    for (uint32_t i = 0; i < wb->capacity; ++i) {
        Fill(&wb->records[i], 0, 0, 0, 0, 0, 0);
        // Chains the records in array order, so the first allocation after a reset takes
        // records[0].
        wb->records[i].link = i + 1 < wb->capacity ? &wb->records[i + 1] : nullptr;
    }
    wb->freeList = wb->capacity != 0 ? &wb->records[0] : nullptr;
    std::memset(wb->index, 0, wb->capacity * sizeof(wb->index[0]));
}

// Places a low allocation at an offset chosen by the caller, and returns null if it would pass
// highStart, overlap a live range or find no free record. Low records are always stored with kind
// 0 and instance 0.
void* CorvelAnim_WorkBufferAllocLowAt(WorkBuffer* wb, uint64_t offset, uint64_t bytes, uint64_t first,
                                      uint64_t count) {
    // The offset test comes first so that the subtraction cannot wrap below zero.
    if (offset > wb->highStart || TooLarge(bytes, wb->highStart - offset)) return nullptr;
    if (FreeRecords(wb) == 0) return nullptr;
    const uint64_t size = RoundUp16(bytes);
    // At or above lowEnd nothing low can overlap, so the record is appended. Offset 64 with size
    // 32 moves lowEnd to 96, and any gap left below stays usable through the search that follows.
    if (offset >= wb->lowEnd) {
        WorkBufferAllocation* r = TakeRecord(wb);
        Fill(r, offset, size, first, count, 0, 0);
        wb->index[wb->lowCount++] = r;
        wb->lowEnd = offset + size;
        return wb->base + offset;
    }
    // Looks for a hole between live ranges. With [0,32) and [96,128) live, offset 48 and size 32
    // stops at slot 1 and fits, while size 64 would reach 112 and fail on the second range.
    uint32_t at = 0;
    for (; at < wb->lowCount; ++at) {
        const WorkBufferAllocation* live = wb->index[at];
        if (live->offset >= offset + size) break; // lies above the new range
        if (EndOf(live) > offset) return nullptr; // overlaps
    }
    // Taken only after the overlap scan, so a refused request has no record to give back.
    WorkBufferAllocation* r = TakeRecord(wb);
    Fill(r, offset, size, first, count, 0, 0);
    std::memmove(&wb->index[at + 1], &wb->index[at], (wb->lowCount - at) * sizeof(wb->index[0]));
    wb->index[at] = r;
    wb->lowCount += 1;
    return wb->base + offset;
}

// Mirror of the low allocator: the range must lie between lowEnd and the block's size, and the
// record also keeps kind and instance.
void* CorvelAnim_WorkBufferAllocHighAt(WorkBuffer* wb, uint64_t offset, uint64_t bytes, uint64_t kind,
                                       uint64_t first, uint64_t count, uint64_t instance) {
    if (offset < wb->lowEnd || offset > wb->size || TooLarge(bytes, wb->size - offset)) return nullptr;
    if (FreeRecords(wb) == 0) return nullptr;
    const uint64_t size = RoundUp16(bytes);
    const uint32_t begin = HighBegin(wb);
    // Entirely below the current high allocations, so the record goes in front of them and
    // highStart drops to its offset.
    if (offset + size <= wb->highStart) {
        WorkBufferAllocation* r = TakeRecord(wb);
        Fill(r, offset, size, first, count, instance, kind);
        wb->index[begin - 1] = r;
        wb->highCount += 1;
        wb->highStart = offset;
        return wb->base + offset;
    }
    // Among the high allocations: find the first that lies above the new range.
    uint32_t at = begin;
    for (; at < wb->capacity; ++at) {
        const WorkBufferAllocation* live = wb->index[at];
        if (live->offset >= offset + size) break;
        if (EndOf(live) > offset) return nullptr;
    }
    // If the high half begins at slot 8 and the scan stopped at 10, entries 8 and 9 move to 7 and
    // 8, and the new record takes slot 9.
    WorkBufferAllocation* r = TakeRecord(wb);
    Fill(r, offset, size, first, count, instance, kind);
    // Entries [begin, at) move down one; the new record takes at - 1.
    std::memmove(&wb->index[begin - 1], &wb->index[begin], (at - begin) * sizeof(wb->index[0]));
    wb->index[at - 1] = r;
    wb->highCount += 1;
    return wb->base + offset;
}

uint32_t CorvelAnim_WorkBufferFind(const WorkBuffer* wb, uint64_t offset) {
    return FindIndex(wb, offset);
}

const WorkBufferAllocation* CorvelAnim_WorkBufferFindRecord(const WorkBuffer* wb, uint64_t offset) {
    return RecordAt(wb, CorvelAnim_WorkBufferFind(wb, offset));
}

uint32_t CorvelAnim_WorkBufferFindOrdinal(const WorkBuffer* wb, uint64_t offset) {
    return Ordinal(wb, CorvelAnim_WorkBufferFind(wb, offset));
}

// Finds the allocation whose range covers the offset, not just one starting there. Each half is
// scanned from its outer end and left as soon as the sorted order rules out a match; offsets in
// the middle gap match nothing.
uint32_t CorvelAnim_WorkBufferFindContaining(const WorkBuffer* wb, uint64_t offset) {
    if (wb->index == nullptr) return kWorkBufferNotFound;
    if (offset < wb->lowEnd) {
        for (uint32_t i = 0; i < wb->lowCount && wb->index[i]->offset <= offset; ++i) {
            if (offset < EndOf(wb->index[i])) return i;
        }
    } else if (offset >= wb->highStart) {
        for (uint32_t i = wb->capacity; i-- > HighBegin(wb) && EndOf(wb->index[i]) > offset;) {
            if (wb->index[i]->offset <= offset) return i;
        }
    }
    return kWorkBufferNotFound;
}

const WorkBufferAllocation* CorvelAnim_WorkBufferFindContainingRecord(const WorkBuffer* wb, uint64_t offset) {
    return RecordAt(wb, CorvelAnim_WorkBufferFindContaining(wb, offset));
}

uint32_t CorvelAnim_WorkBufferFindContainingOrdinal(const WorkBuffer* wb, uint64_t offset) {
    return Ordinal(wb, CorvelAnim_WorkBufferFindContaining(wb, offset));
}

// Bytes from the pointer to the end of its allocation: for a range [32,96), offset 40 gives 56.
// Pointers outside the block or in unallocated space give 0.
uint64_t CorvelAnim_WorkBufferBytesToEnd(const WorkBuffer* wb, const void* pointer) {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    if (p < wb->base || p >= wb->base + wb->size) return 0;
    const uint64_t offset = static_cast<uint64_t>(p - wb->base);
    const WorkBufferAllocation* r = CorvelAnim_WorkBufferFindContainingRecord(wb, offset);
    return r != nullptr ? EndOf(r) - offset : 0;
}

// Absorbs following records into the one at this slot while Continues accepts them, and returns
// the merged size. In the high half the surviving record ends up in a higher slot, so a caller's
// old index no longer refers to it.
uint64_t CorvelAnim::WorkBufferDetail::CoalesceFrom(WorkBuffer* wb, uint32_t at) {
    WorkBufferAllocation* r = wb->index[at];
    if (InLow(wb, at)) {
        while (at + 1 < wb->lowCount && Continues(r, wb->index[at + 1])) {
            WorkBufferAllocation* next = wb->index[at + 1];
            r->size += next->size;
            r->count += next->count;
            GiveRecord(wb, next);
            RemoveLow(wb, at + 1, 1);
        }
    } else {
        while (at + 1 < wb->capacity && Continues(r, wb->index[at + 1])) {
            WorkBufferAllocation* next = wb->index[at + 1];
            r->size += next->size;
            r->count += next->count;
            GiveRecord(wb, next);
            RemoveHigh(wb, at + 1, 1); // the entries below move up, this one with them
            at += 1;
        }
    }
    return r->size;
}

// Searches by falling offset, high half first. The bound is exclusive, so passing the last hit's
// offset continues to the next match below it.
const WorkBufferAllocation* CorvelAnim_WorkBufferFindByKindDown(const WorkBuffer* wb, uint64_t kind,
                                                                uint64_t instance, uint64_t bound) {
    if (wb->index == nullptr) return nullptr;
    for (uint32_t i = wb->capacity; i-- > HighBegin(wb);) {
        const WorkBufferAllocation* r = wb->index[i];
        if (r->offset < bound && Matches(r, kind, instance)) return r;
    }
    for (uint32_t i = wb->lowCount; i-- > 0;) {
        const WorkBufferAllocation* r = wb->index[i];
        if (r->offset < bound && Matches(r, kind, instance)) return r;
    }
    return nullptr;
}

const WorkBufferAllocation* CorvelAnim_WorkBufferFindByKindUp(const WorkBuffer* wb, uint64_t kind,
                                                              uint64_t instance, uint64_t bound) {
    if (wb->index == nullptr) return nullptr;
    // A strict comparison could never accept offset 0, so a special bound value lets every record
    // through.
    const auto passes = [bound](const WorkBufferAllocation* r) {
        return bound == kWorkBufferNoBound || r->offset > bound;
    };
    for (uint32_t i = 0; i < wb->lowCount; ++i) {
        const WorkBufferAllocation* r = wb->index[i];
        if (passes(r) && Matches(r, kind, instance)) return r;
    }
    for (uint32_t i = HighBegin(wb); i < wb->capacity; ++i) {
        const WorkBufferAllocation* r = wb->index[i];
        if (passes(r) && Matches(r, kind, instance)) return r;
    }
    return nullptr;
}

// A result of 0 means either no match or a match at offset 0; the record version tells them apart.
uint64_t CorvelAnim_WorkBufferFindOffsetByKindDown(const WorkBuffer* wb, uint64_t kind, uint64_t instance,
                                                   uint64_t bound) {
    const WorkBufferAllocation* r = CorvelAnim_WorkBufferFindByKindDown(wb, kind, instance, bound);
    return r != nullptr ? r->offset : 0;
}

uint64_t CorvelAnim_WorkBufferFindOffsetByKindUp(const WorkBuffer* wb, uint64_t kind, uint64_t instance,
                                                 uint64_t bound) {
    const WorkBufferAllocation* r = CorvelAnim_WorkBufferFindByKindUp(wb, kind, instance, bound);
    return r != nullptr ? r->offset : 0;
}

// Sums the recorded sizes, so holes between allocations are not counted.
uint64_t CorvelAnim_WorkBufferTotalBytes(const WorkBuffer* wb) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < wb->lowCount; ++i) total += wb->index[i]->size;
    for (uint32_t i = HighBegin(wb); i < wb->capacity; ++i) total += wb->index[i]->size;
    return total;
}

// Only the records pointer is cleared; lookups keep working through the index and counts.
void CorvelAnim_WorkBufferDetach(WorkBuffer* wb) {
    wb->records = nullptr;
}

namespace {

// snprintf at the cursor, cut at `end`; the cursor moves by what was really written.
void Append(char** cursor, char* end, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char** cursor, char* end, const char* format, ...) {
    if (*cursor >= end) return;
    const size_t room = static_cast<size_t>(end - *cursor);
    va_list args;
    va_start(args, format);
    // Returns the full length even when the text was cut. With room for 10 and a length of 25, the
    // cursor advances 9 and rests on the terminator, so later text would overwrite it.
    const int n = std::vsnprintf(*cursor, room, format, args);
    va_end(args);
    if (n < 0) return;
    *cursor += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

// Values are narrowed to their low 32 bits before printing, then widened to match the format.
void PrintLine(char** cursor, char* end, const WorkBufferAllocation* r) {
    // The visible text keeps its "0x" before a decimal offset: tools read the lines as they are.
    Append(cursor, end, "\t\t0x%08lu %15s inst:%2lu first:%4lu bytes:%8lu\n",
           static_cast<unsigned long>(static_cast<uint32_t>(r->offset)), WorkBufferKindName(r->kind),
           static_cast<unsigned long>(static_cast<uint32_t>(r->instance)),
           static_cast<unsigned long>(static_cast<uint32_t>(r->first)),
           static_cast<unsigned long>(static_cast<uint32_t>(r->size)));
}

} // namespace

// Lists low records upward and high records downward, each from its outer end toward the gap. An
// empty buffer writes nothing, not even a terminator.
void CorvelAnim_WorkBufferPrintAllocs(const WorkBuffer* wb, char** cursor, char* end) {
    if (wb->lowCount > 0) {
        Append(cursor, end, "\tLow allocs:\n");
        for (uint32_t i = 0; i < wb->lowCount; ++i) PrintLine(cursor, end, wb->index[i]);
    }
    if (wb->highCount > 0) {
        Append(cursor, end, "\tHigh allocs:\n");
        for (uint32_t i = wb->capacity; i-- > HighBegin(wb);) PrintLine(cursor, end, wb->index[i]);
    }
}
