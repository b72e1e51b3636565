// The rig helpers over a five-joint chain of recording bodies: shift weights by kind, steering
// about an axis, the bend's blend and zero angle, the upside-down frame, the flattened end
// joint and the fall time.
#include "core/math/mat44_build.h"
#include "gameplay/pickups/pure/proc_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <cstring>

namespace {

// Keeps in memory whatever the rig helpers write to a body. Position and velocity start at zero,
// so after one call they equal what was applied; the second argument of SetLinearVelocity is
// dropped.
struct Body : ProcRigBody {
    Vec4 position = Vec4_Zero();
    Vec4 velocity = Vec4_Zero();
    Mat44 world = Mat44_Identity();
    Vec4 Position() override { return position; }
    void Translate(Vec4 offset) override { position = Vec4_Add(position, offset); }
    Vec4 LinearVelocity() override { return velocity; }
    void SetLinearVelocity(Vec4 v, float) override { velocity = v; }
    Mat44 WorldMatrix() override { return world; }
};

// 0 root -> 1 (kind 1) -> 2 (kind 8) -> 3 tip (kind 23) -> 4 head (kind 3)
struct Chain {
    // The joints point at the bodies and the rig at the arrays of the same object. A copied Chain
    // would still refer to the original's members, so each test builds its own.
    Body bodies[5];
    ProcRigJoint joints[5];
    int8_t parents[5] = {-1, 0, 1, 2, 3};
    uint8_t childCounts[5] = {1, 1, 1, 1, 0};
    // Indexes childList. The last joint has the index 4, past the end of the list, together with a
    // child count of 0, so it names no entry.
    int8_t firstChild[5] = {0, 1, 2, 3, 4};
    int8_t childList[4] = {1, 2, 3, 4};
    ProcRig rig{};
    Mat44 poses[5];
    Chain() {
        const uint32_t kinds[5] = {0, 1, 8, 23, 3};
        for (int i = 0; i < 5; ++i) {
            joints[i] = {Mat44_Identity(), &bodies[i], kinds[i]};
            // The turn of 0.3 and the height of 1 make it visible whether a helper replaced the
            // rotation, the translation or neither.
            poses[i] = Mat44_RotationY(0.3f);
            poses[i].r[3] = Vec4_Set(0, 1, 0, 1);
        }
        rig = {joints, 5, parents, childCounts, firstChild, childList, 4, 0, 3, 4, -1, -1, -1, -1, -1, -1};
    }
};

// Looks at the first three rows only; the translation in row 3 is free to differ.
bool IsIdentityRotation(const Mat44& m) {
    const Mat44 identity = Mat44_Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(Mat44_Get(m, r, c) - Mat44_Get(identity, r, c)) > 1e-5f) return false;
    return true;
}

TEST(ProcRig, ShiftModeZeroWeighsByKindAndChainModesWalkUp) {
    Chain c;
    // In mode 0 one weight scales both the offset and the velocity: a kind with weight 0.5 moves
    // by 0.5 and gains 2 * 0.5 = 1. The root takes the full amount and kind 3 none.
    ProcRig_ShiftBodies(&c.rig, Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 2, 0, 0), 0, true, 0.1f, 0.5f, 0.25f);
    const float expected[5] = {1.0f, 0.5f, 0.5f, 0.5f, 0.0f}; // root, group A x3, kind 3
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(Vec4_GetX(c.bodies[i].position), expected[i]) << i;
        EXPECT_FLOAT_EQ(Vec4_GetY(c.bodies[i].velocity), 2.0f * expected[i]) << i;
    }
    Chain d;
    // Mode 1 goes from the tip, joint 3, up to the root, so joint 4 is not reached. Here the
    // weight applies to the offset only; the velocity arrives whole.
    ProcRig_ShiftBodies(&d.rig, Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 2, 0, 0), 1, true, 0.1f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(Vec4_GetX(d.bodies[4].position), 0.0f) << "above the tip";
    EXPECT_FLOAT_EQ(Vec4_GetX(d.bodies[3].position), 0.5f);
    EXPECT_FLOAT_EQ(Vec4_GetY(d.bodies[3].velocity), 2.0f) << "unweighted";
    EXPECT_FLOAT_EQ(Vec4_GetX(d.bodies[0].position), 1.0f);
    // Runs on the rig already shifted by 1, so a root still at 1 shows that nothing was added.
    ProcRig_ShiftBodies(&d.rig, Vec4_Set(1, 0, 0, 0), Vec4_Zero(), 2, false, 0.1f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(Vec4_GetX(d.bodies[0].position), 1.0f) << "nothing without apply";
}

TEST(ProcRig, SteeringAboutTheUpAxisIsHorizontal) {
    Chain c;
    // The target is 2 away sideways and 5 up. Removing the part along the axis leaves 2 / 0.5 = 4
    // in x and nothing in y.
    EXPECT_EQ(ProcRig_SteerChain(&c.rig, Vec4_Set(2, 5, 0, 1), Vec4_UnitY(), 0.5f, true), 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FLOAT_EQ(Vec4_GetX(c.bodies[i].velocity), 4.0f);
        EXPECT_FLOAT_EQ(Vec4_GetY(c.bodies[i].velocity), 0.0f);
    }
    EXPECT_FLOAT_EQ(Vec4_GetX(c.bodies[0].velocity), 0.0f) << "the root is not steered";
}

