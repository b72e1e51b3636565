// The display and graphics settings as the options menu and the renderer see them: the display
// modes offered for the monitor showing the window, the aspect-ratio table, the graphics preset
// with its seven qualities and the effective values the preset gives them, the screen placement
// (safe area) and the upscaling mode. HDR and the frame-synchronised setting are the frame's
// (app/frame/frame_state.h). The values themselves are the options record's live values
// (Options_Live); these are their setters with the ranges, and the derived readings. Main thread.
//
//   DisplayModeList list;
//   DisplayModes_Build(2560, 1440, offered, offeredCount, &list);
//   Quality_Effective(eQuality::kTexture); // preset + 1 unless the preset is Custom
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kDisplayModeMax = 16;
constexpr int32_t kDisplayModeLabelSize = 32;
constexpr int32_t kAspectRatioCount = 4;
constexpr int32_t kPresetCustom = 4;

struct DisplayModeSize {
    int32_t width, height;
};
struct DisplayModeList {
    DisplayModeSize modes[kDisplayModeMax];
    char labels[kDisplayModeMax][kDisplayModeLabelSize];
    int32_t count;
    int32_t selected;
};
/// Keeps the offered modes (in the system's order) no larger than the monitor whose ratio is the
/// monitor's within 0.0001 or whose width is at least 2,560, the first of each width, at most 16;
/// sorts them by width then height and labels them "%d x %d". Returns the count; `selected` 0.
int32_t DisplayModes_Build(int32_t monitorWidth, int32_t monitorHeight, const DisplayModeSize* offered,
                           int32_t offeredCount, DisplayModeList* out);
/// The mode equal to the size, or -1.
int32_t DisplayModes_FindCurrent(const DisplayModeList& list, int32_t width, int32_t height);
/// The last mode with the stored width or height; the largest when none has either; -1 when empty.
int32_t DisplayModes_FindStored(const DisplayModeList& list, int32_t width, int32_t height);
/// "Unknown" past the list.
const char* DisplayMode_GetLabel(const DisplayModeList& list, int32_t index);
/// The index limited to the list; {0, 0} for an empty list.
DisplayModeSize DisplayMode_Get(const DisplayModeList& list, int32_t index);
constexpr uint64_t DisplayMode_Pack(uint32_t width, uint32_t height) {
    return static_cast<uint64_t>(height) << 32 | width;
}

/// "Auto" 0.0, "16:10" 1.6, "16:9" 1.7777778, "21:9" 2.3333333; past them "Unknown" and 1.0.
const char* AspectRatio_GetName(int32_t index);
float AspectRatio_GetValue(int32_t index);
/// Limited to 0..4.
void AspectRatio_SetIndex(int32_t index);
int32_t AspectRatio_GetIndex();

enum class eQuality : uint8_t { kTexture, kModel, kFilter, kShadow, kReflection, kAtmosphere, kOcclusion };
/// Limits the preset to 0..4 and the stored texture, filter and model values to their ranges,
/// and refreshes the derived texture and filter levels.
void GraphicsPreset_Set(int32_t preset);
int32_t GraphicsPreset_Get();
/// The stored value, limited to the quality's range.
void Quality_Set(eQuality quality, int32_t value);
int32_t Quality_GetStored(eQuality quality);
/// The stored value under the Custom preset; else the preset's level. Atmosphere reads 0 while
/// `atmosphereOff` (a handheld the store reports).
int32_t Quality_Effective(eQuality quality, bool atmosphereOff = false);

/// Brightness 0..100; screen offsets 0..100 (50 centred).
void Brightness_Set(int32_t value);
void ScreenOffset_Set(int32_t x, int32_t y);
/// Screen scale and the user's offset (limited to -100..100), in percent; their sum is limited
/// to 90..100 when read.
void ScreenScale_Set(int32_t percent);
void ScreenScale_SetUserOffset(int32_t percent);
int32_t ScreenScale_GetUserOffset();
/// The scale plus the user's offset, limited to 90..100: what the safe area uses.
int32_t ScreenScale_GetEffective();
/// x limited to 0.85..1.0, stored as x × 100 rounded.
void ScreenScale_SetFromFraction(float x);
struct SafeArea {
    int32_t marginX, marginY;
    float scale;
    float placement[4]; // offset X, offset Y, scale, scale
};
SafeArea SafeArea_Get(int32_t displayWidth, int32_t displayHeight);

/// FPS limit: the frame interval follows (0 below 30).
void FpsLimit_Set(int32_t fps);

/// 2 DLSS active, 3 FSR active, 1 render scale 50..99, else 0.
int32_t Upscaling_GetMode(bool dlssActive, bool fsrActive, int32_t renderScale);

/// Tests: the module's own state back to its start.
void DisplaySettings_Reset();
