/*
 * Advances one arrow through its list of movements and keeps two frames for it: transform, the
 * path it follows, and display, which adds the curve's offset to that path. ArrowFlight_Step ages
 * the arrow and settles the stuck fade and the end of life first; only then does it pick the
 * movement, update the velocity, move the transform and rebuild the display. ArrowFlight_Init must
 * run before the caller fills in the target point and the shooter and target velocities, since it
 * resets them. The movementEntered flag separates the launch of a movement from its later steps.
 */
#include "gameplay/weapons/arrows/arrow_flight.h"

#include "core/math/ranmar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace arrows {

namespace {

// Multiplying radians by this gives degrees, dividing degrees by it gives radians; the records
// hold their angles in degrees.
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

float Clamp(float v, float lo, float hi) {
    // NaN stays out of the trig below.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

F3 ToWorld(const ArrowFrame& f, F3 l) {
    return f.x * l.x + f.y * l.y + f.z * l.z;
}

// Bends b back to the cone's edge in the plane of b and forward, so it keeps the side it leans to.
// With a limit of 30 and b 60 degrees off, the result is forward * cos 30 + p * sin 30. Both
// inputs must be unit vectors, as their dot product is taken for a cosine.
F3 ConstrainCone(F3 b, F3 forward, float limitDegrees) {
    const float c = Dot(b, forward);
    if (std::acos(Clamp(c, -1, 1)) * kDegrees <= limitDegrees) return b;
    // Here b - forward * c is too short to give a reliable side. This is reached only with limits
    // below about 0.8 degrees.
    if (c > 0.9999f) return forward;
    const F3 p = Normalized(b - forward * c);
    const float a = limitDegrees / kDegrees;
    return forward * std::cos(a) + p * std::sin(a);
}

// Clamps two angles in the frame's own axes. The vertical one is measured from the y axis, so 90
// is level; the horizontal one runs from x towards -z, so straight ahead is 90 as well, not 0.
F3 ConstrainPyramid(F3 b, const ArrowFrame& frame, const dc::tArrowEmitter_tEmit& e) {
    const F3 l{Dot(b, frame.x), Dot(b, frame.y), Dot(b, frame.z)};
    const float v =
        Clamp(std::acos(Clamp(l.y, -1, 1)) * kDegrees, e.VerticalAngleMin, e.VerticalAngleMax) / kDegrees;
    const float h =
        Clamp(std::atan2(-l.z, l.x) * kDegrees, e.HorizontalAngleMin, e.HorizontalAngleMax) / kDegrees;
    const F3 local{std::sin(v) * std::cos(h), std::cos(v), -std::sin(v) * std::sin(h)};
    return Normalized(ToWorld(frame, local));
}

const dc::tProjectileMovement* AsProjectile(const dc::tArrowMovement& m) {
    return m.Type == kProjectile ? static_cast<const dc::tProjectileMovement*>(&m) : nullptr;
}

void Homing(ArrowFlight* f, const dc::tProjectileMovement& m, float dt, F3 position,
            const ArrowTarget& target) {
    if (!target.isCreature || !f->homing) return;
    const float speed = Length(f->velocity);
    if (target.doNotTarget) {
        f->homing = false; // for the rest of the flight
        return;
    }
    // An arrow aimed at a joint is pointed straight at the target point on each step, without
    // regard to HomingDelay, HomingAmount or prediction.
    if (target.hasJoint) {
        f->velocity = Normalized(f->targetPoint - position) * speed;
        return;
    }
    if (!(m.HomingAmount > 0) || !(f->age > m.HomingDelay) || target.deadOrDying) return;
    const F3 d1 = Normalized(f->targetPoint - position);
    F3 aim = f->targetPoint + d1 * m.TargetDistanceOffset;
    // A negative offset can put the aim point behind the arrow: with the target 5 ahead and an
    // offset of -8 it lies 3 behind. The target point itself is used then, so the arrow does not
    // turn round.
    if (Dot(aim - position, d1) < 0) aim = f->targetPoint;
    aim = Ballistic_PredictIntercept(position, f->velocity, speed, aim, f->targetVelocity,
                                     m.TargetingPrediction, m.TargetingPredictionMax);
    if (!(Length(aim - position) > 0.001f)) return;
    const F3 c = Normalized(f->velocity);
    const F3 t = Normalized(aim - position);
    const float cosTheta = Clamp(Dot(c, t), -1, 1);
    const float theta = std::acos(cosTheta);
    const float turn = theta * std::pow(m.HomingAmount, 60.0f * dt);
    const F3 perpendicular = t - c * cosTheta;
    if (Dot(perpendicular, perpendicular) < 1e-12f) return; // already along t (or straight away)
    const F3 p = Normalized(perpendicular);
    // c and p are perpendicular unit vectors, so this is a pure rotation at the old speed, and
    // homing cannot undo the limits ClampSpeed has just applied.
    f->velocity = (c * std::cos(turn) + p * std::sin(turn)) * speed;
}

void ClampSpeed(F3* velocity, const dc::tArrowMovement& m) {
    const float speed = Length(*velocity);
    if (!(speed > 0)) return;
    // A MaxVelocity of 0 is a real limit: it stops the arrow, and MinVelocity cannot start it
    // again because a zero velocity has no direction to scale.
    if (speed > m.MaxVelocity) {
        *velocity = *velocity * (m.MaxVelocity / speed);
    } else if (speed < m.MinVelocity) {
        *velocity = *velocity * (m.MinVelocity / speed);
    }
}

void CurveOffset(ArrowFlight* f, const dc::tCurveMovement& m) {
    const F3 position = f->transform.p;
    // The phase follows the straight distance from the curve's start, not time. With 2 loops over
    // a distance of 100, the sine peaks at 25, crosses zero at 50 and is back at zero at 100, so
    // one loop is half a wave and the curve closes on the target point.
    const float s = Length(position - f->curveStart);
    // No positive scale distance: the full amplitude throughout.
    const float f1 =
        m.ScaleDistance > 0 ? Clamp(Length(f->targetPoint - position) / m.ScaleDistance, 0, 1) : 1.0f;
    float a = std::sin(s * f->horizontalRate) * f1 * m.HorizontalAmplitude;
    if (!m.LeftOrRight) a = -a;
    float b = std::sin(s * f->verticalRate) * f1 * m.VerticalAmplitude;
    if (m.UpOrDown) b = -b;
    f->displayOffset = {a, b, 0};
}

void BuildDisplay(ArrowFlight* f, bool curve) {
    f->display = f->transform;
    f->display.p = f->transform.p + f->transform.x * f->displayOffset.x + f->transform.y * f->displayOffset.y;
    if (!curve) return;
    // On a curve the axes follow the displayed path instead of the velocity, and it is the y axis
    // that points along it. Without any displayed movement the transform's axes stay.
    const F3 segment = f->display.p - f->previousDisplay;
    if (Dot(segment, segment) <= 0) return;
    const F3 u = Normalized(segment);
    F3 r{0, 1, 0};
    // Within about 2.6 degrees of vertical the cross product with the y axis would nearly vanish,
    // so another reference is taken.
    if (1.0f - std::fabs(Dot(u, r)) <= 0.001f) r = {0, 0, 1};
    f->display.z = Normalized(Cross(u, r));
    f->display.x = Normalized(Cross(u, f->display.z));
    f->display.y = u;
}

} // namespace

float Length(F3 v) {
    return std::sqrt(Dot(v, v));
}

F3 Normalized(F3 v) {
    const float sq = Dot(v, v);
    if (!(sq >= 1e-30f)) return v;
    return v * (1.0f / std::sqrt(sq));
}

void Mat_LookAlong(ArrowFrame* frame, F3 velocity, F3 position) {
    if (Dot(velocity, velocity) > 0.01f) {
        const F3 z = Normalized(velocity * -1.0f);
        F3 x = Cross({0, 1, 0}, z);
        // Flight steeper than 45 degrees takes the x axis as reference; this keeps the cross
        // product well away from zero length.
        if (Dot(x, x) < 0.5f) x = Cross({1, 0, 0}, z);
        x = Normalized(x);
        frame->z = z;
        frame->x = x;
        frame->y = Cross(z, x);
    }
    frame->p = position;
}

F3 Ballistic_LaunchDirection(F3 from, F3 to, float speed, float gravity, bool high) {
    const F3 delta = to - from;
    const float y = delta.y;
    const F3 h{delta.x, 0, delta.z};
    const float x = Length(h);
    // Straight above or below: no horizontal part to aim along.
    if (x < 1e-5f) return {0, y < 0 ? -1.0f : 1.0f, 0};
    const float v = speed;
    const float g = gravity;
    const float v2 = v * v;
    const float k = v2 * v2 - g * (2 * y * v2 + g * x * x);
    // A negative k means the target is out of reach at this speed. The root is then 0 and both
    // arcs fall together. At speed 10, gravity 10 and a level distance of 10, k is exactly 0 and
    // the angle is atan(100 / 100), 45 degrees.
    const float root = k > 0 ? std::sqrt(k) : 0.0f;
    float angle;
    if (g != 0) {
        angle = std::atan((high ? v2 + root : v2 - root) / (g * x));
    } else {
        angle = std::atan(y / x);
    }
    return h * (std::cos(angle) / x) + F3{0, std::sin(angle), 0};
}

F3 Ballistic_PredictIntercept(F3 from, F3 velocity, float speed, F3 aim, F3 targetVelocity, float prediction,
                              float predictionMax) {
    const float h = Length(aim - from);
    if (!(h > 0.01f)) return aim;
    float closing = speed;
    const float c = Length(targetVelocity - velocity - (aim - from) * (speed / h));
    if (c > 0.01f) closing = c;
    if (!(closing > 1e-5f)) return aim;
    const float lead = prediction / h + h / closing;
    F3 offset = targetVelocity * lead;
    const float limit = predictionMax > 0 ? predictionMax : 0.0f;
    const float length = Length(offset);
    // A predictionMax of 0 or less allows no lead at all. An infinite or NaN offset is dropped, as
    // scaling it would spoil the aim point.
    if (!(length <= limit)) offset = length > 0 && std::isfinite(length) ? offset * (limit / length) : F3{};
    return aim + offset;
}

F3 RandomUnitVector() {
    // An even height plus an even azimuth covers the sphere evenly; three random coordinates
    // normalized would crowd towards the corners of a cube.
    const float z = Ranmar_RandomRange(-1.0f, 1.0f);
    const float azimuth = 2.0f * std::numbers::pi_v<float> * Ranmar_Uniform();
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {std::cos(azimuth) * r, std::sin(azimuth) * r, z};
}

void ArrowFlight_Init(ArrowFlight* flight, const dc::tArrow* arrow, F3 startPosition) {
    *flight = ArrowFlight{};
    // Only the pointer is kept, so the record must outlive the flight; ArrowFlight_Step
    // dereferences it without a check.
    flight->arrow = arrow;
    flight->start = startPosition;
    flight->transform.p = startPosition;
    flight->display = flight->transform;
    flight->previousDisplay = startPosition;
}

F3 ArrowFlight_LaunchDirection(const ArrowFlight& f, const dc::tArrowMovement& m, const ArrowAim& aim) {
    const F3 position = f.transform.p;
    if (m.Type == kHover || m.Type == kCurve) return Normalized(f.targetPoint - position);
    if (m.Type != kProjectile) return {0, 0, 1};
    if (!aim.hasShooter) return Normalized(f.targetPoint - f.start);
    // The aim transform wins over everything below: no launch constraint, prediction or ballistic
    // arc is applied.
    if (aim.useAimTransform) return aim.aimDirection;

    F3 b = Normalized(f.targetPoint - position);
    const dc::tArrowEmitter_tEmit* e = aim.emit;
    if (e != nullptr) {
        const F3 forward = aim.shooterFrame.z * -1.0f;
        if (e->ConstraintLaunchAngleType == kCone) {
            b = ConstrainCone(b, forward, e->ConstraintLaunchAngle);
        } else if (e->ConstraintLaunchAngleType == kPyramid) {
            b = ConstrainPyramid(b, aim.shooterFrame, *e);
        }
    }
    const auto& pm = static_cast<const dc::tProjectileMovement&>(m);
    const F3 p =
        Ballistic_PredictIntercept(position, f.shooterVelocity, m.Velocity, f.targetPoint, f.targetVelocity,
                                   pm.TargetingPrediction, pm.TargetingPredictionMax);
    const F3 w = Normalized(p - position);
    const F3 q = p + w * pm.TargetDistanceOffset;
    const F3 aimPoint = Dot(q - position, w) >= 0 ? q : p;
    const bool high = aim.emitter != nullptr && (aim.emitter->Flags & kFHighTrajectory) != 0 &&
                      aim.emitter->HighTrajectoryDistance < Length(aimPoint - position);
    // The speed must match the one ArrowFlight_Step launches with, or the arc would miss the aim
    // point.
    const F3 s = Ballistic_LaunchDirection(position, aimPoint, Length(f.shooterVelocity) + m.Velocity,
                                           m.Gravity, high);
    // The ballistic direction may stray from the constrained one by ConstraintAngle: at 20, a
    // solution 35 degrees away is discarded for b. Without an emit record, 180 accepts any angle.
    const float limit = e != nullptr ? e->ConstraintAngle : 180.0f;
    F3 result = std::acos(Clamp(Dot(s, b), -1, 1)) * kDegrees <= limit ? s : b;
    // Written this way so a NaN solution falls back to the aimed direction.
    if (!(std::fabs(Length(result) - 1.0f) <= 0.1f)) result = b;
    return result;
}

bool ArrowFlight_Step(ArrowFlight* f, float dt, const ArrowAim& aim, const ArrowTarget& target) {
    const dc::tArrow& arrow = *f->arrow;
    f->age += dt;
    f->launched = false;
    if (f->stuck) {
        if (!(arrow.StuckTime > 0)) {
            f->opacity = 0; // no stuck time: gone at once
            f->endPayloadRequested = true;
            ArrowFlight_Stop(f);
            return false;
        }
        // The age was reset on sticking, so it counts the stuck time here: 1.5 of 2 seconds leaves
        // an opacity of 0.25.
        f->opacity = Clamp((arrow.StuckTime - f->age) / arrow.StuckTime, 0, 1);
        if (arrow.StuckTime < f->age) {
            f->endPayloadRequested = true;
            ArrowFlight_Stop(f);
        }
        return false;
    }
    if (f->remove) return false;

    // Negated so a NaN life ends the arrow too.
    if (!(f->age <= Arrow_TotalLifeSpan(arrow))) {
        if (arrow.Flags & kFEndLifeSpanExplode) f->endPayloadRequested = true;
        ArrowFlight_Stop(f);
        return false;
    }
    const ArrowFrame before = f->transform;
    // Rebuilt from the transform instead of copied from display, so a transform the caller has
    // moved between steps takes the segment's start with it.
    f->previousDisplay =
        before.p + before.x * f->previousDisplayOffset.x + before.y * f->previousDisplayOffset.y;

    // The sum is cumulative: with life spans 0.5 and 2, the second movement starts once the age
    // passes 0.5. A step advances by one movement at most, however long dt is.
    if (f->age > Arrow_LifeSpanThrough(arrow, f->movementIndex) &&
        f->movementIndex + 1 < Arrow_MovementCount(arrow)) {
        ++f->movementIndex;
        f->movementEntered = true;
    }
    const dc::tArrowMovement* m = Arrow_Movement(arrow, f->movementIndex);
    f->displayOffset = {};
    bool curve = false;
    if (m != nullptr) {
        switch (m->Type) {
        case kProjectile:
            if (f->movementEntered) {
                f->movementEntered = false;
                f->velocity =
                    ArrowFlight_LaunchDirection(*f, *m, aim) * (m->Velocity + Length(f->shooterVelocity));
                f->launched = true;
            } else {
                f->velocity.y -= m->Gravity * dt;
                // Gravity and acceleration come before the clamp so that their gain is limited in
                // the same step.
                f->velocity = f->velocity + Normalized(f->velocity) * (m->Acceleration * dt);
                ClampSpeed(&f->velocity, *m);
                Homing(f, *AsProjectile(*m), dt, before.p, target);
            }
            break;
        case kHover:
            if (f->movementEntered) {
                f->movementEntered = false;
                f->velocity = ArrowFlight_LaunchDirection(*f, *m, aim) * m->Velocity;
            }
            break;
        case kCurve: {
            const auto& cm = static_cast<const dc::tCurveMovement&>(*m);
            if (f->movementEntered) {
                f->movementEntered = false;
                f->curveStart = f->transform.p;
                const float d = Length(f->targetPoint - f->curveStart);
                // A start on the target point gives no loops rather than a division by zero.
                const bool far = d >= 1e-5f;
                f->horizontalRate = far ? std::numbers::pi_v<float> * cm.HorizontalLoops / d : 0.0f;
                f->verticalRate = far ? std::numbers::pi_v<float> * cm.VerticalLoops / d : 0.0f;
                f->velocity = Normalized(f->targetPoint - f->curveStart) * m->Velocity;
            }
            CurveOffset(f, cm);
            curve = true;
            break;
        }
        default:
            break;
        }
    }

    // The first step after ArrowFlight_Init launches and orients the arrow but leaves it at its
    // start position.
    const float factor = f->skipMoveOnce ? 0.0f : 1.0f;
    f->skipMoveOnce = false;
    Mat_LookAlong(&f->transform, f->velocity, f->transform.p + f->velocity * (dt * factor));
    BuildDisplay(f, curve);
    f->previousDisplayOffset = f->displayOffset;
    return true;
}

void ArrowFlight_Stick(ArrowFlight* f, F3 point, F3 normal) {
    f->transform.p = point;
    f->display.p = point;
    f->stuckPoint = point;
    f->stuckNormal = normal;
    // Sticking sets ended but not remove, so the following steps still run the fade. The axes are
    // left alone and the arrow keeps the direction it struck with.
    f->stuck = true;
    f->ended = true;
    f->age = 0;
}

} // namespace arrows
