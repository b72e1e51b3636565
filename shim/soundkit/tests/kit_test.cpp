/*
 * Drives the kit through its public calls and compares the mixed samples, callbacks and logs with
 * values worked out by hand. A typical test loads a bank, registers an object, posts an event,
 * calls RenderAudio once per 1,024-sample frame and reads the result through the test view.
 * Without a render thread the frame can be read as soon as RenderAudio returns; with one, Drain
 * must come first. Milliseconds turn into samples at 48 per millisecond throughout.
 */
#include "shim/soundkit/tests/kit_fixture.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace soundkit {
namespace {

using testing::AlignedBlock;
using testing::KitTest;

constexpr GameObjectId kObject = 5;

// The samples are all equal, so the mix is flat and its gain can be read at any index. The default
// 16384 is 16384 / 32768 = 0.5 of full scale.
std::vector<int16_t> Ramp(size_t n, int16_t value = 16384) {
    return std::vector<int16_t>(n, value);
}

// Filled by OnEvent through the cookie, so it must outlive the instance it was posted with. It has
// no lock: in thread mode, read it only after Drain.
struct Heard {
    std::vector<std::pair<CallbackType, PlayingId>> calls;
    std::vector<std::string> labels;
    float duration = 0;
    std::thread::id thread;
};

// The first cast suits the kinds these tests ask for: end, marker and duration. The narrower casts
// are made only after checking the type. `thread` keeps the thread of the latest callback.
void OnEvent(CallbackType type, CallbackInfo* info) {
    auto* heard = static_cast<Heard*>(info->cookie);
    const auto* event = static_cast<EventCallbackInfo*>(info);
    heard->calls.emplace_back(type, event->playingId);
    heard->thread = std::this_thread::get_id();
    if (type == kMarker) heard->labels.emplace_back(static_cast<MarkerCallbackInfo*>(info)->label);
    if (type == kDuration) heard->duration = static_cast<DurationCallbackInfo*>(info)->duration;
}

// The bank block is a member, so it exists before SetUp loads it and is released only after
// TearDown has stopped the kit.
class MixTest : public KitTest {
protected:
    void SetUp() override {
        // The kit must be running before a bank can load or an object register.
        KitTest::SetUp();
        ASSERT_EQ(Load(bank_), kSuccess);
        ASSERT_EQ(RegisterGameObj(kObject, "obj", 3), kSuccess);
    }
    // 3,000 samples of half scale, gain 0.5, scaled by "Volume" (default 100 x 0.01).
    AlignedBlock bank_{BankWriter(9)
                           .Event("Loop", 0.5f, Ramp(3000), "Volume", {{10, "start"}, {2500, "late"}})
                           .Event("Short", 1.0f, Ramp(100))
                           .GameParameter("Volume", 100.0f, 0.01f)
                           .State("Weather", "Storm")
                           .Switch("Surface", "Gravel")
                           .AuxBus("Cave")
                           .Build()};
};

TEST_F(MixTest, FramesAdvanceByTheInitSamplesAndScaleByEventAndParameterGain) {
    Heard heard;
    const PlayingId id = PostEvent(
        "Loop", kObject, kEndOfEvent | kMarker | kDuration | kEnableGetSourcePlayPosition, OnEvent, &heard);
    ASSERT_NE(id, kInvalidPlayingId);
    ASSERT_EQ(RenderAudio(), kSuccess);
    std::vector<float> mix = test::MixBuffer();
    ASSERT_EQ(mix.size(), 1024u);
    // 0.5 sample x 0.5 event gain x (100 x 0.01) parameter gain = 0.25.
    EXPECT_FLOAT_EQ(mix[0], 0.25f);
    int32_t ms = 0;
    ASSERT_EQ(GetSourcePlayPosition(id, &ms), kSuccess);
    // Whole milliseconds, rounded down: 1024 / 48 gives 21.
    EXPECT_EQ(ms, 1024 / 48);
    EXPECT_FLOAT_EQ(heard.duration, 3000.0f / 48.0f);

    // 50 x 0.01 halves the mix to 0.125. The global value set afterwards would give 0.025, so the
    // check also shows that the later call does not win.
    SetRTPCValue("Volume", 50.0f, kObject); // the object's value beats the global one
    SetRTPCValue("Volume", 10.0f);
    RenderAudio();
    EXPECT_FLOAT_EQ(test::MixBuffer()[0], 0.125f);
    RenderAudio(); // 3,000 samples end inside the third frame
    mix = test::MixBuffer();
    // Two frames cover 2,048 samples, so the last source sample, 2999, lands at index 951 and
    // silence starts at 952.
    EXPECT_NE(mix[3000 - 2048 - 1], 0.0f);
    EXPECT_EQ(mix[3000 - 2048], 0.0f);
    EXPECT_EQ(test::PlayingCount(), 0u);
    // The order counts too: duration first, markers as they are reached, the end last.
    const std::vector<std::pair<CallbackType, PlayingId>> expected = {
        {kDuration, id}, {kMarker, id}, {kMarker, id}, {kEndOfEvent, id}};
    EXPECT_EQ(heard.calls, expected);
    EXPECT_EQ(heard.labels, (std::vector<std::string>{"start", "late"}));
    // Counts whole frames, including the silent tail after sample 3,000.
    EXPECT_EQ(test::SamplesMixed(), 3u * 1024u);
}

TEST_F(MixTest, StopRampsDownLinearlyOverItsMilliseconds) {
    Heard heard;
    const PlayingId id = PostEvent("Loop", kObject, kEndOfEvent, OnEvent, &heard);
    // The stop comes before the first frame, so the ramp begins at that frame's sample 0. The gain
    // at sample i is 1 - i / 480: half at 240, still just above zero at 479.
    StopPlayingID(id, 10, kCurveLinear); // 480 samples
    RenderAudio();
    const std::vector<float> mix = test::MixBuffer();
    EXPECT_FLOAT_EQ(mix[0], 0.25f);
    EXPECT_FLOAT_EQ(mix[240], 0.125f);
    EXPECT_GT(mix[479], 0.0f);
    EXPECT_EQ(mix[480], 0.0f);
    // The end is reported when the ramp runs out, although the source still has samples left.
    EXPECT_EQ(heard.calls, (std::vector<std::pair<CallbackType, PlayingId>>{{kEndOfEvent, id}}));
    const test::ObjectLog log = test::Object(kObject);
    ASSERT_EQ(log.stops.size(), 1u);
    EXPECT_EQ(log.stops[0].ms, 10);
}

TEST_F(MixTest, PauseHoldsThePositionAndSeekMovesIt) {
    const PlayingId id = PostEvent("Loop", kObject, kEnableGetSourcePlayPosition);
    const UniqueId loop = GetIDFromString("Loop");
    // Paused before anything was mixed, so both the frame and the position must stay at zero.
    ExecuteActionOnEvent(loop, kActionPause, kObject);
    RenderAudio();
    EXPECT_EQ(test::MixBuffer()[0], 0.0f);
    int32_t ms = -1;
    GetSourcePlayPosition(id, &ms);
    EXPECT_EQ(ms, 0);
    ExecuteActionOnEvent(loop, kActionResume, kObject);
    // 60 ms x 48 = 2,880, which leaves 120 samples: indices 0 to 119 sound and 120 is silent.
    SeekOnEvent(loop, kObject, 60); // 2,880 of 3,000 samples
    RenderAudio();
    const std::vector<float> mix = test::MixBuffer();
    EXPECT_NE(mix[119], 0.0f);
    EXPECT_EQ(mix[120], 0.0f);
    EXPECT_EQ(test::PlayingCount(), 0u);
}

TEST_F(KitTest, ALoopingEventPlaysPassAfterPassUntilStopped) {
    std::vector<int16_t> pcm(700);
    // Sample i holds i + 1, so each mixed value tells its place in the source. None is zero, so
    // silence cannot pass for a sample.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i + 1);
    const AlignedBlock bank(BankWriter(6).Event("Hum", 1.0f, pcm, {}, {{10, "pass"}}).Looping().Build());
    ASSERT_EQ(Load(bank), kSuccess);
    RegisterGameObj(kObject);
    Heard heard;
    const PlayingId id = PostEvent(
        "Hum", kObject, kEndOfEvent | kMarker | kDuration | kEnableGetSourcePlayPosition, OnEvent, &heard);
    for (int frame = 0; frame < 3; ++frame) {
        RenderAudio();
        const std::vector<float> mix = test::MixBuffer();
        for (uint32_t i = 0; i < 1024; ++i) {
            // Counts across frames: frame 1, sample 0 is 1024 % 700 = 324, so a restart at a frame
            // edge would be caught.
            const uint32_t at = (frame * 1024u + i) % 700u; // the source starts again at its end
            ASSERT_FLOAT_EQ(mix[i], static_cast<float>(at + 1) / 32768.0f)
                << "frame " << frame << ", sample " << i;
        }
    }
    EXPECT_EQ(test::PlayingCount(), 1u);
    int32_t ms = -1;
    ASSERT_EQ(GetSourcePlayPosition(id, &ms), kSuccess);
    // The position is within the current pass: 3072 % 700 = 272, and 272 / 48 gives 5 ms.
    EXPECT_EQ(ms, static_cast<int32_t>(3072 % 700 / 48));
    EXPECT_FLOAT_EQ(heard.duration, 700.0f / 48.0f) << "one pass";
    // Passes start at 0, 700, 1400, 2100 and 2800: each raises its marker, none ends the event.
    EXPECT_EQ(heard.labels, std::vector<std::string>(5, "pass"));
    EXPECT_EQ(std::count_if(heard.calls.begin(), heard.calls.end(),
                            [](const auto& c) { return c.first == kEndOfEvent; }),
              0);

    // Position 272 leaves 428 samples in this pass, so the ramp has to carry on through the wrap
    // instead of restarting or ending there.
    StopPlayingID(id, 20, kCurveLinear); // 960 samples, across the next pass's start
    RenderAudio();
    EXPECT_GT(test::MixBuffer()[959], 0.0f);
    EXPECT_EQ(test::MixBuffer()[960], 0.0f);
    EXPECT_EQ(test::PlayingCount(), 0u);
    ASSERT_FALSE(heard.calls.empty());
    EXPECT_EQ(heard.calls.back(), (std::pair<CallbackType, PlayingId>{kEndOfEvent, id}));
}

TEST_F(MixTest, NamesNoBankDefinesAreDroppedAndCounted) {
    EXPECT_EQ(PostEvent("Nope", kObject), kInvalidPlayingId);
    SetRTPCValue("Nope", 1.0f);
    SetState("Weather", "Sunny");
    SetState("Weather", "Storm");
    SetSwitch("Surface", "Ice", kObject);
    SetSwitch("Surface", "Gravel", kObject);
    // One known and one unknown bus in the same call: only the unknown send is dropped, the other
    // is still stored.
    const AuxSendValue sends[] = {{GetIDFromString("Cave"), 1.0f}, {GetIDFromString("Hall"), 0.5f}};
    SetGameObjectAuxSend(kObject, sends, 2);
    // The five are event "Nope", parameter "Nope", state "Sunny", switch "Ice" and bus "Hall".
    EXPECT_EQ(test::DroppedCalls(), 5u);
    EXPECT_EQ(test::States(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                  {GetIDFromString("Weather"), GetIDFromString("Storm")}}));
    const test::ObjectLog log = test::Object(kObject);
    EXPECT_EQ(log.switches.size(), 1u);
    ASSERT_EQ(log.auxSends.size(), 1u);
    // Too many sends is an error for the whole call, unlike an unknown bus, which is just skipped.
    const AuxSendValue five[5] = {};
    EXPECT_EQ(SetGameObjectAuxSend(kObject, five, 5), kInvalidParameter);
}

