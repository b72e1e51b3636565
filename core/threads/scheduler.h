// The process's job scheduler: per-thread-slot lock-free rings in two priorities, worker
// threads that sleep on the light semaphore "TaskManager" and drain every ring when woken, and
// an orderly stop. Submission goes through job groups (job_group.h).
//
//   Scheduler_SetThreadSlot(0);                         // main thread, before the start
//   Scheduler_Start(workers, block);                    // block: Scheduler_MemorySize(workers)
//   ...                                                 // job groups, waits
//   Scheduler_Shutdown();                               // before the program's exit
#pragma once

#include "core/threads/job.h"
#include "core/threads/semaphore.h"
#include "core/threads/worker_pool.h"

#include <atomic>
#include <cstdint>

constexpr uint32_t kSchedulerSlotCount = 20; // 0 main, 1.. workers, 10.. the render back end
constexpr uint32_t kSchedulerNoSlot = 20;    // every thread's slot until it sets one
constexpr int32_t kSchedulerMaxWorkers = 9;  // slots 1..9: slot 10 is the render thread's

namespace tb::Scheduler {

struct SchedulerState {
    WorkerPool pool;
    int32_t workerCount;
    alignas(64) sysLightSemaphore wake;
    // Jobs pushed and not yet popped (each may dip below 0 for a moment). Priority 0's count has
    // a line of its own: every worker reads it before each pop; pops of normal jobs write the
    // other two.
    alignas(64) std::atomic<int64_t> queuedUrgent;
    alignas(64) std::atomic<int64_t> queuedNormal;
    std::atomic<int64_t> queuedTotal;
    std::atomic<int64_t>& Queued(int32_t priority) { return priority == 0 ? queuedUrgent : queuedNormal; }
    alignas(64) std::atomic<uint32_t> quit;
    std::atomic<int32_t> exitedWorkers;
    std::atomic<uint32_t> running;
    JobRing rings[kSchedulerSlotCount * 2]; // slot x 2 + priority
};

} // namespace tb::Scheduler

/// The block the engine gives the scheduler: workers x 1 MiB + 64 KiB, a multiple of 16 KiB;
/// allocate it 16 KiB aligned.
uint64_t Scheduler_MemorySize(int32_t workers);
/// Initialises the state and starts the workers (at most kSchedulerMaxWorkers) over the block.
/// The state becomes the one that pushes and pops go to. Main thread; false (with an assertion)
/// without a block, or when a worker could not start.
[[nodiscard]] bool Scheduler_Init(tb::Scheduler::SchedulerState* state, int32_t workers, void* memory);
/// Scheduler_Init on the process's scheduler.
[[nodiscard]] bool Scheduler_Start(int32_t workers, void* memory);
/// Quits the workers, waits for them (at most 1,000 waits of 10 microseconds, then in the
/// joins), closes the semaphore and stops the pool. Does nothing when the scheduler is not
/// running. The program calls it before it exits; a scheduler still running at exit is stopped
/// before the static objects are destroyed.
void Scheduler_Shutdown();
bool Scheduler_IsRunning();
tb::Scheduler::SchedulerState* Scheduler_Get();

/// Queues a filled job on the calling thread's ring of that priority (0 urgent, 1 normal); its
/// counter already counts it as pending. A thread without a slot, a priority other than 0 or 1,
/// or a scheduler that is not running is an engine assertion, and the job then runs here.
void Scheduler_PushJob(tb::Scheduler::Job* job, int32_t priority);
/// Pushes `count` consecutive records that share one counter, in order, as Scheduler_PushJob
/// would push each; they are published and counted a run at a time and wake at most one worker
/// per job. The submission paths of job groups use it.
void Scheduler_PushJobs(tb::Scheduler::Job* jobs, uint32_t count, int32_t priority);
/// Pops and runs at most one job of priority 0 up to `highestPriority` from the slot the cursor
/// names; when that slot has none, moves the cursor to the next slot (mod 20) and answers
/// false. Any thread.
bool Scheduler_RunOneJob(uint32_t* cursor, int32_t highestPriority);
/// As Scheduler_RunOneJob, but claims and runs a worker's share of the slot's queued jobs at
/// once (at most 16; jobs of one push only), as the workers do. Any thread.
bool Scheduler_RunShare(uint32_t* cursor, int32_t highestPriority);
/// The body of every worker: sleeps until woken, then runs jobs until none is queued; priority
/// 1 waits while any priority-0 job is queued.
void Scheduler_WorkerLoop(tb::Scheduler::WorkerArgs* args);
int32_t Scheduler_GetWorkerCount();

/// The calling thread's slot: 0 main, worker k has k + 1; kSchedulerNoSlot until set.
uint32_t Scheduler_GetThreadSlot();
void Scheduler_SetThreadSlot(uint32_t slot);
