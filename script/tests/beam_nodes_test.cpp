// The beam nodes: filed under their CR keys; the straight node's stop frees only the beam it was
// given, not a slot another owner took after it was freed; the chase node waits its preparation,
// aims where the player stood, retries while the table is full and follows a take-over.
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

namespace scripttest {
namespace {

bool g_hasPlayer = false;
const BeamWorld kPlayerAt{nullptr, nullptr, nullptr,
                          [](Vec4* out) {
                              *out = Vec4_Set(3.0f, 0.0f, 4.0f, 1.0f);
                              return g_hasPlayer;
                          },
                          nullptr};

} // namespace

TEST_F(BeamNodesTest, TheChaseNodeWaitsItsPrepareTimeThenClaimsAimedWhereThePlayerStoodRetryingWhileFull) {
    ASSERT_TRUE(SCR_BeamAttackChasePlayer_Register("SCR_BeamAttackChasePlayer"));
    const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase("CR_BeamAttackChasePlayer"));
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "SCR_BeamAttackChasePlayer");
    int32_t flags = 0;
    SCR_BeamAttackChasePlayer().GetReplaceFlags(&flags);
    EXPECT_EQ(flags, 2);

    BeamAttack_InstallWorld(&kPlayerAt);
    dc::tBeam beam{};
    beam.Length = 1.0f;
    dc::tActionBeamAttackChasePlayer chase{};
    chase.Beam = &beam;
    chase.PrepareTime = 1.0f;
    g_hasPlayer = true;
    SCR_BeamAttackChasePlayer node;
    node.Begin(&chase);
    g_hasPlayer = false; // where the player stood at the start counts
    for (int i = 0; i < 7; ++i) node.Step(nullptr, &chase, 0.125f);
    EXPECT_EQ(node.slot, -1) << "0.125 s of the preparation left";
    node.Step(nullptr, &chase, 0.125f);
    ASSERT_EQ(node.slot, 0);
    const BeamAttack* b = BeamAttack_Get(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, kBeamKindChase);
    EXPECT_FLOAT_EQ(Vec4_GetX(b->aimPoint), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(b->aimPoint), 4.0f);

    // A take-over's definition reaches the beam; once freed by another, the beam is left alone.
    dc::tActionBeamAttackChasePlayer other = chase;
    node.Step(nullptr, &other, 0.125f);
    EXPECT_EQ(BeamAttack_Get(0)->chase, &other);
    BeamAttack_Free(0);
    dc::tActionBeamAttack straight{};
    straight.Beam = &beam;
    ASSERT_EQ(BeamAttack_CreateStraight(nullptr, &straight), 0) << "another owner";
    node.Step(nullptr, &chase, 0.125f);
    EXPECT_EQ(BeamAttack_Get(0)->chase, nullptr);
    node.OnStop(nullptr);
    EXPECT_NE(BeamAttack_Get(0), nullptr) << "its stop frees only its own beam";

    // With every slot taken, a node without preparation retries each frame.
    for (int32_t i = 1; i < kBeamSlots; ++i) ASSERT_EQ(BeamAttack_CreateStraight(nullptr, &straight), i);
    chase.PrepareTime = 0.0f;
    SCR_BeamAttackChasePlayer waiting;
    waiting.Begin(&chase);
    EXPECT_FLOAT_EQ(Vec4_GetX(waiting.targetPosition), 0.0f) << "no player: the origin";
    waiting.Step(nullptr, &chase, 0.0f);
    EXPECT_EQ(waiting.slot, -1);
    BeamAttack_Free(9);
    waiting.Step(nullptr, &chase, 0.0f);
    EXPECT_EQ(waiting.slot, 9);
    waiting.OnStop(nullptr);
    EXPECT_EQ(BeamAttack_Get(9), nullptr);

    // A node stopped before its preparation ends frees nothing.
    chase.PrepareTime = 5.0f;
    SCR_BeamAttackChasePlayer early;
    early.Begin(&chase);
    early.Step(nullptr, &chase, 0.125f);
    early.OnStop(nullptr);
    for (int32_t i = 0; i < kBeamSlots; ++i) {
        if (i != 9) {
            EXPECT_NE(BeamAttack_Get(i), nullptr) << i;
        }
    }
    BeamAttack_InstallWorld(nullptr);
}

} // namespace scripttest
