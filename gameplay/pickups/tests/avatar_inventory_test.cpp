/*
 * Exercises the pickup inventory, class loadouts, unlock conditions and player counters against a
 * small database built in memory. A test first adds its pickups, counters and awards to the
 * fixture, then calls Bind, which loads that data and resets the counters and inventory, and only
 * then sets profile state and checks results. The code under test keeps its state in globals, so
 * SetUp resets it and TearDown releases the database. Outcomes are read through getters, through
 * differences in UI event counts and through a static list that the counter event sink fills. The
 * script natives are called last, through their table rows and a hand-filled interpreter stack.
 */
#include "gameplay/pickups/avatar_inventory.h"

#include "cinematics/sli_module.h"
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using pickuptest::PickupFixture;

constexpr uint32_t kHero = 0x10; // a class bit above the lowest four

// Readable form of one unlock condition. The name is hashed without regard to case when the
// condition is built, and a null name becomes hash 0.
struct Cond {
    uint8_t type;
    const char* name;
    int32_t value;
};

/// Pickups whose stages carry unlock conditions, an award table and three counters.
class InventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Inventory_Reset();
        // An empty host drops callbacks left by an earlier test, such as walletHolds, which
        // TearDown does not remove.
        Inventory_SetHost({});
        // Threshold events keep their third payload value and other events their second, so one
        // value field serves both kinds.
        PlayerCounters_SetEventSink([](int32_t id, uint64_t, uint64_t b, uint64_t c) {
            s_events.push_back({id, int32_t(id == kLevelEvtCounterThreshold ? c : b)});
        });
        s_events.clear();
    }
    void TearDown() override {
        // The database goes first, so the counters are then initialised without this test's
        // definitions, whose storage belongs to the fixture. The sink is removed last and still
        // catches events raised on the way.
        PickupDb_Release();
        PlayerCounters_Init();
        PlayerCounters_SetEventSink(nullptr);
    }

    // Each inner vector is one stage with its conditions in order, so {{}} means a single stage
    // without conditions, not a pickup without stages. The returned pointer lets a test change the
    // pickup, for example its Lifetime, before Bind.
    dc::tPickup* Pickup(const char* name, int16_t id, std::initializer_list<std::vector<Cond>> stages,
                        int8_t slot = -1, uint32_t cls = kHero) {
        dc::tPickup* p = f_.AddPickup(name, id, slot, kPTPickup, cls);
        p->Lifetime = kPLManual;
        for (const std::vector<Cond>& conditions : stages) {
            dc::tPickupStage* s = f_.AddStage(p, "", 0.0f);
            // One element more than needed keeps the allocation non-empty for a stage without
            // conditions. Set below still gets the real count, so the spare element is not seen.
            auto* c = f_.New<dc::tUnlockCondition>(conditions.size() + 1);
            for (size_t i = 0; i < conditions.size(); ++i) {
                c[i].Type = conditions[i].type;
                c[i].Id.Hash = conditions[i].name != nullptr ? StringHash64NoCase(conditions[i].name) : 0;
                c[i].Value = conditions[i].value;
            }
            s->UnlockConditions.Set(c, uint32_t(conditions.size()));
        }
        return p;
    }
    // The order matters: the fixture is finished before its source is read, and the counters are
    // initialised after the database that defines them. Profile changes must come after this call,
    // because the final reset would wipe them.
    void Bind() {
        f_.Finish();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PlayerCounters_Init();
        Inventory_Reset();
    }
    // Fills a definition in place, so the caller allocates the array. Each threshold gets the
    // number 1000 + value as its name, for example 1003 for the threshold at 3, which is not the
    // hash of any text used here.
    dc::tGlobal_tCounter* Counter(dc::tGlobal_tCounter* at, const char* name, int32_t min, int32_t max,
                                  int32_t initial, std::initializer_list<int32_t> thresholds) {
        at->Name = StringHash64NoCase(name);
        at->Min = min;
        at->Max = max;
        at->Initial = initial;
        auto** list = f_.New<dc::tGlobal_tCounterThreshold*>(thresholds.size() + 1);
        int32_t k = 0;
        for (int32_t v : thresholds) {
            list[k] = f_.New<dc::tGlobal_tCounterThreshold>();
            list[k]->Value = v;
            list[k]->Name = uint64_t(1000 + v);
            ++k;
        }
        at->Threshold.Set(list, uint32_t(k));
        return at;
    }

    PickupFixture f_;
    struct Event {
        int32_t id;
        int32_t value;
    };
    // Static because the sink is a lambda without captures and cannot reach the fixture object. It
    // therefore outlives each test and has to be cleared in SetUp.
    static inline std::vector<Event> s_events;
};

