/*
 * Flies a thrown weapon along a gravity arc, starting from a launch velocity solved so that the
 * arc passes through the aimed point. Begin fixes the launch point, launch velocity, spin rate and
 * gravity, and Update then asks for one new point per frame. While a pending hit is locked that
 * point comes from ParabolaStep, which solves the arc again towards the moving target; otherwise
 * it comes from FreeFlightStep or from an arc to a look-ahead point. The point is traced for hits
 * before the weapon is placed there, and Update returns true once the flight is over. curvePoint
 * keeps the pure arc while position holds the point drawn, which may be pulled towards the aim
 * line.
 */
#include "gameplay/weapons/throw_modes/lob_toss_mode.h"

#include "core/math/mat44_build.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/throw_modes/throw_mode_seams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace attachment {

using namespace flight;

namespace {

// A positive pull, used to solve the launch; WorldGravity returns a signed value instead, negative
// for down.
constexpr float kLaunchGravity = 9.82f;
constexpr float kDragStep = 0.033333335f;
constexpr float kSpeedCap = 50.0f;

// Gives identity when there is no owner or game object, so callers can still use its rows as axes.
Mat44 OwnerWorld(const ThrowMode& m) {
    Mat44 world = Mat44_Identity();
    goCreature* owner = m.GetOwnerCreature();
    if (owner != nullptr && owner->gameObject != nullptr) owner->gameObject->transform.GetWorldMatrix(&world);
    return world;
}

/// The frame turned about the axis through its own translation.
Mat44 TurnedAbout(const Mat44& frame, Vec4 axis, float angle) {
    Mat44 r, out;
    Mat44_FromAxisAngle(&r, Vec4_Normalize3(Dir(axis), Vec4_UnitX()), angle);
    // The translation is taken out before the turn and put back afterwards, so the frame rotates
    // in place instead of swinging round the world origin.
    Mat44 rotation = frame;
    rotation.r[3] = Vec4_Set(0, 0, 0, 1);
    Mat44::Mul(rotation, out, r);
    out.r[3] = frame.r[3];
    return out;
}

// Angle above the horizontal in radians: (0, 1, 1) gives a quarter of pi and a zero vector gives
// 0. The clamp keeps rounding just past 1 from turning asin into NaN.
float Elevation(Vec4 v) {
    const Vec4 d = Vec4_Normalize3(Dir(v), Vec4_Zero());
    return std::asin(std::clamp(Vec4_GetY(d), -1.0f, 1.0f));
}

float WorldGravity() {
    physics::PhysicsWorldHandle world = physics::GetWorld(0);
    if (world == nullptr || *world == nullptr) return -kLaunchGravity;
    const float y = (*world)->Gravity()[1];
    return std::isfinite(y) ? y : -kLaunchGravity;
}

} // namespace

ThrowModeLobToss::ThrowModeLobToss(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), startFrame(Mat44_Identity()), record(ThrowModeRecord_As<dc::tThrowModeLobToss>(d)) {
    Initialise();
}

// Runs from the constructor and again from Begin, so a value Begin wants to keep, such as target
// or aimBlend, has to be set after this call.
void ThrowModeLobToss::Initialise() {
    startFrame = transform = throwable->GetObjectTransform();
    position = previousPoint = curvePoint = At(transform.r[3]);
    aimLine = Vec4_UnitZ();
    target = launchPoint = Vec4_Set(0, 0, 0, 1);
    launchVelocity = velocity = Vec4_Zero();
    phase = 0;
    lastDragTime = dragStart = spinRate = 0.0f;
    gravity = kLaunchGravity;
    elapsed = 0.0f;
    arrived = false;
    firstStep = true;
    aimBlend = 1.0f;
}

