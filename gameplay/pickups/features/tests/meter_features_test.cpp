/*
 * Tests the meter features of pickups against one soldier with a Health meter at 50 and a Rage
 * meter at 10. The fixture installs small host lambdas that capture nothing, so the frame step,
 * the data view and the recorded damage sit in globals that SetUp resets and the tests read or
 * change. Definitions are built in the pickup fixture, wrapped in feature objects, and driven
 * through Activate, Update and Deactivate, or through construction and destruction for meter
 * creators. Results are read back from the soldier's meter list or from the recorded damage calls.
 */
#include "gameplay/pickups/features/meter_features.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/ai/ai_helpers.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pickup;
using pickuptest::PickupFixture;

constexpr uint64_t kHealth = StringHash64NoCase("Health");
constexpr uint64_t kRage = StringHash64NoCase("Rage");
// SetUp adds no meter of this name, which makes it the missing meter in these tests; only the
// creator test installs one.
constexpr uint64_t kFocus = StringHash64NoCase("Focus");
// Might and Guard are attributes, not meters. SetUp registers them under the same strings, so that
// PickupDb_FindAttributeIndex finds them by these hashes.
constexpr uint64_t kMight = StringHash64NoCase("Might");
constexpr uint64_t kGuard = StringHash64NoCase("Guard");

// One call of the damage hook. The hook only records and changes no meter, so a health value that
// stays put shows that the feature left the loss to the pipeline.
struct Damage {
    goSoldier* creature;
    float amount;
    uint64_t hitFlags;
};
WadDataView g_view{nullptr, nullptr};
// Seconds per frame, read anew on each frameStep call, so a test can change it between two
// updates.
float g_step = 0.1f;
std::vector<Damage> g_damage;

class MeterFeaturesTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        f_.AddAttribute("Might");
        f_.AddAttribute("Guard");
        health_ = Meter(kHealth, 50.0f);
        rage_ = Meter(kRage, 10.0f);
        f_.Finish();
        // The view is taken once Finish has run. viewOf ignores its argument and answers with this
        // one view for every pointer, so a record created outside the fixture falls outside it.
        g_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PickupsHost host{};
        host.viewOf = [](const void*) { return g_view; };
        PickupsHost_Install(host);
        InstanceHost ih{};
        ih.frameStep = [] { return g_step; };
        Instance_SetHost(ih);
        MeterFeatureHost mh{};
        mh.damage = [](goSoldier* c, float amount, uint64_t flags) {
            g_damage.push_back({c, amount, flags});
        };
        MeterFeatures_SetHost(mh);
        ms::MeterHooks hooks{};
        // A meter's numbers evaluate to their Base whatever the creatures are, so Max is 100 for
        // the meters built by Meter().
        hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&hooks);
        g_step = 0.1f;
        g_damage.clear();
        Pools({"Inventory", "goSoldier"}, 2);
        Current current(wad);
        ai_ = new goAI;
        soldier_ = MakeSoldier("GO_Holder");
        ASSERT_NE(soldier_, nullptr);
        ai_->creature = soldier_;
        ASSERT_NE(CreatureMeterList_Add(soldier_, health_), nullptr);
        ASSERT_NE(CreatureMeterList_Add(soldier_, rage_), nullptr);
    }
    void TearDown() override {
        ai_->creature = nullptr;
        delete ai_;
        PickupDb_Release();
        ms::MeterHooks_Install(nullptr);
        MeterFeatures_SetHost(MeterFeatureHost{});
        Instance_SetHost(InstanceHost{});
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    // Builds a definition only; the soldier gets a meter from it through CreatureMeterList_Add or
    // a CreateMeterFeature. The initial values used here stay below the maximum of 100, so
    // clamping plays no part in the expected results.
    dc::tMeterBase* Meter(uint64_t name, float initial) {
        auto* m = f_.New<dc::tMeterBase>();
        m->Name = name;
        m->Initial = initial;
        m->Max.Base = 100.0f;
        return m;
    }
    // Sets the amounts and timing only. Attribute names, pause bytes, hit flags and the failure
    // flag stay as New leaves them, and a test that needs another value writes it afterwards.
    dc::tAdjustMeterFeature* Adjust(uint64_t meter, float initial, float tick, float interval) {
        auto* d = f_.New<dc::tAdjustMeterFeature>();
        d->Type = kFeatureAdjustMeter;
        d->MeterName = meter;
        d->InitialAmount = initial;
        d->TickAmount = tick;
        d->TickInterval = interval;
        return d;
    }
    // Gives -1 when the soldier has no such meter, which keeps a missing meter apart from one that
    // stands at 0.
    float Value(uint64_t name) {
        const ms::CreatureMeter* m = CreatureMeterList_FindByKey(soldier_, name);
        return m != nullptr ? m->value : -1.0f;
    }

    PickupFixture f_;
    dc::tMeterBase* health_ = nullptr;
    dc::tMeterBase* rage_ = nullptr;
    goAI* ai_ = nullptr;
    goSoldier* soldier_ = nullptr;
};

