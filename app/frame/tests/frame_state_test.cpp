// The frame's own rules, fed as the stages feed them.
#include "app/frame/frame_state.h"

#include "app/tests/app_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace frame_state {
namespace {

TEST(FrameState, UiTextIsSizedForTheLayoutEntriesUpToFourThousandNinetySixQuads) {
    const struct {
        std::vector<UiTextItemEntries> items;
        uint32_t quads;
    } cases[] = {
        {{}, 0},
        {{{3, 0}, {2, kUiTextDrawnTwice}, {5, 0x08}}, 12}, // the second item is drawn twice
        {{{4000, 0}, {48, kUiTextDrawnTwice}}, 4096},      // the cap itself
        {{{4000, 0}, {97, 0}}, 4096},                      // one more is cut to the cap
        {{{0xFFFFFFFFu, kUiTextDrawnTwice}, {0xFFFFFFFFu, 0}}, 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(FrameUiText_QuadCount(c.items.data(), c.items.size()), c.quads);
    EXPECT_EQ(kUiTextQuadCap * kUiTextQuadBytes, 786432u) << "the largest UI text vertex buffer";
}

ImpactRecord Impact(uint64_t target) {
    ImpactRecord impact{};
    impact.target = target;
    return impact;
}

TEST(FrameState, TheImpactListKeepsTheFirstEightOfAFrame) {
    FrameImpactList list{};
    std::vector<ImpactRecord> first, second;
    for (uint64_t i = 0; i < 5; ++i) first.push_back(Impact(i));
    for (uint64_t i = 5; i < 10; ++i) second.push_back(Impact(i));
    EXPECT_EQ(FrameImpacts_Collect(&list, first.data(), 5), 0u);
    EXPECT_EQ(FrameImpacts_Collect(&list, second.data(), 5), 2u) << "the ninth and tenth are dropped";
    ASSERT_EQ(list.count, 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(list.records[i].target, i);

    // Impacts whose handle no longer names a soldier are passed over; the list is emptied.
    EXPECT_EQ(FrameImpacts_ApplyAll(&list, [](const ImpactRecord& impact) { return impact.target % 2 == 0; }),
              4u);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(FrameImpacts_Collect(&list, second.data(), 5), 0u) << "the next frame starts empty";
}

// A window message queue of the test.
struct Queue {
    std::deque<std::pair<uint32_t, int32_t>> pending;
    std::vector<uint32_t> dispatched;
    std::vector<int32_t> postedQuits;
};
Queue* g_queue = nullptr;

FrameMessagePump TestPump() {
    return {[](uint32_t* message, int32_t* exitCode) {
                if (g_queue->pending.empty()) return false;
                *message = g_queue->pending.front().first;
                *exitCode = g_queue->pending.front().second;
                g_queue->pending.pop_front();
                return true;
            },
            [](uint32_t message) { g_queue->dispatched.push_back(message); },
            [](int32_t exitCode) { g_queue->postedQuits.push_back(exitCode); }};
}

TEST(FrameState, RawInputIsDispatchedWithinTheFramesBudgetAndAQuitIsPostedAgain) {
    Queue queue;
    g_queue = &queue;
    queue.pending = {{kRawInputMessage, 0}, {kRawInputMessage, 0}, {kQuitMessage, 3}, {kRawInputMessage, 0}};
    EXPECT_EQ(FrameRawInput_Dispatch(TestPump(), 0), 2u);
    EXPECT_EQ(queue.postedQuits, std::vector<int32_t>{3}) << "the main pump sees the quit";
    EXPECT_EQ(queue.pending.size(), 1u) << "the step ends at the quit";

    const struct {
        uint32_t handled;
        uint32_t dispatched;
    } budgets[] = {{0, 256}, {255, 1}, {256, 0}, {300, 0}};
    for (const auto& b : budgets) {
        queue = Queue{};
        for (int i = 0; i < 300; ++i) queue.pending.push_back({kRawInputMessage, 0});
        EXPECT_EQ(FrameRawInput_Dispatch(TestPump(), b.handled), b.dispatched) << b.handled;
        EXPECT_EQ(queue.pending.size(), 300u - b.dispatched);
    }
    g_queue = nullptr;
}

TEST(FrameState, ATelemetrySampleIsDueEveryTenSecondsForASampledPlayer) {
    const struct {
        TelemetrySampling sampling;
        uint32_t nowMs;
        bool due;
    } steps[] = {
        {{true, 5, true}, 10000, false}, // not more than 10 s since the start
        {{true, 5, true}, 10001, true},
        {{true, 5, true}, 20001, false}, // exactly 10 s since the last sample
        {{true, 5, true}, 20002, true},
        {{false, 5, true}, 40000, false},   // off
        {{true, 5, false}, 40000, false},   // not permitted
        {{true, 1000, true}, 40000, false}, // outside the sampling window
        {{true, -1, true}, 40000, false},
        {{true, 999, true}, 40000, true},
    };
    uint32_t last = 0;
    for (const auto& s : steps)
        EXPECT_EQ(FrameTelemetry_SampleDue(&last, s.sampling, s.nowMs), s.due)
            << s.nowMs << " " << s.sampling.on;
    EXPECT_EQ(last, 40000u);
}

struct CaptureRecorder {
    int names = 0;
    int waits = 0;
};
CaptureRecorder* g_capture = nullptr;

PhotoCaptureServices TestServices() {
    return {[](char* destination, size_t size) {
                ++g_capture->names;
                std::snprintf(destination, size, "/shots/Screenshot%08d.tga", g_capture->names - 1);
                return true;
            },
            [] { ++g_capture->waits; }};
}

TEST(FrameState, APhotoCaptureCountsThreeFramesThenActsByMode) {
    apptest::StartMemory();
    setenv("PUB_PATH", "/tmp/wyrm-shots", 1); // the tiles are named under the mount root
    ASSERT_TRUE(sysStartFileSystem());
    CaptureRecorder recorder;
    g_capture = &recorder;
    FramePhotoCapture capture{};
    capture.gamma = 1.0f;

    // A single picture: the next free name once the state has counted to 3.
    FramePhotoCapture_Request(&capture, kCaptureSingle, -1);
    FramePhotoCapture_Step(&capture, TestServices());
    FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_EQ(capture.state, 3);
    EXPECT_EQ(recorder.names, 0);
    FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_EQ(recorder.names, 1);
    EXPECT_STREQ(capture.fileName, "/shots/Screenshot00000000.tga");
    EXPECT_EQ(capture.state, 0);
    EXPECT_EQ(capture.gamma, kCaptureRestoredGamma);
    EXPECT_TRUE(FramePhotoCapture_TakeDone(&capture));
    EXPECT_FALSE(FramePhotoCapture_TakeDone(&capture)) << "taken once";

    // A sequence: 64 tiles of three frames, each written after the render thread caught up,
    // the view moved in eighths of a pixel between them.
    FramePhotoCapture_Request(&capture, kCaptureSequence, 7);
    for (int frame = 0; frame < 3; ++frame) FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_STREQ(capture.fileName, "/tmp/wyrm-shots/Screenshotsequence0007_0000.tga");
    EXPECT_EQ(capture.tile, 1);
    EXPECT_EQ(capture.state, 1);
    EXPECT_FLOAT_EQ(capture.viewShiftX, 0.125f);
    EXPECT_FLOAT_EQ(capture.viewShiftY, 0.0f);
    for (int frame = 0; frame < 3 * 8; ++frame) FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_EQ(capture.tile, 9);
    EXPECT_FLOAT_EQ(capture.viewShiftX, 0.125f);
    EXPECT_FLOAT_EQ(capture.viewShiftY, 0.125f);
    for (int frame = 0; frame < 3 * 54; ++frame) FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_EQ(capture.tile, 63);
    EXPECT_FLOAT_EQ(capture.viewShiftX, 0.875f);
    EXPECT_FLOAT_EQ(capture.viewShiftY, 0.875f);
    EXPECT_FALSE(capture.done);
    for (int frame = 0; frame < 3; ++frame) FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_STREQ(capture.fileName, "/tmp/wyrm-shots/Screenshotsequence0007_0063.tga");
    EXPECT_EQ(recorder.waits, kCaptureTileCount);
    EXPECT_EQ(capture.state, 0);
    EXPECT_EQ(capture.sequence, -1);
    EXPECT_EQ(capture.tile, -1);
    EXPECT_EQ(capture.viewShiftX, 0.0f);
    EXPECT_TRUE(FramePhotoCapture_TakeDone(&capture));

    // Photo mode's own capture waits at 4 until photo mode raises the state to 5.
    FramePhotoCapture_Request(&capture, kCapturePhotoMode, -1);
    for (int frame = 0; frame < 10; ++frame) FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_EQ(capture.state, 4);
    capture.state = 5;
    FramePhotoCapture_Step(&capture, TestServices());
    EXPECT_EQ(capture.state, 0);
    EXPECT_TRUE(FramePhotoCapture_TakeDone(&capture));
    g_capture = nullptr;
    sysStopFileSystem();
    unsetenv("PUB_PATH");
}

TEST(FrameState, ChainEventsStayLatchedForOneQuietFrame) {
    const struct {
        bool first;
        bool second;
        uint8_t bits;
    } frames[] = {
        {true, false, 1},  {false, false, 1}, {false, false, 0}, // kept once, cleared on the second
        {false, true, 2},  {true, true, 3},   {false, false, 3}, {true, false, 1},
        {false, false, 1}, {false, false, 0}, {false, false, 0},
    };
    ChainEventLatch latch{};
    int frame = 0;
    for (const auto& f : frames)
        EXPECT_EQ(ChainEventLatch_Update(&latch, f.first, f.second), f.bits) << frame++;
}

TEST(FrameState, TheEndOfFrameTogglesHdrOnRequestAndFollowsTheDisplay) {
    FrameState_Reset();
    Hdr_Request(true);
    EXPECT_TRUE(Hdr_IsRequested());
    FrameDisplay_CheckHdr(true);
    EXPECT_TRUE(Hdr_IsOn());
    FrameDisplay_Settle();
    EXPECT_FALSE(Hdr_IsRequested()) << "the served request is cleared";
    Hdr_Request(true);
    EXPECT_FALSE(Hdr_IsRequested()) << "no change asked";
    // The user's choice: asking for the other state and back again leaves nothing pending.
    Hdr_Choose(false);
    EXPECT_TRUE(Hdr_IsRequested());
    Hdr_Choose(true);
    EXPECT_FALSE(Hdr_IsRequested()) << "the current state withdraws the toggle";

    // The display stops reporting HDR: off, and a change requested for the next frame.
    FrameDisplay_CheckHdr(false);
    EXPECT_FALSE(Hdr_IsOn());
    FrameDisplay_Settle();
    EXPECT_TRUE(Hdr_IsRequested());
    FrameDisplay_CheckHdr(false);
    EXPECT_FALSE(Hdr_IsOn()) << "a request turns HDR on only where the display reports it";
    FrameDisplay_Settle();
    EXPECT_FALSE(Hdr_IsRequested());

    // The three-way setting changes at the end of the frame; values above 2 are ignored.
    DisplaySync_SetPending(2);
    EXPECT_EQ(DisplaySync_GetCurrent(), 0);
    FrameDisplay_Settle();
    EXPECT_EQ(DisplaySync_GetCurrent(), 2);
    DisplaySync_SetPending(3);
    FrameDisplay_Settle();
    EXPECT_EQ(DisplaySync_GetCurrent(), 2);

    // The second option asks for a change the way HDR does: only a differing value raises it.
    SecondDisplayOption_Request(false);
    EXPECT_FALSE(SecondDisplayOption_IsRequested()) << "already off";
    SecondDisplayOption_Request(true);
    EXPECT_TRUE(SecondDisplayOption_IsRequested());
    EXPECT_FALSE(SecondDisplayOption_IsOn()) << "the request does not switch it";
    FrameState_Reset();
    EXPECT_FALSE(SecondDisplayOption_IsRequested());
}

} // namespace
} // namespace frame_state
