// The boat's body as the physics clients hold it: the object's first rigid-body client and its
// rigid state in world 0, casts through the world queries with the object left out.
#include "gameplay/vehicles/boat_host.h"

#include "core/math/quat.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_game_object.h"

#include <new>

namespace tb {

namespace {

// Adapts the first rigid-body client found on a game object to the BoatBody interface. The create
// function walks the object's physics clients and wraps the first one that converts; from then on
// the wrapper asks that client for its rigid state in each call instead of keeping a pointer to
// it. A null state means the body is not in the world: pose and velocity then read as identity and
// zero, and writes to them are dropped.
physics::RigidBodyClient* FirstRigidBody(goGameObject* object) {
    for (goClient* c = object->FirstClient(physics::kPhysicsServerId); c != nullptr; c = c->objectLink)
        if (physics::RigidBodyClient* rb = physics::RigidBodyClient_Of(c)) return rb;
    return nullptr;
}

class RigidBoatBody final : public BoatBody {
public:
    RigidBoatBody(goGameObject* object, physics::RigidBodyClient* rb) : object_(object), rb_(rb) {}

    bool InWorld() const override { return rb_->State() != nullptr; }
    Mat44 WorldMatrix() const override { return InWorld() ? rb_->GetWorldMatrix() : Mat44_Identity(); }
    void SetPose(const Mat44& m) override {
        KnmRigidState* s = rb_->State();
        if (s == nullptr) return;
        // The matrix gives a whole world position, so it goes into the local part with the cell at
        // zero, and NormalizeCell then settles the pair. With the old cell left in place, the new
        // position would be added to it.
        s->m_position.m_cell = {0, 0, 0, 0};
        s->m_position.m_local = {Vec4_GetLane(m.r[3], 0), Vec4_GetLane(m.r[3], 1), Vec4_GetLane(m.r[3], 2)};
        s->NormalizeCell();
        s->m_orientation.m = Quat_FromMatrix(m).v.m;
    }
    V3 LinearVelocity() const override {
        const KnmRigidState* s = rb_->State();
        return s != nullptr ? V3{s->m_linearVelocity.x, s->m_linearVelocity.y, s->m_linearVelocity.z} : V3{};
    }
    void SetVelocities(V3 linear, V3 angular) override {
        KnmRigidState* s = rb_->State();
        if (s == nullptr) return;
        s->m_linearVelocity = {linear.x, linear.y, linear.z};
        s->m_angularVelocity = {angular.x, angular.y, angular.z};
    }
    void SetFixed(bool on) override {
        // A repeated request stops here and does not reach the physics world. A request made out
        // of the world is not remembered either, so it has to be made again once the body is in.
        if (!InWorld() || on == fixed_) return;
        fixed_ = on;
        // Releasing computes the motion kind from the body's present state; no earlier kind is
        // saved to go back to.
        const uint32_t kind =
            on ? KnmMotionKindFromType(kKnmMotionTypeFixed) : rb_->ComputeMotionKind(rb_->State());
        physics::PhysicsWorld::SetMotionType(physics::GetWorld(0), static_cast<uint32_t>(rb_->bodyIndex),
                                             kind);
    }
    void SetKeyframed(bool on) override { rb_->SetKeyframed(on); }
    void SetVehicleControl(bool on) override {
        KnmRigidState* s = rb_->State();
        if (on) {
            rb_->motionFlags = static_cast<uint8_t>(rb_->motionFlags & ~physics::kBodyExtraGravity);
            rb_->clientFlags = static_cast<uint8_t>(rb_->clientFlags & ~physics::kBodySleepAllowed);
            if (s != nullptr) {
                // The state has its own sleep flag beside the client's, so both are changed. Wake
                // is needed as well, because forbidding sleep does not rouse a body that is
                // already asleep.
                s->m_flags = static_cast<uint8_t>(s->m_flags & ~kKnmStateFlagMaySleep);
                s->Wake();
            }
        } else {
            rb_->clientFlags |= physics::kBodySleepAllowed;
            if (s != nullptr) s->m_flags |= kKnmStateFlagMaySleep;
        }
        // Comes after the flag changes on both paths, so that the client syncs with the new flags.
        rb_->SyncMotionType();
    }
    void SetShapeLayers(int32_t layer) override {
        CollisionClient_SetShapeLayers(rb_->FindCollisionClient(), layer);
    }
    bool SphereCast(V3 from, V3 to, float radius, BoatHit* hit) override {
        collision::QueryFilter filter = collision::QueryFilter::Defaults();
        filter.SourceGameObject = object_;
        filter.ExcludeGameObject = object_;
        const float a[4] = {from.x, from.y, from.z, 1};
        const float b[4] = {to.x, to.y, to.z, 1};
        const float r[4] = {radius, radius, radius, radius};
        collision::QueryHit result;
        result.Clear();
        // On a miss *hit is left untouched, so callers must test the result before reading it. A
        // fraction of exactly 1, the very end of the sweep, still counts as a hit.
        if (collision::CastFilteredSimple(a, b, r, &filter, &result) == 0 || result.fraction > 1.0f)
            return false;
        hit->point = V3{result.position[0], result.position[1], result.position[2]};
        hit->normal = V3{result.normal[0], result.normal[1], result.normal[2]};
        hit->fraction = result.fraction;
        hit->body = result.client;
        return true;
    }
    bool HasSteepContact() override { return CollisionClient_HasSteepContact(rb_->FindCollisionClient()); }

private:
    // Borrowed, like rb_: destroying the wrapper frees neither, so both must outlive it.
    goGameObject* object_;
    physics::RigidBodyClient* rb_;
    bool fixed_ = false;
};

} // namespace

BoatBody* RigidBoatBody_Create(goGameObject* object) {
    // A null object, an object with no rigid body and a failed allocation all come back as null,
    // so one test covers the three.
    physics::RigidBodyClient* rb = object != nullptr ? FirstRigidBody(object) : nullptr;
    return rb != nullptr ? new (std::nothrow) RigidBoatBody(object, rb) : nullptr;
}

void RigidBoatBody_Destroy(BoatBody* body) {
    delete body;
}

} // namespace tb
