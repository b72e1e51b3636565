/*
 * Steers agents around circular obstacles and integrates flying movement. AvoidanceSteer_Update
 * keeps one candidate point per side of the line to the goal, bends them with
 * Avoidance_DetourPoints and holds the chosen side for a while through state kept in its output.
 * Flight runs through FlightState_Step, which turns the creature, integrates the velocity and then
 * derives the motion vector from it. Easing there uses powers of 60 * t so that it does not depend
 * on frame rate.
 */
#include "gameplay/movement/locomotion/steering.h"

#include "core/math/geometry_xz.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/movement/locomotion/locomotion_math.h"

#include <algorithm>
#include <cmath>

namespace ms {
using namespace loco;

namespace {

// A horizontal direction at an angle (atan2(z, x) convention) with a length.
Vec4 AtAngle(float angle, float length) {
    return Vec4_Set(std::cos(angle) * length, 0.0f, std::sin(angle) * length, 0.0f);
}

// Wraps an angle into -pi up to, but not including, pi: 4.0 becomes about -2.283.
float WrapPi(float a) {
    const float e = a + kLocoPi;
    return e - 6.2831855f * std::floor(e * 0.15915494f) - kLocoPi;
}
} // namespace

// The outputs are horizontal offsets from the start, not points, and their length is the distance
// to the centre rather than to the tangent point. Radius 2.5 at distance 5 opens 30 degrees to
// each side. The radius must be above 0 if the start can lie on the centre.
void Avoidance_TangentDirections(Vec4 from, Vec4 centre, float radius, Vec4 out[2]) {
    const Vec4 d = Flat(Vec4_Sub(centre, from));
    const float f = LengthXZ(d);
    // Inside the circle the angle opens from π/2 at the rim to π at the centre.
    const float angle = radius < f ? std::asin(radius / f) : (2.0f - f / radius) * kLocoPi * 0.5f;
    const float base = std::atan2(Z(d), X(d));
    out[0] = AtAngle(base + angle, f);
    out[1] = AtAngle(base - angle, f);
}

bool Avoidance_DetourPoints(Vec4 agent, Vec4 goal, Vec4 centre, float radius, Vec4 out[2]) {
    Vec4 fromAgent[2], fromGoal[2];
    Avoidance_TangentDirections(agent, centre, radius, fromAgent);
    Avoidance_TangentDirections(goal, centre, radius, fromGoal);
    const bool first = Segments_IntersectXZ(agent, Vec4_Add(agent, Vec4_Scale(fromAgent[0], 2.0f)), goal,
                                            Vec4_Add(goal, Vec4_Scale(fromGoal[0], 2.0f)), &out[0]);
    const bool second = Segments_IntersectXZ(agent, Vec4_Add(agent, Vec4_Scale(fromAgent[1], 2.0f)), goal,
                                             Vec4_Add(goal, Vec4_Scale(fromGoal[1], 2.0f)), &out[1]);
    // One failed crossing replaces both points, so the pair always comes from the same
    // construction. With the agent at the origin, the centre at x = 5, the goal at x = 10 and
    // radius 2.5, the doubled tangents end at about (8.66, 5) and (8.66, -5) in x and z.
    if (!first || !second) {
        out[0] = Vec4_Add(agent, Vec4_Scale(fromAgent[0], 2.0f));
        out[1] = Vec4_Add(agent, Vec4_Scale(fromAgent[1], 2.0f));
    }
    const Vec4 along = Flat(Vec4_Sub(goal, agent));
    return DotXZ(Vec4_Sub(out[0], agent), along) <= DotXZ(Vec4_Sub(out[1], agent), along);
}

// The output is also input: side and sideTimer carry over from the previous update, so keep one
// per agent and initialise it. Returns 0 for straight on, else side 1 or 2.
int32_t AvoidanceSteer_Update(int32_t circleCount, const AvoidanceCircle* circles, const AvoidanceAgent* agents,
                              int32_t agentIndex, float dt, AvoidanceSteer* out) {
    const AvoidanceAgent& agent = agents[agentIndex];
    const Vec4 a = agent.position, b = agent.GoalPosition;
    auto straight = [&] {
        out->point = Vec4_Set(X(b), Y(b), Z(b), 0.0f);
        out->sideTimer = 0.0f;
        out->side = 0;
        out->detouring = 0;
        return 0;
    };
    if (!(agent.GoalRadius > 0.0f) || Length3(Vec4_Sub(b, a)) < agent.GoalRadius) return straight();
    const Vec4 g = Unit3(Vec4_Sub(b, a), Vec4_Zero());
    const float phi = std::atan2(Z(g), X(g)) + kLocoPi * 0.5f;
    // The goal direction turned a quarter turn in the horizontal plane; its sign sorts detours
    // into candidate 0 (positive) or 1.
    const Vec4 s = AtAngle(phi, Length3(g));
    Vec4 candidate[2] = {b, b};
    bool replaced = false;
    // Cosine of the angle away from the goal line, so a larger value means a smaller detour.
    auto deviation = [&](Vec4 p) { return Dot3(Unit3(Vec4_Sub(p, a), Vec4_Zero()), g); };
    // Every replacement rescans from the first circle; the bound keeps a cycle from hanging.
    int32_t scans = 0;
    const int32_t maxScans = 4 * std::max(circleCount, 0);
    for (int32_t i = 0; i < circleCount; ++i) {
        const AvoidanceCircle& c = circles[i];
        if (c.set == 0 || c.object == agent.object || !(c.Radius > 0.0f)) continue;
        // Circles of equal priority are still avoided; only lower ones are ignored, unless marked
        // AlwaysAvoid.
        if (c.AlwaysAvoid == 0 && c.Priority < agent.Priority) continue;
        const float distance = Length3(Vec4_Sub(a, c.centre));
        if (distance < 1e-5f) continue;
        const bool inside = c.Radius > distance;
        bool changed = false;
        for (int32_t k = 0; k < 2; ++k) {
            const Vec4 cand = candidate[k];
            // From inside a circle, a candidate needs a detour only if it is at least as near to
            // the centre as to the agent. With the agent at 0 and the centre at 1, a candidate at
            // 10 is bent (9 <= 10), one at -10 is left alone.
            const bool applies = inside ? Length3(Vec4_Sub(cand, c.centre)) <= Length3(Vec4_Sub(cand, a))
                                        : Segment_CrossesCircleXZ(a, cand, c.centre, c.Radius);
            if (!applies) continue;
            Vec4 detour[2];
            (void)Avoidance_DetourPoints(a, cand, c.centre, c.Radius, detour);
            for (int32_t j = 0; j < 2; ++j) {
                const float side = DotXZ(Vec4_Sub(detour[j], a), s);
                const bool matching = j == 0 ? side > 0.0f : side <= 0.0f;
                // A candidate is replaced only by a point that turns further from the goal, so a
                // later circle cannot undo an earlier detour.
                if (matching && deviation(detour[j]) < deviation(candidate[j])) {
                    candidate[j] = detour[j];
                    changed = replaced = true;
                }
            }
        }
        if (changed && scans < maxScans) {
            ++scans;
            // The loop increment brings this back to 0. A moved candidate may now cross a circle
            // that was already passed. With three circles, at most 12 restarts happen.
            i = -1;
        }
    }
    if (!replaced) return straight();
    const int32_t better = deviation(candidate[0]) >= deviation(candidate[1]) ? 0 : 1;
    const float v = out->sideTimer - dt;
    int32_t chosen = out->side - 1;
    // The held side is kept while its timer runs, even if the other becomes better, which prevents
    // flicker. After expiry a switch restarts the hold; staying on the same side leaves the timer
    // expired, so the choice is made afresh each update.
    if (!(v > 0.0f) || chosen < 0 || chosen > 1) {
        if (better != chosen) out->sideTimer = kAvoidanceSideHold;
        else out->sideTimer = v;
        chosen = better;
    } else {
        out->sideTimer = v;
    }
    const Vec4 p = candidate[chosen];
    out->point = Vec4_Set(X(p), Y(b), Z(p), 0.0f);
    out->side = chosen + 1;
    out->detouring = 1;
    return out->side;
}

// A null record yields the default tuning. Clamping the damping to 0..1 also keeps the base of the
// power in FlightState_TurnMatrix from going negative.
FlightTuning FlightTuning_From(const dc::tSoldier* record) {
    FlightTuning t;
    if (record == nullptr) return t;
    t.FlyingMaxSpeed = std::clamp(record->FlyingMaxSpeed, 0.0f, 100.0f);
    t.FlyingAcc = std::clamp(record->FlyingAcc, 0.0f, 1000.0f);
    t.FlyingDec = std::clamp(record->FlyingDec, 0.0f, 1000.0f);
    t.FlyingTurnDamping = std::clamp(record->FlyingTurnDamping, 0.0f, 1.0f);
    return t;
}

void FlightState::Integrate(const FlightTuning& tuning, Vec4 input, float t) {
    // The input's w is the throttle: its size, capped at 1, scales acceleration, and zero selects
    // braking. The speed limit is applied only while accelerating.
    const float b = std::min(std::fabs(W(input)), 1.0f);
    float v[3] = {X(velocity), Y(velocity), Z(velocity)};
    if (b > 0.0f) {
        const float k = t * tuning.FlyingAcc * b;
        v[0] += k * X(input);
        v[1] += k * Y(input);
        v[2] += k * Z(input);
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > tuning.FlyingMaxSpeed && length > 0.0f) {
            const float scale = tuning.FlyingMaxSpeed / length;
            for (float& c : v) c *= scale;
        }
    } else {
        const float square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const float inv = square > 1e-30f ? 1.0f / std::sqrt(square) : 1.0f;
        // Velocity (3, 0, 4) with a brake of 1 becomes (2.4, 0, 3.2). An axis no faster than the
        // whole brake step goes straight to 0.
        const float brake = t * tuning.FlyingDec;
        float n[3] = {v[0] * inv, v[1] * inv, v[2] * inv};
        // Each axis stops at 0 rather than overshooting.
        for (int32_t i = 0; i < 3; ++i) v[i] = brake < std::fabs(v[i]) ? v[i] - n[i] * brake : 0.0f;
    }
    velocity = Vec4_Set(v[0], v[1], v[2], 0.0f);
}

