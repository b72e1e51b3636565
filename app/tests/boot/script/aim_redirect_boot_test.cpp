// The aim redirect in the running game (the shared run "level", app/tests/sample_run.h): from the
// hero, an aim 8 degrees off the hostile sentinel turns toward the best side point of the living
// creatures hostile to the hero; with the winner's own handle as the aimer's, the winner is no
// candidate.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/typed_handle.h"
#include "script/services/aim_redirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace aim_redirect_boot {
namespace {

constexpr int kTurn = 89;

constexpr int kMostCreatures = 8;

// A living creature hostile to the hero, as the level has it at the turn.
struct HostileCreature {
    float position[3];
    float radius;
    uint64_t handle;
};

struct AimRedirectRun {
    bool done;
    bool found;   // the hero and the sentinel
    bool hostile; // the sentinel is hostile to the hero
    float origin[3], aim[3];
    int creatures;
    HostileCreature creature[kMostCreatures];
    float redirected[3]; // the hero's aim
    int winner;          // the creature the hero's aim turns to
    float excluded[3];   // the same aim with that creature's handle as the aimer's
};
AimRedirectRun g_run{};

Vec4 PositionOf(const goSoldier* creature) {
    Mat44 world = Mat44_Identity();
    creature->gameObject->transform.GetWorldMatrix(&world);
    return world.r[3];
}

void Put(float out[3], Vec4 v) {
    out[0] = Vec4_GetX(v), out[1] = Vec4_GetY(v), out[2] = Vec4_GetZ(v);
}

// The aim the hostile creatures give (creature `left` left out): of each creature's two side
// points, 0.75 of its radius across the line from the hero, the one of the lowest score (degrees
// off the aim x 0.3 + distance) within 20 degrees and 0.5 m to the farthest; the horizontal unit
// direction to it, or the aim when none qualifies. The winner's index, or -1.
int ExpectedAim(const AimRedirectRun& run, int left, float out[2]) {
    const float farthest = run.aim[1];
    float bestScore = 1e30f;
    int winner = -1;
    out[0] = run.aim[0], out[1] = run.aim[2];
    for (int i = 0; i < run.creatures; ++i) {
        const HostileCreature& c = run.creature[i];
        if (i == left) continue;
        const float lx = c.position[0] - run.origin[0], lz = c.position[2] - run.origin[2];
        const float k = 0.75f * c.radius / std::sqrt(lx * lx + lz * lz);
        for (float sign : {1.0f, -1.0f}) {
            const float v[3] = {c.position[0] - sign * lz * k - run.origin[0], c.position[1] - run.origin[1],
                                c.position[2] + sign * lx * k - run.origin[2]};
            const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const float cosine = (v[0] * run.aim[0] + v[2] * run.aim[2]) / d;
            if (!(d > 0.5f && d < farthest && cosine > std::cos(20.0f * 0.017453292f))) continue;
            const float score = std::acos(std::min(cosine, 1.0f)) * (180.0f / 3.14159265f) * 0.3f + d;
            if (!(score < bestScore)) continue;
            bestScore = score;
            winner = i;
            const float h = std::sqrt(v[0] * v[0] + v[2] * v[2]);
            out[0] = v[0] / h, out[1] = v[2] / h;
        }
    }
    return winner;
}

void Run() {
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    g_run.found = hero != nullptr && hero->gameObject != nullptr && sentinel != nullptr;
    if (!g_run.found) return;
    g_run.hostile = Creature_IsHostileTo(hero, sentinel);
    for (goSoldier* s = SoldierList_First(); s != nullptr && g_run.creatures < kMostCreatures;
         s = SoldierList_Next(s)) {
        if (s->IsDeadOrDying() || !Creature_IsHostileTo(hero, s) || s->gameObject == nullptr) continue;
        HostileCreature& c = g_run.creature[g_run.creatures++];
        Put(c.position, PositionOf(s));
        c.radius = s->GetCapsuleRadius();
        TypedHandle handle = 0;
        s->GetControllerHandle(&handle);
        c.handle = handle;
    }
    const Vec4 origin = PositionOf(hero);
    const Vec4 at = PositionOf(sentinel);
    const float lx = Vec4_GetX(at) - Vec4_GetX(origin), lz = Vec4_GetZ(at) - Vec4_GetZ(origin);
    const float length = std::sqrt(lx * lx + lz * lz);
    const float turn = 8.0f * 0.017453292f;
    const Vec4 aim = Vec4_Set((lx * std::cos(turn) - lz * std::sin(turn)) / length, 0.0f,
                              (lx * std::sin(turn) + lz * std::cos(turn)) / length, 0.0f);
    Put(g_run.origin, origin);
    Put(g_run.aim, aim);
    TypedHandle heroHandle = 0;
    hero->GetControllerHandle(&heroHandle);
    const float farthest = length + 5.0f;
    g_run.aim[1] = farthest; // kept beside the aim: its height is 0
    Put(g_run.redirected,
        ms::script::FindInterestingTargetDirection(origin, aim, heroHandle, 20.0f, 0.5f, farthest));
    float unused[2];
    g_run.winner = ExpectedAim(g_run, -1, unused);
    if (g_run.winner < 0) return;
    Put(g_run.excluded, ms::script::FindInterestingTargetDirection(
                            origin, aim, g_run.creature[g_run.winner].handle, 20.0f, 0.5f, farthest));
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    Run();
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "aim redirect", kTurn, [] { g_run = AimRedirectRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("aimredirect.run", g_run); }});

TEST(AimRedirectBoot, TheHerosAimTurnsToTheBestSideOfTheHostileCreatures) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const AimRedirectRun run = record.Get<AimRedirectRun>("aimredirect.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero and the level's sentinel";
    ASSERT_TRUE(run.hostile);
    ASSERT_LT(run.creatures, kMostCreatures);

    float expected[2];
    ASSERT_GE(ExpectedAim(run, -1, expected), 0) << "a hostile creature within the cone";
    EXPECT_NEAR(run.redirected[0], expected[0], 1e-4f);
    EXPECT_NEAR(run.redirected[1], 0.0f, 1e-6f) << "the aim's height kept";
    EXPECT_NEAR(run.redirected[2], expected[1], 1e-4f);
    // The aimer's own creature is never a candidate: that creature aiming the same way turns
    // elsewhere (to the next best, or not at all).
    ExpectedAim(run, run.winner, expected);
    EXPECT_NEAR(run.excluded[0], expected[0], 1e-4f);
    EXPECT_NEAR(run.excluded[2], expected[1], 1e-4f);
    EXPECT_GT(std::fabs(run.excluded[0] - run.redirected[0]) + std::fabs(run.excluded[2] - run.redirected[2]),
              1e-3f);
}

} // namespace
} // namespace aim_redirect_boot
