// Region summaries over the map fixture: Region_1 lists "SideQuests" (kDiscoveryAuto, quests
// Q_Done and Q_Active), "Dungeons" (kDiscoveryManual, Q_Done) and "Artifacts"
// (kDiscoveryOnIncrement, Q_Idle); Region_2 lists "Artifacts" again (Q_Active).
#include "framework/script/code_side_classes.h"
#include "gameplay/quests/map_content_names.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/tests/bump_allocator.h"
#include "gameplay/quests/tests/map_fixture.h"
#include "gameplay/quests/tests/quest_fixture.h"
#include "gameplay/quests/world_map.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using questtest::Id;

namespace {

// Loads the quests and builds the map over them, each from its own fixture and arena. Tests then
// change quest states directly and look at what the region and realm summaries make of them.
class RegionSummaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Q_Done", "Q_Active", "Q_Idle", "Q_NoGoal"})
            questFixture.Add(name)->ProgressGoal = 5;
        // Index 3 is Q_NoGoal, the last one added. It is in no region's summaries and serves the
        // progress test alone.
        questFixture.infos[3]->ProgressGoal = 0;
        quests.Load(questFixture.Table(), questFixture.arena.View(), &questFixture.registry,
                    questtest::SharedHeap());
        SetQuest("Q_Done", kQS_Complete, 3);
        SetQuest("Q_Active", kQS_Active, 3);

        auto* realms = fixture.info->Realms.Data();
        dc::tRegion* regionsA = realms[0].Regions.Data();
        Summaries(regionsA[0], {Summary("SideQuests", kDiscoveryAuto, 10, {"Q_Done", "Q_Active"}),
                                Summary("Dungeons", kDiscoveryManual, 11, {"Q_Done"}),
                                Summary("Artifacts", kDiscoveryOnIncrement, 12, {"Q_Idle"})});
        Summaries(regionsA[1], {Summary("Artifacts", kDiscoveryOnIncrement, 12, {"Q_Active"})});
        // Build comes after the summaries are filled in, because the regions' summary counts are
        // taken from them here.
        map.Build(fixture.Source(questtest::SharedHeap()));
    }
    void TearDown() override {
        map.Release();
        quests.Release();
    }

    // Writes the fields without a proposal, so no trigger, parent or completion number is
    // involved.
    void SetQuest(const char* name, uint8_t state, int32_t progress) {
        Quest* quest = quests.Find(Id(name));
        ASSERT_NE(quest, nullptr) << name;
        quest->state = state;
        quest->progress = progress;
    }
    dc::tSummary* Summary(const char* name, uint8_t discovery, int32_t lams,
                          const std::vector<const char*>& questNames) {
        return fixture.Summary(name, discovery, lams, questNames);
    }
    void Summaries(dc::tRegion& region, std::initializer_list<dc::tSummary*> list) {
        fixture.Summaries(region, list);
    }
    // The name must be one of the map's regions, as the result is used without a null check.
    Region& RegionNamed(const char* name) {
        return *static_cast<Region*>(map.FindToken(kTokenKindRegion, Id(name)));
    }

    questtest::QuestFixture questFixture;
    questtest::MapFixture fixture;
    QuestManager& quests = QuestManager::Instance();
    WorldMapData& map = WorldMapData::Instance();
};

