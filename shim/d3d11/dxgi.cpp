/*
 * Enumerates a fixed table of up to kMaxAdapters configured adapters through reference-counted
 * factory and adapter objects. CreateDXGIFactory1 makes a factory, and EnumAdapters1 makes a new
 * adapter object per successful call. That object looks its data up by index, so GetDesc1 reads
 * the configuration as it stands at the time of the call. Creation and the last Release keep a
 * process-wide count of live objects.
 */
#include "shim/d3d11/dxgi.h"

#include <atomic>
#include <cstring>

namespace {

struct AdapterEntry {
    char name[64];
    uint32_t vendorId;
    uint64_t dedicated;
    uint64_t shared;
    bool readable;
};

constexpr uint64_t kMiB = 1024 * 1024;

// The default stands for a plain discrete card of no particular vendor.
constexpr AdapterEntry kDefaultAdapter{"Wyrmfall Headless Adapter", 0x1414, 4096 * kMiB, 8192 * kMiB, true};

AdapterEntry g_adapters[d3d11::kMaxAdapters] = {kDefaultAdapter};
int g_adapterCount = 1;
std::atomic<size_t> g_live{0};

} // namespace

namespace dxgi {

HRESULT IDXGIAdapter1::GetDesc1(DXGI_ADAPTER_DESC1* desc) {
    // The index is checked again because SetAdapters may have shrunk the table since the adapter
    // was enumerated.
    if (desc == nullptr || index_ >= static_cast<UINT>(g_adapterCount)) return E_INVALIDARG;
    const AdapterEntry& entry = g_adapters[index_];
    if (!entry.readable) return E_INVALIDARG;
    *desc = {};
    for (size_t i = 0; i < sizeof(entry.name) && entry.name[i] != '\0'; ++i)
        desc->Description[i] = static_cast<char16_t>(static_cast<unsigned char>(entry.name[i]));
    desc->VendorId = entry.vendorId;
    desc->DedicatedVideoMemory = entry.dedicated;
    desc->SharedSystemMemory = entry.shared;
    // Index plus one keeps the first adapter's identifier from being 0.
    desc->AdapterLuid = index_ + 1;
    return S_OK;
}

ULONG IDXGIAdapter1::AddRef() {
    return ++refs_;
}

ULONG IDXGIAdapter1::Release() {
    // The count is kept in a local because no member may be read after the delete.
    ULONG left = --refs_;
    if (left == 0) {
        g_live.fetch_sub(1);
        delete this;
    }
    return left;
}

HRESULT IDXGIFactory1::EnumAdapters1(UINT index, IDXGIAdapter1** adapter) {
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    if (index >= static_cast<UINT>(g_adapterCount)) return DXGI_ERROR_NOT_FOUND;
    *adapter = new IDXGIAdapter1(index);
    g_live.fetch_add(1);
    return S_OK;
}

ULONG IDXGIFactory1::AddRef() {
    return ++refs_;
}

ULONG IDXGIFactory1::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        g_live.fetch_sub(1);
        delete this;
    }
    return left;
}

HRESULT CreateDXGIFactory1(IDXGIFactory1** factory) {
    if (factory == nullptr) return E_INVALIDARG;
    *factory = new IDXGIFactory1();
    g_live.fetch_add(1);
    return S_OK;
}

size_t GetLiveObjectCount() {
    return g_live.load();
}

} // namespace dxgi

namespace d3d11 {

void SetAdapters(const AdapterConfig* adapters, int count) {
    if (count < 0) count = 0;
    if (count > kMaxAdapters) count = kMaxAdapters;
    for (int i = 0; i < count; ++i) {
        AdapterEntry& entry = g_adapters[i];
        entry = {};
        // The entry was zeroed and at most 63 characters are copied, so a longer name is cut and
        // still ends in a zero.
        if (adapters[i].name != nullptr) std::strncpy(entry.name, adapters[i].name, sizeof(entry.name) - 1);
        entry.vendorId = adapters[i].vendorId;
        entry.dedicated = adapters[i].dedicatedVideoMemory;
        entry.shared = adapters[i].sharedSystemMemory;
        entry.readable = adapters[i].readable;
    }
    g_adapterCount = count;
}

void ResetAdapters() {
    // Only slot 0 is restored; the count of 1 puts older entries out of reach.
    g_adapters[0] = kDefaultAdapter;
    g_adapterCount = 1;
}

int GetAdapterCount() {
    return g_adapterCount;
}

} // namespace d3d11
