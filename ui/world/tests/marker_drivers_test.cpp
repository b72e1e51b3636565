/*
 * Checks how marker drivers turn meters, stats and fixed times into animation times and text
 * choices, and when those are written to the icon. The first test evaluates single drivers through
 * a table. The second lets entry creation run the drivers once, clears the fake world's logs and
 * runs them again, so what is logged then is what change detection let through.
 */
#include "ui/world/marker_drivers.h"
#include "ui/world/tests/world_fixture.h"

using namespace mpicon;

using namespace worldtest;

namespace {

class Drivers : public WorldTest {};

// A zeroed driver of one kind. Resource 42 is the meter the first test fills, and fields left at 0
// matter: they are the empty ranges and times of some cases.
tMPIconAnim Anim(uint8_t kind) {
    tMPIconAnim a;
    std::memset(&a, 0, sizeof a);
    a.AnimBhvr = kind;
    a.AnimName = 500 + kind;
    a.ResourceName = 42;
    return a;
}

TEST_F(Drivers, EachKindEvaluatesAsItsTableSays) {
    MarkerMeter low;
    low.hasLimits = true;
    low.maximum = 100;
    low.lowMark = 0.5f;
    low.current = 1;
    world.meters[42] = low;
    // Same limits as `low` but nothing in it: the floor of 0.1 that lifts a nearly empty meter
    // must not lift this one.
    MarkerMeter empty = low;
    empty.current = 0;
    world.meters[43] = empty;
    MarkerMeter wide = low;
    wide.maximum = 250;
    world.meters[44] = wide;
    world.stats[1] = 0;
    world.stats[2] = 5;
    world.stats[3] = 4.7f;
    goGameObject* owner = Go(world.Make(1));

    tMPIconAnim meter = Anim(kMeterDriven);
    tMPIconAnim zero = meter;
    zero.ResourceName = 43;
    tMPIconAnim max = Anim(kMeterMaxDriven);
    max.ResourceName = 44;
    max.MeterGranularity = 50;
    max.Scale = 0.1f;
    tMPIconAnim stat = Anim(kStatComparisonDriven);
    stat.StatA = 1;
    stat.StatB = 2;
    stat.StatMax = 10;
    tMPIconAnim bar = stat;
    bar.AnimBhvr = kStatComparisonDrivenHealthBarVariant;
    bar.StatB = 3;
    tMPIconAnim flat = stat;
    flat.StatMax = 0; // StatMin = StatMax: no division, AnimTimeMin
    flat.AnimTimeMin = 0.25f;
    tMPIconAnim set = Anim(kSetTime);
    set.AnimTime = 0.7f;
    tMPIconAnim free = Anim(kFreeRun);
    tMPIconAnim unknown = Anim(12);
    tMPIconAnim delay = Anim(kMeterDelayDriven); // delay time 0: no division
    // For the stats the value is the share of the maximum times the range: 5 / 10 x 2 = 1.0, and
    // with 4.5 in place of 4.7, 4.5 / 10 x 2 = 0.9. A result of -1 means that the driver gives no
    // time.
    struct Case {
        const char* what;
        tMPIconAnim driver;
        float range, floor, expected;
    } cases[] = {
        {"meter lifted above the floor", meter, 2, 0.1f, 0.105f},
        {"an empty meter stays 0", zero, 2, 0.1f, 0.0f},
        {"max with granularity", max, 2, 0, 0.4f},
        {"stat comparison", stat, 2, 0, 1.0f},
        {"the health-bar variant uses 4.5", bar, 2, 0, 0.9f},
        {"an empty stat range", flat, 2, 0, 0.25f},
        {"set time", set, 2, 0, 0.7f},
        {"free run", free, 2, 0, -1.0f},
        {"unknown kind", unknown, 2, 0, -1.0f},
        {"delay without time", delay, 2, 0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MPIcon_EvaluateDriver(c.driver, owner, c.range, c.floor), c.expected, 1e-5f) << c.what;
    // Changed only after the table, because the meter cases need the soldier. `kSetTime` takes its
    // value from the driver itself and still gives 0.7.
    world.hasSoldier = false;
    EXPECT_EQ(MPIcon_EvaluateDriver(meter, owner, 2, 0.1f), -1.0f) << "no soldier: no value";
    EXPECT_EQ(MPIcon_EvaluateDriver(set, owner, 2, 0), 0.7f) << "set time reads no soldier";
}

TEST_F(Drivers, TextsChooseTheirValueOnChangeOnlyAndEightValuesBoundTheChangeDetection) {
    tMPIconTextObjectText values[] = {{"zero", -1, 0}, {"one", -1, 0}};
    tMPIconTextObject text;
    std::memset(&text, 0, sizeof text);
    text.TextObjectName = "Count";
    text.Driver = Anim(kSetTime);
    text.Driver.AnimTime = 1;
    text.Values = values;
    text.ValuesCount = 2;
    tMPIconTextObject past = text;
    // Valid indices are 0 and 1, so time 1 picks "one" and time 2 picks nothing. That is why
    // "Count=one" is logged once per run although two texts are defined.
    past.Driver.AnimTime = 2; // equal to the number of values: nothing
    tMPIconAnim anims[9];
    for (int i = 0; i < 9; ++i) {
        anims[i] = Anim(kSetTime);
        anims[i].AnimName = 600 + i;
        anims[i].AnimTime = 0.5f;
    }
    tMPIconTextObject texts[] = {text, past};
    tMPIcon d = Def();
    d.Anims = anims;
    // Eight animations use up the entry's eight stored driver values, which leaves the text
    // drivers as the ninth and tenth without one.
    d.AnimsCount = 8;
    d.TextObjects = texts;
    d.TextObjectsCount = 2;
    world.defs[1] = d;
    UIMarkerEntry* e = UIMarkerElement_AddEntry(Element(), 1, 0, kMPIconNoButton);
    ASSERT_NE(e, nullptr);
    // Creating the entry has already run every driver once; without clearing, those writes would
    // hide whether the second run sets anything.
    world.texts.clear();
    world.animTimes.clear();
    MPIcon_RunDrivers(world.elements.back(), e, e->iconObject);
    EXPECT_TRUE(world.animTimes.empty()) << "unchanged animations are not set again";
    EXPECT_EQ(world.texts, (std::vector<std::string>{"Count=one"}))
        << "the ninth driver has no value of its own: it runs every time, never indexing past eight";

    // A fresh entry sets them all once; the LamsId -1 choice shows its Text.
    UIMarkerElement_RemoveEntries(world.elements.back(), 1, true);
    world.texts.clear();
    // The removal above is needed, since adding a key that still has an entry returns that entry
    // and sets nothing anew.
    UIMarkerElement_AddEntry(world.elements.back(), 1, 0, kMPIconNoButton);
    EXPECT_EQ(world.texts, (std::vector<std::string>{"Count=one"}));
}

} // namespace
