// The library's radix sort: records ordered by the unsigned 32-bit key in their last word,
// stable passes over the key bytes, least significant first (a byte every key shares is not
// passed over). Stable; no allocation.
#pragma once

#include <cstdint>

/// 16-byte sort record: a 64-bit payload (low word, then high word), 4 unused bytes, the key.
struct KnmSortEntry {
    uint32_t m_payloadLow;
    uint32_t m_payloadHigh;
    uint32_t m_unused;
    uint32_t m_key;
};
static_assert(sizeof(KnmSortEntry) == 16);

/// The 32-byte record of the collision pipeline: 28 bytes of payload, then the key.
struct KnmSortEntry32 {
    uint32_t m_payload[7];
    uint32_t m_key;
};
static_assert(sizeof(KnmSortEntry32) == 32);

/// Sorts count records of data by key, using scratch (as many records) as the second buffer;
/// the result is in data. Scratch is left holding an intermediate order.
void KnmRadixSort(KnmSortEntry* data, KnmSortEntry* scratch, uint32_t count);
void KnmRadixSort(KnmSortEntry32* data, KnmSortEntry32* scratch, uint32_t count);
