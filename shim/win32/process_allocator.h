// An allocator over the C library's heap, for a layer's own bookkeeping. The engine's global
// operator new takes memory from whichever engine heap is current on the calling thread; a
// layer's tables outlive those heaps, so a block they took would be counted as the engine's at
// its heap check, or freed into a heap that is gone.
//
//   std::vector<Record, win32::ProcessAllocator<Record>> history;
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace win32 {

template <class T> struct ProcessAllocator {
    using value_type = T;
    ProcessAllocator() = default;
    template <class U> ProcessAllocator(const ProcessAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr) {
            std::fprintf(stderr, "out of process memory for %zu bytes of bookkeeping\n", n * sizeof(T));
            std::abort();
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> bool operator==(const ProcessAllocator<U>&) const { return true; }
};

/// A layer's one table, made at its first use in static storage and never destroyed: objects
/// released by static destructors still reach it, and no engine heap holds it, whichever was
/// current at that first use.
template <class T> T& ProcessStatic() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* object = new (storage) T;
    return *object;
}

} // namespace win32
