// The hero's camera in the running sample (the shared run "level", app/tests/sample_run.h). The
// tuning record names "CAM_Hero" first among its default cameras, above the overview camera; it is
// a player camera, so it is offered only while the hero is shown with a camera target on. Its turn
// comes after the hero's own checks: a hero still hidden is shown through the player's respawn. The
// run looks through the overview camera (booted as with `--overview`); the part lets the player camera
// in again, and the hero's camera target "HeroTop" is on by default; all is undone at the end.
// The game camera then runs "CAM_Hero" as its primary camera, its pivot on the hero's active
// camera-target point, and the first controller (an XInput pad plugged in for the part), its right
// stick held fully right, turns it around the hero at the control block's top speed.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_control.h"
#include "platform/input/pad_input_state.h"
#include "platform/time/frame_clock.h"
#include "shim/xinput/xinput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace player_camera_boot {
namespace {

constexpr int kTurn = 26;                   // after the hero is enabled (turn 25)
constexpr uint32_t kMostFramesToStart = 90; // for the game camera to run the hero's camera
// The controller plugged in is found by polling: the XInput back end probes one empty slot a
// second of real time, in turn, so slot 0 may take four seconds however fast the frames run.
constexpr uint32_t kMostFramesForThePad = 150;
constexpr double kMostSecondsForThePad = 6.0;
constexpr uint32_t kRampFrames = 20; // the stick's momentum reaches the top speed in 0.2 s
constexpr uint32_t kMeasuredFrames = 30;

struct PlayerCameraRun {
    bool done;
    bool heroShownBefore; // hero3's enable had shown it already
    bool heroShown;
    bool targetTurnedOn; // the part turned the hero's camera target on
    bool overviewOnly;   // the run kept the overview camera until the part let the player camera in
    bool started;        // the game camera ran "CAM_Hero" as its primary camera
    char primary[56];    // its primary camera then
    char previous[56];   // and the one before it
    bool playerRecord;   // "CAM_Hero" is a player camera with orbit and tilt controls, follow, two keys
    uint32_t pitchKeys;
    int32_t priority, overviewPriority;
    float pivot[3], targetPoint[3], heroPosition[3];
    bool activeTarget;
    float facing;                    // the view's cosine to the pivot (horizontally)
    float eye[3], look[3], orbit[4]; // the camera, its view and the orbit's view and pivot yaw, pitch
    float distance;
    bool stickRead;
    float stick;
    float recordSpeed, recordMaxVelocity, userScale; // the orbit control's record and the user scale
    float speed, maxVelocity, threshold;             // its resolved block in the game camera's frame
    float stickMeasured;                             // the stick while measured
    float turned, seconds;
    bool released;
    uint32_t runState; // the game camera's, if it never took the hero's camera
    int32_t targets;
    bool targetRegistered;
};
PlayerCameraRun g_run{};

enum class Phase { kShow, kStart, kPad, kRamp, kMeasure, kRelease, kDone };
Phase g_phase = Phase::kShow;
uint32_t g_frames = 0;
float g_lastYaw = 0.0f;
std::chrono::steady_clock::time_point g_padPluggedAt;

void Store(float out[3], Vec4 v) {
    out[0] = Vec4_GetX(v), out[1] = Vec4_GetY(v), out[2] = Vec4_GetZ(v);
}

goSoldier* Hero() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

void LookAtTheRecord() {
    const CameraRegistryEntry* hero = CameraRegistry_FindByName("CAM_Hero");
    const CameraRegistryEntry* overview = CameraRegistry_FindByName("CAM_Zez100_Overview");
    const camera::Client* client = hero != nullptr ? camera::Client_Of(hero->camera) : nullptr;
    const camera::Client* other = overview != nullptr ? camera::Client_Of(overview->camera) : nullptr;
    if (client == nullptr || other == nullptr) return;
    const dc::tPlayerCamera* d = client->AsPlayer();
    g_run.priority = client->data->Priority;
    g_run.overviewPriority = other->data->Priority;
    if (d == nullptr) return;
    if (d->PitchAdjust != nullptr) (void)client->RecordView().Elements(d->PitchAdjust->Key, &g_run.pitchKeys);
    g_run.playerRecord = d->OrbitControl != nullptr && d->TiltControl != nullptr && d->Follow != nullptr;
    if (d->OrbitControl != nullptr) {
        g_run.recordSpeed = d->OrbitControl->RotationSpeed;
        g_run.recordMaxVelocity = d->OrbitControl->RotationMaxVelocity;
        float vertical = 1.0f;
        camera::UserControlScale(d->OrbitControl->ControlType, false, &g_run.userScale, &vertical);
    }
}

void LookAtTheFrame(const camera::Blender& blender, goSoldier* hero) {
    const Vec4 pivot = blender.Output().Orbit.Pivot;
    Store(g_run.pivot, pivot);
    g_run.activeTarget = goSoldier_GetActiveCameraTarget(hero) != nullptr;
    Vec4 point;
    hero->GetCameraTargetPoint(&point);
    Store(g_run.targetPoint, point);
    Mat44 world;
    hero->gameObject->transform.GetWorldMatrix(&world);
    Store(g_run.heroPosition, world.r[3]);
    const Mat44 m = blender.GetOutputMatrix();
    const float dx = Vec4_GetX(pivot) - Vec4_GetX(m.r[3]), dz = Vec4_GetZ(pivot) - Vec4_GetZ(m.r[3]);
    const float dy = Vec4_GetY(pivot) - Vec4_GetY(m.r[3]);
    const float h = std::sqrt(dx * dx + dz * dz);
    const float fx = -Vec4_GetX(m.r[2]), fz = -Vec4_GetZ(m.r[2]);
    const float fh = std::sqrt(fx * fx + fz * fz);
    g_run.facing = h > 1e-3f && fh > 1e-3f ? (fx * dx + fz * dz) / (h * fh) : 0.0f;
    g_run.distance = std::sqrt(h * h + dy * dy);
    Store(g_run.eye, m.r[3]);
    Store(g_run.look, Vec4_Scale(m.r[2], -1.0f));
    const camera::Orbit& o = blender.Output().Orbit;
    g_run.orbit[0] = o.ViewYaw, g_run.orbit[1] = o.PivotYaw, g_run.orbit[2] = o.ViewPitch,
    g_run.orbit[3] = o.PivotPitch;
}

void SetRightStick(int16_t x) {
    xinput::XINPUT_GAMEPAD pad{};
    pad.sThumbRX = x;
    xinput::Device_SetGamepad(0, pad);
}

void Observe(const char* list, const char* step) {
    if (g_phase == Phase::kDone || std::strcmp(list, "frame") != 0 ||
        std::strcmp(step, "NavQuestsAnimTicks") != 0 || apptest::WaitingForTheLevel())
        return;
    camera::Blender* blender = camera::Blender_Get();
    goSoldier* hero = Hero();
    if (blender == nullptr || hero == nullptr || hero->gameObject == nullptr) {
        g_phase = Phase::kDone;
        return;
    }
    ++g_frames;
    switch (g_phase) {
    case Phase::kShow:
        g_run.heroShownBefore = (hero->stateWord & kCreatureStateHidden) == 0;
        SetRightStick(0); // the controller plugged in, at rest, while the camera starts
        // The run kept the overview camera; "HeroTop" is on by default (turned on by name, for the
        // part only, were it not).
        g_run.overviewOnly = CameraServices_OverviewOnly();
        CameraServices_SetOverviewOnly(false);
        g_run.targetTurnedOn = goSoldier_GetActiveCameraTarget(hero) == nullptr;
        if (g_run.targetTurnedOn) (void)hero->EnableCameraTargetsByName("HeroTop");
        if (!g_run.heroShownBefore) g_player->OnRespawn();
        g_run.heroShown = (hero->stateWord & kCreatureStateHidden) == 0;
        LookAtTheRecord();
        g_phase = Phase::kStart;
        g_frames = 0;
        break;
    case Phase::kStart:
        if (blender->IsRunning() && std::strcmp(blender->PrimaryName(), "CAM_Hero") == 0) {
            g_run.started = true;
            std::snprintf(g_run.primary, sizeof g_run.primary, "%s", blender->PrimaryName());
            std::snprintf(g_run.previous, sizeof g_run.previous, "%s", blender->PreviousPrimaryName());
            LookAtTheFrame(*blender, hero);
            SetRightStick(32767);
            g_padPluggedAt = std::chrono::steady_clock::now();
            g_phase = Phase::kPad;
            g_frames = 0;
        } else if (g_frames >= kMostFramesToStart) {
            std::snprintf(g_run.primary, sizeof g_run.primary, "%s", blender->PrimaryName());
            g_run.runState = blender->RunState();
            g_run.targetRegistered = goSoldier_GetActiveCameraTarget(hero) != nullptr;
            g_run.targets = 0;
            for (goClient* c = hero->gameObject->FirstClient(camera::kServerId); c != nullptr;
                 c = c->objectLink)
                if (c->Kind() == camera::kClientKindTarget) ++g_run.targets;
            g_phase = Phase::kRelease;
        }
        break;
    case Phase::kPad: {
        const PadInputState* pad = PadInput_Player(0);
        const float stick = pad != nullptr ? pad->sticks[kPadStickRight].outX : 0.0f;
        // Held: the same deflection two frames running.
        const bool held = stick > 0.5f && stick == g_run.stick;
        g_run.stick = stick;
        if (held) {
            g_run.stickRead = true;
            g_phase = Phase::kRamp;
            g_frames = 0;
        } else if (g_frames >= kMostFramesForThePad &&
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - g_padPluggedAt).count() >
                       kMostSecondsForThePad) {
            g_phase = Phase::kRelease;
        }
        break;
    }
    case Phase::kRamp:
        if (g_frames >= kRampFrames) {
            g_lastYaw = blender->ControlRotation();
            g_phase = Phase::kMeasure;
            g_frames = 0;
        }
        break;
    case Phase::kMeasure: {
        const float yaw = blender->ControlRotation();
        g_run.turned += camera::WrapDegrees(yaw - g_lastYaw);
        g_run.seconds += FrameClock_TimeGroupStep(0);
        g_lastYaw = yaw;
        g_run.maxVelocity = blender->Output().OrbitControl.RotationMaxVelocity;
        g_run.speed = blender->Output().OrbitControl.RotationSpeed;
        g_run.threshold = blender->Output().OrbitControl.RotationMaxThreshold;
        g_run.stickMeasured = PadInput_Player(0)->sticks[kPadStickRight].outX;
        if (g_frames >= kMeasuredFrames) g_phase = Phase::kRelease;
        break;
    }
    case Phase::kRelease:
        SetRightStick(0);
        xinput::Device_Disconnect(0);
        if (g_run.targetTurnedOn) (void)hero->DisableCameraTargetsByName("HeroTop");
        if (!g_run.heroShownBefore) hero->stateWord |= kCreatureStateHidden;
        CameraServices_SetOverviewOnly(g_run.overviewOnly);
        g_run.released = true;
        g_phase = Phase::kDone;
        break;
    case Phase::kDone:
        break;
    }
}

