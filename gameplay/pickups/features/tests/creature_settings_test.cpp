/*
 * Switches a soldier's nav banks, sheet collision, mode and tag bits, voice, ragdoll settings and
 * attachment sets through pickup features, and checks the state while each is on and after it is
 * off. SetUp writes a package with two banks and two attachment sets and makes it the soldier's
 * data context, where names are looked up. Definitions are plain locals, so the pickup host
 * answers a view that covers all memory. The mode word and the ragdoll client are reached through
 * a host that the tests concerned install and TearDown empties.
 */
#include "gameplay/pickups/features/creature_settings.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/bank_stack_ops.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pickup;

class CreatureSettingsTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        // The base SetUp builds the package and picks up this hook while doing so, so it must be
        // set before that call. It is cleared right after, or later fixtures would get these
        // records too.
        s_extraRecords = [](tools::WadWriter& w) {
            // The contents are all zero: the tests compare the addresses and names of these assets
            // and need nothing inside them.
            w.DataPackage(
                "PKG_Banks",
                {{"NAV_Lent", kAssetKindNavBank, tools::ByteVector(sizeof(dc::tNavBank), 0), {}, {}},
                 {"NAV_Own", kAssetKindNavBank, tools::ByteVector(sizeof(dc::tNavBank), 0), {}, {}},
                 {"ATT_Cloak", kAttachmentsAssetType, tools::ByteVector(sizeof(dc::tAttachments), 0), {}, {}},
                 {"ATT_Hood",
                  kAttachmentsAssetType,
                  tools::ByteVector(sizeof(dc::tAttachments), 0),
                  {},
                  {}}});
        };
        gotest::CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        PickupsHost host{};
        // The range from 1 to the top of memory takes in every non-null pointer, so definitions on
        // the stack and string literals pass as package data while null still falls outside.
        host.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(host);
        Pools({"goSoldier"}, 1);
        soldier_ = MakeSoldier("GO_Borrower");
        ASSERT_NE(soldier_, nullptr);
        soldier_->objectDataContext = wad;
        lent_ = static_cast<const dc::tNavBank*>(Wad_FindAssetByName("NAV_Lent", wad, kAssetKindNavBank));
        own_ = static_cast<const dc::tNavBank*>(Wad_FindAssetByName("NAV_Own", wad, kAssetKindNavBank));
        ASSERT_NE(lent_, nullptr);
        ASSERT_NE(own_, nullptr);
    }
    void TearDown() override {
        // gtest calls TearDown even when an ASSERT in SetUp has failed, so soldier_ may be null
        // here. The soldier drops the attachment system before it is destroyed, and both steps
        // come before the base tears the world down.
        if (soldier_ != nullptr) soldier_->attachmentSystem = nullptr;
        system_.reset();
        CreatureSettingsHost_Install(CreatureSettingsHost{});
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    // IndexOf answers a position at or past count for a bank that is not stacked; that becomes -1,
    // which no priority used here equals.
    int32_t PriorityOf(const dc::tNavBank* bank) const {
        const uint32_t at = soldier_->bankStack.banks.IndexOf(bank);
        return at < soldier_->bankStack.banks.count ? soldier_->bankStack.banks.PriorityAt(at) : -1;
    }
    goSoldier* soldier_ = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system_;
    const dc::tNavBank* lent_ = nullptr;
    const dc::tNavBank* own_ = nullptr;
};

