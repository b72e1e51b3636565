/*
 * Exercises the 64-entry pickup slot table: assigning, searching, activating, removing and
 * refreshing entries, the script flags, and saving a loadout. The fixture builds a small pickup
 * database and a real AI controller with its table, then installs host callbacks that log calls
 * and return preset answers. Those callbacks capture nothing, so they share one static record,
 * which the tests set beforehand and read afterwards. Setup must finish before the slot functions
 * are used, and a test that builds soldiers must detach and destroy them before teardown deletes
 * the controller.
 */
#include "gameplay/pickups/pickup_slots.h"

#include "core/threads/thread.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_actions.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "save/profile.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using pickuptest::PickupFixture;

/// What the host doubles saw and answer.
struct PickupSlotsSeen {
    // Log of the restart, banter and apply callbacks in the order they came, one text line per
    // call, so a test can compare both content and order.
    std::vector<std::string> calls;
    std::vector<int32_t> events;
    std::vector<std::string> telemetry;
    // Unlike the logs above, this and the next field are inputs: a test sets them and the host
    // callbacks return them.
    bool loading = false;
    bool eventsRunning = true;
    // One static instance shared by the tests, since the callbacks have no captures to carry a
    // pointer. It outlives a test, so SetUp overwrites it with a fresh value.
    static PickupSlotsSeen& Current() {
        static PickupSlotsSeen seen;
        return seen;
    }
};

// Gives the tests a live table plus a database of five pickups. Ids 0 to 2 have three stages and
// no fixed slot, 4 is bound to slot 3, and 5 is the player-triggered one. Id 3 is left out, and 7
// and 9 serve as ids the database does not know.
class PickupSlotsTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        PickupSlotsSeen::Current() = PickupSlotsSeen{};
        // Pickups 0-5 of the sample's kind, over slots 2 and 3; "Triggered" is player-triggered.
        f_.AddSlot("PrimaryWeapon", 3);
        f_.AddSlot("SecondaryWeapon", 2);
        // A fixed slot of -1 means the table picks the slot. Three stages give valid stages 0 to
        // 2, which the clamping and wrong-stage checks rely on.
        for (int16_t id : {0, 1, 2}) {
            dc::tPickup* p = f_.AddPickup(("Rune" + std::to_string(id)).c_str(), id, -1);
            f_.AddStage(p, "", 1.0f);
            f_.AddStage(p, "", 2.0f);
            f_.AddStage(p, "", 3.0f);
        }
        dc::tPickup* axe = f_.AddPickup("Axe", 4, 3);
        axe->Lifetime = kPLGame;
        f_.AddStage(axe, "", 0.0f);
        dc::tPickup* triggered = f_.AddPickup("Triggered", 5, -1);
        triggered->Flags = kPFPlayerTriggered | kPFForceTelemetry;
        triggered->Lifetime = kPLGame;
        f_.AddStage(triggered, "", 0.0f);
        f_.Finish();
        // Stored in a static because the viewOf callback below cannot capture the fixture.
        s_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PickupsHost host{};
        host.viewOf = [](const void*) { return s_view; };
        // Setting the lowest bit keeps a soldier's id from being 0, the value an entry stores when
        // there is no giver.
        host.gameObjectId = [](goSoldier* s) { return uint64_t(reinterpret_cast<uintptr_t>(s)) | 1; };
        host.controllerHandle = [](goSoldier* s) { return uint64_t(reinterpret_cast<uintptr_t>(s)) + 2; };
        host.slotRestartTimers = [](Inventory*, int32_t slot) {
            PickupSlotsSeen::Current().calls.push_back("restart " + std::to_string(slot));
        };
        host.slotChangedBanter = [](uint64_t, uint64_t, int32_t pickup, int32_t stage, int32_t slot,
                                    uint32_t flags) {
            PickupSlotsSeen::Current().calls.push_back("banter " + std::to_string(pickup) + " " +
                                                       std::to_string(stage) + " " + std::to_string(slot) +
                                                       " " + std::to_string(flags));
        };
        host.slotApply = [](Inventory*, int32_t slot, int32_t pickup, int32_t stage, bool activated) {
            // Calls with a negative pickup are dropped, so the log lists just the slots that were
            // given a pickup.
            if (pickup >= 0)
                PickupSlotsSeen::Current().calls.push_back(
                    "apply " + std::to_string(slot) + " " + std::to_string(pickup) + " " +
                    std::to_string(stage) + (activated ? " on" : " off"));
        };
        host.slotIsLoading = [](Inventory*, int32_t) { return PickupSlotsSeen::Current().loading; };
        host.levelEventsRunning = [] { return PickupSlotsSeen::Current().eventsRunning; };
        host.postLevelEvent = [](int32_t id) { PickupSlotsSeen::Current().events.push_back(id); };
        host.pickupActivated = [](const char* creature, const char* name, const char* slot, int32_t stage) {
            PickupSlotsSeen::Current().telemetry.push_back(std::string(creature) + "/" + name + "/" + slot +
                                                           "/" + std::to_string(stage));
        };
        host.creatureName = [](goSoldier*) { return "Guard"; };
        PickupsHost_Install(host);
        Pools({"Inventory", "goSoldier"}, 2);
        Current current(wad);
        ai_ = new goAI;
        // The controller's constructor has to supply the table. If it did not, the assertion
        // leaves table_ null and TearDown still runs.
        ASSERT_NE(ai_->inventory, nullptr);
        table_ = ai_->inventory;
    }
    void TearDown() override {
        // Null checks are needed here because TearDown also runs after a failed SetUp. The owner
        // and slot features are cleared before the delete because some tests point them at objects
        // that are already gone when the test body returns.
        if (table_ != nullptr) table_->creature = nullptr;
        for (int32_t i = 0; i < kInventorySlots; ++i)
            if (table_ != nullptr) table_->slots[i].feature = nullptr;
        delete ai_;
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    std::vector<std::string>& Calls() { return PickupSlotsSeen::Current().calls; }
    /// A soldier made to own the table.
    goSoldier* Owner() {
        // Static storage with placement new means nothing destroys the soldier automatically. Call
        // this at most once per test, and before the test ends clear the brain and the table's
        // creature and run the destructor by hand.
        alignas(goSoldier) static unsigned char bytes[sizeof(goSoldier)];
        auto* soldier = new (bytes) goSoldier(Make("Guard"), nullptr);
        soldier->brain = ai_;
        PickupSlots_SetOwner(table_, soldier);
        return soldier;
    }

    PickupFixture f_;
    goAI* ai_ = nullptr;
    Inventory* table_ = nullptr;
    // Static so that the captureless viewOf callback can read it; SetUp assigns it again for the
    // next test.
    static inline WadDataView s_view{nullptr, nullptr};
};

