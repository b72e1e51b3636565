/*
 * Feeds hand-made light data through the record and GPU light builders and compares the results
 * with worked values or with a fresh build of the same inputs. Data goes from a tTbLight and a
 * world matrix through a renLightSource into a renLightRecord, and from that into a renGpuLight. A
 * renLightDerived attached to the source carries state between builds, and the tests of skipping
 * plant 12345 in record.index, which a real build overwrites with -1. Volume records and the CRT
 * texture references are tested after the lights. Slots, switch settings, references and
 * registered targets are process-wide, so the fixtures reset them.
 */
#include "render/ren/lights/ren_light_records.h"
#include "render/ren/lights/ren_light_references.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The position is in elements 12 to 14. With this matrix the light sits at the origin, so its
// distance to the camera is the length of the camera's position.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Starts from zeroed data so that a test sets only what it checks. White at ev 0 gives colour 1 in
// the first three lanes, and size 1 then gives the range 5.6274268 that recurs in the tables
// below.
dc::tTbLight PointLight() {
    dc::tTbLight d{};
    d.Type = kPoint;
    d.Color = {1.0f, 1.0f, 1.0f, 1.0f};
    d.Size = 1.0f;
    d.FadeStart = -1.0f;
    return d;
}

struct Built {
    renLightRecord record{};
    renGpuLight gpu{};
};

// The reference build: the source is new on every call and is given no derived state, so nothing
// from an earlier call can be reused. The GPU light is built from the finished record, so the
// order of the two calls matters. A null view leaves out distance, categories and exposure bias.
Built Build(const dc::tTbLight& d, const renLightRecordView* view, const float* world = kIdentity) {
    Built b;
    renLightSource source;
    source.data = &d;
    source.world = world;
    renBuildLightRecord(&b.record, &source, view, 1.0f);
    renBuildGpuLight(&b.gpu, &b.record);
    return b;
}

// A debug sink is a plain function pointer without user data, so the text it collects needs a
// place both the sink and the tests can reach.
std::string& Captured() {
    static std::string text;
    return text;
}
void CaptureSink(const char* text) {
    Captured() += text;
}

// SetUp puts the switch settings back to their defaults because some tests turn the switch on and
// leave it on. TearDown gives back only the slots, as the next SetUp takes care of the switch.
class RenLightRecords : public ::testing::Test {
protected:
    void SetUp() override {
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
        renLightSwitchSettings() = renLightSwitch{};
    }
    void TearDown() override { renGpuSlotTable::Reset(); }
};

// Exp2Clamped is 2^ev with everything at or below -10 cut to exactly 0 and the top held at 20, so
// ev 25 gives 2^20 = 1048576. The sRGB curve is linear near black, where 0.04 is divided by 12.92.
// Point and spot lights store the fourth power of the inverse range, (1/2)^4 = 0.0625, while
// directional and fill lights store the plain 1/2.
TEST_F(RenLightRecords, ArithmeticAgainstHandValues) {
    struct Row {
        const char* what;
        float got;
        float want;
    };
    const Row rows[] = {
        {"ev -11 clamps to off", Exp2Clamped(-11.0f), 0.0f},
        {"ev -10 is off", Exp2Clamped(-10.0f), 0.0f},
        {"ev 3", Exp2Clamped(3.0f), 8.0f},
        {"ev 25 clamps to 20", Exp2Clamped(25.0f), 1048576.0f},
        {"srgb 1", SrgbToLinear(1.0f), 1.0f},
        {"srgb 0.5", SrgbToLinear(0.5f), 0.2140411f},
        {"srgb 0.04 linear part", SrgbToLinear(0.04f), 0.04f * 0.07739938f},
        {"range of intensity 1", LightRangeFromIntensity(1.0f, 1.0f), 5.6274268f},
        {"range of intensity 0 (r0 infinite)", LightRangeFromIntensity(0.0f, 1.0f), 628.31853f},
        {"inverse range point", LightInverseRange(kPoint, 2.0f), 0.0625f},
        {"inverse range spot", LightInverseRange(kSpot, 2.0f), 0.0625f},
        {"inverse range directional", LightInverseRange(kDirectional, 2.0f), 0.5f},
        {"inverse range fill", LightInverseRange(kFill, 2.0f), 0.5f},
    };
    // The tolerance is absolute up to 1 and relative above it: 1e-4 for a colour, but about 105
    // for 1048576.
    for (const Row& r : rows) EXPECT_NEAR(r.got, r.want, 1e-4f * std::max(1.0f, r.want)) << r.what;
    // The mask is not simply one bit at the layer's number: layer 1 gives bit 2, and layer 7 gives
    // all eight low bits.
    EXPECT_EQ(LightLayerViewMask(0), 1u);
    EXPECT_EQ(LightLayerViewMask(1), 4u);
    EXPECT_EQ(LightLayerViewMask(7), 255u);
}

