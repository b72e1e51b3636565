// The driver's stick as the boat's thrust, torque and target speed, and the three steering
// modes the level scripts switch on.
#include "gameplay/vehicles/boat.h"
#include "gameplay/vehicles/boat_math.h"

#include "platform/input/pad_input_state.h"

#include <algorithm>
#include <cmath>

namespace tb {

using namespace boatmath;

namespace {

bool InDeadZone(float x, float y) {
    return std::fabs(x) <= kBoatDeadZone && std::fabs(y) <= kBoatDeadZone;
}

/// Signed degrees from the bow to `direction`, positive when `toward` · direction ≥ 0.
float SignedAngle(V3 bow, V3 direction, float sideDot) {
    const float a = AngleDeg(bow, direction);
    return sideDot >= 0 ? a : -a;
}

} // namespace

// Without a pad the last stick, steering input and drive direction stay as they were; they are not
// zeroed.
void Boat::ReadStickInput() {
    const PadInputState* pad =
        Boat_Host().inputSource != nullptr ? Boat_Host().inputSource(creature) : nullptr;
    if (pad == nullptr) return;
    if (controlEnabled) {
        // Readings of 0 to 255 become -1 to 1 with y turned over: 255 gives x = 1 but y = -1.
        float x = static_cast<float>(pad->GetValue(20)) / 255.0f * 2.0f - 1.0f;
        float y = 1.0f - static_cast<float>(pad->GetValue(21)) / 255.0f * 2.0f;
        const float l = std::sqrt(x * x + y * y);
        if (l > 1.0f) x /= l, y /= l;
        stickX = x;
        stickY = y;
        stickAbsX = std::fabs(x);
    } else {
        stickX = stickY = stickAbsX = 0;
        shoreLimitActive = 0;
        shoreLimitPoint = shoreLimitNormal = V3{};
    }
    steeringInputX = stickX;
    steeringInputY = stickY;
    if (hasDesiredDirection) {
        driveDirection = 1;
    } else if (turnAroundMode == 3) {
        driveDirection = facingCurve ? 1 : 2;
    } else if (driveDirection != 0) {
        float x = 0, y = 0;
        GetSteeringInput(&x, &y);
        // The scale comes from the table of the direction still in force, so the switch between 1
        // and 2 depends on the present one. A stick in the dead zone keeps it.
        if (!InDeadZone(x, y)) driveDirection = GetDirectionalScale(x, y) < 0 ? 2 : 1;
    }
}

float Boat::GetDirectionalScale(float x, float y) const {
    if (InDeadZone(x, y)) return 0;
    const float a = std::atan2(y, std::fabs(x)) * kRadToDeg;
    const DirectionalTable* table =
        driveDirection == 1 ? &tables.forward : (driveDirection == 2 ? &tables.backward : nullptr);
    if (table == nullptr) return 1.0f;
    // The first row whose angle is not above the stick's wins, so rows must run from high angles
    // to low or later ones are not reached. With angles {30, -30} and factors {1, -0.5}, 45
    // degrees gives 1, 0 gives -0.5, and -60 finds no row and falls to 1.
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->angles[i] <= a) return table->factors[i];
    return 1.0f;
}

float Boat::GetTargetSpeed(float x, float y) const {
    if (autoRotating) return currentMaxSpeed;
    if (InDeadZone(x, y)) return 0;
    // With factor -0.5, maximum 10, a full stick and BackwardScaling 0.4 the result is -5 * 0.4 =
    // -2.
    const float s = GetDirectionalScale(x, y) * currentMaxSpeed * std::fmin(std::sqrt(x * x + y * y), 1.0f);
    return s < 0 && params != nullptr ? s * params->BackwardScaling : s;
}

void Boat::UpdateThrust() {
    if (dockingState != eInBoat) return;
    // These two modes swing the bow without driving. They are cut here because the unit vector
    // mode 3 gets from GetSteeringInput() would otherwise become thrust.
    if (turnAroundMode == 3 || forcedDirectionMode == 1) {
        thrust = 0;
        return;
    }
    float x = 0, y = 0;
    GetSteeringInput(&x, &y);
    if (InDeadZone(x, y)) {
        thrust = 0;
        return;
    }
    const float a = turnAroundMode == 2 ? 40.0f : currentAcceleration;
    thrust = (GetDirectionalScale(x, y) >= 0 ? a : -a) * accelerationScale;
}

