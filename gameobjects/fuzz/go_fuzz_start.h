// What every game-object fuzz target starts with: the main thread, engine asserts that keep the
// input, a quiet log (WYRM_FUZZ_LOG keeps it), a small memory configuration and the hash-id nodes.
#pragma once

#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"

#include <cstdio>
#include <cstdlib>

inline void GoFuzz_Start() {
    Thread_RegisterMain();
    // An engine assert is a fault of ours: the input is kept.
    tb::SetAssertHandler([](const tb::AssertionReport& report) {
        std::fprintf(stderr, "ASSERT %s: %s\n", report.site->expression, report.message);
        std::abort();
        return false;
    });
    tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : [](const char*) {});
    MemConfig* config = Mem_GetConfig();
    config->root = 64;
    config->surfaces = 1;
    config->streaming = 1;
    config->texture = 1;
    config->frame = 4;
    Mem_Startup();
    alignas(16) static unsigned char nodes[1 << 16];
    HashIdNodePool_Init(nodes, sizeof nodes);
}
