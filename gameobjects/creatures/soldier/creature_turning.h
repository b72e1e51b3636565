// What a creature offers the animation, AI and script code to turn and pose it: turning toward a
// direction (one target per frame, frame-rate independent), turning at once, the creature's
// animation nodes advanced by hand, its ragdoll bodies switched off and on, joints shown and
// hidden by named joint sets, and its mood bits (a changed mood runs move request 110). Main
// thread.
//
//   soldier->TurnTowards(toTarget, 0.2f);     // a later call in the same frame changes nothing
//   goSoldier_SetMood(soldier, soldier->moodMask | calmBits);
#pragma once

#include "framework/schema/storage.h"

#include <cstdint>

class goSoldier;
class goCreature;

/// The turning state of a creature's motion record.
struct CreatureTurnState {
    float targetYaw = 0.0f; // radians in [-pi, pi)
    uint32_t values[2] = {0, 0};
    uint32_t frame = 0;  // the engine frame the target was set in
    uint8_t flags = 0;   // kTurnTargetThisFrame
    uint8_t options = 0; // kTurnOption
};
/// Bit 5 of the turning flag byte: a target was set in the frame of the stamp.
constexpr uint8_t kTurnTargetThisFrame = 0x20;
/// Bit 1 of the second turning byte: the turning option.
constexpr uint8_t kTurnOption = 0x02;
/// goBase pose-blend flag byte bits: 5 keeps TurnToDirectionNow's blend, 1 a full blend.
constexpr uint8_t kPoseBlendKeep = 0x20;
constexpr uint8_t kPoseBlendFull = 0x02;
/// The second pose-blend float TurnToDirectionNow writes (10/9).
constexpr float kTurnNowBlendRate = 1.1111f;

/// x wrapped into [-pi, pi): + pi, - floor(x / 2pi) × 2pi, - pi.
float Turn_WrapAngle(float x);
/// The yaw of a direction: atan2(-x, -z).
float Turn_Yaw(float x, float z);

/// The move request selector a changed mood runs.
constexpr int32_t kMoodMoveSelector = 110;
/// Sets the mood mask; when it changed, a move request with selector 110 and no target runs.
void goSoldier_SetMood(goSoldier* soldier, uint32_t mask);
/// The mood mask of a soldier controller; false for any other controller.
bool goSoldier_GetMoodMask(const void* controller, uint32_t* mask);

/// A joint visibility set (a package's overlay asset, which the script nodes' overlay action names
/// too): an array of 16-byte entries {status, joint name hash}, read only where it lies in its
/// package's data.
struct JointVisibilityEntry {
    uint8_t Status; // kJointVisibility* (the script nodes' eJointStatus)
    uint64_t JointName;
};
static_assert(sizeof(JointVisibilityEntry) == 16);
struct JointVisibilityOverlay {
    dc::Array<JointVisibilityEntry> Joints;
};
static_assert(sizeof(JointVisibilityOverlay) == 12);
constexpr uint8_t kJointVisibilityHide = 0;
constexpr uint8_t kJointVisibilityShow = 1;
constexpr uint8_t kJointVisibilityToggle = 2;
/// The asset type of joint visibility sets in a package.
constexpr uint32_t kJointVisibilitySetAssetType = 0;
/// A joint's bits: a toggle shows it unless all are set (or the skeleton's flag 0x800 is).
constexpr uint8_t kJointVisibleBits = 0x43;
