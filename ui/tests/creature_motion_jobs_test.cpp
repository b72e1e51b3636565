// The creature-motion job helpers: closure jobs (their records, one run each at 1, 2, 4 and 8
// workers, no job when the frame memory is out), the submission of the current slot's entries
// with their listeners taken, and the two job bodies over complete and incomplete blocks.
#include "ui/creature_motion_jobs.h"

#include "core/threads/tests/job_test_support.h"
#include "ui/ui_neighbours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tb::Scheduler::JobGroup;

constexpr int kClosureJobs = 1000;
std::atomic<int> g_runs[kClosureJobs];
std::atomic<int> g_badWords{0};

// The three words are tied together (b is three times a, c is a inverted), so a closure whose
// words were swapped, lost or mixed with another job's shows up as a bad word. For job 7 they are
// 7, 21 and ~7. The bound on a keeps a damaged index from writing outside g_runs. Both counters
// are atomic because several workers run this at once.
void CountRun(uint64_t a, uint64_t b, uint64_t c, uint64_t argument) {
    if (b != a * 3 || c != ~a || argument != 0) g_badWords.fetch_add(1);
    if (a < kClosureJobs) g_runs[a].fetch_add(1);
}

TEST(CreatureMotionJobs, ClosureRecordsAndOneRunPerJobAtEveryWorkerCount) {
    for (const int workers : jobtest::kWorkerCounts) {
        jobtest::ScopedScheduler scheduler(workers);
        ASSERT_TRUE(scheduler.started());
        jobtest::FrameMemory frame(1 << 20);
        // The counters outlive one round of the loop, so they start from zero for each worker
        // count.
        for (auto& runs : g_runs) runs.store(0);
        g_badWords.store(0);
        JobGroup group;
        group.Init(frame.range(), 0, kClosureJobs, 1, false, "closures");
        for (uint64_t i = 0; i < kClosureJobs; ++i)
            ASSERT_TRUE(Job_AddClosureCall(&group, &CountRun, i, i * 3, ~i));
        ASSERT_EQ(group.deferred.load(), kClosureJobs);
        // Records stand in the order of adding, so record 7 must hold the closure made with i = 7.
        // The entry is the common trampoline, and the closure travels through params.data alone,
        // with first and second left 0.
        const tb::Scheduler::Job& record = group.deferredJobs[7];
        EXPECT_EQ(JobEntry_Routine(record.entry), &Job_ClosureTrampoline);
        EXPECT_EQ(record.counter, &group.counter);
        EXPECT_EQ(record.params.first, 0u);
        EXPECT_EQ(record.params.second, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(record.params.data) % 16, 0u);
        EXPECT_EQ(static_cast<const JobClosure*>(record.params.data)->a, 7u);
        group.Kick();
        group.Wait(true);
        int once = 0;
        // Counts the jobs that ran exactly once. A job run twice lowers the sum just as a job not
        // run at all does, so neither can hide the other as it could in a plain total.
        for (const auto& runs : g_runs) once += runs.load() == 1;
        EXPECT_EQ(once, kClosureJobs) << workers << " workers";
        EXPECT_EQ(g_badWords.load(), 0);
    }
}

TEST(CreatureMotionJobs, AClosureWithoutFrameMemoryAddsNoJob) {
    jobtest::FrameMemory frame(64 * 1024);
    JobGroup group;
    group.Init(frame.range(), 0, 4, 1, true, "short");
    // Use up what is left of the frame memory.
    while (frame.range()->end.load() - frame.range()->cursor.load() >= 64)
        BumpRange_AllocLow(frame.range(), 32, 16);
    // The loop above ends with fewer than 64 bytes left, so one 32-byte closure still fits and
    // less than 32 bytes remain for a second.
    ASSERT_TRUE(Job_AddSamplingCall(&group, 1, 99, 2, 3)) << "32 bytes still fit";
    // Made after the first call, so its count covers the refused call alone.
    jobtest::AssertCapture capture;
    EXPECT_FALSE(Job_AddSamplingCall(&group, 1, 99, 2, 3));
    EXPECT_EQ(capture.count(), 1) << "the frame memory's overflow report";
    EXPECT_EQ(group.deferred.load(), 1);
    // The seam's count is compared as a difference, so calls made by earlier tests do not matter.
    // The refused closure must leave the group usable: the one job it already holds still runs.
    const uint64_t before = UiSeam_CallCount(eUiSeam::kCreatureMotion);
    group.Kick();
    group.Wait(false);
    EXPECT_EQ(UiSeam_CallCount(eUiSeam::kCreatureMotion), before + 1) << "the sampling routine ran once";
}

