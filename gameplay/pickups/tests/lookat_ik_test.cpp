// The look-at stage over the IK kit's layer and a creature double: target drops behind, the
// limits, the neck's zone and snap, the weight's first step, the paused game, the lean
// compensation switch and the kit's control word; and the nested enable of the look-at.
#include "gameplay/pickups/lookat_ik.h"
#include "shim/humanik/test_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <xmmintrin.h>

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;
constexpr uint64_t kTarget = 0x1001; // bit 0: an object

// Stands in for a creature: a test sets a field, and the stage gets it back through the virtual
// call. The two counters record calls whose effect would not otherwise show. With the identity
// world matrix the creature faces -z, so the default target point is five units straight ahead.
struct CreatureDouble : LookAtCreature {
    LookAtParams params{};
    LookAtSoldierTuning soldier{};
    Mat44 world = Mat44_Identity();
    Mat44 headJoint = Mat44_Identity();
    Vec4 moveOffset = Vec4_Zero();
    Vec4 targetPoint = Vec4_Set(0, 0, -5, 1);
    float timeGroup0 = 1.0f / 30.0f;
    bool hasHeadJoint = true;
    int updatedHeadReads = 0;
    int easeOutRestores = 0;

    bool IsDeadOrDying() override { return false; }
    void QueryParams(LookAtParams* out) override { *out = params; }
    Mat44 RootJointWorldMatrix() override { return world; }
    Mat44 WorldMatrix() override { return world; }
    Vec4 MoveOffset() override { return moveOffset; }
    const LookAtSoldierTuning* Soldier() override { return &soldier; }
    Mat44 HeadJointWorldMatrix() override { return headJoint; }
    // The matrix is written even when hasHeadJoint is false, so a caller has to go by the returned
    // bool and not by what it finds in out.
    bool UpdatedHeadJointWorldMatrix(Mat44* out) override {
        ++updatedHeadReads;
        *out = headJoint;
        return hasHeadJoint;
    }
    float TimeGroup0Step() override { return timeGroup0; }
    void RestoreEntryEaseOut() override { ++easeOutRestores; }
    bool ResolveTarget(uint64_t) override { return true; }
    int32_t TargetHeadJoint(uint64_t) override { return 3; }
    Mat44 TargetJointWorldMatrix(uint64_t, int32_t) override {
        Mat44 m = Mat44_Identity();
        m.r[3] = targetPoint;
        return m;
    }
    bool TargetCollisionCentre(uint64_t, Vec4*) override { return false; }
};

struct RigFixture : ::testing::Test {
    CreatureDouble creature;
    LookAtRig rig{};
    void SetUp() override {
        ASSERT_TRUE(LookAtRig_CreateKit(&rig));
        rig.frameTime = 1.0f / 30.0f;
        float* t = creature.params.tuning;
        t[kLookAtMaxHeadLeftTurnAngle] = t[kLookAtMaxHeadRightTurnAngle] = 120.0f;
        t[kLookAtMaxHeadTiltFwdAngle] = t[kLookAtMaxHeadTiltBackAngle] = 45.0f;
        t[kLookAtEaseInSpeed] = t[kLookAtEaseOutSpeed] = 1.0f;
        t[kLookAtNeckMaxAngularVel] = 0.2f;
        t[kLookAtNeckAngularAccel] = 0.05f;
        t[kLookAtHeadInfluence] = t[kLookAtChestInfluence] = 1.0f;
        creature.soldier.HeadLookAtInfluenceFactor = creature.soldier.ChestLookAtInfluenceFactor = 1.0f;
        creature.soldier.UprightHeadTrack = true;
        creature.params.TargetObject = kTarget;
    }
    void TearDown() override { LookAtRig_DestroyKit(&rig); }
    // Places the target on a circle around the origin at height 0. Yaw 0 gives (0, 0, -5) and yaw
    // 90 gives (-5, 0, 0), which is the creature's left.
    void LookToward(float yawDegrees, float distance = 5.0f) { // positive: to the left
        creature.targetPoint =
            Vec4_Set(-std::sin(yawDegrees * kDeg) * distance, 0, -std::cos(yawDegrees * kDeg) * distance, 1);
    }
    // The order matters: the target point has to be refreshed before the solve, which would
    // otherwise work from the point of the previous frame. The result tells whether this frame was
    // solved.
    bool Frame() {
        LookAt_UpdateTargetPoint(&rig, &creature);
        return LookAt_SolveIK(&rig, &creature);
    }
    Quat HeadEffector() {
        float q[4];
        humanik::GetEffectorRotation(rig.effectors, humanik::HeadEffector, q);
        return {Vec4_Load(q)};
    }
};

