// Hooks raised on a soldier's script: the client lookup and running check, the counted
// arguments, the request scope's forms, and the stack height the call leaves.
#include "lua/tests/lua_test_support.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_large_integer.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "lua/lua_context.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using luatest::TestClient;
using luatest::TestHeap;
using luatest::World;
using luatest::WorldScope;

// Hooks are raised on a soldier whose object is bound to a script client, and the results are read
// from one trace, World::Current().calls. The script's functions call the natives registered in
// SetUp: Args writes to the trace at once, while RaiseNote only queues a request that writes when
// its queue is executed. The order of entries therefore shows whether a request ran at the end of
// the hook call, at the end of an outer scope, or later. TakeCalls empties the trace, so each
// comparison covers only what happened since the previous one.
constexpr int32_t kPool = 29;

// Leaves its entry on execution, not when pushed, so "request n" in the trace marks the moment the
// queue ran.
struct NoteRequest : RequestWithType<NoteRequest> {
    explicit NoteRequest(int n) : number(n) {}
    void Execute(RequestContext*) override {
        World::Current().calls.push_back("request " + std::to_string(number));
    }
    int number;
};

// Notes each argument after the soldier: nil, an object's number, or a LargeInteger in hex.
int Args(lua_State* L) {
    std::string text = "args";
    // Index 1 is the soldier's own table, so the hook's arguments start at 2; a call without
    // arguments leaves just "args".
    for (int i = 2; i <= lua_gettop(L); ++i) {
        int64_t value = 0;
        char word[40];
        // The string case asks lua_type because lua_isstring also accepts numbers, which have to
        // reach the integer case and print in hex.
        if (lua_isnil(L, i))
            std::snprintf(word, sizeof word, " nil");
        else if (lua_type(L, i) == LUA_TSTRING)
            std::snprintf(word, sizeof word, " '%s'", lua_tostring(L, i));
        else if (lua_istable(L, i))
            std::snprintf(word, sizeof word, " object %d", World::TableNumber(L, i, "object"));
        else if (LuaTryLargeInteger(L, i, 0, &value))
            std::snprintf(word, sizeof word, " 0x%" PRIx64, static_cast<uint64_t>(value));
        else
            std::snprintf(word, sizeof word, " %s", luaL_typename(L, i));
        text += word;
    }
    World::Current().calls.push_back(text);
    return 0;
}

// Needs an installed request scope. Without one the queue lookup ends in the Lua error that the
// last test looks for in the log, and nothing is pushed.
int RaiseNote(lua_State* L) {
    LuaGetRequestQueue(L)->Push(NoteRequest(static_cast<int>(luaL_checkinteger(L, 1))));
    return 0;
}

// Queues first and raises second, so a test can tell whether requests made before an error still
// run.
int Fail(lua_State* L) {
    RaiseNote(L);
    return luaL_error(L, "hook failed");
}

// Each function queues its own number, so the trace tells which hook ran. Many returns four values
// to give the caller something to drop, and Allowed is true just for the soldier made on object 2.
constexpr char kScript[] = R"(
function OnHit(self, ...) Args(self, ...) RaiseNote(1) end
function Many(self) RaiseNote(2) return 1, 2, 3, 4 end
function Allowed(self) return self.object == 2 end
function Failing(self) Fail(3) end
function Plain(self) Args(self) end
)";

class SoldierHookTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        world = std::make_unique<WorldScope>();
        parm.typeWord = 0x80000013;
        context = std::make_unique<LuaContext>(&parm);
        // Set by hand, since no server starts this context; hooks are skipped while it is false.
        context->started = true;
        client = std::make_unique<TestClient>(&heap.heap, kLuaClientObject, World::MakeObject(2));
        client->Attach(context.get());
        lua_register(client->state, "Args", &Args);
        lua_register(client->state, "RaiseNote", &RaiseNote);
        lua_register(client->state, "Fail", &Fail);
        ASSERT_EQ(client->Run(kScript), "");
        // Binds object 2 to the client for the soldier's lookup. Object 5 gets no entry, which is
        // what makes the stranger a soldier without a script.
        World::Current().objectClients[2] = client.get();
        soldier = new (bytes) goSoldier(World::MakeObject(2), nullptr);
        stranger = new (strangerBytes) goSoldier(World::MakeObject(5), nullptr); // no script client
        // Object 7 is registered in a pool and object 8 never is, so the argument test has one
        // object that reaches the script and one that arrives as nil.
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        ASSERT_TRUE(GameObjectPool_Register(World::MakeObject(7), kPool, nullptr));
    }
    // The soldiers go before the client, the client before the context it is attached to, and the
    // world last. The soldiers were built in the fixture's own byte arrays, so they are destroyed
    // in place and their storage is not freed.
    void TearDown() override {
        GameObjectPool_Unregister(World::MakeObject(7));
        GameObjectPool_ReleaseId(kPool, false);
        goBody_Destroy(soldier, kGoDestroyInPlace);
        goBody_Destroy(stranger, kGoDestroyInPlace);
        client.reset();
        context.reset();
        world.reset();
    }
    // Drops the entries the client lookup leaves, so expectations list only what scripts and
    // requests did. Kept strings are moved out, and the clear that follows discards the emptied
    // ones.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        for (std::string& call : World::Current().calls)
            if (call.rfind("findGameObjectClient", 0) != 0) calls.push_back(std::move(call));
        World::Current().calls.clear();
        return calls;
    }
    using Calls = std::vector<std::string>;
    /// Runs `body` from a native function under lua_pcall on the client's VM; "" or the error
    /// message without its position.
    std::string Protected(const std::function<void()>& body) {
        lua_State* L = client->state;
        const int height = lua_gettop(L);
        // Only the address of `body` is passed, as an upvalue; that is enough because lua_pcall
        // returns before the reference can end.
        lua_pushlightuserdata(L, const_cast<std::function<void()>*>(&body));
        lua_pushcclosure(
            L,
            [](lua_State* S) {
                (*static_cast<const std::function<void()>*>(lua_touserdata(S, lua_upvalueindex(1))))();
                return 0;
            },
            1);
        std::string message;
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
            // lua_tostring gives null for an error value that is neither string nor number, hence
            // the "?".
            message = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
            // A message such as [string "x"]:5: hook failed becomes "hook failed".
            const size_t colon = message.find(": ");
            if (message.rfind("[string", 0) == 0 && colon != std::string::npos)
                message = message.substr(colon + 2);
        }
        // Removes the error message, if any, after it has been copied into the std::string.
        lua_settop(L, height);
        return message;
    }

    std::unique_ptr<WorldScope> world;
    svrMultiClientParm parm;
    std::unique_ptr<LuaContext> context;
    // Declared before the client, so it is destroyed after it.
    TestHeap heap{1 << 20};
    std::unique_ptr<TestClient> client;
    alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    alignas(goSoldier) unsigned char strangerBytes[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    goSoldier* stranger = nullptr;
};

TEST_F(SoldierHookTest, ArgumentsArriveCountedWithNilForMissingObjectsAndEveryBitOfTheValue) {
    lua_State* L = client->state;
    // With a value already on the stack, a hook call that cleared the stack instead of restoring
    // its height would be noticed.
    lua_pushliteral(L, "left by the caller");
    const int height = lua_gettop(L);
    goGameObject* registered = World::MakeObject(7);
    goGameObject* unregistered = World::MakeObject(8);
    // The value has bits 63 and 0 set; a double, with 53 significant bits, would lose the lowest
    // one.
    soldier->CallLuaHook("OnHit", registered, nullptr, 0x8000000000000001ull);
    soldier->CallLuaHook("OnHit", unregistered, 0xfedcba9876543210ull);
    soldier->CallLuaHook("OnHit", 5);
    soldier->CallLuaHook("OnHit");
    EXPECT_EQ(TakeCalls(),
              (Calls{"args object 7 nil 0x8000000000000001", "request 1", "args nil 0xfedcba9876543210",
                     "request 1", "args 0x5", "request 1", "args", "request 1"}));
    EXPECT_EQ(lua_gettop(L), height);

    // The pushers alone: each value counted, nil included.
    int counter = 0;
    // The counter accumulates over calls: three values, then two more, make 5. The nils are the
    // first value of each call, at height + 1 and height + 4.
    LuaPushHookArgs(L, &counter, nullptr, registered, 1);
    LuaPushHookArgs(L, &counter, nullptr, 2);
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(lua_gettop(L), height + 5);
    EXPECT_TRUE(lua_isnil(L, height + 1));
    EXPECT_TRUE(lua_isnil(L, height + 4));
    lua_settop(L, 0);
}

