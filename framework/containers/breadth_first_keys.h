// The keyed lists of package records: 16-byte entries {record pointer, 64-bit key} stored in
// breadth-first order of a search tree on the key; the id tables ({32-bit value, 64-bit key})
// and the 16-bit tables ({value reference, 16-bit key}) share the same walk. Any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace breadth_first_detail {
/// The walk of every keyed list of 16-byte entries with the key of type K at byte 8.
template <class K> inline int32_t FindKey(const void* entries, K key, int32_t count) {
    static_assert(std::is_unsigned_v<K> && sizeof(K) <= 8);
    const auto* bytes = static_cast<const unsigned char*>(entries);
    if (bytes == nullptr || count <= 0) return -1;
    // The walk keeps the byte offset of the node (children at 2 x offset + 16 or + 32) and goes
    // all the way down without a branch on the keys: the first equal key on the path is the
    // answer unless an empty slot (all ones) came before it, which ends the search as a miss.
    // Only the depth decides the loop, so no mispredicted compare stalls it; the grandchildren's
    // line is asked for two levels early, since a large table misses the cache at every level.
    const uint64_t end = static_cast<uint64_t>(count) * 16;
    constexpr K kEmpty = static_cast<K>(~K{0});
    uint64_t at = 0;
    int64_t found = -1;
    bool blocked = false;
    do {
        __builtin_prefetch(bytes + 4 * at + 48);
        K stored;
        std::memcpy(&stored, bytes + at + 8, sizeof(stored));
        const bool hit = !blocked && found < 0 && stored == key;
        found = hit ? static_cast<int64_t>(at / 16) : found;
        blocked = blocked || stored == kEmpty;
        at = 2 * at + 16 + (key > stored ? 16 : 0);
    } while (at < end);
    return static_cast<int32_t>(found);
}
} // namespace breadth_first_detail

/// The index of key in a keyed list of count 16-byte entries {element record, upper-cased name
/// hash}, stored as a breadth-first search tree
/// (children of i at 2i+1 for smaller keys, 2i+2 for larger, unsigned compares), or -1. An
/// all-ones key is an empty slot and ends the search; the all-ones key itself is found only at
/// the first such slot on its path.
inline int32_t EytzingerFindKey(const void* entries, uint64_t key, int32_t count) {
    return breadth_first_detail::FindKey<uint64_t>(entries, key, count);
}

/// The same walk over 16-byte entries {8-byte value reference, 16-bit key, padding}; 0xFFFF is
/// the empty slot. Any thread.
inline int32_t EytzingerFindKey16(const void* entries, uint16_t key, int32_t count) {
    return breadth_first_detail::FindKey<uint16_t>(entries, key, count);
}

/// A table of 64-bit ids to 32-bit values in breadth-first order (a package's id index):
/// 16-byte entries {value, 4 bytes, key}, an all-ones key an empty slot.
struct SortedIdEntry {
    uint32_t value;
    uint32_t padding;
    uint64_t key;
};
static_assert(sizeof(SortedIdEntry) == 16);

struct SortedIdTable {
    const SortedIdEntry* entries = nullptr;
    int32_t count = 0;

    /// The value of key's entry into *value (left alone on a miss). Any thread.
    bool Lookup(uint64_t key, uint32_t* value) const {
        const int32_t at = EytzingerFindKey(entries, key, count);
        if (at < 0) return false;
        *value = entries[at].value;
        return true;
    }
};

/// The entry of key (its 8-byte payload first, the key after it), or null: EytzingerFindKey's
/// entry. Any thread.
inline const void* EytzingerFindValue(const void* entries, uint64_t key, int32_t count) {
    const int32_t at = EytzingerFindKey(entries, key, count);
    return at < 0 ? nullptr : static_cast<const unsigned char*>(entries) + static_cast<uint64_t>(at) * 16;
}

/// The 8-byte pointer stored as the payload of key's entry, or null. Any thread.
inline const void* EytzingerFindPointer(const void* entries, uint64_t key, int32_t count) {
    const void* entry = EytzingerFindValue(entries, key, count);
    if (entry == nullptr) return nullptr;
    const void* value;
    std::memcpy(&value, entry, sizeof value);
    return value;
}

