/*
 * Runs the telemetry client against a recording poster in place of the network. The fixture turns
 * telemetry on through the options and the configuration, sends what start-up queued and forgets
 * it, so a test begins with no recorded bodies. The tests then raise game events and look either
 * at the bodies posted or at the events still pending. Options, configuration, poster and player
 * hooks are global, so what a test switches on has to be put back before the next one.
 */
#include "app/boot/telemetry_client.h"

#include "app/flow/game_flow_neighbours.h"
#include "app/frame/frame_state.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/player_input.h"
#include "gameobjects/player/player_seams.h"
#include "gameplay/pickups/combat_status.h"
#include "platform/options/options_record.h"
#include "platform/telemetry/telemetry_events.h"
#include "platform/telemetry/telemetry_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The bodies posted since the last clear, in order; filled by the poster below.
std::vector<std::string> g_clientBodies;

// Reports status 200 from inside the call, so a post is already complete when the sender gets
// control back. The body is copied by its size and does not need a terminator.
bool RecordClientPost(uint32_t, const char*, HttpCompleteCallback onComplete, HttpDataCallback,
                      const void* body, uint64_t bodySize, const HttpHeader*, uint32_t, const void* userData,
                      uint64_t userDataLength) {
    g_clientBodies.emplace_back(static_cast<const char*>(body), bodySize);
    onComplete(200, const_cast<void*>(userData), userDataLength);
    return true;
}

