// The avatar, pickup and loadout natives through the game module's call, over a small pickup
// database, the profile's inventory and a player slot table the inventory's host lends: the
// database's answers and tables, stage requirements and progress, money paid into a stage, the
// loadouts and their eligible-pickup searches, and the slot table's questions.
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "save/game_state.h"
#include "save/profile.h"
#include "script/natives/level_natives.h"
#include "script/natives/tests/native_stack.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using pickuptest::PickupFixture;

using nativetest::Stack;

// An int array of one cell holding 3, whose address would read as a pickup index.
uint64_t g_pickupCells[1] = {3};
// The pickup natives must answer -1 for this argument. If they read the cell, they would find
// index 3, the Ring, and GetPickupSlot would return 6.
Stack PickupIndexArray() {
    Stack stack;
    stack.A(g_pickupCells, kSliIntAddress - kSliFloatAddress, 1);
    return stack;
}

// The raw outcome of one native call. Int keeps the low 32 bits, so a -1 written as a 32-bit value
// still reads as -1.
struct Result {
    int32_t type;
    uint64_t value;
    int32_t Int() const { return static_cast<int32_t>(value); }
    /// The text; the caller's reference to a new heap string is dropped after.
    std::string Text() const {
        char* t = reinterpret_cast<char*>(static_cast<uintptr_t>(value));
        // The text is copied before the reference is dropped, since the drop may free it. For the
        // same reason Text may be called only once on a result that owns a heap string.
        const std::string text = t != nullptr ? t : "<null>";
        sliString_Drop(t);
        return text;
    }
};

// Takes its stack by value, so the stacks in the case tables are left untouched. The argument
// count is pushed last, on top of the arguments, and the native is found by its case-insensitive
// name hash.
Result Call(const char* name, Stack s = Stack()) {
    const int32_t n = s.top;
    s.Push(static_cast<uint32_t>(n), kSliInt);
    // Starts at zero because some natives leave the result untouched; those then read as 0 or as
    // "<null>".
    uint64_t value = 0;
    const int32_t type = GameModule_Instance().CallFunction(&s, StringHash32NoCase(name), &value);
    // The call must consume the count and all the arguments, whichever native ran and whatever it
    // answered.
    EXPECT_EQ(s.top, 0) << name;
    return {type, value};
}

// Class ids double as bits in the searches' class masks, so the two must not overlap. The loadout
// test uses 0x40 as a mask that matches neither.
constexpr uint32_t kHero = 0x10;
constexpr uint32_t kOther = 0x20;

// One unlock condition in short form. A null name is stored as a hash of 0 by Pickup().
struct Cond {
    uint8_t type;
    const char* name;
    int32_t value;
};