TEST_F(RigFixture, TargetBehindIsDroppedUnlessForcedAndStill) {
    const struct {
        bool forced;
        float moving;
        bool solves;
    } cases[] = {{false, 0.0f, false}, {true, 0.0f, true}, {true, 1.0f, false}};
    for (const auto& c : cases) {
        // Clears the weight left by the row before; otherwise a dropped target would ease out from
        // it instead of starting at zero.
        LookAt_ResetState(&rig.lookAt);
        LookToward(180.0f);
        creature.params.ForcedObjectSet = c.forced;
        creature.moveOffset = Vec4_Set(c.moving, 0, 0, 0);
        EXPECT_EQ(Frame(), c.solves) << c.forced << " " << c.moving;
        EXPECT_EQ(rig.lookAt.Weight > 0.0f, c.solves);
    }
    // A look that goes behind eases out, and its end restores the entry's ease-out speed.
    LookAt_ResetState(&rig.lookAt);
    creature.params.ForcedObjectSet = false;
    LookToward(0.0f);
    ASSERT_TRUE(Frame());
    LookToward(170.0f);
    // One frame of easing in leaves a weight of only 0.2 / 15, about 0.013, so a single frame of
    // easing out is enough to bring it to zero and reach the restore.
    EXPECT_FALSE(Frame());
    EXPECT_EQ(rig.lookAt.Weight, 0.0f);
    EXPECT_EQ(creature.easeOutRestores, 1);
}

TEST_F(RigFixture, FirstWeightStepIsAFifthOfAFifteenth) {
    LookToward(0.0f);
    ASSERT_TRUE(Frame());
    EXPECT_FLOAT_EQ(rig.lookAt.Weight, 0.2f / 15.0f);
    rig.paused = true; // the rig's pause holds the weight
    ASSERT_TRUE(Frame());
    EXPECT_FLOAT_EQ(rig.lookAt.Weight, 0.2f / 15.0f);
}

// The wanted yaw is clamped first and the offset added after. 110 is within the limit of 120 but
// stops at 89; 90 stops at the limit of 70 and then gains 30, giving 100, beyond the cap. -60 is
// to the right, where the fixture's limit of 120 applies and nothing is cut.
TEST_F(RigFixture, YawLimitsCapAt89AndTheOffsetAddsPastThem) {
    const struct {
        float target, limit, offset, wantYawDegrees;
    } cases[] = {
        {110.0f, 120.0f, 0.0f, 89.0f}, {90.0f, 70.0f, 30.0f, 100.0f}, {-60.0f, 120.0f, 0.0f, -60.0f}};
    for (const auto& c : cases) {
        LookAt_ResetState(&rig.lookAt);
        LookToward(c.target);
        creature.params.tuning[kLookAtMaxHeadLeftTurnAngle] = c.limit;
        creature.params.tuning[kLookAtTargetAngleOffset] = c.offset;
        ASSERT_TRUE(Frame());
        EXPECT_NEAR(rig.lookAt.TargetYaw / kDeg, c.wantYawDegrees, 1e-3f) << c.target;
    }
}

