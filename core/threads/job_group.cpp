#include "core/threads/job_group.h"

#include "core/memory/frame_allocator.h"
#include "core/system/assert.h"
#include "core/threads/scheduler.h"
#include "core/threads/spin_lock.h"

#include <new>

using namespace tb::Scheduler;

namespace {

constexpr const char* kDefaultCounterName = "Job counter";
// Records are filled and published this many at a time, so workers start on the first while
// the rest are being written.
constexpr uint32_t kPushRun = 32;

// A waiter that found nothing to run: a pause per look, and after a couple of thousand looks
// (tens of microseconds) a yield per look instead. By then the jobs it waits for are running,
// perhaps on threads a busy machine has taken off their processors; spinning would keep one.
void WaitStep(uint32_t* misses) {
    if (*misses < 2048) {
        ++*misses;
        CpuPause();
    } else {
        sched_yield();
    }
}

uint32_t RunLength(uint64_t done, uint64_t count) {
    return count - done < kPushRun ? static_cast<uint32_t>(count - done) : kPushRun;
}

// Every carve checks the frame memory's end. On overflow (an engine assertion) the caller runs
// the jobs on this thread instead, so no work is lost.
Job* CarveJobs(BumpRange* frame, uint64_t count) {
    if (count == 0) return nullptr;
    TB_ASSERT(frame != nullptr, "job records asked of no frame memory");
    if (frame == nullptr) return nullptr;
    return static_cast<Job*>(BumpRange_AllocLow(frame, count * sizeof(Job), 64, "job records"));
}

void RunRecord(Job* job) {
    JobEntry_Routine(job->entry)(&job->params, job->params.first, job->params.second);
}

void Stamp(const JobGroup* group, Job* job) {
    job->completion = group->completion;
    job->completionData = group->completionData;
    job->counter = const_cast<JobCounter*>(&group->counter);
}

uint64_t BatchEntry(uint16_t tag) {
    uint64_t entry;
    JobEntry_Make(&entry, &Scheduler_RunJobBatch, tag);
    return entry;
}

void FillBatchJob(Job* batch, uint64_t entry, Job* records, uint64_t count, JobCompletion completion,
                  void* user, JobCounter* counter) {
    *batch = Job{};
    batch->entry = entry;
    batch->params.first = reinterpret_cast<uint64_t>(records);
    batch->params.second = count;
    batch->completion = completion;
    batch->completionData = user;
    batch->counter = counter;
}

// Pushes the group's deferred records as one batch job and forgets them.
void FlushBatch(JobGroup* group) {
    const int64_t count = group->deferred.load();
    Job* batch = CarveJobs(group->frame, 1);
    if (batch == nullptr) {
        Scheduler_RunJobBatch(nullptr, reinterpret_cast<uint64_t>(group->deferredJobs), uint64_t(count));
    } else {
        group->counter.pending.fetch_add(1);
        FillBatchJob(batch, BatchEntry(group->tag), group->deferredJobs, uint64_t(count), group->completion,
                     group->completionData, &group->counter);
        Scheduler_PushJob(batch, group->priority);
    }
    group->deferredJobs = nullptr;
    group->capacity = 0;
    group->deferred.store(0);
}

// Job i of a strided call whose job 0 has `base`: data + i x stride, value + i x step, index + i.
inline JobParams StridedJob(const JobParams& base, uint32_t i) {
    return JobParams{base.first,
                     base.second,
                     static_cast<uint8_t*>(base.data) + int64_t{i} * base.stride,
                     base.value + uint64_t{i} * uint64_t(int64_t{base.step}),
                     base.context,
                     base.stride,
                     base.step,
                     base.extra,
                     base.index + static_cast<int32_t>(i)};
}

// Pushes jobs first .. first + batches x size - 1 of one strided call as `batches` batch jobs of
// `size` whose records carry the call's words (see Scheduler_RunStridedBatch), filled and
// published a run at a time; a run whose records the frame memory cannot hold runs here.
void PushStridedBatches(JobGroup* group, uint64_t word, uint32_t first, uint32_t batches, uint32_t size,
                        const JobParams& call, JobCompletion completion, void* user) {
    uint64_t entry;
    JobEntry_Make(&entry, &Scheduler_RunStridedBatch, group->tag);
    for (uint32_t done = 0; done < batches;) {
        const uint32_t run = RunLength(done, batches);
        Job* records = CarveJobs(group->frame, run);
        for (uint32_t k = done; k < done + run; ++k) {
            JobParams words = StridedJob(call, first + k * size);
            words.first = word;
            words.second = size;
            if (records == nullptr) {
                JobParams here = words;
                Scheduler_RunStridedBatch(&here, word, size);
            } else {
                records[k - done] = Job{entry, words, completion, user, &group->counter};
            }
        }
        if (records != nullptr) {
            group->counter.pending.fetch_add(run);
            Scheduler_PushJobs(records, run, group->priority);
        }
        done += run;
    }
}

// One strided call's whole batches shared out by a cursor: a few records (one a thread) each
// claim runs of batches until none are left, so a loop of thousands of batches costs the adding
// thread a handful of pushes instead of one a batch. The cursor sits on a line of its own: the
// words beside it are read once a record.
struct StridedRange {
    alignas(64) std::atomic<uint32_t> next;
    alignas(64) uint32_t end; // batches
    uint32_t size;            // jobs a batch
    uint32_t split;           // a claim takes at most the batches left / split
    uint64_t entry;
    JobParams base; // job 0 of the range
};

// Fewer whole batches than this go one record a batch: the claims only pay for themselves
// once a call has many more batches than threads.
constexpr uint32_t kRangeMinBatches = 64;

uint32_t SchedulerThreads() {
    const int32_t workers = Scheduler_GetWorkerCount();
    return workers > 0 ? static_cast<uint32_t>(workers) + 1 : 1;
}

// Pushes jobs first .. first + batches x size - 1 as one record per thread over a shared
// StridedRange; false when the frame memory cannot hold them (nothing pushed).
bool PushStridedRange(JobGroup* group, uint64_t word, uint32_t first, uint32_t batches, uint32_t size,
                      const JobParams& call, JobCompletion completion, void* user) {
    const uint32_t threads = SchedulerThreads();
    const uint32_t count = batches < threads ? batches : threads;
    if (group->frame == nullptr) return false;
    auto* range =
        static_cast<StridedRange*>(BumpRange_AllocLow(group->frame, sizeof(StridedRange), 64, "job range"));
    if (range == nullptr) return false;
    Job* records = CarveJobs(group->frame, count);
    if (records == nullptr) return false; // the range's bytes stay carved: frame memory is not given back
    auto* shared = new (range) StridedRange{};
    shared->next.store(0, std::memory_order_relaxed);
    shared->end = batches;
    shared->size = size;
    // Claims start at a quarter of a thread's share and shrink as the range drains, so a thread
    // the machine takes off its processor holds back little of the rest.
    shared->split = 4 * threads;
    shared->entry = word;
    shared->base = StridedJob(call, first);
    shared->base.first = shared->base.second = 0;
    uint64_t entry;
    JobEntry_Make(&entry, &Scheduler_RunStridedRange, group->tag);
    for (uint32_t k = 0; k < count; ++k) {
        records[k] =
            Job{entry, JobParams{reinterpret_cast<uint64_t>(shared), 0, nullptr, 0, nullptr, 0, 0, 0, 0},
                completion, user, &group->counter};
    }
    group->counter.pending.fetch_add(count);
    Scheduler_PushJobs(records, count, group->priority);
    return true;
}

// The three ways AddJobs and AddJobsStrided submit; make(i) returns job i's record, counter and
// completion included. Each record is built in one step: clearing it first compiled to a string
// store whose start-up cost more than the rest of the record. In batch mode, whole(i, k) may push
// jobs i .. i + k x batch size - 1 as k batch jobs of their own and answer true; it is asked
// only when no records wait for a batch.
template <class Make, class Whole> void Submit(JobGroup* group, uint32_t count, Make make, Whole whole) {
    if (count == 0) return;
    auto runHere = [&](uint32_t i) {
        Job job = make(i);
        RunRecord(&job);
    };
    if (group->runInline) {
        for (uint32_t i = 0; i < count; ++i) runHere(i);
        return;
    }
    if (group->batchSize <= 1) {
        Job* records = CarveJobs(group->frame, count);
        if (records == nullptr) {
            for (uint32_t i = 0; i < count; ++i) runHere(i);
            return;
        }
        group->counter.pending.fetch_add(count);
        for (uint32_t start = 0; start < count;) {
            const uint32_t run = RunLength(start, count);
            for (uint32_t i = start; i < start + run; ++i) records[i] = make(i);
            Scheduler_PushJobs(&records[start], run, group->priority);
            start += run;
        }
        return;
    }
    // The group's words are read once a call and the count is stored at each flush and at the
    // end: the counter beside it is written by workers as jobs end, so a store of the count
    // for every record waited for that line.
    const int64_t batchSize = group->batchSize;
    Job* records = group->deferredJobs;
    int64_t capacity = group->capacity;
    int64_t n = group->deferred.load();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t wholeBatches = n == 0 ? static_cast<uint32_t>((count - i) / uint64_t(batchSize)) : 0;
        if (wholeBatches > 0 && whole(i, wholeBatches)) {
            i += wholeBatches * static_cast<uint32_t>(batchSize) - 1;
            continue;
        }
        if (records == nullptr) {
            records = CarveJobs(group->frame, uint64_t(batchSize));
            capacity = records != nullptr ? batchSize : 0;
            group->deferredJobs = records;
            group->capacity = static_cast<uint32_t>(capacity);
            if (records == nullptr) {
                runHere(i);
                records = group->deferredJobs;
                capacity = group->capacity;
                n = group->deferred.load();
                continue;
            }
        }
        records[n] = make(i);
        ++n;
        if (n >= batchSize || n >= capacity) {
            // Only the adding thread writes the count: a release store publishes the records
            // to readers without a full fence per job; the flush's counter update is one a batch.
            group->deferred.store(n, std::memory_order_release);
            FlushBatch(group);
            records = group->deferredJobs;
            capacity = group->capacity;
            n = group->deferred.load();
        }
    }
    if (n != group->deferred.load(std::memory_order_relaxed))
        group->deferred.store(n, std::memory_order_release);
}

