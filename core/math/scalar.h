// Scalar companions of the vector library: minimum, maximum and clamping with the SIMD rules
// at ties, NaNs and reversed bounds; float classification; packers; and the scoped
// floating-point exception masks. All pure and any thread, except the mask stack, which is
// per thread.
#pragma once

#include "core/system/byte_order.h" // ByteSwap32

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

/// The SIMD scalar minimum and maximum: when either is NaN, b is returned.
inline float Float_Min(float a, float b) {
    return a < b ? a : b;
}
inline float Float_Max(float a, float b) {
    return a > b ? a : b;
}
inline double Double_Min(double a, double b) {
    return a < b ? a : b;
}
inline double Double_Max(double a, double b) {
    return a > b ? a : b;
}
inline int32_t Int_Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
inline int32_t Int_Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}
/// min(max(x, lo), hi): with lo > hi the result is hi.
inline float Float_Clamp(float x, float lo, float hi) {
    return Float_Min(Float_Max(x, lo), hi);
}
/// max(min(x, hi), lo): with lo > hi the result is lo.
inline double Double_ClampHiLo(double x, double lo, double hi) {
    return Double_Max(Double_Min(x, hi), lo);
}
/// max(min(x, 1), 0); a NaN gives 1.
inline float Float_Clamp01(float x) {
    return Float_Max(Float_Min(x, 1.0f), 0.0f);
}
inline double Double_Clamp01(double x) {
    return Double_Max(Double_Min(x, 1.0), 0.0);
}
/// 1 when x > 0, 0 when x = 0 (either sign), -1 otherwise (NaN included).
inline float Float_Sign(float x) {
    return x > 0 ? 1.0f : (x == 0 ? 0.0f : -1.0f);
}
inline float DegToRad(float x) {
    return x * 0.017453292f;
}
/// a rounded up to a multiple of b; b must not be 0.
uint32_t RoundUpToMultiple(uint32_t a, uint32_t b);
/// The signed form: a when a is a multiple of b (> 0), else a + b - (a mod b).
int32_t Math_RoundUpToMultiple(int32_t a, int32_t b);

// Frame-rate independent blending (rates tuned per 60 Hz frame) and small clamps.
/// 1 - (1 - a)^(60 t): the fraction a per-frame blend of rate a covers in t seconds; 1 when
/// 1 - a is 0 or not a number.
float Math_DampFactor(float a, float t);
/// a^(60 t): what a decay of factor a per frame leaves after t seconds; 0 when a is 0 or not a
/// number.
float Math_DampRemainder(float a, float t);
/// sin / cos of the angle (radians).
float Math_Tan(float angle);
/// asin of x clamped to [-1, 1].
float Math_AsinClamped(float x);
/// *p = *q when *q < *p.
inline void Math_MinAssign(float* p, const float* q) {
    if (*q < *p) *p = *q;
}
/// x clamped to [0, 1] (Float_Clamp01).
inline float Math_Clamp01(float x) {
    return Float_Clamp01(x);
}
inline float Math_Max0(float x) {
    return Float_Max(x, 0.0f);
}
inline float Math_Min1(float x) {
    return Float_Min(x, 1.0f);
}
/// min(a, b) raised to at least 0.
inline int32_t Math_ClampInt(int32_t a, int32_t b) {
    return Int_Max(Int_Min(a, b), 0);
}
inline int64_t Math_MaxI64(int64_t a, int64_t b) {
    return a > b ? a : b;
}
inline uint32_t Float_Bits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return bits;
}
inline float Float_FromBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}
inline bool Float_IsInfinite(float x) {
    return (Float_Bits(x) & 0x7FFFFFFFu) == 0x7F800000u;
}
inline bool Float_IsNaN(float x) {
    return (Float_Bits(x) & 0x7FFFFFFFu) > 0x7F800000u;
}
/// Truncation toward zero as the processor converts: out of range and NaN give INT32_MIN.
inline int32_t Float_TruncToInt(float x) {
    // Spelled out: the compiler folds constant conversions with other rules than the processor.
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(x);
}
/// v taken from [in0, in1] to [out0, out1] along the same fraction, without clamping (in0 = in1
/// gives what the division by 0 gives).
inline float RemapRange(float v, float in0, float in1, float out0, float out1) {
    const float t = (v - in0) / (in1 - in0);
    return (1.0f - t) * out0 + t * out1;
}
/// The same with v first clamped to [in0, in1].
inline float RemapRangeClamped(float v, float in0, float in1, float out0, float out1) {
    return RemapRange(Float_Min(Float_Max(v, in0), in1), in0, in1, out0, out1);
}
/// abs(a)·sqrt((b/a)² + 1) when a is not 0, else abs(b).
float Float_Hypot(float a, float b);
/// atanf(y/x) placed in its quadrant: x = 0 or NaN gives sign(y)·π/2 (0 for y = ±0); x < 0 adds
/// sign(y)·π, exactly π when y is zero.
float Math_Atan2(float y, float x);

/// x clamped to [-1, 1], times 32767.5, minus 0.5, truncated; the low 16 bits are stored.
int32_t PackSnorm16(float x);
/// x, y in 11 bits (bits 0..10, 11..21) and z in 10 bits (22..31), each limited to its range.
uint32_t PackSnorm11_11_10(float x, float y, float z);
/// A unit vector (a, b, c) and the sign of d in 24 bits: the largest axis (code 0, 4 or 8),
/// the sign of that axis (bit 0), the sign of d (bit 1; d counts as 1 unless hasW is 4)
/// and the other two components in 10 bits each.
uint32_t PackUnitVector24(float a, float b, float c, float d, int32_t hasW);

/// Exception-mask flags: bit 0 unmasks invalid operations, bit 1 division by zero.
enum : uint32_t { kFpuTrapInvalid = 1, kFpuTrapDivideByZero = 2 };
constexpr int kFpuMaskStackDepth = 16;
/// Saves the calling thread's exception masks and sets new ones: overflow, underflow,
/// inexact and denormal stay masked. Pushes and pops pair on one thread; the stack is per
/// thread. [Limit: kFpuMaskStackDepth nested pushes]
void FpuPushExceptionMask(uint32_t flags);
/// Restores the masks saved by the matching push on this thread.
void FpuPopExceptionMask();
/// Pushes for a scope.
struct ScopedFpuExceptionMask {
    explicit ScopedFpuExceptionMask(uint32_t flags) { FpuPushExceptionMask(flags); }
    ~ScopedFpuExceptionMask() { FpuPopExceptionMask(); }
    ScopedFpuExceptionMask(const ScopedFpuExceptionMask&) = delete;
    ScopedFpuExceptionMask& operator=(const ScopedFpuExceptionMask&) = delete;
};
