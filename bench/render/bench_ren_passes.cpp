// A recorded frame of the frame passes (UAV overlap begin, the depth clear, copy, resolve,
// overlap end, gamma's full-screen draw) executed into the headless device, beside a floor of
// our own: the same device calls made directly on the immediate context with the same objects.
// The layer has no count-only mode, so both sides pay the device's own work (the clear and the
// 64 x 36 copy draw) alike; the gap is what the command list adds.
#include "bench/dx11_bench_shader.h"
#include "bench/dx11_bench_window.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/passes/ren_pass_classes.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/diagnostics.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Records six passes once into a command list and times its replay against the same device calls
// made by hand. TheFrame brings up the device, the targets, the passes and two shaders, then
// prepares and executes the passes so that their commands land in context.list; both benchmarks
// take their shaders and targets from that setup. If the device does not start, ready stays false
// and both report an error. Each side also runs once untimed and counts its draws before it is
// measured.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 36;

// A target of more than 64 x 36 = 2,304 pixels is reported as made without being created: 64 x 36
// itself is created, 64 x 64 = 4,096 is not. This keeps the setup small, and code that uses a
// target must allow for one without a texture.
bool SmallTargets(DxRenderTarget* target) {
    if (static_cast<uint32_t>(target->width) * target->height > kWidth * kHeight) return true;
    DxRenderTargetRequest request;
    DxRenderTargetRequest::Init(&request);
    return DxRenderTarget::Create(target, &request);
}
// Targets that SmallTargets passed over have no texture, so there is nothing to release for them.
void ReleaseSmallTargets(DxRenderTarget* target) {
    if (target->texture != nullptr) DxRenderTarget::Release(target);
}

struct Frame {
    // The extra 128 bytes leave room to round the start up to a 128-byte boundary, which costs at
    // most 127, and still have the full 4 MiB behind it.
    std::vector<uint8_t> memory = std::vector<uint8_t>((4u << 20) + 128);
    std::unique_ptr<dmaVectorContext> frame;
    DxGfxContext context;
    DxShader vertex{};
    DxShader pixel{};
    bool ready = false;

    Frame() {
        dxbench::SetWindowServices();
        if (!DxInitialize(kWidth, kHeight)) return;
        // The factory has to be in place before renCreateTargets, which makes its targets through
        // it.
        renSetTargetFactory(&SmallTargets, &ReleaseSmallTargets);
        renCreateTargets(kWidth, kHeight, kWidth, kHeight);
        renCreatePasses();
        dxbench::MakeShader(&vertex, d3d11::D3D11_SHVER_VERTEX_SHADER, 0);
        dxbench::MakeShader(&pixel, d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramCopy);
        renPassSlot* gamma = renGetPassSlot(3);
        // Gamma's shaders must be set before the loop below, because its draw is recorded there
        // with whatever the slot holds.
        gamma->targets.vertexShader = &vertex;
        gamma->targets.pixelShader = &pixel;
        // Adding 127 and clearing the low seven bits rounds up: an address ending in 16 becomes
        // 143, then 128, and an aligned one stays as it is.
        frame = std::make_unique<dmaVectorContext>(
            (reinterpret_cast<uint64_t>(memory.data()) + 127) & ~uint64_t{127}, 4u << 20);
        context.Init();
        context.BeginFrame(frame.get());
        renBeginFrameViews();
        renPassContext pass{&context};
        // The list order is the order of the recorded frame, with gamma's draw last. The view just
        // added is the last one, hence the count minus one, and Prepare comes before Execute for
        // each pass.
        for (int32_t id : {5, 1, 29, 18, 6, 3}) {
            renAddView(id, -1, nullptr);
            renFrameView* view = renGetFrameView(renFrameViewCount() - 1);
            renPassSlot* slot = renGetPassSlot(id);
            slot->pass->Prepare(*view);
            slot->pass->Execute(pass, *view, *slot);
        }
        ready = true;
    }
};

Frame& TheFrame() {
    static Frame frame;
    return frame;
}

