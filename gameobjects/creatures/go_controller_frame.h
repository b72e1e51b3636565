// What a pad controller keeps from frame to frame beside its control values: per-channel hold,
// press and double-tap timers, the three activity meters, the touch-surface swipe detector and
// the reference-frame flags. ws::Controller::Update runs these steps once a frame. Main thread.
//
//   ws::ControllerTuning_Set(tuning);                 // from the game's tuning data
//   controller.Update(dt);                            // the player controller, once a frame
//   if (controller.Frame().doubleTapBits & (1u << 6)) ...
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

namespace ws {

constexpr int32_t kControllerChannels = 32;

// ControllerFrame::flags.
enum : uint32_t {
    kFrameMetersOn = 1,
    kFrameResetBlend = 4,
    kFrameInvertUp = 8,
    kFrameKeepReference = 16,
    kFrameTouchActive = 32,
};

/// The input tuning values of the game's tuning data.
struct ControllerTuning {
    float doubleTapWindow = 0;
    float analogPressThreshold = 0;
    float stickRotationDecay = 0;
    float secondStickDecay = 0;
    float mashDecay = 0;
    float yawBlendThreshold = 0; // degrees
    float yawStep = 0;           // degrees
};
const ControllerTuning& ControllerTuning_Get();
void ControllerTuning_Set(const ControllerTuning& tuning);

/// Swipe codes.
enum : uint8_t { kSwipeNone = 0, kSwipeLeft = 35, kSwipeRight = 36, kSwipeDown = 37, kSwipeUp = 38 };

/// A straight stroke on the touch surface, read from its samples.
struct SwipeDetector {
    uint32_t count = 0;
    float elapsed = 0;
    float start[2] = {};
    float last[2] = {};
    double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;

    /// One touch sample (0.016 s); the swipe code on a release that ends a stroke, else 0.
    uint8_t Sample(bool touching, float x, float y);
};

struct ControllerFrame {
    float heldTime[kControllerChannels];
    float pressureTime[kControllerChannels];
    float sincePressTime[kControllerChannels];
    uint32_t doubleTapBits;
    uint32_t downBits;     // down and enabled this frame
    uint32_t previousBits; // last frame's
    float stickRotationMeter;
    float secondStickMeter;
    float mashMeter;
    uint32_t lastMashBits;
    float sinceMashPress;
    float lastLeft[2];
    float lastRight[2];
    SwipeDetector swipe;
    uint8_t swipeCode;
    Mat44 referenceMatrix;
    float blendCount;
    uint32_t flags;
    Mat44 camera; // rows as the camera gives them: x side, y up, z back, position
    float storedUp[3];
    float storedYaw; // the left stick's heading at the last snap, degrees
    float stickDirection[2][3];
    float stickMagnitude[2];
    uint8_t steeringKind; // 1: the left stick steers relative to `controlledMatrix`
    float steeringAngle;  // degrees
    Mat44 controlledMatrix;
    Mat44 target;      // TargetFrame of `targetKey`
    Vec4 targetKey[3]; // the signed up, camera rows 0 and 2 (x, y and z of each)
    bool targetValid;

    /// Timers, meters and swipe at zero, `sincePressTime` at -1, the reference at identity.
    void Reset();
    /// Step 5 of the update: `down` the buttons down and enabled, `values` the pad's 32 channels,
    /// of which those outside `enabled` read their neutral value (PadInputState::GetValue's).
    void UpdateButtonTimers(uint32_t down, const uint32_t values[kControllerChannels], float dt,
                            const ControllerTuning& tuning, uint32_t enabled = ~0u);
    /// Sticks as (x, y) in -1..1; a press is a bit of `downBits` not in `previousBits`.
    void UpdateMeters(const float left[2], const float right[2], float dt, const ControllerTuning& tuning);
    /// Step 3: the reference frame from `camera` and the up vector (negated with flag 8), its
    /// blend while a count is pending and the left stick is deflected, else a snap; then the stick
    /// directions. `leftHeading` is the left stick's angle in degrees.
    void UpdateReference(const float up[3], const float left[2], const float right[2], float leftHeading,
                         bool invertRight, const ControllerTuning& tuning);
    /// The frame the reference turns toward: up and the camera's horizontal forward.
    Mat44 TargetFrame(const float up[3]) const;
};

} // namespace ws
