#include "lua/api/game/time_dilation.h"

#include "lua/api/ui/lua_ui.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDilationMinScale = 0.001f;

TimeDilationState g_dilation;
TimeDilationHooks g_dilationHooks;
// Whether the clock's scale is the dilation's to hand back: an idle dilation leaves a scale that
// someone else set (the level's zero-time switch) alone.
bool g_dilationApplied = false;

float DilationClamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

// E = 1 would divide by zero in the ease-out and a NaN would spread: stored in [0, 1).
float DilationEaseFraction(float e) {
    if (!(e > 0.0f)) return 0.0f;
    return std::min(e, std::nextafter(1.0f, 0.0f));
}

void ApplyDilation(float scale) {
    g_dilation.timeScale = scale;
    g_dilation.inverseTimeScale = 1.0f / scale;
    GlobalTimeScale = scale;
    g_dilationApplied = true;
}

void SetDilationPlayerFactor(float factor) {
    if (g_dilationHooks.setPlayerFactor != nullptr) g_dilationHooks.setPlayerFactor(factor);
}

} // namespace

void TimeDilation_SetHooks(const TimeDilationHooks& hooks) {
    g_dilationHooks = hooks;
}

const TimeDilationState& TimeDilation_State() {
    return g_dilation;
}

void TimeDilation_Start(float duration, float scale, float easeFraction, bool keepPlayer) {
    g_dilation.remaining = g_dilation.duration = duration;
    g_dilation.targetScale = scale;
    g_dilation.easeFraction = DilationEaseFraction(easeFraction);
    g_dilation.keepPlayer = keepPlayer;
}

void TimeDilation_SetSlowdown(float duration, float scale) {
    g_dilation.duration = duration;
    g_dilation.targetScale = scale;
    g_dilation.remaining = 0.0f;
    g_dilation.easeFraction = 0.0f;
}

void TimeDilation_Reset() {
    const float scale = g_dilation.timeScale;
    g_dilation = TimeDilationState{};
    if (g_dilationApplied && scale != 1.0f) GlobalTimeScale = 1.0f;
    g_dilationApplied = false;
}

float TimeDilation_ClampRemaining() {
    g_dilation.remaining = std::min(g_dilation.easeFraction, g_dilation.remaining);
    return g_dilation.remaining;
}

float TimeDilation_Ease(float a, float b) {
    const float inv = 1.0f / b;
    return (inv - 1.0f / (DilationClamp01(a) + b)) / (inv - 1.0f / (b + 1.0f));
}

void TimeDilation_Update(float dt) {
    FrameFlag_Clear();
    TimeDilationState& s = g_dilation;
    if (s.remaining > 0.0f) {
        s.remaining -= dt;
        // A zero length ends the effect at once instead of dividing by it.
        const float p = s.duration > 0.0f ? 1.0f - std::max(s.remaining / s.duration, 0.0f) : 1.0f;
        const float e = s.easeFraction;
        float h;
        if (p < e)
            h = TimeDilation_Ease(DilationClamp01(p / e), 10.0f);
        else if (p <= 1.0f - p)
            h = 1.0f;
        else
            h = TimeDilation_Ease(DilationClamp01((1.0f - p) / (1.0f - e)), -10.0f);
        h = DilationClamp01(h);
        const float scale = std::max(s.targetScale * h + (1.0f - h), kDilationMinScale);
        ApplyDilation(scale);
        if (!s.keepPlayer) SetDilationPlayerFactor(1.0f / scale);
        // The effect's length is not a slowdown after it: an ended effect goes idle.
        if (s.remaining <= 0.0f) s.remaining = s.duration = 0.0f;
    } else if (s.duration > 0.0f) {
        s.duration -= dt;
        ApplyDilation(std::max(s.targetScale, kDilationMinScale));
        if (s.duration < 0.0f) s.duration = 0.0f;
    } else if (g_dilationHooks.cineSkipLoadScreen == nullptr || !g_dilationHooks.cineSkipLoadScreen()) {
        s.timeScale = s.inverseTimeScale = 1.0f;
        if (g_dilationApplied) GlobalTimeScale = 1.0f;
        g_dilationApplied = false;
        SetDilationPlayerFactor(1.0f);
    }
    if (g_dilationHooks.moveSystemStep != nullptr) g_dilationHooks.moveSystemStep();
}
