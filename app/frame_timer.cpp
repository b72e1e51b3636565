/*
 * Measures frame time against a 60 Hz budget, smooths the game step and holds frames to a rate
 * limit, all from one tick counter. The three parts share no state: the budget counts from the
 * last FrameTimer_MarkStart, the step from the last advance or reset, the limiter from the end of
 * its own last wait. Main state is plain globals without locks.
 */
#include "app/frame_timer.h"

#include "core/system/timer.h"

#include <immintrin.h>

namespace {

constinit float g_nominalRate = -1.0f;
constinit int64_t g_frameStart = 0;
constinit float g_budgetUsed = 0.0f;

constinit bool g_fixedStep = false;
constinit int64_t g_lastStepTicks = 0;
constinit float g_stepHistory[kFrameStepHistory] = {};
constinit int g_stepCount = 0;
constinit int g_stepNext = 0;
constinit float g_step = kFrameStepFixed;

constinit int32_t g_fpsLimit = 0;
constinit int64_t g_previousFrameEnd = 0;

} // namespace

float FrameTimer_NominalRate() {
    return g_nominalRate;
}

void FrameTimer_SetNominalRate(float rate) {
    g_nominalRate = rate;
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
    // A start mark later than this reading counts as 0 percent, not a negative load. Half of a
    // sixtieth of a second gives 50, and overruns go above 100.
    if (elapsed < 0) elapsed = 0;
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
    const float ticksPerFrame = static_cast<float>(Timer_GetFrequency()) / g_nominalRate;
    return static_cast<float>(ticks) / ticksPerFrame;
}

void FrameStep_SetFixed(bool fixed) {
    g_fixedStep = fixed;
}

bool FrameStep_IsFixed() {
    return g_fixedStep;
}

void FrameStep_Reset() {
    g_lastStepTicks = Timer_GetTicks();
    g_stepCount = 0;
    g_stepNext = 0;
    g_step = kFrameStepFixed;
}

float FrameStep_Advance() {
    const int64_t now = Timer_GetTicks();
    if (g_fixedStep) {
        // Keeping the tick fresh here means the first measured step after fixed mode ends spans
        // one advance, not the whole fixed period.
        g_lastStepTicks = now;
        g_step = kFrameStepFixed;
        return g_step;
    }
    float raw = g_lastStepTicks == 0 ? kFrameStepFixed : Timer_ElapsedSeconds(now, g_lastStepTicks);
    g_lastStepTicks = now;
    if (!(raw >= kFrameStepMin)) raw = kFrameStepMin; // also a NaN
    if (raw > kFrameStepMax) raw = kFrameStepMax;
    g_stepHistory[g_stepNext] = raw;
    g_stepNext = (g_stepNext + 1) % kFrameStepHistory;
    if (g_stepCount < kFrameStepHistory) ++g_stepCount;
    float sum = 0.0f;
    // Slots fill from 0 after a reset, so the first g_stepCount entries are the valid ones even
    // before the ring wraps.
    for (int i = 0; i < g_stepCount; ++i) sum += g_stepHistory[i];
    g_step = sum / static_cast<float>(g_stepCount);
    return g_step;
}

float FrameStep_Current() {
    return g_step;
}

void FrameLimiter_SetLimit(int32_t fps) {
    g_fpsLimit = fps;
}

int32_t FrameLimiter_GetLimit() {
    return g_fpsLimit;
}

void FrameLimiter_Wait() {
    // Limits below 30, zero and negatives included, never wait, nor does the first call, which has
    // no earlier end to measure from.
    if (g_fpsLimit >= 30 && g_previousFrameEnd != 0) {
        const float target = 1000.0f / static_cast<float>(g_fpsLimit);
        // At a limit of 50 the target is 20 ms; with 15 ms gone, the loop spins for 5.
        const float remaining = target - Timer_ElapsedMs(Timer_GetTicks(), g_previousFrameEnd);
        if (remaining > 0.0f) {
            const int64_t start = Timer_GetTicks();
            while (Timer_ElapsedMs(Timer_GetTicks(), start) < remaining) _mm_pause();
        }
    }
    g_previousFrameEnd = Timer_GetTicks();
}
