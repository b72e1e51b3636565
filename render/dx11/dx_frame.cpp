#include "render/dx11/dx_frame.h"

#include "render/dx11/dx_device.h"
#include "render/dx11/dx_render_thread.h"
#include "render/dx11/dx_seams.h"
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
    DxSeam(eDxSeam::kUpdateDisplay);
    DxGetShaderCache().UpdateProgress();
    return DxIsInitialized() && DxGetRenderThread().IsRunning();
}

void Dx_RequestShaderWarmUp(bool allThreads) {
    DxGetShaderCache().SetMode(allThreads ? kDxWarmAll : kDxWarmOne);
}
