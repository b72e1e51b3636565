/*
 * Checks the kit through its public calls: what a solve does to the joints, how weights and bad
 * arguments are handled, and which control word the calls run under. Kit gives each test its own
 * handles. test::View supplies what the public calls do not return, such as the solve count and
 * the recorded words.
 */
#include "shim/humanik/humanik.h"
#include "shim/humanik/test_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <xmmintrin.h>

namespace {

// Members initialise in declaration order, so the character exists before the calls that take it;
// destruction runs the other way round.
struct Kit {
    humanik::Character* character = humanik::CreateCharacter();
    humanik::CharacterState* state = humanik::CreateCharacterState(character);
    humanik::EffectorSetState* effectors = humanik::CreateEffectorSetState(character);
    humanik::PropertySetState* properties = humanik::CreatePropertySetState(character);
    ~Kit() {
        humanik::DestroyPropertySetState(properties);
        humanik::DestroyEffectorSetState(effectors);
        humanik::DestroyCharacterState(state);
        humanik::DestroyCharacter(character);
    }
};

// A quarter turn about y.
const float kQuarterY[4] = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};

TEST(HumanIk, SolveTurnsChestAndHeadByTheirReachAndLeavesTheHips) {
    Kit kit;
    humanik::SetJointRotation(kit.state, humanik::HipsJoint, kQuarterY);
    {
        humanik::ScopedControlWord word;
        const float identity[4] = {0, 0, 0, 1};
        // The hips get a target that differs from their animation and, below, full reach, so a
        // solve that moved them would fail the last joint check.
        humanik::SetEffectorRotation(kit.effectors, humanik::HipsEffector, identity);
        humanik::SetEffectorRotation(kit.effectors, humanik::HeadEffector, kQuarterY);
        humanik::SetEffectorRotation(kit.effectors, humanik::ChestEndEffector, kQuarterY);
        humanik::SetSolvingStepMask(kit.effectors, 0x6018);
    }
    humanik::SetEffectorWeight(kit.effectors, humanik::HipsEffector, 1, 1.0f);
    humanik::SetEffectorWeight(kit.effectors, humanik::HeadEffector, 1, 1.0f);
    humanik::SetEffectorWeight(kit.effectors, humanik::ChestEndEffector, 1, 0.5f);
    ASSERT_TRUE(humanik::Solve(kit.character, kit.state, kit.effectors, kit.properties));

    float q[4];
    humanik::GetJointRotation(kit.state, humanik::HeadJoint, q);
    EXPECT_NEAR(q[1], kQuarterY[1], 1e-6f);
    EXPECT_NEAR(q[3], kQuarterY[3], 1e-6f);
    humanik::GetJointRotation(kit.state, humanik::ChestEndJoint, q); // half way: an eighth turn
    // Half of the 90 degree turn is 45; a quaternion stores the sine and cosine of half of that,
    // 22.5 degrees or 0.3926991 radians.
    EXPECT_NEAR(q[1], std::sin(0.3926991f), 1e-5f);
    EXPECT_NEAR(q[3], std::cos(0.3926991f), 1e-5f);
    humanik::GetJointRotation(kit.state, humanik::HipsJoint, q); // the animation's
    EXPECT_NEAR(q[1], kQuarterY[1], 1e-6f);

    const humanik::test::EffectorSetView view = humanik::test::View(kit.effectors);
    EXPECT_EQ(view.mask, 0x6018u);
    EXPECT_EQ(view.solveCount, 1);
}

TEST(HumanIk, WeightsClampAndMaskZeroSolvesNothing) {
    Kit kit;
    const struct { float in, out; } cases[] = {{-1.0f, 0.0f}, {0.25f, 0.25f}, {3.0f, 1.0f}, {NAN, 0.0f}};
    for (const auto& c : cases) {
        // Channel 2 has no part in the solve, so these writes cannot disturb the check below.
        humanik::SetEffectorWeight(kit.effectors, humanik::HeadEffector, 2, c.in);
        EXPECT_EQ(humanik::GetEffectorWeight(kit.effectors, humanik::HeadEffector, 2), c.out) << c.in;
    }
    humanik::SetEffectorWeight(kit.effectors, humanik::HeadEffector, 1, 1.0f);
    humanik::SetEffectorRotation(kit.effectors, humanik::HeadEffector, kQuarterY);
    // The mask was not set and is still 0, so the head keeps its identity rotation, w = 1, despite
    // full reach.
    ASSERT_TRUE(humanik::Solve(kit.character, kit.state, kit.effectors, kit.properties));
    float q[4];
    humanik::GetJointRotation(kit.state, humanik::HeadJoint, q);
    EXPECT_EQ(q[3], 1.0f);
    EXPECT_FALSE(humanik::Solve(kit.character, kit.state, kit.effectors, nullptr));
    // Ids outside the set read zeros and change nothing.
    humanik::SetEffectorTranslation(kit.effectors, humanik::kEffectorCount, kQuarterY);
    humanik::GetEffectorTranslation(kit.effectors, -1, q);
    // q held the identity, sum 1, before this read, so a read that left it untouched would fail.
    EXPECT_EQ(q[0] + q[1] + q[2] + q[3], 0.0f);
}

TEST(HumanIk, KitCallsSeeTheKitControlWordAndRestoreTheCallers) {
    Kit kit;
    const uint32_t before = _mm_getcsr();
    // If the two words were equal, a missing switch or restore could not be seen.
    ASSERT_NE(before, humanik::kKitControlWord);
    humanik::SetEffectorWeight(kit.effectors, humanik::HeadEffector, 0, 0.5f);
    ASSERT_TRUE(humanik::Solve(kit.character, kit.state, kit.effectors, kit.properties));
    EXPECT_EQ(_mm_getcsr(), before);
    {
        // Effector reads do not set the word themselves, so the test holds the scope for the read
        // recorded here.
        humanik::ScopedControlWord word;
        float q[4];
        humanik::GetEffectorRotation(kit.effectors, humanik::HeadEffector, q);
    }
    EXPECT_EQ(_mm_getcsr(), before);
    const humanik::test::EffectorSetView view = humanik::test::View(kit.effectors);
    EXPECT_EQ(view.controlWord[humanik::test::kWeightWrite], humanik::kKitControlWord);
    EXPECT_EQ(view.controlWord[humanik::test::kSolve], humanik::kKitControlWord);
    EXPECT_EQ(view.controlWord[humanik::test::kEffectorRead], humanik::kKitControlWord);
}

} // namespace
