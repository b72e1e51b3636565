/*
 * Checks the bit array, array, block layout and sorted key table against small inputs worked out
 * by hand. The layout tests run one lambda twice, first measuring and then filling, so that both
 * passes see the same reservations in the same order. The table tests get their data from
 * MakeTable, whose vector has to outlive the table and entry pointers taken from it.
 */
#include "core/routines/array.h"
#include "core/routines/bit_array.h"
#include "core/routines/sorted_key_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using tb::Array;
using tb::BitArray;
using tb::BlockLayout;
using tb::SortedKeyEntry;
using tb::SortedKeyTable;

TEST(BitArray, WordCountsAndClearAllStayInside) {
    const uint32_t counts[][2] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (const auto& c : counts) EXPECT_EQ(BitArray::WordCount(c[0]), c[1]) << c[0];

    uint32_t words[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // 33 bits need two words, so the third word is a guard that must keep its ones. Clearing goes
    // by whole words and also zeroes the 31 unused bits of word 1.
    BitArray bits{words, 33};
    bits.ClearAll();
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0xFFFFFFFFu);
    EXPECT_FALSE(bits.AnySet());
    // The guard word is still all ones, so AnySet would answer true if it looked at even one word
    // of this empty array.
    BitArray empty{words + 2, 0};
    empty.ClearAll();
    EXPECT_EQ(words[2], 0xFFFFFFFFu);
    EXPECT_FALSE(empty.AnySet());
}

TEST(BitArray, SetClearAndTest) {
    uint32_t words[3] = {};
    BitArray bits{words, 70};
    // These are both ends of word 0, the start of word 1 and a bit inside the last word: 69 is
    // word 2, position 5, hence 0x20 below.
    for (uint32_t index : {0u, 31u, 32u, 69u}) {
        bits.SetBit(index);
        EXPECT_TRUE(bits.TestBit(index)) << index;
    }
    EXPECT_EQ(words[0], 0x80000001u);
    EXPECT_EQ(words[1], 0x00000001u);
    EXPECT_EQ(words[2], 0x00000020u);
    EXPECT_FALSE(bits.TestBit(1));
    EXPECT_TRUE(bits.AnySet());
    bits.ClearBit(31);
    EXPECT_FALSE(bits.TestBit(31));
    EXPECT_EQ(words[0], 0x00000001u);
}

TEST(BitArray, ThreadsSetBitsOfOneWordTogether) {
    uint32_t words[4] = {};
    BitArray bits{words, 128};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&bits, t] {
            for (int round = 0; round < 1000; ++round) {
                // Thread t sets bits t, t + 4, t + 8 and so on, eight in each word, so the four
                // threads keep updating the same words and their masks together make 0xFFFFFFFF.
                for (uint32_t i = t; i < 128; i += 4) bits.SetBit(i);
            }
        });
    }
    // The plain reads below are free of races only once the threads have been joined.
    for (std::thread& thread : threads) thread.join();
    for (uint32_t word : words) EXPECT_EQ(word, 0xFFFFFFFFu);
}

TEST(Array, FillUsesTheValueFromBeforeTheCall) {
    uint64_t elements[5] = {1, 2, 3, 4, 5};
    Array::Fill(elements, elements + 5, &elements[2]); // the value lies inside the range
    for (uint64_t element : elements) EXPECT_EQ(element, 3u);
    uint64_t value = 9;
    Array::Fill(elements + 3, elements + 1, &value); // end below first: nothing
    // Element 1 still holds the 3 from the first fill, not the 9.
    EXPECT_EQ(elements[1], 3u);
}

TEST(Array, ReleaseStorage) {
    // The stray 7 and 9 would show a release that clears the fields without first looking for
    // storage.
    Array none{nullptr, 7, 9};
    Array::ReleaseStorage(none);
    EXPECT_EQ(none.count, 7u);
    EXPECT_EQ(none.capacity, 9u);
    // ReleaseStorage frees this block, so the test must not free it again.
    Array owned{std::malloc(64), 3, 8};
    Array::ReleaseStorage(owned);
    EXPECT_EQ(owned.items, nullptr);
    EXPECT_EQ(owned.count, 0u);
    EXPECT_EQ(owned.capacity, 0u);
}

TEST(BlockLayout, MeasureThenFill) {
    Array small{}, large{}, unused{};
    auto lay = [&](BlockLayout& layout) {
        layout.Reserve(small, 3, 4, 4);
        // Zero elements may still move the cursor from 12 to 16 for the alignment; the next
        // reservation needs that padding anyway, so the total is 32 either way.
        layout.Reserve(unused, 0, 72, 8);
        layout.Reserve(large, 1, 16, 8);
    };
    BlockLayout measure = BlockLayout::Measuring();
    lay(measure);
    EXPECT_EQ(measure.cursor, 32u); // 12 rounded up to 16, then 16
    EXPECT_EQ(measure.alignment, 8u);
    EXPECT_EQ(small.capacity, 3u);
    EXPECT_EQ(large.capacity, 1u);
    EXPECT_EQ(unused.capacity, 0u);
    // There is no block yet, so measuring may record capacities but no addresses.
    EXPECT_EQ(small.items, nullptr);

    // Size and alignment repeat what measuring found. A start aligned to less than 8 could change
    // the padding, and large would then not land at block + 16.
    alignas(8) unsigned char block[32];
    BlockLayout fill = BlockLayout::Filling(block);
    lay(fill);
    EXPECT_EQ(small.items, block);
    EXPECT_EQ(large.items, block + 16);
    // An empty reservation must keep its null pointer, even though the cursor holds a usable
    // address at that moment.
    EXPECT_EQ(unused.items, nullptr);
    EXPECT_EQ(fill.cursor, reinterpret_cast<uintptr_t>(block + 32));
    EXPECT_EQ(small.capacity, 3u); // as measured
}

