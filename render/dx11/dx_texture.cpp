/*
 * Creates, wraps, re-views and releases Direct3D 11 textures of one, two and three dimensions, and
 * keeps running counts of them. A creation clears the texture, derives a Direct3D description from
 * its format, usage and flags, makes the resource, then makes the views its usage allows. A 2D
 * texture may instead be handed to the resource queue, which finishes it later through
 * CreateResource2D or gives it up through DxTexture_AbandonQueued. The ready byte ties the threads
 * together: it is stored last, and a reader should see it set before using the resource or views.
 */
#include "render/dx11/dx_texture.h"

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_resource_queue.h"
#include "render/dx11/dx_tables.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/resources.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The first index is the dimension (0 for 1D, 1 for 2D, 2 for 3D), the second the texture's
// counterClass. The pending pair covers 2D textures that are already counted but whose resource
// has not yet been made, failed or abandoned.
struct DxTexCounters {
    std::atomic<uint64_t> count[3][2];
    std::atomic<uint64_t> bytes[3][2];
    std::atomic<uint64_t> pendingCount;
    std::atomic<uint64_t> pendingBytes;
};
DxTexCounters g_dxTexCounters{};

// Takes +1 or -1 as delta. The cast to unsigned makes a negative delta wrap, which subtracts: -1
// with 4096 bytes adds 2^64 - 4096, so the total falls by 4096. Relaxed order is enough because no
// other data is published through these numbers.
void DxTexCount(uint32_t dimension, uint32_t counterClass, int64_t delta, uint64_t bytes) {
    if (dimension > 2) return;
    const uint32_t index = counterClass != 0 ? 1 : 0;
    g_dxTexCounters.count[dimension][index].fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed);
    g_dxTexCounters.bytes[dimension][index].fetch_add(static_cast<uint64_t>(delta) * bytes, std::memory_order_relaxed);
}

void DxTexCountPending(int64_t delta, uint64_t bytes) {
    g_dxTexCounters.pendingCount.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed);
    g_dxTexCounters.pendingBytes.fetch_add(static_cast<uint64_t>(delta) * bytes, std::memory_order_relaxed);
}

// The release store pairs with the acquire load in IsReady, so a thread that sees 1 also sees the
// resource and views written before it. Call it after the last write to the texture; a store
// placed earlier would expose half-filled fields.
void DxTexSetReady(DxTexture* texture) {
    std::atomic_ref<uint8_t>(texture->ready).store(1, std::memory_order_release);
}

