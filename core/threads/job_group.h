// Job groups: jobs that share one counter, one priority and one completion callback, with
// records carved from frame memory. A group runs its jobs inline, pushes each, or packs them
// into batch jobs; it can collect jobs and submit them with a kick; a wait can help by running
// queued jobs. A group is reused only after its wait has returned.
//
//   uint64_t entry;
//   JobEntry_Make(&entry, &UpdateClient, 0);
//   tb::Scheduler::JobGroup group;
//   group.Init(JobGroup_FrameMemory(), 0, 0, 1, false, "ClientUpdate");
//   group.AddJobsStrided(&entry, count, clients, sizeof(Client), 0, 0, nullptr, 0);
//   group.Kick();
//   group.Wait(true);
#pragma once

#include "core/threads/job.h"

#include <atomic>
#include <cstdint>

struct BumpRange;

namespace tb::Scheduler {

class JobGroup {
public:
    /// A group never initialised: counts 0, counter name "NotInited".
    JobGroup();

    /// Resets the group. `capacity` records for appended jobs are carved from `frame` at once;
    /// a priority other than 0 or 1 is taken as the nearer of them. Name null: "Job counter".
    void Init(BumpRange* frame, uint16_t tag, uint32_t capacity, int32_t priority, bool runInline,
              const char* name);
    /// Submits count jobs of one routine with the same two arguments; job i gets index i.
    /// Inline: run here at once. Batch size <= 1: pushed now. Otherwise packed into batch jobs,
    /// the last partial batch waiting for Kick. One adding thread at a time in batch mode.
    /// A whole batch of one AddJobsStrided call, started while no records wait, is pushed as one
    /// record holding the call's words; the thread that runs it makes the jobs' records. A call of
    /// many whole batches (far more than threads) pushes one record a thread instead, and those
    /// claim runs of batches from a shared cursor: the counter's pending then counts those records.
    void AddJobs(const uint64_t* entry, uint64_t first, uint64_t second, uint32_t count);
    /// The same over an array: job i gets data + i x stride and value + i x step.
    void AddJobsStrided(const uint64_t* entry, uint32_t count, void* data, int32_t stride, uint64_t value,
                        int32_t step, void* context, int32_t extra);
    /// Reserves count places for Kick and fills them (job i: data + i x stride); any number of
    /// threads at once. Returns the count before, or -1 when the places would pass the capacity
    /// (an engine assertion; nothing is appended).
    int64_t AppendJobs(const uint64_t* entry, uint64_t first, uint64_t second, uint32_t count, void* data,
                       int32_t stride);
    /// Like AppendJobs with data = i x stride (an offset), the context and extra, no arguments.
    int64_t AppendJobsStrided(uint64_t entry, uint32_t count, int32_t stride, void* context, int32_t extra);
    /// One job of AppendJobs (index 0, stride 0), inline: the count raised by one atomic add and
    /// the record at the old count written once. -1 past the capacity (an engine assertion; the
    /// count is lowered again and nothing is appended).
    int64_t AppendJob(uint64_t entry, uint64_t first, uint64_t second, void* data) {
        const int64_t at = deferred.fetch_add(1);
        if (at >= int64_t{capacity}) [[unlikely]]
            return RefuseAppend(at);
        deferredJobs[at] = Job{entry, JobParams{first, second, data, 0, nullptr, 0, 0, 0, 0}, completion,
                               completionData, &counter};
        return at;
    }
    /// Marks the group kicked and submits its deferred jobs (inline, each, or in batches). The
    /// completion runs once everything the group holds is done: at once for an idle group,
    /// else when its last job finishes, never while a job of the group is pending.
    void Kick();
    /// Returns when nothing is deferred, pending or being kicked and the counter is done; with
    /// `help` it runs queued jobs of the group's priority or more urgent meanwhile. Never kicks.
    void Wait(bool help);
    /// The kicked flag: callers wait only for a group that was kicked.
    uint8_t IsKicked() const { return kicked.load(std::memory_order_acquire); }

