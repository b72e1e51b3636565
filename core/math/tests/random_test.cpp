/*
 * Checks the random generators, the Perlin noise table and the sample sequences built for
 * sampling. The Ranmar tests compare draws exactly, against published values and against a plain
 * one-step implementation kept here, because the sequence itself must not change. Tests that draw
 * from the program-wide generator seed it first, so they don't depend on the order in which they
 * run. The noise and sampling tests check table layout, known points and ranges.
 */
#include "core/math/perlin.h"
#include "core/math/random_source.h"
#include "core/math/ranmar.h"
#include "core/math/sample_sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace {

TEST(Ranmar, PublishedReferenceSequence) {
    // The generator's published check: seeds 1802 and 9373, 20000 draws, then these six
    // values times 2^24, exactly, in single precision.
    RanmarState state;
    Ranmar_Init(&state, 1802, 9373);
    for (int i = 0; i < 20000; ++i) Ranmar::Next(&state);
    const float expected[6] = {6533892.0f, 14220222.0f, 7275067.0f, 6172232.0f, 8354498.0f, 10633180.0f};
    // Multiplying by 4096 twice scales by 2^24, a power of two, so the comparison adds no rounding
    // error.
    for (float e : expected) EXPECT_EQ(Ranmar::Next(&state) * 4096.0f * 4096.0f, e);
    EXPECT_TRUE(Ranmar_SelfTest());
    // After a draw, next is at least 1 and may equal the block size; a used-up block is not
    // replaced until another draw is asked for.
    EXPECT_TRUE(state.next >= 1 && state.next <= kRanmarBlock);

    // The state can be built at compile time, identical to run time.
    constexpr RanmarState compiled = [] {
        // The braces matter: a constexpr result can't contain uninitialized members.
        RanmarState s{};
        Ranmar_Init(&s, 1802, 9373);
        return s;
    }();
    RanmarState fresh;
    Ranmar_Init(&fresh, 1802, 9373);
    // Comparing bytes is stricter than ==, which would accept 0 and −0 as equal.
    EXPECT_EQ(std::memcmp(compiled.lag, fresh.lag, sizeof fresh.lag), 0);
    EXPECT_EQ(compiled.c, fresh.c);
}

TEST(RandomSources, TheDefaultSourceDrawsTheProgramWideSequence) {
    // The whole generator state is kept and put back at the end, so the fixed seed doesn't leak
    // out of this test.
    RanmarState saved = *Ranmar_Global();
    Ranmar_Init(Ranmar_Global(), 4711, 815);
    RanmarState reference;
    Ranmar_Init(&reference, 4711, 815);
    dtRandomEncapsulate& source = wypRandom_Default();
    // Repeated calls must return the same object, not a new source each time.
    EXPECT_EQ(&source, &wypRandom_Default());
    EXPECT_EQ(source.NextFloat(), Ranmar::Next(&reference));
    EXPECT_EQ(source.NextFloat(), Ranmar::Next(&reference));
    // Any other draw from the program-wide generator in between shifts the source's sequence.
    (void)Ranmar_Uniform();
    (void)Ranmar::Next(&reference);
    for (int i = 0; i < 100; ++i) {
        const float u = source.NextFloat();
        // The reference took one step for the extra Ranmar_Uniform call, so both are at the same
        // position again.
        EXPECT_EQ(u, Ranmar::Next(&reference));
        EXPECT_TRUE(u >= 0.0f && u < 1.0f);
    }
    *Ranmar_Global() = saved;
}

