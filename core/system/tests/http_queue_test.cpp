#include "core/system/http_queue.h"

#include "shim/win32/handle.h"
#include "shim/win32/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_completions{0};
std::atomic<int> g_failures{0};

void HttpQueueOnComplete(int32_t status, void* userData, uint64_t userDataLength) {
    g_completions.fetch_add(1);
    if (status == -1 && userDataLength == 4 && *static_cast<uint32_t*>(userData) == 0xC0FFEEu)
        g_failures.fetch_add(1);
}

TEST(HttpQueue, StartsOnceAndStopsCleanly) {
    size_t objects = win32::GetLiveObjectCount();
    EXPECT_TRUE(HttpQueue_IsIdle()); // no queue
    ASSERT_TRUE(HttpQueue_Start());
    EXPECT_FALSE(HttpQueue_Start()); // the first queue keeps running
    EXPECT_TRUE(HttpQueue_IsIdle());
    EXPECT_TRUE(HttpQueue_Stop());
    EXPECT_TRUE(HttpQueue_Stop()); // nothing to stop
    EXPECT_EQ(win32::GetLiveObjectCount(), objects);
    EXPECT_TRUE(HttpQueue_IsIdle());
}

TEST(HttpQueue, PostsFromManyThreadsReachTheWorkerAndFailWhenNothingListens) {
    g_completions = 0;
    g_failures = 0;
    ASSERT_TRUE(HttpQueue_Start());
    constexpr int kThreads = 4;
    constexpr int kPosts = 200;
    std::atomic<int> accepted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            HttpHeader header{"Content-Type", "application/json"};
            uint32_t context = 0xC0FFEE;
            for (int i = 0; i < kPosts; ++i) {
                while (!HttpQueue_Post(kHttpPost, "https://127.0.0.1:1/telemetry", &HttpQueueOnComplete,
                                       nullptr, "{}", 2, &header, 1, &context, sizeof context))
                    std::this_thread::yield(); // the ring is full for a moment
                accepted.fetch_add(1);
            }
        });
    }
    for (auto& poster : posters) poster.join();
    EXPECT_TRUE(HttpQueue_WaitIdle());
    EXPECT_TRUE(HttpQueue_Stop());
    EXPECT_EQ(accepted.load(), kThreads * kPosts);
    EXPECT_EQ(g_completions.load(), kThreads * kPosts);
    EXPECT_EQ(g_failures.load(), kThreads * kPosts);
}

TEST(HttpQueue, RefusesWhatDoesNotFit) {
    HttpHeader headers[9] = {};
    EXPECT_FALSE(HttpQueue_Post(kHttpGet, "https://127.0.0.1/", nullptr, nullptr, nullptr, 0, nullptr, 0,
                                nullptr,
                                0)); // no queue
    ASSERT_TRUE(HttpQueue_Start());
    const std::string longUrl = "https://127.0.0.1/" + std::string(1023 - 18, 'x');
    ASSERT_EQ(longUrl.size(), 1023u);
    EXPECT_FALSE(
        HttpQueue_Post(kHttpGet, longUrl.c_str(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(HttpQueue_Post(kHttpGet, longUrl.substr(0, 1022).c_str(), nullptr, nullptr, nullptr, 0,
                               nullptr, 0, nullptr, 0));
    EXPECT_FALSE(
        HttpQueue_Post(kHttpGet, "https://127.0.0.1/", nullptr, nullptr, nullptr, 0, headers, 9, nullptr, 0));
    EXPECT_FALSE(HttpQueue_Post(kHttpStop, "https://127.0.0.1/", nullptr, nullptr, nullptr, 0, nullptr, 0,
                                nullptr,
                                0)); // only the queue posts the stop record
    EXPECT_TRUE(HttpQueue_WaitIdle());
    EXPECT_TRUE(HttpQueue_Stop());
    EXPECT_FALSE(
        HttpQueue_Post(kHttpGet, "https://127.0.0.1/", nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST(HttpQueue, StopLatchesTheAbortFlagOnlyWhenTheClientIsUp) {
    httpAbort = 0;
    httpInitialised = 0;
    ASSERT_TRUE(HttpQueue_Start());
    HttpQueue_Stop();
    EXPECT_EQ(httpAbort.load(), 0);
    httpInitialised = 1;
    ASSERT_TRUE(HttpQueue_Start());
    HttpQueue_Stop();
    EXPECT_EQ(httpAbort.load(), 1);
    httpAbort = 0;
    httpInitialised = 0;
}

void NoSemaphore(sysSemaphore* semaphore) {
    semaphore->handle = nullptr; // as when the system refuses to make one
}

double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1.0e6;
}

TEST(HttpQueue, WithoutASemaphoreTheWorkerPollsAndServesEveryRequest) {
    g_completions = 0;
    g_failures = 0;
    HttpQueue_SetSemaphoreInit(&NoSemaphore);
    ASSERT_TRUE(HttpQueue_Start()) << "a semaphore that cannot be made is no error";
    const uint32_t context = 0xC0FFEE;
    for (int i = 0; i < 50; ++i)
        while (!HttpQueue_Post(kHttpGet, "https://127.0.0.1/", &HttpQueueOnComplete, nullptr, nullptr, 0,
                               nullptr, 0, &context, sizeof context))
            std::this_thread::yield(); // the ring is full until the worker's next look
    EXPECT_TRUE(HttpQueue_WaitIdle());
    // An idle worker sleeps between looks rather than spinning on a wait that returns at once.
    const double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(ProcessCpuMs() - before, 150.0);
    EXPECT_TRUE(HttpQueue_Stop());
    HttpQueue_SetSemaphoreInit(nullptr);
    EXPECT_EQ(g_completions.load(), 50);
    EXPECT_EQ(g_failures.load(), 50);
}

int g_allocations = 0;
void* CountingAllocate(size_t size, size_t alignment) {
    ++g_allocations;
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void* FailingAllocate(size_t, size_t) {
    return nullptr;
}

TEST(HttpQueue, FailuresUndoEverything) {
    size_t objects = win32::GetLiveObjectCount();
    const HttpQueueAllocator failing{&FailingAllocate, &std::free};
    HttpQueue_SetAllocator(&failing);
    EXPECT_FALSE(HttpQueue_Start());
    EXPECT_TRUE(HttpQueue_IsIdle());

    const HttpQueueAllocator counting{&CountingAllocate, &std::free};
    HttpQueue_SetAllocator(&counting);
    g_allocations = 0;
    win32::InjectThreadStartFailure(EAGAIN);
    EXPECT_FALSE(HttpQueue_Start());
    EXPECT_EQ(g_allocations, 2); // the queue and the thread record, both given back (ASan checks)
    EXPECT_EQ(win32::GetLiveObjectCount(), objects);

    ASSERT_TRUE(HttpQueue_Start()); // a later start works
    HttpQueue_Stop();
    HttpQueue_SetAllocator(nullptr);
    EXPECT_EQ(win32::GetLiveObjectCount(), objects);
}

} // namespace
