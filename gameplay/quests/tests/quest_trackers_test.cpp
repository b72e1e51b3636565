/*
 * Checks how the manager keeps trackers, the per-tree lists of objectives with a tracked flag, and
 * what they send to the compass, to Lua and to a byte buffer. The fixture puts one tree of three
 * objectives into a tracker, untracked at first, and the tests change flags or remove entries. The
 * compass calls are read back from the recording host, where Take also empties the record, so each
 * expectation covers only the calls since the last Take.
 */
#include "gameplay/quests/tests/quest_test_base.h"

#include "lua/lua_api.h"

#include <string>
#include <vector>

using questtest::Id;

namespace {

// A main tree: Tree_Root (marker M_Root) with the steps Tree_A (M_A1, M_A2) and Tree_B (no
// markers); a side quest Loose of another tree.
class QuestTrackerTest : public questtest::QuestTest {
protected:
    void SetUp() override {
        QuestTest::SetUp();
        dc::tQuestInfo* root = fixture.Add("Tree_Root");
        root->Flag = Id("MainQuest");
        fixture.Markers(root, {"M_Root"});
        fixture.Children(root, kQS_Active, {"Tree_A", "Tree_B"});
        fixture.Markers(fixture.Add("Tree_A"), {"M_A1", "M_A2"});
        fixture.Add("Tree_B");
        fixture.Add("Loose");
        Load();
        host.Know({"M_Root", "M_A1", "M_A2"});
        // The root goes in first, then the steps, and the Lua table and the written bytes list
        // them in this order. Objectives are added without starting the quests.
        for (const char* name : {"Tree_Root", "Tree_A", "Tree_B"}) ASSERT_TRUE(quests.AddObjective(Id(name)));
    }
};

TEST_F(QuestTrackerTest, TrackingTheRootTracksTheTreeAndUntrackingHidesEachOnesMarkers) {
    ASSERT_TRUE(quests.SetObjectiveTracked(Id("Tree_Root"), true));
    EXPECT_EQ(host.Take(), std::vector<std::string>{"ClearCompassMarkersForQuest main"});
    for (const char* name : {"Tree_Root", "Tree_A", "Tree_B"})
        EXPECT_TRUE(quests.IsObjectiveTracked(Id(name)));

    // Naming any quest of the tree shows the markers of all its tracked objectives. Tree_B has
    // none itself, yet the root's and Tree_A's appear.
    quests.ShowTrackedMarkers(Id("Tree_B"));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"ShowCompassMarkerForQuest M_Root main",
                                                     "ShowCompassMarkerForQuest M_A1 side",
                                                     "ShowCompassMarkerForQuest M_A2 side"}));
    ASSERT_TRUE(quests.SetObjectiveTracked(Id("Tree_A"), false));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"HideCompassMarkerForQuest M_A1 side",
                                                     "HideCompassMarkerForQuest M_A2 side"}));
    quests.ShowAllTrackedMarkers();
    EXPECT_EQ(host.Take(), std::vector<std::string>{"ShowCompassMarkerForQuest M_Root main"});

    // Untracking the root covers the whole tree and hides Tree_A's markers again, although Tree_A
    // was already untracked above.
    ASSERT_TRUE(quests.SetObjectiveTracked(Id("Tree_Root"), false));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"HideCompassMarkerForQuest M_Root main",
                                                     "HideCompassMarkerForQuest M_A1 side",
                                                     "HideCompassMarkerForQuest M_A2 side"}));
    EXPECT_FALSE(quests.IsObjectiveTracked(Id("Tree_B")));
    EXPECT_FALSE(quests.SetObjectiveTracked(Id("Loose"), true)) << "a tree that was never started";
    EXPECT_FALSE(quests.SetObjectiveTracked(Id("Nobody"), true));
}

TEST_F(QuestTrackerTest, AQuestNotListedInItsTrackerCannotBeTracked) {
    // Removal takes the quest out of the list, so a second removal fails and there is no entry
    // left whose flag could be set.
    ASSERT_TRUE(quests.RemoveObjective(Id("Tree_B")));
    EXPECT_FALSE(quests.RemoveObjective(Id("Tree_B")));
    EXPECT_FALSE(quests.SetObjectiveTracked(Id("Tree_B"), true));
    EXPECT_FALSE(quests.IsObjectiveTracked(Id("Tree_B")));
    EXPECT_EQ(quests.FindTracker(Id("Tree_B")), quests.FirstTracker()) << "the tree still has its tracker";
}

