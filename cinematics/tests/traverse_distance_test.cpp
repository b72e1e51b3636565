// The traverse-path distance search over a straight curve x = t, 0..10: no samples, a tie
// between two samples, steps past the end, a curve of length 0 or none, and the job routine.
#include "cinematics/traverse_distance.h"

#include "cinematics/cine_neighbours.h"
#include "core/math/cubic_curve.h"

#include <gtest/gtest.h>

namespace {

// Feeds the distance search one hand-built curve through the traversePathCurve hook and checks the
// fraction it answers. The curve is 10 long, so a step of one unit moves the fraction by 0.1.
// CurveOf records the path it was asked for and returns whatever g_curve holds, which lets a test
// take the curve away.
CubicCurve* g_curve = nullptr;
const void* g_askedPath = nullptr;

const CubicCurve* CurveOf(const void* path) {
    g_askedPath = path;
    return g_curve;
}

class TraverseDistanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        line_ = CubicCurve_Create(1, 4, 0);
        ASSERT_NE(line_, nullptr);
        Vec4* rows = line_->Rows();
        // The rows are the cubic's coefficients from the highest power down to the constant. Only
        // the linear row is a direction, so the point at t is (t, 0, 0).
        rows[0] = Vec4_Zero();
        rows[1] = Vec4_Zero();
        rows[2] = Vec4_UnitX();
        rows[3] = Vec4_UnitW();
        line_->Knots()[0] = 10.0f;
        // Has to follow a change to the knots so that the curve's end matches them.
        line_->UpdateEnd();
        g_curve = line_;
        CineNeighbourHooks hooks{};
        hooks.traversePathCurve = &CurveOf;
        CineNeighbours_Install(&hooks);
    }
    void TearDown() override {
        // The hook and the global are cleared before the release, so nothing can still reach the
        // freed curve.
        CineNeighbours_Install(nullptr);
        g_curve = nullptr;
        CubicCurve_Release(line_);
    }
    static float Find(TraversePathDistanceArgs args) {
        // -1 lies outside the fractions 0 to 1, so a result that was never written cannot pass for
        // an answer.
        float out = -1.0f;
        TraversePath_FindDistanceFraction(nullptr, &args, &out);
        return out;
    }
    CubicCurve* line_ = nullptr;
};

TEST_F(TraverseDistanceTest, SamplesAnswerTheClosestToTheWantedDistance) {
    const int path = 0;
    struct Case {
        const char* what;
        TraversePathDistanceArgs args;
        float expected;
    };
    // Arguments after the position are start fraction, wanted distance, offset, step and sample
    // count. With offset 2 and step 1 the two samples lie at 3 and 4; 4 is nearer to 5, giving
    // 0.4. Walking back by 5 from 0.2 would pass the start, so it stays at 0.
    const Case cases[] = {
        {"no samples", {&path, {5, 0, 0, 1}, 0.35f, 2.0f, 0.0f, 1.0f, 0}, 0.35f},
        {"negative samples", {&path, {5, 0, 0, 1}, 0.35f, 2.0f, 0.0f, 1.0f, -3}, 0.35f},
        // Samples at x = 1..8 from 5: distances 4 3 2 1 0 1 2 3.
        {"the closest sample", {&path, {5, 0, 0, 1}, 0.0f, 0.0f, 0.0f, 1.0f, 8}, 0.5f},
        // A wanted distance past every float step makes all eight differences equal.
        {"a tie goes to the later sample", {&path, {5, 0, 0, 1}, 0.0f, 1e30f, 0.0f, 1.0f, 8}, 0.8f},
        {"the offset comes before the first step", {&path, {5, 0, 0, 1}, 0.0f, 0.0f, 2.0f, 1.0f, 2}, 0.4f},
        {"steps past the end stay at 1", {&path, {0, 0, 0, 1}, 0.5f, 100.0f, 0.0f, 10.0f, 3}, 1.0f},
        {"a backward walk stops at 0", {&path, {0, 30, 0, 1}, 0.2f, 0.0f, 0.0f, -5.0f, 2}, 0.0f},
        {"the position's height counts", {&path, {4, 3, 0, 1}, 0.0f, 3.0f, 0.0f, 1.0f, 9}, 0.4f},
    };
    for (const Case& c : cases) EXPECT_NEAR(Find(c.args), c.expected, 1e-3f) << c.what;
    EXPECT_EQ(g_askedPath, &path);
}

TEST_F(TraverseDistanceTest, NoCurveOrALengthOfZeroAnswersTheStart) {
    const TraversePathDistanceArgs args{nullptr, {5, 0, 0, 1}, 0.25f, 2.0f, 0.0f, 1.0f, 8};
    // A zero last knot gives a curve of no length, on which no distance can be turned into a
    // fraction.
    line_->Knots()[0] = 0.0f;
    line_->UpdateEnd();
    EXPECT_EQ(Find(args), 0.25f);
    g_curve = nullptr;
    EXPECT_EQ(Find(args), 0.25f);
    CineNeighbours_Install(nullptr);
    const uint64_t before = CineSeam_CallCount(eCineSeam::kTraversePathCurve);
    EXPECT_EQ(Find(args), 0.25f);
    // With no hooks installed the call is still counted and yields no curve, so the start fraction
    // comes back.
    EXPECT_EQ(CineSeam_CallCount(eCineSeam::kTraversePathCurve), before + 1);
}

TEST_F(TraverseDistanceTest, RunsAsAJobBody) {
    TraversePathDistanceArgs args{nullptr, {5, 0, 0, 1}, 0.0f, 1.0f, 0.0f, 1.0f, 3};
    float out = -1.0f;
    tb::Scheduler::Job job{};
    JobEntry_Make(&job.entry, &TraversePath_DistanceJob, 0);
    // The job carries its argument and result pointers as integers. Both are locals here, which
    // works because Run executes the body before it returns.
    job.params.first = reinterpret_cast<uint64_t>(&args);
    job.params.second = reinterpret_cast<uint64_t>(&out);
    tb::Scheduler::Job::Run(&job);
    EXPECT_NEAR(out, 0.3f, 1e-3f) << "samples at 1, 2, 3: 2 from 5 is the closest to 1";
}

} // namespace
