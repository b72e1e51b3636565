// Components and runes against a real slot table: pickups given, taken and raised by stages.
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <gtest/gtest.h>

namespace {

using economytest::EconomyFixture;

// No object lives at this address. It is purely an identity: the recipient callback hands it out
// and the slotTable callback compares against it, so nothing in this file reads through it.
goSoldier* const kHeroStandIn = reinterpret_cast<goSoldier*>(0x1000);
// The slotTable callback in SetUp captures nothing, so the table it returns has to sit in static
// storage. The table belongs to the running test's goAI, and the pointer is null between tests.
Inventory* s_table = nullptr;

class SlotsTest : public gotest::CreatureWorld {
protected:
    // Builds from data towards objects: the pickups are finished and their view taken, then the
    // pickup database and host go in, then the goAI is made and its inventory becomes the table.
    // The economy goes in last, when s_table is already set for its callbacks to return.
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        Inventory_Reset();
        Inventory_SetHost({});
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        // Three stages per pickup are numbered 0 to 2, so 2 is the top stage that the perk test
        // runs into. The number beside each name is the pickup's id, while the tests work with the
        // index found by name.
        for (auto [name, id] : {std::pair{"Axe", 3}, std::pair{"Perk", 4}, std::pair{"Spare", 5}}) {
            dc::tPickup* p = pickups.AddPickup(name, int16_t(id), -1, kPTPickup, 0x10);
            p->Lifetime = kPLManual;
            for (int s = 0; s < 3; ++s) pickups.AddStage(p, "", 0.0f);
        }
        pickups.Finish();
        // Kept in a static member because the viewOf callback below has no captures and ignores
        // its argument.
        s_view = pickups.View();
        ASSERT_TRUE(PickupDb_Init(pickups.Source()));
        PickupsHost host{};
        host.viewOf = [](const void*) { return s_view; };
        PickupsHost_Install(host);
        Pools({"Inventory", "goSoldier"}, 2);
        Current current(wad);
        ai = new goAI;
        ASSERT_NE(ai->inventory, nullptr);
        s_table = ai->inventory;

        f.AllComponentTypes();
        f.Resource("AxeToken");
        f.Component<dc::tNotifyPickup>("RC_NotifyPickup")->PickupName = f.Text("Axe");
        f.Resource("SpareToken");
        auto* relinquish = f.Component<dc::tRelinquishPickup>("RC_RelinquishPickup");
        relinquish->PickupName = f.Text("Spare");
        relinquish->ReplacementPickupName = f.Text("");
        f.Wallet("HERO");
        // The perk refers to pickup id 4, which is "Perk" in the list above, and the roll is made
        // for a socket called "Socket".
        f.RuneRoll("RR_Perk", "Socket", {{f.PerkEntry(1, 4)}});
        EconomyHost economy{};
        // Only target 0 resolves to the hero; another target gets null, and so has no slot table.
        economy.recipient = [](int32_t applyTo) { return applyTo == 0 ? kHeroStandIn : nullptr; };
        economy.slotTable = [](goSoldier* c) { return c == kHeroStandIn ? s_table : nullptr; };
        ASSERT_TRUE(f.Install(economy));
        hero = f.WalletNamed("HERO");
    }
    void TearDown() override {
        // Cleared before the goAI goes, because the pointer refers to that object's inventory.
        s_table = nullptr;
        delete ai;
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    void Change(const char* resource, int32_t delta) {
        hero->ChangeAmount(EconomyFixture::IndexOf(resource), delta, true, &why, false);
    }

    pickuptest::PickupFixture pickups;
    EconomyFixture f;
    goAI* ai = nullptr;
    ResourceWallet* hero = nullptr;
    ResourceChangeContext why{kChangeAcquired, "Test", "Test", nullptr};
    static inline WadDataView s_view{nullptr, nullptr};
};

// The stage on the inventory record and the pickup in the slot table are separate state. The first
// token leaves the record at stage 0 and the table empty. Once the axe is held at stage 0, the
// second token moves both to stage 1.
TEST_F(SlotsTest, ANotifyUpgradesAPickupTheHeroDoesNotHoldWithoutGivingIt) {
    const int32_t axe = PickupDb_FindIndexByName("Axe");
    Change("AxeToken", 1);
    EXPECT_EQ(Inventory_GetStage(axe), 0);
    EXPECT_FALSE(PickupSlots_HasPickup(s_table, axe));
    PickupSlots_AssignPickup(s_table, axe, 0, nullptr, kPickupReasonGame);
    Change("AxeToken", 1);
    EXPECT_EQ(Inventory_GetStage(axe), 1);
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, axe), 1);
}

TEST_F(SlotsTest, ARelinquishTakesThePickupOnlyWhenTheAmountFallsToZero) {
    const int32_t spare = PickupDb_FindIndexByName("Spare");
    // The record is set by hand to the same stage 1 that the slot is given on the next line, so
    // the two agree before the tokens arrive.
    Inventory_Record(spare)->stage = 1;
    PickupSlots_AssignPickup(s_table, spare, 1, nullptr, kPickupReasonGame);
    // The balance goes 5, then 2, then 0. The drop to 2 must leave the pickup alone, and only the
    // step that reaches 0 takes it.
    Change("SpareToken", 5);
    Change("SpareToken", -3);
    EXPECT_TRUE(PickupSlots_HasPickup(s_table, spare));
    Change("SpareToken", -2);
    EXPECT_FALSE(PickupSlots_HasPickup(s_table, spare));
}

