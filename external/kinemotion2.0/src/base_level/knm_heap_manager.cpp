#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"

#define KNM_HEAP_PATH KNM_PATH_INCLUDE "base_level/base/knm_heap_manager"

void* KnmHeapManager::Take(uint32_t bytes, uint32_t alignment, bool mustFit) {
    KNM_ASSERT_AT(m_curStack < KDX_KNM_HEAP_STACK_SIZE - 1, KNM_HEAP_PATH, 88,
                  "m_curStack<KDX_KNM_HEAP_STACK_SIZE-1");
    KNM_ASSERT_AT(alignment != 0 && (alignment & (alignment - 1)) == 0, KNM_HEAP_PATH, 89,
                  "(alignment&(alignment-1)) == 0");
    // Offsets in 64 bits: a huge request cannot wrap around into a block that seems to fit.
    const uint64_t base = reinterpret_cast<uintptr_t>(m_heap);
    const uint64_t top = base + m_stackOffsets[m_curStack];
    const uint64_t p = (top + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    const uint64_t n = ((bytes < 4 ? 4u : static_cast<uint64_t>(bytes)) + alignment - 1) &
                       ~static_cast<uint64_t>(alignment - 1);
    const bool fits = p + n <= base + static_cast<uint64_t>(static_cast<uint32_t>(m_heapBytes));
    if (!fits) {
        if (!mustFit) return nullptr;
        Knm_AssertFailed("Assert:Memory overflow ", KNM_HEAP_PATH, 99,
                         "(p + bytes) <= (uintptr_t)(m_heap + m_heapBytes)");
    }
    m_stackOffsets[m_curStack] = static_cast<uint32_t>(p - base);
    ++m_curStack;
    m_stackOffsets[m_curStack] = static_cast<uint32_t>(p + n - base);
    m_restBytes = static_cast<uint32_t>(m_heapBytes) - m_stackOffsets[m_curStack];
    return m_heap + (p - base);
}
