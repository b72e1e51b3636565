// The light data job in the running sample (the shared run "level", app/tests/sample_run.h): every
// frame from the one its light is first listed in (a few frames after the level is up), after the
// frame's jobs are finished, the main view's compacted light list holds the level's sun ("GO_Sun"'s
// directional light) with the object's axes.
#include "app/tests/sample_run.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/lights/ren_light_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace light_job_boot {
namespace {

constexpr uint32_t kFramesWatched = 60;
// GO_Sun's z axis in the level's data.
constexpr float kSunZ[3] = {0.30304576f, 0.80812204f, -0.50507627f};

struct LightJobRun {
    uint32_t frames;      // frames watched from the first with the sun
    uint32_t withSun;     // of them, those whose main-view list held the sun
    uint32_t before;      // frames of the level before the first
    uint32_t directional; // directional lights in the last list
    float lastZ[3];       // the sun's z axis in the last list
};
LightJobRun g_run{};

void Observe(const char* list, const char* step) {
    if (g_run.frames >= kFramesWatched || std::strcmp(list, "frame") != 0 ||
        std::strcmp(step, "SubmitFrame") != 0 || apptest::WaitingForTheLevel())
        return;
    const renCompactLightList* view = renLightServer_CompactList(0);
    bool sun = false;
    g_run.directional = 0;
    const uint32_t count = view != nullptr && view->list.records != nullptr ? view->list.lightCount : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const renLightRecord& record = view->list.records[i];
        if (record.type != 2) continue;
        ++g_run.directional;
        const float* z = record.world + 8;
        if (std::fabs(z[0] - kSunZ[0]) < 1e-3f && std::fabs(z[1] - kSunZ[1]) < 1e-3f &&
            std::fabs(z[2] - kSunZ[2]) < 1e-3f) {
            sun = true;
            std::memcpy(g_run.lastZ, z, sizeof g_run.lastZ);
        }
    }
    if (g_run.withSun == 0 && !sun) {
        ++g_run.before;
        return;
    }
    ++g_run.frames;
    if (sun) ++g_run.withSun;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "light job", 0, [] { g_run = LightJobRun{}; }, &Observe,
                            [] { return g_run.frames >= kFramesWatched; },
                            [](apptest::SampleRecord& record) { record.Put("lightjob.run", g_run); }});

TEST(LightJobBoot, EveryFrameTheMainViewsCompactedListHoldsTheSun) {
    WYRM_SAMPLE_RUN(record, "level");
    const LightJobRun run = record.Get<LightJobRun>("lightjob.run");
    ASSERT_EQ(run.frames, kFramesWatched) << "the sun listed within the run";
    EXPECT_LE(run.before, 10u) << "within a few frames of the level";
    EXPECT_EQ(run.withSun, kFramesWatched) << "the job filled the sun's entry each frame";
    EXPECT_EQ(run.directional, 1u) << "the level has one sun";
}

} // namespace
} // namespace light_job_boot
