/*
 * Moves, turns and animates a creature, or stops its moves, from the parameters in each node's
 * definition record. Work goes through the NodeCreature(), BodyCreature() and ScriptCreatures()
 * tables, and null creatures or missing state are skipped. The impulse and redirect nodes act once
 * at the start and share SetFacingOverride, while the turning node works on every execution. Nodes
 * that call MarkNodeFinished do so even when they had nothing to act on.
 */
#include "script/nodes/motion_nodes.h"

#include "core/memory/frame_allocator.h"
#include "core/reflection/half_float.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_instance.h"
#include "script/nodes/body/body_creature.h"
#include "script/nodes/node_creature.h"
#include "script/services/aim_redirect.h"

#include <cmath>

namespace {

constexpr float kMotionPi = 3.14159265f;
constexpr float kMotionTwoPi = 6.28318531f;

// Writes a complete request, stamped with the current frame number; a later call overwrites the
// earlier one, whatever its kind. Does nothing when the creature has no override record.
void SetFacingOverride(goSoldier* creature, float yaw, int32_t kind) {
    FacingOverride* facing = NodeCreature().facingOverride(creature);
    if (facing == nullptr) return;
    facing->yaw = yaw;
    facing->flags |= kFacingOverrideSet;
    facing->blend = 0.0f;
    facing->kind = kind;
    facing->frame = FrameRegion_FrameNumber();
}

} // namespace

// Shifts by pi, removes whole turns and shifts back. For 4.0 the shifted value is 7.142, one turn
// is removed, and the result is -2.283. Using floor rather than truncation makes negative angles
// work too.
float MotionNodes_WrapAngle(float angle) {
    const float shifted = angle + kMotionPi;
    return shifted - kMotionTwoPi * std::floor(shifted / kMotionTwoPi) - kMotionPi;
}

// Yaw 0 looks along -Z: the direction (0, -1) gives atan2(0, 1) = 0, and (1, 0) gives -pi/2.
float MotionNodes_FacingYaw(float x, float z) {
    return MotionNodes_WrapAngle(std::atan2(-x, -z));
}

void SCR_ApplyImpulse::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<ActionApplyImpulse>(Definition());
    const float x = HalfToFloat(record.Impulse[0]);
    const float y = HalfToFloat(record.Impulse[1]);
    const float z = HalfToFloat(record.Impulse[2]);
    const BodyCreatureFields& body = BodyCreature();
    Mat44 world;
    // Without a world matrix the impulse is applied along the world axes.
    F3 back = body.worldMatrix(creature, &world) ? F3_Row(world, 2) : F3{0.0f, 0.0f, 1.0f};
    goSoldier* target = nullptr;
    if (record.FaceOverride == kIFOFaceTarget) target = body.targetCreature(creature);
    if (record.FaceOverride == kIFOFaceLastAttacker) target = body.lastAttacker(creature);
    if (target != nullptr) {
        F3 away = BodyCreature_Position(creature) - BodyCreature_Position(target);
        // Flattened so that a height difference neither tilts the push nor changes the yaw.
        away.y = 0.0f;
        back = F3_Normalised(away);
        // atan2(d.x, d.z) is the facing yaw of -d: the creature looks at its target.
        SetFacingOverride(creature, MotionNodes_WrapAngle(std::atan2(back.x, back.z)),
                          kFacingOverrideImpulse);
    }
    // Horizontal vector at a right angle to back: (0, 0, 1) gives (1, 0, 0). With a target at the
    // origin and the creature at (0, 0, 5), back is (0, 0, 1), so an impulse of (0, 0, 2) pushes
    // it away from the target by 2 times the scale.
    const F3 right{back.z, 0.0f, -back.x};
    const F3 up{0.0f, 1.0f, 0.0f};
    const F3 impulse = (right * x + up * y + back * z) * body.impulseScale(creature);
    // A NaN or infinite half or duration of the data would poison the creature's motion.
    if (!F3_Finite(impulse) || !std::isfinite(record.Duration)) return;
    body.applyImpulse(creature, F3_Vec(impulse), record.Duration, false);
}

