// The memory a sound server needs in tests: small test ranges with room in the root heap for
// "WwiseHeap" (69.7 MB).
#pragma once

#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

namespace sound::wwise::testing {

inline void StartServerMemory() {
    static bool started = [] {
        testsupport::ShrinkMemoryConfig();
        Mem_GetConfig()->root = 160;
        return Mem_Startup();
    }();
    ASSERT_TRUE(started);
}

} // namespace sound::wwise::testing
