/*
 * Checks flat tables of int32 keys that live in one caller-supplied block: a sorted map with
 * values, a sorted set, a builder that sorts at the end, and a walk that merges several sorted
 * lists. The tests size a Block with the table's BlockSize function, run Init on it, fill it, then
 * read back keys, values and indices. Values are tagged with their insertion order, so the order
 * among equal keys can be seen. The number -1 runs through all of it: it is refused as a key, and
 * it stands for "not found", "index out of range" and "walk finished".
 */
#include "gameplay/pickups/pure/sorted_id_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A 12-byte value, so its stride is neither a power of two nor a multiple of 16. The tests put the
// key and the insertion number in its words to recognise a value after it has been moved.
struct Value12 {
    int32_t words[3];
};

/// A block of the size the table asks, 16-aligned.
struct Block {
    // Rounds up to whole 16-byte chunks and adds a spare one: 80 bytes give 5 + 1 = 6 chunks. The
    // spare keeps the vector non-empty, so Data() points at real storage even for a size of 0.
    explicit Block(size_t bytes) : storage((bytes + 15) / 16 + 1) {}
    void* Data() { return storage.data(); }
    struct alignas(16) Chunk {
        uint8_t bytes[16];
    };
    std::vector<Chunk> storage;
};

std::vector<int32_t> Keys(const SortedIntMap* map) {
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < map->count; ++i) keys.push_back(SortedIntMap::KeyAt(map, i));
    return keys;
}

// Copies the bytes out instead of casting, so it works for any value of at least 4 bytes whatever
// type was stored there.
int32_t FirstWord(const SortedIntMap* map, int32_t index) {
    int32_t word;
    std::memcpy(&word, SortedIntMap::ValueAt(map, index), sizeof word);
    return word;
}

TEST(SortedIntMap, ValuesFollowTheKeysAtTheValueAlignment) {
    // 12 bytes of keys rounded up to a multiple of 12: right after them, 44 bytes in.
    EXPECT_EQ(SortedIntMap_ValueOffset(12, 3), 44u);
    EXPECT_EQ(SortedIntMap_BlockSize(12, 3), 44u + 36u);
    // An 8-byte value aligns to 8: the 12 bytes of keys grow to 16, and 32 + 16 = 48.
    EXPECT_EQ(SortedIntMap_ValueOffset(8, 3), 48u);
    EXPECT_EQ(SortedIntMap_ValueOffset(2, 3), 44u) << "a value size below 4 aligns to 4";
    Block block(SortedIntMap_BlockSize(12, 3));
    SortedIntMap* map = SortedIntMap::Init(block.Data(), 12, 3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(map->values) - static_cast<uint8_t*>(block.Data()), 44);
    // The keys begin right behind a 32-byte header, which is where the 32 in the offsets above
    // comes from.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(map->keys) - static_cast<uint8_t*>(block.Data()), 32);
}

TEST(SortedIntMap, EqualKeysKeepTheirInsertionOrderAndAFullTableRefuses) {
    Block block(SortedIntMap_BlockSize(sizeof(Value12), 3));
    SortedIntMap* map = SortedIntMap::Init(block.Data(), sizeof(Value12), 3);
    int32_t order = 0;
    for (int32_t key : {5, 3, 5}) {
        // The slot must be filled before the next Insert. Key 3 goes in front of the first 5 and
        // moves that 5 and its value from index 0 to index 1, so an older slot pointer no longer
        // belongs to its key.
        void* slot = SortedIntMap::Insert(map, key);
        ASSERT_NE(slot, nullptr);
        const Value12 value{{order++, key, 0}};
        std::memcpy(slot, &value, sizeof value);
    }
    EXPECT_EQ(Keys(map), (std::vector<int32_t>{3, 5, 5}));
    EXPECT_EQ(FirstWord(map, 1), 0) << "the first 5";
    EXPECT_EQ(FirstWord(map, 2), 2) << "the second 5 after the first";
    EXPECT_EQ(FirstWord(map, 0), 1);
    EXPECT_EQ(SortedIntMap::Insert(map, 4), nullptr) << "full";
    EXPECT_EQ(Keys(map), (std::vector<int32_t>{3, 5, 5})) << "unchanged";
    EXPECT_EQ(SortedIntMap::Find(map, 5), 1);
    EXPECT_EQ(SortedIntMap::Find(map, 4), -1);
    // Index 3 equals the count, the first one out of range; both ends answer -1 instead of reading
    // past the keys.
    EXPECT_EQ(SortedIntMap::KeyAt(map, 3), -1);
    EXPECT_EQ(SortedIntMap::KeyAt(map, -1), -1);
}

