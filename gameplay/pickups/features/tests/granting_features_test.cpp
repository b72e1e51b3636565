// The granting feature: the factory builds it; its activation gives what is not held, raises a
// held next-stage pickup up to its last stage and leaves other held ones; AutoRemove steps a
// next-stage pickup back or removes it, and without AutoRemove the deactivation keeps them. The
// approach timer ends its pickup once its time has run out and no approach holds the creature.
// The upgrade-on-apply feature upgrades the inventory as far as it goes and re-equips a held
// pickup at that stage, activated; one not held is upgraded with the slots left alone. The
// refresh feature refreshes the cooldown in its record's slot of the soldier its owner id names,
// and nothing for an owner that is no soldier or a record outside the package. The socket
// feature asks its wallet for the rune socketed into its pickup: by type and index to activate, by
// index alone to deactivate. The trigger feature plays its branches on activation, on
// deactivation unless the holder is dead, and its death branch once when health runs out. The
// giving-to-others feature gives strictly inside its give radius and revokes strictly beyond its
// revoke radius, only to creatures of the targeted relation, never to ignored or marked ones.
#include "gameplay/pickups/features/granting_features.h"

#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace pickup;
using pickuptest::PickupFixture;

// The package, the pickup database and the installed hosts are shared by all tests here, while
// each test makes its own feature records through f_.New. Those records are made after s_view was
// taken and must still lie inside it: the refresh test counts on its record being accepted and a
// stack copy being refused.
class GrantingFeaturesTest : public gotest::CreatureWorld {
protected:
    // The order matters. Pickups and stages are added before Finish, the view is taken after it,
    // and the database is built from the finished package. The host and the pools must be in place
    // before the goAI is made, because its inventory is asserted right after.
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        // Pickups 0 and 1 of three stages, 2 of one.
        for (int16_t id : {0, 1, 2}) {
            dc::tPickup* p = f_.AddPickup(("Gift" + std::to_string(id)).c_str(), id, -1);
            // Pickups 0 and 1 end at stage 2 and pickup 2 at stage 0, so pickup 2 is at its first
            // and its last stage at once.
            for (int stage = 0; stage < (id < 2 ? 3 : 1); ++stage) f_.AddStage(p, "", 0.0f);
        }
        // Pickups 3 and 4: three stages the inventory may always upgrade to.
        for (int16_t id : {3, 4}) {
            dc::tPickup* p = f_.AddPickup(("Up" + std::to_string(id)).c_str(), id, -1, kPTPickup, 0x10);
            p->Lifetime = kPLManual;
            for (int stage = 0; stage < 3; ++stage) {
                // Each stage carries one condition that is met at any time, so nothing but the
                // stage count stops an upgrade: from stage 0 it runs to stage 2.
                auto* always = f_.New<dc::tUnlockCondition>(1);
                always->Type = kUCAlwaysMet;
                f_.AddStage(p, "", 0.0f)->UnlockConditions.Set(always, 1);
            }
        }
        definition_ = f_.New<dc::tGivePlayerPickupFeature>();
        definition_->Type = kFeatureGivePlayerPickup;
        references_ = f_.New<dc::tPickupReference>(3);
        // The third and fourth values are the pickup and its StageId. Pickups 0 and 2 are
        // next-stage references starting at stage 0; pickup 1 is a plain one given directly at
        // stage 2.
        references_[0] = {kFNextStage, {}, 0, 0, {}};
        references_[1] = {0, {}, 1, 2, {}};
        references_[2] = {kFNextStage, {}, 2, 0, {}};
        definition_->Pickups.Set(references_, 3);
        f_.Finish();
        s_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        // Inventory stages are kept apart from any one goAI, as Inventory_GetStage takes only a
        // pickup, so they are reset here lest a stage reached in one test carry over to the next.
        Inventory_Reset();
        PickupsHost host{};
        // The hook captures nothing, which is why the view it returns is a static member and not a
        // plain one.
        host.viewOf = [](const void*) { return s_view; };
        PickupsHost_Install(host);
        Pools({"Inventory", "goSoldier"}, 6);
        Current current(wad);
        ai_ = new goAI;
        ASSERT_NE(ai_->inventory, nullptr);
    }
    // Undoes SetUp from the inside out: the goAI is deleted while the database, the host and the
    // pools still exist, and the base world goes last. The instance host is cleared for every
    // test, although only the approach timer test installs one.
    void TearDown() override {
        Instance_SetHost(InstanceHost{});
        delete ai_;
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    // Folds "not held" and the stage into one number, so a table can expect both with one value.
    // Possession is asked first, so the slots are never asked for the stage of a pickup they do
    // not hold.
    int32_t Stage(int32_t pickup) const {
        return PickupSlots_HasPickup(ai_->inventory, pickup)
                   ? PickupSlots_GetPickupStage(ai_->inventory, pickup)
                   : -1;
    }

    PickupFixture f_;
    dc::tGivePlayerPickupFeature* definition_ = nullptr;
    dc::tPickupReference* references_ = nullptr;
    goAI* ai_ = nullptr;
    static inline WadDataView s_view{nullptr, nullptr};
};

