/*
 * Tests the life of on-screen messages, menus and tutorial pages: what opens them, what closes
 * them, and what the machines and the level script are told. Hooks and an event observer write
 * into one log in g_world, so the order between interface events and level-script events is
 * checked too. Time moves only through UI_UpdateMessages(), half a second a call, and the player's
 * answer comes in through UI_SetMsgDone() and is acted on in the next frame. Take() empties the
 * log, so each comparison covers only what happened since the one before.
 */
#include "ui/ui_messages.h"

#include "tools/msgs_txt_writer.h"
#include "ui/lams_text.h"
#include "ui/ui_event.h"
#include "ui/ui_neighbours.h"
#include "ui/ui_state_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct UiMessagesWorld {
    Lines log; // the line events, the level-script events and the requests
    bool holdReasons[4] = {};
    bool switchPause = false;
    bool dead = false;
    bool uiActive = true;
    float step = 0.5f;
    int32_t playerHold = 0; // +1 held, -1 released, 0 untouched
};
UiMessagesWorld g_world;

// The observer is handed other events as well; only message, menu and tutorial ones pass, so that
// exact log comparisons don't depend on unrelated posts.
bool Logged(int32_t id) {
    switch (id) {
    case kUiEvtMsgOn:
    case kUiEvtMsgOff:
    case kUiEvtMenuOn:
    case kUiEvtMenuOff:
    case kUiEvtTutorialOn:
    case kUiEvtTutorialOff:
    case kUiEvtTutorialMove:
        return true;
    default:
        return false;
    }
}

class UiMessages : public testing::Test {
protected:
    void SetUp() override {
        g_world = UiMessagesWorld{};
        UiNeighbourHooks h{};
        // Just an address that is not null. Whether the player lives is answered separately by
        // playerDead, so a test can have a player who is present but dead.
        static int playerObject = 0;
        h.player = [] { return reinterpret_cast<goGameObject*>(&playerObject); };
        h.playerDead = [] { return g_world.dead; };
        h.playerInPromptState = [] { return false; };
        h.playerHoldInput = [](bool on) { g_world.playerHold = on ? 1 : -1; };
        h.playerSetUiHoldReason = [](bool) {};
        h.setHoldReason = [](int32_t i, bool on) { g_world.holdReasons[i] = on; };
        h.holdReason = [](int32_t i) { return g_world.holdReasons[i]; };
        h.switchPauseActive = [] { return g_world.switchPause; };
        h.frameTimeStep = [] { return g_world.step; };
        h.uiActive = [] { return g_world.uiActive; };
        h.levelScriptEvent = [](int32_t id, int64_t a, int64_t b, goGameObject*, int32_t package) {
            g_world.log.push_back("level " + std::to_string(id) + " " + std::to_string(a) + " " +
                                  std::to_string(b) + " " + std::to_string(package));
        };
        h.requestMessage = [](int32_t id, float seconds, int32_t argument) {
            g_world.log.push_back("request message " + std::to_string(id) + " " +
                                  std::to_string(int(seconds)) + " " + std::to_string(argument));
        };
        h.requestMenu = [](int32_t id, int32_t argument) {
            g_world.log.push_back("request menu " + std::to_string(id) + " " + std::to_string(argument));
        };
        UiNeighbours_Install(&h);
        UIEvents_SetObserver([](const UIScriptEvent& e) {
            if (Logged(e.id))
                g_world.log.push_back(std::to_string(e.id) + ":" + std::to_string(int64_t(e.args[1])));
        });
        UI_ResetMessages();
        UIStateEvents_Reset();
        // Ids 55 and 56 have no entry, which the menu test needs for its fallback lines "Menu 55"
        // and "Msg 56".
        texts_ = tools::MsgsTxt_Build(
            {{42, "", "The bridge is out."}, {43, "", "--"}, {77, "", "Rest here?"}, {90, "", "Tutorial"}});
        // The length includes the terminating zero, hence the added one.
        ASSERT_TRUE(Lams_LoadText(texts_.data(), texts_.size() + 1, nullptr));
    }
    void TearDown() override {
        Lams_UnloadTextTable();
        UI_ResetMessages();
        UIEvents_SetObserver(nullptr);
        UiNeighbours_Install(nullptr);
    }
    static Lines Take() {
        // Swapping with an empty list returns the log and clears it in one step.
        Lines out;
        out.swap(g_world.log);
        return out;
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) UI_UpdateMessages();
    }
    std::string texts_;
};