// INT32_MAX minus INT32_MIN wraps to -1 in 32 bits, so a comparison by subtraction would put the
// largest key before the smallest.
TEST(SortedIntMap, KeysOfOppositeSignFarApartSortAsNumbers) {
    // A 32-bit difference of these overflows; the order must not.
    Block block(SortedIntMap_BlockSize(4, 8));
    SortedIntMap* map = SortedIntMap::Init(block.Data(), 4, 8);
    for (int32_t key : {INT32_MAX, INT32_MIN, 0, -2, 2000000000, -2000000000})
        ASSERT_NE(SortedIntMap::Insert(map, key), nullptr);
    EXPECT_EQ(Keys(map), (std::vector<int32_t>{INT32_MIN, -2000000000, -2, 0, 2000000000, INT32_MAX}));
    EXPECT_EQ(SortedIntMap::Find(map, INT32_MIN), 0);
    EXPECT_EQ(SortedIntMap::Find(map, INT32_MAX), 5);
    // Six of the eight places are taken, so this refusal is due to the key and not to a full
    // table.
    EXPECT_EQ(SortedIntMap::Insert(map, -1), nullptr) << "-1 ends a walk and is no key";
    EXPECT_EQ(map->count, 6);
}

TEST(SortedIntMap, RandomInsertsMatchAStableSortAndFindAnswersTheFirstOfEqualKeys) {
    for (int32_t n : {1, 2, 7, 64, 200}) {
        // Seeding with n makes each size repeat the same keys on every run, so a failure can be
        // reproduced.
        std::mt19937 random{uint32_t(n)};
        Block block(SortedIntMap_BlockSize(sizeof(Value12), n));
        SortedIntMap* map = SortedIntMap::Init(block.Data(), sizeof(Value12), n);
        std::vector<std::pair<int32_t, int32_t>> expected; // key, insertion order
        for (int32_t i = 0; i < n; ++i) {
            // For n = 7 the remainder is 0 to 3 and the keys are -11, -8, -5 and -2, so seven
            // inserts must repeat some. A key of -1 would need 3k = 10, which no whole k gives.
            const int32_t key =
                int32_t(random() % uint32_t(n / 2 + 1)) * 3 - 11; // repeats, some negative, never -1
            const Value12 value{{key, i, 0}};
            std::memcpy(SortedIntMap::Insert(map, key), &value, sizeof value);
            expected.emplace_back(key, i);
        }
        // Only the keys are compared; the stable sort leaves equal keys in insertion order, which
        // is the order the map has to match.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ASSERT_EQ(map->count, n);
        for (int32_t i = 0; i < n; ++i) {
            const auto* value = static_cast<const Value12*>(SortedIntMap::ValueAt(map, i));
            ASSERT_EQ(SortedIntMap::KeyAt(map, i), expected[size_t(i)].first) << n << " " << i;
            EXPECT_EQ(value->words[1], expected[size_t(i)].second) << "equal keys in insertion order";
        }
        // The range starts below the smallest key, -11, and runs past the largest, so absent keys
        // before, between and after the stored ones are looked up too. It includes -1, which must
        // not be found.
        for (int32_t key = -14; key <= 3 * n; ++key) {
            const auto first =
                std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == key; });
            const int32_t want = first == expected.end() ? -1 : int32_t(first - expected.begin());
            EXPECT_EQ(SortedIntMap::Find(map, key), want) << n << " " << key;
        }
    }
}

TEST(SortedIntMap, CopyFromTakesCountKeysAndValuesOfTheSameSize) {
    Block a(SortedIntMap_BlockSize(4, 4)), b(SortedIntMap_BlockSize(4, 4)), c(SortedIntMap_BlockSize(8, 4)),
        small(SortedIntMap_BlockSize(4, 1));
    SortedIntMap* from = SortedIntMap::Init(a.Data(), 4, 4);
    // The keys go in as 9, 1 with values 90, 10; sorted, index 1 holds key 9, so the copy must
    // show 90 there.
    for (int32_t key : {9, 1}) {
        const int32_t value = key * 10;
        std::memcpy(SortedIntMap::Insert(from, key), &value, 4);
    }
    SortedIntMap* to = SortedIntMap::Init(b.Data(), 4, 4);
    ASSERT_TRUE(SortedIntMap::CopyFrom(to, from));
    EXPECT_EQ(Keys(to), (std::vector<int32_t>{1, 9}));
    EXPECT_EQ(FirstWord(to, 1), 90);
    EXPECT_FALSE(SortedIntMap::CopyFrom(SortedIntMap::Init(c.Data(), 8, 4), from)) << "other value size";
    SortedIntMap* tiny = SortedIntMap::Init(small.Data(), 4, 1);
    EXPECT_FALSE(SortedIntMap::CopyFrom(tiny, from)) << "too small";
    // A refused copy leaves the target as it was: two entries do not fit in one place, and not
    // even the first is taken over.
    EXPECT_EQ(tiny->count, 0);
}

