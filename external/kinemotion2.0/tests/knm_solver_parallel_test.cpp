// The parallel solver forms as the task manager sees them: which routine every entry runs, with
// how many jobs, where the barriers and waits fall, what each solve job is handed, and that a
// pair graph's overflow leaves everything as it was.
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_tasks.h"
#include "external/kinemotion2.0/tests/knm_scene_fixtures.h"
#include "external/kinemotion2.0/tests/knm_task_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kdx::Kinemotion::KnmTaskEntry;
using Routine = void (*)(KnmTaskArgs*, uint32_t);

const std::map<Routine, std::string>& Names() {
    static const std::map<Routine, std::string> names = {
        {&knmPairGraphBuildTask, "G"},    {&knmSolverBodySetupTask, "B"},  {&knmContactSetupTask, "C"},
        {&knmJointSetupTask, "J"},        {&knmSolverBodyFinishTask, "F"}, {&knmJointWarmStartTask, "jw"},
        {&knmContactWarmStartTask, "cw"}, {&knmJointSolveTask, "js"},      {&knmContactSolveTask, "cs"},
        {&knmJointPositionTask, "jp"},    {&knmContactPositionTask, "cp"},
    };
    return names;
}

/// Logs every entry as its routine's short name and job count ("?" for other stages' routines),
/// "|" for a barrier and "W" for a wait, and counts how often each joint pair is solved.
class TracingSequence : public knmtest::RecordingSequence {
public:
    int32_t Submit(kdx::Job::TaskRoutine routine, void* argument, uint32_t count, const char* name) override {
        const auto* entry = static_cast<const KnmTaskEntry*>(argument);
        const auto known = Names().find(entry->routine);
        trace += (known != Names().end() ? known->second : std::string("?")) + std::to_string(count) + " ";
        if (entry->routine == &knmJointSolveTask)
            for (uint32_t j = 0; j < count; ++j) {
                const auto* item = reinterpret_cast<const KnmBatchWorkItem*>(
                    static_cast<const uint8_t*>(entry->args.perJob) + j * entry->args.perJobSize);
                for (uint32_t k = 0; k < item->m_batch->m_count; ++k)
                    ++jointSolves[item->m_pairIndices[item->m_batch->m_start + k]];
            }
        return RecordingSequence::Submit(routine, argument, count, name);
    }
    int32_t Barrier() override {
        trace += "| ";
        return RecordingSequence::Barrier();
    }
    int32_t Wait() override {
        trace += "W ";
        return RecordingSequence::Wait();
    }
    /// What the solver stage did: the trace from its first graph build on.
    std::string Solver() const {
        const size_t at = trace.find("G");
        return at == std::string::npos ? std::string() : trace.substr(at);
    }
    std::string trace;
    std::map<uint32_t, uint32_t> jointSolves;
};

class TracingFactory : public kdx::Job::SequenceFactoryInterface {
public:
    int32_t CreateSequence(kdx::Job::SequenceInterface** made, uint32_t, uint32_t, uint32_t, uint32_t,
                           const char*) override {
        *made = &sequence;
        return 0;
    }
    int32_t DestroySequence(kdx::Job::SequenceInterface*) override { return 0; }
    TracingSequence sequence;
};

struct TracedContext {
    explicit TracedContext(uint32_t workers, uint32_t bytes = 8u << 20) : buffer(bytes / 16) {
        const KnmPipelineContextParam param = {0, workers, kKnmPipelineParallelSolver, 0, 0, &factory};
        EXPECT_EQ(KnmPipelineContext::Initialize(&context, param, buffer.data(),
                                                 static_cast<uint32_t>(buffer.size() * 16)),
                  KNM_OK);
    }
    ~TracedContext() { KnmPipelineContext::Finalize(&context, 0, 0, 0); }
    TracingSequence& Sequence() { return factory.sequence; }
    TracingFactory factory;
    std::vector<__int128> buffer;
    KnmPipelineContext context;
};

/// A movable hub with `spokes` boxes around it, each tied to it by a ball joint; no contacts.
void BuildHub(knm_fixtures::Scene& scene, uint32_t spokes) {
    const uint32_t hub = scene.AddBox({0, 10, 0}, {0.2f, 0.2f, 0.2f}, 1.0f);
    for (uint32_t i = 0; i < spokes; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(spokes);
        const KnmFloat3 at = {3 * std::cos(a), 10, 3 * std::sin(a)};
        const uint32_t spoke = scene.AddBox(at, {0.2f, 0.2f, 0.2f}, 1.0f);
        scene.AddBallJoint(hub, spoke, at * 0.5f + KnmFloat3{0, 5, 0});
    }
}

