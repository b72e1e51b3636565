/*
 * Drives KnmTaskManagerKdxJob over a recording sequence, over its own job manager and over the
 * engine's scheduler. Entry points a task entry at a slice of a Counts object, setTaskEntry queues
 * it, dispatchTasks hands it to the sequence, barrier separates waves, and waitTasks finishes the
 * jobs and empties the queue. Jobs write through raw pointers into Counts, so a Counts object has
 * to outlive the wait that ends its jobs. Every record starts at zero and AddJob adds 1000 plus
 * the job's index, so a job that was skipped, repeated or given the wrong index shows up in the
 * final value.
 */
#include "external/kinemotion2.0/src/low_level/task/knm_task_manager_kdxjob.h"

#include "core/threads/kdx_sequence.h"
#include "core/threads/tests/job_test_support.h"
#include "external/kinemotion2.0/tests/knm_task_doubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using kdx::Kinemotion::KnmTaskArgs;
using kdx::Kinemotion::KnmTaskEntry;
using kdx::Kinemotion::KnmTaskManagerKdxJob;
using knmtest::RecordingFactory;

// Backing memory and the heap that hands it out, kept together so that the memory lives as long as
// the heap using it.
struct alignas(16) Pool {
    // The byte count should be a multiple of 16: the vector rounds down to whole 16-byte elements,
    // while the heap is told the full count.
    explicit Pool(uint32_t bytes = 1 << 16) : block(bytes / 16) { heap.Initialize(block.data(), bytes); }
    // The __int128 elements give the buffer the 16-byte alignment that a byte vector would not
    // promise.
    std::vector<__int128> block;
    KnmHeapManager heap;
};

// Each job adds the shared value and its index to its own record, once.
struct Counts {
    // Sized once in the constructor, because atomics can be neither copied nor moved and the
    // vector therefore cannot grow. Entries keep pointers into it.
    std::vector<std::atomic<uint32_t>> perJob;
    // Non-zero, so that even job 0 leaves a mark: one run gives 1000, no run gives 0 and two runs
    // give 2000.
    uint32_t shared = 1000;
    explicit Counts(size_t n) : perJob(n) {}
};

// The job number counts from zero within its own entry, so the record is found from the entry's
// perJob base and its stride, not from the start of the Counts vector.
void AddJob(KnmTaskArgs* args, uint32_t job) {
    auto* record = reinterpret_cast<std::atomic<uint32_t>*>(static_cast<uint8_t*>(args->perJob) +
                                                            size_t{job} * args->perJobSize);
    // An atomic add rather than a store, so that a second run of the same job changes the sum
    // instead of writing the same value again.
    record->fetch_add(*static_cast<const uint32_t*>(args->shared) + job);
}

// Builds an entry whose jobs own the records from first to first + jobs - 1. Even with zero jobs,
// first must be a valid index, since the address is taken through operator[].
KnmTaskEntry Entry(Counts& counts, uint32_t first, uint32_t jobs) {
    KnmTaskEntry entry = {};
    entry.routine = AddJob;
    entry.args.perJob = &counts.perJob[first];
    entry.args.shared = &counts.shared;
    entry.args.perJobSize = sizeof(std::atomic<uint32_t>);
    entry.args.sharedSize = sizeof(uint32_t);
    entry.jobCount = jobs;
    return entry;
}

// The log lines that RecordingSequence writes for one submit per given count, under the name the
// manager passes.
std::vector<std::string> Submits(const std::vector<uint32_t>& counts) {
    std::vector<std::string> log;
    for (uint32_t n : counts) log.push_back("submit " + std::to_string(n) + " KnmTask");
    return log;
}

