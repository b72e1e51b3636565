/*
 * Chooses the graphics adapter, creates the Direct3D 11 device, its context and the swap chain,
 * and takes them down again; the small getters near the end hand them to other code. The functions
 * share one state record, g_dx, beside the window callbacks, the saved display choice and the
 * resize callback. Window services and the saved display must be in place before DxInitialize,
 * which runs DxCreateDevice: window, adapter, device, swap chain, first resize, then the worker
 * threads. DxShutdown stops those threads before it releases the objects they use. A resize
 * replaces both back-buffer targets, so views read from them earlier must not be kept.
 */
#include "render/dx11/dx_device.h"

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_memory_pools.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_thread.h"
#include "render/dx11/dx_resource_queue.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_shader_cache.h"
#include "render/dx11/dx_texture.h"
#include "shim/d3d11/adapter_settings.h"
#include "shim/store/steam_api.h"
#include "shim/upscale/ags.h"
#include "shim/upscale/nvapi.h"
#include "shim/win32/exception.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

/// The driver's own memory: what the Direct3D layer allocates for its objects and resources is
/// not the engine's, so it stays out of the engine heaps (whose exit check it would fail).
struct DxDriverMemory {
    // Lasts as long as the enclosing block, so a function declares its DxDriverMemory ahead of its
    // first DXGI or Direct3D call, and a narrower block ends the effect early.
    ScopedHeap outside{nullptr};
};

// One device's worth of state. Pointers are null until creation fills them, and
// DxReleaseDeviceObjects nulls them again, so a null check tells whether an object exists.
struct DxDeviceState {
    dxgi::IDXGIAdapter1* adapter;
    dxgi::IDXGIAdapter3* adapter3;
    char description[kDxAdapterNameSize];
    eDxVendor vendor;
    d3d11::ID3D11Device* device;
    d3d11::ID3D11Device1* device1;
    d3d11::ID3D11DeviceContext* context;
    d3d11::ID3D11DeviceContext1* context1;
    d3d11::ID3DUserDefinedAnnotation* annotation;
    dxgi::IDXGIDevice1* dxgiDevice;
    dxgi::IDXGISwapChain1* swapChain;
    // Held only while DxCreateDevice runs: it makes the swap chain, receives the window
    // association, and is then released.
    dxgi::IDXGIFactory5* factory;
    d3d11::D3D_FEATURE_LEVEL level;
    // Bytes, not megabytes. Zero means not known, which sends DxGetVideoMemoryMB to a fresh
    // enumeration of the adapters.
    uint64_t videoMemory;
    bool unifiedMemory;
    bool forceNvidia;
    // Starts true. A zero driver setting on the NVIDIA path or a device made through AGS turns it
    // off before the shader cache starts.
    bool warmUpAllowed;
    bool initialized;
    bool nvapiLoaded;
    upscale::AGSContext* ags;
    // Describes the chain as it is now, not just as it was created: a resize writes the new size
    // and buffer count here and passes the stored format and flags back to DXGI.
    dxgi::DXGI_SWAP_CHAIN_DESC1 desc;
    dxgi::DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen;
    // Entry 1 wraps the swap chain's buffer 0; entry 0 is a separate texture of the same size and
    // format.
    DxBackBufferTarget targets[2];
    bool vsync;
    uint32_t renderWidth;
    uint32_t renderHeight;
    bool hdr;
};

DxDeviceState g_dx = {.vendor = kDxVendorOther, .warmUpAllowed = true, .vsync = true};
DxWindowServices g_dxWindow = {};
DxSavedDisplay g_dxSaved = {};
DxResizeCallback g_dxResizeCallback = nullptr;

// Takes the pointer by reference and nulls it, so a second release of the same field does nothing
// and cleanup can run after a creation that stopped halfway.
template <class T> void DxReleaseRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

