// The stick history (reversal, settling, the delayed sample, the full ring) and the bounded
// step of the player's stick vector.
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/player_stick.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Feeds hand-made stick samples to a bare player and checks both the delayed filter and the
// stepped move vector. Dir turns degrees into a unit direction in the xz plane and keeps the
// magnitude apart in w, so a test can vary strength without turning the stick. The sample history
// is shared state outside the player, so the fixture clears it on both sides of a test.
PlayerStickSample Dir(float degrees, float magnitude = 1.0f) {
    const float r = degrees * 3.14159265f / 180.0f;
    return {std::cos(r), 0.0f, std::sin(r), magnitude};
}

class StickTest : public ::testing::Test {
protected:
    void SetUp() override {
        StickHistory_Clear();
        // Without seams there is no tuning, which the default step of 0.1 checked further down
        // depends on.
        PlayerSeams_Install(nullptr);
    }
    void TearDown() override { StickHistory_Clear(); }
    goPlayer player;
};

TEST_F(StickTest, AReversalRestartsTheHistoryAndPassesAtOnce) {
    // Three earlier samples are queued, so a delayed answer would still point to +x; getting -1
    // shows that the reversal skips the delay.
    for (int i = 0; i < 3; ++i) (void)player.FilterStickDirection(Dir(0));
    const PlayerStickSample back = player.FilterStickDirection(Dir(180));
    EXPECT_NEAR(back.x, -1.0f, 1e-6f);
    EXPECT_EQ(player.stickReversed & 1, 1);
    EXPECT_EQ(StickHistory_Count(), 1) << "the history restarts with the reversed sample";
    (void)player.FilterStickDirection(Dir(180));
    EXPECT_EQ(player.stickReversed & 1, 0) << "cleared by the next update without a reversal";
    // 119° is no reversal; 120° is.
    StickHistory_Clear();
    (void)player.FilterStickDirection(Dir(0));
    (void)player.FilterStickDirection(Dir(119));
    EXPECT_EQ(player.stickReversed & 1, 0);
    StickHistory_Clear();
    (void)player.FilterStickDirection(Dir(0));
    (void)player.FilterStickDirection(Dir(120.01f));
    // The extra 0.01 keeps float rounding in the angle from landing just under the limit.
    EXPECT_EQ(player.stickReversed & 1, 1);
}

TEST_F(StickTest, ASteadyStickComesBackThreeUpdatesLateAndTheFullRingDropsItsOldest) {
    // Magnitudes mark the samples; directions within 2° keep the whole history.
    const float m[] = {0.50f, 0.51f, 0.52f, 0.53f, 0.54f, 0.55f};
    float out[6];
    // The ring holds four samples and the oldest is returned. The fifth push drops 0.50 and gives
    // 0.51, the sixth gives 0.52. Until the ring is full, the first sample is repeated.
    for (int i = 0; i < 6; ++i) out[i] = player.FilterStickDirection(Dir(0, m[i])).w;
    EXPECT_EQ(out[0], m[0]);
    EXPECT_EQ(out[1], m[0]);
    EXPECT_EQ(out[2], m[0]);
    EXPECT_EQ(out[3], m[0]) << "the fourth update gives the first sample";
    EXPECT_EQ(out[4], m[1]) << "a full ring drops its oldest before the push";
    EXPECT_EQ(out[5], m[2]);
    EXPECT_TRUE(StickHistory_IsFull());
    EXPECT_EQ(StickHistory_Count(), 4);
    // A drift past 2° lets the history catch up.
    const PlayerStickSample drifted = player.FilterStickDirection(Dir(10, 0.6f));
    EXPECT_GT(drifted.w, m[2]);
}

TEST_F(StickTest, TheStickVectorStepsAtMostMaxStepAndShrinksWithANegativeSpeed) {
    player.maxStickStep = 0.1f;
    int calls = 0;
    PlayerStickSample move{};
    while (calls < 20) {
        move = player.ComputeMoveVector(Dir(0, 1.0f));
        ++calls;
        // Ten float additions of 0.1 need not sum to exactly 1, hence the tolerance; the limit of
        // 20 ends the loop if the vector never arrives.
        if (player.stickDirection.x >= 1.0f - 1e-5f) break;
    }
    EXPECT_EQ(calls, 10) << "a jump of length 1 at 0.1 a call";
    EXPECT_NEAR(move.w, 1.0f, 1e-5f);
    EXPECT_GT(player.stickSpeed, 0.0f);
    bool negativeWhileShrinking = true;
    // Ten steps bring the length from 1 to 0 and two more check that it rests there. The speed is
    // tested only while some deflection is left.
    for (int i = 0; i < 12; ++i) {
        move = player.ComputeMoveVector({0.0f, 0.0f, 0.0f, 0.0f});
        if (player.stickDeflection > 0.0f) negativeWhileShrinking = negativeWhileShrinking && player.stickSpeed < 0.0f;
    }
    EXPECT_TRUE(negativeWhileShrinking);
    EXPECT_EQ(move.x, 0.0f);
    EXPECT_EQ(move.z, 0.0f);
    EXPECT_EQ(move.w, 0.0f);
    EXPECT_EQ(player.stickDeflection, 0.0f);
    // maxStickStep 0 takes the tuning default (0.1 without tuning).
    player.maxStickStep = 0.0f;
    (void)player.ComputeMoveVector(Dir(0, 1.0f));
    // The stick is at rest here, so one call shows exactly one default step.
    EXPECT_NEAR(player.stickDirection.x, 0.1f, 1e-6f);
}

TEST_F(StickTest, ReleaseAndReversalQueries) {
    EXPECT_FALSE(StickHistory_IsReleasing());
    (void)player.FilterStickDirection(Dir(0, 1.0f));
    EXPECT_FALSE(StickHistory_IsReleasing());
    (void)player.FilterStickDirection(Dir(0, 0.05f));
    EXPECT_TRUE(StickHistory_IsReleasing());
    // A drop in magnitude along the same direction is a release and does not count as a reversal.
    EXPECT_FALSE(StickHistory_HasReversal());
    EXPECT_NEAR(Vec3_AngleBetween(Dir(0), Dir(90)), 1.5707963f, 1e-5f);
}

} // namespace
