// Flip-model swap chains over system-memory buffers: creation and ResizeBuffers check the
// descriptions as DXGI does, Present counts frames, rotates the buffers' bytes (buffer 0 is
// always the one to draw into) and may write the shown buffer to PNG.
#include "shim/d3d11/context.h"
#include "shim/d3d11/detail/factories.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/d3d11/work_profile.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace d3d11::detail {
// Defined in swap_chain_capture.cpp. The parameter types here must match that definition exactly,
// or the link fails.
void CapturePresent(ID3D11Texture2D* buffer, dxgi::DXGI_COLOR_SPACE_TYPE colorSpace, uint64_t presentNumber,
                    win32::HWND window);
} // namespace d3d11::detail

namespace dxgi {
namespace {

using d3d11::Method;

// Guards g_windowsWithSwapChains, which creation and destruction may touch from different threads.
std::mutex g_windowLock;
// Windows that have a swap chain now, one chain for each window. CreateSwapChainForHwnd inserts
// the window before it constructs the chain, and the destructor takes it out again.
std::set<HWND> g_windowsWithSwapChains;

bool FlipModel(DXGI_SWAP_EFFECT effect) {
    return effect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || effect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
}

// The formats a back buffer may have. The sRGB pair passes for the older blit-model effects but
// not for flip ones: R8G8B8A8_UNORM_SRGB with FLIP_DISCARD is refused, with DISCARD it is
// accepted.
bool BackBufferFormat(DXGI_FORMAT format, bool flip) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        return !flip; // flip-model buffers take sRGB only through their views
    default:
        return false;
    }
}

// Reports the reason and returns DXGI_ERROR_INVALID_CALL, so that a check can refuse in one return
// statement. The text goes through "%s", so a percent sign in it is not read as a format.
HRESULT Invalid(Method method, const char* text) {
    d3d11::ReportDebugMessage(d3d11::MessageSeverity::kError, method, "%s", text);
    return DXGI_ERROR_INVALID_CALL;
}

// The rules shared by creation and ResizeBuffers; the first one broken decides the message. Both
// callers run ClientSize first, so sizes of 0 are already replaced when the description arrives
// here.
HRESULT CheckDesc(Method method, const DXGI_SWAP_CHAIN_DESC1& desc) {
    const bool flip = FlipModel(desc.SwapEffect);
    // The enumeration has a gap: 2 lies between SEQUENTIAL (1) and FLIP_SEQUENTIAL (3) and names
    // no effect, so the upper bound alone would let it through.
    if (desc.SwapEffect > DXGI_SWAP_EFFECT_FLIP_DISCARD || desc.SwapEffect == 2)
        return Invalid(method, "unknown swap effect");
    if (!BackBufferFormat(desc.Format, flip)) return Invalid(method, "the format cannot be a back buffer");
    if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0)
        return Invalid(method, "back buffers have one sample");
    // Flip chains hand whole buffers over, so one is shown while another is drawn, hence the
    // minimum of 2. A blit-model chain may have a single buffer.
    if (desc.BufferCount < (flip ? 2u : 1u) || desc.BufferCount > 16)
        return Invalid(method, flip ? "a flip-model swap chain needs 2 to 16 buffers" : "1 to 16 buffers");
    if (desc.Scaling > DXGI_SCALING_ASPECT_RATIO_STRETCH ||
        (flip && desc.Scaling == DXGI_SCALING_ASPECT_RATIO_STRETCH))
        return Invalid(method, "the scaling does not fit a window swap chain");
    if (desc.AlphaMode != DXGI_ALPHA_MODE_UNSPECIFIED && desc.AlphaMode != DXGI_ALPHA_MODE_IGNORE)
        return Invalid(method, "a window swap chain has no alpha mode");
    if (desc.Stereo) return Invalid(method, "stereo is not offered");
    // MakeBuffers binds every buffer as a render target whatever the usage says, so a description
    // without that usage is refused here.
    if ((desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0)
        return Invalid(method, "buffers must be drawn into");
    // Tearing has to be allowed when the chain is made: Present refuses ALLOW_TEARING on a chain
    // without this flag, and ResizeBuffers cannot add it later.
    if (desc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) {
        if (!flip) return Invalid(method, "tearing needs the flip model");
        if (!d3d11::GetDxgiOptions().tearing) return Invalid(method, "the system does not support tearing");
    }
    return S_OK;
}

