// Sub-object clients in a started level: their records (read from a package, or made while the
// game runs), hook calls with the client's current sub-object around them, and teardown.
#include "lua/lua_context.h"
#include "lua/lua_level_client.h"
#include "lua/lua_server.h"
#include "lua/lua_sub_object.h"
#include "lua/tests/lua_test_support.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kLevelScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
)";

// CallHook(n, name) and CurrentSub() are the test's: the first calls a hook of sub-object n from
// the engine's side, the second names the level client's current sub-object (0: none).
constexpr char kSubObjectScript[] = R"(
function Outer(level, self)
    local me = CurrentSub()
    Note("outer " .. me)
    CallHook(me == 1 and 2 or 1, "Inner")
    Note("back " .. CurrentSub())
    local ok = pcall(CallHook, me == 1 and 2 or 1, "Fails")
    Note("after error " .. tostring(ok) .. " " .. CurrentSub())
end
function Inner(level, self) Note("inner " .. CurrentSub()) end
function Fails(level, self) error("raised") end
function OnTeardown(level, self) Note("teardown " .. CurrentSub()) end
Five = 5
)";

LuaLevelClient* g_level = nullptr;
LuaSubObjectClient* g_subs[2] = {};

int CallHook(lua_State* L) {
    const auto n = static_cast<int>(luaL_checkinteger(L, 1));
    luaL_argcheck(L, n >= 1 && n <= 2, 1, "no such sub-object");
    lua_pushinteger(L, LuaSubObjectCallHook(g_subs[n - 1], g_level, luaL_checkstring(L, 2)));
    return 1;
}

int CurrentSub(lua_State* L) {
    int n = 0;
    for (int i = 0; i < 2; ++i)
        if (g_level->currentSubObject == g_subs[i]) n = i + 1;
    lua_pushinteger(L, n);
    return 1;
}

class SubObjectTest : public luatest::LuaServerFixture {
protected:
    void TearDown() override {
        g_level = nullptr;
        g_subs[0] = g_subs[1] = nullptr;
        luatest::LuaServerFixture::TearDown();
    }

    // The level started with two sub-objects of "sub.thing" made from `record`.
    void StartLevel(const svrClientParm* record) {
        wad_ = LoadLevelPackage("return {}", kSubObjectScript, kLevelScript);
        ASSERT_NE(wad_, nullptr);
        context_ = ContextOf(wad_);
        svrImmediateScope immediate;
        level_ = AddLevelClient(wad_, context_);
        ASSERT_NE(level_, nullptr);
        for (LuaSubObjectClient*& sub : g_subs) {
            sub = static_cast<LuaSubObjectClient*>(
                static_cast<goClient*>(context_->AddClientToContext(record, nullptr)));
            ASSERT_NE(sub, nullptr);
        }
        ASSERT_TRUE(wads->Activate(wad_));
        for (LuaSubObjectClient* sub : g_subs) ASSERT_TRUE(context_->ActivateClient(sub));
        ASSERT_TRUE(context_->ActivateClient(level_));
        LuaServer_AttachAll();
        g_level = LuaLevelClientOf(wad_);
        ASSERT_NE(g_level, nullptr);
        ASSERT_TRUE(g_level->IsLive());
        lua_register(g_level->state, "CallHook", &CallHook);
        lua_register(g_level->state, "CurrentSub", &CurrentSub);
        Order(g_level);
    }

    // Runs source in the level VM; "" or the error message.
    std::string Run(const char* source) {
        lua_State* L = g_level->state;
        const int top = lua_gettop(L);
        std::string message;
        if (luaL_dostring(L, source) != LUA_OK) message = lua_tostring(L, -1);
        EXPECT_EQ(lua_gettop(L), top + (message.empty() ? 0 : 1)) << source;
        lua_settop(L, top);
        return message;
    }

    wadContext* wad_ = nullptr;
    LuaContext* context_ = nullptr;
    svrClientList* level_ = nullptr;
};

TEST_F(SubObjectTest, HooksRunWithTheirSubObjectCurrentAndNestedCallsRestoreTheOuterOne) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    EXPECT_EQ(LuaSubObjectCallHook(g_subs[0], g_level, "Outer"), 0);
    EXPECT_EQ(Order(g_level),
              (std::vector<std::string>{"outer 1", "inner 2", "back 1", "after error false 1"}))
        << "the inner call, returned or raised, leaves the outer sub-object current";
    EXPECT_EQ(g_level->currentSubObject, nullptr);

    // A hook the environment lacks is skipped; a name bound to another value raises.
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"assert(CallHook(1, 'Missing') == 0)", ""},
        {"CallHook(1, 'Five')", "Five is not a function"},
        {"Note(tostring(pcall(CallHook, 1, 'Five'))) Note(tostring(CurrentSub()))", ""},
    };
    for (const auto& c : cases) {
        const std::string error = Run(c.source);
        if (c.error[0] == '\0')
            EXPECT_EQ(error, "") << c.source;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
    }
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"false", "0"}));
}

