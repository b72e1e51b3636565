#include "framework/containers/breadth_first_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Table {
    std::vector<uint64_t> words; // {payload, key} pairs
    int32_t Count() const { return static_cast<int32_t>(words.size() / 2); }
    uint64_t Key(int32_t slot) const { return words[2 * size_t(slot) + 1]; }
};

// Sorted keys laid out breadth-first with the shared builder; each payload is its sorted position.
Table Build(const std::vector<uint64_t>& sorted, int32_t padTo = 0) {
    const auto count = static_cast<int32_t>(sorted.size());
    std::vector<int32_t> order(sorted.size());
    BreadthFirst_Layout(count, order.data());
    Table t;
    t.words.assign(2 * size_t(std::max(count, padTo)), ~uint64_t{0});
    for (int32_t slot = 0; slot < count; ++slot) {
        t.words[2 * size_t(slot)] = uint64_t(order[slot]);
        t.words[2 * size_t(slot) + 1] = sorted[order[slot]];
    }
    return t;
}

TEST(BreadthFirstKeys, TheLayoutIsASearchTreeInEveryShape) {
    for (int32_t count : {1, 2, 3, 7, 8, 100, 1023, 1024}) {
        std::vector<int32_t> order(size_t(count), -1);
        BreadthFirst_Layout(count, order.data());
        std::vector<int32_t> seen(order);
        std::sort(seen.begin(), seen.end());
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], i) << count << ": each position once";
        for (int32_t i = 0; i < count; ++i) {
            if (2 * i + 1 < count) EXPECT_LT(order[2 * i + 1], order[i]) << count;
            if (2 * i + 2 < count) EXPECT_GT(order[2 * i + 2], order[i]) << count;
        }
    }
}

TEST(BreadthFirstKeys, HitsAndMissesAgreeWithALowerBoundOnTheSortedKeys) {
    // Keys with the top bit set sort after the others: a signed search would go the wrong way.
    const std::vector<uint64_t> sorted = {0x10,
                                          0x20,
                                          0x30,
                                          0x7FFFFFFFFFFFFFF0ull,
                                          0x8000000000000000ull,
                                          0xC000000000000000ull,
                                          0xFFFFFFFFFFFFFF00ull};
    const Table t = Build(sorted);
    const uint64_t probes[] = {0,
                               0x10,
                               0x15,
                               0x30,
                               0x31,
                               0x8000000000000000ull,
                               0x8000000000000001ull,
                               0xFFFFFFFFFFFFFF00ull,
                               0xFFFFFFFFFFFFFFFEull};
    for (uint64_t key : probes) {
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), key);
        const bool present = it != sorted.end() && *it == key;
        const int32_t at = EytzingerFindKey(t.words.data(), key, t.Count());
        ASSERT_EQ(at >= 0, present) << std::hex << key;
        if (present) {
            EXPECT_EQ(t.Key(at), key);
            const auto* entry =
                static_cast<const uint64_t*>(EytzingerFindValue(t.words.data(), key, t.Count()));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry[0], uint64_t(it - sorted.begin())) << "the payload of that entry";
        } else {
            EXPECT_EQ(EytzingerFindValue(t.words.data(), key, t.Count()), nullptr);
        }
    }
}

TEST(BreadthFirstKeys, SmallTablesFillersAndCountsEndTheSearch) {
    const Table one = Build({42});
    EXPECT_EQ(EytzingerFindKey(one.words.data(), 42, 1), 0);
    EXPECT_EQ(EytzingerFindKey(one.words.data(), 41, 1), -1);
    EXPECT_EQ(EytzingerFindKey(one.words.data(), 42, 0), -1) << "count 0 reads nothing";
    EXPECT_EQ(EytzingerFindKey(nullptr, 42, -3), -1);

    // Three keys padded to seven slots: a search that runs into the filler stops, and a count
    // that ends inside the table hides what lies past it.
    const Table padded = Build({10, 20, 30}, 7);
    EXPECT_EQ(padded.Key(3), ~uint64_t{0});
    EXPECT_EQ(EytzingerFindKey(padded.words.data(), 5, 7), -1);
    EXPECT_EQ(EytzingerFindKey(padded.words.data(), 35, 7), -1);
    EXPECT_EQ(EytzingerFindKey(padded.words.data(), 30, 7), 2);
    EXPECT_EQ(EytzingerFindKey(padded.words.data(), 30, 2), -1);
}

