// Hook calls and the hook queues: lookup and call conventions, the deferred and serialized
// drains with their chaining rules, and values copied between VMs.
#include "lua/tests/lua_test_support.h"

#include "core/system/assert.h"
#include "framework/script/lua_class_desc.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "lua/hooks/lua_global_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_box.h"
#include "lua/lua_error_report.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_values.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/table_maker.h"

#include <cstring>
#include <iterator>

namespace {

using luatest::LogCapture;
using luatest::TestClient;
using luatest::TestHeap;
using luatest::World;
using luatest::WorldScope;

// Writes to the same list as Note, so one comparison shows both what ran and whether a request ran
// before or after the script's own notes.
struct NoteRequest : RequestWithType<NoteRequest> {
    explicit NoteRequest(int n) : number(n) {}
    void Execute(RequestContext*) override {
        World::Current().calls.push_back("request " + std::to_string(number));
    }
    int number;
};

int Note(lua_State* L) {
    World::Current().calls.push_back(luaL_checkstring(L, 1));
    return 0;
}

// Needs an open request scope on the calling state. Without one the call raises a Lua error, which
// the health question's test catches with pcall.
int RaiseNote(lua_State* L) {
    LuaGetRequestQueue(L)->Push(NoteRequest(static_cast<int>(luaL_checkinteger(L, 1))));
    return 0;
}

// The script passes the target in slot 1, the hook's name in slot 2 and the arguments from slot 3
// on. Broadcast(target, 'Alarm', 'x', 'y') has a top of 4, so 4 - 2 = 2 arguments are queued. The
// final true makes the call a broadcast.
int QueueBroadcast(lua_State* L) {
    return LuaQueueHookCall(L, kLuaDeferredHookQueue, 0, 2, 1, 3, lua_gettop(L) - 2, true);
}

const luaL_Reg kScriptFunctions[] = {
    {"Note", &Note},
    {"RaiseNote", &RaiseNote},
    {"SendHook", &LuaEngine_SendHook},
    {"SerializeHook", &LuaEngine_SerializeHook},
    {"CallScript", &LuaCallScript},
    {"Broadcast", &QueueBroadcast},
    {nullptr, nullptr},
};

// Level 1's script (a level client) and object 2's script (an object client).
class LuaHookTest : public testing::Test {
protected:
    // Memory is started before the heaps are made, and the world exists before the clients, whose
    // owner and lookup entries come from it.
    void SetUp() override {
        luatest::StartMemory();
        world = std::make_unique<WorldScope>();
        level = Make(kLuaClientLevel, nullptr);
        object = Make(kLuaClientObject, World::MakeObject(2));
        level->SetPackage(World::Level(1)); // a stand-in no code here reads through
        World::Current().levelClients[1] = level;
        World::Current().objectClients[2] = object;
        // The drains visit only the clients in this list. A client that a test makes later with
        // Make is not added to it.
        active = {level, object};
        count = 2;
    }
    // The package pointer is taken off before the level client is destroyed. The clients then go
    // before the world they are registered in, and the heaps last of all, with the fixture's
    // members.
    void TearDown() override {
        level->SetPackage(nullptr);
        clients.clear();
        world.reset();
    }

    // Gives each client a heap and a VM of its own, so a value passed between two clients really
    // crosses from one VM to another. The heap sits behind a unique_ptr and keeps its address when
    // the vector grows. The returned pointer is owned by the fixture.
    TestClient* Make(uint8_t kind, goGameObject* owner) {
        heaps.push_back(std::make_unique<TestHeap>(1 << 20));
        clients.push_back(std::make_unique<TestClient>(&heaps.back()->heap, kind, owner));
        TestClient* client = clients.back().get();
        client->Attach(luatest::AnyContext());
        // luaL_setfuncs fills the table on top of the stack, here the globals, so scripts can call
        // the functions by bare name. The pop brings the stack back to its height.
        lua_pushglobaltable(client->state);
        luaL_setfuncs(client->state, kScriptFunctions, 0);
        lua_pop(client->state, 1);
        return client;
    }
    // The view holds pointers into the fixture, the count included, so it must not outlive the
    // test.
    LuaActiveClients Active() { return LuaActiveClients{active.data(), &count}; }
    std::vector<std::string>& Calls() { return World::Current().calls; }

    std::unique_ptr<WorldScope> world;
    // Declared before the clients because members are destroyed in reverse order: a client must go
    // before the heap its VM lives on.
    std::vector<std::unique_ptr<TestHeap>> heaps;
    std::vector<std::unique_ptr<TestClient>> clients;
    TestClient* level = nullptr;
    TestClient* object = nullptr;
    std::vector<LuaClientBase*> active;
    int32_t count = 0;
};

TEST_F(LuaHookTest, HooksAreFoundInTheThunksThenTheGlobalsAndCalledWithTheirFirstArgument) {
    lua_State* L = level->state;
    ASSERT_EQ(
        level->Run("function OnStart(level, a) Note('global ' .. level.level .. ' ' .. a) RaiseNote(1) end "
                   "NotAHook = 5"),
        "");
    // Taken before any push. This height is what the hook calls are told to restore, and it is
    // compared again after the failed lookups, which must leave nothing behind.
    const int top = lua_gettop(L);
    EXPECT_FALSE(LuaPushHookWithLevel(level, World::Level(1), "Missing"));
    EXPECT_FALSE(LuaPushHookWithLevel(level, World::Level(1), "NotAHook")) << "a non-function is no hook";
    EXPECT_EQ(lua_gettop(L), top);
    ASSERT_TRUE(LuaPushHookWithLevel(level, World::Level(1), "OnStart"));
    lua_pushliteral(L, "x");
    {
        // LuaCallHook is given a scope by the caller, which RaiseNote needs. LuaCallLevelHook
        // further down is called without one, and its request still runs.
        ScopedLuaRequestQueueImmediate scope(level);
        // The count of 1 covers only the pushed "x"; the level that LuaPushHookWithLevel put first
        // is not part of it.
        LuaCallHook(level, nullptr, "OnStart", 1, top);
        EXPECT_EQ(lua_gettop(L), top);
    }
    // The global OnStart still exists, so the note beginning with "thunk" proves that the thunk
    // table is asked first.
    ASSERT_EQ(level->Run("__hook_thunks.OnStart = function(level, other) "
                         "Note('thunk ' .. level.level .. ' ' .. other.level) RaiseNote(2) end"),
              "");
    LuaCallLevelHook(World::Level(1), "OnStart", World::Level(4));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"global 1 x", "request 1", "thunk 1 4", "request 2"}));
    EXPECT_EQ(lua_gettop(L), top);
}