void SCR_InterestingTargetRedirect::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const BodyCreatureFields& body = BodyCreature();
    F3 e = F3_Normalised(F3_Of(body.velocity(creature)));
    const float m = F3_Dot(BodyCreature_Facing(creature), e);
    // The negated comparison also returns when m is NaN. The absolute value lets movement straight
    // backwards through.
    if (!(std::fabs(m) >= 0.866f)) return; // more than 30 degrees off the facing axis
    const bool backwards = m < 0.0f;
    const auto record = ActionRecord_As<ActionInterestingTargetRedirect>(Definition());
    // With an angle of 0 the facing simply follows the line of movement.
    if (record.InterestingTargetRedirectionAngle != 0.0f)
        e = F3_Of(ms::script::FindInterestingTargetDirection(
            F3_Vec(BodyCreature_Position(creature), 1.0f), F3_Vec(e), body.controllerHandle(creature),
            record.InterestingTargetRedirectionAngle, record.InterestingTargetRedirectionMinimumDistance,
            record.InterestingTargetRedirectionMaximumDistance));
    // Flipped so that a creature moving backwards keeps its back to the movement: facing -Z and
    // moving along +Z, it gets the direction -Z and yaw 0.
    if (backwards) e = e * -1.0f;
    SetFacingOverride(creature, MotionNodes_FacingYaw(e.x, e.z), kFacingOverrideTargetRedirect);
}

void SCR_TurnOnSpot::OnExecute(goSoldier* creature) {
    if (creature == nullptr) return;
    const NodeCreatureFields& fields = NodeCreature();
    const NodeMoveState* state = fields.moveState(creature);
    if (state == nullptr) return;
    const Vec4 direction = state->desired[state->alternate != 0 ? 1 : 0];
    ms::goSoldier_TurnTowards(creature, direction, fields.turnTuning(creature) * 0.45f);
    // For unit vectors 0.95 is about 18 degrees; once that close, the animation's turn value is
    // reset.
    if (F3_Dot(BodyCreature_Facing(creature), F3_Of(direction)) > 0.95f)
        if (int32_t* turn = fields.animTurn(creature)) *turn = 0;
}

void SCR_ClearVelocity::OnExecute(goSoldier* creature) {
    if (creature != nullptr) NodeCreature().stopMotion(creature);
    MarkNodeFinished();
}

void SCR_CancelMove::OnExecute(goSoldier* creature) {
    ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    // The result is dropped on purpose: the node finishes whether or not a move of that name was
    // running.
    if (system != nullptr) (void)system->StopMoveByName(ActionRecord_As<ActionCancelMove>(Definition()).Name);
    MarkNodeFinished();
}

void SCR_CancelAllReplaceMoves::OnExecute(goSoldier* creature) {
    // The walk spares the base move (a synchronised part) and moves flagged kFDontCancel.
    ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    if (system != nullptr) ms::MoveInstanceList::StopCancellable(system);
    MarkNodeFinished();
}

void SCR_PlayReplace::OnFirstStart(goSoldier* creature) {
    if (creature != nullptr) {
        const auto record = ActionRecord_As<ActionPlayReplace>(Definition());
        NodeCreature().playAnimation(creature, record.AnimName, record.TweenTime);
    }
    MarkNodeFinished();
}

void SCR_PlayReplace::OnStop(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<ActionPlayReplace>(Definition());
    // Looked up by name at the stop; a negative index means there is no such animation, and
    // nothing is played.
    const int32_t index = NodeCreature().findAnimation(creature, record.AnimName);
    if (index >= 0) NodeCreature().playAnimationIndex(creature, index, record.TweenTime, false);
}

// Reads the other node's record as ActionPlayReplace, so other must be a node of this type.
bool SCR_PlayReplace::CanReplace(HelperBase* other) {
    return other != nullptr && ActionRecord_As<ActionPlayReplace>(other->Definition()).AnimName ==
                                   ActionRecord_As<ActionPlayReplace>(Definition()).AnimName;
}