TEST(RandomSources, UnitFloatIsFifteenBitsAndReachesBothEnds) {
    EXPECT_EQ(Random_UnitFloatOf(0), 0.0f);
    // 32767 · 32769 = 2^30 − 1, and divided by 2^30 that rounds to exactly 1.0f. The top end is
    // therefore included, unlike Ranmar's range.
    EXPECT_EQ(Random_UnitFloatOf(32767), 1.0f);
    EXPECT_EQ(Random_UnitFloatOf(16384), 16384.0f * (32769.0f / 1073741824.0f));
    // Seeded, the draws repeat; over a period they stay within 0..32767 and touch both ends.
    Random_SeedUnitFloat(99);
    const int32_t first = Random_Next15();
    Random_SeedUnitFloat(99);
    EXPECT_EQ(Random_Next15(), first);
    bool zero = false, top = false;
    // 2^20 draws average 32 for each of the 32768 possible values.
    for (int i = 0; i < 1 << 20; ++i) {
        const int32_t r = Random_Next15();
        ASSERT_TRUE(r >= 0 && r <= 32767) << r;
        zero |= r == 0;
        top |= r == 32767;
    }
    EXPECT_TRUE(zero && top);
    for (int i = 0; i < 1000; ++i) {
        const float u = Random_UnitFloat();
        EXPECT_TRUE(u >= 0.0f && u <= 1.0f);
    }
}

// The generator as published: its own state and init, one step at a time.
struct TextbookState {
    int32_t i97, j97;
    float c, cd, cm;
    // Indices run from 1 to 97; element 0 stays unused.
    float u[98];
};

// Splits one seed into two parts, seed % 31329 and (seed / 31329) % 30082, and turns these into
// four small starting numbers. Seed 293648519 gives 1802 and 9373, hence i = 12, j = 34, k = 56, l
// = 78.
void TextbookInit(TextbookState* s, uint32_t seed) {
    int32_t i = static_cast<int32_t>(seed % 31329) / 177 % 177 + 2;
    int32_t j = static_cast<int32_t>(seed % 31329) % 177 + 2;
    int32_t k = static_cast<int32_t>((seed / 31329) % 30082) / 169 % 178 + 1;
    int32_t l = static_cast<int32_t>((seed / 31329) % 30082) % 169;
    for (int n = 1; n <= 97; ++n) {
        float sum = 0.0f, t = 0.5f;
        // Builds each lag value from 24 bits, from 0.5 down to 2^-24. A float holds 24 significant
        // bits, so the sum is exact.
        for (int bit = 0; bit < 24; ++bit) {
            // Reducing i * j before multiplying by k keeps the product below 179 · 179, far from
            // integer overflow.
            const int32_t m = ((i * j % 179) * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            // This tests bit 5 of the product l * m, which decides whether the current binary
            // digit is set.
            if ((l * m) % 64 >= 32) sum += t;
            t *= 0.5f;
        }
        s->u[n] = sum;
    }
    // The three constants are multiples of 2^-24, like the lag values, so the subtractions in
    // TextbookNext stay exact.
    s->c = 362436.0f / 16777216.0f;
    s->cd = 7654321.0f / 16777216.0f;
    s->cm = 16777213.0f / 16777216.0f;
    s->i97 = 97;
    s->j97 = 33;
}

// Combines two sequences. The difference of two lag values, wrapped into [0, 1), replaces the
// older one; then the running value c is subtracted and the result is wrapped again. The stored
// value is the difference before c is taken off, not the number returned.
float TextbookNext(TextbookState* s) {
    float r = s->u[s->i97] - s->u[s->j97];
    if (r < 0.0f) r += 1.0f;
    s->u[s->i97] = r;
    // Both indices walk downwards and go from 1 back to 97, staying 64 slots apart around the
    // ring.
    if (--s->i97 == 0) s->i97 = 97;
    if (--s->j97 == 0) s->j97 = 97;
    s->c -= s->cd;
    // The wrap adds cm, not 1. In units of 2^-24 the first step is 362436 − 7654321 = −7291885,
    // plus 16777213 = 9485328.
    if (s->c < 0.0f) s->c += s->cm;
    r -= s->c;
    if (r < 0.0f) r += 1.0f;
    return r;
}

TEST(Ranmar, BlocksOfDrawsMatchTheTextbookStepBitForBit) {
    // Across seeds and long runs (the carry wraps about every other draw, the lag indices every
    // 97, blocks every 32), including the extreme seeds.
    for (uint32_t seed : {0u, 1u, 31328u, 31329u, 987654321u, 4294967295u}) {
        RanmarState ours;
        TextbookState textbook;
        Ranmar_SeedFromInt(&ours, seed);
        TextbookInit(&textbook, seed);
        for (int i = 0; i < 200000; ++i) {
            const float a = Ranmar::Next(&ours);
            const float b = TextbookNext(&textbook);
            // The equality below treats 0 and −0 as the same, so the sign bit needs its own check.
            ASSERT_EQ(std::signbit(a), std::signbit(b)) << "seed " << seed << " draw " << i;
            ASSERT_EQ(a, b) << "seed " << seed << " draw " << i;
        }
        // 200000 draws end a block: the state holds what the textbook's does, in draw order.
        ASSERT_EQ(ours.next, kRanmarBlock);
        EXPECT_EQ(ours.c, textbook.c);
        for (int k = 0; k < kRanmarLags; ++k) {
            // lag[0] is the oldest value, the slot the textbook would overwrite next, and later
            // entries walk down the ring. The extra + 97 is needed because % keeps the sign: with
            // i97 = 1 and k = 5, −5 becomes 92 and the slot is 93.
            const int at = ((textbook.i97 - 1 - k) % 97 + 97) % 97 + 1;
            ASSERT_EQ(ours.lag[k], textbook.u[at]) << "seed " << seed << " lag " << k;
        }
    }
    // A copy taken inside a block goes on with the same draws.
    RanmarState a;
    Ranmar_Init(&a, 1802, 9373);
    // 45 draws are one block of 32 and 13 more, so the copy is made mid-block, and the 100 draws
    // that follow cross into new blocks.
    for (int i = 0; i < 45; ++i) Ranmar::Next(&a);
    RanmarState b = a;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Ranmar::Next(&a), Ranmar::Next(&b));
}