// Absent attributes count as 1 (not 0); present ones scale by thousandths, each factor floored
// at 0.
TEST_F(MeterFeaturesTest, TheAmountIsScaledByBothAttributesAndAnAbsentOneCountsOne) {
    // One value goes into the base array and the other into the bonus array, so both are shown to
    // count. The attacker's attribute raises the amount, 1 + 500/1000 = 1.5, and the defender's
    // lowers it, 1 - 250/1000 = 0.75; together 10 becomes 11.25.
    soldier_->attributeBase[PickupDb_FindAttributeIndex(kMight)] = 500.0f;
    soldier_->attributeBonus[PickupDb_FindAttributeIndex(kGuard)] = 250.0f;
    const struct {
        uint64_t attacker, defender;
        float expected; // for an amount of 10
    } cases[] = {
        {0, 0, 10.0f * 1.001f * 0.999f},
        {StringHash64NoCase("NotAnAttribute"), 0, 10.0f * 1.001f * 0.999f},
        {kMight, 0, 10.0f * 1.5f * 0.999f},
        {0, kGuard, 10.0f * 1.001f * 0.75f},
        {kMight, kGuard, 10.0f * 1.5f * 0.75f},
    };
    for (const auto& c : cases) {
        dc::tAdjustMeterFeature* d = Adjust(kRage, 0, 0, 0);
        d->AttackerAdjustment = c.attacker;
        d->DefenderAdjustment = c.defender;
        EXPECT_FLOAT_EQ(AdjustMeter_ScaledAmount(10.0f, ai_, ai_, d), c.expected);
    }
    // Unfloored, the factor would be 1 - 3000/1000 = -2 and would turn a gain into a loss.
    soldier_->attributeBonus[PickupDb_FindAttributeIndex(kGuard)] = 3000.0f;
    dc::tAdjustMeterFeature* d = Adjust(kRage, 0, 0, 0);
    d->DefenderAdjustment = kGuard;
    EXPECT_EQ(AdjustMeter_ScaledAmount(10.0f, ai_, ai_, d), 0.0f) << "a defence past 1000 floors at 0";
}

// Only a health loss with the pipeline flag goes through the hit pipeline; a gain, or another
// meter, is set directly. No meter, or a dying holder, fails.
TEST_F(MeterFeaturesTest, OnlyAHealthLossTakesTheDamagePipeline) {
    // AdjustMeter_Apply takes the amount as final: no attribute scaling happens here, so 5 moves
    // Health from 50 to exactly 55.
    dc::tAdjustMeterFeature* gain = Adjust(kHealth, 0, 0, 0);
    gain->HealthMeterUseDamagePipeline = 1;
    EXPECT_TRUE(AdjustMeter_Apply(ai_, gain, 5.0f));
    EXPECT_FLOAT_EQ(Value(kHealth), 55.0f);
    EXPECT_TRUE(g_damage.empty()) << "a positive change never uses the pipeline";

    // The same definition now gets a loss. The sign alone switches the route, and the hook
    // receives the loss as a positive 7.
    gain->HitFlags = 4;
    EXPECT_TRUE(AdjustMeter_Apply(ai_, gain, -7.0f));
    ASSERT_EQ(g_damage.size(), 1u);
    EXPECT_EQ(g_damage[0].creature, soldier_);
    EXPECT_FLOAT_EQ(g_damage[0].amount, 7.0f);
    EXPECT_EQ(g_damage[0].hitFlags, 4u);
    EXPECT_FLOAT_EQ(Value(kHealth), 55.0f) << "the pipeline, not the feature, takes the health";

    // The flag is set on a meter other than Health to show that it is not enough by itself: Rage
    // drops from 10 to 6 directly and no second damage call is recorded.
    dc::tAdjustMeterFeature* rage = Adjust(kRage, 0, 0, 0);
    rage->HealthMeterUseDamagePipeline = 1;
    EXPECT_TRUE(AdjustMeter_Apply(ai_, rage, -4.0f));
    EXPECT_FLOAT_EQ(Value(kRage), 6.0f);
    EXPECT_EQ(g_damage.size(), 1u);

    EXPECT_FALSE(AdjustMeter_Apply(ai_, Adjust(kFocus, 0, 0, 0), 1.0f)) << "no such meter";
    // The Rage meter still exists, so this failure comes from the death state alone, and the value
    // must stay at 6.
    soldier_->deathState = 1;
    EXPECT_FALSE(AdjustMeter_Apply(ai_, rage, 1.0f));
    EXPECT_FLOAT_EQ(Value(kRage), 6.0f);
}

