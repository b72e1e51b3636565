// LOD choice with its fall back to resident levels, the fades, the screen-size cull and the
// mip levels that draws request.
#include "render/ren/culling/ren_lod_select.h"
#include "render/ren/materials/ren_mip_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One index addresses lods and resident alike, so both vectors need the same length. The requests
// vector keeps every streaming request in call order, which lets a test check which levels were
// asked for and in what sequence.
struct FakeTable {
    std::vector<renLodInfo> lods;
    std::vector<bool> resident;
    std::vector<int32_t> requests;

    // The view keeps a raw pointer to this table, so the table must outlive it and stay where it
    // is while the view is in use.
    renLodTableView View() {
        renLodTableView v;
        v.lodCount = static_cast<int32_t>(lods.size());
        v.table = this;
        v.lod = [](const void* t, int32_t i) { return static_cast<const FakeTable*>(t)->lods[i]; };
        v.resident = [](const void* t, int32_t i) {
            return static_cast<bool>(static_cast<const FakeTable*>(t)->resident[i]);
        };
        // The callback receives a const pointer, yet has to log the request. Casting const away is
        // legal because the tables in these tests are not const objects. It answers with the
        // current residency, so asking for a level never makes it resident.
        v.requestStreaming = [](const void* t, int32_t i, float) {
            auto* self = const_cast<FakeTable*>(static_cast<const FakeTable*>(t));
            self->requests.push_back(i);
            return static_cast<bool>(self->resident[i]);
        };
        return v;
    }
};

// Runs one selection with the camera at the origin and the centre on the x axis, moved out by 1 so
// that the distance compared with the switch distances is the one passed in. The fade is handed
// back only when the caller gives a pointer.
int32_t Select(FakeTable& table, float distance, float* fade = nullptr, float bias = 0.0f) {
    const float camera[4] = {0, 0, 0, 1};
    const float centre[3] = {distance + 1.0f, 0, 0}; // the camera term takes 1 off
    float f, df;
    const int32_t lod = renSelectLod(table.View(), camera, centre, 1.0f, bias, &f, &df);
    if (fade != nullptr) *fade = f;
    return lod;
}

// Levels switch at 10, 20, 40 and 80, and a level still holds at exactly its own distance.
// Distance 30 is past 20 but not 40, so it picks level 2; with that missing, levels 1 and 3 are
// one step away each and the lower wins.
TEST(LodSelect, ChoosesBySwitchDistanceAndFallsBackToTheNearestResidentLevel) {
    struct Case {
        const char* name;
        std::vector<bool> resident;
        float distance;
        int32_t expected;
    } const cases[] = {
        {"near: LOD 0", {1, 1, 1, 1}, 5, 0},
        {"on the switch distance", {1, 1, 1, 1}, 10, 0},
        {"between", {1, 1, 1, 1}, 15, 1},
        {"past every switch: the last", {1, 1, 1, 1}, 1000, 3},
        {"missing: the lower first", {1, 0, 1, 1}, 15, 0},
        {"missing: one below and one above tie, the lower", {1, 1, 0, 1}, 30, 1},
        {"missing: only above", {0, 0, 0, 1}, 5, 3},
        {"nothing resident: nothing drawn", {0, 0, 0, 0}, 15, -1},
    };
    for (const Case& c : cases) {
        // Each entry is the switch distance, the part count and the fade flags. A new table per
        // case keeps the requests of one case out of the next.
        FakeTable table{{{10, 2, 0}, {20, 2, 0}, {40, 2, 0}, {80, 2, 0}}, c.resident, {}};
        EXPECT_EQ(Select(table, c.distance), c.expected) << c.name;
    }
    FakeTable gaps{{{10, 2, 0}, {20, 2, 0}, {40, 2, 0}, {80, 2, 0}}, {1, 0, 1, 1}, {}};
    EXPECT_EQ(Select(gaps, 15), 0);
    EXPECT_EQ(gaps.requests, (std::vector<int32_t>{1, 0}))
        << "the missing level asked for, then the fallback";

    FakeTable single{{{10, 1, 0}}, {1}, {}};
    EXPECT_EQ(Select(single, 500), 0) << "one LOD: LOD 0 at any distance";
    single.resident = {0};
    EXPECT_EQ(Select(single, 5), -1) << "and nothing while it is not resident";

    // Distance 15 picks level 1, whose part count is 0. The answer is -1 although level 0 is
    // resident: the fallback covers missing levels, not empty ones.
    FakeTable empty{{{10, 2, 0}, {20, 0, 0}}, {1, 1}, {}};
    EXPECT_EQ(Select(empty, 15), -1) << "a LOD with no parts draws nothing";

    // 55 less 50 leaves 5, which is under the first switch at 10. Without the bias, 55 is past
    // both switches and level 1 would be chosen.
    FakeTable biased{{{10, 2, 0}, {20, 2, 0}}, {1, 1}, {}};
    EXPECT_EQ(Select(biased, 55, nullptr, renLodQualityBias(2, 0)), 0) << "quality 2 takes 50 off";
    EXPECT_EQ(renLodQualityBias(3, 0), 150.0f);
    EXPECT_EQ(renLodQualityBias(4, 7), 150.0f) << "custom index capped at 2";
}

