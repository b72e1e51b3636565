// Traverse paths: flag names by case-insensitive prefix without trimming, node kinds (root,
// exit, dead end, an unknown type as a dead end), forged node graphs refused, identity transforms
// without a player and chained root motion with one, the entry search, move identity, node
// lookups and callbacks, and turning around twice restoring every matrix.
#include "nav/tests/wyp_traverse_fixture.h"

#include "gameobjects/go_pool.h"

#include <cmath>
#include <cstring>

namespace {

using navtest::TraverseTest;

TEST(TraversePathFlags, PiecesMatchByPrefixCaseInsensitivelyWithoutTrimming) {
    // Text is cut at commas, and a piece counts when it begins with a whole flag name, whatever
    // follows: "No Entry please" gives 1, while "No Ent" stops short of the name and gives 0. Bits
    // are combined, so "no entry,axe on back" is 1 | 2 = 3.
    struct Case {
        const char* text;
        uint32_t flags;
    } cases[] = {{"No Entry", 1},
                 {"no entry,axe on back", 3},
                 {"No Entry, Axe on Back", 1}, // " Axe on Back" matches nothing
                 {" No Entry", 0},
                 {"Limit Random Chooser", 4},
                 {"No Entry please", 1},
                 {"No Ent", 0},
                 {",,", 0},
                 {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(wypTraversePath_ParseFlags(c.text), c.flags) << '"' << c.text << '"';
    EXPECT_EQ(wypTraversePath_ParseFlags(nullptr), 0u);
    EXPECT_EQ(wypTraversePath_FlagBit("AXE ON BACK"), 2u);
    EXPECT_EQ(wypTraversePath_FlagBit("Axe on Back please"), 0u) << "whole names for the flag calls";
}

class TraversePathTest : public TraverseTest {
protected:
    using NodeSpec = navtest::PathNodeSpec;
    // Builds a path client from node records; `made` gives the paths of one test different names.
    // Where node transforms matter, the root motion hook has to be installed before this call, as
    // the tests below do.
    wypTraversePathClient* Path(const std::vector<NodeSpec>& specs) {
        char name[16];
        std::snprintf(name, sizeof name, "Path%d", made++);
        return static_cast<wypTraversePathClient*>(Client(name, navtest::PathRecordBytes(specs), nullptr));
    }
    // The hooks and PathTurnedAround outlive the fixture object, so they are put back here, or the
    // next test would inherit them. Synch objects are unregistered before their pool's id is
    // released, and the base class comes last.
    void TearDown() override {
        wypTraversePath_SetRootMotion(nullptr);
        wypTraversePath_SetCallbackCaller(nullptr);
        wypTraversePath_SetSynchFactory(nullptr);
        wypTraversePath_SetViewRay(nullptr);
        if (synchPool) {
            for (goGameObject* o : synchObjects) GameObjectPool_Unregister(o);
            GameObjectPool_ReleaseId(kSynchPool, false);
        }
        PathTurnedAround = 0;
        TraverseTest::TearDown();
    }
    // Root "Climb" with children "Shimmy" (then its child, the exit "Ledge") and "DeadEnd", and a
    // node of an unknown type.
    std::vector<NodeSpec> Wall() {
        // A row holds child index, sibling index, type, move ID, callback and flags, with -1 for
        // no link. Node 1 has child 2 and sibling 3, whose sibling is 4, so nodes 1, 3 and 4 are
        // the root's children.
        return {{1, -1, "Climb", "Root", "", ""},
                {2, 3, "Shimmy", "Mid", "OnMid", "Axe on Back"},
                {-1, -1, "Ledge", "Top", "", "No Entry"},
                {-1, 4, "DeadEnd", "Dead", "", ""},
                {-1, -1, "Nowhere", "Lost", "", ""}};
    }

    /// Every move a step by its name: up for climbs and ledges, right for shimmies, back for drops.
    static bool NamedSteps(const char* move, Mat44* out) {
        *out = Mat44_Identity();
        // Names are compared with case, and one not listed, such as "ClimbF", "LedgeF" or "TurnF",
        // goes up. "LedgeB" goes down so that its inverse, which an exit ledge uses for its step,
        // is up again.
        const Vec4 step = std::strcmp(move, "ShimmyF") == 0  ? Vec4_Set(1, 0, 0, 1)
                          : std::strcmp(move, "DropF") == 0  ? Vec4_Set(0, 0, -1, 1)
                          : std::strcmp(move, "LedgeB") == 0 ? Vec4_Set(0, -1, 0, 1)
                                                             : Vec4_Set(0, 1, 0, 1);
        out->r[3] = step;
        return true;
    }
    /// The synch references as registered objects of a pool of the test's own.
    void MakeSynchReferences() {
        // A failed ASSERT returns from this helper only, not from the test that called it;
        // `synchPool` is then still false and TearDown leaves the pool alone.
        ASSERT_TRUE(GameObjectPool_CreateWithId(kSynchPool));
        synchPool = true;
        self = this;
        wypTraversePath_SetSynchFactory([](uint64_t) -> goGameObject* {
            goGameObject* o = self->MakeObject("Synch", Mat44_Identity());
            if (!GameObjectPool_Register(o, kSynchPool, nullptr)) return nullptr;
            self->synchObjects.push_back(o);
            return o;
        });
        wypTraversePathClient::CreateSynchReferences();
    }

    static constexpr int32_t kSynchPool = 27;
    static inline TraversePathTest* self = nullptr;
    bool synchPool = false;
    std::vector<goGameObject*> synchObjects;
    int made = 0;
};

// Each table breaks a rule of the node tree: a link is -1 or an index within the table, and a node
// is reached once. In the cycle, node 1's sibling is 2 and 2's sibling is 1; in the last row node
// 1 is the root's child and also the sibling of its own child 2.
TEST_F(TraversePathTest, ForgedNodeGraphsAreRefused) {
    struct Case {
        const char* what;
        std::vector<NodeSpec> nodes;
    } cases[] = {
        {"a child past the end", {{5, -1, "Climb", "", "", ""}}},
        {"an index below -1", {{-2, -1, "Climb", "", "", ""}}},
        {"a sibling cycle",
         {{1, -1, "Climb", "", "", ""}, {-1, 2, "Shimmy", "", "", ""}, {-1, 1, "Shimmy", "", "", ""}}},
        {"the root as a child", {{1, -1, "Climb", "", "", ""}, {0, -1, "Shimmy", "", "", ""}}},
        {"a node with two parents",
         {{1, -1, "Climb", "", "", ""}, {2, -1, "Shimmy", "", "", ""}, {-1, 1, "Ledge", "", "", ""}}},
    };
    for (const Case& c : cases) {
        wypTraversePathClient* path = Path(c.nodes);
        EXPECT_EQ(path->NodeCount(), 0) << c.what;
        // The forged nodes have empty move IDs, so a node left behind could be found by this
        // search.
        EXPECT_EQ(path->FindNodeByMoveID(""), -1) << c.what;
        path->SetNodeFlag(0, "No Entry"); // every later call is null-safe
        EXPECT_EQ(path->FindEntry(Vec4_Set(0, 0, 0, 1), true).node, -1);
    }
}

TEST_F(TraversePathTest, KindsFlagsLookupsAndCallbacks) {
    wypTraversePathClient* path = Path(Wall());
    ASSERT_EQ(path->NodeCount(), 5);
    EXPECT_EQ(path->nodes[3].kind, kPathNodeDeadEnd);
    EXPECT_EQ(path->nodes[4].kind, kPathNodeDeadEnd) << "an unknown type";
    EXPECT_EQ(path->NodeType(4), nullptr);
    EXPECT_EQ(path->nodes[2].flags, kPathFlagNoEntry);
    EXPECT_TRUE(path->HasNodeFlag(1, "axe on back"));
    path->ClearNodeFlag(1, "Axe on Back");
    EXPECT_FALSE(path->HasNodeFlag(1, "Axe on Back"));
    path->SetNodeFlag(1, "Limit Random Chooser");
    EXPECT_EQ(path->nodes[1].flags, kPathFlagLimitRandomChooser);
    path->SetNodeFlag(1, "Nothing");
    EXPECT_EQ(path->nodes[1].flags, kPathFlagLimitRandomChooser);
    EXPECT_EQ(path->FindNodeByMoveID("top"), 2);
    EXPECT_EQ(path->FindNodeByMoveID("Nope"), -1);

    // Static because a lambda without captures cannot refer to an ordinary local; cleared because
    // the contents would survive a second run of the test in the same process.
    static std::vector<std::string> calls;
    calls.clear();
    wypTraversePath_SetCallbackCaller([](goGameObject*, const char* text) { calls.emplace_back(text); });
    path->FireNodeCallback(1);
    path->FireNodeCallback(0); // empty: none
    path->FireNodeCallback(99);
    EXPECT_EQ(calls, std::vector<std::string>{"OnMid"});
}

TEST_F(TraversePathTest, WithoutAPlayerEveryTransformIsIdentityAndWithOneTheyChain) {
    wypTraversePathClient* still = Path(Wall());
    for (int32_t i = 0; i < still->NodeCount(); ++i) {
        EXPECT_TRUE(Mat44_IsIdentity(still->nodes[i].start)) << i;
        EXPECT_TRUE(Mat44_IsIdentity(still->nodes[i].end)) << i;
    }
    // Every move a 1 m step up; the exit's step is its backward move's inverse.
    wypTraversePath_SetRootMotion([](const char*, Mat44* out) {
        *out = Mat44_Identity();
        out->r[3] = Vec4_Set(0, 1, 0, 1);
        return true;
    });
    wypTraversePathClient* path = Path(Wall());
    EXPECT_EQ(path->nodes[0].kind, kPathNodeRoot);
    EXPECT_EQ(path->nodes[2].kind, kPathNodeExit);
    // The chain in y: the root runs from 0 to 1, its child starts where it ends and runs from 1 to
    // 2, and the exit starts at 2 and undoes one step, ending at 1.
    EXPECT_FLOAT_EQ(Vec4_GetY(path->nodes[0].end.r[3]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(path->nodes[1].start.r[3]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(path->nodes[1].end.r[3]), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(path->nodes[2].end.r[3]), 1.0f) << "an exit steps back down";

    // The entry: the root at its start, the exit at its end (unless it says "No Entry").
    TraversePathChoice at = path->FindEntry(Vec4_Set(0, 0, 0, 1), false);
    EXPECT_EQ(at.node, 0);
    EXPECT_EQ(at.goesUp, 1);
    EXPECT_STREQ(at.move, "ClimbF");
    path->ClearNodeFlag(2, "No Entry");
    // The point is 0.1 above the exit's end at y = 1 but 1.1 from the root's start, so the exit is
    // the nearer entry once its flag is cleared.
    at = path->FindEntry(Vec4_Set(0, 1.1f, 0, 1), false);
    EXPECT_EQ(at.node, 2);
    EXPECT_STREQ(at.move, "LedgeB");
    EXPECT_TRUE(path->IsNodeEntryMove(2, StringHash64NoCase("LedgeB")));
    EXPECT_TRUE(path->IsNodeMove(0, StringHash64NoCase("climbf")));
    EXPECT_FALSE(path->IsNodeMove(0, StringHash64NoCase("ShimmyF")));
}

TEST_F(TraversePathTest, TurningAroundTwiceRestoresEveryMatrix) {
    wypTraversePath_SetRootMotion([](const char*, Mat44* out) {
        *out = Mat44_Identity();
        // Three different non-zero offsets, so a mistake in one axis of the turned translation
        // shows up.
        out->r[3] = Vec4_Set(0.5f, 1, 0.25f, 1);
        return true;
    });
    wypTraversePathClient* path = Path({{1, -1, "Climb", "", "", ""}, {-1, -1, "Turn", "", "", ""}});
    ASSERT_EQ(path->NodeCount(), 2);
    const TraversePathNode before = path->nodes[1];
    wypTraversePathClient::ToggleTurnAround();
    path->ApplyTurnAround(1);
    EXPECT_FLOAT_EQ(Vec4_GetX(path->nodes[1].end.r[0]), -1.0f) << "a half turn about y";
    const TraversePathNode root = path->nodes[0];
    path->ApplyTurnAround(0);
    EXPECT_EQ(std::memcmp(&path->nodes[0].start, &root.start, sizeof(Mat44)), 0)
        << "a type without turn-around stays";
    wypTraversePathClient::ToggleTurnAround();
    path->ApplyTurnAround(1);
    // The comparison is bitwise, without tolerance: even -0 where 0 stood would fail. The way back
    // has to be exact, or repeated turning would drift.
    EXPECT_EQ(std::memcmp(&path->nodes[1].start, &before.start, sizeof(Mat44)), 0);
    EXPECT_EQ(std::memcmp(&path->nodes[1].end, &before.end, sizeof(Mat44)), 0);
}

// Root "Climb" (end 1 up) with children "Ledge" (pad 0, end 2 up, its child "Drop", pad 90) and
// "Shimmy" (pad 90, an exit 1 right).
TEST_F(TraversePathTest, ChooseNextScoresTheCurrentNodesMovesAgainstTheInput) {
    wypTraversePath_SetRootMotion(&NamedSteps);
    // Pad directions are degrees clockwise from up: 0 matches the input (0, 1) and 90 matches (1,
    // 0). They are read when choosing, not when the path is built, since changes further down take
    // effect on the same path.
    types.pathTypes[1].PadDirection = 90; // Shimmy
    types.pathTypes[3].PadDirection = 90; // Drop
    wypTraversePathClient* path = Path({{1, -1, "Climb", "", "", ""},
                                        {3, 2, "Ledge", "", "", ""},
                                        {-1, -1, "Shimmy", "", "", "Limit Random Chooser"},
                                        {-1, -1, "Drop", "", "", ""}});
    ASSERT_EQ(path->NodeCount(), 4);
    wypPathCreature creature;
    // The reference already stands at the root's end, so the missing synch references alone
    // account for the first empty choice.
    creature.reference.r[3] = Vec4_Set(0, 1, 0, 1);
    EXPECT_EQ(path->ChooseNext(&creature, 0, 0).node, -1) << "no synch reference: nothing";
    MakeSynchReferences();
    ASSERT_NE(wypTraversePathClient::GetSynchReference(0), nullptr);
    ASSERT_NE(wypTraversePathClient::GetSynchReference(8), nullptr);

    struct Case {
        const char* what;
        // The point picks the current node by its end, (0, 1) for the root and (0, 2) for the
        // ledge, and the input picks among its moves. Left is 90 degrees from the ledge's pad
        // direction and 180 from the shimmy's, so neither passes.
        float x, y;   // the reference point
        float hx, hy; // the input direction
        int32_t node;
        const char* move;
    } cases[] = {
        {"up: the ledge", 0, 1, 0, 1, 1, "LedgeF"},
        {"right: the shimmy (an exit's wider limit)", 0, 1, 1, 0, 2, "ShimmyF"},
        {"left: nothing passes", 0, 1, -1, 0, -1, nullptr},
        {"down the ledge: back through it", 0, 2, 0, -1, 1, "LedgeB"},
        {"right off the ledge: the drop", 0, 2, 1, 0, 3, "DropF"},
        {"at no node's end", 3, 3, 0, 1, -1, nullptr},
    };
    for (const Case& c : cases) {
        creature.reference.r[3] = Vec4_Set(c.x, c.y, 0, 1);
        creature.inputDirection = Vec4_Set(c.hx, c.hy, 0, 0);
        const TraversePathChoice choice = path->ChooseNext(&creature, 0, 0);
        EXPECT_EQ(choice.node, c.node) << c.what;
        if (c.move != nullptr && choice.move != nullptr) EXPECT_STREQ(choice.move, c.move) << c.what;
    }
    creature.reference.r[3] = Vec4_Set(0, 2, 0, 1);
    creature.inputDirection = Vec4_Set(0, -1, 0, 0);
    TraversePathChoice back = path->ChooseNext(&creature, 0, 0);
    // The ledge runs from y = 1 to y = 2, so going back swaps the two, and the angle is its pad
    // direction 0 turned by 180.
    EXPECT_FLOAT_EQ(Vec4_GetY(back.entry.r[3]), 2) << "backward: entered at the node's end";
    EXPECT_FLOAT_EQ(Vec4_GetY(back.exit.r[3]), 1);
    EXPECT_EQ(back.goesUp, 0);
    EXPECT_FLOAT_EQ(back.angle, 180);
    EXPECT_EQ(creature.candidateCount, 2) << "the ledge's own backward move and the drop's";
    // Node 3 stays disabled for the rest of the test; the later choices start at the root's end,
    // where nodes 1 and 2 are the candidates.
    path->SetNodeEnabled(3, 0);
    creature.inputDirection = Vec4_Set(1, 0, 0, 0);
    EXPECT_EQ(path->ChooseNext(&creature, 0, 0).node, -1) << "a disabled child is not offered";

    // Ties keep the first; the view ray runs from the camera to 1.5 up, 0.3 back of the entry.
    types.pathTypes[1].PadDirection = 0;
    static Vec4 looked;
    wypTraversePath_SetViewRay([](Vec4 to) {
        looked = to;
        return false;
    });
    creature.reference.r[3] = Vec4_Set(0, 1, 0, 1);
    creature.inputDirection = Vec4_Set(0, 1, 0, 0);
    // With the shimmy's pad direction now 0 as well, both children fit an upward input equally,
    // and node 1 comes first in the sibling chain.
    const TraversePathChoice tie = path->ChooseNext(&creature, 0, 0);
    EXPECT_EQ(tie.node, 1) << "an equal later score does not replace the best";
    EXPECT_EQ(creature.rootOrExit, 1) << "at the root";
    EXPECT_EQ(creature.viewClear, 0);
    EXPECT_FLOAT_EQ(Vec4_GetY(looked), 1 + 1.5f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(looked, 2), -0.3f);
    types.pathTypes[1].PadDirection = 90;
    creature.inputDirection = Vec4_Set(1, 0, 0, 0);
    EXPECT_EQ(path->ChooseNext(&creature, 0, 0).limitRandomChooser, 1);
}

TEST_F(TraversePathTest, ChooseNextReleasesOnlyWithoutABetterNearCandidate) {
    wypTraversePath_SetRootMotion(&NamedSteps);
    MakeSynchReferences();
    wypTraversePathClient* path = Path({{1, -1, "Climb", "", "", ""}, {-1, -1, "Ledge", "", "", ""}});
    wypPathCreature creature;
    creature.reference.r[3] = Vec4_Set(0, 1, 0, 1);
    struct Case {
        // The ledge's pad direction is 0, exactly along the input (0, 1). Arccos 0.95 is about
        // 18.2 degrees, so a pad angle of 30 (cosine 0.87) is too far from the ledge to be held by
        // it, while 15 (cosine 0.97) is near enough. At 90 the result simply follows `option`.
        float padAngle, hx, hy;
        uint8_t option, release;
    } cases[] = {
        {0, 0, 1, 0, 1},  // the pad along the input, no candidate better aligned
        {30, 0, 1, 0, 1}, // the ledge is better aligned but more than arccos 0.95 from the pad
        {15, 0, 1, 0, 0}, // better aligned and near the pad: held
        {90, 0, 1, 0, 0}, // the pad far from the input: the option
        {90, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        creature.inputDirection = Vec4_Set(c.hx, c.hy, 0, 0);
        EXPECT_EQ(path->ChooseNext(&creature, c.padAngle, c.option).release, c.release)
            << c.padAngle << " " << int(c.option);
    }
}

TEST_F(TraversePathTest, ChooseNextTurnsAroundWhenTheInputPointsDownThePath) {
    wypTraversePath_SetRootMotion(&NamedSteps);
    MakeSynchReferences();
    types.pathTypes[1].PadDirection = 90;
    wypTraversePathClient* path = Path({{1, -1, "Turn", "", "", ""}, {-1, -1, "Shimmy", "", "", ""}});
    wypPathCreature creature;
    creature.reference.r[3] = Vec4_Set(0, 1, 0, 1);
    // This input lies about 163 degrees from up: 17 from the turn's 180, but 73 from the shimmy's
    // 90. The angle returned is the move's own 180, not the input's.
    creature.inputDirection = Vec4_Set(0.3f, -1, 0, 0);
    const TraversePathChoice turn = path->ChooseNext(&creature, 0, 0);
    EXPECT_EQ(turn.node, 0);
    EXPECT_STREQ(turn.move, "TurnB");
    EXPECT_FLOAT_EQ(turn.angle, 180);
    EXPECT_TRUE(path->IsChoiceMove(turn, StringHash64NoCase("turnb")));
    EXPECT_FALSE(path->IsChoiceMove(turn, StringHash64NoCase("TurnF")));
    creature.inputDirection = Vec4_Set(1, 0, 0, 0);
    const TraversePathChoice along = path->ChooseNext(&creature, 0, 0);
    EXPECT_EQ(along.node, 1);
    EXPECT_FALSE(path->IsChoiceMove(along, StringHash64NoCase("ShimmyF"))) << "not a turn-around";
}

} // namespace
