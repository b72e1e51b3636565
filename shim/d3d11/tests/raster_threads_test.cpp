// The raster pool: back-to-back runs of different sizes, each job of a run taken exactly once and
// none still running when its run returns; the default thread count.
#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace d3d11::testing {
namespace {

TEST(RasterPool, EachJobOfEachRunOnceAcrossRunsOfChangingSize) {
    // A small run after a large one and the reverse: a helper late from one run must never take
    // a job of the next (the next run would count it done twice and return early).
    constexpr UINT kSizes[] = {2, 64, 3, 200, 2, 17};
    std::atomic<int> running{0};
    int faults = 0;
    for (int round = 0; round < 30000 && faults == 0; ++round) {
        const UINT jobs = kSizes[round % std::size(kSizes)];
        auto hits = std::make_unique<std::atomic<int>[]>(jobs);
        for (UINT i = 0; i < jobs; ++i) hits[i].store(0);
        detail::RunParallel(jobs, 16, [&](UINT job) {
            running.fetch_add(1);
            hits[job].fetch_add(1);
            running.fetch_sub(1);
        });
        if (running.load() != 0) ++faults;
        for (UINT i = 0; i < jobs; ++i)
            if (hits[i].load() != 1) ++faults;
    }
    EXPECT_EQ(faults, 0);
}

// The ids name the threads that ran the jobs: the caller first, then helpers; none twice.
TEST(RasterPool, ThreadIdsNameTheCallerAndTheHelpersThatRanJobs) {
    std::mutex lock;
    std::set<int> ran;
    // Jobs that wait for one another until several threads hold one, so helpers surely take part.
    std::atomic<int> inside{0};
    detail::RunParallel(64, 4, [&](UINT) {
        inside.fetch_add(1);
        for (int spin = 0; spin < 2000000 && inside.load() < 2; ++spin) {
        }
        std::lock_guard guard(lock);
        ran.insert(static_cast<int>(gettid()));
    });
    int tids[32];
    const UINT count = RasterThreadIds(tids, 32);
    ASSERT_GE(count, std::max<size_t>(ran.size(), 1));
    EXPECT_EQ(tids[0], static_cast<int>(gettid()));
    const std::set<int> named(tids, tids + count);
    EXPECT_EQ(named.size(), count) << "an id twice";
    EXPECT_EQ(std::count(tids, tids + count, 0), 0);
    for (const int tid : ran) EXPECT_EQ(named.count(tid), 1u) << "thread " << tid << " ran jobs, unnamed";
    EXPECT_EQ(RasterThreadIds(tids, 1), 1u);
    EXPECT_EQ(tids[0], static_cast<int>(gettid()));
    EXPECT_EQ(RasterThreadIds(tids, 0), 0u);
}

// A run pinned to a few cores of a large machine (taskset, a container's CPU set) gets that many
// threads, not one per core of the machine, which would only queue behind one another.
TEST(RasterPool, DefaultThreadsFollowTheCoresTheThreadMayRunOn) {
    const UINT cores = detail::UsableCores();
    ASSERT_GE(cores, 1u);
    UINT pinned = 0;
    std::thread([&] {
        cpu_set_t set;
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        pinned = detail::UsableCores();
    }).join();
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(detail::UsableCores(), cores) << "only the pinned thread's set changed";

    struct Case {
        const char* setting;
        UINT cores;
        UINT threads;
    };
    const Case cases[] = {
        {nullptr, 2, 2}, {nullptr, 1, 1}, {nullptr, 0, 1}, {nullptr, 15, 8}, {"3", 2, 3},
        {"40", 2, 16},   {"0", 4, 4},     {"-2", 4, 4},    {"many", 4, 4},   {"", 6, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::ChooseRasterThreads(c.setting, c.cores), c.threads)
            << (c.setting != nullptr ? c.setting : "(unset)") << " with " << c.cores << " cores";

    // The threads spin before sleeping only with a core to spare beside them and more than two.
    struct SpinCase {
        UINT threads, cores;
        bool spin;
    };
    const SpinCase spins[] = {{8, 15, true}, {2, 3, true},  {3, 3, false},   {2, 2, false},
                              {1, 2, false}, {4, 4, false}, {16, 15, false}, {1, 1, false}};
    for (const SpinCase& c : spins)
        EXPECT_EQ(detail::SpinBeforeSleep(c.threads, c.cores), c.spin)
            << c.threads << " threads on " << c.cores;
}

} // namespace
} // namespace d3d11::testing
