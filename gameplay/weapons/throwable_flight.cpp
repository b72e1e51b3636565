// Throwing and the flight of the thrown weapon: the kind table, the wind-up and release, the
// throw target, the mode pass, the services the modes call, the return and the catch, and the
// flight's contacts with the world.
#include "gameplay/weapons/throwable.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44_build.h"
#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/creature_hit_point.h"
#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/weapon_hits.h"

#include <algorithm>
#include <cmath>

namespace attachment {

namespace {

// Carries a thrown weapon from wind-up to contact and back. BeginThrow builds a mode from a
// record, WindUpStep waits for the release point, and ReleaseByMode raises a flag that the next
// UpdateThrowMode turns into ThrownOut, which picks the target and starts the mode.
// UpdateThrowMode then steps the mode, and contacts found by TraceFlightSegment go to
// HandleContact, which may stick the weapon, return it or change its mode. A mode can end inside a
// callback, so mode and throwModeData are tested again after such calls.
constexpr float kPi = 3.14159265f;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kLean = 0.12217305f; // 7 degrees
constexpr float kCosQuarterTurnHalf = 0.70710677f;

float Length3(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(v));
}
Vec4 Dir(Vec4 v) {
    return Vec4_WithW(v, 0.0f);
}
Vec4 HalfVector(const dc::tVector3& v) {
    return Vec4_Set(HalfToFloatFast(v.X.bits), HalfToFloatFast(v.Y.bits), HalfToFloatFast(v.Z.bits), 0.0f);
}

const dc::tThrowModeData* ModeData(const tThrowable* t) {
    return static_cast<const dc::tThrowModeData*>(t->throwModeData);
}

bool IsPlayerOwned(const tThrowable* t) {
    goCreature* owner = t->Owner();
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    return controller != nullptr && controller->GetKind() == kCreatureControllerPlayer;
}

bool g_loggedKind[kThrowTypeCount + 1] = {};

// Out-of-range kinds share the extra last slot, so -1 and kThrowTypeCount together produce one
// line, while each valid kind gets its own. A repeated throw therefore does not flood the log.
void LogUnbuiltKind(int32_t type) {
    const int32_t slot = type >= 0 && type < kThrowTypeCount ? type : kThrowTypeCount;
    if (g_loggedKind[slot]) return;
    g_loggedKind[slot] = true;
    tb::DebugPrintf("tThrowable: no throw-mode class for kind %d; the throw is not started\n", type);
}

// The angle is in radians. A zero-length axis falls back to z, so a record without an axis still
// yields a proper rotation.
Mat44 RotationAbout(Vec4 axis, float angle) {
    Mat44 r;
    Mat44_FromAxisAngle(&r, Vec4_Normalize3(Dir(axis), Vec4_UnitZ()), angle);
    return r;
}

} // namespace

// Uses the shoulder joint if the skeleton has it, refreshing the world matrices first so that the
// joint is not read from an older pose. Otherwise the hand joint stands in.
Vec4 tThrowable::GetThrowOrigin() const {
    goCreature* owner = Owner();
    anmSkeleton* skeleton =
        owner != nullptr && owner->gameObject != nullptr ? owner->gameObject->skeleton : nullptr;
    if (skeleton != nullptr && shoulderJoint >= 0 && shoulderJoint < skeleton->jointCount) {
        Mat44 m;
        anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
        anmSkeleton_GetJointWorldMatrix(skeleton, shoulderJoint, &m);
        return m.r[3];
    }
    return GetHandJointPosition();
}

Mat44 tThrowable::GetObjectTransform() const {
    Mat44 m = Mat44_Identity();
    if (object != nullptr) object->transform.GetWorldMatrix(&m);
    return m;
}

// Beginning a throw

void tThrowable::BeginThrow(const dc::tThrowModeData* modeData, const void* throwRequest) {
    if (mode != nullptr) EndMode(modeData, throwRequest);
    // Cleared up front so that the early returns below, for a null record or a kind with no
    // builder, leave no throw data behind. Callers test ModeData after this call to learn whether
    // the throw began.
    throwModeData = nullptr;
    if (pickupSlot >= 0) pickupSlot = -1; // the pickup slot operations are not built yet
    if (keptPickup >= 0) {
        // The throw-state pickup the last throw kept goes now.
        goCreature* owner = Owner();
        goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
        Inventory* table = controller != nullptr ? controller->inventory : nullptr;
        if (table != nullptr && PickupSlots_HasPickup(table, keptPickup))
            PickupSlots_RemovePickup(table, keptPickup, PickupSlots_GetPickupStage(table, keptPickup));
        keptPickup = -1;
        keptPickupStage = -1;
    }
    // Sampled here because ReleaseByMode can clear stuckType before it chooses the status; this
    // flag still tells it then that the throw started from a stuck weapon.
    throwBeganWhileStuck = stuckType != kSTNone ? 1 : 0;
    if (modeData == nullptr) return;
    const ThrowModeBuilder builder = ThrowModes_Find(modeData->Type);
    if (builder == nullptr) {
        LogUnbuiltKind(modeData->Type);
        return;
    }
    // A reference outside the package is not followed.
    collisionSet =
        ThrowModeRecords_Holds(modeData->Collision, sizeof(dc::tCollision)) ? modeData->Collision : nullptr;
    throwModeData = modeData;
    ThrowMode* made = builder(this, modeData);
    // The builder must both return the mode and install it as the current one. Any other outcome
    // drops the record, and the throw is not started.
    if (made == nullptr || made != mode) {
        throwModeData = nullptr;
        return;
    }
    throwMode = made;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (modeData->Type == kTTReturn && IsPlayerOwned(this) && hooks.recallMark != nullptr)
        hooks.recallMark(Owner(), true);
    if (modeData->Type == kTTSeekTarget) candidateCount = 0;
    made->catchOffset = Vec4_WithW(HalfVector(modeData->CatchLocalOffset), 1.0f);
    ResumeThrow(throwRequest);
    // A return has no arm swing to wait for, so it is thrown out within this call. GetHandSpeed
    // floors its divisor at 0.001, so the zero dt does not divide by zero.
    if (modeData->Type == kTTReturn) ThrownOut(0.0f, true);
}

