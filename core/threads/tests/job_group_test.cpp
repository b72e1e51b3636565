/*
 * Sends jobs through groups and checks how many records are pushed, what words each job sees, the
 * order of runs and when completions fire. The usual path is Init with frame memory, Add or
 * Append, Kick, then Wait; added jobs may be pushed at once or in full batches, while appended
 * ones stay in the group until the kick. Schedulers with no workers leave pushed records in the
 * ring until a helping wait runs them on the test's thread, so counts and order are exact. Other
 * tests repeat the same work at several worker counts and compare only the results. Jobs report
 * through pointers carried in their own words, so logs and frame memory must outlive the wait.
 */
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/tests/job_test_support.h"
#include "shim/win32/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tb::Scheduler::JobCounter;
using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;

// Records every run: which index, with which data, on which thread.
struct Log {
    // Guards the three vectors, whose entries at one position belong to the same run.
    std::mutex mutex;
    std::vector<int32_t> indices;
    std::vector<uint64_t> data;
    std::vector<uint32_t> threads;
    // Atomic so that a test can read it without the mutex; raised last, after the vectors hold the
    // run.
    std::atomic<int> runs{0};
};

// The log's address travels in the first word, which leaves the data word free for values the test
// wants to see recorded.
void LogRun(JobParams* params, uint64_t first, uint64_t) {
    auto* log = reinterpret_cast<Log*>(first);
    std::lock_guard lock(log->mutex);
    log->indices.push_back(params->index);
    log->data.push_back(reinterpret_cast<uint64_t>(params->data));
    log->threads.push_back(win32::GetCurrentThreadId());
    log->runs.fetch_add(1);
}

struct Completions {
    std::atomic<int> count{0};
    uint32_t thread = 0;
};

void CountCompletion(void* user) {
    auto* completions = static_cast<Completions*>(user);
    // Stored before the count rises, so a reader that sees the new count also sees the thread.
    completions->thread = win32::GetCurrentThreadId();
    completions->count.fetch_add(1);
}

// Counts records pushed and not yet finished, not jobs: a batch counts as one, and jobs still
// deferred in the group count as none.
int64_t Pending(const JobGroup& group) {
    return group.counter.pending.load();
}

