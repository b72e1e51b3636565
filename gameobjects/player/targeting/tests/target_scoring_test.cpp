/*
 * Checks how a target is scored and picked, first from hand-made facts about one candidate and
 * then through the whole choice over a table of candidates. The first tests load tuning parameters
 * into a record, evaluate it, and pin the rounding, the pick, the kind and the refusals
 * separately. The later ones start from one shared view, whose simple projection lets each
 * expected score be worked out by hand. The sticky tests carry a hold state from call to call, so
 * their expectations hold only in the written order.
 */
#include "gameobjects/player/targeting/target_scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One candidate 5 ahead of a player at the origin aiming and pushing along +z.
TargetFacts Ahead() {
    // The braces zero the remaining facts, so the candidate starts in front of the camera, at
    // screen distance 0, with no player radius and not marked do-not-target. Each test then
    // changes only what it is about.
    TargetFacts f{};
    f.aimDir[2] = f.inputDir[2] = 1.0f;
    f.aimPoint[2] = 5.0f;
    f.weight = 1.0f;
    f.kind = kTargetKindCreature;
    f.isCreature = 1;
    f.visible = 1;
    return f;
}
// The input length goes in when the record is loaded, not when it is evaluated, because it decides
// which pair of cone angles the record uses. The default of 1 counts as input given; the angle
// test passes 0.1 to get the other pair.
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
    // Priority gives 1. A screen distance of 0.25 in the range 0 to 1 leaves 0.75, times the
    // weight 2 is 1.5. Visibility adds 0.5, so the sum is 3, the baseline for the rows below.
    EXPECT_FLOAT_EQ(Score(p, f), 1.0f + 1.5f + 0.5f);

    struct Row {
        const char* what;
        void (*change)(tTargetingParameters&, TargetFacts&);
        float score;
    };
    // A refusal is -1, while a term that merely fails to count adds 0 and leaves the others
    // standing. So a candidate behind the camera loses the 1.5 of the screen term and keeps 1.5,
    // unless the screen is required. An empty cone differs from a failed one: even with the angle
    // required it adds 0 and does not refuse.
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
        // Each row works on its own copies, so a flag or weight set by one row cannot leak into
        // the next.
        tTargetingParameters q = p;
        TargetFacts g = f;
        row.change(q, g);
        const float s = Score(q, g);
        // The empty depth range has a width of 0, and dividing by it would give an infinity or a
        // NaN. The check stands apart from the value so that such a failure is reported as what it
        // is.
        EXPECT_TRUE(std::isfinite(s)) << row.what;
        EXPECT_FLOAT_EQ(s, row.score) << row.what;
    }
}

TEST(TargetScoring, TheAngleTermUsesHalfAnglesAndTheSetBackApex) {
    // Outer 60 degrees is a half-angle of 30: a player radius of 1 sets the apex 2 back, so a
    // candidate 2·tan 15° aside is 15 degrees off, halfway out.
    tTargetingParameters p{};
    p.inputOuterAngle = 60.0f;
    // No other weight is set, so the score is the angle term alone. The inner angle stays 0, and
    // 15 degrees out of 30 leaves half of the weight 1.
    p.angleWeight = 1.0f;
    TargetFacts f = Ahead();
    f.playerRadius = 1.0f;
    f.aimPoint[0] = 2.0f * std::tan(15.0f * 3.14159265f / 180.0f);
    EXPECT_FLOAT_EQ(Score(p, f), 0.5f);
    EXPECT_FLOAT_EQ(Score(p, f, 0.1f), 0.0f) << "without input the narrow pair (0, 0) is empty";
    // The same 60 degrees in the pair used without input gives the same 0.5, which shows that the
    // two pairs differ only in when they apply.
    p.outerAngle = 60.0f;
    EXPECT_FLOAT_EQ(Score(p, f, 0.1f), 0.5f);
}

