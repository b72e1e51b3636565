/*
 * Feeds circle avoidance, flight, the wall and dock probes and prop dropping with hand-made inputs
 * and checks the numbers that come out. The avoidance and flight tests step their functions frame
 * by frame, because the held side with its timer and the velocity carry over from call to call.
 * The probe tests need no scene: ProbeTest installs RayScript::Ray as the ray, Answer queues the
 * replies before a probe runs, and the script records where the rays went. Replies are used up in
 * the order of the casts, so they must be queued in that order. The script and the wall results
 * are shared between tests, so the fixture clears them.
 */
#include "gameplay/movement/locomotion/probes.h"
#include "gameplay/movement/locomotion/steering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace ms;

constexpr float kDeg = 0.017453292f;

// The object id is fixed at 1: a circle with the same id counts as the agent's own, one with
// another id is an obstacle.
AvoidanceAgent Agent(Vec4 from, Vec4 goal) {
    AvoidanceAgent a;
    a.object = 1;
    a.position = from;
    a.GoalPosition = goal;
    a.GoalRadius = 0.5f;
    a.set = 1;
    return a;
}

AvoidanceCircle Circle(uint64_t object, Vec4 centre, float radius) {
    AvoidanceCircle c;
    c.object = object;
    c.centre = centre;
    c.Radius = radius;
    c.set = 1;
    return c;
}

TEST(AvoidanceTest, DetoursAroundACircleOnTheGoalLineButNotInsideTheGoalRadiusOrAroundItself) {
    const AvoidanceAgent agents[1] = {Agent(Vec4_Set(0, 0, 0, 1), Vec4_Set(10, 0, 0, 1))};
    // The first circle surrounds the agent but carries its id. The second sits 0.2 off the goal
    // line with radius 1, so the line runs through it.
    AvoidanceCircle circles[2] = {Circle(1, Vec4_Set(0, 0, 0, 1), 3.0f), Circle(2, Vec4_Set(5, 0, 0.2f, 1), 1.0f)};
    AvoidanceSteer steer;
    // The leading count of 1 offers just the first circle; the later calls pass 2 to add the
    // obstacle.
    EXPECT_EQ(AvoidanceSteer_Update(1, circles, agents, 0, 0.1f, &steer), 0) << "its own circle is ignored";
    EXPECT_EQ(steer.detouring, 0);
    EXPECT_FLOAT_EQ(Vec4_GetX(steer.point), 10.0f);

    const int32_t side = AvoidanceSteer_Update(2, circles, agents, 0, 0.1f, &steer);
    EXPECT_GE(side, 1);
    EXPECT_EQ(steer.detouring, 1);
    EXPECT_GT(std::fabs(Vec4_GetZ(steer.point)), 1.0f) << "the steering point passes beside the circle";
    EXPECT_FLOAT_EQ(steer.sideTimer, kAvoidanceSideHold);

    AvoidanceAgent near = agents[0];
    // The goal is now 0.4 away, within the goal radius of 0.5, so the agent goes straight on
    // although a circle lies between.
    near.GoalPosition = Vec4_Set(0.4f, 0, 0, 1);
    circles[1].centre = Vec4_Set(0.2f, 0, 0, 1);
    AvoidanceSteer none;
    EXPECT_EQ(AvoidanceSteer_Update(2, circles, &near, 0, 0.1f, &none), 0) << "inside the goal radius";
    EXPECT_EQ(none.detouring, 0);

    circles[1].Radius = 0.0f;
    EXPECT_EQ(AvoidanceSteer_Update(2, circles, agents, 0, 0.1f, &none), 0) << "a circle without radius is skipped";
}

