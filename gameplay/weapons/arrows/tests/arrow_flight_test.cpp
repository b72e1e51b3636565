/*
 * Checks the ballistic helpers against a small numeric simulation, then flies single arrow records
 * step by step without a world, an emitter or arrow objects. ArrowFixture owns the arrow kind and
 * its movements; Launch starts a flight that reads them, so the fixture must outlive the flight. A
 * test then calls ArrowFlight_Step with a fixed time step and reads the flight's fields. The first
 * step only launches and does not move the arrow, so several tests take one step before they
 * measure.
 */
#include "gameplay/weapons/arrows/arrow_flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace arrows {
namespace {

/// An arrow kind and its movement list, owned together.
struct ArrowFixture {
    dc::tArrow arrow{};
    std::vector<dc::tProjectileMovement> projectiles;
    std::vector<dc::tCurveMovement> curves;
    std::vector<dc::tArrowMovement*> list;

    explicit ArrowFixture(float stuckTime = 5) {
        arrow.StuckTime = stuckTime;
        // The list stores addresses of elements in these vectors, so they must not reallocate: a
        // fixture can hold eight movements of each sort at most.
        projectiles.reserve(8);
        curves.reserve(8);
    }
    dc::tProjectileMovement& Projectile(float lifeSpan, float velocity, float gravity) {
        dc::tProjectileMovement m{};
        m.Type = kProjectile;
        m.LifeSpan = lifeSpan;
        m.Velocity = velocity;
        // High enough to stay out of the way; tests of the speed limits lower it through the
        // returned reference.
        m.MaxVelocity = 1000;
        m.Gravity = gravity;
        projectiles.push_back(m);
        list.push_back(&projectiles.back());
        // Set again after each addition, because the pointer vector may have moved and its count
        // has grown.
        arrow.MovementList.Set(list.data(), static_cast<uint32_t>(list.size()));
        return projectiles.back();
    }
    dc::tCurveMovement& Curve(float lifeSpan, float velocity) {
        dc::tCurveMovement m{};
        m.Type = kCurve;
        // The other curve fields stay zero, so there is no swing until a test sets loops and an
        // amplitude.
        m.LifeSpan = lifeSpan;
        m.Velocity = velocity;
        curves.push_back(m);
        list.push_back(&curves.back());
        arrow.MovementList.Set(list.data(), static_cast<uint32_t>(list.size()));
        return curves.back();
    }
    ArrowFlight Launch(F3 start, F3 target) {
        ArrowFlight f;
        ArrowFlight_Init(&f, &arrow, start);
        f.targetPoint = target;
        return f;
    }
};

/// Flies a body launched along `direction` at `speed` under `gravity` until it passes x = `x`.
F3 LandAt(F3 direction, float speed, float gravity, float x) {
    F3 p{}, v = direction * speed;
    // The step is small enough for the 0.05 tolerance of the caller: at speed 40 the body
    // overshoots x by at most 0.004. The step cap ends the loop after 200 simulated seconds if the
    // direction never reaches x.
    const float dt = 1e-4f;
    for (int i = 0; i < 2000000 && p.x < x; ++i) {
        p = p + v * dt;
        v.y -= gravity * dt;
    }
    return p;
}

TEST(ArrowBallistic, LaunchDirectionsReachTheirTarget) {
    struct Case {
        F3 to;
        float speed, gravity;
        bool high;
    } cases[] = {{{20, 0, 0}, 30, 9.8f, false},
                 {{20, 0, 0}, 30, 9.8f, true},
                 {{30, 5, 0}, 40, 9.8f, false},
                 {{10, -4, 0}, 15, 20, true},
                 {{25, 3, 0}, 20, 0, false}};
    for (const Case& c : cases) {
        const F3 d = Ballistic_LaunchDirection({}, c.to, c.speed, c.gravity, c.high);
        EXPECT_NEAR(Length(d), 1.0f, 1e-4f);
        // The height is compared where the body passes the target's x, so both the low and the
        // high arc must come down on the target.
        EXPECT_NEAR(LandAt(d, c.speed, c.gravity, c.to.x).y, c.to.y, 0.05f) << c.to.x << " high " << c.high;
    }
    // For 20 units at speed 30 the two solutions are about 84 and 6 degrees above the horizon.
    const F3 high = Ballistic_LaunchDirection({}, {20, 0, 0}, 30, 9.8f, true);
    const F3 low = Ballistic_LaunchDirection({}, {20, 0, 0}, 30, 9.8f, false);
    EXPECT_GT(high.y, low.y);
    // Straight above and below have no horizontal part to aim along.
    EXPECT_EQ(Ballistic_LaunchDirection({}, {0, 5, 0}, 10, 9.8f, false).y, 1.0f);
    EXPECT_EQ(Ballistic_LaunchDirection({}, {0, -5, 0}, 10, 9.8f, false).y, -1.0f);
}

TEST(ArrowBallistic, InterceptLeadsWithinItsLimit) {
    const F3 aim{10, 0, 0};
    // Closer than 0.01 and no closing speed: the aim point itself.
    EXPECT_EQ(Ballistic_PredictIntercept(aim, {}, 10, aim, {5, 0, 0}, 0, 100).x, 10.0f);
    // With no speed on either side there is no closing speed to divide by.
    EXPECT_EQ(Ballistic_PredictIntercept({}, {}, 0, aim, {}, 0, 100).x, 10.0f);
    // 10 away at 10 per second: one second of the target's motion.
    const F3 led = Ballistic_PredictIntercept({}, {}, 10, aim, {0, 0, 2}, 0, 100);
    // The flight time is the distance over the relative speed, 10 / 10.2 or about 0.98 s, which
    // gives a lead of about 1.96.
    EXPECT_NEAR(led.z, 2.0f * 10.0f / Length(F3{0, 0, 2} - F3{10, 0, 0}), 1e-4f);
    // Unlimited, the lead would be about 9.8. The last argument caps it as a distance: a cap of
    // 1.5 seconds would allow 75.
    EXPECT_NEAR(Ballistic_PredictIntercept({}, {}, 10, aim, {0, 0, 50}, 0, 1.5f).z, 1.5f, 1e-4f);
}

TEST(ArrowFlight, FirstStepLaunchesWithoutMovingThenGravityBends) {
    ArrowFixture fx;
    fx.Projectile(2, 30, 9.8f);
    ArrowFlight f = fx.Launch({0, 10, 0}, {20, 10, 0});
    const float dt = 1.0f / 60;
    ASSERT_TRUE(ArrowFlight_Step(&f, dt, {}, {}));
    EXPECT_EQ(f.transform.p.x, 0.0f);
    EXPECT_EQ(f.transform.p.y, 10.0f);
    EXPECT_NEAR(Length(f.velocity), 30.0f, 1e-3f);
    EXPECT_GT(f.velocity.x, 0.0f);
    // The arrow faces along the launch: its z axis points back.
    EXPECT_NEAR(Dot(f.transform.z, Normalized(f.velocity)), -1.0f, 1e-4f);

    const F3 launch = f.velocity;
    ASSERT_TRUE(ArrowFlight_Step(&f, dt, {}, {}));
    // Gravity changes the velocity before the move, by 9.8 / 60 or about 0.163, and the next check
    // expects the position to use the new velocity.
    EXPECT_NEAR(f.velocity.y, launch.y - 9.8f * dt, 1e-4f);
    EXPECT_NEAR(f.transform.p.x, f.velocity.x * dt, 1e-4f);
    EXPECT_NEAR(f.previousDisplay.x, 0.0f, 1e-6f);
    EXPECT_NEAR(f.display.p.x, f.transform.p.x, 1e-6f);

    // Flown to the end of its life span of 2 s: it stops on the first step past it.
    int steps = 2;
    // The cap keeps a flight that never ends from hanging the test.
    while (!f.remove && steps < 1000) {
        ArrowFlight_Step(&f, dt, {}, {});
        ++steps;
    }
    EXPECT_TRUE(f.remove && f.ended);
    EXPECT_GT(f.age, 2.0f);
    // Two steps of slack, about 0.033 s, allow for rounding in the summed age.
    EXPECT_LT(f.age, 2.0f + 2 * dt);
    EXPECT_FALSE(f.endPayloadRequested);
}

TEST(ArrowFlight, EndOfLifeExplodesOnlyWithTheFlag) {
    for (const bool explode : {false, true}) {
        ArrowFixture fx;
        fx.arrow.Flags = explode ? kFEndLifeSpanExplode : 0;
        fx.Projectile(0.05f, 10, 0);
        ArrowFlight f = fx.Launch({}, {0, 0, 10});
        // Ten steps of 0.02 cover 0.2 s, well past the life span of 0.05.
        for (int i = 0; i < 10 && !f.remove; ++i) ArrowFlight_Step(&f, 0.02f, {}, {});
        EXPECT_TRUE(f.remove);
        EXPECT_EQ(f.endPayloadRequested, explode);
    }
}

TEST(ArrowFlight, SpeedLimitsHoldInTheStepThatBreaksThem) {
    struct Case {
        // Each case leaves the launch speed of 10 within the limits and breaks one in the second
        // step of 0.1 s. Acceleration 100 would give 20, held to 12; gravity 600 adds 60
        // downwards, so the limit must apply to the whole velocity; acceleration -60 would give 4,
        // raised to 6.
        float acceleration, gravity, maxVelocity, minVelocity, expected;
    } cases[] = {{100, 0, 12, 0, 12}, {0, 600, 12, 0, 12}, {-60, 0, 100, 6, 6}};
    for (const Case& c : cases) {
        ArrowFixture fx;
        dc::tProjectileMovement& m = fx.Projectile(5, 10, c.gravity);
        m.Acceleration = c.acceleration;
        m.MaxVelocity = c.maxVelocity;
        m.MinVelocity = c.minVelocity;
        ArrowFlight f = fx.Launch({}, {10, 0, 0});
        ArrowFlight_Step(&f, 0.1f, {}, {});
        ArrowFlight_Step(&f, 0.1f, {}, {});
        EXPECT_NEAR(Length(f.velocity), c.expected, 1e-3f);
    }
}

TEST(ArrowFlight, HoverThenProjectileRelaunches) {
    ArrowFixture fx;
    dc::tProjectileMovement& hover = fx.Projectile(0.5f, 5, 0);
    // Changed through the reference after it was added, which works because the list points at the
    // same record.
    hover.Type = kHover;
    fx.Projectile(5, 40, 0);
    ArrowFlight f = fx.Launch({}, {0, 0, 50});
    const float dt = 0.1f;
    // Five steps of 0.1 just fill the hover's 0.5 s, so the change of movement falls on the sixth.
    for (int i = 0; i < 5; ++i) ArrowFlight_Step(&f, dt, {}, {});
    EXPECT_EQ(f.movementIndex, 0u);
    EXPECT_NEAR(Length(f.velocity), 5.0f, 1e-4f);
    const float z = f.transform.p.z;
    ArrowFlight_Step(&f, dt, {}, {});
    EXPECT_EQ(f.movementIndex, 1u);
    EXPECT_NEAR(Length(f.velocity), 40.0f, 1e-3f);
    // Unlike the first step of a flight, the step that changes movement also moves the arrow, here
    // by 40 * 0.1 = 4.
    EXPECT_NEAR(f.transform.p.z, z + 40.0f * dt, 1e-3f);
}

float AngleTo(const ArrowFlight& f, F3 point) {
    // Rounding can push the dot product just above 1, where acos gives NaN.
    return std::acos(std::fmin(1.0f, Dot(Normalized(f.velocity), Normalized(point - f.transform.p))));
}

TEST(ArrowFlight, HomingTurnsByTheFrameRate) {
    for (const float hz : {60.0f, 30.0f}) {
        ArrowFixture fx;
        dc::tProjectileMovement& m = fx.Projectile(10, 10, 0);
        m.HomingAmount = 0.5f;
        ArrowFlight f = fx.Launch({}, {0, 0, 100});
        ArrowTarget target;
        target.isCreature = true;
        ArrowFlight_Step(&f, 1 / hz, {}, target); // launched at the target
        // The arrow is still at the origin heading along +z, so the new point is 45 degrees off.
        f.targetPoint = {100, 0, 100};
        const float before = AngleTo(f, f.targetPoint);
        ArrowFlight_Step(&f, 1 / hz, {}, target);
        // The turn is measured from the position before the step.
        const float turned = std::acos(Dot(Normalized(f.velocity), F3{0, 0, 1}));
        // The homing amount is the share of the angle turned in a step at 60 Hz, and it shrinks
        // with the rate: about 22.5 of the 45 degrees at 60 Hz and 11.25 at 30 Hz.
        EXPECT_NEAR(turned / before, hz == 60 ? 0.5f : 0.25f, 0.02f) << hz;
    }
}

TEST(ArrowFlight, AnUntargetableCreatureEndsHomingForGood) {
    ArrowFixture fx;
    dc::tProjectileMovement& m = fx.Projectile(10, 10, 0);
    m.HomingAmount = 0.5f;
    ArrowFlight f = fx.Launch({}, {0, 0, 100});
    ArrowTarget target;
    target.isCreature = true;
    ArrowFlight_Step(&f, 1 / 60.0f, {}, target);
    f.targetPoint = {100, 0, 100};
    target.doNotTarget = true;
    ArrowFlight_Step(&f, 1 / 60.0f, {}, target);
    // Targetable again, but the single refused step has already ended homing, so the arrow keeps
    // its launch direction.
    target.doNotTarget = false;
    ArrowFlight_Step(&f, 1 / 60.0f, {}, target);
    EXPECT_FALSE(f.homing);
    EXPECT_NEAR(Normalized(f.velocity).z, 1.0f, 1e-6f);
}

TEST(ArrowFlight, CurveOffsetVanishesAtStartMiddleAndTarget) {
    ArrowFixture fx;
    dc::tCurveMovement& m = fx.Curve(10, 10);
    // One loop is half a sine wave, so two loops over 40 units cross zero at 0, 20 and 40 and peak
    // at 10 and 30.
    m.HorizontalLoops = 2;
    m.HorizontalAmplitude = 3;
    // Zero turns off the shrinking near the target, so the full amplitude of 3 shows.
    m.ScaleDistance = 0;
    ArrowFlight f = fx.Launch({}, {0, 0, 40});
    const float dt = 0.01f;
    float largest = 0;
    for (int i = 0; i < 400; ++i) {
        ArrowFlight_Step(&f, dt, {}, {});
        // The swing is kept in displayOffset alone; the transform runs straight to the target and
        // so measures the distance flown.
        const float s = f.transform.p.z;
        const float offset = std::fabs(f.displayOffset.x);
        largest = std::fmax(largest, offset);
        if (std::fabs(s) < 1e-3f || std::fabs(s - 20) < 0.05f || std::fabs(s - 40) < 0.05f) {
            EXPECT_LT(offset, 0.05f) << s;
        }
    }
    EXPECT_NEAR(largest, 3.0f, 0.05f);

    // Within ScaleDistance of the target the swing shrinks with the distance left.
    ArrowFixture near;
    dc::tCurveMovement& n = near.Curve(10, 10);
    n.HorizontalLoops = 1;
    n.HorizontalAmplitude = 3;
    // Equal to the whole distance, so the swing shrinks from the launch on. At 30 units it is
    // sin(135 degrees) * 3 * 10 / 40, about 0.53.
    n.ScaleDistance = 40;
    ArrowFlight g = near.Launch({}, {0, 0, 40});
    while (g.transform.p.z < 30) ArrowFlight_Step(&g, dt, {}, {});
    // sin at s = 30 of one loop over 40, scaled by 10/40 of the distance left.
    EXPECT_NEAR(std::fabs(g.displayOffset.x),
                std::sin(30 * 3.14159265f / 40) * 3 * (40 - g.transform.p.z) / 40, 0.02f);
    // Starting on the target point: no loops, no NaN.
    ArrowFixture on;
    on.Curve(1, 10).HorizontalLoops = 3;
    ArrowFlight h = on.Launch({}, {});
    ArrowFlight_Step(&h, dt, {}, {});
    // The loops are spread over the distance to the target, which is zero here, so the rate has to
    // be set to 0 and not divided.
    EXPECT_EQ(h.horizontalRate, 0.0f);
    EXPECT_FALSE(std::isnan(h.display.p.x));
}

TEST(ArrowFlight, StuckArrowFadesOverItsStuckTime) {
    ArrowFixture fx(2);
    fx.Projectile(10, 10, 0);
    ArrowFlight f = fx.Launch({}, {0, 0, 10});
    ArrowFlight_Step(&f, 0.1f, {}, {});
    ArrowFlight_Stick(&f, {0, 0, 5}, {0, 1, 0});
    // A stuck arrow's step returns false. After 0.5 s of its 2 s the opacity is 1 - 0.5 / 2 =
    // 0.75.
    EXPECT_FALSE(ArrowFlight_Step(&f, 0.5f, {}, {}));
    EXPECT_NEAR(f.opacity, 0.75f, 1e-5f);
    EXPECT_FALSE(f.remove);
    EXPECT_EQ(f.transform.p.z, 5.0f);
    // The total is now 1.9 s, just short of the stuck time; the next step takes it to 2.1.
    ArrowFlight_Step(&f, 1.4f, {}, {});
    EXPECT_FALSE(f.remove);
    ArrowFlight_Step(&f, 0.2f, {}, {});
    // The end payload is asked for although the arrow's flags are zero, unlike at the end of a
    // life span.
    EXPECT_TRUE(f.remove && f.endPayloadRequested);
    EXPECT_EQ(f.opacity, 0.0f);

    // No stuck time: gone on the next step instead of dividing by zero.
    ArrowFixture zero(0);
    zero.Projectile(10, 10, 0);
    ArrowFlight z = zero.Launch({}, {0, 0, 10});
    // Stuck before any step was taken, so the fade must not depend on a launch.
    ArrowFlight_Stick(&z, {}, {0, 1, 0});
    ArrowFlight_Step(&z, 0.01f, {}, {});
    EXPECT_TRUE(z.remove);
    EXPECT_EQ(z.opacity, 0.0f);
}

TEST(ArrowFlight, ConeConstraintKeepsTheLaunchNearForward) {
    ArrowFixture fx;
    fx.Projectile(5, 30, 0);
    dc::tArrowEmitter_tEmit emit{};
    emit.ConstraintLaunchAngleType = kCone;
    emit.ConstraintLaunchAngle = 30;
    // A narrow allowance: the direct aim at +x is 90 degrees from forward and 60 from the cone's
    // edge, so it cannot win over the constrained one.
    emit.ConstraintAngle = 5;
    ArrowAim aim;
    aim.hasShooter = true;
    aim.emit = &emit; // the shooter looks down -z
    ArrowFlight f = fx.Launch({}, {10, 0, 0});
    // Asks for the direction without stepping, so only the aiming rules are seen. The result lies
    // on the edge of the cone, and the next check makes sure it is the edge on the target's side.
    const F3 d = ArrowFlight_LaunchDirection(f, *fx.list[0], aim);
    EXPECT_NEAR(std::acos(Dot(d, {0, 0, -1})) * 180 / 3.14159265f, 30.0f, 0.1f);
    EXPECT_GT(d.x, 0.0f);
    // A ballistic solution within ConstraintAngle of the constrained aim wins over it.
    emit.ConstraintAngle = 180;
    EXPECT_NEAR(ArrowFlight_LaunchDirection(f, *fx.list[0], aim).x, 1.0f, 1e-5f);
    emit.ConstraintAngle = 5;
    // Within the cone the aimed direction stands.
    f.targetPoint = {1, 0, -10};
    EXPECT_NEAR(Dot(ArrowFlight_LaunchDirection(f, *fx.list[0], aim), Normalized(f.targetPoint)), 1.0f,
                1e-5f);
}

} // namespace
} // namespace arrows