/// Pickups: 0 "Sword" (slot 3, stages needing 0, 100 and 300 xp; 50 money for stage 2), 1 "Shield"
/// (slot 3, one stage behind a lone kUCAlwaysMet), 2 "Bow" (slot 3, other class), 3 "Ring" (slot
/// 6, one stage needing the Sword at 2, attribute "Power" 7.9), 4 "Helm" (slot 3, tags 4, one free
/// stage), 5 "Charm" (no slot, no stage); slots "Hands" (3) and the class slot "Allegiance" (5).
class AvatarNatives : public ::testing::Test {
protected:
    // The inventory's host gets the player's table through a lambda without captures, which cannot
    // reach the fixture's members, so the pointer lives in a static. It is returned by reference
    // so that a test can assign it; null means no player.
    static Inventory*& Player() {
        static Inventory* table = nullptr;
        return table;
    }
    // The order matters: the catalogue is built and finished before PickupDb_Init reads it, and
    // the inventory is reset before the profile is filled in.
    void SetUp() override {
        bhvr_expr_test::CountingHeap::Install();
        f_.AddSlot("Hands", 3);
        f_.AddSlot("Allegiance", 5);
        f_.AddAttribute("Power");
        // The Sword's xp conditions name the Sword itself, so its own xp unlocks its stages. The
        // last stage has two conditions, 300 xp and 50 money, and both must hold.
        Pickup("Sword", 0, 3, kHero, 0,
               {{{kUCPickupXp, "Sword", 0}},
                {{kUCPickupXp, "Sword", 100}},
                {{kUCPickupXp, "Sword", 300}, {kUCPickupMoney, nullptr, 50}}});
        Pickup("Shield", 1, 3, kHero, 0, {{{kUCAlwaysMet, nullptr, 0}}});
        Pickup("Bow", 2, 3, kOther, 0, {{{kUCPickupXp, nullptr, 0}}});
        Pickup("Ring", 3, 6, kHero, 0, {{{kUCPickupStage, "Sword", 2}}});
        // stages_.back() is the Ring's only stage because the Ring was the last pickup added.
        // Adding another pickup between these two statements would move the attribute to the wrong
        // stage.
        auto* modify =
            f_.AddFeature<dc::tModifyAttributesFeature>(stages_.back(), kPickupFeatureModifyAttributes);
        auto* data = f_.New<dc::tAttributeData>(1);
        data[0].Attribute = StringHash64NoCase("Power");
        // The fraction shows that attributes are truncated to an int: the tests expect 7, where
        // rounding would give 8.
        data[0].Value = 7.9f;
        modify->Modifiers.Set(data, 1);
        // The inner braces matter: the Helm gets one stage with no conditions, while the Charm's
        // empty list gives it no stage at all.
        Pickup("Helm", 4, 3, kHero, 4, {{}});
        Pickup("Charm", 5, -1, kHero, 0, {});
        f_.Finish();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        Inventory_Reset();
        Profile* profile = Profile_GetForChange();
        profile->lastClass = int32_t(kHero);
        // The current class has id 16 but sits at index 2, so code that used the id as an index
        // would miss it. Class 5 below has an index equal to its id.
        profile->classes[2].id = int32_t(kHero);
        // The fraction makes truncation visible: scripts read 250.
        profile->classes[2].money = 250.75f;
        std::snprintf(profile->classes[2].name, sizeof profile->classes[2].name, "Warden");
        profile->classes[5].id = 5;
        InventoryHost host{};
        host.playerTable = [] { return Player(); };
        Inventory_SetHost(host);
        LevelNatives_Install();
    }
    // Undoes the global state in turn: the player and host go first, so nothing reaches a test's
    // table while the inventory is reset and the database released. The upgrades flag goes back to
    // 1 because AllowUpgrades writes it globally.
    void TearDown() override {
        Player() = nullptr;
        Inventory_SetHost({});
        Inventory_Reset();
        PickupDb_Release();
        GameState_Values().upgradesAllowed = 1;
    }
    // Adds one pickup and, for each inner list, one stage holding those conditions. Stages are
    // also appended to stages_ in creation order, so SetUp can reach the latest one.
    dc::tPickup* Pickup(const char* name, int16_t id, int8_t slot, uint32_t cls, uint32_t tags,
                        std::initializer_list<std::vector<Cond>> stages) {
        dc::tPickup* p = f_.AddPickup(name, id, slot, kPTPickup, cls, tags);
        p->Lifetime = kPLManual;
        for (const std::vector<Cond>& conditions : stages) {
            dc::tPickupStage* s = f_.AddStage(p, "", 0.0f);
            // Allocates one entry more than needed, so a stage without conditions still asks for a
            // non-empty array. Set() below receives the true count, which is 0 for the Helm.
            auto* c = f_.New<dc::tUnlockCondition>(conditions.size() + 1);
            for (size_t i = 0; i < conditions.size(); ++i) {
                c[i].Type = conditions[i].type;
                c[i].Id.Hash = conditions[i].name != nullptr ? StringHash64NoCase(conditions[i].name) : 0;
                c[i].Value = conditions[i].value;
            }
            s->UnlockConditions.Set(c, uint32_t(conditions.size()));
            stages_.push_back(s);
        }
        return p;
    }
    // Writes the record directly, past requirements and payment. Stage -1 means locked and 0 is
    // the first owned stage.
    static void SetStage(int32_t pickup, int32_t stage) { Inventory_Record(pickup)->stage = stage; }

    PickupFixture f_;
    std::vector<dc::tPickupStage*> stages_;
};

