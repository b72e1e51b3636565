/*
 * Checks the ragdoll's decision functions and its motor code on hand-made inputs, without a
 * physics world. The behaviour tests start from an input that passes and change one value at a
 * time, so a result code or flag can be traced to a single condition. The motor tests build motors
 * from joint resources and body lists, then run the update against callbacks that only record what
 * was asked of them. Several tests keep changing one input or motor from step to step, so the
 * order of their statements matters.
 */
#include "gameplay/movement/ragdoll/ragdoll_behaviours.h"
#include "gameplay/movement/ragdoll/ragdoll_driver.h"
#include "gameplay/movement/ragdoll/ragdoll_motors.h"
#include "gameplay/movement/ragdoll/ragdoll_params.h"

#include "anim/anm_skeleton.h"
#include "gameobjects/go_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A body falling at 6 m/s onto flat ground 0.3 m below it.
RagdollContact Falling() {
    // Both low contact bits are set, and the 0.3 m of height at 6 m/s leaves 0.05 s to impact, in
    // which the body travels only 0.1 m sideways. Callers copy this and spoil one field.
    RagdollContact c;
    c.contactFlags = 0x3;
    c.point = Vec4_Set(0, 0, 0, 1);
    c.normal = Vec4_UnitY();
    c.rootPosition = Vec4_Set(0, 0.3f, 0, 1);
    c.rootVelocity = Vec4_Set(2, -6, 0, 0);
    return c;
}

TEST(RagdollGroundPush, DecisionCodesInTheirOrder) {
    const float tilt46 = 46.0f * 0.017453292f;
    GroundPushBlock block;
    GroundPushState push;
    // 99 is no expected code, so a decision that failed to write its result would show up in the
    // first comparison.
    uint8_t code = 99;
    EXPECT_TRUE(RagdollGroundPush_Decide(Falling(), block, push, false, &code));
    EXPECT_EQ(code, kGroundPushStarted);
    // The contact and the push state are the ones that just started a push; the latch argument
    // alone turns the answer round.
    EXPECT_FALSE(RagdollGroundPush_Decide(Falling(), block, push, true, &code));
    EXPECT_EQ(code, kGroundPushWallLatch);
    GroundPushBlock off;
    off.enabled = 0;
    EXPECT_FALSE(RagdollGroundPush_Decide(Falling(), off, push, false, &code));
    EXPECT_EQ(code, kGroundPushDisabled);
    RagdollContact c = Falling();
    // Dropping the second bit is enough to lose the contact, although the point and the normal are
    // still filled in.
    c.contactFlags = 0x1;
    RagdollGroundPush_Decide(c, block, push, false, &code);
    EXPECT_EQ(code, kGroundPushNoContact);
    c = Falling();
    // The normal leans by 46 degrees in the XY plane, about (0.72, 0.69, 0), and stays of unit
    // length, so only the angle can reject it.
    c.normal = Vec4_Set(std::sin(tilt46), std::cos(tilt46), 0, 0);
    RagdollGroundPush_Decide(c, block, push, false, &code);
    EXPECT_EQ(code, kGroundPushSteepGround) << "46 degrees from vertical";
    GroundPushState cooling;
    cooling.cooldown = 0.5f;
    RagdollGroundPush_Decide(Falling(), block, cooling, false, &code);
    EXPECT_EQ(code, kGroundPushCooldown);
    c = Falling();
    // Three times the height of the passing case, with the speed unchanged.
    c.rootPosition = Vec4_Set(0, 0.9f, 0, 1);
    RagdollGroundPush_Decide(c, block, push, false, &code);
    EXPECT_EQ(code, kGroundPushTooHigh);
    c = Falling();
    c.rootVelocity = Vec4_Set(2, 1, 0, 0);
    RagdollGroundPush_Decide(c, block, push, false, &code);
    EXPECT_EQ(code, kGroundPushNotFalling);
    c = Falling();
    c.rootVelocity = Vec4_Set(0, -0.5f, 0, 0); // under the impact threshold of 1
    RagdollGroundPush_Decide(c, block, push, false, &code);
    EXPECT_EQ(code, kGroundPushTooSlow);
    c = Falling();
    // At constant speed the 0.3 m drop takes 0.05 s, and in that time the body moves 1 m sideways,
    // against 0.1 m in the passing case.
    c.rootVelocity = Vec4_Set(-20, -6, 0, 0); // 0.3 down but far along a flat motion
    RagdollGroundPush_Decide(c, block, push, false, &code);
    EXPECT_EQ(code, kGroundPushImpactTooFar);
}

