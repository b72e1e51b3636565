// The UI request ring (repeat suppression, capacity, drain order, the saved image) and the pause
// manager's frame (reasons combined, the sound-pause channels, the events, the timer cap), and
// the UI frame's pause events from a UI pause reason through the pause step.
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/pause_manager.h"
#include "app/flow/ui_request_ring.h"
#include "app/services/world/ui_services.h"
#include "core/system/timer.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_neighbours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Filled by RecordCall as the flow code reports its calls. The tests compare the whole list, so an
// extra call or a changed order fails as surely as a missing one.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
void RecordCall(eFlowCall call, int32_t argument) {
    Calls().push_back(std::string(FlowCall_Name(call)) + " " + std::to_string(argument));
}
// What the UI is supposed to be showing, read by the hooks at each post. -1 stands for nothing, so
// by default no request counts as a repeat.
int32_t g_shown[2] = {-1, -1};
int32_t g_menu = -1;
int32_t g_special = -1;

// Installs the recording hooks and clears the ring, the pause state and the server's pause flags.
// No server step runs unless a test calls it, so the flags show exactly what PauseManager_Step
// asked for.
class UiRingAndPause : public testing::Test {
protected:
    void SetUp() override {
        GameFlowNeighbourHooks hooks{};
        hooks.note = &RecordCall;
        // The mask keeps the index inside the two-element array.
        hooks.uiShownMessage = [](int32_t which) { return g_shown[which & 1]; };
        hooks.uiCurrentMenu = [] { return g_menu; };
        hooks.uiCurrentSpecial = [] { return g_special; };
        GameFlowNeighbours_Install(&hooks);
        g_shown[0] = g_shown[1] = g_menu = g_special = -1;
        Calls().clear();
        UiRequestQueue_Reset();
        Pause_Reset();
        // The manager reads svrPaused and writes the two request flags. A value left from an
        // earlier test would look like a request of this one.
        svrPaused = svrPauseRequested = svrResumeRequested = 0;
    }
    void TearDown() override { GameFlowNeighbours_Install(nullptr); }
};

TEST_F(UiRingAndPause, RepeatsOfWhatTheUiShowsAreDroppedAndMessageZeroNeverIs) {
    g_shown[0] = 7;
    // The UI shows message 0, yet a post of 0 must still be accepted below, while 7 in the other
    // slot blocks a post of 7.
    g_shown[1] = 0;
    g_menu = 3;
    g_special = 9;
    EXPECT_FALSE(UiRequestQueue_PostMessage(7, 1.0f, 0));
    EXPECT_FALSE(UiRequestQueue_PostMenu(3, 0));
    EXPECT_FALSE(UiRequestQueue_PostEx(9, 1, 2, 3, 4));
    EXPECT_TRUE(UiRequestQueue_IsEmpty());
    EXPECT_TRUE(UiRequestQueue_PostMessage(0, 1.0f, 0)); // the UI "showing" 0 is no repeat
    EXPECT_TRUE(UiRequestQueue_PostMessage(8, 1.0f, 0));
}

TEST_F(UiRingAndPause, FourFitTheFifthIsDroppedAndTheDrainEmptiesTheRingInOrder) {
    EXPECT_TRUE(UiRequestQueue_PostMessage(1, 2.5f, 11));
    EXPECT_TRUE(UiRequestQueue_PostMenu(2, 22));
    EXPECT_TRUE(UiRequestQueue_PostEx(3, 1, 2, 3, 4));
    EXPECT_TRUE(UiRequestQueue_PostMessage(4, 1.0f, 44));
    // The ring holds four entries. A fifth post is refused and overwrites nothing, as the drained
    // list below shows.
    EXPECT_FALSE(UiRequestQueue_PostMessage(5, 1.0f, 55));
    // Five drains for four entries: the last one meets an empty ring and must do nothing.
    for (int i = 0; i < 5; ++i) UiRequestQueue_DrainOne();
    // The third request, posted with PostEx, is drained in its turn but leaves no note, so three
    // calls come from four entries.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"UI message shown 1", "UI menu opened 2", "UI message shown 4"}));
    // Emptiness is marked by a read index value of its own, with the write index put back to 0.
    EXPECT_EQ(UiRequestQueue_Get().readIndex, kUiRequestEmpty);
    EXPECT_EQ(UiRequestQueue_Get().writeIndex, 0);
    // Wrapping: the next entries start at index 0 again.
    EXPECT_TRUE(UiRequestQueue_PostMenu(6, 0));
    EXPECT_EQ(UiRequestQueue_Get().readIndex, 0);
}

