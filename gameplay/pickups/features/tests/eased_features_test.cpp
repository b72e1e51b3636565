#include "gameplay/pickups/features/eased_features.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickup_instance.h"

#include <gtest/gtest.h>

namespace {

using namespace pickup;

float g_step = 0.125f;

dc::tTween Tween(float time) {
    return dc::tTween{time, 0.0f, 0.0f, 1.0f, 1.0f};
}

class EasedFeaturesTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        g_step = 0.125f;
        InstanceHost host{};
        host.frameStep = [] { return g_step; };
        Instance_SetHost(host);
        Pools({"goSoldier"}, 1);
        soldier_ = MakeSoldier("GO_Eased");
        ASSERT_NE(soldier_, nullptr);
    }
    void TearDown() override {
        Instance_SetHost(InstanceHost{});
        gotest::CreatureWorld::TearDown();
    }
    float TimeScale() const { return soldier_->timeScaleFactors[0]; }
    goSoldier* soldier_ = nullptr;
};

dc::tUseTimeScaleFeature TimeScaleDefinition(float scale, float in, float out) {
    dc::tUseTimeScaleFeature d{};
    d.Type = kFeatureUseTimeScale;
    d.Scale = scale;
    d.ApplyTween = Tween(in);
    d.RemoveTween = Tween(out);
    return d;
}

// A whole cycle: the value eases to the target over the apply tween (answering 2 at its Time),
// holds, and eases back over the remove tween; a Time of 0 jumps at the first update.
TEST_F(EasedFeaturesTest, TheTimeScaleEasesToItsTargetAndBack) {
    struct Case {
        float in, out;
        int framesIn, framesOut; // the update that answers 2
    } cases[] = {{0.5f, 0.25f, 4, 2}, {0.0f, 0.0f, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        soldier_->SetTimeScale(0, 1.0f, 1.0f);
        const dc::tUseTimeScaleFeature d = TimeScaleDefinition(0.5f, c.in, c.out);
        UseTimeScaleFeature f(soldier_, &d);
        f.state = kFeatureTurningOn;
        EXPECT_FALSE(f.Activate());
        float previous = 1.0f;
        int frame = 0, answer = 1;
        while (answer == 1 && frame < 20) {
            answer = f.Update(kFeatureTurningOn);
            ++frame;
            EXPECT_LE(TimeScale(), previous) << "moves one way";
            previous = TimeScale();
        }
        EXPECT_EQ(answer, 2);
        EXPECT_EQ(frame, c.framesIn);
        EXPECT_FLOAT_EQ(TimeScale(), 0.5f);
        f.state = kFeatureOn;
        EXPECT_EQ(f.Update(kFeatureOn), 1);
        f.state = kFeatureTurningOff;
        EXPECT_FALSE(f.Deactivate());
        frame = 0, answer = 1;
        while (answer == 1 && frame < 20) answer = f.Update(kFeatureTurningOff), ++frame;
        EXPECT_EQ(frame, c.framesOut);
        EXPECT_FLOAT_EQ(TimeScale(), 1.0f);
        f.state = kFeatureOff;
        EXPECT_EQ(f.Update(kFeatureOff), 0);
    }
}

// Activated while the value already stands half-way to the target, the tween continues from the
// middle: the first step neither jumps back towards 1 nor to the end.
TEST_F(EasedFeaturesTest, AnActivationHalfWayContinuesTheTween) {
    const dc::tUseTimeScaleFeature d = TimeScaleDefinition(0.5f, 1.0f, 1.0f);
    soldier_->SetTimeScale(0, 0.75f, 1.0f);
    UseTimeScaleFeature f(soldier_, &d);
    f.state = kFeatureTurningOn;
    f.Activate();
    EXPECT_NEAR(f.elapsed, 0.5f, 0.01f) << "the symmetric ease is half-way at half its time";
    g_step = 0.01f;
    EXPECT_EQ(f.Update(kFeatureTurningOn), 1);
    EXPECT_LT(TimeScale(), 0.75f);
    EXPECT_GT(TimeScale(), 0.73f);
    EXPECT_FLOAT_EQ(HermiteEase_Evaluate(0.3f, Tween(0.0f)), 0.0f);
    EXPECT_FLOAT_EQ(HermiteEase_Evaluate(1.0f, Tween(2.0f)), 2.0f);
}

// Destroyed mid-change the time scale and the character scale go back to 1; a time-scale
// feature that never ran leaves what others set.
TEST_F(EasedFeaturesTest, DestructorsRestoreTheNeutralValues) {
    const dc::tUseTimeScaleFeature d = TimeScaleDefinition(0.25f, 1.0f, 1.0f);
    {
        UseTimeScaleFeature f(soldier_, &d);
        f.state = kFeatureTurningOn;
        f.Activate();
        f.Update(kFeatureTurningOn);
        f.Update(kFeatureTurningOn);
        ASSERT_LT(TimeScale(), 1.0f);
    }
    EXPECT_FLOAT_EQ(TimeScale(), 1.0f);
    soldier_->SetTimeScale(0, 0.3f, 1.0f);
    { UseTimeScaleFeature idle(soldier_, &d); }
    EXPECT_FLOAT_EQ(TimeScale(), 0.3f);

    dc::tUseCharacterScaleFeature big{};
    big.Type = kFeatureUseCharacterScale;
    big.Scale = 2.0f;
    big.ApplyTween = Tween(0.0f);
    {
        UseCharacterScaleFeature f(soldier_, &big);
        f.state = kFeatureTurningOn;
        f.Activate();
        EXPECT_EQ(f.Update(kFeatureTurningOn), 2);
        EXPECT_FLOAT_EQ(soldier_->scale, 2.0f);
    }
    EXPECT_FLOAT_EQ(soldier_->scale, 1.0f);
}

} // namespace
