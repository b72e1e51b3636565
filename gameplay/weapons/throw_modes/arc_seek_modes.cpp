/*
 * Flies a weapon along point curves that are rebuilt on each Update, then measured and sampled at
 * the distance flown. The arc up keeps its share of the curve as the length changes, traces ahead
 * for contacts and ends at the catch point. The seek takes a painted target in Begin, bends
 * towards it, and at the end either chains to another painted target or hands over a contact. Both
 * need Begin before a real flight and a non-null throwable. Calls that end or replace the flight
 * may destroy the mode, so Update returns after them without touching its members.
 */
#include "gameplay/weapons/throw_modes/arc_seek_modes.h"

#include "core/math/mat44_build.h"
#include "core/math/point_curve.h"
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/throwable_seams.h"

#include <algorithm>
#include <cmath>

namespace attachment {

using namespace flight;

namespace {

// Shared by all seeks and kept after a mode is gone, since the comparison is between one seek and
// the next.
constinit uint64_t g_soughtNow = 0;
constinit uint64_t g_soughtBefore = 0;

Mat44 OwnerWorld(const ThrowMode& m) {
    Mat44 world = Mat44_Identity();
    goCreature* owner = m.GetOwnerCreature();
    // Without an owner object the identity stays, so directions taken from it are the world axes.
    if (owner != nullptr && owner->gameObject != nullptr) owner->gameObject->transform.GetWorldMatrix(&world);
    return world;
}

/// A live creature behind the handle (the object's soldier, or one up its parents).
goSoldier* LiveCreature(uint64_t id) {
    // The first soldier met on the way up decides: if it is dead or dying the answer is null, and
    // its parents are not tried. The depth limit of 16 bounds the walk.
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    for (int depth = 0; object != nullptr && depth < 16; ++depth, object = object->Parent()) {
        auto* soldier = dynamic_cast<goSoldier*>(object->controller);
        if (soldier != nullptr) return soldier->IsDeadOrDying() ? nullptr : soldier;
    }
    return nullptr;
}

Vec4 Turned(Vec4 v, Vec4 axis, float angle) {
    Mat44 r;
    Mat44_FromAxisAngle(&r, Vec4_Normalize3(Dir(axis), Vec4_UnitY()), angle);
    return Dir(Mat44_Transform(Dir(v), r));
}

} // namespace

// With both handles at zero, the next seek cannot count as a repeat and so does not loop.
void SeekTargets_Reset() {
    g_soughtNow = g_soughtBefore = 0;
}

// The arc up

ThrowModeArcUp::ThrowModeArcUp(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), record(ThrowModeRecord_As<dc::tThrowModeArcUp>(d)) {
    // Building the mode already gives the throw-state pickup and lays a curve to the world origin,
    // so the fields are filled before the real target arrives through Begin.
    ThrowMode::Begin(Vec4_Set(0, 0, 0, 1), nullptr);
    Start(Vec4_Set(0, 0, 0, 1));
}

// The transform and target must be set before BuildCurve, which reads both.
void ThrowModeArcUp::Start(Vec4 targetPoint) {
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    target = At(targetPoint);
    speed = std::isfinite(throwable->releaseSpeed) ? throwable->releaseSpeed : 0.0f;
    spinAngle = spinRate = distance = 0.0f;
    targetReached = false;
    for (Vec4& p : points) p = Vec4_Set(0, 0, 0, 1);
    BuildCurve();
}

void ThrowModeArcUp::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    Start(targetPoint);
}

