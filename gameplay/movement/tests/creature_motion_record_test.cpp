/*
 * Runs a CreatureMotionRecord through its frame with no physics solve in between. PrepareFrame and
 * ComputeVelocity fill a MotionFrameBlock, the wanted velocity is taken as if nothing stood in the
 * way, and Update hands it back to the record. Record and block live in the fixture, so what one
 * frame leaves in the header, the state bits or the air state is the input of the next. The tests
 * set header fields by hand, run one or more frames and read the header, the block or the motion.
 * The last test calls Motion_TurnSignal alone with plain vectors and needs no record.
 */
#include "gameplay/movement/creature_motion_record.h"

#include "framework/schema/schema.h"
#include "gameplay/movement/motion_params.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The record keeps pointers to override_ and, in some tests, to a partner. override_ is declared
// before record, so it is destroyed after it.
class MotionRecordTest : public testing::Test {
protected:
    void SetUp() override {
        dc::InstallSchema();
        CreatureMotionParams_InitDefaults(&override_);
        // The record gets a pointer, so a test may still write to override_ after SetUp and have
        // the next PrepareFrame see it, as the impulse test does with gravity.
        record.sources.finalOverride = &override_;
        record.Attach(nullptr);
        record.ResetToPose(MotionYaw_Rotation(0.0f, Vec4_Set(1, 0, 2, 1)));
    }
    /// One whole frame without a solve: the frame's wanted velocity becomes the resolved one.
    MotionUpdateInput Frame(float dt) {
        // The order is fixed: ComputeVelocity works on the frame that PrepareFrame has just
        // filled. The returned input points into block, so it has to go to Update before the next
        // call of Frame overwrites that block.
        record.PrepareFrame(&block.frame, &block.result, dt, true);
        record.ComputeVelocity(dt, true, nullptr, &block.frame, &block.result);
        MotionUpdateInput in;
        // Plain integration stands in for the solve: from z 2 at 20 m/s, a frame of 0.05 s ends at
        // z 3.
        in.position = Vec4_Add(block.result.position, Vec4_Scale(block.result.velocity, dt));
        in.velocity = block.result.velocity;
        in.yaw = block.result.yaw;
        in.frame = &block.frame;
        return in;
    }

    dc::tMotionParams override_{};
    CreatureMotionRecord record;
    MotionFrameBlock block;
};

TEST_F(MotionRecordTest, AttachAndDetachFollowTheHeaderRules) {
    EXPECT_NE(record.header.flags & kMotionFlagEnabled, 0);
    EXPECT_NE(record.stateBits & kMotionRecordUpright, 0) << "a pose reset stands the record upright";
    EXPECT_FLOAT_EQ(Vec4_GetZ(record.motion.position), 2.0f);
    EXPECT_EQ(record.header.parentJoint, -1);
    record.owned = 1;
    record.header.mode = kMotionModeMoveToPoint;
    // This assignment wipes the enabled bit on purpose: the flags expected below can then come
    // from Detach setting them, not from leaving them alone.
    record.header.flags = kMotionFlagVerticalOnly;
    record.Detach();
    EXPECT_EQ(record.header.mode, 0);
    EXPECT_EQ(record.header.modeRequest, 2) << "the request owner is told to clear the upright bit";
    EXPECT_EQ(record.header.flags, kMotionFlagEnabled | kMotionFlagRegistered);
    EXPECT_EQ(record.owned, 0);
    EXPECT_EQ(record.owner, nullptr);
}

