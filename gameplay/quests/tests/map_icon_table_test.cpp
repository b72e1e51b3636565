#include "gameplay/quests/map_icon_table.h"

#include "gameplay/quests/tests/map_fixture.h"
#include "gameplay/quests/world_map.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MapIconTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.Build(fixture.Source(questtest::SharedHeap()));
        a = &map.markers.items[0];
        b = &map.markers.items[1];
    }
    void TearDown() override {
        MapIconTable::Clear();
        map.Release();
    }
    questtest::MapFixture fixture;
    WorldMapData& map = WorldMapData::Instance();
    MapToken* a = nullptr;
    MapToken* b = nullptr;
};

TEST_F(MapIconTableTest, SlotsAreReusedByIdThenTakenInIndexOrder) {
    MapIconTable::Add(11, a);
    MapIconTable::Add(12, a); // a second icon of one token
    MapIconTable::Add(13, b);
    EXPECT_EQ(MapIconTable::Find(11), a);
    EXPECT_EQ(MapIconTable::Find(12), a);
    EXPECT_EQ(MapIconTable::IndexOf(13), 2);

    MapIconTable::Add(11, b); // the id keeps its slot
    EXPECT_EQ(MapIconTable::IndexOf(11), 0);
    EXPECT_EQ(MapIconTable::Find(11), b);

    MapIconTable::Remove(12);
    MapIconTable::Add(14, a); // the freed slot comes first
    EXPECT_EQ(MapIconTable::IndexOf(14), 1);
    EXPECT_EQ(MapIconTable::Find(12), nullptr);

    MapIconTable::Add(0, a);
    MapIconTable::Add(15, nullptr);
    MapIconTable::Remove(0);
    EXPECT_EQ(MapIconTable::IndexOf(0), -1);
    EXPECT_EQ(MapIconTable::Find(0), nullptr);
    EXPECT_EQ(MapIconTable::IndexOf(15), -1);

    // Every build starts with an empty table.
    map.Build(fixture.Source(questtest::SharedHeap()));
    EXPECT_EQ(MapIconTable::Find(11), nullptr);
}

TEST_F(MapIconTableTest, AFullTableDropsFurtherIconsWithOneLogLine) {
    testsupport::LogCapture log;
    for (uint64_t id = 1; id <= MapIconTable::kSlots; ++id) MapIconTable::Add(id, a);
    MapIconTable::Add(1000, b);
    MapIconTable::Add(1001, b);
    EXPECT_EQ(MapIconTable::Find(1000), nullptr);
    EXPECT_EQ(MapIconTable::Find(MapIconTable::kSlots), a);
    MapIconTable::Add(7, b); // a known id still updates in place
    EXPECT_EQ(MapIconTable::Find(7), b);
    EXPECT_EQ(testsupport::LogCapture::Lines().size(), 1u);
}

// A map icon's picking extent leaves out the glow and flare joints by their upper-cased ids,
// computed when the program is built: any letter case matches, other joints count.
static_assert(MapPick_IsExcludedJoint(StringHash64NoCase("select_flare4")));
TEST(MapPick, TheGlowAndFlareJointsAreLeftOutInAnyCase) {
    std::string name = "GLOW1";
    EXPECT_TRUE(MapPick_IsExcludedJoint(StringHash64NoCase(name.c_str())));
    name = "Select_Flare3";
    EXPECT_TRUE(MapPick_IsExcludedJoint(StringHash64NoCase(name.c_str())));
    for (const char* kept : {"Glow2", "select_flare5", "Glow", ""})
        EXPECT_FALSE(MapPick_IsExcludedJoint(StringHash64NoCase(kept))) << kept;
}

} // namespace
