/*
 * Moves the weapon along the whirlwind and multi-hit flights. The whirlwind builds a four-point
 * curve at the start, follows it by distance travelled, then switches once to circling round a
 * centre and ends its flight when its time is up and it heads for the hand. Position, last
 * direction and speed carry over from frame to frame, and values that turn non-finite are replaced
 * or end the step early. The multi-hit keeps just its position and lets the owner do the flying.
 */
#include "gameplay/weapons/throw_modes/whirl_modes.h"

#include "core/math/mat44_build.h"
#include "core/math/point_curve.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/weapon_hits.h"

#include <algorithm>
#include <cmath>

namespace attachment {

using namespace flight;

namespace {

// Radians of tilt at ferocity 1, about 54 degrees at the peak of the wobble.
constexpr float kTilt = 0.9424779f;

// A non-finite angle becomes no rotation, so one bad value cannot fill the matrix with NaN.
Mat44 AxisAngle(Vec4 axis, float angle) {
    Mat44 r;
    Mat44_FromAxisAngle(&r, axis, std::isfinite(angle) ? angle : 0.0f);
    return r;
}

Vec4 Turn(Vec4 v, Vec4 axis, float angle) {
    return Dir(Mat44_Transform(Dir(v), AxisAngle(axis, angle)));
}

/// The capsule radius of the creature behind a candidate handle (its own soldier or one up its
/// parents); 0 without one.
float CandidateRadius(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    if (object == nullptr) return 0.0f;
    goCreature* creature = dynamic_cast<goCreature*>(object->controller);
    if (creature == nullptr) creature = goGameObject_FindSoldierUp(object);
    if (creature == nullptr) return 0.0f;
    const float r = creature->GetCapsuleRadius();
    return std::isfinite(r) ? r : 0.0f;
}

} // namespace

// The whirlwind

ThrowModeWhirlWind::ThrowModeWhirlWind(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeWhirlWind>(d)), orbitOffset(Vec4_Zero()),
      lastDirection(Vec4_UnitZ()), centre(Vec4_Set(0, 0, 0, 1)) {
    // Gives the curve defined points before Start runs, as BuildWhirlCurve leaves them alone when
    // the record is null.
    for (Vec4& p : points) p = Vec4_Set(0, 0, 0, 1);
    ThrowMode::Begin(Vec4_Set(0, 0, 0, 1), nullptr);
    Start(Vec4_Set(0, 0, 0, 1));
}

void ThrowModeWhirlWind::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    transform = throwable->GetObjectTransform();
    ThrowMode::Begin(ClampToOutwardDistance(At(targetPoint), transform), launch);
    Start(targetPoint);
}

// Resets everything a former flight left behind before building the curve. The position has to be
// set first, because BuildWhirlCurve starts the curve there and measures its direction from it.
void ThrowModeWhirlWind::Start(Vec4 targetPoint) {
    transform = throwable->GetObjectTransform();
    Vec4 c = ClampToOutwardDistance(At(targetPoint), transform);
    if (!Finite(c)) c = At(transform.r[3]);
    position = At(transform.r[3]);
    target = Vec4_Set(0, 0, 0, 1);
    lastDirection = Vec4_UnitZ();
    orbitOffset = Vec4_Zero();
    orbitAngle = speed = orbitSpeed = elapsed = distance = curveLength = 0.0f;
    radius = 1.0f;
    targetCount = 0;
    orbiting = false;
    for (Vec4& p : points) p = Vec4_Set(0, 0, 0, 1);
    throwable->GatherTargetCandidates(false);
    BuildWhirlCurve(c);
}

