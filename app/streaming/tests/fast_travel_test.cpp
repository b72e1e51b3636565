// Fast travel's wanted set over the real wanted-list code: the player's package, the
// destination's packages, what else stays loaded, the 64-name cap; and when a journey's levels
// are in.
#include "app/streaming/fast_travel.h"
#include "app/streaming/tests/stream_test_support.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "core/system/debug_output.h"
#include "gameplay/quests/world_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using streamtest::StreamTest;

// The defaulted equality compares name and priority together, so whole lists can be checked with
// one EXPECT_EQ.
struct Wanted {
    std::string name;
    int32_t priority;
    bool operator==(const Wanted&) const = default;
};

// Walks the level table in record order and keeps the records whose wanted flag is set. The
// priority is packed in the same flag word, so it is masked and shifted down before it can be
// compared with plain numbers.
std::vector<Wanted> WantedLevels() {
    std::vector<Wanted> out;
    for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r))
        if ((r->flags & kWadLevelWanted) != 0)
            out.push_back({r->name, int32_t((r->flags & kWadLevelPriorityMask) >> kWadLevelPriorityShift)});
    return out;
}

class FastTravelStreamTest : public StreamTest {
protected:
    // The hook is a lambda without captures, so the player's package has to be reachable through
    // the static Player(). The hooks are installed by address, which is why TearDown takes them
    // out before the fixture goes.
    void SetUp() override {
        StreamTest::SetUp();
        hooks_.playerPackage = [] { return Player(); };
        WadNeighbours_Install(&hooks_);
    }
    // Player() is static and outlives the fixture, so it is nulled here; otherwise Place would
    // keep the previous test's context as the player's. The stream table is emptied because the
    // tests hand it local arrays.
    void TearDown() override {
        WadNeighbours_Install(nullptr);
        Player() = nullptr;
        FastTravel_SetStreamTable(nullptr, 0);
        StreamTest::TearDown();
    }
    static wadContext*& Player() {
        static wadContext* player = nullptr;
        return player;
    }
    /// Loaded, active levels; the first is the player's.
    void Place(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            WritePackage(name);
            WadLevelSlot* slot = PlaceLevel(name, kWadLevelWanted | kWadLevelActive | kWadLevelInitialised);
            ASSERT_NE(slot, nullptr) << name;
            // Only the first level placed finds Player() null, so the order of the names decides
            // which one is the player's.
            if (Player() == nullptr) Player() = slot->context;
        }
    }
    WadNeighbourHooks hooks_{};
};

