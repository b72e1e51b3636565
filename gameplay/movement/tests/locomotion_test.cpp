/*
 * Checks the locomotion functions one at a time with plain numbers, without a record, a creature
 * or a world. Results come back as return values and through arguments changed in place, such as
 * the LocomotionTurn with its time left and mode bits or the velocity handed to the direction
 * limit, so tests that call again set those up anew. Throughout, a creature faces along its −Z
 * axis, and yaw 0 is the unrotated pose. Expected values are mostly written as the sum that yields
 * them, such as a quarter turn divided by 15.
 */
#include "gameplay/movement/locomotion.h"

#include "framework/schema/schema.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kDeg = 0.017453292f;

MotionRuntimeParams Defaults() {
    dc::InstallSchema();
    MotionRuntimeParams p;
    MotionParams_DefaultRuntime(&p);
    return p;
}

// The clamp is needed because rounding can push the dot product of two unit vectors just past 1,
// where acos gives NaN.
float AngleBetweenFlat(Vec4 a, Vec4 b) {
    const float c = Motion_Dot3(Motion_Normalize3(a), Motion_Normalize3(b));
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
}

// One full turn is added or taken off: 3.5 becomes about −2.783. The range is half open, with −π
// in it and π not.
TEST(LocomotionTest, YawWrapsInSinglePrecisionIntoMinusPiToPi) {
    const struct {
        float in, out;
    } cases[] = {{0.0f, 0.0f},
                 {3.0f, 3.0f},
                 {3.5f, 3.5f - 6.2831855f},
                 {-3.5f, -3.5f + 6.2831855f},
                 {7.0f, 7.0f - 6.2831855f}};
    for (const auto& c : cases) EXPECT_NEAR(MotionYaw_Wrap(c.in), c.out, 1e-6f) << c.in;
    EXPECT_EQ(MotionYaw_Wrap(3.1415927f), -3.1415927f) << "π wraps to −π";
    EXPECT_NEAR(MotionYaw_OfAxis(Vec4_Set(1, 0, 0, 0)), 1.5707964f, 1e-6f);
    // The translation of (1, 2, 3) has no part in the yaw, which is read from the rotation's third
    // row.
    const Mat44 m = MotionYaw_Rotation(0.7f, Vec4_Set(1, 2, 3, 0));
    EXPECT_NEAR(MotionYaw_OfAxis(Mat44_Row(m, 2)), 0.7f, 1e-6f) << "the rotation's Z axis has the yaw";
}

// A speed of −1 means unset. Straight behind, the choice falls from backwards to sideways to
// MaxSpeed, whose default is 10. The angle is taken from +Z: below 45 degrees is backwards, past
// 135 is forward, and sideways lies between. (1, 0, −1.01) is at about 135.3 degrees and so counts
// as forward.
TEST(LocomotionTest, SpeedByDirectionFallsThroughUnsetSpeeds) {
    const struct {
        float backwards, sideways;
        Vec4 direction; // local; +Z is backwards
        float expected;
    } cases[] = {
        {-1.0f, 3.0f, Vec4_Set(0, 0, 1, 0), 3.0f},   // straight behind, backwards unset: sideways
        {-1.0f, -1.0f, Vec4_Set(0, 0, 1, 0), 10.0f}, // both unset: MaxSpeed
        {2.0f, 3.0f, Vec4_Set(0, 0, 1, 0), 2.0f},
        {2.0f, 3.0f, Vec4_Set(1, 0, 0, 0), 3.0f},       // sideways
        {2.0f, 3.0f, Vec4_Set(0, 0, -1, 0), 10.0f},     // forward
        {2.0f, 3.0f, Vec4_Set(1, 0, -1.01f, 0), 10.0f}, // just past 135°: forward
        {2.0f, 3.0f, Vec4_Set(1, 0, -0.99f, 0), 3.0f},
        {2.0f, 3.0f, Vec4_Set(0.99f, 0, 1, 0), 2.0f}, // just under 45°
    };
    for (const auto& c : cases) {
        MotionRuntimeParams p = Defaults();
        p.backwardsSpeed = c.backwards;
        p.sidewaysSpeed = c.sideways;
        // Exact comparison works because one of the speeds is picked as it is, with no blending
        // between sectors.
        EXPECT_EQ(Locomotion_MaxSpeedForDirection(p, c.direction), c.expected)
            << c.backwards << " " << c.sideways << " " << Vec4_GetX(c.direction) << ","
            << Vec4_GetZ(c.direction);
    }
}

