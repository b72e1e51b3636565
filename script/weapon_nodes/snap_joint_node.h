// "SCR_SnapJoint": while it runs, pulls a child joint (of the creature, its target or one of its
// attachments' objects) onto a parent joint plus an offset, its weight rising over TweenInTime
// from the node's On point and falling over TweenOutTime before its Off point; a bow string on
// the child follows. The snap itself is the pickups' SnapJointController. A node whose joints do
// not resolve at its first start stays inactive. Main thread.
#pragma once

#include "gameplay/pickups/features/snap_joint.h"
#include "script/script_node.h"

/// The snap's weight at node time `time` of a node of `duration` seconds playing at `rate`, its
/// window [on, off] in fractions of the duration: tin / tweenIn while the time since On is below
/// tweenIn, else tout / tweenOut while the time left to Off is below tweenOut, else 1 (times
/// scaled by duration / rate).
float SnapJoint_NodeWeight(float time, float duration, float rate, float on, float off, float tweenIn,
                           float tweenOut);

class SCR_SnapJoint : public ms::script::Helper {
public:
    /// The snap data and both joints; active only when both resolve.
    void OnFirstStart(goSoldier* creature) override;
    /// This tick's weight and the snap.
    void OnExecute(goSoldier* creature) override;

    pickup::SnapJointController snap;
};
