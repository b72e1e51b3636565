/*
 * Checks the prediction of a rigid body's pose over one time step, the block of ground probe
 * parameters and the filter that decides which bodies a probe ignores. The motion tests fill a
 * sample from position, orientation, velocities and step length, then query that sample for poses
 * and point velocities. Expected turns are built separately from half-angle quaternions, so they
 * do not lean on the prediction under test. The filter runs against a few linked objects reached
 * through callbacks.
 */
#include "gameplay/pickups/pure/rigid_motion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares x, y and z only; tests that care about the fourth lane check it themselves.
void ExpectNear(Vec4 v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance);
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance);
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance);
}

Quat AboutY(float angle) {
    return Quat_Set(0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2));
}

TEST(RigidMotionSample, ABodyAtRestIsNotMovingAndKeepsItsPose) {
    RigidMotionSample sample;
    const Quat q = AboutY(0.7f);
    // The 5 and 9 sit in the unused fourth lanes. If they were kept, a body at rest would count as
    // moving.
    RigidMotionSample_FromState(&sample, Vec4_Set(1, 2, 3, 1), q, Vec4_Set(0, 0, 0, 5), Vec4_Set(0, 0, 0, 9),
                                0.5f);
    EXPECT_FALSE(RigidMotionSample_IsMoving(sample)) << "the fourth lanes are cleared";
    ExpectNear(sample.predictedPosition, 1, 2, 3);
    // Exact comparison: with no turn the orientation has to be passed through, not recomputed with
    // rounding.
    EXPECT_EQ(Vec4_GetW(sample.predictedOrientation.v), Vec4_GetW(q.v));
    EXPECT_EQ(Vec4_GetY(sample.predictedOrientation.v), Vec4_GetY(q.v));
    // A turn too small to square into a float counts as none.
    RigidMotionSample_FromState(&sample, Vec4_Zero(), q, Vec4_Zero(), Vec4_Set(1e-20f, 0, 0, 0), 1.0f);
    EXPECT_TRUE(RigidMotionSample_IsMoving(sample));
    EXPECT_EQ(Vec4_GetY(sample.predictedOrientation.v), Vec4_GetY(q.v));
}

TEST(RigidMotionSample, ThePredictedPoseTurnsAndMovesOverTheStep) {
    RigidMotionSample sample;
    // 1 rad/s about +Y for 0.5 s after a quarter turn about X.
    const Quat start = Quat_Set(std::sin(0.7853982f), 0.0f, 0.0f, std::cos(0.7853982f));
    RigidMotionSample_FromState(&sample, Vec4_Set(0, 0, 0, 1), start, Vec4_Set(2, 0, 0, 0),
                                Vec4_Set(0, 1, 0, 0), 0.5f);
    ExpectNear(sample.predictedPosition, 1, 0, 0);
    // The turn over the step comes after the start orientation (world frame): a body axis that
    // starts along the world X turns to (cos 0.5, 0, -sin 0.5).
    const Mat44 end = Mat44_FromQuat(sample.predictedOrientation);
    Mat44 expected;
    // The middle argument receives the product. The start orientation stands first and the turn
    // over the step second, which with row vectors applies the turn in world space.
    Mat44::Mul(Mat44_FromQuat(start), expected, Mat44_FromQuat(AboutY(0.5f)));
    for (int row = 0; row < 3; ++row)
        ExpectNear(end.r[row], Vec4_GetX(expected.r[row]), Vec4_GetY(expected.r[row]),
                   Vec4_GetZ(expected.r[row]));

    // A point one unit along the body's Y (world Z after the quarter turn) moves with ω x r.
    Vec4 velocity;
    // The body point (0, 1, 0) lies at (0, 0, 1) in the world after the quarter turn. The cross
    // product of (0, 1, 0) with it is (1, 0, 0), which adds to the linear 2 and gives 3.
    RigidMotionSample_PointVelocity(sample, &velocity, Vec4_Set(0, 1, 0, 1));
    ExpectNear(velocity, 2.0f + 1.0f, 0, 0);
}

TEST(RigidMotionSample, TransformAtExtrapolatesTheTurnButNotTheTranslation) {
    RigidMotionSample sample;
    RigidMotionSample_FromState(&sample, Vec4_Set(0, 0, 0, 1), Quat_Identity(), Vec4_Set(0, 0, 4, 0),
                                Vec4_Set(0, 0.4f, 0, 0), 1.0f);
    Mat44 pose;
    // The argument counts in steps: 1.5 turns the body by 0.4 * 1.5 = 0.6, past the end of the
    // step, while the translation is held at 4.
    RigidMotionSample_TransformAt(sample, &pose, 1.5f);
    ExpectNear(pose.r[3], 0, 0, 4); // the translation held at the end
    EXPECT_FLOAT_EQ(Vec4_GetW(pose.r[3]), 1.0f);
    const Mat44 turned = Mat44_FromQuat(AboutY(0.6f));
    ExpectNear(pose.r[0], Vec4_GetX(turned.r[0]), Vec4_GetY(turned.r[0]), Vec4_GetZ(turned.r[0]), 1e-4f);
    // Before the start the translation is held at the beginning, so it does not run backwards.
    RigidMotionSample_TransformAt(sample, &pose, -1.0f);
    ExpectNear(pose.r[3], 0, 0, 0);

    BodyPointPair pair{Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 0, 1, 0), sample};
    Vec4 rows[3];
    // Rows 0 and 1 are the two body points in the world at the given time. Row 2 is the velocity
    // of the first: turning at 0.4 about y moves (1, 0, 0) by -0.4 in z, so 4 - 0.4 = 3.6.
    BodyPointPair_At(rows, 1.0f, pair);
    const Mat44 end = Mat44_FromQuat(AboutY(0.4f));
    ExpectNear(rows[0], Vec4_GetX(end.r[0]), 0, Vec4_GetZ(end.r[0]) + 4.0f, 1e-4f);
    ExpectNear(rows[1], Vec4_GetX(end.r[2]), 0, Vec4_GetZ(end.r[2]) + 4.0f, 1e-4f);
    ExpectNear(rows[2], 0, 0, 4.0f - 0.4f, 1e-5f); // the point velocity of A at the start orientation
}

