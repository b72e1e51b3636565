// Frame stacks: a bump allocator over a block that one thread (or fiber) owns, released by
// restoring bookmarks in last-in first-out order; the scoped stack zone that puts a frame stack
// behind the ordinary allocation entry points for a scope; and frame arrays, growable pointer
// arrays in frame-block memory. Every bump checks the stack's capacity.
//
//   tb::ScopedStandardBookmarkAllocator scratch;      // the thread's current frame stack
//   auto* points = static_cast<Vec4*>(scratch.Allocate(n * sizeof(Vec4), 16, "points"));
//   ...                                               // all given back when scratch ends
#pragma once

#include "core/memory/allocator_interface.h"
#include "core/memory/heap_zone.h"

#include <cstdint>

struct FrameStackAllocator {
    uint64_t base;
    uint32_t capacity;
    int32_t offset;
};

struct FrameStackBookmark {
    FrameStackAllocator* stack;
    int32_t savedOffset;
    int32_t mark = -1; // not read: the bookmark record's third word
};

void FrameStack_Init(FrameStackAllocator* stack, void* base, uint32_t capacity);
/// result = (base + offset) rounded up to the alignment; offset = result + size - base. Null
/// (and an engine assertion naming the stack) when it would pass the capacity. Owner thread.
inline void* FrameStack_Alloc(FrameStackAllocator* stack, uint32_t size, uint32_t alignment);
/// The overflow path of FrameStack_Alloc (also a null stack or a zero alignment).
void* FrameStack_AllocSlow(FrameStackAllocator* stack, uint32_t size, uint32_t alignment);
inline void* FrameStack_Alloc(FrameStackAllocator* stack, uint32_t size, uint32_t alignment) {
    if (stack != nullptr && alignment != 0) {
        // The offset is never negative: read it zero-extended. A sign-extending load of the
        // word just stored misses the processor's store forwarding and costs several times
        // the bump itself.
        const uint64_t result =
            (stack->base + uint64_t(uint32_t(stack->offset)) + alignment - 1) & ~(uint64_t(alignment) - 1);
        const uint64_t offset = result + size - stack->base;
        if (offset <= stack->capacity) {
            stack->offset = static_cast<int32_t>(offset);
            return reinterpret_cast<void*>(result);
        }
    }
    return FrameStack_AllocSlow(stack, size, alignment);
}
FrameStackBookmark FrameStackBookmark_Take(FrameStackAllocator* stack);
/// The frame stack's offset becomes the saved offset.
void FrameStackBookmark_Restore(const FrameStackBookmark* bookmark);
/// The calling thread's current frame stack and its offset (null and 0 when it has none), the
/// third word -1; restoring it later gives back what was allocated after. Returns `bookmark`.
FrameStackBookmark* FrameBookmark_Init(FrameStackBookmark* bookmark);

namespace tb {

/// A bookmark that is also an allocator: bumps on its frame stack and gives everything back
/// when it ends (also on unwinding). Owner thread.
class ScopedStandardBookmarkAllocator : public AllocatorInterface {
public:
    /// Over the calling thread's current frame stack.
    ScopedStandardBookmarkAllocator();
    explicit ScopedStandardBookmarkAllocator(FrameStackAllocator* stack);
    virtual ~ScopedStandardBookmarkAllocator();
    ScopedStandardBookmarkAllocator(const ScopedStandardBookmarkAllocator&) = delete;
    ScopedStandardBookmarkAllocator& operator=(const ScopedStandardBookmarkAllocator&) = delete;

    void* Allocate(uint32_t size, uint32_t alignment, const char* tag) override;
    void Free(void*) override {}
    bool CanFree() override { return false; }

private:
    FrameStackAllocator* stack_;
    int32_t savedOffset_;
};

} // namespace tb

/// A heap zone named "stack" over the rest of a frame stack, for the length of a scope: push it
/// on the heap stack and ordinary allocations land on the frame stack; destroying it gives them
/// all back. Created and destroyed on the owning thread; only on the main thread does it enter
/// the zone tree.
struct StackZone : HeapZone {
    FrameStackAllocator* stack;
    FrameStackBookmark bookmark;
    int32_t live;
};

/// Over the calling thread's current frame stack (null when it has none).
HeapZone* StackZone_Create(StackZone* record);
HeapZone* StackZone_CreateOver(StackZone* record, FrameStackAllocator* stack);
void StackZone_Destroy(StackZone* record);
bool StackZone_Contains(const HeapZone* zone, const void* pointer);

/// A growable array of pointers in frame-block memory; old storage is abandoned when it grows.
/// Owner thread; lives for the frame.
struct FrameArray {
    void** items;
    uint64_t count;
    uint64_t capacity;
    uint64_t minCapacity;
    uint64_t granularity;

    /// False when frame memory cannot be had.
    [[nodiscard]] bool Reserve(uint64_t n);
    [[nodiscard]] bool Append(void* const* values, uint64_t n);
};
