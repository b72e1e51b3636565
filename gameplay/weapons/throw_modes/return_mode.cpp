/*
 * Brings the weapon back to its owner's hand from where it stuck or was still flying. Begin
 * records the grip and the start of the path and sets the rip-out status, and Update picks its
 * step by the throwable's status. DelayStep shakes a stuck weapon until the delay runs out, then
 * StartReturnFlight frees it and switches the status, and FlightStep carries it first past
 * selected targets and then along a curve to the catch point. PlanReturnFlight sets the flight
 * time and total spin that the curve is timed by, so it has to run before the curve is followed.
 * Update returns true when the weapon is back in hand or a hit has replaced this mode.
 */
#include "gameplay/weapons/throw_modes/return_mode.h"

#include "core/math/mat44_build.h"
#include "core/math/point_curve.h"
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/throw_modes/throw_mode_seams.h"
#include "gameplay/weapons/weapon_hits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace attachment {

using namespace flight;

namespace {

constexpr int32_t kCatchMove = 101;
constexpr float kShakeRate = 209.43951f; // 33 1/3 oscillations a second
// Minus 20 degrees. It is scaled by the square of the delay's progress, so halfway through the
// tilt is 5 degrees.
constexpr float kShakeTilt = -0.34906587f;

Mat44 OwnerWorld(const ThrowMode& m) {
    Mat44 world = Mat44_Identity();
    goCreature* owner = m.GetOwnerCreature();
    if (owner != nullptr && owner->gameObject != nullptr) owner->gameObject->transform.GetWorldMatrix(&world);
    return world;
}

// Null counts as empty. A minimum of 2 makes a one-character name count as none, which the unembed
// hook uses.
bool HasText(const char* s, size_t atLeast) {
    return s != nullptr && std::strlen(s) >= atLeast;
}

Mat44 Rotation(Vec4 axis, float angle) {
    Mat44 r;
    Mat44_FromAxisAngle(&r, Vec4_Normalize3(Dir(axis), Vec4_UnitY()), angle);
    return r;
}

} // namespace

ThrowModeReturn::ThrowModeReturn(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeReturn>(d)), gripFrame(Mat44_Identity()),
      blendStart(Vec4_Set(0, 0, 0, 1)), pathStart(Vec4_Set(0, 0, 0, 1)), handDirection(Vec4_Zero()) {
    SetUp();
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    if (hooks.weaponReturning != nullptr && GetOwnerCreature() != nullptr)
        hooks.weaponReturning(GetOwnerCreature(), true);
}

// Takes back the returning flag raised in the constructor, so none of the exits from the flight
// has to do it.
ThrowModeReturn::~ThrowModeReturn() {
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    if (hooks.weaponReturning != nullptr && GetOwnerCreature() != nullptr)
        hooks.weaponReturning(GetOwnerCreature(), false);
}

// Runs in the constructor and again in Begin, because the weapon may have moved between the two.
void ThrowModeReturn::SetUp() {
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    blendLeft = blendDuration = 0.0f;
    redirecting = false;
    timeLeft = 0.0f;
    hiddenForWarp = false;
}

bool ThrowModeReturn::IsCollisionActive() const {
    return throwable->GetStatus() == kTOSInFlightReturn;
}

// Wider than IsCollisionActive: it also holds while the weapon is stuck or being ripped out.
bool ThrowModeReturn::RespondsToCreatureCollision() const {
    return throwable->GetStatus() != kTOSInFlightOut;
}

