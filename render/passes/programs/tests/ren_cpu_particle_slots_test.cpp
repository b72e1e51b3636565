// The plain particle step's ramp slots 2-6 (twist, velocity stretch, lifetime, emissive,
// distortion), the groups' jitter over each particle's seed, and the rotated and stretched quads.
#include "render/passes/programs/ren_cpu_particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks the particle step, the emission and the quad corners against values worked out by hand. A
// test writes a system's fields into a `Record`, derives the step constants or the emission life
// from its bytes, and then runs them over a `Block`. The block is filled either by hand in slot 0
// or by `Emitted`, which also writes the seeds that jitter and random twist draw on. `Step`
// changes the block in place and writes its sprites, so results are read back from the sprite
// bytes after it. Ramp rows are attached between deriving the constants and stepping. Tests share
// no state.
constexpr uint32_t kNoRow = 0xFFFFFFFFu, kConstant = 0xFFFFFFFEu, kTwoPoints = 0xFFFFFFFDu;

// The bytes start at zero, so a field that no test sets reads as 0.
struct Record {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRenParticleSystemBytes);
    // Copies exactly four bytes whatever T is, so the caller's literal must have the field's own
    // type: 2.0f for a float, int32_t{2} for an integer. A double would be cut in half.
    template <class T> void Put(uint32_t at, T v) { std::memcpy(&bytes[at], &v, 4); }
    // Each slot has two words in separate tables: slot 4 has its ramp word at 1020 and its packed
    // pair at 1068. The pair is two half floats, the low 16 bits being the start and the high 16
    // the end, so 0x3C000000 runs from 0 to 1 and 0x38003800 is 0.5 at both ends.
    void Slot(int32_t slot, uint32_t word, uint32_t packed) {
        Put(1004 + 4 * uint32_t(slot), word);
        Put(1052 + 4 * uint32_t(slot), packed);
    }
};

// A drawable sprite of width 0.5 that keeps its speed (no drag or gravity), step 0.1 s.
Record Sprite() {
    Record r;
    // The zeroed bytes are not enough here: 0 is not the word for "no ramp", so each slot is given
    // kNoRow explicitly.
    for (int32_t slot = 0; slot < 7; ++slot) r.Slot(slot, kNoRow, 0);
    r.Put(296, 0.1f);
    r.Put(244, 0.5f);
    // Start and end are both 1, so opacity and size stay neutral at every age. Left at 0 they
    // would make a dead sprite.
    r.Put(448, 1.0f), r.Put(452, 1.0f); // opacity
    r.Put(488, 1.0f), r.Put(492, 1.0f); // size
    return r;
}

// One block's particles, an array per attribute, indexed by slot. A lifespan of 0 marks a free
// slot, so a new block is empty until a lifespan is set.
struct Block {
    std::vector<float> position = std::vector<float>(3 * kRenParticleBlockSlots);
    std::vector<float> age = std::vector<float>(kRenParticleBlockSlots);
    std::vector<float> velocity = std::vector<float>(3 * kRenParticleBlockSlots);
    std::vector<float> lifespan = std::vector<float>(kRenParticleBlockSlots);
    std::vector<uint32_t> seeds = std::vector<uint32_t>(kRenParticleBlockSlots);
    std::vector<uint8_t> sprites = std::vector<uint8_t>(kRenParticleSpriteBytes * kRenParticleBlockSlots);
    uint8_t result[kRenParticleBlockResultBytes] = {};

