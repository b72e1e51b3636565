// The per-thread heap stack and the allocation entry points. Each thread allocates from the zone
// on top of its 24-entry heap stack and frees without naming a heap. Code that must allocate in
// a given zone pushes it for a scope and pops it on every way out:
//
//   {
//       ScopedHeap scoped(packageHeap);   // pops on every way out, unwinding included
//       record = new Record;
//   }
#pragma once

#include <cstddef>
#include <cstdint>

struct HeapZone;

constexpr int kHeapStackDepth = 24;

/// A thread's heap stack, carried elsewhere (a fiber switch).
struct HeapStackSave {
    int32_t count;
    HeapZone* zones[kHeapStackDepth];
};

/// Pushes a zone on the calling thread's stack. A push beyond 24 entries is refused (assert) and
/// counted, so that the matching pop stays balanced.
void Mem_PushHeap(HeapZone* zone);
/// The zone that was on top, or null when the stack is empty (which stays empty).
HeapZone* Mem_PopHeap();
/// The scope-exit step of a block that pushed a heap.
void Mem_PopHeapScope();
/// Lowers the calling thread's stack by `count` entries (Mem_PopHeap `count` times).
void HeapStack_Pop(int32_t count);
/// The zone on top, or null when the stack is empty.
HeapZone* Mem_GetCurrentHeap();
int Mem_GetHeapStackDepth();
void Mem_SaveHeapStack(HeapStackSave* record);
void Mem_RestoreHeapStack(const HeapStackSave* record);
/// Mem_SaveHeapStack into `record` and Mem_RestoreHeapStack of what it held, in one pass: a
/// fiber switch trades the thread's stack for the fiber's and back.
void Mem_SwapHeapStack(HeapStackSave* record);

/// Mem_HeapAlloc on the current heap. Null on an empty stack without an active block region.
void* Mem_Alloc(uint32_t size, uint32_t alignment);
/// Mem_Alloc aligned to 16: what the navigation code and its records take from the current heap.
inline void* Mem_AllocCurrent(uint32_t size) {
    return Mem_Alloc(size, 16);
}
/// The current heap's allocate-high routine. Null on an empty stack.
void* Mem_AllocHigh(uint32_t size, uint32_t alignment);
/// The sized release of objects built in place: releases nothing.
void Mem_NoOpDelete(void* pointer, size_t size);

/// Pushes a zone for the scope.
class ScopedHeap {
public:
    explicit ScopedHeap(HeapZone* zone) { Mem_PushHeap(zone); }
    ~ScopedHeap() { Mem_PopHeapScope(); }
    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;
};