// GetName is also the name of the hook the message calls, and FillTable builds the one argument
// that hook receives.
class AmountMessage final : public TableMaker {
public:
    const char* GetName() const override { return "ResourceAmountChange"; }
    // The table's index must be absolute: each value is pushed before lua_setfield runs, so a
    // relative -1 would name the value and not the table.
    void FillTable(lua_State* L, int table) const override {
        lua_pushliteral(L, "Hacksilver");
        lua_setfield(L, table, "ResourceName");
        lua_pushinteger(L, 5);
        lua_setfield(L, table, "Amount");
    }
};

TEST_F(LuaHookTest, TheGlobalClientHearsMessagesAndHooksOnlyWhileItsPackageIsSetAndItsHookExists) {
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    const AmountMessage message;
    LuaGlobalClient_Set(nullptr);
    ASSERT_EQ(level->Run(
                  "function ResourceAmountChange(t) Note(t.ResourceName .. ' ' .. t.Amount) RaiseNote(1) end "
                  "function ResourceInitialized(name, extra) Note('init ' .. name .. ' ' .. tostring(extra)) "
                  "RaiseNote(2) end"),
              "");
    message.Send();
    // The hook takes two parameters but gets one value, so once the client is set the second is
    // noted as nil.
    LuaCallGlobalHook("ResourceInitialized", "Gem");
    EXPECT_TRUE(Calls().empty()) << "no global client";

    LuaGlobalClient_Set(World::Level(1));
    message.Send();
    LuaCallGlobalHook("ResourceInitialized", "Gem");
    // Each call's requests run as it returns.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Hacksilver 5", "request 1", "init Gem nil", "request 2"}));
    EXPECT_EQ(lua_gettop(L), top);

    Calls().clear();
    // One hook is removed and the other replaced by a number. Both count as no hook, and neither
    // call may leave anything on the stack.
    ASSERT_EQ(level->Run("ResourceAmountChange = nil ResourceInitialized = 3"), "");
    message.Send();
    LuaCallGlobalHook("ResourceInitialized", "Gem");
    EXPECT_TRUE(Calls().empty()) << "no such hook";
    EXPECT_EQ(lua_gettop(L), top);

    // Level 2 has no entry in the world's level clients. The hook defined in level 1's script
    // stays silent, which shows that the package alone decides who hears the message.
    LuaGlobalClient_Set(World::Level(2));
    ASSERT_EQ(level->Run("function ResourceAmountChange(t) Note('heard') end"), "");
    message.Send();
    EXPECT_TRUE(Calls().empty()) << "a package without a level client";
    // The setting is global and would otherwise carry over into later tests.
    LuaGlobalClient_Set(nullptr);
}

// A spawn paused between slices owns its state: a hook call into it is a fault of the caller.
const void* g_parkedState = nullptr;
int g_parkedAsserts = 0;

TEST_F(LuaHookTest, AHookCallIntoAParkedSpawnsStateAsserts) {
    ASSERT_EQ(level->Run("function OnStart(level) Note('started') end"), "");
    const LuaNeighbourHooks saved = LuaNeighbours();
    // Starts from a copy of the current hooks and replaces a single one, so the lookups the world
    // installed keep working during the test.
    LuaNeighbourHooks hooks = saved;
    hooks.stateParked = [](const void* L) { return L == g_parkedState; };
    LuaNeighbours_Set(&hooks);
    g_parkedAsserts = 0;
    // The handler counts only reports that contain the expected text, so an unrelated assertion
    // cannot make the test pass. Comparing the strstr result with null adds 0 or 1.
    const tb::AssertHandler previous = tb::SetAssertHandler([](const tb::AssertionReport& report) {
        g_parkedAsserts += std::strstr(report.message, "spawn is parked") != nullptr;
        return false;
    });
    LuaCallLevelHook(World::Level(1), "OnStart", nullptr);
    EXPECT_EQ(g_parkedAsserts, 0) << "a state no spawn holds";
    g_parkedState = level->state;
    LuaCallLevelHook(World::Level(1), "OnStart", nullptr);
    EXPECT_EQ(g_parkedAsserts, 1);
    // Cleared before the fixture tears down the level's client, whose state would otherwise still
    // be reported as parked.
    g_parkedState = nullptr;
    tb::SetAssertHandler(previous);
    LuaNeighbours_Set(&saved);
}

