/*
 * Checks how a frame's collected client pointers are shuffled, cut into prepare and draw jobs and
 * waited for at different worker counts. The pointers are made-up numbers, and the installed hooks
 * record them or turn them into item stamps in place of real rendering. A frame runs in a fixed
 * order: append clients, add a draw-list producer, submit the prepare jobs, submit the draw jobs,
 * release the producer, finish the draws, then finish the list. Frame memory, hooks, counters and
 * lists are global state, so the fixtures reset them around their tests.
 */
#include "render/ren/draw/ren_draw_submit.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/thread.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/ren/views/ren_view.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Makes a distinct fake client pointer from an index. The + 1 keeps index 0 from becoming null,
// and the result is only compared or turned back into a number, so nothing may read through it.
void* Ref(uintptr_t i) {
    return reinterpret_cast<void*>(i + 1);
}

TEST(RenDrawSubmit, ShuffleIsTheParkMillerSwapOrder) {
    // By hand: i = 2 takes x = 48271, j = (3 x) >> 32 = 0; i = 1 takes x = 48271^2 mod (2^31 - 1) =
    // 182605794, j = (2 x) >> 32 = 0.
    void* three[] = {Ref(0), Ref(1), Ref(2)};
    // Swapping slots 2 and 0 gives 2, 1, 0, and swapping slots 1 and 0 then gives 1, 2, 0, which
    // the three checks expect.
    renShuffleClientList(three, 3);
    EXPECT_EQ(three[0], Ref(1));
    EXPECT_EQ(three[1], Ref(2));
    EXPECT_EQ(three[2], Ref(0));

    // Large lists: a permutation, the same one every frame.
    std::vector<void*> a(5000), b(5000);
    for (uintptr_t i = 0; i < a.size(); ++i) a[i] = b[i] = Ref(i);
    renShuffleClientList(a.data(), 5000);
    renShuffleClientList(b.data(), 5000);
    EXPECT_EQ(a, b);
    // A set drops duplicates, so 5000 distinct pointers mean that no entry was lost or written
    // twice.
    EXPECT_EQ(std::set<void*>(a.begin(), a.end()).size(), 5000u);
    EXPECT_NE(a[4999], Ref(4999));
    renShuffleClientList(nullptr, 0);
}

// Reset averages the old capacity and count and rounds up: 640 and 100 give 370, then 384. The
// division drops a half, so 129 and 0 give 64, while 130 and 0 give 65 and need a second block of
// 64. A granularity of zero means no rounding, so 10 and 3 give 6.
TEST(RenDrawSubmit, ReserveHintIsTheMeanRoundedUpToTheGranularity) {
    struct Case {
        uint32_t capacity, count, granularity, hint;
    } const cases[] = {
        {640, 100, 64, 384}, {0, 0, 64, 0},     {64, 64, 64, 64},  {100, 1, 64, 64},
        {129, 0, 64, 64},    {130, 0, 64, 128}, {131, 1, 64, 128}, {10, 3, 0, 6},
    };
    for (const Case& c : cases) {
        renFrameClientList list;
        list.capacity = c.capacity;
        list.count = c.count;
        list.granularity = c.granularity;
        list.refused = 3;
        list.Reset();
        EXPECT_EQ(list.reserveHint, c.hint) << c.capacity << " " << c.count << " " << c.granularity;
        EXPECT_EQ(list.items, nullptr);
        EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(list.capacity, 0u);
        EXPECT_EQ(list.refused, 0u);
    }
}

// Gives a test a registered main thread, a small frame region and empty submit state. No workers
// are started here; a derived fixture or the test body does that, within the lifetime of this
// frame memory.
class RenDrawSubmitFrame : public ::testing::Test {
protected:
    void SetUp() override {
        Thread_RegisterMain();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(16u << 20));
        FrameBlockAllocator::Sync();
        renFrameBlocks_Init();
        renFrameBlocks_Reset();
        renGpuSlotTable::Reset();
        renDrawSubmit_Reset();
        renModelHooks_Install(nullptr);
    }
    void TearDown() override {
        renDrawSubmit_Reset();
        renModelHooks_Install(nullptr);
        renFrameBlocks_Reset();
        renFrameBlocks_Release();
        // Swap moves to a new frame number before the memory goes away, so that a thread still
        // holding a block of this region will not go on using it.
        FrameRegion_Swap();
        FrameRegion_Release();
    }
};