TEST(RagdollGroundPush, ARunningPushLastsItsWindowPlusTheMargin) {
    GroundPushBlock block; // minimum and maximum duration both 0.3
    GroundPushState push;
    // The start takes its speeds from the contact: 0.8 of the 6 m/s fall gives a bounce speed of
    // 4.8, and half of the 2 m/s along the ground gives a tangent speed of 1.
    RagdollGroundPush_Start(Falling(), block, &push);
    // With equal minimum and maximum the bounce speed has no influence, which makes the end of the
    // window below exact.
    EXPECT_EQ(GroundPushDuration(push.tuning, push.bounceSpeed, false), 0.3f);
    EXPECT_NEAR(push.bounceSpeed, 0.8f * 6.0f, 1e-5f);
    EXPECT_NEAR(push.tangentSpeed, 0.5f * 2.0f, 1e-5f);
    EXPECT_EQ(push.impactSpeed, 6.0f);
    EXPECT_EQ(push.cooldown, 1.0f);
    uint8_t code = 0;
    // The window closes at 0.3 plus a margin of 0.1, and the bound itself still counts as running.
    // The cooldown is already 1.0 here, so it does not stop a push that is under way, only a new
    // one.
    push.elapsed = 0.4f;
    EXPECT_TRUE(RagdollGroundPush_Decide(Falling(), block, push, false, &code));
    EXPECT_EQ(code, kGroundPushContinues);
    push.elapsed = 0.41f;
    EXPECT_FALSE(RagdollGroundPush_Decide(Falling(), block, push, false, &code));
    EXPECT_EQ(code, kGroundPushWindowOver);
}

TEST(RagdollGroundPush, DurationBlendsByBounceSpeedAndTheFirstFrameDrivesDown) {
    dc::tRagdollGroundPushBehavior t = GroundPushBlock::DefaultGroundPushTuning();
    t.BehaviorDurationMin = 0.2f;
    t.BehaviorDurationMax = 0.6f;
    // A bounce speed of 3 lands halfway between 0.2 and 0.6. Tumbling turns it into 8.4, and the
    // result is held at the maximum rather than running past it.
    EXPECT_NEAR(GroundPushDuration(t, 3.0f, false), 0.4f, 1e-6f);
    EXPECT_NEAR(GroundPushDuration(t, 3.0f, true), 0.6f, 1e-6f) << "tumbling 2.8 × 3 reaches the maximum";
    EXPECT_NEAR(GroundPushDuration(t, 0.0f, false), 0.2f, 1e-6f);
    // Only the vertical part is replaced, by the default push speed of 10 downward; X and Z pass
    // through, so the body keeps its travel along the ground.
    const Vec4 v = RagdollGroundPush_FirstFrameVelocity(Vec4_Set(3, -1, 2, 0), t);
    EXPECT_EQ(Vec4_GetX(v), 3.0f);
    EXPECT_EQ(Vec4_GetY(v), -10.0f);
    EXPECT_EQ(Vec4_GetZ(v), 2.0f);
}

TEST(RagdollSelection, NearTheNavigationPointTheSteeperSurfaceWins) {
    // The wall faces -X, so moving toward +X is moving into it. In the first case the velocity
    // goes into the ground at 3 and into the wall at 0.2, so the ground is kept; the second case
    // is the reverse.
    const Vec4 nav = Vec4_Set(0, 0, 0, 1), ground = Vec4_UnitY(), wall = Vec4_Set(-1, 0, 0, 0);
    struct Case {
        const char* what;
        Vec4 contact, v;
        bool ground, wall;
    } cases[] = {
        {"into the ground", Vec4_Set(0, 0.2f, 0, 1), Vec4_Set(0.2f, -3, 0, 0), true, false},
        {"into the wall", Vec4_Set(0, 0.2f, 0, 1), Vec4_Set(3, -0.2f, 0, 0), false, true},
        {"at rest", Vec4_Set(0, 0.2f, 0, 1), Vec4_Zero(), false, false},
        {"away from the navigation point", Vec4_Set(0, 0.3f, 0, 1), Vec4_Set(0.2f, -3, 0, 0), false, true},
    };
    for (const Case& k : cases) {
        // The flags are read and written by the call, so they are set again for each case. Both
        // start true because there is something to resolve only when both surfaces were found. A
        // contact 0.2 m from the navigation point is settled by the motion, whereas at 0.3 m the
        // wall is kept even though the body moves mostly downward.
        bool g = true, w = true;
        RagdollBehaviours_ResolveSurfaces(true, nav, k.contact, k.v, ground, wall, &g, &w);
        EXPECT_EQ(g, k.ground) << k.what;
        EXPECT_EQ(w, k.wall) << k.what;
    }
}

