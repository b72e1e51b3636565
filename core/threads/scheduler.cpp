#include "core/threads/scheduler.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "shim/win32/fiber.h"

#include <cstdlib>
#include <new>
#include <sched.h>

using namespace tb::Scheduler;

namespace {

constinit SchedulerState g_scheduler{};
constinit std::atomic<SchedulerState*> g_active{&g_scheduler};
thread_local uint32_t t_slot = kSchedulerNoSlot;
// A worker that has run a job since it woke and then loses a claim pauses this often (about
// 26 us on the reference machine) before it tries again. Claimers that retry at once take
// the ring's head and the counts from the one that won, so a ring of small jobs drains several
// times slower across all workers than on one; a worker that has not run a job yet retries at
// once, so a burst of long jobs still starts on every worker together. Shorter pauses, or a
// pause growing from a few with each lost claim, measured slower: near a run's end the losers
// are better out of the way of the few left claiming.
constexpr uint32_t kPausesAfterLostClaim = 1024;
// The most jobs a worker claims at once (see RunShareOn).
constexpr uint32_t kMaxClaimedJobs = 16;
// Workers between a wake-up and their last look at the queued total before they acquire again.
// Each of them is bound to see anything pushed meanwhile: when all are, a pusher wakes nobody.
alignas(64) constinit std::atomic<int32_t> g_awakeWorkers{0};
// Wake-ups a pusher makes for a run, and each woken worker passes on while more is queued than
// it takes: a tree that reaches nine sleepers in three steps. A pusher that woke them all one by
// one lost its processor to the first on a busy machine, and the rest slept until it was back.
constexpr int64_t kWakeFanOut = 2;
// How long a worker whose spin found no permit watches the system semaphore, yielding, before
// it sleeps in the kernel. A release that finds a watcher leaves its permit to it and wakes no
// sleeper: on a busy machine a sleeper woke milliseconds later, while workers still on their
// processors starved and the pusher's ring filled up.
constexpr uint32_t kWakeWatchMicroseconds = 100;
// Wake-ups released and not yet taken: a permit banked, or a sleeper the kernel is still waking
// (tens of microseconds), counted awake by neither. Each is a worker bound to look at the queue
// after a push that saw it here, so a push that sees enough of them wakes nobody: a walk that
// pushes a batch every few microseconds would otherwise wake a sleeper for each until the first
// was up, and on a busy machine each wake-up can hand the pusher's processor to the woken worker.
alignas(64) constinit std::atomic<int32_t> g_wakesInFlight{0};

void ReleaseWake(SchedulerState* state) {
    g_wakesInFlight.fetch_add(1);
    LightSemaphore_Release(&state->wake);
}

// The wake-up a worker took is no longer in flight (shutdown's releases were never counted).
void TakeWake() {
    int32_t inFlight = g_wakesInFlight.load();
    while (inFlight > 0 && !g_wakesInFlight.compare_exchange_weak(inFlight, inFlight - 1)) {
    }
}

// Wake-ups for `wanted` more workers, at most the fan-out and the workers neither awake nor
// already being woken.
void WakeWorkers(SchedulerState* state, int64_t wanted) {
    const int64_t sleeping = int64_t{state->workerCount} - g_awakeWorkers.load() - g_wakesInFlight.load();
    if (wanted > sleeping) wanted = sleeping;
    if (wanted > kWakeFanOut) wanted = kWakeFanOut;
    for (; wanted > 0; --wanted) ReleaseWake(state);
}

// Not inlined and not analysed: a fiber that moved to another thread must read that thread's.
WIN32_FIBER_TLS_ACCESSOR uint32_t& SlotCell() {
    WIN32_FIBER_TLS_BARRIER();
    return t_slot;
}

bool RunOneJobOn(SchedulerState* state, uint32_t* cursor, int32_t highestPriority,
                 uint32_t pausesAfterLostClaim = 0) {
    const uint32_t slot = *cursor < kSchedulerSlotCount ? *cursor : 0;
    const int32_t highest = highestPriority <= 0 ? 0 : 1;
    for (int32_t priority = 0; priority <= highest; ++priority) {
        Job* job = JobRing_Pop(&state->rings[slot * 2 + priority], pausesAfterLostClaim);
        if (job == nullptr) continue;
        state->Queued(priority).fetch_sub(1);
        state->queuedTotal.fetch_sub(1);
        Job::Run(job);
        *cursor = slot;
        return true;
    }
    *cursor = (slot + 1) % kSchedulerSlotCount;
    return false;
}

// A worker's turn at the slot the cursor names: its share of the queued jobs of the first
// priority that has some, claimed at once and run in order. Every claim moves the ring's head
// and both queued counts between processors, so a run of small jobs claimed one at a time
// spends more on those lines than on the jobs. A share of what is queued split evenly over the
// threads leaves each of the others as much, and a burst of up to one job a thread (long ones,
// as a rule) is still claimed a job at a time. A quarter of that share made four times the
// claims, and near a run's end most of them were lost to other claimers, each loss a pause.
bool RunShareOn(SchedulerState* state, uint32_t* cursor, int32_t highestPriority,
                uint32_t pausesAfterLostClaim) {
    const uint32_t slot = *cursor < kSchedulerSlotCount ? *cursor : 0;
    const int32_t highest = highestPriority <= 0 ? 0 : 1;
    const uint32_t share = static_cast<uint32_t>(state->workerCount + 1);
    for (int32_t priority = 0; priority <= highest; ++priority) {
        Job* jobs[kMaxClaimedJobs];
        const uint32_t n = JobRing_PopShare(&state->rings[slot * 2 + priority], jobs, kMaxClaimedJobs, share,
                                            pausesAfterLostClaim);
        if (n == 0) continue;
        state->Queued(priority).fetch_sub(n);
        state->queuedTotal.fetch_sub(n);
        Job::RunShare(jobs, n);
        *cursor = slot;
        return true;
    }
    *cursor = (slot + 1) % kSchedulerSlotCount;
    return false;
}

// Static objects are destroyed after this runs (it is registered once the program runs), so
// no worker is left to touch them.
void StopAtExit() {
    if (!Scheduler_IsRunning()) return;
    const uint32_t slot = Scheduler_GetThreadSlot();
    if (slot >= 1 && slot <= static_cast<uint32_t>(Scheduler_GetWorkerCount())) {
        tb::DebugPrintf("Scheduler: exit from worker slot %u; the workers cannot be joined\n", slot);
        return;
    }
    tb::DebugPrintf("Scheduler: still running at exit; stopping it\n");
    Scheduler_Shutdown();
}

} // namespace