// Ticks: a 1.2 s frame over a 0.5 s interval ticks twice and leaves 0.3; interval 0 (or a
// negative one) is a rate per second applied once a frame; an interval far below the frame
// step stops at the cap instead of spinning.
TEST_F(MeterFeaturesTest, TicksFollowTheIntervalAndNeverSpin) {
    // Activate applies the initial amount of 1 once, scaled like a tick, before any time is
    // counted.
    dc::tAdjustMeterFeature* d = Adjust(kRage, 1.0f, 2.0f, 0.5f);
    d->AttackerAdjustment = d->DefenderAdjustment = 0;
    const float scale = 1.001f * 0.999f;
    AdjustMeterFeature f(ai_, ai_, d);
    EXPECT_TRUE(f.Activate());
    EXPECT_NEAR(Value(kRage), 10.0f + scale, 1e-4f);
    // The timer counts down from the interval: 0.5 - 1.2 = -0.7, one tick brings it to -0.2, a
    // second to 0.3, the time left until the next tick. Two ticks of 2 plus the initial 1 give the
    // 5 in the expected value.
    g_step = 1.2f;
    EXPECT_EQ(f.Update(kFeatureOn), 1);
    EXPECT_NEAR(Value(kRage), 10.0f + 5.0f * scale, 1e-4f);
    EXPECT_NEAR(f.tickTimer, 0.3f, 1e-5f);
    EXPECT_TRUE(f.Deactivate());
    EXPECT_NEAR(f.tickTimer, 0.3f, 1e-5f) << "the timer carries across deactivation";

    for (float interval : {0.0f, -1.0f}) {
        SCOPED_TRACE(interval);
        dc::tAdjustMeterFeature* rate = Adjust(kHealth, 0.0f, 10.0f, interval);
        AdjustMeterFeature r(ai_, ai_, rate);
        // Read in each pass because the gain of the pass before stays on the soldier. One update
        // adds 10 per second x 0.25 s = 2.5, before scaling.
        const float before = Value(kHealth);
        g_step = 0.25f;
        EXPECT_EQ(r.Update(kFeatureOn), 1);
        EXPECT_NEAR(Value(kHealth), before + 2.5f * scale, 1e-4f);
    }

    // Adding 1e-30 to a timer near -1 does not change a float, so without the cap the catch-up
    // loop would not end. At the cap the remaining time is dropped and the timer restarts at the
    // interval, hence the exact comparison. The tick amount is 0, so the number of ticks leaves
    // Rage alone.
    dc::tAdjustMeterFeature* tiny = Adjust(kRage, 0.0f, 0.0f, 1e-30f);
    AdjustMeterFeature t(ai_, ai_, tiny);
    g_step = 1.0f;
    EXPECT_EQ(t.Update(kFeatureOn), 1);
    EXPECT_EQ(t.tickTimer, 1e-30f);
}

// Update ends the pickup on a dying holder and on a failed tick, unless a missing meter is
// to be waited for.
TEST_F(MeterFeaturesTest, UpdateEndsThePickupOnDeathOrAFailedTick) {
    // One frame is longer than the 0.5 s interval, so a tick falls due in the first update.
    g_step = 1.0f;
    AdjustMeterFeature missing(ai_, ai_, Adjust(kFocus, 0.0f, 1.0f, 0.5f));
    EXPECT_EQ(missing.Update(kFeatureOn), 0);
    dc::tAdjustMeterFeature* patient = Adjust(kFocus, 0.0f, 1.0f, 0.5f);
    patient->DoNotRemovePickupIfFailed = 1;
    AdjustMeterFeature waits(ai_, ai_, patient);
    EXPECT_EQ(waits.Update(kFeatureOn), 1);
    EXPECT_EQ(waits.tickTimer, 0.5f) << "nothing is counted while the meter is missing";
    AdjustMeterFeature rage(ai_, ai_, Adjust(kRage, 0.0f, 1.0f, 0.5f));
    EXPECT_EQ(rage.Update(kFeatureOn), 1);
    // Death outranks DoNotRemovePickupIfFailed: the feature that was waiting for its meter ends as
    // well.
    soldier_->deathState = 2;
    EXPECT_EQ(rage.Update(kFeatureOn), 0);
    EXPECT_EQ(waits.Update(kFeatureOn), 0);
}

