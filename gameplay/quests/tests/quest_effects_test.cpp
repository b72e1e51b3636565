/*
 * Checks what quests do to the rest of the game when they change state: map and compass markers,
 * messages, banter, loot, trophies and listener hooks. A test describes its quests as records,
 * calls Load, drives them through the quest manager and compares the log of the recording host.
 * The records have to be complete before Load, and tests that look at markers build the map after
 * it. Taking the log also empties it, so each expected list covers just the steps since the last
 * take. The listener tests share one small quest tree and look at who is notified, in which order,
 * and how the registry copes with changes made from inside a hook.
 */
#include "gameplay/quests/tests/quest_test_base.h"

#include "gameplay/quests/tests/map_fixture.h"
#include "lua/lua_api.h"

#include <string>
#include <vector>

using questtest::Id;

namespace {

// The map member is the source data; the built map is the shared WorldMapData instance, which is
// filled only when a test calls BuildMap.
class QuestEffectsTest : public questtest::QuestTest {
protected:
    void BuildMap() { WorldMapData::Instance().Build(map.Source(questtest::SharedHeap())); }
    const MapToken* Marker(const char* name) {
        return WorldMapData::Instance().FindToken(kTokenKindMarker, Id(name));
    }

    questtest::MapFixture map;
    // Its address stands in for a player. It is there to be non-null and passed along, and must
    // not be read as a game object.
    uint8_t playerObject = 0;
};

TEST_F(QuestEffectsTest, EnteringStatesRunsTheEffectsInTheirOrder) {
    dc::tQuestInfo* root = fixture.Add("Main_Root");
    root->Flag = Id("MainQuest");
    root->ProgressGoal = 2;
    fixture.Markers(root, {"Marker_1", "Marker_3"});
    // The child hangs on the root's Activate trigger, so it starts while the root is still
    // activating. That is why both of its banter lines come before the root's active hook.
    dc::tQuestStateTrigger* activate = fixture.Children(root, kQS_Activate, {"Child"});
    // A message that counts for the quest itself shows the root's progress and goal, 0/2 in the
    // log.
    fixture.Messages(activate, {{11, 12, 13, kQCO_Self, kQMS_Journal, {}}});
    fixture.arena.Fill(activate->Loot, {dc::tQuestLoot{kQLT_Award, {}, Id("Award_Map"), Id("Wallet_Hero")}});
    fixture.arena.Fill(activate->Trophy, {dc::tQuestTrophy{7}});
    dc::tQuestStateTrigger* active = fixture.Trigger(root, kQS_Active);
    // The root has no parent, so a message that counts for the parent reads 0/0.
    fixture.Messages(active, {{21, 22, 23, kQCO_Parent, kQMS_Default, {}}});
    fixture.Add("Child")->ProgressGoal = 4;
    Load();
    BuildMap();
    // Without a player the award would be left out of the log.
    host.player = reinterpret_cast<goGameObject*>(&playerObject);
    // Gives the host names for the ids it will log. "Main_Root_Complete" is not among them, so its
    // line is expected through host.Name below.
    host.Know({"Main_Root", "Child", "Marker_1", "Marker_3", "Award_Map", "Wallet_Hero", "Main_Root_Activate",
               "Main_Root_Active", "Child_Activate", "Child_Active"});
    // Registered for the root alone, so the child's state changes add no hook lines.
    ASSERT_TRUE(quests.RegisterListener(5, Id("Main_Root")));

    ASSERT_TRUE(quests.StartQuest(Id("Main_Root")));
    // One StartQuest call takes the root through both Activate and Active. Within a state the hook
    // comes first, then banter, then messages, loot and trophy, then the children. The two
    // ClearCompassMarkersForQuest lines match the root's two markers.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{
                               // Activation: the fresh tracker takes the untracked state first.
                               "HideCompassMarkerForQuest Marker_1 main",
                               "HideCompassMarkerForQuest Marker_3 main",
                               "post Main_Root 3",
                               "hook 5 Handle_Quest_Activate Main_Root ",
                               "banter Main_Root_Activate",
                               "QuestStateChange Main_Root 1 h11 b12 c13 0/2 t3",
                               "award Award_Map Wallet_Hero Main_Root QuestLoot",
                               "trophy 7",
                               "banter Child_Activate",
                               "banter Child_Active",
                               // Then active: the root tracks its tree once per marker.
                               "hook 5 Handle_Quest_Active Main_Root ",
                               "banter Main_Root_Active",
                               "QuestStateChange Main_Root 2 h21 b22 c23 0/0 t0",
                               "ClearCompassMarkersForQuest main",
                               "ClearCompassMarkersForQuest main",
                           }));
    EXPECT_EQ(quests.GetCurrentMainQuest(), Id("Main_Root"));
    EXPECT_EQ(Q("Child").state, kQS_Active);
    EXPECT_TRUE(quests.IsObjectiveTracked(Id("Child"))) << "tracking the root tracked the tree";
    // Read before the map's Update: the quest has left its change on the marker as a pending
    // state.
    for (const char* marker : {"Marker_1", "Marker_3"}) {
        EXPECT_EQ(Marker(marker)->pendingFlag, 1) << marker;
        EXPECT_EQ(Marker(marker)->pendingState, kDiscovered) << marker;
    }

    WorldMapData::Instance().Update();
    // Progress is written straight to the goal, 4 of 4, so the goal is met without running any
    // increment effects.
    Q("Child").progress = 4;
    ASSERT_TRUE(quests.ProposeQuestState(Id("Child"), kQS_Complete, 0));
    // Drops the child's own completion, leaving the root's for the list below.
    host.Take();
    Q("Main_Root").progress = 2;
    ASSERT_TRUE(quests.ProposeQuestCompleted(Id("Main_Root")));
    // Two passes over two markers give four hide lines. The root has no Complete trigger, so there
    // is no message, loot or trophy here.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{
                               "clear Main_Root 3",
                               "hook 5 Handle_Quest_Complete Main_Root ",
                               "banter " + host.Name(StringHash64NoCase("Main_Root_Complete")),
                               // Hidden on the map and untracked: every objective's markers go.
                               "HideCompassMarkerForQuest Marker_1 main",
                               "HideCompassMarkerForQuest Marker_3 main",
                               "HideCompassMarkerForQuest Marker_1 main",
                               "HideCompassMarkerForQuest Marker_3 main",
                           }));
    for (const char* marker : {"Marker_1", "Marker_3"})
        EXPECT_EQ(Marker(marker)->pendingState, kUndiscovered) << marker;
    // Completing the root took away the last tracker as well.
    EXPECT_EQ(quests.FirstTracker(), nullptr);
}