// Priorities count up over the names really added. In the first case "levela" matches the player's
// LevelA without regard to case and takes no number, so LevelC gets 1 and the still active LevelB
// 2, while the loaded R_Snd_Uzazi is not wanted at all.
TEST_F(FastTravelStreamTest, AJourneyWantsThePlayersPackageTheDestinationAndWhatStaysLoaded) {
    const struct {
        const char* what;
        std::vector<std::string> loaded; // the first is the player's level
        std::vector<const char*> destination;
        std::vector<Wanted> wanted;
    } cases[] = {
        {"from a level: its package, the destination's others, then the other active levels",
         {"LevelA", "LevelB", "R_Snd_Uzazi"},
         {"levela", "LevelC"},
         {{"LevelA", 0}, {"LevelB", 2}, {"LevelC", 1}}},
        {"from the hub only the player's and the destination's",
         {"Gbl000_FastTravel", "LevelB"},
         {"LevelC"},
         {{"Gbl000_FastTravel", 0}, {"LevelC", 1}}},
        {"from the temple interior likewise",
         {"Tmp000_Sanctum", "LevelB"},
         {"LevelC", "LevelD"},
         {{"LevelC", 1}, {"LevelD", 2}, {"Tmp000_Sanctum", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place(c.loaded);
        // The record borrows the case's name array and does not own it; the array outlives the
        // call below.
        const FastTravelStreamRecord record{0, 7, c.destination.data(), uint32_t(c.destination.size())};
        {
            svrImmediateScope immediate;
            FastTravel_StreamDestination(&record);
        }
        std::vector<Wanted> wanted = WantedLevels();
        // The expected lists are written in name order, so the result is sorted the same way; the
        // priority still shows the order in which names were added.
        std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.name < b.name; });
        EXPECT_EQ(wanted, c.wanted);
        // The next case starts over.
        TearDown();
        // The hand-made TearDown and SetUp pair leaves a fresh fixture behind, also after the last
        // case, for the TearDown that gtest runs itself.
        SetUp();
    }
}

TEST_F(FastTravelStreamTest, AtMost64NamesAreWantedAndTheDropIsLoggedOnce) {
    Place({"LevelA"});
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i) names.push_back("Far" + std::to_string(i));
    // Pointers are taken in a second pass, once the list of names is finished: a push_back that
    // reallocates would leave earlier c_str() pointers dangling.
    std::vector<const char*> pointers;
    for (const std::string& n : names) pointers.push_back(n.c_str());
    const FastTravelStreamRecord record{0, 7, pointers.data(), uint32_t(pointers.size())};

    std::string log;
    // A lambda without captures can still use a static, so the sink reaches the local log through
    // this pointer. The previous sink is put back before the log goes out of scope.
    static std::string* sink = nullptr;
    sink = &log;
    const tb::DebugSink previous = tb::SetDebugSink([](const char* text) { *sink += text; });
    {
        svrImmediateScope immediate;
        FastTravel_StreamDestination(&record);
    }
    tb::SetDebugSink(previous);
    const std::vector<Wanted> wanted = WantedLevels();
    ASSERT_EQ(wanted.size(), 64u);
    EXPECT_EQ(wanted.front(), (Wanted{"LevelA", 0}));
    // LevelA holds priority 0 and Far0 to Far62 take 1 to 63, which makes 64. The seven names
    // Far63 to Far69 are dropped, yet one line is logged for them together.
    EXPECT_EQ(wanted.back(), (Wanted{"Far62", 63}));
    size_t lines = 0;
    for (size_t at = log.find("FastTravel: more than 64"); at != std::string::npos;
         at = log.find("FastTravel: more than 64", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(FastTravelStreamTest, AJourneyWaitsForEveryWantedLevelAndNotesTheFinale) {
    Place({"LevelA"});
    WadLevelRecord* a = WadStream_FindLevelByName("LevelA");
    EXPECT_EQ(FastTravel_WantedLevels(), FastTravelHost::kWantedReady);

    const int32_t finaleId = WadStream_GetOrAddLevel("Fin000_Voyage", true);
    WadLevelRecord* finale = WadStream_FindLevelById(finaleId);
    ASSERT_NE(finale, nullptr);
    // The flag is set by hand on a record that was merely added to the table, so it is wanted with
    // nothing built behind it.
    finale->flags |= kWadLevelWanted;
    EXPECT_EQ(FastTravel_WantedLevels(), FastTravelHost::kWantedNotReady) << "wanted, not built";
    finale->flags |= kWadLevelInitialised;
    EXPECT_EQ(FastTravel_WantedLevels(), FastTravelHost::kWantedReadyWithFinale);
    // One unbuilt level is enough to hold the journey up, even though the finale is built.
    a->flags &= ~kWadLevelInitialised;
    EXPECT_EQ(FastTravel_WantedLevels(), FastTravelHost::kWantedNotReady);
    a->flags |= kWadLevelLoadFailed;
    EXPECT_EQ(FastTravel_WantedLevels(), FastTravelHost::kWantedReadyWithFinale)
        << "a package that failed to load holds nothing up";
}

TEST_F(FastTravelStreamTest, TheTableFindsTheFirstRecordOfADestination) {
    const char* one[] = {"LevelA"};
    const FastTravelStreamRecord records[] = {{1, 7, one, 1}, {2, 8, one, 1}, {3, 7, one, 1}};
    EXPECT_EQ(FastTravel_FindStreamRecord(7), nullptr) << "empty table";
    FastTravel_SetStreamTable(records, 3);
    // Destination 7 stands in the first and third records and the first one wins. Comparing
    // addresses also shows that the table refers to the caller's array, which must therefore
    // outlive its use.
    EXPECT_EQ(FastTravel_FindStreamRecord(7), &records[0]);
    EXPECT_EQ(FastTravel_FindStreamRecord(8), &records[1]);
    EXPECT_EQ(FastTravel_FindStreamRecord(9), nullptr);
    EXPECT_TRUE(FastTravel_IsRealmSoundWad(StringHash64NoCase("r_snd_uzazi")));
    EXPECT_FALSE(FastTravel_IsRealmSoundWad(StringHash64NoCase("LevelA")));
}

} // namespace