void FlightState::Integrate(goSoldier* creature, Vec4 input) {
    if (creature == nullptr) return;
    Integrate(FlightTuning_From(creature->SoldierRecord()), input, creature->GetScaledDeltaTime());
}

Mat44 FlightState_TurnMatrix(const Mat44& world, Vec4 direction, float damping, float t) {
    const Vec4 z = Mat44_Row(world, 2);
    const float d = std::atan2(Z(z), X(z));
    // The direction is negated because the creature faces along negative Z, while the yaw here is
    // that of its Z axis.
    const float target = std::atan2(-Z(direction), -X(direction));
    const float e = WrapPi(target - d);
    if (std::fabs(e) < 1e-4f) return world;
    const float base = 1.0f - damping;
    // k is the share of the turn still left: damping 0.1 closes 10% in 1/60 s and 19% in 1/30 s.
    // Damping 1 snaps to the target at once.
    const float k = base > 0.0f ? std::pow(base, 60.0f * t) : 0.0f;
    const float yaw = WrapPi(d + (1.0f - k) * e);
    const Vec4 newZ = Vec4_Set(std::cos(yaw), 0.0f, std::sin(yaw), 0.0f);
    const Vec4 up = Vec4_UnitY();
    const Vec4 x = Unit3(Vec4_Cross3(up, newZ), Vec4_UnitX());
    Mat44 out = world;
    out.r[0] = Vec4_WithW(x, 0.0f);
    out.r[1] = Vec4_WithW(up, 0.0f);
    out.r[2] = Vec4_WithW(newZ, 0.0f);
    return out;
}

