// The boat on a double of its body: the water model, the ground and obstacle probes, the shore
// limit, the docking states and the stick's thrust and torque.
#include "gameplay/vehicles/tests/boat_test_support.h"

#include "core/text/string_hash.h"
#include "engine/physics/rigid_body_client.h"
#include "framework/schema/schema.h"

#include <gtest/gtest.h>

#include <cmath>

namespace boat {
namespace {

using boattest::FakeBody;
using boattest::PoseAt;
using boattest::SetStick;
using boattest::World;
using tb::V3;
namespace bm = tb::boatmath;

// The server id with the custom-client sub-kind shifted above it; InitTypeParm is given this so
// that the parm describes a custom client of the physics server.
constexpr uint32_t kCustomIdentity =
    physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift);

// Each test gets its own World and an already activated boat. The host table and the boat globals
// outlive a test, so SetUp fills them afresh; a test may then change either without undoing it.
class BoatTest : public testing::Test {
protected:
    void SetUp() override {
        dc::InstallSchema();
        record_.Type = StringHash64NoCase("Boat");
        ASSERT_TRUE(dc::InitTypeParm(&parm_, kCustomIdentity, "boat", &record_, 82));
        // This has to precede OnActivate: the host's findCreature returns the current world as the
        // creature, and a boat that gets no creature refuses to activate.
        World::Current() = &world_;
        boattest::InstallHost();
        // Tests switch on the global speed control and the keep window here, and a leftover value
        // would override the next test's record.
        tb::Boat_Globals() = tb::BoatGlobals{};
        boat_ = std::make_unique<tb::Boat>(&parm_, nullptr);
        ASSERT_TRUE(boat_->OnActivate());
    }
    void TearDown() override {
        // The boat is destroyed first, while the host functions and the world it was activated
        // with are still in place.
        boat_.reset();
        tb::Boat_Host() = tb::BoatHost{};
        World::Current() = nullptr;
    }
    /// Phase 0 then phase 1 of one update, the world step being the body's own velocity.
    void Update(float dt) {
        // Phase 0 settles the velocities, the position is then moved by linear * dt in place of
        // the physics world, and phase 1 sees the moved body. The hand-made move touches the
        // translation row alone, so a change of heading during an update comes from a pose the
        // boat itself wrote.
        boat_->OnPhysicsStep(physics::StepInfo{0, dt, 1});
        FakeBody& b = world_.body;
        bm::SetRow(&b.pose, 3, bm::Add(bm::Position(b.pose), bm::Scale(b.linear, dt)), 1);
        boat_->OnPhysicsStep(physics::StepInfo{1, dt, 1});
    }
    void Row(float seconds, float dt = 1.0f / 30.0f) {
        // Thrust and torque are refreshed before each update, so the step works with the current
        // stick state. The time is summed in floats: steps of 0.5 s are exact (2 s is four
        // updates), while steps of 1/30 s may come out one more or one fewer, so checks on such
        // trips need a tolerance.
        for (float t = 0; t < seconds; t += dt) {
            boat_->UpdateThrust();
            boat_->UpdateSteeringTorque();
            Update(dt);
        }
    }