TEST(Ranmar, SeedsAndRanges) {
    RanmarState state;
    for (uint32_t seed : {0u, 31328u, 31329u, 4294967295u}) {
        Ranmar_SeedFromInt(&state, seed);
        for (int i = 0; i < 1000; ++i) {
            float u = Ranmar::Next(&state);
            ASSERT_GE(u, 0.0f);
            ASSERT_LT(u, 1.0f);
        }
    }
    // Different seeds give different sequences; equal seeds the same.
    RanmarState a, b;
    Ranmar_SeedFromInt(&a, 12345);
    Ranmar_SeedFromInt(&b, 12345);
    EXPECT_EQ(Ranmar::Next(&a), Ranmar::Next(&b));
    Ranmar_SeedFromInt(&b, 12346);
    EXPECT_NE(Ranmar::Next(&a), Ranmar::Next(&b));

    std::set<int32_t> seen, negative;
    Ranmar_Init(&state, 17, 99);
    for (int i = 0; i < 5000; ++i) {
        // The upper bound is exclusive: 10 must never appear, as the set comparison below
        // confirms.
        seen.insert(Ranmar_RandomIntRange(&state, 0, 10));
        // The value −5 + 5u is cut toward zero: u = 0.1 gives −4.5 and so −4, while 0 collects the
        // u values above 0.8.
        negative.insert(Ranmar_RandomIntRange(&state, -5, 0));
        int32_t index = Ranmar_RandomIndex(&state, 7);
        ASSERT_TRUE(index >= 0 && index < 7);
        float f = Ranmar_RandomFloatRange(&state, -2.0f, 3.0f);
        ASSERT_TRUE(f >= -2.0f && f < 3.0f);
        ASSERT_LT(Ranmar_RandomScaled(&state, 4.0f), 4.0f);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Truncation toward zero: -5 only when u is exactly 0.
    EXPECT_EQ(negative, (std::set<int32_t>{-4, -3, -2, -1, 0}));

    // The program-wide generator reseeds from the clock and draws through the helpers.
    uint32_t seed = Ranmar_SeedGlobalFromTime();
    RanmarState copy;
    // The returned seed is enough to replay the sequence, even though it came from the clock.
    Ranmar_SeedFromInt(&copy, seed);
    EXPECT_EQ(Ranmar_RandomRange(0.0f, 1.0f), Ranmar::Next(&copy));
    // Draws lie in [0, 1), so a full chance must succeed and a zero chance must fail whatever
    // number is drawn.
    EXPECT_TRUE(Ranmar_Chance(1.0f, 1.0f));
    EXPECT_FALSE(Ranmar_Chance(0.0f, 1.0f));
    // The range [3, 4) holds a single integer, which makes the result known despite the clock
    // seed.
    int32_t drawn = Ranmar_GlobalRandInt(3, 4);
    EXPECT_EQ(drawn, 3);
}

TEST(Ranmar, ProgramWideDrawsStepOnceEach) {
    // Mixing the three draws must not disturb the published sequence: each is one step.
    RanmarState reference;
    Ranmar_Init(&reference, 1802, 9373);
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    for (int i = 0; i < 20000; ++i) {
        const float u = Ranmar::Next(&reference);
        // The reference steps once per iteration whichever helper is called; a helper drawing
        // twice or not at all would shift the comparisons that follow.
        switch (i % 3) {
        case 0:
            ASSERT_EQ(Ranmar_Uniform(), u);
            break;
        case 1:
            ASSERT_EQ(Ranmar_RandomInt(1000), static_cast<int32_t>(1000.0f * u));
            break;
        default:
            ASSERT_EQ(Ranmar_RandomRange(-3.0f, 5.0f), -3.0f + 8.0f * u);
            break;
        }
    }
    const float expected[6] = {6533892.0f, 14220222.0f, 7275067.0f, 6172232.0f, 8354498.0f, 10633180.0f};
    // After 20000 mixed draws the published six values must come next.
    for (float e : expected) EXPECT_EQ(Ranmar_Uniform() * 4096.0f * 4096.0f, e);

    // An empty range returns its bound exactly.
    EXPECT_EQ(Ranmar_RandomRange(2.5f, 2.5f), 2.5f);
    for (int i = 0; i < 2000; ++i) {
        const float f = Ranmar_RandomRange(4.0f, 1.0f); // b below a: (1, 4]
        ASSERT_TRUE(f > 1.0f && f <= 4.0f) << f;
        const int32_t n = Ranmar_RandomInt(-6); // truncation toward zero
        // −6u lies in (−6, 0], so the integers run from −5 to 0.
        ASSERT_TRUE(n <= 0 && n > -6) << n;
    }
    EXPECT_EQ(Ranmar_RandomInt(0), 0);
}

TEST(Perlin, TableShapeAndNoiseProperties) {
    PerlinTable table{};
    table.size = 100;
    EXPECT_FALSE(PerlinTable_Alloc(&table)); // not a power of two
    // A rejected size leaves the pointer null, so the same table can be given a valid size and
    // tried again.
    EXPECT_EQ(table.perm, nullptr);
    table.size = 256;
    ASSERT_TRUE(PerlinTable_Alloc(&table));
    // The arrays share one block: g3 starts 16 bytes per entry after perm, with 2 · 256 + 2 = 514
    // entries.
    EXPECT_EQ(reinterpret_cast<char*>(table.g3) - reinterpret_cast<char*>(table.perm), 16 * 514);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table.perm) % 16, 0u);
    // Seeding comes before the table is built, which fixes whatever the build draws from the
    // program-wide generator.
    Ranmar_Init(Ranmar_Global(), 1, 2);
    PerlinTable_Init(&table);

    std::set<int32_t> values;
    for (int i = 0; i < 256; ++i) {
        values.insert(table.perm[i]);
        EXPECT_NEAR(std::hypot(table.g2[i][0], table.g2[i][1]), 1.0f, 1e-6f);
        const float* g = table.g3[i];
        EXPECT_NEAR(std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]), 1.0f, 1e-6f);
        EXPECT_TRUE(table.g1[i] >= -1.0f && table.g1[i] < 1.0f);
    }
    EXPECT_EQ(values.size(), 256u); // a permutation
    // The second half repeats the first, plus two more entries. The last check, i = 257, compares
    // entry 513 with entry 257, itself a copy of entry 1.
    for (int i = 0; i < 258; ++i) {
        EXPECT_EQ(table.perm[256 + i], table.perm[i]);
        EXPECT_EQ(table.g1[256 + i], table.g1[i]);
    }

    // At whole coordinates the offset to the nearest lattice point is zero, so its gradient
    // contributes nothing and the noise is exactly 0.
    for (float x : {0.0f, 1.0f, -3.0f, 17.0f}) {
        EXPECT_EQ(Perlin_Noise1(&table, x), 0.0f);
        const float p2[2] = {x, 2.0f};
        EXPECT_EQ(Perlin_Noise2(&table, p2), 0.0f);
        const float p3[3] = {x, -1.0f, 5.0f};
        EXPECT_EQ(Perlin_Noise3(&table, p3), 0.0f);
    }
    // Between lattice points the noise is continuous and bounded.
    const float start[3] = {0.0f, 0.37f, 2.71f};
    float previous = Perlin_Noise3(&table, start);
    // Steps of 0.01 run x from 0 to 4, crossing cell borders where a wrong neighbour lookup would
    // show up as a jump.
    for (int i = 1; i <= 400; ++i) {
        const float p[3] = {i * 0.01f, 0.37f, 2.71f};
        float n = Perlin_Noise3(&table, p);
        EXPECT_LT(std::fabs(n), 1.0f);
        EXPECT_LT(std::fabs(n - previous), 0.05f);
        previous = n;
    }
    // Huge coordinates stay inside the table.
    const float far[3] = {3e9f, -3e9f, 1e20f};
    EXPECT_TRUE(std::isfinite(Perlin_Noise3(&table, far)));

    PerlinTable_Free(&table);
    // Freeing clears the pointers, so a stale table can be recognized.
    EXPECT_EQ(table.perm, nullptr);
    EXPECT_EQ(table.g3, nullptr);
}

