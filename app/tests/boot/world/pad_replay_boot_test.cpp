// The sample's pad replay in the running sample (the shared run "level", app/tests/sample_run.h).
// At its turn the part loads data/sample/replay/pad-player.replay through the loader `--replay`
// uses, counts the replay's frames from then on, and lets the replay pad (the back end a replay's
// pad lines put in the XInput pads' place) join the pad list, where its first input makes it the
// players' pad. The replay's early lines (before its sticks move) are played at once.
//
// Turn 31 watches the hero while the replay's left stick moves it: the player's update runs every
// frame, and once a scripted stick has been held a few frames the hero's move input answers it:
// the locomotion record's desired move vector points along the stick in the game camera's ground
// frame with the stick's deflection, its speed class is the deflection's, and the move button word
// holds no stale bit; then the two face buttons the sample's control map ("CTRL_Systems") maps to
// jump and interact reach the move button word while they are held, and leave it once released.
// Turn 32 watches the game camera "CAM_Hero" while the replay's right stick turns it: the yaw
// moves at the speed its orbit control resolves to (`ResolveControlSpeeds`: the stick's share of
// `RotationSpeed`, or `RotationMaxVelocity` past the threshold) and the pivot is the hero's active
// camera-target point. The part puts the hero back where it stood, lets the
// overview camera back in and takes the replay pad out again; it ends the replay before its quit.
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/window/input_replay.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_input.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_player_state.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/input/replay_pad.h"
#include "platform/time/frame_clock.h"
#include "render/fx/curves/fx_curves.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace pad_replay_boot {
namespace {

constexpr int kMoveTurn = 31; // after the hero's camera check (turn 26) and the level's own turns
constexpr int kCameraTurn = 32;
constexpr const char* kReplayPath = WYRM_SOURCE_ROOT "/data/sample/replay/pad-player.replay";
constexpr uint32_t kLeadIn = 6;        // replay frames played before the first stick line
constexpr uint32_t kSettleFrames = 16; // a scripted stick held this long has reached the hero
constexpr uint32_t kRampFrames = 20;   // and this long the camera's turn is at its speed (0.2 s)
constexpr uint32_t kMostFrames = 600;  // replay frames the part waits for the camera at most
constexpr int32_t kMostSamples = 640;
constexpr uint32_t kPadLag = 2; // a line is posted at its frame's end and read at a later pad read
// The face buttons of the pad sample the control map gives the follow system: bottom to jump,
// left to interact.
constexpr uint32_t kJumpButton = 0x40, kInteractButton = 0x80;

// What the replay holds on pad 0 at one of its frames.
struct Scripted {
    bool connected;
    uint32_t buttons;
    int32_t left[2], right[2]; // thousandths, y downwards
    uint32_t since;            // the replay frame of the line that set it
};

// One watched frame.
struct Sample {
    uint32_t replayFrame;
    Scripted script;
    bool settled;           // the script held still for kSettleFrames
    uint32_t buttonsBefore; // the buttons of the script's line before this one
    bool updated;           // goPlayer::Update ran this frame
    bool heroCamera;        // the game camera ran "CAM_Hero"
    float desired[4];       // the locomotion record's desired move vector (w the deflection)
    float speedClass;
    uint32_t buttons;                       // the move button word
    uint32_t updateButtons;                 // and as the player's update left it, before the creatures'
    float left[3];                          // the players' left stick: x, up, magnitude
    float right;                            // the right stick's x
    float cameraRight[3], cameraForward[3]; // the game camera's ground frame the player's update read
    float yaw;                              // the control record's rotation
    float dt;
    float pivot[3], targetPoint[3];
    float facing[3]; // the hero's, its world matrix's -z
};

struct PadReplayRun {
    bool done, released;
    bool loaded, replayPad, padCurrent; // the replay loaded, its pad made and the players' pad
    bool heroShown, activeTarget;
    uint32_t digitalMappings; // the player's control system's, from the sample's "CTRL_Systems"
    bool playersController;   // the player's control system is pad 0's controller
    char primary[56];
    // The orbit control of "CAM_Hero" as ResolveControlSpeeds gives it.
    bool orbitRecord;
    float speed, maxVelocity, threshold;
    float restoredDistance; // how far from where it stood the hero ended up after the part
    // The streamed packages' curves by name.
    bool curveFound, curveIsTheLevels, noCurveForEmpty, noCurveForUnknown;
    int32_t samples;
    Sample sample[kMostSamples];
};
PadReplayRun g_run{};

enum class Phase { kStart, kMove, kCamera, kRelease, kDone };
Phase g_phase = Phase::kStart;
InputReplay g_script{};
uint32_t g_start = 0;      // the game frame of the replay's frame 0
uint32_t g_firstStick = 0; // the replay frame of the first line that moves a stick
uint32_t g_lastStick = 0;  // and of the last line before the pad goes off (the sticks released)
bool g_overviewOnly = false, g_heroShownBefore = false;
HwPad* g_pad = nullptr;
uint32_t g_updateButtons = 0; // the hero's move button word once the behaviours have run
// The game camera's ground frame as the last watched frame left it, which is the one the player's
// update reads in the next: the camera moves after it, following a hero who turns.
struct CameraGround {
    uint32_t frame = 0;
    float forward[3] = {}, right[3] = {};
} g_cameraLeft;
Mat44 g_heroWorld = Mat44_Identity();

void Store(float out[3], Vec4 v) {
    out[0] = Vec4_GetX(v), out[1] = Vec4_GetY(v), out[2] = Vec4_GetZ(v);
}

goSoldier* Hero() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

bool ReadScript() {
    std::ifstream file(kReplayPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string bytes = text.str();
    char error[128];
    if (!InputReplay_Parse(bytes.data(), bytes.size(), &g_script, error, sizeof error)) return false;
    for (uint32_t i = 0; i < g_script.count; ++i) {
        const ReplayEvent& e = g_script.events[i];
        if (e.kind != eReplayKind::kPad || e.values[0] != 0 || e.values[1] < 0) continue;
        const bool moves = e.values[2] != 0 || e.values[3] != 0 || e.values[4] != 0 || e.values[5] != 0;
        if (moves && g_firstStick == 0) g_firstStick = e.frame;
        g_lastStick = e.frame;
    }
    return g_firstStick > 0;
}

Scripted ScriptAt(uint32_t frame) {
    Scripted s{};
    for (uint32_t i = 0; i < g_script.count && g_script.events[i].frame <= frame; ++i) {
        const ReplayEvent& e = g_script.events[i];
        if (e.kind != eReplayKind::kPad || e.values[0] != 0) continue;
        s = Scripted{};
        s.since = e.frame;
        if (e.values[1] < 0) continue;
        s.connected = true;
        s.buttons = static_cast<uint32_t>(e.values[1]);
        s.left[0] = int32_t(e.values[2]), s.left[1] = int32_t(e.values[3]);
        s.right[0] = int32_t(e.values[4]), s.right[1] = int32_t(e.values[5]);
    }
    return s;
}

void LookAtTheCurves() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    fxNurbsCurve* found = camera::FindCurveByName("Shrine");
    g_run.curveFound = found != nullptr;
    g_run.curveIsTheLevels =
        found != nullptr && level != nullptr && found == fxNurbsCurve_Find("Shrine", level);
    g_run.noCurveForEmpty =
        camera::FindCurveByName("") == nullptr && camera::FindCurveByName(nullptr) == nullptr;
    g_run.noCurveForUnknown = camera::FindCurveByName("NoSuchRail") == nullptr;
}

void LookAtTheOrbitControl() {
    const CameraRegistryEntry* entry = CameraRegistry_FindByName("CAM_Hero");
    const camera::Client* client = entry != nullptr ? camera::Client_Of(entry->camera) : nullptr;
    const dc::tPlayerCamera* d = client != nullptr ? client->AsPlayer() : nullptr;
    if (d == nullptr || d->OrbitControl == nullptr) return;
    camera::ControlParams block;
    camera::ControlParams_Reset(&block);
    camera::ResolveControlSpeeds(&block, d->OrbitControl);
    g_run.orbitRecord = true;
    g_run.speed = block.RotationSpeed;
    g_run.maxVelocity = block.RotationMaxVelocity;
    g_run.threshold = block.RotationMaxThreshold;
}

void Start(goSoldier* hero) {
    g_heroShownBefore = (hero->stateWord & kCreatureStateHidden) == 0;
    if (!g_heroShownBefore) g_player->OnRespawn();
    g_run.heroShown = (hero->stateWord & kCreatureStateHidden) == 0;
    if (const ws::Controller* control = g_player->controlSystem) {
        g_run.digitalMappings = control->ControlTables().digitalCount;
        g_run.playersController = control == VehicleControl_Controller(0);
    }
    hero->gameObject->transform.GetWorldMatrix(&g_heroWorld);
    g_overviewOnly = CameraServices_OverviewOnly();
    CameraServices_SetOverviewOnly(false);
    LookAtTheCurves();
    LookAtTheOrbitControl();
    // The replay as `--replay` loads it; its frames from now on, the lead-in before its first
    // stick line played at once.
    g_run.loaded = ReadScript() && InputReplay_Load(kReplayPath);
    if (!g_run.loaded) return;
    g_start = Frame_Number() + kLeadIn - std::min(g_firstStick, Frame_Number() + kLeadIn);
    InputReplay_StartAt(g_start);
    // The back end `--replay` makes for the XInput pads once its replay has pad lines.
    g_pad = Pads_Services().makeXInputPad != nullptr ? Pads_Services().makeXInputPad() : nullptr;
    g_run.replayPad = dynamic_cast<ReplayPad*>(g_pad) != nullptr;
    if (g_pad != nullptr && (!g_pad->Init() || !AddOrRaisePad(g_pad))) {
        delete g_pad;
        g_pad = nullptr;
    }
}

void Release(goSoldier* hero) {
    InputReplay_Reset(); // the replay's quit never comes
    if (g_pad != nullptr) {
        RemovePad(g_pad);
        delete g_pad;
        g_pad = nullptr;
    }
    if (hero != nullptr) {
        // Back where it stood, at rest.
        hero->locomotionInput.desiredMove = Vec4_Zero();
        hero->locomotionInput.speedClass = 0.0f;
        hero->Teleport(g_heroWorld, 0);
        Mat44 now;
        hero->gameObject->transform.GetWorldMatrix(&now);
        g_run.restoredDistance = Vec4_GetX(Vec4_Length3(Vec4_Sub(now.r[3], g_heroWorld.r[3])));
        if (!g_heroShownBefore) hero->stateWord |= kCreatureStateHidden;
    }
    CameraServices_SetOverviewOnly(g_overviewOnly);
    g_run.released = true;
}

void Watch(const camera::Blender& blender, goSoldier* hero, uint32_t replayFrame) {
    if (g_run.samples >= kMostSamples) return;
    Sample& s = g_run.sample[g_run.samples++];
    s.replayFrame = replayFrame;
    s.script = ScriptAt(replayFrame);
    s.settled = replayFrame >= s.script.since + kSettleFrames && s.script.since > 0;
    s.buttonsBefore = s.script.since > 0 ? ScriptAt(s.script.since - 1).buttons : 0;
    s.updated = (g_player->playerFlags & kPlayerFlagUpdated) != 0;
    s.heroCamera = blender.IsRunning() && std::strcmp(blender.PrimaryName(), "CAM_Hero") == 0;
    const Vec4 d = hero->locomotionInput.desiredMove;
    s.desired[0] = Vec4_GetX(d), s.desired[1] = Vec4_GetY(d), s.desired[2] = Vec4_GetZ(d),
    s.desired[3] = Vec4_GetW(d);
    s.speedClass = hero->locomotionInput.speedClass;
    s.buttons = hero->GetMoveState() != nullptr ? hero->GetMoveState()->buttons : ~0u;
    s.updateButtons = g_updateButtons;
    if (const PadInputState* pad = PadInput_Player(0)) {
        const PadStick& l = pad->sticks[kPadStickLeft];
        s.left[0] = l.outX, s.left[1] = l.outUp, s.left[2] = l.magnitude;
        s.right = pad->sticks[kPadStickRight].outX;
    }
    const Mat44 m = blender.GetOutputMatrix();
    const float fx = -Vec4_GetX(m.r[2]), fz = -Vec4_GetZ(m.r[2]);
    const float fh = std::sqrt(fx * fx + fz * fz);
    CameraGround now;
    now.frame = replayFrame;
    if (fh > 1e-4f) {
        now.forward[0] = fx / fh, now.forward[2] = fz / fh;
        now.right[0] = -fz / fh, now.right[2] = fx / fh; // forward turned a quarter clockwise
    }
    const CameraGround& read = g_cameraLeft.frame + 1 == replayFrame ? g_cameraLeft : now;
    std::copy(read.forward, read.forward + 3, s.cameraForward);
    std::copy(read.right, read.right + 3, s.cameraRight);
    g_cameraLeft = now;
    s.yaw = blender.ControlRotation();
    s.dt = FrameClock_TimeGroupStep(0);
    Store(s.pivot, blender.Output().Orbit.Pivot);
    Vec4 point;
    hero->GetCameraTargetPoint(&point);
    Store(s.targetPoint, point);
    Mat44 world;
    hero->gameObject->transform.GetWorldMatrix(&world);
    Store(s.facing, Vec4_Neg(world.r[2]));
}

bool RightStickOnly(const Scripted& s) {
    return s.connected && s.left[0] == 0 && s.left[1] == 0 && (s.right[0] != 0 || s.right[1] != 0);
}

void Observe(const char* list, const char* step) {
    if (g_phase == Phase::kDone || std::strcmp(list, "frame") != 0 || apptest::WaitingForTheLevel()) return;
    // The player's update runs in the behaviours' stages: its flag is cleared before them.
    if (std::strcmp(step, "StartPadRead") == 0 && g_player != nullptr) {
        g_player->playerFlags &= ~kPlayerFlagUpdated;
        return;
    }
    // The player's update ran in the behaviours; the creatures' locomotion pass clears the word
    // again once it has taken it.
    if (std::strcmp(step, "CreaturesAndLateGameplay") == 0) {
        const goSoldier* hero = Hero();
        g_updateButtons =
            hero != nullptr && hero->GetMoveState() != nullptr ? hero->GetMoveState()->buttons : ~0u;
        return;
    }
    if (std::strcmp(step, "NavQuestsAnimTicks") != 0) return;
    camera::Blender* blender = camera::Blender_Get();
    goSoldier* hero = Hero();
    if (blender == nullptr || hero == nullptr || hero->gameObject == nullptr) {
        if (g_phase != Phase::kStart) Release(hero);
        g_phase = Phase::kDone;
        return;
    }
    if (g_phase == Phase::kStart) {
        Start(hero);
        g_phase = g_run.loaded && g_pad != nullptr ? Phase::kMove : Phase::kRelease;
        return;
    }
    if (g_phase == Phase::kRelease) {
        Release(hero);
        g_phase = Phase::kDone;
        return;
    }
    const uint32_t replayFrame = Frame_Number() - g_start;
    g_run.padCurrent = g_run.padCurrent || Pads_CurrentPad() == g_pad;
    g_run.activeTarget = goSoldier_GetActiveCameraTarget(hero) != nullptr;
    std::snprintf(g_run.primary, sizeof g_run.primary, "%s", blender->PrimaryName());
    Watch(*blender, hero, replayFrame);
    const Scripted now = ScriptAt(replayFrame);
    // The move turn ends once the right stick alone turns the camera; the camera turn once the
    // sticks' last release has settled, before the pad goes off and the replay would quit.
    if (g_phase == Phase::kMove && RightStickOnly(now)) g_phase = Phase::kCamera;
    const bool last = replayFrame >= g_lastStick + kSettleFrames;
    if (last || replayFrame >= g_firstStick + kMostFrames || g_run.samples >= kMostSamples)
        g_phase = Phase::kRelease;
}

void Finish(apptest::SampleRecord& record) {
    if (g_phase != Phase::kDone) {
        InputReplay_Reset();
        if (g_pad != nullptr) RemovePad(g_pad);
        delete g_pad;
        g_pad = nullptr;
    }
    g_run.done = g_phase == Phase::kDone;
    record.Put("padreplay.run", g_run);
}

const bool kJoinedMove = apptest::JoinSampleRun(
    {"level", "pad replay: the hero's move input", kMoveTurn,
     [] {
         g_run = PadReplayRun{};
         g_phase = Phase::kStart;
         g_firstStick = g_lastStick = 0;
         g_cameraLeft = CameraGround{};
     },
     &Observe, [] { return g_phase != Phase::kStart && g_phase != Phase::kMove; }, &Finish});
// The camera turn's part watches nothing itself: the move turn's part runs on through it.
const bool kJoinedCamera = apptest::JoinSampleRun(
    {"level", "pad replay: the hero's camera", kCameraTurn, nullptr, [](const char*, const char*) {},
     [] { return g_phase == Phase::kDone; }, [](apptest::SampleRecord&) {}});

float Dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(PadReplayBoot, TheReplaysLeftStickDrivesTheHerosMoveInput) {
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<PadReplayRun>("padreplay.run");
    ASSERT_TRUE(run.done) << "the part's turns came and it finished";
    EXPECT_TRUE(run.released);
    ASSERT_TRUE(run.loaded) << kReplayPath << " loads through the replay loader";
    ASSERT_TRUE(run.replayPad) << "its pad lines put the replay pad in the XInput pads' place";
    EXPECT_TRUE(run.padCurrent) << "the replay pad's input made it the players' pad";
    ASSERT_TRUE(run.heroShown);
    EXPECT_TRUE(run.activeTarget)
        << "the hero's camera target is on: the player's update does not stop at once";
    int32_t updated = 0, moving = 0, classes[2] = {}, resting = 0;
    for (int32_t i = 0; i < run.samples; ++i) {
        const Sample& s = run.sample[i];
        updated += s.updated ? 1 : 0;
        if (!s.settled || !s.script.connected) continue;
        SCOPED_TRACE(testing::Message()
                     << "replay frame " << s.replayFrame << ": left stick " << s.script.left[0] << ", "
                     << s.script.left[1] << " (the pad reads " << s.left[0] << ", " << s.left[1] << ")");
        EXPECT_EQ(s.buttons & kMoveButtonsCleared, 0u) << "no button held: no stale move button bit";
        EXPECT_EQ(s.updateButtons & kMoveButtonsCleared, 0u) << "nor as the player's update leaves the word";
        const bool deflected = s.script.left[0] != 0 || s.script.left[1] != 0;
        if (!deflected) {
            ++resting;
            EXPECT_EQ(s.desired[3], 0.0f) << "at rest: no deflection";
            EXPECT_EQ(s.speedClass, 0.0f);
            continue;
        }
        ++moving;
        ASSERT_TRUE(s.heroCamera) << "the hero's camera is the game camera while it moves";
        // Along the stick in the camera's ground frame: right is the camera's right, up its
        // forward.
        const float x = s.left[0], up = s.left[1];
        float expected[3];
        for (int k = 0; k < 3; ++k) expected[k] = x * s.cameraRight[k] + up * s.cameraForward[k];
        const float length = std::sqrt(Dot3(expected, expected));
        ASSERT_GT(length, 0.1f) << "the pad's stick is past its dead zone";
        for (float& e : expected) e /= length;
        EXPECT_GT(Dot3(s.desired, expected), 0.999f)
            << "desired (" << s.desired[0] << ", " << s.desired[1] << ", " << s.desired[2] << ") for ("
            << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
        EXPECT_NEAR(s.desired[3], std::min(s.left[2], 1.0f), 1e-3f) << "the deflection the pad reads";
        EXPECT_EQ(s.speedClass, PlayerSpeedClass(s.desired[3]));
        const bool full = std::abs(s.script.left[0]) + std::abs(s.script.left[1]) >= 1000;
        EXPECT_EQ(s.speedClass, full ? 4.0f : 1.5f) << "the scripted deflection's class";
        ++classes[full ? 0 : 1];
    }
    EXPECT_EQ(updated, run.samples) << "goPlayer::Update ran in every watched frame";
    EXPECT_GT(moving, 20);
    EXPECT_GT(classes[0], 5) << "a full deflection held";
    EXPECT_GT(classes[1], 5) << "a small deflection held";
    EXPECT_GT(resting, 5);
    EXPECT_LT(run.restoredDistance, 1e-4f) << "the hero is back where it stood";
}

// The hero turns by the pad to face where the stick walks it, and the stick is read in the
// camera's frame: a camera that took the hero's turn would turn the stick's direction with it, so
// a sideways stick would spin hero and camera together. Once the hero has turned (its record's
// rotation closes 1/12 of the angle a frame), both hold still but for the camera's slow swing
// behind the walk.
TEST(PadReplayBoot, ASidewaysStickTurnsTheHeroOnceAndTheCameraKeepsItsYaw) {
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<PadReplayRun>("padreplay.run");
    ASSERT_TRUE(run.done && run.loaded && run.replayPad);
    constexpr uint32_t kTurned = 30; // frames into the hold: 0.92^30 of the quarter turn is left
    auto yawOf = [](const float v[3]) { return std::atan2(v[0], v[2]) * 57.29578f; };
    int32_t watched = 0;
    float mostHeroTurn = 0.0f, mostCameraTurn = 0.0f, mostOff = 0.0f;
    for (int32_t i = 1; i < run.samples; ++i) {
        const Sample& s = run.sample[i];
        const Sample& before = run.sample[i - 1];
        const bool sideways = s.script.connected && s.script.left[0] != 0 && s.script.left[1] == 0;
        if (!sideways || s.replayFrame < s.script.since + kTurned || before.script.since != s.script.since)
            continue;
        ++watched;
        const float heroTurn = std::fabs(camera::WrapDegrees(yawOf(s.facing) - yawOf(before.facing)));
        // The control's yaw and the view's own (the ground frame the player's update read).
        const float cameraTurn =
            std::max(std::fabs(camera::WrapDegrees(s.yaw - before.yaw)),
                     std::fabs(camera::WrapDegrees(yawOf(s.cameraForward) - yawOf(before.cameraForward))));
        const float desired[3] = {s.desired[0], 0.0f, s.desired[2]};
        const float off = std::fabs(camera::WrapDegrees(yawOf(s.facing) - yawOf(desired)));
        SCOPED_TRACE(testing::Message() << "replay frame " << s.replayFrame);
        EXPECT_LT(heroTurn, 2.0f) << "the hero has turned to the stick's direction and holds it";
        EXPECT_LT(cameraTurn, 2.0f) << "the camera keeps its yaw while the hero turns";
        EXPECT_LT(off, 12.0f) << "facing (" << s.facing[0] << ", " << s.facing[2] << ") for the walk ("
                              << desired[0] << ", " << desired[2] << ")";
        mostHeroTurn = std::max(mostHeroTurn, heroTurn);
        mostCameraTurn = std::max(mostCameraTurn, cameraTurn);
        mostOff = std::max(mostOff, off);
    }
    std::printf(
        "pad replay: sideways stick: the hero turns at most %.2f and the camera %.2f degrees a frame, "
        "the hero faces within %.2f degrees of its walk (%d frames)\n",
        double(mostHeroTurn), double(mostCameraTurn), double(mostOff), watched);
    EXPECT_GE(watched, 5) << "the replay holds the left stick sideways past the hero's turn";
}

TEST(PadReplayBoot, TheReplaysFaceButtonsReachTheHerosMoveButtonWordWhileHeld) {
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<PadReplayRun>("padreplay.run");
    ASSERT_TRUE(run.done && run.loaded && run.replayPad);
    EXPECT_TRUE(run.playersController);
    ASSERT_EQ(run.digitalMappings, 2u) << "the follow system of the sample's \"CTRL_Systems\" is applied";
    constexpr uint32_t kBoth = kJumpButton | kInteractButton;
    int32_t held = 0, released = 0, jumps = 0, interactions = 0;
    for (int32_t i = 0; i < run.samples; ++i) {
        const Sample& s = run.sample[i];
        SCOPED_TRACE(testing::Message() << "replay frame " << s.replayFrame << ": buttons 0x" << std::hex
                                        << s.script.buttons << ", the word 0x" << s.updateButtons);
        const bool pressed = s.script.connected && (s.script.buttons & kBoth) == kBoth;
        const bool afterRelease =
            s.script.connected && (s.script.buttons & kBoth) == 0 && (s.buttonsBefore & kBoth) == kBoth;
        // The press edges fall in the line's first frames, while the pad takes it up.
        if (pressed) {
            jumps += (s.updateButtons & kMoveButtonJump) != 0 ? 1 : 0;
            interactions += (s.updateButtons & kMoveButtonInteract) != 0 ? 1 : 0;
        }
        if (s.replayFrame < s.script.since + kPadLag) continue;
        if (pressed) {
            ++held;
            EXPECT_NE(s.updateButtons & kMoveButtonInteractHeld, 0u) << "interact held: its held bit";
        } else if (afterRelease) {
            ++released;
            EXPECT_EQ(s.updateButtons & kMoveButtonsCleared, 0u) << "released: no move button left";
        }
    }
    std::printf(
        "pad replay: face buttons held in %d watched frames: jump in %d, interact in %d, the held bit "
        "cleared in %d after the release\n",
        held, jumps, interactions, released);
    EXPECT_GE(held, 5) << "the buttons were held a few frames";
    EXPECT_GE(released, 5);
    EXPECT_EQ(jumps, 1) << "one press, one jump";
    EXPECT_GE(interactions, 1) << "the interaction's press";
    EXPECT_LE(interactions, 3) << "repeated at most twice while refused";
}

TEST(PadReplayBoot, TheReplaysRightStickTurnsTheHerosCameraAtTheOrbitControlsSpeed) {
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<PadReplayRun>("padreplay.run");
    ASSERT_TRUE(run.done && run.loaded && run.replayPad);
    ASSERT_TRUE(run.orbitRecord) << "\"CAM_Hero\" has an orbit control";
    EXPECT_GT(run.speed, 0.0f);
    // Each held right stick: the yaw over the frames after the ramp, against the speed the orbit
    // control resolves to for the stick the pad reads.
    int32_t measured = 0;
    for (int32_t i = 0; i < run.samples;) {
        const Sample& first = run.sample[i];
        int32_t end = i + 1;
        while (end < run.samples && run.sample[end].script.since == first.script.since) ++end;
        if (!RightStickOnly(first.script)) {
            i = end;
            continue;
        }
        float turned = 0.0f, seconds = 0.0f;
        int32_t frames = 0;
        float stick = 0.0f;
        for (int32_t j = i + 1; j < end; ++j) {
            const Sample& s = run.sample[j];
            if (s.replayFrame < s.script.since + kRampFrames) continue;
            SCOPED_TRACE(testing::Message() << "replay frame " << s.replayFrame);
            ASSERT_TRUE(s.heroCamera) << "the game camera ran \"" << run.primary << "\"";
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(s.pivot[k], s.targetPoint[k], 1e-2f)
                    << "the pivot is the hero's camera-target point";
            turned += camera::WrapDegrees(s.yaw - run.sample[j - 1].yaw);
            seconds += s.dt;
            stick = s.right;
            ++frames;
        }
        i = end;
        if (frames < 10) continue;
        ++measured;
        const float expected =
            std::fabs(stick) > run.threshold ? run.maxVelocity : std::fabs(stick) * run.speed;
        const float sign = first.script.right[0] > 0 ? -1.0f : 1.0f; // the yaw falls for a stick to the right
        ASSERT_GT(seconds, 0.0f);
        std::printf(
            "pad replay: right stick %.3f held from replay frame %u: %.2f degrees a second, the orbit "
            "control's %.2f\n",
            double(stick), first.script.since, double(turned / seconds), double(sign * expected));
        EXPECT_NEAR(turned / seconds, sign * expected, 0.02f * expected + 0.05f)
            << turned << " degrees in " << seconds << " s at stick " << stick << " (threshold "
            << run.threshold << ", speed " << run.speed << ", top speed " << run.maxVelocity << ")";
    }
    EXPECT_GE(measured, 2) << "a full and a half deflection of the right stick";
}

TEST(PadReplayBoot, FindCurveByNameLooksInTheStreamedPackages) {
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<PadReplayRun>("padreplay.run");
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.curveFound) << "the level's \"Shrine\" curve";
    EXPECT_TRUE(run.curveIsTheLevels);
    EXPECT_TRUE(run.noCurveForEmpty);
    EXPECT_TRUE(run.noCurveForUnknown);
}

} // namespace
} // namespace pad_replay_boot