// Points 0 to 3 lead from the start to the target and points 4 to 7 from the target to the catch
// point, with the target entered twice where the legs meet. The inner points sit 0.3 of the way in
// from each end of a leg, so a 10-unit leg has them at 3 and 7, before they are pushed sideways.
void ThrowModeArcUp::BuildCurve() {
    const Vec4 s = At(transform.r[3]);
    const Vec4 t = target;
    const Vec4 u = GetCatchPoint();
    const Mat44 owner = OwnerWorld(*this);
    const float outward = record != nullptr ? record->OutwardVertical : 0.0f;
    const float r = (record != nullptr ? record->RotateArc : 0.0f) * kPi / 180.0f;
    const float sigma = outward < 0.0f ? -1.0f : 1.0f;
    // The sideways direction lies in the owner's XY plane: RotateArc 0 gives minus Y and 90 gives
    // plus X, while a negative OutwardVertical flips it. The outward leg adds it and the return
    // leg subtracts it, so curve values of the same sign bow the two legs to opposite sides.
    const Vec4 e = Vec4_Scale(
        Vec4_Sub(Vec4_Scale(Dir(owner.r[0]), std::sin(r)), Vec4_Scale(Dir(owner.r[1]), std::cos(r))), sigma);
    const float out = record != nullptr ? record->LobTossCurveOut : 0.0f;
    const float atTarget = record != nullptr ? record->LobTossCurveTarget : 0.0f;
    const float top = record != nullptr ? record->LobTossCurveTop : 0.0f;
    const float toHand = record != nullptr ? record->LobTossCurveToHand : 0.0f;
    const Vec4 ts = Dir(Vec4_Sub(t, s)), tu = Dir(Vec4_Sub(t, u));
    points[0] = s;
    points[1] = At(Vec4_Add(Vec4_Add(s, Vec4_Scale(ts, 0.3f)), Vec4_Scale(e, out)));
    points[2] = At(Vec4_Add(Vec4_Sub(t, Vec4_Scale(ts, 0.3f)), Vec4_Scale(e, atTarget)));
    points[3] = t;
    points[4] = t;
    points[5] = At(Vec4_Sub(Vec4_Sub(t, Vec4_Scale(tu, 0.3f)), Vec4_Scale(e, 0.5f * top)));
    points[6] = At(Vec4_Sub(Vec4_Add(u, Vec4_Scale(tu, 0.3f)), Vec4_Scale(e, 0.5f * toHand)));
    points[7] = u;
    length = PointCurve_Measure(points, 8);
    // With length 0 and a speed that is not negative, the next Update finds the curve already
    // flown and ends the flight.
    if (!std::isfinite(length)) length = 0.0f;
}

bool ThrowModeArcUp::Update(float dt) {
    if (throwable->pendingHit.pending != 0) throwable->UpdateLockedTargetPoint();
    // Both are read before BuildCurve overwrites the length. With 6 of 12 flown and a new length
    // of 14, the weapon stands at 7 before this tick's step is added.
    const float oldDistance = distance, oldLength = length;
    BuildCurve();
    // The flown share of the curve survives its change.
    distance = oldDistance / std::max(oldLength, 0.1f) * length + speed * dt;
    // A broken distance counts as arrival, so the flight ends instead of hanging.
    if (!std::isfinite(distance)) distance = length;
    if (distance >= length) {
        // EndFlight may destroy this mode, so the call goes through a local pointer and nothing of
        // the mode is read afterwards.
        tThrowable* owner = throwable;
        owner->EndFlight();
        return true;
    }
    const Vec4 point = At(PointCurve_Evaluate(points, 8, distance));
    // The weapon stays where it was for this tick; the distance has still advanced, so the next
    // tick samples a later point.
    if (!Finite(point)) return false;
    // The trace reaches 0.7 beyond the new point, so a surface is met before the weapon is placed
    // in it. It starts at the old position, which must therefore not be updated earlier.
    const Vec4 lead = At(Vec4_Add(point, Vec4_Scale(Unit(Vec4_Sub(point, position), 1e-6f), 0.7f)));
    if (throwable->TraceFlightSegment(position, lead)) return true;
    // Reported once per flight, when the weapon passes within about 0.71 of the target (0.5 is the
    // squared distance).
    if (!targetReached && throwable->aimSurface != 0 &&
        Vec4_GetX(Vec4_LengthSquared3(Dir(Vec4_Sub(target, point)))) < 0.5f) {
        targetReached = true;
        throwable->ReportTargetHit(point);
    }
    const float oldSpeed = speed;
    const float change = data->ReleaseAcceleration * dt;
    const float wanted = EvaluateSpeed();
    // Speed moves towards the record's Speed without overshooting, in either direction and
    // whatever the sign of the acceleration. From 20 towards 30 with an acceleration of 50 and a
    // tick of 0.02, it becomes 21.
    if (std::isfinite(change)) speed += std::clamp(wanted - speed, -std::fabs(change), std::fabs(change));
    // Uses the speed that moved the weapon this tick, not the new one. At speed 10, a
    // RevolutionsPerMeter of 1 and a tick of 0.02, the turn is about -0.25 radians.
    const float turn = oldSpeed * dt * data->RevolutionsPerMeter * -1.2566371f;
    // The floor on dt keeps a very short or zero tick from giving a huge or undefined rate.
    spinRate = turn / std::max(dt, 0.03f);
    spinAngle += turn;
    if (spinAngle < -kTwoPi) spinAngle += kTwoPi;
    // The height difference is left out, so the frame is turned towards the target on the level
    // only.
    throwable->LevelTowards(
        Vec4_Set(Vec4_GetX(target) - Vec4_GetX(point), 0.0f, Vec4_GetZ(target) - Vec4_GetZ(point), 0.0f), dt,
        &transform);
    Place(point, spinAngle, transform);
    position = point;
    return false;
}

