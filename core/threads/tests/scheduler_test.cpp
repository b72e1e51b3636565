#include "core/threads/fiber.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/tests/job_test_support.h"
#include "core/threads/thread.h"
#include "shim/win32/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using tb::Scheduler::Job;
using tb::Scheduler::JobCounter;
using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;
using tb::Scheduler::JobRing;

TEST(JobRing, FullRingMakesTheProducerWaitForAPop) {
    auto ring = std::make_unique<JobRing>();
    JobRing_Init(ring.get());
    EXPECT_EQ(JobRing_Pop(ring.get()), nullptr);
    std::vector<Job> jobs(tb::Scheduler::kJobRingSize + 1);
    for (int i = 0; i < tb::Scheduler::kJobRingSize; ++i) JobRing_Push(ring.get(), &jobs[i]);

    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        JobRing_Push(ring.get(), &jobs.back()); // the 2049th
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(JobRing_Pop(ring.get()), &jobs[0]);
    producer.join();
    EXPECT_TRUE(pushed.load());
    for (int i = 1; i <= tb::Scheduler::kJobRingSize; ++i) ASSERT_EQ(JobRing_Pop(ring.get()), &jobs[i]);
    EXPECT_EQ(JobRing_Pop(ring.get()), nullptr);
}

TEST(Scheduler, SlotsAndAnEmptyScanMoveTheCursorRoundAllSlots) {
    uint32_t otherSlot = 0;
    std::thread([&] { otherSlot = Scheduler_GetThreadSlot(); }).join();
    EXPECT_EQ(otherSlot, kSchedulerNoSlot);
    Scheduler_SetThreadSlot(0);
    EXPECT_EQ(Scheduler_GetThreadSlot(), 0u);

    uint32_t cursor = 0;
    for (uint32_t i = 1; i <= kSchedulerSlotCount; ++i) {
        EXPECT_FALSE(Scheduler_RunOneJob(&cursor, 1));
        EXPECT_EQ(cursor, i % kSchedulerSlotCount);
    }
    EXPECT_EQ(Scheduler_MemorySize(6), uint64_t{6} * 0x100000 + 0x10000);

    jobtest::AssertCapture asserts; // a start without its block fails loudly instead of writing to null
    EXPECT_FALSE(Scheduler_Start(2, nullptr));
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_FALSE(Scheduler_IsRunning());
}

struct EntryProbe {
    std::atomic<int> runs{0};
    std::atomic<int> callbacks{0};
    std::atomic<bool> doneInCallback{true};
    JobCounter* counter = nullptr;
    JobParams* params = nullptr;
    uint64_t first = 0;
    uint64_t second = 0;
};

void ProbeRoutine(JobParams* params, uint64_t first, uint64_t second) {
    auto* probe = reinterpret_cast<EntryProbe*>(first);
    if (params->index == 0) {
        probe->params = params;
        probe->first = first;
        probe->second = second;
    }
    probe->runs.fetch_add(1);
}

TEST(Scheduler, AJobSeesItsParameterBlockAndItsCounterCompletesOnce) {
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.started());
    EntryProbe probe;
    JobCounter counter;
    JobCounter_Init(&counter, "probe");
    std::vector<Job> jobs(3);
    for (int i = 0; i < 3; ++i) {
        jobs[i] = Job{};
        JobEntry_Make(&jobs[i].entry, &ProbeRoutine, 0xBEEF); // the tag does not change the routine
        jobs[i].params.first = reinterpret_cast<uint64_t>(&probe);
        jobs[i].params.second = 77;
        jobs[i].params.index = i;
        jobs[i].counter = &counter;
        jobs[i].completion = [](void* user) {
            auto* p = static_cast<EntryProbe*>(user);
            p->callbacks.fetch_add(1);
            if (p->runs.load() != 3 || JobCounter_IsDone(p->counter)) p->doneInCallback = false;
        };
        jobs[i].completionData = &probe;
    }
    probe.counter = &counter;
    JobCounter_Add(&counter, 3);
    for (Job& job : jobs) Scheduler_PushJob(&job, 1);
    JobCounter_Wait(&counter, true);
    EXPECT_EQ(probe.runs.load(), 3);
    EXPECT_EQ(probe.callbacks.load(), 1);
    EXPECT_TRUE(probe.doneInCallback.load()); // not done until the callback has returned
    EXPECT_EQ(probe.params, &jobs[0].params);
    EXPECT_EQ(probe.second, 77u);
    EXPECT_EQ(counter.pushed.load(), 3u);
    EXPECT_EQ(counter.finished.load(), 3u);
}