void FlightState_TurnTowards(goSoldier* creature, Vec4 direction, float t) {
    if (creature == nullptr || creature->gameObject == nullptr) return;
    Mat44 world = Mat44_Identity();
    creature->GetWorldMatrix(&world);
    const FlightTuning tuning = FlightTuning_From(creature->SoldierRecord());
    (void)creature->SetWorldTransform(FlightState_TurnMatrix(world, direction, tuning.FlyingTurnDamping, t));
}

Vec4 FlightState_MoveVector(Vec4 velocity, Vec4 input, float t) {
    // The throttle in w is removed so that it does not leak into the motion vector.
    const Vec4 in = Vec4_WithW(input, 0.0f);
    const float k = 1.0f - std::pow(0.9f, 60.0f * t);
    return Vec4_Add(velocity, Vec4_Scale(Vec4_Sub(in, velocity), k));
}

void FlightState_Step(FlightState* state, Vec4* out, goSoldier* creature, Vec4 input, Vec4 direction) {
    if (state == nullptr || creature == nullptr) return;
    if (out != nullptr) *out = creature->motionVector0;
    const float t = creature->GetScaledDeltaTime();
    // Order matters: the velocity must be integrated before the motion vector reads it. The out
    // value is taken first, so it holds motionVector0 from before this step.
    FlightState_TurnTowards(creature, direction, t);
    state->Integrate(creature, input);
    creature->motionVector2 = FlightState_MoveVector(state->velocity, input, t);
}

} // namespace ms