void Boat::UpdateSteeringTorque() {
    if (dockingState != eInBoat) return;
    float x = 0, y = 0;
    GetSteeringInput(&x, &y);
    if (turnAroundMode == 2 || turnAroundMode == 3) {
        steeringTorque = x * -400.0f;
    } else if (forcedDirectionMode == 1 || forcedDirectionMode == 2) {
        steeringTorque = -x * currentAngularAcceleration;
    } else if (!InDeadZone(stickX, stickY)) {
        // Squares the deflection but keeps its sign: 0.5 gives 0.25, -0.5 gives -0.25. A negative
        // scale then flips the torque.
        const float d = stickX * stickAbsX;
        steeringTorque = GetDirectionalScale(stickX, stickY) >= 0 ? -d * currentAngularAcceleration
                                                                  : d * currentAngularAcceleration;
    }
}

// Answers the input the active mode wants, which may not be the stick's. The tests rank the modes:
// desired direction, turn-around, forced direction. Turn-around mode 1 hands the stick through
// even over a forced direction. A branch that sets nothing leaves (0, 0).
void Boat::GetSteeringInput(float* x, float* y) const {
    *x = *y = 0;
    const bool live = !InDeadZone(steeringInputX, steeringInputY);
    if (hasDesiredDirection) {
        const float a = std::atan2(steeringInputY, std::fabs(steeringInputX)) * kRadToDeg;
        // The whole stick is dropped when pulled back below -50 degrees, or when the boat is more
        // than minAngle off and the stick would widen the gap. With minAngle 20 and angleToDesired
        // 35, x = -0.5 is refused and x = 0.5 passes.
        if (live && !autoRotating && a >= -50.0f &&
            (std::fabs(angleToDesired) <= minAngle || steeringInputX * angleToDesired >= 0))
            *x = steeringInputX, *y = steeringInputY;
        return;
    }
    if (turnAroundMode == 1 || (turnAroundMode == 0 && forcedDirectionMode == 0)) {
        if (live) *x = steeringInputX, *y = steeringInputY;
        return;
    }
    if (turnAroundMode == 2) {
        *y = facingCurve ? 0.35f : -0.35f;
        return;
    }
    if (turnAroundMode == 3) {
        if (body == nullptr) return;
        const Mat44 m = body->WorldMatrix();
        const V3 toEnd = Normalize(Horizontal(Sub(turnAroundEndPoint, Position(m))));
        // The capped angle becomes a unit stick. With the end point 90 degrees off, a boat facing
        // the curve gets 25 degrees, |x| 0.42 and y 0.91; one facing away gets 60, |x| 0.87 and y
        // -0.5.
        float angle = std::fmin(AngleDeg(Bow(m), toEnd), facingCurve ? 25.0f : 60.0f) * kDegToRad;
        if (Dot(toEnd, RowOf(m, 0)) < 0) angle = -angle;
        *x = std::sin(angle);
        *y = facingCurve ? std::cos(angle) : -std::cos(angle);
        return;
    }
    if (forcedDirectionMode == 1) {
        *x = angleToForced < 0 ? 1.0f : -1.0f;
    } else if (forcedDirectionMode == 2) {
        *x = -std::sin(angleToForced * kDegToRad);
        *y = std::cos(angleToForced * kDegToRad);
    }
}

float Boat::GetSteeringStrength() const {
    float x = 0, y = 0;
    GetSteeringInput(&x, &y);
    const float length = std::sqrt(x * x + y * y);
    return length < 1.0f ? length : 1.0f;
}

float Boat_SteeringStrengthOn(const goGameObject* object) {
    // The boat is the only vehicle the active look-up answers.
    const Vehicle* boat = Vehicle::FindActiveOnGameObject(object);
    return boat != nullptr ? static_cast<const Boat*>(boat)->GetSteeringStrength() : 0.0f;
}

void Boat::ProjectOnCurve(const BoatCurve* curve, V3 position, BoatCurveSlot* slot) const {
    const float length = curve->Length();
    const float t = length > 0 ? Clamp(curve->ClosestDistance(position) / length, 0.0f, 1.0f) : 0.0f;
    slot->curve = curve;
    slot->t = t;
    curve->PointAt(t * length, &slot->point, &slot->tangent);
    const V3 d = Sub(slot->point, position);
    slot->distanceSq = Dot(d, d);
}

