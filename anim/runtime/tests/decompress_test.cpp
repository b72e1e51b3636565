#include "anim/runtime/command_block.h"
#include "anim/runtime/decompress.h"

#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace CorvelAnim;
namespace build = tools::anim;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

// A key-cache header with its pose buffers, aligned like the work buffer's blocks.
struct alignas(16) Cache {
    uint8_t header[kKeyEntriesOffset + 32 * 16] = {};
    uint8_t joints[48 * 9 + 8] = {};
    uint8_t floats[64 + 48 + 8] = {};
    Cache() {
        uint8_t* j = joints;
        uint8_t* f = floats;
        std::memcpy(header + kHeaderJointBuffer, &j, sizeof(j));
        std::memcpy(header + kHeaderFloatBuffer, &f, sizeof(f));
    }
    float* Entry(uint32_t i, uint32_t column) {
        return reinterpret_cast<float*>(header + kKeyEntriesOffset + 32 * i + 16 * column);
    }
};

// A block of one command followed by End, its table appended at a 16-byte offset.
std::vector<uint16_t> Block(uint8_t op, std::vector<uint16_t> operands, const std::vector<uint8_t>& table,
                            uint32_t tableOperand) {
    std::vector<uint16_t> block;
    block.push_back(CommandWord(op, static_cast<uint32_t>(operands.size())));
    const size_t tableWord = (operands.size() + 2 + 7) / 8 * 8;
    operands[tableOperand] = static_cast<uint16_t>(2 * tableWord); // base 0: the block
    block.insert(block.end(), operands.begin(), operands.end());
    block.push_back(kOpEnd);
    block.resize(tableWord + (table.size() + 1) / 2);
    std::memcpy(block.data() + tableWord, table.data(), table.size());
    return block;
}
constexpr uint16_t kHeaderLocation = 3; // base 3, offset 0

TEST(Decompress, HalfKeysDoNotResolveTheirUnusedTableWord) {
    // The table word of a half-float decode is not checked at load; naming the null base (2)
    // it must not be turned into an address (found by the clip fuzz target).
    Cache cache;
    const uint16_t half1 = 0x3C00, half2 = 0x4000, half3 = 0xC200; // 1, 2, -3
    uint8_t* entry = cache.header + kKeyEntriesOffset;
    std::memcpy(entry + 2, &half1, 2);
    std::memcpy(entry + 4, &half2, 2);
    std::memcpy(entry + 6, &half3, 2);
    const uint16_t operands[4] = {1, 3, 2 | 120, 0};
    const BaseTable bases = CorvelAnim_MakeBaseTable(nullptr, nullptr, nullptr, cache.header);
    CorvelAnim_OpDecompressKeys(operands, &bases, kOpDecompress3VecFloat16);
    float v[4];
    std::memcpy(v, entry, sizeof v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], -3.0f);
}

TEST(Decompress, HalfBitTable) {
    const struct {
        uint16_t half;
        uint32_t bits;
    } cases[] = {
        {0x3C00, Bits(1.0f)},      {0xC000, Bits(-2.0f)},    {0x7C00, Bits(65536.0f)},
        {0xFC00, Bits(-65536.0f)}, {0x7E00, Bits(98304.0f)}, // NaN reads as 65536 × 1.5
        {0x8000, 0x80000000u},     {0x0001, Bits(0x1p-24f)}, {0x03FF, Bits(1023 * 0x1p-24f)},
        {0x7BFF, Bits(65504.0f)},  {0x0400, Bits(0x1p-14f)},
    };
    for (const auto& c : cases) EXPECT_EQ(Bits(CorvelAnim_HalfToFloat(c.half)), c.bits) << std::hex << c.half;
}

