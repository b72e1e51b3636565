// Requests and their queues: type ids, scopes that nest onto the outermost queue, the FIFO run
// with requests appended while it runs, deferred queues, and a Lua error through a scope.
#include "lua/tests/lua_test_support.h"

#include "core/system/assert.h"
#include "lua/requests/frame_request_queues.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"

namespace {

using luatest::TestClient;
using luatest::TestHeap;

std::vector<int>& Ran() {
    static std::vector<int> ran;
    return ran;
}

struct NumberRequest : RequestWithType<NumberRequest> {
    explicit NumberRequest(int n) : number(n) {}
    void Execute(RequestContext* context) override {
        EXPECT_EQ(context->word, 0u);
        Ran().push_back(number);
    }
    int number;
};

// Runs, then appends another request to the queue that runs it.
struct AppendingRequest : RequestWithType<AppendingRequest> {
    AppendingRequest(RequestQueue* q, int n) : queue(q), number(n) {}
    void Execute(RequestContext*) override {
        Ran().push_back(number);
        queue->Push(NumberRequest(number + 1));
    }
    RequestQueue* queue;
    int number;
};

TestClient* g_client = nullptr;

// Enters Lua again from a request: what that call raises runs when its own scope ends.
struct ReenteringRequest : RequestWithType<ReenteringRequest> {
    void Execute(RequestContext*) override {
        ScopedLuaRequestQueueImmediate scope(g_client);
        EXPECT_EQ(g_client->Run("Raise(10)"), "");
        Ran().push_back(-10); // still inside the scope: 10 has not run
    }
};

int Raise(lua_State* L) {
    LuaGetRequestQueue(L)->Push(NumberRequest(static_cast<int>(luaL_checkinteger(L, 1))));
    return 0;
}

// Opens an immediate scope, raises a request, then fails with a Lua error.
int FailInsideScope(lua_State* L) {
    ScopedLuaRequestQueueImmediate scope(LuaClientBase::FromState(L));
    LuaGetRequestQueue(L)->Push(NumberRequest(99));
    return luaL_error(L, "failed inside a scope");
}

class LuaRequestTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        Ran().clear();
        client = std::make_unique<TestClient>(&heap.heap);
        client->Attach(luatest::AnyContext());
        lua_register(client->state, "Raise", &Raise);
        lua_register(client->state, "FailInsideScope", &FailInsideScope);
        g_client = client.get();
    }
    void TearDown() override {
        g_client = nullptr;
        client.reset();
    }

    std::string SlotType() { return client->Eval("type(debug.getregistry().__REQUESTQUEUE)"); }

    TestHeap heap{1 << 20};
    std::unique_ptr<TestClient> client;
};