    // Returns the number of particles live after the step. It passes no colour row and no wind;
    // `withSeeds` false passes null seeds, which turns the jitter off.
    uint32_t Step(const renParticleSimConstants& c, bool withSeeds = true) {
        return renParticleSimulateBlock(c, position.data(), age.data(), velocity.data(), lifespan.data(),
                                        sprites.data(), result, nullptr, nullptr,
                                        withSeeds ? seeds.data() : nullptr);
    }
    // Reads the k-th float of sprite p: 3 is the size, 7 the alpha and 8 the rotation.
    float Float(uint32_t p, uint32_t k) const {
        float v;
        std::memcpy(&v, &sprites[p * kRenParticleSpriteBytes + 4 * k], 4);
        return v;
    }
    float Half(uint32_t p, bool high) const {
        return HalfAt(p, high ? kRenParticleSpriteDistortionAt : kRenParticleSpriteEmissiveAt);
    }
    float HalfAt(uint32_t p, uint32_t at) const {
        uint16_t h;
        std::memcpy(&h, &sprites[p * kRenParticleSpriteBytes + at], 2);
        return renParticleUnpackHalf(h);
    }
    // The stretch is three consecutive half floats, hence 2 bytes for each component.
    float Stretch(uint32_t p, uint32_t k) const { return HalfAt(p, kRenParticleSpriteStretchAt + 2 * k); }
};

// 64 particles from one batch into block 0 (1 s, omni at speed 2), their seeds written.
Block Emitted(const renParticleEmitLife& life) {
    Block b;
    uint8_t batch[kRenParticleBatchBytes] = {};
    // In order: block 0, system 0, the count, first slot 0, first spawn record 0, and shape 1
    // (omni). Omni takes its position and speed from the batch, so no spawn records are passed
    // below.
    const uint32_t head[6] = {0, 0, kRenParticleBlockSlots, 0, 0, 1};
    std::memcpy(batch, head, sizeof head);
    const float speed = 2.0f;
    std::memcpy(batch + 104, &speed, 4);
    renParticleEmitBatch(batch, nullptr, 0, life, b.position.data(), b.age.data(), b.velocity.data(),
                         b.lifespan.data(), b.seeds.data(), kRenParticleBlockSlots);
    return b;
}

