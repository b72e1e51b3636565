// The decals' frame bookkeeping: ages and fades over frames, eviction of the farthest, overlap
// by category, the record limit, angle terms, masks, keys, constants and the material rule.
#include "render/ren/scene/ren_decals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

Mat44 Box(float x, float y, float z, float size = 1.5f) {
    return Mat44_FromRows(Vec4_Set(size, 0, 0, 0), Vec4_Set(0, size, 0, 0), Vec4_Set(0, 0, size, 0),
                          Vec4_Set(x, y, z, 1));
}

// Sets the timed fields and leaves the rest at the struct's defaults. The box lies on the x axis,
// so with the camera at the origin x is also the decal's distance from it.
renDecalState Timed(float lifetime, float fade, float x = 0.0f) {
    renDecalState d;
    d.world = Box(x, 0, 0);
    d.timed = 1;
    d.age = 0.0f;
    d.lifetime = lifetime;
    d.fade = fade;
    d.category = 1;
    return d;
}

const float kCamera[3] = {0, 0, 0};

class RenDecals : public testing::Test {
protected:
    void SetUp() override {
        // Two empty frames forget what earlier tests counted.
        for (int i = 0; i < 2; ++i) {
            renDecalFrame_Begin(kCamera);
            renDecalFrame_End();
        }
    }
};

TEST_F(RenDecals, TimedDecalFadesAfterItsLifetimeAndExpires) {
    renDecalState d = Timed(2.0f, 1.0f);
    struct Step {
        float dt;
        eRenDecalUpdate result;
        float opacity;
    };
    // Traced with lifetime 2 and fade 1: the age goes 1.5, 2.5, 3.0. The first is within the
    // lifetime, the second is 0.5 into the fade and leaves 1 - 0.5, and the third reaches lifetime
    // + fade and expires.
    const Step steps[] = {{1.5f, eRenDecalUpdate::kDrawn, 1.0f},
                          {1.0f, eRenDecalUpdate::kDrawn, 0.5f},
                          {0.5f, eRenDecalUpdate::kExpired, 0.0f}};
    for (const Step& s : steps) {
        renDecalFrame_Begin(kCamera);
        EXPECT_EQ(renDecalFrame_Update(&d, s.dt, false, false), s.result) << d.age;
        // Each frame starts its records afresh, so the one decal drawn is record 0 every time. The
        // expired step's opacity is not compared.
        if (s.result == eRenDecalUpdate::kDrawn) EXPECT_FLOAT_EQ(renDecal_GetRecord(0)->opacity, s.opacity);
        renDecalFrame_End();
    }
    // Paused: no ageing; untimed decals draw at their data opacity.
    renDecalState still = Timed(2.0f, 1.0f);
    renDecalFrame_Begin(kCamera);
    // Five seconds would be past lifetime + fade, so an age still at 0 shows that the pause flag
    // held it. This decal takes record 0, which is why the next one is read from record 1.
    renDecalFrame_Update(&still, 5.0f, true, false);
    EXPECT_EQ(still.age, 0.0f);
    renDecalState placed;
    placed.world = Box(0, 0, 0);
    placed.opacity = 0.25f;
    EXPECT_EQ(renDecalFrame_Update(&placed, 1.0f, false, false), eRenDecalUpdate::kDrawn);
    EXPECT_FLOAT_EQ(renDecal_GetRecord(1)->opacity, 0.25f);
    // An opacity of zero is reported as hidden instead of taking up a record.
    placed.opacity = 0.0f;
    EXPECT_EQ(renDecalFrame_Update(&placed, 1.0f, false, false), eRenDecalUpdate::kHidden);
    renDecalFrame_End();
}