TEST_F(QuestEffectsTest, ASideQuestUnderAnUntrackedParentShowsItsMarkersWithoutTrackingItself) {
    fixture.Children(fixture.Add("Side_Root"), kQS_Active, {"Side_Step"});
    fixture.Markers(fixture.Add("Side_Step"), {"Marker_2"});
    Load();
    BuildMap();
    quests.StartQuest(Id("Side_Root"));
    // Showing a marker does not depend on tracking: the step's marker is discovered although
    // neither the step nor its parent is tracked.
    EXPECT_EQ(Marker("Marker_2")->pendingState, kDiscovered);
    EXPECT_FALSE(quests.IsObjectiveTracked(Id("Side_Step")));
    EXPECT_TRUE(quests.SetObjectiveTracked(Id("Side_Root"), true));
    // Back to inactive first, so that StartQuest enters the states anew, this time under a tracked
    // parent.
    quests.ProposeQuestState(Id("Side_Step"), kQS_Inactive, 0);
    quests.StartQuest(Id("Side_Step"));
    EXPECT_TRUE(quests.IsObjectiveTracked(Id("Side_Step"))) << "now its parent is tracked";
}

TEST_F(QuestEffectsTest, MessagesCountForThemselvesTheirParentOrNobody) {
    dc::tQuestInfo* parent = fixture.Add("Counted_Parent");
    parent->ProgressGoal = 9;
    fixture.Children(parent, kQS_Active, {"Counted"});
    dc::tQuestInfo* child = fixture.Add("Counted");
    child->ProgressGoal = 3;
    dc::tQuestStateTrigger* trigger = fixture.Trigger(child, kQS_Increment);
    // The four messages differ in their header and in whose count they carry, so h1 to h4 in the
    // log identify them.
    fixture.Messages(trigger, {{1, 0, 0, kQCO_Self, 0, {}},
                               {2, 0, 0, kQCO_Parent, 0, {}},
                               {3, 0, 0, kQCO_None, 0, {}},
                               {4, 0, 0, kQCO_PlayerCounter, 0, {}}});
    Load();
    quests.StartQuest(Id("Counted_Parent"));
    // A value of its own for the parent, so that 6/9 cannot be mistaken for the child's 1/3.
    Q("Counted_Parent").progress = 6;
    host.Take();
    quests.IncrementQuestProgress(Id("Counted"), 1);
    // The child's count already reads 1/3, so messages go out after the progress is raised. The
    // parent stays at 6: a child's increment does not count for it. The last two kinds carry 0/0.
    EXPECT_EQ(host.Matching("QuestStateChange"),
              (std::vector<std::string>{"QuestStateChange Counted 3 h1 b0 c0 1/3 t0",
                                        "QuestStateChange Counted 3 h2 b0 c0 6/9 t0",
                                        "QuestStateChange Counted 3 h3 b0 c0 0/0 t0",
                                        "QuestStateChange Counted 3 h4 b0 c0 0/0 t0"}));
}