// A completed quest counts its own counter as its goal, so Q_Done at 3 of 5 gives 3 of 3, not 3 of
// 5. Together with Q_Active at 3 of 5 that makes 6 of 8.
TEST_F(RegionSummaryTest, ProgressCountsCompletedQuestsAsDone) {
    struct Case {
        const char* what;
        std::vector<const char*> names;
        bool started;
        uint32_t progress, goal;
    };
    const Case cases[] = {
        {"completed, counter 3 of 5", {"Q_Done"}, true, 3, 3},
        {"active, counter 3 of 5", {"Q_Active"}, true, 3, 5},
        {"inactive at 0 is not started", {"Q_Idle"}, false, 0, 5},
        {"no goal, not complete", {"Q_NoGoal"}, false, 0, 1},
        {"unknown names are skipped", {"Q_Done", "No_Such_Quest", "Q_Active"}, true, 6, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This summary is made in the arena after the map was built and belongs to no region, so
        // the calculation is tested apart from the map.
        const auto* summary =
            static_cast<const dc::tQuestSummary*>(Summary("Probe", kDiscoveryManual, 0, c.names));
        const QuestSummaryProgress p = QuestSummary_GetProgress(*summary, fixture.arena.View(), quests);
        EXPECT_EQ(p.started, c.started);
        EXPECT_EQ(p.progress, c.progress);
        EXPECT_EQ(p.goal, c.goal);
    }
    // A quest without a goal counts as one step: 0 of 1 until it is complete, then 1 of 1.
    SetQuest("Q_NoGoal", kQS_Complete, 0);
    const auto* noGoal = static_cast<const dc::tQuestSummary*>(Summary("Probe", 0, 0, {"Q_NoGoal"}));
    const QuestSummaryProgress done = QuestSummary_GetProgress(*noGoal, fixture.arena.View(), quests);
    EXPECT_TRUE(done.started);
    EXPECT_EQ(done.progress, 1u);
    EXPECT_EQ(done.goal, 1u);
}

TEST_F(RegionSummaryTest, MarksFollowTheirDiscoveryKind) {
    Region& region = RegionNamed("Region_1");
    // A summary's place in the region's list is its bit: SideQuests is bit 0, Dungeons bit 1 and
    // Artifacts bit 2.
    const uint64_t side = Id("SideQuests"), dungeons = Id("Dungeons"), artifacts = Id("Artifacts");
    ASSERT_EQ(region.summaryCount, 3u);
    EXPECT_EQ(region.discoveredSummaries, 0u);

    // kDiscoveryAuto follows the region's state both ways; the others keep their marks.
    region.discoveredSummaries = 0b100;
    // Discovering the region turns 0b100 into 0b101, and undiscovering it clears bit 0 again. The
    // Artifacts mark, set by hand, survives both.
    map.SetTokenState(region.Id(), kDiscovered, kTokenKindRegion);
    map.Update();
    EXPECT_EQ(region.discoveredSummaries, 0b101u);
    map.SetTokenState(region.Id(), kUndiscovered, kTokenKindRegion);
    map.Update();
    EXPECT_EQ(region.discoveredSummaries, 0b100u);
    region.discoveredSummaries = 0;

    // kDiscoveryManual: Q_Done is complete, yet only a request marks it.
    EXPECT_FALSE(map.IsSummaryDiscovered(region.Id(), dungeons));
    EXPECT_EQ(region.discoveredSummaries, 0u);
    EXPECT_TRUE(map.DiscoverSummary(region.Id(), dungeons));
    EXPECT_TRUE(map.IsSummaryDiscovered(region.Id(), dungeons));

    // kDiscoveryOnIncrement marks itself once a quest of the group has started, for good.
    EXPECT_FALSE(map.IsSummaryDiscovered(region.Id(), artifacts));
    // Being active is enough to count as started, even with progress at 0. The question itself
    // sets the mark, which is why it still holds after the quest goes back to inactive.
    SetQuest("Q_Idle", kQS_Active, 0);
    EXPECT_TRUE(map.IsSummaryDiscovered(region.Id(), artifacts));
    SetQuest("Q_Idle", kQS_Inactive, 0);
    EXPECT_TRUE(map.IsSummaryDiscovered(region.Id(), artifacts));
    // Dungeons and Artifacts, 0b010 and 0b100.
    EXPECT_EQ(region.discoveredSummaries, 0b110u);

    // Q_Done and Q_Active have both started, but SideQuests follows the region, which is
    // undiscovered.
    EXPECT_FALSE(map.IsSummaryDiscovered(region.Id(), side));
    EXPECT_FALSE(map.DiscoverSummary(region.Id(), Id("NotASummary")));
    EXPECT_FALSE(map.DiscoverSummary(Id("No_Region"), side));
}

TEST_F(RegionSummaryTest, SummaryTableCarriesProgressAndMarks) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaCreateMemoTables(L);
    // Any state but inactive counts as started here, so Artifacts reads 2 of 5 and is discovered
    // while the table is being filled.
    SetQuest("Q_Idle", kQS_Increment, 2);
    map.PushRegionSummaryTable(L, Id("Region_1"));
    ASSERT_EQ(lua_rawlen(L, -1), 3u);
    struct Row {
        const char* name;
        double lams, progress, goal;
        bool discovered;
    };
    const Row rows[] = {
        {"SideQuests", 10, 6, 8, false}, {"Dungeons", 11, 3, 3, false}, {"Artifacts", 12, 2, 5, true}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        lua_rawgeti(L, -1, i + 1);
        // Each field read pushes one value, so the row table sinks one place at a time, from -1 to
        // -6.
        lua_getfield(L, -1, "Category");
        ASSERT_TRUE(LuaCheckTag(L, -1, &g_LuaClassLargeInteger));
        // The boxed integer keeps its value in the second 8-byte word, hence index 1.
        EXPECT_EQ(static_cast<const uint64_t*>(lua_touserdata(L, -1))[1], Id(rows[i].name));
        lua_getfield(L, -2, "CategoryStr");
        EXPECT_STREQ(lua_tostring(L, -1), rows[i].name);
        lua_getfield(L, -3, "LamsName");
        lua_getfield(L, -4, "Progress");
        lua_getfield(L, -5, "Goal");
        lua_getfield(L, -6, "Discovered");
        EXPECT_EQ(lua_tonumber(L, -4), rows[i].lams);
        EXPECT_EQ(lua_tonumber(L, -3), rows[i].progress);
        EXPECT_EQ(lua_tonumber(L, -2), rows[i].goal);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, rows[i].discovered);
        // Six field values and the row table itself, which leaves the list on top for the next
        // row.
        lua_pop(L, 7);
    }
    lua_pop(L, 1);
    map.PushRegionSummaryTable(L, Id("No_Region"));
    // An unknown region still pushes a table, an empty one, so a script can loop over it without
    // checking for nil.
    EXPECT_EQ(lua_rawlen(L, -1), 0u);
    lua_close(L);
}

