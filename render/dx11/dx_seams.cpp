#include "render/dx11/dx_seams.h"

#include "shim/d3d11/com.h"

#include <atomic>
#include <iterator>

namespace {

constexpr const char* kDxSeamNames[] = {
    "DxCommandList::Execute",
    "DxTextureQueue active event",
    "per-present housekeeping (DxBufferQueue min-LOD requests, DxReleaseQueue advance, shader releases)",
    "DxReleaseQueue::Flush",
    "DxTextureQueue start",
    "DxTextureQueue stop",
    "DxTextureVirtualMemoryPool::InitFreeList",
    "DxTextureVirtualMemoryPool: release every reserved block",
    "store utilities query (slot 34)",
    "DxUpdateDisplay (GPU timings, window-size and resolution changes, the display-change callback)",
    "DxCommandList state-binding packets",
    "DxCreateInputLayout",
    "DxReleaseQueue::Add",
};
static_assert(std::size(kDxSeamNames) == static_cast<size_t>(eDxSeam::kCount));

std::atomic<DxExecuteHook> g_dxExecuteHook{nullptr};
std::atomic<DxRecordStateHook> g_dxRecordStateHook{nullptr};
std::atomic<DxCreateInputLayoutHook> g_dxInputLayoutHook{nullptr};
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

void DxCommandList_Execute(DxGfxContext* context) {
    DxSeam(eDxSeam::kCommandList_Execute);
    if (DxExecuteHook hook = g_dxExecuteHook.load(std::memory_order_acquire)) hook(context);
}

void DxSeams_SetExecuteHook(DxExecuteHook hook) {
    g_dxExecuteHook.store(hook, std::memory_order_release);
}

void DxTextureQueue_SetActive(bool) {
    DxSeam(eDxSeam::kTextureQueue_SetActive);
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

void* DxCreateInputLayout(const DxShaderNode* vertexShader, const DxVertexStream* streams, uint32_t count) {
    DxSeam(eDxSeam::kCreateInputLayout);
    if (DxCreateInputLayoutHook hook = g_dxInputLayoutHook.load(std::memory_order_acquire))
        return hook(vertexShader, streams, count);
    return nullptr;
}

void DxSeams_SetCreateInputLayoutHook(DxCreateInputLayoutHook hook) {
    g_dxInputLayoutHook.store(hook, std::memory_order_release);
}

void DxReleaseQueue_Add(dxgi::IUnknown* object) {
    DxSeam(eDxSeam::kReleaseQueue_Add);
    if (object != nullptr) object->Release();
}