TEST_F(RenDecals, TheNinetySixthNotFadingDecalEvictsTheFourFarthestNextFrame) {
    std::vector<renDecalState> decals;
    // The index is the distance, so the last decals in the vector are the farthest. With a
    // lifetime of 100 and steps of 0.1, four frames cannot age one out: an age at or past the
    // lifetime can come from eviction alone.
    for (int i = 0; i < kRenDecalEvictionCount; ++i) decals.push_back(Timed(100.0f, 1.0f, float(i)));
    // Updates in vector order, so record i belongs to decals[i] as long as all of them are drawn.
    const auto frame = [&] {
        renDecalFrame_Begin(kCamera);
        for (renDecalState& d : decals) renDecalFrame_Update(&d, 0.1f, false, false);
        renDecalFrame_End();
    };
    frame();
    EXPECT_EQ(renDecal_NotFadingCount(), kRenDecalEvictionCount);
    EXPECT_FALSE(renDecal_EvictionOn()) << "counted this frame, evicting from the next";
    frame();
    EXPECT_TRUE(renDecal_EvictionOn());
    // An evicted decal is not dropped at once: its age is moved to the end of its lifetime, and it
    // then goes through the ordinary fade.
    for (int i = 0; i < kRenDecalEvictionCount; ++i) {
        const bool farthest = i >= kRenDecalEvictionCount - kRenDecalCandidates;
        EXPECT_EQ(decals[i].age >= decals[i].lifetime, farthest) << i;
    }
    // The evicted decals age 0.1 further here, which takes them into their fade of 1. They still
    // have records, with less than full opacity, but no longer count as not fading.
    frame();
    EXPECT_EQ(renDecal_NotFadingCount(), kRenDecalEvictionCount - kRenDecalCandidates);
    EXPECT_LT(renDecal_GetRecord(kRenDecalEvictionCount - 1)->opacity, 1.0f) << "fading";
    frame();
    EXPECT_FALSE(renDecal_EvictionOn()) << "95 not fading: no more eviction";
}

