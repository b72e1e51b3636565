// The game flow's hold on the Lua contexts: pending client work run when the contexts are
// deactivated and activated again, the server's lock, and the typed handle of a script client.
#include "lua/api/lua_level.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_progress_hooks.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"

#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/typed_handle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class LuaServerFlowTest : public luatest::LuaServerFixture {};

// Three calls are shown to run waiting client requests: deactivating the contexts, activating them
// again, and flushing one package. Each step starts from the state the step before left, so the
// order of the steps matters.
TEST_F(LuaServerFlowTest, QueuedClientWorkRunsWhenContextsAreDeactivatedAndActivatedAgain) {
    wadContext* wad = LoadLevelPackage("return {}", "", "return nil");
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    svrClientList* level = nullptr;
    {
        // The scope ends before the activation below, which has to wait in the queue for the rest
        // of the test to mean anything.
        svrImmediateScope immediate;
        level = AddLevelClient(wad, context);
    }
    ASSERT_NE(level, nullptr);
    lua->ClearBusy(); // from here on requests queue
    ASSERT_TRUE(lua->Activate(level));
    EXPECT_FALSE(level->IsActive()) << "queued";
    EXPECT_NE(level->PendingRequest(), 0);

    LuaServer_DeactivateContexts();
    EXPECT_FALSE(lua->contextsActive);
    EXPECT_TRUE(level->IsActive()) << "the pending activation ran before the contexts let go";
    EXPECT_EQ(level->PendingRequest(), 0);

    // The contexts are already deactivated here, so this request has to wait: the client stays
    // active until LuaServer_ActivateContexts runs it.
    ASSERT_TRUE(lua->Deactivate(level));
    EXPECT_TRUE(level->IsActive());
    LuaServer_ActivateContexts();
    EXPECT_TRUE(lua->contextsActive);
    EXPECT_FALSE(level->IsActive()) << "the waiting deactivation ran";
    ASSERT_TRUE(lua->Activate(level));
    LuaServer_FlushPackageClients(wad);
    EXPECT_TRUE(level->IsActive());
    LuaServer_FlushPackageClients(nullptr); // nothing to do

    EXPECT_FALSE(LuaServer_IsLocked());
    LuaServer_SetLocked(true);
    EXPECT_TRUE(LuaServer_IsLocked());
    LuaServer_SetLocked(false);
}

// Each hook appends its name to `order`, which the fixture's Order() reads and empties, so a later
// check sees just what came after the earlier one. NoSuchHook is left out on purpose, so that the
// list holds a name this level lacks.
constexpr char kHookedLevel[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnScriptLoaded(level) Note("OnScriptLoaded") end
function OnLevelObjectsStarted(level) Note("OnLevelObjectsStarted") end
function PreHook(level) Note("PreHook") end
function LatePreHook(level) Note("LatePreHook") end
function PostHook(level) Note("PostHook") end
)";

TEST_F(LuaServerFlowTest, ProgressHooksReachEachLevelOnceAroundItsStart) {
    // The hook lists are reached through free functions and not through the fixture's server, so
    // they are emptied here and at the end to keep one test's names out of another's levels. Names
    // added with false run before OnScriptLoaded, those added with true after
    // OnLevelObjectsStarted.
    LuaProgressHooks_Clear();
    LuaProgressHooks_Add(false, "PreHook");
    LuaProgressHooks_Add(false, "NoSuchHook"); // a level without it is passed over
    LuaProgressHooks_Add(true, "PostHook");
    wadContext* wad = LoadLevelPackage("return {}", "", kHookedLevel);
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    svrImmediateScope immediate;
    svrClientList* level = AddLevelClient(wad, context);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(wads->Activate(wad));
    ASSERT_TRUE(context->ActivateClient(level));
    LuaServer_AttachAll();
    LuaLevelClient* client = LuaLevelClientOf(wad);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->IsLive());
    EXPECT_EQ(Order(client),
              (std::vector<std::string>{"PreHook", "OnScriptLoaded", "OnLevelObjectsStarted", "PostHook"}));

    // A second start of the same level gets only the names added since.
    LuaProgressHooks_Add(false, "LatePreHook");
    // The restart runs the script afresh, with a new `order`, but what the level was already given
    // is remembered. The first list now holds PreHook, NoSuchHook and LatePreHook, and just the
    // third is new to it; PostHook is not repeated either.
    LuaServer_ShutdownAll();
    LuaServer_AttachAll();
    ASSERT_TRUE(client->IsLive());
    EXPECT_EQ(Order(client),
              (std::vector<std::string>{"LatePreHook", "OnScriptLoaded", "OnLevelObjectsStarted"}));
    LuaProgressHooks_Clear();
}

