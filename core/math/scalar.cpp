/*
 * Float helpers that give a defined result at inputs where the plain formula breaks down, packers
 * that squeeze vectors into integer bit fields, and a per-thread stack of SSE exception masks. The
 * packers limit their values before the integer conversion, so each component fits its field. Mask
 * pushes and pops must nest, because a pop restores whatever the latest push saved.
 */
#include "core/math/scalar.h"

#include "core/system/assert.h"

#include <cmath>

uint32_t RoundUpToMultiple(uint32_t a, uint32_t b) {
    TB_ASSERT(b != 0, "RoundUpToMultiple of %u by 0", a);
    if (b == 0) return a;
    uint32_t rest = a % b;
    return rest == 0 ? a : a + b - rest;
}

int32_t Math_RoundUpToMultiple(int32_t a, int32_t b) {
    TB_ASSERT(b > 0, "Math_RoundUpToMultiple of %d by %d", a, b);
    if (b <= 0) return a;
    const int32_t rest = a % b;
    return rest == 0 ? a : a + b - rest;
}

// With a = 0.1 the result is 0.1 at t = 1/60 and 1 - 0.9² = 0.19 at t = 1/30. With a = 1 the early
// return gives 1 even at t = 0, where pow(0, 0) would lead to 0.
float Math_DampFactor(float a, float t) {
    const float keep = 1.0f - a;
    // Written so that a NaN takes the first branch.
    if (!(keep != 0.0f) || Float_IsNaN(keep)) return 1.0f;
    return 1.0f - std::pow(keep, 60.0f * t);
}

float Math_DampRemainder(float a, float t) {
    if (!(a != 0.0f) || Float_IsNaN(a)) return 0.0f;
    return std::pow(a, 60.0f * t);
}

float Math_Tan(float angle) {
    return std::sin(angle) / std::cos(angle);
}

float Math_AsinClamped(float x) {
    return std::asin(Float_Clamp(x, -1.0f, 1.0f));
}

// Factoring out abs(a) avoids squaring the inputs: a = b = 1e30 works although 1e60 does not fit a
// float.
float Float_Hypot(float a, float b) {
    if (a == 0) return std::fabs(b);
    float r = b / a;
    return std::fabs(a) * std::sqrt(r * r + 1.0f);
}

float Math_Atan2(float y, float x) {
    constexpr float kPi = 3.1415927f;
    constexpr float kHalfPi = 1.5707964f;
    // An x that is not a number counts as 0, so a broken input still gives a finite angle.
    if (x == 0 || Float_IsNaN(x)) {
        if (y == 0) return 0.0f;
        return y > 0 ? kHalfPi : -kHalfPi;
    }
    float a = std::atan(y / x);
    if (x > 0) return a;
    if (y == 0) return kPi;
    return y > 0 ? a + kPi : a - kPi;
}

// The half-unit shift uses the full signed range: 1 gives 32767, -1 gives -32768 and 0 truncates
// to 0.
int32_t PackSnorm16(float x) {
    return Float_TruncToInt(Float_Clamp(x, -1.0f, 1.0f) * 32767.5f - 0.5f);
}

uint32_t PackSnorm11_11_10(float x, float y, float z) {
    uint32_t px = static_cast<uint32_t>(Float_TruncToInt(Float_Clamp(x * 1023.5f - 0.5f, -1024.0f, 1023.0f)));
    uint32_t py = static_cast<uint32_t>(Float_TruncToInt(Float_Clamp(y * 1023.5f - 0.5f, -1024.0f, 1023.0f)));
    uint32_t pz = static_cast<uint32_t>(Float_TruncToInt(Float_Clamp(z * 511.5f - 0.5f, -512.0f, 511.0f)));
    // The masks strip the sign extension of negative values, which would otherwise spill into the
    // higher fields: x = -1 becomes 0x400.
    return (px & 0x7FFu) | ((py & 0x7FFu) << 11) | ((pz & 0x3FFu) << 22);
}

namespace {

uint32_t PackUnitComponent(float q) {
    constexpr float kLimit = 0.70710677f;
    if (q <= -kLimit) return 0;
    // Without this case the limit itself would scale to 1024, which needs an eleventh bit.
    if (q >= kLimit) return 1023;
    return static_cast<uint32_t>(Float_TruncToInt((q + kLimit) / 1.4142135f * 1024.0f));
}

} // namespace

// The largest component's size is not stored, as it follows from unit length; the other two cannot
// exceed 1/√2. When a and b tie, code 8 is chosen even if c is smaller. The vector (0, 0, 1) with
// hasW = 0 packs to 0x80200B.
uint32_t PackUnitVector24(float a, float b, float c, float d, int32_t hasW) {
    float fa = std::fabs(a), fb = std::fabs(b), fc = std::fabs(c);
    uint32_t code;
    float first, second, third;
    if (fa > fb && fa > fc) {
        code = 0, first = a, second = b, third = c;
    } else if (fa < fb && fb > fc) {
        code = 4, first = b, second = a, third = c;
    } else {
        code = 8, first = c, second = a, third = b;
    }
    float w = hasW == 4 ? d : 1.0f;
    uint32_t packed = (PackUnitComponent(third) | (PackUnitComponent(second) << 10)) << 4;
    return packed | code | (first > 0 ? 1u : 0u) | (w > 0 ? 2u : 0u);
}

namespace {

constexpr uint32_t kMxcsrInvalidMask = 0x0080;
constexpr uint32_t kMxcsrDenormalMask = 0x0100;
constexpr uint32_t kMxcsrDivideMask = 0x0200;
constexpr uint32_t kMxcsrOverflowMask = 0x0400;
constexpr uint32_t kMxcsrUnderflowMask = 0x0800;
constexpr uint32_t kMxcsrInexactMask = 0x1000;
constexpr uint32_t kMxcsrAllMasks = 0x1F80;

// The control word belongs to the thread, so the saved words do too.
struct FpuMaskStack {
    uint32_t saved[kFpuMaskStackDepth];
    int32_t top = -1;
};
thread_local FpuMaskStack t_fpuMasks;

} // namespace

void FpuPushExceptionMask(uint32_t flags) {
    FpuMaskStack& stack = t_fpuMasks;
    uint32_t current = _mm_getcsr();
    // Counted even past the depth limit, so the matching pop takes back this push and not an older
    // one.
    ++stack.top;
    TB_ASSERT(stack.top < kFpuMaskStackDepth, "FPU exception-mask stack overflow (%d)", stack.top);
    if (stack.top < kFpuMaskStackDepth) stack.saved[stack.top] = current;
    uint32_t masks = kMxcsrOverflowMask | kMxcsrUnderflowMask | kMxcsrInexactMask | kMxcsrDenormalMask;
    if ((flags & kFpuTrapInvalid) == 0) masks |= kMxcsrInvalidMask;
    if ((flags & kFpuTrapDivideByZero) == 0) masks |= kMxcsrDivideMask;
    _mm_setcsr((current & ~kMxcsrAllMasks) | masks);
}

void FpuPopExceptionMask() {
    FpuMaskStack& stack = t_fpuMasks;
    TB_ASSERT(stack.top >= 0, "FPU exception-mask pop without a push");
    if (stack.top < 0) return;
    if (stack.top < kFpuMaskStackDepth) {
        uint32_t current = _mm_getcsr();
        // Only the mask bits come from the saved word; rounding mode and sticky exception flags
        // keep their current values.
        _mm_setcsr((current & ~kMxcsrAllMasks) | (stack.saved[stack.top] & kMxcsrAllMasks));
    }
    --stack.top;
}
