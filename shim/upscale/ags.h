// The other graphics vendor's driver extensions (AGS) as the back end calls them: initialisation,
// device creation through the extension library, the compile-thread count and unordered-access
// overlap. Without a script it answers as a machine without that vendor's driver; tests script a
// driver (AgsScript) and read what the engine passed (AgsRecord).
#pragma once

#include "shim/d3d11/device.h"

namespace upscale {

enum AGSReturnCode : int {
    AGS_SUCCESS = 0,
    AGS_FAILURE = 1,
    AGS_INVALID_ARGS = 2,
    AGS_OUT_OF_MEMORY = 3,
    AGS_MISSING_D3D_DLL = 4,
    AGS_LEGACY_DRIVER = 5,
    AGS_NO_AMD_DRIVER_INSTALLED = 6,
    AGS_EXTENSION_NOT_SUPPORTED = 7,
    AGS_ADL_FAILURE = 8,
    AGS_DX_FAILURE = 9,
};

constexpr int AGS_MAKE_VERSION(int major, int minor, int patch) {
    return major << 22 | minor << 12 | patch;
}
/// The library version the back end asks for (6.0.1).
constexpr int AGS_CURRENT_VERSION = AGS_MAKE_VERSION(6, 0, 1);
static_assert(AGS_CURRENT_VERSION == 0x1800001);

struct AGSContext;

struct AGSConfiguration {
    void* allocCallback;
    void* freeCallback;
};

struct AGSGPUInfo {
    int agsVersionMajor;
    int agsVersionMinor;
    int agsVersionPatch;
    int isWACKCompliant;
    const char* driverVersion;
    const char* radeonSoftwareVersion;
    int numDevices;
    void* devices;
};

struct AGSDX11DeviceCreationParams {
    dxgi::IDXGIAdapter* pAdapter;
    d3d11::D3D_DRIVER_TYPE DriverType;
    dxgi::HMODULE Software;
    dxgi::UINT Flags;
    const d3d11::D3D_FEATURE_LEVEL* pFeatureLevels;
    dxgi::UINT FeatureLevels;
    dxgi::UINT SDKVersion;
    const void* pSwapChainDesc;
};

struct AGSDX11ExtensionParams {
    const dxgi::WCHAR* pAppName;
    const dxgi::WCHAR* pEngineName;
    unsigned int appVersion;
    unsigned int engineVersion;
    unsigned int numBreadcrumbMarkers;
    unsigned int uavSlot;
    int crossfireMode;
};

struct AGSDX11ReturnedParams {
    d3d11::ID3D11Device* pDevice;
    d3d11::ID3D11DeviceContext* pImmediateContext;
    dxgi::IDXGISwapChain* pSwapChain;
    d3d11::D3D_FEATURE_LEVEL featureLevel;
    unsigned int extensionsSupported;
    unsigned int crossfireGPUCount;
    void* pBreadcrumbBuffer;
};

AGSReturnCode agsInitialize(int agsVersion, const AGSConfiguration* config, AGSContext** context,
                            AGSGPUInfo* gpuInfo);
AGSReturnCode agsDeInitialize(AGSContext* context);
/// Makes the device with D3D11CreateDevice; no swap chain is made.
AGSReturnCode agsDriverExtensionsDX11_CreateDevice(AGSContext* context,
                                                   const AGSDX11DeviceCreationParams* creation,
                                                   const AGSDX11ExtensionParams* extensions,
                                                   AGSDX11ReturnedParams* returned);
AGSReturnCode agsDriverExtensionsDX11_SetMaxAsyncCompileThreadCount(AGSContext* context, unsigned int count);
AGSReturnCode agsDriverExtensionsDX11_BeginUAVOverlap(AGSContext* context,
                                                      d3d11::ID3D11DeviceContext* dxContext);
AGSReturnCode agsDriverExtensionsDX11_EndUAVOverlap(AGSContext* context,
                                                    d3d11::ID3D11DeviceContext* dxContext);

/// A driver with the extensions, for tests.
struct AgsScript {
    AGSReturnCode initialize = AGS_SUCCESS;
    AGSReturnCode createDevice = AGS_SUCCESS;
};
/// Null: no driver with the extensions (the Linux default).
void SetAgsScript(const AgsScript* script);

struct AgsRecord {
    int initializeCalls = 0;
    int requestedVersion = 0;
    int deinitializeCalls = 0;
    int devicesCreated = 0;
    unsigned int compileThreads = 0;
    int overlapBegins = 0;
    int overlapEnds = 0;
};
AgsRecord GetAgsRecord();

} // namespace upscale
