// Two small steering models: avoidance detours that bend an agent's line to its goal around the
// circles other agents declare (holding a chosen side for three seconds), and the flying model
// (an input vector with a throttle accelerates the flight velocity, a zero throttle brakes it, the
// facing turns toward the input with frame-rate independent damping). Pure apart from the
// creature wrappers; game thread.
//
//   AvoidanceSteer steer{};
//   AvoidanceSteer_Update(circleCount, circles, agents, self, dt, &steer);
//   FlightState flight;
//   flight.Integrate(FlightTuning_Of(creature), input, t);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;
namespace dc {
struct tSoldier;
}

namespace ms {

struct AvoidanceAgent {
    uint64_t object = 0;
    Vec4 position = Vec4_Zero();
    Vec4 GoalPosition = Vec4_Zero();
    float Radius = 0.0f;
    int32_t Priority = 0;
    float GoalRadius = 0.0f; // 0: avoidance off
    uint8_t AlwaysAvoid = 0;
    uint8_t set = 0;
};

struct AvoidanceCircle {
    uint64_t object = 0;
    Vec4 centre = Vec4_Zero();
    float Radius = 0.0f;
    int32_t Priority = 0;
    uint8_t AlwaysAvoid = 0;
    uint8_t set = 0;
};

struct AvoidanceSteer {
    Vec4 point = Vec4_Zero();
    float sideTimer = 0.0f;
    int32_t side = 0; // 0 none, 1 first, 2 second
    int32_t detouring = 0;
};

/// Seconds a chosen side is kept.
constexpr float kAvoidanceSideHold = 3.0f;

/// The side chosen (1 or 2) when detouring, else 0. Rescans stop after 4 × the circle count.
int32_t AvoidanceSteer_Update(int32_t circleCount, const AvoidanceCircle* circles, const AvoidanceAgent* agents,
                              int32_t agentIndex, float dt, AvoidanceSteer* out);
/// The two detour points around a circle; true when the first is not farther along agent → goal.
bool Avoidance_DetourPoints(Vec4 agent, Vec4 goal, Vec4 centre, float radius, Vec4 out[2]);
/// The two tangent directions from a point (length |centre − point|), angle (2 − f/R)·π/2 inside.
void Avoidance_TangentDirections(Vec4 from, Vec4 centre, float radius, Vec4 out[2]);

/// The tSoldier flying tuning (schema defaults when the creature has no record).
struct FlightTuning {
    float FlyingMaxSpeed = 15.0f;
    float FlyingAcc = 40.0f;
    float FlyingDec = 30.0f;
    float FlyingTurnDamping = 0.15f;
};
FlightTuning FlightTuning_From(const dc::tSoldier* record);

struct FlightState {
    Vec4 velocity = Vec4_Zero();

    void Integrate(const FlightTuning& tuning, Vec4 input, float t);
    void Integrate(goSoldier* creature, Vec4 input);
    void Stop() { velocity = Vec4_Zero(); }
};

/// The world matrix turned toward the direction (yaw atan2(Z.z, Z.x), rebuilt about world up, the
/// translation kept).
Mat44 FlightState_TurnMatrix(const Mat44& world, Vec4 direction, float damping, float t);
/// The same on the creature through its world transform.
void FlightState_TurnTowards(goSoldier* creature, Vec4 direction, float t);
/// The creature's flight move vector before the step to *out; turns, integrates, then the flight
/// move vector ← v + (input − v) × (1 − 0.9^(60 t)).
void FlightState_Step(FlightState* state, Vec4* out, goSoldier* creature, Vec4 input, Vec4 direction);
/// The blend of the flight move vector.
Vec4 FlightState_MoveVector(Vec4 velocity, Vec4 input, float t);

} // namespace ms