TEST(RagdollSelection, ARollStartsOnlyOnASlideAndContinuesOnGroundTowardTheMesh) {
    RollChoiceInput in;
    in.groundContact = true;
    in.stateBit7 = true;
    EXPECT_FALSE(RagdollRoll_Choose(in)) << "normal ground";
    // Ground contact and the state bit are not enough by themselves; the slide is what lets the
    // roll start, and a ground push chosen in the same frame takes precedence over it.
    in.onSlide = true;
    EXPECT_TRUE(RagdollRoll_Choose(in));
    in.groundPush = true;
    EXPECT_FALSE(RagdollRoll_Choose(in));
    in = RollChoiceInput{};
    // A fresh input without the slide: a roll that is already running goes on while the navigation
    // point is farther than the maximum distance. At 2.0 against 1.0 it continues, at 0.5 it ends.
    in.groundContact = true;
    in.wasRolling = true;
    in.pushToNavMesh = true;
    in.hasNavPoint = true;
    in.navDistance = 2.0f;
    in.maxNavDistance = 1.0f;
    EXPECT_TRUE(RagdollRoll_Choose(in));
    in.navDistance = 0.5f;
    EXPECT_FALSE(RagdollRoll_Choose(in));
}

TEST(RagdollWallPush, FloorsNeverCountAndThePushLiftsTheNormal) {
    // The limit is 30 degrees from vertical. The two normals lie 0.01 rad to either side, so
    // rounding exactly at the limit cannot decide the test.
    const float d30 = 30.0f * 0.017453292f;
    EXPECT_FALSE(RagdollWallPush_IsWall(Vec4_Set(std::sin(d30 - 0.01f), std::cos(d30 - 0.01f), 0, 0)));
    EXPECT_TRUE(RagdollWallPush_IsWall(Vec4_Set(std::sin(d30 + 0.01f), std::cos(d30 + 0.01f), 0, 0)));
    // A level normal is raised by the push angle: 30 degrees turns (1, 0) into (0.866, 0.5), still
    // of unit length.
    const Vec4 d = RagdollWallPush_Direction(Vec4_Set(1, 0, 0, 0), 30.0f);
    EXPECT_NEAR(Vec4_GetX(d), std::cos(d30), 1e-5f);
    EXPECT_NEAR(Vec4_GetY(d), 0.5f, 1e-5f);
    const float d40 = 40.0f * 0.017453292f;
    // This normal already rises by 40 degrees, so its height of about 0.64 must not be pulled down
    // to the 0.5 of the push angle.
    const Vec4 steep = Vec4_Set(std::cos(d40), std::sin(d40), 0, 0);
    const Vec4 kept = RagdollWallPush_Direction(steep, 30.0f);
    EXPECT_NEAR(Vec4_GetY(kept), Vec4_GetY(steep), 1e-5f) << "already steeper than the push angle";
}

