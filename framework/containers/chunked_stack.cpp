#include "framework/containers/chunked_stack.h"

#include "core/memory/global_operators.h"

namespace {

constinit HeapChunkAllocator g_heapChunkAllocator;

} // namespace

void* HeapChunkAllocator::Allocate(uint32_t size, uint32_t alignment, const char*) {
    return Mem_GlobalAlloc(size, alignment);
}

void HeapChunkAllocator::Free(void* pointer) {
    Mem_GlobalFree(pointer);
}

HeapChunkAllocator* HeapChunkAllocator::Get() {
    return &g_heapChunkAllocator;
}
