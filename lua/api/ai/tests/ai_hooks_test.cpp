// The three AI spawn hooks over a level whose script holds the creature as a sub-object: their
// order, what self and the arguments are, which run inside a request scope, what the pre-spawn
// hook's answer becomes, and that a missing or failing hook is passed over.
#include "lua/api/ai/lua_ai.h"

#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using luatest::World;

// The hooks append one line per call to the global order, and the tests compare what Order returns
// with the expected lines. InScope is not defined here: Start installs it after activation, so a
// hook that notes its scope can run only after that. The third word differs by hook: "level pre"
// notes whether a level was passed, while post and update note the request scope.
constexpr char kLevelScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnAISpawned(level, ai) Note("spawned " .. tostring(level ~= nil) .. " " .. ai.object .. " " .. tostring(InScope())) end
-- What the level answers for a creature whose own script lacks the hook.
function OnAIPreSpawn(level, ai) Note("level pre " .. ai.object .. " " .. tostring(level ~= nil)) return "AIC_Level" end
function OnAIPostSpawn(level, ai) Note("level post " .. ai.object .. " " .. tostring(InScope())) end
function OnAIUpdate(level, ai) Note("level update " .. ai.object .. " " .. tostring(InScope())) end
)";

// preAnswer and preFails are globals that the tests assign through Set. While unset they are nil,
// so the hook neither fails nor names a configuration. The note is taken before the error is
// raised, so a failing call still leaves its line in order. There is no OnAIUpdate or OnAISpawned
// here, which the fallback to the level's script relies on.
constexpr char kSubObjectScript[] = R"(
function OnAIPreSpawn(level, self)
    Note("pre " .. self.object .. " " .. tostring(InScope()))
    if preFails then error("no configuration") end
    return preAnswer
end
function OnAIPostSpawn(level, self) Note("post " .. self.object .. " " .. tostring(InScope())) end
)";

class AIHooksTest : public luatest::LuaServerFixture {
protected:
    void SetUpNeighbours() override {
        World::Current() = World{};
        LuaNeighbourHooks hooks = World::Hooks();
        // Maps an AI to the game object of its creature. An AI without a creature gives null,
        // which is the case MissingHooksClientsAndLevelsAreSkipped builds with its unbound goAI.
        hooks.aiCreatureObject = [](goAI* ai) -> goGameObject* {
            return ai->creature != nullptr ? ai->creature->gameObject : nullptr;
        };
        LuaNeighbours_Set(&hooks);
    }
    void TearDownNeighbours() override {
        // soldier_ stays null when Start gave up before building the creature, and then there is
        // nothing to destroy. The brain is the fixture's own member ai_, so the link is cut before
        // the body goes, and the body is destroyed in place because it lives in body_.
        if (soldier_ != nullptr) {
            soldier_->brain = nullptr;
            goBody_Destroy(soldier_, kGoDestroyInPlace);
        }
        ai_.creature = nullptr;
        LuaNeighbours_Set(nullptr);
        World::Current() = World{};
    }
    // The level started with the creature's sub-object; its client, or null.
    LuaLevelClient* Start() {
        wadContext* wad = LoadLevelPackage("return {}", kSubObjectScript, kLevelScript);
        if (wad == nullptr) return nullptr;
        LuaContext* context = ContextOf(wad);
        // The number 3 is the key that ties the setup together: the scripts see it as ai.object,
        // and the same index holds the level client and the sub-object client in World below.
        object_ = World::MakeObject(3, "CRT_Sentinel");
        object_->state |= 1;
        soldier_ = new (body_) goSoldier(object_, nullptr);
        // The links must be made in both directions: hooks go from the AI to its creature's
        // object, while the creature reaches the AI through brain.
        ai_.creature = soldier_;
        soldier_->brain = &ai_;
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad, context);
        svrClientList* sub = context->AddClientToContext(record_.Parm(), object_);
        // The conditions run left to right and stop at the first failure. The sub-object's client
        // is activated first, then the package, then the level's client; any failure makes Start
        // return null, which each test asserts against.
        if (level == nullptr || sub == nullptr || !context->ActivateClient(sub) || !wads->Activate(wad) ||
            !context->ActivateClient(level))
            return nullptr;
        LuaServer_AttachAll();
        LuaLevelClient* client = LuaLevelClientOf(wad);
        if (client == nullptr || !client->IsLive()) return nullptr;
        World::Current().objectClients[3] = client;
        World::Current().subObjects[3] = static_cast<LuaSubObjectClient*>(static_cast<goClient*>(sub));
        wad_ = wad;
        // InScope answers true while a request queue can be found for the running state, so a hook
        // can note whether it was called inside a request scope.
        lua_pushcfunction(client->state, [](lua_State* L) -> int {
            lua_pushboolean(L, LuaFindRequestQueue(L) != nullptr);
            return 1;
        });
        lua_setglobal(client->state, "InScope");
        Order(client);
        return client;
    }
    // A failed ASSERT leaves only Set and not the test that called it, so the test goes on with
    // whatever globals the chunk had managed to set.
    void Set(LuaLevelClient* client, const char* chunk) {
        ASSERT_EQ(luaL_dostring(client->state, chunk), LUA_OK) << lua_tostring(client->state, -1);
    }

    luatest::SubObjectRecord record_{"sub.thing"};
    wadContext* wad_ = nullptr;
    goGameObject* object_ = nullptr;
    // Raw storage with the size and alignment of a goSoldier. No constructor runs until Start
    // places one here, and soldier_ is what tells whether that has happened.
    alignas(goSoldier) unsigned char body_[sizeof(goSoldier)];
    goSoldier* soldier_ = nullptr;
    goAI ai_;
};

