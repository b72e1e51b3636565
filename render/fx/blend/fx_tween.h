// The tween curve every blend entry fades by: a normalised time shaped by the Hermite ease of
// core/math (one solver for the whole program), and the small timers some blenders keep.
// Pure functions, any thread.
#pragma once

#include "framework/schema/schema_types.h"

/// 1 when `Time` is 0 and e >= 0 (0 before), else the ease of clamp(e / Time, 0, 1).
float fxTween_Evaluate(float elapsed, const dc::tTween& tween);
/// The two-dimensional Hermite from (0, 0) to (1, 1): time tangents li and lo, value tangents
/// (1 - ei) x li and (1 - eo) x lo. The defaults {0, 0, 1, 1} give smoothstep.
float fxTween_Ease(float s, float easeIn, float easeOut, float lengthIn, float lengthOut);
/// The Hermite basis from 0 to 1 with end tangents m0 and m1.
float fxTween_Hermite(float u, float m0, float m1);
/// The same with tangents 1 - a and 1 - b.
float fxTween_HermiteComplement(float u, float a, float b);
/// u in [0, 1] with x(u) = t for the time curve of end tangents b and c.
float fxTween_SolveTime(float t, float b, float c);

/// A value with its own blend timing: the factor of the curve at the value's elapsed time.
struct fxBlendTiming {
    float value;
    dc::tTween timing;
};
float fxBlendTiming_Evaluate(const fxBlendTiming& record);

struct fxBlendTimer {
    float elapsed;
    float limit;
};
/// elapsed = min(elapsed + step, limit).
void fxBlendTimer_Advance(fxBlendTimer* timer, float step);
bool fxBlendTimer_IsDone(const fxBlendTimer& timer);
