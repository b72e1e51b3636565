// The value names of the display and graphics settings, by list index: settings.ini writes and
// matches them, the settings snapshot reports them.
#pragma once

namespace settings_names {

inline constexpr const char* kDisplayModes[] = {"Windowed", "Borderless"};
inline constexpr const char* kSwitches[] = {"Off", "On"};
inline constexpr const char* kAspects[] = {"Auto", "16:10", "16:9", "21:9"};
inline constexpr const char* kFpsLimits[] = {"Off", "30", "40",  "50",  "60", "70",
                                             "80",  "90", "100", "110", "120"};
inline constexpr const char* kDlssModes[] = {"Off",      "UltraPerformance", "Performance",
                                             "Balanced", "Quality",          "UltraQuality"};
inline constexpr const char* kFsrModes[] = {"Off", "Performance", "Balanced", "Quality", "UltraQuality"};
inline constexpr const char* kRenderScales[] = {"Off", "50", "55", "60", "65", "70",
                                                "75",  "80", "85", "90", "95", "100"};
inline constexpr const char* kPresets[] = {"Low", "Original", "High", "Ultra", "Custom"};
inline constexpr const char* kTextureLevels[] = {"Min", "Low", "Original", "High", "Ultra"};
inline constexpr const char* kModelLevels[] = {"Original", "High", "Ultra"};
inline constexpr const char* kShadowLevels[] = {"Low", "Original", "High", "Ultra"};
inline constexpr const char* kReflectionLevels[] = {"Disable", "Original", "High", "Ultra", "UltraPlus"};
inline constexpr const char* kMouseModes[] = {"Classic", "Precision"};
/// The built-in keyboard layouts; the first is the default.
inline constexpr const char* kKeyboardLayouts[] = {"en-US", "fr-FR", "de-DE", "el-GR", "cs-CZ"};

} // namespace settings_names
