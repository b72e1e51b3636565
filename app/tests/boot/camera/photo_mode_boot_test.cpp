// Photo mode in the running sample (the shared run "level", app/tests/sample_run.h): asked for as
// the script host asks, it pauses the game and enters a frame later with its camera on the main
// view; the left stick flies the camera; a capture writes a PNG into the pictures folder and
// reports it finished; the exit gives the view back and the game runs again.
#include "app/flow/pause_manager.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "platform/input/pad_input_state.h"
#include "platform/time/frame_clock.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace photo_mode_boot {
namespace {

constexpr int kTurn = 37;
constexpr uint32_t kFramesOfTheTurn = 240;
constexpr int kMoveFrames = 30;

enum eStage : int32_t { kAsk, kWaitEntry, kMove, kCapture, kWaitCapture, kLeave, kAfter, kDone };

struct PhotoRun {
    bool done;
    bool pausedBeforeEntry; // the request paused the game before photo mode came on
    bool entered;
    bool frozen;          // the world's time factor was 0 while on
    bool cameraIsCurrent; // the photo camera drove the main view
    float moved;          // how far the stick flew the camera
    int32_t motionMode;
    bool captureFinished; // event 10124 came
    bool pngWritten;      // the file starts with the PNG signature
    bool captureFailed;   // photo mode said it wrote nothing
    bool stillCapturing;  // the capture did not end in its frames
    char path[256];
    bool left;
    bool viewGivenBack; // the main view's camera is no longer photo mode's
    bool running;       // the world runs again, unpaused
    int32_t stage;
};
PhotoRun g_run{};
int32_t g_stageFrames = 0;
float g_start[3] = {};
const camera::Client* g_photoCamera = nullptr;
uint32_t g_finishedBefore = 0;

float Position(int axis) {
    float f[4];
    Vec4_Store(photo::PhotoMode().cameraMatrix.r[3], f);
    return f[axis];
}

void Next(int32_t stage) {
    g_run.stage = stage;
    g_stageFrames = 0;
}

void Observe(const char* list, const char* step) {
    if (g_run.stage == kDone || !apptest::AtTheLevelsFrame(list, step)) return;
    ++g_stageFrames;
    photo::PhotoModeRecord& p = photo::PhotoMode();
    PadInputState* pad = PadInput_Player(0);
    switch (g_run.stage) {
    case kAsk:
        g_finishedBefore = UIEvents_PostedCountOf(photo::kEventCaptureFinished);
        photo::PhotoMode_RequestEnter();
        g_run.pausedBeforeEntry = UiPause_GetReason(1) && !photo::PhotoMode_IsActive();
        Next(kWaitEntry);
        break;
    case kWaitEntry:
        if (photo::PhotoMode_IsActive()) {
            g_run.entered = true;
            const camera::View* view = camera::GetView(1);
            g_photoCamera = p.camera;
            g_run.motionMode = p.cameraMotionMode;
            g_run.cameraIsCurrent = view != nullptr && view->CurrentClient == p.camera;
            g_run.frozen = WorldTimeFactor == 0.0f;
            for (int i = 0; i < 3; ++i) g_start[i] = Position(i);
            Next(kMove);
        } else if (g_stageFrames > 10) {
            Next(kDone);
        }
        break;
    case kMove:
        // The stick as the pad read left it, pushed forward for photo mode's update this frame.
        if (pad != nullptr) pad->sticks[kPadStickLeft].outUp = g_stageFrames < kMoveFrames ? 1.0f : 0.0f;
        if (g_stageFrames > kMoveFrames + 2) {
            float d2 = 0.0f;
            for (int i = 0; i < 3; ++i) d2 += (Position(i) - g_start[i]) * (Position(i) - g_start[i]);
            g_run.moved = std::sqrt(d2);
            Next(kCapture);
        }
        break;
    case kCapture:
        if (photo::PhotoMode_RequestCapture()) Next(kWaitCapture);
        break;
    case kWaitCapture:
        if (!photo::PhotoMode_IsCapturing()) {
            g_run.captureFailed = p.captureFailed;
            std::snprintf(g_run.path, sizeof g_run.path, "%s", p.lastCapturePath);
            g_run.captureFinished = UIEvents_PostedCountOf(photo::kEventCaptureFinished) > g_finishedBefore;
            if (std::FILE* f = std::fopen(p.lastCapturePath, "rb")) {
                unsigned char head[8] = {};
                g_run.pngWritten =
                    std::fread(head, 1, 8, f) == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
                std::fclose(f);
                std::remove(p.lastCapturePath);
            }
            Next(kLeave);
        } else if (g_stageFrames > 20) {
            g_run.stillCapturing = true;
            Next(kLeave);
        }
        break;
    case kLeave:
        photo::PhotoMode_Exit();
        g_run.left = !photo::PhotoMode_IsActive();
        Next(kAfter);
        break;
    case kAfter:
        if (g_stageFrames >= 5) {
            const camera::View* view = camera::GetView(1);
            g_run.viewGivenBack =
                view != nullptr && view->CurrentClient != nullptr && view->CurrentClient != g_photoCamera;
            g_run.running = WorldTimeFactor != 0.0f && !UiPause_GetReason(1) && !IsGameTimeStopped();
            Next(kDone);
        }
        break;
    default:
        break;
    }
}

const bool kJoined = apptest::JoinSampleRun({"level", "photo mode", kTurn,
                                             [] {
                                                 g_run = PhotoRun{};
                                                 g_stageFrames = 0;
                                             },
                                             &Observe,
                                             [] {
                                                 if (g_run.stage != kDone &&
                                                     apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) {
                                                     // Never leave the rest of the run frozen.
                                                     if (photo::PhotoMode_IsActive()) photo::PhotoMode_Exit();
                                                     g_run.stage = kDone;
                                                 }
                                                 return g_run.stage == kDone;
                                             },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_run.stage == kDone;
                                                 record.Put("photomode.run", g_run);
                                             }});

TEST(PhotoModeBoot, EntersPausedFliesCapturesAndLeavesTheGameRunning) {
    WYRM_SAMPLE_RUN(record, "level");
    const PhotoRun run = record.Get<PhotoRun>("photomode.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    EXPECT_TRUE(run.pausedBeforeEntry);
    ASSERT_TRUE(run.entered) << "stage " << run.stage;
    EXPECT_TRUE(run.frozen);
    EXPECT_TRUE(run.cameraIsCurrent);
    EXPECT_GT(run.moved, 0.1f) << "motion mode " << run.motionMode;
    EXPECT_FALSE(run.stillCapturing);
    EXPECT_FALSE(run.captureFailed);
    EXPECT_TRUE(run.captureFinished);
    EXPECT_TRUE(run.pngWritten) << run.path;
    EXPECT_TRUE(run.left);
    EXPECT_TRUE(run.viewGivenBack);
    EXPECT_TRUE(run.running);
}

} // namespace
} // namespace photo_mode_boot