// The hook found for a name: a thunk function first, the global otherwise; nothing (and the
// stack as it was) for anything that is not a function.
TEST(LuaPushHookFunction, ThunksWinOnlyAsFunctionsAndAMissLeavesTheStackAlone) {
    struct Case {
        const char* setup;
        const char* found; // what the function pushed returns; null: nothing found
    };
    // Each setup runs in a fresh VM. A thunk that is a number falls through to the global
    // function, while a thunk that is text with no global behind it finds nothing.
    const Case cases[] = {
        {"__hook_thunks = {Hook = function() return 'thunk' end} function Hook() return 'global' end",
         "thunk"},
        {"__hook_thunks = {Hook = 7} function Hook() return 'global' end", "global"},
        {"__hook_thunks = {} function Hook() return 'global' end", "global"},
        {"__hook_thunks = {} Hook = {}", nullptr},
        {"__hook_thunks = {Hook = 'text'}", nullptr},
        {"function Hook() return 'global' end", "global"}, // no thunk table at all
    };
    for (const Case& c : cases) {
        lua_State* L = luaL_newstate();
        ASSERT_EQ(luaL_dostring(L, c.setup), 0) << c.setup;
        // A marker below the work area: the height alone would not show that the lookup had popped
        // this value and pushed another in its place.
        lua_pushinteger(L, 99);
        const int top = lua_gettop(L);
        const bool found = LuaPushHookFunction(L, "Hook");
        EXPECT_EQ(found, c.found != nullptr) << c.setup;
        if (found) {
            EXPECT_EQ(lua_gettop(L), top + 1) << c.setup;
            lua_call(L, 0, 1);
            EXPECT_STREQ(lua_tostring(L, -1), c.found) << c.setup;
            lua_pop(L, 1);
        }
        EXPECT_EQ(lua_gettop(L), top) << c.setup;
        EXPECT_EQ(lua_tointeger(L, -1), 99) << c.setup;
        lua_close(L);
    }
}

TEST(LuaTopTruthAndReset, NilAndFalseAreFalseAndTheStackComesToTheHeightWithNils) {
    lua_State* L = luaL_newstate();
    const struct {
        const char* chunk; // its one result is the top
        bool truth;
    } cases[] = {{"return nil", false}, {"return false", false}, {"return 0", true}, {"return ''", true}};
    // Truth follows Lua and not C: 0 and the empty string are true, only nil and false are not.
    // Resetting to height 0 also removes the result that was read.
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.chunk), 0);
        EXPECT_EQ(LuaTopTruthAndReset(L, 0), c.truth) << c.chunk;
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // With nothing on the stack there is no value to read, so the answer is false. The reset still
    // brings the stack to the asked height, from 0 up to 3.
    EXPECT_FALSE(LuaTopTruthAndReset(L, 3)) << "an empty stack";
    ASSERT_EQ(lua_gettop(L), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(lua_isnil(L, i)) << "grown with nils";
    int counted = 0;
    // The push makes the stack 4 high with true on top. The value is read before the stack is cut
    // to 1, where only a nil is left.
    LuaPushBooleanCounted(L, &counted, true);
    EXPECT_EQ(counted, 1);
    EXPECT_TRUE(LuaTopTruthAndReset(L, 1));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_close(L);
}

TEST(LuaPushStackValue, CopiesAStackSlotAndPushesNilForZeroOrAMissingSlot) {
    lua_State* L = luaL_newstate();
    lua_pushinteger(L, 10);
    lua_pushstring(L, "x");
    // The stack holds 10 and "x", so 1 and -2 are the number and -1 is the text. 3, -3 and 99 lie
    // outside it and give nil. The registry's pseudo-index is no stack slot but is still copied.
    const struct {
        int index;
        int type;
    } cases[] = {{1, LUA_TNUMBER}, {-1, LUA_TSTRING}, {-2, LUA_TNUMBER}, {0, LUA_TNIL},
                 {3, LUA_TNIL},    {-3, LUA_TNIL},    {99, LUA_TNIL},    {LUA_REGISTRYINDEX, LUA_TTABLE}};
    int counted = 0;
    for (const auto& c : cases) {
        LuaPushStackValueCounted(L, &counted, c.index);
        EXPECT_EQ(lua_type(L, -1), c.type) << c.index;
        lua_pop(L, 1);
    }
    // The counter goes up for a pushed nil as well. It has to match the number of values on the
    // stack to serve as an argument count.
    EXPECT_EQ(counted, int(std::size(cases)));
    LuaPushGameObjectCounted(L, &counted, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1)) << "no object: nil, still counted";
    EXPECT_EQ(counted, int(std::size(cases)) + 1);
    EXPECT_EQ(lua_gettop(L), 3);
    lua_close(L);
}

