// A client's VM: what set-up gives every VM, the start configuration, the heap with its
// out-of-memory report, and the shutdown that keeps the blobs.
#include "lua/tests/lua_test_support.h"

#include "framework/script/lua_class_desc.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <msgpack.h>

#include <cstring>

#include <unistd.h>

namespace {

using luatest::LogCapture;
using luatest::TestClient;
using luatest::TestHeap;
using luatest::World;
using luatest::WorldScope;

// SetUp runs before each test, so StartMemory is called many times in one process and has to bear
// that.
class LuaVmTest : public testing::Test {
protected:
    void SetUp() override { luatest::StartMemory(); }
};

TEST_F(LuaVmTest, EveryVmGetsItsLibrariesGlobalsAndRegistryTablesButNoFileAccess) {
    TestHeap heap(1 << 20);
    // The heap is declared before the client, so the client is destroyed first, while the heap it
    // allocates from still exists.
    TestClient client(&heap.heap);
    client.Attach(luatest::AnyContext());
    ASSERT_NE(client.state, nullptr);
    EXPECT_EQ(client.events, (std::vector<std::string>{"OnVMCreated", "OnScriptsLoaded"}));
    // Eval gives the value as text, so several checks are joined into one string. 'nil1' is the
    // type of the absent loadlib and the number of searchers; path and cpath add nothing to it.
    // 1048576 is the whole heap, 1 << 20. The last row shows that automatic collection is stopped.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"type(string) .. type(table) .. type(coroutine) .. type(bit32)", "tabletabletabletable"},
        {"type(math) .. type(debug) .. type(package) .. type(cmsgpack)", "tabletabletabletable"},
        {"package.loaded.cmsgpack == cmsgpack and package.loaded.string == string", "true"},
        {"type(io) .. type(os)", "nilnil"},
        {"pcall(require, 'io')", "false"},
        {"pcall(require, 'os')", "false"},
        {"type(require('socket.core').tcp)", "function"},
        {"package.loaded['socket.core'] ~= nil and socket == nil", "true"},
        {"package.path .. package.cpath .. type(package.loadlib) .. #package.searchers", "nil1"},
        {"type(dofile) .. type(loadfile)", "nilnil"},
        {"type(__hook_thunks)", "table"},
        {"GetHostIP()", "localhost"},
        {"GetFreeMemory() > 0 and GetLargestFreeMemoryBlock() < 1048576", "true"},
        {"collectgarbage('isrunning')", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(client.Eval(c.expression), c.expected) << c.expression;
    // Five weak-valued registry tables share one metatable.
    EXPECT_EQ(client.Eval("(function() local r = debug.getregistry() local mt = getmetatable(r.__udata) "
                          "for _, n in ipairs{'__udata_ptr', '__udata_level', '__udata_token', "
                          "'__udata_cleanup'} do if getmetatable(r[n]) ~= mt then return n end end "
                          "return mt.__mode end)()"),
              "v");
}

// Bytes a script builds itself never reach Lua's loader, which trusts them: load and loadstring
// take text only. The debug functions that reach past what they were given are refused there:
// a local index no frame can hold (the most negative int reached 2^31 slots below the frame)
// and the upvalues of C functions.
TEST_F(LuaVmTest, ScriptsLoadTextOnlyAndDebugFunctionsReachOnlyWhatTheyAreGiven) {
    TestHeap heap(1 << 20);
    TestClient client(&heap.heap);
    client.Attach(luatest::AnyContext());
    ASSERT_NE(client.state, nullptr);
    // pieces makes a reader for load: it hands over the whole chunk on the first call and nil on
    // the second, which ends the input. This covers load being given a function instead of a
    // string.
    ASSERT_EQ(client.Run("dumped = string.dump(function() return 'x' end) "
                         "function pieces(s) local done return function() "
                         "if done then return nil end done = true return s end end"),
              "");
    // A refused load returns nil and a message, hence the count of 2, and asking for mode 'b' or
    // 'bt' does not lift the refusal. Negative local indexes name varargs: with (6, 7), -2 is 7
    // and -3 gives nil. match('bad.*') cuts off the script position that precedes an error raised
    // under a Lua function. The coroutine.wrap row calls f after the refusal, and the 3 shows that
    // its thread is untouched.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"select('#', load(dumped))", "2"},
        {"select(2, load(dumped))", "attempt to load a binary chunk (mode is 't')"},
        {"select(2, load(dumped, 'd', 'b'))", "attempt to load a binary chunk (mode is 't')"},
        {"select(2, load(pieces(dumped), 'd', 'bt'))", "attempt to load a binary chunk (mode is 't')"},
        {"select(2, loadstring(dumped))", "attempt to load a binary chunk (mode is 't')"},
        {"select('#', debug.getupvalue(load, 1))", "0"},
        {"load('return 1 + 1')()", "2"},
        {"load('return x', 'named', 't', {x = 5})()", "5"},
        {"load('return print')() == print", "true"},
        {"load(pieces('return 7'))()", "7"},
        {"loadstring('return 8')()", "8"},
        {"select(2, load('return +', '=named'))", "named:1: unexpected symbol near '+'"},
        {"(select(2, pcall(function(...) return debug.getlocal(1, -2^31) end))):match('bad.*')",
         "bad argument #2 to 'getlocal' (local index outside any frame)"},
        {"(select(2, pcall(function(...) return debug.getlocal(1, 2^31) end))):match('bad.*')",
         "bad argument #2 to 'getlocal' (local index outside any frame)"},
        {"(select(2, pcall(function(...) return debug.setlocal(1, -2^31, 0) end))):match('bad.*')",
         "bad argument #2 to 'setlocal' (local index outside any frame)"},
        {"select(2, pcall(debug.getlocal, coroutine.create(print), 1, -2^31))",
         "bad argument #3 to 'debug.getlocal' (local index outside any frame)"},
        {"select(2, pcall(debug.getlocal, 50, 1))",
         "bad argument #1 to 'debug.getlocal' (level out of range)"},
        {"(function(...) local n, v = debug.getlocal(1, -2) return n .. v end)(6, 7)", "(*vararg)7"},
        {"(function(...) return debug.getlocal(1, -3) end)(6, 7)", "nil"},
        {"(function(a) local n, v = debug.getlocal(1, 1) return n .. v end)(5)", "a5"},
        {"debug.getlocal(function(x, y) end, 2)", "y"},
        {"(function() local v = 1 local n = debug.setlocal(1, 1, 9) return n .. v end)()", "v9"},
        // A C function's upvalues are its own state (here the thread of a coroutine.wrap).
        {"(function() local f = coroutine.wrap(function() return 3 end) "
         "local ok, why = pcall(debug.setupvalue, f, 1, 5) return why .. f() end)()",
         "bad argument #1 to 'debug.setupvalue' (Lua function expected)3"},
        {"(function() local x = 1 local function f() return x end local n = debug.setupvalue(f, 1, 6) "
         "return n .. f() end)()",
         "x6"},
        {"(function() local co = coroutine.create(function(p) coroutine.yield() end) coroutine.resume(co, 4) "
         "local n, v = debug.getlocal(co, 1, 1) return n .. v end)()",
         "p4"},
    };
    for (const auto& c : cases) EXPECT_EQ(client.Eval(c.expression), c.expected) << c.expression;
}

TEST_F(LuaVmTest, PrintWritesToTheEngineLogAfterThePrintPrefix) {
    WorldScope world;
    TestHeap heap(1 << 20);
    TestClient client(&heap.heap, kLuaClientObject, World::MakeObject(1, "Kratle"));
    client.Attach(luatest::AnyContext());
    LogCapture log;
    // The prefix is the object's name and ' - '. As with Lua's own print, tabs part the arguments,
    // a newline ends them, and nil and true are written as words.
    ASSERT_EQ(client.Run("print('hello', 1.5, nil, true)"), "");
    EXPECT_TRUE(log.Contains("Kratle - hello\t1.5\tnil\ttrue\n")) << log.All();
    EXPECT_EQ(client.Eval("GetPrintPrefix()"), "Kratle - ");
}

TEST_F(LuaVmTest, AnUnrecoverableErrorReportsTheScriptsMessageAsOneInertLine) {
    // In this style the child runs the test binary again from its start instead of going on from a
    // fork, so it does its own set-up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches the child's standard error, so standard output is pointed there first.
    // The pattern is escaped for C++ and again for the regular expression: four backslashes stand
    // for one in the report. The newline, the escape byte and the bytes 0xC2 0x9B have to come out
    // as visible hexadecimal text, so that the message can neither begin a line of its own nor
    // steer a terminal.
    EXPECT_DEATH(
        {
            WorldScope world;
            TestHeap heap(1 << 20);
            TestClient client(&heap.heap, kLuaClientObject, World::MakeObject(1, "Kratle"));
            client.Attach(luatest::AnyContext());
            dup2(STDERR_FILENO, STDOUT_FILENO); // the report goes to standard output
            lua_pushstring(client.state, "boom\nwyrmfall: forged\x1b[2J\xC2\x9B");
            lua_error(client.state); // outside any protected call: the panic handler
        },
        "Unrecoverable Lua error\n"
        "boom\\\\x0Awyrmfall: forged\\\\x1B\\[2J\\\\xC2\\\\x9B\n");
}

TEST_F(LuaVmTest, TheStartConfigurationBecomesStartConfigUnlessItIsMalformed) {
    // {speed = 7} packs to 8 bytes: one for the map, six for the key, one for the number. Cutting
    // the last byte therefore removes the whole value and leaves a key without one.
    const std::string valid = luatest::MsgPack([](msgpack_packer* pk) {
        msgpack_pack_map(pk, 1);
        msgpack_pack_str_with_body(pk, "speed", 5);
        msgpack_pack_int32(pk, 7);
    });
    // 'none' and the malformed blobs both leave StartConfig nil, but only a blob that was set is
    // reported in the log. 0xC1 is the one lead byte that MessagePack leaves unused.
    const struct {
        const char* name;
        std::string blob;
        bool set;
        const char* expected;
    } cases[] = {
        {"none", "", false, "nil"},
        {"a map", valid, true, "7"},
        {"truncated", valid.substr(0, valid.size() - 1), true, "nil"},
        {"a reserved byte", "\xC1", true, "nil"},
    };
    for (const auto& c : cases) {
        TestHeap heap(1 << 20);
        TestClient client(&heap.heap);
        if (c.set) client.SetStartConfig(c.blob.data(), static_cast<uint32_t>(c.blob.size()));
        // The capture opens before Attach because the blob is read, and a bad one logged, during
        // set-up. Set-up goes on regardless, so a malformed configuration still leaves a usable
        // VM.
        LogCapture log;
        client.Attach(luatest::AnyContext());
        ASSERT_NE(client.state, nullptr) << c.name;
        EXPECT_EQ(client.Eval("StartConfig and StartConfig.speed"),
                  std::string(c.expected) == "7" ? "7" : "nil")
            << c.name;
        EXPECT_EQ(log.Contains("the start configuration cannot be read"),
                  std::string(c.expected) == "nil" && c.set)
            << c.name << ": " << log.All();
    }
}

TEST_F(LuaVmTest, SpawnArgumentsReplaceTheStartConfigurationAndNoneLeaveNone) {
    const std::string first = luatest::MsgPack([](msgpack_packer* pk) {
        msgpack_pack_map(pk, 1);
        msgpack_pack_str_with_body(pk, "speed", 5);
        msgpack_pack_int32(pk, 7);
    });
    TestHeap heap(1 << 20);
    TestClient client(&heap.heap);
    LuaClient_SetSpawnArgs(&client, first.data(), static_cast<uint32_t>(first.size()));
    client.Attach(luatest::AnyContext());
    EXPECT_EQ(client.Eval("StartConfig and StartConfig.speed"), "7");
    // The pooled object's next spawn comes without arguments: its scripts see none of the last.
    client.ShutdownVM();
    // With the VM gone, the start configuration still takes up heap. A length of 0 drops it
    // although the pointer is not null: the length decides, and the use must fall below this mark.
    const uint64_t holding = heap.heap.InUse();
    LuaClient_SetSpawnArgs(&client, first.data(), 0);
    EXPECT_EQ(client.startConfig, nullptr);
    EXPECT_LT(heap.heap.InUse(), holding) << "the old blob is freed";
    LogCapture log;
    client.Attach(luatest::AnyContext());
    EXPECT_EQ(client.Eval("StartConfig"), "nil");
    EXPECT_FALSE(log.Contains("the start configuration cannot be read")) << log.All();
    LuaClient_SetSpawnArgs(nullptr, first.data(), 1); // no client: nothing
}

TEST_F(LuaVmTest, ShutdownResetsTheHeapKeepsTheBlobsAndTheNextAttachRestoresThem) {
    TestHeap heap(1 << 20);
    const uint64_t empty = heap.heap.InUse();
    TestClient client(&heap.heap);
    const std::string config = luatest::MsgPack([](msgpack_packer* pk) { msgpack_pack_int32(pk, 42); });
    client.SetStartConfig(config.data(), static_cast<uint32_t>(config.size()));
    client.Attach(luatest::AnyContext());
    client.StorePickleBlob("hard state", 10, false);
    client.StorePickleBlob("soft", 4, true);
    ASSERT_EQ(client.Run("x = {} for i = 1, 1000 do x[i] = tostring(i) end"), "");
    EXPECT_GT(heap.heap.InUse(), empty + 10000);

    // The pickles of 10 and 4 bytes and the packed 42, a single byte, outlive the VM. The bound
    // below allows 48 bytes for each, 144 in all, where more than 10000 were in use before.
    client.ShutdownVM();
    EXPECT_EQ(client.state, nullptr);
    EXPECT_EQ(client.attached, 0);
    EXPECT_EQ(client.events.back(), "OnVMShutdown");
    // The heap holds the three blobs and nothing else.
    EXPECT_LE(heap.heap.InUse(), empty + 3 * 48);
    uint32_t length = 0;
    char bytes[16] = {};
    // Copying leaves the blob in place, since the attach below still unpickles it. Given 9 bytes
    // for 10, the call returns false yet sets length to 10, so a caller can learn the size it
    // needs.
    EXPECT_TRUE(client.CopyPickleBlob(bytes, sizeof bytes, &length, false));
    EXPECT_EQ(std::string(bytes, length), "hard state");
    EXPECT_FALSE(client.CopyPickleBlob(bytes, 9, &length, false)) << "a buffer too small gets nothing";
    EXPECT_EQ(length, 10u);
    client.ShutdownVM(); // no VM: nothing happens

    // Dropping the first VM's events leaves just the second attach to compare: scripts load first,
    // so that they can take the hard state back, and the soft state follows it.
    client.events.clear();
    client.Attach(luatest::AnyContext());
    EXPECT_EQ(client.events, (std::vector<std::string>{"OnVMCreated", "OnScriptsLoaded",
                                                       "Unpickle hard state", "SoftUnpickle soft"}));
    EXPECT_EQ(client.Eval("StartConfig"), "42") << "the start configuration survives";
    EXPECT_EQ(client.Eval("x"), "nil") << "the new VM starts empty";
    // The attach uses up both pickles, so another restore needs new ones stored first. The start
    // configuration stays.
    EXPECT_EQ(client.hardPickle, nullptr);
    EXPECT_EQ(client.softPickle, nullptr);
    EXPECT_NE(client.startConfig, nullptr);
}

// A request that records when it runs.
struct RecordRequest : RequestWithType<RecordRequest> {
    // Leaves its mark when the queue runs it, not when it is pushed; the shutdown test tells the
    // two moments apart by this.
    void Execute(RequestContext*) override { World::Current().calls.push_back("request ran"); }
};

int RecordCall(lua_State* L) {
    World::Current().calls.push_back(luaL_checkstring(L, 1));
    return 0;
}

int RaiseRequest(lua_State* L) {
    LuaGetRequestQueue(L)->Push(RecordRequest{});
    return 0;
}

void CleanupBox(lua_State*, int) {
    World::Current().calls.push_back("udata cleanup");
}

int PinnedCleanup(lua_State*) {
    World::Current().calls.push_back("pinned cleanup");
    return 0;
}

TEST_F(LuaVmTest, ShutdownRunsItsStepsInOrderInsideOneRequestScope) {
    WorldScope world;
    // Static because the box's metatable keeps this address as light userdata, which does not own
    // what it points to: the descriptor has to outlive the VM.
    static LuaClassDesc boxClass("ShutdownTestBox", LuaClassDescUnregistered{});
    boxClass.m_cleanup = &CleanupBox;
    TestHeap heap(1 << 20);
    TestClient client(&heap.heap, kLuaClientObject, World::MakeObject(5));
    // Lets the lookup of object 5 find this client; the shutdown makes that lookup before it calls
    // OnAIShutdown.
    World::Current().objectClients[5] = &client;
    client.Attach(luatest::AnyContext());
    lua_State* L = client.state;
    lua_register(L, "Record", &RecordCall);
    lua_register(L, "RaiseRequest", &RaiseRequest);
    ASSERT_EQ(
        client.Run("function OnAIShutdown(self) Record('OnAIShutdown ' .. self.object) RaiseRequest() end"),
        "");
    // A box registered for clean-up, and a pinned-allocation clean-up.
    lua_getfield(L, LUA_REGISTRYINDEX, "__udata_cleanup");
    // The box's metatable carries the descriptor under __codesideluaclass, and the box goes in at
    // index 1 of __udata_cleanup. That table holds its values weakly and nothing else refers to
    // the box, so it lasts until the shutdown because automatic collection is stopped.
    lua_newuserdata(L, 8);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, &boxClass);
    lua_setfield(L, -2, "__codesideluaclass");
    lua_setmetatable(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pop(L, 1);
    // Creates the table if the registry has none yet. The clean-up function is the key and true
    // the value, so the table serves as a set of functions.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "__pinned_alloc_cleanup");
    lua_pushcfunction(L, &PinnedCleanup);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    World::Current().calls.clear();
    client.SetPackage(World::Level(9)); // a package for the waypoint clean-up to be handed
    client.ShutdownVM();
    // OnAIShutdown comes first, while scripts can still run. Its request is pushed during the
    // second step yet runs seventh, after the monitors are released and before the blackboard is
    // removed, because pushed requests wait. Moving a step across that point changes what a
    // request finds when it executes.
    EXPECT_EQ(World::Current().calls,
              (std::vector<std::string>{"findGameObjectClient 5", "OnAIShutdown 5", "udata cleanup",
                                        "cleanUpWaypoints", "pinned cleanup", "releaseMonitors",
                                        "request ran", "removeBlackboard 5"}));
    EXPECT_EQ(client.events.back(), "OnVMShutdown");
    client.SetPackage(nullptr);
}

// Allocates strings until the heap is exhausted, under pcall.
constexpr char kExhaust[] = "local t = {} local ok, e = pcall(function() for i = 1, 1e9 do "
                            "t[i] = string.rep('x', 4096) .. i end end) hold = t assert(not ok) error(e)";

TEST_F(LuaVmTest, OutOfMemoryNamesItsPackageAndHeapAndLeavesOtherVmsAlone) {
    WorldScope world;
    // 3u << 20 is what the report prints as 3.00 MB. Separate heaps let the test show that
    // exhausting one takes nothing from the other.
    TestHeap small(3u << 20), other(1 << 20);
    TestClient a(&small.heap, kLuaClientObject, World::MakeObject(1, "WAD_R_Exhausted"));
    TestClient b(&other.heap, kLuaClientObject, World::MakeObject(2, "WAD_R_Other"));
    a.Attach(luatest::AnyContext());
    b.Attach(luatest::AnyContext());
    ASSERT_EQ(b.Run("kept = {} for i = 1, 100 do kept[i] = i end"), "");
    testing::internal::CaptureStdout();
    // The script parks its table in the global hold before raising the error again, so the heap
    // stays full after Run returns, until hold is cleared below.
    const std::string error = a.Run(kExhaust);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_NE(out.find("Lua out of memory -- stack traceback:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Lua out of memory for WAD 'WAD_R_Exhausted'. Heap size is 3.00 MB.\n("),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" bytes free / "), std::string::npos);
    EXPECT_NE(out.find("Please increase the heap size or reduce Lua memory usage."), std::string::npos);
    EXPECT_EQ(out.find("WAD_R_Other"), std::string::npos);
    EXPECT_EQ(b.Eval("#kept"), "100");
    EXPECT_EQ(b.Run("more = string.rep('y', 100000)"), "") << "the other heap still serves";
    // With automatic collection stopped, clearing hold frees nothing by itself; the explicit
    // collection does, and the VM works on after its failure.
    EXPECT_EQ(a.Run("hold = nil collectgarbage()"), "");
}

