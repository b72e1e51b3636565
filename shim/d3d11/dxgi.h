// DXGI over a headless machine: a factory that enumerates the configured adapters
// (dxgi_config.h), their outputs with a colour space, and flip-model swap chains whose buffers
// live in system memory. Presents are counted (the process-wide present index), can be held on a
// latch (diagnostics.h) and can write the presented buffer to a PNG file (swap_chain_capture.h).
#pragma once

#include "shim/d3d11/dxgi_types.h"

#include <vector>

namespace d3d11 {
class ID3D11Device;
class ID3D11Texture2D;
} // namespace d3d11

namespace dxgi {

class IDXGIAdapter;
class IDXGIAdapter1;
class IDXGIAdapter3;
class IDXGIOutput;
class IDXGISwapChain1;

/// The DXGI side of a device (a facet of the Direct3D device object).
class IDXGIDevice : public IUnknown {
public:
    static constexpr IID kIid{0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
    virtual HRESULT GetParent(REFIID riid, void** parent) = 0;
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

class IDXGIDevice1 : public IDXGIDevice {
public:
    static constexpr IID kIid{0x77db970f, 0x6276, 0x48ba, {0xba, 0x28, 0x07, 0x01, 0x43, 0xb4, 0x39, 0x2c}};
    /// 1 to 16 frames; 0 restores the default of 3.
    virtual HRESULT SetMaximumFrameLatency(UINT frames) = 0;
    virtual HRESULT GetMaximumFrameLatency(UINT* frames) = 0;
};

class IDXGIOutput : public LayerObject {
public:
    static constexpr IID kIid{0xae02eedb, 0xc735, 0x4690, {0xa8, 0x0d, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc);
    HRESULT GetParent(REFIID riid, void** parent);

protected:
    IDXGIOutput(IDXGIAdapter* adapter, UINT adapterIndex, UINT outputIndex);
    void* FindInterface(REFIID riid) override;
    UINT adapterIndex_;
    UINT outputIndex_;
};

class IDXGIOutput6 : public IDXGIOutput {
public:
    static constexpr IID kIid{0x068346e8, 0xaaec, 0x4b84, {0xad, 0xd7, 0x13, 0x7f, 0x51, 0x3f, 0x77, 0xa1}};
    HRESULT GetDesc1(DXGI_OUTPUT_DESC1* desc);

private:
    friend class IDXGIAdapter;
    using IDXGIOutput::IDXGIOutput;
    void* FindInterface(REFIID riid) override;
};

class IDXGIAdapter : public LayerObject {
public:
    static constexpr IID kIid{0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
    /// DXGI_ERROR_NOT_FOUND past the adapter's last output.
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output);
    /// The factory that enumerated the adapter.
    HRESULT GetParent(REFIID riid, void** parent);

    /// Position of the adapter in the configuration.
    UINT ConfigIndex() const { return index_; }

protected:
    IDXGIAdapter(LayerObject* factory, UINT index);
    void* FindInterface(REFIID riid) override;
    UINT index_;
};

class IDXGIAdapter1 : public IDXGIAdapter {
public:
    static constexpr IID kIid{0x29038f61, 0x3839, 0x4626, {0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05}};
    HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc);

protected:
    using IDXGIAdapter::IDXGIAdapter;
    void* FindInterface(REFIID riid) override;
};

class IDXGIAdapter2 : public IDXGIAdapter1 {
public:
    static constexpr IID kIid{0x0aa1ae0a, 0xfa0e, 0x4b84, {0x86, 0x44, 0xe0, 0x5f, 0xf8, 0xe5, 0xac, 0xb5}};

protected:
    using IDXGIAdapter1::IDXGIAdapter1;
};

class IDXGIAdapter3 : public IDXGIAdapter2 {
public:
    static constexpr IID kIid{0x645967a4, 0x1392, 0x4310, {0xa7, 0x98, 0x80, 0x53, 0xce, 0x3e, 0x93, 0xfd}};

private:
    friend class IDXGIFactory1;
    using IDXGIAdapter2::IDXGIAdapter2;
    void* FindInterface(REFIID riid) override;
};

class IDXGISwapChain : public LayerObject {
public:
    static constexpr IID kIid{0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};

    /// Counts the frame and flips the buffers. Interval 0..4; DXGI_PRESENT_ALLOW_TEARING only
    /// with interval 0 on a swap chain made with DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING.
    HRESULT Present(UINT syncInterval, UINT flags);
    /// Buffer `index` as ID3D11Texture2D (or ID3D11Resource); with flip-discard buffer 0 is
    /// always the one to draw into next.
    HRESULT GetBuffer(UINT index, REFIID riid, void** surface);
    /// Fails with DXGI_ERROR_INVALID_CALL while anything still references a buffer, or when the
    /// tearing flag would be added or removed. 0 keeps the count, sizes come from the window, and
    /// DXGI_FORMAT_UNKNOWN keeps the format.
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags);
    HRESULT GetDevice(REFIID riid, void** device);
    HRESULT GetParent(REFIID riid, void** parent);

    // Layer ------------------------------------------------------------------------------------
    uint64_t PresentCount() const { return presents_; }
    /// The buffer that the next Present shows (no reference added).
    d3d11::ID3D11Texture2D* CurrentBuffer() const { return buffers_.empty() ? nullptr : buffers_[0]; }
    DXGI_COLOR_SPACE_TYPE ColorSpace() const { return colorSpace_; }
    UINT LastSyncInterval() const { return lastInterval_; }
    UINT LastPresentFlags() const { return lastFlags_; }

    void Describe(char* text, size_t capacity) const override;

protected:
    IDXGISwapChain(LayerObject* factory, d3d11::ID3D11Device* device, HWND window,
                   const DXGI_SWAP_CHAIN_DESC1& desc, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC& fullscreen);
    ~IDXGISwapChain() override;
    void* FindInterface(REFIID riid) override;
    HRESULT MakeBuffers();
    void DropBuffers();

    d3d11::ID3D11Device* device_;
    HWND window_;
    DXGI_SWAP_CHAIN_DESC1 desc_;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen_;
    std::vector<d3d11::ID3D11Texture2D*> buffers_; // each holds one internal reference of ours
    DXGI_COLOR_SPACE_TYPE colorSpace_ = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
    uint64_t presents_ = 0;
    UINT lastInterval_ = 0;
    UINT lastFlags_ = 0;
};

class IDXGISwapChain1 : public IDXGISwapChain {
public:
    static constexpr IID kIid{0x790a45f7, 0x0d42, 0x4876, {0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa}};
    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc);
    HRESULT GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc);
    HRESULT GetHwnd(HWND* window);

protected:
    using IDXGISwapChain::IDXGISwapChain;
};