// Block-compressed sizes are whole blocks, at least one; others at least 1.
uint32_t DxTexPad(uint32_t format, uint32_t value) {
    // For example, a block-compressed width of 6 becomes (6 + 3) & ~3 = 8, and 0, 1 or 2 become 4.
    if (DxPixelIsBlockCompressed(format)) return value < 4 ? 4 : (value + 3) & ~3u;
    return value < 1 ? 1 : value;
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so such levels are taken as 0 before
// the clamp. A size of 10 at mip 2 gives 2; a size of 256 at mip 9 shifts down to 0 and gives 1.
uint32_t DxTexMipSize(uint32_t size, uint32_t mip) {
    const uint32_t value = mip < 32 ? size >> mip : 0;
    return value < 1 ? 1 : value;
}

// Staging resources cannot be bound to the pipeline, so the two read-back usages get no views.
bool DxTexViewsDue(const DxTexture* texture, uint32_t usage) {
    return texture->usage == kDxTexUsageGpu || usage == d3d11::D3D11_USAGE_DYNAMIC;
}

// Usage, CPU access and bind flags of a description.
void DxTexUsage(const DxTexture* texture, d3d11::D3D11_USAGE* usage, uint32_t* cpu, uint32_t* bind) {
    *cpu = 0;
    *bind = 0;
    // The staging cases leave the bind flags at 0, as Direct3D demands of staging resources. Only
    // the default case asks for a shader-resource binding here.
    switch (texture->usage) {
    case kDxTexUsageReadBack:
        *usage = d3d11::D3D11_USAGE_STAGING;
        *cpu = d3d11::D3D11_CPU_ACCESS_READ;
        break;
    case kDxTexUsageCpuWrite:
        *usage = d3d11::D3D11_USAGE_DYNAMIC;
        *cpu = d3d11::D3D11_CPU_ACCESS_WRITE;
        break;
    case kDxTexUsageCpuReadWrite:
        *usage = d3d11::D3D11_USAGE_STAGING;
        *cpu = d3d11::D3D11_CPU_ACCESS_READ | d3d11::D3D11_CPU_ACCESS_WRITE;
        break;
    default:
        *usage = d3d11::D3D11_USAGE_DEFAULT;
        *bind = d3d11::D3D11_BIND_SHADER_RESOURCE;
        break;
    }
    if ((texture->flags & kDxTexUnorderedAccess) != 0) *bind |= d3d11::D3D11_BIND_UNORDERED_ACCESS;
    // Direct3D 11 refuses a dynamic resource without a bind flag, and the switch above leaves the
    // flags at 0 for this usage.
    if (texture->usage == kDxTexUsageCpuWrite && *bind == 0) *bind = d3d11::D3D11_BIND_SHADER_RESOURCE;
}

// Nothing made yet: no resource, views or CPU copy, and not ready.
void DxTexClear(DxTexture* texture) {
    // The pointers are dropped, not released. Whoever reuses a texture must have passed the old
    // objects to Release first, or their references are lost.
    texture->resource = nullptr;
    texture->srv = nullptr;
    texture->uav = nullptr;
    texture->cpuCopy = nullptr;
    texture->cpuCopySize = 0;
    texture->ready = 0;
}

// What every creation does first. False (nothing made, error logged) for a description no
// device can take: a format without a Direct3D format would stop the program at the device.
bool DxTexBegin(DxTexture* texture, void* memory, uint64_t memoryLength, const char* what) {
    DxTexClear(texture);
    // DxTexClear does not touch the pitches, so a reused texture would otherwise keep those of its
    // former size.
    texture->cpuRowPitch = 0;
    texture->cpuSlicePitch = 0;
    texture->memory = memory;
    texture->memoryLength = memoryLength;
    texture->counterClass = (texture->flags & kDxTexCounterClass2) != 0 ? 1 : 0;
    // Stays 0 when the format is refused below; Release then has no reason to wait for the texture
    // to become ready.
    texture->platformSize = 0;
    if (texture->format == kPixelNone || texture->format >= kPixelFormatCount) {
        tb::DebugPrintf("%s: texture of pixel format %u refused\n", what, texture->format);
        return false;
    }
    texture->platformSize = DxTexture::GetPlatformSizeAlign(texture).first;
    return true;
}

// Only read-back textures keep a copy in system memory. On failure the copy is null and its size 0
// while the pitches stay set, so test cpuCopy and not the pitches. The caller is not told of the
// failure.
void DxTexAllocCpuCopy(DxTexture* texture, const void* data, uint32_t copyLength) {
    if (texture->usage != kDxTexUsageReadBack) {
        texture->cpuCopy = nullptr;
        texture->cpuCopySize = 0;
        texture->cpuSlicePitch = 0;
        return;
    }
    // The arithmetic is done in 64 bits so that large sizes do not wrap before the limit check. A
    // 64 x 32 texture of 4-byte elements has a row of 256 bytes and a slice of 8192.
    const uint64_t row = static_cast<uint64_t>(DxPixelBytesPerElement(texture->format)) * DxAtLeastOne(texture->width);
    const uint64_t slice = row * DxAtLeastOne(texture->height);
    // A nonzero copyLength replaces the computed size, and the source data must then hold at least
    // that many bytes.
    const uint64_t size = copyLength != 0 ? copyLength : slice * DxAtLeastOne(texture->depth);
    texture->cpuRowPitch = static_cast<uint32_t>(row);
    texture->cpuSlicePitch = static_cast<int32_t>(slice);
    // cpuCopySize has 32 bits, so a larger copy is not allocated at all rather than stored with a
    // cut-off size.
    texture->cpuCopy = size <= UINT32_MAX ? std::malloc(size) : nullptr;
    texture->cpuCopySize = texture->cpuCopy != nullptr ? static_cast<uint32_t>(size) : 0;
    if (texture->cpuCopy == nullptr) return;
    // Without source data the copy is zeroed, so that a read before the first read-back does not
    // return stray heap contents.
    if (data != nullptr)
        std::memcpy(texture->cpuCopy, data, size);
    else
        std::memset(texture->cpuCopy, 0, size);
}

// One record per (slice, mip), mips of slice 0 first; sizes halve from the created size.
uint32_t DxTexSubresources(const DxTexture* texture, const void* const* pointers, uint32_t slices, uint32_t mips,
                           uint32_t width, uint32_t height, d3d11::D3D11_SUBRESOURCE_DATA* out) {
    const uint32_t bytes = DxPixelBytesPerElement(texture->format);
    for (uint32_t slice = 0; slice < slices; ++slice)
        for (uint32_t mip = 0; mip < mips; ++mip) {
            // This is Direct3D's own subresource order: with 3 mips, slice 1 mip 2 is record 1 * 3
            // + 2 = 5. The caller's pointers must be in the same order.
            const uint32_t index = slice * mips + mip;
            // The mip size is padded after halving, since a small level still fills a whole block.
            // For kPixelDXT1 at 2 bytes per element, a 256 wide top level has rows of 512 bytes,
            // and mip 7 (width 2, padded to 4) has rows of 8, one block.
            const uint32_t row = bytes * DxTexPad(texture->format, DxTexMipSize(width, mip));
            out[index] = {pointers[index], row, row * DxTexPad(texture->format, DxTexMipSize(height, mip))};
        }
    return slices * mips;
}

bool DxTexAnyNull(const void* const* pointers, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (pointers[i] == nullptr) return true;
    return false;
}

// Subresource records: on the stack for up to a cube's 96 (loading fibers have small stacks),
// from the C heap for the rare larger arrays.
constexpr uint32_t kDxTexStackRecords = 96;

// Must stay in scope until the device or the queue has been given the records, because its
// destructor frees the heap array.
struct DxTexRecords {
    d3d11::D3D11_SUBRESOURCE_DATA local[kDxTexStackRecords];
    d3d11::D3D11_SUBRESOURCE_DATA* heap = nullptr;

    // Call it once per object: a second heap allocation would overwrite the pointer to the first.
    // It returns null when malloc fails, and the creations then go on without initial data.
    d3d11::D3D11_SUBRESOURCE_DATA* Take(uint32_t count) {
        if (count <= kDxTexStackRecords) return local;
        heap = static_cast<d3d11::D3D11_SUBRESOURCE_DATA*>(std::malloc(sizeof(*heap) * count));
        return heap;
    }
    ~DxTexRecords() { std::free(heap); }
};

} // namespace