void ThrowModeReturn::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    // A repeated call does nothing at all, not even the base Begin, so a return under way keeps
    // its path and clock.
    if (begun) return;
    ThrowMode::Begin(targetPoint, launch);
    SetUp();
    begun = true;
    // The grip relative to what the weapon hangs on, for the shaking.
    goGameObject* parent = throwable->object != nullptr ? throwable->object->transform.node.parent : nullptr;
    gripFrame = Mat44_Identity();
    if (parent != nullptr) {
        Mat44 parentWorld, inverse;
        parent->transform.GetWorldMatrix(&parentWorld);
        // Takes scale out of the parent so that the inverse is a rigid one. The source is passed
        // as a copy because the result is written over it.
        Mat44_Orthonormalize(&parentWorld, Mat44(parentWorld));
        Mat44_InverseAffine(&inverse, parentWorld);
        Mat44::Mul(transform, gripFrame, inverse);
    }
    // Without a record the status stays as it is and Update does nothing.
    if (record == nullptr) return;
    targetsLeft = record->MaxTargets;
    delayLeft = record->ReturnDelayTime;
    // Has to come after delayLeft is set, since the warp puts its own 0.2 there, and before the
    // path start is taken from transform below.
    if (Length(Vec4_Sub(GetCatchPoint(), position)) > record->MaxReturnLength) WarpNearOwner();
    const uint16_t status = throwable->GetStatus();
    if ((status & kStatusSetLoose) != 0) throwable->RestoreStuckPose();
    (void)throwable->ClearPendingCreatureHit();
    goCreature* owner = GetOwnerCreature();
    goGameObject* ownerObject = owner != nullptr ? owner->gameObject : nullptr;
    // Looked up by id, so a host that no longer exists resolves to null and simply gets no event.
    goGameObject* host =
        throwable->stuck.hostId != 0 ? GameObjectId_Resolve(throwable->stuck.hostId) : nullptr;
    if (throwable->IsStuck() && host != nullptr)
        (void)SendWeaponEvent(host, "OnWeaponUnembedStart", ownerObject, throwable->object, "",
                              HasText(data->ThrowName, 1) ? data->ThrowName : "");
    position = target = pathStart = GetSpinPivot(transform);
    handDirection = Unit(Vec4_Sub(position, throwable->GetHandJointPosition()), 0.01f);
    throwable->ClearTargetSelection();
    throwable->GatherTargetCandidates(true);
    (void)throwable->SelectTargets(true, std::max(record->MaxReturnTime, 0.2f));
    if (throwable->IsStuck() && HasText(record->WiggleSound, 1) && HasText(record->WiggleEmitter, 1))
        throwable->PlaySound(record->WiggleSound, record->WiggleEmitter, false);
    throwable->SetStatus(kTOSRipOut);
}

bool ThrowModeReturn::Update(float dt) {
    if (record == nullptr) return false;
    switch (throwable->GetStatus()) {
    // A weapon called back in mid-flight shares the rip-out branch; DelayStep lets it go at once
    // because it is not stuck. The update that starts the flight does not move the weapon along
    // the curve yet.
    case kTOSInFlightOut:
    case kTOSStuck:
    case kTOSRipOut:
        if (DelayStep(dt)) StartReturnFlight();
        return false;
    case kTOSInFlightReturn:
        return FlightStep(dt);
    default:
        return false;
    }
}