void ThrowModeLobToss::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    Initialise();
    target = At(targetPoint);
    const bool reticle = data->TargetType == kTTReticle;
    if (reticle) aimBlend = 0.35f;
    const ReticleResult& aim = Reticle_Get().Result();
    // Tells a unit direction from a zero one; the length itself is not used.
    const bool aimed = Vec4_GetX(Vec4_LengthSquared3(Dir(aim.direction))) > 0.5f;
    const Vec4 aimDirection =
        aimed ? Vec4_Normalize3(Dir(aim.direction), Vec4_UnitZ()) : Unit(Vec4_Sub(target, position), 1e-6f);
    transform = throwable->GetObjectTransform();
    Mat44 owner = OwnerWorld(*this);
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    goCreature* creature = GetOwnerCreature();
    Vec4 forward, cameraAt, normal;
    const bool camera = hooks.cameraPlane != nullptr && hooks.cameraPlane(&forward, &cameraAt, &normal);
    if (reticle && camera && creature != nullptr && creature->GetController() != nullptr) {
        // The pose kept relative to the creature, the creature taken as facing the camera's way.
        Mat44 inverse, local, facing = FrameAlong(Vec4_Neg(forward), Vec4_UnitY(), owner.r[3]);
        Mat44_InverseAffine(&inverse, owner);
        Mat44::Mul(transform, local, inverse);
        // The weapon is taken into the owner's frame and brought out through the camera-facing
        // one. owner is then replaced too, because its rows serve below as the pitch axis and the
        // fallback heading.
        Mat44::Mul(local, transform, facing);
        owner = facing;
    }
    const float elevation = std::clamp(Elevation(aimDirection), -kPi * 0.5f, kPi * 0.5f);
    startFrame = TurnedAbout(transform, owner.r[0], elevation);
    Vec4 p = GetSpinPivot(transform);
    if (reticle && aimed) {
        // The launch point slides to the foot of its perpendicular on the reticle ray. The trace
        // start goes 0.6 further back on that ray, so something right in front of the hand is
        // still crossed.
        const float t = Dot(Vec4_Sub(p, aim.origin), aimDirection);
        p = At(Vec4_Add(aim.origin, Vec4_Scale(aimDirection, t)));
        previousPoint = At(Vec4_Add(aim.origin, Vec4_Scale(aimDirection, t - 0.6f)));
        // A target on the normal's side of the launch point is swapped for one on the camera's
        // axis. With a unit normal it lies one unit to the other side of the launch point.
        if (camera && Dot(normal, Vec4_Sub(target, p)) > 0.0f)
            target =
                At(Vec4_Add(cameraAt, Vec4_Scale(Dir(normal), Dot(Vec4_Sub(p, cameraAt), normal) - 1.0f)));
    }
    // The record may be null, so its reads fall back to neutral values: scale 1 here, damping 0
    // and fall 0 later.
    const float flightGravity = (record != nullptr ? record->ScaleGravity : 1.0f) * WorldGravity();
    phase = throwable->pendingHit.pending != 0 ? 1 : 0;
    horizontalSpeed = EvaluateSpeed();
    const Vec4 toTarget = Dir(Vec4_Sub(target, p));
    aimLine = Dot(toTarget, toTarget) < 0.01f ? aimDirection : Vec4_Normalize3(toTarget, aimDirection);
    // The launch under the initialiser's pull of 9.82.
    const float g = kLaunchGravity;
    const float across = Horizontal(toTarget);
    const Vec4 m = across > kTiny
                       ? Vec4_Scale(Vec4_Set(Vec4_GetX(toTarget), 0, Vec4_GetZ(toTarget), 0), 1.0f / across)
                       : Vec4_Neg(Dir(owner.r[2]));
    // A cast onto a mechanic aims the full throw range along the reticle's ray.
    Vec4 e = target;
    const ReticleHost& reticleHost = ReticleHost_Get();
    int32_t mechanics = 0;
    if (aimed && aim.mechanicKey != 0 && reticleHost.mechanics != nullptr &&
        reticleHost.mechanics(aim.mechanicKey, &mechanics) != nullptr && mechanics > 0)
        e = At(Vec4_Add(aim.origin, Vec4_Scale(aimDirection, throwable->GetMaxThrowRange())));
    float vy = 0.0f, h = 0.0f;
    const float rise = Vec4_GetY(e) - Vec4_GetY(p);
    // With g at 9.82 this holds for rises above about 1.98. The rise is then reached at time vy /
    // 3g: for a rise of 2, vy is 8.41 and the time 0.285, and 8.41 * 0.285 less half g times the
    // time squared gives 2 again. The horizontal speed covers the distance in that same time.
    if (g * 3.6f * rise > 70.0f) {
        target = e;
        vy = std::sqrt(3.6f * g * rise);
        h = Dot(Vec4_Sub(e, p), m) / (vy / (3.0f * g));
    } else {
        // The flat case fixes the horizontal speed first and finds the climb from the flight time.
        // For a level target 10 away at 20 a second the time is 0.5 and vy is 2.455.
        h = std::max(horizontalSpeed * std::cos(Elevation(toTarget)), 1.0f);
        const float d = std::max(across / h, 1e-3f);
        vy = ((Vec4_GetY(target) - Vec4_GetY(p)) + 0.5f * g * d * d) / d;
    }
    if (!std::isfinite(vy) || !std::isfinite(h)) vy = h = 0.0f;
    const Vec4 flat = Vec4_Scale(m, h);
    velocity = launchVelocity = Vec4_Add(flat, Vec4_Set(0.0f, vy, 0.0f, 0.0f));
    launchPoint = curvePoint = p;
    position = p;
    // The time the throw needs to cover its full range; drag starts only after it. A range of 40
    // at 20 a second gives 2 seconds.
    dragStart = throwable->GetMaxThrowRange() / std::max(Length(flat), 0.001f);
    const float planned =
        PlanSpinAngle(std::max(across, 0.01f), Vec4_Neg(transform.r[2]), transform, toTarget);
    const float time = across / std::max(horizontalSpeed, 0.1f);
    // The planned turn is spread over the expected flight time, but never slower than 8 pi
    // radians, or four turns, a second.
    spinRate = std::max(planned / std::max(time, 0.1f), 25.132742f);
    if (!std::isfinite(spinRate)) spinRate = 25.132742f;
    // Set last, because Initialise left 9.82 here. From now on the value is signed, and the flight
    // steps add it to the vertical speed.
    gravity = flightGravity;
}