// Two levels that log into one list: what runs where, in which order.
constexpr char kLoggingLevel[] = R"(
order = {}
function Note(text) order[#order + 1] = text Log(Name .. ":" .. text) end
function OnScriptLoaded(level) Note("OnScriptLoaded") end
function Added(level) Note("Added") engine.AddPostProgressHook("Chained") end
function Chained(level) Note("Chained") end
function Early(level) Note("Early") end
function OnVar(level, name, value) Note("OnVar " .. name .. " " .. tostring(value)) end
function OnHeard(level, n, text) Note("OnHeard " .. level.Name .. " " .. tostring(n) .. " " .. tostring(text)) end
function OnSoldier(level, creature, n) Note("OnSoldier " .. creature:GetName() .. " " .. n) engine.AddPostProgressHook("Chained") end
function OnValue(level, text, n) Note("OnValue " .. text .. " " .. n) engine.AddPostProgressHook("Valued") end
function Valued(level) Note("Valued") end
)";

// Each level's `order` lives in its own VM and can't show which of two levels ran first. This one
// list takes lines from both, and as it outlives a test it has to be cleared before use.
std::vector<std::string>& SharedLog() {
    static std::vector<std::string> log;
    return log;
}

// Becomes the global Log of a level's VM. A call without a string raises a Lua error before
// anything is appended.
int LogLine(lua_State* L) {
    SharedLog().emplace_back(luaL_checkstring(L, 1));
    return 0;
}

class ProgressHooksTest : public luatest::LuaServerFixture {
protected:
    // A started level script of package `name`, named `name` in its log lines.
    LuaLevelClient* StartLevel(const char* name, int32_t wadId, bool withPickle = true) {
        Write(name, Wad(name, 4 << 20, 1, [&](tools::WadWriter& w) {
                  // Leaving the module out makes the package on which the missing-module test
                  // starts its level.
                  if (withPickle)
                      luatest::AddScript(w, "SCR_Pickle", "core/pickle.lua", "core.pickle", "return {}");
                  // The script gets its package name as Name, and an empty Log to call until the
                  // real one is registered. The start hooks run before that, so they reach `order`
                  // but not SharedLog. Note looks Log up at each call and so picks up the real one
                  // later.
                  luatest::AddScript(w, "SCR_Level", "lvl/level.lua", "",
                                     std::string("Name = '") + name + "' Log = Log or function() end " +
                                         kLoggingLevel);
              }));
        wadContext* wad = LoadSync(name);
        EXPECT_NE(wad, nullptr);
        if (wad == nullptr) return nullptr;
        // Set by hand so that a target {kLevel, 5}, or a delivery count asked for 5, means this
        // level. It comes before the start, since starting already delivers pre-load hooks.
        wad->wadId = wadId;
        LuaContext* context = ContextOf(wad);
        // Stays open to the end of the method, so that the activations have taken effect by the
        // time LuaServer_AttachAll starts the script.
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad, context);
        EXPECT_TRUE(wads->Activate(wad));
        EXPECT_TRUE(context->ActivateClient(level));
        LuaLevelClient* client = LuaLevelClientOf(wad);
        LuaServer_AttachAll();
        EXPECT_TRUE(client != nullptr && client->IsLive());
        // The expectation above does not end the method when it fails, so both pointers are tested
        // again before the state is used.
        if (client != nullptr && client->state != nullptr) lua_register(client->state, "Log", &LogLine);
        return client;
    }
};

