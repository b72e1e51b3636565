/*
 * Wraps Win32-style threads in sysThread records owned by the caller. Thread_Create fills a record
 * and starts Thread_Proc on it; the new thread names itself, sets up its thread-locals and calls
 * the stored routine. The record must therefore outlive the thread. Joining and closing the handle
 * are separate steps, in that order. One static record stands for the main thread, and
 * Thread_RegisterMain has to fill it, on that thread, before the other main-thread calls are of
 * use.
 */
#include "core/threads/thread.h"

#include "core/threads/label.h"
#include "core/threads/thread_init.h"
#include "shim/win32/timer.h"

#include <cerrno>
#include <sched.h>
#include <unistd.h>

namespace {

// Constant-initialised, so its address and zeroed fields are valid even for code that runs during
// static initialisation.
constinit sysThread g_mainThread{};

} // namespace

// Does not close a handle the record may hold. The null handle it leaves makes Thread_Join and
// Thread_CloseHandle return at once.
void Thread_Reset(sysThread* thread) {
    thread->handle = nullptr;
    thread->id = 0;
    thread->error = 0;
    thread->routine = nullptr;
    thread->argument = nullptr;
    thread->stackSize = 0;
    thread->running.store(0, std::memory_order_relaxed);
    thread->finished.store(0, std::memory_order_relaxed);
    thread->name[0] = '\0';
}

void Thread_Create(sysThread* thread, sysThreadRoutine routine, void* argument, const char* name,
                   int32_t stackSize, int priority) {
    thread->handle = nullptr;
    thread->id = 0;
    thread->error = 0;
    thread->routine = routine;
    thread->argument = argument;
    thread->stackSize = stackSize;
    CopyLabel(thread->name, name);

    // The thread starts suspended because Thread_Proc reads and writes this same record. Were it
    // running already, the clearing of running and finished below could overwrite the values it
    // had just stored.
    unsigned id = 0;
    uintptr_t handle = win32::BeginThreadEx(nullptr, static_cast<unsigned>(stackSize), &Thread_Proc, thread,
                                            win32::CREATE_SUSPENDED, &id);
    thread->handle = reinterpret_cast<win32::HANDLE>(handle);
    thread->running.store(0, std::memory_order_relaxed);
    thread->finished.store(0, std::memory_order_relaxed);
    if (handle == 0) {
        thread->error = errno;
        return;
    }
    thread->id = id;
    win32::SetThreadPriority(thread->handle, priority);
    win32::ResumeThread(thread->handle);
}

sysThread* Thread_Construct(sysThread* thread, sysThreadRoutine routine, void* argument, const char* name,
                            int32_t stackSize, int priority) {
    Thread_Create(thread, routine, argument, name, stackSize, priority);
    return thread;
}

// ThreadInit_Run comes before the routine, which may rely on thread-local statics. The relaxed
// flag stores order nothing else: seeing finished set does not prove that the routine's own writes
// are visible.
unsigned Thread_Proc(void* argument) {
    auto* thread = static_cast<sysThread*>(argument);
    Thread_SetName(thread->name);
    ThreadInit_Run();
    thread->running.store(1, std::memory_order_relaxed);
    thread->routine(thread->argument);
    thread->finished.store(1, std::memory_order_relaxed);
    thread->running.store(0, std::memory_order_relaxed);
    return 0;
}

void Thread_SetName(const char* name) {
    win32::DebuggerSetThreadName(static_cast<win32::DWORD>(-1), name);
}

// A timeoutMs of 0 waits without limit, unlike Win32, where 0 polls; the shortest bounded wait is
// 1 ms. The handle stays open afterwards.
bool Thread_Join(sysThread* thread, uint32_t timeoutMs) {
    if (thread->handle == nullptr) return false;
    win32::DWORD wait = timeoutMs == 0 ? win32::INFINITE : timeoutMs;
    if (win32::WaitForSingleObject(thread->handle, wait) != win32::WAIT_OBJECT_0) return false;
    thread->running.store(0, std::memory_order_relaxed);
    return true;
}