    BumpRange* frame;
    uint16_t tag; // stored, not interpreted
    std::atomic<int64_t> deferred;
    JobCounter counter;
    Job* deferredJobs;
    JobCompletion completion; // default KickGroupIfNotKicked with no group: nothing
    void* completionData;
    uint32_t capacity; // records at deferredJobs
    int32_t priority;
    uint32_t batchSize; // 0 or 1: push each; 2 and more: records per batch job
    uint8_t runInline;
    std::atomic<uint8_t> kicked;
    std::atomic<int32_t> kicking;

private:
    [[gnu::cold, gnu::noinline]] int64_t RefuseAppend(int64_t at);
};

} // namespace tb::Scheduler

/// The current frame allocator's range, where groups carve their records.
BumpRange* JobGroup_FrameMemory();
/// Clears the counter and initialises the group (on memory that holds no group yet).
tb::Scheduler::JobGroup* JobGroup_Construct(void* memory, BumpRange* frame, uint16_t tag, uint32_t capacity,
                                            int32_t priority, bool runInline, const char* name);
/// Completion callback: kicks the group given as user data unless it is null or already
/// kicked, so that setting A's completion data to B starts B when A is done.
void KickGroupIfNotKicked(void* group);
void JobGroup_GetCounts(const tb::Scheduler::JobGroup* group, int64_t* pending, int64_t* deferred);
/// Nothing deferred and nothing pending.
bool JobGroup_IsIdle(const tb::Scheduler::JobGroup* group);
/// Idle, no kick in progress, and the counter done.
bool JobGroup_IsDone(const tb::Scheduler::JobGroup* group);
void JobGroup_SetCompletion(tb::Scheduler::JobGroup* group, tb::Scheduler::JobCompletion completion,
                            void* user);
void JobGroup_SetCompletionData(tb::Scheduler::JobGroup* group, void* user);

/// Batch job routine: runs `count` consecutive records at `records` in order on this thread,
/// without their counters or completions.
void Scheduler_RunJobBatch(tb::Scheduler::JobParams* params, uint64_t records, uint64_t count);
/// Batch job routine of a whole batch of one strided call: `params` holds the first job's words
/// (data, value, context, stride, step, extra, index); runs `count` jobs of the routine in
/// `entry`, in order on this thread, job k with data + k x stride, value + k x step and
/// index + k, each from a record of its own made here.
void Scheduler_RunStridedBatch(tb::Scheduler::JobParams* params, uint64_t entry, uint64_t count);
/// Range job routine: `range` is a shared StridedRange of one strided call; claims runs of its
/// batches until none are left and runs each job of them as Scheduler_RunStridedBatch would.
void Scheduler_RunStridedRange(tb::Scheduler::JobParams* params, uint64_t range, uint64_t unused);
/// Carves a counter ("Dependency counter", pending = count) and count records, fills job i with
/// data + i x stride and value + i x step, and pushes each. Wait on the counter.
tb::Scheduler::JobCounter* Scheduler_AddCountedJobs(BumpRange* frame, uint64_t entry, uint32_t count,
                                                    void* data, int32_t stride, uint64_t value, int32_t step,
                                                    void* context, int32_t extra, int32_t priority);
/// The same with both arguments and data + i x stride.
tb::Scheduler::JobCounter* Scheduler_AddCountedJobs2(BumpRange* frame, uint64_t entry, uint64_t first,
                                                     uint64_t second, uint32_t count, void* data,
                                                     int32_t stride, int32_t priority);
/// Packs the records counted in *countCell (then 0) into batch jobs of batchSize records plus
/// one for the remainder, adds their number to the counter and pushes them.
void Scheduler_PushBatches(BumpRange* frame, tb::Scheduler::JobCounter* counter, tb::Scheduler::Job* records,
                           std::atomic<int64_t>* countCell, uint32_t batchSize,
                           tb::Scheduler::JobCompletion completion, void* user, int32_t priority);
/// Returns when the counter is done; with `help` it runs queued jobs of any priority meanwhile.
void JobCounter_Wait(tb::Scheduler::JobCounter* counter, bool help);
