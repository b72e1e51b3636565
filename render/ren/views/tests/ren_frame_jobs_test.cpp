#include "render/ren/views/ren_frame_jobs.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Calls from the main thread and from the workers, in arrival order.
std::mutex g_lock;
std::vector<std::string> g_calls;
void Note(const std::string& call) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.push_back(call);
}
std::vector<std::string> Calls(char prefix) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> out;
    for (const std::string& c : g_calls)
        if (c[0] == prefix) out.push_back(c);
    return out;
}

class FlowPass final : public tb::Pass {
public:
    explicit FlowPass(char name) : mName(name) {}
    void BeginFrame(const renFrameView&) override { Note(std::string("b") + mName); }
    void Prepare(const renFrameView&) override { Note(std::string("p") + mName); }
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override { Note(std::string("x") + mName); }
    void EndView(renPassContext&, renFrameView&, renPassSlot&) override { Note(std::string("v") + mName); }
    void EndFrame(const renFrameView&) override { Note(std::string("e") + mName); }
    void LoadShaders() override {}
    const char* ClassName() const override { return "FlowPass"; }

private:
    char mName;
};

bool NoGpuCreate(DxRenderTarget*) {
    return true;
}
void NoGpuRelease(DxRenderTarget*) {}

std::atomic<int> g_slotTableJobs{0};
std::atomic<bool> g_heldByLateRow{false}; // a producer the slot-table draw step releases
tb::Scheduler::JobGroup* StartEffect() {
    Note("s effect");
    return nullptr;
}
tb::Scheduler::JobGroup* StartCore() {
    Note("s core");
    return nullptr;
}
tb::Scheduler::JobGroup* StartNavigation() {
    Note("s navigation");
    return nullptr;
}

class RenFrameJobs : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        Scheduler_SetThreadSlot(0);
        block_ = std::aligned_alloc(16384, Scheduler_MemorySize(GetParam()));
        ASSERT_TRUE(Scheduler_Start(GetParam(), block_));
        renReleaseTargets();
        renSetTargetFactory(&NoGpuCreate, &NoGpuRelease);
        renCreateTargets(1920, 1080, 1920, 1080);
        renDestroyPasses();
        renCreatePassTable();
        const int32_t ids[] = {21, 22, 23};
        const char names[] = {'a', 'h', 'c'};
        for (int i = 0; i < 3; ++i) {
            if (tb::Pass* old = renGetPassSlot(ids[i])->pass) old->Destroy();
            renSetSlotPass(ids[i], new FlowPass(names[i]));
        }
        // A fresh list: tests before may have left it made, with producers of their own.
        renDrawList().Release();
        renDrawList().Init();
        renFrameJobSteps steps;
        steps.launchDrawJobs = [] { Note("s draw"); };
        steps.startEffectJob = &StartEffect;
        steps.startCoreJob = &StartCore;
        steps.startSecondEffectJob = &StartEffect;
        steps.startParticleJobs = [] { Note("s particles"); };
        steps.startNavigationJob = &StartNavigation;
        steps.slotTableJob = [] { g_slotTableJobs.fetch_add(1); };
        steps.waitPendingDrawJobs = [] { Note("w pending"); };
        steps.waitSlotTableDrawJobs = [] {
            Note(g_slotTableJobs.load() == 1 ? "w slot-table draws after its job" : "w slot-table draws");
            if (g_heldByLateRow.exchange(false)) renDrawList().ReleaseProducer();
        };
        steps.waitParticleCounters = [] { Note("w particles"); };
        steps.copyEffectRegistry = [] { Note("w registry"); };
        renSetFrameJobSteps(steps);
        g_slotTableJobs = 0;
    }
    void TearDown() override {
        renSetFrameJobSteps(renFrameJobSteps{});
        renSetDrawSubmissionOpen(true);
        renSetCurrentView(nullptr);
        renDrawList().Release();
        renDestroyPasses();
        renReleaseTargets();
        renSetTargetFactory(nullptr, nullptr);
        Scheduler_Shutdown();
        std::free(block_);
        g_calls.clear();
    }

    void* block_ = nullptr;
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>((16u << 20) + 128);
    dmaVectorContext frame_{(reinterpret_cast<uint64_t>(bytes_.data()) + 127) & ~uint64_t{127}, 16u << 20};
};