TEST_F(UiMessages, TimingCodesDecideHowAMessageCloses) {
    // One row per kind of closing: a positive duration runs out by itself, while the zero and
    // negative codes wait for an answer. Only the answered ones report to the level script, with
    // the message id 42 as first value.
    struct Case {
        float duration;
        int32_t style;
        bool pause; // the switch pause is on throughout
        int framesBeforeDone;
        Lines events; // after the 301 of showing, over the frames, then after "msgDone"
        bool reason3;
    };
    const Case cases[] = {
        // Five seconds at half a second a frame: closed on the tenth frame.
        {5.0f, 0, false, 10, {"302:0"}, false},
        {5.0f, 0, true, 10, {}, false}, // the switch pause holds its time
        // Delayed confirmation: the notice once, after more than a second, then "msgDone".
        {-2.0f, 0, false, 6, {"301:-1", "302:0", "level 10053 42 0 -1"}, true},
        {-13.0f, 0, false, 6, {"301:-1", "302:0", "level 10053 42 0 -1"}, false},
        // Any other code waits for "msgDone" at once.
        {0.0f, 1, false, 6, {"302:0", "level 10053 42 0 -1"}, true},
        {-1.0f, 1, false, 6, {"302:0", "level 10053 42 0 -1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        // The paused row ends with its message still open. This reset drops it without an event;
        // otherwise the Take() below would find more than 301:1.
        UI_ResetMessages();
        g_world.switchPause = c.pause;
        g_world.holdReasons[3] = false;
        UI_ShowMessage(42, c.duration, 0);
        EXPECT_EQ(Take(), (Lines{"301:1"}));
        EXPECT_EQ(UI_MsgStyle(), c.style);
        EXPECT_EQ(g_world.holdReasons[3], c.reason3)
            << "-2, 0 hold through reason 3, others through the player";
        EXPECT_STREQ(UI_MessageLine(false, 0), "The bridge is out.");
        // The last frame is run apart from the others to pin the closing to it: nine frames give
        // 4.5 seconds and must be silent, the tenth reaches 5.0.
        Frames(c.framesBeforeDone - 1);
        const Lines early = Take();
        Frames(1);
        // Timed rows finish here; the answer further down concerns only messages that wait for
        // one.
        if (c.duration > 0) {
            EXPECT_TRUE(early.empty());
            EXPECT_EQ(Take(), c.events);
            continue;
        }
        // Events from the waiting frames, such as the 301:-1 notice, are put in front of those
        // that follow the answer, so a row lists the whole sequence. The single frame above is not
        // taken separately and arrives with the next Take().
        Lines seen = early;
        UI_SetMsgDone(1);
        Frames(1);
        for (const std::string& line : Take()) seen.push_back(line);
        EXPECT_EQ(seen, c.events);
        EXPECT_EQ(UI_MessageState().messageId, 0);
    }
}

TEST_F(UiMessages, MenusAnswerTheLevelScriptAndCloseWhatShowed) {
    UI_ShowMessage(42, 5.0f, 0);
    UI_ShowMenu(77, 3);
    EXPECT_EQ(Take(), (Lines{"301:1", "302:0", "337:1"})) << "the message goes first";
    EXPECT_STREQ(UI_MessageLine(false, 0), "Rest here?");
    // A menu gets the code for waiting, so the frames below can't close it by time.
    EXPECT_EQ(UI_MessageState().messageDuration, -1.0f);
    Frames(3);
    EXPECT_TRUE(Take().empty());
    UI_SetMsgDone(2);
    Frames(1);
    // The level script receives the answer 2 and then the menu id 77. No 338 appears at this
    // point; it comes with the next UI_ShowMenu call.
    EXPECT_EQ(Take(), (Lines{"level 10050 2 77 -1"}));
    EXPECT_EQ(UI_MessageState().menuId, 0);

    // The text for 43 is "--", so only the closing event is posted and no 337 follows.
    UI_ShowMenu(43, 0);
    EXPECT_EQ(Take(), (Lines{"338:0"})) << "\"--\" opens a menu of no line";
    UI_ShowMenu(55, 0);
    EXPECT_EQ(Take(), (Lines{"338:0", "337:1"}));
    EXPECT_STREQ(UI_MessageLine(false, 0), "Menu 55");
    UI_ShowMessage(56, 2.0f, 0);
    EXPECT_STREQ(UI_MessageLine(false, 0), "Msg 56");
    EXPECT_EQ(UI_MsgDone(), 0) << "showing clears the answer";
}

TEST_F(UiMessages, HidingTheMessageAlsoClosesThePermanentTutorial) {
    UIMessageState& s = UI_MessageState();
    // The request is written straight into the state, and UI_ShowTutorialPage() then shows
    // whatever the state holds.
    s.tutorialId = 90;
    s.tutorialDuration = kUiPermanentTutorial;
    UI_ShowTutorialPage();
    EXPECT_EQ(Take(), (Lines{"340:1"}));
    EXPECT_EQ(UI_MsgStyle(), 2);
    EXPECT_TRUE(g_world.holdReasons[3]);
    // Twenty frames are ten seconds, during which a page with an ordinary short duration would
    // have closed.
    Frames(20);
    EXPECT_TRUE(Take().empty()) << "permanent";
    UI_ShowMessage(42, 0.0f, 0);
    // Id 0 means hide. The message and the tutorial both hold input through reason 3, so it may be
    // released only because both close here.
    UI_ShowMessage(0, 0.0f, 0);
    EXPECT_EQ(Take(), (Lines{"301:1", "302:0", "341:0"}));
    EXPECT_FALSE(g_world.holdReasons[3]);
    EXPECT_EQ(s.tutorialId, 0);

    // A cancelled tutorial tells the level script first.
    s.tutorialId = 90;
    s.tutorialDuration = 30.0f;
    UI_ShowTutorialPage();
    UI_CancelTutorial();
    Frames(1);
    EXPECT_EQ(Take(), (Lines{"340:1", "342:0", "level 342 90 0 -1", "341:0"}));

    // Nothing advances without a living player; the tutorial hold is let go.
    s.tutorialId = 90;
    s.tutorialDuration = kUiPermanentTutorial;
    UI_ShowTutorialPage();
    g_world.dead = true;
    // The answer is waiting, yet the log below has no 341: with a dead player the frame doesn't
    // process it and only lets the hold go.
    UI_SetMsgDone(1);
    Frames(1);
    EXPECT_EQ(Take(), (Lines{"340:1"}));
    EXPECT_FALSE(g_world.holdReasons[3]);
}

TEST_F(UiMessages, MessageDoneIsSentOnlyWhileTheUiIsActiveAndUnpaused) {
    // Each post carries its own number, so the one surviving line tells which got through: 5 meets
    // an inactive interface, 6 a switch pause, and 7 neither.
    g_world.uiActive = false;
    UI_PostMessageDone(5);
    g_world.uiActive = true;
    g_world.switchPause = true;
    UI_PostMessageDone(6);
    g_world.switchPause = false;
    UI_PostMessageDone(7);
    EXPECT_EQ(Take(), (Lines{"level 10053 7 0 -1"}));
}

TEST_F(UiMessages, ARestoredStateRaisesItsFirstRequestAgainAndKeepsTheRunningSettings) {
    UIMessageState saved{};
    // Tutorial and menu are both pending, to show that a restore raises just one request. Its
    // values come from here: id 90, 12 seconds, argument 4.
    saved.tutorialId = 90;
    saved.tutorialDuration = 12.0f;
    saved.menuId = 77;
    saved.argument = 4;
    saved.options = 9;
    saved.subtitlesOn = 1;
    // The running settings differ from the saved 9 and 1, so the checks can tell a kept value from
    // a restored one.
    UI_MessageState().options = 3;
    UI_MessageState().subtitlesOn = 0;
    ASSERT_TRUE(UIMessageState_Restore(&saved, sizeof saved));
    EXPECT_EQ(Take(), (Lines{"request message 90 12 4"})) << "the tutorial before the menu";
    EXPECT_EQ(UI_MessageState().tutorialId, 0) << "cleared, so the ring takes it";
    EXPECT_EQ(UI_MessageState().menuId, 77);
    EXPECT_EQ(UI_MessageState().options, 3);
    EXPECT_EQ(UI_MessageState().subtitlesOn, 0);

    uint8_t bytes[kUIMessageStateBytes];
    EXPECT_EQ(UIMessageState_Save(bytes), kUIMessageStateBytes);
    // The size must match exactly: one byte less or more is refused, and the empty log afterwards
    // shows that no request was raised from such data.
    EXPECT_FALSE(UIMessageState_Restore(bytes, sizeof bytes - 1));
    EXPECT_FALSE(UIMessageState_Restore(bytes, sizeof bytes + 1));
    EXPECT_TRUE(Take().empty());
}

} // namespace
