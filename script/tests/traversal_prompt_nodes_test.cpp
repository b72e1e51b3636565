// The traversal prompt nodes: the icon, hint and unavailable prompts of the traversal prompts
// by distance, the shared count and jump flag over two nodes, the link prompt's unavailable
// state only inside its range, and the path prompts' placement and their on-path prompt.
#include "script/nodes/traversal_prompt_nodes.h"
#include "script/script_support.h"
#include "script/tests/script_node_fixture.h"
#include "script/tests/traversal_double.h"

#include <cstring>
#include <map>
#include <set>

namespace scripttest {
namespace {

// Spawns the prompt nodes on test creatures and checks which keys each prompt object shows after a
// frame. The engine side is a table of hooks that read and write the one record behind P(): a test
// sets its inputs there, such as unavailable and intent, and reads back entries and placed. SetUp
// renews that record before it installs the hooks, and zeroes the two globals that the counting
// nodes share. A test then fills a creature's traversal double, spawns a node into the list, runs
// Frame() and compares.
constexpr uint64_t kIcon = 0x1C0;
constexpr uint64_t kLinkObject = 0x600, kTraversalObject = 0x700, kPathObject = 0x800;

struct Prompts {
    // A set per object, so adding a key twice looks like adding it once: the tests see what is
    // shown, not how often a node asked.
    std::map<uint64_t, std::set<uint64_t>> entries;
    std::map<uint64_t, Mat44> placed;
    bool unavailable = false;
    float onScreen = 1.0f;
    float intent = 1.0f;
    Mat44 linkWorld = Mat44_Identity();
    Mat44 pathWorld = Mat44_Identity();
};
Prompts& P() {
    static Prompts prompts;
    return prompts;
}

TraversalPromptFields PromptFields() {
    TraversalPromptFields f{};
    f.linkPromptObject = [] { return kLinkObject; };
    f.traversalPromptObject = [] { return kTraversalObject; };
    f.pathPromptObject = [](int32_t i) { return kPathObject + uint64_t(i); };
    f.addEntry = [](uint64_t object, uint64_t key, uint64_t joint) {
        EXPECT_EQ(joint, kPromptJoint);
        P().entries[object].insert(key);
    };
    f.removeEntry = [](uint64_t object, uint64_t key) { P().entries[object].erase(key); };
    f.place = [](uint64_t object, const Mat44& world) { P().placed[object] = world; };
    f.held = [](uint64_t) { return false; };
    f.linkClientMatrix = [](void*, Mat44* out) {
        *out = P().linkWorld;
        return true;
    };
    f.linkPromptDistance = [](void*) { return 0.0f; };
    f.objectWorldMatrix = [](uint64_t, Mat44* out) {
        *out = P().pathWorld;
        return true;
    };
    f.unavailable = [] { return P().unavailable; };
    f.companionUnavailable = [](int32_t) { return false; };
    f.promptSuppressed = [](goSoldier*) { return false; };
    f.inInteractZone = [](goSoldier*) { return false; };
    f.onScreenWeight = [](Vec4) { return P().onScreen; };
    f.viewAxis = [](Vec4* out) {
        *out = V(0, 0, 1);
        return true;
    };
    f.moveIntent = [](goSoldier*) { return P().intent; };
    return f;
}

// Returns a copy. An object that was never shown gets an empty set from operator[], so it compares
// equal to {}.
std::set<uint64_t> Entries(uint64_t object) {
    return P().entries[object];
}

class PromptTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        P() = Prompts{};
        const TraversalPromptFields fields = PromptFields();
        TraversalPrompts_Install(&fields);
        g_traversalPromptCount = 0;
        g_traversalJumpPrompt = 0;
        PtrList_Init(&list);
    }
    void TearDown() override {
        ScriptNodeList_Clear(&list);
        ScriptNodeTest::TearDown();
        TraversalPrompts_Install(nullptr);
    }
    // A creature at the origin facing -z, the nearby move's start `distance` ahead.
    Creature& Near(uint64_t id, float distance, const char* name = "ClimbJumpUp") {
        Creature& c = MakeCreature(id);
        TraversalDouble& d = TraversalOf(c.Token());
        d.path.nearbyMove.valid = 1;
        d.path.nearbyMove.moveName = name;
        d.path.nearbyMove.start = Mat44_Identity();
        // The prompt is placed half a metre further along -z than the start, so the start is set
        // that much short: for distance 3 it lies at z -2.5 and the prompt at -3.
        d.path.nearbyMove.start.r[3] = V(0, 0, -distance + 0.5f, 1);
        d.path.nearbyMove.end = d.path.nearbyMove.start;
        return c;
    }
    static void SetDistance(Creature& c, float distance) {
        TraversalOf(c.Token()).path.nearbyMove.start.r[3] = V(0, 0, -distance + 0.5f, 1);
    }
    LongDefinition TraversalDef() {
        tActionShowTraversalPrompts block{};
        block.MPIconName = kIcon;
        block.HintDistance = 5.0f, block.ShowDistance = 2.0f;
        block.MaxFacingToObjectTolerance = block.MaxFacingToDirectionTolerance = 30.0f;
        block.MaxInFrontOfObjectAngleTolerance = 30.0f;
        // Hashed without regard to case, so it matches a move named ClimbJumpUp as well as
        // climbjumpup. The jump flag, in contrast, depends on the spelling of the move's own name.
        block.TraversalMove = StringHash64NoCase("climbjumpup");
        return LongBlockDefinition("SCR_ShowTraversalPrompts", block);
    }
    TraversalScope scope;
    ScriptNodeList list{};
};

