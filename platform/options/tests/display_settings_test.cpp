/*
 * Checks the display and graphics rules by calling them directly, with no window or save file. The
 * mode tests build a DisplayModeList from offered sizes and look entries up in it. The quality,
 * screen and frame-rate tests set values in the process-wide options and read back the effective
 * result. Because those options outlive a test, the fixture resets them on both sides of each one.
 */
#include "platform/options/display_settings.h"
#include "platform/options/options_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Resets before a test as well as after it, so values left by another suite in the same process
// cannot shift a result.
struct DisplaySettingsTest : testing::Test {
    void SetUp() override {
        Options_Reset();
        DisplaySettings_Reset();
    }
    void TearDown() override {
        Options_Reset();
        DisplaySettings_Reset();
    }
};

// Turns a list into its labels in list order, so one vector comparison checks which modes were
// kept, their count and their order by width.
std::vector<std::string> Labels(const DisplayModeList& list) {
    std::vector<std::string> labels;
    for (int32_t k = 0; k < list.count; ++k) labels.push_back(DisplayMode_GetLabel(list, k));
    return labels;
}

TEST_F(DisplaySettingsTest, TheModeFilterKeepsFittingModesOfTheMonitorsRatio) {
    // On the 3440 x 1440 monitor, 2560 x 1080 takes the width 2560 and the later 2560 x 1440 is
    // dropped, since a width appears once. 1920 x 1080 is neither wide nor of the monitor's ratio.
    // Zero and negative sizes are dropped like ones that are too large.
    struct Case {
        const char* what;
        int32_t w, h;
        std::vector<DisplayModeSize> offered;
        std::vector<std::string> want;
    } cases[] = {
        {"other ratio and too large dropped", 2560, 1440,
         {{1920, 1080}, {1600, 900}, {1280, 1024}, {3840, 2160}, {2560, 1440}},
         {"1600 x 900", "1920 x 1080", "2560 x 1440"}},
        {"the matching ratio wins its width, later ones never replace it", 1920, 1200,
         {{1920, 1080}, {1920, 1200}, {1920, 1080}, {1680, 1050}},
         {"1680 x 1050", "1920 x 1200"}},
        {"wide modes enter whatever their ratio", 3440, 1440, {{2560, 1080}, {2560, 1440}, {3440, 1440}, {1920, 1080}},
         {"2560 x 1080", "3440 x 1440"}},
        {"nothing fits", 800, 600, {{1024, 768}, {0, 0}, {-5, 600}}, {}},
    };
    for (const Case& c : cases) {
        DisplayModeList list;
        DisplayModes_Build(c.w, c.h, c.offered.data(), static_cast<int32_t>(c.offered.size()), &list);
        EXPECT_EQ(c.want, Labels(list)) << c.what;
    }
    std::vector<DisplayModeSize> many;
    // Forty different widths, 640 to 1264, so no two modes merge and the limit alone shortens the
    // list.
    for (int32_t k = 0; k < 40; ++k) many.push_back({640 + 16 * k, (640 + 16 * k) * 9 / 16});
    DisplayModeList list;
    EXPECT_EQ(kDisplayModeMax, DisplayModes_Build(3840, 2160, many.data(), 40, &list));
    // In a full list, kDisplayModeMax is one past the last index, which must give a name and not a
    // read outside the list.
    EXPECT_STREQ("Unknown", DisplayMode_GetLabel(list, kDisplayModeMax));
}

TEST_F(DisplaySettingsTest, SelectionByCurrentOrStoredSize) {
    const DisplayModeSize offered[] = {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}};
    DisplayModeList list;
    DisplayModes_Build(2560, 1440, offered, 4, &list);
    EXPECT_EQ(2, DisplayModes_FindCurrent(list, 1920, 1080));
    EXPECT_EQ(-1, DisplayModes_FindCurrent(list, 1920, 1200));
    // The width decides alone: 1600 finds index 1 although no mode has the height 1.
    EXPECT_EQ(1, DisplayModes_FindStored(list, 1600, 1));
    EXPECT_EQ(3, DisplayModes_FindStored(list, 1, 1)); // the largest when none matches
    // An index past the end gives the last mode, here 2560 x 1440; in an empty list it gives a
    // zero size.
    EXPECT_EQ(2560, DisplayMode_Get(list, 99).width);
    DisplayModeList empty;
    DisplayModes_Build(100, 100, nullptr, 0, &empty);
    EXPECT_EQ(-1, DisplayModes_FindStored(empty, 1, 1));
    EXPECT_EQ(0, DisplayMode_Get(empty, 3).width);
    // The height goes in the upper 32 bits and the width in the lower: 1080 is 0x438 and 1920 is
    // 0x780.
    EXPECT_EQ(0x0000043800000780ull, DisplayMode_Pack(1920, 1080));
}

