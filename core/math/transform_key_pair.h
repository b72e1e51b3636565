// TransformKeyPair: the previous and the current rigid transform of something that moves in
// steps (a joint, an anchor frame), evaluated in between by slerp and lerp. Plain data, one
// owner thread.
//
//   TransformKeyPair keys;
//   keys.Reset();
//   keys.SetTarget(worldAtLastStep);
//   keys.SetTarget(worldNow);
//   Mat44 halfway;
//   keys.Evaluate(&halfway, 0.5f);
#pragma once

#include "core/math/quat.h"

struct alignas(16) TransformKeyPair {
    Quat previousRotation;
    Quat currentRotation;
    Vec4 previousPosition; // w 1
    Vec4 currentPosition;
    Vec4 previousScale;
    Vec4 currentScale;
    int32_t flags; // not 0: Evaluate answers the inverse transform

    /// Identity rotations, positions (0, 0, 0, 1), scales 1, flags -2.
    void Reset();
    /// The current keys move to the previous ones; the new keys come from m: its translation
    /// row, the length of its y axis as the scale (0 below the smallest normal), and the
    /// rotation of m orthonormalised. Flags become 0.
    void SetTarget(const Mat44& m);
    /// The current keys copied over the previous ones.
    void ShiftToPrevious();
    /// The transform at t (0 previous, 1 current): normalised slerp of the rotations, rows
    /// scaled by the lerped scale, lerped position; its affine inverse when flags is not 0.
    Mat44* Evaluate(Mat44* out, float t) const;
    /// Evaluate(t) · m.
    Mat44* Evaluate(Mat44* out, float t, const Mat44& m) const;
};
static_assert(sizeof(TransformKeyPair) == 112);
