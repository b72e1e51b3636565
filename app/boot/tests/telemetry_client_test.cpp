#include "app/boot/telemetry_client.h"

#include "app/flow/game_flow_neighbours.h"
#include "app/frame/frame_state.h"
#include "platform/options/options_record.h"
#include "platform/telemetry/telemetry_events.h"
#include "platform/telemetry/telemetry_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_clientBodies;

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
        g_clientBodies.clear();
    }
    void TearDown() override {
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
    EXPECT_FALSE(FrameTelemetry_SampleDue(&last, sampling, 10000));
    EXPECT_TRUE(FrameTelemetry_SampleDue(&last, sampling, 10001));

    FlowNeighbour_Note(eFlowCall::kTelemetryGameStart);
    TelemetryClient_SendSample();
    ASSERT_EQ(g_clientBodies.size(), 1u);
    EXPECT_NE(g_clientBodies[0].find("\"GameStart\""), std::string::npos);

    Options_Live().dataCollectionAllowed = false;
    TelemetryClient_Sampling(&sampling);
    EXPECT_FALSE(sampling.permitted);
    EXPECT_FALSE(FlowNeighbour_TelemetryOn());
}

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

} // namespace