TEST_F(DisplaySettingsTest, PresetsGiveTheEffectiveQualities) {
    struct Case {
        int32_t preset;
        int32_t texture, model, filter, shadow, reflection, atmosphere, occlusion;
    } cases[] = {
        {0, 1, 0, 1, 0, 0, 0, 0},
        {1, 2, 0, 2, 1, 1, 1, 1},
        {3, 4, 2, 4, 3, 3, 3, 2},
        {4, 3, 1, 0, 2, 4, 3, 2}, // Custom: the stored values
    };
    // Three of the stored values are out of range and show up clamped in the Custom row: filter -4
    // becomes 0, reflection 9 becomes 4 and occlusion 5 becomes 2. The fixed presets ignore what
    // is stored here.
    Quality_Set(eQuality::kTexture, 3);
    Quality_Set(eQuality::kModel, 1);
    Quality_Set(eQuality::kFilter, -4);
    Quality_Set(eQuality::kShadow, 2);
    Quality_Set(eQuality::kReflection, 9);
    Quality_Set(eQuality::kAtmosphere, 3);
    Quality_Set(eQuality::kOcclusion, 5);
    for (const Case& c : cases) {
        GraphicsPreset_Set(c.preset);
        const int32_t got[] = {Quality_Effective(eQuality::kTexture),    Quality_Effective(eQuality::kModel),
                               Quality_Effective(eQuality::kFilter),     Quality_Effective(eQuality::kShadow),
                               Quality_Effective(eQuality::kReflection), Quality_Effective(eQuality::kAtmosphere),
                               Quality_Effective(eQuality::kOcclusion)};
        const int32_t want[] = {c.texture, c.model, c.filter, c.shadow, c.reflection, c.atmosphere, c.occlusion};
        EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(want))) << "preset " << c.preset;
        EXPECT_EQ(c.texture, Options_Live().effectiveTexture);
        // With the second argument true, atmosphere is 0 under every preset tried, Custom
        // included.
        EXPECT_EQ(0, Quality_Effective(eQuality::kAtmosphere, true));
    }
    GraphicsPreset_Set(12);
    EXPECT_EQ(kPresetCustom, GraphicsPreset_Get());
}

TEST_F(DisplaySettingsTest, SafeAreaAspectAndSmallRules) {
    // At 85 the horizontal margin is 96 + 32 = 128 and the vertical one 54 + 16 = 70. The fixed 32
    // and 16 remain at full scale, as the later marginX check shows.
    ScreenScale_Set(85);
    SafeArea area = SafeArea_Get(1920, 1080);
    EXPECT_EQ(static_cast<int32_t>(0.05f * 1920 + 32), area.marginX);
    EXPECT_EQ(static_cast<int32_t>(0.05f * 1080 + 16), area.marginY);
    EXPECT_FLOAT_EQ(0.9f, area.scale);
    EXPECT_NEAR(0.0f, area.placement[0], 1e-6f); // offset 50 is centred
    ScreenScale_SetFromFraction(2.0f);
    ScreenScale_SetUserOffset(20);
    EXPECT_FLOAT_EQ(1.0f, SafeArea_Get(1920, 1080).scale);
    EXPECT_EQ(32, SafeArea_Get(1920, 1080).marginX);

    EXPECT_STREQ("Unknown", AspectRatio_GetName(7));
    EXPECT_FLOAT_EQ(1.0f, AspectRatio_GetValue(7));
    EXPECT_FLOAT_EQ(1.7777778f, AspectRatio_GetValue(2));
    // The setter clamps to the last index, 4, whereas the lookups above accept index 7 and answer
    // with a fallback.
    AspectRatio_SetIndex(9);
    EXPECT_EQ(4, AspectRatio_GetIndex());

    // 25 is not one of the limits, so it means no limit and an interval of 0. For 60, 1000000 / 60
    // is cut to 16666 microseconds.
    FpsLimit_Set(25);
    EXPECT_EQ(0u, Options_Live().minFrameIntervalUs);
    FpsLimit_Set(60);
    EXPECT_EQ(16666u, Options_Live().minFrameIntervalUs);
    EXPECT_EQ(1, Upscaling_GetMode(false, false, 50));
    EXPECT_EQ(0, Upscaling_GetMode(false, false, 100));
    EXPECT_EQ(3, Upscaling_GetMode(false, true, 75));

}

} // namespace
