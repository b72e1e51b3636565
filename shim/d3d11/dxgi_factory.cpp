/*
 * Implements the headless DXGI objects: a factory hands out adapters, an adapter hands out
 * outputs, and their answers come from the scripted configuration instead of hardware. Adapters
 * and outputs hold only indices and read the configuration at call time, so a later change shows
 * through objects that already exist. Interface lookup climbs the class chain, with each
 * FindInterface testing its own id before asking its base. Calls that can be made to fail pass
 * through TakeFault before they do their real work.
 */
#include "shim/d3d11/dxgi.h"

#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxgi_config.h"

#include <cstdio>

namespace dxgi {
namespace {

using d3d11::Method;

// An injected fault ends the call with its result; an injected null object ends it with S_OK.
bool TakeFault(Method method, HRESULT* result) {
    const d3d11::detail::CallGate gate = d3d11::detail::EnterCall(method);
    // With neither set, the result stays unwritten, so callers may read it only after true. If
    // both are set, the failure code wins.
    if (!gate.fail && !gate.nullObject) return false;
    *result = gate.fail ? gate.result : S_OK;
    return true;
}

// Widens byte by byte without decoding any multi-byte encoding. A null text gives an empty string,
// and capacity must be at least 1 because the terminator is written in every case.
void Widen(const char* text, WCHAR* out, size_t capacity) {
    size_t i = 0;
    // The i + 1 test keeps room for the terminator: a capacity of 32 takes at most 31 characters.
    // Going through unsigned char keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
    for (; text != nullptr && text[i] != '\0' && i + 1 < capacity; ++i)
        out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

} // namespace

// Factory -------------------------------------------------------------------------------------

IDXGIFactory::IDXGIFactory() : LayerObject(ObjectKind::kFactory, nullptr) {}

// End of the factory's lookup chain: null here means that no class in it knows the id.
void* IDXGIFactory::FindInterface(REFIID riid) {
    return riid == IDXGIFactory::kIid ? this : nullptr;
}

HRESULT IDXGIFactory::MakeWindowAssociation(HWND window, UINT flags) {
    HRESULT result;
    if (TakeFault(Method::kMakeWindowAssociation, &result)) return result;
    d3d11::detail::LogCall(Method::kMakeWindowAssociation, LayerId(),
                           {reinterpret_cast<uintptr_t>(window), flags});
    // One unknown bit rejects the whole call, and the earlier association stays as it was.
    if ((flags & ~(DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN)) != 0)
        return DXGI_ERROR_INVALID_CALL;
    // A null window is accepted and replaces the stored one, which clears the association.
    if (window != nullptr && !win32::IsWindow(window)) return DXGI_ERROR_INVALID_CALL;
    associated_ = window;
    associationFlags_ = flags;
    return S_OK;
}

HRESULT IDXGIFactory::GetWindowAssociation(HWND* window) {
    if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
    *window = associated_;
    return S_OK;
}

// The generation is taken once, here, and is what IsCurrent compares against.
IDXGIFactory1::IDXGIFactory1() : generation_(d3d11::ConfigGeneration()) {}

void* IDXGIFactory1::FindInterface(REFIID riid) {
    return riid == IDXGIFactory1::kIid ? this : IDXGIFactory::FindInterface(riid);
}

HRESULT IDXGIFactory1::EnumAdapters1(UINT index, IDXGIAdapter1** adapter) {
    if (adapter == nullptr) return DXGI_ERROR_INVALID_CALL;
    *adapter = nullptr;
    HRESULT result;
    // The out pointer is cleared before this point, so an injected null object reaches the caller
    // as S_OK with a null adapter.
    if (TakeFault(Method::kEnumAdapters1, &result)) return result;
    // The cast cannot wrap because SetAdapters keeps the count between 0 and kMaxAdapters. With
    // two adapters, indices 0 and 1 succeed and 2 ends the caller's enumeration.
    if (index >= static_cast<UINT>(d3d11::GetAdapterCount())) return DXGI_ERROR_NOT_FOUND;
    *adapter = MakeAdapter(index);
    return S_OK;
}

// The new adapter's first reference passes to the caller, which must release it or hand it on.
IDXGIAdapter3* IDXGIFactory1::MakeAdapter(UINT index) {
    return new IDXGIAdapter3(this, index);
}

BOOL IDXGIFactory1::IsCurrent() {
    // Compares counts of changes, not contents, so setting the same configuration again also makes
    // the factory stale.
    return generation_ == d3d11::ConfigGeneration() ? TRUE : FALSE;
}

void* IDXGIFactory2::FindInterface(REFIID riid) {
    return riid == IDXGIFactory2::kIid ? this : IDXGIFactory1::FindInterface(riid);
}

void* IDXGIFactory5::FindInterface(REFIID riid) {
    return riid == IDXGIFactory5::kIid ? this : IDXGIFactory2::FindInterface(riid);
}

HRESULT IDXGIFactory5::CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) {
    HRESULT result;
    if (TakeFault(Method::kCheckPresentFeatureSupport, &result)) return result;
    // The size must match BOOL exactly; a larger buffer is refused as well.
    if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || data == nullptr || size != sizeof(BOOL))
        return E_INVALIDARG;
    *static_cast<BOOL*>(data) = d3d11::GetDxgiOptions().tearing ? TRUE : FALSE;
    return S_OK;
}