// One frame through the flow: launched with submission closed, the slot table's group holds
// the list until submission opens; the frame end waits for the recording on the chunks.
TEST_P(RenFrameJobs, AFrameRecordsThroughTheChunksOnceEveryProducerReleased) {
    renCamera record{};
    record.fovScale = 0.5f;
    renView camera{};
    camera.camera.r[3] = Vec4_Set(3.0f, 4.0f, 5.0f, 1.0f);
    camera.cameraRecord = &record;
    renView hidden{};
    hidden.skip = 1;
    renSetDrawSubmissionOpen(false);
    renSetCurrentView(&camera);
    renBeginFrameViews();
    renAddView(21, 0, nullptr);
    renAddView(22, 0, &hidden);
    renAddView(23, 0, nullptr);
    const uint64_t finished = renFinishedFrameCount();
    tb::DrawList& list = renDrawList();
    const uint64_t unreleased = list.UnreleasedFrames();

    renLaunchFrameDrawJobs(renFrameClock{}, &frame_);
    EXPECT_TRUE(renFrameDrawJobsLaunched());
    const std::vector<std::string> started = {"s draw",   "s effect",    "s core",
                                              "s effect", "s particles", "s navigation"};
    EXPECT_EQ(Calls('s'), started);
    // 21 and 22 share a mask but not a view; 23 has a mask of its own.
    ASSERT_EQ(renDrawBucketCount(), 3);
    EXPECT_EQ(renGetFrameView(0)->bucket, renGetDrawBucket(0));
    EXPECT_EQ(renGetFrameView(2)->bucket, renGetDrawBucket(2));
    EXPECT_EQ(renGetDrawBucket(0)->camera[14], 5.0f);
    EXPECT_EQ(renGetDrawBucket(0)->cameraScale, 0.5f);
    EXPECT_EQ(renDeferredJobGroupCount(), 1);
    EXPECT_EQ(list.ProducerCount(), 2);

    renFinishFrameViews();
    const std::vector<std::string> collected = {"ba", "bh", "bc"};
    EXPECT_EQ(Calls('b'), collected);
    EXPECT_EQ(Calls('w'), (std::vector<std::string>{"w particles", "w registry"}));
    EXPECT_EQ(list.ProducerCount(), 1); // the deferred slot table still holds the list
    ASSERT_NE(list.ProcessGroup(), nullptr);
    EXPECT_EQ(list.ProcessGroup()->kicked.load(), 0);

    renSetDrawSubmissionOpen(true); // kicks the slot table, whose completion releases
    renEndFrameViews();
    EXPECT_EQ(g_slotTableJobs.load(), 1);
    EXPECT_EQ(list.ProducerCount(), 0);
    EXPECT_EQ(list.UnreleasedFrames(), unreleased);
    EXPECT_EQ(Calls('p'), (std::vector<std::string>{"pa", "pc"})); // in view order, hidden left out
    std::vector<std::string> recorded = Calls('x');
    for (const std::string& c : Calls('v')) recorded.push_back(c);
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::string>{"va", "vc", "xa", "xc"}));
    EXPECT_EQ(Calls('e'), (std::vector<std::string>{"ea", "ec"}));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(renFinishedFrameCount(), finished + 1);
    EXPECT_FALSE(renFrameDrawJobsLaunched());
    DxGfxContext* contexts[tb::DrawList::kMaxChunks] = {};
    EXPECT_EQ(list.TakeRecordedContexts(contexts), 6u); // six entries, a chunk each
    // A second end does nothing: the views were ended.
    renEndFrameViews();
    EXPECT_EQ(Calls('e').size(), 2u);
}