TEST_F(RenLightRecords, IntensityFadesAndRangeTable) {
    dc::tLightCategories categories{};
    categories.SpecialFXMagic = 2.0f;         // category 6
    // A neighbour with another value, so that reading the wrong field shows: category 6 would then
    // give 2^(1+5) = 64 instead of 8.
    categories.SpecialFXEnvironmentFX = 5.0f; // category 7
    struct Row {
        const char* what;
        void (*tweak)(dc::tTbLight&);
        float distance; // < 0: no view
        // Lane 3 is not the data's alpha: the sRGB row sets alpha 0.3 and still expects 0. The one
        // row that expects 1 there is the fully faded fill light.
        float colour[4];
        // Zero means the row does not check the range.
        float range;
    };
    // Fades run linearly from their start to the culling distance. Far: (10 - 8) / (10 - 6) = 0.5.
    // Near: (3 - 2) / (4 - 2) = 0.5. A far start of 20 beyond a distance of 10 becomes 9.9, so
    // 9.95 is halfway. For a fill light the intensity is clamped at 0 when the category would flip
    // its sign, -1 + 2 giving 2^0 = 1, and its range is half its size.
    const Row rows[] = {
        {"point, ev 0, no view", [](dc::tTbLight&) {}, -1.0f, {1, 1, 1, 0}, 5.6274268f},
        {"ev -10 is black with the widest range",
         [](dc::tTbLight& d) { d.Intensity = -10.0f; },
         -1.0f,
         {0, 0, 0, 0},
         628.31853f},
        {"ev below -10 the same",
         [](dc::tTbLight& d) { d.Intensity = -14.0f; },
         -1.0f,
         {0, 0, 0, 0},
         628.31853f},
        {"category 6 adds its field by name",
         [](dc::tTbLight& d) { d.Intensity = 1.0f, d.Category = 6, d.Size = 2; },
         0.0f,
         {8, 8, 8, 0},
         31.7224f},
        {"category outside 0..20 adds nothing",
         [](dc::tTbLight& d) { d.Category = 40; },
         0.0f,
         {1, 1, 1, 0},
         5.6274268f},
        {"exposure adaptation times the bias",
         [](dc::tTbLight& d) { d.Category = 6, d.Intensity = -1.0f, d.ExposureAdaptation = 0.5f; },
         0.0f,
         {4, 4, 4, 0},
         0.0f},
        {"a fill light's offset cannot change the sign",
         [](dc::tTbLight& d) { d.Type = kFill, d.Intensity = -1.0f, d.Category = 6, d.Size = 3.0f; },
         0.0f,
         {1, 1, 1, 0},
         1.5f},
        {"a fully faded fill light multiplies by one",
         [](dc::tTbLight& d) { d.Type = kFill, d.Intensity = 4.0f, d.CullingDistance = 5.0f; },
         5.0f,
         {1, 1, 1, 1},
         0.5f},
        {"bake-only lights are dark",
         [](dc::tTbLight& d) { d.BakeType = kBakeOnly; },
         -1.0f,
         {0, 0, 0, 0},
         5.6274268f},
        {"at the culling distance invisible",
         [](dc::tTbLight& d) { d.CullingDistance = 10.0f; },
         10.0f,
         {0, 0, 0, 0},
         5.6274268f},
        {"fade start past the distance starts at 0.99 of it",
         [](dc::tTbLight& d) { d.CullingDistance = 10.0f, d.CullingFadeDistance = 20.0f; },
         9.95f,
         {0.5f, 0.5f, 0.5f, 0},
         5.6274268f},
        {"far fade halfway",
         [](dc::tTbLight& d) { d.CullingDistance = 10.0f, d.CullingFadeDistance = 6.0f; },
         8.0f,
         {0.5f, 0.5f, 0.5f, 0},
         5.6274268f},
        {"exactly at the near distance invisible",
         [](dc::tTbLight& d) { d.NearCullingDistance = 2.0f; },
         2.0f,
         {0, 0, 0, 0},
         5.6274268f},
        {"near fade halfway",
         [](dc::tTbLight& d) { d.NearCullingDistance = 2.0f, d.NearCullingFadeDistance = 4.0f; },
         3.0f,
         {0.5f, 0.5f, 0.5f, 0},
         5.6274268f},
        {"sRGB colour to linear",
         [](dc::tTbLight& d) {
             // The braces' commas are why this colour is set in a statement of its own.
             d.Color = {0.5f, 0.0f, 1.0f, 0.3f};
         },
         -1.0f,
         {0.2140411f, 0, 1, 0},
         5.6274268f},
        {"range override above 0.01",
         [](dc::tTbLight& d) { d.LightRangeOverride = 3.0f; },
         -1.0f,
         {1, 1, 1, 0},
         3.0f},
        {"range override at 0.01 ignored",
         [](dc::tTbLight& d) { d.LightRangeOverride = 0.01f; },
         -1.0f,
         {1, 1, 1, 0},
         5.6274268f},
    };
    for (const Row& row : rows) {
        dc::tTbLight d = PointLight();
        row.tweak(d);
        renLightRecordView view;
        // The light is at the origin, so moving the camera along x makes the distance equal to the
        // row's number.
        view.cameraPosition[0] = row.distance;
        view.categories = &categories;
        view.exposureBias = 2.0f;
        // A null view also hides the categories and the exposure bias set just above, so the rows
        // with a negative distance depend on the light's data alone.
        const Built b = Build(d, row.distance < 0 ? nullptr : &view);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(b.record.colour[i], row.colour[i], 1e-4f) << row.what << " lane " << i;
        if (row.range > 0) EXPECT_NEAR(b.record.range, row.range, 1e-3f * row.range) << row.what;
        // Without a view the record must still hold a distance, and that is 0 rather than the
        // row's -1.
        EXPECT_EQ(b.record.distance, row.distance < 0 ? 0.0f : row.distance) << row.what;
    }
}

// The outer angle is half the cone and the inner angle half of cone minus penumbra: 90 and 10
// degrees give cos 45 = 0.7071068 and cos 40 = 0.7660444. A penumbra wider than the cone stops at
// an inner angle of 0, whose cosine is 1.
TEST_F(RenLightRecords, ConesAndSpotBounds) {
    struct Row {
        float cone, penumbra;
        float cosOuter, cosInner;
        // The narrow form takes 0.5 / cosOuter for both the radius and the offset, 0.5 / 0.7132504
        // = 0.7010160 at 89 degrees. The wide form gives the same 0.7071068 at 90, so the two meet
        // at the bound.
        float radius, ahead; // times the range
    };
    const Row rows[] = {
        {90.0f, 10.0f, 0.7071068f, 0.7660444f, 0.7071068f, 0.7071068f}, // just below the bound: wide sphere
        {89.0f, 0.0f, 0.7132504f, 0.7132504f, 0.7010160f, 0.7010160f},  // narrow: 0.5 / cos outer
        {60.0f, 80.0f, 0.8660254f, 1.0f, 0.5773503f, 0.5773503f},       // penumbra past the cone: inner 0
    };
    for (const Row& r : rows) {
        dc::tTbLight d = PointLight();
        d.Type = kSpot;
        d.ConeAngle = r.cone;
        d.PenumbraAngle = r.penumbra;
        // A round range, so the factors in the table only need multiplying by 10.
        d.LightRangeOverride = 10.0f;
        // The z axis has length 2. A build that used it without normalising would double the
        // direction, the sphere's offset and the box's long axis.
        const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}; // z unnormalised
        const Built b = Build(d, nullptr, world);
        EXPECT_NEAR(b.record.cosOuter, r.cosOuter, 1e-6f) << r.cone;
        EXPECT_NEAR(b.record.cosInner, r.cosInner, 1e-6f) << r.cone;
        EXPECT_NEAR(b.record.sphere[3], r.radius * 10.0f, 1e-4f) << r.cone;
        // Spot lights shine along -z: the sphere sits in front.
        EXPECT_NEAR(b.record.sphere[2], 7.0f - r.ahead * 10.0f, 1e-4f) << r.cone;
        EXPECT_FLOAT_EQ(b.record.sphere[0], 5.0f);
        // The stored direction is the light's +z axis, opposite to the way it shines.
        EXPECT_FLOAT_EQ(b.gpu.direction[2], 1.0f);
        EXPECT_FLOAT_EQ(b.gpu.cosOuter, b.record.cosOuter);
        // The floor of 0.0001 covers a cone without penumbra, where both cosines are equal: the 89
        // degree row gives a scale of 10000 instead of a division by zero. The 90 degree row gives
        // 1 / 0.0589376, about 16.97.
        EXPECT_NEAR(b.gpu.coneScale, 1.0f / std::max(r.cosInner - r.cosOuter, 0.0001f), 1e-2f);
        // Box: half the range along the direction, centred half a range ahead.
        EXPECT_FLOAT_EQ(b.record.box[2], 5.0f);
        // The box is twelve floats: three half axes of three floats, then the centre in 9 to 11.
        // The light is at z = 7 and the centre lies half of range 10 in front of it, 7 - 5 = 2.
        EXPECT_FLOAT_EQ(b.record.box[11], 2.0f);
        // The two half axes across the direction are the sine of the outer angle times the range,
        // about 7.07 for the 90 degree cone.
        const float side = std::sqrt(1.0f - r.cosOuter * r.cosOuter) * 10.0f;
        EXPECT_NEAR(b.record.box[3], side, 1e-4f);
        EXPECT_NEAR(b.record.box[7], side, 1e-4f);
    }
}

