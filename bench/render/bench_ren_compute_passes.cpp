// Recording the compute passes for a 3840 x 2160 view (their blocks, shapes and bindings worked
// out each frame): luminance and depth downsample; and the culling pass, the ESM resolve, the
// shadow prime and occlusion with reflections. Each beside a floor of our own: the same context
// calls with every block and dispatch shape computed beforehand, so the gap is what the passes'
// own set-up costs. No device objects back the targets; recording does not touch them.
#include "bench/dx11_bench_shader.h"
#include "bench/dx11_bench_window.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_copy.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/passes/ren_pass_classes.h"
#include "render/passes/ren_pass_depth.h"
#include "render/passes/ren_pass_esm.h"
#include "render/passes/ren_pass_luminance.h"
#include "render/passes/ren_pass_shadow_clear.h"
#include "render/passes/ren_pass_ssao.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;
constexpr uint32_t kCullA = 20000, kCullB = 5000; // objects of the culling pass's two sets

bool NoObjects(DxRenderTarget*) {
    return true;
}
void NoRelease(DxRenderTarget*) {}

// The slot table's records of both sets, each object its own values. Left unwritten, the
// table's arrays are untouched zero pages and the uploads would read one cached page over and
// over instead of the records a frame has.
void FillSlotRecords() {
    for (uint32_t i = 0; i < kCullA; ++i) {
        const uint16_t slot = renGpuSlotTable::AllocPrimarySlot();
        const auto f = static_cast<float>(i);
        const float rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, f, 0.5f * f, -f};
        const float parameters[4] = {f, 1.0f, 2.0f, 3.0f};
        renGpuSlotTable::SetTransform(slot, rows, parameters);
    }
    for (uint32_t i = 0; i < kCullB; ++i) {
        const uint16_t slot = renGpuSlotTable::AllocSecondarySlot();
        const auto f = static_cast<float>(i);
        const float sphere[4] = {f, -f, 0.25f * f, 2.0f};
        const float parameters[4] = {-f, 1.0f, 2.0f, 3.0f};
        renGpuSlotTable::SetSecondaryBounds(slot, sphere, parameters);
    }
}

struct Setup {
    std::vector<uint8_t> memory = std::vector<uint8_t>((8u << 20) + 128);
    std::unique_ptr<dmaVectorContext> frame;
    DxGfxContext context;
    DxShader compute{}, vertex{}, pixel{};
    PassLuminance* luminance = nullptr;
    PassDownsampleDepth* downsample = nullptr;
    PassCullBoundingBoxes* cull = nullptr;
    PassResolveESM* esm = nullptr;
    PassShadowPrime* prime = nullptr;
    PassSSAOAndReflections* ssao = nullptr;
    renShadowPassView* shadow = nullptr;
    DxTexture shadowDepth{};
    renView view{};
    bool ready = false;