uint64_t Scheduler_MemorySize(int32_t workers) {
    return RoundUp16K(uint64_t(workers < 0 ? 0 : workers) * 0x100000 + 0x10000);
}

bool Scheduler_Init(SchedulerState* state, int32_t workers, void* memory) {
    TB_ASSERT(memory != nullptr, "the scheduler has no memory block");
    TB_ASSERT(state->running.load() == 0, "the scheduler is already running");
    if (memory == nullptr || state->running.load() != 0) return false;
    TB_ASSERT(workers >= 0 && workers <= kSchedulerMaxWorkers, "%d workers: 0 to %d", workers,
              kSchedulerMaxWorkers);
    workers = workers < 0 ? 0 : workers > kSchedulerMaxWorkers ? kSchedulerMaxWorkers : workers;

    new (&state->pool) WorkerPool();
    state->workerCount = workers;
    LightSemaphore_Init(&state->wake);
    TB_ASSERT(state->wake.semaphore.handle != nullptr, "the scheduler's semaphore cannot be created");
    if (state->wake.semaphore.handle == nullptr) return false;
    Semaphore_SetSpin(&state->wake.semaphore, kWakeWatchMicroseconds);
    // The workers and the thread that pushes: with fewer processors than those, a worker that
    // spins for a permit keeps the pusher (or a busy worker) off the processor it needs.
    state->wake.spinCount = LightSemaphore_SpinFor(workers + 1, Thread_UsableProcessors());
    state->queuedTotal.store(0);
    state->queuedUrgent.store(0);
    state->queuedNormal.store(0);
    state->quit.store(0);
    state->exitedWorkers.store(0);
    g_awakeWorkers.store(0);
    g_wakesInFlight.store(0);
    for (JobRing& ring : state->rings) JobRing_Init(&ring);
    g_active.store(state);
    state->running.store(1);

    static const bool registered = std::atexit(&StopAtExit) == 0;
    (void)registered;

    const WorkerPoolDesc desc =
        WorkerPool_DefaultDesc(static_cast<uint32_t>(workers), state, &Scheduler_WorkerLoop);
    const bool started = WorkerPool_Start(&state->pool, desc, memory);
    if (!started) tb::DebugPrintf("Scheduler: not every worker of %d could start\n", workers);
    return started;
}

