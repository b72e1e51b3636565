/*
 * Builds Win32-style threads on detached pthreads, with a reference-counted ThreadObject behind
 * the handle. BeginThreadEx prepares the object, starts the pthread and waits until Main has
 * published the thread id. Main then holds back until the suspend count is 0, runs the routine and
 * calls Finish, which stores the exit code, wakes waiters and drops the thread's own reference.
 * One mutex and one condition variable per object serve all these handshakes, and a thread_local
 * holder links a running thread to its object.
 */
#include "shim/win32/thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace win32 {
namespace detail {
namespace {

constexpr size_t kDefaultStackSize = 1u << 20;
// Room for glibc's static thread-local storage, which it takes from the thread's stack.
constexpr size_t kStackHeadroom = 128u << 10;
// gcc names the sanitizers with macros; clang answers through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSanitizerStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kSanitizerStackFactor = 4;
#else
constexpr size_t kSanitizerStackFactor = 1;
#endif
#else
constexpr size_t kSanitizerStackFactor = 1;
#endif

// The five normal levels lie 5 nice steps apart: 2 gives -10, 1 gives -5, -2 gives 10. Values
// between the named extremes are clamped, so 7 counts as 2.
int NiceFromPriority(int priority) {
    if (priority <= THREAD_PRIORITY_IDLE) return 19;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -20;
    return -5 * std::clamp(priority, -2, 2);
}

// Inverse of NiceFromPriority that also accepts nice values set elsewhere: 7 gives (-7 - 2) / 5 =
// -1, and 8 gives -2.
int PriorityFromNice(int nice) {
    if (nice >= 19) return THREAD_PRIORITY_IDLE;
    if (nice <= -20) return THREAD_PRIORITY_TIME_CRITICAL;
    // Round to the nearest of the five normal levels.
    int level = (-nice + (nice <= 0 ? 2 : -2)) / 5;
    // The clamp matters for values such as 18, where the division gives -4.
    return std::clamp(level, -2, 2);
}

} // namespace

class ThreadObject final : public Object {
public:
    ThreadObject() : Object(ObjectKind::Thread) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex_);
        // finished_ is not reset, so a wait after the end returns at once, for any number of
        // waiters. The predicate also covers spurious wakeups.
        auto done = [this] { return finished_; };
        if (milliseconds == INFINITE) {
            cv_.wait(lock, done);
            return WAIT_OBJECT_0;
        }
        return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WAIT_OBJECT_0
                                                                                 : WAIT_TIMEOUT;
    }

    static void* Main(void* argument);
    void Finish(DWORD exitCode);

    std::mutex mutex_;
    std::condition_variable cv_;
    pthread_t pthread_{};
    // Kernel thread id. The thread fills it in itself, since gettid reports just the caller's id.
    DWORD tid_ = 0;
    bool started_ = false;
    bool finished_ = false;
    // Set for a thread that CurrentThreadObject wrapped. Such a thread does not run Finish, so the
    // holder's destructor drops its reference instead.
    bool adopted_ = false;
    // Gates just the start of the routine: Main looks at it once, before calling routine_.
    DWORD suspendCount_ = 0;
    DWORD exitCode_ = STILL_ACTIVE;
    int requestedPriority_ = THREAD_PRIORITY_NORMAL;
    ThreadStartRoutine routine_ = nullptr;
    void* argument_ = nullptr;
};

namespace {

// Drops the calling thread's reference to its own object when the thread ends.
struct CurrentThreadHolder {
    ThreadObject* object = nullptr;
    char debuggerName[64] = {};
    ~CurrentThreadHolder() {
        if (object != nullptr && object->adopted_) object->Release();
    }
};
thread_local CurrentThreadHolder t_current;

} // namespace

void* ThreadObject::Main(void* argument) {
    auto* self = static_cast<ThreadObject*>(argument);
    t_current.object = self;
    {
        std::unique_lock lock(self->mutex_);
        // The id has to be stored before started_ is announced, because BeginThreadEx reads it as
        // soon as it sees the flag.
        self->tid_ = static_cast<DWORD>(gettid());
        self->started_ = true;
        self->cv_.notify_all();
        // Waiting releases the mutex, so BeginThreadEx can return the id of a thread that is still
        // suspended.
        self->cv_.wait(lock, [self] { return self->suspendCount_ == 0; });
    }
    DWORD code = self->routine_(self->argument_);
    self->Finish(code);
    return nullptr;
}

