/*
 * Checks the byte-order loads, stores and swaps against byte patterns written out by hand, at 16,
 * 32 and 64 bits. Addresses one byte into a buffer make the accesses unaligned, and filler bytes
 * around each store reveal a write that strays.
 */
#include "core/system/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The leading 0xEE is not part of any expected value, so a load that starts one byte early shows
// up.
constexpr uint8_t kBytes[9] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteOrder, LoadsFromUnalignedBytesInEitherOrder) {
    const uint8_t* odd = kBytes + 1; // misaligned for every width
    EXPECT_EQ(LoadLe16(odd), 0x0201u);
    EXPECT_EQ(LoadLe32(odd), 0x04030201u);
    EXPECT_EQ(LoadLe64(odd), 0x0807060504030201ull);
    EXPECT_EQ(LoadBe16(odd), 0x0102u);
    EXPECT_EQ(LoadBe32(odd), 0x01020304u);
    EXPECT_EQ(LoadBe64(odd), 0x0102030405060708ull);
}

TEST(ByteOrder, StoresWriteOnlyTheirWidthAndReadBack) {
    struct Row {
        int width;
        bool little;
        uint8_t expected[10];
    };
    const Row rows[] = {
        {2, true, {0xAA, 0x08, 0x07, 0xAA}},
        {4, true, {0xAA, 0x08, 0x07, 0x06, 0x05, 0xAA}},
        {8, true, {0xAA, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xAA}},
        {2, false, {0xAA, 0x07, 0x08, 0xAA}},
        {4, false, {0xAA, 0x05, 0x06, 0x07, 0x08, 0xAA}},
        {8, false, {0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA}},
    };
    constexpr uint64_t kValue = 0x0102030405060708ull;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << (row.little ? " little" : " big"));
        uint8_t buffer[10];
        std::memset(buffer, 0xAA, sizeof buffer);
        uint8_t* at = buffer + 1;
        uint64_t back = 0;
        // The sign carries the byte order, so one switch covers both: 4 is little-endian 32-bit,
        // -4 is big-endian 32-bit.
        switch (row.width * (row.little ? 1 : -1)) {
        case 2: StoreLe16(at, uint16_t(kValue)); back = LoadLe16(at); break;
        case 4: StoreLe32(at, uint32_t(kValue)); back = LoadLe32(at); break;
        case 8: StoreLe64(at, kValue); back = LoadLe64(at); break;
        case -2: StoreBe16(at, uint16_t(kValue)); back = LoadBe16(at); break;
        case -4: StoreBe32(at, uint32_t(kValue)); back = LoadBe32(at); break;
        default: StoreBe64(at, kValue); back = LoadBe64(at); break;
        }
        // Width plus 2 takes in the 0xAA on either side of the stored bytes; the unused tail of
        // expected is zero and must stay out of the comparison.
        EXPECT_EQ(0, std::memcmp(buffer, row.expected, size_t(row.width) + 2));
        // Shifting a 64-bit value by 64 is undefined, so width 8 gets its mask directly. For width
        // 2 the mask is 0xFFFF and the value read back is 0x0708.
        const uint64_t mask = row.width == 8 ? ~0ull : (1ull << (8 * row.width)) - 1;
        EXPECT_EQ(back, kValue & mask);
    }
}

TEST(ByteOrder, SwapsReverseTheBytes) {
    // Being static assertions, these also require the swaps to be usable in constant expressions.
    static_assert(ByteSwap16(0x1122u) == 0x2211u);
    static_assert(ByteSwap32(0x11223344u) == 0x44332211u);
    static_assert(ByteSwap64(0x1122334455667788ull) == 0x8877665544332211ull);
    EXPECT_EQ(ByteSwap32(LoadLe32(kBytes + 1)), LoadBe32(kBytes + 1));
}

} // namespace
