// Our FastLZ coder: round trips at both levels over sizes around the literal run and the level
// boundary, hand-made blocks of each instruction kind (the level-2 long length and far
// distance among them), the room rules, and corrupt blocks, which are refused rather than
// decoded short.
#include "nav/tiles/fastlz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The generator is seeded from size and kind alone, so a failing size and kind fails again with
// the same bytes.
Bytes Data(size_t size, int kind) {
    Bytes out(size);
    std::mt19937 random(uint32_t(size * 31 + uint32_t(kind)));
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
        case 0:
            out[i] = 0;
            break; // one long run
        case 1:
            out[i] = uint8_t(random());
            break; // nothing repeats
        case 2:
            out[i] = uint8_t("terrain"[i % 7]);
            break; // a short pattern
        default:
            // Rows are 125 bytes long: row 0 (bytes 0 to 124) is filled with 63, rows 1 and 2
            // count 0 to 4 over and over, and row 3 (from byte 375) is 63 again. 125 is a multiple
            // of 5, so each counting row starts at 0.
            out[i] = uint8_t((i / 125) % 3 == 0 ? 63 : i % 5); // grid-like rows
        }
    }
    return out;
}

// The buffer is one byte longer than the capacity the decoder is told of, and that last byte must
// still be 0xEE afterwards. A refusal (-1) and an empty result (0) both return no bytes, so a
// caller that must tell them apart reads `size`.
Bytes Decode(const Bytes& block, int32_t capacity, int32_t* size) {
    Bytes out(size_t(capacity) + 1, 0xEE);
    *size = FastLZ_Decompress(block.data(), int32_t(block.size()), out.data(), capacity);
    EXPECT_EQ(out[size_t(capacity)], 0xEE) << "wrote past its room";
    out.resize(*size > 0 ? size_t(*size) : 0);
    return out;
}

TEST(FastLZ, RoundTripsAtBothLevelsAroundTheRunAndLevelBoundaries) {
    // 31, 32 and 33 lie around the longest literal run of 32; 65535 and 65536 lie around the size
    // where the level changes. The level is passed in here, so both are tried at each size.
    for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{31}, size_t{32}, size_t{33}, size_t{100},
                        size_t{4097}, size_t{65535}, size_t{65536}, size_t{200000}}) {
        for (int kind = 0; kind < 4; ++kind) {
            const Bytes data = Data(size, kind);
            for (int32_t level : {1, 2}) {
                Bytes block(static_cast<size_t>(FastLZ_MaxCompressedSize(int32_t(size))));
                const int32_t bytes =
                    FastLZ_Compress(level, data.data(), int32_t(size), block.data(), int32_t(block.size()));
                ASSERT_GT(bytes, 0) << size << " kind " << kind << " level " << level;
                // The level is stored less one in the top three bits: 0x02 >> 5 = 0 is level 1,
                // 0x22 >> 5 = 1 is level 2.
                EXPECT_EQ(block[0] >> 5, level - 1) << "the first byte's top bits name the level";
                // The decoder takes the block's length as its end, so the unused room must go
                // before decoding.
                block.resize(size_t(bytes));
                int32_t got = 0;
                EXPECT_EQ(Decode(block, int32_t(size), &got), data) << size << " kind " << kind;
                // Noise has nothing to pack, and below 100 bytes the fixed cost weighs too much
                // for this bound. At 100 bytes the block must be under 25.
                if (kind != 1 && size >= 100) EXPECT_LT(bytes, int32_t(size) / 4) << "repeats are packed";
            }
        }
    }
}

TEST(FastLZ, LevelTwoFromMoreThan65535Bytes) {
    EXPECT_EQ(FastLZ_LevelFor(65535), 1);
    EXPECT_EQ(FastLZ_LevelFor(65536), 2);
    FastLZCompressor compressor;
    // The compressor object is given no level, so the block's first byte shows which one it chose
    // from the size.
    for (int32_t size : {65535, 65536}) {
        const Bytes data = Data(size_t(size), 3);
        Bytes block(size_t(compressor.maxCompressedSize(size)));
        int32_t bytes = 0;
        ASSERT_EQ(compressor.compress(data.data(), size, block.data(), int32_t(block.size()), &bytes),
                  DT_SUCCESS);
        EXPECT_EQ(block[0] >> 5, size > 65535 ? 1 : 0) << size;
    }
}

// A match's top three bits are its length less 2, and its distance is stored less 1. So 0x80 0x02
// copies 4 + 2 = 6 bytes from 3 back, which turns abc into nine bytes. Code 7 adds a further
// length byte: 0xE0 0x0B copies 7 + 11 + 2 = 20, which with the first 'a' makes 21.
TEST(FastLZ, HandMadeBlocksOfEachInstruction) {
    const Bytes abc3 = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'};
    struct Case {
        const char* what;
        Bytes block;
        Bytes expected;
    };
    Bytes longL2 = {0x20, 'a', 0xE0, 0xFF, 0x24, 0x00};                     // 9 + 255 + 36 = 300 more
    Bytes far = {0x20, 'A', 0xE0};                                          // 'A', then 9000 more from 1 back
    for (int i = 0; i < 35; ++i) far.push_back(0xFF);                       // 8998 - 7 = 35 x 255 + 66
    // 0x7F 0xFF is the largest near offset, 8191, and says that two distance bytes follow: 0x032A
    // = 810, and 810 + 8191 + 1 = 9002. The output then holds 9001 'A' and one 'B', so 9002 back
    // is its very first byte.
    far.insert(far.end(), {0x42, 0x00, 0x00, 'B', 0x7F, 0xFF, 0x03, 0x2A}); // 'B', 5 from 9002 back
    Bytes farExpected(9001, 'A');
    farExpected.push_back('B');
    farExpected.insert(farExpected.end(), 5, 'A');
    const Case cases[] = {
        {"level 1: literals, then a short match", {0x02, 'a', 'b', 'c', 0x80, 0x02}, abc3},
        {"level 1: a long match (one extra length byte)", {0x00, 'a', 0xE0, 0x0B, 0x00}, Bytes(21, 'a')},
        {"level 2: the same short match", {0x22, 'a', 'b', 'c', 0x80, 0x02}, abc3},
        {"level 2: a long match whose length runs over 255", longL2, Bytes(301, 'a')},
        {"level 2: a far match past 8191 bytes", far, farExpected},
    };
    for (const Case& c : cases) {
        int32_t size = 0;
        EXPECT_EQ(Decode(c.block, 20000, &size), c.expected) << c.what;
    }
}