int32_t ClampPriority(int32_t priority) {
    return priority <= 0 ? 0 : 1;
}

constinit JobCounter g_doneCounter{{0}, {0}, {0}, "Dependency counter"};

JobCounter* AddCounted(BumpRange* frame, uint32_t count, int32_t priority,
                       void (*fill)(Job*, uint32_t, void*), void* fillData) {
    if (count == 0) return &g_doneCounter; // already done
    auto* memory = static_cast<uint8_t*>(
        frame != nullptr ? BumpRange_AllocLow(frame, 64 + uint64_t{count} * sizeof(Job), 64, "job records")
                         : nullptr);
    TB_ASSERT(frame != nullptr, "counted jobs asked of no frame memory");
    if (memory == nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            Job job{};
            fill(&job, i, fillData);
            RunRecord(&job);
        }
        return &g_doneCounter;
    }
    auto* counter = new (memory) JobCounter{};
    JobCounter_Init(counter, "Dependency counter");
    counter->pending.store(count);
    Job* records = reinterpret_cast<Job*>(memory + 64);
    for (uint32_t start = 0; start < count;) {
        const uint32_t run = RunLength(start, count);
        for (uint32_t i = start; i < start + run; ++i) {
            records[i] = Job{};
            fill(&records[i], i, fillData);
            records[i].counter = counter;
        }
        Scheduler_PushJobs(&records[start], run, ClampPriority(priority));
        start += run;
    }
    return counter;
}

} // namespace

