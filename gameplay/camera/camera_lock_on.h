// Lock-on framing: while the player is locked on a creature, the game camera keeps that
// creature's back joint within a few degrees of the view centre. A new target blends in along a
// curve (or straight, when the lock button took it); after the blend the view turns only when
// the target leaves a 3-10 degree cone. The blender runs it after the control update, directly
// on the view angles. Main thread.
//
//   camera::LockOnFraming framing;                          // one per blender
//   framing.Update(&frame, &control, &cameraMatrix, input); // after ControlState::Update
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

namespace camera {

struct Frame;
class ControlState;

/// What the framing asks of the locked creature: a joint by name (−1: none) and a joint's world
/// position (−1: the creature's camera-target point). Unset answers find nothing.
struct LockOnAnswers {
    int16_t (*findJoint)(const void* creature, const char* name) = nullptr;
    bool (*jointPoint)(const void* creature, int16_t joint, Vec4* out) = nullptr;
};
LockOnAnswers& LockOn_Answers();

/// The frame's lock-on facts.
struct LockOnInput {
    bool Active = false;           // the player's lock-on, with the user's setting and the global switch
    const void* Target = nullptr;  // the move system's target creature
    bool ButtonHeld = false;       // the lock button (button 0)
    float LockValue = 0.0f;
    Vec4 PlayerPosition = Vec4_Zero();
    float Dt = 0.0f;
};

class LockOnFraming {
public:
    const void* Target = nullptr;
    Vec4 StartPoint = Vec4_Zero();
    Vec4 CurveOffset = Vec4_Zero();
    Vec4 CurveAxis = Vec4_Zero();
    float BlendLeft = 0.0f;
    float BlendTime = 0.0f;
    int16_t Joint = -1;
    bool Initialised = false;
    bool CurveReady = false;
    bool ButtonMode = false;

    /// Steps 1-6 on the frame's view angles, the control state and the camera matrix; nothing
    /// (the target dropped) without an active lock-on or while the orbit yaw is constrained.
    void Update(Frame* frame, ControlState* control, Mat44* cameraMatrix, const LockOnInput& input);
    /// The threshold cone (degrees) for a direction from the player: 3 to 10 by how far to the side.
    static float Threshold(float sideFactor);
};

} // namespace camera