void* IDXGIFactory6::FindInterface(REFIID riid) {
    // The option is read at each query, so switching it off hides this interface even on a factory
    // that already exists.
    if (riid == IDXGIFactory6::kIid) return d3d11::GetDxgiOptions().factory6 ? this : nullptr;
    return IDXGIFactory5::FindInterface(riid);
}

HRESULT IDXGIFactory6::EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID riid,
                                                  void** adapter) {
    if (adapter == nullptr) return DXGI_ERROR_INVALID_CALL;
    *adapter = nullptr;
    // The preference is only checked for range. It does not reorder anything: adapters come back
    // in configured order for each accepted value.
    if (preference > DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) return E_INVALIDARG;
    HRESULT result;
    if (TakeFault(Method::kEnumAdapterByGpuPreference, &result)) return result;
    if (index >= static_cast<UINT>(d3d11::GetAdapterCount())) return DXGI_ERROR_NOT_FOUND;
    IDXGIAdapter3* made = MakeAdapter(index);
    result = made->QueryInterface(riid, adapter);
    // A successful QueryInterface has added the caller's own reference, so this drops the one from
    // creation. If the id was unknown, it is the last reference and the adapter goes away.
    made->Release();
    return result;
}

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
    if (factory == nullptr) return E_POINTER;
    *factory = nullptr;
    HRESULT result;
    if (TakeFault(Method::kCreateDXGIFactory1, &result)) return result;
    // The most derived class is made whatever the id asked for, so a caller starting from an older
    // interface can query up to the newer ones.
    IDXGIFactory6* made = new IDXGIFactory6();
    result = made->QueryInterface(riid, factory);
    made->Release();
    return result;
}

// Adapter -------------------------------------------------------------------------------------

IDXGIAdapter::IDXGIAdapter(LayerObject* factory, UINT index)
    : LayerObject(ObjectKind::kAdapter, factory), index_(index) {}

void* IDXGIAdapter::FindInterface(REFIID riid) {
    return riid == IDXGIAdapter::kIid ? this : nullptr;
}

HRESULT IDXGIAdapter::EnumOutputs(UINT index, IDXGIOutput** output) {
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    HRESULT result;
    if (TakeFault(Method::kEnumOutputs, &result)) return result;
    d3d11::AdapterConfig config;
    // The list may have shrunk since this adapter was made, so its own index can be gone. The
    // lookup must come first in the test, because config is filled only when it succeeds.
    if (!d3d11::GetAdapterConfig(static_cast<int>(index_), &config) || index >= config.outputCount)
        return DXGI_ERROR_NOT_FOUND;
    *output = new IDXGIOutput6(this, index_, index);
    return S_OK;
}

HRESULT IDXGIAdapter::GetParent(REFIID riid, void** parent) {
    if (parent == nullptr) return E_INVALIDARG;
    // The owner is the object given to the constructor, here the factory; for an output it is the
    // adapter.
    return Owner()->QueryInterface(riid, parent);
}

void* IDXGIAdapter1::FindInterface(REFIID riid) {
    return riid == IDXGIAdapter1::kIid ? this : IDXGIAdapter::FindInterface(riid);
}

HRESULT IDXGIAdapter1::GetDesc1(DXGI_ADAPTER_DESC1* desc) {
    if (desc == nullptr) return E_INVALIDARG;
    HRESULT result;
    if (TakeFault(Method::kGetDesc1, &result)) return result;
    d3d11::AdapterConfig config;
    // An adapter marked unreadable and one no longer in the list fail alike, before desc is
    // touched.
    if (!d3d11::GetAdapterConfig(static_cast<int>(index_), &config) || !config.readable) return E_INVALIDARG;
    *desc = {};
    Widen(config.name, desc->Description, std::size(desc->Description));
    desc->VendorId = config.vendorId;
    desc->DeviceId = 0x1000 + index_;
    desc->DedicatedVideoMemory = config.dedicatedVideoMemory;
    desc->DedicatedSystemMemory = config.dedicatedSystemMemory;
    desc->SharedSystemMemory = config.sharedSystemMemory;
    // Adding one keeps the identifier non-zero: adapter 0 gets low part 1, adapter 1 gets 2.
    desc->AdapterLuid = {index_ + 1, 0};
    desc->Flags = config.flags;
    return S_OK;
}

