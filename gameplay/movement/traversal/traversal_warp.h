// What traversal scripts hand the movement code of a creature: the motion warp request (a
// velocity held for a time and a target yaw) and the traversal probe record the scripts aim
// with (the ledge, its normal, the jump). A creature's traversal controller holds one of each.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

// MotionWarp request flags.
constexpr uint8_t kMotionWarpYawRequested = 0x20;
constexpr uint8_t kMotionWarpForcedLocomotion = 0x80;
// MotionWarp second flags.
constexpr uint8_t kMotionWarpForcedArmed = 0x1;

/// The warp request of a creature's traversal controller: the movement code moves the creature
/// by the velocity for the warp time and turns it to the target yaw.
struct MotionWarp {
    Vec4 translationVelocity;
    float warpTime;
    float targetYaw;
    float yawBlendTime;
    int32_t yawMode;
    uint32_t yawStamp;
    uint8_t requestFlags;
    uint8_t secondFlags;
};

/// A next link of a traverse path: its transform relative to the path object and its link id.
struct TraversalPathChoice {
    Mat44 transform;
    uint64_t linkId;
};
constexpr int32_t kTraversalPathChoices = 8;

/// The creature's traversal probe record ("GetTraversalInfo").
struct TraversalInfo {
    Vec4 LedgePosition;
    Vec4 LedgeNormal;
    Vec4 JumpDirection;
    float JumpDistance;
    float JumpHeight;
    TraversalPathChoice choices[kTraversalPathChoices];
    int32_t choiceCount; // another module's count: read as min(count, 8), never below 0
};
