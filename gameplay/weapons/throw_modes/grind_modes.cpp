/*
 * Runs three ways a thrown weapon behaves away from the hand: a slowed bounce off a hit, a spin in
 * place that can ride what was hit, and a grind that ends in a downward smash. Begin fixes target,
 * speeds and start pose; Update then moves position, builds a pose and shows it through Place, so
 * Begin has to come first. ThrowModeGrindSmash steps through phases that reuse one timer. The
 * bounce and the smash hand contacts to the owner's TraceFlightSegment, which may end the flight,
 * so little is touched after a contact. Many non-finite results are replaced or their step
 * skipped.
 */
#include "gameplay/weapons/throw_modes/grind_modes.h"

#include "core/math/mat44_build.h"
#include "core/math/ranmar.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/weapon_hits.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace attachment {

using namespace flight;

namespace {

constexpr float kDegrees = kPi / 180.0f;
// A fixed pull for the bounce; the physics world's gravity is not consulted here.
constexpr float kGravity = -9.82f;
constexpr float kDeflectSpeedCap = 50.0f;

Vec4 HorizontalPart(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

// Without an owner this is the world origin, because the matrix starts as the identity.
Vec4 OwnerPosition(const ThrowMode& m) {
    Mat44 world = Mat44_Identity();
    goCreature* owner = m.GetOwnerCreature();
    if (owner != nullptr && owner->gameObject != nullptr) owner->gameObject->transform.GetWorldMatrix(&world);
    return At(world.r[3]);
}

/// The frame's rotation turned first by `turn` in its own space (translation kept).
Mat44 TurnedLocally(const Mat44& turn, const Mat44& frame) {
    Mat44 rotation = frame, out;
    rotation.r[3] = Vec4_Set(0, 0, 0, 1);
    Mat44::Mul(turn, out, rotation);
    out.r[3] = frame.r[3];
    return out;
}

// A non-finite angle becomes no turn at all, which keeps a bad record value out of the matrix.
Mat44 AxisAngle(Vec4 axis, float angle) {
    Mat44 r;
    Mat44_FromAxisAngle(&r, axis, std::isfinite(angle) ? angle : 0.0f);
    return r;
}

/// A plain cast of the weapon (no contact handling); the hit point, or false.
bool Sweep(tThrowable* owner, Vec4 from, Vec4 to, Vec4* point) {
    WeaponRayHit hit{};
    if (!WeaponRayCast(from, to, owner->Owner(), owner->object, true, &hit, nullptr) || hit.hit == 0)
        return false;
    *point = At(hit.position);
    return true;
}

// Moves value toward goal by at most the size of step and does not overshoot: from 2 toward 10
// with step 3 gives 5, toward 4 gives 4. The sign of step does not matter, and a non-finite step
// jumps to the goal.
float Approach(float value, float goal, float step) {
    step = std::fabs(step);
    if (!std::isfinite(step)) return goal;
    return value + std::clamp(goal - value, -step, step);
}

} // namespace

// The deflect-smash

ThrowModeDeflectSmash::ThrowModeDeflectSmash(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeDeflectSmash>(d)), endFrame(Mat44_Identity()),
      endOrientation(Quat_Identity()), startOrientation(Quat_Identity()), bounceStart(Vec4_Set(0, 0, 0, 1)),
      velocity(Vec4_Zero()) {}

// Without a record the answer is yes.
bool ThrowModeDeflectSmash::RespondsToCreatureCollision() const {
    return record == nullptr || record->RespondToCreatureCollision != 0;
}

// Sets up the bounce from the hit in launch: a randomised one toward the owner, or a reflection
// off the surface when UseSurfaceReflection is set. Both branches leave start and end orientation,
// velocity, bounceSpeed and target for the common part below.
void ThrowModeDeflectSmash::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    (void)targetPoint;
    throwable->SetStatus(kTOSSuspended);
    ApplyThrowStatePickup(eThrowStatePickup::kGive);
    transform = throwable->GetObjectTransform();
    position = previousPosition = At(transform.r[3]);
    if (record == nullptr) return;
    throwable->pivotDepth = record->OffsetRotationCenter;
    // Without a hit (a throw of this kind from the hand) the bounce starts where the weapon is.
    const Vec4 hitPoint = launch != nullptr ? At(launch->point) : position;
    // Without a launch the weapon's own velocity stands in, with an upward normal and no spin.
    const Vec4 incoming = launch != nullptr ? Dir(launch->velocity) : Dir(throwable->velocity);
    const Vec4 normal =
        launch != nullptr ? Vec4_Normalize3(Dir(launch->direction), Vec4_UnitY()) : Vec4_UnitY();
    const float spin = launch != nullptr && std::isfinite(launch->spin) ? launch->spin : 0.0f;
    const Vec4 weaponAt = At(transform.r[3]);
    const float up = record->DeflectUpAngle * kDegrees;
    const float radius = record->DeflectStopRadius;
    if (record->UseSurfaceReflection == 0) {
        // One random sign serves both the tilt and the yaw below, so the two turns share a side.
        const float s = Ranmar_Uniform() > 0.5f ? 1.0f : -1.0f;
        const float f = Ranmar_RandomRange(0.9f, 1.1f);
        // The factor for the negative side is three times the other. With MaxDeflectSpinAxisOnHit
        // at 30 the limit is 0.524 radians on the positive side and 1.571 on the negative one, and
        // the tilt takes between half and all of it.
        const float k = s > 0.0f ? 0.017453292f : 0.05235988f;
        tilt = Ranmar_RandomRange(0.5f, 1.0f) * std::min(record->MaxDeflectSpinAxisOnHit * k, kTwoPi) * s;
        if (!std::isfinite(tilt)) tilt = 0.0f;
        // The tilt goes in before startOrientation and the spin pivot are read, so both belong to
        // the tilted pose.
        transform = TurnedLocally(AxisAngle(Vec4_UnitZ(), tilt), transform);
        startOrientation = Quat_FromMatrix(transform);
        // A steeper bounce loses speed: at 0 degrees the bracket is 1, at 60 degrees 0.583. An
        // incoming 20 with BounceAmount 0.5 then leaves 5.83, unless DeflectionMinSpeed is higher.
        bounceSpeed =
            std::max(Length(incoming) * data->BounceAmount * (0.8333333f * std::cos(up) + 0.16666666f),
                     record->DeflectionMinSpeed);
        // Away from the hit toward the owner's side, turned by the random yaw.
        Vec4 away = HorizontalPart(Vec4_Sub(OwnerPosition(*this), hitPoint));
        // An owner straight above or below the hit gives no horizontal heading, so the blade's -Z
        // is tried next and world Z last.
        if (Dot(away, away) < 1e-8f) away = HorizontalPart(Vec4_Neg(transform.r[2]));
        if (Dot(away, away) < 1e-8f) away = Vec4_UnitZ();
        away = Vec4_Normalize3(away, Vec4_UnitZ());
        // The yaw varies by a tenth around the record's value: 20 turns the heading by 18 to 22
        // degrees to one side.
        const Vec4 a = Dir(Mat44_Transform(
            away, AxisAngle(Vec4_UnitY(), record->DeflectRandomRotationXZ * kDegrees * f * s)));
        endFrame = FrameAlong(a, Vec4_UnitY(), weaponAt);
        endOrientation = Quat_FromMatrix(endFrame);
        const Vec4 p = GetSpinPivot(transform);
        // Target and velocity share one slope: with a radius of 3 and an up angle of 45 degrees
        // the target is 3 units out and 3 up from the pivot.
        target = At(
            Vec4_Add(Vec4_Add(p, Vec4_Scale(a, radius)), Vec4_Set(0.0f, radius * std::tan(up), 0.0f, 0.0f)));
        velocity = Vec4_Scale(Vec4_Normalize3(Vec4_Set(Vec4_GetX(a), std::tan(up), Vec4_GetZ(a), 0.0f), a),
                              bounceSpeed);
    } else {
        startOrientation = Quat_FromMatrix(transform);
        // A mirror off the surface scaled by the bounce (the normal's sign does not matter).
        const Vec4 r =
            Vec4_Sub(incoming, Vec4_Scale(normal, 2.0f * data->BounceAmount * Dot(incoming, normal)));
        // BounceAmount sets how much of the normal speed comes back: 1 turns (10, -4, 0) on level
        // ground into (10, 4, 0), 0.5 into (10, 0, 0). The minimum speed of the other branch is
        // not applied here.
        bounceSpeed = Length(r);
        velocity = r;
        endFrame = FrameAlong(Vec4_Neg(r), Vec4_UnitY(), weaponAt);
        endOrientation = Quat_FromMatrix(endFrame);
        const Vec4 p = GetSpinPivot(transform);
        // Time to cross the radius at the reflected horizontal speed; the tiny floor avoids a
        // division by zero on a vertical bounce.
        const float t = radius / std::max(Horizontal(r), kTiny);
        target = At(Vec4_Add(Vec4_Add(p, Vec4_Scale(HorizontalPart(r), t)),
                             Vec4_Set(0.0f, (Vec4_GetY(r) + 4.91f * t) * t, 0.0f, 0.0f)));
    }
    // A bad velocity becomes a fall from rest, and a bad target falls back to where the weapon is.
    if (!Finite(velocity)) velocity = Vec4_Zero();
    if (!Finite(target)) target = weaponAt;
    speed = bounceSpeed;
    fallClock = spinAcceleration = spinAngle = 0.0f;
    // DeflectMinRotateSpeed counts full turns: 2 gives a floor of 12.57 radians per second. Update
    // later cuts the rate to MaxRotateSpeedPerSecond, even below this floor.
    spinRate = initialSpinRate =
        std::max(spin * record->DeflectRotateAmount, record->DeflectMinRotateSpeed * kTwoPi);
    if (!std::isfinite(spinRate)) spinRate = initialSpinRate = 0.0f;
    // From here on position is the spin pivot and not the object's origin, and the fall limit at
    // the end of Update is measured from this pivot.
    position = bounceStart = previousPosition = GetSpinPivot(transform);
    timeFactor = 1.0f;
    throwable->ReportDeflectHit(hitPoint, normal);
}

