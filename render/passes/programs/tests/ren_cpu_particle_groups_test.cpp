// The plain particle step's other over-life groups: the colour's blend and random part, gravity
// and turbulence by their intensities, the wind influence's curve and random part, and the
// normal-map intensity and opacity-texture exponent written into the sprite record.
#include "render/passes/programs/ren_cpu_particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Record {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRenParticleSystemBytes);
    template <class T> void Put(uint32_t at, T v) { std::memcpy(&bytes[at], &v, 4); }
    void Group(uint32_t at, float start, float end, int32_t type, float alpha = 1.0f, float jitter = 0.0f) {
        Put(at, start), Put(at + 4, end), Put(at + 8, type), Put(at + 12, alpha), Put(at + 16, jitter);
    }
};

// A drawable sprite of width 0.5 coloured (0.2, 0.4, 0.6), no drag, step 0.1 s; the colour blend
// full, so the colour is the particle's own.
Record Sprite() {
    Record r;
    for (uint32_t slot = 0; slot < 7; ++slot) r.Put(1004 + 4 * slot, 0xFFFFFFFFu);
    r.Put(1036, 0xFFFFFFFEu);
    r.Put(296, 0.1f), r.Put(304, 1.0f);
    r.Put(244, 0.5f);
    r.Group(448, 1.0f, 1.0f, 0); // opacity
    r.Group(488, 1.0f, 1.0f, 0); // size
    r.Group(392, 1.0f, 1.0f, 0); // colour blend
    r.Put(1084, 0.2f), r.Put(1088, 0.4f), r.Put(1092, 0.6f);
    return r;
}

// A wind of 1 along z wherever the particle is.
void WindAlongZ(const float*, float v[3]) {
    v[0] = 0.0f, v[1] = 0.0f, v[2] = 1.0f;
}

struct Block {
    std::vector<float> position = std::vector<float>(3 * kRenParticleBlockSlots);
    std::vector<float> age = std::vector<float>(kRenParticleBlockSlots);
    std::vector<float> velocity = std::vector<float>(3 * kRenParticleBlockSlots);
    std::vector<float> lifespan = std::vector<float>(kRenParticleBlockSlots);
    std::vector<uint32_t> seeds = std::vector<uint32_t>(kRenParticleBlockSlots);
    std::vector<uint8_t> sprites = std::vector<uint8_t>(kRenParticleSpriteBytes * kRenParticleBlockSlots);
    uint8_t result[kRenParticleBlockResultBytes] = {};

    uint32_t Step(const Record& r, bool withSeeds = true) {
        renParticleSimConstants c{};
        EXPECT_TRUE(renParticleSimConstantsFromRecord(r.bytes.data(), r.bytes.size(), &c));
        return renParticleSimulateBlock(c, position.data(), age.data(), velocity.data(), lifespan.data(),
                                        sprites.data(), result, nullptr, &WindAlongZ,
                                        withSeeds ? seeds.data() : nullptr);
    }
    float Float(uint32_t p, uint32_t k) const {
        float v;
        std::memcpy(&v, &sprites[p * kRenParticleSpriteBytes + 4 * k], 4);
        return v;
    }
    float Half(uint32_t p, uint32_t at) const {
        uint16_t h;
        std::memcpy(&h, &sprites[p * kRenParticleSpriteBytes + at], 2);
        return renParticleUnpackHalf(h);
    }
};