void tThrowable::ResumeThrow(const void* throwRequest) {
    const dc::tThrowModeData* data = ModeData(this);
    SetStatus(kTOSInHandThrowStart);
    // Comes before the fields below because it zeroes request, firstLeg and fullRangeRevolutions,
    // which are then filled for this throw. It also needs throwModeData to be set already, as the
    // embed joint name is read from it.
    ResetFlightState();
    if (mode != nullptr && !mode->IsCollisionActive()) collisionWanted = 0;
    (void)ClearPendingCreatureHit();
    modelRootJoint = -1;
    if (object != nullptr && object->skeleton != nullptr && data != nullptr &&
        data->ModelRootJointName != nullptr)
        modelRootJoint =
            anmSkeleton_FindJointByHash(object->skeleton, StringHash64NoCase(data->ModelRootJointName));
    request = throwRequest;
    requestValue = 0;
    firstLeg = 1;
    // Turns over a full-length throw: a range of 20 at 0.5 revolutions per meter gives 10.
    fullRangeRevolutions = data != nullptr ? GetMaxThrowRange() * data->RevolutionsPerMeter : 0.0f;
    candidateCount = 0;
    currentTarget = nextTarget = 0;
    hitDeadTime = data != nullptr ? data->CollisionDeadTime : 0.0f;
}

void tThrowable::ResetFlightState() {
    request = nullptr;
    targetPoint = Point(0, 0, 0);
    candidateCount = recentHitCount = 0;
    stallCounter = 0;
    distanceFlown = embedDepth = fullRangeRevolutions = spinAngle = 0.0f;
    firstLeg = 0;
    embedJoint = -1;
    embedPoint = Point(0, 0, 0);
    // Without a skeleton embedJoint stays -1 and embedPoint stays at the origin;
    // ComputeSurfaceEmbedTransform tests for that before it uses the joint.
    if (object == nullptr || object->skeleton == nullptr) return;
    const dc::tThrowModeData* data = ModeData(this);
    const dc::tAttachments_tThrowable* own = ThrowableData();
    int32_t joint = -1;
    if (data != nullptr && data->EmbedJointName != nullptr)
        joint = anmSkeleton_FindJointByHash(object->skeleton, StringHash64NoCase(data->EmbedJointName));
    // The mode's joint name takes precedence and is hashed here, while the weapon's own entry
    // already holds a hash. If neither joint is found, joint 0 is used.
    if (joint < 0 && own != nullptr && own->EmbedJointName != 0)
        joint = anmSkeleton_FindJointByHash(object->skeleton, own->EmbedJointName);
    embedJoint = static_cast<int16_t>(joint < 0 ? 0 : joint);
    Mat44 jointWorld, objectWorld, inverse;
    anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 0);
    anmSkeleton_GetJointWorldMatrix(object->skeleton, embedJoint, &jointWorld);
    object->transform.GetWorldMatrix(&objectWorld);
    Mat44_InverseAffine(&inverse, objectWorld);
    // Brings the joint's world position into object space, so it stays valid as the weapon moves.
    // With the object unrotated at (10, 0, 0) and the joint at (10, 0.5, 0), embedPoint is (0,
    // 0.5, 0).
    embedPoint = Vec4_WithW(Mat44_Transform(Vec4_WithW(jointWorld.r[3], 1.0f), inverse), 1.0f);
}

void tThrowable::WindUpStep(float dt) {
    const dc::tThrowModeData* data = ModeData(this);
    ThrowMode* m = mode;
    if (m == nullptr || data == nullptr) {
        SetStatus(kTOSInHand);
        return;
    }
    // A throw needs its request to learn how far the animation is; a return runs without one.
    if (request == nullptr && !m->IsReturnMode()) {
        SetStatus(kTOSInHand);
        return;
    }
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    // The creature aimed at becomes the pending hit while the arm winds up.
    ThrowableAimHit aim{Vec4_Zero(), Vec4_Zero(), 0};
    const dc::tAttachments_tHand_tAttachMode* attach = CurrentMode();
    if (hooks.aimQuery != nullptr &&
        hooks.aimQuery(GetMaxThrowRange(), attach != nullptr ? attach->TargetGroup : 0, &aim) &&
        aim.object != 0 && data->AllowAcquireTarget != 0) {
        goGameObject* aimed = GameObjectId_Resolve(aim.object);
        auto* creature = aimed != nullptr && aimed->controller != nullptr &&
                                 aimed->controller->kind == kGoControllerCreature
                             ? dynamic_cast<goCreature*>(aimed->controller)
                             : nullptr;
        if (creature != nullptr)
            (void)TakeCreatureHit(
                creature, CreatureContact{
                              Vec4_WithW(aim.point, 1.0f), Vec4_WithW(aim.direction, 0.0f), {0, 0}, 0.0f, 0});
        if (mode != m) return; // the hit's listeners may have ended the throw
    }
    if (data->TargetType == kTTGrenade) Reticle_Get().SetMode(kReticleModeLobArc);
    if (!m->IsCollisionActive()) collisionWanted = 0;
    // A return releases at once; a throw once its animation is past the release point.
    const float progress =
        request != nullptr && hooks.requestProgress != nullptr ? hooks.requestProgress(request) : 0.0f;
    // The comparison is strict: with ThrowRelease 0.4 a progress of 0.4 still waits and 0.41 lets
    // go. With no progress hook the progress reads 0, so a throw with a release point of 0 or more
    // stays in the hand.
    if (!m->IsReturnMode() && !(request != nullptr && data->ThrowRelease < progress)) return;
    // A cinematic holding the owner calls the throw off before it leaves the hand.
    if (!m->IsReturnMode() && hooks.cinematicHold != nullptr && hooks.cinematicHold(Owner())) {
        request = nullptr;
        SetStatus(kTOSInHand);
        return;
    }
    ReleaseByMode();
    (void)dt;
}