TEST_F(AvatarNatives, DatabaseAndTableAnswers) {
    // Some of the answers need working out. PickupHasTag returns the shared bits, so the Helm's
    // tags 4 against 6 give 4, not 1. The locked Ring is at stage -1, so its next stage is 0,
    // which holds the 7.9 that reads as 7. In the table calls, table 2 holds the six pickups and
    // table 3 the slots. A float argument is converted, so 1.0 asks about the Shield.
    struct Case {
        const char* native;
        Stack args;
        int32_t want;
    } cases[] = {
        {"GetPickupId", Stack().S("Bow"), 2},
        {"GetPickupId", Stack().I(77), 77}, // an int passes through
        {"GetPickupSlot", Stack().S("Sword"), 3},
        {"GetPickupIconId", Stack().I(4), 104},
        {"GetPickupDisplayNameId", Stack().S("Ring"), 203},
        {"GetPickupCharacterClass", Stack().I(2), int32_t(kOther)},
        {"PickupHasTag", Stack().S("Helm").I(6), 4},
        {"GetPickupAttribute", Stack().S("Ring").S("Power"), 0}, // locked: stage -1 has none
        {"GetPickupNextStageAttribute", Stack().S("Ring").S("power"), 7},
        {"GetPickupNextStageAttribute", Stack().S("Ring").I(0), 7}, // the catalogue's entry 0
        {"TableCount", Stack().S("anything"), 1},
        {"TableCount", Stack().I(7), 0},
        {"TableCount", Stack().I(2), 6},
        {"TableInt", Stack().I(2).I(1).I(3), 3},
        {"TableInt", Stack().I(2).I(1).I(8), 401},
        {"TableInt", Stack().I(2).I(1).I(9), -1},
        {"TableInt", Stack().I(2).I(40).I(5), -1}, // no record
        {"TableInt", Stack().I(3).I(1).I(2), 0},
        {"TableInt", Stack().S("Named").I(0).I(1), -1},
        {"TableInt", Stack().S("Named").I(0).I(0), 0},
        {"TableSetInt", Stack().I(2).I(0).I(0).I(9), 1},
        // Pickups that are not in the database, or of another kind, answer neutral.
        {"GetPickupSlot", Stack().I(-1), -1},
        {"GetPickupSlot", Stack().I(5000), -1},
        {"GetPickupSlot", Stack().F(1.0f), 3},
        {"GetPickupSlot", PickupIndexArray(), -1},
        {"GetPickupId", PickupIndexArray(), -1},
        {"GetPickupIconId", Stack().S("Nothing"), 0},
        {"GetAvatarUpgradeXp", Stack().I(99), 0},
        {"GetAvatarPickupStage", Stack().I(-7), -1},
        {"IsAvatarPickupLocked", Stack().I(1026), 0},
        {"GetCareerCounterScore", Stack().I(2), 0},
        {"GetCareerPickupScore", Stack().I(-1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.native, c.args).Int(), c.want) << c.native;

    // Three different outcomes: a known pickup without a slot gives "Invalid", the Sword's slot 3
    // gives its registered name, and an index outside the database gives no string.
    EXPECT_EQ(Call("GetPickupSlotName", Stack().S("Charm")).Text(), "Invalid");
    EXPECT_EQ(Call("GetPickupSlotName", Stack().I(0)).Text(), "Hands");
    EXPECT_EQ(Call("GetPickupSlotName", Stack().I(-1)).Text(), "<null>");
    EXPECT_EQ(Call("GetPickupName", Stack().I(4)).Text(), "Helm");
    EXPECT_EQ(Call("TableString", Stack().I(2).I(2).I(1)).Text(), "Bow");
    // A record of table 3 is a slot number and column 1 is its name. Slot 5 was registered, slot 9
    // exists without a name, and 64 lies past the last slot.
    EXPECT_EQ(Call("TableString", Stack().I(3).I(5).I(1)).Text(), "Allegiance");
    EXPECT_EQ(Call("TableString", Stack().I(3).I(9).I(1)).Text(), "Unnamed");
    EXPECT_EQ(Call("TableString", Stack().I(3).I(64).I(1)).Text(), "<null>");
    EXPECT_EQ(Call("TableString", Stack().I(2).I(2).I(0)).Text(), "<null>");
}

// The Sword's stages need 0, 100 and 300 xp. At stage 0 with 140 xp the upgrade figure is still
// 100: it is the next stage's full requirement, not what remains to be earned.
TEST_F(AvatarNatives, StagesRequirementsAndProgress) {
    SetStage(0, 0);
    Inventory_Record(0)->xp = 140;
    // The FromXp natives work from the xp passed in, not from the record. 150 xp reaches stage 1,
    // whose own requirement is 100 and whose next is 300. 9999 xp reaches stage 2 with nothing
    // beyond it, so the upgrade figure is 0, and -5 falls short of even stage 0.
    struct Case {
        const char* native;
        Stack args;
        int32_t want;
    } cases[] = {
        {"GetAvatarUpgradeXp", Stack().S("Sword"), 100},
        {"GetAvatarDowngradeXp", Stack().S("Sword"), 0},
        {"GetAvatarUpgradeMoney", Stack().S("Sword"), 0},
        {"GetAvatarPickupStageFromXp", Stack().S("Sword").I(-5), -1},
        {"GetAvatarPickupStageFromXp", Stack().S("Sword").I(150), 1},
        {"GetAvatarPickupStageFromXp", Stack().S("Sword").I(9999), 2},
        {"GetAvatarPickupUpgradeXpFromXp", Stack().S("Sword").I(150), 300},
        {"GetAvatarPickupDowngradeXpFromXp", Stack().S("Sword").I(150), 100},
        {"GetAvatarPickupUpgradeXpFromXp", Stack().S("Sword").I(9999), 0}, // beyond the last stage
        {"IsAvatarPickupAtMaxStage", Stack().S("Sword"), 0},
        {"IsAvatarPickupAtMaxStage", Stack().S("Shield"), 1}, // locked, one stage
        {"IsAvatarPickupLocked", Stack().S("Shield"), 1},
        {"GetAvatarUpgradeStage", Stack().S("Ring"), 2},
        {"GetAvatarProgressStage", Stack().S("Ring"), 0}, // the Sword's stage
        {"GetCareerPickupScore", Stack().I(0), 140},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.native, c.args).Int(), c.want) << c.native;
    // From stage 1 the upgrade figure shows the last stage's 50 money. Once the Sword is at stage
    // 2, the same 50 appears as the downgrade figure, because that one reads the current stage's
    // own requirement.
    SetStage(0, 1);
    EXPECT_EQ(Call("GetAvatarUpgradeMoney", Stack().S("Sword")).Int(), 50);
    EXPECT_EQ(Call("GetAvatarProgressStage", Stack().S("Ring")).Int(), 1);
    SetStage(0, 2);
    EXPECT_EQ(Call("IsAvatarPickupAtMaxStage", Stack().S("Sword")).Int(), 1);
    EXPECT_EQ(Call("GetAvatarDowngradeMoney", Stack().S("Sword")).Int(), 50);

    // A star belongs to a pickup of the current class whose tags meet the argument.
    Inventory_Record(4)->flags = kInventoryStarred;
    Inventory_Record(2)->flags = kInventoryStarred;
    EXPECT_EQ(Call("IsAvatarPickupStarred", Stack().S("Helm")).Int(), 1);
    // The argument is a tag mask. The Helm's tags are 4, so 4 matches and 8 does not.
    EXPECT_EQ(Call("IsAvatarTagStarred", Stack().I(4)).Int(), 1);
    EXPECT_EQ(Call("IsAvatarTagStarred", Stack().I(8)).Int(), 0);
    Call("UnstarAvatarPickup", Stack().S("Helm"));
    EXPECT_EQ(Call("IsAvatarTagStarred", Stack().I(4)).Int(), 0) << "the Bow is of another class";
}