// One feature runs through all the steps on the same inventory, so each row starts from the stages
// the row before it left. Moving or dropping a row changes what the later ones must expect.
TEST_F(GrantingFeaturesTest, GivingRaisesNextStagePickupsToTheirLastAndAutoRemoveStepsThemBack) {
    FeatureArena arena;
    PickupFeature* made = arena.CreateFeature(ai_, nullptr, definition_);
    ASSERT_NE(made, nullptr);
    // The dynamic type is checked before the static_cast below, which would not notice a wrong
    // class itself. The null assertion has to come first, since typeid of a dereferenced null
    // pointer throws.
    EXPECT_EQ(typeid(*made), typeid(GivePlayerPickupFeature));
    GivePlayerPickupFeature& give = *static_cast<GivePlayerPickupFeature*>(made);

    // Pickup 0 climbs 0, 1, 2 and stays at 2, then goes down 1, 0 and out. Pickup 1 is plain, so
    // its first removal takes it from stage 2 straight out. Pickup 2 has nowhere to step back to
    // from stage 0 and leaves at once too.
    const struct Step {
        const char* what;
        bool activate;
        bool autoRemove;
        int32_t stages[3]; // of pickups 0, 1, 2 after it (-1: not held)
    } steps[] = {
        {"given at their StageId", true, false, {0, 2, 0}},
        {"a next-stage pickup raised; a plain one left", true, false, {1, 2, 0}},
        {"up to the last stage, never past it", true, false, {2, 2, 0}},
        {"", true, false, {2, 2, 0}},
        {"without AutoRemove nothing is taken", false, false, {2, 2, 0}},
        {"AutoRemove: a stage back, or removed", false, true, {1, -1, -1}},
        {"", false, true, {0, -1, -1}},
        {"at stage 0 a next-stage pickup goes", false, true, {-1, -1, -1}},
    };
    for (const Step& s : steps) {
        // The flag is changed in the record after the feature was made, so the rows hold only if
        // the feature reads AutoRemove at the call and does not copy it at creation.
        definition_->AutoRemove = s.autoRemove ? 1 : 0;
        EXPECT_TRUE(s.activate ? give.Activate() : give.Deactivate()) << s.what;
        for (int32_t id = 0; id < 3; ++id) EXPECT_EQ(Stage(id), s.stages[id]) << s.what << ": pickup " << id;
    }

    // Without a controller there is no inventory to give to or take from, yet both calls answer
    // true.
    GivePlayerPickupFeature noHolder(nullptr, definition_);
    EXPECT_TRUE(noHolder.Activate());
    EXPECT_TRUE(noHolder.Deactivate());
}