void NoWork(JobParams*, uint64_t, uint64_t) {}

std::vector<Job> Records(uint32_t n, JobCounter* counter, tb::Scheduler::JobRoutine routine = &NoWork) {
    std::vector<Job> jobs(n);
    for (Job& job : jobs) {
        job = Job{};
        JobEntry_Make(&job.entry, routine, 0);
        job.counter = counter;
    }
    JobCounter_Add(counter, n);
    return jobs;
}

TEST(Scheduler, AShareClaimTakesItsPartOfWhatIsQueuedButNeverPastOnePush) {
    jobtest::ScopedScheduler scheduler(0); // nobody pops but the test
    ASSERT_TRUE(scheduler.started());
    JobCounter a, b;
    JobCounter_Init(&a, "first push");
    JobCounter_Init(&b, "second push");
    std::vector<Job> first = Records(3, &a), second = Records(9, &b);
    Scheduler_PushJobs(first.data(), 3, 1);
    Scheduler_PushJobs(second.data(), 9, 1);
    JobRing* ring = &Scheduler_Get()->rings[0 * 2 + 1];
    struct Case {
        uint32_t capacity, share, expected;
        Job* from;
    } cases[] = {
        {16, 1, 3, &first[0]},                       // all 12 wanted: stops at the end of its push
        {16, 2, 4, &second[0]},                      // 9 queued, half of them
        {1, 1, 1, &second[4]},                       // capacity
        {16, 5, 1, &second[5]},                      // fewer queued than the share: one
        {16, 1, 3, &second[6]}, {16, 1, 0, nullptr}, // empty
    };
    for (const Case& c : cases) {
        Job* jobs[16] = {};
        const uint32_t n = JobRing_PopShare(ring, jobs, c.capacity, c.share);
        ASSERT_EQ(n, c.expected) << c.capacity << " / " << c.share;
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(jobs[i], c.from + i); // in order, the flag bit gone
    }
    for (Job& job : first) Job::Run(&job);
    for (Job& job : second) Job::Run(&job);
}

struct ShareProbe {
    std::atomic<int> runs{0};
    std::atomic<int> completions{0};
    int runsAtCompletion = -1;
};
ShareProbe g_share;

void CountShareRun(JobParams*, uint64_t, uint64_t) {
    g_share.runs.fetch_add(1);
}

TEST(Scheduler, AShareLowersItsCounterOnceAndItsLastJobCompletesIt) {
    struct Case {
        const char* what;
        int64_t alsoPending; // jobs of the counter outside the share
        bool twoCounters;
        int completions;
    } cases[] = {
        {"the whole counter", 0, false, 1},
        {"part of it", 2, false, 0},
        {"two counters: one by one", 0, true, 2},
    };
    for (const Case& c : cases) {
        g_share.runs = 0;
        g_share.completions = 0;
        g_share.runsAtCompletion = -1;
        JobCounter a, b;
        JobCounter_Init(&a, "a");
        JobCounter_Init(&b, "b");
        std::vector<Job> jobs = Records(4, &a, &CountShareRun);
        JobCounter_Add(&a, c.alsoPending);
        if (c.twoCounters) {
            JobCounter_Add(&a, -2);
            JobCounter_Add(&b, 2);
            jobs[2].counter = jobs[3].counter = &b;
        }
        for (Job& job : jobs) {
            job.completion = [](void*) {
                g_share.completions.fetch_add(1);
                g_share.runsAtCompletion = g_share.runs.load();
            };
        }
        Job* share[4] = {&jobs[0], &jobs[1], &jobs[2], &jobs[3]};
        for (Job& job : jobs) job.counter->pushed.fetch_add(1);
        Job::RunShare(share, 4);
        EXPECT_EQ(g_share.runs.load(), 4) << c.what;
        EXPECT_EQ(g_share.completions.load(), c.completions) << c.what;
        if (!c.twoCounters && c.completions == 1) EXPECT_EQ(g_share.runsAtCompletion, 4) << "after every run";
        EXPECT_EQ(a.pending.load(), c.alsoPending) << c.what;
        EXPECT_EQ(a.finished.load() + b.finished.load(), 4u) << c.what;
        EXPECT_EQ(JobCounter_IsDone(&a), c.alsoPending == 0) << c.what;
    }
}

