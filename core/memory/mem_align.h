// Alignment arithmetic of the memory system (alignments are powers of two).
#pragma once

#include <cstdint>

constexpr uint64_t Mem_AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}
constexpr uint64_t Mem_AlignDown(uint64_t value, uint64_t alignment) {
    return value & ~(alignment - 1);
}
template <class T> inline T* Mem_AlignPointer(T* pointer, uint64_t alignment) {
    return reinterpret_cast<T*>(Mem_AlignUp(reinterpret_cast<uint64_t>(pointer), alignment));
}
/// A linear allocator's running end, rounded up to 16 with 320 bytes reserved past it.
inline uint64_t LinearAllocator_Reserve320(uint64_t* end) {
    *end = Mem_AlignUp(*end, 16) + 320;
    return *end;
}