// Two stages are followed here: the one the inventory has reached, from Inventory_GetStage, and
// the one equipped in the slots, from Stage. The feature raises the first and then brings the
// second up to it.
TEST_F(GrantingFeaturesTest, UpgradeOnApplyUpgradesTheInventoryAndReequipsOnlyAHeldPickup) {
    Inventory* slots = ai_->inventory;
    // Pickup 3 is equipped at stage 0, so the stage 2 expected below can come only from the
    // feature's own activation.
    PickupSlots_AssignPickup(slots, 3, 0, nullptr, kPickupReasonGame);
    auto* definition = f_.New<dc::tTryAutoUpgradeOnApplyFeature>();
    definition->Type = kFeatureTryAutoUpgradeOnApply;
    FeatureArena arena;
    PickupFeature* made = arena.CreateFeature(ai_, nullptr, definition);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(TryAutoUpgradeOnApplyFeature));

    // The same feature serves pickups 3 and 4: PickupId is set in the record after creation and
    // read again at each activation.
    definition->PickupId = 3;
    EXPECT_TRUE(made->Activate());
    EXPECT_EQ(Inventory_GetStage(3), 2) << "upgraded until the inventory refuses";
    EXPECT_EQ(Stage(3), 2) << "the held pickup at the inventory's stage";
    EXPECT_TRUE(PickupSlots_IsPickupActive(slots, 3));

    definition->PickupId = 4;
    EXPECT_TRUE(made->Activate());
    EXPECT_EQ(Inventory_GetStage(4), 2);
    EXPECT_EQ(Stage(4), -1) << "not held: the slots are untouched";

    // Nothing left to upgrade: a held pickup equipped below the inventory's stage is raised to
    // it, one at it is left as it is.
    PickupSlots_AssignPickup(slots, 4, 1, nullptr, kPickupReasonGame);
    EXPECT_TRUE(made->Activate());
    EXPECT_EQ(Stage(4), 2);
    PickupSlots_ActivatePickup(slots, 4, 2);
    EXPECT_TRUE(made->Activate());
    EXPECT_EQ(Stage(4), 2);
    TryAutoUpgradeOnApplyFeature noOwner(nullptr, definition);
    EXPECT_TRUE(noOwner.Activate());
}

TEST_F(GrantingFeaturesTest, TheApproachTimerEndsItsPickupOnceItsTimeIsUpAndNoApproachHoldsIt) {
    // Static, so that the hook below can read it without a capture.
    static float step = 0.2f;
    InstanceHost host{};
    host.frameStep = [] { return step; };
    Instance_SetHost(host);
    goSoldier* soldier = MakeSoldier("GO_Holder");
    ASSERT_NE(soldier, nullptr);
    auto* definition = f_.New<dc::tPlayerApproachTimerFeature>();
    definition->Type = kFeaturePlayerApproachTimer;
    FeatureArena arena;
    ai_->creature = soldier;
    // The soldier and its goAI point at each other; both links are set before the factory is given
    // the goAI and are cut again at the end of the test.
    soldier->brain = ai_;
    PickupFeature* made = arena.CreateFeature(ai_, nullptr, definition);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(PlayerApproachTimerFeature));

    // With 0.5 s at 0.2 s a frame, 0.2 and 0.4 have not reached the duration and answer 1; the
    // third update reaches 0.6 and answers 0. Entries after the first 0 are never compared,
    // because the loop stops there.
    const struct Case {
        const char* what;
        float duration;
        bool approach;
        int32_t updates[4];
    } cases[] = {
        {"Duration 0 ends at the first update", 0.0f, false, {0, 0, 0, 0}},
        {"0.5 s at 0.2 s a frame", 0.5f, false, {1, 1, 0, 0}},
        {"an approach holds it past its time", 0.0f, true, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        definition->Duration = c.duration;
        soldier->approachedFlag = c.approach ? 1 : 0;
        // Each case gets a new feature, so no time run up in the case before counts towards this
        // one. Duration and the approach flag are set before it is activated.
        PlayerApproachTimerFeature feature(soldier, 1, definition);
        EXPECT_TRUE(feature.Activate()) << c.what;
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t answer = feature.Update(kFeatureOn);
            EXPECT_EQ(answer, c.updates[i]) << c.what << ", update " << i;
            if (answer == 0) break; // the pickup ends: no more updates
        }
    }
    soldier->approachedFlag = 0;
    PlayerApproachTimerFeature noCreature(nullptr, 1, definition);
    definition->Duration = 0.0f;
    EXPECT_TRUE(noCreature.Activate());
    EXPECT_EQ(noCreature.Update(kFeatureOn), 0) << "no instance to tell: it still ends";
    // The links are cut before TearDown deletes the goAI, so the soldier is not left pointing at a
    // deleted brain.
    soldier->brain = nullptr;
    ai_->creature = nullptr;
}