JobGroup::JobGroup()
    : frame(nullptr), tag(0), deferred(0), counter{{0}, {0}, {0}, "NotInited"}, deferredJobs(nullptr),
      completion(&KickGroupIfNotKicked), completionData(nullptr), capacity(0), priority(1), batchSize(1),
      runInline(0), kicked(0), kicking(0) {}

void JobGroup::Init(BumpRange* frameMemory, uint16_t groupTag, uint32_t groupCapacity, int32_t groupPriority,
                    bool inlineMode, const char* name) {
    frame = frameMemory;
    tag = groupTag;
    JobCounter_Init(&counter, name != nullptr ? name : kDefaultCounterName);
    deferred.store(0);
    kicking.store(0);
    deferredJobs = CarveJobs(frameMemory, groupCapacity);
    capacity = deferredJobs != nullptr ? groupCapacity : 0;
    priority = ClampPriority(groupPriority);
    runInline = inlineMode ? 1 : 0;
    kicked.store(0);
    completion = &KickGroupIfNotKicked;
    completionData = nullptr;
    batchSize = 1;
}

void JobGroup::AddJobs(const uint64_t* entry, uint64_t first, uint64_t second, uint32_t count) {
    const uint64_t word = *entry;
    Submit(
        this, count,
        [&](uint32_t i) {
            return Job{word, JobParams{first, second, nullptr, 0, nullptr, 0, 0, 0, static_cast<int32_t>(i)},
                       completion, completionData, &counter};
        },
        [](uint32_t, uint32_t) { return false; });
}