TEST_F(SubObjectTest, OnTeardownRunsOncePerActivation) {
    luatest::SubObjectRecord record("sub.thing");
    ASSERT_NO_FATAL_FAILURE(StartLevel(record.Parm()));
    for (int i = 0; i < 3; ++i) g_subs[0]->Teardown();
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"teardown 1"})) << "its sub-object current";
    EXPECT_EQ(g_subs[0]->state, kSubObjectIdle);
    EXPECT_NE(g_subs[0]->flags & kSubObjectInactive, 0);

    // Active again: the next teardown runs the hook again, once.
    svrImmediateScope immediate;
    ASSERT_TRUE(context_->DeactivateClient(g_subs[0]));
    ASSERT_TRUE(context_->ActivateClient(g_subs[0]));
    g_subs[0]->Teardown();
    g_subs[0]->Teardown();
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"teardown 1"}));
}

// A script name is at most 255 characters; a longer one is refused whole (cut, it could name a
// different module), with a message, and the sub-object runs no script.
TEST_F(SubObjectTest, ScriptNamesLongerThan255CharactersAreRefused) {
    const struct {
        size_t length;
        bool kept;
    } cases[] = {{255, true}, {256, false}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> bytes(kLuaSubObjectNameOffset + c.length + 1, 0);
        std::memcpy(bytes.data(), &kLuaSubObjectRecordWord, 4);
        std::memset(bytes.data() + kLuaSubObjectNameOffset, 'a', c.length);
        const svrClientParm* record = LuaCopyClientRecord(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(record, nullptr);
        {
            luatest::LogCapture log;
            LuaSubObjectClient client(record, nullptr);
            EXPECT_EQ(std::strlen(client.RecordScriptName()), c.kept ? c.length : 0);
            EXPECT_EQ(client.ScriptNameRefused(), !c.kept);
            EXPECT_EQ(log.Contains("longer than 255 characters"), !c.kept);
        }
        Mem_Free(const_cast<svrClientParm*>(record));
        const std::string name(c.length, 'a');
        luatest::LogCapture log;
        svrClientParm* made = LuaSubObjectRecord_New(name.c_str());
        EXPECT_EQ(made != nullptr, c.kept);
        EXPECT_EQ(log.Contains("longer than 255 characters"), !c.kept);
        if (made != nullptr) Mem_Free(made);
    }

    // In a level: no environment, so every hook is skipped; Init says why.
    std::vector<uint8_t> bytes(kLuaSubObjectNameOffset + 300, 0);
    std::memcpy(bytes.data(), &kLuaSubObjectRecordWord, 4);
    std::memcpy(bytes.data() + kLuaSubObjectNameOffset, "sub.thing", 9);
    std::memset(bytes.data() + kLuaSubObjectNameOffset + 9, ' ', 256);
    luatest::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(StartLevel(reinterpret_cast<const svrClientParm*>(bytes.data())));
    EXPECT_TRUE(log.Contains("script name longer than 255 characters: no script runs"));
    EXPECT_STREQ(g_subs[0]->scriptName, "<none>");
    EXPECT_EQ(LuaSubObjectCallHook(g_subs[0], g_level, "Outer"), 0);
    EXPECT_TRUE(Order(g_level).empty());
}

// A record made while the game runs: name length + 13 bytes, header word (server 19, kind 3),
// the name at byte 12; a client made from it runs its script.
TEST_F(SubObjectTest, ARecordMadeWhileTheGameRunsCarriesItsNameAfterTheHeaderWord) {
    svrClientParm* record = LuaSubObjectRecord_New("sub.thing");
    ASSERT_NE(record, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    EXPECT_EQ(LuaSubObjectRecordSize(9), 22u);
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    EXPECT_EQ(word, 0x00030013u);
    EXPECT_EQ(record->ServerId(), kLuaServerId);
    EXPECT_EQ(record->Kind(), kLuaClientSubObject);
    EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 12), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 12, 10), std::string("sub.thing", 10));
    ASSERT_NO_FATAL_FAILURE(StartLevel(record));
    EXPECT_STREQ(g_subs[0]->RecordScriptName(), "sub.thing");
    EXPECT_STREQ(g_subs[0]->scriptName, "sub/thing.lua");
    EXPECT_EQ(LuaSubObjectCallHook(g_subs[1], g_level, "Inner"), 0);
    EXPECT_EQ(Order(g_level), (std::vector<std::string>{"inner 2"}));
    {
        svrImmediateScope immediate;
        lua->DestroyAllContexts(); // the clients go before their record
    }
    Mem_Free(record);
}

} // namespace