TEST_F(InventoryTest, AutoUpgradeRaisesUpToThreeStagesAndStopsAtTheLast) {
    // "Chain": four always-met stages; "Last": one stage; "Enemy": only low class bits; "Game":
    // not manual. One call raises Chain three stages; the next call the fourth and no further.
    Pickup("Chain", 0,
           {{{kUCAlwaysMet, nullptr, 0}},
            {{kUCAlwaysMet, nullptr, 0}},
            {},
            {{kUCNever, nullptr, 0}, {kUCAlwaysMet, nullptr, 0}}});
    // A stage without conditions counts as met, so this pickup goes from -1, not acquired, to 0 in
    // the first call.
    Pickup("Last", 1, {{}});
    // Class 0x3 has no bit above the lowest four, and that alone keeps this pickup at -1, since
    // its only stage has no conditions.
    Pickup("Enemy", 2, {{}}, -1, 0x3);
    Pickup("Game", 3, {{}})->Lifetime = kPLGame;
    auto* awards = f_.New<dc::tPickupAward>(2);
    awards[0] = {0, 1, {}, 25};
    awards[1] = {0, 1, {}, 99}; // only the first entry counts
    f_.global->UpgradeAwards.Set(awards, 2);
    Bind();
    // Posted counts run on across tests, so only the difference is compared. It counts stages, not
    // pickups: three for Chain and one for Last make 4.
    const uint32_t upgradedBefore = UIEvents_PostedCountOf(kUiEvtPickupUpgraded);

    EXPECT_EQ(Inventory_AutoUpgradePickups(), 4); // Chain 0, 1, 2 and Last 0
    EXPECT_EQ(Inventory_GetStage(0), 2);
    EXPECT_EQ(Inventory_GetStage(1), 0);
    EXPECT_EQ(Inventory_GetStage(2), -1);
    EXPECT_EQ(Inventory_GetStage(3), -1);
    EXPECT_TRUE(Inventory_IsStarred(0));
    // Four stages were gained but the money is 25, so the entry paid out once and not for each
    // stage.
    EXPECT_FLOAT_EQ(Inventory_GetClassMoney(), 25.0f);
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtPickupUpgraded) - upgradedBefore, 4u);

    EXPECT_EQ(Inventory_AutoUpgradePickups(), 1); // kUCAlwaysMet after a failing condition still grants
    EXPECT_EQ(Inventory_GetStage(0), 3);
    EXPECT_EQ(Inventory_AutoUpgradePickups(), 0);
    EXPECT_FALSE(Inventory_TryUpgradePickup(1)); // at its last stage
    EXPECT_EQ(Inventory_GetStage(1), 0);
}

