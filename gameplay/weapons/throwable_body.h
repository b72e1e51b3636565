// The physics body of a thrown weapon: the rigid-body client of the weapon's object on its joint
// "PhysicsObject". The weapon reads and writes it through these operations only, so that a body
// is one small adaptor over physics::RigidBodyClient (tests give their own). Main thread, between
// simulation steps.
//
//   ThrowableBody* body = ThrowableBody_Find(object, joint, &storage);
//   if (body != nullptr && body->IsActive()) body->SetLinearVelocity(Vec4_Zero());
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
namespace physics {
class RigidBodyClient;
}

namespace attachment {

class ThrowableBody {
public:
    virtual ~ThrowableBody() = default;
    /// In the physics world.
    virtual bool IsActive() const = 0;
    virtual Mat44 GetWorldMatrix() const = 0;
    virtual void SetWorldMatrix(const Mat44& matrix) = 0;
    virtual void SetPosition(Vec4 position) = 0;
    virtual Vec4 GetLinearVelocity() const = 0;
    virtual void SetLinearVelocity(Vec4 velocity) = 0;
    virtual Vec4 GetAngularVelocity() const = 0;
    virtual void SetAngularVelocity(Vec4 velocity) = 0;
    /// The simulation has put the body to rest.
    virtual bool IsAtRest() const = 0;
    virtual void ClearSleep() = 0;
    // The four values a drop writes, in the order Detach writes them.
    virtual void SetBodyCoefficientA(float value) = 0;  // bounce
    virtual void SetStateCoefficientB(float value) = 0; // spin kept per step
    virtual void SetStateCoefficientA(float value) = 0; // speed kept per step
    virtual void SetBodyCoefficientB(float value) = 0;  // grip
    /// Moved by its object (not simulated); with the motion type updated.
    virtual void SetKinematic(bool on) = 0;
    /// Driven by the object's skeleton; with the motion type updated.
    virtual void SetSkeletonDriven(bool on) = 0;
    /// Writes its pose into the object's node after a step.
    virtual void SetWritesNode(bool on) = 0;
    /// The object's joint the body belongs to.
    virtual int32_t Joint() const = 0;
    /// The body in physics world 0, -1 when it has none there.
    virtual int32_t BodyIndex() const { return -1; }
};

/// The adaptor over a rigid-body client.
class RigidThrowableBody final : public ThrowableBody {
public:
    explicit RigidThrowableBody(physics::RigidBodyClient* client = nullptr) : client_(client) {}
    bool IsActive() const override;
    Mat44 GetWorldMatrix() const override;
    void SetWorldMatrix(const Mat44& matrix) override;
    void SetPosition(Vec4 position) override;
    Vec4 GetLinearVelocity() const override;
    void SetLinearVelocity(Vec4 velocity) override;
    Vec4 GetAngularVelocity() const override;
    void SetAngularVelocity(Vec4 velocity) override;
    bool IsAtRest() const override;
    void ClearSleep() override;
    void SetBodyCoefficientA(float value) override;
    void SetStateCoefficientB(float value) override;
    void SetStateCoefficientA(float value) override;
    void SetBodyCoefficientB(float value) override;
    void SetKinematic(bool on) override;
    void SetSkeletonDriven(bool on) override;
    void SetWritesNode(bool on) override;
    int32_t Joint() const override;
    int32_t BodyIndex() const override;
    physics::RigidBodyClient* Client() const { return client_; }

private:
    physics::RigidBodyClient* client_;
};

/// A held item's rigid bodies held (fixed, driven by the skeleton): in physics world 0 when
/// `inWorld` (the thrown weapon keeps them on the item until it lets go; StartFalling frees
/// them), else out of it.
void ThrowableBody_PrepareHeld(goGameObject* item, bool inWorld);

/// The body of the object on the joint (the rigid-body client whose bone it is), kept in
/// `storage`; null without one (joint -1: none). A finder installed with
/// ThrowableBody_InstallFinder answers instead, whatever the joint.
ThrowableBody* ThrowableBody_Find(goGameObject* object, int32_t joint, RigidThrowableBody* storage);
using ThrowableBodyFinder = ThrowableBody* (*)(goGameObject* object, int32_t joint);
/// Null restores the rigid-body search.
void ThrowableBody_InstallFinder(ThrowableBodyFinder finder);

} // namespace attachment
