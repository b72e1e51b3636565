#include "render/fx/curve_lookup_table.h"

#include <cstring>

namespace {

constinit CurveLookupEntry g_largeEntries[kCurveLookupLargeCapacity] = {};
constinit CurveLookupEntry g_smallEntries[kCurveLookupSmallCapacity] = {};

bool SameKey(const CurveLookupEntry& entry, const CurveLookupKey& key) {
    return entry.keyWords[0] == key.words[0] && entry.keyWords[1] == key.words[1] &&
           entry.keyWords[2] == key.words[2] && entry.keyTail[0] == key.tail[0] &&
           entry.keyTail[1] == key.tail[1];
}

} // namespace

constinit CurveLookupTable g_curveLookupLarge = {g_largeEntries, 0, kCurveLookupLargeCapacity};
constinit CurveLookupTable g_curveLookupSmall = {g_smallEntries, 0, kCurveLookupSmallCapacity};

uint64_t CurveLookupKey_Hash(const CurveLookupKey& key) {
    uint64_t h = kFnv1aOffsetBasis64;
    auto add = [&h](uint8_t byte) { h = (h ^ byte) * kFnv1aPrime64; };
    for (uint64_t word : key.words)
        for (int32_t i = 0; i < 8; ++i) add(uint8_t(word >> (8 * i)));
    add(key.tail[0]);
    add(key.tail[1]);
    return h;
}

uint16_t CurveLookupTable_Find(const CurveLookupTable* table, const CurveLookupKey& key, uint32_t* probes) {
    const uint64_t hash = CurveLookupKey_Hash(key);
    const uint32_t mask = table->capacity - 1;
    uint32_t looked = 0;
    uint16_t found = kCurveLookupNone;
    for (uint32_t i = uint32_t(hash) & mask; looked < table->capacity; i = (i + 1) & mask) {
        const CurveLookupEntry& entry = table->entries[i];
        ++looked;
        if (entry.hash == 0) break;
        if (entry.hash == hash && SameKey(entry, key)) {
            found = entry.value;
            break;
        }
    }
    if (probes != nullptr) *probes = looked;
    return found;
}

bool CurveLookupTable_Insert(CurveLookupTable* table, const CurveLookupKey& key, uint16_t value) {
    const uint64_t hash = CurveLookupKey_Hash(key);
    const uint32_t mask = table->capacity - 1;
    uint32_t i = uint32_t(hash) & mask;
    for (uint32_t looked = 0; looked < table->capacity; ++looked, i = (i + 1) & mask) {
        CurveLookupEntry& entry = table->entries[i];
        if (entry.hash == hash && SameKey(entry, key)) {
            entry.value = value;
            return true;
        }
        if (entry.hash != 0) continue;
        entry.hash = hash;
        std::memcpy(entry.keyWords, key.words, sizeof entry.keyWords);
        entry.keyTail[0] = key.tail[0];
        entry.keyTail[1] = key.tail[1];
        entry.value = value;
        ++table->count;
        return true;
    }
    return false;
}

void CurveLookupTable_Reset(CurveLookupTable* table) {
    for (uint32_t i = 0; i < table->capacity; ++i)
        table->entries[i] = CurveLookupEntry{kFnv1aOffsetBasis64, {}, {}, kCurveLookupNone};
    for (uint32_t i = 0; i < table->capacity; ++i)
        table->entries[i] = CurveLookupEntry{0, {}, {}, kCurveLookupNone};
    table->count = 0;
}

void CurveLookupTables_Setup() {
    CurveLookupTable_Reset(&g_curveLookupLarge);
    CurveLookupTable_Reset(&g_curveLookupSmall);
}
