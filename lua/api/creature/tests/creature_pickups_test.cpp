// A creature's pickups from scripts over a slot table and a small pickup database: stages
// clamped and stepped, the highest slot winning when two hold a pickup, the slot queries'
// messages, the HUD's last activated pickup and the player's availability.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "ui/ui_event.h"

#include <new>
#include <string>

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;

// Three creatures share one small database: hero has an AI brain and a slot table, player has a
// player brain and a table, and stranger has neither. Many of the refusals below depend on which
// of them is asked.
class CreaturePickupsTest : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        f_.AddSlot("PrimaryWeapon", 3);
        f_.AddSlot("Charm", 10);
        f_.AddSlot("Ranged", 20);
        f_.AddSlot("Thrown", 21);
        // Rune is pickup 0 and its slot is -1, so it belongs to none of the named slots. Its three
        // stages are numbered 0 to 2, which makes 2 the upper clamp.
        dc::tPickup* rune = f_.AddPickup("Rune", 0, -1);
        for (float cooldown : {1.0f, 2.0f, 3.0f}) f_.AddStage(rune, "", cooldown);
        f_.AddStage(f_.AddPickup("Axe", 1, 3), "", 0.0f);
        // Weapons: one the HUD shows (a selection slot), one it does not.
        auto* bow = static_cast<dc::tWeaponPickup*>(f_.AddPickup("Bow", 2, 20, kPTWeapon));
        bow->SelectionSlot = 1;
        f_.AddStage(bow, "", 0.0f);
        // The cast is unchecked and relies on kPTWeapon making the fixture create a tWeaponPickup.
        auto* sling = static_cast<dc::tWeaponPickup*>(f_.AddPickup("Sling", 3, 21, kPTWeapon));
        sling->SelectionSlot = -1;
        f_.AddStage(sling, "", 0.0f);
        // Pickups, stages and slots are all added before this call; the view and the source are
        // taken from the fixture only afterwards.
        f_.Finish();
        s_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PickupsHost host{};
        // Ignores its argument and gives the same view for every request. The lambda captures
        // nothing, which is why s_view is static.
        host.viewOf = [](const void*) { return s_view; };
        PickupsHost_Install(host);
        hero = Creature("hero", Brain::kAI);
        // Built inside the fixture's own byte array, so no delete will ever run for it and
        // TearDown has to call the destructor by hand.
        table = ::new (tableBytes_) Inventory(hero->brain);
        // The link goes both ways: the brain finds the table through inventory, and the table
        // finds its creature through the field set next.
        hero->brain->inventory = table;
        table->creature = hero;
        Creature("stranger", Brain::kNone);
        player = Creature("player", Brain::kPlayer);
        playerTable = ::new (playerTableBytes_) Inventory(player->brain);
        player->brain->inventory = playerTable;
        playerTable->creature = player;
    }
    // Undoes SetUp in reverse: each brain lets go of its table before the table is destroyed, and
    // the database is released once both tables are gone. The creatures are still needed here, so
    // the base teardown comes last.
    void TearDown() override {
        hero->brain->inventory = nullptr;
        table->~Inventory();
        player->brain->inventory = nullptr;
        playerTable->~Inventory();
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        CreatureTest::TearDown();
    }
    // Supplies the data behind the database and the view. As a member it outlives TearDown, where
    // the database is released.
    pickuptest::PickupFixture f_;
    // Raw storage for the placement new in SetUp. alignas is needed because a plain byte array
    // guarantees no alignment fit for an Inventory.
    alignas(Inventory) unsigned char tableBytes_[sizeof(Inventory)];
    alignas(Inventory) unsigned char playerTableBytes_[sizeof(Inventory)];
    goSoldier* hero = nullptr;
    Inventory* table = nullptr;
    goSoldier* player = nullptr;
    Inventory* playerTable = nullptr;
    static inline WadDataView s_view{nullptr, nullptr};
};

