// Creature meters and the meter system: redirects, the store path and its notifications, the
// meter events, regeneration (ticks, rate mode, pauses, immunity at the ends), ramps, the damage
// shadow, the bar and its screen list, resets, and the thresholds of the meter system (stops,
// grants, revokes, the grant table's limit).
#include "core/memory/frame_allocator.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/health/creature_health_quiet.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_meter_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace gotest;

// A tModFloat whose value the evaluation double gives back as it is (its Base).
dc::tModFloat Value(float v) {
    dc::tModFloat m{};
    m.Base = v;
    return m;
}

// What the meter doubles saw.
struct MeterDoubles {
    std::vector<std::string> calls;
    const dc::tCombatStance* stance = nullptr;
    bool inSync = false;
    // The hooks carry no user pointer, so their lambdas reach this record through a function-local
    // static. It is shared by the tests, which is why the scope below resets it.
    static MeterDoubles& Current() {
        static MeterDoubles d;
        return d;
    }
    static void Note(std::string s) { Current().calls.push_back(std::move(s)); }
};

// Installs the doubles for one test and removes them in the destructor, so they also go when an
// ASSERT leaves the test early.
struct MeterHooksScope {
    MeterHooksScope() {
        MeterDoubles::Current() = MeterDoubles{};
        ms::MeterHooks h{};
        // The doubling shows whether the second creature was passed on: a Base of -5 gives -5 for
        // the owner alone and -10 with an attacker.
        h.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature* other) {
            return other != nullptr ? v->Base * 2.0f : v->Base; // a second creature doubles it
        };
        h.postMeterChanged = [](goCreature*, uint64_t name) {
            MeterDoubles::Note("ui " + std::to_string(name));
        };
        h.meterChanged = [](goCreature*, ms::CreatureMeter*, bool up) {
            MeterDoubles::Note(up ? "up" : "down");
        };
        // Read from the record at each call, so a test can switch the synchronised move on halfway
        // through.
        h.inSyncMove = [](goCreature*) { return MeterDoubles::Current().inSync; };
        h.combatStance = [](goCreature*) { return MeterDoubles::Current().stance; };
        ms::MeterHooks_Install(&h);
    }
    ~MeterHooksScope() { ms::MeterHooks_Install(nullptr); }
};

// A definition 0..100 with its optional parts.
struct Definition {
    dc::tMeterBase base{};
    dc::tMeterRegen regen{};
    dc::tMeterShadow shadow{};
    dc::tMeterDisplay bar{};
    // Sets up the optional parts but links none of them. base points into this same object once
    // they are linked, so a Definition must outlive its meters and must not be copied after that.
    explicit Definition(uint64_t name, float initial = 50.0f) {
        base.Name = name;
        base.Max = Value(100.0f);
        base.Min = Value(0.0f);
        base.Initial = initial;
        // Regeneration at full scale by default: the scale ramp ends at 1.
        regen.RegenScaleTickAmount.End = 1.0f;
        regen.RegenMaxThreshold = Value(100.0f);
        regen.RegenMinThreshold = Value(0.0f);
    }
    const dc::tMeterBase* WithRegen() {
        base.Regen = &regen;
        return &base;
    }
};

std::vector<std::string>& Calls() {
    return MeterDoubles::Current().calls;
}

TEST(CreatureMeter, RampsFollowTheirCurvesAndAShortDurationGivesTheEnd) {
    struct Case {
        uint8_t type;
        float duration, t, expected;
    };
    // The ease-in share at half time: (e^-2.5 - 1) / (e^-5 - 1) is about 0.924, so the ramp from
    // 10 to 20 has already reached about 19.24.
    const float easeIn = (std::exp(-2.5f) - 1.0f) / (std::exp(-5.0f) - 1.0f);
    // With b = t / duration = 0.5, linear gives 10 + 10 x 0.5 = 15, quadratic 10 + 10 x 0.25 =
    // 12.5 and cubic 10 + 10 x 0.125 = 11.25. Ease-out is the slow starter, with a share of about
    // 0.076.
    const Case cases[] = {
        {ms::kLinear, 2.0f, 1.0f, 15.0f},
        {ms::kLinear, 2.0f, 5.0f, 20.0f}, // past the end: the end
        {ms::kQuadratic, 2.0f, 1.0f, 12.5f},
        {ms::kCubic, 2.0f, 1.0f, 11.25f},
        {ms::kEaseIn, 2.0f, 1.0f, 10.0f + 10.0f * easeIn},
        {ms::kEaseOut, 2.0f, 1.0f, 10.0f + 10.0f * (std::exp(2.5f) - 1.0f) / (std::exp(5.0f) - 1.0f)},
        {ms::kEaseInOut, 2.0f, 0.5f, 10.0f + 10.0f * easeIn}, // f(2b) on the first half
        {ms::kEaseInOut, 2.0f, 1.5f, 20.0f},                  // 2b above 1 on the second: held at 1
        {ms::kLinear, 1e-8f, 0.0f, 20.0f},                    // too short: End
    };
    for (const Case& c : cases) {
        const dc::tRampValue ramp{c.type, {}, 10.0f, 20.0f, c.duration};
        EXPECT_NEAR(ms::MeterRamp::Evaluate(&ramp, c.t), c.expected, 1e-4f) << int(c.type) << " at " << c.t;
    }
    EXPECT_EQ(ms::MeterRamp::Evaluate(nullptr, 1.0f), 0.0f);
}

