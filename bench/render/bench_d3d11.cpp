// The headless device's own costs: a draw recorded with unchanged state (counters only, and
// with the call log keeping a snapshot), against the floor of counting a call; and a 4 MiB
// UpdateSubresource into a buffer and into a texture, against the floor of copying 4 MiB.
#include "shim/d3d11/context.h"
#include "shim/d3d11/shader_bytecode.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

// Each benchmark makes its own `Device`, creates the resources it needs outside the timed loop,
// then repeats a single call inside it. References go into `Device::objects`, which the destructor
// releases after the context has dropped its bindings. The floor rows use no device at all and
// show how much of a row is the bare counting or copying. The upload size, 4,194,304 bytes, is
// exactly one 1024 x 1024 texture at 4 bytes a texel, so the buffer, texture and memcpy rows move
// the same amount.
constexpr size_t kUpload = 4 << 20;

struct Device {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Holds one reference per created object; whatever is created on the device outside
    // BindDrawState has to be pushed here to be released.
    std::vector<IUnknown*> objects;

    Device() {
        SetDebugMessagePrinting(false);
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                          &device, nullptr, &context);
    }
    ~Device() {
        // Unbinding comes first, so the context no longer refers to the objects when their own
        // references go; the device is released last.
        context->ClearState();
        for (IUnknown* object : objects) object->Release();
        context->Release();
        device->Release();
    }

    // A full-screen draw's state: shaders, a constant buffer, a texture and a target.
    void BindDrawState() {
        ShaderProgram vertex;
        vertex.type = D3D11_SHVER_VERTEX_SHADER;
        ShaderProgram pixel;
        pixel.type = D3D11_SHVER_PIXEL_SHADER;
        const std::vector<uint8_t> vs = WriteShaderBlob(vertex);
        const std::vector<uint8_t> ps = WriteShaderBlob(pixel);
        ID3D11VertexShader* vertexShader = nullptr;
        ID3D11PixelShader* pixelShader = nullptr;
        device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertexShader);
        device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixelShader);
        // 256 bytes keeps to D3D11's rule that a constant buffer's size is a multiple of 16.
        D3D11_BUFFER_DESC constants{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        device->CreateBuffer(&constants, nullptr, &buffer);
        D3D11_TEXTURE2D_DESC desc{
            64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
            0,  0};
        ID3D11Texture2D* texture = nullptr;
        device->CreateTexture2D(&desc, nullptr, &texture);
        ID3D11ShaderResourceView* view = nullptr;
        device->CreateShaderResourceView(texture, nullptr, &view);
        // The description is reused, so the target matches the texture in size and format and
        // differs just in how it may be bound.
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        ID3D11Texture2D* target = nullptr;
        device->CreateTexture2D(&desc, nullptr, &target);
        ID3D11RenderTargetView* targetView = nullptr;
        device->CreateRenderTargetView(target, nullptr, &targetView);
        // This assignment replaces the list instead of adding to it, so call it once, before
        // anything else is pushed; earlier entries would lose their release.
        objects = {vertexShader, pixelShader, buffer, texture, view, target, targetView};
        const D3D11_VIEWPORT viewport{0, 0, 64, 64, 0, 1};
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertexShader, nullptr, 0);
        context->PSSetShader(pixelShader, nullptr, 0);
        context->PSSetConstantBuffers(0, 1, &buffer);
        context->PSSetShaderResources(0, 1, &view);
        context->OMSetRenderTargets(1, &targetView, nullptr);
        context->RSSetViewports(1, &viewport);
    }
};

void Draw_Counted(benchmark::State& state) {
    Device device;
    device.BindDrawState();
    for (auto _ : state) device.context->Draw(3, 0);
    state.SetItemsProcessed(state.iterations());
}

void Draw_Logged(benchmark::State& state) {
    Device device;
    device.BindDrawState();
    // Logging starts after the state is bound, so the set-up calls stay out of the log.
    SetCallLogging(true);
    for (auto _ : state) {
        device.context->Draw(3, 0);
        if (state.iterations() % 65536 == 0) ClearCallLog(); // keep the log's memory bounded
    }
    // The switch belongs to no single device and would outlast this one, so it is turned off
    // before the next benchmark runs.
    SetCallLogging(false);
    ClearCallLog();
    state.SetItemsProcessed(state.iterations());
}

// The floor: what counting one call on a shared counter costs.
std::atomic<uint64_t> g_calls{0};
void Draw_CounterFloor(benchmark::State& state) {
    // DoNotOptimize keeps the returned count in use; relaxed order leaves the cost of the atomic
    // addition itself.
    for (auto _ : state) benchmark::DoNotOptimize(g_calls.fetch_add(1, std::memory_order_relaxed));
    state.SetItemsProcessed(state.iterations());
}

void Update_Buffer(benchmark::State& state) {
    Device device;
    D3D11_BUFFER_DESC desc{
        static_cast<UINT>(kUpload), D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    device.device->CreateBuffer(&desc, nullptr, &buffer);
    device.objects.push_back(buffer);
    std::vector<uint8_t> data(kUpload, 0x5A);
    // A null box means the whole resource, and the two pitches are zero because a buffer has no
    // rows or slices.
    for (auto _ : state) device.context->UpdateSubresource(buffer, 0, nullptr, data.data(), 0, 0);
    state.SetBytesProcessed(state.iterations() * kUpload);
}

void Update_Texture(benchmark::State& state) {
    Device device;
    D3D11_TEXTURE2D_DESC desc{
        1024, 1024, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
        0,    0};
    ID3D11Texture2D* texture = nullptr;
    device.device->CreateTexture2D(&desc, nullptr, &texture);
    device.objects.push_back(texture);
    std::vector<uint8_t> data(kUpload, 0x5A);
    // The row pitch is 1024 texels of 4 bytes, 4096, with no padding; 1024 such rows use up `data`
    // exactly.
    for (auto _ : state) device.context->UpdateSubresource(texture, 0, nullptr, data.data(), 4096, 0);
    state.SetBytesProcessed(state.iterations() * kUpload);
}

// The floor: one memcpy of the same bytes.
void Update_MemcpyFloor(benchmark::State& state) {
    std::vector<uint8_t> data(kUpload, 0x5A);
    // Both vectors are written when constructed, so their pages are already mapped when the loop
    // starts.
    std::vector<uint8_t> target(kUpload);
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), kUpload);
        // Makes the compiler treat the copied bytes as read; otherwise it could drop copies whose
        // result is overwritten by the next one.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kUpload);
}

} // namespace

BENCHMARK(Draw_Counted)->Name("DrawUnchangedState/ours:counted");
BENCHMARK(Draw_Logged)->Name("DrawUnchangedState/ours:logged-with-snapshot");
BENCHMARK(Draw_CounterFloor)->Name("DrawUnchangedState/floor:counter");
BENCHMARK(Update_Buffer)->Name("UpdateSubresource4MiB/ours:buffer");
BENCHMARK(Update_Texture)->Name("UpdateSubresource4MiB/ours:texture-1024x1024");
BENCHMARK(Update_MemcpyFloor)->Name("UpdateSubresource4MiB/floor:memcpy");