// The seek

ThrowModeSeekTarget::ThrowModeSeekTarget(tThrowable* t, const dc::tThrowModeData* d)
    : ThrowMode(t, d), startTangent(Vec4_UnitX()), endTangent(Vec4_UnitX()),
      travel(Vec4_UnitZ()), entry{0, Mat44_Identity(), Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, 0, 1), -1} {
    // Unlike the arc up, this constructor does not start the flight; Begin sets the curve and the
    // entry.
    for (Vec4& p : points) p = Vec4_Set(0, 0, 0, 1);
}

ThrowModeSeekTarget::~ThrowModeSeekTarget() = default;

void ThrowModeSeekTarget::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    ThrowMode::Begin(targetPoint, launch);
    transform = throwable->GetObjectTransform();
    position = At(transform.r[3]);
    spinAngle = distance = progress = 0.0f;
    target = At(targetPoint);
    const Vec4 d = Unit(Vec4_Sub(target, position), 1e-6f);
    Vec4 side = Vec4_Cross3(d, Vec4_UnitY());
    // For a flight straight up or down the cross product vanishes, and X stands in as the side.
    side = Vec4_Normalize3(Dir(side), Vec4_UnitX());
    // The most recent live painted creature; the dead are dropped. None: the own target, no joint.
    entry = PaintedTarget{0, Mat44_Identity(), target, target, -1};
    const ThrowModeSeamHooks& hooks = ThrowModeSeams();
    bool found = false;
    // The count is asked again on each pass because entries are taken along the way; the guard
    // bounds the loop at 256 entries.
    for (int guard = 0; !found && guard < 256 && hooks.paintedCount != nullptr && hooks.paintedCount() >= 1 &&
                        hooks.paintedTake != nullptr;
         ++guard) {
        PaintedTarget taken{};
        if (!hooks.paintedTake(&taken)) break;
        if (LiveCreature(taken.target) == nullptr) continue;
        entry = taken;
        found = true;
    }
    if (found) {
        // The handles shift only when a target was taken, so a seek without one leaves the history
        // alone. Seeking A and then A again loops; A, B, A does not.
        g_soughtBefore = g_soughtNow;
        g_soughtNow = entry.target;
    } else {
        entry = PaintedTarget{0, Mat44_Identity(), target, target, -1};
    }
    const bool loops = found && g_soughtBefore != 0 && g_soughtBefore == g_soughtNow;
    loopFactor = loops ? Ranmar_RandomRange(2.0f, 4.0f) : 1.0f;
    // The sideways bend grows with distance up to 12 units. At 6 units k is 0.5 and the bend
    // 1.005, so the weapon leaves about 45 degrees to the side; from 12 units on the bend is 2,
    // and close to the target it is almost nothing.
    const float k = std::clamp(Length(Vec4_Sub(target, position)) / 12.0f, 0.0f, 1.0f);
    const float bend = 2.0f * k + 0.01f * (1.0f - k);
    startTangent = Vec4_Normalize3(Vec4_Add(Vec4_Scale(side, bend), d), d);
    const Vec4 axis = Vec4_Normalize3(Dir(Vec4_Cross3(startTangent, side)), Vec4_UnitY());
    speedFactor = 1.0f;
    if (loops) {
        // A repeated target turns the start direction by a random 135 to 315 degrees in the plane
        // of the bend, and the flight begins at 0.4 of its speed.
        startTangent = Turned(startTangent, axis, Ranmar_RandomRange(2.3561945f, 5.4977875f));
        speedFactor = 0.4f;
    }
    endTangent = Turned(startTangent, axis, kPi * 0.5f);
    BuildSeekCurve(loopFactor);
}

