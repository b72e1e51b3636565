/*
 * Counts calls per eDxSeam value in relaxed atomics and gives each value a printable name; values
 * out of range are not counted, read as 0 and are named "?".
 */
#include "render/dx11/dx_seams.h"

#include <atomic>
#include <iterator>

namespace {

constexpr const char* kDxSeamNames[] = {
    "PassLuminance: the 16-byte result buffer",
};
// A seam added without a name stops the build; names must follow the enum's order.
static_assert(std::size(kDxSeamNames) == static_cast<size_t>(eDxSeam::kCount));

std::atomic<uint64_t> g_dxSeamCalls[static_cast<size_t>(eDxSeam::kCount)] = {};

} // namespace

void DxSeam(eDxSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    if (index < std::size(g_dxSeamCalls)) g_dxSeamCalls[index].fetch_add(1, std::memory_order_relaxed);
}

uint64_t DxSeam_CallCount(eDxSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    return index < std::size(g_dxSeamCalls) ? g_dxSeamCalls[index].load(std::memory_order_relaxed) : 0;
}

const char* DxSeam_Name(eDxSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    return index < std::size(kDxSeamNames) ? kDxSeamNames[index] : "?";
}

const DxBuffer* DxPassLuminance_ResultBuffer() {
    DxSeam(eDxSeam::kPassLuminance_ResultBuffer);
    // Callers must cope with null.
    return nullptr;
}
