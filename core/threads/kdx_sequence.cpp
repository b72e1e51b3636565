#include "core/threads/kdx_sequence.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/system/assert.h"
#include "core/threads/scheduler.h"

#include <new>

using namespace tb::Scheduler;

namespace {

struct KDXStage {
    JobGroup group;
    KDXStageLink link;
};

KDXStageLink* LinkOf(JobGroup* group) {
    return &reinterpret_cast<KDXStage*>(group)->link;
}

uint64_t RunTaskEntry() {
    uint64_t entry;
    JobEntry_Make(&entry, &KDXSequence_RunTask, 0);
    return entry;
}

} // namespace

KDXSequence::KDXSequence(uint32_t bytes)
    : currentGroup(nullptr), currentLink(nullptr), submitLock(nullptr), lastSubmitted(nullptr), size(bytes),
      frame(nullptr) {}

int32_t KDXSequence::Submit(kdx::Job::TaskRoutine routine, void* argument, uint32_t count, const char*) {
    if (count == 0) return 0;
    TB_ASSERT(currentGroup != nullptr, "a job sequence used before KDXSequence_Begin");
    if (currentGroup == nullptr) {
        for (uint32_t i = 0; i < count; ++i) routine(argument, i);
        return 0;
    }
    // A stage that is not kicked yet holds 256 tasks. Rather than overrun it, let the stages
    // before it finish: the last of them kicks it, and these tasks are then pushed at once.
    if (currentGroup->kicked.load() == 0 &&
        currentGroup->deferred.load() + count > int64_t{currentGroup->capacity}) {
        if (JobGroup* previous = currentLink->previous) {
            previous->Wait(true);
            // Its completion may still be on its way to the kick, on another thread's list.
            uint32_t cursor = 0;
            Backoff backoff;
            while (currentGroup->kicked.load() == 0)
                if (!Scheduler_RunOneJob(&cursor, currentGroup->priority)) backoff.Step();
        }
    }
    const uint64_t entry = RunTaskEntry();
    {
        ScopedSpinLock lock(submitLock, LockRank::kSequenceLink);
        if (currentGroup->kicked.load() != 0)
            currentGroup->AddJobs(&entry, reinterpret_cast<uint64_t>(routine),
                                  reinterpret_cast<uint64_t>(argument), count);
        else
            currentGroup->AppendJobs(&entry, reinterpret_cast<uint64_t>(routine),
                                     reinterpret_cast<uint64_t>(argument), count, nullptr, 0);
    }
    lastSubmitted = currentGroup;
    return 0;
}

int32_t KDXSequence::Barrier() {
    if (currentGroup == nullptr || JobGroup_IsIdle(currentGroup)) return 0; // later tasks join this stage
    JobGroup* group;
    KDXStageLink* link;
    if (!KDXSequence_NewStage(frame, &group, &link)) {
        // No stage to open: finishing this one keeps the order.
        Wait();
        return 0;
    }
    link->previous = currentGroup;
    currentLink->next.exchange(group);
    // The previous stage may have finished before it could see `next`: then kick here. The lock
    // and the kicked flag make it one kick whoever gets there first.
    if (JobGroup_IsIdle(currentGroup)) {
        ScopedSpinLock lock(&currentLink->lock, LockRank::kSequenceLink);
        if (group->kicked.load() == 0) group->Kick();
    }
    submitLock = &currentLink->lock;
    currentGroup = group;
    currentLink = link;
    return 0;
}

int32_t KDXSequence::Wait() {
    if (lastSubmitted != nullptr) {
        lastSubmitted->Wait(true);
        lastSubmitted = nullptr;
    }
    uint32_t cursor = 0;
    for (JobGroup* group = currentGroup; group != nullptr; group = LinkOf(group)->previous) {
        while (!JobGroup_IsDone(group)) {
            Scheduler_RunOneJob(&cursor, group->priority);
            CpuPause();
        }
    }
    return 0;
}

KDXSequenceFactory::~KDXSequenceFactory() {
    if (sequence != nullptr) DestroySequence(sequence);
}

