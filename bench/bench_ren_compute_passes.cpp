// Recording the luminance and depth downsample passes for a 3840 x 2160 view (their blocks,
// shapes and bindings worked out each frame), beside a floor of our own: the same context calls
// with every block and dispatch shape computed beforehand, so the gap is what the passes' own
// set-up costs. No device objects back the targets; recording does not touch them.
#include "bench/dx11_bench_shader.h"
#include "bench/dx11_bench_window.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/ren_pass_depth.h"
#include "render/ren/ren_pass_luminance.h"
#include "render/ren/ren_passes.h"
#include "render/ren/ren_scene.h"
#include "render/ren/ren_srt.h"
#include "render/ren/ren_targets.h"
#include "render/ren/ren_view.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Both benchmarks record into one shared context and frame buffer, held by a Setup that is built
// on first use. Each iteration rewinds that buffer, records a full frame of commands and keeps the
// list's head alive; nothing is submitted. Passes goes through the pass objects' Prepare and
// Execute, while Floor replays a hand-written call sequence. Both report the packet count of their
// last frame, which shows whether the two lists are equally long. If the device cannot start, both
// skip.
constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// Reports success while leaving the target without device objects.
bool NoObjects(DxRenderTarget*) {
    return true;
}
void NoRelease(DxRenderTarget*) {}

// Members are destroyed in reverse order, so the frame allocator goes before the memory it points
// into.
struct Setup {
    // The 128 spare bytes let the start be rounded up to a 128-byte boundary with a full 8 MiB
    // still behind it.
    std::vector<uint8_t> memory = std::vector<uint8_t>((8u << 20) + 128);
    std::unique_ptr<dmaVectorContext> frame;
    DxGfxContext context;
    DxShader compute{}, vertex{}, pixel{};
    PassLuminance* luminance = nullptr;
    PassDownsampleDepth* downsample = nullptr;
    renView view{};
    // Set as the constructor's last act; while it is false the pass pointers may be null, so
    // callers test it first.
    bool ready = false;

    Setup() {
        dxbench::SetWindowServices();
        if (!DxInitialize(64, 36)) return;
        // The factory must be in place before the targets are created, and the passes must exist
        // before their slots are read below.
        renSetTargetFactory(&NoObjects, &NoRelease);
        renCreateTargets(kWidth, kHeight, kWidth, kHeight);
        renCreatePasses();
        dxbench::MakeShader(&compute, d3d11::D3D11_SHVER_COMPUTE_SHADER);
        dxbench::MakeShader(&vertex, d3d11::D3D11_SHVER_VERTEX_SHADER);
        dxbench::MakeShader(&pixel, d3d11::D3D11_SHVER_PIXEL_SHADER);
        // The casts are unchecked, so slots 54 and 66 have to hold exactly these pass types.
        // RunPasses uses the same two ids.
        luminance = static_cast<PassLuminance*>(renGetPassSlot(54)->pass);
        downsample = static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass);
        // One shader per stage fills every slot: luminance takes compute in 0 to 3, vertex in 4
        // and pixel in 5, downsample takes compute in 0 to 2, vertex in 3 and pixel in 4.
        for (int32_t i = 0; i < 4; ++i) luminance->shaders[i] = &compute;
        luminance->shaders[4] = downsample->shaders[3] = &vertex;
        luminance->shaders[5] = downsample->shaders[4] = &pixel;
        for (int32_t i = 0; i < 3; ++i) downsample->shaders[i] = &compute;
        view.nearClip = 0.1f;
        view.farClip = 4000.0f;
        // Rounds the address up to a multiple of 128: 1000 becomes 1127, and clearing the low
        // seven bits gives 1024.
        frame = std::make_unique<dmaVectorContext>(
            (reinterpret_cast<uint64_t>(memory.data()) + 127) & ~uint64_t{127}, 8u << 20);
        // The passes and the context draw on the same allocator, so one Reset in Begin covers
        // both.
        renSetPassFrameMemory(frame.get());
        context.Init();
        ready = true;
    }
    // Rewinding comes first, because BeginFrame is handed the same allocator. Without it every
    // iteration would take more of the 8 MiB until it ran out.
    void Begin() {
        frame->Reset();
        context.BeginFrame(frame.get());
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Walks the whole linked list, so it is called after the timed loop. The last frame is still
// intact then, as the buffer is rewound only by the next Begin.
uint32_t Packets(const DxGfxContext& context) {
    uint32_t n = 0;
    for (const DxCommand* p = context.list.head; p != nullptr; p = p->next) ++n;
    return n;
}

// Starting a new view list each frame keeps it at two entries. A view is appended, so the newest
// sits at count - 1, and it is prepared before it is executed.
void RunPasses(Setup& s) {
    renBeginFrameViews();
    renPassContext pass{&s.context};
    for (int32_t id : {54, 66}) {
        renAddView(id, -1, &s.view);
        renFrameView* frameView = renGetFrameView(renFrameViewCount() - 1);
        renPassSlot* slot = renGetPassSlot(id);
        slot->pass->Prepare(*frameView);
        slot->pass->Execute(pass, *frameView, *slot);
    }
}

void Passes(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        s.Begin();
        RunPasses(s);
        benchmark::DoNotOptimize(s.context.list.head);
    }
    state.counters["packets"] = Packets(s.context);
}

