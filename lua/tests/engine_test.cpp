// The "engine" module of every client VM: its fields, the replaced print and error, CanPickle,
// the GC settings, progress-hook requests and photo mode.
#include "lua/hooks/lua_progress_hooks.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_root_namespaces.h"
#include "lua/lua_string_hash.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"

#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using luatest::TestClient;

// Success with zero bytes written is enough for a pickle function here: the test needs a class
// that has one, not any data from it.
bool PickleNothing(lua_State*, int, void*, uint32_t, uint32_t* written) {
    *written = 0;
    return true;
}

// The three descriptors start without links; the CanPickle test joins them into a chain. They are
// static, so what it sets stays for the rest of the process.
constinit LuaClassDesc g_picklingBase("EngineTestPicklingBase", LuaClassDescUnregistered{});
constinit LuaClassDesc g_picklingDerived("EngineTestPicklingDerived", LuaClassDescUnregistered{});
constinit LuaClassDesc g_neverPickled("EngineTestNeverPickled", LuaClassDescUnregistered{});

class LuaEngineTest : public restest::PackageTest {
protected:
    // The root namespaces are registered before the client is attached, because attaching creates
    // the VM that must contain them. The client is made for object 3, the number the last test
    // reads back.
    void SetUp() override {
        restest::PackageTest::SetUp();
        luatest::StartMemory();
        LuaRootNamespaces_Register();
        LuaProgressHooks_Clear();
        client = std::make_unique<TestClient>(&heap.heap, kLuaClientObject, luatest::World::MakeObject(3));
        client->Attach(luatest::AnyContext());
        ASSERT_NE(client->state, nullptr);
    }
    // The client goes first, so its VM is closed while the namespaces and the heap it was built
    // with still exist.
    void TearDown() override {
        client.reset();
        LuaProgressHooks_Clear();
        LuaRootNamespaces_Unregister();
        restest::PackageTest::TearDown();
    }
    // Each expression is evaluated in the client's VM and its result compared as text. A failed
    // case names its expression and the rest still run.
    void Expect(std::initializer_list<std::pair<const char*, const char*>> cases) {
        for (const auto& [expression, result] : cases)
            EXPECT_EQ(client->Eval(expression), result) << expression;
    }

    // The heap is declared before the client that points to it, so it is constructed earlier and
    // destroyed later.
    luatest::WorldScope world;
    luatest::TestHeap heap{4 << 20};
    std::unique_ptr<TestClient> client;
};

