/*
 * Implements a fixed-capacity hash table over static storage, with linear probing and markers for
 * removed slots. Lookups and inserts both go through StoredHash and then Probe, which reports the
 * key's slot and, for inserts, the first slot that can be reused. The table does not grow: an
 * absent key is refused once no slot is free. Entry pointers handed out point into the static
 * arrays, so a later removal or reset changes what they show.
 */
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
    uint64_t h = 0;
    auto add = [&h](uint8_t byte) { h = (h * kFnv1aPrime64) ^ byte; };
    // Shifting the bytes out makes the hash independent of the machine's byte order.
    for (uint64_t word : key.words)
        for (int32_t i = 0; i < 8; ++i) add(uint8_t(word >> (8 * i)));
    add(key.tail[0]);
    add(key.tail[1]);
    return h;
}

namespace {

// The two marker values are never stored as a key's hash: such a key would read as a free slot.
uint64_t StoredHash(const CurveLookupKey& key) {
    const uint64_t h = CurveLookupKey_Hash(key);
    // Moving 0 to 1 and all ones to one less may give two keys the same hash; that is harmless,
    // because Probe also compares the full key.
    return h == 0 ? 1 : h == kCurveLookupRemoved ? kCurveLookupRemoved - 1 : h;
}

// The key's slot, or -1; `freeSlot` (optional) gets the first never-used or removed slot seen.
int32_t Probe(const CurveLookupTable* table, const CurveLookupKey& key, uint64_t hash, uint32_t* probes,
              int32_t* freeSlot) {
    const uint32_t mask = table->capacity - 1;
    uint32_t looked = 0;
    int32_t found = -1;
    if (freeSlot != nullptr) *freeSlot = -1;
    // The mask works as a modulo because the capacity is a power of two: hash 4098 in 4,096 slots
    // starts at slot 2. Counting the slots looked at ends the loop when no never-used slot exists.
    for (uint32_t i = uint32_t(hash) & mask; looked < table->capacity; i = (i + 1) & mask) {
        const CurveLookupEntry& entry = table->entries[i];
        ++looked;
        if (entry.hash == 0 || entry.hash == kCurveLookupRemoved) {
            if (freeSlot != nullptr && *freeSlot < 0) *freeSlot = int32_t(i);
            if (entry.hash == 0) break;
            // A removed slot does not end the search, since the key may have been placed further
            // along while this slot was occupied.
            continue;
        }
        if (entry.hash == hash && SameKey(entry, key)) {
            found = int32_t(i);
            break;
        }
    }
    if (probes != nullptr) *probes = looked;
    return found;
}

void Write(CurveLookupEntry* entry, uint64_t hash, const CurveLookupKey& key, uint16_t value,
           uint16_t refCount) {
    entry->hash = hash;
    std::memcpy(entry->keyWords, key.words, sizeof entry->keyWords);
    entry->keyTail[0] = key.tail[0];
    entry->keyTail[1] = key.tail[1];
    entry->value = value;
    entry->refCount = refCount;
}

} // namespace

uint16_t CurveLookupTable_Find(const CurveLookupTable* table, const CurveLookupKey& key, uint32_t* probes) {
    const int32_t slot = Probe(table, key, StoredHash(key), probes, nullptr);
    return slot < 0 ? kCurveLookupNone : table->entries[slot].value;
}

CurveLookupEntry* CurveLookupTable_FindEntry(CurveLookupTable* table, const CurveLookupKey& key) {
    const int32_t slot = Probe(table, key, StoredHash(key), nullptr, nullptr);
    return slot < 0 ? nullptr : &table->entries[slot];
}

CurveLookupInsert CurveLookupTable_InsertCounted(CurveLookupTable* table, const CurveLookupKey& key,
                                                 uint16_t value, uint16_t refCount) {
    const uint64_t hash = StoredHash(key);
    int32_t freeSlot = -1;
    const int32_t slot = Probe(table, key, hash, nullptr, &freeSlot);
    // Presence is decided before the free slot is used, so a full table still finds its keys and a
    // key is not stored twice.
    if (slot >= 0) return {false, &table->entries[slot]};
    if (freeSlot < 0) return {false, nullptr};
    Write(&table->entries[freeSlot], hash, key, value, refCount);
    ++table->count;
    return {true, &table->entries[freeSlot]};
}

bool CurveLookupTable_Insert(CurveLookupTable* table, const CurveLookupKey& key, uint16_t value) {
    const CurveLookupInsert result = CurveLookupTable_InsertCounted(table, key, value, 0);
    if (result.entry == nullptr) return false;
    // InsertCounted leaves an existing entry untouched, so the value is written here; its
    // reference count stays as it was.
    result.entry->value = value;
    return true;
}

// The slot gets the removed marker and not hash 0, because a 0 would cut off keys stored beyond it
// in the same probe run.
void CurveLookupTable_Remove(CurveLookupTable* table, CurveLookupEntry* entry) {
    if (entry == nullptr || entry->hash == 0 || entry->hash == kCurveLookupRemoved) return;
    *entry = CurveLookupEntry{kCurveLookupRemoved, {}, {}, kCurveLookupNone, 0};
    --table->count;
}

void CurveLookupTable_Reset(CurveLookupTable* table) {
    for (uint32_t i = 0; i < table->capacity; ++i)
        table->entries[i] = CurveLookupEntry{kFnv1aOffsetBasis64, {}, {}, kCurveLookupNone, 0};
    // This second pass is what empties the table: after the first, each slot has a non-zero hash
    // and would read as occupied.
    for (uint32_t i = 0; i < table->capacity; ++i)
        table->entries[i] = CurveLookupEntry{0, {}, {}, kCurveLookupNone, 0};
    table->count = 0;
}

void CurveLookupTables_Setup() {
    CurveLookupTable_Reset(&g_curveLookupLarge);
    CurveLookupTable_Reset(&g_curveLookupSmall);
}