// The id tables and the 16-bit tables over the same walk, as hand-laid slots so that fillers
// and all-ones keys sit where each case needs them. Each array holds exactly `count` entries, so
// a walk past the count is an overread.
TEST(BreadthFirstKeys, IdTablesAndSixteenBitTablesFindWhatTheWalkFinds) {
    constexpr uint64_t kOnes = ~uint64_t{0};
    constexpr uint64_t kHigh = 0x8000000000000000ull;
    struct Case {
        const char* what;
        std::vector<uint64_t> slots; // keys in slot order; the 16-bit form keeps the low 16 bits
        uint64_t key;
        int32_t expected;
    };
    const Case cases[] = {
        {"count 0", {}, 5, -1},
        {"at the root", {20, 10, 30}, 20, 0},
        {"at a leaf", {40, 20, 60, 10, 30, 50, 70}, 50, 5},
        {"larger than every key", {40, 20, 60, 10, 30, 50, 70}, 71, -1},
        {"between keys, into a filler", {20, 10, kOnes}, 25, -1},
        {"past the count", {20, 10, 30}, 35, -1},
        {"all ones, none on its path", {20, 10, 30}, kOnes, -1},
        {"all ones, stored at the end of its path", {20, 10, 30, 5, 15, 25, kOnes}, kOnes, 6},
        {"all ones, the first empty place on its path", {20, 10, kOnes, 5, 15, 25, kOnes}, kOnes, 2},
        {"a key behind a filler is not reached", {20, 10, kOnes, 5, 15, 25, 30}, 25, -1},
        {"unsigned: the top bit sorts last (64-bit)", {kHigh, 0x10, kHigh + 1}, kHigh + 1, 2},
        {"unsigned: the top bit sorts last (16-bit)", {0x8000, 0x10, 0xFFFE}, 0xFFFE, 2},
    };
    for (const Case& c : cases) {
        const auto count = static_cast<int32_t>(c.slots.size());
        const bool wide = c.key > 0xFFFF && c.key != kOnes;
        {
            std::vector<SortedIdEntry> ids(c.slots.size());
            for (size_t i = 0; i < ids.size(); ++i) ids[i] = {uint32_t(100 + i), 0, c.slots[i]};
            EXPECT_EQ(EytzingerFindKey(ids.data(), c.key, count), c.expected) << c.what;
            const SortedIdTable table{ids.data(), count};
            uint32_t value = 7;
            EXPECT_EQ(table.Lookup(c.key, &value), c.expected >= 0) << c.what;
            EXPECT_EQ(value, c.expected >= 0 ? uint32_t(100 + c.expected) : 7u)
                << c.what << ": a miss writes nothing";
        }
        if (wide) continue;
        std::vector<int> payloads(c.slots.size());
        std::vector<BreadthFirstEntry16> narrow(c.slots.size());
        for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = {&payloads[i], uint16_t(c.slots[i])};
        const auto key16 = uint16_t(c.key);
        EXPECT_EQ(EytzingerFindKey16(narrow.data(), key16, count), c.expected) << c.what << " (16-bit)";
        const void* found = EytzingerFindValue16({narrow.data(), count}, key16);
        EXPECT_EQ(found, c.expected >= 0 ? &payloads[size_t(c.expected)] : nullptr) << c.what << " (16-bit)";
    }
}

} // namespace
