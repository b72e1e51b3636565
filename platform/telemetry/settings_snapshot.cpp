/*
 * Turns the live options into the rows of the telemetry settings table. Settings_Snapshot walks
 * the row ids in order; RowValue works out a number for each, and Settings_IsIndexed decides
 * whether that number is handed on as it is or first turned into text by Settings_ValueText. The
 * baseline and the comparison use the same walk, so both are computed alike. A row's number, its
 * text list and its entry in Settings_IsIndexed depend on each other and must change together.
 */
#include "platform/telemetry/settings_snapshot.h"

#include "platform/input/controller_layouts.h"
#include "platform/language/language_list.h"
#include "platform/options/options_record.h"
#include "platform/options/settings_names.h"
#include "platform/store/store.h"
#include "platform/telemetry/telemetry_events.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Null until Settings_SetServices is called, so row 20 reports 0 before that.
SettingsSnapshotServices g_snapshotServices{};

constexpr const char* kOutOfRange = "OutOfRange";

/// The snapshot names the first 20 built-in languages.
constexpr int32_t kSnapshotLanguageCount = 20;

const char* LanguageText(int32_t index) {
    // A negative index is replaced by the current text language, for the speech row 30 as well as
    // for the text row 29.
    if (index < 0) index = Language_GetText();
    const char* name = index < kSnapshotLanguageCount ? Language_BuiltInName(index) : nullptr;
    return name != nullptr ? name : kOutOfRange;
}

using namespace settings_names;

template <size_t N> const char* Pick(const char* const (&list)[N], int32_t index) {
    // The length comes from the array itself, so a longer list widens the accepted range without a
    // change here.
    return index >= 0 && static_cast<size_t>(index) < N ? list[index] : kOutOfRange;
}

// Settings files give floats of any size; these convert without undefined behaviour.
int32_t TruncSetting(float value) {
    // NaN is the one value unequal to itself and becomes 0. The upper limit is the largest float
    // below 2^31, so 1e20 becomes 2147483520.
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp(value, -2147483520.0f, 2147483520.0f));
}
int32_t HundredthsRounded(float value) {
    // Adding a half before truncation rounds values from zero up: 0.256 becomes 26.1 and then 26,
    // where truncation alone would give 25.
    return TruncSetting(value * 100.0f + 0.5f);
}

constexpr int32_t kSnapshotCustomPreset = 4;

/// The quality rows 68-74: the individual settings under the custom preset, else the preset's.
int32_t PresetQuality(const OptionsLive& o, int32_t id) {
    // Preset 3 shows the offsets: texture and filter give 4, model 2, shadow, reflection and
    // atmosphere 3, and occlusion is held at 2. Each result is an index into the list
    // Settings_ValueText uses for that row.
    const int32_t p = o.preset;
    const bool custom = p == kSnapshotCustomPreset;
    switch (id) {
    case 68:
        return custom ? o.textureQuality : p + 1;
    case 69:
        return custom ? o.modelQuality : (p == 2 || p == 3 ? p - 1 : 0);
    case 70:
        return custom ? o.filterQuality : p + 1;
    case 71:
        return custom ? o.shadowQuality : p;
    case 72:
        return custom ? o.reflectionQuality : p;
    case 73:
        // A true answer from the store overrides both the preset and the custom setting for this
        // row.
        return Store_UtilsQuery() ? 0 : (custom ? o.atmosphereQuality : p);
    default:
        return custom ? o.occlusionQuality : std::min(p, 2);
    }
}

