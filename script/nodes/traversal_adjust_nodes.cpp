/*
 * Turns what a traversal probe found into warp requests, so that a move's own root motion ends at
 * the ledge, the landing or the jump target. The nodes read the probe record through InfoOf, ask
 * TraversalAdjust_PredictMoveEnd where the move would end by itself, and pass the difference to
 * TraversalAdjust_SetTranslationWarp with the time to spread it over. The over and jump nodes
 * carry state from OnFirstStart to OnExecute, where a timer summed from time steps is held against
 * the move's duration until the correction is due.
 */
#include "script/nodes/traversal_adjust_nodes.h"

#include "anim/tree/anm_node.h"
#include "core/math/geometry_segments.h"
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "script/nodes/traversal_creature.h"

#include <algorithm>

namespace traversal_adjust {

const TraversalInfo* InfoOf(goSoldier* creature) {
    return creature != nullptr ? TraversalCreature().traversalInfo(creature) : nullptr;
}

// Zeroes w, so that a normal or a difference of two points brings no stray w into a later sum with
// a position.
Vec4 AsDirection(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 0.0f);
}

// A move rate of 0 (or NaN) would divide the duration away: the clip's own pace then.
float MoveRate(goSoldier* creature, bool activeMove) {
    // The engine's table answers 0 when no move is playing, one of the cases that fall back to 1.
    const float rate = TraversalCreature().moveRate(creature, activeMove);
    return rate != 0.0f && rate == rate ? rate : 1.0f;
}

// Rows z = `z` and y = up: a creature with this basis faces -z.
Mat44 BasisFacing(Vec4 z) {
    Mat44 basis;
    Vec4 up = Vec4_UnitY();
    Mat_OrthoBasisFromZY(&basis, &z, &up);
    return basis;
}

// Weights the three basis rows by x, y and z and leaves the translation row out, so it turns a
// vector without moving it; callers add the origin themselves.
Vec4 Apply(const Mat44& basis, Vec4 v) {
    Vec4 out = Vec4_Scale(basis.r[0], Vec4_GetX(v));
    out = Vec4_Add(out, Vec4_Scale(basis.r[1], Vec4_GetY(v)));
    return Vec4_Add(out, Vec4_Scale(basis.r[2], Vec4_GetZ(v)));
}

} // namespace traversal_adjust

using namespace traversal_adjust;

void SCR_OntoTraversalPositionAdjustment::Adjust(goSoldier* creature) {
    const TraversalInfo* info = InfoOf(creature);
    if (info == nullptr) return;
    const Vec4 facing = Vec4_Neg(AsDirection(info->LedgeNormal));
    // Starts at zero because the prediction adds the clip lengths to what is already there.
    float time = 0.0f;
    const Vec4 displacement =
        TraversalAdjust_PredictMoveEnd(facing, info->LedgePosition, creature, &time, nullptr);
    TraversalAdjust_SetTranslationWarp(creature, AsDirection(displacement), time);
    TraversalAdjust_SetWarpFacing(creature, facing);
}

void SCR_OntoTraversalPositionAdjustment::OnFirstStart(goSoldier* creature) {
    Adjust(creature);
}

void SCR_UpTraversalPositionAdjustment::OnFirstStart(goSoldier* creature) {
    SCR_OntoTraversalPositionAdjustment::Adjust(creature);
}

// Writes no translation warp, and without a probe record requests nothing at all.
void SCR_DownTraversalPositionAdjustment::OnFirstStart(goSoldier* creature) {
    if (const TraversalInfo* info = InfoOf(creature))
        TraversalAdjust_SetWarpFacing(creature, Vec4_Neg(AsDirection(info->LedgeNormal)));
}