// Slots are handed out from 63 downwards: pickup 0 gets 63, pickup 1 gets 62, and pickup 2 would
// get 61. A pickup already in the table keeps its slot and changes stage, and a fixed slot
// overrides both.
TEST_F(PickupSlotsTest, AssignmentsTakeTheFixedSlotTheHeldSlotOrTheHighestFree) {
    EXPECT_EQ(PickupSlots_FindFreeSlot(table_), 63);
    PickupSlots_AssignPickup(table_, 4, 0, nullptr, kPickupReasonGame); // the axe's fixed slot 3
    PickupSlots_AssignPickup(table_, 0, 1, nullptr, kPickupReasonGame);
    PickupSlots_AssignPickup(table_, 1, 2, nullptr, kPickupReasonGame);
    PickupSlots_AssignPickup(table_, 0, 2, nullptr, kPickupReasonGame); // held: the same slot
    EXPECT_EQ(PickupSlots_FindSlotOfPickup(table_, 4), 3);
    EXPECT_EQ(PickupSlots_FindSlotOfPickup(table_, 0), 63);
    EXPECT_EQ(PickupSlots_FindSlotOfPickup(table_, 1), 62);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 2);
    EXPECT_TRUE(PickupSlots_IsPickupActive(table_, 0));
    // An entry's word packs the pickup id in the low 12 bits, the stage from bit 12 and the active
    // flag at bit 19. Pickup 0, active at stage 2, is 0x80000 + 0x2000 = 0x82000.
    EXPECT_EQ(PickupSlots_GetEntry(table_, 63).word, (1u << 19) | (2u << 12) | 0u);
    EXPECT_EQ(PickupSlots_GetEntry(table_, 63).giver, 0u);
    EXPECT_EQ(PickupSlots_ChooseSlot(table_, 2), 61);
    PickupSlots_AssignPickup(table_, 7, 0, nullptr, kPickupReasonGame); // not in the database
    PickupSlots_AssignPickup(table_, -1, 0, nullptr, kPickupReasonGame);
    // The next free slot is still 61, which shows the unknown id 7 and the id -1 took no entry.
    EXPECT_EQ(PickupSlots_FindFreeSlot(table_), 61);

    // A full table takes no pickup without a fixed slot; the axe still goes to slot 3.
    for (int32_t slot = 0; slot < kInventorySlots; ++slot)
        if (PickupSlots_GetSlotPickup(table_, slot) == -1) table_->slotWords[slot] = 1 | (0u << 12);
    EXPECT_EQ(PickupSlots_FindFreeSlot(table_), -1);
    PickupSlots_AssignPickup(table_, 2, 0, nullptr, kPickupReasonGame);
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 2));
    PickupSlots_AssignPickup(table_, 4, 0, nullptr, kPickupReasonGame);
    EXPECT_EQ(PickupSlots_GetSlotPickup(table_, 3), 4);
}

