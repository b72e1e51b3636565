// The script-visible game variables: the fixed vocabulary of named values ("difficulty",
// "musicVolume", "msg_A", "timePlayed" ...) that level scripts and UI scripts read and write.
// One constant row per name pairs it with an accessor over the engine state behind it; rows are
// sorted once by the case-insensitive 32-bit name hash and found by bisection. A name outside
// the table is not a game variable (kind 8); the caller falls back to its own lookups. Main thread.
//
//   uint64_t value = 0;
//   if (GameVariable_Get("timePlayed", nullptr, &value, 0) == kGameVarString) ...
#pragma once

#include <cstddef>
#include <cstdint>

enum eGameVarKind : int32_t {
    kGameVarFloat = 0,
    kGameVarInt = 1,
    kGameVarBool = 2,
    kGameVarString = 3,
    kGameVarMissing = 8, // no such variable
};

/// The calling script context; "playerLevelID" answers only while `flags` is non-zero.
struct GameVariableContext {
    uint32_t flags;
};

/// (context, isGet, value, index): 1 reads into the 64-bit slot, 0 writes from it. Ints travel
/// as 32-bit values, floats as their 32-bit pattern, bools as 0 or 1, strings as a pointer.
using GameVariableAccessor = int32_t (*)(const GameVariableContext* context, uint8_t isGet, uint64_t* value,
                                        int32_t index);

struct GameVariableEntry {
    const char* name;
    GameVariableAccessor accessor;
    const char* typeName; // "int", "float", "bool" or "string"
    uint32_t indexBound;  // what the row records of its index; each accessor checks its own
    uint32_t nameHash;    // the case-insensitive 32-bit name hash of `name`
};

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
