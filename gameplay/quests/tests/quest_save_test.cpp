/*
 * Checks the byte layout of the quest save block and what restoring it does to quests, trackers
 * and flags, then the check that announces the finished story. The block holds a quest count, a
 * flag byte, one 25-byte record for each started quest, and the trackers with their objectives.
 * Most restore tests save, reset progress, restore and compare, since restoring without a reset
 * appends trackers to the ones already there. The last tests drive the completion flags: a due bit
 * requests one check, and a resolved bit silences the announcement.
 */
#include "gameplay/quests/tests/quest_test_base.h"

#include "core/system/debug_output.h"
#include "gameplay/quests/tests/map_fixture.h"

#include <string>
#include <vector>

using questtest::Id;

namespace {

class QuestSaveTest : public questtest::QuestTest {
protected:
    void SetUp() override {
        QuestTest::SetUp();
        // The sample quests must be added before Load, which builds the table from the definitions
        // present at that moment.
        fixture.AddSampleQuests();
        Load();
    }
    std::vector<uint8_t> Save() {
        // Asks for the size first and then expects exactly that many bytes written, so each caller
        // also tests that the two agree.
        std::vector<uint8_t> block(quests.SaveStateSize());
        EXPECT_EQ(quests.SaveState(block.data(), uint32_t(block.size())), block.size());
        return block;
    }
    // Appends the low `count` bytes of the value, lowest first: Put(out, 3, 4) adds 3, 0, 0, 0.
    static void Put(std::vector<uint8_t>& out, uint64_t value, int count) {
        for (int i = 0; i < count; ++i) out.push_back(uint8_t(value >> (8 * i)));
    }
};

TEST_F(QuestSaveTest, AGameWithoutStartedQuestsWritesNineBytes) {
    // Four bytes of quest count, one flag byte and four bytes of tracker count. The resolved
    // completion shows up as 1 in the fifth byte.
    EXPECT_EQ(Save(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    quests.CompletionResolved();
    EXPECT_EQ(Save(), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // One byte short of the nine needed; the call must return 0 instead of writing a partial
    // block.
    uint8_t small[8];
    EXPECT_EQ(quests.SaveState(small, sizeof small), 0u) << "too small: nothing";
}

TEST_F(QuestSaveTest, TheBlockHoldsStartedQuestsInSlotOrderAndTheTrackers) {
    // Activating the step also starts the objective and the root above it, which is why three
    // records are expected.
    ASSERT_TRUE(quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Activate, 0));
    quests.IncrementQuestProgress(Id("Quest_Main_Step01"), 2);
    std::vector<uint8_t> expected;
    Put(expected, 3, 4);
    Put(expected, 0, 1);
    // Slot order of the five ids in a dictionary of 8 slots.
    for (auto it : *quests.Quests()) {
        const Quest& quest = *it.ValueOf();
        if (quest.state == kQS_Inactive) continue;
        Put(expected, quest.id, 8);
        Put(expected, quest.parentId, 8);
        Put(expected, uint32_t(quest.progress), 4);
        Put(expected, uint32_t(quest.completionIndex), 4);
        // State takes the low three bits and outcome the five above, so one byte has room for
        // states 0 to 7 and outcomes 0 to 31.
        Put(expected, quest.state | quest.outcome << 3, 1);
    }
    // One tracker, for the root, with two objectives. The objective between root and step has a
    // quest record but no entry here.
    Put(expected, 1, 4);
    Put(expected, Id("Quest_Main_Parent"), 8);
    Put(expected, 2, 4);
    Put(expected, Id("Quest_Main_Parent"), 8);
    Put(expected, 0, 1); // silently activated: untracked
    Put(expected, Id("Quest_Main_Step01"), 8);
    Put(expected, 1, 1);
    const std::vector<uint8_t> block = Save();
    // A record is 8 + 8 + 4 + 4 + 1 = 25 bytes, a tracker head 8 + 4 = 12 and an objective 8 + 1 =
    // 9, so the block is 9 + 75 + 12 + 18 = 114 bytes.
    EXPECT_EQ(block.size(), 9u + 3 * 25 + 12 + 2 * 9);
    EXPECT_EQ(block, expected);
}

TEST_F(QuestSaveTest, ACompletedQuestComesBackWithItsProgressAndIndexAndRaisesTheCounter) {
    Set("Quest_Main_Optional01", kQS_Complete, kQO_Completed, 5);
    // Set by hand to a value the counter has not reached, so the 7 read from the counter below can
    // only come from the restore.
    Q("Quest_Main_Optional01").completionIndex = 7;
    Set("Labor_Kill_Wolves", kQS_Active, kQO_Started, 2);
    Q("Labor_Kill_Wolves").completionIndex = -1;
    const std::vector<uint8_t> block = Save();
    quests.ResetProgress();
    ASSERT_TRUE(quests.RestoreState(block.data(), uint32_t(block.size())));
    const Quest& quest = Q("Quest_Main_Optional01");
    EXPECT_EQ(quest.state, kQS_Complete);
    EXPECT_EQ(quest.outcome, kQO_Completed);
    EXPECT_EQ(quest.progress, 5);
    EXPECT_EQ(quest.completionIndex, 7);
    EXPECT_EQ(quest.parentId, Id("Quest_Main_Parent"));
    EXPECT_EQ(quests.CompletionCounter(), 7) << "raised to the index; the labor's -1 raises nothing";
    EXPECT_EQ(Q("Labor_Kill_Wolves").progress, 2);
    EXPECT_EQ(quests.Flags(), kQuestCompletionDue) << "the check runs after a load";
    // Saving again gives the same bytes although the due bit is now set, so that bit is not part
    // of the block.
    EXPECT_EQ(Save(), block);
}

TEST_F(QuestSaveTest, RestoringTakesTheMainQuestRepairsTheChainAndCallsNoUserInterface) {
    ASSERT_TRUE(quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Activate, 0));
    quests.SetObjectiveTracked(Id("Quest_Main_Parent"), true);
    // An older save: the objective above the step not yet completed.
    Set("Quest_Main_Objective01", kQS_Inactive, kQO_None);
    const std::vector<uint8_t> block = Save();
    quests.ResetProgress();
    // Empties the log of the calls made by the activation, so the check after the restore sees
    // only what the restore itself sent.
    host.Take();
    ASSERT_TRUE(quests.RestoreState(block.data(), uint32_t(block.size())));
    EXPECT_TRUE(host.Take().empty());
    EXPECT_EQ(Q("Quest_Main_Objective01").state, kQS_Complete) << "repaired silently";
    EXPECT_EQ(quests.GetCurrentMainQuest(), Id("Quest_Main_Step01"));
    EXPECT_TRUE(quests.IsObjectiveTracked(Id("Quest_Main_Step01")));
    EXPECT_FALSE(quests.IsObjectiveTracked(Id("Quest_Main_Objective01"))) << "removed by the repair";
    EXPECT_EQ(quests.FirstTracker()->next, nullptr);

    // Without a reset first the trackers are appended as they are.
    ASSERT_TRUE(quests.RestoreState(block.data(), uint32_t(block.size())));
    ASSERT_NE(quests.FirstTracker()->next, nullptr);
    EXPECT_EQ(quests.FirstTracker()->next->rootId, Id("Quest_Main_Parent"));
}

TEST_F(QuestSaveTest, ARestoredRootObjectiveGivesItsFlagToTheObjectivesReadBeforeIt) {
    // A block built by hand: no quest records, flag byte 0, then one tracker with three
    // objectives, the root in the middle.
    std::vector<uint8_t> block = {0, 0, 0, 0, 0};
    Put(block, 1, 4);
    Put(block, Id("Quest_Main_Parent"), 8);
    Put(block, 3, 4);
    // The first element is spelled as std::pair to fix the element type; the braced ones after it
    // are converted to that type.
    for (const auto& [name, tracked] : {std::pair{"Quest_Main_Step01", 1}, {"Quest_Main_Parent", 0},
                                        {"Quest_Main_Optional01", 1}}) {
        Put(block, Id(name), 8);
        Put(block, uint64_t(tracked), 1);
    }
    ASSERT_TRUE(quests.RestoreState(block.data(), uint32_t(block.size())));
    // Saved as tracked, but the root read after it carries 0 and overwrites it. The optional quest
    // comes after the root and keeps its own 1.
    EXPECT_FALSE(quests.IsObjectiveTracked(Id("Quest_Main_Step01")));
    EXPECT_FALSE(quests.IsObjectiveTracked(Id("Quest_Main_Parent")));
    EXPECT_TRUE(quests.IsObjectiveTracked(Id("Quest_Main_Optional01")));
}

TEST_F(QuestSaveTest, AResolvedCompletionIsNotAnnouncedAgainAfterLoading) {
    quests.CompletionResolved();
    const std::vector<uint8_t> block = Save();
    quests.ResetProgress();
    EXPECT_EQ(quests.Flags(), 0);
    ASSERT_TRUE(quests.RestoreState(block.data(), uint32_t(block.size())));
    // The due bit is absent here, unlike after restoring an unresolved block, so a load does not
    // request another check.
    EXPECT_EQ(quests.Flags(), kQuestCompletionResolved);
    for (const char* name : {"Quest_Main_Parent", "Quest_Main_Objective01", "Quest_Main_Step01"})
        Set(name, kQS_Complete, kQO_Completed);
    // Sets the due bit by hand with the whole main chain complete; only the resolved bit is left
    // to keep the announcement back.
    quests.SetFlags(quests.Flags() | kQuestCompletionDue);
    quests.UpdateCompletionCheck();
    EXPECT_TRUE(host.Take().empty());
}

TEST_F(QuestSaveTest, BrokenBlocksRestoreWhatTheyHoldAndNoMore) {
    tb::SetDebugSink([](const char*) {});
    ASSERT_TRUE(quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Activate, 0));
    const std::vector<uint8_t> good = Save();
    // Every cut of the block reads without running past it.
    for (size_t length = 0; length < good.size(); ++length) {
        quests.ResetProgress();
        // Copies the prefix into a vector of exactly that length, so a read past the cut also
        // leaves the valid data. Length 0 is included.
        const std::vector<uint8_t> cut(good.begin(), good.begin() + length);
        EXPECT_FALSE(quests.RestoreState(cut.data(), uint32_t(cut.size()))) << length;
        // A failed restore must still clear the restoring bit, or the manager would stay in that
        // mode.
        EXPECT_EQ(quests.Flags() & kQuestRestoring, 0) << length;
    }
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        bool whole;
    };
    const uint32_t firstRecord = 5;
    // The records start after 4 + 1 bytes and there are three of 25, so the tracker count lies at
    // offset 80.
    const uint32_t trackers = 5 + 25 * 3;
    // Bad values inside a record leave its size intact, so reading goes on and the restore returns
    // true. A count that the block or the roots cannot satisfy makes it return false. Offset 24 in
    // a record is the byte with state and outcome.
    const std::vector<Case> cases = {
        {"state 7", firstRecord + 24, {7 | kQO_Started << 3}, true},
        {"outcome 31", firstRecord + 24, {kQS_Active | 31 << 3}, true},
        {"an unknown quest", firstRecord, {1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"N past the block", 0, {0xFF, 0xFF, 0xFF, 0x7F}, false},
        {"more trackers than roots", trackers, {3, 0, 0, 0}, false},
        {"M past the block", trackers + 4 + 8, {0xFF, 0xFF, 0xFF, 0xFF}, false},
    };
    for (const Case& c : cases) {
        // Every case starts from the good block, so exactly one field is wrong at a time.
        std::vector<uint8_t> block = good;
        std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + c.offset);
        quests.ResetProgress();
        EXPECT_EQ(quests.RestoreState(block.data(), uint32_t(block.size())), c.whole) << c.what;
        for (auto it : *quests.Quests()) {
            EXPECT_LT(it.ValueOf()->state, kQstStateCount) << c.what;
            EXPECT_LE(it.ValueOf()->outcome, kQO_FailedForever) << c.what;
        }
    }
    quests.ResetProgress();
    const std::vector<uint8_t> longer = [&] {
        std::vector<uint8_t> out = good;
        // Seven extra bytes after the trackers are ignored: the restore succeeds and saving again
        // gives the original block.
        out.resize(out.size() + 7, 0xEE);
        return out;
    }();
    EXPECT_TRUE(quests.RestoreState(longer.data(), uint32_t(longer.size()))) << "bytes past the trackers";
    EXPECT_EQ(Save(), good);
    tb::SetDebugSink(nullptr);
}

