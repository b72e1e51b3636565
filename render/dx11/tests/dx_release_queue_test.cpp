/*
 * Tests two queues that put work off until the GPU side is ready for it. The release queue holds
 * objects and memory blocks for a number of EndFrame calls, or until Flush, and the tests count
 * when each release arrives. The buffer queue test fills every node and then issues one more
 * request from the render thread itself, through the execute hook.
 */
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_render_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

/// Counts its releases; only the queue calls Release.
class CountedObject : public dxgi::IUnknown {
public:
    dxgi::HRESULT QueryInterface(dxgi::REFIID, void**) override { return dxgi::E_NOINTERFACE; }
    dxgi::ULONG AddRef() override { return 1; }
    // Counts and destroys nothing, so the objects can live on the stack or in a vector and be
    // inspected after their release.
    dxgi::ULONG Release() override {
        ++releases;
        return 0;
    }
    int releases = 0;
};

TEST(DxReleaseQueue, AnObjectSurvivesThreeEndFramesAndGoesOnTheFourth) {
    DxReleaseQueue queue(8);
    CountedObject early;
    CountedObject late;
    queue.EndFrame(); // the counter is not at 0 when objects arrive
    queue.Release(&early);
    // A null object is accepted and must leave no entry behind, which the Pending check at the end
    // covers.
    queue.Release(nullptr);
    void* block = std::malloc(32);
    // The queue now owns the block and frees it when its turn comes, so the test must not free it.
    queue.Free(block);
    queue.EndFrame();
    queue.Release(&late);
    queue.EndFrame();
    queue.EndFrame();
    EXPECT_EQ(early.releases, 0);
    queue.EndFrame(); // the fourth after `early`
    EXPECT_EQ(early.releases, 1);
    EXPECT_EQ(late.releases, 0);
    queue.EndFrame();
    EXPECT_EQ(late.releases, 1);
    for (uint32_t slot = 0; slot < DxReleaseQueue::kSlots; ++slot) EXPECT_EQ(queue.Pending(slot), 0u);
}

TEST(DxReleaseQueue, FlushReleasesEverythingAndAFullSlotDropsNothing) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    // The 200 releases arrive with no EndFrame between them and so compete for the same 16
    // entries. The overflow count proves that the full case was reached, and Flush must still
    // release each object exactly once.
    DxReleaseQueue queue(16); // far fewer entries than the frame queues
    std::vector<CountedObject> objects(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) queue.Release(&objects[t * kEach + i]);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(queue.Overflowed(), 0u);
    queue.Flush();
    for (const CountedObject& object : objects) EXPECT_EQ(object.releases, 1);
    for (uint32_t slot = 0; slot < DxReleaseQueue::kSlots; ++slot) EXPECT_EQ(queue.Pending(slot), 0u);
}

// The execute hook is a plain function pointer and cannot capture anything, so the queue reaches
// it through this global.
DxBufferQueue* g_rlFullQueue = nullptr;
std::atomic<int> g_rlRequests{0};
void RlRequestOnRenderThread(DxGfxContext*) {
    // The resource address is a plain number with no object behind it, so nothing on this path may
    // follow it.
    g_rlFullQueue->RequestMinLod(reinterpret_cast<d3d11::ID3D11Resource*>(uintptr_t{0x100}), 1.0f);
    g_rlRequests.fetch_add(1);
}

TEST(DxBufferQueue, ARequestOnTheRenderThreadWithEveryNodeTakenDoesNotWaitForItself) {
    auto queue = std::make_unique<DxBufferQueue>();
    for (uint32_t i = 0; i < DxBufferQueue::kNodes; ++i)
        queue->RequestMinLod(reinterpret_cast<d3d11::ID3D11Resource*>(uintptr_t{0x100}), 0.0f);
    // Must be set before the thread starts, because the hook reads it there.
    g_rlFullQueue = queue.get();
    DxRenderThread& thread = DxGetRenderThread();
    thread.Reset();
    DxGfxContext_SetExecuteHook(&RlRequestOnRenderThread);
    ASSERT_TRUE(thread.Start());
    DxGfxContext context;
    context.Init();
    thread.SubmitCommandList(&context);
    // If the request waited for the render thread to free a node, it would wait for the very
    // thread it runs on, and this call would never return.
    thread.WaitIdle();
    EXPECT_TRUE(thread.Stop());
    thread.Reset();
    DxGfxContext_SetExecuteHook(nullptr);
    EXPECT_EQ(g_rlRequests.load(), 1);
    EXPECT_EQ(queue->Queued(), 1u) << "the full list was applied, the new request waits for the present";
}

} // namespace
