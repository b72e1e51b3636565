#include "script/nodes/body/locomotion_nodes.h"

#include "core/math/geometry.h"
#include "core/math/scalar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

uint64_t g_nextEntryId = 0;

void ClearOverride(LocomotionController* controller) {
    if (controller == nullptr) return;
    controller->overrideDirection = Vec4_Zero();
    controller->overrideSet = 0;
}

void SetOverride(LocomotionController* controller, Vec4 direction) {
    controller->overrideDirection = Vec4_WithW(direction, 1.0f);
    controller->overrideSet = 1;
}

// min(max(v, lo), hi): no assumption that lo <= hi; NaN stays NaN.
float ClampAngle(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

} // namespace

bool LocomotionStack_Push(LocomotionController* controller, uint64_t id, const void* params) {
    const int32_t top = std::clamp(controller->top, 0, kLocomotionStackEntries - 1);
    if (top + 1 >= kLocomotionStackEntries) return false;
    controller->stack[top + 1] = {id, params};
    controller->top = top + 1;
    return true;
}

void LocomotionStack_Remove(LocomotionController* controller, uint64_t id) {
    int32_t top = std::clamp(controller->top, 0, kLocomotionStackEntries - 1);
    // Entry 0 is the controller's own: an id of the counter may equal its id, and it stays.
    for (int32_t i = top; i >= 1; --i) {
        if (controller->stack[i].id != id) continue;
        for (int32_t j = i; j < top; ++j) controller->stack[j] = controller->stack[j + 1];
        controller->stack[top] = {};
        --top;
    }
    controller->top = top;
}

uint64_t LocomotionStack_NextId() {
    return g_nextEntryId++;
}

F3 Locomotion_TurnHeading(F3 of, float angle) {
    const float length = F3_Length(of);
    if (!(length >= FLT_MIN)) return {0.0f, 0.0f, 0.0f};
    const float heading = std::atan2(of.z, of.x) + angle;
    return F3{std::cos(heading), 0.0f, std::sin(heading)} * length;
}

void SCR_LocomotionParams::OnFirstStart(goSoldier* creature) {
    LocomotionController* controller = BodyCreature().locomotion(creature);
    if (controller == nullptr) return;
    entryId = LocomotionStack_NextId();
    const auto record = ActionRecord_As<ActionLocomotionParams>(Definition());
    pushed = LocomotionStack_Push(controller, entryId, record.Params);
}

void SCR_LocomotionParams::OnStop(goSoldier* creature) {
    LocomotionController* controller = BodyCreature().locomotion(creature);
    if (controller == nullptr || !pushed) return; // a refused push removes nothing
    LocomotionStack_Remove(controller, entryId);
    pushed = false;
}

void SCR_LocomotionOverrideTargetDir::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    LocomotionController* controller = body.locomotion(creature);
    if (controller == nullptr) return;
    const auto record = ActionRecord_As<ActionLocomotionOverrideTargetDir>(Definition());
    const F3 facing = BodyCreature_Facing(creature);
    F3 direction = facing;
    if (record.OverrideTargetDirReference == 0) {
        float angle = Vec_YawBetween(F3_Vec(facing), controller->desiredDirection);
        if (record.Scale > 0.0f) {
            angle *= record.Scale;
        } else {
            const float p = ScriptNode_GetProgress(this);
            if (p < record.FanOutStartPercent) {
                angle = 0.0f;
            } else if (p <= record.FanOutEndPercent && record.FanOutEndPercent > 0.0f) {
                const float f =
                    (p - record.FanOutStartPercent) / (record.FanOutEndPercent - record.FanOutStartPercent);
                // clamp(f, 0, 1); a window of no width (0 / 0) gives the full angle
                angle *= f > 0.0f ? (f < 1.0f ? f : 1.0f) : (f == f ? 0.0f : 1.0f);
            }
            angle = ClampAngle(angle, record.MinAngle * kBodyDegrees, record.MaxAngle * kBodyDegrees);
            const F3 last = F3_Of(lastDirection);
            if (record.AngleDamping < 1.0f && (last.x != 0.0f || last.y != 0.0f || last.z != 0.0f)) {
                const float previous = Vec_YawBetween(F3_Vec(facing), lastDirection);
                const float k = Math_DampFactor(record.AngleDamping, body.frameTime(creature));
                angle = previous + k * (angle - previous);
            }
        }
        direction = Locomotion_TurnHeading(facing, angle);
    }
    if (!F3_Finite(direction)) return;
    SetOverride(controller, F3_Vec(direction));
    lastDirection = controller->overrideDirection;
}

void SCR_LocomotionOverrideTargetDir::OnStop(goSoldier* creature) {
    ClearOverride(BodyCreature().locomotion(creature));
}

void SCR_LocomotionSetQuickTurnDir::OnFirstStart(goSoldier*) {
    quickTurnDir = BodyCreature().quickTurnDirection();
}

void SCR_LocomotionSetQuickTurnDir::OnExecute(goSoldier*) {
    const BodyCreatureFields& body = BodyCreature();
    goSoldier* player = body.player();
    if (player == nullptr) return;
    if (Vec4* desired = body.moveStateDirection(player)) *desired = quickTurnDir;
    if (LocomotionController* controller = body.locomotion(player)) SetOverride(controller, quickTurnDir);
}

void SCR_LocomotionSetQuickTurnDir::OnStop(goSoldier*) {
    const BodyCreatureFields& body = BodyCreature();
    if (goSoldier* player = body.player()) ClearOverride(body.locomotion(player));
}

void SCR_RestrictFacingDir::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    Mat44 camera;
    if (!body.cameraMatrix(&camera)) return;
    Vec4* input = body.moveStateDirection(creature);
    if (input == nullptr) return;
    const auto record = ActionRecord_As<ActionRestrictFacingDir>(Definition());
    const F3 view = F3_Row(camera, 2) * -1.0f;
    const float offset = ClampAngle(Vec_YawBetween(F3_Vec(view), *input), record.MinAngle * kBodyDegrees,
                                    record.MaxAngle * kBodyDegrees);
    const F3 direction = Locomotion_TurnHeading(view, offset);
    if (F3_Finite(direction)) *input = F3_Vec(direction);
}
