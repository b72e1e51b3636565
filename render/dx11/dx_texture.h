// GPU textures: a description the renderer fills, then the Direct3D objects made from it.
//
//   DxTexture texture{};                     // dimension, format, sizes, mips, usage, flags
//   DxTexture::Create2D(&texture, mips, 0, nullptr, 0);
//   DxTexture::Release(&texture);            // objects released four frames later
//
// Creation: any thread (the device is free-threaded); queued 2D textures are made on the
// resource queue's thread and stay not ready until then. Counters are atomic.
#pragma once

#include "render/dx11/dx_pixel_format.h"

#include <cstdint>
#include <utility>

namespace d3d11 {
class ID3D11Resource;
class ID3D11ShaderResourceView;
class ID3D11UnorderedAccessView;
struct D3D11_TEXTURE2D_DESC;
struct D3D11_SUBRESOURCE_DATA;
} // namespace d3d11
namespace kdx::Tlx {
class Texture;
}
struct DxRenderTarget;

/// Texture flags of the description.
enum eDxTextureFlag : uint16_t {
    kDxTexCube = 0x1,
    kDxTexGenerateMips = 0x2,          // also a render target; full chain; no initial data
    kDxTexUnorderedAccess = 0x8,
    kDxTexTypeless = 0x10,             // 3D: storage takes the format family's typeless member
    kDxTexCounterClass2 = 0x20,
    kDxTexQueued = 0x40,               // with initial data: made on the resource queue
};

enum eDxTextureUsage : uint8_t {
    kDxTexUsageGpu = 0,
    kDxTexUsageReadBack = 1,
    kDxTexUsageCpuWrite = 2,
    kDxTexUsageCpuReadWrite = 3,
};

struct DxTexture {
    // Description, filled by the caller.
    uint8_t dimension;   // 0 1D, 1 2D (cubes, 2D arrays), 2 3D; other values: a view record
    uint8_t format;      // eDxPixelFormat
    uint8_t usage;       // eDxTextureUsage
    uint8_t linear;      // the console descriptor calls it linear
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t arraySize;
    uint16_t flags;      // eDxTextureFlag
    uint8_t mipCount;
    uint8_t firstResidentMip;
    uint8_t lastMip;
    uint8_t fadeFromMip;
    uint8_t fadeToMip;
    // Result.
    d3d11::ID3D11Resource* resource; // ID3D11Texture1D/2D/3D
    d3d11::ID3D11ShaderResourceView* srv;
    d3d11::ID3D11UnorderedAccessView* uav;
    void* memory;                // the caller's block, kept for the caller, never freed here
    uint64_t memoryLength;
    void* cpuCopy;               // read-back textures only (malloc)
    uint32_t cpuCopySize;
    uint32_t cpuRowPitch;
    int32_t cpuSlicePitch;
    uint8_t ready;               // 1 once the objects exist; read through IsReady
    uint8_t counterClass;        // 1 with kDxTexCounterClass2
    uint64_t platformSize;       // the console layout's byte size; what the counters count

    /// Subresource pointers: one per (slice, mip), index = slice x mip count + mip; null for none.
    static bool Create2D(DxTexture* texture, const void* const* subresources, uint32_t copyLength, void* memory,
                         uint64_t memoryLength);
    static bool Create3D(DxTexture* texture, const void* const* subresources, uint32_t copyLength, void* memory,
                         uint64_t memoryLength);
    static bool Create1D(DxTexture* texture, const void* const* subresources, uint32_t copyLength, void* memory,
                         uint64_t memoryLength);
    /// Makes the 2D resource and views (Create2D or the resource queue's thread).
    static bool CreateResource2D(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC& desc,
                                 const d3d11::D3D11_SUBRESOURCE_DATA* subresources);
    static void Release(DxTexture* texture);

    /// Handles on a render target's objects: neither counted nor released by themselves.
    static void WrapExisting(DxTexture* texture, const DxRenderTarget* target);
    static void WrapRenderTargetRw(DxTexture* texture, const DxRenderTarget* target);
    static void InitFromRenderTarget(DxTexture* texture, const DxRenderTarget* target);
    static void RebindViews(DxTexture* texture, const DxRenderTarget* target);

    /// A view record of one mip of a 2D source (the slice does not enter the views).
    static bool CreateSliceMipView(DxTexture* view, const DxTexture* source, uint32_t slice, uint32_t mip);
    /// A view record over a 3D source with the view's own format.
    static bool CreateSecondaryView3D(DxTexture* view, const DxTexture* source);
    static uint8_t IsReady(const DxTexture* texture);

    // The console layout (platform texture library).
    /// Derives the description from the console descriptor 16 bytes into a texture resource
    /// record of `length` bytes. False (description cleared, error logged) when the descriptor
    /// is missing or describes what no texture can be.
    static bool InitFromPlatformTexture(DxTexture* texture, const void* resource, uint64_t length);
    /// Size and alignment of the description in the console layout (GPU mode 0).
    static std::pair<uint64_t, uint32_t> GetPlatformSizeAlign(const DxTexture* texture);
    static std::pair<uint64_t, uint32_t> InitPlatformTexture(kdx::Tlx::Texture* out, const DxTexture* texture,
                                                             uint32_t gpuMode);
    static uint32_t ComputeTileMode(const DxTexture* texture, uint32_t gpuMode);
    static uint32_t SurfaceType(const DxTexture* texture);
    static uint32_t TextureType(const DxTexture* texture);
    static uint32_t MicroTileMode(const DxTexture* texture, uint32_t gpuMode);
    static uint32_t ArrayMode(const DxTexture* texture, uint32_t gpuMode);
    static uint32_t SurfaceFlags(const DxTexture* texture, uint32_t gpuMode);
};

/// Tiles (or de-tiles) every surface of mips first..last (last < 0: the descriptor's last) from
/// the surface pointers (entry mip + surface x mip count) into `destination`, laid out like the
/// console texture.
void DxTileTexture(void* destination, const void* const* surfaces, const kdx::Tlx::Texture* descriptor, int firstMip,
                   int lastMip);
void DxDetileTexture(void* destination, const void* const* surfaces, const kdx::Tlx::Texture* descriptor,
                     int firstMip, int lastMip);
/// Slices of one mip level of a console descriptor.
uint32_t DxPlatformSliceCount(const kdx::Tlx::Texture* descriptor);
/// Byte offset of a surface of a console descriptor.
uint64_t DxPlatformSurfaceOffset(const kdx::Tlx::Texture* descriptor, uint32_t mip, uint32_t slice);

/// Texture counters: [dimension 0-2][class 0-1].
struct DxTextureCounters {
    uint64_t count[3][2];
    uint64_t bytes[3][2];
    uint64_t pendingCount;
    uint64_t pendingBytes;
};
DxTextureCounters DxTexture_Counters();
/// Bytes of 3D textures of the first class (the video-memory estimate).
uint64_t DxTexture_VideoMemoryBytes();

/// The resource queue's routines for queued 2D textures: create, or (dropped at the queue's
/// stop) mark ready without objects so that no user waits.
void DxTexture_CreateQueued(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC& desc,
                            const d3d11::D3D11_SUBRESOURCE_DATA* subresources, uint32_t count);
void DxTexture_AbandonQueued(DxTexture* texture);
/// Most subresources a 2D or 1D texture may be created with.
constexpr uint32_t kDxMaxSubresources = 2048;
