// The save bit stream: most significant bit first in big-endian words, refusals at both ends.
#include "core/system/save_bit_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Packs 12 + 3 + 32 + 1 + 16 bits = 64, so the eight bytes can be worked out by hand. The 32-bit
// field starts at bit 15: its top bit ends the byte 0x0F, and its other 31 bits plus the single 1
// make BD 5B 7D DF.
TEST(SaveBitStream, FieldsArePackedAsTheBigEndianBitString) {
    uint8_t bytes[16];
    std::memset(bytes, 0xAA, sizeof bytes);
    SaveBitWriter out(bytes, sizeof bytes);
    ASSERT_TRUE(out.WriteBits(0x020, 12));
    // Twelve bits round up to two bytes. Writing goes on after this call, so Finish must leave the
    // half-filled byte open for the next field.
    EXPECT_EQ(out.Finish(), 2u);
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1] & 0xF0, 0x00) << "then four zero bits";

    // Fields that straddle words, 32-bit fields, and a value wider than its field.
    ASSERT_TRUE(out.WriteBits(0xFFFFFFFFu, 3)); // only the low 3 bits
    ASSERT_TRUE(out.WriteBits(0xDEADBEEFu, 32));
    ASSERT_TRUE(out.WriteBits(1, 1));
    ASSERT_TRUE(out.WriteBytes("\x12\x34", 2));
    EXPECT_EQ(out.TotalBits(), 12u + 3 + 32 + 1 + 16);
    const uint32_t length = out.Finish();
    EXPECT_EQ(length, 8u);
    const uint8_t expected[8] = {0x02, 0x0F, 0xBD, 0x5B, 0x7D, 0xDF, 0x12, 0x34};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(expected, expected + 8));

    // Reads back with the same field widths, except that the two bytes come out as 8-bit fields,
    // since byte writes and bit writes share one layout.
    SaveBitReader in(bytes, length);
    struct Field {
        int32_t bits;
        uint32_t value;
    } fields[] = {{12, 0x020}, {3, 7}, {32, 0xDEADBEEFu}, {1, 1}, {8, 0x12}, {8, 0x34}};
    for (const Field& f : fields) {
        uint32_t v = 0;
        ASSERT_TRUE(in.Read(f.bits, &v)) << f.bits;
        EXPECT_EQ(v, f.value) << f.bits;
    }
    EXPECT_EQ(in.BitsLeft(), 0u);
}

// The reader holds 40 bits, as does the writer further down. Each refusal is followed by a call
// that succeeds, which shows that the refused one moved nothing.
TEST(SaveBitStream, NeitherEndIsPassed) {
    uint8_t bytes[5] = {0xFF, 0x00, 0xFF, 0x00, 0x81};
    SaveBitReader in(bytes, sizeof bytes);
    uint32_t v = 7;
    EXPECT_FALSE(in.Read(41, &v)) << "more than a field";
    EXPECT_FALSE(in.Read(0, &v));
    ASSERT_TRUE(in.Read(32, &v));
    EXPECT_EQ(v, 0xFF00FF00u);
    EXPECT_FALSE(in.Read(9, &v));
    EXPECT_EQ(v, 0xFF00FF00u) << "a refused read leaves the value";
    EXPECT_EQ(in.BitsRead(), 32u) << "and consumes nothing";
    // The third argument is an offset from the current position: 32 + 4 = 36, so bits 36 to 39 are
    // read. With offset 7 and two bits the end would be 41, past the 40 there are.
    ASSERT_TRUE(in.Peek(4, &v, 4));
    EXPECT_EQ(v, 1u) << "a peek past 4 bits reads the low nibble of the last byte";
    EXPECT_FALSE(in.Peek(2, &v, 7)) << "a peek past the end";
    EXPECT_EQ(in.BitsRead(), 32u) << "peeks consume nothing";
    uint8_t two[2];
    EXPECT_FALSE(in.ReadBytes(two, 2));
    ASSERT_TRUE(in.Read(8, &v));
    EXPECT_EQ(v, 0x81u) << "a last byte that is not a whole word";
    EXPECT_EQ(in.ReadBits(1), 0u);
    SaveBitReader none;
    EXPECT_FALSE(none.Read(1, &v));

    uint8_t out[5] = {};
    SaveBitWriter writer(out, sizeof out);
    ASSERT_TRUE(writer.WriteBits(0xFFFFFFFFu, 32));
    ASSERT_TRUE(writer.WriteBits(0x7F, 7));
    // 39 bits are in use, so two more would make 41. The single bit written below still fits and
    // completes the last byte as 0xFF.
    EXPECT_FALSE(writer.WriteBits(0, 2)) << "past the capacity";
    EXPECT_FALSE(writer.WriteBytes("x", 1));
    EXPECT_FALSE(writer.WriteBits(0, 33));
    ASSERT_TRUE(writer.WriteBits(1, 1));
    EXPECT_EQ(writer.Finish(), 5u);
    EXPECT_EQ(out[4], 0xFF);
    SaveBitWriter closed;
    EXPECT_FALSE(closed.WriteBits(1, 1));
    EXPECT_EQ(closed.Finish(), 0u);
}

} // namespace
