/*
 * Routes allocation calls to the allocator table on top of a per-thread stack, with malloc,
 * realloc and free as the fallback. Each request asks Serving for the table at that moment, so a
 * block must be resized and freed while the table that allocated it serves again. The stack is
 * thread-local, so no lock is needed and a push is invisible to other threads.
 */
#include "core/memory/thread_allocator_stack.h"

#include "core/system/assert.h"

#include <cstdlib>
#include <cstring>

namespace {

void* HeapAllocate(void*, size_t size) {
    return std::malloc(size);
}
void* HeapReallocate(void*, void* block, size_t, size_t newSize) {
    return std::realloc(block, newSize);
}
void HeapFree(void*, void* block) {
    std::free(block);
}

constexpr ThreadAllocatorTable kHeapTable = {nullptr, &HeapAllocate, &HeapReallocate, &HeapFree, nullptr};

struct ThreadAllocatorStack {
    ThreadAllocatorEntry entries[kThreadAllocatorStackDepth];
    int32_t depth;
};
thread_local ThreadAllocatorStack t_stack{};

/// The entry that serves: the top, or the heap pair when nothing usable is pushed.
ThreadAllocatorEntry Serving() {
    if (t_stack.depth > 0) {
        const ThreadAllocatorEntry& top = t_stack.entries[t_stack.depth - 1];
        // Only the top entry counts: when it is unusable the heap serves, even if a usable table
        // lies beneath it.
        if (top.table != nullptr && top.table->allocate != nullptr) return top;
    }
    return ThreadAllocatorEntry{&kHeapTable, nullptr};
}

} // namespace

bool ThreadAllocatorStack_Push(const ThreadAllocatorTable* table, void* context, uint64_t argument) {
    if (t_stack.depth >= kThreadAllocatorStackDepth) {
        TB_ASSERT(false, "ThreadAllocatorStack: more than %d allocators pushed", kThreadAllocatorStackDepth);
        return false;
    }
    // The entry is in place before init runs, so an allocation made inside init is already served
    // by the new table.
    t_stack.entries[t_stack.depth++] = ThreadAllocatorEntry{table, context};
    if (table != nullptr && table->init != nullptr) table->init(context, argument);
    return true;
}

void ThreadAllocatorStack_Pop() {
    if (t_stack.depth == 0) return;
    // The depth drops before release runs, so requests made inside release go to the entry below.
    // The copy stays valid even if release pushes another table into this slot.
    const ThreadAllocatorEntry top = t_stack.entries[--t_stack.depth];
    if (top.table != nullptr && top.table->release != nullptr) top.table->release(top.context);
}

int32_t ThreadAllocatorStack_Depth() {
    return t_stack.depth;
}

ThreadAllocatorEntry ThreadAllocatorStack_Top() {
    return Serving();
}

void* ThreadAllocator_Allocate(size_t size) {
    const ThreadAllocatorEntry entry = Serving();
    return entry.table->allocate(entry.context, size);
}

void* ThreadAllocator_Reallocate(void* block, size_t oldSize, size_t newSize) {
    const ThreadAllocatorEntry entry = Serving();
    if (entry.table->reallocate != nullptr)
        return entry.table->reallocate(entry.context, block, oldSize, newSize);
    void* grown = entry.table->allocate(entry.context, newSize);
    // The old block is untouched at this point, so after a failed resize the caller still owns it.
    if (grown == nullptr) return nullptr;
    if (block != nullptr) {
        std::memcpy(grown, block, oldSize < newSize ? oldSize : newSize);
        if (entry.table->free != nullptr) entry.table->free(entry.context, block);
    }
    return grown;
}

void ThreadAllocator_Free(void* block) {
    if (block == nullptr) return;
    const ThreadAllocatorEntry entry = Serving();
    if (entry.table->free != nullptr) entry.table->free(entry.context, block);
}

const ThreadAllocatorTable& ThreadAllocator_HeapTable() {
    return kHeapTable;
}
