// The DXGI adapter list with its Windows meaning: a factory enumerates adapters, each adapter
// describes itself (vendor id, dedicated video memory, shared system memory) and is released.
// There is no graphics adapter to ask on a headless Linux machine: the adapters come from a
// small configuration (d3d11::SetAdapters), by default one adapter with 4 GiB of video memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dxgi {

using HRESULT = int32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using SIZE_T = size_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);

struct DXGI_ADAPTER_DESC1 {
    char16_t Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    uint64_t AdapterLuid;
    UINT Flags;
};

/// One enumerated adapter; reference counted, released by its user.
class IDXGIAdapter1 {
public:
    HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc);
    ULONG AddRef();
    ULONG Release();

private:
    friend class IDXGIFactory1;
    explicit IDXGIAdapter1(UINT index) : index_(index) {}
    UINT index_;
    ULONG refs_ = 1;
};

/// Enumerates the configured adapters in order; DXGI_ERROR_NOT_FOUND past the last.
class IDXGIFactory1 {
public:
    HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter);
    ULONG AddRef();
    ULONG Release();

private:
    friend HRESULT CreateDXGIFactory1(IDXGIFactory1** factory);
    IDXGIFactory1() = default;
    ULONG refs_ = 1;
};

HRESULT CreateDXGIFactory1(IDXGIFactory1** factory);

/// Objects of this layer that are alive (for leak checks in tests).
size_t GetLiveObjectCount();

} // namespace dxgi

namespace d3d11 {

/// One adapter of the configuration. `readable` false makes GetDesc1 fail for it.
struct AdapterConfig {
    const char* name;
    uint32_t vendorId;
    uint64_t dedicatedVideoMemory; // bytes
    uint64_t sharedSystemMemory;   // bytes
    bool readable = true;
};

constexpr int kMaxAdapters = 8;

/// Replaces the adapter list (at most kMaxAdapters; names are copied). Main thread, before
/// anything enumerates.
void SetAdapters(const AdapterConfig* adapters, int count);
/// Back to the default: one adapter "Wyrmfall Headless Adapter" with 4 GiB of video memory.
void ResetAdapters();
int GetAdapterCount();

} // namespace d3d11