TEST_F(ProgressHooksTest, AHookAddedWhileLevelsRunRunsInEachAndWhatItPostsRunsBeforeTheNextLevel) {
    LuaProgressHooks_Clear();
    SharedLog().clear();
    LuaLevelClient* a = StartLevel("LvlA", 5);
    ASSERT_NE(a, nullptr);
    // A pre-load hook added while only A runs: A runs it now; B, started later, before its
    // OnScriptLoaded.
    LuaProgressHook::AddPreLoadProgressHookRequest("Early").Execute(nullptr);
    EXPECT_EQ(Order(a), (std::vector<std::string>{"OnScriptLoaded", "Early"}));
    LuaLevelClient* b = StartLevel("LvlB", 6);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Order(b), (std::vector<std::string>{"Early", "OnScriptLoaded"}));
    SharedLog().clear();
    // A post-load hook added while both run: A's run of it posts the next name, which runs (in
    // both) when A's run ends, before B hears the first.
    LuaProgressHook::AddPostLoadProgressHookRequest("Added").Execute(nullptr);
    EXPECT_EQ(SharedLog(),
              (std::vector<std::string>{"LvlA:Added", "LvlA:Chained", "LvlB:Added", "LvlB:Chained"}));
    // The post-load list holds Added and Chained, so each level's count is 2. B's own run of Added
    // posts Chained once more, but a listed name is not added again, and B hears it once.
    EXPECT_EQ(LuaProgressHooks_Delivered(5, true), 2);
    EXPECT_EQ(LuaProgressHooks_Delivered(6, true), 2);
    // The same name again adds nothing and runs nothing; a name that begins a listed one is a
    // name of its own.
    SharedLog().clear();
    EXPECT_FALSE(LuaProgressHooks_Add(true, "Added"));
    LuaProgressHook::AddPostLoadProgressHookRequest("Added").Execute(nullptr);
    EXPECT_TRUE(SharedLog().empty());
    EXPECT_TRUE(LuaProgressHooks_Add(true, "Add"));
    // The three are Added, Chained and Add; the repeated Added took no place.
    EXPECT_EQ(LuaProgressHooks_Count(true), 3);
    LuaProgressHooks_Clear();
    EXPECT_EQ(LuaProgressHooks_Delivered(5, true), 0) << "a new game state clears the counters";
}

TEST_F(ProgressHooksTest, ALevelPackageWithoutThePickleModuleStillStartsItsScript) {
    // The VM's start requires "core.pickle"; a package that lacks it used to end the game.
    LuaProgressHooks_Clear();
    SharedLog().clear();
    LuaLevelClient* level = StartLevel("LvlNoPickle", 7, false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(Order(level), (std::vector<std::string>{"OnScriptLoaded"}));
}

TEST_F(ProgressHooksTest, ASetVariableRequestWritesThenCallsItsTargetsHookWithTheNameAndValue) {
    LuaLevelClient* a = StartLevel("LvlA", 5);
    ASSERT_NE(a, nullptr);
    (void)Order(a);
    // Static so that the lambda below can use it without a capture. It keeps its contents between
    // runs, hence the clear.
    static std::vector<uint64_t> writes;
    writes.clear();
    // The destructor puts the saved hooks back however the test is left, so the doubles below
    // don't stay installed for later tests.
    struct Restore {
        LuaNeighbourHooks saved = LuaNeighbours();
        ~Restore() { LuaNeighbours_Set(&saved); }
    } restore;
    // Starting from a copy keeps the server's other hooks working; just the two variable entries
    // are replaced.
    LuaNeighbourHooks hooks = LuaNeighbours(); // the server's, with the variables of a double
    // The double knows `count` as an integer and `title` as a string; another name gives
    // kLevelVariableNone. It reports 0 as the stored value, so the 3 that the hook hears can't
    // have been read back from here and must come from the request.
    hooks.levelVariable = [](wadContext*, uint32_t hash, uint64_t* value) {
        *value = 0;
        return hash == StringHash32NoCase("count")   ? int32_t(kLevelVariableInt)
               : hash == StringHash32NoCase("title") ? int32_t(kLevelVariableString)
                                                     : int32_t(kLevelVariableNone);
    };
    hooks.setLevelVariable = [](wadContext*, uint32_t, uint64_t value) { writes.push_back(value); };
    LuaNeighbours_Set(&hooks);
    LevelSetVariableRequest request;
    request.targetKind = LuaCallbackTarget::kLevel;
    request.targetValue = 5;
    std::snprintf(request.hook, sizeof request.hook, "OnVar");
    std::snprintf(request.name, sizeof request.name, "count");
    const int32_t three = 3;
    // The integer fills the first 4 bytes of the value buffer, and the double is handed it as the
    // 64-bit value 3.
    std::memcpy(request.value, &three, 4);
    request.Execute(nullptr);
    EXPECT_EQ(writes, (std::vector<uint64_t>{3}));
    EXPECT_EQ(Order(a), (std::vector<std::string>{"OnVar count 3"}));
    // No hook for a string variable, nor for a target that is gone or has no such hook.
    std::snprintf(request.name, sizeof request.name, "title");
    request.Execute(nullptr);
    std::snprintf(request.name, sizeof request.name, "count");
    request.targetValue = 77;
    request.Execute(nullptr);
    request.targetValue = 5;
    std::snprintf(request.hook, sizeof request.hook, "NoSuchHook");
    request.Execute(nullptr);
    // One write for each Execute: the integer with its hook, the string, the missing target 77 and
    // the missing hook, 1 + 1 + 1 + 1 = 4. The write doesn't depend on the target or the hook
    // being found.
    EXPECT_EQ(writes.size(), 4u) << "every request writes";
    EXPECT_TRUE(Order(a).empty());
}

// Runs source text in a client's VM; "" or the error message.
std::string RunIn(LuaClientBase* client, const char* source) {
    lua_State* L = client->state;
    // Restoring this height drops whatever the source returned, or the error message. The message
    // is copied first, because the pointer from lua_tostring is good only while its value is on
    // the stack.
    const int top = lua_gettop(L);
    std::string message;
    if (luaL_dostring(L, source) != LUA_OK) message = lua_tostring(L, -1);
    lua_settop(L, top);
    return message;
}

// The calls waiting in the VM's deferred hook queue, as "hook broadcast|call argument-count
// target-wad-id".
std::vector<std::string> QueuedCalls(lua_State* L) {
    std::vector<std::string> out;
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaDeferredHookQueue);
    // The condition tests the queue itself, so a VM without one gives an empty list. Inside, the
    // walk ends at the first index that holds no table.
    for (int i = 1; lua_istable(L, -1); ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        // Every field pushed moves the entry one place down, hence -1, -2, -3, -4 for the same
        // table. Afterwards Hook is at -4, Broadcasting at -3, ArgCount at -2 and TargetObject at
        // -1.
        lua_getfield(L, -1, "Hook");
        lua_getfield(L, -2, "Broadcasting");
        lua_getfield(L, -3, "ArgCount");
        lua_getfield(L, -4, "TargetObject");
        // Stays -1 in the output if the target can't be read as a level.
        int32_t wadId = -1;
        (void)LuaToLevel(L, -1, &wadId);
        out.push_back(std::string(lua_tostring(L, -4)) + (lua_toboolean(L, -3) ? " broadcast " : " call ") +
                      std::to_string(lua_tointeger(L, -2)) + " " + std::to_string(wadId));
        // Four fields and the entry, which leaves the queue on top for the next index.
        lua_pop(L, 5);
    }
    lua_pop(L, 1);
    return out;
}