bool DxTexture::Create2D(DxTexture* texture, const void* const* subresources, uint32_t copyLength, void* memory,
                         uint64_t memoryLength) {
    if (!DxTexBegin(texture, memory, memoryLength, "DxTexture::Create2D")) return false;
    const bool generateMips = (texture->flags & kDxTexGenerateMips) != 0;
    // Initial data would have to cover every level of the chain, so a texture with generated mips
    // starts empty. A null first pointer means that there is no data at all, which is not an
    // error.
    if (generateMips || (subresources != nullptr && subresources[0] == nullptr)) subresources = nullptr;
    const uint32_t slices = DxAtLeastOne(texture->arraySize);
    const uint32_t mips = DxAtLeastOne(texture->mipCount);
    // The product is taken in 64 bits and checked before Take multiplies the same numbers in 32
    // bits.
    if (subresources != nullptr && static_cast<uint64_t>(slices) * mips > kDxMaxSubresources) {
        tb::DebugPrintf("DxTexture::Create2D: %u slices of %u mips are more than %u subresources\n", slices, mips,
                        kDxMaxSubresources);
        return false;
    }
    // Only a single 2D texture with data goes to the queue; arrays and empty textures are created
    // on the calling thread.
    const bool queued = subresources != nullptr && (texture->flags & kDxTexQueued) != 0 && texture->arraySize <= 1;

    d3d11::D3D11_TEXTURE2D_DESC desc{};
    desc.Width = DxTexPad(texture->format, texture->width);
    desc.Height = DxTexPad(texture->format, texture->height);
    desc.MipLevels = texture->mipCount;
    desc.ArraySize = slices;
    desc.Format = static_cast<dxgi::DXGI_FORMAT>(DxPixelToDxgi(texture->format));
    desc.SampleDesc = {1, 0};
    DxTexUsage(texture, &desc.Usage, &desc.CPUAccessFlags, &desc.BindFlags);
    // Direct3D needs this flag before a minimum level of detail can be set on the resource.
    if (texture->usage == kDxTexUsageGpu) desc.MiscFlags |= d3d11::D3D11_RESOURCE_MISC_RESOURCE_CLAMP;
    if ((texture->flags & kDxTexCube) != 0) desc.MiscFlags |= d3d11::D3D11_RESOURCE_MISC_TEXTURECUBE;
    // Zero levels asks Direct3D for the full chain down to 1 x 1. Mip generation renders into the
    // levels and samples from them, so Direct3D demands both bind flags.
    if (generateMips) {
        desc.MipLevels = 0;
        desc.MiscFlags |= d3d11::D3D11_RESOURCE_MISC_GENERATE_MIPS;
        desc.BindFlags |= d3d11::D3D11_BIND_RENDER_TARGET | d3d11::D3D11_BIND_SHADER_RESOURCE;
    }
    DxTexRecords storage;
    d3d11::D3D11_SUBRESOURCE_DATA* records = subresources != nullptr ? storage.Take(slices * mips) : nullptr;
    if (records != nullptr) {
        const uint32_t count = DxTexSubresources(texture, subresources, slices, mips, desc.Width, desc.Height, records);
        // Direct3D takes initial data for all subresources or for none, so one gap drops the whole
        // set.
        if (DxTexAnyNull(subresources, count)) {
            tb::DebugPrintf("DxTexture::Create2D: a subresource without data; the texture is made empty\n");
            records = nullptr;
        }
    }
    // Counting and the CPU copy must come before the push: once queued, the texture may be
    // finished on the queue's thread, and CreateResource2D and DxTexture_AbandonQueued both
    // subtract what is added here.
    DxTexCount(1, texture->counterClass, 1, texture->platformSize);
    DxTexCountPending(1, texture->platformSize);
    DxTexAllocCpuCopy(texture, subresources != nullptr ? subresources[0] : nullptr, copyLength);
    if (queued && records != nullptr) {
        DxResourceQueue& queue = DxGetResourceQueue();
        // True here means accepted, not made; poll IsReady for completion. When the queue is
        // stopped or refuses the texture, creation falls through to the calling thread.
        if (queue.Running() && queue.PushTexture(texture, &desc, records)) return true;
    }
    return CreateResource2D(texture, desc, records);
}

