/*
 * Checks PriorityArray on small hand-worked cases and the BankTable searches on many built tables.
 * Table lays sorted keys out breadth-first and fills spare entries with the all-ones key, which
 * marks an entry as empty. Well-ordered tables are compared with PlainIndex, a map of first
 * positions, and disordered ones with PathFind, a simple walk down the same tree.
 */
#include "framework/containers/priority_array.h"

#include "framework/containers/breadth_first_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using Array4 = PriorityArray<int, 4>;

std::vector<int> Priorities(const Array4& a) {
    std::vector<int> out;
    for (uint32_t i = 0; i < a.Count(); ++i) out.push_back(a.PriorityAt(i));
    return out;
}

TEST(PriorityArray, KeepsDescendingValuesWithEqualOnesAfterTheEarlierAndWalksFromTheEnd) {
    Array4 a{};
    for (auto [item, priority] : {std::pair{1, 5}, {2, 9}, {3, 5}, {4, 1}})
        ASSERT_TRUE(a.Insert(item, priority));
    EXPECT_EQ(Priorities(a), (std::vector<int>{9, 5, 5, 1}));
    EXPECT_EQ(a.ItemAt(1), 1) << "the first 5 stays before the second";
    EXPECT_EQ(a.ItemAt(2), 3);
    EXPECT_EQ(a.FromEnd(0).item, 4) << "the smallest value comes first from the end";
    // The answer is the index past both fives, which is where another 5 would go to stay behind
    // its equals.
    EXPECT_EQ(a.LowerBound(5), 3u);
    EXPECT_EQ(a.LowerBound(100), 0u);

    a.RemoveAt(0);
    EXPECT_EQ(Priorities(a), (std::vector<int>{5, 5, 1}));
    EXPECT_EQ(a.entries[3].item, 0) << "the freed entry is zeroed";
    EXPECT_EQ(a.entries[3].priority, 0);
    a.Clear();
    EXPECT_TRUE(a.IsEmpty());
    // Item 1 stood here before the clear, so the zero shows that entries are wiped, not just the
    // count.
    EXPECT_EQ(a.entries[0].item, 0);
}

TEST(PriorityArray, AFullArrayRefusesAndKeepsWhatItHeld) {
    Array4 a{};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(a.Insert(i, i));
    // The priority sorts below all four held, so the refusal comes from the lack of room and not
    // from the place it would take.
    EXPECT_FALSE(a.Insert(9, -5, "test array"));
    EXPECT_EQ(a.Count(), 4u);
    EXPECT_EQ(a.IndexOf(9), 4u) << "nothing stored";
    EXPECT_EQ(Priorities(a), (std::vector<int>{3, 2, 1, 0}));
}

// Keys 10, 20, ..., laid out breadth-first; a value is the key's sorted position.
template <class K> std::vector<BankTableEntry<K>> Table(const std::vector<K>& sorted, int32_t padTo = 0) {
    std::vector<int32_t> order(sorted.size());
    BreadthFirst_Layout(static_cast<int32_t>(sorted.size()), order.data());
    std::vector<BankTableEntry<K>> t(std::max<size_t>(sorted.size(), size_t(padTo)),
                                     BankTableEntry<K>{nullptr, static_cast<K>(~std::make_unsigned_t<K>{0})});
    // order[slot] is the sorted position of the key in that slot. One is added so that the first
    // key's value is not null, which is what a missed find returns.
    for (size_t slot = 0; slot < sorted.size(); ++slot)
        t[slot] = {reinterpret_cast<const void*>(uintptr_t(order[slot]) + 1), sorted[size_t(order[slot])]};
    return t;
}

// Needs at least two keys, the first two at least 2 apart, because both gap probes fall between
// them: 7 and 9 give 8 twice.
template <class K> void ExpectLookups(const std::vector<K>& sorted) {
    for (int32_t pad : {0, int32_t(sorted.size()) + 3}) {
        const auto t = Table(sorted, pad);
        const auto n = static_cast<int32_t>(t.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            const void* value = BankTable_Find(t.data(), n, sorted[i]);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(value), i + 1) << "key " << int64_t(sorted[i]);
            EXPECT_EQ(BankTable_FindKey(t.data(), n, value), sorted[i]);
        }
        // Between two stored keys, below the first and above the last: misses.
        EXPECT_EQ(BankTable_FindIndex(t.data(), n, K(sorted[0] + 1)), -1);
        EXPECT_EQ(BankTable_FindIndex(t.data(), n, K(sorted[1] - 1)), -1);
        EXPECT_EQ(BankTable_FindIndex(t.data(), n, K(~std::make_unsigned_t<K>{0})), -1) << "the marker";
        // The vector's own address is not among the small numbers stored as values, so the reverse
        // lookup misses and returns the marker key.
        EXPECT_EQ(BankTable_FindKey(t.data(), n, &t), K(~std::make_unsigned_t<K>{0}));
    }
}

TEST(BankTable, FindsEveryKeyAndMissesBetweenThemAtEachKeyWidth) {
    ExpectLookups<uint8_t>({3, 10, 20, 30, 40, 200, 250});
    // Negative 32-bit ids sort as large unsigned keys (the tools lay them out that way).
    ExpectLookups<int32_t>({5, 10, 20, 30, 1000, 70000, -70000, -5});
    ExpectLookups<uint64_t>({7, 9, 100, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFF0ull});
    EXPECT_EQ(BankTable_Find<int32_t>(nullptr, 0, 5), nullptr);
}

