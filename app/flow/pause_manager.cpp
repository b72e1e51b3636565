/*
 * Turns one frame's worth of window, pad, menu, video and photo-mode state into pause and resume
 * requests, sound commands and menu events. PauseManager_Update drains the UI messages, gathers a
 * PauseInputs and hands it to PauseManager_Step, which works from that snapshot, g_pause,
 * svrPaused and the UI reasons in the request queue. The flags in g_pause remember what an
 * interruption has already triggered, so holding it for many frames does not repeat the events.
 * The play-time clock shares g_pause but runs separately, through PlayTime_Advance.
 */
#include "app/flow/pause_manager.h"
#include "lua/api/ui/lua_ui.h"

#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/ui_request_ring.h"
#include "app/window/window.h"
#include "cinematics/video/movie.h"
#include "core/system/timer.h"
#include "platform/input/hw_pad.h"
#include "platform/input/pad_list.h"

#include <algorithm>
#include <cmath>

namespace {

constinit PauseState g_pause{true, 0, 0, false, false, false, 0, 0.0f, false, {false, false, false}};

void RequestPauseIfRunning() {
    if (!svrPaused) svrRequestPause();
}

// The cap is tested before adding, so the last step may end slightly above it. Each step rounds
// down to whole milliseconds: at 10,000,000 ticks a second, 166,667 ticks add 16.
void StepPauseTimer() {
    PauseState& p = g_pause;
    if (!p.pauseTimerRunning || p.pausedMilliseconds >= kPauseTimerCapMs) return;
    const int64_t now = Timer_GetTicks();
    const uint64_t difference = static_cast<uint64_t>(now - p.pauseTimerLastCount);
    // A gap that does not fit 32 bits (a stalled or reset counter) adds nothing.
    if (now >= p.pauseTimerLastCount && difference <= 0xffffffffull)
        p.pausedMilliseconds += difference * 1000u / Timer_GetFrequency();
    p.pauseTimerLastCount = now;
}

} // namespace

PauseState& Pause_State() {
    return g_pause;
}

void Pause_Reset() {
    g_pause = PauseState{};
    g_pause.pauseTimerRunning = true;
    UiPause_ClearAll();
}

PauseInputs PauseManager_Gather() {
    const WindowState& window = Window_State();
    const GameFlowState& flow = GameFlow_State();
    PauseInputs in{};
    in.windowFocused = window.windowFocused != 0;
    in.overlayActive = window.overlayActive != 0;
    in.systemSuspended = window.systemSuspended != 0;
    in.cursorRequests = window.cursorRequests;
    // Without a pad back end both pad flags stay false, and PauseManager_Step then does not treat
    // the pad as lost.
    if (HwPad* pad = Pads_CurrentPad()) {
        in.padBackEnd = true;
        for (int32_t i = 0; i < 4 && !in.anyPadConnected; ++i) in.anyPadConnected = pad->IsConnected(i);
    }
    in.pauseOnFocusLoss = flow.pauseOnFocusLoss;
    in.pauseMenu = flow.inPauseMenu;
    in.powerUpMenu = flow.inPowerUpMenu;
    in.videoPaused = FlowNeighbour_VideoPaused();
    in.photoMode = FlowNeighbour_PhotoModeActive();
    return in;
}

// The order is a priority: loading wins over a restart, and both win over photo mode.
int32_t PauseManager_KindFor(bool loading, bool restartOrSaveLoad, bool photoMode) {
    if (loading) return 2;
    if (restartOrSaveLoad) return 3;
    return photoMode ? 1 : 0;
}

void PauseManager_Update(int32_t kind) {
    // The UI layer's pause messages ({1} pause, {4} resume) become its pause reason.
    int32_t record = 0;
    while (UIPause_TakeMessage(&record)) UiPause_SetReason(1, record == 1);
    PauseManager_Step(PauseManager_Gather(), kind);
}

void PauseManager_Step(const PauseInputs& in, int32_t kind) {
    PauseState& p = g_pause;
    // Runs before the timer can be started or stopped below, so the elapsed ticks count towards
    // the state that held since the last step.
    StepPauseTimer();

    const bool noPad = in.padBackEnd && !in.anyPadConnected;
    if (in.windowFocused && !in.overlayActive && !in.systemSuspended && !noPad) {
        if (p.soundHeldOnInterrupt) {
            SoundPause_Off(1);
            p.soundHeldOnInterrupt = false;
        }
        p.menuOpenedOnInterrupt = false;
    } else {
        // An overlay, or lost focus with pauseOnFocusLoss off, is a weak interruption: it opens no
        // menu and holds no sound, yet it also keeps the flags from being cleared.
        const bool strong = in.pauseOnFocusLoss || in.systemSuspended || noPad;
        // Opens the menu once per interruption. While a cursor request is active the flag stays
        // unset, so the attempt is repeated on later frames.
        if (!p.menuOpenedOnInterrupt && in.cursorRequests == 0 && strong) {
            p.pauseMenuStateAtInterrupt = in.pauseMenu;
            FlowNeighbour_Note(eFlowCall::kEngineEvent, kEventPauseMenuOpen);
            FlowNeighbour_Note(eFlowCall::kEngineEvent, kEventPauseMenuEnter);
            p.menuOpenedOnInterrupt = true;
        }
        // Reports the lost pad once the menu shows, if it was closed when the interruption began.
        // Setting the remembered state to true doubles as the latch against sending it again.
        if (noPad && in.pauseMenu && !p.pauseMenuStateAtInterrupt) {
            p.pauseMenuStateAtInterrupt = true;
            FlowNeighbour_Note(eFlowCall::kUiEvent, kUiEventPadLost);
        }
        if (in.pauseOnFocusLoss && !p.soundHeldOnInterrupt) {
            SoundPause_Set(true, 1);
            p.soundHeldOnInterrupt = true;
        }
    }

    if (in.pauseMenu || in.powerUpMenu || in.videoPaused) {
        PauseTimer_Start();
    } else if (p.pauseTimerRunning) {
        PauseTimer_Stop();
    }

    SoundPause_Set(in.photoMode, 2);

    // Only kind 0 can resume the game. Kind 2 leaves sound channel 0 alone if the game is already
    // paused, and kind 3 never touches it.
    switch (kind) {
    case 0:
        if (UiPause_Any()) {
            RequestPauseIfRunning();
            SoundPause_Set(true, 0);
        } else {
            if (svrPaused) svrRequestResume();
            SoundPause_Set(false, 0);
        }
        break;
    case 1:
        RequestPauseIfRunning();
        SoundPause_Set(true, 0);
        break;
    case 2:
        if (!svrPaused) {
            svrRequestPause();
            SoundPause_Set(true, 0);
        }
        break;
    case 3:
        RequestPauseIfRunning();
        break;
    default:
        break;
    }
}