// The answering forms: the truth of the one result, or its text (a number converted, anything
// else none), the stack back at its height either way.
TEST_F(LuaHookTest, AnsweringHookCallsGiveTheResultsTruthOrTextAndRestoreTheStack) {
    lua_State* L = level->state;
    ASSERT_EQ(level->Run("function Answer(level) return Value end "
                         "function AnOnlySlightlyTooLongHookNameForTheTable(level) return 'long' end"),
              "");
    // Truth and text are separate answers. 0 is true and converts to "0", a table is true but has
    // no text, and false gives neither.
    const struct {
        const char* value;
        bool truth;
        const char* text; // null: no text
    } cases[] = {{"nil", false, nullptr}, {"false", false, nullptr},  {"0", true, "0"},
                 {"42", true, "42"},      {"'bells'", true, "bells"}, {"{}", true, nullptr}};
    for (const auto& c : cases) {
        ASSERT_EQ(level->Run(std::string("Value = ") + c.value), "");
        // The marker sits at the height the calls restore. Reading 7 afterwards shows that they
        // neither ate into the stack below nor left a result on it.
        lua_pushinteger(L, 7);
        const int top = lua_gettop(L);
        ASSERT_TRUE(LuaPushHookWithLevel(level, World::Level(1), "Answer"));
        EXPECT_EQ(LuaCallHookBool(level, nullptr, "Answer", 0, top), c.truth) << c.value;
        EXPECT_EQ(lua_gettop(L), top) << c.value;
        ASSERT_TRUE(LuaPushHookWithLevel(level, World::Level(1), "Answer"));
        // Starts with old text to show that a hook without a textual answer clears the string, so
        // the caller never sees what it held before.
        std::string text = "stale";
        EXPECT_EQ(LuaCallHookString(level, nullptr, "Answer", 0, top, &text), c.text != nullptr) << c.value;
        EXPECT_EQ(text, c.text != nullptr ? c.text : "") << c.value;
        EXPECT_EQ(lua_gettop(L), top) << c.value;
        EXPECT_EQ(lua_tointeger(L, -1), 7);
        lua_settop(L, top - 1);
    }
    // A 40-character name is the script's own business: it is called as it stands.
    const int top = lua_gettop(L);
    ASSERT_TRUE(LuaPushHookWithLevel(level, World::Level(1), "AnOnlySlightlyTooLongHookNameForTheTable"));
    std::string text;
    EXPECT_TRUE(LuaCallHookString(level, nullptr, "AnOnlySlightlyTooLongHookNameForTheTable", 0, top, &text));
    EXPECT_EQ(text, "long");
    EXPECT_EQ(lua_gettop(L), top);
}

// The object form: the pointer a box of the asked class holds; anything else (another class,
// nil, a number, no hook) answers null; the stack back at its height each time.
TEST_F(LuaHookTest, AnObjectAnsweringHookGivesThePointerOfABoxOfItsClass) {
    // Static, so the descriptors and the target outlast the boxes, which stay in the level's VM
    // until TearDown destroys the client.
    static LuaClassDesc asked("HookObjectAsked", LuaClassDescUnregistered{});
    static LuaClassDesc other("HookObjectOther", LuaClassDescUnregistered{});
    static int target = 0;
    lua_State* L = level->state;
    ASSERT_EQ(level->Run("function Answer(level) return Value end"), "");
    // Both boxes hold the same pointer, so a null answer for Other can only come from its class.
    LuaPushPointerBox(L, &asked, &target);
    lua_setglobal(L, "Asked");
    LuaPushPointerBox(L, &other, &target);
    lua_setglobal(L, "Other");
    const struct {
        const char* value;
        void* object;
    } cases[] = {{"Asked", &target}, {"Other", nullptr}, {"nil", nullptr}, {"3", nullptr}};
    for (const auto& c : cases) {
        ASSERT_EQ(level->Run(std::string("Value = ") + c.value), "");
        const int top = lua_gettop(L);
        ASSERT_TRUE(LuaPushHookWithLevel(level, World::Level(1), "Answer"));
        EXPECT_EQ(LuaCallHookObject(level, nullptr, "Answer", 0, top, &asked), c.object) << c.value;
        EXPECT_EQ(lua_gettop(L), top) << c.value;
    }
}

// Two arguments in one push: the object's box (nil for none) and a copy of a stack slot read as
// it was before the first push (nil for 0 or a slot not there).
TEST(LuaPushObjectAndStackValue, PushesTheObjectThenTheSlotBothCounted) {
    lua_State* L = luaL_newstate();
    lua_pushinteger(L, 10);
    lua_pushstring(L, "x");
    // Indexes count from the stack as it stood before the call. -1 therefore means "x", although
    // the object's nil is on top by the time the slot is copied.
    const struct {
        int index;
        int type;
    } cases[] = {{-1, LUA_TSTRING}, {-2, LUA_TNUMBER}, {1, LUA_TNUMBER}, {0, LUA_TNIL}, {-3, LUA_TNIL}};
    int counted = 0;
    for (const auto& c : cases) {
        LuaPushObjectAndStackValue(L, &counted, nullptr, c.index);
        EXPECT_TRUE(lua_isnil(L, -2)) << "no object: nil";
        EXPECT_EQ(lua_type(L, -1), c.type) << c.index;
        lua_pop(L, 2);
    }
    // Both pushes count, nil or not: five cases give 10. The pops in the loop lower the stack but
    // not the counter.
    EXPECT_EQ(counted, 2 * int(std::size(cases)));
    EXPECT_EQ(lua_gettop(L), 2);
    lua_close(L);
}

// The panic stop is a plain function without a context argument, so the text it receives goes to a
// global that each case clears first.
std::string g_panicText;
void RecordPanic(const char* text) {
    g_panicText = text;
}