// A draw row the slot table's job kicks holds the list while it appends: the frame end waits
// for it after that job and before the list is processed, so processing is never forced under it.
TEST_P(RenFrameJobs, DrawRowsTheSlotTableKicksAreWaitedForBeforeTheListIsProcessed) {
    renBeginFrameViews();
    renAddView(21, 0, nullptr);
    tb::DrawList& list = renDrawList();
    const uint64_t unreleased = list.UnreleasedFrames();
    renLaunchFrameDrawJobs(renFrameClock{}, &frame_);
    list.AddProducer();
    g_heldByLateRow = true;
    renFinishFrameViews();
    renEndFrameViews();
    EXPECT_FALSE(g_heldByLateRow.load());
    EXPECT_EQ(Calls('w').back(), "w slot-table draws after its job");
    EXPECT_EQ(list.UnreleasedFrames(), unreleased) << "processed once the row released, not forced";
    EXPECT_EQ(Calls('x'), std::vector<std::string>{"xa"});
}

// A producer that never releases must not hang the frame end: the list is processed anyway.
TEST_P(RenFrameJobs, AnUnreleasedProducerIsProcessedAtTheFrameEnd) {
    renBeginFrameViews();
    renAddView(21, 0, nullptr);
    tb::DrawList& list = renDrawList();
    const uint64_t unreleased = list.UnreleasedFrames();
    renLaunchFrameDrawJobs(renFrameClock{}, &frame_);
    list.AddProducer(); // never released
    renFinishFrameViews();
    EXPECT_EQ(list.ProcessGroup()->kicked.load(), 0);
    renEndFrameViews();
    EXPECT_EQ(list.UnreleasedFrames(), unreleased + 1);
    EXPECT_EQ(list.ProducerCount(), 0);
    EXPECT_EQ(Calls('x'), std::vector<std::string>{"xa"});
    DxGfxContext* contexts[tb::DrawList::kMaxChunks] = {};
    EXPECT_EQ(list.TakeRecordedContexts(contexts), 2u);
}

TEST_P(RenFrameJobs, RenderTimeAdvancesHoldsAndRestarts) {
    renResetRenderTime();
    // No frame memory: nothing is processed, the clock still runs.
    const struct {
        renFrameClock clock;
        float expected;
    } steps[] = {
        {{0.5f, false, 0}, 0.5f},   {{0.25f, false, 0}, 0.75f}, {{0.25f, true, 0}, 0.75f}, // held
        {{0.25f, false, 7}, 0.0f},                            // the selector changed
        {{0.25f, false, 7}, 0.25f}, {{0.25f, true, 3}, 0.0f}, // a change restarts even while held
    };
    for (const auto& step : steps) {
        renBeginFrameViews();
        renLaunchFrameDrawJobs(step.clock, nullptr);
        EXPECT_FLOAT_EQ(renRenderTime(), step.expected);
        renEndFrameViews();
    }
    renResetRenderTime();
}

TEST_P(RenFrameJobs, AFullGroupListRefusesAfterWaiting) {
    std::vector<uint8_t> bytes(1u << 20);
    dmaVectorContext frame(reinterpret_cast<uint64_t>(bytes.data()), bytes.size());
    std::vector<tb::Scheduler::JobGroup> groups(33);
    for (auto& g : groups) g.Init(&frame.range, 0, 0, 1, false, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(renAddFrameJobGroup(&groups[i]));
    EXPECT_FALSE(renAddFrameJobGroup(&groups[32]));
    EXPECT_FALSE(renAddFrameJobGroup(nullptr));
    EXPECT_EQ(renFrameJobGroupCount(), 32);
    renWaitFrameJobs(); // idle groups: the waits return and forget them
    renBeginFrameViews();
    renLaunchFrameDrawJobs(renFrameClock{}, nullptr);
    renEndFrameViews();
    EXPECT_EQ(renFrameJobGroupCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, RenFrameJobs, ::testing::Values(1, 4));

} // namespace
