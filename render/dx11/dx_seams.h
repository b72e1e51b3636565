// Stand-ins for the back end's own later steps that the device and the render thread call:
// command-list execution, the resource, buffer, release and shader queues, the shader cache,
// the texture virtual-memory pool, the render-state presets and the DLSS kit. Each does
// nothing but count its calls; the step that builds it replaces it. app/seams.cpp lists them.
// Any thread (counted atomically).
#pragma once

#include <cstdint>

struct DxGfxContext;

enum class eDxSeam : uint8_t {
    kCommandList_Execute,        // DxCommandList::Execute of a submitted context
    kTextureQueue_SetActive,     // DxTextureQueue's active event (set / reset)
    kPresentHousekeeping,        // min-LOD requests, release-ring advance, shader releases
    kReleaseQueue_Flush,         // DxReleaseQueue::Flush
    kQueues_Start,               // resource queue, shader queue, shader cache start
    kQueues_Stop,                // shader cache, shader queue, resource queue stop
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

/// Executes a context's command list on the immediate context.
void DxCommandList_Execute(DxGfxContext* context);
/// Tests watch what the render thread executes through a hook (null: none). Before the thread runs.
using DxExecuteHook = void (*)(DxGfxContext* context);
void DxSeams_SetExecuteHook(DxExecuteHook hook);
/// Marks the resource queue active (it creates resources only then) or inactive.
void DxTextureQueue_SetActive(bool active);
/// The store utilities' query that skips the second vendor's driver path: no.
bool DxStoreUtils_SkipsVendorPath();
