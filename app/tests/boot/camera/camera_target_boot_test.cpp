// The level's shrine carries a live camera target (the shared run "level", app/tests/sample_run.h):
// "CRT_Shrine" gives "TPL_Shrine" its camera target "ShrineTop" once the level has loaded, so the
// shrine made by the level's construction has a camera::Target whose point follows the shrine,
// whose visibility ray is cast each frame it is on screen, and whose on-screen weight rises
// towards its cap while the game camera sees it.
#include "app/boot/server_creation.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camera_target_boot {
namespace {

constexpr uint32_t kSlotsSearched = 64;
constexpr uint32_t kFramesWatched = 60;

struct TargetRun {
    uint32_t frames;         // frames with the level up
    uint32_t framesTargeted; // of those, with the shrine's target live
    char name[32];
    bool parentIsShrine;
    float worstPointError; // the target's point against the shrine's world point + (0, 1.2, 0)
    uint32_t framesOnScreen, framesOnScreenCast;
    float onScreenWeightMax, onScreenCap;
    bool weightFellOnScreen; // the weight dropped on a frame the target stayed on screen
    uint32_t liveTargets;
};
TargetRun g_run{};
uint32_t g_lastCasts = 0;
float g_lastWeight = 0.0f;
bool g_lastOnScreen = false;
bool g_pausedLastFrame = false;

goGameObject* FindShrine() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    for (uint32_t slot = 0; level != nullptr && level->wadId >= 0 && slot < kSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), "GO_Shrine") == 0) return object;
    }
    return nullptr;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    const uint32_t casts = camera::Visibility().casts;
    const uint32_t castThisFrame = casts - g_lastCasts;
    g_lastCasts = casts;
    // A frame the servers stand paused in, or come out of, casts no rays.
    const bool standing = svrPaused != 0 || svrHaltPausable != 0;
    const bool paused = standing || g_pausedLastFrame;
    g_pausedLastFrame = standing;
    ++g_run.frames;
    goGameObject* shrine = FindShrine();
    camera::Target* target = camera::FindBestTargetOfObject(shrine);
    if (target == nullptr) return;
    const bool onScreen = target->Culled == 0;
    if (onScreen && g_lastOnScreen && target->OnScreenWeight < g_lastWeight) g_run.weightFellOnScreen = true;
    g_lastOnScreen = onScreen;
    g_lastWeight = target->OnScreenWeight;
    g_run.onScreenWeightMax = std::max(g_run.onScreenWeightMax, target->OnScreenWeight);
    if (const dc::tCameraGlobals* g = camera::Camera_Globals()) g_run.onScreenCap = g->IsOnScreen.Cap;
    ++g_run.framesTargeted;
    g_run.liveTargets = std::max(g_run.liveTargets, camera::LiveTargetCount());
    std::strncpy(g_run.name, target->name != nullptr ? target->name : "", sizeof g_run.name - 1);
    g_run.parentIsShrine = target->transform.node.parent == shrine;
    Mat44 world;
    shrine->transform.GetWorldMatrix(&world);
    const Vec4 expected = Mat44_Transform(Vec4_Set(0.0f, 1.2f, 0.0f, 1.0f), world);
    const float dx = Vec4_GetX(target->Position) - Vec4_GetX(expected);
    const float dy = Vec4_GetY(target->Position) - Vec4_GetY(expected);
    const float dz = Vec4_GetZ(target->Position) - Vec4_GetZ(expected);
    g_run.worstPointError = std::max(g_run.worstPointError, std::sqrt(dx * dx + dy * dy + dz * dz));
    if (onScreen && !paused) {
        ++g_run.framesOnScreen;
        if (castThisFrame > 0) ++g_run.framesOnScreenCast;
    }
}

// It only watches, from the level's first frame: beside the other parts that only watch.
const bool kJoined =
    apptest::JoinSampleRun({"level", "camera targets", 0,
                            [] {
                                g_run = TargetRun{};
                                g_lastCasts = 0;
                                g_lastWeight = 0.0f;
                                g_lastOnScreen = false;
                            },
                            &Observe, [] { return g_run.frames >= kFramesWatched; },
                            [](apptest::SampleRecord& record) { record.Put("camera_targets.run", g_run); }});

TEST(CameraTargetBoot, TheShrineCarriesALiveCameraTargetThatFollowsItAndIsSeen) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<TargetRun>("camera_targets.run");
    ASSERT_GT(g_run.frames, 0u) << "the start level never came up";
    ASSERT_GT(g_run.framesTargeted, 0u) << "the shrine has no live camera target";
    EXPECT_STREQ(g_run.name, "ShrineTop");
    EXPECT_GE(g_run.liveTargets, 1u);
    EXPECT_TRUE(g_run.parentIsShrine) << "its transform hangs under the shrine's model root";
    EXPECT_LT(g_run.worstPointError, 2e-3f) << "the point follows the shrine, 1.2 above it (a half float)";
    ASSERT_GT(g_run.framesOnScreen, 0u) << "the game camera sees the shrine";
    EXPECT_EQ(g_run.framesOnScreenCast, g_run.framesOnScreen)
        << "a visibility ray each frame it is on screen";
    EXPECT_FALSE(g_run.weightFellOnScreen) << "the on-screen weight only rises while it is seen";
    EXPECT_GT(g_run.onScreenCap, 0.0f);
    // The tuning's rise takes two seconds and more (`Up` 2, `Damp` 0.9): within the part's frames
    // the weight climbs towards its cap and never past it.
    EXPECT_GT(g_run.onScreenWeightMax, 0.1f) << "the on-screen weight rises while the camera sees it";
    EXPECT_LE(g_run.onScreenWeightMax, g_run.onScreenCap);
}

} // namespace
} // namespace camera_target_boot
