/*
 * Implements waitable timers on the steady clock with a mutex and a condition variable; no thread
 * runs to fire them. Arming only stores a deadline and wakes the waiters, and each waiter decides
 * for itself, by comparing the clock with that deadline, whether the timer has fired.
 * SetWaitableTimer turns relative and absolute due times into one steady-clock deadline before
 * handing it to the object. Relaxed process-wide counters record the requests on the side and play
 * no part in the timing.
 */
#include "shim/win32/timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sched.h>

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to this long end by yielding rather than sleeping in the kernel.
constexpr Clock::duration kYieldUntil = std::chrono::microseconds(200);

// Seconds between 1601-01-01 and 1970-01-01, the two epochs of absolute due times.
constexpr int64_t kFileTimeToUnixSeconds = 11644473600LL;

std::atomic<int64_t> g_lastDueTime{0};
std::atomic<uint64_t> g_arms{0};
std::atomic<uint64_t> g_waits{0};

class TimerObject final : public detail::Object {
public:
    explicit TimerObject(bool manualReset) : Object(detail::ObjectKind::Timer), manualReset_(manualReset) {}

    // Loops because the deadline can change while the lock is released: after a wake-up, armed_
    // and deadline_ are tested afresh. The due test precedes the timeout test, so a zero timeout
    // still takes a timer that is already due.
    DWORD Wait(DWORD milliseconds) override {
        g_waits.fetch_add(1, std::memory_order_relaxed);
        std::unique_lock lock(mutex_);
        const bool bounded = milliseconds != INFINITE;
        const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(bounded ? milliseconds : 0);
        for (;;) {
            if (armed_ && Clock::now() >= deadline_) {
                // An auto-reset timer is consumed by the first waiter to get here; a manual-reset
                // one stays signalled until it is armed for a later time.
                if (!manualReset_) armed_ = false;
                return WAIT_OBJECT_0;
            }
            if (bounded && Clock::now() >= giveUp) return WAIT_TIMEOUT;
            // max() means nothing is pending, so an infinite wait on an unarmed timer blocks until
            // Arm notifies.
            Clock::time_point wake = armed_ ? deadline_ : Clock::time_point::max();
            if (bounded && giveUp < wake) wake = giveUp;
            if (wake != Clock::time_point::max() && wake - Clock::now() <= kYieldUntil) {
                // A kernel sleep this short overshoots by the scheduler's timer slack (50 us
                // by default), several times the wait itself: yield until it is due.
                lock.unlock();
                while (Clock::now() < wake) sched_yield();
                lock.lock();
                continue;
            }
            if (wake == Clock::time_point::max())
                cv_.wait(lock);
            else
                cv_.wait_until(lock, wake);
        }
    }

    // Waiters sleep towards the old deadline, so all of them must wake to work out the new one.
    void Arm(Clock::time_point deadline) {
        std::lock_guard lock(mutex_);
        armed_ = true;
        deadline_ = deadline;
        cv_.notify_all();
    }

    void Cancel() {
        std::lock_guard lock(mutex_);
        // A cancelled timer keeps its signalled state but will not fire.
        if (Clock::now() < deadline_) armed_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool manualReset_;
    bool armed_ = false;
    Clock::time_point deadline_{};
};

} // namespace

HANDLE CreateWaitableTimerA(void*, BOOL manualReset, const char* name) {
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return detail::ToHandle(detail::NewObject<TimerObject>(manualReset != FALSE));
}

BOOL SetWaitableTimer(HANDLE handle, const int64_t* dueTime, LONG period, void* completionRoutine, void*,
                      BOOL) {
    detail::Ref<TimerObject> timer(handle, detail::ObjectKind::Timer);
    if (!timer) return FALSE;
    if (dueTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (period != 0 || completionRoutine != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Rejected calls have returned by now, so only accepted ones are counted.
    g_lastDueTime.store(*dueTime, std::memory_order_relaxed);
    g_arms.fetch_add(1, std::memory_order_relaxed);

    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    Clock::time_point deadline;
    if (*dueTime <= 0) {
        // Ticks are 100 ns: -10000 becomes a deadline 1 ms from now, and 0 is due at once.
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(Ticks(-*dueTime));
    } else {
        // 116444736000000000 ticks is 1970-01-01 and gives 0 here. The wall clock is read once, so
        // later changes to it do not move the deadline.
        auto unixTicks = Ticks(*dueTime) - std::chrono::seconds(kFileTimeToUnixSeconds);
        auto untilDue = unixTicks - std::chrono::duration_cast<Ticks>(
                                        std::chrono::system_clock::now().time_since_epoch());
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(untilDue);
    }
    timer->Arm(deadline);
    return TRUE;
}

BOOL CancelWaitableTimer(HANDLE handle) {
    detail::Ref<TimerObject> timer(handle, detail::ObjectKind::Timer);
    if (!timer) return FALSE;
    timer->Cancel();
    return TRUE;
}

TimerStats GetTimerStats() {
    return {g_lastDueTime.load(std::memory_order_relaxed), g_arms.load(std::memory_order_relaxed),
            g_waits.load(std::memory_order_relaxed)};
}

void ResetTimerStats() {
    g_lastDueTime.store(0, std::memory_order_relaxed);
    g_arms.store(0, std::memory_order_relaxed);
    g_waits.store(0, std::memory_order_relaxed);
}

} // namespace win32