void tThrowable::ReleaseByMode() {
    ThrowMode* m = Mode();
    const dc::tThrowModeData* data = ModeData(this);
    if (m == nullptr) return;
    // This only marks the release. UpdateThrowMode sees the flag on its next pass and calls
    // ThrownOut there with that frame's time step.
    releasePending = 1;
    const bool letsGo = m->LetsGoOfHand();
    const dc::tAttachments_tThrowable* own = ThrowableData();
    if (letsGo) {
        if (own != nullptr && own->ModeOutOfHand != 0) SelectGrip(own->ModeOutOfHand, false, true, false);
        ResetStuckRecord();
        SetStuckType(kSTNone);
    }
    // A return that began on a stuck weapon keeps the stuck status. UpdateThrowMode still steps
    // it, since it accepts return modes in the stuck statuses as well as in flight.
    SetStatus(m->IsReturnMode() && throwBeganWhileStuck != 0 ? kTOSStuck : kTOSInFlightOut);
    if (letsGo && data != nullptr) PlaySound(data->Sound, data->Emitter, true);
}

// With computeTarget false, targetPoint, embedDepth and embedOrientation stay as they stand and no
// candidates are gathered.
void tThrowable::ThrownOut(float dt, bool computeTarget) {
    const dc::tThrowModeData* data = ModeData(this);
    if (mode == nullptr || data == nullptr) return;
    bounceCount = 0;
    ClearFlightFlags();
    releaseSpeed = std::max(GetHandSpeed(dt), data->StartSpeedOverride);
    seamlessPhysics = data->ThrowableSeamlessPhysics;
    if (stuckType == kSTNone) stuckInId = 0;
    aimMissed = 0;
    if (computeTarget) {
        ComputeThrowTarget(&targetPoint);
        embedDepth = RandomEmbedDepth();
        GatherTargetCandidates(false);
        const float r = Ranmar_RandomRange(0.0f, data->HitRotationRandomAngle * kDegrees);
        // The 7 degree lean applies in full and the random part adds to it: with
        // HitRotationRandomAngle 10 the turn lies between -7 and -17 degrees.
        Mat44 turn = RotationAbout(HalfVector(data->RotationAxis), -(r + kLean));
        Mat44 frame = mode->transform;
        frame.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        Mat44::Mul(turn, embedOrientation, frame);
        // The product was made without a translation; the fourth row now holds the rotated embed
        // point, not a world position.
        embedOrientation.r[3] = Vec4_WithW(Mat44_Transform(embedPoint, embedOrientation), 1.0f);
    }
    // A negative AxeSpinAxis switches this realignment off; 0 still aligns the weapon to the
    // owner's axes, without a tilt.
    if (data->AxeSpinAxis >= 0.0f && object != nullptr) {
        goCreature* owner = Owner();
        Mat44 ownerWorld = Mat44_Identity();
        if (owner != nullptr && owner->gameObject != nullptr)
            owner->gameObject->transform.GetWorldMatrix(&ownerWorld);
        Mat44 weapon = GetObjectTransform();
        const Mat44 turn = RotationAbout(ownerWorld.r[2], -data->AxeSpinAxis * kDegrees);
        const Vec4 first = Vec4_Normalize3(Dir(Mat44_Transform(Dir(ownerWorld.r[0]), turn)), Vec4_UnitX());
        Vec4 second = Vec4_Cross3(Dir(weapon.r[2]), first);
        // The cross product shrinks to nothing as the weapon's third axis nears the first one.
        // Below a squared length of 0.01, which is a sine of 0.1 or about 5.7 degrees, the
        // downward axis takes its place.
        if (Dot3(second, second) < 0.01f) second = Vec4_Cross3(Vec4_Set(0.0f, -1.0f, 0.0f, 0.0f), first);
        second = Vec4_Normalize3(Dir(second), Vec4_UnitY());
        const Vec4 third = Dir(Vec4_Cross3(first, second));
        // The rotation centre (the translation less the depth along the third axis) stays.
        const float depth = data->OffsetRotationCenter;
        const Vec4 centre = Vec4_Sub(weapon.r[3], Vec4_Scale(Dir(weapon.r[2]), depth));
        const Mat44 oriented = Mat44_FromRows(first, second, third, Point(0, 0, 0));
        // MoveObject reads embedAxis, pivotDepth and embedPivot, so all three must be in place
        // before the call below. The spin of 0 makes the new orientation the starting one.
        embedAxis = Vec4_Normalize3(HalfVector(data->RotationAxis), Vec4_UnitZ());
        pivotDepth = depth;
        embedPivot = Point(0, 0, 0);
        MoveObject(Vec4_WithW(centre, 1.0f), 0.0f, oriented);
    }
    recentHitCount = 0;
    // An outbound throw forgets earlier hits, including an aim ray hit that ComputeThrowTarget may
    // just have stored; targetPoint carries the aim from here on. A return keeps its hit and stuck
    // records.
    if (!mode->IsReturnMode()) {
        hitPosition = Point(0, 0, 0);
        hitValid = 0;
        ResetStuckRecord();
    }
    embedAxis = Vec4_Normalize3(HalfVector(data->RotationAxis), Vec4_UnitZ());
    pivotDepth = data->OffsetRotationCenter;
    previousReleaseTransform = releaseTransform;
    CallMode([&](ThrowMode* m) {
        if (m != nullptr) m->Begin(targetPoint, nullptr);
        return 0;
    });
    // Begin runs mode code that may end the throw, and in that case nothing below may report it as
    // thrown.
    if (mode == nullptr || ModeData(this) == nullptr) return;
    releaseTransform = GetObjectTransform();
    stallCounter = 0;
    // Cleared for StartReturnWith, which uses it to report the start of a return once per throw
    // out.
    returnEventSent = 0;
    ReportWeaponEvent("ThrownOut");
    if (goGameObject* locked = GetPendingHitObject()) {
        goCreature* owner = Owner();
        SendWeaponEvent(locked, "OnWeaponLockedOn", owner != nullptr ? owner->gameObject : nullptr, object,
                        data->ThrowName, "");
    }
}

