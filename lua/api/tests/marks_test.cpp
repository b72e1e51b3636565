// Buffs (the table's replace, append, overflow and creature-only removal, the table checks),
// markers (ids, joint checks, dedupe and id 0 removal through a recording marker store), the
// effect channels' slot check and the scale methods' stale boxes.
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "lua/api/object/lua_mark_requests.h"
#include "lua/api/tests/api_test_support.h"

#include <string>
#include <vector>

namespace {

using apitest::ApiTest;

// Hashed without case, so 'speed' or 'STRENGTH' in a script finds the same attribute.
constexpr uint64_t kStrength = StringHash64NoCase("Strength");
constexpr uint64_t kSpeed = StringHash64NoCase("Speed");

// Gives each test a known attribute list and an empty buff table. Both are reached through free
// functions and outlive a test, so TearDown clears them again.
class MarksTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // A buff record stores the position in this list and not the hash: Speed is 0 and Strength
        // is 1.
        const uint64_t attributes[] = {kSpeed, kStrength};
        BuffAttributes_Set(attributes, 2);
        BuffTable_Get() = {};
    }
    void TearDown() override {
        BuffAttributes_Set(nullptr, 0);
        BuffTable_Get() = {};
        // The marker test installs a struct that is local to its body, so the services are
        // withdrawn before another test can run.
        LuaMarkerServices_Set(nullptr);
        ApiTest::TearDown();
    }
};

// Binding a controller of the creature kind is what makes an object count as a creature for buff
// removal. Objects that are only spawned have none.
class Creature : public goGameObjectController {
public:
    explicit Creature(goGameObject* object) { Bind(object, kGoControllerCreature); }
};

TEST_F(MarksTest, BuffTablesAreCheckedBeforeAnythingIsQueued) {
    Spawn("goHero");
    // The cases follow the order of the checks: the parameter table, then Attribute, then ApplyTo.
    // With Attribute absent the error is about a string even though ApplyTo is present. An absent
    // ApplyTo fails as a non-string, while an empty one gets a message of its own. Lua does not
    // count the object in argument errors of colon calls, so stack index -1 is reported as #-2.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"goHero:AddBuff(1)", "error: Expected parameter table as argument to gameObject:AddBuff!"},
        {"goHero:RemoveBuff()", "error: Expected parameter table as argument to gameObject:RemoveBuff!"},
        {"goHero:AddBuff({Type = 'Haste', ApplyTo = 'kApplySelf'})",
         "error: bad argument #-2 to 'AddBuff' (string expected, got nil)"},
        {"goHero:AddBuff({Attribute = 'Luck', Type = 'Haste', ApplyTo = 'kApplySelf'})",
         "error: AddBuff: Failed to find attribute Luck in Attribute_Macros.dcs on goHero!"},
        {"goHero:AddBuff({Attribute = '', Type = 'Haste', ApplyTo = 'kApplySelf'})",
         "error: AddBuff: Failed to find attribute  in Attribute_Macros.dcs on goHero!"},
        {"goHero:RemoveBuff({Attribute = 'Luck', Type = 'Haste'})",
         "error: RemoveBuff: Failed to find attribute Luck in Attribute_Macros.dcs on goHero!"},
        {"goHero:AddBuff({Attribute = 'speed', Type = 'Haste'})",
         "error: bad argument #-2 to 'AddBuff' (string expected, got nil)"},
        {"goHero:AddBuff({Attribute = 'speed', Type = 'Haste', ApplyTo = ''})",
         "error: Expected parameter ApplyTo missing in AddBuff request for goHero!"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunScoped(c.script), c.result) << c.script;
    // None of the refused calls left an entry behind.
    EXPECT_EQ(BuffTable_Get().count, 0);
    EXPECT_EQ(RunScoped("goHero:AddBuff({Attribute = 'STRENGTH', Type = 'Haste', ApplyTo = 'kapplyself'})"),
              "");
    ASSERT_EQ(BuffTable_Get().count, 1);
    const BuffRecord& added = BuffTable_Get().entries[0];
    // Strength is the second name set in SetUp, hence index 1.
    EXPECT_EQ(added.attribute, 1);
    EXPECT_EQ(added.applyTo, 1) << "names compared without case";
    EXPECT_EQ(added.amount + added.range + added.duration, 0.0f) << "absent numbers read 0";
}

