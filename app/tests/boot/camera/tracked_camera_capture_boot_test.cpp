// What the level's track-to-frame camera shows in the running sample (the shared run "level",
// app/tests/sample_run.h). The part captures a present (the way --capture writes one) through the
// overview, makes the named request for "CAM_Zez100_Track", and once its tween-in has ended and
// the camera holds, captures the frame, then the same frame with the shrine's models off, which
// shows what lies behind the shrine. The shrine's target "ShrineTop" projects inside the camera's
// safe zone near the centre of the picture, and the shrine is drawn right below it: where its
// body stands, the two captures differ. Stopping the request tweens back to the overview, and a
// last capture shows the overview's picture again. The shrine's target and models are left as
// found.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/authored/camera_dynamic_state.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_render_thread.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tracked_camera_capture_boot {
namespace {

constexpr int kTurn = 93;
constexpr const char* kCamera = "CAM_Zez100_Track";
constexpr uint32_t kFramesOfTheTurn = 900;
constexpr uint32_t kMostTweenFrames = 150; // a tween in or back must end within these
constexpr uint32_t kSettleFrames = 4;      // held frames before a capture
constexpr uint32_t kFramesWaitedForACapture = 60;
constexpr int32_t kModelType = 12;
constexpr float kSafeZone = 0.1f; // the record's 0.2 of the half-screen, in frame fractions
constexpr int kShrineSpread = 48; // a channel difference that is the shrine, not noise

enum Picture { kOverview, kTracked, kHidden, kBack, kPictures };
const char* const kPictureNames[kPictures] = {"tracked_overview.png", "tracked_camera.png",
                                              "tracked_hidden.png", "tracked_back.png"};

struct CaptureRun {
    bool done;
    bool found;     // the camera's client and the shrine
    bool stateMade; // the request made a track-to-frame state
    bool tracked;   // the output reached the tracked camera
    bool back;      // and came back to the overview's after the stop
    bool captured[kPictures];
    bool targetTurnedOn;
    bool modelsOnAtTurn;
    float target[2];  // ShrineTop through the game camera's view at the tracked capture
    float ring[2];    // the middle of the shrine's body, 1 above its place (0.2 below the target)
    float backOffset; // the output's distance from the overview's at the last capture
    // Where the overview draws the walking bodies, whose walk changes their pixels between its
    // two captures: left out of their comparison.
    apptest::WalkingBodyBoxes bodies;
    // Where the tracked frame draws the shrine's body, whatever its pose (x0, x1, y0, y1).
    float bodyBox[4];
};
// The pictures as read back: where the shrine is drawn in the tracked frame, and how much the
// frames differ from the overview's.
struct CaptureCounts {
    bool read;
    int width, height;
    uint32_t shrinePixels;      // tracked vs hidden
    uint32_t aboutRing;         // of those, in the box of the shrine's body
    uint32_t ringBox;           // the pixels of that box
    uint32_t trackedVsOverview; // pixels that differ
    uint32_t backVsOverview;
};

enum class Phase { kBase, kOverview, kTweenIn, kTracked, kModelsOff, kTweenOut, kBack, kDone };
CaptureRun g_run{};
Phase g_phase = Phase::kBase;
uint32_t g_phaseFrames = 0;
Vec4 g_base = Vec4_Zero();
wadContext* g_level = nullptr;
camera::Target* g_shrineTarget = nullptr;
goGameObject* g_shrine = nullptr;
int32_t g_targetStateBefore = 0;
bool g_requested = false;
char g_paths[kPictures][512];

float Distance(Vec4 a, Vec4 b) {
    const float x = Vec4_GetX(a) - Vec4_GetX(b), y = Vec4_GetY(a) - Vec4_GetY(b),
                z = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(x * x + y * y + z * z);
}

camera::Client* TrackedClient() {
    const CameraRegistryEntry* entry = CameraRegistry_FindByName(kCamera);
    return entry != nullptr && entry->camera != nullptr ? camera::Client_Of(entry->camera) : nullptr;
}

bool ModelsOn(const goGameObject* object) {
    return object != nullptr && (object->state & (1u << (kGoStateEnabledShift + kModelType))) != 0;
}

void Capture(Picture picture) {
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_paths[picture]);
    g_run.captured[picture] = true;
}

bool CaptureDone() {
    return DxPresentCaptureWritten() || g_phaseFrames > kFramesWaitedForACapture;
}

void Next(Phase phase) {
    g_phase = phase;
    g_phaseFrames = 0;
}

void Stop(camera::Blender* blender) {
    if (!g_requested || blender == nullptr) return;
    blender->StopCameraRequest(kCamera, nullptr, g_level);
    g_requested = false;
}