// Closing a handle does not end a thread, yet the flags read as ended from here on, so join first.
void Thread_CloseHandle(sysThread* thread) {
    if (thread->handle == nullptr) return;
    win32::CloseHandle(thread->handle);
    thread->handle = nullptr;
    thread->running.store(0, std::memory_order_relaxed);
    thread->finished.store(1, std::memory_order_relaxed);
}

bool Thread_SetPriority(sysThread* thread, int priority) {
    return win32::SetThreadPriority(thread->handle, priority) != win32::FALSE;
}

uint64_t Thread_SetAffinity(sysThread* thread, uint64_t mask) {
    return win32::SetThreadAffinityMask(thread->handle, mask);
}

bool Thread_Terminate(sysThread* thread) {
    if (win32::TerminateThread(thread->handle, static_cast<win32::DWORD>(-2)) == win32::FALSE) return false;
    thread->running.store(0, std::memory_order_relaxed);
    return true;
}

uint32_t Thread_GetId(const sysThread* thread) {
    return thread->id;
}
bool Thread_IsRunning(const sysThread* thread) {
    return thread->running.load(std::memory_order_relaxed) != 0;
}
bool Thread_IsFinished(const sysThread* thread) {
    return thread->finished.load(std::memory_order_relaxed) != 0;
}

sysThread* Thread_RegisterMain() {
    win32::HANDLE handle = nullptr;
    // GetCurrentThread gives a pseudo-handle that means whichever thread uses it; the duplicate is
    // a real handle that other threads can use for this one.
    win32::DuplicateHandle(win32::GetCurrentProcess(), win32::GetCurrentThread(), win32::GetCurrentProcess(),
                           &handle, 0, win32::FALSE, win32::DUPLICATE_SAME_ACCESS);
    g_mainThread.handle = handle;
    g_mainThread.id = win32::GetThreadId(handle);
    g_mainThread.error = 0;
    g_mainThread.routine = nullptr;
    g_mainThread.argument = nullptr;
    g_mainThread.stackSize = -1;
    g_mainThread.running.store(1, std::memory_order_relaxed);
    g_mainThread.finished.store(0, std::memory_order_relaxed);
    CopyLabel(g_mainThread.name, "Main Thread");
    return &g_mainThread;
}

sysThread* Thread_GetMain() {
    return &g_mainThread;
}

bool Thread_IsMainThread() {
    return win32::GetCurrentThreadId() == g_mainThread.id;
}

void Thread_RaiseMainPriority() {
    win32::SetThreadPriority(g_mainThread.handle, win32::THREAD_PRIORITY_HIGHEST);
}

uint32_t Thread_GetCurrentId() {
    return win32::GetCurrentThreadId();
}

int32_t Thread_UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first because the online count ignores it: a process bound to 2 of
    // 16 processors gets 2. If the call fails, the online count is used, and 1 if that fails too.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

void Thread_SleepMs(uint32_t milliseconds) {
    win32::Sleep(milliseconds);
}

void Thread_SleepSeconds(uint32_t seconds) {
    // The product is 32 bits wide, so 4294967 seconds is the longest sleep that does not wrap.
    win32::Sleep(seconds * 1000);
}

void Thread_SleepMicroseconds(uint32_t microseconds) {
    win32::HANDLE timer = win32::CreateWaitableTimerA(nullptr, win32::TRUE, nullptr);
    // A negative due time means relative to now: 250 microseconds become -2500. The cast comes
    // before the minus sign because negating the unsigned value would wrap.
    int64_t dueTime = -static_cast<int64_t>(microseconds) * 10;
    win32::SetWaitableTimer(timer, &dueTime, 0, nullptr, nullptr, win32::FALSE);
    win32::WaitForSingleObject(timer, win32::INFINITE);
    win32::CloseHandle(timer);
}
