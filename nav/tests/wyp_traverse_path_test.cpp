// Traverse paths: flag names by case-insensitive prefix without trimming, node kinds (root,
// exit, dead end, an unknown type as a dead end), forged node graphs refused, identity transforms
// without a player and chained root motion with one, the entry search, move identity, node
// lookups and callbacks, and turning around twice restoring every matrix.
#include "nav/tests/wyp_traverse_fixture.h"

#include <cmath>

namespace {

using navtest::TraverseTest;

TEST(TraversePathFlags, PiecesMatchByPrefixCaseInsensitivelyWithoutTrimming) {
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
    wypTraversePathClient* Path(const std::vector<NodeSpec>& specs) {
        char name[16];
        std::snprintf(name, sizeof name, "Path%d", made++);
        return static_cast<wypTraversePathClient*>(Client(name, navtest::PathRecordBytes(specs), nullptr));
    }
    void TearDown() override {
        wypTraversePath_SetRootMotion(nullptr);
        wypTraversePath_SetCallbackCaller(nullptr);
        PathTurnedAround = 0;
        TraverseTest::TearDown();
    }
    // Root "Climb" with children "Shimmy" (then its child, the exit "Ledge") and "DeadEnd", and a
    // node of an unknown type.
    std::vector<NodeSpec> Wall() {
        return {{1, -1, "Climb", "Root", "", ""},
                {2, 3, "Shimmy", "Mid", "OnMid", "Axe on Back"},
                {-1, -1, "Ledge", "Top", "", "No Entry"},
                {-1, 4, "DeadEnd", "Dead", "", ""},
                {-1, -1, "Nowhere", "Lost", "", ""}};
    }

    int made = 0;
};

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
    EXPECT_EQ(std::memcmp(&path->nodes[1].start, &before.start, sizeof(Mat44)), 0);
    EXPECT_EQ(std::memcmp(&path->nodes[1].end, &before.end, sizeof(Mat44)), 0);
}

} // namespace