void Boat::UpdateCurves() {
    if (body == nullptr) return;
    const V3 p = Position(body->WorldMatrix());
    for (BoatCurveSlot& s : curveSlots)
        if (s.curve != nullptr) ProjectOnCurve(s.curve, p, &s);
    // Nearest curve first, empty slots last, so that readers can take slots 0 and 1. Equal
    // distances keep their order.
    std::stable_sort(std::begin(curveSlots), std::end(curveSlots),
                     [](const BoatCurveSlot& a, const BoatCurveSlot& b) {
                         if ((a.curve == nullptr) != (b.curve == nullptr)) return a.curve != nullptr;
                         return a.curve != nullptr && a.distanceSq < b.distanceSq;
                     });
}

void Boat::UpdateLimitedRotation() {
    if (curveSlots[0].curve == nullptr && curveSlots[1].curve == nullptr && curveSlots[2].curve == nullptr)
        return;
    UpdateCurves();
    const BoatCurveSlot& a = curveSlots[0];
    const BoatCurveSlot& b = curveSlots[1];
    V3 direction = a.tangent;
    curveProgress = a.t;
    if (b.curve != nullptr) {
        const float sum = a.distanceSq + b.distanceSq;
        // The nearer curve weighs more: at 1 m and 3 m the squares are 1 and 9, so k is 0.1 and
        // nine tenths of the nearer tangent remain. The third slot is not blended.
        const float k = sum > 0 ? a.distanceSq / sum : 0.0f;
        direction = Add(a.tangent, Scale(Sub(b.tangent, a.tangent), k));
        curveProgress = (a.t + b.t) * 0.5f;
    }
    desiredDirection = Normalize(Horizontal(direction));
    hasDesiredDirection = Dot(desiredDirection, desiredDirection) != 0.0f;
    if (body == nullptr) return;
    const Mat44 m = body->WorldMatrix();
    // Positive while the desired direction lies to starboard, where a positive turn (bow to
    // port) widens the angle: the heading limit's prediction and the stick rule rely on it.
    const float side = Dot(Cross(V3{0, 1, 0}, desiredDirection), Bow(m));
    angleToDesired = SignedAngle(Bow(m), desiredDirection, side);
}

V3 Boat::TurnAroundEndPoint() {
    // Cached per curve, so that the next level's curve is used.
    if (endPointCurve != turnAroundCurve && turnAroundCurve != nullptr) {
        V3 tangent;
        turnAroundCurve->PointAt(turnAroundCurve->Length(), &turnAroundEndPoint, &tangent);
        endPointCurve = turnAroundCurve;
    }
    return turnAroundEndPoint;
}

// Runs the modes in a ring: 1 watches the distance, 2 drives back toward the curve, 3 turns toward
// the curve's end, then 1 again. Modes 2 and 3 also end on a timer, so a blocked boat does not
// stay in them.
void Boat::UpdateTurnAround(float dt) {
    if (turnAroundCurve == nullptr || body == nullptr) return;
    const Mat44 m = body->WorldMatrix();
    const V3 p = Position(m);
    BoatCurveSlot slot;
    ProjectOnCurve(turnAroundCurve, p, &slot);
    turnAroundT = slot.t;
    turnAroundPoint = slot.point;
    turnAroundTangent = slot.tangent;
    const V3 off = Horizontal(Sub(slot.point, p));
    const bool wasOut = outOfRange;
    outOfRange = Dot(off, off) > turnAroundMaxDistance * turnAroundMaxDistance;
    if (outOfRange && !wasOut && Boat_Host().callHook != nullptr)
        Boat_Host().callHook(creature, "OnSonSickSequenceOutOfRange");
    if (turnAroundMode == 1) {
        if (outOfRange) turnAroundMode = 2, backTime = 0;
    } else if (turnAroundMode == 2) {
        backTime += dt;
        const V3 tangent = Normalize(Horizontal(slot.tangent));
        const V3 fromCurve = Horizontal(Sub(p, slot.point));
        // Takes out the part along the curve, leaving the sideways offset from it; a bow not
        // pointing along that offset faces the curve.
        const V3 across = Sub(fromCurve, Scale(tangent, Dot(fromCurve, tangent)));
        facingCurve = Dot(across, Bow(m)) <= 0;
        if (!outOfRange || backTime >= turnAroundMaxBackTime) turnAroundMode = 3, turnTime = 0;
    } else if (turnAroundMode == 3) {
        turnTime += dt;
        const V3 toEnd = Horizontal(Sub(TurnAroundEndPoint(), p));
        const float angle = AngleDeg(Bow(m), toEnd);
        // backTime still tells how mode 2 ended: when it ran out, the boat must line up to
        // turnAroundFineAngle, otherwise to 30 degrees.
        const float limit = backTime >= turnAroundMaxBackTime ? turnAroundFineAngle : 30.0f;
        if (angle < limit || turnTime >= turnAroundMaxTurnTime) turnAroundMode = 1;
    }
}

