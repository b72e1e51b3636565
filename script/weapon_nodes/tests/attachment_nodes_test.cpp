// The weapon and attachment nodes through the framework on test creatures: the modifier lists'
// bound and first-occurrence removal, ForceAttachment's take-over by equal keys, the attachment
// mode's one switch with regrip, its scale blend and the hands it no longer holds, and the snap
// and switch bits.
#include "gameobjects/creatures/go_attachment_set.h"
#include "script/weapon_nodes/attachment_nodes.h"
#include "script/weapon_nodes/tests/weapon_node_fixture.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using scripttest::Creature;

// What the fake services read and record for one creature. The tests set hands and held before the
// node runs; forced, applied and scale collect what the node wrote, in call order for the two
// vectors.
struct Side {
    AttachmentMaskSet lists[kModifierListCount] = {};
    std::vector<std::string> forced; // "<mask> <joint>"
    uint8_t allow = 0;
    uint8_t modeBits = 0;
    uint32_t state = 0;
    std::vector<AttachmentHand> hands;
    std::set<AttachmentHand> held;
    std::vector<std::string> applied; // "<hand> <regrip>"
    std::map<AttachmentHand, float> scale;
};
// Global because the service table holds plain function pointers, so its lambdas cannot capture.
// Looking up an unknown creature creates an empty Side, and map entries do not move, so the
// pointers handed out to lists, allow, modeBits and state stay valid while other creatures are
// added.
std::map<goSoldier*, Side> g_side;
int g_handA = 0, g_handB = 0;

AttachmentNodeServicesTable Services() {
    AttachmentNodeServicesTable s{};
    s.modifierLists = [](goSoldier* c) { return g_side[c].lists; };
    // Every non-null joint resolves to index 5, so a recorded index says that a joint was found,
    // not which one.
    s.jointIndex = [](goSoldier*, const void* joint) { return joint != nullptr ? 5 : -1; };
    s.setForcedJoint = [](goSoldier* c, uint32_t mask, int32_t joint) {
        g_side[c].forced.push_back(std::to_string(mask) + " " + std::to_string(joint));
    };
    s.playerInventory = [](goSoldier*) -> Inventory* { return nullptr; };
    s.allowWeaponSwitch = [](goSoldier* c) { return &g_side[c].allow; };
    s.attachmentFlags = [](goSoldier* c) { return &g_side[c].modeBits; };
    s.stateFlags = [](goSoldier* c) { return &g_side[c].state; };
    // Answers the hands set by the test whether or not they are still held; holdsHand is the
    // separate question that a node has to ask later in its run.
    s.selectHands = [](goSoldier* c, const void*, AttachmentHand* out, int32_t capacity) {
        int32_t n = 0;
        for (AttachmentHand h : g_side[c].hands)
            if (n < capacity) out[n++] = h;
        return n;
    };
    s.holdsHand = [](goSoldier* c, AttachmentHand h) { return g_side[c].held.count(h) != 0; };
    // Together with gripScale this fixes the blend at 1 to 3: a progress of p through the scale
    // window gives 1 + 2 x p.
    s.handScale = [](AttachmentHand) { return 1.0f; };
    s.gripScale = [](AttachmentHand, uint64_t) { return 3.0f; };
    s.applyMode = [](goSoldier* c, AttachmentHand h, uint64_t, bool regrip) {
        g_side[c].applied.push_back(std::string(h == &g_handA ? "A" : "B") + (regrip ? " regrip" : " flags"));
    };
    // The service gets no creature, so a write goes to every creature whose held set has the hand.
    // Creatures of earlier cases still hold hand A and are written too, which does not matter
    // because each case checks its own creature before the next one starts.
    s.setHandScale = [](AttachmentHand h, float scale, bool) {
        for (auto& [creature, side] : g_side)
            if (side.held.count(h) != 0) side.scale[h] = scale;
    };
    return s;
}

