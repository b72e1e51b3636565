/*
 * Resolves the joints once at the start, then on each tick turns the move's clock into a weight
 * and has the controller apply the snap with it. The control record is read again on each tick for
 * its tween times, so it must outlive the node's run.
 */
#include "script/weapon_nodes/snap_joint_node.h"

#include "framework/schema/schema_types.h"
#include "script/script_support.h"

#include <cmath>

// With duration 2, rate 1, on 0.25 and tweenIn 0.5, time 0.75 gives p = 0.375 and (0.375 - 0.25) x
// 2 = 0.25 since On, so the weight is 0.25 / 0.5 = 0.5.
float SnapJoint_NodeWeight(float time, float duration, float rate, float on, float off, float tweenIn,
                           float tweenOut) {
    const float p = time / std::fmax(duration, 0.001f);
    const float s = duration / std::fmax(rate, 0.01f);
    // fmax: a NaN clock counts as no time at all.
    const float in = std::fmax(p - on, 0.0f) * s;
    // A tweenIn of 0 fails this test, since in is at least 0, so the division never sees a zero.
    if (in < tweenIn) return in / tweenIn;
    const float out = std::fmax(off - p, 0.0f) * s;
    if (out < tweenOut) return out / tweenOut;
    return 1.0f;
}

void SCR_SnapJoint::OnFirstStart(goSoldier* creature) {
    snap = pickup::SnapJointController{};
    snap.owner = ObjectId();
    const auto definition = ActionRecord_As<dc::tActionSnapJoint>(Definition());
    // Package data read in place: only a whole control record is used.
    if (definition.SnapData == nullptr ||
        !ActionRecord_Readable(definition.SnapData, sizeof(dc::tSnapJointControl)))
        return;
    snap.control = definition.SnapData;
    if (creature != nullptr) (void)snap.Resolve(creature);
}

void SCR_SnapJoint::OnExecute(goSoldier* creature) {
    (void)creature;
    if (!snap.resolved || snap.control == nullptr) return;
    const ScriptMove* move = Params().move;
    const float time = move != nullptr ? ScriptClock_GetLocalTime(move->clock) : 0.0f;
    // Without a move the duration is 0, which scales both window times to 0: the weight is 0 as
    // long as TweenInTime is above 0.
    const float duration = move != nullptr ? ScriptClock_GetClipDuration(move->clock) : 0.0f;
    const float rate = move != nullptr ? ScriptClock_GetRate(move->clock) : 1.0f;
    snap.weight = SnapJoint_NodeWeight(time, duration, rate, On(), Off(), snap.control->TweenInTime,
                                       snap.control->TweenOutTime);
    snap.Apply();
}