// The feature holds its owner as an object id, so the soldier must be registered in a pool to have
// one. The rock is registered as well: its id then names a real object, and the case fails on the
// kind of object, not on an unknown id.
TEST_F(GrantingFeaturesTest, TheRefreshFeatureRefreshesTheCooldownOfItsOwnersSlot) {
    constexpr int32_t kPool = 46;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    goSoldier* soldier = MakeSoldier("GO_Holder");
    ASSERT_NE(soldier, nullptr);
    goGameObject* rockObject = Make("GO_Rock");
    ASSERT_TRUE(GameObjectPool_Register(soldier->gameObject, kPool, nullptr));
    ASSERT_TRUE(GameObjectPool_Register(rockObject, kPool, nullptr));
    ai_->creature = soldier;
    soldier->brain = ai_;
    Base instance;
    instance.controller = ai_;
    // The slot points at an instance on this test's stack. It has to be emptied before the test
    // ends, since the inventory lives on until TearDown.
    ai_->inventory->slots[12].feature = &instance;
    // Makes a modifier whose Base is the value wanted. The limits are set so wide that they do not
    // cut any value used here.
    const auto offset = [](float base) {
        dc::tModFloat m{};
        m.Type = kMFOffset;
        m.Base = base;
        m.Min = -1e9f;
        m.Max = 1e9f;
        return m;
    };
    auto* record = f_.New<dc::tRefreshCooldown>();
    record->RefreshSlot = 12;
    // The scale comes before the addition: 4 s halved is 2 s, and one second more gives 3 s.
    // Adding first would give 2.5 s. The percent part is 0 and adds nothing.
    record->ScaleTime = offset(0.5f);
    record->AdjustTime = offset(1.0f);
    record->AdjustByPercentMax = offset(0.0f);
    // Copied after all the fields are set, so it differs from the record only in its address. That
    // address lies on the stack, outside the package view, and this alone must make the feature
    // leave the cooldown at 4 s.
    dc::tRefreshCooldown outside = *record;
    auto* definition = f_.New<dc::tRefreshCooldownFeature>();
    definition->Type = kFeatureRefreshCooldown;
    definition->RefreshCooldown = record;
    FeatureArena arena;
    PickupFeature* made = arena.CreateFeature(ai_, nullptr, definition);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(RefreshCooldownFeature));

    const uint64_t holder = GameObjectId_Of(soldier->gameObject);
    const uint64_t rock = GameObjectId_Of(rockObject);
    ASSERT_NE(holder, 0u);
    const struct Case {
        const char* what;
        uint64_t owner;
        dc::tRefreshCooldown* record;
        float cooldown;
    } cases[] = {
        {"4 s halved and a second added", holder, record, 3.0f},
        {"no owner", 0, record, 4.0f},
        {"an owner that is no soldier", rock, record, 4.0f},
        {"a record outside the package", holder, &outside, 4.0f},
        {"no record", holder, nullptr, 4.0f},
    };
    for (const Case& c : cases) {
        // Activation changes the cooldown in place, so it is put back before each case; otherwise
        // a row expecting 4 s would see the 3 s of the first.
        instance.cooldown = 4.0f;
        definition->RefreshCooldown = c.record;
        RefreshCooldownFeature feature(c.owner, definition);
        EXPECT_TRUE(feature.Activate()) << c.what;
        EXPECT_FLOAT_EQ(instance.cooldown, c.cooldown) << c.what;
    }
    instance.cooldown = 4.0f;
    definition->RefreshCooldown = record;
    // Here no id is passed in: the factory has to find the owner through the goAI's creature,
    // which is why that link was set before the feature was made.
    EXPECT_TRUE(made->Activate());
    EXPECT_FLOAT_EQ(instance.cooldown, 3.0f) << "the factory's feature names the holder";
    EXPECT_TRUE(made->Deactivate());
    EXPECT_EQ(made->Update(kFeatureOn), 1);
    ai_->inventory->slots[12].feature = nullptr;
    soldier->brain = nullptr;
    ai_->creature = nullptr;
    // Both objects leave the pool before the pool itself is released.
    GameObjectPool_Unregister(rockObject);
    GameObjectPool_Unregister(soldier->gameObject);
    GameObjectPool_ReleaseId(kPool, false);
}

// One recorded call of a wallet hook. The deactivation hook is given no socket type, so its
// entries hold 0 there. The defaulted comparison covers every field, so one vector comparison
// checks the arguments, the number and the order of the calls.
struct SocketCall {
    bool activate;
    uint64_t wallet, pickup, socketType;
    int32_t index;
    bool operator==(const SocketCall&) const = default;
};
std::vector<SocketCall> g_socketCalls;

