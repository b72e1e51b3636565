/*
 * Lets Lua creature calls steer and read a creature's locomotion controller. Each call looks the
 * controller up afresh from the creature, so nothing is cached between calls and a creature
 * without a controller gets a neutral answer. Changes go through the controller's setters, while
 * reads are gathered into one shared result structure. Installing adds these functions to the Lua
 * creature services and keeps the other entries.
 */
#include "app/services/creatures/locomotion_services.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "lua/api/creature/lua_creature.h"

#include <cmath>

namespace {

void ToFloats(Vec4 v, float out[3]) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
}

// A script's change lands on the controller through its own setters, which clamp counts and
// drop values that are not numbers.
bool ChangeLocomotion(goSoldier* creature, const LuaLocomotionChange& change) {
    // False means only that there is no controller. An unknown kind changes nothing yet still
    // returns true.
    ms::LocomotionController* c = ms::LocomotionController::Find(creature);
    if (c == nullptr) return false;
    // The meaning of the values depends on the kind: acceleration reads one, while slow-down and
    // the navigation curve read five.
    const float* v = change.values;
    switch (change.kind) {
    case kLuaLocoAcceleration:
        c->SetAccelerationOverride(v[0]);
        break;
    case kLuaLocoDeceleration:
        c->SetDecelerationOverride(v[0]);
        break;
    case kLuaLocoSlowDown:
        c->SetSlowDownBehavior(v[0], v[1], v[2], v[3], v[4]);
        break;
    case kLuaLocoClearSlowDown:
        c->ClearSlowDownBehavior();
        break;
    case kLuaLocoNavCurve:
        c->SetNavCurve(change.curve, v[0], v[1], v[2], v[3], v[4]);
        break;
    case kLuaLocoForcedPath: {
        Vec4 points[kLuaForcedPathPoints];
        // Clamped to the local array's size before the copy, as a larger count would write past
        // its end. A negative count becomes 0 and surplus points are dropped from the end of the
        // path.
        const int32_t n = change.count < 0
                              ? 0
                              : (change.count > kLuaForcedPathPoints ? kLuaForcedPathPoints : change.count);
        for (int32_t i = 0; i < n; ++i)
            points[i] = Vec4_Set(change.points[i][0], change.points[i][1], change.points[i][2], 1.0f);
        // Called even when no points are left, so an empty path reaches the controller and is not
        // filtered out here.
        c->SetForcedPath(points, n, change.arrivalDistance, change.closeRangeDistance, change.repeatMode,
                         change.speed);
        break;
    }
    case kLuaLocoClearForcedPath:
        c->ClearForcedPath();
        break;
    case kLuaLocoPauseForcedPath:
        c->PauseForcedPath(change.paused != 0);
        break;
    default:
        break;
    }
    return true;
}

// Zero stands for a creature without a controller, and also for one whose curve value is zero.
uint64_t NavCurveOf(goSoldier* creature) {
    const ms::LocomotionController* c = ms::LocomotionController::Find(creature);
    return c != nullptr ? c->navCurve : 0;
}

// What the controller published this frame. Main thread: one answer at a time.
const LuaCreatureLocomotion* LocomotionOf(goSoldier* creature) {
    const ms::LocomotionController* c = ms::LocomotionController::Find(creature);
    if (c == nullptr) return nullptr;
    // One static result serves all creatures, so the next call overwrites what an earlier pointer
    // shows. Callers must copy what they need before asking about another creature.
    static LuaCreatureLocomotion s_out;
    const ms::LocomotionInfo& info = c->info;
    // Reset first, so that no value from the previously queried creature can remain in a field.
    s_out = LuaCreatureLocomotion{};
    s_out.targetSpeed = info.TargetSpeed;
    s_out.nextSpeed = info.NextSpeed;
    s_out.pathingEnabled = info.IsPathingEnabled;
    // Derived from the stored path's point count, so it can differ from pathingEnabled, which
    // reports a separate flag.
    s_out.hasPath = c->path.count > 0;
    s_out.closeRangeApproach = info.IsCloseRangeApproach;
    ToFloats(info.PathDirection, s_out.pathDirection);
    s_out.pathAngle = info.PathAngle;
    ToFloats(info.FocusDirection, s_out.focusDirection);
    s_out.focusAngle = info.FocusAngle;
    s_out.pathLength = info.PathLength;
    s_out.pathStraightDistance = info.PathStraightDistance;
    s_out.leftFootPhase = info.LeftFootPhase;
    s_out.rightFootPhase = info.RightFootPhase;
    ToFloats(c->GetPathDestination(), s_out.destination);
    s_out.focusMode = c->focus.kind;
    s_out.focusTarget = c->focus.object;
    // Copied with all four components, unlike the vectors above, because a direction focus carries
    // a script value in the fourth.
    s_out.focusVector[0] = Vec4_GetX(c->focus.value);
    s_out.focusVector[1] = Vec4_GetY(c->focus.value);
    s_out.focusVector[2] = Vec4_GetZ(c->focus.value);
    s_out.focusVector[3] = Vec4_GetW(c->focus.value);
    return &s_out;
}

void SetFocus(goSoldier* creature, int32_t mode, uint64_t target, const float v[4]) {
    ms::LocomotionController* c = ms::LocomotionController::Find(creature);
    if (c == nullptr) return;
    switch (mode) {
    case ms::kFocusObject:
        c->SetFocus(ms::LocomotionFocus::Object(target));
        break;
    case ms::kFocusPoint:
        // A position, so the fourth component is fixed at 1 and v[3] is ignored.
        c->SetFocus(ms::LocomotionFocus::Point(Vec4_Set(v[0], v[1], v[2], 1.0f)));
        break;
    case ms::kFocusDirection: {
        // Already a unit direction; the fourth component is the script's.
        ms::LocomotionFocus focus = ms::LocomotionFocus::Direction(Vec4_Set(v[0], v[1], v[2], 0.0f));
        // The fourth component is put in after construction, so Direction itself works on a vector
        // whose fourth component is 0.
        focus.value = Vec4_WithW(focus.value, v[3]);
        c->SetFocus(focus);
        break;
    }
    // Any mode not handled above clears the focus, so an unknown value from a script drops the
    // current one.
    default:
        c->SetFocus(ms::LocomotionFocus::None());
        break;
    }
}

} // namespace

void LocomotionServices_Install() {
    LuaCreatureServices creatures = LuaCreatureServices_Get();
    // Returns the creature's own array, so writes through the pointer change its speed caps
    // directly, with no setter in between.
    creatures.maxSpeedOverrides = [](goSoldier* creature) -> float* {
        return creature != nullptr ? creature->maxSpeedOverrides : nullptr;
    };
    creatures.changeLocomotion = &ChangeLocomotion;
    creatures.locomotionNavCurve = &NavCurveOf;
    creatures.locomotion = &LocomotionOf;
    creatures.setFocus = &SetFocus;
    LuaCreatureServices_Set(&creatures);
}
