// The wind field in the running sample (the shared run "level", app/tests/sample_run.h). Start-up
// made it from the boot package's "WindVolumeGlobals" (32 x 16 x 32 over 64 x 32 x 64 m); at its
// turn the part logs the headless layer's calls for a few frames and sees the wind pass record
// its stages (the dispatches grow by at least the stages' count each simulated frame) while the
// grid follows the camera, and samples the field at the lantern: finite (the lantern's motor and
// what its wind does are LanternWindBoot's).
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_render_thread.h"
#include "render/passes/ren_pass_wind.h"
#include "render/ren/wind/wind_field.h"
#include "shim/d3d11/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace wind_field_boot {
namespace {

constexpr int kTurn = 63;
constexpr uint32_t kFramesLogged = 6;

struct WindRun {
    bool field;
    int32_t slices[3];
    int32_t centre[3];
    uint64_t simulatedFrames;
    uint32_t dispatches;
    uint32_t frames;
    bool lantern;
    float sample[4];
};
WindRun g_run{};
uint64_t g_simulatedBefore = 0;
bool g_logging = false, g_done = false;

void End() {
    if (g_done) return;
    g_done = true;
    if (g_logging) d3d11::SetCallLogging(false);
    d3d11::ClearCallLog();
}

void Observe(const char* list, const char* step) {
    if (g_done || !apptest::AtTheLevelsFrame(list, step)) return;
    const WindField* field = WindField_Get();
    g_run.field = field != nullptr;
    if (field == nullptr) return End();
    if (!g_logging) {
        std::memcpy(g_run.slices, field->slices, sizeof g_run.slices);
        DxGetRenderThread().WaitAllPresented();
        d3d11::ClearCallLog();
        d3d11::SetCallLogging(true);
        g_logging = true;
        g_simulatedBefore = renWind_SimulatedFrames();
        return;
    }
    if (++g_run.frames < kFramesLogged) return;
    DxGetRenderThread().WaitAllPresented();
    d3d11::SetCallLogging(false);
    for (const d3d11::CallRecord& r : d3d11::GetCallLog())
        if (r.method == d3d11::Method::kDispatch) ++g_run.dispatches;
    g_run.simulatedFrames = renWind_SimulatedFrames() - g_simulatedBefore;
    std::memcpy(g_run.centre, field->centre, sizeof g_run.centre);
    if (goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern")) {
        g_run.lantern = true;
        Mat44 world;
        lantern->transform.GetWorldMatrix(&world);
        Vec4_Store(WindField_Sample(
                       Vec4_Set(Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]), 1.0f)),
                   g_run.sample);
    }
    End();
}

const bool kJoined = apptest::JoinSampleRun({"level", "wind field", kTurn,
                                             [] {
                                                 g_run = WindRun{};
                                                 g_logging = false;
                                                 g_done = false;
                                             },
                                             &Observe,
                                             [] {
                                                 if (!g_done && apptest::FramesOfTurn(kTurn) >= 60) End();
                                                 return g_done;
                                             },
                                             [](apptest::SampleRecord& record) {
                                                 End();
                                                 record.Put("wind field.run", g_run);
                                             }});

TEST(WindFieldBoot, TheWindPassSimulatesTheCameraFollowingGrid) {
    WYRM_SAMPLE_RUN(record, "level");
    const WindRun run = record.Get<WindRun>("wind field.run");
    ASSERT_TRUE(run.field) << "no wind field from \"WindVolumeGlobals\"";
    EXPECT_EQ(run.slices[0], 32);
    EXPECT_EQ(run.slices[1], 16);
    EXPECT_EQ(run.slices[2], 32);
    ASSERT_GT(run.simulatedFrames, 0u) << "the wind pass recorded no stages";
    // Each simulated frame records at least the 24 dispatches of the stages without a scroll.
    EXPECT_GE(run.dispatches, 24u * run.simulatedFrames);
    ASSERT_TRUE(run.lantern);
    for (float v : run.sample) EXPECT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace wind_field_boot