TEST_F(CreaturePickupsTest, StagesAreClampedSteppedAndRemovedBelowZero) {
    // The rows run in order on the same creatures, so each starts from what the one before left.
    // Rune ends one row at stage 1; the next decrements it to 0 and then below 0, which removes
    // it. Moving or dropping a row can change later answers.
    const struct {
        const char* script;
        const char* answer;
    } rows[] = {
        {"return hero:PickupCountStages('rune')", "2"},
        {"return hero:PickupGetStage('Rune')", "-1"},
        {"hero:PickupIncrementStage('Rune') return hero:PickupGetStage('Rune')", "0"}, // not held: stage 0
        {"hero:PickupSetStage('Rune', 9) return hero:PickupGetStage('Rune')", "2"},
        {"hero:PickupSetStage('Rune', -4) return hero:PickupGetStage('Rune')", "0"},
        {"hero:PickupSetStage('Rune', 2) hero:PickupDecrementStage('Rune') return hero:PickupGetStage('Rune')", "1"},
        {"hero:PickupDecrementStage('Rune') hero:PickupDecrementStage('Rune') return hero:PickupIsAcquired('Rune')",
         "false"},
        {"hero:PickupAcquire('Axe') return hero:PickupGetPickupNameInSlot('PrimaryWeapon')", "Axe"},
        {"return hero:PickupIsSlotUsed('PrimaryWeapon'), hero:PickupIsSlotFree('Charm')", "true"},
        {"return hero:PickupGetPickupNameInSlot('Charm')", ""},
        {"hero:PickupRelinquishBySlot('PrimaryWeapon') return hero:PickupIsAcquired('Axe')", "false"},
        {"hero:PickupRelinquish('Axe')", ""}, // not held: only logged
        {"hero:PickupAcquire('Torch')", "error: Could not find the requested pickup Torch in tweaks!"},
        {"return hero:PickupIsSlotActive('Charm')", "error: Invalid pickup in slot Charm"},
        {"return hero:PickupIsSlotUsed('Belt')", "error: Failed to find slot Belt"},
        {"hero:PickupRelinquishBySlot('Belt')", "error: Failed to relinquish slot Belt"},
        {"return stranger:PickupIsAcquired('Rune')", "error: Creature 'stranger' has no pickup slots"},
    };
    for (const auto& row : rows) EXPECT_EQ(Run(row.script), row.answer) << row.script;
}

TEST_F(CreaturePickupsTest, TheHighestSlotHoldingAPickupIsTheOneRead) {
    // Pickup 0 goes into slot 5 at stage 2 and activated, then into slot 40 at stage 1 and not
    // activated. The two entries differ in both respects, so each answer shows which slot was
    // read.
    PickupSlots_Write(table, 5, 0, 2, 1u, nullptr, kPickupReasonLoadout); // activated
    PickupSlots_Write(table, 40, 0, 1, 0, nullptr, kPickupReasonLoadout);
    EXPECT_EQ(Run("return hero:PickupGetStage('Rune')"), "1");
    EXPECT_EQ(Run("return hero:PickupIsActive('Rune')"), "false");
    EXPECT_EQ(Run("hero:PickupActivate('Rune') return hero:PickupIsActive('Rune')"), "true");
    // Activation has to land on the same slot the queries read, so the entry for slot 40 is
    // checked directly.
    EXPECT_TRUE(PickupSlotWord_Activated(PickupSlots_GetEntry(table, 40).word));
    // Both entries must go. Had only slot 40 been emptied, slot 5 would still hold Rune and the
    // answer would be true.
    EXPECT_EQ(Run("hero:PickupRelinquishAll() return hero:PickupIsAcquired('Rune')"), "false");
}

TEST_F(CreaturePickupsTest, ActivatingAPickupTheHudShowsTellsTheUiOnceItChanges) {
    BhvrEvent_SetCounter313(-1);
    // Starts the count from zero, so that the checks below see only events posted by this test.
    UIEvents_ResetCounts();
    ASSERT_EQ(Run("hero:PickupAcquire('Bow') hero:PickupAcquire('Sling') hero:PickupAcquire('Axe')"), "");
    EXPECT_EQ(Run("hero:PickupActivate('Sling') hero:PickupActivate('Axe')"), "");
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtElementSelect), 0u) << "neither is shown on the HUD";
    // Bow has selection slot 1, so its first activation posts the one event counted below.
    EXPECT_EQ(Run("hero:PickupActivate('Bow') hero:PickupActivate('Bow') return hero:PickupIsActive('Bow')"), "true");
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtElementSelect), 1u) << "the second activation changes nothing";
    BhvrEvent_SetCounter313(-1);
}