TEST_F(MotionRecordTest, ModeRequestTwoWhileAttachedDropsTheAttachmentAndTheTurn) {
    CreatureMotionRecord parent;
    parent.ResetToPose(Mat44_Identity());
    record.header.attachParent = &parent;
    // 0x0F | 0x40 is 0x4F. Keeping bits 5 to 7 means masking with 0xE0, which leaves 0x40, so the
    // four low follow bits go and the high one stays.
    record.header.attachFlags = 0x0F | 0x40;
    record.header.parentJoint = 3;
    record.header.mode = kMotionModeTurnToYaw;
    record.header.turnTimeLeft = 0.5f;
    // The same value that Detach leaves behind for the request's owner. Here the record itself
    // meets it in PrepareFrame, acts on it and sets it back to 0.
    record.header.modeRequest = 2;
    record.PrepareFrame(&block.frame, &block.result, 1.0f / 30.0f, true);
    EXPECT_EQ(record.header.modeRequest, 0) << "consumed";
    EXPECT_EQ(record.stateBits & kMotionRecordUpright, 0);
    EXPECT_EQ(record.header.attachParent, nullptr);
    EXPECT_EQ(record.header.attachFlags, 0x40) << "only bits 5-7 stay";
    EXPECT_EQ(record.header.parentJoint, -1);
    EXPECT_EQ(record.header.mode & kMotionModeTurnToYaw, 0);
    EXPECT_EQ(record.header.turnTimeLeft, 0.0f);
}

TEST_F(MotionRecordTest, AttachedMotionFollowsThePartnerByTheFollowFactor) {
    CreatureMotionRecord parent;
    // The record stands at (1, 0, 2) with yaw 0, so the partner is 2 m away on x, level on z and
    // turned by 0.5 rad.
    parent.ResetToPose(MotionYaw_Rotation(0.5f, Vec4_Set(3, 0, 2, 1)));
    record.header.attachParent = &parent;
    record.header.attachFlags = 0x01 | 0x08; // x and yaw
    record.attachStiffness = 0.5f;
    // At a sixtieth of a second the exponent of the follow factor is exactly 1. The expected
    // velocity is then 2 × 0.5 × 60 = 60 m/s, and the yaw goes half of 0.5 rad.
    const float dt = 1.0f / 60.0f;
    record.PrepareFrame(&block.frame, &block.result, dt, true);
    record.ComputeVelocity(dt, true, nullptr, &block.frame, &block.result);
    // k = 1 - 0.5^1 = 0.5: half the 2 m error in one frame, nothing on the masked axes.
    EXPECT_NEAR(Vec4_GetX(block.result.velocity), 2.0f * 0.5f / dt, 1e-2f);
    EXPECT_NEAR(Vec4_GetZ(block.result.velocity), 0.0f, 1e-5f);
    EXPECT_NEAR(block.result.yaw, 0.25f, 1e-5f);
    EXPECT_EQ(block.result.parent, &parent);
}

TEST_F(MotionRecordTest, WithoutApplyTheFrameIsComputedAndNothingConsumed) {
    record.header.mode = kMotionModeTurnToYaw;
    record.header.turnTargetYaw = 3.0f;
    record.header.turnTimeLeft = 0.5f;
    const float dt = 1.0f / 30.0f;
    // With false as the last argument the frame is a dry run: the turn shows in the result, but
    // the time left in the header stays at 0.5.
    record.PrepareFrame(&block.frame, &block.result, dt, false);
    record.ComputeVelocity(dt, false, nullptr, &block.frame, &block.result);
    EXPECT_EQ(record.header.turnTimeLeft, 0.5f);
    EXPECT_NE(block.result.yaw, 0.0f) << "the turn is still computed";
    // The same prepared frame is computed again, now with apply true, so the drop in turnTimeLeft
    // comes from ComputeVelocity and not from a second PrepareFrame.
    record.ComputeVelocity(dt, true, nullptr, &block.frame, &block.result);
    EXPECT_LT(record.header.turnTimeLeft, 0.5f);
}

TEST_F(MotionRecordTest, AnImpulseOfAShortTimeAddsItsShareAndEnds) {
    // The impulse lasts 0.05 s of a 0.1 s frame, so it counts for 0.05 / 0.1 of its strength: 4 ×
    // 0.5 = 2 m/s.
    record.header.impulseVelocity = Vec4_Set(4, 0, 0, 0);
    record.header.impulseTime = 0.05f;
    override_.GravityOverride = 0.0f;
    // A value in a parameter block counts once its _IsNull flag is 0, so the two are written
    // together.
    override_.GravityOverride_IsNull = 0;
    MotionUpdateInput in = Frame(0.1f);
    EXPECT_NEAR(Vec4_GetX(in.velocity), 2.0f, 1e-4f) << "half of the impulse over a 0.1 s frame";
    record.Update(in, 0.1f);
    EXPECT_EQ(record.header.impulseTime, 0.0f);
    EXPECT_TRUE(Vec4_IsZero3(record.header.impulseVelocity));
}

