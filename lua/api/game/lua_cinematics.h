// The "Cinematics" namespace of the game library: its eight functions (cinematic mode on, off
// and asked, a cinematic reported viewed or skipped, a sequence's begin time, the two density
// fades) in one constant table that start-up publishes into the namespace's record, sorted by
// the unsigned case-sensitive name hash the namespace lookup searches. Main thread.
//
//   LuaCinematics::RegisterFunctions();            // the Lua class registration, once
//   const LuaClassDesc* desc = LuaCinematics::GetLibraryDesc();
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

struct lua_State;

namespace LuaCinematics {

constexpr uint32_t kFunctionCount = 8;
/// The clamp of both density fades, in seconds.
constexpr float kDensityFadeMin = 0.1f;
constexpr float kDensityFadeMax = 20.0f;

int EnableCinematicMode(lua_State* L);
int DisableCinematicMode(lua_State* L);
int IsInCinematicMode(lua_State* L);
int AlertCinematicViewed(lua_State* L);
int FadeInDensityMap(lua_State* L);
int CorrectDensityAtFogLights(lua_State* L);
int AlertCinematicSkipped(lua_State* L);
int SetLastSequenceBeginTime(lua_State* L);

/// The rows in declared order and the all-zero terminator; RegisterFunctions sorts the eight.
extern LuaClassFunctionEntry FunctionTable[kFunctionCount + 1];

/// Publishes the table into the record: the rows before the terminator, sorted by unsigned
/// hash; a second publication leaves the same count and order.
void RegisterFunctions();
/// The same over any table (the publication rule, LuaClass_AttachRows): the rows before the
/// terminator, named rows without a function among them, are counted and sorted; the table's
/// address is stored even when it counts none.
void PublishTable(LuaClassDesc* desc, LuaClassFunctionEntry* rows);
/// The namespace's record: the same before and after publication (count 0 and no table before).
LuaClassDesc* GetLibraryDesc();

/// Where the two density fades go (the fog renderer's; null: nowhere).
struct DensityFades {
    void (*fadeInDensityMap)(float seconds);
    void (*correctDensityAtFogLights)(float seconds);
};
void InstallDensityFades(const DensityFades* fades);

/// What AlertCinematicSkipped recorded last: the name (at most 63 characters) and the seconds
/// since the sequence's begin time.
struct SkippedCinematic {
    char name[64];
    double seconds;
};
const SkippedCinematic& LastSkipped();

} // namespace LuaCinematics
