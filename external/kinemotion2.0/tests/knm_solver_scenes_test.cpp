// Whole scenes through the pipeline and the solver step, serial and parallel: a box pyramid comes
// to rest on its floor, a chain of ball joints falls and swings without coming apart.
#include "external/kinemotion2.0/tests/knm_scene_fixtures.h"
#include "external/kinemotion2.0/tests/knm_task_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using knm_fixtures::Scene;

/// The serial solver, or its parallel form at one and four workers.
class SolverForms : public testing::TestWithParam<uint32_t> {
protected:
    SolverForms() : pipeline(GetParam(), GetParam() > 0 ? kKnmPipelineParallelSolver : 0) {}
    KnmPipelineContext* context() { return &pipeline.context; }
    knmtest::RecordingContext pipeline;
};
INSTANTIATE_TEST_SUITE_P(Workers, SolverForms, testing::Values(0u, 1u, 4u));

float Speed(const KnmRigidState& s) {
    return KnmFloat3_Length(s.m_linearVelocity);
}

KnmFloat3 WorldAnchor(const KnmRigidState& s, const KnmVector3& anchor) {
    return s.GetWorldPosition() + KnmFloat3_Store(KnmQuat_Rotate(s.m_orientation, anchor).m);
}

TEST_P(SolverForms, ABoxPyramidSettlesOnItsFloor) {
    Scene scene(16);
    constexpr uint32_t kBase = 4; // 10 boxes
    constexpr float kHalf = 0.5f;
    knm_fixtures::BuildPyramid(scene, kBase, kHalf);
    std::vector<KnmFloat3> start;
    for (uint32_t i = 0; i < scene.NumBodies(); ++i) start.push_back(scene.State(i).GetWorldPosition());
    const KnmRigidState floor = scene.State(0);
    for (int step = 0; step < 240; ++step) ASSERT_EQ(scene.Step(context(), 1.0f / 60), KNM_OK) << step;
    // The solver never moves the fixed floor.
    const KnmRigidState& after = scene.State(0);
    EXPECT_EQ(std::memcmp(&after.m_position, &floor.m_position, sizeof(floor.m_position)), 0);
    EXPECT_EQ(std::memcmp(&after.m_orientation, &floor.m_orientation, sizeof(floor.m_orientation)), 0);
    EXPECT_EQ(std::memcmp(&after.m_linearVelocity, &floor.m_linearVelocity, sizeof(floor.m_linearVelocity)),
              0);

    for (uint32_t i = 1; i < scene.NumBodies(); ++i) {
        const KnmRigidState& s = scene.State(i);
        const KnmFloat3 p = s.GetWorldPosition();
        EXPECT_LT(Speed(s), 0.05f) << "box " << i;
        EXPECT_LT(KnmFloat3_Length(s.m_angularVelocity), 0.1f) << "box " << i;
        // Each box rests where it was put (the starting gaps close a little), upright.
        EXPECT_NEAR(p.y, start[i].y, 0.06f) << "box " << i;
        EXPECT_NEAR(p.x, start[i].x, 0.05f) << "box " << i;
        EXPECT_GT(std::fabs(knm::Lane(s.m_orientation.m, 3)), 0.999f) << "box " << i;
    }
    EXPECT_GE(scene.NumPairs(), 2 * kBase); // floor contacts and the boxes' own
}

// A 30-link chain at the worlds' default iterations (its pairs have priority 0: five velocity
// iterations) hangs from a fixed anchor: straight down, and released 10 degrees off so that it
// swings for ten seconds. Every joint's anchors stay close and the chain keeps its length.
TEST_P(SolverForms, ABallChainHangsTogether) {
    constexpr uint32_t kLinks = 30;
    constexpr float kSpacing = 0.5f, kLength = kLinks * kSpacing;
    const struct Case {
        float degrees;
        float worstGap, parallelWorstGap; // of the spacing, over every step
    } cases[] = {{0.0f, 0.1f, 0.2f}, {10.0f, 0.25f, 0.25f}};
    for (const Case& c : cases) {
        Scene scene(kLinks + 1);
        const float r = c.degrees * 0.017453292f;
        knm_fixtures::BuildBallChain(scene, kLinks, kSpacing, {0, 20, 0}, {-std::sin(r), -std::cos(r), 0});
        float worstGap = 0.0f;
        for (int step = 0; step < 600; ++step) {
            ASSERT_EQ(scene.Step(context(), 1.0f / 60), KNM_OK) << step;
            for (uint32_t j = 0; j < kLinks; ++j) {
                const KnmJoint& joint = scene.Joint(j);
                const KnmFloat3 a = WorldAnchor(scene.State(joint.m_rigidBodyIdA), joint.m_anchorA);
                const KnmFloat3 b = WorldAnchor(scene.State(joint.m_rigidBodyIdB), joint.m_anchorB);
                const float gap = KnmFloat3_Length(a - b);
                ASSERT_TRUE(std::isfinite(gap)) << "joint " << j << " step " << step;
                worstGap = gap > worstGap ? gap : worstGap;
            }
        }
        // A chain longer than a batch is cut into phases: the cut joints are solved after both
        // neighbours, so the parallel form converges more slowly on it.
        EXPECT_LT(worstGap, (GetParam() == 0 ? c.worstGap : c.parallelWorstGap) * kSpacing) << c.degrees;
        // The pair of every ball joint carries its three rows, or it would never be solved.
        for (uint32_t j = 0; j < kLinks; ++j) EXPECT_EQ(scene.JointPair(j).m_numConstraints, 3) << j;
        const KnmFloat3 anchor = scene.State(0).GetWorldPosition();
        const KnmFloat3 end = scene.State(kLinks).GetWorldPosition();
        EXPECT_LT(end.y, anchor.y - 0.75f * kLength) << c.degrees;
        EXPECT_LT(KnmFloat3_Length(end - anchor), 1.2f * kLength) << c.degrees;
    }
}

} // namespace
