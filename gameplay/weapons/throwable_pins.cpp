// The thrown weapon pinning a creature: the pin joint between the weapon's body and the
// creature's physics part, and the creature's procedural pose told which part is held.
#include "gameplay/weapons/throwable.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/physics_pin.h"
#include "engine/physics/physics_setup.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/procedural_pose.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/creature_hit_point.h"
#include "gameplay/weapons/throwable_seams.h"

#include <cfloat>

namespace attachment {

namespace {

constexpr float kPinSwingLimit = 0.34906587f;       // 20 degrees
constexpr float kPinCrossSwingLimit = 0.2617994f;   // 15 degrees
constexpr float kPinPull[3] = {1.0f, 1.0f, -9.81f}; // what a running pose pulls the pinned part with

goCreature* CreatureOfId(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    return object != nullptr ? dynamic_cast<goCreature*>(object->controller) : nullptr;
}

Mat44 InverseOf(const Mat44& m) {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, m);
    return inverse;
}

} // namespace

void tThrowable::PinToEnemy(goCreature* creature, Vec4 anchor, const CollisionClient* part) {
    if (!IsPhysicsActive() || creature == nullptr || creature->gameObject == nullptr || part == nullptr)
        return;
    physics::PhysicsWorldHandle world = physics::GetWorld(0);
    const int32_t weaponBody = physicsBody->BodyIndex(), partBody = part->BodyIndex();
    // A pin needs both bodies in the one world the weapon flies in.
    if (world == nullptr || weaponBody < 0 || partBody < 0 || part->GetWorld() != world) return;
    pinnedCreature = GameObjectId_Of(creature->gameObject);
    ProceduralPose& pose = creature->proceduralPose;
    if (!pose.AllowsPin()) return;
    pinned = 1;

    const Mat44 objectWorld = GetObjectTransform();
    const Mat44 toObject = InverseOf(objectWorld);
    const Mat44 partWorld = physics::PhysicsPin::BodyWorldMatrix(world, static_cast<uint32_t>(partBody));
    ProcPosePinTarget target;
    target.body = part;
    Mat44::Mul(partWorld, target.frame, toObject);
    target.anchor = Mat44_Transform(Vec4_WithW(anchor, 1.0f), toObject);
    if (pose.enabled != 0)
        for (int i = 0; i < 3; ++i) target.values[i] = kPinPull[i];
    target.index = partBody;
    ProceduralPose_SetPinTarget(&pose, target);
    SetStuckType(kSTPinnedEnemy);

    // The pin faces back along the weapon: half a turn about its second axis.
    Mat44 pinWorld = objectWorld;
    pinWorld.r[0] = Vec4_Neg(pinWorld.r[0]);
    pinWorld.r[2] = Vec4_Neg(pinWorld.r[2]);
    pinWorld.r[3] = Vec4_WithW(anchor, 1.0f);
    physics::PhysicsPin record;
    record.limits[0] = kPinSwingLimit;
    record.limits[1] = kPinCrossSwingLimit;
    record.limits[2] = record.limits[3] = FLT_MAX;
    record.disableCollision = 0;
    record.SetFromWorld(
        pinWorld, physics::PhysicsPin::BodyWorldMatrix(world, static_cast<uint32_t>(weaponBody)), partWorld);
    pin.Assign(record);
    // A refused joint (a full pool, said by the world) must not leave the pose holding a pin.
    if (!pin.Create(world, static_cast<uint32_t>(weaponBody), static_cast<uint32_t>(partBody))) {
        ReleasePin();
        return;
    }
    if (const ThrowableSeamHooks& hooks = ThrowableSeams(); hooks.releasePinnedWeapons != nullptr)
        hooks.releasePinnedWeapons(creature, velocity);
}

void tThrowable::PinToSyncPartner() {
    if (pinned != 0 || object == nullptr) return;
    goCreature* owner = Owner();
    if (owner == nullptr) return;
    goCreature* partner = msSyncMove_GetPartner(owner);
    if (auto* soldier = dynamic_cast<goSoldier*>(owner);
        partner == nullptr && soldier != nullptr && soldier->moveSystem != nullptr)
        partner = goCreature::Resolve(soldier->moveSystem->target.handle);
    if (partner == nullptr) return;
    const Vec4 at = Mat44_Transform(Vec4_WithW(embedPoint, 1.0f), GetObjectTransform());
    CreatureHitPoint hit{};
    if (!FindHitPoint(partner, at, &hit) || hit.volume == nullptr || hit.volume->BodyIndex() < 0) return;
    PinToEnemy(partner, at, hit.volume);
}

void tThrowable::ReleasePin() {
    // The joint is the weapon's own: it goes even when the creature went first.
    pin.Release();
    if (goCreature* creature = CreatureOfId(pinnedCreature))
        ProceduralPose_SetPinTarget(&creature->proceduralPose, ProcPosePinTarget{});
    pinnedCreature = 0;
    pinned = 0;
}

} // namespace attachment