class LevelCallsTest : public ProgressHooksTest {};

TEST_F(LevelCallsTest, BroadcastAndCallScriptQueueForTheLevelAndTheDrainDeliversThem) {
    LuaLevelClient* a = StartLevel("LvlA", 5);
    LuaLevelClient* b = StartLevel("LvlB", 6);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    (void)Order(a);
    (void)Order(b);
    // Gives A's script a value that names B by its id 6, so that code in one VM can address the
    // level in another.
    LuaPushLevel(a->state, 6);
    lua_setglobal(a->state, "other");
    // The argument count leaves out the hook name: 7 and 'seven' make 2, and 8 alone makes 1. The
    // level that OnHeard takes first isn't counted either; it is B's own, as the names in its log
    // show. The absent text arrives as nil.
    EXPECT_EQ(RunIn(a, "other:Broadcast('OnHeard', 7, 'seven') other:CallScript('OnHeard', 8)"), "");
    EXPECT_EQ(QueuedCalls(a->state), (std::vector<std::string>{"OnHeard broadcast 2 6", "OnHeard call 1 6"}));
    EXPECT_TRUE(Order(b).empty()) << "nothing is delivered before the drain";
    LuaDrainDeferredHooks({lua->ActiveClients(), lua->ActiveCountCell()});
    EXPECT_EQ(Order(b), (std::vector<std::string>{"OnHeard LvlB 7 seven", "OnHeard LvlB 8 nil"}));
    EXPECT_TRUE(Order(a).empty()) << "the sender hears nothing";
    EXPECT_TRUE(QueuedCalls(a->state).empty());
    // Only Broadcast asks that the level be connected.
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(wads->Deactivate(b->GetWadContext()));
    }
    EXPECT_NE(RunIn(a, "other:Broadcast('OnHeard', 9)").find("Selected level LvlB is not connected"),
              std::string::npos);
    EXPECT_EQ(RunIn(a, "other:CallScript('OnHeard', 9)"), "");
    // Just the CallScript entry is there, so the refused Broadcast raised its error without
    // leaving anything in the queue.
    EXPECT_EQ(QueuedCalls(a->state), (std::vector<std::string>{"OnHeard call 1 6"}));
}

