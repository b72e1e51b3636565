/*
 * Limits and stores the display and graphics options, and derives from them the values that depend
 * on several settings. Nearly all state is in the live options record reached through
 * Options_Live; only the user's screen scale offset is kept here. Changes to the preset or a
 * quality end by refreshing the effective texture and filter levels held in that record. Display
 * modes work on a list the caller owns, which DisplayModes_Build must fill before the lookups read
 * it.
 */
#include "platform/options/display_settings.h"

#include "platform/options/options_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Kept outside the options record, so DisplaySettings_Reset clears this offset without touching
// the live options.
struct DisplayState {
    int32_t screenScaleUserOffset = 0;
};
DisplayState g_display;

// The names and the values below share one index, so an entry added to one table needs its partner
// in the other.
const char* const kAspectNames[kAspectRatioCount] = {"Auto", "16:10", "16:9", "21:9"};
const float kAspectValues[kAspectRatioCount] = {0.0f, 1.6f, 1.7777778f, 2.3333333f};

// Pairs the option's field with its highest level, so Quality_Set and Quality_GetStored need no
// switch of their own. The lowest level is 0 for every quality.
struct QualityRange {
    int32_t OptionsLive::*field;
    int32_t high;
};
QualityRange RangeOf(eQuality quality) {
    switch (quality) {
    case eQuality::kTexture: return {&OptionsLive::textureQuality, 4};
    case eQuality::kModel: return {&OptionsLive::modelQuality, 2};
    case eQuality::kFilter: return {&OptionsLive::filterQuality, 4};
    case eQuality::kShadow: return {&OptionsLive::shadowQuality, 3};
    case eQuality::kReflection: return {&OptionsLive::reflectionQuality, 4};
    case eQuality::kAtmosphere: return {&OptionsLive::atmosphereQuality, 3};
    case eQuality::kOcclusion: return {&OptionsLive::occlusionQuality, 2};
    }
    return {&OptionsLive::textureQuality, 4};
}

// Must run after any change to the preset or to the stored texture or filter level. Preset 2 gives
// level 3 for both, while Custom takes the stored levels.
void RefreshDerived(OptionsLive& o) {
    o.effectiveTexture = o.preset == kPresetCustom ? o.textureQuality : o.preset + 1;
    o.effectiveFilter = o.preset == kPresetCustom ? o.filterQuality : o.preset + 1;
}

} // namespace