// Fills in only the sizes that are 0 and keeps the others: 0 x 720 on a client area of 1280 x 800
// becomes 1280 x 720. An empty client area gives 8, so a buffer does not end up with a size of
// zero.
void ClientSize(HWND window, UINT* width, UINT* height) {
    RECT rect{};
    win32::GetClientRect(window, &rect);
    if (*width == 0) *width = rect.right > 0 ? static_cast<UINT>(rect.right) : 8;
    if (*height == 0) *height = rect.bottom > 0 ? static_cast<UINT>(rect.bottom) : 8;
}

} // namespace

// Buffers are not made here, because a constructor cannot return an HRESULT: the creator calls
// MakeBuffers next and releases the object if that fails. The internal reference keeps the device
// for as long as the swap chain exists.
IDXGISwapChain::IDXGISwapChain(LayerObject* factory, d3d11::ID3D11Device* device, HWND window,
                               const DXGI_SWAP_CHAIN_DESC1& desc,
                               const DXGI_SWAP_CHAIN_FULLSCREEN_DESC& fullscreen)
    : LayerObject(ObjectKind::kSwapChain, factory), device_(device), window_(window), desc_(desc),
      fullscreen_(fullscreen) {
    device_->AddInternalRef();
}

// The buffers go before the device reference, since they were made on that device. Erasing the
// window comes last and lets a new swap chain be made for it. A creation that failed in
// MakeBuffers gives its window back through here too.
IDXGISwapChain::~IDXGISwapChain() {
    DropBuffers();
    device_->ReleaseInternalRef();
    std::lock_guard guard(g_windowLock);
    g_windowsWithSwapChains.erase(window_);
}

void* IDXGISwapChain::FindInterface(REFIID riid) {
    return riid == IDXGISwapChain::kIid ? this : nullptr;
}

void IDXGISwapChain::Describe(char* text, size_t capacity) const {
    std::snprintf(text, capacity, "IDXGISwapChain %ux%u format %u buffers %u", desc_.Width, desc_.Height,
                  desc_.Format, desc_.BufferCount);
}

// Makes BufferCount textures from desc_, which must already hold checked values and real sizes. It
// appends, so buffers_ has to be empty on entry. It either makes all of them or leaves none.
HRESULT IDXGISwapChain::MakeBuffers() {
    using namespace d3d11;
    ResourceShape shape{};
    shape.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    shape.width = desc_.Width;
    shape.height = desc_.Height;
    shape.depth = shape.mipLevels = shape.arraySize = shape.sampleCount = 1;
    shape.format = desc_.Format;
    shape.usage = D3D11_USAGE_DEFAULT;
    // The render-target binding is unconditional because CheckDesc demands that usage; the two
    // below follow what the application asked for.
    shape.bindFlags = D3D11_BIND_RENDER_TARGET;
    if (desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) shape.bindFlags |= D3D11_BIND_SHADER_RESOURCE;
    if (desc_.BufferUsage & DXGI_USAGE_UNORDERED_ACCESS) shape.bindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    for (UINT i = 0; i < desc_.BufferCount; ++i) {
        ID3D11Resource* resource = nullptr;
        const HRESULT result = ResourceFactory::Make(device_, shape, &resource);
        if (FAILED(result)) {
            // Also lets go of the buffers made in earlier rounds, so a failure at the third does
            // not leave a chain with two.
            DropBuffers();
            return result;
        }
        // The swap chain keeps its buffers by internal references; callers get external ones.
        resource->AddInternalRef();
        // The internal reference is taken first, so the texture is not without a reference in
        // between. Afterwards its external count covers just what callers hold, which
        // ResizeBuffers relies on.
        resource->Release();
        buffers_.push_back(static_cast<ID3D11Texture2D*>(resource));
    }
    return S_OK;
}