TEST(SampleSequences, HaltonAndGoldenRatio) {
    const HaltonTables& tables = Halton_Tables();
    EXPECT_EQ(tables.base2[0], 0.0f);
    EXPECT_EQ(tables.base2[1], 0.5f);
    EXPECT_EQ(tables.base2[2], 0.25f);
    // The index's digits are mirrored behind the point: 3 is 11 in binary, giving 0.5 + 0.25. In
    // base 3 it is 10, giving 1/9.
    EXPECT_EQ(tables.base2[3], 0.75f);
    EXPECT_FLOAT_EQ(tables.base3[1], 1.0f / 3);
    EXPECT_FLOAT_EQ(tables.base3[2], 2.0f / 3);
    EXPECT_FLOAT_EQ(tables.base3[3], 1.0f / 9);
    // The two tables are adjacent: base2 begins right after the 64 entries of base3.
    EXPECT_EQ(static_cast<const void*>(tables.base2), static_cast<const void*>(tables.base3 + 64));
    float b2[5], b3[5], b5[5];
    Halton_Sets(b2, b3, b5, 5);
    EXPECT_EQ(b2[3], 0.75f);
    EXPECT_FLOAT_EQ(b5[4], 0.8f);
    EXPECT_FLOAT_EQ(b5[1], 0.2f);

    float sorted[3], sequence[3];
    GoldenRatioSequence(sorted, sequence, 1);
    EXPECT_FLOAT_EQ(sorted[0], 0.01f);
    GoldenRatioSequence(sorted, sequence, 3);
    // Each step adds 0.618034 and drops the whole part: 0.01 becomes 0.628034, then 1.246068
    // becomes 0.246068.
    EXPECT_FLOAT_EQ(sequence[1], 0.628034f);
    EXPECT_FLOAT_EQ(sequence[2], 0.246068f);
    EXPECT_FLOAT_EQ(sorted[1], 0.246068f);
    EXPECT_FLOAT_EQ(sorted[2], 0.628034f);
    // Without sorting, for many lengths: the same values, ascending.
    for (int count = 2; count <= 200; ++count) {
        float s[200], q[200];
        GoldenRatioSequence(s, q, count);
        std::multiset<float> a(q, q + count), b(s, s + count);
        // Multisets keep duplicates, so a value lost or repeated in the sorted output is noticed.
        // The floats must match exactly.
        ASSERT_EQ(a, b) << count;
        for (int i = 1; i < count; ++i) ASSERT_LE(s[i - 1], s[i]) << count;
    }
}

