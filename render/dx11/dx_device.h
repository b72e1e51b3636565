// The Direct3D 11 device, the adapter choice and the flip-model swap chain: DxInitialize brings
// the back end up (window, adapter, device through the vendor paths, swap chain, back-buffer
// targets, render thread), DxShutdown takes it down in order. Main thread.
//
//   DxSetWindowServices(services);          // the application's game window
//   if (!DxInitialize(1920, 1080)) ...;     // start-up fails cleanly (message box shown)
//   ... frames ...
//   DxShutdown();
#pragma once

#include "shim/d3d11/context.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/dxgi.h"

namespace upscale {
struct AGSContext;
}

#include <cstdint>

/// Vendor types by PCI vendor id.
enum eDxVendor : int32_t { kDxVendorNvidia = 0, kDxVendorAmd = 1, kDxVendorIntel = 2, kDxVendorOther = 3 };

constexpr int kDxMaxAdapters = 16;
constexpr int kDxAdapterNameSize = 128;
constexpr dxgi::DXGI_FORMAT kDxSwapChainFormat = dxgi::DXGI_FORMAT_R10G10B10A2_UNORM;
constexpr uint32_t kDxInitialBufferCount = 2;
constexpr uint32_t kDxMaxFrameLatency = 2;
constexpr int kDxDeviceAttempts = 4;
constexpr uint32_t kNvShaderDiskCacheSetting = 0x198FFF;

