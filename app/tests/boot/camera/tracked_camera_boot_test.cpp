// The level's track-to-frame camera in the running sample (the shared run "level",
// app/tests/sample_run.h). The part makes a named request for "CAM_Zez100_Track" (a tracked
// camera on the level's camera object whose one target is the shrine's "ShrineTop"); the game
// camera tweens from the overview to it over its one-second tween-in, and once it holds, the
// shrine's target projects through the main view inside the camera's safe zone (0.2 of the
// half-screen about the centre). Stopping the request tweens the game camera back to the
// overview before the part ends, so later turns look through the overview again. An earlier turn
// may leave the shrine's target let go of: the part activates it for its frames and leaves it as
// it found it.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/authored/camera_dynamic_state.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_view.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tracked_camera_boot {
namespace {

constexpr int kTurn = 53;
constexpr const char* kCamera = "CAM_Zez100_Track";
constexpr uint32_t kMostTweenFrames = 150; // the tween in (or back out) must end within these
constexpr uint32_t kHoldFrames = 20;       // frames looked at once the tween has ended
constexpr int kTrace = 12;

struct TrackedRun {
    bool done;
    bool found;     // the camera's client in the directory
    bool stateMade; // the blender made a track-to-frame state for it
    bool targeted;  // the state took the shrine's target as a boom and look target
    uint32_t entries;
    float tweenSeconds;   // the record's default tween-in time
    float secondsToTrack; // from the request until the output reached the tracked camera
    float quarterShare;   // how far the output had come a quarter of the tween-in in
    float trace[kTrace];  // the share at each twelfth of the tween-in
    bool monotonic;       // the share never fell by more than 0.01
    float worstOffset[2]; // the target's screen point from the centre while held (0..1 units)
    float trackedDepth;   // the tracked camera's depth to its pivot
    float secondsBack;    // from the stop until the output was the overview's again
    bool back;
    bool requestStopped;
    bool targetTurnedOn; // the shrine's target was off at the turn's start
    int32_t targetState; // the target's state and activity when the part stopped waiting
    bool targetActive;
    int32_t stateBefore;
    float firstSpan;            // the overview to the tracked camera on the first frame
    uint32_t firstEntries;      // the state's entries then
    bool heldState, heldTarget; // what the hold saw
    bool heldShrine;
    uint32_t shrineTargets, shrineTargetsActive;
};
TrackedRun g_run{};

enum class Phase { kBase, kTweenIn, kHold, kTweenOut, kDone };
Phase g_phase = Phase::kBase;
uint32_t g_frames = 0;
float g_seconds = 0.0f;
Vec4 g_base = Vec4_Zero(); // the overview's output position
wadContext* g_level = nullptr;
float g_lastShare = 0.0f;
camera::Target* g_shrineTarget = nullptr;
bool g_measuring = false;

float Distance(Vec4 a, Vec4 b) {
    const float x = Vec4_GetX(a) - Vec4_GetX(b), y = Vec4_GetY(a) - Vec4_GetY(b),
                z = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(x * x + y * y + z * z);
}

camera::Client* TrackedClient() {
    const CameraRegistryEntry* entry = CameraRegistry_FindByName(kCamera);
    return entry != nullptr && entry->camera != nullptr ? camera::Client_Of(entry->camera) : nullptr;
}

void Stop(camera::Blender* blender) {
    if (g_run.requestStopped || blender == nullptr) return;
    blender->StopCameraRequest(kCamera, nullptr, g_level);
    g_run.requestStopped = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    camera::Blender* blender = camera::Blender_Get();
    if (blender == nullptr) return;
    const float dt = FrameClock_TimeGroupStep(0);
    const Vec4 out = blender->GetOutputMatrix().r[3];
    camera::Client* client = TrackedClient();
    g_run.found = g_run.found || client != nullptr;
    auto* state =
        client != nullptr ? dynamic_cast<camera::TrackToFrameState*>(blender->FindState(client)) : nullptr;
    ++g_frames;
    switch (g_phase) {
    case Phase::kBase: {
        // The shrine's target may have been left off by an earlier turn: the part turns it on
        // for its frames (and off again after) and requests the camera once it is live.
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        if (g_shrineTarget == nullptr && shrine != nullptr)
            for (goClient* c = shrine->FirstClient(camera::kServerId); c != nullptr; c = c->objectLink)
                if (c->Kind() == camera::kClientKindTarget)
                    g_shrineTarget = static_cast<camera::Target*>(static_cast<dc::ClientBase*>(c));
        if (g_shrineTarget != nullptr && !g_shrineTarget->IsActive() && !g_run.targetTurnedOn) {
            // Off, or on but let go of: the target snaps on and the server activates it.
            g_run.stateBefore = g_shrineTarget->State;
            g_shrineTarget->State = camera::Target::kOff;
            g_shrineTarget->Enable();
            g_run.targetTurnedOn = true;
        }
        const bool live = camera::FindBestTargetOfObject(shrine) != nullptr;
        if (g_shrineTarget != nullptr)
            g_run.targetState = g_shrineTarget->State, g_run.targetActive = g_shrineTarget->IsActive();
        if (client == nullptr || !live) {
            if (g_frames > 60) g_phase = Phase::kDone; // no camera or no target: nothing to request
            break;
        }
        g_base = out;
        g_level =
            wadServer_Get() != nullptr ? wadServer_Get()->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
        g_run.tweenSeconds = client->data != nullptr ? client->data->DefaultTweenTime : 0.0f;
        blender->StartCameraRequest(kCamera, nullptr, g_level);
        g_phase = Phase::kTweenIn;
        g_frames = 0;
        g_seconds = 0.0f;
        g_run.monotonic = true;
        g_run.quarterShare = -1.0f;
        break;
    }
    case Phase::kTweenIn: {
        g_seconds += dt;
        if (state == nullptr) {
            if (g_frames > kMostTweenFrames) g_phase = Phase::kTweenOut;
            break;
        }
        g_run.stateMade = true;
        const Vec4 tracked = Mat44_Transform(state->Transform.r[3], state->Frame.Space);
        const float span = Distance(tracked, g_base);
        if (g_run.firstSpan == 0.0f)
            g_run.firstSpan = span, g_run.firstEntries = static_cast<uint32_t>(state->Targets.Count);
        // A state made this frame still stands where the blend started: nothing to measure yet.
        if (span < 0.05f) {
            if (g_frames > kMostTweenFrames) g_phase = Phase::kTweenOut;
            break;
        }
        const float share = 1.0f - Distance(out, tracked) / span;
        if (!g_measuring) g_lastShare = share, g_measuring = true;
        if (share < g_lastShare - 0.01f) g_run.monotonic = false;
        g_lastShare = share;
        if (g_run.tweenSeconds > 0.0f) {
            const int slot = static_cast<int>(g_seconds / g_run.tweenSeconds * kTrace);
            if (slot >= 0 && slot < kTrace && g_run.trace[slot] == 0.0f) g_run.trace[slot] = share;
            if (g_run.quarterShare < 0.0f && g_seconds >= 0.25f * g_run.tweenSeconds)
                g_run.quarterShare = share;
        }
        if (share >= 0.995f) {
            g_run.secondsToTrack = g_seconds;
            g_phase = Phase::kHold;
            g_frames = 0;
            g_run.worstOffset[0] = g_run.worstOffset[1] = 0.0f;
        } else if (g_frames > kMostTweenFrames) {
            g_phase = Phase::kTweenOut;
            g_frames = 0;
            g_seconds = 0.0f;
            Stop(blender);
        }
        break;
    }
    case Phase::kHold: {
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        camera::Target* target = camera::FindBestTargetOfObject(shrine);
        const camera::View* view = camera::GetView(1);
        g_run.heldState = g_run.heldState || state != nullptr;
        g_run.heldTarget = g_run.heldTarget || target != nullptr;
        g_run.heldShrine = g_run.heldShrine || shrine != nullptr;
        if (shrine != nullptr && g_frames == 1)
            for (goClient* c = shrine->FirstClient(camera::kServerId); c != nullptr; c = c->objectLink)
                if (c->Kind() == camera::kClientKindTarget) {
                    ++g_run.shrineTargets;
                    if (c->IsActive()) ++g_run.shrineTargetsActive;
                }
        if (state != nullptr && target != nullptr && view != nullptr) {
            for (const camera::TargetEntry* e = state->Targets.First; e != nullptr; e = e->Next)
                if (e->Target == target && (e->Kind & camera::kBoomTarget) != 0 &&
                    (e->Kind & camera::kLookTarget) != 0)
                    g_run.targeted = true;
            g_run.entries = static_cast<uint32_t>(state->Targets.Count);
            g_run.trackedDepth = camera::OrbitDepth(state->Frame.Orbit);
            const Vec4 p = view->WorldToScreenPoint(target->Position);
            g_run.worstOffset[0] = std::max(g_run.worstOffset[0], std::fabs(Vec4_GetX(p) - 0.5f));
            g_run.worstOffset[1] = std::max(g_run.worstOffset[1], std::fabs(Vec4_GetY(p) - 0.5f));
        }
        if (g_frames >= kHoldFrames) {
            Stop(blender);
            g_phase = Phase::kTweenOut;
            g_frames = 0;
            g_seconds = 0.0f;
        }
        break;
    }
    case Phase::kTweenOut:
        Stop(blender);
        g_seconds += dt;
        if (Distance(out, g_base) <= 0.01f) {
            g_run.back = true;
            g_run.secondsBack = g_seconds;
            g_phase = Phase::kDone;
        } else if (g_frames > kMostTweenFrames) {
            g_phase = Phase::kDone;
        }
        break;
    case Phase::kDone:
        Stop(blender);
        if (g_run.targetTurnedOn && g_shrineTarget != nullptr) {
            // Back as the turn found it: inactive, in its state.
            g_shrineTarget->State = camera::Target::kSnap;
            g_shrineTarget->Disable();
            g_shrineTarget->State = g_run.stateBefore;
        }
        g_run.done = true;
        break;
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "tracked camera", kTurn,
                            [] {
                                g_run = TrackedRun{};
                                g_phase = Phase::kBase;
                                g_frames = 0;
                                g_seconds = 0.0f;
                                g_level = nullptr;
                            },
                            &Observe, [] { return g_run.done; },
                            [](apptest::SampleRecord& record) { record.Put("tracked_camera.run", g_run); }});

TEST(TrackedCameraBoot, ANamedRequestTweensToTheTrackedCameraWhichFramesTheShrineAndBack) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<TrackedRun>("tracked_camera.run");
    ASSERT_TRUE(g_run.done) << "the part never came to its end";
    ASSERT_TRUE(g_run.found) << "no camera '" << kCamera << "' in the directory";
    ASSERT_TRUE(g_run.stateMade) << "the request made no track-to-frame state (the shrine's target "
                                 << (g_run.targetTurnedOn ? "turned on" : "on") << ", state "
                                 << g_run.targetState << ", active " << g_run.targetActive << ")";
    EXPECT_TRUE(g_run.requestStopped);
    EXPECT_NEAR(g_run.tweenSeconds, 1.0f, 1e-6f);
    // The output comes over from the overview along the tween, not at once.
    EXPECT_TRUE(g_run.monotonic);
    EXPECT_GT(g_run.quarterShare, 0.05f) << "a quarter in, the output is on its way";
    EXPECT_LT(g_run.quarterShare, 0.7f) << "a quarter in, it is not there yet";
    EXPECT_GE(g_run.secondsToTrack, 0.8f * g_run.tweenSeconds);
    EXPECT_LE(g_run.secondsToTrack, g_run.tweenSeconds + 0.1f);
    for (int i = 0; i < kTrace; ++i)
        RecordProperty("share" + std::to_string(i), std::to_string(g_run.trace[i]));
    // Held: the shrine's target is the state's boom and look target, in the safe zone.
    EXPECT_TRUE(g_run.targeted) << "entries " << g_run.entries << " (" << g_run.firstEntries << " at first, "
                                << g_run.firstSpan << " m from the overview; state " << g_run.heldState
                                << ", target " << g_run.heldTarget << ", shrine " << g_run.heldShrine
                                << " with " << g_run.shrineTargets << " targets, "
                                << g_run.shrineTargetsActive << " active)";
    EXPECT_LE(g_run.worstOffset[0], 0.1f + 0.01f) << "across";
    EXPECT_LE(g_run.worstOffset[1], 0.1f + 0.01f) << "down";
    EXPECT_GE(g_run.trackedDepth, 6.0f - 0.01f);
    EXPECT_LE(g_run.trackedDepth, 14.0f + 0.01f);
    // Stopped: back to the overview over the tween-out.
    EXPECT_TRUE(g_run.back) << "the game camera did not return to the overview";
    EXPECT_LE(g_run.secondsBack, 1.0f + 0.1f);
}

} // namespace
} // namespace tracked_camera_boot