/// The row's value: a value index for the indexed rows, else the plain value.
int32_t RowValue(const OptionsLive& o, int32_t id) {
    switch (id) {
    case 0:
        return HundredthsRounded(o.vibration);
    case 1:
        return o.layoutIds[0];
    case 2:
        return o.layoutIds[1];
    case 3:
        return o.quickTurn;
    case 4:
        return o.lockOnCamera;
    case 5:
        return o.tutorialMode;
    case 6:
        return o.repeatedButtonPress;
    case 7:
        return o.miniGameplaySkipped;
    case 8:
        return o.sprint;
    case 9:
        return o.autoSprint;
    case 10:
        return HundredthsRounded(o.autoSprintDelay);
    case 11:
        return o.aimToggle;
    case 12:
        return o.blockHold;
    case 13:
        return HundredthsRounded(o.blockHoldDelay);
    case 14:
        return o.autoTraverse;
    case 15:
        return o.stunGrab;
    case 16:
        return o.rageEnter;
    case 17:
        // In tenths: 0.5 gives 5, which Settings_ValueText places in its "Light" band of 3 to 5.
        return TruncSetting(o.subtitleBackground * 10.0f);
    case 18:
        return o.subtitleSpeaker;
    case 19:
        return TruncSetting(o.swayStrength * 10.0f);
    case 20:
        return g_snapshotServices.hdrAvailable != nullptr && g_snapshotServices.hdrAvailable() ? 1 : 0;
    case 21:
        return o.hdrWanted;
    case 22:
        return o.brightness;
    case 23:
        return TruncSetting(o.hdrBrightness);
    case 24:
        return static_cast<int32_t>(Settings_ContrastPercent());
    case 25:
        return TruncSetting(o.motionBlur * 10.0f);
    case 26:
        return TruncSetting(o.filmGrain * 100.0f);
    case 27:
        return 0;
    case 28:
        return o.render4K;
    case 29:
        return o.textLanguage;
    case 30:
        return o.speechLanguage;
    case 31:
        return o.subtitles;
    case 32:
        return o.hudMode;
    case 33:
        return o.hudCodes[0];
    case 34:
        return o.hudCodes[1];
    case 35:
        // Rows 35 to 37 read codes 4, 2 and 3, so the table's order differs from the record's
        // here.
        return o.hudCodes[4];
    case 36:
        return o.hudCodes[2];
    case 37:
        return o.hudCodes[3];
    case 38:
        return o.hudGameplayNotif;
    case 39:
    case 40:
    case 41:
    case 42:
        // Two runs of four rows share one array: rows 39 to 42 read steps 0 to 3, and rows 46 to
        // 49 below read steps 4 to 7.
        return o.speedSteps[id - 39];
    case 43:
        return o.precisionMouse;
    case 44:
        return o.cameraInvertHor;
    case 45:
        return o.cameraInvertVer;
    case 46:
    case 47:
    case 48:
    case 49:
        return o.speedSteps[id - 42];
    case 50:
        return o.aimAssist;
    case 51:
        return o.recenterOnAttack;
    case 52:
        return o.strafeAssist;
    case 53:
    case 54:
    case 55:
        return TruncSetting(o.soundParams[id - 53]);
    case 56:
        return 1;
    case 57:
        return o.borderless;
    case 58:
        return o.minimizeInBackground;
    case 59:
        return o.aspectRatio;
    case 60:
        return o.vsync;
    case 61:
        return o.tripleBuffering;
    case 62:
        // Turns the limit into a list index: 30 gives 1 and 60 gives 4.
        return o.fpsLimit / 10 - 2;
    case 63:
        // Index 0 means off, so the modes move up by one; row 65 works the same way.
        return o.dlssOn ? o.dlssMode + 1 : 0;
    case 64:
        return o.dlssSharpnessSet ? o.dlssSharpness : -1;
    // -1 keeps a sharpness that was not set apart from one set to 0.
    case 65:
        return o.fsrOn ? o.fsrMode + 1 : 0;
    case 66:
        // Steps of five counted from 45: 50 gives 1 and 100 gives 11.
        return o.renderScale / 5 - 9;
    case 67:
        return o.preset;
    default:
        return PresetQuality(o, id);
    }
}

} // namespace

void Settings_SetServices(const SettingsSnapshotServices& services) {
    g_snapshotServices = services;
}

bool Settings_IsIndexed(int32_t id) {
    // These are exactly the rows that have a case in Settings_ValueText. A row added here without
    // a case there would be reported as an empty text.
    return (id >= 1 && id <= 3) || id == 5 || id == 6 || id == 8 || (id >= 15 && id <= 18) || id == 29 ||
           id == 30 || id == 32 || id == 43 || (id >= 57 && id <= 63) || (id >= 65 && id <= 74);
}

