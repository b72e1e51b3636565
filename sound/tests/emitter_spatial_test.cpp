/*
 * Checks what an emitter reports to the kit about its place: positions, culling and the parameters
 * derived from distances and speed. Each test fills a record, makes and places an emitter, runs an
 * update and reads the outcome from the kit's log for that object. Several results depend on
 * values left by the previous update, so tests write listenerDistance or position by hand after
 * Place and before the update. Kit positions have x mirrored, which is why expected x values are
 * negated.
 */
#include "sound/tests/emitter_fixture.h"

#include <cfloat>
#include <cmath>

namespace sound::wwise::testing {
namespace {

// Searches from the newest entry back, so a parameter sent in several updates yields its latest
// value. NAN for one never sent compares unequal to everything and fails the caller's check.
float ParameterOf(const test::ObjectLog& log, const char* name) {
    const uint32_t id = GetIDFromString(name);
    for (auto it = log.parameters.rbegin(); it != log.parameters.rend(); ++it)
        if (it->id == id) return it->value;
    return NAN;
}

TEST_F(EmitterTest, KitCoordinates) {
    SoundPosition out{};
    // Positions flip x and keep z, while directions keep x and flip z. The front vector has length
    // 2 here to show that it is scaled to 1.
    ToKitSoundPosition(&out, {1, 2, 3}, {0, 0, 2});
    EXPECT_EQ(out.position.x, -1.0f);
    EXPECT_EQ(out.position.y, 2.0f);
    EXPECT_EQ(out.position.z, 3.0f);
    EXPECT_EQ(out.orientationFront.z, -1.0f) << "normalised, z negated";
    EXPECT_EQ(out.orientationTop.y, 1.0f);
    ToKitSoundPosition(&out, {}, {1e-16f, 0, 0});
    EXPECT_EQ(out.orientationFront.x, 1e-16f) << "too short to normalise: left as it is";
}

TEST_F(EmitterTest, CullTestIsAtLeastTheDistance) {
    WwiseEmitter* e = Make([](tSoundEmitter& r) {
        r.CustomCullRadius = 1;
        r.CullRadius = 10.0f;
    });
    Place(e, {10, 0, 0});
    e->listenerDistance = 10.0f; // the previous update's distance
    // The radius itself counts as out of range: 10.0 against 10 is culled, 9.99 is not. The test
    // reads the stored distance, not the transform.
    EXPECT_FALSE(e->ShouldUpdate());
    e->listenerDistance = 9.99f;
    EXPECT_TRUE(e->ShouldUpdate());

    // Culled: stoppable events stop and the start events go out again when back in range.
    e->PostEvent(hit_, false, 1, 0);
    // The stored 50 is replaced by the real distance, |{10, 0, 0}| = 10, even though the emitter
    // is culled. Without that refresh ShouldUpdate would keep seeing 50 and the emitter could not
    // come back.
    e->listenerDistance = 50.0f;
    UpdateEmitter(e);
    EXPECT_TRUE(e->culled);
    EXPECT_EQ(test::Object(e->objectId).stops.size(), 1u);
    EXPECT_FLOAT_EQ(e->listenerDistance, 10.0f) << "refreshed from its transform";

    // NeverCull wins over a custom radius: distance 1e6 against radius 1 still updates.
    WwiseEmitter* never = Make([](tSoundEmitter& r) {
        r.NeverCull = 1;
        r.CustomCullRadius = 1;
        r.CullRadius = 1.0f;
    });
    never->listenerDistance = 1e6f;
    EXPECT_TRUE(never->ShouldUpdate());
}

TEST_F(EmitterTest, ParametersFromTheObjectLog) {
    World().havePlayer = true;
    World().player = {0, 1, 4};
    World().health = 0.5f;
    World().haveCamera = true;
    World().camera = {0, 0, -2};
    World().dt = 0.5f;
    SetListenerPosition({0, 0, 0});
    WwiseEmitter* e = Make([](tSoundEmitter& r) {
        r.UseStandardRTPCs = 1;
        r.UseVelocityRTPC = 1;
        r.UseDistanceToCameraRTPC = 1;
    });
    Place(e, {0, 0, 3});
    // Written after Place, so the transform says z = 3 and the remembered position z = 2. With a
    // step of 0.5 s the speed is 1 / 0.5 = 2.
    e->position = {0, 0, 2}; // moved 1 since the previous update
    e->listenerDistance = 5.0f;
    e->UpdatePosition();
    const test::ObjectLog log = test::Object(e->objectId);
    // Health 0.5 is sent as 50. Emitter {0, 0, 3} to player {0, 1, 4} is sqrt(1 + 1), and the
    // height is emitter minus player, 0 - 1 = -1. The listener distance fell from the stored 5 to
    // 3, so the approaching parameter carries 3 and the leaving one 0. The camera at z = -2 is 5
    // away. No light is set up in this test, and its distance is expected at FLT_MAX.
    const struct {
        const char* name;
        float value;
    } expected[] = {
        {"Health_Varek", 50.0f},
        {"Distance_To_Player", std::sqrt(2.0f)},
        {"Distance_Leaving_Player", 0.0f},
        {"Distance_Approaching_Player", std::sqrt(2.0f)},
        {"Distance_Height", -1.0f},
        {"Distance_Leaving_Listener", 0.0f},
        {"Distance_Approaching_Listener", 3.0f},
        {"Velocity", 2.0f},
        {"Distance_To_Camera", 5.0f},
        {"Distance_To_Light_One", FLT_MAX},
    };
    for (const auto& row : expected) EXPECT_FLOAT_EQ(ParameterOf(log, row.name), row.value) << row.name;
    EXPECT_FLOAT_EQ(e->listenerDistance, 3.0f);
    EXPECT_EQ(log.positionCalls, 1u);
    ASSERT_EQ(log.positions.size(), 1u);
    EXPECT_FLOAT_EQ(log.positions[0].position.z, 3.0f);

    // A virtual position: velocity 0; a zero time step: 0 as well.
    e->virtualPosition = true;
    e->UpdatePosition();
    EXPECT_EQ(ParameterOf(test::Object(e->objectId), "Velocity"), 0.0f);
    e->virtualPosition = false;
    World().dt = 0.0f;
    // Moves from z = 3 to 9 with no time passing, where a plain distance over time would divide by
    // zero.
    Place(e, {0, 0, 9});
    e->UpdatePosition();
    EXPECT_EQ(ParameterOf(test::Object(e->objectId), "Velocity"), 0.0f);
}

TEST_F(EmitterTest, SeparatedChannelsCollapseWithDistance) {
    // The channel radius shrinks linearly from 4 at distance 10 to 0 at 20: at 15 it is 4 * (1 - 5
    // / 10) = 2. Nearer than the start it stays 4, beyond the end it stays 0.
    struct Case {
        float distance, radius;
    } cases[] = {{5.0f, 4.0f}, {15.0f, 2.0f}, {25.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        WwiseEmitter* e = Make([](tSoundEmitter& r) {
            r.IsSeparatedChannelsEmitter = 1;
            r.SeperatedChannelsEmittersRadius = 4.0f;
            r.SeperatedChannelCollapseDistanceStart = 10.0f;
            r.SeperatedChannelCollapseDistanceEnd = 20.0f;
        });
        Place(e, {1, 0, 0});
        // The collapse follows this stored distance; the emitter is really 1 from the listener.
        e->listenerDistance = c.distance;
        e->UpdatePosition();
        const test::ObjectLog log = test::Object(e->objectId);
        ASSERT_EQ(log.positions.size(), 6u);
        EXPECT_EQ(log.channelMasks, (std::vector<uint32_t>{0x1, 0x2, 0x4, 0x8, 0x200, 0x400}));
        for (const SoundPosition& p : log.positions) {
            // Undoes the mirrored x and subtracts the emitter's own x of 1, leaving the offset
            // from its centre. With radius 4, front left lies at 1 + 0.5 * 4 = 3, so at -3 in the
            // kit.
            const float dx = -p.position.x - 1.0f, dz = p.position.z;
            EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), c.radius, 1e-5f);
        }
        // Front left is +30 degrees: sin 30 along x, to the kit as -x.
        EXPECT_NEAR(log.positions[0].position.x, -(1.0f + 0.5f * c.radius), 1e-5f);
    }
}

TEST_F(EmitterTest, CurvePositionIsPushedAlongTheForwardAxisNearTheListener) {
    // A straight curve along x through z = 0; the emitter faces +x.
    static int line = 0;
    // Starts from the usual neighbours and replaces two of them. They must be installed before
    // Make, because the emitter looks its curve up while it is constructed.
    EmitterNeighbours n = TestEmitterNeighbours();
    n.resolveCurve = [](goGameObject*, const char*) -> void* { return &line; };
    n.curveNearest = [](void*, Float3 at, float* hint, Float3* out) {
        *out = {at.x, 0.0f, 0.0f};
        *hint = at.x;
        return true;
    };
    SetEmitterNeighbours(n);
    WwiseEmitter* e = Make([](tSoundEmitter& r) {
        static const char* kCurve = "River";
        r.Curve = kCurve;
    });
    ASSERT_EQ(e->curve, &line);
    // Of this transform the forward axis matters here: the sent position comes from the curve, at
    // x = 3 or 4, not from x = 0.
    Place(e, {0, 0, 0}, {1, 0, 0});
    SetListenerPosition({3, 0, 1}); // 1 from the curve: pushed by 1 along +x
    e->UpdatePosition();
    // The log is a copy taken now, so it has to be fetched again after the next update.
    test::ObjectLog log = test::Object(e->objectId);
    ASSERT_EQ(log.positions.size(), 1u);
    EXPECT_FLOAT_EQ(-log.positions[0].position.x, 4.0f);
    EXPECT_EQ(e->gainRatio, 1.0f);
    SetListenerPosition({3, 0, 5}); // far: the nearest point itself
    e->UpdatePosition();
    log = test::Object(e->objectId);
    EXPECT_FLOAT_EQ(-log.positions[0].position.x, 3.0f);
}

TEST_F(EmitterTest, SplitObjectGetsTheSentPositionAndTheMainObjectTheTrueOne) {
    WwiseEmitter* e = Make([](tSoundEmitter& r) {
        r.SplitPositions = 1;
        r.NonRepositioning = 0;
    });
    Place(e, {2, 0, 0});
    // Differs from the placed x of 2, so the sent x shows which source won: -5 for the override,
    // -2 for the emitter's own transform.
    const float fixed[4] = {5, 0, 0, 1};
    e->SetPositionOverride(fixed);
    e->UpdatePosition();
    EXPECT_FLOAT_EQ(test::Object(e->objectId).positions[0].position.x, -5.0f)
        << "the override is the true position";
    EXPECT_EQ(test::Object(e->splitIds[0]).positions.size(), 1u);

    WwiseEmitter* fixedPlace = Make([](tSoundEmitter& r) { r.NonRepositioning = 1; });
    Place(fixedPlace, {2, 0, 0});
    fixedPlace->SetPositionOverride(fixed);
    fixedPlace->UpdatePosition();
    EXPECT_FLOAT_EQ(test::Object(fixedPlace->objectId).positions[0].position.x, -2.0f) << "override ignored";
}

} // namespace
} // namespace sound::wwise::testing
