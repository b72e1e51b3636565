/*
 * Turns packed entry bits into sort keys, searches prepared arrays, and maps heap zones to block
 * pools. The lookups keep no state and rely on the caller's arrays already being in the right
 * order. The pool functions share one process-wide tree: CombatPools_Register fills it, PooledNew
 * reads it by zone key, and PooledDelete derives the same key from the zone that holds the block.
 */
#include "lua/api/lua_combat_keys.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/text/hash_id_tree.h"

#include <cmath>
#include <cstring>

namespace {

HashIdTree& Pools() {
    // Never destroyed: blocks may be deleted while the process ends.
    static HashIdTree* pools = new HashIdTree(false);
    return *pools;
}

} // namespace

// With nibbles 0x32, value 5 and the sortable, ranked and preferred flags, rank is 2 and level 3,
// so the key is ((2 x 16 + 0) x 16 + 3) x 16 + 5 = 8245. The level-down flag makes it 8229; a
// level of 0 stays 0.
int32_t CombatEntryPriorityKey(const CombatEntry& entry) {
    if ((entry.flags & kCombatEntrySortable) == 0) return INT32_MAX;
    const uint32_t n = entry.nibbles;
    int32_t level = int32_t((n >> 4) & 0xF) - ((entry.flags & kCombatEntryLevelDown) != 0 ? 1 : 0);
    if (level < 0) level = 0;
    const uint32_t rank = (entry.flags & kCombatEntryRanked) != 0 ? (n & 0xF) : 15;
    const uint32_t preferredClear = (entry.flags & kCombatEntryPreferred) == 0 ? 1 : 0;
    const uint32_t key = ((rank * 16 + preferredClear) * 16 + uint32_t(level)) * 16 + uint32_t(entry.value);
    return int32_t(key);
}

uint16_t KeyedEntryOrder(const KeyedEntry& entry) {
    uint8_t first = 0;
    // On a little-endian machine this is the low byte of value: value 0x0102 with key 7 orders as
    // 0x0207.
    std::memcpy(&first, &entry, 1);
    return uint16_t((uint16_t(first) << 8) | entry.key);
}

bool ImplicitTreeFind(const KeyedEntry* entries, uint32_t count, uint8_t key, int32_t* value) {
    if (entries == nullptr || key == 255) return false;
    uint32_t i = 0;
    // With keys {50, 20, 70}, a search for 70 goes from slot 0 straight to slot 2.
    while (i < count) {
        const KeyedEntry& at = entries[i];
        if (at.key == key) {
            *value = at.value;
            return true;
        }
        i = at.key < key ? 2 * i + 2 : 2 * i + 1;
    }
    return false;
}

void* KeyedSlotTable_Find(const KeyedSlotTable* table, uint32_t key) {
    if (table == nullptr || table->keys == nullptr) return nullptr;
    uint32_t low = 0;
    uint32_t high = table->count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (table->keys[middle] < key)
            low = middle + 1;
        else
            high = middle;
    }
    // low is now the first slot whose key is not below the wanted one. It may lie past the end, so
    // the bound is tested before the read.
    if (low >= table->count || table->keys[low] != key) return nullptr;
    return table->base + size_t(low) * table->elementSize;
}

uint32_t KeyedSlotIterator::Key() const {
    if (table == nullptr || table->keys == nullptr || position < 0 || uint32_t(position) >= table->count)
        return UINT32_MAX;
    return table->keys[position];
}

float CombatScaleOr(const float* scale) {
    return scale != nullptr ? *scale : 1.0f;
}

float CombatCosineOr(const float* degrees) {
    return degrees != nullptr ? std::cos(*degrees * 0.017453292f) : -0.707f;
}

uint64_t CombatPoolZoneKey(const void* zone) {
    return reinterpret_cast<uintptr_t>(zone);
}

bool CombatPools_Register(uint64_t zoneKey, MemPool* pool) {
    HashIdTree& pools = Pools();
    if (HashIdNode* node = pools.Find(zoneKey)) {
        if (pool == nullptr) {
            pools.Erase(node);
            return true;
        }
        node->value = pool;
        return true;
    }
    // Removing a key that is not registered counts as success.
    return pool == nullptr || pools.Insert(pool, zoneKey) != nullptr;
}

void CombatPools_Clear() {
    Pools().Clear();
}

void* PooledNew(uint64_t zoneKey) {
    HashIdNode* node = Pools().Find(zoneKey);
    return node != nullptr ? Mem_PoolAlloc(static_cast<MemPool*>(node->value)) : nullptr;
}

void PooledDelete(void* object) {
    if (object == nullptr) return;
    HeapZone* zone = Mem_FindHeap(object);
    if (zone == nullptr) return;
    HashIdNode* node = Pools().Find(CombatPoolZoneKey(zone));
    if (node != nullptr) Mem_PoolFree(static_cast<MemPool*>(node->value), object);
}
