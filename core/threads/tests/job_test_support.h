// Shared helpers of the scheduler tests: a scheduler started for one test with a leak check at
// its stop, frame memory of a test's own, a captured engine assertion, and bounded spins.
#pragma once

#include "core/memory/frame_allocator.h"
#include "core/system/assert.h"
#include "core/threads/job.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/spin_lock.h"
#include "shim/win32/fiber.h"
#include "shim/win32/handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace jobtest {

/// The worker counts every scheduler case runs at.
inline constexpr int kWorkerCounts[] = {1, 2, 4, 8};

/// Starts the process's scheduler for the scope; its stop checks that every thread, semaphore,
/// timer and fiber it made is gone again.
class ScopedScheduler {
public:
    explicit ScopedScheduler(int workers)
        : objects_(win32::GetLiveObjectCount()), fibers_(win32::GetLiveFiberCount()) {
        Scheduler_SetThreadSlot(0);
        block_ = std::aligned_alloc(16384, Scheduler_MemorySize(workers));
        started_ = Scheduler_Start(workers, block_);
    }
    ~ScopedScheduler() { Stop(); }
    ScopedScheduler(const ScopedScheduler&) = delete;
    ScopedScheduler& operator=(const ScopedScheduler&) = delete;

    bool started() const { return started_; }
    void* block() const { return block_; }

    void Stop() {
        if (block_ == nullptr) return;
        Scheduler_Shutdown();
        std::free(block_);
        block_ = nullptr;
        EXPECT_EQ(win32::GetLiveObjectCount(), objects_) << "the scheduler left system objects behind";
        EXPECT_EQ(win32::GetLiveFiberCount(), fibers_) << "the scheduler left fibers behind";
    }

private:
    size_t objects_;
    size_t fibers_;
    void* block_ = nullptr;
    bool started_ = false;
};

/// A bump range over a block of the test's own, standing in for the frame allocator.
class FrameMemory {
public:
    explicit FrameMemory(uint64_t bytes) : block_(std::aligned_alloc(128, bytes)) {
        BumpRange_Init(&range_, reinterpret_cast<uint64_t>(block_), bytes);
    }
    ~FrameMemory() { std::free(block_); }
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;

    BumpRange* range() { return &range_; }
    /// The frame's reset: everything carved is given back.
    void Reset() { AtomicPair::Exchange(&range_); }

private:
    void* block_;
    BumpRange range_;
};

/// Counts engine assertions instead of failing the test.
class AssertCapture {
public:
    AssertCapture() : previous_(tb::SetAssertHandler(&Count)) { Counter().store(0); }
    ~AssertCapture() { tb::SetAssertHandler(previous_); }
    int count() const { return Counter().load(); }

private:
    static std::atomic<int>& Counter() {
        static std::atomic<int> count{0};
        return count;
    }
    static bool Count(const tb::AssertionReport&) {
        Counter().fetch_add(1);
        return false;
    }
    tb::AssertHandler previous_;
};

/// Spins until the condition holds; false after the time-out (the test fails instead of hanging).
template <class Condition> bool SpinUntil(Condition condition, int milliseconds = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        CpuPause();
    }
    return true;
}

/// Jobs that hold their worker until released: the job's first word is the Gate.
struct Gate {
    std::atomic<int> entered{0};
    std::atomic<bool> open{false};
};

inline void GateRoutine(tb::Scheduler::JobParams*, uint64_t first, uint64_t) {
    auto* gate = reinterpret_cast<Gate*>(first);
    gate->entered.fetch_add(1);
    while (!gate->open.load()) CpuPause();
}

/// A job entry word for a routine.
inline uint64_t Entry(tb::Scheduler::JobRoutine routine, uint16_t tag = 0) {
    uint64_t entry;
    JobEntry_Make(&entry, routine, tag);
    return entry;
}

/// Fills `group` (in `frame`'s memory) with `count` jobs that each hold a worker at `gate` until
/// it opens; the caller waits for `gate.entered` to reach the count.
inline void GateJobs(tb::Scheduler::JobGroup& group, FrameMemory& frame, Gate& gate, int count, const char* name) {
    const uint64_t gateEntry = Entry(&GateRoutine);
    group.Init(frame.range(), 0, 0, 1, false, name);
    group.AddJobs(&gateEntry, reinterpret_cast<uint64_t>(&gate), 0, static_cast<uint32_t>(count));
}

} // namespace jobtest