TEST(LocomotionTest, TurningClosesAFractionOfTheAngleOrSnaps) {
    const Vec4 x = Vec4_UnitX(), z = Vec4_UnitZ();
    const Vec4 right = Vec4_Set(-1, 0, 0, 0); // −X·d = 1, −Z·d = 0: a quarter turn
    // The share of the angle closed is dt over the rotation time: (1/30) / 0.5 = 1/15 of the
    // quarter turn.
    EXPECT_NEAR(Locomotion_TurnTowardDirection(x, z, right, 0.5f, 1.0f / 30.0f), 1.5707964f / 15.0f, 1e-6f);
    EXPECT_NEAR(Locomotion_TurnTowardDirection(x, z, right, 0.0f, 1.0f / 30.0f), 1.5707964f, 1e-6f);
    // A rotation time of 0.02 s is shorter than the frame. The share would be 1.67, but the turn
    // stops at the whole angle and does not overshoot.
    EXPECT_NEAR(Locomotion_TurnTowardDirection(x, z, right, 0.02f, 1.0f / 30.0f), 1.5707964f, 1e-6f);
    EXPECT_EQ(Locomotion_TurnTowardDirection(x, z, Vec4_Set(0, 0, -1, 0), 0.5f, 0.1f), 0.0f)
        << "already facing";
}

TEST(LocomotionTest, TurnToYawStepsByTimeLeftAndApplyConsumes) {
    const MotionRuntimeParams p = Defaults();
    LocomotionTurn t;
    t.modeBits = kMotionModeTurnToYaw;
    t.targetYaw = 3.0f;
    t.turnTimeLeft = 0.5f;
    // The turn is spread over the time left: 3.0 × 0.1 / 0.5 = 0.6 rad. The second call gives the
    // same answer because the first one consumed nothing.
    EXPECT_NEAR(Locomotion_ComputeTurn(&t, p, 0.1f, false), 0.6f, 1e-6f);
    EXPECT_EQ(t.turnTimeLeft, 0.5f) << "apply false consumes nothing";
    EXPECT_NEAR(Locomotion_ComputeTurn(&t, p, 0.1f, true), 0.6f, 1e-6f);
    EXPECT_NEAR(t.turnTimeLeft, 0.4f, 1e-6f);
    // With next to no time left the remaining turn is made in one go, and the mode bit is cleared,
    // so the turn is finished.
    t.turnTimeLeft = 0.0005f;
    EXPECT_NEAR(Locomotion_ComputeTurn(&t, p, 0.1f, true), 3.0f, 1e-6f) << "too little time: the whole turn";
    EXPECT_EQ(t.modeBits & kMotionModeTurnToYaw, 0);

    // Side mode wins over turn-to-yaw; A.y above 0.9 takes B (side 1).
    t.modeBits = kMotionModeSide | kMotionModeTurnToYaw;
    t.sideA = Vec4_Set(0, 1, 0, 0);
    t.sideB = Vec4_Set(1, 0, 0, 0);
    t.platformYawChange = 0.1f;
    // The yaw that the platform adds by itself is taken off, leaving 1.5708 − 0.1 = 1.4708 rad.
    EXPECT_NEAR(Locomotion_ComputeTurn(&t, p, 0.1f, true), 1.5707964f - 0.1f, 1e-6f);
    EXPECT_EQ(t.sideBit, 1);
    // Within the hysteresis the remembered side stands: −A.
    uint8_t side = 0;
    // The direction comes back with unit length, so an A of length 2 still gives −1 in z.
    const Vec4 d = Locomotion_ChooseSide(Vec4_Set(0, 0, 2, 0), Vec4_Set(0, 0.1f, 0, 0), 0.2f, &side);
    EXPECT_NEAR(Vec4_GetZ(d), -1.0f, 1e-6f);
    EXPECT_EQ(side, 0);

    // Weighted sources: move flag 8 takes the pad term away.
    MotionRuntimeParams q = p;
    q.rotationFromPad = 1.0f;
    // A rotation time of 0 closes the whole angle in one frame, so the result is the pad term at
    // its full weight.
    q.rotationTime = 0.0f;
    LocomotionTurn w;
    w.padFacing = Vec4_Set(-1, 0, 0, 0);
    EXPECT_NEAR(Locomotion_ComputeTurn(&w, q, 0.1f, true), 1.5707964f, 1e-6f);
    w.moveFlags = kMotionMoveFlagNoPadRotation;
    EXPECT_EQ(Locomotion_ComputeTurn(&w, q, 0.1f, true), 0.0f);
}

