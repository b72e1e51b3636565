#include "gameplay/pickups/features/creature_settings.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

namespace {

using namespace pickup;

class CreatureSettingsTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        s_extraRecords = [](tools::WadWriter& w) {
            w.DataPackage("PKG_Banks", {{"NAV_Lent", kAssetKindNavBank, tools::ByteVector(sizeof(dc::tNavBank), 0), {}, {}},
                                        {"NAV_Own", kAssetKindNavBank, tools::ByteVector(sizeof(dc::tNavBank), 0), {}, {}}});
        };
        gotest::CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        PickupsHost host{};
        host.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1), reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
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
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    int32_t PriorityOf(const dc::tNavBank* bank) const {
        const uint32_t at = soldier_->bankStack.banks.IndexOf(bank);
        return at < soldier_->bankStack.banks.count ? soldier_->bankStack.banks.PriorityAt(at) : -1;
    }
    goSoldier* soldier_ = nullptr;
    const dc::tNavBank* lent_ = nullptr;
    const dc::tNavBank* own_ = nullptr;
};

// The lent bank moves from 50 to priority 0 while on and leaves on Deactivate; the creature's own
// bank stays. A name the package lacks changes nothing.
TEST_F(CreatureSettingsTest, TheBankIsLentAtPriorityZeroAndTakenBack) {
    ASSERT_TRUE(soldier_->bankStack.Push(own_, 100));
    ASSERT_TRUE(soldier_->bankStack.Push(lent_, 50));
    dc::tUseNavBankFeature d{};
    d.Type = kFeatureUseNavBank;
    d.Name = "NAV_Lent";
    UseNavBankFeature f(soldier_, &d);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(PriorityOf(lent_), 0);
    EXPECT_EQ(soldier_->bankStack.banks.count, 2u) << "moved, not pushed twice";
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(PriorityOf(lent_), -1);
    EXPECT_EQ(PriorityOf(own_), 100);

    dc::tUseNavBankFeature missing = d;
    missing.Name = "NAV_Nowhere";
    UseNavBankFeature g(soldier_, &missing);
    EXPECT_TRUE(g.Activate());
    EXPECT_TRUE(g.Deactivate());
    EXPECT_EQ(soldier_->bankStack.banks.count, 1u);
}

// The mask while on follows kGT_CosmeticIK alone; off it is back at rest, whatever it was.
TEST_F(CreatureSettingsTest, TheSheetCollisionMaskFollowsCosmeticIkOnly) {
    const struct {
        uint32_t attributes, mask;
    } cases[] = {{0, 8}, {kGTCosmeticIK, 0}, {~kGTCosmeticIK, 8}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        dc::tUseSheetCollisionFeature d{};
        d.Type = kFeatureUseSheetCollision;
        d.Attributes = c.attributes;
        UseSheetCollisionFeature f(soldier_, &d);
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

} // namespace
