// The player's pickup block: one record per held slot taken from the highest slot, negative
// stages and game-lifetime pickups left out, and the bounded reader's refusals; the equipment
// factors of the held weapons and the live loadout assigned again.
#include "gameplay/pickups/player_pickups.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace {

using pickuptest::PickupFixture;

// A creature world with the fixture's pickups in the database and a player holding its
// inventory table: each test's data first, then StartPlayer; StopPlayer gives it all back.
class PlayerWithPickups : public gotest::CreatureWorld {
protected:
    // The database and the host must be in place before the goPlayer is built, and f_.Finish()
    // must come after the test has added its definitions, so a derived SetUp calls this last. The
    // ASSERT lines leave only this function on failure; the calling SetUp carries on.
    void StartPlayer() {
        f_.Finish();
        s_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PickupsHost host{};
        // The lambda captures nothing: it answers with the static s_view whatever pointer it is
        // given, which is why s_view has to be set above.
        host.viewOf = [](const void*) { return s_view; };
        PickupsHost_Install(host);
        Pools({"Inventory", "goSoldier"}, 2);
        // Stays in scope to the end of the function, so the player is constructed while it is in
        // force.
        Current current(wad);
        player_ = std::make_unique<goPlayer>();
        ASSERT_NE(player_->inventory, nullptr);
        // g_player and table_ are borrowed pointers: player_ owns the player, and the table is
        // reached through it. Neither may be used once player_ is reset.
        g_player = player_.get();
        table_ = player_->inventory;
    }
    // The global is cleared before the player is destroyed, so that nothing reached from the
    // destructor or later finds a dead player through g_player.
    void StopPlayer() {
        g_player = nullptr;
        player_.reset();
    }
    // Kept apart from StopPlayer so that a fixture can undo its own installations in between. Both
    // TearDowns call it after the player is gone.
    void ReleaseDatabase() {
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
    }

    PickupFixture f_;
    std::unique_ptr<goPlayer> player_;
    Inventory* table_ = nullptr;
    static inline WadDataView s_view{nullptr, nullptr};
};

class PlayerPickupsTest : public PlayerWithPickups {
protected:
    // Five definitions with ids 0 to 4. The refusal cases depend on these numbers: pickups 0 to 2
    // have two stages each, so stage 2 is the first one out of range, and six records are more
    // than there are definitions.
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        for (int16_t id : {0, 1, 2}) {
            dc::tPickup* p = f_.AddPickup(("Rune" + std::to_string(id)).c_str(), id, -1);
            f_.AddStage(p, "", 1.0f);
            f_.AddStage(p, "", 2.0f);
        }
        dc::tPickup* axe = f_.AddPickup("Axe", 3, -1);
        axe->Lifetime = kPLGame; // not saved
        f_.AddStage(axe, "", 0.0f);
        dc::tPickup* shy = f_.AddPickup("Shy", 4, -1);
        shy->Flags = kPFForceSaveInactive;
        f_.AddStage(shy, "", 0.0f);
        StartPlayer();
    }
    void TearDown() override {
        StopPlayer();
        ReleaseDatabase();
        gotest::CreatureWorld::TearDown();
    }
    // Builds a block by hand: an 8-byte hash, a 4-byte count, then 9 bytes a record (pickup at +0,
    // stage at +4, activated at +8). Two records make 12 + 18 = 30 bytes and start at 12 and 21.
    // Passing n writes a count that disagrees with the records; INT32_MAX stands for the true
    // count.
    std::vector<uint8_t> Block(uint64_t hash, std::initializer_list<std::array<int32_t, 3>> records,
                               int32_t n = INT32_MAX) {
        std::vector<uint8_t> out(12 + 9 * records.size());
        std::memcpy(out.data(), &hash, 8);
        const int32_t count = n != INT32_MAX ? n : int32_t(records.size());
        std::memcpy(out.data() + 8, &count, 4);
        size_t at = 12;
        for (const auto& r : records) {
            // Copied bytewise because a 9-byte stride leaves the integers unaligned from one
            // record to the next.
            std::memcpy(out.data() + at, &r[0], 4);
            std::memcpy(out.data() + at + 4, &r[1], 4);
            // The flag takes a single byte and is not reduced to 0 or 1, so a case can put a 2
            // there.
            out[at + 8] = uint8_t(r[2]);
            at += 9;
        }
        return out;
    }
};

