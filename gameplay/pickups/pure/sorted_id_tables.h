// Small tables keyed by 32-bit entity ids, each one block (from a frame allocator) holding a
// 32-byte header and its arrays: the sorted map with values, the sorted set, the build-then-sort
// builder and the walk over several sorted key lists. -1 is the walk's end marker and never a
// key. No locks: a table belongs to the job that made it.
//
//   void* block = frame.Alloc(SortedIntMap_BlockSize(12, 64), 16);
//   SortedIntMap* map = SortedIntMap::Init(block, 12, 64);
//   if (void* value = SortedIntMap::Insert(map, id)) std::memcpy(value, &record, 12);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

/// The key -1: the walk's end marker, refused as a key.
constexpr int32_t kSortedIdNone = -1;

/// A map from 32-bit keys (ascending; equal keys in insertion order) to values of one size.
struct SortedIntMap {
    uint8_t* values;    // capacity values after the keys, at the value alignment
    uint32_t valueSize; // bytes
    uint32_t pad;
    int32_t* keys; // right after the header
    int32_t count;
    int32_t capacity;

    /// Lays the header and arrays out in `block` (SortedIntMap_BlockSize bytes, 8-aligned), empty.
    static SortedIntMap* Init(void* block, uint32_t valueSize, int32_t capacity);
    /// The new entry's value slot for the caller to fill, after every key not greater; null when
    /// full or for the key -1 (logged). Inline: jobs insert in their inner loops.
    static void* Insert(SortedIntMap* table, int32_t key) {
        const int32_t n = table->count;
        if (n >= table->capacity || key == kSortedIdNone) return Refuse(table, key);
        int32_t at = n;
        // Keys mostly come in ascending order: an append unless the last key is above the new one,
        // which then need not be searched.
        if (n != 0 && key < table->keys[n - 1]) {
            at = int32_t(std::upper_bound(table->keys, table->keys + n - 1, key) - table->keys);
            const size_t s = table->valueSize;
            std::memmove(table->keys + at + 1, table->keys + at, size_t(n - at) * sizeof(int32_t));
            std::memmove(table->values + (at + 1) * s, table->values + at * s, size_t(n - at) * s);
        }
        table->keys[at] = key;
        table->count = n + 1;
        return table->values + size_t(at) * table->valueSize;
    }
    /// Insert's refusal of a full table or the key -1 (logged): null.
    static void* Refuse(const SortedIntMap* table, int32_t key);
    /// The index of the first entry with the key, or -1.
    static int32_t Find(const SortedIntMap* table, int32_t key) {
        // Without branches on the keys: a job's lookups come in no order a predictor could follow.
        const int32_t* base = table->keys;
        const int32_t n = table->count;
        if (n <= 0) return -1;
        for (int32_t length = n; length > 1;) {
            const int32_t half = length / 2;
            base = base[half - 1] < key ? base + half : base;
            length -= half;
        }
        const int32_t at = int32_t(base - table->keys) + (*base < key ? 1 : 0);
        return at < n && table->keys[at] == key ? at : -1;
    }
    /// The key at the index, -1 outside [0, count).
    static int32_t KeyAt(const SortedIntMap* table, int32_t index);
    /// The value slot at the index, null outside [0, count).
    static void* ValueAt(const SortedIntMap* table, int32_t index) {
        return index >= 0 && index < table->count ? table->values + size_t(index) * table->valueSize
                                                  : nullptr;
    }
    /// Takes the other table's count, keys and values; false (nothing copied, logged) when the
    /// value sizes differ or the other holds more than this capacity.
    static bool CopyFrom(SortedIntMap* table, const SortedIntMap* other);
};
static_assert(sizeof(SortedIntMap) == 32);

/// Where the values start in a block: after the 32-byte header and the keys rounded up to a
/// multiple of max(value size, 4).
size_t SortedIntMap_ValueOffset(uint32_t valueSize, int32_t capacity);
size_t SortedIntMap_BlockSize(uint32_t valueSize, int32_t capacity);

/// Sorted 32-bit keys without values.
struct SortedIntSet {
    int32_t* keys;
    int32_t count;
    int32_t capacity;
    uint8_t pad[16];

    static SortedIntSet* Init(void* block, int32_t capacity);
    /// False when full or for the key -1 (logged).
    static bool Insert(SortedIntSet* set, int32_t key);
    static int32_t Find(const SortedIntSet* set, int32_t key);
};
static_assert(sizeof(SortedIntSet) == 32);
size_t SortedIntSet_BlockSize(int32_t capacity);

/// A key and the order in which it was pushed.
struct IdTablePair {
    int32_t key;
    int32_t index;
};

/// Entries pushed in any order, then sorted into a SortedIntMap in one pass.
struct IdTableBuilder {
    uint8_t* values; // in insertion order
    uint32_t valueSize;
    int32_t count;
    int32_t capacity;
    uint32_t pad;
    IdTablePair* pairs;

    static IdTableBuilder* Init(void* block, uint32_t valueSize, int32_t capacity);
};
static_assert(sizeof(IdTableBuilder) == 32);
size_t IdTableBuilder_BlockSize(uint32_t valueSize, int32_t capacity);

/// Appends {key, count} and answers the value slot at position count; null when full or for
/// the key -1 (logged).
void* IdTableBuilder_Push(IdTableBuilder* builder, int32_t key);
/// Writes the pairs sorted by key (equal keys by insertion order) with their values into the
/// table, whose count becomes the builder's. False (the table untouched, logged) when the value
/// sizes differ or the table is too small.
bool IdTableBuilder_Finish(const IdTableBuilder* builder, SortedIntMap* table);

/// One sorted key list of a walk and how far the walk has come in it.
struct IdListCursor {
    const int32_t* keys;
    int32_t count;
    int32_t position;
};

/// Visits every key of several sorted lists once, in ascending order.
struct IdListWalk {
    int32_t current; // -1 when the walk is done
    int32_t cursorCount;
    IdListCursor* cursors;
};
/// The walk at the smallest first key of the lists (-1 when all are empty).
void IdListWalk_Begin(IdListWalk* walk, IdListCursor* cursors, int32_t cursorCount);
/// Every cursor at the current key moves past all keys not greater than it; then the current
/// key is the smallest among the cursors that still have keys, or -1.
void IdListWalk_Next(IdListWalk* walk);
