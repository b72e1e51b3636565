// What a creature's procedural pose holds for the bodies that pin it: whether its settings let a
// weapon pin it, whether the pose runs, and the one pinned body with its frame, anchor and pull
// values. The solver that bends the pose towards the pin is the procedural-animation
// subsystem's; until it exists the target is only kept (app/seams.h). Main thread.
//
//   if (pose.AllowsPin()) ProceduralPose_SetPinTarget(&pose, {volume, frame, anchor, {1, 1, -9.81f}, body});
//   ProceduralPose_SetPinTarget(&pose, {});   // cleared
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

/// The settings flag that lets a weapon pin the creature.
constexpr uint32_t kProcPoseAllowsPin = 2;

struct ProcPosePinTarget {
    const void* body = nullptr;     // the pinned physics part (its collision client); null: none
    Mat44 frame = Mat44_Identity(); // the part's frame relative to the pinning object
    Vec4 anchor = Vec4_Zero();      // the pin point in the pinning object's space
    float values[3] = {};           // the pull the solver applies (zero while the pose is off)
    int32_t index = -1;             // the part's physics body, -1 none
};

struct ProceduralPose {
    bool AllowsPin() const { return (settingsFlags & kProcPoseAllowsPin) != 0; }

    uint32_t settingsFlags = 0;
    uint8_t enabled = 0;
    ProcPosePinTarget pin;
};

/// The pinned body taken; a target without a body clears it (identity frame, index -1).
void ProceduralPose_SetPinTarget(ProceduralPose* pose, const ProcPosePinTarget& target);