// Bought lacks nothing but money for its next stage and is offered; TwoMissing also lacks xp and
// is not. The second auto-upgrade posts nothing more, because the offer is remembered in the
// record's flags.
TEST_F(InventoryTest, OnlyAMoneyConditionAloneIsOfferedOnce) {
    Pickup("Bought", 0, {{{kUCPickupMoney, "Bought", 100}}});
    Pickup("TwoMissing", 1, {{{kUCPickupMoney, "TwoMissing", 100}, {kUCPickupXp, "TwoMissing", 5}}});
    Bind();
    const uint32_t offeredBefore = UIEvents_PostedCountOf(kUiEvtPickupOffered);
    EXPECT_EQ(Inventory_AutoUpgradePickups(), 0);
    EXPECT_EQ(Inventory_AutoUpgradePickups(), 0);
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtPickupOffered) - offeredBefore, 1u);
    EXPECT_EQ(Profile_Get().upgrades[0].flags, kInventoryStarred | kInventoryPurchaseOffered);
    EXPECT_EQ(Profile_Get().upgrades[1].flags, 0);
    EXPECT_EQ(Inventory_GetRemainingPrice(0), 100);
    // The price is worked out from the money condition even for a pickup that is not offered, so
    // it does not tell whether a purchase is possible.
    EXPECT_EQ(Inventory_GetRemainingPrice(1), 100);
}

TEST_F(InventoryTest, PaymentsAreKeptPartialAndNeverExceedTheClassMoney) {
    // Prices are cumulative over the stages: 100 buys the first, and the second asks for 150 in
    // total, not 150 more.
    Pickup("Bought", 0, {{{kUCPickupMoney, "Bought", 100}}, {{kUCPickupMoney, "Bought", 150}}});
    Pickup("TwoMissing", 1, {{{kUCPickupMoney, "TwoMissing", 100}, {kUCPickupXp, "TwoMissing", 5}}});
    auto* awards = f_.New<dc::tPickupAward>(1);
    // A 500 award is present on purpose. If paying granted it, the class money would end at 520
    // instead of 20.
    awards[0] = {0, 0, {}, 500};
    f_.global->UpgradeAwards.Set(awards, 1);
    Bind();
    Inventory_SetClassMoney(120.0f);

    EXPECT_FALSE(Inventory_PayTowardsUpgrade(0, 130)); // more than the class has: nothing changes
    EXPECT_FLOAT_EQ(Inventory_GetClassMoney(), 120.0f);
    EXPECT_EQ(Inventory_GetMoney(0), 0);
    EXPECT_FALSE(Inventory_PayTowardsUpgrade(1, 10)); // two conditions missing
    // False here means that no stage was gained, not that the payment was refused. The 40 leaves
    // the class money, 120 - 40 = 80, and stays on the pickup, so a caller must not treat false as
    // "nothing spent".
    EXPECT_FALSE(Inventory_PayTowardsUpgrade(0, 40)); // partial: kept
    EXPECT_EQ(Inventory_GetMoney(0), 40);
    EXPECT_FLOAT_EQ(Inventory_GetClassMoney(), 80.0f);
    EXPECT_EQ(Inventory_GetRemainingPrice(0), 60);
    EXPECT_TRUE(Inventory_PayTowardsUpgrade(0, 60));
    EXPECT_EQ(Inventory_GetStage(0), 0);
    EXPECT_FLOAT_EQ(Inventory_GetClassMoney(), 20.0f); // no award on this path
    // The money paid carries into the next stage's cumulative price.
    EXPECT_EQ(Inventory_GetRemainingPrice(0), 50);
}

