#include "shim/d3d11/adapter_settings.h"

#include <cstdlib>

namespace {

constinit DxAdapterSettings g_settings{0, 0, 0, 3, 0};

} // namespace

DxAdapterSettings* Dx_GetAdapterSettings() {
    return &g_settings;
}

void DxAdapterSettings_Init() {
    g_settings.forceNvidia = std::getenv("TB_FORCE_NVIDIA_CARD") != nullptr ? 1 : 0;
}

int Dx_EnumerateAdapters(dxgi::IDXGIFactory1* factory, dxgi::IDXGIAdapter1** adapters, int capacity) {
    if (factory == nullptr) return 0;
    int count = 0;
    while (count < capacity &&
           factory->EnumAdapters1(static_cast<dxgi::UINT>(count), &adapters[count]) == dxgi::S_OK)
        ++count;
    return count;
}
