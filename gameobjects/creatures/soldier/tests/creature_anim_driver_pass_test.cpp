// The frame's driver pass over the soldier list: each soldier's own slots and heading are filled
// from the soldier (its health and scale, its move input) and its pose values come back to it;
// without frame time a soldier is left as it was.
#include "gameobjects/creatures/health/tests/health_test_support.h"
#include "gameobjects/creatures/soldier/creature_anim_driver_pass.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

namespace {

class AnimDriverPassTest : public healthtest::HealthWorld {
protected:
    void SetUp() override {
        HealthWorld::SetUp();
        for (float& step : savedSteps_) step = 0.0f;
        for (int32_t g = 0; g < kTimeGroupCount; ++g) {
            savedSteps_[g] = TimeGroupSteps[g];
            TimeGroupSteps[g] = 1.0f / 60.0f;
        }
    }
    void TearDown() override {
        for (int32_t g = 0; g < kTimeGroupCount; ++g) TimeGroupSteps[g] = savedSteps_[g];
        HealthWorld::TearDown();
    }
    float savedSteps_[kTimeGroupCount];
};

TEST_F(AnimDriverPassTest, EverySoldiersSlotsHeadingAndPoseComeFromItself) {
    goSoldier* hurt = Soldier("Hurt");
    goSoldier* whole = Soldier("Whole");
    hurt->SetHealth(40.0f, false);
    hurt->moveInput.direction = Vec4_Set(1.0f, 0.0f, 0.0f, 1.0f);
    hurt->animValues[1] = 5.0f; // above the creature's scale: the pass clamps it
    const uint32_t before = Soldiers_AnimationDriverFrames();

    Soldiers_UpdateAnimationDrivers();

    EXPECT_EQ(Soldiers_AnimationDriverFrames(), before + 1);
    EXPECT_NEAR(AnimDriver_Get(hurt->animDrivers, 29), 0.4f, 1e-5f) << "health over its maximum";
    EXPECT_NEAR(AnimDriver_Get(whole->animDrivers, 29), 1.0f, 1e-5f);
    EXPECT_NEAR(AnimDriver_Get(hurt->animDrivers, 36), hurt->GetUniformScale(), 1e-5f);
    EXPECT_EQ(Vec4_GetW(hurt->heading.lastMoveInput), 1.0f) << "the heading step saw its move input";
    EXPECT_EQ(Vec4_GetW(whole->heading.lastMoveInput), 0.0f);
    EXPECT_LE(hurt->animValues[1], hurt->GetUniformScale()) << "the pose values went back to it";
}

TEST_F(AnimDriverPassTest, ASoldierWithoutFrameTimeIsLeftAsItWas) {
    goSoldier* still = Soldier("Still");
    still->SetHealth(40.0f, false);
    for (float& step : TimeGroupSteps) step = 0.0f;
    Soldiers_UpdateAnimationDrivers();
    EXPECT_EQ(still->animDrivers.slot[29].kind, 0u);
    EXPECT_EQ(Vec4_GetW(still->heading.lastMoveInput), 0.0f);
}

} // namespace