bool Scheduler_Start(int32_t workers, void* memory) {
    return Scheduler_Init(&g_scheduler, workers, memory);
}

void Scheduler_Shutdown() {
    SchedulerState* state = g_active.load();
    const uint32_t slot = Scheduler_GetThreadSlot();
    const bool onWorker = slot >= 1 && slot <= static_cast<uint32_t>(state->workerCount);
    TB_ASSERT(!onWorker || state->running.load() == 0,
              "the scheduler cannot be stopped from its own worker %u", slot);
    if (onWorker) return; // it would join itself
    uint32_t wasRunning = 1;
    if (!state->running.compare_exchange_strong(wasRunning, 0)) return;
    state->quit.exchange(1);
    for (int32_t i = 0; i < state->workerCount; ++i) LightSemaphore_Release(&state->wake);
    Thread_SleepMs(0);
    for (int i = 0; i < 1000 && state->exitedWorkers.load() != state->workerCount; ++i)
        Thread_SleepMicroseconds(10);
    Semaphore_Close(&state->wake.semaphore);
    WorkerPool_Stop(&state->pool);
}

bool Scheduler_IsRunning() {
    return g_active.load()->running.load() != 0;
}

SchedulerState* Scheduler_Get() {
    return g_active.load();
}

void Scheduler_PushJob(Job* job, int32_t priority) {
    SchedulerState* state = g_active.load(std::memory_order_acquire);
    const uint32_t slot = Scheduler_GetThreadSlot();
    if (job->counter != nullptr) job->counter->pushed.fetch_add(1);
    const bool pushable = slot < kSchedulerSlotCount && (priority == 0 || priority == 1) &&
                          state->running.load(std::memory_order_relaxed) != 0;
    if (!pushable) {
        // Slot 20 would index past the rings; run the job here rather than lose or misplace it.
        TB_ASSERT(false, "job cannot be pushed: slot %u, priority %d, scheduler %s", slot, priority,
                  state->running.load() != 0 ? "running" : "not running");
        Job::Run(job);
        return;
    }
    JobRing_Push(&state->rings[slot * 2 + priority], job);
    state->queuedTotal.fetch_add(1);
    state->Queued(priority).fetch_add(1);
    // No wake-up while every worker is awake or being woken, nor while a fan-out's worth are
    // being woken: those wake more if they find more than their jobs. Jobs pushed one by one
    // would otherwise bank a permit each, and each permit sends a worker round every ring again
    // after the work is done, taking processor time from the threads still working.
    const int32_t inFlight = g_wakesInFlight.load();
    if (inFlight >= kWakeFanOut || g_awakeWorkers.load() + inFlight >= state->workerCount) return;
    ReleaseWake(state);
}