TEST(CreatureMeter, WithoutADefinitionAMeterIgnoresChangesAndAnswersNeutrally) {
    MeterHooksScope hooks;
    ms::CreatureMeter meter;
    meter.SetValue(40.0f, false);
    meter.Update(1.0f);
    EXPECT_EQ(meter.value, 0.0f);
    EXPECT_EQ(meter.GetMax(), 0.0f);
    EXPECT_EQ(meter.GetSegmentSize(), -1.0f);
    Definition d(7);
    // The definition is set directly and not through Init, so the limits become readable without a
    // reset of the value.
    meter.definition = &d.base;
    EXPECT_EQ(meter.GetSegmentSize(), 100.0f) << "no segment size: the maximum";
    d.base.SegmentSize = Value(25.0f);
    EXPECT_EQ(meter.GetSegmentSize(), 25.0f);
}

TEST(CreatureMeter, TheStorePathClampsTellsTheUiAndRestartsThePauseWhenHeldAtAnEnd) {
    // The meter has no owner here, so the doubles are called with a null creature and the whole
    // path runs on the meter and its definition.
    MeterHooksScope hooks;
    Definition d(7);
    d.regen.RegenMode = ms::kResetOnIncrement;
    ms::CreatureMeter meter;
    meter.Init(nullptr, d.WithRegen());
    EXPECT_EQ(meter.value, 50.0f);
    EXPECT_EQ(meter.freshAmount, 0) << "the reset refreshed the tick amount";
    Calls().clear();
    meter.SetValueClamped(150.0f);
    EXPECT_EQ(meter.value, 100.0f);
    // The order counts: the UI is told first, then the meter-changed hook with its direction.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ui 7", "up"}));
    EXPECT_FALSE(meter.IsPauseActive()) << "it changed: no pause restart here";
    // Asked past the maximum while at it: the regeneration state is reset and the pause restarts.
    meter.SetTickIntervalOverride(3.0f);
    meter.regenTime = 4.0f;
    meter.barDisplayTimer = 2.0f;
    Calls().clear();
    // 120 clamps to 100, which is the value already held. Nothing is stored, yet being held at the
    // maximum counts as an increase for kResetOnIncrement and so clears the regeneration time.
    meter.SetValueClamped(120.0f);
    EXPECT_TRUE(Calls().empty()) << "no change, no event";
    EXPECT_TRUE(meter.IsPauseActive());
    EXPECT_EQ(meter.GetPauseTimer(), 0.0f);
    EXPECT_EQ(meter.barDisplayTimer, 0.0f);
    EXPECT_EQ(meter.regenTime, 0.0f);
    EXPECT_EQ(meter.freshInterval, 1);
    // Paused: nothing at all.
    meter.SetPaused(1);
    meter.SetValueClamped(10.0f);
    meter.SetValue(10.0f, false);
    EXPECT_EQ(meter.value, 100.0f);
}

TEST(CreatureMeter, MeterEventsResetRegenerationByTheirFlagsAndRestartThePause) {
    MeterHooksScope hooks;
    struct Case {
        int32_t kind;
        uint8_t flags;
        float value;
        bool reset, pause;
        const char* ui;
    };
    // The flags decide the reset alone; the pause restarts for a decrease, an increase and an end
    // check whatever the flags say. An end check treats the maximum as an increase and the minimum
    // as a decrease. Telling the UI touches neither, and the unknown kind 9 does nothing.
    const Case cases[] = {
        {ms::kMeterEventDecreased, ms::kResetOnDecrement, 50.0f, true, true, nullptr},
        {ms::kMeterEventDecreased, ms::kResetOnIncrement, 50.0f, false, true, nullptr},
        {ms::kMeterEventIncreased, ms::kResetOnIncrement, 50.0f, true, true, nullptr},
        {ms::kMeterEventCheckEnds, ms::kResetOnIncrement, 100.0f, true, true, nullptr},
        {ms::kMeterEventCheckEnds, ms::kResetOnBoth, 50.0f, false, true, nullptr}, // between: pause only
        {ms::kMeterEventCheckEnds, ms::kResetOnDecrement, 0.0f, true, true, nullptr},
        {ms::kMeterEventTellUi, ms::kResetOnBoth, 50.0f, false, false, "ui 7"},
        {9, ms::kResetOnBoth, 50.0f, false, false, nullptr},
    };
    for (const Case& c : cases) {
        Definition d(7, c.value);
        d.regen.RegenMode = c.flags;
        ms::CreatureMeter meter;
        meter.Init(nullptr, d.WithRegen());
        // Set after Init, whose reset would zero it. A reset by the event is then visible as 3
        // going to 0.
        meter.regenTime = 3.0f;
        // Drops whatever Init reported, so the list holds the event's own calls.
        Calls().clear();
        meter.OnMeterEvent(c.kind);
        EXPECT_EQ(meter.regenTime == 0.0f, c.reset) << c.kind << " " << int(c.flags);
        EXPECT_EQ(meter.IsPauseActive(), c.pause) << c.kind << " " << int(c.flags);
        EXPECT_EQ(Calls(), c.ui != nullptr ? std::vector<std::string>{c.ui} : std::vector<std::string>{});
    }
}