TEST_F(CreaturePickupsTest, AvailabilityIsThePlayersInstanceReadyToActivate) {
    EXPECT_EQ(Run("return hero:PickupIsAvailable('Rune')"),
              "error: Checking whether pickup is available for non-player is not supported for pickup Rune");
    // stranger has no slot table, yet gets the non-player message rather than the one about
    // missing slots, so the player check comes first.
    EXPECT_EQ(Run("return stranger:PickupIsAvailable('Rune')"),
              "error: Checking whether pickup is available for non-player is not supported for pickup Rune");
    EXPECT_EQ(Run("return player:PickupIsAvailable('Rune')"), "false") << "no instance";
    // Lives on the stack while the player's table points at it, so it must be detached before the
    // test returns and TearDown destroys the table.
    pickup::Base instance;
    instance.controller = player->brain;
    instance.pickup = 0;
    instance.stage = 0;
    // Slot 12 is none of the named slots. The instance is found by the pickup number it carries,
    // not by a slot's name.
    playerTable->slots[12].feature = &instance;
    // The first row meets all three conditions: applied, not activated and no cooldown left. Each
    // later row breaks exactly one of them, so a wrong answer points to the condition at fault.
    const struct {
        const char* what;
        int32_t applied, activated;
        float cooldown;
        const char* answer;
    } rows[] = {
        {"held and ready", 1, 0, 0.0f, "true"},
        {"not held", 0, 0, 0.0f, "false"},
        {"in use", 1, 1, 0.0f, "false"},
        {"cooling down", 1, 0, 0.5f, "false"},
    };
    for (const auto& row : rows) {
        // All three fields are written for every row, since the one instance is reused and would
        // otherwise carry values over.
        instance.applied = row.applied;
        instance.activated = row.activated;
        instance.cooldown = row.cooldown;
        EXPECT_EQ(Run("return player:PickupIsAvailable('Rune')"), row.answer) << row.what;
    }
    playerTable->slots[12].feature = nullptr;
}

TEST_F(CreaturePickupsTest, ASlotIsEquippedByItsRecordsFlag) {
    EXPECT_EQ(Run("return hero:PickupIsSlotEquipped('Charm')"), "false");
    // Slot 10 is Charm. No pickup is put into it, so only the flag can turn the answer to true.
    table->slots[10].inUse = 1;
    EXPECT_EQ(Run("return hero:PickupIsSlotEquipped('Charm')"), "true") << "the flag, not the slot's pickup";
    EXPECT_EQ(Run("return hero:PickupIsSlotEquipped('Belt')"), "error: Failed to find slot Belt");
    // A creature without a slot table gets the same message as an unknown slot name, whereas
    // PickupIsAcquired names the creature instead.
    EXPECT_EQ(Run("return stranger:PickupIsSlotEquipped('Charm')"), "error: Failed to find slot Charm");
}

TEST_F(CreaturePickupsTest, CooldownsAreTheInstancesOfTheCreaturesSlots) {
    // With no instance the yes/no query answers false, while reading the cooldown raises an error.
    EXPECT_EQ(Run("return hero:PickupIsInCooldown('Rune')"), "false");
    EXPECT_EQ(Run("return hero:PickupGetCooldown('Rune')"), "error: Requested pickup Rune was not found on the creature");
    EXPECT_EQ(Run("hero:PickupSetCooldown('Rune')"),
              "error: bad argument #2 to 'PickupSetCooldown' (number expected, got no value)")
        << "the seconds are read before the instance is looked for";
    pickup::Base instance;
    instance.controller = hero->brain;
    instance.pickup = 0;
    // From here Rune has an instance on hero, so the calls that failed above now succeed. The
    // pointer is to a local and is cleared before the refusals below.
    table->slots[12].feature = &instance;
    EXPECT_EQ(Run("hero:PickupSetCooldown('Rune', 2.5) return hero:PickupIsInCooldown('Rune')"), "true");
    // select(1, ...) passes both results on, and Run reports the first, which is the remaining
    // time just set.
    EXPECT_EQ(Run("return select(1, hero:PickupGetCooldown('Rune'))"), "2.5");
    EXPECT_EQ(Run("return select('#', hero:PickupGetCooldown('Rune'))"), "2") << "the remaining and the full cooldown";
    EXPECT_EQ(Run("hero:PickupSetCooldown('Rune', 0) return hero:PickupIsInCooldown('Rune')"), "false");
    // An upgrade keeps the running cooldown for the next stage's instance.
    EXPECT_EQ(Run("hero:PickupUpgradeWhileInCooldown('Rune', 2) return hero:PickupGetStage('Rune')"), "2");
    EXPECT_NE(instance.flags & pickup::kInstanceKeepCooldown, 0);
    table->slots[12].feature = nullptr;
    // No instance of Axe was ever attached to hero, so its upgrade is refused even though the
    // pickup exists in the database.
    const struct {
        const char* script;
        const char* answer;
    } refused[] = {
        {"hero:PickupUpgradeWhileInCooldown('Axe', 0)",
         "error: Could not find pickup owned by creature, this call should only be used while upgrading the "
         "current pickup"},
        {"hero:PickupRefreshCooldown('')", "error: No tRefreshCooldown tweak specified"},
        {"hero:PickupRefreshCooldown('RC_Quick')",
         "error: No could not find RefreshCooldown tweak RC_Quick in creature hero specified!"},
    };
    for (const auto& row : refused) EXPECT_EQ(Run(row.script), row.answer) << row.script;
}

} // namespace
