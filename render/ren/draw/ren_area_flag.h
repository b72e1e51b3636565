// The special-area flag, raised while the player soldier stands in one of a fixed list of
// level areas, and the two draw scales the draw submission stores in each draw record. The flag
// is written on the main thread and read by the frame update, the pass list and the draw jobs.
#pragma once

#include <atomic>
#include <cstdint>

/// 1 while the player soldier's area is a special area, else 0.
extern std::atomic<uint8_t> renSpecialAreaFlag;

/// The current area name of the player soldier: null without a player object whose controller
/// is a soldier with an area record and a name. The creatures subsystem answers it through the
/// installed hook; until then there is no player soldier. Main thread.
const char* PlayerSoldier_CurrentAreaName();
using renPlayerAreaNameHook = const char* (*)();
/// Null restores "no player soldier". Main thread, at start-up or in tests.
void PlayerSoldier_InstallCurrentArea(renPlayerAreaNameHook hook);

/// Whether an area name is a special area: names of 5 or more characters are compared from
/// their fifth, shorter ones from their first, against the prefixes without regard to case.
bool renSpecialArea_Matches(const char* areaName);
/// The flag from the player soldier's current area. Main thread.
void renUpdateSpecialAreaFlag();

/// 1.0 when the object's float at word 11 is 0, else 2 divided by its float at word 0 (the
/// refined reciprocal of core math). Any thread.
float renDrawScaleA(const float* object);
/// 1.0 when the object's float at word 63 is 0, else 2 times its float at word 160. Any thread.
float renDrawScaleB(const float* object);
