// The particle-settings and ambient-wind kinds: their own blend and scale rules through the
// fold, and their idle outputs.
#include "core/reflection/half_float.h"
#include "render/fx/kinds/fx_world_kinds.h"
#include "render/fx/tests/blend_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class FxWorldKinds : public fxtest::BlendTest {
protected:
    // Serves both kinds through their Parm type. The entry is made from the record's address, so
    // callers keep the record in a local until Process has run.
    template <class Kind>
    static void Contribute(Kind& kind, const typename Kind::Parm& record, float weight,
                           int64_t priority = 0) {
        fxBlendEntry* e = kind.CreateBlendEntry(&record, weight, priority, kFxTag_Code, "FSE_Test");
        ASSERT_NE(e, nullptr);
        kind.InsertPending(e);
    }
    // The direction is stored as half floats at the length given; nothing here normalises it,
    // which the half-weight test relies on.
    static fxAmbientWindParm Wind(float x, float y, float z, float strength, float gust = 0.8f) {
        fxAmbientWindParm w;
        fxVector3_FromFloat({x, y, z}, &w.Direction);
        w.SetStrength(strength);
        w.SetGustFactor(gust);
        return w;
    }
};

TEST_F(FxWorldKinds, ParticleSettingsFadeTowardZero) {
    fxParticleSettings particles(0);
    // Never started: the emitters that opt in are silent, not at the default 1.
    particles.Process(0);
    EXPECT_EQ(particles.output.EmissionModulate, 0.0f);
    EXPECT_EQ(particles.output.AlphaModulate, 0.0f);
    EXPECT_EQ(particles.output.EmissionModulate_IsNull, 0);
    EXPECT_FLOAT_EQ(fxParticleSettings_GetParams(1).EmissionModulate, 1.0f) << "no blender: the defaults";

    fxParticleSettingsParm r;
    r.EmissionModulate = 2.0f;
    // A lone entry is scaled by its weight instead of being mixed with the defaults. Fading from
    // the default 1.0 would give 1.5 here. AlphaModulate keeps its default 1 in the record and so
    // comes out as 0.5.
    Contribute(particles, r, 0.5f);
    particles.Process(0);
    EXPECT_FLOAT_EQ(particles.output.EmissionModulate, 1.0f) << "0.5 x 2.0, not halfway from 1.0";
    EXPECT_FLOAT_EQ(particles.output.AlphaModulate, 0.5f);
    Contribute(particles, r, 1.0f);
    particles.Process(0);
    EXPECT_EQ(std::memcmp(&particles.output, &r, sizeof r), 0) << "full weight copies the record";

    fxParticleSettingsParm a, b;
    a.AlphaModulate = 0.2f;
    b.AlphaModulate = 0.6f;
    // Two entries of weight 1 share equally: 0.2 + (0.6 - 0.2) x 1 / (1 + 1) = 0.4.
    Contribute(particles, a, 1.0f);
    Contribute(particles, b, 1.0f);
    particles.Process(0);
    EXPECT_FLOAT_EQ(particles.output.AlphaModulate, 0.4f);
}

TEST_F(FxWorldKinds, WindDirectionsBlendToUnitLength) {
    fxAmbientWind wind(0);
    const struct {
        fxAmbientWindParm a, b;
        float x, y, strength;
    } cases[] = {
        {Wind(1, 0, 0, 2.0f), Wind(0, 1, 0, 4.0f), 0.70703125f, 0.70703125f, 3.0f},
        {Wind(1, 0, 0, 2.0f), Wind(-1, 0, 0, 2.0f), 1.0f, 0.0f, 2.0f}, // they cancel: (1, 0, 0)
    };
    for (const auto& c : cases) {
        Contribute(wind, c.a, 1.0f);
        Contribute(wind, c.b, 1.0f);
        wind.Process(0);
        const Float3 d = fxVector3_ToFloat(wind.output.Direction);
        // Exact comparisons work because the expected values are themselves half floats. In the
        // second case the blended direction has zero length, and dividing by it would give NaN, so
        // a fixed direction takes its place.
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        EXPECT_EQ(d.z, 0.0f);
        EXPECT_FALSE(std::isnan(d.x));
        EXPECT_FLOAT_EQ(wind.output.Strength, c.strength);
    }
    // The halves are truncated: 0.7071 lies between two halves and takes the lower.
    EXPECT_EQ(HalfFromFloat(0.70710677f), 0x39A8);
}

TEST_F(FxWorldKinds, WindAtHalfWeightKeepsTheGustFactorAndGoesStillWhenIdle) {
    fxAmbientWind wind(0);
    const fxAmbientWindParm full = Wind(0, 0, 2, 4.0f, 0.3f);
    // This frame puts 0.3 into the output's gust factor, which the two later frames are expected
    // to leave alone.
    Contribute(wind, full, 1.0f);
    wind.Process(0);
    EXPECT_FLOAT_EQ(wind.output.GustFactor, 0.3f);

    const fxAmbientWindParm half = Wind(0, 3, 0, 6.0f, 0.9f);
    // At weight 0.5 the strength is scaled, 6 x 0.5 = 3, while the direction keeps its full length
    // of 3 and the record's own gust factor of 0.9 is not taken.
    Contribute(wind, half, 0.5f);
    wind.Process(0);
    const Float3 d = fxVector3_ToFloat(wind.output.Direction);
    EXPECT_EQ(d.y, 3.0f) << "a lone record's direction passes unnormalised";
    EXPECT_FLOAT_EQ(wind.output.Strength, 3.0f);
    EXPECT_FLOAT_EQ(wind.output.GustFactor, 0.3f) << "the previous output's gust factor";

    // No entry is pending in this frame, so direction and strength drop to zero at once.
    wind.Process(0);
    const Float3 still = fxVector3_ToFloat(wind.output.Direction);
    EXPECT_EQ(still.x + still.y + still.z, 0.0f);
    EXPECT_EQ(wind.output.Strength, 0.0f);
    EXPECT_FLOAT_EQ(wind.output.GustFactor, 0.3f) << "idle keeps the gust factor";
    EXPECT_EQ(fxAmbientWind_GetParams(3).Strength, 1.0f) << "view 3 reads the defaults";
}

} // namespace
