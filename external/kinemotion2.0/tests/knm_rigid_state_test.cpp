// Single-body motion: integration, external forces with their speed caps, the velocity changes
// towards a target, and the move-toward, cell and sleep helpers.
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

KnmRigidState Active() {
    KnmRigidState s;
    s.Reset();
    s.m_flags = 0;
    return s;
}

KnmRigidBody Body(float mass, float inertia) {
    KnmRigidBody b = {};
    b.m_mass = mass;
    b.m_inertia = KnmMatrix3_FromColumns({inertia, 0, 0}, {0, inertia, 0}, {0, 0, inertia});
    return b;
}

float W(const KnmQuat& q, int lane) {
    return knm::Lane(q.m, lane);
}

TEST(KnmRigidStateTest, ResetWritesTheDefaults) {
    KnmRigidState s;
    std::memset(static_cast<void*>(&s), 0xAB, sizeof(s));
    s.Reset();
    EXPECT_EQ(s.m_flags, 0x4C);
    EXPECT_EQ(s.m_motionType, kKnmMotionTypeActive);
    EXPECT_EQ(s.m_categoryBits, 0xFFFFFFFFu);
    EXPECT_EQ(s.m_groupIds[0], -1);
    EXPECT_EQ(s.m_angularDamping, 0.99f);
    EXPECT_EQ(s.m_maxLinearVelocity, 340.0f);
    EXPECT_EQ(s.m_maxAngularVelocity, 188.49556f);
    EXPECT_EQ(s.m_position.m_cell.x, 0);
    EXPECT_EQ(W(s.m_orientation, 3), 1.0f);
    EXPECT_EQ(s.m_owner, nullptr);
    EXPECT_EQ(s.m_treeIndex, 0);
}

TEST(KnmRigidStateTest, IntegrationMovesOnlyAwakeMovableStates) {
    const struct {
        uint8_t type;
        bool asleep;
        bool moves;
    } cases[] = {
        {kKnmMotionTypeFixed, false, false},   {kKnmMotionTypeActive, false, true},
        {kKnmMotionTypeKeyframe, false, true}, {kKnmMotionTypeActive2, false, true},
        {kKnmMotionTypeFixed2, false, false},  {kKnmMotionTypeActive, true, false},
    };
    for (const auto& c : cases) {
        KnmRigidState s = Active();
        s.m_motionType = c.type;
        if (c.asleep) s.m_flags |= kKnmStateFlagSleeping;
        s.m_linearVelocity = {1, 2, 3};
        s.m_angularVelocity = {0, 0, 1};
        s.Integrate(0.5f);
        EXPECT_EQ(s.m_position.m_local.z, c.moves ? 1.5f : 0.0f) << int(c.type) << c.asleep;
        EXPECT_EQ(W(s.m_orientation, 3) < 1.0f, c.moves) << int(c.type) << c.asleep;
    }
}