TEST(CreatureMeter, ATickIntervalAddsItsAmountOncePerIntervalNotContinuously) {
    MeterHooksScope hooks;
    Definition d(7, 10.0f);
    d.regen.RegenTickAmount = Value(2.0f);
    // A ramp of duration 0 gives its End at once, so the interval is a constant 0.5 s.
    d.regen.RegenTickInterval = dc::tRampValue{ms::kLinear, {}, 0.5f, 0.5f, 0.0f};
    ms::CreatureMeter meter;
    meter.Init(nullptr, d.WithRegen());
    std::vector<float> values;
    for (int frame = 0; frame < 10; ++frame) {
        // Four frames of 0.125 s make one interval: the amount of 2 arrives whole on the 4th and
        // 8th frames, 10 to 12 to 14. The step is exact in binary, so the sums are too and the
        // values can be compared for equality.
        meter.Update(0.125f);
        values.push_back(meter.value);
    }
    EXPECT_EQ(values, (std::vector<float>{10, 10, 10, 12, 12, 12, 12, 14, 14, 14}));

    // Rate mode (a rate and no interval): MaxRegen / RegenRate a second up to RegenMax.
    Definition r(8, 10.0f);
    r.regen.RegenRate = Value(4.0f);
    // MaxRegen 20 over RegenRate 4 is 5 a second. The first 0.25 s adds 1.25 to 10; the second
    // would reach 12.5 and is held at 12.
    r.regen.MaxRegen = Value(20.0f);
    r.regen.RegenMax = Value(12.0f);
    ms::CreatureMeter rate;
    rate.Init(nullptr, r.WithRegen());
    rate.Update(0.25f);
    EXPECT_FLOAT_EQ(rate.value, 11.25f) << "5 a second";
    rate.Update(0.25f);
    EXPECT_FLOAT_EQ(rate.value, 12.0f) << "held at RegenMax, not RegenMaxThreshold";
}

TEST(CreatureMeter, APauseHoldsRegenerationForItsDelayAndASynchronisedMoveStopsIt) {
    MeterHooksScope hooks;
    Definition d(7, 10.0f);
    // No interval is set, so the amount works as a rate: 4 a second, spread over the frames.
    d.regen.RegenTickAmount = Value(4.0f);
    d.regen.PauseDelay = Value(0.5f);
    ms::CreatureMeter meter;
    meter.Init(nullptr, d.WithRegen());
    meter.OnMeterEvent(ms::kMeterEventDecreased); // as the owner's handlers do after a hit
    // Four steps of 0.125 s use up exactly the delay of 0.5 s. The next 0.25 s then counts in
    // full: 10 + 4 x 0.25 = 11.
    for (int i = 0; i < 4; ++i) meter.Update(0.125f);
    EXPECT_EQ(meter.value, 10.0f) << "paused for 0.5 s";
    meter.Update(0.25f);
    EXPECT_FLOAT_EQ(meter.value, 11.0f) << "4 a second once the pause ended";
    EXPECT_FALSE(meter.IsPauseActive());
    MeterDoubles::Current().inSync = true;
    meter.Update(0.25f);
    EXPECT_FLOAT_EQ(meter.value, 11.0f) << "not during a synchronised move";
    // Changes the definition and not the meter. The meter keeps a pointer to it, so the new mode
    // holds from the next update.
    d.regen.RegenMode = ms::kEnableInSync;
    meter.Update(0.25f);
    EXPECT_FLOAT_EQ(meter.value, 12.0f) << "unless enabled in sync";
}

TEST(CreatureMeter, AMeterImmuneAtItsMaximumChangesOnlyByRegenerationUntilItsBound) {
    MeterHooksScope hooks;
    Definition d(7, 100.0f);
    d.regen.RegenMode = ms::kMFImmuneOnMax;
    d.regen.RegenTickAmount = Value(-20.0f); // a draining meter
    // Both amounts are -20, so the drain has the same speed whether the ordinary or the immune
    // amount is taken.
    d.regen.RegenTickAmountImmune = Value(-20.0f);
    d.regen.RegenMinThreshold = Value(70.0f);
    ms::CreatureMeter meter;
    meter.Init(nullptr, d.WithRegen());
    // The meter starts at its maximum, so this update makes it immune and also drains it: 100 - 20
    // x 0.5 = 90.
    meter.Update(0.5f);
    EXPECT_TRUE(meter.IsImmune());
    EXPECT_FLOAT_EQ(meter.value, 90.0f) << "regeneration still changes it";
    meter.SetValue(10.0f, false);
    meter.SetValueClamped(10.0f);
    EXPECT_FLOAT_EQ(meter.value, 90.0f) << "ignored while immune";
    meter.Update(0.5f);
    EXPECT_FLOAT_EQ(meter.value, 80.0f);
    EXPECT_TRUE(meter.IsImmune());
    // A full second would take 80 down to 60, but RegenMinThreshold holds it at 70, and that also
    // ends the immunity. The store after it goes through again.
    meter.Update(1.0f);
    EXPECT_FLOAT_EQ(meter.value, 70.0f) << "stopped at its bound";
    EXPECT_FALSE(meter.IsImmune()) << "reaching the bound ends immunity";
    meter.SetValue(10.0f, false);
    EXPECT_FLOAT_EQ(meter.value, 10.0f);
}