// A source built again after its data changed gives what a fresh source gives.
TEST_F(RenLightRecords, KeptPartsFollowTheirInputs) {
    // The derived block keeps intermediate values between builds. Each change below touches one
    // input and is left in place, so a kept value that fails to notice its own input differs from
    // the fresh build at that step.
    dc::tTbLight d = PointLight();
    d.Type = kSpot;
    d.ConeAngle = 40.0f;
    renLightDerived derived{};
    renLightSource kept;
    kept.data = &d;
    kept.world = kIdentity;
    kept.derived = &derived;
    renLightRecord record{};
    renBuildLightRecord(&record, &kept, nullptr, 1.0f);
    void (*const changes[])(dc::tTbLight&) = {
        [](dc::tTbLight& l) { l.Color.G = 0.25f; },   [](dc::tTbLight& l) { l.Color.B = 0.5f; },
        [](dc::tTbLight& l) { l.ConeAngle = 70.0f; }, [](dc::tTbLight& l) { l.PenumbraAngle = 5.0f; },
        [](dc::tTbLight& l) { l.Intensity = 2.0f; },  [](dc::tTbLight& l) { l.Size = 4.0f; }};
    for (auto change : changes) {
        change(d);
        renBuildLightRecord(&record, &kept, nullptr, 1.0f);
        const Built fresh = Build(d, nullptr);
        // All four colour lanes are compared as bytes: a reused value has to be the very same
        // result, not merely a close one.
        EXPECT_EQ(std::memcmp(record.colour, fresh.record.colour, 16), 0);
        EXPECT_EQ(record.cosInner, fresh.record.cosInner);
        EXPECT_EQ(record.cosOuter, fresh.record.cosOuter);
        EXPECT_EQ(record.range, fresh.record.range);
    }
    kept.intensityScale = 0.5f; // the range follows the scale too
    renBuildLightRecord(&record, &kept, nullptr, 1.0f);
    // The data ends at intensity 2 and size 4, and the scale halves the linear intensity: 2^2 *
    // 0.5 = 2.
    EXPECT_NEAR(record.range, LightRangeFromIntensity(2.0f, 4.0f), 1e-3f);
}

// The whole build is skipped only while nothing it reads changed: each change below rebuilds
// once (the sentinel index gives way to -1), and the frame after it skips again.
TEST_F(RenLightRecords, WholeBuildSkippedOnlyWhileNothingChanged) {
    struct Case {
        const char* what;
        // Plain function pointers, so the lambdas cannot capture. Whatever they need comes in as
        // an argument or is static, as the categories below are.
        void (*change)(dc::tTbLight&, float*, renLightSource&, renLightRecordView&, float&);
    };
    static dc::tLightCategories categories{};
    // The order counts. The first categories case hands the view its table, and the next one
    // changes a value behind the same pointer, so comparing pointers would miss it. The changes
    // add up, and each one has to differ from the state left by the cases before it.
    static const Case kCases[] = {
        {"moved",
         [](dc::tTbLight&, float* w, renLightSource&, renLightRecordView&, float&) { w[13] += 0.5f; }},
        {"data",
         [](dc::tTbLight& d, float*, renLightSource&, renLightRecordView&, float&) { d.Intensity = 1.0f; }},
        {"camera", [](dc::tTbLight&, float*, renLightSource&, renLightRecordView& v,
                      float&) { v.cameraPosition[2] = 3.0f; }},
        {"scale", [](dc::tTbLight&, float*, renLightSource& s, renLightRecordView&,
                     float&) { s.intensityScale = 2.0f; }},
        {"slot",
         [](dc::tTbLight&, float*, renLightSource& s, renLightRecordView&, float&) { s.secondarySlot = 7; }},
        {"exposure", [](dc::tTbLight&, float*, renLightSource&, renLightRecordView&, float& e) { e = 2.0f; }},
        {"categories",
         [](dc::tTbLight&, float*, renLightSource&, renLightRecordView& v, float&) {
             categories.Default = 1.0f;
             v.categories = &categories;
         }},
        {"categories in place", [](dc::tTbLight&, float*, renLightSource&, renLightRecordView&,
                                   float&) { categories.Default = 2.0f; }},
        {"switch", [](dc::tTbLight&, float*, renLightSource&, renLightRecordView&,
                      float&) { renLightSwitchSettings().on = true; }},
        {"negative zero",
         [](dc::tTbLight& d, float*, renLightSource&, renLightRecordView&, float&) { d.Size = -0.0f; }},
    };
    dc::tTbLight d = PointLight();
    // Starts at +0 for the last case: -0 compares equal to it as a float but has other bytes, and
    // a rebuild is expected, so the change test has to look at the bytes.
    d.Size = 0.0f;
    float world[16];
    std::memcpy(world, kIdentity, 64);
    renLightDerived derived{};
    renLightSource source;
    source.data = &d;
    source.world = world;
    source.derived = &derived;
    renLightRecordView view;
    float exposure = 1.0f;
    renLightRecord record{};
    renGpuLight gpu{};
    // Fills the derived state, so that the first case is compared with a finished build and not
    // with an empty block.
    renBuildLight(&record, &gpu, &source, &view, exposure);
    for (const Case& c : kCases) {
        c.change(d, world, source, view, exposure);
        // An index no build writes. If it survives the call, the build was skipped; if it becomes
        // -1, the record was written.
        record.index = 12345;
        renBuildLight(&record, &gpu, &source, &view, exposure);
        EXPECT_EQ(record.index, -1) << c.what;
        // The reference copies the source with all its changes but drops the derived block, so it
        // cannot be skipped or reuse anything.
        const Built fresh = [&] {
            Built b;
            renLightSource again = source;
            again.derived = nullptr;
            renBuildLightRecord(&b.record, &again, &view, exposure);
            return b;
        }();
        EXPECT_EQ(std::memcmp(record.colour, fresh.record.colour, 16), 0) << c.what;
        record.index = 12345;
        renBuildLight(&record, &gpu, &source, &view, exposure);
        EXPECT_EQ(record.index, 12345) << c.what << ": unchanged, skipped";
    }
    // A capture request builds even when nothing else changed.
    source.captureRequested = 1;
    renBuildLight(&record, &gpu, &source, &view, exposure);
    EXPECT_EQ(record.index, -1);
    EXPECT_EQ(source.captureRequested, 0);
}

