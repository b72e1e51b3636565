// The weapon stuck in the world: the embed frames of a world hit, the attachment to the host
// object, the per-frame watch over the host (a world host that goes keeps the weapon where it is
// and takes it back when it returns with the same joints; a lost joint drops it), coming loose,
// the embed hooks, the creatures' stuck lists, the embed in the pending target and the saved stuck
// record.
#include "gameplay/weapons/throwable.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/weapon_hits.h"

#include <cmath>

namespace attachment {

namespace {

constexpr int32_t kEmbedHostCapacity = 256;
uint64_t g_embedHosts[kEmbedHostCapacity] = {};
int32_t g_embedHostCount = 0;
bool g_loggedEmbedHostsFull = false;

Vec4 StuckAxis(Vec4 v) {
    return Vec4_WithW(v, 0.0f);
}

int16_t JointCountOf(const goGameObject* host) {
    return host != nullptr && host->skeleton != nullptr ? static_cast<int16_t>(host->skeleton->jointCount)
                                                        : 0;
}

// Scale is taken out of the joint's matrix, so ComputeEmbedFrames and AttachToHost work in the
// same rigid frame. The copy Mat44(m) is needed because m is both source and target.
Mat44 HostFrame(goGameObject* host, int32_t joint) {
    Mat44 m;
    goGameObject_GetJointWorldMatrix(host, joint, &m);
    Mat44_Orthonormalize(&m, Mat44(m));
    return m;
}

/// Whether the host is the weapon or hangs under it: linking the weapon there would close a loop
/// of parents.
bool HangsUnder(const goGameObject* host, const goGameObject* weapon) {
    int32_t steps = 0;
    // The cap of 256 steps ends the walk even if the parents already form a loop; the answer is
    // then false.
    for (const goGameObject* at = host; at != nullptr && steps < 256; at = at->transform.node.parent, ++steps)
        if (at == weapon) return true;
    return false;
}

StuckRecord g_savedStuck = StuckRecord_Default();

goCreature* CreatureOfObject(goGameObject* object) {
    if (object == nullptr) return nullptr;
    if (auto* creature = dynamic_cast<goCreature*>(object->controller)) return creature;
    return goGameObject_FindSoldierUp(object);
}

/// The world frame the joint's local matrix is taken in: the joint's world with its local
/// matrix taken off.
Mat44 ParentWorldOf(goGameObject* object, int32_t joint) {
    Mat44 world, local, inverseLocal, parent;
    goGameObject_GetJointWorldMatrix(object, joint, &world);
    anmSkeleton_GetJointLocalMatrix(object->skeleton, joint, &local);
    inverseLocal = Mat44_Inverse(local);
    // Mul writes its middle argument. Since world = local * parent, parent = inverse(local) *
    // world.
    Mat44::Mul(inverseLocal, parent, world);
    return parent;
}

} // namespace

tThrowable* Throwables_FirstStuckIn(const goCreature* creature) {
    return creature != nullptr ? static_cast<tThrowable*>(creature->stuckThrowables) : nullptr;
}

StuckRecord& Throwables_SavedStuckRecord() {
    return g_savedStuck;
}

void tThrowable::ResetStuckRecord() {
    RemoveFromHostList();
    stuck = StuckRecord_Default();
}

// Puts the weapon at the front of the creature's list: with B, A there, adding C gives C, B, A. A
// creature without an object id is refused, since RemoveFromHostList finds it again by that id.
void tThrowable::AddToHostList(goCreature* creature) {
    if (creature == nullptr || creature->gameObject == nullptr) return;
    const uint64_t id = GameObjectId_Of(creature->gameObject);
    if (id == 0) return;
    for (tThrowable* t = Throwables_FirstStuckIn(creature); t != nullptr; t = t->nextStuck)
        if (t == this) return;
    // A weapon has a single nextStuck link, so it must leave its old list before the link is
    // written again.
    RemoveFromHostList();
    nextStuck = Throwables_FirstStuckIn(creature);
    creature->stuckThrowables = this;
    stuckListHost = id;
}

// Looks the creature up by id and not by a kept pointer, because it may be gone by now. For a
// weapon in no list it just clears the links.
void tThrowable::RemoveFromHostList() {
    goGameObject* host = stuckListHost != 0 ? GameObjectId_ResolveWhole(stuckListHost) : nullptr;
    goCreature* creature = CreatureOfObject(host);
    // A creature that went took its list along: only the links are ours to forget.
    if (creature != nullptr) {
        // link addresses the pointer that leads to the current entry, so taking out the first
        // weapon and taking out a later one is the same write.
        for (void** link = &creature->stuckThrowables; *link != nullptr;
             link = reinterpret_cast<void**>(&static_cast<tThrowable*>(*link)->nextStuck)) {
            if (*link != this) continue;
            *link = nextStuck;
            break;
        }
    }
    nextStuck = nullptr;
    stuckListHost = 0;
}

// StickInWorld comes here when the pending hit is on the host it sticks to. A pending target that
// cannot be found makes the weapon fall.
void tThrowable::EmbedInPendingTarget() {
    goGameObject* target = GetPendingHitObject();
    if (target == nullptr) {
        StartFalling();
        return;
    }
    stuckInId = pendingHit.object;
    Mat44 joint;
    goGameObject_GetJointWorldMatrix(target, pendingHit.joint, &joint);
    const Vec4 from = mode != nullptr ? Vec4_WithW(mode->position, 1.0f) : GetObjectTransform().r[3];
    // The normal points from the weapon back to the hand joint, not along the struck surface; unit
    // Y is used if the two points coincide.
    hitNormal = Vec4_Normalize3(StuckAxis(Vec4_Sub(GetHandJointPosition(), from)), Vec4_UnitY());
    hitObject = pendingHit.object;
    hitPosition = Vec4_WithW(joint.r[3], 1.0f);
    // hostJoint, like hitObject, hitPosition and hitNormal, must be set before ComputeEmbedFrames,
    // which reads them.
    stuck.hostJoint = pendingHit.joint;
    ComputeEmbedFrames();
    const bool creature = IsPendingHitOnCreature();
    StickOnObject(target, creature);
    if (creature) AddToHostList(CreatureOfObject(target));
    ReportWeaponEmbed(target);
}

// Builds a frame at the point with its y axis along the normal, then makes it a local matrix for
// the joint. With y = (0, 1, 0) and third = (0, 0, 1), x = y cross third = (1, 0, 0) and z = x
// cross y = (0, 0, 1).
void tThrowable::OrientHitSurfaceJoint(Vec4 point, Vec4 normal) {
    if (object == nullptr || object->skeleton == nullptr || hitSurfaceJoint < 0 ||
        hitSurfaceJoint >= anmSkeleton_JointCount(object->skeleton))
        return;
    const Vec4 n = StuckAxis(normal);
    const Vec4 y =
        Vec4_GetX(Vec4_Dot3(n, n)) < 0.01f * 0.01f ? Vec4_UnitY() : Vec4_Normalize3(n, Vec4_UnitY());
    const Mat44 world = GetObjectTransform();
    const Vec4 third = Vec4_Normalize3(StuckAxis(world.r[2]), Vec4_UnitZ());
    // Along the third axis the cross product says nothing: the first axis stands in.
    const Vec4 across =
        std::fabs(Dot3(y, third)) > 0.95f ? Vec4_Normalize3(StuckAxis(world.r[0]), Vec4_UnitX()) : third;
    const Vec4 x = Vec4_Normalize3(StuckAxis(Vec4_Cross3(y, across)), Vec4_UnitX());
    const Vec4 z = StuckAxis(Vec4_Cross3(x, y));
    const Mat44 wanted = Mat44_FromRows(x, y, z, Vec4_WithW(point, 1.0f));
    const Mat44 parent = ParentWorldOf(object, hitSurfaceJoint);
    Mat44 local;
    // The joint stores a matrix relative to its parent, so the parent's world is taken off: local
    // = wanted * inverse(parent).
    Mat44::Mul(wanted, local, Mat44_Inverse(parent));
    anmSkeleton_SetJointLocalMatrix(object->skeleton, hitSurfaceJoint, local);
}

// The saved record is copied by value, so changes made here leave g_savedStuck as it was.
void tThrowable::ApplySavedStuckRecord() {
    RemoveFromHostList();
    stuck = g_savedStuck;
    stuck.reported = 1;
    if (int32_t(stuck.stuckTypeAtAttach) <= 0) return;
    SetStuckType(stuck.stuckTypeAtAttach);
    goCreature* owner = Owner();
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    if (controller == nullptr || controller->GetKind() != kCreatureControllerPlayer) return;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.playerWeaponState != nullptr) hooks.playerWeaponState(owner);
    if (stuck.attachValue != 0) SelectGrip(stuck.attachValue, false, true, false);
}