// What the recording passes and listeners saw, in order.
std::vector<std::string> g_log;
JobGroup* g_seenGroup = nullptr;

// Logs result[0] before overwriting it, which proves the area was cleared before the pass ran. The
// 42 lets the test see that the job body handed over the block's own result area.
void Pass(const CreatureMotionContext*, void* const input[3], uint64_t* result) {
    g_log.push_back("pass " + std::to_string(result[0]) + " " + static_cast<const char*>(input[0]));
    result[0] = 42;
}
// Logs the head word and the first result word as they are at this moment: "prepare 5 0" means the
// head is still intact while the result has already been cleared.
void Prepare(const CreatureMotionContext*, CreatureMotionBlockB* block) {
    g_log.push_back("prepare " + std::to_string(block->headWords[0]) + " " +
                    std::to_string(block->result[0]));
}
void Evaluate(const CreatureMotionContext*, CreatureMotionBlockB*, uint64_t* result) {
    g_log.push_back("evaluate");
    result[1] = 7;
}
void ListenerOne(JobGroup* group, CreatureMotionContext*) {
    g_seenGroup = group;
    g_log.push_back("listener one");
}
void ListenerTwo(JobGroup*, CreatureMotionContext* context) {
    g_log.push_back(std::string("listener two ") + static_cast<const char*>(context->user));
}

// The 0xAB filling tells a cleared result area (0) from one that was not touched. The tag goes
// into input[0], which Pass reads for the log; inputs 1 and 2 need only be non-null for the block
// to count as complete.
CreatureMotionBlockA MakeA(const char* tag) {
    CreatureMotionBlockA a{};
    a.input[0] = const_cast<char*>(tag);
    a.input[1] = a.input[2] = &a;
    std::memset(a.result, 0xAB, sizeof a.result);
    return a;
}
// Like MakeA, with 0xCD as the filling. The 5 in the head shows whether the block was used: it is
// 0 afterwards if it was, and still 5 if the block was refused.
CreatureMotionBlockB MakeB() {
    CreatureMotionBlockB b{};
    b.lead[0] = b.lead[1] = &b;
    b.headWords[0] = 5;
    std::memset(b.result, 0xCD, sizeof b.result);
    return b;
}

TEST(CreatureMotionJobs, JobBodiesRunOnlyOnCompleteBlocks) {
    char user[] = "ctx";
    // No lists and no group: the two job bodies are called directly here, without any submission.
    CreatureMotionContext context{&Pass, &Prepare, &Evaluate, nullptr, 0, 0, nullptr, user};
    g_log.clear();

    CreatureMotionBlockA a = MakeA("a");
    EXPECT_EQ(CreatureMotion_JobA(&context, &a), nullptr);
    EXPECT_EQ(a.result[0], 42u);
    EXPECT_EQ(a.result[1], 0u) << "the result area is cleared before the pass";
    EXPECT_EQ(a.input[0], nullptr);
    EXPECT_EQ(a.input[2], nullptr);
    // Each input is taken away in turn. One missing input refuses the whole block, which returns
    // the context instead of null and leaves the 0xAB filling, so the check comes before the
    // clearing.
    for (int missing = 0; missing < 3; ++missing) {
        CreatureMotionBlockA partial = MakeA("p");
        partial.input[missing] = nullptr;
        EXPECT_EQ(CreatureMotion_JobA(&context, &partial), &context) << missing;
        EXPECT_EQ(partial.result[0], 0xABABABABABABABABull);
    }

    CreatureMotionBlockB b = MakeB();
    CreatureMotion_JobB(&context, &b);
    // Word 1 was written by Evaluate, while word 2 was written by no callback and so shows that
    // the 0xCD filling was cleared.
    EXPECT_EQ(b.result[1], 7u);
    EXPECT_EQ(b.result[2], 0u);
    EXPECT_EQ(b.lead[0], nullptr);
    EXPECT_EQ(b.headWords[0], 0u) << "the head is cleared after use";
    for (int missing = 0; missing < 2; ++missing) {
        CreatureMotionBlockB partial = MakeB();
        partial.lead[missing] = nullptr;
        CreatureMotion_JobB(&context, &partial);
        EXPECT_EQ(partial.headWords[0], 5u);
        EXPECT_EQ(partial.result[0], 0xCDCDCDCDCDCDCDCDull);
    }
    // One pass, one prepare and one evaluate: the five incomplete blocks (three of A, two of B)
    // called nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pass 0 a", "prepare 5 0", "evaluate"}));
}

