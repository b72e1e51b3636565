/*
 * Tests small conversions and one parser against hand-computed values: packed numbers, point and
 * matrix helpers, and the lookup of record names in a UI data file. The packing cases cover
 * rounding, saturation and the bits kept when a value does not fit. For the lookup, UiFile
 * assembles a valid image in memory, and the test then cuts or patches copies of it to check that
 * bad offsets give an empty string.
 */
#include "gameobjects/go_small_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(PackedValues, FixedPointNormalsAndHalves) {
    struct Fixed {
        float x;
        uint16_t stored;
        int32_t returned;
    };
    // The values fit x * 640 + 0.5 truncated toward zero: -1.0 gives -639.5, so -639 is returned
    // and its low 16 bits, 0xFD81, are stored. The return value keeps what the 16-bit field loses,
    // as with 1e30, which saturates to INT32_MAX.
    for (const Fixed& c : {Fixed{1.0f, 640, 640}, Fixed{0.0f, 0, 0}, Fixed{-1.0f, 0xFD81, -639},
                           Fixed{102.3984375f, 0xFFFF, 65535}, Fixed{1e30f, 0xFFFF, INT32_MAX}}) {
        uint16_t out = 0;
        EXPECT_EQ(PackFixed16(&out, c.x), c.returned) << c.x;
        EXPECT_EQ(out, c.stored) << c.x;
    }
    EXPECT_EQ(UnpackFixed16(640), 1.0f);
    EXPECT_EQ(UnpackFixed16(0xFFFF), 102.3984375f); // unsigned

    int8_t bytes[4];
    const float v[4] = {1.0f, -1.0f, 0.5f, 0.0f};
    PackNormal8(bytes, v);
    // 0.5 * 127 is 63.5, which truncates to 63.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{127, -127, 63, 0}));
    // Truncation toward zero, and the low byte of the saturated value out of range (NaN 0).
    const float far[4] = {-0.999f, 1e30f, -1e30f, std::nanf("")};
    PackNormal8(bytes, far);
    // 1e30 saturates to 0x7FFFFFFF, whose low byte 0xFF reads as -1; -1e30 saturates to
    // 0x80000000, whose low byte is 0.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{-126, -1, 0, 0}));
    float unit[4];
    UnpackNormal8(unit, bytes);
    // Unpacking rescales to unit length, so the bytes -126, -1, 0, 0 need not have had length one.
    EXPECT_NEAR(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2] + unit[3] * unit[3], 1.0f, 1e-5f);
    const int8_t zeros[4] = {0, 0, 0, 0};
    // A zero vector has no length to divide by and must come back as zeros, not NaN.
    UnpackNormal8(unit, zeros);
    for (float c : unit) EXPECT_EQ(c, 0.0f);

    struct Half {
        float x;
        uint16_t bits;
    };
    // 1 + 2^-11 lies half a step above 1.0: truncated, not rounded up.
    for (const Half& c :
         {Half{1.0f, 0x3C00}, Half{-2.0f, 0xC000}, Half{1.0f + 0x1p-11f, 0x3C00}, Half{0.5f, 0x3800}}) {
        uint16_t field = 0;
        StoreHalfFloat(&field, c.x);
        EXPECT_EQ(field, c.bits) << c.x;
    }
}

TEST(RecordHelpers, PointsTakeWOneAndColumnScalesReachTheTranslationRow) {
    Vec4 p = ToPoint({1.5f, -2.0f, 3.0f});
    float lanes[4];
    for (int i = 0; i < 4; ++i) lanes[i] = Vec4_GetLane(p, i);
    EXPECT_EQ(std::vector<float>(lanes, lanes + 4), (std::vector<float>{1.5f, -2.0f, 3.0f, 1.0f}));

    Mat44 m = Mat44_FromRows(Vec4_Set(1, 2, 3, 4), Vec4_Set(5, 6, 7, 8), Vec4_Set(9, 10, 11, 12),
                             Vec4_Set(13, 14, 15, 16));
    // One factor per column, with row 3 included: 13, 14, 15, 16 becomes 26, -14, 0, 8.
    ScaleMatrixColumns(&m, Vec4_Set(2, -1, 0, 0.5f));
    for (int row = 0; row < 4; ++row) {
        const float base = float(row * 4);
        EXPECT_EQ(Mat44_Get(m, row, 0), (base + 1) * 2) << row;
        EXPECT_EQ(Mat44_Get(m, row, 1), -(base + 2)) << row;
        EXPECT_EQ(Mat44_Get(m, row, 2), 0.0f) << row;
        EXPECT_EQ(Mat44_Get(m, row, 3), (base + 4) * 0.5f) << row;
    }
}

