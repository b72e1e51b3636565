/*
 * Hands out GPU labels from two static arrays chosen by the draw list's parity, packing index and
 * array into one 32-bit handle that renGpuLabelValue unpacks.
 */
#include "render/ren/views/ren_gpu_labels.h"

#include "render/ren/draw/ren_draw_list.h"

#include <atomic>

namespace {

struct Labels {
    uint64_t values[2][kRenGpuLabelsPerArray] = {};
    std::atomic<uint32_t> counts[2] = {};
};
Labels& L() {
    static Labels l;
    return l;
}

} // namespace

uint32_t renAllocGpuLabel() {
    Labels& l = L();
    const uint32_t array = renDrawList().Parity() & 1u;
    const uint32_t n = l.counts[array].fetch_add(1, std::memory_order_relaxed) % kRenGpuLabelsPerArray;
    l.values[array][n] = 0;
    // Index 5 of array 1 gives 0xC0000005.
    return n | (array << 30) | 0x80000000u;
}

uint64_t renGpuLabelValue(uint32_t label) {
    return L().values[(label >> 30) & 1u][(label & 0x3FFFFFFFu) % kRenGpuLabelsPerArray];
}
