#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"

#include <cstdlib>
#include <cstring>

namespace {

void* RuntimeAllocate(size_t alignment, size_t bytes) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* block = nullptr;
    return posix_memalign(&block, alignment, bytes == 0 ? 1 : bytes) == 0 ? block : nullptr;
}

void* RuntimeReallocate(void* block, size_t oldBytes, size_t alignment, size_t bytes) {
    void* moved = RuntimeAllocate(alignment, bytes);
    if (moved == nullptr) return nullptr; // the old block stays valid
    if (block != nullptr) {
        std::memcpy(moved, block, oldBytes < bytes ? oldBytes : bytes);
        std::free(block);
    }
    return moved;
}

void RuntimeFree(void* block) {
    std::free(block);
}

constexpr KnmAllocationHooks kRuntimeHooks = {RuntimeAllocate, RuntimeReallocate, RuntimeFree};
KnmAllocationHooks g_hooks = kRuntimeHooks;

} // namespace

KnmAllocationHooks Knm_SetAllocationHooks(const KnmAllocationHooks* hooks) {
    KnmAllocationHooks previous = g_hooks;
    g_hooks = hooks != nullptr ? *hooks : kRuntimeHooks;
    return previous;
}

void* Knm_AlignedAllocate(size_t alignment, size_t bytes) {
    return g_hooks.allocate(alignment, bytes);
}
void* Knm_AlignedReallocate(void* block, size_t oldBytes, size_t alignment, size_t bytes) {
    return g_hooks.reallocate(block, oldBytes, alignment, bytes);
}
void Knm_AlignedFree(void* block) {
    if (block != nullptr) g_hooks.free(block);
}