TEST_F(GrantingFeaturesTest, TheSocketFeatureTurnsTheRuneOfItsWalletAndSocketOnAndOff) {
    auto* definition = f_.New<dc::tSocketFeature>();
    definition->Type = kPickupFeatureRuneSocket;
    definition->WalletName = 0x11;
    definition->PickupName = 0x22; // not consulted: the instance's pickup names the socket
    definition->SocketType = 0x33;
    definition->SocketIndex = 2;
    Base instance;
    instance.pickup = 1;
    FeatureArena arena;
    PickupFeature* made = arena.CreateFeature(ai_, &instance, definition);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(SocketFeature));
    // The name is looked up from the instance's pickup, number 1, and must not be 0, or it could
    // not be told from the 0 expected of a feature made without an instance.
    const uint64_t gift1 = PickupDb_GetNameHash(1);
    ASSERT_NE(gift1, 0u);
    EXPECT_EQ(static_cast<SocketFeature*>(made)->pickupName, gift1);
    PickupFeature* noInstance = arena.CreateFeature(ai_, nullptr, definition);
    ASSERT_NE(noInstance, nullptr);
    EXPECT_EQ(static_cast<SocketFeature*>(noInstance)->pickupName, 0u) << "no pickup, no name";

    // Without the wallet hooks nothing is asked and both still answer true.
    EXPECT_TRUE(made->Activate());
    EXPECT_TRUE(made->Deactivate());

    // Starts from the host already installed and adds to it, so that the viewOf hook from SetUp is
    // kept.
    PickupsHost host = PickupsHost_Get();
    host.activateSocketRune = [](uint64_t w, uint64_t p, uint64_t t, int32_t i) {
        g_socketCalls.push_back({true, w, p, t, i});
        return false; // no such wallet or rune: still true below
    };
    host.deactivateSocketRune = [](uint64_t w, uint64_t p, int32_t i) {
        g_socketCalls.push_back({false, w, p, 0, i});
    };
    PickupsHost_Install(host);
    g_socketCalls.clear();
    EXPECT_TRUE(made->Activate());
    EXPECT_EQ(made->Update(kFeatureOn), 1);
    EXPECT_TRUE(made->Deactivate());
    const std::vector<SocketCall> expected = {
        {true, 0x11, gift1, 0x33, 2},
        {false, 0x11, gift1, 0, 2}, // the socket type plays no part in finding the rune to stop
    };
    EXPECT_EQ(g_socketCalls, expected);
}

// Branches in the order they were played. It is global because the hook that fills it captures
// nothing.
std::vector<uint64_t> g_played;

