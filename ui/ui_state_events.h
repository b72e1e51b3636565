// The HUD's state setters: one small call per piece of HUD state, each posting its UI event;
// the change-detecting ones keep what they posted last and post only on a change (UI_Reset sets
// their values back so that the next call posts). UI_SendEvent is the scripts' "SendEvent":
// machines by name, the current package's first. Main thread.
//
//   UI_PostDisplayTimer(true, 40, 12);    // 305 {1, 40, 12} once, while nothing else shows
//   BhvrEvent_SetTriple312(2, 1, 50);     // the enemy meter
#pragma once

#include <cstdint>

constexpr int32_t kUiControlValue = 1000;

/// 343 with w1 = flag (1 while a save runs).
void BhvrEvent_Send343(uint8_t flag);
void UI_PostLoadSaveData(int32_t value);
/// 10136, then 309 {a, b}.
void UI_ShowFakeDeathScreen(int32_t a, int32_t b);
void UI_PostSkipping(int32_t value);
/// 308 when the pointer differs from the stored one.
void UI_PostTestString(const void* text);
/// 314 when the value changed, or with force.
void UI_PostItemSelect(int32_t value, bool force);
/// 300 {1000} while the stored value is not 1000.
void UI_PostUIControl();
/// 305 {shown, a, b} when any changed; shown is 0 while a message, menu or tutorial line shows
/// or outside a game.
void UI_PostDisplayTimer(bool shown, int32_t a, int32_t b);
/// 304; the commendation timer to 0.
void UI_PostCommend();
/// 312 {a, b, c} when any changed.
void BhvrEvent_SetTriple312(int32_t a, int32_t b, int32_t c);
/// 303 with w1 pointing at "[MSG:<id>]" in the UI's zone-report buffer (overwritten each call).
void UI_PostZoneReport(int32_t id);
const char* UI_ZoneReportText();
/// 336 {-1 while button prompts are off, else value}.
void UI_PostPromptProgress(int32_t value);
/// "*" broadcasts; otherwise the machines of that name (ignoring case) of the current package,
/// then of every other active package (each pushed around its machines).
void UI_SendEvent(const char* machineName, int32_t id, uint64_t w1, uint64_t w2, uint64_t w3);

/// The change-detecting values to their reset values ([-1], [-1], [1, -1, -1], [-1, -1, -1], null).
void UIStateEvents_Reset();
