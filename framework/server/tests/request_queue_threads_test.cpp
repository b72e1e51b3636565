// Other threads queue requests while the main thread flushes, at several worker counts.
#include "framework/server/tests/svr_test_support.h"

#include <atomic>
#include <thread>

using namespace svrtest;

namespace {

class RequestQueueThreadsTest : public FrameworkTest, public testing::WithParamInterface<int> {};

TEST_P(RequestQueueThreadsTest, EveryRequestQueuedFromAnyThreadRunsOnce) {
    const int workers = GetParam();
    constexpr int kPerWorker = 500;
    ListServer server(4);
    server.Register();
    ListContext* context = server.MakeContext("ctx");
    std::vector<TestClient*> clients;
    for (int i = 0; i < workers * kPerWorker; ++i) clients.push_back(server.MakeClient(context, "c"));
    server.Update(nullptr); // requests queue from now on

    std::atomic<int> running{workers};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWorker; ++i) {
                TestClient* client = clients[w * kPerWorker + i];
                server.QueueActivate(client);
                if (i % 3 == 0) server.QueueDeactivate(client); // replaced, never a second entry
                if (i % 3 == 0) server.QueueActivate(client);
            }
            running.fetch_sub(1);
        });
    }
    int flushes = 0;
    do { // at least once, even when the workers are done before the first look
        server.FlushRequests();
        ++flushes;
    } while (running.load() > 0);
    for (std::thread& thread : threads) thread.join();
    server.FlushRequests();
    EXPECT_GT(flushes, 0);
    EXPECT_EQ(context->activeClientCount, static_cast<uint32_t>(workers * kPerWorker));
    for (TestClient* client : clients) {
        EXPECT_TRUE(client->IsActive());
        EXPECT_EQ(client->pendingRequest, kSvrRequestNone);
    }
    EXPECT_EQ(server.requestQueue.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Workers, RequestQueueThreadsTest, testing::Values(1, 2, 4, 8));

} // namespace
