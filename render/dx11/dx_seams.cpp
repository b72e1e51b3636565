#include "render/dx11/dx_seams.h"

#include <atomic>
#include <iterator>

namespace {

constexpr const char* kDxSeamNames[] = {
    "store utilities query (slot 34)",
    "DxUpdateDisplay (GPU timings, window-size and resolution changes, the display-change callback)",
    "DxCommandList state-binding packets",
};
static_assert(std::size(kDxSeamNames) == static_cast<size_t>(eDxSeam::kCount));

std::atomic<DxRecordStateHook> g_dxRecordStateHook{nullptr};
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

bool DxStoreUtils_SkipsVendorPath() {
    DxSeam(eDxSeam::kStoreUtils_SkipVendorPath);
    return false;
}

void DxCommandList_RecordState(DxCommandList* list, const DxStatePacket& packet) {
    DxSeam(eDxSeam::kCommandList_RecordState);
    if (DxRecordStateHook hook = g_dxRecordStateHook.load(std::memory_order_acquire)) hook(list, packet);
}

void DxSeams_SetRecordStateHook(DxRecordStateHook hook) {
    g_dxRecordStateHook.store(hook, std::memory_order_release);
}