TEST_F(RegionSummaryTest, RealmSummaryTotalsTheFixedNamesInOrder) {
    questtest::BumpAllocator frame;
    Region& region1 = RegionNamed("Region_1");
    // The entries come from the frame allocator and are never freed one by one.
    const RealmSummaryEntry* entries = map.BuildRealmSummary(*map.FindRealm(Id("Realm_A")), frame);
    ASSERT_NE(entries, nullptr);
    const MapContentNames& names = MapContent_Names();
    // The order comes from the fixed list of names, not from the order in which regions list their
    // summaries.
    for (uint32_t e = 0; e < kRealmSummaryEntries; ++e)
        EXPECT_EQ(entries[e].nameHash, Id(names.realmSummary[e])) << e;
    // SideQuests, Dungeons, Artifacts (over both regions); every other line has no match.
    EXPECT_EQ(entries[0].progress, 6);
    EXPECT_EQ(entries[0].goal, 8);
    EXPECT_EQ(entries[0].lamsName, 10);
    EXPECT_EQ(entries[1].goal, 3);
    // Artifacts adds Region_1's 0 of 5 (Q_Idle) to Region_2's 3 of 5 (Q_Active), giving 3 of 10.
    EXPECT_EQ(entries[2].progress, 3);
    EXPECT_EQ(entries[2].goal, 10);
    EXPECT_EQ(entries[2].discovered, 1); // Q_Active in Region_2 has started
    for (uint32_t e = 3; e < kRealmSummaryEntries; ++e) {
        EXPECT_EQ(entries[e].goal, 0) << e;
        EXPECT_EQ(entries[e].lamsName, 0) << e;
    }
    // The Artifacts line is discovered through Region_2 alone. Region_1's own Artifacts mark must
    // stay clear, since Q_Idle has not started.
    EXPECT_EQ(region1.discoveredSummaries, 0u);

    // A realm without matching summaries still gets the full set of lines, all with a goal of 0.
    const RealmSummaryEntry* empty = map.BuildRealmSummary(*map.FindRealm(Id("Realm_B")), frame);
    for (uint32_t e = 0; e < kRealmSummaryEntries; ++e) EXPECT_EQ(empty[e].goal, 0) << e;
}

