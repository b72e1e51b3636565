// A creature's interaction from scripts: the queries, and the start, abort and end requests as
// they run when the scope ends, with the hooks the interaction fires (recorded here).
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameplay/ai/lookat/lookat_lua.h"
#include "gameplay/ai/lookat/lookat_system.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/api/object/lua_game_object.h"

#include <string>
#include <vector>

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;

// Runs short scripts against a player creature and two spawned objects, then checks the text they
// return and the hooks the interaction fires. The service callbacks installed in the fixture
// append to one shared list, which Heard joins and empties, so hooks a test has not read yet turn
// up in its next check. Requests take effect when RunScoped's scope ends, so a query in the same
// script still sees the old state. The look-at tests work on one global system instead and
// construct it afresh at their start and end.
std::vector<std::string> g_heard;

class CreatureInteractTest : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        g_heard.clear();
        InteractionServices services{};
        // The callback captures nothing, so it writes to the file-level list. One call makes one
        // line: creature hook, zone hook, then the zone's name, or "nil" without a zone.
        services.hookPair = [](goCreature*, goGameObject* zone, const char* creatureHook, const char* zoneHook) {
            g_heard.push_back(std::string(creatureHook) + "/" + zoneHook + " " +
                              (zone != nullptr ? zone->GetName() : "nil"));
        };
        services.interactReject = [](goGameObject* zone, goCreature*) {
            g_heard.push_back(std::string("OnInteractReject ") + zone->GetName());
        };
        InteractionServices_Install(&services);
        hero = Creature("hero", Brain::kPlayer);
        shrine = Spawn("shrine");
        lever = Spawn("lever");
    }
    // The recording callbacks are taken out before the base tears the world down, so objects going
    // away then do not reach them.
    void TearDown() override {
        InteractionServices_Install(nullptr);
        CreatureTest::TearDown();
    }
    // Reading empties the list, so a second call with no hook in between gives an empty string.
    std::string Heard() {
        std::string all;
        for (const std::string& s : g_heard) all += (all.empty() ? "" : "; ") + s;
        g_heard.clear();
        return all;
    }
    goSoldier* hero = nullptr;
    goGameObject* shrine = nullptr;
    goGameObject* lever = nullptr;
};

TEST_F(CreatureInteractTest, RequestsRunAsTheScopeEndsAndABusyCreatureRejects) {
    EXPECT_EQ(RunScoped("hero:RequestInteract(shrine, {LerpObject = lever})\nreturn hero:IsInteracting()"), "false")
        << "the start waits for the scope's end";
    EXPECT_EQ(Heard(), "OnInteractWithObjectStart/OnInteractStart shrine");
    EXPECT_EQ(RunScoped("return hero:IsInteracting()"), "true");
    EXPECT_EQ(RunScoped("return hero:GetCurrentInteractObject() == shrine"), "true");
    // Zone and lerp object are kept apart: scripts get the shrine as the current object, while the
    // id stored here is the lever's.
    EXPECT_EQ(hero->interaction.interactObjectId, GameObjectId_Of(lever)) << "the lerp object is the second object";
    EXPECT_EQ(RunScoped("return hero:GetCurrentInteractZoneType()"), "nil") << "no zone registry answers";
    // Busy: the new object is told, the running interaction stays.
    EXPECT_EQ(RunScoped("hero:RequestInteract(lever, 7)"), "");
    EXPECT_EQ(Heard(), "OnInteractReject lever");
    EXPECT_EQ(RunScoped("return hero:GetCurrentInteractObject() == shrine"), "true");
    // The end, then an abort in the same scope: the abort finds nothing running.
    EXPECT_EQ(RunScoped("hero:EndInteract() hero:AbortInteract()"), "");
    EXPECT_EQ(Heard(), "OnInteractWithObjectFinish/OnInteractFinish shrine; "
                       "OnInteractWithObjectDone/OnInteractDone shrine");
    EXPECT_EQ(RunScoped("return hero:GetCurrentInteractObject()"), "nil");
    // The same query gave nil while the interaction ran; with none running it raises an error
    // instead, so a script has to ask IsInteracting first.
    EXPECT_EQ(RunScoped("return hero:GetCurrentInteractZoneType()"), "error: creature is not interacting");
}

