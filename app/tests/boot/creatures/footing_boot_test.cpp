// The hero's and the level sentinel's footing in the running game (the shared run "level",
// app/tests/sample_run.h), once the level has been up a while. The sentinel, spawned by
// "GO_SentinelSpawn" on the physics floor, is watched untouched; the hero's start lies off the
// floor (nothing places it at a spawn marker yet), so the part puts it on the floor through its
// own teleport, lets it settle, watches it, and puts it back where it was for the later turns.
// Both should stand with their heights steady (the sentinel once crept up 4 mm a frame: its motion
// record stayed grounded for good off the floor, and the solve lifted it each frame).
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "engine/physics/collision_casts.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"

#include <gtest/gtest.h>

#include <cmath>

namespace footing_boot {
namespace {

constexpr int kTurn = 41;
constexpr int kFramesToSettle = 10;
constexpr int kFramesWatched = 60;
constexpr uint32_t kFramesOfTheTurn = 240;
constexpr float kSentinelPlace[2] = {-11.0f, 6.0f}; // its spawn object's x and z
constexpr float kHeroOnTheFloor[3] = {-3.0f, 0.0f, 0.0f};
constexpr float kFloorTop = 0.0f;

struct Footing {
    bool found;
    int32_t frames;
    float firstY, leastY, mostY;
    float x, z; // where it stood at the end
    float velocityY;
};
struct FootingRun {
    Footing hero, sentinel;
    bool floorMet; // by a ray down at the sentinel's place
    float floorY;
    bool done;
};
FootingRun g_run{};
int g_frame = 0;
Mat44 g_heroFound = Mat44_Identity(); // where the turn found the hero

Vec4 PositionOf(goSoldier* creature) {
    Vec4 at = Vec4_Zero();
    creature->GetWorldPosition(&at);
    return at;
}

goSoldier* Hero() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}

void Track(Footing* f, goSoldier* creature) {
    if (creature == nullptr) return;
    const Vec4 at = PositionOf(creature);
    const float y = Vec4_GetY(at);
    if (f->frames++ == 0) f->firstY = f->leastY = f->mostY = y;
    f->leastY = std::fmin(f->leastY, y);
    f->mostY = std::fmax(f->mostY, y);
    f->x = Vec4_GetX(at);
    f->z = Vec4_GetZ(at);
    f->velocityY = Vec4_GetY(creature->velocity);
}

// A ray down through the floor's top in world 0, where the floor's collision is.
bool FloorMet(float x, float z, float* y) {
    collision::QueryFilter f = collision::QueryFilter::Defaults();
    f.EntityType = ~0u;
    f.CollidesWith = ~0u;
    collision::QueryHit hit;
    hit.Clear();
    const float a[4] = {x, 1.0f, z, 1.0f}, b[4] = {x, -1.0f, z, 1.0f};
    const bool met = collision::RayCast(a, b, &f, &hit) != 0;
    *y = hit.position[1];
    return met;
}

void End() {
    if (g_run.hero.found && Hero() != nullptr) Hero()->Teleport(g_heroFound, 0);
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frame++ == 0) {
        goSoldier* hero = Hero();
        g_run.hero.found = hero != nullptr;
        g_run.sentinel.found = apptest::SentinelNearItsSpawn() != nullptr;
        g_run.floorMet = FloorMet(kSentinelPlace[0], kSentinelPlace[1], &g_run.floorY);
        if (hero != nullptr) {
            g_heroFound = hero->localTransform;
            Mat44 on = g_heroFound;
            on.r[3] = Vec4_Set(kHeroOnTheFloor[0], kHeroOnTheFloor[1], kHeroOnTheFloor[2], 1.0f);
            hero->Teleport(on, 0);
        }
        return;
    }
    if (g_frame <= kFramesToSettle) return;
    if (g_run.hero.found) Track(&g_run.hero, Hero());
    if (g_run.sentinel.found) Track(&g_run.sentinel, apptest::SentinelNearItsSpawn());
    if (g_frame >= kFramesToSettle + kFramesWatched) End();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "footing", kTurn,
                            [] {
                                g_run = FootingRun{};
                                g_frame = 0;
                            },
                            &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_run.done;
                            },
                            [](apptest::SampleRecord& record) {
                                if (!g_run.done) End();
                                record.Put("footing.run", g_run);
                            }});

void ExpectStandingOnTheFloor(const Footing& f, const char* who) {
    SCOPED_TRACE(who);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.frames, kFramesWatched);
    EXPECT_NEAR(f.firstY, kFloorTop, 0.02f) << "on the floor at (" << f.x << ", " << f.z << ")";
    EXPECT_LT(f.mostY - f.leastY, 0.005f)
        << "between " << f.leastY << " and " << f.mostY << ", vy " << f.velocityY;
}

TEST(FootingBoot, TheHeroAndTheSentinelStandSteadyOnThePhysicsFloor) {
    WYRM_SAMPLE_RUN(record, "level");
    const FootingRun run = record.Get<FootingRun>("footing.run");
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.floorMet) << "a ray down in world 0 meets the physics floor";
    EXPECT_NEAR(run.floorY, kFloorTop, 1e-3f);
    ExpectStandingOnTheFloor(run.sentinel, "the sentinel, spawned on the floor");
    ExpectStandingOnTheFloor(run.hero, "the hero, put on the floor");
}

} // namespace
} // namespace footing_boot