int32_t KDXSequenceFactory::CreateSequence(kdx::Job::SequenceInterface** out, uint32_t bytes, uint32_t,
                                           uint32_t, uint32_t, const char*) {
    const size_t needed = bytes > sizeof(KDXSequence) ? bytes : sizeof(KDXSequence);
    void* memory = Mem_GlobalAlloc(needed, 8);
    if (memory == nullptr) {
        *out = nullptr;
        return -1;
    }
    sequence = new (memory) KDXSequence(bytes);
    *out = sequence;
    return 0;
}

int32_t KDXSequenceFactory::DestroySequence(kdx::Job::SequenceInterface* target) {
    if (target == nullptr) return 0;
    if (target == sequence) sequence = nullptr;
    target->~SequenceInterface();
    Mem_GlobalFree(target);
    return 0;
}

bool KDXSequence_Begin(KDXSequence* sequence, BumpRange* frame) {
    sequence->frame = frame != nullptr ? frame : JobGroup_FrameMemory();
    sequence->submitLock = nullptr;
    sequence->lastSubmitted = nullptr;
    if (!KDXSequence_NewStage(sequence->frame, &sequence->currentGroup, &sequence->currentLink)) {
        sequence->currentGroup = nullptr;
        sequence->currentLink = nullptr;
        return false;
    }
    sequence->currentGroup->kicked.store(1); // the first stage's tasks are pushed as they come
    return true;
}

void KDXSequence_Finish(KDXSequence* sequence) {
    sequence->Wait();
    sequence->currentGroup = nullptr;
    sequence->currentLink = nullptr;
    sequence->submitLock = nullptr;
    sequence->lastSubmitted = nullptr;
}

bool KDXSequence_NewStage(BumpRange* frame, JobGroup** group, KDXStageLink** link) {
    TB_ASSERT(frame != nullptr, "a job sequence stage asked of no frame memory");
    void* memory =
        frame != nullptr ? BumpRange_AllocLow(frame, sizeof(KDXStage), 16, "sequence stages") : nullptr;
    if (memory == nullptr) return false;
    auto* stage = new (memory) KDXStage();
    stage->group.Init(frame, 0, kKDXStageCapacity, 0, false, "Kinemotion");
    JobGroup_SetCompletion(&stage->group, &KDXSequence_OnStageDone, &stage->link);
    stage->link.previous = nullptr;
    stage->link.own = &stage->group;
    stage->link.next.store(nullptr);
    stage->link.lock = 0;
    stage->link.deferred = nullptr;
    *group = &stage->group;
    *link = &stage->link;
    return true;
}

void KDXSequence_RunTask(JobParams* params, uint64_t routine, uint64_t argument) {
    reinterpret_cast<kdx::Job::TaskRoutine>(routine)(reinterpret_cast<void*>(argument),
                                                     static_cast<uint32_t>(params->index));
}

namespace {

// Kicking a stage whose work is already done completes it at once, inside the kick: the stage
// after it would be kicked from within this one's lock, and so on down a chain of finished
// stages, one more lock held at each step. A completion reached inside another waits on this
// thread's list instead and runs once the outer one has let go of its lock.
thread_local KDXStageLink* t_deferredStages = nullptr;
thread_local bool t_inStageDone = false;

void KickNextIfDone(KDXStageLink* link) {
    JobGroup* next = link->next.load();
    if (next == nullptr || !JobGroup_IsIdle(link->own)) return;
    ScopedSpinLock lock(&link->lock, LockRank::kSequenceLink);
    if (next->kicked.load() == 0) next->Kick();
}

} // namespace

void KDXSequence_OnStageDone(void* user) {
    auto* link = static_cast<KDXStageLink*>(user);
    if (t_inStageDone) {
        link->deferred = t_deferredStages;
        t_deferredStages = link;
        return;
    }
    t_inStageDone = true;
    while (link != nullptr) {
        KickNextIfDone(link);
        link = t_deferredStages;
        if (link != nullptr) t_deferredStages = link->deferred;
    }
    t_inStageDone = false;
}
