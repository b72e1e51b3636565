// A pin between two bodies of one physics world: the pin's frame in each body's space, its limits
// and whether the two bodies stop colliding, with the world joint made from it (a shoulder joint:
// the anchors held together, a cone of two swing limits about the frame's second and third axes
// and a twist about its first). The record can be filled and copied while no joint exists; a
// joint is made by Create and destroyed by Release, by the destructor or by the world when one of
// its bodies leaves it (the id then -1). Game thread.
//
//   physics::PhysicsPin pin;
//   pin.SetFromWorld(pinWorld, PhysicsPin::BodyWorldMatrix(world, a), PhysicsPin::BodyWorldMatrix(world, b));
//   pin.Create(world, a, b);
//   pin.Release();
#pragma once

#include "engine/physics/physicsworld.h"

#include "core/math/mat44.h"

#include <cfloat>
#include <cstdint>

namespace physics {

/// A limit that leaves its row free.
constexpr float kPinNoLimit = FLT_MAX;

class PhysicsPin final : public JointOwner {
public:
    PhysicsPin() = default;
    ~PhysicsPin() { Release(); }
    PhysicsPin(const PhysicsPin&) = delete;
    PhysicsPin& operator=(const PhysicsPin&) = delete;

    /// The record of `from` (frames, limits, collision flag); a joint this pin holds is moved to
    /// the new frames and limits, and keeps its bodies.
    void Assign(const PhysicsPin& from);
    /// The frames from the world frames of the pin and of the two bodies.
    void SetFromWorld(const Mat44& pinWorld, const Mat44& bodyWorldA, const Mat44& bodyWorldB);
    /// The joint between the two bodies of the world from the record (any held one released
    /// first); false, with no joint, for a missing body, one body twice, limits the joint cannot
    /// take or a full joint pool. With the collision flag the pair stops colliding.
    bool Create(PhysicsWorldHandle world, uint32_t bodyA, uint32_t bodyB);
    /// The joint destroyed and the pair colliding again; nothing without a joint.
    void Release();
    bool HasJoint() const { return jointId != kInvalidJointId; }
    /// A body's world frame from its rigid state (identity for a missing body).
    static Mat44 BodyWorldMatrix(PhysicsWorldHandle world, uint32_t body);

    bool DisablesCollision() const override { return disableCollision != 0; }
    void SetJointId(int32_t id) override;

    Mat44 frameA = Mat44_Identity(); // the pin in body A's space: axes in rows 0-2, anchor row 3
    Mat44 frameB = Mat44_Identity();
    // Radians: swings about the frame's second and third axes, then the twist below and above
    // about its first; a value past a half turn leaves its row free.
    float limits[4] = {kPinNoLimit, kPinNoLimit, kPinNoLimit, kPinNoLimit};
    uint8_t disableCollision = 0;
    int32_t jointId = kInvalidJointId;
    PhysicsWorldHandle world = nullptr;
    uint32_t bodyA = 0, bodyB = 0;

private:
    /// The joint's frames and limits from the record; false when the limits are refused.
    bool Fill(KnmJoint* joint) const;
};

} // namespace physics
