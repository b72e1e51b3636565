#include "framework/containers/hash_slot_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(HashSlotTable, RemovedSlotsKeepChainsAndAreReused) {
    HashSlot slots[8];
    HashSlotTable table(slots, 8);
    // Three keys homed at slot 2 form the chain 2, 3, 4.
    for (uint64_t key : {2ull, 10ull, 18ull})
        EXPECT_TRUE(table.Insert(key, static_cast<int32_t>(key)).inserted);
    EXPECT_TRUE(table.Remove(10));
    EXPECT_EQ(slots[3].key, kHashSlotRemoved);
    ASSERT_NE(table.Find(18), nullptr); // found behind the removed slot
    EXPECT_EQ(table.Find(18)->value, 18);
    EXPECT_EQ(table.Find(10), nullptr);
    // A new key of the chain takes the first removed slot; a present key keeps its value.
    const HashSlotInsert added = table.Insert(26, 26);
    EXPECT_TRUE(added.inserted);
    EXPECT_EQ(added.slot, &slots[3]);
    const HashSlotInsert again = table.Insert(18, 99);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.slot, &slots[4]);
    EXPECT_EQ(slots[4].value, 18);
    // The marker keys are never entries.
    EXPECT_FALSE(table.Insert(kHashSlotEmpty, 1).inserted);
    EXPECT_FALSE(table.Insert(kHashSlotRemoved, 1).inserted);
    EXPECT_EQ(table.Find(kHashSlotEmpty), nullptr);
}

// A find of a marker key answers null even where its own marker sits at its home slot.
TEST(HashSlotTable, MarkerKeysFindNothingAtAHomeHoldingThatMarker) {
    for (int32_t capacity : {8, 512}) { // the tag probe and the plain walk
        SCOPED_TRACE(capacity);
        std::vector<HashSlot> slots(static_cast<size_t>(capacity));
        HashSlotTable table(slots.data(), capacity);
        const uint64_t last = static_cast<uint64_t>(capacity - 1); // the home of key -1
        ASSERT_TRUE(table.Insert(last, 1).inserted);
        ASSERT_TRUE(table.Remove(last));
        ASSERT_EQ(slots[last].key, kHashSlotRemoved);
        EXPECT_EQ(table.Find(kHashSlotRemoved), nullptr);
        ASSERT_EQ(slots[0].key, kHashSlotEmpty);
        EXPECT_EQ(table.Find(kHashSlotEmpty), nullptr);
        // Behind the removed home a live key is still found.
        ASSERT_TRUE(table.Insert(last + static_cast<uint64_t>(capacity), 2).inserted);
        ASSERT_TRUE(table.Insert(last + 2 * static_cast<uint64_t>(capacity), 3).inserted);
        ASSERT_TRUE(table.Remove(last + static_cast<uint64_t>(capacity)));
        ASSERT_NE(table.Find(last + 2 * static_cast<uint64_t>(capacity)), nullptr);
        EXPECT_EQ(table.Find(last + 2 * static_cast<uint64_t>(capacity))->value, 3);
        EXPECT_EQ(table.Find(kHashSlotRemoved), nullptr);
    }
}

// Slots a find may read first, wherever they are, can hold the markers too: a removed key's
// slot holds -1 and a cleared one 0. With the markers' homes held by other keys, many keys
// coming and going (and clears between them) still never let a marker key find a slot.
TEST(HashSlotTable, MarkerKeysFindNothingWhereverKeysCameAndWent) {
    std::mt19937_64 random(7);
    HashSlot slots[256];
    HashSlotTable table(slots, 256);
    for (int step = 0; step < 20000; ++step) {
        if (step % 5000 == 0) {
            table.Clear();
            ASSERT_TRUE(table.Insert(256, 1).inserted); // home 0, that of key 0
            ASSERT_TRUE(table.Insert(255, 2).inserted); // home 255, that of key -1
        }
        const uint64_t key = (random() << 9) | 0x100 | (random() & 0xFF);
        ASSERT_TRUE(table.Insert(key, 3).inserted);
        ASSERT_TRUE(table.Remove(key));
        ASSERT_EQ(table.Find(kHashSlotRemoved), nullptr) << "step " << step;
        ASSERT_EQ(table.Find(kHashSlotEmpty), nullptr) << "step " << step;
    }
    ASSERT_NE(table.Find(256), nullptr);
    EXPECT_EQ(table.Find(256)->value, 1);
}

