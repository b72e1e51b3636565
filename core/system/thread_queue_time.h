// The kernel's run-queue wait of some of the process's threads (/proc/self/task/<tid>/schedstat):
// the time each was ready to run but had no core. On a loaded machine it bounds from above how
// busy a pool of threads can be. Where the kernel has no schedstats the figures are absent, not 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

/// The run-queue wait in a schedstat line ("<on-cpu ns> <queued ns> <timeslices>", a newline
/// at most after it). Empty for a short, long or garbled line or a number past 64 bits.
std::optional<uint64_t> ThreadQueue_ParseSchedstat(std::string_view line);
/// The run-queue wait of thread `tid` of this process so far. Empty when it cannot be read.
std::optional<uint64_t> ThreadQueue_ReadNs(int tid);
/// `queuedNs` as a share of `wallNs` x `threads`, in percent, at most 100. Empty when the
/// window is empty.
std::optional<double> ThreadQueue_Percent(uint64_t queuedNs, uint64_t wallNs, uint32_t threads);

/// The waits of a set of threads at one moment, by the monotonic clock.
struct ThreadQueueSample {
    static constexpr uint32_t kMaxThreads = 32;
    uint32_t count = 0;
    int tids[kMaxThreads] = {};
    uint64_t queuedNs[kMaxThreads] = {};
    uint64_t atNs = 0;
    bool readable = false; // every thread's line read, and at least one thread
};
/// Reads the first `kMaxThreads` of `tids`. Any thread.
ThreadQueueSample ThreadQueue_Sample(const int* tids, size_t count);
/// The wait between two samples, summed over the threads in both, with the wall time between them.
/// Empty when either sample is unreadable, no thread is in both, no time passed, or a counter
/// went back.
struct ThreadQueueWait {
    uint64_t queuedNs;
    uint64_t wallNs;
    uint32_t threads;
};
std::optional<ThreadQueueWait> ThreadQueue_WaitBetween(const ThreadQueueSample& earlier,
                                                       const ThreadQueueSample& later);
/// That wait as a share of its wall time x its threads (`ThreadQueue_Percent`).
std::optional<double> ThreadQueue_PercentBetween(const ThreadQueueSample& earlier,
                                                 const ThreadQueueSample& later);
