/*
 * Runs the curve searches over score functions with known valleys and checks both the parameter
 * they return and the ones they asked for on the way. A score travels in w of the evaluated point
 * and the lowest wins; the refining searches answer with a point whose w is the winning parameter
 * instead. Recorder wraps a plain function and lists its trials, so the tests can also check step
 * order, range and number of calls. The last test puts a real cubic curve under PathTracker, where
 * the score is the distance to a target.
 */
#include "gameplay/camera/authored/camera_curve_search.h"

#include "core/math/cubic_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A score over the parameter that records where it was asked: the point is (t, 0, 0), so the
// movement between trials is the parameter's.
struct Recorder {
    float (*Score)(float) = nullptr;
    // Mutable because operator() is const and the recorders are const objects, yet each call has
    // to be logged.
    mutable std::vector<float> Asked;
    Vec4 operator()(float t) const {
        Asked.push_back(t);
        return Vec4_Set(t, 0.0f, 0.0f, Score(t));
    }
};

// A count of n asks n + 1 points, both ends included: 5 over a length of 10 asks 0, 2, ... 10, so
// the valley at 6.2 gives 6. On a tie the earlier sample stays, and a count of 0 or less asks
// nothing and gives 0.
TEST(CameraCurveSearch, CoarseSearchKeepsTheEarliestOfTheBestSamples) {
    const struct {
        const char* what;
        float (*score)(float);
        int32_t count;
        float expected;
        size_t asked;
    } cases[] = {
        {"no samples", [](float) { return 0.0f; }, 0, 0.0f, 0},
        {"a negative count", [](float) { return 0.0f; }, -3, 0.0f, 0},
        {"a valley at 6", [](float t) { return std::fabs(t - 6.2f); }, 5, 6.0f, 6},
        {"equal valleys at 2 and 8", [](float t) { return std::fabs(std::fabs(t - 5.0f) - 3.0f); }, 5, 2.0f,
         6},
        {"a flat score", [](float) { return 1.0f; }, 4, 0.0f, 5},
    };
    for (const auto& k : cases) {
        const Recorder r{k.score};
        EXPECT_FLOAT_EQ(camera::CameraCurve_CoarseSearch(camera::CurveEvaluator::Of(r), 10.0f, k.count),
                        k.expected)
            << k.what;
        EXPECT_EQ(r.Asked.size(), k.asked) << k.what;
    }
}

TEST(CameraCurveSearch, RefineFindsTheValleyFromEitherSideAndKeepsToTheRange) {
    const struct {
        const char* what;
        float (*score)(float);
        float start, step;
        bool looping;
        float expected;
    } cases[] = {
        {"forward to a valley", [](float t) { return (t - 3.7f) * (t - 3.7f); }, 1.0f, 0.5f, false, 3.7f},
        {"back to a valley", [](float t) { return (t - 3.7f) * (t - 3.7f); }, 8.0f, 0.5f, false, 3.7f},
        {"clamped at the end", [](float t) { return -t; }, 9.0f, 0.5f, false, 10.0f},
        {"clamped at the start", [](float t) { return t; }, 1.0f, 0.5f, false, 0.0f},
        // On a loop of length 10 the valley at 0.2 lies past the end from 9.8.
        {"wrapped past the end",
         [](float t) {
             // The distance is taken the short way round the loop, so the score has no jump at the
             // seam: at 9.8 it is min(9.6, 0.4) = 0.4, and it keeps falling through 10 to the
             // valley.
             const float d = std::fabs(t - 0.2f);
             return std::fmin(d, 10.0f - d);
         },
         9.8f, 0.05f, true, 0.2f},
    };
    for (const auto& k : cases) {
        const Recorder r{k.score};
        int32_t evaluations = 0;
        const Vec4 best = camera::CameraCurve_Refine(camera::CurveEvaluator::Of(r), k.start, 10.0f, k.looping,
                                                     k.step, &evaluations);
        EXPECT_NEAR(Vec4_GetW(best), k.expected, 1e-3f) << k.what;
        EXPECT_GE(Vec4_GetW(best), 0.0f) << k.what;
        // A loop's range is half open, since 10 is the same place as 0. An open rail may end
        // exactly on 10, hence the slightly larger bound.
        EXPECT_LT(Vec4_GetW(best), k.looping ? 10.0f : 10.0001f) << k.what;
        // Recorder puts the parameter in x, so x equal to w shows that the returned point was
        // evaluated at the returned parameter and not at a later, rejected trial.
        EXPECT_FLOAT_EQ(Vec4_GetX(best), Vec4_GetW(best)) << k.what << ": the point belongs to the parameter";
        EXPECT_EQ(static_cast<size_t>(evaluations), r.Asked.size()) << k.what;
        // The extra one is the evaluation of the start itself, which comes before the trials.
        EXPECT_LE(evaluations, camera::kCurveSearchTrials + 1) << k.what;
        for (float t : r.Asked) {
            EXPECT_GE(t, 0.0f) << k.what << ": asked outside the range";
            EXPECT_LE(t, 10.0f) << k.what << ": asked outside the range";
        }
    }
}