TEST_F(AvatarNatives, MoneyBuysAStageAndThePlayerHoldsItAtTheNewStage) {
    // Static because TearDown clears Player() only after the test body has ended; a local table
    // would already be gone while the host could still return it.
    static Inventory table(nullptr);
    Player() = &table;
    SetStage(0, 1);
    Inventory_Record(0)->xp = 300;
    // The player holds the Sword at stage 1, and the table keeps that stage apart from the
    // inventory's record. The check on GetPlayerPickupStage below shows that the purchase raises
    // both.
    PickupSlots_AssignPickup(&table, 0, 1, nullptr, kPickupReasonGame);

    // A part payment is kept even though the answer is 0. Of the 50 needed, 20 is paid, and the
    // class goes from 250.75 to 230.75, read as 230.
    EXPECT_EQ(Call("AddMoneyToPickup", Stack().I(20).S("Sword")).Int(), 0) << "30 still owed";
    EXPECT_EQ(Inventory_GetMoney(0), 20);
    EXPECT_EQ(Call("GetAvatarMoney").Int(), 230);
    // A refused payment takes nothing. The 30 that follows completes the 50 and leaves 200.75,
    // which the next check reads as 200.
    EXPECT_EQ(Call("AddMoneyToPickup", Stack().I(500).S("Sword")).Int(), 0) << "more than the class holds";
    EXPECT_EQ(Call("AddMoneyToPickup", Stack().I(30).S("Sword")).Int(), 1);
    EXPECT_EQ(Inventory_GetStage(0), 2);
    EXPECT_EQ(Call("GetAvatarMoney").Int(), 200);
    EXPECT_EQ(Call("GetPlayerPickupStage", Stack().S("Sword")).Int(), 2);
    // The Ring's condition (Sword stage 2) now holds: the walk raised it; the player lacks it.
    EXPECT_EQ(Inventory_GetStage(3), 0);
    EXPECT_EQ(Call("IsPlayerPickupAcquired", Stack().S("Ring")).Int(), 0);
    EXPECT_EQ(Call("PurchaseAvatarPickup", Stack().S("Sword")).Int(), 0) << "no next stage";
    // A purchase pays what the next stage still lacks.
    Inventory_Record(0)->stage = 1;
    // With 45 of the 50 already paid, the purchase costs only 5, so 200.75 becomes 195.75 and
    // reads as 195.
    Inventory_Record(0)->money = 45;
    EXPECT_EQ(Call("PurchaseAvatarPickup", Stack().S("Sword")).Int(), 1);
    EXPECT_EQ(Call("GetAvatarMoney").Int(), 195);

    Call("AllowUpgrades", Stack().I(0));
    EXPECT_EQ(Call("AreUpgradesAllowed").Int(), 0);
    Call("AllowUpgrades", Stack().I(1));
    EXPECT_EQ(Call("AreUpgradesAllowed").Int(), 1);
}

