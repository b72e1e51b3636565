// The joint look-up by name, links, locals, visibility and the world-matrix write the animation
// module gives the game objects' kinds, over a skeleton with names and matrices of its own.
#include "anim/anm_object_hooks.h"
#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"

#include <gtest/gtest.h>

namespace {

TEST(AnimObjectJoints, JointsAreFoundByNameInOrderAndAWrittenWorldMatrixHolds) {
    // "Hook" and "HOOK" hash alike without regard to case, so joints 1 and 3 share one hash and
    // the look-ups have a duplicate to step through.
    const uint64_t names[] = {StringHash64NoCase("root"), StringHash64NoCase("Hook"),
                              StringHash64NoCase("Arm"), StringHash64NoCase("HOOK")};
    // Two matrices for each of the four joints, a local and a world one.
    Mat44 matrices[8];
    for (Mat44& m : matrices) m = Mat44_Identity();
    anmSkeleton skeleton;
    skeleton.jointCount = 4;
    skeleton.jointNameHashes = names;
    skeleton.matrices = matrices;

    anmObjectJoints_Install(true);
    EXPECT_EQ(anmSkeleton_FindJointByHash(&skeleton, StringHash64NoCase("hook")), 1) << "in any letter case";
    // The search begins after the joint given: from 1 it finds 3, and from 3, the last joint, it
    // answers -1.
    EXPECT_EQ(anmSkeleton_FindNextJointByHash(&skeleton, StringHash64NoCase("hook"), 1), 3);
    EXPECT_EQ(anmSkeleton_FindNextJointByHash(&skeleton, StringHash64NoCase("hook"), 3), -1);
    EXPECT_EQ(anmSkeleton_FindJointByHash(&skeleton, StringHash64NoCase("Missing")), -1);

    Mat44 placed = Mat44_Identity();
    placed.r[3] = Vec4_Set(3, 7, 0, 1);
    // This skeleton is given no hierarchy, so joint 2 has no parent whose transform would have to
    // be taken out of the local.
    anmSkeleton_SetJointWorldMatrix(&skeleton, 2, placed);
    EXPECT_EQ(Vec4_GetY(skeleton.Worlds()[2].r[3]), 7.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(skeleton.Locals()[2].r[3]), 7.0f) << "a root joint's local is its world";
    const uint64_t before = TransformGeneration_Read();
    anmSkeleton_MarkWorldDirty(&skeleton);
    EXPECT_GT(TransformGeneration_Read(), before);

    // Removing the module's functions brings back the default answer, even for a name that was
    // found a moment ago. It also keeps the installed hooks from leaking into other tests.
    anmObjectJoints_Install(false);
    EXPECT_EQ(anmSkeleton_FindJointByHash(&skeleton, StringHash64NoCase("hook")), -1) << "the neutral answer";
}

// A model under a top joint: 0 holds the reference joint 1 (with its child 2) and a later sibling 3.
struct JointTree {
    JointTree() {
        for (Mat44& m : matrices) m = Mat44_Identity();
        // Each joint's local matrix is shifted by its own index along x, so a matrix read back
        // tells which joint it came from.
        for (int j = 0; j < 4; ++j) matrices[j].r[3] = Vec4_Set(float(j), 0, 0, 1);
        skeleton.jointCount = 4;
        // The reference joint is deliberately not joint 0, so that hiding the model can be told
        // apart from hiding the whole tree.
        skeleton.rootJoint = 1;
        skeleton.hierarchy = records;
        skeleton.matrices = matrices;
        skeleton.visibility = visibility;
        skeleton.owner = &object;
        object.skeleton = &skeleton;
        anmObjectJoints_Install(true);
    }
    ~JointTree() {
        anmObjectJoints_Install(false);
        // Members are destroyed in reverse order, the skeleton before the object, so the object
        // must not still point at it.
        object.skeleton = nullptr;
    }
    bool Shown(int32_t j) const {
        // Both the joint's own bit and the chain bit are needed; either one cleared hides the
        // joint.
        return (anmSkeleton_GetJointVisibility(&skeleton, j) & kAnmJointShownBits) == kAnmJointShownBits;
    }
    // After the leading zero come first child, next sibling and parent, with -1 for none: joint 1
    // has child 2, sibling 3 and parent 0.
    const anmJointRecord records[4] = {{0, 1, -1, -1}, {0, 2, 3, 0}, {0, -1, -1, 1}, {0, -1, -1, 0}};
    // Bit 0 is the joint's own visibility and bit 1 that of the chain above it. The 0x40 bit
    // belongs to neither and has to survive: hiding turns 0x43 into 0x42 or 0x41.
    uint8_t visibility[4] = {0x43, 0x43, 0x43, 0x43};
    Mat44 matrices[8];
    goGameObject object{nullptr, nullptr, nullptr};
    anmSkeleton skeleton;
};

TEST(AnimObjectJoints, HidingTheSkeletonHidesTheReferenceJointsSubtreeAndShowingBringsItBackStale) {
    JointTree t;
    goGameObject_HideSkeleton(&t.object);
    EXPECT_EQ(t.visibility[1], 0x42) << "the reference joint's own bit";
    EXPECT_EQ(t.visibility[2], 0x41) << "its child loses the chain bit";
    EXPECT_TRUE(t.Shown(0));
    EXPECT_TRUE(t.Shown(3)) << "a sibling outside the model root stays";
    EXPECT_FALSE(t.Shown(1));
    EXPECT_FALSE(t.Shown(2));

    const uint64_t before = TransformGeneration_Read();
    goGameObject_ShowSkeleton(&t.object);
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(t.Shown(j)) << j;
    EXPECT_GT(TransformGeneration_Read(), before) << "a root back in view has stale world matrices";

    // A hidden joint keeps its subtree hidden when an ancestor's chain is propagated again.
    anmSkeleton_SetJointOwnVisibility(&t.skeleton, 2, false);
    EXPECT_EQ(t.visibility[2], 0x42) << "only the own bit: propagation is the caller's";
    // Starts at the top, where all is visible, and must not overwrite joint 2's cleared own bit on
    // its way down.
    anmSkeleton_PropagateJointVisibility(&t.skeleton, 0);
    EXPECT_FALSE(t.Shown(2));
    EXPECT_TRUE(t.Shown(1));

    // The flag hides the skeleton as a whole, whatever the joints' own bits say.
    t.skeleton.flags |= kAnmSkeletonJointsDisabled;
    EXPECT_TRUE(anmSkeleton_IsHidden(&t.skeleton));
}

TEST(AnimObjectJoints, LinksLocalsAndTheReferenceJointComeFromTheSkeletonAndJointsOutsideAnswerNone) {
    JointTree t;
    const anmJointLinks links = anmSkeleton_GetJointLinks(&t.skeleton, 1);
    EXPECT_EQ(links.parent, 0);
    EXPECT_EQ(links.firstChild, 2);
    EXPECT_EQ(links.nextSibling, 3);
    EXPECT_EQ(anmSkeleton_GetReferenceJoint(&t.skeleton), 1);
    Mat44 local;
    anmSkeleton_GetJointLocalMatrix(&t.skeleton, 2, &local);
    EXPECT_EQ(Vec4_GetX(local.r[3]), 2.0f);
    EXPECT_EQ(anmSkeleton_GetLocalMatrices(&t.skeleton), t.matrices) << "written in place";
    EXPECT_FALSE(anmSkeleton_IsHidden(&t.skeleton));

    // The nearest indices outside on both sides: one before the first joint and one past the last
    // of four.
    for (const int32_t outside : {-1, 4}) {
        const anmJointLinks none = anmSkeleton_GetJointLinks(&t.skeleton, outside);
        EXPECT_EQ(none.parent, -1);
        EXPECT_EQ(none.firstChild, -1);
        EXPECT_EQ(none.nextSibling, -1);
        EXPECT_EQ(anmSkeleton_GetJointVisibility(&t.skeleton, outside), 0);
        anmSkeleton_SetJointOwnVisibility(&t.skeleton, outside, false);
        // The matrix still holds joint 2's shift of 2 on the first pass, so reading 0 proves that
        // the call writes identity instead of leaving its output alone.
        anmSkeleton_GetJointLocalMatrix(&t.skeleton, outside, &local);
        EXPECT_EQ(Vec4_GetX(local.r[3]), 0.0f) << "identity";
    }
    for (const uint8_t v : t.visibility) EXPECT_EQ(v, 0x43) << "nothing written outside";
    // A reference joint equal to the joint count is out of range and is answered with -1, not
    // passed on as an index.
    t.skeleton.rootJoint = 4;
    EXPECT_EQ(anmSkeleton_GetReferenceJoint(&t.skeleton), -1);
}

} // namespace