// From 9.9 a step of 0.5 would reach 10.4. The open rail takes 9.9 - 0.5 = 9.4 instead, while the
// loop takes 10.4 - 10 = 0.4.
TEST(CameraCurveSearch, TheFirstStepTurnsBackNearTheEndOfAnOpenRail) {
    const Recorder r{[](float t) { return (t - 5.0f) * (t - 5.0f); }};
    (void)camera::CameraCurve_Refine(camera::CurveEvaluator::Of(r), 9.9f, 10.0f, false, 0.5f);
    ASSERT_GE(r.Asked.size(), 2u);
    EXPECT_FLOAT_EQ(r.Asked[0], 9.9f);
    EXPECT_NEAR(r.Asked[1], 9.4f, 1e-5f) << "the step past the end is turned around, not clamped";
    // A loop has no end to turn at: the step wraps instead.
    const Recorder loop{[](float t) { return (t - 5.0f) * (t - 5.0f); }};
    (void)camera::CameraCurve_Refine(camera::CurveEvaluator::Of(loop), 9.9f, 10.0f, true, 0.5f);
    EXPECT_NEAR(loop.Asked[1], 0.4f, 1e-5f);
}

TEST(CameraCurveSearch, AScoreThatNeverImprovesTriesBothSidesThenShrinksBackToTheStart) {
    const Recorder r{[](float) { return 1.0f; }};
    const Vec4 best = camera::CameraCurve_Refine(camera::CurveEvaluator::Of(r), 4.0f, 10.0f, false, 0.5f);
    EXPECT_FLOAT_EQ(Vec4_GetW(best), 4.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(best), 4.0f) << "the start's own evaluation";
    ASSERT_GE(r.Asked.size(), 5u);
    EXPECT_FLOAT_EQ(r.Asked[1], 4.5f);
    EXPECT_FLOAT_EQ(r.Asked[2], 3.5f);
    EXPECT_NEAR(r.Asked[3], 4.15f, 1e-6f) << "then -0.3 times the step each trial";
    EXPECT_NEAR(r.Asked[4], 3.955f, 1e-6f);
    // It stops once the trial point moves no more than 1.5e-4 from the start.
    EXPECT_LT(r.Asked.size(), 20u);
    // The steps after the two full ones are 0.5 times powers of 0.3. The seventh, about 1.1e-4, is
    // the first one below the limit, so the search needs only about ten calls.
    EXPECT_LE(std::fabs(r.Asked.back() - 4.0f), 1.5e-4f);
}

TEST(CameraCurveSearch, TheSearchEndsWhateverTheScore) {
    // A score that falls at every call keeps a loop going round: the trial cap ends it.
    struct Falling {
        mutable float Next = 0.0f;
        // The score depends on the number of calls and not on t, so each trial beats the one
        // before and the step never gets a reason to shrink.
        Vec4 operator()(float t) const { return Vec4_Set(t, 0, 0, Next -= 1.0f); }
    } falling;
    int32_t evaluations = 0;
    const Vec4 round = camera::CameraCurve_Refine(camera::CurveEvaluator::Of(falling), 2.0f, 10.0f, true,
                                                  0.5f, &evaluations);
    EXPECT_EQ(evaluations, camera::kCurveSearchTrials + 1);
    EXPECT_GE(Vec4_GetW(round), 0.0f);
    EXPECT_LT(Vec4_GetW(round), 10.0f);
    // Scores and points that are not numbers are never taken; the shrinking step ends it.
    struct Nan {
        // Comparisons with NaN are false, so neither a better score nor a small enough movement
        // can be read from these points. The start scores NaN too, and its parameter must still
        // come back.
        Vec4 operator()(float) const {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            return Vec4_Set(nan, 0, 0, nan);
        }
    } nan;
    const Vec4 stay =
        camera::CameraCurve_Refine(camera::CurveEvaluator::Of(nan), 2.0f, 10.0f, false, 0.5f, &evaluations);
    // The variable still holds the cap plus one from the search before, so this passes only if
    // Refine sets the count afresh rather than adding to it.
    EXPECT_LE(evaluations, camera::kCurveSearchTrials + 1);
    EXPECT_FLOAT_EQ(Vec4_GetW(stay), 2.0f);
    // A loop without length cannot wrap: it is searched as the single point 0.
    const Recorder flat{[](float t) { return t; }};
    EXPECT_FLOAT_EQ(
        Vec4_GetW(camera::CameraCurve_Refine(camera::CurveEvaluator::Of(flat), 0.0f, 0.0f, true, 0.5f)),
        0.0f);
}

