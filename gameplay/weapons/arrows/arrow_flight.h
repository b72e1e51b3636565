// The flight of an arrow without its objects: the movement list, the launch, gravity and speed
// limits, homing, the curve's display offset, the stuck fade and the end of life. The arrow
// object fills the shooter and target facts each step and does the sweep and the placing.
//
//   ArrowFlight flight;
//   ArrowFlight_Init(&flight, arrow, startFrame);
//   ArrowFlight_Step(&flight, dt, aim, target);   // then sweep prevDisplay -> display
#pragma once

#include "core/math/vec4.h"
#include "gameplay/weapons/arrows/arrow_records.h"

#include <cstdint>

namespace arrows {

struct F3 {
    float x = 0, y = 0, z = 0;
};
inline F3 operator+(F3 a, F3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline F3 operator-(F3 a, F3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline F3 operator*(F3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(F3 a, F3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline F3 Cross(F3 a, F3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(F3 v);
/// Unit vector; vectors of squared length below 1e-30 come back unchanged.
F3 Normalized(F3 v);

/// Rows x, y, z axis and position; the arrow flies along its z axis reversed.
struct ArrowFrame {
    F3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, p{};
};

/// Orients the frame against the velocity when its squared length exceeds 0.01; the position is
/// set in any case.
void Mat_LookAlong(ArrowFrame* frame, F3 velocity, F3 position);
/// The launch direction that carries a body from `from` to `to` at `speed` under `gravity`.
F3 Ballistic_LaunchDirection(F3 from, F3 to, float speed, float gravity, bool high);
/// The aim point led by the target's velocity, within predictionMax of the aim point.
F3 Ballistic_PredictIntercept(F3 from, F3 velocity, float speed, F3 aim, F3 targetVelocity, float prediction,
                              float predictionMax);
/// A uniformly random unit vector from the program-wide generator.
F3 RandomUnitVector();

/// What the launch needs to know of the shooter and the emitter.
struct ArrowAim {
    bool hasShooter = false;
    bool useAimTransform = false; // the emitter names an aim joint and the shooter has a skeleton
    F3 aimDirection{0, 0, 1};     // z axis of the aim transform
    ArrowFrame shooterFrame;      // the shooter's world matrix
    const dc::tArrowEmitter* emitter = nullptr;
    const dc::tArrowEmitter_tEmit* emit = nullptr;
};

/// The target as homing sees it this step.
struct ArrowTarget {
    bool isCreature = false;
    bool doNotTarget = false;
    bool deadOrDying = false;
    bool hasJoint = false; // the arrow aims at a joint of the target
};

struct ArrowFlight {
    const dc::tArrow* arrow = nullptr;
    ArrowFrame transform;
    F3 start;
    F3 velocity, targetPoint, shooterVelocity, targetVelocity;
    // Curve state.
    F3 curveStart;
    float horizontalRate = 0, verticalRate = 0;
    F3 displayOffset, previousDisplayOffset;
    ArrowFrame display;
    F3 previousDisplay;
    float age = 0;
    float opacity = 1;
    uint32_t movementIndex = 0;
    bool movementEntered = true;
    bool skipMoveOnce = true;
    bool homing = true;
    bool stuck = false;
    bool remove = false;
    bool ended = false;
    bool endPayloadRequested = false;
    bool launched = false; // a projectile movement launched on this step
    F3 stuckPoint, stuckNormal;
};

void ArrowFlight_Init(ArrowFlight* flight, const dc::tArrow* arrow, F3 startPosition);
/// The launch direction of a movement from the current position.
F3 ArrowFlight_LaunchDirection(const ArrowFlight& flight, const dc::tArrowMovement& movement,
                               const ArrowAim& aim);
/// One step: age, the stuck fade or the flight. Sets `remove` when the arrow is done. Answers
/// whether the arrow flew (its display segment previousDisplay -> display wants a sweep).
bool ArrowFlight_Step(ArrowFlight* flight, float dt, const ArrowAim& aim, const ArrowTarget& target);
/// Sticks the arrow at a point: it stops flying, its fade starts.
void ArrowFlight_Stick(ArrowFlight* flight, F3 point, F3 normal);
/// Ends the arrow: removed at the end of this update, trail released.
inline void ArrowFlight_Stop(ArrowFlight* flight) {
    flight->remove = true;
    flight->ended = true;
}

} // namespace arrows