void Scheduler_PushJobs(Job* jobs, uint32_t count, int32_t priority) {
    if (count == 0) return;
    SchedulerState* state = g_active.load(std::memory_order_acquire);
    const uint32_t slot = Scheduler_GetThreadSlot();
    const bool pushable = slot < kSchedulerSlotCount && (priority == 0 || priority == 1) &&
                          state->running.load(std::memory_order_relaxed) != 0;
    if (!pushable) {
        for (uint32_t i = 0; i < count; ++i)
            Scheduler_PushJob(&jobs[i], priority); // each reports and runs here
        return;
    }
    JobCounter* counter = jobs[0].counter;
    if (counter != nullptr) counter->pushed.fetch_add(count);
    JobRing& ring = state->rings[slot * 2 + priority];
    uint64_t tail = ring.tail.load(std::memory_order_relaxed); // only this thread writes it
    const int64_t workers = state->workerCount;
    uint32_t fullWaits = 0;
    for (uint32_t done = 0; done < count;) {
        const uint64_t head = ring.head.load(std::memory_order_acquire);
        const uint64_t room = head + kJobRingSize - tail;
        // Full: wait for consumers, never drop. Wait until a run of up to 32 fits, so that a
        // full ring is not refilled one job (and one tail, count and wake-up) at a time, and
        // read the head they fight over only after a long pause: each read takes its line from
        // the consumers, and a full ring holds far more work than the pause lasts.
        const uint64_t wanted = count - done < 32 ? count - done : 32;
        if (room < wanted) {
            // Past a few long pauses the consumers are probably off their processors: yield.
            if (fullWaits < 8) {
                ++fullWaits;
                for (int i = 0; i < 128; ++i) CpuPause();
            } else {
                sched_yield();
            }
            continue;
        }
        fullWaits = 0;
        const uint32_t run = room < count - done ? static_cast<uint32_t>(room) : count - done;
        for (uint32_t i = 0; i < run; ++i) {
            TB_ASSERT(jobs[done + i].counter == counter, "records pushed together share one counter");
            const uintptr_t follows = done + i != 0 ? kJobRingFollows : 0;
            ring.entries[(tail + i) & (kJobRingSize - 1)].store(
                reinterpret_cast<Job*>(reinterpret_cast<uintptr_t>(&jobs[done + i]) | follows),
                std::memory_order_relaxed);
        }
        tail += run;
        ring.tail.store(tail, std::memory_order_seq_cst); // publishes the entries above
        state->queuedTotal.fetch_add(run);
        state->Queued(priority).fetch_add(run);
        // A worker drains everything it finds, so more wake-ups than jobs would find nothing;
        // wake-ups in flight count too, and with every worker awake nobody needs one. While some sleep, the
        // awake ones may be busy with long jobs, so the run still wakes sleepers: a few here, the rest by the
        // woken ones. Every operation here is sequentially consistent, so a worker counted awake, or one that
        // takes one of those permits later, reads the new counts.
        if (g_awakeWorkers.load() < workers) WakeWorkers(state, run);
        done += run;
    }
}

bool Scheduler_RunOneJob(uint32_t* cursor, int32_t highestPriority) {
    return RunOneJobOn(g_active.load(std::memory_order_acquire), cursor, highestPriority);
}

bool Scheduler_RunShare(uint32_t* cursor, int32_t highestPriority) {
    return RunShareOn(g_active.load(std::memory_order_acquire), cursor, highestPriority, 0);
}

void Scheduler_WorkerLoop(WorkerArgs* args) {
    auto* state = static_cast<SchedulerState*>(args->context);
    Scheduler_SetThreadSlot(static_cast<uint32_t>(args->index + 1));
    while (state->quit.load() == 0) {
        LightSemaphore_Acquire(&state->wake);
        g_awakeWorkers.fetch_add(1);
        TakeWake(); // counted awake first: never neither while it still has to look
        // More queued than the job this worker takes next: wake others before running it.
        if (state->quit.load() == 0) WakeWorkers(state, state->queuedTotal.load() - 1);
        uint32_t cursor = 0; // each wake-up scans from the main thread's rings
        uint32_t pauses = 0;
        for (;;) {
            // Until nothing is queued (the total is read again only after a scan found nothing).
            // The counts may dip below zero while a pop overtakes its push: test > 0.
            uint32_t misses = 0;
            for (;;) {
                if (RunShareOn(state, &cursor, state->queuedUrgent.load() > 0 ? 0 : 1, pauses)) {
                    pauses = kPausesAfterLostClaim;
                    misses = 0;
                } else if (state->queuedTotal.load() <= 0) {
                    break;
                } else if (++misses >= kSchedulerSlotCount) {
                    // Whole scans found nothing, yet a job is counted: a thread between its
                    // pop (or publish) and its count is off its processor. Wait for it without
                    // keeping the processor it needs.
                    if (misses < kSchedulerSlotCount * 64)
                        CpuPause();
                    else
                        sched_yield();
                }
            }
            // Counted out first, then one more look: a pusher that still saw this worker awake
            // woke nobody for its jobs, and its counts come before this read.
            g_awakeWorkers.fetch_sub(1);
            if (state->queuedTotal.load() <= 0 || state->quit.load() != 0) break;
            g_awakeWorkers.fetch_add(1);
        }
    }
    state->exitedWorkers.fetch_add(1);
}

int32_t Scheduler_GetWorkerCount() {
    return g_active.load()->workerCount;
}

uint32_t Scheduler_GetThreadSlot() {
    return SlotCell();
}

void Scheduler_SetThreadSlot(uint32_t slot) {
    SlotCell() = slot;
}