TEST_F(PlayerPickupsTest, ThePickupInTwoSlotsIsSavedTwiceFromTheHighestSlot) {
    player_->pendingMoveHash = 0x1122334455667788ull;
    PickupSlots_Write(table_, 5, 1, 0, 0, nullptr, 0);   // the lower slot: stage 0, off
    PickupSlots_Write(table_, 40, 1, 1, 1, nullptr, 0);  // the highest: stage 1, on
    PickupSlots_Write(table_, 10, 0, -1, 1, nullptr, 0); // stage -1: no record
    PickupSlots_Write(table_, 11, 3, 0, 1, nullptr, 0);  // game lifetime: no record
    PickupSlots_Write(table_, 12, 4, 0, 1, nullptr, 0);  // saved, never as activated
    uint8_t out[256];
    const uint32_t length = PlayerPickups_Save(out, sizeof out);
    ASSERT_EQ(length, 12u + 9u * 3u);
    uint64_t hash;
    int32_t n;
    std::memcpy(&hash, out, 8);
    std::memcpy(&n, out + 8, 4);
    EXPECT_EQ(hash, 0x1122334455667788ull);
    EXPECT_EQ(n, 3);
    // Records come in rising slot order, but the state is that of the pickup's highest slot: slot
    // 5 was written with stage 0 and off, yet its record reads stage 1 and on, as slot 40 does.
    // Pickup 4 was written activated and is saved with 0 because of its flag.
    const int32_t expected[3][3] = {{1, 1, 1}, {4, 0, 0}, {1, 1, 1}}; // slots 5, 12, 40
    for (int i = 0; i < 3; ++i) {
        int32_t pickup, stage;
        // Record i starts at 12 + 9 * i, with its stage 4 bytes and its flag 8 bytes further on.
        // For i = 2 that is 30, 34 and 38, the last of the 39 bytes.
        std::memcpy(&pickup, out + 12 + 9 * i, 4);
        std::memcpy(&stage, out + 16 + 9 * i, 4);
        EXPECT_EQ(pickup, expected[i][0]) << i;
        EXPECT_EQ(stage, expected[i][1]) << i;
        EXPECT_EQ(out[20 + 9 * i], expected[i][2]) << i;
    }
    EXPECT_EQ(PlayerPickups_Save(out, 20), 0u) << "a block that does not fit is not written";
}

TEST_F(PlayerPickupsTest, BlocksAreReadWholeOrRefused) {
    PickupSlots_Write(table_, 30, 2, 1, 1, nullptr, 0);
    // Each refused block breaks one rule and is otherwise well formed, so a refusal points at one
    // check. The six-record block, for example, repeats a valid record and fails only by its
    // count; the one with n = 2 carries 21 bytes, enough for a single record.
    const struct {
        const char* what;
        std::vector<uint8_t> block;
        bool accepted;
    } cases[] = {
        {"n = 0 clears the slots", Block(7, {}), true},
        {"two records", Block(7, {{{0, 1, 1}}, {{1, 0, 0}}}), true},
        {"shorter than its header", std::vector<uint8_t>(11, 0), false},
        {"n past the records held", Block(7, {{{0, 1, 1}}}, 2), false},
        {"n negative", Block(7, {}, -1), false},
        {"n past the definitions",
         Block(7, {{{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}}), false},
        {"a pickup past the definitions", Block(7, {{{9, 0, 0}}}), false},
        {"a negative pickup", Block(7, {{{-1, 0, 0}}}), false},
        {"stage 64", Block(7, {{{0, 64, 0}}}), false},
        {"a stage past the pickup's two", Block(7, {{{0, 2, 0}}}), false},
        {"stage -1", Block(7, {{{0, -1, 0}}}), false},
        {"activated 2", Block(7, {{{0, 0, 2}}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same state, pickup 2 in slot 30 and a hash of 1, since an
        // accepted block before it has replaced the slots. No accepted block contains pickup 2, so
        // its absence afterwards shows that the old slots were cleared.
        PickupSlots_ResetEntries(table_);
        PickupSlots_Write(table_, 30, 2, 1, 1, nullptr, 0);
        player_->pendingMoveHash = 1;
        EXPECT_EQ(PlayerPickups_Load(c.block.data(), uint32_t(c.block.size())), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(player_->pendingMoveHash, 1u) << "a refused block changes nothing";
            EXPECT_EQ(PickupSlots_GetSlotPickup(table_, 30), 2);
            continue;
        }
        EXPECT_EQ(player_->pendingMoveHash, 7u);
        EXPECT_FALSE(PickupSlots_HasPickup(table_, 2));
    }
    // The table's follow-up runs once the records are in, an empty block's clear included.
    static Inventory* s_settled;
    // Static, so that the lambdas below can use both variables without a capture. A static keeps
    // its value if the test is repeated in one process, hence the assignment that follows.
    static bool s_heldThen;
    s_settled = nullptr;
    const std::vector<uint8_t> none = Block(9, {});
    ASSERT_TRUE(PlayerPickups_Load(none.data(), uint32_t(none.size()), [](Inventory* t) { s_settled = t; }));
    EXPECT_EQ(s_settled, table_);
    const std::vector<uint8_t> two = Block(9, {{{0, 1, 1}}, {{1, 0, 0}}});
    // The previous load emptied the table, so pickup 1 can be seen inside the callback only if
    // this block's records were written before it ran.
    ASSERT_TRUE(PlayerPickups_Load(two.data(), uint32_t(two.size()),
                                   [](Inventory* t) { s_heldThen = PickupSlots_HasPickup(t, 1); }));
    EXPECT_TRUE(s_heldThen);
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 0), 1);
    EXPECT_TRUE(PickupSlots_IsPickupActive(table_, 0));
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 1), 0);
    g_player = nullptr;
    EXPECT_FALSE(PlayerPickups_Load(two.data(), uint32_t(two.size()))) << "no player";
    EXPECT_EQ(PlayerPickups_Save(nullptr, 0), 0u);
}

