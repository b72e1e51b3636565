#include "core/threads/critical_section.h"
#include "core/threads/environment.h"
#include "core/threads/event.h"
#include "core/threads/mutex.h"
#include "core/threads/semaphore.h"
#include "core/threads/spin_lock.h"
#include "core/threads/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kLongLabel(70, 'L');

TEST(Sync, LabelsKeep55Characters) {
    sysCriticalSection section;
    CriticalSection_Init(&section, kLongLabel.c_str(), kCriticalSectionSpin);
    EXPECT_EQ(std::string(section.label), kLongLabel.substr(0, 55));
    CriticalSection_Destroy(&section);

    sysSemaphore semaphore;
    Semaphore_Init(&semaphore, nullptr, kLongLabel.c_str(), 1);
    EXPECT_EQ(std::string(semaphore.label), kLongLabel.substr(0, 55));
    Semaphore_Close(&semaphore);

    sysEvent event;
    Event_Init(&event, kLongLabel.c_str());
    EXPECT_EQ(std::string(event.label), kLongLabel.substr(0, 55));
    Event_Close(&event);
}

// Runs `body(index)` on `count` engine threads and joins them, failing instead of hanging
// when one never finishes.
template <class Body> void RunThreads(int count, Body body) {
    struct Job {
        Body* body;
        int index;
    };
    std::vector<Job> jobs(count);
    std::vector<sysThread> threads(count);
    for (int i = 0; i < count; ++i) {
        jobs[i] = {&body, i};
        Thread_Create(
            &threads[i],
            [](void* p) {
                auto* job = static_cast<Job*>(p);
                (*job->body)(job->index);
            },
            &jobs[i], "sync test", 256 * 1024, win32::THREAD_PRIORITY_NORMAL);
    }
    // Generous: the tests judge their waits themselves, and a loaded machine stretches a run of
    // thousands of hand-overs far past its quiet second.
    for (auto& thread : threads) {
        ASSERT_TRUE(Thread_Join(&thread, 120000)) << "a thread never finished";
        Thread_CloseHandle(&thread);
    }
}

