// The GC scheduler and the per-VM step: the modes and their default settings (the UI package
// collects fully while paused for a menu), the collector left stopped after every kind of step,
// finalizer requests held until the main thread runs them, and the scheduler's kick and wait on
// its own thread and inline.
#include "lua/lua_gc_scheduler.h"

#include "lua/lua_server.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"
#include "resources/wad_context.h"

#include <atomic>
#include <thread>

namespace {

using luatest::TestClient;
using luatest::TestHeap;

// The list is a function-local static and outlasts each test, so SetUp empties it and the
// finalizer test empties it again after each pass.
std::vector<int>& GCRan() {
    static std::vector<int> ran;
    return ran;
}

struct FinalizerRequest : RequestWithType<FinalizerRequest> {
    explicit FinalizerRequest(int n) : number(n) {}
    void Execute(RequestContext*) override { GCRan().push_back(number); }
    int number;
};

// Lua calls this from a __gc function while a collection runs. It only queues the request; an
// argument that is not an integer raises a Lua error.
int RaiseFromFinalizer(lua_State* L) {
    LuaGetRequestQueue(L)->Push(FinalizerRequest(static_cast<int>(luaL_checkinteger(L, 1))));
    return 0;
}

bool IsCollectorRunning(TestClient& client) {
    return lua_gc(client.state, LUA_GCISRUNNING, 0) != 0;
}

class LuaGCTest : public restest::PackageTest {
protected:
    void SetUp() override {
        restest::PackageTest::SetUp();
        luatest::StartMemory();
        GCRan().clear();
    }
    void TearDown() override {
        LuaNeighbours_Set(nullptr);
        restest::PackageTest::TearDown();
    }
    luatest::TestHeap gcHeap{4 << 20};
};

TEST_F(LuaGCTest, ModesAndDefaultSettingsFollowTheClientsChoices) {
    // Two zeros give mode 2, a full collection. A positive step with a negative budget gives mode
    // 1, a step by size; the other rows give mode 0, the timed step. A value of zero or less falls
    // back to the kind's default: 100 KB and 250 for a level, 200 KB and 500 for an object. So
    // {-1, 64} on an object is mode 1 with 64 KB, its budget still 500.
    struct Row {
        int32_t budget, stepKB;
        uint8_t kind;
        int32_t mode, effectiveKB, effectiveBudget;
    };
    const Row rows[] = {
        {-1, -1, kLuaClientLevel, 0, 100, 250},  {-1, -1, kLuaClientObject, 0, 200, 500},
        {300, 50, kLuaClientLevel, 0, 50, 300},  {-1, 64, kLuaClientObject, 1, 64, 500},
        {0, 0, kLuaClientLevel, 2, 100, 250},    {0, -1, kLuaClientObject, 0, 200, 500},
        {-1, 0, kLuaClientLevel, 0, 100, 250},
    };
    for (const Row& row : rows) {
        TestClient client(&gcHeap.heap, row.kind);
        client.gcTimeBudget = row.budget;
        client.gcStepKB = row.stepKB;
        SCOPED_TRACE(testing::Message() << row.budget << " " << row.stepKB << " kind " << int(row.kind));
        EXPECT_EQ(client.GetGCMode(), row.mode);
        EXPECT_EQ(client.GetGCStepKB(), row.effectiveKB);
        EXPECT_EQ(client.GetGCTimeBudget(), row.effectiveBudget);
    }

    // While paused for a menu the UI package collects fully; other packages keep their mode.
    Write("R_UI", Wad("R_UI", 1 << 20, 1, [](tools::WadWriter&) {}));
    Write("R_Other", Wad("R_Other", 1 << 20, 1, [](tools::WadWriter&) {}));
    wadContext* ui = LoadSync("R_UI");
    wadContext* other = LoadSync("R_Other");
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_STREQ(ui->ChunkName(), "WAD_R_UI");
    // Static, because the hook below is a lambda without captures and can read no local.
    static bool paused = false;
    LuaNeighbourHooks hooks{};
    hooks.pausedForMenu = [] { return paused; };
    LuaNeighbours_Set(&hooks);
    TestClient uiClient(&gcHeap.heap, kLuaClientObject, nullptr, ui);
    TestClient otherClient(&gcHeap.heap, kLuaClientObject, nullptr, other);
    EXPECT_EQ(uiClient.GetGCMode(), 0);
    paused = true;
    EXPECT_EQ(uiClient.GetGCMode(), 2);
    EXPECT_EQ(otherClient.GetGCMode(), 0);
    // The static keeps its value after the test, and a repeated run in the same process expects to
    // start unpaused.
    paused = false;
}

TEST_F(LuaGCTest, EveryModeCollectsAndLeavesTheCollectorStopped) {
    TestClient client(&gcHeap.heap);
    client.Attach(luatest::AnyContext());
    ASSERT_NE(client.state, nullptr);
    ASSERT_FALSE(IsCollectorRunning(client)) << "a client VM starts with its collector stopped";
    struct Row {
        const char* what;
        int32_t budget, stepKB;
    };
    // Each row selects one mode by its pair of values. The size and the budget are far above the
    // defaults, which gives a single step room to free some of the 5000 small tables.
    const Row rows[] = {{"full", 0, 0}, {"step KB", -1, 4000}, {"timed", 20000, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        client.gcTimeBudget = row.budget;
        client.gcStepKB = row.stepKB;
        // A script that restarts its collector does not keep it running past a step.
        ASSERT_EQ(client.Run("garbage = {} for i = 1, 5000 do garbage[i] = {i} end garbage = nil "
                             "collectgarbage('restart')"),
                  "");
        // Without this check the last expectation of the loop would also pass if the script had
        // failed to restart the collector.
        ASSERT_TRUE(IsCollectorRunning(client));
        const LuaGCStats stats = client.GCStep();
        EXPECT_LT(stats.after, stats.before) << "the garbage went";
        EXPECT_FALSE(IsCollectorRunning(client));
    }
    client.gcTimeBudget = 0;
    client.gcStepKB = 0;
    EXPECT_TRUE(client.GCStep().cycleFinished) << "a full collection ends its cycle";

    // The step helpers alone: a zero budget does no step.
    const LuaGCStats none = LuaGCTimed(client.state, 0);
    EXPECT_EQ(none.before, none.after);
    EXPECT_FALSE(none.cycleFinished);
}

TEST_F(LuaGCTest, FinalizerRequestsWaitForTheMainThreadInBothSchedulerModes) {
    TestClient client(&gcHeap.heap);
    client.Attach(luatest::AnyContext());
    lua_register(client.state, "Raise", &RaiseFromFinalizer);
    client.gcTimeBudget = 0;
    client.gcStepKB = 0;
    LuaGCScheduler scheduler;
    EXPECT_TRUE(scheduler.UsesJobs()) << "jobs by default";
    scheduler.Kick();
    EXPECT_FALSE(scheduler.Kicked()) << "an empty list kicks nothing";
    scheduler.Wait();

    // The scheduler's own thread is tried first, then job mode, where the work is done inline
    // because no jobs run. Both passes use the same scheduler and client, so each has to leave
    // them ready for the next.
    for (bool jobs : {false, true}) {
        SCOPED_TRACE(jobs ? "jobs (none running: inline)" : "the scheduler's thread");
        scheduler.SetUseJobs(jobs);
        // Nothing refers to the table once the chunk ends, so the one full collection that follows
        // finds it dead and calls its __gc.
        ASSERT_EQ(client.Run("setmetatable({}, {__gc = function() Raise(7) end})"), "");
        ASSERT_TRUE(scheduler.Add(&LuaGCWorkThunk, &client));
        scheduler.Kick();
        EXPECT_TRUE(scheduler.Kicked());
        scheduler.Wait();
        EXPECT_EQ(scheduler.Count(), 0);
        EXPECT_TRUE(GCRan().empty()) << "the request waits in the client's queue";
        // The queue exists only between the step that ran the finalizer and RunGCRequests, which
        // executes the requests and sets the pointer back to null.
        ASSERT_NE(client.gcRequests, nullptr);
        client.RunGCRequests();
        EXPECT_EQ(GCRan(), std::vector<int>{7});
        EXPECT_EQ(client.gcRequests, nullptr);
        EXPECT_FALSE(IsCollectorRunning(client));
        GCRan().clear();
    }
}

TEST_F(LuaGCTest, TheThreadRunsEveryListedItemOffTheMainThreadAndTheListHolds64) {
    LuaGCScheduler scheduler;
    scheduler.SetUseJobs(false);
    // Statics again for a lambda without captures. The counter is atomic because the scheduler's
    // thread adds to it, and it is reset by hand since a static is initialized only once.
    static std::atomic<int> calls{0};
    static std::thread::id where;
    calls = 0;
    auto item = [](int32_t zero, void* argument, void* second) {
        EXPECT_EQ(zero, 0);
        EXPECT_EQ(second, nullptr);
        where = std::this_thread::get_id();
        calls += *static_cast<int*>(argument);
    };
    int one = 1;
    // The second pass shows that a kick and a wait empty the list: 64 items fit again and the
    // total goes from 64 to 128. The refused item adds nothing to the count.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < LuaGCScheduler::kMaxItems; ++i) ASSERT_TRUE(scheduler.Add(item, &one));
        EXPECT_FALSE(scheduler.Add(item, &one)) << "a 65th item is refused";
        scheduler.Kick();
        scheduler.Wait();
        EXPECT_EQ(calls.load(), 64 * (pass + 1));
        EXPECT_NE(where, std::this_thread::get_id());
    }
    // Shutdown can be repeated: the second call finds nothing left to stop.
    scheduler.Shutdown();
    scheduler.Shutdown();
}

} // namespace
