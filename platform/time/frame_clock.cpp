/*
 * Measures each frame in counter ticks and turns it into one smoothed step and four scaled group
 * steps. FrameClock_Update does the work in order: ticks, measured seconds, a fixed, raw or
 * clamped step, the eight-step mean, then the groups. The state is plain globals, so scales and
 * modes set before an update take effect in that update.
 */
#include "platform/time/frame_clock.h"

#include "core/system/timer.h"

#include <algorithm>
#include <iterator>

constinit float TargetFrameRate = -1.0f;
// Zero doubles as the mark that no update has run yet.
constinit int64_t FrameStartCounter = 0;
constinit int64_t LastFrameTicks = 0;
constinit float FrameStepRaw = 0.0f;
constinit float FrameStepHistory[kFrameStepHistoryLength] = {};
constinit float FrameStep = 1.0f / 60.0f;
constinit bool FixedStepMode = false;
constinit bool TakeNextStepRaw = false;
constinit float GlobalTimeScale = 1.0f;
constinit float TimeGroupScales[kTimeGroupCount] = {1.0f, 1.0f, 1.0f, 1.0f};
constinit float WorldTimeFactor = 1.0f;
constinit float LastWorldTimeFactor = 1.0f;
constinit float TimeGroupSteps[kTimeGroupCount] = {1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f};
constinit float FrameLoadPercent = 0.0f;

namespace {

/// Counter ticks of one target frame, truncated.
int64_t TicksPerTargetFrame() {
    // At 10 MHz and 60 frames per second this gives 166,666.
    return static_cast<int64_t>(static_cast<double>(Timer_GetFrequency()) / TargetFrameRate);
}

} // namespace

void FrameClock_Init() {
    TargetFrameRate = 60.0f;
    FrameStep = 1.0f / TargetFrameRate;
    std::fill(std::begin(TimeGroupSteps), std::end(TimeGroupSteps), FrameStep);
}

void FrameClock_Update() {
    // Written as a negation so that a NaN rate also initialises the clock.
    if (!(TargetFrameRate > 0.0f)) FrameClock_Init();
    const int64_t now = Timer_GetTicks();
    const int64_t ticks = FrameStartCounter == 0 ? 0 : now - FrameStartCounter;
    FrameStartCounter = now;
    LastFrameTicks = ticks;
    const int64_t perFrame = std::max<int64_t>(TicksPerTargetFrame(), 1);
    // For example 1,000,000 ticks / 166,666 / 60 is about 0.1 s.
    const float measured = static_cast<float>(ticks) / static_cast<float>(perFrame) / TargetFrameRate;

    float step;
    if (FixedStepMode) {
        step = 1.0f / TargetFrameRate;
        // Keeps FrameClock_FramesInLastFrame at 1 in fixed mode; FrameStepRaw still gets the real
        // time.
        LastFrameTicks = perFrame;
    } else if (TakeNextStepRaw) {
        step = measured;
        TakeNextStepRaw = false;
    } else {
        // A stall of 0.5 s counts as 1/15 s, and the first update's 0 as 1/600 s.
        step = std::clamp(measured, kFrameStepMin, kFrameStepMax);
    }
    FrameStepRaw = measured;

    // Zero marks an unfilled history; filling it with the first step keeps zeros out of the mean.
    if (FrameStepHistory[0] == 0.0f)
        std::fill(std::begin(FrameStepHistory), std::end(FrameStepHistory), step);
    std::copy(FrameStepHistory + 1, FrameStepHistory + kFrameStepAveraged, FrameStepHistory);
    FrameStepHistory[kFrameStepAveraged - 1] = step;
    float sum = 0.0f;
    for (int32_t i = 0; i < kFrameStepAveraged; ++i) sum += FrameStepHistory[i];
    // Fixed mode bypasses the mean, so older uneven steps cannot leak into it.
    FrameStep = FixedStepMode ? step : sum / static_cast<float>(kFrameStepAveraged);

    for (int32_t group = 0; group < kTimeGroupCount; ++group) {
        const float world = group == kTimeGroupUnpaused ? 1.0f : WorldTimeFactor;
        TimeGroupSteps[group] = FrameStep * GlobalTimeScale * TimeGroupScales[group] * world;
    }
}

void FrameClock_SetWorldTimeFactor(float factor) {
    // Pausing twice in a row therefore keeps the factor from before the pause.
    if (WorldTimeFactor != 0.0f) LastWorldTimeFactor = WorldTimeFactor;
    WorldTimeFactor = factor;
}

float FrameClock_FramesInLastFrame() {
    return static_cast<float>(LastFrameTicks) /
           static_cast<float>(std::max<int64_t>(TicksPerTargetFrame(), 1));
}

int64_t FrameClock_TicksSinceFrameStart(int64_t counter) {
    return counter - FrameStartCounter;
}

void FrameClock_UpdateLoadPercent(int64_t loopFrameStart, int64_t loopWaitTicks) {
    // Waiting longer than the elapsed time would give a negative load, so it stops at 0.
    const int64_t busy = std::max<int64_t>(Timer_GetTicks() - loopFrameStart - loopWaitTicks, 0);
    FrameLoadPercent =
        static_cast<float>(busy) / static_cast<float>(std::max<int64_t>(TicksPerTargetFrame(), 1)) * 100.0f;
}

float FrameClock_TimeGroupStep(uint32_t group) {
    return group < static_cast<uint32_t>(kTimeGroupCount) ? TimeGroupSteps[group] : 0.0f;
}

void FrameClock_Reset() {
    TargetFrameRate = -1.0f;
    FrameStartCounter = 0;
    LastFrameTicks = 0;
    FrameStepRaw = 0.0f;
    std::fill(std::begin(FrameStepHistory), std::end(FrameStepHistory), 0.0f);
    FrameStep = 1.0f / 60.0f;
    FixedStepMode = false;
    TakeNextStepRaw = false;
    GlobalTimeScale = 1.0f;
    std::fill(std::begin(TimeGroupScales), std::end(TimeGroupScales), 1.0f);
    WorldTimeFactor = 1.0f;
    LastWorldTimeFactor = 1.0f;
    std::fill(std::begin(TimeGroupSteps), std::end(TimeGroupSteps), 1.0f / 60.0f);
    FrameLoadPercent = 0.0f;
}