// Append reserves at least the hint and otherwise rounds the needed count up. Ten items get the
// hinted 384 slots; 400 more make 410, which no longer fits, so the list grows to 448 and must
// still hold the first ten.
TEST_F(RenDrawSubmitFrame, AppendGrowsToTheHintAndKeepsWhatItHeld) {
    renFrameClientList list;
    list.reserveHint = 384;
    std::vector<void*> refs(500);
    for (uintptr_t i = 0; i < refs.size(); ++i) refs[i] = Ref(i);
    ASSERT_TRUE(list.Append(refs.data(), 10));
    EXPECT_EQ(list.capacity, 384u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list.items) % 64, 0u);
    ASSERT_TRUE(list.Append(refs.data() + 10, 400));
    EXPECT_EQ(list.capacity, 448u) << "410 rounded up to 64";
    ASSERT_EQ(list.count, 410u);
    EXPECT_TRUE(std::equal(refs.begin(), refs.begin() + 410, list.items));
    EXPECT_TRUE(list.Append(nullptr, 0));
}

// The job bodies record what they were given.
struct Recorder {
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> decals;
    // Multisets keep duplicates, so a client handed out twice makes the comparison with the input
    // fail, where a plain set would hide it.
    std::multiset<void*> prepared, drawn, staticPrepared, staticDrawn;
    std::vector<uint32_t> modelBatches, staticBatches;
    std::atomic<int> drawsBeforeAllPrepared{0};
    std::atomic<int> blendAdds{0}, blendDone{0};
    uint32_t decalTotal = 0;
    const renModelDrawSetup* setup = nullptr;
    bool setupSame = true;
};
// The hook lambdas capture nothing and reach the current recorder through this pointer. It has to
// be set before jobs are submitted, and the recorder has to outlive them.
Recorder* g_rec = nullptr;
// Models plus static meshes of the current frame, which a draw hook compares with the number of
// prepared clients to see whether it started too early.
size_t g_expectPrepared = 0;

// Builds a hook table whose bodies write down their arguments instead of rendering. The prepare
// hooks fill the sets that the draw hooks count, all under one lock, so a count is not taken half
// way through a batch.
renModelJobHooks RecordingHooks() {
    renModelJobHooks h;
    h.prepareModels = [](renModel* const* models, uint32_t n) {
        std::lock_guard<std::mutex> guard(g_rec->lock);
        for (uint32_t i = 0; i < n; ++i) g_rec->prepared.insert(const_cast<renModel*>(models[i]));
        g_rec->modelBatches.push_back(n);
    };
    h.drawModels = [](renModel* const* models, uint32_t n, const renModelDrawSetup* setup) {
        std::lock_guard<std::mutex> guard(g_rec->lock);
        // Both kinds are added up, so a model draw also has to wait for the static mesh prepares.
        // With 9 models and 5 static meshes the sum must be 14 when the first draw runs.
        if (g_rec->prepared.size() + g_rec->staticPrepared.size() != g_expectPrepared)
            ++g_rec->drawsBeforeAllPrepared;
        g_rec->setupSame = g_rec->setupSame && setup == g_rec->setup;
        for (uint32_t i = 0; i < n; ++i) g_rec->drawn.insert(const_cast<renModel*>(models[i]));
    };
    h.prepareStaticMeshes = [](renStaticMesh* const* meshes, uint32_t n) {
        std::lock_guard<std::mutex> guard(g_rec->lock);
        for (uint32_t i = 0; i < n; ++i) g_rec->staticPrepared.insert(const_cast<renStaticMesh*>(meshes[i]));
        g_rec->staticBatches.push_back(n);
    };
    h.drawStaticMeshes = [](renStaticMesh* const* meshes, uint32_t n, const renModelDrawSetup*) {
        std::lock_guard<std::mutex> guard(g_rec->lock);
        if (g_rec->prepared.size() + g_rec->staticPrepared.size() != g_expectPrepared)
            ++g_rec->drawsBeforeAllPrepared;
        for (uint32_t i = 0; i < n; ++i) g_rec->staticDrawn.insert(const_cast<renStaticMesh*>(meshes[i]));
    };
    h.drawDecals = [](uint32_t first, uint32_t count) {
        std::lock_guard<std::mutex> guard(g_rec->lock);
        g_rec->decals.push_back({first, count});
    };
    h.decalCount = [] { return g_rec->decalTotal; };
    h.blendShapeAddProducer = [] { ++g_rec->blendAdds; };
    h.blendShapeProducerDone = [] { ++g_rec->blendDone; };
    return h;
}

