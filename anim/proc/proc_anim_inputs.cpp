#include "anim/proc/proc_anim_inputs.h"

#include "core/system/engine_frame.h"

#include <cmath>

float ProcAnim_WrapHeading(float angle) {
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;
    const float b = angle + kPi;
    const float turns = b * 0.15915494f;
    float k = turns;
    // Floored through an int conversion; a product beyond its range is used as it is.
    if (turns > -2147483648.0f && turns < 2147483648.0f) {
        k = static_cast<float>(static_cast<int32_t>(turns));
        if (turns < 0.0f && k != turns) k -= 1.0f;
    }
    return b - k * kTwoPi - kPi;
}

void ProcAnimInputs::SetHeading(float angle, float amount, int32_t source) {
    heading = ProcAnim_WrapHeading(angle);
    flags = static_cast<uint8_t>(flags | kProcInputHasHeading);
    headingAmount = amount;
    headingSource = source;
    headingFrame = Engine_FrameNumber();
}

void ProcAnimInputs::ExpireStale() {
    const uint32_t frame = Engine_FrameNumber();
    flags = static_cast<uint8_t>(flags & ~kProcInputPoseOverride);
    if (frame - pointFrame > 1u) pointAmount[0] = pointAmount[1] = 0.0f;
    if (frame - headingFrame > 1u) {
        flags = static_cast<uint8_t>(flags & ~kProcInputHasHeading);
        headingAmount = 0.0f;
    }
    if (frame - targetFrame > 1u) {
        flags = static_cast<uint8_t>(flags & ~kProcInputHasTarget);
        targetAmount = 0.0f;
    }
}