// The blocks and shapes of the same frame made once; each frame copies them into frame memory
// and makes the same binding, shader, target and dispatch calls.
struct Precomputed {
    struct Step {
        const char* table;
        uint8_t stage;
        uint32_t block;
        // Up to three blocks by argument position; an empty one means that argument is passed as
        // null.
        std::vector<uint8_t> bytes[3];
        renDispatchShape shape;
    };
    std::vector<Step> steps;
};

// Copies each block again on every call, since Begin discards the previous frame's memory. The
// table is also looked up by name each time, so that cost is part of the floor.
void Bind(DxGfxContext* gfx, const Precomputed::Step& step) {
    const renSrtDesc* desc = renFindSrt(step.table);
    const void* args[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        if (step.bytes[i].empty()) continue;
        void* copy = gfx->AllocFrameMemory(static_cast<uint32_t>(step.bytes[i].size()), 64);
        std::memcpy(copy, step.bytes[i].data(), step.bytes[i].size());
        args[i] = copy;
    }
    renSrtBind(gfx, step.stage, *desc, args);
}

void Floor(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ready) {
        state.SkipWithError("no device");
        return;
    }
    using Step = Precomputed::Step;
    // The blocks are zero-filled: the floor needs their sizes for the copy, not their contents.
    const auto sized = [](uint32_t bytes) { return std::vector<uint8_t>(bytes); };
    const uint32_t ambient = kRenAmbientVolumesBlockBytes;
    std::vector<Step> lum;
    // The four luminance dispatches share block sizes and differ in group counts alone.
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {4, 135, 1}});
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {240, 3, 1}});
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {3, 1, 1}});
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {1, 1, 1}});
    std::vector<Step> depth;
    // The group counts are worked out here, once, outside the timed loop.
    depth.push_back({"DownsampleDepthSRT",
                     kDxStageCompute,
                     0,
                     {sized(112), sized(176), {}},
                     renDownsampleDepthGroups(kWidth, kHeight)});
    depth.push_back({"DownsampleFlagsSRT",
                     kDxStageCompute,
                     0,
                     {sized(600), sized(296), {}},
                     renDownsampleTileGroups(kWidth, kHeight)});
    // Uses block 1 where the other steps use 0; the loop passes the same number to
    // SetComputeShader and Dispatch.
    depth.push_back({"BilateralVectorsSRT",
                     kDxStageCompute,
                     1,
                     {sized(152), {}, {}},
                     renDownsampleTileGroups(kWidth, kHeight)});
    const std::vector<uint8_t> resample(16), fromTex(8);
    const DxRenderTarget* resampleTarget = renGetTargetDescriptor(62, false);
    // One colour target, with the other seven entries null.
    const DxRenderTarget* colour[8] = {resampleTarget};
    const DxRenderTarget* none[8] = {};
    // Borrowed from the real pass, so both benchmarks update and copy the same buffer.
    const DxBuffer& ring = s.luminance->RingBuffer(0);
    for (auto _ : state) {
        s.Begin();
        DxGfxContext* gfx = &s.context;
        gfx->SetVertexShader(&s.vertex);
        gfx->SetPixelShader(&s.pixel);
        Step r{"ResamplePS", kDxStagePixel, 0, {resample, {}, {}}, {}};
        Bind(gfx, r);
        // The same bytes are bound again for the vertex stage, which makes a second copy in frame
        // memory.
        r.stage = kDxStageVertex;
        Bind(gfx, r);
        gfx->SetRenderTargets(nullptr, colour, false);
        // A sixteenth of the view on each axis: 3840 / 16 = 240 and 2160 / 16 = 135.
        gfx->SetViewport(0.0f, 0.0f, 240.0f, 135.0f, 0.0f, 1.0f);
        gfx->Draw(3);
        for (const Step& step : lum) {
            gfx->SetComputeShader(&s.compute, step.block);
            Bind(gfx, step);
            gfx->Dispatch(step.shape.x, step.shape.y, step.shape.z, step.block);
        }
        // The returned value is only kept alive; nothing is written through it.
        benchmark::DoNotOptimize(gfx->BeginBufferUpdate(&ring, 1, 16));
        gfx->CopyLuminanceResult(&ring);
        gfx->ClearState();
        gfx->ResetState();
        // All eight entries are null, so no colour target is set for the depth dispatches.
        gfx->SetRenderTargets(nullptr, none, false);
        for (const Step& step : depth) {
            gfx->SetComputeShader(&s.compute, step.block);
            Bind(gfx, step);
            gfx->Dispatch(step.shape.x, step.shape.y, step.shape.z, step.block);
        }
        gfx->ClearState();
        gfx->ResetState();
        gfx->SetVertexShader(&s.vertex);
        gfx->SetPixelShader(&s.pixel);
        Step d{"DepthFromTexSRT", kDxStagePixel, 0, {fromTex, {}, {}}, {}};
        Bind(gfx, d);
        gfx->Draw(3);
        benchmark::DoNotOptimize(gfx->list.head);
    }
    state.counters["packets"] = Packets(s.context);
}

BENCHMARK(Passes)->Name("ComputePassSetup3840x2160/ours:luminance_and_downsample");
BENCHMARK(Floor)->Name("ComputePassSetup3840x2160/floor:precomputed_blocks_and_shapes");

} // namespace
