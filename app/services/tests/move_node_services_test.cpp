// The move-started script nodes' handles: a start that makes no node gives 0, and a stop or a
// query with a handle that names no running node (0, past the slots, a slot never used, a
// stale generation) does nothing and answers false.
#include "app/services/creatures/move_node_services.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MoveNodeServices, HandlesThatNameNoRunningNodeAreHarmless) {
    EXPECT_EQ(MoveNode_Start(nullptr, nullptr, nullptr), 0u) << "no owner";
    const uint64_t handles[] = {0, 65, ~0ull, 1, (uint64_t(7) << 32) | 3};
    for (uint64_t handle : handles) {
        MoveNode_Stop(handle, 0);
        MoveNode_Stop(handle, 1);
        EXPECT_FALSE(MoveNode_Running(handle)) << handle;
    }
}

} // namespace
