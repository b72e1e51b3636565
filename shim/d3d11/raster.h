// The rasteriser behind draws whose shaders name CPU stage programs (cpu_programs.h): vertex
// fetch from the bound input layout and buffers, the vertex stage, clipping against the near and
// far planes and a guard band, the viewport transform, triangle, line and point rasterisation
// with the top-left rule at 8 sub-pixel bits, the pixel stage, depth, stencil, blending and
// sRGB. The target is cut into 32 x 32 tiles that a small pool of the layer's threads works on;
// each tile takes the primitives in submission order, so the bytes are the same for any thread
// count. Dispatches run the compute stage group by group.
#pragma once

#include "shim/d3d11/context.h"

namespace d3d11 {

/// A draw's counts as the draw call (or its indirect arguments) gives them.
struct DrawArgs {
    bool indexed;
    UINT count; // vertices or indices per instance
    UINT instances;
    UINT start; // start vertex or start index
    INT baseVertex;
    UINT startInstance;
};

/// Runs a draw through the bound vertex and pixel stage programs. False when the bound shaders
/// name no stage programs (the draw is only counted).
bool RasteriseDraw(ID3D11DeviceContext& context, Method method, const DrawArgs& args);
/// Runs a dispatch through the bound compute stage program. False without one.
bool RunComputeDispatch(ID3D11DeviceContext& context, const UINT groups[3]);

/// Threads that draws of `device` use: 1 for single-threaded devices, else WYRM_D3D_THREADS (at
/// most 16) or the cores the process may run on (at most 8), unless tests set a count (at most 16).
UINT RasterThreadCount(const ID3D11Device* device);
/// Tests: the thread count for every device (0 returns to the default).
void SetRasterThreads(UINT threads);
/// The kernel thread ids of the threads that run draws' jobs, at most `capacity`: the one that
/// last ran jobs over the pool (the render thread) first, then the pool's helpers that have
/// started. The count written. Any thread.
UINT RasterThreadIds(int* tids, UINT capacity);
/// What a clear, copy or update writes, as the observer sees it.
struct WriteArgs {
    ID3D11Resource* destination;
    const ID3D11Resource* source; // copies; null for clears and updates
};
/// Called on the executing thread before each draw (`draw` set) or dispatch (both null) runs its
/// programs, with the bound state readable through the context, and after each clear, copy or
/// update of a resource (`write` set): benchmarks replay a frame's draws elsewhere, and the
/// frame's audit follows what each write is read by. Null stops it.
using DrawObserver = void (*)(ID3D11DeviceContext& context, Method method, const DrawArgs* draw,
                              const WriteArgs* write, void* user);
void SetDrawObserver(DrawObserver observer, void* user);
/// Vertex invocations a single draw may make; larger draws are cut there with a warning.
constexpr uint64_t kMaxDrawVertices = uint64_t{1} << 20;

} // namespace d3d11
