/*
 * Runs wallet amount changes through the resource components and checks what they trigger:
 * conversion at a threshold, attribute adds, refused acquisitions and pool sizes. SetUp brings up
 * the pickup database, declares resources with their components, then installs a host whose
 * callbacks record into s_adds. The tests change amounts through Change and read them back through
 * Amount, where -1 marks a resource not yet acquired. Wallets with and without components share
 * the same resources, so a difference between them comes from the wallet's setting.
 */
#include "gameplay/economy/resource_components.h"

#include "core/text/string_hash.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <gtest/gtest.h>

#include <vector>

class goSoldier;

namespace {

using economytest::EconomyFixture;

struct AttributeAdd {
    goSoldier* creature;
    int32_t attribute;
    float delta;
};
// File scope because the host callback that fills it captures nothing; SetUp empties it, as it
// outlives a test.
std::vector<AttributeAdd> s_adds;
// Made-up addresses: the tests compare and record them, and nothing here reads through them.
goSoldier* const kHero = reinterpret_cast<goSoldier*>(0x1000);
goSoldier* const kMirror = reinterpret_cast<goSoldier*>(0x2000);

class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_adds.clear();
        pickups.AddAttribute("Strength");
        pickups.Finish();
        ASSERT_TRUE(PickupDb_Init(pickups.Source()));
        f.AllComponentTypes();
        // Component attaches to the resource declared last, so each declaration has to follow its
        // own resource.
        f.Resource("Shard");
        auto* threshold = f.Component<dc::tAddResourceAtThreshold>("RC_AddResourceAtThreshold");
        threshold->ResourceName = StringHash64NoCase("Gem");
        threshold->Threshold = 10;
        threshold->Amount = 1;
        f.Resource("Gem");
        f.Resource("Tonic");
        auto* modify = f.Component<dc::tModifyAttribute>("RC_ModifyAttribute");
        modify->AttributeName = StringHash64NoCase("Strength");
        modify->Value = 0.5f;
        f.Resource("Odd");
        f.Component<dc::tComponent>("RC_Unregistered");
        f.Resource("Broken");
        auto* zero = f.Component<dc::tAddResourceAtThreshold>("RC_AddResourceAtThreshold");
        zero->ResourceName = StringHash64NoCase("Gem");
        zero->Threshold = 0;
        zero->Amount = 5;
        f.Wallet("HERO");
        f.Wallet("SON", true, false, true);
        f.Wallet("PLAIN", true, false, false);
        EconomyHost host{};
        host.recipient = [](int32_t applyTo) { return applyTo == 0 ? kHero : nullptr; };
        // Only the hero has a mirror, so one attribute change on the hero is expected as two adds.
        host.uiMirror = [](goSoldier* c) { return c == kHero ? kMirror : nullptr; };
        host.addAttribute = [](goSoldier* c, int32_t a, float d) { s_adds.push_back({c, a, d}); };
        ASSERT_TRUE(f.Install(host));
        hero = f.WalletNamed("HERO");
    }
    void TearDown() override { PickupDb_Release(); }

    int32_t Amount(ResourceWallet* w, const char* name) {
        return w->GetAmount(EconomyFixture::IndexOf(name));
    }
    // A relative change: with the third argument true, delta is added to the held amount.
    bool Change(ResourceWallet* w, const char* name, int32_t delta) {
        return w->ChangeAmount(EconomyFixture::IndexOf(name), delta, true, &why, false);
    }

    // Declared before f, so it is destroyed after f has stopped the economy.
    pickuptest::PickupFixture pickups;
    EconomyFixture f;
    ResourceWallet* hero = nullptr;
    ResourceChangeContext why{kChangeAcquired, "Test", "Test", nullptr};
};

