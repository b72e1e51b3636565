// The "game" library's picture and audio options the options menu's own functions do not cover:
// the HDR contrast (stored in [0.8, 1.8], read and set on a 0..100 scale through a power curve
// and its inverse), the HDR shoulder and slope (unclamped), the film grain scale (set and read
// in percent) and the music volume. They act on the live options at once and post nothing.
// Main thread.
//
//   game.SetHDRContrast(50); local x = game.GetHDRContrast()   -- 50 again, up to rounding
#pragma once

#include "framework/script/lua_class_desc.h"

constexpr float kHdrContrastLow = 0.8f;
constexpr float kHdrContrastHigh = 1.8f;
constexpr float kHdrSlopeInitial = 50.0f;

/// The rows, null-terminated; LuaGameOptionsInit takes them into "game".
const LuaClassFunctionEntry* LuaGameDisplay_Rows();

/// The contrast stored for a 0..100 setting (a negative or NaN setting reads as 0).
float GameDisplay_ContrastFromSetting(double setting);
/// The 0..100 setting a stored contrast reads back as (0 below the range's low end).
double GameDisplay_SettingFromContrast(float contrast);

/// The HDR slope, kept here: the settings file does not carry it.
float GameDisplay_HdrSlope();
void GameDisplay_Reset();
