// The "Token" class over the real token table: what New posts is readable only after the queue
// ran, Find's holder-then-owner rule with whole-text tag hashes, the errors, memoized boxes and
// their pickle, and the reassignment hooks reaching an object's script.
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/ai_tokens.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/systems/lua_token.h"
#include "lua/api/systems/tests/systems_lua.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the Token class from scripts against the real token table and a real object pool. Changes
// made by scripts are requests, so a test usually posts them with Posted, whose scope runs them as
// it ends, and reads the outcome with a second chunk through lua.Run, which opens no scope. The
// last two tests add a second Lua state, a client standing for object A, whose handlers write down
// the reassignments they hear. Table, pool and hooks are shared by the whole process, so SetUp
// creates what a test needs and TearDown removes it.
constexpr int32_t kPool = 31;

// The object is built on the record's bytes. With the record declared first, the object is
// destroyed before it.
struct OwnedObject {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
};

// A, B and C are spawned in that order, so the script globals match Object(0), Object(1) and
// Object(2) throughout the tests.
class TokenLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The GameObject class has to be set up before Spawn pushes the first handle.
        LuaGameObjectClassInit();
        TokenTable::Create();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        // SystemsLua registers four other classes but not Token, so it is added here and
        // lua_setglobal names the table left on the stack.
        LuaPushModuleTable(&g_LuaClassToken, lua.L, 1);
        lua_setglobal(lua.L, "Token");
        for (const char* name : {"A", "B", "C"}) Spawn(name);
    }
    void TearDown() override {
        // The hooks come off first. They lead to a client and a hook struct that were locals of
        // the test body and are gone by now, so the clean-up below must not call them.
        TokenTable_InstallHook(nullptr);
        LuaNeighbours_Set(nullptr);
        // Objects leave the pool before the pool is released and before objects_ frees them, so
        // that the pool does not keep pointers to freed objects.
        for (auto& made : objects_) GameObjectPool_Unregister(made->object.get());
        GameObjectPool_ReleaseId(kPool, false);
        TokenTable::Clear();
    }

    /// A registered object named `name`, its box the global of that name.
    goGameObject* Spawn(const char* name) {
        auto made = std::make_unique<OwnedObject>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // snprintf cuts a long name to the array and still ends it with a zero. The record must be
        // complete before the constructor below reads it.
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        // Moving the unique_ptr does not move the object it owns, so the raw pointer taken above
        // stays good, also when the vector grows.
        objects_.push_back(std::move(made));
        // EXPECT and not ASSERT, because gtest's fatal checks can be used only in functions that
        // return void.
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        LuaPushGameObjectHandle(lua.L, object);
        lua_setglobal(lua.L, name);
        return object;
    }
    goGameObject* Object(size_t n) { return objects_[n]->object.get(); }

    /// The script inside an immediate request scope: its requests run as the scope ends.
    std::string Posted(const std::string& script) {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, lua.L, nullptr);
        // The result text is made before the scope's destructor runs the requests. What Posted
        // answers is therefore the table as it was before the script's own changes, as
        // "t:SetOwner(C) ... return t:GetOwner() == A" giving true shows.
        return lua.Run(script);
    }
    uint32_t GlobalId(const char* name) {
        lua_getglobal(lua.L, name);
        // Reads the id out of the box while it is on the stack; the pop after it leaves the stack
        // as it was.
        const uint32_t id = LuaToTokenId(lua.L, -1);
        lua_pop(lua.L, 1);
        return id;
    }

    systemstest::SystemsLua lua;
    std::vector<std::unique_ptr<OwnedObject>> objects_;
};

