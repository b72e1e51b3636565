// The player's forward probe: the move direction handed to the animation system without the
// grab-idle move; with it, the ray ahead of the hero filled from the probe frame, cast by a job
// of its own at 1, 2, 4 and 8 workers from the block taken when it was filled, and read back on
// the next update.
#include "gameobjects/player/player_probe.h"
#include "gameobjects/player/tests/player_test_support.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/tests/job_test_support.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace playertest;

// The ray double: a wall across the world at z = kWallZ; what the last cast asked.
constexpr float kWallZ = -2.0f;
struct RaySeen {
    std::atomic<int> casts{0};
    CreatureRayQuery query{};
};
RaySeen g_ray;

bool WallRay(const CreatureRayQuery& q, CreatureRayHit* hit) {
    g_ray.query = q;
    g_ray.casts.fetch_add(1);
    const float z0 = Vec4_GetZ(q.from), z1 = Vec4_GetZ(q.to);
    if ((z0 - kWallZ) * (z1 - kWallZ) > 0.0f || z0 == z1) return false;
    const float t = (kWallZ - z0) / (z1 - z0);
    *hit = CreatureRayHit{Vec4_Add(q.from, Vec4_Scale(Vec4_Sub(q.to, q.from), t)), Vec4_Set(0, 0, 1, 0), 0,
                          nullptr};
    return true;
}

class PlayerProbeWorld : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        g_ray.casts = 0;
        g_ray.query = CreatureRayQuery{};
        savedFrameHooks_ = CreatureFrameSeams_Installed();
        CreatureFrameSeams_InstallRayCast(&WallRay);
        PlayerSeamHooks h = PlayerSeams_Installed();
        h.tuning = [] {
            PlayerTuning t;
            t.forwardProbeLength = 2.0f;
            return t;
        };
        PlayerSeams_Install(&h);
        moves = std::make_unique<ms::MoveSystem>(hero);
        hero->moveSystem = moves.get();
        hero->localTransform = Mat44_Identity(); // facing -z from the origin
        hero->probeState.probeDistance = 7.0f;
    }
    void TearDown() override {
        PlayerJobs_FinishForwardProbe();
        hero->moveSystem = nullptr;
        moves.reset();
        CreatureFrameSeams_Install(&savedFrameHooks_);
        PlayerWorld::TearDown();
    }
    /// The primary running move: the grab-idle move or another.
    void PlayPrimary(bool grab) {
        ms::ActiveMoveInfo& info = moves->snapshots[0];
        info = ms::ActiveMoveInfo{};
        info.flags = ms::kSnapshotPrimary;
        info.moveName = grab ? PlayerGrabIdleMoveHash() : StringHash64NoCase("MOV_HeroWalk");
        moves->activeList.items[0] = &info;
        moves->activeList.count = 1;
    }
    /// One frame of the probe as the frame runs it: the upkeep's fill, the kick, the finish.
    void Frame() {
        player->UpdateForwardProbe();
        PlayerJobs_KickForwardProbe();
        PlayerJobs_FinishForwardProbe();
    }

    std::unique_ptr<ms::MoveSystem> moves;
    CreatureFrameSeamHooks savedFrameHooks_{};
};

using PlayerProbeTest = PlayerProbeWorld;

TEST_F(PlayerProbeTest, WithoutTheGrabMoveTheMoveDirectionGoesToTheAnimationSystemAndNoRayIsCast) {
    tAnimSystem anim(hero);
    hero->animSystem = &anim;
    struct Case {
        bool primary;
        Vec4 move;
        float x, y, z;
    };
    const Case cases[] = {
        {false, Vec4_Set(3, 0, 4, 2), 0.6f, 0.0f, 0.8f},   // the move input, no move playing
        {true, Vec4_Set(0, 5, 2, 1), 0.0f, 0.0f, 1.0f},    // its up part taken away
        {true, Vec4_Set(1, 0, 0, 0), 0.0f, 0.0f, -1.0f},   // standing still: the facing
        {false, Vec4_Set(0, -3, 0, 1), 0.0f, 0.0f, -1.0f}, // straight down: the facing
    };
    for (const Case& c : cases) {
        if (c.primary) PlayPrimary(false);
        hero->moveInput.direction = c.move;
        player->forwardProbe.hit = 1;
        Frame();
        EXPECT_NEAR(Vec4_GetX(anim.moveDirectionInput), c.x, 1e-5f);
        EXPECT_NEAR(Vec4_GetY(anim.moveDirectionInput), c.y, 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(anim.moveDirectionInput), c.z, 1e-5f);
        EXPECT_EQ(anim.moveDirectionKind, 1);
        EXPECT_EQ(player->forwardProbe.hit, 0);
    }
    EXPECT_EQ(g_ray.casts.load(), 0);
    EXPECT_EQ(hero->probeState.probeDistance, 7.0f); // left as it was
    EXPECT_FALSE(PlayerJobs_ForwardProbePending());
    hero->animSystem = nullptr;
}