bool ThrowModeDeflectSmash::Update(float dt) {
    if (record == nullptr || !std::isfinite(dt)) return false;
    // Local time slows toward the top of the arc and recovers while falling.
    const float vy = Vec4_GetY(velocity);
    // Serves both as the vertical speed under which time slows and as the ceiling of the time
    // factor while falling.
    const float d = record->DeflectTimeSpeedupFactor;
    if (vy < 0.0f) {
        if (timeFactor < d) {
            timeFactor = std::min(timeFactor + dt * record->SpeedUpTimeFactor, d);
            // Counts real time, and just while the factor is still climbing; once the factor
            // reaches its ceiling the turn toward the end pose stops advancing.
            fallClock += dt;
        }
    } else if (vy < d) {
        const float slowest = record->DeflectMinPercentSlowTime;
        // Falls linearly to the slowest share at the top: with a threshold of 2, a minimum of 0.25
        // and a rise of 1 the factor is 0.625. A zero threshold cannot get here, since vy is then
        // neither negative nor below it.
        timeFactor = vy / d * (1.0f - slowest) + slowest;
    }
    if (!std::isfinite(timeFactor)) timeFactor = 1.0f;
    const float step = dt * timeFactor;
    // Gravity, movement and spin below share the slowed step, so the arc keeps its shape while it
    // plays slower.
    velocity = Vec4_Add(velocity, Vec4_Set(0.0f, record->ScaleGravity * kGravity * step, 0.0f, 0.0f));
    const float length = Length(velocity);
    if (length > kDeflectSpeedCap) velocity = Vec4_Scale(velocity, kDeflectSpeedCap / length);
    if (!Finite(velocity)) velocity = Vec4_Zero();
    speed = Length(velocity);
    tThrowable* owner = throwable;
    if (Vec4_GetY(position) - Vec4_GetY(owner->GetHandJointPosition()) < -record->MaxFallBelowGround) {
        if (owner->stayOutAfterFall == 0) return false;
        owner->EndFlight();
        return true;
    }
    // Rising it keeps its start pose; over the first half second of falling it turns most of the
    // way to the bounce heading.
    const float b = std::max(1.0f - std::min(2.0f * fallClock, 1.0f), 0.0f);
    // Gives 0 at b = 1 and about 0.91 at b = 0. Halfway, after 0.25 seconds of falling, it is
    // still 0.076, so the turn comes late and then quickly.
    const float e = 1.0f - (1.0909091f - 4.0f / (40.0f * b + 4.0f));
    const Quat turned = Quat_Slerp(startOrientation, endOrientation, Vec4_Set(e, e, e, e));
    transform = Mat44_FromQuat(turned);
    transform.r[3] = position;
    const Vec4 next = At(Vec4_Add(position, Vec4_Scale(velocity, step)));
    if (!Finite(next)) return false;
    // Looks half a unit past the step, so a surface is met before the pivot reaches it. On a
    // contact the method leaves at once, with position still at the last point.
    const Vec4 lead = At(Vec4_Add(next, Vec4_Scale(Unit(Vec4_Sub(next, position), kTiny), 0.5f)));
    if (owner->TraceFlightSegment(position, lead)) return true;
    previousPosition = position;
    position = next;
    spinRate = std::min(spinRate, record->MaxRotateSpeedPerSecond);
    spinAngle -= spinRate * step;
    if (!std::isfinite(spinAngle)) spinAngle = 0.0f;
    Place(next, spinAngle, transform);
    // A second fall limit, measured from where the bounce began; the earlier one follows the
    // height of the hand.
    if (Vec4_GetY(next) - Vec4_GetY(bounceStart) < -record->MaxFallBelowGround) {
        owner->EndFlight();
        return true;
    }
    return false;
}

