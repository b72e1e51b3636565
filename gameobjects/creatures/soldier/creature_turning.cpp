/*
 * Turning only stores a wanted yaw in the soldier's motion record; nothing here rotates the
 * creature. TurnTowards eases from the current facing and yields to a target already stamped this
 * frame, while TurnToDirectionNow overwrites one. Creatures that are not soldiers, or have no
 * motion record, get no target. Joint sets act on the skeleton at once and leave their asset index
 * behind, so a set can be applied again by number.
 */
#include "gameobjects/creatures/soldier/creature_turning.h"

#include "core/system/engine_frame.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

/// The object's own time scale times those it inherits, times its time group's frame step: the
/// frames of 1/60 s that pass for it are 60 times this.
float ObjectTimeScale(const goGameObject* object) {
    if (object == nullptr) return FrameClock_TimeGroupStep(0);
    // The inherited-scale call also fills in the group, so it has to run before the group's step
    // is read.
    uint32_t group = 0;
    const float x = object->timeScale * goGameObject_InheritedTimeScale(object, &group);
    return x * FrameClock_TimeGroupStep(group);
}

// The flag and frame number are written together because TurnTowards honours the target only while
// both match. The yaw must arrive already wrapped.
void SetTarget(CreatureTurnState* turn, float yaw) {
    turn->targetYaw = yaw;
    turn->flags |= kTurnTargetThisFrame;
    turn->values[0] = turn->values[1] = 0;
    turn->frame = Engine_FrameNumber();
}

} // namespace

float Turn_WrapAngle(float x) {
    const float shifted = x + kPi;
    // The floor also handles negatives: 3.5 gives -2.783, and -4 gives 2.283.
    return shifted - std::floor(shifted / kTwoPi) * kTwoPi - kPi;
}

float Turn_Yaw(float x, float z) {
    // Yaw 0 faces -z and +x is -pi/2; the vector's length does not matter.
    return std::atan2(-x, -z);
}

void goSoldier::TurnTowards(const Vec4& direction, float blend) {
    // 1-4. One target a frame; k makes the turn the same at any frame rate.
    if (motionRecord == nullptr) return;
    CreatureTurnState& turn = motionRecord->turn;
    // A target stamped in an earlier frame no longer holds, whoever clears the bit.
    if ((turn.flags & kTurnTargetThisFrame) != 0 && turn.frame == Engine_FrameNumber()) return;
    Vec4 facing;
    GetFacing(&facing);
    const float a = Turn_Yaw(Vec4_GetX(facing), Vec4_GetZ(facing));
    const float b = Turn_Yaw(Vec4_GetX(direction), Vec4_GetZ(direction));
    const float keep = 1.0f - blend;
    // With blend 0.2, a 1/60 s step gives k = 0.8 and closes 20% of the gap; a 1/30 s step gives
    // 0.64 and closes 36%, the same as two short steps. Blend 1 is handled apart because pow(0, 0)
    // is 1, which would stop the turn when time stands still.
    const float k = keep == 0.0f ? 0.0f : std::pow(keep, 60.0f * ObjectTimeScale(gameObject));
    // Wrapping the difference picks the shorter way round: from 3.0 to -3.0 it is +0.283, not -6.
    // The outer wrap brings the sum back into range.
    SetTarget(&turn, Turn_WrapAngle(a + Turn_WrapAngle(b - a) * (1.0f - k)));
}

// The blend affects only the pose, never the yaw, which is set in full. A pose blend held by
// kPoseBlendKeep stays, but the target is still replaced.
void goCreature::TurnToDirectionNow(const Vec4& direction, float blend) {
    if ((poseBlendFlags & kPoseBlendKeep) == 0) {
        poseBlend[0] = blend;
        poseBlend[1] = kTurnNowBlendRate;
        if (blend == 1.0f) poseBlendFlags |= kPoseBlendFull;
    }
    auto* soldier = dynamic_cast<goSoldier*>(this);
    if (soldier == nullptr || soldier->motionRecord == nullptr) return;
    // atan2 can return +pi, which the wrap turns into -pi to keep the range half-open.
    SetTarget(&soldier->motionRecord->turn,
              Turn_WrapAngle(Turn_Yaw(Vec4_GetX(direction), Vec4_GetZ(direction))));
}

