#include "core/threads/job.h"

#include "core/system/assert.h"
#include "core/threads/spin_lock.h"

#include <cstring>

using tb::Scheduler::Job;
using tb::Scheduler::JobCounter;
using tb::Scheduler::JobRing;
using tb::Scheduler::kJobRingSize;

void Job::Run(Job* job) {
    JobEntry_Routine(job->entry)(&job->params, job->params.first, job->params.second);
    JobCounter* counter = job->counter;
    if (counter == nullptr) return;
    const int64_t before = counter->pending.fetch_sub(1);
    TB_ASSERT(before > 0, "job counter \"%s\" finished more jobs than were added", counter->name);
    if (before == 1 && job->completion != nullptr) job->completion(job->completionData);
    counter->finished.fetch_add(1); // the owner may free the job and the counter from here on
}

void Job::RunShare(Job* const* jobs, uint32_t n) {
    JobCounter* counter = n != 0 ? jobs[0]->counter : nullptr;
    bool shared = counter != nullptr;
    for (uint32_t i = 1; shared && i < n; ++i) shared = jobs[i]->counter == counter;
    if (!shared) {
        for (uint32_t i = 0; i < n; ++i) Run(jobs[i]);
        return;
    }
    // One update of the counter's line for the run: each of its finishes would move the line
    // between the workers finishing jobs of the same push.
    for (uint32_t i = 0; i < n; ++i)
        JobEntry_Routine(jobs[i]->entry)(&jobs[i]->params, jobs[i]->params.first, jobs[i]->params.second);
    Job* last = jobs[n - 1];
    const int64_t before = counter->pending.fetch_sub(n);
    TB_ASSERT(before >= int64_t{n}, "job counter \"%s\" finished more jobs than were added", counter->name);
    if (before == int64_t{n} && last->completion != nullptr) last->completion(last->completionData);
    counter->finished.fetch_add(n); // the owner may free the jobs and the counter from here on
}

void JobEntry_Make(uint64_t* entry, tb::Scheduler::JobRoutine routine, uint16_t tag) {
    const uint64_t address = reinterpret_cast<uint64_t>(routine);
    TB_ASSERT((address & ~kJobEntryRoutineMask) == 0, "job routine %p does not fit 48 bits",
              reinterpret_cast<void*>(routine));
    *entry = address | uint64_t{tag} << 48;
}

void JobCounter_Init(JobCounter* counter, const char* name) {
    counter->pending.store(0);
    counter->pushed.store(0);
    counter->finished.store(0);
    counter->name = name;
}

void JobCounter_Clear(JobCounter* counter) {
    JobCounter_Init(counter, nullptr);
}

void JobCounter_Add(JobCounter* counter, int64_t n) {
    counter->pending.fetch_add(n);
}

bool JobCounter_Release(JobCounter* counter) {
    return counter->pending.fetch_sub(1) == 1;
}

bool JobCounter_IsZero(const JobCounter* counter) {
    return counter->pending.load() == 0;
}

bool JobCounter_IsDone(const JobCounter* counter) {
    return counter->pending.load() == 0 && counter->pushed.load() == counter->finished.load();
}

void JobRing_Init(JobRing* ring) {
    ring->head.store(0);
    ring->tail.store(0);
    for (auto& entry : ring->entries) entry.store(nullptr, std::memory_order_relaxed);
}

void JobRing_Push(JobRing* ring, Job* job) {
    const uint64_t tail = ring->tail.load(std::memory_order_relaxed); // only this thread writes it
    uint64_t head = ring->head.load(std::memory_order_acquire);
    Backoff backoff;
    while (tail >= head + kJobRingSize) {
        backoff.Step();
        head = ring->head.load(std::memory_order_acquire);
    }
    ring->entries[tail & (kJobRingSize - 1)].store(job, std::memory_order_release);
    ring->tail.store(tail + 1, std::memory_order_seq_cst);
}

Job* JobRing_Pop(JobRing* ring, uint32_t pausesAfterLostClaim) {
    // Head is read before tail, so a fresh pair never shows head past tail; after a lost race
    // head is newer than tail and tail is read again.
    uint64_t head = ring->head.load(std::memory_order_seq_cst);
    for (;;) {
        const uint64_t tail = ring->tail.load(std::memory_order_seq_cst);
        if (head == tail) return nullptr;
        if (head > tail) {
            head = ring->head.load(std::memory_order_seq_cst);
            continue;
        }
        // Read before the claim: the producer rewrites this place only after head has passed it,
        // and then the claim below fails.
        Job* job =
            reinterpret_cast<Job*>(reinterpret_cast<uintptr_t>(ring->entries[head & (kJobRingSize - 1)].load(
                                       std::memory_order_acquire)) &
                                   ~kJobRingFollows);
        const uint64_t claimed = head;
        if (ring->head.compare_exchange_weak(head, head + 1, std::memory_order_seq_cst)) return job;
        if (pausesAfterLostClaim != 0 && head != claimed) { // lost to another claimer, not spurious
            for (uint32_t i = 0; i < pausesAfterLostClaim; ++i) CpuPause();
            head = ring->head.load(std::memory_order_seq_cst);
        }
    }
}

uint32_t JobRing_PopShare(JobRing* ring, Job** jobs, uint32_t capacity, uint32_t share,
                          uint32_t pausesAfterLostClaim) {
    if (capacity == 0) return 0;
    if (share == 0) share = 1;
    uint64_t head = ring->head.load(std::memory_order_seq_cst);
    for (;;) {
        const uint64_t tail = ring->tail.load(std::memory_order_seq_cst);
        if (head == tail) return 0;
        if (head > tail) {
            head = ring->head.load(std::memory_order_seq_cst);
            continue;
        }
        const uint64_t queued = tail - head;
        uint64_t wanted = queued / share;
        if (wanted == 0) wanted = 1;
        if (wanted > capacity) wanted = capacity;
        // Read before the claim, as in JobRing_Pop: a place is rewritten only after head passed it.
        uint64_t n = 0;
        for (; n < wanted; ++n) {
            const auto entry = reinterpret_cast<uintptr_t>(
                ring->entries[(head + n) & (kJobRingSize - 1)].load(std::memory_order_acquire));
            if (n != 0 && (entry & kJobRingFollows) == 0) break;
            jobs[n] = reinterpret_cast<Job*>(entry & ~kJobRingFollows);
        }
        const uint64_t claimed = head;
        if (ring->head.compare_exchange_weak(head, head + n, std::memory_order_seq_cst)) return uint32_t(n);
        if (pausesAfterLostClaim != 0 && head != claimed) {
            for (uint32_t i = 0; i < pausesAfterLostClaim; ++i) CpuPause();
            head = ring->head.load(std::memory_order_seq_cst);
        }
    }
}
