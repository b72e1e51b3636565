// The weapon-attach joint follow: a weapon's joint kept on the holder's joint it follows, with a
// 0.15 s blend from the old joint's placement when the followed joint changes to one nearby. The
// "SCR_WeaponAttach" script object carries it: its value16 is the joint it places, its data the
// index of the joint to follow, its instance the blend; an active one on an object that is not
// going installs the empty marker update, and the joint-driver pass runs the follow of every
// object's script clients that carry the marker. Main thread.
//
//   SkeletonAttachJoints joints(weaponSkeleton);
//   WeaponAttach_UpdateJoint(holder, &node->blend, *node->followedJoint, node->targetJoint, &joints, dt);
//   goGameObject_UpdateJointDrivers(weaponObject, dt);  // every marked SCR_WeaponAttach on it
#pragma once

#include "core/math/mat44.h"
#include "core/math/quat.h"

#include <cstdint>

struct anmSkeleton;
class goCreature;
class goGameObject;
class goScript;

/// A holder in this state (its state word's bit) leaves the weapon's joint alone.
constexpr uint32_t kWeaponAttachHolderSuspended = 0x40000;
/// A switch blends only between joints this far apart (world units); closer or farther snaps.
constexpr float kWeaponAttachBlendMin = 0.005f;
constexpr float kWeaponAttachBlendMax = 0.75f;
/// 1 / 0.15 s.
constexpr float kWeaponAttachBlendRate = 6.6666665f;

/// The node's blend state, at rest: identity rotation, offset (0, 0, 0, 1), not blending.
struct alignas(16) WeaponAttachBlend {
    Quat rotation = Quat_Identity();
    Vec4 offset = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    float elapsed = 0.0f;
    int32_t lastJoint = -1;
    uint8_t blending = 0;
};

/// The joint world matrices the step reads and writes.
class WeaponAttachJoints {
public:
    virtual ~WeaponAttachJoints() = default;
    virtual Mat44 World(int32_t joint) = 0;
    virtual void SetWorld(int32_t joint, const Mat44& matrix) = 0;
};

/// The weapon object's skeleton, its world matrices brought up to date first.
class SkeletonAttachJoints final : public WeaponAttachJoints {
public:
    explicit SkeletonAttachJoints(anmSkeleton* skeleton);
    Mat44 World(int32_t joint) override;
    void SetWorld(int32_t joint, const Mat44& matrix) override;

private:
    anmSkeleton* skeleton_;
};

/// The target joint placed on the followed joint, or on the blend from the previous one: a
/// switch starts a blend only when no blend runs and the joints lie within (0.005, 0.75) of each
/// other; the blend runs 0.15 s of `step`s. Nothing while the holder is suspended.
void WeaponAttach_UpdateJoint(const goCreature* holder, WeaponAttachBlend* blend, int32_t followed,
                              int16_t target, WeaponAttachJoints* joints, float step);

/// The script object's start: its blend at rest (from the class's instance pool, else 16-byte
/// aligned from the heap; none, no driver), its destroy step, and the marker update when it is
/// active and its object is not going.
void WeaponAttach_Create(goScript* node);
/// Its blend back where it came from.
void WeaponAttach_Destroy(goScript* node);
/// The empty update that marks a weapon-attach joint driver.
void WeaponAttach_Marker(goScript* node);
/// The follow step of every marked weapon-attach script client of the object (its placed and
/// followed joints in the object's skeleton; others are skipped with one log), the holder the
/// object's creature or the first one up its parents; the skeleton's world transforms marked
/// dirty when one ran. Answers whether one ran.
bool goGameObject_UpdateJointDrivers(goGameObject* object, float step);