// The grind

ThrowModeGrind::ThrowModeGrind(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeGrind>(d)), attachFrame(Mat44_Identity()) {
    ThrowMode::Begin(Vec4_Set(0, 0, 0, 1), nullptr);
    Start(Vec4_Set(0, 0, 0, 1), nullptr);
}

void ThrowModeGrind::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    Start(targetPoint, launch);
}

// Shared by the constructor and Begin; it overwrites what it sets, so the second run starts the
// spin time and angle afresh.
void ThrowModeGrind::Start(Vec4 targetPoint, const ThrowLaunch* launch) {
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    spinAngle = 0.0f;
    target = At(targetPoint);
    spinTimeLeft = record != nullptr ? record->SpinTime : 0.0f;
    const float start = record != nullptr ? record->StartRotationSpeed : 0.0f;
    const float measured =
        std::isfinite(throwable->revolutionsPerMinute) ? throwable->revolutionsPerMinute : 0.0f;
    // A start speed of zero or less picks the fallback, which spins the other way at 20 or more: a
    // measured 1800 per minute gives -30, 600 gives -20.
    spinSpeed = start > 0.0f ? start : -std::max(measured / 60.0f, 20.0f);
    throwable->SetStatus(kTOSSuspended);
    // The hit point kept in the frame of what was hit (its joint when a creature's joint was), so
    // that riding it starts where the weapon is and follows every later move of that frame.
    rideObject = throwable->hitObject;
    // The joint counts just when the object last hit is also the creature last hit; a joint left
    // from another creature must not be applied to this object.
    rideJoint =
        rideObject != 0 && rideObject == throwable->lastCreatureHit ? throwable->lastCreatureHitJoint : -1;
    // The hit the grind starts from; else the last one kept, else where the weapon is.
    Vec4 hitPoint =
        launch != nullptr ? At(launch->point) : (rideObject != 0 ? At(throwable->hitPosition) : position);
    if (!Finite(hitPoint)) hitPoint = position;
    goGameObject* host = rideObject != 0 ? GameObjectId_Resolve(rideObject) : nullptr;
    // If the object is gone the frame stays the identity, and the ride point is simply the world
    // position.
    Mat44 frame = Mat44_Identity(), inverse;
    if (host != nullptr) goGameObject_GetJointWorldMatrix(host, rideJoint, &frame);
    Mat44_InverseAffine(&inverse, frame);
    attachFrame = Mat44_Identity();
    // With the host at (5, 0, 0) unrotated, a hit at (6, 1, 0) is stored as (1, 1, 0). When the
    // host stands at (8, 0, 0), Update puts the blade at (9, 1, 0).
    attachFrame.r[3] = At(Mat44_Transform(hitPoint, inverse));
}

