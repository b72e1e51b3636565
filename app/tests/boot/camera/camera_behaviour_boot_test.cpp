// The camera behaviours in the shared run "level" (app/tests/sample_run.h): both behaviour
// blenders exist in the blender table, the game camera's blender mixes its neutral entry
// "nothing" every frame the camera runs with the servers unpaused, and without behaviour records
// its offsets are zero.
#include "app/boot/server_creation.h"
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "framework/server/svr_globals.h"
#include "gameplay/camera/camera_behaviour.h"
#include "gameplay/camera/camera_blender.h"
#include "render/fx/blend/fx_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace camera_behaviour_boot {
namespace {

constexpr uint32_t kFramesWatched = 60;

struct BehaviourRun {
    uint32_t frames;            // running camera frames watched
    uint32_t framesMixed;       // of those, with the neutral entry mixed that frame
    uint32_t framesBesidePause; // not mixed, within two frames of one the servers stood paused in
    uint32_t framesNeutral;     // with "nothing" as the top entry
    float largestOffset;
    bool tableHasBoth;
};
BehaviourRun g_run{};
uint32_t g_lastEvaluations = 0;
uint32_t g_lastStoodFrame = 0; // the last frame the servers stood paused in
uint32_t g_unmixedPending = 0; // an unmixed frame not yet known to lie beside a pause (0: none)
constexpr uint32_t kBesidePause = 2;

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    const camera::Blender* blender = camera::Blender_Get();
    const camera::BehaviourBlender* world = camera::WorldBehaviourBlender();
    // A frame the servers stand paused in runs no behaviours; the frames going into and out of a
    // pause may miss the mix.
    const uint32_t frame = Frame_Number();
    if (svrPaused != 0 || svrHaltPausable != 0) {
        g_lastStoodFrame = frame;
        if (g_unmixedPending != 0 && frame - g_unmixedPending <= kBesidePause) ++g_run.framesBesidePause;
        g_unmixedPending = 0;
        return;
    }
    if (blender == nullptr || world == nullptr || !blender->IsRunning()) return;
    ++g_run.frames;
    if (world->evaluations != g_lastEvaluations)
        ++g_run.framesMixed;
    else if (g_lastStoodFrame != 0 && frame - g_lastStoodFrame <= kBesidePause)
        ++g_run.framesBesidePause;
    else
        g_unmixedPending = frame;
    g_lastEvaluations = world->evaluations;
    if (std::strcmp(world->topName, "nothing") == 0) ++g_run.framesNeutral;
    const camera::BehaviourPrim& o = world->output;
    for (float v : {o.X, o.Y, o.Z, o.Pitch, o.Yaw, o.Roll, o.FocalLength})
        g_run.largestOffset = std::fmax(g_run.largestOffset, std::fabs(v));
    g_run.tableHasBoth = fxBlender_Find(camera::kBehaviourChannel, 0) == world &&
                         fxBlender_Find(camera::kUIBehaviourChannel, 1) == camera::UIBehaviourBlender();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "camera behaviours", 0,
     [] {
         g_run = BehaviourRun{};
         g_lastEvaluations =
             camera::WorldBehaviourBlender() != nullptr ? camera::WorldBehaviourBlender()->evaluations : 0;
     },
     &Observe, [] { return g_run.frames >= kFramesWatched; },
     [](apptest::SampleRecord& record) { record.Put("camera_behaviours.run", g_run); }});

TEST(CameraBehaviourBoot, TheGameCameraMixesItsNeutralEntryEveryFrameWithZeroOffsets) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<BehaviourRun>("camera_behaviours.run");
    ASSERT_GT(g_run.frames, 0u) << "the game camera never ran";
    EXPECT_TRUE(g_run.tableHasBoth)
        << "\"CameraBehaviour\" at 14 in view 0, \"UICameraBehaviour\" at 21 in view 1";
    EXPECT_EQ(g_run.framesMixed + g_run.framesBesidePause, g_run.frames);
    EXPECT_EQ(g_run.framesNeutral, g_run.frames);
    EXPECT_EQ(g_run.largestOffset, 0.0f) << "no behaviour records: no offsets";
}

} // namespace
} // namespace camera_behaviour_boot
