// The pose drive: entry order from the heaviest body, the pose error, the snap towards the
// target, the velocity rows with their limits and the swing-twist split.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_pose_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

KnmQuat AxisAngle(KnmFloat3 axis, float angle) {
    return KnmQuat_FromAxisAngle(axis, angle);
}

KnmFloat3 Lanes(const KnmQuat& q, float* w) {
    // The aligned store needs a 16-byte boundary. Lanes 0 to 2 hold the vector part and lane 3
    // holds w.
    alignas(16) float v[4];
    _mm_store_ps(v, q.m);
    *w = v[3];
    return {v[0], v[1], v[2]};
}

// Joints and bodies at rest: identity frames, B hangs 1 below A (anchor A at (0, −1, 0)).
struct Rig {
    std::vector<KnmRigidState> states;
    std::vector<KnmJoint> joints;
    std::vector<KnmPoseDriveEntry> entries;

    // Returns an index and not a reference, so adding more bodies does not spoil it. The clear
    // leaves an all-zero orientation, which is no rotation, hence the identity set after it.
    uint32_t Body(KnmFloat3 at) {
        KnmRigidState s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.m_position.m_local = at;
        s.m_orientation = KnmQuat_Identity();
        states.push_back(s);
        return uint32_t(states.size() - 1);
    }
    // The reference is valid only until the next Joint call, which may move the vector. With A at
    // the origin and unrotated, anchor A is (0, -1, 0), and B's anchor is B's own origin, so a B
    // placed there has no anchor error.
    KnmJoint& Joint(uint32_t a, uint32_t b, uint8_t type = kKnmJointPoseDrive, float rate = 1.0f) {
        KnmJoint j;
        std::memset(static_cast<void*>(&j), 0, sizeof j);
        j.m_type = type;
        j.m_anchorA = KnmVector3_Load({0, -1, 0});
        j.m_anchorB = KnmVector3_Load({0, 0, 0});
        j.m_frameA = j.m_frameB = KnmMatrix3_Identity();
        j.m_targetOrientation = KnmQuat_Identity();
        // Every row allows 0.1 either way, and the impulse limit is far too large to clip the
        // values in these tests.
        for (KnmJointConstraint& c : j.m_constraints) {
            c.m_lowerLimit = -0.1f, c.m_upperLimit = 0.1f, c.m_maxImpulse = 1e30f;
        }
        joints.push_back(j);
        entries.push_back({uint32_t(joints.size() - 1), a, b, rate});
        return joints.back();
    }
};

TEST(KnmPoseDrive, EntriesGoBreadthFirstFromTheHeaviestBodyAndAShortBufferIsRefused) {
    std::vector<KnmRigidBody> bodies(8);
    for (KnmRigidBody& b : bodies) b.m_mass = 1.0f;
    bodies[1].m_mass = 5.0f;
    std::vector<KnmPoseDriveEntry> entries = {
        {0, 2, 3, 1}, {1, 5, 6, 1}, {2, 1, 0, 1}, {3, 0, 2, 1}, {4, 1, 4, 1}};
    // Two words, or 8 bytes, per entry: five entries need 40 bytes, so 39 is refused, and the
    // refusal must come before any entry moves.
    std::vector<uint32_t> work(entries.size() * 2);
    const std::vector<KnmPoseDriveEntry> before = entries;
    EXPECT_EQ(KnmPoseDrive_SortEntries(entries.data(), 5, bodies.data(), work.data(), 5 * 8 - 1),
              KNM_ERR_OUT_OF_BUFFER);
    EXPECT_EQ(std::memcmp(entries.data(), before.data(), sizeof(KnmPoseDriveEntry) * 5), 0);
    ASSERT_EQ(KnmPoseDrive_SortEntries(entries.data(), 5, bodies.data(), work.data(), 5 * 8), KNM_OK);
    // In this order the joints link bodies 1-0, 1-4, 0-2, 2-3 and 5-6. Body 1 is the root because
    // of its mass of 5, and the joint out of its reach goes last instead of being dropped.
    const uint32_t joints[5] = {2, 4, 3, 0, 1}; // root 1, then 0 and 4, then 2, then 3; 5-6 unreached
    for (int i = 0; i < 5; ++i) EXPECT_EQ(entries[size_t(i)].m_jointId, joints[i]) << i;
}

TEST(KnmPoseDrive, TheErrorCountsEveryEntryAndNoEntriesGiveNotANumber) {
    Rig rig;
    const uint32_t a = rig.Body({0, 0, 0}), b = rig.Body({0, -1, 0}), c = rig.Body({0, -1, 0});
    rig.Joint(a, b);
    rig.Joint(a, c, kKnmJointBall);
    rig.states[b].m_orientation = AxisAngle({0, 0, 1}, 1.5707964f);
    // The squared angles are summed and divided by the entry count: (1.5708 squared + 0) / 2 is
    // about 1.234. Leaving the ball joint out of the count would give 2.467.
    const float mse =
        KnmPoseDrive_MeanSquaredError(rig.entries.data(), 2, rig.states.data(), rig.joints.data());
    EXPECT_NEAR(mse, 1.5707964f * 1.5707964f / 2.0f, 1e-4f) << "the ball joint's zero error counts";
    const float none =
        KnmPoseDrive_MeanSquaredError(rig.entries.data(), 0, rig.states.data(), rig.joints.data());
    EXPECT_TRUE(std::isnan(none));
    // NaN fails both comparisons, so a threshold test on an empty list is false whichever way
    // round it is written.
    EXPECT_FALSE(none > 0.0f || none <= 0.0f);
}