void SCR_OverTraversalPositionAdjustment::OnFirstStart(goSoldier* creature) {
    const TraversalInfo* info = InfoOf(creature);
    Mat44 world;
    if (info == nullptr || !TraversalCreature().worldMatrix(creature, &world)) return MarkNodeFinished();
    const auto block = ActionRecord_As<tOverTraversalPositionAdjustment>(Definition());
    timer = 0.0f;
    const Vec4 into = Vec4_Neg(AsDirection(info->LedgeNormal));
    const Vec4 side = Vec4_Set(Vec4_GetZ(into), 0.0f, -Vec4_GetX(into), 0.0f);

    // The target passed here has no effect, as the returned difference is dropped; the call is
    // made for the end point and the duration.
    Vec4 predictedEnd;
    (void)TraversalAdjust_PredictMoveEnd(into, world.r[3], creature, &duration, &predictedEnd);
    // Clip seconds become playing seconds: 1.2 s of clips at rate 1.5 last 0.8 s.
    duration /= MoveRate(creature, true);

    // The joint's and the root-motion joint's mid-move offsets, turned to face the obstacle. A
    // joint the skeleton lacks (or a pose that cannot be sampled) gives zero offsets and only
    // the first correction.
    Vec4 jointWorld, rootWorld;
    const bool sampled =
        TraversalCreature().sampleJoints(creature, 0.5f * duration, block.JointName, &jointWorld, &rootWorld);
    // Begins as a copy of the first matrix, so a failed second read still leaves a placement to
    // work with.
    Mat44 world2 = world;
    (void)TraversalCreature().worldMatrix(creature, &world2);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, world2);
    const Mat44 basis = BasisFacing(AsDirection(info->LedgeNormal));
    const Vec4 origin = world2.r[3];
    Vec4 joint = origin, root = origin;
    if (sampled) {
        // The inverse takes the sampled world point into the creature's own space and the basis
        // turns it out again, which gives the joint's place as if the creature already faced the
        // obstacle.
        joint = Vec4_Add(origin, Apply(basis, Mat44_Transform(Vec4_WithW(jointWorld, 1.0f), inverse)));
        root = Vec4_Add(origin, Apply(basis, Mat44_Transform(Vec4_WithW(rootWorld, 1.0f), inverse)));
    }

    // First correction: the joint onto the ledge line 0.2 m out from the face, over 0.3 s.
    const Vec4 h = Vec4_Sub(info->LedgePosition, Vec4_Scale(into, 0.2f));
    const Vec4 p = Vec4_Set(Vec4_GetX(joint), Vec4_GetY(h), Vec4_GetZ(joint), Vec4_GetW(joint));
    const Vec4 offset = Vec4_Set(HalfToFloat(block.Offset[0]), HalfToFloat(block.Offset[1]),
                                 HalfToFloat(block.Offset[2]), 0.0f);
    // Only the distance along `into` is closed, so the joint keeps its sideways place apart from
    // the offset. With `into` (0, 0, -1), h at z -4.8 and the joint at z -3, the dot product is
    // 1.8 and the target lies at z -4.8.
    const Vec4 target = Vec4_Add(Vec4_Add(p, Vec4_Scale(into, Traversal_Dot3(Vec4_Sub(h, p), into))), offset);
    const Vec4 shift = AsDirection(Vec4_Sub(target, joint));
    TraversalAdjust_SetTranslationWarp(creature, shift, 0.3f);
    TraversalAdjust_SetWarpFacing(creature, into);
    if (!sampled) return MarkNodeFinished();

    // The far side: a box swept back from 1.2 m beyond the ledge point, then the ground below.
    const Vec4 start =
        Vec4_Add(Vec4_Set(Vec4_GetX(h), Vec4_GetY(h) - 0.25f, Vec4_GetZ(h), 1.0f), Vec4_Scale(into, 1.2f));
    // Both ends are measured from h, which is 0.2 m before the ledge point: the sweep runs from
    // 1.0 m past that point to 0.5 m before it, 0.25 m below its height.
    const Vec4 end = Vec4_Sub(start, Vec4_Scale(into, 1.5f));
    Vec4 farHit, groundHit;
    bool found = TraversalCreature().castBox(creature, start, end, 0.1f, &farHit);
    if (found) {
        // The ray starts 0.9 m past the far face, shifted sideways by as much as the root joint is
        // off h, and at ledge height; it reaches 3 m down.
        Vec4 top = Vec4_Add(Vec4_Add(farHit, Vec4_Scale(into, 0.9f)),
                            Vec4_Scale(side, Traversal_Dot3(Vec4_Sub(root, h), side)));
        top = Vec4_Set(Vec4_GetX(top), Vec4_GetY(h), Vec4_GetZ(top), 1.0f);
        found = TraversalCreature().castRay(creature, top, Vec4_Sub(top, Vec4_Set(0.0f, 3.0f, 0.0f, 0.0f)),
                                            &groundHit);
    }
    if (!found) return MarkNodeFinished();
    // The first correction moves the whole path, so its shift belongs to the expected landing;
    // otherwise the second correction would apply it again.
    predictedLanding = Vec4_Add(shift, predictedEnd);
    groundLanding = groundHit;
}

void SCR_OverTraversalPositionAdjustment::OnExecute(goSoldier* creature) {
    timer += TraversalCreature().timeStep(creature);
    // With a duration of 1 s the second warp starts after 0.5 s and is spread over 0.3 s, so it
    // ends at about 0.8 s.
    if (!(timer > 0.5f * duration)) return;
    TraversalAdjust_SetTranslationWarp(creature, AsDirection(Vec4_Sub(groundLanding, predictedLanding)),
                                       0.3f * duration);
    MarkNodeFinished();
}

void SCR_JumpTraversalPositionAdjustment::OnFirstStart(goSoldier*) {
    // Clearing `computed` makes a restarted node work out its displacement and duration afresh.
    skip = 1;
    computed = 0;
    timer = 0.0f;
}

void SCR_JumpTraversalPositionAdjustment::OnExecute(goSoldier* creature) {
    if (skip != 0) {
        skip = 0;
        return;
    }
    const TraversalInfo* info = InfoOf(creature);
    // Without a probe record the node stays unfinished and its timer stands still; the next
    // evaluation tries again.
    if (info == nullptr) return;
    if (computed == 0) {
        computed = 1;
        const Vec4 direction = AsDirection(info->JumpDirection);
        // From the origin, direction (0, 0, -1), distance 4 and height 1 give the target (0, 1,
        // -4).
        const Vec4 target = Vec4_Add(
            Vec4_Add(TraversalCreature_Position(creature), Vec4_Scale(direction, info->JumpDistance)),
            Vec4_Set(0.0f, info->JumpHeight, 0.0f, 0.0f));
        anmNode* node = TraversalCreature().moveAnimNode(creature);
        duration = (node != nullptr ? anmNode_MaxPlayerClipLength(node) : 0.0f) / MoveRate(creature, false);
        // A move without a clip length would fire at once and divide by zero: half a second.
        if (!(duration > 0.0f)) duration = 0.5f;
        float ignored = 0.0f;
        displacement =
            AsDirection(TraversalAdjust_PredictMoveEnd(direction, target, creature, &ignored, nullptr));
        TraversalAdjust_SetWarpFacing(creature, direction);
    }
    const auto block = ActionRecord_As<tJumpTraversalPositionAdjustment>(Definition());
    timer += TraversalCreature().timeStep(creature);
    // With duration 0.8, Start 0.25 and Stop 0.75 this passes once the timer exceeds 0.2; at 0.22
    // the warp gets the remaining 0.6 - 0.22 = 0.38 s.
    if (!(timer / duration > block.Start)) return;
    TraversalAdjust_SetTranslationWarp(creature, displacement, duration * block.Stop - timer);
    MarkNodeFinished();
}
