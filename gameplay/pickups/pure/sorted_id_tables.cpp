/*
 * Keeps fixed-capacity sorted tables inside memory blocks that the caller supplies; nothing here
 * allocates or frees. A block has to be sized with the same value size and capacity that are later
 * passed to Init, because both sides compute the same offsets. Entries arrive either by sorted
 * insertion, which shifts the tail each time, or by being pushed to a builder and sorted once into
 * a map. The walk merges several sorted key lists by repeatedly taking the smallest key under its
 * cursors. It reports its end as -1, which is why the inserting paths refuse that key.
 */
#include "gameplay/pickups/pure/sorted_id_tables.h"

#include "core/system/debug_output.h"

#include <algorithm>
#include <cstring>

namespace {

// Matches the 32 bytes asserted for the map, set and builder headers. The first array starts right
// behind the header, so a header that grew without this constant would be overwritten by its own
// keys.
constexpr size_t kHeaderBytes = 32;

// Rounds up by integer division, so the multiple need not be a power of two but must not be zero:
// 256 bytes to a multiple of 12 gives 267 / 12 * 12 = 264.
size_t RoundUp(size_t bytes, size_t multiple) {
    return (bytes + multiple - 1) / multiple * multiple;
}

/// The first position whose key is greater.
int32_t UpperBound(const int32_t* keys, int32_t count, int32_t key) {
    // Keys before low are not greater than the key, and keys from high on are greater. For 3, 5,
    // 5, 9 and the key 5 the answer is 3, behind both equal keys; an empty array gives 0.
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (key < keys[mid])
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// Narrows to the first key that is not less, so among equal keys the lowest index is found: 5 in
// 3, 5, 5, 9 gives 1.
int32_t FindKey(const int32_t* keys, int32_t count, int32_t key) {
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (keys[mid] < key)
            low = mid + 1;
        else
            high = mid;
    }
    // A key above all others leaves low at count, so the range test has to come before the read.
    return low < count && keys[low] == key ? low : -1;
}

bool RefuseEndMarker(int32_t key, const char* what) {
    if (key != kSortedIdNone) return false;
    tb::DebugPrintf("%s: the key -1 ends a walk and is not stored\n", what);
    return true;
}

} // namespace

size_t SortedIntMap_ValueOffset(uint32_t valueSize, int32_t capacity) {
    // A negative capacity is cut to zero before the cast, which would otherwise turn it into a
    // huge size.
    const size_t keys = size_t(capacity > 0 ? capacity : 0) * 4;
    // The minimum of 4 keeps the divisor in RoundUp above zero for a value size of 0. With 12-byte
    // values and 64 entries, 256 key bytes become 264 and the values start at 296.
    return kHeaderBytes + RoundUp(keys, std::max<size_t>(valueSize, 4));
}

size_t SortedIntMap_BlockSize(uint32_t valueSize, int32_t capacity) {
    return SortedIntMap_ValueOffset(valueSize, capacity) +
           size_t(valueSize) * size_t(capacity > 0 ? capacity : 0);
}

SortedIntMap* SortedIntMap::Init(void* block, uint32_t valueSize, int32_t capacity) {
    auto* table = static_cast<SortedIntMap*>(block);
    auto* bytes = static_cast<uint8_t*>(block);
    table->valueSize = valueSize;
    table->pad = 0;
    table->capacity = capacity > 0 ? capacity : 0;
    table->count = 0;
    // The arrays themselves are not cleared; count alone says how many of their entries mean
    // anything.
    table->keys = reinterpret_cast<int32_t*>(bytes + kHeaderBytes);
    table->values = bytes + SortedIntMap_ValueOffset(valueSize, table->capacity);
    return table;
}

void* SortedIntMap::Refuse(const SortedIntMap* table, int32_t key) {
    // The key -1 is reported before fullness, so a refusal prints one message even when both
    // reasons hold.
    if (!RefuseEndMarker(key, "SortedIntMap"))
        tb::DebugPrintf("SortedIntMap: the table is full (%d entries); key %d is not stored\n",
                        table->capacity, key);
    return nullptr;
}

int32_t SortedIntMap::KeyAt(const SortedIntMap* table, int32_t index) {
    return index >= 0 && index < table->count ? table->keys[index] : -1;
}

bool SortedIntMap::CopyFrom(SortedIntMap* table, const SortedIntMap* other) {
    // Both checks come before the first write, so a refused copy leaves the target as it was.
    if (other->valueSize != table->valueSize || other->count > table->capacity) {
        tb::DebugPrintf(
            "SortedIntMap: a copy of %d entries of %u bytes does not fit a table of %d of %u bytes\n",
            other->count, other->valueSize, table->capacity, table->valueSize);
        return false;
    }
    // Keys and values are copied separately because the two tables may differ in capacity, which
    // places their values at different offsets. The target keeps its own capacity and pointers.
    std::memcpy(table->keys, other->keys, size_t(other->count) * sizeof(int32_t));
    std::memcpy(table->values, other->values, size_t(other->count) * other->valueSize);
    table->count = other->count;
    return true;
}

size_t SortedIntSet_BlockSize(int32_t capacity) {
    return kHeaderBytes + size_t(capacity > 0 ? capacity : 0) * 4;
}

SortedIntSet* SortedIntSet::Init(void* block, int32_t capacity) {
    auto* set = static_cast<SortedIntSet*>(block);
    std::memset(set->pad, 0, sizeof set->pad);
    set->keys = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(block) + kHeaderBytes);
    set->count = 0;
    set->capacity = capacity > 0 ? capacity : 0;
    return set;
}

