// Stand-ins for the back end's own later steps that the device, the render thread and the
// render-state blocks call: the state-binding packets of a command list and the display
// update. Each does nothing but count its calls; the step that builds it replaces it.
// app/seams.cpp lists them. Any thread (counted atomically).
#pragma once

#include <cstdint>

struct DxCommandList;
struct DxStatePacket;

enum class eDxSeam : uint8_t {
    kStoreUtils_SkipVendorPath,  // the store utilities' yes/no query (answers no)
    kUpdateDisplay,              // DxUpdateDisplay: GPU timings, window-size and resolution changes
    kCommandList_RecordState,    // a state-binding packet appended to a command list
    kCount
};

void DxSeam(eDxSeam seam);
uint64_t DxSeam_CallCount(eDxSeam seam);
const char* DxSeam_Name(eDxSeam seam);

/// The store utilities' query that skips the second vendor's driver path: no.
bool DxStoreUtils_SkipsVendorPath();

/// Appends a state-binding packet (input layout, blend, rasteriser, depth-stencil) to a list.
void DxCommandList_RecordState(DxCommandList* list, const DxStatePacket& packet);
/// Tests watch recorded state packets through a hook (null: none).
using DxRecordStateHook = void (*)(DxCommandList* list, const DxStatePacket& packet);
void DxSeams_SetRecordStateHook(DxRecordStateHook hook);
