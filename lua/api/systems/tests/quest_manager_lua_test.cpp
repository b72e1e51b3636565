// The "QuestManager" module over the sample's quests: state names matched exactly, neutral
// answers for unknown quests, the tree listings and the tracked markers' compass calls.
#include "gameplay/quests/tests/quest_test_base.h"
#include "lua/api/systems/tests/systems_lua.h"

#include <gtest/gtest.h>

namespace {

using questtest::Id;

// Runs QuestManager calls on the sample quests and checks both the returned text and the calls
// that reach the host. SetUp lets the base class prepare, adds the sample, edits two text ids and
// then loads, so the edits are part of what is loaded. Quest state carries over from one chunk to
// the next inside a test, which makes the order of the checks matter: a later answer rests on the
// proposals made before it.
class QuestManagerLuaTest : public questtest::QuestTest {
protected:
    void SetUp() override {
        QuestTest::SetUp();
        fixture.AddSampleQuests();
        // Entry 4 is Labor_Kill_Wolves: its description and reward calls answer 2005 and 3005
        // below. The values must be in place before Load.
        fixture.infos[4]->DescriptionLams = 2005;
        fixture.infos[4]->RewardLams = 3005;
        Load();
        host.Know({"Marker_Shrine", "Marker_Camp", "Marker_Den"});
    }
    std::string Run(const std::string& script) { return lua.Run(script); }

    systemstest::SystemsLua lua;
};

// A state name in the wrong case is not an error. 'active' still answers true, but the quest stays
// Inactive, while 'Active' moves it to state 2. A nil name does raise.
TEST_F(QuestManagerLuaTest, StateNamesAreMatchedExactlyAndIncrementsCarryTheirAmount) {
    EXPECT_EQ(Run("return QuestManager.ProposeQuestState('Labor_Kill_Wolves', 'active'), "
                  "QuestManager.GetQuestState('Labor_Kill_Wolves')"),
              "true,Inactive")
        << "\"kQS_active\" names no state: inactive is proposed";
    EXPECT_EQ(Run("return QuestManager.ProposeQuestState('Labor_Kill_Wolves', 'Active'), "
                  "QuestManager.GetQuestStateInt('Labor_Kill_Wolves')"),
              "true,2");
    // The two ways to add progress work on the same counter: 2 from the proposal and 1 from the
    // increment give 3 of 5. The next increment of 2 reaches the goal of 5, and that alone turns
    // the quest Complete.
    EXPECT_EQ(Run("QuestManager.ProposeQuestState('Labor_Kill_Wolves', 'Increment', 2) "
                  "QuestManager.IncrementQuestProgress('Labor_Kill_Wolves', 1) "
                  "return QuestManager.GetQuestProgressAndGoal('Labor_Kill_Wolves')"),
              "true,3,5");
    EXPECT_EQ(Run("return QuestManager.IncrementQuestProgress('Labor_Kill_Wolves', 2), "
                  "QuestManager.GetQuestState('Labor_Kill_Wolves'), QuestManager.QuestHasFlag('Labor_Kill_Wolves', "
                  "'labor_kill')"),
              "true,Complete,true");
    EXPECT_EQ(Run("return QuestManager.ProposeQuestState('Labor_Kill_Wolves', nil)"),
              "error: bad argument #2 to 'ProposeQuestState' (string expected, got nil)");
}

// An empty answer means that no nil came back, since Run would print it as "nil". "false," is two
// results, the second an empty string. GetCompletionIndex gives 0 for an unknown quest, but
// 4294967295, the largest 32-bit unsigned value, for the known Quest_Main_Step01.
TEST_F(QuestManagerLuaTest, UnknownQuestsAnswerNeutralValuesAndTextIdsComeInTheirPairs) {
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"GetQuestState('Nope')", "Inactive"},
        {"GetQuestStateInt('Nope')", "0"},
        {"GetQuestProgressAndGoal('Nope')", "false,0,0"},
        {"StartQuest('Nope')", "false"},
        {"ProposeQuestCompleted('Nope')", "false"},
        {"TrackQuest('Nope')", "false"},
        {"GetQuestTitleLams('Nope')", "0,0"},
        {"GetQuestRewardLams('Nope')", "0"},
        {"GetQuestLoot('Nope')", ""},
        {"GetTrackingInfo('Nope')", ""},
        {"#QuestManager.GetChildrenQuestIds('Nope')", "0"},
        {"FindQuestForMarker('Nowhere')", "false,"},
        {"GetCompletionIndex('Nope')", "0"},
        {"GetQuestTitleLams('Labor_Kill_Wolves')", "1005,1005"},
        {"GetQuestDescriptionLams('Labor_Kill_Wolves')", "2005,2005"},
        {"GetQuestRewardLams('Labor_Kill_Wolves')", "3005"},
        {"FindQuestForMarker('marker_den')", "true,Labor_Kill_Wolves"},
        {"GetCompletionIndex('Quest_Main_Step01')", "4294967295"},
    };
    for (const auto& c : cases) {
        // Lua's length operator has to stand before the whole expression, so a row that starts
        // with '#' already names the module and gets no prefix.
        const std::string call = c.call[0] == '#' ? c.call : std::string("QuestManager.") + c.call;
        EXPECT_EQ(Run("return " + call), c.answer) << c.call;
    }
    EXPECT_EQ(Run("return QuestManager.FindQuestForMarker()"),
              "error: Failed to unbox argument 1 as a string hash during method call -- got a '(no argument)' instead");
}