TEST_F(LuaHookTest, AHookThatRaisesIsLoggedByNameAndTheCallGoesOnButRunningOutOfMemoryStaysFatal) {
    lua_State* L = object->state;
    // Three ways to fail: an error with text, an error whose value is a table and so has no text
    // to log, and an allocation. Starve asks for 2097152 bytes from a client whose heap has
    // 1048576, so it cannot succeed.
    ASSERT_EQ(object->Run("function Raise(self) error('the bell cracked') end "
                          "function RaiseTable(self) error({}) end "
                          "function Starve(self) return string.rep('x', 2097152) end "
                          "function Answer(self) return 'fine' end"),
              "");
    const struct {
        const char* hook;
        const char* logged; // null: fatal, the panic report instead
    } cases[] = {
        {"Raise", "the bell cracked"}, {"RaiseTable", "(the error is not a text)"}, {"Starve", nullptr}};
    // RecordPanic returns to its caller, which lets the test go on after the fatal case and look
    // at the stack and the next hook call.
    const LuaPanicStop previous = LuaSetPanicStop(&RecordPanic);
    for (const auto& c : cases) {
        LogCapture log;
        g_panicText.clear();
        lua_pushinteger(L, 7);
        const int top = lua_gettop(L);
        ASSERT_TRUE(LuaPushHookWithGameObject(object, object->owner, c.hook));
        std::string text = "stale";
        // A failed hook looks to the caller like one without an answer: false, the text cleared,
        // and the stack with its marker as before.
        EXPECT_FALSE(LuaCallHookString(object, nullptr, c.hook, 0, top, &text)) << c.hook;
        EXPECT_EQ(text, "") << c.hook;
        EXPECT_EQ(lua_gettop(L), top) << c.hook;
        EXPECT_EQ(lua_tointeger(L, -1), 7) << c.hook;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(std::string("Lua: hook '") + c.hook + "' of ")) << c.hook;
            EXPECT_TRUE(log.Contains(c.logged)) << c.hook;
            EXPECT_TRUE(log.Contains("in function")) << c.hook; // the call stack of the raise
            EXPECT_EQ(g_panicText, "") << c.hook;
        } else {
            // Running out of memory must not be logged as an ordinary hook error; it is reported
            // through the panic stop only.
            EXPECT_FALSE(log.Contains("Lua: hook '")) << c.hook;
            EXPECT_NE(g_panicText.find("Unrecoverable Lua error"), std::string::npos) << c.hook;
        }
        // The state takes the next hook as before.
        ASSERT_TRUE(LuaPushHookWithGameObject(object, object->owner, "Answer"));
        EXPECT_TRUE(LuaCallHookString(object, nullptr, "Answer", 0, top, &text)) << c.hook;
        EXPECT_EQ(text, "fine");
        lua_settop(L, top - 1);
    }
    // The panic stop is global, so the earlier one is put back for later tests.
    LuaSetPanicStop(previous);
}

TEST_F(LuaHookTest, TheCandidateIsAskedForHealthOrRageAndTheUiScriptToldWhetherThePlayerIsNear) {
    // The question opens no request scope: a request the hook posts finds no queue.
    ASSERT_EQ(object->Run(
                  "function IsHealthOrRage(self) "
                  "Note('asked ' .. self.object .. ' ' .. tostring(pcall(RaiseNote, 9))) return Answer end"),
              "");
    const struct {
        const char* answer;
        bool truth;
    } cases[] = {{"nil", false}, {"false", false}, {"0", true}, {"'yes'", true}};
    for (const auto& c : cases) {
        ASSERT_EQ(object->Run(std::string("Answer = ") + c.answer), "");
        EXPECT_EQ(LuaAskIsHealthOrRage(World::MakeObject(2)), c.truth) << c.answer;
        // The false in the note is pcall's result for RaiseNote, which found no queue. It is not
        // the hook's answer, which changes from case to case.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"findGameObjectClient 2", "asked 2 false"})) << c.answer;
        Calls().clear();
    }
    // Object 3 has no client and the second call has no object at all. Both answer false without
    // running a script.
    EXPECT_FALSE(LuaAskIsHealthOrRage(World::MakeObject(3))) << "no script";
    EXPECT_FALSE(LuaAskIsHealthOrRage(nullptr));

    ASSERT_EQ(level->Run("function PlayerNearHealthRage(level, near) "
                         "Note('near ' .. level.level .. ' ' .. tostring(near)) RaiseNote(4) end"),
              "");
    Calls().clear();
    LuaNotifyPlayerNearHealthRage(true); // no UI package: nothing
    EXPECT_TRUE(Calls().empty());
    const LuaNeighbourHooks saved = LuaNeighbours();
    LuaNeighbourHooks hooks = saved;
    // The notification goes to the level client of whatever package this hook returns, here level
    // 1, whose script defines PlayerNearHealthRage.
    hooks.uiPackage = [] { return World::Level(1); };
    LuaNeighbours_Set(&hooks);
    const int top = lua_gettop(level->state);
    LuaNotifyPlayerNearHealthRage(true);
    LuaNotifyPlayerNearHealthRage(false);
    // Unlike the question above, the notification opens a scope. Each request runs before the next
    // call starts, so the two do not pile up at the end.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"near 1 true", "request 4", "near 1 false", "request 4"}));
    EXPECT_EQ(lua_gettop(level->state), top);
    LuaNeighbours_Set(&saved);
}

