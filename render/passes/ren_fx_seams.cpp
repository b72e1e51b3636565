/*
 * One relaxed atomic counter per seam, indexed by enum value, so kCount itself is out of range for
 * both functions.
 */
#include "render/passes/ren_fx_seams.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_calls[static_cast<int>(eRenFxSeam::kCount)] = {};

} // namespace

void RenFxSeam(eRenFxSeam seam) {
    g_calls[static_cast<int>(seam)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t RenFxSeam_CallCount(eRenFxSeam seam) {
    return g_calls[static_cast<int>(seam)].load(std::memory_order_relaxed);
}
