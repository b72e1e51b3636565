// The texture pool's own names: block takes and give-backs by address (first fitting class,
// first index taken with the last moved into its place, give-backs at the end, double frees
// refused), the dictionary word, the key hash, the table sizes and the pool's areas.
#include "render/textures/texture_pool.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Which class and block an address is, or {-1, -1}.
struct Where {
    int32_t klass;
    int64_t block;
    bool operator==(const Where&) const = default;
};

// Walks the classes' address ranges and turns an address into class and block number. Null or an
// address outside the ranges gives {-1, -1}, which the takes below use as the expected result of a
// failed take.
Where Locate(const renTexturePool& pool, const void* address) {
    const auto* p = static_cast<const uint8_t*>(address);
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        const uint8_t* base = pool.ClassBase(c);
        const uint64_t size = kTexturePoolClasses[c].blockSize;
        if (p >= base && p < base + size * kTexturePoolClasses[c].blockCount) {
            // The division below rounds down, so without this check a pointer into the middle of a
            // block would pass as the block's start.
            EXPECT_EQ(static_cast<uint64_t>(p - base) % size, 0u);
            return {c, (p - base) / static_cast<int64_t>(size)};
        }
    }
    return {-1, -1};
}

// GoogleTest builds a new fixture object for each test, so each starts with full stacks; the exact
// block numbers below depend on that.
class TexturePoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TexturePool_Init(&pool_), &pool_); }
    void TearDown() override { TexturePool_Release(&pool_); }
    renTexturePool pool_;
};

TEST_F(TexturePoolTest, TakesFollowTheClassTableAndTheStackOrder) {
    struct Take {
        uint64_t size;
        Where expected;
    };
    // One fresh pool, in order.
    const Take takes[] = {
        {2048, {0, 0}},   {2049, {1, 0}}, {6000, {2, 0}},   {6000, {2, 5119}}, {100000, {-1, -1}},
        {90112, {11, 0}}, {1, {0, 255}},  {2048, {0, 254}}, {81921, {11, 3}},  {0, {0, 253}},
    };
    // Class 0 has 256 blocks: its first take gives block 0 and moves 255 to the front, so the
    // later takes of 1, 2048 and 0 bytes give 255, 254 and 253. The order of the rows therefore
    // matters. 100000 bytes fits no class and takes nothing.
    for (const Take& take : takes) {
        void* block = TexturePool_Alloc(&pool_, take.size);
        EXPECT_EQ(Locate(pool_, block), take.expected) << take.size << " bytes";
        EXPECT_EQ(block == nullptr, take.expected.klass < 0);
    }
    // Two of the 5120 blocks of class 2 were taken: 5120 - 2 = 5118.
    EXPECT_EQ(pool_.FreeBlocks(2), 5118u);
}

TEST_F(TexturePoolTest, AnExhaustedClassPassesToTheNext) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(Locate(pool_, TexturePool_Alloc(&pool_, 2048)).klass, 0);
    EXPECT_EQ(pool_.FreeBlocks(0), 0u);
    EXPECT_EQ(Locate(pool_, TexturePool_Alloc(&pool_, 2048)), (Where{1, 0}));
}

TEST_F(TexturePoolTest, GiveBacksGoToTheEndAndADoubleFreeIsRefused) {
    void* a = TexturePool_Alloc(&pool_, 6000); // block 0
    void* b = TexturePool_Alloc(&pool_, 6000); // block 5119
    ASSERT_EQ(Locate(pool_, b), (Where{2, 5119}));
    TexturePool_Free(&pool_, a);
    ASSERT_EQ(pool_.FreeBlocks(2), 5119u);
    // Two takes left 5118 entries at positions 0 to 5117, so the freed block 0 lands at position
    // 5118.
    EXPECT_EQ(pool_.FreeIndices(2)[5118], 0u) << "a freed block goes to the end of its stack";

    // The same block again, a block never taken, addresses outside every class: nothing moves.
    const void* refused[] = {a, pool_.ClassBase(2) + 6144 * 7, pool_.Range(0).begin, &refused};
    // The first two addresses are blocks of class 2 that are already free, so they raise the
    // refusal count. The other two, in the pool's area 0 and on the test's own stack, belong to no
    // class.
    for (const void* address : refused) TexturePool_Free(&pool_, address);
    EXPECT_EQ(pool_.FreeBlocks(2), 5119u);
    EXPECT_EQ(pool_.RefusedFrees(), 2u) << "the two blocks of class 2; outside addresses are not counted";
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c)
        if (c != 2) EXPECT_EQ(pool_.FreeBlocks(c), kTexturePoolClasses[c].blockCount) << c;

    // The refused block is not handed out twice: the takes run through the stack once.
    TexturePool_Free(&pool_, b);
    // With b back, the stack holds 5120 entries again. Had the second free of a been accepted,
    // block 0 would be in it twice and come out twice.
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < 5120; ++i)
        zeros += Locate(pool_, TexturePool_Alloc(&pool_, 6144)) == Where{2, 0};
    EXPECT_EQ(zeros, 1u);
    EXPECT_EQ(pool_.FreeBlocks(2), 0u);
}

