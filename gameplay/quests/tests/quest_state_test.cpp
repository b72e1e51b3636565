/*
 * Drives quest state changes through the real quest manager, with a recording host noting the
 * calls that go out. A test adds quest infos to the fixture, calls Load, puts quests in a starting
 * state with StartQuest or by writing fields through Set, then proposes a state. The expectations
 * cover the proposal's answer, the quest's state, outcome and progress, the completion numbering,
 * and the effects that travel up to parents and down to triggered children. Later tests cover the
 * silent completions of main chains and labors, where hooks and messages must stay out. The
 * manager is one shared instance, so the base class releases it after each test.
 */
#include "gameplay/quests/tests/quest_test_base.h"

#include "platform/save/save_data.h"

#include <string>
#include <vector>

using questtest::Id;

namespace {

class QuestStateTest : public questtest::QuestTest {};

// Quest::ProposeState is called directly here, without the manager's own checks, so the table
// describes the bare transition rules.
TEST_F(QuestStateTest, ProposalsFollowTheTransitionTable) {
    fixture.Add("Q_Plain")->ProgressGoal = 5;
    fixture.Add("Q_Restart")->FailAction = kQF_Restart;
    fixture.Add("Q_Timed")->FailAction = kQF_TimedRestart;
    fixture.Add("Q_Forever")->FailAction = kQF_FailForever;
    Load();
    // The from fields are the starting point, proposed, amount and force are the call, and the
    // remaining fields are the expected return value and end state.
    struct Row {
        const char* quest;
        uint8_t from;
        int32_t fromOutcome;
        int32_t fromProgress;
        uint8_t proposed;
        int32_t amount;
        bool force;
        bool answer;
        uint8_t state;
        int32_t outcome;
        int32_t progress;
    };
    // Activate clears progress when it is accepted (4 becomes 0), while proposing Active keeps it
    // (1 stays 1). An increment of 2 on 1 gives 3, below the goal of 5, so the quest stays active.
    // Force lets a complete quest start over, an inactive one take an increment, and an active one
    // complete at 1 of 5, with progress left at 1. A failure ends in the state the quest's
    // FailAction selects, and only the restart action clears progress at once.
    const Row rows[] = {
        {"Q_Plain", kQS_Inactive, kQO_None, 4, kQS_Activate, 0, false, true, kQS_Active, kQO_Started, 0},
        {"Q_Plain", kQS_Active, kQO_Started, 4, kQS_Activate, 0, false, false, kQS_Active, kQO_Started, 4},
        {"Q_Plain", kQS_Complete, kQO_Completed, 4, kQS_Activate, 0, false, false, kQS_Complete,
         kQO_Completed, 4},
        {"Q_Plain", kQS_Complete, kQO_Completed, 4, kQS_Activate, 0, true, true, kQS_Active, kQO_Started, 0},
        {"Q_Plain", kQS_Active, kQO_Started, 1, kQS_Increment, 2, false, true, kQS_Active, kQO_Started, 3},
        {"Q_Plain", kQS_Active, kQO_Started, 1, kQS_Increment, 0, false, false, kQS_Active, kQO_Started, 1},
        {"Q_Plain", kQS_Inactive, kQO_None, 0, kQS_Increment, 1, false, false, kQS_Inactive, kQO_None, 0},
        {"Q_Plain", kQS_Inactive, kQO_None, 0, kQS_Increment, 2, true, true, kQS_Active, kQO_Started, 2},
        {"Q_Plain", kQS_Active, kQO_Started, 1, kQS_Complete, 0, false, false, kQS_Active, kQO_Started, 1},
        {"Q_Plain", kQS_Active, kQO_Started, 1, kQS_Complete, 0, true, true, kQS_Complete, kQO_Completed, 1},
        // Failed, then back to inactive, which leaves no outcome.
        {"Q_Plain", kQS_Active, kQO_Started, 1, kQS_Fail, 0, false, true, kQS_Inactive, kQO_None, 1},
        {"Q_Timed", kQS_Active, kQO_Started, 1, kQS_Fail, 0, false, true, kQS_Inactive, kQO_None, 1},
        {"Q_Restart", kQS_Active, kQO_Started, 1, kQS_Fail, 0, false, true, kQS_Active, kQO_Started, 0},
        {"Q_Forever", kQS_Active, kQO_Started, 1, kQS_Fail, 0, false, true, kQS_Fail, kQO_FailedForever, 1},
        {"Q_Plain", kQS_Complete, kQO_Completed, 1, kQS_Inactive, 0, false, true, kQS_Inactive, kQO_None, 1},
        {"Q_Plain", kQS_Inactive, kQO_None, 1, kQS_Active, 0, false, true, kQS_Active, kQO_Started, 1},
        {"Q_Plain", kQS_Active, kQO_None, 1, kQS_Active, 0, false, true, kQS_Active, kQO_None, 1},
    };
    int line = 0;
    for (const Row& row : rows) {
        // Rows share quests, so the state, outcome and progress are all rewritten before each
        // proposal. Set leaves other fields, such as completionIndex, as the previous row left
        // them.
        Set(row.quest, row.from, row.fromOutcome, row.fromProgress);
        Quest& quest = Q(row.quest);
        EXPECT_EQ(quest.ProposeState(row.proposed, row.amount, row.force), row.answer) << "row " << line;
        EXPECT_EQ(quest.state, row.state) << "row " << line;
        EXPECT_EQ(quest.outcome, row.outcome) << "row " << line;
        EXPECT_EQ(quest.progress, row.progress) << "row " << line;
        ++line;
    }
}

// With a goal of 3, two steps give 2, the step of -5 stops at 0 instead of -3, and three more
// steps reach 3 and complete the quest.
TEST_F(QuestStateTest, IncrementsCompleteAtTheGoalAndANegativeStepStopsAtZero) {
    fixture.Add("Gather")->ProgressGoal = 3;
    Load();
    ASSERT_TRUE(quests.StartQuest(Id("Gather")));
    EXPECT_TRUE(quests.IncrementQuestProgress(Id("Gather"), 1));
    EXPECT_TRUE(quests.IncrementQuestProgress(Id("Gather"), 1));
    EXPECT_EQ(Q("Gather").state, kQS_Active) << "two of three";
    EXPECT_FALSE(quests.IncrementQuestProgress(Id("Gather"), 0));
    // A step below zero would read as reached through the unsigned goal compare.
    EXPECT_TRUE(quests.IncrementQuestProgress(Id("Gather"), -5));
    EXPECT_EQ(Q("Gather").progress, 0);
    EXPECT_EQ(Q("Gather").state, kQS_Active);
    // Checked before the goal is reached, so that the same bit found set at the end can be put
    // down to the completing step.
    EXPECT_EQ(quests.Flags() & kQuestCompletionDue, 0);
    // Exactly three steps suffice only because progress stopped at 0; from -3 they would have
    // ended at 0 with the quest still active.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(quests.IncrementQuestProgress(Id("Gather"), 1));
    EXPECT_EQ(Q("Gather").state, kQS_Complete);
    EXPECT_EQ(Q("Gather").outcome, kQO_Completed);
    EXPECT_EQ(Q("Gather").completionIndex, 1) << "the first completion of the run";
    EXPECT_NE(quests.Flags() & kQuestCompletionDue, 0) << "a completing proposal makes the check due";
}

// An unforced completion is accepted at 0 of 10 here, where the table's non-optional Q_Plain is
// refused at 1 of 5. IsOptional makes the difference.
TEST_F(QuestStateTest, OptionalQuestsCompleteBelowTheirGoal) {
    dc::tQuestInfo* optional = fixture.Add("Optional");
    optional->ProgressGoal = 10;
    optional->IsOptional = 1;
    Load();
    quests.StartQuest(Id("Optional"));
    EXPECT_TRUE(quests.ProposeQuestCompleted(Id("Optional")));
    EXPECT_EQ(Q("Optional").state, kQS_Complete);
}

TEST_F(QuestStateTest, ChildrenOfTheActiveTriggerBlockTheParentThoseOfTheCompleteTriggerDoNot) {
    dc::tQuestInfo* parent = fixture.Add("Parent");
    // Children are listed by name, which works before their own infos are added.
    fixture.Children(parent, kQS_Active, {"Needed", "Extra"});
    fixture.Children(parent, kQS_Complete, {"After"});
    fixture.Add("Needed");
    // Extra is never completed in this test. Being optional, it must not keep Parent from
    // completing once Needed is done.
    fixture.Add("Extra")->IsOptional = 1;
    fixture.Add("After");
    Load();
    ASSERT_TRUE(quests.StartQuest(Id("Parent")));
    EXPECT_EQ(Q("Needed").state, kQS_Active) << "started by the parent's active trigger";
    EXPECT_EQ(Q("After").state, kQS_Inactive);
    EXPECT_FALSE(quests.ProposeQuestCompleted(Id("Parent"))) << "the non-optional child is open";
    EXPECT_TRUE(Q("Parent").HasPendingChildren());

    // Completing the child completes the parent through the notification; the parent's
    // complete trigger then starts "After", which blocks nothing.
    ASSERT_TRUE(quests.ProposeQuestCompleted(Id("Needed")));
    EXPECT_EQ(Q("Parent").state, kQS_Complete);
    EXPECT_EQ(Q("After").state, kQS_Active);
    // The child takes its number before its parent is notified, so Needed gets 1 and Parent,
    // completed as a consequence, gets 2.
    EXPECT_EQ(Q("Needed").completionIndex, 1);
    EXPECT_EQ(Q("Parent").completionIndex, 2);
    EXPECT_TRUE(Q("Parent").HasPendingChildren()) << "pending children count every trigger";
}

// Root waits for two children that each start something on completion. What they start decides
// whether completing them reaches Root at once or only later.
TEST_F(QuestStateTest, ACompleteTriggerWithANonOptionalChildHoldsTheParentsNotification) {
    dc::tQuestInfo* root = fixture.Add("Root");
    fixture.Children(root, kQS_Active, {"Holds", "Passes"});
    fixture.Children(fixture.Add("Holds"), kQS_Complete, {"Follow_Up"});
    // Side is optional and no quest called Nobody is ever added. Neither may keep Root open at the
    // end, although Side is still active then.
    fixture.Children(fixture.Add("Passes"), kQS_Complete, {"Side", "Nobody"});
    fixture.Add("Follow_Up");
    fixture.Add("Side")->IsOptional = 1;
    Load();
    quests.StartQuest(Id("Root"));
    ASSERT_TRUE(quests.ProposeQuestCompleted(Id("Passes")));
    EXPECT_EQ(Q("Side").state, kQS_Active);
    host.Take();
    ASSERT_TRUE(quests.ProposeQuestCompleted(Id("Holds")));
    EXPECT_EQ(Q("Root").state, kQS_Active) << "the follow-up holds the notification back";
    // The follow-up's completion re-proposes its complete parent, which, now without pending
    // children, notifies the root again.
    ASSERT_TRUE(quests.ProposeQuestCompleted(Id("Follow_Up")));
    EXPECT_EQ(Q("Root").state, kQS_Complete);
    // Passes completes first and Holds second. Had the repeated proposal counted as a new
    // completion, Holds would carry a number later than that of Follow_Up.
    EXPECT_EQ(Q("Holds").completionIndex, 2) << "completed once";
}

// A name that matches no state is not ignored: it sends an active quest back to inactive, and so
// does a null name. The long name starts with "Active", so a prefix match would leave the quest
// active and fail that case.
TEST_F(QuestStateTest, StateNamesAreMatchedExactly) {
    fixture.Add("Named");
    Load();
    const struct {
        const char* name;
        uint8_t state;
    } cases[] = {
        {"Active", kQS_Active},
        {"active", kQS_Inactive},
        {"Fail", kQS_Inactive}, // no fail action: back to inactive
        {"Complete", kQS_Complete},
        {"Nonsense", kQS_Inactive},
        {"Active_And_Then_Some_Text_That_Runs_Far_Past_The_Sixty_Three_Characters", kQS_Inactive},
        {nullptr, kQS_Inactive},
    };
    for (const auto& c : cases) {
        // Starting each case from active makes the fall to inactive visible and undoes the
        // previous case.
        Set("Named", kQS_Active, kQO_Started);
        quests.ProposeQuestStateByName(Id("Named"), c.name, 0);
        EXPECT_EQ(Q("Named").state, c.state) << (c.name != nullptr ? c.name : "(null)");
    }
    EXPECT_FALSE(quests.ProposeQuestStateByName(Id("Unknown"), "Active", 0));
}

// The refusal to restart sits in the manager's calls, not in the quest. The direct proposal comes
// last because it succeeds and moves the quest out of its failed state.
TEST_F(QuestStateTest, AQuestThatFailedForeverIsNotStartedAgain) {
    fixture.Add("Doomed")->FailAction = kQF_FailForever;
    Load();
    quests.StartQuest(Id("Doomed"));
    quests.ProposeQuestState(Id("Doomed"), kQS_Fail, 0);
    EXPECT_FALSE(quests.StartQuest(Id("Doomed")));
    EXPECT_FALSE(quests.ProposeQuestState(Id("Doomed"), kQS_Activate, 0));
    EXPECT_TRUE(Q("Doomed").ProposeState(kQS_Activate, 0, false)) << "a direct proposal still moves it";
}

TEST_F(QuestStateTest, AMainStepBelowItsRootStartsTheChainSilently) {
    fixture.AddSampleQuests();
    Load();
    host.Know({"Quest_Main_Parent", "Quest_Main_Step01", "Marker_Camp", "Marker_Shrine"});
    // Proposing a step whose ancestors never started first prepares the chain above it: the root
    // becomes active, the objective in between is completed without notice, and only then is the
    // step itself activated and tracked.
    ASSERT_TRUE(quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Activate, 0));
    EXPECT_EQ(Q("Quest_Main_Parent").state, kQS_Active);
    EXPECT_EQ(Q("Quest_Main_Parent").outcome, kQO_Started);
    EXPECT_EQ(Q("Quest_Main_Objective01").state, kQS_Complete) << "the step between, completed silently";
    // No completed step was met on the way up, so there is no index to pass on and the silent
    // completion is left with 0.
    EXPECT_EQ(Q("Quest_Main_Objective01").completionIndex, 0);
    EXPECT_EQ(Q("Quest_Main_Objective01").progress, 0) << "its goal";
    EXPECT_EQ(quests.CompletionCounter(), 0) << "an index of 0 raises nothing";
    EXPECT_EQ(host.Matching("post").size(), 0u) << "the root entered no state";
    EXPECT_EQ(host.Matching("reshow").size(), 1u);
    EXPECT_EQ(Q("Quest_Main_Step01").state, kQS_Active);
    const QuestTracker* tracker = quests.FindTracker(Id("Quest_Main_Step01"));
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->rootId, Id("Quest_Main_Parent"));
    EXPECT_EQ(tracker->ObjectiveCount(), 2u) << "the root and the step";
    EXPECT_TRUE(quests.IsObjectiveTracked(Id("Quest_Main_Step01"))) << "a main quest tracks itself";
    EXPECT_EQ(quests.GetCurrentMainQuest(), Id("Quest_Main_Step01"));

    // Empties the record, so the counts below cover the increments alone.
    host.Take();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Increment, 1));
    EXPECT_EQ(host.Matching("reshow").size(), 0u) << "nothing left to complete silently";
    // The silent completion used up no number, so the step gets 1 and the root, notified after it,
    // gets 2.
    EXPECT_EQ(Q("Quest_Main_Step01").completionIndex, 1);
    EXPECT_EQ(Q("Quest_Main_Parent").state, kQS_Complete) << "notified through the completed objective";
    EXPECT_EQ(Q("Quest_Main_Parent").completionIndex, 2);
    EXPECT_EQ(quests.FirstTracker(), nullptr) << "the root's completion took its tracker";
    EXPECT_EQ(host.Matching("clear"), std::vector<std::string>{"clear Quest_Main_Parent 3"});
}