TEST(CreatureMeter, AOneHitShadowStartsAtThePreHitValueAndFollowsAfterItsDelay) {
    MeterHooksScope hooks;
    Definition d(7, 80.0f);
    d.shadow.Flags = ms::kOneHitMode | ms::kDecrementMode;
    d.shadow.ShadowThreshold = Value(1.0f);
    d.shadow.ShadowDelay = Value(0.5f);
    d.shadow.ShadowMoveAmount = Value(20.0f);
    d.base.Shadow = &d.shadow;
    ms::CreatureMeter meter;
    meter.Init(nullptr, &d.base);
    // A fall from 80 to 50: the value drops at once and the shadow stays behind at 80.
    meter.SetValue(50.0f, false);
    EXPECT_EQ(meter.GetShadowValue(), 80.0f);
    std::vector<float> shadow;
    for (int i = 0; i < 6; ++i) {
        // The first two steps use up the delay of 0.5 s and leave the shadow at 80. After that
        // each step moves it 20 x 0.25 = 5 towards the value.
        meter.Update(0.25f);
        shadow.push_back(meter.GetShadowValue());
    }
    EXPECT_EQ(shadow, (std::vector<float>{80, 80, 75, 70, 65, 60})) << "20 a second after 0.5 s";
    // The shadow goes on from 60 to 55 and 50 and then stays: it does not run past the value.
    for (int i = 0; i < 3; ++i) meter.Update(0.25f);
    EXPECT_EQ(meter.GetShadowValue(), 50.0f) << "caught up within the threshold";
}

TEST(CreatureMeter, AShowOnUpdateBarFadesOutAfterItsDurationAndListsPackedColours) {
    MeterHooksScope hooks;
    Definition d(7, 50.0f);
    d.bar.DisplayMode = ms::kShowOnUpdate;
    d.bar.MinThreshold = 0.0f;
    d.bar.MaxThreshold = 1.0f;
    d.bar.DisplayDuration = 1.0f;
    d.bar.FadeTime = 2.0f; // a second fade is half a second
    d.bar.IsScreenRelativeMode = 1;
    d.bar.BarColor = dc::tColor{1.0f, 0.0f, 0.0f, 1.0f};
    d.bar.BackgroundColor = dc::tColor{0.0f, 0.0f, 1.0f, 0.5f};
    d.base.DisplayBar = &d.bar;
    ms::CreatureMeter meter;
    meter.Init(nullptr, &d.base);
    std::vector<float> alpha;
    for (int i = 0; i < 8; ++i) {
        // The fade moves 2 x 0.25 = 0.5 a step. The bar is full after two steps, the 1 s of
        // display ends with the fourth, and two more steps bring it back to 0.
        meter.Update(0.25f);
        alpha.push_back(meter.barAlpha);
    }
    EXPECT_EQ(alpha, (std::vector<float>{0.5f, 1, 1, 1, 0.5f, 0, 0, 0})) << "hidden once 1 s has run";
    meter.OnMeterEvent(ms::kMeterEventDecreased); // a change shows it again
    meter.Update(0.25f);
    EXPECT_EQ(meter.barAlpha, 0.5f);
    const ms::MeterBarList& list = ms::MeterBarList_Screen();
    // Guards the lookup of the last entry: with an empty list the index would be -1. The last
    // entry is read because earlier updates may have listed the bar as well.
    ASSERT_GE(list.Count(), 1);
    const ms::MeterBarEntry& e = list.At(list.Count() - 1);
    EXPECT_EQ(e.bar, &d.bar);
    EXPECT_EQ(e.fill, 0.5f);
    // Alpha sits in the top byte and red in the lowest. 0.5 x 255 = 127.5 is cut to 127, which is
    // 0x7F. For the background, 63.75 is cut to 63, 0x3F, with blue in the third byte.
    EXPECT_EQ(e.colour, 0x7F0000FFu) << "red, alpha 0.5 x 255 x 1";
    EXPECT_EQ(e.background, 0x3FFF0000u) << "blue, alpha 0.5 x 255 x 0.5";
    // A list of its own, so that filling it to the limit leaves the shared screen list alone.
    ms::MeterBarList full;
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(full.Push(e));
    EXPECT_FALSE(full.Push(e)) << "32 at most";
}

