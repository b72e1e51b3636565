// The running sample (the shared run "pixels", app/tests/sample_run.h): what the frame shows once
// the level script hides the shrine. With the shrine shown, the part captures a present (the way
// --capture writes one); once that is written it fires the hero start's EventTransmitter
// "ENT_ShrineNatives", whose "Execute" asks for the shrine to be hidden a second later (and fades
// its alpha, starts a timer and plays a chime). A few frames after the shrine went it captures
// another present. Where the game camera projects the shrine and its static ring set, the rings
// are gone from the second picture, and nothing else in it changed (the hero's and the lantern's
// sprites' regions aside). Then the part shows the shrine again at alpha 1, once the timer ran out.
#include "app/tests/app_test_support.h"
#include "app/tests/capture_changes.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "app/tests/shrine_restore.h"
#include "app/tests/view_region.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/script_timers.h"
#include "cinematics/visibility.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_thread.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace shrine_natives_capture_boot {
namespace {

constexpr int kTurn = 67;
constexpr uint32_t kFramesOfTheTurn = 300;
constexpr uint32_t kShownCaptureFrame = 4;
constexpr uint32_t kFramesBeforeHiddenCapture = 3;
constexpr uint32_t kFramesWaitedForACapture = 60;
constexpr int32_t kMostHeroBoxes = 2;

struct CaptureRun {
    bool done;
    bool entityFound, shrineFound;
    bool shownAtTurn;
    bool regionValid;
    float region[4]; // x0, x1, y0, y1: fractions of the frame, y down
    // Where the view drew the hero at either capture, and the lantern's sprites at both.
    float heroRegions[kMostHeroBoxes][4];
    int32_t heroRegionCount;
    float lanternRegion[4];
    bool shownCaptured, hiddenCaptured;
    uint32_t fireFrame, hiddenFrame;
    bool timerDone;
    bool restored;
};
CaptureRun g_run{};
uint32_t g_frames = 0;
EntityClient* g_entity = nullptr;
char g_shownPath[512];
char g_hiddenPath[512];

bool Shown(const goGameObject* shrine) {
    bool shown = false;
    return Go_IsShown(shrine, &shown) && shown;
}

void CapturePresent(const char* path) {
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, path);
}

void NoteHero() {
    for (const std::array<float, 4>& box : apptest::WalkingBodyRegions({apptest::SampleHero()}))
        if (g_run.heroRegionCount < kMostHeroBoxes)
            std::copy(box.begin(), box.end(), g_run.heroRegions[g_run.heroRegionCount++]);
}

// No timer named "ShrineTimer" runs any more.
bool TimerDone() {
    const uint64_t name = StringHash64NoCase("ShrineTimer");
    for (int32_t i = 0; i < kLevelTimerCount; ++i)
        if (LevelTimers()[i].nameHash == name && (LevelTimers()[i].flags & kLevelTimerRunning) != 0)
            return false;
    return true;
}

void Restore(goGameObject* shrine) {
    g_run.restored = apptest::RestoreShrine(shrine);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    const uint32_t frame = ++g_frames;
    if (frame == 1) {
        g_entity = Entity_FindByPlainName("ShrineNatives", "Zez100_Uzazi");
        g_run.entityFound = g_entity != nullptr;
        g_run.shrineFound = shrine != nullptr;
        if (g_entity == nullptr || shrine == nullptr) {
            g_run.done = true;
            return;
        }
        g_run.shownAtTurn = Shown(shrine);
        Mat44 world;
        shrine->transform.GetWorldMatrix(&world);
        const float at[3] = {Mat44_Get(world, 3, 0), Mat44_Get(world, 3, 1), Mat44_Get(world, 3, 2)};
        g_run.regionValid = apptest::ShrineRingsRegion(at, g_run.region);
        return;
    }
    if (frame == kShownCaptureFrame) {
        CapturePresent(g_shownPath);
        NoteHero();
        (void)apptest::AddLanternParticlesRegion(g_run.lanternRegion);
        g_run.shownCaptured = true;
        return;
    }
    if (g_run.fireFrame == 0) {
        if (frame > kShownCaptureFrame &&
            (DxPresentCaptureWritten() || frame > kShownCaptureFrame + kFramesWaitedForACapture)) {
            EntityClient_Fire(g_entity, nullptr);
            g_run.fireFrame = frame;
        }
        return;
    }
    if (g_run.hiddenFrame == 0 && !Shown(shrine)) g_run.hiddenFrame = frame;
    if (g_run.hiddenFrame != 0 && frame == g_run.hiddenFrame + kFramesBeforeHiddenCapture) {
        CapturePresent(g_hiddenPath);
        NoteHero();
        (void)apptest::AddLanternParticlesRegion(g_run.lanternRegion);
        g_run.hiddenCaptured = true;
    }
    const bool written = g_run.hiddenCaptured && frame > g_run.hiddenFrame + kFramesBeforeHiddenCapture &&
                         (DxPresentCaptureWritten() ||
                          frame > g_run.hiddenFrame + kFramesBeforeHiddenCapture + kFramesWaitedForACapture);
    // The timer's event is left to run out inside the turn: nothing of the fire outlives it.
    g_run.timerDone = TimerDone();
    if ((written && g_run.timerDone) || frame >= kFramesOfTheTurn - 2) {
        Restore(shrine);
        g_run.done = true;
    }
}