std::atomic<int> g_deferredRan{0};
std::atomic<int> g_deferredSawSubmitters{0};
// Notes how many submitters were still pending when the deferred group ran. The count is read
// inside the job because by the time the test looks, it should be zero in any case.
void DeferredJob(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    ++g_deferredRan;
    g_deferredSawSubmitters = static_cast<int>(renDrawSubmit_Counters().pendingSubmitters);
}
// Makes a group with a single job and returns it without a kick, so that the caller can hand it to
// renDeferGroupKick. The group is placed in frame memory: nobody frees it, and it lasts no longer
// than that memory.
tb::Scheduler::JobGroup* OneJobGroup(tb::Scheduler::JobRoutine routine) {
    void* memory = BumpRange_AllocLow(JobGroup_FrameMemory(), sizeof(tb::Scheduler::JobGroup), 64);
    tb::Scheduler::JobGroup* group =
        JobGroup_Construct(memory, JobGroup_FrameMemory(), 40, 1, 1, false, nullptr);
    uint64_t entry = 0;
    JobEntry_Make(&entry, routine, 0);
    group->AppendJobs(&entry, 0, 0, 1, nullptr, 0);
    return group;
}

void CountingProvider(renDrawItem*, const renDrawView*, int32_t viewCount, void* data) {
    EXPECT_EQ(viewCount, 1);
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

// The frame at 1, 2, 4 and 8 workers: every client is prepared once and drawn once, the draws
// wait for all the prepares (through the frame blocks), the deferred groups run once after the
// last submitter, and every counter is back at zero for the frame's end.
class RenDrawSubmitWorkers : public RenDrawSubmitFrame, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        RenDrawSubmitFrame::SetUp();
        Scheduler_SetThreadSlot(0);
        block_ = std::aligned_alloc(16384, Scheduler_MemorySize(GetParam()));
        ASSERT_TRUE(Scheduler_Start(GetParam(), block_));
    }
    void TearDown() override {
        // The workers have to be gone before their memory is freed and before the base fixture
        // releases the frame region.
        Scheduler_Shutdown();
        std::free(block_);
        RenDrawSubmitFrame::TearDown();
    }
    void* block_ = nullptr;
};

