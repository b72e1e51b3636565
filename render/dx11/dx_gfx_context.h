// The graphics context as far as hand-over and execution need it: the render size and the
// command list. The recording interface (stage bindings, state caches, constant-buffer pools)
// builds on this record.
#pragma once

#include "render/dx11/dx_commands.h"

struct DxGfxContext {
    uint32_t renderWidth;
    uint32_t renderHeight;
    DxCommandList list;
};

inline void DxGfxContext_Init(DxGfxContext* context) {
    context->renderWidth = 0;
    context->renderHeight = 0;
    DxCommandList_Init(&context->list);
}

/// The start of a frame's recording into `frameMemory`: render size 0, an empty list.
inline void DxGfxContext_BeginFrame(DxGfxContext* context, AtomicFrameAllocator* frameMemory) {
    context->renderWidth = 0;
    context->renderHeight = 0;
    DxCommandList_Begin(&context->list, frameMemory);
}

/// Executes a handed-over context's list on the immediate context. Render thread.
void DxGfxContext_Execute(DxGfxContext* context);
/// Tests watch what the render thread executes through a hook that takes the place of
/// execution (null: execute). Set before the thread runs.
using DxExecuteHook = void (*)(DxGfxContext* context);
void DxGfxContext_SetExecuteHook(DxExecuteHook hook);
