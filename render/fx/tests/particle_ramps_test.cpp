// Ramp curves and the baking of ramps into constants, two-point halves and shared rows.
#include "core/math/cubic_curve.h"
#include "particle_test_support.h"
#include "render/fx/particles/particle_ramps.h"
#include "render/fx/particles/particle_system_record.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace particle;

using Entry = tParticleCurveRampEntry;
using enum eRampInterpolation;

// Builds with neutral scaling and no jitter, so the curve returns the keys' own values. The caller
// must release the result, which is null when the ramp is the constant 1.
CubicCurve* Curve(std::vector<Entry> entries) {
    return RampCurve_FromCurveRamp(entries.data(), uint32_t(entries.size()), 1.0f, 1.0f, 0.0f, nullptr,
                                   nullptr);
}

TEST(RampCurve, BuildsOneSegmentPerStretchWithAddedEnds) {
    EXPECT_EQ(Curve({{0, 0.5f, 1.0f, kLinear}}), nullptr) << "one key of 1: the constant 1";

    // A lone key with another value than 1 needs a curve: one flat segment over the whole of 0 to
    // 1.
    CubicCurve* one = Curve({{0, 0.5f, 2.0f, kLinear}});
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->segmentCount, 1);
    EXPECT_EQ(one->endParam, 1.0f);
    EXPECT_FLOAT_EQ(one->EvaluateComponent(0.1f, 0), 2.0f);
    CubicCurve_Release(one);

    // Unsorted keys at 0.8 and 0.2: flat to 0.2, linear between, flat from 0.8.
    CubicCurve* mid = Curve({{0, 0.8f, 1.0f, kLinear}, {1, 0.2f, 0.0f, kLinear}});
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->segmentCount, 3);
    // Knots hold the segment ends, here 0.2, 0.8 and 1.0, so the start at 0 is implied.
    EXPECT_EQ(mid->Knots()[0], 0.2f);
    EXPECT_EQ(mid->Knots()[2], 1.0f);
    EXPECT_NEAR(mid->EvaluateComponent(0.1f, 0), 0.0f, 1e-5f);
    // (0.5 - 0.2) / (0.8 - 0.2) = 0.5 of the way from 0 to 1.
    EXPECT_NEAR(mid->EvaluateComponent(0.5f, 0), 0.5f, 1e-5f) << "absolute parameter, not local";
    EXPECT_NEAR(mid->EvaluateComponent(0.9f, 0), 1.0f, 1e-5f);
    CubicCurve_Release(mid);

    // Two keys at one position: a segment fewer and a jump there.
    CubicCurve* jump = Curve(
        {{0, 0.0f, 0.0f, kLinear}, {1, 0.5f, 0.0f, kNone}, {2, 0.5f, 1.0f, kNone}, {3, 1.0f, 1.0f, kNone}});
    ASSERT_NE(jump, nullptr);
    // Four keys span three stretches, and the one from 0.5 to 0.5 has no width and is dropped. The
    // keys reach 0 and 1 themselves, so no ends are added.
    EXPECT_EQ(jump->segmentCount, 2);
    EXPECT_NEAR(jump->EvaluateComponent(0.49f, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(jump->EvaluateComponent(0.51f, 0), 1.0f, 1e-5f);
    CubicCurve_Release(jump);

    // A leading spline stretch leans toward the next key; smooth has flat ends.
    CubicCurve* spline = Curve({{0, 0.5f, 0.0f, kSpline}, {1, 1.0f, 1.0f, kSpline}});
    ASSERT_NE(spline, nullptr);
    // A flat lead-in would give the first key's 0 here. The slope toward the second key, continued
    // backwards, dips below it.
    EXPECT_LT(spline->EvaluateComponent(0.25f, 0), -0.01f) << "not flat before the first key";
    EXPECT_NEAR(spline->EvaluateComponent(0.5f, 0), 0.0f, 1e-5f);
    CubicCurve_Release(spline);
    CubicCurve* smooth = Curve({{0, 0.0f, 0.0f, kSmooth}, {1, 1.0f, 1.0f, kSmooth}});
    // 3t² - 2t³ at t = 0.25: 0.1875 - 0.03125 = 0.15625.
    EXPECT_NEAR(smooth->EvaluateComponent(0.25f, 0), 0.15625f, 1e-5f);
    CubicCurve_Release(smooth);
}

TEST(RampCurve, ValuesOutAndNonFiniteKeys) {
    float values[3], jitter[3];
    const Entry e{0, 0.5f, 3.0f, kLinear};
    // A single key needs no curve: its value is folded into the outputs. The lower end is 2 * 3 *
    // (1 - 0.25) = 4.5 and the jitter width 2 * 2 * 0.25 * 3 = 3, so results spread from 4.5 to
    // 7.5 around the plain 6.
    EXPECT_EQ(RampCurve_FromCurveRamp(&e, 1, 1, 2.0f, 0.25f, values, jitter), nullptr);
    EXPECT_FLOAT_EQ(values[0], 2.0f * 3.0f * 0.75f);
    EXPECT_FLOAT_EQ(jitter[0], 2 * 2.0f * 0.25f * 3.0f);
    // Without entries the key value counts as 1, giving 2 * 0.75 = 1.5.
    EXPECT_EQ(RampCurve_FromCurveRamp(nullptr, 0, 1, 2.0f, 0.25f, values, jitter), nullptr);
    EXPECT_FLOAT_EQ(values[0], 1.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One bad position, one bad value and one unknown interpolation. Only the non-finite numbers
    // count as replaced, hence 2 for three faulty keys.
    std::vector<Entry> bad = {{0, nan, 1.0f, kLinear},
                              {1, 1.0f, std::numeric_limits<float>::infinity(), kSpline},
                              {2, 0.5f, 0.5f, eRampInterpolation(77)}};
    uint32_t replaced = 0;
    CubicCurve* curve = RampCurve_FromCurveRamp(bad.data(), 3, 1, 1, 0, nullptr, nullptr, &replaced);
    EXPECT_EQ(replaced, 2u);
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(std::isfinite(curve->EvaluateComponent(0.7f, 0)));
    EXPECT_NEAR(curve->EvaluateComponent(0.7f, 0), 0.5f, 1e-5f) << "an unknown kind holds its value";
    CubicCurve_Release(curve);
}

// The expected bits follow from cutting the mantissa to 10 bits. For 0.1 = 1.6 * 2^-4 the fraction
// is 0.6 * 1024 = 614.4, cut to 614 = 0x266, and with the exponent bits 0x2C00 that is 0x2E66.
TEST(RampBake, PackHalfTruncatesAndKeepsDenormals) {
    EXPECT_EQ(PackHalf(1.0f), 0x3C00);
    EXPECT_EQ(PackHalves(1.0f, 1.0f), kRampOnes);
    EXPECT_EQ(PackHalf(0.5f), 0x3800);
    EXPECT_EQ(PackHalf(0.0f), 0);
    EXPECT_EQ(PackHalf(-1.0f), 0xBC00);
    EXPECT_EQ(PackHalf(1.0f / 3.0f), 0x3555);
    EXPECT_EQ(PackHalf(0.1f), 0x2E66);
    EXPECT_EQ(PackHalf(0.99999f), 0x3BFF) << "truncated: rounding would give 0x3C00";
    EXPECT_EQ(PackHalf(0.0009765625f), 0x1400);
    // Half denormals count in steps of 2^-24, so 2^-20 is 16 of them.
    EXPECT_EQ(PackHalf(0x1p-20f), 0x0010) << "a half denormal needs float denormals";
}

// Three keys with differing values are neither a constant nor a two-point ramp, so a bake of these
// has to use an atlas row.
std::vector<Entry> Three(float a = 0.0f, float b = 0.5f, float c = 0.25f) {
    return {{0, 0.0f, a, kLinear}, {1, 0.5f, b, kSmooth}, {2, 1.0f, c, kLinear}};
}

using ParticleRamps = ParticleMemoryTest;

// Puts one ramp of each sort into its own slot and bakes them together. A ramp with equal values
// becomes a constant, two keys close enough to the ends become a pair of halves, and the rest get
// a row in the atlas.
TEST_F(ParticleRamps, ChoosesConstantTwoPointOrRow) {
    const std::vector<Entry> single = {{0, 0.3f, 0.75f, kLinear}};
    // The values differ by only 0.00005, which still counts as flat.
    const std::vector<Entry> flat = {{0, 0.0f, 0.4f, kLinear}, {1, 1.0f, 0.40005f, kLinear}};
    // Listed in reverse and not quite at 0 and 1, so it tests both the sorting and the tolerance
    // at the ends.
    const std::vector<Entry> twoPoint = {{0, 0.995f, 0.0f, kLinear}, {1, 0.005f, 1.0f, kSpline}};
    const std::vector<Entry> twoLate = {{0, 0.02f, 0.0f, kLinear}, {1, 0.995f, 1.0f, kLinear}};
    const std::vector<Entry> twoOver = {{0, 0.0f, 2.0f, kLinear}, {1, 1.0f, -1.0f, kLinear}};
    RampParm parm;
    parm.ramps.scalar[0] = {single.data(), 1};
    parm.ramps.scalar[1] = {flat.data(), 2};
    parm.ramps.scalar[2] = {twoPoint.data(), 2}; // the twist slot never packs two points
    parm.ramps.scalar[3] = {twoPoint.data(), 2};
    parm.ramps.scalar[4] = {twoLate.data(), 2};
    parm.ramps.scalar[5] = {twoOver.data(), 2};
    parm.ramps.scalar[6] = {nullptr, 0};
    RampParm_Bake(&parm);
    EXPECT_TRUE(GetMemory()->atlasDirty);

    EXPECT_EQ(parm.rowOrMode[0], kRampConstant);
    // A constant fills both halves with one value, so start and end agree.
    EXPECT_EQ(parm.packed[0], PackHalves(0.75f, 0.75f));
    EXPECT_EQ(parm.rowOrMode[1], kRampConstant);
    EXPECT_EQ(parm.packed[1], PackHalves(0.4f, 0.4f));
    // The same keys as in slot 3, but the twist ramp is accumulated over its length, which two end
    // values cannot express.
    EXPECT_LT(parm.rowOrMode[2], kScalarRampRows);
    EXPECT_EQ(parm.rowOrMode[3], kRampTwoPoint);
    EXPECT_EQ(parm.packed[3], PackHalves(1.0f, 0.0f)) << "ordered by position";
    EXPECT_LT(parm.rowOrMode[4], kScalarRampRows) << "0.02 starts too late";
    EXPECT_EQ(parm.rowOrMode[5], kRampTwoPoint);
    EXPECT_EQ(parm.packed[5], PackHalves(1.0f, 0.0f)) << "values clamped";
    EXPECT_EQ(parm.rowOrMode[6], kRampConstant);
    EXPECT_EQ(parm.packed[6], kRampOnes) << "no entries: 1.0";
    EXPECT_EQ(parm.colourRowOrMode, kRampConstant);
    EXPECT_EQ(parm.colour[0], 1.0f);

    // The row of 0.02 .. 0.995 from 0 to 1: samples scaled into 0..255 over (range, minimum).
    const uint8_t* row = GetMemory()->scalarAtlas + 256 * parm.rowOrMode[4];
    EXPECT_EQ(row[0], 0);
    // Sample k stands for position k / 256, so 128 is 0.5: 0.48 / 0.975 * 255 = 125.5, cut to 125.
    // Sample 255 lies at 0.996, past the last key, and so reaches the full 255.
    EXPECT_EQ(row[128], uint8_t((0.5 - 0.02) / (0.995 - 0.02) * 255));
    EXPECT_EQ(row[255], 255);
    // Each row has a descriptor at the same index in the pool; a byte is turned back into a value
    // by range * byte / 255 + minimum.
    const float* descriptor = static_cast<const float*>(GetMemory()->scalarRows.At(parm.rowOrMode[4]));
    EXPECT_EQ(descriptor[0], 1.0f);
    EXPECT_EQ(descriptor[1], 0.0f);

    RampParm_Release(&parm);
    EXPECT_EQ(Ramps_GetStats().scalarRows, 0u);
    // Slots 2 and 4 held rows, and release must clear those so that the parm no longer names a row
    // another may now own. Constant and two-point slots own nothing.
    for (int slot = 0; slot < kScalarRampSlots; ++slot)
        if (slot != 0 && slot != 1 && slot != 3 && slot != 5 && slot != 6)
            EXPECT_EQ(parm.rowOrMode[slot], kRampNoRow);
    EXPECT_EQ(parm.rowOrMode[3], kRampTwoPoint) << "modes are left";
}

// Four parms hold one small ramp, a near copy, a long ramp and a twist ramp. Rows with a key are
// counted by reference and go back to the pool with their last holder; rows without a key belong
// to one parm alone.
TEST_F(ParticleRamps, SmallRampsShareRowsByKeyUntilTheLastHolderGoes) {
    const std::vector<Entry> ramp = Three();
    const std::vector<Entry> near = Three(0.001f, 0.501f, 0.2501f); // the same bytes
    const std::vector<Entry> nine(9, Entry{0, 0.0f, 0.0f, kLinear});
    std::vector<Entry> longRamp = nine;
    for (int i = 0; i < 9; ++i) longRamp[i] = {i, i / 8.0f, (i % 2) * 1.0f, kSpline};
    RampParm a, b, c, d;
    a.ramps.scalar[0] = {ramp.data(), 3};
    b.ramps.scalar[0] = {ramp.data(), 3};
    c.ramps.scalar[0] = {near.data(), 3};
    a.ramps.scalar[1] = {longRamp.data(), 9};
    b.ramps.scalar[1] = {longRamp.data(), 9};
    d.ramps.scalar[2] = {ramp.data(), 3}; // twist: a key of its own
    // All four parms are baked before any check, so the counts below cover them together.
    for (RampParm* p : {&a, &b, &c, &d}) RampParm_Bake(p);
    EXPECT_EQ(a.rowOrMode[0], b.rowOrMode[0]);
    EXPECT_EQ(a.rowOrMode[0], c.rowOrMode[0]) << "equal key bytes share the row baked first";
    EXPECT_NE(a.rowOrMode[1], b.rowOrMode[1]) << "nine entries always own a row";
    EXPECT_NE(d.rowOrMode[2], a.rowOrMode[0]);
    // The holders are a, b and c. The twist use in d has the same entries but is not counted here.
    EXPECT_EQ(
        CurveLookupTable_FindEntry(&g_curveLookupLarge, RampKey_Scalar(ramp.data(), 3, false))->refCount, 3);
    // One shared row, two for the long ramp in a and b, and one for the twist. Only the first and
    // the last have keys, hence 4 rows but 2 keys.
    EXPECT_EQ(Ramps_GetStats().scalarRows, 4u);
    EXPECT_EQ(Ramps_GetStats().scalarKeys, 2u);

    RampParm_Release(&a);
    RampParm_Release(&b);
    // The long ramp's two rows went with a and b; what is left is the shared row and the twist row
    // of d.
    EXPECT_EQ(Ramps_GetStats().scalarRows, 2u) << "the shared row stays with c";
    // The last reference drops the key along with the row. A key left behind would lead a later
    // bake to a row that has been given away.
    RampParm_Release(&c);
    EXPECT_EQ(CurveLookupTable_FindEntry(&g_curveLookupLarge, RampKey_Scalar(ramp.data(), 3, false)),
              nullptr);
    RampParm_Rebake(&d);
    EXPECT_TRUE(d.rampsChanged);
    // Without that release first, the rebake would hold a second row or a second reference, and
    // the release below would not bring the counts to 0.
    EXPECT_EQ(Ramps_GetStats().scalarRows, 1u) << "a rebake gives its rows back first";
    RampParm_Release(&d);
    EXPECT_EQ(Ramps_GetStats().scalarRows, 0u);
    EXPECT_EQ(Ramps_GetStats().scalarKeys, 0u);
}

TEST_F(ParticleRamps, FullPoolsGiveOneAndWhite) {
    RingPool& scalar = GetMemory()->scalarRows;
    RingPool& colour = GetMemory()->colourRows;
    // Takes rows straight from the pool until none is left, so that the bake below cannot get one.
    while (scalar.Alloc() != nullptr) {
    }
    while (colour.Alloc() != nullptr) {
    }
    const std::vector<Entry> ramp = Three();
    const std::vector<tParticleColourRampEntry> colours = {{0, 0.0f, 0.0f, 0.5f, 1.0f, kLinear},
                                                           {1, 1.0f, 1.0f, 0.5f, 0.0f, kLinear}};
    RampParm parm;
    parm.ramps.scalar[0] = {ramp.data(), 3};
    parm.ramps.colour = colours.data();
    parm.ramps.colourCount = 2;
    RampParm_Bake(&parm);
    // Failing to get a row is no error for the caller: the slot falls back to a constant 1, and
    // the colour to white.
    EXPECT_EQ(parm.rowOrMode[0], kRampConstant);
    EXPECT_EQ(parm.packed[0], kRampOnes);
    EXPECT_EQ(parm.colourRowOrMode, kRampConstant);
    EXPECT_EQ(parm.colour[1], 1.0f);
    // No key may be stored for a ramp that got no row, or later bakes would find it and share a
    // row that does not exist.
    EXPECT_EQ(Ramps_GetStats().scalarKeys, 0u);
}

TEST_F(ParticleRamps, ColourRowsScalePerChannel) {
    const std::vector<tParticleColourRampEntry> colours = {{0, 0.0f, 0.0f, 0.5f, 1.0f, kLinear},
                                                           {1, 1.0f, 1.0f, 0.5f, 0.0f, kLinear}};
    RampParm parm, twin;
    parm.ramps.colour = twin.ramps.colour = colours.data();
    parm.ramps.colourCount = twin.ramps.colourCount = 2;
    RampParm_Bake(&parm);
    RampParm_Bake(&twin);
    ASSERT_LT(parm.colourRowOrMode, kColourRampRows);
    // Colour rows are shared by key as scalar rows are, so the twin gets the same row.
    EXPECT_EQ(twin.colourRowOrMode, parm.colourRowOrMode);
    // A colour row is 256 texels of 4 bytes, 1024 in all, and texel 128 is position 0.5. Red and
    // blue are halfway there: 0.5 * 255 = 127.5, cut to 127.
    const uint8_t* texel = GetMemory()->colourAtlas + 1024 * parm.colourRowOrMode + 4 * 128;
    EXPECT_EQ(texel[0], 127);
    // Green stays at 0.5, so its range is 0. Using 1 in its place avoids a division by zero and
    // stores 0.5 - 0.5 = 0.
    EXPECT_EQ(texel[1], 0) << "a flat channel scales by 1 around its minimum";
    EXPECT_EQ(texel[2], 127);
    EXPECT_EQ(texel[3], 255);
    const float* descriptor = static_cast<const float*>(GetMemory()->colourRows.At(parm.colourRowOrMode));
    EXPECT_EQ(descriptor[0], 1.0f);
    // Green's minimum, which restores the 0.5 that its zero bytes leave out.
    EXPECT_EQ(descriptor[4], 0.5f);
    RampParm_Release(&parm);
    RampParm_Release(&twin);
    EXPECT_EQ(Ramps_GetStats().colourRows, 0u);
    EXPECT_EQ(Ramps_GetStats().colourKeys, 0u);

    // Every channel is equal at both keys, so the colour is a constant even though the channels
    // differ from one another.
    const std::vector<tParticleColourRampEntry> grey = {{0, 0.0f, 0.2f, 0.3f, 0.4f, kLinear},
                                                        {1, 1.0f, 0.2f, 0.3f, 0.4f, kLinear}};
    RampParm constant;
    constant.ramps.colour = grey.data();
    constant.ramps.colourCount = 2;
    RampParm_Bake(&constant);
    EXPECT_EQ(constant.colourRowOrMode, kRampConstant);
    EXPECT_EQ(constant.colour[2], 0.4f);
}

// The twist ramp is a rate, and its row stores the running sum of that rate, so a sample gives the
// twist reached so far.
TEST_F(ParticleRamps, TwistRowAccumulates) {
    const std::vector<Entry> spin = {{0, 0.0f, 0.0f, kLinear}, {1, 1.0f, 1.0f, kLinear}};
    RampParm parm;
    parm.ramps.scalar[kTwistSlot] = {spin.data(), 2};
    RampParm_Bake(&parm);
    ASSERT_LT(parm.rowOrMode[kTwistSlot], kScalarRampRows);
    const uint8_t* row = GetMemory()->scalarAtlas + 256 * parm.rowOrMode[kTwistSlot];
    // The rate is never negative here, so the sum cannot fall from one sample to the next.
    for (int k = 1; k < 256; ++k) ASSERT_GE(row[k], row[k - 1]) << k;
    EXPECT_EQ(row[255], 255);
    // Halfway, the sum is about 32 of 127.5, a quarter, so the byte is near 64; the rate itself
    // would give 127.
    EXPECT_LT(row[128], 70) << "a rising rate accumulates slowly first";
    const float* descriptor =
        static_cast<const float*>(GetMemory()->scalarRows.At(parm.rowOrMode[kTwistSlot]));
    // Sum of k/256 for k < 256 = 127.5, over 256.
    EXPECT_NEAR(descriptor[0], 127.5f / 256.0f, 1e-4f);
    RampParm_Release(&parm);
}

} // namespace

namespace {

// Builds a raw record by hand, with ramp pointers into a three-entry resource, and reads it back
// through the record's accessors. A ramp that would run past the resource comes back empty, while
// the record as a whole is still accepted.
TEST_F(ParticleRamps, RecordRampsAreReadAtTheirOffsetsAndBoundedByTheResource) {
    alignas(8) uint8_t image[particle::kSystemRecordBytes] = {};
    std::vector<Entry> resource = Three();
    // Writes the pointer value itself, 8 bytes, then the entry count in the 4 bytes after it.
    // memcpy is used because the image is plain bytes.
    auto put = [&image](uint32_t offset, const void* data, uint32_t count) {
        std::memcpy(image + offset, &data, 8);
        std::memcpy(image + offset + 8, &count, 4);
    };
    const Entry* begin = resource.data();
    const Entry* end = begin + resource.size();
    put(particle::system_offsets::smOpacity1, begin, 3);
    // Starts at the second entry and ends exactly at the resource's end, the longest ramp still
    // allowed from there.
    put(particle::system_offsets::smTwist, begin + 1, 2);
    put(particle::system_offsets::smScale, begin + 1, 3);   // one entry past the resource
    put(particle::system_offsets::smColour1, begin + 2, 1); // 24 bytes from the last 16
    image[particle::system_offsets::RenderType] = 3;
    const int32_t layer = -4;
    std::memcpy(image + particle::system_offsets::Layer, &layer, 4);

    const particle::SystemRecord record{image, sizeof image};
    EXPECT_EQ(record.RenderType(), particle::eRenderType::kDecal);
    EXPECT_EQ(record.Layer(), -4);
    particle::SystemRamps ramps;
    ASSERT_TRUE(particle::SystemRecord_Ramps(record, begin, end, &ramps));
    EXPECT_EQ(ramps.scalar[0].entries, begin);
    EXPECT_EQ(ramps.scalar[0].count, 3u);
    EXPECT_EQ(ramps.scalar[kTwistSlot].count, 2u);
    EXPECT_EQ(ramps.scalar[1].count, 0u) << "past the resource: empty";
    EXPECT_EQ(ramps.colourCount, 0u) << "a colour entry does not fit the last 16 bytes";
    // A record that is too short fails outright, unlike a single ramp out of bounds.
    EXPECT_FALSE(particle::SystemRecord_Ramps(particle::SystemRecord{image, 807}, begin, end, &ramps));
}

} // namespace
