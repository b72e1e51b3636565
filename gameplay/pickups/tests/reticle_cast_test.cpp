// The reticle's cast job against a physics world at 0 (inline), 1, 2, 4 and 8 workers: it casts
// what the immediate cast does, passes the companion while the hero is in combat, copies the
// "SonTarget" hit, and reads the combat status and the companion only as they were at its kick
// (the game thread changes both while the job runs: ThreadSanitizer sees no race). Then the
// immediate casts, the zero time step and the far aim.
#include "gameplay/pickups/combat_status.h"
#include "gameplay/pickups/reticle.h"

#include "core/text/string_hash.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

goGameObject* g_player = nullptr;
goGameObject* g_wall = nullptr;
std::atomic<goGameObject*> g_companion{nullptr};
bool g_levelsLoaded = false;
uint64_t g_rayCamera = 0;

ReticleHost Host() {
    ReticleHost h{};
    h.player = [] { return g_player != nullptr; };
    h.playerObject = [] { return g_player; };
    h.companionObject = [] { return g_companion.load(); };
    // Every camera looks down -z from 1 m up.
    h.viewRay = [](uint64_t camera, Vec4* origin, Vec4* direction) {
        g_rayCamera = camera;
        *origin = Vec4_Set(0, 0, 0, 1);
        *direction = Vec4_Set(0, 0, -1, 0);
        return true;
    };
    h.mainView = [](Vec4* position, Vec4* forward) {
        *position = Vec4_Set(0, 0, 1, 1);
        *forward = Vec4_Set(0, 0, -1, 0);
    };
    h.hasSonTarget = [](goGameObject* object) { return object == g_wall; };
    h.levelsLoaded = [] { return g_levelsLoaded; };
    return h;
}

class ReticleCast : public physicstest::CollisionWorldTest, public testing::WithParamInterface<int> {
protected:
    // The companion's box (half extent 0.5) 5 m ahead, the wall's 10 m ahead.
    void SetUp() override {
        CollisionWorldTest::SetUp();
        scheduler_.reset();
        if (GetParam() > 0) scheduler_ = std::make_unique<jobtest::ScopedScheduler>(GetParam());
        g_player = Object(0, 0, 0);
        g_player->stateFlags |= kSvrStateActive;
        g_wall = Add(1.0f, -10.0f);
        g_companion = Add(0.5f, -5.0f);
        ReticleHost_Install(Host());
        CombatStatus_Reset();
        reticle_.Reset(0.125f, 20.0f);
        reticle_.SubmitRange(30.0f);
        reticle_.LatchSettings();
    }
    void TearDown() override {
        ReticleHost_Install(ReticleHost{});
        CombatStatus_Reset();
        g_player = g_wall = nullptr;
        g_companion = nullptr;
        g_levelsLoaded = false;
        CollisionWorldTest::TearDown();
    }
    goGameObject* Add(float half, float z) {
        RecordSpec spec;
        spec.shapes = {Box(half, half, half)};
        goGameObject* object = Object(0, 0, z);
        object->stateFlags |= kSvrStateActive; // the queries test only active objects
        EXPECT_TRUE(Client(spec, object)->AddToWorld());
        return object;
    }

    Reticle reticle_;
    testsupport::ThreadFrameStack frameStack_{1u << 20}; // the casts' candidate chunks
};