// The script node's flags apply in their fixed order, whatever order the data lists them in.
TEST_F(PickupSlotsTest, PickupFlagsApplyInTheirFixedOrder) {
    using namespace pickup;
    Inventory_Reset();
    // Unacquire before acquire: the pickup is taken, then given again at the asked stage.
    ApplyPickupFlags(table_, kPickupFlagAcquire, 0, 2);
    // Pickup 0 is held at stage 2 here. Ending at stage 1 proves the order, because acquiring
    // first and unacquiring second would leave it not held.
    ApplyPickupFlags(table_, kPickupFlagUnacquire | kPickupFlagAcquire, 0, 1);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 1);
    // Decrement steps down and removes at stage 0; increment stops at the last stage and brings
    // a pickup not held in at stage 0; decrement and increment together leave the stage.
    ApplyPickupFlags(table_, kPickupFlagDecrement, 0, 0);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 0);
    ApplyPickupFlags(table_, kPickupFlagDecrement, 0, 0);
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 0));
    ApplyPickupFlags(table_, kPickupFlagIncrement, 0, 0);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 0);
    // Starting from stage 0, the four increments give 1, 2, 2, 2.
    for (int i = 0; i < 4; ++i) ApplyPickupFlags(table_, kPickupFlagIncrement, 0, 0);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 2);
    // Run at the last stage on purpose: decrement then increment gives 2, 1, 2, while the reverse
    // order would stop at 2 and then end at 1.
    ApplyPickupFlags(table_, kPickupFlagDecrement | kPickupFlagIncrement, 0, 0);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 2);
    // Deactivate runs before activate; a pickup not held is not activated.
    ApplyPickupFlags(table_, kPickupFlagDeactivate, 0, 0);
    EXPECT_FALSE(PickupSlots_IsPickupActive(table_, 0));
    // The pickup is inactive at this point, so ending active shows activate ran last.
    ApplyPickupFlags(table_, kPickupFlagDeactivate | kPickupFlagActivate, 0, 0);
    EXPECT_TRUE(PickupSlots_IsPickupActive(table_, 0));
    ApplyPickupFlags(table_, kPickupFlagActivate, 1, 0);
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 1));
    // Unlock only a locked record, once; an id outside the database changes nothing.
    UIEvents_ResetCounts();
    // The same unlock is applied twice, yet one upgrade event is counted: the second call finds
    // the record already unlocked at stage 0.
    ApplyPickupFlags(table_, kPickupFlagUnlock, 1, 0);
    ApplyPickupFlags(table_, kPickupFlagUnlock, 1, 0);
    EXPECT_EQ(Inventory_GetStage(1), 0);
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtPickupUpgraded), 1u);
    ApplyPickupFlags(table_, kPickupFlagAcquire | kPickupFlagUnlock, 9, 0);
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 9));
    // Acquire at stage -1 takes the inventory's stage.
    Inventory_Record(2)->stage = 1;
    ApplyPickupFlags(table_, kPickupFlagAcquire, 2, -1);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 2), 1);
    // A wild index or stage is refused before anything, the unacquire-all too.
    for (const auto& [p, stage] : {std::pair{4096, 0}, std::pair{0, 128}, std::pair{0x7FFFFFFF, -1}}) {
        ApplyPickupFlags(table_, kPickupFlagUnacquireAll | kPickupFlagAcquire, p, stage);
        EXPECT_TRUE(PickupSlots_HasPickup(table_, 0)) << p << " at stage " << stage;
    }
    ApplyPickupFlags(table_, kPickupFlagUnacquireAll, 4095, 127);
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 0)) << "just below both limits: unacquire-all runs";
    // Puts pickups 0 and 2 back, since the limit check just above emptied the table.
    ApplyPickupFlags(table_, kPickupFlagAcquire, 0, 0);
    ApplyPickupFlags(table_, kPickupFlagAcquire, 2, 1);
    // Unacquire-all empties the table first.
    ApplyPickupFlags(table_, kPickupFlagUnacquireAll | kPickupFlagAcquire, 1, 0);
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 0));
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 2));
    EXPECT_TRUE(PickupSlots_HasPickup(table_, 1));
    // Inventory records are not part of the fixture, so they are cleared here as well as at the
    // start to keep them from reaching the next test.
    Inventory_Reset();
}