// The cases share one record and differ in a single slot, so a change in the value read comes from
// that slot's ramp.
TEST(RenCpuParticleSlots, EachSlotShapesItsValueOverLife) {
    // One particle stepped from age 0.5 to 0.6 of its 1 s, moving at 2 along x. Every case reads a
    // value the slot changes: with the slot ignored each would read the "neutral" column.
    std::vector<uint8_t> row(256);
    // Sample k holds k, so a row lookup gives k / 255 and the expected values can be written
    // directly.
    for (uint32_t k = 0; k < 256; ++k) row[k] = uint8_t(k);
    const float t = 0.6f, sample = 153.0f / 255.0f; // floor(0.6 x 256)
    enum What { kAngle, kStretch, kEmissive, kDistortion };
    struct Case {
        const char* name;
        int32_t slot;
        uint32_t word, packed;
        What what;
        // `neutral` is what the sprite would hold if the slot had no ramp.
        float value, neutral;
    };
    // The twist is an integral, not the ramp's value at t: from 0 to 1 it gives 2 x 0.6 x 0.6 / 2
    // = 0.36. Its row already holds running sums, so only the range scales it (2 x 0.5 x 0.6 =
    // 0.6) and the minimum of 0.25 set below plays no part. The other rows use both: 0.25 + 0.5 x
    // 0.6 = 0.55.
    const Case cases[] = {
        // TwistSpeed 2, counter-clockwise: 2 x (the speed's integral to t) x lifespan.
        {"twist, no ramp", 2, kNoRow, 0, kAngle, 2.0f * t, 2.0f * t},
        {"twist, constant", 2, kConstant, 0x38003800u, kAngle, 2.0f * 0.5f * t, 2.0f * t},
        {"twist, two points 0 to 1", 2, kTwoPoints, 0x3C000000u, kAngle, 2.0f * 0.5f * t * t, 2.0f * t},
        {"twist, running-sum row", 2, 3, 0, kAngle, 2.0f * 0.5f * sample, 2.0f * t},
        // Velocity scale 0.5: the side 0.5 x 0.5 x rate x speed 2.
        {"velocity rate, constant", 3, kConstant, 0x38003800u, kStretch, 0.25f, 0.5f},
        {"velocity rate, row", 3, 3, 0, kStretch, 0.5f * (0.25f + 0.5f * sample), 0.5f},
        {"emissive, two points", 5, kTwoPoints, 0x3C000000u, kEmissive, t, 1.0f},
        {"emissive, row", 5, 3, 0, kEmissive, 0.25f + 0.5f * sample, 1.0f},
        {"distortion, constant", 6, kConstant, 0x34003400u, kDistortion, 0.25f, 1.0f},
        {"distortion, two points", 6, kTwoPoints, 0x3C000000u, kDistortion, t, 1.0f},
    };
    for (const Case& c : cases) {
        Record r = Sprite();
        // Twist speed, then its direction: 0 random, 1 clockwise, 2 counter-clockwise, 3 by the
        // sign of the x velocity, 4 the reverse of that.
        r.Put(372, 2.0f), r.Put(376, int32_t{2});
        r.Put(348, 0.5f);
        r.Slot(c.slot, c.word, c.packed);
        renParticleSimConstants constants{};
        ASSERT_TRUE(renParticleSimConstantsFromRecord(r.bytes.data(), r.bytes.size(), &constants));
        // Goes through pointers so that the edits land in `constants` itself. The step reads the
        // row, range and minimum from there.
        for (renParticleLifeCurve* curve :
             {&constants.twist, &constants.velocityRate, &constants.emissive, &constants.distortion}) {
            // 3 is the row number the row cases use. The constant and two-point modes take their
            // values from the packed pair and need no table.
            if (curve->rampMode != 3) continue;
            // The twist row's range is its sums' span / 256; the others' a plain range.
            curve->rampRow = row.data();
            curve->rampRange = 0.5f;
            curve->rampMinimum = 0.25f;
        }
        Block b;
        // The step adds 0.1 to the age before the sprite is written, which gives t = 0.6. The
        // lifespan must be set or the slot counts as free and `Step` returns 0.
        b.age[0] = 0.5f, b.lifespan[0] = 1.0f, b.velocity[0] = 2.0f;
        ASSERT_EQ(b.Step(constants), 1u) << c.name;
        float got = 0.0f;
        switch (c.what) {
        case kAngle:
            got = b.Float(0, 8);
            break;
        case kStretch:
            got = b.Stretch(0, 0);
            EXPECT_EQ(b.Stretch(0, 1), 0.0f) << c.name << ": along the velocity";
            break;
        case kEmissive:
            got = b.Half(0, false);
            break;
        case kDistortion:
            got = b.Half(0, true);
            break;
        }
        EXPECT_NEAR(got, c.value, 2e-3f) << c.name;
        // The "no ramp" case has equal values and nothing to tell apart. For the others, this
        // catches a slot that was ignored.
        if (c.value != c.neutral) {
            EXPECT_GT(std::fabs(got - c.neutral), 0.01f) << c.name;
        }
    }

    // The other rotation terms and signs, and the stretch's clamp.
    struct Turn {
        const char* name;
        int32_t direction;
        // `angle` is the twist's share alone, 2 x 0.6 = 1.2 with its sign.
        float velocityX, angle;
    };
    const Turn turns[] = {
        {"clockwise", 1, 2.0f, -1.2f},
        {"directional, moving +x", 3, 2.0f, -1.2f},
        {"directional, moving -x", 3, -2.0f, 1.2f},
        {"directional reverse", 4, 2.0f, 1.2f},
    };
    for (const Turn& turn : turns) {
        Record r = Sprite();
        r.Put(372, 2.0f), r.Put(376, turn.direction);
        // Both are added to the twist: 0.25 + 0.5 = 0.75, so the clockwise case ends at 0.75 - 1.2
        // = -0.45.
        r.Put(360, 0.25f), r.Put(368, 0.5f); // the sprite's own rotation and the static twist
        renParticleSimConstants constants{};
        ASSERT_TRUE(renParticleSimConstantsFromRecord(r.bytes.data(), r.bytes.size(), &constants));
        Block b;
        b.age[0] = 0.5f, b.lifespan[0] = 1.0f, b.velocity[0] = turn.velocityX;
        b.Step(constants);
        EXPECT_NEAR(b.Float(0, 8), 0.75f + turn.angle, 1e-5f) << turn.name;
    }
    Record r = Sprite();
    // The speed of 2 counts as 1, so the length is 0.5 x 0.5 x 1 = 0.25, and the sign follows the
    // velocity down -y. The cases above leave this limit at 0, and there the full speed counts.
    r.Put(348, 0.5f), r.Put(352, 1.0f); // the speed counts up to 1
    renParticleSimConstants constants{};
    ASSERT_TRUE(renParticleSimConstantsFromRecord(r.bytes.data(), r.bytes.size(), &constants));
    Block b;
    b.age[0] = 0.5f, b.lifespan[0] = 1.0f, b.velocity[1] = -2.0f;
    b.Step(constants);
    EXPECT_FLOAT_EQ(b.Stretch(0, 1), -0.25f);
}

