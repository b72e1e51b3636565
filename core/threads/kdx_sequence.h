// The engine's job sequences for libraries written against the console job library: each stage
// of a sequence is a job group in frame memory, a barrier opens a stage that its predecessor's
// completion kicks, and a wait drains the chain while running jobs.
//
//   KDXSequence_Begin(sequence);           // every frame, before the library submits
//   sequence->Submit(&Step, &world, n);    // the library: submits, barriers, waits
#pragma once

#include "core/threads/job_group.h"
#include "core/threads/spin_lock.h"
#include "shim/kdx/job_sequence.h"

#include <atomic>
#include <cstdint>

struct BumpRange;

namespace tb::Scheduler {

constexpr uint32_t kKDXStageCapacity = 256; // tasks a stage holds until its kick

/// Follows its stage's group in frame memory.
struct KDXStageLink {
    JobGroup* previous; // null for the first stage
    JobGroup* own;
    std::atomic<JobGroup*> next; // set by the barrier that opens it
    sysSpinLock lock;            // kicking `next` and appending to it exclude each other
    KDXStageLink* deferred;      // this thread's completions waiting behind the one it runs
};

/// Submit, Barrier and Wait come from one thread at a time; stage completions run on workers.
class KDXSequence : public kdx::Job::SequenceInterface {
public:
    explicit KDXSequence(uint32_t bytes);
    ~KDXSequence() override = default;

    int32_t Submit(kdx::Job::TaskRoutine routine, void* argument, uint32_t count,
                   const char* name = nullptr) override;
    int32_t Barrier() override;
    int32_t Wait() override;

    JobGroup* currentGroup;
    KDXStageLink* currentLink;
    sysSpinLock* submitLock; // the previous stage's link lock; null in the first stage
    JobGroup* lastSubmitted;
    uint32_t size;    // bytes it was created with
    BumpRange* frame; // where this frame's stages are carved
};

/// Holds the sequence it made last.
class KDXSequenceFactory : public kdx::Job::SequenceFactoryInterface {
public:
    KDXSequenceFactory() = default;
    ~KDXSequenceFactory() override;

    /// Allocates max(size, the sequence's own size) bytes, 8-aligned, from the calling thread's
    /// heap. The hint words and the name are not used. -1 (and a null sequence) when no memory
    /// can be had.
    int32_t CreateSequence(kdx::Job::SequenceInterface** sequence, uint32_t size, uint32_t hintA,
                           uint32_t hintB, uint32_t hintC, const char* name) override;
    int32_t DestroySequence(kdx::Job::SequenceInterface* sequence) override;

    KDXSequence* sequence = nullptr;
};

} // namespace tb::Scheduler

/// Starts the frame's first stage (kicked at once, so its tasks are pushed as they come) in the
/// current frame memory, or in `frame`. False (an engine assertion) when the stage cannot be
/// carved; the sequence then runs its tasks on the submitting thread.
[[nodiscard]] bool KDXSequence_Begin(tb::Scheduler::KDXSequence* sequence, BumpRange* frame = nullptr);
/// Waits, then forgets the stages.
void KDXSequence_Finish(tb::Scheduler::KDXSequence* sequence);
/// Carves and initialises one stage: a group ("Kinemotion", priority 0, 256 deferred records,
/// completion KDXSequence_OnStageDone) and its link.
[[nodiscard]] bool KDXSequence_NewStage(BumpRange* frame, tb::Scheduler::JobGroup** group,
                                        tb::Scheduler::KDXStageLink** link);
/// The job behind every task: first = the task routine, second = its argument.
void KDXSequence_RunTask(tb::Scheduler::JobParams* params, uint64_t routine, uint64_t argument);
/// Completion of every stage: once the stage is idle, kicks the next one (under the link lock).
void KDXSequence_OnStageDone(void* link);
