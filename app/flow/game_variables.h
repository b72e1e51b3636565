// The script-visible game variables: the fixed vocabulary of named values ("difficulty",
// "musicVolume", "msg_A", "timePlayed" ...) that level scripts and UI scripts read and write.
// One constant row per name pairs it with an accessor over the engine state behind it; rows are
// sorted once by the case-insensitive 32-bit name hash and found by bisection. A name outside
// the table is not a game variable (kind 8); the caller falls back to its own lookups. Main thread.
//
//   uint64_t value = 0;
//   if (GameVariable_Get("timePlayed", nullptr, &value, 0) == kGameVarString) ...
#pragma once

#include "cinematics/sli_module.h"

#include <cstddef>
#include <cstdint>

enum eGameVarKind : int32_t {
    kGameVarFloat = 0,
    kGameVarInt = 1,
    kGameVarBool = 2,
    kGameVarString = 3,
    kGameVarMissing = 8, // no such variable
};

/// The rows are the game module's variable rows (cinematics/sli_module.h): the game module
/// searches this table for the level scripts.
using GameVariableContext = sliContext;
using GameVariableAccessor = sliVariableAccessor;
using GameVariableEntry = sliVariableEntry;

constexpr int32_t kGameVariableCount = 86;
/// Longer names are refused (logged) before they are hashed.
constexpr size_t kGameVariableNameMax = 63;

/// The rows, sorted by nameHash (sorted on first use).
const GameVariableEntry* GameVariables_Table(size_t* count);
/// The row of a name, any letter case; null (logged) for an unknown, empty or over-long name.
const GameVariableEntry* GameVariables_Find(const char* name);
/// The row's kind code, or kGameVarMissing. A read zeroes the slot first.
int32_t GameVariable_Get(const char* name, const GameVariableContext* context, uint64_t* value, int32_t index);
int32_t GameVariable_Set(const char* name, const GameVariableContext* context, uint64_t* value, int32_t index);

/// The variables' own values back to their start (credits texts, UI words, options held here).
void GameVariables_Reset();

// Slot helpers for callers and tests.
uint64_t GameVar_FromInt(int32_t value);
uint64_t GameVar_FromFloat(float value);
int32_t GameVar_ToInt(uint64_t slot);
float GameVar_ToFloat(uint64_t slot);
const char* GameVar_ToString(uint64_t slot);
uint64_t GameVar_FromString(const char* text);