TEST(GroundProbeParams, TheBlockFollowsItsFieldTable) {
    struct Case {
        GroundProbeTuning tuning;
        float maxStep, minStep, cosStop;
    };
    // The second case has a step of 0.9 cut to the radius 0.4. In the third the largest step, 0.1,
    // is under 0.15, so the smallest step drops to 0.1 as well. Its angle of -5 yields a cosine of
    // exactly 1, so negative angles count as 0.
    const Case cases[] = {
        {{0.5f, 0.3f, 2.0f, 0.5f, 7.0f, 8.0f, 3, 60.0f}, 0.3f, 0.15f, 0.5f},
        {{0.4f, 0.9f, 1.0f, 1.0f, 0.0f, 0.0f, 1, 0.0f}, 0.4f, 0.15f, 1.0f},
        {{0.5f, 0.1f, 1.0f, 2.0f, 0.0f, 0.0f, 0, -5.0f}, 0.1f, 0.1f, 1.0f},
    };
    for (const Case& c : cases) {
        GroundProbeParams p;
        GroundProbeParams_Init(&p, c.tuning, 0xABCD);
        EXPECT_EQ(p.collisionFilter, 0xABCDu);
        EXPECT_FLOAT_EQ(p.radius, c.tuning.radius);
        EXPECT_FLOAT_EQ(p.maxStepHeight, c.maxStep) << "step height cut to the radius";
        EXPECT_FLOAT_EQ(p.minStepHeight, c.minStep) << "never above 0.15";
        EXPECT_FLOAT_EQ(p.epsilon, 0.001f);
        // The bounds are widened by the epsilon on either side, but the ratio below is taken from
        // the unwidened values.
        EXPECT_FLOAT_EQ(p.upperBound, c.tuning.upperValue + 0.001f);
        EXPECT_FLOAT_EQ(p.lowerBound, c.tuning.lowerValue - 0.001f);
        EXPECT_FLOAT_EQ(p.boundRatio, c.tuning.upperValue / c.tuning.lowerValue);
        EXPECT_EQ(p.valueA, c.tuning.valueA);
        EXPECT_EQ(p.valueB, c.tuning.valueB);
        EXPECT_EQ(p.count, c.tuning.count);
        EXPECT_NEAR(p.cosStopAngle, c.cosStop, 1e-6f);
    }
}

// Objects of a tiny world: each names its parent; object 1 is the probing creature.
struct Object {
    const Object* parent;
    bool acceptsBodies;
};

TEST(GroundProbeFilter, OwnedBodiesNeedTheControllersYesAndTheCreaturesOwnObjectsAreIgnored) {
    static const Object creature{nullptr, false};
    static const Object sword{&creature, true};
    static const Object wall{nullptr, false};
    static const Object horse{nullptr, true};
    GroundProbeContext probe{};
    probe.creatureObject = &creature;
    // Says yes only if the object is willing and the first number is 7, so a case can fail on
    // either condition.
    probe.controllerAccepts = [](const void* object, const void*, uint32_t a, uint32_t) {
        return static_cast<const Object*>(object)->acceptsBodies && a == 7;
    };
    // Climbs from an object to its parent until null. The sword reaches the creature in one link
    // and so counts as the creature's own.
    probe.nextLink = [](const void* object) -> const void* {
        return static_cast<const Object*>(object)->parent;
    };
    struct Case {
        GroundProbeCandidate candidate;
        uint32_t a;
        int32_t ignore;
    };
    // A result of 1 means ignored. With -1 the controller's answer is not needed: the wall and
    // even a null object pass, but the creature and its sword do not. With 3 the yes is required,
    // so the horse passes with 7 and fails with 6, and the sword is ignored although it accepts.
    const Case cases[] = {
        {{-1, &wall, nullptr}, 7, 0},  {{-1, &creature, nullptr}, 7, 1}, {{-1, &sword, nullptr}, 7, 1},
        {{3, &horse, nullptr}, 7, 0},  {{3, &horse, nullptr}, 6, 1},     {{3, &wall, nullptr}, 7, 1},
        {{3, nullptr, nullptr}, 7, 1}, {{3, &sword, nullptr}, 7, 1},     {{-1, nullptr, nullptr}, 7, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GroundProbe_BodyFilter(probe, c.candidate, c.a, 0), c.ignore);
    probe.controllerAccepts = nullptr;
    // The same horse passed above with 7, so the cleared callback alone turns the answer to
    // ignored.
    EXPECT_EQ(GroundProbe_BodyFilter(probe, {3, &horse, nullptr}, 7, 0), 1) << "no acceptance query: ignored";
}

} // namespace
