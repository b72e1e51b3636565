// The headless Direct3D 11 device: free-threaded creation of resources, views, shaders, input
// layouts, state objects and queries, all checked the way the real device checks them and
// refused with the same results. D3D11CreateDevice makes one over a configured adapter
// (dxgi_config.h); its IDXGIDevice1 is a facet of the same object.
#pragma once

#include "shim/d3d11/dxgi.h"
#include "shim/d3d11/pipeline_objects.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace d3d11 {

class ID3D11DeviceContext;
class DeviceStateCache;

class ID3D11Device : public LayerObject {
public:
    static constexpr IID kIid{0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                         ID3D11Buffer** buffer);
    HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture1D** texture);
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture2D** texture);
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture3D** texture);
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view);
    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view);
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view);
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view);
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                              SIZE_T bytecodeLength, ID3D11InputLayout** layout);
    HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11VertexShader** shader);
    HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                 ID3D11GeometryShader** shader);
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                              ID3D11PixelShader** shader);
    HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11ComputeShader** shader);
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state);
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state);
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state);
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state);
    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query);
    HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size);
    D3D_FEATURE_LEVEL GetFeatureLevel();
    UINT GetCreationFlags();
    /// S_OK while the device works; the scripted reason once it was removed.
    HRESULT GetDeviceRemovedReason();
    void GetImmediateContext(ID3D11DeviceContext** context);

    // Layer ------------------------------------------------------------------------------------
    /// The adapter the device was made on (no reference added).
    dxgi::IDXGIAdapter1* Adapter() const { return adapter_; }
    ID3D11DeviceContext* ImmediateContext() const { return context_; }
    /// Bytes of resource memory the device holds.
    uint64_t ResourceBytes() const { return resourceBytes_.load(std::memory_order_relaxed); }
    /// Resources beyond this many bytes fail with E_OUTOFMEMORY (0 = no limit).
    void SetMemoryBudget(uint64_t bytes) { budget_.store(bytes, std::memory_order_relaxed); }
    /// Removes the device: presents and creations fail with DXGI_ERROR_DEVICE_REMOVED, and
    /// GetDeviceRemovedReason answers `reason`.
    void SetRemoved(HRESULT reason);
    HRESULT RemovedReason() const { return removedReason_.load(std::memory_order_relaxed); }
    /// The live objects of this device when its last external reference went, the immediate
    /// context excepted.
    const std::vector<dxgi::LeakEntry>& LeakReport() const { return leakReport_; }

    /// The largest resource the device makes: 128 MiB or a quarter of the adapter's video
    /// memory, whichever is more.
    uint64_t MaxResourceBytes() const { return maxResourceBytes_; }
    /// Takes or returns resource memory against the budget.
    bool ChargeMemory(uint64_t bytes);
    void RefundMemory(uint64_t bytes);
    /// The state cache behind CreateBlendState and its kin.
    DeviceStateCache& States() { return *states_; }

    void Describe(char* text, size_t capacity) const override;

protected:
    ID3D11Device(dxgi::IDXGIAdapter1* adapter, D3D_FEATURE_LEVEL level, UINT flags);
    ~ID3D11Device() override;
    void* FindInterface(REFIID riid) override;
    void OnLastExternalRelease() override;

private:
    friend HRESULT D3D11CreateDevice(dxgi::IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                     const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                     ID3D11DeviceContext**);
    class DxgiFacet;

    dxgi::IDXGIAdapter1* adapter_;
    D3D_FEATURE_LEVEL level_;
    UINT flags_;
    ID3D11DeviceContext* context_ = nullptr;
    DxgiFacet* dxgi_ = nullptr;
    DeviceStateCache* states_ = nullptr;
    std::atomic<HRESULT> removedReason_{S_OK};
    std::atomic<uint64_t> resourceBytes_{0};
    std::atomic<uint64_t> budget_{0};
    uint64_t maxResourceBytes_ = 0;
    std::vector<dxgi::LeakEntry> leakReport_;
};

class ID3D11Device1 : public ID3D11Device {
public:
    static constexpr IID kIid{0xa04bfb29, 0x08ef, 0x43d6, {0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6, 0x86}};

protected:
    using ID3D11Device::ID3D11Device;
};

class ID3D11Device2 : public ID3D11Device1 {
public:
    static constexpr IID kIid{0x9d06dffa, 0xd1e5, 0x4d07, {0x83, 0xa8, 0x1b, 0xb1, 0x23, 0xf2, 0xf8, 0x41}};

protected:
    using ID3D11Device1::ID3D11Device1;
};

/// The object D3D11CreateDevice makes: every device interface version at once.
class ID3D11Device3 : public ID3D11Device2 {
public:
    static constexpr IID kIid{0xa05c8c37, 0xd2c6, 0x4732, {0xb3, 0xa0, 0x9c, 0xe0, 0xb0, 0xdc, 0x9a, 0xe6}};

private:
    friend HRESULT D3D11CreateDevice(dxgi::IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                     const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                     ID3D11DeviceContext**);
    using ID3D11Device2::ID3D11Device2;
};

/// Makes a device and its immediate context on `adapter` (null: the first configured adapter
/// with D3D_DRIVER_TYPE_HARDWARE). The first level of `levels` the adapter reaches is taken
/// (null: 11_0 down to 9_1); none reached gives DXGI_ERROR_UNSUPPORTED. SDK version must be 7.
HRESULT D3D11CreateDevice(dxgi::IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                          UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);

/// The leak report of the last device whose last external reference went.
std::vector<dxgi::LeakEntry> GetLastLeakReport();

} // namespace d3d11
