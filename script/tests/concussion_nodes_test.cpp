// The concussion's nodes through the framework: their keys, a spawned concussion living its
// durations and giving its block back, the modify message scaling it, an empty pool.
#include "gameplay/pickups/pickups_host.h"
#include "script/nodes/concussion_nodes.h"
#include "script/tests/script_node_fixture.h"

namespace scripttest {
namespace {

// The description and its lists in one block: the package view the reads are checked against.
struct Package {
    dc::tConcussion record{};
    // The radius runs from 1 to 3 over the single duration of 0.5 s, so it grows by 0.5 with each
    // step of 0.125 s.
    float radii[2] = {1.0f, 3.0f};
    float durations[1] = {0.5f};
};
Package g_package;

// A pool of one block. It refuses while the block is out, or at any time once empty is set; freed
// should catch up with taken when the concussion has ended.
struct Blocks {
    alignas(16) unsigned char block[sizeof(ConcussionInstanceData)];
    int taken = 0;
    int freed = 0;
    bool empty = false;
};
Blocks g_blocks;

class ConcussionNodesTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_TRUE(SCR_ConcussionScript_Register("SCR_ConcussionScript"));
        ASSERT_TRUE(SCR_Concussion_Register("SCR_Concussion"));
        g_blocks = Blocks{};
        g_package = Package{};
        g_package.record.DataType = kConcussionDTRadius;
        g_package.record.Type = kConcussionTSphere;
        g_package.record.RadiusList.Set(g_package.radii, 2);
        g_package.record.DurationList.Set(g_package.durations, 1);
        g_package.record.LoopCnt = 1;
        PickupsHost pickups{};
        pickups.viewOf = [](const void*) {
            const auto* begin = reinterpret_cast<const uint8_t*>(&g_package);
            return WadDataView{begin, begin + sizeof g_package};
        };
        PickupsHost_Install(pickups);
        ConcussionHost host{};
        host.timeStep = [](int32_t) { return 0.125f; };
        host.takeBlock = []() -> void* {
            if (g_blocks.empty || g_blocks.taken > g_blocks.freed) return nullptr;
            ++g_blocks.taken;
            return g_blocks.block;
        };
        host.freeBlock = [](void*) { ++g_blocks.freed; };
        ConcussionHost_Install(host);
        ConcussionNodes_Install();
    }
    void TearDown() override {
        // The base teardown runs with the hosts still installed, so a node it ends can still give
        // its block back.
        ScriptNodeTest::TearDown();
        ConcussionHost_Install(ConcussionHost{});
        PickupsHost_Install(PickupsHost{});
    }
    void Spawn() {
        ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
        spawn.concussion = &g_package.record;
        ConcussionScript_Spawn(spawn);
    }
};

} // namespace

TEST_F(ConcussionNodesTest, TheTypesAreFiledUnderTheirCRKeys) {
    const ScriptNodeType* script = ScriptNodeType_Find(StringHash64NoCase("CR_ConcussionScript"));
    const ScriptNodeType* action = ScriptNodeType_Find(StringHash64NoCase("CR_Concussion"));
    ASSERT_NE(script, nullptr);
    ASSERT_NE(action, nullptr);
    EXPECT_STREQ(script->name, "SCR_ConcussionScript");
    EXPECT_STREQ(action->name, "SCR_Concussion");
    // The types are registered under SCR_ names but filed by the hash of the CR_ form, so a lookup
    // by the registered name finds nothing.
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("SCR_ConcussionScript")), nullptr);
}

TEST_F(ConcussionNodesTest, ASpawnedConcussionLivesItsDurationsThenGivesItsBlockBack) {
    Spawn();
    ASSERT_EQ(g_blocks.taken, 1);
    ASSERT_EQ(ConcussionInstanceList_Count(), 1);
    ConcussionInstanceData* c = ConcussionInstanceList_First();
    // The w of the bounds carries the radius. It is already radii[0] = 1 before a frame has run,
    // so the spawn itself evaluates time 0.
    EXPECT_FLOAT_EQ(Vec4_GetW(c->bounds), 1.0f) << "the start evaluation";
    int frames = 0;
    // The instance leaves the list when it ends, which stops the loop; the limit of 20 keeps a
    // stuck concussion from hanging the test.
    while (ConcussionInstanceList_Count() > 0 && frames < 20) {
        Frame();
        Release();
        ++frames;
    }
    EXPECT_EQ(frames, 6) << "four steps of 0.125 s reach 0.5 s; the fifth passes 1, the sixth ends it";
    EXPECT_EQ(g_blocks.freed, 1) << "back to the pool";
    EXPECT_TRUE(PtrList_IsEmpty(DetachedNodeList()));
}

TEST_F(ConcussionNodesTest, TheModifyMessageScalesFromTheNextFrameAndAnEmptyPoolEndsTheNode) {
    g_package.record.Flags = kConcussionFModifyScale;
    Spawn();
    ConcussionInstanceData* c = ConcussionInstanceList_First();
    ASSERT_NE(c, nullptr);
    // A listener list of the creature's, as msg::Send delivers to it.
    msg::ListenerList listeners;
    ASSERT_EQ(PtrList_Count(DetachedNodeList()), 1);
    const PtrListIter first = PtrListIter_Init(DetachedNodeList());
    // The static casts are unchecked; the count of 1 asserted above is what makes this the
    // concussion's own node.
    auto* node = static_cast<ConcussionScript*>(static_cast<ms::script::DetachedHelper*>(
        ScriptNode_Helper(static_cast<goScript*>(PtrListIter_Item(&first)))));
    node->Subscribe(&listeners);
    Frame(); // t = 0.125: radius 1.5
    const float before = Vec4_GetW(c->bounds);
    msg::ConcussionModify modify;
    modify.scale = 2.0f;
    EXPECT_TRUE(msg::Send(&listeners, &modify));
    EXPECT_EQ(Vec4_GetW(c->bounds), before) << "not before the next frame";
    Frame(); // t = 0.25: radius 2, doubled
    // A quarter second is half of the duration: 1 + 2 x 0.5 = 2, and the scale of 2 makes it 4.
    EXPECT_FLOAT_EQ(Vec4_GetW(c->bounds), 4.0f);
    ScriptNode_DeactivateAllDetached();
    Release();
    // The list is a local of this test, so a node still linked to it would be left with a dangling
    // link.
    EXPECT_TRUE(listeners.Empty()) << "the destroyed node leaves the list";

    g_blocks.empty = true;
    Spawn();
    // Without a block no instance is listed, and one Release is enough to clear the node: no frame
    // runs in between.
    EXPECT_EQ(ConcussionInstanceList_Count(), 0);
    Release();
    EXPECT_TRUE(PtrList_IsEmpty(DetachedNodeList())) << "the node ended at once";
}

} // namespace scripttest