// Clearing the list makes a second call harmless, as when the destructor runs after a failed
// MakeBuffers.
void IDXGISwapChain::DropBuffers() {
    for (d3d11::ID3D11Texture2D* buffer : buffers_) buffer->ReleaseInternalRef();
    buffers_.clear();
}

// Arguments are checked before anything changes, so a refused present neither counts nor rotates.
// Rotation swaps the bytes of neighbours, not the objects: contents A B C become B A C, then B C
// A. The application's pointer to buffer 0 and its views therefore stay valid from frame to frame.
HRESULT IDXGISwapChain::Present(UINT syncInterval, UINT flags) {
    const d3d11::detail::CallGate gate = d3d11::detail::EnterCall(Method::kPresent);
    if (gate.fail) return gate.result;
    if (FAILED(device_->RemovedReason())) return DXGI_ERROR_DEVICE_REMOVED;
    constexpr UINT kKnown = DXGI_PRESENT_TEST | DXGI_PRESENT_DO_NOT_SEQUENCE | DXGI_PRESENT_RESTART |
                            DXGI_PRESENT_DO_NOT_WAIT | DXGI_PRESENT_RESTRICT_TO_OUTPUT |
                            DXGI_PRESENT_ALLOW_TEARING;
    if (syncInterval > 4) return Invalid(Method::kPresent, "sync interval above 4");
    if ((flags & ~kKnown) != 0) return Invalid(Method::kPresent, "unknown present flags");
    if (flags & DXGI_PRESENT_ALLOW_TEARING) {
        if ((desc_.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) == 0)
            return Invalid(Method::kPresent, "tearing on a swap chain made without ALLOW_TEARING");
        if (syncInterval != 0) return Invalid(Method::kPresent, "tearing with a sync interval");
    }
    // A test present runs all the checks above but shows nothing and leaves the counters and
    // buffers alone.
    if (flags & DXGI_PRESENT_TEST) return S_OK;
    // The list is empty after a ResizeBuffers whose MakeBuffers failed; buffers_[0] below needs at
    // least one entry.
    if (buffers_.empty()) return DXGI_ERROR_INVALID_CALL;
    // The buffer's draws end before it is shown.
    if (d3d11::ID3D11DeviceContext* context = device_->ImmediateContext()) context->FinishDraws();
    // presents_ counts this chain's presents and drives GetCurrentBackBufferIndex, while the
    // present index is shared by the whole process and numbers the captures.
    ++presents_;
    AdvancePresentIndex();
    lastInterval_ = syncInterval;
    lastFlags_ = flags;
    // Has to come before the rotation: until then buffer 0 still holds the frame being shown.
    d3d11::detail::CapturePresent(buffers_[0], colorSpace_, CurrentPresentIndex(), window_);
    // The shown buffer goes to the back of the queue; the next one becomes buffer 0.
    for (size_t i = 0; i + 1 < buffers_.size(); ++i) buffers_[i]->SwapBytes(*buffers_[i + 1]);
    d3d11::detail::NotePresent(CurrentPresentIndex());
    d3d11::detail::LogCall(Method::kPresent, LayerId(), {syncInterval, flags, presents_});
    return S_OK;
}

// The reference handed out is an external one and counts as a use of the buffer, so the caller
// must release it before ResizeBuffers can succeed. The output is cleared first, so the failures
// after that leave it null.
HRESULT IDXGISwapChain::GetBuffer(UINT index, REFIID riid, void** surface) {
    if (surface == nullptr) return DXGI_ERROR_INVALID_CALL;
    *surface = nullptr;
    const d3d11::detail::CallGate gate = d3d11::detail::EnterCall(Method::kGetBuffer);
    if (gate.fail) return gate.result;
    if (index >= buffers_.size()) return DXGI_ERROR_INVALID_CALL;
    return buffers_[index]->QueryInterface(riid, surface);
}