// Every half through each path that widens three of them (the vector form, keys decoded in
// place, constants through an offset table) gives CorvelAnim_HalfToFloat's bits and a zero w;
// uncompressed constant vectors keep their bits.
TEST(Decompress, EveryHalfWidensAlikeOnEachPath) {
    constexpr uint32_t kBatch = 2040; // a multiple of eight, inside a count word and a 16-bit offset
    std::vector<uint8_t> column(16 * kBatch), table(2 * kBatch + 12 * kBatch), joints(16 * kBatch);
    const uint8_t* jointBuffer = joints.data();
    Cache cache;
    std::memcpy(cache.header + kHeaderJointBuffer, &jointBuffer, sizeof(jointBuffer));
    const BaseTable bases = CorvelAnim_MakeBaseTable(table.data(), nullptr, nullptr, cache.header);
    for (uint32_t first = 0; first < 65536; first += kBatch) {
        const auto half = [&](uint32_t i, uint32_t lane) {
            const uint32_t h = (first + i) & 0xFFFF;
            return static_cast<uint16_t>(lane == 0 ? h : lane == 1 ? h ^ 0x8001 : ~h);
        };
        for (uint32_t i = 0; i < kBatch; ++i) {
            const uint16_t offset = static_cast<uint16_t>(16 * i);
            std::memcpy(&table[2 * i], &offset, 2);
            std::memset(&column[16 * i], 0xAB, 16);
            for (uint32_t lane = 0; lane < 3; ++lane) {
                const uint16_t h = half(i, lane);
                std::memcpy(&column[16 * i + 2 + 2 * lane], &h, 2);
                std::memcpy(&table[2 * kBatch + 6 * i + 2 * lane], &h, 2);
            }
        }
        const uint16_t count[1] = {static_cast<uint16_t>(kBatch)};
        CorvelAnim_DecodeKeyColumns(count, kOpDecompress3VecFloat16, nullptr, column.data(), nullptr, 16);
        const uint16_t constOperands[3] = {static_cast<uint16_t>(kBatch), kHeaderLocation, 0};
        CorvelAnim_OpConstDecompress(constOperands, &bases, kOpConstDecompress3VecFloat16);
        for (uint32_t i = 0; i < kBatch; ++i) {
            float vector[4];
            CorvelAnim_HalfTripleToVector(&table[2 * kBatch + 6 * i], vector);
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const uint32_t want = lane < 3 ? Bits(CorvelAnim_HalfToFloat(half(i, lane))) : 0;
                uint32_t fromKey, fromConstant;
                std::memcpy(&fromKey, &column[16 * i + 4 * lane], 4);
                std::memcpy(&fromConstant, &joints[16 * i + 4 * lane], 4);
                ASSERT_EQ(Bits(vector[lane]), want) << std::hex << half(i, lane);
                ASSERT_EQ(fromKey, want) << std::hex << half(i, lane);
                ASSERT_EQ(fromConstant, want) << std::hex << half(i, lane);
            }
        }
    }
    // Uncompressed vectors: the 12 bytes as they are (not-a-number payloads too), then w = 0.
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t words[3] = {0x7FA00001u + i, 0x80000000u | i, 0x3F800000u + 7 * i};
        std::memcpy(&table[2 * 8 + 12 * i], words, 12);
    }
    std::memset(joints.data(), 0xAB, 16 * 8);
    const uint16_t vectorOperands[3] = {8, kHeaderLocation, 0};
    CorvelAnim_OpConstDecompress(vectorOperands, &bases, kOpConstDecompress3VecUncompressed);
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t got[4];
        std::memcpy(got, &joints[16 * i], 16);
        EXPECT_EQ(std::memcmp(got, &table[2 * 8 + 12 * i], 12), 0) << i;
        EXPECT_EQ(got[3], 0u) << i;
    }
}