void ThreadObject::Finish(DWORD exitCode) {
    // Cleared first, because the object may be deleted below and the holder's destructor reads
    // through this pointer at thread exit.
    t_current.object = nullptr;
    bool last;
    {
        std::lock_guard lock(mutex_);
        exitCode_ = exitCode;
        finished_ = true;
        // Drop the thread's own reference before any waiter can return, so that a thread that
        // was joined and closed has left no object behind. A waiter holds its own reference.
        last = DropRef();
        // Notified while the lock is held: once it is released, a waiter may return and drop the
        // last reference, taking cv_ with it.
        cv_.notify_all();
    }
    // The result is kept in a local because the object may already be gone here if others held it.
    // The delete comes after the block so that the mutex is not destroyed while locked.
    if (last) delete this;
}

Object* CurrentThreadObject() {
    if (t_current.object == nullptr) {
        auto* object = new ThreadObject;
        object->adopted_ = true;
        object->pthread_ = pthread_self();
        object->tid_ = static_cast<DWORD>(gettid());
        object->started_ = true;
        t_current.object = object;
    }
    return t_current.object;
}

} // namespace detail

using detail::ThreadObject;

namespace {
using ThreadRef = detail::Ref<ThreadObject>;
ThreadRef ToThread(HANDLE handle) {
    return ThreadRef(handle, detail::ObjectKind::Thread);
}
} // namespace

// Headroom is added before the sanitizer factor, and the result is rounded up to whole pages. With
// factor 1, 4096-byte pages and a smaller PTHREAD_STACK_MIN, 100000 becomes 231072 and then 57
// pages, 233472 bytes.
size_t EffectiveStackSize(unsigned requested) {
    size_t size = requested == 0 ? detail::kDefaultStackSize : requested;
    size = (size + detail::kStackHeadroom) * detail::kSanitizerStackFactor;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (std::max<size_t>(size, PTHREAD_STACK_MIN) + page - 1) / page * page;
}

namespace {
std::atomic<int> g_injectedStartFailure{0};
} // namespace

void InjectThreadStartFailure(int error) {
    g_injectedStartFailure.store(error, std::memory_order_relaxed);
}

uintptr_t BeginThreadEx(void*, unsigned stackSize, ThreadStartRoutine routine, void* argument, unsigned flags,
                        unsigned* threadId) {
    // The exchange reads and clears in one step, so one injection fails one call. It comes before
    // the argument checks, so a call with a null routine uses it up too.
    if (int injected = g_injectedStartFailure.exchange(0, std::memory_order_relaxed); injected != 0) {
        errno = injected;
        return 0;
    }
    if (routine == nullptr) {
        errno = EINVAL;
        return 0;
    }
    auto* thread = detail::NewObject<ThreadObject>();
    if (!thread) {
        errno = ENOMEM;
        return 0;
    }
    // The fields and the second reference must be in place before pthread_create, as the new
    // thread may run to its end before that call returns.
    thread->routine_ = routine;
    thread->argument_ = argument;
    thread->suspendCount_ = (flags & CREATE_SUSPENDED) ? 1 : 0;
    thread->AddRef(); // the thread's own reference, dropped when its routine returns

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nothing here joins the pthread. Waiting goes through the object's condition variable, so the
    // system can free the thread as soon as it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int error = pthread_attr_setstacksize(&attr, EffectiveStackSize(stackSize));
    if (error == 0) error = pthread_create(&thread->pthread_, &attr, &ThreadObject::Main, thread);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        // Main did not run, so its reference is dropped here along with the creator's. errno is
        // set last, because pthread functions return their error and the cleanup could change
        // errno.
        thread->Release();
        thread->Release();
        errno = error;
        return 0;
    }
    // Windows hands out the id before the thread runs; wait for the thread to publish it.
    {
        std::unique_lock lock(thread->mutex_);
        thread->cv_.wait(lock, [thread] { return thread->started_; });
        if (threadId != nullptr) *threadId = thread->tid_;
    }
    return reinterpret_cast<uintptr_t>(detail::ToHandle(thread));
}