TEST_F(TexturePoolTest, AreasSizesAndCounts) {
    TexturePoolRange range{};
    EXPECT_EQ(TexturePool_Range(&pool_, &range, 1), &range);
    EXPECT_EQ(range.begin, pool_.ClassBase(0));
    EXPECT_EQ(static_cast<uint64_t>(range.end - range.begin), kTexturePoolBytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(range.begin) % 256, 0u);
    TexturePool_Range(&pool_, &range, 0);
    EXPECT_EQ(static_cast<uint64_t>(range.end - range.begin), 25664u);
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        // The bounds are compared in bytes, two for each index of the class.
        const auto* indices = reinterpret_cast<const uint8_t*>(pool_.FreeIndices(c));
        EXPECT_GE(indices, range.begin);
        EXPECT_LE(indices + 2 * kTexturePoolClasses[c].blockCount, range.end);
        // A fresh stack ends with the class's highest block number, which is what the first take
        // moves to the front.
        EXPECT_EQ(pool_.FreeIndices(c)[kTexturePoolClasses[c].blockCount - 1],
                  kTexturePoolClasses[c].blockCount - 1);
    }
    EXPECT_EQ(TexturePool_BlockCount(), 25280u);
    // The results agree with count * 10 / 7 rounded down: 127360 / 7 = 18194.28 gives 18194, and 7
    // gives exactly 10.
    EXPECT_EQ(TextureHash_Capacity(12736), 18194u);
    EXPECT_EQ(TextureHash_Capacity(0), 0u);
    EXPECT_EQ(TextureHash_Capacity(7), 10u);
}

TEST(TexturePoolWords, HandleWordsRoundTrip) {
    const uint64_t address = 0x7FFF12345600ull;
    TextureHandleWord word = TextureHandleWord::Pack(address, 0x2ABCD);
    EXPECT_EQ(word.Address(), address);
    EXPECT_EQ(word.Index(), 0x2ABCDu);
    EXPECT_EQ(word.UseCount(), 0u);
    const uint64_t low = word.word;
    // 127 is the largest count that the 7 bits from bit 57 up can hold.
    for (int i = 0; i < 127; ++i) word.Acquire();
    EXPECT_EQ(word.UseCount(), 127u);
    EXPECT_EQ(word.Release(), low) << "release gives the low 57 bits as they were";
    EXPECT_EQ(word.UseCount(), 126u);
    EXPECT_EQ(word.Address(), address);
    EXPECT_EQ(word.Index(), 0x2ABCDu);
    // 0x7FFFF has 19 bits set; the top one is cut off, so it cannot spill into the rest of the
    // word.
    EXPECT_EQ(TextureHandleWord::Pack(address, 0x7FFFF).Index(), 0x3FFFFu) << "the index keeps 18 bits";
    // The shift binds tighter than the bitwise or, so the expected word is the packed one with a
    // count of 3 set from bit 57.
    EXPECT_EQ(TexturePool_Pack(address, 2048, 3), TextureHandleWord::Pack(address, 2048).word | 3ull << 57);
}

TEST(TexturePoolWords, KeyHashIsFnv1aFromItsBasis) {
    // A fixed result, so that a mistake shared by the function and the loop below would still
    // show.
    EXPECT_EQ(TextureKey_Hash(0x1122334455667788ull, 2048), 0xE9FBFF8B7F9092CFull);
    // FNV-1a from basis x prime is FNV-1 from the basis, times the prime.
    constexpr uint64_t kPrime = 0x100000001B3ull;
    const uint64_t keys[][2] = {{0, 0}, {0x1122334455667788ull, 2048}, {~0ull, 0xFFFFFFFFu}, {42, 90112}};
    for (const auto& k : keys) {
        uint64_t h = 0xCBF29CE484222325ull;
        // Eight key bytes and then four length bytes go in, lowest byte first, which makes twelve
        // steps; changing the order changes the hash.
        for (int i = 0; i < 8; ++i) h = (h * kPrime) ^ ((k[0] >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i) h = (h * kPrime) ^ ((k[1] >> (8 * i)) & 0xFF);
        EXPECT_EQ(TextureKey_Hash(k[0], static_cast<uint32_t>(k[1])), h * kPrime);
    }
}

} // namespace