void goCreature::SetTurnOption() {
    auto* soldier = dynamic_cast<goSoldier*>(this);
    if (soldier != nullptr && soldier->motionRecord != nullptr)
        soldier->motionRecord->turn.options |= kTurnOption;
}

void goCreature::ClearTurnOption() {
    auto* soldier = dynamic_cast<goSoldier*>(this);
    if (soldier != nullptr && soldier->motionRecord != nullptr)
        soldier->motionRecord->turn.options &= uint8_t(~kTurnOption);
}

void goCreature::AdvanceAnimationNodes(float dt) {
    anmClient_AdvanceManually(gameObject, dt);
}

void goCreature::DisableRagdollBodies() {
    goCreature_SetRagdollBodiesEnabled(gameObject, false);
}

void goCreature::EnableRagdollBodies() {
    goCreature_SetRagdollBodiesEnabled(gameObject, true);
}

void goCreature::ApplyJointVisibilitySet(const JointVisibilityOverlay* set) {
    if (set == nullptr) {
        // Only the record of a current set is dropped; joints keep the visibility they have.
        jointVisibilitySet = -1;
        return;
    }
    anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    // The entries are read only where they lie in the set's data block.
    uint32_t count = 0;
    const JointVisibilityEntry* entries = Creature_DataView(set).Elements(set->Joints, &count);
    // Without a skeleton no joint changes, yet the set's index is still recorded below.
    for (uint32_t i = 0; skeleton != nullptr && i < count; ++i) {
        const JointVisibilityEntry& entry = entries[i];
        const int32_t joint = anmSkeleton_FindJointByHash(skeleton, entry.JointName);
        if (joint < 0) continue;
        switch (entry.Status) {
        case kJointVisibilityHide:
            anmSkeleton_SetJointOwnVisibility(skeleton, joint, false);
            anmSkeleton_PropagateJointVisibility(skeleton, joint);
            break;
        case kJointVisibilityShow:
            // Tested before the joint is shown, so the skeleton is marked only when bit 0 was
            // clear.
            if ((anmSkeleton_GetJointVisibility(skeleton, joint) & 1u) == 0)
                anmSkeleton_MarkWorldDirty(skeleton);
            anmSkeleton_SetJointOwnVisibility(skeleton, joint, true);
            anmSkeleton_PropagateJointVisibility(skeleton, joint);
            break;
        case kJointVisibilityToggle: {
            // Bits 0x43 hide the joint, while a partial 0x41 shows it; on a hidden skeleton a
            // toggle always shows.
            const bool allSet =
                (anmSkeleton_GetJointVisibility(skeleton, joint) & kJointVisibleBits) == kJointVisibleBits;
            anmSkeleton_SetJointOwnVisibility(skeleton, joint, anmSkeleton_IsHidden(skeleton) || !allSet);
            anmSkeleton_PropagateJointVisibility(skeleton, joint);
            break;
        }
        default:
            break;
        }
    }
    jointVisibilitySet =
        int32_t(wadContext::GetAssetIndex(objectDataContext, set, int32_t(kJointVisibilitySetAssetType)));
}

void goCreature::ApplyJointVisibilitySetByIndex(int32_t index) {
    // A negative index means no set, and the current one stays recorded.
    if (index < 0) return;
    const auto* set = static_cast<const JointVisibilityOverlay*>(wadContext::GetAssetOfType(
        objectDataContext, int32_t(kJointVisibilitySetAssetType), uint32_t(index)));
    // An index outside the data context's sets (a corrupt save) applies nothing.
    if (set != nullptr) ApplyJointVisibilitySet(set);
}

void goSoldier_SetMood(goSoldier* soldier, uint32_t mask) {
    if (soldier == nullptr) return;
    const uint32_t old = soldier->moodMask;
    // Stored before the request runs, so a move that reads the mood sees the new mask.
    soldier->moodMask = mask;
    if (old != mask) msMoveRequest_Execute(soldier, kMoodMoveSelector);
}

bool goSoldier_GetMoodMask(const void* controller, uint32_t* mask) {
    const auto* soldier =
        dynamic_cast<const goSoldier*>(static_cast<const goGameObjectController*>(controller));
    if (soldier == nullptr || mask == nullptr) return false;
    *mask = soldier->moodMask;
    return true;
}