TEST_F(PlayerProbeTest, TheRayRunsFromTheProbeFrameAndItsHitIsReadOnTheNextUpdate) {
    PlayPrimary(true);
    hero->localTransform.r[3] = Vec4_Set(1.0f, 0.0f, 0.0f, 1.0f);
    hero->probeOffset = Vec4_Set(0.5f, 1.5f, 0.0f, 1.0f); // offset (0.5, 1, 0.5, 1)
    player->UpdateForwardProbe();
    // No hit before: far; the ray's block waits for its kick.
    EXPECT_EQ(hero->probeState.probeDistance, 100.0f);
    EXPECT_TRUE(PlayerJobs_ForwardProbePending());
    EXPECT_EQ(g_ray.casts.load(), 0);
    PlayerJobs_KickForwardProbe();
    PlayerJobs_FinishForwardProbe();
    ASSERT_EQ(g_ray.casts.load(), 1);
    // Facing -z: side -x (0.5 of it), up 1, forward -z (0.5), from the hero at x = 1; 2 m long.
    EXPECT_NEAR(Vec4_GetX(g_ray.query.from), 0.5f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(g_ray.query.from), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(g_ray.query.from), -0.5f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(g_ray.query.to), -2.5f, 1e-5f);
    EXPECT_EQ(g_ray.query.filter[0], 0x10802u);
    EXPECT_EQ(g_ray.query.filter[1], hero->GetCarryState());
    EXPECT_EQ(g_ray.query.ignore, hero->gameObject);
    EXPECT_EQ(player->forwardProbe.hit, 1);
    // The wall at z = -2, from half a unit along the ray (z = -1): 1 m.
    player->UpdateForwardProbe();
    EXPECT_NEAR(hero->probeState.probeDistance, 1.0f, 1e-5f);
    PlayerJobs_FinishForwardProbe();
    // Turned away from the wall: no hit, so far again after the next update.
    hero->localTransform.r[2] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    Frame();
    EXPECT_EQ(player->forwardProbe.hit, 0);
    player->UpdateForwardProbe();
    EXPECT_EQ(hero->probeState.probeDistance, 100.0f);
}

TEST_F(PlayerProbeTest, AnUnfinishedProbeIsCastBeforeTheNextAndAGoneCreatureCastsNone) {
    PlayPrimary(true);
    player->UpdateForwardProbe();
    player->UpdateForwardProbe(); // no frame between: the first is cast here, then read
    EXPECT_EQ(g_ray.casts.load(), 1);
    EXPECT_NEAR(hero->probeState.probeDistance, 1.0f, 1e-5f);
    PlayerJobs_FinishForwardProbe();
    EXPECT_EQ(g_ray.casts.load(), 2);
    player->creature = nullptr;
    player->UpdateForwardProbe();
    PlayerJobs_KickForwardProbe();
    EXPECT_FALSE(PlayerJobs_ForwardProbePending());
    EXPECT_EQ(g_ray.casts.load(), 2);
    player->creature = hero;
}

// The frame's order at several worker counts: the block is taken at the fill, so what changes
// after it (the hero moved, the record rewritten) does not reach the ray, and the result reaches
// the player only at the finish.
class PlayerProbeJobs : public PlayerProbeWorld, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PlayerProbeWorld::SetUp();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        scheduler = std::make_unique<jobtest::ScopedScheduler>(GetParam());
        ASSERT_TRUE(scheduler->started());
    }
    void TearDown() override {
        PlayerJobs_FinishForwardProbe();
        scheduler.reset();
        FrameRegion_Release();
        PlayerProbeWorld::TearDown();
    }
    std::unique_ptr<jobtest::ScopedScheduler> scheduler;
};

TEST_P(PlayerProbeJobs, TheJobCastsTheBlockTakenAtTheFillAndHandsItsHitOverAtTheFinish) {
    PlayPrimary(true);
    for (int frame = 0; frame < 20; ++frame) {
        const float x = static_cast<float>(frame);
        hero->localTransform.r[3] = Vec4_Set(x, 0.0f, 0.0f, 1.0f);
        player->UpdateForwardProbe();
        if (frame > 0) EXPECT_NEAR(hero->probeState.probeDistance, 1.0f, 1e-5f) << frame;
        // Changes after the fill reach neither this ray nor its answer.
        hero->localTransform.r[3] = Vec4_Set(x, 0.0f, 9.0f, 1.0f);
        player->forwardProbe.start = Vec4_Set(0.0f, 0.0f, 50.0f, 1.0f);
        player->forwardProbe.hit = 0;
        PlayerJobs_KickForwardProbe();
        PlayerJobs_FinishForwardProbe();
        EXPECT_EQ(g_ray.casts.load(), frame + 1);
        EXPECT_NEAR(Vec4_GetX(g_ray.query.from), x, 1e-5f);
        EXPECT_NEAR(Vec4_GetY(g_ray.query.from), 0.5f, 1e-5f) << "knee high by default";
        EXPECT_NEAR(Vec4_GetZ(g_ray.query.from), -0.5f, 1e-5f);
        EXPECT_EQ(player->forwardProbe.hit, 1);
        EXPECT_NEAR(Vec4_GetZ(player->forwardProbe.hitPoint), kWallZ, 1e-5f);
        player->forwardProbe.start = Vec4_Set(x, 0.5f, -0.5f, 1.0f);
    }
}

TEST_P(PlayerProbeJobs, APlayerThatGoesWhileItsRayRunsIsNotWrittenTo) {
    PlayPrimary(true);
    player->UpdateForwardProbe();
    PlayerJobs_KickForwardProbe();
    player->creature = nullptr;
    player.reset(); // waits for the ray and drops its answer
    EXPECT_FALSE(PlayerJobs_ForwardProbePending());
    EXPECT_EQ(g_ray.casts.load(), 1);
    PlayerJobs_FinishForwardProbe();
    player = std::make_unique<goPlayer>();
    g_player = player.get();
    player->controlSystem = control.get();
    player->creature = hero;
    hero->SetController(player.get());
}

INSTANTIATE_TEST_SUITE_P(Workers, PlayerProbeJobs, ::testing::ValuesIn(jobtest::kWorkerCounts));

} // namespace