TEST_F(AIHooksTest, PreThenPostOnTheCreatureThenSpawnedOnTheLevelEachWithItsScope) {
    LuaLevelClient* client = Start();
    ASSERT_NE(client, nullptr);
    Set(client, "preAnswer = 'AIC_Heavy'");
    char name[32];
    ASSERT_TRUE(LuaAI_CallPreSpawn(&ai_, name, sizeof name));
    EXPECT_STREQ(name, "AIC_Heavy");
    LuaAI_CallPostSpawn(&ai_);
    LuaAI_CallSpawned(&ai_, wad_);
    // Only the pre-spawn line ends in false: that hook runs outside a request scope, the other two
    // inside one. In the spawned line the first true says that the level argument was not nil.
    EXPECT_EQ(Order(client), (std::vector<std::string>{"pre 3 false", "post 3 true", "spawned true 3 true"}));
    EXPECT_EQ(lua_gettop(client->state), 0);
}

TEST_F(AIHooksTest, AHookTheCreaturesScriptLacksIsTheLevelScriptsWithTheCreature) {
    LuaLevelClient* client = Start();
    ASSERT_NE(client, nullptr);
    // The sub-object has no "OnAIUpdate": the level's runs, in a request scope.
    LuaAI_CallUpdate(&ai_);
    // Its own two taken away: the level answers them too, its pre-spawn answer naming the move.
    lua_State* L = client->state;
    // The registry holds a table of sub-objects keyed by the client's address as light userdata,
    // and each entry is the table where that sub-object's own hooks live. Setting a field to nil
    // there removes the hook for this creature only, leaving the level's global of the same name
    // to answer.
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    lua_pushlightuserdata(L, World::Current().subObjects[3]);
    lua_rawget(L, -2);
    ASSERT_TRUE(lua_istable(L, -1));
    for (const char* hook : {"OnAIPreSpawn", "OnAIPostSpawn"}) {
        lua_pushnil(L);
        lua_setfield(L, -2, hook);
    }
    lua_settop(L, 0);
    char name[32];
    ASSERT_TRUE(LuaAI_CallPreSpawn(&ai_, name, sizeof name));
    EXPECT_STREQ(name, "AIC_Level");
    LuaAI_CallPostSpawn(&ai_);
    EXPECT_EQ(Order(client),
              (std::vector<std::string>{"level update 3 true", "level pre 3 true", "level post 3 true"}));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(AIHooksTest, ThePreSpawnAnswerIsAStringANumberAsTextOrNothing) {
    LuaLevelClient* client = Start();
    ASSERT_NE(client, nullptr);
    struct Case {
        const char* set;
        bool named;
        const char* name;
    };
    // The buffer has 16 bytes, so the long name keeps 15 characters and the terminating zero. The
    // failing row sets a usable preAnswer too, showing that the error wins. It must stay last,
    // since preFails is not reset between rows.
    const Case cases[] = {
        {"preAnswer = 12", true, "12"},
        {"preAnswer = nil", false, ""},
        {"preAnswer = {}", false, ""},
        {"preAnswer = 'AIC_AVeryLongConfigurationName'", true, "AIC_AVeryLongCo"}, // cut to the buffer
        {"preAnswer = 'AIC_Heavy' preFails = true", false, ""},                    // logged, passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        Set(client, c.set);
        // The buffer starts with junk so that the empty names expected below prove that it is
        // cleared even when the call returns false.
        char name[16] = "junk";
        EXPECT_EQ(LuaAI_CallPreSpawn(&ai_, name, sizeof name), c.named);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(lua_gettop(client->state), 0);
    }
}

TEST_F(AIHooksTest, MissingHooksClientsAndLevelsAreSkipped) {
    LuaLevelClient* client = Start();
    ASSERT_NE(client, nullptr);
    Set(client, "OnAISpawned = nil");
    LuaAI_CallSpawned(&ai_, wad_);
    LuaAI_CallSpawned(&ai_, nullptr);
    goAI unbound;
    char name[8];
    EXPECT_FALSE(LuaAI_CallPreSpawn(&unbound, name, sizeof name));
    LuaAI_CallPostSpawn(&unbound);
    // Nothing may be noted: the level's hook was removed, the second call had no level, and the
    // unbound AI leads to no object, so not even the level's fallback hooks run for it.
    EXPECT_EQ(Order(client), std::vector<std::string>{});
    EXPECT_EQ(LuaAI_PreSpawnConfiguration(nullptr, "AIC_Heavy"), nullptr);
}

} // namespace
