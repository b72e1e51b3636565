// The pin between two bodies: a body pinned to a moving one follows it through the world's step
// and is left behind once released; the record's limits, its move to new frames, its collision
// flag and the world forgetting the joint with a body.
#include "engine/physics/physics_pin.h"

#include "engine/physics/tests/physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using physics::PhysicsPin;
using physics::PhysicsWorld;
using physicstest::PhysicsTest;
using physicstest::TestWorld;

constexpr float kStep = 1.0f / 60.0f;

using PhysicsPinTest = PhysicsTest;

Mat44 PhysicsPinAt(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

// The world point of a point in a body's space.
Vec4 WorldOf(TestWorld& t, uint32_t body, Vec4 local) {
    return Mat44_Transform(Vec4_SetW(local, Vec4_Splat(1.0f)), PhysicsPin::BodyWorldMatrix(t.handle(), body));
}

float Gap(TestWorld& t, const PhysicsPin& pin) {
    const Vec4 d = Vec4_Sub(WorldOf(t, pin.bodyA, pin.frameA.r[3]), WorldOf(t, pin.bodyB, pin.frameB.r[3]));
    return std::sqrt(Vec4_GetX(Vec4_Dot3(d, d)));
}

// A weapon's body pinned half way to a creature's body that is driven sideways keeps its anchor
// on the creature's and travels with it; released, it keeps its own course when the creature
// turns back.
TEST_F(PhysicsPinTest, APinnedBodyFollowsItsPartnerUntilReleased) {
    TestWorld t({4, 500, 2, 256, 2, 0});
    const uint32_t creature = t.AddBox({0, 0, 0}, 0.1f);
    const uint32_t weapon = t.AddBox({0, 1, 0}, 0.1f);
    PhysicsPin pin;
    pin.limits[0] = 0.34906587f;
    pin.limits[1] = 0.2617994f;
    pin.SetFromWorld(PhysicsPinAt(0, 0.5f, 0), PhysicsPin::BodyWorldMatrix(t.handle(), weapon),
                     PhysicsPin::BodyWorldMatrix(t.handle(), creature));
    ASSERT_TRUE(pin.Create(t.handle(), weapon, creature));
    EXPECT_EQ(t.world().NumJoints(), 1u);
    const auto drive = [&](float vx, int steps) {
        for (int i = 0; i < steps; ++i) {
            t.RigidState(creature).m_linearVelocity = {vx, 0, 0};
            PhysicsWorld::Step(t.handle(), kStep, 2);
        }
    };
    drive(3.0f, 60);
    EXPECT_GT(t.RigidState(creature).GetWorldPosition().x, 2.0f);
    EXPECT_GT(t.RigidState(weapon).GetWorldPosition().x, 2.0f) << "the weapon came along";
    EXPECT_LT(Gap(t, pin), 0.05f);

    pin.Release();
    EXPECT_FALSE(pin.HasJoint());
    EXPECT_EQ(t.world().NumJoints(), 0u);
    const float released = t.RigidState(weapon).GetWorldPosition().x;
    drive(-3.0f, 30);
    EXPECT_GT(t.RigidState(weapon).GetWorldPosition().x, released) << "no longer pulled back";
    EXPECT_GT(Gap(t, pin), 1.0f);
    pin.Release(); // nothing held: nothing to do
}

// The cone limits reach the joint (the wider swing first, the twist free past a half turn); a
// record assigned to a held pin moves its joint; the collision flag keeps the two bodies a
// non-contact pair while pinned; a pin refuses one body twice or a missing one, and a body
// leaving the world takes the joint with it.
TEST_F(PhysicsPinTest, TheRecordShapesTheJointAndTheWorldCanTakeItAway) {
    TestWorld t({4, 500, 2, 256, 2, 0});
    const uint32_t a = t.AddBox({0, 0, 0}, 0.1f);
    const uint32_t b = t.AddBox({0, 1, 0}, 0.1f);
    PhysicsPin pin;
    pin.limits[0] = 0.2617994f;
    pin.limits[1] = 0.34906587f;
    pin.disableCollision = 1;
    pin.frameB = PhysicsPinAt(0, -0.5f, 0);
    EXPECT_FALSE(pin.Create(t.handle(), a, a));
    EXPECT_FALSE(pin.Create(t.handle(), a, 3));
    ASSERT_TRUE(pin.Create(t.handle(), a, b));
    const KnmJoint& joint = t.world().Joint(static_cast<uint32_t>(pin.jointId));
    EXPECT_EQ(joint.m_type, kKnmJointShoulder);
    EXPECT_FLOAT_EQ(joint.m_constraints[4].m_upperLimit, 0.34906587f);
    EXPECT_FLOAT_EQ(joint.m_constraints[5].m_upperLimit, 0.2617994f);
    EXPECT_EQ(joint.m_constraints[3].m_lock, kKnmJointLockFree);
    EXPECT_TRUE(PhysicsWorld::HasNonContactPair(t.handle(), a, b));

    PhysicsPin moved;
    moved.frameA = PhysicsPinAt(0, 0.25f, 0);
    moved.frameB = PhysicsPinAt(0, -0.75f, 0);
    moved.limits[2] = moved.limits[3] = 0.5f;
    pin.Assign(moved);
    EXPECT_EQ(t.world().NumJoints(), 1u);
    EXPECT_FLOAT_EQ(KnmFloat3_Store(joint.m_anchorA.m).y, 0.25f);
    EXPECT_FLOAT_EQ(KnmFloat3_Store(joint.m_anchorB.m).y, -0.75f);
    EXPECT_EQ(joint.m_constraints[3].m_lock, kKnmJointLockLimit);
    EXPECT_FALSE(PhysicsWorld::HasNonContactPair(t.handle(), a, b)) << "the copied flag lets them collide";

    PhysicsWorld::RemoveBody(t.handle(), b);
    EXPECT_FALSE(pin.HasJoint());
    EXPECT_EQ(t.world().NumJoints(), 0u);
}

} // namespace
