/*
 * Drives a joint's scale through a small state machine of phase and elapsed time. OnFirstStart
 * picks the object, finds the joint and stores its rest matrix; OnExecute advances the clock and
 * computes a scale, which Apply writes on top of that rest matrix. A joint of -1 means the setup
 * failed and turns the later calls into no-ops.
 */
#include "script/interact_nodes/scale_collision_node.h"

#include "script/interact_nodes/interact_node_fields.h"

#include <algorithm>
#include <cmath>

float ScaleCollision_Ease(float d) {
    // Halfway through, at d 0.5, the result is already about 0.917, since 0.11 / 0.6 is about
    // 0.183.
    return 1.1f - 0.11f / (std::clamp(d, 0.0f, 1.0f) + 0.1f);
}

void SCR_ScaleCollision::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionScaleCollision>(Definition());
    joint = -1;
    phase = 0;
    elapsed = 0.0f;
    // NaN and negative phase times become the floor too.
    duration = block.TimeToHold > 0.001f ? block.TimeToHold : 0.001f;
    // An infinite time passes the comparison above, yet its phase would never end.
    if (!std::isfinite(duration)) duration = 0.001f;
    const InteractNodeFields& f = InteractNodes();
    objectId = creature != nullptr ? f.objectId(creature) : 0;
    // When the weapon is not held, the id stays the creature's own and the joint is looked up
    // there.
    if (creature != nullptr && block.AttachmentName != 0)
        if (const uint64_t weapon = f.heldWeaponObject(creature, block.AttachmentName)) objectId = weapon;
    if (objectId == 0) return;
    const int32_t found = f.findJoint(objectId, block.ScaleJointName);
    if (found < 0 || found > INT16_MAX) return;
    Mat44 local;
    if (!f.jointLocal(objectId, found, &local)) return;
    // Removing any scale already on the joint makes the block's scales absolute, so repeated runs
    // do not compound.
    Mat44_Orthonormalize(&rest, local);
    // Set last, so each failed step above leaves -1.
    joint = int16_t(found);
}

void SCR_ScaleCollision::OnExecute(goSoldier* creature) {
    if (joint < 0) return;
    const auto block = ActionRecord_As<tActionScaleCollision>(Definition());
    const float dt = creature != nullptr ? InteractNodes().timeStep(creature) : 0.0f;
    if (std::isfinite(dt) && dt > 0.0f) elapsed += dt;
    const float d = std::min(elapsed / duration, 1.0f);
    const float e = ScaleCollision_Ease(d);
    const bool phaseOver = elapsed >= duration;
    // The value for phase 3, which is written again on each tick until the node ends.
    float scale = block.EndScale;
    switch (phase) {
    case 0: {
        const float t = block.EaseType == 1 || block.EaseType == 3 ? e : d;
        scale = block.StartScale + (block.HoldScale - block.StartScale) * std::clamp(t, 0.0f, 1.0f);
        break;
    }
    case 1:
        scale = block.HoldScale;
        break;
    case 2: {
        const float t = block.EaseType == 2 || block.EaseType == 3 ? e : d;
        scale = block.HoldScale + (block.EndScale - block.HoldScale) * std::clamp(t, 0.0f, 1.0f);
        break;
    }
    default:
        break;
    }
    // The phase advances after its scale is computed, so its last tick still writes the full end
    // value. Time left over is dropped: with a duration of 1, elapsed 0.95 and a step of 0.1, d is
    // capped at 1 and the next phase starts from 0.
    if (phase < 3 && phaseOver) {
        ++phase;
        elapsed = 0.0f;
    }
    Apply(scale);
}

void SCR_ScaleCollision::OnDeactivate(goSoldier*) {
    // Covers a node stopped in mid-phase, which would otherwise leave an intermediate scale.
    if (joint >= 0) Apply(ActionRecord_As<tActionScaleCollision>(Definition()).EndScale);
}

void SCR_ScaleCollision::Apply(float scale) const {
    // Rest rotation times the scale, translation kept: no jump for a joint whose rest is not
    // the identity.
    Mat44 local = rest;
    // Scales the three axis rows only and puts back each row's w, which the multiplication would
    // change too.
    for (int i = 0; i < 3; ++i) local.r[i] = Vec4_SetW(Vec4_Scale(rest.r[i], scale), Vec4_SplatW(rest.r[i]));
    InteractNodes().setJointLocal(objectId, joint, local);
}