TEST_F(QuestEffectsTest, TheStateChangeMessageSetsItsEightKeysInOrder) {
    lua_State* L = luaL_newstate();
    // The snippets need the standard libraries, table.concat among them.
    luaL_openlibs(L);
    // A proxy whose __newindex notes each key as it is set.
    luaL_dostring(L, "keys = {} proxy = setmetatable({}, {__newindex = function(t, k, v) "
                     "keys[#keys + 1] = k .. '=' .. tostring(v) .. ':' .. type(v) end})");
    // The handler never stores the key in the proxy, which therefore stays empty; __newindex fires
    // for absent keys, so each assignment is noted, even a repeated one.
    lua_getglobal(L, "proxy");
    QuestStateChangeMessage message("Quest_A", kQS_Complete);
    message.header = 1;
    message.body = 2;
    message.category = 3;
    message.goal = 4;
    message.count = 5;
    message.messageType = 6;
    EXPECT_STREQ(message.GetName(), "QuestStateChange");
    // The index is relative to the top, where the proxy lies. FillTable has to leave the stack as
    // it found it, or the pop below would remove something else.
    message.FillTable(L, -1);
    lua_pop(L, 1);
    luaL_dostring(L, "return table.concat(keys, ' ')");
    // The quest travels as its name and the other seven values as numbers. The dostring above
    // leaves its returned string on top of the stack.
    EXPECT_STREQ(lua_tostring(L, -1), "Quest=Quest_A:string State=4:number Header=1:number Body=2:number "
                                      "Category=3:number QuestGoal=4:number QuestCount=5:number "
                                      "MessageType=6:number");
    lua_close(L);
}