TEST_F(QuestStateTest, ThreeLevelsDownTheStepsInBetweenCompleteWithTheLastIndexMet) {
    for (const char* name : {"Main_Root", "Main_A", "Main_B", "Main_C", "Main_D"})
        fixture.Add(name)->Flag = Id("MainQuest");
    // The infos are in the order they were added, so 0 is Main_Root and 3 is Main_C, which makes a
    // single line from Main_Root down to Main_D.
    fixture.Children(fixture.infos[0], kQS_Active, {"Main_A"});
    fixture.Children(fixture.infos[1], kQS_Active, {"Main_B"});
    fixture.Children(fixture.infos[2], kQS_Active, {"Main_C"});
    fixture.Children(fixture.infos[3], kQS_Active, {"Main_D"});
    Load();
    Set("Main_A", kQS_Complete, kQO_Completed);
    Q("Main_A").completionIndex = 6;
    Set("Main_C", kQS_Complete, kQO_Completed);
    Q("Main_C").completionIndex = 4;
    // The walk goes up from Main_D and meets Main_C with index 4 first, so Main_B takes 4.
    // Main_A's 6 lies further up and is met too late; a walk down from the root would have given
    // 6. The 6 does not raise the counter either, as it was only written into the field.
    quests.PrepareMainQuestChain(Id("Main_D"), kQS_Complete);
    EXPECT_EQ(Q("Main_B").state, kQS_Complete);
    EXPECT_EQ(Q("Main_B").completionIndex, 4) << "the index of the last completed step met on the way up";
    EXPECT_EQ(quests.CompletionCounter(), 4);
    EXPECT_EQ(Q("Main_Root").state, kQS_Active);
    // Proposing inactive or fail for a step must not prepare its chain. Main_B is made active
    // again each time so that a silent completion would show.
    for (uint8_t refused : {kQS_Inactive, kQS_Fail}) {
        Set("Main_B", kQS_Active, kQO_Started);
        quests.PrepareMainQuestChain(Id("Main_D"), refused);
        EXPECT_EQ(Q("Main_B").state, kQS_Active);
    }
}

