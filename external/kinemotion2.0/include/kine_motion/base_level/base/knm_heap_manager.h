// The scratch heap: aligned blocks handed out in strict stack order from one buffer. Blocks go
// back newest first. One thread at a time.
//
//   KnmHeapManager heap;
//   heap.Initialize(buffer, bytes);
//   void* a = heap.Allocate(64, 16);
//   heap.Deallocate(); // frees a
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"

#include <cstdint>

#define KDX_KNM_HEAP_STACK_SIZE 64

struct KnmHeapManager {
    uint8_t* m_heap;
    uint32_t m_stackOffsets[KDX_KNM_HEAP_STACK_SIZE]; // [k < m_curStack] block k; [m_curStack] the top
    int32_t m_heapBytes;
    int32_t m_curStack;   // live blocks, at most 63
    uint32_t m_restBytes; // left after the latest Allocate

    void Initialize(void* buffer, uint32_t bytes) {
        m_heap = static_cast<uint8_t*>(buffer);
        m_heapBytes = static_cast<int32_t>(bytes);
        m_stackOffsets[0] = 0;
        m_curStack = 0;
        m_restBytes = 0;
    }

    /// A block of at least max(bytes, 4) bytes rounded up to `alignment` (a power of two); the
    /// alignment gap joins the block below. Stops the program when 63 blocks are live or the
    /// buffer has no room.
    void* Allocate(uint32_t bytes, uint32_t alignment) { return Take(bytes, alignment, true); }
    /// The same, but null (nothing changed) when the buffer has no room: for stages that report
    /// KNM_ERR_OUT_OF_BUFFER.
    void* TryAllocate(uint32_t bytes, uint32_t alignment) { return Take(bytes, alignment, false); }

    /// Frees the newest live block. (Pop of the pipeline's other stages.)
    void Deallocate() {
        KNM_ASSERT_AT(m_curStack > 0, KNM_PATH_INCLUDE "base_level/base/knm_heap_manager", 110,
                      "m_curStack>0");
        --m_curStack;
    }
    /// Frees the two newest blocks.
    void PopTwo() {
        Deallocate();
        Deallocate();
    }
    /// Frees every block above the first `stack` (a value of m_curStack taken before).
    void ReleaseTo(int32_t stack) {
        while (m_curStack > stack) Deallocate();
    }
    void Clear() {
        m_curStack = 0;
        m_stackOffsets[0] = 0;
        m_restBytes = 0;
    }

    uint32_t GetAllocatedBytes() const { return m_stackOffsets[m_curStack]; }
    uint32_t GetRestBytes() const { return static_cast<uint32_t>(m_heapBytes) - GetAllocatedBytes(); }
    uint8_t* GetTop() const { return m_heap + m_stackOffsets[m_curStack]; }

private:
    void* Take(uint32_t bytes, uint32_t alignment, bool mustFit);
};