TEST_F(QuestTrackerTest, WhileRestoringTrackingChangesFlagsAndTellsTheUserInterfaceNothing) {
    quests.SetFlags(kQuestRestoring);
    ASSERT_TRUE(quests.SetObjectiveTracked(Id("Tree_Root"), true));
    EXPECT_TRUE(quests.IsObjectiveTracked(Id("Tree_A")));
    quests.ShowTrackedMarkers(Id("Tree_A"));
    quests.ShowAllTrackedMarkers();
    ASSERT_TRUE(quests.SetObjectiveTracked(Id("Tree_A"), false));
    // Tree_Root is tracked and has a marker, so outside a restore this removal would record a hide
    // call.
    ASSERT_TRUE(quests.RemoveObjective(Id("Tree_Root")));
    EXPECT_TRUE(host.Take().empty());
    quests.SetFlags(0);
    ASSERT_TRUE(quests.RemoveObjective(Id("Tree_B")));
    EXPECT_TRUE(host.Take().empty()) << "a quest without markers has nothing to hide";
}

TEST_F(QuestTrackerTest, RemovingATrackedObjectiveHidesItsMarkersAndRemovingTheTrackerEmptiesIt) {
    ASSERT_TRUE(quests.SetObjectiveTracked(Id("Tree_A"), true));
    host.Take();
    ASSERT_TRUE(quests.RemoveObjective(Id("Tree_A")));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"HideCompassMarkerForQuest M_A1 side",
                                                     "HideCompassMarkerForQuest M_A2 side"}));
    // Any quest of the tree names the tracker, and the whole tracker goes, with the objectives
    // still in it.
    ASSERT_TRUE(quests.RemoveTracker(Id("Tree_B")));
    EXPECT_EQ(quests.FirstTracker(), nullptr);
    EXPECT_FALSE(quests.RemoveTracker(Id("Tree_B")));
    EXPECT_TRUE(quests.AddObjective(Id("Loose")));
    EXPECT_TRUE(quests.AddObjective(Id("Tree_A")));
    // Loose made the first tracker. Adding Tree_A then made a new one for its tree, filed under
    // the root although the root was not added.
    EXPECT_EQ(quests.FirstTracker()->next->rootId, Id("Tree_Root")) << "new trackers go at the end";
}

TEST_F(QuestTrackerTest, TheTrackingInfoListsTheObjectivesWithMarkersOnlyWhereThereAreSome) {
    quests.SetObjectiveTracked(Id("Tree_A"), true);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The result is the number of values pushed: a tree without a tracker pushes nothing, not even
    // nil.
    EXPECT_EQ(quests.GetTrackingInfo(Id("Loose"), L), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(quests.GetTrackingInfo(Id("Tree_B"), L), 1);
    lua_setglobal(L, "info");
    // The script flattens the table into the root's name followed by id, tracked flag and marker
    // count for each quest, so one string comparison covers contents and order. Tree_B has to lack
    // the Markers field; an empty table would print 0.
    luaL_dostring(L, "local out = {info.RootQuest} for _, q in ipairs(info.Quests) do "
                     "out[#out + 1] = q.QuestId .. ':' .. tostring(q.IsActive) .. ':' .. "
                     "(q.Markers and #q.Markers or 'none') end return table.concat(out, ' ')");
    EXPECT_STREQ(lua_tostring(L, -1), "Tree_Root Tree_Root:false:1 Tree_A:true:2 Tree_B:false:none");
    luaL_dostring(L, "return type(info.Quests[2].Markers[1])");
    EXPECT_STREQ(lua_tostring(L, -1), "userdata") << "marker ids are large integers";
    lua_close(L);
}

TEST_F(QuestTrackerTest, ATrackerOfThreeObjectivesWritesThirtyNineBytes) {
    quests.SetObjectiveTracked(Id("Tree_A"), true);
    const QuestTracker* tracker = quests.FirstTracker();
    // 8 bytes of root id, 4 of count and 9 for each of the three objectives: 8 + 4 + 27 = 39.
    ASSERT_EQ(tracker->WriteSize(), 39u);
    std::vector<uint8_t> bytes(39);
    ASSERT_EQ(tracker->Write(bytes.data()), 39u);
    std::vector<uint8_t> expected;
    // Spells out the lowest byte first whatever the machine's byte order, so the test fixes the
    // written layout itself.
    auto put = [&](uint64_t value, int count) {
        for (int i = 0; i < count; ++i) expected.push_back(uint8_t(value >> (8 * i)));
    };
    put(Id("Tree_Root"), 8);
    put(3, 4);
    for (const auto& [name, tracked] : {std::pair{"Tree_Root", 0}, {"Tree_A", 1}, {"Tree_B", 0}}) {
        put(Id(name), 8);
        // The tracked flag takes a single byte after each id, and only Tree_A has it set.
        put(uint64_t(tracked), 1);
    }
    EXPECT_EQ(bytes, expected);
}

} // namespace
