// A creature's meters from scripts: lookup by name in any letter case, the getters' and the
// setters' messages, and the meter request's four operations as the queue scope ends.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "lua/api/creature/tests/creature_test_world.h"

#include <string>

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;

// Tests a creature's meter functions on two hand-built meters, Rage and Stamina, held in its first
// two meter records. Value wraps a plain number as the base of a scaled value, and the installed
// evaluate hook returns that base, so a maximum of 80 reads as 80. Reads answer inside the script,
// while changes are requests that run as RunScoped's scope ends and are then checked on the record
// itself. The stat test leaves the meters aside and builds a tuning record in a pickup fixture's
// arena.
dc::tModFloat Value(float v) {
    dc::tModFloat m{};
    m.Base = v;
    return m;
}

class CreatureMetersTest : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        ms::MeterHooks hooks{};
        hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&hooks);
        // Names are kept as hashes that ignore letter case, which is why 'rAGE' and 'RAGE' reach
        // the same meter.
        rage.Name = StringHash64NoCase("Rage");
        rage.Max = Value(80.0f);
        rage.Min = Value(0.0f);
        rage.Initial = 20.0f;
        rage.SegmentSize = Value(0.0f); // none: the maximum
        // The normal amount, 3, and the immune amount, 7, differ so that a reset shows which of
        // the two it took.
        regen.RegenTickAmount = Value(3.0f);
        regen.RegenTickAmountImmune = Value(7.0f);
        regen.RegenMaxThreshold = Value(80.0f);
        // Stamina gets no regeneration block, which sets up the case of a reset with nothing to go
        // back to.
        rage.Regen = &regen;
        stamina.Name = StringHash64NoCase("Stamina");
        stamina.Max = Value(10.0f);
        stamina.SegmentSize = Value(2.5f);
        hero = Creature("hero", Brain::kNone);
        // The definitions are passed by address and belong to the fixture, so they have to outlive
        // the creature's use of them.
        hero->meterRecords[0].Init(hero, &rage);
        hero->meterRecords[1].Init(hero, &stamina);
    }
    void TearDown() override {
        // The base goes first, so the evaluate hook is still in place while the creature is torn
        // down.
        CreatureTest::TearDown();
        ms::MeterHooks_Install(nullptr);
    }
    ms::CreatureMeter& Rage() { return hero->meterRecords[0]; }
    dc::tMeterBase rage{}, stamina{};
    dc::tMeterRegen regen{};
    goSoldier* hero = nullptr;
};

TEST_F(CreatureMetersTest, ReadsFindTheMeterByNameInAnyCase) {
    // A number works as a name because Lua turns it into a string: 12 is looked up as "12" and
    // fails as a missing meter, not as a bad argument. A table cannot be converted, so it is
    // refused earlier.
    const struct {
        const char* script;
        const char* answer;
    } rows[] = {
        {"return hero:HasMeter('rAGE')", "true"},
        {"return hero:HasMeter('Focus')", "false"},
        {"return hero:MeterGetValue('Rage')", "20"},
        {"return hero:MeterGetMax('RAGE')", "80"},
        {"return hero:MeterGetSegmentSize('Rage')", "80"}, // no segment size: the maximum
        {"return hero:MeterGetSegmentSize('Stamina')", "2.5"},
        {"return hero:MeterGetValue('Focus')", "error: Failed to find meter Focus"},
        {"return hero:MeterGetMax(12)", "error: Failed to find meter 12"},
        {"hero:MeterSetValue('Focus', 1)", "error: Unable to find meter 'Focus' on creature 'hero'"},
        // Lua counts a method call's arguments from after the creature.
        {"hero:MeterSetValue('Rage')", "error: bad argument #2 to 'MeterSetValue' (number expected, got no value)"},
        {"hero:MeterSetValue({}, 1)", "error: bad argument #1 to 'MeterSetValue' (string expected, got table)"},
    };
    for (const auto& row : rows) EXPECT_EQ(RunScoped(row.script), row.answer) << row.script;
    EXPECT_EQ(Rage().value, 20.0f) << "no request ran for a refused call";
}