TEST_F(SlotsTest, APerkRaisesItsPickupOneStageUpToTheTopAndDeactivationUndoesIt) {
    const int32_t perk = PickupDb_FindIndexByName("Perk");
    Rune* rune = nullptr;
    ASSERT_TRUE(RuneRolls_GenerateRune(StringHash64NoCase("RR_Perk"), &rune));
    hero->AddRune(rune, false);
    // Not held: activation gives it at stage 0, deactivation takes it away again.
    rune->Activate();
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 0);
    rune->Deactivate();
    EXPECT_FALSE(PickupSlots_HasPickup(s_table, perk));
    // Held at its top stage: it stays there, then drops one on deactivation.
    PickupSlots_AssignPickup(s_table, perk, 2, nullptr, kPickupReasonGame);
    rune->Activate();
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 2);
    // Deactivation takes one stage off even though the activation could not add one, so the perk
    // ends at 1, below the 2 it started from.
    rune->Deactivate();
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 1);
    // Socketed into a held pickup: active at once; unsocketing ends it.
    const int32_t axe = PickupDb_FindIndexByName("Axe");
    PickupSlots_AssignPickup(s_table, axe, 0, nullptr, kPickupReasonGame);
    // The rune was rolled for "Socket", so a differently named socket is refused. The refusal must
    // leave the rune free for the valid call that follows.
    EXPECT_FALSE(rune->Socket(StringHash64NoCase("Axe"), StringHash64NoCase("Other"), 0));
    ASSERT_TRUE(rune->Socket(StringHash64NoCase("Axe"), StringHash64NoCase("Socket"), 0));
    EXPECT_TRUE(rune->active);
    // The perk was left at stage 1 by the deactivation above, so socketing raises it to 2 and
    // unsocketing brings it back to 1.
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 2);
    rune->Unsocket();
    EXPECT_FALSE(rune->active);
    EXPECT_EQ(rune->socketIndex, -1);
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 1);
}

// Settling has to tell a perk pickup whose saved stage already includes the rune's raise from one
// that is missing. Raising the first again would add a stage on every load.
TEST_F(SlotsTest, ARestoredTableSettlesItsSocketedRunesWithoutRaisingTheirPerksTwice) {
    const int32_t perk = PickupDb_FindIndexByName("Perk");
    const int32_t axe = PickupDb_FindIndexByName("Axe");
    Rune* rune = nullptr;
    ASSERT_TRUE(RuneRolls_GenerateRune(StringHash64NoCase("RR_Perk"), &rune));
    hero->AddRune(rune, false);
    // The axe is not in the table yet, so socketing succeeds but cannot activate the rune.
    ASSERT_TRUE(rune->Socket(StringHash64NoCase("Axe"), StringHash64NoCase("Socket"), 0));
    ASSERT_FALSE(rune->active) << "the table was emptied before the wallets came back";
    // The saved table: the axe and the perk at the stage the rune had raised it to.
    PickupSlots_AssignPickup(s_table, axe, 0, nullptr, kPickupReasonLoadout);
    PickupSlots_AssignPickup(s_table, perk, 1, nullptr, kPickupReasonLoadout);
    Runes_SettleRestoredTable(s_table);
    EXPECT_TRUE(rune->active);
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 1) << "the saved stage holds the raise";
    Runes_SettleRestoredTable(s_table);
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 1) << "settling again changes nothing";
    // One stage comes off, 1 to 0. Had settling raised the perk a second time, this would end at
    // 1.
    rune->Unsocket();
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 0) << "and the rune's end takes it back once";

    // A perk pickup the save left out is given again; a socket pickup no longer held ends it.
    ASSERT_TRUE(rune->Socket(StringHash64NoCase("Axe"), StringHash64NoCase("Socket"), 0));
    PickupSlots_ResetEntries(s_table);
    // Cleared by hand so that settling starts from an inactive rune, as it did in the first half
    // of the test.
    rune->active = 0;
    PickupSlots_AssignPickup(s_table, axe, 0, nullptr, kPickupReasonLoadout);
    Runes_SettleRestoredTable(s_table);
    EXPECT_TRUE(rune->active);
    EXPECT_EQ(PickupSlots_GetPickupStage(s_table, perk), 0);
    // With the table empty the axe is gone too. Settling ends the rune's effect but must keep the
    // socket assignment, so the rune can become active again when the axe returns.
    PickupSlots_ResetEntries(s_table);
    Runes_SettleRestoredTable(s_table);
    EXPECT_FALSE(rune->active);
    EXPECT_EQ(rune->socketPickup, StringHash64NoCase("Axe")) << "still socketed";
    // A null table must simply be accepted; there is no state to check afterwards.
    Runes_SettleRestoredTable(nullptr);
}

} // namespace
