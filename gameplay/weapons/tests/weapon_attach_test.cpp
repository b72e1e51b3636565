#include "gameplay/weapons/weapon_attach.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Joints at fixed world positions; what the step writes is kept by joint.
class FixedJoints final : public WeaponAttachJoints {
public:
    Mat44 World(int32_t joint) override {
        Mat44 m = Mat44_Identity();
        m.r[3] = positions[joint];
        return m;
    }
    void SetWorld(int32_t joint, const Mat44& matrix) override { written[joint] = matrix; }
    float WrittenX(int32_t joint) { return Vec4_GetX(written[joint].r[3]); }

    std::map<int32_t, Vec4> positions;
    std::map<int32_t, Mat44> written;
};

constexpr int16_t kTarget = 9;
constexpr float kStep = 0.05f;

// A switch to a joint 1 unit away snaps; 0.5 away it blends over 0.15 s (three 0.05 s steps),
// and a switch back during the blend waits for its end.
TEST(WeaponAttach, ANearSwitchBlendsAndAFarOneSnaps) {
    const struct {
        float distance;
        float firstX; // after the first step on the new joint
    } cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f * (1.0f / 3.0f)}, {0.004f, 0.004f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        FixedJoints joints;
        joints.positions[1] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        joints.positions[2] = Vec4_Set(c.distance, 0.0f, 0.0f, 1.0f);
        WeaponAttachBlend blend;
        WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
        EXPECT_FLOAT_EQ(joints.WrittenX(kTarget), 0.0f);
        WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, kStep);
        EXPECT_NEAR(joints.WrittenX(kTarget), c.firstX, 1e-5f);
    }

    FixedJoints joints;
    joints.positions[1] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    joints.positions[2] = Vec4_Set(0.5f, 0.0f, 0.0f, 1.0f);
    WeaponAttachBlend blend;
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, kStep);
    ASSERT_EQ(blend.blending, 1);
    // Back to joint 1 mid-blend: the blend goes on toward joint 1's placement, no new blend starts.
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    EXPECT_EQ(blend.blending, 1);
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    EXPECT_EQ(blend.blending, 0) << "ended after 0.15 s";
    EXPECT_EQ(blend.lastJoint, 1);
    EXPECT_NEAR(joints.WrittenX(kTarget), 0.0f, 1e-5f);
    WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, 0.15f);
    EXPECT_NEAR(joints.WrittenX(kTarget), 0.5f, 1e-5f) << "a later switch blends again, here in one step";
}

// The blend starts from the old joint's whole placement: its rotation too.
TEST(WeaponAttach, TheBlendStartsAtTheOldJointsRotation) {
    class Turned final : public WeaponAttachJoints {
    public:
        Mat44 World(int32_t joint) override {
            Mat44 m = joint == 1 ? Mat44_RotationY(1.0f) : Mat44_Identity();
            m.r[3] = Vec4_Set(joint == 1 ? 0.0f : 0.2f, 0.0f, 0.0f, 1.0f);
            return m;
        }
        void SetWorld(int32_t, const Mat44& matrix) override { written = matrix; }
        Mat44 written = Mat44_Identity();
    } joints;
    WeaponAttachBlend blend;
    WeaponAttach_UpdateJoint(nullptr, &blend, 1, kTarget, &joints, kStep);
    WeaponAttach_UpdateJoint(nullptr, &blend, 2, kTarget, &joints, 0.0f);
    const Mat44 old = Mat44_RotationY(1.0f);
    for (int row = 0; row < 3; ++row)
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_NEAR(Mat44_Get(joints.written, row, lane), Mat44_Get(old, row, lane), 1e-4f);
    EXPECT_NEAR(Vec4_GetX(joints.written.r[3]), 0.0f, 1e-5f);
}

} // namespace
