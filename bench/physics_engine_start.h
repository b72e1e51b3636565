// Start-up of the benchmarks that run the engine's physics: memory, frame memory and the set-up's
// worlds, world 0 holding `bodies` bodies (the others the defaults). Once per process.
#pragma once

#include "core/memory/frame_allocator.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/threads/thread_init.h"
#include "engine/physics/physics_setup.h"
#include "testsupport/small_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace benchphysics {

inline void StartPhysicsEngine(uint32_t bodies) {
    ThreadInit_Run();
    testsupport::ShrinkMemoryConfig();
    Mem_GetConfig()->root = 224;
    Mem_Startup();
    if (!FrameRegion_Init(16u << 20)) {
        std::fprintf(stderr, "the frame memory could not start\n");
        std::abort();
    }
    static physics::PoolLimits limits{};
    limits.maxRigidBodies = bodies;
    uint8_t settings[56];
    for (uint32_t w = 0; w < 7; ++w) {
        const physics::PoolLimits* ref = w == 0 ? &limits : nullptr;
        std::memcpy(settings + 8 * w, &ref, 8);
    }
    Physics_CreateInHeapScope(settings, [](const void*, uint32_t) { return true; });
}

} // namespace benchphysics