TEST_F(LuaHookTest, DeathHooksPassTheAttackerAndTheFlagsAndAskWhetherDeathIsAllowed) {
    ASSERT_EQ(object->Run("function OnDeath(self, attacker, silent, forced) "
                          "Note(string.format('death %d %s %s %s', self.object, tostring(attacker), "
                          "tostring(silent), tostring(forced))) RaiseNote(5) end "
                          "function DeathDisallowedByLua(self) Note('disallowed') end "
                          "function IsDeathAllowed(self) return false end"),
              "");
    ASSERT_EQ(level->Run("function OnAIDestroyed(level, creature) Note('destroyed ' .. creature.object) end"),
              "");
    goGameObject* creature = World::MakeObject(2);
    // The attacker is null and reaches the script as nil. The two flags differ, so swapping them
    // on the way would change the note.
    CallCreatureDeathHook(creature, nullptr, true, false);
    CallCreatureHook(creature, "DeathDisallowedByLua");
    EXPECT_FALSE(AskCreatureHook(creature, "IsDeathAllowed"));
    CallLevelHookWithCreature(World::Level(1), "OnAIDestroyed", creature);
    CallCreatureDeathHook(World::MakeObject(5), nullptr, false, false); // no client: nothing
    EXPECT_FALSE(AskCreatureHook(World::MakeObject(5), "IsDeathAllowed")) << "no client: refused";
    // The list also holds the client lookups, so the test searches for the entries it cares about
    // and does not compare the whole list.
    const std::vector<std::string> seen = Calls();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "death 2 nil true false"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "request 5"), seen.end()) << "its requests ran";
    EXPECT_NE(std::find(seen.begin(), seen.end(), "disallowed"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "destroyed 2"), seen.end());
    // Only the script changes here, from false to true. The earlier refusal was therefore the
    // hook's own answer and not the default for an object without a client.
    ASSERT_EQ(object->Run("function IsDeathAllowed(self) return true end"), "");
    EXPECT_TRUE(AskCreatureHook(creature, "IsDeathAllowed"));
}

TEST_F(LuaHookTest, CreatureAndIntegerLevelHooksRunTheirRequestsBeforeReturning) {
    ASSERT_EQ(object->Run("function OnCreatureUpdate(self) Note('update ' .. self.object) RaiseNote(3) end"),
              "");
    ASSERT_EQ(level->Run("function OnValue(level, v) Note(string.format('value %d %.0f', level.level, v)) "
                         "RaiseNote(4) end "
                         "function OnPlain(level, v) Note('plain ' .. v) end"),
              "");
    CallCreatureUpdateHook(World::MakeObject(2));
    CallCreatureUpdateHook(World::MakeObject(5)); // no client: nothing, no scope
    CallCreatureUpdateHook(nullptr);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It arrives as 16777216,
    // which is the value expected below.
    CallLevelHookWithInt(World::Level(1), "OnValue", 16777217); // through single precision
    CallLevelHookWithInt(World::Level(1), "Missing", 1);
    CallLevelHookWithInt(World::Level(3), "OnValue", 1); // a level without a script
    // Object 5 is looked up and found to have no client, while the null creature does not even get
    // as far as a lookup. The absent hook and the level without a script leave no entry.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"findGameObjectClient 2", "update 2", "request 3",
                                                 "findGameObjectClient 5", "value 1 16777216", "request 4"}));
    Calls().clear();
    // This form opens no request scope, so it is used with a hook that posts no request.
    CallLevelHookWithIntUnscoped(World::Level(1), "OnPlain", -2);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"plain -2"}));

    // Every active level; none without the list.
    Calls().clear();
    CallLevelHookWithIntOnAllLevels("OnValue", 7);
    EXPECT_TRUE(Calls().empty());
    LuaNeighbourHooks hooks = LuaNeighbours();
    // The hook writes at most capacity packages to out and returns how many it wrote. Returning 0
    // for a full or empty buffer keeps it from writing past the end.
    hooks.activeLevels = [](wadContext** out, int32_t capacity) {
        if (capacity < 1) return 0;
        out[0] = World::Level(1);
        return 1;
    };
    LuaNeighbours_Set(&hooks);
    CallLevelHookWithIntOnAllLevels("OnValue", 7);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"value 1 7", "request 4"}));
    EXPECT_FALSE(PushHookAndCreature(nullptr, World::MakeObject(2), "OnCreatureUpdate"));
}

TEST_F(LuaHookTest, ACallThatQueuesItselfRunsOncePerPassAndFailsInTheThird) {
    // The chunk's last line queues the first call. Each run queues the next, so the drain goes
    // through runs 1, 2 and 3; in the third, CallScript raises. pcall catches the error, which
    // lets the hook continue to SerializeHook and keep the message for the test.
    ASSERT_EQ(object->Run("runs = 0 "
                          "function Again(self) runs = runs + 1 "
                          "  local ok, e = pcall(CallScript, self, 'Again') if not ok then lastError = e end "
                          "  assert(pcall(SerializeHook, 'Later')) end "
                          "function Later() laterRuns = (laterRuns or 0) + 1 end "
                          "CallScript({object = 2}, 'Again')"),
              "");
    LuaDrainDeferredHooks(Active());
    EXPECT_EQ(object->Eval("runs"), "3");
    EXPECT_NE(object->Eval("lastError").find("Too many calls to CallScript are chained together"),
              std::string::npos);
    EXPECT_EQ(object->Eval("laterRuns"), "nil") << "serialized calls wait for their own drain";
    LuaDrainSerializedHooks(Active());
    // Each of the three passes added one Later call. They sit in a separate queue, which the
    // deferred drain left alone.
    EXPECT_EQ(object->Eval("laterRuns"), "3") << "SerializeHook still worked in the third pass";
    // The registry mark that forbids queueing must be gone once the drains end, or later scripts
    // could not queue anything.
    EXPECT_EQ(object->Eval("debug.getregistry().__disallow_hooks"), "nil");
    LuaDrainDeferredHooks(Active());
    EXPECT_EQ(object->Eval("runs"), "3") << "the call that failed was never queued";
}