// A loadout stores what the player's slots hold (the pickup part of each word, -1 for empty) and
// becomes the current one; an id no class has stores into class 0; no player stores nothing.
TEST_F(PickupSlotsTest, ALoadoutStoresThePlayersSlotPickupsAndBecomesCurrent) {
    // Static so the captureless playerTable callback can read it. Starting at null lets the first
    // store run without a player.
    static Inventory* s_player = nullptr;
    InventoryHost host{};
    host.playerTable = [] { return s_player; };
    Inventory_SetHost(host);
    Inventory_Reset();
    Profile* profile = Profile_GetForChange();
    profile->classes[3].id = 9;
    // 55 is a marker: finding it afterwards shows the class was not written.
    for (int32_t& pickup : profile->classes[3].pickups) pickup = 55;
    table_->slotWords[0] = 4 | (2u << 12); // pickup 4 at stage 2
    table_->slotWords[63] = 0xFFF;         // empty

    Loadout_StoreSlots(9);
    EXPECT_EQ(Profile_Get().classes[3].pickups[0], 55) << "no player: nothing stored";
    s_player = table_;
    Loadout_StoreSlots(9);
    // The word stored was 0x2004, and the profile receives 4: the stage bits are dropped.
    EXPECT_EQ(Profile_Get().classes[3].pickups[0], 4);
    EXPECT_EQ(Profile_Get().classes[3].pickups[63], -1);
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot)
        EXPECT_EQ(Profile_Get().classes[3].pickups[slot], PickupSlotWord_Pickup(table_->slotWords[slot]))
            << slot;
    EXPECT_EQ(Profile_Get().lastClass, 9);
    Loadout_StoreSlots(1234);
    EXPECT_EQ(Profile_Get().classes[0].pickups[0], 4) << "an unknown id: class 0";
    // The current class keeps the id that was asked for, even though the pickups went into class
    // 0.
    EXPECT_EQ(Profile_Get().lastClass, 1234);
    s_player = nullptr;
    Inventory_SetHost({});
    Inventory_Reset();
}

TEST_F(PickupSlotsTest, SearchesAnswerTheHigherOfTwoSlotsAndRemovalNeedsTheStage) {
    // Written directly because assignment would reuse the held slot and never put one pickup in
    // two. Slot 5 holds pickup 2 at stage 1, active; slot 40 holds it at stage 0, inactive.
    PickupSlots_Write(table_, 5, 2, 1, 1, nullptr, 0);
    PickupSlots_Write(table_, 40, 2, 0, 0, nullptr, 0);
    EXPECT_EQ(PickupSlots_FindSlotOfPickup(table_, 2), 40);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 2), 0);
    EXPECT_FALSE(PickupSlots_IsPickupActive(table_, 2)) << "slot 40's bit";
    // The search settles on slot 40 and then compares the stage. It does not go on to slot 5,
    // although that entry is at stage 1.
    EXPECT_EQ(PickupSlots_FindSlotOfPickupAtStage(table_, 2, 1), -1) << "held at another stage in slot 40";
    EXPECT_TRUE(PickupSlots_HasPickupAtStage(table_, 2, 0));
    PickupSlots_RemovePickup(table_, 2, 1);
    EXPECT_EQ(PickupSlots_FindSlotOfPickup(table_, 2), 40) << "the wrong stage leaves the entry";
    // Activation needs the matching stage too: stage 1 is ignored because slot 40 is at stage 0.
    PickupSlots_ActivatePickup(table_, 2, 1);
    EXPECT_FALSE(PickupSlots_IsPickupActive(table_, 2));
    PickupSlots_ActivatePickup(table_, 2, 0);
    EXPECT_TRUE(PickupSlots_IsPickupActive(table_, 2));
    PickupSlots_DeactivatePickup(table_, 2, 0);
    EXPECT_FALSE(PickupSlots_IsPickupActive(table_, 2));
    PickupSlots_RemovePickup(table_, 2, 0);
    // With slot 40 emptied, the lower duplicate in slot 5 becomes the one that searches find.
    EXPECT_EQ(PickupSlots_FindSlotOfPickup(table_, 2), 5);
    EXPECT_EQ(PickupSlots_GetEntry(table_, 40).word, kPickupSlotEmpty);
    // Instances are searched from slot 0 up.
    pickup::Base low, high;
    low.pickup = high.pickup = 2;
    low.stage = 1;
    high.stage = 1;
    table_->slots[9].feature = &low;
    table_->slots[50].feature = &high;
    EXPECT_EQ(PickupSlots_FindInstanceSlot(table_, 2, 1), 9);
    EXPECT_EQ(PickupSlots_FindInstanceSlot(table_, 2, 0), -1);
    EXPECT_EQ(PickupSlots_FindInstanceSlotOfPickup(table_, 2), 9);
    EXPECT_FALSE(PickupSlots_IsEmpty(table_));
    // Clears the entry words only. The feature pointers remain, so TearDown has to clear them
    // before the local instances could be used again.
    PickupSlots_ResetEntries(table_);
    EXPECT_FALSE(PickupSlots_HasPickup(table_, 2));
    EXPECT_EQ(table_->slots[9].feature, &low) << "the slot objects are not told";
}

