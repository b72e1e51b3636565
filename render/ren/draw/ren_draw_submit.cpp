/*
 * Runs a frame's draw submission as a chain of job groups, each paired with a follow-up group that
 * its completion kicks. Client lists are cut into batches for prepare jobs, then for draw jobs
 * that share one set-up built from the draw views; providers and decals get groups of their own.
 * All of it lives in one static state, where atomic counters let the last finishing submitter kick
 * the deferred groups and release the draw list. Prepare comes before submit, and the finishing
 * step waits for the groups and clears the once-a-frame flags, without which the next frame would
 * submit nothing.
 */
#include "render/ren/draw/ren_draw_submit.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/spin_lock.h"
#include "core/threads/thread.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_area_flag.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <atomic>
#include <cstring>

class renModel;
class renStaticMesh;

namespace rendrawsubmit {

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;

// Batch sizes serve both as the divisor for the job count and as the stride of the first index
// each job receives, so an append and its job body must use the same constant.
constexpr uint32_t kModelsPerJob = 8;
constexpr uint32_t kStaticPerJob = 4;
constexpr uint32_t kDecalsPerJob = 32;
constexpr int32_t kDeferredKickCapacity = 32;

struct Provider {
    renDrawProviderFn callback;
    void* data;
};

// The group pointers refer to frame memory, so they must be dropped by the frame's end. The two
// lists and the view table are read by running jobs without a lock and must not change while
// groups are in flight.
struct State {
    renFrameClientList models;
    renFrameClientList statics;
    renDrawView views[kRenMaxDrawViews];
    int32_t viewCount = 0;
    bool viewsLogged = false;
    // Groups and their follow-ups, written by the creator, cleared by a main-thread waiter.
    JobGroup* modelPrepare = nullptr;
    JobGroup* modelPrepareFollow = nullptr;
    JobGroup* staticPrepare = nullptr;
    JobGroup* staticPrepareFollow = nullptr;
    JobGroup* modelDraw = nullptr;
    JobGroup* modelDrawFollow = nullptr;
    JobGroup* staticDraw = nullptr;
    JobGroup* staticDrawFollow = nullptr;
    JobGroup* providers = nullptr;
    JobGroup* providersFollow = nullptr;
    JobGroup* decals = nullptr;
    JobGroup* decalsFollow = nullptr;
    // Holds on the deferred kick: one for renSubmitDrawJobs itself and one for each draw, provider
    // or decal group that got jobs.
    std::atomic<int64_t> pendingSubmitters{0};
    std::atomic<int64_t> blendShapeProducers{0};
    std::atomic<uint32_t> deferredKickRuns{0};
    // Guards the deferred array, its count and the kicked flag together, so a group is either
    // stored before the list is emptied or sees the flag.
    sysSpinLock deferredLock = 0;
    JobGroup* deferred[kDeferredKickCapacity] = {};
    int32_t deferredCount = 0;
    bool deferredKicked = false; // the last submitter is done: later deferrals kick at once
    Provider providerTable[kRenMaxDrawProviders] = {};
    int32_t providerCount = 0;
    renModelDrawSetup* setup = nullptr;
    // Append results of the latest submission, read back through renDrawSubmit_Counters; zero
    // means the group had no work or its append failed.
    uint32_t modelJobs = 0, staticJobs = 0, decalJobs = 0, providerJobs = 0;
    bool prepared = false;
    bool drawSubmitted = false;
    bool photoMode = false;
    float photoModeLodScale = 1.0f;
    bool cascadeSwitch = false;
    const void* regionCurrent = nullptr;
    void* regionPrevious = nullptr;
    uint32_t regionEntries = 0;
};

// Built on first use, so a call made during static initialisation already finds a constructed
// state.
State& S() {
    static State state;
    return state;
}

// Places the group in the frame's bump memory; nothing here frees it, and null means that memory
// is unavailable or used up.
JobGroup* NewGroup(uint32_t capacity) {
    BumpRange* frame = JobGroup_FrameMemory();
    if (frame == nullptr) return nullptr;
    void* memory = BumpRange_AllocLow(frame, sizeof(JobGroup), alignof(JobGroup), "DrawSubmitGroup");
    if (memory == nullptr) return nullptr;
    return JobGroup_Construct(memory, frame, 0, capacity, 1, false, nullptr);
}

// The group and its follow-up, which its completion kicks; null when frame memory ran out.
bool NewGroupPair(uint32_t capacity, uint32_t followJobs, JobGroup** group, JobGroup** follow) {
    *group = NewGroup(capacity);
    *follow = *group != nullptr ? NewGroup(followJobs) : nullptr;
    // Both pointers are set or both are null, so callers need to test just one result. The first
    // group's bytes simply stay in frame memory.
    if (*follow == nullptr) {
        *group = nullptr;
        return false;
    }
    // The follow-up starts when the group completes, which is what makes its jobs a reliable place
    // to release counters.
    JobGroup_SetCompletion(*group, &KickGroupIfNotKicked, *follow);
    return true;
}

void AddFollowJob(JobGroup* follow, tb::Scheduler::JobRoutine routine) {
    uint64_t entry = 0;
    JobEntry_Make(&entry, routine, 0);
    follow->AppendJobs(&entry, 0, 0, 1, nullptr, 0);
}

// Rounds up so that a partial batch still gets a job: 20 models at 8 a job give 27 / 8 = 3 jobs,
// and 0 models give none.
uint32_t Jobs(uint32_t count, uint32_t per) {
    return (count + per - 1) / per;
}

void Wait(JobGroup* group, bool help) {
    // Without workers nobody else would run the group's jobs.
    if (group != nullptr) group->Wait(help || Scheduler_GetWorkerCount() == 0);
}
// Lets the waiting thread help with jobs, then nulls the caller's pointer through the reference,
// so a second wait on the same group returns at once.
void WaitAndForget(JobGroup*& group) {
    Wait(group, true);
    group = nullptr;
}

// With a count of 3, three calls see 3, 2 and 1, and just the last returns true. The
// acquire-release order lets that caller see what the earlier ones wrote before they let go.
bool LastOf(std::atomic<int64_t>& counter) {
    return counter.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// Job bodies: data carries the first list index of the job's batch.
template <class T>
T* const* Batch(const renFrameClientList& list, const JobParams* p, uint32_t per, uint32_t* n) {
    // The index must lie below the list's count, or the subtraction for the batch length would
    // wrap. With 20 models the third job starts at 16 and gets min(8, 4) = 4.
    const auto first = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->data));
    *n = std::min(per, list.count - first);
    // The list holds untyped pointers and the job chooses the type here, so models and static
    // meshes must never be mixed in one list.
    return reinterpret_cast<T* const*>(list.items + first);
}
void ModelPrepareJob(JobParams* p, uint64_t, uint64_t) {
    uint32_t n = 0;
    renModel* const* models = Batch<renModel>(S().models, p, kModelsPerJob, &n);
    if (renModelHooks().prepareModels != nullptr) renModelHooks().prepareModels(models, n);
}
void ModelDrawJob(JobParams* p, uint64_t, uint64_t) {
    uint32_t n = 0;
    renModel* const* models = Batch<renModel>(S().models, p, kModelsPerJob, &n);
    FrameBlockAllocator::Sync();
    if (renModelHooks().drawModels != nullptr)
        renModelHooks().drawModels(models, n, static_cast<const renModelDrawSetup*>(p->context));
}
void StaticPrepareJob(JobParams* p, uint64_t, uint64_t) {
    uint32_t n = 0;
    renStaticMesh* const* meshes = Batch<renStaticMesh>(S().statics, p, kStaticPerJob, &n);
    if (renModelHooks().prepareStaticMeshes != nullptr) renModelHooks().prepareStaticMeshes(meshes, n);
}
void StaticDrawJob(JobParams* p, uint64_t, uint64_t) {
    uint32_t n = 0;
    renStaticMesh* const* meshes = Batch<renStaticMesh>(S().statics, p, kStaticPerJob, &n);
    FrameBlockAllocator::Sync();
    if (renModelHooks().drawStaticMeshes != nullptr)
        renModelHooks().drawStaticMeshes(meshes, n, static_cast<const renModelDrawSetup*>(p->context));
}
void ProviderJob(JobParams* p, uint64_t, uint64_t) {
    renRunDrawProvider(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->data)));
}
// Unlike the list jobs, this one takes its range from the two job arguments, because
// renAppendDecalJobs appends each range explicitly.
void DecalJob(JobParams*, uint64_t first, uint64_t count) {
    renDecalDrawJob(static_cast<uint32_t>(first), static_cast<uint32_t>(count));
}
void SubmitterDoneJob(JobParams*, uint64_t, uint64_t) {
    renDrawSubmitterDone();
}
void ModelDrawsDoneJob(JobParams*, uint64_t, uint64_t) {
    renModelDrawJobsDone();
}
void FrameBlockDoneJob(JobParams*, uint64_t, uint64_t) {
    renFrameBlockProducerDone();
}

