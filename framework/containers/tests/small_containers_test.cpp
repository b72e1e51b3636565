/*
 * Pins down the edge behaviour of the small fixed-capacity containers: what an empty one looks
 * like, what happens when one is full and which entry comes first. The stack and the three-slot
 * list refuse a push beyond their capacity, while the ring gives up its oldest entry instead. The
 * last test covers the free functions, whose results depend on marks such as -1 for "unset". Each
 * test builds its own objects on the stack, so the tests can run in any order.
 */
#include "framework/containers/small_containers.h"

#include "core/memory/mem_align.h"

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
    // Key 7 sits at positions 1 and 3, with other keys between and after, so a removal that
    // stopped at the first match or swapped in the last entry would show up in the tags.
    const uint64_t keys[] = {1, 7, 2, 7, 3};
    for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(stack.Push(Keyed(keys[i], i)));
    stack.RemoveKey(7);
    ASSERT_EQ(stack.Count(), 3);
    std::vector<uint8_t> tags;
    for (int32_t i = 0; i < stack.Count(); ++i) tags.push_back(stack.entries[i].data[0]);
    EXPECT_EQ(tags, (std::vector<uint8_t>{0, 2, 4})) << "the others keep their order";

    // Three entries are left, so five more reach the limit of 8. They all share key 9, which shows
    // that duplicate keys are accepted.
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
    // Six pushes into four slots: 5 and 6 replace 1 and 2, so the oldest entry left is 3 and At(i)
    // gives 3 + i.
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

TEST(SmallContainers, OverridesSwitchesAndTheCombinedIndexFollowTheirRules) {
    OverrideStack stack;
    EXPECT_EQ(OverrideStack_Top(stack), -1.0f) << "nothing set";
    EXPECT_FALSE(OverrideStack_IsSlotSet(stack));
    stack.slots[5] = 0.0f; // zero is a value, not the unset mark
    EXPECT_TRUE(OverrideStack_IsSlotSet(stack));
    EXPECT_EQ(OverrideStack_Top(stack), 0.0f);
    stack.slots[2] = 3.5f;
    EXPECT_EQ(OverrideStack_Top(stack), 3.5f) << "the first set slot wins";

    struct Case {
        int32_t setting;
        uint8_t defaultValue;
        bool expected;
    };
    // Only -1 falls back to the default; any other non-zero setting, -2 included, reads as true.
    for (const Case& c :
         {Case{-1, 0, false}, Case{-1, 1, true}, Case{0, 1, false}, Case{7, 0, true}, Case{-2, 0, true}}) {
        const TriState state{c.setting, c.defaultValue};
        EXPECT_EQ(TriState_Get(state), c.expected) << c.setting << " " << int(c.defaultValue);
    }
    TriState state{1, 1};
    TriState_Clear(&state);
    EXPECT_FALSE(TriState_Get(state));
    TriState_Unset(&state);
    EXPECT_EQ(state.setting, -1);
    EXPECT_TRUE(TriState_Get(state)) << "back to its default";

    const uint16_t fields[3] = {3, 2, 1};
    // The expected sum fits weights of 1, 10 and 52 plus a constant 68: 3 + 2*10 + 1*52 + 68 =
    // 143.
    EXPECT_EQ(CombinedIndex(fields), 3u + 20u + 52u + 68u);
    const uint16_t widest[3] = {65535, 65535, 65535};
    EXPECT_EQ(CombinedIndex(widest), 65535u * 63u + 68u) << "no 16-bit wrap";

    uint64_t end = 0;
    EXPECT_EQ(LinearAllocator_Reserve320(&end), 320u);
    // 17 is rounded up to 32 before the 320 bytes are added, and the result is the new end, not
    // the start of the reserved range.
    end = 17;
    EXPECT_EQ(LinearAllocator_Reserve320(&end), 32u + 320u) << "rounded up to 16 first";
    EXPECT_EQ(end, 352u);
}

} // namespace