// Telemetry on through its real switches, the profiles already sent.
class TelemetryClient : public testing::Test {
protected:
    void SetUp() override {
        g_clientBodies.clear();
        // The recorder goes in before set-up and the flush, so that their posts already land in
        // it.
        Telemetry_SetPoster(&RecordClientPost);
        Options_Live().dataCollectionAllowed = true;
        Telemetry_Setup(TelemetryStartup{});
        TelemetryConfig config;
        config.enabled = true;
        std::strcpy(config.host, "telemetry.example.com");
        std::strcpy(config.clientKey, "11111111-2222-3333-4444-555555555555");
        std::strcpy(config.signingKey, "dGVzdA==");
        std::strcpy(config.gameId, "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
        TelemetryConfig_Set(config);
        Telemetry_Flush();
        // Drops the bodies that the flush has just posted; the tests' counts of one body depend on
        // this.
        g_clientBodies.clear();
    }
    void TearDown() override {
        // The client is drained while the recorder is still installed; the poster is taken out
        // after the events are reset.
        TelemetryClient_Drain();
        TelemetryEvents_Reset();
        Telemetry_SetPoster(nullptr);
        Options_Live().dataCollectionAllowed = false;
    }
};

TEST_F(TelemetryClient, TheFrameSamplesThroughTheRealSwitches) {
    TelemetrySampling sampling{};
    TelemetryClient_Sampling(&sampling);
    EXPECT_TRUE(sampling.on);
    EXPECT_TRUE(sampling.permitted);
    EXPECT_EQ(sampling.sampleValue, Telemetry_GetUserBucket());
    uint32_t last = 0;
    // The comparison is strict: with the last sample at 0, a clock of 10000 is not yet due and
    // 10001 is.
    EXPECT_FALSE(FrameTelemetry_SampleDue(&last, sampling, 10000));
    EXPECT_TRUE(FrameTelemetry_SampleDue(&last, sampling, 10001));

    // Noting the game start does not have to post anything by itself; after the sample is sent
    // there is exactly one body, and it holds the event.
    FlowNeighbour_Note(eFlowCall::kTelemetryGameStart);
    TelemetryClient_SendSample();
    ASSERT_EQ(g_clientBodies.size(), 1u);
    EXPECT_NE(g_clientBodies[0].find("\"GameStart\""), std::string::npos);

    // Withdrawing the player's consent is enough to stop both the sampling permission and the game
    // flow's telemetry, although the configuration still says enabled.
    Options_Live().dataCollectionAllowed = false;
    TelemetryClient_Sampling(&sampling);
    EXPECT_FALSE(sampling.permitted);
    EXPECT_FALSE(FlowNeighbour_TelemetryOn());
}

// No flush is called here: the game end itself has to empty the queue, since at shutdown no later
// frame would send it.
TEST_F(TelemetryClient, TheShutdownGameEndIsSentNotLeftPending) {
    EXPECT_TRUE(FlowNeighbour_TelemetryOn());
    FlowNeighbour_Note(eFlowCall::kTelemetryGameStart);
    EXPECT_TRUE(Telemetry_GameStarted());
    TelemetryClient_GameEnd();
    EXPECT_FALSE(Telemetry_GameStarted());
    EXPECT_EQ(Telemetry_PendingCount(), 0);
    ASSERT_EQ(g_clientBodies.size(), 1u);
    EXPECT_NE(g_clientBodies[0].find("\"reason\":\"exit\""), std::string::npos);
}

// The player's position sample: where it stands, its package ("unknown" without one) and the
// game state, "Combat" only while combat is not suspended.
TEST_F(TelemetryClient, ThePlayersPositionSampleCarriesItsPlaceAndGameState) {
    // Static storage with placement new: the destructor is never run, and the memory stays valid
    // after the test has ended.
    alignas(goSoldier) static unsigned char bytes[sizeof(goSoldier)];
    auto* hero = new (bytes) goSoldier(nullptr, nullptr);
    // Row 3 of the transform is the position; its 4 and 5 come back below as "pos_y" and "pos_z".
    hero->localTransform.r[3] = Vec4_Set(3.0f, 4.0f, 5.0f, 1.0f);
    // Status 1 gives "Combat" unless it is suspended; statuses 0 and 2 give "Default".
    const struct {
        int32_t status;
        bool suspended;
        const char* state;
    } cases[] = {{0, false, "Default"}, {1, false, "Combat"}, {1, true, "Default"}, {2, false, "Default"}};
    for (const auto& c : cases) {
        CombatStatus_Reset();
        ASSERT_TRUE(CombatStatus_Set(c.status, 0));
        if (c.suspended) CombatStatus_SetSuspended(true);
        EXPECT_STREQ(TelemetryClient_PlayerGameState(hero), c.state) << c.status << " " << c.suspended;
        if (c.suspended) CombatStatus_SetSuspended(false);
    }
    CombatStatus_Reset();

    TelemetryConfig config = TelemetryConfig_Get();
    // A scale of 1 is set so that the sample does not hang on the draw.
    config.scales[kScalePlayerPositionSample] = 1.0f;
    TelemetryConfig_Set(config);
    const int32_t before = Telemetry_PendingCount();
    TelemetryClient_PlayerPositionSample(nullptr);
    ASSERT_EQ(Telemetry_PendingCount(), before) << "no creature, no sample";
    TelemetryClient_PlayerPositionSample(hero);
    ASSERT_GT(Telemetry_PendingCount(), before);
    // The count taken before the call is also the index of the first event added by it.
    const TelemetryValue& sample = (*Telemetry_PendingEvent(before))["data"];
    EXPECT_STREQ(sample["event_type"].GetString(), "PlayerPositionSample");
    EXPECT_DOUBLE_EQ(sample["pos_y"].GetDouble(), 4.0);
    EXPECT_DOUBLE_EQ(sample["pos_z"].GetDouble(), 5.0);
    EXPECT_STREQ(sample["wad"].GetString(), "unknown");
    EXPECT_STREQ(sample["game_state"].GetString(), "Default");
}

// A skip load that outlasts the threshold raises "InfiniteSkipLoading" once, through telemetry's
// own threshold and draw; a load that stays short and the draw refused raise nothing.
TEST_F(TelemetryClient, ALongSkipLoadIsReportedOncePerLoad) {
    // Static, so that the hook below can read it without a capture and still convert to a plain
    // function pointer.
    static bool loading = false;
    TelemetryClient_InstallPlayerHooks();
    // Starts from the hooks telemetry has installed and replaces one, so the threshold and the
    // report still go through telemetry.
    PlayerSeamHooks hooks = PlayerSeams_Installed();
    hooks.skipLoading = [] { return loading; };
    PlayerSeams_Install(&hooks);
    const auto count = [] {
        int32_t n = 0;
        for (int32_t i = 0; i < Telemetry_PendingCount(); ++i)
            n += std::strcmp((*Telemetry_PendingEvent(i))["data"]["event_type"].GetString(),
                             "InfiniteSkipLoading") == 0;
        return n;
    };
    // The extra update with the flag down ends the load; without it the next call would carry on
    // the same load and not be reported again.
    const auto load = [](int32_t frames) {
        loading = true;
        for (int32_t i = 0; i < frames; ++i) PlayerSkipLoad_Update();
        loading = false;
        PlayerSkipLoad_Update();
    };
    TelemetryConfig config = TelemetryConfig_Get();
    config.skipLoadingThreshold = 0.1f; // three frames of 1/30 s pass it
    config.scales[kScaleInfiniteSkipLoading] = 1.0f;
    TelemetryConfig_Set(config);
    EXPECT_FLOAT_EQ(PlayerSeam_SkipLoadThreshold(), 0.1f);
    PlayerSkipPrompt_Reset();
    // Of three frames two are timed, 2/30 = 0.067 s, which is under 0.1 s. Of twelve, eleven are
    // timed, 0.367 s, which is well past it.
    load(3);
    EXPECT_EQ(count(), 0) << "the first frame of a load only starts its clock";
    load(12);
    ASSERT_EQ(count(), 1) << "once for the whole load";
    const TelemetryValue& data = (*Telemetry_PendingEvent(Telemetry_PendingCount() - 1))["data"];
    EXPECT_TRUE(data.HasMember("CineName"));
    EXPECT_TRUE(data.HasMember("SequenceTimeInSeconds"));
    load(12);
    EXPECT_EQ(count(), 2) << "a second load is reported again";

    config.scales[kScaleInfiniteSkipLoading] = 0.0f;
    TelemetryConfig_Set(config);
    load(12);
    EXPECT_EQ(count(), 2) << "no draw, no event";
    // Takes the test's hooks out again, so that later tests do not run with its loading flag.
    PlayerSeams_Install(nullptr);
    PlayerSkipPrompt_Reset();
}

} // namespace
