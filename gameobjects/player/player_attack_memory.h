// What the player did lately, for the enemies that answer a repeated attack: two global tables
// counting each recent attack (8 move keys, 12 attack-source records), an entry forgotten 20 s
// after its last use. The move execution registers, the AI's reaction test counts:
//
//   AttackMemory_RegisterMove(moveKey); // when the player's creature starts the move
//   if (AttackMemory_CountMove(moveKey) >= threshold) ...
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kAttackMemoryMoves = 8;
constexpr int32_t kAttackMemorySources = 12;
constexpr float kAttackMemorySeconds = 20.0f;

/// Every timer less dt (time group 0's step); an entry whose timer went below 0 forgets its
/// key (-1) or record (null). Counts stay.
void AttackMemory_Age(float dt);
/// The count of the first entry holding the key or record; 0 when none does.
uint16_t AttackMemory_CountMove(uint64_t key);
uint16_t AttackMemory_CountSource(const void* record);
/// The entry holding the key, else the one with the least time left (the first on ties), gets
/// the key, 20 s and one more use; its index.
int32_t AttackMemory_RegisterMove(uint64_t key);
int32_t AttackMemory_RegisterSource(const void* record);
/// Every key, record, timer and count to 0.
void AttackMemory_Reset();

/// An entry as it stands (tests, debug views).
struct AttackMemoryEntry {
    uint64_t key;
    float timer;
    uint16_t count;
};
AttackMemoryEntry AttackMemory_MoveEntry(int32_t index);