// Second half of a 2D creation, run by Create2D directly or by the queue through
// DxTexture_CreateQueued. It expects the texture to be counted as live and pending already: it
// removes the pending count in either outcome, and the live count as well on failure.
bool DxTexture::CreateResource2D(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC& desc,
                                 const d3d11::D3D11_SUBRESOURCE_DATA* subresources) {
    d3d11::ID3D11Device* device = DxGetDevice();
    ScopedHeap outside(nullptr);
    d3d11::ID3D11Texture2D* made = nullptr;
    const dxgi::HRESULT result =
        device != nullptr ? device->CreateTexture2D(&desc, subresources, &made) : dxgi::DXGI_ERROR_DEVICE_REMOVED;
    if (DxCheckResult(result, "CreateTexture2D failed") || made == nullptr) {
        // The format kPixelNone marks the failure for code that sees only the texture. Ready is
        // still set, or a Release waiting for the queue would not end.
        texture->format = kPixelNone;
        DxTexCount(1, texture->counterClass, -1, texture->platformSize);
        DxTexCountPending(-1, texture->platformSize);
        DxTexSetReady(texture);
        return false;
    }
    texture->resource = made;
    if (DxTexViewsDue(texture, desc.Usage)) {
        d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        const d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC* viewDesc = nullptr;
        // The cube test comes first because a cube also has an array size of 6 and would otherwise
        // get a plain array view. The level count is read back from the made resource, as the
        // request may hold 0 for a full chain.
        if ((desc.MiscFlags & d3d11::D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
            d3d11::D3D11_TEXTURE2D_DESC made2d{};
            made->GetDesc(&made2d);
            view.Format = made2d.Format;
            view.ViewDimension = d3d11::D3D11_SRV_DIMENSION_TEXTURECUBE;
            view.TextureCube.MostDetailedMip = 0;
            view.TextureCube.MipLevels = made2d.MipLevels;
            viewDesc = &view;
        } else if (desc.ArraySize > 1) {
            view.Format = desc.Format;
            view.ViewDimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            view.Texture2DArray.MostDetailedMip = 0;
            // A level count of -1 means all levels from the most detailed one down.
            view.Texture2DArray.MipLevels = static_cast<uint32_t>(-1);
            view.Texture2DArray.FirstArraySlice = 0;
            view.Texture2DArray.ArraySize = desc.ArraySize;
            viewDesc = &view;
        }
        // With a null description, as for a single 2D texture, Direct3D builds a view of the whole
        // resource in its own format. The result of the check is not used: the return value speaks
        // for the resource alone, not for its views.
        DxCheckResult(device->CreateShaderResourceView(made, viewDesc, &texture->srv),
                      "Failed to create SRV for 2D Texture");
        if ((texture->flags & kDxTexUnorderedAccess) != 0) {
            d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
            // An unknown format makes the view take the format of the resource.
            uav.Format = dxgi::DXGI_FORMAT_UNKNOWN;
            if (desc.ArraySize > 1) {
                uav.ViewDimension = d3d11::D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
                uav.Texture2DArray.MipSlice = 0;
                uav.Texture2DArray.FirstArraySlice = 0;
                uav.Texture2DArray.ArraySize = desc.ArraySize;
            } else {
                uav.ViewDimension = d3d11::D3D11_UAV_DIMENSION_TEXTURE2D;
                uav.Texture2D.MipSlice = 0;
            }
            DxCheckResult(device->CreateUnorderedAccessView(made, &uav, &texture->uav),
                          "Failed to create UAV for 2D Texture");
        }
    }
    DxTexCountPending(-1, texture->platformSize);
    DxTexSetReady(texture);
    return true;
}

// Runs wholly on the calling thread. The texture is counted only after it has been made, so the
// failure path has no count to take back and the pending numbers are not involved.
bool DxTexture::Create3D(DxTexture* texture, const void* const* subresources, uint32_t copyLength, void* memory,
                         uint64_t memoryLength) {
    if (!DxTexBegin(texture, memory, memoryLength, "DxTexture::Create3D")) return false;
    d3d11::D3D11_TEXTURE3D_DESC desc{};
    desc.Width = DxTexPad(texture->format, texture->width);
    desc.Height = DxTexPad(texture->format, texture->height);
    desc.Depth = DxTexPad(texture->format, texture->depth);
    desc.MipLevels = texture->mipCount;
    // A typeless resource can be viewed in several formats of one family, which
    // CreateSecondaryView3D relies on.
    desc.Format = static_cast<dxgi::DXGI_FORMAT>((texture->flags & kDxTexTypeless) != 0
                                                     ? DxPixelToTypeless(texture->format)
                                                     : DxPixelToDxgi(texture->format));
    DxTexUsage(texture, &desc.Usage, &desc.CPUAccessFlags, &desc.BindFlags);
    const void* data = subresources != nullptr ? subresources[0] : nullptr;
    d3d11::D3D11_SUBRESOURCE_DATA record{};
    if (data != nullptr) {
        // One record for the top level: the texture has that one level.
        const uint32_t row = DxPixelBytesPerElement(texture->format) * texture->width;
        record = {data, row, row * texture->height};
        desc.MipLevels = 1;
    }
    d3d11::ID3D11Device* device = DxGetDevice();
    ScopedHeap outside(nullptr);
    d3d11::ID3D11Texture3D* made = nullptr;
    const dxgi::HRESULT result = device != nullptr ? device->CreateTexture3D(&desc, data != nullptr ? &record : nullptr, &made)
                                                   : dxgi::DXGI_ERROR_DEVICE_REMOVED;
    if (DxCheckResult(result, "CreateTexture3D failed") || made == nullptr) {
        texture->format = kPixelNone;
        DxTexSetReady(texture);
        return false;
    }
    texture->resource = made;
    // The CPU copy is made only once the resource exists, so a failed creation leaves none behind.
    DxTexAllocCpuCopy(texture, data, copyLength);
    if (DxTexViewsDue(texture, desc.Usage)) {
        d3d11::D3D11_TEXTURE3D_DESC made3d{};
        made->GetDesc(&made3d);
        d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        // The view is given the typed format even when the resource is typeless, since a shader
        // cannot sample a typeless view.
        view.Format = static_cast<dxgi::DXGI_FORMAT>(DxPixelToDxgi(texture->format));
        view.ViewDimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE3D;
        view.Texture3D.MostDetailedMip = 0;
        view.Texture3D.MipLevels = made3d.MipLevels;
        DxCheckResult(device->CreateShaderResourceView(made, &view, &texture->srv),
                      "Failed to create a SRV for a 3D Texture");
        if ((texture->flags & kDxTexUnorderedAccess) != 0) {
            d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
            uav.Format = view.Format;
            uav.ViewDimension = d3d11::D3D11_UAV_DIMENSION_TEXTURE3D;
            uav.Texture3D.MipSlice = 0;
            uav.Texture3D.FirstWSlice = 0;
            // The view spans every depth slice of the top level.
            uav.Texture3D.WSize = desc.Depth;
            DxCheckResult(device->CreateUnorderedAccessView(made, &uav, &texture->uav),
                          "Failed to create a UAV for a 3D Texture");
        }
    }
    DxTexCount(2, texture->counterClass, 1, texture->platformSize);
    DxTexSetReady(texture);
    return true;
}

// Like Create3D, this creates on the calling thread and counts only on success; like Create2D, it
// accepts arrays and mips.
bool DxTexture::Create1D(DxTexture* texture, const void* const* subresources, uint32_t copyLength, void* memory,
                         uint64_t memoryLength) {
    if (!DxTexBegin(texture, memory, memoryLength, "DxTexture::Create1D")) return false;
    if (subresources != nullptr && subresources[0] == nullptr) subresources = nullptr;
    const uint32_t slices = DxAtLeastOne(texture->arraySize);
    const uint32_t mips = DxAtLeastOne(texture->mipCount);
    if (subresources != nullptr && static_cast<uint64_t>(slices) * mips > kDxMaxSubresources) {
        tb::DebugPrintf("DxTexture::Create1D: %u slices of %u mips are more than %u subresources\n", slices, mips,
                        kDxMaxSubresources);
        return false;
    }
    d3d11::D3D11_TEXTURE1D_DESC desc{};
    desc.Width = DxTexPad(texture->format, texture->width);
    desc.MipLevels = texture->mipCount;
    desc.ArraySize = slices;
    desc.Format = static_cast<dxgi::DXGI_FORMAT>(DxPixelToDxgi(texture->format));
    DxTexUsage(texture, &desc.Usage, &desc.CPUAccessFlags, &desc.BindFlags);
    DxTexRecords storage;
    d3d11::D3D11_SUBRESOURCE_DATA* records = subresources != nullptr ? storage.Take(slices * mips) : nullptr;
    if (records != nullptr) {
        const uint32_t count = DxTexSubresources(texture, subresources, slices, mips, desc.Width, 1, records);
        // A 1D texture has rows only, so the slice pitch that the shared helper filled in is
        // cleared.
        for (uint32_t i = 0; i < count; ++i) records[i].SysMemSlicePitch = 0;
        if (DxTexAnyNull(subresources, count)) records = nullptr;
    }
    d3d11::ID3D11Device* device = DxGetDevice();
    ScopedHeap outside(nullptr);
    d3d11::ID3D11Texture1D* made = nullptr;
    const dxgi::HRESULT result =
        device != nullptr ? device->CreateTexture1D(&desc, records, &made) : dxgi::DXGI_ERROR_DEVICE_REMOVED;
    if (DxCheckResult(result, "CreateTexture1D failed") || made == nullptr) {
        texture->format = kPixelNone;
        DxTexSetReady(texture);
        return false;
    }
    texture->resource = made;
    DxTexAllocCpuCopy(texture, subresources != nullptr ? subresources[0] : nullptr, copyLength);
    if (DxTexViewsDue(texture, desc.Usage)) {
        DxCheckResult(device->CreateShaderResourceView(made, nullptr, &texture->srv),
                      "Failed to create SRV for 1D Texture");
        if ((texture->flags & kDxTexUnorderedAccess) != 0) {
            d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
            uav.Format = dxgi::DXGI_FORMAT_UNKNOWN;
            uav.ViewDimension = d3d11::D3D11_UAV_DIMENSION_TEXTURE1D;
            uav.Texture1D.MipSlice = 0;
            DxCheckResult(device->CreateUnorderedAccessView(made, &uav, &texture->uav),
                          "Failed to create UAV for 1D Texture");
        }
    }
    DxTexCount(0, texture->counterClass, 1, texture->platformSize);
    DxTexSetReady(texture);
    return true;
}

void DxTexture::Release(DxTexture* texture) {
    if (texture == nullptr) return;
    // A queued texture is written by the queue's thread until it is ready.
    DxResourceQueue& queue = DxGetResourceQueue();
    while (texture->dimension <= 2 && texture->platformSize != 0 && IsReady(texture) == 0 && queue.Running())
        usleep(1000);
    // A failed or abandoned creation has a null resource and either took its count back or never
    // added one, so nothing is subtracted twice. Views made by CreateSliceMipView and
    // CreateSecondaryView3D hold no resource and are not counted either.
    if (texture->dimension <= 2 && texture->resource != nullptr)
        DxTexCount(texture->dimension, texture->counterClass, -1, texture->platformSize);
    // The objects go to the release queue rather than being freed here. The fields are cleared
    // afterwards, so a second Release finds only nulls.
    DxReleaseQueue& release = DxGetReleaseQueue();
    release.Free(texture->cpuCopy);
    if (texture->dimension <= 2) release.Release(texture->resource);
    release.Release(texture->srv);
    release.Release(texture->uav);
    DxTexClear(texture);
    texture->memory = nullptr;
    texture->memoryLength = 0;
    texture->counterClass = 0;
    texture->platformSize = 0;
}

void DxTexture::InitFromRenderTarget(DxTexture* texture, const DxRenderTarget* target) {
    // Clears just the members laid out before resource; that one and those after it keep their
    // values. Moving a member across resource in the struct changes whether it is reset here.
    std::memset(texture, 0, offsetof(DxTexture, resource));
    texture->dimension = 1;
    texture->format = target->format;
    texture->width = static_cast<uint16_t>(target->width);
    texture->height = static_cast<uint16_t>(target->height);
    texture->usage = (target->flags & kDxRtReadBack) != 0 ? kDxTexUsageReadBack : kDxTexUsageGpu;
    texture->arraySize = 1;
    texture->mipCount = 1;
}

// Shares the target's objects: no reference is taken here, and the pointers held before are
// overwritten without a release. The unordered-access flag is only added, so it survives a later
// rebind to a target without such a view.
void DxTexture::RebindViews(DxTexture* texture, const DxRenderTarget* target) {
    if (target->uav != nullptr) texture->flags |= kDxTexUnorderedAccess;
    texture->resource = target->texture;
    texture->srv = target->srv;
    texture->uav = target->uav;
    DxTexSetReady(texture);
}

void DxTexture::WrapExisting(DxTexture* texture, const DxRenderTarget* target) {
    InitFromRenderTarget(texture, target);
    RebindViews(texture, target);
}

void DxTexture::WrapRenderTargetRw(DxTexture* texture, const DxRenderTarget* target) {
    WrapExisting(texture, target);
    // Sets the flag even when the target has no unordered-access view, in which case RebindViews
    // left it alone.
    texture->flags |= kDxTexUnorderedAccess;
}

// The caller fills in the view's size first: a zero width or height returns before anything is
// touched. True does not prove that a view exists; with no 2D source resource or no device the
// view is left cleared and not ready.
bool DxTexture::CreateSliceMipView(DxTexture* view, const DxTexture* source, uint32_t, uint32_t mip) {
    if (view->width == 0 || view->height == 0) return true;
    DxTexClear(view);
    if (source->resource == nullptr || source->dimension != 1) return true;
    auto* resource = static_cast<d3d11::ID3D11Texture2D*>(source->resource);
    d3d11::D3D11_TEXTURE2D_DESC desc{};
    resource->GetDesc(&desc);
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return true;
    ScopedHeap outside(nullptr);
    d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = desc.Format;
    srv.ViewDimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE2D;
    // The first level and a count of 1 limit the view to this mip, which a shader then addresses
    // as level 0.
    srv.Texture2D.MostDetailedMip = mip;
    srv.Texture2D.MipLevels = 1;
    DxCheckResult(device->CreateShaderResourceView(resource, &srv, &view->srv),
                  "Could not create SRV for Texture2DSliceMip");
    if ((source->usage == kDxTexUsageGpu || source->usage == kDxTexUsageCpuWrite) &&
        (source->flags & kDxTexUnorderedAccess) != 0) {
        d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
        uav.Format = dxgi::DXGI_FORMAT_UNKNOWN;
        uav.ViewDimension = d3d11::D3D11_UAV_DIMENSION_TEXTURE2D;
        uav.Texture2D.MipSlice = mip;
        DxCheckResult(device->CreateUnorderedAccessView(resource, &uav, &view->uav),
                      "Could not create UAV for Texture2DSliceMip");
    }
    DxTexSetReady(view);
    return true;
}

// Gives a 3D texture a second set of views in the format of `view`. A source created typeless as
// kPixelRGBA8 has DXGI format 27, so it can be viewed here as kPixelRGBA8Srgb, format 29. As with
// CreateSliceMipView, the early exits return true without a view.
bool DxTexture::CreateSecondaryView3D(DxTexture* view, const DxTexture* source) {
    if (view->width == 0 || view->height == 0) return true;
    DxTexClear(view);
    if (source->resource == nullptr || source->dimension != 2) return true;
    auto* resource = static_cast<d3d11::ID3D11Texture3D*>(source->resource);
    d3d11::D3D11_TEXTURE3D_DESC desc{};
    resource->GetDesc(&desc);
    if (source->usage != kDxTexUsageGpu && desc.Usage != d3d11::D3D11_USAGE_DYNAMIC) return true;
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return true;
    ScopedHeap outside(nullptr);
    const auto format = static_cast<dxgi::DXGI_FORMAT>(DxPixelToDxgi(view->format));
    if (source->srv != nullptr) {
        d3d11::D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
        // Copying the source's own description keeps its dimension and mip range, so only the
        // format differs.
        source->srv->GetDesc(&srv);
        srv.Format = format;
        DxCheckResult(device->CreateShaderResourceView(resource, &srv, &view->srv),
                      "Could not create SRV for Texture3DSecondaryView");
    }
    // Both textures must ask for unordered access, and the source must really have such a view to
    // copy the description from.
    if ((source->flags & kDxTexUnorderedAccess) != 0 && (view->flags & kDxTexUnorderedAccess) != 0 &&
        source->uav != nullptr) {
        d3d11::D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
        source->uav->GetDesc(&uav);
        uav.Format = format;
        DxCheckResult(device->CreateUnorderedAccessView(resource, &uav, &view->uav),
                      "Could not create UAV for Texture3DSecondaryView");
    }
    DxTexSetReady(view);
    return true;
}

uint8_t DxTexture::IsReady(const DxTexture* texture) {
    // atomic_ref needs a non-const object, hence the cast; the load does not change the texture.
    return std::atomic_ref<uint8_t>(const_cast<DxTexture*>(texture)->ready).load(std::memory_order_acquire);
}

void DxTexture_CreateQueued(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC& desc,
                            const d3d11::D3D11_SUBRESOURCE_DATA* subresources, uint32_t) {
    // The result can be dropped because a failure is recorded in the texture itself, as format
    // kPixelNone with ready set.
    DxTexture::CreateResource2D(texture, desc, subresources);
}

// Undoes the live and pending counts that Create2D added before the push. Setting ready ends a
// wait in Release, and the null resource keeps Release from subtracting the live count again.
void DxTexture_AbandonQueued(DxTexture* texture) {
    DxTexCount(1, texture->counterClass, -1, texture->platformSize);
    DxTexCountPending(-1, texture->platformSize);
    DxTexSetReady(texture);
}

// Each number is loaded on its own, so while other threads create or release textures the counts
// and byte totals may not match each other exactly.
DxTextureCounters DxTexture_Counters() {
    DxTextureCounters out{};
    for (int d = 0; d < 3; ++d)
        for (int c = 0; c < 2; ++c) {
            out.count[d][c] = g_dxTexCounters.count[d][c].load(std::memory_order_relaxed);
            out.bytes[d][c] = g_dxTexCounters.bytes[d][c].load(std::memory_order_relaxed);
        }
    out.pendingCount = g_dxTexCounters.pendingCount.load(std::memory_order_relaxed);
    out.pendingBytes = g_dxTexCounters.pendingBytes.load(std::memory_order_relaxed);
    return out;
}

uint64_t DxTexture_VideoMemoryBytes() {
    // Reads a single cell: the bytes of 3D textures in counter class 0.
    return g_dxTexCounters.bytes[2][0].load(std::memory_order_relaxed);
}