bool ThrowModeGrind::Update(float dt) {
    if (record == nullptr || !std::isfinite(dt)) return false;
    goGameObject* host = rideObject != 0 ? GameObjectId_Resolve(rideObject) : nullptr;
    // If the host disappears, or sticking is off, the blade keeps spinning at its last position
    // until the time runs out.
    if (record->StickToLastCollision != 0 && host != nullptr) {
        Mat44 frame;
        goGameObject_GetJointWorldMatrix(host, rideJoint, &frame);
        const Vec4 at = At(Mat44_Transform(attachFrame.r[3], frame));
        if (Finite(at)) position = target = at;
    }
    spinTimeLeft -= dt;
    // Written as a negated test so that a NaN time also ends the grind. Nothing of this mode is
    // used after StartReturn.
    if (!(spinTimeLeft > 0.0f)) {
        tThrowable* owner = throwable;
        owner->StartReturn(true); // also BeginReturn (forced)
        return true;
    }
    // At most the acceleration times dt changes in one step: from -20 toward 5 with acceleration
    // 50 and dt 0.1 the speed becomes -15.
    spinSpeed = Approach(spinSpeed, record->TargetRevolutionsPerSecond, record->RotationalAcceleration * dt);
    if (!std::isfinite(spinSpeed)) spinSpeed = 0.0f;
    spinAngle += spinSpeed * dt;
    if (!std::isfinite(spinAngle)) spinAngle = 0.0f;
    Place(position, spinAngle, transform);
    return false;
}