int32_t Throwables_EmbedHostCount() {
    return g_embedHostCount;
}
void Throwables_ClearEmbedHosts() {
    g_embedHostCount = 0;
}

// Needs hitPosition, hitNormal, hitObject and stuck.hostJoint from the caller. It stores the embed
// frame in the world, then, if the host resolves, the weapon's place in the host joint's frame,
// from which AttachToHost can rebuild it after the host has moved.
void tThrowable::ComputeEmbedFrames() {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    const Mat44 world = GetObjectTransform();
    if (data != nullptr && data->AlignToSurface != 0) {
        ComputeSurfaceEmbedTransform(hitPosition, &stuck.embedWorld);
    } else {
        stuck.embedWorld = world;
        // embedPoint is measured along the weapon's own axes: (0, 0, 0.3) shifts the frame by 0.3
        // times the third axis row.
        const Vec4 moved = Vec4_Add(Vec4_Add(Vec4_Scale(world.r[0], Vec4_GetX(embedPoint)),
                                             Vec4_Scale(world.r[1], Vec4_GetY(embedPoint))),
                                    Vec4_Scale(world.r[2], Vec4_GetZ(embedPoint)));
        stuck.embedWorld.r[3] = Vec4_WithW(Vec4_Add(world.r[3], StuckAxis(moved)), 1.0f);
    }
    const dc::tAttachments_tHand_tAttachMode* attach = CurrentMode();
    stuck.attachValue = attach != nullptr ? attach->ModeName : 0;
    stuck.hostId = hitObject;
    goGameObject* host = hitObject != 0 ? GameObjectId_Resolve(hitObject) : nullptr;
    if (host == nullptr) return;
    stuck.hostJointCount = JointCountOf(host);
    const Mat44 frame = HostFrame(host, stuck.hostJoint);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, frame);
    // relativeToJoint = world * inverse(frame), so relativeToJoint * frame gives the weapon's
    // present world matrix back.
    Mat44::Mul(world, stuck.relativeToJoint, inverse);
    stuck.localHitPoint = Vec4_WithW(Mat44_Transform(Vec4_WithW(hitPosition, 1.0f), inverse), 1.0f);
    const Vec4 n = StuckAxis(hitNormal);
    stuck.localHitNormal = StuckAxis(
        Vec4_Add(Vec4_Add(Vec4_Scale(inverse.r[0], Vec4_GetX(n)), Vec4_Scale(inverse.r[1], Vec4_GetY(n))),
                 Vec4_Scale(inverse.r[2], Vec4_GetZ(n))));
    stuck.localAnchor = stuck.localHitPoint;
}