TEST_F(AvatarNatives, LoadoutsAndTheirSearches) {
    EXPECT_EQ(Call("GetAvatarMoney").Int(), 250);
    // Nothing committed: the first eligible pickup of the slot for the current class. The
    // Sword is unowned but buyable; the Shield only comes with its unlock; the Bow is another
    // class's.
    EXPECT_EQ(Call("GetAvatarPickup", Stack().I(3)).Int(), 0);
    // The start itself is the first candidate. For the hero class from 1, the locked Shield is
    // passed over, the Bow and Ring do not fit, and the Helm at 4 is taken. For the other class
    // from 3, the search passes 5, wraps to 0 and ends at the Bow, 2. A full round without a match
    // gives -1.
    struct Case {
        const char* native;
        int32_t classMask, tagMask, start, want;
    } cases[] = {
        {"NextInSlot", int32_t(kHero), 0, 1, 4}, // the Shield skipped
        {"NextInSlot", int32_t(kHero), 4, 0, 4},  {"NextInSlot", int32_t(kOther), 0, 3, 2}, // wraps round
        {"PrevInSlot", int32_t(kHero), 0, 1, 0},  {"PrevInSlot", int32_t(kHero), 0, 0, 0}, // the start itself
        {"PrevInSlot", int32_t(kHero), 0, 3, 0},  {"PrevInSlot", 0x40, 0, 3, -1},
        {"NextInSlot", int32_t(kHero), 0, 9, -1}, // a start outside the database
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.native, Stack().S("Hands").I(c.classMask).I(c.tagMask).I(c.start)).Int(), c.want)
            << c.native << " from " << c.start;
    // Any stage from 0 up counts as owned, so the Shield that was skipped above is now the answer
    // when the search starts on it.
    SetStage(1, 0);
    EXPECT_EQ(Call("NextInSlot", Stack().I(3).I(int32_t(kHero)).I(0).I(1)).Int(), 1)
        << "owned: taken at once";
    EXPECT_EQ(Call("NextInSlot", Stack().S("NoSuchSlot").I(int32_t(kHero)).I(0).I(1)).Int(), -1);

    // Preview, commit, revert; the saved loadout is the current class's whatever the argument.
    Call("SetAvatarPickup", Stack().S("Helm"));
    EXPECT_EQ(Call("GetAvatarPreviewPickup", Stack().S("Hands")).Int(), 4);
    EXPECT_EQ(Call("GetAvatarCommittedPickup", Stack().I(3)).Int(), -1);
    Call("CommitAvatarPickup", Stack().I(3));
    Call("SetAvatarPickup", Stack().S("Sword"));
    Call("RevertAvatarPickup", Stack().I(-1)); // not "every slot"
    EXPECT_EQ(Call("GetAvatarPreviewPickup", Stack().I(3)).Int(), 0);
    Call("RevertAllAvatarPickups");
    EXPECT_EQ(Call("GetAvatarPreviewPickup", Stack().I(3)).Int(), 4);
    EXPECT_EQ(Call("GetAvatarPickup", Stack().I(3)).Int(), 4);
    // The argument names class 5, but the Helm is stored under index 2, the current class, and
    // class 5 stays empty.
    Call("SaveAvatarLoadOut", Stack().I(5));
    EXPECT_EQ(Profile_Get().classes[2].pickups[3], 4);
    EXPECT_EQ(Profile_Get().classes[5].pickups[3], -1);
    EXPECT_EQ(Call("GetAvatarLoadoutPickup", Stack().I(int32_t(kHero)).S("Hands")).Int(), 4);
    EXPECT_EQ(Call("GetAvatarLoadoutPickup", Stack().I(5).I(3)).Int(), -1);
    EXPECT_EQ(Call("GetAvatarLoadoutPickup", Stack().I(5).I(64)).Int(), -1);
    Call("SetAvatarPickup", Stack().S("Sword"));
    // Here the argument does decide. The current class's saved loadout would bring back the Helm,
    // 4, while class 5's empty one leaves the slot at -1.
    Call("RestoreAvatarLoadOut", Stack().I(5));
    EXPECT_EQ(Call("GetAvatarPreviewPickup", Stack().I(3)).Int(), -1);

    // Attributes summed over a loadout count owned pickups only.
    Call("SetAvatarPickup", Stack().S("Ring"));
    EXPECT_EQ(Call("GetAvatarPreviewAttribute", Stack().S("Power")).Int(), 0) << "locked";
    SetStage(3, 0);
    EXPECT_EQ(Call("GetAvatarPreviewAttribute", Stack().S("Power")).Int(), 7);
    // The Ring was only previewed, so the committed loadout gains nothing from it even now that it
    // is owned.
    EXPECT_EQ(Call("GetAvatarCommittedAttribute", Stack().S("Power")).Int(), 0);
    EXPECT_EQ(Call("GetAvatarEquippedAttribute", Stack().S("Power")).Int(), -1) << "no player";
    EXPECT_EQ(Call("GetAvatarPotentialAttribute", Stack().S("Power").S("Ring")).Int(), -1);
}

