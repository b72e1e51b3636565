// The flight meeting a guard: the creature's block answer to a blocked hit (bounce, knock-off,
// stick, grab), the knock-off into physics inside a random cone, and the grab by a creature with
// its release. The grabbing creature's memory of whose weapon it holds is kept here by id.
#include "gameplay/weapons/throwable.h"

#include "core/math/ranmar.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/weapons/throwable_seams.h"

#include <algorithm>
#include <cmath>

namespace attachment {

namespace {

constexpr float kDeflectTwoPi = 6.2831853f;
constexpr float kDeflectDegrees = 0.017453292f;
// The owner's throw speed a knock-off scales by is capped here.
constexpr float kKnockOffSpeedCap = 50.0f;
// Block results.
constexpr uint8_t kBRADefault = 0;
constexpr uint8_t kBRAForceBounce = 1;
constexpr uint8_t kBRAForceDeflect = 2;
constexpr uint8_t kBRAForceStick = 3;
constexpr uint8_t kBRAForceGrab = 4;
// A blocking creature knocks the weapon off only with this object flag.
constexpr uint32_t kDeflectsObjectFlag = 0x10;
// The release's CaughtAction.
constexpr uint8_t kCaughtKnockOff = 0;
constexpr uint8_t kCaughtThrowOut = 1;

// Which owner's weapon each grabbing creature holds, by id (never cached pointers).
struct GrabMemory {
    uint64_t holder;
    uint64_t owner;
};
// One entry for each grabbing creature, and a holder of 0 marks a free entry. RememberGrab,
// ForgetGrab and Throwables_GrabbedOwnerOf all scan the whole array, so entries need no order and
// may have gaps.
constinit GrabMemory g_grabs[kThrowableRegistryCapacity] = {};

// The whole table is searched for the holder before a free entry is used, because a gap may come
// before the holder's own entry; stopping at the gap would give one holder two owners. With no
// match and no free entry, nothing is recorded.
void RememberGrab(uint64_t holder, uint64_t owner) {
    GrabMemory* free = nullptr;
    for (GrabMemory& g : g_grabs) {
        if (g.holder == holder) {
            g.owner = owner;
            return;
        }
        if (free == nullptr && g.holder == 0) free = &g;
    }
    if (free != nullptr) *free = GrabMemory{holder, owner};
}

void ForgetGrab(uint64_t holder) {
    for (GrabMemory& g : g_grabs)
        if (g.holder == holder) g = GrabMemory{};
}

// The object's own controller is tried first, then the soldier above it in the hierarchy, so
// striking something a creature carries finds that creature. Null when neither is a soldier.
goSoldier* SoldierOf(goGameObject* object) {
    if (object == nullptr) return nullptr;
    if (auto* soldier = dynamic_cast<goSoldier*>(object->controller)) return soldier;
    return dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
}

// Does nothing until both the global game data and the moveTag hook are present, so callers need
// not test for either.
void SetAxeStuckTag(goCreature* creature, bool set) {
    const dc::tGlobal* global = Throwables_GameData();
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (global == nullptr || creature == nullptr || hooks.moveTag == nullptr) return;
    hooks.moveTag(creature, global->AxeStuckTag, set);
}

} // namespace

// Holder 0 is turned away first because it would match a free entry. An answer of 0 means either
// no recorded grab or a grabbed weapon without an owner object.
uint64_t Throwables_GrabbedOwnerOf(uint64_t holder) {
    if (holder == 0) return 0;
    for (const GrabMemory& g : g_grabs)
        if (g.holder == holder) return g.owner;
    return 0;
}

const dc::tThrowDeflectData& Throwables_DefaultDeflect() {
    // Built once, on the first call, and shared from then on; KnockOff uses it when it is given no
    // deflect data.
    static const dc::tThrowDeflectData deflect = [] {
        dc::tThrowDeflectData d{};
        d.DeflectMinSpeed = 0.7f;
        d.DeflectMaxSpeed = 0.9f;
        d.DeflectMaxAngle = 45.0f;
        d.DeflectConeVerticalBias = 30.0f;
        d.DeflectConeHorizontalBias = 0.0f;
        return d;
    }();
    return deflect;
}

// True means the block has dealt with the hit, and OnHitCreature then stops before its ordinary
// contact handling. False lets that handling go on.
bool tThrowable::ApplyBlockResponse(goGameObject* struckObject, const ThrowableHitInfo& hit) {
    goSoldier* creature = SoldierOf(struckObject);
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    // The block option of the creature's move system wins; the weapon's DefaultBlock is used only
    // when there is none. With neither, the result is kBRADefault and the answer is false.
    const dc::tActionBlock* block =
        creature->moveSystem != nullptr ? creature->moveSystem->blockOption : nullptr;
    if (block == nullptr) {
        const dc::tAttachments_tThrowable* own = ThrowableData();
        block = own != nullptr ? own->DefaultBlock : nullptr;
    }
    const uint8_t result = block != nullptr ? static_cast<uint8_t>(block->ResultAction) : kBRADefault;
    switch (result) {
    case kBRAForceBounce:
        StartReturn(true);
        return true;
    case kBRAForceDeflect:
        // The block cannot be null here, since a null block gives kBRADefault. Without the flag
        // the weapon is not knocked off, yet the hit still counts as answered.
        if ((creature->gameObject->flags & kDeflectsObjectFlag) != 0) KnockOff(block->DeflectData);
        return true;
    case kBRAForceStick:
        StickInEnemyAndSiblings(hit);
        return true;
    case kBRAForceGrab:
        (void)GrabbedByEnemy(creature, block);
        return true;
    default:
        return false;
    }
}

// Turns the horizontal part of the direction by a random yaw, then raises or lowers it by a random
// pitch. The incoming slope is dropped, so only the heading of the argument matters.
Vec4 tThrowable::RandomDeflectDirection(Vec4 direction, const dc::tThrowDeflectData& deflect) {
    const float range = std::isfinite(deflect.DeflectMaxAngle) ? deflect.DeflectMaxAngle : 0.0f;
    // With a maximum angle of 45 and a horizontal bias of 10, the yaw falls between -35 and 55
    // degrees.
    const float yaw =
        (Ranmar_RandomRange(-range, range) + deflect.DeflectConeHorizontalBias) * kDeflectDegrees;
    // A positive pitch dips the direction, so the vertical bias lifts the cone.
    const float pitch =
        (Ranmar_RandomRange(-range, range) - deflect.DeflectConeVerticalBias) * kDeflectDegrees;
    // A purely vertical direction has no heading left once flattened, so the normalisation falls
    // back to +Z.
    Vec4 flat = Vec4_Set(Vec4_GetX(direction), 0.0f, Vec4_GetZ(direction), 0.0f);
    flat = Vec4_Normalize3(flat, Vec4_UnitZ());
    const float x = Vec4_GetX(flat), z = Vec4_GetZ(flat);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const Vec4 turned = Vec4_Set(x * cy + z * sy, 0.0f, z * cy - x * sy, 0.0f);
    // With a maximum angle of 45 and a vertical bias of 30, the pitch runs from -75 to 15 degrees,
    // so the elevation runs from 15 below the horizon to 75 above it.
    const float elevation = -pitch;
    // A unit horizontal vector times the cosine plus the sine straight up keeps unit length, so
    // KnockOff can multiply the result by a speed directly.
    const Vec4 out =
        Vec4_Add(Vec4_Scale(turned, std::cos(elevation)), Vec4_Set(0.0f, std::sin(elevation), 0.0f, 0.0f));
    // A bias or direction that is not finite would spread into the body's velocity; +Z is answered
    // instead.
    return std::isfinite(Dot3(out, out)) ? out : Vec4_UnitZ();
}

// Reads the flight, switches the weapon to falling, then overwrites the body's velocities. The
// order matters: velocities written before StartFalling would not be sure to survive it.
void tThrowable::KnockOff(const dc::tThrowDeflectData* deflect) {
    if (IsLoose() || !IsPhysicsActive()) return;
    const dc::tThrowDeflectData& d = deflect != nullptr ? *deflect : Throwables_DefaultDeflect();
    // What the fall ends is read first: the flight's point and the throw's speed.
    const Vec4 from = mode != nullptr && !mode->ended ? mode->position : GetObjectTransform().r[3];
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    float scale = 1.0f;
    // Unless SpeedType is 1, the deflect speeds are factors of the owner's throw speed. Factors
    // 0.7 to 0.9 with a throw speed of 80, capped to 50, give 35 to 45. With type 1 or no mode
    // data the scale stays 1 and they are plain speeds.
    if (static_cast<uint8_t>(d.SpeedType) != 1 && data != nullptr) {
        const float speed = AttributeScale_Apply(dynamic_cast<goSoldier*>(Owner()), &data->Speed, nullptr);
        scale = std::isfinite(speed) ? std::clamp(speed, 0.0f, kKnockOffSpeedCap) : 0.0f;
    }
    const float perMetre =
        data != nullptr && std::isfinite(data->RevolutionsPerMeter) ? data->RevolutionsPerMeter : 0.0f;
    StartFalling();
    if (status != kTOSFalling) return; // a return keeps the weapon
    // Points from the weapon towards the previous hand position, so the cone opens back towards
    // the thrower.
    const Vec4 back = Vec4_Sub(previousHandPosition, from);
    const Vec4 direction = RandomDeflectDirection(back, d);
    const float lo = std::isfinite(d.DeflectMinSpeed) ? d.DeflectMinSpeed : 0.0f;
    // A maximum that is not finite falls back to the minimum, which makes the range a single
    // speed.
    const float hi = std::isfinite(d.DeflectMaxSpeed) ? d.DeflectMaxSpeed : lo;
    const float speed = Ranmar_RandomRange(lo, hi) * scale;
    physicsBody->SetLinearVelocity(Vec4_Scale(direction, speed));
    const Vec4 first = Vec4_WithW(physicsBody->GetWorldMatrix().r[0], 0.0f);
    // Half to one and a half times the mode's revolutions value, turned into radians: 0.2 gives
    // about 0.63 to 1.88. The spin is about the body's first axis, read after the fall has begun.
    const float spin = Ranmar_RandomRange(0.5f, 1.5f) * perMetre * kDeflectTwoPi;
    physicsBody->SetAngularVelocity(Vec4_Scale(first, spin));
    physicsBody->ClearSleep();
}

// Every check that can fail comes before the first write, so a false answer leaves the weapon's
// state as it was.
bool tThrowable::GrabbedByEnemy(goCreature* creature, const dc::tActionBlock* block) {
    goGameObject* host = creature != nullptr ? creature->gameObject : nullptr;
    if (host == nullptr || object == nullptr || block == nullptr || host->skeleton == nullptr) return false;
    const int32_t joint = anmSkeleton_FindJointByHash(host->skeleton, block->GrabJoint);
    if (joint < 0) return false;
    // Held where it was caught: the frame relative to the grab joint.
    const Mat44 world = GetObjectTransform();
    Mat44 frame, inverse;
    goGameObject_GetJointWorldMatrix(host, joint, &frame);
    Mat44_InverseAffine(&inverse, frame);
    // The stuck record is filled before StickOnObject, which attaches the weapon to the host.
    stuck.stuck = 1;
    stuck.hostId = GameObjectId_Of(host);
    stuck.hostJoint = static_cast<int16_t>(joint);
    stuck.hostJointCount = static_cast<int16_t>(anmSkeleton_JointCount(host->skeleton));
    Mat44::Mul(world, stuck.relativeToJoint, inverse);
    stuck.embedWorld = world;
    StickOnObject(host, true);
    goCreature* owner = Owner();
    RememberGrab(stuck.hostId,
                 owner != nullptr && owner->gameObject != nullptr ? GameObjectId_Of(owner->gameObject) : 0);
    // StickOnObject has just set the plain stuck status and the enemy stuck type; these two calls
    // must follow it to mark the weapon as grabbed instead.
    SetStatus(kTOSEnemyGrabbed);
    SetStuckType(KSTCaught);
    collisionWanted = 0;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.moveTrigger != nullptr) hooks.moveTrigger(creature, kTriggerGrabbed);
    SetAxeStuckTag(creature, true);
    return true;
}

// Acts only while the weapon still hangs directly from this creature, so a late or repeated
// release after it has left changes nothing.
void tThrowable::ReleaseFromGrab(goCreature* creature, const dc::tActionThrowableCaught* release) {
    if (creature == nullptr || creature->gameObject == nullptr || object == nullptr ||
        object->transform.node.parent != creature->gameObject)
        return;
    SetAxeStuckTag(creature, false);
    ForgetGrab(GameObjectId_Of(creature->gameObject));
    // Without release data the weapon is knocked off with the default deflect data.
    const uint8_t action = release != nullptr ? static_cast<uint8_t>(release->CaughtAction) : kCaughtKnockOff;
    if (action == kCaughtThrowOut)
        ThrownOut(0.03f, false);
    else if (action == kCaughtKnockOff)
        KnockOff(release != nullptr ? release->DeflectData : nullptr);
}

} // namespace attachment