void* IDXGIAdapter3::FindInterface(REFIID riid) {
    // Answers for IDXGIAdapter2 as well, since the next step in the chain is already
    // IDXGIAdapter1.
    if (riid == IDXGIAdapter3::kIid || riid == IDXGIAdapter2::kIid) return this;
    return IDXGIAdapter1::FindInterface(riid);
}

// Output --------------------------------------------------------------------------------------

IDXGIOutput::IDXGIOutput(IDXGIAdapter* adapter, UINT adapterIndex, UINT outputIndex)
    : LayerObject(ObjectKind::kOutput, adapter), adapterIndex_(adapterIndex), outputIndex_(outputIndex) {}

void* IDXGIOutput::FindInterface(REFIID riid) {
    return riid == IDXGIOutput::kIid ? this : nullptr;
}

HRESULT IDXGIOutput::GetParent(REFIID riid, void** parent) {
    if (parent == nullptr) return E_INVALIDARG;
    return Owner()->QueryInterface(riid, parent);
}

HRESULT IDXGIOutput::GetDesc(DXGI_OUTPUT_DESC* desc) {
    if (desc == nullptr) return E_INVALIDARG;
    DXGI_OUTPUT_DESC1 full;
    // The cast holds because EnumOutputs creates each output as an IDXGIOutput6; an output made as
    // a plain IDXGIOutput would break it.
    const HRESULT result = static_cast<IDXGIOutput6*>(this)->GetDesc1(&full);
    if (FAILED(result)) return result;
    *desc = {};
    for (size_t i = 0; i < std::size(desc->DeviceName); ++i) desc->DeviceName[i] = full.DeviceName[i];
    desc->DesktopCoordinates = full.DesktopCoordinates;
    desc->AttachedToDesktop = full.AttachedToDesktop;
    desc->Rotation = full.Rotation;
    desc->Monitor = full.Monitor;
    return S_OK;
}

void* IDXGIOutput6::FindInterface(REFIID riid) {
    return riid == IDXGIOutput6::kIid ? this : IDXGIOutput::FindInterface(riid);
}

HRESULT IDXGIOutput6::GetDesc1(DXGI_OUTPUT_DESC1* desc) {
    if (desc == nullptr) return E_INVALIDARG;
    d3d11::AdapterConfig config;
    if (!d3d11::GetAdapterConfig(static_cast<int>(adapterIndex_), &config)) return DXGI_ERROR_NOT_FOUND;
    *desc = {};
    char name[32];
    // Eight numbers are set aside per adapter, so output 2 of adapter 1 is named DISPLAY11, from 1
    // * 8 + 2 + 1.
    std::snprintf(name, sizeof(name), "\\\\.\\DISPLAY%u", adapterIndex_ * 8 + outputIndex_ + 1);
    Widen(name, desc->DeviceName, std::size(desc->DeviceName));
    // Each output starts at the origin, so right and bottom equal the width and height, and
    // several outputs share one rectangle.
    desc->DesktopCoordinates = {0, 0, config.outputWidth, config.outputHeight};
    desc->AttachedToDesktop = TRUE;
    desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    // The same numbering as the name, raised by 0x100 so that even the first output has a non-null
    // handle.
    desc->Monitor =
        reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x100 + adapterIndex_ * 8 + outputIndex_));
    // BT.2020 primaries on an HDR10 panel of 1000 nits, else BT.709 on a plain panel.
    struct Panel {
        UINT bits;
        DXGI_COLOR_SPACE_TYPE colorSpace;
        // x and y pairs in the order red, green, blue.
        float primaries[6];
        // Minimum, maximum and full-frame maximum, in that order.
        float luminance[3];
    };
    static const Panel kHdr{10,
                            DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020,
                            {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f},
                            {0.01f, 1000.0f, 600.0f}};
    static const Panel kSdr{8,
                            DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709,
                            {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f},
                            {0.5f, 270.0f, 270.0f}};
    const Panel& panel = config.hdrOutput ? kHdr : kSdr;
    desc->BitsPerColor = panel.bits;
    desc->ColorSpace = panel.colorSpace;
    desc->RedPrimary[0] = panel.primaries[0];
    desc->RedPrimary[1] = panel.primaries[1];
    desc->GreenPrimary[0] = panel.primaries[2];
    desc->GreenPrimary[1] = panel.primaries[3];
    desc->BluePrimary[0] = panel.primaries[4];
    desc->BluePrimary[1] = panel.primaries[5];
    desc->MinLuminance = panel.luminance[0];
    desc->MaxLuminance = panel.luminance[1];
    desc->MaxFullFrameLuminance = panel.luminance[2];
    // Both panels share this white point, D65.
    desc->WhitePoint[0] = 0.3127f;
    desc->WhitePoint[1] = 0.3290f;
    return S_OK;
}

} // namespace dxgi
