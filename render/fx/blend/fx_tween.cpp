/*
 * Evaluates tween curves by forwarding to the shared Hermite ease functions, handling the ends and
 * a zero duration itself, and advances small clamped timers.
 */
#include "render/fx/blend/fx_tween.h"

#include "core/math/hermite_ease.h"

float fxTween_Hermite(float u, float m0, float m1) {
    return HermiteEase_Curve(u, m0, m1);
}

float fxTween_HermiteComplement(float u, float a, float b) {
    return HermiteEase_Curve(u, 1.0f - a, 1.0f - b);
}

float fxTween_SolveTime(float t, float b, float c) {
    return HermiteEase_SolveX(t, b, c);
}

float fxTween_Ease(float s, float easeIn, float easeOut, float lengthIn, float lengthOut) {
    return HermiteEase_FormB(s, easeIn, easeOut, lengthIn, lengthOut);
}

float fxTween_Evaluate(float elapsed, const dc::tTween& tween) {
    // Tested before the division, which a zero Time would turn into an infinity or NaN.
    if (tween.Time == 0.0f) return elapsed >= 0.0f ? 1.0f : 0.0f;
    const float s = elapsed / tween.Time;
    // The curve runs from (0, 0) to (1, 1): its ends need no solving (a NaN reads as 0).
    if (!(s > 0.0f)) return 0.0f;
    if (s >= 1.0f) return 1.0f;
    return fxTween_Ease(s, tween.EaseIn, tween.EaseOut, tween.LengthIn, tween.LengthOut);
}

float fxBlendTiming_Evaluate(const fxBlendTiming& record) {
    return fxTween_Evaluate(record.value, record.timing);
}

void fxBlendTimer_Advance(fxBlendTimer* timer, float step) {
    const float next = timer->elapsed + step;
    // A NaN sum fails the comparison and lands on the limit, so the timer finishes.
    timer->elapsed = next < timer->limit ? next : timer->limit;
}

bool fxBlendTimer_IsDone(const fxBlendTimer& timer) {
    // Written as a negation so that a NaN on either side counts as done.
    return !(timer.elapsed < timer.limit);
}