void PauseManager_ReapplyPause() {
    if (svrPaused)
        svrRequestPause();
    else
        svrRequestResume();
}

void PauseTimer_Start() {
    // Called every frame while a menu is up; returning early keeps the running count from being
    // zeroed.
    if (g_pause.pauseTimerRunning) return;
    g_pause.pauseTimerRunning = true;
    g_pause.pauseTimerLastCount = Timer_GetTicks();
    g_pause.pausedMilliseconds = 0;
}

bool PauseTimer_Stop() {
    if (g_pause.pauseTimerRunning) {
        g_pause.pauseTimerRunning = false;
        g_pause.pausedMilliseconds = 0;
    }
    return false;
}

void PauseManager_PauseVideo(int32_t kind) {
    // The movie's control stops a running pause timer before it resumes.
    if (kind == 1) {
        FlowNeighbour_Note(eFlowCall::kVideoPause, 1);
        Movie_Control(1);
    } else if (kind == 2) {
        FlowNeighbour_Note(eFlowCall::kVideoPause, 0);
        Movie_Control(2);
    }
}

void UiPause_SetReason(int32_t index, bool value) {
    if (index < 0 || index >= kUiPauseReasonCount) return;
    UiRequestQueue& q = UiRequestQueue_Get();
    q.pauseReasons[index] = value ? 1 : 0;
    // Recomputed from all four reasons, so clearing one keeps the pause while another holds:
    // {1,1,0,0} with reason 1 cleared still gives 1.
    q.pauseAny = (q.pauseReasons[0] | q.pauseReasons[1] | q.pauseReasons[2] | q.pauseReasons[3]) != 0 ? 1 : 0;
}

bool UiPause_GetReason(int32_t index) {
    if (index < 0 || index >= kUiPauseReasonCount) return false;
    return UiRequestQueue_Get().pauseReasons[index] != 0;
}

bool UiPause_Any() {
    return UiRequestQueue_Get().pauseAny != 0;
}

void UiPause_ClearAll() {
    UiRequestQueue& q = UiRequestQueue_Get();
    for (uint8_t& reason : q.pauseReasons) reason = 0;
    q.pauseAny = 0;
}

void SoundPause_Set(bool on, int32_t channel) {
    // The step calls this every frame, so the unchanged test is what limits commands to real
    // switches. Channel 2 posts 3 when switched on and 6 when switched off.
    if (channel < 0 || channel > 2 || g_pause.soundChannels[channel] == on) return;
    g_pause.soundChannels[channel] = on;
    FlowNeighbour_Note(eFlowCall::kSoundCommand, on ? 1 + channel : 4 + channel);
}

void SoundPause_Off(int32_t channel) {
    SoundPause_Set(false, channel);
}

void PlayTime_Advance(float seconds) {
    if (g_pause.playTimeResetPending) {
        PlayTime_Reset();
        g_pause.playTimeResetPending = false;
        // The frame that performs the reset does not add its own seconds.
        return;
    }
    PlayTime_Add(seconds);
}

void PlayTime_Add(float seconds) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(seconds > 0.0f)) return;
    g_pause.playFraction += seconds;
    const float whole = std::floor(g_pause.playFraction);
    // Only the part below one second stays in the float, so small frame times are not lost against
    // a large total: 0.75 + 0.5 adds 1 second and keeps 0.25.
    g_pause.playFraction -= whole;
    // The limit keeps the value inside the uint32_t range, since converting a larger float is
    // undefined.
    g_pause.playSeconds += static_cast<uint32_t>(std::min(whole, 4.0e9f));
}

void PlayTime_Reset() {
    g_pause.playSeconds = 0;
    g_pause.playFraction = 0.0f;
}

void PlayTime_Set(uint32_t seconds) {
    g_pause.playSeconds = seconds;
    g_pause.playFraction = 0.0f;
}

void PlayTime_RequestReset() {
    // Takes effect in the next PlayTime_Advance, which also discards a value given to PlayTime_Set
    // in between.
    g_pause.playTimeResetPending = true;
}

uint32_t PlayTime_Seconds() {
    return g_pause.playSeconds;
}
