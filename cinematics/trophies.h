// Achievements of the game module and the level scripts' read-only data-table queries. Fifty
// achievement ids, of which 0-36 are the store's: an unlock marks the id and, with the store's
// states in, tells the store. Progress counters (saved with the game) count up or collect bits
// towards an unlock. The data tables are the pickups (table 2) and the pickup slots (table 3).
// Main thread.
//
//   Trophy_IncrementProgress(12, 5);    // the fifth call unlocks 12
//   Trophy_SetProgressBit(20, 2, 3);    // unlocks once bits 0, 1 and 2 are set
#pragma once

#include "cinematics/cine_neighbours.h"

#include <cstdint>

constexpr int32_t kTrophyCount = 50;
constexpr int32_t kStoreTrophyCount = 37;

/// Nothing while achievements are disabled, for an id past 49 or one already unlocked.
void Trophy_Unlock(int32_t id);
/// Sets bit `bit` of the progress; unlocks when bits 0..count-1 are all set. Bits outside 0-15
/// or counts outside 1-16 do nothing (logged).
void Trophy_SetProgressBit(int32_t id, int32_t bit, int32_t count);
/// Adds 1 (16 bits) and unlocks when the counter equals the target.
void Trophy_IncrementProgress(int32_t id, int32_t target);
bool Trophy_IsUnlocked(int32_t id);
/// The update's step 3: once after each reset, when the store's states arrived, the unlocked
/// flags of 0-36 become the store's and 37-49 are cleared.
void Trophy_SyncStep();
bool Trophy_SyncDone();
/// The reset: progress zeroed, the sync to run again.
void Trophies_Reset();
/// The saved progress counters, ids 0..49.
uint16_t* Trophy_Progress();
/// Every unlocked flag cleared (tests).
void Trophies_ClearUnlocked();

// Data tables.

constexpr int32_t kDataTablePickups = 2;
constexpr int32_t kDataTablePickupSlots = 3;

int32_t DataTable_Count(int32_t table);
int32_t DataTable_Int(int32_t table, int32_t row, int32_t column);
/// Table 2 column 1: the pickup's name; table 3 column 1: the slot's name, "Unnamed" for a row
/// without a slot record; else null.
const char* DataTable_String(int32_t table, int32_t row, int32_t column);
/// -1 for valid arguments, 0 otherwise.
int32_t DataTable_NamedIntDefault(const char* table, int32_t row, int32_t column);
int32_t DataTable_NamedIntArrayDefault(const char* table, int32_t row, int32_t column, int32_t index);

// Pickup stages (the pickup is table 2's row; a stage of -1 or past the last gives 0).

/// The stage an amount of experience reaches: the stage before the first whose threshold
/// (kind 4) exceeds it, else the last.
int32_t PickupStage_FromXp(int32_t row, int32_t xp);
/// The stage's first attribute of the kind, or null.
const PickupStageAttribute* PickupStage_FindAttribute(int32_t row, int32_t stage, uint8_t kind);
/// The value of the stage's first attribute of the kind; 0 without one.
int32_t PickupStage_Value(int32_t row, int32_t stage, uint8_t kind);
/// The stored value, for the kind, of the pickup that the stage's first attribute of the kind
/// names; 0 without one.
int32_t PickupStage_RefValue(int32_t row, int32_t stage, uint8_t kind);
inline int32_t PickupStage_Value3(int32_t row, int32_t stage) {
    return PickupStage_Value(row, stage, 3);
}
inline int32_t PickupStage_Value4(int32_t row, int32_t stage) {
    return PickupStage_Value(row, stage, 4);
}
inline int32_t PickupStage_Value5(int32_t row, int32_t stage) {
    return PickupStage_Value(row, stage, 5);
}
inline int32_t PickupStage_Value6(int32_t row, int32_t stage) {
    return PickupStage_Value(row, stage, 6);
}
inline int32_t PickupStage_RefValue3(int32_t row, int32_t stage) {
    return PickupStage_RefValue(row, stage, 3);
}
inline int32_t PickupStage_RefValue4(int32_t row, int32_t stage) {
    return PickupStage_RefValue(row, stage, 4);
}
inline int32_t PickupStage_RefValue5(int32_t row, int32_t stage) {
    return PickupStage_RefValue(row, stage, 5);
}
inline int32_t PickupStage_RefValue6(int32_t row, int32_t stage) {
    return PickupStage_RefValue(row, stage, 6);
}

/// Without a player: true, nothing written. Otherwise the id of the package holding the
/// player's object, and whether it is negative.
bool Player_GetLevelPackageId(int32_t* out);