void DxDescriptionText(const dxgi::WCHAR* wide, char* text, size_t capacity) {
    // Descriptions are names for menus and logs: anything outside ASCII becomes '?'.
    size_t i = 0;
    // Testing i + 1 keeps one byte for the terminator: with a capacity of 4, "Radeon" becomes
    // "Rad". The second bound stops the read at the array length even if the source has no
    // terminator. A capacity of 0 writes nothing.
    for (; i + 1 < capacity && i < kDxAdapterNameSize && wide[i] != 0; ++i)
        text[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    if (capacity > 0) text[i] = '\0';
}

// Fills the array from a newly made factory, so the list reflects the adapters present now. The
// caller owns one reference on each returned adapter and must give them back, normally through
// DxReleaseAdapters. Returns 0 when no factory can be made.
int DxEnumerateFresh(dxgi::IDXGIAdapter1** adapters, int capacity) {
    DxDriverMemory driver;
    dxgi::IDXGIFactory1* factory = nullptr;
    if (dxgi::FAILED(dxgi::CreateDXGIFactory1(&factory)) || factory == nullptr) return 0;
    // The factory's reference passes to DxEnumerateAdapters, which releases it on its failure path
    // as well; releasing it here too would be one release too many.
    return DxEnumerateAdapters(adapters, capacity, factory);
}

// Drops the references from an enumeration, except the one on `keep`, which stays with the caller.
// A null `keep` releases the whole list.
void DxReleaseAdapters(dxgi::IDXGIAdapter1** adapters, int count, const dxgi::IDXGIAdapter1* keep) {
    for (int i = 0; i < count; ++i)
        if (adapters[i] != keep) adapters[i]->Release();
}

void DxFillSwapChainDescs(uint32_t width, uint32_t height, bool tearing) {
    g_dx.desc = {};
    g_dx.desc.Width = width;
    g_dx.desc.Height = height;
    g_dx.desc.Format = kDxSwapChainFormat;
    g_dx.desc.Stereo = dxgi::FALSE;
    // Flip-model chains accept a single sample per pixel only, so multisampled images have to be
    // resolved before they reach the back buffer.
    g_dx.desc.SampleDesc = {1, 0};
    g_dx.desc.BufferUsage = dxgi::DXGI_USAGE_SHADER_INPUT | dxgi::DXGI_USAGE_RENDER_TARGET_OUTPUT;
    g_dx.desc.BufferCount = kDxInitialBufferCount;
    g_dx.desc.Scaling = dxgi::DXGI_SCALING_STRETCH;
    g_dx.desc.SwapEffect = dxgi::DXGI_SWAP_EFFECT_FLIP_DISCARD;
    g_dx.desc.AlphaMode = dxgi::DXGI_ALPHA_MODE_UNSPECIFIED;
    // Tearing has to be requested when the chain is created, and ResizeBuffers must be given the
    // same flag; that is why DxResizeSwapChain passes this stored value again.
    g_dx.desc.Flags = tearing ? uint32_t{dxgi::DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING} : 0u;
    g_dx.fullscreen = {};
    // A rational number, 60/1 Hz. The chain starts windowed, as set below.
    g_dx.fullscreen.RefreshRate = {60, 1};
    g_dx.fullscreen.ScanlineOrdering = dxgi::DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    g_dx.fullscreen.Scaling = dxgi::DXGI_MODE_SCALING_UNSPECIFIED;
    g_dx.fullscreen.Windowed = dxgi::TRUE;
}

// Writes the running executable's path as 16-bit units for the driver's profile lookup. The buffer
// must hold NVAPI_UNICODE_STRING_MAX units. If the link can't be read, the length is -1, the loop
// doesn't run and the path is empty.
void DxExecutablePath(upscale::NvU16* path) {
    char narrow[upscale::NVAPI_UNICODE_STRING_MAX] = {};
    // readlink adds no terminator, so one byte is held back; the longest result still leaves room
    // for the closing zero in `path`.
    const ssize_t length = readlink("/proc/self/exe", narrow, sizeof(narrow) - 1);
    size_t i = 0;
    // Each byte goes through unsigned char before widening. Without that, on a platform with
    // signed char, a byte such as 0xE9 would turn into 0xFFE9.
    for (; length > 0 && i < static_cast<size_t>(length); ++i)
        path[i] = static_cast<unsigned char>(narrow[i]);
    path[i] = 0;
}

/// The driver's shader disk cache setting decides whether the warm-up runs: the global profile
/// first, then the executable's own profile, which overrides it.
void DxReadNvShaderCacheSetting() {
    upscale::NvDRSSessionHandle session = nullptr;
    if (upscale::NvAPI_DRS_CreateSession(&session) != upscale::NVAPI_OK) return;
    if (upscale::NvAPI_DRS_LoadSettings(session) == upscale::NVAPI_OK) {
        // Separates "the setting is zero" from "no profile has the setting". In the second case
        // warmUpAllowed keeps the value it had.
        bool found = false;
        uint32_t value = 0;
        auto* setting = new upscale::NVDRS_SETTING{};
        upscale::NvDRSProfileHandle profile = nullptr;
        if (upscale::NvAPI_DRS_GetCurrentGlobalProfile(session, &profile) == upscale::NVAPI_OK) {
            // NVAPI reads the version field to learn the structure's layout and rejects a call
            // where it isn't set.
            setting->version = upscale::NVDRS_SETTING_VER;
            if (upscale::NvAPI_DRS_GetSetting(session, profile, kNvShaderDiskCacheSetting, setting) ==
                upscale::NVAPI_OK) {
                found = true;
                value = setting->u32CurrentValue;
            }
        }
        auto* application = new upscale::NVDRS_APPLICATION{};
        application->version = upscale::NVDRS_APPLICATION_VER;
        auto* path = new upscale::NvU16[upscale::NVAPI_UNICODE_STRING_MAX]{};
        DxExecutablePath(path);
        upscale::NvDRSProfileHandle own = nullptr;
        if (upscale::NvAPI_DRS_FindApplicationByName(session, path, &own, application) == upscale::NVAPI_OK) {
            *setting = {};
            // The line above zeroed the version along with the rest, so it has to be set again
            // before the second query.
            setting->version = upscale::NVDRS_SETTING_VER;
            if (upscale::NvAPI_DRS_GetSetting(session, own, kNvShaderDiskCacheSetting, setting) ==
                upscale::NVAPI_OK) {
                found = true;
                value = setting->u32CurrentValue;
            }
        }
        // Example: the global profile gives 1 and the executable's own gives 0, so value ends as 0
        // and the warm-up is off. If the own profile lacks the setting, the global 1 stands.
        if (found) g_dx.warmUpAllowed = value != 0;
        delete[] path;
        delete application;
        delete setting;
    }
    // Reached when loading the settings failed as well, since the session exists from the first
    // successful call on.
    upscale::NvAPI_DRS_DestroySession(session);
}

// One attempt at a device: the vendor's path first, then plain Direct3D if that left no device.
// Library handles in g_dx outlive a failed attempt, so a retry doesn't initialize NVAPI or AGS a
// second time. Returns whether a device exists.
bool DxTryCreateDevice() {
    // Ordered by preference, as the runtime takes the first level it can provide. 11_0 is listed
    // too, so such hardware yields a device here and is turned down later by the level test in
    // DxCreateDevice.
    static constexpr d3d11::D3D_FEATURE_LEVEL kLevels[2] = {d3d11::D3D_FEATURE_LEVEL_11_1,
                                                            d3d11::D3D_FEATURE_LEVEL_11_0};
    // Direct3D requires the UNKNOWN driver type when an explicit adapter is passed; HARDWARE
    // together with an adapter is an invalid argument.
    const d3d11::D3D_DRIVER_TYPE driver = d3d11::D3D_DRIVER_TYPE_UNKNOWN;
    if (g_dx.vendor == kDxVendorNvidia) {
        if (!g_dx.nvapiLoaded) g_dx.nvapiLoaded = upscale::NvAPI_Initialize() == upscale::NVAPI_OK;
        if (g_dx.nvapiLoaded && dxgi::SUCCEEDED(d3d11::D3D11CreateDevice(
                                    g_dx.adapter, driver, nullptr, 0, kLevels, 2, d3d11::D3D11_SDK_VERSION,
                                    &g_dx.device, &g_dx.level, &g_dx.context)))
            DxReadNvShaderCacheSetting();
    } else if (g_dx.vendor == kDxVendorAmd && !DxStoreUtils_SkipsVendorPath()) {
        // A failed initialization leaves the context null, which skips the AGS creation below and
        // falls through to the plain call.
        if (g_dx.ags == nullptr && upscale::agsInitialize(upscale::AGS_CURRENT_VERSION, nullptr, &g_dx.ags,
                                                          nullptr) != upscale::AGS_SUCCESS)
            g_dx.ags = nullptr;
        if (g_dx.ags != nullptr) {
            upscale::AGSDX11DeviceCreationParams creation{};
            creation.pAdapter = g_dx.adapter;
            creation.DriverType = driver;
            creation.pFeatureLevels = kLevels;
            creation.FeatureLevels = 2;
            creation.SDKVersion = d3d11::D3D11_SDK_VERSION;
            upscale::AGSDX11ExtensionParams extensions{};
            upscale::AGSDX11ReturnedParams returned{};
            if (upscale::agsDriverExtensionsDX11_CreateDevice(g_dx.ags, &creation, &extensions, &returned) ==
                upscale::AGS_SUCCESS) {
                // The references AGS returns become the ones g_dx owns; DxReleaseDeviceObjects
                // gives them back.
                g_dx.device = returned.pDevice;
                g_dx.context = returned.pImmediateContext;
                g_dx.level = returned.featureLevel;
                // Leaves nine processors to other work but never asks for fewer than two compile
                // threads: 16 processors give 7, while 8 give -1, raised to 2.
                // hardware_concurrency may also report 0, which ends at 2 in the same way.
                const int processors = static_cast<int>(std::thread::hardware_concurrency());
                upscale::agsDriverExtensionsDX11_SetMaxAsyncCompileThreadCount(
                    g_dx.ags, static_cast<unsigned>(std::max(processors - 9, 2)));
                g_dx.warmUpAllowed = false;
            }
        }
    }
    // Serves the other vendors, the Steam Deck, and NVIDIA or AMD machines whose vendor path
    // produced nothing.
    if (g_dx.device == nullptr)
        d3d11::D3D11CreateDevice(g_dx.adapter, driver, nullptr, 0, kLevels, 2, d3d11::D3D11_SDK_VERSION,
                                 &g_dx.device, &g_dx.level, &g_dx.context);
    // The render thread sets up the next draw while the last one's tiles run.
    if (g_dx.context != nullptr) g_dx.context->SetDrawOverlap(true);
    return g_dx.device != nullptr;
}

// Determines unifiedMemory first, because it decides which of the adapter's figures counts: shared
// system memory on a unified architecture, dedicated memory otherwise. When the device lacks the
// newer interface, unifiedMemory keeps its earlier value. A failed description leaves videoMemory
// as it was.
void DxReadVideoMemory() {
    d3d11::ID3D11Device3* device3 = nullptr;
    d3d11::D3D11_FEATURE_DATA_D3D11_OPTIONS2 options{};
    if (dxgi::SUCCEEDED(g_dx.device->QueryInterface(&device3)) && device3 != nullptr) {
        if (dxgi::SUCCEEDED(
                device3->CheckFeatureSupport(d3d11::D3D11_FEATURE_D3D11_OPTIONS2, &options, sizeof(options))))
            g_dx.unifiedMemory = options.UnifiedMemoryArchitecture != 0;
        device3->Release();
    }
    dxgi::DXGI_ADAPTER_DESC1 desc{};
    if (dxgi::SUCCEEDED(g_dx.adapter->GetDesc1(&desc)))
        g_dx.videoMemory = g_dx.unifiedMemory ? desc.SharedSystemMemory : desc.DedicatedVideoMemory;
}

// Besides dropping the references it clears size and format, so a released target reads as empty.
void DxReleaseTarget(DxBackBufferTarget& target) {
    // The render thread is idle or stopped whenever targets go, so nothing on the GPU side can
    // still use them: they are released at once.
    DxReleaseRef(target.srv);
    DxReleaseRef(target.rtv);
    DxReleaseRef(target.texture);
    target = {};
}

// Fills an already released target; pointers still in it would be overwritten without a release.
// With `wrapped` set the target adopts that texture, otherwise it creates one that can be both
// rendered to and sampled. Both views use a null description, which covers the whole texture in
// its own format.
void DxMakeTarget(DxBackBufferTarget& target, d3d11::ID3D11Texture2D* wrapped, uint32_t width,
                  uint32_t height) {
    target.width = width;
    target.height = height;
    target.format = g_dx.desc.Format;
    if (wrapped != nullptr) {
        target.texture = wrapped; // the target takes the caller's reference
    } else {
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = g_dx.desc.Format;
        desc.SampleDesc = {1, 0};
        desc.Usage = d3d11::D3D11_USAGE_DEFAULT;
        desc.BindFlags = d3d11::D3D11_BIND_RENDER_TARGET | d3d11::D3D11_BIND_SHADER_RESOURCE;
        DxCheckResult(g_dx.device->CreateTexture2D(&desc, nullptr, &target.texture),
                      "ERROR: Could not create the back-buffer target");
    }
    DxCheckResult(g_dx.device->CreateRenderTargetView(target.texture, nullptr, &target.rtv),
                  "ERROR: Could not create RTV for the back-buffer target");
    DxCheckResult(g_dx.device->CreateShaderResourceView(target.texture, nullptr, &target.srv),
                  "ERROR: Could not create SRV for the back-buffer target");
}

void DxShowVersionBox() {
    win32::MessageBoxA(nullptr, "You need at least D3D_FEATURE_LEVEL_11_1.", "Version Not Supported",
                       win32::MB_OK);
}

/// Releases what a refused or failed device creation made, and forgets it.
void DxReleaseDeviceObjects() {
    // ClearState removes the context's bindings, which hold references of their own to the targets
    // and their views, before those are released below.
    if (g_dx.context != nullptr) {
        g_dx.context->ClearState();
        g_dx.context->Flush();
    }
    DxReleaseRef(g_dx.annotation);
    DxReleaseTarget(g_dx.targets[0]);
    DxReleaseTarget(g_dx.targets[1]);
    DxReleaseRef(g_dx.dxgiDevice);
    DxReleaseRef(g_dx.swapChain);
    DxReleaseRef(g_dx.context1);
    DxReleaseRef(g_dx.context);
    DxReleaseRef(g_dx.device1);
    DxReleaseRef(g_dx.device);
    DxReleaseRef(g_dx.factory);
    DxReleaseRef(g_dx.adapter3);
    DxReleaseRef(g_dx.adapter);
    // The vendor libraries go last, after the device that was created with their help.
    if (g_dx.nvapiLoaded) upscale::NvAPI_Unload();
    g_dx.nvapiLoaded = false;
    if (g_dx.ags != nullptr) upscale::agsDeInitialize(g_dx.ags);
    g_dx.ags = nullptr;
}

} // namespace

