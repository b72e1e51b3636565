// The settings snapshot: its conversions, the preset-driven quality rows, the value texts at
// their edges and the contrast transform.
#include "platform/telemetry/settings_snapshot.h"

#include "platform/language/language_list.h"
#include "platform/options/options_record.h"
#include "platform/store/store.h"
#include "platform/telemetry/telemetry_events.h"
#include "shim/store/local_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The live options and the telemetry table are global, so both are reset before and after each
// test to keep cases independent.
class SettingsSnapshot : public testing::Test {
protected:
    void SetUp() override {
        Options_Reset();
        TelemetryEvents_Reset();
    }
    void TearDown() override {
        Options_Reset();
        TelemetryEvents_Reset();
    }
    // Returns a std::string so that EXPECT_EQ compares characters, not pointers.
    static std::string Text(int32_t row) { return TelemetrySettings_Text(row); }
};

// The seven quality rows are consecutive, 68 to 74, which lets the preset test reach them as
// kTexture + i. Its text columns must keep that order.
constexpr int32_t kTexture = 68, kAmbientOcclusion = 74, kAtmospherics = 73;

TEST_F(SettingsSnapshot, ThePresetDrivesTheQualityRowsUnlessItIsCustom) {
    const struct {
        int32_t preset;
        const char* texts[7]; // texture, model, filter, shadows, reflections, atmospherics, occlusion
    } rows[] = {
        {0, {"Low", "Original", "Low", "Low", "Disable", "Low", "Disable"}},
        {1, {"Original", "Original", "Original", "Original", "Original", "Original", "Original"}},
        {2, {"High", "High", "High", "High", "High", "High", "High"}},
        {3, {"Ultra", "Ultra", "Ultra", "Ultra", "Ultra", "Ultra", "High"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.preset);
        Options_Live().preset = row.preset;
        Settings_SnapshotInitial();
        for (int32_t i = 0; i < 7; ++i)
            EXPECT_EQ(Text(kTexture + i), row.texts[i]) << TelemetrySettings_Name(kTexture + i);
    }
    OptionsLive& o = Options_Live();
    // With preset 4 the single quality fields count. Their numbers are not preset numbers: model
    // quality 2 reads "Ultra", whereas preset 2 gives "High".
    o.preset = 4;
    o.textureQuality = 0;
    o.modelQuality = 2;
    o.occlusionQuality = 4;
    Settings_SnapshotInitial();
    EXPECT_EQ(Text(67), "Custom");
    EXPECT_EQ(Text(kTexture), "Min");
    EXPECT_EQ(Text(kTexture + 1), "Ultra");
    EXPECT_EQ(Text(kAmbientOcclusion), "UltraPlus");

    // The store's device-mode answer puts atmospherics at 0.
    steam::LocalStoreConfig config;
    config.handheld = true;
    steam::UseLocalStore(config);
    Store_Construct();
    ASSERT_TRUE(Store_Start());
    // Preset 3 gave "Ultra" for atmospherics in the table above, so the "Low" expected here can
    // come only from the handheld answer. The store must be started before the snapshot is taken.
    o.preset = 3;
    Settings_SnapshotInitial();
    EXPECT_EQ(Text(kAtmospherics), "Low");
    // The fixture's TearDown does not touch the store, so the test takes it down itself.
    Store_Shutdown();
    Store_DestroyCallbacks();
    steam::UseNoStore();
}

TEST_F(SettingsSnapshot, ValuesConvertAsTheEventReportsThem) {
    OptionsLive& o = Options_Live();
    // Expected as 51: hundredths are rounded, as cutting off 50.6 would give 50.
    o.vibration = 0.506f;
    o.filmGrain = 0.3f;
    // Expected as 5: tenths are cut off, as rounding 5.5 would give 6.
    o.swayStrength = 0.55f;
    o.motionBlur = 1.0f;
    o.subtitleBackground = 0.65f;
    o.fpsLimit = 60;
    o.renderScale = 75;
    o.dlssOn = true;
    o.dlssMode = 3;
    // An unset sharpness leaves row 64 at -1 with an empty text, though the upscaler is on.
    o.dlssSharpnessSet = false;
    o.fsrOn = false;
    // The mode is set while the switch is off, to show that row 65 says "Off" whatever mode is
    // stored.
    o.fsrMode = 2;
    o.soundParams[1] = 128.0f;
    Settings_SnapshotInitial();
    const struct {
        int32_t row;
        int32_t value; // -1 for the rows reported by text
        const char* text;
    } rows[] = {
        {0, 51, ""},  {26, 30, ""},    {19, 5, ""},    {25, 10, ""},   {17, -1, "Dark"},
        {27, 0, ""},  {56, 1, ""},     {62, -1, "60"}, {66, -1, "75"}, {63, -1, "Quality"},
        {64, -1, ""}, {65, -1, "Off"}, {54, 128, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(TelemetrySettings_Name(row.row));
        EXPECT_EQ(TelemetrySettings_Int(row.row), row.value);
        EXPECT_EQ(Text(row.row), row.text);
    }
    o.dlssSharpnessSet = true;
    o.dlssSharpness = 35;
    // Far beyond what an int32_t holds. The converted number is not checked, just that the
    // comparison gets through and the other rows still arrive.
    o.vibration = 2.0e30f; // a settings file may say anything
    // Compares with the baseline stored by Settings_SnapshotInitial above, which is why that call
    // has to come first.
    Settings_SnapshotCompare();
    EXPECT_TRUE(TelemetrySettings_Changed());
    EXPECT_EQ(TelemetrySettings_Int(64), 35);
}

TEST_F(SettingsSnapshot, ValueTextsAtTheEdgesOfTheirLists) {
    // Index -1 and indexes past a list's end mostly give "OutOfRange", but row 59 has its own
    // "Unknown" at 4, and rows without a list, such as 0 and 1, give an empty text.
    const struct {
        int32_t id, index;
        const char* text;
    } rows[] = {
        {59, 3, "21:9"},
        {59, 4, "Unknown"},
        {59, -1, "OutOfRange"},
        {62, 11, "OutOfRange"},
        {62, 0, "Off"},
        {29, 19, "TURKISH"},
        {30, 20, "OutOfRange"},
        {29, 0, "JAPANESE"},
        {17, 2, "None"},
        {17, 5, "Light"},
        {17, 6, "Dark"},
        {3, 0, "DpadDown"},
        {3, 2, "L3"},
        {5, 0, "All"},
        {5, 7, "Minimal"},
        {32, 2, "Custom"},
        {43, 2, "OutOfRange"},
        {69, 3, "OutOfRange"},
        {1, 0, ""},
        {0, 3, ""},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(Settings_ValueText(row.id, row.index), row.text) << row.id << " " << row.index;
    // For the language row -1 is a valid request, unlike for row 59. The expected name depends on
    // the running language, so it cannot stand in the table.
    EXPECT_STREQ(Settings_ValueText(29, -1), Language_BuiltInName(Language_GetText()))
        << "the current text language";
}

TEST_F(SettingsSnapshot, ContrastIsAPowerOfItsDistanceAboveZeroPointEightWithTheBaseClampedAtZero) {
    const struct {
        float contrast;
        uint32_t percent;
    } rows[] = {{0.7f, 0}, {0.8f, 0}, {1.0f, 11}, {-1.0e30f, 0}};
    // At 1.0 the distance is 0.2, which would be 20 percent if linear; 11 shows the power at work.
    // Contrasts below 0.8 give a negative distance, and a negative base with a fractional exponent
    // yields NaN, so the clamp is what makes 0.7 and the huge negative value come out as 0.
    for (const auto& row : rows) {
        Options_Live().hdrContrast = row.contrast;
        EXPECT_EQ(Settings_ContrastPercent(), row.percent) << row.contrast;
    }
}

} // namespace
