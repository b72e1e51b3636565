// The weapon-state filter: the weapon by throwable name or by set and side, the state test of a
// throwable and of a plain hand, the two embedded modes against another creature, and the
// refusals (no filter, no system, the player when the filter is not for it); the package record
// read into the filter and a branch's own and enemy records.
#include "gameplay/weapons/weapon_state_filter.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "gameplay/weapons/throwable.h"

#include <gtest/gtest.h>

namespace {

using namespace gotest;
using namespace attachment;

uint64_t WeaponStateFilterH(const char* s) {
    return StringHash64NoCase(s);
}

// The weapon keeps its tag as a pointer and the filter as a 64-bit number, so the address is
// converted before it goes into a filter.
uint64_t TagWord(const void* tag) {
    return uint64_t(reinterpret_cast<uintptr_t>(tag));
}

// Sets up two creatures. The owner has an attachment system with one list for the set
// "ATT_Weapons", holding a plain hand on side 1 and a throwable axe on side 2. The other creature
// has no attachment system and serves as the one the axe may be stuck in.
class WeaponStateTest : public CreatureWorld {
protected:
    void SetUp() override {
        // Has to be in place before the base SetUp runs, which builds the package with these
        // records. It is shared by all tests of the base class, so it is reset straight
        // afterwards. The set record itself is all zero bytes; the tests need just its name.
        s_extraRecords = [](tools::WadWriter& w) {
            w.DataPackage("PKG_Sets", {{"ATT_Weapons",
                                        kAttachmentsAssetType,
                                        tools::ByteVector(sizeof(dc::tAttachments), 0),
                                        {},
                                        {}}});
        };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        Pools({"goSoldier", "attachment::tSet"}, 4);
        owner = MakeSoldier("Hero");
        other = MakeSoldier("Enemy");
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(other, nullptr);
        system = std::make_unique<AttachmentSystem>(owner);
        owner->attachmentSystem = system.get();
        {
            // Makes the package current for the lookup, because sets are found by name in the
            // current package.
            Current current(wad);
            set = system->FindSetByName(WeaponStateFilterH("ATT_Weapons"));
        }
        ASSERT_NE(set, nullptr);
        axeData = weapontest::ThrowableRecord(nullptr);
        axeData.AttachName = WeaponStateFilterH("Axe");
        axeData.Side = 2;
        handData = dc::tAttachments_tHand{};
        handData.AttachName = WeaponStateFilterH("Shield");
        handData.Side = 1;
        handData.ParentPickupId = -1;
        axe = new tThrowable(system.get(), set, &axeData, Make("Axe"));
        hand = new tHand(system.get(), set, &handData, Make("Shield"), -1);
        Current current(wad);
        auto* list = new AttachmentList;
        // The head node of the list carries the set record instead of an attachment; this is what
        // ties the list to the set.
        list->attachments.head.value = const_cast<dc::tAttachments*>(set);
        // The hand goes in before the axe. A search by set takes the first attachment on a
        // matching side, so this order decides what a mask covering both sides finds.
        ASSERT_TRUE(PtrList_PushBack(&list->attachments, hand));
        ASSERT_TRUE(PtrList_PushBack(&list->attachments, axe));
        ASSERT_TRUE(system->AddList(list));
    }
    // The axe belongs to the system's lists, so the other creature's stuck list is cleared before
    // the system is destroyed, and the owner drops its pointer too. The controller is detached
    // because a test may have set one that was local to it.
    void TearDown() override {
        other->stuckThrowables = nullptr;
        owner->attachmentSystem = nullptr;
        owner->SetController(nullptr);
        system.reset();
        CreatureWorld::TearDown();
    }