TEST_F(MixTest, ObjectsAreFoundInAnyRegistrationOrderAndLogsKeepTheLatestCalls) {
    for (GameObjectId id : {GameObjectId{40}, GameObjectId{7}, GameObjectId{23}, GameObjectId{1}})
        ASSERT_EQ(RegisterGameObj(id, "obj", 1), kSuccess);
    // Object 5 was registered by SetUp. Each object gets its own id as the value, so a lookup that
    // finds the wrong object shows up in the logs read below.
    for (GameObjectId id : {GameObjectId{1}, GameObjectId{5}, GameObjectId{7}, GameObjectId{23}, GameObjectId{40}})
        ASSERT_EQ(SetRTPCValue("Volume", static_cast<float>(id), id), kSuccess) << id;
    for (GameObjectId id : {GameObjectId{1}, GameObjectId{5}, GameObjectId{7}, GameObjectId{23}, GameObjectId{40}}) {
        const test::ObjectLog log = test::Object(id);
        ASSERT_EQ(log.parameters.size(), 1u) << id;
        EXPECT_EQ(log.parameters[0].value, static_cast<float>(id));
    }
    // Removes an id from the middle; the calls after it check that 23 is gone and that 40 can
    // still be reached.
    EXPECT_EQ(UnregisterGameObj(23), kSuccess);
    EXPECT_EQ(UnregisterGameObj(23), kInvalidParameter);
    EXPECT_EQ(SetRTPCValue("Volume", 1.0f, 23), kInvalidParameter);
    EXPECT_EQ(SetRTPCValue("Volume", 2.0f, 40), kSuccess) << "its neighbours are still found";

    // An object updated every frame for a long run holds a bounded log with the latest calls.
    for (int i = 0; i < 20000; ++i) SetRTPCValue("Volume", static_cast<float>(i), kObject);
    const test::ObjectLog log = test::Object(kObject);
    EXPECT_LE(log.parameters.size(), 4096u);
    EXPECT_GE(log.parameters.size(), 2048u);
    EXPECT_EQ(log.parameters.back().value, 19999.0f);
    // Values rise by one per call, so a log of n entries must start at 20000 - n, for example
    // 15904 for 4,096. Anything else means a gap or that newer calls were dropped.
    EXPECT_EQ(log.parameters.front().value, 20000.0f - static_cast<float>(log.parameters.size()));
}