TEST(RagdollWallPush, TheFirstFramesHoldAndTheTimeToGroundStaysFinite) {
    const Vec4 w = Vec4_Set(4, 2, 0, 0), e = Vec4_Set(-1, 0, 0, 0);
    // The change is the wanted velocity minus the present one, 4 - (-1) = 5, but it is withheld
    // while less than 0.05 s have passed. The bound itself already pushes.
    EXPECT_EQ(Vec4_GetX(RagdollWallPush_VelocityChange(w, e, 0.04f)), 0.0f);
    EXPECT_EQ(Vec4_GetX(RagdollWallPush_VelocityChange(w, e, 0.05f)), 5.0f);
    // Solves h + v·t + g·t²/2 = 0 for the later time: with h = 1 and v = 2 the root is √23.62,
    // about 4.86, which gives t of about 0.70 s.
    const float t = RagdollWallPush_TimeToGround(w, -9.81f, 1.0f);
    EXPECT_NEAR(t, (-2.0f - std::sqrt(4.0f + 2.0f * 9.81f)) / -9.81f, 1e-5f);
    // Taken as it stands, h = -3 would put 0.01 - 58.86 under the root and give NaN. With h held
    // at 0 the result is simply the time to rise and come back, 2·0.1/9.81.
    const float above = RagdollWallPush_TimeToGround(Vec4_Set(0, 0.1f, 0, 0), -9.81f, -3.0f);
    EXPECT_TRUE(std::isfinite(above)) << "the ground point above the body counts as h = 0";
    EXPECT_NEAR(above, 0.2f / 9.81f, 1e-6f);
}

TEST(RagdollRoll, StuckBodiesUseTheStuckAccelerationUnlessDyingAndSlidesWaitToSpin) {
    dc::tRagdollRollBehavior t{};
    t.LinearAcceleration = 3.0f;
    t.LinearAccelerationWhenStuck = 9.0f;
    bool stuck = false;
    // A speed of 0.5 still counts as stuck and 0.6 no longer does; a dying body gets the ordinary
    // acceleration at either speed.
    EXPECT_EQ(RagdollRoll_Acceleration(t, 0.5f, false, &stuck), 9.0f);
    EXPECT_TRUE(stuck);
    EXPECT_EQ(RagdollRoll_Acceleration(t, 0.5f, true, &stuck), 3.0f);
    EXPECT_EQ(RagdollRoll_Acceleration(t, 0.6f, false, &stuck), 3.0f);
    // On a slide the spin waits until the roll time reaches the limit, the limit included. Off a
    // slide there is no wait, even at time 0.
    EXPECT_FALSE(RagdollRoll_SpinAllowed(true, 0.4f, 0.5f));
    EXPECT_TRUE(RagdollRoll_SpinAllowed(true, 0.5f, 0.5f));
    EXPECT_TRUE(RagdollRoll_SpinAllowed(false, 0.0f, 0.5f));
    // Off a slide the direction runs from the contact to the navigation point, and the 4 m between
    // them are normalised away.
    const RollFrame f = RagdollRoll_Frame(false, Vec4_UnitY(), Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, 4, 1));
    EXPECT_NEAR(Vec4_GetZ(f.direction), 1.0f, 1e-6f);
    // On a slide it comes from the normal instead. Both points are at the origin here, so they
    // could not supply a direction.
    const RollFrame down =
        RagdollRoll_Frame(true, Vec4_Set(0.5f, 0.8660254f, 0, 0), Vec4_Zero(), Vec4_Zero());
    EXPECT_GT(Vec4_GetX(down.direction), 0.0f) << "down the slope";
    EXPECT_LT(Vec4_GetY(down.direction), 0.0f);
}

TEST(RagdollKinds, KindValuesReadAndWriteBySlot) {
    procAnim_KindValues v;
    // The first two reads show the defaults. Kind 4 has no slot: reading gives 0 and writing is
    // dropped without touching another kind's value.
    EXPECT_EQ(procAnim_KindValues_Get(v, 1), 1.0f);
    EXPECT_EQ(procAnim_KindValues_Get(v, 9), 0.5f);
    EXPECT_EQ(procAnim_KindValues_Get(v, 4), 0.0f) << "no slot";
    procAnim_KindValues_Set(&v, 4, 7.0f);
    // Kinds 33 and 40 both belong to group B, so a write through one is read through the other.
    procAnim_KindValues_Set(&v, 33, 2.0f);
    EXPECT_EQ(procAnim_KindValues_Get(v, 4), 0.0f);
    EXPECT_EQ(procAnim_KindValues_Get(v, 40), 2.0f) << "group B shares its slot";
}

