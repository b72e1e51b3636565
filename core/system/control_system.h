// The base of the engine's controller objects: two zeroed 88-byte working blocks and a
// reference to the controlled data. Derived controllers construct it first. Owned and used
// by one thread at a time.
#pragma once

#include <cstdint>

class sysControlSystem {
public:
    static constexpr uint32_t kWorkingBlockBytes = 88;

    /// `data` is not owned and may be null. Allocates both blocks, zero-filled.
    explicit sysControlSystem(void* data);
    /// Releases each block that is not null.
    virtual ~sysControlSystem();
    sysControlSystem(const sysControlSystem&) = delete;
    sysControlSystem& operator=(const sysControlSystem&) = delete;

    void* Data() const { return data_; }
    uint8_t* WorkingBlock(int index) const { return blocks_[index]; }

protected:
    uint8_t mode_ = 32;
    void* data_;
    uint64_t word0_ = 0;
    uint8_t* blocks_[2] = {nullptr, nullptr};
    uint64_t word1_ = 0;
    uint64_t word2_ = 0;
};
