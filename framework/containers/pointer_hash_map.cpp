/*
 * Maps 64-bit keys to pointers by open addressing over the caller's entry array, probing linearly
 * from the hash's low bits. Remove leaves a deleted marker that Find walks past and Insert may
 * reuse, so chains stay whole.
 */
#include "framework/containers/pointer_hash_map.h"

#include "core/system/assert.h"

#include <cstring>

PointerHashMap::PointerHashMap(PointerHashMapEntry* entries, uint32_t capacity)
    : entries_(entries), count_(0), capacity_(capacity) {
    // The probes wrap with capacity - 1 as a mask: for 6 that is 5, and some slots would never be
    // reached.
    TB_ASSERT(capacity != 0 && (capacity & (capacity - 1)) == 0,
              "PointerHashMap capacity %u is not a power of two", capacity);
    Clear();
}

uint64_t PointerHashMap::HashBytes(const void* bytes, size_t length, uint64_t h) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Passing an earlier result as h continues the hash over further bytes.
    for (size_t i = 0; i < length; ++i) h = (h * kPrime) ^ p[i];
    return h;
}

PointerHashMapEntry* PointerHashMap::Find(uint64_t key) const {
    const uint64_t hash = StoredHash(Hash(key));
    const uint32_t mask = capacity_ - 1;
    uint32_t index = static_cast<uint32_t>(hash) & mask;
    for (uint32_t probed = 0; probed < capacity_; ++probed) {
        PointerHashMapEntry& entry = entries_[index];
        if (entry.hash == kEmpty) return nullptr;
        if (entry.hash == hash && entry.key == key) return &entry;
        index = (index + 1) & mask;
    }
    return nullptr;
}

PointerHashMapInsert PointerHashMap::Insert(uint64_t key, void* value) {
    const uint64_t hash = StoredHash(Hash(key));
    const uint32_t mask = capacity_ - 1;
    uint32_t index = static_cast<uint32_t>(hash) & mask;
    PointerHashMapEntry* freeEntry = nullptr;
    for (uint32_t probed = 0; probed < capacity_; ++probed) {
        PointerHashMapEntry& entry = entries_[index];
        if (entry.hash == kEmpty) {
            if (freeEntry == nullptr) freeEntry = &entry;
            break;
        }
        if (entry.hash == kDeleted) {
            // Only remembered: the key may lie further along the chain, and taking this slot now
            // could store it twice.
            if (freeEntry == nullptr) freeEntry = &entry;
        } else if (entry.hash == hash && entry.key == key) {
            return {false, &entry};
        }
        index = (index + 1) & mask;
    }
    if (freeEntry == nullptr) return {false, nullptr};
    freeEntry->hash = hash;
    freeEntry->key = key;
    freeEntry->value = value;
    ++count_;
    return {true, freeEntry};
}

bool PointerHashMap::Remove(uint64_t key) {
    PointerHashMapEntry* entry = Find(key);
    if (entry == nullptr) return false;
    // An empty mark would end probes here: with A in slot 3 and B, also hashed to 3, in slot 4,
    // removing A would hide B.
    entry->hash = kDeleted;
    entry->key = 0;
    entry->value = nullptr;
    --count_;
    return true;
}

void PointerHashMap::Clear() {
    // Deleted markers go too; the values pointed to are not freed.
    std::memset(entries_, 0, sizeof(PointerHashMapEntry) * capacity_);
    count_ = 0;
}