TEST(RenCpuParticleSlots, TheLifetimeRampAndLifespanRandomShapeEachNewParticlesLife) {
    Record r = Sprite();
    r.Put(304, 1.5f);
    r.Slot(4, kConstant, 0x38003800u); // 0.5
    struct Case {
        const char* name;
        uint32_t flags;
        float random, low, high;
    };
    // A random part of 0.5 gives lives from 1.5 x (1 - 0.5) = 0.75 up to 1.5. A part of 4 is held
    // to 0.999, leaving at least 1.5 x 0.001 = 0.0015; the factor 0.99 allows for rounding.
    const Case cases[] = {
        {"the ramp unused without the flag", 0, 0.0f, 1.5f, 1.5f},
        {"with the flag: times the ramp", 1u << 19, 0.0f, 0.75f, 0.75f},
        {"a random part shortens up to its share", 0, 0.5f, 0.75f, 1.5f},
        {"a random part past 0.999 leaves some life", 0, 4.0f, 0.0015f * 0.99f, 1.5f},
    };
    for (const Case& c : cases) {
        // The record is reused, so both fields are rewritten for each case. Bit 19 of the flags is
        // what turns slot 4 on.
        r.Put(300, c.flags), r.Put(308, c.random);
        renParticleEmitLife life;
        ASSERT_TRUE(renParticleEmitLifeFromRecord(r.bytes.data(), r.bytes.size(), &life)) << c.name;
        const Block b = Emitted(life);
        const auto [low, high] = std::minmax_element(b.lifespan.begin(), b.lifespan.end());
        EXPECT_GE(*low, c.low) << c.name;
        EXPECT_LE(*high, c.high) << c.name;
        // A lifespan of 0 would read as a free slot and lose the particle.
        EXPECT_GT(*low, 0.0f) << c.name;
        // A spread, not one value for all.
        if (c.low != c.high) {
            EXPECT_GT(*high - *low, 0.25f * (c.high - c.low)) << c.name;
        }
    }
    renParticleEmitLife life;
    // A record one byte short is refused.
    EXPECT_FALSE(renParticleEmitLifeFromRecord(r.bytes.data(), r.bytes.size() - 1, &life));
}

