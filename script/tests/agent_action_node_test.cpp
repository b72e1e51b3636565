// The agent action node through the framework: filed under its CR key; the flag map with bit 18
// mirrored on the player and restored at a move-duration stop (also after executing every tick);
// an action run only at the node's end; the logic state kept with kFNoRestore; one motion
// override per node and none past ten; two switch-state nodes of one argument replacing each other,
// and a null argument record comparing unequal.
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "script/nodes/agent_action_node.h"
#include "script/script_registry.h"
#include "script/tests/script_node_fixture.h"

#include <cstring>
#include <deque>
#include <map>

namespace scripttest {
namespace {

using namespace soldier;

// Runs agent action nodes against soldier states kept in a map, so that what a node does shows up
// as plain field values. Spawn performs the node's start, and the tests then call OnExecute and
// OnStop on its helper by hand, in that order. The hook lambdas capture nothing, so the states,
// the player token and the posted events they share with the tests are globals, which SetUp resets
// before each test.
std::map<goSoldier*, AgentSoldierState> g_states;
goSoldier* g_player = nullptr;
std::vector<int32_t> g_events;

class AgentActionTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_TRUE(SCR_AgentAction_Register("SCR_AgentAction"));
        g_states.clear();
        g_events.clear();
        g_player = nullptr;
        AgentActionHooks hooks{};
        // A first lookup creates a value-initialised state, so a test sets just the fields it
        // cares about. The map keeps its entries in place, so the pointer stays good when other
        // soldiers are added.
        hooks.stateOf = [](goSoldier* s) { return &g_states[s]; };
        hooks.player = [] { return g_player; };
        hooks.actionState = [](goSoldier* s) { return g_states[s].movementState; };
        // The soldier is dropped and the event appended, so the tests can check both the order and
        // the number of posts.
        hooks.postEvent = [](goSoldier*, int32_t event) { g_events.push_back(event); };
        AgentAction_Install(&hooks);
    }
    void TearDown() override {
        // The hooks come out before the base fixture is torn down, the reverse of the order in
        // SetUp.
        AgentAction_Install(nullptr);
        ScriptNodeTest::TearDown();
    }
    // Nodes read their definitions while they run: each is kept until the test ends.
    const Definition& Agent(uint8_t action, int32_t argInt, uint8_t flags, const void* argData = nullptr) {
        Definition& d = definitions.emplace_back(Def("CR_AgentAction", 0, 1));
        dc::tActionAgent record{};
        // The record carries the address of the argument, not its value, so the caller's variable
        // has to stay alive while the node may still read it.
        record.ArgData = const_cast<void*>(argData);
        record.ArgInt = argInt;
        record.Action = action;
        record.CommonFlags = flags;
        // The bytes behind the tActionScript base are what belongs in the definition's fields;
        // copying from the start of the record would shift each field by the size of that base.
        std::memcpy(d.fields, reinterpret_cast<const uint8_t*>(&record) + sizeof(dc::tActionScript),
                    sizeof record - sizeof(dc::tActionScript));
        return d;
    }
    // A deque, because emplace_back leaves references to its existing elements valid. The table of
    // cases below holds references to 22 definitions at once, which a growing vector would
    // invalidate.
    std::deque<Definition> definitions;
    // The cast holds because the tests here spawn nothing but agent action nodes.
    soldier::ActionScript* Helper(goScript* node) {
        return static_cast<soldier::ActionScript*>(ScriptNode_Helper(node));
    }
};

} // namespace

TEST_F(AgentActionTest, FlagsMapMirrorBit18OnThePlayerAndComeBackAtStop) {
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("CR_AgentAction"))->name,
              std::string("SCR_AgentAction"));
    EXPECT_EQ(AgentAction_MapFlags(0x8000), 1u << 18);
    EXPECT_EQ(AgentAction_MapFlags(0x3), 1u) << "bits 0 and 1 both stand for bit 0";
    // The 19 given bits come out as 16 set bits, so the map is not one to one and cannot be
    // inverted to get ArgInt back.
    EXPECT_EQ(AgentAction_MapFlags(0x7FFFF), 0x00E7B98Fu);
    EXPECT_EQ(AgentAction_MapFlags(int32_t(0xFFF80000u)), 0u) << "bits above 18 map to nothing";

    Creature& c = MakeCreature(5);
    Creature& hero = MakeCreature(6);
    g_player = hero.Token();
    g_states[c.Token()].flags = 0x4; // bit 2 already set
    // ArgInt bit 3 maps to soldier bit 2, which is already set, and bit 15 maps to bit 18, which
    // is new. The stop has to treat the two differently.
    const Definition d = Agent(kAA_SetFlag, 0x8000 | 0x8, kFMoveDuration);
    goScript* node = Spawn(c, d);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(g_states[c.Token()].flags, 0x4u | (1u << 18));
    EXPECT_EQ(g_states[hero.Token()].flags, 1u << 18);
    // This run finds bit 18 already set. If the node noted what to restore afresh on each run, it
    // would take the bit for an old one and leave it set at the stop.
    Helper(node)->OnExecute(c.Token());
    Helper(node)->OnStop(c.Token());
    EXPECT_EQ(g_states[c.Token()].flags, 0x4u) << "the bit that was set stays, the new one goes";
    EXPECT_EQ(g_states[hero.Token()].flags, 0u);

    // Clearing without a move duration stays cleared.
    g_states[c.Token()].flags = 0xFFu;
    goScript* clear = Spawn(c, Agent(kAA_ClrFlag, 0x4, 0));
    // Without kFMoveDuration the stop puts nothing back: 0xFF less 0x02 stays 0xFD.
    Helper(clear)->OnStop(c.Token());
    EXPECT_EQ(g_states[c.Token()].flags, 0xFDu) << "ArgInt bit 2 is soldier bit 1";
}