// Gives the meter system what it needs beyond a bare meter: a possessed soldier with a slot table,
// a pickup hook that writes to that table, and a frame region whose swap stands for the next frame
// when grants are checked for age.
class CreatureMeterWorld : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        ASSERT_TRUE(FrameRegion_Init(64 * 1024));
        goCreatureSeamHooks h = CreatureDoubles::Hooks();
        h.assignPickup = [](Inventory* table, int32_t pickup, int32_t stage, void*, int32_t reason) {
            MeterDoubles::Note("grant " + std::to_string(pickup) + "." + std::to_string(stage) + " reason " +
                               std::to_string(reason));
            // A pickup that is already held keeps its slot, so granting it again rewrites that
            // word. Otherwise the scan runs down from the last slot and takes the first empty one.
            int32_t slot = ms::MeterSystem_FindSlotOfPickup(table, pickup);
            for (int32_t i = kInventorySlots - 1; slot < 0 && i >= 0; --i)
                if (table->slotWords[i] == kPickupSlotEmpty) slot = i;
            // The pickup goes into the low 12 bits and the stage into the 7 bits above them:
            // pickup 5 at stage 1 is 0x1005. Held() below takes the stage out again with the same
            // shift and mask.
            table->slotWords[slot] = uint32_t(pickup & 0xFFF) | uint32_t(stage & 0x7F) << 12;
        };
        goCreatureSeams_Install(&h);
        Pools({"goSoldier", "Inventory"}, 2);
    }
    void TearDown() override {
        FrameRegion_Release();
        CreatureWorld::TearDown();
    }

    /// A soldier possessed by a brain with a slot table, its meters from the definitions.
    goSoldier* Creature(std::initializer_list<const dc::tMeterBase*> definitions) {
        // Definition i goes to meterRecords[i], so tests can reach a meter by its place in the
        // list, which must not be longer than the records.
        goSoldier* s = MakeSoldier("Meters");
        {
            Current current(wad);
            brain_ = std::make_unique<goCreatureController>();
        }
        brain_->Possess(s);
        int32_t i = 0;
        for (const dc::tMeterBase* def : definitions) {
            ms::CreatureMeter& m = s->meterRecords[i];
            // Each further record is linked behind the one before it; the first is the head of the
            // ring and needs no insertion.
            if (i > 0) m.InsertAfter(&s->meterRecords[i - 1]);
            m.Init(s, def);
            ++i;
        }
        return s;
    }
    Inventory* Table() { return brain_->inventory; }
    // Gives the stage of the pickup, or -1 when it has no slot, so a stage of 0 is still told from
    // not held.
    int32_t Held(int32_t pickup) {
        const int32_t slot = ms::MeterSystem_FindSlotOfPickup(Table(), pickup);
        return slot >= 0 ? int32_t(Table()->slotWords[slot] >> 12 & 0x7F) : -1;
    }
    void Done(goSoldier* s) {
        // The order matters: the brain lets go of the creature first, so that it holds no pointer
        // to a destroyed soldier, and it is freed last because it is still there while the soldier
        // goes.
        brain_->creature = nullptr;
        goBody_Destroy(s, kGoDestroyInPlace);
        brain_.reset();
    }

    std::unique_ptr<goCreatureController> brain_;
};

TEST_F(CreatureMeterWorld, ARedirectPassesItsShareByModeAndACycleStopsAfterOneLevel) {
    MeterHooksScope hooks;
    Definition health(1, 50.0f), armour(2, 50.0f);
    goSoldier* s = Creature({&health.base, &armour.base});
    ms::CreatureMeter& h = s->meterRecords[0];
    ms::CreatureMeter& a = s->meterRecords[1];
    dc::tRedirectInfo toArmour{};
    toArmour.MeterRedirectTo = 2;
    toArmour.RedirectType = ms::kRedirectIncreases;
    toArmour.ScaleOriginal = 0.5f;
    toArmour.ScaleRedirect = 1.0f;
    // The meter keeps a pointer to the redirect record, which is why the later edits of toArmour
    // work without another SetRedirect.
    h.SetRedirect(&toArmour);
    // The rise is 10: 10 x 1 goes to armour, 50 to 60, and 10 x 0.5 stays, 50 to 55.
    h.SetValue(60.0f, false);
    EXPECT_EQ(a.value, 60.0f) << "the whole increase passed on";
    EXPECT_EQ(h.value, 55.0f) << "half of it kept";
    h.SetValue(45.0f, false);
    EXPECT_EQ(a.value, 60.0f) << "mode 0 does not redirect a decrease";
    EXPECT_EQ(h.value, 45.0f);
    // Keep factor 0: this meter does not change and its meter system is not called.
    toArmour.ScaleOriginal = 0.0f;
    Calls().clear();
    // The rise of 20 goes to armour in full, 60 to 80, while a kept share of 0 leaves health at
    // 45.
    h.SetValue(65.0f, false);
    EXPECT_EQ(h.value, 45.0f);
    EXPECT_EQ(a.value, 80.0f);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ui 2", "up"})) << "only the target stored";
    // Meters that redirect to each other: one level each way, no recursion.
    dc::tRedirectInfo toHealth = toArmour;
    toHealth.MeterRedirectTo = 1;
    // The copy was taken while the kept share was 0, so both records need it set back to 1.
    toHealth.ScaleOriginal = 1.0f;
    toHealth.RedirectType = 2; // both ways
    a.SetRedirect(&toHealth);
    toArmour.ScaleOriginal = 1.0f;
    toArmour.RedirectType = 2;
    // Armour falls from 80 to 70 and passes -10 on to health, 45 to 35. Health redirects back to
    // armour, but that nested change is not passed on, or armour would lose another 10.
    a.SetValue(70.0f, false);
    EXPECT_EQ(h.value, 35.0f) << "-10 passed on once, not back again";
    EXPECT_EQ(a.value, 70.0f);
    // A missing target leaves the change unredirected.
    toArmour.MeterRedirectTo = 99;
    // With no meter 99 to take a share, the whole fall from 35 to 20 lands on health.
    h.SetValue(20.0f, false);
    EXPECT_EQ(h.value, 20.0f);
    Done(s);
}