// The calls a stage's layout makes reach the sequence in order, entries without jobs are never
// dispatched, a second dispatch hands out only new entries, and every job runs once.
TEST(KnmTaskManagerTest, DispatchesEachQueuedEntryOnceAndEmptiesTheQueueAtTheWait) {
    // The pool and the factory are declared before the manager, so they are destroyed after it.
    Pool pool;
    RecordingFactory factory;
    KnmTaskManagerKdxJob manager;
    ASSERT_EQ(manager.initializeWithSequenceFactory(&factory, &pool.heap), KNM_OK);
    EXPECT_EQ(factory.created, (std::vector<std::vector<uint32_t>>{{4096, 128, 64, 1}}));
    EXPECT_EQ(factory.createdName, "KnmJobSequence");

    Counts counts(6);
    manager.setTaskEntry(Entry(counts, 0, 2));
    // An entry without jobs still takes a place in the queue, hence three entries below, but it
    // leaves no submit in the log.
    manager.setTaskEntry(Entry(counts, 2, 0));
    manager.setTaskEntry(Entry(counts, 2, 3));
    EXPECT_EQ(manager.m_numEntries, 3);
    manager.dispatchTasks();
    // The cursor already stands at the end of the queue, so this call must add nothing to the log.
    manager.dispatchTasks();
    EXPECT_EQ(manager.m_dispatchCursor.load(), 3);
    manager.barrier();
    manager.setTaskEntry(Entry(counts, 5, 1));
    manager.dispatchTasks();
    manager.waitTasks();
    std::vector<std::string> expected = Submits({2, 3});
    expected.push_back("barrier");
    expected.push_back("submit 1 KnmTask");
    expected.push_back("wait");
    EXPECT_EQ(factory.sequence.log, expected);
    // Indices restart with each entry: records 0 and 1 belong to the first, 2 to 4 to the
    // three-job entry, and 5 to the one queued after the barrier.
    const uint32_t want[6] = {1000, 1001, 1000, 1001, 1002, 1000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(counts.perJob[i].load(), want[i]) << "job record " << i;
    EXPECT_EQ(manager.m_numEntries, 0);
    EXPECT_EQ(manager.m_dispatchCursor.load(), 0);
    EXPECT_EQ(manager.m_queuedJobs, 0);
    // The peak is 2 + 0 + 3 + 1 jobs and survives the wait, unlike the entry and job counts, which
    // go back to zero.
    EXPECT_EQ(manager.m_peakJobs, 6);

    factory.sequence.log.clear();
    manager.waitTasks(); // nothing queued
    EXPECT_EQ(factory.sequence.log, std::vector<std::string>{"wait"});
    EXPECT_EQ(manager.m_peakJobs, 6);
    EXPECT_EQ(manager.finalize(), KNM_OK);
    EXPECT_EQ(factory.destroyed, std::vector<kdx::Job::SequenceInterface*>{&factory.sequence});
    EXPECT_EQ(pool.heap.m_curStack, 0) << "factory mode takes nothing from the pool";
}

// A full queue (64 entries, or more than 4095 jobs) first dispatches what was queued and not
// yet dispatched, then waits: no entry is lost, and the new one starts the queue again.
TEST(KnmTaskManagerTest, AFullQueueDispatchesItsEntriesBeforeTheForcedWait) {
    // Each row queues entries without dispatching, so a submit in the log before the explicit
    // dispatch comes from setTaskEntry making room.
    struct Row {
        const char* what;
        std::vector<uint32_t> jobs; // entries queued without any dispatch
        size_t forcedAfter;         // entries submitted before the forced wait
    } rows[] = {
        {"65 entries", std::vector<uint32_t>(65, 1), 64},
        {"4095 jobs fit", {4000, 95}, 0},
        {"4096 jobs do not", {4000, 96}, 1},
        {"one entry of 4096 jobs", {4096}, 0}, // an empty queue: the wait has nothing to do
    };
    for (const Row& row : rows) {
        Pool pool;
        RecordingFactory factory;
        KnmTaskManagerKdxJob manager;
        ASSERT_EQ(manager.initializeWithSequenceFactory(&factory, &pool.heap), KNM_OK);
        uint32_t total = 0;
        for (uint32_t n : row.jobs) total += n;
        Counts counts(total);
        uint32_t first = 0;
        for (uint32_t n : row.jobs) {
            manager.setTaskEntry(Entry(counts, first, n));
            first += n;
        }
        std::vector<std::string> expected;
        // The size check separates the two rows with forcedAfter 0: 4000 + 95 jobs cause no wait
        // at all, while the single entry of 4096 causes a wait with no submit before it.
        if (row.forcedAfter > 0 || row.jobs.size() == 1) {
            expected = Submits(std::vector<uint32_t>(row.jobs.begin(), row.jobs.begin() + row.forcedAfter));
            expected.push_back("wait");
        }
        EXPECT_EQ(factory.sequence.log, expected) << row.what;
        // What remains was queued after the forced wait, for example 65 - 64 = 1 entry, or both
        // entries when no wait was forced.
        EXPECT_EQ(manager.m_numEntries, static_cast<int32_t>(row.jobs.size() - row.forcedAfter)) << row.what;
        manager.dispatchTasks();
        manager.waitTasks();
        for (uint32_t i = 0; i < total; ++i) {
            // Turns a record's position into the job's index within its entry. With {4000, 96},
            // record 4000 is not below 4000, becomes 0 in the second entry, and must therefore
            // hold 1000.
            const uint32_t index = [&] {
                uint32_t at = i;
                for (uint32_t n : row.jobs) {
                    if (at < n) return at;
                    at -= n;
                }
                return at;
            }();
            ASSERT_EQ(counts.perJob[i].load(), 1000 + index) << row.what << ", job " << i;
        }
        manager.finalize();
    }
}

// Own mode: the platform job manager gets the query and configuration words, its workers run
// the stages in barrier order, and finalize gives both pool blocks back.
TEST(KnmTaskManagerTest, OwnModeStartsTheJobManagerItConfigures) {
    Pool pool;
    pool.heap.Allocate(16, 16); // the caller's own block stays below the manager's
    KnmTaskManagerKdxJob manager;
    ASSERT_EQ(manager.initialize(7, 0x1234, 8, &pool.heap), KNM_OK);
    EXPECT_EQ(pool.heap.m_curStack, 3);
    ASSERT_NE(manager.m_jobManager, nullptr);
    // Fetched through a static call that reports the latest query, so it is read before another
    // manager is initialized. Words 3 to 6 match the values that factory mode passes to
    // CreateSequence.
    const kdx::Job::MemorySizeQueryParams& query = kdx::Job::JobManager::lastMemorySizeQuery();
    EXPECT_EQ(std::vector<uint32_t>(query.words, query.words + 10),
              (std::vector<uint32_t>{0, 8, 1, 4096, 128, 64, 1, 0, 0, 0}));
    const kdx::Job::ConfigParams& config = manager.m_jobManager->config();
    EXPECT_EQ(config.threadMask, 0x100FFu);
    EXPECT_EQ(config.flags, 0x10000u);
    EXPECT_EQ(config.setting, 0x1234u);
    EXPECT_STREQ(config.name, "KdxKinemotion");
    EXPECT_EQ(config.spinCount, 50u);
    EXPECT_EQ(manager.m_jobManager->threadCount(), 8u);
    EXPECT_EQ(manager.m_jobManager->persistentThreadCount(), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager.m_jobManagerWork) % 256, 0u);

    // A broken barrier may show up in only some interleavings, so the two waves are repeated.
    for (int round = 0; round < 20; ++round) {
        Counts counts(64);
        manager.setTaskEntry(Entry(counts, 0, 32));
        manager.dispatchTasks();
        manager.barrier();
        // The second wave checks that the first had ended.
        struct Check {
            Counts* counts;
            // Counts first-wave records that a second-wave job still finds at zero. It is atomic
            // because several workers may add to it at once.
            std::atomic<int> early{0};
        } check{&counts};
        KnmTaskEntry second = {};
        second.routine = [](KnmTaskArgs* args, uint32_t) {
            auto* c = static_cast<Check*>(args->perJob);
            for (int i = 0; i < 32; ++i)
                if (c->counts->perJob[i].load() == 0) c->early.fetch_add(1);
        };
        // All 32 jobs share this one object and ignore their index, so perJobSize can stay zero.
        second.args.perJob = &check;
        second.jobCount = 32;
        manager.setTaskEntry(second);
        manager.dispatchTasks();
        // Must come before the checks and before the end of the round, because the jobs hold
        // pointers to the locals counts and check.
        manager.waitTasks();
        ASSERT_EQ(check.early.load(), 0) << "round " << round;
        for (int i = 0; i < 32; ++i) ASSERT_EQ(counts.perJob[i].load(), 1000u + i);
    }
    EXPECT_EQ(manager.finalize(), KNM_OK);
    // Down from three to one: both of the manager's blocks are gone and the caller's is still
    // there.
    EXPECT_EQ(pool.heap.m_curStack, 1);

    // A pool without room for the work memory: refused, nothing kept.
    Pool small(128);
    KnmTaskManagerKdxJob refused;
    EXPECT_EQ(refused.initialize(0, 0, 4, &small.heap), KNM_ERR_OUT_OF_BUFFER);
    EXPECT_EQ(small.heap.m_curStack, 0);
}