TEST(RenCpuParticleGroups, EachGroupShapesItsValueAtTheParticlesAge) {
    // One particle at (0, y0, 0) stepped from age 0.5 to 0.6 of its 1 s, moving at 2 along x, in
    // a wind of 1 along z. Each case reads a value its group changes; "ignored" is what the step
    // gives with that group (or field) left out, so a form that skips it fails.
    constexpr float kHalfPi = 1.5707964f;
    enum What { kRed, kVelocityX, kVelocityY, kVelocityZ, kNormalMap, kOpacityExponent };
    struct Case {
        const char* name;
        void (*set)(Record&);
        float y0;
        What what;
        float value, ignored;
    };
    const Case cases[] = {
        // Over the texture's white: 1 + (0.2 - 1) x blend.
        {"colour blend linear 0 to 1", [](Record& r) { r.Group(392, 0.0f, 1.0f, 1); }, 0, kRed, 0.52f, 0.2f},
        {"colour blend 0 draws the texture's white", [](Record& r) { r.Group(392, 0.0f, 0.0f, 0); }, 0, kRed,
         1.0f, 0.2f},
        // Gravity -10 along y at the age before the step (0.5): -10 x intensity x 0.1.
        {"gravity intensity linear 1 to 0",
         [](Record& r) {
             r.Put(576, -10.0f);
             r.Group(584, 1.0f, 0.0f, 1);
         },
         0, kVelocityY, -0.5f, -1.0f},
        {"gravity intensity exponential",
         [](Record& r) {
             r.Put(576, -10.0f);
             r.Group(584, 0.0f, 1.0f, 2, 2.0f);
         },
         0, kVelocityY, -0.25f, -1.0f},
        // Turbulence along x: 2 x sin(frequency x y + phase + scroll x time) x intensity, over 0.1 s.
        {"turbulence intensity",
         [](Record& r) {
             r.Put(644, 2.0f), r.Put(656, kHalfPi);
             r.Group(680, 0.5f, 0.5f, 0);
         },
         0, kVelocityX, 2.1f, 2.2f},
        {"turbulence over the next axis's position",
         [](Record& r) {
             r.Put(632, 1.0f), r.Put(644, 2.0f);
             r.Group(680, 1.0f, 1.0f, 0);
         },
         kHalfPi, kVelocityX, 2.2f, 2.0f},
        {"turbulence scrolls with the system's time",
         [](Record& r) {
             r.Put(644, 2.0f), r.Put(668, kHalfPi), r.Put(316, 1.0f);
             r.Group(680, 1.0f, 1.0f, 0);
         },
         0, kVelocityX, 2.2f, 2.0f},
        {"turbulence without its intensity does nothing",
         [](Record& r) { r.Put(644, 2.0f), r.Put(656, kHalfPi); }, 0, kVelocityX, 2.0f, 2.2f},
        // The wind's share at the age after the step (0.6) x 1 x 0.1.
        {"wind influence exponential", [](Record& r) { r.Group(604, 0.0f, 1.0f, 2, 2.0f); }, 0, kVelocityZ,
         0.036f, 0.06f},
        {"wind influence constant", [](Record& r) { r.Group(604, 0.25f, 1.0f, 0); }, 0, kVelocityZ, 0.025f,
         0.07f},
        {"wind share kept within 1", [](Record& r) { r.Group(604, 3.0f, 3.0f, 0); }, 0, kVelocityZ, 0.1f,
         0.3f},
        {"normal-map intensity", [](Record& r) { r.Group(428, 0.0f, 2.0f, 1); }, 0, kNormalMap, 1.2f, 0.0f},
        // The constant block flips the exponents' signs; the record keeps them so.
        {"opacity-texture exponent", [](Record& r) { r.Group(468, -1.0f, -3.0f, 1); }, 0, kOpacityExponent,
         -2.2f, 0.0f},
    };
    for (const Case& c : cases) {
        Record r = Sprite();
        c.set(r);
        Block b;
        b.age[0] = 0.5f, b.lifespan[0] = 1.0f, b.velocity[0] = 2.0f, b.position[1] = c.y0;
        ASSERT_EQ(b.Step(r), 1u) << c.name;
        float got = 0.0f;
        switch (c.what) {
        case kRed:
            got = b.Float(0, 4);
            EXPECT_NEAR(b.Float(0, 7), 1.0f, 1e-6f) << c.name << ": alpha is not blended";
            break;
        case kVelocityX:
            got = b.velocity[0];
            break;
        case kVelocityY:
            got = b.velocity[1];
            break;
        case kVelocityZ:
            got = b.velocity[2];
            break;
        case kNormalMap:
            got = b.Half(0, kRenParticleSpriteNormalMapAt);
            break;
        case kOpacityExponent:
            got = b.Half(0, kRenParticleSpriteOpacityExponentAt);
            break;
        }
        EXPECT_NEAR(got, c.value, 2e-3f) << c.name;
        EXPECT_GT(std::fabs(got - c.ignored), 0.01f) << c.name;
    }

    // Bad values in the groups leave a finite particle: an infinite phase pushes nothing, a NaN
    // blend counts as 0 (the texture's white).
    Record r = Sprite();
    r.Put(644, 2.0f), r.Put(656, INFINITY);
    r.Group(680, 1.0f, 1.0f, 0);
    r.Group(392, NAN, NAN, 0);
    Block b;
    b.age[0] = 0.5f, b.lifespan[0] = 1.0f, b.velocity[0] = 2.0f;
    ASSERT_EQ(b.Step(r), 1u);
    EXPECT_FLOAT_EQ(b.velocity[0], 2.0f);
    for (uint32_t k = 4; k < 7; ++k) EXPECT_EQ(b.Float(0, k), 1.0f) << k;
}

