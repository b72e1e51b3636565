/*
 * Passes the main loop's calls on to the device, display, shader cache and render thread, and
 * keeps the two main contexts. A frame runs from Render_BeginFrame through recording on
 * Render_MainContext to Render_HandOverMainFrame, which queues its list and flips the parity. The
 * next frame then records into the other context while the render thread may still read this one.
 */
#include "render/dx11/dx_frame.h"

#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/dx11/dx_shader_cache.h"

bool Dx_Startup(uint32_t width, uint32_t height) {
    return DxInitialize(width, height);
}

void Dx_Shutdown() {
    DxShutdown();
}

bool Dx_Running() {
    return DxIsInitialized();
}

namespace {

struct DxMainContexts {
    DxGfxContext pair[2];
    uint32_t parity = 0;
    bool begun = false;
    DxMainContexts() {
        pair[0].Init();
        pair[1].Init();
    }
};

DxMainContexts& MainContexts() {
    // Built on first use; the constructor has run Init on both contexts by then, so
    // Render_MainContext is valid even before Render_CreateMainContexts.
    static DxMainContexts contexts;
    return contexts;
}

} // namespace

void Render_CreateMainContexts() {
    DxMainContexts& main = MainContexts();
    main.pair[0].Init();
    main.pair[1].Init();
    main.parity = 0;
    main.begun = false;
}

DxGfxContext* Render_MainContext() {
    DxMainContexts& main = MainContexts();
    return &main.pair[main.parity];
}

void Render_BeginFrame(AtomicFrameAllocator* frameMemory) {
    DxMainContexts& main = MainContexts();
    if (frameMemory == nullptr) return;
    DxGfxContext* context = &main.pair[main.parity];
    context->BeginFrame(frameMemory);
    DxCommandList_AppendClearState(&context->list);
    main.begun = true;
}

void Render_ReleaseMainContexts() {
    DxMainContexts& main = MainContexts();
    // Queued lists may still name the pooled buffers released below, so they have to be consumed
    // first.
    DxGetRenderThread().WaitIdle();
    main.pair[0].Release();
    main.pair[1].Release();
}

void Render_HandOverMainFrame(DxGfxContext* const* contexts, int32_t count) {
    DxMainContexts& main = MainContexts();
    DxRenderThread& thread = DxGetRenderThread();
    thread.SubmitBeginFrame();
    // Without a Render_BeginFrame since the last hand-over the list is an old one, and it is not
    // submitted again.
    if (main.begun) thread.SubmitCommandList(&main.pair[main.parity]);
    for (int32_t i = 0; i < count; ++i)
        if (contexts[i] != nullptr) thread.SubmitCommandList(contexts[i]);
    thread.SubmitPresent();
    main.begun = false;
    main.parity ^= 1;
}

void Render_HandOverFrame(DxGfxContext* const* contexts, int32_t count) {
    DxRenderThread& thread = DxGetRenderThread();
    thread.SubmitBeginFrame();
    for (int32_t i = 0; i < count; ++i)
        if (contexts[i] != nullptr) thread.SubmitCommandList(contexts[i]);
    thread.SubmitPresent();
}

void Render_WaitCommandsDone() {
    DxGetRenderThread().WaitIdle();
}

void Dx_WaitRenderLag(bool skip) {
    DxGetRenderThread().WaitFrameLatency(skip);
}

void Dx_WaitFrameListsRead() {
    DxGetRenderThread().WaitEndFrame();
}

bool Dx_EndFrame() {
    // Called before the tests, so the display update runs even when the back end has already
    // stopped.
    const bool open = DxUpdateDisplay();
    return open && DxIsInitialized() && DxGetRenderThread().IsRunning();
}

void Dx_RequestShaderWarmUp(bool allThreads) {
    DxGetShaderCache().SetMode(allThreads ? kDxWarmAll : kDxWarmOne);
}
