// Wanted lists: names with "~" and ':', priorities, the list stored outside an immediate scope;
// the location table with its load groups chosen by a level's Lua hook; zone reports; batches.
#include "app/streaming/tests/stream_test_support.h"

#include "app/streaming/wad_stream_neighbours.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using streamtest::StreamTest;

// Holds both the expected and the actual state of a record. Levels() fills name with a pointer
// into the record itself, so a snapshot must be compared before the catalogue changes.
struct LevelState {
    const char* name;
    bool wanted;
    bool active;
    int32_t priority;
};

// Walks the catalogue in record order, not by priority. Records that lost their wanted flag are
// still listed, which is how the tests see a level being dropped.
std::vector<LevelState> Levels() {
    std::vector<LevelState> levels;
    for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r))
        levels.push_back({r->name, (r->flags & kWadLevelWanted) != 0, (r->flags & kWadLevelActive) != 0,
                          int32_t((r->flags & kWadLevelPriorityMask) >> kWadLevelPriorityShift)});
    return levels;
}

// Compares the whole catalogue by position, so the expected list must name unwanted records too.
// The size check returns from this helper before expected[i] could be read past its end; the
// calling test goes on.
void ExpectLevels(const std::vector<LevelState>& expected, const std::string& what) {
    const std::vector<LevelState> levels = Levels();
    ASSERT_EQ(levels.size(), expected.size()) << what;
    for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_STREQ(levels[i].name, expected[i].name) << what;
        EXPECT_EQ(levels[i].wanted, expected[i].wanted) << what << " " << expected[i].name;
        EXPECT_EQ(levels[i].active, expected[i].active) << what << " " << expected[i].name;
        EXPECT_EQ(levels[i].priority, expected[i].priority) << what << " " << expected[i].name;
    }
}

// At 40 characters this is too long for a level name, but it may follow a ':'. It lives at
// namespace scope, so the c_str() pointers taken from it stay valid throughout the tests.
const std::string kLong(40, 'L');

class WadStreamWantedTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        for (const char* name : {"LevelA", "LevelB"}) WritePackage(name);
    }

    void TearDown() override {
        // The packageVM hook hands out lua_, so the hooks are removed before the state is closed
        // and before the base class tears streaming down. lua_ is still null in tests that run no
        // script.
        WadNeighbours_Install(nullptr);
        if (lua_ != nullptr) lua_close(lua_);
        StreamTest::TearDown();
    }

    // The packageVM lambda captures nothing and so reaches the fixture through this static.
    // Returning a reference to the pointer lets UseScript assign it.
    static WadStreamWantedTest*& Current() {
        static WadStreamWantedTest* current = nullptr;
        return current;
    }

    /// A Lua state whose globals are the given script, handed out as every package's VM.
    void UseScript(const char* script) {
        // Stored before the script runs, so TearDown closes the state even when the assertion
        // below returns early. Call this once per test, since TearDown closes just the state lua_
        // holds last.
        lua_ = luaL_newstate();
        luaL_openlibs(lua_);
        ASSERT_EQ(luaL_dostring(lua_, script), LUA_OK);
        Current() = this;
        hooks_.packageVM = [](wadContext*) { return Current()->lua_; };
        WadNeighbours_Install(&hooks_);
    }

    lua_State* lua_ = nullptr;
    // A member rather than a local, so it outlives the test body until TearDown uninstalls it.
    // Tests fill in the hooks they need and then install it.
    WadNeighbourHooks hooks_{};
};