TEST(Decompress, SmallestThreeExtremesAndLanes) {
    // Every stored component at its top value: 1 − Σ < 0, so the rebuilt lane is clamped.
    uint8_t record[6];
    const uint64_t top = uint64_t(0xFFFF) << 32 | uint64_t(0x7FFF) << 17 | uint64_t(0x7FFF) << 2 | 3;
    std::memcpy(record, &top, 6);
    float q[4];
    CorvelAnim_DecodeSmallestThree48(record, q);
    EXPECT_NEAR(q[3], std::sqrt(0x1p-126f), 1e-22f);
    EXPECT_FLOAT_EQ(q[0], 0xFFFF * (1.41421356f * 0x1p-16f) - 0.70710678f);

    const uint8_t d[4] = {15, 15, 30, 15};
    CorvelAnim_DecodeSmallestThree(~uint64_t(0) << 17 | uint64_t(3) << 17, d, q);
    EXPECT_EQ(q[3], 0.0f);
    const uint8_t zero[4] = {0, 0, 0, 0};
    CorvelAnim_DecodeSmallestThree(0, zero, q); // zero widths: −1/√2 each, index 0
    EXPECT_FLOAT_EQ(q[3], -0.70710678f);
    EXPECT_EQ(q[0], 0.0f);

    // Index 3 keeps the order; index 0 swaps lanes 0 and 3; the same fields otherwise.
    const uint64_t fields = uint64_t(40000) << 32 | uint64_t(9000) << 17 | uint64_t(20000) << 2;
    float keep[4], swapped[4];
    const uint64_t v3 = fields | 3, v0 = fields;
    std::memcpy(record, &v3, 6);
    CorvelAnim_DecodeSmallestThree48(record, keep);
    std::memcpy(record, &v0, 6);
    CorvelAnim_DecodeSmallestThree48(record, swapped);
    EXPECT_EQ(swapped[0], keep[3]);
    EXPECT_EQ(swapped[1], keep[1]);
    EXPECT_EQ(swapped[2], keep[2]);
    EXPECT_EQ(swapped[3], keep[0]);
}

// The builder's keys, placed in slots as the key fill leaves them, decode within one step.
TEST(Decompress, BuilderKeysDecodeWithinOneStep) {
    const uint8_t d[4] = {build::kRotationFieldBits, build::kRotationFieldBits, 2 * build::kRotationFieldBits,
                          build::kRotationFieldBits};
    const double step = std::sqrt(2.0) / (1 << build::kRotationFieldBits);
    for (int i = 0; i < 64; ++i) {
        const double a = i * 0.21, b = i * 0.37;
        std::array<double, 4> q = {std::sin(a) * std::cos(b), std::cos(a) * 0.3, std::sin(b) * 0.8,
                                   std::cos(a + b)};
        const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double& c : q) c /= n;
        const uint64_t key = build::EncodeRotation(q) << (64 - build::kRotationKeyBits);
        float got[4];
        CorvelAnim_DecodeSmallestThree(key, d, got);
        const double dot = got[0] * q[0] + got[1] * q[1] + got[2] * q[2] + got[3] * q[3];
        for (int c = 0; c < 4; ++c) EXPECT_NEAR((dot < 0 ? -1 : 1) * got[c], q[c], 2 * step) << i;

        // Halves z, y, x in stream order: the reversed 8 slot bytes put x at byte 2.
        const float v[3] = {float(std::sin(a) * 3), float(-b), float(a * 0.01)};
        const uint64_t stream = uint64_t(build::FloatToHalf(v[2])) << 48 |
                                uint64_t(build::FloatToHalf(v[1])) << 32 |
                                uint64_t(build::FloatToHalf(v[0])) << 16;
        uint8_t slot[8];
        std::memcpy(slot, &stream, 8);
        float out[4];
        CorvelAnim_HalfTripleToVector(slot + 2, out);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], v[c], std::fabs(v[c]) * 0x1p-11 + 0x1p-24) << i;
        EXPECT_EQ(out[3], 0.0f);
    }
}