TEST_F(LuaEngineTest, EveryFieldIsAFunctionAndTheFixedAnswersHold) {
    lua_State* L = client->state;
    lua_getglobal(L, "engine");
    for (const char* name : kLuaEngineFieldNames) {
        lua_getfield(L, -1, name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // In Lua only nil and false count as false, so the 0 from VFSGetBool is taken as true.
    // select('#', ...) counts results, which tells returning nothing from returning nil.
    // ProfileCall works with or without a label and passes on all results: 3 and 4 give 7 and 12,
    // and the second is picked. "false2" shows the failed call followed by the caller's two
    // arguments, still in place.
    Expect({
        {"engine.InterfaceVersion()", "2"},
        {"engine.VFSGetBool('x')", "0"},
        {"engine.VFSGetBool() and 'taken as true'", "taken as true"},
        {"engine.VFSGetEnumIndex()", "-1"},
        {"'[' .. engine.VFSGetEnumName() .. ']'", "[]"},
        {"select('#', engine.VFSSetInt(1)) + select('#', engine.Print('x')) + select('#', "
         "engine.StartDebugger())",
         "0"},
        {"next(engine.GetAvailableWads())", "nil"},
        {"#engine.GetAvailableBookmarks() .. '[' .. engine.GetAvailableBookmarks()[1] .. ']'", "1[]"},
        {"engine.HasGameOption(7)", "false"},
        {"'[' .. engine.GetGameOption('a') .. ']'", "[]"},
        {"select(2, pcall(engine.HasGameOption, {})):match('string expected') ~= nil", "true"},
        {"select('#', engine.ProfileCall('label', function(a, b) return a + b, a * b end, 1, 2))", "2"},
        {"select(2, engine.ProfileCall(function(a, b) return a + b, a * b end, 3, 4))", "12"},
        {"engine.ProfileCall('label', function(a, b) return a + b end, 1, 2)", "3"},
        // Nothing to call, or only a label: an argument error, the caller's frame intact.
        {"(function(...) local ok = pcall(engine.ProfileCall) return tostring(ok) .. select('#', ...) "
         "end)(1, 2)",
         "false2"},
        {"select(2, pcall(engine.ProfileCall, 'label')):match('function expected') ~= nil", "true"},
    });
}

// A client's VM gets the code-side modules through require as well as by name: one table each.
TEST_F(LuaEngineTest, TheModulesRequireFindsAreTheGlobals) {
    // The comparisons are by table identity, and rawequal also rules out an __eq metamethod
    // answering for the tables. In the last case `and` yields its final operand, so a missing
    // tCamera would show as "false" and not "2".
    Expect({
        {"require('engine') == engine and require('tweaks') == tweaks", "true"},
        {"rawequal(debug.getregistry()._LOADED.tweaks, tweaks)", "true"},
        {"require('tweaks').tCamera ~= nil and require('engine').InterfaceVersion()", "2"},
    });
}

TEST_F(LuaEngineTest, PrintIsSilentErrorJoinsItsArgumentsAndTheOriginalsStay) {
    // The replaced error builds one text from its arguments, so 'a', 1 and true arrive as
    // "a1true", and 3000 letters plus one more are cut to 2047. A table shows its CLASSNAME if it
    // has one, otherwise its address. Lua's own error passes a table through unchanged, which is
    // why `code` can still be read from what builtin_error raised.
    Expect({
        {"select('#', print('quiet'))", "0"},
        {"print ~= builtin_print and type(builtin_print)", "function"},
        {"select('#', builtin_print('shown'))", "0"},
        // The texts follow one another; numbers with three digits, no position added.
        {"select(2, pcall(error, 'a', 1, true))", "a1true"},
        {"select(2, pcall(error, 1, 2, nil))", "12<nil>"},
        {"select(2, pcall(error, nil, true, 1.23456))", "<nil>true1.23"},
        {"'[' .. select(2, pcall(error)) .. ']'", "[]"},
        {"select(2, pcall(error, setmetatable({}, {CLASSNAME = 'Door'}), ':', engine.Hash('x')))",
         "Door:91609"}, // a LargeInteger by its value, StringHash64NoCase("x")
        {"select(2, pcall(error, {})):match('^<table 0x%x+>$') ~= nil", "true"},
        {"#select(2, pcall(error, string.rep('x', 3000), 'y'))", "2047"},
        {"select(2, pcall(engine.Error, 'b'))", "b"},
        {"select(2, pcall(builtin_error, {code = 7})).code", "7"},
        {"error == engine.Error", "true"},
    });
    // A second registration keeps Lua's own error as builtin_error.
    lua_State* L = client->state;
    // Registering takes the module table as its argument. The function is pushed on top of the
    // table, so lua_insert moves it underneath, as lua_call expects the function below its
    // arguments.
    lua_getglobal(L, "engine");
    lua_pushcfunction(L, &LuaEngineModule_Register);
    lua_insert(L, -2);
    lua_call(L, 1, 0);
    // Had the second registration saved the current `error`, builtin_error would now be the
    // replacement, the table would have become text and `code` would not be 8.
    EXPECT_EQ(client->Eval("builtin_error ~= error and select(2, pcall(builtin_error, {code = 8})).code"),
              "8");
}

TEST_F(LuaEngineTest, BlessSetsATablesMetatableOverItsGuardButNoOtherValues) {
    // A __metatable field makes Lua's setmetatable raise an error, yet Bless replaces the
    // metatable. Reading t.x proves it: the field is not in t, so the 5 comes through the new
    // __index. A hash is userdata and is refused, as is a metatable that is not a table.
    Expect({
        {"(function() local t = setmetatable({}, {__metatable = 'locked'}) "
         "local mt = {__index = {x = 5}} return engine.Bless(t, mt) == t and t.x end)()",
         "5"},
        {"select(2, pcall(engine.Bless, engine.Hash('a'), {})):match('table expected') ~= nil", "true"},
        {"select(2, pcall(engine.Bless, {}, 4)):match('table expected') ~= nil", "true"},
    });
}

TEST_F(LuaEngineTest, HashIsCaseInsensitiveAndComesAsALargeInteger) {
    lua_State* L = client->state;
    // The number 12 is turned into text before hashing, so it must equal the hash of "12".
    ASSERT_EQ(client->Run("a = engine.Hash('Player') b = engine.Hash('PLAYER') n = engine.Hash(12)"), "");
    uint64_t hashes[3] = {};
    const char* names[] = {"a", "b", "n"};
    for (int i = 0; i < 3; ++i) {
        lua_getglobal(L, names[i]);
        EXPECT_TRUE(LuaToStringHash(L, -1, &hashes[i], 0)) << names[i];
        lua_pop(L, 1);
    }
    EXPECT_EQ(hashes[0], StringHash64NoCase("Player"));
    EXPECT_EQ(hashes[1], hashes[0]);
    EXPECT_EQ(hashes[2], StringHash64NoCase("12"));
    EXPECT_EQ(client->Eval("type(engine.GetFrameCount())"), "userdata");
}

TEST_F(LuaEngineTest, CanPickleFollowsTheClassChainAndTrustsOnlyRealClassMetatables) {
    // The derived class has no pickle function of its own and relies on the base's. The third
    // class has the same base, but its own m_notPicklable mark outweighs what it would inherit.
    g_picklingBase.m_pickle = &PickleNothing;
    g_picklingDerived.m_base = &g_picklingBase;
    g_neverPickled.m_base = &g_picklingBase;
    g_neverPickled.m_notPicklable = 1;
    lua_State* L = client->state;
    const std::pair<const char*, const LuaClassDesc*> boxes[] = {
        {"derived", &g_picklingDerived}, {"never", &g_neverPickled}, {"base", &g_picklingBase}};
    for (const auto& [name, desc] : boxes) {
        auto* body = static_cast<uintptr_t*>(lua_newuserdata(L, 16));
        // The first word holds the box's address combined with the descriptor by XOR. Combining it
        // with the address again gives the descriptor back, so the tag is right only for a box at
        // this address.
        body[0] = reinterpret_cast<uintptr_t>(body) ^ reinterpret_cast<uintptr_t>(desc);
        LuaPushClassMetatable(L, desc);
        lua_setmetatable(L, -2);
        lua_setglobal(L, name);
    }
    // The last case takes the class key from a real class metatable with rawget and puts it in a
    // script table. The key alone is not enough, so the answer is false.
    Expect({
        {"engine.CanPickle(derived)", "true"},
        {"engine.CanPickle(base)", "true"},
        {"engine.CanPickle(never)", "false"},
        {"engine.CanPickle({})", "false"},
        {"engine.CanPickle(3)", "false"},
        {"engine.CanPickle(engine.Hash('x'))", "false"},
        // A copied class key in a table of the script's own is no class.
        {"engine.CanPickle(setmetatable({}, {__codesideluaclass = "
         "rawget(debug.getmetatable(base), '__codesideluaclass')}))",
         "false"},
    });
}

TEST_F(LuaEngineTest, GCSettingsFromScripts) {
    struct Case {
        const char* script;
        int32_t budget, stepKB, mode;
    };
    // A time, such as 300, becomes the budget and selects mode 0. Leaving it out and passing nil
    // mean the same: budget 0 and mode 2, just as SetFullGC gives.
    const Case cases[] = {
        {"engine.SetIncrementalGCTime()", 0, 0, 2},
        {"engine.SetIncrementalGCTime(300)", 300, 0, 0},
        {"engine.SetIncrementalGCTime(nil)", 0, 0, 2},
        {"engine.SetFullGC()", 0, 0, 2},
    };
    for (const Case& c : cases) {
        // Both fields start at -1, a value none of the cases expects, so a script call that failed
        // to write one of them would be noticed.
        client->gcTimeBudget = -1;
        client->gcStepKB = -1;
        ASSERT_EQ(client->Run(c.script), "") << c.script;
        EXPECT_EQ(client->gcTimeBudget, c.budget) << c.script;
        EXPECT_EQ(client->gcStepKB, c.stepKB) << c.script;
        EXPECT_EQ(client->GetGCMode(), c.mode) << c.script;
    }
}

TEST_F(LuaEngineTest, ProgressHookNamesAreQueuedCutTo63Characters) {
    const std::string longName(100, 'p');
    {
        // The inner braces matter: the requests run when the scope is destroyed, so the count is 0
        // inside and 1 for each kind after it.
        ScopedLuaRequestQueueImmediate scope(client.get());
        ASSERT_EQ(client->Run("engine.AddPreProgressHook('" + longName + "') engine.AddPostProgressHook(42)"),
                  "");
        EXPECT_EQ(LuaProgressHooks_Count(false), 0) << "queued until the scope ends";
    }
    ASSERT_EQ(LuaProgressHooks_Count(false), 1);
    // The 100 letters are cut to the first 63. The argument of the count and name calls picks the
    // list: false for the hooks before progress, true for those after.
    EXPECT_EQ(std::string(LuaProgressHooks_Name(false, 0)), longName.substr(0, 63));
    ASSERT_EQ(LuaProgressHooks_Count(true), 1);
    EXPECT_STREQ(LuaProgressHooks_Name(true, 0), "42");
    // With no scope open there is no queue to take the request, so the call fails with an error
    // instead of adding the hook directly.
    EXPECT_NE(client->Run("engine.AddPreProgressHook('x')").find("No active request queue"),
              std::string::npos);
}

// The hook lambdas capture nothing, so they reach the log and the pause flag through these static
// values. They outlive a test, which is why the test resets both before its first script call.
struct PhotoLog {
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static bool& Paused() {
        static bool paused = false;
        return paused;
    }
};

TEST_F(LuaEngineTest, PhotoModePausesTheGameUnlessAMenuAlreadyDid) {
    // The hooks in place are copied and three replaced, so the test world's others keep working.
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.pausedForMenu = [] { return PhotoLog::Paused(); };
    hooks.setPauseReason = [](int32_t index, bool value) {
        PhotoLog::Calls().push_back("reason " + std::to_string(index) + (value ? " set" : " clear"));
    };
    hooks.photoMode = [](int32_t change) { PhotoLog::Calls().push_back("photo " + std::to_string(change)); };
    LuaNeighbours_Set(&hooks);
    PhotoLog::Calls().clear();
    PhotoLog::Paused() = false;
    ASSERT_EQ(client->Run("engine.PhotoModeActivate()"), "");
    PhotoLog::Paused() = true;
    ASSERT_EQ(client->Run("engine.PhotoModeActivate() engine.PhotoModeDeactivate()"), "");
    // The pause reason is set once, by the activation made while the game was running. With the
    // pause flag up, activating again sets no reason and deactivating clears none, so just the
    // photo mode changes are logged.
    EXPECT_EQ(PhotoLog::Calls(), (std::vector<std::string>{"reason 1 set", "photo 2", "photo 1", "photo 0"}));
}

TEST_F(LuaEngineTest, TheExecutingObjectComesThroughTheObjectHook) {
    // The 3 is the object the fixture made the client for. Its client is an object client, so
    // there is no sub-object to report.
    Expect({
        {"engine.CurrentlyExecutingObject().object", "3"},
        {"engine.CurrentlyExecutingSubObject()", "nil"},
    });
}

} // namespace