TEST_F(MarksTest, BuffsReplaceAppendOverflowAndLeaveOnlyCreatures) {
    goGameObject* hero = Spawn("goHero");
    Spawn("goRock");
    EXPECT_EQ(
        RunScoped(
            "goHero:AddBuff({Attribute = 'Speed', Type = 'Haste', ApplyTo = 'kApplyAll', AddBuff = 1})\n"
            "goHero:AddBuff({Attribute = 'Speed', Type = 'Haste', ApplyTo = 'kApplyAll', AddBuff = 2})\n"
            "goHero:AddBuff({Attribute = 'Speed', Type = 'Slow', ApplyTo = 'kApplyAll', AddBuff = 3})\n"
            "goRock:AddBuff({Attribute = 'Speed', Type = 'Haste', ApplyTo = 'kApplyNobody'})"),
        "");
    // The reference stays on the one shared table, so the later checks see what the scripts and
    // requests do to it.
    BuffTable& table = BuffTable_Get();
    ASSERT_EQ(table.count, 3) << "same target, attribute and type: replaced";
    // The second call overwrote the first in place. The order is now the hero's Haste, the hero's
    // Slow, the rock's Haste, so entry 2 below is the rock's.
    EXPECT_EQ(table.entries[0].amount, 2.0f);
    EXPECT_EQ(table.entries[2].applyTo, 0) << "an unknown ApplyTo name stores 0";
    // The rock is no creature: its buffs stay.
    EXPECT_EQ(RunScoped("goRock:RemoveBuff({Attribute = 'Speed', Type = 'Haste'})"), "");
    EXPECT_EQ(table.count, 3);
    // From here to the end of the test the hero is a creature, while the rock still has no
    // controller.
    Creature creature(hero);
    // Type 0 (the hash of no text is never 0, so use a direct request) removes both of the hero's.
    BuffRecord both;
    both.target = GameObjectId_Of(hero);
    // This request does not come from a script, so the test builds the queue and executes it
    // itself. Pushing alone changes nothing in the table; the removal happens in ExecuteAll.
    RequestQueue* queue = LuaNewFrameRequestQueue();
    queue->Push(RemoveBuffRequest(both));
    RequestContext context;
    queue->ExecuteAll(&context);
    ASSERT_EQ(table.count, 1) << "the entry moved into a removed one's place is looked at too";
    // objects_ is in spawn order, so index 1 is the rock. Its entry has moved from place 2 to
    // place 0.
    EXPECT_EQ(table.entries[0].target, GameObjectId_Of(objects_[1]->object.get()));
    // Fill to 128 with distinct types; the 129th is dropped.
    std::string fill;
    // The rock's entry already holds place 0, so T1 lands at 1 and T127 at 127, the last place.
    // T128 is the 129th entry and finds the table full. Distinct types are needed because a
    // repeated one would replace an entry and not take a new place.
    for (int i = 1; i < 129; ++i)
        fill += "goHero:AddBuff({Attribute = 'Strength', Type = 'T" + std::to_string(i) +
                "', ApplyTo = 'kApplySelf'})\n";
    EXPECT_EQ(RunScoped(fill), "");
    EXPECT_EQ(table.count, 128);
    EXPECT_EQ(table.entries[127].typeHash, StringHash64NoCase("T127"));
    BuffRecord bad = table.entries[0];
    bad.attribute = 128;
    // Cutting the count to 1 makes room again. Otherwise the full table would drop the request and
    // the check of the attribute index would not be tested.
    table.count = 1;
    queue = LuaNewFrameRequestQueue();
    queue->Push(AddBuffRequest(bad));
    queue->ExecuteAll(&context);
    EXPECT_EQ(table.count, 1) << "an attribute index past the table is refused";
}

// One marker as the recording store keeps it, with the flags it was created with so that the tests
// can check them.
struct Element {
    const goGameObject* object;
    int32_t joint;
    uint64_t id;
    uint32_t flags;
};
// The store's callbacks are lambdas without captures, so they share their elements through this
// global. The test empties it before its first script.
std::vector<Element> g_elements;