// The grind-smash

ThrowModeGrindSmash::ThrowModeGrindSmash(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeGrindSmash>(d)),
      smashDirection(Vec4_Set(0, -1, 0, 0)), arcOrigin(Vec4_Set(0, 0, 0, 1)), start(Vec4_Set(0, 0, 0, 1)) {}

bool ThrowModeGrindSmash::RespondsToCreatureCollision() const {
    return record == nullptr || record->RespondToCreatureCollision != 0;
}

// Chooses the grind point in stages: along the line to the target, then lifted over ground found
// there. Duration and smash direction are computed after that, because both use the final point.
void ThrowModeGrindSmash::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    transform = throwable->GetObjectTransform();
    start = position = At(transform.r[3]);
    const Vec4 toTarget = Dir(Vec4_Sub(targetPoint, start));
    const float far = Length(toTarget);
    const float outward = data->OutwardDistance;
    // Stops at the outward distance: with a target 20 units away and a limit of 8, the factor 0.4
    // puts the point 8 units out. A nearer target is used as it is, down to a gap of 0.1.
    Vec4 g = At(Vec4_Add(start, Vec4_Scale(toTarget, std::min(outward, far) / std::max(far, 0.1f))));
    if (!Finite(g)) g = start;
    ThrowMode::Begin(g, launch);
    // Set back to the start, so the fly-out does not depend on what the base Begin left in
    // position.
    position = start;
    phase = kFlyOut;
    phaseTimer = endClock = wobblePhase = arcAngle = 0.0f;
    endStageMarked = false;
    if (record == nullptr) {
        target = g;
        return;
    }
    spinRate = record->RotationStartSpeed;
    spinAcceleration = record->RotationalAcceleration;
    // Zero is a valid override; a negative value asks for the hand's speed instead, measured with
    // the time step of the owner's time group.
    if (data->StartSpeedOverride >= 0.0f) {
        speed = data->StartSpeedOverride;
    } else {
        goCreature* owner = GetOwnerCreature();
        const int32_t group =
            owner != nullptr && owner->gameObject != nullptr ? owner->gameObject->timeGroup : 0;
        speed = throwable->GetHandSpeed(group >= 0 && group < kTimeGroupCount ? TimeGroupSteps[group] : 0.0f);
    }
    if (!std::isfinite(speed)) speed = 0.0f;
    // Hover over the ground found just below the grind point.
    const float height = record->HeightOffGround;
    Vec4 ground;
    // Casts from 0.2 above the point to the hover height below it. With a height of 1.5 and a
    // point 0.5 above the floor, the floor is found and the point rises to 1.5 over it. A miss
    // leaves the point alone.
    if (Sweep(throwable, At(Vec4_Add(g, Vec4_Set(0, 0.2f, 0, 0))), At(Vec4_Sub(g, Vec4_Set(0, height, 0, 0))),
              &ground))
        g = At(Vec4_Add(ground, Vec4_Set(0, height, 0, 0)));
    if (!Finite(g)) g = start;
    target = g;
    flyOutDuration = Length(Vec4_Sub(g, start)) / std::max(speed, 0.001f);
    const float a = record->ThrowDownAngle * kDegrees;
    // Tilts the horizontal heading down by the angle: 30 degrees gives 0.866 forward and 0.5 down.
    // A grind point straight above or below the start has no heading and keeps just the downward
    // part.
    smashDirection = Vec4_Sub(Vec4_Scale(Unit(HorizontalPart(Vec4_Sub(g, start)), kTiny), std::cos(a)),
                              Vec4_Set(0, std::sin(a), 0, 0));
    if (!Finite(smashDirection)) smashDirection = Vec4_Set(0, -1, 0, 0);
    phaseTimer = 0.0f;
}

