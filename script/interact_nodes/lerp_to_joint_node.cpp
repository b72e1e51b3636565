/*
 * Moves the interaction's object towards a creature joint, a little further each tick.
 * OnFirstStart resolves the joints, has the object's bodies suspended and records the start pose;
 * OnExecute recomputes the goal from the joint's current matrix and writes the object's world
 * matrix. The orientation and blend fields carry the progress from one tick to the next. OnStop
 * leaves the pose alone and only settles who keeps the suspended bodies.
 */
#include "script/interact_nodes/lerp_to_joint_node.h"

#include "core/math/mat44_build.h"
#include "script/interact_nodes/interact_node_fields.h"
#include "script/interact_nodes/suspended_bodies.h"

#include <algorithm>
#include <cmath>

float LerpToJoint_Blend(float p, float s, float e, float h) {
    // The blend end is held inside the window, and the width has a floor so that an empty window
    // does not divide by zero. With s 0.2, e 0.8, h 0.6 and p 0.4, w is 0.4, c is 0.5 and the
    // result is 0.5; at p 0.3, c is 0.25 and the result about 0.156.
    const float w = std::max(std::min(std::max(h, s), e) - s, 0.001f);
    const float c = std::clamp((p - s) / w, 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

void SCR_InteractLerpToJoint::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionInteractLerpToJoint>(Definition());
    const InteractNodeFields& f = InteractNodes();
    hidden = false;
    creatureJoint = -1;
    objectJoint = -1;
    creatureId = 0;
    if (creature == nullptr) return;
    creatureId = f.objectId(creature);
    if (block.CreatureJoint_IsNull == 0) {
        const int32_t joint = f.creatureJoint(creature, block.CreatureJoint);
        // An index that does not fit the 16-bit field leaves -1, and OnExecute then does not move
        // the object.
        if (joint >= 0 && joint <= INT16_MAX) creatureJoint = int16_t(joint);
    }
    goGameObject* object = f.interactObject(creature);
    if (object == nullptr) return;
    const int32_t root = block.InteractPhysicsObjectJoint_IsNull == 0
                             ? f.objectJoint(object, block.InteractPhysicsObjectJoint)
                             : -1;
    SuspendedBodies_Take(creature, object, root);
    const int32_t joint = block.InteractJoint_IsNull == 0 ? f.objectJoint(object, block.InteractJoint) : -1;
    if (joint >= 0 && joint <= INT16_MAX) objectJoint = int16_t(joint);
    Mat44 world = Mat44_Identity();
    (void)f.objectWorld(object, &world);
    start = world.r[3];
    orientation = Quat_FromMatrix(world);
    blend = 0.0f;
    // The inverse cancels the object joint's own place in the object, so the joint lands on the
    // goal, not the object's origin. For an unrotated joint 2 units along x, offset shifts by -2.
    // Without a usable object joint it stays the identity and the origin itself lands there.
    offset = Mat44_Identity();
    Mat44 relative;
    if (objectJoint >= 0 && f.objectJointRelative(object, objectJoint, &relative))
        Mat44_InverseAffine(&offset, relative);
}

void SCR_InteractLerpToJoint::OnExecute(goSoldier* creature) {
    const InteractNodeFields& f = InteractNodes();
    goGameObject* object = creature != nullptr ? f.interactObject(creature) : nullptr;
    if (object == nullptr) return;
    const auto block = ActionRecord_As<tActionInteractLerpToJoint>(Definition());
    const float p = ScriptNode_GetProgress(this);
    const float s = On(), e = Off();
    Mat44 joint;
    if (creatureJoint >= 0 && f.creatureJointWorld(creature, creatureJoint, &joint)) {
        Mat44 target;
        Mat44::Mul(offset, target, joint);
        const Quat goal = Quat_FromMatrix(target);
        const float h = block.Arrive_IsNull != 0 ? e : block.Arrive;
        const float c = LerpToJoint_Blend(p, s, e, h);
        // A NaN progress or arrive value passes through the clamps as NaN; skipping the tick keeps
        // it out of the object's matrix and the carried orientation.
        if (std::isfinite(c)) {
            // Position is blended from the fixed start, so c applies directly, even while the
            // joint moves.
            const Vec4 position = Vec4_Add(start, Vec4_Scale(Vec4_Sub(target.r[3], start), c));
            // From the current orientation by the share of the way left: it meets the goal at c = 1.
            const float t = blend < 1.0f ? (c - blend) / (1.0f - blend) : 1.0f;
            // Going from blend 0.25 to c 0.5 covers 0.25 of the remaining 0.75, so t is 1/3. Once
            // blend is 1, t stays 1 and the object follows the joint's rotation exactly.
            Quat q = Quat_Slerp(orientation, goal, Vec4_Splat(t));
            // The result is the next tick's starting point, so it is normalised here to keep
            // rounding errors from building up.
            const float length = std::sqrt(Vec4_GetX(Vec4_Dot4(q.v, q.v)));
            if (length > 0.0f && std::isfinite(length)) q.v = Vec4_Scale(q.v, 1.0f / length);
            Mat44 placed;
            Mat44_FromQuatPos(&placed, q, Vec4_SetW(position, Vec4_Splat(1.0f)));
            f.setObjectWorld(object, placed);
            orientation = q;
            blend = c;
        }
    }
    // Tested apart from the blend, so the object can be hidden even when no creature joint was
    // found. The flag limits it to one call per start.
    if (!hidden && p > e && block.HideOnFinish_IsNull == 0 && block.HideOnFinish != 0) {
        hidden = true;
        f.hideObject(object);
    }
}

void SCR_InteractLerpToJoint::OnStop(goSoldier* creature) {
    // The object stays where the last frame put it; its bodies wait for the interaction's end,
    // unless that end already passed without a word.
    const InteractNodeFields& f = InteractNodes();
    goGameObject* object = creature != nullptr && f.isInteracting(creature) ? f.interactObject(creature) : nullptr;
    // Uses the id stored at the start, so the record is found even with a null creature. A null or
    // different object makes the bodies go back at once; the same object keeps them suspended.
    SuspendedBodies_NodeStopped(creatureId, object);
}