// Flat ground and steep are separate bits: flat follows the ground normal, while a wall among the
// contacts sets steep. The wall case therefore has both, and a 30 degree slope has neither.
TEST_F(MotionRecordTest, UpdateTakesTenContactsAndSetsTheSurfaceBits) {
    struct Case {
        const char* name;
        int32_t contacts;
        Vec4 contactNormal;
        float groundNormalAngle; // degrees from up
        bool flat, steep;
    } cases[] = {
        {"flat floor, 12 contacts", 12, Vec4_UnitY(), 0.0f, true, false},
        {"30 degree slope", 0, Vec4_UnitY(), 30.0f, false, false},
        {"wall contact", 1, Vec4_UnitX(), 0.0f, true, true},
    };
    // The cases share one record, so Update has to renew the bits each time: the slope must lose
    // the flat bit that the first case set, and the wall case must get it back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionUpdateInput in = Frame(1.0f / 30.0f);
        // Two more than the record takes, so that the first case goes past the limit of 10.
        MotionContact contacts[12];
        for (MotionContact& m : contacts) m.normal = c.contactNormal;
        in.contacts = contacts;
        in.contactCount = c.contacts;
        const float a = c.groundNormalAngle * 0.017453292f;
        in.ground.valid = 1;
        // The normal is tilted toward +X: 30 degrees gives (0.5, 0.866, 0).
        in.ground.normal = Vec4_Set(std::sin(a), std::cos(a), 0, 0);
        in.landed = true;
        record.Update(in, 1.0f / 30.0f);
        EXPECT_EQ(record.motion.contactCount, std::min(c.contacts, 10));
        EXPECT_EQ((record.stateBits & kMotionRecordFlatGround) != 0, c.flat);
        EXPECT_EQ((record.stateBits & kMotionRecordSteep) != 0, c.steep);
        EXPECT_NE(record.stateBits & kMotionRecordLanded, 0);
    }
}

// A creature that starts grounded and finds no ground goes on to fall once the air grace is over:
// last frame's grounded flag is the frame's input, not this frame's landing, so it cannot keep the
// record grounded (it once did for good, and the solve kept lifting a creature in the air as if it
// stood). A landing grounds it again.
TEST_F(MotionRecordTest, WithoutGroundTheAirStateLeavesGroundedAndALandingGroundsItAgain) {
    const float dt = 1.0f / 30.0f;
    ASSERT_EQ(record.air.creature, kCreatureLocoGrounded);
    // Six frames are 0.2 s without ground, enough to outlast the grace.
    for (int frame = 0; frame < 6; ++frame) {
        MotionUpdateInput in = Frame(dt);
        in.landed = false;
        record.Update(in, dt);
    }
    EXPECT_EQ(record.air.creature, kCreatureLocoFalling)
        << "falling at " << Vec4_GetY(record.motion.velocity);
    EXPECT_EQ(record.air.record, kMotionAirFalling);
    // PrepareFrame builds the grounded flag from what earlier updates left, so the flag is read
    // after this call and before the landing is reported.
    MotionUpdateInput in = Frame(dt);
    EXPECT_EQ(block.frame.flags & kMotionFrameGrounded, 0) << "the next frame is not told it stands";
    in.landed = true;
    in.ground.valid = 1;
    in.ground.normal = Vec4_UnitY();
    record.Update(in, dt);
    EXPECT_EQ(record.air.record, kMotionAirGrounded);
    EXPECT_TRUE(record.air.creature == kCreatureLocoLanded || record.air.creature == kCreatureLocoGrounded)
        << record.air.creature;
    (void)Frame(dt);
    // The landing shows in the frame flags one frame late, which is why another Frame had to run
    // first.
    EXPECT_NE(block.frame.flags & kMotionFrameGrounded, 0);
}

