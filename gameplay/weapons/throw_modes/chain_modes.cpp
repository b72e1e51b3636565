/*
 * Solves a ballistic lob for a thrown blade, flies it, lets it sag and roll once its range is used
 * up, and later draws it back along a four-point curve. Begin has to run before Update: it picks
 * the end points and derives the velocity and poses that later steps work from. In the toss, phase
 * selects the step: OutboundStep flies until the chord is covered, then TautStep runs until it
 * calls StartReturn. Position, transform and clocks carry over between updates. Wishes about the
 * chain and the owner's moves leave through optional seam hooks.
 */
#include "gameplay/weapons/throw_modes/chain_modes.h"

#include "core/math/mat44_build.h"
#include "core/math/point_curve.h"
#include "core/text/string_hash.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/throw_modes/throw_mode_seams.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace attachment {

using namespace flight;

namespace {

constexpr float kDefaultGravity = 9.82f;
constexpr float kSpeedCap = 50.0f;
// Seconds before the planned arrival at which the yank move starts.
constexpr float kYankLead = 0.2f;
// Compared with a squared distance, so the catch happens within about 0.45 units of the catch
// point.
constexpr float kArrivedSquared = 0.2f;

// Returns the signed vertical component, negative for a downward pull, so it can be added to a
// velocity directly. No world or a non-finite value gives -9.82.
float WorldGravity() {
    physics::PhysicsWorldHandle world = physics::GetWorld(0);
    if (world == nullptr || *world == nullptr) return -kDefaultGravity;
    const float y = (*world)->Gravity()[1];
    return std::isfinite(y) ? y : -kDefaultGravity;
}

// Does nothing while the chainRequest hook is not installed, so callers need no check of their
// own.
void Request(tThrowable* weapon, eChainRequest kind, float a = 0.0f, float b = 0.0f, float c = 0.0f,
             float d = 0.0f, Vec4 vector = Vec4_Zero()) {
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    if (hooks.chainRequest != nullptr) hooks.chainRequest(weapon, ChainRequest{kind, {a, b, c, d}, vector});
}

void PlayOwnerMove(const ThrowMode& m, int32_t move) {
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    goCreature* owner = m.GetOwnerCreature();
    if (hooks.startMove != nullptr && owner != nullptr) hooks.startMove(owner, move);
}

Vec4 CreaturePosition(goCreature* creature, Vec4 fallback) {
    if (creature == nullptr) return fallback;
    Vec4 at;
    creature->GetWorldPosition(&at);
    return At(at);
}

// The translation row is reset first so that just the rotation reaches the quaternion conversion.
Quat RotationOf(const Mat44& m) {
    Mat44 r = m;
    r.r[3] = Vec4_UnitW();
    return Quat_FromMatrix(r);
}

Mat44 Placed(Quat q, Vec4 at) {
    Mat44 m = Mat44_FromQuat(q);
    m.r[3] = At(at);
    return m;
}

float AimDistance() {
    return Reticle_Get().Result().distance;
}

} // namespace

// ChainToss

ThrowModeChainToss::ThrowModeChainToss(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeChainToss>(d)),
      startOrientation(Quat_Identity()), endOrientation(Quat_Identity()), startPoint(Vec4_UnitW()),
      launchVelocity(Vec4_Zero()), velocity(Vec4_Zero()), tautPoint(Vec4_Zero()) {
    Initialise();
}

// Called by the constructor and again by Begin, so a mode that is begun anew carries over no
// phase, clock, hit or yank flag from its last flight.
void ThrowModeChainToss::Initialise() {
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    target = startPoint = Vec4_UnitW();
    launchVelocity = velocity = tautPoint = Vec4_Zero();
    gravity = kDefaultGravity;
    rangeSquared = duration = elapsed = tautTimer = rollAngle = 0.0f;
    startOrientation = endOrientation = Quat_Identity();
    reach = 1.0f;
    phase = 0;
    released = hit = yankPlayed = false;
}