TEST_P(RenDrawSubmitWorkers, EachStageRunsOnceAndTheCountersReturnToZero) {
    // The job counts are the client counts divided by 8 models, 4 static meshes or 32 decals,
    // rounded up. So 9 models need 2 jobs, 250 static meshes need 63 and 100 decals need 4, while
    // an empty list gives none. The third and fourth rows sit just at and just past these limits.
    struct Shape {
        uint32_t models, statics, decals, providers;
        uint32_t modelJobs, staticJobs, decalJobs;
    } const shapes[] = {
        {0, 0, 0, 0, 0, 0, 0},  {1, 1, 1, 1, 1, 1, 1},           {8, 4, 32, 2, 1, 1, 1},
        {9, 5, 33, 3, 2, 2, 2}, {1000, 250, 100, 1, 125, 63, 4},
    };
    renView view;
    renDrawView drawView;
    drawView.view = &view;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message()
                     << shape.models << " models " << shape.statics << " sets " << shape.decals << " decals");
        Recorder rec;
        g_rec = &rec;
        g_expectPrepared = shape.models + shape.statics;
        rec.decalTotal = shape.decals;
        const renModelJobHooks hooks = RecordingHooks();
        renModelHooks_Install(&hooks);
        std::atomic<int> providerCalls{0};
        renClearDrawProviders();
        for (uint32_t p = 0; p < shape.providers; ++p)
            ASSERT_TRUE(renRegisterDrawProvider(&CountingProvider, &providerCalls));
        std::vector<void*> models(shape.models), statics(shape.statics);
        for (uintptr_t i = 0; i < models.size(); ++i) models[i] = Ref(i);
        // The offset keeps static mesh pointers apart from model pointers, whose indices end at
        // 999.
        for (uintptr_t i = 0; i < statics.size(); ++i) statics[i] = Ref(100000 + i);
        ASSERT_TRUE(renFrameModelList().Append(models.data(), shape.models));
        ASSERT_TRUE(renFrameStaticMeshList().Append(statics.data(), shape.statics));

        g_deferredRan = 0;
        // Compared with the count after the frame, so the check does not depend on producers that
        // were there before.
        const int64_t producersBefore = renDrawList().ProducerCount();
        renDrawList().AddProducer(); // the frame holds the list until its views are collected
        renGpuSlotTable::BeginQueueing();
        renSubmitPrepareJobs();
        tb::Scheduler::JobGroup* deferred = OneJobGroup(&DeferredJob);
        // Deferred after the prepare jobs and before the draw jobs are submitted, so the kick has
        // to be held back until the last submitter is through.
        renDeferGroupKick(deferred);
        renSetDrawViews(&drawView, 1);
        renSubmitDrawJobs();
        renGpuSlotTable::FlushJobs(); // the slot table's data is ready: the decals start
        renDrawList().ReleaseProducer();
        renFinishFrameDraws();
        deferred->Wait(true); // its owner waits for it

        EXPECT_EQ(rec.drawsBeforeAllPrepared.load(), 0);
        EXPECT_EQ(rec.prepared, std::multiset<void*>(models.begin(), models.end()));
        EXPECT_EQ(rec.drawn, rec.prepared);
        EXPECT_EQ(rec.staticPrepared, std::multiset<void*>(statics.begin(), statics.end()));
        EXPECT_EQ(rec.staticDrawn, rec.staticPrepared);
        for (uint32_t n : rec.modelBatches) EXPECT_LE(n, 8u);
        for (uint32_t n : rec.staticBatches) EXPECT_LE(n, 4u);
        // Jobs record their ranges in any order. Once sorted, the ranges must join without gap or
        // overlap: for 100 decals they start at 0, 32, 64 and 96, with lengths 32, 32, 32 and 4.
        std::sort(rec.decals.begin(), rec.decals.end());
        uint32_t next = 0;
        for (auto [first, count] : rec.decals) {
            EXPECT_EQ(first, next);
            EXPECT_EQ(count, std::min(32u, shape.decals - first));
            next = first + count;
        }
        EXPECT_EQ(next, shape.decals);
        EXPECT_EQ(providerCalls.load(), static_cast<int>(shape.providers));
        EXPECT_EQ(g_deferredRan.load(), 1);
        EXPECT_EQ(g_deferredSawSubmitters.load(), 0) << "the deferred group waits for the last submitter";
        // One blend shape producer is expected for each kind of client that has work, however many
        // jobs it is cut into: 1000 models and 250 static meshes still make 2.
        const int rows = (shape.models > 0 ? 1 : 0) + (shape.statics > 0 ? 1 : 0);
        EXPECT_EQ(rec.blendAdds.load(), rows);
        EXPECT_EQ(rec.blendDone.load(), rows);

        const renDrawSubmitCounters c = renDrawSubmit_Counters();
        EXPECT_EQ(c.modelJobs, shape.modelJobs);
        EXPECT_EQ(c.staticJobs, shape.staticJobs);
        EXPECT_EQ(c.decalJobs, shape.decalJobs);
        EXPECT_EQ(c.providerJobs, shape.providers);
        EXPECT_EQ(c.pendingSubmitters, 0);
        EXPECT_EQ(c.blendShapeProducers, 0);
        EXPECT_EQ(c.deferredKicks, 0);
        EXPECT_EQ(c.deferredKickRuns, 1u);
        EXPECT_FALSE(c.modelDrawPending);
        EXPECT_EQ(renDrawList().ProducerCount(), producersBefore) << "every producer released";

        // The next frame starts clean.
        renDrawList().Finish();
        // The job counts are checked exactly for each shape, so they go back to zero before the
        // next one.
        renDrawSubmit_ResetCounters();
        renFrameBlocks_Reset();
        FrameRegion_Swap();
        FrameBlockAllocator::Sync();
        // The recorder and the provider counter die with this loop pass, so no hook or provider
        // may be left that could still write to them.
        renModelHooks_Install(nullptr);
        renClearDrawProviders();
    }
}

// The values go to Scheduler_Start as the worker count. With one worker, a job that blocked on
// another job's start could hang the frame.
INSTANTIATE_TEST_SUITE_P(Workers, RenDrawSubmitWorkers, ::testing::Values(1, 2, 4, 8));

