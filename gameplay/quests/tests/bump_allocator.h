// Frame memory for list results in tests and fuzz targets: bumps through one block, frees nothing.
#pragma once

#include "core/memory/allocator_interface.h"

#include <cstdint>
#include <cstdlib>

namespace questtest {

class BumpAllocator final : public tb::AllocatorInterface {
public:
    explicit BumpAllocator(size_t bytes = 1 << 20)
        : base_(static_cast<uint8_t*>(std::aligned_alloc(64, bytes))), size_(bytes) {}
    ~BumpAllocator() { std::free(base_); }
    void* Allocate(uint32_t size, uint32_t alignment, const char*) override {
        const size_t start = (used_ + alignment - 1) & ~size_t(alignment - 1);
        if (start + size > size_) return nullptr;
        used_ = start + size;
        return base_ + start;
    }
    void Free(void*) override {}
    bool CanFree() override { return false; }
    void Reset() { used_ = 0; }

private:
    uint8_t* base_;
    size_t size_;
    size_t used_ = 0;
};

} // namespace questtest