// One body per batch: ten joints on one hub at one worker make phases of 8 and 2, each its own
// entry after a barrier. Hooks run with no job queued or running.
TEST(KnmSolverParallelTest, EntriesBarriersAndWaitsOfAStep) {
    knm_fixtures::Scene scene(11);
    BuildHub(scene, 10);
    TracedContext traced(1);
    static TracingSequence* sequence = nullptr;
    static std::string hooks;
    sequence = &traced.Sequence();
    hooks.clear();
    auto hook = [](uint64_t word) {
        // Called right after a wait: nothing left to run.
        hooks +=
            std::to_string(word) + (sequence->trace.ends_with("W ") && sequence->pending.empty() ? "+" : "-");
    };
    KnmSolverStepParam& p = scene.Param();
    p.m_velocityIterations[0] = p.m_velocityIterations[1] = p.m_velocityIterations[2] = 2;
    p.m_positionIterations = 1;
    p.m_setupHook = hook;
    p.m_setupHookWord = 1;
    p.m_endHook = hook;
    p.m_endHookWord = 2;
    ASSERT_EQ(scene.Step(&traced.context, 1.0f / 60), KNM_OK);
    // The body set-up is queued before the builds and waited for with them.
    EXPECT_NE(sequence->trace.find("B4 G6 W J4 | W "), std::string::npos) << sequence->trace;
    EXPECT_EQ(sequence->Solver(), "G6 W J4 | W jw1 | jw1 | js1 | js1 | js1 | js1 | F1 | jp1 | jp1 | W ");
    EXPECT_EQ(hooks, "1+2+");
    EXPECT_TRUE(sequence->trace.ends_with("W ")) << "the end hook is the stage's last action";
    for (uint32_t j = 0; j < 10; ++j) EXPECT_EQ(sequence->jointSolves[j], 2u) << j;
}

// Iteration counts (4, 8, 2): priority-2 constraints alone for four iterations, priorities 1-2 for
// two, everything for the last two. The velocity solve with 0 iterations only warm-starts.
TEST(KnmSolverParallelTest, TiersAndIterations) {
    knm_fixtures::Scene scene(5);
    knm_fixtures::BuildBallChain(scene, 4, 0.5f, {0, 10, 0}, {1, 0, 0});
    const uint8_t levels[] = {2, 0, 1, 0, 0}; // joint priorities 2, 1, 1, 0
    for (uint32_t i = 0; i < 5; ++i) scene.State(i).m_userLevel = levels[i];
    TracedContext traced(2);
    KnmSolverStepParam& p = scene.Param();
    p.m_velocityIterations[0] = 4;
    p.m_velocityIterations[1] = 8;
    p.m_velocityIterations[2] = 2;
    ASSERT_EQ(scene.Step(&traced.context, 1.0f / 60), KNM_OK);
    TracingSequence& sequence = traced.Sequence();
    EXPECT_EQ(sequence.jointSolves, (std::map<uint32_t, uint32_t>{{0, 8}, {1, 4}, {2, 4}, {3, 2}}));

    sequence.trace.clear();
    sequence.jointSolves.clear();
    const KnmVelocitySolveParam velocity = scene.VelocityParam(0, 1.0f / 60);
    ASSERT_EQ(knmRunVelocitySolve(&traced.context, &velocity), KNM_OK);
    EXPECT_EQ(sequence.Solver(), "G2 W B5 | J4 | jw1 | F2 | W ");
    EXPECT_TRUE(sequence.jointSolves.empty());
}

/// One phase of n batch items as the parallel driver fills them.
struct Phase {
    explicit Phase(uint32_t n) : batches(n), items(n) {
        for (uint32_t b = 0; b < n; ++b) items[b] = {n, 0, &batches[b], nullptr};
    }
    uint32_t Claim(uint32_t job) {
        return static_cast<uint32_t>(&knmClaimBatchWorkItem(items.data(), job) - items.data());
    }
    std::set<uint32_t> ClaimAll(uint32_t first, uint32_t end) {
        std::set<uint32_t> got;
        for (uint32_t job = first; job < end; ++job) EXPECT_TRUE(got.insert(Claim(job)).second);
        return got;
    }
    std::vector<KnmPairBatch> batches;
    std::vector<KnmBatchWorkItem> items;
};