TEST_F(CreatureMetersTest, ChangesRunAsTheScopeEnds) {
    // The script sets 50 but still reads the initial 20, since the request waits for the end of
    // the scope.
    EXPECT_EQ(RunScoped("hero:MeterSetValue('Rage', 50)\nreturn hero:MeterGetValue('Rage')"), "20")
        << "not yet in the same call";
    EXPECT_EQ(Rage().value, 50.0f);
    EXPECT_EQ(RunScoped("hero:MeterSetRegenTickAmount('Rage', 5) hero:MeterSetRegenTickInterval('Rage', -2)"), "");
    EXPECT_EQ(Rage().GetTickAmount(), 5.0f);
    EXPECT_EQ(Rage().tickIntervalOverride, 0.0f) << "a negative interval is stored as 0";
    EXPECT_EQ(Rage().freshInterval, 0);
    EXPECT_EQ(RunScoped("hero:MeterSetRegenTickInterval('Rage', 0.5) hero:MeterSetRegenRate('rage', 9)"), "");
    EXPECT_EQ(Rage().tickIntervalOverride, 0.5f);
    // The regeneration rate and the tick amount are one setting: the rate of 9 replaces the 5 set
    // above as a tick amount.
    EXPECT_EQ(Rage().GetTickAmount(), 9.0f);
    // The reset takes the definition's amount for the meter's state now.
    Rage().SetImmune(true);
    // Requests run in the order they were made, so the reset comes last and replaces the 1. The
    // meter is immune now, so the result is 7, not 3. Immunity does not block these two requests.
    EXPECT_EQ(RunScoped("hero:MeterSetRegenRate('Rage', 1) hero:MeterResetRegenRate('Rage')"), "");
    EXPECT_EQ(Rage().GetTickAmount(), 7.0f);
    EXPECT_EQ(RunScoped("hero:MeterSetValue('Rage', 10)"), "");
    EXPECT_EQ(Rage().value, 50.0f) << "an immune meter refuses outside changes";
    // With no regeneration block the reset gives an amount of 0.
    EXPECT_EQ(RunScoped("hero:MeterResetRegenRate('Stamina')"), "");
    EXPECT_EQ(hero->meterRecords[1].GetTickAmount(), 0.0f) << "no regeneration block";
    EXPECT_EQ(hero->meterRecords[1].freshAmount, 0);
}

TEST_F(CreatureMetersTest, AStatNamedTwiceInTheTuningRecordIsTheSumOfBoth) {
    pickuptest::PickupFixture f;
    // The wide limits and the result scale of 1 leave a stat equal to its base, so the expected
    // sum can be read off the bases.
    auto stat = [&](const char* name, float base) {
        auto* value = f.New<dc::tModFloat>();
        value->Type = kMFScale;
        value->Base = base;
        value->Min = -1000.0f;
        value->Max = 1000.0f;
        value->ScaleResult = 1.0f;
        auto* s = f.New<dc::tModStat>();
        s->ModFloat = value;
        s->Name = StringHash64NoCase(name);
        return s;
    };
    // The pointer array comes from the arena as well, because the whole record has to lie inside
    // the view handed out below.
    auto** stats = f.New<dc::tModStat*>(3);
    stats[0] = stat("Armour", 2.0f);
    stats[1] = stat("Speed", 9.0f);
    stats[2] = stat("ARMOUR", 0.5f);
    auto* soldier = f.New<dc::tSoldier>();
    soldier->Stats.Set(stats, 3);
    auto* record = f.New<dc::tCreature>();
    record->Soldier = soldier;
    hero->spawnRecord = record;
    f.Finish();
    // Static, so that the callbacks below can read it without captures.
    static WadDataView s_view{nullptr, nullptr};
    s_view = f.View(); // the records above lie inside it
    ASSERT_TRUE(PickupDb_Init(f.Source()));
    PickupsHost host{};
    host.viewOf = [](const void*) { return s_view; };
    PickupsHost_Install(host);
    Creature_InstallDataView([](const void*) { return s_view; }); // the records lie in the arena
    // The two Armour entries match in any letter case and add up: 2.0 + 0.5 = 2.5. The Speed entry
    // between them is passed over.
    EXPECT_EQ(Run("return hero:StatsGetValue('armour')"), "2.5");
    EXPECT_EQ(Run("return hero:StatsGetValue('Luck')"),
              "error: Failed to find creature stat Luck in tSoldier Stats for hero! - check data! Use HasMeter() to "
              "make sure the meter is on the creature before calling this function.");
    // The arena goes with the test body, before the fixture's tear-down, so the creature must not
    // keep pointing into it.
    hero->spawnRecord = nullptr;
    Creature_InstallDataView(nullptr);
    PickupsHost_Install(PickupsHost{});
    PickupDb_Release();
}

} // namespace
