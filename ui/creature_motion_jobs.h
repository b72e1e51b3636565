// The job helpers of the creature-motion update: closures cut from frame memory and run by a
// trampoline, the submission of every entry's jobs of the current update slot, and the two job
// bodies that run the motion passes on an entry's blocks. They hold no state: the list, its
// blocks and the passes belong to the creature movement code, which fills the context (until it
// exists nothing fills one, and a missing pass is a counted seam). Job bodies run on workers and
// touch only their own block and the read-only context; jobs may be added from several threads.
//
//   Job_AddSamplingCall(group, a, 0, b, c);        // one contact-sampling job, run at the kick
//   CreatureMotion_SubmitJobs(&context, nullptr);  // the current slot's A and B jobs, listeners
#pragma once

#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"

#include <cstdint>
#include <new>

struct CreatureMotionContext;

/// A closure's routine: its three words and the job's first argument.
using JobClosureRoutine = void (*)(uint64_t a, uint64_t b, uint64_t c, uint64_t argument);

/// Lives in frame memory until the frame's half is reset.
struct alignas(16) JobClosure {
    JobClosureRoutine routine;
    uint64_t a;
    uint64_t b;
    uint64_t c;
};
static_assert(sizeof(JobClosure) == 32);

/// The job routine of a closure job: params->data is the closure.
void Job_ClosureTrampoline(tb::Scheduler::JobParams* params, uint64_t first, uint64_t second);
/// Appends one job of the group that calls routine(a, b, c, 0): the closure is cut from the
/// group's frame memory (the thread's current frame memory when the group has none) by
/// compare-and-swap, the group's count raised atomically and the record at the old count filled
/// (entry Job_ClosureTrampoline, data = the closure, the group's counter and completion, other
/// words 0). False (logged, no job added) when the closure does not fit or the group is full.
/// Inline: the creature update adds one per contact pair.
inline bool Job_AddClosureCall(tb::Scheduler::JobGroup* group, JobClosureRoutine routine, uint64_t a,
                               uint64_t b, uint64_t c);
/// The creature contact sampling routine (the creature movement code's): a counted seam.
void CreatureMotion_SampleContacts(uint64_t a, uint64_t b, uint64_t c, uint64_t argument);
/// Job_AddClosureCall of the creature contact sampling routine; the third argument is ignored.
inline bool Job_AddSamplingCall(tb::Scheduler::JobGroup* group, uint64_t a, uint64_t, uint64_t b,
                                uint64_t c) {
    return Job_AddClosureCall(group, &CreatureMotion_SampleContacts, a, b, c);
}
/// The log line of a closure that did not fit; false.
[[gnu::cold, gnu::noinline]] bool Job_ClosureRefused();

inline bool Job_AddClosureCall(tb::Scheduler::JobGroup* group, JobClosureRoutine routine, uint64_t a,
                               uint64_t b, uint64_t c) {
    BumpRange* frame = group->frame != nullptr ? group->frame : JobGroup_FrameMemory();
    void* memory = frame != nullptr
                       ? BumpRange_AllocLow(frame, sizeof(JobClosure), alignof(JobClosure), "job closures")
                       : nullptr;
    // Nothing is counted before the closure exists: the group's count stays that of its jobs.
    if (memory == nullptr) [[unlikely]]
        return Job_ClosureRefused();
    auto* closure = new (memory) JobClosure{routine, a, b, c};
    // Tag 0: the entry word is the routine's address.
    return group->AppendJob(reinterpret_cast<uint64_t>(&Job_ClosureTrampoline), 0, 0, closure) >= 0;
}

constexpr int32_t kCreatureMotionResultWords = 16;
constexpr int32_t kCreatureMotionHeadWords = 6; // after block B's two leading pointers
constexpr int32_t kCreatureMotionListenerCapacity = 8;

/// Job data block A: three input pointers and the result area the pass writes.
struct CreatureMotionBlockA {
    void* input[3];
    uint64_t result[kCreatureMotionResultWords];
};
/// Job data block B: the head (two required pointers and the words after them, cleared after
/// use) and the result area the evaluation writes.
struct CreatureMotionBlockB {
    void* lead[2];
    uint64_t headWords[kCreatureMotionHeadWords];
    uint64_t result[kCreatureMotionResultWords];
};

using CreatureMotionListener = void (*)(tb::Scheduler::JobGroup* creatureJobs,
                                        CreatureMotionContext* context);
struct CreatureMotionListenerSet {
    CreatureMotionListener listeners[kCreatureMotionListenerCapacity];
    int32_t count;
};

/// A creature-motion list entry: the creature, its optional blocks and the listeners that are
/// taken (and cleared) when its jobs are submitted.
struct CreatureMotionEntry {
    void* creature;
    CreatureMotionBlockA* blockA;
    CreatureMotionBlockB* blockB;
    CreatureMotionListenerSet listeners;
};
struct CreatureMotionList {
    CreatureMotionEntry* entries;
    int32_t count;
};

/// What the creature movement code gives the jobs: its passes, the lists of the update slots
/// with the current slot, and the frame's creature job group. Read-only while jobs run.
struct CreatureMotionContext {
    void (*pass)(const CreatureMotionContext* context, void* const input[3], uint64_t* result);
    void (*prepare)(const CreatureMotionContext* context, CreatureMotionBlockB* block);
    void (*evaluate)(const CreatureMotionContext* context, CreatureMotionBlockB* block, uint64_t* result);
    CreatureMotionList* slots;
    int32_t slotCount;
    int32_t currentSlot;
    tb::Scheduler::JobGroup* creatureJobs;
    void* user;
};

/// For each entry of the current slot's list, in order: block A gives a CreatureMotion_JobA job,
/// block B a CreatureMotion_JobB job (appended to the creature job group), then the entry's
/// listeners are taken from it and each is called with the group and the context. The argument
/// is the creature update's and is not read. Jobs of an entry the group cannot hold are not
/// added (logged).
void CreatureMotion_SubmitJobs(CreatureMotionContext* context, void* argument);
/// All three inputs set: the result cleared, the pass run on the input, the inputs cleared, null.
/// Otherwise the context, nothing run.
void* CreatureMotion_JobA(CreatureMotionContext* context, CreatureMotionBlockA* block);
/// Both leading pointers set: the result cleared, the preparation then the evaluation run, the
/// head cleared. Otherwise nothing.
void CreatureMotion_JobB(CreatureMotionContext* context, CreatureMotionBlockB* block);