TEST_F(CreatureMeterWorld, TheSoldiersUpdateRunsItsMetersAndTheirChangesTellTheListeners) {
    MeterHooksScope hooks;
    struct Listener : goEventListener {
        int events = 0;
        void OnEvent(uint8_t event, uint32_t, uint32_t) override { events += event == 11 ? 1 : 0; }
    } listener;
    Definition health(1, 50.0f);
    // A large amount, so that even a very short frame would show. The frame's time may also be 0,
    // so the check below accepts an unchanged value.
    health.regen.RegenTickAmount = Value(1000.0f);
    goSoldier* s = Creature({health.WithRegen()});
    brain_->listeners.Append(&listener);
    s->timeScaleFactors[0] = 1.0f;
    s->meterRecords[0].SetValue(40.0f, false);
    EXPECT_EQ(listener.events, 1);
    const float before = s->meterRecords[0].value;
    s->Update();
    EXPECT_GE(s->meterRecords[0].value, before) << "regenerated by the frame's time, if any";
    // The listener is a local, so it leaves the brain's list before the brain is freed and before
    // it goes out of scope.
    goEventListenerList::Remove(&listener);
    Done(s);
}

// A stance with thresholds on meter 1 (each listing pickups).
struct Thresholds {
    // Everything the thresholds point to lives in this object, so it must not be copied and has to
    // stay alive while its list is used. There is room for four thresholds with two pickups each;
    // Add does not check this.
    dc::tStatusMeterThreshold records[4]{};
    const dc::tStatusMeterThreshold* list[4]{};
    dc::tPickupType pickups[8]{};
    const dc::tPickupType* pickupLists[4][2]{};
    uint32_t count = 0;
    void Add(uint64_t meter, float min, float max, uint8_t flags, std::initializer_list<int16_t> ids) {
        dc::tStatusMeterThreshold& t = records[count];
        t.StatusMeterName = meter;
        t.MinAmount = min;
        t.MaxAmount = max;
        t.StatusMeterThresholdFlags = flags;
        int k = 0;
        for (int16_t id : ids) {
            // Each threshold owns two neighbouring entries: the second pickup of threshold 1 is at
            // 1 x 2 + 1 = 3.
            dc::tPickupType& p = pickups[count * 2 + k];
            p.PickupId = id;
            // Stage 1 throughout, which is why the tests expect Held() to give 1 for a granted
            // pickup.
            p.PickupStage = 1;
            pickupLists[count][k++] = &p;
        }
        t.ActivatePickup.Set(const_cast<dc::tPickupType**>(pickupLists[count]), uint32_t(k));
        list[count] = &t;
        ++count;
    }
};

TEST_F(CreatureMeterWorld, ARisingMeterStopsAtTheLowestBoundaryAndGrantsWhatHoldsIt) {
    MeterHooksScope hooks;
    Definition rage(1, 0.0f);
    goSoldier* s = Creature({&rage.base});
    ms::CreatureMeter& m = s->meterRecords[0];
    Thresholds t;
    t.Add(1, 60.0f, 100.0f, ms::kSMTFEventClampToMin, {5});
    t.Add(1, 30.0f, 100.0f, ms::kSMTFEventClampToMin, {6});
    t.Add(1, 0.0f, 40.0f, 0, {7});
    t.Add(2, 0.0f, 100.0f, 0, {8}); // another meter's
    ms::MeterSystem& system = s->meterSystem;
    Calls().clear();
    // The change asks for 0 + 80 and passes the lower bounds 30 and 60 of the two clamping
    // thresholds. It stops at 30, the first on the way, although 60 is listed first. At 30 the
    // ranges 30..100 and 0..40 hold the value, so pickups 6 and 7 are granted.
    system.ApplyChange(&m, 1, t.list, t.count, 80.0f);
    EXPECT_EQ(m.value, 30.0f) << "stopped at the lower boundary";
    EXPECT_EQ(Held(6), 1) << "the stopper's";
    EXPECT_EQ(Held(7), 1) << "the containing threshold's";
    EXPECT_EQ(Held(5), -1);
    EXPECT_EQ(Held(8), -1);
    EXPECT_EQ(system.grantCount, 2) << "one entry per pickup";
    // Falling is never stopped; the threshold it leaves loses its pickup on that change.
    FrameRegion_Swap();
    // 30 - 25 = 5 is outside 30..100, so pickup 6 goes, and still inside 0..40, so pickup 7 is
    // granted again. The swap before it matters: within one frame pickup 6 would have stayed.
    system.ApplyChange(&m, 1, t.list, t.count, -25.0f);
    EXPECT_EQ(m.value, 5.0f);
    EXPECT_EQ(Held(6), -1) << "revoked";
    EXPECT_EQ(Held(7), 1) << "renewed";
    // Two changes in one frame keep the grants of the first.
    Thresholds band;
    band.Add(1, 10.0f, 20.0f, 0, {11});
    FrameRegion_Swap();
    system.ApplyChange(&m, 1, band.list, band.count, 10.0f); // 15: inside
    system.ApplyChange(&m, 1, band.list, band.count, 20.0f); // 35: outside
    EXPECT_EQ(Held(11), 1) << "granted this frame: it stays";
    FrameRegion_Swap();
    // The value goes from 35 to 36, still outside the band. What has changed is the frame: the
    // grant's stamp is now old, so it is revoked.
    system.ApplyChange(&m, 1, band.list, band.count, 1.0f);
    EXPECT_EQ(Held(11), -1) << "a later frame's change takes it back";
    Done(s);
}

