// Ramps of the particle records (keys with a position in [0, 1], a value or a colour and an
// interpolation kind) as piecewise cubics in the absolute parameter: one segment per stretch
// between two keys, the kind of the stretch's first key baked into its coefficients, keys at 0
// and 1 added with the first and last values. The particle system bakes its ramp rows from these
// curves; camera code builds its own ramps through the same entry points.
//
//   CubicCurve* curve = RampCurve_FromCurveRamp(entries, n, 1.0f, 1.0f, 0.0f, nullptr, nullptr);
//   float v = curve ? curve->EvaluateComponent(t, 0) : 1.0f;   // null: the constant 1
//   CubicCurve_Release(curve);
#pragma once

#include <cstdint>

struct CubicCurve;

enum class eRampInterpolation : uint8_t { kNone = 0, kLinear = 1, kSmooth = 2, kSpline = 3 };

/// Package records (16 and 24 bytes); an enumeration is one byte.
struct tParticleCurveRampEntry {
    int32_t Index; // not used
    float Position;
    float FloatValue;
    eRampInterpolation Interp;
    uint8_t pad[3];
};
static_assert(sizeof(tParticleCurveRampEntry) == 16);
struct tParticleColourRampEntry {
    int32_t Index; // not used
    float Position;
    float Red;
    float Green;
    float Blue;
    eRampInterpolation Interp;
    uint8_t pad[3];
};
static_assert(sizeof(tParticleColourRampEntry) == 24);

struct RampKey {
    float position;
    float values[3]; // 0 for the values a float ramp lacks
    uint8_t interp;  // kinds past kSpline bake as kNone
};

inline bool RampKey_Less(const RampKey& a, const RampKey& b) {
    return a.position < b.position;
}

/// From sorted keys, with C (1..3) components, the parameter scaled by x. Values out (C
/// entries) get a·(1 − b) (n = 1: a·value·(1 − b)), jitter out 2ab (n = 1: 2ab·value). Null for
/// n = 0, for n = 1 with values out or with every value 1.0 (the constant 1), or when memory is
/// short. Non-finite positions and values must have been replaced before.
CubicCurve* RampCurve_Build(const RampKey* keys, uint32_t n, int32_t components, float x, float a, float b,
                            float* valuesOut, float* jitterOut);
/// The entries copied into keys (non-finite positions and values as 0), stably sorted by position
/// (equal positions keep record order), then RampCurve_Build. `replaced` (optional) counts the
/// non-finite numbers replaced.
CubicCurve* RampCurve_FromCurveRamp(const tParticleCurveRampEntry* entries, uint32_t count, float x, float a,
                                    float b, float* valuesOut, float* jitterOut,
                                    uint32_t* replaced = nullptr);
CubicCurve* RampCurve_FromColourRamp(const tParticleColourRampEntry* entries, uint32_t count, float x,
                                     float a, float b, float* valuesOut, float* jitterOut,
                                     uint32_t* replaced = nullptr);

/// The curve's component at t = k / 256 for k = 0..255, in one walk over the segments (the
/// same segment choice as EvaluateComponent). Null curve: 1.0 everywhere.
void RampCurve_Sample256(const CubicCurve* curve, int32_t component, float samples[256]);

/// The four rows expanding s = (X − a) / (b − a) into powers of X: row k holds the coefficients
/// of X³, X², X, 1 in s^(3−k) ... s⁰ order (row 0 = s³, row 3 = 1).
void RampSegment_PowerRows(float a, float b, float rows[4][4]);
/// q, l of q·t² + l·t + c through (0, y0), (0.5, y1), (1, y2).
void Quadratic_Through3(float y0, float y1, float y2, float* quadratic, float* linear);
