// Recording cost per draw through the graphics context, in steady state (pools and state caches
// warm): draws whose state is identical to the last one, a typical material change (a new
// pixel shader, 8 views, 2 constant blocks), and the worst case (all 128 shader-resource slots
// change). Each reports packets and arena bytes per draw and the heap allocations made inside
// its timed loop (the linker routes the C allocation calls, the engine's global operator new
// included, through counting wrappers): there should be none. The floor is a plain function
// call per draw writing one draw record: a bound of our own, not a peer.
#include "bench/dx11_bench_window.h"
#include "bench/heap_count.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_shader.h"
#include "shim/d3d11/shader_bytecode.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kGfxFrameBytes = 64ull << 20;
constexpr int kGfxDrawsPerRound = 512;

struct GfxBench {
    GfxBench() {
        dxbench::SetWindowServices();
        up = DxInitialize(640, 360);
        if (!up) return;
        memory = static_cast<uint8_t*>(std::aligned_alloc(128, kGfxFrameBytes));
        frame = new dmaVectorContext(reinterpret_cast<uint64_t>(memory), kGfxFrameBytes);
        vs = Shader(d3d11::D3D11_SHVER_VERTEX_SHADER, kDxShaderVertex, "vs", 0);
        ps[0] = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, kDxShaderPixel, "ps8a", 8);
        ps[1] = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, kDxShaderPixel, "ps8b", 8);
        wide = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, kDxShaderPixel, "ps128", 128);
        // Stand-in views: recording never looks behind them.
        for (uint32_t i = 0; i < 256; ++i) views[i] = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(uintptr_t{16} * (i + 1));
        context.Init();
    }
    static DxShader Shader(d3d11::D3D11_SHADER_VERSION_TYPE type, uint8_t kind, const char* name, uint32_t views) {
        d3d11::ShaderProgram program;
        program.type = type;
        program.name = name;
        if (views != 0) {
            d3d11::ShaderBinding binding;
            binding.name = "t";
            binding.bindPoint = 0;
            binding.bindCount = views;
            program.bindings.push_back(binding);
        }
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
        DxShader shader{kind, nullptr};
        DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
        DxShader_WaitBuilt(&shader);
        return shader;
    }
    void Begin() {
        AtomicPair::Exchange(&frame->range);
        context.BeginFrame(frame);
        context.SetPrimitiveType(4);
        context.SetVertexShader(&vs);
    }
    uint64_t ArenaBytes() const {
        uint64_t bytes = 0;
        for (const DxCommandArena* arena : {&context.list.packets, &context.list.data})
            for (const DxCommandChunk* chunk = arena->first; chunk != nullptr; chunk = chunk->next)
                bytes += chunk->cursor - chunk->base;
        return bytes;
    }

    bool up = false;
    uint8_t* memory = nullptr;
    dmaVectorContext* frame = nullptr;
    DxShader vs{}, ps[2]{}, wide{};
    d3d11::ID3D11ShaderResourceView* views[256] = {};
    DxGfxContext context;
};

GfxBench& Bench() {
    static GfxBench* bench = new GfxBench();
    return *bench;
}

enum GfxCase { kGfxIdentical, kGfxMaterial, kGfxWorst };

/// One draw of the case: bind a material's table (per the case), draw.
void RecordDraw(GfxBench& b, GfxCase what, int draw, uint8_t* constants) {
    DxGfxContext& c = b.context;
    const int m = what == kGfxIdentical ? 0 : (draw & 1);
    const DxShader* shader = what == kGfxWorst ? &b.wide : &b.ps[m];
    const uint32_t count = what == kGfxWorst ? 128 : 8;
    c.SetPixelShader(shader);
    DxSrtCursor cursor = DxSrtCursor::Begin(kDxStagePixel);
    c.BindConstants(&cursor, constants + 256 * m, 192, false);
    c.BindConstants(&cursor, constants + 256 * m + 192, 64, false);
    c.BindTextures(&cursor, b.views + 128 * m, count);
    c.CommitBindings(&cursor);
    c.Draw(3);
}

void GfxRecord(benchmark::State& state, GfxCase what) {
    GfxBench& b = Bench();
    if (!b.up) return state.SkipWithError("no device");
    // Warm-up: pools and state caches reach their steady size.
    for (int round = 0; round < 2; ++round) {
        b.Begin();
        auto* constants = static_cast<uint8_t*>(b.context.AllocFrameMemory(512, 16));
        for (int i = 0; i < kGfxDrawsPerRound; ++i) RecordDraw(b, what, i, constants);
    }
    uint64_t allocations = 0, packets = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.Begin();
        auto* constants = static_cast<uint8_t*>(b.context.AllocFrameMemory(512, 16));
        const int32_t packetsBefore = b.context.list.count;
        const uint64_t bytesBefore = b.ArenaBytes();
        state.ResumeTiming();
        const uint64_t before = g_benchHeapAllocations.load(std::memory_order_relaxed);
        for (int i = 0; i < kGfxDrawsPerRound; ++i) RecordDraw(b, what, i, constants);
        allocations += g_benchHeapAllocations.load(std::memory_order_relaxed) - before;
        packets += static_cast<uint64_t>(b.context.list.count - packetsBefore);
        bytes += b.ArenaBytes() - bytesBefore;
    }
    const double draws = static_cast<double>(state.iterations()) * kGfxDrawsPerRound;
    state.SetItemsProcessed(state.iterations() * kGfxDrawsPerRound);
    state.counters["ns_per_draw"] = benchmark::Counter(draws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["packets_per_draw"] = static_cast<double>(packets) / draws;
    state.counters["arena_bytes_per_draw"] = static_cast<double>(bytes) / draws;
    state.counters["heap_allocs"] = static_cast<double>(allocations);
}
// Named without an argument suffix, so that each case meets its floor in the ratio table.
void GfxRecordIdentical(benchmark::State& state) {
    GfxRecord(state, kGfxIdentical);
}
void GfxRecordMaterial(benchmark::State& state) {
    GfxRecord(state, kGfxMaterial);
}
void GfxRecordWorst(benchmark::State& state) {
    GfxRecord(state, kGfxWorst);
}
BENCHMARK(GfxRecordIdentical)->Name("GfxRecordIdentical/ours:context");
BENCHMARK(GfxRecordMaterial)->Name("GfxRecordMaterial/ours:context");
BENCHMARK(GfxRecordWorst)->Name("GfxRecordWorst/ours:context");

struct FloorDraw {
    uint32_t vertexCount;
    uint32_t first;
};
FloorDraw g_floorDraws[kGfxDrawsPerRound];

__attribute__((noinline)) void FloorRecordDraw(int i, uint32_t vertexCount) {
    g_floorDraws[i] = {vertexCount, 0};
    benchmark::ClobberMemory();
}

// The floor of every case: one plain call per draw and nothing else.
void GfxFloor(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 0; i < kGfxDrawsPerRound; ++i) FloorRecordDraw(i, 3);
    const double draws = static_cast<double>(state.iterations()) * kGfxDrawsPerRound;
    state.SetItemsProcessed(state.iterations() * kGfxDrawsPerRound);
    state.counters["ns_per_draw"] = benchmark::Counter(draws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(GfxFloor)->Name("GfxRecordIdentical/floor:plain_call");
BENCHMARK(GfxFloor)->Name("GfxRecordMaterial/floor:plain_call");
BENCHMARK(GfxFloor)->Name("GfxRecordWorst/floor:plain_call");

} // namespace
