/*
 * Carries one frame's draw jobs from launch to frame end through a single static FrameJobs record.
 * renLaunchFrameDrawJobs advances the render time, prepares the buckets and registers the frame as
 * a producer of the draw list; renViewsCollected gives that registration back, so the two have to
 * be called in pairs. renWaitFrameJobs joins part of the work early, and renEndFrameViews joins
 * the rest, finishes the list and clears the launched flag. Producer groups go through a deferred
 * list while submission is closed; the spin lock guards that list and its flag, nothing else.
 */
#include "render/ren/views/ren_frame_jobs.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/spin_lock.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"

#include <atomic>

namespace {

using tb::Scheduler::JobGroup;

constexpr int32_t kMaxFrameGroups = 32;
constexpr int32_t kMaxDeferredGroups = 16;
constexpr int32_t kStartedGroups = 4; // effect, core, second effect, navigation

struct FrameJobs {
    renFrameJobSteps steps;
    float renderTime = 0.0f;
    float timeStep = 0.0f; // this frame's step, 0 while held
    uint8_t selector = 0;
    bool launched = false;
    // Entries turn null once waited for, but groupCount keeps its value until renEndFrameViews, so
    // groups already joined still count towards the 32.
    JobGroup* groups[kMaxFrameGroups] = {};
    int32_t groupCount = 0;
    bool groupsLogged = false;
    JobGroup* started[kStartedGroups] = {};
    JobGroup* slotTable = nullptr;
    uint64_t finishedFrames = 0;
    // Producer groups waiting for submission to open, under the spin lock.
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    bool submissionOpen = true;
    JobGroup* deferred[kMaxDeferredGroups] = {};
    int32_t deferredCount = 0;
};

FrameJobs& Jobs() {
    static FrameJobs jobs;
    return jobs;
}

// Holds the flag for its scope. It is not re-entrant: taking it twice on one thread would spin
// forever, so renSetDrawSubmissionOpen closes its scope before it calls KickDeferred.
struct SpinGuard {
    explicit SpinGuard(std::atomic_flag& f) : flag(f) {
        while (flag.test_and_set(std::memory_order_acquire)) CpuPause();
    }
    ~SpinGuard() { flag.clear(std::memory_order_release); }
    std::atomic_flag& flag;
};

// Nulls the caller's pointer after the wait, so a later wait on the same place returns at once.
// renEndFrameViews relies on this for groups that renWaitFrameJobs has already joined.
void WaitAndForget(JobGroup*& group, bool help) {
    if (group == nullptr) return;
    // Without workers nobody else would run the group's jobs.
    group->Wait(help || Scheduler_GetWorkerCount() == 0);
    group = nullptr;
}

void SlotTableJob(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    if (Jobs().steps.slotTableJob != nullptr) Jobs().steps.slotTableJob();
}

void ReleaseListProducer(void*) {
    renDrawList().ReleaseProducer();
}

// The slot table's job group: a producer of the list until its job is done.
void StartSlotTableGroup(AtomicFrameAllocator* frame) {
    Jobs().slotTable = nullptr;
    // Each early return comes before AddProducer and leaves slotTable null, so the list is not
    // held for a group that will not run.
    if (frame == nullptr) return;
    void* memory = frame->Allocate(sizeof(JobGroup), alignof(JobGroup), "SlotTableGroup");
    if (memory == nullptr) return;
    JobGroup* group = JobGroup_Construct(memory, &frame->range, 40, 1, 1, false, nullptr);
    uint64_t entry = 0;
    JobEntry_Make(&entry, &SlotTableJob, 0);
    if (group->AppendJobs(&entry, 0, 0, 1, nullptr, 0) < 0) return;
    // The completion and the producer count are in place before the kick, because the group may
    // finish on a worker at once and its completion releases the producer.
    JobGroup_SetCompletion(group, &ReleaseListProducer, nullptr);
    renDrawList().AddProducer();
    Jobs().slotTable = group;
    renKickOrDeferJobGroup(group);
}

void KickDeferred() {
    FrameJobs& j = Jobs();
    // The groups are copied out under the lock and kicked after it is released, so other threads
    // do not spin for the length of the kicks.
    JobGroup* kick[kMaxDeferredGroups];
    int32_t count = 0;
    {
        SpinGuard guard(j.lock);
        for (int32_t i = 0; i < j.deferredCount; ++i) kick[count++] = j.deferred[i];
        j.deferredCount = 0;
    }
    for (int32_t i = 0; i < count; ++i) kick[i]->Kick();
}

bool Skipped(const renFrameView& v) {
    const auto* view = static_cast<const renView*>(v.view);
    return view != nullptr && view->skip != 0;
}

} // namespace