// The pad term of the weighted sources, applied frame after frame to a creature's yaw as the
// record stores it: each frame closes dt / RotationTime of what is left, scaled by the weight.
TEST(LocomotionTest, PadRotationTurnsByItsWeightAtTheRotationTimesRate) {
    // Without a guard a NaN target would get into the yaw and stay there for all later frames.
    const float nan = std::nanf("");
    const struct {
        const char* what;
        float weight;
        Vec4 target;
        float leftAfter; // of the quarter turn, after 12 frames at dt 1/60, RotationTime 0.2
    } cases[] = {
        {"weight 1", 1.0f, Vec4_Set(1, 0, 0, 0), 1.5707964f * std::pow(11.0f / 12.0f, 12.0f)},
        {"weight 1/2", 0.5f, Vec4_Set(1, 0, 0, 0), 1.5707964f * std::pow(23.0f / 24.0f, 12.0f)},
        {"weight 0 holds", 0.0f, Vec4_Set(1, 0, 0, 0), 1.5707964f},
        {"a cleared target holds", 1.0f, Vec4_Zero(), 1.5707964f},
        {"a NaN target holds", 1.0f, Vec4_Set(nan, 0, nan, 0), 1.5707964f},
        {"a vertical target holds", 1.0f, Vec4_Set(0, 1, 0, 0), 1.5707964f},
    };
    MotionRuntimeParams p = Defaults();
    // One frame closes (1/60) / 0.2 = 1/12 of what is left at weight 1, and 1/24 at weight 1/2.
    // After 12 frames (11/12)^12, about 0.352, of the quarter turn remains, or about 0.600 at half
    // weight. It nears the target and does not reach it.
    p.rotationTime = 0.2f;
    for (const auto& c : cases) {
        p.rotationFromPad = c.weight;
        float yaw = 0.0f; // facing −Z; the quarter turn's target is +X
        for (int frame = 0; frame < 12; ++frame) {
            const Mat44 m = MotionYaw_Rotation(yaw, Vec4_Zero());
            // Built anew in each frame, with the axes taken from the current yaw. Old axes would
            // measure the angle from a pose the creature has already left.
            LocomotionTurn t;
            t.yaw = yaw;
            t.xAxis = Mat44_Row(m, 0);
            t.zAxis = Mat44_Row(m, 2);
            t.padFacing = c.target;
            yaw = MotionYaw_Wrap(yaw + Locomotion_ComputeTurn(&t, p, 1.0f / 60.0f, true));
        }
        ASSERT_TRUE(std::isfinite(yaw)) << c.what;
        const Vec4 facing = Vec4_Neg(Mat44_Row(MotionYaw_Rotation(yaw, Vec4_Zero()), 2));
        EXPECT_NEAR(AngleBetweenFlat(facing, Vec4_UnitX()), c.leftAfter, 1e-4f) << c.what;
        // The angle above has no sign, so the facing's z is checked too: going round through +Z
        // would make it positive.
        EXPECT_LE(Vec4_GetZ(facing), 1e-6f) << c.what << ": turned the short way, through −Z to +X";
    }
}

