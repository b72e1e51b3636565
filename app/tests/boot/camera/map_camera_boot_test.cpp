// The world-map camera in the running sample game (the shared run "level", app/tests/sample_run.h):
// the UI package's "MapMenuCam" record (`tMapCamera`, type 715, made by the package writer) lies
// whole in the package, is set as the map camera, and the camera server's update runs its step
// every frame: the carried velocity of no input stops at once and the map scale follows the zoom.
// Closing the map leaves it inactive.
#include "app/services/presentation/cinematics_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/cine_neighbours.h"
#include "framework/server/svr_globals.h"
#include "gameplay/camera/camera_context.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/world/map_camera.h"

#include <gtest/gtest.h>

#include <cstring>

namespace map_camera_boot {
namespace {

struct MapCameraRun {
    bool done;
    bool found;
    bool checked;
    bool mapMenu;
    uint32_t updatesAtSet;
    int32_t frames;      // frames the map camera was on
    float velocityAfter; // the carried velocity a frame after it was set to 3
    float zoom, mapScale;
    bool closed;
};
MapCameraRun g_run{};
tMapCamera* g_record = nullptr;

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel() || g_run.done) return;
    const camera::Server* server = camera::Server_Get();
    if (g_record == nullptr) {
        auto* wads = static_cast<wadServer*>(svrGetServer(kWadServerId));
        wadContext* ui = wads != nullptr ? wads->FindContextByName("WAD_R_UI") : nullptr;
        auto* record =
            ui != nullptr ? static_cast<tMapCamera*>(Wad_FindAssetByName("MapMenuCam", ui, 715)) : nullptr;
        g_run.found = record != nullptr;
        if (record == nullptr) {
            g_run.done = true;
            return;
        }
        const WadMemoryRange range = CinematicsServices_PackageRange(ui);
        g_run.checked =
            MapCamera_Check(record, {reinterpret_cast<const void*>(range.low), range.high - range.low});
        if (!g_run.checked) {
            g_run.done = true;
            return;
        }
        g_record = record;
        record->HorizontalVelocity = 3;
        MapCamera_Set(record);
        g_run.mapMenu = MapCamera_IsMapMenu();
        g_run.updatesAtSet = server != nullptr ? server->updates : 0;
        return;
    }
    if (server == nullptr || server->updates == g_run.updatesAtSet) return;
    ++g_run.frames;
    if (g_run.frames == 1) g_run.velocityAfter = g_record->HorizontalVelocity;
    if (g_run.frames < 5) return;
    g_run.zoom = g_record->ZoomPosition;
    g_run.mapScale = MapCamera_GetMapScale();
    MapCamera_Set(nullptr);
    g_run.closed = !MapCamera_IsActive();
    g_record = nullptr;
    g_run.done = true;
}

// It sets the map camera, which nothing else in the run reads; beside the parts that only watch.
constexpr uint32_t kFramesOfTheRun = 60;

const bool kJoined = apptest::JoinSampleRun(
    {"level", "map camera", 0,
     [] {
         g_run = MapCameraRun{};
         g_record = nullptr;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(0) >= kFramesOfTheRun; },
     [](apptest::SampleRecord& record) { record.Put("map camera.run", g_run); }});

TEST(MapCameraBoot, TheUiPackagesMapCameraRunsInTheCameraServersUpdate) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    g_run = record.Get<MapCameraRun>("map camera.run");
    ASSERT_TRUE(g_run.found) << "\"MapMenuCam\" in \"WAD_R_UI\"";
    ASSERT_TRUE(g_run.checked) << "the record and its names lie in the package";
    ASSERT_TRUE(g_run.done);
    EXPECT_TRUE(g_run.mapMenu);
    EXPECT_EQ(g_run.frames, 5);
    EXPECT_EQ(g_run.velocityAfter, 0.0f) << "no input carries no velocity";
    EXPECT_FLOAT_EQ(g_run.zoom, 10.0f) << "no zoom input";
    EXPECT_FLOAT_EQ(g_run.mapScale, 0.8f) << "8 / zoom";
    EXPECT_TRUE(g_run.closed);
}

} // namespace
} // namespace map_camera_boot
