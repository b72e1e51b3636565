// Heap allocations counted for a benchmark whose target links with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=aligned_alloc,--wrap=posix_memalign: the C
// allocation calls of the program's own code, the engine's global operator new included, pass
// through these wrappers. Include it in the one source of such a benchmark.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline std::atomic<uint64_t> g_benchHeapAllocations{0};

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
void* __wrap_malloc(size_t size) {
    g_benchHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    g_benchHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    g_benchHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_realloc(block, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
    g_benchHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
    g_benchHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real_posix_memalign(block, alignment, size);
}
}
