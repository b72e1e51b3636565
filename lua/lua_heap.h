// A package-declared Lua heap: a fixed region with an mspace laid over it. A VM allocates only
// from its own heap, and resetting the heap discards everything the VM held at once.
// One thread at a time: the VM's (main thread, or its GC step on a worker).
#pragma once

#include <cstddef>
#include <cstdint>

/// Heaps of this size or less get no mspace.
constexpr uint32_t kLuaHeapMinSize = 1040;

struct LuaHeap {
    LuaHeap* next = nullptr;
    LuaHeap* previous = nullptr;
    uint32_t size = 0;
    uint64_t key = 0; // the name hash of the object's data record, or of "LUA_LEVEL_MEMORY"
    void* region = nullptr;
    void* mspace = nullptr; // null: nothing can be allocated

    /// Takes the region (16-byte aligned, `size` bytes) and lays an mspace over it.
    void Init(void* base, uint32_t bytes, uint64_t heapKey);
    /// A fresh mspace over the whole region: every allocation is discarded.
    void Reset();

    void* Alloc(size_t bytes);
    void Free(void* block);
    /// Bytes of the chunks handed out (the mspace's own record included).
    uint64_t InUse() const;
    /// Bytes the mspace spans minus the bytes in use.
    uint64_t FreeBytes() const;
    /// The size of the top free chunk: the largest block a fresh allocation can still take.
    uint64_t TopSize() const;
};