const bool kJoined = apptest::JoinSampleRun({"level", "player camera", kTurn,
                                             [] {
                                                 g_run = PlayerCameraRun{};
                                                 g_phase = Phase::kShow;
                                                 g_frames = 0;
                                             },
                                             &Observe, [] { return g_phase == Phase::kDone; },
                                             [](apptest::SampleRecord& record) {
                                                 if (g_phase != Phase::kDone) xinput::Device_Disconnect(0);
                                                 g_run.done = g_phase == Phase::kDone;
                                                 record.Put("playercamera.run", g_run);
                                             }});

TEST(PlayerCameraBoot, TheHerosCameraTurnsAroundTheHeroWithTheRightStick) {
    WYRM_SAMPLE_RUN(record, "level");
    const PlayerCameraRun run = record.Get<PlayerCameraRun>("playercamera.run");
    ASSERT_TRUE(run.done) << "the part's turn came and it finished";
    EXPECT_TRUE(run.released);
    ASSERT_TRUE(run.heroShown) << "the hero is shown for its camera";
    EXPECT_TRUE(run.playerRecord) << "\"CAM_Hero\": orbit and tilt controls and a follow record";
    EXPECT_EQ(run.pitchKeys, 2u);
    EXPECT_GT(run.priority, run.overviewPriority) << "above the overview camera";
    ASSERT_TRUE(run.started) << "the game camera's primary camera stayed '" << run.primary << "' (run state "
                             << run.runState << "; the hero's camera targets " << run.targets
                             << (run.targetRegistered ? ", one registered)" : ", none registered)");
    EXPECT_STREQ(run.primary, "CAM_Hero");
    EXPECT_STREQ(run.previous, "CAM_Zez100_Overview") << "it took over from the overview camera";
    EXPECT_TRUE(run.overviewOnly) << "the run looked through the overview camera until the part";
    EXPECT_FALSE(run.targetTurnedOn) << "\"HeroTop\" is on by default";
    // The pivot is the hero's active camera-target point ("HeroTop", 1.5 above it).
    EXPECT_TRUE(run.activeTarget);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(run.pivot[i], run.targetPoint[i], 1e-3f) << i;
    EXPECT_NEAR(run.targetPoint[1] - run.heroPosition[1], 1.5f, 1e-3f);
    EXPECT_GT(run.facing, 0.99f) << "the camera looks at the hero: from (" << run.eye[0] << ", " << run.eye[1]
                                 << ", " << run.eye[2] << ") along (" << run.look[0] << ", " << run.look[1]
                                 << ", " << run.look[2] << ") to (" << run.pivot[0] << ", " << run.pivot[1]
                                 << ", " << run.pivot[2] << "); orbit " << run.orbit[0] << " " << run.orbit[1]
                                 << " " << run.orbit[2] << " " << run.orbit[3];
    EXPECT_GT(run.distance, 1.0f);
    // The right stick held right: the yaw falls at the stick's share of the control speed (its
    // top speed past the threshold), both with the user's speed step.
    ASSERT_TRUE(run.stickRead) << "the controller's right stick read " << run.stick;
    EXPECT_NEAR(run.speed, run.recordSpeed * run.userScale, 1e-3f) << "the user's speed step";
    EXPECT_NEAR(run.maxVelocity, run.recordMaxVelocity * run.userScale, 1e-3f);
    EXPECT_FLOAT_EQ(run.stickMeasured, run.stick) << "the stick stayed where it was";
    const float expected = run.stick > run.threshold ? run.maxVelocity : run.stick * run.speed;
    ASSERT_GT(run.seconds, 0.0f);
    EXPECT_NEAR(run.turned / run.seconds, -expected, 0.02f * expected)
        << run.turned << " degrees in " << run.seconds << " s at stick " << run.stick;
}

} // namespace
} // namespace player_camera_boot