TEST_F(LuaVmTest, TheAllocatorMovesEveryResizeAndAShrinkNeverFails) {
    TestHeap heap(64 << 10);
    TestClient client(&heap.heap); // no VM: the allocator alone
    auto* block = static_cast<uint8_t*>(LuaClientBase::LuaAlloc(&client, nullptr, LUA_TSTRING, 100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) block[i] = static_cast<uint8_t>(i);
    auto* shrunk = static_cast<uint8_t*>(LuaClientBase::LuaAlloc(&client, block, 100, 40));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_NE(shrunk, block) << "a shrink moves to a new block";
    for (int i = 0; i < 40; ++i) ASSERT_EQ(shrunk[i], i);
    // With the heap full a shrink keeps its block, unreported; a growth fails with the report.
    std::vector<void*> filler;
    while (void* p = heap.heap.Alloc(256)) filler.push_back(p);
    while (void* p = heap.heap.Alloc(16)) filler.push_back(p);
    testing::internal::CaptureStdout();
    // Lua counts on a shrink not failing. With no room even for 24 bytes, the allocator hands back
    // the old, larger block and prints nothing, as the script has lost nothing.
    EXPECT_EQ(LuaClientBase::LuaAlloc(&client, shrunk, 40, 24), shrunk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // A failed growth returns null but leaves the old block alive, as Lua expects; shrunk stays
    // valid until the call with size 0 at the end frees it.
    EXPECT_EQ(LuaClientBase::LuaAlloc(&client, shrunk, 40, 4096), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Tried to realloc 4096 bytes."), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LuaClientBase::LuaAlloc(&client, nullptr, LUA_TTABLE, 4096), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Tried to realloc 4096 bytes."), std::string::npos)
        << "Lua passes a type code as the old size of a new object";
    EXPECT_EQ(LuaClientBase::LuaAlloc(&client, shrunk, 40, 0), nullptr);
}

TEST_F(LuaVmTest, AHeapOf1040BytesHasNoMspaceAndItsClientNoVm) {
    // The two sizes are 16 bytes apart and hold the limit from both sides: 1040 is still too
    // small, 1056 is enough.
    TestHeap limit(1040), above(1056);
    EXPECT_EQ(limit.heap.mspace, nullptr);
    EXPECT_NE(above.heap.mspace, nullptr);
    TestClient client(&limit.heap);
    LogCapture log;
    // What Attach prints to standard output is taken and dropped; the log line is what counts.
    // Attach returns normally here, so a null state is how a caller learns that there is no VM.
    testing::internal::CaptureStdout();
    client.Attach(luatest::AnyContext());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(client.state, nullptr);
    EXPECT_TRUE(log.Contains("its Lua heap has no room for a VM")) << log.All();
    client.SetStartConfig("x", 1); // no heap to hold it: not kept, logged
    EXPECT_EQ(client.startConfig, nullptr);
}

} // namespace