TEST(SampleSequences, JitteredGridsAndWarps) {
    float x[27], y[27], z[27];
    Jittered_Samples3D(x, y, z, 27, 3, 99);
    // The sample index selects the cell, x fastest and z slowest: sample 14 falls in cell (2, 1,
    // 1). Jitter moves a sample only within its cell.
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(static_cast<int>(x[i] * 3), i % 3);
        EXPECT_EQ(static_cast<int>(y[i] * 3), (i % 9) / 3);
        EXPECT_EQ(static_cast<int>(z[i] * 3), i / 9);
    }
    float x2[16], y2[16], again[16], unused[16];
    Jittered_Samples2D(x2, y2, 16, 4, 5);
    Jittered_Samples2D(again, unused, 16, 4, 5);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<int>(y2[i] * 4), i / 4);
        EXPECT_EQ(again[i], x2[i]); // same seed, same samples
    }

    float u[3] = {0.25f, 0.0f, 0.7f}, v[3] = {0.5f, 1.0f, 0.0f}, w[3];
    // The warp works in place: u and v go in as unit-square samples and come out as x and y, while
    // w receives z. The sample (0.25, 0.5) is a quarter turn at height 0, hence (0, 1, 0); v = 1
    // and v = 0 are the poles.
    SampleWarp_Sphere(u, v, w, 3);
    EXPECT_NEAR(u[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v[0], 1.0f, 1e-6f);
    EXPECT_NEAR(w[0], 0.0f, 1e-6f);
    EXPECT_NEAR(w[1], 1.0f, 1e-6f);
    EXPECT_NEAR(w[2], -1.0f, 1e-6f);
    float hu[2] = {0.1f, 0.6f}, hv[2] = {0.3f, 0.9f}, hw[2];
    SampleWarp_Hemisphere(hu, hv, hw, 2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(hu[i] * hu[i] + hv[i] * hv[i] + hw[i] * hw[i], 1.0f, 1e-5f);
    // The height equals the incoming v, here 0.3.
    EXPECT_NEAR(hw[0], 0.3f, 1e-6f);
    float au[1] = {0.0f}, av[1] = {1.0f}, aw[1];
    SampleWarp_HemisphereByAngle(au, av, aw, 1);
    // u = 0 and v = 1 give a point on the rim, at height 0.
    EXPECT_NEAR(au[0], 1.0f, 1e-6f);
    EXPECT_NEAR(aw[0], 0.0f, 1e-6f);
    float du[1] = {0.5f}, dv[1] = {0.25f};
    SampleWarp_Disk(du, dv, 1);
    // u is the angle and v the squared radius: half a turn at radius sqrt(0.25) gives (−0.5, 0).
    EXPECT_NEAR(du[0], -0.5f, 1e-6f);
    EXPECT_NEAR(dv[0], 0.0f, 1e-6f);
}

} // namespace