TEST_F(TokenLuaTest, NewPostsACreateRequestAndTheGettersWaitForIt) {
    // t and u are globals on purpose: later chunks and GlobalId need them. The boxes already carry
    // their ids although the tokens do not exist yet, which is why the error text can name the id.
    const std::string notYet = Posted("t = Token.New{Owner = A, Holder = B, Tag = 'Guard'} "
                                      "u = Token.New{Tag = 7} return t:GetTag()");
    const uint32_t t = GlobalId("t"), u = GlobalId("u");
    ASSERT_NE(t, 0u);
    EXPECT_EQ(u, t + 1) << "ids from one counter, consecutive";
    EXPECT_EQ(notYet, "error: Token " + std::to_string(t) + " is not a valid token");
    EXPECT_EQ(lua.Run("return t:GetTag(), t:GetOwner() == A, t:GetHolder() == B, u:GetTag(), u:GetOwner()"),
              "Guard,true,true,7,nil");
    EXPECT_EQ(lua.Run("return tostring(t), tostring(u)"),
              "Token " + std::to_string(t) + " [tag=Guard owner=A holder=B]," + "Token " + std::to_string(u) +
                  " [tag=7 owner=<null> holder=<null>]");

    // Changes are requests too: none shows before its queue ran.
    EXPECT_EQ(Posted("t:SetOwner(C) t:SetHolder(A) return t:GetOwner() == A"), "true");
    EXPECT_EQ(lua.Run("return t:GetOwner() == C, t:GetHolder() == A"), "true,true");
    uint32_t found = 0;
    // The holder's id comes first and the owner's second: after the change above A holds the token
    // and C owns it.
    Token_FindIdByOwners(&found, GameObjectId_Of(Object(0)), GameObjectId_Of(Object(2)));
    EXPECT_EQ(found, t) << "the pair the table's own look-up sees";
    // Both deletes are still waiting when GetTag runs, so the tag is still readable in the same
    // chunk.
    EXPECT_EQ(Posted("u:Delete() t:Delete() return t:GetTag()"), "Guard");
    // On a deleted token tostring answers "(invalid)" without raising, whereas a getter raises;
    // pcall turns that error into false and the message.
    EXPECT_EQ(lua.Run("return tostring(t), pcall(u.GetTag, u)"),
              "Token " + std::to_string(t) + " (invalid),false,Token " + std::to_string(u) +
                  " is not a valid token");
    EXPECT_EQ(TokenTable::Count(), 0u);
}

// If a holder is given, the search goes by holder and tag alone, and the owner counts only without
// one. {Owner = A, Holder = C, Tag = 'Guard'} finds nothing, although t1 would match by its owner.
// A tag that is a table counts as no tag, and an owner or holder that is not an object counts as
// not given.
TEST_F(TokenLuaTest, FindTakesTheHolderAloneWhenGivenAndHashesTheWholeTag) {
    // Longer than the 31 characters that GetTag gives back. The hash covers the 40 characters, so
    // searching with the shortened text finds nothing, and a script cannot find such a token by
    // the tag it reads from it.
    const std::string longTag(40, 'x');
    ASSERT_EQ(Posted("t1 = Token.New{Owner = A, Holder = B, Tag = 'Guard'} "
                     "t2 = Token.New{Owner = A, Tag = '" +
                     longTag + "'} t3 = Token.New{Owner = C}"),
              "");
    EXPECT_EQ(lua.Run("return t2:GetTag()"), std::string(31, 'x'));
    const struct {
        const char* query;
        const char* expected;
    } cases[] = {
        {"{Holder = B, Tag = 'GUARD'}", "t1"},
        {"{Owner = A, Tag = 'Guard'}", "t1"},
        {"{Owner = C, Holder = C, Tag = 'Guard'}", "nil"}, // no fall back to the owner
        {"{Owner = A, Holder = C, Tag = 'Guard'}", "nil"},
        {"{Owner = A, Tag = LONG}", "t2"},
        {"{Owner = A, Tag = LONG:sub(1, 31)}", "nil"},
        {"{Owner = C}", "t3"},
        {"{Owner = A}", "nil"}, // no tag: only tag hash 0
        {"{Owner = C, Tag = {}}", "t3"},
        {"{Tag = 'Guard'}", "nil"},
        {"{Owner = 5, Holder = 'B', Tag = 'Guard'}", "nil"},
    };
    for (const auto& c : cases) {
        // rawequal passes over __eq, so a name comes back only if Find returned the very box
        // stored in that global; an equal box for the same id would not do.
        const std::string script = std::string("LONG = '") + longTag + "' local f = Token.Find" + c.query +
                                   " for _, n in ipairs{'t1', 't2', 't3'} do if rawequal(f, _G[n]) then "
                                   "return n end end return tostring(f)";
        EXPECT_EQ(lua.Run(script), c.expected) << c.query;
    }
}