struct PendingSeen {
    JobCounter* counter = nullptr;
    std::vector<int64_t> seen;
};
PendingSeen g_pendingSeen;

void RecordPending(JobParams*, uint64_t, uint64_t) {
    g_pendingSeen.seen.push_back(g_pendingSeen.counter->pending.load());
}

// A waiter that helps claims a share of what is queued, as a worker does, and lowers the counter
// once for it: one claim a job would take the ring's head from the workers for every job.
TEST(Scheduler, AHelpingWaiterClaimsAShareAtOnce) {
    jobtest::ScopedScheduler scheduler(0); // nobody pops but the waiter: a share of 1 thread
    ASSERT_TRUE(scheduler.started());
    JobCounter counter;
    JobCounter_Init(&counter, "shares");
    g_pendingSeen = {&counter, {}};
    std::vector<Job> jobs = Records(20, &counter, &RecordPending);
    Scheduler_PushJobs(jobs.data(), 20, 1);
    JobCounter_Wait(&counter, true);
    // The first claim takes the most a claim holds (16), the second the 4 left.
    std::vector<int64_t> expected(16, 20);
    expected.insert(expected.end(), 4, 4);
    EXPECT_EQ(g_pendingSeen.seen, expected);
    EXPECT_TRUE(JobCounter_IsDone(&counter));
    EXPECT_EQ(counter.finished.load(), 20u);
}

struct Waiter {
    std::atomic<bool> hold{true};
    JobCounter* awaited = nullptr;
    std::atomic<bool> sawItDone{false};
};
Waiter g_waiter;

void HoldTheWorker(JobParams*, uint64_t, uint64_t) {
    while (g_waiter.hold.load()) CpuPause();
}

// Waits, helping, for the other push; gives up after a few seconds so that a claim that holds
// a job of it fails the test instead of hanging it.
void WaitForTheOtherPush(JobParams*, uint64_t, uint64_t) {
    uint32_t cursor = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!JobCounter_IsDone(g_waiter.awaited) && std::chrono::steady_clock::now() < end)
        if (!Scheduler_RunOneJob(&cursor, 1)) CpuPause();
    g_waiter.sawItDone = JobCounter_IsDone(g_waiter.awaited);
}

TEST(Scheduler, AWorkersClaimNeverHoldsAJobThatAJobOfItWaitsFor) {
    jobtest::ScopedScheduler scheduler(1);
    ASSERT_TRUE(scheduler.started());
    JobCounter held, waiting, awaited;
    JobCounter_Init(&held, "held");
    JobCounter_Init(&waiting, "waiting");
    JobCounter_Init(&awaited, "awaited");
    g_waiter.awaited = &awaited;
    std::vector<Job> hold = Records(1, &held, &HoldTheWorker);
    std::vector<Job> wait = Records(1, &waiting, &WaitForTheOtherPush);
    std::vector<Job> other = Records(15, &awaited);
    Scheduler_PushJobs(hold.data(), 1, 1);
    while (Scheduler_Get()->queuedTotal.load() != 0) CpuPause(); // the worker has it
    // Both pushes queued before the worker claims again: 16 queued, so its share is more than one.
    Scheduler_PushJobs(wait.data(), 1, 1);
    Scheduler_PushJobs(other.data(), 15, 1);
    g_waiter.hold = false;
    for (JobCounter* c : {&held, &waiting, &awaited})
        while (!JobCounter_IsDone(c)) CpuPause(); // the main thread does not help
    EXPECT_TRUE(g_waiter.sawItDone.load());
}

TEST(Scheduler, AThreadWithoutASlotCannotPushAndRunsTheJobItself) {
    jobtest::ScopedScheduler scheduler(1);
    EntryProbe probe;
    JobCounter counter;
    JobCounter_Init(&counter, "no slot");
    Job job{};
    JobEntry_Make(&job.entry, &ProbeRoutine, 0);
    job.params.first = reinterpret_cast<uint64_t>(&probe);
    job.counter = &counter;
    JobCounter_Add(&counter, 1);
    int asserts = 0;
    std::thread([&] {
        jobtest::AssertCapture capture;
        Scheduler_PushJob(&job, 0); // slot 20: past the rings
        asserts = capture.count();
    }).join();
    EXPECT_EQ(asserts, 1);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_TRUE(JobCounter_IsDone(&counter));
    for (JobRing& ring : Scheduler_Get()->rings) EXPECT_EQ(ring.tail.load(), 0u);
}

