/*
 * Exercises changes to wallet amounts and the side effects they set off. A call to ChangeAmount
 * updates a record and may then send a message, call a hook, send telemetry and add or clear a
 * notification. A recording host gathers the first three in lists at file scope, and notifications
 * are read from the UI queue. An amount of -1 means the resource is not owned, which differs from
 * owning 0 of it, and many of the checks rest on that difference.
 */
#include "gameplay/economy/resource_wallet.h"

#include "core/text/string_hash.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "ui/ui_notification.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using economytest::EconomyFixture;

// Holds its own copies of the texts, so an entry can still be read after the message that carried
// them is gone.
struct Sent {
    std::string name;
    std::string resource;
    std::string source;
    int32_t amount;
    bool maxed;
};

std::vector<Sent> s_messages;
std::vector<std::string> s_hooks;
std::vector<ResourceTelemetryEvent> s_events;
std::vector<std::string> s_eventNames;

// The callbacks have no captures, so they record into the file-level lists. Those outlive a test
// and have to be emptied before the next.
EconomyHost RecordingHost() {
    EconomyHost host{};
    host.sendMessage = [](const TableMaker& m) {
        Sent sent{m.GetName(), "", "", 0, false};
        // The name decides whether the cast is valid. A message of another type is recorded with
        // its name and empty fields.
        if (sent.name == "ResourceAmountChange") {
            const auto& change = static_cast<const resources::ResourceAmountChangeMessage&>(m);
            sent.resource = change.resourceName;
            sent.source = change.source;
            sent.amount = change.amount;
            sent.maxed = change.isMaxed;
        }
        s_messages.push_back(sent);
    };
    host.callHook = [](const char* hook, const char* arg) {
        s_hooks.push_back(std::string(hook) + ":" + arg);
    };
    host.telemetryActive = [] { return true; };
    host.sendTelemetry = [](const ResourceTelemetryEvent& e) {
        s_events.push_back(e);
        s_eventNames.push_back(e.name);
    };
    return host;
}

// Matches the kind as well as the subject hash, so another kind of notification about the same
// name does not count.
bool Notified(const char* resource) {
    const uint64_t hash = StringHash64NoCase(resource);
    for (int32_t i = 0; i < UINotification_Count(); ++i)
        if (UINotification_At(i).subject == hash && UINotification_At(i).kind == kNotificationResource)
            return true;
    return false;
}

class WalletTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These lists and the notification queue are shared by all the tests, so leftovers would
        // change the counts checked here.
        s_messages.clear();
        s_hooks.clear();
        s_events.clear();
        s_eventNames.clear();
        while (UINotification_Count() > 0) UINotification::Clear(UINotification_At(0));
        f.Flag("Dummy");
        f.Flag("Son");
        // The resources differ in one respect each: Ore has a cap of 5 and a flag, Silver has
        // neither, Token carries the flag that listings hide, and Quiet has its messages turned
        // off. VENDOR does the same for a whole wallet.
        f.Resource("Ore", 5, {"Son"});
        f.Resource("Silver", -1);
        f.Resource("Token", -1, {"Dummy"});
        f.Resource("Quiet", -1, {}, false);
        f.Wallet("HERO");
        f.Wallet("VENDOR", false);
        ASSERT_TRUE(f.Install(RecordingHost()));
        hero = f.WalletNamed("HERO");
        ore = EconomyFixture::IndexOf("Ore");
        silver = EconomyFixture::IndexOf("Silver");
    }

    EconomyFixture f;
    ResourceWallet* hero = nullptr;
    int32_t ore = -1, silver = -1;
    ResourceChangeContext chest{kChangeAcquired, "Chest", "Lua:AddResource", nullptr};
};

TEST_F(WalletTest, FirstAcquisitionOfZeroOwnsTheResourceAndLeavesNoNotification) {
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetAmount(ore), -1);
    // The amount goes from -1 to 0. That counts as a first acquisition, so it calls the hook and
    // takes order number 0, but with nothing gained there is nothing to notify.
    EXPECT_TRUE(hero->ChangeAmount(ore, 0, true, &chest, false));
    EXPECT_EQ(hero->GetAmount(ore), 0);
    EXPECT_TRUE(hero->HasAtLeast(ore, 0));
    EXPECT_FALSE(Notified("Ore"));
    EXPECT_EQ(hero->records[ore].acquisitionOrder, 0);
    ASSERT_EQ(s_hooks.size(), 1u);
    EXPECT_EQ(s_hooks[0], "ResourceInitialized:Ore");
    hero->ChangeAmount(silver, 3, true, &chest, false);
    EXPECT_TRUE(Notified("Silver"));
    EXPECT_EQ(hero->records[silver].acquisitionOrder, 1);
}