TEST(KnmRigidStateTest, TheTurnUsesTheVelocitiesBeforeDamping) {
    KnmRigidState s = Active();
    s.m_angularVelocity = {0, 0, 2};
    s.m_linearVelocity = {4, 0, 0};
    s.m_linearDamping = 0.0f;
    s.m_angularDamping = 0.5f;
    s.Integrate(0.25f);
    // A turn of |ω|·dt = 0.5 rad about z, then the damped velocities.
    EXPECT_NEAR(W(s.m_orientation, 2), std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(W(s.m_orientation, 3), std::cos(0.25f), 1e-6f);
    EXPECT_EQ(s.m_position.m_local.x, 1.0f);
    EXPECT_EQ(s.m_linearVelocity.x, 0.0f);
    EXPECT_EQ(s.m_angularVelocity.z, 1.0f);
}

TEST(KnmRigidStateTest, ASpinOfExactlyTheThresholdTakesTheFirstOrderStep) {
    KnmRigidState s = Active();
    s.m_angularVelocity = {1e-6f, 0, 0};
    s.Integrate(1000.0f);
    // normalise(q + ½·dt·(ω, 0) ⊗ q) with q the identity: (0.0005, 0, 0, 1) normalised.
    const float n = std::sqrt(0.0005f * 0.0005f + 1.0f);
    EXPECT_EQ(W(s.m_orientation, 0), 0.0005f / n);
    // Just above it the exact rotation: sin(0.0005) over the same cos, within rounding.
    KnmRigidState t = Active();
    t.m_angularVelocity = {1.0001e-6f, 0, 0};
    t.Integrate(1000.0f);
    EXPECT_NEAR(W(t.m_orientation, 0), std::sin(0.00050005f), 1e-9f);
}

TEST(KnmRigidStateTest, ExternalForcesRespectTypesMassAndSpeedCaps) {
    // Capped at the maximum speed exactly, in the new direction.
    KnmRigidState s = Active();
    s.m_maxLinearVelocity = 10.0f;
    s.m_linearVelocity = {0, 5, 0};
    const KnmRigidBody body = Body(2.0f, 1.0f);
    s.ApplyExternalForce(body, {400, 0, 0}, {0, 0, 0}, 0.1f); // +20 along x
    EXPECT_NEAR(KnmFloat3_Length(s.m_linearVelocity), 10.0f, 1e-5f);
    EXPECT_NEAR(s.m_linearVelocity.y / s.m_linearVelocity.x, 5.0f / 20.0f, 1e-6f);

    // A keyframe body and a sleeping one take no force; a massless one no change at all.
    for (const uint8_t type : {kKnmMotionTypeKeyframe, kKnmMotionTypeFixed}) {
        KnmRigidState k = Active();
        k.m_motionType = type;
        k.ApplyExternalForce(body, {1, 1, 1}, {1, 1, 1}, 1.0f);
        EXPECT_EQ(k.m_linearVelocity.x, 0.0f);
        EXPECT_EQ(k.m_angularVelocity.x, 0.0f);
    }
    KnmRigidState asleep = Active();
    asleep.m_flags = kKnmStateFlagSleeping;
    asleep.ApplyExternalForce(body, {1, 1, 1}, {1, 1, 1}, 1.0f);
    EXPECT_EQ(asleep.m_linearVelocity.y, 0.0f);
    KnmRigidState massless = Active();
    massless.ApplyExternalForce(Body(0.0f, 1.0f), {5, 5, 5}, {5, 5, 5}, 1.0f);
    EXPECT_EQ(KnmFloat3_LengthSq(massless.m_linearVelocity), 0.0f);
    EXPECT_EQ(KnmFloat3_LengthSq(massless.m_angularVelocity), 0.0f);

    // A lock on y stops the turn about the body's y axis; torque about x still acts.
    KnmRigidBody locked = Body(1.0f, 2.0f);
    locked.m_flags = 0x2;
    KnmRigidState l = Active();
    l.ApplyExternalForce(locked, {0, 0, 0}, {2, 4, 0}, 1.0f);
    EXPECT_EQ(l.m_angularVelocity.y, 0.0f);
    EXPECT_EQ(l.m_angularVelocity.x, 1.0f);
}

TEST(KnmRigidStateTest, InverseInertiaClearsLockedAxesAndMasslessBodies) {
    KnmRigidBody b = Body(1.0f, 4.0f);
    b.m_flags = 0x5;
    const KnmMatrix3 inv = b.GetInverseInertia();
    EXPECT_EQ(knm::Lane(inv.col[0], 0), 0.0f);
    EXPECT_EQ(knm::Lane(inv.col[1], 1), 0.25f);
    EXPECT_EQ(knm::Lane(inv.col[2], 2), 0.0f);
    for (const float mass : {0.0f, std::nanf("")}) {
        const KnmMatrix3 zero = Body(mass, 4.0f).GetInverseInertia();
        EXPECT_EQ(knm::Lane(zero.col[1], 1), 0.0f) << mass;
    }
}

TEST(KnmRigidStateTest, VelocityChangesReachTheTargetThroughTheMassOrNothing) {
    KnmRigidState s = Active();
    s.m_linearVelocity = {1, 0, 0};
    s.m_angularVelocity = {0, 1, 0};
    s.m_pad2 = 0x3F800000; // the fourth word rides along in lane 3
    const KnmRigidBody body = Body(2.0f, 3.0f);
    const KnmVector4 dv = KnmComputeLinearVelocityChange(s, body, {0, 3, 4});
    EXPECT_NEAR(knm::Lane(dv.m, 0), -1.0f, 1e-6f);
    EXPECT_NEAR(knm::Lane(dv.m, 1), 3.0f, 1e-6f);
    EXPECT_NEAR(knm::Lane(dv.m, 2), 4.0f, 1e-6f);
    EXPECT_EQ(knm::Lane(dv.m, 3), 1.0f);
    const KnmFloat3 dw = KnmComputeAngularVelocityChange(s, body, {2, 0, 0});
    EXPECT_NEAR(dw.x, 2.0f, 1e-6f);
    EXPECT_NEAR(dw.y, -1.0f, 1e-6f);
    // The one-axis form changes only along the target: (0, 1, 0) − v projected on it.
    const KnmVector4 one = KnmComputeLinearVelocityChange1D(s, body, {0, 1, 0});
    EXPECT_EQ(knm::Lane(one.m, 0), 0.0f);
    EXPECT_NEAR(knm::Lane(one.m, 1), 1.0f, 1e-6f);

    // No target, a massless or locked body, or a body that takes no forces: no change.
    EXPECT_EQ(knm::Lane(KnmComputeLinearVelocityChange(s, body, {1e-9f, 0, 0}).m, 0), 0.0f);
    EXPECT_EQ(knm::Lane(KnmComputeLinearVelocityChange(s, Body(0.0f, 1.0f), {0, 5, 0}).m, 1), 0.0f);
    KnmRigidBody locked = Body(1.0f, 1.0f);
    locked.m_flags = 0x7;
    const KnmFloat3 none = KnmComputeAngularVelocityChange(s, locked, {0, 0, 5});
    EXPECT_EQ(KnmFloat3_LengthSq(none), 0.0f);
    KnmRigidState keyframe = s;
    keyframe.m_motionType = kKnmMotionTypeKeyframe;
    EXPECT_EQ(KnmComputeAngularVelocityChange1D(keyframe, body, {0, 0, 5}).z, 0.0f);
}

TEST(KnmRigidStateTest, MoveTowardSetsVelocitiesForOneStep) {
    KnmRigidState s = Active();
    s.m_position.m_local = {10, 0, 0};
    KnmCellPoint target = {};
    target.m_cell = {1, 0, 0, 0};
    target.m_local = {10, 0, 0};
    s.MovePosition(target, 0.5f);
    EXPECT_EQ(s.m_linearVelocity.x, 1000.0f / 0.5f);
    s.m_linearVelocity = {7, 7, 7};
    s.MovePosition(target, 0.0f);
    EXPECT_EQ(s.m_linearVelocity.x, 7.0f);

    // A quarter turn about z in 0.5 s; the negated current orientation is no turn at all.
    const KnmQuat quarter = KnmQuat_FromAxisAngle({0, 0, 1}, 1.5707964f);
    s.MoveOrientation(quarter, 0.5f);
    EXPECT_NEAR(s.m_angularVelocity.z, 3.1415927f, 1e-5f);
    EXPECT_NEAR(s.m_angularVelocity.x, 0.0f, 1e-6f);
    s.MoveOrientation({knm::Neg(s.m_orientation.m)}, 0.5f);
    EXPECT_EQ(KnmFloat3_LengthSq(s.m_angularVelocity), 0.0f);
    // No step, or a fixed body: unchanged, never a NaN from acos.
    s.m_angularVelocity = {1, 2, 3};
    for (const float dt : {0.0f, -1.0f}) {
        s.MoveOrientation(quarter, dt);
        EXPECT_EQ(s.m_angularVelocity.y, 2.0f) << dt;
    }
    KnmRigidState fixed = s;
    fixed.m_motionType = kKnmMotionTypeFixed;
    fixed.MoveOrientation(quarter, 1.0f);
    EXPECT_EQ(fixed.m_angularVelocity.z, 3.0f);
    // A target a rounding step away from the orientation: finite.
    const KnmQuat almost = {knm::Set(0, 0, 1e-8f, 1)};
    s.MoveOrientation(almost, 1.0f / 60);
    EXPECT_TRUE(std::isfinite(s.m_angularVelocity.z));
}

TEST(KnmRigidStateTest, NormalizeCellMovesWholeCells) {
    knmCellSize = 1000;
    knmInvCellSize = 0.001f;
    KnmRigidState s = Active();
    s.m_position.m_local = {-0.5f, 2500.0f, 999.0f};
    s.NormalizeCell();
    EXPECT_EQ(s.m_position.m_cell.x, -1);
    EXPECT_EQ(s.m_position.m_local.x, 999.5f);
    EXPECT_EQ(s.m_position.m_cell.y, 2);
    EXPECT_EQ(s.m_position.m_local.y, 500.0f);
    EXPECT_EQ(s.m_position.m_cell.z, 0);
    EXPECT_EQ(s.m_position.m_local.z, 999.0f);
    // A local offset with no cell count to move (NaN) stays as it is.
    s.m_position.m_local.x = std::nanf("");
    s.NormalizeCell();
    EXPECT_EQ(s.m_position.m_cell.x, -1);
}

TEST(KnmRigidStateTest, SleepNeedsAMovableBodyThatMaySleep) {
    const struct {
        uint8_t type, flags;
        bool sleeps;
    } cases[] = {
        {kKnmMotionTypeActive, kKnmStateFlagMaySleep, true},
        {kKnmMotionTypeKeyframe, kKnmStateFlagMaySleep, true},
        {kKnmMotionTypeActive, 0, false},
        {kKnmMotionTypeFixed, kKnmStateFlagMaySleep, false},
        {kKnmMotionTypeFixed2, kKnmStateFlagMaySleep, false},
    };
    for (const auto& c : cases) {
        KnmRigidState s = Active();
        s.m_motionType = c.type;
        s.m_flags = c.flags;
        s.m_sleepCount = 9;
        s.Sleep();
        EXPECT_EQ(s.IsSleeping(), c.sleeps) << int(c.type) << " " << int(c.flags);
        EXPECT_EQ(s.m_sleepCount, c.sleeps ? 0 : 9);
    }
}

TEST(KnmRigidStateTest, AxisAngleOfAQuaternion) {
    float angle;
    KnmFloat3 axis;
    KnmQuat_ToAxisAngle(KnmQuat_FromAxisAngle({0, 1, 0}, 1.0f), &angle, &axis);
    EXPECT_NEAR(angle, 1.0f, 1e-6f);
    EXPECT_NEAR(axis.y, 1.0f, 1e-6f);
    KnmQuat_ToAxisAngle(KnmQuat_FromAxisAngle({0, 1, 0}, 0.001f), &angle, &axis);
    EXPECT_EQ(angle, 0.0f); // |w| ≥ 0.99999
    EXPECT_EQ(axis.x, 1.0f);
}

} // namespace
