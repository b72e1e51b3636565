/*
 * Stamps a heading with the engine frame it was set on, and drops inputs whose stamp has aged, so
 * a setter that stops calling need not clear anything.
 */
#include "anim/proc/proc_anim_inputs.h"

#include "core/system/engine_frame.h"
#include "gameobjects/creatures/go_creature_support.h"

void ProcAnimInputs::SetHeading(float angle, float amount, int32_t source) {
    heading = WrapAngle(angle);
    flags = static_cast<uint8_t>(flags | kProcInputHasHeading);
    headingAmount = amount;
    headingSource = source;
    headingFrame = Engine_FrameNumber();
}

void ProcAnimInputs::ExpireStale() {
    const uint32_t frame = Engine_FrameNumber();
    flags = static_cast<uint8_t>(flags & ~kProcInputPoseOverride);
    // Stamped on frame 10, an input survives frame 11 (difference 1) and goes on 12.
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
