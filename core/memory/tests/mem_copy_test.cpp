#include "core/memory/mem_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Sizes around the 64-byte lines and offsets that put the head and tail anywhere in a line:
// every byte of the range arrives and none next to it is touched.
TEST(MemStreamCopy, CopiesExactlyTheRangeAtAnyAlignment) {
    const struct {
        size_t bytes, from, to;
    } cases[] = {
        {0, 0, 0},     {1, 0, 63},  {15, 3, 1},   {63, 0, 1},     {64, 0, 0},   {64, 5, 1},
        {65, 0, 63},   {127, 7, 9}, {128, 0, 32}, {1000, 13, 48}, {4096, 1, 0}, {70001, 17, 33},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> source(c.bytes + c.from), target(c.bytes + c.to + 128, 0xEE);
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 251);
        // The target's own alignment varies with the offset: start from a line boundary.
        auto* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(target.data()) + 63) & ~uintptr_t{63});
        const size_t lead = static_cast<size_t>(base - target.data());
        ASSERT_LE(lead + c.to + c.bytes, target.size());
        Mem_StreamCopy(base + c.to, source.data() + c.from, c.bytes);
        size_t wrong = 0, outside = 0;
        for (size_t i = 0; i < c.bytes; ++i) wrong += base[c.to + i] != source[c.from + i];
        for (size_t i = 0; i < target.size(); ++i) {
            const size_t at = i - lead;
            if (i < lead + c.to || at >= c.to + c.bytes) outside += target[i] != 0xEE;
        }
        EXPECT_EQ(wrong, 0u) << c.bytes << " bytes from " << c.from << " to " << c.to;
        EXPECT_EQ(outside, 0u) << c.bytes << " bytes from " << c.from << " to " << c.to;
    }
}

} // namespace
