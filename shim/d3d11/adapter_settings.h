// The Direct3D back end's adapter enumeration and adapter-choice settings, as far as memory
// start-up reads them. The back end proper fills the settings when it exists; until then they
// keep their defaults and the environment switch.
#pragma once

#include "shim/d3d11/dxgi.h"
#include "shim/d3d11/dxgi_config.h"

#include <cstdint>

struct DxAdapterSettings {
    uint8_t explicitAdapter; // an adapter was chosen by index
    int32_t adapterIndex;
    uint8_t forceNvidia;                 // TB_FORCE_NVIDIA_CARD exists in the environment
    int32_t adapterSetting;              // S, default 3
    uint64_t chosenDedicatedVideoMemory; // written by memory start-up for an explicit choice
};

/// The process's settings record. Main thread.
DxAdapterSettings* Dx_GetAdapterSettings();

/// Reads the force switch from the environment; a row of the start-up table.
void DxAdapterSettings_Init();

/// Fills `adapters` (up to `capacity`) from the factory and returns the count. The caller reads
/// and releases each adapter.
int Dx_EnumerateAdapters(dxgi::IDXGIFactory1* factory, dxgi::IDXGIAdapter1** adapters, int capacity);