void renSetFrameJobSteps(const renFrameJobSteps& steps) {
    Jobs().steps = steps;
}

float renRenderTime() {
    return Jobs().renderTime;
}

void renResetRenderTime() {
    Jobs().renderTime = 0.0f;
    Jobs().selector = 0;
}

float renFrameTimeStep() {
    return Jobs().timeStep;
}

void renLaunchFrameDrawJobs(const renFrameClock& clock, AtomicFrameAllocator* frame) {
    FrameJobs& j = Jobs();
    j.timeStep = clock.hold ? 0.0f : clock.frameTime;
    // A changed selector wins over both hold and step: at time 5.0 with a step of 0.016 the time
    // becomes 0, and the next launch with the same selector makes it 0.016.
    if (clock.selector != j.selector) {
        j.selector = clock.selector;
        j.renderTime = 0.0f;
    } else if (!clock.hold) {
        j.renderTime += clock.frameTime;
    }
    const int32_t viewCount = renFrameViewCount();
    for (int32_t i = 0; i < viewCount; ++i) {
        renFrameView* v = renGetFrameView(i);
        v->bucket = nullptr;
        renBucketForView(v, nullptr); // null for kinds without a bucket and past 64 buckets
    }
    tb::DrawList& list = renDrawList();
    list.CreateProcessJob(frame);
    // The frame's registration keeps the producer count above zero until renViewsCollected, so a
    // neighbour's group that finishes early cannot start the processing while views are still
    // being collected.
    list.AddProducer();
    for (int32_t i = 0; i < renDrawBucketCount(); ++i) {
        renDrawBucket* bucket = renGetDrawBucket(i);
        const auto* view = static_cast<const renView*>(bucket->view);
        const Mat44 camera = view != nullptr ? view->camera : Mat44_Identity();
        for (int row = 0; row < 4; ++row) Vec4_Store(camera.r[row], &bucket->camera[row * 4]);
        bucket->cameraScale =
            view != nullptr && view->cameraRecord != nullptr ? view->cameraRecord->fovScale : 1.0f;
    }
    const renFrameJobSteps& s = j.steps;
    if (s.launchDrawJobs != nullptr) s.launchDrawJobs();
    // The positions matter: renWaitFrameJobs joins entries 0 and 2 by index, while 1 and 3 may run
    // on until renEndFrameViews.
    j.started[0] = s.startEffectJob != nullptr ? s.startEffectJob() : nullptr;
    j.started[1] = s.startCoreJob != nullptr ? s.startCoreJob() : nullptr;
    j.started[2] = s.startSecondEffectJob != nullptr ? s.startSecondEffectJob() : nullptr;
    if (s.startParticleJobs != nullptr) s.startParticleJobs();
    j.started[3] = s.startNavigationJob != nullptr ? s.startNavigationJob() : nullptr;
    StartSlotTableGroup(frame);
    j.launched = true;
}

bool renFrameDrawJobsLaunched() {
    return Jobs().launched;
}

void renViewsCollected() {
    const int32_t count = renFrameViewCount();
    for (int32_t i = 0; i < count; ++i) {
        renFrameView* v = renGetFrameView(i);
        if (renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(v->passId));
            slot != nullptr && slot->pass)
            slot->pass->BeginFrame(*v);
    }
    renDrawList().ReleaseProducer();
}

void renWaitFrameJobs() {
    FrameJobs& j = Jobs();
    for (int32_t i = 0; i < j.groupCount; ++i) WaitAndForget(j.groups[i], true);
    if (j.steps.waitParticleCounters != nullptr) j.steps.waitParticleCounters();
    if (j.steps.copyEffectRegistry != nullptr) j.steps.copyEffectRegistry();
    WaitAndForget(j.started[0], false);
    WaitAndForget(j.started[2], false);
}

