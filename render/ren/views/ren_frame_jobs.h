// The frame's job flow around the draw list. Once the views are appended the frame launches its
// draw jobs: the views get their draw buckets, the list's processing job is created with the
// frame as its first producer, the neighbours' jobs start and the GPU slot table's job joins as
// a producer. Once the views are collected the frame releases; the last release starts the sort
// and the chunk recording on a worker while the main thread goes on. The frame end waits for
// all of it and empties the list.
//
//   renBuildFrameViews(shape);
//   renLaunchFrameDrawJobs(clock, frame);
//   renFinishFrameViews();   // frame jobs waited, main view current, views collected
//   ...                      // the chunks record on the workers meanwhile
//   renEndFrameViews();      // everything waited; EndFrame of each shown view
#pragma once

#include <cstdint>

class AtomicFrameAllocator;
namespace tb::Scheduler {
class JobGroup;
}

/// The neighbours' parts of the flow; a null step does nothing. Starters that return a group
/// hand it to the frame, which waits for it and forgets it at the end.
struct renFrameJobSteps {
    void (*launchDrawJobs)() = nullptr; // model and static-mesh jobs; their groups: renAddFrameJobGroup
    tb::Scheduler::JobGroup* (*startEffectJob)() = nullptr;
    tb::Scheduler::JobGroup* (*startCoreJob)() = nullptr;
    tb::Scheduler::JobGroup* (*startSecondEffectJob)() = nullptr;
    void (*startParticleJobs)() = nullptr;
    tb::Scheduler::JobGroup* (*startNavigationJob)() = nullptr;
    void (*slotTableJob)() = nullptr; // runs in the slot table's producer group
    void (*waitPendingDrawJobs)() = nullptr;
    void (*waitSlotTableDrawJobs)() = nullptr; // draw groups the slot table's job kicks
    void (*waitParticleCounters)() = nullptr;  // the particle jobs' four counters
    void (*copyEffectRegistry)() = nullptr;    // the effect-object registry into its GPU copy
};
void renSetFrameJobSteps(const renFrameJobSteps& steps);

/// What the render time advances by.
struct renFrameClock {
    float frameTime = 0.0f; // seconds
    bool hold = false;      // either of the hold flags: the render time stands still
    uint8_t selector = 0;   // a change of this byte restarts the render time at 0
};
float renRenderTime();
/// The step the last launch was given: its frame time, or 0 while either hold flag is set.
float renFrameTimeStep();
/// Time 0 and selector 0 (game-flow resets).
void renResetRenderTime();

/// Once a frame after the views are appended: render time, draw buckets, the processing job
/// (in `frame`) with the frame as a producer, camera matrices of the buckets, the neighbours'
/// jobs, the slot table's producer group (kicked now while submission is open, else deferred).
void renLaunchFrameDrawJobs(const renFrameClock& clock, AtomicFrameAllocator* frame);
bool renFrameDrawJobsLaunched();
/// BeginFrame of every view's pass in order, then the frame's producer release (the last
/// release kicks the processing job).
void renViewsCollected();
/// Waits (helping) for the frame's draw-job groups and the particle counters and forgets them,
/// copies the effect-object registry, then waits for the two effect jobs.
void renWaitFrameJobs();
/// The frame end: pending draw jobs, the four started groups, the list's processing and chunk
/// jobs (the list emptied), then EndFrame of every view that is not skipped. Does nothing
/// unless the frame's jobs were launched.
void renEndFrameViews();
/// Appends a draw-job group the frame waits for; false (logged) when 32 are listed already.
bool renAddFrameJobGroup(tb::Scheduler::JobGroup* group);
int32_t renFrameJobGroupCount();

/// While submission is closed, producer groups wait in a deferred list; opening kicks them.
void renSetDrawSubmissionOpen(bool open);
/// Kicks `group` now while submission is open, else defers it until it opens (at once when the
/// deferred list is full).
void renKickOrDeferJobGroup(tb::Scheduler::JobGroup* group);
/// Takes `group` out of the deferred list; false when it is not there.
bool renTakeDeferredJobGroup(tb::Scheduler::JobGroup* group);
int32_t renDeferredJobGroupCount();

/// Frames ended by renEndFrameViews.
uint64_t renFinishedFrameCount();
