// What every game-object fuzz target starts with: the main thread, engine asserts that keep the
// input, a quiet log (WYRM_FUZZ_LOG keeps it), a small memory configuration and the hash-id nodes.
#pragma once

#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// A bounded reader over a fuzz input: past the end every read is 0.
struct GoFuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    void Bytes(void* out, size_t n) {
        const size_t take = at < size ? std::min(n, size - at) : 0;
        std::memset(out, 0, n);
        if (take > 0) std::memcpy(out, data + at, take);
        at += n;
    }
    template <typename T> T Get() {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }
};
