#include "shim/win32/environment.h"
#include "shim/win32/sync.h"
#include "shim/win32/thread.h"
#include "shim/win32/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace win32;

std::atomic<int> g_ran{0};

unsigned CountRun(void*) {
    g_ran.fetch_add(1);
    return 7;
}

TEST(Win32Thread, SuspendedThreadWaitsForResumeAndReportsItsExitCode) {
    g_ran = 0;
    unsigned id = 0;
    HANDLE thread =
        reinterpret_cast<HANDLE>(BeginThreadEx(nullptr, 0, &CountRun, nullptr, CREATE_SUSPENDED, &id));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadId(thread), id);
    Sleep(20);
    EXPECT_EQ(g_ran.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_ran.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // stays signalled
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Win32Handle, BadHandlesFailWithInvalidHandle) {
    int notAnObject[16] = {};
    for (HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, HANDLE{notAnObject}}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_FALSE(CloseHandle(nullptr));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr)); // wrong kind of object
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

TEST(Win32Handle, ACreationWithNoRoomInTheRegistryFailsAsOutOfMemoryAndLeavesNothing) {
    struct Row {
        const char* what;
        HANDLE (*create)();
    } rows[] = {
        {"event", [] { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }},
        {"semaphore", [] { return CreateSemaphoreA(nullptr, 0, 4, nullptr); }},
        {"owned mutex", [] { return CreateMutexA(nullptr, TRUE, nullptr); }},
        {"timer", [] { return CreateWaitableTimerA(nullptr, TRUE, nullptr); }},
    };
    const size_t before = GetLiveObjectCount();
    for (const Row& row : rows) {
        SetLastError(0);
        InjectHandleRegistryFailure(1);
        EXPECT_EQ(row.create(), nullptr) << row.what;
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << row.what;
        EXPECT_EQ(GetLiveObjectCount(), before) << row.what;
        HANDLE again = row.create();
        EXPECT_NE(again, nullptr) << row.what << ": only the injected one fails";
        CloseHandle(again);
    }

    errno = 0;
    InjectHandleRegistryFailure(1);
    EXPECT_EQ(BeginThreadEx(nullptr, 0, &CountRun, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(GetLiveObjectCount(), before);
}

TEST(Win32Sync, SemaphoreCountsAndMaximum) {
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10), WAIT_TIMEOUT);
    SemaphoreStats stats{};
    EXPECT_TRUE(GetSemaphoreStats(semaphore, &stats));
    EXPECT_EQ(stats.waits, 3u);
    EXPECT_EQ(stats.releases, 1u);
    CloseHandle(semaphore);
}

// One release of several permits must reach as many sleepers: waking one would leave the rest
// asleep beside their permits until they time out.
TEST(Win32Sync, AReleaseOfSeveralPermitsWakesAsManySleepers) {
    for (DWORD spinMicroseconds : {0u, 50u}) {
        HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 8, nullptr);
        ASSERT_TRUE(SetSemaphoreSpin(semaphore, spinMicroseconds));
        constexpr int kSleepers = 3;
        std::atomic<int> wokenInTime{0};
        std::vector<std::thread> sleepers;
        for (int i = 0; i < kSleepers; ++i)
            sleepers.emplace_back([&] {
                const auto start = std::chrono::steady_clock::now();
                if (WaitForSingleObject(semaphore, 5000) == WAIT_OBJECT_0 &&
                    std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                    wokenInTime.fetch_add(1);
            });
        SemaphoreStats stats{};
        while (GetSemaphoreStats(semaphore, &stats) && stats.waits < kSleepers) Sleep(1);
        Sleep(20); // past the spin: asleep on the condition
        EXPECT_TRUE(ReleaseSemaphore(semaphore, kSleepers, nullptr));
        for (std::thread& sleeper : sleepers) sleeper.join();
        EXPECT_EQ(wokenInTime.load(), kSleepers) << "spin " << spinMicroseconds;
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
        CloseHandle(semaphore);
    }
}

