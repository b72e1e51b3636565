// Render and depth targets: a description in the console's terms and the Direct3D texture with
// its render-target or depth views, shader-resource view and (colour) unordered-access view.
//
//   DxRenderTarget target{};                 // width, height, format, flags, samples
//   DxRenderTargetRequest request;
//   DxRenderTargetRequest::Init(&request);
//   DxRenderTarget::Create(&target, &request);
//
// Main thread, between frames or while the render thread is idle.
#pragma once

#include <cstdint>

namespace d3d11 {
class ID3D11Texture2D;
class ID3D11ShaderResourceView;
class ID3D11UnorderedAccessView;
class ID3D11RenderTargetView;
class ID3D11DepthStencilView;
} // namespace d3d11
struct DxRenderTargetRequest;

enum eDxRenderTargetFlag : int16_t {
    kDxRtUnorderedAccess = 0x8,
    kDxRtReadBack = 0x10, // a CPU-readable copy target without views
};

struct DxRenderTarget {
    int32_t width;
    uint32_t height;
    uint8_t format;        // eDxPixelFormat; 5 and 6 make depth targets
    uint8_t reserved;
    int16_t flags;         // eDxRenderTargetFlag; other bits are the target table's
    uint8_t sampleCount;   // 1 and 1: not multisampled (only the view's dimension reads them)
    uint8_t sampleQuality;
    d3d11::ID3D11Texture2D* texture;
    d3d11::ID3D11ShaderResourceView* srv;
    d3d11::ID3D11UnorderedAccessView* uav;
    d3d11::ID3D11RenderTargetView* rtv;    // colour targets
    d3d11::ID3D11DepthStencilView* dsv;    // depth targets
    d3d11::ID3D11DepthStencilView* readOnlyDsv;
    uint64_t extra[7];     // the callers' fields, untouched here

    /// False when the request's create byte is 0; otherwise makes the objects.
    static bool Create(DxRenderTarget* target, const DxRenderTargetRequest* request);
    static void Release(DxRenderTarget* target);
    static bool IsDepth(const DxRenderTarget* target);
    static bool IsMultisampled(const DxRenderTarget* target);
};

struct DxRenderTargetRequest {
    d3d11::ID3D11Texture2D* existing; // a swap-chain buffer to take, or null
    uint8_t create;                   // must be 1

    /// Clears the request and sets the create byte.
    static void Init(DxRenderTargetRequest* request);
};