/// The breadth-first layout of `count` keys sorted ascending (unsigned): order[slot] is the sorted
/// position that tree slot holds, so the package tools and tests lay a sorted list out by
/// copying entry order[slot] to slot. The implicit tree of `count` nodes is complete, so no filler
/// is needed; a table padded further fills its tail with all-ones keys. Any thread.
inline void BreadthFirst_Layout(int32_t count, int32_t* order) {
    // An in-order walk of the implicit tree hands out the sorted positions; indexes are 64-bit
    // so that 2i + 2 cannot wrap for any count a package can give.
    int64_t stack[64];
    int32_t depth = 0;
    int32_t next = 0;
    int64_t at = 0;
    while (at < count || depth > 0) {
        while (at < count) {
            stack[depth++] = at;
            at = 2 * at + 1;
        }
        at = stack[--depth];
        order[at] = next++;
        at = 2 * at + 2;
    }
}

/// An entry of a bank table: {value, key} with an 8-, 32- or 64-bit key, 16 bytes at every width
/// (the package maps' slot). Keys compare unsigned, so the all-ones empty marker is the largest.
template <class K> struct BankTableEntry {
    const void* value;
    K key;
};
static_assert(sizeof(BankTableEntry<uint8_t>) == 16 && sizeof(BankTableEntry<int32_t>) == 16 &&
              sizeof(BankTableEntry<uint64_t>) == 16);

/// The index of key in a bank table of count entries in breadth-first search-tree order
/// (children 2i + 1 for smaller keys, 2i + 2 for larger), or -1; an empty marker on the path
/// ends the search. Any thread.
template <class K> int32_t BankTable_FindIndex(const BankTableEntry<K>* entries, int32_t count, K key) {
    using U = std::make_unsigned_t<K>;
    if (entries == nullptr || count <= 0) return -1;
    const U wanted = static_cast<U>(key);
    constexpr U kEmpty = static_cast<U>(~U{0});
    // As EytzingerFindKey: the walk goes to the bottom without branching on the keys, keeping the
    // first equal key met before any empty marker.
    int64_t i = 0, found = -1;
    bool blocked = false;
    do {
        __builtin_prefetch(entries + 4 * i + 3);
        const U stored = static_cast<U>(entries[i].key);
        blocked = blocked || stored == kEmpty;
        found = (!blocked && found < 0 && stored == wanted) ? i : found;
        i = 2 * i + 1 + (stored < wanted ? 1 : 0);
    } while (i < count);
    return static_cast<int32_t>(found);
}
/// The value of key's entry, or null. Any thread.
template <class K> const void* BankTable_Find(const BankTableEntry<K>* entries, int32_t count, K key) {
    const int32_t at = BankTable_FindIndex(entries, count, key);
    return at < 0 ? nullptr : entries[at].value;
}
/// The key of the first non-empty entry whose value is the pointer, or all ones (-1) when none.
template <class K> K BankTable_FindKey(const BankTableEntry<K>* entries, int32_t count, const void* value) {
    using U = std::make_unsigned_t<K>;
    for (int32_t i = 0; entries != nullptr && i < count; ++i) {
        if (static_cast<U>(entries[i].key) == static_cast<U>(~U{0})) continue;
        if (entries[i].value == value) return entries[i].key;
    }
    return static_cast<K>(~U{0});
}

/// A 16-bit keyed table: entries {value reference, 16-bit key} (0xFFFF empty) and their count.
using BreadthFirstEntry16 = BankTableEntry<uint16_t>;
struct BreadthFirstTable16 {
    const BreadthFirstEntry16* entries = nullptr;
    int32_t count = 0;
};
/// The value reference of key's entry, or null. Any thread.
inline const void* EytzingerFindValue16(const BreadthFirstTable16& table, uint16_t key) {
    const int32_t at = EytzingerFindKey16(table.entries, key, table.count);
    return at < 0 ? nullptr : table.entries[at].value;
}