// Once a hit is latched, later contacts are turned away until the latch is cleared, as
// StickInWorld does. A hit on the weapon itself or on something hanging under it is ignored.
void tThrowable::RegisterWorldHit(Vec4 point, Vec4 normal, uint64_t struckObject) {
    if (stuck.worldHitLatch != 0) return;
    goGameObject* struck = struckObject != 0 ? GameObjectId_Resolve(struckObject) : nullptr;
    if (struck != nullptr && object != nullptr && HangsUnder(struck, object)) return;
    hitPosition = Vec4_WithW(point, 1.0f);
    hitNormal = StuckAxis(normal);
    hitObject = struckObject;
    stuck.hostJoint = -1;
    ComputeEmbedFrames();
    if (mode != nullptr) mode->target = hitPosition;
    // The host must resolve; a world host is held by the object itself (joint -1).
    if (stuck.hostId != 0 && GameObjectId_Resolve(stuck.hostId) != nullptr) stuck.worldHitLatch = 1;
}

void tThrowable::StickInWorld() {
    if (IsLoose() || stuck.hostId == 0) return;
    goGameObject* host = GameObjectId_Resolve(stuck.hostId);
    if (host == nullptr) return;
    stuck.worldHitLatch = 0;
    SetStatus(kTOSStuck);
    // The type has to be set before AttachToHost, which copies stuckType into the record;
    // UpdateStuckHost decides by that copy what a lost host means.
    SetStuckType(kSTWorld);
    collisionWanted = 0;
    stuck.stuck = 1;
    // A hit still pending on this host takes its own path, and the effect, move trigger and event
    // below are not reached.
    if (pendingHit.pending != 0 && pendingHit.object == stuck.hostId) {
        EmbedInPendingTarget();
        return;
    }
    ReportWeaponEmbed(host);
    AttachToHost();
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hitValid != 0 && hooks.materialEffect != nullptr)
        hooks.materialEffect(kWeaponImpactContact, hitPosition, hitNormal, stuck.hostId);
    if (hitValid != 0 && collisionSet != nullptr) OrientHitSurfaceJoint(hitPosition, hitNormal);
    goCreature* owner = Owner();
    if (hooks.moveTrigger != nullptr && owner != nullptr) hooks.moveTrigger(owner, kTriggerStuckOrFalling);
    ReportWeaponEvent("StuckInWorld");
}