TEST_F(RigFixture, NeckAcceleratesOutsideTheZoneSpeedsInProportionInsideAndSnaps) {
    LookToward(0.0f);
    ASSERT_TRUE(Frame()); // the look starts: angles 0
    const float maxVel = creature.params.tuning[kLookAtNeckMaxAngularVel];
    // At 26 degrees the neck takes one acceleration step from rest, 0.05. At 24 degrees it is
    // inside the zone and the speed follows the error: 24 degrees are 0.4189 radians, times
    // 2.291831 is 0.96, times the maximum of 0.2 is 0.192.
    const struct {
        float yawDegrees; // current yaw; the wanted yaw is 0
        float velocity;   // expected after the step
    } cases[] = {{26.0f, 0.05f}, {24.0f, 24.0f * kDeg * 2.291831f * maxVel}};
    for (const auto& c : cases) {
        rig.lookAt.Yaw = -c.yawDegrees * kDeg; // to the right: the error is positive
        rig.lookAt.YawVelocity = 0.0f;
        rig.lookAt.YawZoneSpeed = 0.0f;
        LookToward(0.0f);
        ASSERT_TRUE(Frame());
        EXPECT_NEAR(rig.lookAt.YawVelocity, c.velocity, 1e-4f) << c.yawDegrees;
    }
    // Within 0.01 on the same side: the angle snaps, the velocity is kept.
    LookToward(20.0f);
    rig.lookAt.Yaw = 20.0f * kDeg - 0.005f;
    rig.lookAt.YawVelocity = 0.07f;
    ASSERT_TRUE(Frame());
    EXPECT_FLOAT_EQ(rig.lookAt.Yaw, rig.lookAt.TargetYaw);
    EXPECT_FLOAT_EQ(rig.lookAt.YawVelocity, 0.07f);
}

TEST_F(RigFixture, PausedGameKeepsWritingTheLastRotationsAndInfluences) {
    LookToward(30.0f);
    // Twenty frames turn the neck and build up the weight, so the held pose differs from the rest
    // pose and a reset during the pause would be noticed.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Frame());
    const Quat before = HeadEffector();
    const float headInfluence = rig.lookAt.SavedHeadInfluence;
    const float yaw = rig.lookAt.Yaw;
    creature.timeGroup0 = 0.0f;
    // Input is changed on purpose during the pause: an influence worked out again would drop to 0,
    // and a neck still moving would turn toward -40. Of the values checked below, TargetYaw alone
    // follows the new target.
    creature.params.tuning[kLookAtHeadInfluence] = 0.0f;
    LookToward(-40.0f);
    ASSERT_TRUE(Frame());
    const Quat after = HeadEffector();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Vec4_GetLane(after.v, i), Vec4_GetLane(before.v, i));
    EXPECT_EQ(rig.lookAt.HeadInfluence, headInfluence);
    EXPECT_EQ(rig.lookAt.Yaw, yaw);
    EXPECT_NEAR(rig.lookAt.TargetYaw, -40.0f * kDeg, 1e-4f);
    EXPECT_EQ(humanik::test::View(rig.effectors).solveCount, 21);
}

TEST_F(RigFixture, UprightHeadTrackSkipsTheLeanAndAMissingHeadJointSkipsItToo) {
    LookToward(0.0f);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(creature.updatedHeadReads, 0);
    creature.soldier.UprightHeadTrack = false;
    // The head leans toward the facing: its y axis tilted forward.
    creature.headJoint.r[1] = Vec4_Set(0, std::cos(0.5f), -std::sin(0.5f), 0);
    creature.params.tuning[kLookAtHeadPitchDamping] = 0.0f;
    const float pitchBefore = rig.lookAt.TargetPitch;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(creature.updatedHeadReads, 1);
    // The y axis is tilted by 0.5 radians, but the expected pitch is -atan(0.4794), about -0.447,
    // because the lean enters as a sine before the arctangent is taken.
    EXPECT_NEAR(rig.lookAt.TargetPitch, -std::atan(std::sin(0.5f)), 1e-4f)
        << "a head leaning toward the facing lowers the look";
    // The double still hands out the tilted matrix, so the pitch can return to its old value only
    // if the false result is respected.
    creature.hasHeadJoint = false;
    ASSERT_TRUE(Frame());
    EXPECT_NEAR(rig.lookAt.TargetPitch, pitchBefore, 1e-5f);
}