// Every check runs before DropBuffers, so a refused resize leaves the old buffers and description
// in place. If making the new buffers fails, the chain is left with none, and Present and
// GetBuffer then return DXGI_ERROR_INVALID_CALL.
HRESULT IDXGISwapChain::ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
    const Method method = Method::kResizeBuffers;
    const d3d11::detail::CallGate gate = d3d11::detail::EnterCall(method);
    if (gate.fail) return gate.result;
    // A draw still running holds its target.
    if (d3d11::ID3D11DeviceContext* context = device_->ImmediateContext()) context->FinishDraws();
    // The chain itself holds one internal reference to each buffer, so anything above 1 is a view
    // or a binding. With one render-target view left the count is 2, and the message reports 1.
    for (const d3d11::ID3D11Texture2D* buffer : buffers_)
        if (buffer->ExternalRefs() > 0 || buffer->InternalRefs() > 1) {
            d3d11::ReportDebugMessage(d3d11::MessageSeverity::kError, method,
                                      "buffer %llu is still referenced (%u references, %u views or bindings)",
                                      static_cast<unsigned long long>(buffer->LayerId()),
                                      buffer->ExternalRefs(), buffer->InternalRefs() - 1);
            return DXGI_ERROR_INVALID_CALL;
        }
    // Only the tearing bit is compared; other flags may differ from those at creation.
    if ((flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) != (desc_.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING))
        return Invalid(method, "the tearing flag cannot be added or removed by a resize");
    // The changes are made on a copy, so desc_ still describes the existing buffers if CheckDesc
    // refuses.
    DXGI_SWAP_CHAIN_DESC1 desc = desc_;
    // A count of 0 and DXGI_FORMAT_UNKNOWN mean "keep the present one". A width or height of 0
    // instead means the window's client size, which ClientSize fills in below.
    if (count != 0) desc.BufferCount = count;
    if (format != DXGI_FORMAT_UNKNOWN) desc.Format = format;
    desc.Width = width;
    desc.Height = height;
    desc.Flags = flags;
    ClientSize(window_, &desc.Width, &desc.Height);
    const HRESULT check = CheckDesc(method, desc);
    if (FAILED(check)) return check;
    // The old buffers go first, so both sets are not held at once. desc_ must be replaced before
    // MakeBuffers, which takes its sizes and format from there.
    DropBuffers();
    desc_ = desc;
    d3d11::detail::LogCall(method, LayerId(),
                           {desc.BufferCount, desc.Width, desc.Height, desc.Format, flags});
    return MakeBuffers();
}

HRESULT IDXGISwapChain::GetDevice(REFIID riid, void** device) {
    if (device == nullptr) return E_INVALIDARG;
    return device_->QueryInterface(riid, device);
}

HRESULT IDXGISwapChain::GetParent(REFIID riid, void** parent) {
    if (parent == nullptr) return E_INVALIDARG;
    return Owner()->QueryInterface(riid, parent);
}

// Gives the description in use: a width or height passed as 0 comes back as the size that was
// chosen for it.
HRESULT IDXGISwapChain1::GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
}

// Fixed at creation, which refuses anything but a windowed description, so Windowed is true here.
HRESULT IDXGISwapChain1::GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = fullscreen_;
    return S_OK;
}

HRESULT IDXGISwapChain1::GetHwnd(HWND* window) {
    if (window == nullptr) return E_INVALIDARG;
    *window = window_;
    return S_OK;
}

// One object answers for versions 1 to 3 of the interface; other identifiers go on to the base
// class.
void* IDXGISwapChain3::FindInterface(REFIID riid) {
    if (riid == IDXGISwapChain3::kIid || riid == IDXGISwapChain2::kIid || riid == IDXGISwapChain1::kIid)
        return this;
    return IDXGISwapChain::FindInterface(riid);
}

// Counts as if the chain stepped through its buffers: with 3 buffers, 4 presents give 1. Present
// moves the bytes instead, so drawing still goes to GetBuffer(0). The empty test avoids a division
// by zero.
UINT IDXGISwapChain3::GetCurrentBackBufferIndex() {
    return buffers_.empty() ? 0 : static_cast<UINT>(presents_ % buffers_.size());
}