struct Order {
    std::atomic<int> p0Started{0};
    std::atomic<int> p1Started{0};
    std::atomic<int> p1TooEarly{0};
    int p0Total = 0;
    int slack = 0; // priority-0 jobs other workers may have popped but not yet begun
};

void PriorityZero(JobParams*, uint64_t first, uint64_t) {
    reinterpret_cast<Order*>(first)->p0Started.fetch_add(1);
}

void PriorityOne(JobParams*, uint64_t first, uint64_t) {
    auto* order = reinterpret_cast<Order*>(first);
    if (order->p0Started.load() + order->slack < order->p0Total) order->p1TooEarly.fetch_add(1);
    order->p1Started.fetch_add(1);
}

class SchedulerAtWorkers : public testing::TestWithParam<int> {};

TEST_P(SchedulerAtWorkers, UrgentJobsQueuedAnywhereHoldBackNormalOnes) {
    const int workers = GetParam();
    jobtest::ScopedScheduler scheduler(workers);
    jobtest::FrameMemory frame(1 << 20);
    jobtest::Gate gate;
    JobGroup gates;
    jobtest::GateJobs(gates, frame, gate, workers, "gates");
    ASSERT_TRUE(jobtest::SpinUntil([&] { return gate.entered.load() == workers; }));

    // A worker claims up to 16 queued jobs at once and starts them in turn, so while the urgent
    // ones last each other worker may hold that many claimed and not begun.
    constexpr int kMostClaimedAtOnce = 16;
    Order order;
    order.p0Total = 1000;
    order.slack = (workers - 1) * kMostClaimedAtOnce;
    const uint64_t zero = jobtest::Entry(&PriorityZero);
    const uint64_t one = jobtest::Entry(&PriorityOne);
    JobGroup normal, urgent;
    normal.Init(frame.range(), 0, 0, 1, false, "normal");
    urgent.Init(frame.range(), 0, 0, 0, false, "urgent");
    normal.AddJobs(&one, reinterpret_cast<uint64_t>(&order), 0, 200); // queued first
    // Another thread's rings hold the urgent work: priority is global, not per ring.
    std::thread([&] {
        Scheduler_SetThreadSlot(12);
        urgent.AddJobs(&zero, reinterpret_cast<uint64_t>(&order), 0, order.p0Total);
    }).join();
    gate.open = true;
    normal.Wait(false);
    urgent.Wait(false);
    gates.Wait(false);
    EXPECT_EQ(order.p0Started.load(), order.p0Total);
    EXPECT_EQ(order.p1Started.load(), 200);
    EXPECT_EQ(order.p1TooEarly.load(), 0);
}

// A million tiny jobs through every way of submitting: each runs exactly once.
struct Tally {
    std::unique_ptr<std::atomic<uint8_t>[]> runs;
};

void CountElement(JobParams* params, uint64_t, uint64_t) {
    static_cast<std::atomic<uint8_t>*>(params->data)->fetch_add(1, std::memory_order_relaxed);
}

void CountIndex(JobParams* params, uint64_t first, uint64_t second) {
    reinterpret_cast<std::atomic<uint8_t>*>(first)[second + uint64_t(params->index)].fetch_add(1);
}

