// Stand-ins for the back end's own later steps that the device and the render thread call:
// command-list execution and state packets, the resource, buffer and release queues, input
// layouts, the texture virtual-memory pool and the DLSS kit. Each does
// nothing but count its calls; the step that builds it replaces it. app/seams.cpp lists them.
// Any thread (counted atomically).
#pragma once

#include <cstdint>

struct DxGfxContext;
struct DxCommandList;
struct DxShaderNode;
struct DxStatePacket;
struct DxVertexStream;
namespace dxgi {
class IUnknown;
}

enum class eDxSeam : uint8_t {
    kCommandList_Execute,        // DxCommandList::Execute of a submitted context
    kTextureQueue_SetActive,     // DxTextureQueue's active event (set / reset)
    kPresentHousekeeping,        // min-LOD requests, release-ring advance, shader releases
    kReleaseQueue_Flush,         // DxReleaseQueue::Flush
    kQueues_Start,               // the resource queue's start
    kQueues_Stop,                // the resource queue's stop
    kTextureVmPool_InitFreeList, // DxTextureVirtualMemoryPool::InitFreeList
    kTextureVmPool_ReleaseAll,   // release of every reserved block
    kStoreUtils_SkipVendorPath,  // the store utilities' yes/no query (answers no)
    kUpdateDisplay,              // DxUpdateDisplay: GPU timings, window-size and resolution changes
    kCommandList_RecordState,    // a state-binding packet appended to a command list
    kCreateInputLayout,          // DxCreateInputLayout (answers null: nothing is bound)
    kReleaseQueue_Add,           // an object handed to the deferred release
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

/// Appends a state-binding packet (input layout, blend, rasteriser, depth-stencil) to a list.
void DxCommandList_RecordState(DxCommandList* list, const DxStatePacket& packet);
/// Tests watch recorded state packets through a hook (null: none).
using DxRecordStateHook = void (*)(DxCommandList* list, const DxStatePacket& packet);
void DxSeams_SetRecordStateHook(DxRecordStateHook hook);
/// The input layout of a vertex shader and a stream table; null here.
void* DxCreateInputLayout(const DxShaderNode* vertexShader, const DxVertexStream* streams, uint32_t count);
using DxCreateInputLayoutHook = void* (*)(const DxShaderNode* vertexShader, const DxVertexStream* streams,
                                          uint32_t count);
void DxSeams_SetCreateInputLayoutHook(DxCreateInputLayoutHook hook);
/// Hands an object the GPU may still use to the deferred release. Until the release ring
/// exists the object is released at once: the headless device keeps no work in flight.
void DxReleaseQueue_Add(dxgi::IUnknown* object);
