// Open addressing over a power-of-two table of {hash, key, value} entries that the owner
// provides, with tombstones. The hash is FNV-1 over the key's bytes without an offset basis.
// Not thread-safe.
//
//   PointerHashMap map(entries, 131072);   // entries cleared to zero by the constructor
//   auto [inserted, entry] = map.Insert(key, value);
#pragma once

#include <cstddef>
#include <cstdint>

struct PointerHashMapEntry {
    uint64_t hash; // 0 empty, all ones deleted
    uint64_t key;
    void* value;
};
static_assert(sizeof(PointerHashMapEntry) == 24);

struct PointerHashMapInsert {
    bool inserted;
    PointerHashMapEntry* entry; // null when the table is full of live entries
};

class PointerHashMap {
public:
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint64_t kDeleted = ~0ull;
    static constexpr uint64_t kPrime = 1099511628211ull;

    /// Over `capacity` entries (a power of two) owned by the caller; clears them.
    PointerHashMap(PointerHashMapEntry* entries, uint32_t capacity);

    /// The key's entry, or null.
    PointerHashMapEntry* Find(uint64_t key) const;
    /// An existing key answers {false, its entry} unchanged; a full table answers {false, null}.
    PointerHashMapInsert Insert(uint64_t key, void* value);
    /// Marks the key's entry deleted; false when absent.
    bool Remove(uint64_t key);
    /// Zeroes every entry.
    void Clear();

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    PointerHashMapEntry* Entries() const { return entries_; }

    /// FNV-1 without an offset basis over the key's eight bytes, lowest first.
    static constexpr uint64_t Hash(uint64_t key) {
        uint64_t h = 0;
        for (int i = 0; i < 8; ++i) h = (h * kPrime) ^ ((key >> (8 * i)) & 0xFF);
        return h;
    }
    /// The same over a byte run, continuing from `h`.
    static uint64_t HashBytes(const void* bytes, size_t length, uint64_t h = 0);

private:
    // Hashes that collide with the empty and deleted marks are stored as their neighbours,
    // so that every key (key 0 among them) can be kept.
    static constexpr uint64_t StoredHash(uint64_t h) {
        return h == kEmpty ? 1 : (h == kDeleted ? kDeleted - 1 : h);
    }

    PointerHashMapEntry* entries_;
    uint32_t count_;
    uint32_t capacity_;
};