// Has to run before DxCreateDevice, which returns false without a `create` callback. The other
// callbacks are checked for null before use and may be left out.
void DxSetWindowServices(const DxWindowServices& services) {
    g_dxWindow = services;
}

const DxWindowServices& DxGetWindowServices() {
    return g_dxWindow;
}

// Hands out the record itself, so a settings loader can fill it in place. `present` must be true
// for the saved adapter and window placement to be used.
DxSavedDisplay& DxGetSavedDisplay() {
    return g_dxSaved;
}

// Maps a PCI vendor id. The answer steers both the adapter choice and the way DxTryCreateDevice
// makes the device.
eDxVendor DxClassifyVendor(uint32_t vendorId) {
    switch (vendorId) {
    case 0x10DE:
        return kDxVendorNvidia;
    case 0x1002:
    case 0x1022:
        return kDxVendorAmd;
    case 0x8086:
        return kDxVendorIntel;
    default:
        return kDxVendorOther;
    }
}

// Collects up to `capacity` hardware adapters, highest performance first, and consumes the
// caller's factory reference on each return with a non-null factory. Without the IDXGIFactory6
// interface the result is 0. Each stored adapter carries a reference for the caller.
int DxEnumerateAdapters(dxgi::IDXGIAdapter1** adapters, int capacity, dxgi::IDXGIFactory1* factory) {
    if (factory == nullptr) return 0;
    dxgi::IDXGIFactory6* factory6 = nullptr;
    if (dxgi::FAILED(factory->QueryInterface(&factory6)) || factory6 == nullptr) {
        factory->Release();
        return 0;
    }
    int count = 0;
    for (dxgi::UINT index = 0; count < capacity; ++index) {
        dxgi::IDXGIAdapter1* adapter = nullptr;
        const dxgi::HRESULT hr = factory6->EnumAdapterByGpuPreference(
            index, dxgi::DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, dxgi::uuidof<dxgi::IDXGIAdapter1>(),
            reinterpret_cast<void**>(&adapter));
        // NOT_FOUND marks the end of DXGI's list; it is the normal way out when the array isn't
        // full.
        if (hr == dxgi::DXGI_ERROR_NOT_FOUND) break;
        if (dxgi::FAILED(hr) || adapter == nullptr) continue;
        dxgi::DXGI_ADAPTER_DESC1 desc{};
        // Software adapters take no slot, so a position in the array may differ from DXGI's index:
        // if DXGI's entry 0 is software and entry 1 a real card, the card is stored at 0. Saved
        // adapter indices count in this filtered order.
        if (dxgi::FAILED(adapter->GetDesc1(&desc)) || (desc.Flags & dxgi::DXGI_ADAPTER_FLAG_SOFTWARE) != 0) {
            adapter->Release();
            continue;
        }
        adapters[count++] = adapter;
    }
    factory6->Release();
    factory->Release();
    return count;
}

