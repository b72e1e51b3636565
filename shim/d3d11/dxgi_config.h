// The machine the headless DXGI pretends to be: its adapters (name, vendor, memory, feature
// level, outputs with their colour space) and the factory's options. Tests script them; the
// default is one adapter "Wyrmfall Headless Adapter" with 4 GiB of video memory and one SDR
// output of 1920 x 1080.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3d11 {

/// One adapter of the configuration. The first five fields keep their order; the rest default.
struct AdapterConfig {
    const char* name;
    uint32_t vendorId;
    uint64_t dedicatedVideoMemory; // bytes
    uint64_t sharedSystemMemory;   // bytes
    bool readable = true;          // false: GetDesc1 fails for it
    uint64_t dedicatedSystemMemory = 0;
    uint32_t flags = 0;                // DXGI_ADAPTER_FLAG_*
    uint32_t maxFeatureLevel = 0xB100; // the highest D3D_FEATURE_LEVEL devices reach on it
    bool unifiedMemory = false;        // D3D11_FEATURE_DATA_D3D11_OPTIONS2::UnifiedMemoryArchitecture
    uint32_t outputCount = 1;
    bool hdrOutput = false; // outputs report the HDR10 colour space
    int32_t outputWidth = 1920;
    int32_t outputHeight = 1080;
};

constexpr int kMaxAdapters = 8;

/// Replaces the adapter list (at most kMaxAdapters; names are copied). Factories made before
/// stop being current.
void SetAdapters(const AdapterConfig* adapters, int count);
/// Back to the default single adapter.
void ResetAdapters();
int GetAdapterCount();
/// A copy of adapter `index`'s entry; its name points into the layer's copy. False past the end.
bool GetAdapterConfig(int index, AdapterConfig* config);

struct DxgiOptions {
    bool factory6 = true; // false: QueryInterface for IDXGIFactory6 fails
    bool tearing = true;  // DXGI_FEATURE_PRESENT_ALLOW_TEARING
};
void SetDxgiOptions(const DxgiOptions& options);
DxgiOptions GetDxgiOptions();

/// Changes each time the configuration changes (IDXGIFactory1::IsCurrent compares it).
uint64_t ConfigGeneration();

} // namespace d3d11
