// The "Map" module over the map fixture: flag sets (an empty one is all of nothing and none of
// anything), the power-level override through 16 bits, realm notifications for unknown realms,
// lookups across the three record kinds, and neutral answers for missing ids.
#include "gameplay/quests/tests/map_fixture.h"
#include "lua/api/systems/tests/systems_lua.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using questtest::Id;

// Calls the Map module from script against the WorldMapData singleton and compares the returned
// values as comma-separated text. SetUp rebuilds the map from the fixture for each test and routes
// notifications into this list; it sits at namespace scope because the callback captures nothing.
// TearDown undoes both, as the singleton outlives the test.
std::vector<std::pair<uint64_t, int32_t>> g_posted;

class MapLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_posted.clear();
        map.Build(fixture.Source(questtest::SharedHeap()));
        map.postNotification = [](uint64_t id, int32_t kind) { g_posted.emplace_back(id, kind); };
    }
    void TearDown() override {
        map.Release();
        // Cleared so that nothing outside these tests posts into the list.
        map.postNotification = nullptr;
    }
    std::string Run(const std::string& script) { return lua.Run(script); }

    questtest::MapFixture fixture;
    WorldMapData& map = WorldMapData::Instance();
    systemstest::SystemsLua lua;
};

TEST_F(MapLuaTest, FlagSetsTestAllOrAnyAndAnEmptySetIsAllOfNothing) {
    // An unknown flag name adds nothing to the set, so {'NotAMapFlag'} behaves like {} and is
    // true. A missing marker or a nil realm is false even for the empty set, because the record is
    // looked for as well. Marker_1 has one of Shrine and Boss, Marker_4 has both, and case does
    // not matter.
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"MarkerHasFlag('Marker_1', {})", "true"},
        {"MarkerHasAnyFlag('Marker_1', {})", "false"},
        {"MarkerHasFlag('Marker_4', {'shrine', 'Boss'})", "true"},
        {"MarkerHasFlag('Marker_1', {'Shrine', 'Boss'})", "false"},
        {"MarkerHasAnyFlag('Marker_1', {'Shrine', 'Boss'})", "true"},
        {"MarkerHasFlag('Marker_2', {'NotAMapFlag'})", "true"},
        {"MarkerHasFlag('Nowhere', {})", "false"},
        {"RegionHasFlag('Region_1', {})", "true"},
        {"RealmHasFlag(nil, {})", "false"},
        {"MarkerHasFlag('Marker_1', {true})",
         "error: bad argument #-1 to 'MarkerHasFlag' (string expected, got boolean)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(std::string("return Map.") + c.call), c.answer) << c.call;
}

TEST_F(MapLuaTest, InfoTablesAndLookupsAcrossRealmsRegionsAndMarkers) {
    EXPECT_EQ(Run("local m = Map.GetMarkerInfo('Marker_1') return m.Type, m.Priority, m.Radius, m.LamsNameId"),
              "Marker,3,12.5,111");
    // The id found is passed straight on to the info call, which shows that lookup results are
    // usable as arguments.
    EXPECT_EQ(Run("local found, region = Map.FindRegionFromMarker('Marker_3') "
                  "return found, Map.GetRegionInfo(region).LamsNameId"),
              "true,120");
    EXPECT_EQ(Run("local found, realm = Map.FindRealmFromRegion('Region_3') "
                  "return found, Map.GetRealmInfo(realm).Type, #Map.GetRegionsInfoTable(realm)"),
              "true,Realm,1");
    EXPECT_EQ(Run("local found, region = Map.FindRegionInfoFromWad('w1') return found, Map.GetRegionInfo(region).LamsNameId"),
              "true,110");
    EXPECT_EQ(Run("return #Map.GetRealmsInfoTable(), #Map.GetMarkersInfoTable('Region_1'), "
                  "#Map.GetMarkersInfoTableInRealmWithFlags('Realm_B', {'Boss'})"),
              "2,2,1");
    EXPECT_EQ(Run("local found, at = Map.GetMarkerCoordinates('Marker_3') return found, at.x"), "true,1");
    // Missing or nil ids read as 0 and find nothing.
    EXPECT_EQ(Run("return Map.GetMarkerInfo()"), "");
    // The empty text means no value was returned at all, not even nil.
    EXPECT_EQ(Run("return Map.GetMarkersInfoTable('Nowhere')"), "");
    // A failed coordinate lookup still returns a vector of zeros, so a script can read at.x
    // without testing it first.
    EXPECT_EQ(Run("local found, at = Map.GetMarkerCoordinates(nil) return found, at.x, at.y, at.z"),
              "false,0,0,0");
    // Only "false" comes back, since GetRegionInfo adds no value for an id that was not found.
    EXPECT_EQ(Run("local found, id = Map.FindRegionFromMarker('Nowhere') return found, Map.GetRegionInfo(id)"),
              "false");
}

TEST_F(MapLuaTest, PowerLevelsPassThroughSixteenBitsAndRealmStatesAlwaysNotify) {
    // The level is cut to 16 bits and then capped at 1000: -1 becomes 65535 and stores 1000, while
    // 65537 becomes 1. The cases share one region and build on each other, so the final 0 has the
    // override of 300 to clear.
    const struct {
        const char* level;
        const char* stored;
    } cases[] = {{"5000", "1000"}, {"-1", "1000"}, {"65537", "1"}, {"300", "300"}, {"0", "5"}};
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("Map.SetRegionPowerLevelOverride('Region_1', ") + c.level +
                      ") return Map.GetRegionInfo('Region_1').PowerLevel"),
                  c.stored)
            << c.level << " (0 clears the override: the region's own 5)";

    // Three changes, one notification: state 2 on a realm the map does not know is posted as kind
    // 4, state 0 posts nothing, and a marker's state is only stored as pending.
    EXPECT_EQ(Run("Map.ChangeRealmState('Realm_Unknown', 2) Map.ChangeRealmState('Realm_B', 0) "
                  "Map.ChangeMarkerState('Marker_1', 1)"),
              "");
    ASSERT_EQ(g_posted.size(), 1u) << "only states 1 and 2 notify";
    EXPECT_EQ(g_posted[0], std::make_pair(Id("Realm_Unknown"), 4));
    EXPECT_EQ(map.FindMarker(Id("Marker_1"), 0, 0)->pendingState, 1);
    // The marker exists, so the error is about the type of the second argument.
    EXPECT_EQ(Run("return Map.LoadFastTravelWads('Marker_4', 7)"),
              "error: Expected one of [GameObject, Level] as argument #2, but got a 'number' instead");
    EXPECT_EQ(Run("return Map.TerminateFastTravel('Marker_4'), Map.IsBusyLoadingFastTravelWads()"), "false,false")
        << "a marker whose wad set is unknown, nothing pending";
}

} // namespace