// Each job of a pass runs one batch of its phase not yet run in the pass, and a thread gets back
// the batches it ran in the pass before, whichever job indices it is handed; the run counts wrap;
// items without a count run job k on item k.
TEST(KnmSolverParallelTest, BatchJobsClaimEachBatchOnceAndKeepTheirThreadsBatches) {
    Phase phase(40);
    std::set<uint32_t> a1, b1, a2, b2;
    std::barrier step(2);
    std::thread a([&] {
        a1 = phase.ClaimAll(0, 15); // pass 1, first
        step.arrive_and_wait();
        step.arrive_and_wait();
        step.arrive_and_wait();
        a2 = phase.ClaimAll(25, 40); // pass 2, last
    });
    std::thread b([&] {
        step.arrive_and_wait();
        b1 = phase.ClaimAll(15, 40); // pass 1, last
        step.arrive_and_wait();
        b2 = phase.ClaimAll(0, 25); // pass 2, first: the job indices the other thread had
        step.arrive_and_wait();
    });
    a.join();
    b.join();
    ASSERT_EQ(a1.size(), 15u);
    ASSERT_EQ(b1.size(), 25u);
    std::set<uint32_t> all = a1;
    all.insert(b1.begin(), b1.end());
    EXPECT_EQ(all.size(), 40u);
    EXPECT_EQ(a2, a1);
    EXPECT_EQ(b2, b1);

    for (KnmBatchWorkItem& item : phase.items) item.m_claim = 0xFFFFFFu << 8;
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(phase.ClaimAll(0, 40).size(), 40u) << "pass " << pass;
    for (KnmBatchWorkItem& item : phase.items) item.m_phaseBatches = 0;
    for (uint32_t job = 0; job < 40; ++job) EXPECT_EQ(phase.Claim(job), job);
}

// Four threads taking a phase's jobs as a scheduler hands them out, pass after pass: every batch
// runs once per pass.
TEST(KnmSolverParallelTest, ConcurrentBatchJobsRunEveryBatchOncePerPass) {
    constexpr uint32_t kBatches = 23, kPasses = 200, kThreads = 4;
    Phase phase(kBatches);
    std::vector<std::atomic<uint32_t>> runs(kBatches * kPasses);
    std::vector<std::atomic<uint32_t>> next(kPasses);
    std::barrier passDone(kThreads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (uint32_t pass = 0; pass < kPasses; ++pass) {
                for (uint32_t job; (job = next[pass].fetch_add(1)) < kBatches;)
                    runs[pass * kBatches + phase.Claim(job)].fetch_add(1);
                passDone.arrive_and_wait();
            }
        });
    for (std::thread& t : threads) t.join();
    for (uint32_t i = 0; i < kBatches * kPasses; ++i)
        ASSERT_EQ(runs[i].load(), 1u) << "pass " << i / kBatches << ", batch " << i % kBatches;
}

// The contact set-up's jobs: each call sets up every range once, a thread gets back the ranges it
// set up in the owner's previous call whichever job indices it is handed, and each range's
// batches are marked as its thread's, which the warm start's claims then hand to that thread.
TEST(KnmSolverParallelTest, SetupJobsKeepTheirThreadsRangesAndMarkTheirBatches) {
    constexpr uint32_t kRanges = 16, kBatches = 40;
    std::vector<KnmTaskRange> ranges(kRanges);
    for (uint32_t r = 0; r < kRanges; ++r) ranges[r] = {10 * r, 10};
    Phase phase(kBatches);
    std::vector<uint32_t> firstPairs(kBatches);
    for (uint32_t b = 0; b < kBatches; ++b) {
        phase.batches[b] = {0, static_cast<uint8_t>(b), b, 1};
        firstPairs[b] = (4 * b + 3) % 160; // batch b starts in range firstPairs[b] / 10
        phase.items[b].m_pairIndices = firstPairs.data();
    }
    uint32_t words[kRanges] = {};
    const int owner = 0;
    KnmSetupClaims claims = {words, kRanges, 7, &owner, phase.items.data(), kBatches};
    const auto setUp = [&](uint32_t first, uint32_t end) {
        std::set<uint32_t> got;
        for (uint32_t job = first; job < end; ++job) {
            const uint32_t r = knmClaimSetupRange(claims, job);
            EXPECT_TRUE(got.insert(r).second) << r;
            knmMarkSetupBatches(claims, ranges[r]);
        }
        return got;
    };
    const auto homedIn = [&](const std::set<uint32_t>& set) {
        std::set<uint32_t> batches;
        for (uint32_t b = 0; b < kBatches; ++b)
            if (set.contains(firstPairs[b] / 10)) batches.insert(b);
        return batches;
    };
    std::set<uint32_t> a1, b1, a2, b2, aBatches;
    std::barrier step(2);
    std::thread a([&] {
        a1 = setUp(0, 6); // call 1, first
        step.arrive_and_wait();
        step.arrive_and_wait();
        step.arrive_and_wait();
        a2 = setUp(10, 16); // call 2, last
        step.arrive_and_wait();
        aBatches = phase.ClaimAll(0, static_cast<uint32_t>(homedIn(a2).size())); // the warm start, first
    });
    std::thread b([&] {
        step.arrive_and_wait();
        b1 = setUp(6, 16); // call 1, last
        step.arrive_and_wait();
        std::fill(std::begin(words), std::end(words), 0u);
        claims.m_call = 8;
        b2 = setUp(0, 10); // call 2, first: job indices the other thread had
        step.arrive_and_wait();
        step.arrive_and_wait();
    });
    a.join();
    b.join();
    std::set<uint32_t> all = a1;
    all.insert(b1.begin(), b1.end());
    EXPECT_EQ(all.size(), kRanges);
    EXPECT_EQ(a2, a1);
    EXPECT_EQ(b2, b1);
    EXPECT_EQ(aBatches, homedIn(a2));

    // A thread that remembers nothing of this owner: job k takes range k.
    const int other = 0;
    claims.m_owner = &other;
    std::fill(std::begin(words), std::end(words), 0u);
    for (uint32_t job = 0; job < kRanges; ++job) EXPECT_EQ(knmClaimSetupRange(claims, job), job);
}