TEST_F(PromptTest, TraversalPromptsShowIconHintOrNothingByDistance) {
    const LongDefinition def = TraversalDef();
    // With ShowDistance 2 and HintDistance 5, 1.5 m shows the icon and counts, 3 m shows the hint
    // without counting, and 6 m shows nothing.
    const struct {
        float distance;
        std::set<uint64_t> shown;
        int32_t count;
    } cases[] = {{1.5f, {kIcon}, 1}, {3.0f, {kPromptHintKey}, 0}, {6.0f, {}, 0}};
    for (const auto& k : cases) {
        P().entries.clear();
        Creature& c = Near(uint64_t(40 + k.distance * 10), k.distance);
        goScript* node = Spawn(c, def.def, &list);
        Frame();
        EXPECT_EQ(Entries(kTraversalObject), k.shown) << k.distance;
        EXPECT_EQ(g_traversalPromptCount, k.count) << k.distance;
        EXPECT_EQ(g_traversalJumpPrompt, k.count) << "the move's name holds \"Jump\"";
        // The list lets go of the node first, so the next Frame() does not meet one that has been
        // destroyed.
        ScriptNodeList_Clear(&list);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_EQ(g_traversalPromptCount, 0) << "Stop gives the unit back";
    }
    // Last placed at 3 m (at 6 m it hides before placing): half a metre back from the start
    // position along the start's z row.
    EXPECT_FLOAT_EQ(Vec4_GetZ(P().placed[kTraversalObject].r[3]), -3.0f);
}

TEST_F(PromptTest, TwoCountingNodesKeepTheCountAndTheJumpFlagTillTheLastGoes) {
    const LongDefinition def = TraversalDef();
    Creature& a = Near(50, 1.5f);
    Creature& b = Near(51, 1.5f);
    Spawn(a, def.def, &list);
    Spawn(b, def.def, &list);
    Frame();
    // A node that counted on each frame, instead of once when its icon appears, would bring the
    // count to 4 here.
    Frame();
    EXPECT_EQ(g_traversalPromptCount, 2) << "each node counts once";
    EXPECT_EQ(g_traversalJumpPrompt, 1);
    SetDistance(a, 3.0f);
    Frame();
    EXPECT_EQ(g_traversalPromptCount, 1);
    EXPECT_EQ(g_traversalJumpPrompt, 1) << "kept while the count is above 0";
    // Past the hint range b gives its unit back while it still runs; the count going from 1 to 0
    // is what clears the flag.
    SetDistance(b, 6.0f);
    Frame();
    EXPECT_EQ(g_traversalPromptCount, 0);
    EXPECT_EQ(g_traversalJumpPrompt, 0);

    // A move named with a lower-case "jump" counts without the flag.
    Creature& c = Near(52, 1.5f, "climbjumpup");
    // The first two nodes still run, at 3 m and 6 m, and hold no unit, so the 1 below is this
    // node's.
    Spawn(c, def.def, &list);
    Frame();
    EXPECT_EQ(g_traversalPromptCount, 1);
    EXPECT_EQ(g_traversalJumpPrompt, 0);
}