// Job k receives k * per as its data, which Batch reads as a list index and ProviderJob as a table
// index. Returns 0 for a null group, an empty list or a failed append, and callers then take no
// counter holds.
uint32_t AppendStrided(JobGroup* group, tb::Scheduler::JobRoutine routine, uint32_t count, uint32_t per,
                       const void* context) {
    if (group == nullptr || count == 0) return 0;
    uint64_t entry = 0;
    JobEntry_Make(&entry, routine, 0);
    const uint32_t jobs = Jobs(count, per);
    if (group->AppendJobsStrided(entry, jobs, static_cast<int32_t>(per), const_cast<void*>(context), 0) < 0)
        return 0;
    return jobs;
}

// Raises the local count and the hook's count together; renModelDrawJobsDone lowers both, so the
// two calls have to stay paired.
void BlendShapeAddProducer() {
    S().blendShapeProducers.fetch_add(1, std::memory_order_acq_rel);
    if (renModelHooks().blendShapeAddProducer != nullptr) renModelHooks().blendShapeAddProducer();
}

// A draw group with its follow-up: the model and static rows of the table.
void SubmitDrawRow(JobGroup** group, JobGroup** follow, uint32_t count, uint32_t per,
                   uint32_t (*append)(JobGroup*, const renModelDrawSetup*), const renModelDrawSetup* setup,
                   uint32_t* jobs) {
    State& s = S();
    *jobs = 0;
    // The follow-up is sized for exactly the two jobs added below. Without frame memory the row is
    // skipped and no counter is touched.
    if (!NewGroupPair(Jobs(count, per), 2, group, follow)) return;
    *jobs = append(*group, setup);
    // The holds are taken before the group is handed to the frame blocks. Taken later, a fast
    // group could finish first and its follow-up would release holds that did not exist yet. An
    // empty row takes none, since no follow-up job would give them back.
    if (*jobs > 0) {
        BlendShapeAddProducer();
        renDrawList().AddProducer();
        AddFollowJob(*follow, &ModelDrawsDoneJob);
        s.pendingSubmitters.fetch_add(1, std::memory_order_acq_rel);
        AddFollowJob(*follow, &SubmitterDoneJob);
    }
    // Held until the objects' frame blocks exist.
    renFrameBlocks_AddDependent(*group);
}