TEST_F(PickupSlotsTest, WritesNotifyBanterUnlessSilentAndReassignmentsRestartTimers) {
    goSoldier* owner = Owner();
    alignas(goSoldier) static unsigned char giverBytes[sizeof(goSoldier)];
    goSoldier* giver = new (giverBytes) goSoldier(Make("Giver"), nullptr);
    PickupSlots_Write(table_, 10, 1, 0, 1, nullptr, 0);
    PickupSlots_Write(table_, 11, 1, 0, 1, nullptr, 3);
    EXPECT_TRUE(Calls().empty()) << "reasons 0 and 3 are silent";
    PickupSlots_AssignPickup(table_, 0, 2, giver, kPickupReasonGame);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"banter 0 2 63 1"}));
    EXPECT_EQ(PickupSlots_GetEntry(table_, 63).giver, uint64_t(reinterpret_cast<uintptr_t>(giver)) | 1);
    Calls().clear();
    // Same pickup and stage as the entry holds, so the slot's timers restart and no banter is
    // sent. The giver is still overwritten, here with 0.
    PickupSlots_AssignPickup(table_, 0, 2, nullptr, kPickupReasonGame); // the same again
    EXPECT_EQ(Calls(), (std::vector<std::string>{"restart 63"}));
    EXPECT_EQ(PickupSlots_GetEntry(table_, 63).giver, 0u) << "the entry is stored again";
    Calls().clear();
    ai_->inventory = table_;
    // A UI controller's table tells banter nothing.
    struct UiController : goCreatureController {
        int32_t GetKind() override { return kCreatureControllerUI; }
    } ui;
    owner->brain = &ui;
    PickupSlots_Write(table_, 12, 1, 0, 1, nullptr, kPickupReasonGame);
    EXPECT_TRUE(Calls().empty());
    // The local UI controller must not stay attached to the owner beyond this test.
    owner->brain = ai_;
    // Both soldiers were built with placement new, so their destructors are called explicitly. The
    // table's creature and the owner's brain are cleared first, because the controller belongs to
    // the fixture and is deleted in TearDown.
    giver->~goSoldier();
    table_->creature = nullptr;
    owner->brain = nullptr;
    owner->~goSoldier();
}

TEST_F(PickupSlotsTest, APlayerTriggeredPickupKeepsTheActivationItHad) {
    // The plain pickups become active as soon as they are assigned. This one waits for an explicit
    // activation, and a later assignment carries over whatever state the entry had.
    PickupSlots_AssignPickup(table_, 5, 0, nullptr, kPickupReasonGame);
    EXPECT_TRUE(PickupSlots_HasPickup(table_, 5));
    EXPECT_FALSE(PickupSlots_IsPickupActive(table_, 5)) << "first assigned: not activated";
    PickupSlots_ActivatePickup(table_, 5, 0);
    PickupSlots_AssignPickup(table_, 5, 0, nullptr, kPickupReasonGame);
    EXPECT_TRUE(PickupSlots_IsPickupActive(table_, 5)) << "re-assigned after activation: stays activated";

    // kFNextStage moves on from the held stage and stops at the last.
    dc::tPickupReference next{kFNextStage, {}, 1, 0, {}};
    PickupSlots_ApplyReference(table_, &next);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 1), 0) << "not held counts as -1";
    for (int i = 0; i < 4; ++i) PickupSlots_ApplyReference(table_, &next);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 1), 2);
    // Without the flag the reference's own stage is used as it stands, even when that lowers the
    // pickup from stage 2 to 1.
    dc::tPickupReference plain{0, {}, 1, 1, {}};
    PickupSlots_ApplyReference(table_, &plain);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 1), 1);
}

