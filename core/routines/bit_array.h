// A bit array over 32-bit words whose storage belongs to its owner. Only SetBit is safe
// against other threads setting bits of the same array; the rest need the owner's order.
#pragma once

#include <cstdint>

namespace tb {

struct BitArray {
    uint32_t* words; ///< bit i lives in word i / 32 at position i % 32
    uint32_t bitCount;

    static constexpr uint32_t WordCount(uint32_t bitCount) { return (bitCount + 31) / 32; }
    uint32_t WordCount() const { return WordCount(bitCount); }

    /// Zeroes the array's words, nothing beyond.
    void ClearAll();
    /// Sets the bit with one atomic read-modify-write. Any thread.
    void SetBit(uint32_t index);
    void ClearBit(uint32_t index);
    bool TestBit(uint32_t index) const;
    /// False for an empty array.
    bool AnySet() const;
};

} // namespace tb
