/*
 * Serves one VM's blocks from an mspace laid over a region the caller supplies and this code does
 * not free. While there is no mspace, Alloc gives null, Free does nothing and the size queries
 * answer 0.
 */
#include "lua/lua_heap.h"

#include "core/memory/mspace.h"

void LuaHeap::Init(void* base, uint32_t bytes, uint64_t heapKey) {
    region = base;
    size = bytes;
    key = heapKey;
    Reset();
}

void LuaHeap::Reset() {
    mspace = nullptr;
    // The limit itself is refused: 1040 bytes get no mspace, 1041 are tried.
    if (region == nullptr || size <= kLuaHeapMinSize) return;
    mspace = Mspace_Create(region, size);
    if (mspace != nullptr) Mspace_MarkExternal(mspace);
}

void* LuaHeap::Alloc(size_t bytes) {
    return mspace != nullptr ? Mspace_Malloc(mspace, bytes) : nullptr;
}

void LuaHeap::Free(void* block) {
    if (mspace != nullptr && block != nullptr) Mspace_Free(mspace, block);
}

uint64_t LuaHeap::InUse() const {
    return mspace != nullptr ? Mspace_InUse(mspace) : 0;
}

uint64_t LuaHeap::FreeBytes() const {
    if (mspace == nullptr) return 0;
    const uint64_t footprint = Mspace_Footprint(mspace);
    const uint64_t used = Mspace_InUse(mspace);
    return footprint > used ? footprint - used : 0;
}

uint64_t LuaHeap::TopSize() const {
    return mspace != nullptr ? Mspace_TopSize(mspace) : 0;
}
