/*
 * Keeps a fixed-depth stack of heaps for each thread, whose top entry is the heap that Mem_Alloc
 * and Mem_AllocHigh use. Pushes and pops must pair up, and the stack keeps that pairing even when
 * it is full. Save, restore and swap move the whole stack to or from a HeapStackSave record. Zones
 * are held as plain pointers, so popping one does not destroy it.
 */
#include "core/memory/heap_stack.h"

#include "core/memory/block_region.h"
#include "core/memory/heap_zone.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"

namespace {

struct HeapStack {
    int32_t top = -1;
    int32_t refused = 0; // pushes beyond the depth, popped first
    HeapZone* entries[kHeapStackDepth] = {};
};

thread_local HeapStack t_heapStack;

// Not inlined: a fiber resumed on another thread must see that thread's stack.
__attribute__((noinline)) HeapStack& Stack() {
    return t_heapStack;
}

} // namespace

void Mem_PushHeap(HeapZone* zone) {
    HeapStack& stack = Stack();
    if (stack.top + 1 >= kHeapStackDepth) {
        // Counted so that the matching pop does not remove someone else's entry: after two refused
        // pushes, the next two pops return null and leave the entries alone.
        ++stack.refused;
        TB_ASSERT(false, "heap stack full (%d entries) pushing '%s'", kHeapStackDepth,
                  zone != nullptr ? zone->name : "");
        return;
    }
    // A null zone is accepted and takes a slot; while it is on top, Mem_GetCurrentHeap returns
    // null as for an empty stack.
    stack.entries[++stack.top] = zone;
}

HeapZone* Mem_PopHeap() {
    HeapStack& stack = Stack();
    if (stack.refused > 0) {
        --stack.refused;
        return nullptr;
    }
    if (stack.top < 0) return nullptr;
    HeapZone* zone = stack.entries[stack.top];
    stack.entries[stack.top--] = nullptr;
    return zone;
}

void Mem_PopHeapScope() {
    Mem_PopHeap();
}

void HeapStack_Pop(int32_t count) {
    for (int32_t i = 0; i < count; ++i) Mem_PopHeap();
}

HeapZone* Mem_GetCurrentHeap() {
    HeapStack& stack = Stack();
    return stack.top >= 0 ? stack.entries[stack.top] : nullptr;
}

int Mem_GetHeapStackDepth() {
    return Stack().top + 1;
}

// Refused pushes are not recorded, and record slots past count are left as they were.
void Mem_SaveHeapStack(HeapStackSave* record) {
    HeapStack& stack = Stack();
    record->count = stack.top + 1;
    for (int i = 0; i < record->count; ++i) record->zones[i] = stack.entries[i];
}

void Mem_RestoreHeapStack(const HeapStackSave* record) {
    HeapStack& stack = Stack();
    int32_t count = record->count;
    // The count is brought into range before it is used as an index.
    if (count < 0) count = 0;
    if (count > kHeapStackDepth) count = kHeapStackDepth;
    stack.top = count - 1;
    stack.refused = 0;
    for (int i = 0; i < count; ++i) stack.entries[i] = record->zones[i];
    // Clears the slots above the new top, so no zone from the previous contents stays behind.
    for (int i = count; i < kHeapStackDepth; ++i) stack.entries[i] = nullptr;
}

void Mem_SwapHeapStack(HeapStackSave* record) {
    HeapStack& stack = Stack();
    int32_t in = record->count;
    if (in < 0) in = 0;
    if (in > kHeapStackDepth) in = kHeapStackDepth;
    const int32_t out = stack.top + 1;
    // Covers the longer of the two stacks. With one zone coming in and three going out, slot 0 is
    // exchanged, slots 1 and 2 become null, and the record ends with count 3.
    const int32_t n = in > out ? in : out;
    for (int i = 0; i < n; ++i) {
        HeapZone* thread = stack.entries[i];
        // Record slots at or past its count may hold old values, so null is stored instead.
        stack.entries[i] = i < in ? record->zones[i] : nullptr;
        record->zones[i] = thread;
    }
    record->count = out;
    stack.top = in - 1;
    stack.refused = 0;
}

void* Mem_Alloc(uint32_t size, uint32_t alignment) {
    return Mem_HeapAlloc(Mem_GetCurrentHeap(), size, alignment);
}

void* Mem_AllocHigh(uint32_t size, uint32_t alignment) {
    HeapZone* zone = Mem_GetCurrentHeap();
    if (zone == nullptr) {
        tb::DebugPrintf("Mem_AllocHigh of %u bytes without a heap\n", size);
        return nullptr;
    }
    // This path calls the zone's function pointer directly rather than going through
    // Mem_HeapAlloc, so it claims the zone itself first.
    Mem_ClaimZone(zone);
    return zone->allocHigh(zone, size, alignment);
}

// Leaves the memory alone, for callers that must supply a delete function.
void Mem_NoOpDelete(void*, size_t) {}