// With no workers nothing runs until a wait helps, so every count can be read.
TEST(JobGroup, EachModeSubmitsAsItShould) {
    jobtest::ScopedScheduler scheduler(0);
    jobtest::FrameMemory frame(1 << 20);
    Log log;
    const uint64_t entry = jobtest::Entry(&LogRun);
    const uint64_t first = reinterpret_cast<uint64_t>(&log);

    JobGroup inlineGroup;
    // The fifth argument makes the group run its jobs inside AddJobs, so nothing is pushed or left
    // pending. A null name gives the counter its default one.
    inlineGroup.Init(frame.range(), 0, 0, 1, true, nullptr);
    EXPECT_STREQ(inlineGroup.counter.name, "Job counter");
    inlineGroup.AddJobs(&entry, first, 0, 5);
    EXPECT_EQ(log.runs.load(), 5); // before AddJobs returned
    EXPECT_EQ(Pending(inlineGroup), 0);
    EXPECT_EQ(inlineGroup.counter.pushed.load(), 0u);

    JobGroup each;
    each.Init(frame.range(), 0, 0, 1, false, "each");
    // With no batch size set here, each of the four jobs is pushed as a record of its own.
    each.AddJobs(&entry, first, 0, 4);
    EXPECT_EQ(Pending(each), 4);
    EXPECT_EQ(Scheduler_Get()->queuedTotal.load(), 4);

    JobGroup batched;
    batched.Init(frame.range(), 0, 0, 1, false, "batched");
    batched.batchSize = 3;
    // Seven jobs in batches of 3 make 3 + 3 pushed and 1 deferred.
    batched.AddJobs(&entry, first, 0, 7);
    EXPECT_EQ(Pending(batched), 2);        // two batch jobs pushed during the call
    EXPECT_EQ(batched.deferred.load(), 1); // the seventh waits for the kick
    batched.Kick();
    EXPECT_EQ(Pending(batched), 3);

    JobGroup appended;
    appended.Init(frame.range(), 0, 10, 1, false, "appended");
    appended.batchSize = 4;
    // Appending only stores, and returns the position of the first stored job. The data address is
    // never read through, just logged: job 9 gets 0x1000 + 72.
    EXPECT_EQ(appended.AppendJobs(&entry, first, 0, 10, reinterpret_cast<void*>(0x1000), 8), 0);
    EXPECT_EQ(Pending(appended), 0);
    appended.Kick();
    EXPECT_EQ(Pending(appended), 3); // 4 + 4 + 2
    EXPECT_EQ(appended.deferred.load(), 0);
    // Records again, not jobs: 21 waiting jobs take up 10 places.
    EXPECT_EQ(Scheduler_Get()->queuedTotal.load(), 4 + 3 + 3);

    appended.Wait(true); // helps in ring order: the other groups' jobs run first
    each.Wait(true);
    batched.Wait(true);
    EXPECT_EQ(log.runs.load(), 5 + 4 + 7 + 10);
    std::vector<int32_t> appendedIndices;
    // Jobs from AddJobs carry null data, so the data word alone picks out the appended group's
    // runs.
    for (size_t i = 0; i < log.data.size(); ++i)
        if (log.data[i] >= 0x1000) {
            appendedIndices.push_back(log.indices[i]);
            EXPECT_EQ(log.data[i], uint64_t(0x1000 + 8 * log.indices[i]));
        }
    EXPECT_EQ(appendedIndices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(JobGroup_IsDone(&batched));
}

TEST(JobGroup, AnEmptyKickCompletesOnceAndNeverBeforeTheGroupsJobs) {
    jobtest::ScopedScheduler scheduler(0);
    jobtest::FrameMemory frame(1 << 20);

    JobGroup empty;
    Completions emptyDone;
    empty.Init(frame.range(), 0, 0, 1, false, nullptr);
    JobGroup_SetCompletion(&empty, &CountCompletion, &emptyDone);
    EXPECT_EQ(empty.IsKicked(), 0) << "a group is waited for only once kicked";
    // With no jobs to finish last, the kick itself calls the completion, on the kicking thread.
    empty.Kick();
    EXPECT_EQ(emptyDone.count.load(), 1);
    EXPECT_EQ(emptyDone.thread, win32::GetCurrentThreadId());
    EXPECT_EQ(empty.IsKicked(), 1);
    KickGroupIfNotKicked(&empty); // already kicked: nothing
    KickGroupIfNotKicked(nullptr);
    EXPECT_EQ(emptyDone.count.load(), 1);

    // Jobs already pushed: the kick has nothing deferred, yet the group is not complete.
    Log log;
    const uint64_t entry = jobtest::Entry(&LogRun);
    JobGroup busy;
    Completions busyDone;
    busy.Init(frame.range(), 0, 0, 1, false, nullptr);
    JobGroup_SetCompletion(&busy, &CountCompletion, &busyDone);
    // These three are pushed during the call, so the kick finds nothing deferred but three records
    // pending, and must leave the completion to the last of them.
    busy.AddJobs(&entry, reinterpret_cast<uint64_t>(&log), 0, 3);
    busy.Kick();
    EXPECT_EQ(busyDone.count.load(), 0);
    busy.Wait(true);
    EXPECT_EQ(log.runs.load(), 3);
    EXPECT_EQ(busyDone.count.load(), 1);
}

TEST(JobGroup, TheFewThingsAGroupChecks) {
    jobtest::ScopedScheduler scheduler(0);
    jobtest::FrameMemory frame(1 << 20);
    const uint64_t entry = jobtest::Entry(&LogRun);
    Log log;

    JobGroup group;
    EXPECT_STREQ(group.counter.name, "NotInited");
    // Room for 4 appended jobs, the limit the refusals below run into. The priority of 29 is out
    // of range and gets clamped.
    group.Init(frame.range(), 47, 4, 29, false, "kWypObstaclesTask");
    EXPECT_EQ(group.priority, 1); // only 0 and 1 exist
    group.Init(frame.range(), 47, 4, -3, false, "kWypObstaclesTask");
    EXPECT_EQ(group.priority, 0);
    // No data base is given, so a job's data is just its index times the stride of 16.
    EXPECT_EQ(group.AppendJobsStrided(entry, 3, 16, &log, 5), 0);
    {
        jobtest::AssertCapture asserts;
        // Refused as a whole: though one place is free, neither job is stored and the count stays
        // at 3.
        EXPECT_EQ(group.AppendJobs(&entry, 0, 0, 2, nullptr, 0), -1); // 3 + 2 > 4
        EXPECT_EQ(asserts.count(), 1);
    }
    EXPECT_EQ(group.deferred.load(), 3);
    // This test never kicks the group. LogRun would take the 7 for the address of a log.
    EXPECT_EQ(group.AppendJob(entry, 7, 8, &log), 3) << "one job at the old count";
    EXPECT_EQ(group.deferredJobs[3].params.first, 7u);
    EXPECT_EQ(group.deferredJobs[3].params.data, &log);
    EXPECT_EQ(group.deferredJobs[3].counter, &group.counter);
    {
        jobtest::AssertCapture asserts;
        EXPECT_EQ(group.AppendJob(entry, 0, 0, nullptr), -1); // the fifth of 4
        EXPECT_EQ(asserts.count(), 1);
    }
    EXPECT_EQ(group.deferred.load(), 4) << "a refused job leaves the count as it was";
    group.deferred.store(3);
    // Third job: 2 x 16 = 32.
    EXPECT_EQ(group.deferredJobs[2].params.data, reinterpret_cast<void*>(32));
    EXPECT_EQ(group.deferredJobs[2].params.context, &log);
    EXPECT_EQ(group.deferredJobs[2].params.extra, 5);

    // Frame memory that runs out: the jobs run here instead of writing past it.
    jobtest::FrameMemory tiny(256);
    JobGroup starved;
    starved.Init(tiny.range(), 0, 0, 1, false, nullptr);
    {
        jobtest::AssertCapture asserts;
        starved.AddJobs(&entry, reinterpret_cast<uint64_t>(&log), 0, 10);
        // A lower bound only, since how many asserts are raised depends on how the allocations
        // fail.
        EXPECT_GE(asserts.count(), 1);
    }
    // All ten have run with no kick and no wait, on the adding thread.
    EXPECT_EQ(log.runs.load(), 10);
    EXPECT_TRUE(JobGroup_IsDone(&starved));

    // A counted submission of zero jobs has nothing to wait for and reads as done at once.
    EXPECT_TRUE(JobCounter_IsDone(
        Scheduler_AddCountedJobs(frame.range(), entry, 0, nullptr, 0, 0, 0, nullptr, 0, 1)));
}

// Shared by the whole process, so a test compares it with a reading taken before its own jobs.
std::atomic<int> g_plainRuns{0};

// Looks at none of its words, which lets the test fill them with values that are not valid
// pointers.
void PlainRun(JobParams*, uint64_t, uint64_t) {
    g_plainRuns.fetch_add(1);
}

// Records waiting in a batch show every word their call gave them.
TEST(JobGroup, AddedRecordsCarryEveryWordOfTheirCall) {
    jobtest::ScopedScheduler scheduler(0);
    jobtest::FrameMemory frame(1 << 20);
    const uint64_t entry = jobtest::Entry(&PlainRun);
    Completions completions;
    int context = 0;
    alignas(8) uint8_t base[64];

    JobGroup group;
    group.Init(frame.range(), 0, 0, 1, false, nullptr);
    // Larger than the five jobs added, so no batch fills and their records stay in the group to be
    // inspected.
    group.batchSize = 8;
    // Set before the adds, because each record carries the completion and its data.
    JobGroup_SetCompletion(&group, &CountCompletion, &completions);
    group.AddJobsStrided(&entry, 3, base, 24, 100, -7, &context, 9);
    group.AddJobs(&entry, 11, 22, 2);
    ASSERT_EQ(group.deferred.load(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        const tb::Scheduler::Job& job = group.deferredJobs[i];
        const bool strided = i < 3;
        // The index restarts with each call: records 3 and 4 hold 0 and 1.
        const int32_t index = strided ? i : i - 3;
        EXPECT_EQ(job.entry, entry) << i;
        EXPECT_EQ(job.params.first, strided ? 0u : 11u) << i;
        EXPECT_EQ(job.params.second, strided ? 0u : 22u) << i;
        EXPECT_EQ(job.params.data, strided ? base + 24 * i : nullptr) << i;
        // The value moves by the step: 100, 93, 86.
        EXPECT_EQ(job.params.value, strided ? uint64_t(100 - 7 * i) : 0u) << i;
        EXPECT_EQ(job.params.context, strided ? &context : nullptr) << i;
        EXPECT_EQ(job.params.stride, strided ? 24 : 0) << i;
        EXPECT_EQ(job.params.step, strided ? -7 : 0) << i;
        EXPECT_EQ(job.params.extra, strided ? 9 : 0) << i;
        EXPECT_EQ(job.params.index, index) << i;
        EXPECT_EQ(job.completion, &CountCompletion) << i;
        EXPECT_EQ(job.completionData, &completions) << i;
        EXPECT_EQ(job.counter, &group.counter) << i;
    }
    const int before = g_plainRuns.load();
    group.Kick();
    group.Wait(true);
    EXPECT_EQ(g_plainRuns.load(), before + 5);
    // All five records name the completion, yet it runs once for the group.
    EXPECT_EQ(completions.count.load(), 1);
}

// Every word a job saw, in run order.
struct WordLog {
    struct Words {
        uint64_t first, second;
        // A copy, so the words can be compared after the run is over.
        JobParams params;
    };
    std::mutex mutex;
    std::vector<Words> runs;
};
// A global, because all the words of a job are under test here and none can be spared for the
// log's address.
WordLog* g_wordLog = nullptr;

void LogWords(JobParams* params, uint64_t first, uint64_t second) {
    std::lock_guard lock(g_wordLog->mutex);
    g_wordLog->runs.push_back({first, second, *params});
}

// Whole batches of one strided call go out as one record and their jobs' records are made where
// they run: each job still sees exactly its call's words, in order, whether the batch ran on a
// worker, in a helping wait, or on the adding thread when frame memory was out.
TEST(JobGroup, StridedJobsSeeTheirCallsWordsWhereverTheirBatchRecordIsMade) {
    jobtest::ScopedScheduler scheduler(0);
    const uint64_t entry = jobtest::Entry(&LogWords);
    int context = 0;
    // Jobs get addresses around the middle of this array but do not read them. From offset 512 the
    // calls reach up to 512 + 12 x 24 = 800 and down to 512 - 7 x 16 = 400.
    alignas(8) static uint8_t base[1024];
    struct Call {
        uint32_t count;
        int32_t stride;
        uint64_t value;
        int32_t step;
        int32_t extra;
    };
    // Batches of 4 after one plain job waits: the first call tops up that batch, sends two whole
    // batches and leaves two records waiting; the second tops those up, sends one whole batch and
    // leaves two for the kick.
    const Call calls[] = {{13, 24, 100, -7, 3}, {8, -16, ~uint64_t{0}, 5, -1}};
    for (const bool starved : {false, true}) {
        SCOPED_TRACE(starved ? "no frame memory" : "frame memory");
        jobtest::FrameMemory frame(starved ? 128 : 1 << 20);
        if (starved) ASSERT_NE(BumpRange_AllocLow(frame.range(), 64, 64, "taken"), nullptr); // no record fits
        WordLog log;
        // Set before any add: when memory is out, jobs run inside the adding call and need the log
        // already.
        g_wordLog = &log;
        if (!starved) {
            // A whole batch takes one record of frame memory, not one a job.
            JobGroup whole;
            whole.Init(frame.range(), 0, 0, 1, false, nullptr);
            whole.batchSize = 4;
            const uint64_t before = frame.range()->cursor.load();
            whole.AddJobsStrided(&entry, 4, base, 8, 0, 0, nullptr, 0);
            // A record for each of the four jobs would exceed this bound.
            EXPECT_LE(frame.range()->cursor.load() - before, 2 * sizeof(tb::Scheduler::Job));
            EXPECT_EQ(Pending(whole), 1);
            whole.Kick();
            whole.Wait(true);
            EXPECT_EQ(log.runs.size(), 4u);
            // Emptied so that the group below starts its runs at position 0.
            log.runs.clear();
        }
        JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, nullptr);
        group.batchSize = 4;
        {
            jobtest::AssertCapture asserts; // the starved frame's overflows
            // Leaves a batch one quarter full, so the strided calls begin in the middle of a
            // batch.
            group.AddJobs(&entry, 11, 22, 1);
            for (const Call& call : calls)
                group.AddJobsStrided(&entry, call.count, base + 512, call.stride, call.value, call.step,
                                     &context, call.extra);
            // Not checked when starved, since a batch that gets no record runs at once instead of
            // becoming pending.
            if (!starved) {
                EXPECT_EQ(Pending(group), 5); // 1 + 3, 2 x 4 whole, 2 + 2, 4 whole
                EXPECT_EQ(group.deferred.load(), 2);
            }
            group.Kick();
            group.Wait(true);
        }
        // One thread ran the ring in push order, the kick's batch last: run order is add order.
        ASSERT_EQ(log.runs.size(), 1u + 13u + 8u);
        EXPECT_EQ(log.runs[0].first, 11u);
        EXPECT_EQ(log.runs[0].second, 22u);
        // Runs on across both calls, while i restarts for each; position 0 was the plain job.
        size_t at = 1;
        for (const Call& call : calls) {
            for (uint32_t i = 0; i < call.count; ++i, ++at) {
                const WordLog::Words& seen = log.runs[at];
                SCOPED_TRACE(testing::Message() << "run " << at);
                EXPECT_EQ(seen.first, 0u);
                EXPECT_EQ(seen.second, 0u);
                EXPECT_EQ(seen.params.data, base + 512 + int64_t{call.stride} * i);
                // The step is sign-extended before the unsigned product, so a negative one counts
                // down and overflow wraps: the second call starts at the largest value, and its
                // job 1 sees 4.
                EXPECT_EQ(seen.params.value, call.value + uint64_t{i} * uint64_t(int64_t{call.step}));
                EXPECT_EQ(seen.params.context, &context);
                EXPECT_EQ(seen.params.stride, call.stride);
                EXPECT_EQ(seen.params.step, call.step);
                EXPECT_EQ(seen.params.extra, call.extra);
                // Counts within the call, not within the batch, even where one batch holds jobs of
                // two calls.
                EXPECT_EQ(seen.params.index, static_cast<int32_t>(i));
            }
        }
        EXPECT_TRUE(JobGroup_IsDone(&group));
        g_wordLog = nullptr;
    }
}

// Shared by the jobs of three chained groups. A job that starts before the previous stage has
// finished all its jobs is counted as early.
struct Stages {
    std::atomic<int> finished[3] = {};
    std::atomic<int> early{0};
    static constexpr int kJobs = 50;
};

template <int Stage> void StageJob(JobParams*, uint64_t first, uint64_t) {
    auto* stages = reinterpret_cast<Stages*>(first);
    if (Stage > 0 && stages->finished[Stage - 1].load() != Stages::kJobs) stages->early.fetch_add(1);
    // Stretches the job, so a stage let in too soon would overlap the one before it.
    for (int spin = 0; spin < 200; ++spin) CpuPause();
    stages->finished[Stage].fetch_add(1);
}

void CountedValue(JobParams* params, uint64_t, uint64_t) {
    static_cast<std::atomic<uint64_t>*>(params->data)->store(params->value);
}

// The parameter is the number of workers.
class JobGroupAtWorkers : public testing::TestWithParam<int> {};

TEST_P(JobGroupAtWorkers, ChainedGroupsRunInOrder) {
    jobtest::ScopedScheduler scheduler(GetParam());
    jobtest::FrameMemory frame(1 << 20);
    Stages stages;
    const uint64_t entries[3] = {jobtest::Entry(&StageJob<0>), jobtest::Entry(&StageJob<1>),
                                 jobtest::Entry(&StageJob<2>)};
    JobGroup groups[3];
    for (int i = 0; i < 3; ++i) {
        groups[i].Init(frame.range(), 0, Stages::kJobs, 1, false, nullptr);
        // Appended rather than added, so nothing of the later stages can run before its group is
        // kicked.
        groups[i].AppendJobs(&entries[i], reinterpret_cast<uint64_t>(&stages), 0, Stages::kJobs, nullptr, 0);
    }
    // Only the completion's data is set: the group named there is kicked when this one ends.
    JobGroup_SetCompletionData(&groups[0], &groups[1]); // A's end kicks B, B's kicks C
    JobGroup_SetCompletionData(&groups[1], &groups[2]);
    groups[0].Kick();
    // The last group may not be kicked yet when this wait begins. Having no pending jobs is then
    // not enough to be done, which is why a wait also needs the kick.
    groups[2].Wait(true);
    // C can be done while B's last job is still counting itself finished after kicking C.
    for (JobGroup& group : groups) group.Wait(false);
    EXPECT_EQ(stages.finished[2].load(), Stages::kJobs);
    EXPECT_EQ(stages.early.load(), 0);

    // A counted submission: job i gets value + i x step.
    std::vector<std::atomic<uint64_t>> values(100);
    // One slot per job, so the values need no lock; the last job stores 1000 + 3 x 99 = 1297.
    JobCounter* counter = Scheduler_AddCountedJobs(frame.range(), jobtest::Entry(&CountedValue), 100,
                                                   values.data(), sizeof(values[0]), 1000, 3, nullptr, 0, 0);
    EXPECT_STREQ(counter->name, "Dependency counter");
    JobCounter_Wait(counter, true);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(values[i].load(), uint64_t(1000 + 3 * i));
}

TEST_P(JobGroupAtWorkers, AHelpingWaitProgressesWhileEveryWorkerIsBusy) {
    const int workers = GetParam();
    jobtest::ScopedScheduler scheduler(workers);
    jobtest::FrameMemory frame(1 << 20);
    jobtest::Gate gate;
    JobGroup busy;
    // One job per worker, each held at the gate, so that no worker is left for the groups below.
    jobtest::GateJobs(busy, frame, gate, workers, "busy");
    // The groups below must not be pushed until the workers are all inside, or a free one could
    // take their jobs and spoil the counts.
    ASSERT_TRUE(jobtest::SpinUntil([&] { return gate.entered.load() == workers; }));

    const uint64_t entry = jobtest::Entry(&LogRun);
    Log normalLog, urgentLog;
    JobGroup normal, urgent;
    normal.Init(frame.range(), 0, 0, 1, false, "normal");
    urgent.Init(frame.range(), 0, 0, 0, false, "urgent");
    normal.AddJobs(&entry, reinterpret_cast<uint64_t>(&normalLog), 0, 20);
    urgent.AddJobs(&entry, reinterpret_cast<uint64_t>(&urgentLog), 0, 20);
    // The normal jobs were pushed first, yet none may run here: the next checks expect 20 urgent
    // runs and 0 normal ones.
    urgent.Wait(true); // helps with its own priority only
    EXPECT_EQ(urgentLog.runs.load(), 20);
    EXPECT_EQ(normalLog.runs.load(), 0);
    normal.Wait(true);
    EXPECT_EQ(normalLog.runs.load(), 20);
    // With the workers held, the waiting thread is the only one that could have run them.
    for (uint32_t thread : normalLog.threads) EXPECT_EQ(thread, win32::GetCurrentThreadId());
    // Opened before the wait, which could not end while the gate holds its jobs.
    gate.open = true;
    busy.Wait(true);
}

INSTANTIATE_TEST_SUITE_P(Workers, JobGroupAtWorkers, testing::ValuesIn(jobtest::kWorkerCounts));

// A result built by jobs is the same whatever the worker count.
constexpr uint32_t kElements = 1u << 18;
// Elements built by one job, which makes 262144 / 16 = 16384 jobs.
constexpr uint32_t kChunk = 16;

// Depends on the index alone, so it does not matter which thread computes an element or when.
float Element(uint32_t i) {
    return std::sin(float(i) * 0.001f) * float(i % 97) + std::sqrt(float(i));
}

// The value word is the first element's index, data points at the job's own stretch of the output,
// and context at the array of sums shared by the jobs. Each job writes only its stretch and the
// sum its index names, so no lock is needed.
void BuildChunk(JobParams* params, uint64_t, uint64_t) {
    auto* out = static_cast<float*>(params->data);
    auto* partial = static_cast<double*>(params->context);
    double sum = 0;
    for (uint32_t k = 0; k < kChunk; ++k) {
        out[k] = Element(static_cast<uint32_t>(params->value) + k);
        // Added in rising order within the chunk, as in the reference loop; another order could
        // round differently and change the hash.
        sum += out[k];
    }
    partial[params->index] = sum;
}

// Depends on byte order and position. Passing one result in as the starting hash continues it over
// a second buffer, so both arrays end up in one number.
uint64_t Fnv(const void* data, size_t size, uint64_t hash = 14695981039346656037ull) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

TEST(JobGroup, AJobBuiltResultIsTheSameAtEveryWorkerCount) {
    std::vector<float> out(kElements);
    std::vector<double> partial(kElements / kChunk);
    // The reference, built on this thread with no scheduler: same chunks, same order of additions.
    for (uint32_t c = 0; c < kElements / kChunk; ++c) {
        double sum = 0;
        for (uint32_t k = 0; k < kChunk; ++k) sum += (out[c * kChunk + k] = Element(c * kChunk + k));
        partial[c] = sum;
    }
    const uint64_t expected = Fnv(partial.data(), partial.size() * 8, Fnv(out.data(), out.size() * 4));

    const uint64_t entry = jobtest::Entry(&BuildChunk);
    for (int workers : jobtest::kWorkerCounts) {
        jobtest::ScopedScheduler scheduler(workers);
        jobtest::FrameMemory frame(4 << 20);
        // Cleared for each worker count, or a job that did not run would go unnoticed behind the
        // previous round's correct result.
        std::fill(out.begin(), out.end(), 0.0f);
        std::fill(partial.begin(), partial.end(), 0.0);
        JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, nullptr);
        group.batchSize = 8;
        // The stride is in bytes and the step in elements, and they must agree: job 3 gets data
        // 192 bytes in, which is element 48, and the value 48.
        group.AddJobsStrided(&entry, kElements / kChunk, out.data(), kChunk * sizeof(float), 0, kChunk,
                             partial.data(), 0);
        group.Kick();
        group.Wait(true);
        EXPECT_EQ(Fnv(partial.data(), partial.size() * 8, Fnv(out.data(), out.size() * 4)), expected)
            << workers << " workers";
    }
}

