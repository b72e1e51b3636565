// The snap joint: pins a child joint of one object to a point in the frame of a parent joint of
// another (a drawn bow string's nock following the hand) and, when the child carries a bow
// string, bends the string's chain of joints through that point. SnapJointController does the
// work for the pickup feature of type 54 here and for the script node that tweens its weight.
// Nothing is reported when a creature, object or joint is missing: the snap stays unresolved
// (the feature retries every frame) or the string is left as animated. Game thread, between
// animation updates.
//
//   SnapJointController snap;
//   snap.control = control;
//   if (snap.Resolve(soldier)) { snap.weight = 0.5f; snap.Apply(); }
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameplay/pickups/pickup_feature.h"

#include <cstdint>

class goSoldier;
struct anmSkeleton;
namespace dc {
struct tSnapJoint;
struct tSnapJointControl;
struct tBowString;
struct tSnapJointFeature;
} // namespace dc

namespace pickup {

constexpr uint8_t kFeatureSnapJoint = 54;
/// The longest bow string followed; a longer one is left as animated (logged once).
constexpr int32_t kSnapStringCapacity = 32;

/// An object (GameObjectId) and one of its skeleton's joints (-1 none).
struct SnapJointTarget {
    uint64_t object = 0;
    int16_t joint = -1;
};

class SnapJointController {
public:
    /// Parent joint, then child joint, then the string; resolved only when both joints are found.
    bool Resolve(goSoldier* soldier);
    /// Pins the child joint (weight clamped to 0-1, its rotation kept) and lays the string; nothing
    /// unless resolved and both objects still exist.
    void Apply();

    /// The soldier (or, with UseTarget, its move system's target), or its attached object named
    /// SubObjectName, and the joint named JointName of that object's skeleton.
    static bool FindSnapJoint(goSoldier* soldier, const dc::tSnapJoint& spec, SnapJointTarget* out);
    /// The string's joints in the child skeleton and the two anchors (the parents of the joints
    /// either side of the middle one); no string when a name, an anchor or the room is missing.
    void ResolveBowString();
    /// The same in a given skeleton (the child's).
    void ResolveBowStringIn(anmSkeleton* skeleton);
    /// The string through the snap point s: the curve layout, or the targeting layout for more
    /// than 8 joints (shorter targeting strings stay as animated).
    void LayBowString(anmSkeleton* skeleton, Vec4 s);

    /// The control record, read only when it lies whole in its package.
    const dc::tSnapJointControl* control = nullptr;
    uint64_t owner = 0;
    SnapJointTarget parent;
    SnapJointTarget child;
    int16_t stringJoints[kSnapStringCapacity] = {};
    int16_t anchorA = -1;
    int16_t anchorC = -1;
    float weight = 1.0f;
    int32_t stringJointCount = 0;
    bool resolved = false;
    bool targeting = false; // the string's IsTargeting, read when it resolved
};

class SnapJointFeature final : public PickupFeature {
public:
    SnapJointFeature(uint64_t creature, const dc::tSnapJointFeature* definition);
    /// A fresh snap for the creature with the definition's control; tries to resolve once.
    bool Activate() override;
    /// Applies when resolved, else resolves again; 1.
    int32_t Update(int32_t state) override;

    uint64_t creature;
    const dc::tSnapJointFeature* definition;
    SnapJointController snap;
};

} // namespace pickup