void Boat::UpdateForcedDirection() {
    if (body == nullptr) return;
    const Mat44 m = body->WorldMatrix();
    // Positive toward the negative side of row 0, the reverse of angleToDesired: there a stick x
    // of the same sign turns toward the direction, here the opposite sign does, which is why
    // GetSteeringInput() negates it.
    angleToForced = SignedAngle(Bow(m), forcedDirection, Dot(forcedDirection, Scale(RowOf(m, 0), -1.0f)));
    // One way: drifting past the threshold later does not bring mode 1 back.
    if (forcedDirectionMode == 1 && std::fabs(angleToForced) <= forcedAngleThreshold) forcedDirectionMode = 2;
}

void Boat::EnableLimitedRotation(const BoatCurve* c0, const BoatCurve* c1, const BoatCurve* c2, float minA,
                                 float maxA) {
    // The slots keep the pointers and later updates read them, so the curves must live until
    // DisableLimitedRotation().
    curveSlots[0] = BoatCurveSlot{c0};
    curveSlots[1] = BoatCurveSlot{c1};
    curveSlots[2] = BoatCurveSlot{c2};
    autoRotating = 0;
    autoRotationProgress = autoLinearAcceleration = autoAngularAcceleration = 0;
    // Run at once so that heading and angle hold before the next update; it reads neither minAngle
    // nor maxAngle.
    UpdateLimitedRotation();
    minAngle = minA;
    maxAngle = maxA;
}

void Boat::DisableLimitedRotation() {
    for (BoatCurveSlot& s : curveSlots) s = BoatCurveSlot{};
    desiredDirection = V3{};
    hasDesiredDirection = 0;
    angleToDesired = 0;
    autoRotating = 0;
    autoRotationProgress = autoLinearAcceleration = autoAngularAcceleration = 0;
}

void Boat::EnableAutoRotation(float linearAcceleration, float angularAcceleration) {
    autoRotating = 1;
    autoRotationProgress =
        curveSlots[1].curve != nullptr ? (curveSlots[0].t + curveSlots[1].t) * 0.5f : curveSlots[0].t;
    autoLinearAcceleration = linearAcceleration;
    autoAngularAcceleration = angularAcceleration;
}

void Boat::EnableForcedTurnAround(const BoatCurve* curve, float maxDistance) {
    // Clears outOfRange and the timers of an earlier run, so a boat already too far out calls the
    // hook on its first update.
    DisableForcedTurnAround();
    turnAroundCurve = curve;
    turnAroundMaxDistance = maxDistance;
    turnAroundMode = 1;
}

void Boat::DisableForcedTurnAround() {
    turnAroundCurve = nullptr;
    turnAroundMaxDistance = 0;
    turnAroundT = 0;
    turnAroundPoint = turnAroundTangent = V3{};
    outOfRange = 0;
    turnAroundMode = 0;
    backTime = turnTime = 0;
    facingCurve = 0;
}

void Boat::EnableForcedDirection(const BoatCurve* curve, float angleThreshold) {
    V3 end, tangent;
    // The curve is read here and not kept, so it may go afterwards; it must not be null.
    curve->PointAt(curve->Length(), &end, &tangent);
    forcedDirection = Normalize(Horizontal(tangent));
    forcedAngleThreshold = angleThreshold;
    forcedDirectionMode = 1;
}

void Boat::DisableForcedDirection() {
    forcedDirection = V3{};
    forcedAngleThreshold = 0;
    forcedDirectionMode = 0;
    angleToForced = 0;
}

} // namespace tb