TEST(TargetScoring, RoundingAndThePickAmongEquals) {
    // 0.125 is exact in binary, so this is a true tie between 0.12 and 0.13 and shows that a half
    // goes up; rounding to even would give 0.12.
    EXPECT_FLOAT_EQ(TargetScore_Round(0.125f), 0.13f);
    EXPECT_FLOAT_EQ(TargetScore_Round(0.124f), 0.12f);
    // A NaN compares false with everything and would upset the search for the best score, so it
    // has to become 0, which cannot win.
    EXPECT_FLOAT_EQ(TargetScore_Round(NAN), 0.0f);
    EXPECT_TRUE(std::isfinite(TargetScore_Round(INFINITY)));
    // The 2 at index 1 meets an equal 2 at index 3. Only a strictly greater score may replace the
    // best so far, or the later one would win.
    const float tie[] = {-1.0f, 2.0f, 0.5f, 2.0f};
    EXPECT_EQ(TargetScore_PickBest(tie, 4), 1) << "the first of equal scores";
    const float nothing[] = {0.0f, -1.0f, 0.0f};
    EXPECT_EQ(TargetScore_PickBest(nothing, 3), -1) << "a score of exactly 0 never wins";
}

TEST(TargetScoring, ACreaturesKindAndTheGathersRefusals) {
    // The facts are filled by position, so a field added or moved in TargetGatherFacts changes the
    // meaning of the rows without a compile error.
    struct Row {
        const char* what;
        TargetGatherFacts facts;
        uint8_t kind;
        bool refused;
    };
    // grabHandles, handlesAsCreature, specialMarker, reactiveSpecial, reactiveRefuses, handleFlag,
    // partnerLinked
    const Row rows[] = {
        {"a plain creature", {}, kTargetKindCreature, false},
        {"grab handles", {1, 0, 0, 0, 0, 0, 0}, kTargetKindGrabbable, false},
        {"grab handles aimed at as a creature", {1, 1, 0, 0, 0, 0, 0}, kTargetKindCreature, false},
        {"special marker on an interactive active reaction",
         {1, 0, 1, 1, 0, 0, 0},
         kTargetKindSpecial,
         false},
        {"special marker without the reaction", {0, 0, 1, 0, 0, 0, 0}, kTargetKindCreature, false},
        {"the reaction without the marker", {0, 0, 0, 1, 0, 0, 0}, kTargetKindCreature, false},
        {"a refusing reaction", {0, 0, 0, 0, 1, 0, 0}, kTargetKindCreature, true},
        {"grab handles held by flag", {1, 0, 0, 0, 0, 1, 0}, kTargetKindGrabbable, true},
        {"grab handles linked to a partner", {1, 0, 0, 0, 0, 0, 1}, kTargetKindGrabbable, true},
        {"flag and partner without grab handles", {0, 0, 0, 0, 0, 1, 1}, kTargetKindCreature, false},
    };
    for (const Row& row : rows) {
        // Kind and refusal are separate answers from the same facts: a refused candidate still has
        // a kind. The rows also fix the precedence, in which the special marker with its reaction
        // beats grab handles, while the flag and the partner link refuse only where there are grab
        // handles.
        EXPECT_EQ(TargetKind_OfCreature(row.facts), row.kind) << row.what;
        EXPECT_EQ(TargetGather_Refuses(row.facts), row.refused) << row.what;
    }
}