// The pause bytes: PauseMeter on each application, OnExitPauseMeter when the feature goes off.
TEST_F(MeterFeaturesTest, PauseBytesApplyOnChangeAndOnExit) {
    // Both amounts are 0, so the pause byte is the only thing these applications change.
    dc::tAdjustMeterFeature* d = Adjust(kRage, 0.0f, 0.0f, 1.0f);
    d->PauseMeter = kPMUnPauseMeter;
    d->OnExitPauseMeter = kPMPauseMeter;
    AdjustMeterFeature f(ai_, ai_, d);
    // Paused beforehand, so that the unpausing by Activate shows.
    CreatureMeterList_FindByKey(soldier_, kRage)->SetPaused(1);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kRage)->paused, 0);
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kRage)->paused, 1);
}

// Creators stack: each remembers the definition it replaced, so destroying the later one brings
// back the earlier one's, and a meter the creature did not have goes again.
TEST_F(MeterFeaturesTest, MeterCreatorsRestoreWhatTheyReplaced) {
    // Both share the name of the Rage meter already present, so a creator replaces that meter
    // instead of adding another.
    dc::tMeterBase* first = Meter(kRage, 20.0f);
    dc::tMeterBase* second = Meter(kRage, 30.0f);
    dc::tMeterBase* focus = Meter(kFocus, 5.0f);
    auto creator = [&](dc::tMeterBase* m) {
        auto* d = f_.New<dc::tCreateMeterFeature>();
        d->Type = kFeatureCreateMeter;
        d->Meter = m;
        return d;
    };
    // The constructor installs the meter and the destructor undoes it, without Activate or
    // Deactivate. Plain new and delete let the test choose the order, last made first destroyed.
    auto* a = new CreateMeterFeature(ai_, creator(first));
    EXPECT_EQ(a->previous, rage_);
    auto* b = new CreateMeterFeature(ai_, creator(second));
    EXPECT_EQ(b->previous, first);
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kRage)->definition, second);
    EXPECT_FLOAT_EQ(Value(kRage), 30.0f);
    delete b;
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kRage)->definition, first);
    EXPECT_FLOAT_EQ(Value(kRage), 20.0f) << "a freshly initialised meter";
    delete a;
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kRage)->definition, rage_);

    // A null previous means there was nothing to replace, so destruction removes the meter instead
    // of restoring one.
    auto* c = new CreateMeterFeature(ai_, creator(focus));
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_FLOAT_EQ(Value(kFocus), 5.0f);
    delete c;
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kFocus), nullptr);
    EXPECT_NE(CreatureMeterList_FindByKey(soldier_, kHealth), nullptr);

    // The meter reads its parts in place: a regeneration record outside the package installs
    // nothing (and its destruction takes nothing away).
    static dc::tMeterRegen outside{};
    // The same definition was installed without trouble above; only its Regen pointer differs now,
    // so one part outside the view is enough to refuse the whole meter.
    focus->Regen = &outside;
    auto* d = new CreateMeterFeature(ai_, creator(focus));
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kFocus), nullptr);
    delete d;
    EXPECT_NE(CreatureMeterList_FindByKey(soldier_, kRage), nullptr);
}

// The redirect is set on the meter it leads away from, as a pointer to the definition's own
// record, and Deactivate clears it again. The record therefore has to outlive the time the feature
// is on.
TEST_F(MeterFeaturesTest, TheRedirectIsHeldWhileOn) {
    auto* info = f_.New<dc::tRedirectInfo>();
    info->MeterRedirectFrom = kHealth;
    info->MeterRedirectTo = kRage;
    auto* d = f_.New<dc::tRedirectMeterFeature>();
    d->Type = kFeatureRedirectMeter;
    d->RedirectData = info;
    RedirectMeterFeature f(ai_, d);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kHealth)->redirect, info);
    EXPECT_EQ(f.Update(kFeatureOn), 1);
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(CreatureMeterList_FindByKey(soldier_, kHealth)->redirect, nullptr);
    // The soldier has no Focus meter, and Activate still reports success, so a missing source does
    // not count as a failed feature.
    info->MeterRedirectFrom = kFocus;
    EXPECT_TRUE(f.Activate()) << "a missing meter is passed over";
}

} // namespace
