// The pause manager and the play-time clock. Once a frame, after the first level started, the
// manager decides whether the game must pause (focus lost, system suspending, no pad, a menu,
// photo mode, loading, a restart, a UI reason) and raises the pause and resume requests the
// frame's pause step applies; it switches the three sound-pause channels and counts how long the
// game sat in its menus. The play-time clock counts unpaused real time. Main thread.
//
//   PauseManager_Update(PauseManager_KindFor(loading, restarting, photoMode));
//   PlayTime_Seconds();
#pragma once

#include <cstdint>

/// The paused-time count stops growing here.
constexpr uint64_t kPauseTimerCapMs = 360000;
constexpr int32_t kUiPauseReasonCount = 4;

// The events the manager sends.
constexpr int32_t kEventPauseMenuOpen = 222;
constexpr int32_t kEventPauseMenuEnter = 223;
constexpr int32_t kUiEventPadLost = 10138;

struct PauseState {
    bool pauseTimerRunning;
    uint64_t pausedMilliseconds;
    int64_t pauseTimerLastCount;
    bool menuOpenedOnInterrupt;
    bool soundHeldOnInterrupt;
    bool pauseMenuStateAtInterrupt;
    uint32_t playSeconds;
    float playFraction;
    bool playTimeResetPending;
    bool soundChannels[3]; // the sound-pause channels as last switched
};
PauseState& Pause_State();
/// The initial state (timer running, nothing held, clock 0); the UI pause reasons cleared.
void Pause_Reset();

/// What one frame of the manager reads.
struct PauseInputs {
    bool windowFocused;
    bool overlayActive;
    bool systemSuspended;
    bool padBackEnd;   // a current pad back end exists
    bool anyPadConnected; // of pads 0-3
    int32_t cursorRequests;
    bool pauseOnFocusLoss;
    bool pauseMenu;
    bool powerUpMenu;
    bool videoPaused;
    bool photoMode;
};
/// The window, the pads, the game flow's options and menus, the video and photo mode.
PauseInputs PauseManager_Gather();

/// `kind`: 2 loading, 3 restart or save load, 1 photo mode, 0 otherwise.
int32_t PauseManager_KindFor(bool loading, bool restartOrSaveLoad, bool photoMode);
void PauseManager_Update(int32_t kind);
/// One frame over given inputs (what PauseManager_Update runs).
void PauseManager_Step(const PauseInputs& in, int32_t kind);
/// After a package's connection changed: pause again when paused, else resume.
void PauseManager_ReapplyPause();

void PauseTimer_Start();
/// Stops and zeroes a running timer; false.
bool PauseTimer_Stop();
/// 1 pauses the video, 2 stops the pause timer and resumes it.
void PauseManager_PauseVideo(int32_t kind);

void UiPause_SetReason(int32_t index, bool value);
bool UiPause_GetReason(int32_t index);
bool UiPause_Any();
void UiPause_ClearAll();

/// Switches a sound-pause channel (0-2): on posts command 1-3, off 4-6; nothing when unchanged.
void SoundPause_Set(bool on, int32_t channel);
void SoundPause_Off(int32_t channel);

/// The clock's frame: a pending reset zeroes it, else `seconds` is added.
void PlayTime_Advance(float seconds);
void PlayTime_Add(float seconds);
void PlayTime_Reset();
/// The clock at `seconds` (a loaded save's play time), the fraction dropped.
void PlayTime_Set(uint32_t seconds);
/// Zeroes the clock on its next frame.
void PlayTime_RequestReset();
uint32_t PlayTime_Seconds();
