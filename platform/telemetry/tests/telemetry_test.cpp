/*
 * Drives the telemetry module through its public calls and checks what it would send. RecordPost
 * stands in for the HTTP poster and keeps copies of the requests in g_sent, so a test raises
 * events, flushes, and then reads either the pending slots or the parsed bodies. The fixture sets
 * the module up and shuts it down around its tests, while the plain TEST cases do their own set-up
 * where they need one. Consent, the poster and the module itself are process-wide, so a test that
 * changes them has to put them back. The last test leaves RecordPost out and sends a batch through
 * the real queue to a loopback server.
 */
#include "platform/telemetry/telemetry.h"
#include "platform/telemetry/telemetry_events.h"
#include "platform/telemetry/telemetry_transport.h"

#include "platform/options/options_record.h"
#include "testsupport/log_capture.h"
#include "testsupport/loopback_http.h"
#include "testsupport/stale_names.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kTestClientKey = "11111111-2222-3333-4444-555555555555";
constexpr const char* kTestSigningKey = "dGVzdC1zaWduaW5nLWtleQ==";
constexpr const char* kTestGameId = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// Holds copies, so a record stays readable after the module has released the body it posted. The
// block is the handle from the user data; tests pass its address to Telemetry_OnRequestDone to
// finish the request later.
struct SentRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    uint64_t block;
};

std::vector<SentRequest> g_sent;
// When true, RecordPost completes a request before it returns. When false, the request stays in
// flight until the test calls Telemetry_OnRequestDone itself, which it must do because
// Telemetry_Shutdown waits for requests in flight.
bool g_completeAtOnce = true;

bool RecordPost(uint32_t, const char* url, HttpCompleteCallback onComplete, HttpDataCallback,
                const void* body, uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount,
                const void* userData, uint64_t userDataLength) {
    // The body is copied by its length, so it needs no terminator and embedded zeros would
    // survive.
    SentRequest request{url, {}, std::string(static_cast<const char*>(body), bodySize), 0};
    for (uint32_t i = 0; i < headerCount; ++i)
        request.headers.emplace_back(headers[i].name, headers[i].value);
    // The user data must hold at least eight bytes. Copying them out avoids any assumption about
    // the alignment of the pointer.
    std::memcpy(&request.block, userData, sizeof request.block);
    g_sent.push_back(request);
    // The record is stored before the callback runs, and the callback runs on the calling thread,
    // inside the module's own post call.
    if (g_completeAtOnce) onComplete(200, const_cast<void*>(userData), userDataLength);
    return true;
}