TEST(HashSlotTable, KeyTestsNameEachSlotStateAndOnlyTheTwoMarkers) {
    HashSlot slots[8];
    HashSlotTable table(slots, 8);
    ASSERT_TRUE(table.Insert(2, 1).inserted);
    ASSERT_TRUE(table.Insert(10, 2).inserted);
    ASSERT_TRUE(table.Remove(2));
    struct Case {
        uint64_t key;
        bool live, empty, removed;
    };
    const Case cases[] = {
        {slots[2].key, false, false, true}, // the removed slot
        {slots[3].key, true, false, false}, // 10, behind it
        {slots[4].key, false, true, false}, // never used
        {1, true, false, false},
        {~uint64_t(1), true, false, false}, // -2: one bit short of the marker
        {uint64_t(1) << 63, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(HashSlotTable::IsLiveKey(c.key), c.live);
        EXPECT_EQ(HashSlotTable::IsEmptyKey(c.key), c.empty);
        EXPECT_EQ(HashSlotTable::IsRemovedKey(c.key), c.removed);
    }
}

TEST(HashSlotTable, FullTableRefusesAndClearEmpties) {
    HashSlot slots[4];
    HashSlotTable table(slots, 4);
    for (uint64_t key = 1; key <= 4; ++key) EXPECT_TRUE(table.Insert(key * 4, 0).inserted);
    const HashSlotInsert refused = table.Insert(77, 1);
    EXPECT_FALSE(refused.inserted);
    EXPECT_EQ(refused.slot, nullptr);
    EXPECT_EQ(table.Find(77), nullptr); // a full wrap ends the probe
    EXPECT_EQ(table.Count(), 4);
    // A removed slot in a full table takes the next key.
    EXPECT_TRUE(table.Remove(8));
    EXPECT_TRUE(table.Insert(77, 1).inserted);
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(4), nullptr);

    // Not a power of two: the table holds nothing rather than probing a wrong mask.
    HashSlot odd[6];
    HashSlotTable broken(odd, 6);
    EXPECT_FALSE(broken.Insert(3, 1).inserted);
    EXPECT_EQ(HashSlotTable_Global().Capacity(), HashSlotTable::kGlobalCapacity);
}

// The table's rules written out as the plain walk: home = key & (capacity - 1), one slot on
// with wrap-around, 0 ends a probe, -1 is passed over and the first 0 or -1 takes a new key.
struct WalkModel {
    std::vector<HashSlot> slots;
    explicit WalkModel(int32_t capacity)
        : slots(static_cast<size_t>(capacity), HashSlot{0, kHashSlotEmpty}) {}
    int64_t Find(uint64_t key) const {
        const uint64_t mask = slots.size() - 1;
        for (uint64_t n = 0, i = key & mask; n < slots.size(); ++n, i = (i + 1) & mask) {
            if (slots[i].key == key) return static_cast<int64_t>(i);
            if (slots[i].key == kHashSlotEmpty) return -1;
        }
        return -1;
    }
    void Insert(uint64_t key, int32_t value) {
        if (Find(key) >= 0) return;
        const uint64_t mask = slots.size() - 1;
        for (uint64_t n = 0, i = key & mask; n < slots.size(); ++n, i = (i + 1) & mask)
            if (slots[i].key == kHashSlotEmpty || slots[i].key == kHashSlotRemoved) {
                slots[i] = HashSlot{value, key};
                return;
            }
    }
    void Remove(uint64_t key) {
        if (const int64_t i = Find(key); i >= 0) slots[static_cast<size_t>(i)].key = kHashSlotRemoved;
    }
};

// The tag bytes change how a find reads the table, never the slots or an answer: inserts,
// removals and re-inserts (chains full of removed slots, full tables, clears) leave the slots
// exactly as the plain walk does and every find, present or absent, names the same slot. Sizes
// around the 16-byte group check the copied tags behind the last slot; 512 takes the walk.
TEST(HashSlotTable, ChurnedTablesAnswerAsThePlainWalk) {
    std::mt19937_64 random(5);
    for (int32_t capacity : {1, 2, 4, 16, 32, 256, 512}) {
        SCOPED_TRACE(capacity);
        std::vector<HashSlot> slots(static_cast<size_t>(capacity));
        HashSlotTable table(slots.data(), capacity);
        WalkModel model(capacity);
        std::vector<uint64_t> keys; // a few crowded homes, high bits apart
        for (uint64_t k = 1; keys.size() < static_cast<size_t>(capacity) + 24; ++k)
            keys.push_back((random() << 12) * static_cast<uint64_t>(capacity) + (k % 5 == 0 ? k : k % 3));
        for (int step = 0; step < 4000; ++step) {
            const uint64_t key = keys[random() % keys.size()];
            const uint64_t op = random() % 16;
            if (op < 8) {
                const int32_t value = step;
                const bool had = model.Find(key) >= 0;
                model.Insert(key, value);
                const HashSlotInsert result = table.Insert(key, value);
                ASSERT_EQ(result.inserted, !had && model.Find(key) >= 0);
            } else if (op < 15) {
                const bool had = model.Find(key) >= 0;
                model.Remove(key);
                ASSERT_EQ(table.Remove(key), had);
            } else if (step % 700 == 699) {
                table.Clear();
                model = WalkModel(capacity);
            }
            for (size_t i = 0; i < slots.size(); ++i) {
                ASSERT_EQ(slots[i].key, model.slots[i].key) << "step " << step << ", slot " << i;
                if (slots[i].key != kHashSlotEmpty && slots[i].key != kHashSlotRemoved)
                    ASSERT_EQ(slots[i].value, model.slots[i].value) << "step " << step << ", slot " << i;
            }
            for (uint64_t probe : keys) {
                const HashSlot* found = table.Find(probe);
                ASSERT_EQ(found != nullptr ? found - slots.data() : -1, model.Find(probe)) << probe;
            }
            ASSERT_EQ(table.Find(random() | 1), nullptr);
        }
    }
}

} // namespace