// The cases share one catalogue and run in order: the third expects an unwanted LevelA because the
// first two created its record. Priority is the index in the given list, and forms that are passed
// over still use up an index, so LevelB behind five of them gets 5. An unwanted level falls back
// to priority 0.
TEST_F(WadStreamWantedTest, NamesWithTildeAndColonSetWantedActiveAndPriority) {
    const struct {
        const char* what;
        std::vector<const char*> names;
        std::vector<LevelState> levels;
    } cases[] = {
        {"plain names in priority order",
         {"LevelA", "LevelB"},
         {{"LevelA", true, true, 0}, {"LevelB", true, true, 1}}},
        {"'~' wants without activating, ':' cuts",
         {"~LevelA:x", "LevelB:start"},
         {{"LevelA", true, false, 0}, {"LevelB", true, true, 1}}},
        {"a new list unwants what it no longer names",
         {"LevelB"},
         {{"LevelA", false, false, 0}, {"LevelB", true, true, 0}}},
        // The first naming decides in the pass over the records, the last one in the list pass.
        {"a level named twice",
         {"levela", "~LevelA"},
         {{"LevelA", true, false, 1}, {"LevelB", false, false, 0}}},
        {"over-long, empty and bare forms are passed over",
         {kLong.c_str(), "", "~", ":x", "~:x", "LevelB"},
         {{"LevelA", false, false, 0}, {"LevelB", true, true, 5}}},
        {"an empty list", {}, {{"LevelA", false, false, 0}, {"LevelB", false, false, 0}}},
    };
    for (const auto& c : cases) {
        {
            // Inside this scope SetWanted applies the list at once instead of storing it for the
            // next update. For the empty case the count is 0 and data() may be null.
            svrImmediateScope immediate;
            WadStream_SetWanted(int32_t(c.names.size()), c.names.data());
        }
        ExpectLevels(c.levels, c.what);
    }
}

TEST_F(WadStreamWantedTest, AListGivenOutsideTheFrameWaitsForTheNextUpdateAndTheLastOneWins) {
    const char* first[] = {"LevelA"};
    // 48 characters in full, but just "~LevelB" once cut at the ':', so it fits where kLong alone
    // does not.
    const std::string suffixed = "~LevelB:" + kLong;
    const std::string thirtyOne(31, 'N');
    // If this 32-character form were kept, its '~' would make the 31-character level inactive, as
    // the later naming wins. The expected active flag shows that it was dropped.
    const std::string inactiveThirtyOne = "~" + thirtyOne;
    const char* second[] = {suffixed.c_str(), kLong.c_str(), thirtyOne.c_str(), inactiveThirtyOne.c_str()};
    WadStream_SetWanted(1, first);
    EXPECT_EQ(WadStream_LevelCount(), 0) << "stored, not applied";
    WadStream_SetWanted(4, second);
    // Names that do not fit are dropped when the list is stored and use up no index, unlike in an
    // immediate list: kLong at index 1 is skipped, so the 31-character name at index 2 gets
    // priority 1. LevelA has no record at all, because the first list was replaced before it was
    // applied.
    Frame();
    // The ':' part does not count against the stored name; "~" with 31 characters does not fit.
    ExpectLevels({{"LevelB", true, false, 0}, {thirtyOne.c_str(), true, true, 1}},
                 "the second list replaced the first");
    Frame();
    ExpectLevels({{"LevelB", true, false, 0}, {thirtyOne.c_str(), true, true, 1}}, "applied once");

    // By package id: the single name of that level; an unknown id changes nothing.
    {
        svrImmediateScope immediate;
        // The name already has a record, so this yields its id and adds nothing. As the sole name
        // of the new list, it moves from priority 1 to 0.
        WadStream_SetWantedById(WadStream_GetOrAddLevel(thirtyOne.c_str(), false));
        ExpectLevels({{"LevelB", false, false, 0}, {thirtyOne.c_str(), true, true, 0}}, "by id");
        WadStream_SetWantedById(4711);
        ExpectLevels({{"LevelB", false, false, 0}, {thirtyOne.c_str(), true, true, 0}}, "an unknown id");
    }

    // Equal names are not merged when stored: 80 copies of one name still fill the list to its
    // capacity. No Frame() follows, so the count can be read while the list is pending.
    std::vector<std::string> many(80, "LevelC");
    std::vector<const char*> pointers;
    for (const std::string& name : many) pointers.push_back(name.c_str());
    WadStream_StoreWanted(int32_t(pointers.size()), pointers.data());
    EXPECT_EQ(WadStream_State().pendingWanted.count, kWadWantedListCapacity) << "the rest is passed over";
}