TEST_F(QuestEffectsTest, LootGoesToThePlayerAndTheAwardsAreListed) {
    dc::tQuestInfo* info = fixture.Add("Looted");
    dc::tQuestStateTrigger* trigger = fixture.Trigger(info, kQS_Active);
    // Five entries yield three gifts: the condition with id 0 and the entry of unknown type 9 are
    // passed over without a log line.
    fixture.arena.Fill(trigger->Loot, {dc::tQuestLoot{kQLT_Award, {}, Id("Award_Gold"), Id("Wallet_Hero")},
                                       dc::tQuestLoot{kQLT_Condition, {}, 0, Id("Wallet_Hero")},
                                       dc::tQuestLoot{kQLT_Condition, {}, Id("Cond_Axe"), Id("Wallet_Hero")},
                                       dc::tQuestLoot{kQLT_ConditionSet, {}, Id("Set_Armour"), 0},
                                       dc::tQuestLoot{9, {}, Id("Award_Gold"), 0}});
    dc::tQuestStateTrigger* later = fixture.Trigger(info, kQS_Complete);
    // Sits on another state's trigger, so GiveLoot on the first trigger does not touch it while
    // GetLootInfo still lists it.
    fixture.arena.Fill(later->Loot, {dc::tQuestLoot{kQLT_Award, {}, Id("Award_Missing"), 0}});
    Load();
    host.Know({"Award_Gold", "Wallet_Hero", "Cond_Axe", "Set_Armour", "Award_Missing"});
    // Called directly, without a state change, so the log holds loot lines and nothing else.
    Q("Looted").GiveLoot(*trigger);
    EXPECT_TRUE(host.Take().empty()) << "no player, no loot";
    host.player = reinterpret_cast<goGameObject*>(&playerObject);
    Q("Looted").GiveLoot(*trigger);
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"award Award_Gold Wallet_Hero Looted QuestLoot",
                                                     "condition Cond_Axe Wallet_Hero Looted",
                                                     "condition set Set_Armour 0000000000000000 Looted"}));

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Returns the number of Lua results, as a Lua C function does; the one result is the table on
    // top of the stack, which the next line pops into a global.
    ASSERT_EQ(Q("Looted").GetLootInfo(L), 1);
    lua_setglobal(L, "loot");
    luaL_dostring(L, "local out = {} for i, v in ipairs(loot) do out[i] = v.LamsID .. ',' .. v.Min .. ',' .. "
                     "v.Max end return table.concat(out, ' ')");
    // The host double answers with the low byte of the award's id as the text id, and 1 to 5 as
    // the amounts. Conditions and the type 9 entry are not listed, so two awards remain, one from
    // each trigger.
    const std::string expected = std::to_string(int32_t(Id("Award_Gold") & 0xFF)) + ",1,5 -1,-1,-1";
    EXPECT_EQ(lua_tostring(L, -1), expected) << "awards of every trigger; a missing award reads -1";
    lua_close(L);
}

// The tree is Heard_Root with Heard beneath it, and Other stands apart. Nothing is started in
// SetUp, so tests can notify by hand or start the quests themselves.
class QuestListenerTest : public questtest::QuestTest {
protected:
    void SetUp() override {
        QuestTest::SetUp();
        fixture.Children(fixture.Add("Heard_Root"), kQS_Active, {"Heard"});
        fixture.Add("Heard");
        fixture.Add("Other");
        Load();
    }
};

TEST_F(QuestListenerTest, TheRegistryKeepsOnePairAndRefusesTheTwoHundredFiftySeventh) {
    EXPECT_TRUE(quests.RegisterListener(1, Id("Heard")));
    // Registering a known pair succeeds without adding an entry, so callers need not check first.
    EXPECT_TRUE(quests.RegisterListener(1, Id("Heard"))) << "already there";
    EXPECT_EQ(quests.ListenerCount(), 1);
    // A quest that was not loaded is refused, even with plenty of room.
    EXPECT_FALSE(quests.RegisterListener(1, Id("Nobody")));
    EXPECT_TRUE(quests.HasListener(1, Id("Heard")));
    EXPECT_FALSE(quests.HasListener(1, Id("Other")));
    // Objects 2 to 256 add 255 pairs to the one already there, which makes 256. Even objects
    // listen to Heard and odd ones to Other, so 8 is a Heard listener and 9 is not.
    for (uint64_t object = 2; object <= 256; ++object)
        ASSERT_TRUE(quests.RegisterListener(object, object % 2 == 0 ? Id("Heard") : Id("Other"))) << object;
    EXPECT_FALSE(quests.RegisterListener(300, Id("Heard"))) << "the 257th";
    quests.UnregisterListener(8, Id("Heard"));
    EXPECT_TRUE(quests.RegisterListener(300, Id("Heard"))) << "the recount before the room test frees the entry";
    EXPECT_FALSE(quests.HasListener(8, Id("Heard")));
    EXPECT_FALSE(quests.RegisterListener(301, Id("Heard"))) << "full again";
    // Both the object and the quest have to match for an entry to go.
    quests.UnregisterListener(9, Id("Heard")); // registered for "Other": nothing
    EXPECT_TRUE(quests.HasListener(9, Id("Other")));
    EXPECT_EQ(quests.ListenerCount(), 256);
}

