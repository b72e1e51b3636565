// The running sample (the shared run "pixels", app/tests/sample_run.h): what the frame shows of
// the level entities hiding the shrine. With the shrine's models on, the part captures a present
// (the way --capture writes one); once that is written it posts event 500, which reaches the
// shrine's "ENT_ShrineEvent", whose target "ENT_ShrineHide" (a VisController, "ModelVisible" 2)
// switches the shrine's models off; a few frames later it captures another present. Where the
// game camera ("CAM_Zez100_Overview", camera view 1) projects the shrine and its static ring set,
// the rings vanish between the two captures, and nothing else in the picture changes. Then the
// part shows the models again. After every other part of the run, which read the shrine drawn.
#include "app/tests/app_test_support.h"
#include "app/tests/capture_changes.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "app/tests/view_region.h"
#include "cinematics/visibility.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_thread.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace entity_shrine_capture_boot {
namespace {

constexpr int kTurn = 6;
constexpr uint32_t kFramesOfTheTurn = 240;
// The "shown" capture is asked for once the models were on for a few frames; the event goes once
// that capture is written; the "hidden" capture is asked for a few frames after the models went.
constexpr uint32_t kShownCaptureFrame = 4;
constexpr uint32_t kFramesBeforeHiddenCapture = 3;
constexpr uint32_t kFramesWaitedForACapture = 60;
constexpr int32_t kModelType = 12;
constexpr uint16_t kHideEvent = 500;

struct CaptureRun {
    bool done;
    bool shrineFound;
    bool modelsOnAtTurn; // as the turn found them
    bool regionValid;
    float region[4]; // x0, x1, y0, y1: fractions of the frame, y down
    // Where the view draws the hero, whose walk changes its pixels between the captures: neither
    // inside the shrine's region nor outside it.
    float heroRegion[4];
    // Where the lantern's sprites fly at the two captures: they move between any two presents.
    float lanternRegion[4];
    bool shownCaptured, hiddenCaptured;
    uint32_t eventFrame, offFrame;
    bool sensorFired;
    bool modelsOnRestored;
};
CaptureRun g_run{};
uint32_t g_frames = 0;
char g_shownPath[512];
char g_hiddenPath[512];

bool ModelsOn(const goGameObject* object) {
    return object != nullptr && (object->state & (1u << (kGoStateEnabledShift + kModelType))) != 0;
}

// The present the frame hands over.
void CapturePresent(const char* path) {
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, path);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    const uint32_t frame = ++g_frames;
    if (frame == 1) {
        g_run.shrineFound = shrine != nullptr;
        if (shrine == nullptr) {
            g_run.done = true;
            return;
        }
        g_run.modelsOnAtTurn = ModelsOn(shrine);
        if (!g_run.modelsOnAtTurn)
            (void)Go_SetClientsActive(shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        Mat44 world;
        shrine->transform.GetWorldMatrix(&world);
        const float at[3] = {Mat44_Get(world, 3, 0), Mat44_Get(world, 3, 1), Mat44_Get(world, 3, 2)};
        g_run.regionValid = apptest::ShrineRingsRegion(at, g_run.region);
        g_run.heroRegion[0] = g_run.heroRegion[2] = 1.0f; // none unless the view sees the hero
        const std::vector<std::array<float, 4>> boxes = apptest::WalkingBodyRegions({apptest::SampleHero()});
        if (!boxes.empty()) std::copy(boxes[0].begin(), boxes[0].end(), g_run.heroRegion);
        return;
    }
    if (frame == kShownCaptureFrame) {
        CapturePresent(g_shownPath);
        (void)apptest::AddLanternParticlesRegion(g_run.lanternRegion);
        g_run.shownCaptured = true;
        return;
    }
    if (g_run.eventFrame == 0) {
        if (frame > kShownCaptureFrame &&
            (DxPresentCaptureWritten() || frame > kShownCaptureFrame + kFramesWaitedForACapture)) {
            Event_Post(kHideEvent, 0, 0, 0, nullptr, -1, nullptr);
            g_run.eventFrame = frame;
        }
        return;
    }
    const EntityClient* sensor = Entity_FindByPlainName("ShrineEvent", "Zez100_Uzazi");
    g_run.sensorFired = sensor != nullptr && Entity_GetFireState(sensor).lastFireTime > kEntityNeverFired;
    if (g_run.offFrame == 0 && !ModelsOn(shrine) && g_run.sensorFired) g_run.offFrame = frame;
    if (g_run.offFrame != 0 && frame == g_run.offFrame + kFramesBeforeHiddenCapture) {
        CapturePresent(g_hiddenPath);
        (void)apptest::AddLanternParticlesRegion(g_run.lanternRegion);
        g_run.hiddenCaptured = true;
    }
    const bool written = g_run.hiddenCaptured && frame > g_run.offFrame + kFramesBeforeHiddenCapture &&
                         (DxPresentCaptureWritten() ||
                          frame > g_run.offFrame + kFramesBeforeHiddenCapture + kFramesWaitedForACapture);
    if (written || frame >= kFramesOfTheTurn - 2) {
        (void)Go_SetClientsActive(shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        g_run.modelsOnRestored = ModelsOn(shrine);
        if (!g_run.modelsOnAtTurn)
            (void)Go_SetClientsActive(shrine, kGoClientsDisable, kModelType, true, kGoClientsEveryKind);
        g_run.done = true;
    }
}

// The captures are read in the run's child: its save folder goes with it.
void Finish(apptest::SampleRecord& record) {
    record.Put("entity shrine capture.run", g_run);
    float aside[2][4];
    std::copy(g_run.heroRegion, g_run.heroRegion + 4, aside[0]);
    std::copy(g_run.lanternRegion, g_run.lanternRegion + 4, aside[1]);
    const apptest::CaptureChanges counts =
        apptest::CountCaptureChanges(g_shownPath, g_hiddenPath, g_run.region, aside, 2);
    record.Put("entity shrine capture.counts", counts);
    record.PutText("entity shrine capture.hidden path", g_hiddenPath);
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "entity shrine capture", kTurn,
     [] {
         g_run = CaptureRun{};
         g_run.lanternRegion[0] = g_run.lanternRegion[2] = 1.0f;
         g_frames = 0;
         std::snprintf(g_shownPath, sizeof g_shownPath, "%s/shrine_entity_shown.png",
                       apptest::QuietRunSaveDir());
         std::snprintf(g_hiddenPath, sizeof g_hiddenPath, "%s/shrine_entity_hidden.png",
                       apptest::QuietRunSaveDir());
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(EntityShrineCaptureBoot, ThePresentBeforeEvent500ShowsTheShrinesRingsAndTheOneAfterItDoesNot) {
    WYRM_SAMPLE_RUN(record, "pixels");
    const CaptureRun run = record.Get<CaptureRun>("entity shrine capture.run");
    ASSERT_TRUE(run.shrineFound);
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.regionValid) << "no game camera view when the shrine's region was taken";
    EXPECT_TRUE(run.sensorFired) << "\"ENT_ShrineEvent\" heard event 500";
    ASSERT_TRUE(run.shownCaptured && run.hiddenCaptured)
        << "event at frame " << run.eventFrame << ", models off at frame " << run.offFrame;
    EXPECT_TRUE(run.modelsOnRestored);
    const apptest::CaptureChanges counts =
        record.Get<apptest::CaptureChanges>("entity shrine capture.counts");
    std::printf("entity shrine capture: %u of %u changed in the shrine's region, %u outside; the lantern's "
                "sprites left out in (%.3f-%.3f, %.3f-%.3f)\n",
                counts.changedInRegion, counts.regionPixels, counts.changedOutside, run.lanternRegion[0],
                run.lanternRegion[1], run.lanternRegion[2], run.lanternRegion[3]);
    ASSERT_GT(counts.width, 0) << "the capture with the shrine shown was not written";
    ASSERT_GT(counts.hiddenWidth, 0) << record.Text("entity shrine capture.hidden path");
    EXPECT_EQ(counts.width, counts.hiddenWidth);
    EXPECT_EQ(counts.height, counts.hiddenHeight);
    EXPECT_GT(counts.changedInRegion, 100u) << "the shrine's rings did not vanish from its region ("
                                            << counts.regionPixels << " pixels) after event 500";
    EXPECT_EQ(counts.changedOutside, 0u) << "the capture after event 500 changed outside the shrine";
}

} // namespace
} // namespace entity_shrine_capture_boot