TEST(RenCpuParticleSlots, JitterSpreadsEachParticleAndStaysWithItOverLife) {
    // Opacity, size and drag jitter 0.5 over 64 emitted particles: each value within the group's
    // x (1 +- 0.5), spread over most of it, the same particle keeping its factor from step to
    // step; without seeds or without jitter every particle takes the group's value.
    Record r = Sprite();
    r.Put(304, 1.0f);
    r.Put(464, 0.5f), r.Put(504, 0.5f), r.Put(568, 0.5f); // jitter of opacity, size, drag
    r.Put(552, 2.0f), r.Put(556, 2.0f);                   // drag 2 a second
    renParticleEmitLife life;
    ASSERT_TRUE(renParticleEmitLifeFromRecord(r.bytes.data(), r.bytes.size(), &life));
    renParticleSimConstants constants{};
    ASSERT_TRUE(renParticleSimConstantsFromRecord(r.bytes.data(), r.bytes.size(), &constants));
    Block b = Emitted(life);
    ASSERT_EQ(b.Step(constants), kRenParticleBlockSlots);
    std::vector<float> alpha(kRenParticleBlockSlots), size(kRenParticleBlockSlots),
        keep(kRenParticleBlockSlots);
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        alpha[p] = b.Float(p, 7), size[p] = b.Float(p, 3);
        const float* v = &b.velocity[3 * p];
        // Divides by the emitted speed of 2. With no gravity or wind, drag is the only thing that
        // changes the speed, so this is the share it left: 0.7 to 0.9 around 0.8.
        keep[p] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 2.0f; // 1 - 2 x rate x 0.1
    }
    // The full jitter range is as wide as `middle` itself, and 64 particles must cover more than
    // 0.6 of it. For alpha, with its lowest at 0.5 or more, the highest must pass 1.1, so an alpha
    // clamped to 1 would fail.
    const auto spread = [](const std::vector<float>& v, float middle, const char* what) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        EXPECT_GE(*low, 0.5f * middle - 1e-5f) << what;
        EXPECT_LE(*high, 1.5f * middle + 1e-5f) << what;
        EXPECT_GT(*high - *low, 0.6f * middle) << what;
    };
    spread(alpha, 1.0f, "alpha");
    spread(size, 0.5f, "size");
    std::vector<float> dragged(kRenParticleBlockSlots);
    // Compares the lost share instead of the kept one, because the jitter scales the drag rate:
    // 0.2 x (1 +- 0.5).
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) dragged[p] = 1.0f - keep[p];
    spread(dragged, 0.2f, "drag");
    // The three spreads draw on different numbers.
    uint32_t sameOrder = 0;
    // There are 63 neighbouring pairs. If alpha and size used the same random number, all 63 would
    // rise and fall together; fewer than 56 may.
    for (uint32_t p = 1; p < kRenParticleBlockSlots; ++p)
        sameOrder += (alpha[p] > alpha[p - 1]) == (size[p] > size[p - 1]) ? 1u : 0u;
    EXPECT_LT(sameOrder, kRenParticleBlockSlots - 8);
    // The size curve is flat over life, so a second step must give the same sizes unless a
    // particle's factor changed.
    b.Step(constants);
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) EXPECT_FLOAT_EQ(b.Float(p, 3), size[p]) << p;

    // Two ways to switch the jitter off: the first pass keeps the jitter fields but passes no
    // seeds, the second passes seeds but zeroes the opacity and size jitter. The drag jitter
    // stays, as speed is not checked here.
    for (const bool seeds : {false, true}) {
        Record plain = r;
        if (seeds) plain.Put(464, 0.0f), plain.Put(504, 0.0f);
        ASSERT_TRUE(renParticleSimConstantsFromRecord(plain.bytes.data(), plain.bytes.size(), &constants));
        Block again = Emitted(life);
        again.Step(constants, seeds);
        for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
            EXPECT_FLOAT_EQ(again.Float(p, 7), 1.0f) << p;
            EXPECT_FLOAT_EQ(again.Float(p, 3), 0.5f) << p;
        }
    }
}

TEST(RenCpuParticleSlots, RandomTwistTurnsBothWaysAndStartsAnywhere) {
    Record r = Sprite();
    r.Put(304, 1.0f);
    r.Put(372, 1.0f), r.Put(376, int32_t{0}); // random direction
    r.Put(300, 1u << 3);                      // random start angle
    renParticleEmitLife life;
    ASSERT_TRUE(renParticleEmitLifeFromRecord(r.bytes.data(), r.bytes.size(), &life));
    renParticleSimConstants constants{};
    ASSERT_TRUE(renParticleSimConstantsFromRecord(r.bytes.data(), r.bytes.size(), &constants));
    Block b = Emitted(life);
    b.Step(constants);
    std::vector<float> first(kRenParticleBlockSlots);
    // These angles already include the first step's turn. Taking the difference to the second step
    // removes the unknown start angle.
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) first[p] = b.Float(p, 8);
    b.Step(constants);
    uint32_t forward = 0;
    float low = 10.0f, high = -10.0f;
    for (uint32_t p = 0; p < kRenParticleBlockSlots; ++p) {
        const float turned = b.Float(p, 8) - first[p];
        // Also shows that a particle keeps its direction: one that went from +0.1 to -0.2 would
        // differ by 0.3.
        EXPECT_NEAR(std::fabs(turned), 0.1f, 1e-5f) << p; // one step at speed 1
        forward += turned > 0.0f ? 1u : 0u;
        low = std::min(low, first[p]), high = std::max(high, first[p]);
    }
    // About 32 of the 64 should turn forward; 17 to 47 are accepted.
    EXPECT_GT(forward, 16u);
    EXPECT_LT(forward, 48u);
    EXPECT_GT(high - low, 4.0f) << "start angles over most of the turn";
}