TEST(LocomotionTest, FactorsPerSixtiethAndRotationCompensation) {
    EXPECT_NEAR(Locomotion_AirLimitFactor(1.0f / 60.0f), 0.05f, 1e-6f);
    // The factor follows from the frame's length: 1 − 0.5² = 0.75 over two sixtieths. Two frames
    // of 1/60 s thus leave the same error as one of 1/30 s.
    EXPECT_NEAR(Locomotion_FollowFactor(0.5f, 1.0f / 30.0f), 0.75f, 1e-6f);
    EXPECT_EQ(Locomotion_FollowFactor(1.0f, 0.1f), 1.0f);
    EXPECT_EQ(Locomotion_RotationCompensationScale(false, 0.125f), 1.0f);
    EXPECT_NEAR(Locomotion_RotationCompensationScale(true, 0.125f), std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(Locomotion_RotationCompensationScale(true, 0.25f), 1.0f, 1e-6f);
}

TEST(LocomotionTest, DirectionChangeIsLimitedWithAFloorOnSpeed) {
    const LocomotionRates rates;
    DirectionLimitInput in;
    in.dt = 1.0f / 30.0f;
    in.touching = true;
    in.current = Vec4_Set(0, 0, -3, 0);
    in.reference = Vec4_Set(3, 0, 0, 0);
    in.allowStop = true;
    Vec4 v = Vec4_Set(3, -1, 0, 0); // a quarter turn wanted
    // W·R = 1 > cos(10°) does not exclude: limiting to 100°/s → 3.33° this frame.
    // C·R = 0 is not above cos(10°).
    EXPECT_FALSE(Locomotion_LimitDirectionChange(&v, in, rates));
    EXPECT_NEAR(AngleBetweenFlat(Vec4_Set(Vec4_GetX(v), 0, Vec4_GetZ(v), 0), in.current),
                100.0f / 30.0f * kDeg, 1e-4f);
    EXPECT_EQ(Vec4_GetY(v), -1.0f) << "the vertical part is kept";
    const float speed = std::hypot(Vec4_GetX(v), Vec4_GetZ(v));
    EXPECT_NEAR(speed, 3.0f * 0.1f, 1e-4f) << "N·Ŵ is about 0.06: the floor 0.1 holds";

    // Normal rate: 10° per frame; inside the allowed angle nothing changes.
    in.touching = false;
    // The function writes to v, so it is set again before each call.
    v = Vec4_Set(3, 0, 0, 0);
    Locomotion_LimitDirectionChange(&v, in, rates);
    EXPECT_NEAR(AngleBetweenFlat(v, in.current), 10.0f * kDeg, 1e-4f);
    // About 1.9 degrees off the current direction, well inside the 10 allowed, so the velocity
    // comes back untouched. The reference is moved along with it.
    const Vec4 close = Vec4_Set(0.1f, 0, -3, 0);
    v = close;
    in.reference = close;
    Locomotion_LimitDirectionChange(&v, in, rates);
    EXPECT_EQ(Vec4_GetX(v), 0.1f);

    // A scripted mode takes the limit away.
    in.reference = Vec4_Set(3, 0, 0, 0);
    in.modeA = true;
    v = Vec4_Set(3, 0, 0, 0);
    Locomotion_LimitDirectionChange(&v, in, rates);
    EXPECT_EQ(Vec4_GetX(v), 3.0f);
}

// The creature runs toward −Z against a wall whose normal is +Z and wants to go straight back.
// With allowStop set, that gives a full stop and a return value of true.
TEST(LocomotionTest, ReversalAgainstAContactStops) {
    const LocomotionRates rates;
    MotionContact contact;
    contact.normal = Vec4_Set(0, 0, 1, 0);
    DirectionLimitInput in;
    in.dt = 1.0f / 30.0f;
    in.current = Vec4_Set(0, 0, -3, 0);
    in.reference = Vec4_Set(0, 0, 3, 0);
    in.allowStop = true;
    in.contacts = &contact;
    in.contactCount = 1;
    Vec4 v = Vec4_Set(0, 0, 3, 0);
    EXPECT_TRUE(Locomotion_LimitDirectionChange(&v, in, rates));
    EXPECT_EQ(Motion_Length3(v), 0.0f);
    // A touch, a flagged contact or no contact: no stop.
    const struct {
        int32_t touches;
        uint8_t flags;
        int32_t contacts;
    } keep[] = {{1, 0, 1}, {0, 0x20, 1}, {0, 0, 0}};
    for (const auto& k : keep) {
        // Each case changes one condition of the stop on a copy. The copy still points at the same
        // contact, so the flags are written through to it and have to be put back after the loop.
        DirectionLimitInput other = in;
        other.touchCount = k.touches;
        contact.flags = k.flags;
        other.contactCount = k.contacts;
        v = Vec4_Set(0, 0, 3, 0);
        EXPECT_FALSE(Locomotion_LimitDirectionChange(&v, other, rates)) << k.touches << " " << int(k.flags);
        EXPECT_GT(Motion_Length3(v), 0.0f);
    }
    contact.flags = 0;
    // A forced stop needs no contact, which is why the count goes to 0. The override below wins
    // over it.
    in.forceStop = true;
    in.contactCount = 0;
    v = Vec4_Set(0, 0, 3, 0);
    EXPECT_TRUE(Locomotion_LimitDirectionChange(&v, in, rates)) << "force stop";
    in.forceStopOverride = true;
    v = Vec4_Set(0, 0, 3, 0);
    EXPECT_FALSE(Locomotion_LimitDirectionChange(&v, in, rates));
}

TEST(LocomotionTest, WallSidesFromContactNormals) {
    const Vec4 x = Vec4_UnitX(), z = Vec4_UnitZ();
    // Normalizes, so the table can give rough directions such as (1, −0.6, 0).
    auto contact = [](float nx, float ny, float nz, uint64_t body, uint8_t flags = 0) {
        MotionContact c;
        c.normal = Motion_Normalize3(Vec4_Set(nx, ny, nz, 0));
        c.body = body;
        c.flags = flags;
        return c;
    };
    // Normals point away from the wall: a wall in front, at −Z, has the normal +Z. Sides are 0
    // front, 1 +X, 2 −X, 3 behind, 4 for facing overhangs and −1 for none. Two upright walls that
    // face each other cancel to nothing, while two overhangs cancel in x but keep their downward
    // part, and that tells them apart.
    const struct {
        const char* name;
        MotionContact contacts[2];
        int32_t count;
        int32_t side;
    } cases[] = {
        {"wall in front", {contact(0, 0, 1, 7)}, 1, 0},
        {"wall behind", {contact(0, 0, -1, 7)}, 1, 3},
        {"wall on +X", {contact(-1, 0, 0, 7)}, 1, 1},
        {"wall on −X", {contact(1, 0, 0, 7)}, 1, 2},
        {"two facing overhangs", {contact(1, -0.6f, 0, 7), contact(-1, -0.6f, 0, 8)}, 2, 4},
        {"two facing walls cancel", {contact(1, 0, 0, 7), contact(-1, 0, 0, 8)}, 2, -1},
        {"floor only", {contact(0, 1, 0, 7)}, 1, -1},
        {"ignored wall", {contact(0, 0, 1, 7, 0x20)}, 1, -1},
    };
    for (const auto& c : cases) {
        const WallClassification w = Locomotion_ClassifyWallContacts(c.contacts, c.count, x, z);
        EXPECT_EQ(w.side, c.side) << c.name;
        // A side found must also name the body of a contact. The table uses 7 and 8, so 0 would
        // mean that none was filled in.
        if (c.side >= 0) EXPECT_NE(w.body, 0u) << c.name;
    }
}

TEST(LocomotionTest, MoveToPointIsCappedAndFlagsTheRange) {
    bool out = false;
    const Mat44 identity = Mat44_Identity();
    Vec4 v = Locomotion_MoveToPointVelocity(Vec4_Set(100, 0, 0, 1), Vec4_Set(0, 0, 0, 1), 0.0f, 0.1f,
                                            Vec4_Zero(), identity, 5.0f, &out);
    // 100 m in 0.1 s would be 1000 m/s, and the cap holds it at 75.
    EXPECT_NEAR(Motion_Length3(v), 75.0f, 1e-3f);
    EXPECT_TRUE(out);
    // Cleared so that the true from the first call cannot be taken for a result of the second.
    out = false;
    v = Locomotion_MoveToPointVelocity(Vec4_Set(1, 0.85f, 0, 1), Vec4_Set(0, 0, 0, 1), 0.85f, 0.5f,
                                       Vec4_Set(1, 0, 0, 0), identity, 5.0f, &out);
    // The target is 1 m away in x with 0.5 s to go, so 2 m/s, less the 1 m/s passed in, leaves 1.
    // In y the target's 0.85 is matched by the height of 0.85, so nothing is left to climb.
    EXPECT_NEAR(Vec4_GetX(v), 1.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(v), 0.0f, 1e-6f);
    EXPECT_FALSE(out);
}

} // namespace