Vec4 ThrowModeLobToss::ParabolaStep(Vec4 goal, float dt) {
    const Vec4 gap = Dir(Vec4_Sub(goal, curvePoint));
    // Time left at the launch's horizontal speed, at least a millisecond so the divisions below
    // hold. The vertical start speed is chosen so that the fall over w ends exactly on the goal:
    // at dt equal to w, y equals the vertical gap.
    const float w = std::max(Horizontal(gap) / std::max(Horizontal(launchVelocity), 1e-6f), 0.001f);
    if (dt > w) {
        arrived = true;
        return At(goal);
    }
    const float y = (Vec4_GetY(gap) - gravity * 0.5f * w * w) / w * dt + gravity * 0.5f * dt * dt;
    return At(
        Vec4_Add(Vec4_Add(curvePoint, Vec4_Scale(Vec4_Set(Vec4_GetX(gap), 0, Vec4_GetZ(gap), 0), dt / w)),
                 Vec4_Set(0.0f, y, 0.0f, 0.0f)));
}

Vec4 ThrowModeLobToss::FreeFlightStep(float dt) {
    const Mat44 owner = OwnerWorld(*this);
    startFrame = TurnedAbout(transform, owner.r[0], std::clamp(Elevation(velocity), -kPi * 0.5f, kPi * 0.5f));
    // Kept up to date during the drag-free part as well, where it does not move the weapon, so
    // that the drag part can take over from a current velocity.
    velocity = Vec4_Add(velocity, Vec4_Set(0.0f, gravity * dt, 0.0f, 0.0f));
    const float speed = Length(velocity);
    if (speed > kSpeedCap) velocity = Vec4_Scale(velocity, kSpeedCap / speed);
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    goCreature* creature = GetOwnerCreature();
    const Vec4 carrier = hooks.carrierVelocity != nullptr && creature != nullptr
                             ? Dir(hooks.carrierVelocity(creature))
                             : Vec4_Zero();
    // Evaluated from the launch rather than summed, so the arc does not depend on frame length. A
    // dragStart of 0 means no drag at all. The launch point drifts with the carrier, which carries
    // the whole arc along.
    if (dragStart == 0.0f || elapsed < dragStart) {
        const float t = elapsed;
        const Vec4 v = launchVelocity;
        const Vec4 point =
            At(Vec4_Add(launchPoint, Vec4_Set(Vec4_GetX(v) * t, (Vec4_GetY(v) + gravity * 0.5f * t) * t,
                                              Vec4_GetZ(v) * t, 0.0f)));
        // Keeps the drag clock level with the flight, so no backlog of steps is applied when drag
        // begins.
        lastDragTime = elapsed;
        launchPoint = At(Vec4_Add(launchPoint, Vec4_Scale(carrier, dt)));
        return point;
    }
    const float damping = record != nullptr ? record->ScaleDamping : 0.0f;
    for (int steps = 0; lastDragTime + kDragStep <= elapsed && steps < 64; ++steps) {
        const float v2 = Vec4_GetX(Vec4_LengthSquared3(velocity));
        // The loss grows with the square of the speed and is at most 15 percent a step. At speed
        // 20 with damping 1 the factor is 0.96.
        const float keep = std::max(1.0f - v2 * damping / 10000.0f, 0.85f);
        velocity = Vec4_Scale(velocity, std::isfinite(keep) ? std::min(keep, 1.0f) : 1.0f);
        lastDragTime += kDragStep;
    }
    if (lastDragTime + kDragStep <= elapsed) lastDragTime = elapsed; // a long stall drags no further
    return At(Vec4_Add(position, Vec4_Scale(Vec4_Add(velocity, carrier), dt)));
}