TEST_F(WalletTest, TheCapCutsTheChangeAndTheMessageReportsWhatWasApplied) {
    hero->ChangeAmount(ore, 3, false, &chest, false);
    s_messages.clear();
    hero->ChangeAmount(ore, 10, false, &chest, false);
    EXPECT_EQ(hero->GetAmount(ore), 5);
    hero->ChangeAmount(ore, 1, true, &chest, false);
    EXPECT_EQ(hero->GetAmount(ore), 5);
    ASSERT_EQ(s_messages.size(), 2u);
    EXPECT_EQ(s_messages[0].name, "ResourceAmountChange");
    EXPECT_EQ(s_messages[0].resource, "Ore");
    EXPECT_EQ(s_messages[0].source, "Lua:AddResource");
    // Ten were asked for, but from 3 only 2 fit under the cap of 5. The maxed flag stays false
    // although the wallet is now full, because something was still added.
    EXPECT_EQ(s_messages[0].amount, 2);
    EXPECT_FALSE(s_messages[0].maxed);
    // The wallet already stood at the cap, so nothing is applied. The message is sent all the
    // same, and maxed tells the listener why the amount is 0.
    EXPECT_EQ(s_messages[1].amount, 0);
    EXPECT_TRUE(s_messages[1].maxed);
}

TEST_F(WalletTest, TakingMoreThanHeldStopsAtZeroAndTakingFromNothingIsRefused) {
    hero->ChangeAmount(ore, 3, false, &chest, false);
    EXPECT_TRUE(Notified("Ore"));
    ResourceChangeContext spend{kChangeSpent, "Shop", "Lua:Craft", nullptr};
    // Takes 3 of the 5 asked for and still succeeds. The resource stays owned at 0, and its
    // pending notification is cleared.
    EXPECT_TRUE(hero->ChangeAmount(ore, -5, false, &spend, false));
    EXPECT_EQ(hero->GetAmount(ore), 0);
    EXPECT_TRUE(hero->IsOwned(ore));
    EXPECT_FALSE(Notified("Ore"));
    s_messages.clear();
    // Silver was never owned. A refused change must leave -1 as it is, since raising it to 0 would
    // make the resource owned.
    EXPECT_FALSE(hero->ChangeAmount(silver, -1, false, &spend, false));
    EXPECT_EQ(hero->GetAmount(silver), -1);
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(WalletTest, SumsPastTheIntRangeClampAtTheCap) {
    // Both update paths have to clamp alike. Adding 1 to INT32_MAX would overflow, and INT32_MAX +
    // INT32_MIN is -1, the very value that means not owned, so the result must be held at 0.
    for (bool atomic : {false, true}) {
        hero->ChangeAmount(silver, INT32_MAX, atomic, &chest, true);
        hero->ChangeAmount(silver, 1, atomic, &chest, true);
        EXPECT_EQ(hero->GetAmount(silver), INT32_MAX);
        hero->ChangeAmount(silver, INT32_MIN, atomic, &chest, true);
        hero->ChangeAmount(silver, INT32_MIN, atomic, &chest, true);
        EXPECT_EQ(hero->GetAmount(silver), 0);
    }
}

TEST_F(WalletTest, MessagesNeedTheWalletFlagTheResourceFlagAndNoQuietCall) {
    ResourceWallet* vendor = f.WalletNamed("VENDOR");
    vendor->ChangeAmount(ore, 2, false, &chest, false);
    hero->ChangeAmount(EconomyFixture::IndexOf("Quiet"), 2, false, &chest, false);
    hero->ChangeAmount(ore, 2, false, &chest, true);
    EXPECT_TRUE(s_messages.empty());
    // The quiet call before this already gave the hero 2 Ore, so this one reaches 3 and is the
    // first to send. Without a context the source falls back to "Unknown".
    hero->ChangeAmount(ore, 1, false, nullptr, false);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0].source, "Unknown");
}

TEST_F(WalletTest, RestoringSilencesTheInitialisationHook) {
    // The flag silences the hook but not the change itself, so the amount is still applied.
    hero->restoring = 1;
    hero->ChangeAmount(ore, 2, false, &chest, false);
    hero->restoring = 0;
    EXPECT_TRUE(s_hooks.empty());
    EXPECT_EQ(hero->GetAmount(ore), 2);
}