TEST(CreatureMotionJobs, SubmissionWalksTheCurrentSlotAndTakesTheListeners) {
    jobtest::FrameMemory frame(1 << 16);
    JobGroup group;
    group.Init(frame.range(), 0, 8, 1, true, "creatures");
    char user[] = "ctx";
    CreatureMotionBlockA a0 = MakeA("a0");
    CreatureMotionBlockB b0 = MakeB();
    CreatureMotionBlockB b1 = MakeB();
    CreatureMotionBlockA other = MakeA("other");
    // The entries give two jobs, one job and none, three in total. The last has a listener but no
    // block, so listeners must be called whether or not their entry adds a job.
    CreatureMotionEntry current[3] = {
        {nullptr, &a0, &b0, {{&ListenerOne, &ListenerTwo}, 2}},
        {nullptr, nullptr, &b1, {{}, 0}},
        {nullptr, nullptr, nullptr, {{&ListenerTwo}, 1}},
    };
    CreatureMotionEntry otherSlot[1] = {{nullptr, &other, nullptr, {{&ListenerOne}, 1}}};
    // The context below names two lists and makes index 1 the current one, so the walk must take
    // `current` and leave `otherSlot` alone.
    CreatureMotionList lists[2] = {{otherSlot, 1}, {current, 3}};
    CreatureMotionContext context{&Pass, &Prepare, &Evaluate, lists, 2, 1, &group, user};
    g_log.clear();
    g_seenGroup = nullptr;

    CreatureMotion_SubmitJobs(&context, nullptr);
    // Within an entry the A block's job is added before the B block's, and entries follow in list
    // order: a0, b0, b1.
    ASSERT_EQ(group.deferred.load(), 3);
    EXPECT_EQ(group.deferredJobs[0].params.second, reinterpret_cast<uint64_t>(&a0));
    EXPECT_EQ(group.deferredJobs[1].params.second, reinterpret_cast<uint64_t>(&b0));
    EXPECT_EQ(group.deferredJobs[2].params.second, reinterpret_cast<uint64_t>(&b1));
    EXPECT_EQ(group.deferredJobs[0].params.first, reinterpret_cast<uint64_t>(&context));
    // Listeners run during the submission itself, before the group is kicked, so the log holds no
    // pass, prepare or evaluate yet.
    EXPECT_EQ(g_log, (std::vector<std::string>{"listener one", "listener two ctx", "listener two ctx"}));
    EXPECT_EQ(g_seenGroup, &group);
    for (const CreatureMotionEntry& entry : current) EXPECT_EQ(entry.listeners.count, 0);
    EXPECT_EQ(otherSlot[0].listeners.count, 1) << "another slot's entries are not touched";

    g_log.clear();
    group.Kick();
    group.Wait(false);
    // The log is a plain vector compared in order, so this test needs the jobs to run one after
    // another in the order they were added. It starts no scheduler of its own.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"pass 0 a0", "prepare 5 0", "evaluate", "prepare 5 0", "evaluate"}));
    // A job clears the inputs of the block it used, so an input that is still set means no job ran
    // on the other slot's block.
    EXPECT_NE(other.input[0], nullptr);

    // A second submission calls no listener: they were taken.
    g_log.clear();
    CreatureMotion_SubmitJobs(&context, nullptr);
    EXPECT_EQ(g_log, std::vector<std::string>{});
    const uint64_t before = UiSeam_CallCount(eUiSeam::kCreatureMotion);
    CreatureMotionContext empty{};
    CreatureMotion_SubmitJobs(&empty, nullptr);
    EXPECT_EQ(UiSeam_CallCount(eUiSeam::kCreatureMotion), before + 1) << "no lists: the seam";
}

} // namespace