TEST(LodSelect, CrossFadesAreQuantisedAndNeedTheNextLevel) {
    // Switch at 10: the fade starts at 8 and reaches 1 at 10.
    FakeTable table{{{10, 2, kRenLodCrossFade}, {20, 2, 0}}, {1, 1}, {}};
    float fade = -1;
    EXPECT_EQ(Select(table, 7.9f, &fade), 0);
    EXPECT_EQ(fade, 0.0f);
    EXPECT_EQ(Select(table, 9.0f, &fade), 0);
    EXPECT_FLOAT_EQ(fade, 0.5f);
    // This distance gives a raw fade of 0.4/127, about 0.003, which has to come back as exactly 0.
    EXPECT_EQ(Select(table, 8.0f + 2.0f / 127.0f * 0.4f, &fade), 0);
    EXPECT_EQ(fade, 0.0f) << "below half a 1/127 step";
    table.resident[1] = false;
    EXPECT_EQ(Select(table, 9.0f, &fade), 0);
    EXPECT_EQ(fade, 0.0f) << "no cross-fade into a level that is not resident";

    // Distance 19 is past the switch at 10, so level 1 is chosen, and it lies halfway through the
    // window before 20. The window is 2 units wide here as it is before 10, so it does not grow
    // with the switch distance.
    FakeTable last{{{10, 2, 0}, {20, 2, kRenLodFadeOut}}, {1, 1}, {}};
    EXPECT_EQ(Select(last, 19.0f, &fade), 1);
    EXPECT_FLOAT_EQ(fade, 0.5f) << "the last LOD fades out between 18 and 20";
}

// Distance decides before direction: from index 2, the flag at 3 is one step away and beats the
// one at 0, two steps away. Only on a tie, as between 1 and 3 below, does the lower index win.
TEST(LodSelect, NearestFlaggedSearchesDownThenUp) {
    const uint8_t flags[] = {1, 0, 0, 1, 0};
    EXPECT_EQ(renNearestFlagged(flags, 2, 5), 3);
    EXPECT_EQ(renNearestFlagged(flags, 1, 5), 0);
    const uint8_t tie[] = {0, 1, 0, 1};
    EXPECT_EQ(renNearestFlagged(tie, 2, 4), 1);
    const uint8_t none[] = {0, 0};
    EXPECT_EQ(renNearestFlagged(none, 0, 2), -1);
}

TEST(LodSelect, ScreenSizeCullsSmallFarSpheres) {
    const Mat44 view = Mat44_Identity();
    const float far[4] = {0, 0, -30, 1};  // d = 29, 1/29 < 0.05
    const float near[4] = {0, 0, -20, 1}; // d = 19 is not above 25
    const float large[4] = {0, 0, -30, 2};
    EXPECT_FALSE(renScreenSizeVisible(far, true, view));
    EXPECT_TRUE(renScreenSizeVisible(near, true, view));
    EXPECT_TRUE(renScreenSizeVisible(large, true, view)) << "2/28 is not below 0.05";
    EXPECT_TRUE(renScreenSizeVisible(far, false, view));
    // This is the accepted combination. The next three calls each change one argument of it and
    // are refused; the last changes both the second and the third.
    EXPECT_TRUE(renScreenSizeTestApplies(false, 1, 0x8));
    EXPECT_FALSE(renScreenSizeTestApplies(false, -1, 0x8));
    EXPECT_FALSE(renScreenSizeTestApplies(true, 1, 0x8));
    EXPECT_FALSE(renScreenSizeTestApplies(false, 4, 0x8));
    EXPECT_FALSE(renScreenSizeTestApplies(false, 2, 0x4));
}

// From 1 upwards the level is the base-2 logarithm rounded up, plus 1: 5 gives 3 + 1 = 4, and 8
// gives 4 as well. Zero is a case of its own and gives 2.
TEST(MipRequests, LevelsAndScales) {
    const struct {
        uint32_t n;
        uint8_t level;
    } levels[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {1u << 20, 21}};
    for (const auto& c : levels) EXPECT_EQ(renMipLevel(c.n), c.level) << c.n;

    // The conversion saturates instead of overflowing: negative and NaN input give 0, huge input
    // gives the largest signed 32-bit value, and the rest is truncated.
    EXPECT_EQ(renMipQuotient(-3.0f), 0u);
    EXPECT_EQ(renMipQuotient(__builtin_nanf("")), 0u);
    EXPECT_EQ(renMipQuotient(1e30f), 2147483647u);
    EXPECT_EQ(renMipQuotient(7.9f), 7u);

    const float unit[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float scale = renInvMaxScale(unit);
    uint32_t bits;
    std::memcpy(&bits, &scale, sizeof bits);
    // The pattern is about 0.953, not 1, so the result is an approximation, and an exact match
    // fails on any change to its rounding. The same relative error at 0.5 gives about 0.476,
    // within the 0.03 allowed below.
    EXPECT_EQ(bits, 0x3F73E79Fu);
    const float doubled[3][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};
    EXPECT_NEAR(renInvMaxScale(doubled), 0.5f, 0.03f) << "the longest axis counts";

    // 1920 pixels, densities 1, 2, 4, 8 at distance 100: 19, 9, 4 and 2 pixels.
    const float densities[4] = {1, 2, 4, 8};
    // Four entries answer the four densities; the fifth equals the first in each call here. 19
    // pixels give level 6 and 9 give level 5, by the rule checked above.
    uint8_t got[5];
    renMipLevelsForDistance(densities, 100.0f, 1.0f, 1920.0f, got);
    const uint8_t expected[5] = {6, 5, 3, 2, 6};
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(got[k], expected[k]) << k;
    renMipLevelsForDistance(densities, 0.0f, 1.0f, 1920.0f, got);
    // 32 is the level of the saturated quotient 2147483647: 31 + 1.
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(got[k], 32) << "a zero distance is as near as can be";
    renMipLevelsForDistance(densities, 1e9f, 1.0f, 1920.0f, got);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(got[k], 2) << "farther than a pixel";
}

} // namespace