TEST(KnmTaskManagerDeathTest, SequenceErrorsStopTheProgram) {
    // This style re-executes the test binary for each death test instead of only forking, which
    // suits a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* path = "external/kinemotion2.0/src/low_level/task/knm_task_manager_kdxjob";
    // The sequence starts to fail only after initialization, so creation succeeds and the chosen
    // step is the first call to see the error.
    auto failing = [](int step) {
        Pool pool;
        RecordingFactory factory;
        KnmTaskManagerKdxJob manager;
        manager.initializeWithSequenceFactory(&factory, &pool.heap);
        factory.sequence.result = -1;
        Counts counts(1);
        manager.setTaskEntry(Entry(counts, 0, 1));
        if (step == 0) manager.dispatchTasks();
        if (step == 1) manager.barrier();
        if (step == 2) manager.waitTasks();
    };
    // The pattern is a regular expression, hence the escaped parentheses. It also pins the
    // assert's position in the manager's source, so moving that assert changes the text expected
    // here.
    EXPECT_DEATH(failing(0),
                 std::string("Assert:Knm Job dispatch\\(\\) failed. ") + path + ":182 \\(err == KDX_OK\\)");
    EXPECT_DEATH(failing(1), std::string("Assert:Knm Job barrier\\(\\) failed. ") + path + ":195");
    EXPECT_DEATH(failing(2), std::string("Assert:Knm Job wait\\(\\) failed. ") + path + ":200");
}

