// The camera module in the running sample game, in a child process: its heap sized from the
// permanent package's "CAM_GlobalsMem", the tuning record "CAM_Globals" with its film back and
// default camera, the renderer's four views, the camera server updating every frame, and the
// level's "GO_Camera", whose overview camera the directory finds by name with its lens. (A small
// boot of its own: it joins the shared boot of the sample once that exists.)
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/tests/app_test_support.h"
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

namespace {

// Filled by the frame hook and checked after shutdown, so it keeps copies of names and numbers and
// no pointers into the engine.
struct CameraRun {
    bool done;
    bool heapNamed;
    uint32_t heapBytes;
    uint32_t directoryRows;
    bool globals, idle;
    float filmBack;
    char defaultCamera[64];
    int32_t views;
    bool mainViewIsOne;
    uint32_t updatesFirst, updatesLast;
    bool found;
    char package[64];
    float fov, focalLength;
    bool foundByObject;
};
CameraRun g_run{};

// Runs once, on the first frame with the level up. Without a directory entry or its client it
// returns early, and the package, lens and by-object fields keep their zeros.
void Look() {
    const camera::CameraModule& m = camera::Camera_Module();
    g_run.heapNamed = m.heap != nullptr && std::strcmp(m.heap->name, "CamBlenderDC") == 0;
    g_run.heapBytes = m.heapBytes;
    g_run.directoryRows = CameraRegistry_Get().capacity;
    g_run.globals = camera::Camera_Globals() != nullptr;
    g_run.idle = m.idle;
    g_run.filmBack = camera::Camera_FilmBackWidthInches();
    // The copy stops one byte short; the terminator is the zero left there by the reset of g_run.
    // A null name leaves the text empty.
    if (const char* name = camera::Camera_DefaultCamera(0))
        std::strncpy(g_run.defaultCamera, name, sizeof g_run.defaultCamera - 1);
    for (camera::View* v = camera::View_ListHead(); v != nullptr; v = v->listNext) ++g_run.views;
    g_run.mainViewIsOne = camera::GetView(1) != nullptr && camera::GetView(1)->Kind == 1;
    const CameraRegistryEntry* entry = CameraRegistry_FindByName("CAM_Zez100_Overview");
    const camera::Client* client = entry != nullptr ? camera::Client_Of(entry->camera) : nullptr;
    g_run.found = client != nullptr;
    if (client == nullptr) return;
    std::strncpy(g_run.package, entry->package != nullptr ? entry->package->ChunkName() : "",
                 sizeof g_run.package - 1);
    g_run.fov = client->GetFov();
    g_run.focalLength = client->GetFocalLength();
    // Comparing pointers shows that the search through the owning object reaches the same client
    // as the directory, not merely one of that name.
    g_run.foundByObject = goGameObject_FindCameraByName(client->owner, "CAM_Zez100_Overview") == client;
}

// Lets a single step of the frame list through, then waits for the level, so the body runs at the
// same point of the frame each time.
void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    const camera::Server* server = camera::Server_Get();
    const uint32_t updates = server != nullptr ? server->updates : 0;
    // Setting done first keeps the look to one pass; the update count at that moment is the
    // baseline.
    if (!g_run.done) {
        g_run.done = true;
        g_run.updatesFirst = updates;
        Look();
    }
    // Overwritten on later passes, so it ends as the last count seen. With a single pass it equals
    // updatesFirst and the greater-than check fails.
    g_run.updatesLast = updates;
}

// The record is cleared before the hook goes in, and the hook comes out before the final shutdown.
// A failed ASSERT returns at once, so the lens values are checked only when the camera was found.
void RunTheSample() {
    g_run = CameraRun{};
    ASSERT_TRUE(apptest::PrepareQuietRun(10, WYRM_SAMPLE_ROOT));
    StepTrace_SetHook(&Observe);
    apptest::BootAndExit();
    StepTrace_SetHook(nullptr);
    ASSERT_EQ(Program_Finish(), 0) << "the heaps hold nothing the engine made";
    ASSERT_TRUE(g_run.done) << "the start level never came up";
    EXPECT_TRUE(g_run.heapNamed);
    EXPECT_EQ(g_run.heapBytes, 262144u) << "\"CAM_GlobalsMem\" asks 262144 bytes, a multiple of 16384";
    EXPECT_EQ(g_run.directoryRows, 1536u);
    EXPECT_TRUE(g_run.globals);
    EXPECT_FALSE(g_run.idle);
    EXPECT_FLOAT_EQ(g_run.filmBack, 1.417f);
    EXPECT_STREQ(g_run.defaultCamera, "CAM_Zez100_Overview");
    EXPECT_EQ(g_run.views, 4);
    EXPECT_TRUE(g_run.mainViewIsOne);
    EXPECT_GT(g_run.updatesLast, g_run.updatesFirst) << "the camera server updates every frame";
    ASSERT_TRUE(g_run.found) << "the level's overview camera is in the directory";
    EXPECT_STREQ(g_run.package, "WAD_Zez100_Uzazi");
    EXPECT_FLOAT_EQ(g_run.fov, 60.0f);
    // Half the film width in millimetres (12.7 is half of 25.4 mm per inch) over the tangent of
    // half the 60 degree view: 1.417 * 12.7 = 18.0, and 18.0 / 0.577 = about 31.17 mm.
    EXPECT_NEAR(g_run.focalLength, 1.417f * 12.7f / std::tan(30.0f * 3.14159265f / 180.0f), 1e-3f);
    EXPECT_TRUE(g_run.foundByObject) << "and on its object \"GO_Camera\"";
}

TEST(CameraBoot, TheSampleSetsTheCameraUpAndItsLevelCameraIsFoundByName) {
    apptest::RunInChild(&RunTheSample);
}

} // namespace