// The cases run in order on one table and build on each other: the quiet first one activates
// pickup 1, which the second needs to find active already.
TEST_F(PlayerPickupsTest, ASelectionActivatesAHeldPickupAndIsPublishedUnlessQuiet) {
    PickupSlots_Write(table_, 20, 1, 1, 0, nullptr, 0); // held at stage 1, not activated
    const struct {
        const char* what;
        int32_t pickup;
        bool quiet;
        bool activeAfter;
        bool published;
    } cases[] = {
        {"quiet: activated, nothing told", 1, true, true, false},
        {"held and active already: published only", 1, false, true, true},
        {"not held: nothing activated, still published", 2, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        player_->playerFlags = 0;
        // The count runs on across cases, so only the difference over this one call is compared.
        // The flags are cleared for the same reason.
        const uint32_t before = UIEvents_PostedCountOf(313);
        PlayerPickups_Select(player_.get(), c.pickup, c.quiet);
        EXPECT_EQ(PickupSlots_IsPickupActive(table_, c.pickup), c.activeAfter);
        EXPECT_EQ(UIEvents_PostedCountOf(313) - before, c.published ? 1u : 0u);
        EXPECT_EQ((player_->playerFlags & kPlayerFlagHudResend) != 0, c.published);
    }
    EXPECT_EQ(PickupSlots_GetPickupStage(table_, 1), 1) << "activated at the stage it is held at";
}

} // namespace