// A UI data file: header of 40 bytes, `entries` 8-byte entries, then records, then the string
// table with string entries {?, name offset} and the names.
std::vector<unsigned char> UiFile(const std::vector<std::string>& names) {
    const uint32_t entries = 2;
    // With two entries the records start at byte 12 + 28 + 16 = 56.
    std::vector<unsigned char> file(12 + 28 + 8 * entries, 0);
    auto put = [&](size_t at, uint32_t v) {
        if (file.size() < at + 4) file.resize(at + 4);
        std::memcpy(file.data() + at, &v, 4);
    };
    put(36, entries);
    // Records of 16 bytes (length in the low 24 bits, a tag in the high 8).
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t at = file.size();
        file.resize(at + 16);
        // The tag bits are set so that a reader that fails to mask them off sees a huge length.
        put(at, 16 | 0xAB000000u);
        put(at + 8, static_cast<uint32_t>(8 * i)); // string entry i
    }
    // The stored table offset counts from byte 12. With three names the records end at 104, so 92
    // is stored.
    const uint32_t table = static_cast<uint32_t>(file.size() - 12);
    put(28, table);
    const size_t tableAt = file.size();
    file.resize(tableAt + 8 * names.size());
    // Name offsets count from the start of the table, past its entries: for Menu, Wallet and Map
    // they are 24, 29 and 36.
    uint32_t nameAt = static_cast<uint32_t>(8 * names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        put(tableAt + 8 * i + 4, nameAt);
        file.insert(file.end(), names[i].begin(), names[i].end());
        file.push_back(0);
        nameAt += static_cast<uint32_t>(names[i].size() + 1);
    }
    return file;
}

TEST(UiDataFile, RecordNamesAndEveryOutOfRangeOffset) {
    const std::vector<std::string> names = {"Menu", "Wallet", "Map"};
    std::vector<unsigned char> file = UiFile(names);
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(UiDataFile_RecordName(file.data(), file.size(), n), names[n]);
    // Past the last record, a truncated file, a zero or huge length, a wild offset: "".
    EXPECT_STREQ(UiDataFile_RecordName(file.data(), file.size(), 50), "");
    // Dropping two bytes removes the final zero and the last letter of "Map".
    EXPECT_STREQ(UiDataFile_RecordName(file.data(), file.size() - 2, 2), ""); // name not terminated
    // 20 bytes end inside the 40-byte header, before the table offset and the entry count.
    EXPECT_STREQ(UiDataFile_RecordName(file.data(), 20, 0), "");
    struct Patch {
        size_t at;
        uint32_t value;
    };
    // Offset 56 is the length of record 0, which must be stepped over to reach record 1. 28 is the
    // table offset, 36 the entry count, whose product with 8 exceeds 32 bits, and 80 the string
    // entry offset of record 1 (72 + 8).
    for (const Patch& p : {Patch{56, 0}, Patch{56, 0xFFFFFF}, Patch{28, 0xFFFFFFF0u}, Patch{36, 0x7FFFFFFF},
                           Patch{80, 0xFFFFFF00u}}) {
        std::vector<unsigned char> broken = file;
        std::memcpy(broken.data() + p.at, &p.value, 4);
        EXPECT_STREQ(UiDataFile_RecordName(broken.data(), broken.size(), 1), "") << p.at;
    }
}

} // namespace