TEST_F(CreatureMeterWorld, APickupOfTwoMetersIsRecordedOnceAndANinthIsNotGranted) {
    MeterHooksScope hooks;
    Definition a(1, 0.0f), b(2, 0.0f);
    goSoldier* s = Creature({&a.base, &b.base});
    Thresholds t;
    t.Add(1, 0.0f, 100.0f, 0, {9});
    t.Add(2, 0.0f, 100.0f, 0, {9});
    ms::MeterSystem& system = s->meterSystem;
    system.ApplyChange(&s->meterRecords[0], 1, t.list, t.count, 10.0f);
    // Both meters grant pickup 9. The second grant finds the entry and adds none, and the entry
    // keeps the name of meter 1.
    system.ApplyChange(&s->meterRecords[1], 2, t.list, t.count, 10.0f);
    ASSERT_EQ(system.grantCount, 1);
    EXPECT_EQ(system.grants[0].meterName, 1u) << "the first meter that granted it";
    // Eight distinct pickups fill the table; a ninth is neither granted nor recorded.
    for (int16_t id = 20; id < 27; ++id)
        EXPECT_TRUE(system.RecordGrant(1, id, 1, ms::MeterSystem::CurrentStamp()));
    EXPECT_EQ(system.grantCount, 8);
    Thresholds ninth;
    ninth.Add(1, 0.0f, 100.0f, 0, {40});
    Calls().clear();
    // The full grant table is noticed before the pickup hook is called. A pickup assigned without
    // an entry could not be revoked later.
    system.GrantPickups(1, Table(), ninth.list[0]);
    EXPECT_EQ(Held(40), -1);
    EXPECT_EQ(system.grantCount, 8);
    // RevokeStale resets the slot word itself.
    FrameRegion_Swap();
    // All eight entries are under meter 1 and stamped in the frame before, so all go. Pickups 20
    // to 26 were recorded without being assigned a slot, and revoking them copes with that.
    system.RevokeStale(1, Table());
    EXPECT_EQ(Held(9), -1);
    EXPECT_EQ(system.grantCount, 0);
    system.Reset();
    // Reset marks an entry as unused with this stamp rather than with 0.
    EXPECT_EQ(system.grants[0].stamp, 0xFFFF);
    Done(s);
}

TEST_F(CreatureMeterWorld, AnAdjustmentChangesTheNamedMeterByItsScaledAmount) {
    MeterHooksScope hooks;
    Definition a(1, 50.0f);
    goSoldier* s = Creature({&a.base});
    goSoldier* attacker = MakeSoldier("Attacker");
    const dc::tModFloat damage = Value(-5.0f);
    // The attacker is a second creature, so the amount is -5 x 2 = -10, and the scale of 2 makes
    // it -20: 50 goes to 30.
    EXPECT_TRUE(s->meterSystem.ApplyAdjustment(attacker, {1, &damage}, 2.0f, nullptr));
    EXPECT_EQ(s->meterRecords[0].value, 30.0f) << "2 x (-5 doubled for a second creature)";
    EXPECT_FALSE(s->meterSystem.ApplyAdjustment(attacker, {3, &damage}, 2.0f, nullptr)) << "no such meter";
    // A scale of 0 makes the amount 0, which is answered like a missing meter: false.
    EXPECT_FALSE(s->meterSystem.ApplyAdjustment(attacker, {1, &damage}, 0.0f, nullptr)) << "no change";
    goBody_Destroy(attacker, kGoDestroyInPlace);
    Done(s);
}

