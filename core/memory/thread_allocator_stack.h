// Each thread's stack of allocator tables: code that asks for "the current allocator" (the JSON
// documents) is served by the table on top. A push runs the table's initialisation callback, a
// pop its release callback; pushes and pops pair on one thread. With nothing pushed, or with a
// table that has no allocate entry, the C heap serves.
//
//   ThreadAllocatorStack_Push(&kMyTable, &arena, 0);
//   void* block = ThreadAllocator_Allocate(256);
//   ThreadAllocator_Free(block);
//   ThreadAllocatorStack_Pop();   // kMyTable.release(&arena)
#pragma once

#include <cstddef>
#include <cstdint>

/// One allocator: every entry takes the context it was pushed with. Null entries do nothing
/// (a null allocate makes the table fall back to the C heap pair).
struct ThreadAllocatorTable {
    void (*init)(void* context, uint64_t argument);
    void* (*allocate)(void* context, size_t size);
    /// Null: allocate, copy and free.
    void* (*reallocate)(void* context, void* block, size_t oldSize, size_t newSize);
    void (*free)(void* context, void* block);
    void (*release)(void* context);
};

struct ThreadAllocatorEntry {
    const ThreadAllocatorTable* table;
    void* context;
};

/// [Limit: 16 tables a thread]
constexpr int32_t kThreadAllocatorStackDepth = 16;

/// Pushes the table (its init runs with the context and `argument`). False, nothing pushed,
/// when the thread's stack is full (an engine assertion: pushes and pops do not pair).
bool ThreadAllocatorStack_Push(const ThreadAllocatorTable* table, void* context, uint64_t argument);
/// Runs the top table's release and pops it; nothing when the stack is empty.
void ThreadAllocatorStack_Pop();
int32_t ThreadAllocatorStack_Depth();
/// The top entry; with nothing pushed, the C heap pair's table and a null context.
ThreadAllocatorEntry ThreadAllocatorStack_Top();

/// Through the top table (the C heap when it has no allocate entry).
void* ThreadAllocator_Allocate(size_t size);
void* ThreadAllocator_Reallocate(void* block, size_t oldSize, size_t newSize);
void ThreadAllocator_Free(void* block);

/// The C heap pair (malloc, realloc, free).
const ThreadAllocatorTable& ThreadAllocator_HeapTable();
