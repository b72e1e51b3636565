// The camera module in the running sample game (the shared run "level", app/tests/sample_run.h):
// its heap sized from the permanent package's "CAM_GlobalsMem", the tuning record "CAM_Globals"
// with its film back and default cameras (the hero's, then the overview), the renderer's four views, the
// camera server updating every frame, and the level's "GO_Camera", whose overview camera the directory finds
// by name with its lens; the main view is the last of the list of views and the render view.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/memory/heap_zone.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_view.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace camera_boot {
namespace {

struct CameraRun {
    bool done;
    bool heapNamed;
    uint32_t heapBytes;
    uint32_t directoryRows;
    bool globals, idle;
    float filmBack;
    char defaultCamera[64];
    char secondDefault[64];
    int32_t views;
    bool mainViewIsOne;
    bool mainViewLast, renderViewIsMain;
    uint32_t updatesFirst, updatesLast;
    bool found;
    char package[64];
    float fov, focalLength;
    bool foundByObject;
};
CameraRun g_run{};

void Look() {
    const camera::CameraModule& m = camera::Camera_Module();
    g_run.heapNamed = m.heap != nullptr && std::strcmp(m.heap->name, "CamBlenderDC") == 0;
    g_run.heapBytes = m.heapBytes;
    g_run.directoryRows = CameraRegistry_Get().capacity;
    g_run.globals = camera::Camera_Globals() != nullptr;
    g_run.idle = m.idle;
    g_run.filmBack = camera::Camera_FilmBackWidthInches();
    if (const char* name = camera::Camera_DefaultCamera(0))
        std::strncpy(g_run.defaultCamera, name, sizeof g_run.defaultCamera - 1);
    if (const char* name = camera::Camera_DefaultCamera(1))
        std::strncpy(g_run.secondDefault, name, sizeof g_run.secondDefault - 1);
    const camera::View* last = nullptr;
    for (camera::View* v = camera::View_ListHead(); v != nullptr; v = v->listNext, ++g_run.views) last = v;
    g_run.mainViewLast = last != nullptr && last == camera::GetView(1);
    g_run.renderViewIsMain = camera::View_RenderView() == camera::GetView(1);
    g_run.mainViewIsOne = camera::GetView(1) != nullptr && camera::GetView(1)->Kind == 1;
    const CameraRegistryEntry* entry = CameraRegistry_FindByName("CAM_Zez100_Overview");
    const camera::Client* client = entry != nullptr ? camera::Client_Of(entry->camera) : nullptr;
    g_run.found = client != nullptr;
    if (client == nullptr) return;
    std::strncpy(g_run.package, entry->package != nullptr ? entry->package->ChunkName() : "",
                 sizeof g_run.package - 1);
    g_run.fov = client->GetFov();
    g_run.focalLength = client->GetFocalLength();
    g_run.foundByObject = goGameObject_FindCameraByName(client->owner, "CAM_Zez100_Overview") == client;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    const camera::Server* server = camera::Server_Get();
    const uint32_t updates = server != nullptr ? server->updates : 0;
    if (!g_run.done) {
        g_run.done = true;
        g_run.updatesFirst = updates;
        Look();
    }
    g_run.updatesLast = updates;
}

// It only watches, from the level's first frame: beside the other parts that only watch.
constexpr uint32_t kFramesOfTheRun = 10; // once the level is up, at most

const bool kJoined =
    apptest::JoinSampleRun({"level", "camera", 0, [] { g_run = CameraRun{}; }, &Observe,
                            [] {
                                return (g_run.done && g_run.updatesLast != g_run.updatesFirst) ||
                                       apptest::FramesOfTurn(0) >= kFramesOfTheRun;
                            },
                            [](apptest::SampleRecord& record) { record.Put("camera.run", g_run); }});

TEST(CameraBoot, TheSampleSetsTheCameraUpAndItsLevelCameraIsFoundByName) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    // The checks below read what the run recorded.
    g_run = record.Get<CameraRun>("camera.run");
    ASSERT_TRUE(g_run.done) << "the start level never came up";
    EXPECT_TRUE(g_run.heapNamed);
    EXPECT_EQ(g_run.heapBytes, 262144u) << "\"CAM_GlobalsMem\" asks 262144 bytes, a multiple of 16384";
    EXPECT_EQ(g_run.directoryRows, 1536u);
    EXPECT_TRUE(g_run.globals);
    EXPECT_FALSE(g_run.idle);
    EXPECT_FLOAT_EQ(g_run.filmBack, 1.417f);
    EXPECT_STREQ(g_run.defaultCamera, "CAM_Hero") << "the hero's camera first, above the overview";
    EXPECT_STREQ(g_run.secondDefault, "CAM_Zez100_Overview");
    EXPECT_EQ(g_run.views, 4);
    EXPECT_TRUE(g_run.mainViewIsOne);
    EXPECT_TRUE(g_run.mainViewLast) << "linked at the front, the main view first";
    EXPECT_TRUE(g_run.renderViewIsMain) << "the render view is the last of the list";
    EXPECT_GT(g_run.updatesLast, g_run.updatesFirst) << "the camera server updates every frame";
    ASSERT_TRUE(g_run.found) << "the level's overview camera is in the directory";
    EXPECT_STREQ(g_run.package, "WAD_Zez100_Uzazi");
    EXPECT_FLOAT_EQ(g_run.fov, 60.0f);
    EXPECT_NEAR(g_run.focalLength, 1.417f * 12.7f / std::tan(30.0f * 3.14159265f / 180.0f), 1e-3f);
    EXPECT_TRUE(g_run.foundByObject) << "and on its object \"GO_Camera\"";
}

} // namespace
} // namespace camera_boot
