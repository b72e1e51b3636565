/*
 * Hands out memory by moving one offset through a fixed block, and gives it back by putting an
 * earlier offset in place again. The inline allocation falls through to FrameStack_AllocSlow when
 * its own checks fail, while bookmarks and the scoped allocator save the offset and later write it
 * back. A StackZone wraps the rest of a stack in a HeapZone with function pointers, so that heap
 * callers can allocate from it. Users of one stack must end in reverse order of their start,
 * because a restore simply overwrites the offset. FrameArray stands apart and draws on
 * FrameBlockAllocator.
 */
#include "core/memory/frame_stack.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_align.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"

#include <cstring>

namespace {

void* StackZone_AllocLow(HeapZone* zone, uint32_t size, uint32_t alignment) {
    StackZone* record = static_cast<StackZone*>(zone);
    void* p = FrameStack_Alloc(record->stack, size, alignment);
    // Failed requests are not counted, so live matches the pointers really handed out.
    if (p != nullptr) ++record->live;
    return p;
}

// The stack grows from its low end only, so a request for the high end gets null and changes
// nothing.
void* StackZone_AllocHigh(HeapZone*, uint32_t, uint32_t) {
    return nullptr;
}

// Only the count drops; the bytes stay taken until StackZone_Destroy restores the bookmark.
void StackZone_Free(HeapZone* zone, void*) {
    --static_cast<StackZone*>(zone)->live;
}

} // namespace

void FrameStack_Init(FrameStackAllocator* stack, void* base, uint32_t capacity) {
    stack->base = reinterpret_cast<uint64_t>(base);
    stack->capacity = capacity;
    stack->offset = 0;
}

void* FrameStack_AllocSlow(FrameStackAllocator* stack, uint32_t size, uint32_t alignment) {
    if (stack == nullptr) {
        TB_ASSERT(false, "frame stack allocation of %u bytes without a frame stack", size);
        return nullptr;
    }
    if (alignment == 0) alignment = 1;
    // The address is aligned, not the offset, so the result is right even when base itself is not
    // aligned. With base 0x1000, offset 20, size 40 and alignment 16, the result is 0x1020 and the
    // new offset is 72, padding included.
    uint64_t result = Mem_AlignUp(stack->base + uint64_t(stack->offset), alignment);
    uint64_t offset = result + size - stack->base;
    if (offset > stack->capacity) {
        // Counted from the unaligned offset, so the figure can be as large as the request when
        // padding alone caused the overflow.
        uint64_t left = stack->capacity > uint64_t(stack->offset) ? stack->capacity - stack->offset : 0;
        tb::DebugPrintf("FrameStackAllocator overflow: %u bytes asked, %llu left\n", size,
                        static_cast<unsigned long long>(left));
        TB_ASSERT(false, "FrameStackAllocator overflow: %u bytes asked, %llu left", size,
                  static_cast<unsigned long long>(left));
        return nullptr;
    }
    stack->offset = static_cast<int32_t>(offset);
    return reinterpret_cast<void*>(result);
}

// A null stack gives a bookmark whose restore does nothing.
FrameStackBookmark FrameStackBookmark_Take(FrameStackAllocator* stack) {
    return FrameStackBookmark{stack, stack != nullptr ? stack->offset : 0, -1};
}

FrameStackBookmark* FrameBookmark_Init(FrameStackBookmark* bookmark) {
    *bookmark = FrameStackBookmark_Take(FrameStack_Current());
    return bookmark;
}

void FrameStackBookmark_Restore(const FrameStackBookmark* bookmark) {
    if (bookmark->stack != nullptr) bookmark->stack->offset = bookmark->savedOffset;
}

namespace tb {

ScopedStandardBookmarkAllocator::ScopedStandardBookmarkAllocator()
    : ScopedStandardBookmarkAllocator(FrameStack_Current()) {}

ScopedStandardBookmarkAllocator::ScopedStandardBookmarkAllocator(FrameStackAllocator* stack)
    : stack_(stack), savedOffset_(stack != nullptr ? stack->offset : 0) {}

ScopedStandardBookmarkAllocator::~ScopedStandardBookmarkAllocator() {
    // Only the offset moves back: no destructors run for objects placed in this memory.
    if (stack_ != nullptr) stack_->offset = savedOffset_;
}

void* ScopedStandardBookmarkAllocator::Allocate(uint32_t size, uint32_t alignment, const char*) {
    return FrameStack_Alloc(stack_, size, alignment);
}

} // namespace tb