// The index a bank table's search must give: the first index holding key, markers skipped.
template <class K> std::map<K, int32_t> PlainIndex(const std::vector<BankTableEntry<K>>& t) {
    // emplace leaves an existing key alone, so a repeated key keeps its lowest index.
    std::map<K, int32_t> first;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].key != K(~std::make_unsigned_t<K>{0})) first.emplace(t[i].key, static_cast<int32_t>(i));
    return first;
}

TEST(BankTable, AnswersAsAPlainSearchForEveryKeyAndGapAtEveryTableSize) {
    std::vector<int32_t> counts;
    for (int32_t n = 1; n <= 70; ++n) counts.push_back(n);
    // These sizes lie around powers of two, where a tree level fills: 127 entries make seven full
    // levels and 128 start an eighth.
    for (int32_t n : {127, 128, 129, 255, 256, 257, 1023, 1024, 1025, 4095, 4096, 4097}) counts.push_back(n);
    for (int32_t n : counts) {
        // Even keys, the top half negative (large unsigned): odd probes fall between two keys.
        std::vector<int32_t> sorted;
        // For n = 4 this gives 2, 4, 0x80000004 and 0x80000006, which is ascending only when
        // compared as unsigned.
        for (int32_t k = 0; k < n; ++k)
            sorted.push_back(k < n / 2 ? 2 * k + 2 : int32_t(0x80000000u + 2 * uint32_t(k)));
        for (int32_t pad : {0, n + 1, 2 * n + 5}) {
            const auto t = Table(sorted, pad);
            const auto size = static_cast<int32_t>(t.size());
            const auto plain = PlainIndex(t);
            std::vector<int32_t> probes = {0, -1, INT32_MAX, INT32_MIN};
            // The neighbours are computed unsigned because INT32_MIN is a key when n is 1, and
            // subtracting 1 from it as a signed number would overflow.
            for (int32_t k : sorted)
                probes.insert(probes.end(), {k, int32_t(uint32_t(k) - 1), int32_t(uint32_t(k) + 1)});
            for (int32_t key : probes)
                ASSERT_EQ(BankTable_FindIndex(t.data(), size, key), plain.count(key) ? plain.at(key) : -1)
                    << "count " << n << ", padded to " << pad << ", key " << key;
        }
    }
}

// A branch-per-level walk of the same rule: the first equal key on the path, unless an empty
// marker comes first (or is the key).
template <class K> int32_t PathFind(const std::vector<BankTableEntry<K>>& t, K key) {
    using U = std::make_unsigned_t<K>;
    // The children of i are 2i + 1 and 2i + 2, and a larger key goes to the second. An equal key
    // never reaches the step, as it has already returned.
    for (size_t i = 0; i < t.size(); i = 2 * i + 1 + (U(t[i].key) < U(key) ? 1 : 0)) {
        // Tested before the match, so that searching for the marker key itself gives -1 even where
        // an entry holds it.
        if (U(t[i].key) == U(~U{0})) return -1;
        if (t[i].key == key) return static_cast<int32_t>(i);
    }
    return -1;
}

// PathFind is the reference here, since in a disordered table a key can sit off its search path,
// where PlainIndex would still report it.
TEST(BankTable, TablesOutOfOrderAnswerByTheirPath) {
    // Keys from a few values with markers among them: repeats, wrong orders, markers mid-path.
    std::mt19937 random(200);
    for (int round = 0; round < 400; ++round) {
        std::vector<BankTableEntry<uint8_t>> t(1 + random() % 40);
        for (auto& e : t) e = {nullptr, static_cast<uint8_t>(random() % 9 == 0 ? 0xFF : random() % 12)};
        // The counter is an int because a uint8_t would wrap at 255 and the loop would not end.
        for (int key = 0; key < 256; ++key)
            ASSERT_EQ(BankTable_FindIndex(t.data(), int32_t(t.size()), uint8_t(key)),
                      PathFind(t, uint8_t(key)))
                << "round " << round << ", key " << key;
    }
}

TEST(BankTable, AnEmptyMarkerOnThePathEndsTheSearch) {
    // Root 20, left 10, right empty; a stray 30 behind the marker is never reached.
    const BankTableEntry<int32_t> t[] = {{&t[0], 20}, {&t[1], 10}, {&t[2], -1}, {&t[3], 5},
                                         {&t[4], 15}, {&t[5], 25}, {&t[6], 30}};
    // 15 goes left at 20, then right at 10, to index 4. Both 25 and 30 go right at 20 and stop at
    // the marker in index 2, although indexes 5 and 6 hold them.
    EXPECT_EQ(BankTable_FindIndex(t, 7, 15), 4);
    EXPECT_EQ(BankTable_FindIndex(t, 7, 30), -1);
    EXPECT_EQ(BankTable_FindIndex(t, 7, 25), -1);
    // With a count of 2 the step from 10 leads to index 4, outside the table, so the 15 stored
    // there must not be found.
    EXPECT_EQ(BankTable_FindIndex(t, 2, 15), -1) << "the end of the array";
}

} // namespace