// Range items through the operation: x of item 1 adds item 0's y (selector 2), both columns
// keep their own chains, the first item adds nothing.
TEST(Decompress, RangeDeltaChainsPerColumn) {
    Cache cache;
    std::vector<uint8_t> table(2 * 16 + 2 * 4);
    const auto record = [&](int i, float sx, float sy, float sz, float ox, float oy, float oz) {
        const uint64_t r0 = uint64_t(Bits(sx) >> 9 & 0x3FFFFF) << 42 |
                            uint64_t(Bits(sy) >> 10 & 0x1FFFFF) << 21 | (Bits(sz) >> 10 & 0x1FFFFF);
        const uint64_t r1 =
            uint64_t(Bits(ox) >> 10) << 42 | uint64_t(Bits(oy) >> 11) << 21 | (Bits(oz) >> 11);
        std::memcpy(table.data() + 16 * i, &r0, 8);
        std::memcpy(table.data() + 16 * i + 8, &r1, 8);
    };
    record(0, 0.5f, 0.25f, 1.0f, 1.0f, -2.0f, 0.0f);
    record(1, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    const uint8_t d0[4] = {8, 8, 16, 8};                            // no deltas
    const uint8_t d1[4] = {8 | 2 << 6, 8 | 1 << 6, 16, 8 | 3 << 6}; // x += y, y += x, z += z
    std::memcpy(table.data() + 32, d0, 4);
    std::memcpy(table.data() + 36, d1, 4);
    const auto key = [](uint64_t x, uint64_t y, uint64_t z) { return x << 56 | y << 48 | z << 40; };
    const uint64_t keys[2][2] = {{key(4, 8, 2), key(2, 0, 0)}, {key(1, 2, 3), key(0, 0, 1)}};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 2; ++c) std::memcpy(cache.Entry(i, c), &keys[i][c], 8);
    std::vector<uint16_t> block = Block(kOpDecompress3VecRange, {0x8002, kHeaderLocation, 0, 0}, table, 2);
    CorvelAnim_ExecuteCommands(block.data(), cache.header, nullptr, nullptr);
    // Item 0, column A: (0.5·4 + 1, 0.25·8 − 2, 1·2 + 0) = (3, 0, 2); column B: (2, −2, 0).
    const float expect[2][2][4] = {{{3, 0, 2, 0}, {2, -2, 0, 0}},
                                   {{1 + 0, 2 + 3, 3 + 2, 0}, {0 - 2, 0 + 2, 1 + 0, 0}}};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(cache.Entry(i, c)[k], expect[i][c][k]) << i << c << k;
}

