/*
 * Checks how the quest manager turns a table of definitions into its dictionary, parent links,
 * marker index and pools, and what its queries answer afterwards. A test adds definitions to the
 * fixture, calls Load once, may force some states, and then queries the result. The manager is a
 * singleton shared by the tests, so it is released after each one. List results are allocated from
 * the fixture's frame allocator. Where a result depends on the dictionary's slot order, the
 * expectation is worked out from the dictionary itself.
 */
#include "gameplay/quests/quest_manager.h"

#include "core/memory/mem_pool.h"
#include "gameplay/quests/tests/bump_allocator.h"
#include "gameplay/quests/tests/quest_fixture.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using questtest::Id;

namespace {

class QuestManagerTest : public ::testing::Test {
protected:
    // The manager outlives the fixture while its definitions lie in the fixture's arena, so it has
    // to let go of them before the members are destroyed.
    void TearDown() override { quests.Release(); }

    // Table() gathers the definitions added so far, so anything added after this call is not in
    // the loaded table.
    void Load() {
        quests.Load(fixture.Table(), fixture.arena.View(), &fixture.registry, questtest::SharedHeap());
    }
    // Writes the state directly, without a proposal, so no parent or trigger reacts. The name must
    // be loaded, because the result of Find is not checked.
    void SetState(const char* name, uint8_t state) { quests.Find(Id(name))->state = state; }

    std::vector<std::string> Names(QuestNameList list) {
        return std::vector<std::string>(list.names, list.names + list.count);
    }
    // Flattens the ordered list to name and depth pairs, so a whole tree can be compared in one
    // expectation.
    std::vector<std::pair<std::string, int32_t>> Order() {
        QuestOrderList list = quests.ListQuestsInOrder(frame);
        std::vector<std::pair<std::string, int32_t>> out;
        for (uint32_t i = 0; i < list.count; ++i)
            out.emplace_back(list.entries[i].name, list.entries[i].depth);
        return out;
    }