/// The location table of a level "LevelA": the level as a whole, one zone, and a load group.
struct LocationBlock {
    // Everything the table refers to sits in this one struct, because the tests give its first and
    // end address as the bounds of the table's package. Its pointers lead into itself, so a copy
    // would still refer to the original block.
    dc::tWadLoadTable table{};
    dc::tWadLoadTable_tLoadByPlayerLoc byLocation[2]{};
    dc::tWadLoadTable_tLoadByLogicGroup byGroup[2]{};
    const char* levelLoads[6]{};
    const char* zoneLoads[2]{};
    const char* dayLoads[2]{};
    const char* nightLoads[1]{};
    char texts[8][32]{};
};

void BuildLocationTable(LocationBlock& b) {
    const uint64_t level = StringHash64NoCase("LevelA");
    // A '$' entry names a load group whose configuration a Lua hook chooses. "levela" repeats the
    // level itself in another case, and LevelD stands last to show that the failing groups before
    // it do not end the list.
    const char* names[] = {"LevelB", "$Music", "levela", "$Broken", "$Long", "LevelD"};
    for (int i = 0; i < 6; ++i) {
        std::snprintf(b.texts[i], sizeof b.texts[i], "%s", names[i]);
        b.levelLoads[i] = b.texts[i];
    }
    std::snprintf(b.texts[6], sizeof b.texts[6], "LevelC");
    b.byLocation[0].WadName = level;
    // A ZoneName equal to the WadName marks the entry for the level as a whole, the one evaluated
    // for zone 0.
    b.byLocation[0].ZoneName = level;
    b.byLocation[0].Load.Set(b.levelLoads, 6);
    b.byLocation[1].WadName = level;
    b.byLocation[1].ZoneName = StringHash64NoCase("Cave");
    b.zoneLoads[0] = b.texts[6];
    b.byLocation[1].Load.Set(b.zoneLoads, 1);
    b.byGroup[0].WadName = level;
    b.byGroup[0].LogicGroupName = StringHash64NoCase("Music");
    b.byGroup[0].ConfigurationName = StringHash64NoCase("Day");
    b.dayLoads[0] = b.texts[6]; // LevelC
    b.dayLoads[1] = b.texts[0]; // LevelB, already in the list
    b.byGroup[0].Load.Set(b.dayLoads, 2);
    // Night keeps the level and group of the Day row; just the configuration and the load list are
    // replaced.
    b.byGroup[1] = b.byGroup[0];
    b.byGroup[1].ConfigurationName = StringHash64NoCase("Night");
    b.byGroup[1].Load.Set(b.nightLoads, 1);
    // This address equals the end of loadView, which is exclusive. It must be rejected by its
    // bounds before anything is read through it.
    b.nightLoads[0] = reinterpret_cast<const char*>(&b + 1); // outside the block
    b.table.LoadByPlayerLoc.Set(b.byLocation, 2);
    b.table.LoadByLogicGroup.Set(b.byGroup, 2);
}