bool SortedIntSet::Insert(SortedIntSet* set, int32_t key) {
    if (set->count >= set->capacity || RefuseEndMarker(key, "SortedIntSet")) return false;
    const int32_t n = set->count;
    // A key not below the last one is appended without a search. Otherwise it goes behind its
    // equals, so duplicates are kept: 5 into 3, 5, 9 lands at 2 and the 9 moves to 3.
    const int32_t at = n == 0 || !(key < set->keys[n - 1]) ? n : UpperBound(set->keys, n, key);
    // Source and destination overlap, hence memmove. The capacity check above guarantees the one
    // extra slot the tail moves into.
    if (at < n) std::memmove(set->keys + at + 1, set->keys + at, size_t(n - at) * sizeof(int32_t));
    set->keys[at] = key;
    set->count = n + 1;
    return true;
}

int32_t SortedIntSet::Find(const SortedIntSet* set, int32_t key) {
    return FindKey(set->keys, set->count, key);
}

size_t IdTableBuilder_BlockSize(uint32_t valueSize, int32_t capacity) {
    const size_t n = size_t(capacity > 0 ? capacity : 0);
    // For 3 entries of 12 bytes: 32 for the header, 24 for the pairs, and 36 rounded up to 40 for
    // the values, 96 in all.
    return kHeaderBytes + n * sizeof(IdTablePair) + RoundUp(n * valueSize, 8);
}

IdTableBuilder* IdTableBuilder::Init(void* block, uint32_t valueSize, int32_t capacity) {
    auto* builder = static_cast<IdTableBuilder*>(block);
    auto* bytes = static_cast<uint8_t*>(block);
    builder->valueSize = valueSize;
    builder->count = 0;
    builder->capacity = capacity > 0 ? capacity : 0;
    builder->pad = 0;
    builder->pairs = reinterpret_cast<IdTablePair*>(bytes + kHeaderBytes);
    builder->values = bytes + kHeaderBytes + size_t(builder->capacity) * sizeof(IdTablePair);
    return builder;
}

void* IdTableBuilder_Push(IdTableBuilder* builder, int32_t key) {
    if (builder->count >= builder->capacity || RefuseEndMarker(key, "IdTableBuilder")) return nullptr;
    // The push position is both the pair's index and the value's slot. Sorting moves only the
    // pairs, so the index still leads to the value afterwards.
    const int32_t at = builder->count++;
    builder->pairs[at] = {key, at};
    // The slot is handed out unfilled; the caller has to write it before Finish copies it.
    return builder->values + size_t(at) * builder->valueSize;
}

bool IdTableBuilder_Finish(const IdTableBuilder* builder, SortedIntMap* table) {
    if (builder->valueSize != table->valueSize || builder->count > table->capacity) {
        tb::DebugPrintf("IdTableBuilder: %d entries of %u bytes do not fit a table of %d of %u bytes\n",
                        builder->count, builder->valueSize, table->capacity, table->valueSize);
        return false;
    }
    // Ordered by key, then by insertion: the order a stable sort gives, without its buffer.
    IdTablePair* pairs = builder->pairs;
    // Reorders the builder's own pairs although the builder is const. Pushing the keys 7, 3, 7
    // gives {3, 1}, {7, 0}, {7, 2}.
    std::sort(pairs, pairs + builder->count, [](const IdTablePair& a, const IdTablePair& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    });
    const size_t s = builder->valueSize;
    // Writes from slot 0, so earlier contents of the table are replaced, not merged.
    for (int32_t i = 0; i < builder->count; ++i) {
        table->keys[i] = pairs[i].key;
        std::memcpy(table->values + size_t(i) * s, builder->values + size_t(pairs[i].index) * s, s);
    }
    table->count = builder->count;
    return true;
}

namespace {

void SetSmallestKey(IdListWalk* walk) {
    // The any flag is needed because -1 is below every non-negative key: without it no such key
    // would ever count as smaller than the starting value.
    int32_t smallest = kSortedIdNone;
    bool any = false;
    for (int32_t c = 0; c < walk->cursorCount; ++c) {
        const IdListCursor& cursor = walk->cursors[c];
        if (cursor.position >= cursor.count) continue;
        const int32_t key = cursor.keys[cursor.position];
        if (!any || key < smallest) smallest = key;
        any = true;
    }
    walk->current = any ? smallest : kSortedIdNone;
}

} // namespace

void IdListWalk_Begin(IdListWalk* walk, IdListCursor* cursors, int32_t cursorCount) {
    // The walk keeps the pointer to the caller's cursors and changes their positions, so the array
    // must outlive the walk and not be shared with another one.
    walk->cursors = cursors;
    walk->cursorCount = cursorCount > 0 ? cursorCount : 0;
    for (int32_t c = 0; c < walk->cursorCount; ++c) {
        if (cursors[c].count < 0) cursors[c].count = 0;
        cursors[c].position = 0;
    }
    SetSmallestKey(walk);
}

void IdListWalk_Next(IdListWalk* walk) {
    const int32_t current = walk->current;
    for (int32_t c = 0; c < walk->cursorCount; ++c) {
        IdListCursor& cursor = walk->cursors[c];
        // A cursor not at the current key is already beyond it, as current was the smallest. From
        // the lists 2, 2, 5 and 2, 4 the step after 2 skips both twos in the first list and stops
        // at 4. Once all lists are used up, further calls stay at -1.
        if (cursor.position >= cursor.count || cursor.keys[cursor.position] != current) continue;
        while (cursor.position < cursor.count && !(current < cursor.keys[cursor.position])) ++cursor.position;
    }
    SetSmallestKey(walk);
}