// The block is a row of 32-bit words: a count, then a pickup id and a stage for each entry. One
// entry takes 4 + 8 = 12 bytes.
TEST_F(InventoryTest, SaveBlockRoundTripsAndRefusesWhatDoesNotFit) {
    Pickup("A", 0, {{{kUCNever, nullptr, 0}}, {{kUCNever, nullptr, 0}}});
    Pickup("B", 1, {{{kUCNever, nullptr, 0}}});
    Pickup("Game", 2, {{{kUCNever, nullptr, 0}}})->Lifetime = kPLGame;
    Bind();
    uint8_t block[64];
    EXPECT_EQ(Inventory_WriteSaveBlock(block, sizeof block), 4u); // nothing acquired: the count only
    EXPECT_EQ(std::memcmp(block, "\0\0\0\0", 4), 0);

    // Two pickups are acquired but the block holds one pair, 12 bytes instead of 20, because the
    // one with the kPLGame lifetime is left out.
    Inventory_Record(0)->stage = 1;
    Inventory_Record(2)->stage = 0;
    ASSERT_EQ(Inventory_WriteSaveBlock(block, sizeof block), 12u);
    // One byte short gives 0, not a shortened block. Success writes at least the 4-byte count, so
    // 0 is unambiguous.
    EXPECT_EQ(Inventory_WriteSaveBlock(block, 11), 0u);
    Inventory_Reset();
    // Leaves xp on a pickup that the block does not mention, so the check below can tell a full
    // reset from an update of the listed records.
    Inventory_Record(1)->xp = 9;
    ASSERT_TRUE(Inventory_ReadSaveBlock(block, 12));
    EXPECT_EQ(Inventory_GetStage(0), 1);
    EXPECT_EQ(Inventory_GetXp(1), 0); // the read resets every record first

    // One block given as words, the expected return value and the stage of A afterwards. A refused
    // block must leave A at 1; an accepted one resets A to -1 before its pairs are applied.
    struct Case {
        std::vector<int32_t> words;
        bool read;
        int32_t stageOfA;
    };
    // The second case claims two pairs, which need 4 + 2 * 8 = 20 bytes, but brings only 12. A bad
    // pair inside a well-sized block is skipped without failing the read.
    const Case cases[] = {
        {{-1}, false, 1},             // negative count
        {{2, 0, 0}, false, 1},        // count past the bytes
        {{1, 0, 2}, true, -1},        // stage past the last: skipped
        {{1, 7, 0}, true, -1},        // pickup without a record
        {{2, 0, -1, 1, 0}, true, -1}, // -1 is a stage a pair may hold
        {{1, 0, 0}, true, 0},
    };
    for (const Case& c : cases) {
        // Set again for each case, since an accepted block changes it and the refused ones are
        // recognised by the 1 that stays.
        Inventory_Record(0)->stage = 1;
        std::vector<uint8_t> bytes(c.words.size() * 4);
        std::memcpy(bytes.data(), c.words.data(), bytes.size());
        EXPECT_EQ(Inventory_ReadSaveBlock(bytes.data(), bytes.size()), c.read) << c.words[0];
        EXPECT_EQ(Inventory_GetStage(0), c.stageOfA) << c.words.size();
    }
}

TEST_F(InventoryTest, LoadoutsFollowTheClassRecordsAndFixedSlots) {
    Pickup("Axe", 0, {{}}, 3);
    Pickup("Rune", 1, {{}}, -1);
    Bind();
    // The class records are filled after Bind. Class ids 16 and 32 sit in records 0 and 1, so an
    // id and its record index cannot be confused in the checks.
    Profile* p = Profile_GetForChange();
    p->classes[0].id = 16;
    p->classes[0].pickups[5] = 1;
    p->classes[1].id = 32;
    p->classes[1].pickups[3] = 0;

    Inventory_EquipPickup(1); // no fixed slot: nothing
    for (int32_t s = 0; s < kProfilePickupSlots; ++s) EXPECT_EQ(Inventory_GetLiveLoadout(s), -1);
    // Axe was created with fixed slot 3, and equipping puts it there without the caller naming a
    // slot.
    Inventory_EquipPickup(0);
    EXPECT_EQ(Inventory_GetLiveLoadout(3), 0);

    const uint32_t appliedBefore = UIEvents_PostedCountOf(kUiEvtClassApplied);
    // The pending value is a class id. Applying makes it current, sets pending back to 0, loads
    // that class's slots and runs the auto-upgrade, which lifts Axe from -1 to 0.
    Inventory_SetPendingClass(32);
    Inventory_ApplyPendingClass();
    EXPECT_EQ(Inventory_GetCurrentClass(), 32);
    EXPECT_EQ(Inventory_GetPendingClass(), 0);
    EXPECT_EQ(Inventory_GetCurrentClassIndex(), 1);
    EXPECT_EQ(Inventory_GetSavedLoadout(3), 0);
    EXPECT_EQ(Inventory_GetLiveLoadout(5), -1);
    EXPECT_EQ(Inventory_GetStage(0), 0); // the auto-upgrade ran
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtClassApplied) - appliedBefore, 1u);

    // An unknown id falls back to record 0 instead of failing, so Rune, stored there in slot 5,
    // becomes live although the current class is still 32.
    Inventory_RestoreLoadout(99); // no such class: record 0
    EXPECT_EQ(Inventory_GetLiveLoadout(5), 1);
    // The live slots are copied to the saved ones first and then written to the profile. Rune in
    // slot 5 of record 1 shows that the current class is the target, not the record the slots came
    // from.
    Inventory_CopyLiveToSaved(-1);
    Inventory_SaveLoadout(); // into the current class (32)
    EXPECT_EQ(Profile_Get().classes[1].pickups[5], 1);
    EXPECT_FALSE(Inventory_IsLoadoutApplied()); // no player
}

