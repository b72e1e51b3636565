/*
 * Steers creatures by pushing locomotion parameters, overriding the controller's heading or
 * rewriting the move state's desired direction. Directions are handled as yaw offsets from a
 * reference, the creature's facing or the camera's view: the offset is measured, limited, then
 * turned back into a vector by Locomotion_TurnHeading. Overrides set while a node runs are cleared
 * when it stops, whereas rewritten move-state directions are not restored here.
 */
#include "script/nodes/body/locomotion_nodes.h"

#include "core/math/geometry.h"
#include "core/math/scalar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// min(max(v, lo), hi): no assumption that lo <= hi; NaN stays NaN.
float ClampAngle(float v, float lo, float hi) {
    // The upper bound wins when the two cross: lo 10 and hi 5 give 5 for every number.
    return std::min(std::max(v, lo), hi);
}

} // namespace

F3 Locomotion_TurnHeading(F3 of, float angle) {
    const float length = F3_Length(of);
    // Written as a negated comparison so that a NaN length also ends here, along with vectors too
    // short to have a heading.
    if (!(length >= FLT_MIN)) return {0.0f, 0.0f, 0.0f};
    // The result is level but keeps the full length, height included: (3, 4, 0) turned by 0
    // becomes (5, 0, 0). A positive angle turns +x towards +z.
    const float heading = std::atan2(of.z, of.x) + angle;
    return F3{std::cos(heading), 0.0f, std::sin(heading)} * length;
}

void SCR_LocomotionParams::OnFirstStart(goSoldier* creature) {
    const BodyLocomotion* controller = BodyCreature().locomotion(creature);
    if (controller == nullptr) return;
    params = ActionRecord_As<ActionLocomotionParams>(Definition()).Params;
    entryId = controller->pushParams(creature, params);
    // Removal goes by record and takes every entry of it, so a node whose push was refused must
    // not remove: it could drop another node's entry.
    pushed = entryId != 0;
}

void SCR_LocomotionParams::OnStop(goSoldier* creature) {
    const BodyLocomotion* controller = BodyCreature().locomotion(creature);
    if (controller == nullptr || !pushed) return; // a refused push removes nothing
    controller->removeParams(creature, params);
    pushed = false;
}

void SCR_LocomotionOverrideTargetDir::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    const BodyLocomotion* controller = body.locomotion(creature);
    if (controller == nullptr) return;
    const auto record = ActionRecord_As<ActionLocomotionOverrideTargetDir>(Definition());
    const F3 facing = BodyCreature_Facing(creature);
    F3 direction = facing;
    if (record.OverrideTargetDirReference == 0) {
        float angle = Vec_YawBetween(F3_Vec(facing), controller->desiredDirection(creature));
        // A positive scale only multiplies the offset, 60 degrees at 0.5 giving 30; the fan-out,
        // the angle limits and the damping all belong to the other branch.
        if (record.Scale > 0.0f) {
            angle *= record.Scale;
        } else {
            const float p = ScriptNode_GetProgress(this);
            if (p < record.FanOutStartPercent) {
                angle = 0.0f;
            } else if (p <= record.FanOutEndPercent && record.FanOutEndPercent > 0.0f) {
                // Fans the offset in over the window: with start 0.25, end 0.75 and progress 0.5,
                // f is 0.5 and 40 degrees become 20. Past the end the full angle applies.
                const float f =
                    (p - record.FanOutStartPercent) / (record.FanOutEndPercent - record.FanOutStartPercent);
                // clamp(f, 0, 1); a window of no width (0 / 0) gives the full angle
                angle *= f > 0.0f ? (f < 1.0f ? f : 1.0f) : (f == f ? 0.0f : 1.0f);
            }
            angle = ClampAngle(angle, record.MinAngle * kBodyDegrees, record.MaxAngle * kBodyDegrees);
            const F3 last = F3_Of(lastDirection);
            if (record.AngleDamping < 1.0f && (last.x != 0.0f || last.y != 0.0f || last.z != 0.0f)) {
                // The last direction is measured again from the current facing, so both angles
                // share a reference even if the creature has turned. With previous 10, angle 30
                // and k 0.25 the result is 15 degrees.
                const float previous = Vec_YawBetween(F3_Vec(facing), lastDirection);
                const float k = Math_DampFactor(record.AngleDamping, body.frameTime(creature));
                angle = previous + k * (angle - previous);
            }
        }
        direction = Locomotion_TurnHeading(facing, angle);
    }
    // Leaving here keeps the earlier override in force and keeps NaN out of lastDirection, where
    // damping would carry it into later frames.
    if (!F3_Finite(direction)) return;
    lastDirection = Vec4_WithW(F3_Vec(direction), 1.0f);
    controller->setHeading(creature, &lastDirection);
}

void SCR_LocomotionOverrideTargetDir::OnStop(goSoldier* creature) {
    if (const BodyLocomotion* controller = BodyCreature().locomotion(creature))
        controller->setHeading(creature, nullptr);
}

void SCR_LocomotionSetQuickTurnDir::OnFirstStart(goSoldier*) {
    // Captured once, so a quick-turn direction stored later does not bend a turn under way.
    quickTurnDir = BodyCreature().quickTurnDirection();
}

void SCR_LocomotionSetQuickTurnDir::OnExecute(goSoldier*) {
    const BodyCreatureFields& body = BodyCreature();
    goSoldier* player = body.player();
    if (player == nullptr) return;
    // Acts on the player, whichever creature runs the node, and writes both the move state and the
    // controller's heading.
    if (Vec4* desired = body.moveStateDirection(player)) *desired = quickTurnDir;
    if (const BodyLocomotion* controller = body.locomotion(player)) {
        const Vec4 heading = Vec4_WithW(quickTurnDir, 1.0f);
        controller->setHeading(player, &heading);
    }
}

void SCR_LocomotionSetQuickTurnDir::OnStop(goSoldier*) {
    const BodyCreatureFields& body = BodyCreature();
    goSoldier* player = body.player();
    if (const BodyLocomotion* controller = player != nullptr ? body.locomotion(player) : nullptr)
        controller->setHeading(player, nullptr);
}

void SCR_RestrictFacingDir::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    Mat44 camera;
    if (!body.cameraMatrix(&camera)) return;
    Vec4* input = body.moveStateDirection(creature);
    if (input == nullptr) return;
    const auto record = ActionRecord_As<ActionRestrictFacingDir>(Definition());
    const F3 view = F3_Row(camera, 2) * -1.0f;
    // Limits the input to a range around the view: with limits of -45 and 45, input 80 degrees off
    // is pulled to 45. The rewritten direction takes the view's length, not the input's.
    const float offset = ClampAngle(Vec_YawBetween(F3_Vec(view), *input), record.MinAngle * kBodyDegrees,
                                    record.MaxAngle * kBodyDegrees);
    const F3 direction = Locomotion_TurnHeading(view, offset);
    if (F3_Finite(direction)) *input = F3_Vec(direction);
}