void ThrowModeWhirlWind::BuildWhirlCurve(Vec4 c) {
    if (record == nullptr) return;
    radius = record->WhirlWindRadius;
    if (data->MaxTargets > 0) {
        throwable->GatherTargetCandidates(false);
        // The circle widens by the first candidate's capsule radius so that it passes round the
        // body: radius 2 with a capsule of 0.5 gives 2.5.
        if (throwable->candidateCount > 0) radius += CandidateRadius(throwable->candidates[0]);
    }
    // Over low ground the circle rises to stay the ferocity and a half above it.
    WeaponRayHit hit{};
    Vec4 e = c;
    if (WeaponRayCast(At(Vec4_Add(c, Vec4_Set(0, 0.5f, 0, 0))), At(Vec4_Sub(c, Vec4_Set(0, 3.0f, 0, 0))),
                      throwable->Owner(), throwable->object, true, &hit, nullptr) &&
        hit.hit != 0) {
        // With ferocity 0.3 and the centre 0.2 above the ground the rise is 0.3 + 0.5 - 0.2 = 0.6,
        // which leaves the centre 0.8 up. A centre that is already high enough gives a negative
        // rise, which the clamp below turns into 0.
        const float rise = record->WhirlWindFerocity + 0.5f - (Vec4_GetY(c) - Vec4_GetY(hit.position));
        if (std::isfinite(rise)) e = At(Vec4_Add(c, Vec4_Set(0, std::max(rise, 0.0f), 0, 0)));
    }
    centre = target = e;
    const Vec4 t = Unit(Vec4_Sub(e, position), kTiny);
    // The sideways axis, level and at right angles to the way to the centre. A throw straight up
    // or down has no such axis and takes the X axis instead.
    Vec4 a = Vec4_Cross3(Vec4_UnitY(), t);
    a = Vec4_Normalize3(Dir(a), Vec4_UnitX());
    points[0] = position;
    points[1] = At(Vec4_Sub(position, Vec4_Scale(a, record->CurveOut)));
    // The curve ends beyond the centre, one radius further along the level direction of travel, so
    // its last point already lies on the circle.
    points[3] = At(Vec4_Add(e, Vec4_Scale(Vec4_Set(Vec4_GetX(t), 0, Vec4_GetZ(t), 0), radius)));
    points[2] = At(Vec4_Sub(Vec4_Sub(points[3], Vec4_Scale(a, 3.0f)),
                            Vec4_Scale(Dir(Vec4_Sub(e, position)), 0.25f * record->CurveTarget)));
    for (Vec4& p : points)
        if (!Finite(p)) p = position;
    curveLength = PointCurve_Measure(points, 4);
    if (!std::isfinite(curveLength)) curveLength = 0.0f;
    distance = 0.0f;
    // The fastest of the override, 0.1 and the release speed; the floor of 0.1 keeps the weapon
    // moving along the curve.
    speed = std::max(std::max(data->StartSpeedOverride, 0.1f), throwable->releaseSpeed);
    if (!std::isfinite(speed)) speed = 0.1f;
}