// Carries the stored hit frame along with the creature's joint, so the result follows its
// animation. On failure out is left unwritten, and callers keep their old target.
bool ThrowModeGrindSmash::HitJointPoint(Vec4* out) const {
    const tThrowable* owner = throwable;
    if (owner->lastCreatureHit == 0 || owner->lastCreatureHitJoint < 0) return false;
    goGameObject* host = GameObjectId_Resolve(owner->lastCreatureHit);
    if (host == nullptr) return false;
    Mat44 joint, at;
    goGameObject_GetJointWorldMatrix(host, owner->lastCreatureHitJoint, &joint);
    Mat44::Mul(owner->lastCreatureHitFrame, at, joint);
    if (!Finite(at.r[3])) return false;
    *out = At(at.r[3]);
    return true;
}

void ThrowModeGrindSmash::SpinPose(float dt) {
    // The acceleration grows once per update, whatever the frame time.
    spinAcceleration += record->RotationalAccelerationAcceleration;
    // Capped from above but not from below, so a negative acceleration can carry the rate through
    // zero.
    spinRate = std::min(spinRate + spinAcceleration * dt, record->MaxRotateSpeedPerSecond);
    if (!std::isfinite(spinRate)) spinRate = 0.0f;
    spinAngle -= spinRate * dt;
    if (!std::isfinite(spinAngle)) spinAngle = 0.0f;
    wobblePhase += spinRate * dt * record->PerturbFrequencyScale * 0.3f;
    if (!std::isfinite(wobblePhase)) wobblePhase = 0.0f;
    const float phi = wobblePhase;
    // Wobble size in radians grows with the spin: at phase 0, a rate of 20 and PerturbAmount 1 it
    // is 0.2 + 0.02 = 0.22.
    const float a =
        std::fabs(std::cos(0.2f * phi)) * spinRate * 0.010000001f * record->PerturbAmount + 0.020000001f;
    Mat44 wobble;
    Mat44::Mul(AxisAngle(Vec4_UnitY(), std::cos(phi) * a), wobble,
               AxisAngle(Vec4_UnitZ(), std::sin(1.1f * phi) * a));
    // Wobble and offset go into a copy. The stored transform and position stay steady, so the
    // shaking does not build up from frame to frame.
    Mat44 pose = TurnedLocally(wobble, transform);
    const Vec4 shown =
        At(Vec4_Add(position, Vec4_Scale(Dir(pose.r[2]), std::cos(0.3f * phi) * record->PerturbOffsetScale *
                                                             spinRate * 0.02f)));
    pose.r[3] = shown;
    Place(shown, spinAngle, pose);
}

