/*
 * Pins down what happens before the solver does any work: how much scratch memory a record needs,
 * which faults in it are reported and in what order, and whether the serial or the parallel form
 * runs. Stage owns a heap of an exact byte size and two-element arrays, and its Record lays a
 * valid record over them. The tests then spoil a field or shrink the heap and compare the status.
 * Records with larger counts than the arrays go only to the sizing and checking functions, while
 * the entry points at the end run on counts the arrays can hold.
 */
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

#include "external/kinemotion2.0/tests/knm_task_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// These are exact byte counts, so a change to the graph's memory layout has to come with new
// numbers here. The last row must stay at the 32-bit maximum: a wrapped size would look small and
// pass a room check.
TEST(KnmSolverStageTest, PairGraphWorkBytesGoldens) {
    EXPECT_EQ(knmPairGraphWorkBytes(0, 0, 0, 0), 10368u);         // k clamps to 8, m = 8
    EXPECT_EQ(knmPairGraphWorkBytes(1000, 1000, 100, 1), 65616u); // k = 250 clamps to 128, m = 1000
    EXPECT_EQ(knmPairGraphWorkBytes(100, 100, 10, 4), 15840u);    // k = 6 clamps to 8, m = 100
    EXPECT_EQ(knmPairGraphWorkBytes(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1), 0xFFFFFFFFu); // saturates
}

/// A context over a heap of `bytes`, and records whose arrays are 16-aligned.
struct Stage {
    // The buffer rounds up to whole 16-byte elements and is never empty, but the heap is told the
    // exact byte count. For 27680 bytes there are 1731 elements (27696 bytes), and the heap still
    // ends at 27680.
    explicit Stage(uint32_t bytes, uint32_t workers = 0, uint32_t flags = 0) : buffer(bytes / 16 + 1) {
        std::memset(&context, 0, sizeof(context));
        context.m_heap.Initialize(buffer.data(), bytes);
        context.m_numWorkers = workers;
        context.m_flags = flags;
        // The context points at this object's own task manager, so a copied Stage would still
        // refer to the original's.
        if (workers > 0) {
            tasks.initializeWithSequenceFactory(&factory, &context.m_heap);
            context.m_taskManager = &tasks;
        }
    }
    template <class Param> Param Record(uint32_t numStates, uint32_t numContacts, uint32_t numJoints) {
        Param p = {};
        p.m_rigidStates = states;
        p.m_rigidBodies = bodies;
        p.m_numRigidStates = numStates;
        p.m_contactPairs = pairs;
        p.m_numContactPairs = numContacts;
        p.m_contacts = reinterpret_cast<KnmContactStore*>(bytes + 4); // its alignment is free
        // Contact pairs start at element 0 and joint pairs at element 1 of the same array, so each
        // kind has room for one pair.
        p.m_jointPairs = pairs + 1;
        p.m_numJointPairs = numJoints;
        p.m_joints = joints;
        p.m_timeStep = 1.0f / 60;
        return p;
    }
    std::vector<__int128> buffer;
    knmtest::RecordingFactory factory;
    kdx::Kinemotion::KnmTaskManagerKdxJob tasks;
    KnmPipelineContext context;
    KnmRigidState states[2] = {};
    KnmRigidBody bodies[2] = {};
    alignas(16) KnmConstraintPair pairs[2] = {};
    KnmJoint joints[1] = {};
    // Aligned to 16 so that the address 4 bytes in is certain not to be, which makes the record's
    // manifold store pointer misaligned in every test.
    alignas(16) uint8_t bytes[32];
};

// The two checks take different record types, so the choice has to be made at compile time: the
// branch that does not match is discarded and its call never has to compile.
template <class Param> KnmStatus Check(const KnmPipelineContext* context, const Param* p) {
    if constexpr (std::is_same_v<Param, KnmSolverStepParam>)
        return knmCheckSolverStepParam(context, p);
    else
        return knmCheckVelocitySolveParam(context, p);
}

// Steps 4 bytes, not 4 elements, by going through a byte pointer. The result is only handed to the
// checks and is not dereferenced here.
template <class T> T* Misalign(T* p) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + 4);
}