class AttachmentNodeTest : public scripttest::WeaponNodeTest {
protected:
    void SetUp() override {
        WeaponNodeTest::SetUp();
        g_side.clear();
        const AttachmentNodeServicesTable services = Services();
        AttachmentNodeServices_Install(&services);
        // On this clock the time reads directly as the node's progress: time 0.9 is 90 percent of
        // the run.
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    void TearDown() override {
        // The base teardown runs while the table is still installed, so a node stopped there can
        // still reach its services; the ForceAttachment test, for one, leaves its nodes running.
        ScriptNodeTest::TearDown();
        AttachmentNodeServices_Install(nullptr);
    }
    static Side& Of(Creature& c) { return g_side[c.Token()]; }
};

TEST_F(AttachmentNodeTest, ModifyAttachmentFillsAListToEightAndRemovesFirstOccurrencesAtStop) {
    Creature& c = MakeCreature(1);
    // The foreign mask takes one of the eight places before the node starts, and has to survive
    // the node's stop.
    ASSERT_TRUE(Of(c).lists[2].Add(99));
    static const uint32_t ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static const uint32_t twice[] = {4, 4};
    auto& r = Make<ActionModifyAttachment>("SCR_ModifyAttachment");
    r.lists[2] = {ten, 10, {}};
    // The same value twice: both entries are added, and removing one occurrence per listed value
    // takes both away again.
    r.lists[6] = {twice, 2, {}};
    goScript* node = Run(c, r);
    Frame();
    EXPECT_TRUE((node->flags & kScriptNodeFinished) != 0);
    EXPECT_EQ(Of(c).lists[2].count, 8) << "7 of the 10 join the one held";
    EXPECT_EQ(Of(c).lists[2].masks[7], 7u);
    EXPECT_EQ(Of(c).lists[6].count, 2);
    // The list now goes from 99, 1 to 7 through 99, 2 to 7 to 99, 2 to 7, 4. At the stop, 1, 8, 9
    // and 10 find nothing, 2 to 7 each take their first occurrence, and 99 and the later 4 remain.
    ASSERT_TRUE(Of(c).lists[2].Remove(1));
    ASSERT_TRUE(Of(c).lists[2].Add(4)); // a second 4 the node did not add
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(Of(c).lists[2].count, 2) << "each listed value removed once";
    EXPECT_EQ(Of(c).lists[2].masks[0], 99u);
    EXPECT_EQ(Of(c).lists[2].masks[1], 4u);
    EXPECT_EQ(Of(c).lists[6].count, 0);
}

TEST_F(AttachmentNodeTest, ForceAttachmentsWithEqualKeysReplaceEachOtherAndUnequalOnesBothRun) {
    int jointA = 0, jointB = 0;
    struct Case {
        uint32_t mask;
        const void* joint;
        int32_t active;
    };
    // Same mask and joint as the first node: one stays active. A different mask or a different
    // joint: both do. The two joint variables hold the same value and resolve to the same index,
    // so only their addresses tell them apart.
    const Case cases[] = {{0x10, &jointA, 1}, {0x20, &jointA, 2}, {0x10, &jointB, 2}};
    uint64_t id = 10;
    for (const Case& k : cases) {
        Creature& c = MakeCreature(id++);
        auto& first = Make<ActionForceAttachment>("SCR_ForceAttachment");
        first.AttachmentModeFlags = 0x10;
        first.TargetJoint = &jointA;
        auto& second = Make<ActionForceAttachment>("SCR_ForceAttachment");
        second.AttachmentModeFlags = k.mask;
        second.TargetJoint = k.joint;
        (void)Run(c, first);
        (void)Run(c, second);
        Frame();
        EXPECT_EQ(PtrList_Count(ScriptNode_ActiveList(c.Token())), k.active) << k.mask;
        // Mask 0x10 is recorded in decimal, followed by the fixed joint index; the first entry
        // comes from the first node.
        EXPECT_EQ(Of(c).forced.front(), "16 5");
    }
}

TEST_F(AttachmentNodeTest, SetAttachmentModeSwitchesOnceWithRegripAndBlendsTheScale) {
    struct Case {
        std::vector<float> progress;
        float start, stop;
        bool flagsOnStart;
        std::vector<std::string> applied;
        float scale; // after the last step
        const char* what;
    };
    // The switch lies at 0.5 in each case. The last case has start equal to stop, so the window
    // counts as 0.01 wide and 0.505 is halfway: 1 + 2 x 0.5 = 2. In the third, 0.2 lies before the
    // window and the scale is still 1.
    const Case cases[] = {
        {{0.1f, 0.9f, 0.95f},
         0.0f,
         1.0f,
         false,
         {"A regrip"},
         1.0f + 2.0f * 0.95f,
         "jumping past the switch: once"},
        {{0.8f, 0.9f},
         0.0f,
         1.0f,
         false,
         {"A regrip"},
         1.0f + 2.0f * 0.9f,
         "starting above it: at the first step"},
        {{0.2f}, 0.5f, 0.5f, true, {"A flags"}, 1.0f, "switch flags at start, no regrip yet"},
        {{0.505f}, 0.5f, 0.5f, false, {"A regrip"}, 2.0f, "no width: 0.01 wide"},
    };
    uint64_t id = 20;
    for (const Case& k : cases) {
        Creature& c = MakeCreature(id++);
        Of(c).hands = {&g_handA};
        Of(c).held = {&g_handA};
        auto& r = Make<ActionSetAttachmentMode>("SCR_SetAttachmentMode");
        r.AttachMode = 42;
        r.SwitchPercentage = 0.5f;
        r.StartScaleWeapon = k.start;
        r.StopScaleWeapon = k.stop;
        r.ApplyFlagsOnStart = k.flagsOnStart ? 1 : 0;
        // Set before the node starts, so the second case really begins at 0.8 and not at 0.
        move.clock.time = k.progress.front();
        goScript* node = Run(c, r);
        EXPECT_EQ(Of(c).modeBits & kAttachmentModeActiveBit, kAttachmentModeActiveBit);
        for (float p : k.progress) {
            move.clock.time = p;
            Frame();
        }
        EXPECT_EQ(Of(c).applied, k.applied) << k.what;
        EXPECT_NEAR(Of(c).scale[&g_handA], k.scale, 1e-4f) << k.what;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_EQ(Of(c).modeBits & kAttachmentModeActiveBit, 0) << "the bit spans the run";
        // In the third case progress never reached the switch, so the stop itself applies the
        // mode. The others have switched already, and the count below shows that their stop does
        // not do it a second time.
        EXPECT_EQ(Of(c).applied.back(), "A regrip") << "applied with regrip by its end at the latest";
        EXPECT_EQ(std::count(Of(c).applied.begin(), Of(c).applied.end(), "A regrip"), 1) << k.what;
    }
}

TEST_F(AttachmentNodeTest, SetAttachmentModeWritesNoHandTheCreatureNoLongerHolds) {
    Creature& c = MakeCreature(30);
    Of(c).hands = {&g_handA, &g_handB};
    Of(c).held = {&g_handA, &g_handB};
    auto& r = Make<ActionSetAttachmentMode>("SCR_SetAttachmentMode");
    r.SwitchPercentage = 0.5f;
    r.StopScaleWeapon = 1.0f;
    move.clock.time = 0.1f;
    goScript* node = Run(c, r);
    Frame();
    // Dropped between the first step at 0.1 and the switch at 0.5, so the regrip must reach hand A
    // alone although B was selected at the start.
    Of(c).held.erase(&g_handB); // dropped mid-node
    move.clock.time = 0.9f;
    Frame();
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(Of(c).applied, (std::vector<std::string>{"A regrip"}));
    EXPECT_NEAR(Of(c).scale[&g_handB], 1.0f + 2.0f * 0.1f, 1e-4f) << "its last write was before the drop";
}

TEST_F(AttachmentNodeTest, WeaponSnapSpansItsRunAndSwitchingIsAllowedEveryFrame) {
    Creature& c = MakeCreature(40);
    // An unrelated bit that the node must keep both when it sets its own and when it clears it.
    Of(c).state = 0x1;
    auto& snap = Make<ActionWeaponSnap>("SCR_WeaponSnap");
    snap.SnapFlags = 1;
    goScript* node = Run(c, snap);
    Frame();
    EXPECT_EQ(Of(c).state, 0x1u | kWeaponSnapBit);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(Of(c).state, 0x1u);

    goScript* allow = Run(c, Make<ActionAllowWeaponSwitching>("SCR_AllowWpnSwitching"));
    Frame();
    EXPECT_EQ(Of(c).allow, 1);
    // Stands for other code clearing the flag between frames; a node that wrote it just once at
    // its start would fail the next check.
    Of(c).allow = 0;
    Frame();
    EXPECT_EQ(Of(c).allow, 1) << "written on every frame of its run";
    ScriptNode_Deactivate(allow, kScriptNodeDestroyNow);
}

} // namespace
