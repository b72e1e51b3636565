/*
 * Builds the texture behind a colour or depth target together with the views that its format and
 * flags call for, and gives them up again. Creation first empties the target's pointers, then
 * takes either the depth path, which ends early, or the colour path, which may share a texture
 * supplied by the request. A read-back target stops at the bare texture on both paths. Release
 * hands the references to the release queue and empties the pointers, so it has to run before a
 * target that holds objects is created again.
 */
#include "render/dx11/dx_render_target.h"

#include "core/memory/heap_stack.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_tables.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/resources.h"

#include <cstring>

namespace {

// The format is a parameter because a depth target is read through a different format than the one
// it is written with.
void DxRtTakeView(d3d11::ID3D11ShaderResourceView** srv, d3d11::ID3D11Device* device, d3d11::ID3D11Texture2D* texture,
                  dxgi::DXGI_FORMAT format, bool multisampled) {
    d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = format;
    // A multisampled view has no mip range to fill in; the other kind is limited to the single mip
    // level that Create gives its textures.
    if (multisampled) {
        view.ViewDimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE2DMS;
    } else {
        view.ViewDimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MostDetailedMip = 0;
        view.Texture2D.MipLevels = 1;
    }
    DxCheckResult(device->CreateShaderResourceView(texture, &view, srv), "Failed to create SRV for a render target");
}

// No resource and no views.
void DxRtClearViews(DxRenderTarget* target) {
    target->texture = nullptr;
    target->srv = nullptr;
    target->uav = nullptr;
    target->rtv = nullptr;
    target->dsv = nullptr;
    target->readOnlyDsv = nullptr;
}

} // namespace

// Zeroing leaves `existing` null, so an untouched request asks for a new texture.
void DxRenderTargetRequest::Init(DxRenderTargetRequest* request) {
    std::memset(request, 0, sizeof(*request));
    request->create = 1;
}

bool DxRenderTarget::IsDepth(const DxRenderTarget* target) {
    return target->format == kPixelDepthStencil || target->format == kPixelDepth32;
}

// Only the pair count 1, quality 1 is single-sampled; count 4 with quality 1, for instance,
// answers true.
bool DxRenderTarget::IsMultisampled(const DxRenderTarget* target) {
    return !(target->sampleCount == 1 && target->sampleQuality == 1);
}

// False means that nothing was requested and the target is untouched. True does not promise a
// texture: it is also the answer without a device and after a failed texture creation, with the
// pointers left null.
bool DxRenderTarget::Create(DxRenderTarget* target, const DxRenderTargetRequest* request) {
    if (request == nullptr || request->create == 0) return false;
    // Every format but the two the display reads gets unordered access.
    if (target->format != kPixelRGBA8Srgb && target->format != kPixelR10G10B10A2Display)
        target->flags = static_cast<int16_t>(target->flags | kDxRtUnorderedAccess);
    // Overwrites the pointers without releasing them, so references still held here would be lost.
    DxRtClearViews(target);
    const auto format = static_cast<dxgi::DXGI_FORMAT>(DxPixelToDxgi(target->format));
    const bool readBack = (target->flags & kDxRtReadBack) != 0;
    const bool unordered = (target->flags & kDxRtUnorderedAccess) != 0;
    const bool multisampled = IsMultisampled(target);
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return true;
    ScopedHeap outside(nullptr);

    d3d11::D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<uint32_t>(target->width);
    desc.Height = target->height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc = {1, 0};
    // Direct3D allows no bind flags on a staging texture, which is why both paths below set them
    // only when this is not a read-back target.
    if (readBack) {
        desc.Usage = d3d11::D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = d3d11::D3D11_CPU_ACCESS_READ;
    } else {
        desc.Usage = d3d11::D3D11_USAGE_DEFAULT;
    }

    // This path looks at neither `request->existing` nor the unordered-access flag, even though
    // the flag has been set above for depth formats too.
    if (IsDepth(target)) {
        // Typeless storage, so that the depth can be read as a texture.
        const bool d32 = format == dxgi::DXGI_FORMAT_D32_FLOAT;
        desc.Format = d32 ? dxgi::DXGI_FORMAT_R32_TYPELESS : dxgi::DXGI_FORMAT_R24G8_TYPELESS;
        // For the 24-bit format the shader view exposes the depth bits only; the stencil bits stay
        // unreadable through it.
        const dxgi::DXGI_FORMAT readFormat = d32 ? dxgi::DXGI_FORMAT_R32_FLOAT : dxgi::DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
        if (!readBack) desc.BindFlags = d3d11::D3D11_BIND_DEPTH_STENCIL | d3d11::D3D11_BIND_SHADER_RESOURCE;
        if (DxCheckResult(device->CreateTexture2D(&desc, nullptr, &target->texture),
                          "CreateTexture2D failed for a depth target") ||
            readBack)
            return true;
        d3d11::D3D11_DEPTH_STENCIL_VIEW_DESC depth{};
        depth.Format = format;
        depth.ViewDimension = d3d11::D3D11_DSV_DIMENSION_TEXTURE2D;
        depth.Texture2D.MipSlice = 0;
        DxCheckResult(device->CreateDepthStencilView(target->texture, &depth, &target->dsv),
                      "Failed to create DSV for a depth target");
        // The second view reuses the description with depth writes barred, so the target can stay
        // bound for depth testing while shaders sample it. The flag covers depth only, not
        // stencil.
        depth.Flags = d3d11::D3D11_DSV_READ_ONLY_DEPTH;
        DxCheckResult(device->CreateDepthStencilView(target->texture, &depth, &target->readOnlyDsv),
                      "Failed to create read-only DSV for a depth target");
        DxRtTakeView(&target->srv, device, target->texture, readFormat, multisampled);
        return true;
    }

    if (request->existing != nullptr) {
        target->texture = request->existing;
        // The target takes its own reference, which Release later gives up, so the caller's
        // reference is unaffected.
        target->texture->AddRef();
    } else {
        desc.Format = format;
        if (!readBack) {
            desc.BindFlags = d3d11::D3D11_BIND_RENDER_TARGET | d3d11::D3D11_BIND_SHADER_RESOURCE;
            if (unordered) desc.BindFlags |= d3d11::D3D11_BIND_UNORDERED_ACCESS;
        }
        if (DxCheckResult(device->CreateTexture2D(&desc, nullptr, &target->texture),
                          "CreateTexture2D failed for a render target"))
            return true;
    }
    if (readBack) return true;
    // A null description makes the view take the texture's own format, which for a shared texture
    // is whatever it was created with.
    DxCheckResult(device->CreateRenderTargetView(target->texture, nullptr, &target->rtv),
                  "Failed to create RTV for a render target");
    DxRtTakeView(&target->srv, device, target->texture, format, multisampled);
    if (unordered) {
        d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
        // UNKNOWN likewise means the texture's own format.
        uav.Format = dxgi::DXGI_FORMAT_UNKNOWN;
        uav.ViewDimension = d3d11::D3D11_UAV_DIMENSION_TEXTURE2D;
        uav.Texture2D.MipSlice = 0;
        DxCheckResult(device->CreateUnorderedAccessView(target->texture, &uav, &target->uav),
                      "Failed to create UAV for a render target");
    }
    return true;
}

void DxRenderTarget::Release(DxRenderTarget* target) {
    DxReleaseQueue& queue = DxGetReleaseQueue();
    queue.Release(target->texture);
    queue.Release(target->srv);
    queue.Release(target->uav);
    queue.Release(target->rtv);
    queue.Release(target->dsv);
    queue.Release(target->readOnlyDsv);
    DxRtClearViews(target);
}
