// Memory ranges small enough for a CI machine under AddressSanitizer, shared by the tests.
#pragma once

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"

namespace testsupport {

/// Shrinks the configured ranges before a memory start-up.
inline void ShrinkMemoryConfig() {
    MemConfig* config = Mem_GetConfig();
    config->root = 96;
    config->surfaces = 4;
    config->streaming = 8;
    config->texture = 16;
    config->frame = 8;
}

/// The small ranges for a boot of the whole program. It also holds the renderer's draw-item
/// block and instance buffers (29 MiB), the 68 MiB "Physics" zone and the eight physics worlds
/// (71 MiB) and the navigation world's tile pools, tile table and static mesh (about 22 MiB);
/// the sound kit's heap (66.5 MiB, made before them) then fits as well. The particle server
/// takes 120 MiB more (its frame rings, state and read-back blocks), nearly all untouched.
inline void ShrinkMemoryConfigForProgram() {
    ShrinkMemoryConfig();
    Mem_GetConfig()->root = 504;
}

/// Memory started once per process with the small ranges.
inline void StartSmallMemory() {
    static bool started = [] {
        ShrinkMemoryConfig();
        Mem_Startup();
        return true;
    }();
    (void)started;
}

/// A fuzz target's zone, made once: memory started with the small ranges and the heap stack
/// left empty. The start-up leaves its root heap current, so libFuzzer's own records made after
/// it would land where the leak check neither tracks nor scans, and those made before it (inputs
/// refused early) would look leaked at exit. Only the callback's scope pushes the zone.
inline HeapZone* FuzzHeapZone(const char* name) {
    static HeapZone* zone = [name] {
        StartSmallMemory();
        while (Mem_GetHeapStackDepth() > 0) Mem_PopHeap();
        constexpr uint32_t kBytes = 16u << 20;
        static uint64_t* block = new uint64_t[kBytes / 8];
        return Mem_CreateHeap(block, kBytes, name, nullptr);
    }();
    return zone;
}

} // namespace testsupport