TEST(FastLZ, CorruptBlocksAreRefused) {
    struct Case {
        const char* what;
        Bytes block;
        int32_t capacity;
        int32_t result;
    };
    // Examples: 0x05 asks for 6 literals where 2 are left, and 0x20 0x05 reaches 6 back when only
    // 1 byte is out. 0x40 >> 5 = 2 would be level 3, which gives 0 and not -1.
    const Case cases[] = {
        {"a literal run past the block's end", {0x05, 'a', 'b'}, 100, -1},
        {"a match before the output's start", {0x00, 'a', 0x20, 0x05}, 100, -1},
        {"a match without its offset byte", {0x00, 'a', 0x20}, 100, -1},
        {"a level-1 long match without its length", {0x00, 'a', 0xE0}, 100, -1},
        {"a level-2 length that ends with the block", {0x20, 'a', 0xE0, 0xFF}, 1000, -1},
        {"a far match without its distance", {0x20, 'a', 0x7F, 0xFF, 0x00}, 100, -1},
        {"output past its room", {0x00, 'a', 0xE0, 0x0B, 0x00}, 10, -1},
        {"a first byte of level 3 gives nothing", {0x40, 'a'}, 100, 0},
    };
    for (const Case& c : cases) {
        int32_t size = 0;
        // The decoded bytes are not needed, but the call still checks the byte behind the room.
        Decode(c.block, c.capacity, &size);
        EXPECT_EQ(size, c.result) << c.what;
    }
    // Every proper prefix of a real block is refused or decodes short: never read past it.
    const Bytes data = Data(3000, 2);
    Bytes block(size_t(FastLZ_MaxCompressedSize(3000)));
    block.resize(size_t(FastLZ_Compress(1, data.data(), 3000, block.data(), int32_t(block.size()))));
    for (size_t cut = 1; cut < block.size(); ++cut) {
        // The prefix is copied to a vector of its own, so the rest of the block does not lie
        // behind the cut.
        const Bytes prefix(block.begin(), block.begin() + ptrdiff_t(cut));
        int32_t size = 0;
        Decode(prefix, 3000, &size);
        EXPECT_LT(size, 3000) << "cut at " << cut;
    }
}

TEST(FastLZ, RoomAndTheCompressorsChecks) {
    // max(66, n + n/20 + 1): the trunc(n x 1.05) rule gave 104 for 100, too little for a block
    // of literals (a run byte per 32).
    EXPECT_EQ(FastLZ_MaxCompressedSize(0), 66);
    EXPECT_EQ(FastLZ_MaxCompressedSize(100), 106);
    // 1000 + 50 + 1 = 1051, enough for the 1032 bytes that noise takes below.
    EXPECT_EQ(FastLZ_MaxCompressedSize(1000), 1051);
    const Bytes noise = Data(1000, 1);
    Bytes block(size_t(FastLZ_MaxCompressedSize(1000)));
    FastLZCompressor compressor;
    int32_t bytes = 0;
    ASSERT_EQ(compressor.compress(noise.data(), 1000, block.data(), int32_t(block.size()), &bytes),
              DT_SUCCESS);
    EXPECT_EQ(bytes, 1000 + 32) << "all literals: a run byte per 32";
    EXPECT_EQ(compressor.compress(noise.data(), 1000, block.data(), bytes - 1, &bytes), DT_FAILURE)
        << "a room too small is refused, not overrun";

    // Decompression succeeds only with the whole grids: three quarters of a tile cache's buffer.
    const Bytes grids = Data(300, 3);
    ASSERT_EQ(compressor.compress(grids.data(), 300, block.data(), int32_t(block.size()), &bytes),
              DT_SUCCESS);
    Bytes buffer(400);
    int32_t size = 0;
    // Three quarters of 400 is 300, just what the block decodes to; with 404 the grids would have
    // to be 303 bytes.
    EXPECT_EQ(compressor.decompress(block.data(), bytes, buffer.data(), 400, &size), DT_SUCCESS);
    EXPECT_EQ(size, 300);
    EXPECT_EQ(compressor.decompress(block.data(), bytes, buffer.data(), 404, &size), DT_FAILURE)
        << "a layer whose grids come out short is refused";
    const Bytes level3 = {0x40, 1, 2, 3};
    EXPECT_EQ(compressor.decompress(level3.data(), 4, buffer.data(), 400, &size), DT_FAILURE)
        << "a block of no level gives nothing, and nothing is a failure";
    EXPECT_EQ(size, 0);
}

} // namespace