TEST_F(WalletTest, TelemetryReportsSpendingAndRemovalOnly) {
    struct Case {
        int32_t kind;
        const char* source;
        const char* event; // null: none
    };
    // The kind picks the event, and a kind with no event, including the unknown 7, sends nothing.
    // The source "NO_TELEMETRY" suppresses even a spend.
    const Case cases[] = {
        {kChangeAcquired, "Chest", nullptr},         {kChangeSpent, "Shop", "ResourceSpent"},
        {kChangeRemoved, "Shop", "ResourceRemoved"}, {kChangeReset, "Shop", nullptr},
        {kChangeSpent, "NO_TELEMETRY", nullptr},     {7, "Shop", nullptr},
    };
    hero->ChangeAmount(silver, 10, false, &chest, false);
    for (const Case& c : cases) {
        s_eventNames.clear();
        ResourceChangeContext context{c.kind, c.source, "Lua:Test", nullptr};
        hero->ChangeAmount(silver, -1, false, &context, false);
        if (c.event == nullptr) {
            EXPECT_TRUE(s_eventNames.empty()) << c.kind << " " << c.source;
        } else {
            ASSERT_EQ(s_eventNames.size(), 1u) << c.kind;
            EXPECT_EQ(s_eventNames[0], c.event);
        }
    }
    s_events.clear();
    // Null texts in the context must be replaced by fixed wording before the event is sent.
    ResourceChangeContext spent{kChangeSpent, nullptr, nullptr, nullptr};
    hero->ChangeAmount(silver, -1, false, &spent, false);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_STREQ(s_events[0].source, "No source found");
    EXPECT_STREQ(s_events[0].sourceAcquiredType, "No specified method");
    EXPECT_STREQ(s_events[0].acquiredResourceType, "Not applicable");
    EXPECT_EQ(s_events[0].amount, -1);
    // Ten Silver less one for each of the six cases leaves 4, and this last spend leaves 3.
    EXPECT_EQ(s_events[0].balance, 3);
}

TEST_F(WalletTest, RemovingReportsMinusTwoAndLeavesTheResourceUnowned) {
    hero->ChangeAmount(ore, 4, false, &chest, false);
    s_events.clear();
    s_messages.clear();
    ResourceChangeContext removed{kChangeRemoved, "NGP", "Lua:NGP_ResetResource", nullptr};
    EXPECT_TRUE(hero->RemoveResource(ore, &removed));
    ASSERT_EQ(s_events.size(), 1u);
    // The event carries the fixed value -2, not the 4 that were held, so a removal cannot be read
    // as an ordinary spend of that amount.
    EXPECT_EQ(s_events[0].amount, -2);
    EXPECT_EQ(hero->GetAmount(ore), -1);
    EXPECT_FALSE(hero->IsOwned(ore));
    EXPECT_TRUE(s_messages.empty());
    // The resource is unowned by now, so there is nothing left to remove and the call reports
    // failure.
    EXPECT_FALSE(hero->RemoveResource(ore, &removed));
}

TEST_F(WalletTest, ListingsLeaveOutDummiesEmptiesAndExclusions) {
    hero->ChangeAmount(ore, 1, false, &chest, true);
    hero->ChangeAmount(silver, 0, false, &chest, true);
    hero->ChangeAmount(EconomyFixture::IndexOf("Token"), 4, false, &chest, true);
    const ResourceRecord* out[8];
    // Only Ore qualifies: Silver is owned but stands at 0, and Token carries the Dummy flag.
    ASSERT_EQ(hero->ListExisting(out, 8), 1);
    EXPECT_EQ(out[0], &hero->records[ore]);
    const uint64_t son = StringHash64NoCase("Son");
    const uint64_t dummy = StringHash64NoCase("Dummy");
    const FlagSet sonSet = FlagSet_FromNames(&son, 1);
    const FlagSet dummySet = FlagSet_FromNames(&dummy, 1);
    EXPECT_EQ(hero->ListByFlags(0, sonSet, {}, out, 8), 1);
    EXPECT_EQ(hero->ListByFlags(0, sonSet, sonSet, out, 8), 0);
    EXPECT_EQ(hero->ListByFlags(2, sonSet, sonSet, out, 8), 1); // exact ignores the exclusion
    // An empty query with kind 1 matches all owned resources, and the exclusion then drops Token.
    // Silver is counted although its amount is 0, so unlike ListExisting this listing keeps empty
    // resources.
    EXPECT_EQ(hero->ListByFlags(1, FlagSet{}, dummySet, out, 8), 2);
}

TEST_F(WalletTest, ResetForgetsAmountsAndRecipesButKeepsTheWallet) {
    hero->ChangeAmount(ore, 4, false, &chest, false);
    // Resets through the class, not through one wallet, yet the pointer held here stays valid and
    // the wallet takes new amounts straight away.
    ResourceWallet::ResetAll();
    EXPECT_EQ(hero->GetAmount(ore), -1);
    EXPECT_EQ(hero->OwnedCount(), 0);
    EXPECT_TRUE(hero->ChangeAmount(ore, 1, false, &chest, false));
    EXPECT_EQ(hero->GetAmount(ore), 1);
}

} // namespace