// The shrine's target on for the part's frames (an earlier turn may have let it go).
bool TargetLive() {
    if (g_shrineTarget == nullptr)
        for (goClient* c = g_shrine->FirstClient(camera::kServerId); c != nullptr; c = c->objectLink)
            if (c->Kind() == camera::kClientKindTarget)
                g_shrineTarget = static_cast<camera::Target*>(static_cast<dc::ClientBase*>(c));
    if (g_shrineTarget != nullptr && !g_shrineTarget->IsActive() && !g_run.targetTurnedOn) {
        g_targetStateBefore = g_shrineTarget->State;
        g_shrineTarget->State = camera::Target::kOff;
        g_shrineTarget->Enable();
        g_run.targetTurnedOn = true;
    }
    return camera::FindBestTargetOfObject(g_shrine) != nullptr;
}

void Restore(camera::Blender* blender) {
    Stop(blender);
    if (g_shrine != nullptr && g_run.modelsOnAtTurn && !ModelsOn(g_shrine))
        (void)Go_SetClientsActive(g_shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
    if (g_run.targetTurnedOn && g_shrineTarget != nullptr) {
        g_shrineTarget->State = camera::Target::kSnap;
        g_shrineTarget->Disable();
        g_shrineTarget->State = g_targetStateBefore;
    }
    g_run.done = true;
    g_phase = Phase::kDone;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    camera::Blender* blender = camera::Blender_Get();
    if (blender == nullptr) return;
    ++g_phaseFrames;
    const Vec4 out = blender->GetOutputMatrix().r[3];
    camera::Client* client = TrackedClient();
    auto* state =
        client != nullptr ? dynamic_cast<camera::TrackToFrameState*>(blender->FindState(client)) : nullptr;
    switch (g_phase) {
    case Phase::kBase:
        g_shrine = apptest::SampleLevelObject("GO_Shrine");
        if (client == nullptr || g_shrine == nullptr || !TargetLive()) {
            if (g_phaseFrames > 60) Restore(blender);
            return;
        }
        g_run.found = true;
        g_run.modelsOnAtTurn = ModelsOn(g_shrine);
        if (!g_run.modelsOnAtTurn)
            (void)Go_SetClientsActive(g_shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        g_level =
            wadServer_Get() != nullptr ? wadServer_Get()->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
        Next(Phase::kOverview);
        return;
    case Phase::kOverview:
        if (g_phaseFrames == kSettleFrames) {
            g_base = out;
            Capture(kOverview);
            g_run.bodies = apptest::WalkingBodiesInView(g_shrine);
        }
        if (g_phaseFrames <= kSettleFrames || !CaptureDone()) return;
        g_base = out;
        blender->StartCameraRequest(kCamera, nullptr, g_level);
        g_requested = true;
        Next(Phase::kTweenIn);
        return;
    case Phase::kTweenIn: {
        if (state != nullptr) g_run.stateMade = true;
        const bool there =
            state != nullptr &&
            Distance(out, Mat44_Transform(state->Transform.r[3], state->Frame.Space)) < 0.01f &&
            Distance(out, g_base) > 0.05f;
        if (there) {
            g_run.tracked = true;
            Next(Phase::kTracked);
        } else if (g_phaseFrames > kMostTweenFrames) {
            Restore(blender);
        }
        return;
    }
    case Phase::kTracked:
        if (g_phaseFrames == kSettleFrames) {
            const camera::View* view = camera::GetView(1);
            const camera::Target* target = camera::FindBestTargetOfObject(g_shrine);
            if (view != nullptr && target != nullptr) {
                const Vec4 p = view->WorldToScreenPoint(target->Position);
                g_run.target[0] = Vec4_GetX(p), g_run.target[1] = Vec4_GetY(p);
                Mat44 world;
                g_shrine->transform.GetWorldMatrix(&world);
                const Vec4 r =
                    view->WorldToScreenPoint(Vec4_Add(world.r[3], Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f)));
                g_run.ring[0] = Vec4_GetX(r), g_run.ring[1] = Vec4_GetY(r);
                const std::vector<std::array<float, 4>> body = apptest::WalkingBodyRegions({g_shrine});
                if (!body.empty()) std::copy(body[0].begin(), body[0].end(), g_run.bodyBox);
            }
            Capture(kTracked);
        }
        if (g_phaseFrames <= kSettleFrames || !CaptureDone()) return;
        (void)Go_SetClientsActive(g_shrine, kGoClientsDisable, kModelType, true, kGoClientsEveryKind);
        Next(Phase::kModelsOff);
        return;
    case Phase::kModelsOff:
        if (g_phaseFrames == kSettleFrames) Capture(kHidden);
        if (g_phaseFrames <= kSettleFrames || !CaptureDone()) return;
        (void)Go_SetClientsActive(g_shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        Stop(blender);
        Next(Phase::kTweenOut);
        return;
    case Phase::kTweenOut:
        if (Distance(out, g_base) <= 0.01f) {
            g_run.back = true;
            Next(Phase::kBack);
        } else if (g_phaseFrames > kMostTweenFrames) {
            Restore(blender);
        }
        return;
    case Phase::kBack:
        if (g_phaseFrames == kSettleFrames) {
            g_run.backOffset = Distance(out, g_base);
            Capture(kBack);
        }
        if (g_phaseFrames > kSettleFrames && CaptureDone()) Restore(blender);
        return;
    case Phase::kDone:
        return;
    }
}

int Spread(const unsigned char* a, const unsigned char* b) {
    int spread = 0;
    for (int c = 0; c < 3; ++c) spread = std::max(spread, std::abs(int(a[c]) - int(b[c])));
    return spread;
}

void Count(unsigned char* const pictures[kPictures], CaptureCounts* counts) {
    const int w = counts->width, h = counts->height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
            if (Spread(pictures[kTracked] + at, pictures[kOverview] + at) >= kShrineSpread)
                ++counts->trackedVsOverview;
            const float fx = (float(x) + 0.5f) / float(w), fy = (float(y) + 0.5f) / float(h);
            if (Spread(pictures[kBack] + at, pictures[kOverview] + at) >= kShrineSpread &&
                !g_run.bodies.Contains(fx, fy))
                ++counts->backVsOverview;
            const bool inBox = fx >= g_run.bodyBox[0] && fx <= g_run.bodyBox[1] && fy >= g_run.bodyBox[2] &&
                               fy <= g_run.bodyBox[3];
            if (inBox) ++counts->ringBox;
            if (Spread(pictures[kTracked] + at, pictures[kHidden] + at) < kShrineSpread) continue;
            ++counts->shrinePixels;
            if (inBox) ++counts->aboutRing;
        }
}

// The captures are read in the run's child: its save folder goes with it.
void Finish(apptest::SampleRecord& record) {
    record.Put("trackedCapture.run", g_run);
    CaptureCounts counts{};
    unsigned char* pictures[kPictures] = {};
    bool same = true;
    for (int i = 0; i < kPictures; ++i) {
        int width = 0, height = 0, channels = 0;
        pictures[i] = stbi_load(g_paths[i], &width, &height, &channels, 4);
        if (i == 0) counts.width = width, counts.height = height;
        same = same && pictures[i] != nullptr && width == counts.width && height == counts.height;
    }
    counts.read = same && counts.width > 0;
    if (counts.read) Count(pictures, &counts);
    for (unsigned char* picture : pictures) stbi_image_free(picture);
    record.Put("trackedCapture.counts", counts);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "tracked camera capture", kTurn,
     [] {
         g_run = CaptureRun{};
         Next(Phase::kBase);
         g_level = nullptr;
         g_shrine = nullptr;
         g_shrineTarget = nullptr;
         g_requested = false;
         for (int i = 0; i < kPictures; ++i)
             std::snprintf(g_paths[i], sizeof g_paths[i], "%s/%s", apptest::QuietRunSaveDir(),
                           kPictureNames[i]);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(TrackedCameraCaptureBoot, TheTrackedFrameShowsTheShrineNearTheCentreAndTheStopShowsTheOverview) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const CaptureRun run = record.Get<CaptureRun>("trackedCapture.run");
    const CaptureCounts counts = record.Get<CaptureCounts>("trackedCapture.counts");
    ASSERT_TRUE(run.done) << "the part never came to its end";
    ASSERT_TRUE(run.found) << "no camera '" << kCamera << "', shrine or live shrine target";
    ASSERT_TRUE(run.stateMade && run.tracked) << "the output never reached the tracked camera";
    ASSERT_TRUE(run.captured[kOverview] && run.captured[kTracked] && run.captured[kHidden] &&
                run.captured[kBack]);
    ASSERT_TRUE(counts.read) << "the four captures, of one size";
    // The target's point in the safe zone about the centre.
    EXPECT_LE(std::fabs(run.target[0] - 0.5f), kSafeZone + 0.01f) << "across";
    EXPECT_LE(std::fabs(run.target[1] - 0.5f), kSafeZone + 0.01f) << "down";
    // The shrine stands right below its target, and is drawn there: in the box of its body, the
    // pixels its models make differ from what lies behind it (its static ring set beside it goes
    // with its models too).
    EXPECT_LE(std::fabs(run.ring[0] - run.target[0]), 0.05f) << "across";
    EXPECT_GT(run.ring[1], run.target[1]) << "below";
    EXPECT_LE(run.ring[1] - run.target[1], 0.3f) << "below";
    const uint32_t pixels = uint32_t(counts.width) * uint32_t(counts.height);
    EXPECT_GE(counts.shrinePixels, pixels / 200) << "of " << pixels << " in the frame";
    // Measured: 66 of the small frame's 14,400 (the ring set beside it about 270 more).
    EXPECT_GE(counts.aboutRing, pixels / 300)
        << counts.aboutRing << " of the " << counts.ringBox << " pixels of the body's box about ("
        << run.ring[0] << ", " << run.ring[1] << "); " << counts.shrinePixels << " in all";
    // Another view than the overview's, and after the stop the overview's again.
    EXPECT_GE(counts.trackedVsOverview, pixels / 10);
    EXPECT_TRUE(run.back) << "the game camera did not return to the overview";
    EXPECT_LE(run.backOffset, 0.01f);
    EXPECT_LE(counts.backVsOverview, pixels / 100) << counts.trackedVsOverview << " differed while tracked";
}

} // namespace
} // namespace tracked_camera_capture_boot