// The way is 2 m in z with 0.1 s left, so 20 m/s. The first frame reaches z 3 with 0.05 s to go,
// the second covers the last metre. The move then ends, and its velocity is dropped, not carried
// on as 20 m/s.
TEST_F(MotionRecordTest, MoveToPointEndsAtItsTimeAndLeavesTheCreatureAtRest) {
    record.header.mode = kMotionModeMoveToPoint;
    record.header.moveTarget = Vec4_Set(1, 0, 4, 1);
    record.header.moveTimeLeft = 0.1f;
    const float dt = 0.05f;
    MotionUpdateInput in = Frame(dt);
    EXPECT_NEAR(Vec4_GetZ(in.velocity), 2.0f / 0.1f, 1e-3f);
    record.Update(in, dt);
    EXPECT_NE(record.header.mode & kMotionModeMoveToPoint, 0);
    in = Frame(dt);
    record.Update(in, dt);
    EXPECT_EQ(record.header.mode & kMotionModeMoveToPoint, 0);
    EXPECT_TRUE(Vec4_IsZero3(record.motion.velocity));
    EXPECT_NEAR(Vec4_GetZ(record.motion.position), 4.0f, 1e-4f);
}

TEST_F(MotionRecordTest, FinishGivesTheYawRateOfTheTurn) {
    const float dt = 1.0f / 30.0f;
    MotionUpdateInput in = Frame(dt);
    // The yaw is changed in the input, as a solve could do, so the rate must come from the yaw
    // that Update receives: 0.1 rad in 1/30 s is 3 rad/s.
    in.yaw = 0.1f;
    record.Update(in, dt);
    EXPECT_NEAR(record.yawRate, 0.1f / dt, 1e-3f);
}

TEST_F(MotionRecordTest, TheFinalOverrideIsMergedAndTheRadiusBlendsToIt) {
    const float dt = 0.05f;
    // This frame runs before the override exists and gives the blend its start of 0.85.
    record.PrepareFrame(&block.frame, &block.result, dt, true);
    EXPECT_FLOAT_EQ(block.frame.params.environmentRadius, 0.85f);
    CreatureMotionParams_InitDefaults(&record.finalOverride);
    record.finalOverride.EnvironmentCollisionRadius = 0.6f;
    record.finalOverride.EnvironmentCollisionRadius_IsNull = 0;
    record.finalOverride.MaxSpeed = 3.0f;
    record.finalOverride.MaxSpeed_IsNull = 0;
    // The record's own block takes part only while this flag is set. The speed then changes at
    // once, but the radius moves over 0.3 s: 0.85 − 0.25 × 0.5 = 0.725.
    record.hasFinalOverride = 1;
    for (int i = 0; i < 3; ++i) record.PrepareFrame(&block.frame, &block.result, dt, true);
    EXPECT_FLOAT_EQ(block.frame.params.maxSpeed, 3.0f);
    EXPECT_NEAR(block.frame.params.environmentRadius, 0.725f, 1e-5f) << "half way after 0.15 s of 0.3";
}

TEST(MotionTurnSignal, FollowsTheTouchAndReferenceRules) {
    const float dt = 1.0f / 30.0f; // 3.33 and 6.67 degrees
    const Vec4 ahead = Vec4_Set(0, 0, 1, 0);
    // 0.1 rad lies between the two limits: too much for 100 deg/s, still within 200 deg/s. The
    // job's reference in the fourth case is 90 degrees off, past both, and its −1 wins over the 1
    // that the same turn gives while touching.
    const Vec4 turned = Vec4_Set(std::sin(0.1f), 0, std::cos(0.1f), 0); // 5.7 degrees
    struct Case {
        const char* name;
        Vec4 relative, jobReference;
        bool touching;
        uint8_t mode;
        float signal;
    } cases[] = {
        {"straight on", ahead, ahead, true, 0, 0.0f},
        {"turned while touching", turned, ahead, true, 0, 1.0f},
        {"turned in the open", turned, ahead, false, 0, 0.0f},
        {"the job's reference turned past 200 deg/s", turned, Vec4_Set(1, 0, 0, 0), true, 0, -1.0f},
        {"scripted mode B", ahead, ahead, false, kMotionModeScriptedB, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Motion_TurnSignal(c.relative, ahead, c.jobReference, ahead, c.touching, c.mode, dt),
                  c.signal);
    }
}

} // namespace