// out is read as well as written. It stays untouched if the data or the owner is absent, and it is
// the starting target when no case below finds another, so it must hold a point on entry.
void tThrowable::ComputeThrowTarget(Vec4* out) {
    const dc::tThrowModeData* data = ModeData(this);
    goCreature* owner = Owner();
    if (data == nullptr || owner == nullptr || owner->gameObject == nullptr) return;
    const Vec4 origin = GetThrowOrigin();
    Vec4 viewOrigin = origin, view = Vec4_UnitZ();
    camera::Camera_GetViewRay(0, &viewOrigin, &view);
    view = Vec4_Normalize3(Dir(view), Vec4_UnitZ());
    Vec4 aimOrigin = Vec4_Add(viewOrigin, Vec4_Scale(view, 0.1f));
    const float behind = Dot3(Vec4_Sub(origin, aimOrigin), view);
    // Pulls the aim origin back level with the throw origin if that lies behind it along the view.
    // With the shoulder 0.3 behind, the dot product is -0.3 and the aim origin moves back by 0.3;
    // with the shoulder ahead nothing changes.
    if (behind < 0.0f) aimOrigin = Vec4_Add(aimOrigin, Vec4_Scale(view, behind));
    const float range = borrowed && system != nullptr ? system->throwable.range : GetMaxThrowRange();
    Mat44 ownerWorld;
    owner->gameObject->transform.GetWorldMatrix(&ownerWorld);
    Vec4 target = *out;
    switch (data->TargetType) {
    case kTTNone:
        target = Vec4_Add(Vec4_Add(ownerWorld.r[3], Vec4_Scale(Dir(ownerWorld.r[1]), 1.3f)),
                          Vec4_Scale(Dir(ownerWorld.r[2]), -range));
        break;
    case kTTReticle:
    case kTTMelee: {
        Vec4 direction = view;
        if (data->TargetType == kTTMelee) {
            Vec4 proposed = view;
            ThrowMode* m = Mode();
            if (m != nullptr && !m->AcceptsAutoTarget(aimOrigin, view, &proposed)) aimMissed = 1;
            if (Dot3(view, Vec4_Normalize3(Dir(proposed), view)) <= kCosQuarterTurnHalf)
                direction = Dir(proposed);
            const float minimum = std::sin(data->MinFreeThrowVerticalAngle * kDegrees);
            // Raises a throw that points too low to the lowest allowed angle, keeping its heading
            // and unit length. For a minimum angle of -30 degrees the sine is -0.5 and the
            // horizontal part 0.866, so a direction with y -0.8 becomes one with y -0.5.
            if (Vec4_GetY(direction) < minimum) {
                const float horizontal = std::sqrt(std::max(0.0f, 1.0f - minimum * minimum));
                Vec4 flat = Vec4_Set(Vec4_GetX(direction), 0.0f, Vec4_GetZ(direction), 0.0f);
                flat = Vec4_Normalize3(flat, Vec4_UnitZ());
                direction = Vec4_Add(Vec4_Scale(flat, horizontal), Vec4_Set(0.0f, minimum, 0.0f, 0.0f));
            }
        }
        Vec4 pending;
        // For the reticle type, a pending hit that still has a point takes precedence over the ray
        // cast; the break inside leaves the whole switch.
        if (data->TargetType == kTTReticle && pendingHit.pending != 0 &&
            GetPendingHitPoint(&pending) == ePendingHitPoint::kFound) {
            aimSurface = IsPendingHitOnCreature() ? 0 : 1;
            target = pending;
            break;
        }
        // The ray runs from the throw origin, not from the camera, so it finds what stands in the
        // weapon's own way.
        const Vec4 far = Vec4_WithW(Vec4_Add(origin, Vec4_Scale(direction, range)), 1.0f);
        WeaponRayHit hit{};
        if (WeaponRayCast(origin, far, owner, object, true, &hit, this) && hit.hit != 0) {
            hitPosition = hit.position;
            hitNormal = hit.normal;
            hitObject = hit.object;
            hitValid = 1;
            aimSurface = 1;
            target = hit.position;
        } else {
            target = far;
        }
        break;
    }
    case kTTGrenade: {
        // The lob arc's landing, while the reticle keeps the arc.
        Reticle& reticle = Reticle_Get();
        if (reticle.GetArcResult().valid != 0) target = Vec4_WithW(reticle.GetArcResult().landing, 1.0f);
        reticle.SetMode(kReticleModeLobArc);
        break;
    }
    default:
        break;
    }
    Vec4 registered;
    const Vec4 searchFrom = Vec4_WithW(Vec4_Add(aimOrigin, Vec4_Scale(view, 2.0f)), 1.0f);
    // A registered target replaces the aimed point only if it is nearer to the aim origin, so one
    // farther off than a wall the ray has struck is not chosen. The search starts 2 units ahead
    // and is given twice the range.
    if (ThrowMode_FindTarget(searchFrom, view, 2.0f * range, data->ThrowableTargetsWeight,
                             mode != nullptr && mode->IsReturnMode(),
                             entry != nullptr ? entry->AttachName : 0, &registered) &&
        Length3(Vec4_Sub(registered, aimOrigin)) < Length3(Vec4_Sub(target, aimOrigin)))
        target = registered;
    *out = Vec4_WithW(target, 1.0f);
    hitPosition = *out;
    targetHeight = Vec4_GetY(*out);
}

// The mode pass