// Sleepers and releasers race on one semaphore: every permit is taken exactly once and no
// sleeper misses the release meant for it (a lost wake-up leaves a thread asleep for good).
// With a spin, releases that find a watcher wake nobody and watchers hand on what they leave.
TEST(Win32Sync, RacingSleepersAndReleasersTakeEveryPermitOnce) {
    for (DWORD spinMicroseconds : {0u, 20u}) {
        HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1 << 20, nullptr);
        ASSERT_TRUE(SetSemaphoreSpin(semaphore, spinMicroseconds));
        constexpr int kWaiters = 4;
        constexpr int kReleasers = 2;
        constexpr int kPermitsEach = 5000; // taken per waiter
        std::atomic<int> taken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kWaiters; ++i)
            threads.emplace_back([&] {
                for (int k = 0; k < kPermitsEach; ++k)
                    if (WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0) taken.fetch_add(1);
            });
        for (int i = 0; i < kReleasers; ++i)
            threads.emplace_back([&, i] {
                // Ones and twos: a release of two that finds one watcher must still reach a sleeper.
                constexpr int kPermits = kWaiters * kPermitsEach / kReleasers;
                for (int k = 0, n = 1; k < kPermits; k += n) {
                    n = (k + i) % 3 == 0 && k + 1 < kPermits ? 2 : 1;
                    EXPECT_TRUE(ReleaseSemaphore(semaphore, n, nullptr));
                    if ((k + i) % 64 < n) std::this_thread::yield(); // let the waiters fall asleep
                }
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(taken.load(), kWaiters * kPermitsEach) << "spin " << spinMicroseconds;
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
        CloseHandle(semaphore);
    }
}

// Two permits released while one waiter watches and another sleeps in the kernel: the release
// leaves both to the watcher, which takes one and must wake the sleeper for the other.
TEST(Win32Sync, PermitsLeftToAWatcherReachTheSleepers) {
    using Clock = std::chrono::steady_clock;
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 8, nullptr);
    ASSERT_TRUE(SetSemaphoreSpin(semaphore, 200000));
    std::atomic<int> inTime{0};
    auto wait = [&] {
        const auto start = Clock::now();
        if (WaitForSingleObject(semaphore, 5000) == WAIT_OBJECT_0 &&
            Clock::now() - start < std::chrono::seconds(2))
            inTime.fetch_add(1);
    };
    std::thread sleeper(wait);
    Sleep(300); // past its watch: asleep in the kernel
    std::thread watcher(wait);
    SemaphoreStats stats{};
    while (GetSemaphoreStats(semaphore, &stats) && stats.waits < 2) Sleep(1);
    Sleep(10); // well within the watcher's watch
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, nullptr));
    watcher.join();
    sleeper.join();
    EXPECT_EQ(inTime.load(), 2);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    CloseHandle(semaphore);
}

TEST(Win32Sync, ManualResetEventStaysSignalled) {
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Win32Timer, RelativeAndAbsoluteDueTimes) {
    using Clock = std::chrono::steady_clock;
    HANDLE timer = CreateWaitableTimerA(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT); // never armed

    int64_t relative = -20 * 10000; // 20 ms
    auto start = Clock::now();
    ASSERT_TRUE(SetWaitableTimer(timer, &relative, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0); // manual reset: stays signalled

    // An absolute time in the past fires at once.
    int64_t past = 116444736000000000LL; // 1970-01-01 in 100 ns units since 1601
    ASSERT_TRUE(SetWaitableTimer(timer, &past, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 1000), WAIT_OBJECT_0);

    // Short due times end without a kernel sleep; they still fire no earlier than due, and
    // an auto-reset timer is taken by the wait.
    HANDLE once = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    for (int64_t microseconds : {10, 150}) {
        int64_t due = -microseconds * 10;
        start = Clock::now();
        ASSERT_TRUE(SetWaitableTimer(once, &due, 0, nullptr, nullptr, FALSE));
        EXPECT_EQ(WaitForSingleObject(once, INFINITE), WAIT_OBJECT_0);
        EXPECT_GE(Clock::now() - start, std::chrono::microseconds(microseconds));
        EXPECT_EQ(WaitForSingleObject(once, 0), WAIT_TIMEOUT);
    }
    CloseHandle(once);

    EXPECT_FALSE(SetWaitableTimer(timer, &relative, 5, nullptr, nullptr, FALSE)); // periods not offered
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(timer);
}

TEST(Win32Environment, ValuesAreCopiedAndSizesReported) {
    char text[] = "WYRM_SHIM_ENV=abc";
    ASSERT_EQ(PutEnvironmentString(text), 0);
    text[14] = 'X'; // the environment kept a copy, not our buffer
    char buffer[8];
    EXPECT_EQ(GetEnvironmentVariableA("WYRM_SHIM_ENV", buffer, sizeof(buffer)), 3u);
    EXPECT_STREQ(buffer, "abc");
    char small[3];
    EXPECT_EQ(GetEnvironmentVariableA("WYRM_SHIM_ENV", small, sizeof(small)), 4u); // size needed
    EXPECT_EQ(PutEnvironmentString("WYRM_SHIM_ENV="), 0);
    EXPECT_EQ(GetEnvironmentVariableA("WYRM_SHIM_ENV", buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(PutEnvironmentString("no equals sign"), -1);
}

} // namespace