void JobGroup::AddJobsStrided(const uint64_t* entry, uint32_t count, void* data, int32_t stride,
                              uint64_t value, int32_t step, void* context, int32_t extra) {
    const uint64_t word = *entry;
    const JobCompletion done = completion; // in registers: the record stores may alias the group
    void* const doneData = completionData;
    const JobParams call{0, 0, data, value, context, stride, step, extra, 0};
    Submit(
        this, count,
        [&](uint32_t i) {
            return Job{word, StridedJob(call, i), done, doneData, &counter};
        },
        [&](uint32_t first, uint32_t batches) {
            // The adding thread writes one record a batch, not one a job, and the thread that runs
            // the batch makes each job's record itself: building ten thousand records here, and
            // the workers reading them from this processor's cache, cost more than the jobs did.
            if (batches < kRangeMinBatches || batches <= SchedulerThreads() ||
                !PushStridedRange(this, word, first, batches, batchSize, call, done, doneData))
                PushStridedBatches(this, word, first, batches, batchSize, call, done, doneData);
            return true;
        });
}

namespace {

// Reserves count places of the deferred array; -1 when they would pass the capacity.
int64_t Reserve(JobGroup* group, uint32_t count) {
    int64_t start = group->deferred.load();
    do {
        if (start + count > group->capacity) {
            TB_ASSERT(false, "job group \"%s\" holds %u appended jobs: %lld + %u do not fit",
                      group->counter.name, group->capacity, static_cast<long long>(start), count);
            return -1;
        }
    } while (!group->deferred.compare_exchange_weak(start, start + count));
    return start;
}

} // namespace

int64_t JobGroup::AppendJobs(const uint64_t* entry, uint64_t first, uint64_t second, uint32_t count,
                             void* data, int32_t stride) {
    const int64_t start = Reserve(this, count);
    if (start < 0) return -1;
    const uint64_t word = *entry;
    for (uint32_t i = 0; i < count; ++i) {
        // Every word written once: clearing the record first became a string store whose start-up
        // cost was most of an append of one script object's job.
        deferredJobs[start + i] =
            Job{word,
                JobParams{first, second, static_cast<uint8_t*>(data) + int64_t{i} * stride, 0, nullptr,
                          stride, 0, 0, static_cast<int32_t>(i)},
                completion, completionData, &counter};
    }
    return start;
}

int64_t JobGroup::RefuseAppend(int64_t at) {
    deferred.fetch_sub(1);
    TB_ASSERT(false, "job group \"%s\" holds %u appended jobs: job %lld does not fit", counter.name, capacity,
              static_cast<long long>(at));
    return -1;
}

int64_t JobGroup::AppendJobsStrided(uint64_t entry, uint32_t count, int32_t stride, void* context,
                                    int32_t extra) {
    const int64_t start = Reserve(this, count);
    if (start < 0) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        Job* job = &deferredJobs[start + i];
        *job = Job{};
        job->entry = entry;
        job->params.data = reinterpret_cast<void*>(uint64_t(int64_t{i} * stride));
        job->params.context = context;
        job->params.stride = stride;
        job->params.extra = extra;
        job->params.index = static_cast<int32_t>(i);
        Stamp(this, job);
    }
    return start;
}

