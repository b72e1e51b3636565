// Memory for the lists a Lua function gathers before it pushes them: the thread's frame stack
// (given back when the function returns) where there is one, else heap blocks freed with it.
#pragma once

#include "core/memory/alloc_scope.h"
#include "core/memory/allocator_interface.h"
#include "core/memory/frame_stack.h"

#include <cstdlib>
#include <vector>

namespace systems {

class ListMemory final : public tb::AllocatorInterface {
public:
    ~ListMemory() {
        for (void* block : blocks_) std::free(block);
    }
    void* Allocate(uint32_t size, uint32_t alignment, const char* tag) override {
        if (hasFrame_) return frame_.Allocate(size, alignment, tag);
        const uint32_t align = alignment < sizeof(void*) ? uint32_t(sizeof(void*)) : alignment;
        void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
        if (block != nullptr) blocks_.push_back(block);
        return block;
    }
    void Free(void*) override {}
    bool CanFree() override { return false; }

private:
    tb::ScopedStandardBookmarkAllocator frame_;
    const bool hasFrame_ = FrameStack_Current() != nullptr;
    std::vector<void*> blocks_;
};

} // namespace systems