// Kicks the listed groups in order and empties the list; `closed` makes later deferrals of the
// frame kick at once.
void KickDeferredList(bool closed) {
    State& s = S();
    JobGroup* kick[kDeferredKickCapacity];
    int32_t count = 0;
    {
        ScopedSpinLock guard(&s.deferredLock, LockRank::kRenDeferredKicks);
        std::copy_n(s.deferred, s.deferredCount, kick);
        count = s.deferredCount;
        s.deferredCount = 0;
        s.deferredKicked = closed;
    }
    for (int32_t i = 0; i < count; ++i) kick[i]->Kick();
}

// Falls back to the draw view's own render view, so the result is non-null whenever that view is
// set; the set-up skips draw views without one.
const renView* LodSource(const renDrawView& v) {
    return v.lodView != nullptr ? v.lodView : v.view;
}

} // namespace rendrawsubmit

using namespace rendrawsubmit;

// Client lists

bool renFrameClientList::Append(void* const* refs, uint32_t n) {
    if (n == 0) return true;
    // The sum is taken in 64 bits so that a large count cannot wrap and pass for fitting.
    if (uint64_t{count} + n > capacity) {
        const uint32_t g = granularity != 0 ? granularity : 1;
        const uint64_t want = std::max<uint64_t>(reserveHint, uint64_t{count} + n);
        // Rounds up to whole granules: an empty list with no hint and granularity 64 that appends
        // 70 references asks for 128. The hint just raises the first allocation and does not limit
        // the list.
        const uint64_t rounded = (want + g - 1) / g * g;
        // The allocator is given a 32-bit byte size, so a larger array is refused before the
        // multiplication could be cut short.
        if (rounded > UINT32_MAX / sizeof(void*)) {
            ++refused;
            return false;
        }
        FrameBlockAllocator::Sync();
        auto* grown = static_cast<void**>(FrameBlockAllocator::Alloc(uint32_t(rounded * sizeof(void*)), 64));
        if (grown == nullptr) {
            ++refused;
            return false;
        }
        // The old array is left in frame memory. A pointer to it taken earlier no longer follows
        // the list after growth.
        if (count > 0) std::memcpy(grown, items, sizeof(void*) * count);
        items = grown;
        capacity = static_cast<uint32_t>(rounded);
    }
    std::memcpy(items + count, refs, sizeof(void*) * n);
    count += n;
    return true;
}

// The next reserve is halfway between what was allocated and what was used, so an oversized list
// shrinks over several frames: capacity 256 with 10 used gives 133, rounded to 192. The items are
// forgotten, not freed, because they belong to the old frame's memory.
void renFrameClientList::Reset() {
    const uint32_t g = granularity != 0 ? granularity : 1;
    const uint32_t mean = static_cast<uint32_t>((uint64_t{capacity} + count) / 2);
    reserveHint = (mean + g - 1) / g * g;
    items = nullptr;
    count = 0;
    capacity = 0;
    refused = 0;
}

