// The pendulum's two hit callbacks with a real soldier as the hitter: each acts only when the
// soldier's own pendulum flag lets it (the stance's default when unset), the first bounces, the
// second bounces and then pushes away from the hitter.
#include "lua/api/combat/pendulum_model.h"

#include "gameobjects/creatures/combat/combat_overrides.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kPool = 28;

class PendulumHitsTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 2);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        bell_ = Make("Bell");
        bell_->transform.local.r[3] = Vec4_Set(0.0f, 5.0f, 0.0f, 1.0f);
        ASSERT_TRUE(GameObjectPool_Register(bell_, kPool, nullptr));
        ASSERT_TRUE(Pendulum_Create(bell_));
        hitter_ = MakeSoldier("Hitter");
        ASSERT_NE(hitter_, nullptr);
        hitter_->gameObject->transform.local.r[3] = Vec4_Set(-3.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override {
        Pendulum_Remove();
        GameObjectPool_Unregister(bell_);
        GameObjectPool_ReleaseId(kPool, false);
        CreatureWorld::TearDown();
    }
    static float V(int i) { return Pendulum_Get().velocity[i]; }
    goGameObject* bell_ = nullptr;
    goSoldier* hitter_ = nullptr;
};

TEST_F(PendulumHitsTest, EachCallbackActsOnlyWithTheHittersLeave) {
    const goMotionHit hit{hitter_->gameObject, Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f)};
    Pendulum_Get().velocity[0] = 4.0f;
    // No stance: both defaults are off.
    Pendulum_OnBounceHit(&hit, &Pendulum_Get());
    Pendulum_OnPushHit(&hit, &Pendulum_Get());
    EXPECT_EQ(V(0), 4.0f);

    goSoldier_SetCanBouncePendulumOverride(hitter_, 1);
    Pendulum_OnBounceHit(&hit, &Pendulum_Get());
    EXPECT_FLOAT_EQ(V(0), -4.0f) << "bounced off the normal";
    Pendulum_OnPushHit(&hit, &Pendulum_Get());
    EXPECT_FLOAT_EQ(V(0), -4.0f) << "the push needs the other flag";

    goSoldier_SetCanHitPendulumOverride(hitter_, 1);
    Pendulum_OnPushHit(&hit, &Pendulum_Get());
    EXPECT_FLOAT_EQ(V(0), 20.0f) << "pushed away from the hitter at (-3, 0, 0)";
    EXPECT_FLOAT_EQ(V(2), 0.0f);
    Pendulum_OnPushHit(&hit, nullptr); // another record's context: nothing
    EXPECT_FLOAT_EQ(V(0), 20.0f);
}

} // namespace