TEST(Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    sysCriticalSection section;
    CriticalSection_InitRanked(&section, "test", kCriticalSectionSpin, LockRank::kTest);
    CriticalSection_Enter(&section);
    EXPECT_TRUE(CriticalSection_TryEnter(&section)); // recursive on the owner
    bool otherGotIn = true;
    RunThreads(1, [&](int) { otherGotIn = CriticalSection_TryEnter(&section); });
    EXPECT_FALSE(otherGotIn);
    CriticalSection_Leave(&section);
    CriticalSection_Leave(&section);

    long counter = 0;
    RunThreads(4, [&](int) {
        for (int i = 0; i < 20000; ++i) {
            ScopedCriticalSection guard(&section);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 4 * 20000);
    CriticalSection_Destroy(&section);

    ScopedCriticalSection none(nullptr); // a null guard does nothing
}

TEST(Sync, SpinLockExcludes) {
    sysSpinLock lock = 0;
    long counter = 0;
    RunThreads(4, [&](int) {
        for (int i = 0; i < 20000; ++i) {
            ScopedSpinLock guard(&lock, LockRank::kTest);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 4 * 20000);
    EXPECT_EQ(lock, 0u);
}

TEST(Sync, AtomicHelpers) {
    uint32_t word = 5;
    EXPECT_EQ(Atomic_CompareExchange32(&word, 4, 9), 5u); // no match: unchanged
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(Atomic_CompareExchange32(&word, 5, 9), 5u);
    EXPECT_EQ(word, 9u);
    EXPECT_EQ(Atomic_Exchange32(&word, 0), 9u);
    EXPECT_TRUE(Atomic_IsZero32(&word));

    uint32_t object[2] = {7, 0};
    EXPECT_EQ(Atomic_SetFlag(object), 0u);
    EXPECT_EQ(Atomic_SetFlag(object), 1u);
    EXPECT_EQ(object[0], 7u);

    int32_t counter = 0;
    EXPECT_EQ(Atomic_FetchAdd32(&counter, 3), 0);
    EXPECT_EQ(Atomic_FetchAdd32(&counter, 1), 3);

    int value = 1;
    void* cell = nullptr;
    EXPECT_EQ(Atomic_ExchangePointer(&cell, &value), nullptr);
    EXPECT_EQ(Atomic_LoadPointer(&cell), &value);
}

win32::SemaphoreStats StatsOf(sysLightSemaphore& semaphore) {
    win32::SemaphoreStats stats{};
    win32::GetSemaphoreStats(semaphore.semaphore.handle, &stats);
    return stats;
}

TEST(Sync, LightSemaphoreBanksPermitsWithoutSystemWaits) {
    sysLightSemaphore semaphore;
    LightSemaphore_Init(&semaphore);
    EXPECT_STREQ(semaphore.semaphore.label, "TaskManager");
    EXPECT_EQ(semaphore.spinCount, 4000);
    struct Case {
        int32_t threads, processors, spin;
    };
    // Past one thread a processor, or on two or fewer, a waiter sleeps at once.
    const Case cases[] = {{7, 15, 4000}, {15, 15, 4000}, {16, 15, 0}, {3, 3, 4000},
                          {4, 3, 0},     {3, 2, 0},      {1, 2, 0},   {1, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(LightSemaphore_SpinFor(c.threads, c.processors), c.spin)
            << c.threads << " threads on " << c.processors << " processors";

    LightSemaphore_Release(&semaphore);
    LightSemaphore_Release(&semaphore);
    LightSemaphore_Acquire(&semaphore);
    LightSemaphore_Acquire(&semaphore);
    EXPECT_EQ(StatsOf(semaphore).waits, 0u);
    EXPECT_EQ(StatsOf(semaphore).releases, 0u);

    // The third acquire sleeps until a release wakes it through the system semaphore.
    std::atomic<bool> acquired{false};
    RunThreads(2, [&](int index) {
        if (index == 0) {
            LightSemaphore_Acquire(&semaphore);
            acquired = true;
        } else {
            while (semaphore.count.load() >= 0) Thread_SleepMs(1); // wait for the sleeper
            EXPECT_FALSE(acquired.load());
            LightSemaphore_Release(&semaphore);
        }
    });
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(StatsOf(semaphore).waits, 1u);
    EXPECT_EQ(StatsOf(semaphore).releases, 1u);
    EXPECT_EQ(semaphore.count.load(), 0);
    Semaphore_Close(&semaphore.semaphore);
}

TEST(Sync, LightSemaphoreLosesNoWakeUpUnderContention) {
    sysLightSemaphore semaphore;
    LightSemaphore_Init(&semaphore);
    semaphore.spinCount = 0; // every acquire that finds no permit goes to sleep
    constexpr int kConsumers = 3;
    constexpr int kPerConsumer = 3000;
    // One producer feeds three consumers in bursts, so consumers sleep often; a lost wake-up
    // leaves one asleep for ever and the join fails.
    RunThreads(kConsumers + 1, [&](int index) {
        if (index == kConsumers) {
            // Every consumer is on its way to sleep before the first permit, however late the
            // consumers' threads start on a loaded machine.
            while (semaphore.count.load() != -kConsumers) Thread_SleepMs(0);
            for (int i = 0; i < kConsumers * kPerConsumer; ++i) {
                LightSemaphore_Release(&semaphore);
                if (i % 16 == 0) Thread_SleepMs(0);
            }
        } else {
            for (int i = 0; i < kPerConsumer; ++i) LightSemaphore_Acquire(&semaphore);
        }
    });
    EXPECT_EQ(semaphore.count.load(), 0);
    EXPECT_GT(StatsOf(semaphore).waits, 0u);
    Semaphore_Close(&semaphore.semaphore);
}

TEST(Sync, SemaphoreRespectsItsMaximum) {
    sysSemaphore semaphore;
    Semaphore_Init(&semaphore, nullptr, "one", 1);
    EXPECT_FALSE(Semaphore_TryWait(&semaphore));
    EXPECT_TRUE(Semaphore_Release(&semaphore));
    EXPECT_FALSE(Semaphore_Release(&semaphore));
    Semaphore_Wait(&semaphore);
    EXPECT_TRUE(Semaphore_Release(&semaphore));
    EXPECT_TRUE(Semaphore_TryWait(&semaphore));
    EXPECT_FALSE(Semaphore_TryWait(&semaphore));
    EXPECT_TRUE(Semaphore_Release(&semaphore));
    Semaphore_Close(&semaphore);
    Semaphore_Close(&semaphore); // closed once

    sysSemaphore named;
    Semaphore_Init(&named, "Global\\x", "named", 1); // named ones are not offered
    EXPECT_EQ(named.handle, nullptr);
}

// A semaphore of one permit handed between threads, as the file worker's is: every release
// must reach a waiter, whether the waiters sleep at once or first watch the count.
TEST(Sync, SemaphoreOfOnePermitLosesNoWakeUp) {
    for (uint32_t spinMicroseconds : {0u, 50u}) {
        sysSemaphore semaphore;
        Semaphore_Init(&semaphore, nullptr, "handover", 1);
        Semaphore_SetSpin(&semaphore, spinMicroseconds);
        constexpr int kConsumers = 2;
        constexpr int kPerConsumer = 2000;
        // A lost wake-up leaves a waiter asleep beside a permit until its 20-second time-out,
        // when it takes the permit all the same: a wait of 10 seconds or more in which no other
        // wait took a permit. (A loaded machine can keep a runnable thread off its processor for
        // a second, so a shorter bound reads a stall as a loss; the semaphore is not fair either.)
        std::atomic<int> lost{0};
        std::atomic<int> taken{0};
        RunThreads(kConsumers + 1, [&](int index) {
            if (index == kConsumers) {
                for (int i = 0; i < kConsumers * kPerConsumer; ++i) {
                    // Refused while the last permit is untaken.
                    while (!Semaphore_Release(&semaphore)) Thread_SleepMs(0);
                    if (i % 8 == 0) Thread_SleepMs(1); // lets the waiters go to sleep
                }
            } else {
                for (int i = 0; i < kPerConsumer; ++i) {
                    const int before = taken.load();
                    const auto start = std::chrono::steady_clock::now();
                    const win32::DWORD result = win32::WaitForSingleObject(semaphore.handle, 20000);
                    const bool slow = std::chrono::steady_clock::now() - start >= std::chrono::seconds(10);
                    if (result != win32::WAIT_OBJECT_0 || (slow && taken.load() == before)) ++lost;
                    if (result == win32::WAIT_OBJECT_0) taken.fetch_add(1);
                }
            }
        });
        EXPECT_EQ(lost.load(), 0) << "spin " << spinMicroseconds;
        EXPECT_EQ(win32::WaitForSingleObject(semaphore.handle, 0), win32::WAIT_TIMEOUT);
        Semaphore_Close(&semaphore);
    }
}

TEST(Sync, EventsResetThemselvesAndAnInvalidOneIsNeverClosed) {
    const size_t before = win32::GetLiveObjectCount();
    sysEvent event;
    Event_Init(&event, "event");
    EXPECT_FALSE(Event_TryWait(&event));
    Event_Set(&event);
    EXPECT_TRUE(Event_TryWait(&event));
    EXPECT_FALSE(Event_TryWait(&event)); // auto-reset
    Event_Set(&event);
    Event_Reset(&event);
    EXPECT_FALSE(Event_TryWait(&event));
    Event_Close(&event);
    EXPECT_EQ(win32::GetLiveObjectCount(), before);

    sysEvent invalid;
    Event_Invalidate(&invalid);
    Event_Close(&invalid);
    EXPECT_EQ(win32::GetLiveObjectCount(), before);
}

TEST(Sync, MutexIsOwnedAndRecursive) {
    sysMutex mutex;
    Mutex_Create(&mutex);
    EXPECT_STREQ(mutex.label, "");
    Mutex_Lock(&mutex);
    EXPECT_TRUE(Mutex_TryLock(&mutex));
    uint32_t foreignUnlock = 0;
    bool foreignLock = true;
    RunThreads(1, [&](int) {
        foreignLock = Mutex_TryLock(&mutex);
        foreignUnlock = Mutex_Unlock(&mutex);
    });
    EXPECT_FALSE(foreignLock);
    EXPECT_EQ(foreignUnlock, win32::ERROR_NOT_OWNER);
    EXPECT_NE(Mutex_Unlock(&mutex), 0u);
    EXPECT_NE(Mutex_Unlock(&mutex), 0u);
    EXPECT_EQ(Mutex_Unlock(&mutex), win32::ERROR_NOT_OWNER);
    Mutex_Close(&mutex);
}

TEST(Environment, GetIntReadsOneTo63Characters) {
    struct Case {
        const char* value; // null: unset
        int32_t expected;
    };
    const std::string sixtyThree = "12" + std::string(61, ' ');
    const std::string sixtyFour = "12" + std::string(62, ' ');
    const Case cases[] = {
        {"12abc", 12},          {"-5", -5}, {"abc", 0}, {"", 0}, {nullptr, 0}, {sixtyThree.c_str(), 12},
        {sixtyFour.c_str(), 0},
    };
    for (const Case& c : cases) {
        if (c.value != nullptr)
            setenv("WYRM_TEST_INT", c.value, 1);
        else
            unsetenv("WYRM_TEST_INT");
        EXPECT_EQ(Env_GetInt("WYRM_TEST_INT"), c.expected) << (c.value ? c.value : "(unset)");
    }
    unsetenv("WYRM_TEST_INT");
}

TEST(Environment, SetFormattedSetsTheVariable) {
    EXPECT_TRUE(Env_SetFormatted("WYRM_TEST_SET", "%d-%s", 42, "x"));
    ASSERT_NE(std::getenv("WYRM_TEST_SET"), nullptr);
    EXPECT_STREQ(std::getenv("WYRM_TEST_SET"), "42-x");
    EXPECT_EQ(Env_GetInt("WYRM_TEST_SET"), 42);
    const std::string huge(5000, 'v');
    EXPECT_TRUE(Env_SetFormatted("WYRM_TEST_SET", "%s", huge.c_str())); // cut to fit 4096
    EXPECT_EQ(std::string(std::getenv("WYRM_TEST_SET")).size(),
              4096u - 1 - std::string("WYRM_TEST_SET=").size());
    unsetenv("WYRM_TEST_SET");
}

} // namespace