renFrameClientList& renFrameModelList() {
    return S().models;
}
renFrameClientList& renFrameStaticMeshList() {
    return S().statics;
}

// The seed restarts at 1 on each call, so the same list length gives the same swaps. The generator
// stays below 2^31, which keeps j at or below i and inside the array. Lists of zero or one element
// are left alone, so null items are fine with a zero count.
void renShuffleClientList(void** items, uint32_t count) {
    uint64_t x = 1;
    for (uint32_t i = count; i-- > 1;) {
        x = x * 48271u % 2147483647u;
        const uint64_t j = (uint64_t{i} + 1) * x >> 32;
        std::swap(items[i], items[j]);
    }
}

// Clearing the logged flag here limits the too-many-views message to one per reset rather than one
// per call.
void renResetFrameLists() {
    State& s = S();
    s.models.Reset();
    s.statics.Reset();
    s.viewCount = 0;
    s.viewsLogged = false;
}

// Draw views

void renSetDrawViews(const renDrawView* views, int32_t count) {
    State& s = S();
    if (count > kRenMaxDrawViews) {
        if (!s.viewsLogged)
            tb::DebugPrintf("renSetDrawViews: %d draw views; the first %d are drawn\n", count,
                            kRenMaxDrawViews);
        s.viewsLogged = true;
        count = kRenMaxDrawViews;
    }
    // A negative count becomes zero, so the copy never gets a negative length; the array passed in
    // must hold at least the clamped number of views.
    s.viewCount = std::max(count, 0);
    std::copy_n(views, s.viewCount, s.views);
}

// Rebuilds the table from the draw buckets, up to its capacity; the LOD fields are left at their
// defaults for renSetDrawViewDefaults to work from.
void renCollectDrawViews() {
    State& s = S();
    s.viewCount = 0;
    const int32_t buckets = std::min(renDrawBucketCount(), kRenMaxDrawViews);
    for (int32_t i = 0; i < buckets; ++i) {
        const renDrawBucket* bucket = renGetDrawBucket(i);
        renDrawView& v = s.views[s.viewCount++];
        // Slots are reused between frames, so the reset clears LOD and camera pointers that the
        // assignments below do not write.
        v = renDrawView{};
        // The bucket's own view: a custom target's box, else the current view.
        v.view = static_cast<const renView*>(bucket->view);
        v.bucket = bucket;
        v.mask = static_cast<uint32_t>(bucket->mask);
        v.frameViewIndex = static_cast<uint32_t>(bucket->sequence);
        v.passBit = static_cast<uint32_t>(bucket->shaderSlot);
    }
}

int32_t renDrawViewCount() {
    return S().viewCount;
}
// Returns a pointer into the shared table, so changes made through it reach the next set-up; the
// slot is overwritten when the views are set or collected again.
renDrawView* renGetDrawView(int32_t index) {
    State& s = S();
    return index >= 0 && index < s.viewCount ? &s.views[index] : nullptr;
}

// The draw set-up

void renSetPhotoMode(bool active, float lodScale) {
    S().photoMode = active;
    S().photoModeLodScale = lodScale;
}
void renSetCascadeSwitch(bool on) {
    S().cascadeSwitch = on;
}