void tThrowable::AttachToHost() {
    goGameObject* host = stuck.hostId != 0 ? GameObjectId_Resolve(stuck.hostId) : nullptr;
    if (host == nullptr || (object != nullptr && HangsUnder(host, object))) return;
    stuck.stuckTypeAtAttach = stuckType;
    stuckInId = stuck.hostId;
    if (object != nullptr) {
        const int32_t joint = stuck.hostJoint;
        object->transform.node.AttachToObject(host, joint >= 0 ? static_cast<uint16_t>(joint)
                                                               : kTransformJointModelRoot);
        Mat44 frame = HostFrame(host, joint);
        Mat44 world;
        // The place follows the host as it stands now: an offset of (1, 0, 0) in an unrotated host
        // frame at (5, 0, 0) puts the weapon at (6, 0, 0).
        Mat44::Mul(stuck.relativeToJoint, world, frame);
        object->transform.SetWorldMatrix(world);
        object->transform.node.Touch();
    }
    if (mode != nullptr) EndMode(nullptr, nullptr);
    flightTime = 0.0f;
}

// A stuck weapon stays, falls, or waits in place for a world host to come back. hostLossHandled
// and recheck carry the waiting from one call to the next.
void tThrowable::UpdateStuckHost() {
    collisionWanted = 0;
    if (stuck.stuck == 0) return;
    goGameObject* host = stuck.hostId != 0 ? GameObjectId_Resolve(stuck.hostId) : nullptr;
    if (host != nullptr) {
        if (host->controller != nullptr && host->controller->kind == kGoControllerBreakable) {
            StartFalling();
            return;
        }
        // Joint -1 means the host object itself and passes this test.
        if (stuck.hostJoint >= 0 &&
            (host->skeleton == nullptr || stuck.hostJoint >= host->skeleton->jointCount)) {
            // The joint it is stuck in is gone.
            StartFalling();
            return;
        }
        if (stuck.recheck == 0) return;
        stuck.recheck = 0;
        hostLossHandled = 0;
        // With 12 joints recorded at the hit, a host that returns with 12 gets the weapon again;
        // with 10 the stored joint index could mean another joint, so the weapon falls.
        if (JointCountOf(host) == stuck.hostJointCount)
            AttachToHost();
        else
            StartFalling();
        return;
    }
    // Done once per loss, so later calls do not detach a weapon that is already free.
    if (hostLossHandled == 0) {
        hostLossHandled = 1;
        if (object != nullptr) {
            // Where it was: the world keeps it.
            object->transform.node.DetachToWorld(currentTransform);
            object->transform.local = Mat44_Identity();
            object->transform.node.Touch();
        }
    }
    if (stuck.stuckTypeAtAttach == kSTWorld) {
        stuck.recheck = 1;
        return;
    }
    StartFalling();
}

