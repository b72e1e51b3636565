/*
 * Ignores a texture-cell request apart from counting it in a relaxed atomic, and exposes each
 * count and its label by enum value.
 */
#include "render/streaming/lod_seams.h"

#include <atomic>
#include <iterator>

namespace {

constexpr const char* kNames[] = {
    "renTextureStreamer: a texture cell's request",
};
// LodSeam_Name indexes the array unchecked, so an enumerator added without its label stops the
// build here.
static_assert(std::size(kNames) == static_cast<size_t>(eLodSeam::kCount));
std::atomic<uint64_t> g_calls[static_cast<size_t>(eLodSeam::kCount)];

void Count(eLodSeam seam) {
    g_calls[static_cast<size_t>(seam)].fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void LodSeam_RequestTextureCell(float, float, uint8_t) {
    Count(eLodSeam::kTextureStreamer_RequestCell);
}

uint64_t LodSeam_CallCount(eLodSeam seam) {
    return g_calls[static_cast<size_t>(seam)].load(std::memory_order_relaxed);
}

const char* LodSeam_Name(eLodSeam seam) {
    return kNames[static_cast<size_t>(seam)];
}