void tThrowable::UpdateThrowMode() {
    spareFlag = 0;
    goCreature* owner = Owner();
    if (owner == nullptr) return;
    const float dt = owner->gameObject != nullptr ? goGameObject_GetDeltaTime(owner->gameObject) : 0.0f;
    // Handled before the update below, so that the weapon can take its first flight step in the
    // same pass.
    if (releasePending != 0) {
        releasePending = 0;
        ThrownOut(dt, true);
    }
    // Out of the fall the body rides on the object, as it stands before the flight's move.
    if (status != kTOSFalling) SyncBodyToObject();
    const dc::tThrowModeData* data = ModeData(this);
    if (data != nullptr && mode != nullptr) {
        // With TimeDilation 0.5 a frame of 0.04 counts as 0.02 for the wind-up, the flight time
        // and the mode's step. ThrownOut above gets the undilated dt.
        const float scaled = dt * data->TimeDilation;
        if (status == kTOSInHandThrowStart) {
            const ThrowableSeamHooks& hooks = ThrowableSeams();
            const float progress = request != nullptr && hooks.requestProgress != nullptr
                                       ? hooks.requestProgress(request)
                                       : 0.0f;
            CallMode([&](ThrowMode* m) { return m->WindUp(scaled, progress); });
        }
        bool update = false;
        // A lodged weapon is stepped as well if its mode is a return, and flightTime grows then
        // too. The UpdateOnEmbed branch steps the mode without advancing flightTime.
        if (mode != nullptr && (IsFlying() || ((status & kStatusSetStuck) != 0 && mode->IsReturnMode()))) {
            flightTime += scaled;
            update = true;
        } else if (mode != nullptr && IsStuck() && data->UpdateOnEmbed != 0) {
            update = true;
        }
        if (update && mode != nullptr) {
            collisionWanted = mode->IsCollisionActive() ? 1 : 0;
            CallMode([&](ThrowMode* m) {
                if (flightTime > kThrowAttractionDelay) m->UpdateTargetAttraction(scaled);
                // The attraction may not hand over, but Update may: the slot stays until we return.
                return m->Update(scaled);
            });
        }
    }
    // Moves on after the mode's step, so a latch of 1 set during that step still reads 1 in
    // HandleContact, which then holds back the detach of a borrowed weapon.
    if (stuck.worldHitLatch == 1) stuck.worldHitLatch = 2;
    // A breakable took the object over: the weapon lets it go.
    if (object != nullptr && object->controller != nullptr && object->controller != this &&
        object->controller->kind == kGoControllerBreakable)
        Detach(true, true);
    // The player's ready weapon: its attach mode's target group counts for the reticle this
    // frame, and the reticle's reach is at least the weapon's throw range.
    goCreatureController* controller = owner->GetController();
    if ((modeFlags & kModeHeldReady) != 0 && controller != nullptr &&
        controller->GetKind() == kCreatureControllerPlayer) {
        RegisterTargetGroup();
        Reticle_Get().SubmitRange(GetMaxThrowRange());
    }
}

// position is the rotation centre, not the object's origin: the origin lands at position plus the
// rotated pivot plus pivotDepth along the third axis. lastPosition stores the centre, so velocity
// follows the flight path and not the swing of the spin around it.
void tThrowable::MoveObject(Vec4 position, float spin, const Mat44& orientation) {
    goCreature* owner = Owner();
    const float step = owner != nullptr && owner->gameObject != nullptr
                           ? goGameObject_GetDeltaTime(owner->gameObject)
                           : 0.0f;
    // On a zero or tiny frame the division is skipped and the former speeds stay. Moving 0.5 in a
    // step of 0.02 gives a velocity of 25.
    if (step > 1e-4f) {
        velocity = Vec4_WithW(Vec4_Scale(Vec4_Sub(position, lastPosition), 1.0f / step), 0.0f);
        angularSpeed = (spin - lastSpinAngle) / step;
    }
    // Rotation about the embed axis by the spin, then the pivot carried and the depth along the
    // new third axis.
    const Mat44 turn = RotationAbout(embedAxis, spin);
    Mat44 rotated;
    Mat44 rotationOnly = orientation;
    rotationOnly.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Mat44::Mul(turn, rotated, rotationOnly);
    const Vec4 pivot = Mat44_Transform(Vec4_WithW(embedPivot, 1.0f), rotated);
    const Vec4 translation =
        Vec4_Add(Vec4_Add(Dir(pivot), Vec4_Scale(Dir(rotated.r[2]), pivotDepth)), Dir(position));
    rotated.r[3] = Vec4_WithW(translation, 1.0f);
    // A record's axis or pivot depth that is not a number leaves the weapon where it was.
    if (!Mat44_IsFinite(rotated)) return;
    if (object != nullptr) {
        object->transform.SetWorldMatrix(rotated);
        object->transform.node.Touch();
    }
    lastPosition = Vec4_WithW(position, 1.0f);
    lastSpinAngle = spin;
}

// Leaves embedPivot as it is; the new axis and depth show from the next MoveObject on.
void tThrowable::SetRotation(Vec4 axis, float depth) {
    embedAxis = Vec4_Normalize3(Dir(axis), Vec4_UnitZ());
    pivotDepth = depth;
}

// The divisor is floored at 0.001: with a dt of 0 and the hand 0.002 further on, the speed is 2.
float tThrowable::GetHandSpeed(float dt) const {
    return Length3(Vec4_Sub(GetHandJointPosition(), previousHandPosition)) / std::max(dt, 0.001f);
}

// The return and new modes