// Works in two passes: the first merges draw views into one record per render view id, the second
// merges their LOD sources into viewpoints that point back at those records by bit. The result
// lives in frame memory and copies the view data, so later changes to the draw views do not reach
// it.
renModelDrawSetup* renBuildModelDrawSetup() {
    State& s = S();
    BumpRange* frame = JobGroup_FrameMemory();
    if (frame == nullptr) return nullptr;
    const int32_t n = s.viewCount;
    auto* setup = static_cast<renModelDrawSetup*>(
        BumpRange_AllocLow(frame, sizeof(renModelDrawSetup), alignof(renModelDrawSetup), "ModelDrawSetup"));
    // At least one element is requested even for zero views, so null means a failed allocation and
    // a frame without views still gets a valid, empty set-up.
    auto* views = static_cast<renModelViewRecord*>(BumpRange_AllocLow(
        frame, sizeof(renModelViewRecord) * std::max(n, 1), alignof(renModelViewRecord), "ModelViewRecords"));
    auto* points = static_cast<renModelViewpoint*>(BumpRange_AllocLow(
        frame, sizeof(renModelViewpoint) * std::max(n, 1), alignof(renModelViewpoint), "ModelViewpoints"));
    if (setup == nullptr || views == nullptr || points == nullptr) return nullptr;
    *setup = renModelDrawSetup{0, views, 0, 0, points};
    // Clears the lowest bit to make the width even: 1281 becomes 1280.
    const uint32_t renderWidth = renRenderWidth() & ~1u;
    // Maps each draw view to its record, with -1 for one that has no render view; the second pass
    // relies on this to skip it.
    int32_t viewRecordOf[kRenMaxDrawViews];
    for (int32_t i = 0; i < n; ++i) {
        const renDrawView& d = s.views[i];
        if (d.view == nullptr) {
            viewRecordOf[i] = -1;
            continue;
        }
        const renView& v = *d.view;
        int32_t r = 0;
        while (r < setup->viewCount && views[r].viewId != v.viewId) ++r;
        viewRecordOf[i] = r;
        // A repeated view id adds just its layers: masks 0x1 and 0x4 become 0x5. The LOD matrix
        // and draw scale stay those of the first draw view with that id, so the order of the table
        // matters.
        if (r < setup->viewCount) {
            views[r].mask |= d.mask;
            continue;
        }
        renModelViewRecord& out = views[setup->viewCount++];
        std::memset(static_cast<void*>(&out), 0, sizeof out);
        out.viewId = v.viewId;
        out.mainId = v.viewId == 0 ? 1 : 0;
        out.secondary = v.secondary;
        out.viewFlags[0] = v.viewFlags[0];
        out.viewFlags[1] = v.viewFlags[1];
        out.lodMatrix = d.lodMatrix;
        out.matrices[0] = v.projection;
        out.matrices[1] = v.view;
        out.integers[0] = v.params.integers[0];
        out.integers[1] = v.params.integers[1];
        out.mask = d.mask;
        // Keeps the magnitude alone, so a projection with a negative scale gives the same value as
        // its positive twin.
        out.projectionScale = v.projectionScale < 0.0f ? -v.projectionScale : v.projectionScale;
        out.drawScale = d.cameraView != nullptr ? renDrawScaleA(d.cameraView) : 1.0f;
        out.renderWidth = renderWidth;
        // Clamped before the copy, so a bad count can neither overrun the record's array nor give
        // a negative length.
        out.clipPlaneCount = std::clamp(v.clipPlaneCount, 0, kRenMaxClipPlanes);
        std::copy_n(v.clipPlanes, out.clipPlaneCount, out.clipPlanes);
        // The range test keeps the shift defined: index 3 gives 8, while a negative index or one
        // of 32 and up gives 0. With the switch on, index 0 gives 2 instead of 1.
        uint32_t cascade = v.cascadeIndex >= 0 && v.cascadeIndex < 32 ? 1u << v.cascadeIndex : 0u;
        if (s.cascadeSwitch && cascade == 1) cascade = 2;
        out.cascadeMask = cascade;
        // One past the highest id, so ids 0, 3 and 7 give 8, enough to size a table indexed by
        // view id.
        setup->viewIdLimit = std::max(setup->viewIdLimit, v.viewId + 1);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (viewRecordOf[i] < 0) continue;
        const renDrawView& d = s.views[i];
        const renView& source = *LodSource(d);
        int32_t p = 0;
        while (p < setup->viewpointCount && points[p].viewId != source.viewId) ++p;
        // Views sharing a LOD source share one viewpoint, and its scale comes from the first draw
        // view that reached it.
        if (p == setup->viewpointCount) {
            renModelViewpoint& out = points[setup->viewpointCount++];
            out = renModelViewpoint{};
            out.viewId = source.viewId;
            Vec4_Store(source.camera.r[3], out.position);
            Vec4_Store(Vec4_Neg(source.camera.r[2]), out.negatedForward);
            out.lodScale = d.lodScale;
        }
        // The bit is the record's index, not the draw view's: a viewpoint used by records 0 and 2
        // has the mask 5.
        if (viewRecordOf[i] < 64) points[p].viewMask |= uint64_t{1} << viewRecordOf[i];
        // Written after the merge and not just on creation, so the photo scale wins even when
        // another view created the viewpoint. Other views sharing that viewpoint get the scale
        // too.
        if (s.photoMode && d.view->viewId == 0) points[p].lodScale = s.photoModeLodScale;
    }
    return setup;
}

// The frame's steps

void renSubmitPrepareJobs() {
    State& s = S();
    if (s.prepared) return; // once a frame
    s.prepared = true;
    renUpdateSpecialAreaFlag();
    renFrameBlocks_BeginFrame();

    renShuffleClientList(s.models.items, s.models.count);
    if (NewGroupPair(Jobs(s.models.count, kModelsPerJob), 1, &s.modelPrepare, &s.modelPrepareFollow) &&
        renAppendModelPrepareJobs(s.modelPrepare) > 0) {
        // One more frame-block hold for this group, given back by its follow-up job. It is taken
        // before the kick at the end of the function, so the release cannot come first.
        renFrameBlocks_BeginFrame();
        AddFollowJob(s.modelPrepareFollow, &FrameBlockDoneJob);
    }
    renShuffleClientList(s.statics.items, s.statics.count);
    if (NewGroupPair(Jobs(s.statics.count, kStaticPerJob), 1, &s.staticPrepare, &s.staticPrepareFollow) &&
        renAppendStaticPrepareJobs(s.staticPrepare) > 0) {
        renFrameBlocks_BeginFrame();
        AddFollowJob(s.staticPrepareFollow, &FrameBlockDoneJob);
    }
    // An empty group is kicked as well, because renWaitPrepareJobs waits on any group that was
    // created.
    if (s.modelPrepare != nullptr) s.modelPrepare->Kick();
    if (s.staticPrepare != nullptr) s.staticPrepare->Kick();
}