TEST_F(WadStreamWantedTest, TheLocationTableWantsTheLevelsOfItsEntryWithLoadGroupsChosenByTheLevelsHook) {
    LocationBlock block;
    BuildLocationTable(block);
    WadStreamState& s = WadStream_State();
    s.loadTable = &block.table;
    s.loadView = {reinterpret_cast<const uint8_t*>(&block), reinterpret_cast<const uint8_t*>(&block + 1)};
    WadLevelSlot* slot = PlaceLevel("LevelA", 0);
    ASSERT_NE(slot, nullptr);
    // The Music hook returns a global, so the test can switch the configuration later by assigning
    // music in the same state.
    UseScript(R"(
        music = "Day"
        function OnEvaluateLoadGroup_Music(level) return music end
        function OnEvaluateLoadGroup_Broken(level) error("the hook fails") end
        function OnEvaluateLoadGroup_Long(level) return string.rep("x", 64) end
    )");

    std::string log;
    // A lambda without captures can still use a static local, so this pointer carries the address
    // of log to the sink.
    static std::string* sink = nullptr;
    sink = &log;
    const tb::DebugSink previous = tb::SetDebugSink([](const char* text) { *sink += text; });
    {
        svrImmediateScope immediate;
        // Repeated names and groups without an answer use up no priority here: LevelD is last of
        // six entries and still gets 3, after LevelA 0, LevelB 1 and LevelC 2 from the Day row.
        EXPECT_TRUE(WadStream_EvaluateLocation(slot->context, 0));
    }
    // LevelA first, its entry's names; "$Music" answers "Day": LevelC (LevelB is in the list);
    // a failing hook and an answer that is no name contribute nothing.
    ExpectLevels({{"LevelA", true, true, 0},
                  {"LevelB", true, true, 1},
                  {"LevelC", true, true, 2},
                  {"LevelD", true, true, 3}},
                 "the level as a whole");
    EXPECT_NE(log.find("OnEvaluateLoadGroup_Broken of 'LevelA' failed"), std::string::npos) << log;
    EXPECT_NE(log.find("OnEvaluateLoadGroup_Long of 'LevelA' answered"), std::string::npos) << log;
    // A failed hook has to clean up as well as a successful one, or values would pile up in the
    // package's VM with each evaluation.
    EXPECT_EQ(lua_gettop(lua_), 0) << "the stack is left as it was";

    // A configuration whose names lie outside the table's package adds nothing.
    ASSERT_EQ(luaL_dostring(lua_, "music = 'Night'"), LUA_OK);
    {
        svrImmediateScope immediate;
        // The Cave entry loads LevelC alone and has no '$' name, so the list is LevelA 0 and
        // LevelC 1. The other two keep their records but are unwanted.
        EXPECT_TRUE(WadStream_EvaluateLocation(slot->context, StringHash64NoCase("Cave")));
        ExpectLevels({{"LevelA", true, true, 0},
                      {"LevelB", false, false, 0},
                      {"LevelC", true, true, 1},
                      {"LevelD", false, false, 0}},
                     "a zone");
        // Back to the whole level, with Music now answering "Night". That row gives nothing, so
        // LevelD moves up from 3 to 2.
        EXPECT_TRUE(WadStream_EvaluateLocation(slot->context, 0));
        ExpectLevels({{"LevelA", true, true, 0},
                      {"LevelB", true, true, 1},
                      {"LevelC", false, false, 0},
                      {"LevelD", true, true, 2}},
                     "a group row outside the package");
        EXPECT_FALSE(WadStream_EvaluateLocation(slot->context, StringHash64NoCase("Nowhere")))
            << "without an entry the list stays";
    }
    // Restored while log still exists, since the sink writes through a pointer to that local.
    tb::SetDebugSink(previous);
    // The match ignores case and looks at the levels that have entries of their own. LevelB
    // appears just as a name to load, so it does not count.
    EXPECT_TRUE(WadStream_IsLocationLevel(StringHash64NoCase("levelA")));
    EXPECT_FALSE(WadStream_IsLocationLevel(StringHash64NoCase("LevelB")));

    char answer[32];
    const std::string longGroup(300, 'g');
    // A group name of 300 characters and one without a function both have to end in a plain false.
    EXPECT_FALSE(WadStream_CallLoadGroupHook(slot->context, longGroup.c_str(), answer, sizeof answer));
    EXPECT_FALSE(WadStream_CallLoadGroupHook(slot->context, "NoSuchGroup", answer, sizeof answer));
    // Globals whose lookup fails are a failed hook, not an unprotected error.
    ASSERT_EQ(luaL_dostring(lua_, "setmetatable(_G, {__index = function(_, k) "
                                  "if k == 'OnEvaluateLoadGroup_Other' then error('no global') end end})"),
              LUA_OK);
    EXPECT_FALSE(WadStream_CallLoadGroupHook(slot->context, "Other", answer, sizeof answer));
    // Lua asks __index just for keys missing from the table, so the Music function is still found
    // directly and returns the value set earlier.
    EXPECT_TRUE(WadStream_CallLoadGroupHook(slot->context, "Music", answer, sizeof answer));
    EXPECT_STREQ(answer, "Night");
    EXPECT_EQ(lua_gettop(lua_), 0);
}

