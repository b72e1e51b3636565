// The frame's draw submission: the client lists the model server fills, the job groups that
// prepare and draw them (8 models, 4 static mesh sets, 32 decals a job), the counters whose last
// holder starts the next stage, the per-frame draw set-up shared by every model job, and the
// waits at the frame's end.
//
//   renSubmitPrepareJobs();        // frame start: the lists are full, frame blocks begin
//   renSetDrawViews(views, n);     // the frame's draw views (from its buckets)
//   renSetDrawViewDefaults();      // LOD defaults, then renSubmitDrawJobs
//   ...                            // the last submitter kicks the deferred groups; the draw
//                                  // list's processing starts with its last producer
//   renFinishFrameDraws();         // frame end: every group waited for
//   renResetFrameLists();          // after the hand-over
//
// Counters are atomic; a last-one test compares the value before the subtraction with 1. Group
// references are written by their creator and cleared only by a waiter on the main thread.
#pragma once

#include "core/math/mat44.h"

#include <atomic>
#include <cstdint>

struct renView;
struct renDrawBucket;
struct renDrawItem;
namespace tb::Scheduler {
class JobGroup;
}

/// A frame list of client references in frame memory.
struct renFrameClientList {
    void** items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t reserveHint = 0;
    uint32_t granularity = 64;
    uint32_t refused = 0; // appends without frame memory, since the last reset

    /// Grows to max(hint, count + n) rounded up to the granularity (from the thread's frame
    /// block, 64-aligned) when needed, then copies the references in. False (nothing appended,
    /// counted) without memory.
    bool Append(void* const* refs, uint32_t n);
    /// The frame-start reset: no array, hint = granularity x ceil(((capacity + count) / 2) /
    /// granularity).
    void Reset();
};
renFrameClientList& renFrameModelList();
renFrameClientList& renFrameStaticMeshList();
/// Fisher-Yates with the Park-Miller generator (x = x * 48271 mod 2^31 - 1 from 1): element i,
/// from count - 1 down to 1, swaps with element ((i + 1) * x) >> 32.
void renShuffleClientList(void** items, uint32_t count);

/// A draw view of the frame: a render view that a pass draws objects for.
struct renDrawView {
    const renView* view = nullptr;
    const renView* lodView = nullptr;  // null: the view chooses its own levels of detail
    const float* cameraView = nullptr; // the camera's view record (its draw scale); null: 1
    const renDrawBucket* bucket = nullptr;
    uint64_t mask = 0; // the layers it draws
    Mat44 lodMatrix = Mat44_Identity();
    float lodScale = 1.0f;
    uint32_t frameViewIndex = 0;
    uint32_t passBit = 0;
};
constexpr int32_t kRenMaxDrawViews = 64;
/// The frame's draw views (at most 64; later ones refused and logged).
void renSetDrawViews(const renDrawView* views, int32_t count);
/// One per draw bucket of the frame, in order.
void renCollectDrawViews();
int32_t renDrawViewCount();
renDrawView* renGetDrawView(int32_t index);

/// One per distinct render view among the draw views.
struct renModelViewRecord {
    int32_t viewId;
    uint8_t mainId; // the id is 0
    uint8_t secondary;
    uint8_t viewFlags[2];
    Mat44 lodMatrix;
    Mat44 matrices[2]; // the render view's projection and view
    int32_t integers[2];
    uint64_t mask; // the draw views' masks ORed together
    float projectionScale;
    float drawScale;
    uint32_t renderWidth;
    Vec4 clipPlanes[15];
    int32_t clipPlaneCount;
    uint32_t cascadeMask;
};
/// One per distinct LOD viewpoint.
struct renModelViewpoint {
    uint64_t viewMask; // bit i: view record i uses it
    float position[4];
    float negatedForward[4];
    float lodScale;
    int32_t viewId;
};
struct renModelDrawSetup {
    int32_t viewCount;
    renModelViewRecord* views;
    int32_t viewpointCount;
    int32_t viewIdLimit; // highest view id + 1
    renModelViewpoint* viewpoints;
};
/// From the frame's draw views, in the worker's frame memory; null without memory.
renModelDrawSetup* renBuildModelDrawSetup();
/// The LOD scale of the main view's viewpoint while photo mode is active (1.0 at start).
void renSetPhotoMode(bool active, float lodScale);
/// The global switch that turns a cascade mask of 1 into 2.
void renSetCascadeSwitch(bool on);

