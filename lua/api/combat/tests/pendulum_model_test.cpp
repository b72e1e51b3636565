// The pendulum's model over a real object in a pool: one update against the hand computation,
// a paused time group, a stopping and a bouncing hit through a sweep double, pushes, the hit
// callbacks' lists and the object's destruction.
#include "lua/api/combat/pendulum_model.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "lua/tests/lua_test_support.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kPendulumModelPool = 23;

struct SweepDouble {
    bool hit = false;
    float fraction = 0.0f;
    float normal[3] = {};
    CollisionClient* client = nullptr;
    int calls = 0;
    float from[3] = {}, to[3] = {};
};
SweepDouble g_sweep;

uint32_t Sweep(const float from[4], const float to[4], const float radius[4],
               const collision::QueryFilter* filter, collision::QueryHit* hit) {
    ++g_sweep.calls;
    EXPECT_EQ(radius[0], 1.6f);
    EXPECT_EQ(filter->EntityType, kPendulumQueryFlags);
    for (int i = 0; i < 3; ++i) g_sweep.from[i] = from[i], g_sweep.to[i] = to[i];
    if (!g_sweep.hit) return 0;
    hit->fraction = g_sweep.fraction;
    for (int i = 0; i < 3; ++i) hit->normal[i] = g_sweep.normal[i];
    hit->client = g_sweep.client;
    return 1;
}

class PendulumModelTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPendulumModelPool));
        bell_ = luatest::World::MakeObject(1, "Bell");
        ASSERT_TRUE(GameObjectPool_Register(bell_, kPendulumModelPool, nullptr));
        bell_->transform.local = Mat44_Identity();
        bell_->transform.local.r[3] = Vec4_Set(0.0f, 5.0f, 0.0f, 1.0f);
        FrameClock_Init();
        TimeGroupSteps[0] = 1.0f / 60.0f;
        g_sweep = SweepDouble{};
        PendulumModel_SetSweep(&Sweep);
        PendulumModel_Install();
        ASSERT_TRUE(Pendulum_Create(bell_));
    }
    void TearDown() override {
        Pendulum_Remove();
        PendulumModel_SetSweep(nullptr);
        goKindSeams_Install(nullptr);
        if (bell_ != nullptr) GameObjectPool_Unregister(bell_);
        GameObjectPool_ReleaseId(kPendulumModelPool, false);
        FrameClock_Reset();
        world_.reset();
    }
    static float V(int i) { return Pendulum_Get().velocity[i]; }
    const Mat44& M() const { return bell_->transform.local; }

    std::unique_ptr<luatest::WorldScope> world_ = std::make_unique<luatest::WorldScope>();
    goGameObject* bell_ = nullptr;
};

TEST_F(PendulumModelTest, OneUpdateTurnsTheObjectToTheSweptWeightAndKeepsThePivot) {
    Pendulum_PushFrom(Vec4_Set(-3.0f, 40.0f, 0.0f, 1.0f)); // horizontal: +x
    ASSERT_FLOAT_EQ(V(0), 20.0f);
    ASSERT_FLOAT_EQ(V(1), 0.0f);
    Pendulum_Update();

    // By hand: damping, gravity, the rope part removed (straight down: the y part), the step,
    // back on the rope sphere, the correction into the velocity.
    const double dt = 1.0 / 60.0, rope = 18.5, keep = std::pow(0.999, dt * 60.0);
    const double vx = keep * 20.0;
    const double tx = vx * dt, ty = -rope; // relative to the pivot
    const double len = std::sqrt(tx * tx + ty * ty);
    const double ex = tx / len, ey = ty / len;
    EXPECT_NEAR(g_sweep.to[0], ex * rope, 1e-4);
    EXPECT_NEAR(g_sweep.to[1], 5.0 + ey * rope, 1e-4);
    EXPECT_NEAR(V(0), vx + (ex * rope - tx) / dt, 1e-3);
    EXPECT_NEAR(V(1), (ey * rope - ty) / dt, 1e-3);
    // -y points at the weight; the rows stay a rotation; the translation is the pivot.
    EXPECT_NEAR(Vec4_GetX(M().r[1]), -ex, 1e-5);
    EXPECT_NEAR(Vec4_GetY(M().r[1]), -ey, 1e-5);
    EXPECT_NEAR(Vec4_GetZ(M().r[1]), 0.0, 1e-6);
    EXPECT_NEAR(Vec4_GetZ(M().r[2]), 1.0, 1e-6);
    EXPECT_EQ(Vec4_GetX(M().r[3]), 0.0f);
    EXPECT_EQ(Vec4_GetY(M().r[3]), 5.0f);
    EXPECT_EQ(Vec4_GetW(M().r[3]), 1.0f);

    // Left alone it swings back through the bottom and loses energy to the damping.
    const auto energy = [&] {
        const float h = 5.0f - 18.5f * Vec4_GetY(M().r[1]); // the weight's height
        return 0.5f * (V(0) * V(0) + V(1) * V(1) + V(2) * V(2)) + 10.0f * h;
    };
    const float first = energy();
    float mostX = 0.0f, leastX = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        Pendulum_Update();
        mostX = std::max(mostX, -Vec4_GetX(M().r[1]));
        leastX = std::min(leastX, -Vec4_GetX(M().r[1]));
    }
    EXPECT_GT(mostX, 0.5f);
    EXPECT_LT(leastX, -0.5f) << "it swung to the other side";
    EXPECT_LT(energy(), first);
    EXPECT_EQ(Vec4_GetY(M().r[3]), 5.0f);
}