// A light rebuilt after its world alone, its data alone, or both changed ends byte for byte as
// a fresh light with the same inputs: record, GPU light and the bounds in its slots. The
// changes build on each other, so later ones start from earlier partial builds.
TEST_F(RenLightRecords, RebuildsMatchAFreshBuild) {
    // Only the data and the world change here. View, exposure and slots stay as they are, which
    // lets a rebuild do only a part of its work.
    struct Case {
        const char* what;
        void (*change)(dc::tTbLight&, float*);
    };
    // With a culling distance of 30 and a fade start of 20, x = 27 leaves about 0.3 of the light.
    // At x = 36 both the culling distance and the shadow distance of 32 are passed. Raising the
    // culling distance to 50 later brings the light back at about (50 - 36) / 30 = 0.47, with its
    // shadows still off.
    static const Case kCases[] = {
        {"moved", [](dc::tTbLight&, float* w) { w[13] += 0.25f; }},
        {"moved into the fades", [](dc::tTbLight&, float* w) { w[12] = 27.0f; }},
        {"turned",
         [](dc::tTbLight&, float* w) {
             // 0.6 and 0.8 keep the axes at length 1, as 0.36 + 0.64 = 1, so this is a pure
             // rotation.
             w[5] = 0.6f, w[6] = -0.8f, w[9] = 0.8f, w[10] = 0.6f; // about x
         }},
        {"past the shadow distance", [](dc::tTbLight&, float* w) { w[12] = 36.0f; }},
        {"colour", [](dc::tTbLight& d, float*) { d.Color.G = 0.25f; }},
        {"cone", [](dc::tTbLight& d, float*) { d.ConeAngle = 89.0f; }},
        {"intensity", [](dc::tTbLight& d, float*) { d.Intensity = 3.0f; }},
        {"culling", [](dc::tTbLight& d, float*) { d.CullingDistance = 50.0f; }},
        {"now a point light", [](dc::tTbLight& d, float*) { d.Type = kPoint; }},
        {"both",
         [](dc::tTbLight& d, float* w) {
             d.Type = kSpot;
             w[14] -= 3.0f;
         }},
        {"moved back", [](dc::tTbLight&, float* w) { w[12] = 2.0f; }},
    };
    // One pair for the kept light and one for the fresh light, secondary slot first. Sharing a
    // pair would let the fresh build overwrite the bounds that are to be compared.
    const uint16_t slots[2][2] = {
        {renGpuSlotTable::AllocSecondarySlot(), renGpuSlotTable::AllocPrimarySlot()},
        {renGpuSlotTable::AllocSecondarySlot(), renGpuSlotTable::AllocPrimarySlot()}};
    renLightSwitchSettings().on = true;
    dc::tTbLight d = PointLight();
    d.Type = kSpot;
    d.ConeAngle = 40.0f;
    d.PenumbraAngle = 10.0f;
    d.FadeStart = 2.0f;
    d.FadeDist = 8.0f;
    d.CullingDistance = 30.0f;
    d.CullingFadeDistance = 20.0f;
    d.CastDynamicShadow = 1;
    d.ShadowCullingDistance = 32.0f;
    d.ApplyEmissiveScale = 1;
    float world[16];
    std::memcpy(world, kIdentity, 64);
    world[12] = 2.0f;
    renLightRecordView view;
    view.cameraPosition[1] = 1.0f;
    // Captures the data and the world by reference, so the kept light and every fresh one read the
    // same inputs and differ only in their slots.
    auto source = [&](int which) {
        renLightSource s;
        s.data = &d;
        s.world = world;
        s.secondarySlot = slots[which][0];
        s.primarySlot = slots[which][1];
        s.hasEmissiveScale = true;
        s.emissiveScale = 0.75f;
        return s;
    };
    renLightSource kept = source(0);
    renLightDerived keptDerived{};
    kept.derived = &keptDerived; // a move follows the world; the fresh light builds whole
    renLightRecord record{};
    renGpuLight gpu{};
    renBuildLight(&record, &gpu, &kept, &view, 1.5f);
    for (const Case& c : kCases) {
        c.change(d, world);
        renBuildLight(&record, &gpu, &kept, &view, 1.5f);
        renLightSource again = source(1);
        renLightRecord freshRecord{};
        renGpuLight freshGpu{};
        renBuildLight(&freshRecord, &freshGpu, &again, &view, 1.5f);
        // The slot numbers differ by design, so they are made equal before the records are
        // compared as whole blocks.
        freshRecord.secondarySlot = record.secondarySlot;
        freshRecord.primarySlot = record.primarySlot;
        // Comparing the whole struct also finds a field that a partial build left at an older
        // value.
        EXPECT_EQ(std::memcmp(&record, &freshRecord, sizeof record), 0) << c.what;
        EXPECT_EQ(std::memcmp(&gpu, &freshGpu, sizeof gpu), 0) << c.what;
        const float* spheres = renGpuSlotTable::Volumes(eRenGpuList::kSecondary);
        const float* boxes = renGpuSlotTable::Volumes(eRenGpuList::kPrimary);
        // A secondary slot holds a sphere of 4 floats and a primary slot a box of 12, hence the
        // strides and the 16 and 48 bytes.
        EXPECT_EQ(std::memcmp(spheres + slots[0][0] * 4, spheres + slots[1][0] * 4, 16), 0) << c.what;
        EXPECT_EQ(std::memcmp(boxes + slots[0][1] * 12, boxes + slots[1][1] * 12, 48), 0) << c.what;
    }
}