// Advances one phase per call at most. The shared timer counts up while flying out, down while
// grinding and up again in the smash, so each change of phase has to set it anew.
bool ThrowModeGrindSmash::Update(float dt) {
    // A non-finite frame time (a fuzzed time dilation) moves nothing.
    if (record == nullptr || !std::isfinite(dt)) return false;
    tThrowable* owner = throwable;
    switch (phase) {
    case kFlyOut: {
        if (owner->pendingHit.pending != 0) owner->UpdateLockedTargetPoint();
        phaseTimer += dt;
        const float share = phaseTimer / std::max(flyOutDuration, kTiny);
        const float g = std::clamp(share, 0.0f, 1.0f);
        // Starts quickly and settles gently: 0 at the start, about 0.90 at half time and 1 at the
        // end.
        const float e = std::clamp(1.12f - 0.1344f / (g + 0.12f), 0.0f, 1.0f);
        const Vec4 s = At(transform.r[3]);
        const Vec4 eased = At(Vec4_Add(Vec4_Scale(s, 1.0f - e), Vec4_Scale(target, e)));
        speed = Approach(speed, EvaluateSpeed(), data->ReleaseAcceleration * dt);
        const Vec4 ahead = Dir(Vec4_Sub(target, eased));
        const float gap = Length(ahead);
        bool done = false;
        Vec4 struck;
        // Looks one unit past this step's travel: speed 20 with dt 0.05 casts 2 units. The gap
        // test keeps the direction from being divided by almost nothing at the target.
        if (gap > 0.01f &&
            Sweep(owner, position, At(Vec4_Add(position, Vec4_Scale(ahead, (speed * dt + 1.0f) / gap))),
                  &struck))
            done = true;
        Vec4 held;
        if (!done && share >= 1.0f) done = true;
        // A weapon slowed to 1 unit per second or less, with a creature joint on record, starts
        // grinding at that joint before its time is up.
        if (!done && record->StickToTarget != 0 && Length(owner->velocity) <= 1.0f && HitJointPoint(&held)) {
            target = held;
            done = true;
        }
        if (done) {
            ApplyThrowStatePickup(eThrowStatePickup::kRaise);
            // From here the timer holds the grind time still left.
            phaseTimer = data->GrindTime;
            phase = kGrind;
            return false;
        }
        // Adds one step of the current speed to the eased point, so the blade runs ahead of the
        // pure easing curve.
        const Vec4 next = gap < 0.001f ? eased : At(Vec4_Add(eased, Vec4_Scale(ahead, speed * dt / gap)));
        if (Finite(next))
            position = next;
        else if (Finite(eased))
            position = eased;
        SpinPose(dt);
        return false;
    }
    case kGrind: {
        if (record->StickToTarget != 0) {
            Vec4 held;
            // A pending locked target takes precedence over the joint last hit. If neither yields
            // a point, the old target stays.
            if (owner->pendingHit.pending != 0)
                owner->UpdateLockedTargetPoint();
            else if (HitJointPoint(&held))
                target = held;
        }
        if (Finite(target)) position = target;
        // Comes on top of the growing acceleration that SpinPose applies itself.
        spinRate += dt * record->GrindRotationalAcceleration;
        SpinPose(dt);
        phaseTimer -= dt;
        if (!(phaseTimer > 0.0f)) {
            phase = kSmash;
            // Zero size for the first arc, so that the swing starts exactly at arcOrigin without a
            // jump.
            phaseTimer = 0.0f;
            arcOrigin = position;
            ApplyThrowStatePickup(eThrowStatePickup::kRaise);
        }
        return false;
    }
    case kSmash: {
        const float scale = record->ScaleFlairThrowDownArc;
        // The angle stops at three quarter turns; the timer keeps growing the arc's size.
        arcAngle = std::min(2.0f * phaseTimer * scale, 4.712389f);
        if (!std::isfinite(arcAngle)) arcAngle = 0.0f;
        // Runs faster than real time: about 2.8 times at the start and 5.8 times once the angle
        // has reached its limit, so the downward part of the swing speeds up.
        phaseTimer +=
            (std::fabs(std::cos(0.1f * arcAngle)) + 1.8f + std::max(arcAngle - kPi * 0.5f, 0.0f)) * dt;
        const float k = phaseTimer * 3.0f * scale;
        const Vec4 back = Unit(HorizontalPart(Vec4_Sub(target, start)), kTiny);
        // The blade first draws back against its flight heading, stands highest near a quarter
        // turn, passes forward at a half turn and drives down toward three quarters. Height is k
        // times the sine, while the sideways part has a fifth of that size.
        const Vec4 arc = At(Vec4_Add(Vec4_Sub(arcOrigin, Vec4_Scale(back, std::cos(arcAngle) * k * 0.2f)),
                                     Vec4_Set(0, std::sin(arcAngle) * k, 0, 0)));
        if (!Finite(arc)) return false;
        const Vec4 before = position;
        position = arc;
        // Repeats the last movement once more and adds 0.8 downward: from height 3 to 2, the trace
        // ends at height 0.2.
        const Vec4 reach = At(Vec4_Add(Vec4_Sub(Vec4_Scale(arc, 2.0f), before), Vec4_Set(0, -0.8f, 0, 0)));
        const ThrowMode* self = this;
        if (owner->TraceFlightSegment(arc, At(reach))) {
            // The contact may have ended the flight; then nothing of it is touched again.
            if (owner->Mode() != self) return true;
            phase = kEnd;
            return false;
        }
        // The drift is carried by the arc's origin, so that it adds up over the frames.
        const Vec4 drift = Vec4_Scale(smashDirection, dt * speed);
        const Vec4 origin = At(Vec4_Add(arcOrigin, drift)), drifted = At(Vec4_Add(position, drift));
        // Both points must be finite, so that the arc's origin and the blade shift together or not
        // at all.
        if (Finite(origin) && Finite(drifted)) {
            arcOrigin = origin;
            position = drifted;
        }
        SpinPose(dt);
        return false;
    }
    default: {
        endClock += dt;
        // The flag lets the pickup be raised once, on the first update that finds the weapon
        // stuck.
        if (!endStageMarked && (owner->IsStuck() || owner->stuck.stuck != 0)) {
            ApplyThrowStatePickup(eThrowStatePickup::kRaise);
            endStageMarked = true;
        }
        if (endClock > 1.0f) {
            // Ends itself: the owner destroys it once this call has returned.
            owner->EndMode(nullptr, nullptr);
            return true;
        }
        return false;
    }
    }
}

} // namespace attachment