TEST(KnmPoseDrive, TheSnapMovesByItsRateThroughCellsAndSkipsOtherJoints) {
    Rig rig;
    const uint32_t a = rig.Body({0.5f, 0, 0}), b = rig.Body({0.2f, -1.5f, 0.3f});
    rig.states[a].m_position.m_cell = {1, 0, 0, 0}; // A one cell over in x
    rig.states[a].m_orientation = AxisAngle({0, 1, 0}, 0.4f);
    rig.states[b].m_orientation = AxisAngle({1, 0, 0}, 0.7f);
    rig.Joint(a, b, kKnmJointPoseDrive, 0.0f);
    const std::vector<KnmRigidState> before = rig.states;
    KnmPoseDrive_SnapPose(rig.entries.data(), 1, rig.states.data(), rig.joints.data(), 0.5f);
    EXPECT_EQ(std::memcmp(before.data(), rig.states.data(), sizeof(KnmRigidState) * 2), 0) << "rate 0";

    rig.joints[0].m_type = kKnmJointBall;
    rig.entries[0].m_rate = 2.0f;
    KnmPoseDrive_SnapPose(rig.entries.data(), 1, rig.states.data(), rig.joints.data(), 0.5f);
    EXPECT_EQ(std::memcmp(before.data(), rig.states.data(), sizeof(KnmRigidState) * 2), 0)
        << "not a pose drive";

    rig.joints[0].m_type = kKnmJointPoseDrive;
    KnmPoseDrive_SnapPose(rig.entries.data(), 1, rig.states.data(), rig.joints.data(), 0.5f);
    // h × rate = 1: B takes A's orientation and hangs at anchor A, in its own cell.
    const float cell = float(knmCellSize);
    // Turning (0, -1, 0) about y leaves it unchanged, so B should land 1 below A. A lies in cell 1
    // and B stays in cell 0, hence B's local x is a whole cell larger: 1000.5 with a cell size of
    // 1000. Floats of that size are about 0.00006 apart, which is why x gets the wider tolerance.
    const KnmFloat3 arm =
        KnmFloat3_Store(KnmQuat_Rotate(rig.states[a].m_orientation, KnmVector3_Load({0, -1, 0})).m);
    EXPECT_EQ(rig.states[b].m_position.m_cell.x, 0);
    EXPECT_NEAR(rig.states[b].m_position.m_local.x, cell + 0.5f + arm.x, 1e-3f);
    EXPECT_NEAR(rig.states[b].m_position.m_local.y, arm.y, 1e-5f);
    EXPECT_NEAR(rig.states[b].m_position.m_local.z, arm.z, 1e-5f);
    float wa, wb;
    const KnmFloat3 qa = Lanes(rig.states[a].m_orientation, &wa),
                    qb = Lanes(rig.states[b].m_orientation, &wb);
    // A quaternion and its negative are the same rotation, so only the size of the dot product
    // counts.
    EXPECT_NEAR(std::fabs(qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + wa * wb), 1.0f, 1e-5f);
    EXPECT_NEAR(KnmPoseDrive_MeanSquaredError(rig.entries.data(), 1, rig.states.data(), rig.joints.data()),
                0.0f, 1e-6f);
}