// The parameter is the number of scheduler workers.
class KnmTaskManagerOnTheScheduler : public testing::TestWithParam<int> {};

// Factory mode over the engine's scheduler: two waves of four tasks per worker around a barrier.
TEST_P(KnmTaskManagerOnTheScheduler, RunsWavesInBarrierOrder) {
    const int workers = GetParam();
    jobtest::ScopedScheduler scheduler(workers);
    ASSERT_TRUE(scheduler.started());
    jobtest::FrameMemory memory(4 << 20);
    tb::Scheduler::KDXSequenceFactory factory;
    Pool pool;
    KnmTaskManagerKdxJob manager;
    ASSERT_EQ(manager.initializeWithSequenceFactory(&factory, &pool.heap), KNM_OK);
    // The cast holds because this factory made the sequence. The concrete type is needed for
    // KDXSequence_Begin and KDXSequence_Finish, which the manager's own calls here do not replace.
    auto* sequence = static_cast<tb::Scheduler::KDXSequence*>(manager.m_sequence);
    const uint32_t tasks = 4u * static_cast<uint32_t>(workers);

    {
        // Without the frame's begin the sequence asserts and runs the tasks inline.
        jobtest::AssertCapture capture;
        Counts counts(tasks);
        manager.setTaskEntry(Entry(counts, 0, tasks));
        manager.dispatchTasks();
        EXPECT_GE(capture.count(), 1);
        // Read before waitTasks on purpose: the value is already there because the dispatch itself
        // ran the tasks.
        EXPECT_EQ(counts.perJob[tasks - 1].load(), 1000 + tasks - 1);
        manager.waitTasks();
    }

    for (int round = 0; round < 30; ++round) {
        // Every round reuses the same frame memory, so it is reset before the sequence begins on
        // it and after the previous round has finished.
        memory.Reset();
        ASSERT_TRUE(KDXSequence_Begin(sequence, memory.range()));
        // The first half takes the first wave's sums and the second half counts the runs of the
        // second wave, so both waves are checked for running each job once.
        Counts counts(2 * tasks);
        manager.setTaskEntry(Entry(counts, 0, tasks));
        manager.dispatchTasks();
        manager.barrier();
        struct Check {
            Counts* counts;
            uint32_t tasks;
            std::atomic<int> early{0};
        } check{&counts, tasks};
        KnmTaskEntry second = {};
        second.routine = [](KnmTaskArgs* args, uint32_t job) {
            auto* c = static_cast<Check*>(args->perJob);
            for (uint32_t i = 0; i < c->tasks; ++i)
                if (c->counts->perJob[i].load() == 0) c->early.fetch_add(1);
            c->counts->perJob[c->tasks + job].fetch_add(1);
        };
        second.args.perJob = &check;
        second.jobCount = tasks;
        manager.setTaskEntry(second);
        manager.dispatchTasks();
        manager.waitTasks();
        ASSERT_EQ(check.early.load(), 0) << "round " << round;
        for (uint32_t i = 0; i < tasks; ++i) {
            ASSERT_EQ(counts.perJob[i].load(), 1000 + i);
            ASSERT_EQ(counts.perJob[tasks + i].load(), 1u);
        }
        KDXSequence_Finish(sequence);
    }
    // Called while the factory and the scheduler, both declared earlier, are still alive.
    manager.finalize();
}

INSTANTIATE_TEST_SUITE_P(Workers, KnmTaskManagerOnTheScheduler, testing::ValuesIn(jobtest::kWorkerCounts));

} // namespace
