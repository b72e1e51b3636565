// The frame clock: once a frame it measures the last frame on the performance counter and
// turns it into the step the game advances by (clamped, averaged over eight frames) and the
// four time groups' steps. Only the main thread writes it, at the start of the frame; jobs read
// FrameStep and TimeGroupSteps during the frame.
//
//   FrameClock_Init();                           // game initialisation
//   FrameClock_Update();                         // then first in every frame
//   float dt = TimeGroupSteps[kTimeGroupWorld];
#pragma once

#include <cstdint>

constexpr int32_t kTimeGroupCount = 4;
/// Group 3 ignores WorldTimeFactor: it keeps running while the world is paused.
constexpr int32_t kTimeGroupUnpaused = 3;
constexpr int32_t kFrameStepHistoryLength = 30;
constexpr int32_t kFrameStepAveraged = 8;
constexpr float kFrameStepMin = 1.0f / 600.0f;
constexpr float kFrameStepMax = 1.0f / 15.0f;

/// Frames per second: -1 until FrameClock_Init, then 60.
extern float TargetFrameRate;
/// Counter value at the last update (0 before the first).
extern int64_t FrameStartCounter;
extern int64_t LastFrameTicks;
/// The last frame's measured step in seconds, unclamped.
extern float FrameStepRaw;
/// The last eight steps in entries 0-7, oldest first; the rest are filled only at the first update.
extern float FrameStepHistory[kFrameStepHistoryLength];
/// The smoothed step in seconds.
extern float FrameStep;
/// Every frame counts as exactly one target frame (repeatable runs, level streaming).
extern bool FixedStepMode;
/// The next update takes the measured step unclamped, then clears this.
extern bool TakeNextStepRaw;
extern float GlobalTimeScale;
extern float TimeGroupScales[kTimeGroupCount];
/// 1 while the world runs, 0 while it is paused.
extern float WorldTimeFactor;
/// The last non-zero factor that FrameClock_SetWorldTimeFactor replaced.
extern float LastWorldTimeFactor;
extern float TimeGroupSteps[kTimeGroupCount];
/// Share of one target frame, in percent, that the frame's work took.
extern float FrameLoadPercent;

/// Target rate 60; the smoothed step and every group step 1/60. Main thread.
void FrameClock_Init();
/// Measures the frame since the previous update and sets the steps (initialising the clock
/// first when FrameClock_Init has not run). Main thread.
void FrameClock_Update();
void FrameClock_SetWorldTimeFactor(float factor);
/// LastFrameTicks in target frames (1 at the target rate).
float FrameClock_FramesInLastFrame();
int64_t FrameClock_TicksSinceFrameStart(int64_t counter);
/// FrameLoadPercent from the main loop's frame start and the ticks the loop spent waiting
/// (the main loop owns both).
void FrameClock_UpdateLoadPercent(int64_t loopFrameStart, int64_t loopWaitTicks);
/// The step of a time group; 0 for a group outside 0-3 (a group number from package data).
float FrameClock_TimeGroupStep(uint32_t group);
/// Whether the game's time step (group 0) is 0: the world is paused or stopped.
inline bool IsGameTimeStopped() {
    return FrameClock_TimeGroupStep(0) == 0.0f;
}
/// The clock as it was before FrameClock_Init (tests).
void FrameClock_Reset();
