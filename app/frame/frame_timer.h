// Frame timing on the main thread: the frame start and the budget figure of the main loop, and
// the frame limiter that paces the end of each frame (the frame's time step is the frame clock's,
// platform/time/frame_clock.h). Counter values are performance-counter ticks (10 MHz). Main
// thread; the budget figure may be read anywhere.
#pragma once

#include <cstdint>

// The main loop's measurement.

/// The nominal frame rate, the frame clock's target rate: -1 until it is set up, then 60.
float FrameTimer_NominalRate();
/// Takes the frame start from the counter.
void FrameTimer_MarkStart();
int64_t FrameTimer_StartTicks();
/// now - frame start.
int64_t FrameTimer_TicksSinceStart(int64_t now);
/// The percentage of one frame at 60 per second that has passed since the frame start (a
/// negative difference counts as 0), without storing it.
float FrameTimer_BudgetUsed();
/// Stores that percentage as the frame budget used; returns the ticks of one nominal frame.
int64_t FrameTimer_MeasureBudget();
/// The last stored percentage.
float FrameTimer_LastBudget();
/// ticks / (counter frequency / nominal frame rate).
float FrameTimer_TicksToFrames(int64_t ticks);

// The frame limiter.

/// The limit is the options' FPS limit setting (the stored record and settings.ini apply it;
/// "Off" until then). A limit set here (the command line's) holds for the run instead of the
/// setting and is never stored; a negative one gives the setting back. Below 30 (0 included)
/// there is no software limit.
void FrameLimiter_SetLimit(int32_t fps);
int32_t FrameLimiter_GetLimit();
/// With a limit of 30 or more, spins until 1000 / limit ms have passed since the end of the
/// previous frame; then records the end of this frame.
void FrameLimiter_Wait();
