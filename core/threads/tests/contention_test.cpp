// The scheduler on a busy machine: more pushing threads than processors while other threads
// spin, and workers that cost nothing once there is nothing to run.
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/tests/job_test_support.h"
#include "core/threads/thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;

void CountLoadedRun(JobParams* params, uint64_t, uint64_t) {
    static_cast<std::atomic<uint16_t>*>(params->data)->fetch_add(1, std::memory_order_relaxed);
}

// Threads that keep their processors busy with work of their own until the scope ends.
class BusyThreads {
public:
    explicit BusyThreads(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1024; ++k) x = x * 6364136223846793005ull + 1;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Every free slot pushes groups of its own (one at a time, in batches of 16, helping in its
// wait or not) while a spinner per processor competes with the workers for the machine. A
// lost wake-up strands a group whose pusher does not help; a lost or doubled job shows in the
// counts.
TEST(SchedulerUnderLoad, PushersBeyondTheProcessorsWithSpinnersRunEveryJobOnce) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 150;
    constexpr uint32_t kMaxJobs = 48;
    jobtest::ScopedScheduler scheduler(kWorkers);
    ASSERT_TRUE(scheduler.started());
    const BusyThreads load(std::max(2u, std::thread::hardware_concurrency()));

    std::vector<std::thread> pushers;
    std::atomic<int> stranded{0};
    std::atomic<int> wrong{0};
    for (uint32_t slot = kWorkers + 1; slot < kSchedulerSlotCount; ++slot)
        pushers.emplace_back([&, slot] {
            Scheduler_SetThreadSlot(slot);
            jobtest::FrameMemory frame(1 << 20);
            std::vector<std::atomic<uint16_t>> runs(kMaxJobs);
            const uint64_t entry = jobtest::Entry(&CountLoadedRun);
            for (int round = 0; round < kRounds; ++round) {
                frame.Reset();
                for (auto& run : runs) run.store(0, std::memory_order_relaxed);
                const uint32_t count = 1 + (uint32_t(round) * 7 + slot) % kMaxJobs;
                JobGroup group;
                group.Init(frame.range(), 0, 0, 1, false, nullptr);
                group.batchSize = round % 3 == 0 ? 16 : 1;
                group.AddJobsStrided(&entry, count, runs.data(), sizeof(runs[0]), 0, 0, nullptr, 0);
                group.Kick();
                if (round % 2 == 0) {
                    group.Wait(true);
                } else if (!jobtest::SpinUntil([&] { return JobGroup_IsDone(&group); }, 20000)) {
                    stranded.fetch_add(1);
                    group.Wait(true); // its records must not outlive the round
                }
                for (uint32_t i = 0; i < count; ++i) wrong.fetch_add(runs[i].load() != 1);
            }
            Scheduler_SetThreadSlot(kSchedulerNoSlot);
        });
    for (std::thread& pusher : pushers) pusher.join();
    EXPECT_EQ(stranded.load(), 0) << "groups left waiting for a worker";
    EXPECT_EQ(wrong.load(), 0) << "jobs that ran other than once";
}

// Workers that have drained their rings sleep: an idle engine costs under 1 % of a processor.
TEST(SchedulerUnderLoad, IdleWorkersCostUnderOnePercentOfAProcessor) {
    jobtest::ScopedScheduler scheduler(8);
    ASSERT_TRUE(scheduler.started());
    {
        // Every worker woken once, then left with nothing to do.
        jobtest::FrameMemory frame(1 << 20);
        std::vector<std::atomic<uint16_t>> runs(256);
        const uint64_t entry = jobtest::Entry(&CountLoadedRun);
        JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, nullptr);
        group.AddJobsStrided(&entry, 256, runs.data(), sizeof(runs[0]), 0, 0, nullptr, 0);
        group.Kick();
        group.Wait(true);
    }
    Thread_SleepMs(50); // past the wake-up spin
    const double before = ProcessCpuSeconds();
    Thread_SleepMs(1000);
    const double used = ProcessCpuSeconds() - before;
    EXPECT_LT(used, 0.010) << "seconds of processor time in one idle second";
}

} // namespace