// One body on 32,000 others overflows 256 phases at one worker: the step answers
// KNM_ERR_PAIR_GRAPH before any state changes, with the heap as it found it.
TEST(KnmSolverParallelTest, AGraphOverflowMovesNothing) {
    constexpr uint32_t kSpokes = 32000, kBodies = kSpokes + 1;
    std::vector<KnmRigidState> states(kBodies);
    std::vector<KnmRigidBody> bodies(kBodies);
    for (uint32_t i = 0; i < kBodies; ++i) {
        states[i].Reset();
        states[i].m_rigidBodyId = i;
        states[i].m_motionType = kKnmMotionTypeActive;
        states[i].m_linearVelocity = {1, 2, 3};
        bodies[i].m_mass = 1;
    }
    std::vector<KnmConstraintPair> pairs(kSpokes);
    for (uint32_t i = 0; i < kSpokes; ++i) {
        KnmConstraintPair& pair = pairs[i];
        pair.m_packedTypeA = pair.m_packedTypeB = kKnmMotionTypeActive;
        pair.m_flags = kKnmPairActive;
        pair.m_numConstraints = 4;
        pair.m_index = i;
        pair.m_rigidBodyIdA = 0;
        pair.m_rigidBodyIdB = static_cast<uint16_t>(i + 1);
    }
    alignas(16) uint8_t store[64] = {}; // never read: the graphs fail first
    KnmSolverStepParam p = {};
    p.m_rigidStates = states.data();
    p.m_rigidBodies = bodies.data();
    p.m_numRigidStates = kBodies;
    p.m_contactPairs = pairs.data();
    p.m_numContactPairs = kSpokes;
    p.m_contacts = reinterpret_cast<KnmContactStore*>(store);
    p.m_velocityIterations[0] = p.m_velocityIterations[1] = p.m_velocityIterations[2] = 4;
    p.m_positionIterations = 1;
    p.m_timeStep = 1.0f / 60;
    p.m_timeStepRatio = 1;
    p.m_separateJointLevels = 1;

    TracedContext traced(1, 64u << 20);
    traced.context.m_heap.Allocate(64, 16);
    const std::vector<KnmRigidState> before = states;
    const std::vector<KnmConstraintPair> pairsBefore = pairs;
    EXPECT_EQ(knmRunSolverStep(&traced.context, &p), KNM_ERR_PAIR_GRAPH);
    EXPECT_EQ(traced.context.m_heap.m_curStack, 1);
    EXPECT_EQ(std::memcmp(states.data(), before.data(), kBodies * sizeof(KnmRigidState)), 0);
    EXPECT_EQ(std::memcmp(pairs.data(), pairsBefore.data(), kSpokes * sizeof(KnmConstraintPair)), 0);
    EXPECT_EQ(traced.Sequence().Solver(), "G6 W ");
}

} // namespace
