#include "framework/containers/hash_slot_table.h"

#include <gtest/gtest.h>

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

} // namespace