// The frame's steps.
void renSubmitPrepareJobs();
void renSubmitDrawJobs();
/// Per draw view: LOD matrix identity and scale 1, or its LOD view's camera rows and
/// field-of-view scale; then renSubmitDrawJobs.
void renSetDrawViewDefaults();
/// The model and static-mesh draw groups and their follow-ups: on the main thread waited for
/// (helping) and forgotten, elsewhere waited for without running other jobs and kept.
void renWaitPendingDrawJobs();
/// The decal draw group and its follow-up, the same way: the slot table's job kicks them, so
/// the frame waits for them once that job is done and before the draw list is processed.
void renWaitDecalDrawJobs();
/// The prepare groups, their follow-ups, the frame blocks and the provider groups.
void renWaitPrepareJobs();
/// The same, then the render job counters, and the frame's region table into its previous copy.
void renWaitPrepareJobsAndSnapshot();
/// The frame's end (main thread): every draw group waited for and forgotten.
void renFinishFrameDraws();
/// The frame-start reset of both lists; the draw views are gone.
void renResetFrameLists();

// Job entry points and helpers.
void renDrawSubmitterDone();
void renModelDrawJobsDone();
void renFrameBlockProducerDone();
void renKickDeferredGroups();
/// Holds the group until the last submitter is done (kicked at once after that); past 32
/// groups it is kicked at once (logged).
void renDeferGroupKick(tb::Scheduler::JobGroup* group);
void renRunDrawProvider(uint32_t index);
void renDecalDrawJob(uint32_t first, uint32_t count);
uint32_t renAppendModelDrawJobs(tb::Scheduler::JobGroup* group, const renModelDrawSetup* setup);
uint32_t renAppendStaticDrawJobs(tb::Scheduler::JobGroup* group, const renModelDrawSetup* setup);
uint32_t renAppendModelPrepareJobs(tb::Scheduler::JobGroup* group);
uint32_t renAppendStaticPrepareJobs(tb::Scheduler::JobGroup* group);
uint32_t renAppendDecalJobs(tb::Scheduler::JobGroup* group, uint32_t decals);
/// The frame's draw item at index, or null while there are no draw views.
renDrawItem* renGetFrameDrawItem(uint32_t index);

/// Draw providers: called once a frame each, in a job of their own.
using renDrawProviderFn = void (*)(renDrawItem* items, const renDrawView* views, int32_t viewCount,
                                   void* data);
constexpr int32_t kRenMaxDrawProviders = 32;
/// False (logged) when 32 are registered.
bool renRegisterDrawProvider(renDrawProviderFn callback, void* data);
void renClearDrawProviders();

/// The frame's region table (32-byte entries) that the snapshot copies.
void renSetRegionTables(const void* current, void* previous, uint32_t entries);

/// What tests and the frame read back.
struct renDrawSubmitCounters {
    int64_t pendingSubmitters;
    int64_t blendShapeProducers;
    int32_t deferredKicks;     // groups waiting in the deferred-kick list
    uint32_t deferredKickRuns; // renKickDeferredGroups calls since the last reset
    uint32_t modelJobs, staticJobs, decalJobs, providerJobs;
    bool prepared, drawSubmitted;
    bool modelDrawPending; // the model draw group is still referenced
};
renDrawSubmitCounters renDrawSubmit_Counters();
/// Everything back to the start (tests): no groups, no counts.
void renDrawSubmit_Reset();
/// After the frame's hand-over and by the restart task: the counters back to zero and the
/// frame lists reset. Main thread, no draw groups pending.
void renDrawSubmit_ResetCounters();
/// The frame's early kick of the groups waiting in the deferred-kick list (later deferrals
/// still wait for the last submitter).
void renKickDeferredGroupList();
