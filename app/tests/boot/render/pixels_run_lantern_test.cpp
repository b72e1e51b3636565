// The pixels run (app/tests/sample_run.h) draws the lantern's particles like the level run does.
// Its checks compare the level's pictures with the kept gallery pictures and with each other; the
// sprites move from frame to frame, so the checks comparing two presents leave out where view 1
// draws them (apptest::AddLanternParticlesRegion): the hero's shown-against-hidden box, the shrine
// capture's two pictures and the shrine script's frames. This part sees the sprites live in the
// run: its lantern's particle clients on at the level's first frame and particles flying soon
// after.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/view_region.h"
#include "gameobjects/go_game_object.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kParticleServer = 13;
constexpr uint32_t kFramesToFly = 300; // from the level's first frame

struct LiveLantern {
    bool found, active, flying;
    uint32_t frames;
};
LiveLantern g_run{};

void Observe(const char* list, const char* step) {
    if (g_run.flying || g_run.frames > kFramesToFly || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_run.frames++ == 0) {
        goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern");
        for (goClient* c = lantern != nullptr ? lantern->FirstClient(kParticleServer) : nullptr; c != nullptr;
             c = c->objectLink) {
            g_run.found = true;
            g_run.active = g_run.active || c->IsActive();
        }
        return;
    }
    float box[4] = {1, 0, 1, 0};
    g_run.flying = apptest::AddLanternParticlesRegion(box, 0.0f);
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "lantern", 0, [] { g_run = LiveLantern{}; }, &Observe, [] { return true; },
     [](apptest::SampleRecord& record) { record.Put("lantern.run", g_run); }});

TEST(PixelsRunLantern, TheLanternsParticlesFlyForThePictures) {
    WYRM_SAMPLE_RUN(record, "pixels");
    const LiveLantern run = record.Get<LiveLantern>("lantern.run");
    ASSERT_TRUE(run.found) << "GO_Lantern or its particle clients are missing";
    EXPECT_TRUE(run.active) << "the lantern's particle clients are off at the level's first frame";
    EXPECT_TRUE(run.flying) << "no lantern particle in view 1 in the level's first " << kFramesToFly
                            << " frames";
}

} // namespace