TEST_F(WadStreamWantedTest, TheFirstZoneReportOfAFrameStandsUnlessALaterOneLiesInThePlayersPackage) {
    LocationBlock block;
    BuildLocationTable(block);
    WadStreamState& s = WadStream_State();
    s.loadTable = &block.table;
    s.loadView = {reinterpret_cast<const uint8_t*>(&block), reinterpret_cast<const uint8_t*>(&block + 1)};
    WadLevelSlot* own = PlaceLevel("LevelA", kWadLevelInitialised);
    WadLevelSlot* other = PlaceLevel("LevelB", kWadLevelInitialised);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    static int player = 0;
    static wadContext* playerPackage = nullptr;
    // Assigned apart from the declaration because a static's initialiser runs once; on a repeated
    // run it would keep the context of the earlier one.
    playerPackage = own->context;
    hooks_.playerObject = [] { return static_cast<const void*>(&player); };
    hooks_.playerMarkerActive = [] { return true; };
    hooks_.playerPackage = [] { return playerPackage; };
    WadNeighbours_Install(&hooks_);

    int stranger = 0;
    WadStream_ReportZone(&stranger, StringHash64NoCase("Cave"), own->context);
    EXPECT_FALSE(s.location.reported) << "only the player's reports count";
    // Zones 1 and 2 have no entries in the table; they are plain markers that show which report
    // was kept. Both come from LevelB's package, which is not the player's.
    WadStream_ReportZone(&player, 1, other->context);
    WadStream_ReportZone(&player, 2, other->context);
    EXPECT_EQ(s.location.reportZone, 1u) << "the first report stands";
    WadStream_ReportZone(&player, StringHash64NoCase("Cave"), own->context);
    EXPECT_EQ(s.location.reportZone, StringHash64NoCase("Cave")) << "one in the player's package replaces it";

    // Evaluates the reported Cave and clears the report. LevelB is listed because PlaceLevel made
    // its record; LevelD has none yet, as no evaluated list has named it.
    Frame();
    ExpectLevels({{"LevelA", true, true, 0}, {"LevelB", false, false, 0}, {"LevelC", true, true, 1}},
                 "the reported zone's list");
    EXPECT_FALSE(s.location.reported);
    // Without a report the player's package is evaluated once, then again only when forced.
    Frame();
    // Remembering the evaluated package is what keeps later frames without a report from
    // evaluating it again. This test installs no packageVM hook, so "$Music" adds nothing and
    // LevelC is dropped.
    EXPECT_EQ(s.location.lastNoZone, own->context);
    ExpectLevels({{"LevelA", true, true, 0},
                  {"LevelB", true, true, 1},
                  {"LevelC", false, false, 0},
                  {"LevelD", true, true, 2}},
                 "the player's package");
    {
        // A list without LevelA serves as a probe: another evaluation of the player's package
        // would make LevelA wanted again.
        const char* names[] = {"LevelD"};
        svrImmediateScope immediate;
        WadStream_SetWanted(1, names);
    }
    Frame();
    EXPECT_FALSE((WadStream_FindLevelByName("LevelA")->flags & kWadLevelWanted) != 0)
        << "not evaluated again";
    // The package is still the one in lastNoZone, so without this call the next frame would leave
    // the list alone.
    WadStream_ForceLocationUpdate();
    Frame();
    EXPECT_TRUE((WadStream_FindLevelByName("LevelA")->flags & kWadLevelWanted) != 0) << "forced";
    // The table is a local of this test, so the shared state must let go of it before it goes out
    // of scope.
    s.loadTable = nullptr;
}