    goSoldier* owner = nullptr;
    goSoldier* other = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    const dc::tAttachments* set = nullptr;
    dc::tAttachments_tThrowable axeData{};
    dc::tAttachments_tHand handData{};
    tThrowable* axe = nullptr; // the system's lists own both
    tHand* hand = nullptr;
};

TEST_F(WeaponStateTest, TheWeaponsStateAndWhereItIsStuckDecide) {
    // Two objects with equal values but different addresses: a tag is compared by address, so the
    // values do not matter.
    static const int kTag = 0, kOtherTag = 0;
    axe->status = kTOSInFlightOut;
    axe->stuckType = kSTNone;
    axe->hitFilterTag = &kTag;
    struct Case {
        const char* what;
        WeaponStateFilter filter;
        // The two flags are separate, so a case can have the axe stuck in the other creature
        // without passing that creature to the filter.
        bool stuckInOther; // the axe heads the other creature's stuck list
        bool askOther;
        bool expected;
    };
    const uint64_t kAxe = WeaponStateFilterH("Axe"), kSet = WeaponStateFilterH("ATT_Weapons");
    // A filter field left at zero is not tested, so a name alone accepts the axe in any state. A
    // mask needs to contain the weapon's bit: in flight passes "in flight or in hand" and fails
    // "in hand". Side mask 2 finds the axe, 4 finds nothing, and 3 covers both and takes the hand.
    // Mode 1 needs the state and the axe stuck in the other; mode 2 lets being stuck in the other
    // replace the state; mode 0 looks at the state alone.
    const Case cases[] = {
        {"the axe by name, any state", {.throwableName = kAxe}, false, false, true},
        {"its status in the mask",
         {.throwableName = kAxe, .statusMask = kTOSInFlightOut | kTOSInHand},
         false,
         false,
         true},
        {"its status outside the mask",
         {.throwableName = kAxe, .statusMask = kTOSInHand},
         false,
         false,
         false},
        {"its stuck type outside the mask",
         {.throwableName = kAxe, .stuckMask = uint8_t(KSTEnemy)},
         false,
         false,
         false},
        {"its stuck type in the mask",
         {.throwableName = kAxe, .stuckMask = uint8_t(kSTNone)},
         false,
         false,
         true},
        {"its tag", {.throwableName = kAxe, .hitFilterTag = TagWord(&kTag)}, false, false, true},
        {"another tag", {.throwableName = kAxe, .hitFilterTag = TagWord(&kOtherTag)}, false, false, false},
        {"a name no attachment has", {.throwableName = WeaponStateFilterH("Bow")}, false, false, false},
        {"by set and the axe's side", {.setName = kSet, .sideMask = 2}, false, false, true},
        {"by set and no side of either", {.setName = kSet, .sideMask = 4}, false, false, false},
        {"a set not in the package",
         {.setName = WeaponStateFilterH("ATT_None"), .sideMask = 3},
         false,
         false,
         false},
        // The first of the set on the side is the plain hand: only an unequipped status fits it.
        {"the hand, no status mask", {.setName = kSet, .sideMask = 3}, false, false, true},
        {"the hand, unequipped asked",
         {.setName = kSet, .sideMask = 1, .statusMask = kTOSUnEquipped},
         false,
         false,
         true},
        {"the hand, in hand asked",
         {.setName = kSet, .sideMask = 1, .statusMask = kTOSInHand},
         false,
         false,
         false},
        {"mode 1: state holds and stuck in the other", {.throwableName = kAxe, .mode = 1}, true, true, true},
        {"mode 1: state holds, not stuck in the other",
         {.throwableName = kAxe, .mode = 1},
         false,
         true,
         false},
        {"mode 1: a failed state is final",
         {.throwableName = kAxe, .mode = 1, .statusMask = kTOSInHand},
         true,
         true,
         false},
        {"mode 2: the state is ignored",
         {.throwableName = kAxe, .mode = 2, .statusMask = kTOSInHand},
         true,
         true,
         true},
        {"mode 2 without the other: the state",
         {.throwableName = kAxe, .mode = 2, .statusMask = kTOSInHand},
         true,
         false,
         false},
        {"mode 0: the other is not asked", {.throwableName = kAxe}, false, true, true},
    };
    Current current(wad); // the sets are looked up in the creature's package
    for (const Case& c : cases) {
        // Set anew for every case, so a stuck axe does not carry over into the next one.
        other->stuckThrowables = c.stuckInOther ? axe : nullptr;
        EXPECT_EQ(WeaponStateMatches(owner, c.askOther ? other : nullptr, &c.filter), c.expected) << c.what;
    }
}

TEST_F(WeaponStateTest, NoFilterPassesAndNoSystemOrThePlayerRefusedFails) {
    // Reports the player kind, which is how the filter tells the player from other creatures.
    struct PlayerBrain final : goCreatureController {
        int32_t GetKind() override { return kCreatureControllerPlayer; }
    } brain;
    WeaponStateFilter any{.throwableName = WeaponStateFilterH("Axe")};
    // A missing filter passes even without a creature, so the filter is looked at before the
    // creature. With a filter, a missing creature or attachment system fails.
    EXPECT_TRUE(WeaponStateMatches(nullptr, nullptr, nullptr)) << "no filter";
    EXPECT_FALSE(WeaponStateMatches(nullptr, nullptr, &any)) << "no creature";
    EXPECT_FALSE(WeaponStateMatches(other, nullptr, &any)) << "no attachment system";
    owner->SetController(&brain);
    EXPECT_TRUE(WeaponStateMatches(owner, nullptr, &any)) << "the player, a filter for anyone";
    any.notForPlayer = 1;
    EXPECT_FALSE(WeaponStateMatches(owner, nullptr, &any)) << "the player, a filter not for it";
    // Detaches the local controller before it goes out of scope. The same filter then passes
    // again, which shows that notForPlayer has an effect just when the controller is the player's.
    owner->SetController(nullptr);
    EXPECT_TRUE(WeaponStateMatches(owner, nullptr, &any)) << "not the player";
}

TEST_F(WeaponStateTest, ThePackageRecordIsReadInTheFiltersOrderAndABranchTestsBothSides) {
    // Every field distinct, so a field read into the wrong place shows.
    dc::tThrowOutStatus record{};
    record.Attachment = WeaponStateFilterH("ATT_Weapons");
    record.AttachName = WeaponStateFilterH("Axe");
    record.EmbeddedInMe = 2; // kECOverride
    // The record's side is a signed 32-bit field and the filter's mask is unsigned. With the top
    // bit set the value is negative here, so the check below shows that all 32 bits survive the
    // conversion.
    record.Side = int32_t(0x80000003u);
    record.Status = kTOSStuck | kTOSInHand;
    record.StuckState = uint8_t(KSTEnemy);
    record.SurfaceMaterial = WeaponStateFilterH("Stone");
    // This field ends up in the filter's notForPlayer with its value unchanged: 1 stays 1.
    record.CanThrowAtTarget = 1;
    const WeaponStateFilter f = WeaponStateFilter_FromRecord(record);
    EXPECT_EQ(f.setName, WeaponStateFilterH("ATT_Weapons"));
    EXPECT_EQ(f.throwableName, WeaponStateFilterH("Axe"));
    EXPECT_EQ(f.mode, 2);
    EXPECT_EQ(f.sideMask, 0x80000003u);
    EXPECT_EQ(f.statusMask, kTOSStuck | kTOSInHand);
    EXPECT_EQ(f.stuckMask, uint8_t(KSTEnemy));
    EXPECT_EQ(f.hitFilterTag, WeaponStateFilterH("Stone"));
    EXPECT_EQ(f.notForPlayer, 1);

    // The owner's axe in flight; the enemy has no attachment system.
    axe->status = kTOSInFlightOut;
    dc::tThrowOutStatus flying{};
    flying.AttachName = WeaponStateFilterH("Axe");
    flying.Status = kTOSInFlightOut;
    // The variants copy the flying record and change one field, so a different result comes from
    // that field alone.
    dc::tThrowOutStatus inHand = flying;
    inHand.Status = kTOSInHand;
    dc::tThrowOutStatus stuckInEnemy = flying;
    stuckInEnemy.EmbeddedInMe = 1; // kECStandard: in flight and stuck in the other
    Current current(wad);
    // A side without a record sets no condition, so a branch with neither record passes.
    EXPECT_TRUE(WeaponStateFilter_BranchPasses(owner, other, nullptr, nullptr)) << "no records";
    EXPECT_TRUE(WeaponStateFilter_BranchPasses(owner, other, &flying, nullptr));
    EXPECT_FALSE(WeaponStateFilter_BranchPasses(owner, other, &inHand, nullptr));
    // The axe is in flight as asked, but the other creature's stuck list is empty, so the second
    // half of the condition fails. Putting the axe at the head of that list, below, makes the same
    // record pass.
    EXPECT_FALSE(WeaponStateFilter_BranchPasses(owner, other, &stuckInEnemy, nullptr)) << "not stuck in it";
    other->stuckThrowables = axe;
    EXPECT_TRUE(WeaponStateFilter_BranchPasses(owner, other, &stuckInEnemy, nullptr));
    // The enemy's record asks the enemy's weapon with the creature as the other.
    EXPECT_FALSE(WeaponStateFilter_BranchPasses(owner, other, &flying, &flying))
        << "the enemy has no weapons";
    // The owner now stands on the enemy side, where its axe in flight satisfies the record. The
    // creature side has no record, so its lack of an attachment system does not matter.
    EXPECT_TRUE(WeaponStateFilter_BranchPasses(other, owner, nullptr, &flying)) << "sides swapped";
    // A record for the enemy cannot be met when there is no enemy, so the branch fails instead of
    // skipping the test.
    EXPECT_FALSE(WeaponStateFilter_BranchPasses(owner, nullptr, nullptr, &flying)) << "no enemy";
}

} // namespace