void renEndFrameViews() {
    FrameJobs& j = Jobs();
    if (!j.launched) return; // nothing launched: the views were ended already, or never began
    if (j.steps.waitPendingDrawJobs != nullptr) j.steps.waitPendingDrawJobs();
    for (JobGroup*& group : j.started) WaitAndForget(group, true);
    for (int32_t i = 0; i < j.groupCount; ++i) WaitAndForget(j.groups[i], true);
    j.groupCount = 0;
    j.groupsLogged = false;
    j.launched = false;
    // A producer group still deferred would hold the list: it runs now.
    KickDeferred();
    // The deferred groups were kicked just above even if submission is closed; a slot table group
    // still held there would never let this wait end.
    WaitAndForget(j.slotTable, true);
    // They append entries while they hold a submitter: processing must not be forced under them.
    if (j.steps.waitSlotTableDrawJobs != nullptr) j.steps.waitSlotTableDrawJobs();
    renDrawList().Finish();
    const int32_t count = renFrameViewCount();
    for (int32_t i = 0; i < count; ++i) {
        renFrameView* v = renGetFrameView(i);
        if (Skipped(*v)) continue;
        if (renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(v->passId));
            slot != nullptr && slot->pass)
            slot->pass->EndFrame(*v);
    }
    ++j.finishedFrames;
    // Comes after Finish and the last EndFrame, so the draw items stay in place while the list and
    // the passes can still refer to them.
    renResetDrawItems();
}

// When the list is full the group is joined right here, so false for a non-null group means its
// jobs are already done.
bool renAddFrameJobGroup(JobGroup* group) {
    FrameJobs& j = Jobs();
    if (group == nullptr) return false;
    if (j.groupCount >= kMaxFrameGroups) {
        if (!j.groupsLogged)
            tb::DebugPrintf("renAddFrameJobGroup: %d groups listed this frame; waiting for this one now\n",
                            kMaxFrameGroups);
        j.groupsLogged = true;
        group->Wait(true); // refused from the list, but never left running past the frame
        return false;
    }
    j.groups[j.groupCount++] = group;
    return true;
}

int32_t renFrameJobGroupCount() {
    return Jobs().groupCount;
}

void renKickOrDeferJobGroup(JobGroup* group) {
    FrameJobs& j = Jobs();
    bool kickNow = true;
    {
        SpinGuard guard(j.lock);
        // With submission closed, groups 1 to 16 are stored and a 17th is kicked at once. The
        // choice is made under the lock, the kick outside it.
        if (!j.submissionOpen && j.deferredCount < kMaxDeferredGroups) {
            j.deferred[j.deferredCount++] = group;
            kickNow = false;
        }
    }
    // A full deferred list kicks at once rather than leave its group held.
    if (kickNow) group->Kick();
}

bool renTakeDeferredJobGroup(JobGroup* group) {
    FrameJobs& j = Jobs();
    SpinGuard guard(j.lock);
    for (int32_t i = 0; i < j.deferredCount; ++i)
        if (j.deferred[i] == group) {
            // Closing the gap keeps the kick order of the others. After true nothing here kicks
            // the group any more; that falls to the caller.
            for (int32_t k = i + 1; k < j.deferredCount; ++k) j.deferred[k - 1] = j.deferred[k];
            --j.deferredCount;
            return true;
        }
    return false;
}

void renSetDrawSubmissionOpen(bool open) {
    FrameJobs& j = Jobs();
    {
        SpinGuard guard(j.lock);
        // The flag changes before the list is emptied, so a group arriving in between is kicked
        // directly instead of being left in the list.
        j.submissionOpen = open;
    }
    if (open) KickDeferred();
}

int32_t renDeferredJobGroupCount() {
    FrameJobs& j = Jobs();
    SpinGuard guard(j.lock);
    return j.deferredCount;
}

uint64_t renFinishedFrameCount() {
    return Jobs().finishedFrames;
}