bool ThrowModeChainToss::ChainedOwner() const {
    const dc::tAttachments_tThrowable* own = throwable->ThrowableData();
    return own != nullptr && own->SubType == kThrowChained;
}

void ThrowModeChainToss::SetTossReach(float value) {
    reach = value;
    if (ChainedOwner() && record != nullptr) {
        const dc::tVector3& v = record->SlackInitialVelocity;
        // Adds an eighth to the reach: 8 asks for a length of 9.
        Request(throwable, eChainRequest::kLength, value * 1.125f, FrameStep, 0.0f, 0.0f,
                Vec4_Set(v.X.Get(), v.Y.Get(), v.Z.Get(), 0.0f));
    }
}

// Also false without the hook or an owner, which makes TautStep start the return on its first step
// with a non-zero dt.
bool ThrowModeChainToss::IsThrowPersistWindowActive() const {
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    goCreature* owner = GetOwnerCreature();
    return hooks.persistWindow != nullptr && owner != nullptr &&
           hooks.persistWindow(owner, StringHash64NoCase(kChainThrowPersistEvent), throwable);
}

// Builds the whole lob: start C, end E, flight time, launch velocity and the two poses to blend
// between. The corrections to C and E depend on their order, since later tests read the points
// that earlier ones left.
void ThrowModeChainToss::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    Initialise();
    if (record == nullptr) return;
    Request(throwable, eChainRequest::kChainVector, 0, 0, 0, 0,
            Vec4_Set(0.0f, -record->OutwardDistance, 0.0f, 0.0f));
    if (ChainedOwner()) Request(throwable, eChainRequest::kThrowFlag);

    Vec4 O, d;
    camera::Camera_GetViewRay(StringHash64NoCase("goret_aim"), &O, &d);
    d = Vec4_Normalize3(Dir(d), Vec4_UnitZ());
    O = At(O);
    // C lies behind the blade's origin along the view by four times the offset: an offset of 0.25
    // puts it one unit back.
    Vec4 C = At(Vec4_Sub(transform.r[3], Vec4_Scale(d, 4.0f * record->OffsetRotationCenter)));
    Vec4 E = At(targetPoint);
    goCreature* owner = GetOwnerCreature();
    const Vec4 body = CreaturePosition(owner, position);
    // Behind the thrower: thrown the outward distance along the view instead.
    if (Dot(Vec4_Sub(E, Vec4_Sub(body, Vec4_Scale(d, 0.1f))), d) < 0.0f)
        E = At(Vec4_Add(O, Vec4_Scale(d, record->OutwardDistance)));
    if (throwable->pendingHit.pending != 0) {
        const Vec4 H = At(throwable->pendingHit.local.r[3]);
        // A locked point behind C becomes the end, and C moves to half a unit before it, so that
        // the lob still runs forward along the view.
        if (Dot(Vec4_Sub(H, C), d) < 0.0f) {
            E = H;
            C = At(Vec4_Sub(H, Vec4_Scale(d, 0.5f)));
        }
    }
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    if (hooks.worldHitIgnored != nullptr && hooks.worldHitIgnored(throwable, record->OnHitWorldAction)) {
        // Nothing the sweep could meet is known here: the sweep's far end.
        const float along = std::fabs(Dot(Vec4_Sub(body, O), d)) + record->OutwardDistance;
        E = At(Vec4_Add(O, Vec4_Scale(d, along)));
    }
    // The flight time comes from the horizontal gap, so a backward or nearly vertical path is
    // replaced by one unit along the view.
    if (Dot(Vec4_Sub(E, C), d) < 0.0f || Horizontal(Vec4_Sub(E, C)) < 0.5f) C = At(Vec4_Sub(E, d));
    // Bad record values leave the blade at the hand, aimed one unit out along the view.
    if (!Finite(C)) C = At(transform.r[3]);
    if (!Finite(E)) E = At(Vec4_Add(C, d));
    target = E;
    // Squared chord of the lob; OutboundStep compares the distance from startPoint with it to
    // decide when the chain is taut.
    rangeSquared = Dot(Vec4_Sub(E, C), Vec4_Sub(E, C));

    const Vec4 gap = Dir(Vec4_Sub(E, C));
    // The 0.01 floors on gap and speed keep the duration above zero for finite values. With no
    // horizontal gap the heading comes from the blade's own -Z.
    const float h = std::max(Horizontal(gap), 0.01f);
    const Vec4 flat = Horizontal(gap) >= 0.01f
                          ? Vec4_Scale(Vec4_Set(Vec4_GetX(gap), 0, Vec4_GetZ(gap), 0), 1.0f / h)
                          : Vec4_Neg(Dir(transform.r[2]));
    const float s = std::max(EvaluateSpeed(), 0.01f);
    gravity = record->ScaleGravity * WorldGravity();
    duration = h / s;
    // Solves the height equation for the launch speed upward. A gap of 10 at speed 20 takes 0.5
    // seconds; with level ends and gravity -9.82 that needs 2.455 up, and the blade arrives with
    // 2.455 down.
    const float vy = (Vec4_GetY(E) - Vec4_GetY(C)) / duration - 0.5f * gravity * duration;
    launchVelocity = velocity = Vec4_Add(Vec4_Scale(flat, s), Vec4_Set(0.0f, vy, 0.0f, 0.0f));
    const Vec4 arrival = Vec4_Add(Vec4_Scale(flat, s), Vec4_Set(0.0f, vy + gravity * duration, 0.0f, 0.0f));
    // The end pose's Z row points against the arrival velocity, so the blade comes in with its -Z
    // side leading.
    const Vec4 Z = Vec4_Neg(Unit(arrival, 1e-6f));
    const Vec4 X = Vec4_Normalize3(Vec4_MaskXYZ(Vec4_Cross3(Vec4_UnitY(), Z)), Vec4_UnitX());
    const Vec4 Y = Vec4_MaskXYZ(Vec4_Cross3(Z, X));
    endOrientation = RotationOf(Mat44_FromRows(X, Y, Z, Vec4_UnitW()));
    startOrientation = RotationOf(transform);
    position = startPoint = C;
    elapsed = 0.0f;

    // The chain's target: from the anchor (the hand) to the aimed point, less the embed point.
    const float length = std::max(
        Length(Vec4_Sub(E, throwable->GetHandJointPosition())) - Length(Dir(throwable->embedPoint)), 1.0f);
    Request(throwable, eChainRequest::kTarget, length, 10000.0f, 0.0f, 0.6f, Vec4_Zero());
    // A zero step poses the blade at C at once. If a locked point lies within 1 unit of C, the
    // strike or the end of the flight already happens in this call.
    Update(0.0f);
}