void JobGroup::Kick() {
    kicking.exchange(1);
    kicked.store(1);
    // The kick holds the counter for its whole length: the completion cannot run while it
    // submits, and runs exactly once when the kick or the group's last job lets go.
    counter.pending.fetch_add(1);
    const int32_t n = static_cast<int32_t>(deferred.load());
    if (n > 0) {
        if (runInline) {
            for (int32_t i = 0; i < n; ++i) RunRecord(&deferredJobs[i]);
            deferred.store(0);
        } else if (batchSize <= 1) {
            counter.pending.fetch_add(n);
            deferred.store(0);
            for (int32_t start = 0; start < n;) {
                const uint32_t run = RunLength(uint64_t(start), uint64_t(n));
                for (int32_t i = start; i < start + int32_t(run); ++i) Stamp(this, &deferredJobs[i]);
                Scheduler_PushJobs(&deferredJobs[start], run, priority);
                start += int32_t(run);
            }
        } else {
            Scheduler_PushBatches(frame, &counter, deferredJobs, &deferred, batchSize, completion,
                                  completionData, priority);
        }
    }
    if (counter.pending.fetch_sub(1) == 1 && completion != nullptr) completion(completionData);
    kicking.store(0);
}

void JobGroup::Wait(bool help) {
    uint32_t cursor = 0;
    uint32_t misses = 0;
    while (!JobGroup_IsDone(this)) {
        // A pause only when nothing ran: after a job, the next is likely waiting.
        if (help && Scheduler_RunOneJob(&cursor, priority))
            misses = 0;
        else
            WaitStep(&misses);
    }
}

BumpRange* JobGroup_FrameMemory() {
    AtomicFrameAllocator* allocator = FrameRegion_Current();
    return allocator != nullptr ? &allocator->range : nullptr;
}

JobGroup* JobGroup_Construct(void* memory, BumpRange* frame, uint16_t tag, uint32_t capacity,
                             int32_t priority, bool runInline, const char* name) {
    auto* group = new (memory) JobGroup();
    JobCounter_Clear(&group->counter);
    group->Init(frame, tag, capacity, priority, runInline, name);
    return group;
}

void KickGroupIfNotKicked(void* user) {
    auto* group = static_cast<JobGroup*>(user);
    if (group != nullptr && group->kicked.exchange(1) == 0) group->Kick();
}

void JobGroup_GetCounts(const JobGroup* group, int64_t* pending, int64_t* deferred) {
    *pending = group->counter.pending.load();
    *deferred = group->deferred.load();
}

bool JobGroup_IsIdle(const JobGroup* group) {
    return group->deferred.load() == 0 && group->counter.pending.load() == 0;
}

bool JobGroup_IsDone(const JobGroup* group) {
    return JobGroup_IsIdle(group) && group->kicking.load() == 0 && JobCounter_IsDone(&group->counter);
}

void JobGroup_SetCompletion(JobGroup* group, JobCompletion completion, void* user) {
    group->completion = completion;
    group->completionData = user;
}

void JobGroup_SetCompletionData(JobGroup* group, void* user) {
    group->completionData = user;
}

void Scheduler_RunJobBatch(JobParams*, uint64_t records, uint64_t count) {
    Job* jobs = reinterpret_cast<Job*>(records);
    for (uint64_t i = 0; i < count; ++i) RunRecord(&jobs[i]);
}

void Scheduler_RunStridedBatch(JobParams* batch, uint64_t entry, uint64_t count) {
    const JobRoutine routine = JobEntry_Routine(entry);
    JobParams first = *batch;
    first.first = first.second = 0;
    for (uint64_t i = 0; i < count; ++i) {
        JobParams params = StridedJob(first, static_cast<uint32_t>(i));
        routine(&params, 0, 0);
    }
}