// The lent bank moves from 50 to priority 0 while on and leaves on Deactivate; the creature's own
// bank stays. A name the package lacks changes nothing.
TEST_F(CreatureSettingsTest, TheBankIsLentAtPriorityZeroAndTakenBack) {
    ASSERT_TRUE(soldier_->bankStack.Push(own_, 100));
    // The lent bank is already stacked at 50, so Activate has to move an existing entry. A second
    // push would leave three entries or keep the 50.
    ASSERT_TRUE(soldier_->bankStack.Push(lent_, 50));
    dc::tUseNavBankFeature d{};
    d.Type = kFeatureUseNavBank;
    d.Name = "NAV_Lent";
    UseNavBankFeature f(soldier_, &d);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(PriorityOf(lent_), 0);
    EXPECT_EQ(soldier_->bankStack.banks.count, 2u) << "moved, not pushed twice";
    EXPECT_TRUE(f.Deactivate());
    // Deactivate removes the bank altogether; it does not go back to the 50 it had before the
    // feature.
    EXPECT_EQ(PriorityOf(lent_), -1);
    EXPECT_EQ(PriorityOf(own_), 100);

    dc::tUseNavBankFeature missing = d;
    missing.Name = "NAV_Nowhere";
    UseNavBankFeature g(soldier_, &missing);
    // A bank that is not found still answers true, so a missing name cannot hold the pickup in its
    // turning-on state.
    EXPECT_TRUE(g.Activate());
    EXPECT_TRUE(g.Deactivate());
    EXPECT_EQ(soldier_->bankStack.banks.count, 1u);
}

// The mask while on follows kGT_CosmeticIK alone; off it is back at rest, whatever it was.
TEST_F(CreatureSettingsTest, TheSheetCollisionMaskFollowsCosmeticIkOnly) {
    // The third row sets every bit except kGTCosmeticIK and still gives 8, and the last adds that
    // one bit and gives 0, so no other attribute has a say.
    const struct {
        uint32_t attributes, mask;
    } cases[] = {{0, 8}, {kGTCosmeticIK, 0}, {~kGTCosmeticIK, 8}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        dc::tUseSheetCollisionFeature d{};
        d.Type = kFeatureUseSheetCollision;
        d.Attributes = c.attributes;
        UseSheetCollisionFeature f(soldier_, &d);
        // 5 is neither of the two values the feature writes, so both the switch on and the return
        // to 8 are seen as real writes; a restore would bring back 5.
        soldier_->sheetCollision = 5;
        EXPECT_TRUE(f.Activate());
        EXPECT_EQ(soldier_->sheetCollision, c.mask);
        EXPECT_TRUE(f.Deactivate());
        EXPECT_EQ(soldier_->sheetCollision, 8u);
    }
    dc::tUseSheetCollisionFeature d{};
    UseSheetCollisionFeature none(nullptr, &d);
    EXPECT_TRUE(none.Activate()) << "no soldier: nothing to switch";
}