// Called with a dot, the wrong value is argument 1; called with a colon, the token itself is
// argument 1 and the wrong value is argument 2.
TEST_F(TokenLuaTest, BadArgumentsRaiseTheirMessagesAndPostNothing) {
    ASSERT_EQ(Posted("t = Token.New{Owner = A}"), "");
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"Token.New(A)", "Expected table argument to New"},
        {"Token.Find()", "Expected table argument to Find"},
        {"Token.Find('Owner')", "Expected table argument to Find"},
        {"t.GetTag(A)",
         "Failed to unbox argument 1 as a 'Token' during method call -- got a 'GameObject' instead"},
        {"t.Delete(5)",
         "Failed to unbox argument 1 as a 'Token' during method call -- got a 'number' instead"},
        {"t:SetOwner(5)",
         "Failed to unbox argument 2 as a 'GameObject' during method call -- got a 'number' instead"},
        {"t:SetHolder()",
         "Failed to unbox argument 2 as a 'GameObject' during method call -- got a '(no argument)' instead"},
    };
    // Each faulty chunk runs in a scope that would carry out its requests, so an unchanged count
    // shows that none of them created or deleted a token.
    const uint64_t before = TokenTable::Count();
    for (const auto& c : cases) EXPECT_EQ(Posted(c.script), std::string("error: ") + c.error) << c.script;
    EXPECT_EQ(TokenTable::Count(), before);
    // Run opens no scope, so there is no queue to take the request; the call raises and the token
    // stays, as the next check shows.
    EXPECT_EQ(lua.Run("t:Delete()"), "error: No active request queue available");
    EXPECT_EQ(lua.Run("return t:GetOwner() == A"), "true");
}

TEST_F(TokenLuaTest, BoxesAreMemoizedComparedByIdAndPickledAsFourBytes) {
    ASSERT_EQ(Posted("t = Token.New{Owner = A} u = Token.New{Owner = A}"), "");
    // Both tokens are owned by A and have no tag, so both fit the query; the answer is t, the one
    // created first.
    EXPECT_EQ(lua.Run("local f = Token.Find{Owner = A} return rawequal(f, t), f == t, t == u"),
              "true,true,false");
    // The class's own entries: a value that is no token counts as the token of id 0.
    LuaPushClassMetatable(lua.L, &g_LuaClassToken);
    // Lua itself calls __eq only when both operands are userdata or both are tables. Calling the
    // entries by name is the way to hand them a number or nil.
    lua_setglobal(lua.L, "TokenMeta");
    // A and 5 are no tokens, so both stand for id 0 and compare as equal; t has an id other than 0
    // and so differs from 5.
    EXPECT_EQ(lua.Run("local m = TokenMeta return m.__isnil(t), m.__isnil(A), m.__isnil(nil), m.__eq(A, 5), "
                      "m.__eq(t, 5), m.__eq(t, u), m.__eq(u, u)"),
              "false,true,true,true,false,false,true");

    // t stays on the stack through the pickling calls so that the unpickled box can be compared
    // with it at -2.
    lua_getglobal(lua.L, "t");
    uint8_t bytes[8] = {};
    uint32_t written = 0;
    ASSERT_TRUE(g_LuaClassToken.m_pickle(lua.L, -1, bytes, sizeof bytes, &written));
    EXPECT_EQ(written, 4u);
    EXPECT_FALSE(g_LuaClassToken.m_pickle(lua.L, -1, bytes, 3, &written)) << "no room";
    ASSERT_TRUE(g_LuaClassToken.m_unpickle(lua.L, bytes, 4));
    EXPECT_TRUE(lua_rawequal(lua.L, -1, -2)) << "the same box while it lives";
    const int top = lua_gettop(lua.L);
    // The length has to be exactly four: a longer pickle is refused just as a shorter one is.
    EXPECT_FALSE(g_LuaClassToken.m_unpickle(lua.L, bytes, 5));
    EXPECT_FALSE(g_LuaClassToken.m_unpickle(lua.L, bytes, 3));
    EXPECT_EQ(lua_gettop(lua.L), top) << "a refused pickle pushes nothing";
    lua_settop(lua.L, 0);
}

