/*
 * Counts the calls of two material-swap operations, which have no other effect and leave their
 * arguments untouched. The counts are relaxed atomics, so they order no other memory. The names
 * follow the enum's order; the static_assert checks their number, not their order.
 */
#include "render/ren/materials/ren_material_seams.h"

#include <atomic>

namespace {

constexpr const char* kNames[] = {
    "the ancestors' swap keys",
    "the skeleton's rebuild request after a swap",
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(eMatSeam::kCount));
std::atomic<uint64_t> g_calls[static_cast<size_t>(eMatSeam::kCount)];

} // namespace

void MatSeam(eMatSeam seam) {
    g_calls[static_cast<size_t>(seam)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t MatSeam_CallCount(eMatSeam seam) {
    return g_calls[static_cast<size_t>(seam)].load(std::memory_order_relaxed);
}

const char* MatSeam_Name(eMatSeam seam) {
    return kNames[static_cast<size_t>(seam)];
}

void renMaterialSwap_AncestorKeys(const goGameObject*, renSwapKeyList*) {
    MatSeam(eMatSeam::kSwap_AncestorKeys);
}

void renMaterialSwap_RequestRebuild(goGameObject*) {
    MatSeam(eMatSeam::kSwap_SkeletonRebuild);
}
