// "AI" values over real creature bodies: what resolves (and stops resolving), the simple
// methods, the companion, and the guard that keeps one AI's script off another AI.
#include "lua/api/ai/lua_ai.h"

#include "framework/script/code_side_classes.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/api/lua_hierarchy_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using creaturetest::Brain;

struct AIWorld {
    goGameObject* companion = nullptr;
    bool idle = false;
    std::vector<std::string> removed;
};
AIWorld* g_ai = nullptr;

class AIClassTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        g_ai = &world_;
        LuaAIClassInit();
        LuaAIServices services{};
        services.canAttack = [](goAI* ai) { return std::string(LuaAI_Name(ai)) == "Draugr"; };
        services.frameTime = [](goAI*) { return 0.25f; };
        services.companion = [] { return g_ai->companion; };
        services.aiIdleActive = [] { return g_ai->idle; };
        LuaAIServices_Set(&services);
        LuaGameObjectLifeServices life{};
        life.removeAiCreature = [](goGameObject* object) {
            g_ai->removed.push_back(object->GetName());
            return true;
        };
        LuaGameObjectLifeServices_Set(&life);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassAI, L, -1);
        lua_settop(L, 0);
        draugr_ = Creature("Draugr", Brain::kAI);
        sentinel_ = Creature("Sentinel", Brain::kAI);
        villager_ = Creature("Villager", Brain::kNone);
    }
    void TearDown() override {
        LuaGameObjectLifeServices_Set(nullptr);
        LuaAIServices_Set(nullptr);
        g_ai = nullptr;
        CreatureTest::TearDown();
    }
    AIWorld world_;
    goSoldier *draugr_ = nullptr, *sentinel_ = nullptr, *villager_ = nullptr;
};

TEST_F(AIClassTest, AnAIValueResolvesOnlyWhileItsCreatureIsSteeredByAnAI) {
    EXPECT_EQ(Run("return getmetatable(Draugr) == getmetatable(Sentinel)"), "true");
    lua_getglobal(L, "Draugr");
    EXPECT_EQ(LuaToAI(L, -1), draugr_->brain->AsAI());
    lua_getglobal(L, "Villager");
    EXPECT_EQ(LuaToAI(L, -1), nullptr) << "a creature box is no AI";
    lua_settop(L, 0);
    EXPECT_EQ(AIRequest_ResolveAI(GameObjectId_Of(draugr_->gameObject)), draugr_->brain->AsAI());
    EXPECT_EQ(AIRequest_ResolveAI(GameObjectId_Of(draugr_->gameObject) & ~kGoIdValid), nullptr);
    EXPECT_EQ(AIRequest_ResolveAI(GameObjectId_Of(draugr_->gameObject) | (uint64_t(1) << kGoIdKindShift)),
              nullptr)
        << "a sub-object's id";
    EXPECT_EQ(Run("return debug.getmetatable(Draugr).__isnil(Draugr)"), "false");
    EXPECT_EQ(Run("return Draugr:GetCreature() == Draugr"), "true");

    // The brain leaves: the same value stops resolving.
    goCreatureController* brain = draugr_->brain;
    draugr_->brain = nullptr;
    EXPECT_EQ(Run("return debug.getmetatable(Draugr).__isnil(Draugr)"), "true");
    EXPECT_EQ(
        Run("return Draugr:GetFrameTime()"),
        "error: Failed to unbox argument 1 as a 'AI' during method call -- got a '(nil reference)' instead");
    draugr_->brain = brain;
    Kill(sentinel_);
    EXPECT_EQ(Run("return debug.getmetatable(Sentinel).__isnil(Sentinel)"), "true");
}

TEST_F(AIClassTest, SimpleMethodsAnswerFromTheAIAndDestroyIsPostedUnguarded) {
    EXPECT_EQ(Run("return Draugr:CanAttack()"), "true");
    EXPECT_EQ(Run("return Sentinel:CanAttack()"), "false");
    EXPECT_EQ(Run("return Draugr:GetFrameTime()"), "0.25");
    EXPECT_EQ(Run("return table.concat({Draugr:DebugGetColor()}, ',')"), "0,0,0,0");
    EXPECT_EQ(Run("return select('#', Draugr:DebugGetColor())"), "4");
    EXPECT_EQ(Run("return Draugr:IsHostile(Sentinel)"), "false") << "Creature's methods through the base";
    EXPECT_EQ(RunScoped("Sentinel:Destroy()"), "");
    EXPECT_EQ(world_.removed, std::vector<std::string>{"Sentinel"});
    EXPECT_EQ(Run("Sentinel:Destroy()"), "error: No active request queue available");
}

TEST_F(AIClassTest, FindSonAnswersNothingNilOrTheCompanionsAI) {
    EXPECT_EQ(Run("return select('#', AI.FindSon())"), "0") << "no companion: no result at all";
    world_.companion = villager_->gameObject;
    EXPECT_EQ(Run("return select('#', AI.FindSon()) == 1 and AI.FindSon() == nil"), "true");
    world_.companion = sentinel_->gameObject;
    EXPECT_EQ(Run("return AI.FindSon() == Sentinel"), "true");
    EXPECT_EQ(Run("return AI.IsAIIdleActive()"), "false");
    world_.idle = true;
    EXPECT_EQ(Run("return AI.IsAIIdleActive()"), "true");
}

TEST_F(AIClassTest, AValueCrossesToAnotherStateAsTheSameAI) {
    lua_State* other = luaL_newstate();
    LuaCreateMemoTables(other);
    lua_getglobal(L, "Draugr");
    EXPECT_TRUE(g_LuaClassAI.m_transfer(L, -1, other));
    EXPECT_EQ(LuaToAI(other, -1), draugr_->brain->AsAI());
    lua_getglobal(L, "Villager");
    EXPECT_FALSE(g_LuaClassAI.m_transfer(L, -1, other));
    lua_settop(L, 0);
    lua_close(other);
}

// The running state belongs to the Sentinel's script: it may change itself, not the Draugr.
TEST_F(AIClassTest, TheGuardRefusesAScriptOfOneAIChangingAnother) {
    luatest::TestHeap heap(1 << 20);
    luatest::TestClient client(&heap.heap, kLuaClientObject, sentinel_->gameObject);
    lua_State* own = lua_newstate(&LuaClientBase::LuaAlloc, &client);
    ASSERT_NE(own, nullptr);
    LuaCreateMemoTables(own);
    LuaPushCreature(own, draugr_);
    LuaPushCreature(own, sentinel_);
    LuaPushCreature(own, villager_);
    {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, own, nullptr);
        auto guard = [&](int index) -> std::string {
            lua_pushcfunction(own, [](lua_State* S) -> int {
                LuaGetRequestQueueForAI(S, LuaCheckAI(S, 1));
                return 0;
            });
            lua_pushvalue(own, index);
            if (lua_pcall(own, 1, 0, 0) == LUA_OK) return "";
            std::string message = lua_tostring(own, -1);
            lua_pop(own, 1);
            return message;
        };
        EXPECT_EQ(guard(1), "Cannot modify AI Draugr from update of AI Sentinel");
        EXPECT_EQ(guard(2), "");
    }
    lua_settop(own, 0);
    lua_close(own);
}

} // namespace
