// Open-addressing tables through which the particle systems share their baked ramp rows: a
// 26-byte key hashed (from 0: multiply by the 64-bit FNV prime, then xor the byte), the slot
// hash & (capacity - 1), probing on with wrap-around to a never-used slot (hash 0); removed
// slots (hash all ones) are passed over and reused. Two exist, of 4,096 (scalar rows) and 1,024
// (colour rows) entries; start-up builds and then clears them, so they start empty. Main thread.
//
//   CurveLookupKey key{{a, b, c}, {d, e}};
//   CurveLookupTable_Insert(&g_curveLookupLarge, key, 17);
//   uint16_t value = CurveLookupTable_Find(&g_curveLookupLarge, key);   // 17, 0xFFFF when absent
#pragma once

#include <cstdint>

constexpr uint16_t kCurveLookupNone = 0xFFFF;
constexpr uint64_t kFnv1aOffsetBasis64 = 0xCBF29CE484222325ull;
constexpr uint64_t kFnv1aPrime64 = 0x100000001B3ull;
constexpr uint64_t kCurveLookupRemoved = ~0ull;

/// Three words and two bytes: 26 bytes hashed.
struct CurveLookupKey {
    uint64_t words[3];
    uint8_t tail[2];
};

struct CurveLookupEntry {
    uint64_t hash; // 0: never used; kCurveLookupRemoved: removed
    uint64_t keyWords[3];
    uint8_t keyTail[2];
    uint16_t value;    // the row, kCurveLookupNone for none
    uint16_t refCount; // holders of the row
};
static_assert(sizeof(CurveLookupEntry) == 40);

struct CurveLookupTable {
    CurveLookupEntry* entries;
    uint32_t count;
    uint32_t capacity; // a power of two
};

constexpr uint32_t kCurveLookupLargeCapacity = 4096;
constexpr uint32_t kCurveLookupSmallCapacity = 1024;
extern CurveLookupTable g_curveLookupLarge;
extern CurveLookupTable g_curveLookupSmall;

/// From 0, for each of the key's 26 bytes (low byte of each word first): h *= prime, h ^= byte.
uint64_t CurveLookupKey_Hash(const CurveLookupKey& key);
/// The key's value, or kCurveLookupNone; `probes` (optional) gets the slots looked at.
uint16_t CurveLookupTable_Find(const CurveLookupTable* table, const CurveLookupKey& key,
                               uint32_t* probes = nullptr);
/// The key's entry, or null.
CurveLookupEntry* CurveLookupTable_FindEntry(CurveLookupTable* table, const CurveLookupKey& key);
/// Sets the key's value (a new key takes the first never-used or removed slot of its probe);
/// false when full.
bool CurveLookupTable_Insert(CurveLookupTable* table, const CurveLookupKey& key, uint16_t value);
struct CurveLookupInsert {
    bool inserted;
    CurveLookupEntry* entry; // the key's entry, also when it was there already; null when full
};
/// Inserts the key with its value and reference count unless present.
CurveLookupInsert CurveLookupTable_InsertCounted(CurveLookupTable* table, const CurveLookupKey& key,
                                                 uint16_t value, uint16_t refCount);
/// Marks the entry removed (hash all ones, key zero, no value, count 0); one live entry fewer.
void CurveLookupTable_Remove(CurveLookupTable* table, CurveLookupEntry* entry);
/// Builds every entry (hash at the offset basis, key zero, no value), then clears it (hash 0):
/// the table is empty. Start-up, and the effects module at run time.
void CurveLookupTable_Reset(CurveLookupTable* table);
/// Both tables reset (start-up).
void CurveLookupTables_Setup();