// The goal follows the joint of a target that still resolves; otherwise it stays at the painted
// point. The start stays at the launch position, since the seek's Update does not change
// transform. A larger loop moves the inner points further out along the tangents and widens the
// curve.
void ThrowModeSeekTarget::BuildSeekCurve(float loop) {
    Vec4 goal = entry.paintedPoint;
    goGameObject* object = entry.target != 0 ? GameObjectId_Resolve(entry.target) : nullptr;
    if (object != nullptr && entry.joint >= 0) {
        Mat44 joint;
        goGameObject_GetJointWorldMatrix(object, entry.joint, &joint);
        goal = joint.r[3];
    }
    points[0] = At(transform.r[3]);
    points[1] = At(Vec4_Add(points[0], Vec4_Scale(startTangent, loop)));
    points[2] = At(Vec4_Sub(goal, Vec4_Scale(endTangent, loop)));
    points[3] = At(goal);
}

// Progress comes from the last Update, and a zero handle never matches, even when the entry itself
// has no target.
bool ThrowModeSeekTarget::ReachedSought(uint64_t creature) const {
    return creature != 0 && creature == entry.target && progress > 0.85f;
}

bool ThrowModeSeekTarget::Update(float dt) {
    const float step = EvaluateSpeed() * dt * speedFactor;
    if (std::isfinite(step)) distance += step;
    BuildSeekCurve(loopFactor);
    const float length = PointCurve_Measure(points, 4);
    progress = length > 0.0f ? std::min(distance / length, 1.0f) : 1.0f;
    // The flight runs 2 units past the curve's length while the sampled point is held at its end:
    // on a curve of 10 the weapon waits at the goal from 10 to 12. Written negated, the test also
    // ends the flight when the length is NaN.
    if (!(distance < length + 2.0f)) {
        const ThrowModeSeamHooks& hooks = ThrowModeSeams();
        tThrowable* owner = throwable;
        if (data->SeekTarget != 0 && hooks.paintedCount != nullptr && hooks.paintedCount() > 0) {
            owner->ContinueSeekTarget(); // also StartSeekTarget
            return true;
        }
        // What the contact needs is copied into locals first, because HandleContact may replace
        // this mode. Afterwards self is only compared with the owner's current mode, not
        // dereferenced.
        goGameObject* sought = entry.target != 0 ? GameObjectId_Resolve(entry.target) : nullptr;
        const uint64_t action = data->OnHitAction;
        const Vec4 at = points[3];
        const ThrowMode* self = this;
        (void)owner->HandleContact(action, StringHash64NoCase("TRS_DEFAULT"), sought, sought != nullptr, at,
                                   Vec4_UnitY());
        // A contact that changes nothing must not leave the seek flying on past its goal.
        if (owner->Mode() == self) owner->EndFlight();
        return true;
    }
    const Vec4 point = At(PointCurve_Evaluate(points, 4, std::min(distance, length)));
    if (!Finite(point)) return false;
    Vec4 along = distance > 0.1f ? Vec4_Sub(point, PointCurve_Evaluate(points, 4, distance - 0.1f))
                                 : Vec4_Sub(PointCurve_Evaluate(points, 4, distance + 0.1f), point);
    along = Vec4_Normalize3(Dir(along), Vec4_Zero());
    // Two samples at the same place leave no direction, so the owner's minus Z axis is used
    // instead.
    if (Vec4_GetX(Vec4_LengthSquared3(along)) < 0.9f) along = Vec4_Neg(Dir(OwnerWorld(*this).r[2]));
    travel = along;
    // Closes 1.5 percent of the gap to full speed per sixtieth of a second, whatever the tick
    // length: 0.4 becomes 0.409 after one such tick.
    if (speedFactor < 1.0f) speedFactor += (1.0f - std::pow(0.985f, 60.0f * dt)) * (1.0f - speedFactor);
    // Dividing by the speed factor keeps a slowed weapon spinning: at 0.4, a step of 0.1 turns it
    // as far as 0.25 would at full speed. The step is measured from the old position, so this must
    // come before position is updated.
    spinAngle -=
        (data->RevolutionsPerMeter + 1.0f) * Length(Vec4_Sub(point, position)) / std::max(speedFactor, 0.01f);
    position = point;
    Place(point, spinAngle, FrameAlong(travel, Vec4_UnitY(), point));
    return false;
}

} // namespace attachment
