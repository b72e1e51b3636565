/*
 * Gives the sticky bombs and head tracking their access to the game world through two function
 * tables that ScriptObjectServices_Install fills. For head tracking, the gather callback reads the
 * node's creature, joint, parent joint and look target into a HeadTrackFrame, and the write
 * callback puts a joint matrix back on the skeleton. Both look the creature and its skeleton up
 * afresh from the node, so no pointer is kept between them. Gathering may also set the node's
 * finished flag and reset the state's look mode.
 */
#include "app/services/creatures/script_object_services.h"

#include "gameobjects/creatures/combat/anim_effect_tags.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "script/script_node.h"
#include "script/services/head_tracking.h"
#include "script/services/sticky_bomb.h"

namespace {

anmSkeleton* SkeletonOf(goSoldier* creature) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    return object != nullptr ? object->skeleton : nullptr;
}

// Also checks parent indices, so a joint whose parent index falls outside 0 to count - 1 is
// refused before it reaches the matrix calls. With 20 joints, 19 passes and 20 or -1 does not.
bool JointInRange(const anmSkeleton* skeleton, int32_t joint) {
    return skeleton != nullptr && joint >= 0 && joint < anmSkeleton_JointCount(skeleton);
}

} // namespace

const svrClientParm* StickyBombHost_FindEffect(uint64_t key, wadContext** package) {
    return static_cast<const svrClientParm*>(FindEffectTemplate(nullptr, key, package));
}

bool HeadTrackHost_Gather(HeadTrackState* state, goScript* node, HeadTrackFrame* out) {
    goSoldier* creature = ScriptNode_Creature(node);
    if (creature == nullptr) {
        // Nothing to turn any more: the node is done.
        if (node != nullptr) node->flags |= kScriptNodeFinished;
        return false;
    }
    goGameObject* object = creature->gameObject;
    anmSkeleton* skeleton = SkeletonOf(creature);
    const int32_t joint = state->joint;
    if (object == nullptr || !JointInRange(skeleton, joint)) return false;
    const int32_t parent = anmSkeleton_GetJointLinks(skeleton, joint).parent;
    if (!JointInRange(skeleton, parent)) return false;
    out->dt = goGameObject_GetDeltaTime(object);
    // Written as a negated test so that a NaN time step is turned away along with zero and
    // negative ones.
    if (!(out->dt > 0.0f)) return false;
    anmSkeleton_ComputeJointWorldMatrix(skeleton, &out->parentWorld, parent);
    anmSkeleton_GetJointLocalMatrix(skeleton, joint, &out->jointLocal);
    out->hasTarget = false;
    out->targetIsDirection = false;
    const uint8_t mode = state->lookMode;
    Mat44 camera;
    if (mode >= 1 && mode <= 3 && camera_GetCurrentMatrix(&camera)) {
        // Cameras look along their negated z axis.
        if (mode == 1) {
            out->targetIsDirection = true;
            out->targetDirection =
                Vec4_Set(-Vec4_GetX(camera.r[2]), -Vec4_GetY(camera.r[2]), -Vec4_GetZ(camera.r[2]), 0.0f);
        } else {
            out->targetPoint = camera.r[3];
        }
    } else if (mode != 0) {
        // No source for this mode (the player's look point, the camera's weight, no camera):
        // it is spent without a look.
        state->lookMode = 0;
    }
    goCreature* target =
        creature->moveSystem != nullptr ? goCreature::Resolve(creature->moveSystem->target.handle) : nullptr;
    if (target != nullptr && target != creature) {
        out->hasTarget = true;
        // A camera look keeps the target written above, so the aim point is used only in mode 0. A
        // mode just reset to 0 counts here too and falls back to the aim point in the same call.
        if (state->lookMode == 0) {
            AimRequest request;
            request.target = target;
            request.aimer = creature;
            Mat44 aim = Mat44_Identity();
            Creature_GetAimPoint(&aim, &request);
            out->targetPoint = aim.r[3];
        }
    }
    return true;
}

void HeadTrackHost_WriteJoint(HeadTrackState* state, goScript* node, const Mat44& local) {
    anmSkeleton* skeleton = SkeletonOf(ScriptNode_Creature(node));
    if (!JointInRange(skeleton, state->joint)) return;
    // The skeleton marks its world cache dirty with the write.
    anmSkeleton_SetJointLocalMatrix(skeleton, state->joint, local);
}

void ScriptObjectServices_Install() {
    StickyBombServices bombs{};
    bombs.findEffect = &StickyBombHost_FindEffect;
    StickyBomb_Install(&bombs);
    const HeadTrackSources head{&HeadTrackHost_Gather, &HeadTrackHost_WriteJoint};
    HeadTrack_InstallSources(&head);
}