TEST(AvoidanceTest, AChosenSideIsKeptForThreeSeconds) {
    AvoidanceAgent agent = Agent(Vec4_Set(0, 0, 0, 1), Vec4_Set(10, 0, 0, 1));
    AvoidanceCircle circle = Circle(2, Vec4_Set(5, 0, 0.3f, 1), 1.0f); // the far side (−z) is shorter
    AvoidanceSteer steer;
    const int32_t first = AvoidanceSteer_Update(1, &circle, &agent, 0, 0.1f, &steer);
    ASSERT_GE(first, 1);
    circle.centre = Vec4_Set(5, 0, -0.3f, 1); // now the other side is better
    // These 29 steps of 0.1 s use up 2.9 s of the hold, so the first side must stand even though
    // the circle has moved.
    for (int i = 0; i < 29; ++i) EXPECT_EQ(AvoidanceSteer_Update(1, &circle, &agent, 0, 0.1f, &steer), first) << i;
    // The timer ran out: the better side is taken and held again.
    int32_t later = first;
    // Repeated subtraction of 0.1 in floats needn't land exactly on zero, so a few extra steps are
    // allowed. The loop stops at the first change, because the check below wants the timer as that
    // very call set it, before another step runs it down.
    for (int i = 0; i < 3 && later == first; ++i) later = AvoidanceSteer_Update(1, &circle, &agent, 0, 0.1f, &steer);
    EXPECT_NE(later, first);
    EXPECT_FLOAT_EQ(steer.sideTimer, kAvoidanceSideHold);
}

TEST(AvoidanceTest, TangentsOpenFromAQuarterTurnAtTheRimToAHalfTurnAtTheCentre) {
    Vec4 out[2];
    // The vector to the centre, (2, 0, 0), is turned by 90° and keeps its length, which gives (0,
    // 0, ±2).
    Avoidance_TangentDirections(Vec4_Set(0, 0, 0, 1), Vec4_Set(2, 0, 0, 1), 2.0f, out); // on the rim
    EXPECT_NEAR(Vec4_GetX(out[0]), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Vec4_GetZ(out[0])), 2.0f, 1e-5f);
    // At 0.001 from the centre the turn is almost 180°, so x comes back as −0.001.
    Avoidance_TangentDirections(Vec4_Set(0, 0, 0, 1), Vec4_Set(0.001f, 0, 0, 1), 2.0f, out); // near the centre
    EXPECT_NEAR(Vec4_GetX(out[0]), -0.001f, 1e-5f);
    // Radius 2 at distance 4 gives asin(2 / 4) = 30°. The signed angle also pins out[0] to the +z
    // side.
    Avoidance_TangentDirections(Vec4_Set(0, 0, 0, 1), Vec4_Set(4, 0, 0, 1), 2.0f, out); // outside: asin
    EXPECT_NEAR(std::atan2(Vec4_GetZ(out[0]), Vec4_GetX(out[0])), std::asin(0.5f), 1e-5f);
}

TEST(FlightTest, ThrottleIsCappedAtOneAndBrakingStopsEachAxisAtZero) {
    FlightTuning tuning;
    FlightState flight;
    flight.Integrate(tuning, Vec4_Set(1, 0, 0, 1.5f), 0.1f);
    EXPECT_FLOAT_EQ(Vec4_GetX(flight.velocity), 4.0f) << "40 × 0.1 × throttle 1";
    // At 4 a step, ten more would reach 44 without the speed limit.
    for (int i = 0; i < 10; ++i) flight.Integrate(tuning, Vec4_Set(1, 0, 0, 1), 0.1f);
    EXPECT_FLOAT_EQ(Vec4_GetX(flight.velocity), 15.0f) << "capped at the maximum speed";
    // The axes start at different speeds and signs. With no input each must arrive at exactly zero
    // within 20 × 0.02 = 0.4 s and stay there, neither overshooting nor swinging about it.
    flight.velocity = Vec4_Set(2.0f, 0.5f, -1.0f, 0.0f);
    for (int i = 0; i < 20; ++i) flight.Integrate(tuning, Vec4_Zero(), 0.02f);
    EXPECT_EQ(Vec4_GetX(flight.velocity), 0.0f);
    EXPECT_EQ(Vec4_GetY(flight.velocity), 0.0f);
    EXPECT_EQ(Vec4_GetZ(flight.velocity), 0.0f);
    flight.Stop();
    EXPECT_EQ(Vec4_GetX(flight.velocity), 0.0f);
}

