// The world's step on the engine's scheduler: moving boxes sweeping through static ones and a
// swinging chain of ball joints, run at several worker counts with random delays in every
// library task. As configured (parallel solver) a run is bit-identical to another at its own
// worker count; without the parallel solver every worker count gives the same bits. Also the
// update job as the pending group that queries wait for.
#include "engine/physics/tests/physics_test_support.h"

#include "core/threads/tests/job_test_support.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"
#include "testsupport/log_capture.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using physics::PhysicsWorld;
using physicstest::PhysicsTest;
using physicstest::TestWorld;

struct Hash {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    }
    template <class T> void Add(const T& value) { Add(&value, sizeof(T)); }
};

constexpr uint32_t kMoving = 60;
constexpr uint32_t kFixed = 40;
constexpr uint32_t kLinks = 6;

uint64_t RunScene(int workers, uint32_t pipelineFlags) {
    std::unique_ptr<jobtest::ScopedScheduler> scheduler;
    if (workers > 0) scheduler = std::make_unique<jobtest::ScopedScheduler>(workers);
    Hash hash;
    {
        TestWorld t({128, 500, kLinks, 2048, 8 + kLinks, 1},
                    workers > 0 ? static_cast<uint32_t>(workers) + 1 : 0, 0, physics::kWorkBytes,
                    pipelineFlags);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> at(0.0f, 12.0f);
        for (uint32_t i = 0; i < kFixed; ++i) t.AddBox({at(rng), 0, at(rng)}, 0.6f, kKnmMotionTypeFixed);
        for (uint32_t i = 0; i < kMoving; ++i) t.AddBox({at(rng), 0.5f, at(rng)}, 0.5f);
        PhysicsWorld::AddNonContactPair(t.handle(), kFixed, kFixed + 1);
        // A chain swinging beside them, pulled by gravity.
        t.AddBallChain({-6, 6, 6}, KnmFloat3_Normalize({1, -1, 0}), kLinks, 0.5f);
        for (int step = 0; step < 16; ++step) {
            FrameRegion_Swap();
            for (uint32_t i = kFixed + kMoving + 1; i <= kFixed + kMoving + kLinks; ++i)
                t.RigidState(i).m_linearVelocity.y -= 9.8f / 30.0f;
            for (uint32_t i = kFixed; i < kFixed + kMoving; ++i) {
                KnmRigidState& s = t.world().RigidState(i);
                const float phase = static_cast<float>(i) * 0.7f + static_cast<float>(step) * 0.2f;
                s.m_linearVelocity = {3.0f * std::cos(phase), 0, 3.0f * std::sin(phase)};
                s.m_position.m_local = s.m_position.m_local + s.m_linearVelocity * (1.0f / 30.0f);
            }
            PhysicsWorld::Step(t.handle(), 1.0f / 30.0f, 2);
            hash.Add(t.world().NumPairs());
            for (uint32_t k = 0; k < t.world().NumPairs(); ++k) {
                const KnmConstraintPair& pair = t.world().Pairs()[k];
                hash.Add(pair.Key());
                hash.Add(pair.m_packedTypeA);
                hash.Add(pair.m_numConstraints);
                const KnmContactManifold* m = t.world().Contacts().GetContact(pair);
                if (m == nullptr) continue;
                hash.Add(m->m_numContactPoints);
                for (uint32_t p = 0; p < m->m_numContactPoints; ++p) {
                    hash.Add(m->m_points[p].m_distance);
                    hash.Add(m->m_points[p].m_localPointA);
                    hash.Add(m->m_points[p].m_normalRow.m_direction);
                }
            }
            const physics::ContactCache& cache = t.world().Cache();
            hash.Add(cache.count);
            for (uint32_t j = 0; j < cache.count; ++j) {
                hash.Add(cache.entries[j]);
                hash.Add(cache.records[cache.entries[j].record]);
            }
            KnmSimulationIsland& islands = t.world().Islands();
            hash.Add(islands.m_numIslands);
            for (uint32_t n = 0; n < islands.m_numNodes; ++n) hash.Add(islands.m_nodes[n].m_islandIndex);
            for (uint32_t i = 0; i < t.world().RigidStateRange(); ++i) {
                hash.Add(t.world().RigidState(i).m_flags);
                hash.Add(t.world().RigidState(i).m_position);
                hash.Add(t.world().RigidState(i).m_linearVelocity);
            }
        }
        EXPECT_GT(t.world().Cache().count, 0u) << "the scene has contacts";
    }
    return hash.h;
}