TEST_F(CreatureMeterWorld, AResetClearsPauseImmunityAndRedirectBeforeItTakesTheInitialValue) {
    MeterHooksScope hooks;
    Definition a(1, 70.0f), b(2, 10.0f);
    a.regen.RegenTickAmount = Value(3.0f);
    goSoldier* s = Creature({a.WithRegen(), &b.base});
    ms::CreatureMeter& m = s->meterRecords[0];
    dc::tRedirectInfo redirect{};
    redirect.MeterRedirectTo = 2;
    redirect.RedirectType = 2;
    redirect.ScaleRedirect = 1.0f;
    // Written straight to the field, past the store path, so that no hook or redirect acts while
    // the state is being dirtied.
    m.value = 20.0f;
    m.SetPaused(1);
    m.immune = 1;
    m.SetRedirect(&redirect);
    m.SetTickIntervalOverride(2.0f);
    m.shadowTimer = 3.0f;
    // One call from the head resets the whole ring, so the second meter takes its initial 10 too.
    goCreature::ResetMeters(s->meters);
    EXPECT_EQ(m.value, 70.0f);
    // Had the redirect still been in place, the rise from 20 to 70 would have passed 50 on to this
    // meter. A pause or immunity left in place would have refused the initial value altogether.
    EXPECT_EQ(s->meterRecords[1].value, 10.0f) << "nothing passed on";
    EXPECT_EQ(m.redirect, nullptr);
    EXPECT_EQ(m.paused + m.immune + m.pauseActive, 0);
    EXPECT_EQ(m.GetTickAmount(), 3.0f);
    EXPECT_EQ(m.freshAmount, 0) << "the refreshed tick amount is the override";
    EXPECT_EQ(m.freshInterval, 1);
    EXPECT_EQ(m.tickIntervalOverride, 0.0f);
    EXPECT_EQ(m.GetShadowValue(), 70.0f);
    EXPECT_EQ(m.shadowTimer, 0.0f);
    m.FillToMax();
    EXPECT_EQ(m.value, 100.0f);
    Done(s);
}

TEST_F(CreatureMeterWorld, AQuietStoreRefusesWhateverWouldActBeyondTheValueAndTheShadow) {
    // Only the limits' hook: the quiet store's own refusals are what is tested.
    ms::MeterHooks only{};
    // MeterHooksScope is not used here: it installs a meter-changed hook, which is itself a reason
    // to refuse and would make the first case fail.
    only.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
    Definition d(7);
    d.shadow.Flags = ms::kDecrementMode | ms::kOneHitMode;
    d.base.Shadow = &d.shadow;
    dc::tRedirectInfo redirect{};
    struct Case {
        const char* name;
        void (*setUp)(ms::CreatureMeter&, goSoldier*, dc::tRedirectInfo*);
        float asked;
        bool stores;
    };
    // Each case after the first adds one obstacle to a store that would otherwise go through, so a
    // refusal can be put down to that obstacle.
    const Case cases[] = {
        {"a fall within the limits", nullptr, 30.0f, true},
        {"paused", [](ms::CreatureMeter& m, goSoldier*, dc::tRedirectInfo*) { m.paused = 1; }, 30.0f, false},
        {"immune", [](ms::CreatureMeter& m, goSoldier*, dc::tRedirectInfo*) { m.immune = 1; }, 30.0f, false},
        {"a redirect", [](ms::CreatureMeter& m, goSoldier*, dc::tRedirectInfo* r) { m.redirect = r; }, 30.0f,
         false},
        {"no definition",
         [](ms::CreatureMeter& m, goSoldier*, dc::tRedirectInfo*) { m.definition = nullptr; }, 30.0f, false},
        {"the owner's system granting",
         [](ms::CreatureMeter&, goSoldier* s, dc::tRedirectInfo*) { s->meterSystem.grantCount = 1; }, 30.0f,
         false},
        {"a meter-changed hook",
         [](ms::CreatureMeter&, goSoldier*, dc::tRedirectInfo*) {
             // Adds to the hooks already installed, so the limits can still be evaluated and the
             // new hook is the sole difference.
             ms::MeterHooks h = ms::MeterHooks_Installed();
             h.meterChanged = [](goCreature*, ms::CreatureMeter*, bool) {};
             ms::MeterHooks_Install(&h);
         },
         30.0f, false},
        {"held at the low end, asked past it",
         [](ms::CreatureMeter& m, goSoldier*, dc::tRedirectInfo*) { m.value = 0.0f; }, -5.0f, false},
    };
    for (const Case& c : cases) {
        // Installed anew for each case, because the meter-changed case replaces the hooks.
        ms::MeterHooks_Install(&only);
        goSoldier* s = Creature({&d.base});
        ms::CreatureMeter& m = s->meterRecords[0];
        m.value = 50.0f;
        // A marker that tells the outcomes apart: a stored fall sets it to 0, a refusal leaves it
        // at 2.
        m.shadowTimer = 2.0f;
        if (c.setUp) c.setUp(m, s, &redirect);
        // Taken after setUp, because the last case moves the value to 0 itself.
        const float before = m.value;
        EXPECT_EQ(m.SetValueQuiet(c.asked, 0.0f, 100.0f), c.stores) << c.name;
        if (c.stores) {
            EXPECT_EQ(m.value, c.asked) << c.name;
            EXPECT_EQ(m.shadowTimer, 0.0f) << c.name << ": a fall restarts the shadow";
            EXPECT_EQ(m.GetShadowValue(), before) << c.name << ": one hit's shadow keeps the value before";
        } else {
            EXPECT_EQ(m.value, before) << c.name << ": nothing stored";
            EXPECT_EQ(m.shadowTimer, 2.0f) << c.name;
        }
        // The count was raised without a real grant behind it, so it is put back before the
        // soldier is destroyed.
        s->meterSystem.grantCount = 0;
        Done(s);
    }
    // No scope object does this here, so the hooks, which are global, are removed by hand for the
    // tests that follow.
    ms::MeterHooks_Install(nullptr);
}

} // namespace