TEST_F(CreatureInteractTest, AnAbortFiresTheAbortAndDoneHooksAndAGoneObjectEndsIt) {
    ASSERT_EQ(RunScoped("hero:RequestInteract(shrine)"), "");
    // Drops the start hooks, so that the next check holds the abort's hooks alone.
    Heard();
    EXPECT_EQ(RunScoped("hero:AbortInteract()"), "");
    EXPECT_EQ(Heard(), "OnInteractWithObjectAbort/OnInteractAbort shrine; "
                       "OnInteractWithObjectDone/OnInteractDone shrine");
    ASSERT_EQ(RunScoped("hero:RequestInteract(lever)"), "");
    Heard();
    // Destroying the object ends the interaction silently: neither abort nor done hooks are in the
    // list afterwards.
    Destroy(lever);
    EXPECT_EQ(RunScoped("return hero:IsInteracting()"), "false") << "the object went: no longer interacting";
    EXPECT_EQ(RunScoped("hero:EndInteract() hero:AbortInteract()"), "");
    EXPECT_EQ(Heard(), "") << "nothing to end";
    // A colon call passes the creature as argument 1, so the nil object is argument 2. The dot
    // call puts the shrine first, and a plain object is no creature.
    const struct {
        const char* script;
        const char* answer;
    } rows[] = {
        {"hero:RequestInteract(nil)", "error: Failed to unbox argument 2"},
        {"return hero:HasInteractAvailable()", "false"},
        {"hero.RequestInteract(shrine, shrine)", "error: Failed to unbox argument 1"},
    };
    // rfind from position 0 tests for a prefix, so the rest of a longer error message is left
    // open.
    for (const auto& row : rows) EXPECT_EQ(RunScoped(row.script).rfind(row.answer, 0), 0u) << row.script;
    // Free again: a new interaction starts.
    EXPECT_EQ(RunScoped("hero:RequestInteract(shrine)"), "");
    EXPECT_EQ(Heard(), "OnInteractWithObjectStart/OnInteractStart shrine");
}

TEST_F(CreatureInteractTest, TheForcedLookAtIsSetAndClearedThroughTheLookAtSystem) {
    ai::LookAtSystem* system = ai::LookAt_GetSystem();
    ai::LookAt_Construct(system);
    EXPECT_EQ(RunScoped("hero:ForceLookAtToObject(shrine)"), "");
    // The entry is looked up once and read again after the clear, so clearing has to keep it in
    // place and set its target to 0.
    const ai::LookAtEntry* entry = ai::LookAt_FindEntry(system, GameObjectId_Of(hero->gameObject));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->forcedTarget, GameObjectId_Of(shrine));
    // Any game object, not only a creature, is argument 1.
    EXPECT_EQ(RunScoped("hero.ClearForcedLookAtToObject(shrine) hero:ClearForcedLookAtToObject()"), "");
    EXPECT_EQ(entry->forcedTarget, 0u);
    EXPECT_EQ(RunScoped("hero.ClearForcedLookAtToObject(7)").rfind("error: Failed to unbox argument 1", 0), 0u);
    ai::LookAt_Construct(system);
}

TEST_F(CreatureInteractTest, TheLookAtHandleMakersAreCreatureMethodsToo) {
    ai::LookAtSystem* system = ai::LookAt_GetSystem();
    ai::LookAt_Construct(system);
    // Turns a script value into an object id for the look-at functions, with 0 for a value that is
    // no object.
    ai::LookAtLua_Init([](lua_State* S, int index) {
        goGameObject* object = LuaToGameObject(S, index);
        return object != nullptr ? GameObjectId_Of(object) : uint64_t(0);
    });
    // Leaves two tables on the stack for the static info: one gives the name Near the number 2,
    // the other is empty.
    ASSERT_EQ(luaL_dostring(L, "return {Near = 2}, {}"), 0);
    ai::LookAt_ApplyStaticInfo(L, system);
    lua_settop(L, 0);
    // The handle goes into a global because a later script removes the override through it.
    EXPECT_EQ(RunScoped("o = hero:AddLookAtPriorityOverride('Near', 3)"), "");
    const ai::LookAtOverrideNode* node = ai::LookAt_FindOverrideList(system, GameObjectId_Of(hero->gameObject));
    ASSERT_NE(node, nullptr);
    // The level is the script's 3, not the 2 that the table gives to Near.
    EXPECT_EQ(node->level, 3);
    EXPECT_EQ(RunScoped("o:Remove()"), "");
    EXPECT_EQ(ai::LookAt_FindOverrideList(system, GameObjectId_Of(hero->gameObject)), nullptr);
    EXPECT_EQ(RunScoped("hero:AddLookAtTarget(shrine, 5, 'Near')").rfind("error: Failed to unbox argument 3", 0), 0u);
    ai::LookAtLua_Init(nullptr);
    ai::LookAt_Construct(system);
}

} // namespace