bool ThrowModeLobToss::Update(float dt) {
    elapsed += dt;
    float stepLimit = std::numeric_limits<float>::max();
    Vec4 point = position;
    if (phase == 1) {
        // Set by ParabolaStep in the previous update, so the last stretch to the target has
        // already been traced and placed before the hit is settled here.
        if (arrived) {
            tThrowable* owner = throwable;
            if (owner->IsPendingHitOnCreature()) {
                owner->EndFlight();
                return true;
            }
            owner->StrikeLockedTarget(); // also SnapToLockedTarget
            return true;
        }
        throwable->UpdateLockedTargetPoint();
        // The locked target has gone. The phase 0 block below is not an else branch, so it
        // replaces this update's point at once.
        if (throwable->pendingHit.pending == 0) phase = 0;
        point = ParabolaStep(target, dt);
        // The lead traced below stops 0.25 short of the locked point; with 1.0 to go it reaches
        // 0.75 ahead at most.
        stepLimit = std::max(Length(Vec4_Sub(target, point)) - 0.25f, 0.0f);
    }
    if (phase == 0) {
        if (lookAheadFound && Length(Vec4_Sub(lookAheadPoint, position)) > 0.70710677f) {
            target = lookAheadPoint;
            point = ParabolaStep(target, dt);
        } else {
            point = FreeFlightStep(dt);
        }
    }
    // A bad point skips the frame: only the clock and the solver's own state have moved.
    if (!Finite(point)) return false;
    curvePoint = point;
    if (aimBlend < 1.0f) {
        // A reticle throw shows 0.35 of the arc's height over the aim line, so an arc 1.0 above is
        // drawn 0.35 above. Once the arc meets the line the blend goes to 1 for the rest of the
        // flight.
        const float along = Dot(Vec4_Sub(point, launchPoint), aimLine);
        const Vec4 projection = At(Vec4_Add(launchPoint, Vec4_Scale(aimLine, along)));
        if (Vec4_GetY(point) <= Vec4_GetY(projection)) {
            aimBlend = 1.0f;
        } else {
            point = At(Vec4_Add(Vec4_Scale(projection, 1.0f - aimBlend), Vec4_Scale(point, aimBlend)));
        }
    }
    // The lead: the weapon's reach ahead of the point along its travel.
    const Vec4 reachVector = Vec4_Sub(Mat44_Transform(Dir(throwable->embedPoint), transform),
                                      Vec4_Scale(Dir(transform.r[2]), data->OffsetRotationCenter));
    const float reach = std::min(Length(reachVector), stepLimit);
    const Vec4 along = Unit(Vec4_Sub(point, previousPoint), 0.01f);
    const Vec4 lead = At(Vec4_Add(point, Vec4_Scale(along, std::isfinite(reach) ? reach : 0.0f)));
    // The first trace starts a further 0.25 back, to catch what the weapon already touches at
    // release.
    const Vec4 from = firstStep ? At(Vec4_Sub(previousPoint, Vec4_Scale(along, 0.25f))) : previousPoint;
    if (throwable->TraceFlightSegment(from, lead)) return true;
    const float hand = Vec4_GetY(throwable->GetHandJointPosition());
    const float fall = record != nullptr ? record->MaxFallBelowGround : 0.0f;
    // With a MaxFallBelowGround of 20 the weapon is placed until it is more than 20 below the hand
    // joint. Past that, position and previousPoint keep their last values, and the flight ends
    // only if stayOutAfterFall is set.
    if (Vec4_GetY(point) - hand >= -fall) {
        Place(point, -elapsed * spinRate, startFrame);
        position = previousPoint = point;
        firstStep = false;
        return false;
    }
    transform = startFrame;
    if (throwable->stayOutAfterFall == 0) return false;
    tThrowable* owner = throwable;
    owner->EndFlight();
    return true;
}

} // namespace attachment