TEST_P(SchedulerAtWorkers, AMillionTinyJobsRunExactlyOnce) {
    constexpr uint32_t kJobs = 1u << 20;
    constexpr uint32_t kRound = 1u << 16; // one frame's worth
    jobtest::ScopedScheduler scheduler(GetParam());
    jobtest::FrameMemory frame(64u << 20);
    Tally tally{std::make_unique<std::atomic<uint8_t>[]>(kJobs)};
    std::atomic<uint8_t>* runs = tally.runs.get();
    const uint64_t element = jobtest::Entry(&CountElement);
    const uint64_t indexed = jobtest::Entry(&CountIndex);

    for (uint32_t base = 0, round = 0; base < kJobs; base += kRound, ++round) {
        frame.Reset();
        JobGroup group;
        switch (round % 4) {
        case 0: // each pushed as it is added
            group.Init(frame.range(), 0, 0, round % 8 == 0 ? 0 : 1, false, nullptr);
            group.AddJobsStrided(&element, kRound, runs + base, 1, 0, 0, nullptr, 0);
            break;
        case 1: // batches of 24 while adding, the last 16 at the kick
            group.Init(frame.range(), 0, 0, 1, false, nullptr);
            group.batchSize = 24;
            group.AddJobs(&indexed, reinterpret_cast<uint64_t>(runs), base, kRound - 5);
            group.AddJobs(&indexed, reinterpret_cast<uint64_t>(runs), base + kRound - 5, 5);
            break;
        case 2: // appended from several threads, then kicked
        {
            group.Init(frame.range(), 0, kRound, 1, false, nullptr);
            std::vector<std::thread> appenders;
            for (uint32_t part = 0; part < 4; ++part)
                appenders.emplace_back([&, part] {
                    const uint32_t size = kRound / 4;
                    group.AppendJobs(&element, 0, 0, size, runs + base + part * size, 1);
                });
            for (auto& appender : appenders) appender.join();
            break;
        }
        default: // counted submission
            JobCounter_Wait(
                Scheduler_AddCountedJobs(frame.range(), element, kRound, runs + base, 1, 0, 0, nullptr, 0, 1),
                true);
            continue;
        }
        group.Kick();
        group.Wait(true);
    }
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kJobs; ++i) wrong += runs[i].load() != 1;
    EXPECT_EQ(wrong, 0u);
}

// Pushes skip waking workers that are still awake; a worker going back to sleep must then see
// what was pushed meanwhile. Nobody helps here, so a lost wake-up leaves a round unfinished.
TEST_P(SchedulerAtWorkers, PushesWhileWorkersFallAsleepAreNeverStranded) {
    jobtest::ScopedScheduler scheduler(GetParam());
    jobtest::FrameMemory frame(8u << 20);
    std::vector<std::atomic<uint8_t>> runs(64);
    const uint64_t element = jobtest::Entry(&CountElement);
    for (int round = 0; round < 10000; ++round) {
        frame.Reset();
        for (auto& run : runs) run.store(0, std::memory_order_relaxed);
        const uint32_t count = round % 4 != 0 ? 1 : 1 + static_cast<uint32_t>(round % 64);
        JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, nullptr);
        group.AddJobsStrided(&element, count, runs.data(), sizeof(runs[0]), 0, 0, nullptr, 0);
        ASSERT_TRUE(jobtest::SpinUntil([&] { return JobGroup_IsDone(&group); }, 5000))
            << "round " << round << ": " << count << " jobs left waiting for a worker";
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "round " << round << ", job " << i;
        // Rounds begin while workers are still draining, spinning or asleep.
        for (int i = 0; i < (round * 7919) % 200; ++i) CpuPause();
    }
}

// Workers busy with long jobs are counted awake and are not woken; a push must still wake the
// ones that sleep, or its jobs wait for the long ones. Nobody helps here.
TEST_P(SchedulerAtWorkers, WorkersBusyWithLongJobsDoNotHoldBackTheSleepingOnes) {
    const int workers = GetParam();
    jobtest::ScopedScheduler scheduler(workers);
    jobtest::FrameMemory frame(1 << 20);
    jobtest::Gate gate;
    JobGroup busy;
    jobtest::GateJobs(busy, frame, gate, workers - 1, "busy");
    struct Release { // also when an assertion ends the test early
        jobtest::Gate& gate;
        JobGroup& busy;
        ~Release() {
            gate.open = true;
            busy.Wait(true);
        }
    } release{gate, busy};
    ASSERT_TRUE(jobtest::SpinUntil([&] { return gate.entered.load() == workers - 1; }));
    const uint64_t element = jobtest::Entry(&CountElement);
    std::vector<std::atomic<uint8_t>> runs(40);
    for (int round = 0; round < 20; ++round) {
        // Let the free worker spin out and sleep before some rounds.
        if (round % 4 == 0) Thread_SleepMs(5);
        for (auto& run : runs) run.store(0, std::memory_order_relaxed);
        const uint32_t count = 1 + static_cast<uint32_t>(round) * 2;
        JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, nullptr);
        group.AddJobsStrided(&element, count, runs.data(), sizeof(runs[0]), 0, 0, nullptr, 0);
        const bool done = jobtest::SpinUntil([&] { return JobGroup_IsDone(&group); }, 5000);
        if (!done) group.Wait(true); // its records must not outlive the test
        ASSERT_TRUE(done) << "round " << round << ": " << count << " jobs left behind the busy workers";
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "round " << round << ", job " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, SchedulerAtWorkers, testing::ValuesIn(jobtest::kWorkerCounts));