void tThrowable::StartReturn(bool automatic) {
    const dc::tThrowModeData* data = ModeData(this);
    if (data != nullptr && data->SeekTarget != 0 && candidateCount > 0) {
        ContinueSeekTarget();
        return;
    }
    if (mode != nullptr && data != nullptr && data->OnStartReturnModeOverride != 0) {
        const dc::tAttachments_tThrowable* own = ThrowableData();
        const dc::tThrowableOnHitAction* action =
            FindOnHitAction(Throwables_GameData(), data->OnStartReturnModeOverride,
                            own != nullptr ? own->OnHitClass : nullptr);
        if (action != nullptr) {
            bouncesAllowed = action->MaxNumberBounces;
            if (action->StartNewMode != nullptr) {
                const Mat44 world = GetObjectTransform();
                // Undoes the offset MoveObject adds along the third axis, so the new mode starts
                // from the rotation centre.
                const Vec4 from =
                    Vec4_Sub(world.r[3], Vec4_Scale(Dir(world.r[2]), data->OffsetRotationCenter));
                StartNewMode(Vec4_WithW(from, 1.0f), Dir(world.r[1]), action->StartNewMode);
                return;
            }
        }
    }
    // Stays null if the return is not automatic, where StartReturnWith starts no flight and at
    // most sends the trigger. For an automatic return the throw's own override wins over the
    // weapon's StandardReturnMode.
    const dc::tThrowModeData* returnData = nullptr;
    if (automatic) {
        const dc::tAttachments_tThrowable* own = ThrowableData();
        const dc::tThrowModeData* overridden =
            data != nullptr ? ThrowModeRecord_Reference(data->OverrideDefaultReturnMode) : nullptr;
        returnData =
            overridden != nullptr ? overridden : (own != nullptr ? own->StandardReturnMode : nullptr);
    }
    StartReturnWith(automatic, returnData);
}

void tThrowable::StartReturnWith(bool automatic, const dc::tThrowModeData* returnData) {
    if (automatic) {
        SetStatus(kTOSInFlightReturn);
        // The catch offset is read out before BeginThrow, which ends the mode that owns it, and is
        // put into the new mode afterwards.
        Vec4 catchAt = Point(kDefaultCatchOffset[0], kDefaultCatchOffset[1], kDefaultCatchOffset[2]);
        if (mode != nullptr) catchAt = mode->catchOffset;
        ClearFlightFlags();
        BeginThrow(returnData, nullptr);
        if (mode != nullptr && ModeData(this) != nullptr) {
            CallMode([&](ThrowMode* m) {
                // For a kTTReturn record BeginThrow has already run Begin with targetPoint; this
                // second call sets the hand as the goal.
                m->Begin(GetHandJointPosition(), nullptr);
                return 0;
            });
            if (mode != nullptr) mode->catchOffset = catchAt;
            if (returnData != nullptr) PlaySound(returnData->Sound, returnData->Emitter, true);
        }
    }
    if (returnEventSent == 0) {
        returnEventSent = 1;
        const ThrowableSeamHooks& hooks = ThrowableSeams();
        if (hooks.moveTrigger != nullptr && Owner() != nullptr)
            hooks.moveTrigger(Owner(), kTriggerReturnStarted);
    }
}

void tThrowable::StartNewMode(Vec4 position, Vec4 direction, const dc::tThrowModeData* modeData) {
    // The spin is taken before BeginThrow replaces the mode. A mode that reports 0 falls back to
    // the revolution rate: 300 per minute becomes 5 per second.
    float spin = mode != nullptr ? mode->GetSpinSpeed() : 0.0f;
    if (spin == 0.0f) spin = revolutionsPerMinute / 60.0f;
    const Vec4 tracked = velocity;
    ClearFlightFlags();
    BeginThrow(modeData, nullptr);
    if (mode == nullptr || ModeData(this) == nullptr) return;
    // launch lives on this stack frame, so the pointer given to Begin holds only during that call.
    // The velocity was copied earlier because starting a throw can move the weapon and overwrite
    // it.
    const ThrowLaunch launch{Vec4_WithW(position, 1.0f), Dir(direction), tracked, spin};
    CallMode([&](ThrowMode* m) {
        m->Begin(GetHandJointPosition(), &launch);
        return 0;
    });
}

void tThrowable::ContinueSeekTarget() {
    const dc::tThrowModeData* data = ModeData(this);
    if (data == nullptr) return;
    const dc::tThrowModeData* seek =
        data->Type == kTTSeekTarget ? data : ThrowModeRecord_Reference(data->SeekTargetMode);
    StartNewMode(GetObjectTransform().r[3], Vec4_UnitY(), seek);
    // Set last, because BeginThrow puts the status back to the start of a throw.
    SetStatus(kTOSInFlightOut);
}

void tThrowable::UpdateSoundParameters() {
    if (object == nullptr) return;
    goCreature* owner = Owner();
    Vec4 ownerAt = Point(0, 0, 0);
    if (owner != nullptr && owner->gameObject != nullptr) {
        Mat44 m;
        owner->gameObject->transform.GetWorldMatrix(&m);
        ownerAt = m.r[3];
    }
    // Without an owner the distance is measured from the world origin.
    const float distance = Length3(Vec4_Sub(currentTransform.r[3], ownerAt));
    const float speed = Length3(velocity);
    const float angular = IsPhysicsActive() ? Length3(physicsBody->GetAngularVelocity()) : 0.0f;
    const float rpm = revolutionsPerMinute;
    soundParameterPosts = 0;
    goGameObject_ForEachClient(object, kGoClientTypeSound, [&](goClient* e) {
        sndEmitter_SetParameter(e, "Distance_Axe", distance);
        sndEmitter_SetParameter(e, "Velocity_Axe", speed);
        sndEmitter_SetParameter(e, "AngularVelocity_Axe", angular);
        sndEmitter_SetParameter(e, "Velocity_WPN_Axe_RPM", rpm);
        ++soundParameterPosts;
    });
}

