/*
 * Carries the thrown weapon's physics operations over to a rigid-body client, and finds or
 * prepares such clients on an object. ThrowableBody_Find walks the object's physics clients and
 * wraps the one on the wanted joint in storage the caller supplies. Operations on simulated state
 * pass through IsActive first, while those that set flags or modes on the client itself need only
 * a client, so they also work before the body enters the world. An installed finder replaces the
 * search for every caller.
 */
#include "gameplay/weapons/throwable_body.h"

#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"

namespace attachment {

namespace {
// Null means the search over the object's own clients is used.
ThrowableBodyFinder g_finder = nullptr;
} // namespace

// Every record of the body lives in the physics world: out of it, reads answer neutral values and
// writes do nothing.

bool RigidThrowableBody::IsActive() const {
    // InWorld alone is not enough: the client must also have its state record, since the reads and
    // writes below depend on it.
    return client_ != nullptr && client_->InWorld() && client_->State() != nullptr;
}
Mat44 RigidThrowableBody::GetWorldMatrix() const {
    return IsActive() ? client_->GetWorldMatrix() : Mat44_Identity();
}
void RigidThrowableBody::SetWorldMatrix(const Mat44& matrix) {
    if (IsActive()) client_->SetWorldMatrix(matrix);
}
void RigidThrowableBody::SetPosition(Vec4 position) {
    if (IsActive()) client_->SetPosition(position);
}
Vec4 RigidThrowableBody::GetLinearVelocity() const {
    return IsActive() ? client_->GetLinearVelocity() : Vec4_Zero();
}
void RigidThrowableBody::SetLinearVelocity(Vec4 velocity) {
    if (IsActive()) client_->SetLinearVelocity(velocity);
}
Vec4 RigidThrowableBody::GetAngularVelocity() const {
    return IsActive() ? client_->GetAngularVelocity() : Vec4_Zero();
}
void RigidThrowableBody::SetAngularVelocity(Vec4 velocity) {
    if (IsActive()) client_->SetAngularVelocity(velocity);
}
// False out of the world, so a body that is not simulated never passes for one that has come to
// rest.
bool RigidThrowableBody::IsAtRest() const {
    return IsActive() && client_->IsSleeping();
}
void RigidThrowableBody::ClearSleep() {
    if (client_ != nullptr) client_->ClearSleep();
}
// The letters do not pair up by kind: body A is restitution and body B friction, while state A is
// linear damping and state B angular damping.
void RigidThrowableBody::SetBodyCoefficientA(float value) {
    if (IsActive()) client_->SetRestitution(value);
}
void RigidThrowableBody::SetStateCoefficientB(float value) {
    if (IsActive()) client_->SetAngularDamping(value);
}
void RigidThrowableBody::SetStateCoefficientA(float value) {
    if (IsActive()) client_->SetLinearDamping(value);
}
void RigidThrowableBody::SetBodyCoefficientB(float value) {
    if (IsActive()) client_->SetFriction(value);
}
// Needs no active body, so the mode can be set before the client enters the world, as
// ThrowableBody_PrepareHeld does with the client directly.
void RigidThrowableBody::SetKinematic(bool on) {
    if (client_ != nullptr) client_->SetHeld(on);
}
void RigidThrowableBody::SetSkeletonDriven(bool on) {
    // Also lets go of a followed animation, with the motion type updated.
    if (client_ != nullptr) client_->SetAnimationDriven(on);
}
void RigidThrowableBody::SetWritesNode(bool on) {
    if (client_ == nullptr) return;
    // Changes only the one bit and keeps the other client flags; the cast narrows the promoted
    // integer back to the flag byte.
    client_->clientFlags = static_cast<uint8_t>(on ? client_->clientFlags | physics::kBodyWritesNode
                                                   : client_->clientFlags & ~physics::kBodyWritesNode);
}
// The same id that ThrowableBody_Find matches against, available even out of the world, unlike
// BodyIndex.
int32_t RigidThrowableBody::Joint() const {
    return client_ != nullptr ? client_->rigidBodyId : -1;
}

int32_t RigidThrowableBody::BodyIndex() const {
    return client_ != nullptr && client_->InWorld() ? client_->bodyIndex : -1;
}

void ThrowableBody_PrepareHeld(goGameObject* item, bool inWorld) {
    if (item == nullptr) return;
    bool any = false;
    for (goClient* c = item->FirstClient(physics::kPhysicsServerId); c != nullptr; c = c->objectLink)
        if (physics::RigidBodyClient* rb = physics::RigidBodyClient_Of(c); rb != nullptr) {
            // Fixed before it enters: a pooled item taken back into a hand must not fall from it.
            rb->SetHeld(true);
            rb->SetAnimationDriven(true);
            any = true;
        }
    // An item without rigid bodies is left alone, so its other physics clients are not switched on
    // or off.
    if (!any) return;
    if (inWorld)
        goGameObject_EnableClientType(item, physics::kPhysicsServerId, true, false);
    else
        goGameObject_DisableClientType(item, physics::kPhysicsServerId, true, false);
}

// The result points into the caller's storage, so it is valid only as long as that storage lives
// and is not reused for another search.
ThrowableBody* ThrowableBody_Find(goGameObject* object, int32_t joint, RigidThrowableBody* storage) {
    if (object == nullptr) return nullptr;
    // The finder's answer is final, even when null, and the storage is not touched.
    if (g_finder != nullptr) return g_finder(object, joint);
    if (joint < 0) return nullptr;
    for (goClient* c = object->FirstClient(physics::kPhysicsServerId); c != nullptr; c = c->objectLink)
        if (physics::RigidBodyClient* rb = physics::RigidBodyClient_Of(c);
            rb != nullptr && rb->rigidBodyId == joint) {
            *storage = RigidThrowableBody(rb);
            return storage;
        }
    return nullptr;
}

void ThrowableBody_InstallFinder(ThrowableBodyFinder finder) {
    g_finder = finder;
}

} // namespace attachment
