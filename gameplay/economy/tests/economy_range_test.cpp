// The wallet range test of a creature's controller: the creature's wallet by its character id,
// the resource by the resource table, owned and inside both bounds.
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/tests/economy_fixture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using economytest::EconomyFixture;

goSoldier* const kEconomyRangeHero = reinterpret_cast<goSoldier*>(0x1000);
goSoldier* const kStranger = reinterpret_cast<goSoldier*>(0x2000);

class RangeTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        Pools({"Inventory", "goSoldier"}, 2);
        {
            Current current(wad);
            ai = new goAI;
        }
        f.Resource("Ore", -1);
        f.Resource("Silver", -1);
        f.Wallet("HERO");
        EconomyHost host{};
        // Only the hero's character has a wallet.
        host.characterId = [](goSoldier* c) {
            return StringHash64NoCase(c == kEconomyRangeHero ? "HERO" : "STRANGER");
        };
        ASSERT_TRUE(f.Install(host));
        ResourceChangeContext why{kChangeAcquired, "Test", "Test", nullptr};
        f.WalletNamed("HERO")->ChangeAmount(EconomyFixture::IndexOf("Ore"), 3, true, &why, false);
    }
    void TearDown() override {
        ai->creature = nullptr; // a stand-in, not a creature to destroy
        delete ai;
        gotest::CreatureWorld::TearDown();
    }

    EconomyFixture f;
    goAI* ai = nullptr;
};

TEST_F(RangeTest, TheRangeHoldsOnlyAnOwnedAmountOfAKnownResourceInTheCreaturesWallet) {
    EXPECT_TRUE(ai->HasResourceInRange(nullptr)) << "no condition holds, even without a creature";
    struct Case {
        goSoldier* creature;
        const char* resource;
        int32_t minimum, maximum;
        bool holds;
    };
    const Case cases[] = {
        {kEconomyRangeHero, "Ore", 0, 3, true},
        {kEconomyRangeHero, "Ore", 3, 3, true},
        {kEconomyRangeHero, "Ore", INT_MIN, INT_MAX, true},
        {kEconomyRangeHero, "Ore", 4, 10, false},
        {kEconomyRangeHero, "Ore", -5, 2, false},
        {kEconomyRangeHero, "Ore", 5, 1, false},              // the minimum above the maximum
        {kEconomyRangeHero, "Silver", -1, 10, false},         // not owned: its amount reads -1
        {kEconomyRangeHero, "Gold", INT_MIN, INT_MAX, false}, // not in the resource table
        {kStranger, "Ore", INT_MIN, INT_MAX, false},          // no wallet: not even 0 is held
        {nullptr, "Ore", INT_MIN, INT_MAX, false},
    };
    for (const Case& c : cases) {
        ai->creature = c.creature;
        const dc::tResourceStatus range{StringHash64NoCase(c.resource), c.minimum, c.maximum};
        EXPECT_EQ(ai->HasResourceInRange(&range), c.holds)
            << c.resource << " in " << c.minimum << ".." << c.maximum
            << (c.creature == kEconomyRangeHero ? "" : " (no wallet)");
    }
}

} // namespace