TEST_F(MixTest, RefusedPostsAnswerZero) {
    EXPECT_EQ(PostEvent("Short", 99), kInvalidPlayingId); // never registered
    test::RefusePosts(true);
    EXPECT_EQ(PostEvent("Short", kObject), kInvalidPlayingId);
    test::RefusePosts(false);
    EXPECT_NE(PostEvent("Short", kObject), kInvalidPlayingId);
}

TEST_F(MixTest, UnloadEndsItsInstancesAndAFailedUnloadKeepsTheBank) {
    PostEvent("Loop", kObject);
    // The fault covers one unload, so the second attempt with the same block goes through.
    test::FailBankUnloads(1);
    EXPECT_EQ(Unload(bank_, 9), kFail);
    EXPECT_EQ(test::LoadedBanks(), std::vector<BankId>{9});
    // A failed unload must also leave the instance playing, since its bank is still held.
    EXPECT_EQ(test::PlayingCount(), 1u);
    EXPECT_EQ(Unload(bank_, 9), kSuccess);
    EXPECT_TRUE(test::LoadedBanks().empty());
    EXPECT_EQ(test::PlayingCount(), 0u);
    EXPECT_EQ(PostEvent("Loop", kObject), kInvalidPlayingId);
}

TEST_F(KitTest, BankLoadsAreRefusedOrFailTheKitsWay) {
    const std::vector<uint8_t> bytes = BankWriter(4).Event("A", 1.0f, Ramp(4)).Build();
    const AlignedBlock bank(bytes);
    std::vector<uint8_t> spoilt = bytes;
    spoilt[0] = 'X';
    BankId id = 0;
    // One byte short of the 28 that come before a bank's first entry, and refused by LoadBank
    // itself.
    EXPECT_EQ(LoadBank(bank.data(), 27, OnBank, this, id), kInvalidParameter);
    const AlignedBlock misaligned(bytes, 4);
    EXPECT_EQ(LoadBank(misaligned.data(), misaligned.size(), OnBank, this, id), kDataAlignmentError);
    // Both faults make Load answer kFail, by different routes: this one from LoadBank directly,
    // the next from the callback after the load was queued.
    test::RefuseBankLoads(1);
    EXPECT_EQ(Load(bank), kFail);
    test::FailBankCallbacks(1);
    EXPECT_EQ(Load(bank), kFail);
    // The temporary block lives until the end of the full expression, and Load drains before it
    // returns, so the kit is done with it by then.
    EXPECT_EQ(Load(AlignedBlock(spoilt)), kBankReadError);
    EXPECT_TRUE(test::LoadedBanks().empty());
    EXPECT_EQ(Load(bank), kSuccess);
    const AlignedBlock twin(BankWriter(4).Event("B", 1.0f, Ramp(4)).Build());
    EXPECT_EQ(Load(twin), kFail); // one bank per id: the first stays
    EXPECT_EQ(test::LoadedBanks(), std::vector<BankId>{4});
}

