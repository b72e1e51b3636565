// The interface's pause menu in the running sample (the shared run "level", app/tests/sample_run.h).
// At its turn the part plays data/sample/replay/pause-menu.replay through the loader `--replay`
// uses, with the replay pad in the XInput pads' place: the window's focus goes away and comes
// back, then the first player presses start. The focus loss has the pause manager ask for the
// pause menu (event 222 to the event server's receivers); the interface's script, subscribed to
// machine 0's pad events, opens it and pauses the game, which posts 10054 (EVT_PAUSE); the start
// press reaches the same receiver, the script closes the menu and the game goes on with 10076
// (EVT_UNPAUSE). The part ends the replay before its quit and takes the pad out again.
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/window/input_replay.h"
#include "app/window/window.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/server/evt_server.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/lua_api.h"
#include "platform/input/pad_list.h"
#include "platform/input/replay_pad.h"
#include "shim/win32/window.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace pause_menu_boot {
namespace {

constexpr int kTurn = 107;
constexpr const char* kReplayPath = WYRM_SOURCE_ROOT "/data/sample/replay/pause-menu.replay";
constexpr uint32_t kLeadIn = 2;      // frames before the replay's focus loss
constexpr uint32_t kAfterStart = 10; // replay frames watched after the start press
constexpr uint32_t kMostFrames = 200;

// The script's counts of what it heard, by name.
struct Heard {
    int32_t startPress, pause, unpause;
};

struct PauseMenuRun {
    bool done, loaded, registered, replayPad;
    bool subscribedAtTheLevel; // the script subscribed machine 0 to the pad events as it loaded
    bool pauseOnFocusLoss;
    uint32_t focusAway, focusBack, startPress; // the replay's frames of its lines
    int32_t pauseFrame, unpauseFrame;          // replay frames of the first 10054 and 10076 (-1 none)
    bool pausedBetween;                        // the servers stood paused between the two
    bool menuOpenAtPause;                      // the script's pause menu and the game flow's flag
    bool flowMenuAtPause;
    bool menuOpenAfter, flowMenuAfter;
    int32_t cursorRequestsBefore, cursorRequestsAfter;
    uint32_t pausePosts, unpausePosts; // posts of the two ids during the part
    Heard before, after;
};
PauseMenuRun g_run{};
bool g_started = false;
uint32_t g_start = 0;
bool g_heldAtTheLevel = false; // machine 0's receiver stood in the event server at the level's start
void SetMachineReceiver(bool on) {
    if (evtServer* events = evtServer_Get())
        (void)events->SetReceiverRegistered(LuaUIMachineEvtRcvr_Get(0), on);
}
uint32_t g_pausePostsBefore = 0, g_unpausePostsBefore = 0;
HwPad* g_pad = nullptr;

// The replay's frames of its focus lines and of its first start press.
bool ReadScript() {
    std::ifstream file(kReplayPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    static InputReplay script;
    char error[128];
    if (!InputReplay_Parse(bytes.data(), bytes.size(), &script, error, sizeof error)) return false;
    for (uint32_t i = 0; i < script.count; ++i) {
        const ReplayEvent& e = script.events[i];
        if (e.kind == eReplayKind::kMessage && e.values[0] == win32::WM_ACTIVATE) {
            uint32_t& at = e.values[1] == int64_t(win32::WA_INACTIVE) ? g_run.focusAway : g_run.focusBack;
            if (at == 0) at = e.frame;
        }
        if (e.kind == eReplayKind::kPad && e.values[0] == 0 && e.values[1] > 0 && g_run.startPress == 0)
            g_run.startPress = e.frame;
    }
    return g_run.focusAway > 0 && g_run.focusBack > g_run.focusAway && g_run.startPress > g_run.focusBack;
}

bool ScriptBool(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

Heard ReadHeard() {
    return Heard{apptest::UiScriptHeard("EVT_Start_Press.0"), apptest::UiScriptHeard("EVT_PAUSE"),
                 apptest::UiScriptHeard("EVT_UNPAUSE")};
}

bool MenuOpen() {
    lua_State* L = LuaUI_State();
    return L != nullptr && ScriptBool(L, "pauseMenuOpen");
}

void Start() {
    g_started = true;
    g_run.registered = LuaUI_State() != nullptr;
    g_run.subscribedAtTheLevel = g_heldAtTheLevel;
    SetMachineReceiver(true);
    g_run.pauseOnFocusLoss = GameFlow_State().pauseOnFocusLoss != 0;
    g_run.before = ReadHeard();
    g_run.cursorRequestsBefore = Window_State().cursorRequests;
    g_pausePostsBefore = UIEvents_PostedCountOf(kUiEvtPause);
    g_unpausePostsBefore = UIEvents_PostedCountOf(kUiEvtUnpause);
    g_run.loaded = ReadScript() && InputReplay_Load(kReplayPath);
    if (!g_run.loaded) {
        g_run.done = true;
        return;
    }
    g_start = Frame_Number() + kLeadIn - g_run.focusAway;
    InputReplay_StartAt(g_start);
    g_pad = Pads_Services().makeXInputPad != nullptr ? Pads_Services().makeXInputPad() : nullptr;
    g_run.replayPad = dynamic_cast<ReplayPad*>(g_pad) != nullptr;
    if (g_pad != nullptr && (!g_pad->Init() || !AddOrRaisePad(g_pad))) {
        delete g_pad;
        g_pad = nullptr;
    }
}

void End() {
    InputReplay_Reset(); // the replay's quit never comes
    if (g_pad != nullptr) {
        RemovePad(g_pad);
        delete g_pad;
        g_pad = nullptr;
    }
    g_run.after = ReadHeard();
    g_run.menuOpenAfter = MenuOpen();
    g_run.flowMenuAfter = GameFlow_State().inPauseMenu != 0;
    g_run.cursorRequestsAfter = Window_State().cursorRequests;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (!g_started) return Start();
    const uint32_t frame = Frame_Number() - g_start;
    const uint32_t pauses = UIEvents_PostedCountOf(kUiEvtPause) - g_pausePostsBefore;
    const uint32_t unpauses = UIEvents_PostedCountOf(kUiEvtUnpause) - g_unpausePostsBefore;
    if (pauses > 0 && g_run.pauseFrame < 0) {
        g_run.pauseFrame = static_cast<int32_t>(frame);
        g_run.menuOpenAtPause = MenuOpen();
        g_run.flowMenuAtPause = GameFlow_State().inPauseMenu != 0;
        g_run.pausedBetween = true;
    }
    if (g_run.pauseFrame >= 0 && unpauses == 0 && svrPaused == 0 && svrHaltPausable == 0)
        g_run.pausedBetween = false;
    if (unpauses > 0 && g_run.unpauseFrame < 0) g_run.unpauseFrame = static_cast<int32_t>(frame);
    g_run.pausePosts = pauses;
    g_run.unpausePosts = unpauses;
    if (frame >= g_run.startPress + kAfterStart || frame >= kMostFrames) End();
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done && g_started) End();
    record.Put("pausemenu.run", g_run);
}

// The parts before this one plug and unplug pads, and a pad lost opens the pause menu as the focus
// lost does: the run holds machine 0's pad receiver (which the script subscribed as it loaded)
// out of the event server until this part's turn, so the menu pauses none of them.
bool g_held = false;
const bool kHeld = apptest::JoinSampleRun({"level", "the interface's pause menu held back", 0, nullptr,
                                           [](const char* list, const char* step) {
                                               if (g_held || !apptest::AtTheLevelsFrame(list, step)) return;
                                               g_held = true;
                                               g_heldAtTheLevel = evtServer_IsReceiverRegistered(
                                                   evtServer_Get(), LuaUIMachineEvtRcvr_Get(0));
                                               SetMachineReceiver(false);
                                           },
                                           [] { return true; }, [](apptest::SampleRecord&) {}});

const bool kJoined = apptest::JoinSampleRun({"level", "the interface's pause menu", kTurn,
                                             [] {
                                                 g_run = PauseMenuRun{};
                                                 g_run.pauseFrame = g_run.unpauseFrame = -1;
                                                 g_started = false;
                                             },
                                             &Observe, [] { return g_run.done; }, &Finish});

TEST(PauseMenuBoot, FocusLossOpensTheScriptsPauseMenuAndTheStartPressClosesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<PauseMenuRun>("pausemenu.run");
    ASSERT_TRUE(run.done) << "the part's turn came and it finished";
    ASSERT_TRUE(run.loaded) << kReplayPath << " loads through the replay loader";
    ASSERT_TRUE(run.registered) << "the interface's script registered its package for events";
    EXPECT_TRUE(run.subscribedAtTheLevel)
        << "UI.PadEvents(0, true) put machine 0's receiver in the event server";
    ASSERT_TRUE(run.replayPad) << "its pad lines put the replay pad in the XInput pads' place";
    ASSERT_TRUE(run.pauseOnFocusLoss) << "the sample's options pause on focus loss";

    // The focus loss pauses through the script's menu before the focus is back.
    ASSERT_GE(run.pauseFrame, 0) << "no 10054 (EVT_PAUSE) was posted";
    EXPECT_GT(run.pauseFrame, int32_t(run.focusAway));
    EXPECT_LT(run.pauseFrame, int32_t(run.focusBack));
    EXPECT_TRUE(run.menuOpenAtPause) << "the script opened its pause menu";
    EXPECT_TRUE(run.flowMenuAtPause) << "UI.SetInPauseMenu(true) reached the game flow";
    EXPECT_TRUE(run.pausedBetween) << "the game stayed paused until the start press";
    // The start press closes it.
    ASSERT_GE(run.unpauseFrame, 0) << "no 10076 (EVT_UNPAUSE) was posted";
    EXPECT_GT(run.unpauseFrame, int32_t(run.startPress));
    EXPECT_LT(run.unpauseFrame, int32_t(run.startPress + kAfterStart));
    EXPECT_EQ(run.pausePosts, 1u);
    EXPECT_EQ(run.unpausePosts, 1u);
    EXPECT_FALSE(run.menuOpenAfter);
    EXPECT_FALSE(run.flowMenuAfter) << "UI.SetInPauseMenu(false) reached the game flow";
    EXPECT_EQ(run.cursorRequestsAfter, run.cursorRequestsBefore) << "the menu's cursor request went with it";

    // The script heard each once: the open request and the press at machine 0's receiver, each
    // broadcast once by name.
    EXPECT_EQ(run.after.startPress - run.before.startPress, 2);
    EXPECT_EQ(run.after.pause - run.before.pause, 1);
    EXPECT_EQ(run.after.unpause - run.before.unpause, 1);
}

} // namespace
} // namespace pause_menu_boot