// Mode bits flip on and back off, whoever set them; tags of Add end set and those of Remove
// cleared in the effective set, the other way round after, and a tag in both lists inverted.
TEST_F(CreatureSettingsTest, ModeBitsFlipAndTagsFollowTheirLists) {
    // Static, because the host lambda captures nothing and still has to hand out the address.
    static uint32_t mode = 0;
    CreatureSettingsHost host{};
    host.modeWord = [](goSoldier*) { return &mode; };
    CreatureSettingsHost_Install(host);
    // 0x5 is 0101 and Add is 0011: flipping gives 0110, so bit 0, set before, goes off and bit 1
    // comes on. The same flip again gives 0101.
    mode = 0x5;
    dc::tModifyModeFeature m{};
    m.Add = 0x3;
    ModifyModeFeature flip(soldier_, &m);
    EXPECT_TRUE(flip.Activate());
    EXPECT_EQ(mode, 0x6u) << "a bit set elsewhere is cleared";
    EXPECT_TRUE(flip.Deactivate());
    EXPECT_EQ(mode, 0x5u);

    dc::tCombat moveData{};
    moveData.Tags = 0b1010;
    ms::MoveSystem moves(soldier_);
    moves.moveSet = &moveData;
    soldier_->moveSystem = &moves;
    // The override is a set of flipped bits and not a set of tags: a tag is in effect when exactly
    // one of the two words has its bit.
    const auto effective = [&] { return moveData.Tags ^ moves.tagsOverride; };
    // Add bits 0 and 1, remove bits 1 and 2, bit 4 left alone (already flipped by someone).
    moves.tagsOverride = 0b10000;
    // Tags are 01010 and the override starts as 10000. After Activate bit 0 is set, bit 1 is
    // inverted to 0 and bit 2 stays clear, so the effective set is 11001 and the override 10011.
    // After Deactivate bit 0 is clear and bit 2 set, giving 11100 and an override of 10110.
    dc::tModifyTagsFeature t{};
    t.Add = 0b0011;
    t.Remove = 0b0110;
    ModifyTagsFeature tags(soldier_, &t);
    EXPECT_TRUE(tags.Activate());
    EXPECT_EQ(effective() & 0b0001, 0b0001u);
    EXPECT_EQ(effective() & 0b0100, 0u);
    EXPECT_EQ(effective() & 0b0010, (~moveData.Tags) & 0b0010) << "in both lists: inverted";
    EXPECT_EQ(effective() & 0b11000, 0b11000u & (moveData.Tags ^ 0b10000));
    EXPECT_TRUE(tags.Deactivate());
    EXPECT_EQ(effective() & 0b0001, 0u);
    // Deactivate does not bring back the earlier state: bit 2 was clear before the feature ran and
    // ends up set, because Remove tags are set on the way out.
    EXPECT_EQ(effective() & 0b0100, 0b0100u);
    EXPECT_EQ(effective() & 0b0010, (~moveData.Tags) & 0b0010);
    EXPECT_EQ(moves.tagsOverride & 0b10000, 0b10000u);
    // moves is a local and dies at the end of this test, before TearDown uses the soldier again.
    soldier_->moveSystem = nullptr;
}

// Voice 3 is set as it is; 0 and the end of the feature draw a variation of the creature's kind.
TEST_F(CreatureSettingsTest, TheVoiceIsSetAndDrawnAgainAfter) {
    dc::tUseVoiceFeature d{};
    d.Voice = 3;
    UseVoiceFeature f(soldier_, &d);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(soldier_->variation, 3);
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(soldier_->variation, 1) << "the test kind has a single variation";
    // 7 is a value the single-variation kind cannot draw, so the 1 below has to come from a new
    // draw.
    soldier_->variation = 7;
    d.Voice = 0;
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(soldier_->variation, 1);
    UseVoiceFeature none(nullptr, &d);
    EXPECT_TRUE(none.Activate());
}

// The override needs a client whose settings may be overridden; without one the feature waits.
TEST_F(CreatureSettingsTest, RagdollSettingsAreOverriddenOnlyWhereAllowed) {
    static RagdollSettingsClient client;
    CreatureSettingsHost host{};
    host.ragdoll = [](goSoldier*) { return &client; };
    CreatureSettingsHost_Install(host);
    dc::tUseRagdollSettings d{};
    d.Name = 0xABC;
    client = {};
    UseRagdollSettings locked(soldier_, &d);
    // False keeps the feature turning on, to be tried again; the client must stay untouched until
    // its flag allows the override.
    EXPECT_FALSE(locked.Activate());
    EXPECT_EQ(client.overrideSettings, 0u);
    client.flags = kRagdollSettingsOverridable;
    UseRagdollSettings f(soldier_, &d);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(client.overrideSettings, 0xABCu);
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(client.overrideSettings, 0u);
    // An empty host has no ragdoll callback, which the feature has to take as having no client.
    CreatureSettingsHost_Install(CreatureSettingsHost{});
    UseRagdollSettings none(soldier_, &d);
    EXPECT_FALSE(none.Activate()) << "no client";
    EXPECT_TRUE(none.Deactivate());
}