TEST_F(TokenLuaTest, ReassignmentsCallTheObjectScriptsHooks) {
    // Object A runs a script; C runs none, so it hears nothing.
    luatest::TestHeap heap{1 << 20};
    svrMultiClientParm parm{};
    parm.typeWord = 0x80000013;
    LuaContext context(&parm);
    context.started = true;
    // The client has a Lua state of its own, apart from lua.L, and stands for Object(0), which is
    // A.
    luatest::TestClient client(&heap.heap, kLuaClientObject, Object(0));
    client.Attach(&context);
    // The closures note the hook's name, the token as printed at that moment and the other
    // object's name. "other and" keeps a nil other from raising, so it is noted as nil.
    ASSERT_EQ(client.Run("heard = {} "
                         "local function note(name) return function(token, other) "
                         "heard[#heard + 1] = name .. ' ' .. tostring(token) .. ' ' .. tostring(other and "
                         "other:GetName()) end end "
                         "OnTokenDropped = note('dropped') OnTokenLoseOwnership = note('lose') "
                         "OnTokenTakeOwnership = note('take')"),
              "");
    // The lambda below captures nothing, so it finds the client and owner through statics. They
    // are assigned apart from their initialisation, which runs only once per process, so a
    // repeated run does not keep a pointer to an old client.
    static LuaClientBase* s_client = nullptr;
    static goGameObject* s_owner = nullptr;
    s_client = &client;
    s_owner = Object(0);
    LuaNeighbourHooks hooks{};
    hooks.findGameObjectClient = [](goGameObject* object, LuaSubObjectClient** sub) -> LuaClientBase* {
        if (sub != nullptr) *sub = nullptr;
        // Other objects get no client. This is why C, although it becomes the owner, adds no line
        // to heard.
        return object == s_owner ? s_client : nullptr;
    };
    LuaNeighbours_Set(&hooks);
    // Installed before the token is made, so heard would also show a call caused by the creation;
    // there is none.
    TokenTable_InstallHook(&LuaCallTokenHook);

    ASSERT_EQ(Posted("t = Token.New{Owner = A, Holder = B, Tag = 'Spot'}"), "");
    const std::string id = std::to_string(GlobalId("t"));
    Token_SetHolder(GlobalId("t"), 0); // what SetHolder posts for an object without a valid handle
    // These calls go to the table directly and need no request scope. For 'lose' the other object
    // is the new owner C, and for 'take' it is the former owner, again C.
    Token_SetOwner(GlobalId("t"), GameObjectId_Of(Object(2)));
    Token_SetOwner(GlobalId("t"), GameObjectId_Of(Object(0)));
    // The token's text shows the state after the change: at 'dropped' the holder is already
    // <null>, and B is known only from the second argument.
    EXPECT_EQ(client.Eval("table.concat(heard, '; ')"),
              "dropped Token " + id + " [tag=Spot owner=A holder=<null>] B; lose Token " + id +
                  " [tag=Spot owner=C holder=<null>] C; take Token " + id +
                  " [tag=Spot owner=A holder=<null>] C");
    EXPECT_EQ(lua_gettop(client.state), 0) << "the hook calls leave the stack as found";
}

TEST_F(TokenLuaTest, TheFrameCheckDropsHoldersThatNoLongerLiveOnce) {
    luatest::TestHeap heap{1 << 20};
    svrMultiClientParm parm{};
    parm.typeWord = 0x80000013;
    LuaContext context(&parm);
    context.started = true;
    luatest::TestClient client(&heap.heap, kLuaClientObject, Object(0));
    client.Attach(&context);
    ASSERT_EQ(client.Run("heard = {} function OnTokenDropped(token, other) "
                         "heard[#heard + 1] = token:GetTag() .. ' ' .. tostring(other) end"),
              "");
    static LuaClientBase* s_client = nullptr;
    static goGameObject* s_owner = nullptr;
    s_client = &client;
    s_owner = Object(0);
    LuaNeighbourHooks hooks{};
    hooks.findGameObjectClient = [](goGameObject* object, LuaSubObjectClient** sub) -> LuaClientBase* {
        if (sub != nullptr) *sub = nullptr;
        return object == s_owner ? s_client : nullptr;
    };
    LuaNeighbours_Set(&hooks);
    TokenTable_InstallHook(&LuaCallTokenHook);

    // Three cases for the check: a holder that will go, a holder that stays and no holder. The
    // last must not be counted as a lost one.
    ASSERT_EQ(Posted("lost = Token.New{Owner = A, Holder = B, Tag = 'Lost'} "
                     "kept = Token.New{Owner = A, Holder = C, Tag = 'Kept'} "
                     "free = Token.New{Owner = A, Tag = 'Free'}"),
              "");
    EXPECT_EQ(TokenTable::DropLostHolders(), 0u) << "every holder lives";
    const uint64_t c = GameObjectId_Of(Object(2));
    // Only the registration ends; objects_ still owns the object's memory. The check thus has to
    // notice that the holder's id no longer leads to a live object.
    GameObjectPool_Unregister(Object(1)); // B goes
    EXPECT_EQ(TokenTable::DropLostHolders(), 1u);
    EXPECT_EQ(TokenTable::DropLostHolders(), 0u) << "dropped once";
    // The token itself stays in the table with holder 0, which is also why the second check found
    // nothing more to drop.
    EXPECT_EQ(TokenTable::Find(GlobalId("lost"))->holder, 0u);
    EXPECT_EQ(TokenTable::Find(GlobalId("kept"))->holder, c);
    // One entry, so the hook ran for the one drop and not for the second check.
    EXPECT_EQ(client.Eval("table.concat(heard, '; ')"), "Lost nil") << "the former holder is gone";
}

} // namespace