// Releases the slack once after each reset. A progress that is not a number counts as not yet
// reached, and the result is true on both paths.
bool ThrowModeChainToss::WindUp(float dt, float progress) {
    (void)dt;
    if (released || record == nullptr || !(progress > record->PercentSlackRelease)) return true;
    const ReticleResult& aim = Reticle_Get().Result();
    // The hand's depth along the aim ray is taken off, so the reach counts from the hand: an aim
    // distance of 12 with the hand 2 units along gives 10.
    const float toHand =
        std::fabs(Dot(Vec4_Sub(throwable->GetHandJointPosition(), aim.origin), Dir(aim.direction)));
    // The floor keeps the clamp's upper bound from dropping below its lower one.
    const float outward = std::max(record->OutwardDistance, 0.5f);
    SetTossReach(std::clamp(AimDistance() - toHand, 0.5f, outward));
    if (ChainedOwner()) Request(throwable, eChainRequest::kTension, 0.5f);
    released = true;
    return true;
}

bool ThrowModeChainToss::Update(float dt) {
    if (record == nullptr || !std::isfinite(dt)) return false;
    if (phase == 0) return OutboundStep(dt);
    if (phase == 1) return TautStep(dt);
    return false;
}

// Works in a fixed order: chain requests, yank, taut test, move, then contact probe. A contact
// found by the probe does not stop the flight here; it sets hit, which ends further probing.
bool ThrowModeChainToss::OutboundStep(float dt) {
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    if (ChainedOwner()) {
        const float slack = hooks.chainSlack != nullptr ? hooks.chainSlack(throwable) : 1.0f;
        if (slack == 0.0f) Request(throwable, eChainRequest::kThrowFlag);
        Request(throwable, eChainRequest::kTension, 0.5f);
    }
    // During the flight this can shorten the reach but not lengthen it.
    if (AimDistance() < reach) SetTossReach(AimDistance());
    if (elapsed + dt > duration - kYankLead && !yankPlayed) {
        PlayOwnerMove(*this, kChainYankMove);
        yankPlayed = true;
    }
    const Vec4 travelled = Vec4_Sub(position, startPoint);
    // Distance from the start ends the lob, not the clock. Elapsed restarts at zero because
    // TautStep measures the hold time with it, and the cleared velocity lets the blade sag from
    // rest.
    if (Dot(travelled, travelled) >= rangeSquared) {
        phase = 1;
        tautPoint = position;
        duration = 3.0f;
        elapsed = 0.0f;
        velocity = Vec4_Zero();
        rollAngle = 0.0f;
        return false;
    }
    Vec4 N;
    float stepLimit = std::numeric_limits<float>::max();
    if (throwable->pendingHit.pending == 0) {
        velocity = Vec4_Add(velocity, Vec4_Set(0.0f, gravity * dt, 0.0f, 0.0f));
        const float speed = Length(velocity);
        // Scales the whole vector, so the direction stays: a speed of 80 is multiplied by 0.625.
        if (speed > kSpeedCap) velocity = Vec4_Scale(velocity, kSpeedCap / speed);
        N = At(Vec4_Add(position, Vec4_Scale(velocity, dt)));
    } else {
        throwable->UpdateLockedTargetPoint();
        target = At(throwable->pendingHit.local.r[3]);
        // The lob's parabola step toward the locked point.
        const Vec4 gap = Dir(Vec4_Sub(target, position));
        // Time left at the horizontal launch speed: 10 units at 20 per second leave 0.5 seconds.
        // The floors keep both divisions defined.
        const float w = std::max(Horizontal(gap) / std::max(Horizontal(launchVelocity), 1e-6f), 0.001f);
        if (dt >= w) {
            N = target;
        } else {
            // With w = 0.5, no height difference and gravity -9.82, a step of 0.1 rises by 0.2455
            // - 0.0491 = 0.196. At dt = w the formula gives the full height gap.
            const float y = (Vec4_GetY(gap) - gravity * 0.5f * w * w) / w * dt + gravity * 0.5f * dt * dt;
            N = At(Vec4_Add(
                Vec4_Add(position, Vec4_Scale(Vec4_Set(Vec4_GetX(gap), 0, Vec4_GetZ(gap), 0), dt / w)),
                Vec4_Set(0.0f, y, 0.0f, 0.0f)));
        }
        const float distance = Length(Vec4_Sub(N, target));
        if (distance >= 1.0f) {
            // Ends the probe's look-ahead a quarter unit short of the locked distance, so that the
            // extension past N does not reach the target early.
            stepLimit = std::max(distance - 0.25f, 0.0f);
        } else {
            // Within 1 unit the outcome is settled in this step: a creature ends the flight, while
            // another kind of target, or one that no longer resolves, is struck.
            Request(throwable, eChainRequest::kTension, 2.5f);
            goGameObject* locked = throwable->pendingHit.object != 0
                                       ? GameObjectId_Resolve(throwable->pendingHit.object)
                                       : nullptr;
            if (locked != nullptr && locked->controller != nullptr &&
                locked->controller->kind == kGoControllerCreature) {
                throwable->EndFlight();
                return false;
            }
            throwable->StrikeLockedTarget();
            return true;
        }
    }
    // A step that bad data made non-finite keeps the blade where it is.
    if (!Finite(N)) {
        velocity = Vec4_Zero();
        return false;
    }
    elapsed += dt;
    const float f = duration > 0.0f ? std::clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
    const Quat q = Quat_Slerp(startOrientation, endOrientation, Vec4_Splat(f));
    // Restores unit length after the blend; a zero or NaN length fails the test and selects the
    // end pose.
    const float norm = std::sqrt(Vec4_GetX(Vec4_Dot4(q.v, q.v)));
    Mat44 frame = Placed(norm > 0.0f ? Quat{Vec4_Scale(q.v, 1.0f / norm)} : endOrientation, N);
    throwable->LevelTowards(Vec4_Set(Vec4_GetX(launchVelocity), 0, Vec4_GetZ(launchVelocity), 0), dt, &frame);
    const Vec4 old = position;
    Place(N, 0.0f, frame);
    position = N;
    transform = frame;
    if (!hit) {
        const Vec4 embed = throwable->embedPoint;
        const Vec4 rotated = Vec4_Add(Vec4_Add(Vec4_Scale(Dir(frame.r[0]), Vec4_GetX(embed)),
                                               Vec4_Scale(Dir(frame.r[1]), Vec4_GetY(embed))),
                                      Vec4_Scale(Dir(frame.r[2]), Vec4_GetZ(embed)));
        const float r = std::min(
            Length(Vec4_Sub(Dir(rotated), Vec4_Scale(Dir(frame.r[2]), record->OffsetRotationCenter))),
            stepLimit);
        // The 0.01 floor shortens the look-ahead for tiny moves: a move of 0.005 halves it, and no
        // movement gives none.
        const Vec4 along = Unit(Vec4_Sub(N, old), 0.01f);
        if (throwable->TraceFlightSegment(old, At(Vec4_Add(N, Vec4_Scale(along, r))))) {
            Request(throwable, eChainRequest::kTension, 1.0f);
            hit = true;
        }
    }
    return false;
}