TEST_F(ComponentsTest, AThresholdTurnsFullStacksIntoTheTargetAndIgnoresDecreases) {
    Change(hero, "Shard", 8); // the first acquisition's -1 -> 0 and 0 -> 8: nothing reached
    EXPECT_EQ(Amount(hero, "Shard"), 8);
    EXPECT_EQ(Amount(hero, "Gem"), -1);
    // 25 - 2 * 10 leaves 5 Shards, and Gem goes from -1 to 2, not 1, as a first acquisition counts
    // from 0.
    Change(hero, "Shard", 17); // 25: two stacks of ten
    EXPECT_EQ(Amount(hero, "Shard"), 5);
    EXPECT_EQ(Amount(hero, "Gem"), 2);
    Change(hero, "Shard", -5);
    EXPECT_EQ(Amount(hero, "Shard"), 0);
    EXPECT_EQ(Amount(hero, "Gem"), 2);
    // Another wallet with components converts in itself, not in the hero's.
    ResourceWallet* son = f.WalletNamed("SON");
    Change(son, "Shard", 12);
    EXPECT_EQ(Amount(son, "Shard"), 2);
    EXPECT_EQ(Amount(son, "Gem"), 1);
    EXPECT_EQ(Amount(hero, "Gem"), 2);
    // A threshold of 0 does nothing.
    Change(hero, "Broken", 50);
    EXPECT_EQ(Amount(hero, "Broken"), 50);
    EXPECT_EQ(Amount(hero, "Gem"), 2);
}

TEST_F(ComponentsTest, AttributesGrowOnIncreasesEvenWhileRestoring) {
    Change(hero, "Tonic", 0);
    EXPECT_TRUE(s_adds.empty()); // previous -1, then no change
    hero->restoring = 1;
    Change(hero, "Tonic", 4);
    hero->restoring = 0;
    ASSERT_EQ(s_adds.size(), 2u);
    EXPECT_EQ(s_adds[0].creature, kHero);
    EXPECT_EQ(s_adds[0].attribute, PickupDb_FindAttributeIndex(StringHash64NoCase("Strength")));
    // Value 0.5 times the increase of 4; a second add goes to the mirror.
    EXPECT_FLOAT_EQ(s_adds[0].delta, 2.0f);
    EXPECT_EQ(s_adds[1].creature, kMirror);
    Change(hero, "Tonic", -1);
    EXPECT_EQ(s_adds.size(), 2u);
}

TEST_F(ComponentsTest, AnUnregisteredTypeBlocksAcquisitionOnlyWhereComponentsAreOn) {
    EXPECT_FALSE(Change(hero, "Odd", 1));
    EXPECT_EQ(Amount(hero, "Odd"), -1);
    EXPECT_FALSE(hero->IsOwned(EconomyFixture::IndexOf("Odd")));
    EXPECT_FALSE(Change(hero, "Odd", 1)); // still refused, and the amount never moved
    EXPECT_EQ(hero->records[EconomyFixture::IndexOf("Odd")].amount, -1);
    ResourceWallet* plain = f.WalletNamed("PLAIN");
    EXPECT_TRUE(Change(plain, "Odd", 1));
    EXPECT_EQ(Amount(plain, "Odd"), 1);
    // With components on, 30 Shards would have become 3 Gems.
    Change(plain, "Shard", 30); // no components: nothing converts
    EXPECT_EQ(Amount(plain, "Gem"), -1);
}

TEST_F(ComponentsTest, PoolsAreSizedFromTheDeclarations) {
    int32_t type = -1;
    ASSERT_TRUE(Components_FindTypeIndex(StringHash64NoCase("RC_AddResourceAtThreshold"), &type));
    ASSERT_NE(hero->pools.pools[type], nullptr);
    // Shard and Broken each declare this type once, hence 2; a threshold of 0 still takes its
    // slot.
    EXPECT_EQ(hero->pools.pools[type]->capacity, 2);
    ASSERT_TRUE(Components_FindTypeIndex(StringHash64NoCase("RC_IncrementXP"), &type));
    // Registered by AllComponentTypes but declared by no resource here, so no pool is made.
    EXPECT_EQ(hero->pools.pools[type], nullptr);
}

} // namespace
