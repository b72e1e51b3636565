/*
 * Grants entitlement items to the HERO wallet and checks which arrive. SetUp declares two
 * entitlements whose items cover a held resource, a missing prerequisite, an undeclared resource
 * and a flagged one, then installs a host that records amount messages and counts telemetry. The
 * tests prepare the wallet with Set, call Entitlements_GrantItems in mode 1 or 0 and read the
 * amounts, where -1 means not owned.
 */
#include "gameplay/economy/entitlements.h"

#include "core/text/string_hash.h"
#include "gameplay/economy/tests/economy_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using economytest::EconomyFixture;

struct Sent {
    std::string resource;
    std::string source;
};
std::vector<Sent> s_sent;
int32_t s_telemetry = 0;

class EntitlementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_sent.clear();
        s_telemetry = 0;
        f.Flag("Son");
        for (const char* name : {"Shield", "Armour", "Cape", "Key", "SonBow", "Late", "Other"})
            f.Resource(name, -1,
                       std::string(name) == "SonBow" ? std::initializer_list<const char*>{"Son"}
                                                     : std::initializer_list<const char*>{});
        f.Wallet("HERO");
        // Item order matters: Gone names a resource that is not declared and must not stop SonBow
        // and Late behind it, and Late stands after SonBow to show where mode 1 leaves the entry.
        f.Entitlement("Deluxe", {{"Shield", nullptr},
                                 {"Armour", nullptr},
                                 {"Cape", "Key"},
                                 {"Gone", nullptr},
                                 {"SonBow", nullptr},
                                 {"Late", nullptr}});
        f.Entitlement("Bonus", {{"Other", nullptr}});
        EconomyHost host{};
        host.sendMessage = [](const TableMaker& m) {
            // The cast below is unchecked, so the name test has to come first.
            if (std::string(m.GetName()) != "ResourceAmountChange") return;
            const auto& change = static_cast<const resources::ResourceAmountChangeMessage&>(m);
            s_sent.push_back({change.resourceName, change.source});
        };
        // Telemetry is on, so a count of 0 means no event was sent.
        host.telemetryActive = [] { return true; };
        host.sendTelemetry = [](const ResourceTelemetryEvent&) { ++s_telemetry; };
        ASSERT_TRUE(f.Install(host));
        hero = f.WalletNamed("HERO");
    }
    int32_t Amount(const char* name) { return hero->GetAmount(EconomyFixture::IndexOf(name)); }
    void Set(const char* name, int32_t amount) {
        const ResourceChangeContext why{kChangeAcquired, "Test", "Test", nullptr};
        // Sets an absolute amount. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(hero->ChangeAmount(EconomyFixture::IndexOf(name), amount, false, &why, true));
    }

    EconomyFixture f;
    ResourceWallet* hero = nullptr;
};

TEST_F(EntitlementsTest, ItemsTheHeroLacksAreGrantedOnceAndTheSonFlagStopsAnEntryInModeOne) {
    Set("Shield", 3); // held: not again
    Set("Armour", 0); // owned at 0: raised to 1
    Entitlements_GrantItems(1);
    EXPECT_EQ(Amount("Shield"), 3);
    EXPECT_EQ(Amount("Armour"), 1);
    EXPECT_EQ(Amount("Cape"), -1) << "its prerequisite is not owned";
    EXPECT_EQ(Amount("SonBow"), -1) << "mode 1 stops at the first item flagged Son";
    EXPECT_EQ(Amount("Late"), -1) << "and leaves the entry's later items";
    EXPECT_EQ(Amount("Other"), 1) << "the next entry still runs";
    // Armour and Other; the two Set calls above added no message.
    ASSERT_EQ(s_sent.size(), 2u);
    EXPECT_EQ(s_sent[0].resource, "Armour");
    EXPECT_EQ(s_telemetry, 0) << "an acquisition reports no telemetry";

    // Again: nothing new. With the prerequisite owned and in mode 0 the rest come.
    Entitlements_GrantItems(1);
    EXPECT_EQ(s_sent.size(), 2u);
    // Owning at 0 is enough for a prerequisite: Key at 0 lets Cape through.
    Set("Key", 0);
    Entitlements_GrantItems(0);
    EXPECT_EQ(Amount("Cape"), 1);
    EXPECT_EQ(Amount("SonBow"), 1);
    EXPECT_EQ(Amount("Late"), 1);
    EXPECT_EQ(Amount("Shield"), 3);
}

TEST(Entitlements, WithoutTheHeroWalletOrTheTableNothingIsGranted) {
    EconomyFixture f;
    f.Resource("Shield");
    f.Wallet("VENDOR");
    f.Entitlement("Deluxe", {{"Shield", nullptr}});
    ASSERT_TRUE(f.Install());
    Entitlements_GrantItems(0);
    EXPECT_EQ(f.WalletNamed("VENDOR")->GetAmount(0), -1);
    // g takes over as the current fixture at its Install, so g's destructor stops the economy and
    // f's then does nothing.
    EconomyFixture g;
    g.Resource("Shield");
    g.Wallet("HERO");
    ASSERT_TRUE(g.Install());
    Entitlements_GrantItems(0);
    EXPECT_EQ(g.WalletNamed("HERO")->GetAmount(0), -1);
}

} // namespace