TEST(FlightTest, DampingOneSnapsAndZeroNeverTurns) {
    Mat44 world = Mat44_Identity();
    world.r[3] = Vec4_Set(1, 2, 3, 1);
    const Vec4 direction = Vec4_Set(1, 0, 0, 0); // target yaw atan2(−0, −1) = π
    const Mat44 snapped = FlightState_TurnMatrix(world, direction, 1.0f, 1.0f / 60.0f);
    // Row 2 points away from the way faced, so a turn toward +x shows as −x here.
    EXPECT_NEAR(Vec4_GetX(Mat44_Row(snapped, 2)), -1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(Mat44_Row(snapped, 1)), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Vec4_GetY(Mat44_Row(snapped, 3)), 2.0f) << "the translation stays";
    const Mat44 kept = FlightState_TurnMatrix(world, direction, 0.0f, 1.0f / 60.0f);
    EXPECT_NEAR(Vec4_GetZ(Mat44_Row(kept, 2)), 1.0f, 1e-6f);
    // One step of 1/60 s covers a tenth of the way from rest to the target. The 7 in w must not
    // reach the result.
    const Vec4 blended = FlightState_MoveVector(Vec4_Zero(), Vec4_Set(1, 0, 0, 7), 1.0f / 60.0f);
    EXPECT_NEAR(Vec4_GetX(blended), 0.1f, 1e-6f);
    EXPECT_EQ(Vec4_GetW(blended), 0.0f);
}

// A ray double: answers from a list, records where each ray went.
struct RayScript {
    // hits and answers run in parallel, with an entry in both for a miss too, so one index serves
    // them. ends and materials grow with each cast, even one past the end of the script, so their
    // size is the number of rays cast.
    std::vector<ProbeHit> hits;
    std::vector<bool> answers;
    std::vector<Vec4> ends;
    std::vector<uint64_t> materials;
    size_t next = 0;
    // The ray hook is a plain static function with no object to carry state, so it reaches the
    // script through this single instance.
    static RayScript& Get() {
        static RayScript s;
        return s;
    }
    static bool Ray(Vec4, Vec4 to, uint32_t, uint32_t, uint64_t material, goGameObject*, ProbeHit* hit) {
        RayScript& s = Get();
        s.ends.push_back(to);
        s.materials.push_back(material);
        // A cast beyond the queued answers is a miss, and like a queued miss it leaves the
        // caller's hit untouched.
        if (s.next >= s.answers.size()) return false;
        const size_t i = s.next++;
        if (s.answers[i]) *hit = s.hits[i];
        return s.answers[i];
    }
};

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        RayScript::Get() = RayScript{};
        Probes_InstallRay(&RayScript::Ray);
        WallProbeResults_Clear();
    }
    void TearDown() override {
        Probes_InstallRay(nullptr);
        Probes_InstallNavRay(nullptr);
        WallProbeResults_Clear();
    }
    static void Answer(bool hit, Vec4 point = Vec4_Zero(), Vec4 normal = Vec4_Zero(), uint32_t flags = 0,
                       Vec4 objectPosition = Vec4_Zero()) {
        ProbeHit h;
        h.point = point;
        h.normal = normal;
        h.distance = 0.0f;
        h.materialFlags = flags;
        h.objectPosition = objectPosition;
        // A hit with an owner position has an owner (only compared with null).
        if (Vec4_GetW(objectPosition) != 0.0f) h.object = reinterpret_cast<goGameObject*>(uintptr_t(0x10));
        RayScript::Get().hits.push_back(h);
        RayScript::Get().answers.push_back(hit);
    }
};