// The answer depends on the buffer format. An unsupported colour space is not an error: the call
// returns S_OK with 0 in support.
HRESULT IDXGISwapChain3::CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support) {
    if (support == nullptr) return E_INVALIDARG;
    const bool halfFloat = desc_.Format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    const bool tenBit = desc_.Format == DXGI_FORMAT_R10G10B10A2_UNORM;
    bool supported = false;
    switch (colorSpace) {
    case DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709:
        supported = true;
        break;
    // Linear light (gamma 1.0) is offered for half floats alone.
    case DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709:
        supported = halfFloat;
        break;
    case DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020:
        supported = halfFloat || tenBit;
        break;
    default:
        break;
    }
    *support = supported ? static_cast<UINT>(DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT) : 0u;
    return S_OK;
}

// Takes effect from the next present, which passes colorSpace_ to the capture. PQ on an 8-bit
// chain, for example, gets no support bit and returns E_INVALIDARG, leaving the old colour space.
HRESULT IDXGISwapChain3::SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace) {
    const d3d11::detail::CallGate gate = d3d11::detail::EnterCall(Method::kSetColorSpace1);
    if (gate.fail) return gate.result;
    UINT support = 0;
    CheckColorSpaceSupport(colorSpace, &support);
    if (support == 0) return E_INVALIDARG;
    colorSpace_ = colorSpace;
    d3d11::detail::LogCall(Method::kSetColorSpace1, LayerId(), {colorSpace});
    return S_OK;
}

// All arguments are checked before the window is claimed. Once the object exists, its destructor
// is what gives the window back, so a later failure has to release the object.
HRESULT IDXGIFactory2::CreateSwapChainForHwnd(IUnknown* device, HWND window,
                                              const DXGI_SWAP_CHAIN_DESC1* desc,
                                              const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                              IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) {
    const Method method = Method::kCreateSwapChainForHwnd;
    if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
    *swapChain = nullptr;
    const d3d11::detail::CallGate gate = d3d11::detail::EnterCall(method);
    if (gate.fail) return gate.result;
    d3d11::ID3D11Device* d3dDevice = nullptr;
    if (device == nullptr || FAILED(device->QueryInterface(&d3dDevice)))
        return Invalid(method, "no Direct3D device");
    d3dDevice->Release(); // the swap chain takes its own reference below
    if (!win32::IsWindow(window)) return Invalid(method, "not a window");
    if (desc == nullptr) return Invalid(method, "no description");
    if (restrictToOutput != nullptr) return Invalid(method, "output restriction is not offered");
    // Used when the caller passes no full-screen description: a plain windowed chain.
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{
        {0, 0}, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED, TRUE};
    if (fullscreenDesc != nullptr) fullscreen = *fullscreenDesc;
    if (!fullscreen.Windowed) return Invalid(method, "exclusive full screen is not offered");
    DXGI_SWAP_CHAIN_DESC1 used = *desc;
    ClientSize(window, &used.Width, &used.Height);
    const HRESULT check = CheckDesc(method, used);
    if (FAILED(check)) return check;
    // In this mode the call reports success but leaves swapChain null. It comes after validation,
    // so bad arguments still fail, and before the claim, so the window stays free.
    if (gate.nullObject) return S_OK;
    {
        std::lock_guard guard(g_windowLock);
        // insert() tests and claims in one step under the lock, so of two threads creating for the
        // same window just one goes on. The other gets E_ACCESSDENIED.
        if (!g_windowsWithSwapChains.insert(window).second) return E_ACCESSDENIED;
    }
    IDXGISwapChain3* made = new IDXGISwapChain3(this, d3dDevice, window, used, fullscreen);
    const HRESULT result = made->MakeBuffers();
    if (FAILED(result)) {
        made->Release();
        return result;
    }
    d3d11::detail::LogCall(method, LayerId(),
                           {d3dDevice->LayerId(), made->LayerId(), used.Width, used.Height});
    *swapChain = made;
    return S_OK;
}

} // namespace dxgi