void Scheduler_RunStridedRange(JobParams*, uint64_t range, uint64_t) {
    auto* shared = reinterpret_cast<StridedRange*>(range);
    const uint32_t end = shared->end;
    const uint32_t size = shared->size;
    const uint32_t split = shared->split;
    const JobRoutine routine = JobEntry_Routine(shared->entry);
    const JobParams base = shared->base;
    uint32_t at = shared->next.load(std::memory_order_relaxed);
    while (at < end) {
        const uint32_t share = (end - at) / split;
        const uint32_t take = share > 0 ? share : 1;
        if (!shared->next.compare_exchange_weak(at, at + take, std::memory_order_relaxed)) continue;
        const uint32_t last = (at + take) * size;
        for (uint32_t i = at * size; i < last; ++i) {
            JobParams params = StridedJob(base, i);
            routine(&params, 0, 0);
        }
        at = shared->next.load(std::memory_order_relaxed);
    }
}

namespace {

struct CountedFill {
    uint64_t entry;
    JobParams call;
};

void FillCounted(Job* job, uint32_t i, void* user) {
    const auto* fill = static_cast<const CountedFill*>(user);
    job->entry = fill->entry;
    job->params = StridedJob(fill->call, i);
}

} // namespace

JobCounter* Scheduler_AddCountedJobs(BumpRange* frame, uint64_t entry, uint32_t count, void* data,
                                     int32_t stride, uint64_t value, int32_t step, void* context,
                                     int32_t extra, int32_t priority) {
    CountedFill fill{entry, JobParams{0, 0, data, value, context, stride, step, extra, 0}};
    return AddCounted(frame, count, priority, &FillCounted, &fill);
}

JobCounter* Scheduler_AddCountedJobs2(BumpRange* frame, uint64_t entry, uint64_t first, uint64_t second,
                                      uint32_t count, void* data, int32_t stride, int32_t priority) {
    CountedFill fill{entry, JobParams{first, second, data, 0, nullptr, stride, 0, 0, 0}};
    return AddCounted(frame, count, priority, &FillCounted, &fill);
}

void Scheduler_PushBatches(BumpRange* frame, JobCounter* counter, Job* records,
                           std::atomic<int64_t>* countCell, uint32_t batchSize, JobCompletion completion,
                           void* user, int32_t priority) {
    const int64_t count = countCell->load();
    if (count <= 0) {
        countCell->store(0);
        return;
    }
    const uint64_t size = batchSize < 1 ? 1 : batchSize;
    const uint64_t batches = (uint64_t(count) + size - 1) / size;
    Job* jobs = CarveJobs(frame, batches);
    if (jobs == nullptr) {
        countCell->store(0);
        Scheduler_RunJobBatch(nullptr, reinterpret_cast<uint64_t>(records), uint64_t(count));
        return;
    }
    counter->pending.fetch_add(int64_t(batches));
    countCell->store(0);
    const uint64_t entry = BatchEntry(0);
    // A batch record is cheap to fill, so all of them are published before the first wake-up:
    // on a busy machine the woken workers can take this thread's processor, and a push in runs
    // left the later runs unpublished until it came back (milliseconds) while the workers idled.
    for (uint64_t k = 0; k < batches; ++k) {
        const uint64_t first = k * size;
        const uint64_t n = uint64_t(count) - first < size ? uint64_t(count) - first : size;
        FillBatchJob(&jobs[k], entry, records + first, n, completion, user, counter);
    }
    for (uint64_t start = 0; start < batches;) {
        const uint64_t left = batches - start;
        const uint32_t run = left < kJobRingSize ? static_cast<uint32_t>(left) : kJobRingSize;
        Scheduler_PushJobs(&jobs[start], run, ClampPriority(priority));
        start += run;
    }
}

void JobCounter_Wait(JobCounter* counter, bool help) {
    uint32_t cursor = 0;
    uint32_t misses = 0;
    while (!JobCounter_IsDone(counter)) {
        // A share at a time, as the workers claim: single claims of a ring they drain in shares
        // would take its head from them for every job.
        if (help && Scheduler_RunShare(&cursor, 1))
            misses = 0;
        else
            WaitStep(&misses);
    }
}
