#include "framework/containers/small_containers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

KeyedStack::Entry Keyed(uint64_t key, uint8_t tag) {
    KeyedStack::Entry e{key, {}};
    e.data[0] = tag;
    return e;
}

TEST(SmallContainers, AKeyedStackRemovesEveryEntryOfAKeyAndRefusesANinth) {
    KeyedStack stack;
    EXPECT_EQ(stack.Count(), 0);
    const uint64_t keys[] = {1, 7, 2, 7, 3};
    for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(stack.Push(Keyed(keys[i], i)));
    stack.RemoveKey(7);
    ASSERT_EQ(stack.Count(), 3);
    std::vector<uint8_t> tags;
    for (int32_t i = 0; i < stack.Count(); ++i) tags.push_back(stack.entries[i].data[0]);
    EXPECT_EQ(tags, (std::vector<uint8_t>{0, 2, 4})) << "the others keep their order";

    for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(stack.Push(Keyed(9, i)));
    EXPECT_FALSE(stack.Push(Keyed(10, 0))) << "8 at most";
    EXPECT_EQ(stack.Count(), 8);
    stack.Clear();
    EXPECT_EQ(stack.top, -1);
}

TEST(SmallContainers, AThreeSlotListStartsEntriesAtMinusOneAndFillsToThree) {
    const ThreeSlotList::Entry fresh = ThreeSlotList::Fresh();
    EXPECT_EQ(fresh.index, -1);
    EXPECT_EQ(fresh.shortIndex, -1);
    EXPECT_EQ(fresh.value, 0u);
    EXPECT_EQ(fresh.words[0], 0u);
    ThreeSlotList list;
    EXPECT_TRUE(list.IsEmpty());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.Push(fresh));
    EXPECT_TRUE(list.IsFull());
    EXPECT_FALSE(list.Push(fresh));
    EXPECT_EQ(list.count, 3);
}

TEST(SmallContainers, AnOverwriteRingCountsFromItsOldestEntry) {
    OverwriteRing::Entry slots[4];
    OverwriteRing ring{slots, 0, 4, 0};
    for (uint8_t i = 1; i <= 2; ++i) ring.Push()->payload[0] = i;
    EXPECT_EQ(ring.count, 2);
    EXPECT_EQ(ring.At(0)->payload[0], 1) << "not yet full: slot i";
    for (uint8_t i = 3; i <= 6; ++i) {
        OverwriteRing::Entry* slot = ring.Push();
        EXPECT_EQ(slot->flag, 0);
        slot->flag = 1;
        slot->payload[0] = i;
    }
    EXPECT_EQ(ring.count, 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(ring.At(i)->payload[0], 3 + i) << "At(0) is the third pushed";
    OverwriteRing none{nullptr, 0, 0, 0};
    EXPECT_EQ(none.Push(), nullptr);
}

} // namespace