void CountRun(JobParams* params, uint64_t, uint64_t) {
    static_cast<std::atomic<int>*>(params->data)->fetch_add(1);
}

// Five rings' worth of single jobs: the pusher waits on a full ring again and again, and every
// job still runs exactly once.
TEST(JobGroup, JobsPastAFullRingEachRunOnce) {
    // Not a multiple of the ring size, so the last filling is a partial one.
    constexpr uint32_t kMany = 5 * tb::Scheduler::kJobRingSize + 7;
    const uint64_t entry = jobtest::Entry(&CountRun);
    for (int workers : jobtest::kWorkerCounts) {
        jobtest::ScopedScheduler scheduler(workers);
        jobtest::FrameMemory frame(2 << 20);
        std::vector<std::atomic<int>> runs(kMany);
        JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, nullptr);
        // The stride gives each job a counter of its own.
        group.AddJobsStrided(&entry, kMany, runs.data(), sizeof(std::atomic<int>), 0, 0, nullptr, 0);
        group.Kick();
        group.Wait(true);
        uint32_t once = 0;
        // Counts slots that read exactly 1, so a lost job and a doubled one both lower the total;
        // a plain sum would let them cancel out.
        for (const std::atomic<int>& count : runs) once += count.load() == 1 ? 1 : 0;
        EXPECT_EQ(once, kMany) << workers << " workers";
    }
}

