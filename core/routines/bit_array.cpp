/*
 * Splits a bit index into a word number and a position in that word, and clears or scans the array
 * a whole word at a time.
 */
#include "core/routines/bit_array.h"

#include "core/system/assert.h"

#include <atomic>
#include <cstring>

namespace tb {

void BitArray::ClearAll() {
    uint32_t count = WordCount();
    if (count != 0) std::memset(words, 0, count * sizeof(uint32_t));
}

void BitArray::SetBit(uint32_t index) {
    TB_ASSERT(index < bitCount, "bit %u of %u", index, bitCount);
    // Index 69 gives word 2 and mask 1 << 5 = 0x20; a plain |= could lose a bit another thread
    // sets in that word.
    std::atomic_ref<uint32_t>(words[index / 32]).fetch_or(1u << (index % 32));
}

void BitArray::ClearBit(uint32_t index) {
    TB_ASSERT(index < bitCount, "bit %u of %u", index, bitCount);
    words[index / 32] &= ~(1u << (index % 32));
}

bool BitArray::TestBit(uint32_t index) const {
    TB_ASSERT(index < bitCount, "bit %u of %u", index, bitCount);
    return (words[index / 32] >> (index % 32)) & 1u;
}

bool BitArray::AnySet() const {
    uint32_t count = WordCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (words[i] != 0) return true;
    }
    return false;
}

} // namespace tb