bool ThrowModeReturn::DelayStep(float dt) {
    const bool stuck = throwable->IsStuck();
    // Returns true when the weapon may fly. The unembed report and hook are sent only for a weapon
    // that is really stuck in something.
    if (delayLeft <= 0.0f || !stuck) {
        if (stuck) {
            throwable->ReportUnembedHit();
            goGameObject* host =
                throwable->stuck.hostId != 0 ? GameObjectId_Resolve(throwable->stuck.hostId) : nullptr;
            goCreature* owner = GetOwnerCreature();
            if (host != nullptr && HasText(record->OnWeaponUnembedHook, 2))
                (void)SendWeaponEvent(host, record->OnWeaponUnembedHook,
                                      owner != nullptr ? owner->gameObject : nullptr, throwable->object, "",
                                      HasText(data->ThrowName, 1) ? data->ThrowName : "");
        }
        throwable->ReleaseHandState();
        return true;
    }
    // The catch mark of the owner's move comes before the shaking would end: fly now.
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    ActiveMoveClock move{};
    if (record->ForceCatchPos >= 0.0f && hooks.activeMove != nullptr && GetOwnerCreature() != nullptr &&
        hooks.activeMove(GetOwnerCreature(), &move) && move.rate > 0.0f) {
        // Compares the time to the catch mark with the time the flight needs. With the mark at
        // 0.6, the move at 0.4 and a rate of 1, 0.2 seconds are left; a hand 10 away at speed 40
        // needs 0.25, so the delay is cut. Progress then clamps to 1, no pose is written in this
        // update, and the next one starts the flight. A negative ForceCatchPos turns the test off.
        const float toMark = std::max(record->ForceCatchPos - move.normalisedTime, 0.0f) / move.rate;
        const float speed = EvaluateSpeed();
        const float need =
            Length(Vec4_Sub(throwable->GetHandJointPosition(), position)) / std::max(speed, 0.1f);
        if (need > toMark) delayLeft = 0.0f;
    }
    delayLeft -= dt;
    shakeClock += dt;
    const float delay = std::max(record->ReturnDelayTime, 0.01f);
    // Progress of the delay from 0 to 1. The clamp also covers a warp, which can leave more delay
    // than the record's own.
    const float p = std::clamp((delay - delayLeft) / delay, 0.0f, 1.0f);
    const float c = std::cos(shakeClock * kShakeRate);
    // A new random strength is drawn once per swing, as the cosine turns positive, so the size
    // does not change in the middle of one. The range is 1 to 1.5 degrees times ShakeAngle,
    // growing with progress.
    if (c > 0.0f && lastShake <= 0.0f)
        shakeAmplitude =
            (Ranmar_RandomRange(0.0f, 1.0f) * 0.008726646f + 0.017453292f) * record->ShakeAngle * p;
    lastShake = c;
    if (p < 1.0f && throwable->object != nullptr) {
        // Yaw by the oscillation, then the tilt, both about the embed pivot, in the grip frame.
        Mat44 turn, tilt, both;
        Mat44::Mul(Rotation(Vec4_UnitY(), c * shakeAmplitude), both,
                   Rotation(Vec4_UnitX(), kShakeTilt * p * p));
        const Vec4 pivot = At(throwable->embedPivot);
        turn = both;
        // Chosen so that the pivot maps onto itself: the weapon rocks about the point where it is
        // embedded.
        turn.r[3] = At(Vec4_Sub(pivot, Mat44_Transform(Dir(pivot), both)));
        Mat44 local;
        // Built on the grip stored by Begin and not on the last pose, so the shaking never adds
        // up. The parent's frame is read again each time, which keeps the weapon on a host that
        // moves.
        Mat44::Mul(turn, local, gripFrame);
        goGameObject* parent = throwable->object->transform.node.parent;
        Mat44 world = local;
        if (parent != nullptr) {
            Mat44 parentWorld;
            parent->transform.GetWorldMatrix(&parentWorld);
            Mat44_Orthonormalize(&parentWorld, Mat44(parentWorld));
            Mat44::Mul(local, world, parentWorld);
        }
        if (Mat44_IsFinite(world)) throwable->object->transform.SetWorldMatrix(world);
        (void)tilt;
    }
    return false;
}

void ThrowModeReturn::StartReturnFlight() {
    ApplyThrowStatePickup(eThrowStatePickup::kRaise);
    // Measured once per trip; it sets how far the curve bows out, while the flight itself is timed
    // by PlanReturnFlight.
    returnDistance = Length(Vec4_Sub(pathStart, GetCatchPoint()));
    // Without targets to visit on the way the plan is made now.
    if (record->MaxTargets <= 1 || throwable->candidateCount == 0) PlanReturnFlight();
    const uint16_t status = throwable->GetStatus();
    if ((status & (kStatusSetInHand | kStatusSetStuck)) != 0 || throwable->IsStuck())
        throwable->ReleaseFromHost();
    if (Length(Vec4_Sub(GetCatchPoint(), position)) > record->MaxReturnLength) WarpNearOwner();
    throwable->SetStatus(kTOSInFlightReturn);
    throwable->hitValid = 0;
    throwable->ResetStuckRecord();
    throwable->SetStuckType(kSTNone);
    // A warp, here or in Begin, hid the weapon with true; it is shown again only now that it is at
    // its new place and in flight.
    if (hiddenForWarp) {
        hiddenForWarp = false;
        throwable->ApplyVisibility(false);
    }
    throwable->ReportWeaponEvent("StartReturn");
}

