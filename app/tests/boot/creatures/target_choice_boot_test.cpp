// The player's automatic target choice in the running sample (the shared run "level",
// app/tests/sample_run.h): the hero stood 3 m from the level's sentinel and facing it
// gets the sentinel as its move target from the auto-target job within a few frames; turned away
// from it, the next choices let it go. A creator's enemy spawns with health 0 (dying, so no
// choice would take it): the part stands it up for its turn. Everything it changed is put back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/player/targeting/player_targeting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace target_choice_boot {
namespace {

constexpr int kTurn = 90;
constexpr int kFramesToChoose = 60;
constexpr int kFramesToLetGo = 30;
constexpr float kStoodUpHealth = 80.0f;
constexpr float kHeroPlace[3] = {-8.0f, 0.0f, 5.0f}; // on the ground, 3 m from the sentinel's place

struct ChoiceRun {
    bool done;
    bool found;
    int chosenAfter;   // frames until the sentinel was the move target (-1: never)
    int letGoAfter;    // frames after turning away until it no longer was (-1: never)
    float scoreFacing; // the chooser's score of the sentinel, facing it
    float scoreAway;   // and turned away
    int candidates;    // in the job's last snapshot while facing
    // What the report gives: the snapshot's facts of the sentinel and the hero's kind-1 record.
    TargetFacts facts;
    tTargetingParameters record;
    uint8_t recordsLoaded, hasProjection, hasCamera;
    bool restored;
};
ChoiceRun g_run{};
bool g_finished = false;
int g_frame = 0;
int g_turnedAt = -1;
goSoldier* g_sentinel = nullptr;
float g_healthFound = 0.0f;
int32_t g_deathFound = 0;
Mat44 g_heroFound = Mat44_Identity();
float g_toSentinel[2] = {};

uint64_t HandleOf(goSoldier* s) {
    TypedHandle h = 0;
    s->GetControllerHandle(&h);
    return h;
}

// Stood at `at`, its -z (its facing) along `facing` on the ground.
Mat44 Facing(Vec4 at, float fx, float fz) {
    const float len = std::hypot(fx, fz);
    const float zx = -fx / len, zz = -fz / len;
    Mat44 m = Mat44_Identity();
    m.r[0] = Vec4_Set(zz, 0.0f, -zx, 0.0f);
    m.r[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    m.r[2] = Vec4_Set(zx, 0.0f, zz, 0.0f);
    m.r[3] = Vec4_SetW(at, Vec4_Splat(1.0f));
    return m;
}

uint64_t MoveTarget(goSoldier* hero) {
    return hero->moveSystem != nullptr ? hero->moveSystem->target.handle : 0;
}

void End(goSoldier* hero) {
    if (hero != nullptr) {
        if (hero->moveSystem != nullptr) (void)hero->moveSystem->target.Set(0, 0);
        hero->Teleport(g_heroFound, 0);
    }
    g_sentinel->SetHealth(g_healthFound, false);
    g_sentinel->deathState = g_deathFound;
    g_run.restored = hero == nullptr || MoveTarget(hero) == 0;
    g_finished = true;
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (g_frame++ == 0) {
        g_sentinel = apptest::LevelSentinel();
        g_run.found = hero != nullptr && g_sentinel != nullptr && hero->moveSystem != nullptr;
        if (!g_run.found) {
            g_finished = true;
            return;
        }
        g_healthFound = g_sentinel->GetHealth();
        g_deathFound = g_sentinel->deathState;
        g_sentinel->deathState = 0;
        g_sentinel->SetHealth(kStoodUpHealth, false);
        g_heroFound = hero->localTransform;
        Player_ReleaseLockOn(g_player, kLockReleaseForget);
        (void)hero->moveSystem->target.Set(0, 0);
        Vec4 at;
        g_sentinel->GetWorldPosition(&at);
        const Vec4 place = Vec4_Set(kHeroPlace[0], kHeroPlace[1], kHeroPlace[2], 1.0f);
        g_toSentinel[0] = Vec4_GetX(at) - kHeroPlace[0];
        g_toSentinel[1] = Vec4_GetZ(at) - kHeroPlace[2];
        hero->Teleport(Facing(place, g_toSentinel[0], g_toSentinel[1]), 0);
        return;
    }
    if (hero == nullptr) return End(hero);
    const uint64_t sentinel = HandleOf(g_sentinel);
    if (g_turnedAt < 0) {
        if (MoveTarget(hero) == sentinel || g_frame > kFramesToChoose) {
            g_run.chosenAfter = MoveTarget(hero) == sentinel ? g_frame - 1 : -1;
            g_run.scoreFacing = Player_ScoreTarget(g_player, sentinel);
            const AutoTargetJob& block = PlayerJobs_AutoTargetBlock();
            g_run.candidates = block.choiceCount;
            const TargetChoiceInput& in = block.choice;
            g_run.record = in.records[0];
            g_run.recordsLoaded = in.recordsLoaded;
            g_run.hasProjection = in.view.hasProjection;
            g_run.hasCamera = in.view.hasCamera;
            for (int32_t i = 0; i < block.choiceCount; ++i)
                if (block.choiceCandidates[i].handle == sentinel)
                    g_run.facts = TargetChoice_Facts(in, in.facing, block.choiceCandidates[i], false);
            Vec4 at;
            hero->GetWorldPosition(&at);
            hero->Teleport(Facing(at, -g_toSentinel[0], -g_toSentinel[1]), 0); // its back to the sentinel
            g_turnedAt = g_frame;
        }
        return;
    }
    if (g_frame == g_turnedAt + 1) g_run.scoreAway = Player_ScoreTarget(g_player, sentinel);
    if (MoveTarget(hero) != sentinel && g_run.letGoAfter < 0) g_run.letGoAfter = g_frame - g_turnedAt;
    if (g_run.letGoAfter >= 0 || g_frame - g_turnedAt > kFramesToLetGo) End(hero);
}

const bool kJoined = apptest::JoinSampleRun({"level", "player target choice", kTurn,
                                             [] {
                                                 g_run = ChoiceRun{};
                                                 g_run.chosenAfter = g_run.letGoAfter = -1;
                                                 g_finished = false;
                                                 g_frame = 0;
                                                 g_turnedAt = -1;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("targetchoice.run", g_run);
                                             }});

TEST(TargetChoiceBoot, TheHeroFacingTheSentinelChoosesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const ChoiceRun run = record.Get<ChoiceRun>("targetchoice.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero and the level's sentinel";
    const TargetFacts& f = run.facts;
    const tTargetingParameters& p = run.record;
    std::printf("target choice: records %x projection %d camera %d; sentinel at %.2f %.2f %.2f "
                "from %.2f %.2f %.2f aim %.2f %.2f %.2f: visible %d behind %d screen %.3f camera angle %.3f "
                "health %.1f radius %.2f/%.2f\n",
                run.recordsLoaded, run.hasProjection, run.hasCamera, f.aimPoint[0], f.aimPoint[1],
                f.aimPoint[2], f.origin[0], f.origin[1], f.origin[2], f.aimDir[0], f.aimDir[1], f.aimDir[2],
                f.visible, f.behindCamera, f.screenDistance, f.cameraAngle, f.health, f.playerRadius,
                f.candidateRadius);
    const float* v = &p.lateralStart;
    std::printf(
        "target choice: chosen after %d frames, score %.2f facing it, %.2f turned away, let go after %d\n",
        run.chosenAfter, run.scoreFacing, run.scoreAway, run.letGoAfter);
    std::printf("target choice: kind-1 record");
    for (int i = 0; i < 24; ++i) std::printf(" %g", v[i]);
    std::printf(" flags %x\n", p.requiredFlags);
    EXPECT_GE(run.candidates, 1) << "the job's snapshot holds the sentinel";
    EXPECT_GT(run.scoreFacing, 0.0f) << "the hero's targeting data scores the sentinel ahead";
    EXPECT_GE(run.chosenAfter, 1) << "the job's result lands after its wait";
    EXPECT_LE(run.chosenAfter, 5) << "the sentinel ahead becomes the move target (score " << run.scoreFacing
                                  << ")";
    EXPECT_FALSE(run.scoreAway > 0.0f) << "behind the hero it scores nothing (" << run.scoreAway << ")";
    EXPECT_GE(run.letGoAfter, 1) << "turned away, the next choices let it go";
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace target_choice_boot