TEST(BlockLayout, ReserveFillSetsTheCountOnlyWhenFilling) {
    Array handles{}, masks{};
    auto lay = [&](BlockLayout& layout) {
        layout.ReserveFill(handles, 4, uint64_t{0xABCDEF});
        layout.ReserveFill(masks, 3, uint32_t{0xFFFF});
    };
    BlockLayout measure = BlockLayout::Measuring();
    lay(measure);
    // The handles take 4 * 8 = 32 bytes and the masks 3 * 4 = 12; 32 is already a multiple of 4,
    // so no padding is added.
    EXPECT_EQ(measure.cursor, 44u);
    EXPECT_EQ(handles.count, 0u);
    alignas(8) unsigned char block[44] = {};
    BlockLayout fill = BlockLayout::Filling(block);
    lay(fill);
    EXPECT_EQ(handles.count, 4u);
    EXPECT_EQ(masks.count, 3u);
    // The two element sizes take different paths in ReserveFill: 8-byte values go through
    // Array::Fill, the 4-byte masks are copied one by one.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(handles.As<uint64_t>()[i], 0xABCDEFu);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(masks.As<uint32_t>()[i], 0xFFFFu);
}

// A table block: header, then entries whose keys are given.
std::vector<uint64_t> MakeTable(uint32_t first, const std::vector<uint64_t>& keys) {
    // Two 64-bit words hold the 16-byte header and three hold each 24-byte entry, so three keys
    // take 11 words. The word type also gives the keys their 8-byte alignment.
    std::vector<uint64_t> storage(2 + keys.size() * 3, 0);
    auto* table = reinterpret_cast<SortedKeyTable*>(storage.data());
    table->first = first;
    // The keys include those before first: {7, 8, 1, 5} with first = 2 leaves a count of 2.
    table->count = static_cast<uint32_t>(keys.size()) - first;
    for (size_t i = 0; i < keys.size(); ++i) {
        table->Entries()[i].key = keys[i];
        // Values number the entries of the whole table, which tells apart entries with equal keys.
        table->Entries()[i].value = static_cast<uint32_t>(100 + i);
    }
    return storage;
}

TEST(SortedKeyTable, FindCases) {
    struct Case {
        const char* name;
        uint32_t first;
        std::vector<uint64_t> keys;
        uint64_t key;
        int expectedIndex; // index within the range, -1 for null
    };
    // Only the searched range has to be sorted, so {7, 8, 1, 5} is valid with first = 2, and
    // looking for 7 there must give null.
    const Case cases[] = {
        {"empty range", 0, {}, 5, -1},
        {"first entry", 0, {2, 4, 6}, 2, 0},
        {"middle entry", 0, {2, 4, 6}, 4, 1},
        {"last entry", 0, {2, 4, 6}, 6, 2},
        {"between keys", 0, {2, 4, 6}, 5, -1},
        {"below every key", 0, {2, 4, 6}, 1, -1},
        {"above every key", 0, {2, 4, 6}, 7, -1},
        {"equal keys give the first", 0, {1, 3, 3, 3, 9}, 3, 1},
        {"unsigned order", 0, {1, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}, 0xFFFFFFFFFFFFFFFFull, 2},
        {"entries before first are not searched", 2, {7, 8, 1, 5}, 7, -1},
        {"range starting at first", 2, {7, 8, 1, 5}, 5, 1},
        {"range of one", 3, {0, 0, 0, 4}, 4, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> storage = MakeTable(c.first, c.keys);
        const auto* table = reinterpret_cast<const SortedKeyTable*>(storage.data());
        const SortedKeyEntry* found = SortedKeyTable::Find(table, &c.key);
        if (c.expectedIndex < 0) {
            EXPECT_EQ(found, nullptr) << c.name;
        } else {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(table->IndexOf(found), static_cast<uint32_t>(c.expectedIndex)) << c.name;
            // Range index 1 with first = 2 is entry 3 of the table, so its value is 103.
            EXPECT_EQ(found->value, 100u + c.first + c.expectedIndex) << c.name;
        }
    }
}

TEST(SortedKeyTable, LowerBound) {
    std::vector<uint64_t> storage = MakeTable(0, {10, 20, 20, 30});
    const SortedKeyEntry* entries = reinterpret_cast<const SortedKeyTable*>(storage.data())->Entries();
    const SortedKeyEntry* end = entries + 4;
    // 15 falls between two keys and gives the index of the larger one, 20 gives the first of its
    // two entries, and 31 gives 4, which is end and must not be read.
    const uint64_t keys[] = {5, 10, 15, 20, 30, 31};
    const ptrdiff_t expected[] = {0, 0, 1, 1, 3, 4};
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(SortedKeyTable::LowerBound(entries, end, &keys[i]) - entries, expected[i]) << keys[i];
    }
    EXPECT_EQ(SortedKeyTable::LowerBound(entries, entries, &keys[0]), entries); // empty range
}

} // namespace