TEST_F(PromptTest, TheLinkPromptTurnsUnavailableOnlyInsideItsRange) {
    tActionShowTraverseLinkPrompts block{};
    block.MPIconName = kIcon;
    block.HintDistance = 5.0f;
    block.PromptOffset[1] = HalfFromFloat(1.0f);
    block.TraversalMove = 0x77;
    const LongDefinition def = LongBlockDefinition("SCR_ShowTraverseLinkPrompts", block);
    P().linkWorld.r[3] = V(0, 0, -2, 1);
    P().unavailable = true;
    Creature& c = MakeCreature(60);
    TraversalDouble& d = TraversalOf(c.Token());
    // The link hooks ignore the client they are given, so the address of any local will do as long
    // as it is not null.
    int client = 0;
    d.link.linkClient = &client;
    d.link.traversalMove = 0x77;
    d.link.WarpEdgeDirection = V(0, 0, -1);
    goScript* node = Spawn(c, def.def, &list);
    Frame();
    EXPECT_EQ(Entries(kLinkObject), std::set<uint64_t>{kPromptUnavailableKey}) << "2 m: inside 5 m";
    EXPECT_FLOAT_EQ(Vec4_GetY(P().placed[kLinkObject].r[3]), 1.0f) << "offset along y";
    // From z 10 to the link at z -2 is 12 m. The unavailable answer is still true, so the range
    // alone swaps the key back to the icon.
    d.world.r[3] = V(0, 0, 10, 1);
    Frame();
    EXPECT_EQ(Entries(kLinkObject), std::set<uint64_t>{kIcon}) << "12 m: outside, the normal icon";
    d.link.traversalMove = 0x78;
    Frame();
    EXPECT_TRUE(Entries(kLinkObject).empty()) << "another move: hidden";
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(PromptTest, PathChoicesArePlacedEvenWhenNoOnPathPromptShows) {
    uint64_t moves[] = {0xA1, StringHash64NoCase("PathHop")};
    tActionShowInTraversePathPrompts block{};
    block.MPIconName = kIcon;
    block.MinimumIntent = 0.5f;
    block.MinOnScreenPercent = 0.5f;
    block.TraversalMove = moves;
    block.TraversalMoveCount = 2;
    const LongDefinition def = LongBlockDefinition("SCR_ShowInTraversePathPrompts", block);

    Creature& c = MakeCreature(70);
    TraversalDouble& d = TraversalOf(c.Token());
    d.path.pathObject = 0x501;
    d.path.nearbyMove.valid = 1;
    d.path.nearbyMove.moveName = "PathHop";
    d.path.nearbyMove.start = Mat44_Identity();
    d.path.nearbyMove.end = Mat44_Identity();
    // The move ends at (0, 2, 0), the same point as choice 0 below, and it is that choice's object
    // whose icon the cases check.
    d.path.nearbyMove.end.r[3] = V(0, 2, 0, 1);
    d.info.choiceCount = 12; // another module's count: eight at most
    for (int i = 0; i < kTraversalPathChoices; ++i) {
        d.info.choices[i].transform = Mat44_Identity();
        d.info.choices[i].transform.r[3] = V(float(i), 2, 0, 1);
        // Choices 0 and 3 carry the listed 0xA1 and the others an id that is not in moves, so
        // objects 0 and 3 are the ones to be placed.
        d.info.choices[i].linkId = i == 0 ? 0xA1 : (i == 3 ? 0xA1 : 0xB0);
    }
    goScript* node = Spawn(c, def.def, &list);
    // Each of the first two rows breaks one condition: 0.49 is under MinimumIntent 0.5, and 0.26 m
    // is just too far from the start while 0.2 m is near enough. The on-screen weight stays at
    // 1.0, above its minimum of 0.5.
    const struct {
        const char* what;
        float intent, distance;
        bool shown;
    } cases[] = {{"intent just below the minimum", 0.49f, 0.0f, false},
                 {"0.26 m from the start", 1.0f, 0.26f, false},
                 {"both met", 1.0f, 0.2f, true}};
    for (const auto& k : cases) {
        // Emptied without telling the node, so what the checks find was added and placed by this
        // one frame.
        P().entries.clear();
        P().placed.clear();
        P().intent = k.intent;
        d.world.r[3] = V(k.distance, 0, 0, 1);
        Frame();
        EXPECT_EQ(P().placed.count(kPathObject + 0), 1u) << k.what;
        EXPECT_EQ(P().placed.count(kPathObject + 3), 1u) << k.what;
        EXPECT_EQ(P().placed.count(kPathObject + 1), 0u) << k.what << ": not a listed link";
        EXPECT_EQ(Entries(kPathObject).count(kIcon), k.shown ? 1u : 0u) << k.what;
    }
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // The last case left the icon showing, so it is the Stop that empties the set.
    EXPECT_TRUE(Entries(kPathObject).empty()) << "Stop hides them";
}

} // namespace
} // namespace scripttest
