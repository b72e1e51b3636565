// The scheduler's job record, its completion counter and the lock-free job ring. Jobs and
// counters belong to their submitter (usually frame memory) and must outlive the counter's
// completion; the scheduler only stores pointers.
#pragma once

#include <atomic>
#include <cstdint>

namespace tb::Scheduler {

/// What a job routine reads: its two arguments and the per-job words that follow them.
struct JobParams {
    uint64_t first;
    uint64_t second;
    void* data;     // element pointer of strided submissions, else null
    uint64_t value; // running value of strided submissions, else 0
    void* context;  // passed through
    int32_t stride;
    int32_t step;
    int32_t extra; // passed through
    int32_t index; // 0-based within its submission
};

/// Called as routine(parameter block, first, second).
using JobRoutine = void (*)(JobParams* params, uint64_t first, uint64_t second);
using JobCompletion = void (*)(void* user);

/// Done when pending = 0 and pushed = finished: the last job lowers pending before it runs the
/// completion and counts itself finished, so a waiter never frees a counter under a running job.
struct JobCounter {
    std::atomic<int64_t> pending;   // jobs (or batch jobs) added and not yet finished
    std::atomic<uint32_t> pushed;   // jobs of this counter pushed onto a ring
    std::atomic<uint32_t> finished; // jobs whose run, completion included, is over
    const char* name;
};

/// 88 bytes; records of one submission lie back to back.
struct Job {
    uint64_t entry; // routine in the low 48 bits, a tag in the high 16
    JobParams params;
    JobCompletion completion;
    void* completionData;
    JobCounter* counter;

    /// Runs the routine, then lowers the counter's pending count; the job that brings it to 0
    /// calls the completion. Last of all it counts itself finished and is not touched again.
    static void Run(Job* job);
    /// Runs n jobs in order as Run would, lowering a counter they all share once by n after the
    /// last: the last job then brings it to 0 and calls its completion, if any does. Jobs that do
    /// not share one counter run one by one.
    static void RunShare(Job* const* jobs, uint32_t n);
};
static_assert(sizeof(Job) == 88);
static_assert(alignof(Job) >= 2); // the ring keeps a flag in an entry's low bit

constexpr int kJobRingSize = 2048;

/// A bounded ring of job pointers: one producer (the thread of the slot), any consumers.
struct alignas(64) JobRing {
    alignas(64) std::atomic<uint64_t> head; // next entry to pop; only grows
    alignas(64) std::atomic<uint64_t> tail; // next entry to fill; only grows
    alignas(64) std::atomic<Job*> entries[kJobRingSize];
};

} // namespace tb::Scheduler

constexpr uint64_t kJobEntryRoutineMask = (uint64_t{1} << 48) - 1;

/// entry = routine | tag << 48.
void JobEntry_Make(uint64_t* entry, tb::Scheduler::JobRoutine routine, uint16_t tag);
inline tb::Scheduler::JobRoutine JobEntry_Routine(uint64_t entry) {
    return reinterpret_cast<tb::Scheduler::JobRoutine>(entry & kJobEntryRoutineMask);
}

/// All counts 0, the name set.
void JobCounter_Init(tb::Scheduler::JobCounter* counter, const char* name);
/// All counts 0, no name.
void JobCounter_Clear(tb::Scheduler::JobCounter* counter);
/// pending += n.
void JobCounter_Add(tb::Scheduler::JobCounter* counter, int64_t n);
/// pending -= 1; true when it reached 0.
bool JobCounter_Release(tb::Scheduler::JobCounter* counter);
bool JobCounter_IsZero(const tb::Scheduler::JobCounter* counter);
/// pending = 0 and pushed = finished.
bool JobCounter_IsDone(const tb::Scheduler::JobCounter* counter);

/// Clears head, tail and every entry.
void JobRing_Init(tb::Scheduler::JobRing* ring);
/// Stores the job and publishes it; while the ring is full the producer pauses until a
/// consumer frees a place (nothing is dropped, the ring never grows). Producer thread only.
void JobRing_Push(tb::Scheduler::JobRing* ring, tb::Scheduler::Job* job);
/// Claims the oldest entry, or null when the ring is empty. Any thread. A claim lost to another
/// consumer is retried at once, or after that many processor pauses.
tb::Scheduler::Job* JobRing_Pop(tb::Scheduler::JobRing* ring, uint32_t pausesAfterLostClaim = 0);
/// An entry's low bit: the job was pushed in one call with the entry before it (so they share
/// one counter). Records are 8-byte aligned.
constexpr uintptr_t kJobRingFollows = 1;
/// Claims in one claim the oldest entries, queued / share of them (at least one), at most
/// `capacity`, and only the first with those that follow it in its push; into `jobs`, their count
/// (0 when the ring is empty). A job that waits for another pushed apart never holds it in its
/// claim. Lost claims as JobRing_Pop.
uint32_t JobRing_PopShare(tb::Scheduler::JobRing* ring, tb::Scheduler::Job** jobs, uint32_t capacity,
                          uint32_t share, uint32_t pausesAfterLostClaim = 0);