// Turns the matrix about its third axis by a share of the amount its first axis is off a right
// angle to the direction: at 100 degrees the difference is 10. embedOrientation gets the same
// turn, so the planned embed pose keeps in step with the flight.
void tThrowable::LevelTowards(Vec4 direction, float time, Mat44* matrix) {
    if (matrix == nullptr) return;
    const Vec4 first = Dir(matrix->r[0]);
    if (std::fabs(Vec4_GetY(first)) >= 0.2f) return;
    const Vec4 d = Vec4_Normalize3(Dir(direction), first);
    const float angle = std::acos(std::clamp(Dot3(Vec4_Normalize3(first, Vec4_UnitX()), d), -1.0f, 1.0f));
    const float difference = angle - kPi * 0.5f;
    if (std::fabs(difference) <= 1.1920929e-7f) return;
    // The share taken per call: a time of 1 takes 0.2 of the difference, 0.4 takes half, and 0.2
    // or less takes the whole.
    const float fraction = std::min(0.2f / std::max(time, 0.001f), 1.0f);
    const Mat44 turn = RotationAbout(matrix->r[2], difference * fraction);
    Mat44 rotated, rotationOnly = *matrix;
    rotationOnly.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    // Here the turn stands on the right because its axis is given in world space. In MoveObject it
    // stands on the left and acts about the weapon's own axis.
    Mat44::Mul(rotationOnly, rotated, turn);
    rotated.r[3] = matrix->r[3];
    *matrix = rotated;
    Mat44 embed = embedOrientation;
    embed.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Mat44::Mul(embed, embedOrientation, turn);
    embedOrientation.r[3] = Vec4_WithW(Mat44_Transform(embedPoint, embedOrientation), 1.0f);
}

float tThrowable::RandomEmbedDepth() const {
    const dc::tThrowModeData* data = ModeData(this);
    if (data == nullptr) return 0.0f;
    return Ranmar_RandomRange(data->EmbedMinDistance, data->EmbedMaxDistance);
}

void tThrowable::BackInHand() {
    AttachToJoint(-1, 1.0f, kDefaultZeroOffset);
    if (mode != nullptr) EndMode(nullptr, nullptr);
    flightTime = 0.0f;
    SetStatus(kTOSInHand);
    ResetStuckRecord();
    // Must be cleared, or the next BeginThrow would take its throw for one that starts from a
    // stuck weapon.
    stuckType = kSTNone;
    const dc::tAttachments_tThrowable* own = ThrowableData();
    if (own != nullptr && own->SubType != 1 && own->ModeEquip != 0)
        SelectGrip(own->ModeEquip, false, true, false);
    ReportWeaponEvent("BackInHand");
    candidateCount = 0;
}

void tThrowable::EndFlight() {
    if (mode != nullptr) EndMode(nullptr, nullptr);
    ClearFlightFlags();
}

void tThrowable::PlayFlightSound() {
    const dc::tThrowModeData* data = ModeData(this);
    if (data != nullptr) PlaySound(data->Sound, data->Emitter, true);
}

// Keeps a locked throw aimed at a creature as its hit point moves. If no point is found, the
// mode's last target stands.
void tThrowable::UpdateLockedTargetPoint() {
    Vec4 point;
    if (mode != nullptr && pendingHit.pending != 0 && GetPendingHitPoint(&point) == ePendingHitPoint::kFound)
        mode->target = Vec4_WithW(point, 1.0f);
}

// Looks from the hand towards the rotation centre of the last move, cut to reach: with the weapon
// 30 away and a reach of 10, the ray ends a third of the way. No hit counts as sight, so an
// obstacle beyond reach goes unnoticed.
bool tThrowable::HasLineOfSight(float reach) const {
    const Vec4 from = GetHandJointPosition();
    Vec4 to = lastPosition;
    const Vec4 d = Dir(Vec4_Sub(to, from));
    const float length = Length3(d);
    if (length > reach && length > 0.0f) to = Vec4_WithW(Vec4_Add(from, Vec4_Scale(d, reach / length)), 1.0f);
    WeaponRayHit hit{};
    return !WeaponRayCast(from, to, Owner(), object, true, &hit, nullptr) || hit.hit == 0;
}

void tThrowable::ComputeAimHitPoint(Vec4* point) {
    if (pendingHit.pending == 0 || point == nullptr) return;
    if (GetPendingHitPoint(point) == ePendingHitPoint::kFound) return;
    // The creature has died: a cast the throw range on towards the target point.
    const Vec4 from = mode != nullptr ? mode->position : GetObjectTransform().r[3];
    const Vec4 along = Vec4_Normalize3(Dir(Vec4_Sub(targetPoint, from)), Vec4_UnitZ());
    const Vec4 to = Vec4_WithW(Vec4_Add(from, Vec4_Scale(along, GetMaxThrowRange())), 1.0f);
    WeaponRayHit hit{};
    // On a miss the previous hitPosition is what the caller gets.
    if (WeaponRayCast(from, to, Owner(), object, true, &hit, this) && hit.hit != 0)
        hitPosition = hit.position;
    *point = hitPosition;
}

bool tThrowable::TraceAndRegisterWorldHit(Vec4 from, Vec4 to) {
    WeaponRayHit hit{};
    const bool struck = WeaponRayCast(from, to, Owner(), object, true, &hit, this) && hit.hit != 0;
    targetPoint = hit.position;
    if (!struck) return false;
    RegisterWorldHit(hit.position, hit.normal, hit.object);
    if (mode != nullptr) EndMode(nullptr, nullptr);
    return true;
}

// With no mode there is nothing to object, so the hit is allowed.
bool tThrowable::ModeAllowsHit() const {
    return mode == nullptr || mode->RespondsToCreatureCollision();
}

// Contacts of the flight with the world

bool tThrowable::TraceFlightSegment(Vec4 from, Vec4 to) {
    WeaponRayHit hit{};
    if (!WeaponRayCast(from, to, Owner(), object, true, &hit, this) || hit.hit == 0) return false;
    const bool returning = mode != nullptr && mode->IsReturnMode();
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    // The way back reports its crossings itself (552); an outbound contact asks for 551.
    if (!returning && hooks.materialEffect != nullptr)
        hooks.materialEffect(kWeaponImpactContact, hit.position, hit.normal, hit.object);
    const dc::tThrowModeData* data = ModeData(this);
    goGameObject* struck = hit.object != 0 ? GameObjectId_Resolve(hit.object) : nullptr;
    const bool creature = struck != nullptr && struck->controller != nullptr &&
                          struck->controller->kind == kGoControllerCreature;
    (void)HandleContact(data != nullptr ? (creature ? data->OnHitAction : data->OnHitWorldAction) : 0, 0,
                        struck, creature, hit.position, hit.normal);
    // True says that something was struck. HandleContact's answer is dropped, so a contact it let
    // pass still returns true.
    return true;
}