void ExecuteRecorded(benchmark::State& state) {
    Frame& f = TheFrame();
    if (!f.ready) {
        state.SkipWithError("no device");
        return;
    }
    // The counters are cleared so that the check sees this one replay. Without exactly one draw
    // and one depth clear the two sides would not be doing the same work, and the comparison would
    // mean nothing.
    d3d11::ResetDiagnostics();
    DxCommandList_Execute(&f.context.list, DxGetImmediateContext());
    if (d3d11::CallCount(d3d11::Method::kDraw) != 1 ||
        d3d11::CallCount(d3d11::Method::kClearDepthStencilView) != 1) {
        state.SkipWithError("the recorded frame does not make the floor's calls");
        return;
    }
    for (auto _ : state) DxCommandList_Execute(&f.context.list, DxGetImmediateContext());
}

// The calls the recorded frame makes, straight on the device with the objects it binds.
void DirectCalls(benchmark::State& state) {
    Frame& f = TheFrame();
    if (!f.ready) {
        state.SkipWithError("no device");
        return;
    }
    d3d11::ID3D11DeviceContext* device = DxGetImmediateContext();
    const DxRenderTarget* depth = renGetTargetDescriptor(2, false);
    const DxRenderTarget* frameBuffer = renGetTargetDescriptor(0, false);
    const DxRenderTarget* presented = renGetTargetDescriptor(1, false);
    d3d11::ID3D11Buffer* constants = nullptr;
    // 16 bytes hold the four floats of exponent, and Direct3D 11 wants constant buffer sizes in
    // multiples of 16. Dynamic usage with write access is what permits the discarding Map below.
    d3d11::D3D11_BUFFER_DESC desc{
        16, d3d11::D3D11_USAGE_DYNAMIC, d3d11::D3D11_BIND_CONSTANT_BUFFER, d3d11::D3D11_CPU_ACCESS_WRITE, 0,
        0};
    DxGetDevice()->CreateBuffer(&desc, nullptr, &constants);
    const float exponent[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const d3d11::D3D11_VIEWPORT full{0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight),
                                     0.0f, 1.0f};
    const d3d11::D3D11_RECT whole{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    d3d11::ID3D11RenderTargetView* output = static_cast<d3d11::ID3D11RenderTargetView*>(presented->rtv);
    d3d11::ID3D11ShaderResourceView* source = frameBuffer->srv;
    // ClearState unbinds everything, so what a pass needs is set after its own clear. The clears
    // in a row are kept because the recorded passes make them too, and dropping them would make
    // this side cheaper than the frame it is measured against.
    const auto once = [&] {
        device->ClearState(); // the depth clear's state
        device->RSSetViewports(1, &full);
        device->OMSetRenderTargets(0, nullptr, static_cast<d3d11::ID3D11DepthStencilView*>(depth->dsv));
        device->ClearDepthStencilView(static_cast<d3d11::ID3D11DepthStencilView*>(depth->dsv),
                                      d3d11::D3D11_CLEAR_DEPTH | d3d11::D3D11_CLEAR_STENCIL, 0.0f, 0);
        device->ClearState(); // copy
        device->ClearState(); // resolve
        device->RSSetViewports(1, &full);
        device->RSSetScissorRects(1, &whole);
        device->ClearState(); // gamma
        // A discarding Map gives memory with undefined contents, so all 16 bytes are written on
        // each call.
        d3d11::D3D11_MAPPED_SUBRESOURCE mapped{};
        if (device->Map(constants, 0, d3d11::D3D11_MAP_WRITE_DISCARD, 0, &mapped) == dxgi::S_OK) {
            std::memcpy(mapped.pData, exponent, sizeof exponent);
            device->Unmap(constants, 0);
        }
        device->IASetPrimitiveTopology(d3d11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->VSSetShader(f.vertex.node->vs, nullptr, 0);
        device->PSSetShader(f.pixel.node->ps, nullptr, 0);
        device->PSSetConstantBuffers(0, 1, &constants);
        device->PSSetShaderResources(0, 1, &source);
        device->OMSetRenderTargets(1, &output, nullptr);
        device->RSSetViewports(1, &full);
        // Three vertices make one triangle, and no vertex buffer is bound for them.
        device->Draw(3, 0);
    };
    d3d11::ResetDiagnostics();
    once();
    // There is no return here: after SkipWithError the loop below runs no iterations, and the
    // constant buffer is still released.
    if (d3d11::CallCount(d3d11::Method::kDraw) != 1) state.SkipWithError("the direct calls draw nothing");
    for (auto _ : state) once();
    constants->Release();
}

BENCHMARK(ExecuteRecorded)->Name("FramePasses64x36/ours:execute_recorded");
BENCHMARK(DirectCalls)->Name("FramePasses64x36/floor:direct_device_calls");

} // namespace
