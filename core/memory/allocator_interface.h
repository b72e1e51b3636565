// The allocator interface of containers and systems that take memory from an exchangeable
// source, and the pool allocator over a MemPool.
#pragma once

#include <cstdint>

struct MemPool;

namespace tb {

class AllocatorInterface {
public:
    /// `tag` is the caller's label; the engine's allocators do not use it.
    virtual void* Allocate(uint32_t size, uint32_t alignment, const char* tag) = 0;
    virtual void Free(void* pointer) = 0;
    virtual bool CanFree() { return true; }

protected:
    AllocatorInterface() = default;
    ~AllocatorInterface() = default;
};

} // namespace tb

/// Hands out the blocks of one pool whatever size is asked; the pool's spin lock, when it is
/// shared, is the only lock.
class PoolAllocator : public tb::AllocatorInterface {
public:
    explicit PoolAllocator(MemPool* pool) : pool_(pool) {}
    void* Allocate(uint32_t size, uint32_t alignment, const char* tag) override;
    void Free(void* pointer) override;
    MemPool* Pool() const { return pool_; }

private:
    MemPool* pool_;
};