TEST(RenCpuParticleSlots, TheQuadTurnsByItsRotationOrLiesAlongItsStretch) {
    // An identity view-projection, then the camera's right (+x) and up (+y) axes. Clip coordinates
    // then equal world ones, so corners compare directly.
    constexpr float kIdentity[kRenParticleSpriteBlockFloats] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                                                0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
    const float h = 0.5f;
    struct Case {
        const char* name;
        float rotation, stretch[3];
        float corners[4][2]; // x, y of corners 0..3
    };
    // The quarter turn maps (x, y) to (-y, x), so corner 0 goes from (-0.5, -0.5) to (0.5, -0.5).
    // A stretch of 1 lengthens the quad from 1 to 2, half at each end, so corner 0 lands at (-1,
    // 0.5). The rotation of 0.7 in that case has no effect.
    const Case cases[] = {
        {"no turn", 0, {0, 0, 0}, {{-h, -h}, {h, -h}, {-h, h}, {h, h}}},
        {"a quarter turn", 1.5707964f, {0, 0, 0}, {{h, -h}, {h, h}, {-h, -h}, {-h, h}}},
        // Along +x, one longer: the quad's y runs along the stretch, its x across it.
        {"stretched along x",
         0.7f,
         {1, 0, 0},
         {{-h - 0.5f, h}, {-h - 0.5f, -h}, {h + 0.5f, h}, {h + 0.5f, -h}}},
        // Along the camera's view only: nothing seen across the plane, so the rotation holds.
        {"stretch along the view", 0, {0, 0, 3}, {{-h, -h}, {h, -h}, {-h, h}, {h, h}}},
    };
    for (const Case& c : cases) {
        float sprite[kRenParticleSpriteFloats] = {0, 0, 0, 1, 1, 1, 1, 1, c.rotation};
        // The stretch lies in the float array as packed halves, so it is written by byte offset.
        // The values 0, 1 and 3 are exact as halves.
        for (uint32_t k = 0; k < 3; ++k) {
            const uint16_t half = renParticlePackHalf(c.stretch[k]);
            std::memcpy(reinterpret_cast<uint8_t*>(sprite) + kRenParticleSpriteStretchAt + 2 * k, &half, 2);
        }
        for (uint32_t corner = 0; corner < 4; ++corner) {
            float clip[4];
            renParticleSpriteCorner(sprite, kIdentity, corner, clip);
            EXPECT_NEAR(clip[0], c.corners[corner][0], 1e-5f) << c.name << " " << corner;
            EXPECT_NEAR(clip[1], c.corners[corner][1], 1e-5f) << c.name << " " << corner;
        }
    }
    // A rotation that is not finite collapses the corner to zero like a dead sprite, instead of
    // passing NaN on to the clip position.
    const float badRotation[kRenParticleSpriteFloats] = {0, 0, 0, 1, 1, 1, 1, 1, NAN, 0, 0, 0};
    // Starts at 1 so that the zeros checked below must have been written by the call.
    float clip[4] = {1, 1, 1, 1};
    renParticleSpriteCorner(badRotation, kIdentity, 3, clip);
    for (float v : clip) EXPECT_EQ(v, 0.0f);
}

} // namespace
