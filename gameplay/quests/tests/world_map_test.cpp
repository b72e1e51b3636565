/*
 * Exercises the world map singleton from building to saving, with each fixture test starting from
 * a freshly built map of two realms, three regions and five markers. Expected values are written
 * as tables of rows, so a failure usually names the token involved. State changes are checked in
 * two steps, because a request only becomes a token's state at the next update. The save tests
 * read and write raw bytes, which ties them to the block's exact layout. Since the map object is
 * shared by the tests, each one has to leave it released.
 */
#include "gameplay/quests/world_map.h"

#include "framework/script/code_side_classes.h"
#include "gameplay/quests/tests/map_fixture.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using questtest::Id;

namespace {

class WorldMapTest : public ::testing::Test {
protected:
    void SetUp() override { map.Build(fixture.Source(questtest::SharedHeap())); }
    void TearDown() override {
        map.Release();
        // The hook outlives a test along with the singleton, and one test's hook writes to a local
        // vector, so it is cleared before that vector's address could be used again.
        map.postNotification = nullptr;
    }
    MapToken* Token(int32_t kind, const char* name) { return map.FindToken(kind, Id(name)); }
    // The size is asked for first and the written length must equal it, so the two calls have to
    // agree on which tokens are saved.
    std::vector<uint8_t> Save() {
        std::vector<uint8_t> block(map.SaveStateSize());
        EXPECT_EQ(map.SaveState(block.data(), uint32_t(block.size())), block.size());
        return block;
    }

