// A frame stack for the calling thread while the record lives, as the main thread has one: code
// under test (or measured) that takes frame-stack memory finds it there.
#pragma once

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"

#include <cstdint>
#include <memory>

namespace testsupport {

class ThreadFrameStack {
public:
    explicit ThreadFrameStack(uint32_t bytes) : block_(new uint64_t[(bytes + 7) / 8]) {
        AllocScope_Push(&scope_, AllocScope_Current(), kAllocScopeKindThread);
        FrameStack_Init(&stack, block_.get(), bytes);
        scope_.frameStack = &stack;
    }
    ~ThreadFrameStack() { Mem_PopAllocScope(&scope_); }
    ThreadFrameStack(const ThreadFrameStack&) = delete;
    ThreadFrameStack& operator=(const ThreadFrameStack&) = delete;

    FrameStackAllocator stack{};

private:
    AllocScope scope_{};
    std::unique_ptr<uint64_t[]> block_;
};

} // namespace testsupport