TEST_F(GrantingFeaturesTest, TheTriggerFeaturePlaysItsBranchesAndTheDeathBranchOnce) {
    goSoldier* soldier = MakeSoldier("GO_Holder");
    ASSERT_NE(soldier, nullptr);
    ai_->creature = soldier;
    auto* definition = f_.New<dc::tTriggerBranchFeature>();
    definition->Type = kFeatureTriggerBranch;
    FeatureArena arena;
    PickupFeature* made = arena.CreateFeature(ai_, nullptr, definition);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(TriggerBranchFeature));
    EXPECT_EQ(static_cast<TriggerBranchFeature*>(made)->creature, soldier);

    PickupsHost host = PickupsHost_Get();
    host.playBranch = [](goSoldier* creature, uint64_t branch) {
        EXPECT_NE(creature, nullptr);
        g_played.push_back(branch);
    };
    PickupsHost_Install(host);
    constexpr uint64_t kOn = 0xA1, kOff = 0xB2, kDeath = 0xC3;
    // A NaN fails every ordered comparison, so a test for health at or below 0 would miss it. The
    // death branch is expected all the same, which holds when the feature asks whether health is
    // not above 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the first row, 5 plays nothing, 0 plays the death branch, and the next 0 and -1 do not
    // repeat it. The deactivation branch still follows, because it goes by deathState and not by
    // health: state 2 silences it, while 0 and 1 do not.
    const struct Case {
        const char* what;
        uint64_t on, off, death;
        bool activate;
        int32_t deathState;        // at the deactivation
        std::vector<float> health; // one update at each
        std::vector<uint64_t> played;
    } cases[] = {
        {"all three: the death branch once",
         kOn,
         kOff,
         kDeath,
         true,
         0,
         {5.0f, 0.0f, 0.0f, -1.0f},
         {kOn, kDeath, kOff}},
        {"dead: no deactivation branch", kOn, kOff, kDeath, true, 2, {-3.0f}, {kOn, kDeath}},
        {"dying is not dead yet", 0, kOff, 0, false, 1, {0.0f}, {kOff}},
        {"a health that is not a number is not above 0", 0, 0, kDeath, false, 0, {nan, nan}, {kDeath}},
        {"unset branches play nothing", 0, 0, 0, true, 0, {0.0f}, {}},
        {"alive: no death branch", 0, 0, kDeath, false, 0, {0.1f, 100.0f}, {}},
    };
    for (const Case& c : cases) {
        g_played.clear();
        definition->Activate = c.on;
        definition->Deactivate = c.off;
        definition->Death = c.death;
        soldier->deathState = 0;
        // Whether the death branch has played is remembered by the feature, so each row needs a
        // new one. deathState is reset above, as an earlier row may have left it at 2.
        TriggerBranchFeature feature(soldier, definition);
        // Some rows skip the activation on purpose: updates and the deactivation play their
        // branches without it.
        if (c.activate) {
            EXPECT_TRUE(feature.Activate()) << c.what;
        }
        for (float health : c.health) {
            soldier->meterRecords[0].value = health;
            EXPECT_EQ(feature.Update(kFeatureOn), 1) << c.what;
        }
        soldier->deathState = c.deathState;
        EXPECT_TRUE(feature.Deactivate()) << c.what;
        EXPECT_EQ(g_played, c.played) << c.what;
    }

    g_played.clear();
    // Both branches are set, so the silence of Activate and Update is due to the missing holder
    // and not to unset branches.
    definition->Activate = kOn;
    definition->Death = kDeath;
    TriggerBranchFeature noHolder(nullptr, definition);
    EXPECT_TRUE(noHolder.Activate());
    EXPECT_EQ(noHolder.Update(kFeatureOn), 1);
    EXPECT_TRUE(noHolder.Deactivate());
    EXPECT_TRUE(g_played.empty()) << "no holder, nothing played";
    soldier->deathState = 0;
    ai_->creature = nullptr;
}

goSoldier* g_marked = nullptr;
std::vector<goSoldier*> g_soldiers;