TEST(RagdollKinds, EachClassTakesItsKindsOnly) {
    struct Case {
        const char* what;
        bool (*test)(int32_t);
        std::vector<int32_t> kinds;
    } cases[] = {
        {"group A", &procAnim_IsKindGroupA, {1, 8, 18, 19, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
        {"group B", &procAnim_IsKindGroupB, {15, 20, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
        {"1", &procAnim_IsKind1, {1}},
        {"2-7", &procAnim_IsKind2To7, {2, 3, 4, 5, 6, 7}},
        {"9-14", &procAnim_IsKind9To14, {9, 10, 11, 12, 13, 14}},
        {"2, 5", &procAnim_IsKind2Or5, {2, 5}},
        {"3, 4, 6, 7", &procAnim_IsKind3467, {3, 4, 6, 7}},
        {"9, 12", &procAnim_IsKind9Or12, {9, 12}},
        {"10, 11, 13, 14", &procAnim_IsKind10111314, {10, 11, 13, 14}},
        {"chain 2", &procAnim_IsChain2Kind, {2, 3, 4, 16}},
        {"chain 5", &procAnim_IsChain5Kind, {5, 6, 7, 17}},
        {"chain 9", &procAnim_IsChain9Kind, {9, 10, 11, 21}},
        {"chain 12", &procAnim_IsChain12Kind, {12, 13, 14, 22}},
    };
    for (const Case& c : cases) {
        // Runs one past both ends of the kinds 1 to 40, so 0 and 41 must be refused by all the
        // tests. Comparing with list membership catches a kind wrongly accepted as well as one
        // left out; 16, 17, 21 and 22 occur only in the chain lists.
        for (int32_t kind = 0; kind <= 41; ++kind) {
            const bool in = std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
            EXPECT_EQ(c.test(kind), in) << c.what << " kind " << kind;
        }
    }
}

// Motors -------------------------------------------------------------------------------------

struct JointLog {
    // Handles count up from 10, so a real one cannot be mistaken for -1, the value of a motor
    // without a joint, or for a zeroed field.
    int created = 0, removed = 0, next = 10;
};
RagdollMotorJoints Joints(JointLog* log) {
    RagdollMotorJoints j;
    j.create = [](void* u, const RagdollMotor&, int32_t) {
        auto* l = static_cast<JointLog*>(u);
        ++l->created;
        return l->next++;
    };
    j.remove = [](void* u, int32_t) { ++static_cast<JointLog*>(u)->removed; };
    j.setActive = [](void*, int32_t, bool) {};
    j.user = log;
    return j;
}

TEST(RagdollMotors, MotorsForJointsWhoseFirstBodyIsInTheRagdoll) {
    std::vector<RagdollMotorBody> bodies(3);
    for (uint32_t i = 0; i < 3; ++i) {
        bodies[i].id[0] = 100 + i;
        bodies[i].motorised = 1;
        bodies[i].simulated = 1;
    }
    std::vector<RagdollJointResource> joints(4);
    // Of the four resources two survive. A missing first body or an unknown kind drops the motor,
    // while a missing second body keeps it with bodyB at -1. The result is packed, so motors[1]
    // comes from the third resource.
    joints[0].bodies[0][0] = 100, joints[0].bodies[1][0] = 101; // a full motor
    joints[1].bodies[0][0] = 999, joints[1].bodies[1][0] = 101; // first body missing
    joints[2].bodies[0][0] = 102, joints[2].bodies[1][0] = 998; // second body missing
    joints[3].kind = 7;                                         // unknown kind
    joints[3].bodies[0][0] = 100;
    RagdollMotor motors[4];
    const int32_t count = RagdollMotors_Build(motors, 4, joints.data(), 4, bodies.data(), 3);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(motors[0].state, kRagdollMotorReady);
    EXPECT_EQ(motors[1].bodyB, -1);
    EXPECT_FALSE(RagdollMotor_CanDrive(motors[1]));
    JointLog log;
    RagdollMotors_Update(RagdollMotorDriver{}, 1.0f, motors, count, bodies.data(), nullptr, nullptr, 1.0f,
                         true, Joints(&log));
    EXPECT_EQ(log.created, 2) << "two joints for the full motor, none without body B";
    EXPECT_EQ(motors[1].jointHandle[0], -1);
    // Body 1 is the B side of the full motor. Once it is no longer motorised, the next update has
    // to give back both joints and reset their handles, or the motor would go on holding joints it
    // does not drive.
    bodies[1].motorised = 0;
    RagdollMotors_Update(RagdollMotorDriver{}, 1.0f, motors, count, bodies.data(), nullptr, nullptr, 1.0f,
                         true, Joints(&log));
    EXPECT_EQ(log.removed, 2);
    EXPECT_EQ(motors[0].jointHandle[0], -1);
    EXPECT_EQ(motors[0].jointHandle[1], -1);
}

TEST(RagdollMotors, HingeAndSwingTwistTargetsAreClampedToTheirLimits) {
    RagdollMotor hinge;
    hinge.minTwist = -0.5f;
    hinge.maxTwist = 0.5f;
    Mat44 rel = Mat44_Identity();
    // Rows are the axes: Y and Z are turned by 1 rad about X, twice the hinge's maximum. The angle
    // is read back from row 1 as atan2(z, y).
    rel.r[1] = Vec4_Set(0, std::cos(1.0f), std::sin(1.0f), 0);
    rel.r[2] = Vec4_Set(0, -std::sin(1.0f), std::cos(1.0f), 0);
    Mat44 out;
    EXPECT_TRUE(RagdollMotor_ClampHinge(hinge, rel, &out));
    EXPECT_NEAR(std::atan2(Vec4_GetZ(out.r[1]), Vec4_GetY(out.r[1])), 0.5f, 1e-6f) << "the maximum about X";

    RagdollMotor cone;
    cone.minTwist = -1.0f;
    cone.maxTwist = 1.0f;
    cone.maxSwing = 0.4f;
    // A swing of 0.8 about Z: X turns toward Y.
    Mat44 swung = Mat44_Identity();
    // With a swing limit of 0.4 the 0.8 rad are cut to half in the same direction. Y still has to
    // lie at 0.4 in the XY plane; any twist would tip it out.
    const float c = std::cos(0.8f), s = std::sin(0.8f);
    swung.r[0] = Vec4_Set(c, s, 0, 0);
    swung.r[1] = Vec4_Set(-s, c, 0, 0);
    EXPECT_TRUE(RagdollMotor_ClampSwingTwist(cone, swung, &out));
    EXPECT_NEAR(Vec4_GetX(out.r[0]), std::cos(0.4f), 1e-5f);
    EXPECT_NEAR(Vec4_GetY(out.r[0]), std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(Vec4_GetY(out.r[1]), std::cos(0.4f), 1e-5f) << "no twist added";
    Mat44 small = Mat44_Identity();
    // The return value tells whether anything had to be clamped; the identity lies inside both
    // limits.
    EXPECT_FALSE(RagdollMotor_ClampSwingTwist(cone, small, &out));
}

TEST(RagdollMotors, StrengthAndCorrectionThresholds) {
    EXPECT_NEAR(RagdollMotor_Strength(2.0f, 0.5f, 1.0f, 1.0f, -1.0f), 2.0f, 1e-6f);
    EXPECT_NEAR(RagdollMotor_Strength(2.0f, 0.5f, 1.0f, 0.5f, 1.0f), 0.5f * 1.3f, 1e-6f);
    bool first = false, second = false;
    // Without the flag at most one pass runs in these cases: 0.3 asks for the first, 0.08 for the
    // second and 0.05 for neither. With the flag set both run, even at 0.
    RagdollMotors_CorrectionPasses(0.3f, false, &first, &second);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    RagdollMotors_CorrectionPasses(0.08f, false, &first, &second);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    RagdollMotors_CorrectionPasses(0.05f, false, &first, &second);
    EXPECT_FALSE(first || second);
    RagdollMotors_CorrectionPasses(0.0f, true, &first, &second);
    EXPECT_TRUE(first && second);
}

// The translation sits in row 3, so a child's world matrix is its local one times its parent's.
Mat44 At(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

// Joint 0 the top, joints 1 and 2 its children, 3 a child of 2; locals then worlds.
struct ChainSkeleton {
    // The skeleton points into this object's own arrays, so a copy would still refer to the
    // source; use it in place. The cached worlds, entries 4 to 7, are left as identity on purpose:
    // a wrong read of the stale cache then gives 0 instead of the chain's values.
    anmSkeleton skeleton;
    int16_t parents[4] = {-1, 0, 0, 2};
    Mat44 matrices[8];
    ChainSkeleton() {
        matrices[0] = Mat44_Identity();
        matrices[1] = At(0, 1, 0);
        matrices[2] = At(0, 2, 0);
        matrices[3] = At(0.5f, 0, 0);
        for (int i = 4; i < 8; ++i) matrices[i] = Mat44_Identity();
        skeleton.parents = parents;
        skeleton.jointCount = 4;
        skeleton.matrices = matrices;
    }
};

TEST(RagdollMotors, TheRestTransformComesFromTheSkeletonsJointsCachedWhenCurrent) {
    ChainSkeleton chain;
    std::vector<RagdollMotorBody> bodies(3);
    // The third body has no joint, shown by -1, so a motor that uses it falls back to an identity
    // rest transform.
    const int32_t jointOf[3] = {3, 1, -1};
    for (uint32_t i = 0; i < 3; ++i) bodies[i].id[0] = 10 + i, bodies[i].joint = jointOf[i];
    RagdollJointResource joints[2];
    joints[0].bodies[0][0] = 10, joints[0].bodies[1][0] = 11; // joint 3 against joint 1
    joints[1].bodies[0][0] = 10, joints[1].bodies[1][0] = 12; // body B without a joint
    RagdollMotor motors[2];
    // Stale cache: computed along the chains, joint 3 at (0.5, 2, 0), joint 1 at (0, 1, 0).
    ASSERT_EQ(RagdollMotors_Build(motors, 2, joints, 2, bodies.data(), 3, &chain.skeleton), 2);
    // Joint 3 relative to joint 1 is (0.5, 2, 0) - (0, 1, 0) = (0.5, 1, 0).
    EXPECT_FLOAT_EQ(Vec4_GetX(motors[0].rest.r[3]), 0.5f);
    EXPECT_FLOAT_EQ(Vec4_GetY(motors[0].rest.r[3]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(motors[1].rest.r[3]), 0.0f) << "identity without body B's joint";
    // A current cache is read as it stands.
    chain.matrices[4 + 3] = At(0, 5, 0);
    chain.matrices[4 + 1] = At(0, 2, 0);
    // Stamping with the newest generation marks the cache as current, after its matrices were
    // written. The rest height is then 5 - 2 = 3; the locals, which are unchanged, would still
    // give 1.
    chain.skeleton.worldStamp.store(TransformGeneration_Advance());
    ASSERT_EQ(RagdollMotors_Build(motors, 2, joints, 2, bodies.data(), 3, &chain.skeleton), 2);
    EXPECT_FLOAT_EQ(Vec4_GetY(motors[0].rest.r[3]), 3.0f);
    ASSERT_EQ(RagdollMotors_Build(motors, 2, joints, 2, bodies.data(), 3, nullptr), 2);
    EXPECT_FLOAT_EQ(Vec4_GetY(motors[0].rest.r[3]), 0.0f) << "no skeleton: identity";
    // Joint 9 lies outside the four joints and must give identity rather than read past the
    // arrays.
    EXPECT_FLOAT_EQ(Vec4_GetY(RagdollMotor_RelativeJointTransform(&chain.skeleton, 3, 9).r[3]), 0.0f);
}

TEST(RagdollMotors, TheBlendRunsDownOverItsTimeAndHoldsTheLimitJointsOff) {
    const RagdollMotorDriver driver;
    struct Case {
        uint8_t option;
        float dt;
        int steps;
        float value;
    };
    // The value falls from 1 to 0 in a straight line, over 0.05 s by default and over 0.5 s when
    // bit 0x08 is set, so one step of 0.1 s leaves 0.8. Overrunning stops at 0, and a negative or
    // NaN step changes nothing.
    const Case cases[] = {
        {0x00, 0.0f, 0, 1.0f},  {0x00, 0.025f, 1, 0.5f}, {0x00, 0.05f, 1, 0.0f},
        {0x00, 0.1f, 1, 0.0f},  {0x08, 0.1f, 1, 0.8f},   {0x08, 0.1f, 5, 0.0f},
        {0x08, -1.0f, 3, 1.0f}, {0x08, NAN, 1, 1.0f},    {0x18, 0.25f, 1, 0.5f},
    };
    for (const Case& c : cases) {
        RagdollMotorBlend blend;
        EXPECT_EQ(RagdollMotorBlend_Value(blend), 0.0f) << "never started";
        RagdollMotorBlend_Start(&blend, driver, c.option);
        for (int i = 0; i < c.steps; ++i) RagdollMotorBlend_Step(&blend, c.dt);
        EXPECT_NEAR(RagdollMotorBlend_Value(blend), c.value, 1e-6f)
            << "option " << int(c.option) << ", " << c.steps << " steps of " << c.dt;
    }
    RagdollMotorDriver none;
    none.blendTargets = 0.0f;
    RagdollMotorBlend blend;
    RagdollMotorBlend_Start(&blend, none, 0);
    EXPECT_EQ(RagdollMotorBlend_Value(blend), 0.0f) << "no blend time: no blend";

    // While the blend runs the limit joint is made inactive; once it is over, active.
    std::vector<RagdollMotorBody> bodies(2);
    for (uint32_t i = 0; i < 2; ++i)
        bodies[i].id[0] = i + 1, bodies[i].motorised = 1, bodies[i].simulated = 1;
    RagdollJointResource joint;
    joint.bodies[0][0] = 1, joint.bodies[1][0] = 2;
    RagdollMotor motor;
    ASSERT_EQ(RagdollMotors_Build(&motor, 1, &joint, 1, bodies.data(), 2), 1);
    struct Active {
        // Handles start at 0 here, and the first joint created is the limit joint, so the callback
        // can pick it out by its handle. That depends on the order in which the update creates a
        // motor's joints.
        int32_t next = 0;
        bool limit = false;
    } log;
    RagdollMotorJoints j{};
    j.create = [](void* u, const RagdollMotor&, int32_t) { return static_cast<Active*>(u)->next++; };
    j.remove = [](void*, int32_t) {};
    j.setActive = [](void* u, int32_t handle, bool on) {
        if (handle == 0) static_cast<Active*>(u)->limit = on;
    };
    j.user = &log;
    RagdollMotorDriver d;
    RagdollMotorBlend_Start(&blend, d, 0);
    // The update does not advance the blend; the caller steps it and hands the value over in the
    // driver. After 0.01 s of 0.05 it is 0.8, and the further 0.05 s bring it to 0.
    d.blend = RagdollMotorBlend_Step(&blend, 0.01f);
    RagdollMotors_Update(d, 1.0f, &motor, 1, bodies.data(), nullptr, nullptr, 1.0f, true, j);
    EXPECT_FALSE(log.limit) << "blending";
    d.blend = RagdollMotorBlend_Step(&blend, 0.05f);
    RagdollMotors_Update(d, 1.0f, &motor, 1, bodies.data(), nullptr, nullptr, 1.0f, true, j);
    EXPECT_TRUE(log.limit) << "blended";
}

TEST(RagdollMotors, TheOptionBytesSignPicksTheRowsAndTheGroundTuningReachesTheBlock) {
    RagdollMotorRows sets[2];
    sets[0].rows[0] = 1.0f;
    sets[1].rows[0] = 2.0f;
    const struct {
        int8_t option;
        float row;
    } picks[] = {{0, 1.0f}, {1, 1.0f}, {127, 1.0f}, {-1, 2.0f}, {-128, 2.0f}};
    for (const auto& p : picks)
        EXPECT_EQ(RagdollMotors_PickRows(sets, p.option).rows[0], p.row) << int(p.option);

    dc::tRagdollParameters creature{};
    dc::tRagdollGroundPushBehavior tuning = GroundPushBlock{}.tuning;
    tuning.InitialPushToGroundSpeed = 7.0f;
    RagdollMotors_CopyGroundTuning(&creature, tuning);
    RagdollMotors_CopyGroundTuning(nullptr, tuning); // nothing to copy into
    RagdollClient client;
    GroundPushBlock ground;
    RollBlock roll;
    WallPushBlock wall;
    RagdollBehaviours_BuildBlocks(client, &creature, &ground, &roll, &wall);
    EXPECT_EQ(ground.tuning.InitialPushToGroundSpeed, 7.0f);
    // The active push's tuning wins over the creature's, so changing the parameters does not alter
    // a push halfway through.
    client.state.groundPush.active = 1; // a running push keeps its own copy
    client.state.groundPush.tuning.InitialPushToGroundSpeed = 3.0f;
    RagdollBehaviours_BuildBlocks(client, &creature, &ground, &roll, &wall);
    EXPECT_EQ(ground.tuning.InitialPushToGroundSpeed, 3.0f);
}

} // namespace
