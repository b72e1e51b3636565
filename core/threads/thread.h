// Named engine threads. A thread is created suspended, given its priority, then resumed; it
// announces its name, runs its routine and marks itself finished.
//
//   sysThread worker;
//   Thread_Create(&worker, &Run, this, "Async FileIO Worker", 64 * 1024, THREAD_PRIORITY_ABOVE_NORMAL);
//   ...
//   Thread_Join(&worker, 0);
//   Thread_CloseHandle(&worker);
#pragma once

#include "shim/win32/thread.h"

#include <atomic>
#include <cstdint>

using sysThreadRoutine = void (*)(void* argument);

constexpr int kThreadNameSize = 56; // at most 55 characters are kept

struct alignas(16) sysThread {
    win32::HANDLE handle;
    uint32_t id;
    int32_t error; // errno when the thread failed to start
    sysThreadRoutine routine;
    void* argument;
    int32_t stackSize; // -1 for the main thread
    // Written by the thread itself, read by others as hints; Thread_Join is the reliable test.
    std::atomic<uint8_t> running;
    std::atomic<uint8_t> finished;
    char name[kThreadNameSize];
};

/// Fills the record and starts the thread. On failure the handle stays null and `error`
/// holds the run-time library's error number.
void Thread_Create(sysThread* thread, sysThreadRoutine routine, void* argument, const char* name,
                   int32_t stackSize, int priority);
sysThread* Thread_Construct(sysThread* thread, sysThreadRoutine routine, void* argument, const char* name,
                            int32_t stackSize, int priority);
/// Clears the record; the element constructor of record arrays.
void Thread_Reset(sysThread* thread);
/// The start routine of every engine thread.
unsigned Thread_Proc(void* thread);
/// Announces the calling thread's name to a debugger.
void Thread_SetName(const char* name);

/// Waits for the thread to end (`timeoutMs` 0 = no time-out). True on success, which clears
/// `running`; false on time-out or failure, leaving the record unchanged.
bool Thread_Join(sysThread* thread, uint32_t timeoutMs);
/// Closes the handle once: later calls do nothing.
void Thread_CloseHandle(sysThread* thread);
bool Thread_SetPriority(sysThread* thread, int priority);
/// Returns the previous mask, 0 on failure.
uint64_t Thread_SetAffinity(sysThread* thread, uint64_t mask);
/// Forced termination is not available on this platform: answers false and changes nothing.
bool Thread_Terminate(sysThread* thread);

uint32_t Thread_GetId(const sysThread* thread);
bool Thread_IsRunning(const sysThread* thread);
bool Thread_IsFinished(const sysThread* thread);

/// Fills the main thread's record ("Main Thread"). Runs first in the start-up table.
sysThread* Thread_RegisterMain();
sysThread* Thread_GetMain();
/// True on the thread that registered itself as the main thread.
bool Thread_IsMainThread();
void Thread_RaiseMainPriority();
uint32_t Thread_GetCurrentId();
/// The processors this process may run on (its affinity: taskset, a container's limit), at least 1.
int32_t Thread_UsableProcessors();

void Thread_SleepMs(uint32_t milliseconds);
void Thread_SleepSeconds(uint32_t seconds);
/// Waits on a one-shot waitable timer armed with a relative due time of n x 10 (100 ns units).
void Thread_SleepMicroseconds(uint32_t microseconds);