// Each case starts from a valid record and spoils one thing, or two things to show which is
// reported first. Together they fix the order: null pointers, alignment, time step, then heap
// room.
template <class Param> void ChecksInOrder() {
    struct Case {
        const char* what;
        void (*change)(Param&, Stage&);
        KnmStatus status;
    };
    const Case cases[] = {
        {"a valid record", [](Param&, Stage&) {}, KNM_OK},
        {"no contacts, null contact arrays",
         [](Param& p, Stage&) {
             // A count of 0 lifts the demand for both arrays of that kind, the pairs and what they
             // index.
             p.m_numContactPairs = 0;
             p.m_contactPairs = nullptr;
             p.m_contacts = nullptr;
         },
         KNM_OK},
        {"no joints, null joint arrays",
         [](Param& p, Stage&) {
             p.m_numJointPairs = 0;
             p.m_jointPairs = nullptr;
             p.m_joints = nullptr;
         },
         KNM_OK},
        {"null contact pairs", [](Param& p, Stage&) { p.m_contactPairs = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"null manifold store", [](Param& p, Stage&) { p.m_contacts = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"null joint pairs", [](Param& p, Stage&) { p.m_jointPairs = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"null joints", [](Param& p, Stage&) { p.m_joints = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"null states", [](Param& p, Stage&) { p.m_rigidStates = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"null bodies", [](Param& p, Stage&) { p.m_rigidBodies = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"misaligned states", [](Param& p, Stage&) { p.m_rigidStates = Misalign(p.m_rigidStates); },
         KNM_ERR_INVALID_ALIGN},
        {"misaligned bodies", [](Param& p, Stage&) { p.m_rigidBodies = Misalign(p.m_rigidBodies); },
         KNM_ERR_INVALID_ALIGN},
        {"misaligned contact pairs", [](Param& p, Stage&) { p.m_contactPairs = Misalign(p.m_contactPairs); },
         KNM_ERR_INVALID_ALIGN},
        {"misaligned joints", [](Param& p, Stage&) { p.m_joints = Misalign(p.m_joints); },
         KNM_ERR_INVALID_ALIGN},
        {"misaligned joint pairs unused",
         [](Param& p, Stage&) {
             // The alignment of an array is likewise ignored while its count is 0.
             p.m_numJointPairs = 0;
             p.m_jointPairs = Misalign(p.m_jointPairs);
         },
         KNM_OK},
        {"a null comes before a misalignment",
         [](Param& p, Stage&) {
             // The states are the first array in the record and the joints the last, so this shows
             // that all null checks finish before an alignment check reports.
             p.m_rigidStates = Misalign(p.m_rigidStates);
             p.m_joints = nullptr;
         },
         KNM_ERR_INVALID_VALUE},
        {"alignment comes before the time step",
         [](Param& p, Stage&) {
             p.m_rigidBodies = Misalign(p.m_rigidBodies);
             p.m_timeStep = 0.0f;
         },
         KNM_ERR_INVALID_ALIGN},
        {"time step 0", [](Param& p, Stage&) { p.m_timeStep = 0.0f; }, KNM_ERR_INVALID_VALUE},
        {"negative time step", [](Param& p, Stage&) { p.m_timeStep = -0.01f; }, KNM_ERR_INVALID_VALUE},
        {"time step not a number", [](Param& p, Stage&) { p.m_timeStep = std::nanf(""); },
         KNM_ERR_INVALID_VALUE},
        {"the time step before the heap",
         [](Param& p, Stage& s) {
             p.m_timeStep = 0.0f;
             s.context.m_heap.Initialize(s.buffer.data(), 16);
         },
         KNM_ERR_INVALID_VALUE},
        {"no room", [](Param&, Stage& s) { s.context.m_heap.Initialize(s.buffer.data(), 16); },
         KNM_ERR_OUT_OF_BUFFER},
    };
    for (const Case& c : cases) {
        // A fresh stage for each case, because a change may replace the heap as well as the
        // record's fields.
        Stage s(1 << 20);
        Param p = s.Record<Param>(2, 1, 1);
        c.change(p, s);
        EXPECT_EQ(Check(&s.context, &p), c.status) << c.what;
    }
}

TEST(KnmSolverStageTest, BothRecordsAreCheckedInTheSameOrder) {
    ChecksInOrder<KnmSolverStepParam>();
    ChecksInOrder<KnmVelocitySolveParam>();
}

TEST(KnmSolverStageTest, ParallelFormsNeedWorkersAndTheFlag) {
    struct Case {
        uint32_t workers, flags;
        bool parallel;
    } cases[] = {
        {0, kKnmPipelineParallelSolver, false}, {4, 0, false},      {4, kKnmPipelineParallelDetection, false},
        {4, kKnmPipelineParallelSolver, true},  {1, 0x70000, true},
    };
    for (const Case& c : cases) {
        // The heap can be tiny because the answer depends on the workers and flags alone. The last
        // row shows that one worker is enough.
        Stage s(16, c.workers, c.flags);
        EXPECT_EQ(knmSolverRunsParallel(&s.context), c.parallel) << c.workers << " " << c.flags;
    }
}

// 10 states, 100 contact pairs, no joints. Serial step: max(3·400, W(0) + W(100)) + 16 + 1120 with
// W(0, 0, 10, 1) = 10704 and W(100, 100, 10, 1) = 15840. Parallel at 4 workers: 3·2336 + 1136 +
// max(9632, 26544). The velocity solve's serial form sizes its graphs by the worker count too.
TEST(KnmSolverStageTest, ScratchNeedsOfEachFormAndTheirExactRoom) {
    // Serial: 10704 + 15840 = 26544 outweighs 3·400 = 1200, and 26544 + 16 + 1120 = 27680.
    // Parallel step: 7008 + 1136 + 26544 = 34688. The parallel velocity solve has the 2336 term
    // once, not three times, which gives 30016.
    struct Case {
        bool velocitySolve;
        uint32_t workers, flags;
        uint64_t need;
    } cases[] = {
        {false, 0, 0, 27680},
        {false, 4, 0, 27680},
        {false, 0, kKnmPipelineParallelSolver, 27680},
        {false, 4, kKnmPipelineParallelSolver, 34688},
        {true, 4, 0, 27680},
        {true, 4, kKnmPipelineParallelSolver, 2336 + 1136 + 26544},
    };
    for (const Case& c : cases) {
        // Testing the need and one byte less proves the check is exact in both directions. The
        // reported need must not change with the room.
        for (const uint64_t room : {c.need, c.need - 1}) {
            Stage s(static_cast<uint32_t>(room), c.workers, c.flags);
            const KnmStatus want = room == c.need ? KNM_OK : KNM_ERR_OUT_OF_BUFFER;
            if (c.velocitySolve) {
                const KnmVelocitySolveParam p = s.Record<KnmVelocitySolveParam>(10, 100, 0);
                EXPECT_EQ(knmVelocitySolveScratchBytes(&s.context, &p), c.need);
                EXPECT_EQ(knmCheckVelocitySolveParam(&s.context, &p), want) << c.need << " " << room;
            } else {
                const KnmSolverStepParam p = s.Record<KnmSolverStepParam>(10, 100, 0);
                EXPECT_EQ(knmSolverStepScratchBytes(&s.context, &p), c.need);
                EXPECT_EQ(knmCheckSolverStepParam(&s.context, &p), want) << c.need << " " << room;
            }
        }
    }
}

TEST(KnmSolverStageTest, RoomIsWhatLiesAboveTheHeapTopAndHugeNeedsAreRefused) {
    Stage s(27680 + 64);
    const KnmSolverStepParam p = s.Record<KnmSolverStepParam>(10, 100, 0);
    EXPECT_EQ(knmCheckSolverStepParam(&s.context, &p), KNM_OK);
    // The heap has 64 bytes to spare, so taking 80 leaves at most 27664 of the 27680 needed.
    s.context.m_heap.Allocate(80, 16);
    EXPECT_EQ(knmCheckSolverStepParam(&s.context, &p), KNM_ERR_OUT_OF_BUFFER);
    s.context.m_heap.Deallocate();

    // 112 bytes for each of 38,347,923 states is 2³² + 80: in 32 bits the need would wrap to a
    // few kilobytes and pass.
    Stage big(1 << 20);
    // The arrays still hold two states, so the refusal has to come from the count alone.
    KnmSolverStepParam huge = big.Record<KnmSolverStepParam>(38347923, 0, 0);
    EXPECT_GT(knmSolverStepScratchBytes(&big.context, &huge), 0xFFFFFFFFull);
    EXPECT_EQ(knmCheckSolverStepParam(&big.context, &huge), KNM_ERR_OUT_OF_BUFFER);
}

TEST(KnmSolverStageTest, EntriesReturnTheCheckAndLeaveTheHeapAsTheyFoundIt) {
    for (const uint32_t flags : {0u, static_cast<uint32_t>(kKnmPipelineParallelSolver)}) {
        Stage s(1 << 20, 2, flags);
        // A block taken beforehand makes the expected stack depth 1, so both a block left behind
        // and one freed too many would show.
        s.context.m_heap.Allocate(64, 16);
        KnmSolverStepParam step = s.Record<KnmSolverStepParam>(2, 1, 1);
        KnmVelocitySolveParam velocity = s.Record<KnmVelocitySolveParam>(2, 1, 1);
        EXPECT_EQ(knmRunSolverStep(&s.context, &step), KNM_OK);
        EXPECT_EQ(knmRunVelocitySolve(&s.context, &velocity), KNM_OK);
        EXPECT_EQ(s.context.m_heap.m_curStack, 1);
        // The two records are spoiled in different fields, so each entry has to report on its own
        // record.
        step.m_timeStep = 0.0f;
        velocity.m_contacts = nullptr;
        EXPECT_EQ(knmRunSolverStep(&s.context, &step), KNM_ERR_INVALID_VALUE);
        EXPECT_EQ(knmRunVelocitySolve(&s.context, &velocity), KNM_ERR_INVALID_VALUE);
    }
}

} // namespace
