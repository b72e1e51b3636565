// The raster pool: back-to-back runs of different sizes, each job of a run taken exactly once and
// none still running when its run returns.
#include "shim/d3d11/detail/raster_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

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

} // namespace
} // namespace d3d11::testing