    questtest::MapFixture fixture;
    WorldMapData& map = WorldMapData::Instance();
};

TEST_F(WorldMapTest, BuildLaysTokensOutInContiguousRuns) {
    ASSERT_EQ(map.realms.count, 2u);
    ASSERT_EQ(map.regions.count, 3u);
    ASSERT_EQ(map.markers.count, 5u);
    struct RealmRow {
        int32_t firstRegion, regionCount;
    };
    // Each run starts where the one before it ended: realm 0 owns regions 0 and 1, so realm 1
    // starts at 0 + 2 = 2.
    const RealmRow realms[] = {{0, 2}, {2, 1}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(map.realms.items[i].index, i);
        EXPECT_EQ(map.realms.items[i].firstRegion, realms[i].firstRegion);
        EXPECT_EQ(map.realms.items[i].regionCount, realms[i].regionCount);
    }
    struct RegionRow {
        const char* name;
        int32_t realmIndex, firstMarker, markerCount;
    };
    // Marker runs continue across realms too: Region_3 belongs to the second realm, yet its
    // markers start at 3, after the 2 + 1 markers of the first realm's regions.
    const RegionRow regions[] = {{"Region_1", 0, 0, 2}, {"Region_2", 0, 2, 1}, {"Region_3", 1, 3, 2}};
    for (int i = 0; i < 3; ++i) {
        const Region& region = map.regions.items[i];
        EXPECT_EQ(region.Id(), Id(regions[i].name));
        EXPECT_EQ(region.index, i);
        EXPECT_EQ(region.realmIndex, regions[i].realmIndex);
        EXPECT_EQ(region.firstMarker, regions[i].firstMarker);
        EXPECT_EQ(region.markerCount, regions[i].markerCount);
    }
    // The links back from marker to region must mirror the runs above: markers 3 and 4 lie in the
    // run of region 2, so both hold 2.
    const int32_t markerRegion[] = {0, 0, 1, 2, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(map.markers.items[i].index, i);
        EXPECT_EQ(map.markers.items[i].regionIndex, markerRegion[i]);
    }
    EXPECT_EQ(map.realms.items[0].state, kDiscovered); // InitState
    EXPECT_EQ(map.markers.items[2].state, kDiscoveredButLocked);
}

TEST_F(WorldMapTest, WadDictionaryTakesTheLaterRegionAndTheZeroHash) {
    EXPECT_EQ(map.wads->lastIndex, 5u); // four wad hashes
    uint64_t region = 0;
    struct Row {
        const char* wad;
        uint64_t hash;
        const char* region;
    };
    // The zero row matters because 0 is a valid key here and must not be mistaken for a free slot.
    for (const Row& row :
         {Row{"W1", Id("W1"), "Region_1"}, Row{"W2", Id("W2"), "Region_2"}, Row{"zero", 0, "Region_3"}}) {
        ASSERT_TRUE(map.FindRegionIdForWad(row.hash, &region)) << row.wad;
        EXPECT_EQ(region, Id(row.region)) << row.wad;
    }
    EXPECT_FALSE(map.FindRegionIdForWad(Id("W3"), &region));
}

TEST_F(WorldMapTest, OnlyMarkersTakeTheFirstMatchingCoordinates) {
    struct Row {
        const char* name;
        int32_t kind;
        float x, y, z, w, forwardX;
        const char* wad;
    };
    // A w of 1 marks a token that found a coordinates record; Marker_2 and Realm_A keep 0
    // throughout because nothing was applied to them. The x values probe the half-float
    // conversion: 65536 is above 65504, the largest finite IEEE half, so the top exponent has to
    // convert as an ordinary number, and 2 to the power -24 is the smallest subnormal.
    const Row rows[] = {
        {"Marker_1", kTokenKindMarker, 65536.0f, 2.0f, -1.0f, 1.0f, 1.0f, "level_m1"},
        {"Marker_2", kTokenKindMarker, 0, 0, 0, 0, 0, nullptr},
        {"Marker_3", kTokenKindMarker, 1.0f, 2.0f, -1.0f, 1.0f, 1.0f, "level_first"},
        {"Marker_4", kTokenKindMarker, 0.5f, 2.0f, -1.0f, 1.0f, 1.0f, "level_m4"},
        {"Marker_5", kTokenKindMarker, 0x1p-24f, 2.0f, -1.0f, 1.0f, 1.0f, "level_m5"},
        {"Realm_A", kTokenKindRealm, 0, 0, 0, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        const MapToken* token = Token(row.kind, row.name);
        ASSERT_NE(token, nullptr) << row.name;
        EXPECT_EQ(token->Coordinates[0], row.x) << row.name;
        EXPECT_EQ(token->Coordinates[1], row.y) << row.name;
        EXPECT_EQ(token->Coordinates[2], row.z) << row.name;
        EXPECT_EQ(token->Coordinates[3], row.w) << row.name;
        EXPECT_EQ(token->ForwardDir[0], row.forwardX) << row.name;
        EXPECT_EQ(token->ForwardDir[3], 0.0f) << row.name;
        if (row.wad == nullptr)
            EXPECT_EQ(token->wadName, nullptr) << row.name;
        else
            EXPECT_STREQ(token->wadName, row.wad) << row.name;
    }
}

TEST_F(WorldMapTest, FlagsAndFlagTests) {
    const MapToken* m1 = Token(kTokenKindMarker, "Marker_1");
    const MapToken* m2 = Token(kTokenKindMarker, "Marker_2");
    const MapToken* m4 = Token(kTokenKindMarker, "Marker_4");
    EXPECT_EQ(m1->flags, 0b001u);
    EXPECT_EQ(m2->flags, 0b010u); // the unknown name sets nothing
    EXPECT_EQ(m4->flags, 0b101u);
    const uint64_t names[] = {Id("Shrine"), Id("Boss"), Id("Unknown")};
    // The unknown name adds no bit, so three names give a mask with two bits.
    const uint64_t mask = map.FlagMask(names, 3);
    EXPECT_EQ(mask, 0b101u);
    EXPECT_TRUE(WorldMapData::HasFlags(m4, mask));
    // HasFlags wants the whole mask: 0b001 & 0b101 leaves 0b001, which falls short. HasAnyFlag on
    // the next line accepts that same single shared bit.
    EXPECT_FALSE(WorldMapData::HasFlags(m1, mask));
    EXPECT_TRUE(WorldMapData::HasAnyFlag(m1, mask));
    EXPECT_FALSE(WorldMapData::HasAnyFlag(m2, mask));
    // An empty mask is met by a token whatever its flags, but a null token fails even that one.
    EXPECT_TRUE(WorldMapData::HasFlags(m2, 0));
    EXPECT_FALSE(WorldMapData::HasFlags(nullptr, 0));
}

TEST_F(WorldMapTest, FindMarkerNarrowsOnlyByAFoundRegion) {
    struct Row {
        const char* marker;
        const char* region;
        const char* realm;
        bool found;
    };
    const Row rows[] = {
        {"Marker_4", nullptr, "No_Realm", true},  // unknown realm, no region: whole list
        {"Marker_4", nullptr, "Realm_A", true},   // a found realm alone does not narrow
        {"Marker_4", "Region_1", nullptr, false}, // a found region never widens
        {"Marker_1", "Region_1", "Realm_A", true},
        {"Marker_1", "Region_3", "Realm_A", true}, // Region_3 is not Realm_A's: no region, whole list
        {"Marker_1", "No_Region", nullptr, true},  // an unknown region: whole list
        {"Marker_1", "Region_3", "Realm_B", false},
        {nullptr, "Region_1", "Realm_A", false}, // marker id 0
        {"No_Marker", nullptr, nullptr, false},
    };
    for (const Row& row : rows) {
        // A null name in a row stands for id 0, the value the lookups take as "not given".
        const auto id = [](const char* name) { return name != nullptr ? Id(name) : 0; };
        const Marker* marker = map.FindMarker(id(row.marker), id(row.region), id(row.realm));
        EXPECT_EQ(marker != nullptr, row.found)
            << (row.marker ? row.marker : "0") << " in " << (row.region ? row.region : "0") << " / "
            << (row.realm ? row.realm : "0");
        if (marker != nullptr) EXPECT_EQ(marker->Id(), Id(row.marker));
    }
    // A realm that is found restricts the search to its own regions, while an unknown realm on the
    // next line falls back to the whole list.
    EXPECT_EQ(map.FindRegion(Id("Region_3"), Id("Realm_A")), nullptr);
    EXPECT_NE(map.FindRegion(Id("Region_3"), Id("No_Realm")), nullptr);
    EXPECT_EQ(map.FindRegion(0, Id("Realm_A")), nullptr);
    EXPECT_EQ(map.FindRealm(0), nullptr);
}

TEST_F(WorldMapTest, StateRequestsApplyAtTheNextUpdate) {
    std::vector<std::pair<uint64_t, int32_t>> posted;
    // Static, so that the lambda below can reach it without a capture; it points at this test's
    // own vector.
    static std::vector<std::pair<uint64_t, int32_t>>* sink;
    sink = &posted;
    map.postNotification = [](uint64_t id, int32_t kind) { sink->emplace_back(id, kind); };

    MapToken* marker = Token(kTokenKindMarker, "Marker_1");
    MapToken* realm = Token(kTokenKindRealm, "Realm_A"); // state 1 already
    map.SetTokenState(Id("Marker_1"), kDiscovered, kTokenKindMarker);
    EXPECT_EQ(marker->state, kUndiscovered);
    EXPECT_EQ(marker->pendingState, kDiscovered);
    map.SetTokenState(Id("Marker_2"), 5, kTokenKindMarker);
    map.SetTokenState(Id("Realm_A"), kDiscovered, kTokenKindRealm); // unchanged: no pending state
    map.SetTokenState(Id("No_Realm"), kDiscoveredButLocked, kTokenKindRealm);
    map.SetTokenState(Id("Realm_B"), kUndiscovered, kTokenKindRealm); // 0 posts nothing
    map.SetTokenState(Id("Marker_1"), kDiscovered, kTokenKindRegion); // wrong kind: nothing
    EXPECT_EQ(realm->pendingFlag, 0);
    // Posting depends on the request and not on its effect: the unchanged Realm_A and the unknown
    // No_Realm both post, whereas the marker requests and the realm request for state 0 do not.
    EXPECT_EQ(posted, (std::vector<std::pair<uint64_t, int32_t>>{{Id("Realm_A"), 4}, {Id("No_Realm"), 4}}));

    map.Update();
    EXPECT_EQ(marker->state, kDiscovered);
    EXPECT_EQ(marker->pendingFlag, 0);
    EXPECT_EQ(marker->pendingState, -1);
    EXPECT_EQ(Token(kTokenKindMarker, "Marker_2")->state, kUndiscovered); // 5 is dropped
    // The rejected request is used up as well, so it is not tried again at a later update.
    EXPECT_EQ(Token(kTokenKindMarker, "Marker_2")->pendingState, -1);
}

TEST_F(WorldMapTest, ResetReturnsStatesAndKeepsPendingRequests) {
    MapToken* marker = Token(kTokenKindMarker, "Marker_3");
    auto* region = static_cast<Region*>(Token(kTokenKindRegion, "Region_2"));
    map.SetTokenState(Id("Marker_3"), kDiscovered, kTokenKindMarker);
    map.Update();
    // Queued after the update and never applied, so this request is still waiting when the reset
    // runs. The reset must restore the state without touching it.
    map.SetTokenState(Id("Marker_3"), kUndiscovered, kTokenKindMarker);
    region->discoveredSummaries = 0x3;
    region->powerLevelOverride = 12;
    map.Reset();
    EXPECT_EQ(marker->state, kDiscoveredButLocked);
    EXPECT_EQ(marker->pendingFlag, 1);
    EXPECT_EQ(marker->pendingState, kUndiscovered);
    // The next game starts without the last one's marks and override.
    EXPECT_EQ(region->discoveredSummaries, 0u);
    EXPECT_EQ(region->powerLevelOverride, 0u);
}

// Reads one field of the table on top of the stack and leaves the stack as it was. Numbers come
// back with six decimals, so 12.5 reads "12.500000"; an absent key reads "nil", and a value of
// another type gives an empty string.
std::string FieldText(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    std::string text = lua_isnil(L, -1) ? "nil" : lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    if (lua_type(L, -1) == LUA_TNUMBER) text = std::to_string(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return text;
}

TEST_F(WorldMapTest, LuaTablesCarryTheKindsKeys) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaCreateMemoTables(L);
    static_cast<Region*>(Token(kTokenKindRegion, "Region_3"))->powerLevelOverride = 40;

    Token(kTokenKindMarker, "Marker_1")->PushLuaTable(L);
    lua_getfield(L, -1, "Id");
    ASSERT_TRUE(LuaCheckTag(L, -1, &g_LuaClassLargeInteger));
    // The id is a userdata whose second 8-byte word holds the full 64-bit value.
    EXPECT_EQ(static_cast<const uint64_t*>(lua_touserdata(L, -1))[1], Id("Marker_1"));
    lua_pop(L, 1);
    lua_getfield(L, -1, "Coordinates");
    ASSERT_TRUE(LuaCheckTag(L, -1, &g_LuaClassVector));
    float xyz[3];
    // The three floats start one pointer-sized word into the userdata, and they are copied out
    // instead of being read through a cast pointer.
    std::memcpy(xyz, static_cast<const uint8_t*>(lua_touserdata(L, -1)) + sizeof(uintptr_t), sizeof xyz);
    EXPECT_EQ(xyz[0], 65536.0f);
    EXPECT_EQ(xyz[2], -1.0f);
    lua_pop(L, 1);
    struct Row {
        const char* key;
        std::string value;
    };
    // PowerLevel is a region key, so a marker's table must not have it at all, which FieldText
    // shows as "nil" and not as a zero.
    for (const Row& row : {Row{"State", "0.000000"}, Row{"LamsNameId", "111.000000"},
                           Row{"LamsDescriptionId", "112.000000"}, Row{"WadName", "level_m1"},
                           Row{"Type", "Marker"}, Row{"Priority", "3.000000"}, Row{"Radius", "12.500000"},
                           Row{"OffsetX", "-1.000000"}, Row{"OffsetY", "0.250000"}, Row{"PowerLevel", "nil"}})
        EXPECT_EQ(FieldText(L, row.key), row.value) << row.key;
    lua_pop(L, 1);

    Token(kTokenKindMarker, "Marker_2")->PushLuaTable(L);
    EXPECT_EQ(FieldText(L, "WadName"), "nil");
    lua_pop(L, 1);
    struct PowerRow {
        const char* region;
        std::string power;
    };
    // The three sources of a power level: Region_1 shows its record's 5, Region_2 a plain 0 that
    // is still present as a number, and Region_3 the override of 40 set above.
    for (const PowerRow& row : {PowerRow{"Region_1", "5.000000"}, PowerRow{"Region_2", "0.000000"},
                                PowerRow{"Region_3", "40.000000"}}) {
        Token(kTokenKindRegion, row.region)->PushLuaTable(L);
        EXPECT_EQ(FieldText(L, "PowerLevel"), row.power) << row.region;
        EXPECT_EQ(FieldText(L, "Type"), "Region");
        lua_pop(L, 1);
    }
    Token(kTokenKindRealm, "Realm_B")->PushLuaTable(L);
    EXPECT_EQ(FieldText(L, "Type"), "Realm");
    EXPECT_EQ(FieldText(L, "Radius"), "nil");
    lua_pop(L, 1);
    lua_close(L);
}

TEST_F(WorldMapTest, LuaArraysAreDenseInListOrder) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaCreateMemoTables(L);
    // Expects the array on top of the stack. The entry is pushed, read and popped, so calls can
    // follow one another; indices start at 1 as usual in Lua.
    const auto lams = [&](int index) {
        lua_rawgeti(L, -1, index);
        const std::string value = FieldText(L, "LamsNameId");
        lua_pop(L, 1);
        return value;
    };
    map.PushRegions(L, map.FindRealm(Id("Realm_A")));
    EXPECT_EQ(lua_rawlen(L, -1), 2u);
    EXPECT_EQ(lams(1), "110.000000");
    EXPECT_EQ(lams(2), "120.000000");
    lua_pop(L, 1);
    const uint64_t shrineOrBoss = 0b101;
    map.PushMarkersWithFlags(L, map.FindRealm(Id("Realm_B")), shrineOrBoss);
    EXPECT_EQ(lua_rawlen(L, -1), 1u);
    EXPECT_EQ(lams(1), "211.000000");
    lua_pop(L, 1);
    // Marker_1 has 0b001 and Marker_2 has 0b010, so neither holds both bits of 0b011. Getting two
    // entries shows that one shared bit is enough here.
    map.PushMarkersWithFlags(L, map.FindRealm(Id("Realm_A")), 0b011);
    EXPECT_EQ(lua_rawlen(L, -1), 2u);
    EXPECT_EQ(lams(2), "112.000000");
    lua_pop(L, 1);
    map.PushRealms(L);
    EXPECT_EQ(lua_rawlen(L, -1), 2u);
    lua_pop(L, 1);
    map.PushMarkers(L, nullptr);
    EXPECT_EQ(lua_rawlen(L, -1), 0u);
    lua_close(L);
}

TEST_F(WorldMapTest, StateBlockHoldsChangedTokensAndRegionExtras) {
    // The 12 bytes are three 4-byte counts, one each for realms, regions and markers, and all are
    // zero.
    EXPECT_EQ(Save(), std::vector<uint8_t>(12, 0)); // every token in its initial state

    map.SetTokenState(Id("Marker_4"), kDiscovered, kTokenKindMarker);
    map.SetTokenState(Id("Realm_A"), kUndiscovered, kTokenKindRealm);
    map.Update();
    auto* region = static_cast<Region*>(Token(kTokenKindRegion, "Region_1"));
    // A region is saved when its state differs from the initial one or when it carries marks, so
    // this assignment alone brings Region_1 into the block.
    region->discoveredSummaries = 0x5; // still in its initial state: kept all the same
    const std::vector<uint8_t> block = Save();
    // Three counts, then a 12-byte realm record (8 of id, 4 of state), a 20-byte region record
    // with 8 extra bytes, and a 12-byte marker record.
    ASSERT_EQ(block.size(), 12u + 12 + 20 + 12);
    uint64_t id;
    std::memcpy(&id, block.data() + 4, 8);
    EXPECT_EQ(id, Id("Realm_A"));
    // The realm count and record take bytes 0 to 15 and the region count 16 to 19, so the region's
    // id is at 20, its state at 28 and its extras at 32.
    std::memcpy(&id, block.data() + 20, 8);
    EXPECT_EQ(id, Id("Region_1"));
    uint32_t summaries;
    uint16_t power;
    std::memcpy(&summaries, block.data() + 32, 4);
    std::memcpy(&power, block.data() + 36, 2);
    EXPECT_EQ(summaries, 5u);
    EXPECT_EQ(power, 5u); // the record's, no override

    // Over a reset map the block brings the same states back after an update.
    map.Reset();
    EXPECT_EQ(region->discoveredSummaries, 0u);
    ASSERT_TRUE(map.LoadState(block.data(), uint32_t(block.size())));
    EXPECT_EQ(region->discoveredSummaries, 5u); // extras at once
    EXPECT_EQ(region->powerLevelOverride, 5u);  // the saved power level becomes the override
    // Loaded states are only queued, like any other request, so the marker shows its reset state
    // until the update below.
    EXPECT_EQ(Token(kTokenKindMarker, "Marker_4")->state, kUndiscovered);
    map.Update();
    EXPECT_EQ(Token(kTokenKindMarker, "Marker_4")->state, kDiscovered);
    EXPECT_EQ(Token(kTokenKindRealm, "Realm_A")->state, kUndiscovered);
    // Saving again gives identical bytes even though the 5 now comes from the override, because
    // the block stores the level in effect and not where it came from.
    EXPECT_EQ(Save(), block);

    // Back at its initial state, a token leaves the block.
    map.SetTokenState(Id("Marker_4"), kUndiscovered, kTokenKindMarker);
    map.Update();
    EXPECT_EQ(Save().size(), block.size() - 12);
}

std::vector<uint8_t> Block(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Low byte first, so 1000 becomes E8 03 00 00.
std::vector<uint8_t> U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// The whole vector is filled with extraByte and the first 12 bytes are then overwritten, which
// leaves that filler only in the extras.
std::vector<uint8_t> Record(uint64_t id, int32_t state, size_t extra = 0, uint8_t extraByte = 0) {
    std::vector<uint8_t> out(12 + extra, extraByte);
    std::memcpy(out.data(), &id, 8);
    std::memcpy(out.data() + 8, &state, 4);
    return out;
}

TEST_F(WorldMapTest, LoadStateStaysInStepOnBadBlocks) {
    testsupport::LogCapture log;
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool ok;
        int32_t marker5Pending; // Marker_5's pending state afterwards
    };
    // Sections come as realms, regions, markers, each a count followed by its records. Skipping a
    // region must also pass over its 8 extra bytes; otherwise the 0xEE filler would be read as the
    // marker count and Marker_5 would never be reached. A false result does not undo what was
    // read: with a count of 1000 and one record present, that record is still queued. A pending
    // state of -1 means nothing reached the marker.
    const Case cases[] = {
        {"an unknown region record is skipped whole",
         Block({U32(0), U32(1), Record(Id("No_Region"), 1, 8, 0xEE), U32(1), Record(Id("Marker_5"), 2)}),
         true, 2},
        {"a zero id is skipped whole",
         Block({U32(0), U32(1), Record(0, 1, 8, 0xEE), U32(1), Record(Id("Marker_5"), 1)}), true, 1},
        {"N beyond the block is cut", Block({U32(0), U32(0), U32(1000), Record(Id("Marker_5"), 2)}), false,
         2},
        {"a block that ends inside a section", Block({U32(0), U32(0)}), false, -1},
        {"an empty block", {}, false, -1},
        {"a full marker section", Block({U32(0), U32(0), U32(1), Record(Id("Marker_5"), 1)}), true, 1},
        {"a record cut short", Block({U32(0), U32(0), U32(1), std::vector<uint8_t>(10, 1)}), false, -1},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case, since a reset keeps pending requests and the last case's Marker_5
        // request would carry over into this one.
        map.Release();
        map.Build(fixture.Source(questtest::SharedHeap()));
        std::vector<uint8_t> exact(c.block); // exactly its length
        EXPECT_EQ(map.LoadState(exact.data(), uint32_t(exact.size())), c.ok) << c.what;
        EXPECT_EQ(Token(kTokenKindMarker, "Marker_5")->pendingState, c.marker5Pending) << c.what;
        // Guards against a skipped record's extras being written to some other region.
        EXPECT_EQ(static_cast<Region*>(Token(kTokenKindRegion, "Region_1"))->discoveredSummaries, 0u)
            << c.what;
    }
}

// Uses a plain TEST because the fixture's SetUp would build the full map first.
TEST(WorldMapMissingData, NoMapRecordLeavesAnEmptySilentMap) {
    WorldMapData& map = WorldMapData::Instance();
    WorldMapSource source;
    source.heap = questtest::SharedHeap();
    map.Build(source);
    EXPECT_EQ(map.realms.count + map.regions.count + map.markers.count, 0u);
    uint64_t region = 0;
    // Hash 0 must not be found in an empty dictionary, although it is a valid key once a region
    // lists it.
    EXPECT_FALSE(map.FindRegionIdForWad(0, &region));
    EXPECT_EQ(map.FindMarker(Id("Marker_1"), 0, 0), nullptr);
    map.SetTokenState(Id("Marker_1"), 1, kTokenKindMarker);
    map.Update();
    EXPECT_EQ(map.SaveStateSize(), 12u);
    // There is no fixture TearDown here, and even an empty map holds a dictionary block from the
    // shared heap.
    map.Release();
}

} // namespace