// The parent and the world matrix are read while the link still stands; the record is reset last,
// after the hook has gone out.
void tThrowable::Unembed(bool orthonormalise) {
    RemoveFromHostList();
    if (object != nullptr) {
        goGameObject* parent = object->transform.node.parent;
        goCreature* owner = Owner();
        const dc::tAttachments_tThrowable* data = ThrowableData();
        // A weapon in its owner's hand can have a parent too, so the owner's object is left out:
        // leaving the hand is no unembed.
        if (parent != nullptr && (owner == nullptr || parent != owner->gameObject) && data != nullptr &&
            data->IsAxe != 0)
            SendWeaponEmbedHook(parent, "OnWeaponUnembed", owner != nullptr ? owner->gameObject : nullptr,
                                object);
        Mat44 world = GetObjectTransform();
        if (orthonormalise) Mat44_Orthonormalize(&world, Mat44(world));
        if (object->transform.node.HasActiveParent()) {
            object->transform.node.DetachToWorld(world);
            object->transform.local = Mat44_Identity();
            object->transform.node.Touch();
        }
    }
    ResetStuckRecord();
    // stuckType is not part of the record and needs its own reset.
    stuckType = kSTNone;
}

// Follows the host as it moves. While the host does not resolve, even if the weapon is waiting for
// it, the answer is false and out is left untouched.
bool tThrowable::GetStuckPoint(Vec4* out) const {
    if (stuck.stuck == 0) return false;
    goGameObject* host = stuck.hostId != 0 ? GameObjectId_Resolve(stuck.hostId) : nullptr;
    if (host == nullptr) return false;
    *out = Vec4_WithW(Mat44_Transform(Vec4_WithW(stuck.localAnchor, 1.0f), HostFrame(host, stuck.hostJoint)),
                      1.0f);
    return true;
}

float tThrowable::AngleToHitNormal(Vec4 direction) const {
    const Vec4 d = Vec4_Normalize3(StuckAxis(direction), Vec4_UnitZ());
    // The clamp guards acos, which gives NaN if rounding lifts the product past 1. With the unit
    // normal (0, 1, 0), the direction (0, -1, 0) gives angle 0 and flight along the surface gives
    // pi / 2.
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, Dot3(Vec4_Neg(StuckAxis(hitNormal)), d))));
}

// Reports axes alone. The same host can be listed twice, and the hook still goes out when the list
// is full.
void tThrowable::ReportWeaponEmbed(goGameObject* host) {
    const dc::tAttachments_tThrowable* data = ThrowableData();
    if (host == nullptr || data == nullptr || data->IsAxe == 0) return;
    if (g_embedHostCount < kEmbedHostCapacity) {
        g_embedHosts[g_embedHostCount++] = GameObjectId_Of(host);
    } else if (!g_loggedEmbedHostsFull) {
        g_loggedEmbedHostsFull = true;
        tb::DebugPrintf("tThrowable: the embed host list holds %d ids; a further host is not listed\n",
                        kEmbedHostCapacity);
    }
    goCreature* owner = Owner();
    SendWeaponEmbedHook(host, "OnWeaponEmbed", owner != nullptr ? owner->gameObject : nullptr, object);
}

} // namespace attachment