DWORD ResumeThread(HANDLE handle) {
    ThreadRef thread = ToThread(handle);
    if (!thread) return static_cast<DWORD>(-1);
    std::lock_guard lock(thread->mutex_);
    DWORD before = thread->suspendCount_;
    // A thread created suspended starts on the first call, which returns 1. A further call returns
    // 0 and changes nothing.
    if (before > 0 && --thread->suspendCount_ == 0) thread->cv_.notify_all();
    return before;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    ThreadRef thread = ToThread(handle);
    if (!thread) return FALSE;
    {
        std::lock_guard lock(thread->mutex_);
        // Stored before the system is asked, so GetRequestedThreadPriority reports the wish even
        // when setpriority refuses it.
        thread->requestedPriority_ = priority;
        // After the end there may be no kernel thread left to change, so the request is just
        // recorded and reported as a success.
        if (thread->finished_) return TRUE;
    }
    // On Linux the nice value belongs to a single thread, so PRIO_PROCESS with a thread id affects
    // that thread alone.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid_), detail::NiceFromPriority(priority)) != 0) {
        SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    ThreadRef thread = ToThread(handle);
    if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
    // -1 is also a valid nice value, so errno, cleared beforehand, is what tells a failure apart.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid_));
    if (nice == -1 && errno != 0) return THREAD_PRIORITY_ERROR_RETURN;
    return detail::PriorityFromNice(nice);
}

int GetRequestedThreadPriority(HANDLE handle) {
    ThreadRef thread = ToThread(handle);
    if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lock(thread->mutex_);
    return thread->requestedPriority_;
}

DWORD_PTR SetThreadAffinityMask(HANDLE handle, DWORD_PTR mask) {
    ThreadRef thread = ToThread(handle);
    if (!thread || mask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    // Read before the change, because the old mask is the return value. A mask has 64 bits, so
    // processors from 64 up do not appear in it; 5 stands for processors 0 and 2.
    if (pthread_getaffinity_np(thread->pthread_, sizeof(set), &set) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD_PTR previous = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) previous |= DWORD_PTR{1} << cpu;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (DWORD_PTR{1} << cpu)) CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(thread->pthread_, sizeof(set), &set) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return previous;
}

BOOL TerminateThread(HANDLE, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    ThreadRef thread = ToThread(handle);
    if (!thread || exitCode == nullptr) return FALSE;
    std::lock_guard lock(thread->mutex_);
    *exitCode = thread->exitCode_;
    return TRUE;
}

DWORD GetThreadId(HANDLE handle) {
    ThreadRef thread = ToThread(handle);
    if (!thread) return 0;
    std::lock_guard lock(thread->mutex_);
    return thread->tid_;
}

DWORD GetCurrentThreadId() {
    // Asked of the kernel once per thread and then kept, as the id stays the same for the thread's
    // life.
    static thread_local const DWORD t_id = static_cast<DWORD>(gettid());
    return t_id;
}

void DebuggerSetThreadName(DWORD threadId, const char* name) {
    if (name == nullptr) return;
    // Just the calling thread can be named; a call for another thread is ignored.
    if (threadId != static_cast<DWORD>(-1) && threadId != GetCurrentThreadId()) return;
    // Copies at most 63 characters, so the last byte keeps its initial zero and ends the string.
    std::strncpy(detail::t_current.debuggerName, name, sizeof(detail::t_current.debuggerName) - 1);
    // Linux allows 16 bytes with the terminator and rejects longer names, so the name is cut
    // first: "RenderWorkerThread" becomes "RenderWorkerThr".
    char shortName[16];
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

const char* CurrentThreadDebuggerName() {
    return detail::t_current.debuggerName;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns, since the nanosecond part must stay below one second.
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts it, nanosleep writes the remaining time back into ts, so the repeat
    // sleeps just the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace win32