TEST_F(InventoryTest, ConditionKindsAgainstTheProfileCountersAndTheWallet) {
    auto* defs = f_.New<dc::tGlobal_tCounter>(1);
    Counter(&defs[0], "Kills", 0, 10, 4, {});
    f_.global->PlayerCounter.Set(defs, 1);
    Pickup("Axe", 0, {{}});
    Bind();
    Profile* p = Profile_GetForChange();
    // In field order: xp 7, money 8, shards 9, stage 2, flags 0. The distinct numbers expose a
    // condition that reads the wrong field, for example money 9 fails against 8 while shards 9
    // passes.
    p->upgrades[0] = {7, 8, 9, 2, 0};
    InventoryHost host{};
    // Stands in for a wallet holding 30 Hacksilver: a requirement of 30 is covered and 31 is not.
    host.walletHolds = [](uint64_t resource, int32_t value) {
        return resource == StringHash64NoCase("Hacksilver") && value <= 30;
    };
    Inventory_SetHost(host);
    // A condition is met when the current value is at least the one asked for. Stage -5 of an
    // unknown pickup must still fail: compared as a number, an unacquired -1 would pass, so a
    // missing pickup cannot be treated as one at stage -1. The type 42, which has no case, is
    // unmet.
    const struct {
        Cond condition;
        bool met;
    } cases[] = {
        {{kUCPickupStage, "Axe", 2}, true},     {{kUCPickupStage, "Axe", 3}, false},
        {{kUCPickupXp, "Axe", 7}, true},        {{kUCPickupMoney, "Axe", 9}, false},
        {{kUCPickupShards, "Axe", 9}, true},    {{kUCPickupShards, "Nobody", 0}, false}, // no such pickup
        {{kUCPickupStage, "Nobody", -5}, false}, {{kUCAlwaysMet, nullptr, 0}, true},
        {{kUCNever, nullptr, 0}, false},         {{kUCLabor, nullptr, 0}, false},
        {{kUCPlayerCounter, "Kills", 4}, true}, {{kUCPlayerCounter, "Kills", 5}, false},
        {{kUCPlayerCounter, "Unknown", 0}, true}, // an absent counter stands at 0
        {{kUCPlayerCounter, "Unknown", 1}, false}, {{kUCWalletResource, "Hacksilver", 30}, true},
        {{kUCWalletResource, "Hacksilver", 31}, false}, {{42, "Axe", 0}, false},
    };
    for (const auto& c : cases) {
        dc::tUnlockCondition condition{};
        condition.Type = c.condition.type;
        condition.Id.Hash = c.condition.name != nullptr ? StringHash64NoCase(c.condition.name) : 0;
        condition.Value = c.condition.value;
        EXPECT_EQ(UnlockCondition_Evaluate(condition), c.met)
            << int(c.condition.type) << " " << (c.condition.name ? c.condition.name : "-") << " " << c.condition.value;
    }
}

