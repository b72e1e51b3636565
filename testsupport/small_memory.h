// Memory ranges small enough for a CI machine under AddressSanitizer, shared by the tests.
#pragma once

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

/// Memory started once per process with the small ranges.
inline void StartSmallMemory() {
    static bool started = [] {
        ShrinkMemoryConfig();
        Mem_Startup();
        return true;
    }();
    (void)started;
}

} // namespace testsupport
