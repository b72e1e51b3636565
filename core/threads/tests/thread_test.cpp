/*
 * Checks the engine's thread wrapper from creation to handle close, along with main-thread
 * identity and the microsecond sleep. To see a thread from the inside, a test passes a stack-held
 * Observed to Observe, joins, and only then reads what was recorded. To keep a thread alive while
 * its state is probed, a test runs WaitForEvent and sets the event when done. Timer statistics and
 * the live-object count belong to no single sysThread, so the tests reset them or take a baseline
 * before acting.
 */
#include "core/threads/event.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "shim/win32/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <string>

namespace {

// What a thread saw of itself while its routine ran.
struct Observed {
    // Counts entries so that a routine run twice would show up as 2; the plain fields below rely
    // on the join for ordering.
    std::atomic<int> runs{0};
    bool initialised = false;
    bool onMainThread = true;
    int priority = 0;
    int requestedPriority = 0;
    std::string debuggerName;
    char systemName[32] = {};
};

// Runs on the new thread, since the priority, names and main-thread check all refer to the calling
// thread. The argument must outlive the routine, so callers join before their Observed goes out of
// scope.
void Observe(void* argument) {
    auto* seen = static_cast<Observed*>(argument);
    seen->initialised = ThreadInit_HasRun();
    seen->onMainThread = Thread_IsMainThread();
    seen->priority = win32::GetThreadPriority(win32::GetCurrentThread());
    seen->requestedPriority = win32::GetRequestedThreadPriority(win32::GetCurrentThread());
    seen->debuggerName = win32::CurrentThreadDebuggerName();
    pthread_getname_np(pthread_self(), seen->systemName, sizeof(seen->systemName));
    seen->runs.fetch_add(1);
}

TEST(Thread, RunsRoutineNamedInitialisedAndAtItsPriorityFromTheStart) {
    Observed seen;
    sysThread thread;
    Thread_Reset(&thread);
    Thread_Create(&thread, &Observe, &seen, "Async FileIO Worker", 64 * 1024, win32::THREAD_PRIORITY_LOWEST);
    ASSERT_NE(thread.handle, nullptr);
    EXPECT_NE(Thread_GetId(&thread), 0u);
    ASSERT_TRUE(Thread_Join(&thread, 0));

    EXPECT_EQ(seen.runs.load(), 1);
    EXPECT_TRUE(seen.initialised);
    EXPECT_FALSE(seen.onMainThread);
    // The priority was in effect before the routine ran: set while the thread was suspended.
    EXPECT_EQ(seen.priority, win32::THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(seen.requestedPriority, win32::THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(seen.debuggerName, "Async FileIO Worker");
    EXPECT_STREQ(seen.systemName, "Async FileIO Wo"); // Linux keeps 15 characters
    EXPECT_TRUE(Thread_IsFinished(&thread));
    EXPECT_FALSE(Thread_IsRunning(&thread));
    EXPECT_STREQ(thread.name, "Async FileIO Worker");
    Thread_CloseHandle(&thread);
}

TEST(Thread, NameIsCutTo55Characters) {
    // Five characters over the limit, so both the record's copy and the name given to the debugger
    // must show the cut.
    const std::string longName(60, 'n');
    Observed seen;
    sysThread thread;
    Thread_Create(&thread, &Observe, &seen, longName.c_str(), 64 * 1024, win32::THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(Thread_Join(&thread, 0));
    EXPECT_EQ(std::string(thread.name), longName.substr(0, 55));
    EXPECT_EQ(seen.debuggerName, longName.substr(0, 55));
    Thread_CloseHandle(&thread);
}

// Polls until the event is signalled. The successful try consumes the signal because the event
// resets itself, so one Event_Set releases one waiter.
void WaitForEvent(void* argument) {
    auto* event = static_cast<sysEvent*>(argument);
    while (!Event_TryWait(event)) Thread_SleepMs(1);
}

TEST(Thread, JoinWithTimeOutZeroWaitsAndABoundedJoinCanFail) {
    sysEvent go;
    Event_Init(&go, "go");
    sysThread thread;
    Thread_Create(&thread, &WaitForEvent, &go, "waiter", 64 * 1024, win32::THREAD_PRIORITY_NORMAL);

    // The event is not set yet, so the routine cannot end and this join must time out however the
    // threads are scheduled.
    EXPECT_FALSE(Thread_Join(&thread, 20)); // still blocked: time-out, record unchanged
    EXPECT_FALSE(Thread_IsFinished(&thread));
    EXPECT_NE(thread.handle, nullptr);

    Event_Set(&go);
    EXPECT_TRUE(Thread_Join(&thread, 0)); // 0 means no time-out
    EXPECT_TRUE(Thread_IsFinished(&thread));
    Thread_CloseHandle(&thread);
    // Closed only after the join, because the thread polls this event until it leaves its loop.
    Event_Close(&go);
}

TEST(Thread, MainThreadIsTheRegisteredOne) {
    EXPECT_TRUE(Thread_IsMainThread());
    const sysThread* main = Thread_GetMain();
    EXPECT_STREQ(main->name, "Main Thread");
    EXPECT_EQ(main->stackSize, -1);
    EXPECT_EQ(main->id, Thread_GetCurrentId());
    EXPECT_TRUE(Thread_IsRunning(main));

    Observed seen;
    sysThread thread;
    Thread_Create(&thread, &Observe, &seen, "worker", 64 * 1024, win32::THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(Thread_Join(&thread, 0));
    EXPECT_FALSE(seen.onMainThread);
    Thread_CloseHandle(&thread);
}

TEST(Thread, MicrosecondSleepArmsARelativeTimerIn100NanosecondUnits) {
    // Clears earlier activity so that the counts of exactly one below belong to this sleep alone.
    win32::ResetTimerStats();
    Thread_SleepMicroseconds(10);
    win32::TimerStats stats = win32::GetTimerStats();
    // A negative due time is relative: 10 microseconds are 10,000 ns, or 100 units of 100 ns,
    // hence -100.
    EXPECT_EQ(stats.lastDueTime, -100);
    EXPECT_EQ(stats.arms, 1u);
    EXPECT_EQ(stats.waits, 1u);
}

void Nothing(void*) {}

TEST(Thread, ClosingTwiceClosesOnce) {
    // Taken before the thread exists, so returning to this count shows that the handle's object
    // was released.
    const size_t before = win32::GetLiveObjectCount();
    sysThread thread;
    Thread_Create(&thread, &Nothing, nullptr, "short", 64 * 1024, win32::THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(Thread_Join(&thread, 0));
    Thread_CloseHandle(&thread);
    EXPECT_EQ(thread.handle, nullptr);
    // Closing clears the handle but keeps the finished state.
    EXPECT_TRUE(Thread_IsFinished(&thread));
    EXPECT_EQ(win32::GetLiveObjectCount(), before);
    Thread_CloseHandle(&thread); // does nothing
    EXPECT_EQ(win32::GetLiveObjectCount(), before);
}

TEST(Thread, FailedStartKeepsANullHandleAndTheErrorNumber) {
    sysThread thread;
    // Must come before Thread_Create, which then records the error number in the sysThread.
    win32::InjectThreadStartFailure(EAGAIN);
    Thread_Create(&thread, &Nothing, nullptr, "broken", 64 * 1024, win32::THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(thread.handle, nullptr);
    EXPECT_EQ(thread.error, EAGAIN);
    // With no handle the join fails at once, even though a time-out of 0 otherwise means waiting
    // without limit.
    EXPECT_FALSE(Thread_Join(&thread, 0));
    Thread_CloseHandle(&thread); // never started: nothing to close
    EXPECT_FALSE(Thread_IsFinished(&thread));
}

TEST(Thread, TerminateIsRefusedAndAffinityReturnsThePreviousMask) {
    sysEvent go;
    Event_Init(&go, "go");
    sysThread thread;
    Thread_Create(&thread, &WaitForEvent, &go, "pinned", 64 * 1024, win32::THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(Thread_Terminate(&thread));
    // The initial mask depends on the machine, so it is only checked to be non-zero; the second
    // call must return the 1 set here.
    EXPECT_NE(Thread_SetAffinity(&thread, 1), 0u);
    EXPECT_EQ(Thread_SetAffinity(&thread, 1), 1u);
    Event_Set(&go);
    EXPECT_TRUE(Thread_Join(&thread, 0));
    Thread_CloseHandle(&thread);
    Event_Close(&go);
}

} // namespace