TEST_F(LuaRequestTest, EveryRequestClassHasItsOwnDenseIdAndItsRequestsCarryIt) {
    const int32_t ids[] = {RequestWithType<NumberRequest>::s_typeId,
                           RequestWithType<AppendingRequest>::s_typeId,
                           RequestWithType<ReenteringRequest>::s_typeId};
    for (int32_t id : ids) {
        EXPECT_GE(id, 0);
        EXPECT_LT(id, Request_TypeIdCount());
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_EQ(NumberRequest(1).typeId, ids[0]);
    EXPECT_EQ(AppendingRequest(nullptr, 1).typeId, ids[1]);
}

TEST_F(LuaRequestTest, NestedScopesShareTheOutermostQueueWhichRunsEverythingInOrderWhenItEnds) {
    EXPECT_EQ(SlotType(), "boolean");
    {
        ScopedLuaRequestQueueImmediate outer(client.get());
        EXPECT_EQ(outer.installed, 1);
        ASSERT_EQ(client->Run("Raise(1)"), "");
        {
            ScopedLuaRequestQueueImmediate inner(client.get());
            EXPECT_EQ(inner.installed, 0);
            EXPECT_EQ(inner.queue, outer.queue);
            ASSERT_EQ(client->Run("Raise(2)"), "");
        }
        EXPECT_TRUE(Ran().empty()) << "an inner scope runs nothing, even an immediate one";
        ASSERT_EQ(client->Run("Raise(3)"), "");
    }
    EXPECT_EQ(Ran(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(client->Eval("debug.getregistry().__REQUESTQUEUE"), "false");
    {
        ScopedLuaRequestQueueImmediate again(client.get());
        EXPECT_EQ(again.installed, 1) << "false counts as no queue";
    }
}

TEST_F(LuaRequestTest, RequestsAppendedOrRaisedWhileTheQueueRunsRunInTheirTurn) {
    {
        ScopedLuaRequestQueueImmediate scope(client.get());
        scope.queue->Push(AppendingRequest(scope.queue, 1));
        scope.queue->Push(ReenteringRequest{});
        scope.queue->Push(NumberRequest(5));
    }
    // 1 runs and appends 2 at the end; the re-entering request's own scope runs 10 when it ends,
    // before the outer run goes on; 5; then the appended 2.
    EXPECT_EQ(Ran(), (std::vector<int>{1, -10, 10, 5, 2}));
}

TEST_F(LuaRequestTest, ADeferredScopeLeavesItsQueueToItsOwner) {
    RequestQueue* queue = LuaNewFrameRequestQueue();
    ASSERT_NE(queue, nullptr);
    {
        ScopedLuaRequestQueueDeferred scope(client.get(), queue);
        EXPECT_EQ(scope.queue, queue);
        ASSERT_EQ(client->Run("Raise(1) Raise(2)"), "");
    }
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(SlotType(), "boolean");
    RequestContext context;
    queue->ExecuteAll(&context);
    EXPECT_EQ(Ran(), (std::vector<int>{1, 2}));
}

TEST_F(LuaRequestTest, WithoutAScopeRaisingARequestFailsAndAStatelessScopeIsInert) {
    EXPECT_NE(client->Run("Raise(1)").find("No active request queue available"), std::string::npos);
    EXPECT_NE(client
                  ->Run("local co = coroutine.create(function() Raise(2) end) "
                        "local ok, e = coroutine.resume(co) error(e)")
                  .find("No active request queue available"),
              std::string::npos);
    TestHeap none(64 << 10);
    TestClient stateless(&none.heap);
    ScopedLuaRequestQueueImmediate inert(&stateless);
    EXPECT_EQ(inert.installed, 0);
    EXPECT_EQ(inert.queue, nullptr);
}

bool CountAssert(const tb::AssertionReport&) {
    return false; // the frame allocator's overflow report; the test checks what follows
}

TEST_F(LuaRequestTest, ARequestWithoutFrameMemoryIsRefusedAndLogged) {
    RequestQueue* queue = LuaNewFrameRequestQueue();
    ASSERT_NE(queue, nullptr);
    AtomicFrameAllocator* frame = FrameRegion_Current();
    const uint64_t left = frame->range.end.load() - frame->range.cursor.load();
    ASSERT_NE(frame->Allocate(static_cast<uint32_t>(left - 64), 16, "test"), nullptr);
    const tb::AssertHandler previous = tb::SetAssertHandler(&CountAssert);
    luatest::LogCapture log;
    int pushed = 0;
    while (queue->Push(NumberRequest(pushed)) != nullptr) ++pushed;
    tb::SetAssertHandler(previous);
    EXPECT_LE(pushed, 2) << "64 bytes hold a request at most";
    EXPECT_TRUE(log.Contains("no frame memory for a request of")) << log.All();
    RequestContext context;
    queue->ExecuteAll(&context);
    EXPECT_EQ(static_cast<int>(Ran().size()), pushed) << "what was queued still runs, nothing past it";
    FrameRegion_Swap();
    FrameRegion_Swap();
}

TEST_F(LuaRequestTest, ALuaErrorThroughAScopeClearsTheSlotAndRunsNothing) {
    EXPECT_NE(client->Run("FailInsideScope()").find("failed inside a scope"), std::string::npos);
    EXPECT_TRUE(Ran().empty()) << "the failed call's requests are dropped";
    EXPECT_EQ(client->Eval("debug.getregistry().__REQUESTQUEUE"), "false")
        << "no stale queue stays installed";
    {
        ScopedLuaRequestQueueImmediate scope(client.get());
        EXPECT_EQ(scope.installed, 1);
        ASSERT_EQ(client->Run("pcall(FailInsideScope) Raise(7)"), "");
    }
    EXPECT_EQ(Ran(), (std::vector<int>{99, 7})) << "inside an outer scope the queue is the outer one's";
}

} // namespace

namespace {

// Posts the next number to the frame queue that runs it.
struct RepostingRequest : RequestWithType<RepostingRequest> {
    explicit RepostingRequest(int n) : number(n) {}
    void Execute(RequestContext* context) override {
        EXPECT_EQ(context->word, 0u);
        Ran().push_back(number);
        PostLuaSoundCallbackRequest(NumberRequest(number + 1));
    }
    int number;
};

TEST(FrameRequestQueueTest, TheFirstPostMakesTheQueueAndARunEmptiesIt) {
    luatest::StartMemory();
    Ran().clear();
    FrameRequestQueue& queue = LuaSoundCallbackQueue();
    EXPECT_TRUE(queue.Empty());
    FrameRequestQueues_RunAll(); // nothing posted: nothing to run
    ASSERT_TRUE(PostLuaSoundCallbackRequest(NumberRequest(1)));
    ASSERT_TRUE(PostLuaSoundCallbackRequest(RepostingRequest(2)));
    EXPECT_FALSE(queue.Empty());
    FrameRequestQueues_RunAll();
    EXPECT_EQ(Ran(), (std::vector<int>{1, 2})) << "what a run posts waits for the next run";
    EXPECT_FALSE(queue.Empty());
    FrameRequestQueues_RunAll();
    EXPECT_EQ(Ran(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(queue.Empty());
}

// A post after the frame's last run is run in the next frame; one whose frame memory has been
// reset is dropped, never run from freed memory, and the next post starts afresh.
TEST(FrameRequestQueueTest, AQueueOutlivingItsFrameMemoryIsDroppedAndALatePostStartsAfresh) {
    luatest::StartMemory();
    Ran().clear();
    FrameRequestQueue& queue = LuaAnimCallbackQueue();
    ASSERT_TRUE(queue.Post(NumberRequest(1)));
    FrameRegion_Swap(); // the next frame: the queue's half is still intact
    FrameRequestQueues_RunAll();
    EXPECT_EQ(Ran(), (std::vector<int>{1}));
    ASSERT_TRUE(queue.Post(NumberRequest(2)));
    FrameRegion_Swap();
    FrameRegion_Swap(); // its half was reset
    ASSERT_TRUE(queue.Post(NumberRequest(3)));
    FrameRequestQueues_RunAll();
    EXPECT_EQ(Ran(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(queue.Empty());
}

} // namespace
