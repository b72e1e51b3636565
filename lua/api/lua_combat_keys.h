// Orderings, lookups and pools the creature, AI-combat and pickup code shares: the priority key
// of a hit-reaction entry, the implicit-tree and keyed-slot lookups of the prepared combat
// tables, and blocks taken from the pool registered for a heap zone. The sorts are std::sort;
// only their orderings are ours. Game thread.
//
//   std::sort(entries, entries + n, [](auto& a, auto& b) {
//       return CombatEntryPriorityKey(a) < CombatEntryPriorityKey(b); });
//   void* block = PooledNew(ZoneKey(zone));   // null when the zone has no pool
#pragma once

#include <cstdint>

struct MemPool;

/// A creature hit-reaction entry, in its stored order.
struct CombatEntry {
    int32_t value;
    uint64_t word;
    uint16_t word16;
    uint16_t flags;
    uint16_t nibbles; // bits 0-3 rank, 4-7 level
    uint32_t words[2];
    uint64_t last;
};

constexpr uint16_t kCombatEntrySortable = 0x200; // without it an entry sorts last
constexpr uint16_t kCombatEntryRanked = 0x10;    // the low nibble is its rank (else 15)
constexpr uint16_t kCombatEntryPreferred = 0x100;
constexpr uint16_t kCombatEntryLevelDown = 0x1;

/// The ascending sort key: INT32_MAX without the sortable flag, else
/// ((rank x 16 + (preferred clear)) x 16 + level) x 16 + value in 32-bit wrap-around.
int32_t CombatEntryPriorityKey(const CombatEntry& entry);

/// An AI combat table entry.
struct KeyedEntry {
    int32_t value;
    uint8_t key;
};
/// The 16-bit ordering of keyed entries: (first byte of the element << 8) | key.
uint16_t KeyedEntryOrder(const KeyedEntry& entry);
/// Searches entries laid out as an implicit binary tree (children of i at 2i + 1 and 2i + 2):
/// true and the value at an equal key; false (out untouched) at key 255 or past the end.
bool ImplicitTreeFind(const KeyedEntry* entries, uint32_t count, uint8_t key, int32_t* value);

/// Elements found by a sorted array of 32-bit keys.
struct KeyedSlotTable {
    uint8_t* base;
    uint32_t elementSize;
    const uint32_t* keys; // ascending
    uint32_t count;
    uint32_t capacity;
};
/// The element of the key, or null (also for a null table).
void* KeyedSlotTable_Find(const KeyedSlotTable* table, uint32_t key);
/// A walk over a keyed slot table: the current key, all ones outside the table.
struct KeyedSlotIterator {
    const KeyedSlotTable* table;
    int32_t position;
    uint32_t Key() const;
};

/// The fallbacks the AI combat decisions read: a scale (1 without a record) and the cosine of
/// an angle in degrees (-0.707 without one).
float CombatScaleOr(const float* scale);
float CombatCosineOr(const float* degrees);

/// The registry key of a heap zone.
uint64_t CombatPoolZoneKey(const void* zone);
/// Registers (or with null removes) the pool of a zone key; false when the registry refuses.
bool CombatPools_Register(uint64_t zoneKey, MemPool* pool);
void CombatPools_Clear();
/// A block of the pool registered for the zone key; null when none is.
void* PooledNew(uint64_t zoneKey);
/// Returns the block to the pool of the zone that owns it; nothing for null or a zone without a
/// pool.
void PooledDelete(void* object);