void ThrowModeReturn::PlanReturnFlight() {
    planned = true;
    const float d = Length(Vec4_Sub(GetCatchPoint(), position));
    // The whole spin of the trip, in radians: half a turn per meter over 12 meters is 6 turns,
    // about -37.7. FlightStep unwinds it to zero by the time of the catch.
    spinTotal = data->RevolutionsPerMeter * d * -6.2831855f;
    // The extra 2.5 keeps a very short return from being instant. A distance of 17.5 at speed 40
    // takes 0.5 seconds.
    flightTime = std::min((2.5f + d) / std::max(record->MinReturnSpeed, 0.1f), record->MaxReturnTime);
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    ActiveMoveClock move{};
    if (record->ForceCatchPos >= 0.0f && hooks.activeMove != nullptr && GetOwnerCreature() != nullptr &&
        hooks.activeMove(GetOwnerCreature(), &move) && move.catchFlag) {
        // With a catch move playing, the time comes from the move alone, so that the weapon
        // arrives at its mark; neither distance nor MaxReturnTime limits it.
        flightTime = move.slowestTimeScale * std::max(record->ForceCatchPos - move.start, 0.0f) * move.rate /
                     std::max(move.length, 0.1f);
        contactsIgnored = true;
    }
    // Written as a negated comparison so that NaN is caught along with negative times. A time of 0
    // makes FlightStep go straight to the catch.
    if (!(flightTime >= 0.0f)) flightTime = 0.0f;
    timeLeft = flightTime;
    throwable->PlaySound(data->Sound, data->Emitter, true);
    if (HasText(data->SyncSound, 1) && HasText(data->SyncEmitter, 1)) {
        goClient* emitter = throwable->PlayOwnerSound(data->SyncSound, data->SyncEmitter);
        if (emitter != nullptr && hooks.emitterDuration != nullptr)
            hooks.emitterDuration(emitter, flightTime);
    }
}

void ThrowModeReturn::WarpNearOwner() {
    const Mat44 owner = OwnerWorld(*this);
    Mat44 hand = Mat44_Identity();
    goCreature* creature = GetOwnerCreature();
    if (creature != nullptr && creature->gameObject != nullptr)
        goGameObject_GetJointWorldMatrix(creature->gameObject, throwable->GetHandJoint(), &hand);
    // With unit axes this is about 48.5 from the hand: 30 against the owner's x axis, 15 against
    // its z axis and 35 up. The weapon takes the hand's orientation there.
    const Vec4 at = Vec4_Add(
        Vec4_Sub(Vec4_Sub(hand.r[3], Vec4_Scale(Dir(owner.r[0]), 30.0f)), Vec4_Scale(Dir(owner.r[2]), 15.0f)),
        Vec4_Set(0.0f, 35.0f, 0.0f, 0.0f));
    throwable->ApplyVisibility(true);
    Mat44 world = hand;
    world.r[3] = At(at);
    if (throwable->object != nullptr) {
        // The link to a parent is cut first, so that the host no longer carries the weapon after
        // the jump.
        if (throwable->object->transform.node.HasActiveParent())
            throwable->object->transform.node.DetachToWorld(world);
        throwable->object->transform.SetWorldMatrix(world);
    }
    transform = world;
    // The path start moves as well, or the curve would still begin at the far place the weapon was
    // taken from.
    position = target = pathStart = GetSpinPivot(world);
    hiddenForWarp = true;
    delayLeft = 0.2f;
    throwable->physicsBody = nullptr; // a simulated body goes back to kinematic motion
}

