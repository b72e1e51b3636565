#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "key bytes are read in place");

// Byte kByte of the key, read straight from memory (one load, no shift).
template <class Record, int kByte> uint32_t KeyByte(const Record& r) {
    return reinterpret_cast<const unsigned char*>(&r.m_key)[kByte];
}

// One pass: every record, in input order, goes to its bucket's place in the output. The input
// is walked from both ends at once: the front half fills each bucket forwards from its start,
// the back half (read last to first) fills it backwards from its end, and the two meet exactly,
// so every bucket keeps input order. Keys that share a byte (the high bytes of nearby floats)
// then make two independent chains of bucket updates instead of one. The positions are byte
// offsets, so the stores need no index scaling.
template <class Record, int kByte>
void Scatter(const Record* from, Record* to, uint32_t count, size_t* starts, size_t* ends) {
    char* out = reinterpret_cast<char*>(to);
    const uint32_t half = count / 2;
    for (uint32_t i = 0, j = count - 1; i < half; ++i, --j) {
        const Record front = from[i];
        const Record back = from[j];
        size_t& start = starts[KeyByte<Record, kByte>(from[i])];
        std::memcpy(out + start, &front, sizeof(Record));
        start += sizeof(Record);
        size_t& end = ends[KeyByte<Record, kByte>(from[j])];
        end -= sizeof(Record);
        std::memcpy(out + end, &back, sizeof(Record));
    }
    if ((count & 1) != 0) { // the middle record follows the front half
        const Record r = from[half];
        std::memcpy(out + starts[KeyByte<Record, kByte>(r)], &r, sizeof(Record));
    }
}

// Passes over the key bytes, least significant first; each is stable, so the whole sort is. A
// byte that every key shares leaves the order as it is, so its pass is skipped; the result is
// copied back into data when an odd number of passes ran.
template <class Record> void Sort(Record* data, Record* scratch, uint32_t count) {
    if (count < 2) return;
    // The byte counts do not depend on the order, so all four histograms come from one read.
    uint32_t counts[4][256];
    std::memset(counts, 0, sizeof(counts));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = data[i].m_key;
        ++counts[0][a & 0xFF];
        ++counts[1][(a >> 8) & 0xFF];
        ++counts[2][(a >> 16) & 0xFF];
        ++counts[3][a >> 24];
    }
    const uint32_t firstKey = data[0].m_key;
    Record* from = data;
    Record* to = scratch;
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t only = (firstKey >> (pass * 8)) & 0xFF;
        if (counts[pass][only] == count) continue;
        size_t starts[256];
        size_t ends[256];
        size_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            starts[b] = sum;
            sum += static_cast<size_t>(counts[pass][b]) * sizeof(Record);
            ends[b] = sum;
        }
        switch (pass) {
        case 0:
            Scatter<Record, 0>(from, to, count, starts, ends);
            break;
        case 1:
            Scatter<Record, 1>(from, to, count, starts, ends);
            break;
        case 2:
            Scatter<Record, 2>(from, to, count, starts, ends);
            break;
        default:
            Scatter<Record, 3>(from, to, count, starts, ends);
            break;
        }
        Record* t = from;
        from = to;
        to = t;
    }
    if (from != data) std::memcpy(data, from, sizeof(Record) * count);
}

} // namespace

void KnmRadixSort(KnmSortEntry* data, KnmSortEntry* scratch, uint32_t count) {
    Sort(data, scratch, count);
}

void KnmRadixSort(KnmSortEntry32* data, KnmSortEntry32* scratch, uint32_t count) {
    Sort(data, scratch, count);
}