TEST_F(InventoryTest, TheRandomAwardRaisesShardsOfAPickupMissingOnlyShardsAndLoadoutsAreFoundByName) {
    Pickup("Ring", 0, {{}, {{kUCPickupShards, "Ring", 3}}});
    Pickup("Band", 1, {{}, {{kUCPickupShards, "Band", 3}, {kUCNever, nullptr, 0}}}); // two unmet
    Pickup("Enemy", 2, {{}, {{kUCPickupShards, "Enemy", 3}}}, -1, 0x2);
    Bind();
    Profile* p = Profile_GetForChange();
    // With stage 0 reached, the shard condition of stage 1 is the next one to meet. Left at -1,
    // the pickups would face their first stage, which has no conditions.
    for (int32_t i = 0; i < 3; ++i) p->upgrades[i].stage = 0;
    // One equal weight for each pickup. Only Ring qualifies, so the result does not depend on the
    // numbers drawn.
    const uint8_t weights[3] = {5, 5, 5};
    RanmarState random;
    Ranmar_Init(&random, 1802, 9373);
    EXPECT_EQ(Profile_PickRandomAward(0x4, 0, weights, 3, &random), -1) << "no candidate of that category";
    // Each draw adds one shard to Ring. After the third it has the 3 that stage 1 asks for, no
    // longer lacks shards and drops out of the candidates.
    for (int32_t draw = 0; draw < 3; ++draw)
        EXPECT_EQ(Profile_PickRandomAward(kHero, 0, weights, 3, &random), 0) << "the one candidate, every draw";
    EXPECT_EQ(Profile_PickRandomAward(kHero, 0, weights, 3, &random), -1) << "its 3 shards met the stage";
    EXPECT_EQ(Profile_Get().upgrades[0].shards, 3);
    EXPECT_EQ(Profile_Get().upgrades[1].shards, 0);

    p = Profile_GetForChange();
    p->classes[2].id = 7;
    std::strcpy(p->classes[2].name, "Warden");
    p->classes[2].pickups[0] = 1;
    // The lookup ignores case and returns the class id 7, not the record index 2. A name that is
    // not found gives 1, not a negative value, so the result alone does not prove a match.
    EXPECT_EQ(Loadout_FindByName("wARDEN"), 7);
    EXPECT_EQ(Loadout_FindByName("Nobody"), 1);
    EXPECT_STREQ(Loadout_GetName(7), "Warden");
    EXPECT_STREQ(Loadout_GetName(99), "");
    // Both amounts are added to the scores, and the second is also given as xp to the pickup in
    // the loadout: slot 0 of class 7 holds pickup 1, which gains 10.
    const int32_t amounts[2] = {3, 10};
    Loadout_AddProgress(7, amounts);
    EXPECT_EQ(Profile_Get().scores[0], 3);
    EXPECT_EQ(Profile_Get().scores[1], 10);
    EXPECT_EQ(Profile_Get().upgrades[1].xp, 10);
}

TEST_F(InventoryTest, PendingAutoUpgradeRunsOnlyWhenEnabledAndRequested) {
    Pickup("A", 0, {{}});
    Bind();
    // Raised by each call, including the two that upgrade nothing, so it ends at 3 while only one
    // stage is gained.
    int32_t calls = 0;
    Inventory_RequestRefresh();
    EXPECT_EQ(Inventory_RunPendingAutoUpgrade(&calls), 0); // disabled: the request waits
    EXPECT_TRUE(Inventory_IsRefreshRequested());
    Inventory_SetEnabled(true);
    EXPECT_EQ(Inventory_RunPendingAutoUpgrade(&calls), 1);
    EXPECT_FALSE(Inventory_IsRefreshRequested());
    EXPECT_EQ(Inventory_RunPendingAutoUpgrade(&calls), 0);
    EXPECT_EQ(calls, 3);
}