class PhysicsDeterminism : public PhysicsTest {
protected:
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(PhysicsDeterminism, AsConfiguredEachWorkerCountRepeatsItsBitsAndWithoutTheParallelSolverAllAgree) {
    const uint32_t configured =
        kKnmPipelineTaskMode | kKnmPipelineParallelDetection | kKnmPipelineParallelSolver;
    const uint32_t serialSolver = kKnmPipelineTaskMode | kKnmPipelineParallelDetection;
    const uint64_t serial = RunScene(1, serialSolver);
    for (int workers : {1, 2, 4}) {
        EXPECT_EQ(RunScene(workers, configured), RunScene(workers, configured)) << workers << " workers";
        EXPECT_EQ(RunScene(workers, serialSolver), serial) << workers << " workers";
    }
}

// With workers and the parallel solver flag the world's steps take the parallel stages: a tower
// of twelve boxes stands on its fixed base as with the serial solver (a step that solved nothing
// would let it fall through), and the two forms leave different bits (the tower's constraints
// are more than one batch holds, so the graph solves them in another order).
TEST_F(PhysicsDeterminism, WithWorkersATowerStandsThroughTheParallelStages) {
    jobtest::ScopedScheduler scheduler(2);
    std::vector<float> heights[2];
    const uint32_t flags[2] = {kKnmPipelineTaskMode | kKnmPipelineParallelDetection |
                                   kKnmPipelineParallelSolver,
                               kKnmPipelineTaskMode | kKnmPipelineParallelDetection};
    for (int form = 0; form < 2; ++form) {
        TestWorld t({16, 500, 0, 64, 0, 0}, 3, 0, physics::kWorkBytes, flags[form]);
        t.AddBox({0, -5, 0}, 5.0f, kKnmMotionTypeFixed);
        for (int level = 0; level < 12; ++level)
            t.AddBox({0, 0.5f + 1.01f * static_cast<float>(level), 0}, 0.5f);
        for (int step = 0; step < 60; ++step) {
            FrameRegion_Swap();
            t.ApplyGravity(1.0f / 30.0f);
            PhysicsWorld::Step(t.handle(), 1.0f / 30.0f, 2);
        }
        for (uint32_t i = 1; i <= 12; ++i) {
            heights[form].push_back(t.RigidState(i).GetWorldPosition().y);
            EXPECT_NEAR(heights[form].back(), 0.5f + static_cast<float>(i - 1), 0.08f)
                << "box " << i << " form " << form;
        }
        // Every one of the 120 substeps in the form the flags choose, none refused.
        const physics::SolverFormCounts& forms = t.world().SolverForms();
        EXPECT_EQ(forms.parallel, form == 0 ? 120u : 0u);
        EXPECT_EQ(forms.serial, form == 0 ? 0u : 120u);
        EXPECT_EQ(forms.fallbacks, 0u);
        EXPECT_EQ(forms.parallelContactPairs > 0, form == 0);
    }
    EXPECT_NE(heights[0], heights[1]) << "the parallel form solved the steps";
}

// The update job is the world's pending group: a query waits for it, then reads the applied
// requests; T is the frame time, else the last substep's, else 1/30 s.
TEST_F(PhysicsDeterminism, QueriesWaitForThePendingUpdateJobAndItsTimeFallsBackToTheLastSubstep) {
    jobtest::ScopedScheduler scheduler(2);
    TestWorld t({8, 500, 0, 16, 0, 0}, 3);
    const KnmCollidable core = physicstest::CoreSphereCollidable(1.0f);
    const uint32_t still = t.AddBody({0, 0, 0}, core);
    const uint32_t fast = t.AddBody({0, 10, 0}, core, kKnmMotionTypeActive, nullptr, {10.0f, 0, 0});
    const uint32_t leaving = t.AddBox({0, 20, 0}, 1.0f);
    auto sweep = [&] {
        KnmCellPoint c;
        KnmFloat3 h;
        t.world().Container(physics::kDynamicTree).GetProxyAabb(fast, &c, &h);
        const float fastMax = c.m_local.x + h.x;
        t.world().Container(physics::kDynamicTree).GetProxyAabb(still, &c, &h);
        return fastMax - (c.m_local.x + h.x);
    };
    auto moveOn = [&](float x) { // a box that cannot be kept: the pass stores the new sweep
        t.world().RigidState(fast).m_position.m_local.x = x;
        t.world().RigidState(still).m_position.m_local.x = x;
    };
    t.world().RigidState(leaving).m_position.m_local = {0, 5000, 0};
    moveOn(100);
    PhysicsWorld::StartUpdateJob(t.handle(), 0.5f);
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList hits(&scratch);
    PhysicsWorld::QuerySphereBroadphase(t.handle(), {0, 5000, 0}, 2.0f, &hits);
    EXPECT_EQ(t.world().RigidState(leaving).m_motionType, kKnmMotionTypeFixed) << "the update ran first";
    EXPECT_EQ(hits.Count(), 1u);
    EXPECT_NEAR(sweep(), 10.0f * 0.5f, 1e-3f);

    moveOn(200);
    PhysicsWorld::StartUpdateJob(t.handle(), 0.0f);
    PhysicsWorld::WaitPendingUpdate(t.handle());
    EXPECT_NEAR(sweep(), 10.0f * physics::kDefaultStepTime, 1e-3f) << "nothing stepped yet";
    PhysicsWorld::Step(t.handle(), 0.2f, 2);
    moveOn(300);
    PhysicsWorld::StartUpdateJob(t.handle(), 0.0f);
    PhysicsWorld::WaitPendingUpdate(t.handle());
    EXPECT_NEAR(sweep(), 10.0f * 0.1f, 1e-3f) << "the last substep's time";
}

TEST_F(PhysicsDeterminism, APendingGroupOfAFrameWhoseMemoryIsGoneIsNotWaitedOn) {
    TestWorld t({8, 500, 0, 16, 0, 0});
    testsupport::LogCapture log;
    PhysicsWorld::StartUpdateJob(t.handle(), 0.0f); // no scheduler: runs at once, stays pending
    FrameRegion_Swap();
    FrameRegion_Swap();
    PhysicsWorld::WaitPendingUpdate(t.handle());
    EXPECT_TRUE(log.Contains("update of an earlier frame was never waited for"));
    PhysicsWorld::WaitPendingUpdate(t.handle()); // cleared: nothing left to wait for
}

// The parallel solver step needs more than the entry's check counts on (six graph builds at once),
// so a heap whose room is just what the check asks refuses it with nothing moved; the world then
// solves the substep with the serial form. 484 boxes resting on a fixed floor, so that the check's
// need exceeds what the serial detection takes first; the room is set by holding a block of the
// world's scratch between steps.
TEST_F(PhysicsDeterminism, ARefusedParallelStepIsSolvedSeriallyAndCounted) {
    jobtest::ScopedScheduler scheduler(2);
    TestWorld t({520, 500, 0, 1024, 0, 0}, 3, 0, 2u << 20, kKnmPipelineTaskMode | kKnmPipelineParallelSolver);
    t.AddBox({0, -20, 0}, 20.0f, kKnmMotionTypeFixed);
    for (int x = 0; x < 22; ++x)
        for (int z = 0; z < 22; ++z)
            t.AddBox({1.5f * static_cast<float>(x) - 16.0f, 0.5f, 1.5f * static_cast<float>(z) - 16.0f},
                     0.5f);
    const auto step = [&] {
        FrameRegion_Swap();
        t.ApplyGravity(1.0f / 30.0f);
        PhysicsWorld::Step(t.handle(), 1.0f / 30.0f, 2);
    };
    for (int i = 0; i < 10; ++i) step();
    const physics::SolverFormCounts settled = t.world().SolverForms();
    ASSERT_EQ(settled.parallel, 20u);
    ASSERT_EQ(settled.fallbacks, 0u);
    ASSERT_EQ(t.world().NumPairs(), 484u) << "every box on the floor, none on another";

    KnmPipelineContext& pipeline = *t.world().Pipeline();
    KnmSolverStepParam counts = {};
    counts.m_numRigidStates = t.world().RigidStateRange();
    counts.m_numContactPairs = t.world().NumPairs();
    const uint64_t need = knmSolverStepScratchBytes(&pipeline, &counts);
    ASSERT_GT(need, 132u << 10) << "above the serial detection's 128 KiB sub-heap";
    const uint32_t room = static_cast<uint32_t>(need) + (4u << 10);
    ASSERT_GT(pipeline.m_heap.GetRestBytes(), room);
    pipeline.m_heap.Allocate(pipeline.m_heap.GetRestBytes() - room, 16);
    const int32_t held = pipeline.m_heap.m_curStack;
    step();
    EXPECT_EQ(pipeline.m_heap.m_curStack, held) << "the refusal gave its scratch back";
    EXPECT_EQ(pipeline.m_heap.GetRestBytes(), room);
    const physics::SolverFormCounts& refused = t.world().SolverForms();
    EXPECT_EQ(refused.parallel, settled.parallel);
    EXPECT_EQ(refused.serial, settled.serial);
    EXPECT_EQ(refused.fallbacks, 2u);
    EXPECT_EQ(refused.parallelContactPairs, settled.parallelContactPairs);
    // Solved, not skipped: without its solve every box would keep the step's fall of 9.8 / 30 m/s.
    for (uint32_t i = 1; i < t.world().RigidStateRange(); ++i) {
        ASSERT_NEAR(t.RigidState(i).GetWorldPosition().y, 0.5f, 0.02f) << "box " << i;
        ASSERT_GT(t.RigidState(i).m_linearVelocity.y, -0.05f) << "box " << i;
    }

    pipeline.m_heap.Deallocate();
    step();
    EXPECT_EQ(t.world().SolverForms().parallel, settled.parallel + 2);
    EXPECT_EQ(t.world().SolverForms().fallbacks, 2u);
}

} // namespace