// Picks the adapter and returns it with one reference for the caller, or null if there is none. A
// saved index wins unless NVIDIA is forced; otherwise the first NVIDIA or AMD adapter in
// performance order is taken and its index saved. Adapter 0 is the last resort.
dxgi::IDXGIAdapter1* DxSelectAdapter() {
    dxgi::IDXGIAdapter1* adapters[kDxMaxAdapters] = {};
    const int count = DxEnumerateFresh(adapters, kDxMaxAdapters);
    tb::DebugPrintf("Found %d adapters in the system\n", count);
    dxgi::IDXGIAdapter1* chosen = nullptr;
    char chosenName[kDxAdapterNameSize] = {};
    for (int i = 0; i < count; ++i) {
        dxgi::DXGI_ADAPTER_DESC1 desc{};
        adapters[i]->GetDesc1(&desc);
        char name[kDxAdapterNameSize];
        DxDescriptionText(desc.Description, name, sizeof(name));
        tb::DebugPrintf("Found adapter \"%s\" (%d MB, %d MB, %d MB)\n", name,
                        static_cast<int>(desc.DedicatedVideoMemory >> 20),
                        static_cast<int>(desc.DedicatedSystemMemory >> 20),
                        static_cast<int>(desc.SharedSystemMemory >> 20));
        if (g_dxSaved.present && !g_dx.forceNvidia) {
            // The saved choice wins; forcing only makes the selection disregard it.
            if (i == g_dxSaved.adapterIndex) {
                chosen = adapters[i];
                std::memcpy(chosenName, name, sizeof(name));
                tb::DebugPrintf("Found gInitialDevice %d in the SaveGame %s\n", i, name);
            }
            // In saved mode the loop goes on after a match, so the log still lists the remaining
            // adapters, and the vendor test below is never reached.
            continue;
        }
        const eDxVendor vendor = DxClassifyVendor(desc.VendorId);
        if (vendor == kDxVendorNvidia || vendor == kDxVendorAmd) {
            chosen = adapters[i];
            std::memcpy(chosenName, name, sizeof(name));
            g_dxSaved.adapterIndex = i;
            break;
        }
    }
    if (chosen == nullptr) {
        // Also corrects a stale choice: a saved index of 3 on a machine with two adapters matches
        // nothing, so the index becomes 0 and the first adapter is used.
        g_dxSaved.adapterIndex = 0;
        if (count > 0) {
            chosen = adapters[0];
            dxgi::DXGI_ADAPTER_DESC1 desc{};
            chosen->GetDesc1(&desc);
            DxDescriptionText(desc.Description, chosenName, sizeof(chosenName));
        }
    }
    // The chosen adapter's reference is kept, and g_dx.adapter becomes its owner.
    DxReleaseAdapters(adapters, count, chosen);
    if (chosen != nullptr) tb::DebugPrintf("Selected D3D Adapter is %s\n", chosenName);
    return chosen;
}

