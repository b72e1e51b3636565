/*
 * Builds a device over one configured adapter, answers interface and feature queries, and keeps
 * the state that creation calls consult: the removed reason, the memory count and the state cache.
 * D3D11CreateDevice ties the device to its immediate context, which the device holds by an
 * internal reference. Teardown has two steps: OnLastExternalRelease loosens the context's bindings
 * and records what is still alive, then the destructor lets go of the context and frees the facet
 * and the cache. The latest leak report is process-wide and has its own lock.
 */
#include "shim/d3d11/device.h"

#include "shim/d3d11/context.h"
#include "shim/d3d11/detail/state_cache.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/win32/process_allocator.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace d3d11 {
namespace {

constexpr uint64_t kMinResourceLimit = uint64_t{128} << 20;

std::mutex g_leakLock;
// Process memory: the last report outlives the device and whichever engine heap was current.
std::vector<dxgi::LeakEntry, win32::ProcessAllocator<dxgi::LeakEntry>> g_lastLeakReport;

bool KnownLevel(UINT level) {
    static const UINT kLevels[] = {D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_3,
                                   D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0,
                                   D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_12_1};
    return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

} // namespace

// The IDXGIDevice1 side of the device: its references are the device's.
class ID3D11Device::DxgiFacet final : public dxgi::IDXGIDevice1 {
public:
    // The pointer is kept without a reference: the facet belongs to the device and is deleted in
    // its destructor, which a counted pointer back would keep from ever running.
    explicit DxgiFacet(ID3D11Device* device) : device_(device) {}
    ~DxgiFacet() override = default;

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return device_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return device_->AddRef(); }
    ULONG Release() override { return device_->Release(); }
    HRESULT GetParent(REFIID riid, void** parent) override {
        if (parent == nullptr) return E_INVALIDARG;
        return device_->adapter_->QueryInterface(riid, parent);
    }
    HRESULT GetAdapter(dxgi::IDXGIAdapter** adapter) override {
        if (adapter == nullptr) return E_INVALIDARG;
        dxgi::IDXGIAdapter* base = device_->adapter_;
        HandOut(base, adapter);
        return S_OK;
    }
    HRESULT SetMaximumFrameLatency(UINT frames) override {
        const detail::CallGate gate = detail::EnterCall(Method::kSetMaximumFrameLatency);
        if (gate.fail) return gate.result;
        detail::LogCall(Method::kSetMaximumFrameLatency, device_->LayerId(), {frames});
        if (frames > 16) return DXGI_ERROR_INVALID_CALL;
        // 0 restores the default of 3 and 1 to 16 are stored as given; 17 was refused above and
        // leaves the old value in place.
        latency_.store(frames == 0 ? 3 : frames, std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT GetMaximumFrameLatency(UINT* frames) override {
        if (frames == nullptr) return DXGI_ERROR_INVALID_CALL;
        *frames = latency_.load(std::memory_order_relaxed);
        return S_OK;
    }

private:
    ID3D11Device* device_;
    std::atomic<UINT> latency_{3};
};

ID3D11Device::ID3D11Device(dxgi::IDXGIAdapter1* adapter, D3D_FEATURE_LEVEL level, UINT flags)
    : LayerObject(ObjectKind::kDevice, adapter), adapter_(adapter), level_(level), flags_(flags),
      dxgi_(new DxgiFacet(this)), states_(new DeviceStateCache) {
    AdapterConfig config;
    // An adapter without a configuration counts as 0 bytes of video memory and gets the floor.
    // With 1 GiB the limit is 256 MiB; with 256 MiB a quarter is only 64 MiB, so 128 MiB holds.
    const uint64_t video =
        GetAdapterConfig(static_cast<int>(adapter->ConfigIndex()), &config) ? config.dedicatedVideoMemory : 0;
    maxResourceBytes_ = std::max(kMinResourceLimit, video / 4);
}

ID3D11Device::~ID3D11Device() {
    // Draws finish while the device is still whole, then the context is told that the device is
    // gone, since external references may keep it alive past this point. The reference taken in
    // D3D11CreateDevice is dropped last: it may be the final one, after which context_ must not be
    // touched.
    if (context_ != nullptr) {
        context_->FinishDraws();
        context_->deviceGone_ = true;
        context_->ReleaseInternalRef();
    }
    delete dxgi_;
    delete states_;
}

void* ID3D11Device::FindInterface(REFIID riid) {
    // The later device interfaces add no members, so one pointer serves all four identifiers. The
    // DXGI ones get the facet, a separate object whose counting goes back to the device.
    if (riid == ID3D11Device::kIid || riid == ID3D11Device1::kIid || riid == ID3D11Device2::kIid ||
        riid == ID3D11Device3::kIid)
        return this;
    if (riid == dxgi::IDXGIDevice::kIid || riid == dxgi::IDXGIDevice1::kIid) return dxgi_;
    return nullptr;
}

void ID3D11Device::OnLastExternalRelease() {
    // An immediate context nobody holds lets go of its bindings, as the real one does when the
    // device goes; otherwise the bound objects would keep the device alive for ever.
    if (context_ != nullptr) context_->DropDrawCopies();
    if (context_ != nullptr && context_->ExternalRefs() == 0) context_->ReleaseAllBindings();
    // Taken after the bindings are dropped, so that objects only the context kept alive are not
    // listed.
    std::vector<dxgi::LeakEntry> report = dxgi::ReportLiveObjects(this);
    // A context without external references is held by the device itself and is no leak; one the
    // application still holds stays in the report.
    std::erase_if(report, [&](const dxgi::LeakEntry& entry) {
        return context_ != nullptr && entry.id == context_->LayerId() && context_->ExternalRefs() == 0;
    });
    for (const dxgi::LeakEntry& entry : report)
        ReportDebugMessage(MessageSeverity::kWarning, Method::kRelease,
                           "Live %s (id %llu) at device release, Refcount: %u, IntRef: %u: %s",
                           dxgi::ObjectKindName(entry.kind), static_cast<unsigned long long>(entry.id),
                           entry.refs, entry.internalRefs, entry.text);
    leakReport_ = report;
    std::lock_guard guard(g_leakLock);
    g_lastLeakReport.assign(report.begin(), report.end());
}

void ID3D11Device::Describe(char* text, size_t capacity) const {
    std::snprintf(text, capacity, "ID3D11Device feature level 0x%x", level_);
}

HRESULT ID3D11Device::CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) {
    const detail::CallGate gate = detail::EnterCall(Method::kCheckFeatureSupport);
    if (gate.fail) return gate.result;
    if (data == nullptr) return E_INVALIDARG;
    switch (feature) {
    case D3D11_FEATURE_THREADING:
        // The size must match exactly, so nothing is written into a structure of another size. The
        // answer is that creation may run concurrently and driver command lists are not offered.
        if (size != sizeof(D3D11_FEATURE_DATA_THREADING)) return E_INVALIDARG;
        *static_cast<D3D11_FEATURE_DATA_THREADING*>(data) = {TRUE, FALSE};
        return S_OK;
    case D3D11_FEATURE_D3D11_OPTIONS2: {
        if (size != sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS2)) return E_INVALIDARG;
        AdapterConfig config;
        const bool found = GetAdapterConfig(static_cast<int>(adapter_->ConfigIndex()), &config);
        D3D11_FEATURE_DATA_D3D11_OPTIONS2 options{};
        options.UnifiedMemoryArchitecture = found && config.unifiedMemory ? TRUE : FALSE;
        *static_cast<D3D11_FEATURE_DATA_D3D11_OPTIONS2*>(data) = options;
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

D3D_FEATURE_LEVEL ID3D11Device::GetFeatureLevel() {
    return level_;
}

UINT ID3D11Device::GetCreationFlags() {
    return flags_;
}

HRESULT ID3D11Device::GetDeviceRemovedReason() {
    // The gate's verdict is dropped, so an injected failure does not replace the stored reason.
    detail::EnterCall(Method::kGetDeviceRemovedReason);
    return RemovedReason();
}

void ID3D11Device::GetImmediateContext(ID3D11DeviceContext** context) {
    if (context != nullptr) HandOut(context_, context);
}

void ID3D11Device::SetRemoved(HRESULT reason) {
    removedReason_.store(reason, std::memory_order_relaxed);
}

// Adds to the held bytes only if the sum stays within the budget. When another thread changes the
// total first, compare_exchange_weak reloads held and the test runs again. Without a budget the
// bytes are still counted.
bool ID3D11Device::ChargeMemory(uint64_t bytes) {
    uint64_t held = resourceBytes_.load(std::memory_order_relaxed);
    do {
        const uint64_t budget = budget_.load(std::memory_order_relaxed);
        // Written without held + bytes, which could wrap; bytes > budget is tested first so that
        // the subtraction cannot. With budget 100 and 70 held, 30 more fits (70 > 70 is false) and
        // 40 does not (70 > 60).
        if (budget != 0 && (bytes > budget || held > budget - bytes)) return false;
    } while (!resourceBytes_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void ID3D11Device::RefundMemory(uint64_t bytes) {
    // Must give back exactly what a successful ChargeMemory took; more than is held would wrap the
    // unsigned total.
    resourceBytes_.fetch_sub(bytes, std::memory_order_relaxed);
}

HRESULT D3D11CreateDevice(dxgi::IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                          UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    const detail::CallGate gate = detail::EnterCall(Method::kD3D11CreateDevice);
    if (gate.fail) return gate.result;
    if (sdkVersion != D3D11_SDK_VERSION || software != nullptr) return E_INVALIDARG;
    // An explicit adapter goes only with D3D_DRIVER_TYPE_UNKNOWN, and no adapter only with another
    // type, of which just HARDWARE passes the next test.
    if (adapter != nullptr ? driverType != D3D_DRIVER_TYPE_UNKNOWN : driverType == D3D_DRIVER_TYPE_UNKNOWN)
        return E_INVALIDARG;
    if (adapter == nullptr && driverType != D3D_DRIVER_TYPE_HARDWARE) return DXGI_ERROR_UNSUPPORTED;
    static const D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                       D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                       D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    if (levels == nullptr) {
        levels = kDefaultLevels;
        levelCount = static_cast<UINT>(std::size(kDefaultLevels));
    } else if (levelCount == 0) {
        return E_INVALIDARG;
    }
    for (UINT i = 0; i < levelCount; ++i)
        if (!KnownLevel(levels[i])) return E_INVALIDARG;

    // Without an adapter the first configured one is taken, through a factory of its own.
    dxgi::IDXGIAdapter1* chosen = nullptr;
    if (adapter != nullptr) {
        if (FAILED(adapter->QueryInterface(&chosen))) return E_INVALIDARG;
    } else {
        dxgi::IDXGIFactory1* factory = nullptr;
        HRESULT result = dxgi::CreateDXGIFactory1(&factory);
        if (FAILED(result)) return result;
        result = factory->EnumAdapters1(0, &chosen);
        factory->Release();
        if (FAILED(result)) return DXGI_ERROR_UNSUPPORTED;
    }
    AdapterConfig config;
    D3D_FEATURE_LEVEL reached = D3D_FEATURE_LEVEL_9_1;
    bool found = false;
    if (GetAdapterConfig(static_cast<int>(chosen->ConfigIndex()), &config)) {
        // The caller's order decides, not the highest level: for 10_0 then 11_0 on an 11_0 adapter
        // the answer is 10_0. With the default list and a maximum of 10_1, 11_0 is skipped and
        // 10_1 taken.
        for (UINT i = 0; i < levelCount && !found; ++i) {
            if (levels[i] > config.maxFeatureLevel) continue;
            reached = levels[i];
            found = true;
        }
    }
    if (!found) {
        chosen->Release();
        return DXGI_ERROR_UNSUPPORTED;
    }
    // Written before the early exit below, so a caller passing neither device nor context still
    // learns the level reached, with S_FALSE.
    if (level != nullptr) *level = reached;
    if ((device == nullptr && context == nullptr) || gate.nullObject) {
        chosen->Release();
        return device == nullptr && context == nullptr ? S_FALSE : S_OK;
    }
    ID3D11Device3* made = new ID3D11Device3(chosen, reached, flags);
    chosen->Release(); // the device holds the adapter
    ID3D11DeviceContext1* immediate = new ID3D11DeviceContext1(made);
    immediate->AddInternalRef(); // the device keeps its context
    made->context_ = immediate;
    detail::LogCall(Method::kD3D11CreateDevice, 0, {made->LayerId(), immediate->LayerId(), reached});
    // A part the caller did not ask for loses its first reference; the context then lives on
    // through the internal reference above. At most one of the two is released here, since asking
    // for neither has already returned.
    if (context != nullptr)
        *context = immediate;
    else
        immediate->Release();
    if (device != nullptr)
        *device = made;
    else
        made->Release();
    return S_OK;
}

std::vector<dxgi::LeakEntry> GetLastLeakReport() {
    std::lock_guard guard(g_leakLock);
    return {g_lastLeakReport.begin(), g_lastLeakReport.end()};
}

} // namespace d3d11
