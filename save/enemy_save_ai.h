// What an AI controller keeps of its creature in an enemy save record, beside the placement and
// move state the record already has, and how it is read back. The record is outside data when it
// comes from a save or a spawn, so the reader checks every packed pickup word against the pickup
// database before anything applies it. The object script's pickle either fits the item whole or
// is not kept. Main thread.
//
//   EnemySaveAIFields fields;
//   EnemySaveRecord_GetAI(item->record, pickupCount, &fields); // words checked, bad ones empty
//   EnemySave_TakePickle(item, pickleOut);                     // size 0 when it did not fit
#pragma once

#include "save/save_list.h"

#include <cstdint>

struct LuaPickleOutput;

/// Where the AI's fields lie in the 416-byte record (the placement at 36 and the move state at
/// 16..35 are the creature's own). The creators fill 402..405 with -1: no health and no pose
/// variant, so a created creature keeps the health its data gives it. The record's spawner flag
/// byte is the health word's low byte.
constexpr uint32_t kEnemySaveSpawnMoveAt = 8;   // u64 spawn move hash
constexpr uint32_t kEnemySaveHealthAt = 402;    // i16 health, rounded; negative: none
constexpr uint32_t kEnemySaveSpawnWordAt = 128; // u64
constexpr uint32_t kEnemySaveStateWordAt = 136; // u32 the creature's state word
constexpr uint32_t kEnemySavePickupsAt = 140;   // 64 x u32 packed pickup words
constexpr uint32_t kEnemySaveProfileAt = 396;   // u32 profile index | bit 31; 0: none
constexpr uint32_t kEnemySavePoseAt = 404;      // i16 pose variant; -1: none
constexpr uint32_t kEnemySaveBankAt = 412;      // u8 bank index; 255: none
constexpr uint32_t kEnemySaveProfileSet = 0x80000000u;
constexpr int32_t kEnemySavePickupWords = 64;

struct EnemySaveAIFields {
    int32_t health = 0; // negative: none (the creature keeps its own and only counts in the
                        // statistic); stored in 16 bits, clamped
    uint32_t stateWord = 0;
    uint8_t bankIndex = 255;
    uint64_t spawnWord = 0;
    uint64_t spawnMove = 0;
    int16_t poseVariant = -1;
    int32_t profileIndex = -1; // -1: the settings' default
    uint32_t pickupWords[kEnemySavePickupWords];
};

/// The marker kind whose creatures spawn with full health when the record gives none.
constexpr int32_t kEnemySaveFullHealthMarker = 5;
/// How many spawns gave a negative health (they keep the creature's own).
int32_t& EnemySave_NegativeHealthCount();

/// Writes the fields into the record; a profile index below 0 stores no profile.
void EnemySaveRecord_PutAI(EnemySaveRecord* record, const EnemySaveAIFields& fields);
/// The most health a record holds.
constexpr int32_t kEnemySaveHealthMost = 32767;
/// A spawn record for a creature that was never saved: full health (the creature's maximum
/// clamps the asked value), no pickups, pose, bank or profile. A zeroed record would spawn it
/// dead and with pickup 0 in every slot.
void EnemySaveRecord_InitFresh(EnemySaveRecord* record);
/// Reads the fields back. A pickup word whose index is not -1 and lies outside the database
/// (below 0 or not below `pickupCount`) becomes empty, logged; how many were emptied.
int32_t EnemySaveRecord_GetAI(const EnemySaveRecord& record, int32_t pickupCount, EnemySaveAIFields* out);
/// Whether a packed pickup word is empty or names a pickup of the database.
bool EnemySave_PickupWordValid(uint32_t word, int32_t pickupCount);
/// The pickle the output holds into the item's blob; a pickle that needed more than the blob
/// holds is not kept (size 0, logged), never cut. The size kept.
int32_t EnemySave_TakePickle(Enemy_SaveListItem* item, const LuaPickleOutput& out);