TEST_F(WadStreamWantedTest, ABatchTakesTheWantedLevelsNotYetInitialisedAndNothingDuringARestart) {
    Want({"LevelA", "~LevelB", "LevelC"});
    // The flag is set by hand, without loading, so that LevelC is wanted but no longer a candidate
    // for the batch.
    WadStream_FindLevelByName("LevelC")->flags |= kWadLevelInitialised;
    // The count of 5 includes the null entry, which is passed over like the unknown name. A '~' or
    // a different case does not keep a name from matching.
    const char* names[] = {"~levela", "LevelB", "LevelC", "Unknown", nullptr};
    static bool restarting = false;
    hooks_.restartInProgress = [] { return restarting; };
    WadNeighbours_Install(&hooks_);
    // A restart and the busy state are tried one at a time, each lifted before the next step, so
    // each is shown to refuse the batch by itself and leave nothing pending.
    restarting = true;
    EXPECT_EQ(WadStream_StartBatch(5, names), 0);
    EXPECT_FALSE(WadStream_State().batchPending);
    restarting = false;
    WadStream_SetBusy(true);
    EXPECT_EQ(WadStream_StartBatch(5, names), 0) << "busy";
    EXPECT_FALSE(WadStream_State().batchPending);
    WadStream_SetBusy(false);
    // LevelA and LevelB make 2. LevelB is wanted but not active, so being wanted is enough to join
    // a batch.
    EXPECT_EQ(WadStream_StartBatch(5, names), 2);
    EXPECT_TRUE(WadStream_State().batchPending);
    EXPECT_NE(WadStream_FindLevelByName("LevelA")->flags & kWadLevelBatch, 0u);
    EXPECT_NE(WadStream_FindLevelByName("LevelB")->flags & kWadLevelBatch, 0u);
    EXPECT_EQ(WadStream_FindLevelByName("LevelC")->flags & kWadLevelBatch, 0u);
}

// The gates the scripts' streaming requests answer to: locks by index, a bounded exclusion list,
// and a current level that goes with the catalogue.
TEST_F(WadStreamWantedTest, LocksExclusionsAndTheCurrentLevelIndex) {
    EXPECT_FALSE(WadStream_IsLocked());
    // Each lock is released before the next is set, so either one alone is shown to lock
    // streaming.
    for (int32_t which : {0, 1}) {
        WadStream_SetLock(which, true);
        EXPECT_TRUE(WadStream_IsLocked()) << which;
        WadStream_SetLock(which, false);
    }
    // Indices on both sides of the valid range 0 to 1 must be ignored.
    WadStream_SetLock(2, true);
    WadStream_SetLock(-1, true);
    EXPECT_FALSE(WadStream_IsLocked()) << "no such locks";

    const uint64_t shrine = StringHash64NoCase("Shrine");
    EXPECT_FALSE(WadStream_IsExcluded(shrine));
    EXPECT_TRUE(WadStream_AddExclusion(shrine));
    EXPECT_TRUE(WadStream_AddExclusion(shrine)) << "already listed";
    // Adds capacity - 1 further hashes. Together with shrine they fill the list exactly, which
    // works out only if adding shrine twice took one place.
    for (uint64_t h = 1; h < uint64_t(kWadExclusionCapacity); ++h) EXPECT_TRUE(WadStream_AddExclusion(h));
    // A new hash is refused when the list is full, and the entries already there stay, as the
    // checks on the first and last one show.
    EXPECT_FALSE(WadStream_AddExclusion(0xABCDu)) << "full";
    EXPECT_FALSE(WadStream_IsExcluded(0xABCDu));
    EXPECT_TRUE(WadStream_IsExcluded(shrine));
    EXPECT_TRUE(WadStream_IsExcluded(uint64_t(kWadExclusionCapacity - 1)));
    WadStream_ClearExclusions();
    EXPECT_FALSE(WadStream_IsExcluded(shrine));

    const int32_t id = WadStream_GetOrAddLevel("LevelA", true);
    ASSERT_GE(id, 0);
    WadStream_SetCurrentLevelIndex(id);
    EXPECT_EQ(WadStream_CurrentLevelIndex(), id);
    // The index refers to a record by id, so it has to fall back to -1, meaning no level, when the
    // records are removed.
    WadStream_ClearCatalogue();
    EXPECT_EQ(WadStream_CurrentLevelIndex(), -1) << "its id went with the records";
}

} // namespace