TEST_F(PickupSlotsTest, RefreshAppliesEveryEntryAndPosts10103OnlyWhenLoadingEnds) {
    PickupSlots_Write(table_, 63, 0, 1, 1, nullptr, 0);
    PickupSlots_Write(table_, 20, 2, 9, 1, nullptr, 0); // stage 9 of a three-stage pickup
    pickup::Base instance;
    // Slot loading is considered only where an instance exists, so the steps below need this one
    // in place.
    table_->slots[63].feature = &instance;
    PickupSlots_Refresh(table_);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"apply 63 0 1 on"})) << "the wrong stage makes no instance";
    struct Step {
        bool loading, running;
        size_t events;
    };
    // Each step is one refresh, with the event total expected after it. An event needs a change
    // from loading to not loading while level events run. Step four makes that change and gives 1.
    // Step seven makes it with events stopped, so it is lost, and later refreshes do not catch up.
    // Step nine gives 2.
    const Step steps[] = {
        {false, true, 0}, {true, true, 0},  {true, true, 0},   {false, true, 1},
        {false, true, 1}, {true, true, 1},  {false, false, 1}, // not running: the transition passes unposted
        {true, true, 1},  {false, true, 2},
    };
    for (const Step& s : steps) {
        PickupSlotsSeen::Current().loading = s.loading;
        PickupSlotsSeen::Current().eventsRunning = s.running;
        PickupSlots_Refresh(table_);
        EXPECT_EQ(PickupSlotsSeen::Current().events.size(), s.events);
        // The table remembers the loading state of the last refresh, also when no event could be
        // posted. The next refresh compares against it.
        EXPECT_EQ(table_->loadingSummary, s.loading ? 1 : 0);
    }
    EXPECT_EQ(PickupSlotsSeen::Current().events.back(), kLevelEventPickupsReady);
    // Without an instance no slot is loading.
    table_->slots[63].feature = nullptr;
    // The host answers that slots are loading, but the result is still false because no slot has
    // an instance to ask about.
    PickupSlotsSeen::Current().loading = true;
    EXPECT_FALSE(PickupSlots_IsLoading(table_));
}

TEST_F(PickupSlotsTest, ActivationTelemetryGoesOnlyFromTheMainThread) {
    Owner();
    // The three entries start inactive and differ in what allows telemetry: pickup 5 by its force
    // flag, pickup 0 by its lifetime, and pickup 4 by neither.
    PickupSlots_Write(table_, 30, 5, 0, 0, nullptr, 0); // forced telemetry
    PickupSlots_Write(table_, 3, 4, 0, 0, nullptr, 0);  // lifetime Game, not forced
    PickupSlots_Write(table_, 31, 0, 2, 0, nullptr, 0); // lifetime Manual
    ASSERT_TRUE(Thread_IsMainThread());
    std::thread worker([&] { PickupSlots_ActivatePickup(table_, 5, 0); });
    // Joining first ensures the worker's writes are finished and visible before the table and the
    // log are read.
    worker.join();
    EXPECT_TRUE(PickupSlots_IsPickupActive(table_, 5));
    EXPECT_TRUE(PickupSlotsSeen::Current().telemetry.empty()) << "a worker thread sends nothing";
    // Switches the pickup off again so that the main thread's call is a real activation,
    // comparable with the worker's.
    PickupSlots_DeactivatePickup(table_, 5, 0);
    PickupSlots_ActivatePickup(table_, 5, 0);
    PickupSlots_ActivatePickup(table_, 4, 0);
    PickupSlots_ActivatePickup(table_, 0, 2);
    // Two lines for three activations: the axe in slot 3 sends none. Slots 30 and 31 report as
    // Unnamed, since the fixture defined only slots 2 and 3.
    EXPECT_EQ(PickupSlotsSeen::Current().telemetry,
              (std::vector<std::string>{"Guard/Triggered/Unnamed/0", "Guard/Rune0/Unnamed/2"}));
    // Detach the brain before destroying the soldier, then clear the table's pointer to it,
    // because TearDown still deletes the controller afterwards.
    table_->creature->brain = nullptr;
    table_->creature->~goSoldier();
    table_->creature = nullptr;
}

} // namespace