namespace {

// Weapons with modifier sets in fixed slots, one weapon without a set and a plain pickup.
class PlayerEquipmentTest : public PlayerWithPickups {
protected:
    // The slots given here, 2, 5, 7 and 9 for pickups 0 to 3, are the ones the tests use. The
    // Charm's sevens are never attached to its stage, so a factor showing them would mean the type
    // was ignored.
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        Inventory_Reset();
        Weapon("Sword", 0, 2, {2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
        Weapon("Shield", 1, 5, {0.5f, 3.0f, 1.0f, 1.0f, 1.0f, 1.0f})->Flags = kPFPlayerTriggered;
        f_.AddWeaponStage(f_.AddPickup("Bow", 2, 7, kPTWeapon | kPTPickup), nullptr);
        Weapon("Charm", 3, 9, {7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f}, kPTPickup);
        pickup::Instance_InstallQueries();
        StartPlayer();
    }
    void TearDown() override {
        // The tests put these instances into the slots themselves, so they are destroyed here
        // while the table still exists. Nulling each pointer keeps the player's teardown from
        // meeting a destroyed instance.
        for (PickupSlotRecord& slot : table_->slots) {
            pickup::Instance_Destroy(slot.feature);
            slot.feature = nullptr;
        }
        StopPlayer();
        goCreatureSeams_InstallPickupFactors(nullptr);
        Inventory_Reset();
        ReleaseDatabase();
        gotest::CreatureWorld::TearDown();
    }
    // Each stage gives the set; a plain pickup's stage is a plain one whatever it is given.
    dc::tPickup* Weapon(const char* name, int16_t id, int8_t slot, const dc::tModifierSet& set,
                        uint8_t type = kPTWeapon | kPTPickup) {
        dc::tPickup* p = f_.AddPickup(name, id, slot, type);
        auto* record = f_.New<dc::tModifierSet>();
        *record = set;
        if ((type & kPTWeapon) != 0)
            f_.AddWeaponStage(p, record);
        else
            f_.AddStage(p, "", 0.0f);
        return p;
    }
    // Creates the instance directly in the slot, without PickupSlots_Write. It belongs to the test
    // until TearDown or an explicit Instance_Destroy.
    void Hold(int32_t slot, int32_t pickupId) {
        ScopedHeap scoped(heap);
        table_->slots[slot].feature = pickup::Instance_Create(player_.get(), slot, pickupId, 0);
        ASSERT_NE(table_->slots[slot].feature, nullptr);
    }
};

TEST_F(PlayerEquipmentTest, TheFactorsMultiplyTheSetsOfTheHeldWeapons) {
    Hold(2, 0); // (2, 1, 1, 1, 1, 1)
    Hold(5, 1); // (0.5, 3, 1, 1, 1, 1)
    Hold(7, 2); // no set
    Hold(9, 3); // not a weapon
    // A stale value on the factor that no set reaches: it must come back as 1, so the recompute
    // starts afresh instead of multiplying what is there.
    player_->equipmentFactors[2] = 9.0f;
    player_->RecomputeEquipmentFactors();
    // Factor 0 is 2 * 0.5 = 1 and factor 1 is 1 * 3 = 3. The Bow and the Charm contribute nothing.
    const float expected[7] = {1.0f, 3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(player_->equipmentFactors[i], expected[i]) << i;
    // The reset recomputes them from the items it keeps (none of them was activated).
    for (float& factor : player_->equipmentFactors) factor = 4.0f;
    player_->ResetState();
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(player_->equipmentFactors[i], expected[i]) << "reset " << i;

    // The six land on factors 0, 1, 3, 4, 5 and 6: the third has no item factor.
    auto* set = const_cast<dc::tModifierSet*>(PickupDb_GetStageModifiers(0, 0));
    ASSERT_NE(set, nullptr);
    *set = {2.0f, 3.0f, 5.0f, 7.0f, 11.0f, 13.0f};
    // With the Shield gone the Sword is the only source left, so its distinct primes show exactly
    // where each of the six values lands. The edited set takes effect without creating the Sword's
    // instance again.
    pickup::Instance_Destroy(table_->slots[5].feature);
    table_->slots[5].feature = nullptr;
    player_->RecomputeEquipmentFactors();
    const float spread[7] = {2.0f, 3.0f, 1.0f, 5.0f, 7.0f, 11.0f, 13.0f};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(player_->equipmentFactors[i], spread[i]) << i;
    EXPECT_FLOAT_EQ(player_->GetDamageDealtScale(false), 2.0f) << "the scales read them";
}

TEST_F(PlayerEquipmentTest, TheLiveLoadoutIsAssignedAgainWithItsStages) {
    for (int32_t id : {0, 1, 2}) Inventory_EquipPickup(id);
    // Only the Sword and the Shield get a stage. The Sword is in no slot yet, while the Shield is
    // placed below without activation, so the two show a new assignment and a kept state side by
    // side.
    Inventory_Record(0)->stage = 0;
    Inventory_Record(1)->stage = 0;
    // The Bow has no stage: it is not assigned.
    PickupSlots_Write(table_, 5, 1, 0, 0, nullptr, 0); // the Shield held, not activated
    PlayerPickups_ReassignAll(player_.get());
    EXPECT_EQ(PickupSlots_GetSlotPickup(table_, 2), 0);
    EXPECT_TRUE(PickupSlotWord_Activated(PickupSlots_GetEntry(table_, 2).word)) << "assigned activated";
    EXPECT_EQ(PickupSlots_GetSlotPickup(table_, 5), 1);
    EXPECT_FALSE(PickupSlotWord_Activated(PickupSlots_GetEntry(table_, 5).word))
        << "player-triggered: it keeps its activation";
    // -1 is what an empty slot reads as: the Bow was equipped but never reached its slot.
    EXPECT_EQ(PickupSlots_GetSlotPickup(table_, 7), -1);
    PlayerPickups_ReassignAll(nullptr); // no player: nothing
}

} // namespace
