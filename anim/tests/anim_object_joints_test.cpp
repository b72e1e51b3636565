// The joint look-up by name and the world-matrix write the animation module gives the game
// objects' kinds, over a skeleton with names and matrices of its own.
#include "anim/anm_object_hooks.h"
#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"

#include <gtest/gtest.h>

namespace {

TEST(AnimObjectJoints, JointsAreFoundByNameInOrderAndAWrittenWorldMatrixHolds) {
    const uint64_t names[] = {StringHash64NoCase("root"), StringHash64NoCase("Hook"),
                              StringHash64NoCase("Arm"), StringHash64NoCase("HOOK")};
    Mat44 matrices[8];
    for (Mat44& m : matrices) m = Mat44_Identity();
    anmSkeleton skeleton;
    skeleton.jointCount = 4;
    skeleton.jointNameHashes = names;
    skeleton.matrices = matrices;

    anmObjectJoints_Install(true);
    EXPECT_EQ(anmSkeleton_FindJointByHash(&skeleton, StringHash64NoCase("hook")), 1) << "in any letter case";
    EXPECT_EQ(anmSkeleton_FindNextJointByHash(&skeleton, StringHash64NoCase("hook"), 1), 3);
    EXPECT_EQ(anmSkeleton_FindNextJointByHash(&skeleton, StringHash64NoCase("hook"), 3), -1);
    EXPECT_EQ(anmSkeleton_FindJointByHash(&skeleton, StringHash64NoCase("Missing")), -1);

    Mat44 placed = Mat44_Identity();
    placed.r[3] = Vec4_Set(3, 7, 0, 1);
    anmSkeleton_SetJointWorldMatrix(&skeleton, 2, placed);
    EXPECT_EQ(Vec4_GetY(skeleton.Worlds()[2].r[3]), 7.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(skeleton.Locals()[2].r[3]), 7.0f) << "a root joint's local is its world";
    const uint64_t before = TransformGeneration_Read();
    anmSkeleton_MarkWorldDirty(&skeleton);
    EXPECT_GT(TransformGeneration_Read(), before);

    anmObjectJoints_Install(false);
    EXPECT_EQ(anmSkeleton_FindJointByHash(&skeleton, StringHash64NoCase("hook")), -1) << "the neutral answer";
}

} // namespace