TEST(Scheduler, ShutdownGivesAStuckWorker1000TimerWaitsThenJoins) {
    jobtest::ScopedScheduler scheduler(1);
    jobtest::FrameMemory frame(1 << 20);
    jobtest::Gate gate;
    JobGroup stuck;
    jobtest::GateJobs(stuck, frame, gate, 1, "stuck");
    ASSERT_TRUE(jobtest::SpinUntil([&] { return gate.entered.load() == 1; }));

    win32::ResetTimerStats();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        Scheduler_Shutdown();
        stopped = true;
    });
    ASSERT_TRUE(jobtest::SpinUntil([] { return win32::GetTimerStats().waits >= 1000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopped.load()); // now in the join
    EXPECT_EQ(win32::GetTimerStats().waits, 1000u);
    EXPECT_EQ(win32::GetTimerStats().lastDueTime, -100);
    gate.open = true;
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(Scheduler_IsRunning());
}

TEST(Scheduler, IdleWorkersStopAtOnceAndTheLastStopsTheJobFibers) {
    // Idle workers are woken by the shutdown, not waited out: well under the 1,000 timer waits a
    // stuck worker gets. A busy machine may keep a woken worker off the processor for that long
    // once, so a few tries are allowed; a worker that is never woken fails every one.
    uint32_t waits = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        jobtest::ScopedScheduler scheduler(4);
        ASSERT_TRUE(scheduler.started());
        tb::Scheduler::WorkerPool& pool = Scheduler_Get()->pool;
        EXPECT_STREQ(pool.threads[3].thread->name, "TaskManager03");
        EXPECT_STREQ(pool.threads[3].primary->name, "TaskManager-Sched03");
        EXPECT_STREQ(pool.jobFibers[23].fiber->name, "TaskManager23");
        std::vector<sysFiber*> jobFibers;
        for (uint32_t i = 0; i < pool.jobFiberCount; ++i) jobFibers.push_back(pool.jobFibers[i].fiber);
        win32::ResetTimerStats();
        Scheduler_Shutdown(); // the block stays until the scope ends
        waits = win32::GetTimerStats().waits;
        for (sysFiber* fiber : jobFibers)
            EXPECT_EQ(fiber->finished, 1) << fiber->name; // the block is still readable
        if (waits < 1000u) break;
    }
    EXPECT_LT(waits, 1000u);
}

// A worker spins for a permit only while it and the pusher each have a processor: held to two
// cores (taskset), a spinning worker keeps the pusher or the busy worker from the core it needs.
TEST(Scheduler, WorkersSpinForAPermitOnlyWhileEveryThreadHasAProcessor) {
    const int32_t cores = Thread_UsableProcessors();
    ASSERT_GE(cores, 1);
    if (cores > 2) {
        jobtest::ScopedScheduler scheduler(1);
        ASSERT_TRUE(scheduler.started());
        EXPECT_EQ(Scheduler_Get()->wake.spinCount, kLightSemaphoreSpin);
    }
    int32_t pinnedCores = 0;
    int32_t pinnedSpin = -1;
    std::thread([&] {
        cpu_set_t set;
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
            if (CPU_ISSET(cpu, &set)) CPU_SET(cpu, &two);
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        pinnedCores = Thread_UsableProcessors();
        jobtest::ScopedScheduler scheduler(1);
        ASSERT_TRUE(scheduler.started());
        pinnedSpin = Scheduler_Get()->wake.spinCount;
    }).join();
    EXPECT_EQ(pinnedCores, std::min(cores, 2));
    EXPECT_EQ(pinnedSpin, 0);
}

// Static objects made before the scheduler are destroyed only after it has stopped.
struct ExitWitness {
    ~ExitWitness() {
        std::fprintf(stderr, "witness: scheduler %s\n", Scheduler_IsRunning() ? "running" : "stopped");
    }
};

TEST(SchedulerDeathTest, ExitStopsTheSchedulerBeforeStaticDestruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static ExitWitness witness;
            Scheduler_SetThreadSlot(0);
            static void* block = std::aligned_alloc(16384, Scheduler_MemorySize(2));
            std::exit(Scheduler_Start(2, block) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "witness: scheduler stopped");
}

} // namespace