// An update's lights side by side, built all at once and one by one (the two compare in
// different widths): a change at either end of what the change test compares (the data's
// first and last bytes it reads, either side of the bytes it skips, the input line's first and
// last, the world's first and last floats) rebuilds that light alone, and it ends as a fresh
// light with those inputs.
TEST_F(RenLightRecords, UpdateRebuildsOnlyTheLightThatChanged) {
    struct Case {
        const char* what;
        void (*change)(dc::tTbLight&, float*, renLightSource&);
    };
    // Static so that the captureless lambda below can take its address. Only the address matters,
    // as a source field that changed.
    static int client;
    static const Case kCases[] = {
        {"type", [](dc::tTbLight& d, float*, renLightSource&) { d.Type = kPoint; }},
        {"cache shadow distance",
         [](dc::tTbLight& d, float*, renLightSource&) { d.CacheShadowDistance = 3.0f; }},
        {"fade start", [](dc::tTbLight& d, float*, renLightSource&) { d.FadeStart = 1.0f; }},
        {"dynamic characters", [](dc::tTbLight& d, float*, renLightSource&) { d.DynamicCharacters = 1; }},
        {"no hero shadows", [](dc::tTbLight& d, float*, renLightSource&) { d.NoHeroShadows = 1; }},
        {"client", [](dc::tTbLight&, float*, renLightSource& s) { s.client = &client; }},
        {"captured once", [](dc::tTbLight&, float*, renLightSource& s) { s.capturedOnce = 1; }},
        {"x axis", [](dc::tTbLight&, float* w, renLightSource&) { w[0] = 2.0f; }},
        {"w", [](dc::tTbLight&, float* w, renLightSource&) { w[15] = 0.5f; }},
        {"moved and data",
         [](dc::tTbLight& d, float* w, renLightSource&) {
             w[13] = 4.0f;
             d.Intensity = 2.0f;
         }},
    };
    constexpr int kCount = 3;
    // The arrays are declared inside the loop, so the second pass starts again from unchanged
    // lights and an empty derived state.
    for (const bool together : {true, false}) {
        dc::tTbLight data[kCount];
        float worlds[kCount][16];
        renLightSource sources[kCount];
        renLightDerived derived[kCount] = {};
        renLightRecord records[kCount] = {};
        renGpuLight gpus[kCount] = {};
        for (int i = 0; i < kCount; ++i) {
            data[i] = PointLight();
            data[i].Type = kSpot;
            data[i].ConeAngle = 40.0f;
            data[i].CullingDistance = 30.0f;
            data[i].CullingFadeDistance = 10.0f;
            std::memcpy(worlds[i], kIdentity, 64);
            // The lights stand at x = 0, 5 and 10. The last is about 10.4 from the camera and so
            // already slightly faded, and the three records are not copies of one another.
            worlds[i][12] = float(i * 5);
            sources[i].data = &data[i];
            sources[i].world = worlds[i];
            sources[i].derived = &derived[i];
        }
        renLightRecordView view;
        view.cameraPosition[2] = 3.0f;
        // Both ways have to give the same results. The batch takes parallel arrays, where entry i
        // of records, gpus and sources belongs to the same light.
        auto update = [&] {
            if (together) {
                renBuildLights(records, gpus, sources, kCount, &view, 1.0f);
            } else {
                for (int i = 0; i < kCount; ++i)
                    renBuildLight(&records[i], &gpus[i], &sources[i], &view, 1.0f);
            }
        };
        update();
        for (const Case& c : kCases) {
            // The middle light changes, so a comparison that runs over either end into a neighbour
            // would rebuild light 0 or light 2 as well.
            c.change(data[1], worlds[1], sources[1]);
            for (renLightRecord& r : records) r.index = 12345;
            update();
            EXPECT_EQ(records[0].index, 12345) << c.what << together;
            EXPECT_EQ(records[1].index, -1) << c.what << together;
            EXPECT_EQ(records[2].index, 12345) << c.what << together;
            renLightSource fresh = sources[1];
            // The copied source carries the mark of its earlier build. Clearing it along with the
            // derived pointer makes the reference a full build while the client and capture fields
            // stay the same.
            fresh.built = 0;
            fresh.derived = nullptr;
            renLightRecord freshRecord{};
            renGpuLight freshGpu{};
            renBuildLight(&freshRecord, &freshGpu, &fresh, &view, 1.0f);
            EXPECT_EQ(std::memcmp(&records[1], &freshRecord, sizeof freshRecord), 0) << c.what << together;
            EXPECT_EQ(std::memcmp(&gpus[1], &freshGpu, sizeof freshGpu), 0) << c.what << together;
        }
    }
}