TEST_F(MarksTest, MarkersAreDedupedAndIdZeroRemovesEveryScriptMarker) {
    LuaMarkerServices markers{};
    // Stops at the first element for which the visitor returns true and passes that on, so a
    // search need not walk the rest.
    markers.forEach = [](const void*, bool (*visit)(void*, const goGameObject*, int32_t, uint64_t),
                         void* user) {
        for (const Element& e : g_elements)
            if (visit(user, e.object, e.joint, e.id)) return true;
        return false;
    };
    // Appends without looking for duplicates. Any deduplication the test sees was therefore done
    // by the caller, before create was reached.
    markers.create = [](goGameObject* o, int32_t joint, uint64_t id, uint32_t flags) {
        g_elements.push_back({o, joint, id, flags});
        return true;
    };
    // An element goes only if it belongs to this object and carries the script flag. Id 0 then
    // matches every id, and any other id must be equal.
    markers.remove = [](goGameObject* o, uint64_t id) {
        std::erase_if(g_elements, [&](const Element& e) {
            return e.object == o && (e.flags & kMarkerFlagScript) != 0 && (id == 0 || e.id == id);
        });
    };
    LuaMarkerServices_Set(&markers);
    g_elements.clear();
    goGameObject* shrine = Spawn("goShrine");
    // Three calls leave two elements: the first two names differ only in case and hash to the same
    // id, and -5 is used as the id itself.
    EXPECT_EQ(RunScoped("goShrine:AddMarker('ShrineMark')\ngoShrine:AddMarker('shrinemark')\n"
                        "goShrine:AddMarkerPointTest(-5)"),
              "");
    ASSERT_EQ(g_elements.size(), 2u) << "one element per object, joint and id";
    EXPECT_EQ(g_elements[0].id, StringHash64NoCase("ShrineMark"));
    EXPECT_EQ(g_elements[0].flags, kMarkerFlagScript | kMarkerFlagShown);
    // As an unsigned 64-bit value -5 is 18446744073709551611. Narrowing to 32 bits on the way
    // would give a different id, and HasMarker(-5) has to arrive at the same one.
    EXPECT_EQ(g_elements[1].id, uint64_t(-5)) << "numbers keep their sign in 64 bits";
    EXPECT_EQ(g_elements[1].flags, kMarkerFlagScript | kMarkerFlagShown | kMarkerFlagPointTest);
    EXPECT_EQ(Run("return goShrine:HasMarker('SHRINEMARK')"), "true");
    EXPECT_EQ(Run("return goShrine:HasMarker(-5)"), "true");
    EXPECT_EQ(Run("return goShrine:HasMarker('Other')"), "false");
    // A joint below zero and a joint past the object's last one are refused with different
    // messages.
    EXPECT_EQ(Run("goShrine:AddMarker('A', -1)"),
              "error: Joint Index (-1) is not valid, please check where you are getting it from.");
    EXPECT_EQ(
        Run("goShrine:AddMarker('A', 1)"),
        "error: Joint Index (1) is larger than object goShrine's total joint number. Are you getting the "
        "joint index from a different object?");
    EXPECT_EQ(Run("goShrine:AddMarker({})"),
              "error: bad argument #1 to 'AddMarker' (number expected, got table)");
    EXPECT_EQ(RunScoped("goShrine:RemoveMarker('ShrineMark')"), "");
    EXPECT_EQ(g_elements.size(), 1u);
    // Same object and joint as a script marker but with no flags, so only the missing script flag
    // can save it from the removal with id 0.
    g_elements.push_back({shrine, 0, 99, 0}); // not the script's
    EXPECT_EQ(RunScoped("goShrine:RemoveMarker()"), "");
    ASSERT_EQ(g_elements.size(), 1u) << "id 0: every script-added marker";
    EXPECT_EQ(g_elements[0].id, 99u);
}

TEST_F(MarksTest, ChannelSlotsAreCheckedAndScaleTakesStaleBoxes) {
    goGameObject* shrine = Spawn("goShrine");
    EXPECT_EQ(Run("goShrine:SetMud(1, 2.5)"), "") << "no render instance: nothing changes";
    // The shrine has no render instance here either, yet slot 33 raises an error, so the slot is
    // checked whether or not there is something to change. Slots count from 1, which makes 0
    // invalid as well.
    EXPECT_EQ(Run("goShrine:AddFire(33, 0.5)"),
              "error: bad argument #1 to 'AddFire' (effect slot must be 1 to 32)");
    EXPECT_EQ(Run("goShrine:SetCurse(0, 0.5)"),
              "error: bad argument #1 to 'SetCurse' (effect slot must be 1 to 32)");
    EXPECT_EQ(Run("return goShrine.DebugMarkerIDs"), "nil");
    // Looks only for the type name in the error, so the rest of the message may change without
    // failing the test.
    EXPECT_NE(Run("return goShrine:HasHitFlag('Fire', 1)").find("LargeInteger"), std::string::npos)
        << "the flags must be a LargeInteger box";
    // A second global keeps the box reachable after the object is destroyed.
    Run("stale = goShrine");
    Destroy(shrine);
    // The scale methods accept a box whose object is gone, and the call ends without an error.
    // SetMud below refuses the same box while unboxing it.
    EXPECT_EQ(RunScoped("stale:SetScale(2)\nstale:SetEmissiveScale(0.5)"), "") << "queued with target 0";
    EXPECT_EQ(Run("stale:SetMud(1, 1)"), "error: Failed to unbox argument 1 as a 'GameObject' during method "
                                         "call -- got a '(nil reference)' instead");
}

} // namespace
