// The hash-id node pool of a test, benchmark or fuzz binary: one 1 MiB block for the process,
// set up by the first caller. Setting the pool up again would forget the nodes that trees
// already hold, so every caller in a binary goes through here.
#pragma once

#include "core/text/hash_id_tree.h"

#include <cstdint>
#include <cstdlib>

namespace testsupport {

inline void StartHashIdNodePool() {
    static bool started = [] {
        constexpr int32_t kBytes = 1 << 20;
        HashIdNodePool_Init(std::aligned_alloc(16, kBytes), kBytes);
        return true;
    }();
    (void)started;
}

} // namespace testsupport