HeapZone* StackZone_Create(StackZone* record) {
    return StackZone_CreateOver(record, FrameStack_Current());
}

HeapZone* StackZone_CreateOver(StackZone* record, FrameStackAllocator* stack) {
    // Cleared before the null test, so that a refused record keeps no magic or links from an
    // earlier use.
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    if (stack == nullptr) {
        TB_ASSERT(false, "StackZone_Create without a frame stack");
        return nullptr;
    }
    // Taken before the offset is aligned, so that destroying the zone gives the padding back too.
    record->bookmark = FrameStackBookmark_Take(stack);
    uint64_t offset = Mem_AlignUp(uint64_t(stack->offset), 16);
    // Rounding can pass the end: capacity 100 and offset 98 give 112, which is cut to 100. The
    // zone is then empty, with ownerLow equal to ownerHigh.
    if (offset > stack->capacity) offset = stack->capacity;
    stack->offset = static_cast<int32_t>(offset);
    record->stack = stack;
    record->ownerLow = stack->base + offset;
    record->ownerHigh = record->ownerLow + (stack->capacity - offset);
    record->magic = kZoneMagicStack;
    record->ownerThread = Thread_GetCurrentId();
    record->allocLow = &StackZone_AllocLow;
    record->allocHigh = &StackZone_AllocHigh;
    record->free = &StackZone_Free;
    record->contains = &StackZone_Contains;
    std::memcpy(record->name, "stack", 6);
    // An empty circular list points at itself.
    record->borrowedChunks.next = &record->borrowedChunks;
    record->borrowedChunks.prev = &record->borrowedChunks;
    if (Thread_IsMainThread()) {
        HeapZone* parent = Mem_FindHeap(reinterpret_cast<void*>(record->ownerLow));
        record->parent = parent;
        if (parent != nullptr && (parent->flags & kZF_Linked) != 0) {
            ScopedCriticalSection guard(Mem_ZoneListLock());
            HeapZone_LinkChild(parent, record);
        }
    }
    Mem_LinkZone(record);
    return record;
}

void StackZone_Destroy(StackZone* record) {
    // A second destroy of the same record stops here, because the first one replaced the magic.
    if (record->magic != kZoneMagicStack) return;
    if (Thread_IsMainThread()) {
        Mem_ForgetCachedZone(record);
        if (record->parent != nullptr) {
            ScopedCriticalSection guard(Mem_ZoneListLock());
            HeapZone_UnlinkChild(record->parent, record);
        }
    }
    Mem_UnlinkZone(record);
    // The memory returns to the stack only after the zone has been unlinked, so the lists do not
    // name a range that is already being reused.
    FrameStackBookmark_Restore(&record->bookmark);
    record->magic = kZoneMagicDestroyed;
}

bool StackZone_Contains(const HeapZone* zone, const void* pointer) {
    uint64_t p = reinterpret_cast<uint64_t>(pointer);
    // The range is half open: ownerHigh is the first address past the zone, and an empty zone
    // contains nothing.
    return zone->ownerLow <= p && p < zone->ownerHigh;
}

// Moves to a new block on each call, so callers test capacity first. The request must cover count,
// as that many items are copied over. On failure the array keeps its old storage and capacity.
bool FrameArray::Reserve(uint64_t n) {
    FrameBlockAllocator::Sync();
    uint64_t wanted = n > minCapacity ? n : minCapacity;
    uint64_t step = granularity == 0 ? 1 : granularity;
    // Rounds up to a whole number of steps: n 20, minCapacity 8 and granularity 16 give 32.
    uint64_t newCapacity = (wanted + step - 1) / step * step;
    // The allocator takes a 32-bit size, so a larger byte count is refused before the cast could
    // cut it.
    if (newCapacity * sizeof(void*) > UINT32_MAX) return false;
    auto** newItems = static_cast<void**>(
        FrameBlockAllocator::Alloc(static_cast<uint32_t>(newCapacity * sizeof(void*)), 64));
    if (newItems == nullptr) return false;
    if (count != 0) std::memcpy(newItems, items, count * sizeof(void*));
    items = newItems;
    capacity = newCapacity;
    return true;
}

bool FrameArray::Append(void* const* values, uint64_t n) {
    // Growth goes to the needed count rounded by granularity, with no doubling; a small
    // granularity means frequent copies.
    if (capacity < count + n && !Reserve(count + n > minCapacity ? count + n : minCapacity)) return false;
    std::memcpy(items + count, values, n * sizeof(void*));
    count += n;
    return true;
}