// Counts a job's runs in the slot its index names and checks the words its call gave it.
struct RangeLog {
    std::vector<std::atomic<int>> runs;
    // Runs whose words did not match; they are left out of the slots, so they also show there as
    // missing.
    std::atomic<int> wrong{0};
    // Start of the data the call was given, used only to work out the address a job should see.
    uint8_t* base;
};

void RangeRun(JobParams* params, uint64_t, uint64_t) {
    auto* log = static_cast<RangeLog*>(params->context);
    const int32_t i = params->index;
    // The index is checked first, so a bad one is reported instead of reaching outside the vector.
    // The constants repeat the call in the test: stride 8, value 5, step 3, extra 7, so job 2
    // expects base + 16 and 11.
    if (i < 0 || size_t(i) >= log->runs.size() || params->data != log->base + int64_t{i} * 8 ||
        params->value != 5 + uint64_t(i) * 3 || params->extra != 7) {
        log->wrong.fetch_add(1);
        return;
    }
    log->runs[size_t(i)].fetch_add(1);
}

// Calls of many whole batches are shared out by a cursor rather than one record a batch: every
// job still runs once with its own words, at any worker count, whatever the remainder, and
// when the frame memory cannot hold the shared range.
TEST(JobGroup, ManyBatchesOfOneCallEachRunOnceFromASharedRange) {
    struct Case {
        uint32_t count;
        uint32_t batch;
        bool shared; // many more whole batches than threads
        // Leaves 64 bytes of frame memory, so the range cannot be stored; the memory bound is not
        // checked then.
        bool starved;
    };
    // An empty call, less than one batch, whole batches without a remainder, and remainders of 5
    // and 2. The last case repeats 64 batches and 5 jobs without memory.
    const Case cases[] = {
        {0, 16, false, false},          {1, 16, false, false},          {64 * 16, 16, true, false},
        {64 * 16 + 5, 16, true, false}, {3 * 1000 + 2, 3, true, false}, {1u << 16, 16, true, false},
        {64 * 16 + 5, 16, false, true},
    };
    // Eight bytes for each job of the largest case, so the addresses handed out stay inside the
    // array.
    static uint8_t bytes[8 * (1u << 16)];
    const uint64_t entry = jobtest::Entry(&RangeRun);
    for (int workers : jobtest::kWorkerCounts) {
        // One scheduler serves all the cases at this worker count, so each also starts from what
        // the case before left behind.
        jobtest::ScopedScheduler scheduler(workers);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << c.count << " jobs in batches of "
                                            << c.batch << (c.starved ? ", no frame memory" : ""));
            jobtest::FrameMemory frame(c.starved ? 128 : 1 << 20);
            if (c.starved) ASSERT_NE(BumpRange_AllocLow(frame.range(), 64, 64, "taken"), nullptr);
            RangeLog log{std::vector<std::atomic<int>>(c.count), {0}, bytes};
            JobGroup group;
            group.Init(frame.range(), 0, 0, 1, false, nullptr);
            group.batchSize = c.batch;
            const uint64_t before = frame.range()->cursor.load();
            {
                jobtest::AssertCapture asserts;
                group.AddJobsStrided(&entry, c.count, bytes, 8, 5, 3, &log, 7);
                // With 65536 jobs in batches of 16 there are 4096 whole batches, while at 4
                // workers the bound allows 4 + 2 + 16 = 22 records and 256 bytes.
                if (c.shared) {
                    // The range, a record a thread and the remainder's batch, not a record a batch.
                    EXPECT_LE(frame.range()->cursor.load() - before,
                              256 + (uint64_t(workers) + 2 + c.batch) * sizeof(tb::Scheduler::Job));
                }
                // Sends the remainder, such as the 5 jobs left after 64 batches of 16.
                group.Kick();
                // Stays inside the capture's scope, so asserts raised up to the last job are
                // caught, and the log is not read before the jobs are done.
                group.Wait(true);
            }
            EXPECT_EQ(log.wrong.load(), 0);
            uint32_t once = 0;
            for (const std::atomic<int>& runs : log.runs) once += runs.load() == 1 ? 1 : 0;
            // Holds for the empty call too, where both sides are 0.
            EXPECT_EQ(once, c.count);
        }
    }
}

} // namespace