void renSubmitDrawJobs() {
    State& s = S();
    if (s.drawSubmitted) return; // once a frame
    s.drawSubmitted = true;
    // A frame without its prepare step still counts itself a frame-block producer.
    if (!s.prepared) renFrameBlocks_BeginFrame();
    // Submission holds the draw list and the submitter count itself while it creates groups.
    // Otherwise an early group could bring the count to zero and start the next stage before the
    // later groups were counted.
    renDrawList().AddProducer();
    s.pendingSubmitters.fetch_add(1, std::memory_order_acq_rel);

    s.setup = renBuildModelDrawSetup();
    SubmitDrawRow(&s.modelDraw, &s.modelDrawFollow, s.models.count, kModelsPerJob, &renAppendModelDrawJobs,
                  s.setup, &s.modelJobs);
    SubmitDrawRow(&s.staticDraw, &s.staticDrawFollow, s.statics.count, kStaticPerJob,
                  &renAppendStaticDrawJobs, s.setup, &s.staticJobs);

    s.providerJobs = 0;
    if (NewGroupPair(static_cast<uint32_t>(s.providerCount), 1, &s.providers, &s.providersFollow)) {
        s.providerJobs =
            AppendStrided(s.providers, &ProviderJob, static_cast<uint32_t>(s.providerCount), 1, nullptr);
        if (s.providerJobs > 0) {
            // Counted before the kick, so the follow-up cannot lower the count before it has been
            // raised.
            s.pendingSubmitters.fetch_add(1, std::memory_order_acq_rel);
            AddFollowJob(s.providersFollow, &SubmitterDoneJob);
        }
        s.providers->Kick();
    }

    const uint32_t decals = renModelHooks().decalCount != nullptr ? renModelHooks().decalCount() : 0;
    s.decalJobs = 0;
    if (decals > 0 && NewGroupPair(Jobs(decals, kDecalsPerJob), 1, &s.decals, &s.decalsFollow)) {
        s.decalJobs = renAppendDecalJobs(s.decals, decals);
        if (s.decalJobs > 0) {
            s.pendingSubmitters.fetch_add(1, std::memory_order_acq_rel);
            AddFollowJob(s.decalsFollow, &SubmitterDoneJob);
        }
        // Kicked once the slot table's data is ready.
        renGpuSlotTable::QueueJob(s.decals);
    }

    // Gives back the frame's own frame-block hold; the model and static draw groups were
    // registered as dependents before this point.
    renFrameBlocks_Kick();
    // Drops the hold taken at the start. If no group got any jobs, this call is the last one and
    // kicks the deferred groups right here.
    renDrawSubmitterDone();
}

// The defaults have to be written before submission, because the set-up copies them. A LOD view
// without a camera record still supplies its matrix, and the scale stays 1.
void renSetDrawViewDefaults() {
    State& s = S();
    for (int32_t i = 0; i < s.viewCount; ++i) {
        renDrawView& v = s.views[i];
        v.lodMatrix = Mat44_Identity();
        v.lodScale = 1.0f;
        if (v.lodView == nullptr) continue;
        v.lodMatrix = v.lodView->camera;
        if (v.lodView->cameraRecord != nullptr) v.lodScale = v.lodView->cameraRecord->fovScale;
    }
    renSubmitDrawJobs();
}

void renDrawSubmitterDone() {
    if (LastOf(S().pendingSubmitters)) renKickDeferredGroups();
}

// Closes the list first and releases the draw list's producer last, so the waiting groups are
// already kicked when the list may start processing. That producer is the one renSubmitDrawJobs
// added.
void renKickDeferredGroups() {
    State& s = S();
    KickDeferredList(true);
    s.deferredKickRuns.fetch_add(1, std::memory_order_relaxed);
    // The deferred-kick users are the draw list's producers: the last starts its processing.
    renDrawList().ReleaseProducer();
}