// A wait from another thread has to leave the pending draw groups in place, and the main thread's
// own wait then clears them. The 20 models make three draw jobs of at most eight.
TEST_F(RenDrawSubmitFrame, ANonMainWaiterKeepsTheGroupReferences) {
    Scheduler_SetThreadSlot(0);
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(2));
    ASSERT_TRUE(Scheduler_Start(2, block));
    std::vector<void*> models(20);
    for (uintptr_t i = 0; i < models.size(); ++i) models[i] = Ref(i);
    ASSERT_TRUE(renFrameModelList().Append(models.data(), 20));
    renDrawList().AddProducer();
    renSubmitPrepareJobs();
    renSubmitDrawJobs();
    ASSERT_TRUE(renDrawSubmit_Counters().modelDrawPending);
    std::thread other([] { renWaitPendingDrawJobs(); });
    other.join();
    EXPECT_TRUE(renDrawSubmit_Counters().modelDrawPending) << "only the main thread forgets the groups";
    renWaitPendingDrawJobs();
    EXPECT_FALSE(renDrawSubmit_Counters().modelDrawPending);
    renDrawList().ReleaseProducer();
    renFinishFrameDraws();
    renDrawList().Finish();
    Scheduler_Shutdown();
    std::free(block);
}

// The static-mesh draw jobs append to the draw list too: the wait that ends the frame's views
// (and lets the list be processed) waits for them as it does for the model jobs.
std::atomic<int> g_staticBodiesDone{0};
TEST_F(RenDrawSubmitFrame, ThePendingDrawWaitCoversTheStaticMeshJobs) {
    Scheduler_SetThreadSlot(0);
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(2));
    ASSERT_TRUE(Scheduler_Start(2, block));
    renModelJobHooks hooks;
    hooks.drawStaticMeshes = [](renStaticMesh* const*, uint32_t, const renModelDrawSetup*) {
        // The sleep holds the body back, so a wait that overlooked the static mesh jobs would
        // return while the count is still 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        g_staticBodiesDone.fetch_add(1);
    };
    renModelHooks_Install(&hooks);
    g_staticBodiesDone = 0;
    std::vector<void*> statics(4);
    for (uintptr_t i = 0; i < statics.size(); ++i) statics[i] = Ref(i);
    ASSERT_TRUE(renFrameStaticMeshList().Append(statics.data(), 4));
    renDrawList().AddProducer();
    renSubmitPrepareJobs();
    renSubmitDrawJobs();
    renWaitPendingDrawJobs();
    EXPECT_EQ(g_staticBodiesDone.load(), 1) << "one job of four sets, done before the views end";
    renDrawList().ReleaseProducer();
    renFinishFrameDraws();
    renDrawList().Finish();
    renModelHooks_Install(nullptr);
    Scheduler_Shutdown();
    std::free(block);
}

// The draw bodies reserve one item per model and stamp it: the frame's item set is the same at 1
// and at 8 workers, whatever order the jobs ran in.
uint64_t FrameItemHash(int workers) {
    Scheduler_SetThreadSlot(0);
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(workers));
    if (!Scheduler_Start(workers, block)) return 0;
    renModelJobHooks hooks;
    hooks.drawModels = [](renModel* const* models, uint32_t n, const renModelDrawSetup*) {
        // Each job reserves a run of n items in one call and writes only to that run, so the
        // stamping needs no lock. Which run a job gets depends on scheduling. If the reservation
        // fails the job draws nothing, and the count check at the end turns that into a zero
        // result.
        const uint32_t first = renAllocDrawItems(n);
        if (first == kRenDrawItemNone) return;
        for (uint32_t i = 0; i < n; ++i)
            renGetDrawItem(first + i)->variantValue =
                static_cast<int32_t>(reinterpret_cast<uintptr_t>(models[i]));
    };
    renModelHooks_Install(&hooks);
    renResetDrawItems();
    std::vector<void*> models(777);
    // The pointers become the stamps 1, 4, 7 and so on up to 2329, all different and well inside
    // an int32_t.
    for (uintptr_t i = 0; i < models.size(); ++i) models[i] = Ref(i * 3);
    renFrameModelList().Append(models.data(), 777);
    renDrawList().AddProducer();
    renSubmitPrepareJobs();
    renSubmitDrawJobs();
    renDrawList().ReleaseProducer();
    renFinishFrameDraws();
    std::vector<int32_t> stamps;
    for (uint32_t i = 0; i < renDrawItemCount(); ++i) stamps.push_back(renGetDrawItem(i)->variantValue);
    // The hash below depends on order, so the stamps are sorted first to leave only the set of
    // items.
    std::sort(stamps.begin(), stamps.end());
    uint64_t hash = 1469598103934665603ull;
    for (int32_t v : stamps) hash = (hash ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    renDrawList().Finish();
    renDrawSubmit_ResetCounters();
    renFrameBlocks_Reset();
    Scheduler_Shutdown();
    std::free(block);
    return stamps.size() == 777 ? hash : 0;
}

