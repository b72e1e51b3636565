// The back end as the main loop calls it: start-up and shutdown, the frame hand-over, the end
// of frame and the waits on the render thread. Thin over the device and the render thread;
// main thread.
#pragma once

#include <cstdint>

class AtomicFrameAllocator;
struct DxGfxContext;

/// DxInitialize: window, device, swap chain, render thread, render-state presets.
bool Dx_Startup(uint32_t width, uint32_t height);
/// DxShutdown: stops the back end's threads and releases the device.
void Dx_Shutdown();
/// True from a successful start-up until shutdown.
bool Dx_Running();

/// Makes (again) both main graphics contexts: start-up, before the first frame records.
void Render_CreateMainContexts();
/// The main graphics context of the frame being recorded (two, alternating by frame parity).
DxGfxContext* Render_MainContext();
/// Starts recording the main context into `frameMemory`; its list begins with a clear-state
/// packet, so the executor's shadow starts every frame empty.
void Render_BeginFrame(AtomicFrameAllocator* frameMemory);
/// Releases both main contexts' pooled buffers and state objects (shutdown, before the device).
void Render_ReleaseMainContexts();
/// Hands the main context's list over (between the begin-frame marker and `contexts`), then
/// flips the frame parity.
void Render_HandOverMainFrame(DxGfxContext* const* contexts, int32_t count);
/// Hands a frame to the render thread: the begin-frame marker, the given graphics contexts'
/// lists in order (null entries skipped), the present.
void Render_HandOverFrame(DxGfxContext* const* contexts, int32_t count);
/// Waits until the render thread consumed everything submitted to it.
void Render_WaitCommandsDone();
/// At once when `skip`; else waits until at most one frame is unpresented.
void Dx_WaitRenderLag(bool skip);
/// Waits until at most one handed-over frame has not reached its present on the render thread
/// (its lists may still be read); the frame memory flips only then.
void Dx_WaitFrameListsRead();
/// The end of frame: the display update, then whether the back end still runs (false: quit).
bool Dx_EndFrame();
/// The main loop's warm-up pace: all build threads, or one.
void Dx_RequestShaderWarmUp(bool allThreads);