TEST_F(RegionSummaryTest, RealmTotalsPastThirtyTwoBitsStopAtTheLargest) {
    questtest::BumpAllocator frame;
    // Each goal of 2113929217 fits a signed 32-bit number, but their sum, 4227858434, does not and
    // would turn negative if simply stored. The change takes effect after Load because the goals
    // are read from the infos when the summary is built.
    for (int i : {1, 2}) questFixture.infos[i]->ProgressGoal = 0x7E000001; // Q_Active, Q_Idle
    const RealmSummaryEntry* entries = map.BuildRealmSummary(*map.FindRealm(Id("Realm_A")), frame);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries[2].goal, INT32_MAX) << "Artifacts over both regions";
    EXPECT_EQ(entries[2].progress, 3);
}

TEST_F(RegionSummaryTest, AllSummariesCompleteOnlyWhenEveryNamedQuestIs) {
    EXPECT_FALSE(map.AllQuestSummariesComplete(quests));
    // Q_Done is complete already. Q_NoGoal stays inactive and does not matter, as no region's
    // summary names it.
    for (const char* name : {"Q_Active", "Q_Idle"}) SetQuest(name, kQS_Complete, 5);
    EXPECT_TRUE(map.AllQuestSummariesComplete(quests));
    // The quests go first, while the map still names them: a named quest that cannot be found
    // counts as not complete. With the map gone too, nothing is named and the answer turns true.
    quests.Release();
    EXPECT_FALSE(map.AllQuestSummariesComplete(quests));
    map.Release();
    EXPECT_TRUE(map.AllQuestSummariesComplete(quests)); // no summaries at all
}

// The value is cut to its low 16 bits before it is limited to 1000, so 65543 becomes 7; limiting
// first would have given 1000. A stored 0 means no override, and the region's own level of 5
// applies.
TEST_F(RegionSummaryTest, PowerLevelOverrideKeepsSixteenBitsThenClamps) {
    Region& region = RegionNamed("Region_1");
    struct Case {
        uint32_t value;
        uint16_t stored, power;
    };
    for (const Case& c :
         {Case{5000, 1000, 1000}, Case{65536 + 7, 7, 7}, Case{999, 999, 999}, Case{0, 0, 5}}) {
        map.SetRegionPowerLevelOverride(region.Id(), c.value);
        EXPECT_EQ(region.powerLevelOverride, c.stored) << c.value;
        EXPECT_EQ(region.PowerLevel(), c.power) << c.value;
    }
    map.SetRegionPowerLevelOverride(Id("No_Region"), 5); // nothing to change, no crash
}

TEST_F(RegionSummaryTest, SummariesPastThirtyTwoAreIgnoredAndLogged) {
    // Has to exist before Build, which writes the message looked for at the end.
    testsupport::LogCapture log;
    map.Release();
    dc::tRegion& region = fixture.info->Realms.Data()[0].Regions.Data()[0];
    std::vector<dc::tSummary*> many;
    for (int i = 0; i < 33; ++i)
        many.push_back(Summary(("S" + std::to_string(i)).c_str(), kDiscoveryAuto, i, {}));
    // The list of pointers is placed in the arena next to the summaries, since package records are
    // read against the arena's view; the local vector lies outside it.
    auto** at = fixture.arena.New<dc::tSummary*>(33);
    for (int i = 0; i < 33; ++i) at[i] = many[size_t(i)];
    region.Summary.Set(at, 33);
    map.Build(fixture.Source(questtest::SharedHeap()));
    // Looked up anew, because Release ended the regions of the earlier build.
    Region& built = RegionNamed("Region_1");
    EXPECT_EQ(built.summaryCount, 32u);
    EXPECT_FALSE(map.DiscoverSummary(built.Id(), Id("S32")));
    EXPECT_TRUE(map.DiscoverSummary(built.Id(), Id("S31")));
    // S31 has the last of the 32 bits, 1 << 31. S32 would need a 33rd, so it is dropped and cannot
    // be found by name.
    EXPECT_EQ(built.discoveredSummaries, 0x80000000u);
    map.SetTokenState(built.Id(), kDiscovered, kTokenKindRegion);
    map.Update();
    EXPECT_EQ(built.discoveredSummaries, 0xFFFFFFFFu);
    bool logged = false;
    // The message gives the number found, 33, not the 32 that were kept.
    for (const std::string& line : testsupport::LogCapture::Lines())
        logged |= line.find("33 summaries") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
