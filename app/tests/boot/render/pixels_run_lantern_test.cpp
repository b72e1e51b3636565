// The pixels run (app/tests/sample_run.h) keeps the lantern's particles off. Its checks compare
// the level's pictures with the kept gallery pictures and with each other, and the lantern's
// sprites move from frame to frame, so no two presents would agree where they fly: with them on,
// the hero's shown-against-hidden box takes sprites in (158 wide for 112 high), the shrine
// capture's two pictures differ outside the shrine (498 pixels) and the shrine script's frames
// outside the rings and the hero vary by up to 42 pixels. The kept gallery pictures still pass.
// The level run checks the sprites themselves (lantern_particles_boot_test.cpp, the wind check).
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/visibility.h"
#include "gameobjects/go_game_object.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kParticleServer = 13;

struct QuietLantern {
    bool done, found, off;
};
QuietLantern g_run{};

// At the level's first frame, before any part of the run has settled its camera.
void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern");
    g_run.found = lantern != nullptr && lantern->FirstClient(kParticleServer) != nullptr;
    if (g_run.found)
        g_run.off =
            Go_SetClientsActive(lantern, kGoClientsDisable, kParticleServer, true, kGoClientsEveryKind);
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "lantern off", 0, [] { g_run = QuietLantern{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("lantern off.run", g_run); }});

TEST(PixelsRunLantern, TheLanternsParticlesAreOffForThePictures) {
    WYRM_SAMPLE_RUN(record, "pixels");
    const QuietLantern run = record.Get<QuietLantern>("lantern off.run");
    ASSERT_TRUE(run.found) << "GO_Lantern or its particle clients are missing";
    EXPECT_TRUE(run.off);
}

} // namespace