bool ThrowModeChainToss::TautStep(float dt) {
    if (dt == 0.0f) return false;
    // The gravity field already carries ScaleGravity from Begin; here it is doubled and scaled
    // once more.
    velocity =
        Vec4_Add(velocity, Vec4_Set(0.0f, gravity * 2.0f * dt * record->ScaleGravityOnTaut, 0.0f, 0.0f));
    const Vec4 next = At(Vec4_Add(tautPoint, Vec4_Scale(velocity, dt)));
    if (Finite(next))
        tautPoint = next;
    else
        velocity = Vec4_Zero();
    // Turns degrees per second into radians: 360 for 0.25 seconds lowers the angle by 1.571.
    rollAngle -= dt * record->TautRotateSpeed * (kPi / 180.0f);
    elapsed += dt;
    tautTimer = elapsed;
    if (!IsThrowPersistWindowActive() || elapsed > record->MaxHoldTime) {
        throwable->StartReturn(true);
        return true;
    }
    // Built without a translation, because the roll is applied after it and would swing a
    // translated frame around the origin. The taut point is written in afterwards.
    const Mat44 end = Placed(endOrientation, Vec4_Zero());
    Mat44 roll, rolled;
    Mat44_FromAxisAngle(&roll, Vec4_Normalize3(Dir(end.r[0]), Vec4_UnitX()), rollAngle);
    Mat44::Mul(end, rolled, roll);
    rolled.r[3] = tautPoint;
    Place(tautPoint, 0.0f, rolled);
    position = tautPoint;
    transform = rolled;
    return false;
}