TEST_F(InventoryTest, CountersClampPropagateAndGateConditions) {
    auto* defs = f_.New<dc::tGlobal_tCounter>(3);
    Counter(&defs[0], "Kills", 0, 10, 2, {3, 5, 8});
    // The maximum of -1 lies below the minimum and does not act as a cap: this counter climbs to 8
    // further down.
    Counter(&defs[1], "Total", 0, -1, 0, {});
    Counter(&defs[2], "Empty", 0, 5, 0, {});
    auto* children = f_.New<uint64_t>(2);
    children[0] = StringHash64NoCase("Total");
    children[1] = StringHash64NoCase("Kills"); // a cycle back: bounded by the depth
    defs[0].Children.Set(children, 1);
    defs[1].Children.Set(children + 1, 1);
    f_.global->PlayerCounter.Set(defs, 3);
    // Kills starts at 2, so the stage stays locked until the counter is raised to at least 6.
    Pickup("Gated", 0, {{{kUCPlayerCounter, "Kills", 6}}});
    Bind();
    ASSERT_EQ(PlayerCounters_Count(), 3);
    const uint64_t kills = StringHash64NoCase("Kills");
    EXPECT_EQ(PlayerCounters_Get(kills), 2);
    EXPECT_EQ(Inventory_AutoUpgradePickups(), 0);

    // The change passed to children is the one after clamping, 10 - 2 = 8, not the 48 asked for.
    // Total passes it back to Kills, which is already at its maximum.
    PlayerCounters_Set(kills, 50); // clamped to 10; Total follows by +8 and Kills stops at 10
    EXPECT_EQ(PlayerCounters_Get(kills), 10);
    EXPECT_EQ(PlayerCounters_Get(StringHash64NoCase("Total")), 8);
    const auto thresholds = [] {
        int32_t n = 0;
        for (const Event& e : s_events) n += e.id == kLevelEvtCounterThreshold;
        return n;
    };
    EXPECT_EQ(thresholds(), 0) << "thresholds fire on the value they name, not when passed";
    EXPECT_EQ(Inventory_AutoUpgradePickups(), 1);
    s_events.clear();
    PlayerCounters_Set(kills, 10); // no change: no event
    EXPECT_TRUE(s_events.empty());
    // Starts at 7 so that the 0 below proves the output is written even when the counter is not
    // found.
    int32_t v = 7;
    EXPECT_FALSE(PlayerCounters_Find(StringHash64NoCase("Nobody"), &v));
    EXPECT_EQ(v, 0);
}

/// Calls a native through its row as the game module would: arguments pushed, then the count.
struct NativeCall {
    sliInterpreter interp{};
    // A marker for "nothing written": a native without an answer leaves the slot as it was.
    uint64_t result = 0xDEAD;
    // Finds the row by name, starts from an empty stack and returns the type code of the native,
    // or -1 if no row has that name. The count is set apart from the stack because the natives use
    // it to notice missing arguments.
    int32_t Call(const char* name, std::initializer_list<sliValue> args) {
        size_t n = 0;
        sliNativeEntry* rows = PlayerCounters_Natives(&n);
        for (size_t i = 0; i < n; ++i) {
            if (std::strcmp(rows[i].name, name) != 0) continue;
            interp.top = 0;
            for (const sliValue& a : args) interp.stack[interp.top++] = a;
            interp.argumentCount = int32_t(args.size());
            result = 0xDEAD;
            return rows[i].function(&interp, &result, &rows[i]);
        }
        return -1;
    }
};
// Only the address is stored, so the text must outlive the call; the string literals used here do.
sliValue Str(const char* text) {
    return {reinterpret_cast<uintptr_t>(text), uint8_t(kSliString)};
}
sliValue Int(int64_t v) {
    return {uint64_t(v), uint8_t(kSliInt)};
}