    Setup() {
        dxbench::SetWindowServices();
        if (!DxInitialize(64, 36)) return;
        renSetTargetFactory(&NoObjects, &NoRelease);
        renCreateTargets(kWidth, kHeight, kWidth, kHeight);
        renCreatePasses();
        dxbench::MakeShader(&compute, d3d11::D3D11_SHVER_COMPUTE_SHADER);
        dxbench::MakeShader(&vertex, d3d11::D3D11_SHVER_VERTEX_SHADER);
        dxbench::MakeShader(&pixel, d3d11::D3D11_SHVER_PIXEL_SHADER);
        luminance = static_cast<PassLuminance*>(renGetPassSlot(54)->pass);
        downsample = static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass);
        for (int32_t i = 0; i < 4; ++i) luminance->shaders[i] = &compute;
        luminance->shaders[4] = downsample->shaders[3] = &vertex;
        luminance->shaders[5] = downsample->shaders[4] = &pixel;
        for (int32_t i = 0; i < 3; ++i) downsample->shaders[i] = &compute;
        cull = static_cast<PassCullBoundingBoxes*>(renGetPassSlot(68)->pass);
        for (const void*& shader : cull->shaders) shader = &compute;
        cull->SetObjectCounts(kCullA, kCullB);
        FillSlotRecords();
        esm = static_cast<PassResolveESM*>(renGetPassSlot(40)->pass);
        esm->shader = &compute;
        prime = static_cast<PassShadowPrime*>(renGetPassSlot(37)->pass);
        prime->shader = &compute;
        ssao = static_cast<PassSSAOAndReflections*>(renGetPassSlot(34)->pass);
        for (int32_t i : {0, 43, 46, 50}) ssao->shaders[i] = &compute;
        renSsaoSettingsRef().preset = 2;
        renSsaoSettingsRef().reflectionIntensity = 1.0f;
        renSsaoSettingsRef().framesSinceReset = 10;
        shadow = &renShadowPassViews()[0];
        shadow->sizes[0][0] = shadow->sizes[0][1] = shadow->sizes[1][0] = shadow->sizes[1][1] = 2048.0f;
        shadow->nearValue = 1.0f;
        shadow->farValue = 200.0f;
        shadow->esmSwitch = 1;
        shadowDepth.width = shadowDepth.height = 1024;
        shadow->depth = &shadowDepth;
        view.nearClip = 0.1f;
        view.farClip = 4000.0f;
        frame = std::make_unique<dmaVectorContext>(
            (reinterpret_cast<uint64_t>(memory.data()) + 127) & ~uint64_t{127}, 8u << 20);
        renSetPassFrameMemory(frame.get());
        context.Init();
        ready = true;
    }
    void Begin() {
        frame->Reset();
        context.BeginFrame(frame.get());
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// The set-up, or null (the benchmark skipped) without a device.
Setup* ReadySetup(benchmark::State& state) {
    Setup& s = TheSetup();
    if (s.ready) return &s;
    state.SkipWithError("no device");
    return nullptr;
}

uint32_t Packets(const DxGfxContext& context) {
    uint32_t n = 0;
    for (const DxCommand* p = context.list.head; p != nullptr; p = p->next) ++n;
    return n;
}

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

// The second group: culling, the ESM resolve and the prime of one shadow view, occlusion with
// reflections; each pass's whole frame (BeginFrame, Prepare, Execute, EndFrame).
void RunShadowAndOcclusion(Setup& s) {
    renBeginFrameViews();
    renPassContext pass{&s.context};
    const struct {
        int32_t id, value;
        const void* view;
    } views[] = {{68, -1, &s.view}, {40, 0, s.shadow}, {37, 0, s.shadow}, {34, -1, &s.view}};
    for (const auto& v : views) {
        renAddView(v.id, v.value, v.view);
        renFrameView* frameView = renGetFrameView(renFrameViewCount() - 1);
        renPassSlot* slot = renGetPassSlot(v.id);
        slot->pass->BeginFrame(*frameView);
        slot->pass->Prepare(*frameView);
        slot->pass->Execute(pass, *frameView, *slot);
        slot->pass->EndFrame(*frameView);
    }
}

// A group's passes recorded each frame into fresh frame memory.
void Recorded(benchmark::State& state, void (*run)(Setup&)) {
    Setup* ready = ReadySetup(state);
    if (ready == nullptr) return;
    Setup& s = *ready;
    for (auto _ : state) {
        s.Begin();
        run(s);
        benchmark::DoNotOptimize(s.context.list.head);
    }
    state.counters["packets"] = Packets(s.context);
}
void Passes(benchmark::State& state) {
    Recorded(state, &RunPasses);
}
void ShadowAndOcclusion(benchmark::State& state) {
    Recorded(state, &RunShadowAndOcclusion);
}

// The blocks and shapes of the same frame made once; each frame copies them into frame memory
// and makes the same binding, shader, target and dispatch calls.
struct Precomputed {
    struct Step {
        const char* table;
        uint8_t stage;
        uint32_t block;
        std::vector<uint8_t> bytes[3];
        renDispatchShape shape;
    };
    std::vector<Step> steps;
};

void Bind(DxGfxContext* gfx, const Precomputed::Step& step) {
    const renSrtDesc* desc = renFindSrt(step.table);
    const void* args[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        if (step.bytes[i].empty()) continue;
        void* copy = gfx->AllocFrameMemory(static_cast<uint32_t>(step.bytes[i].size()), 64);
        std::memcpy(copy, step.bytes[i].data(), step.bytes[i].size());
        args[i] = copy;
    }
    if (step.stage == kDxStageCompute)
        renSrtBindCompute(gfx, *desc, args, step.block);
    else
        renSrtBind(gfx, step.stage, *desc, args);
}

void Dispatch(DxGfxContext* gfx, const DxShader* shader, const Precomputed::Step& step) {
    gfx->SetComputeShader(shader, step.block);
    Bind(gfx, step);
    gfx->Dispatch(step.shape.x, step.shape.y, step.shape.z, step.block);
}

void Floor(benchmark::State& state) {
    Setup* ready = ReadySetup(state);
    if (ready == nullptr) return;
    Setup& s = *ready;
    using Step = Precomputed::Step;
    const auto sized = [](uint32_t bytes) { return std::vector<uint8_t>(bytes); };
    const uint32_t ambient = kRenAmbientVolumesBlockBytes;
    std::vector<Step> lum;
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {4, 135, 1}});
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {240, 3, 1}});
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {3, 1, 1}});
    lum.push_back(
        {"LuminancePartAsrt", kDxStageCompute, 0, {sized(72), sized(660), sized(ambient)}, {1, 1, 1}});
    std::vector<Step> depth;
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
    depth.push_back({"BilateralVectorsSRT",
                     kDxStageCompute,
                     1,
                     {sized(152), {}, {}},
                     renDownsampleTileGroups(kWidth, kHeight)});
    const std::vector<uint8_t> resample(16), fromTex(8);
    const DxRenderTarget* resampleTarget = renGetTargetDescriptor(62, false);
    const DxRenderTarget* colour[8] = {resampleTarget};
    const DxRenderTarget* none[8] = {};
    const DxBuffer& ring = s.luminance->RingBuffer(0);
    for (auto _ : state) {
        s.Begin();
        DxGfxContext* gfx = &s.context;
        gfx->SetVertexShader(&s.vertex);
        gfx->SetPixelShader(&s.pixel);
        Step r{"ResamplePS", kDxStagePixel, 0, {resample, {}, {}}, {}};
        Bind(gfx, r);
        r.stage = kDxStageVertex;
        Bind(gfx, r);
        gfx->SetRenderTargets(nullptr, colour, false);
        gfx->SetViewport(0.0f, 0.0f, 240.0f, 135.0f, 0.0f, 1.0f);
        gfx->Draw(3);
        for (const Step& step : lum) Dispatch(gfx, &s.compute, step);
        benchmark::DoNotOptimize(gfx->BeginBufferUpdate(&ring, 1, 16));
        gfx->CopyLuminanceResult(&ring);
        gfx->ClearState();
        gfx->ResetState();
        gfx->SetRenderTargets(nullptr, none, false);
        for (const Step& step : depth) Dispatch(gfx, &s.compute, step);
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

// The same packets as the second group's, from blocks made once. The culling pass uploads the
// slot table's records of both sets every frame, so the floor copies as many bytes, the same way.
void ShadowAndOcclusionFloor(benchmark::State& state) {
    Setup* ready = ReadySetup(state);
    if (ready == nullptr) return;
    Setup& s = *ready;
    using Step = Precomputed::Step;
    const auto sized = [](uint32_t bytes) { return std::vector<uint8_t>(bytes); };
    const auto records = [](const void* from, uint32_t bytes) {
        const auto* p = static_cast<const uint8_t*>(from);
        return std::vector<uint8_t>(p, p + bytes);
    };
    const struct {
        int32_t buffer;
        std::vector<uint8_t> bytes;
    } uploads[] = {
        {0, records(renGpuSlotTable::Volumes(eRenGpuList::kPrimary), kCullA * 48)},
        {4, records(renGpuSlotTable::Parameters(eRenGpuList::kPrimary), kCullA * 16)},
        {2, records(renGpuSlotTable::Volumes(eRenGpuList::kSecondary), kCullB * 16)},
        {5, records(renGpuSlotTable::Parameters(eRenGpuList::kSecondary), kCullB * 16)},
    };
    const renCullPyramidSizes z = renCullComputeSizes(kWidth, kHeight, 0, 0);
    std::vector<Step> cull;
    const auto depthStep = [&](uint32_t gx, uint32_t gy) {
        cull.push_back({"DownsampleDepthSRT", kDxStageCompute, 0, {sized(108), sized(176), {}}, {gx, gy, 1}});
    };
    depthStep(renCullDownsampleGroups(kWidth), renCullDownsampleGroups(kHeight));
    depthStep(renCullBaseGroups(z.pyramidWidth), renCullBaseGroups(z.pyramidHeight));
    depthStep(renCullMipGroups(z.pyramidWidth, 0), renCullMipGroups(z.pyramidHeight, 0));
    depthStep(renCullMipGroups(z.pyramidWidth, 4), renCullMipGroups(z.pyramidHeight, 4));
    const std::vector<uint8_t> cullBlock(kRenCullBlockBytes);
    const renSrtDesc* cullTable = renFindSrt("CullBoxesSRT");
    const uint32_t cullGroups[2] = {renCullGroups(kCullA), renCullGroups(kCullB)};
    const Step esm{"EsmDownsampleCS", kDxStageCompute, 0, {sized(kRenEsmBlockBytes), {}, {}}, {64, 64, 1}};
    const Step prime{
        "ShadowPrimeSRT", kDxStageCompute, 0, {sized(kRenShadowPrimeBlockBytes), {}, {}}, {128, 128, 1}};
    const uint32_t aoTiles = renSsaoTiles(kWidth / 2, kHeight / 2);
    const Step occlusion{
        "SSAOSRT", kDxStageCompute, 0, {sized(kRenSsaoBlockBytes), sized(16), {}}, {aoTiles, 1, 1}};
    // The reflection chunks share their block and G-buffer table; each has its own first tile.
    const renSrtDesc* reflectionTable = renFindSrt("SSReflectionsSRT");
    const std::vector<uint8_t> reflectionBlock(kRenSsrBlockBytes), gbufferBlock(kRenGBufferBlockBytes);
    uint32_t groups[4], firsts[4];
    const int32_t chunks = renSsaoChunks(renSsaoTiles(kWidth, kHeight), groups, firsts, 4);
    const Step blur{"SSAOBlurSRT", kDxStageCompute, 0, {sized(kRenSsaoBlurBytes), {}, {}}, {aoTiles, 1, 1}};
    const DxRenderTarget* none[8] = {};
    const renPassTargets& occlusionTargets = renGetPassSlot(34)->targets;
    renPassContext pass{&s.context};
    for (auto _ : state) {
        s.Begin();
        DxGfxContext* gfx = &s.context;
        // Culling: the uploads, the depth steps, both sets over one block, the read-backs.
        for (const auto& upload : uploads) {
            const auto bytes = static_cast<uint32_t>(upload.bytes.size());
            if (void* to = gfx->BeginBufferUpdate(&s.cull->Buffer(upload.buffer), 2, bytes))
                Mem_StreamCopy(to, upload.bytes.data(), bytes);
        }
        for (const Step& step : cull) Dispatch(gfx, &s.compute, step);
        void* block = s.frame->Allocate(kRenCullBlockBytes, 128);
        std::memcpy(block, cullBlock.data(), kRenCullBlockBytes);
        const void* cullArgs[1] = {block};
        for (uint32_t n : cullGroups) {
            gfx->SetComputeShader(&s.compute, 0);
            renSrtBindCompute(gfx, *cullTable, cullArgs, 0);
            gfx->Dispatch(n, 1, 1, 0);
        }
        for (int32_t set = 0; set < 2; ++set) {
            const DxBuffer& ring = s.cull->Buffer(6 + 3 * set);
            gfx->CopyBuffer(&ring, &s.cull->Buffer(set == 0 ? 1 : 3));
            benchmark::DoNotOptimize(gfx->BeginBufferUpdate(&ring, 1, 0));
        }
        gfx->SetRenderTargets(nullptr, none, false);
        Dispatch(gfx, &s.compute, esm);
        Dispatch(gfx, &s.compute, prime);
        occlusionTargets.Begin(pass);
        Dispatch(gfx, &s.compute, occlusion);
        void* reflection = gfx->AllocFrameMemory(kRenSsrBlockBytes, 64);
        void* gbuffer = gfx->AllocFrameMemory(kRenGBufferBlockBytes, 64);
        std::memcpy(reflection, reflectionBlock.data(), kRenSsrBlockBytes);
        std::memcpy(gbuffer, gbufferBlock.data(), kRenGBufferBlockBytes);
        gfx->SetComputeShader(&s.compute, 0);
        for (int32_t i = 0; i < chunks; ++i) {
            auto* tiles = static_cast<int32_t*>(gfx->AllocFrameMemory(16, 16));
            tiles[0] = tiles[1] = tiles[2] = 0;
            tiles[3] = static_cast<int32_t>(firsts[i]);
            const void* args[3] = {reflection, tiles, gbuffer};
            renSrtBindCompute(gfx, *reflectionTable, args, 0);
            gfx->Dispatch(groups[i], 1, 1, 0);
        }
        Dispatch(gfx, &s.compute, blur);
        benchmark::DoNotOptimize(gfx->list.head);
    }
    state.counters["packets"] = Packets(s.context);
}

BENCHMARK(Passes)->Name("ComputePassSetup3840x2160/ours:luminance_and_downsample");
BENCHMARK(Floor)->Name("ComputePassSetup3840x2160/floor:precomputed_blocks_and_shapes");
BENCHMARK(ShadowAndOcclusion)->Name("ShadowAndOcclusionSetup3840x2160/ours:culling_esm_prime_ssao");
BENCHMARK(ShadowAndOcclusionFloor)
    ->Name("ShadowAndOcclusionSetup3840x2160/floor:precomputed_blocks_and_shapes");

} // namespace