TEST_F(QuestListenerTest, ListenersHearTheQuestAndItsRootAndGoneObjectsAreRemoved) {
    // Registered in falling order so that the log can show that listeners are called in order of
    // registration and not by object id.
    for (uint64_t object : {4, 3, 2}) quests.RegisterListener(object, Id("Heard"));
    quests.RegisterListener(7, Id("Heard_Root"));
    // The return value says whether the object still exists; false makes the registry drop that
    // entry. Object 3 is logged before it answers, so its call still shows in the list.
    host.listener = [&](uint64_t object, const char* hook, const char* quest, const char* root) {
        host.Log(std::to_string(object) + " " + hook + " " + quest + " '" + root + "'");
        return object != 3; // the object of 3 is gone
    };
    // The result tells whether anyone was listening: Other has no listener and id 0 is no quest,
    // so both give false below.
    EXPECT_TRUE(quests.NotifyListeners(Id("Heard"), "Handle_Quest_Test"));
    EXPECT_TRUE(quests.NotifyListeners(Id("Heard_Root"), "Handle_Quest_Test"));
    EXPECT_FALSE(quests.NotifyListeners(Id("Other"), "Handle_Quest_Test"));
    EXPECT_FALSE(quests.NotifyListeners(0, "Handle_Quest_Test"));
    // The fourth field is the root's name and is empty when the quest is itself the root.
    // Notifying Heard does not reach object 7, which listens to the root alone.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"4 Handle_Quest_Test Heard 'Heard_Root'",
                                                     "3 Handle_Quest_Test Heard 'Heard_Root'",
                                                     "2 Handle_Quest_Test Heard 'Heard_Root'",
                                                     "7 Handle_Quest_Test Heard_Root ''"}));
    EXPECT_FALSE(quests.HasListener(3, Id("Heard")));
    // Four entries less the gone object 3.
    EXPECT_EQ(quests.ListenerCount(), 3);
}

// Guards the walk over the registry against changes made by the hooks it calls: an entry removed,
// one added, and a nested notification that sorts the entries.
TEST_F(QuestListenerTest, AHookThatUnregistersItselfAndProposesStatesSkipsAndRepeatsNoOne) {
    for (uint64_t object : {1, 2, 3}) quests.RegisterListener(object, Id("Heard"));
    quests.RegisterListener(9, Id("Other"));
    host.listener = [&](uint64_t object, const char* hook, const char*, const char*) {
        host.Log(std::to_string(object) + " " + hook);
        // Heard's Activate hook comes first and is just logged, so the registry changes once, in
        // the middle of the Active round.
        if (object == 1 && std::string(hook) == "Handle_Quest_Active") {
            quests.UnregisterListener(1, Id("Heard"));
            quests.RegisterListener(4, Id("Heard"));
            // Another quest's notification sorts the registry under the outer loop.
            quests.StartQuest(Id("Other"));
        }
        return true;
    };
    // Heard is a child of the root's Active state, so starting the root starts it too.
    quests.StartQuest(Id("Heard_Root"));
    const std::vector<std::string> heard = host.Matching("");
    std::vector<std::string> active;
    // Keeps the Active hooks alone, as the log also holds those for Activate.
    for (const std::string& line : heard)
        if (line.find("Handle_Quest_Active") != std::string::npos) active.push_back(line);
    // Object 9 stands second because Other is started from inside object 1's hook. Then 2 and 3
    // follow once each, despite the removal and the sort. Object 4, added during the round, is not
    // called in it but stays registered for the next.
    EXPECT_EQ(active, (std::vector<std::string>{"1 Handle_Quest_Active", "9 Handle_Quest_Active",
                                                "2 Handle_Quest_Active", "3 Handle_Quest_Active"}));
    EXPECT_FALSE(quests.HasListener(1, Id("Heard")));
    EXPECT_TRUE(quests.HasListener(4, Id("Heard")));
}

} // namespace