// The pending save request lives outside the quest manager and would outlast a test, so it is
// cleared on both sides. Soft requests are also enabled, as the labor tests read which priority is
// pending.
class QuestLaborTest : public questtest::QuestTest {
protected:
    void SetUp() override {
        QuestTest::SetUp();
        SaveData_ClearPendingRequest();
        SaveData_SetRequestDisabled(kSaveRequestSoft, false);
    }
    void TearDown() override {
        SaveData_ClearPendingRequest();
        QuestTest::TearDown();
    }
};

TEST_F(QuestLaborTest, ReachedLaborsCompleteSilentlyWithTheirAncestorsAndAskForOneSoftSave) {
    dc::tQuestInfo* hunt = fixture.Add("Hunt");
    fixture.Children(hunt, kQS_Active, {"Labor_Wolves", "Labor_Bears"});
    // Both flag values make a quest a labor. Not_A_Labor gets no flag, which shows that the Flag
    // decides and not the quest's name.
    fixture.Add("Labor_Wolves")->Flag = Id("Labor_Kill");
    fixture.Add("Labor_Bears")->Flag = Id("Labor");
    fixture.Add("Not_A_Labor")->ProgressGoal = 1;
    // Hunt and both labors get a goal of 4, while Not_A_Labor keeps its 1.
    for (dc::tQuestInfo* info : fixture.infos)
        info->ProgressGoal = info->ProgressGoal == 0 ? 4 : info->ProgressGoal;
    auto* loot = fixture.Trigger(fixture.infos[1], kQS_Complete);
    fixture.arena.Fill(loot->Loot, {dc::tQuestLoot{kQLT_Award, {}, Id("Award_Pelts"), Id("Wallet_Hero")}});
    Load();
    host.Know({"Award_Pelts", "Wallet_Hero"});
    uint8_t player = 0;
    // Only a non-null address is needed. There is no game object behind this byte, so nothing may
    // read through the pointer.
    host.player = reinterpret_cast<goGameObject*>(&player);
    Set("Hunt", kQS_Active, kQO_Started);
    // Both labors stand at 3 of 4, so the first pass must do nothing. Not_A_Labor is already past
    // its goal, at 5 of 1, and still has to stay active.
    Set("Labor_Wolves", kQS_Active, kQO_Started, 3);
    Set("Labor_Bears", kQS_Active, kQO_Started, 3);
    Set("Not_A_Labor", kQS_Active, kQO_Started, 5);
    quests.AddObjective(Id("Labor_Wolves"));
    quests.CompleteReachedLabors();
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone) << "no labor has reached its goal";
    // As an unsigned number, -1 is 4294967295 and so not below 4. The pass therefore takes
    // Labor_Wolves as reached and writes the goal over the progress.
    Q("Labor_Bears").progress = 4;
    Q("Labor_Wolves").progress = -1; // reads as reached through the unsigned compare

    quests.CompleteReachedLabors();
    EXPECT_EQ(Q("Labor_Wolves").state, kQS_Complete);
    EXPECT_EQ(Q("Labor_Wolves").progress, 4) << "the goal";
    // Labors take the counter's value before it moves on: 0, 1, then 2 for Hunt, which leaves the
    // counter at 3. Completion by proposal differs, its first index being 1.
    EXPECT_EQ(Q("Labor_Wolves").completionIndex, 0) << "the counter's value, then one more";
    EXPECT_EQ(Q("Labor_Bears").completionIndex, 1);
    EXPECT_EQ(Q("Hunt").state, kQS_Complete) << "no pending children left";
    EXPECT_EQ(Q("Hunt").completionIndex, 2);
    EXPECT_EQ(quests.CompletionCounter(), 3);
    EXPECT_EQ(Q("Not_A_Labor").state, kQS_Active);
    EXPECT_EQ(quests.FirstTracker(), nullptr) << "the root's tracker went with it";
    EXPECT_EQ(host.Take(), std::vector<std::string>{"award Award_Pelts Wallet_Hero Labor_Wolves QuestLoot"})
        << "loot, and no hooks, messages or notifications";
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestSoft);
}