// The run decoders (eight and four keys a step where the processor has them) give the
// single-key bits for narrow and wide fields, every way a field sits in the key's two words, an
// index shifted out of the key, shared and per-item descriptors, in place, key strides of 8, 16
// and 24, runs that end in each step size, random range records (infinities, not-a-numbers and
// subnormals among them), and range chains whose deltas read their own or other components.
TEST(Decompress, RunsMatchSingleKeysBitForBit) {
    uint64_t x = 0x2545F4914F6CDD1Dull;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    const auto bits = [](const uint8_t* v) {
        std::array<uint32_t, 4> b;
        std::memcpy(b.data(), v, 16);
        return b;
    };
    const uint8_t threeDescriptors[][4] = {{15, 15, 30, 15}, {20, 33, 53, 9}, {0, 7, 7, 31},
                                           {20, 11, 40, 21}, {31, 31, 62, 1}, {1, 30, 31, 30},
                                           {10, 10, 70, 5},  {30, 2, 33, 31}};
    constexpr uint32_t kThree = sizeof(threeDescriptors) / 4;
    // Own-component deltas (x and z), none, crossed (z from x), wide fields with own deltas, and
    // delta-free narrow forms with a field past the key and one of width 0.
    const uint8_t rangeDescriptors[][4] = {{16 | 64, 16, 32, 16 | 192},
                                           {16, 16, 32, 16},
                                           {10, 12, 22, 9 | 64},
                                           {40 | 64, 12, 52, 3 | 192},
                                           {0, 31, 31, 31},
                                           {31, 1, 60, 4},
                                           {5, 9, 70, 3},
                                           {12, 0, 12, 20}};
    const float start[4] = {0.25f, -3.0f, 7.5f, 0.0f};
    for (const uint32_t n : {4u, 11u, 16u, 21u, 31u}) {
        for (const uint32_t stride : {8u, 16u, 24u}) {
            const uint32_t outStride = stride < 16 ? 16 : stride;
            std::vector<uint8_t> keys(stride * n), out(outStride * n), perItem(4 * n), records(16 * n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t k = next(), r0 = next(), r1 = next();
                std::memcpy(&keys[stride * i], &k, 8);
                std::memcpy(&perItem[4 * i], threeDescriptors[i % 3], 4);
                std::memcpy(&records[16 * i], &r0, 8);
                std::memcpy(&records[16 * i + 8], &r1, 8);
            }
            for (uint32_t shared = 0; shared <= kThree; ++shared) {
                const uint8_t* d = shared < kThree ? threeDescriptors[shared] : perItem.data();
                const uint32_t per = shared < kThree ? 0 : 1;
                CorvelAnim_DecodeSmallestThreeKeys(n, keys.data(), stride, d, per, out.data(), outStride);
                std::vector<uint8_t> inPlace = keys;
                if (stride >= 16)
                    CorvelAnim_DecodeSmallestThreeKeys(n, inPlace.data(), stride, d, per, inPlace.data(),
                                                       stride);
                for (uint32_t i = 0; i < n; ++i) {
                    alignas(16) uint8_t want[16];
                    CorvelAnim_DecodeSmallestThree(LoadLe64(&keys[stride * i]), per == 0 ? d : d + 4 * i,
                                                   reinterpret_cast<float*>(want));
                    ASSERT_EQ(bits(&out[outStride * i]), bits(want))
                        << n << " " << stride << " " << shared << " " << i;
                    if (stride >= 16) ASSERT_EQ(bits(&inPlace[stride * i]), bits(want)) << n << " " << i;
                }
            }
            for (const auto& d : rangeDescriptors) {
                CorvelAnim_DecodeRangeKeys(n, keys.data(), stride, records.data(), d, false, start,
                                           out.data(), outStride);
                float prev[4];
                std::memcpy(prev, start, 16);
                for (uint32_t i = 0; i < n; ++i) {
                    alignas(16) uint8_t want[16];
                    CorvelAnim_DecodeRange(LoadLe64(&keys[stride * i]), &records[16 * i], d, prev,
                                           reinterpret_cast<float*>(want));
                    std::memcpy(prev, want, 16);
                    ASSERT_EQ(bits(&out[outStride * i]), bits(want))
                        << n << " " << stride << " " << int(d[0]) << " " << i;
                }
            }
        }
    }
}

TEST(Decompress, LogQuaternionsTakeRecordsInPairs) {
    Cache cache;
    // Record 0: A = (0, 0, 0, 1) for entry 0, B = (0, 1, 0, 0)·0.99997 for entry 1.
    std::vector<uint8_t> table(16);
    const int16_t values[8] = {0, 0, 0, 32767, 0, 0, 32767, 0}; // ax bx ay by az bz aw bw
    std::memcpy(table.data(), values, 16);
    cache.Entry(0, 0)[0] = 0.0f; // v = 0: E is the identity
    cache.Entry(0, 1)[2] = 0.5f;
    cache.Entry(1, 0)[0] = 0.0f;
    std::vector<uint16_t> block = Block(kOpPostDecompressQuatLog, {1, kHeaderLocation, 0, 0}, table, 2);
    CorvelAnim_ExecuteCommands(block.data(), cache.header, nullptr, nullptr);
    const float unit = 32767 * 0x1p-15f;
    EXPECT_EQ(cache.Entry(0, 0)[3], unit);
    EXPECT_EQ(cache.Entry(0, 0)[0], 0.0f);
    // Entry 0, column B: A ⊗ exp((0, 0, 0.5)) about z.
    float e[4];
    const float v[3] = {0, 0, 0.5f};
    CorvelAnim_ExpLog(v, e);
    EXPECT_NEAR(e[2], std::sin(0.5), 1e-5); // short polynomials
    EXPECT_NEAR(e[3], std::cos(0.5), 1e-5);
    EXPECT_NEAR(cache.Entry(0, 1)[2], unit * e[2], 1e-7);
    // The odd count still rewrote entry 1 with B: B ⊗ identity = B.
    EXPECT_EQ(cache.Entry(1, 0)[1], unit);
}