TEST_F(LuaHookTest, SerializedHooksTargetTheCallerAndForbidFurtherQueueing) {
    // SerializeHook takes a name and arguments but no target; the call goes back to the client
    // that queued it, so lvl is level 1. While it runs, SendHook is refused, and pcall turns the
    // refusal into the second note.
    ASSERT_EQ(level->Run("function Ser(lvl, a, b) Note('Ser ' .. lvl.level .. ' ' .. a .. ' ' .. b) "
                         "  local ok, e = pcall(SendHook, 'X', lvl) Note(e) RaiseNote(4) end "
                         "SerializeHook('Ser', 1, 2)"),
              "");
    LuaDrainSerializedHooks(Active());
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0], "Ser 1 1 2");
    EXPECT_NE(Calls()[1].find(
                  "Cannot defer call to another script during a function called by engine.SerializeHook"),
              std::string::npos);
    EXPECT_EQ(Calls()[2], "request 4") << "the pass's requests run when it ends";

    // A table client is neither a level nor an object, so there is nothing to pass as the hook's
    // first argument and the call is refused when it is queued.
    TestClient* table = Make(kLuaClientTable, nullptr);
    EXPECT_NE(table->Run("SerializeHook('Ser')").find("Unknown client type during engine.SerializeHook"),
              std::string::npos);
    // Bad arguments are refused at once, in the sending script, and not later in the drain: first
    // a name that is a table, then a target no level answers to.
    EXPECT_NE(level->Run("SendHook({}, {level = 1})").find("Expected hook name"), std::string::npos);
    EXPECT_NE(level->Run("SendHook('Ser', {level = 77})").find("GameObject or Level expected"),
              std::string::npos);
}

TEST_F(LuaHookTest, CallsAreDeliveredToWhatTheirTargetResolvesToOrDroppedSilently) {
    World::MakeObject(9); // an object without a script
    // The hook is stored under the text '7' while the sender passes the number 7, so the call
    // arrives only if the name is converted to text.
    ASSERT_EQ(object->Run("_G['7'] = function(self, a) Note('seven ' .. self.object .. ' ' .. a) end"), "");
    ASSERT_EQ(level->Run("function Hello(lvl, who) Note('hello ' .. who) end "
                         "SendHook(7, {object = 2}, 'x') "
                         "SendHook('Hello', {level = 1}, 'self') "
                         "SendHook('Hello', {object = 9}, 'nobody') "
                         "SendHook('Missing', {object = 2})"),
              "");
    LogCapture log;
    LuaDrainDeferredHooks(Active());
    // Object targets leave a lookup entry and level targets do not. Object 9 resolves to no
    // client; the last call does find object 2's client, but that has no such hook. Neither drop
    // stops the calls around it.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"findGameObjectClient 2", "seven 2 x", "hello self",
                                                 "findGameObjectClient 9", "findGameObjectClient 2"}));
    EXPECT_EQ(log.All(), "") << "drops are silent";

    // A client that is not live keeps its queue until it is again.
    Calls().clear();
    ASSERT_EQ(level->Run("SendHook('Hello', {level = 1}, 'later')"), "");
    // The drain skips the detached client without emptying its queue. Attaching it again brings
    // back the same VM, with both the waiting call and the Hello function.
    level->Detach();
    LuaDrainDeferredHooks(Active());
    EXPECT_TRUE(Calls().empty());
    level->Attach(luatest::AnyContext());
    LuaDrainDeferredHooks(Active());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"hello later"}));
}

TEST_F(LuaHookTest, AFullQueueRefusesTheNextCallAndSaysSo) {
    // Writes the queue's next index straight into the registry in place of queueing that many
    // calls. One place is left: the first SendHook takes it and the second is refused, with an
    // error to the script and a line in the log.
    ASSERT_EQ(level->Run("function Last() Note('last') end "
                         "debug.getregistry().__deferred_hook_queue = {__next_index = " +
                         std::to_string(kLuaMaxQueuedHookCalls) + "}"),
              "");
    EXPECT_EQ(level->Run("SendHook('Last', {level = 1})"), "") << "the last place is taken";
    LogCapture log;
    EXPECT_NE(level->Run("SendHook('Last', {level = 1})").find("cannot take another call"),
              std::string::npos);
    EXPECT_TRUE(log.Contains("holds 65536 calls: the call is refused")) << log.All();
}

TEST_F(LuaHookTest, TheDrainTakesAtMost128ActiveClientsAndSaysSo) {
    ASSERT_EQ(object->Run("function Ping(self) Note('ping') end"), "");
    for (int32_t last : {kLuaMaxActiveClients, kLuaMaxActiveClients + 1}) {
        ASSERT_EQ(object->Run("SendHook('Ping', {object = 2})"), "");
        // The other entries all repeat the level client, whose queue is empty, so only the
        // position of the object client matters. With 128 entries it is at index 127 and is
        // drained; with 129 it is at index 128 and is passed over.
        std::vector<LuaClientBase*> many(static_cast<size_t>(last), level);
        many.back() = object; // the sender is the last active client
        const int32_t manyCount = last;
        LogCapture log;
        Calls().clear();
        LuaDrainDeferredHooks(LuaActiveClients{many.data(), &manyCount});
        if (last == kLuaMaxActiveClients) {
            EXPECT_EQ(Calls(), (std::vector<std::string>{"findGameObjectClient 2", "ping"}));
            EXPECT_EQ(log.All(), "");
        } else {
            EXPECT_TRUE(Calls().empty()) << "the 129th client waits";
            EXPECT_TRUE(log.Contains("129 active clients; the first 128 are drained")) << log.All();
            // The call was not lost when its client was passed over. It stayed in that client's
            // queue and goes out with the next drain that reaches it.
            LuaDrainDeferredHooks(Active()); // delivered once it is among the first 128
            EXPECT_EQ(Calls().back(), "ping");
        }
    }
}