TEST_F(SoldierHookTest, NothingIsCalledWithoutAClientARunningScriptOrTheHook) {
    lua_State* L = client->state;
    const int height = lua_gettop(L);
    stranger->CallLuaHook("OnHit", 1);
    soldier->CallLuaHook("Missing", 1);
    EXPECT_FALSE(soldier->AskLuaHook("Missing"));
    // From here even hooks the script does define must be skipped.
    context->started = false;
    soldier->CallLuaHook("OnHit", 1);
    EXPECT_FALSE(soldier->AskLuaHook("Allowed"));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(lua_gettop(L), height);
    EXPECT_EQ(LuaFindRequestQueue(L), nullptr) << "no scope was left installed";
    LuaSubObjectClient* subObject = nullptr;
    EXPECT_EQ(stranger->FindScriptClient(&subObject), nullptr);
    EXPECT_EQ(soldier->FindScriptClient(&subObject), client.get());
    EXPECT_EQ(subObject, nullptr);
}

TEST_F(SoldierHookTest, TheStackIsCutBackToItsHeightAndTheScopeClosesEvenWhenTheHookFails) {
    lua_State* L = client->state;
    const int height = lua_gettop(L);
    soldier->CallLuaHook("Many");
    EXPECT_EQ(lua_gettop(L), height) << "four results dropped";
    EXPECT_TRUE(soldier->AskLuaHook("Allowed"));
    EXPECT_EQ(lua_gettop(L), height);
    EXPECT_EQ(TakeCalls(), (Calls{"request 2"}));

    // A hook that raises (called from a script's native function): the error stops at the hook
    // call, logged with the hook's name; the scope closes and runs what the hook queued before.
    {
        luatest::LogCapture log;
        EXPECT_EQ(Protected([&] { soldier->CallLuaHook("Failing"); }), "") << "the caller goes on";
        EXPECT_TRUE(log.Contains("Lua: hook 'Failing' of "));
        EXPECT_TRUE(log.Contains("hook failed"));
    }
    EXPECT_EQ(lua_gettop(L), height);
    EXPECT_EQ(LuaFindRequestQueue(L), nullptr);
    // Failing queued 3 before it raised, so the request ran although the hook did not finish.
    EXPECT_EQ(TakeCalls(), (Calls{"request 3"}));
    soldier->CallLuaHook("Many");
    EXPECT_EQ(TakeCalls(), (Calls{"request 2"})) << "the next call has a scope of its own";
}

TEST_F(SoldierHookTest, TheDeferredFormLeavesItsRequestsAndTheUnscopedFormUsesTheCallersScope) {
    lua_State* L = client->state;
    RequestQueue* later = LuaNewFrameRequestQueue();
    ASSERT_NE(later, nullptr);
    soldier->CallLuaHookDeferred("OnHit", later);
    EXPECT_EQ(TakeCalls(), (Calls{"args"})) << "the request waits in the deferred queue";
    RequestContext run{};
    later->ExecuteAll(&run);
    EXPECT_EQ(TakeCalls(), (Calls{"request 1"}));
    {
        // The request waits until this scope's closing brace; the check inside the block sees only
        // "args", the one after it the request.
        ScopedLuaRequestQueueImmediate outer(client.get());
        soldier->CallLuaHookUnscoped("OnHit");
        EXPECT_EQ(TakeCalls(), (Calls{"args"})) << "queued in the outer scope";
    }
    EXPECT_EQ(TakeCalls(), (Calls{"request 1"}));
    {
        ScopedLuaRequestQueueImmediate outer(client.get());
        CallSoldierHookWithText(soldier, "OnHit", "LZ_Camp");
        EXPECT_EQ(TakeCalls(), (Calls{"args 'LZ_Camp'"})) << "one string argument, in the outer scope";
    }
    EXPECT_EQ(TakeCalls(), (Calls{"request 1"}));
    // Without any scope the hook's request finds no queue: the hook's error, logged.
    const int height = lua_gettop(L);
    {
        luatest::LogCapture log;
        // Protected would return the message if the error got past the hook call; "" shows it was
        // stopped there.
        EXPECT_EQ(Protected([&] { soldier->CallLuaHookUnscoped("OnHit"); }), "");
        EXPECT_TRUE(log.Contains("No active request queue available"));
    }
    EXPECT_EQ(lua_gettop(L), height);
    // Args ran before RaiseNote failed, so its entry is still in the trace and is thrown away
    // here.
    TakeCalls();
}

} // namespace