std::string Write(const TelemetryValue& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// Reads the count the body claims, not the length of its events array. A body that does not parse
// gives -1, so it shows up as a wrong number in a comparison instead of stopping the test.
int32_t EventCount(const SentRequest& request) {
    rapidjson::Document body;
    body.Parse(request.body.c_str());
    return body.HasParseError() ? -1 : body["count"].GetInt();
}

// Fields not set here keep the defaults of TelemetryConfig, among them the bucket window, the
// sample scale and HTTPS. Tests change single fields of this copy and pass it to
// TelemetryConfig_Set.
TelemetryConfig EnabledConfig() {
    TelemetryConfig config;
    config.enabled = true;
    std::strcpy(config.host, "telemetry.example.com");
    std::strcpy(config.clientKey, kTestClientKey);
    std::strcpy(config.signingKey, kTestSigningKey);
    std::strcpy(config.gameId, kTestGameId);
    return config;
}

// Telemetry set up and on, with consent, the start-up profiles already sent away.
class Telemetry : public testing::Test {
protected:
    void SetUp() override {
        // The order matters. The poster and the consent are in place before the settings turn
        // telemetry on, so the start-up profiles raised then can leave with the flush. Clearing
        // g_sent afterwards lets a test count from zero requests and from slot 0.
        g_sent.clear();
        g_completeAtOnce = true;
        Telemetry_SetPoster(&RecordPost);
        Options_Live().dataCollectionAllowed = true;
        TelemetryStartup startup{};
        startup.sessionId = "0123ABCD-0000-0000-0000-000000000000";
        startup.environment = "test";
        startup.versionMajor = 1;
        startup.versionMinor = 2;
        Telemetry_Setup(startup);
        TelemetryConfig_Set(EnabledConfig());
        Telemetry_Flush();
        g_sent.clear();
    }
    void TearDown() override {
        // Shutdown comes first because it waits for requests in flight. A test that turned
        // g_completeAtOnce off must have completed its requests by now. The hooks, the poster and
        // the consent are put back only when nothing is running that could use them.
        Telemetry_Shutdown();
        TelemetryEvents_Reset();
        Telemetry_SetGameHooks(nullptr);
        Telemetry_SetPoster(nullptr);
        Options_Live().dataCollectionAllowed = false;
    }
    static void Raise(const char* name, size_t padding = 0) {
        TelemetryEvent event(name, false);
        // Zero padding leaves the field out altogether, so such an event is shorter than one with
        // an empty "pad" text.
        if (padding > 0) event.AddText("pad", std::string(padding, 'x').c_str());
        event.Finish();
    }
    // The padding that makes one event of this fixture exactly `bytes` long.
    static size_t PaddingFor(size_t bytes) {
        // Measures an event whose "pad" is empty; each 'x' then adds exactly one byte, as it needs
        // no escaping in JSON. The result is unsigned, so the wanted length must not be below the
        // measured one. The measured event stays pending, so a caller has to flush before it
        // counts anything.
        TelemetryEvent event("Pad", false);
        event.AddText("pad", "");
        event.Finish();
        const size_t base = Write(*Telemetry_PendingEvent(event.Slot())).size();
        return bytes - base;
    }
    // Gives the event counts of the recorded requests in the order they were posted, so one
    // comparison checks both the number of batches and how the events were split.
    static std::vector<int32_t> Batches() {
        std::vector<int32_t> counts;
        for (const SentRequest& request : g_sent) counts.push_back(EventCount(request));
        return counts;
    }
};

TEST(TelemetryGates, RecordingNeedsSetUpEnabledBucketAndConsentOrForce) {
    TelemetryStartup startup{};
    startup.accountBuffer = nullptr;
    Telemetry_SetPoster(&RecordPost);
    EXPECT_FALSE(Telemetry_IsRecording(true)); // before the set-up
    Telemetry_Setup(startup);
    // The window edges in the rows are built around this bucket. With a bucket of 412 the third
    // row is [413, 1000), the fourth [0, 412) and the fifth [412, 413), so only the last of these
    // holds the user. Force replaces consent but not the enabled flag or the window.
    const int32_t bucket = Telemetry_GetUserBucket();
    struct Row {
        bool enabled;
        int32_t low, high;
        bool consent, forced, recording;
    } const rows[] = {
        {false, 0, 1000, true, true, false},           // not enabled
        {true, 0, 1000, true, false, true},            // every user in the initial window
        {true, bucket + 1, 1000, true, true, false},   // below the window
        {true, 0, bucket, true, true, false},          // the window's end is outside
        {true, bucket, bucket + 1, true, false, true}, // the window's start is inside
        {true, 0, 1000, false, false, false},          // no consent
        {true, 0, 1000, false, true, true},            // forced without consent
    };
    for (const Row& row : rows) {
        TelemetryConfig config = EnabledConfig();
        config.enabled = row.enabled;
        config.bucketMin = row.low;
        config.bucketMax = row.high;
        TelemetryConfig_Set(config);
        Options_Live().dataCollectionAllowed = row.consent;
        EXPECT_EQ(Telemetry_IsRecording(row.forced), row.recording)
            << row.enabled << " [" << row.low << "," << row.high << ") " << row.consent << row.forced;
    }
    Telemetry_Shutdown();
    Telemetry_SetPoster(nullptr);
    Options_Live().dataCollectionAllowed = false;
}

TEST(TelemetryGates, BucketIsTheNameHashOfTheAccountBufferAndStable) {
    char account[64] = "12345";
    const int32_t bucket = Telemetry_UserBucket(account);
    EXPECT_GE(bucket, 0);
    EXPECT_LT(bucket, 1000);
    EXPECT_EQ(Telemetry_UserBucket(account), bucket);
    // h := (h + byte) * 1025, h ^= h >> 6, over all 64 bytes, zeros included.
    uint64_t h = 0;
    // The cast keeps bytes above 127 from being added as negative numbers where char is signed.
    // For the first byte, '1' is 49: 49 * 1025 = 50225, shifted right by 6 that is 784, and the
    // exclusive or gives 50977. Zero bytes still multiply and mix, so whatever lies behind the
    // text in the buffer changes the bucket.
    for (const char c : account) {
        h += static_cast<uint8_t>(c);
        h *= 1025;
        h ^= h >> 6;
    }
    EXPECT_EQ(bucket, static_cast<int32_t>(h % 1000));
}

TEST(TelemetryGates, PlainHttpIsOnlyForLoopbackHosts) {
    TelemetryStartup startup{};
    Telemetry_Setup(startup);
    TelemetryConfig config = EnabledConfig();
    config.useHttps = false;
    TelemetryConfig_Set(config);
    EXPECT_FALSE(TelemetryConfig_Get().enabled);
    std::strcpy(config.host, "127.0.0.1");
    TelemetryConfig_Set(config);
    EXPECT_TRUE(TelemetryConfig_Get().enabled);
    Telemetry_Shutdown();
}

TEST(TelemetrySettings, ServiceValuesAreCheckedBeforeUse) {
    // Sixty letters are all acceptable key characters, so this row can fail on length alone. The
    // text is a named static so that the pointer taken from it stays valid in the table.
    static const std::string kLongKeyText(60, 'A');
    const char* const kLongKey = kLongKeyText.c_str();
    // The first row is good throughout, and the others spoil one value at a time. The last game id
    // has the right length and dashes, with only its final character replaced by a slash, so a
    // check of the shape alone would let it through into the request path.
    struct Row {
        const char* host;
        const char* key;
        const char* signing;
        const char* game;
        bool valid;
    } const rows[] = {
        {"telemetry.example.com", kTestClientKey, kTestSigningKey, kTestGameId, true},
        {nullptr, kTestClientKey, kTestSigningKey, kTestGameId, false},
        {"", kTestClientKey, kTestSigningKey, kTestGameId, false},
        {"https://host", kTestClientKey, kTestSigningKey, kTestGameId, false},
        {"host/../x", kTestClientKey, kTestSigningKey, kTestGameId, false},
        {"host:80", kTestClientKey, kTestSigningKey, kTestGameId, false},
        {"a..b", kTestClientKey, kTestSigningKey, kTestGameId, false},
        {"host", "not-a-guid", kTestSigningKey, kTestGameId, false},
        {"host", kTestClientKey, "", kTestGameId, false},
        {"host", kTestClientKey, "key with spaces", kTestGameId, false},
        {"host", kTestClientKey, kLongKey, kTestGameId, false},
        {"host", kTestClientKey, kTestSigningKey, "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE/", false},
    };
    for (const Row& row : rows) {
        TelemetryConfig config;
        const bool valid = TelemetryConfig_ApplyService({row.host, row.key, row.signing, row.game}, &config);
        // A null host is replaced by a text for the message, because streaming a null char pointer
        // is undefined.
        EXPECT_EQ(valid, row.valid) << (row.host ? row.host : "(null)") << " " << row.key << " " << row.game;
        // Refused values must not be left half applied: the host stays empty, as in a fresh
        // config.
        if (!valid) EXPECT_EQ(config.host[0], '\0');
    }
}

// Missing service values do not make the set-up fail. The module counts as set up but stays
// disabled, and then even a forced event is not recorded.
TEST(TelemetrySettings, DefaultSettingsLeaveAPackageBuildOff) {
    TelemetryStartup startup{};
    startup.isPackage = true;
    startup.service = TelemetryServiceSettings{nullptr, nullptr, nullptr, nullptr};
    Telemetry_Setup(startup);
    EXPECT_TRUE(Telemetry_IsSetUp());
    EXPECT_FALSE(TelemetryConfig_Get().enabled);
    EXPECT_FALSE(Telemetry_IsRecording(true));
    Telemetry_Shutdown();
}

TEST(TelemetrySigning, AuthorizationMatchesAnIndependentComputation) {
    // Computed once with: openssl dgst -md5 of the body, then openssl dgst -sha1 -hmac
    // "<signing key text>" over the five lines.
    const char body[] = R"({"count":1,"events":[{}]})";
    // The headers are checked by index, so their order is part of what is tested. The
    // Authorization value is the client key, a colon and the 40 hex digits of the SHA-1 HMAC.
    // Content-Length is 25, the bytes of the body without its terminator.
    HttpHeader headers[kTelemetryHeaderCount] = {};
    Telemetry_SignRequest(kTestSigningKey, kTestClientKey, kTestGameId, body, std::strlen(body), headers);
    EXPECT_STREQ(headers[0].name, "Authorization");
    EXPECT_STREQ(headers[0].value,
                 "11111111-2222-3333-4444-555555555555:ed46b7ca452920cb993c349d7d10b5ab380dcb32");
    EXPECT_STREQ(headers[1].name, "Content-Type");
    EXPECT_STREQ(headers[1].value, "application/json");
    EXPECT_STREQ(headers[2].name, "X-QXT-SCHEMA-ID");
    EXPECT_STREQ(headers[2].value, "v1.0");
    EXPECT_STREQ(headers[3].name, "Content-Length");
    EXPECT_STREQ(headers[3].value, "25");
}

TEST_F(Telemetry, HeaderFieldsComeInOrderAndFinishAppendsThePosition) {
    setenv("TZ", "XXX-1", 1); // UTC+1 without daylight saving
    Telemetry_SetPlayerPosition(1.5f, 2.0f, -3.0f);
    Telemetry_SetCurrentWad("village");
    {
        // A null name is allowed and turns into "<unknown_event_name>". The zone is set before the
        // event is built and removed only after it is finished, so the header sees it throughout.
        TelemetryEvent event(nullptr, false);
        event.AddInt("n", 7);
        event.Finish();
    }
    unsetenv("TZ");
    const TelemetryValue& slot = *Telemetry_PendingEvent(0);
    const char* const header[] = {"user_id",          "vnl_account",     "title_id",
                                  "client_timestamp", "client_timezone", "session_id",
                                  "is_package_build", "environment",     "build_version"};
    // The counts are asserted before the walk, which keeps the iterator from running past the last
    // member and also catches an extra field.
    ASSERT_EQ(slot["header"].MemberCount(), std::size(header));
    auto member = slot["header"].MemberBegin();
    for (const char* name : header) EXPECT_STREQ((member++)->name.GetString(), name);
    // The sign follows the POSIX convention, minutes to add to local time to reach UTC, so one
    // hour east of Greenwich is -60.
    EXPECT_EQ(slot["header"]["client_timezone"].GetInt(), -60);
    // The fixture's major 1 and minor 2 come after a leading 0.
    EXPECT_STREQ(slot["header"]["build_version"].GetString(), "0.1.2");
    EXPECT_STREQ(slot["header"]["vnl_account"].GetString(), ""); // no store
    const char* const data[] = {"event_type",   "n", "player_pos_x", "player_pos_y", "player_pos_z",
                                "player_in_wad"};
    ASSERT_EQ(slot["data"].MemberCount(), std::size(data));
    member = slot["data"].MemberBegin();
    for (const char* name : data) EXPECT_STREQ((member++)->name.GetString(), name);
    EXPECT_STREQ(slot["data"]["event_type"].GetString(), "<unknown_event_name>");
    EXPECT_DOUBLE_EQ(slot["data"]["player_pos_x"].GetDouble(), 1.5);
    EXPECT_STREQ(slot["data"]["player_in_wad"].GetString(), "village");
}

TEST_F(Telemetry, BatchesStayUnderTheBlockWithTheirWrapper) {
    // In the compact form, the wrapper around a single-digit count takes 23 bytes and each further
    // event adds a comma. Two events of 32760 make 65520 + 1 + 23 = 65544, over the block, while
    // 32000 and 33000 make 65024 and fit. Thirteen events of 5000 make 65000 + 12 + 24 = 65036,
    // and a fourteenth would pass the limit. No case has more than sixteen events, as many as the
    // slots hold.
    struct Case {
        std::vector<size_t> lengths;
        std::vector<int32_t> batches;
    } const cases[] = {
        {std::vector<size_t>(16, 5000), {13, 3}},
        {{5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 20000, 20000, 20000},
         {13, 3}},
        // Events alone under the block, but not with the body's wrapper and comma: two batches,
        // where counting the events only would have lost both.
        {{32760, 32760}, {1, 1}},
        {{32000, 33000}, {2}},
        // Longer than a block: passed over, the batch around it stays one.
        {{5000, 70000, 5000}, {2}},
        // Under a block but not with its wrapper: it closes the batch before it and is lost.
        {{5000, 65530, 5000}, {1, 1}},
    };
    // This comes out as the length of the event with empty padding: if that is 400,
    // PaddingFor(1000) gives 600 and the base is 400 again. An event of 5000 bytes is then raised
    // with 4600 bytes of padding.
    const size_t base = 1000 - PaddingFor(1000); // an event with empty padding
    for (const Case& c : cases) {
        // Sends off the event that PaddingFor left pending, which would otherwise be counted in
        // the first case.
        Telemetry_Flush();
        g_sent.clear();
        for (size_t length : c.lengths) Raise("Pad", length - base);
        Telemetry_Flush();
        EXPECT_EQ(Batches(), c.batches) << c.lengths.size() << " events";
        for (const SentRequest& request : g_sent) EXPECT_LE(request.body.size(), kTelemetryBlockSize);
        g_sent.clear();
    }
}

// There are sixteen slots. The flush happens before the new event takes its place, so the full set
// leaves as one batch and the seventeenth starts again at slot 0.
TEST_F(Telemetry, TheSeventeenthEventFlushesFirst) {
    for (int i = 0; i < 16; ++i) Raise("E");
    EXPECT_TRUE(g_sent.empty());
    Raise("Seventeenth");
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(EventCount(g_sent[0]), 16);
    EXPECT_EQ(Telemetry_PendingCount(), 1);
    EXPECT_STREQ((*Telemetry_PendingEvent(0))["data"]["event_type"].GetString(), "Seventeenth");
}

TEST_F(Telemetry, PeriodicFlushEveryTenSecondsOfTheCounter) {
    constexpr uint64_t kFrequency = 1000; // ticks are milliseconds
    Telemetry_ResetPeriodicClock();
    const struct {
        int64_t now;
        size_t sent;
    } steps[] = {{50000, 1}, {55000, 1}, {60000, 1}, {60001, 2}, {70002, 3}};
    // The first call after the reset flushes at once. At 60000 exactly ten seconds have passed,
    // which is not yet enough; at 60001 the flush takes the events of the two waiting steps along.
    // The next interval counts from 60001, so 70002 is due again.
    for (const auto& step : steps) {
        Raise("Tick");
        Telemetry_PeriodicFlush(step.now, kFrequency);
        EXPECT_EQ(g_sent.size(), step.sent) << step.now;
    }
    Options_Live().dataCollectionAllowed = false;
    Telemetry_PeriodicFlush(200000, kFrequency);
    EXPECT_EQ(g_sent.size(), 3u); // no consent, no flush
}

TEST_F(Telemetry, WithoutConsentOnlyProfilesWaitAndConsentSendsThem) {
    // The fixture's module is shut down and set up again, this time with service values that
    // enable it during set-up. The poster survives the shutdown, which is why the batch still
    // reaches g_sent.
    Telemetry_Shutdown();
    Options_Live().dataCollectionAllowed = false;
    TelemetryStartup startup{};
    startup.isPackage = true;
    startup.service = {"telemetry.example.com", kTestClientKey, kTestSigningKey, kTestGameId};
    Telemetry_Setup(startup);
    EXPECT_EQ(Telemetry_PendingCount(), 4);
    Raise("Ordinary");
    EXPECT_EQ(Telemetry_PendingCount(), 4);
    // Without consent a flush sends nothing, and it must also keep the four profiles, since they
    // are expected in the batch later.
    Telemetry_Flush();
    EXPECT_TRUE(g_sent.empty());
    // Giving consent sends by itself; no flush follows here.
    Telemetry_SetAllowDataCollection(true);
    ASSERT_EQ(g_sent.size(), 1u);
    rapidjson::Document body;
    body.Parse(g_sent[0].body.c_str());
    ASSERT_EQ(body["count"].GetInt(), 4);
    const char* const names[] = {"BootStart", "NetworkProfile", "HardwareProfile", "UserProfile"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(body["events"][i]["data"]["event_type"].GetString(), names[i]);
    // The address is never sent, only its keyed hash (or nothing without a key folder).
    const std::string mac = body["events"][1]["data"]["mac_address"].GetString();
    EXPECT_TRUE(mac.empty() || mac.size() == 40) << mac;
}

TEST_F(Telemetry, FullSlotsWithoutConsentDropTheNewEvent) {
    Options_Live().dataCollectionAllowed = false;
    // Forced events are recorded without consent but cannot be sent, so they fill the slots for
    // good. With no way to make room, the newest event is the one given up. It gets slot -1, and
    // finishing it must leave the sixteen others as they are.
    for (int i = 0; i < 16; ++i) {
        TelemetryEvent event("Forced", true);
        event.Finish();
    }
    TelemetryEvent extra("Extra", true);
    EXPECT_EQ(extra.Slot(), -1);
    extra.Finish();
    EXPECT_EQ(Telemetry_PendingCount(), 16);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Telemetry, TheThirteenthBatchInFlightIsDroppedAndItsSlotsEmptied) {
    // Bodies now stay in the pool until they are completed. Twelve fit; the thirteenth flush finds
    // none free and posts nothing, yet still empties its slot, so a stalled network does not stop
    // recording.
    g_completeAtOnce = false;
    for (int i = 0; i < 13; ++i) {
        Raise("Batch");
        Telemetry_Flush();
        EXPECT_EQ(Telemetry_PendingCount(), 0);
    }
    EXPECT_EQ(g_sent.size(), 12u);
    EXPECT_EQ(TelemetryBodyPool_InUse(), 12);
    // A failed request, here with status -1, must give its body back just as a successful one
    // does. This has to happen before TearDown, because the shutdown there waits.
    for (SentRequest& request : g_sent) Telemetry_OnRequestDone(-1, &request.block, sizeof request.block);
    EXPECT_EQ(TelemetryBodyPool_InUse(), 0);
}

TEST_F(Telemetry, ShutdownWaitsForARequestInFlight) {
    g_completeAtOnce = false;
    Raise("InFlight");
    Telemetry_Flush();
    ASSERT_EQ(g_sent.size(), 1u);
    uint64_t block = g_sent[0].block;
    // The delay gives the main thread time to enter Telemetry_Shutdown while the request is still
    // open. If the shutdown did not wait, the pool would be gone when the completion arrives.
    std::thread worker([&block] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Telemetry_OnRequestDone(200, &block, sizeof block); // the pool must still exist here
    });
    // Shutdown has to come before the join. Joining first would complete the request beforehand
    // and leave nothing to wait for.
    Telemetry_Shutdown();
    worker.join();
    EXPECT_FALSE(TelemetryBodyPool_Exists());
    Telemetry_OnRequestDone(200, &block, sizeof block); // a late completion finds no pool
}

TEST_F(Telemetry, FieldOrderOfCatalogueEvents) {
    TelemetryGameHooks hooks{};
    hooks.difficulty = [] { return 2; };
    hooks.currentMainQuest = [] { return static_cast<const char*>("Q1"); };
    hooks.addWallet = [](TelemetryEvent& event) { event.AddInt("Hacksilver", 12); };
    Telemetry_SetGameHooks(&hooks);
    // Six calls leave three events: quest state 2, resource kind 0 and encounter state 9 are
    // silent. Resource kind 7 is still reported, under the name "NoMessage", and its missing
    // source becomes "No source found". The wallet hook adds its field to the quest and game start
    // events but not to the resource event.
    Telemetry_QuestProgressed("Q1", true, 4);
    Telemetry_QuestProgressed("Q1", true, 2);                       // not a reported state
    Telemetry_ResourceChanged(0, "r", 1, 1, "s", nullptr, nullptr); // acquired: silent
    Telemetry_ResourceChanged(7, "r", 1, 2, nullptr, nullptr, nullptr);
    Telemetry_EncounterSummary("E", 9, 1.0f, 1.0f, 3); // never summarised
    Telemetry_GameStart(100, 10);
    struct Expect {
        const char* event;
        std::vector<const char*> fields;
    } const expected[] = {
        {"QuestProgressed",
         {"event_type", "Name", "MainQuest", "State", "CompletedCineNumber", "TimeSinceGameStart",
          "Difficulty", "NewGamePlus", "CurrentMainQuest", "Hacksilver"}},
        {"NoMessage",
         {"event_type", "resource_type", "amount", "balance", "source", "acquired_resource_type",
          "source_acquired_type", "CompletedCineNumber", "TimeSinceGameStart", "Difficulty", "NewGamePlus",
          "CurrentMainQuest"}},
        {"GameStart",
         {"event_type", "CompletedCineNumber", "TimeSinceGameStart", "Difficulty", "NewGamePlus",
          "CurrentMainQuest", "Hacksilver"}},
    };
    // Asserted, since the loop indexes the expected table by the pending count.
    ASSERT_EQ(Telemetry_PendingCount(), static_cast<int32_t>(std::size(expected)));
    for (int32_t i = 0; i < Telemetry_PendingCount(); ++i) {
        const TelemetryValue& data = (*Telemetry_PendingEvent(i))["data"];
        EXPECT_STREQ(data["event_type"].GetString(), expected[i].event);
        // Names are matched from the first member on; members after the last listed name are not
        // compared.
        auto member = data.MemberBegin();
        for (const char* name : expected[i].fields)
            EXPECT_STREQ((member++)->name.GetString(), name) << expected[i].event;
    }
    EXPECT_STREQ((*Telemetry_PendingEvent(0))["data"]["Difficulty"].GetString(), "Hard");
    EXPECT_STREQ((*Telemetry_PendingEvent(1))["data"]["source"].GetString(), "No source found");
}

TEST_F(Telemetry, GameEndFollowsAStartAndReportsTheTimeBetweenStarts) {
    Telemetry_GameEnd(true);
    EXPECT_EQ(Telemetry_PendingCount(), 0); // nothing owed
    // The times are counter ticks and the frequency is 1000 a second, so the session time is (4000
    // - 1000) / 1000 = 3 seconds. The first end after the start uses up what is owed, and the
    // second adds nothing.
    Telemetry_MarkProgramStart(1000);
    Telemetry_GameStart(4000, 1000);
    Telemetry_GameEnd(false);
    Telemetry_GameEnd(true); // owed once only
    ASSERT_EQ(Telemetry_PendingCount(), 2);
    const TelemetryValue& end = (*Telemetry_PendingEvent(1))["data"];
    EXPECT_STREQ(end["reason"].GetString(), "restarted");
    EXPECT_DOUBLE_EQ(end["TimeSinceSessionStart"].GetDouble(), 3.0);
    // Without consent no game starts, so no end is owed.
    Options_Live().dataCollectionAllowed = false;
    Telemetry_GameStart(9000, 1000);
    EXPECT_FALSE(Telemetry_GameStarted());
}

TEST_F(Telemetry, PositionGateAndPackageTracking) {
    constexpr uint64_t kFrequency = 100;
    TelemetryConfig config = EnabledConfig();
    config.scales[kScalePlayerPositionSample] = 1.0f; // every move that passes the gate is sampled
    TelemetryConfig_Set(config);
    const float start[3] = {10.0f, 0.0f, 0.0f};
    Telemetry_PlayerPosition(start, "WAD_A", "Default", 100, kFrequency);
    ASSERT_EQ(Telemetry_PendingCount(), 2); // the first sample and the package change
    EXPECT_STREQ((*Telemetry_PendingEvent(1))["data"]["NewWad"].GetString(), "A");
    EXPECT_STREQ((*Telemetry_PendingEvent(1))["data"]["OldWad"].GetString(), "unknown");
    const float still[3] = {12.0f, 1.0f, 0.0f};
    // One second later the player is 2 units away in x and 1 in y, about 2.2 in all. That is too
    // little for a sample, and the package is the same, so nothing is raised.
    Telemetry_PlayerPosition(still, "WAD_A", "Default", 200, kFrequency);
    EXPECT_EQ(Telemetry_PendingCount(), 2);
    const float moved[3] = {14.0f, 0.0f, 0.0f}; // 4 units from the last sample
    // The sample describes the stay that has just ended: it carries the old position 10 and the
    // time since the last sample, (400 - 100) / 100 = 3 seconds. The call at tick 200 did not
    // restart that time. The game state, though, is the one passed in now.
    Telemetry_PlayerPosition(moved, "WAD_B", "Boating", 400, kFrequency);
    ASSERT_EQ(Telemetry_PendingCount(), 4);
    const TelemetryValue& sample = (*Telemetry_PendingEvent(2))["data"];
    EXPECT_DOUBLE_EQ(sample["pos_x"].GetDouble(), 10.0); // where it stood before
    EXPECT_DOUBLE_EQ(sample["duration"].GetDouble(), 3.0);
    EXPECT_STREQ(sample["game_state"].GetString(), "Boating");
    EXPECT_STREQ((*Telemetry_PendingEvent(3))["data"]["OldWad"].GetString(), "A");
    const float further[3] = {20.0f, 0.0f, 0.0f};
    Telemetry_PlayerPosition(further, "WAD_B", "Default", 500, kFrequency);
    EXPECT_EQ(Telemetry_PendingCount(), 5); // a sample, no package change

    // The prefix is matched without regard to case.
    EXPECT_STREQ(Telemetry_StripWadPrefix("wad_Hub"), "Hub");
    EXPECT_STREQ(Telemetry_StripWadPrefix("MY_WAD_X"), "MY_WAD_X"); // only a leading prefix
}

TEST_F(Telemetry, SettingsChangedReportsChangesAndKeepsThemWhenTheDrawFails) {
    Options_RecordTelemetryBaseline(0);
    EXPECT_FALSE(TelemetrySettings_Changed());
    // The options are shared by the whole process, so the same amount is taken off again at the
    // end. The baselines recorded under 0 and 1 are the before and after that are compared.
    Options_Live().brightness += 7;
    Options_RecordTelemetryBaseline(1);
    EXPECT_TRUE(TelemetrySettings_Changed());
    TelemetryConfig config = EnabledConfig();
    config.sampleScale = 0.0f; // every draw fails
    TelemetryConfig_Set(config);
    // A failed draw raises nothing and must not mark the change as reported. The next call with a
    // working scale still finds it, and only then does TelemetrySettings_Changed turn false.
    Telemetry_SettingsChanged();
    EXPECT_EQ(Telemetry_PendingCount(), 0);
    EXPECT_TRUE(TelemetrySettings_Changed());
    TelemetryConfig_Set(EnabledConfig());
    Telemetry_SettingsChanged();
    ASSERT_EQ(Telemetry_PendingCount(), 1);
    EXPECT_FALSE(TelemetrySettings_Changed());
    const TelemetryValue& data = (*Telemetry_PendingEvent(0))["data"];
    EXPECT_EQ(data["Brightness"].GetInt(), Options_Live().brightness);
    EXPECT_FALSE(data.HasMember("Interact_Evade")); // -1: not reported
    Options_Live().brightness -= 7;
}

TEST_F(Telemetry, SkipLoadingIsRaisedOnceAfterTheThreshold) {
    // Twenty frames of one second each go past the threshold once. The event carries the total at
    // the frame that crossed it, 16 seconds, and the four frames after it add no second event.
    for (int i = 0; i < 20; ++i) Telemetry_SkipLoadingFrame(true, 1.0f, "cine01");
    ASSERT_EQ(Telemetry_PendingCount(), 1);
    EXPECT_DOUBLE_EQ((*Telemetry_PendingEvent(0))["data"]["SequenceTimeInSeconds"].GetDouble(), 16.0);
}

TEST(TelemetryAddress, KeyIsKeptPrivateAndTheHashIsKeyed) {
    // This is an array and not a pointer to a literal because mkdtemp writes the final name over
    // the X characters.
    char folder[] = "/tmp/telemetry_keyXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    uint8_t first[20], second[20];
    // The first load finds no key and makes one; the second must read the same 20 bytes back, or
    // the hash of an address would change from run to run.
    ASSERT_TRUE(Telemetry_LoadAddressKey(folder, first));
    ASSERT_TRUE(Telemetry_LoadAddressKey(folder, second));
    EXPECT_EQ(std::memcmp(first, second, 20), 0);
    const std::string path = std::string(folder) + "/telemetry.key";
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const uint8_t address[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // Room for 40 hex digits, two for each byte of a 20-byte hash, and the terminator.
    char text[41];
    Telemetry_HashAddress(first, address, text);
    EXPECT_EQ(std::strlen(text), 40u);
    // The whole address never shows in clear (a four-digit piece would turn up by chance in
    // about one random hash in 1,700).
    EXPECT_EQ(std::string(text).find("001a2b3c4d5e"), std::string::npos);
    uint8_t otherKey[20];
    std::memcpy(otherKey, first, 20);
    // A single flipped bit is enough to show that the key takes part in the hash.
    otherKey[0] ^= 1;
    char otherText[41];
    Telemetry_HashAddress(otherKey, address, otherText);
    EXPECT_STRNE(text, otherText);
    // The key file goes first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(folder);
}

TEST(TelemetryAddress, WhatLiesAtTheKeyOrItsTemporaryNeverHoldsTheStartOrLeadsTheKeyOutside) {
    using namespace testsupport;
    char made[] = "/tmp/telemetry_keyXXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string folder = made;
    const std::string key = folder + "/telemetry.key";
    const std::string temporary = key + ".tmp";
    const std::string outside = folder + "/outside.txt";
    uint8_t bytes[20];
    // At the temporary's name: a new key is made all the same, and nothing outside changes.
    for (const eStaleName kind : kStaleNames) {
        SCOPED_TRACE(StaleNameText(kind));
        // Without this, the key made for the previous kind would simply be loaded and the
        // temporary's name would never be touched.
        std::filesystem::remove(key);
        PutStaleName(kind, temporary, outside);
        bool loaded = false;
        // Opening a named pipe can block until its other end is opened, so the load runs through
        // ReturnsOnItsOwn and must also come back without help.
        EXPECT_TRUE(
            ReturnsOnItsOwn(temporary, [&] { loaded = Telemetry_LoadAddressKey(folder.c_str(), bytes); }));
        EXPECT_TRUE(loaded);
        EXPECT_EQ(FileText(outside), "kept");
        std::error_code missing;
        // With an error code, file_size does not throw for a missing key but returns the largest
        // value, which fails the comparison.
        EXPECT_EQ(std::filesystem::file_size(key, missing), 20u);
        // The status of the name itself is asked for. Following a link would report a dangling one
        // as absent although it still lies there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    }
    // At the key's own name: a pipe is replaced by a new key, a folder is left and said.
    std::filesystem::remove(key);
    ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
    {
        LogCapture log;
        bool loaded = false;
        EXPECT_TRUE(ReturnsOnItsOwn(key, [&] { loaded = Telemetry_LoadAddressKey(folder.c_str(), bytes); }));
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(std::filesystem::is_regular_file(key));
        EXPECT_TRUE(log.Contains(key + " is a named pipe; a new key replaces it")) << log.All();
    }
    std::filesystem::remove(key);
    std::filesystem::create_directory(key);
    {
        LogCapture log;
        // A directory is not removed to make room: the load fails, the folder stays and the log
        // names it.
        EXPECT_FALSE(Telemetry_LoadAddressKey(folder.c_str(), bytes));
        EXPECT_TRUE(std::filesystem::is_directory(key));
        EXPECT_TRUE(log.Contains(key + " is a directory")) << log.All();
    }
    std::filesystem::remove_all(folder);
}

// Initialises libcurl once before the tests run and releases it after the last one, since the
// global calls have to enclose all other use of the library.
class CurlForTelemetry : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
// The variable exists only so that the registration runs during static initialisation. GoogleTest
// takes ownership of the object and deletes it.
testing::Environment* const g_telemetryCurl = testing::AddGlobalTestEnvironment(new CurlForTelemetry);

TEST(TelemetryLoopback, AListenerGetsACorrectlySignedBatch) {
    testsupport::LoopbackHttpServer server;
    // Set by hand before the queue is started, and reset to 0 once it has stopped.
    httpInitialised = 1;
    ASSERT_TRUE(HttpQueue_Start());
    Options_Live().dataCollectionAllowed = true;
    Telemetry_Setup(TelemetryStartup{});
    TelemetryConfig config = EnabledConfig();
    std::strcpy(config.host, "127.0.0.1");
    config.useHttps = false;
    config.port = server.Port();
    // Turning the settings on raises the four start-up profiles, so the event below is the fifth,
    // at index 4. Plain HTTP is accepted only because the host is loopback, and it must therefore
    // be set in the same config.
    TelemetryConfig_Set(config); // the profiles
    {
        TelemetryEvent event("Loopback", false);
        event.Finish();
    }
    Telemetry_Flush();
    // The queue is idle before telemetry shuts down, and telemetry shuts down before the queue
    // stops, because a request still open would need the queue to complete it.
    ASSERT_TRUE(HttpQueue_WaitIdle());
    Telemetry_Shutdown();
    HttpQueue_Stop();
    httpInitialised = 0;
    Options_Live().dataCollectionAllowed = false;

    const std::vector<testsupport::LoopbackRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const testsupport::LoopbackRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, std::string("/games/") + kTestGameId + "/telemetry");
    rapidjson::Document body;
    body.Parse(request.body.c_str());
    ASSERT_FALSE(body.HasParseError());
    EXPECT_EQ(body["count"].GetInt(), 5);
    EXPECT_STREQ(body["events"][4]["data"]["event_type"].GetString(), "Loopback");
    char expected[80];
    // The signature is computed again over the bytes that arrived, so a body altered on the way
    // would not match. The client key comes first here, while Telemetry_SignRequest takes the
    // signing key first; both are plain texts, so a swap would compile. The result needs 36 + 1 +
    // 40 characters and a terminator, 78 of the 80.
    Telemetry_BuildAuthorization(kTestClientKey, kTestSigningKey, kTestGameId, request.body.data(),
                                 request.body.size(), expected);
    EXPECT_NE(request.head.find(std::string("Authorization: ") + expected), std::string::npos)
        << request.head;
    EXPECT_NE(request.head.find("X-QXT-SCHEMA-ID: v1.0"), std::string::npos);
    EXPECT_EQ(request.head.find(kTestSigningKey), std::string::npos); // the key itself never travels
}

} // namespace