TEST_F(InventoryTest, CounterNativesAnswerByNameOrHashAndNothingForTheUnknown) {
    auto* defs = f_.New<dc::tGlobal_tCounter>(1);
    Counter(&defs[0], "Kills", -5, 10, 4, {3, 5, 8});
    defs[0].CurrencyAdj = 7;
    auto* children = f_.New<uint64_t>(1);
    children[0] = 42;
    defs[0].Children.Set(children, 1);
    f_.global->PlayerCounter.Set(defs, 1);
    Bind();
    // Hashed from lower case to match "Kills", since the hash ignores case. The cast keeps all 64
    // bits even when the value turns negative.
    const int64_t hash = int64_t(StringHash64NoCase("kills"));
    struct Case {
        const char* native;
        std::vector<sliValue> args;
        int32_t type;
        uint64_t result;
    };
    const uint64_t none = 0xDEAD;
    // The cases share one counter and run in order. SetCounter 99 clamps to 10, so the next
    // threshold query finds none above it; adding -20 then gives -10, clamped to -5. Negative
    // answers come back as 32 bits with the upper half zero, hence uint32_t(-5). An unknown name
    // still returns kSliInt and only leaves the result untouched.
    const Case cases[] = {
        {"GetCounter", {Str("KILLS")}, kSliInt, 4},
        {"GetCounter", {Int(hash)}, kSliInt, 4},
        {"GetCounter", {Str("Nobody")}, kSliInt, none},
        {"GetCounter", {Str("")}, kSliInt, none},
        {"GetCounterMin", {Str("Kills")}, kSliInt, uint32_t(-5)},
        {"GetCounterMax", {Str("Kills")}, kSliInt, 10},
        {"GetCounterCurrencyAdj", {Str("Kills")}, kSliInt, 7},
        {"GetCounterChildrenCount", {Str("Kills")}, kSliInt, 1},
        {"GetCounterChild", {Str("Kills"), Int(0)}, kSliInt, 42},
        {"GetCounterChild", {Str("Kills"), Int(-1)}, kSliInt, none},
        {"GetCounterChild", {Str("Kills"), Int(1)}, kSliInt, none},
        {"GetCounterThresholdCount", {Str("Kills")}, kSliInt, 3},
        {"GetCounterThreshold", {Str("Kills"), Int(1)}, kSliInt, 5},
        {"GetCounterThreshold", {Str("Kills"), Int(-1)}, kSliInt, 5}, // first above 4
        {"GetCounterThreshold", {Str("Kills"), Int(3)}, kSliInt, none},
        {"SetCounter", {Str("Kills"), Int(99)}, kSliInt, 10},
        {"GetCounterThreshold", {Str("Kills"), Int(-1)}, kSliInt, none}, // past every threshold
        {"IncCounter", {Str("Kills"), Int(-20)}, kSliInt, uint32_t(-5)},
        {"SetCounter", {Str("Kills")}, kSliInt, none}, // missing argument
    };
    NativeCall call;
    for (const Case& c : cases) {
        call.interp.top = 0;
        for (const sliValue& a : c.args) call.interp.stack[call.interp.top++] = a;
        size_t n = 0;
        sliNativeEntry* rows = PlayerCounters_Natives(&n);
        const sliNativeEntry* row = nullptr;
        for (size_t i = 0; i < n; ++i)
            if (std::strcmp(rows[i].name, c.native) == 0) row = &rows[i];
        ASSERT_NE(row, nullptr) << c.native;
        call.interp.argumentCount = int32_t(c.args.size());
        call.result = none;
        EXPECT_EQ(row->function(&call.interp, &call.result, row), c.type) << c.native;
        EXPECT_EQ(call.result, c.result) << c.native << " " << c.args.size();
    }
    // The name natives always give a string the interpreter can read.
    EXPECT_EQ(call.Call("GetCounterName", {Str("Nobody")}), kSliString);
    EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(call.result)), "");
    // The threshold exists, but its name is the bare number 1003, for which there is no text, so
    // the answer is again empty.
    EXPECT_EQ(call.Call("GetCounterThresholdName", {Str("Kills"), Int(0)}), kSliString);
    EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(call.result)), "");
}

} // namespace