TEST_F(QuestLaborTest, ADisabledOrHigherRequestKeepsTheLaborsSaveOut) {
    fixture.Add("Labor_Once")->Flag = Id("Labor");
    fixture.infos[0]->ProgressGoal = 1;
    Load();
    Set("Labor_Once", kQS_Active, kQO_Started, 1);
    // The checkpoint is already pending when the labor completes. The labor's soft request must
    // not replace it, yet the labor itself still completes.
    SaveData_RequestCheckpoint(3, 0, 0);
    quests.CompleteReachedLabors();
    EXPECT_EQ(Q("Labor_Once").state, kQS_Complete);
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestCheckpoint) << "the checkpoint stays pending";
}

// What matters is that each call returns. A walk that did not notice the loop would hang or
// exhaust the stack instead of failing an expectation.
TEST_F(QuestStateTest, LoopingTreesEndEveryWalk) {
    // Loop_A and Loop_B start each other and name each other as parent; Start starts Loop_A.
    fixture.Children(fixture.Add("Start"), kQS_Active, {"Loop_A"});
    fixture.Children(fixture.Add("Loop_A"), kQS_Activate, {"Loop_B"});
    fixture.Children(fixture.Add("Loop_B"), kQS_Activate, {"Loop_A"});
    fixture.Children(fixture.Add("Self"), kQS_Complete, {"Self"});
    for (dc::tQuestInfo* info : fixture.infos) info->Flag = Id("MainQuest");
    Load();
    quests.StartQuest(Id("Start"));
    quests.ProposeQuestState(Id("Loop_A"), kQS_Activate, 0);
    quests.ProposeQuestCompleted(Id("Self"));
    // With both quests complete, no open quest ends the search for pending children, so the walk
    // has to recognise the loop itself.
    Set("Loop_A", kQS_Complete, kQO_Completed);
    Set("Loop_B", kQS_Complete, kQO_Completed);
    EXPECT_TRUE(Q("Loop_A").HasPendingChildren()) << "a loop of completed quests counts as pending";
    quests.ProposeQuestCompleted(Id("Loop_A"));
    quests.RepairMainQuestChains();
    // Self is proposed again while already complete, the path on which a complete quest notifies
    // its parent, and here the parent is Self.
    Set("Self", kQS_Complete, kQO_Completed);
    quests.ProposeQuestCompleted(Id("Self"));
    SUCCEED() << "every walk ended";
}

} // namespace
