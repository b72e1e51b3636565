// Mimicking and the creature queries of "GameObject" over real creature bodies; the animation
// system's mimic lists are doubles.
#include "lua/api/world/object_registrations.h"

#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/api/world/lua_world_collision.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Canned answers for the mimic queries plus a log of the changes asked for. Starting or stopping
// only adds to changes; it leaves marked and held as they were, so a test has to fill those two
// itself.
struct MimicLists {
    std::set<const anmClient*> marked;
    std::set<std::pair<goGameObject*, const anmClient*>> held;
    std::vector<std::pair<goGameObject*, bool>> changes; // (creature, start)
};
// The hooks in SetUp capture nothing, so they reach the lists through this global.
MimicLists g_lists;

class ObjectMimicTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        LuaWorldClassInit();
        g_lists = MimicLists{};
        LuaGameObjectLifeServices s{};
        s.mimicking = [](const anmClient* c) { return g_lists.marked.count(c) != 0; };
        s.mimicListHolds = [](goGameObject* creature, const anmClient* c) {
            return g_lists.held.count({creature, c}) != 0;
        };
        // Logs the creature and the direction only; the client is not recorded.
        s.extraAnimState = [](goGameObject* creature, anmClient*, bool start) {
            g_lists.changes.push_back({creature, start});
        };
        LuaGameObjectLifeServices_Set(&s);
        hero = Creature("hero", creaturetest::Brain::kNone);
        other = Creature("other", creaturetest::Brain::kAI);
        rock = Spawn("rock");
        // The scripts pass hero and other as creatures; GetCreature and GetPassive are called on
        // the game objects, which therefore get globals of their own.
        for (goSoldier* c : {hero, other}) {
            LuaPushGameObjectHandle(L, c->gameObject);
            lua_setglobal(L, c == hero ? "heroObject" : "otherObject");
        }
    }
    void TearDown() override {
        // The list holds a plain pointer, so it is cleared before the client it points to is
        // destroyed.
        rock->clientLists[1] = nullptr;
        client.reset();
        LuaGameObjectLifeServices_Set(nullptr);
        CreatureTest::TearDown();
    }
    // The rock's animation client: a bare one, without animations.
    const anmClient* GiveClient() {
        client = std::make_unique<anmClient>(&context, nullptr);
        rock->clientLists[1] = client.get();
        return client.get();
    }

    goSoldier* hero = nullptr;
    goSoldier* other = nullptr;
    goGameObject* rock = nullptr;
    // Stays above client: the client is built with this address, and members are destroyed in
    // reverse order.
    anmContext context;
    std::unique_ptr<anmClient> client;
};

TEST_F(ObjectMimicTest, MimickingChecksItsCreatureClientAndMark) {
    EXPECT_NE(Run("rock:StartMimicking(rock)").find("Expected creature to mimic."), std::string::npos);
    EXPECT_EQ(Run("rock:StartMimicking(hero)"), "error: GameObject rock has no animation client.");
    const anmClient* client = GiveClient();
    // Only the size check after the next call proves this did nothing: one change is logged, and
    // it is the start.
    EXPECT_EQ(RunScoped("rock:StopMimicking(hero)"), "") << "not mimicking: nothing";
    EXPECT_EQ(RunScoped("rock:StartMimicking(hero)"), "");
    ASSERT_EQ(g_lists.changes.size(), 1u);
    EXPECT_EQ(g_lists.changes[0], std::make_pair(hero->gameObject, true));

    // Brings the doubles to the state of a rock that mimics the hero, since the logged start did
    // not.
    g_lists.marked.insert(client);
    g_lists.held.insert({hero->gameObject, client});
    EXPECT_EQ(RunScoped("rock:StartMimicking(hero)"), "") << "the same creature again does nothing";
    // The mark is set but the pair (other, client) is not held, which makes this an error, where
    // the hero's pair made it a silent repeat.
    EXPECT_EQ(RunScoped("rock:StartMimicking(other)"), "error: GameObject rock is already mimicking.");
    EXPECT_EQ(RunScoped("rock:StopMimicking(other)"), "") << "another creature's list does not hold it";
    EXPECT_EQ(g_lists.changes.size(), 1u);
    EXPECT_EQ(RunScoped("rock:StopMimicking(hero)"), "");
    ASSERT_EQ(g_lists.changes.size(), 2u);
    EXPECT_EQ(g_lists.changes[1], std::make_pair(hero->gameObject, false));
}

TEST_F(ObjectMimicTest, CreatureAndPassiveFollowTheBrain) {
    // The comparison runs in Lua, so GetCreature must give a value equal to the handle stored in
    // SetUp.
    EXPECT_EQ(Run("return heroObject:GetCreature() == heroObject"), "true") << "no brain: not passive";
    EXPECT_EQ(Run("return heroObject:GetPassive()"), "nil");
    EXPECT_EQ(Run("return otherObject:GetCreature() == otherObject"), "true");
    EXPECT_EQ(Run("return rock:GetCreature()"), "nil");
}

} // namespace