TEST_F(UiRingAndPause, ASavedImageBringsBackItsRequestsWithoutPauseReasonsAndABadOneEmptiesTheRing) {
    UiRequestQueue_PostMessage(1, 1.0f, 0);
    UiRequestQueue_PostMenu(2, 0);
    // Set before saving, to show that a restored image brings back the requests but not this
    // reason.
    UiPause_SetReason(2, true);
    uint8_t image[kUiRequestImageSize];
    ASSERT_EQ(UiRequestQueue_SaveImage(image), kUiRequestImageSize);
    UiRequestQueue_Reset();
    ASSERT_TRUE(UiRequestQueue_RestoreImage(image, sizeof image));
    EXPECT_FALSE(UiPause_Any());
    // The entries pointer must lead to the live ring's own storage. An address carried over from a
    // saved image would mean nothing in a later run.
    EXPECT_EQ(UiRequestQueue_Get().entries, UiRequestQueue_Get().storage);
    UiRequestQueue_DrainOne();
    UiRequestQueue_DrainOne();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"UI message shown 1", "UI menu opened 2"}));

    struct Bad {
        size_t offset;
        uint16_t value;
    } const bad[] = {{136, 8}, {136, 0}, {138, 4}, {140, 9}, {138, 0xffff}}; // capacity, read, write, empty+write 1
    // Each round damages one property of a good image: a capacity other than 4, an index past the
    // last entry 3, or an empty mark that contradicts the write index.
    for (const Bad& b : bad) {
        UiRequestQueue_Reset();
        UiRequestQueue_PostMessage(1, 1.0f, 0);
        UiRequestQueue_SaveImage(image);
        // Copied bytewise because the image is a plain byte array with no promise of alignment.
        std::memcpy(image + b.offset, &b.value, 2);
        // An empty ring has write index 0, so the empty mark together with write index 1 must be
        // refused.
        if (b.offset == 138 && b.value == 0xffff) std::memcpy(image + 140, "\x01\x00", 2);
        EXPECT_FALSE(UiRequestQueue_RestoreImage(image, sizeof image)) << b.offset << " " << b.value;
        // A refused image leaves an empty ring with its normal capacity. The message posted before
        // the restore is gone too.
        EXPECT_TRUE(UiRequestQueue_IsEmpty());
        EXPECT_EQ(UiRequestQueue_Get().capacity, kUiRequestCapacity);
    }
    // An image one byte short is refused because of its size.
    EXPECT_FALSE(UiRequestQueue_RestoreImage(image, kUiRequestImageSize - 1));
}

// The baseline in which nothing asks for a pause. All fields not set here are false or zero, so
// each case below changes only the inputs it is about.
PauseInputs Foreground() {
    PauseInputs in{};
    in.windowFocused = true;
    in.padBackEnd = true;
    in.anyPadConnected = true;
    in.pauseOnFocusLoss = true;
    return in;
}

TEST_F(UiRingAndPause, PauseReasonsCombine) {
    // One manager step: the inputs, the kind passed along (1 to 3 in the photo mode, loading and
    // restart rows, otherwise 0), the state before it, and the requests and calls expected from
    // it.
    struct Case {
        const char* what;
        PauseInputs in;
        int32_t kind;
        bool uiReason;
        bool paused;
        bool wantPause, wantResume;
        std::vector<std::string> calls;
    };
    PauseInputs away = Foreground();
    away.windowFocused = false;
    PauseInputs awayNoOption = away;
    awayNoOption.pauseOnFocusLoss = false;
    PauseInputs noPad = Foreground();
    noPad.anyPadConnected = false;
    // With the option off, the events in these cases can come only from the lost pad, which
    // therefore does not depend on the option.
    noPad.pauseOnFocusLoss = false;
    PauseInputs noPadMenu = noPad;
    noPadMenu.pauseMenu = true;
    // Focus is lost while a screen owns the cursor. The events that open the menu are held back,
    // but the sound is still paused.
    PauseInputs cursorOwned = away;
    cursorOwned.cursorRequests = 1;
    PauseInputs suspended = Foreground();
    suspended.systemSuspended = true;
    suspended.pauseOnFocusLoss = false;
    PauseInputs photo = Foreground();
    photo.photoMode = true;
    // Without a pad back end, having no pad connected says nothing, so it must not count as a lost
    // pad.
    PauseInputs noBackEnd = Foreground();
    noBackEnd.padBackEnd = false;
    noBackEnd.anyPadConnected = false;
    // An interruption only posts its events and requests no pause itself. A UI reason repeats its
    // sound command even when the server is already paused, while loading sends its command only
    // together with a new pause request.
    const Case cases[] = {
        {"foreground, nothing", Foreground(), 0, false, false, false, false, {}},
        {"foreground, paused: resumed", Foreground(), 0, false, true, false, true, {}},
        {"UI reason", Foreground(), 0, true, false, true, false, {"sound command 1"}},
        {"UI reason, already paused", Foreground(), 0, true, true, false, false, {"sound command 1"}},
        {"focus lost with the option",
         away, 0, false, false, false, false,
         {"engine event 222", "engine event 223", "sound command 2"}},
        {"focus lost without the option", awayNoOption, 0, false, false, false, false, {}},
        {"cursor owned by a screen", cursorOwned, 0, false, false, false, false, {"sound command 2"}},
        {"no pad", noPad, 0, false, false, false, false, {"engine event 222", "engine event 223"}},
        {"no pad, pause menu up",
         noPadMenu, 0, false, false, false, false,
         {"engine event 222", "engine event 223"}},
        {"suspending", suspended, 0, false, false, false, false, {"engine event 222", "engine event 223"}},
        {"no pad back end is no no-pad", noBackEnd, 0, false, false, false, false, {}},
        {"photo mode", photo, 1, false, false, true, false, {"sound command 3", "sound command 1"}},
        {"loading", Foreground(), 2, false, false, true, false, {"sound command 1"}},
        {"loading, already paused", Foreground(), 2, false, true, false, false, {}},
        {"restart", Foreground(), 3, false, false, true, false, {}},
    };
    for (const Case& c : cases) {
        // Called by hand so that every case starts fresh. The manager remembers which events it
        // has sent, and without this reset an earlier case would silence a later one.
        SetUp();
        UiPause_SetReason(1, c.uiReason);
        svrPaused = c.paused ? 1 : 0;
        PauseManager_Step(c.in, c.kind);
        EXPECT_EQ(svrPauseRequested != 0, c.wantPause) << c.what;
        EXPECT_EQ(svrResumeRequested != 0, c.wantResume) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
    }
}