TEST_F(LuaHookTest, ABroadcastReachesTheSubObjectsBeforeTheLevelsOwnHook) {
    LuaNeighbourHooks hooks = World::Hooks();
    // The arguments are the top nargs values of the stack, so -nargs is the first of them: with 2
    // arguments, -2 is 'x'. The hook only reads them, because the level's own Alarm is called with
    // the same values afterwards.
    hooks.broadcastToSubObjects = [](LuaClientBase* client, const char* name, int nargs) {
        World::Current().calls.push_back(std::string("sub-objects ") + name + " " +
                                         lua_tostring(client->state, -nargs) + " " + std::to_string(nargs));
    };
    LuaNeighbours_Set(&hooks);
    ASSERT_EQ(level->Run("function Alarm(lvl, a, b) Note('level ' .. a .. b) end"), "");
    ASSERT_EQ(object->Run("Broadcast({level = 1}, 'Alarm', 'x', 'y')"), "");
    LuaDrainDeferredHooks(Active());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"sub-objects Alarm x 2", "level xy"}));
}

TEST_F(LuaHookTest, ValuesCrossToAnotherVmAsCopiesAndToTheSameVmUnchanged) {
    // Both VMs get the same function, which reduces what arrived to plain values in result. Eval
    // can then compare the two deliveries field by field.
    const char* script = "function Take(target, t, f, co, s) "
                         "  result = {x = t.x, f = type(t.f), mt = getmetatable(t.inner) ~= nil, "
                         "    fn = type(f), co = type(co), s = s, self = t.me == t, alias = t.list[1] == t, "
                         "    deep = t.deep ~= nil } end";
    ASSERT_EQ(object->Run(script), "");
    ASSERT_EQ(level->Run(script), "");
    // The table refers to itself directly and through a list, so a copy that followed references
    // blindly would not end. The doubled backslash leaves the escape to Lua, which makes a string
    // of three bytes with a zero in the middle.
    ASSERT_EQ(level->Run("local t = {x = 1, f = print, inner = setmetatable({}, {})} t.me = t t.list = {t} "
                         "t.deep = {} "
                         "local co = coroutine.create(function() end) "
                         "SendHook('Take', {object = 2}, t, print, co, 'a\\0b') "
                         "SendHook('Take', {level = 1}, t, print, co, 'a\\0b')"),
              "");
    LuaDrainDeferredHooks(Active());
    // Between VMs, functions, coroutines and metatables do not come across, and the string ends at
    // its zero byte, with length 1 and not 3. References inside the table still point at the one
    // copied table. Within one VM the values arrive as they were sent.
    const struct {
        const char* expression;
        const char* other; // delivered to another VM
        const char* same;  // delivered within the sending VM
    } cases[] = {
        {"result.x", "1", "1"},           {"result.f", "nil", "function"},  {"result.mt", "false", "true"},
        {"result.fn", "nil", "function"}, {"result.co", "nil", "thread"},   {"#result.s", "1", "3"},
        {"result.self", "true", "true"},  {"result.alias", "true", "true"}, {"result.deep", "true", "true"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(object->Eval(c.expression), c.other) << "to another VM: " << c.expression;
        EXPECT_EQ(level->Eval(c.expression), c.same) << "within one VM: " << c.expression;
    }
}

// Leaves one value on the target's stack and returns true to say so. The text is fixed, so finding
// it in the other VM proves that this function made the value.
bool TransferAsString(lua_State*, int, lua_State* target) {
    lua_pushliteral(target, "transferred");
    return true;
}

TEST_F(LuaHookTest, BoxesCopyThroughTheirClassChainsTransferAndDeepTablesStopAtTheBound) {
    static LuaClassDesc base("CopyTestBase", LuaClassDescUnregistered{});
    static LuaClassDesc derived("CopyTestDerived", LuaClassDescUnregistered{});
    static LuaClassDesc plain("CopyTestPlain", LuaClassDescUnregistered{});
    // Only the base has a transfer function. The derived class has to reach it through m_base, and
    // the plain class, with neither, gives nil in the other VM.
    base.m_transfer = &TransferAsString;
    derived.m_base = &base;
    lua_State* from = level->state;
    lua_State* to = object->state;
    for (LuaClassDesc* desc : {&derived, &plain}) {
        // Builds a box by hand: a userdata whose metatable names its class descriptor under
        // __codesideluaclass. Both -2 indexes refer to the object just below the value on top,
        // first the metatable and then the userdata.
        lua_newuserdata(from, 16);
        lua_createtable(from, 0, 1);
        lua_pushlightuserdata(from, desc);
        lua_setfield(from, -2, "__codesideluaclass");
        lua_setmetatable(from, -2);
        LuaCopyValue(from, -1, to);
        // lua_tostring gives null for nil, so the null expected for the plain class means that
        // nothing was copied.
        EXPECT_STREQ(lua_tostring(to, -1), desc == &derived ? "transferred" : nullptr) << desc->m_name;
        lua_pop(to, 1);
        lua_pop(from, 1);
    }
    // Nesting: the last level inside the bound is copied, the one past it is nil.
    ASSERT_EQ(level->Run("deep = {} local t = deep for i = 1, 80 do t.next = {} t = t.next end"), "");
    lua_getglobal(from, "deep");
    LogCapture log;
    LuaCopyValue(from, -1, to);
    lua_setglobal(to, "copied");
    lua_pop(from, 1);
    EXPECT_EQ(object->Eval(
                  "(function() local n, t = 0, copied while t do n = n + 1 t = t.next end return n end)()"),
              std::to_string(kLuaCopyMaxDepth));
    EXPECT_TRUE(log.Contains("nests tables deeper than 64")) << log.All();
}

} // namespace