TEST_F(AvatarNatives, ThePlayersSlotTable) {
    // Without a player the slot questions answer neutrally, and the class query falls back to 1.
    EXPECT_EQ(Call("IsPlayerPickupAcquired", Stack().S("Sword")).Int(), 0) << "no player";
    EXPECT_EQ(Call("GetPlayerCharacterClass").Int(), 1);
    EXPECT_EQ(Call("IsPlayerInventoryLoading").Int(), 0);
    EXPECT_EQ(Call("IsAvatarInventoryLoaded").Int(), 0);
    static Inventory table(nullptr);
    Player() = &table;
    PickupSlots_ClearAll(&table);
    PickupSlots_AssignPickup(&table, 0, 2, nullptr, kPickupReasonGame); // slot 3, activated
    // Slot words are written by hand to set up states the assignment does not give: the pickup
    // index is in the low bits and the stage starts at kPickupSlotStageShift. A stage of 0x7F
    // stands for "empty" and reads back as -1 below.
    table.slotWords[10] = 4 | 0x7Fu << kPickupSlotStageShift;           // the Helm with the empty stage
    // The player's class is taken from the pickup in the class slot, so placing the Bow there
    // makes GetPlayerCharacterClass return kOther. The word holds only an index and a stage, so
    // slot 5 is filled but not active.
    table.slotWords[5] = 2 | 1u << kPickupSlotStageShift;               // the Bow in the class slot
    EXPECT_EQ(Call("IsPlayerPickupAcquired", Stack().S("Sword")).Int(), 1);
    EXPECT_EQ(Call("IsPlayerPickupActive", Stack().S("Sword")).Int(), 1);
    EXPECT_EQ(Call("IsPlayerSlotActive", Stack().S("Hands")).Int(), 1);
    EXPECT_EQ(Call("IsPlayerSlotActive", Stack().I(5)).Int(), 0);
    EXPECT_EQ(Call("GetPlayerPickup", Stack().I(3)).Int(), 0);
    // Slot 0 is valid but empty and slot 64 is outside the table; both give -1, so the answer does
    // not tell the two apart.
    EXPECT_EQ(Call("GetPlayerPickup", Stack().I(0)).Int(), -1);
    EXPECT_EQ(Call("GetPlayerPickup", Stack().I(64)).Int(), -1);
    EXPECT_EQ(Call("GetPlayerPickupStage", Stack().S("Sword")).Int(), 2);
    EXPECT_EQ(Call("GetPlayerPickupStage", Stack().S("Helm")).Int(), -1);
    EXPECT_EQ(Call("GetPlayerCharacterClass").Int(), int32_t(kOther));
    // Deactivating leaves the Sword in its slot, which is why it can be activated again.
    // Activation fails for the Helm with its empty stage and for the Ring, which is not in the
    // table.
    EXPECT_EQ(Call("DeactivatePlayerPickup", Stack().S("Sword")).Int(), 1);
    EXPECT_EQ(Call("IsPlayerPickupActive", Stack().S("Sword")).Int(), 0);
    EXPECT_EQ(Call("ActivatePlayerPickup", Stack().S("Sword")).Int(), 1);
    EXPECT_EQ(Call("ActivatePlayerPickup", Stack().S("Helm")).Int(), 0) << "the empty stage";
    EXPECT_EQ(Call("ActivatePlayerPickup", Stack().S("Ring")).Int(), 0) << "not held";

    // A class change equips that class's saved loadout.
    Profile* profile = Profile_GetForChange();
    // Loadout entries are indexed by slot and hold pickup indexes: the Helm goes to slot 3 and the
    // Ring to slot 7. The Ring is made owned just below, before the class change equips it.
    profile->classes[5].pickups[3] = 4;
    profile->classes[5].pickups[7] = 3;
    SetStage(3, 0);
    Call("ChangePlayerCharacterClass", Stack().I(5));
    EXPECT_EQ(Call("GetPlayerPickup", Stack().I(3)).Int(), 4);
    EXPECT_EQ(Call("IsPlayerPickupAcquired", Stack().S("Ring")).Int(), 1);
    // The change replaces what the player held and does not add to it, so the Sword is gone.
    EXPECT_EQ(Call("IsPlayerPickupAcquired", Stack().S("Sword")).Int(), 0);
    EXPECT_EQ(Inventory_GetPendingClass(), 5);
    // A class may also be given by its profile name, without regard to case: "warden" finds the
    // entry named "Warden" and gives its id, 16.
    Call("ChangePlayerCharacterClass", Stack().S("warden"));
    EXPECT_EQ(Inventory_GetPendingClass(), int32_t(kHero));
    EXPECT_EQ(Call("GetPlayerPickup", Stack().I(3)).Int(), -1) << "the Warden's loadout is empty";
    // The static table outlives this test, so it is emptied here, before TearDown releases the
    // database its pickups came from.
    PickupSlots_ClearAll(&table);
}

} // namespace