TEST_F(AgentActionTest, EndOnlyActionsLogicStateAndEvents) {
    Creature& c = MakeCreature(5);
    goScript* atEnd = Spawn(c, Agent(kAA_SendEvent, 1, kFExecOnTerminate));
    EXPECT_TRUE(g_events.empty());
    EXPECT_NE(atEnd->flags & kScriptNodeFinished, 0) << "it finishes at once";
    Helper(atEnd)->OnStop(c.Token());
    EXPECT_EQ(g_events, (std::vector<int32_t>{kAgentEventLeave}));
    Spawn(c, Agent(kAA_SendEvent, 0, 0));
    Spawn(c, Agent(kAA_SendEvent, 2, 0));
    EXPECT_EQ(g_events.back(), kAgentEventEnter);
    // Leave plus a single Enter: of the arguments 0 and 2, just one posts an event.
    EXPECT_EQ(g_events.size(), 2u);

    // Negative on purpose: the argument has to be read as a signed byte, since an unsigned read
    // would give 253.
    const int8_t value = -3;
    struct Case {
        uint8_t flags;
        int32_t after;
    } cases[] = {{kFMoveDuration, 7}, {kFMoveDuration | kFNoRestore, -3}};
    for (const Case& k : cases) {
        g_states[c.Token()].logicState = 7;
        goScript* node = Spawn(c, Agent(kAA_LogicState, 0, k.flags, &value));
        Helper(node)->OnExecute(c.Token());
        EXPECT_EQ(g_states[c.Token()].logicState, -3);
        Helper(node)->OnStop(c.Token());
        EXPECT_EQ(g_states[c.Token()].logicState, k.after);
    }
}

TEST_F(AgentActionTest, OneMotionOverridePerNodeAndNoneBeyondTen) {
    Creature& c = MakeCreature(5);
    std::vector<goScript*> nodes;
    for (int i = 0; i < 11; ++i) {
        nodes.push_back(Spawn(c, Agent(kAA_PxMotionOverride, 0, kFMoveDuration)));
        // With the start, each node runs its action three times, yet it may hold no more than one
        // override.
        Helper(nodes.back())->OnExecute(c.Token());
        Helper(nodes.back())->OnExecute(c.Token());
    }
    AgentSoldierState& s = g_states[c.Token()];
    ASSERT_EQ(s.overrideCount, kAgentMostMotionOverrides) << "the 11th is refused";
    EXPECT_NE(s.overrides[0].id, s.overrides[1].id);
    // A count of ten would also result if the first few nodes added one on every run. Stopping
    // node 0 settles it: node 1's override moves to the front, so node 0 had a single entry and
    // the gap is closed.
    Helper(nodes[0])->OnStop(c.Token());
    EXPECT_EQ(s.overrideCount, 9);
    EXPECT_EQ(s.overrides[0].id, Helper(nodes[1])->motionOverrideId);
}

TEST_F(AgentActionTest, SameActionAndArgumentReplaces) {
    Creature& c = MakeCreature(5);
    const int8_t one = 1, two = 2;
    // In the rows that expect true, the first node has kFMoveDuration and the second does not, so
    // it is the older node's flag that counts. Flag actions match on overlap: 0x6 and 0x4 share
    // 0x4, while 0x6 and 0x8 share nothing.
    struct Case {
        const char* what;
        const Definition &first, &second;
        bool same;
    } cases[] = {
        {"switch state, same argument", Agent(kAA_SwitchState, 3, kFMoveDuration),
         Agent(kAA_SwitchState, 3, 0), true},
        {"switch state, other argument", Agent(kAA_SwitchState, 3, kFMoveDuration),
         Agent(kAA_SwitchState, 4, 0), false},
        {"without a move duration", Agent(kAA_SwitchState, 3, 0), Agent(kAA_SwitchState, 3, 0), false},
        {"flags sharing a bit", Agent(kAA_SetFlag, 0x6, kFMoveDuration), Agent(kAA_SetFlag, 0x4, 0), true},
        {"flags sharing none", Agent(kAA_SetFlag, 0x6, kFMoveDuration), Agent(kAA_SetFlag, 0x8, 0), false},
        {"other actions", Agent(kAA_SetFlag, 0x6, kFMoveDuration), Agent(kAA_ClrFlag, 0x6, 0), false},
        {"motion overrides never", Agent(kAA_PxMotionOverride, 0, kFMoveDuration),
         Agent(kAA_PxMotionOverride, 0, 0), false},
        {"logic state, equal values", Agent(kAA_LogicState, 0, kFMoveDuration, &one),
         Agent(kAA_LogicState, 0, 0, &one), true},
        {"logic state, other values", Agent(kAA_LogicState, 0, kFMoveDuration, &one),
         Agent(kAA_LogicState, 0, 0, &two), false},
        {"a null argument record", Agent(kAA_LogicState, 0, kFMoveDuration, &one),
         Agent(kAA_LogicState, 0, 0), false},
        {"not in the table", Agent(kAA_ExitState, 0, kFMoveDuration), Agent(kAA_ExitState, 9, 0), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        goScript* first = Spawn(c, k.first);
        goScript* second = Spawn(c, k.second);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The older node is asked about the newer one. The order matters, as the two differ in
        // their flags.
        EXPECT_EQ(Helper(first)->IsSameAction(Helper(second)), k.same);
        int32_t flags = 0;
        Helper(first)->GetReplaceFlags(&flags);
        // The replace flags are the same for each row, whatever the action and whether or not the
        // two nodes match.
        EXPECT_EQ(flags, 6);
    }
}

} // namespace scripttest