TEST_F(RenDrawSubmitFrame, TheFramesItemSetHashesAlikeAtOneAndEightWorkers) {
    renCreateDrawItemPool();
    const uint64_t one = FrameItemHash(1);
    // The frame region moves on between the runs, and this thread's allocator follows it, so the
    // second run does not build on the first one's frame memory.
    FrameRegion_Swap();
    FrameBlockAllocator::Sync();
    const uint64_t eight = FrameItemHash(8);
    // Without this check two failed runs would both give 0 and compare equal.
    EXPECT_NE(one, 0u) << "every model drew one item";
    EXPECT_EQ(one, eight);
    renResetDrawItems();
    renDestroyDrawItemPool();
}

// Four draw views become three setup views because two of them share view id 0, and their masks
// 0x1 and 0x10 join to 0x11. They make two viewpoints because the shadow view takes its detail
// levels from the main camera.
TEST_F(RenDrawSubmitFrame, DrawSetupMergesViewsByIdAndSharesViewpoints) {
    renView main, mirror, shadow;
    main.viewId = 0;
    main.projectionScale = -2.0f;
    main.camera = Mat44_Identity();
    main.camera.r[3] = Vec4_Set(1, 2, 3, 1);
    main.cascadeIndex = -1;
    mirror.viewId = 3;
    mirror.secondary = 1;
    mirror.clipPlaneCount = 2;
    mirror.clipPlanes[0] = Vec4_Set(1, 0, 0, 0);
    mirror.clipPlanes[1] = Vec4_Set(0, 1, 0, -5);
    shadow.viewId = 5;
    shadow.cascadeIndex = 0;

    renDrawView views[4];
    views[0].view = &main;
    views[0].mask = 0x1;
    views[1].view = &mirror;
    views[1].mask = 0x4;
    views[2].view = &main; // a second pass of the main view
    views[2].mask = 0x10;
    views[3].view = &shadow;
    views[3].lodView = &main; // chooses its levels by the main camera
    views[3].mask = 0x2;
    renSetDrawViews(views, 4);
    renSetPhotoMode(true, 0.25f);
    renSetCascadeSwitch(true);

    const renModelDrawSetup* setup = renBuildModelDrawSetup();
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->viewCount, 3);
    // One above the highest view id in use, which is 5.
    EXPECT_EQ(setup->viewIdLimit, 6);
    EXPECT_EQ(setup->views[0].viewId, 0);
    EXPECT_EQ(setup->views[0].mainId, 1);
    EXPECT_EQ(setup->views[0].mask, 0x11u);
    EXPECT_EQ(setup->views[0].projectionScale, 2.0f);
    EXPECT_EQ(setup->views[0].cascadeMask, 0u);
    EXPECT_EQ(setup->views[1].viewId, 3);
    EXPECT_EQ(setup->views[1].secondary, 1);
    ASSERT_EQ(setup->views[1].clipPlaneCount, 2);
    EXPECT_EQ(Vec4_GetW(setup->views[1].clipPlanes[1]), -5.0f);
    EXPECT_EQ(setup->views[2].cascadeMask, 2u) << "the switch turns cascade 0's mask 1 into 2";

    // The main view and the shadow view share the main camera's viewpoint.
    ASSERT_EQ(setup->viewpointCount, 2);
    EXPECT_EQ(setup->viewpoints[0].viewId, 0);
    // The bits are positions in setup->views, not view ids: the main view is at 0 and the shadow
    // view, whose id is 5, at 2.
    EXPECT_EQ(setup->viewpoints[0].viewMask, 0b101u);
    EXPECT_EQ(setup->viewpoints[0].position[0], 1.0f);
    EXPECT_EQ(setup->viewpoints[0].position[2], 3.0f);
    EXPECT_EQ(setup->viewpoints[0].lodScale, 0.25f) << "photo mode";
    EXPECT_EQ(setup->viewpoints[1].viewId, 3);
    EXPECT_EQ(setup->viewpoints[1].viewMask, 0b010u);
    EXPECT_EQ(setup->viewpoints[1].lodScale, 1.0f);
    renSetPhotoMode(false, 1.0f);
    renSetCascadeSwitch(false);
}

} // namespace