bool ThrowModeReturn::FlightStep(float dt) {
    // Targets on the way come first, as long as fewer than targetsLeft have been hit and one is
    // selected.
    if (targetsLeft > throwable->targetsHit && throwable->currentTarget != 0) {
        visiting = true;
        tThrowable* owner = throwable;
        const ThrowMode* self = this;
        Vec4 at = position;
        const bool flying = owner->FlyThroughTargets(dt, true, &at, record->MinReturnSpeed,
                                                     record->MaxReturnTime * 0.3f);
        // A hit during the visit can replace this mode. The comparison uses locals only, and no
        // member is touched when it fails.
        if (owner->Mode() != self) return true;
        if (Finite(at)) position = At(at);
        if (flying) return false;
    }
    if (visiting) {
        // Back from the last target: the curve home starts where the weapon is.
        visiting = false;
        ApplyThrowStatePickup(eThrowStatePickup::kRaise);
        // The visits moved the weapon, so its pose is read back before planning, which measures
        // from position. targetsLeft at 0 keeps the flight from turning to targets again.
        transform = throwable->GetObjectTransform();
        position = target = pathStart = At(transform.r[3]);
        targetsLeft = 0;
        returnDistance = Length(Vec4_Sub(pathStart, GetCatchPoint()));
        redirecting = false;
        PlanReturnFlight();
    }
    if (!planned) PlanReturnFlight();
    timeLeft = std::max(timeLeft - dt, 0.0f);
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    goCreature* owner = GetOwnerCreature();
    // Starts the catch move once, about two updates before arrival; at 60 updates a second that is
    // within 0.035 seconds.
    if (timeLeft <= 2.1f * dt && !catchMoveStarted && owner != nullptr && hooks.startMove != nullptr) {
        catchMoveStarted = true;
        hooks.startMove(owner, kCatchMove);
    }
    if (timeLeft > 0.0f) {
        const float b = 1.0f - std::clamp(timeLeft / std::max(flightTime, 0.1f), 0.0f, 1.0f);
        // Eases the linear progress b: 0 gives 0, 0.5 gives 0.6 and 1 gives 1, so the weapon
        // leaves fast and slows towards the hand.
        float f = 3.0f - 6.0f / (b + 2.0f);
        const Mat44 ownerWorld = OwnerWorld(*this);
        Vec4 catchAt = GetCatchPoint();
        Mat44 catchFrame = Mat44_Identity();
        Vec4 reference = Vec4_UnitY();
        const int32_t joint = hooks.catchJoint != nullptr && owner != nullptr ? hooks.catchJoint(owner) : -1;
        if (joint >= 0 && owner->gameObject != nullptr) {
            goGameObject_GetJointWorldMatrix(owner->gameObject, joint, &catchFrame);
            // position is the spin pivot and not the grip, so the curve ends short of the joint by
            // the pivot's offset. The joint is read each update, which lets the curve follow a
            // moving hand.
            catchAt =
                At(Vec4_Sub(catchFrame.r[3], Vec4_Scale(Dir(catchFrame.r[2]), data->OffsetRotationCenter)));
            reference = Dir(catchFrame.r[1]);
        }
        catchFrame.r[3] = Vec4_Set(0, 0, 0, 1);
        float bend = 1.0f;
        if (!redirecting && lookAheadFound) {
            // The detour gets the share of the remaining time that it covers of the way home. At
            // 20 from the catch point, with the look-ahead point 15 from it, that is 5 / 20, a
            // quarter.
            const float h = std::max(Length(Vec4_Sub(catchAt, position)), 0.1f);
            blendDuration = blendLeft =
                timeLeft * std::min(std::max(h - Length(Vec4_Sub(catchAt, lookAheadPoint)), 0.1f) / h, 1.0f);
            pathStart = position;
            redirecting = blendDuration > 0.0f;
        }
        Vec4 end = catchAt;
        if (redirecting) {
            blendLeft -= dt;
            end = lookAheadPoint;
            f = std::clamp(1.0f - blendLeft / std::max(blendDuration, 1e-6f), 0.0f, 1.0f);
            bend = 0.1f;
            if (blendLeft <= 0.0f) {
                pathStart = lookAheadPoint;
                redirecting = false;
            }
        }
        // Longer returns bow out more. With tangent distances 5 and 25, a return of 15 gives 0.5;
        // sizes 2 and 6 then give 4 before CurveAmount.
        const float e =
            std::clamp((returnDistance - record->MinTangentDistance) /
                           std::max(record->MaxTangentDistance - record->MinTangentDistance, 0.1f),
                       0.0f, 1.0f);
        const float bendSize =
            (record->MinTangentSize + (record->MaxTangentSize - record->MinTangentSize) * e) *
            record->CurveAmount;
        const Vec4 x = Dir(ownerWorld.r[0]);
        const Vec4 z = Dir(ownerWorld.r[2]);
        // A bend of 4 puts the last inner point 6 to the side and 3 back along the owner's z axis.
        // A negative CurveAmount swaps the side, while the absolute value keeps the approach from
        // the same end.
        const Vec4 points[4] = {
            pathStart,
            At(Vec4_Add(Vec4_Add(pathStart, Unit(Vec4_Sub(end, pathStart), 1e-6f)),
                        Vec4_Scale(x, bendSize * bend))),
            At(Vec4_Add(Vec4_Sub(end, Vec4_Scale(z, 0.75f * std::fabs(bendSize))),
                        Vec4_Scale(x, 1.5f * bendSize * bend))),
            At(end),
        };
        const float length = PointCurve_Measure(points, 4);
        Vec4 next = At(PointCurve_Evaluate(points, 4, f * length));
        Vec4 travel = z;
        if (length >= 0.05f) {
            // The heading is taken from a second point 1 percent further along, or 1 percent back
            // near the end, where there is no curve left ahead.
            const Vec4 other = f >= 0.99f ? At(PointCurve_Evaluate(points, 4, (f - 0.01f) * length))
                                          : At(PointCurve_Evaluate(points, 4, (f + 0.01f) * length));
            travel = Unit(f >= 0.99f ? Vec4_Sub(next, other) : Vec4_Sub(other, next), 1e-6f);
        }
        if (!Finite(next)) next = position;
        const Vec4 from = position;
        // A hit alone does not stop the return; it ends here only if handling the hit put another
        // mode in place.
        if (throwable->TraceFlightSegment(from, next) && throwable->Mode() != this) return true;
        position = next;
        throwable->ReportCrossedSurface(from, next);
        // The path's orientation, then the catch orientation as the weapon arrives.
        const Mat44 path = FrameAlong(travel, reference, Vec4_Set(0, 0, 0, 1));
        Mat44 current = throwable->GetObjectTransform();
        current.r[3] = Vec4_Set(0, 0, 0, 1);
        Mat44_Orthonormalize(&current, Mat44(current));
        Mat44 blended;
        // The current pose turns fully to the path within the first tenth of the curve, then leans
        // towards the catch orientation in step with f, so that at the hand only the catch pose is
        // left.
        Mat44_Interpolate(&blended, current, path, std::min(10.0f * f, 1.0f));
        Mat44_Interpolate(&blended, blended, catchFrame, f);
        blended.r[3] = Vec4_Set(0, 0, 0, 1);
        Place(position, (1.0f - f) * spinTotal, blended);
        if (timeLeft > 0.0f) return false;
    }
    throwable->ReportWeaponEvent("OnCatch");
    // Something else may already have put the weapon in the hand, in which case BackInHand is not
    // run a second time.
    if (throwable->IsInHand()) return false;
    tThrowable* owned = throwable;
    owned->BackInHand();
    return true;
}

} // namespace attachment