// This form takes bounds instead of a length and a step. The second trial shows a first step of
// 0.5: 7 goes to 7.5, and 13.8 turns back to 13.3 because 14.3 is past the upper bound. In the
// third case that step climbs the wrong way, and the search still ends at the lower bound.
TEST(CameraCurveSearch, TheTrackFormStepsWithinItsBounds) {
    const struct {
        const char* what;
        float (*score)(float);
        float start, lower, upper, expected;
        float secondAsked;
    } cases[] = {
        {"a valley inside", [](float t) { return (t - 9.3f) * (t - 9.3f); }, 7.0f, 6.0f, 14.0f, 9.3f, 7.5f},
        {"the first step turns at the upper bound", [](float t) { return (t - 9.3f) * (t - 9.3f); }, 13.8f,
         6.0f, 14.0f, 9.3f, 13.3f},
        {"a valley below the lower bound", [](float t) { return t; }, 8.0f, 6.0f, 14.0f, 6.0f, 8.5f},
    };
    for (const auto& k : cases) {
        const Recorder r{k.score};
        const Vec4 best =
            camera::TrackToFrameState_Refine(camera::CurveEvaluator::Of(r), k.start, k.lower, k.upper);
        EXPECT_NEAR(Vec4_GetW(best), k.expected, 1e-3f) << k.what;
        ASSERT_GE(r.Asked.size(), 2u);
        EXPECT_NEAR(r.Asked[1], k.secondAsked, 1e-5f) << k.what;
        for (float t : r.Asked) {
            EXPECT_GE(t, k.lower) << k.what;
            EXPECT_LE(t, k.upper) << k.what;
        }
    }
}

// A bent path of two straight segments: (0, 0, 0) to (10, 0, 0) over 0..10, then on to
// (10, 0, 10) over 10..20 (the parameter is the arc length).
struct BentPath {
    BentPath() : curve(CubicCurve_Create(2, 4, 0)) {
        Vec4* rows = curve->Rows();
        rows[2] = Vec4_Set(1, 0, 0, 0);
        rows[3] = Vec4_Set(0, 0, 0, 1);
        // Each segment has four coefficient rows, the third linear and the fourth constant, and
        // its parameter counts from the previous knot. At 12 the second segment is 2 along: (10,
        // 0, 0) + 2 * (0, 0, 1) = (10, 0, 2).
        rows[6] = Vec4_Set(0, 0, 1, 0);
        rows[7] = Vec4_Set(10, 0, 0, 1);
        curve->Knots()[0] = 10.0f;
        curve->Knots()[1] = 20.0f;
        curve->UpdateEnd();
    }
    ~BentPath() { CubicCurve_Release(curve); }
    // The destructor releases the curve, so a copy would release the same pointer a second time.
    BentPath(const BentPath&) = delete;
    BentPath& operator=(const BentPath&) = delete;
    CubicCurve* curve;
};

TEST(CameraCurveSearch, ThePathTrackerFollowsTheNearestPointAlongACurve) {
    const BentPath path;
    camera::PathTracker tracker{Vec4_Set(3, 2, 0, 1), path.curve};
    const Vec4 at = tracker.Evaluate(3.0f);
    EXPECT_NEAR(Vec4_GetX(at), 3.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetW(at), 2.0f, 1e-5f) << "w is the distance from the target";
    EXPECT_FLOAT_EQ(tracker.CoarseSearch(20.0f, -1), 0.0f);
    EXPECT_FLOAT_EQ(tracker.CoarseSearch(20.0f, 0), 0.0f);
    // Eight coarse steps over 20 are 2.5 apart, so the coarse starts are 2.5, 15 and 15. The
    // second case also starts at 7 and has to pass the corner at 10 to reach 16, the point (10, 0,
    // 6).
    const struct {
        float targetX, targetZ, start, expected;
    } cases[] = {{3.0f, 0.0f, 0.0f, 3.0f}, {12.0f, 6.0f, 7.0f, 16.0f}, {11.0f, 4.0f, 19.0f, 14.0f}};
    for (const auto& k : cases) {
        tracker.Target = Vec4_Set(k.targetX, 1.0f, k.targetZ, 1.0f);
        const float coarse = tracker.CoarseSearch(20.0f, 8);
        EXPECT_NEAR(Vec4_GetW(tracker.Refine(coarse, 20.0f, false)), k.expected, 2e-3f)
            << "from the coarse start " << coarse;
        EXPECT_NEAR(Vec4_GetW(tracker.Refine(k.start, 20.0f, false)), k.expected, 2e-3f)
            << "from " << k.start;
    }
}

} // namespace