TEST_F(QuestSaveTest, ResetProgressKeepsListenersTheCounterAndTheRestoringBit) {
    quests.RegisterListener(3, Id("Quest_Main_Parent"));
    ASSERT_TRUE(quests.ProposeQuestState(Id("Labor_Kill_Wolves"), kQS_Activate, 0));
    // Reaches the labor's goal of 5 and completes it, which raises the completion counter to the 1
    // that is still there after the reset.
    quests.IncrementQuestProgress(Id("Labor_Kill_Wolves"), 5);
    // Sets the other two bits along with the restoring bit, so the next check proves that they are
    // cleared and not merely unset from the start.
    quests.SetFlags(quests.Flags() | kQuestRestoring | kQuestAllCompleted | kQuestCompletionResolved);
    quests.ResetProgress();
    EXPECT_EQ(quests.Flags(), kQuestRestoring);
    quests.SetFlags(0);
    for (auto it : *quests.Quests()) {
        EXPECT_EQ(it.ValueOf()->state, kQS_Inactive);
        EXPECT_EQ(it.ValueOf()->outcome, kQO_None);
        EXPECT_EQ(it.ValueOf()->progress, 0);
        EXPECT_EQ(it.ValueOf()->completionIndex, -1);
    }
    EXPECT_EQ(quests.FirstTracker(), nullptr);
    EXPECT_EQ(quests.GetCurrentMainQuest(), 0u);
    EXPECT_TRUE(quests.HasListener(3, Id("Quest_Main_Parent")));
    EXPECT_EQ(quests.CompletionCounter(), 1);
}

