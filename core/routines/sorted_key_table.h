// A table of 24-byte entries sorted by a 64-bit key, laid out in one block of data (from a
// package or built in place), searched by halving. Read-only once built: any thread.
#pragma once

#include <cstdint>

namespace tb {

struct SortedKeyEntry {
    uint32_t value; ///< the caller's payload
    uint32_t word1;
    uint64_t key;
    uint64_t word2;
};
static_assert(sizeof(SortedKeyEntry) == 24);

struct SortedKeyTable {
    uint32_t first; ///< index of the first entry of the searched range
    uint32_t count; ///< entries in the range, sorted by key (unsigned, ascending)
    uint32_t reserved[2];
    // Entries follow, 16 bytes after the start of the table.

    SortedKeyEntry* Entries() { return reinterpret_cast<SortedKeyEntry*>(this + 1); }
    const SortedKeyEntry* Entries() const { return reinterpret_cast<const SortedKeyEntry*>(this + 1); }

    /// The entry of the range whose key equals `*key`, or null.
    static const SortedKeyEntry* Find(const SortedKeyTable* table, const uint64_t* key);
    /// The first entry in [first, end) whose key is not below `*key`, or end.
    static const SortedKeyEntry* LowerBound(const SortedKeyEntry* first, const SortedKeyEntry* end,
                                            const uint64_t* key);
    /// The index within the range of an entry that Find returned.
    uint32_t IndexOf(const SortedKeyEntry* entry) const {
        return static_cast<uint32_t>(entry - Entries()) - first;
    }
};
static_assert(sizeof(SortedKeyTable) == 16);

} // namespace tb