// Runs the whole start-up in dependency order: the window before the swap chain that needs its
// handle, the adapter before the device, the targets before the worker threads. False means the
// window failed or no suitable adapter, device, swap chain or feature level was found.
bool DxCreateDevice(uint32_t width, uint32_t height) {
    const DxAdapterSettings* settings = Dx_GetAdapterSettings();
    // Any of three sources is enough. The environment variable counts by being present, whatever
    // its value, and an already true flag stays true until DxDestroyDevice clears it.
    g_dx.forceNvidia = g_dx.forceNvidia || std::getenv("TB_FORCE_NVIDIA_CARD") != nullptr ||
                       (settings != nullptr && settings->forceNvidia != 0);
    if (g_dxWindow.create == nullptr ||
        !g_dxWindow.create(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return false;
    if (g_dxSaved.present) {
        // The callback takes corners, not a size: left 100 with width 1280 is passed as right
        // 1380.
        if (g_dxWindow.applyPlacement != nullptr)
            g_dxWindow.applyPlacement(g_dxSaved.left, g_dxSaved.top, g_dxSaved.left + g_dxSaved.width,
                                      g_dxSaved.top + g_dxSaved.height);
        if (g_dxWindow.setBorderless != nullptr) g_dxWindow.setBorderless(g_dxSaved.borderless);
    }
    if (g_dxWindow.show != nullptr) g_dxWindow.show();

    // Declared after the window calls above, so those still run with the caller's heap in effect.
    DxDriverMemory driver;
    g_dx.adapter = DxSelectAdapter();
    if (g_dx.adapter == nullptr) {
        // No hardware adapter at all: refused like a missing feature level.
        DxShowVersionBox();
        return false;
    }
    dxgi::DXGI_ADAPTER_DESC1 desc{};
    g_dx.adapter->GetDesc1(&desc);
    DxDescriptionText(desc.Description, g_dx.description, sizeof(g_dx.description));
    g_dx.vendor = DxClassifyVendor(desc.VendorId);

    dxgi::BOOL tearing = dxgi::FALSE;
    // The factory is taken from the adapter's parent so that the swap chain, the device's adapter
    // and the factory belong together. If it can't be had, it stays null, no swap chain is made,
    // and creation is refused further down.
    if (dxgi::SUCCEEDED(g_dx.adapter->GetParent(dxgi::uuidof<dxgi::IDXGIFactory5>(),
                                                reinterpret_cast<void**>(&g_dx.factory))) &&
        g_dx.factory != nullptr &&
        dxgi::FAILED(g_dx.factory->CheckFeatureSupport(dxgi::DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing,
                                                       sizeof(tearing))))
        tearing = dxgi::FALSE;
    DxFillSwapChainDescs(width, height, tearing != dxgi::FALSE);
    // A render size left by an earlier resize is kept; the window size stands in when either
    // dimension is still zero.
    if (g_dx.renderWidth == 0 || g_dx.renderHeight == 0) {
        g_dx.renderWidth = width;
        g_dx.renderHeight = height;
    }

    // The condition does the work. The loop ends at the first success or after kDxDeviceAttempts
    // failures, and the check below tells the two apart.
    for (int attempt = 0; attempt < kDxDeviceAttempts && !DxTryCreateDevice(); ++attempt) {
    }
    if (g_dx.device != nullptr && g_dx.factory != nullptr) {
        DxReadVideoMemory();
        const win32::HWND window = DxGetWindow();
        DxCheckResult(g_dx.factory->CreateSwapChainForHwnd(g_dx.device, window, &g_dx.desc, &g_dx.fullscreen,
                                                           nullptr, &g_dx.swapChain),
                      "Failed to create the DX11 swap-chain.");
        g_dx.device->QueryInterface(&g_dx.device1);
        g_dx.device->QueryInterface(&g_dx.dxgiDevice);
        g_dx.adapter->QueryInterface(&g_dx.adapter3);
    }

    // The level is compared here because device creation also accepts 11_0. A device of that level
    // goes to the refusal below even though its swap chain was made.
    if (g_dx.device != nullptr && g_dx.swapChain != nullptr && g_dx.level >= d3d11::D3D_FEATURE_LEVEL_11_1) {
        g_dx.context->ClearState();
        g_dx.context->QueryInterface(&g_dx.annotation);
        g_dx.context->QueryInterface(&g_dx.context1);
        DxSetMaximumFrameLatency(kDxMaxFrameLatency);
        if (g_dxWindow.enumerateDisplayModes != nullptr) g_dxWindow.enumerateDisplayModes();
        // The game registers its resize callback later; the render start-up makes its targets.
        const DxResizeCallback callback = g_dxResizeCallback;
        // Taken out for the duration of the first resize, so that resize builds the back-buffer
        // targets without calling the game, and put back right after it.
        g_dxResizeCallback = nullptr;
        // Though the chain already has this size, the call is needed: it creates both targets and
        // sets the colour space.
        DxResizeSwapChain(width, height, g_dx.renderWidth, g_dx.renderHeight, kDxInitialBufferCount,
                          g_dx.hdr);
        g_dxResizeCallback = callback;
        // Keeps DXGI from watching the window's messages and changing it on Alt+Enter. It must be
        // called on the factory that made the chain, hence before the release below.
        g_dx.factory->MakeWindowAssociation(DxGetWindow(), dxgi::DXGI_MWA_NO_WINDOW_CHANGES);
        DxReleaseRef(g_dx.factory);
        DxRenderThread& thread = DxGetRenderThread();
        thread.Reset();
        if (!thread.Start()) DxRaiseFatal("DxRenderThread::Start");
        // The callbacks are installed before Start, so the queue has them by the time it can
        // process its first request.
        DxGetResourceQueue().SetCreators(&DxBuffer_CreateQueued, &DxTexture_CreateQueued,
                                         &DxBuffer_AbandonQueued, &DxTexture_AbandonQueued);
        if (!DxGetResourceQueue().Start()) DxRaiseFatal("DxResourceQueue::Start");
        // Unlike the two starts above, a failure here is only logged and creation carries on.
        if (!DxGetShaderQueue().Start(g_dx.device))
            tb::DebugPrintf("DxCreateDevice: the shader queue's workers did not start\n");
        // Depends on the device step above, which may have changed warmUpAllowed on the NVIDIA or
        // AMD path.
        DxGetShaderCache().Start(g_dx.warmUpAllowed);
        DxGetTextureVmPool().InitFreeList();
        DxDlss_Initialize();
        return true;
    }
    DxShowVersionBox();
    DxReleaseDeviceObjects();
    return false;
}

// The full entry point: device first, then the built-in blend controls and samplers. The
// initialized flag is set last, so DxIsInitialized doesn't report true while any of these steps is
// still running.
bool DxInitialize(uint32_t width, uint32_t height) {
    if (!DxCreateDevice(width, height)) return false;
    DxInitBuiltinBlendControls();
    DxCreateBuiltinSamplers(2, 0.0f, -0.25f, -0.25f);
    g_dx.initialized = true;
    return true;
}

// Takes things down in stages: first the upscaler, the texture pool and the producers of work,
// then the render thread, and only then the objects that thread may still touch. The shader queue
// and cache are stopped early but reset after the thread has ended.
void DxDestroyDevice() {
    DxDlss_Shutdown();
    DxGetTextureVmPool().ReleaseAll();
    DxGetShaderCache().Stop();
    DxGetShaderQueue().Stop();
    DxGetResourceQueue().Stop();
    {
        // The inner block ends this scope before the window callback below runs. The early return
        // leaves the window open as well as the device.
        DxDriverMemory driver;
        if (!DxGetRenderThread().Stop()) {
            // Releasing what the thread still uses would crash it: the device stays alive.
            tb::DebugPrintf("DxDestroyDevice: the render thread did not stop; the device is left alive\n");
            return;
        }
        DxReleaseBuiltinSamplers();
        DxGetShaderQueue().Reset();
        DxGetShaderCache().Reset();
        // Nothing executes any more: what waits for release goes now, and the next device's
        // executor starts with an empty shadow.
        DxGetReleaseQueue().Flush();
        DxExecutor_ResetShadow();
        DxReleaseDeviceObjects();
    }
    if (g_dxWindow.quitAndDestroy != nullptr) g_dxWindow.quitAndDestroy();
    // Fields that DxReleaseDeviceObjects doesn't cover; the next device must not start with the
    // old adapter's figures.
    g_dx.vendor = kDxVendorOther;
    g_dx.level = {};
    g_dx.videoMemory = 0;
    g_dx.unifiedMemory = false;
    g_dx.forceNvidia = false; // read again by the next device creation
    g_dx.description[0] = '\0';
}

// Clears the flag before the teardown starts, and it stays false even if the render thread refuses
// to stop.
void DxShutdown() {
    g_dx.initialized = false;
    DxDestroyDevice();
}

// Converts bytes to whole megabytes and raises an odd count to the next even one: 8191 MB has bit
// 20 set, so 4095 * 2 + 2 gives 8192. An even count such as 8192 comes back unchanged, with any
// fraction of a megabyte dropped.
uint32_t DxRoundVideoMemoryMB(uint64_t bytes) {
    if ((bytes & (1ull << 20)) != 0) return static_cast<uint32_t>((bytes >> 21) * 2 + 2);
    return static_cast<uint32_t>(bytes >> 20);
}

// Looks at the first output of the selected adapter only, and reports true when its colour space
// is PQ (ST 2084) with BT.2020 primaries. A missing adapter, output or IDXGIOutput6 interface
// counts as no HDR.
bool DxDisplayReportsHdr() {
    if (g_dx.adapter == nullptr) return false;
    DxDriverMemory driver;
    dxgi::IDXGIOutput* output = nullptr;
    if (dxgi::FAILED(g_dx.adapter->EnumOutputs(0, &output)) || output == nullptr) return false;
    dxgi::IDXGIOutput6* output6 = nullptr;
    bool hdr = false;
    if (dxgi::SUCCEEDED(output->QueryInterface(&output6)) && output6 != nullptr) {
        dxgi::DXGI_OUTPUT_DESC1 desc{};
        hdr = dxgi::SUCCEEDED(output6->GetDesc1(&desc)) &&
              desc.ColorSpace == dxgi::DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
        output6->Release();
    }
    output->Release();
    return hdr;
}

// Works before a device exists too: without a stored figure it enumerates the adapters and
// estimates one using the saved choice or the vendor.
uint32_t DxGetVideoMemoryMB() {
    if (g_dx.videoMemory != 0) return DxRoundVideoMemoryMB(g_dx.videoMemory);
    DxDriverMemory driver;
    dxgi::IDXGIAdapter1* adapters[kDxMaxAdapters] = {};
    const int count = DxEnumerateFresh(adapters, kDxMaxAdapters);
    // 2 MB stands for "nothing better yet". It is the answer when there are no adapters, and the
    // comparison with the same value below lets a larger card replace it.
    uint64_t running = 2ull << 20;
    for (int i = 0; i < count; ++i) {
        dxgi::DXGI_ADAPTER_DESC1 desc{};
        adapters[i]->GetDesc1(&desc);
        const uint64_t dedicated = desc.DedicatedVideoMemory;
        if (g_dxSaved.present) {
            // Example: saved index 1, and adapter 0 has 128 MB of its own. Adapter 0 first puts
            // its shared memory in `running`; adapter 1 then overwrites that with its dedicated
            // memory and ends the loop.
            if (i == g_dxSaved.adapterIndex) {
                running = dedicated;
                break;
            }
        } else {
            const eDxVendor vendor = DxClassifyVendor(desc.VendorId);
            if (vendor == kDxVendorNvidia || vendor == kDxVendorAmd) {
                running = std::max(running, dedicated);
                break;
            }
        }
        // For adapters that didn't end the loop: up to 512 MB of dedicated memory counts as small,
        // and the shared figure is used instead. A larger card sets the value only while nothing
        // above 2 MB has been found.
        if (dedicated <= (512ull << 20))
            running = desc.SharedSystemMemory;
        else if (running <= (2ull << 20))
            running = dedicated;
    }
    DxReleaseAdapters(adapters, count, nullptr);
    return DxRoundVideoMemoryMB(running);
}

// Writes one entry per adapter and returns how many; `out` needs room for `capacity` entries, and
// those past the count stay untouched. A capacity of zero or less yields 0.
int DxGetAdapterMemory(DxAdapterMemory* out, int capacity) {
    DxDriverMemory driver;
    dxgi::IDXGIAdapter1* adapters[kDxMaxAdapters] = {};
    const int count = DxEnumerateFresh(adapters, std::min(capacity, kDxMaxAdapters));
    for (int i = 0; i < count; ++i) {
        dxgi::DXGI_ADAPTER_DESC1 desc{};
        adapters[i]->GetDesc1(&desc);
        out[i] = {DxClassifyVendor(desc.VendorId), desc.DedicatedVideoMemory, desc.SharedSystemMemory};
    }
    DxReleaseAdapters(adapters, count, nullptr);
    return count;
}

// True on a Steam Deck, whose AMD graphics would otherwise take the AGS path. Without the Steam
// interface the answer is false.
bool DxStoreUtils_SkipsVendorPath() {
    steam::ISteamUtils* utils = steam::SteamUtils();
    return utils != nullptr && utils->IsSteamRunningOnSteamDeck();
}

// Rebuilds everything tied to the back buffer. The order is strict: idle render thread, unbound
// context, released targets, flushed release queue, then ResizeBuffers, which fails while any
// reference to the old buffers remains. A zero window dimension or a missing chain makes the call
// do nothing.
void DxResizeSwapChain(uint32_t width, uint32_t height, uint32_t renderWidth, uint32_t renderHeight,
                       uint32_t bufferCount, bool hdr) {
    if (g_dx.swapChain == nullptr || width == 0 || height == 0) return;
    DxDriverMemory driver;
    DxGetRenderThread().WaitIdle();
    g_dx.context->ClearState();
    DxReleaseTarget(g_dx.targets[0]);
    DxReleaseTarget(g_dx.targets[1]);
    DxGetReleaseQueue().Flush();
    DxCheckResult(
        g_dx.swapChain->ResizeBuffers(bufferCount, width, height, g_dx.desc.Format, g_dx.desc.Flags),
        "ResizeBuffers failed");
    // Recorded before the targets are made, since the getters and DxGetBackBufferBytes answer from
    // this description.
    g_dx.desc.Width = width;
    g_dx.desc.Height = height;
    g_dx.desc.BufferCount = bufferCount;
    g_dx.renderWidth = renderWidth;
    g_dx.renderHeight = renderHeight;
    g_dx.hdr = hdr;

    d3d11::ID3D11Texture2D* buffer = nullptr;
    if (dxgi::FAILED(g_dx.swapChain->GetBuffer(0, dxgi::uuidof<d3d11::ID3D11Texture2D>(),
                                               reinterpret_cast<void**>(&buffer))) ||
        buffer == nullptr)
        return;
    dxgi::IDXGISwapChain3* swapChain3 = nullptr;
    if (dxgi::SUCCEEDED(g_dx.swapChain->QueryInterface(&swapChain3)) && swapChain3 != nullptr) {
        // The colour space belongs to the chain, so it is set on each resize: PQ with BT.2020 for
        // HDR, gamma 2.2 with BT.709 otherwise.
        swapChain3->SetColorSpace1(hdr ? dxgi::DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020
                                       : dxgi::DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
        swapChain3->Release();
    }
    // The reference from GetBuffer passes to target 1, so it isn't released here; DxReleaseTarget
    // drops it at the next resize.
    DxMakeTarget(g_dx.targets[1], buffer, width, height);
    DxMakeTarget(g_dx.targets[0], nullptr, width, height);
    // Called once both targets exist, so the callback can already use them. Render size comes
    // first, window size second.
    if (g_dxResizeCallback != nullptr) g_dxResizeCallback(renderWidth, renderHeight, width, height);
    // Whatever the callback put up for release goes now instead of lingering beside its
    // replacements.
    DxGetReleaseQueue().Flush();
}

// Holds a single callback: a new one replaces the old, and null removes it.
void DxSetResizeCallback(DxResizeCallback callback) {
    g_dxResizeCallback = callback;
}

// Turns a stored adapter name into its current index, which can change when cards are added or
// removed. Names are compared after the ASCII conversion, so `name` should come from
// DxGetAdapterName or DxGetAdapterDescription. Of two identical cards the first wins. A null or
// unknown name returns `fallback`.
int DxFindAdapterIndex(const char* name, int fallback) {
    DxDriverMemory driver;
    dxgi::IDXGIAdapter1* adapters[kDxMaxAdapters] = {};
    const int count = DxEnumerateFresh(adapters, kDxMaxAdapters);
    int found = fallback;
    for (int i = 0; i < count && name != nullptr; ++i) {
        dxgi::DXGI_ADAPTER_DESC1 desc{};
        char text[kDxAdapterNameSize];
        adapters[i]->GetDesc1(&desc);
        DxDescriptionText(desc.Description, text, sizeof(text));
        if (std::strcmp(text, name) == 0) {
            found = i;
            break;
        }
    }
    DxReleaseAdapters(adapters, count, nullptr);
    return found;
}

// Leaves `text` untouched when the index is out of range, the capacity is 0 or the description
// can't be read, so the caller should put a terminated string there first.
void DxGetAdapterName(int index, char* text, size_t capacity) {
    DxDriverMemory driver;
    dxgi::IDXGIAdapter1* adapters[kDxMaxAdapters] = {};
    const int count = DxEnumerateFresh(adapters, kDxMaxAdapters);
    dxgi::DXGI_ADAPTER_DESC1 desc{};
    if (index >= 0 && index < count && capacity > 0 && dxgi::SUCCEEDED(adapters[index]->GetDesc1(&desc)))
        DxDescriptionText(desc.Description, text, capacity);
    DxReleaseAdapters(adapters, count, nullptr);
}

int DxGetSavedAdapterIndex() {
    return g_dxSaved.adapterIndex;
}
void DxSetSavedAdapterIndex(int index) {
    g_dxSaved.adapterIndex = index;
}

// Any kind other than 1 gives target 0. The returned address stays the same across resizes, but
// the texture and views behind it are replaced, so read them again after each one.
DxBackBufferTarget* DxGetBackBufferTarget(int kind) {
    return &g_dx.targets[kind == 1 ? 1 : 0];
}

d3d11::ID3D11Device* DxGetDevice() {
    return g_dx.device;
}
d3d11::ID3D11Device1* DxGetDevice1() {
    return g_dx.device1;
}
d3d11::ID3D11DeviceContext* DxGetImmediateContext() {
    return g_dx.context;
}
d3d11::ID3D11DeviceContext1* DxGetImmediateContext1() {
    return g_dx.context1;
}
d3d11::ID3DUserDefinedAnnotation* DxGetAnnotation() {
    return g_dx.annotation;
}
dxgi::IDXGIAdapter1* DxGetAdapter() {
    return g_dx.adapter;
}
dxgi::IDXGISwapChain1* DxGetSwapChain() {
    return g_dx.swapChain;
}
// Points into g_dx: the text changes with the next device and becomes empty after DxDestroyDevice.
const char* DxGetAdapterDescription() {
    return g_dx.description;
}
upscale::AGSContext* DxGetAgsContext() {
    return g_dx.ags;
}

eDxVendor DxGetVendor() {
    return g_dx.vendor;
}
uint64_t DxGetVideoMemoryBytes() {
    return g_dx.videoMemory;
}
bool DxIsUnifiedMemory() {
    return g_dx.unifiedMemory;
}
// Asks the window services on each call instead of storing the handle; null if no such callback is
// set.
win32::HWND DxGetWindow() {
    return g_dxWindow.handle != nullptr ? g_dxWindow.handle() : nullptr;
}
d3d11::D3D_FEATURE_LEVEL DxGetFeatureLevel() {
    return g_dx.level;
}
const dxgi::DXGI_SWAP_CHAIN_DESC1& DxGetSwapChainDesc() {
    return g_dx.desc;
}
bool DxGetVSync() {
    return g_dx.vsync;
}
void DxSetVSync(bool on) {
    g_dx.vsync = on;
}
bool DxIsInitialized() {
    return g_dx.initialized;
}
bool DxShaderWarmUpAllowed() {
    return g_dx.warmUpAllowed;
}
bool DxForceNvidia() {
    return g_dx.forceNvidia;
}

// Returns 0 when there is no DXGI device to ask.
uint32_t DxGetMaximumFrameLatency() {
    dxgi::UINT frames = 0;
    if (g_dx.dxgiDevice != nullptr) g_dx.dxgiDevice->GetMaximumFrameLatency(&frames);
    return frames;
}
void DxSetMaximumFrameLatency(uint32_t frames) {
    if (g_dx.dxgiDevice != nullptr) g_dx.dxgiDevice->SetMaximumFrameLatency(frames);
}

uint64_t DxGetBackBufferBytes() {
    return DxBackBufferBytes(g_dx.desc.Width, g_dx.desc.Height, g_dx.desc.BufferCount, g_dx.desc.Format);
}

// Estimates the chain's memory at 4 bytes per pixel: 3840 x 2160 with 3 buffers is 99,532,800
// bytes. Formats other than the three 32-bit ones listed give 0, which here means unknown.
uint64_t DxBackBufferBytes(uint32_t width, uint32_t height, uint32_t bufferCount, dxgi::DXGI_FORMAT format) {
    if (format != dxgi::DXGI_FORMAT_R10G10B10A2_UNORM && format != dxgi::DXGI_FORMAT_R8G8B8A8_UNORM &&
        format != dxgi::DXGI_FORMAT_R8G8B8A8_UNORM_SRGB)
        return 0;
    // Sizes from a settings file can be anything: the product stops at the top of the range.
    uint64_t bytes = 0;
    // Neither factor can overflow by itself: two 32-bit numbers multiply within 64 bits, and the
    // count times 4 is widened first. That leaves their product as the one step to check.
    if (__builtin_mul_overflow(uint64_t{width} * height, uint64_t{bufferCount} * 4, &bytes))
        return UINT64_MAX;
    return bytes;
}
