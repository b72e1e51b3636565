// The straight beam's node: filed under its CR key, and its stop frees only the beam it was
// given, not a slot another owner took after it was freed.
#include "framework/schema/schema_types.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "script/nodes/beam_nodes.h"
#include "script/tests/script_node_fixture.h"

namespace scripttest {
namespace {

class BeamNodesTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_TRUE(SCR_BeamAttack_Register("SCR_BeamAttack"));
    }
    void TearDown() override {
        BeamAttack_FreeAll();
        ScriptNodeTest::TearDown();
    }
};

} // namespace

TEST_F(BeamNodesTest, FiledUnderItsKeyAndItsStopFreesOnlyItsOwnBeam) {
    const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase("CR_BeamAttack"));
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "SCR_BeamAttack");

    dc::tBeam beam{};
    beam.Length = 1.0f;
    dc::tActionBeamAttack attack{};
    attack.Beam = &beam;
    SCR_BeamAttack node;
    node.slot = BeamAttack_CreateStraight(nullptr, &attack);
    ASSERT_EQ(node.slot, 0);
    node.generation = BeamAttack_Generation(0);
    BeamAttack_Free(0);
    ASSERT_EQ(BeamAttack_CreateStraight(nullptr, &attack), 0) << "another owner takes the slot";
    node.OnStop(nullptr);
    EXPECT_NE(BeamAttack_Get(0), nullptr) << "the new owner's beam stays";
    EXPECT_EQ(node.slot, -1);

    SCR_BeamAttack own;
    own.slot = 0;
    own.generation = BeamAttack_Generation(0);
    own.OnStop(nullptr);
    EXPECT_EQ(BeamAttack_Get(0), nullptr);
}

} // namespace scripttest