TEST(SortedIntSet, InsertsInOrderAndRefusesWhenFull) {
    Block block(SortedIntSet_BlockSize(3));
    EXPECT_EQ(SortedIntSet_BlockSize(3), 44u);
    SortedIntSet* set = SortedIntSet::Init(block.Data(), 3);
    EXPECT_TRUE(SortedIntSet::Insert(set, 7));
    EXPECT_TRUE(SortedIntSet::Insert(set, -5));
    // One place is still free here, so -1 is refused as a key. The second 7 then takes that place,
    // because duplicates are kept, and the 1 after it finds the set full.
    EXPECT_FALSE(SortedIntSet::Insert(set, -1));
    EXPECT_TRUE(SortedIntSet::Insert(set, 7));
    EXPECT_FALSE(SortedIntSet::Insert(set, 1));
    EXPECT_EQ(set->keys[0], -5);
    EXPECT_EQ(set->keys[1], 7);
    // The keys are now -5, 7, 7, and Find answers the first of the equal ones.
    EXPECT_EQ(SortedIntSet::Find(set, 7), 1);
    EXPECT_EQ(SortedIntSet::Find(set, 1), -1);
}

TEST(IdTableBuilder, FinishSortsByKeyAndKeepsPushOrderAmongEqualKeys) {
    Block builderBlock(IdTableBuilder_BlockSize(4, 5)), tableBlock(SortedIntMap_BlockSize(4, 5)),
        smallBlock(SortedIntMap_BlockSize(4, 2));
    IdTableBuilder* builder = IdTableBuilder::Init(builderBlock.Data(), 4, 5);
    int32_t pushed = 0;
    for (int32_t key : {8, 2, 8, INT32_MIN, 2}) {
        void* slot = IdTableBuilder_Push(builder, key);
        ASSERT_NE(slot, nullptr);
        std::memcpy(slot, &pushed, 4);
        ++pushed;
    }
    EXPECT_EQ(IdTableBuilder_Push(builder, 3), nullptr) << "full";
    // A target with 2 places cannot take 5 entries. The refusal must leave the builder's entries
    // intact, since the same builder is finished into a larger table next.
    EXPECT_FALSE(IdTableBuilder_Finish(builder, SortedIntMap::Init(smallBlock.Data(), 4, 2)));
    SortedIntMap* table = SortedIntMap::Init(tableBlock.Data(), 4, 5);
    ASSERT_TRUE(IdTableBuilder_Finish(builder, table));
    EXPECT_EQ(Keys(table), (std::vector<int32_t>{INT32_MIN, 2, 2, 8, 8}));
    std::vector<int32_t> order;
    for (int32_t i = 0; i < table->count; ++i) order.push_back(FirstWord(table, i));
    // Values are push numbers: INT32_MIN was pushed as 3, the 2s as 1 and 4, the 8s as 0 and 2.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 4, 0, 2}));

    // Init on the used block starts over with a count of 0, so the refusal below cannot come from
    // a full builder.
    IdTableBuilder* empty = IdTableBuilder::Init(builderBlock.Data(), 4, 5);
    EXPECT_EQ(IdTableBuilder_Push(empty, -1), nullptr) << "-1 is refused";
    EXPECT_EQ(empty->count, 0);
}

TEST(IdListWalk, VisitsEveryKeyOfTheListsOnceInOrder) {
    struct Case {
        std::vector<std::vector<int32_t>> lists;
        std::vector<int32_t> visited;
    };
    // The cases cover a key shared by two lists, only empty lists, a repeat inside one list, and
    // the extreme int32 values, which are ordinary keys.
    const Case cases[] = {
        {{{1, 4}, {2, 4}}, {1, 2, 4}},
        {{{}, {}}, {}},
        {{{3, 3, 5}, {}, {1, 3}}, {1, 3, 5}},
        {{{INT32_MIN, 0}, {INT32_MAX}}, {INT32_MIN, 0, INT32_MAX}},
    };
    for (const Case& c : cases) {
        std::vector<IdListCursor> cursors;
        for (const auto& list : c.lists)
            cursors.push_back({list.data(), static_cast<int32_t>(list.size()), 0});
        IdListWalk walk{};
        IdListWalk_Begin(&walk, cursors.data(), static_cast<int32_t>(cursors.size()));
        std::vector<int32_t> visited;
        // The guard ends the loop if a walk never reaches -1; 16 is well above the longest case,
        // and the checks after the loop then report the error.
        for (int32_t guard = 0; walk.current != -1 && guard < 16; ++guard) {
            visited.push_back(walk.current);
            IdListWalk_Next(&walk);
        }
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(walk.current, -1);
        IdListWalk_Next(&walk);
        EXPECT_EQ(walk.current, -1) << "a finished walk stays finished";
    }
}

} // namespace
