// SCR_WallSyncProbe through the framework: the straight-hit sine in four lanes, the probe's
// inputs and answer, and the reset its deactivation queues for its creature.
#include "script/nodes/wall_sync_probe.h"
#include "script/tests/script_node_fixture.h"

#include <cstring>

namespace scripttest {
namespace {

// What the installed callbacks record and what they answer. SetUp assigns a fresh one, so each
// test starts with no calls, no resets and a probe that answers true.
struct ProbeCall {
    float length = 0, height = 0;
    uint8_t direction = 255;
    Vec4 sine = Vec4_Zero();
    int calls = 0;
    bool answer = true;
    std::vector<uint64_t> resets;
};
// The callbacks capture nothing, so they reach the record through this function-local static
// instead of the fixture.
ProbeCall& Probe() {
    static ProbeCall call;
    return call;
}

class WallSyncTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        Probe() = ProbeCall{};
        WallSyncCreatureFields fields{};
        fields.probeWall = [](goSoldier*, float length, float height, uint8_t direction, Vec4 sine,
                              WallSyncResult* result) {
            ProbeCall& p = Probe();
            p.length = length, p.height = height, p.direction = direction, p.sine = sine;
            ++p.calls;
            // The node has to enter the probe with Z of the second vector already at 1; the
            // callback writes nothing to the result itself.
            EXPECT_EQ(Vec4_GetZ(result->second), 1.0f);
            return p.answer;
        };
        fields.handleOf = [](goSoldier* s) { return World::Of(s)->id; };
        fields.queueReset = [](uint64_t handle) { Probe().resets.push_back(handle); };
        WallSyncCreature_Install(&fields);
    }
    void TearDown() override {
        WallSyncCreature_Install(nullptr);
        ScriptNodeTest::TearDown();
    }
    // The typed block takes over the generic header first, so copying it over the front of the
    // definition keeps the header and fills in the probe's inputs behind it. This needs a block no
    // larger than a Definition.
    Definition ProbeDef(float angle, uint8_t direction) {
        Definition def = Def("SCR_WallSyncProbe", 0, 1);
        tActionWallSynchProbe block{};
        block.head = def.head;
        block.Probe = {1.5f, 0.75f, angle, direction, {}};
        std::memcpy(&def, &block, sizeof block);
        return def;
    }
};

TEST_F(WallSyncTest, TheProbeTakesTheSineOfItsAngleInFourLanesAndAnswersThroughTheNode) {
    Creature& c = MakeCreature(5);
    const struct {
        float angle, sine;
        uint8_t direction;
    } cases[] = {
        {90.0f, 1.0f, kProbeForwards}, {0.0f, 0.0f, kProbeBackwards}, {30.0f, 0.5f, kProbeMovementDirection}};
    for (const auto& k : cases) {
        const Definition def = ProbeDef(k.angle, k.direction);
        ScriptNodeList list;
        PtrList_Init(&list);
        goScript* node = Spawn(c, def, &list);
        ASSERT_NE(node, nullptr);
        Frame();
        EXPECT_EQ(Probe().calls, 1);
        EXPECT_FLOAT_EQ(Probe().length, 1.5f);
        EXPECT_FLOAT_EQ(Probe().height, 0.75f);
        EXPECT_EQ(Probe().direction, k.direction);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(Vec4_GetLane(Probe().sine, lane), k.sine, 1e-6f) << k.angle;
        EXPECT_TRUE(static_cast<SCR_WallSyncProbe*>(ScriptNode_Helper(node))->lastAnswer);
        // Zeroed before the deactivation, so a probe made while the node stops would show up as a
        // second call in the next case.
        Probe().calls = 0;
        ScriptNodeList_Clear(&list);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

TEST_F(WallSyncTest, EachDeactivationQueuesItsCreaturesResetOnce) {
    const Definition def = ProbeDef(45.0f, kProbeAwayFromAttacker);
    for (uint64_t id = 1; id <= 3; ++id) {
        Creature& c = MakeCreature(id);
        goScript* node = Spawn(c, def);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow); // the Update queues the reset
    }
    // Handles are the creatures' ids, so comparing the whole list checks the count and the order
    // as well: a reset queued twice would give four entries, not three.
    EXPECT_EQ(Probe().resets, (std::vector<uint64_t>{1, 2, 3}));
}

} // namespace
} // namespace scripttest