TEST_F(UiRingAndPause, AnInterruptionOpensTheMenuOnceAndTheForegroundReleasesOnlyTheSound) {
    PauseInputs away = Foreground();
    away.windowFocused = false;
    // Two steps away give one set of events and one sound command. Coming back adds only sound
    // command 5, with no event to close the menu.
    PauseManager_Step(away, 0);
    PauseManager_Step(away, 0);
    PauseManager_Step(Foreground(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"engine event 222", "engine event 223", "sound command 2",
                                                 "sound command 5"}));
    // Unplugging the last pad with the pause menu up posts the pad-lost event once.
    Calls().clear();
    PauseInputs noPad = Foreground();
    noPad.anyPadConnected = false;
    noPad.pauseOnFocusLoss = false;
    noPad.pauseMenu = true;
    PauseManager_Step(noPad, 0);
    PauseManager_Step(noPad, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"engine event 222", "engine event 223"}));
    // With the menu opened on its own before: the event marks itself sent.
    Pause_Reset();
    Calls().clear();
    PauseInputs menuFirst = noPad;
    menuFirst.pauseMenu = false;
    // The first step loses the pad with no menu up and posts the two engine events. Once the menu
    // is up, the UI event follows, and the second step with the menu does not repeat it.
    PauseManager_Step(menuFirst, 0);
    PauseManager_Step(noPad, 0);
    PauseManager_Step(noPad, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"engine event 222", "engine event 223", "UI event 10138"}));
}

TEST_F(UiRingAndPause, ThePauseTimerStopsAtItsCapAndIgnoresGapsBeyond32Bits) {
    PauseInputs menu = Foreground();
    menu.pauseMenu = true;
    // A reference to the live state, so the test can set the timer's fields and make seconds pass
    // without waiting.
    PauseState& p = Pause_State();
    PauseManager_Step(menu, 0);
    ASSERT_TRUE(p.pauseTimerRunning);
    const int64_t second = static_cast<int64_t>(Timer_GetFrequency());
    // 359000 ms is still below the cap, so the two-second gap is added in full and gives at least
    // 361000.
    p.pausedMilliseconds = 359000;
    p.pauseTimerLastCount = Timer_GetTicks() - 2 * second;
    PauseManager_Step(menu, 0);
    // At least, and not equal, because real time also passes between reading the ticks and the
    // step.
    EXPECT_GE(p.pausedMilliseconds, 361000u);
    const uint64_t capped = p.pausedMilliseconds;
    // A running count would grow by about 5000 ms here. It must not change at all, since the cap
    // has been reached.
    p.pauseTimerLastCount = Timer_GetTicks() - 5 * second;
    PauseManager_Step(menu, 0);
    EXPECT_EQ(p.pausedMilliseconds, capped) << "it stays once at the cap";

    p.pausedMilliseconds = 0;
    // 2^33 ticks need more than 32 bits. The shift has to be done on a 64-bit value, because
    // moving a 32-bit one by 33 places is undefined.
    p.pauseTimerLastCount = Timer_GetTicks() - (int64_t{1} << 33);
    PauseManager_Step(menu, 0);
    EXPECT_EQ(p.pausedMilliseconds, 0u) << "a gap that does not fit 32 bits adds nothing";

    PauseManager_Step(Foreground(), 0); // the menu closed: stopped and zeroed
    EXPECT_FALSE(p.pauseTimerRunning);
    EXPECT_EQ(p.pausedMilliseconds, 0u);
}