// ChainReturn

ThrowModeChainReturn::ThrowModeChainReturn(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeChainReturn>(d)), startPoint(Vec4_UnitW()),
      startOrientation(Quat_Identity()) {}

void ThrowModeChainReturn::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    transform = throwable->GetObjectTransform();
    position = startPoint = At(transform.r[3]);
    target = GetCatchPoint();
    startOrientation = RotationOf(transform);
    elapsed = 0.0f;
    Request(throwable, eChainRequest::kReset);
    // A stuck blade leaves its host first, so that the in-flight status is the last one written.
    if (throwable->IsStuck()) {
        throwable->SetStatus(kTOSStuck);
        throwable->ReleaseFromHost();
    }
    throwable->SetStatus(kTOSInFlightReturn);
    (void)throwable->ClearPendingCreatureHit();
    const float speed = EvaluateSpeed();
    // Timed by the straight line: 12 units at 24 per second take 0.5 seconds. Without speed the
    // duration is zero and Update treats the whole time as run.
    duration = speed > 0.0f ? Length(Vec4_Sub(target, startPoint)) / speed : 0.0f;
    throwable->ReportWeaponEvent("StartReturn");
}

bool ThrowModeChainReturn::Update(float dt) {
    if (record == nullptr || !std::isfinite(dt)) return false;
    const float e = duration > 0.0f ? std::clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
    const float p = EaseOutCurve(e, record->EaseOut);
    const Vec4 U = GetCatchPoint();
    Mat44 ownerWorld = Mat44_Identity();
    goCreature* owner = GetOwnerCreature();
    if (owner != nullptr && owner->gameObject != nullptr)
        owner->gameObject->transform.GetWorldMatrix(&ownerWorld);
    const Vec4 X = Dir(ownerWorld.r[0]), Y = Dir(ownerWorld.r[1]), Z = Dir(ownerWorld.r[2]);
    // Shapes both middle points. With 2 here and CurveUpAmount 0.5, the second point lies 1 unit
    // toward the catch and 2 along the owner's Y; the third lies 1.5 back along Z, 1 along Y and
    // 0.5 along X from the catch.
    const float right = record->CurveRightAmount;
    Vec4 curve[4];
    curve[0] = startPoint;
    curve[1] = At(Vec4_Add(Vec4_Add(startPoint, Unit(Vec4_Sub(U, startPoint), 1e-6f)), Vec4_Scale(Y, right)));
    curve[2] = At(Vec4_Add(Vec4_Add(Vec4_Sub(U, Vec4_Scale(Z, 0.75f * std::fabs(right))),
                                    Vec4_Scale(Y, record->CurveUpAmount * right)),
                           Vec4_Scale(X, 0.5f)));
    curve[3] = U;
    const float length = PointCurve_Measure(curve, 4);
    const Vec4 point = PointCurve_Evaluate(curve, 4, p * length);
    const Vec4 gap = Vec4_Sub(point, U);
    // A curve that bad data made non-finite ends in the catch rather than leave the blade out.
    if (Finite(point) && Dot(gap, gap) >= kArrivedSquared) {
        // Keeps the start rotation until 85% of the time, then turns to the hand and matches it
        // from 95% on; at 90% the blend is half done.
        const float turn = std::clamp((e - 0.85f) * 10.0f, 0.0f, 1.0f);
        Mat44 hand = Mat44_Identity();
        if (owner != nullptr && owner->gameObject != nullptr && owner->gameObject->skeleton != nullptr &&
            throwable->GetHandJoint() >= 0)
            anmSkeleton_GetJointWorldMatrix(owner->gameObject->skeleton, throwable->GetHandJoint(), &hand);
        const Quat q = Quat_Slerp(startOrientation, RotationOf(hand), Vec4_Splat(turn));
        const Mat44 frame = Placed(q, point);
        const Vec4 old = position;
        Place(point, 0.0f, frame);
        position = point;
        transform = frame;
        // Advanced after the pose, so the first update samples the curve for e = 0.
        elapsed += dt;
        throwable->ReportCrossedSurface(old, point);
        return false;
    }
    // Arrived: the catch. The owner is taken first, since BackInHand ends this mode.
    tThrowable* weapon = throwable;
    const dc::tAttachments_tThrowable* own = weapon->ThrowableData();
    if (own != nullptr && own->SubType == kThrowChained) Request(weapon, eChainRequest::kRelax);
    PlayOwnerMove(*this, kChainCatchMove);
    // Skipped when the weapon is already in hand, so that the hand-over does not run again.
    if (weapon->GetStatus() != kTOSInHand) weapon->BackInHand();
    weapon->ReportWeaponEvent("OnCaught");
    return true;
}

} // namespace attachment