    // The parm is initialised with this record's address and each boat is built from the parm, so
    // both have to outlive the boats of a test.
    dc::tPhysicsCustomClient record_{};
    dc::ClientBase::ClientParmBase parm_{};
    World world_;
    std::unique_ptr<tb::Boat> boat_;
};

// The 6 and 120 expected below are the MaxSpeed and AngularAcceleration of the support record.
// With the global control active the same parm yields 2.5 instead, which shows that the choice is
// made during activation.
TEST_F(BoatTest, ActivationTakesTheRecordAndTheBodyAndRefusesWithoutACreature) {
    EXPECT_TRUE(world_.body.vehicleControl) << "gravity off, no sleep";
    EXPECT_FLOAT_EQ(boat_->currentMaxSpeed, 6.0f);
    EXPECT_FLOAT_EQ(boat_->currentAngularAcceleration, 120.0f);
    EXPECT_EQ(boat_->GetCustomType(), 1);
    EXPECT_EQ(boat_->GetVehicleType(), tb::kVehicleBoat);

    // The global record wins over the boat's own when it is active.
    tb::Boat_Globals().globalSpeedControlActive = 1;
    tb::Boat_Globals().globalSpeedControl.TargetMaxSpeed = 2.5f;
    tb::Boat other(&parm_, nullptr);
    ASSERT_TRUE(other.OnActivate());
    EXPECT_FLOAT_EQ(other.currentMaxSpeed, 2.5f);

    // Replacing this one host function is enough to make activation fail; TearDown clears the
    // table, so the replacement ends with the test.
    tb::Boat_Host().findCreature = [](goGameObject*) -> void* { return nullptr; };
    tb::Boat lonely(&parm_, nullptr);
    EXPECT_FALSE(lonely.OnActivate());
}

TEST_F(BoatTest, AtRestItStaysAtRestAndFullDampingStopsItInOneTick) {
    boat_->OnStateChanged(tb::eInBoat);
    Row(1.0f);
    // Damping and steering must add nothing of their own: with a centred pad a full second of
    // updates leaves the speed at zero.
    EXPECT_FLOAT_EQ(bm::Length(world_.body.linear), 0.0f);
    EXPECT_EQ(boat_->thrust, 0.0f);

    // The effective damping is 0.6 * 2 = 1.2, which would make the base 1 - 1.2 = -0.2. Clamped to
    // 0, the factor is 0 and the 4 m/s are gone after a single update.
    world_.data.record.LinearDamping = 0.6f;
    boat_->dampingScale = 2.0f; // 1.2: the base is clamped to 0, never a NaN
    world_.body.linear = V3{0, 0, -4};
    Update(1.0f / 30.0f);
    EXPECT_EQ(bm::Length(world_.body.linear), 0.0f);
}

TEST_F(BoatTest, AScriptedPadRowsItToItsSpeedBandTurnsItAndBeachesItWithOneHalfTurn) {
    // Five seconds on a floor half a metre down: ahead, then hard left, then the beach.
    world_.body.hasFloor = true;
    // The hull starts at y = 0, half a metre above this floor. The ground probe lifts a hull that
    // is under the floor, so the height must still be 0 after the four seconds.
    world_.body.floorY = -0.5f;
    boat_->OnStateChanged(tb::eInBoat);
    SetStick(&world_.pad, 0, 1);
    Row(4.0f);
    const float speed = boat_->GetSignedSpeed();
    // The band runs from 4.8 to 6.5 m/s: at least 80 percent of the record's MaxSpeed of 6, with
    // half a metre per second of room above it.
    EXPECT_GT(speed, 0.8f * 6.0f);
    EXPECT_LE(speed, 6.0f + 0.5f);
    EXPECT_EQ(boat_->driveDirection, 1);
    EXPECT_NEAR(bm::Position(world_.body.pose).y, 0.0f, 1e-4f) << "the floor is below the hull";

    const V3 bowBefore = bm::Bow(world_.body.pose);
    // This stick has length 1 (0.64 + 0.36), so the cut to unit length leaves its direction and
    // size alone.
    SetStick(&world_.pad, -0.8f, 0.6f);
    Row(1.0f);
    const V3 bowAfter = bm::Bow(world_.body.pose);
    // A dot product under 0.99 means the bow swung by more than about 8 degrees.
    EXPECT_LT(bm::Dot(bowBefore, bowAfter), 0.99f) << "it turned";
    EXPECT_LT(bowAfter.x, 0.0f) << "left stick, bow swings to -x";

    // The creature runs up onto the beach at speed: one half turn, whatever the boat carried.
    SetStick(&world_.pad, 0, 0);
    // The docking state comes before the beached one, as in a real landing: it is the docking step
    // that reports the exit, and the beached state must not report a second one.
    boat_->OnStateChanged(tb::eDockingOnBeach);
    boat_->OnStateChanged(tb::eBeached);
    const V3 bowBeached = bm::Bow(world_.body.pose);
    Row(1.0f);
    // A dot product of -1 is a turn of 180 degrees. A second half turn would bring the bow back to
    // +1, and the teleport count below rules out further repeats.
    EXPECT_NEAR(bm::Dot(bowBeached, bm::Bow(world_.body.pose)), -1.0f, 1e-4f) << "one half turn, not two";
    EXPECT_EQ(world_.teleports, 1);
    EXPECT_EQ(bm::Length(world_.body.linear), 0.0f);
    ASSERT_EQ(world_.exits.size(), 1u);
    EXPECT_TRUE(world_.exits[0].first) << "left on a beach";
    // Four seconds ahead plus one second turning; the tolerance covers a step more or less from
    // the summed 1/30 s. The second rowed after beaching is not part of it, because the time was
    // reported on docking.
    EXPECT_NEAR(world_.exits[0].second, 5.0f, 0.05f) << "the trip's time";
}

// A hull 0.1 m under the floor rises at 0.07 m/s, so half a second gives 0.035 m and it is still
// partly sunk. At 0.3 m, past the 0.2 m threshold, it is put on the floor at once with 1 mm to
// spare, a rise of 0.301 m.
TEST_F(BoatTest, TheGroundProbeLiftsSlowlyOrJumpsFromAFifthOfAMetre) {
    struct Case {
        float below;
        float expectedRise;
    };
    const float dt = 0.5f;
    for (const Case c : {Case{0.1f, 0.07f * dt}, Case{0.3f, 0.3f + 0.001f}}) {
        SCOPED_TRACE(c.below);
        world_.body.hasFloor = true;
        world_.body.floorY = 0;
        // With the floor at 0, the negative height is the depth by which the hull is sunk. Pose
        // and velocity are set anew because the previous case has already lifted the body.
        world_.body.pose = PoseAt(V3{0, -c.below, 0});
        world_.body.linear = V3{};
        boat_->OnStateChanged(tb::eInBoat);
        // Phase 0 runs alone, without the position move of Update, so the whole rise measured
        // below is the work of the ground probe.
        boat_->OnPhysicsStep(physics::StepInfo{0, dt, 1});
        EXPECT_NEAR(bm::Position(world_.body.pose).y + c.below, c.expectedRise, 1e-4f);
        EXPECT_NE(world_.lastGround, nullptr) << "the hit is the creature's ground contact";
    }
}

TEST_F(BoatTest, DampingIsPerSixtiethOfASecond) {
    struct Case {
        float damping, dt, factor;
    };
    // The expected factors follow (1 - damping) ^ (60 * dt): 0.9 for one sixtieth, 0.9 * 0.9 =
    // 0.81 for two, 0 for full damping at a small step, and 1 when no time passes. Damping thus
    // does not depend on how a second is cut into steps.
    for (const Case c : {Case{0.1f, 1.0f / 60.0f, 0.9f}, Case{0.1f, 1.0f / 30.0f, 0.81f},
                         Case{1.0f, 0.01f, 0.0f}, Case{0.5f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.dt);
        EXPECT_NEAR(tb::Boat_DampingFactor(c.damping, c.dt), c.factor, 1e-5f);
    }
}

TEST_F(BoatTest, TheShoreLimitHoldsTheSpeedByTheLookAheadDistance) {
    struct Case {
        float distance; // from the look-ahead point to the limit point, toward the shore
        float limit;    // -1: stopped
    };
    const V3 normal{0, 0, 1}; // the shore lies toward -z
    // The limit is 8 m/s from 30 m outward and 3 m/s right at the limit point. In between it is
    // not a straight line: halfway, at 15 m, it is 7.558 and not 5.5. Past the point the result is
    // -1, a mark for a stop and not a speed.
    for (const Case c : {Case{40, 8}, Case{30, 8}, Case{15, 7.558f}, Case{0, 3}, Case{-2, -1}}) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(tb::Boat_ShoreSpeedLimit(V3{0, 0, 0}, V3{0, 0, -c.distance}, normal), c.limit, 0.01f);
    }

    // In the water model: a 20 m/s boat heading for the shore, 15 m off.
    boat_->OnStateChanged(tb::eInBoat);
    world_.hasBeach = true;
    world_.beach.shoreLimitActive = true;
    world_.beach.shoreLimitNormal = normal;
    // The point is 18 m from the boat but the result is that of 15 m, because the distance is
    // measured from a look-ahead point 3 m in front of the bow direction's origin.
    world_.beach.shoreLimitPoint = V3{0, 0, -18};
    world_.body.linear = V3{0, 0, -20};
    boat_->OnPhysicsStep(physics::StepInfo{0, 1.0f / 60.0f, 1});
    // Damping alone takes about one percent off 20 m/s in this step, so a speed of 7.558 can come
    // only from the shore limit.
    EXPECT_NEAR(bm::Length(world_.body.linear), 7.558f, 0.01f);
}

TEST_F(BoatTest, AWallAheadTurnsTheBowAwayAndSlowsIt) {
    boat_->OnStateChanged(tb::eInBoat);
    world_.body.hasWall = true;
    world_.body.wallPoint = V3{0, 0, -3};
    // The normal is (-0.71, 0, 0.71), so a boat going 5 m/s toward -z closes on the wall at about
    // 3.5 m/s. Its negative x part is what decides the side to which the bow is turned.
    world_.body.wallNormal = bm::Normalize(V3{-1, 0, 1}); // faces back and to the left
    world_.body.linear = V3{0, 0, -5};
    boat_->OnPhysicsStep(physics::StepInfo{0, 1.0f / 30.0f, 1});
    EXPECT_TRUE(boat_->IsBlocked());
    EXPECT_GT(boat_->angularVelocity.y, 0.0f) << "a positive turn swings the bow to -x, off the wall";
    // Two separate effects are checked: the speed is cut to at most 80 percent, here 4 m/s, and
    // the part of the velocity that points into the wall is removed. Slowing down alone would
    // leave the second check failing.
    EXPECT_LT(bm::Length(world_.body.linear), 5.0f * 0.8f + 1e-4f);
    EXPECT_LT(bm::Dot(world_.body.linear, world_.body.wallNormal), 1e-4f) << "nothing into the wall";

    world_.body.hasWall = false;
    // The blocked state is worked out again by the step's own probe, so one step without a hit is
    // enough to clear it.
    boat_->OnPhysicsStep(physics::StepInfo{0, 1.0f / 30.0f, 1});
    EXPECT_FALSE(boat_->IsBlocked()) << "no hit ends the contact";
}

TEST_F(BoatTest, BeachingTurnsTheBoatOnceTeleportsTheRidersAndFreezesIt) {
    boat_->OnStateChanged(tb::eInBoat);
    world_.body.linear = V3{0, 0, -2};
    boat_->OnPhysicsStep(physics::StepInfo{0, 1.0f / 30.0f, 1});
    // Docking makes the body keyframed, moves its shapes to another layer and reports the exit,
    // all within the state change and before the next step runs.
    boat_->OnStateChanged(tb::eDockingOnBeach);
    EXPECT_TRUE(world_.body.keyframed);
    EXPECT_EQ(world_.body.shapeLayer, 28);
    EXPECT_EQ(world_.exits.size(), 1u);
    boat_->OnStateChanged(tb::eBeached);
    // The beached state exchanges keyframed for fixed; the two are not held together.
    EXPECT_TRUE(world_.body.fixed);
    EXPECT_FALSE(world_.body.keyframed);

    const V3 bowBefore = bm::Bow(world_.body.pose);
    // Four updates give a turn that is repeated per step the chance to show. The rider teleport
    // and the moved mark go with the turn, so both counts have to stay at 1.
    for (int i = 0; i < 4; ++i) Update(1.0f / 30.0f);
    const V3 bowAfter = bm::Bow(world_.body.pose);
    EXPECT_NEAR(bm::Dot(bowBefore, bowAfter), -1.0f, 1e-4f) << "one half turn, not two";
    EXPECT_EQ(world_.teleports, 1);
    EXPECT_EQ(world_.moved, 1);
    EXPECT_TRUE(world_.body.fixed);
    EXPECT_EQ(bm::Length(world_.body.linear), 0.0f);
}

TEST_F(BoatTest, TheKeepWindowCarriesTheTripTimeThroughTheDock) {
    boat_->OnStateChanged(tb::eInBoat);
    Row(2.0f, 0.5f);
    // The window has to be open before the dock state is entered. Its 10 s are then used up by the
    // rows below: 3 s leave 7, and the following 8 s run past the end.
    tb::Boat_Globals().keepTimeInBoatActive = 1;
    tb::Boat_Globals().keepTimeInBoatTimer = 10.0f;
    boat_->OnStateChanged(tb::eDockingOnDock);
    // The exit reports the trip so far, 2 s, and the open window lets the same counter go on: 2 +
    // 3 = 5 s after docking.
    EXPECT_NEAR(world_.exits.back().second, 2.0f, 1e-4f);
    boat_->OnStateChanged(tb::eDocked);
    Row(3.0f, 0.5f);
    EXPECT_NEAR(boat_->GetTimeInBoat(), 5.0f, 1e-4f) << "still counting in the window";
    Row(8.0f, 0.5f);
    EXPECT_FALSE(tb::Boat_Globals().keepTimeInBoatActive);
    // Eleven seconds have passed since docking, one more than the window holds, so the flag is off
    // and the counter is back at 0.
    EXPECT_EQ(boat_->GetTimeInBoat(), 0.0f) << "reset once the window ended";
}

// A stick's angle is measured up from the beam with the sideways part taken as positive, so (0.9,
// 0.3) and (-0.9, 0.3) are both about 18 degrees. That is under 45 and falls to the second forward
// entry, 0.5. The thrust follows the scale's sign and not its size, hence 30 for both 1 and 0.5.
TEST_F(BoatTest, DirectionalScaleThrustAndTorqueFollowTheStick) {
    boat_->OnStateChanged(tb::eInBoat);
    struct Case {
        // To starboard the torque is negative when going ahead and positive when backing, so the
        // same stick side turns the hull the opposite way in reverse.
        float x, y;
        int direction;
        float scale;
        float thrust;
        float torqueSign; // 0: kept
    };
    // Forward: >= 45 degrees gives 1, below it 0.5; backward: -1 from -90.
    const Case cases[] = {
        {0, 1, 1, 1.0f, 30, 0},    {0.9f, 0.3f, 1, 0.5f, 30, -1},   {-0.9f, 0.3f, 1, 0.5f, 30, 1},
        {0, -1, 2, -1.0f, -30, 0}, {0.9f, -0.3f, 2, -1.0f, -30, 1}, {0.05f, 0.05f, 1, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        boat_->driveDirection = c.direction;
        // The inputs are written directly, bypassing ReadStickInput, so the values of the table
        // reach the calculations without being cut or rounded by the pad.
        boat_->stickX = boat_->steeringInputX = c.x;
        boat_->stickY = boat_->steeringInputY = c.y;
        boat_->stickAbsX = std::fabs(c.x);
        // A recognisable start value tells a torque that was left alone from one that was worked
        // out again.
        boat_->steeringTorque = 7.0f;
        EXPECT_FLOAT_EQ(boat_->GetDirectionalScale(c.x, c.y), c.scale);
        boat_->UpdateThrust();
        EXPECT_FLOAT_EQ(boat_->thrust, c.thrust);
        boat_->UpdateSteeringTorque();
        if (c.torqueSign == 0 && std::fabs(c.x) <= 0.1f && std::fabs(c.y) <= 0.1f)
            EXPECT_FLOAT_EQ(boat_->steeringTorque, 7.0f) << "the dead zone keeps the torque";
        else if (c.torqueSign != 0)
            EXPECT_EQ(boat_->steeringTorque > 0 ? 1.0f : -1.0f, c.torqueSign);
    }
    // Backward target speed is scaled by BackwardScaling.
    boat_->driveDirection = 2;
    // The table gives -1 for straight back, MaxSpeed is 6 and BackwardScaling 0.5, which makes -3
    // m/s.
    EXPECT_FLOAT_EQ(boat_->GetTargetSpeed(0, -1), -1.0f * 6.0f * 0.5f);
    // Turn-around modes take over thrust and torque.
    boat_->driveDirection = 1;
    // The stick is still in the dead zone from the last case, where normal thrust would be 0, so
    // the 40 comes from the turn-around mode and not from the rider or the record's 30.
    boat_->turnAroundMode = 2;
    boat_->facingCurve = 1;
    boat_->UpdateThrust();
    EXPECT_FLOAT_EQ(boat_->thrust, 40.0f);
    boat_->turnAroundMode = 0;
}

TEST_F(BoatTest, AShortAngleListIsReadOnlyToItsOwnCount) {
    // Three factors stand against one angle, and the shorter list sets the count. Straight ahead
    // (90 degrees) reaches the 60 degree entry and gets 0.25; a stick at about 11 degrees matches
    // nothing and gets the neutral factor 1.
    world_.data.SetTable(0, {0.25f, 0.5f, 0.75f}, {60.0f});
    tb::Boat boat(&parm_, nullptr);
    ASSERT_TRUE(boat.OnActivate());
    EXPECT_EQ(boat.tables.forward.count, 1u);
    boat.driveDirection = 1;
    EXPECT_FLOAT_EQ(boat.GetDirectionalScale(0, 1), 0.25f);
    EXPECT_FLOAT_EQ(boat.GetDirectionalScale(1, 0.2f), 1.0f) << "no entry matches";

    // A list pointing outside the record's package reads as empty.
    static float outside[2] = {9, 9};
    // The array lies outside the memory range that the record's View reports. The angle list is
    // still valid, but without readable factors the table ends up with no entries.
    world_.data.record.ForwardDirectionalScaleSignedTargetSpeedList.Set(outside, 2);
    tb::Boat stray(&parm_, nullptr);
    ASSERT_TRUE(stray.OnActivate());
    EXPECT_EQ(stray.tables.forward.count, 0u);
}

TEST_F(BoatTest, TheStickIsReadFromChannelsTwentyAndTwentyOne) {
    SetStick(&world_.pad, 1, 1);
    boat_->ReadStickInput();
    // Full deflection on both axes has length 1.41; scaled to 1 it gives about 0.71 each way, so a
    // diagonal is not stronger than a straight push.
    EXPECT_NEAR(std::hypot(boat_->stickX, boat_->stickY), 1.0f, 1e-5f) << "cut to length 1";
    EXPECT_GT(boat_->stickX, 0);
    EXPECT_GT(boat_->stickY, 0);
    boat_->controlEnabled = 0;
    boat_->shoreLimitActive = 1;
    // With control taken away, a read clears the stick although the pad still holds (1, 1), and it
    // drops the shore limit flag as well.
    boat_->ReadStickInput();
    EXPECT_EQ(boat_->stickX, 0);
    EXPECT_EQ(boat_->shoreLimitActive, 0);
}

// How hard the boat is asked to move: the steering input's length, nothing inside the dead zone.
TEST_F(BoatTest, TheSteeringStrengthIsTheSteeringInputsLength) {
    const struct {
        float x, y, strength;
    } cases[] = {
        {0, 0, 0}, {0.05f, -0.05f, 0}, {0.6f, 0, 0.6f}, {0, -0.8f, 0.8f}, {0.3f, 0.4f, 0.5f}, {1, 1, 1},
    };
    for (const auto& c : cases) {
        SetStick(&world_.pad, c.x, c.y);
        boat_->ReadStickInput();
        // The pad stores a stick axis in 255 steps of about 0.008, so the strength can differ
        // slightly from the exact length, for example 0.5 for (0.3, 0.4).
        EXPECT_NEAR(boat_->GetSteeringStrength(), c.strength, 0.01f) << c.x << ", " << c.y;
    }
    // The pad still holds the full diagonal of the last case, so the zero is due to the control
    // flag and not to a centred stick.
    boat_->controlEnabled = 0;
    boat_->ReadStickInput();
    EXPECT_EQ(boat_->GetSteeringStrength(), 0.0f) << "control taken away";
}

} // namespace

namespace {

// A straight curve from `start` along `direction`.
class Line final : public tb::BoatCurve {
public:
    Line(V3 start, V3 direction, float length)
        : start_(start), dir_(bm::Normalize(direction)), length_(length) {}
    float Length() const override { return length_; }
    // This is the distance along the line to the point nearest p, not the distance from p. It
    // works because dir_ has length 1, and it is not clamped, so a point behind the start gives a
    // negative value and one past the end more than Length().
    float ClosestDistance(V3 p) const override { return bm::Dot(bm::Sub(p, start_), dir_); }
    void PointAt(float d, V3* point, V3* tangent) const override {
        *point = bm::Add(start_, bm::Scale(dir_, d));
        *tangent = dir_;
    }

private:
    V3 start_, dir_;
    float length_;
};

// The steering modes are tried on a boat that is already being ridden, so each test starts after
// the change to eInBoat.
class SteeringModes : public BoatTest {
protected:
    void SetUp() override {
        BoatTest::SetUp();
        boat_->OnStateChanged(tb::eInBoat);
    }
};

TEST_F(SteeringModes, TwoCurvesBlendByTheirSquaredDistances) {
    const Line nearCurve(V3{1, 0, 50}, V3{0, 0, -1}, 100); // 1 m to the side, along the bow
    // 3 m off to port, diagonal: its closest point is 3 m along the normal of its direction.
    const V3 u = bm::Normalize(V3{1, 0, -1});
    // This direction is at right angles to u, which makes the point, 3 m from the origin, the
    // nearest one on the line. Starting the curve 50 m back along u puts it in the middle of the
    // 100 m.
    const V3 closest = bm::Scale(bm::Normalize(V3{-1, 0, -1}), 3.0f);
    const Line farCurve(bm::Sub(closest, bm::Scale(u, 50)), u, 100);
    // The far curve is passed first on purpose for the check below: the slots are ordered by
    // distance and not by argument.
    boat_->EnableLimitedRotation(&farCurve, &nearCurve, nullptr, 10, 45);
    EXPECT_EQ(boat_->curveSlots[0].curve, &nearCurve) << "nearest first";
    EXPECT_NEAR(boat_->curveSlots[0].distanceSq, 1.0f, 1e-4f);
    const V3 c1{0, 0, -1};
    const V3 c2 = bm::Normalize(V3{1, 0, -1});
    // The squared distances are 1 and 9, and each curve is weighted by the other's share: 9/10 for
    // the near one and 1/10 for the far one.
    const V3 blend = bm::Normalize(bm::Add(bm::Scale(c1, 0.9f), bm::Scale(c2, 0.1f)));
    EXPECT_NEAR(bm::Dot(boat_->desiredDirection, blend), 1.0f, 1e-5f);
    EXPECT_TRUE(boat_->hasDesiredDirection);
    EXPECT_GT(boat_->angleToDesired, 0.0f) << "the blend leans to starboard";

    boat_->DisableLimitedRotation();
    EXPECT_FALSE(boat_->hasDesiredDirection);
    EXPECT_EQ(boat_->curveSlots[0].curve, nullptr);
}

TEST_F(SteeringModes, TheHeadingLimitHoldsTheAngleAtItsMaximum) {
    // With no angular damping, a lower turn rate after the step can come from the heading limit
    // alone.
    world_.data.record.AngularDamping = 0;
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        // Desired 28 degrees to one side of the bow.
        const float a = 28.0f * bm::kDegToRad;
        // Both sides are tried because the limit has to keep the sign: a positive angle means that
        // the desired direction lies to starboard, and a positive turn rate swings the bow to
        // port, which widens it.
        const Line curve(V3{0, 0, 0}, V3{side * std::sin(a), 0, -std::cos(a)}, 100);
        world_.body.pose = PoseAt(V3{});
        boat_->EnableLimitedRotation(&curve, nullptr, nullptr, 5, 30);
        ASSERT_NEAR(boat_->angleToDesired, side * 28.0f, 1e-3f);
        // Turning away at 10 degrees per second for half a second would reach 33.
        boat_->angularVelocity = V3{0, side * 10.0f * bm::kDegToRad, 0};
        boat_->OnPhysicsStep(physics::StepInfo{0, 0.5f, 1});
        // The stored angle does not yet include this step's turn, so the turn is added here. From
        // 28 degrees, the 10 degrees per second have to drop to 4, since 28 + 0.5 * 4 = 30.
        EXPECT_NEAR(boat_->angleToDesired + 0.5f * boat_->angularVelocity.y * bm::kRadToDeg, side * 30.0f,
                    1e-3f);
        boat_->DisableLimitedRotation();
    }
}

// Along a curve the rider's stick passes only outside the dead zone, no more than 50 degrees
// behind the beam, not turning away beyond the minimum angle and not while auto-rotating; off the
// curve the same stick rows straight back.
TEST_F(SteeringModes, AlongACurveTheStickPassesOnlyWhereTheCurveAllowsIt) {
    const float a = 28.0f * bm::kDegToRad;
    const Line curve(V3{0, 0, 0}, V3{std::sin(a), 0, -std::cos(a)}, 100);
    const struct {
        float x, y;
        bool autoRotating;
        bool passes;
        const char* why;
    } rows[] = {
        {0.05f, 0.05f, false, false, "inside the dead zone"},
        {0.5f, -1.0f, false, false, "more than 50 degrees behind the beam"},
        {0.3f, 0.8f, false, true, "toward the curve"},
        {-0.3f, 0.8f, false, false, "away from it beyond the minimum angle"},
        {0.3f, 0.8f, true, false, "auto-rotating: no rider input"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        boat_->EnableLimitedRotation(&curve, nullptr, nullptr, 5, 30);
        ASSERT_NEAR(boat_->angleToDesired, 28.0f, 1e-3f);
        boat_->autoRotating = row.autoRotating ? 1 : 0;
        boat_->steeringInputX = row.x;
        boat_->steeringInputY = row.y;
        // The start value 9 shows that a refused input is written as 0 and not merely left
        // untouched.
        float x = 9, y = 9;
        boat_->GetSteeringInput(&x, &y);
        EXPECT_EQ(x, row.passes ? row.x : 0.0f);
        EXPECT_EQ(y, row.passes ? row.y : 0.0f);
    }
    boat_->DisableLimitedRotation();
    boat_->steeringInputX = 0;
    // Straight back is 90 degrees behind the beam and would be refused along a curve.
    boat_->steeringInputY = -0.8f;
    float x = 0, y = 0;
    boat_->GetSteeringInput(&x, &y);
    EXPECT_EQ(y, -0.8f) << "no curve: backward rowing stays";
}

TEST_F(SteeringModes, LeavingTheTurnAroundRangeCallsTheHookOncePerExit) {
    const Line curve(V3{0, 0, 0}, V3{0, 0, -1}, 100);
    boat_->EnableForcedTurnAround(&curve, 5);
    // The range is 5 m. The boat leaves it at 6, stays out at 7 and 8, returns, and leaves again
    // at 9, which makes two exits although five positions are outside.
    const float xs[] = {0, 6, 7, 8, 0, 0, 9, 9};
    for (const float x : xs) {
        world_.body.pose = PoseAt(V3{x, 0, -10});
        boat_->UpdateTurnAround(0.1f);
        if (boat_->turnAroundMode != 1) boat_->turnAroundMode = 1; // keep the range test alone
    }
    EXPECT_EQ(world_.hooks, 2);

    // The turn's end point follows a new curve (a new level's), not the first one seen.
    const Line other(V3{50, 0, 0}, V3{1, 0, 0}, 10);
    // Mode 3 is set by hand to reach the end point calculation. The first curve ends at z = -100;
    // the second starts at x = 50 and is 10 m long, so it ends at x = 60.
    boat_->turnAroundMode = 3;
    boat_->UpdateTurnAround(0.1f);
    EXPECT_NEAR(boat_->turnAroundEndPoint.z, -100.0f, 1e-3f);
    boat_->EnableForcedTurnAround(&other, 5);
    boat_->turnAroundMode = 3;
    boat_->UpdateTurnAround(0.1f);
    EXPECT_NEAR(boat_->turnAroundEndPoint.x, 60.0f, 1e-3f);
}

TEST_F(SteeringModes, BackingUpOutOfRangeEndsAtTheMaximumBackTime) {
    const Line curve(V3{0, 0, 0}, V3{0, 0, -1}, 100);
    boat_->EnableForcedTurnAround(&curve, 5);
    world_.body.pose = PoseAt(V3{20, 0, -10}); // out of range throughout
    boat_->UpdateTurnAround(0.5f);
    ASSERT_EQ(boat_->turnAroundMode, 2);
    // The boat never gets back in range, so time is what ends the backing: three half-second steps
    // leave mode 2 in place and the fourth moves on to mode 3.
    for (int step = 1; step <= 4; ++step) {
        boat_->UpdateTurnAround(0.5f);
        EXPECT_EQ(boat_->turnAroundMode, step < 4 ? 2 : 3) << "backed " << boat_->backTime << " s";
    }
    EXPECT_EQ(boat_->backTime, boat_->turnAroundMaxBackTime);
}

TEST_F(SteeringModes, AForcedDirectionTurnsInPlaceThenSteersTowardIt) {
    const Line curve(V3{0, 0, 0}, V3{1, 0, 0}, 20); // ends heading to starboard
    boat_->EnableForcedDirection(&curve, 10);
    boat_->UpdateForcedDirection();
    // The sign is that of a yaw, so a target to starboard is negative here, while angleToDesired
    // is positive on that side.
    EXPECT_NEAR(boat_->angleToForced, -90.0f, 1e-3f);
    float x = 0, y = 0;
    boat_->GetSteeringInput(&x, &y);
    EXPECT_EQ(x, 1.0f) << "full stick to starboard";
    boat_->UpdateThrust();
    EXPECT_EQ(boat_->thrust, 0.0f) << "no thrust while turning in place";

    // Turned by -85 degrees, the bow is 5 degrees short of the target and inside the 10 degree
    // threshold, so mode 2 takes over. The stick is then about (0.09, 0.996): mostly ahead with a
    // small correction.
    world_.body.pose = PoseAt(V3{}, -85.0f * bm::kDegToRad);
    boat_->UpdateForcedDirection();
    EXPECT_EQ(boat_->forcedDirectionMode, 2);
    boat_->GetSteeringInput(&x, &y);
    EXPECT_NEAR(x, -std::sin(boat_->angleToForced * bm::kDegToRad), 1e-5f);
    EXPECT_GT(y, 0.99f);
}

} // namespace
} // namespace boat