TEST(ProcRig, BendBlendZeroAngleAndParallelAxis) {
    ProcAlignSettings s{};
    s.bendEnabled = true;
    s.headAngle0 = 10.0f;
    s.headAngle1 = 40.0f;
    const Mat44 frame = Mat44_Identity();
    {
        Chain c; // bend 0: the chain's rotations become the identity
        ProcRig_BendChain(c.rig, s, 0.0f, Vec4_Set(0, 0, -1, 0), frame, c.poses);
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(IsIdentityRotation(c.poses[i])) << i;
        EXPECT_FLOAT_EQ(Vec4_GetY(c.poses[1].r[3]), 1.0f) << "translation kept";
        EXPECT_FALSE(IsIdentityRotation(c.poses[0])) << "the root keeps its animated rotation";
    }
    // Blend 0 selects the 10 degree angle and 1 the 40 degree one; 3 must give the same as 1, so
    // larger blends are held at the end.
    for (float blend : {0.0f, 1.0f, 3.0f}) {
        Chain c;
        ProcRig_BendChain(c.rig, s, blend, Vec4_Set(0, 0, -1, 0), frame, c.poses);
        // The axis is y × -z = -x; the head turns about it by its angle relative to the chain.
        const float angle = (blend >= 1.0f ? 40.0f : 10.0f) * 0.017453292f;
        Mat44 expected;
        Mat44_FromAxisAngle(&expected, Vec4_Set(-1, 0, 0, 0), angle);
        // For a turn about the x axis this element carries the sine of the angle, so it checks
        // size and direction of the turn at once.
        EXPECT_NEAR(Mat44_Get(c.poses[4], 1, 2), Mat44_Get(expected, 1, 2), 1e-5f) << blend;
    }
    Chain c;
    const Mat44 before = c.poses[2];
    // A direction parallel to the frame's y has a zero cross product with it and thus gives no
    // bending axis. The pose must come back bit for bit, which is why memcmp is used.
    ProcRig_BendChain(c.rig, s, 0.0f, Vec4_UnitY(), frame, c.poses);
    EXPECT_EQ(std::memcmp(&before, &c.poses[2], sizeof before), 0) << "D along the frame's y";
}

TEST(ProcRig, UpsideDownFrameIsLeftAloneAndAFlatEndJointFallsBackToDown) {
    Chain c;
    c.rig.endJoint1 = 4;
    // The end joint and both limb pairs are assigned so that the upside-down frame, not an absent
    // joint, is what makes the calls below do nothing.
    c.rig.upperLimb1 = 1, c.rig.lowerLimb1 = 2, c.rig.upperLimb2 = 1, c.rig.lowerLimb2 = 2;
    ProcAlignSettings s{};
    // Serves as a marker: 9 turns up in the output only once the template has been copied there.
    // It stays 0 through the upside-down calls and is 9 after the upright one.
    s.outputTemplate.leading = 9;
    ProcPoseOutput out{};
    Mat44 upsideDown = Mat44_RotationX(3.14159265f * 0.75f); // z row points down
    ASSERT_LT(Vec4_GetY(upsideDown.r[2]), 0.0f);
    const Mat44 before = c.poses[4];
    ProcRig_FlattenEndJoints(c.rig, s, upsideDown, &out, c.poses);
    ProcRig_PlaceLimbPairs(c.rig, s, Vec4_UnitX(), Vec4_Zero(), upsideDown, &out, c.poses);
    EXPECT_EQ(std::memcmp(&before, &c.poses[4], sizeof before), 0);
    EXPECT_EQ(out.leading, 0u);

    const Mat44 upright = Mat44_RotationX(-0.5f); // z row tilted up
    ASSERT_GT(Vec4_GetY(upright.r[2]), 0.0f);
    // This y row lies flat and has no vertical part to keep, so the direction falls back to
    // straight down, while the fourth lane, 0.5, must survive.
    c.poses[4].r[1] = Vec4_Set(0, 0, 1, 0.5f);
    ProcRig_FlattenEndJoints(c.rig, s, upright, &out, c.poses);
    const Vec4 x = c.poses[4].r[0], y = c.poses[4].r[1], z = c.poses[4].r[2];
    EXPECT_EQ(Vec4_GetY(y), -1.0f);
    EXPECT_EQ(Vec4_GetW(y), 0.5f);
    EXPECT_EQ(Vec4_GetZ(z), -1.0f);
    // With g = (0, -1, 0) and z = (0, 0, -1) the cross product is (1, 0, 0).
    EXPECT_EQ(Vec4_GetX(x), 1.0f) << "x = g × z";
    EXPECT_EQ(out.leading, 9u);
    EXPECT_EQ(ProcKindWeights_Get(out.weights, 2), 1.0f);
    EXPECT_EQ(ProcKindWeights_Get(out.weights, 5), 1.0f);
    EXPECT_EQ(ProcKindWeights_Get(out.weights, 7), 0.0f) << "kind 7 has no weight";
}

TEST(ProcRig, FallTime) {
    // Half of 9.8 times one second squared is 4.9. Without gravity there is no such time, and the
    // answer is -1.
    EXPECT_NEAR(Ballistic_TimeToFall(4.9f, Vec4_Zero(), -9.8f), 1.0f, 1e-6f);
    EXPECT_EQ(Ballistic_TimeToFall(4.9f, Vec4_Zero(), 0.0f), -1.0f);
    // Falling by -10 means rising by 10, but an upward speed of 1 reaches only 1 / 19.6, about
    // 0.05.
    EXPECT_EQ(Ballistic_TimeToFall(-10.0f, Vec4_Set(0, 1, 0, 0), -9.8f), -1.0f)
        << "never comes down that far";
}

} // namespace
