// "SetThrowable" and "DropThrowable": the template read with the scripts' defaults, the argument
// checks, and the drop record's mode.
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <string>
#include <vector>

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;

// Checks how scripts hand a throwable to a creature and take it away again. Argument tests run a
// script inside a request scope and read the posted request's template before the scope carries it
// out. The binding test lets requests run against a real attachment system, with a service that
// says whether the slot is taken. The drop test collects in this list each record that the service
// receives, in call order; SetUp empties it because it outlives a single test.
std::vector<LuaThrowableDrop> g_drops;

class CreatureThrowableTest : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        g_drops.clear();
        // Starts from the standard doubles and adds the drop recorder, so the other services
        // answer as in the base fixture.
        LuaCreatureServices services = creaturetest::Doubles::Services();
        services.dropThrowable = [](goSoldier*, const LuaThrowableDrop& drop) { g_drops.push_back(drop); };
        LuaCreatureServices_Set(&services);
        hero = Creature("hero", Brain::kPlayer);
        rock = Spawn("rock");
    }
    void TearDown() override {
        // The binding test points this at a local system that is gone once the test body returns,
        // so it is cleared before the base teardown destroys the soldier.
        hero->attachmentSystem = nullptr;
        AttachServices_Install(nullptr);
        // Attachments still waiting for a slot are dropped while their creatures exist, so none
        // carries over into the next test.
        goCreature_ClearDeferredAttachments();
        CreatureTest::TearDown();
    }
    /// The template of the SetThrowableRequest the script posts (read before the scope runs it).
    bool Posted(const std::string& script, attachment::ThrowableDesc* out, std::string* error) {
        // The scope must stay open until the template is copied out, as its end is what runs the
        // queued requests.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        *error = Run(script);
        const Request* found =
            RequestQueue::FindNextOfType(LuaGetRequestQueue(L)->head, SetThrowableRequest::s_typeId);
        // A refused script posts no request, so the result is false, *out is unchanged and *error
        // holds the reason.
        if (found == nullptr) return false;
        *out = static_cast<const SetThrowableRequest*>(found)->desc;
        return true;
    }
    goSoldier* hero = nullptr;
    goGameObject* rock = nullptr;
};

TEST_F(CreatureThrowableTest, TheTemplateTakesTheScriptsDefaults) {
    attachment::ThrowableDesc desc{};
    std::string error;
    ASSERT_TRUE(Posted("hero:SetThrowable(rock, {attachName = 'ATT_Hand', standardName = 'Rock'}, 'grip')", &desc,
                       &error))
        << error;
    // The names are compared in another case than the script's on purpose: 'ATT_Hand' and
    // "att_hand" must give the same hash.
    EXPECT_EQ(desc.attachName, StringHash64NoCase("att_hand"));
    EXPECT_EQ(desc.standardName, StringHash64NoCase("ROCK"));
    EXPECT_EQ(desc.locatorName, StringHash64NoCase("grip"));
    // The script left out all five numbers, so this and the next four checks see the defaults.
    EXPECT_EQ(desc.range, 15.0f);
    EXPECT_EQ(desc.maxThrowRange, 40.0f);
    EXPECT_EQ(desc.reticleOffset, 0.0f);
    EXPECT_EQ(desc.rotationSpeed, 0.1f);
    EXPECT_EQ(desc.bounciness, 0.1f);
    ASSERT_TRUE(Posted("hero:SetThrowable(rock, {attachName = 'A', standardName = 'B', range = '7', "
                       "maxThrowRange = 9, reticleOffset = 0.5, rotationSpeed = 2, bounciness = 0.25}, 3)",
                       &desc, &error));
    EXPECT_EQ(desc.range, 7.0f) << "a numeric text is a number";
    EXPECT_EQ(desc.maxThrowRange, 9.0f);
    // A number is accepted where the locator's name is expected and is hashed as its text, so 3
    // becomes "3".
    EXPECT_EQ(desc.locatorName, StringHash64NoCase("3"));
    const struct {
        const char* script;
        const char* error;
    } refused[] = {
        {"hero:SetThrowable(rock, 5, 'grip')", "error: Expected parameter table throwableTemplate!"},
        {"hero:SetThrowable(rock, {standardName = 'B'}, 'grip')",
         "error: bad template field 'attachName' (string expected, got nil)"},
        {"hero:SetThrowable(rock, {attachName = 'A', standardName = 'B', range = {}}, 'grip')",
         "error: bad template field 'range' (number expected, got table)"},
        {"hero:SetThrowable(rock, {attachName = 'A', standardName = 'B'})",
         "error: bad argument #3 to 'SetThrowable' (string expected, got no value)"},
        {"hero:SetThrowable(nil, {}, 'grip')", "error: Failed to unbox argument 2"},
    };
    for (const auto& row : refused) {
        EXPECT_FALSE(Posted(row.script, &desc, &error)) << row.script;
        // rfind with position 0 is a test for a prefix, so text that follows the expected message
        // does not matter.
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
    }
}

