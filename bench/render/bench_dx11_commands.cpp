// Command recording and execution. Arena carving: every thread records draw packets into its own
// list, all lists carving 16 KiB chunks from one frame allocator; beside it, the floor: the same
// packets bumped straight off one std::atomic cursor (no chunks, no chain). Execution: ns per
// packet by kind on the headless device, with the device calls each packet made (the shadows
// drop repeated bindings). Every case also counts the heap allocations made inside its timed
// loop (the linker routes the C allocation calls of the program's own code, the engine's global
// operator new included, through counting wrappers): recording and execution should make none.
#include "bench/heap_count.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_execute.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t kBenchFrameBytes = 256ull << 20;
constexpr int kBenchPacketsPerRound = 1024;

struct BenchFrame {
    BenchFrame() {
        memory = static_cast<uint8_t*>(std::aligned_alloc(128, kBenchFrameBytes));
        allocator = new dmaVectorContext(reinterpret_cast<uint64_t>(memory), kBenchFrameBytes);
    }
    void Reset() { AtomicPair::Exchange(&allocator->range); }
    uint8_t* memory;
    dmaVectorContext* allocator;
};
BenchFrame& Frame() {
    static BenchFrame frame;
    return frame;
}

void Arena_RecordDraws(benchmark::State& state) {
    DxCommandList list;
    DxCommandList_Init(&list);
    // A fixed number of rounds, so every thread's chunks fit one frame without a reset.
    if (state.thread_index() == 0) Frame().Reset();
    uint64_t allocations = 0; // counted around the recording alone (other threads' work included)
    for (auto _ : state) {
        const uint64_t before = g_benchHeapAllocations.load(std::memory_order_relaxed);
        DxCommandList_Begin(&list, Frame().allocator);
        for (int i = 0; i < kBenchPacketsPerRound; ++i) DxCommandList_AppendDraw(&list, 3, static_cast<uint32_t>(i));
        benchmark::DoNotOptimize(list.tail);
        allocations += g_benchHeapAllocations.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(state.iterations() * kBenchPacketsPerRound);
    if (state.thread_index() == 0) state.counters["heap_allocs"] = static_cast<double>(allocations);
}
BENCHMARK(Arena_RecordDraws)->Name("ArenaCarve/ours:arena")->ThreadRange(1, 8)->Iterations(400)->UseRealTime();

std::atomic<uint64_t> g_benchBump{0};

void AtomicBump_Floor(benchmark::State& state) {
    const uint64_t base = reinterpret_cast<uint64_t>(Frame().memory);
    for (auto _ : state) {
        for (int i = 0; i < kBenchPacketsPerRound; ++i) {
            const uint64_t at = g_benchBump.fetch_add(32, std::memory_order_relaxed) % (kBenchFrameBytes - 64);
            auto* draw = reinterpret_cast<DxCmdDraw*>(base + at);
            draw->kind = kDxCmd_Draw;
            draw->vertexCount = 3;
            draw->firstVertex = static_cast<uint32_t>(i);
            benchmark::DoNotOptimize(draw);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBenchPacketsPerRound);
}
BENCHMARK(AtomicBump_Floor)->Name("ArenaCarve/floor:atomic_bump")->ThreadRange(1, 8)->Iterations(400)->UseRealTime();

struct BenchDevice {
    BenchDevice() {
        const d3d11::D3D_FEATURE_LEVEL level = d3d11::D3D_FEATURE_LEVEL_11_1;
        d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                 d3d11::D3D11_SDK_VERSION, &device, nullptr, &context);
    }
    d3d11::ID3D11Device* device = nullptr;
    d3d11::ID3D11DeviceContext* context = nullptr;
};
BenchDevice& Device() {
    static BenchDevice device;
    return device;
}

enum BenchKind { kBenchViewport, kBenchSameShader, kBenchSameConstants, kBenchNop };

void Execute_PacketKind(benchmark::State& state) {
    BenchDevice& device = Device();
    if (device.context == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    Frame().Reset();
    DxCommandList list;
    DxCommandList_Init(&list);
    DxCommandList_Begin(&list, Frame().allocator);
    const auto kind = static_cast<BenchKind>(state.range(0));
    for (int i = 0; i < kBenchPacketsPerRound; ++i) {
        switch (kind) {
        case kBenchViewport: DxCommandList_AppendViewport(&list, {0, 0, 1920, 1080, 0, 1}); break;
        case kBenchSameShader: DxCommandList_AppendShader(&list, kDxStagePixel, nullptr); break;
        case kBenchSameConstants: DxCommandList_AppendConstantBuffer(&list, kDxStagePixel, 0, nullptr); break;
        case kBenchNop: DxCommandList_AppendNop(&list); break;
        }
    }
    DxExecutor_ResetShadow();
    const uint64_t before = d3d11::CallCount(d3d11::Method::kRSSetViewports) +
                            d3d11::CallCount(d3d11::Method::kRSSetScissorRects) +
                            d3d11::CallCount(d3d11::Method::kPSSetShader) +
                            d3d11::CallCount(d3d11::Method::kPSSetConstantBuffers);
    const uint64_t allocations = g_benchHeapAllocations.load();
    for (auto _ : state) DxCommandList_Execute(&list, device.context);
    state.counters["heap_allocs"] = static_cast<double>(g_benchHeapAllocations.load() - allocations);
    const uint64_t after = d3d11::CallCount(d3d11::Method::kRSSetViewports) +
                           d3d11::CallCount(d3d11::Method::kRSSetScissorRects) +
                           d3d11::CallCount(d3d11::Method::kPSSetShader) +
                           d3d11::CallCount(d3d11::Method::kPSSetConstantBuffers);
    state.SetItemsProcessed(state.iterations() * kBenchPacketsPerRound);
    state.counters["calls_per_packet"] =
        static_cast<double>(after - before) / static_cast<double>(state.iterations() * kBenchPacketsPerRound);
}
BENCHMARK(Execute_PacketKind)->Name("Execute/ours:viewport")->Arg(kBenchViewport);
BENCHMARK(Execute_PacketKind)->Name("Execute/ours:same_shader")->Arg(kBenchSameShader);
BENCHMARK(Execute_PacketKind)->Name("Execute/ours:same_constants")->Arg(kBenchSameConstants);
BENCHMARK(Execute_PacketKind)->Name("Execute/ours:nop")->Arg(kBenchNop);

} // namespace