bool ThrowModeWhirlWind::Update(float dt) {
    if (record == nullptr || !std::isfinite(dt)) return false;
    const float v = speed;
    const float c = std::max(record->WhirlWindSpeedScale, 0.001f);
    elapsed += dt;
    Vec4 point = position;
    if (!orbiting && distance < curveLength) {
        // Progress is kept as a length, not a curve parameter, so the speed holds along the bends.
        // The evaluation below clamps it to the curve's end.
        distance += v * dt;
        if (!std::isfinite(distance)) distance = curveLength;
        point = At(PointCurve_Evaluate(points, 4, std::min(distance, curveLength)));
        if (distance >= curveLength) {
            ApplyThrowStatePickup(eThrowStatePickup::kRaise);
            // The time restarts here, so WhirlWindTime counts from the start of the circling and
            // not from the throw.
            elapsed = 0.0f;
            // The offset from the centre at arrival becomes the circle's starting arm; with the
            // angle at 0 the circle begins at the curve's end without a jump.
            orbitOffset = Dir(Vec4_Sub(point, centre));
            orbitAngle = 0.0f;
            orbitSpeed = v * c;
            orbiting = true;
        }
    } else {
        orbiting = true;
        // Angle is arc length over radius: speed 10 for 0.1 seconds on radius 2 turns 0.5 radians.
        orbitAngle += dt * v / std::max(radius, kTiny);
        // An ellipse whose minor axis is half the offset, turned and tilted by the wobble.
        const Vec4 across = Vec4_Set(Vec4_GetZ(orbitOffset), 0.0f, -Vec4_GetX(orbitOffset), 0.0f);
        Vec4 e = Vec4_Add(Vec4_Scale(orbitOffset, std::cos(orbitAngle)),
                          Vec4_Scale(across, 0.5f * std::sin(orbitAngle)));
        const float f = record->WhirlWindFerocity;
        // The ellipse itself creeps round the vertical at a fifth of the orbit angle. The two
        // tilts below scale with the ferocity, so ferocity 0 leaves the circle untilted.
        e = Turn(e, Vec4_UnitY(), 0.2f * orbitAngle);
        e = Turn(e, Vec4_UnitX(), kTilt * f * std::sin(2.0f * f * orbitAngle));
        e = Turn(e, Vec4_UnitZ(), kTilt * f * std::sin(f * orbitAngle));
        point = At(Vec4_Add(centre, e));
    }
    if (!Finite(point)) return false;
    // The speed eases toward the circling speed.
    if (orbiting && orbitSpeed != speed) {
        const float change = std::fabs(data->ReleaseAcceleration * dt);
        // A step no larger than the acceleration allows: from 10 towards 16 at 20 per second for
        // 0.1 seconds gives 12. The clamp stops it from overshooting.
        speed = std::isfinite(change) ? speed + std::clamp(orbitSpeed - speed, -change, change) : orbitSpeed;
    }
    const Vec4 moved = Dir(Vec4_Sub(point, position));
    // A step too short to have a direction keeps the last one, so the display does not flip when
    // the weapon barely moves.
    const Vec4 f = Dot(moved, moved) > 1e-12f ? Vec4_Normalize3(moved, lastDirection) : lastDirection;
    Vec4 x = Vec4_Cross3(f, Vec4_UnitY());
    // Flying almost straight up or down leaves no usable cross product with the vertical, so the X
    // axis stands in.
    if (Dot(x, x) < 1e-8f) x = Vec4_Cross3(f, Vec4_UnitX());
    x = Vec4_Normalize3(Dir(x), Vec4_UnitX());
    const Vec4 y = Dir(Vec4_Cross3(f, x));
    Mat44 display = Mat44_FromRows(x, y, Dir(f), Vec4_Set(0, 0, 0, 1)), pitched;
    Mat44::Mul(AxisAngle(Vec4_UnitX(), 0.3f * Dot(f, lastDirection)), pitched, display);
    pitched.r[3] = point;
    orbitAngle -= v * dt * data->RevolutionsPerMeter * kTwoPi / c;
    if (!std::isfinite(orbitAngle)) orbitAngle = 0.0f;
    throwable->LevelTowards(
        Vec4_Set(Vec4_GetX(centre) - Vec4_GetX(point), 0.0f, Vec4_GetZ(centre) - Vec4_GetZ(point), 0.0f), dt,
        &transform);
    Place(point, orbitAngle, pitched);
    lastDirection = f;
    previousPosition = position;
    position = point;
    if (elapsed >= record->WhirlWindTime) {
        tThrowable* owner = throwable;
        const Vec4 toHand = Unit(Vec4_Sub(owner->GetHandJointPosition(), point), kTiny);
        // The flight ends only within 45 degrees of the direction to the hand; until then it goes
        // on circling past its time.
        if (Dot(toHand, f) > 0.70710677f) {
            // Takes the circling scale off again before the flight ends: 16 at scale 1.6 goes back
            // to 10.
            speed = speed / c;
            owner->EndFlight();
            return true;
        }
    }
    return false;
}

// The multi-hit

ThrowModeMultiHit::ThrowModeMultiHit(tThrowable* t, const dc::tThrowModeData* d) : ThrowMode(t, d) {
    ThrowMode::Begin(Vec4_Set(0, 0, 0, 1), nullptr);
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
}

void ThrowModeMultiHit::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    target = At(targetPoint);
    throwable->targetsHit = 0;
    scratch = 0;
}

bool ThrowModeMultiHit::Update(float dt) {
    // The owner flies the list (at most MaxTargets, MultiHitMaxLength of path) and starts the
    // return itself once it is done.
    tThrowable* owner = throwable;
    // Remembered because the call below may start another mode. In that case this one is finished,
    // and the function returns without writing to its own fields.
    const ThrowMode* self = this;
    Vec4 at = position;
    owner->FlyThroughTargets(dt, false, &at, 0.0f, 3.0f);
    if (owner->Mode() != self) return true;
    if (Finite(at)) position = At(at);
    return false;
}

} // namespace attachment