    questtest::QuestFixture fixture;
    questtest::BumpAllocator frame;
    QuestManager& quests = QuestManager::Instance();
};

TEST(QuestDictionaryCapacity, TruncatesInSinglePrecisionAsLastIndex) {
    struct Case {
        uint64_t items;
        uint64_t lastIndex;
    };
    // The expected values equal items / 0.7 with the fraction cut off: 3 gives 4.28 and so 4, and
    // 1000 gives 1428.57 and so 1428, not 1429.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 4}, Case{7, 10}, Case{10, 14}, Case{1000, 1428}})
        EXPECT_EQ(Quest_DictionaryLastIndex(c.items), c.lastIndex) << c.items;
}

TEST_F(QuestManagerTest, EveryQueryAnswersItsDefaultUnloadedAndForUnknownIds) {
    // The first pass runs with nothing loaded, the second with one unrelated quest, so both the
    // empty manager and a failed lookup are covered.
    for (int loaded = 0; loaded < 2; ++loaded) {
        if (loaded == 1) {
            fixture.Add("Known");
            Load();
        }
        const uint64_t id = Id("Nobody");
        int32_t progress = 7, goal = 7;
        const uint64_t* markers = &id;
        // Starts at a nonzero value so that the zero expected below proves GetMarkers writes the
        // count even when it returns false.
        uint32_t count = 9;
        EXPECT_EQ(quests.FindRootQuest(id), nullptr);
        EXPECT_EQ(quests.GetTitleLams(id) + quests.GetDescriptionLams(id) + quests.GetRewardLams(id), 0);
        EXPECT_FALSE(quests.GetProgressAndGoal(id, &progress, &goal));
        EXPECT_EQ(quests.GetState(id), kQS_Inactive);
        EXPECT_STREQ(quests.GetStateName(id), "Inactive");
        EXPECT_EQ(quests.GetOutcome(id), kQO_None);
        // An unknown quest counts as optional, unlike a loaded one without the optional mark, for
        // which the tree test expects false.
        EXPECT_TRUE(quests.IsOptional(id));
        EXPECT_FALSE(quests.GetMarkers(id, &markers, &count));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(quests.HasFlag(id, Id("MainQuest")));
        EXPECT_FALSE(quests.IsActiveRootQuest(id));
        EXPECT_EQ(quests.FindQuestForMarker(id), nullptr);
        EXPECT_EQ(quests.ListActiveRootQuests(frame).count, 0u);
        EXPECT_EQ(quests.ListQuestsInOrder(frame).count, 0u);
        EXPECT_EQ(quests.ListChildren(id, frame).count, 0u);
        EXPECT_STREQ(quests.CurrentMainQuestName(), "");
    }
}

// The earlier definition is dropped, and the log says which.
TEST_F(QuestManagerTest, LaterDuplicateInAnyCaseReplacesTheEarlier) {
    // The goal of 3 belongs only to the dropped definition; the goal of 0 read back below shows
    // that the two are not merged.
    fixture.Add("Quest_Dup", 10)->ProgressGoal = 3;
    fixture.Add("QUEST_dup", 20);
    fixture.Add("Other", 30);
    // Has to exist before Load, which is where the duplicate is reported.
    testsupport::LogCapture log;
    Load();
    // The number is the zero-based position in the table: "QUEST_dup" is the second definition
    // added, hence 1.
    EXPECT_TRUE(log.Contains("quest definition 1 has the name \"QUEST_dup\" of an earlier one; the earlier "
                             "definition is dropped"))
        << log.All();
    EXPECT_FALSE(log.Contains("Other")) << log.All();
    ASSERT_EQ(quests.ItemCount(), 2u);
    EXPECT_EQ(quests.Quests()->lastIndex, 4u); // sized for the three definitions
    EXPECT_EQ(quests.GetTitleLams(Id("quest_dup")), 20);
    int32_t progress = -1, goal = -1;
    ASSERT_TRUE(quests.GetProgressAndGoal(Id("Quest_Dup"), &progress, &goal));
    EXPECT_EQ(goal, 0);
    // Lookup ignores case, but the name handed back keeps the spelling of the surviving
    // definition.
    EXPECT_STREQ(quests.NameOf(*quests.Find(Id("Quest_Dup"))), "QUEST_dup");
}

TEST_F(QuestManagerTest, FlagsSetBitsOnlyForNamesTheRegistryHolds) {
    dc::tQuestInfo* labor = fixture.Add("Labor_A");
    labor->Flag = Id("Labor");
    fixture.arena.Fill(labor->Flags, {Id("NotAQuestFlag"), Id("Labor_Kill")});
    dc::tQuestInfo* other = fixture.Add("Plain");
    other->Flag = Id("NotAQuestFlag");
    Load();
    // The registry places "Labor" at 1 and "Labor_Kill" at 2, so the mask is 1 << 1 | 1 << 2 =
    // 0b110. The single Flag and the Flags array both feed it, and the unregistered name adds no
    // bit.
    EXPECT_EQ(quests.Find(Id("Labor_A"))->flagMask, 0b110u);
    EXPECT_EQ(quests.Find(Id("Plain"))->flagMask, 0u);
    EXPECT_TRUE(quests.HasFlag(Id("Labor_A"), Id("Labor_Kill")));
    EXPECT_FALSE(quests.HasFlag(Id("Labor_A"), Id("MainQuest")));
    // The definition does list this flag, but a name without a registry bit cannot be answered
    // with true.
    EXPECT_FALSE(quests.HasFlag(Id("Labor_A"), Id("NotAQuestFlag")));
}

// A main chain Root -> Child -> Leaf, an optional side child of Root, a labor and a child id
// that names no quest.
TEST_F(QuestManagerTest, TreesLinkParentsAndListInOrder) {
    dc::tQuestInfo* root = fixture.Add("Main_Root");
    dc::tQuestInfo* child = fixture.Add("Main_Child");
    fixture.Add("Main_Leaf");
    fixture.Add("Side")->IsOptional = 1;
    fixture.Add("Labor_A");
    fixture.Children(root, kQS_Active, {"Main_Child"});
    // The children of Root are spread over two triggers with different states; linking has to take
    // both, whatever state the quest is in.
    fixture.Children(root, kQS_Complete, {"Side"});
    fixture.Children(child, kQS_Active, {"Nobody", "Main_Leaf"});
    Load();

    EXPECT_EQ(quests.Find(Id("Main_Leaf"))->parentId, Id("Main_Child"));
    EXPECT_EQ(quests.Find(Id("Main_Root"))->parentId, 0u);
    for (const char* name : {"Main_Root", "Main_Child", "Main_Leaf", "Side"})
        EXPECT_EQ(quests.FindRootQuest(Id(name)), quests.Find(Id("Main_Root"))) << name;
    // A quest without a parent is its own root.
    EXPECT_EQ(quests.FindRootQuest(Id("Labor_A")), quests.Find(Id("Labor_A")));
    // "Nobody" stands first in the child list but names no loaded quest, so it is left out.
    EXPECT_EQ(Names(quests.ListChildren(Id("Main_Child"), frame)), std::vector<std::string>{"Main_Leaf"});
    EXPECT_FALSE(quests.IsOptional(Id("Main_Root")));
    EXPECT_TRUE(quests.IsOptional(Id("Side")));

    SetState("Main_Root", kQS_Active);
    // A completed root is still listed as active, because only the inactive state excludes it.
    SetState("Labor_A", kQS_Complete);
    SetState("Main_Child", kQS_Active); // not a root: never listed as one
    std::vector<std::string> roots = Names(quests.ListActiveRootQuests(frame));
    // Slot order: the order of the dictionary's slots.
    std::vector<std::string> bySlot;
    for (auto it : *quests.Quests())
        if (it.ValueOf()->parentId == 0 && it.ValueOf()->state != kQS_Inactive)
            bySlot.push_back(quests.NameOf(*it.ValueOf()));
    // Compares the sequence, while the set comparison after it pins down which roots must be
    // present.
    EXPECT_EQ(roots, bySlot);
    EXPECT_EQ(std::set<std::string>(roots.begin(), roots.end()),
              (std::set<std::string>{"Main_Root", "Labor_A"}));

    auto order = Order();
    // Each tree is walked depth first, so Side at depth 1 follows the whole branch of Main_Child.
    // Main_Leaf and Side are still inactive: only the root's state decides whether a tree is
    // listed.
    const std::vector<std::pair<std::string, int32_t>> rootTree = {
        {"Main_Root", 0}, {"Main_Child", 1}, {"Main_Leaf", 2}, {"Side", 1}};
    const std::vector<std::pair<std::string, int32_t>> laborTree = {{"Labor_A", 0}};
    // Which tree comes first depends on the slots, so the expectation follows roots[0]. This is a
    // copy, which lets the other tree be appended without touching the constants.
    auto expected = roots[0] == "Main_Root" ? rootTree : laborTree;
    auto& second = roots[0] == "Main_Root" ? laborTree : rootTree;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(order, expected);
    EXPECT_STREQ(quests.GetStateName(Id("Labor_A")), "Complete");
}

TEST_F(QuestManagerTest, LaterQuestsTakeSharedMarkersAndChildrenAndPoolsAreSized) {
    // M2 is listed by both First and Second, so the lookup below shows which quest keeps a shared
    // marker.
    fixture.arena.Fill(fixture.Add("First")->Markers, {Id("M1"), Id("M2")});
    fixture.arena.Fill(fixture.Add("Second")->Markers, {Id("M2")});
    fixture.Children(fixture.Add("Parent"), kQS_Active, {"Second"});
    fixture.Children(fixture.Add("Other_Parent"), kQS_Fail, {"Second"});
    Load();
    // Listed by two parents: the one later in slot order links last and wins.
    const bool otherLater =
        quests.Quests()->FindIndex(Id("Other_Parent")) > quests.Quests()->FindIndex(Id("Parent"));
    EXPECT_EQ(quests.Find(Id("Second"))->parentId, Id(otherLater ? "Other_Parent" : "Parent"));
    EXPECT_STREQ(quests.FindQuestForMarker(Id("M1")), "First");
    EXPECT_STREQ(quests.FindQuestForMarker(Id("M2")), "Second");
    EXPECT_EQ(quests.FindQuestForMarker(Id("M3")), nullptr);
    const uint64_t* markers = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(quests.GetMarkers(Id("First"), &markers, &count));
    EXPECT_EQ(count, 2u);
    // Sizing counts listings, not distinct markers: M1, M2 and M2 again make three, which gives a
    // last index of 4.
    EXPECT_EQ(quests.Markers()->lastIndex, 4u); // three listed markers
    ASSERT_NE(quests.TrackerPool(), nullptr);
    ASSERT_NE(quests.ObjectivePool(), nullptr);
    EXPECT_EQ(quests.TrackerPool()->blockSize, 32u);
    // Second has a parent, which leaves First, Parent and Other_Parent as roots. The tracker pool
    // has one block for each root, the objective pool one for each of the four quests.
    EXPECT_EQ(quests.TrackerPool()->initialRunSize, 3u * 32u); // three roots
    EXPECT_EQ(quests.ObjectivePool()->initialRunSize, 4u * 32u);
}

TEST_F(QuestManagerTest, ChildListCyclesEndWithoutARoot) {
    testsupport::LogCapture log;
    fixture.Children(fixture.Add("Start"), kQS_Active, {"Loop_A"});
    fixture.Children(fixture.Add("Loop_A"), kQS_Active, {"Loop_B"});
    fixture.Children(fixture.Add("Loop_B"), kQS_Active, {"Loop_A"});
    fixture.Children(fixture.Add("Self"), kQS_Active, {"Self"});
    Load();
    // Self is its own parent, so walking upward never reaches a quest without one, and the search
    // has to give up with null.
    EXPECT_EQ(quests.FindRootQuest(Id("Self")), nullptr);
    // Both Start and Loop_B name Loop_A, but it keeps one parent. It lacks a root exactly when the
    // link from Loop_B is the one that stayed.
    EXPECT_EQ(quests.FindRootQuest(Id("Loop_A")) == nullptr,
              quests.Find(Id("Loop_A"))->parentId == Id("Loop_B"));
    EXPECT_EQ(quests.FindRootQuest(Id("Loop_B")), nullptr);
    EXPECT_TRUE(log.Contains("loops"));

    SetState("Start", kQS_Active);
    auto order = Order();
    // Walking down the child lists would repeat Loop_A and Loop_B forever; the list has room for
    // the four loaded quests and stops there.
    ASSERT_EQ(order.size(), quests.ItemCount()); // cut at the list's room
    EXPECT_EQ(order[0], std::make_pair(std::string("Start"), 0));
    EXPECT_EQ(order[1], std::make_pair(std::string("Loop_A"), 1));
    EXPECT_EQ(order[2], std::make_pair(std::string("Loop_B"), 2));
}

TEST_F(QuestManagerTest, RecordsOutsideThePackageArePassedOver) {
    testsupport::LogCapture log;
    // Static objects lie outside the arena's memory, so pointers to them fail the range check
    // against the package view given to Load.
    static dc::tQuestInfo outside = {};
    static const char outsideName[] = "Outside";
    fixture.Add("Kept");
    fixture.Add("BadName")->UniqueName = outsideName;
    fixture.Add(nullptr)->TitleLams = 5; // no name: the zero id
    fixture.infos.push_back(&outside);
    dc::tQuestInfo* broken = fixture.Add("BrokenArrays");
    broken->Markers.Set(reinterpret_cast<uint64_t*>(&outside), 4);
    // The array starts 8 bytes before the end of the arena but claims two pointers, so its start
    // is inside and its end is not. Checking the start alone would miss it.
    broken->Triggers.Set(
        reinterpret_cast<dc::tQuestStateTrigger**>(fixture.arena.Base() + fixture.arena.Size() - 8), 2);
    Load();
    // Kept, the nameless quest and BrokenArrays remain; BadName and the outside record are
    // dropped.
    EXPECT_EQ(quests.ItemCount(), 3u);
    EXPECT_NE(quests.Find(Id("Kept")), nullptr);
    EXPECT_EQ(quests.Find(Id("Outside")), nullptr);
    EXPECT_EQ(quests.GetTitleLams(0), 5);
    const uint64_t* markers = nullptr;
    uint32_t count = 0;
    // A bad array costs the quest only that array: the quest itself is still counted above, with
    // no markers and no children.
    EXPECT_FALSE(quests.GetMarkers(Id("BrokenArrays"), &markers, &count));
    EXPECT_EQ(quests.ListChildren(Id("BrokenArrays"), frame).count, 0u);
    EXPECT_TRUE(log.Contains("outside its package"));
}

TEST_F(QuestManagerTest, MissingTableLeavesTheManagerEmpty) {
    // Calls the manager directly, because the fixture's Load would build and pass a real table.
    quests.Load(nullptr, fixture.arena.View(), &fixture.registry, questtest::SharedHeap());
    EXPECT_FALSE(quests.IsLoaded());
    EXPECT_TRUE(quests.IsOptional(Id("Any")));
}

} // namespace
