// A frame's view list: 1,024 views appended (targets resolved through the ping-pong ids and
// colour aliases) and prepared, beside copying an already prepared list of the same records
// (a floor of our own: what any view list costs to move once).
//
// The command builder: 30,000 draw packets in runs of ten equal states (90 % of the packets repeat
// the state before them) recorded through the builder, which records only what changed, beside
// the plain way (the peer): every packet records its raster, depth-stencil and blend state, its
// shaders and its index buffer before its draw, on the same graphics context.
#include "bench/dx11_bench_window.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_shader.h"
#include "render/passes/ren_pass_classes.h"
#include "render/ren/draw/ren_command_builder.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/shader_bytecode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool BenchCreate(DxRenderTarget*) {
    return true;
}
void BenchRelease(DxRenderTarget*) {}

void SetUpRenderer() {
    static const bool up = [] {
        renSetTargetFactory(&BenchCreate, &BenchRelease);
        renCreateTargets(1920, 1080, 1920, 1080);
        renCreatePasses();
        return true;
    }();
    (void)up;
}

// Kinds with plain, aliased and ping-pong targets, with and without pass objects.
constexpr int32_t kKinds[8] = {21, 56, 64, 35, 120, 2, 48, 63};

void ViewsAppendPrepare(benchmark::State& state) {
    SetUpRenderer();
    for (auto _ : state) {
        renBeginFrameViews();
        for (int32_t i = 0; i < kRenMaxFrameViews; ++i) renAddView(kKinds[i & 7], i, nullptr);
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            renFrameView* view = renGetFrameView(i);
            if (tb::Pass* pass = renGetPassSlot(static_cast<int32_t>(view->passId))->pass)
                pass->Prepare(*view);
        }
        benchmark::DoNotOptimize(renGetFrameView(kRenMaxFrameViews - 1));
    }
    state.SetItemsProcessed(state.iterations() * kRenMaxFrameViews);
}

void ViewsCopyFloor(benchmark::State& state) {
    SetUpRenderer();
    renBeginFrameViews();
    for (int32_t i = 0; i < kRenMaxFrameViews; ++i) renAddView(kKinds[i & 7], i, nullptr);
    std::vector<renFrameView> prepared(kRenMaxFrameViews), copy(kRenMaxFrameViews);
    for (int32_t i = 0; i < kRenMaxFrameViews; ++i) prepared[static_cast<size_t>(i)] = *renGetFrameView(i);
    for (auto _ : state) {
        std::memcpy(copy.data(), prepared.data(), prepared.size() * sizeof(renFrameView));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRenMaxFrameViews);
}

constexpr uint64_t kBuilderFrameBytes = 64ull << 20;
constexpr int kBuilderPackets = 30000;
constexpr int kBuilderRun = 10; // packets per state: 90 % repeat the one before

struct BuilderBench {
    BuilderBench() {
        dxbench::SetWindowServices();
        up = DxInitialize(640, 360);
        if (!up) return;
        memory = static_cast<uint8_t*>(std::aligned_alloc(128, kBuilderFrameBytes));
        frame = new dmaVectorContext(reinterpret_cast<uint64_t>(memory), kBuilderFrameBytes);
        vs = Shader(d3d11::D3D11_SHVER_VERTEX_SHADER, kDxShaderVertex, "vs");
        ps[0] = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, kDxShaderPixel, "psA");
        ps[1] = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, kDxShaderPixel, "psB");
        for (int i = 0; i < 2; ++i) {
            indices[i].size = 4096;
            indices[i].stride = i == 0 ? 2 : 4;
            indices[i].kind = kDxBufKindIndex;
            DxBuffer::CreateAsync(&indices[i], nullptr, 0);
            DxBuffer::WaitReady(&indices[i]);
            slots[i] = renPartDrawSlot{nullptr, &indices[i], 36, 0};
        }
        items.resize(kBuilderPackets);
        packets.resize(kBuilderPackets);
        // Ten states: cull, depth, blend and stencil bits, shaders and index buffers vary.
        const uint64_t states[4] = {0x70700000141ull, 0x1B02ull | (2ull << 20), 0x2050305ull | (1ull << 22),
                                    0x10100200004Aull};
        for (int i = 0; i < kBuilderPackets; ++i) {
            const int s = (i / kBuilderRun) % 10;
            items[i] = renDrawItem{};
            items[i].partShaders = &slots[s & 1];
            packets[i] = renDrawPacket{};
            packets[i].item = &items[i];
            packets[i].stateKey = states[s % 4] | (static_cast<uint64_t>(s % 3) << 16);
            packets[i].shader = &vs;
            packets[i].secondaryShader = &ps[(s >> 1) & 1];
            packets[i].rangeHigh = 1.0f;
            packets[i].mask = 0xFFFF;
        }
        context.Init();
    }
    static DxShader Shader(d3d11::D3D11_SHADER_VERSION_TYPE type, uint8_t kind, const char* name) {
        d3d11::ShaderProgram program;
        program.type = type;
        program.name = name;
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
    }

    bool up = false;
    uint8_t* memory = nullptr;
    dmaVectorContext* frame = nullptr;
    DxShader vs{}, ps[2]{};
    DxBuffer indices[2]{};
    renPartDrawSlot slots[2]{};
    std::vector<renDrawItem> items;
    std::vector<renDrawPacket> packets;
    DxGfxContext context;
};

BuilderBench& Builder() {
    static BuilderBench* bench = new BuilderBench();
    return *bench;
}

void RecordPackets(benchmark::State& state, bool everyState) {
    BuilderBench& b = Builder();
    if (!b.up) return state.SkipWithError("no device");
    renPassContext pass{&b.context};
    renDrawStateCache cache{};
    for (auto _ : state) {
        state.PauseTiming();
        b.Begin();
        state.ResumeTiming();
        if (!everyState) {
            renCommandBuilder::Reset(&cache, &b.context);
            for (const renDrawPacket& packet : b.packets) {
                renCommandBuilder::ApplyPacketState(pass, packet, &cache);
                renCommandBuilder::EmitDraw(pass, packet);
            }
        } else {
            for (const renDrawPacket& packet : b.packets) {
                renPassTargets plain;
                plain.state = packet.stateKey;
                plain.primitiveType = 4;
                plain.vertexShader = packet.shader;
                plain.pixelShader = packet.secondaryShader;
                plain.ApplyState(&b.context);
                const renPartDrawSlot* slot = packet.item->partShaders;
                b.context.SetIndexBuffer(slot->indexBuffer);
                b.context.DrawIndexed(slot->startIndex, slot->startIndex + slot->indexCount);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBuilderPackets);
}

void BuilderChangedState(benchmark::State& state) {
    RecordPackets(state, false);
}
void RecordEveryState(benchmark::State& state) {
    RecordPackets(state, true);
}

} // namespace

BENCHMARK(BuilderChangedState)
    ->Name("Packets30000Repeat90/ours:command_builder")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RecordEveryState)
    ->Name("Packets30000Repeat90/peer:record_every_state")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ViewsAppendPrepare)->Name("FrameViews1024/ours:append_prepare");
BENCHMARK(ViewsCopyFloor)->Name("FrameViews1024/floor:copy_prepared_list");
