#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/dx11/dx_resource_queue.h"
#include "render/dx11/dx_texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The creators note each record's name, set by the test.
std::map<const void*, char> g_rqNames;
std::string g_rqOrder;
// Atomic because the abandon callback may run on the queue's thread while the test thread reads
// the count.
std::atomic<int> g_rqAbandoned{0};

void RqCreateBuffer(DxBuffer* buffer) {
    g_rqOrder += g_rqNames[buffer];
    // Clearing the mark is what ends WaitPending for this buffer. The release order makes the
    // creator's earlier writes visible to a waiter that reads the mark with acquire.
    buffer->pending.store(0, std::memory_order_release);
}
void RqCreateTexture(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC& desc,
                     const d3d11::D3D11_SUBRESOURCE_DATA*, uint32_t count) {
    g_rqOrder += g_rqNames[texture];
    // Stores the mip count only if the number of data records matches the description, so a test
    // can read a mismatch as 0.
    texture->mipCount = static_cast<uint8_t>(count == desc.MipLevels ? count : 0);
}
void RqAbandonBuffer(DxBuffer*) {
    g_rqAbandoned.fetch_add(1);
}

class DxResourceQueueTest : public testing::Test {
protected:
    void SetUp() override {
        g_rqOrder.clear();
        g_rqNames.clear();
        g_rqAbandoned = 0;
        queue_.SetCreators(&RqCreateBuffer, &RqCreateTexture, &RqAbandonBuffer, nullptr);
    }
    DxResourceQueue queue_;
    d3d11::D3D11_TEXTURE2D_DESC desc_{8, 8, 2, 1, dxgi::DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, d3d11::D3D11_USAGE_DEFAULT,
                                      d3d11::D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Seventeen records, so the test with 17 mips has data for every level and is refused for the
    // count alone.
    d3d11::D3D11_SUBRESOURCE_DATA data_[17] = {};
};

TEST_F(DxResourceQueueTest, TexturesWithoutDataOrWithTooManyMipsAreNotQueued) {
    DxTexture texture{};
    EXPECT_FALSE(queue_.PushTexture(&texture, &desc_, nullptr));
    EXPECT_FALSE(queue_.PushTexture(&texture, nullptr, data_));
    d3d11::D3D11_TEXTURE2D_DESC tooMany = desc_;
    tooMany.MipLevels = 17;
    EXPECT_FALSE(queue_.PushTexture(&texture, &tooMany, data_));
    EXPECT_FALSE(queue_.PushBuffer(nullptr));
    EXPECT_EQ(queue_.QueuedTextures(), 0u);
    EXPECT_FALSE(queue_.ProcessOne());
}

TEST_F(DxResourceQueueTest, ThreePicksOfFourPreferABuffer) {
    std::vector<DxBuffer> buffers(8);
    std::vector<DxTexture> textures(4);
    // Both vectors have their full size before the loops, since the queue and the name map keep
    // the elements' addresses.
    for (size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].pending = 1;
        g_rqNames[&buffers[i]] = static_cast<char>('a' + i);
        ASSERT_TRUE(queue_.PushBuffer(&buffers[i]));
    }
    for (size_t i = 0; i < textures.size(); ++i) {
        textures[i] = DxTexture{};
        g_rqNames[&textures[i]] = static_cast<char>('A' + i);
        ASSERT_TRUE(queue_.PushTexture(&textures[i], &desc_, data_));
    }
    // Picks count from 1. Picks 1 and 2 take a and b, pick 3 takes A, picks 4 to 6 take c, d, e,
    // and pick 7 takes B. After f, g, h, pick 11 takes C, and pick 12 takes D because no buffer is
    // left.
    while (queue_.ProcessOne()) {
    }
    // Pick n prefers a texture when n & 3 == 3; an empty list gives way to the other.
    EXPECT_EQ(g_rqOrder, "abAcdeBfghCD");
    EXPECT_EQ(textures[0].mipCount, 2u) << "the description's subresource records came along";
    EXPECT_EQ(queue_.QueuedBuffers() + queue_.QueuedTextures(), 0u);
    for (const DxBuffer& buffer : buffers) EXPECT_TRUE(queue_.WaitPending(&buffer.pending));
}

TEST_F(DxResourceQueueTest, TheThreadCreatesOnlyWhileActiveAndAbandonsAtItsStop) {
    ASSERT_TRUE(queue_.Start());
    DxBuffer first{};
    first.pending = 1;
    g_rqNames[&first] = 'x';
    // Deactivated before the push, so the running thread has no moment in which it could take the
    // item.
    queue_.SetActive(false);
    queue_.PushBuffer(&first);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(first.pending.load(), 1) << "nothing is created while lists execute";
    queue_.SetActive(true);
    EXPECT_TRUE(queue_.WaitPending(&first.pending));

    DxBuffer second{};
    second.pending = 1;
    g_rqNames[&second] = 'y';
    queue_.SetActive(false);
    queue_.PushBuffer(&second);
    std::atomic<bool> waited{false};
    // The waiter stores the negated result, so true means WaitPending gave up. It may start before
    // or after Stop, and both must end the wait.
    std::thread waiter([&] { waited = !queue_.WaitPending(&second.pending); });
    EXPECT_TRUE(queue_.Stop());
    waiter.join();
    EXPECT_TRUE(waited) << "a waiter learns the item will not come";
    // Only the second buffer was still queued at the stop; the first had already been created.
    EXPECT_EQ(g_rqAbandoned.load(), 1);
    EXPECT_FALSE(queue_.PushBuffer(&second)) << "a stopped queue takes nothing";
}

std::atomic<int> g_rqActiveDuringExecute{0};
std::atomic<int> g_rqExecuted{0};
// Runs on the render thread in place of each list and samples the global queue's state at that
// moment.
void RqWatchExecute(DxGfxContext*) {
    if (DxGetResourceQueue().IsActive()) g_rqActiveDuringExecute.fetch_add(1);
    g_rqExecuted.fetch_add(1);
}

TEST(DxResourceQueueRenderThread, TheQueueIsInactiveWhileTheRenderThreadExecutesLists) {
    DxRenderThread& thread = DxGetRenderThread();
    DxGfxContext_SetExecuteHook(&RqWatchExecute);
    thread.Reset();
    ASSERT_TRUE(thread.Start());
    DxGfxContext context;
    context.Init();
    for (int frame = 0; frame < 20; ++frame) {
        thread.SubmitBeginFrame();
        thread.SubmitCommandList(&context);
        thread.SubmitPresent();
        // Waiting in each frame spreads the lists over time, so the queue's state is sampled
        // across many separate frames.
        thread.WaitFrameLatency(false);
    }
    thread.WaitIdle();
    EXPECT_TRUE(thread.Stop());
    thread.Reset();
    DxGfxContext_SetExecuteHook(nullptr);
    // Shows that the hook really ran for each frame; without it the zero below would prove
    // nothing.
    EXPECT_EQ(g_rqExecuted.load(), 20);
    EXPECT_EQ(g_rqActiveDuringExecute.load(), 0);
}

} // namespace
