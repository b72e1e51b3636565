#include "render/dx11/dx_release_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

/// Counts its releases; only the queue calls Release.
class CountedObject : public dxgi::IUnknown {
public:
    dxgi::HRESULT QueryInterface(dxgi::REFIID, void**) override { return dxgi::E_NOINTERFACE; }
    dxgi::ULONG AddRef() override { return 1; }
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
    queue.Release(nullptr);
    void* block = std::malloc(32);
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

} // namespace