TEST_F(RigFixture, KitSeesItsControlWordAndTheCallersComesBack) {
    const uint32_t before = _mm_getcsr();
    LookToward(10.0f);
    ASSERT_TRUE(Frame());
    // The whole SSE control register is compared, sticky exception flags included, so the stage
    // has to bring back the saved word and not just its mode bits.
    EXPECT_EQ(_mm_getcsr(), before);
    const humanik::test::EffectorSetView view = humanik::test::View(rig.effectors);
    using namespace humanik::test;
    for (CallKind kind : {kEffectorRead, kEffectorWrite, kMaskWrite, kWeightWrite, kSolve}) {
        EXPECT_GT(view.calls[kind], 0) << kind;
        EXPECT_EQ(view.controlWord[kind], humanik::kKitControlWord) << kind;
    }
    EXPECT_EQ(view.mask, 0x6018u);
    // The weights in the kit's channel order.
    const float w = rig.lookAt.Weight;
    EXPECT_FLOAT_EQ(humanik::GetEffectorWeight(rig.effectors, humanik::ChestEndEffector, 0), w);
    // Channels 1 and 3 of the head share one unit of weight: what the first gains with the look,
    // the other gives up.
    EXPECT_FLOAT_EQ(humanik::GetEffectorWeight(rig.effectors, humanik::HeadEffector, 1),
                    rig.lookAt.HeadInfluence * w);
    EXPECT_FLOAT_EQ(humanik::GetEffectorWeight(rig.effectors, humanik::HeadEffector, 3),
                    1.0f - rig.lookAt.HeadInfluence * w);
    EXPECT_EQ(humanik::GetEffectorWeight(rig.effectors, humanik::HipsEffector, 3), 1.0f);
}

TEST(LookAtEnable, NestedEnablesApplyTheFirstOverridesAndTheLastDisableReloads) {
    LookAtSoldierTuning soldier{};
    soldier.MaxHeadLeftTurnAngle = 60.0f;
    soldier.EaseOutSpeed = 2.0f;
    LookAtEntryTuning entry{};
    LookAtEntry_LoadTuning(&entry, soldier);
    LookAtOverride first[kLookAtTuningCount], second[kLookAtTuningCount];
    // The 1 marks an override as null. Its value is 0, so applying it by mistake would turn the
    // ease-out speed of 2 into 0.
    for (LookAtOverride& o : first) o = {0.0f, 1, {}};
    for (LookAtOverride& o : second) o = {0.0f, 1, {}};
    first[kLookAtMaxHeadLeftTurnAngle] = {80.0f, 0, {}};
    second[kLookAtMaxHeadLeftTurnAngle] = {10.0f, 0, {}};
    int32_t counter = 0;
    LookAtEntry_Enable(&counter, &entry, first);
    LookAtEntry_Enable(&counter, &entry, second);
    EXPECT_TRUE(entry.enabled);
    EXPECT_EQ(entry.tuning[kLookAtMaxHeadLeftTurnAngle], 80.0f) << "only the first enable overrides";
    EXPECT_EQ(entry.tuning[kLookAtEaseOutSpeed], 2.0f) << "a null override keeps the value";
    // Two enables need two disables: the first takes the counter from 2 to 1 and leaves the look
    // on, the second reaches 0, switches it off and loads 60 back from the soldier tuning.
    LookAtEntry_Disable(&counter, &entry, &soldier);
    EXPECT_TRUE(entry.enabled);
    LookAtEntry_Disable(&counter, &entry, &soldier);
    EXPECT_FALSE(entry.enabled);
    EXPECT_EQ(entry.tuning[kLookAtMaxHeadLeftTurnAngle], 60.0f);
    // One disable too many leaves the counter at 0. A negative count would make the next enable
    // miss its turn as the first one.
    LookAtEntry_Disable(&counter, &entry, &soldier);
    EXPECT_EQ(counter, 0);
}

} // namespace