TEST(TargetScoring, TheStickyHoldKeepsTheTargetUntilAFreshPush) {
    TargetInputHold hold{};
    float push[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Apply has to run before KeepsCurrent, since it updates the hold that the second call reads.
    // It also rewrites the input in place. Elements 0 to 2 are the direction scaled by the length,
    // and element 3 is the length.
    auto choose = [&](float* input, bool currentIsBest) {
        TargetInputHold_Apply(&hold, input, 0.1f, 1.0f);
        return TargetInputHold_KeepsCurrent(&hold, currentIsBest, true);
    };
    EXPECT_FALSE(choose(push, false)) << "the first push lets the best win";
    EXPECT_TRUE(choose(push, false)) << "a steady push keeps the current target";
    EXPECT_TRUE(choose(push, false));
    // This input points along z with length 0.4 while the held push points along x. Afterwards x
    // is 0.4 and z is 0, so easing off cannot swing the direction.
    float eased[4] = {0.0f, 0.0f, 0.4f, 0.4f};
    EXPECT_TRUE(choose(eased, false));
    EXPECT_FLOAT_EQ(eased[0], 0.4f) << "the held direction, the eased length";
    EXPECT_FLOAT_EQ(eased[2], 0.0f);
    EXPECT_FALSE(choose(push, false)) << "a fresh push lets the best win once";
    EXPECT_TRUE(choose(push, false));
    // Ten steps of 0.1 s use up the hold time of 1 s, so the next call lets the best win although
    // the push never changed.
    for (int i = 0; i < 10; ++i) choose(push, true);
    EXPECT_FALSE(choose(push, false)) << "the hold time ran out";
}

// A player at the origin facing and aiming +z; a view whose clip w is the depth (ndc = x / z). Every kind
// scores priority 1 and a screen term of 2 at the centre.
TargetChoiceInput View() {
    TargetChoiceInput in{};
    in.aimDir[2] = in.facing[2] = 1.0f;
    in.frameTime = 0.1f;
    in.holdTime = 1.0f;
    // One bit for each of the four records. The row with 0x7 clears only the last bit and still
    // expects no choice, though the record its creature is scored with is loaded.
    in.recordsLoaded = 0xF;
    for (tTargetingParameters& r : in.records) {
        r = tTargetingParameters{};
        r.priorityWeight = 1.0f;
        r.screenEnd = 1.0f;
        r.screenWeight = 2.0f;
    }
    TargetView& v = in.view;
    v.viewProjection = Mat44_Identity();
    // Points are row vectors, so this row copies z into both clip z and clip w, and the zeroed
    // last row removes the usual constant 1 from w. The point (1, 0, 5) becomes (1, 0, 5, 5),
    // which is 0.2 across the screen; a negative z gives a negative w, behind the camera.
    v.viewProjection.r[2] = Vec4_Set(0.0f, 0.0f, 1.0f, 1.0f);
    v.viewProjection.r[3] = Vec4_Zero();
    v.aspect = 1.0f;
    v.cameraForward[2] = 1.0f;
    v.hasProjection = v.hasCamera = 1;
    return in;
}
TargetChoiceCandidate At(uint64_t handle, float x, float z) {
    TargetChoiceCandidate c{};
    c.handle = handle;
    c.aimPoint[0] = x;
    c.aimPoint[2] = z;
    c.visible = 1;
    c.radius = 0.5f;
    c.weight = 1.0f;
    c.kind = kTargetKindCreature;
    c.isCreature = 1;
    return c;
}
// The answer is true for a clear aim point and false for an obstructed one, so the candidates
// whose aim point index is 1 are the ones refused.
bool RefusesPointOne(void*, const TargetChoiceCandidate& c) {
    return c.aimPointIndex != 1;
}

TEST(TargetChoice, PicksByScoreInTableOrder) {
    struct Row {
        const char* what;
        std::vector<TargetChoiceCandidate> candidates;
        void (*change)(TargetChoiceInput&, std::vector<TargetChoiceCandidate>&);
        uint64_t chosen;
    };
    const auto none = [](TargetChoiceInput&, std::vector<TargetChoiceCandidate>&) {};
    // Most expected handles follow from two scores: a candidate at x 0 gets 1 + 2 = 3, and one at
    // x 1 or -1 gets 1 + 2 * 0.8 = 2.6. At x 10 the screen distance is 2, past the end of the
    // range, so only priority is left, and with priority set to 0 the total is exactly 0.
    const Row rows[] = {
        {"equal scores: the first gathered", {At(1, 1, 5), At(2, -1, 5)}, none, 1},
        {"a higher score later wins", {At(1, 1, 5), At(2, 0, 5)}, none, 2},
        {"do-not-target never, whatever its score",
         {At(1, 0, 5), At(2, 1, 5)},
         [](TargetChoiceInput&, std::vector<TargetChoiceCandidate>& c) { c[0].doNotTarget = 1; },
         2},
        {"a score of exactly 0 is never chosen",
         {At(1, 10, 5)},
         [](TargetChoiceInput& in, std::vector<TargetChoiceCandidate>&) {
             for (tTargetingParameters& r : in.records) r.priorityWeight = 0.0f;
         },
         0},
        {"behind the camera, screen not required: priority only", {At(1, 0, -5)}, none, 1},
        {"behind the camera, screen required: refused",
         {At(1, 0, -5)},
         [](TargetChoiceInput& in, std::vector<TargetChoiceCandidate>&) {
             in.records[0].requiredFlags = kTargetRequireScreen;
         },
         0},
        {"a kind's record missing: no choice",
         {At(1, 0, 5)},
         [](TargetChoiceInput& in, std::vector<TargetChoiceCandidate>&) { in.recordsLoaded = 0x7; },
         0},
        {"an unknown kind is refused",
         {At(1, 0, 5), At(2, 1, 5)},
         [](TargetChoiceInput&, std::vector<TargetChoiceCandidate>& c) { c[0].kind = 3; },
         2},
        {"an obstructed aim point is not eligible",
         {At(1, 0, 5), At(2, 1, 5)},
         [](TargetChoiceInput&, std::vector<TargetChoiceCandidate>& c) { c[0].aimPointIndex = 1; },
         2},
        {"outside the view, visibility required",
         {At(1, 0, 5)},
         [](TargetChoiceInput& in, std::vector<TargetChoiceCandidate>& c) {
             c[0].visible = 0;
             in.records[0].visibilityWeight = 1.0f;
             in.records[0].requiredFlags = kTargetRequireVisibility;
         },
         0},
    };
    for (const Row& row : rows) {
        TargetChoiceInput in = View();
        // Choosing writes to the candidates, for instance their obstructed mark, so each row hands
        // over a copy.
        std::vector<TargetChoiceCandidate> c = row.candidates;
        row.change(in, c);
        const TargetChoiceResult r = TargetChoice_Choose(in, c.data(), static_cast<int32_t>(c.size()),
                                                         nullptr, &RefusesPointOne, nullptr);
        EXPECT_EQ(r.handle, row.chosen) << row.what;
        // Handle 0 stands for no choice, so real candidates need a handle other than 0.
        if (row.chosen == 0) EXPECT_EQ(r.index, -1) << row.what;
    }
}

TEST(TargetChoice, TheStickyFlagKeepsTheCurrentTargetUntilAFreshPush) {
    TargetChoiceInput in = View();
    in.sticky = 1;
    // The test never moves the current handle to the chosen one. Candidate 1 stays current
    // throughout, so a result of 2 means the best won and a result of 1 means the hold kept the
    // current target.
    in.currentHandle = 1;
    TargetChoiceCandidate c[] = {At(1, 1, 5), At(2, 0, 5)}; // 2 scores higher
    TargetInputHold hold{};
    auto choose = [&](float magnitude) {
        in.input[0] = magnitude;
        in.input[3] = magnitude;
        return TargetChoice_Choose(in, c, 2, &hold, &RefusesPointOne, nullptr).handle;
    };
    EXPECT_EQ(choose(1.0f), 2u) << "the first push lets the best win";
    EXPECT_EQ(choose(1.0f), 1u) << "a steady push keeps the current target";
    EXPECT_EQ(choose(0.4f), 1u) << "easing off keeps it too";
    EXPECT_EQ(choose(1.0f), 2u) << "a fresh push lets the best win once";
    EXPECT_EQ(choose(1.0f), 1u);
    // The push is still steady here, so the hold alone would keep candidate 1; only the obstructed
    // point lets candidate 2 through.
    c[0].aimPointIndex = 1;
    in.currentPoint = 1;
    EXPECT_EQ(choose(1.0f), 2u) << "an obstructed current target is not kept";
    EXPECT_EQ(c[0].obstructed, 1);
}

TEST(TargetChoice, ScoresOneKnownCandidate) {
    TargetChoiceInput in = View();
    const TargetChoiceCandidate c[] = {At(1, 1, 5), At(2, 0, 5)};
    EXPECT_FLOAT_EQ(TargetChoice_Score(in, c, 2, 2), 3.0f);
    // The third argument is the table size and the fourth the handle. Handle 1 is 0.2 off centre:
    // 1 + 2 * (1 - 0.2) = 2.6.
    EXPECT_FLOAT_EQ(TargetChoice_Score(in, c, 2, 1), 2.6f);
    EXPECT_FLOAT_EQ(TargetChoice_Score(in, c, 2, 7), -1.0f) << "not in the table";
    in.recordsLoaded = 0;
    EXPECT_FLOAT_EQ(TargetChoice_Score(in, c, 2, 2), -1.0f) << "no records";
}

} // namespace