TEST_F(UiRingAndPause, TheBackgroundMuteHoldsWhileTheWindowIsAwayUnlessThePauseHoldsTheSound) {
    // Static, so that the hooks, which capture nothing, can reach the table, its entries and the
    // list.
    static SoundParameterEntry params[3] = {{0, 70.0f, "Music", 4}, {1, 50.0f, "Speech", 0}, {2, 30.0f, "Effects", 6}};
    static SoundParameterTable table{params, 3, false};
    static std::vector<std::string> queued;
    GameFlowNeighbourHooks hooks{};
    hooks.soundParameters = []() -> SoundParameterTable* { return &table; };
    hooks.soundParameter = [](const SoundParameterEntry& entry, float value) {
        queued.push_back(std::string(entry.name) + "=" + std::to_string(static_cast<int>(value)));
    };
    // Takes the place of the hooks from SetUp. TearDown removes these in the same way.
    GameFlowNeighbours_Install(&hooks);
    GameFlow_Reset();
    GameFlowState& flow = GameFlow_State();
    flow.muteInBackground = 1;
    flow.pauseOnFocusLoss = 1;
    // The argument says whether the window is in front. With both options on, nothing is muted and
    // nothing is sent.
    GameFlow_UpdateBackgroundMute(false);
    EXPECT_TRUE(queued.empty()) << "the pause on focus loss holds the sound instead";
    flow.pauseOnFocusLoss = 0;
    // Muting sends 0 for each entry once, and the second call while away must add nothing.
    GameFlow_UpdateBackgroundMute(false);
    GameFlow_UpdateBackgroundMute(false);
    EXPECT_TRUE(table.muted);
    // Coming back sends the values that the table kept during the mute, 70 and 30, again only once
    // for two calls.
    GameFlow_UpdateBackgroundMute(true);
    GameFlow_UpdateBackgroundMute(true);
    EXPECT_FALSE(table.muted);
    // The speech entry has no sound-engine id: it is never sent.
    EXPECT_EQ(queued, (std::vector<std::string>{"Music=0", "Effects=0", "Music=70", "Effects=30"}));
}

TEST_F(UiRingAndPause, AUiPauseReasonPausesThroughThePauseStepAndTheUiFrameSaysSo) {
    UiServices_Install();
    UI_StartUp();
    UiPause_SetReason(0, true);
    // The manager only sets the request and svrPauseStep turns it into svrPaused, so UI_Update
    // must come after both to see the change.
    PauseManager_Step(Foreground(), 0);
    svrPauseStep();
    UI_Update();
    // A second frame in the same state, to show that the pause event is not posted again.
    UI_Update();
    EXPECT_EQ(svrPaused, 1);
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtPause), 1u) << "once, the frame after the pause";
    // With the reason gone, the same chain runs the other way: the manager asks for a resume, the
    // step clears svrPaused and the next UI frame posts the unpause event.
    UiPause_SetReason(0, false);
    PauseManager_Step(Foreground(), 0);
    svrPauseStep();
    UI_Update();
    EXPECT_EQ(svrPaused, 0);
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtUnpause), 1u);
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtSystemMenuEnter), 0u) << "the switch pause alone";
    // TearDown removes only the flow hooks, so the UI, its neighbours and its observer are taken
    // down here.
    UI_Shutdown();
    UiNeighbours_Install(nullptr);
    UIEvents_SetObserver(nullptr);
}

TEST_F(UiRingAndPause, ThePlayClockCarriesWholeSecondsAndResetsWhenAsked) {
    PlayTime_Reset();
    // Ten steps of 0.25 make 2.5 seconds: 2 are counted and 0.5 is carried. Rounding each step
    // down by itself would count none.
    for (int i = 0; i < 10; ++i) PlayTime_Advance(0.25f);
    EXPECT_EQ(PlayTime_Seconds(), 2u);
    PlayTime_Advance(3599.0f);
    EXPECT_EQ(PlayTime_Seconds(), 3601u);
    PlayTime_RequestReset();
    // The request takes effect in this call, which drops its own 5 seconds and the carried half
    // second as well.
    PlayTime_Advance(5.0f);
    EXPECT_EQ(PlayTime_Seconds(), 0u);
    // 1.5 counts as 1. Had the old half second survived the reset, the sum would be 2.
    PlayTime_Advance(1.5f);
    EXPECT_EQ(PlayTime_Seconds(), 1u);
}

} // namespace