TEST(Decompress, ConstantsGoThroughOffsetTables) {
    Cache cache;
    // Two 48-bit smallest-three constants padded to a group of eight: padding targets scratch.
    std::vector<uint8_t> table(16 + 48);
    const uint16_t offsets[8] = {16, 48 + 16, 48 * 8, 48 * 8, 48 * 8, 48 * 8, 48 * 8, 48 * 8};
    std::memcpy(table.data(), offsets, 16);
    const uint64_t identity = uint64_t(0x8000) << 32 | uint64_t(0x4000) << 17 | uint64_t(0x4000) << 2 | 3;
    std::memcpy(table.data() + 16, &identity, 6);
    std::memcpy(table.data() + 22, &identity, 6);
    std::vector<uint16_t> block =
        Block(kOpConstDecompressQuat48SmallestThree, {2, kHeaderLocation, 0}, table, 2);
    CorvelAnim_ExecuteCommands(block.data(), cache.header, nullptr, nullptr);
    for (int j = 0; j < 2; ++j) {
        float q[4];
        std::memcpy(q, cache.joints + 48 * j + 16, 16);
        EXPECT_NEAR(q[3], 1.0f, 1e-4f);
        EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    }
}

TEST(Decompress, FillInCopiesOnlyInvalidChannels) {
    std::vector<uint8_t> set(48 * 4 + 48 + 8, 0);
    const uint64_t valid = uint64_t(0xA) << 60; // joints 0 and 2
    std::memcpy(set.data() + JointValidOffset(3), &valid, 8);
    std::vector<uint8_t> defaults(48 * 3, 7);
    CorvelAnim_FillInUndefined(1, 3, defaults.data(), set.data(), false);
    EXPECT_EQ(set[0], 0);  // below first: left alone
    EXPECT_EQ(set[48], 7); // joint 1 invalid: filled
    EXPECT_EQ(set[96], 0); // joint 2 valid
    EXPECT_EQ(LoadLe64(set.data() + JointValidOffset(3)), valid);
    std::vector<uint8_t> floats(16 + 48 + 8, 0);
    CorvelAnim_FillInUndefined(0, 0, defaults.data(), floats.data(), true);
    EXPECT_EQ(floats[0], 0);
    CorvelAnim_FillInUndefined(0, 3, defaults.data(), floats.data(), true);
    EXPECT_EQ(floats[8], 7);
    EXPECT_EQ(floats[12], 0);
}

} // namespace