class IDXGISwapChain2 : public IDXGISwapChain1 {
public:
    static constexpr IID kIid{0xa8be2ac4, 0x199f, 0x4946, {0xb3, 0x31, 0x79, 0x59, 0x9f, 0xb9, 0x8d, 0xe7}};

protected:
    using IDXGISwapChain1::IDXGISwapChain1;
};

/// The object CreateSwapChainForHwnd makes: every swap-chain interface version at once.
class IDXGISwapChain3 : public IDXGISwapChain2 {
public:
    static constexpr IID kIid{0x94d99bdb, 0xf1f8, 0x4ab0, {0xb2, 0x36, 0x7d, 0xa0, 0x17, 0x0e, 0xda, 0xb1}};
    UINT GetCurrentBackBufferIndex();
    HRESULT CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support);
    HRESULT SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace);

private:
    friend class IDXGIFactory2;
    using IDXGISwapChain2::IDXGISwapChain2;
    void* FindInterface(REFIID riid) override;
};

class IDXGIFactory : public LayerObject {
public:
    static constexpr IID kIid{0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
    HRESULT MakeWindowAssociation(HWND window, UINT flags);
    HRESULT GetWindowAssociation(HWND* window);

protected:
    IDXGIFactory();
    void* FindInterface(REFIID riid) override;
    HWND associated_ = nullptr;
    UINT associationFlags_ = 0;
};

class IDXGIFactory1 : public IDXGIFactory {
public:
    static constexpr IID kIid{0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
    /// The configured adapters in order; DXGI_ERROR_NOT_FOUND past the last.
    HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter);
    /// FALSE once the adapter or output configuration changed after the factory was made.
    BOOL IsCurrent();

protected:
    IDXGIFactory1();
    void* FindInterface(REFIID riid) override;
    IDXGIAdapter3* MakeAdapter(UINT index);
    uint64_t generation_;
};

class IDXGIFactory2 : public IDXGIFactory1 {
public:
    static constexpr IID kIid{0x50c83a1c, 0xe072, 0x4c48, {0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0}};
    HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                   IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain);

protected:
    using IDXGIFactory1::IDXGIFactory1;
    void* FindInterface(REFIID riid) override;
};

class IDXGIFactory5 : public IDXGIFactory2 {
public:
    static constexpr IID kIid{0x7632e1f5, 0xee65, 0x4dca, {0x87, 0xfd, 0x84, 0xcd, 0x75, 0xf8, 0x83, 0x8d}};
    /// DXGI_FEATURE_PRESENT_ALLOW_TEARING into a BOOL, as configured.
    HRESULT CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size);

protected:
    using IDXGIFactory2::IDXGIFactory2;
    void* FindInterface(REFIID riid) override;
};

/// The object the factory functions make. Without Factory6 in the configuration it answers
/// QueryInterface for IDXGIFactory6 with E_NOINTERFACE.
class IDXGIFactory6 : public IDXGIFactory5 {
public:
    static constexpr IID kIid{0xc1b6694f, 0xff09, 0x44a9, {0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17}};
    /// The configured adapters in configuration order (the order is the preference).
    HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID riid,
                                       void** adapter);

private:
    friend HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
    using IDXGIFactory5::IDXGIFactory5;
    void* FindInterface(REFIID riid) override;
};

HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
template <class T> HRESULT CreateDXGIFactory1(T** factory) {
    return CreateDXGIFactory1(uuidof<T>(), reinterpret_cast<void**>(factory));
}

} // namespace dxgi
