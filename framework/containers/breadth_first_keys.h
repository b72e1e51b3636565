// The keyed lists of package records: 16-byte entries {record pointer, 64-bit key} stored in
// breadth-first order of a search tree on the key. Any thread.
#pragma once

#include <cstdint>
#include <cstring>

/// The index of key in a keyed list of count 16-byte entries {element record, upper-cased name
/// hash}, stored as a breadth-first search tree
/// (children of i at 2i+1 for smaller keys, 2i+2 for larger, unsigned compares), or -1. An
/// all-ones key is an empty slot and ends the search.
inline int32_t EytzingerFindKey(const void* entries, uint64_t key, int32_t count) {
    const auto* bytes = static_cast<const unsigned char*>(entries);
    if (bytes == nullptr || count <= 0) return -1;
    // The walk keeps the byte offset of the node (children at 2 x offset + 16 or + 32): no
    // scaling of an index on the path from one read to the next. Each side of the compare asks
    // only what can hold there: a smaller key may have met an empty slot (the largest key), a
    // key not smaller may have met itself.
    const uint64_t end = static_cast<uint64_t>(count) * 16;
    uint64_t at = 0;
    do {
        uint64_t stored;
        std::memcpy(&stored, bytes + at + 8, sizeof(stored));
        if (key < stored) {
            if (stored == ~uint64_t{0}) return -1;
            at = 2 * at + 16;
        } else {
            if (stored == key) return static_cast<int32_t>(at / 16);
            at = 2 * at + 32;
        }
    } while (at < end);
    return -1;
}