// Resolves the contact to an action and carries it out. False means the contact was not used and
// the flight goes on; true means it was. Several paths return early and skip the bounce count and
// the detach request at the end.
bool tThrowable::HandleContact(uint64_t action, uint64_t response, goGameObject* struck, bool creature,
                               Vec4 point, Vec4 normal) {
    if (!IsFlying()) return false;
    ThrowMode* m = Mode();
    if (m == nullptr || m->contactsIgnored) return false;
    if (creature && !m->RespondsToCreatureCollision()) return false;
    goCreature* owner = Owner();
    if (creature && struck != nullptr && owner != nullptr && struck == owner->gameObject) return false;
    // A return ignores the response of what it meets; the action alone goes into the lookup.
    if (m->IsReturnMode()) response = 0;
    const dc::tAttachments_tThrowable* own = ThrowableData();
    const dc::tThrowableOnHitAction* resolved = ResolveOnHitAction(
        Throwables_GameData(), action, own != nullptr ? own->OnHitClass : nullptr, response);
    if (resolved == nullptr) return false;
    bouncesAllowed = resolved->MaxNumberBounces;
    uint8_t applied = resolved->OnHitAction;
    // World contacts beyond the allowance stick, whatever action the record asked for. With
    // MaxNumberBounces 2, contacts at counts 0 and 1 act normally and the third sticks; with 0 the
    // first one does.
    if (!creature && bounceCount >= bouncesAllowed) applied = kOHAStick;
    const dc::tThrowModeData* data = ModeData(this);
    const uint64_t struckId = struck != nullptr ? GameObjectId_Of(struck) : 0;
    switch (applied) {
    case kOHANone:
        if (struck != nullptr)
            SendWeaponEvent(struck, "OnTargetPassedThrough", owner != nullptr ? owner->gameObject : nullptr,
                            object, data != nullptr ? data->ThrowName : "", "");
        if (creature && pendingHit.object == struckId) (void)ClearPendingCreatureHit();
        return false;
    case kOHASimpleReturn:
        StartReturn(true);
        break;
    case kOHAStick:
        if (creature) {
            auto* soldier = struck != nullptr ? dynamic_cast<goSoldier*>(struck->controller) : nullptr;
            // A dead or dying soldier is passed through and gets the same event as under kOHANone,
            // so the weapon does not lodge in the body.
            if (soldier != nullptr && soldier->IsDeadOrDying()) {
                SendWeaponEvent(struck, "OnTargetPassedThrough",
                                owner != nullptr ? owner->gameObject : nullptr, object,
                                data != nullptr ? data->ThrowName : "", "");
                return false;
            }
            StickInEnemyAndSiblings(ThrowableHitInfo{struck, point, normal, response, -1, 0, 0});
            break;
        }
        hitPosition = point;
        hitNormal = normal;
        hitObject = struckId;
        hitValid = 1;
        RegisterWorldHit(point, normal, struckId);
        break;
    case kOHAPhysicsDeflect:
        StartFalling();
        break;
    case kOHAPinToWeapon:
        if (!creature) return false;
        // Pins one creature at a time; a further contact while pinned still returns true.
        if (pinned == 0) {
            CreatureHitPoint found{};
            auto* pinnedOne = struck != nullptr ? dynamic_cast<goCreature*>(struck->controller) : nullptr;
            if (FindHitPoint(pinnedOne, point, &found) && found.volume != nullptr &&
                found.volume->BodyIndex() >= 0)
                PinToEnemy(pinnedOne, Mat44_Transform(Vec4_WithW(embedPoint, 1.0f), GetObjectTransform()),
                           found.volume);
        }
        return true;
    case kOHAChangeMode:
        if (creature) {
            // A creature changes the mode only before any bounce.
            if (bounceCount != 0) return false;
            ++bounceCount;
            // A borrowed weapon does not start a return from here; the contact is used up and the
            // mode stays.
            if (borrowed && resolved->StartNewMode != nullptr && resolved->StartNewMode->Type == kTTReturn)
                return true;
            // A deflect-smash reports its bounce itself.
            const ThrowableSeamHooks& hooks = ThrowableSeams();
            const bool reportsItself =
                resolved->StartNewMode != nullptr && resolved->StartNewMode->Type == kTTDeflectSmash;
            if (hooks.materialEffect != nullptr && !reportsItself)
                hooks.materialEffect(kWeaponImpactModeChange, point, normal, struckId);
            StartNewMode(point, normal, resolved->StartNewMode);
            return true;
        }
        // Raised for the time of RegisterWorldHit and lowered after it, so code called there sees
        // this contact already counted.
        ++bounceCount;
        if (!(borrowed && resolved->StartNewMode != nullptr && resolved->StartNewMode->Type == kTTReturn)) {
            // The change is only stored here with its point and normal, while the creature branch
            // starts its mode at once. RegisterWorldHit below therefore still meets the current
            // mode.
            deferred = DeferredModeChange{resolved->StartNewMode, Vec4_WithW(point, 1.0f), Dir(normal), 1};
        }
        hitPosition = point;
        hitNormal = normal;
        hitObject = struckId;
        hitValid = 1;
        RegisterWorldHit(point, normal, struckId);
        --bounceCount; // counted below with every world contact
        break;
    default:
        return false;
    }
    if (!creature) ++bounceCount;
    // A borrowed weapon asks to be let go after a contact that gets this far, unless the world-hit
    // latch stands at 1.
    if (borrowed && stuck.worldHitLatch != 1) detachRequested = 1;
    return true;
}

} // namespace attachment