const char* Settings_ValueText(int32_t id, int32_t index) {
    switch (id) {
    case 1:
    case 2: {
        const char* name = GetControllerLayoutName(id == 1 ? kCC_InteractEvade : kCC_Combat, index);
        return name != nullptr ? name : "";
    }
    case 3:
        // Rows written as comparisons fall back to one of their own texts, so an index of 7 gives
        // "DpadDown" here, while rows that go through Pick give "OutOfRange".
        return index == 1 ? "R1+R2" : index == 2 ? "L3" : "DpadDown";
    case 5:
        return index < 1 ? "All" : "Minimal";
    case 6:
        return index == 1 ? "Hold" : "Mash";
    case 8:
        return index == 1 ? "HoldEvade" : "ClickL3";
    case 15:
        return index == 1 ? "HoldInteract" : "ClickR3";
    case 16:
        return index == 1 ? "CrossCircle" : "L3R3";
    case 17:
        return index < 3 ? "None" : index < 6 ? "Light" : "Dark";
    case 18:
        return index == 1 ? "On" : "Off";
    case 29:
    case 30:
        return LanguageText(index);
    case 32:
        return index == 1 ? "Immersive" : index == 2 ? "Custom" : "Normal";
    case 43:
        return Pick(kMouseModes, index);
    case 57:
        return Pick(kDisplayModes, index);
    case 58:
    case 60:
    case 61:
        return Pick(kSwitches, index);
    case 59:
        // The upper side is caught before Pick sees it; a negative index still gives "OutOfRange".
        return index > 3 ? "Unknown" : Pick(kAspects, index);
    case 62:
        return Pick(kFpsLimits, index);
    case 63:
        return Pick(kDlssModes, index);
    case 65:
        return Pick(kFsrModes, index);
    case 66:
        return Pick(kRenderScales, index);
    case 67:
        return Pick(kPresets, index);
    case 68:
    case 70:
        return Pick(kTextureLevels, index);
    case 69:
        return Pick(kModelLevels, index);
    case 71:
    case 73:
        return Pick(kShadowLevels, index);
    case 72:
    case 74:
        return Pick(kReflectionLevels, index);
    default:
        return "";
    }
}

uint32_t Settings_ContrastPercent() {
    // The factor lifts results that fall just short of a whole number. A contrast of 1.8 leaves
    // 0.99999994 after the subtraction; scaled, it ends as 100, while unscaled it would truncate
    // to 99. The clamp keeps a negative base away from pow, which would return NaN.
    const float base = std::max((Options_Live().hdrContrast - 0.8f) * 1.0000001f, 0.0f);
    const float percent = std::pow(base, 1.3569155f) * 100.0f;
    // NaN fails the first test and a value too large for uint32_t fails the second; both give 0
    // instead of an undefined cast.
    return percent == percent && percent < 4294967040.0f ? static_cast<uint32_t>(percent) : 0u;
}

void Settings_SetValue(int32_t id, int32_t value, bool compare) {
    if (compare)
        TelemetrySettings_SetInt(id, value);
    else
        TelemetrySettings_StoreInt(id, value);
}

void Settings_SetValueText(int32_t id, int32_t index, bool compare) {
    const char* text = Settings_ValueText(id, index);
    if (compare)
        TelemetrySettings_SetText(id, text);
    else
        TelemetrySettings_StoreText(id, text);
}

void Settings_Snapshot(bool compare) {
    const OptionsLive& options = Options_Live();
    for (int32_t id = 0; id < kTelemetrySettingsRows; ++id) {
        const int32_t value = RowValue(options, id);
        // An indexed row passes on its text alone, so two indexes with the same text look equal to
        // a comparison: row 17 going from 3 to 5 stays "Light".
        if (Settings_IsIndexed(id))
            Settings_SetValueText(id, value, compare);
        else
            Settings_SetValue(id, value, compare);
    }
}

void Settings_SnapshotInitial() {
    Settings_Snapshot(false);
}

void Settings_SnapshotCompare() {
    Settings_Snapshot(true);
}
