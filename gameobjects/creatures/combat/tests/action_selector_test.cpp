/*
 * Checks how the action selector turns pressed buttons into selected records, applies them through
 * the owner's callback and updates the action table. The fixture joins four records, a table with
 * an active slot for each, and a controller that only logs its calls; the tests then alter
 * buttons, records or slots and call Update. The selection survives from one update to the next,
 * so the order of the updates within a test matters.
 */
#include "gameobjects/creatures/combat/action_selector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Controller {
    std::vector<std::pair<uint16_t, bool>> set;
};

// The owner and the selector point into the fixture itself, so a Fixture must not be copied or
// moved.
struct Fixture {
    ActionRecord records[4] = {
        {kActionRecordEnabled, 1, 3, 7}, // group 7 on button 3
        {kActionRecordEnabled, 2, 3, 7}, // group 7, the same button
        {kActionRecordEnabled, 3, kActionButtonUnbound, 7},
        {kActionRecordEnabled, 4, 5, 9},
    };
    const ActionRecord* list[4] = {&records[0], &records[1], &records[2], &records[3]};
    ActionTableSlot table[kActionTableSlots] = {};
    Controller controller;
    ActionSelectorOwner owner{};
    ActionSelector selector{};

    Fixture() {
        // Slot index and id are equal here, so table[3] belongs to the third record, and slot 0
        // stays zero.
        for (uint16_t id = 1; id <= 4; ++id) table[id] = {kActionSlotActive | (5u << 12), id};
        owner.records = list;
        owner.recordCount = 4;
        owner.table = table;
        owner.controller = &controller;
        owner.setAction = [](void* c, uint16_t id, bool additional) {
            static_cast<Controller*>(c)->set.push_back({id, additional});
        };
        ActionSelector_Init(&selector, &owner);
    }
};

TEST(ActionSelector, APressSelectsEveryRecordOfItsButtonAndApplyingClearsTheGroup) {
    Fixture f;
    f.owner.justPressed = 1u << 3;
    f.selector.Update();
    ASSERT_EQ(f.selector.count, 2);
    EXPECT_EQ(f.selector.selected[0], &f.records[0]);
    EXPECT_EQ(f.selector.selected[1], &f.records[1]);
    EXPECT_TRUE(f.controller.set.empty()) << "without the dirty byte nothing is applied";

    f.owner.justPressed = 0;
    f.selector.Update();
    EXPECT_EQ(f.selector.count, 2) << "the selection stays for the next update";

    // Applies the selection kept from the earlier press: the first record is set with additional
    // false, the second with true.
    f.selector.dirty = 1;
    f.selector.Update();
    EXPECT_EQ(f.selector.dirty, 0);
    EXPECT_EQ(f.selector.count, 0);
    ASSERT_EQ(f.controller.set.size(), 2u);
    EXPECT_EQ(f.controller.set[0], std::make_pair(uint16_t(1), false));
    EXPECT_EQ(f.controller.set[1], std::make_pair(uint16_t(2), true));
    // Record 3 (unbound, same group) was deactivated; record 4 of another group was not.
    EXPECT_EQ(f.table[3].flags & kActionSlotActive, 0u);
    EXPECT_NE(f.table[4].flags & kActionSlotActive, 0u);
}

TEST(ActionSelector, UnboundButtonsAreNeverSelected) {
    // 32 is the first value with no bit in a 32-bit button mask. Records 1 and 3 are disabled
    // below, so a selection could only come from an unbound button.
    for (uint8_t button : {uint8_t(32), uint8_t(33), uint8_t(200), uint8_t(255)}) {
        Fixture f;
        f.records[0].button = button;
        f.records[1].flags = 0;
        f.records[3].flags = 0;
        f.owner.justPressed = ~0u;
        f.selector.Update();
        EXPECT_EQ(f.selector.count, 0) << int(button);
        EXPECT_FALSE(ActionRecord_IsLive(&f.records[0]));
    }
}

TEST(ActionSelector, WithNothingActiveTheCandidatesOfEachGroupAreSelected) {
    Fixture f;
    // No button is pressed here. Group 7 has three records and yields its first, group 9 yields
    // its only one.
    for (ActionTableSlot& s : f.table) s.flags &= ~kActionSlotActive;
    f.selector.Update();
    ASSERT_EQ(f.selector.count, 2) << "one record per group";
    EXPECT_EQ(f.selector.selected[0], &f.records[0]);
    EXPECT_EQ(f.selector.selected[1], &f.records[3]);
    // 0x1003 has 0x003 in its low 12 bits, which is the id in slot 3.
    EXPECT_EQ(ActionTable_Find(f.table, 0x1003), 3) << "12-bit ids";
    EXPECT_EQ(ActionTable_Find(f.table, 77), -1);
}

} // namespace
