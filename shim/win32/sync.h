// Critical sections, semaphores, events and mutexes with their Windows meanings.
#pragma once

#include "shim/win32/handle.h"

#include <atomic>

namespace win32 {

/// A recursive lock that spins `spinCount` times before it sleeps on a futex.
struct CRITICAL_SECTION {
    std::atomic<uint32_t> state; // 0 free, 1 held, 2 held with sleepers
    std::atomic<DWORD> owner;    // thread id of the holder, 0 when free
    uint32_t recursion;
    uint32_t spinCount;
};

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

/// Named semaphores are not offered: a name gives null with ERROR_NOT_SUPPORTED.
HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, const char* name);
/// Fails with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

/// Not in Win32: a wait that finds no permit first watches the count this long, yielding its
/// processor between looks, before it sleeps (0, the default, sleeps at once): for a waiter
/// whose next permit usually comes within microseconds, far sooner than a thread woken from
/// the kernel runs again. While a waiter watches, releases leave their permits to the watchers
/// and wake no sleeper; the last watcher to stop wakes sleepers for any permits left.
BOOL SetSemaphoreSpin(HANDLE semaphore, DWORD microseconds);

/// Calls made on one semaphore, for tests.
struct SemaphoreStats {
    uint64_t waits;    // WaitForSingleObject calls
    uint64_t releases; // successful ReleaseSemaphore calls
};
BOOL GetSemaphoreStats(HANDLE semaphore, SemaphoreStats* stats);

/// Named events are not offered.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

/// An owned, recursive mutex. Named mutexes are not offered.
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
/// FALSE with ERROR_NOT_OWNER when the caller does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

} // namespace win32