// Reads the GPU light by byte offset instead of by member name, so moving or resizing a field
// fails here even when the C++ code still agrees with itself.
TEST_F(RenLightRecords, GpuLightLayoutInBytes) {
    dc::tTbLight d = PointLight();
    d.Type = kSpot;
    d.ConeAngle = 60.0f;
    d.Size = 2.0f;
    d.FadeStart = 2.0f;
    d.FadeDist = 4.0f;
    d.FadeRate = 3.0f;
    d.LightRangeOverride = 2.0f;
    renLightRecord record{};
    renLightSource source;
    source.data = &d;
    source.world = kIdentity;
    // Any non-null address will do, since the test looks only at the flag its presence sets.
    // Nothing may be read through it.
    source.projectorTexture = reinterpret_cast<const DxTexture*>(&d);
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    EXPECT_EQ(record.flags & kRenLightHasProjector, kRenLightHasProjector);
    renGpuLight gpu{};
    renBuildGpuLight(&gpu, &record);
    uint8_t bytes[80];
    std::memcpy(bytes, &gpu, 80);
    auto f = [&](int at) {
        float v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    auto u = [&](int at) {
        uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    // The low 28 bits hold the index, all ones for -1. Bit 28 is the projector and the top two
    // bits are the type: 3 in the top bits and the projector bit make 0xD.
    EXPECT_EQ(u(12), 0xDFFFFFFFu) << "index -1, projector bit, spot type 3";
    // Half the size, squared: (2 / 2)^2 = 1.
    EXPECT_FLOAT_EQ(f(28), 1.0f) << "source radius squared";
    EXPECT_FLOAT_EQ(f(32), 0.0625f) << "(1/range)^4";
    EXPECT_NEAR(f(40), 0.8660254f, 1e-6f);
    EXPECT_EQ(f(44), 0.0f);
    EXPECT_EQ(f(56), 1.0f) << "direction z";
    EXPECT_EQ(f(60), 0.0f);
    EXPECT_EQ(static_cast<int32_t>(u(64)), -1);
    // The fade distances are stored inverted, 1 / 2 and 1 / 4, while the rate of 3 goes through as
    // it is.
    EXPECT_EQ(f(68), 0.5f);
    EXPECT_EQ(f(72), 0.25f);
    EXPECT_EQ(f(76), 3.0f);

    // Directional: no source radius, the disc's angle; a point light has no spot terms.
    d.Type = kDirectional;
    d.AngularSize = 2.0f;
    d.Size = 2.0f;
    source.projectorTexture = nullptr;
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    std::memcpy(bytes, &gpu, 80);
    // Type 2 in the top bits, and the projector bit is clear again now that the texture is null.
    // The record and GPU light are reused on purpose: the spot's values have to be overwritten,
    // not left behind.
    EXPECT_EQ(u(12), 0x8FFFFFFFu);
    EXPECT_EQ(f(28), 0.0f);
    EXPECT_FLOAT_EQ(f(32), 0.5f);
    EXPECT_EQ(f(40), -1.0f);
    // Half of the 2 degree disc in radians: 1 degree = 0.0174533.
    EXPECT_NEAR(f(44), 0.0174533f, 1e-6f);
    // The solid angle of that disc, 2 pi * (1 - cos 1 degree) = 0.00095696.
    EXPECT_NEAR(f(60), 0.00095696f, 1e-7f);
    // The data still has the spot's fade values of 2, 4 and 3. A directional light ignores them
    // and writes -1, 0 and 1.
    EXPECT_EQ(f(68), -1.0f);
    EXPECT_EQ(f(72), 0.0f);
    EXPECT_EQ(f(76), 1.0f);
    // Point and fill lights: the cube around the position, types 1 and 0.
    d.Type = kPoint;
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    EXPECT_EQ(gpu.packed >> 30, 1u);
    // The range override of 2 is still set, so the half axes and the sphere's radius are all 2.
    EXPECT_EQ(record.box[0], 2.0f);
    EXPECT_EQ(record.box[4], 2.0f);
    EXPECT_EQ(record.sphere[3], 2.0f);
    d.Type = kFill;
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    EXPECT_EQ(gpu.packed >> 30, 0u);
    // The record numbers its types differently from the GPU light: a fill light is 3 in the record
    // and 0 in the packed word.
    EXPECT_EQ(record.type, 3u);
}

// The camera moves along y, which gives distances of 9, 10 and 1 from the light at the origin.
TEST_F(RenLightRecords, ShadowFadeFlagsAndSwitch) {
    dc::tTbLight d = PointLight();
    d.CastDynamicShadow = 1;
    d.CastCapsuleShadow = 1;
    d.ShadowResolution = 512;
    d.ShadowCullingDistance = 10.0f;
    d.DontAffectFog = 1;
    d.IsMirrorLight = 1;
    renLightRecordView view;
    view.cameraPosition[1] = 9.0f;
    Built b = Build(d, &view);
    // Fits a fade over the last two units before the shadow distance: (10 - 9) / 2 = 0.5.
    EXPECT_NEAR(b.record.shadowFadeOut, 0.5f, 1e-5f);
    // The capsule bit is missing although the data asks for capsule shadows: it means capsules
    // without a dynamic shadow, and this light casts both.
    EXPECT_EQ(b.record.flags, kRenLightCastsShadow | kRenLightDontAffectFog | kRenLightMirror);
    EXPECT_EQ(b.record.shadowResolution, 512);
    view.cameraPosition[1] = 10.0f; // at the shadow distance the shadows are off
    b = Build(d, &view);
    EXPECT_EQ(b.record.flags & (kRenLightCastsShadow | kRenLightCapsuleOnly), 0u);
    // Once the shadows are off, the resolution is -1 and not the 512 in the data.
    EXPECT_EQ(b.record.shadowResolution, -1);
    EXPECT_EQ(b.record.shadowFadeOut, 0.0f);
    d.CastDynamicShadow = 0; // capsule only
    view.cameraPosition[1] = 1.0f;
    b = Build(d, &view);
    EXPECT_EQ(b.record.flags & (kRenLightCastsShadow | kRenLightCapsuleOnly), kRenLightCapsuleOnly);

    // The switch factor: on, and the point setting 2, or no dynamic shadow.
    EXPECT_EQ(b.record.switchFactor, 0.0f) << "switch off";
    renLightSwitchSettings().on = true;
    b = Build(d, &view);
    EXPECT_EQ(b.record.switchFactor, 1.0f) << "no dynamic shadow";
    d.CastDynamicShadow = 1;
    b = Build(d, &view);
    EXPECT_EQ(b.record.switchFactor, 0.0f) << "a shadowed light under setting 1";
    // Entry 0 is the setting for point lights. 2 switches even a shadowed one, the default of 1
    // spares it, and 0 leaves it at zero as well.
    renLightSwitchSettings().setting[0] = 2;
    b = Build(d, &view);
    EXPECT_EQ(b.record.switchFactor, 1.0f);
    renLightSwitchSettings().setting[0] = 0;
    b = Build(d, &view);
    EXPECT_EQ(b.record.switchFactor, 0.0f);
}

// Writing a light's bounds into the slot table also resets its culling mask. An unchanged light
// therefore must not write them, or it would lose its culling result every frame.
TEST_F(RenLightRecords, UnchangedLightsPublishNothing) {
    const uint16_t secondary = renGpuSlotTable::AllocSecondarySlot();
    const uint16_t primary = renGpuSlotTable::AllocPrimarySlot();
    dc::tTbLight d = PointLight();
    d.Type = kSpot;
    d.ConeAngle = 40.0f;
    float world[16];
    std::memcpy(world, kIdentity, 64);
    renLightSource source;
    source.data = &d;
    source.world = world;
    source.secondarySlot = secondary;
    source.primarySlot = primary;
    renLightRecord record{};
    renGpuLight gpu{};
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    uint32_t* secondaryMasks = renGpuSlotTable::Masks(eRenGpuList::kSecondary);
    uint32_t* primaryMasks = renGpuSlotTable::Masks(eRenGpuList::kPrimary);
    EXPECT_EQ(
        std::memcmp(renGpuSlotTable::Volumes(eRenGpuList::kSecondary) + secondary * 4, record.sphere, 16), 0);
    EXPECT_EQ(std::memcmp(renGpuSlotTable::Volumes(eRenGpuList::kPrimary) + primary * 12, record.box, 48), 0);

    // A culling result in place: an unchanged light leaves it, a moved one resets it.
    secondaryMasks[secondary] = 5;
    primaryMasks[primary] = 5;
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    EXPECT_EQ(secondaryMasks[secondary], 5u);
    EXPECT_EQ(primaryMasks[primary], 5u);
    // x was 0, so the addition really changes the matrix; the build must treat it as the same
    // place and keep the mask.
    world[12] += 1e-7f; // within the tolerance
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    EXPECT_EQ(secondaryMasks[secondary], 5u);
    world[13] = 0.5f;
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    EXPECT_EQ(secondaryMasks[secondary], kRenGpuMaskNoResult);
    EXPECT_EQ(primaryMasks[primary], kRenGpuMaskNoResult);

    // Without slots nothing is written, not even the spare record.
    const float spareBefore = renGpuSlotTable::Volumes(eRenGpuList::kSecondary)[kRenGpuSlotNone * 4 + 3];
    source.secondarySlot = source.primarySlot = kRenGpuSlotUnallocated;
    // Changes the bounds, so a write would be due if there were a slot. One that went to the spare
    // record by mistake would leave a radius of 77 there.
    d.LightRangeOverride = 77.0f;
    renBuildLightRecord(&record, &source, nullptr, 1.0f);
    renBuildGpuLight(&gpu, &record);
    EXPECT_EQ(renGpuSlotTable::Volumes(eRenGpuList::kSecondary)[kRenGpuSlotNone * 4 + 3], spareBefore);
}

// Built alone or through the skipping build: the frame after the capture samples the static
// shadow again although none of the light's inputs changed.
TEST_F(RenLightRecords, CaptureHappensOnExactlyOneFrame) {
    // On the capture frame the record names the writable texture and tiles as targets and has no
    // static texture to read, so the same shadow is not written and sampled at once. On the
    // following frames it is the other way round.
    for (const bool skipping : {false, true}) {
        dc::tTbLight d = PointLight();
        d.StaticShadow = 1;
        d.CaptureOnStart = 1;
        // Only distinct addresses are needed, to tell the readable resources from the writable
        // ones.
        int textures[2], tiles[2];
        renLightSource source;
        source.data = &d;
        source.world = kIdentity;
        source.name = "LGT_Hall";
        source.staticTexture = reinterpret_cast<const DxTexture*>(&textures[0]);
        source.staticTextureWritable = reinterpret_cast<const DxTexture*>(&textures[1]);
        source.staticTiles = reinterpret_cast<const DxBuffer*>(&tiles[0]);
        source.staticTilesWritable = reinterpret_cast<const DxBuffer*>(&tiles[1]);
        // The text is static, so the first pass would otherwise still be in it.
        Captured().clear();
        // The old sink is put back after the frames. Only EXPECTs stand in between, and they do
        // not leave the function, so the restore is always reached.
        const tb::DebugSink previous = tb::SetDebugSink(CaptureSink);
        renLightRecord record{};
        renGpuLight gpu{};
        int captures = 0;
        for (uint32_t frame = 1; frame <= 3; ++frame) {
            const size_t before = Captured().size();
            if (skipping) {
                renBuildLight(&record, &gpu, &source, nullptr, 1.0f, frame);
            } else {
                renBuildLightRecord(&record, &source, nullptr, 1.0f, frame);
            }
            const bool logged = Captured().size() != before;
            if (record.captureTarget) {
                ++captures;
                EXPECT_TRUE(logged) << skipping;
                EXPECT_EQ(record.captureTileTarget, source.staticTilesWritable) << skipping;
                EXPECT_EQ(record.capturedTexture, nullptr) << skipping;
            } else {
                EXPECT_FALSE(logged) << skipping;
                EXPECT_EQ(record.capturedTexture, source.staticTexture) << skipping << frame;
                EXPECT_EQ(record.capturedTiles, source.staticTiles) << skipping << frame;
                EXPECT_EQ(record.captureTileTarget, nullptr) << skipping << frame;
            }
        }
        tb::SetDebugSink(previous);
        EXPECT_EQ(captures, 1) << skipping;
        // The number in brackets is the frame passed to the build. The whole text is compared, so
        // a second message on a later frame would fail too.
        EXPECT_EQ(Captured(), "[1] Captured LGT_Hall\n") << skipping;
    }
}

TEST_F(RenLightRecords, VolumeRecords) {
    // A GI volume scaled 2, 4, 6, moved to (1, 2, 3): halves, inverse, cell diagonal, its box.
    dc::tGIVolume gi{};
    gi.Layer = 1;
    gi.priority = 3.0f;
    gi.Tint = {0.1f, 0.2f, 0.3f, 1.0f};
    const float world[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 6, 0, 1, 2, 3, 1};
    int sh0;
    renGIVolumeSource source;
    source.data = &gi;
    source.world = world;
    source.primarySlot = renGpuSlotTable::AllocPrimarySlot();
    source.sh[0] = reinterpret_cast<const DxTexture*>(&sh0);
    // The cells are the full extents over the texture's sizes, with depth along y and height along
    // z: 2 / 2 = 1, 4 / 4 = 1 and 6 / 3 = 2. The diagonal is then sqrt(1 + 1 + 4).
    source.shWidth = 2, source.shDepth = 4, source.shHeight = 3;
    renGIVolumeRecord record{};
    renBuildGIVolumeRecord(&record, &source);
    EXPECT_EQ(record.halfLengths[0], 1.0f);
    EXPECT_EQ(record.halfLengths[2], 3.0f);
    EXPECT_EQ(record.viewMask, 4);
    EXPECT_FLOAT_EQ(record.tint[2], 0.3f);
    EXPECT_NEAR(record.cellDiagonal, std::sqrt(1.0f + 1.0f + 4.0f), 1e-5f);
    // With the scale left in, the inverse would move x by -0.5 instead of -1.
    EXPECT_NEAR(record.worldToVolume[12], -1.0f, 1e-6f) << "normalised axes: only the position inverts";
    EXPECT_EQ(record.attachment[0], 1.0f);
    const float* box = renGpuSlotTable::Volumes(eRenGpuList::kPrimary) + source.primarySlot * 12;
    EXPECT_EQ(box[0], 1.0f);
    EXPECT_EQ(box[4], 2.0f);
    // The last float is the z of the box's centre; the half axes come before it, 1 along x and 2
    // along y.
    EXPECT_EQ(box[11], 3.0f);
    source.sh[0] = nullptr; // no SH0: no views, no diagonal
    renBuildGIVolumeRecord(&record, &source);
    EXPECT_EQ(record.cellDiagonal, 0.0f);
    EXPECT_EQ(record.sh[0], nullptr);

    // Fog: the map's corner, its height, the inverse taking the corner to the origin.
    dc::tVolumetricFogDensityMap fog{};
    // The map's size is a fraction of the world's scale. Along y it is 0.5 * 4 = 2 high, and
    // centred on y = 2 its corner lies at 2 - 1 = 1. Along x it is 2 wide, so the inverse scales
    // by 0.5.
    fog.Width = 1.0f, fog.Height = 0.5f, fog.Depth = 1.0f;
    fog.FlowMapPeriod = 4.0f;
    renFogDensityMapRecord fr{};
    renBuildFogDensityMapRecord(&fr, &fog, world, 0.25f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(fr.cornerHeight, 1.0f);
    EXPECT_FLOAT_EQ(fr.height, 2.0f);
    EXPECT_FLOAT_EQ(fr.worldToMap[0], 0.5f);
    EXPECT_FLOAT_EQ(fr.phase, 0.25f);
    fog.Width = 0.0f; // a flat map has no inverse: zeros, not infinities
    renBuildFogDensityMapRecord(&fr, &fog, world, 0.25f, nullptr, nullptr);
    EXPECT_EQ(fr.worldToMap[0], 0.0f);
    // The phase moves on by time over period and wraps at 1: 0.75 + 2 / 4 = 1.25 becomes 0.25.
    EXPECT_NEAR(renAdvanceFlowPhase(0.75f, 2.0f, 4.0f), 0.25f, 1e-6f);
    EXPECT_NEAR(renAdvanceFlowPhase(0.5f, 1.0f, 8.0f), 0.625f, 1e-6f);
    EXPECT_EQ(renAdvanceFlowPhase(0.5f, 1.0f, 0.0f), 0.5f) << "no period keeps the phase";

    // Mirror region: the position goes to the origin, +x to (1, 0, 0), +y to -y.
    float toBox[16];
    renMirrorRegionWorldToBox(toBox, world);
    // Multiplies the point as a row vector, with the translation in 12 to 14, and returns one
    // coordinate of the result.
    auto apply = [&](const float p[3], int lane) {
        return p[0] * toBox[lane] + p[1] * toBox[4 + lane] + p[2] * toBox[8 + lane] + toBox[12 + lane];
    };
    // The offsets of 2 along x and 4 along y are exactly the lengths of the matrix's axes, so the
    // results are of length 1.
    const float origin[3] = {1, 2, 3}, alongX[3] = {3, 2, 3}, alongY[3] = {1, 6, 3};
    EXPECT_NEAR(apply(origin, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(apply(alongX, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(apply(alongY, 1), -1.0f, 1e-6f);
}

// The registry's owners: an active or inactive context, no server behind it.
struct OwnerContext : svrContextBase {
    // The base is constructed before any member of this struct, so the parm it is given has to be
    // static to exist already.
    OwnerContext() : svrContextBase(&parm_) {}
    void UpdateClients(void*) override {}
    void Shutdown() override {}
    bool ActivateClient(svrClientList*) override { return false; }
    bool DeactivateClient(svrClientList*) override { return false; }
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}
    // Shared by all owners, which is harmless here as the tests only change stateFlags.
    static inline svrMultiClientParm parm_{};
};

// References hold the addresses of fields that are locals of a test. Clearing the list on both
// sides keeps a later resolve from writing into a field that is gone.
class RenLightReferences : public ::testing::Test {
protected:
    void SetUp() override {
        CustomTargetRegistry_Clear();
        renLightServer_ClearCrtReferences();
    }
    void TearDown() override {
        CustomTargetRegistry_Clear();
        renLightServer_ClearCrtReferences();
    }
};

TEST_F(RenLightReferences, NamesParseStrictly) {
    struct Row {
        const char* name;
        bool ok;
    };
    const Row rows[] = {
        {"CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA427", true},
        {"CRT_1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
        {"TEX_CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA427", false}, // the prefix only at position 0
        {"CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA42", false},
        {"CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA4277", false},
        {"CRT_1B4E28BA_2FA1-11D2-883F-0016D3CCA427", false},
        {"CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA4G7", false},
        {"CRT_", false},
        {"crt_1B4E28BA-2FA1-11D2-883F-0016D3CCA427", false},
    };
    for (const Row& r : rows) {
        // The nines show that a refused name leaves the output untouched and not half filled.
        Guid guid{9, 9, 9, 9};
        EXPECT_EQ(renParseCrtName(r.name, &guid), r.ok) << r.name;
        if (r.ok) {
            // The 32 hex digits are read from left to right, eight to a word, across the dashes:
            // 2FA1 and 11D2 make 0x2FA111D2.
            EXPECT_EQ(guid, (Guid{0x1B4E28BAu, 0x2FA111D2u, 0x883F0016u, 0xD3CCA427u})) << r.name;
        } else {
            EXPECT_EQ(guid, (Guid{9, 9, 9, 9})) << r.name;
        }
    }
    // An unparsable "CRT_" name is refused: nothing pending, the field null.
    const void* field = &rows;
    renLightServer_ResolveTextureName(&field, "CRT_nonsense");
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(renLightServer_CrtReferenceCount(), 0);
}

// Three conditions are added one at a time: the target is registered, its owner is active, and its
// colour target 0 is made. The field stays null until all three hold.
TEST_F(RenLightReferences, ResolveOnlyWhileTheTargetIsReady) {
    const Guid guid{0x1B4E28BAu, 0x2FA111D2u, 0x883F0016u, 0xD3CCA427u};
    const void* field = &guid;
    // Registers the field's address and sets the field to null, so it has to stay valid until the
    // reference is removed or cleared.
    renLightServer_ResolveTextureName(&field, "CRT_1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    ASSERT_EQ(renLightServer_CrtReferenceCount(), 1);
    EXPECT_EQ(field, nullptr);
    renLightServer_ResolveCrtReferences();
    EXPECT_EQ(field, nullptr) << "no target yet";

    OwnerContext owner;
    customRT::ClientParm target;
    ASSERT_EQ(CustomTargetRegistry_Add(guid, &target, &owner, 0), 0);
    renLightServer_ResolveCrtReferences();
    EXPECT_EQ(field, nullptr) << "owner inactive";
    owner.stateFlags |= kSvrStateActive;
    renLightServer_ResolveCrtReferences();
    EXPECT_EQ(field, nullptr) << "colour target 0 not made";
    // Bit 0 stands for colour target 0.
    target.madeMask = 1;
    renLightServer_ResolveCrtReferences();
    EXPECT_EQ(field, &target.textures[0].texture);
    // Resolving is not final. The reference stays in the list, and when the owner goes inactive
    // the next pass takes the texture away again.
    owner.stateFlags = 0;
    renLightServer_ResolveCrtReferences();
    EXPECT_EQ(field, nullptr) << "retried every frame";
    EXPECT_EQ(renLightServer_CrtReferenceCount(), 1);
    // The target is a local, so it has to leave the registry before the test returns.
    CustomTargetRegistry_RemoveTarget(&target);
}

TEST_F(RenLightReferences, CappedAndWithdrawnWithTheirClient) {
    struct Client {
        const void* textures[3];
    };
    Client clients[6] = {};
    // Six clients with three fields make 18 requests. Two are refused, so 16 fit, and those turned
    // away are the last two fields of the last client.
    for (int c = 0; c < 6; ++c)
        for (int t = 0; t < 3; ++t)
            renLightServer_AddCrtReference(Guid{uint32_t(c + 1), 0, 0, uint32_t(t)}, &clients[c].textures[t]);
    EXPECT_EQ(renLightServer_CrtReferenceCount(), kRenCrtReferenceCapacity);
    EXPECT_EQ(renLightServer_CrtReferencesRefused(), 2u);

    // Withdraws by address range: all three references whose fields lie inside this client go at
    // once.
    renLightServer_RemoveCrtReferencesIn(&clients[2], sizeof clients[2]);
    EXPECT_EQ(renLightServer_CrtReferenceCount(), kRenCrtReferenceCapacity - 3);
    renLightServer_RemoveCrtReference(&clients[0].textures[1]);
    EXPECT_EQ(renLightServer_CrtReferenceCount(), kRenCrtReferenceCapacity - 4);
    for (int32_t i = 0; i < renLightServer_CrtReferenceCount(); ++i) {
        const renCrtReference* r = renLightServer_CrtReferenceAt(i);
        EXPECT_FALSE(r->field >= &clients[2].textures[0] && r->field <= &clients[2].textures[2]);
        EXPECT_NE(r->field, &clients[0].textures[1]);
    }
    // Nothing resolves into the withdrawn fields.
    clients[2].textures[0] = &clients;
    renLightServer_ResolveCrtReferences();
    EXPECT_EQ(clients[2].textures[0], &clients);
    // An index past the end gives null.
    EXPECT_EQ(renLightServer_CrtReferenceAt(kRenCrtReferenceCapacity), nullptr);
}

} // namespace
