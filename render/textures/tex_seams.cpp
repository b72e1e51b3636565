/*
 * Keeps one atomic call counter and one name per seam, both indexed by the enum value, which must
 * be below kCount.
 */
#include "render/textures/tex_seams.h"

#include <atomic>

namespace {

// Listed in enum order; the assertion below checks the count, not the order.
constexpr const char* kNames[] = {
    "tPortal owner query",
    "the mirror module's node callback",
    "renTextureContext: clients",
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(eTexSeam::kCount));
std::atomic<uint64_t> g_calls[static_cast<size_t>(eTexSeam::kCount)];

} // namespace

void TexSeam(eTexSeam seam) {
    g_calls[static_cast<size_t>(seam)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t TexSeam_CallCount(eTexSeam seam) {
    return g_calls[static_cast<size_t>(seam)].load(std::memory_order_relaxed);
}

const char* TexSeam_Name(eTexSeam seam) {
    return kNames[static_cast<size_t>(seam)];
}