// The selected set joins the active sets at Priority with the refresh bit cleared, and leaves on
// Deactivate; SelectName swaps sets; without a system Activate waits.
TEST_F(CreatureSettingsTest, TheAttachmentSetIsAddedAndSwapped) {
    // The third name has no asset in the package, so selecting it exercises a failed lookup while
    // the feature is on.
    const char* names[] = {"ATT_Cloak", "ATT_Hood", "ATT_Nowhere"};
    dc::tUseAttachmentFeature d{};
    d.Type = kFeatureUseAttachment;
    d.Name.Set(names, 3);
    d.Priority = 40;
    UseAttachmentFeature none(soldier_, &d);
    EXPECT_FALSE(none.Activate());
    EXPECT_TRUE(none.Deactivate());

    system_ = std::make_unique<attachment::AttachmentSystem>(soldier_);
    soldier_->attachmentSystem = system_.get();
    const auto* cloak =
        static_cast<const dc::tAttachments*>(Wad_FindAssetByName("ATT_Cloak", wad, kAttachmentsAssetType));
    const auto* hood =
        static_cast<const dc::tAttachments*>(Wad_FindAssetByName("ATT_Hood", wad, kAttachmentsAssetType));
    ASSERT_NE(cloak, nullptr);
    ASSERT_NE(hood, nullptr);
    Current current(wad); // the sets are found in the creature's package
    UseAttachmentFeature f(soldier_, &d);
    // Set by hand, so that the check after Activate can see it being cleared.
    system_->flags |= attachment::kAttachmentSystemBuilt;
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(system_->flags & attachment::kAttachmentSystemBuilt, 0);
    ASSERT_EQ(system_->active.Count(), 1u);
    EXPECT_EQ(system_->active.FromEnd(0).item, cloak);
    EXPECT_EQ(system_->active.FromEnd(0).priority, 40);
    // The swap happens while the feature is on: the cloak leaves as the hood joins, so the count
    // stays 1.
    f.SelectName(1);
    ASSERT_EQ(system_->active.Count(), 1u);
    EXPECT_EQ(system_->active.FromEnd(0).item, hood);
    // The old set is taken off even though the new name finds nothing, which leaves no set rather
    // than the hood.
    f.SelectName(2);
    EXPECT_EQ(system_->active.Count(), 0u) << "a name the package lacks adds nothing";
    EXPECT_TRUE(f.Deactivate());
    // Index 9 is past the three names. It is accepted and gives a null name, and Activate then
    // answers true without adding anything.
    f.SelectName(9);
    EXPECT_EQ(f.SelectedName(), nullptr) << "past the list";
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(system_->active.Count(), 0u);
}

// Banks by name and hash come from the owner's package: a reset keeps only the one found, a push
// or removal of a name the package lacks changes nothing.
TEST_F(CreatureSettingsTest, TheBankStackFindsItsBanksInTheOwnersPackage) {
    BankStack& stack = soldier_->bankStack;
    BankStack_ResetToBankNamed(&stack, "NAV_Own");
    ASSERT_EQ(stack.banks.count, 1u);
    EXPECT_EQ(PriorityOf(own_), 100);
    EXPECT_TRUE(BankStack_PushBank(&stack, StringHash64NoCase("NAV_Lent"), 50));
    EXPECT_EQ(PriorityOf(lent_), 50);
    // True does not mean that a bank was pushed: the name finds nothing and the count stays at 2.
    EXPECT_TRUE(BankStack_PushBankNamed(&stack, "NAV_Nowhere", 10));
    EXPECT_EQ(stack.banks.count, 2u);
    // The answer is the number of banks left: 2 when nothing matches, 1 once the lent bank is
    // gone.
    EXPECT_EQ(BankStack_RemoveBankNamed(&stack, "NAV_Nowhere"), 2u);
    EXPECT_EQ(BankStack_RemoveBankNamed(&stack, "nav_lent"), 1u) << "names without case";
    // The stack is emptied whether or not the lookup succeeds, so a wrong name costs the creature
    // its own bank as well.
    BankStack_ResetToBank(&stack, StringHash64NoCase("NAV_Nowhere"));
    EXPECT_EQ(stack.banks.count, 0u) << "nothing found: the stack stays empty";
}

} // namespace
