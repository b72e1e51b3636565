// The health meter of a soldier built from the sample's creature data in the running game (the
// shared run "level", app/tests/sample_run.h): on the other pooled "goProp" object, a goSoldier
// made from "CRT_Prop" lists the record's health meter (maximum 100, regenerating 20 a second),
// is reset to its initial value, takes a hit through the meter's change path, regenerates frame by
// frame through the creature's meter update and holds at its maximum.
#include "app/seams.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_meter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace meter_boot {
namespace {

// After the creature part; on the other prop, so that no part on the newest one meets it.
constexpr int kTurn = 12;
constexpr uint32_t kFramesOfTheTurn = 600;
constexpr int kMostRegenFrames = 400;
constexpr int kHoldFrames = 30;

struct MeterRun {
    bool done;
    bool built;
    bool healthListed;  // the ring's first meter is the record's health meter
    float max;          // its attribute-scaled maximum
    float afterReset;   // the initial value
    float afterHit;     // after a change of -30
    uint64_t uiEvents;  // meter-changed events posted (through the UI marker seam)
    int regenFrames;    // frames until the maximum
    bool rising;        // the value never fell while regenerating
    float highest;      // the most the value reached
    float afterHolding; // the value kHoldFrames frames later
    bool restored;
};
MeterRun g_run{};

apptest::PropSoldier g_body;
goSoldier* g_soldier = nullptr;
int g_held = 0;
float g_last = 0.0f;

void Start() {
    if (apptest::SampleLevel() == nullptr) return;
    g_run.built = g_body.Build(false, /*oldestProp=*/true);
    if (!g_run.built) {
        g_run.done = true;
        return;
    }
    g_soldier = g_body.soldier;
    g_soldier->SetSpawnTransform(g_body.start, false);
    g_soldier->ResetToSpawn();
    goCreature::ResetMeters(g_soldier->meters);
    ms::CreatureMeter* health = g_soldier->meters;
    g_run.healthListed = health != nullptr && health->definition == &g_body.data->HealthMeter;
    g_run.max = health->GetMax();
    g_run.afterReset = health->value;
    const uint64_t events = Seam_CallCount(eSeam::kMeters_UiMarker);
    health->SetValue(health->value - 30.0f, false);
    g_run.afterHit = health->value;
    g_run.uiEvents = Seam_CallCount(eSeam::kMeters_UiMarker) - events;
    g_run.rising = true;
    g_last = health->value;
}

void End() {
    goGameObject* prop = g_body.prop;
    g_body.Destroy();
    g_soldier = nullptr;
    g_run.restored = prop != nullptr && g_body.unbound && g_body.unmarked;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_soldier == nullptr) {
        Start();
        return;
    }
    goCreature_UpdateMeters(g_soldier);
    const float v = g_soldier->meters->value;
    if (v < g_last) g_run.rising = false;
    if (v > g_run.highest) g_run.highest = v;
    g_last = v;
    if (g_held == 0) ++g_run.regenFrames;
    if (v >= g_run.max || g_held > 0) ++g_held;
    if (g_held > kHoldFrames || g_run.regenFrames >= kMostRegenFrames) {
        g_run.afterHolding = v;
        End();
    }
}

void Finish(apptest::SampleRecord& record) {
    if (g_soldier != nullptr) End();
    record.Put("meter.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "meter", kTurn, [] { g_run = MeterRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(MeterBoot, TheSampleCreaturesHealthChangesRegeneratesAndHoldsAtItsMaximum) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const MeterRun run = record.Get<MeterRun>("meter.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a free pooled \"goProp\" object";
    EXPECT_TRUE(run.healthListed);
    EXPECT_FLOAT_EQ(run.max, 100.0f) << "the record's maximum through the attribute scaling";
    EXPECT_FLOAT_EQ(run.afterReset, 100.0f) << "its initial value";
    EXPECT_FLOAT_EQ(run.afterHit, 70.0f);
    EXPECT_EQ(run.uiEvents, 1u) << "one meter-changed event for the hit";
    EXPECT_GT(run.regenFrames, 1) << "regenerated over several frames";
    EXPECT_LT(run.regenFrames, kMostRegenFrames) << "and reached the maximum";
    EXPECT_TRUE(run.rising);
    EXPECT_FLOAT_EQ(run.highest, 100.0f) << "never past the maximum";
    EXPECT_FLOAT_EQ(run.afterHolding, 100.0f) << "held there";
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace meter_boot