TEST_P(ReticleCast, TheJobCastsAsTheImmediateCastAndReadsOnlyItsKicksCopies) {
    constexpr float kStep = 1.0f / 30.0f;
    // Out of combat the companion stops the sphere at its face.
    ASSERT_TRUE(reticle_.StartCast());
    EXPECT_FALSE(reticle_.StartCast()) << "one job at a time";
    ASSERT_TRUE(reticle_.WaitCast(kStep));
    ReticleResult inline_;
    ASSERT_TRUE(reticle_.CastInto(20.0f, &inline_, 0.125f, false));
    const ReticleResult& r = reticle_.Result();
    EXPECT_EQ(r.hit, 1);
    EXPECT_NEAR(Vec4_GetZ(r.point), -4.5f, 1e-3f);
    EXPECT_NEAR(r.distance, 4.5f, 1e-3f);
    EXPECT_EQ(r.sonTarget.valid, 1) << "the marked wall behind the hit is a candidate too";
    EXPECT_NEAR(r.sonTarget.distance, 9.0f, 1e-3f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(inline_.point), Vec4_GetZ(r.point)) << "the job casts what the game thread does";
    EXPECT_EQ(inline_.hit, r.hit);
    EXPECT_EQ(reticle_.UiState().kind, 0) << "nothing posted before UpdateUiState";

    // In combat it passes the companion to the wall, and keeps doing so when the game thread
    // leaves combat and forgets the companion while the job runs.
    ASSERT_TRUE(CombatStatus_Set(1, 0));
    ASSERT_TRUE(CombatStatus_IsInCombat());
    goGameObject* companion = g_companion.load();
    ASSERT_TRUE(reticle_.StartCast());
    CombatStatus_Reset();
    g_companion = nullptr;
    ASSERT_TRUE(reticle_.WaitCast(kStep));
    EXPECT_NEAR(Vec4_GetZ(reticle_.Result().point), -9.0f, 1e-3f);
    EXPECT_EQ(reticle_.Result().sonTarget.valid, 1) << "the wall carries the marker";
    EXPECT_NEAR(reticle_.Result().sonTarget.distance, 9.0f, 1e-3f);

    // A zero step keeps the result; the job still ran and is collected.
    g_companion = companion;
    ASSERT_TRUE(reticle_.StartCast());
    ASSERT_TRUE(reticle_.WaitCast(0.0f));
    EXPECT_NEAR(Vec4_GetZ(reticle_.Result().point), -9.0f, 1e-3f);
    EXPECT_FALSE(reticle_.WaitCast(kStep)) << "nothing left to wait for";
}

INSTANTIATE_TEST_SUITE_P(Workers, ReticleCast, testing::Values(0, 1, 2, 4, 8));

TEST_P(ReticleCast, ImmediateCastsIgnoreTheirObjectOnceAndTheFarAimWaitsForTheLevels) {
    constexpr float kStep = 1.0f / 30.0f;
    reticle_.CastNow(false, g_companion.load(), kStep);
    EXPECT_NEAR(Vec4_GetZ(reticle_.Result().point), -9.0f, 1e-3f) << "a ray past the ignored companion";
    reticle_.CastNow(false, nullptr, kStep);
    EXPECT_NEAR(Vec4_GetZ(reticle_.Result().point), -4.5f, 1e-3f) << "the ignore object was cleared";
    reticle_.CastNow(false, g_companion.load(), 0.0f);
    EXPECT_NEAR(Vec4_GetZ(reticle_.Result().point), -4.5f, 1e-3f) << "a zero step keeps the result";

    // A miss ends at the cast's length.
    ReticleResult shortCast;
    ASSERT_TRUE(reticle_.CastInto(3.0f, &shortCast, 0.0f, false));
    EXPECT_EQ(shortCast.hit, 0);
    EXPECT_FLOAT_EQ(shortCast.distance, 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(shortCast.point), -3.0f);

    reticle_.UpdateFarAim();
    EXPECT_EQ(reticle_.FarAim().valid, 0) << "not while a level is loading";
    g_levelsLoaded = true;
    reticle_.UpdateFarAim();
    EXPECT_EQ(g_rayCamera, StringHash64NoCase("goret_aim"));
    ASSERT_EQ(reticle_.FarAim().valid, 1);
    EXPECT_EQ(reticle_.FarAim().hit, 1);
    EXPECT_NEAR(Vec4_GetZ(reticle_.FarAim().point), -9.0f, 1e-3f) << "past the companion";
    EXPECT_NEAR(Vec4_GetZ(reticle_.FarAim().along), -50.0f, 1e-3f);

    // Without a player nothing is cast: the immediate cast leaves the empty result.
    g_player = nullptr;
    EXPECT_FALSE(reticle_.StartCast());
    EXPECT_FALSE(reticle_.CastInto(20.0f, &shortCast, 0.0f, false));
    reticle_.CastNow(false, nullptr, kStep);
    EXPECT_EQ(reticle_.Result().hit, 0);
    EXPECT_FLOAT_EQ(reticle_.Result().distance, 0.0f);
    reticle_.UpdateFarAim();
    EXPECT_EQ(reticle_.FarAim().valid, 0);
}

} // namespace