// The steps share one feature and build on each other: whether a creature holds the pickup depends
// on its distance and on what the step before left. Between 4 and 6 nothing changes either way, so
// a creature on the edge does not gain and lose the pickup in turn.
TEST_F(GrantingFeaturesTest, GivingToOthersGoesByRelationAndStrictRadiiWithABandBetween) {
    goSoldier* holder = MakeSoldier("GO_Holder");
    ASSERT_NE(holder, nullptr);
    ai_->creature = holder;
    holder->brain = ai_;
    ai_->SetTeamOverride(1);
    // A friend, a hostile and a hostile carrying the skip marker.
    std::vector<std::unique_ptr<goAI>> brains;
    goSoldier* others[3] = {};
    // The holder is on team 1, so these make one friend and two hostiles.
    const uint8_t teams[3] = {1, 2, 2};
    for (int32_t i = 0; i < 3; ++i) {
        others[i] = MakeSoldier(("GO_Other" + std::to_string(i)).c_str());
        ASSERT_NE(others[i], nullptr);
        Current current(wad);
        brains.push_back(std::make_unique<goAI>());
        ASSERT_NE(brains.back()->inventory, nullptr);
        brains.back()->creature = others[i];
        brains.back()->SetTeamOverride(teams[i]);
        others[i]->brain = brains.back().get();
    }
    g_marked = others[2];
    // The holder is in the list too, so the feature itself has to pass over it; the check in the
    // loop below relies on this.
    g_soldiers = {holder, others[0], others[1], others[2]};
    PickupsHost host = PickupsHost_Get();
    host.forEachSoldier = [](void (*fn)(goSoldier*, void*), void* user) {
        for (goSoldier* s : g_soldiers) fn(s, user);
    };
    host.hasMarker = [](goSoldier* creature, uint64_t marker) {
        return creature == g_marked && marker == StringHash64NoCase("SkipGiveOthersPickup");
    };
    PickupsHost_Install(host);

    auto* definition = f_.New<dc::tGiveOthersPickupFeature>();
    definition->Type = kFeatureGiveOthersPickup;
    auto* reference = f_.New<dc::tPickupReference>(1);
    reference[0] = {0, {}, 2, 0, {}};
    definition->Pickups.Set(reference, 1);
    auto* ignore = f_.New<uint64_t>(1);
    // None of the three creatures has data, so this single entry matches them all. Each step turns
    // the list on or off by its count, 1 or 0.
    ignore[0] = 0; // the type of a creature without data
    definition->GiveRadius = 4.0f;
    definition->RevokeRadius = 6.0f;
    FeatureArena arena;
    PickupFeature* made = arena.CreateFeature(ai_, nullptr, definition);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), typeid(GiveOthersPickupFeature));
    auto& feature = *static_cast<GiveOthersPickupFeature*>(made);

    constexpr uint8_t kFriends = 1, kHostiles = 2;
    // The plain hostile at 4 gets nothing, at 3.9 it is given the pickup, at 6 it keeps it, at 6.1
    // it loses it, and back at 5 it is not given it again. Later, at 10 but not targeted or
    // ignored, it keeps what it has until the last step revokes it.
    const struct Step {
        const char* what;
        uint8_t targets;
        bool ignoreUntyped;
        float distance[3]; // friend, hostile, marked hostile
        bool held[3];
    } steps[] = {
        {"a friend is no hostile; exactly at GiveRadius is outside; marked",
         kHostiles,
         false,
         {1, 4, 1},
         {false, false, false}},
        {"just inside", kHostiles, false, {1, 3.9f, 1}, {false, true, false}},
        {"exactly at RevokeRadius is kept", kHostiles, false, {1, 6, 1}, {false, true, false}},
        {"just beyond is revoked", kHostiles, false, {1, 6.1f, 1}, {false, false, false}},
        {"the band between gives nothing", kHostiles, false, {5, 5, 5}, {false, false, false}},
        {"both relations", kFriends | kHostiles, false, {2, 2, 2}, {true, true, false}},
        {"a relation not targeted keeps what it has", kFriends, false, {2, 10, 2}, {true, true, false}},
        {"ignored types are left alone", kFriends | kHostiles, true, {10, 10, 10}, {true, true, false}},
        {"", kFriends | kHostiles, false, {10, 10, 10}, {false, false, false}},
    };
    for (const Step& s : steps) {
        definition->Targets = s.targets;
        definition->IgnoreList.Set(ignore, s.ignoreUntyped ? 1 : 0);
        // The x coordinate serves as the distance, which relies on the holder standing at the
        // origin throughout.
        for (int32_t i = 0; i < 3; ++i) others[i]->localTransform.r[3] = Vec4_Set(s.distance[i], 0, 0, 1);
        // Activating again in every step makes a scan due at once; an update alone would fall into
        // the pause between scans, as the check after the loop shows.
        EXPECT_TRUE(feature.Activate()) << s.what;
        EXPECT_EQ(feature.Update(kFeatureOn), 1) << s.what;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(PickupSlots_HasPickup(others[i]->brain->inventory, 2), s.held[i])
                << s.what << ": " << i;
        EXPECT_FALSE(PickupSlots_HasPickup(ai_->inventory, 2)) << "the holder gives only to others";
    }

    // Half a second of the holder's time between scans: the next update does not scan.
    others[1]->localTransform.r[3] = Vec4_Set(1, 0, 0, 1);
    // The last step left both relations targeted and the ignore list off, so a scan would give the
    // pickup at distance 1. That it is still not held shows that no scan took place.
    EXPECT_EQ(feature.Update(kFeatureOn), 1);
    EXPECT_FALSE(PickupSlots_HasPickup(others[1]->brain->inventory, 2));
    GiveOthersPickupFeature noHolder(nullptr, definition);
    EXPECT_TRUE(noHolder.Activate());
    // Without a holder the update answers 0 and so ends the pickup, unlike the trigger feature,
    // which answers 1 in that case.
    EXPECT_EQ(noHolder.Update(kFeatureOn), 0);

    // The brains are owned by the local vector and die with it at the end of the test, so the
    // soldiers must let go of them first. The global list is emptied because it outlives the
    // soldiers it points to.
    for (goSoldier* other : others) other->brain = nullptr;
    g_soldiers.clear();
    holder->brain = nullptr;
    ai_->creature = nullptr;
}

} // namespace
