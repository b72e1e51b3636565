// The job scheduler against oneTBB and OpenMP at the same thread count (our workers plus the
// waiting thread), and the fiber switch against raw Boost.Context and ucontext. Job rows run
// beside 0, cores / 2 and cores background spinners (spinners.h), ours and the peers alike.
#include "bench/spinners.h"
#include "core/memory/frame_allocator.h"
#include "core/threads/fiber.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "shim/win32/fiber.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <boost/context/fiber.hpp>
#include <omp.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <thread>
#include <ucontext.h>
#include <vector>

namespace {

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;
using tb::Scheduler::kJobRingSize;

// Threads that run jobs: every processor this process may use, at most our worker limit + 1.
int ThreadCount() {
    cpu_set_t set;
    int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 2;
    if (count < 2) count = 2;
    return count > kSchedulerMaxWorkers + 1 ? kSchedulerMaxWorkers + 1 : count;
}

// Our scheduler, started once with ThreadCount() - 1 workers (the benchmark thread helps);
// the program's exit stops it.
struct Ours {
    BumpRange frame;
    void* frameBlock;
    Ours() {
        Scheduler_SetThreadSlot(0);
        const int workers = ThreadCount() - 1;
        if (!Scheduler_Start(workers, std::aligned_alloc(16384, Scheduler_MemorySize(workers)))) {
            std::fprintf(stderr, "the scheduler could not start\n");
            std::abort();
        }
        const uint64_t bytes = 64u << 20;
        frameBlock = std::aligned_alloc(128, bytes);
        BumpRange_Init(&frame, reinterpret_cast<uint64_t>(frameBlock), bytes);
    }
    BumpRange* NewFrame() {
        AtomicPair::Exchange(&frame);
        return &frame;
    }
};

Ours& GetOurs() {
    static Ours ours;
    return ours;
}

tbb::task_arena& Arena() {
    static tbb::task_arena arena(ThreadCount());
    return arena;
}

// ---- 10,000 empty jobs, kicked and waited on ----

constexpr uint32_t kEmptyJobs = 10000;

void EmptyJob(JobParams*, uint64_t, uint64_t) {}

void EmptyJobs_Ours(benchmark::State& state, uint32_t batchSize, bool append) {
    const Spinners load(state.range(0));
    Ours& ours = GetOurs();
    uint64_t entry;
    JobEntry_Make(&entry, &EmptyJob, 0);
    for (auto _ : state) {
        BumpRange* frame = ours.NewFrame();
        JobGroup group;
        group.Init(frame, 0, append ? kEmptyJobs : 0, 1, false, nullptr);
        group.batchSize = batchSize;
        if (append)
            group.AppendJobs(&entry, 0, 0, kEmptyJobs, nullptr, 0);
        else
            group.AddJobs(&entry, 0, 0, kEmptyJobs);
        group.Kick();
        group.Wait(true);
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

void EmptyJobs_Tbb(benchmark::State& state) {
    const Spinners load(state.range(0));
    for (auto _ : state) {
        Arena().execute([] {
            tbb::task_group group;
            for (uint32_t i = 0; i < kEmptyJobs; ++i) group.run([] {});
            group.wait();
        });
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

// ---- An idle engine: the processor time its workers take over 10 s after a burst of jobs
// (their watch for more, then sleep). Absolute: the share of one core, to stay within 1 % ----

void IdleEngine_Ours(benchmark::State& state) {
    Ours& ours = GetOurs();
    uint64_t entry;
    JobEntry_Make(&entry, &EmptyJob, 0);
    double share = 0;
    for (auto _ : state) {
        JobGroup group;
        group.Init(ours.NewFrame(), 0, 0, 1, false, nullptr);
        group.AddJobs(&entry, 0, 0, kEmptyJobs);
        group.Kick();
        group.Wait(true);
        timespec start{}, end{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
        share = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
        share /= 10.0;
    }
    state.counters["cpu_percent_of_core"] = share * 100.0;
    state.SetLabel("absolute; at most 1 % of one core");
}

// ---- One or four long jobs per thread (about 150 microseconds each on the reference machine):
// what claiming costs when every thread wants a job at the same moment ----

void LongJob(JobParams* params, uint64_t, uint64_t) {
    double x = 1.0 + params->index;
    for (int i = 0; i < 20000; ++i) x = std::sqrt(x + i);
    benchmark::DoNotOptimize(x);
}

void LongJobs_Ours(benchmark::State& state, uint32_t perThread) {
    const Spinners load(state.range(0));
    Ours& ours = GetOurs();
    uint64_t entry;
    JobEntry_Make(&entry, &LongJob, 0);
    const uint32_t jobs = static_cast<uint32_t>(ThreadCount()) * perThread;
    for (auto _ : state) {
        JobGroup group;
        group.Init(ours.NewFrame(), 0, 0, 1, false, nullptr);
        group.AddJobs(&entry, 0, 0, jobs);
        group.Kick();
        group.Wait(true);
    }
}

void LongJobs_Tbb(benchmark::State& state, uint32_t perThread) {
    const Spinners load(state.range(0));
    const uint32_t jobs = static_cast<uint32_t>(ThreadCount()) * perThread;
    for (auto _ : state) {
        Arena().execute([&] {
            tbb::task_group group;
            for (uint32_t i = 0; i < jobs; ++i)
                group.run([i] {
                    JobParams params{};
                    params.index = static_cast<int32_t>(i);
                    LongJob(&params, 0, 0);
                });
            group.wait();
        });
    }
}

void EmptyJobs_OpenMP(benchmark::State& state) {
    const Spinners load(state.range(0));
    const int threads = ThreadCount();
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
#pragma omp single
        for (uint32_t i = 0; i < kEmptyJobs; ++i) {
#pragma omp task
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

// ---- A parallel-for over a million elements in batches of 16 ----

constexpr uint32_t kElements = 1u << 20;
constexpr uint32_t kBatch = 16;

struct Arrays {
    std::vector<float> in = std::vector<float>(kElements);
    std::vector<float> out = std::vector<float>(kElements);
    Arrays() {
        for (uint32_t i = 0; i < kElements; ++i) in[i] = float(i % 1000) * 0.25f;
    }
};

Arrays& GetArrays() {
    static Arrays arrays;
    return arrays;
}

inline void Element(const float* in, float* out, uint32_t i) {
    out[i] = std::sqrt(in[i]) * 2.0f + 1.0f;
}

void ForBatch(JobParams* params, uint64_t, uint64_t) {
    const auto* in = static_cast<const float*>(params->context);
    auto* out = static_cast<float*>(params->data) - params->value; // data = out + value
    const uint32_t begin = static_cast<uint32_t>(params->value);
    for (uint32_t i = begin; i < begin + kBatch; ++i) Element(in, out, i);
}

// Push batch 1: a record a job. 16: the call's 4,096 whole batches go out as one record a
// thread that claim runs of batches from a shared cursor, not as 4,096 records through the ring.
void ParallelFor_Ours(benchmark::State& state, uint32_t pushBatch) {
    const Spinners load(state.range(0));
    Ours& ours = GetOurs();
    Arrays& arrays = GetArrays();
    uint64_t entry;
    JobEntry_Make(&entry, &ForBatch, 0);
    for (auto _ : state) {
        JobGroup group;
        group.Init(ours.NewFrame(), 0, 0, 1, false, nullptr);
        group.batchSize = pushBatch;
        group.AddJobsStrided(&entry, kElements / kBatch, arrays.out.data(), kBatch * sizeof(float), 0, kBatch,
                             arrays.in.data(), 0);
        group.Kick();
        group.Wait(true);
        benchmark::DoNotOptimize(arrays.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The engine's usual fan-out: one job per worker plus one for the waiting thread, each claiming
// batches of 16 elements until none are left.
struct ForClaims {
    alignas(64) std::atomic<uint32_t> next{0};
    alignas(64) const float* in;
    float* out;
};

void ClaimBatches(JobParams*, uint64_t first, uint64_t) {
    auto* claims = reinterpret_cast<ForClaims*>(first);
    const float* in = claims->in; // read once: the claim counter's line is contended
    float* out = claims->out;
    for (;;) {
        const uint32_t begin = claims->next.fetch_add(kBatch, std::memory_order_relaxed);
        if (begin >= kElements) return;
        for (uint32_t i = begin; i < begin + kBatch; ++i) Element(in, out, i);
    }
}

// Starts count jobs of the routine over one shared record in a group of the frame; the caller
// waits for the group.
void StartOnThreads(JobGroup* group, BumpRange* frame, uint64_t entry, const void* record, uint32_t count) {
    group->Init(frame, 0, 0, 1, false, nullptr);
    if (count > 0) group->AddJobs(&entry, reinterpret_cast<uint64_t>(record), 0, count);
    group->Kick();
}

// One job of the routine per thread (the workers and the caller) over the shared record, waited.
void RunOnEveryThread(Ours& ours, uint64_t entry, const void* record) {
    JobGroup group;
    StartOnThreads(&group, ours.NewFrame(), entry, record, static_cast<uint32_t>(Scheduler_GetWorkerCount() + 1));
    group.Wait(true);
}

void ParallelFor_OursFanOut(benchmark::State& state) {
    const Spinners load(state.range(0));
    Ours& ours = GetOurs();
    Arrays& arrays = GetArrays();
    uint64_t entry;
    JobEntry_Make(&entry, &ClaimBatches, 0);
    for (auto _ : state) {
        ForClaims claims;
        claims.in = arrays.in.data();
        claims.out = arrays.out.data();
        RunOnEveryThread(ours, entry, &claims);
        benchmark::DoNotOptimize(arrays.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The floor of a central queue per submitting thread, the scheduler's own algorithm: the jobs
// already sit in one ring, and the scheduler's threads (one job each) only claim them one at a
// time with a compare-and-swap on the ring's head and do the accounting every popped job must
// do (both queued counts, the counter's pending and finished). No pushing, waking or waiting
// per job: nothing built on that queue can be cheaper.
constexpr uint64_t kForJobs = kElements / kBatch;

struct CentralFloor {
    alignas(64) std::atomic<uint64_t> head{0};
    alignas(64) std::atomic<int64_t> queuedTotal{int64_t(kForJobs)};
    std::atomic<int64_t> queuedNormal{int64_t(kForJobs)};
    alignas(64) std::atomic<int64_t> pending{int64_t(kForJobs)};
    std::atomic<uint32_t> finished{0};
    const float* in;
    float* out;
};

void ClaimFromRing(JobParams*, uint64_t first, uint64_t) {
    auto* queue = reinterpret_cast<CentralFloor*>(first);
    const float* in = queue->in;
    float* out = queue->out;
    uint64_t head = queue->head.load();
    while (head < kForJobs) {
        if (!queue->head.compare_exchange_weak(head, head + 1)) continue;
        queue->queuedNormal.fetch_sub(1);
        queue->queuedTotal.fetch_sub(1);
        const uint32_t begin = static_cast<uint32_t>(head * kBatch);
        for (uint32_t i = begin; i < begin + kBatch; ++i) Element(in, out, i);
        queue->pending.fetch_sub(1);
        queue->finished.fetch_add(1);
        head = queue->head.load();
    }
}

void ParallelFor_CentralFloor(benchmark::State& state) {
    Ours& ours = GetOurs();
    Arrays& arrays = GetArrays();
    uint64_t entry;
    JobEntry_Make(&entry, &ClaimFromRing, 0);
    for (auto _ : state) {
        CentralFloor queue;
        queue.in = arrays.in.data();
        queue.out = arrays.out.data();
        RunOnEveryThread(ours, entry, &queue);
        benchmark::DoNotOptimize(arrays.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// One submitting thread's ring as the floors below use it: the scheduler's ring size, its head,
// tail and both queued counts, and one counter's pending, pushed and finished counts.
struct FloorRing {
    alignas(64) std::atomic<uint64_t> head{0};
    alignas(64) std::atomic<uint64_t> tail{0};
    alignas(64) std::atomic<int64_t> queuedTotal{0};
    std::atomic<int64_t> queuedNormal{0};
    alignas(64) std::atomic<int64_t> pending{0};
    std::atomic<uint32_t> pushed{0};
    std::atomic<uint32_t> finished{0};
    alignas(64) std::atomic<tb::Scheduler::Job*> entries[kJobRingSize];
    uint64_t jobs = 0;

    void Reset(uint64_t count) {
        head.store(0);
        tail.store(0);
        pushed.store(0);
        finished.store(0);
        jobs = count;
        pending.store(static_cast<int64_t>(count));
    }
};

// Claims and runs one job as a pop does: a compare-and-swap on the head, both queued counts,
// the counter's pending and finished. False when none is queued.
bool FloorRingClaimOne(FloorRing* ring) {
    uint64_t head = ring->head.load();
    for (;;) {
        if (head >= ring->tail.load()) return false;
        tb::Scheduler::Job* job = ring->entries[head & (kJobRingSize - 1)].load(std::memory_order_acquire);
        if (!ring->head.compare_exchange_weak(head, head + 1)) continue;
        ring->queuedNormal.fetch_sub(1);
        ring->queuedTotal.fetch_sub(1);
        JobEntry_Routine(job->entry)(&job->params, job->params.first, job->params.second);
        ring->pending.fetch_sub(1);
        ring->finished.fetch_add(1);
        return true;
    }
}

// The job record a parallel-for floor fills for batch i, as AddJobsStrided does.
void FillForJob(tb::Scheduler::Job* job, uint32_t i, float* out, const float* in) {
    job->params.data = reinterpret_cast<uint8_t*>(out) + uint64_t{i} * kBatch * sizeof(float);
    job->params.value = uint64_t{i} * kBatch;
    job->params.context = const_cast<float*>(in);
    job->params.stride = kBatch * sizeof(float);
    job->params.step = kBatch;
    job->params.index = static_cast<int32_t>(i);
}

// The floor of the whole round trip through one submitting thread's ring: the benchmark thread
// fills the same 88-byte records, publishes them a run of 32 at a time (tail and both queued
// counts once per run) on a ring of the scheduler's size, then helps; every other thread (one
// job each) claims entries with a compare-and-swap on the head and does each popped job's
// accounting (both queued counts, the counter's pending and finished). Nothing sleeps, wakes or
// scans other rings: no scheduler built on this ring can do less per job.
void RoundTripConsume(FloorRing* ring) {
    while (ring->finished.load() < ring->jobs)
        if (!FloorRingClaimOne(ring)) CpuPause();
}

void RoundTripConsumer(JobParams*, uint64_t ring, uint64_t) {
    RoundTripConsume(reinterpret_cast<FloorRing*>(ring));
}

// fill(job, i) writes job i's own words, as the group's submission does.
template <class Fill> void RingRoundTrip_Run(Ours& ours, uint64_t entry, uint32_t jobs, Fill fill) {
    static FloorRing* ring = new FloorRing;
    ring->Reset(jobs);
    BumpRange* frame = ours.NewFrame();
    uint64_t consumerEntry;
    JobEntry_Make(&consumerEntry, &RoundTripConsumer, 0);
    JobGroup group;
    StartOnThreads(&group, frame, consumerEntry, ring, static_cast<uint32_t>(Scheduler_GetWorkerCount()));
    auto* records = static_cast<tb::Scheduler::Job*>(
        BumpRange_AllocLow(frame, uint64_t{jobs} * sizeof(tb::Scheduler::Job), 64, "job records"));
    uint64_t tail = 0;
    for (uint32_t done = 0; done < jobs;) {
        const uint32_t run = jobs - done < 32 ? jobs - done : 32;
        while (ring->head.load() + kJobRingSize < tail + run) CpuPause();
        for (uint32_t i = done; i < done + run; ++i) {
            records[i] = tb::Scheduler::Job{};
            records[i].entry = entry;
            fill(&records[i], i);
            ring->entries[(tail + i - done) & (kJobRingSize - 1)].store(&records[i],
                                                                        std::memory_order_relaxed);
        }
        tail += run;
        ring->tail.store(tail);
        ring->queuedTotal.fetch_add(run);
        ring->queuedNormal.fetch_add(run);
        done += run;
    }
    RoundTripConsume(ring);
    group.Wait(true);
}

void ParallelFor_RoundTripFloor(benchmark::State& state) {
    Ours& ours = GetOurs();
    Arrays& arrays = GetArrays();
    uint64_t entry;
    JobEntry_Make(&entry, &ForBatch, 0);
    float* out = arrays.out.data();
    const float* in = arrays.in.data();
    for (auto _ : state) {
        RingRoundTrip_Run(ours, entry, kElements / kBatch,
                          [&](tb::Scheduler::Job* job, uint32_t i) { FillForJob(job, i, out, in); });
        benchmark::DoNotOptimize(arrays.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void EmptyJobs_RoundTripFloor(benchmark::State& state) {
    Ours& ours = GetOurs();
    uint64_t entry;
    JobEntry_Make(&entry, &EmptyJob, 0);
    for (auto _ : state) {
        RingRoundTrip_Run(ours, entry, kEmptyJobs, [](tb::Scheduler::Job* job, uint32_t i) {
            job->params.index = static_cast<int32_t>(i);
        });
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

// The floor of pushing jobs one by one through one submitting thread's ring, as the push does:
// per job the counter's pushed count, the entry, the tail published by an exchange and both
// queued counts; per pop a compare-and-swap on the head, both queued counts, the counter's
// pending and finished. The consumers (one job per worker, started like any group) stop once
// every entry is claimed; an idle one pauses briefly, then yields its processor instead of
// spinning, so that on a shared machine it costs what a sleeping worker would. Nothing is woken
// per job: no scheduler built on this ring can do less.
void PushEachClaim(FloorRing* ring) {
    int idle = 0;
    while (ring->head.load() < ring->jobs) {
        if (FloorRingClaimOne(ring)) {
            idle = 0;
        } else if (++idle < 64) {
            CpuPause();
        } else {
            sched_yield();
        }
    }
}

void PushEachConsumer(JobParams*, uint64_t ring, uint64_t) { PushEachClaim(reinterpret_cast<FloorRing*>(ring)); }

// Pushes one record as the push does; on a full ring the pushing thread claims a job itself.
void PushEachPush(FloorRing* ring, tb::Scheduler::Job* job) {
    ring->pushed.fetch_add(1);
    const uint64_t tail = ring->tail.load(std::memory_order_relaxed);
    while (tail >= ring->head.load() + kJobRingSize)
        if (!FloorRingClaimOne(ring)) CpuPause();
    ring->entries[tail & (kJobRingSize - 1)].store(job, std::memory_order_release);
    ring->tail.exchange(tail + 1);
    ring->queuedTotal.fetch_add(1);
    ring->queuedNormal.fetch_add(1);
}

// The pushing thread claims what is left, then waits for the counter to settle and the group.
void PushEachFinish(FloorRing* ring, JobGroup* group) {
    PushEachClaim(ring);
    while (ring->pending.load() != 0 || ring->pushed.load() != ring->finished.load()) CpuPause();
    group->Wait(true);
}

// consumers: how many workers claim beside the pushing thread (-1: all of them). With none the
// pushing thread runs a job itself whenever the ring is full, and the rest at the end: every
// atomic operation uncontended, the least work the ring's rules allow.
void EmptyJobs_PushEachFloor(benchmark::State& state, int consumers) {
    Ours& ours = GetOurs();
    uint64_t entry;
    JobEntry_Make(&entry, &EmptyJob, 0);
    uint64_t consumerEntry;
    JobEntry_Make(&consumerEntry, &PushEachConsumer, 0);
    static FloorRing* ring = new FloorRing;
    for (auto _ : state) {
        ring->Reset(kEmptyJobs);
        BumpRange* frame = ours.NewFrame();
        JobGroup group;
        const int workers = Scheduler_GetWorkerCount();
        const int helpers = consumers < 0 || consumers > workers ? workers : consumers;
        StartOnThreads(&group, frame, consumerEntry, ring, static_cast<uint32_t>(helpers));
        auto* records = static_cast<tb::Scheduler::Job*>(
            BumpRange_AllocLow(frame, uint64_t{kEmptyJobs} * sizeof(tb::Scheduler::Job), 64, "job records"));
        for (uint32_t i = 0; i < kEmptyJobs; ++i) {
            records[i] = tb::Scheduler::Job{};
            records[i].entry = entry;
            records[i].params.index = static_cast<int32_t>(i);
            PushEachPush(ring, &records[i]);
        }
        PushEachFinish(ring, &group);
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

// The floor of 16 jobs per push through one submitting thread's ring: the benchmark thread
// fills each job's record, and per 16 records one batch record that names them; it pushes
// every batch record as the push does (the counter's pushed count, the entry, the tail by an
// exchange, both queued counts) while the workers claim batches with a compare-and-swap on the
// head, update both queued counts, run the batch's 16 records and update the counter's pending
// and finished once per batch. Nothing is woken per push and an idle claimer only yields.
constexpr uint32_t kJobsPerPush = 16;

void ParallelFor_BatchedFloor(benchmark::State& state) {
    Ours& ours = GetOurs();
    Arrays& arrays = GetArrays();
    uint64_t entry;
    JobEntry_Make(&entry, &ForBatch, 0);
    uint64_t batchEntry;
    JobEntry_Make(&batchEntry, &Scheduler_RunJobBatch, 0);
    uint64_t consumerEntry;
    JobEntry_Make(&consumerEntry, &PushEachConsumer, 0);
    float* out = arrays.out.data();
    const float* in = arrays.in.data();
    constexpr uint32_t batches = static_cast<uint32_t>(kForJobs / kJobsPerPush);
    static FloorRing* ring = new FloorRing;
    for (auto _ : state) {
        ring->Reset(batches);
        BumpRange* frame = ours.NewFrame();
        JobGroup group;
        StartOnThreads(&group, frame, consumerEntry, ring, static_cast<uint32_t>(Scheduler_GetWorkerCount()));
        auto* records = static_cast<tb::Scheduler::Job*>(
            BumpRange_AllocLow(frame, kForJobs * sizeof(tb::Scheduler::Job), 64, "job records"));
        auto* batchRecords = static_cast<tb::Scheduler::Job*>(
            BumpRange_AllocLow(frame, uint64_t{batches} * sizeof(tb::Scheduler::Job), 64, "batch records"));
        for (uint32_t b = 0; b < batches; ++b) {
            for (uint32_t i = b * kJobsPerPush; i < (b + 1) * kJobsPerPush; ++i) {
                records[i] = tb::Scheduler::Job{};
                records[i].entry = entry;
                FillForJob(&records[i], i, out, in);
            }
            tb::Scheduler::Job* batch = &batchRecords[b];
            *batch = tb::Scheduler::Job{};
            batch->entry = batchEntry;
            batch->params.first = reinterpret_cast<uint64_t>(&records[b * kJobsPerPush]);
            batch->params.second = kJobsPerPush;
            PushEachPush(ring, batch);
        }
        PushEachFinish(ring, &group);
        benchmark::DoNotOptimize(arrays.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The floor of the fan-out's claims alone: the same number of threads, already awake and
// spinning, claim 16 elements at a time from one shared counter. What remains between it and
// the fan-out is the scheduler's push and wake-up; what lies between it and range splitting is
// the one counter every claim moves between processors.
void ParallelFor_ClaimsFloor(benchmark::State& state) {
    Arrays& arrays = GetArrays();
    const int threads = ThreadCount();
    std::atomic<uint32_t> generation{0};
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    ForClaims claims;
    claims.in = arrays.in.data();
    claims.out = arrays.out.data();
    std::vector<std::thread> spinners;
    for (int t = 1; t < threads; ++t)
        spinners.emplace_back([&] {
            uint32_t seen = 0;
            for (;;) {
                uint32_t now;
                while ((now = generation.load(std::memory_order_acquire)) == seen)
                    if (stop.load(std::memory_order_relaxed)) return;
                    else CpuPause();
                seen = now;
                ClaimBatches(nullptr, reinterpret_cast<uint64_t>(&claims), 0);
                done.fetch_add(1, std::memory_order_release);
            }
        });
    for (auto _ : state) {
        claims.next.store(0, std::memory_order_relaxed);
        done.store(0, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_release);
        ClaimBatches(nullptr, reinterpret_cast<uint64_t>(&claims), 0);
        while (done.load(std::memory_order_acquire) != threads - 1) CpuPause();
        benchmark::DoNotOptimize(arrays.out.data());
    }
    stop.store(true);
    for (std::thread& spinner : spinners) spinner.join();
    state.SetItemsProcessed(state.iterations() * kElements);
}

template <class Partitioner> void ParallelFor_Tbb(benchmark::State& state) {
    const Spinners load(state.range(0));
    Arrays& arrays = GetArrays();
    const float* in = arrays.in.data();
    float* out = arrays.out.data();
    for (auto _ : state) {
        Arena().execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<uint32_t>(0, kElements, kBatch),
                [&](const tbb::blocked_range<uint32_t>& range) {
                    for (uint32_t i = range.begin(); i != range.end(); ++i) Element(in, out, i);
                },
                Partitioner());
        });
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void ParallelFor_OpenMP(benchmark::State& state) {
    const Spinners load(state.range(0));
    Arrays& arrays = GetArrays();
    const float* in = arrays.in.data();
    float* out = arrays.out.data();
    const int threads = ThreadCount();
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads)
        for (uint32_t i = 0; i < kElements; ++i) Element(in, out, i);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// ---- Fiber switch ping-pong: one iteration is a switch there and one back ----

struct PingPong {
    void* back;
};

void PingPongBody(void* parameter) {
    auto* pingPong = static_cast<PingPong*>(parameter);
    for (;;) win32::SwitchToFiber(pingPong->back);
}

void FiberSwitch_Win32(benchmark::State& state) {
    PingPong pingPong{win32::ConvertThreadToFiber(nullptr)};
    void* fiber = win32::CreateFiber(64 * 1024, &PingPongBody, &pingPong);
    for (auto _ : state) win32::SwitchToFiber(fiber);
    win32::DeleteFiber(fiber);
    win32::ConvertFiberToThread();
}

// The engine's levels: the loop runs on a primary fiber, which runs a secondary that yields.
struct EngineFibers {
    benchmark::State* state;
    sysFiber secondary;
};

void EngineFiberSwitch_Primary(void* owner) {
    auto* fibers = static_cast<EngineFibers*>(owner);
    for (auto _ : *fibers->state) Fiber_Run(&fibers->secondary);
}

void FiberSwitch_Engine(benchmark::State& state) {
    EngineFibers fibers{&state, {}};
    Fiber_Init(
        &fibers.secondary, nullptr,
        [](void*) {
            for (;;) Fiber_Yield();
        },
        nullptr, "bench secondary", 64 * 1024);
    sysFiber primary;
    Fiber_Init(&primary, nullptr, &EngineFiberSwitch_Primary, &fibers, "bench primary", 256 * 1024);
    Fiber_Run(&primary);
    Fiber_Delete(&fibers.secondary);
    Fiber_Delete(&primary);
}

void FiberSwitch_BoostContext(benchmark::State& state) {
    namespace ctx = boost::context;
    ctx::fiber other{[](ctx::fiber&& back) {
        for (;;) back = std::move(back).resume();
        return std::move(back);
    }};
    for (auto _ : state) other = std::move(other).resume();
}

ucontext_t g_mainContext;
ucontext_t g_otherContext;

void UcontextBody() {
    for (;;) swapcontext(&g_otherContext, &g_mainContext);
}

void FiberSwitch_Ucontext(benchmark::State& state) {
    std::vector<char> stack(64 * 1024);
    getcontext(&g_otherContext);
    g_otherContext.uc_stack.ss_sp = stack.data();
    g_otherContext.uc_stack.ss_size = stack.size();
    g_otherContext.uc_link = nullptr;
    makecontext(&g_otherContext, &UcontextBody, 0);
    for (auto _ : state) swapcontext(&g_mainContext, &g_otherContext);
}

} // namespace

BENCHMARK_CAPTURE(EmptyJobs_Ours, each, 1, false)->Name("EmptyJobs10k/ours:push_each")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK_CAPTURE(EmptyJobs_Ours, append, 1, true)->Name("EmptyJobs10k/ours:append_kick")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK_CAPTURE(EmptyJobs_Ours, batched, 16, false)->Name("EmptyJobs10k/ours:batches_of_16")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(EmptyJobs_Tbb)->Name("EmptyJobs10k/peer:tbb_task_group")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(EmptyJobs_OpenMP)->Name("EmptyJobs10k/peer:openmp_tasks")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(EmptyJobs_RoundTripFloor)->Name("EmptyJobs10k/floor:central_ring_round_trip")->ArgName("spinners")->Arg(0)->UseRealTime();
BENCHMARK_CAPTURE(EmptyJobs_PushEachFloor, all, -1)->Name("EmptyJobs10k/floor:central_ring_push_each")->ArgName("spinners")->Arg(0)->UseRealTime();
BENCHMARK_CAPTURE(EmptyJobs_PushEachFloor, one, 1)->Name("EmptyJobs10k/floor:central_ring_one_consumer")->ArgName("spinners")->Arg(0)->UseRealTime();
BENCHMARK_CAPTURE(EmptyJobs_PushEachFloor, none, 0)->Name("EmptyJobs10k/floor:central_ring_one_thread")->ArgName("spinners")->Arg(0)->UseRealTime();
BENCHMARK(IdleEngine_Ours)->Name("IdleEngine10s/ours:cpu_after_burst")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(LongJobs_Ours, one, 1)->Name("LongJobsOnePerThread/ours:push_each")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK_CAPTURE(LongJobs_Tbb, one, 1)->Name("LongJobsOnePerThread/peer:tbb_task_group")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK_CAPTURE(LongJobs_Ours, four, 4)->Name("LongJobsFourPerThread/ours:push_each")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK_CAPTURE(LongJobs_Tbb, four, 4)->Name("LongJobsFourPerThread/peer:tbb_task_group")->Apply(SpinnerArgs)->UseRealTime();

BENCHMARK_CAPTURE(ParallelFor_Ours, each, 1)->Name("ParallelFor1M/ours:job_per_16")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK_CAPTURE(ParallelFor_Ours, batched, 16)->Name("ParallelFor1M/ours:16_jobs_per_push")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(ParallelFor_OursFanOut)->Name("ParallelFor1M/ours:fan_out_claim_16")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(ParallelFor_Tbb<tbb::simple_partitioner>)->Name("ParallelFor1M/peer:tbb_simple_16")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(ParallelFor_Tbb<tbb::auto_partitioner>)->Name("ParallelFor1M/peer:tbb_auto")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(ParallelFor_OpenMP)->Name("ParallelFor1M/peer:openmp_dynamic_16")->Apply(SpinnerArgs)->UseRealTime();
BENCHMARK(ParallelFor_CentralFloor)->Name("ParallelFor1M/floor:central_ring_claims")->ArgName("spinners")->Arg(0)->UseRealTime();
BENCHMARK(ParallelFor_RoundTripFloor)->Name("ParallelFor1M/floor:central_ring_round_trip")->ArgName("spinners")->Arg(0)->UseRealTime();
BENCHMARK(ParallelFor_BatchedFloor)->Name("ParallelFor1M/floor:central_ring_16_per_push")->ArgName("spinners")->Arg(0)->UseRealTime();
BENCHMARK(ParallelFor_ClaimsFloor)->Name("ParallelFor1M/floor:fan_out_claims_awake")->ArgName("spinners")->Arg(0)->UseRealTime();

BENCHMARK(FiberSwitch_Win32)->Name("FiberPingPong/ours:switch_to_fiber");
BENCHMARK(FiberSwitch_Engine)->Name("FiberPingPong/ours:fiber_run_yield");
BENCHMARK(FiberSwitch_BoostContext)->Name("FiberPingPong/peer:boost_context");
BENCHMARK(FiberSwitch_Ucontext)->Name("FiberPingPong/peer:swapcontext");
