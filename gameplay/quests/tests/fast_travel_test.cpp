// Journeys to map markers: choosing, starting in the pre-update, finishing in the map's update
// once streaming (and the arrival pre-stream) is done; the host is a recording double.
#include "gameplay/quests/tests/map_fixture.h"
#include "gameplay/quests/world_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using questtest::Id;

// Defined at global scope, outside the unnamed namespace, so that it is the same type the
// FastTravelHost callbacks name.
struct FastTravelStreamRecord {
    uint64_t destinationId;
};

namespace {

// The temple, wanted, paused and preStreamDone fields are answers the tests set and the lambdas
// read; calls and preStreamAt are what the lambdas write. With the defaults nothing holds a
// journey back, so one Update can finish it.
struct HostDouble {
    FastTravelStreamRecord record{Id("Travel_1")};
    std::vector<std::string> calls;
    bool temple = false;
    bool paused = false;
    int32_t wanted = FastTravelHost::kWantedReady;
    bool preStreamDone = true;
    uint32_t preStreamLimit = 0;
    float preStreamAt[4] = {};
};
// The host's lambdas capture nothing and reach the double through this pointer, so it must be set
// before any map call that can use the host.
HostDouble* g_host = nullptr;

FastTravelHost MakeHost() {
    FastTravelHost host;
    // Knows one destination. Marker_4's "Travel_Missing" gets null here, which is how the
    // missing-destination case arises.
    host.findRecord = [](uint64_t id) -> const FastTravelStreamRecord* {
        return id == g_host->record.destinationId ? &g_host->record : nullptr;
    };
    // Logs "stream ?" for any other pointer, so an expected "stream" also proves that the map
    // passed on the very record findRecord returned.
    host.streamDestination = [](const FastTravelStreamRecord* r) {
        g_host->calls.push_back(r == &g_host->record ? "stream" : "stream ?");
    };
    host.inTempleInterior = [] { return g_host->temple; };
    host.wantedLevels = [] { return g_host->wanted; };
    host.paused = [] { return g_host->paused; };
    // Logged before the answer is given, so polls that return false are counted too.
    host.preStream = [](const float p[4], uint32_t limit) {
        g_host->calls.push_back("preStream " + std::to_string(limit));
        for (int i = 0; i < 4; ++i) g_host->preStreamAt[i] = p[i];
        return g_host->preStreamDone;
    };
    host.resetPreStream = [] { g_host->calls.push_back("reset"); };
    return host;
}

class FastTravelTest : public ::testing::Test {
protected:
    // The map is a single shared instance, so each test starts it from a Reset. That Reset runs
    // with the host installed and may log a "reset", hence the clearing afterwards.
    void SetUp() override {
        g_host = &host;
        map.Build(fixture.Source(questtest::SharedHeap()));
        map.fastTravelHost = MakeHost();
        map.Reset();
        host.calls.clear();
    }
    // Reset comes first, while the host can still be called, to end a journey the test left open.
    // g_host goes last because the lambdas read through it.
    void TearDown() override {
        map.Reset();
        map.fastTravelHost = {};
        map.Release();
        g_host = nullptr;
    }
    uint8_t Flags() const { return map.FastTravel().flags; }

    questtest::MapFixture fixture;
    HostDouble host;
    WorldMapData& map = WorldMapData::Instance();
    const LuaCallbackTarget level{LuaCallbackTarget::kLevel, 18};
};

constexpr uint8_t kChosen = FastTravelState::kChosen;
constexpr uint8_t kTravelling = FastTravelState::kTravelling;
constexpr uint8_t kPreStream = FastTravelState::kPreStream;

TEST_F(FastTravelTest, AJourneyStreamsPreStreamsAtTheMarkerAndEndsWithTheCallback) {
    const struct {
        const char* what;
        bool temple;
        int32_t wanted;
        std::vector<std::string> calls;
    } cases[] = {
        {"a journey", false, FastTravelHost::kWantedReady, {"stream", "preStream 10000", "reset"}},
        {"with the finale's level wanted", false, FastTravelHost::kWantedReadyWithFinale,
         {"stream", "preStream 1000", "reset"}},
        {"from the temple interior: no pre-stream", true, FastTravelHost::kWantedReady, {"stream"}},
    };
    // The cases share one map with no Reset between them, so each also shows that the journey
    // before it left nothing behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        host.temple = c.temple;
        host.wanted = c.wanted;
        EXPECT_TRUE(map.ChooseFastTravelDestination(Id("Marker_1"), level));
        EXPECT_EQ(Flags(), kChosen);
        EXPECT_STREQ(map.FastTravel().callback.name, "OnFastTravelWadsLoaded");
        EXPECT_TRUE(map.IsBusyLoadingFastTravel());
        map.Update(); // nothing before the pre-update
        EXPECT_EQ(Flags(), kChosen);
        map.BeginFastTravel();
        // The temple interior decides this: without kPreStream the later Update neither polls the
        // pre-stream nor resets it, which is why the third case logs just "stream".
        EXPECT_EQ(Flags(), c.temple ? kTravelling : kTravelling | kPreStream);
        // The destination is used up once it has been handed to streamDestination.
        EXPECT_EQ(map.FastTravel().destination, nullptr);
        map.Update();
        EXPECT_EQ(Flags(), 0);
        EXPECT_EQ(map.FastTravel().callback.target.kind, LuaCallbackTarget::kNone);
        EXPECT_FALSE(map.IsBusyLoadingFastTravel());
        EXPECT_EQ(host.calls, c.calls);
    }
    // The arrival point is the marker's coordinates: (65536, 2, -1, 1).
    EXPECT_EQ(host.preStreamAt[0], 65536.0f);
    EXPECT_EQ(host.preStreamAt[1], 2.0f);
    EXPECT_EQ(host.preStreamAt[3], 1.0f);
}

