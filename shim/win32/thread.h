// Threads over pthreads, with the run-time library's thread start, priorities, affinity,
// sleeps, waitable timers and the debugger thread-naming convention.
#pragma once

#include "shim/win32/handle.h"

namespace win32 {

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

constexpr unsigned CREATE_SUSPENDED = 4;

using ThreadStartRoutine = unsigned (*)(void* argument);

/// The run-time library's thread start. Returns the thread handle, or 0 with errno set.
/// `stackSize` 0 takes the default. With CREATE_SUSPENDED the routine waits for ResumeThread.
/// The id is written before the call returns.
uintptr_t BeginThreadEx(void* security, unsigned stackSize, ThreadStartRoutine routine, void* argument,
                        unsigned flags, unsigned* threadId);

/// Makes the next BeginThreadEx fail with errno `error`, so tests can reach the engine's
/// failure path. Any thread.
void InjectThreadStartFailure(int error);

/// Lowers the suspend count; returns the count before, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);

/// Sets the thread's scheduling priority (mapped to its nice value). Raising above normal
/// needs CAP_SYS_NICE on Linux; without it the call fails with ERROR_ACCESS_DENIED and the
/// priority stays as it was.
BOOL SetThreadPriority(HANDLE thread, int priority);
/// The priority in effect, or THREAD_PRIORITY_ERROR_RETURN.
int GetThreadPriority(HANDLE thread);
/// The priority last asked of SetThreadPriority, whether or not the system granted it.
int GetRequestedThreadPriority(HANDLE thread);

/// Returns the previous affinity mask, 0 on failure.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);

/// Forced termination cannot be done safely on Linux: always FALSE with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

/// STILL_ACTIVE while the routine runs, then the value it returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentThreadId();

/// The stack size the layer really gives a thread that asked for `requested` bytes: glibc
/// carves static thread-local storage out of the stack, and sanitizers need more room.
size_t EffectiveStackSize(unsigned requested);

/// The debugger naming convention: tells an attached debugger the name of a thread
/// (threadId (DWORD)-1 = the calling thread). No debugger is attached on Linux, so the name
/// is kept by the layer and the system thread name (cut to 15 characters) is set.
void DebuggerSetThreadName(DWORD threadId, const char* name);
/// The name the calling thread last announced, "" when none.
const char* CurrentThreadDebuggerName();

/// Sleep(0) yields the processor.
void Sleep(DWORD milliseconds);

namespace detail {
class Object;
/// The calling thread's object, created on first use for threads this layer did not start.
Object* CurrentThreadObject();
} // namespace detail

} // namespace win32