TEST_F(QuestSaveTest, TheOpenWorldsQuestsNeverHoldTheStoryBack) {
    // A separate manager with nothing loaded: no main quests at all must not count as all of them
    // completed.
    EXPECT_FALSE(QuestManager().AllMainQuestsCompleted()) << "nothing loaded";
    Set("Quest_Main_Parent", kQS_Complete, kQO_Completed);
    Set("Quest_Main_Objective01", kQS_Complete, kQO_Completed);
    Set("Quest_Main_Step01", kQS_Active, kQO_Started);
    EXPECT_FALSE(quests.AllMainQuestsCompleted());
    Set("Quest_Main_Step01", kQS_Complete, kQO_Completed);
    // The labor and the optional quest are still inactive; neither carries the "MainQuest" flag,
    // so they are not asked about.
    EXPECT_TRUE(quests.AllMainQuestsCompleted());
}

TEST_F(QuestSaveTest, TheCompletionCheckAnnouncesEveryFrameUntilResolved) {
    for (const char* name : {"Quest_Main_Parent", "Quest_Main_Objective01"})
        Set(name, kQS_Complete, kQO_Completed);
    quests.UpdateCompletionCheck();
    EXPECT_EQ(quests.Flags(), 0) << "nothing is due";
    // The step is still inactive, and completing it from there is refused.
    ASSERT_TRUE(quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Complete, 0) == false);
    // Progress 3 matches the step's goal, and from the active state the same proposal is accepted
    // and sets the due bit.
    Set("Quest_Main_Step01", kQS_Active, kQO_Started, 3);
    ASSERT_TRUE(quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Complete, 0));
    EXPECT_EQ(quests.Flags(), kQuestCompletionDue);
    host.Take();
    // The first pass turns the due bit into the all-completed bit; later passes announce again
    // from that bit alone, until the completion is resolved.
    for (int frame = 0; frame < 3; ++frame) {
        quests.UpdateCompletionCheck();
        EXPECT_EQ(quests.Flags(), kQuestAllCompleted) << frame;
        EXPECT_EQ(host.Take(), std::vector<std::string>{"global AllMainQuestAndSummariesCompleted"}) << frame;
    }
    quests.CompletionResolved();
    quests.UpdateCompletionCheck();
    EXPECT_TRUE(host.Take().empty());
    // A later proposal leaves the resolved story alone.
    quests.SetFlags(quests.Flags() | kQuestCompletionDue);
    // With the step active again a fresh check would fail, yet the all-completed bit stays and
    // only the due bit is used up.
    Set("Quest_Main_Step01", kQS_Active, kQO_Started);
    quests.UpdateCompletionCheck();
    EXPECT_EQ(quests.Flags(), kQuestAllCompleted | kQuestCompletionResolved);
}

TEST_F(QuestSaveTest, AnOpenSummaryKeepsBitTwoDown) {
    // The wolves' labor is the summary of the map fixture's first region.
    questtest::MapFixture map;
    map.Summaries(map.FirstRegion(), {map.Summary("Wolves", kDiscoveryAuto, 1, {"Labor_Kill_Wolves"})});
    WorldMapData::Instance().Build(map.Source(questtest::SharedHeap()));
    for (const char* name : {"Quest_Main_Parent", "Quest_Main_Objective01", "Quest_Main_Step01"})
        Set(name, kQS_Complete, kQO_Completed);
    quests.SetFlags(kQuestCompletionDue);
    quests.UpdateCompletionCheck();
    // The main chain is complete but the labor in the summary is not, so the check uses up the due
    // bit without setting the all-completed bit.
    EXPECT_EQ(quests.Flags(), 0);
    Set("Labor_Kill_Wolves", kQS_Complete, kQO_Completed);
    // The previous check cleared the due bit, so it has to be set again or the next call would do
    // nothing.
    quests.SetFlags(kQuestCompletionDue);
    quests.UpdateCompletionCheck();
    EXPECT_EQ(quests.Flags(), kQuestAllCompleted);
}

} // namespace