TEST_F(FastTravelTest, AJourneyWaitsForStreamingThePreStreamAndAnUnpausedGame) {
    ASSERT_TRUE(map.ChooseFastTravelDestination(Id("Marker_1"), level));
    map.BeginFastTravel();
    // Drops the "stream" entry, so the final list holds just what the updates called.
    host.calls.clear();
    host.wanted = FastTravelHost::kWantedNotReady;
    map.Update();
    EXPECT_EQ(Flags(), kTravelling | kPreStream) << "a wanted level is not in";
    host.wanted = FastTravelHost::kWantedReady;
    host.paused = true;
    map.Update();
    EXPECT_EQ(Flags(), kTravelling | kPreStream) << "paused";
    host.paused = false;
    host.preStreamDone = false;
    map.Update();
    map.Update();
    EXPECT_EQ(Flags(), kTravelling | kPreStream) << "the arrival point is still streaming";
    host.preStreamDone = true;
    map.Update();
    EXPECT_EQ(Flags(), 0);
    // Five updates give three polls: the level wait and the pause each stop Update before the
    // pre-stream, the next two poll and get false, and the fifth gets true and resets.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"preStream 10000", "preStream 10000", "preStream 10000", "reset"}));
}

TEST_F(FastTravelTest, ChoosingWhatHasNoDestinationChangesNothing) {
    const struct {
        const char* what;
        uint64_t marker;
    } cases[] = {
        {"no such marker", Id("Marker_9")},
        {"a marker without a destination", Id("Marker_2")},
        {"a destination missing from the table", Id("Marker_4")},
    };
    // Each case stops at a later lookup: the marker, its destination id, then the destination's
    // record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(map.ChooseFastTravelDestination(c.marker, level));
        EXPECT_EQ(Flags(), 0);
        EXPECT_EQ(map.FastTravel().callback.target.kind, LuaCallbackTarget::kNone);
    }
    // An earlier choice stands and is reported.
    ASSERT_TRUE(map.ChooseFastTravelDestination(Id("Marker_1"), level));
    // True here means that a choice is pending, not that this call made one. Marker_4's
    // destination is still missing, and its game object callback is dropped in favour of the
    // earlier level one.
    EXPECT_TRUE(map.ChooseFastTravelDestination(Id("Marker_4"), {LuaCallbackTarget::kGameObject, 5}));
    EXPECT_EQ(map.FastTravel().callback.target.kind, LuaCallbackTarget::kLevel);
}

TEST_F(FastTravelTest, ChoosingAgainWhileTravellingStartsANewJourneyNextFrame) {
    ASSERT_TRUE(map.ChooseFastTravelDestination(Id("Marker_1"), level));
    map.BeginFastTravel();
    // Keeps the first journey open, so that the second choice falls in the middle of it.
    host.wanted = FastTravelHost::kWantedNotReady;
    map.Update();
    // A second choice without a callback, as "TerminateFastTravel" makes.
    ASSERT_TRUE(map.ChooseFastTravelDestination(Id("Marker_1"), {}));
    // The new choice is added on top of the running journey's flags; BeginFastTravel then takes
    // kChosen away and streams again.
    EXPECT_EQ(Flags(), kChosen | kTravelling | kPreStream);
    // The empty target replaces the first journey's callback, so that one is no longer stored to
    // be called at the end.
    EXPECT_EQ(map.FastTravel().callback.target.kind, LuaCallbackTarget::kNone);
    host.calls.clear();
    map.BeginFastTravel();
    // Starting over does not reset the running pre-stream first.
    EXPECT_EQ(host.calls, std::vector<std::string>{"stream"});
    EXPECT_EQ(Flags(), kTravelling | kPreStream);
}

TEST_F(FastTravelTest, ARestartEndsOnTheNextUpdateWithoutStreaming) {
    map.RestartFastTravel(level);
    EXPECT_EQ(Flags(), kTravelling);
    EXPECT_TRUE(map.IsBusyLoadingFastTravel());
    EXPECT_STREQ(map.FastTravel().callback.name, "OnFastTravelWadsLoaded");
    // A restart sets kTravelling without kChosen, so there is no choice to begin here and nothing
    // streams. Without kPreStream the Update can end the journey at once.
    map.BeginFastTravel();
    map.Update();
    EXPECT_EQ(Flags(), 0);
    EXPECT_TRUE(host.calls.empty()) << "no streaming, no pre-stream";
}

TEST_F(FastTravelTest, TheGameFlowsResetEndsAnyJourney) {
    ASSERT_TRUE(map.ChooseFastTravelDestination(Id("Marker_1"), level));
    map.BeginFastTravel();
    host.calls.clear();
    map.Reset();
    EXPECT_EQ(Flags(), 0);
    EXPECT_EQ(map.FastTravel().callback.target.kind, LuaCallbackTarget::kNone);
    // The arrival position goes back to the origin with w 1, a point and not an all-zero vector.
    EXPECT_EQ(map.FastTravel().position[3], 1.0f);
    EXPECT_EQ(map.FastTravel().position[0], 0.0f);
    EXPECT_EQ(host.calls, std::vector<std::string>{"reset"});
}

} // namespace
