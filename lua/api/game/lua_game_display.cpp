/*
 * Script calls here read and write picture options in the live options record, one slope value
 * held in this module, and the music bus volume. Setters that take an argument check it first, so
 * a wrong type raises before anything is stored. Contrast goes through a pair of exported
 * conversion functions, and film grain is scaled between percent and 0..1. LuaGameDisplay_Rows
 * hands the function table to the code that builds the "game" library.
 */
#include "lua/api/game/lua_game_display.h"

#include "core/text/string_hash.h"
#include "lua/lua_api.h"
#include "platform/options/options_record.h"
#include "sound/global_controls.h"

#include <algorithm>
#include <cmath>

namespace {

// The set and get exponents are each other's inverse, so a setting reads back.
constexpr double kContrastSetExponent = 0.7369656;
constexpr double kContrastGetExponent = 1.3569155;
constexpr double kContrastGetScale = 1.0000001;

constinit float g_displayHdrSlope = kHdrSlopeInitial;

// NaN and negatives become 0 before any power or clamp sees them.
double DisplayNonNegative(double x) {
    return x > 0.0 ? x : 0.0;
}

int SetHDRContrast(lua_State* L) {
    Options_Live().hdrContrast = GameDisplay_ContrastFromSetting(luaL_checknumber(L, 1));
    return 0;
}
int GetHDRContrast(lua_State* L) {
    lua_pushnumber(L, GameDisplay_SettingFromContrast(Options_Live().hdrContrast));
    return 1;
}
int SetHDRShoulder(lua_State* L) {
    Options_Live().hdrShoulder = static_cast<float>(luaL_checknumber(L, 1));
    return 0;
}
int GetHDRShoulder(lua_State* L) {
    lua_pushnumber(L, Options_Live().hdrShoulder);
    return 1;
}
int SetHDRSlope(lua_State* L) {
    g_displayHdrSlope = static_cast<float>(luaL_checknumber(L, 1));
    return 0;
}
int GetHDRSlope(lua_State* L) {
    lua_pushnumber(L, g_displayHdrSlope);
    return 1;
}
int SetFilmGrainScale(lua_State* L) {
    // 25 is stored as 0.25, 150 as 1.0 and -5 as 0.
    const double scale = DisplayNonNegative(luaL_checknumber(L, 1) * 0.01);
    Options_Live().filmGrain = static_cast<float>(std::min(scale, 1.0));
    return 0;
}
int GetFilmGrainScale(lua_State* L) {
    // Rounded to a whole percent, so a scale set as 12.4 reads back as 12.
    lua_pushnumber(L, std::round(static_cast<double>(Options_Live().filmGrain) * 100.0));
    return 1;
}
int TurnMusicVolumeOff(lua_State* L) {
    (void)L;
    // The volume before this call is not kept here; a script brings the music back by passing a
    // level to TurnMusicVolumeTo.
    sound::wwise::SetGameRtpc(sound::wwise::eBus::kMusic, 0.0f);
    return 0;
}
int TurnMusicVolumeTo(lua_State* L) {
    sound::wwise::SetGameRtpc(sound::wwise::eBus::kMusic, static_cast<float>(luaL_checknumber(L, 1)));
    return 0;
}

#define WYRM_DISPLAY_ROW(name)                                                                               \
    { StringHash64(#name), #name, &name }
constinit const LuaClassFunctionEntry g_displayRows[] = {
    WYRM_DISPLAY_ROW(SetHDRContrast),
    WYRM_DISPLAY_ROW(GetHDRContrast),
    WYRM_DISPLAY_ROW(SetHDRShoulder),
    WYRM_DISPLAY_ROW(GetHDRShoulder),
    WYRM_DISPLAY_ROW(SetHDRSlope),
    WYRM_DISPLAY_ROW(GetHDRSlope),
    WYRM_DISPLAY_ROW(SetFilmGrainScale),
    WYRM_DISPLAY_ROW(GetFilmGrainScale),
    WYRM_DISPLAY_ROW(TurnMusicVolumeOff),
    WYRM_DISPLAY_ROW(TurnMusicVolumeTo),
    {0, nullptr, nullptr},
};
#undef WYRM_DISPLAY_ROW

} // namespace

const LuaClassFunctionEntry* LuaGameDisplay_Rows() {
    return g_displayRows;
}

// A setting of 50 gives 0.5 ^ 0.7369656 = 0.6, stored as 0.4 * 0.8 + 0.6 * 1.8 = 1.4. Above 100
// the power exceeds 1, and the clamp holds the result at 1.8.
float GameDisplay_ContrastFromSetting(double setting) {
    const double t = std::clamp(std::pow(DisplayNonNegative(setting) * 0.01, kContrastSetExponent), 0.0, 1.0);
    return static_cast<float>((1.0 - t) * kHdrContrastLow + t * kHdrContrastHigh);
}

// 1.4 lies 0.6 above the low end, and 0.6 ^ 1.3569155 = 0.5 reads as 50. The range is 1 wide, so
// nothing divides by its width; other bounds would need that division. There is no upper clamp.
double GameDisplay_SettingFromContrast(float contrast) {
    // A contrast below the range (a hand-edited settings file) would make the power NaN.
    const double above = DisplayNonNegative((static_cast<double>(contrast) - kHdrContrastLow) * kContrastGetScale);
    return std::pow(above, kContrastGetExponent) * 100.0;
}

float GameDisplay_HdrSlope() {
    return g_displayHdrSlope;
}

void GameDisplay_Reset() {
    g_displayHdrSlope = kHdrSlopeInitial;
}