TEST_F(QuestManagerLuaTest, TheTreeIsListedRootFirstAndTrackedMarkersGoToTheCompass) {
    // The rest of the test reads the tree this call activates, so a failure here ends the test.
    ASSERT_EQ(Run("return QuestManager.StartQuest('Quest_Main_Parent')"), "true");
    EXPECT_EQ(Run("return table.concat(QuestManager.GetActiveRootQuestIds(), ' ')"), "Quest_Main_Parent");
    EXPECT_EQ(Run("return table.concat(QuestManager.GetChildrenQuestIds('Quest_Main_Parent'), ' ')"),
              "Quest_Main_Objective01 Quest_Main_Optional01");
    // Depth first, with the level counted from the root at 0: the step at level 2 follows its
    // objective and comes before the optional quest at level 1. GetChildrenQuestIds above leaves
    // the step out, as it lists direct children.
    EXPECT_EQ(Run("local out = {} "
                  "for _, e in ipairs(QuestManager.GetInOrderActiveQuestIds()) do out[#out + 1] = e.questId .. '@' .. e.level end "
                  "return table.concat(out, ' ')"),
              "Quest_Main_Parent@0 Quest_Main_Objective01@1 Quest_Main_Step01@2 Quest_Main_Optional01@1");
    EXPECT_EQ(Run("return QuestManager.IsActiveRootQuestId('Quest_Main_Parent'), "
                  "QuestManager.IsActiveRootQuestId('Quest_Main_Objective01')"),
              "true,false");
    host.Take();
    EXPECT_EQ(Run("return QuestManager.TrackQuest('Quest_Main_Parent')"), "true");
    // Asking about a step answers for its whole tree: the root's name and the same four quests
    // that the ordered listing gave.
    EXPECT_EQ(Run("QuestManager.AddMarkersToCompass('Quest_Main_Parent') "
                  "local info = QuestManager.GetTrackingInfo('Quest_Main_Step01') "
                  "return info.RootQuest, #info.Quests"),
              "Quest_Main_Parent,4");
    const std::vector<std::string> shown = host.Matching("ShowCompassMarkerForQuest");
    // Fatal because front() on an empty vector is undefined.
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.front().find("Marker_Shrine"), std::string::npos) << shown.front();
}

} // namespace
