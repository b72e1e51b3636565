// Open-addressing tables through which the curve clients and the particle systems find their
// curves: a 26-byte key hashed with 64-bit FNV-1a, the slot hash & (capacity - 1), probing on
// with wrap-around to an empty slot (hash 0). Two exist, of 4,096 and 1,024 entries; start-up
// builds and then clears them, so they start empty. Main thread.
//
//   CurveLookupKey key{{a, b, c}, {d, e}};
//   CurveLookupTable_Insert(&g_curveLookupLarge, key, 17);
//   uint16_t value = CurveLookupTable_Find(&g_curveLookupLarge, key);   // 17, 0xFFFF when absent
#pragma once

#include <cstdint>

constexpr uint16_t kCurveLookupNone = 0xFFFF;
constexpr uint64_t kFnv1aOffsetBasis64 = 0xCBF29CE484222325ull;
constexpr uint64_t kFnv1aPrime64 = 0x100000001B3ull;

/// Three words and two bytes: 26 bytes hashed.
struct CurveLookupKey {
    uint64_t words[3];
    uint8_t tail[2];
};

struct CurveLookupEntry {
    uint64_t hash; // 0: an empty slot
    uint64_t keyWords[3];
    uint8_t keyTail[2];
    uint16_t value;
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

/// 64-bit FNV-1a over the key's 26 bytes, low byte of each word first.
uint64_t CurveLookupKey_Hash(const CurveLookupKey& key);
/// The key's value, or kCurveLookupNone; `probes` (optional) gets the slots looked at.
uint16_t CurveLookupTable_Find(const CurveLookupTable* table, const CurveLookupKey& key,
                               uint32_t* probes = nullptr);
/// Sets the key's value (a new key takes the first empty slot of its probe); false when full.
bool CurveLookupTable_Insert(CurveLookupTable* table, const CurveLookupKey& key, uint16_t value);
/// Builds every entry (hash at the offset basis, key zero, no value), then clears it (hash 0):
/// the table is empty. Start-up, and the effects module at run time.
void CurveLookupTable_Reset(CurveLookupTable* table);
/// Both tables reset (start-up).
void CurveLookupTables_Setup();