// The captures are read in the run's child: its save folder goes with it.
void Finish(apptest::SampleRecord& record) {
    record.Put("shrine natives capture.run", g_run);
    float aside[kMostHeroBoxes + 1][4];
    std::copy(g_run.lanternRegion, g_run.lanternRegion + 4, aside[0]);
    for (int32_t h = 0; h < g_run.heroRegionCount; ++h)
        std::copy(g_run.heroRegions[h], g_run.heroRegions[h] + 4, aside[h + 1]);
    const apptest::CaptureChanges counts = apptest::CountCaptureChanges(
        g_shownPath, g_hiddenPath, g_run.region, aside, g_run.heroRegionCount + 1);
    record.Put("shrine natives capture.counts", counts);
    record.PutText("shrine natives capture.hidden path", g_hiddenPath);
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "shrine natives capture", kTurn,
     [] {
         g_run = CaptureRun{};
         g_run.lanternRegion[0] = g_run.lanternRegion[2] = 1.0f;
         g_frames = 0;
         g_entity = nullptr;
         std::snprintf(g_shownPath, sizeof g_shownPath, "%s/shrine_natives_shown.png",
                       apptest::QuietRunSaveDir());
         std::snprintf(g_hiddenPath, sizeof g_hiddenPath, "%s/shrine_natives_hidden.png",
                       apptest::QuietRunSaveDir());
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(ShrineNativesCaptureBoot, ThePresentAfterTheScriptsDelayedHideShowsTheSceneWithoutTheShrinesRings) {
    WYRM_SAMPLE_RUN(record, "pixels");
    const CaptureRun run = record.Get<CaptureRun>("shrine natives capture.run");
    ASSERT_TRUE(run.entityFound && run.shrineFound);
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.shownAtTurn);
    ASSERT_TRUE(run.regionValid) << "no game camera view when the shrine's region was taken";
    ASSERT_TRUE(run.shownCaptured && run.hiddenCaptured)
        << "fired at frame " << run.fireFrame << ", hidden at frame " << run.hiddenFrame;
    // One second is 60 frames of the fixed step.
    EXPECT_GE(run.hiddenFrame, run.fireFrame + 55);
    EXPECT_LE(run.hiddenFrame, run.fireFrame + 66);
    EXPECT_TRUE(run.timerDone) << "\"ShrineTimer\" still ran at the turn's end";
    EXPECT_TRUE(run.restored);
    const apptest::CaptureChanges counts =
        record.Get<apptest::CaptureChanges>("shrine natives capture.counts");
    std::printf("shrine natives capture: %u of %u changed in the shrine's region, %u outside\n",
                counts.changedInRegion, counts.regionPixels, counts.changedOutside);
    ASSERT_GT(counts.width, 0) << "the capture with the shrine shown was not written";
    ASSERT_GT(counts.hiddenWidth, 0) << record.Text("shrine natives capture.hidden path");
    EXPECT_EQ(counts.width, counts.hiddenWidth);
    EXPECT_EQ(counts.height, counts.hiddenHeight);
    EXPECT_GT(counts.changedInRegion, 100u) << "the shrine's rings did not vanish from its region ("
                                            << counts.regionPixels << " pixels) after the hide";
    EXPECT_EQ(counts.changedOutside, 0u) << "the capture after the hide changed outside the shrine";
}

} // namespace
} // namespace shrine_natives_capture_boot
