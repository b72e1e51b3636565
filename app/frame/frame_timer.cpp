/*
 * Keeps two separate time marks in counter ticks. The frame start, set by the main loop, feeds the
 * budget percentage; the previous frame's end, set only by the limiter, feeds the wait.
 * FrameTimer_MarkStart must therefore run before the budget or elapsed ticks mean anything.
 */
#include "app/frame/frame_timer.h"

#include "core/system/timer.h"
#include "platform/options/options_record.h"
#include "platform/time/frame_clock.h"

#include <immintrin.h>

namespace {

constinit int64_t g_frameStart = 0;
constinit float g_budgetUsed = 0.0f;

// The command line's limit for this run, over the options' setting; -1: none given.
constinit int32_t g_fpsOverride = -1;
constinit int64_t g_previousFrameEnd = 0;

} // namespace

float FrameTimer_NominalRate() {
    return TargetFrameRate;
}

void FrameTimer_MarkStart() {
    g_frameStart = Timer_GetTicks();
}

int64_t FrameTimer_StartTicks() {
    return g_frameStart;
}

int64_t FrameTimer_TicksSinceStart(int64_t now) {
    return now - g_frameStart;
}

float FrameTimer_BudgetUsed() {
    int64_t elapsed = Timer_GetTicks() - g_frameStart;
    if (elapsed < 0) elapsed = 0;
    // Fixed at 60 rather than TargetFrameRate, so the figure holds before the frame clock is set
    // up: at 10 MHz, 250,000 elapsed ticks give about 150.
    const float ticksPerFrame = static_cast<float>(Timer_GetFrequency()) / 60.0f;
    return static_cast<float>(elapsed) / ticksPerFrame * 100.0f;
}

int64_t FrameTimer_MeasureBudget() {
    g_budgetUsed = FrameTimer_BudgetUsed();
    return static_cast<int64_t>(Timer_GetFrequency() / 60);
}

float FrameTimer_LastBudget() {
    return g_budgetUsed;
}

float FrameTimer_TicksToFrames(int64_t ticks) {
    // Before the clock is set up the rate is -1, which turns the result negative.
    const float ticksPerFrame = static_cast<float>(Timer_GetFrequency()) / TargetFrameRate;
    return static_cast<float>(ticks) / ticksPerFrame;
}

void FrameLimiter_SetLimit(int32_t fps) {
    g_fpsOverride = fps < 0 ? -1 : fps;
}

int32_t FrameLimiter_GetLimit() {
    return g_fpsOverride >= 0 ? g_fpsOverride : Options_Live().fpsLimit;
}

void FrameLimiter_Wait() {
    const int32_t limit = FrameLimiter_GetLimit();
    // The first call has no earlier end to measure from, so it only records one.
    if (limit >= 30 && g_previousFrameEnd != 0) {
        const float target = 1000.0f / static_cast<float>(limit);
        const float remaining = target - Timer_ElapsedMs(Timer_GetTicks(), g_previousFrameEnd);
        if (remaining > 0.0f) {
            const int64_t start = Timer_GetTicks();
            while (Timer_ElapsedMs(Timer_GetTicks(), start) < remaining) _mm_pause();
        }
    }
    // Taken after the spin from the real time, so a late frame is not made up by shortening the
    // next.
    g_previousFrameEnd = Timer_GetTicks();
}