TEST(KnmPoseDrive, LinearRowsHoldTheirLimitsAndAngularRowsPullBackTheTwist) {
    const float h = 0.5f, tau = 1.0f / 30.0f;
    struct Case {
        float aVelocityX; // A's velocity along frame x
        float bOffsetX;   // B's offset from its anchor along x
        float expected;   // B's velocity along x after the drive
    };
    // The offset of 0.2 is 0.1 past the limit. 0.1 / 0.15 is two thirds and 0.5 * 0.1 * 30 is 1.5,
    // so pull is -1. The factor has the form error / (error + 0.05), which weakens the correction
    // as the error shrinks.
    const float pull = -(0.1f / 0.15f) * h * 0.1f / tau; // beyond the upper limit by 0.1
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f},   // inside the limits, moving apart: the row is one-sided, nothing
        {-1.0f, 0.0f, -1.0f}, // inside the limits, closing: B follows
        {0.0f, 0.2f, pull},   // past the upper limit at rest: pulled back by the soft error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bOffsetX);
        // A fresh rig for each case, since the solver writes its result into the states.
        Rig rig;
        const uint32_t a = rig.Body({0, 0, 0}), b = rig.Body({c.bOffsetX, -1, 0});
        rig.states[a].m_linearVelocity = {c.aVelocityX, 0, 0};
        rig.Joint(a, b);
        KnmPoseDrive_SolveVelocity(rig.entries.data(), 1, rig.states.data(), rig.joints.data(), h, tau);
        EXPECT_NEAR(rig.states[b].m_linearVelocity.x, c.expected, 1e-4f);
        EXPECT_EQ(rig.states[a].m_linearVelocity.x, c.aVelocityX) << "only B moves";
    }

    // B twisted about the frame's x by 0.3 with a locked twist row: spun back about x.
    Rig rig;
    const uint32_t a = rig.Body({0, 0, 0}), b = rig.Body({0, -1, 0});
    rig.states[b].m_orientation = AxisAngle({1, 0, 0}, 0.3f);
    KnmJoint& j = rig.Joint(a, b);
    j.m_constraints[3].m_lock = kKnmJointLockFix;
    KnmPoseDrive_SolveVelocity(rig.entries.data(), 1, rig.states.data(), rig.joints.data(), h, tau);
    // A locked row has no free range, so the whole 0.3 counts as error and not just the 0.2 past
    // the limit: 0.3 / 0.35 * 4.5 is about 3.86.
    const float lambda = (0.3f / 0.35f) * h * 0.3f / tau;
    EXPECT_NEAR(rig.states[b].m_angularVelocity.x, -lambda, 1e-3f);
    EXPECT_NEAR(rig.states[b].m_angularVelocity.y, 0.0f, 1e-4f);
}

TEST(KnmPoseDrive, TheAnchorDriveRemovesTheAnchorsRelativeVelocity) {
    Rig rig;
    const uint32_t a = rig.Body({0, 0, 0}), b = rig.Body({0, -1, 0});
    rig.states[a].m_linearVelocity = {0.5f, -2.0f, 1.0f};
    rig.states[a].m_angularVelocity = {0, 0, 1.0f}; // anchor A, 1 below, moves at +x
    rig.Joint(a, b);
    KnmPoseDrive_SolveAnchorVelocity(rig.entries.data(), 1, rig.states.data(), rig.joints.data());
    // A's spin adds (0, 0, 1) × (0, -1, 0) = (1, 0, 0) at the anchor, giving 0.5 + 1 = 1.5. B's
    // anchor is its own origin, so B's linear velocity alone has to match.
    EXPECT_NEAR(rig.states[b].m_linearVelocity.x, 1.5f, 1e-5f);
    EXPECT_NEAR(rig.states[b].m_linearVelocity.y, -2.0f, 1e-5f);
    EXPECT_NEAR(rig.states[b].m_linearVelocity.z, 1.0f, 1e-5f);
    EXPECT_EQ(rig.states[b].m_angularVelocity.z, 0.0f) << "no angular rows";
}

// The twist is the signed turn about x, returned in angles.x; the swing is the size of the tilt of
// the x axis, in angles.y. The last case combines 0.3 about y with 0.2 about x, and the split has
// to give both parts back.
TEST(KnmPoseDrive, SwingAndTwistSplitTheRelativeRotation) {
    struct Case {
        KnmQuat rotation;
        float twist, swing;
    } cases[] = {
        {AxisAngle({1, 0, 0}, 0.5f), 0.5f, 0.0f},
        {AxisAngle({1, 0, 0}, -0.5f), -0.5f, 0.0f},
        {AxisAngle({0, 0, 1}, 0.4f), 0.0f, 0.4f},
        {KnmQuat_Mul(AxisAngle({0, 1, 0}, 0.3f), AxisAngle({1, 0, 0}, 0.2f)), 0.2f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twist * 10 + c.swing);
        KnmFloat3 angles;
        KnmMatrix3 axes;
        const KnmMatrix3 frame = KnmMatrix3_FromQuat(c.rotation);
        KnmSwingTwist(KnmMatrix3_Identity(), frame, &angles, &axes);
        EXPECT_NEAR(angles.x, c.twist, 1e-3f);
        EXPECT_NEAR(angles.y, c.swing, 1e-3f);
        EXPECT_EQ(angles.z, 0.0f);
        // The first axis returned has to be the turned frame's own x, not the fixed frame's; the
        // two differ as soon as there is swing.
        const KnmFloat3 x = KnmFloat3_Store(axes.col[0]), fx = KnmFloat3_Store(frame.col[0]);
        EXPECT_NEAR(KnmFloat3_Dot(x, fx), 1.0f, 1e-6f);
    }
    // A frame turned straight back has no shortest swing; the answer stays finite.
    KnmFloat3 angles;
    KnmMatrix3 axes;
    // A half turn about z sends x to -x, and any axis square to x could carry that swing. The
    // twist depends on which one is taken, so it only has to be finite, while the swing must come
    // out as half a turn.
    KnmSwingTwist(KnmMatrix3_Identity(), KnmMatrix3_FromQuat(AxisAngle({0, 0, 1}, 3.1415927f)), &angles,
                  &axes);
    EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y));
    EXPECT_NEAR(angles.y, 3.1415927f, 1e-3f);
}

} // namespace