int32_t DisplayModes_Build(int32_t monitorWidth, int32_t monitorHeight, const DisplayModeSize* offered,
                           int32_t offeredCount, DisplayModeList* out) {
    *out = DisplayModeList{};
    // A monitor height of 0 gives ratio 0 instead of a division by zero. Every mode is then taller
    // than the monitor, so the list stays empty.
    const double ratio = monitorHeight > 0 ? static_cast<double>(monitorWidth) / monitorHeight : 0.0;
    for (int32_t i = 0; i < offeredCount && out->count < kDisplayModeMax; ++i) {
        const DisplayModeSize mode = offered[i];
        if (mode.width <= 0 || mode.height <= 0 || mode.width > monitorWidth || mode.height > monitorHeight) continue;
        const double own = static_cast<double>(mode.width) / mode.height;
        // On a 2560 x 1440 monitor 1920 x 1080 has the same ratio and stays, while 1366 x 768 is
        // off by about 0.0009 and goes. From 2560 wide upwards the ratio no longer matters.
        if (std::fabs(own - ratio) > 0.0001 && mode.width < 2560) continue;
        bool seen = false;
        // Only the width is compared, so after 2560 x 1440 an offered 2560 x 1080 is skipped. The
        // system's order decides which height survives.
        for (int32_t k = 0; k < out->count; ++k) seen = seen || out->modes[k].width == mode.width;
        if (!seen) out->modes[out->count++] = mode;
    }
    // Sorting comes before labelling so that each label matches its mode, and it puts the largest
    // mode last, where DisplayModes_FindStored looks for its fallback.
    std::sort(out->modes, out->modes + out->count, [](const DisplayModeSize& a, const DisplayModeSize& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    for (int32_t k = 0; k < out->count; ++k)
        std::snprintf(out->labels[k], sizeof out->labels[k], "%d x %d", out->modes[k].width, out->modes[k].height);
    return out->count;
}

int32_t DisplayModes_FindCurrent(const DisplayModeList& list, int32_t width, int32_t height) {
    for (int32_t k = 0; k < list.count; ++k)
        if (list.modes[k].width == width && list.modes[k].height == height) return k;
    return -1;
}

int32_t DisplayModes_FindStored(const DisplayModeList& list, int32_t width, int32_t height) {
    int32_t found = list.count - 1; // the largest when none matches
    // The loop does not stop at a match, so a later one wins. With 1920 x 1080 and 2560 x 1440
    // listed, a stored 1920 x 1440 matches the first by width and the second by height, and gives
    // index 1.
    for (int32_t k = 0; k < list.count; ++k)
        if (list.modes[k].width == width || list.modes[k].height == height) found = k;
    return found;
}

const char* DisplayMode_GetLabel(const DisplayModeList& list, int32_t index) {
    if (index < 0 || index >= list.count) return "Unknown";
    return list.labels[index];
}

DisplayModeSize DisplayMode_Get(const DisplayModeList& list, int32_t index) {
    // Has to come first: with no modes the upper limit would be -1, and std::clamp is undefined
    // when the upper limit is below the lower.
    if (list.count == 0) return {0, 0};
    return list.modes[std::clamp(index, 0, list.count - 1)];
}

const char* AspectRatio_GetName(int32_t index) {
    return index >= 0 && index < kAspectRatioCount ? kAspectNames[index] : "Unknown";
}

float AspectRatio_GetValue(int32_t index) {
    return index >= 0 && index < kAspectRatioCount ? kAspectValues[index] : 1.0f;
}

void AspectRatio_SetIndex(int32_t index) {
    Options_Live().aspectRatio = std::clamp(index, 0, 4);
}

int32_t AspectRatio_GetIndex() {
    return Options_Live().aspectRatio;
}

// The stored qualities are limited but not replaced by the preset's levels, so choosing Custom
// later brings the user's own values back.
void GraphicsPreset_Set(int32_t preset) {
    OptionsLive& o = Options_Live();
    o.preset = std::clamp(preset, 0, kPresetCustom);
    o.textureQuality = std::clamp(o.textureQuality, 0, 4);
    o.filterQuality = std::clamp(o.filterQuality, 0, 4);
    o.modelQuality = std::clamp(o.modelQuality, 0, 2);
    RefreshDerived(o);
}

int32_t GraphicsPreset_Get() {
    return Options_Live().preset;
}

void Quality_Set(eQuality quality, int32_t value) {
    OptionsLive& o = Options_Live();
    const QualityRange range = RangeOf(quality);
    // The preset is left as it is, so under any preset but Custom the new value is stored without
    // changing what Quality_Effective returns.
    o.*range.field = std::clamp(value, 0, range.high);
    RefreshDerived(o);
}

int32_t Quality_GetStored(eQuality quality) {
    return Options_Live().*RangeOf(quality).field;
}

int32_t Quality_Effective(eQuality quality, bool atmosphereOff) {
    const OptionsLive& o = Options_Live();
    // Tested before the preset, so it overrides a stored atmosphere level under Custom as well.
    if (quality == eQuality::kAtmosphere && atmosphereOff) return 0;
    if (o.preset == kPresetCustom) return Quality_GetStored(quality);
    // Preset 0 gives texture 1, shadow 0 and model 0, since -1 is raised to 0. Preset 3 gives
    // texture 4, shadow 3, occlusion 2 and model 2.
    switch (quality) {
    case eQuality::kTexture:
    case eQuality::kFilter: return o.preset + 1;
    case eQuality::kShadow:
    case eQuality::kReflection:
    case eQuality::kAtmosphere: return o.preset;
    case eQuality::kOcclusion: return std::min(o.preset, 2);
    case eQuality::kModel: return std::clamp(o.preset - 1, 0, 2);
    }
    return 0;
}

void Brightness_Set(int32_t value) {
    Options_Live().brightness = std::clamp(value, 0, 100);
}

void ScreenOffset_Set(int32_t x, int32_t y) {
    Options_Live().screenOffsetX = std::clamp(x, 0, 100);
    Options_Live().screenOffsetY = std::clamp(y, 0, 100);
}

void ScreenScale_Set(int32_t percent) {
    // The wide limit only makes the value fit its byte. The 90 to 100 range is applied when
    // ScreenScale_GetEffective adds the offset.
    Options_Live().screenScale = static_cast<uint8_t>(std::clamp(percent, 0, 255));
}

void ScreenScale_SetUserOffset(int32_t percent) {
    g_display.screenScaleUserOffset = std::clamp(percent, -100, 100);
}

int32_t ScreenScale_GetUserOffset() {
    return g_display.screenScaleUserOffset;
}

int32_t ScreenScale_GetEffective() {
    // A scale of 100 with an offset of -5 gives 95; a scale of 85 without an offset gives 90.
    return std::clamp(Options_Live().screenScale + g_display.screenScaleUserOffset, 90, 100);
}

void ScreenScale_SetFromFraction(float x) {
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes
    // 0.85.
    if (!(x >= 0.85f)) x = 0.85f;
    if (x > 1.0f) x = 1.0f;
    ScreenScale_Set(static_cast<int32_t>(std::lround(x * 100.0f)));
}

SafeArea SafeArea_Get(int32_t displayWidth, int32_t displayHeight) {
    const OptionsLive& o = Options_Live();
    const int32_t s = ScreenScale_GetEffective();
    // Half of the unused share, one part for each side. At 90 percent this is 0.05, so a 1920 x
    // 1080 display gets margins of 96 + 32 = 128 and 54 + 16 = 70. At 100 percent only the fixed
    // 32 and 16 remain.
    const float edge = 0.5f - static_cast<float>(s) * 0.005f;
    SafeArea area{};
    area.marginX = static_cast<int32_t>(edge * static_cast<float>(displayWidth) + 32.0f);
    area.marginY = static_cast<int32_t>(edge * static_cast<float>(displayHeight) + 16.0f);
    area.scale = static_cast<float>(s) / 100.0f;
    // Maps 0..100 to -0.1..0.1, with 50 in the centre at 0.
    area.placement[0] = static_cast<float>(o.screenOffsetX) * 0.002f - 0.1f;
    area.placement[1] = static_cast<float>(o.screenOffsetY) * 0.002f - 0.1f;
    area.placement[2] = area.scale;
    area.placement[3] = area.scale;
    return area;
}

void FpsLimit_Set(int32_t fps) {
    OptionsLive& o = Options_Live();
    o.fpsLimit = fps;
    // A limit of 60 gives 16666 microseconds, the fraction being cut. The test for 30 also keeps
    // zero and negative limits away from the unsigned division.
    o.minFrameIntervalUs = fps >= 30 ? 1000000u / static_cast<uint32_t>(fps) : 0u;
}

int32_t Upscaling_GetMode(bool dlssActive, bool fsrActive, int32_t renderScale) {
    // The order decides when both flags are set: DLSS wins over FSR, and either one hides the
    // render scale.
    if (dlssActive) return 2;
    if (fsrActive) return 3;
    return renderScale >= 50 && renderScale < 100 ? 1 : 0;
}

void DisplaySettings_Reset() {
    g_display = DisplayState{};
}