void renDeferGroupKick(JobGroup* group) {
    State& s = S();
    if (group == nullptr) return;
    // The choice is made under the lock but the kick happens outside it. A full list kicks the
    // newcomer at once rather than dropping it, so that group does not wait for the last
    // submitter.
    bool now = false;
    {
        ScopedSpinLock guard(&s.deferredLock, LockRank::kRenDeferredKicks);
        if (s.deferredKicked || s.deferredCount >= kDeferredKickCapacity)
            now = true;
        else
            s.deferred[s.deferredCount++] = group;
    }
    if (now) group->Kick();
}

// Runs once for each draw row that got jobs, static meshes included, and undoes the blend-shape
// and draw-list holds that SubmitDrawRow took.
void renModelDrawJobsDone() {
    State& s = S();
    s.blendShapeProducers.fetch_sub(1, std::memory_order_acq_rel);
    if (renModelHooks().blendShapeProducerDone != nullptr) renModelHooks().blendShapeProducerDone();
    renDrawList().ReleaseProducer();
}

void renFrameBlockProducerDone() {
    renFrameBlocks_Kick();
}

void renRunDrawProvider(uint32_t index) {
    State& s = S();
    // Covers a table that was cleared after the job was appended: the stale index is ignored.
    if (index >= static_cast<uint32_t>(s.providerCount)) return;
    FrameBlockAllocator::Sync();
    const Provider& p = s.providerTable[index];
    // The items pointer is null when the frame has no views, so a callback has to look at the view
    // count before using it.
    p.callback(renGetFrameDrawItem(0), s.views, s.viewCount, p.data);
}

void renDecalDrawJob(uint32_t first, uint32_t count) {
    if (renModelHooks().drawDecals != nullptr) renModelHooks().drawDecals(first, count);
}

uint32_t renAppendModelDrawJobs(JobGroup* group, const renModelDrawSetup* setup) {
    return AppendStrided(group, &ModelDrawJob, S().models.count, kModelsPerJob, setup);
}
uint32_t renAppendStaticDrawJobs(JobGroup* group, const renModelDrawSetup* setup) {
    return AppendStrided(group, &StaticDrawJob, S().statics.count, kStaticPerJob, setup);
}
uint32_t renAppendModelPrepareJobs(JobGroup* group) {
    return AppendStrided(group, &ModelPrepareJob, S().models.count, kModelsPerJob, nullptr);
}
uint32_t renAppendStaticPrepareJobs(JobGroup* group) {
    return AppendStrided(group, &StaticPrepareJob, S().statics.count, kStaticPerJob, nullptr);
}
uint32_t renAppendDecalJobs(JobGroup* group, uint32_t decals) {
    if (group == nullptr) return 0;
    uint64_t entry = 0;
    JobEntry_Make(&entry, &DecalJob, 0);
    uint32_t jobs = 0;
    // Ranges are cut so that the last one is short: 70 decals give 32, 32 and 6. A failed append
    // stops the loop, and the result counts just the jobs that were added.
    for (uint32_t first = 0; first < decals; first += kDecalsPerJob, ++jobs)
        if (group->AppendJobs(&entry, first, std::min(kDecalsPerJob, decals - first), 1, nullptr, 0) < 0)
            break;
    return jobs;
}

renDrawItem* renGetFrameDrawItem(uint32_t index) {
    return S().viewCount > 0 ? renGetDrawItem(index) : nullptr;
}

// Duplicates are accepted, so a callback registered twice runs twice a frame, possibly at the same
// time. The data pointer is kept as given and must outlive the registration.
bool renRegisterDrawProvider(renDrawProviderFn callback, void* data) {
    State& s = S();
    if (callback == nullptr) return false;
    if (s.providerCount >= kRenMaxDrawProviders) {
        tb::DebugPrintf("renRegisterDrawProvider: %d providers are registered already\n",
                        kRenMaxDrawProviders);
        return false;
    }
    s.providerTable[s.providerCount++] = {callback, data};
    return true;
}
void renClearDrawProviders() {
    S().providerCount = 0;
}

void renSetRegionTables(const void* current, void* previous, uint32_t entries) {
    State& s = S();
    s.regionCurrent = current;
    s.regionPrevious = previous;
    s.regionEntries = entries;
}

// Waits

void renWaitPendingDrawJobs() {
    State& s = S();
    // Both rows append to the draw list: the frame's views end (and the list is processed) only
    // once the static-mesh jobs are done too.
    if (Thread_IsMainThread()) {
        // The group is waited for before its follow-up, since its completion is what kicks the
        // follow-up. Waiting for both means the counter releases have run as well.
        WaitAndForget(s.modelDraw);
        WaitAndForget(s.modelDrawFollow);
        WaitAndForget(s.staticDraw);
        WaitAndForget(s.staticDrawFollow);
        return;
    }
    // Another thread may not run other jobs here, and the references stay for the main thread.
    Wait(s.modelDraw, false);
    Wait(s.modelDrawFollow, false);
    Wait(s.staticDraw, false);
    Wait(s.staticDrawFollow, false);
}