TEST_F(KitTest, InitRecordsItsSettingsAndShutdownLeavesNothing) {
    // Start passes default-built settings, so these numbers check the defaults as well as the
    // recording.
    const test::Recorded r = test::Settings();
    EXPECT_EQ(r.init.numSamplesPerFrame, 1024u);
    EXPECT_EQ(r.stream.memorySize, 0x80000u);
    EXPECT_EQ(r.stream.blockBytes, 32u);
    EXPECT_GT(test::LiveHookBytes(), 0u);
    EXPECT_EQ(PoolsInUse(), 4u); // stream, default, monitor, lower engine
    LockDevice();
    EXPECT_EQ(GetOutputChannelCount(), 2u);
    UnlockDevice();
    EXPECT_EQ(Init(InitSettings{}, PlatformInitSettings{}), kAlreadyInitialized);
    // Index 2 is out of range, and the call reports it rather than ignoring it.
    EXPECT_EQ(SetListenerPosition(SoundPosition{}, 2), kInvalidParameter);
    EXPECT_EQ(SetPanningRule(1), kSuccess);
    EXPECT_EQ(test::PanningRule(), 1u);
}

// A plain TEST without the fixture, so nothing has been started. It relies on the fixture tests
// having shut the kit down behind them.
TEST(KitStart, InitNeedsTheMemoryAndStreamManagers) {
    EXPECT_EQ(Init(InitSettings{}, PlatformInitSettings{}), kNotInitialized);
    EXPECT_FALSE(StreamMgr::Create(StreamMgrSettings{})); // no pool without the memory manager
    EXPECT_EQ(PostEvent(1u, 1), kInvalidPlayingId);
    EXPECT_EQ(RenderAudio(), kNotInitialized);
}

TEST_F(KitTest, CallbacksComeFromTheKitsThreadsInThreadMode) {
    // Restart in thread mode: bank and event callbacks arrive off the caller's thread.
    UnregisterAllGameObj();
    // Only the engine stops here. The memory and stream managers stay up, which is what lets Init
    // run again; TearDown later stops this second run.
    Term();
    PlatformInitSettings platform;
    platform.renderThread = true;
    ASSERT_EQ(Init(InitSettings{}, platform), kSuccess);
    const AlignedBlock bank(BankWriter(3).Event("Short", 1.0f, Ramp(100)).Build());
    ASSERT_EQ(Load(bank), kSuccess);
    RegisterGameObj(kObject);
    Heard heard;
    PostEvent("Short", kObject, kEndOfEvent, OnEvent, &heard);
    RenderAudio();
    // Waits for the render thread, which writes to `heard`; reading it earlier would race with the
    // callback.
    test::Drain();
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_NE(heard.thread, std::this_thread::get_id());
    // The count restarts with Init, and a 100-sample event still costs a full frame.
    EXPECT_EQ(test::SamplesMixed(), 1024u);
}

} // namespace
} // namespace soundkit