TEST(RenCpuParticleGroups, RandomPartsSpreadEachParticleAndHoldItsHue) {
    // 64 particles at rest from one batch, their seeds written: the colour's random part 0.5, the
    // wind share 0.5 with random 0.5 and gravity -10 with intensity jitter 0.5. Each value stays
    // within its middle x (1 +- 0.5) and spreads over most of it; without the seeds each is the
    // middle.
    Record r = Sprite();
    r.Put(388, 0.5f);
    r.Group(604, 0.5f, 0.5f, 0, 1.0f, 0.5f);
    r.Put(576, -10.0f);
    r.Group(584, 1.0f, 1.0f, 0, 1.0f, 0.5f);
    renParticleEmitLife life;
    ASSERT_TRUE(renParticleEmitLifeFromRecord(r.bytes.data(), r.bytes.size(), &life));
    const auto emitted = [&] {
        Block b;
        uint8_t batch[kRenParticleBatchBytes] = {};
        const uint32_t head[6] = {0, 0, kRenParticleBlockSlots, 0, 0, 1}; // omni at speed 0
        std::memcpy(batch, head, sizeof head);
        renParticleEmitBatch(batch, nullptr, 0, life, b.position.data(), b.age.data(), b.velocity.data(),
                             b.lifespan.data(), b.seeds.data(), kRenParticleBlockSlots);
        return b;
    };
    Block b = emitted();
    ASSERT_EQ(b.Step(r), kRenParticleBlockSlots);
    std::vector<float> red, wind, gravity;
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        red.push_back(b.Float(p, 4));
        EXPECT_NEAR(b.Float(p, 5), 2.0f * red.back(), 1e-5f) << p << ": one factor for the three";
        EXPECT_NEAR(b.Float(p, 6), 3.0f * red.back(), 1e-5f) << p;
        wind.push_back(b.velocity[3 * p + 2] / 0.1f);
        gravity.push_back(-b.velocity[3 * p + 1] / 0.1f);
    }
    const auto spread = [](const std::vector<float>& v, float middle, const char* what) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        EXPECT_GE(*low, 0.5f * middle - 1e-4f) << what;
        EXPECT_LE(*high, 1.5f * middle + 1e-4f) << what;
        EXPECT_GT(*high - *low, 0.6f * middle) << what;
    };
    spread(red, 0.2f, "colour");
    spread(wind, 0.5f, "wind share");
    spread(gravity, 10.0f, "gravity");
    uint32_t sameOrder = 0;
    for (uint32_t p = 1; p < kRenParticleBlockSlots; ++p)
        sameOrder += (red[p] > red[p - 1]) == (wind[p] > wind[p - 1]) ? 1u : 0u;
    EXPECT_LT(sameOrder, kRenParticleBlockSlots - 8) << "the spreads draw on different numbers";

    Block middle = emitted();
    middle.Step(r, false);
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        EXPECT_FLOAT_EQ(middle.Float(p, 4), 0.2f) << p;
        EXPECT_FLOAT_EQ(middle.velocity[3 * p + 2], 0.05f) << p;
        EXPECT_FLOAT_EQ(middle.velocity[3 * p + 1], -1.0f) << p;
    }
}

} // namespace