void renWaitDecalDrawJobs() {
    State& s = S();
    if (Thread_IsMainThread()) {
        WaitAndForget(s.decals);
        WaitAndForget(s.decalsFollow);
        return;
    }
    Wait(s.decals, false);
    Wait(s.decalsFollow, false);
}

// Clears the references whatever the thread, unlike the two draw waits, so it belongs on the main
// thread.
void renWaitPrepareJobs() {
    State& s = S();
    WaitAndForget(s.modelPrepare);
    WaitAndForget(s.modelPrepareFollow);
    WaitAndForget(s.staticPrepare);
    WaitAndForget(s.staticPrepareFollow);
    // Before submission the frame's own frame-block hold is still out, so the wait is made just
    // for a submitted frame.
    if (s.drawSubmitted) renFrameBlocks_Wait();
    WaitAndForget(s.providers);
    WaitAndForget(s.providersFollow);
}

void renWaitPrepareJobsAndSnapshot() {
    State& s = S();
    renWaitPrepareJobs();
    // The copy comes after the waits, so prepare and provider jobs have finished by then. Both
    // tables must hold the given entries and must not overlap; 100 entries copy 3200 bytes.
    if (s.regionCurrent != nullptr && s.regionPrevious != nullptr)
        std::memcpy(s.regionPrevious, s.regionCurrent, size_t{s.regionEntries} * 32);
}

void renFinishFrameDraws() {
    State& s = S();
    // A frame that prepared but never submitted still lets its frame blocks and its deferred
    // groups go.
    if (s.prepared && !s.drawSubmitted) renFrameBlocks_Kick();
    if (!s.drawSubmitted) KickDeferredList(false);
    renWaitPendingDrawJobs();
    WaitAndForget(s.decals);
    WaitAndForget(s.decalsFollow);
    renWaitPrepareJobs();
    s.setup = nullptr;
    s.prepared = false;
    // Cleared after all the waits, which arms the once-a-frame tests of the prepare and submit
    // steps for the next frame.
    s.drawSubmitted = false;
    ScopedSpinLock guard(&s.deferredLock, LockRank::kRenDeferredKicks);
    s.deferredKicked = false;
}

// The values are read one after another, so while jobs run they need not describe a single moment.
renDrawSubmitCounters renDrawSubmit_Counters() {
    State& s = S();
    renDrawSubmitCounters c{};
    c.pendingSubmitters = s.pendingSubmitters.load(std::memory_order_acquire);
    c.blendShapeProducers = s.blendShapeProducers.load(std::memory_order_acquire);
    {
        ScopedSpinLock guard(&s.deferredLock, LockRank::kRenDeferredKicks);
        c.deferredKicks = s.deferredCount;
    }
    c.deferredKickRuns = s.deferredKickRuns.load(std::memory_order_relaxed);
    c.modelJobs = s.modelJobs;
    c.staticJobs = s.staticJobs;
    c.decalJobs = s.decalJobs;
    c.providerJobs = s.providerJobs;
    c.prepared = s.prepared;
    c.drawSubmitted = s.drawSubmitted;
    c.modelDrawPending = s.modelDraw != nullptr;
    return c;
}

// Drops the group pointers without waiting, so no group may still be running. Registered
// providers, region tables and the photo and cascade settings are kept.
void renDrawSubmit_Reset() {
    State& s = S();
    s.modelPrepare = s.modelPrepareFollow = s.staticPrepare = s.staticPrepareFollow = nullptr;
    s.modelDraw = s.modelDrawFollow = s.staticDraw = s.staticDrawFollow = nullptr;
    s.providers = s.providersFollow = s.decals = s.decalsFollow = nullptr;
    s.pendingSubmitters = 0;
    s.blendShapeProducers = 0;
    s.deferredKickRuns = 0;
    s.deferredCount = 0;
    s.deferredKicked = false;
    s.modelJobs = s.staticJobs = s.decalJobs = s.providerJobs = 0;
    s.prepared = s.drawSubmitted = false;
    s.setup = nullptr;
    s.models = renFrameClientList{};
    s.statics = renFrameClientList{};
    s.viewCount = 0;
}

void renDrawSubmit_ResetCounters() {
    State& s = S();
    // No submitter may be outstanding: a late release would take the count from 0 to -1, and the
    // last-one test, which looks for 1, would miss it.
    s.pendingSubmitters.store(0, std::memory_order_relaxed);
    s.blendShapeProducers.store(0, std::memory_order_relaxed);
    s.deferredKickRuns.store(0, std::memory_order_relaxed);
    s.modelJobs = s.staticJobs = s.decalJobs = s.providerJobs = 0;
    renResetFrameLists();
}

void renKickDeferredGroupList() {
    KickDeferredList(false);
}
