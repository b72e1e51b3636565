#include "gameobjects/player/targeting/target_scoring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One candidate 5 ahead of a player at the origin aiming and pushing along +z.
TargetFacts Ahead() {
    TargetFacts f{};
    f.aimDir[2] = f.inputDir[2] = 1.0f;
    f.aimPoint[2] = 5.0f;
    f.weight = 1.0f;
    f.kind = kTargetKindCreature;
    f.isCreature = 1;
    f.visible = 1;
    return f;
}
float Score(const tTargetingParameters& p, const TargetFacts& f, float input = 1.0f) {
    TargetingRecord r;
    TargetingRecord_Load(p, input, &r);
    return TargetScore_Evaluate(&r, f);
}

TEST(TargetScoring, TermsRequiredTermsAndRefusals) {
    tTargetingParameters p{};
    p.priorityWeight = 1.0f;
    p.screenStart = 0.0f;
    p.screenEnd = 1.0f;
    p.screenWeight = 2.0f;
    p.visibilityWeight = 0.5f;
    TargetFacts f = Ahead();
    f.screenDistance = 0.25f;
    EXPECT_FLOAT_EQ(Score(p, f), 1.0f + 1.5f + 0.5f);

    struct Row {
        const char* what;
        void (*change)(tTargetingParameters&, TargetFacts&);
        float score;
    };
    const Row rows[] = {
        {"behind the camera, screen not required: 0",
         [](tTargetingParameters&, TargetFacts& g) { g.behindCamera = 1; }, 1.5f},
        {"behind the camera, screen required",
         [](tTargetingParameters& q, TargetFacts& g) {
             q.requiredFlags = kTargetRequireScreen;
             g.behindCamera = 1;
         },
         -1.0f},
        {"unseen, visibility required",
         [](tTargetingParameters& q, TargetFacts& g) {
             q.requiredFlags = kTargetRequireVisibility;
             g.visible = 0;
         },
         -1.0f},
        {"do-not-target", [](tTargetingParameters&, TargetFacts& g) { g.doNotTarget = 1; }, -1.0f},
        {"an object scores the health weight",
         [](tTargetingParameters& q, TargetFacts& g) {
             q.healthWeight = 0.25f;
             g.isCreature = 0;
         },
         3.25f},
        {"an empty depth range counts 0",
         [](tTargetingParameters& q, TargetFacts&) {
             q.depthStart = q.depthEnd = 4.0f;
             q.depthWeight = 9.0f;
         },
         3.0f},
        {"an empty cone counts 0",
         [](tTargetingParameters& q, TargetFacts&) {
             q.angleWeight = 9.0f;
             q.requiredFlags = kTargetRequireAngle;
         },
         3.0f},
    };
    for (const Row& row : rows) {
        tTargetingParameters q = p;
        TargetFacts g = f;
        row.change(q, g);
        const float s = Score(q, g);
        EXPECT_TRUE(std::isfinite(s)) << row.what;
        EXPECT_FLOAT_EQ(s, row.score) << row.what;
    }
}

TEST(TargetScoring, TheAngleTermUsesHalfAnglesAndTheSetBackApex) {
    // Outer 60 degrees is a half-angle of 30: a player radius of 1 sets the apex 2 back, so a
    // candidate 2·tan 15° aside is 15 degrees off, halfway out.
    tTargetingParameters p{};
    p.inputOuterAngle = 60.0f;
    p.angleWeight = 1.0f;
    TargetFacts f = Ahead();
    f.playerRadius = 1.0f;
    f.aimPoint[0] = 2.0f * std::tan(15.0f * 3.14159265f / 180.0f);
    EXPECT_FLOAT_EQ(Score(p, f), 0.5f);
    EXPECT_FLOAT_EQ(Score(p, f, 0.1f), 0.0f) << "without input the narrow pair (0, 0) is empty";
    p.outerAngle = 60.0f;
    EXPECT_FLOAT_EQ(Score(p, f, 0.1f), 0.5f);
}

TEST(TargetScoring, RoundingAndThePickAmongEquals) {
    EXPECT_FLOAT_EQ(TargetScore_Round(0.125f), 0.13f);
    EXPECT_FLOAT_EQ(TargetScore_Round(0.124f), 0.12f);
    EXPECT_FLOAT_EQ(TargetScore_Round(NAN), 0.0f);
    EXPECT_TRUE(std::isfinite(TargetScore_Round(INFINITY)));
    const float tie[] = {-1.0f, 2.0f, 0.5f, 2.0f};
    EXPECT_EQ(TargetScore_PickBest(tie, 4), 1) << "the first of equal scores";
    const float nothing[] = {0.0f, -1.0f, 0.0f};
    EXPECT_EQ(TargetScore_PickBest(nothing, 3), -1) << "a score of exactly 0 never wins";
}

TEST(TargetScoring, TheStickyHoldKeepsTheTargetUntilAFreshPush) {
    TargetInputHold hold{};
    float push[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    auto choose = [&](float* input, bool currentIsBest) {
        TargetInputHold_Apply(&hold, input, 0.1f, 1.0f);
        return TargetInputHold_KeepsCurrent(&hold, currentIsBest, true);
    };
    EXPECT_FALSE(choose(push, false)) << "the first push lets the best win";
    EXPECT_TRUE(choose(push, false)) << "a steady push keeps the current target";
    EXPECT_TRUE(choose(push, false));
    float eased[4] = {0.0f, 0.0f, 0.4f, 0.4f};
    EXPECT_TRUE(choose(eased, false));
    EXPECT_FLOAT_EQ(eased[0], 0.4f) << "the held direction, the eased length";
    EXPECT_FLOAT_EQ(eased[2], 0.0f);
    EXPECT_FALSE(choose(push, false)) << "a fresh push lets the best win once";
    EXPECT_TRUE(choose(push, false));
    for (int i = 0; i < 10; ++i) choose(push, true);
    EXPECT_FALSE(choose(push, false)) << "the hold time ran out";
}

} // namespace
