// Creature freezing in the running sample game (the shared run "level", app/tests/sample_run.h):
// a goSoldier built from the level's "CRT_Prop" record on one of the pooled "goProp" objects that
// the record's template makes (app/tests/sample_soldier.h) is driven by a freeze meter on the
// record's ice freezing tuning, read in place from the level's package. Frost is added each frame
// until the meter freezes the creature; while frozen its object matrix wobbles frame by frame;
// once the frozen time is over it breaks out, posting the break-out level event and the tuning's
// break-out sound. The object matrix and its change go through the app's freeze host for the
// soldier's object; the creature's time step, level event and sound are recorded here.
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameplay/quests/creature_services/freeze_meter.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_data_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace freeze_boot {
namespace {

// After the game module's lantern and the other parts that watch or move objects: it moves a prop.
constexpr int kTurn = 8;
constexpr uint32_t kFramesOfTheTurn = 600;
constexpr int kMaxFrames = 400;

struct FreezeRun {
    bool done;
    bool tuningFound, propFound;
    bool rotationWobble;
    int framesToFreeze;
    int frozenFrames;
    int wobbleChanges; // frames whose y row differs from the frame before
    float largestTilt; // the largest |x| of the y row
    bool rowsUnit;     // the rotation rows stayed of unit length
    int levelEvents[4];
    int levelEventCount;
    bool frozenEvent, breakOutEvent;
    bool breakOutSound;
    bool brokeOut;
    bool restored;
    bool soldierBuilt; // a real goSoldier on the prop drives the meter
    bool soldierGone;  // destroyed, the prop unbound and unmarked again
    uint64_t generationsAdvanced;
};
FreezeRun g_run{};

FreezeMeter* g_meter = nullptr;
apptest::PropSoldier g_body;
goGameObject* g_prop = nullptr;
Mat44 g_start;
Vec4 g_lastY;
int g_frames = 0;
FreezeMeterHost g_appHost;

// The app's host moves the soldier's object; the creature's own time step, level event and sound
// are recorded here.
FreezeMeterHost TestHost() {
    FreezeMeterHost h = g_appHost;
    h.timeStep = [](goSoldier*) { return FrameClock_TimeGroupStep(0); };
    h.matrixChanged = [](goSoldier* creature) {
        g_appHost.matrixChanged(creature);
        ++g_run.generationsAdvanced;
    };
    h.postLevelEvent = [](goSoldier*, int32_t event) {
        if (g_run.levelEventCount < 4) g_run.levelEvents[g_run.levelEventCount] = event;
        ++g_run.levelEventCount;
        g_run.frozenEvent = g_run.frozenEvent || event == kFreezeEventIceFrozen;
        g_run.breakOutEvent = g_run.breakOutEvent || event == 10041;
    };
    h.postSound = [](goSoldier*, const char* name) {
        g_run.breakOutSound = g_run.breakOutSound || std::strcmp(name, "Play_Prop_BreakOut") == 0;
    };
    return h;
}

void Start() {
    if (apptest::SampleLevel() == nullptr) return;
    const bool built = g_body.Build(false);
    g_run.tuningFound = g_body.data != nullptr;
    g_run.propFound = g_body.prop != nullptr;
    if (!built) {
        g_run.done = true;
        return;
    }
    g_prop = g_body.prop;
    g_start = g_prop->transform.node.local;
    g_run.soldierBuilt = g_prop->controller == g_body.soldier;
    g_appHost = FreezeMeter_Host();
    FreezeMeter_Host() = TestHost();
    static FreezeMeter meter;
    g_meter = &meter;
    // The ice state's events (frozen, broken out, shattered) and reaction; no rate record.
    meter.Init(g_body.soldier, &g_body.data->FX.IceFreezing, nullptr, kFreezeEventIceFrozen, 10041, 10042, 48,
               nullptr);
    g_run.rotationWobble = meter.RotationWobble() != nullptr;
    g_lastY = g_start.r[1];
    g_run.rowsUnit = true;
}

void End() {
    if (g_meter != nullptr) FreezeMeter_Host() = g_appHost;
    g_meter = nullptr;
    if (g_prop != nullptr) {
        goGameObject* prop = g_prop;
        g_body.Destroy();
        g_run.soldierGone = g_body.unbound && g_body.unmarked;
        prop->transform.node.local = g_start;
        TransformGeneration_Advance();
        prop->transform.node.MarkChanged();
        g_run.restored = std::memcmp(&prop->transform.node.local, &g_start, sizeof g_start) == 0;
    }
    g_prop = nullptr;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_meter == nullptr) {
        Start();
        return;
    }
    ++g_frames;
    const bool wasFrozen = g_meter->IsFrozen();
    if (!wasFrozen && g_run.framesToFreeze == 0) g_meter->AddFrost(0.5f, nullptr);
    g_meter->Update(g_meter->pendingFrost);
    g_meter->ClearPending();
    if (g_meter->IsFrozen()) {
        if (!wasFrozen) g_run.framesToFreeze = g_frames;
        ++g_run.frozenFrames;
        const Mat44& m = g_prop->transform.node.local;
        if (std::memcmp(&m.r[1], &g_lastY, sizeof g_lastY) != 0) ++g_run.wobbleChanges;
        g_lastY = m.r[1];
        const float tilt = std::fabs(Vec4_GetX(m.r[1]));
        if (tilt > g_run.largestTilt) g_run.largestTilt = tilt;
        for (int row = 0; row < 3; ++row)
            if (std::fabs(Vec4_GetX(Vec4_Length3(m.r[row])) - 1.0f) > 1e-4f) g_run.rowsUnit = false;
    } else if (wasFrozen) {
        g_run.brokeOut = true;
        End();
        return;
    }
    if (g_frames >= kMaxFrames) End();
}

void Finish(apptest::SampleRecord& record) {
    if (g_meter != nullptr) End();
    record.Put("freeze.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "freeze", kTurn, [] { g_run = FreezeRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(FreezeBoot, APropFreezesWobblesFrameByFrameAndBreaksOutWhenItsTimeIsOver) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const FreezeRun run = record.Get<FreezeRun>("freeze.run");
    ASSERT_TRUE(run.tuningFound) << "\"CRT_Prop\" in the level's package";
    ASSERT_TRUE(run.propFound) << "a pooled \"goProp\" object";
    EXPECT_TRUE(run.rotationWobble) << "the tuning's rotation wobble lies in the package";
    EXPECT_GT(run.framesToFreeze, 0) << "frost filled the meter";
    EXPECT_GT(run.frozenFrames, 5);
    EXPECT_GE(run.wobbleChanges, run.frozenFrames - 2) << "the y row moves every frame it is frozen";
    EXPECT_GT(run.largestTilt, 0.02f);
    EXPECT_TRUE(run.rowsUnit);
    EXPECT_GT(run.generationsAdvanced, 0u) << "each write advanced the transform generation";
    EXPECT_TRUE(run.brokeOut) << "the frozen time ran out";
    EXPECT_TRUE(run.frozenEvent);
    EXPECT_TRUE(run.breakOutEvent);
    EXPECT_EQ(run.levelEventCount, 2);
    EXPECT_TRUE(run.breakOutSound) << "\"Play_Prop_BreakOut\"";
    EXPECT_TRUE(run.restored);
    EXPECT_TRUE(run.soldierBuilt) << "the prop's controller is the goSoldier the meter freezes";
    EXPECT_TRUE(run.soldierGone);
}

} // namespace
} // namespace freeze_boot