TEST_F(RenDecals, OverlapByCategoryAndZeroAgainstEvery) {
    renDecalState placed = Timed(10.0f, 1.0f);
    placed.category = 3;
    // The placed decal must be updated first, as the placement queries compare against what this
    // frame has recorded.
    renDecalFrame_Begin(kCamera);
    renDecalFrame_Update(&placed, 0.0f, false, false);
    struct Case {
        float x;
        int32_t category;
        bool can;
    };
    // The limit is 0.75 of the summed half sizes, 1.125 for two default boxes. The rows at
    // distance 1.0 are inside it, so there the category alone decides.
    const Case cases[] = {
        {1.0f, 3, false}, // 1.0 < 0.75 x (0.75 + 0.75)
        {1.2f, 3, true},  // past 1.125
        {1.0f, 2, true},  // another category
        {1.0f, 0, false}, // category 0 meets every category
        {1.0f, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renDecal_CanPlace(Box(c.x, 0, 0), c.category), c.can) << c.x << " " << c.category;
    renDecalFrame_End();
}

TEST_F(RenDecals, RecordsStopAtTheLimitAndAreCounted) {
    renDecalState d;
    d.world = Box(0, 0, 0);
    renDecalFrame_Begin(kCamera);
    // The refusal counter runs on across frames and tests, so the test compares the difference and
    // not the value.
    const uint32_t before = renDecal_RefusedRecords();
    // One state may be updated repeatedly in a frame; each call adds its own record, which fills
    // the table without needing that many decals.
    for (int i = 0; i < kRenDecalRecords; ++i)
        ASSERT_EQ(renDecalFrame_Update(&d, 0, false, false), eRenDecalUpdate::kDrawn);
    EXPECT_EQ(renDecalFrame_Update(&d, 0, false, false), eRenDecalUpdate::kRefused);
    EXPECT_EQ(renDecal_GetRecordCount(), kRenDecalRecords);
    EXPECT_EQ(renDecal_RefusedRecords(), before + 1);
    EXPECT_EQ(renDecal_GetRecord(kRenDecalRecords), nullptr);
    EXPECT_EQ(renDecalFrame_Update(&d, 0, false, true), eRenDecalUpdate::kHidden) << "hidden before full";
    renDecalFrame_End();
}

TEST(RenDecalTerms, AnglesMasksAndKeys) {
    float cosine, scale;
    // With a second angle of 0 the inner and outer cosines coincide and their difference cannot be
    // divided by, so a fixed scale is returned. With 0 and 60 the cosine is cos 60 = 0.5.
    renDecal_AngleTerms(30.0f, 0.0f, &cosine, &scale);
    EXPECT_EQ(scale, kRenDecalEqualAngleScale);
    renDecal_AngleTerms(0.0f, 60.0f, &cosine, &scale);
    EXPECT_NEAR(cosine, 0.5f, 1e-6f);
    EXPECT_NEAR(scale, 2.0f, 1e-5f) << "inner clamps at 0: 1 / (1 - 0.5)";

    renDecalRecord r{};
    struct Mask {
        uint8_t type, projection, wide, target;
        uint32_t typeMask, projectionMask;
    };
    // Type 0 gives 1, type 1 gives 4 and type 2 nothing. The wide pass moves the projection bits
    // from 128 and 256 to 512 and 1024. A custom target other than 255 replaces the type's bit:
    // target 3 gives 256 << 3 = 2048.
    const Mask masks[] = {{0, 0, 0, 255, 1, 128},  {1, 1, 0, 255, 4, 256}, {0, 0, 1, 255, 1, 512},
                          {1, 1, 1, 255, 4, 1024}, {2, 2, 0, 255, 0, 0},   {1, 0, 0, 3, 256u << 3, 128}};
    for (const Mask& m : masks) {
        r.type = m.type;
        r.projection = m.projection;
        r.widePass = m.wide;
        r.customTarget = m.target;
        EXPECT_EQ(renDecal_TypeMask(r), m.typeMask);
        EXPECT_EQ(renDecal_ProjectionMask(r), m.projectionMask);
    }

    r.layer = 20; // held to 15
    r.materialSort = ~uint64_t{0};
    // The key packs, from the top, the first argument from bit 54, two bits at 52, five at 47, ten
    // index bits at 37 and 37 material bits. The record still holds the last mask row's type and
    // projection, with which the two bits at 52 read 1.
    const uint64_t key = renDecal_SortKey(3, r, 1025);
    EXPECT_EQ(key >> 54, 3u);
    EXPECT_EQ((key >> 52) & 3u, 1u);
    EXPECT_EQ((key >> 47) & 31u, 15u);
    EXPECT_EQ((key >> 37) & 1023u, 1u) << "the index's low ten bits";
    // The material sort value is all ones, so this and the checks above show that it is cut to 37
    // bits and does not spill into the index.
    EXPECT_EQ(key & ((uint64_t{1} << 37) - 1), (uint64_t{1} << 37) - 1);
    // Timed sets the bit above the four layer bits: 16 + 15 = 31.
    r.timed = 1;
    EXPECT_EQ((renDecal_SortKey(3, r, 0) >> 47) & 31u, 31u);
}

TEST(RenDecalTerms, FlagFieldsTouchOnlyTheirBits) {
    const uint32_t word = 0xFFFFFFFFu;
    // In the first row bits 6-7 come from the first argument (0x40) and the rest from the second,
    // whose own 0x80 is dropped. Replacing bits 22-24 of all ones with 2 clears 0x1C00000, then
    // sets 2 << 22 = 0x800000.
    const struct {
        const char* what;
        uint32_t got, want;
    } rows[] = {
        {"replace all but 6-7", renDecalFlags_ReplaceAllBut6And7(0x40u, 0x12345680u), 0x12345640u},
        {"replace all but 6-7 from ones", renDecalFlags_ReplaceAllBut6And7(word, 0), 0xC0u},
        {"keep 6-7", renDecalFlags_Keep6And7(word), 0xC0u},
        {"keep 8-15", renDecalFlags_Keep8To15(0x12345678u), 0x5600u},
        {"set 13", renDecalFlags_SetBit13(0x1u), 0x2001u},
        {"replace 22-24", renDecalFlags_SetBits22To24(word, 2), 0xFEBFFFFFu},
        {"replace 22-24, field cut to 3 bits", renDecalFlags_SetBits22To24(0, 0xFu), 0x1C00000u},
        {"read 22-24", renDecalFlags_Bits22To24(0x01400000u), 5u},
    };
    for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}

TEST(RenDecalTerms, ConstantsTextureLevelsAndMaterialLifetime) {
    renDecalRecord r{};
    r.world = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 4, 0, 0), Vec4_Set(0, 0, 8, 0),
                             Vec4_Set(1, 2, 3, 1));
    r.opacity = 0.5f;
    r.angleCosine = 0.25f;
    r.angleScale = 4.0f;
    uint8_t block[kRenDecalConstantBytes];
    renDecal_Constants(r, block);
    float f[37];
    // The block starts with 37 floats: the transposed world matrix at 0, its transposed inverse at
    // 16, then opacity, angle cosine, angle scale and two zeros. Entry 19 is the inverse's x
    // offset, -1 / 2.
    std::memcpy(f, block, sizeof f);
    EXPECT_EQ(f[3], 1.0f) << "row 0 of the transpose ends in the centre's x";
    EXPECT_EQ(f[7], 2.0f);
    EXPECT_FLOAT_EQ(f[16], 0.5f) << "the inverse scales x by 1 / 2";
    EXPECT_FLOAT_EQ(f[19], -0.5f);
    EXPECT_EQ(f[32], 0.5f);
    EXPECT_EQ(f[33], 0.25f);
    EXPECT_EQ(f[34], 4.0f);
    EXPECT_EQ(f[35], 0.0f);
    EXPECT_EQ(f[36], 0.0f);
    static_assert(kRenDecalCommandBytes == 24 + kRenDecalConstantBytes);
    static_assert(kRenDecalCommandAllocation % 16 == 0 &&
                  kRenDecalCommandAllocation >= kRenDecalCommandBytes);

    struct Level {
        float k, d, w, a, b;
        int32_t level;
    };
    // The level is floor(log2(2n - 1)) + 1 for the larger quotients: n = 1024 gives 2047, so 10 +
    // 1 = 11. At the held maximum, 2n - 1 is just below 2^32, which gives 31 + 1 = 32.
    const Level levels[] = {
        {1024, 10, 1, 1, 1, 8},    // n = 1024 / 9 = 113: floor(log2 225) + 1
        {1024, 0.5f, 1, 1, 1, 11}, // e = 0, max(e, a) = 1: n = 1024
        {1, 100, 1, 1, 1, 2},      // n = 0
        {1024, 10, 1, 1, 0, 32},   // b = 0: the quotient is held to 2^31 - 1
        {1e30f, 1, 1, 1e-30f, 1e-30f, 32},
    };
    for (const Level& l : levels)
        EXPECT_EQ(renDecal_TextureLevel(l.k, l.d, l.w, l.a, l.b), l.level) << l.k << " " << l.b;

    // The material is released when all four conditions are false; each following line turns one
    // on and expects that to be enough to keep it.
    EXPECT_TRUE(renDecal_ReleasesMaterial(false, false, false, false));
    EXPECT_FALSE(renDecal_ReleasesMaterial(false, false, true, false)) << "a shared instance stays";
    EXPECT_FALSE(renDecal_ReleasesMaterial(false, false, false, true)) << "a kept instance stays";
    EXPECT_FALSE(renDecal_ReleasesMaterial(false, true, false, false)) << "the owner object's";
    EXPECT_FALSE(renDecal_ReleasesMaterial(true, false, false, false)) << "not the decal's own";
    EXPECT_EQ(renDecal_GetWriteMask(), 1911u);
}

} // namespace