/// The game window's services the device set-up uses (the window belongs to the application).
/// Null members do nothing (create: fails).
struct DxWindowServices {
    bool (*create)(int32_t width, int32_t height);
    /// The saved normal rectangle (left, top, right, bottom) applied to the window's placement.
    void (*applyPlacement)(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void (*setBorderless)(bool on);
    void (*show)();
    win32::HWND (*handle)();
    void (*enumerateDisplayModes)();
    /// Posts the quit message to the window and destroys it (shutdown).
    void (*quitAndDestroy)();
    /// The display update's pump: dispatches up to `budget` messages and reports bit 0 (client
    /// area resized) and bit 1 (window moved); false once the quit message was seen.
    bool (*pumpMessages)(uint32_t* changes, uint32_t budget);
    /// The client area's size as the last pump left it.
    void (*clientSize)(int32_t* width, int32_t* height);
    /// Resizes the window so that its client area has this size.
    void (*setClientSize)(int32_t width, int32_t height);
    bool (*isBorderless)();
};
void DxSetWindowServices(const DxWindowServices& services);
const DxWindowServices& DxGetWindowServices();

/// Display settings saved by the settings file; `present` false until it supplied them.
struct DxSavedDisplay {
    bool present;
    int32_t adapterIndex;
    int32_t left, top, width, height;
    bool borderless;
};
DxSavedDisplay& DxGetSavedDisplay();

/// Creates the device, the swap chain and the back end's threads, then the render-state
/// presets; false (nothing left behind) when the window, an adapter or feature level 11_1 is
/// missing. A failed swap-chain creation stops the program through DxCheckResult.
bool DxInitialize(uint32_t width, uint32_t height);
/// Clears the initialised flag, then DxDestroyDevice.
void DxShutdown();
bool DxCreateDevice(uint32_t width, uint32_t height);
/// Stops the threads, then releases everything the device set-up made, in order.
void DxDestroyDevice();

/// The chosen adapter (a reference for the caller), or null when there is none.
dxgi::IDXGIAdapter1* DxSelectAdapter();
/// Takes a fresh factory (and releases it): the hardware adapters in high-performance order,
/// at most `capacity`. Without IDXGIFactory6 the answer is 0.
int DxEnumerateAdapters(dxgi::IDXGIAdapter1** adapters, int capacity, dxgi::IDXGIFactory1* factory);
eDxVendor DxClassifyVendor(uint32_t vendorId);
/// Video memory in MiB, rounded as the settings menu shows it.
uint32_t DxGetVideoMemoryMB();
/// One hardware adapter's vendor and memory figures (bytes).
struct DxAdapterMemory {
    eDxVendor vendor;
    uint64_t dedicatedVideo;
    uint64_t sharedSystem;
};
/// The hardware adapters in enumeration order (a fresh factory, released), at most `capacity`.
int DxGetAdapterMemory(DxAdapterMemory* out, int capacity);
/// The store utilities' yes/no query: yes skips the second vendor's driver-extension path.
bool DxStoreUtils_SkipsVendorPath();
/// Whether the output showing the window (the chosen adapter's first) reports the HDR10 colour
/// space; false without an adapter or an output.
bool DxDisplayReportsHdr();
/// The rounding alone: (bytes >> 21) * 2 + 2 when bit 20 is set, else bytes >> 20.
uint32_t DxRoundVideoMemoryMB(uint64_t bytes);

/// Waits for the render thread, rebuilds the back buffers at the new size and calls the resize
/// callback. Nothing happens without a swap chain or with a zero size.
void DxResizeSwapChain(uint32_t width, uint32_t height, uint32_t renderWidth, uint32_t renderHeight,
                       uint32_t bufferCount, bool hdr);
using DxResizeCallback = void (*)(uint32_t renderWidth, uint32_t renderHeight, uint32_t width,
                                  uint32_t height);
void DxSetResizeCallback(DxResizeCallback callback);

// Adapter queries for menus and settings.
/// Index of the adapter named `name`, else `fallback`.
int DxFindAdapterIndex(const char* name, int fallback);
/// Copies adapter `index`'s description; `text` is left unchanged when there is none.
void DxGetAdapterName(int index, char* text, size_t capacity);
int DxGetSavedAdapterIndex();
void DxSetSavedAdapterIndex(int index);

/// A back-buffer target: target 1 wraps swap-chain buffer 0, target 0 is an ordinary target.
struct DxBackBufferTarget {
    uint32_t width;
    uint32_t height;
    dxgi::DXGI_FORMAT format;
    d3d11::ID3D11Texture2D* texture;
    d3d11::ID3D11RenderTargetView* rtv;
    d3d11::ID3D11ShaderResourceView* srv;
};
/// Target 1 for kind 1, target 0 for every other kind.
DxBackBufferTarget* DxGetBackBufferTarget(int kind);

// Accessors.
d3d11::ID3D11Device* DxGetDevice();
d3d11::ID3D11Device1* DxGetDevice1();
d3d11::ID3D11DeviceContext* DxGetImmediateContext();
d3d11::ID3D11DeviceContext1* DxGetImmediateContext1();
d3d11::ID3DUserDefinedAnnotation* DxGetAnnotation();
dxgi::IDXGIAdapter1* DxGetAdapter();
dxgi::IDXGISwapChain1* DxGetSwapChain();
const char* DxGetAdapterDescription();
eDxVendor DxGetVendor();
/// The second vendor's driver-extension context, null when it was not set up.
upscale::AGSContext* DxGetAgsContext();
uint64_t DxGetVideoMemoryBytes();
bool DxIsUnifiedMemory();
win32::HWND DxGetWindow();
d3d11::D3D_FEATURE_LEVEL DxGetFeatureLevel();
const dxgi::DXGI_SWAP_CHAIN_DESC1& DxGetSwapChainDesc();
bool DxGetVSync();
void DxSetVSync(bool on);
bool DxIsInitialized();
bool DxShaderWarmUpAllowed();
bool DxForceNvidia();
uint32_t DxGetMaximumFrameLatency();
void DxSetMaximumFrameLatency(uint32_t frames);
/// width x height x buffer count x 4 for the 32-bit swap formats, else 0.
uint64_t DxGetBackBufferBytes();
/// The same for any size, count and format (24, 28 and 29 count 4 bytes a pixel).
uint64_t DxBackBufferBytes(uint32_t width, uint32_t height, uint32_t bufferCount, dxgi::DXGI_FORMAT format);