TEST_F(ProbeTest, AWallAheadIsSideOneAndProbedBackwardsSideTwo) {
    WallProbeCreature c;
    c.position = Vec4_Set(0, 0, 0, 1);
    c.zAxis = Vec4_Set(0, 0, 1, 0);
    c.facing = Vec4_Set(0, 0, -1, 0);
    c.radius = 0.4f;
    // sin 45° is about 0.707. A wall whose normal lies further across than that counts as being at
    // a side: 0.9 in the cases below.
    const float limit = std::sin(45.0f * kDeg);
    WallProbeResult r;
    Answer(true, Vec4_Set(0, 1.2f, -2, 1), Vec4_Set(0, 0, 1, 0));
    ASSERT_EQ(WallProbe_Run(c, 3.0f, 1.2f, kWallProbeForwards, limit, &r), 1);
    EXPECT_EQ(r.side, 1);
    EXPECT_FLOAT_EQ(Vec4_GetY(r.point), 0.0f) << "the creature's own height";
    EXPECT_FLOAT_EQ(r.radius, 0.4f);
    EXPECT_NEAR(Vec4_GetZ(RayScript::Get().ends[0]), -3.0f, 1e-6f);
    Answer(true, Vec4_Set(0, 1.2f, 2, 1), Vec4_Set(0, 0, -1, 0));
    ASSERT_EQ(WallProbe_Run(c, 3.0f, 1.2f, kWallProbeBackwards, limit, &r), 1);
    EXPECT_EQ(r.side, 2);
    EXPECT_EQ(WallProbeResults_Count(), 2);

    EXPECT_EQ(WallProbe_Run(c, 3.0f, 1.2f, kWallProbeMovement, limit, &r), 0);
    EXPECT_EQ(RayScript::Get().ends.size(), 2u) << "a standing creature casts nothing";

    // A wall turned more than the straight-hit limit is at a side.
    EXPECT_EQ(WallProbe_ClassifySide(c.facing, c.facing, Vec4_Set(0.9f, 0, 0.44f, 0), limit), 3);
    EXPECT_EQ(WallProbe_ClassifySide(c.facing, c.facing, Vec4_Set(-0.9f, 0, 0.44f, 0), limit), 4);
    EXPECT_EQ(WallProbe_ClassifySide(c.facing, c.zAxis, Vec4_Set(0.9f, 0, -0.44f, 0), limit), 3)
        << "behind, the sides swap";

    // Two results are stored already, so ten more hits would make twelve; the ones past the
    // capacity are dropped.
    for (int i = 0; i < 10; ++i) {
        Answer(true, Vec4_Set(0, 1.2f, -2, 1), Vec4_Set(0, 0, 1, 0));
        (void)WallProbe_Run(c, 3.0f, 1.2f, kWallProbeForwards, limit, &r);
    }
    EXPECT_EQ(WallProbeResults_Count(), kWallProbeResultCapacity) << "the frame keeps its first nine";
}

TEST_F(ProbeTest, TheCachedAlignmentGivesTheDistanceBitsOrAWorldAlignedMatrix) {
    WallAlignProbe probe;
    probe.position = Vec4_Set(1, 0, 2, 1);
    probe.direction = Vec4_Set(2, 5, 0, 0);
    probe.maxDistance = 3.0f;
    probe.object = 9;
    bool flag = false;
    Mat44 m = Mat44_Identity();
    // The cached distance is in half-precision bits. 0x4000 has exponent 16, less the bias of 15,
    // so 2^1 = 2, within the limit of 3; 0x4800 has exponent 18, so 2^3 = 8.
    EXPECT_EQ(WallProbe_AlignFromCache(probe, {0x4000, 9}, &flag, &m), 0x4000u) << "2.0 within the limit";
    EXPECT_FALSE(flag);
    EXPECT_EQ(WallProbe_AlignFromCache(probe, {0x4800, 0}, &flag, &m), 0u) << "8.0 is too far";
    EXPECT_TRUE(flag);
    // The direction (2, 5, 0) is flattened before it is normalised, giving (1, 0, 0); with its
    // height kept, x would be about 0.37. Row 0 is up × row 2 = (0, 0, −1).
    EXPECT_FLOAT_EQ(Vec4_GetX(Mat44_Row(m, 2)), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(Mat44_Row(m, 0)), -1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(Mat44_Row(m, 3)), 2.0f);
}

// The rider at the origin facing −Z toward a dock face turned by the angle; the dock edge 5 away.
struct DockCase {
    float degrees;
    bool succeeds;
    // Either code is accepted. Both go unread when the case is expected to fail.
    int32_t codeA, codeB;
};

TEST_F(ProbeTest, DockingAnglesDecideTheSideCodeOrFailure) {
    const DockCase cases[] = {{30.0f, true, 1, 2}, {55.0f, true, 0, 3}, {80.0f, false, 0, 0}};
    for (const DockCase& k : cases) {
        // Called again by hand for each case, so that an answer left over from one angle can't be
        // taken as the first reply of the next.
        SetUp();
        const float a = k.degrees * kDeg;
        const Vec4 n = Vec4_Set(std::sin(a), 0, std::cos(a), 0); // −n is the facing turned by the angle
        BoatDockRider rider;
        // The first reply is for the ray ahead, the second for the ray that looks for the dock
        // edge.
        Answer(true, Vec4_Set(0, 0, -5, 1), n, kDockMaterialFlag, Vec4_Scale(n, -5.0f));
        Answer(true, Vec4_Scale(n, -5.0f), n, kDockMaterialFlag);
        BoatDockResult result;
        EXPECT_EQ(BoatDock_Probe(rider, &result), k.succeeds) << k.degrees;
        if (!k.succeeds) continue;
        EXPECT_TRUE(result.sideCode == k.codeA || result.sideCode == k.codeB) << k.degrees << ": " << result.sideCode;
        EXPECT_TRUE(result.dockable);
        EXPECT_NEAR(std::sqrt(Vec4_GetX(result.direction) * Vec4_GetX(result.direction) +
                              Vec4_GetZ(result.direction) * Vec4_GetZ(result.direction)),
                    1.0f, 1e-3f);
    }
}