// The template's throw values become the creature's throwable binding when the object is
// attached: at once with the slot free, else only once the old throwable has gone.
TEST_F(CreatureThrowableTest, TheThrowValuesBindWhenTheThrowableIsAttached) {
    attachment::AttachmentSystem system(hero);
    hero->attachmentSystem = &system;
    // Static because the lambda below captures nothing; the separate assignment resets it if the
    // test runs again in the same process.
    static bool slotTaken;
    slotTaken = false;
    AttachServices attach{};
    // Only the name "Rock" can be reported as held, and only while slotTaken is set.
    attach.holdsThrowable = [](goCreature*, uint64_t name) { return slotTaken && name == StringHash64NoCase("Rock"); };
    AttachServices_Install(&attach);
    const char* script = "hero:SetThrowable(rock, {attachName = 'ATT_Hand', standardName = 'Rock', range = 7, "
                         "maxThrowRange = 9, reticleOffset = 0.5, rotationSpeed = 2, bounciness = 0.25}, 'grip')";
    ASSERT_EQ(RunScoped(script), "");
    // A reference, not a copy, so the later checks see each change of the binding.
    const attachment::ThrowableDesc& bound = system.throwable;
    EXPECT_EQ(bound.object, GameObjectId_Of(rock));
    EXPECT_EQ((std::vector<float>{bound.range, bound.maxThrowRange, bound.reticleOffset, bound.rotationSpeed,
                                  bound.bounciness}),
              (std::vector<float>{7.0f, 9.0f, 0.5f, 2.0f, 0.25f}));
    EXPECT_EQ(bound.attachName, StringHash64NoCase("ATT_Hand"));
    EXPECT_EQ(bound.standardName, StringHash64NoCase("Rock"));
    EXPECT_EQ(bound.locatorName, StringHash64NoCase("grip"));

    // A second rock while the first holds the slot: the binding waits for the deferred attach.
    goGameObject* second = Spawn("rock2");
    slotTaken = true;
    ASSERT_EQ(RunScoped("hero:SetThrowable(rock2, {attachName = 'ATT_Hand', standardName = 'Rock'}, 'grip')"), "");
    // The request has run, yet the first rock and its range of 7 remain, because a taken slot
    // defers the attach along with its values.
    EXPECT_EQ(bound.object, GameObjectId_Of(rock));
    EXPECT_EQ(bound.range, 7.0f);
    // Processing with the slot still taken must keep the entry queued; were it dropped, the second
    // pass below would have nothing to attach.
    goCreature_ProcessDeferredAttachments();
    EXPECT_EQ(bound.object, GameObjectId_Of(rock)) << "the slot is still taken";
    slotTaken = false;
    goCreature_ProcessDeferredAttachments();
    EXPECT_EQ(bound.object, GameObjectId_Of(second));
    // The second template named no numbers, so 15 and 40 replace the first rock's 7 and 9 instead
    // of those being kept.
    EXPECT_EQ((std::vector<float>{bound.range, bound.maxThrowRange}), (std::vector<float>{15.0f, 40.0f}))
        << "the scripts' defaults";
    // An attach that went through leaves the queue, so it is not repeated.
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 0);
}

TEST_F(CreatureThrowableTest, ADropWithTrueKeepsTheThrowableFromPhysics) {
    ASSERT_EQ(RunScoped("hero:DropThrowable('Rock', true) hero:DropThrowable('Rock') hero:DropThrowable('Rock', false)"),
              "");
    ASSERT_EQ(g_drops.size(), 3u);
    EXPECT_EQ(g_drops[0].mode, kLuaThrowableDropHeld);
    // Leaving the flag out gives the same mode as passing false.
    EXPECT_EQ(g_drops[1].mode, kLuaThrowableDropFall);
    EXPECT_EQ(g_drops[2].mode, kLuaThrowableDropFall);
    EXPECT_EQ(g_drops[0].name, StringHash64NoCase("rock"));
    EXPECT_EQ(g_drops[0].tag, kLuaThrowableDropTag);
    EXPECT_EQ(g_drops[0].kind, 29);
    EXPECT_EQ(g_drops[0].value, 2.0f);
}

} // namespace