TEST_F(LevelCallsTest, TargetHooksHearTheCreatureOrTheTextWithTheNumber) {
    // The lists must start empty: a Chained left over from another test would make the hook's post
    // below a repeat, which runs nothing, and the expected order would lack it.
    LuaProgressHooks_Clear();
    LuaLevelClient* a = StartLevel("LvlA", 5);
    ASSERT_NE(a, nullptr);
    (void)Order(a);
    constexpr int32_t kPool = 40;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    // Declared before the object that is built from it, so it is destroyed after that object.
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(record.name, sizeof record.name, "GO_Soldier");
    auto creature =
        std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    // Set by hand, because this object is made directly and no context activates it.
    creature->stateFlags |= kSvrStateActive;
    ASSERT_TRUE(GameObjectPool_Register(creature.get(), kPool, nullptr));
    const int top = lua_gettop(a->state);

    const LuaCallbackTarget level{LuaCallbackTarget::kLevel, 5};
    ScriptTarget_CallHookWithSoldier(level, "OnSoldier", creature.get(), 2.5);
    EXPECT_EQ(Order(a), (std::vector<std::string>{"OnSoldier GO_Soldier 2.5", "Chained"}))
        << "what the hook posts runs in its own scope, before the call returns";
    {
        // Without a scope of its own the hook's post joins the caller's and runs when it ends.
        ScopedLuaRequestQueueImmediate scope(a);
        ScriptTarget_CallHookWithValue(level, "OnValue", "ready", 4);
        EXPECT_EQ(Order(a), (std::vector<std::string>{"OnValue ready 4"}));
    }
    EXPECT_EQ(Order(a), (std::vector<std::string>{"Valued"}));
    // A level that is gone, an object without an id and a hook the script lacks: nothing heard.
    ScriptTarget_CallHookWithSoldier({LuaCallbackTarget::kLevel, 77}, "OnSoldier", creature.get(), 1);
    ScriptTarget_CallHookWithValue({LuaCallbackTarget::kGameObject, 0}, "OnValue", "x", 1);
    ScriptTarget_CallHookWithValue(level, "NoSuchHook", "x", 1);
    EXPECT_TRUE(Order(a).empty());
    EXPECT_EQ(lua_gettop(a->state), top) << "the calls leave the stack as they found it";

    // The object leaves the pool before the id is given back and before the unique_ptr destroys
    // it, so the pool isn't left pointing at a dead object.
    GameObjectPool_Unregister(creature.get());
    GameObjectPool_ReleaseId(kPool, false);
    LuaProgressHooks_Clear();
}

TEST(LuaProgressHookLists, NamesFillTheArenaAndTheListsWithinTheirLimits) {
    LuaProgressHooks_Clear();
    luatest::LogCapture log;
    // 63-character names take 64 bytes each: the 4,096-byte arena holds 64 of them.
    int32_t added = 0;
    for (int32_t i = 0; i < 70; ++i) {
        char name[64];
        // Two digits and 61 more make 63 characters, which fill the buffer with the terminator.
        // The index in front keeps the names distinct, as a repeat would be refused for another
        // reason.
        std::snprintf(name, sizeof name, "%02d%061d", i, 0);
        // Odd and even names go to different lists but draw on one arena. At 64 names each list
        // holds 32, far below its own limit, so the last 6 of the 70 are refused for want of
        // bytes.
        added += LuaProgressHooks_Add(i % 2 == 1, name) ? 1 : 0;
    }
    EXPECT_EQ(added, 64);
    EXPECT_TRUE(log.Contains("progress hooks are full")) << "the refusals are logged";
    LuaProgressHooks_Clear();
    // Names of 1 to 3 digits take 20 + 270 + 800 = 1,090 bytes with their terminators, which fits
    // the arena, so here it is the list's own limit that stops the adding.
    for (int32_t i = 0; i < 300; ++i) LuaProgressHooks_Add(false, std::to_string(i).c_str());
    EXPECT_EQ(LuaProgressHooks_Count(false), kLuaProgressHookCapacity) << "a list holds 255 names";
    LuaProgressHooks_Clear();
}

TEST(LuaClientHandleTest, AClientIsNamedByItsTypedHandleWhileItLives) {
    luatest::StartMemory();
    luatest::TestHeap heap{1 << 20};
    // Kept outside the block so that the same handle can be resolved again once the client is
    // gone.
    TypedHandle handle = 0;
    {
        luatest::TestClient client(&heap.heap);
        handle = client.typedHandle;
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(TypedHandle_Resolve(handle), &client);
        EXPECT_TRUE(TypedHandle_IsTracked(handle));
    }
    EXPECT_EQ(TypedHandle_Resolve(handle), nullptr) << "released with the client";
}

} // namespace