TEST_F(ProbeTest, AFarFirstHitLooksForTheDockEdgeStraightDown) {
    BoatDockRider rider;
    Answer(true, Vec4_Set(0, 0, -10, 1), Vec4_Set(0, 0, 1, 0), kDockMaterialFlag);
    // The second ray misses as well, so there is no dock point and the search fails.
    Answer(false);
    Vec4 point;
    bool close = false;
    Vec4 dockObject = Vec4_Zero();
    BoatDockResult result;
    EXPECT_FALSE(BoatDock_FindDockPoint(&point, rider, &close, &result, &dockObject)) << "too far for a close hit";
    ASSERT_EQ(RayScript::Get().ends.size(), 2u);
    // The second ray ends 8 below the rider's own position, not below the first hit at z −10, and
    // asks for dock material.
    EXPECT_FLOAT_EQ(Vec4_GetY(RayScript::Get().ends[1]), -8.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(RayScript::Get().ends[1]), 0.0f);
    EXPECT_EQ(RayScript::Get().materials[1], kDockMaterialFlag);
    EXPECT_FLOAT_EQ(Vec4_GetZ(RayScript::Get().ends[0]), -30.0f) << "the probe length";
}

TEST_F(ProbeTest, ADockPositionFarToTheSideIsPulledBack) {
    // Straight on (0°) with the dock object 6 units to the side: pulled back by one, coded 0 or 3.
    const Vec4 n = Vec4_Set(0, 0, 1, 0);
    BoatDockRider rider;
    // With w 1 this position also gives the hit an owner. The 30° case above, with the object on
    // the line of the normal, was coded 1 or 2; here the sideways offset decides.
    Answer(true, Vec4_Set(0, 0, -5, 1), n, kDockMaterialFlag, Vec4_Set(-6, 0, -5, 1));
    Answer(true, Vec4_Set(0, 0, -5, 1), n, kDockMaterialFlag);
    BoatDockResult result;
    ASSERT_TRUE(BoatDock_Probe(rider, &result));
    EXPECT_TRUE(result.sideCode == 0 || result.sideCode == 3) << result.sideCode;
}

TEST(PropCarryTest, ATiltedPropIsDroppedUprightWithItsHeading) {
    const float tilt = 0.6f, yaw = 0.9f;
    Mat44 world = Mat44_Identity();
    // Z = the heading (sin yaw, 0, cos yaw) tipped up by the tilt; translation kept.
    const Vec4 z = Vec4_Set(std::sin(yaw) * std::cos(tilt), std::sin(tilt), std::cos(yaw) * std::cos(tilt), 0);
    // Rows 0 and 1 stay as in the identity, so the heading is in row 2 alone. That row is about
    // (0.65, 0.56, 0.51); dropping y and normalising gives (0.78, 0, 0.62), which is (sin yaw, 0,
    // cos yaw).
    world.r[2] = z;
    world.r[3] = Vec4_Set(4, 1, -2, 1);
    const Mat44 up = PropCarry::UprightMatrix(world);
    EXPECT_NEAR(Vec4_GetX(Mat44_Row(up, 2)), std::sin(yaw), 1e-5f);
    EXPECT_NEAR(Vec4_GetY(Mat44_Row(up, 2)), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(Mat44_Row(up, 2)), std::cos(yaw), 1e-5f);
    EXPECT_FLOAT_EQ(Vec4_GetY(Mat44_Row(up, 1)), 1.0f);
    EXPECT_NEAR(Vec4_GetX(Mat44_Row(up, 0)), std::cos(yaw), 1e-5f);
    EXPECT_FLOAT_EQ(Vec4_GetX(Mat44_Row(up, 3)), 4.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(Mat44_Row(up, 3)), 1.0f);
}

} // namespace