namespace {

// Mirror across x: rotation (x, −y, −z, w), translation (−x, y, z), scale unchanged.
constexpr uint32_t kMirrorX =
    (0x8u << 4 | 0x0) | (0x1u << 4 | 0x9) << 8 | (0x2u << 4 | 0xA) << 16 | 0x3u << 24;

TEST(Flip, InPlaceAndSwapsWithValidBits) {
    std::vector<uint8_t> joints(48 * 5, 0);
    for (int j = 0; j < 4; ++j) {
        const float v[12] = {1.0f + j, 2, 3, 4, 0.1f * j, 0.2f, 0.3f, 0.9f, float(j), 5, 6, 7};
        std::memcpy(joints.data() + 48 * j, v, 48);
    }
    uint64_t valid = uint64_t(0xD) << 60;       // joints 0, 1, 3
    const uint8_t indexes[5] = {0, 4, 1, 2, 3}; // one in-place joint (+ the padding entry 4), swaps (1, 2)
    // and (3, 3)
    const uint32_t codes[4] = {kMirrorX, kMirrorX, kMirrorX, 0x3u << 24 | 0x33u << 16 | 0x33u << 8 | 0x33u};
    const std::vector<uint8_t> before = joints;
    CorvelAnim_Flip(1, 1, indexes, reinterpret_cast<const uint8_t*>(codes), joints.data(),
                    reinterpret_cast<uint8_t*>(&valid));
    float j0[12], j1[12], j2[12];
    std::memcpy(j0, joints.data(), 48);
    std::memcpy(j1, joints.data() + 48, 48);
    std::memcpy(j2, joints.data() + 96, 48);
    EXPECT_EQ(j0[4], 0.0f);
    EXPECT_EQ(j0[5], -0.2f);
    EXPECT_EQ(j0[8], -0.0f);
    EXPECT_EQ(j0[0], 1.0f);
    EXPECT_EQ(j0[11], 7.0f);
    // Joint 1 receives joint 2 mirrored and the other way round; one was invalid: both toggle.
    EXPECT_EQ(j1[8], -2.0f);
    EXPECT_EQ(j1[0], 3.0f);
    EXPECT_EQ(j2[8], -1.0f);
    EXPECT_EQ(valid, uint64_t(0xB) << 60);
    // Source index 3: translation 1.0, scale 0.0.
    std::vector<uint8_t> one(48 * 2, 0);
    uint64_t v2 = 0;
    const uint8_t idx[2] = {0, 1};
    const uint32_t sourceThree[2] = {codes[3], codes[3]};
    CorvelAnim_Flip(2, 0, idx, reinterpret_cast<const uint8_t*>(sourceThree), one.data(),
                    reinterpret_cast<uint8_t*>(&v2));
    EXPECT_EQ(LoadFloat(one.data() + 32), 1.0f);
    EXPECT_EQ(LoadFloat(one.data()), 0.0f);

    // Floats: (0, 2) swaps, (1, 1) negates, (3, 2) swaps negated; differing valid bits toggle.
    float f[4] = {1, 2, 3, 4};
    uint64_t fv = uint64_t(0x8) << 60; // channel 0 only
    const uint8_t pairs[6] = {0, 2, 1, 1, 3, 2};
    CorvelAnim_FlipFloats(3, pairs, reinterpret_cast<uint8_t*>(f), reinterpret_cast<uint8_t*>(&fv));
    EXPECT_EQ(f[0], 3.0f);
    EXPECT_EQ(f[1], -2.0f);
    EXPECT_EQ(f[2], -4.0f);
    EXPECT_EQ(f[3], -1.0f);
    EXPECT_EQ(fv, uint64_t(0x1) << 60); // 0 → 2 → 3
}

TEST(Euler, OrdersComposeAndWrapWithConstants) {
    // Item: order, unused, P at constants + 0, Q at constants + 16, output at joint 0's rotation,
    // angles at joint 1's scale x, y, z.
    for (uint16_t order = 0; order < 6; ++order) {
        std::vector<uint8_t> joints(48 * 2, 0);
        const float angles[3] = {30, -45, 60};
        std::memcpy(joints.data() + 48, angles, 12);
        std::vector<uint8_t> items(64 + 32, 0);
        const uint16_t item[8] = {order, 0, 0, 16, 16, 48, 52, 56};
        std::memcpy(items.data(), item, 16);
        const float identity[4] = {0, 0, 0, 1};
        const float turn[4] = {0, 0, 1, 0}; // Q: half a turn about z
        std::memcpy(items.data() + 64, identity, 16);
        std::memcpy(items.data() + 80, turn, 16);
        CorvelAnim_EulerToQuat(1, items.data(), joints.data());
        const double h[3] = {30 * M_PI / 360, -45 * M_PI / 360, 60 * M_PI / 360};
        const float qx[4] = {float(std::sin(h[0])), 0, 0, float(std::cos(h[0]))};
        const float qy[4] = {0, float(std::sin(h[1])), 0, float(std::cos(h[1]))};
        const float qz[4] = {0, 0, float(std::sin(h[2])), float(std::cos(h[2]))};
        const float* seq[6][3] = {{qy, qx, qz}, {qx, qy, qz}, {qz, qx, qy},
                                  {qx, qz, qy}, {qz, qy, qx}, {qy, qz, qx}};
        float t[4], e[4], r[4];
        CorvelAnim_QuatMul(seq[order][0], seq[order][1], t);
        CorvelAnim_QuatMul(t, seq[order][2], e);
        CorvelAnim_QuatMul(e, turn, r);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(LoadFloat(joints.data() + 16 + 4 * c), r[c], 1e-6) << order;
    }
}

} // namespace
