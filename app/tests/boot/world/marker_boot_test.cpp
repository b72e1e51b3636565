// A world marker in the running sample game (the shared run "level", app/tests/sample_run.h): the
// UI package's icon definition "ICN_ShrineMarker" (a `tMPIcon` shown on screen and as an edge
// arrow off it, 1.5 above its anchor) is found in the package and checked whole, a free-standing
// marker of it is made at "GO_Shrine"'s place, and the frame's placement pass puts it on screen through
// the main view; moved behind the camera it becomes an edge arrow on the bottom edge.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameplay/camera/camera_view.h"
#include "ui/ui_frame.h"
#include "ui/world/markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace marker_boot {
namespace {

struct MarkerRun {
    bool done;
    bool shrine; // the marker was made at the shrine's place
    bool created;
    int32_t framesToPlace;
    uint8_t onAhead, arrowAhead;
    float ahead[4];
    uint8_t onBehind, arrowBehind;
    float behind[4];
    int32_t freeDefsAfter;
};
MarkerRun g_run{};
UIMarkerDef* g_def = nullptr;
int32_t g_frames = 0;

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel() || g_run.done) return;
    if (g_def == nullptr) {
        // Where "GO_Shrine" stands as the level starts (below the text sign, data/sample/README.md).
        const float at[4] = {-4.0f, 0.0f, 20.0f, 1.0f};
        g_run.shrine = true;
        g_def = UIMarkerDef_Create(StringHash64NoCase("ICN_ShrineMarker"), at);
        g_run.created = g_def != nullptr;
        if (g_def == nullptr) {
            g_run.done = true;
            return;
        }
        UIMarkerDef_Link(g_def);
        g_frames = 0;
        return;
    }
    ++g_frames;
    UIMarkerEntry* entry = g_def->entry;
    if (g_run.framesToPlace == 0) {
        // The first placement comes with the first frame the main view has a camera.
        if (entry->placement[3] != 1.0f && g_frames < 30) return;
        g_run.framesToPlace = g_frames;
        g_run.onAhead = entry->onScreenVisible;
        g_run.arrowAhead = entry->arrowVisible;
        std::memcpy(g_run.ahead, entry->placement, sizeof g_run.ahead);
        // Ten units behind the main view's camera.
        const camera::View* view = camera::GetView(1);
        const Mat44 camera = view != nullptr ? view->CameraMatrix : Mat44_Identity();
        Vec4_Store(Vec4_WithW(Vec4_Add(camera.r[3], Vec4_Scale(camera.r[2], 10.0f)), 1.0f), g_def->position);
        g_frames = 0;
        return;
    }
    if (g_frames < 3) return;
    g_run.onBehind = entry->onScreenVisible;
    g_run.arrowBehind = entry->arrowVisible;
    std::memcpy(g_run.behind, entry->placement, sizeof g_run.behind);
    UIMarkerDef_Destroy(g_def);
    g_def = nullptr;
    g_run.freeDefsAfter = UI_FrameState().markerDefs.freeCount;
    g_run.done = true;
}

// It makes a marker without objects, which nothing else in the run reads; beside the watchers.
constexpr uint32_t kFramesOfTheRun = 60;

const bool kJoined = apptest::JoinSampleRun(
    {"level", "world marker", 0,
     [] {
         g_run = MarkerRun{};
         g_def = nullptr;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(0) >= kFramesOfTheRun; },
     [](apptest::SampleRecord& record) { record.Put("world marker.run", g_run); }});

TEST(MarkerBoot, TheShrinesMarkerIsPlacedOnScreenAndAsAnEdgeArrowBehindTheCamera) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    g_run = record.Get<MarkerRun>("world marker.run");
    ASSERT_TRUE(g_run.created) << "\"ICN_ShrineMarker\" found in \"WAD_R_UI\" and checked";
    ASSERT_TRUE(g_run.done);
    EXPECT_LT(g_run.framesToPlace, 30) << "placed by the frame's pass";
    EXPECT_EQ(g_run.onAhead, 1);
    EXPECT_EQ(g_run.arrowAhead, 0) << "on screen: no arrow";
    EXPECT_LT(std::fabs(g_run.ahead[0]), 1.0f) << "inside the interface's width";
    EXPECT_LT(std::fabs(g_run.ahead[1]), 1.0f);
    EXPECT_EQ(g_run.ahead[3], 1.0f);
    EXPECT_EQ(g_run.onBehind, 1);
    EXPECT_EQ(g_run.arrowBehind, 1) << "off screen: the edge arrow";
    EXPECT_LT(g_run.behind[1], 0.0f) << "behind the camera counts as the bottom edge";
    EXPECT_EQ(g_run.freeDefsAfter, kUiMarkerPoolBlocks);
}

} // namespace
} // namespace marker_boot
