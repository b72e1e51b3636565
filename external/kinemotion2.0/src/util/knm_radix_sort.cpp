#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#include <cstring>

namespace {

// Four passes, least significant byte first; each moves the records in input order to their
// bucket's next place, so the sort is stable and the result is back in data.
template <class Record> void Sort(Record* data, Record* scratch, uint32_t count) {
    // The byte counts do not depend on the order, so all four histograms come from one read.
    uint32_t offsets[4][256];
    std::memset(offsets, 0, sizeof(offsets));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t key = data[i].m_key;
        ++offsets[0][key & 0xFF];
        ++offsets[1][(key >> 8) & 0xFF];
        ++offsets[2][(key >> 16) & 0xFF];
        ++offsets[3][key >> 24];
    }
    for (auto& histogram : offsets) {
        uint32_t sum = 0;
        for (uint32_t& slot : histogram) {
            const uint32_t n = slot;
            slot = sum;
            sum += n;
        }
    }
    Record* from = data;
    Record* to = scratch;
    for (uint32_t pass = 0; pass < 4; ++pass) {
        uint32_t* next = offsets[pass];
        const uint32_t shift = pass * 8;
        for (uint32_t i = 0; i < count; ++i) {
            const Record r = from[i];
            to[next[(r.m_key >> shift) & 0xFF]++] = r;
        }
        Record* t = from;
        from = to;
        to = t;
    }
}

} // namespace

void KnmRadixSort(KnmSortEntry* data, KnmSortEntry* scratch, uint32_t count) {
    Sort(data, scratch, count);
}

void KnmRadixSort(KnmSortEntry32* data, KnmSortEntry32* scratch, uint32_t count) {
    Sort(data, scratch, count);
}