TEST_F(PendulumModelTest, APausedTimeGroupMovesNothing) {
    Pendulum_PushFrom(Vec4_Set(-3.0f, 0.0f, 0.0f, 1.0f));
    TimeGroupSteps[0] = 0.0f;
    const Mat44 before = M();
    Pendulum_Update();
    EXPECT_EQ(g_sweep.calls, 0);
    EXPECT_EQ(V(0), 20.0f);
    EXPECT_EQ(std::memcmp(&before, &M(), sizeof before), 0);
}

TEST_F(PendulumModelTest, HitsStopOnMovingBodiesAndBounceOffOthers) {
    KnmCollidable shapes{};
    shapes.Reset();
    CollisionClientData data{};
    data.collidable = &shapes;
    CollisionClient mover(&data, nullptr, nullptr);
    mover.collisionState = kCollisionEnabled | kCollisionAnimated;
    g_sweep.hit = true;
    g_sweep.fraction = 0.5f;
    g_sweep.normal[0] = -1.0f;
    g_sweep.client = &mover;
    Pendulum_PushFrom(Vec4_Set(-3.0f, 0.0f, 0.0f, 1.0f));
    Pendulum_Update();
    EXPECT_EQ(Pendulum_Get().stopped, 1);
    EXPECT_EQ(V(0), 0.0f);
    Pendulum_PushFrom(Vec4_Set(-3.0f, 0.0f, 0.0f, 1.0f));
    Pendulum_Update();
    EXPECT_EQ(V(0), 0.0f) << "a stopped pendulum takes no push and no step";
    EXPECT_EQ(g_sweep.calls, 1);

    Pendulum_Unfreeze();
    mover.collisionState = kCollisionEnabled;
    bell_->transform.local.r[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f); // hanging straight down again
    // Fast enough that the turn's angle is well above the float acos's noise.
    Pendulum_Get().velocity[0] = 60.0f;
    Pendulum_Get().velocity[2] = 30.0f;
    Pendulum_Update();
    EXPECT_EQ(Pendulum_Get().stopped, 0);
    // Into the wall reversed, along it kept at 0.2 (gravity and the rope leave x and z alone).
    const float keep = 0.999f;
    EXPECT_NEAR(V(0), -60.0f * keep, 1e-3);
    EXPECT_NEAR(V(2), 0.2f * 30.0f * keep, 1e-3);
    // The weight sits halfway along the sweep, 0.01 off the wall, back on the rope.
    const float wx = 0.5f * g_sweep.to[0] + 0.5f * g_sweep.from[0] - 0.01f;
    const float wz = 0.5f * g_sweep.to[2] + 0.5f * g_sweep.from[2];
    const float wy = 0.5f * g_sweep.to[1] + 0.5f * g_sweep.from[1] - 5.0f;
    const float len = std::sqrt(wx * wx + wy * wy + wz * wz);
    EXPECT_NEAR(-Vec4_GetX(M().r[1]), wx / len, 1e-4);
    EXPECT_NEAR(-Vec4_GetZ(M().r[1]), wz / len, 1e-4);
}

TEST_F(PendulumModelTest, PushesAndBouncesNeedAValidSwingingPendulum) {
    Pendulum_PushFrom(Vec4_Set(0.0f, 30.0f, 0.0f, 1.0f));
    EXPECT_EQ(V(0), 0.0f) << "straight above the pivot: no horizontal direction";
    EXPECT_EQ(V(2), 0.0f);
    Pendulum_PushFrom(Vec4_Set(3.0f, 0.0f, 4.0f, 1.0f));
    EXPECT_FLOAT_EQ(V(0), -12.0f);
    EXPECT_FLOAT_EQ(V(2), -16.0f);
    Pendulum_Freeze();
    EXPECT_EQ(V(0), 0.0f);
    Pendulum_Bounce(Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f));
    Pendulum_Unfreeze();
    Pendulum_Get().velocity[0] = 2.0f;
    Pendulum_Bounce(Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(V(0), -2.0f);
}

TEST_F(PendulumModelTest, TheObjectGoneRemovesThePendulumOnTheNextUpdate) {
    GameObjectPool_Unregister(bell_);
    bell_ = nullptr;
    EXPECT_FALSE(Pendulum_IsValid());
    Pendulum_Update();
    EXPECT_EQ(Pendulum_Get().objectId, 0u);
    EXPECT_EQ(Pendulum_Get().parameters[0], 0.0f);
    EXPECT_EQ(g_sweep.calls, 0);
}

TEST_F(PendulumModelTest, TheRecordsSeamsReachTheModel) {
    EXPECT_EQ(Pendulum_MotionCallback(0), &Pendulum_OnBounceHit);
    EXPECT_EQ(Pendulum_MotionCallback(1), &Pendulum_OnPushHit);
    EXPECT_EQ(Pendulum_MotionCallback(2), nullptr);
    Pendulum_PushToward(Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(V(0), 20.0f);
    // A hit without a soldier behind the hitter changes nothing.
    const goMotionHit hit{bell_, Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f)};
    Pendulum_OnBounceHit(&hit, &Pendulum_Get());
    Pendulum_OnPushHit(&hit, &Pendulum_Get());
    Pendulum_OnBounceHit(nullptr, &Pendulum_Get());
    EXPECT_FLOAT_EQ(V(0), 20.0f);
}

} // namespace
