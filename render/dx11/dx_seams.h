// Stand-ins for the back end's own later steps that the device and the render thread call:
// the shader queue, the shader cache,
// the texture virtual-memory pool, the render-state presets and the DLSS kit. Each does
// nothing but count its calls; the step that builds it replaces it. app/seams.cpp lists them.
// Any thread (counted atomically).
#pragma once

#include <cstdint>

enum class eDxSeam : uint8_t {
    kPresentHousekeeping,        // the shader queue's releases after each present
    kQueues_Start,               // shader queue, shader cache start
    kQueues_Stop,                // shader cache, shader queue stop
    kTextureVmPool_InitFreeList, // DxTextureVirtualMemoryPool::InitFreeList
    kTextureVmPool_ReleaseAll,   // release of every reserved block
    kRenderStatePresets,         // DxInitBuiltinBlendControls, DxCreateBuiltinSamplers(-0.25, -0.25)
    kStoreUtils_SkipVendorPath,  // the store utilities' yes/no query (answers no)
    kUpdateDisplay,              // DxUpdateDisplay: GPU timings, window-size and resolution changes
    kCount
};

void DxSeam(eDxSeam seam);
uint64_t DxSeam_CallCount(eDxSeam seam);
const char* DxSeam_Name(eDxSeam seam);

/// The store utilities' query that skips the second vendor's driver path: no.
bool DxStoreUtils_SkipsVendorPath();
