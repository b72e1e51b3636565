#include "shim/win32/sync.h"

#include "shim/win32/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <new>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WIN32_PAUSE() _mm_pause()
#else
#define WIN32_PAUSE() sched_yield()
#endif

namespace win32 {
namespace {

using detail::Object;
using detail::ObjectKind;

// Waits on `cv` until `ready` holds or the time-out passes.
template <class Ready>
bool WaitUntilReady(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                    Ready ready) {
    if (milliseconds == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

// The count lives outside the lock: a wait that finds a permit, and a release that finds no
// sleeper, make no system call.
class SemaphoreObject final : public Object {
public:
    SemaphoreObject(LONG count, LONG maximum)
        : Object(ObjectKind::Semaphore), count_(count), maximum_(maximum) {}

    DWORD Wait(DWORD milliseconds) override {
        waits_.fetch_add(1, std::memory_order_relaxed);
        if (TryTake()) return WAIT_OBJECT_0;
        if (milliseconds == 0) return WAIT_TIMEOUT;
        const uint32_t spin = spinMicroseconds_.load(std::memory_order_relaxed);
        if (spin != 0) {
            // Counted before its first look: a release that sees a watcher leaves its permit to
            // it rather than wake a sleeper the kernel must first put back on a processor.
            watchers_.fetch_add(1, std::memory_order_seq_cst);
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
            do {
                // Yielding, not pausing: the thread that will release may share this processor.
                sched_yield();
                if (TryTake()) {
                    watchers_.fetch_sub(1, std::memory_order_seq_cst);
                    WakeForLeftPermits();
                    return WAIT_OBJECT_0;
                }
            } while (std::chrono::steady_clock::now() < until);
            // Counted asleep before it stops watching, so that a release never sees neither.
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            watchers_.fetch_sub(1, std::memory_order_seq_cst);
            const bool taken = SleepUntilTaken(milliseconds);
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            WakeForLeftPermits();
            return taken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
        // Counted before the last look at the count: a release either sees the sleeper or
        // leaves a permit that look finds. The sleep is on the count itself (a futex while it
        // reads 0), so neither side takes a lock: a releaser never waits for a sleeper that a
        // busy machine took off its processor on its way to sleep.
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        const bool taken = SleepUntilTaken(milliseconds);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        return taken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    BOOL Release(LONG n, LONG* previous) {
        if (n <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        LONG count = count_.load(std::memory_order_relaxed);
        do {
            if (n > maximum_ - count) {
                SetLastError(ERROR_TOO_MANY_POSTS);
                return FALSE;
            }
        } while (!count_.compare_exchange_weak(count, count + n, std::memory_order_seq_cst,
                                               std::memory_order_relaxed));
        if (previous != nullptr) *previous = count;
        releases_.fetch_add(1, std::memory_order_relaxed);
        // A watcher takes the permits; the last to stop watching wakes sleepers for any it left.
        if (watchers_.load(std::memory_order_seq_cst) != 0) return TRUE;
        if (sleepers_.load(std::memory_order_seq_cst) == 0) return TRUE;
        // A sleeper between its last look and its sleep finds the count no longer 0 and does not
        // sleep; the others are woken, up to one per permit.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
        return TRUE;
    }

    void SetSpin(uint32_t microseconds) { spinMicroseconds_.store(microseconds, std::memory_order_relaxed); }

    SemaphoreStats Stats() {
        return {waits_.load(std::memory_order_relaxed), releases_.load(std::memory_order_relaxed)};
    }

private:
    bool TryTake() {
        LONG count = count_.load(std::memory_order_seq_cst);
        while (count > 0)
            if (count_.compare_exchange_weak(count, count - 1, std::memory_order_seq_cst)) return true;
        return false;
    }

    // A thread that stops watching wakes sleepers for permits releases left to the watchers,
    // unless another watcher is still there to do it.
    void WakeForLeftPermits() {
        if (watchers_.load(std::memory_order_seq_cst) != 0) return;
        const LONG left = count_.load(std::memory_order_seq_cst);
        if (left <= 0 || sleepers_.load(std::memory_order_seq_cst) == 0) return;
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAKE_PRIVATE, left, nullptr, nullptr,
                0);
    }

    // Sleeps while the count reads 0 until a permit is taken or the time-out passes.
    bool SleepUntilTaken(DWORD milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (TryTake()) return true;
            timespec timeout{};
            timespec* relative = nullptr;
            if (milliseconds != INFINITE) {
                const auto left = until - std::chrono::steady_clock::now();
                if (left <= std::chrono::steady_clock::duration::zero()) return false;
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
                timeout.tv_nsec = static_cast<long>(ns % 1000000000);
                relative = &timeout;
            }
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAIT_PRIVATE, 0, relative, nullptr,
                    0);
        }
    }

    static_assert(sizeof(std::atomic<LONG>) == sizeof(uint32_t), "the count is a futex word");
    std::atomic<LONG> count_;
    std::atomic<int32_t> sleepers_{0};
    std::atomic<int32_t> watchers_{0};
    std::atomic<uint32_t> spinMicroseconds_{0};
    const LONG maximum_;
    std::atomic<uint64_t> waits_{0};
    std::atomic<uint64_t> releases_{0};
};

class EventObject final : public Object {
public:
    EventObject(bool manualReset, bool signalled)
        : Object(ObjectKind::Event), manualReset_(manualReset), signalled_(signalled) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex_);
        if (!WaitUntilReady(cv_, lock, milliseconds, [this] { return signalled_; })) return WAIT_TIMEOUT;
        if (!manualReset_) signalled_ = false;
        return WAIT_OBJECT_0;
    }

    void Set(bool signalled) {
        std::lock_guard lock(mutex_);
        signalled_ = signalled;
        if (!signalled) return;
        // An auto-reset event releases one waiter.
        if (manualReset_)
            cv_.notify_all();
        else
            cv_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool manualReset_;
    bool signalled_;
};

class MutexObject final : public Object {
public:
    MutexObject() : Object(ObjectKind::Mutex) {}

    DWORD Wait(DWORD milliseconds) override {
        DWORD self = GetCurrentThreadId();
        std::unique_lock lock(mutex_);
        if (owner_ == self) {
            ++depth_;
            return WAIT_OBJECT_0;
        }
        if (!WaitUntilReady(cv_, lock, milliseconds, [this] { return owner_ == 0; })) return WAIT_TIMEOUT;
        owner_ = self;
        depth_ = 1;
        return WAIT_OBJECT_0;
    }

    BOOL Release() {
        std::lock_guard lock(mutex_);
        if (owner_ != GetCurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--depth_ == 0) {
            owner_ = 0;
            cv_.notify_one();
        }
        return TRUE;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    DWORD owner_ = 0;
    uint32_t depth_ = 0;
};

bool RejectName(const char* name) {
    if (!name) return false;
    SetLastError(ERROR_NOT_SUPPORTED);
    return true;
}

} // namespace

namespace {

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TakeOwnership(CRITICAL_SECTION* section, DWORD self) {
    section->owner.store(self, std::memory_order_relaxed);
    section->recursion = 1;
}

} // namespace

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount) {
    section->state.store(0, std::memory_order_relaxed);
    section->owner.store(0, std::memory_order_relaxed);
    section->recursion = 0;
    section->spinCount = spinCount;
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    const DWORD self = GetCurrentThreadId();
    if (section->owner.load(std::memory_order_relaxed) == self) {
        ++section->recursion;
        return;
    }
    // Spin while the lock looks held, trying only when it looks free. Once others sleep on
    // it, spinning only delays the queue: join them.
    // The pauses between tries double (up to 64): a waiter that reads the word on every pause
    // pulls its line away from the holder, which then waits for it on its way out.
    // The spin also ends after about a thousand pauses, whatever the count: a holder that has
    // not let go by then is probably off its processor (a busy machine), and spinning on only
    // takes the processor it needs.
    uint32_t pauses = 1;
    uint32_t spent = 0;
    for (uint32_t i = 0; i < section->spinCount && spent < 1024; ++i) {
        uint32_t state = section->state.load(std::memory_order_relaxed);
        if (state == 2) break;
        if (state == 0 && section->state.compare_exchange_weak(state, 1, std::memory_order_acquire)) {
            TakeOwnership(section, self);
            return;
        }
        for (uint32_t p = 0; p < pauses; ++p) WIN32_PAUSE();
        spent += pauses;
        if (pauses < 64) pauses *= 2;
    }
    // Sleep, marking the lock as having sleepers so that the holder wakes one.
    while (section->state.exchange(2, std::memory_order_acquire) != 0) FutexWait(&section->state, 2);
    TakeOwnership(section, self);
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    if (--section->recursion != 0) return;
    section->owner.store(0, std::memory_order_relaxed);
    if (section->state.exchange(0, std::memory_order_release) == 2) FutexWakeOne(&section->state);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    const DWORD self = GetCurrentThreadId();
    if (section->owner.load(std::memory_order_relaxed) == self) {
        ++section->recursion;
        return TRUE;
    }
    uint32_t expected = 0;
    if (!section->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return FALSE;
    TakeOwnership(section, self);
    return TRUE;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    section->owner.store(0, std::memory_order_relaxed);
}

HANDLE CreateSemaphoreA(void*, LONG initialCount, LONG maximumCount, const char* name) {
    if (RejectName(name)) return nullptr;
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return detail::ToHandle(detail::NewObject<SemaphoreObject>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
    detail::Ref<SemaphoreObject> semaphore(handle, ObjectKind::Semaphore);
    return semaphore ? semaphore->Release(releaseCount, previousCount) : FALSE;
}

BOOL SetSemaphoreSpin(HANDLE handle, DWORD microseconds) {
    detail::Ref<SemaphoreObject> semaphore(handle, ObjectKind::Semaphore);
    if (!semaphore) return FALSE;
    semaphore->SetSpin(microseconds);
    return TRUE;
}

BOOL GetSemaphoreStats(HANDLE handle, SemaphoreStats* stats) {
    detail::Ref<SemaphoreObject> semaphore(handle, ObjectKind::Semaphore);
    if (!semaphore || stats == nullptr) return FALSE;
    *stats = semaphore->Stats();
    return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name) {
    if (RejectName(name)) return nullptr;
    return detail::ToHandle(detail::NewObject<EventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE handle) {
    detail::Ref<EventObject> event(handle, ObjectKind::Event);
    if (!event) return FALSE;
    event->Set(true);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    detail::Ref<EventObject> event(handle, ObjectKind::Event);
    if (!event) return FALSE;
    event->Set(false);
    return TRUE;
}

HANDLE CreateMutexA(void*, BOOL initialOwner, const char* name) {
    if (RejectName(name)) return nullptr;
    auto* mutex = detail::NewObject<MutexObject>();
    if (mutex != nullptr && initialOwner) mutex->Wait(0);
    return detail::ToHandle(mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
    detail::Ref<MutexObject> mutex(handle, ObjectKind::Mutex);
    return mutex ? mutex->Release() : FALSE;
}

} // namespace win32
