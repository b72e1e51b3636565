/*
 * Looks up an entry by key with a halving search for the lower bound, then one equality test.
 */
#include "core/routines/sorted_key_table.h"

namespace tb {

const SortedKeyEntry* SortedKeyTable::LowerBound(const SortedKeyEntry* first, const SortedKeyEntry* end,
                                                 const uint64_t* key) {
    const uint64_t wanted = *key; // read once: entries may alias the key
    const SortedKeyEntry* base = first;
    uint64_t n = end > first ? static_cast<uint64_t>(end - first) : 0;
    // Entries before base are below wanted, those from base + n on are not. Keys {10, 20, 20, 30}
    // with 20 take n through 4, 2, 1, 0 and end at index 1.
    while (n > 0) {
        uint64_t half = n / 2;
        if (base[half].key < wanted) {
            base += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return base;
}

const SortedKeyEntry* SortedKeyTable::Find(const SortedKeyTable* table, const uint64_t* key) {
    const SortedKeyEntry* begin = table->Entries() + table->first;
    const SortedKeyEntry* end = begin + table->count;
    const SortedKeyEntry* found = LowerBound(begin, end, key);
    return found != end && found->key == *key ? found : nullptr;
}

} // namespace tb
