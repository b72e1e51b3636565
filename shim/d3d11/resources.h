// Resources and views of the headless device. A resource keeps its bytes in system memory, one
// block per resource: buffers as ByteWidth bytes, textures as their subresources (mip + slice x
// mips) one after the other, each with linear rows (4x4 blocks count as one row of elements for
// block-compressed formats). A view holds an internal reference on its resource.
#pragma once

#include "shim/d3d11/d3d11_types.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

namespace d3d11 {

class ID3D11Device;

class ID3D11DeviceChild : public LayerObject {
public:
    static constexpr IID kIid{0x1841e5c8, 0x16b0, 0x489b, {0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae}};

    /// The device that made the object, with a reference for the caller.
    void GetDevice(ID3D11Device** device);
    ID3D11Device* Device() const;

protected:
    /// `holdDevice` false: the device keeps this object instead (its immediate context).
    ID3D11DeviceChild(ObjectKind kind, ID3D11Device* device, bool holdDevice = true);
    void* FindInterface(REFIID riid) override;
};

/// One subresource's place in its resource's bytes.
struct SubresourceLayout {
    size_t offset;
    UINT width; // texels (bytes for buffers)
    UINT height;
    UINT depth;
    UINT rowPitch;   // bytes of one row of elements or blocks
    UINT depthPitch; // bytes of one depth slice
    UINT rows;       // rows of elements or blocks
    size_t size;     // depthPitch x depth
};

/// Everything a resource was made with, whatever its dimension.
struct ResourceShape {
    D3D11_RESOURCE_DIMENSION dimension;
    UINT width; // ByteWidth for buffers
    UINT height;
    UINT depth;
    UINT mipLevels;
    UINT arraySize;
    DXGI_FORMAT format;
    UINT sampleCount;
    UINT sampleQuality;
    D3D11_USAGE usage;
    UINT bindFlags;
    UINT cpuAccessFlags;
    UINT miscFlags;
    UINT structureByteStride;
};

class ID3D11Resource : public ID3D11DeviceChild {
public:
    static constexpr IID kIid{0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};

    void GetType(D3D11_RESOURCE_DIMENSION* dimension);

    // Layer access (tests read and write a resource's bytes here) ----------------------------
    const ResourceShape& Shape() const { return shape_; }
    UINT SubresourceCount() const { return static_cast<UINT>(layouts_.size()); }
    /// Null past the last subresource.
    // Inline: samplers ask for a mip's layout on every read.
    const SubresourceLayout* Layout(UINT subresource) const {
        return subresource < layouts_.size() ? &layouts_[subresource] : nullptr;
    }
    /// Writable bytes: every writable access forgets the resource's known fill (below).
    uint8_t* Bytes() {
        ForgetFill();
        return storage_.get();
    }
    const uint8_t* Bytes() const { return storage_.get(); }
    size_t ByteSize() const { return size_; }
    /// The bytes of a subresource (null past the last).
    uint8_t* SubresourceBytes(UINT subresource);
    /// True when a clear of the whole resource last wrote every element as `element` (`bytes`
    /// long) and nothing could have written it since: a clear with the same element would
    /// change nothing. A frame's clears of targets nothing drew into cost nothing then.
    bool IsFilledWith(const uint8_t* element, UINT bytes) const;
    /// After a clear of the whole resource; ignored while a subresource is mapped.
    void SetFilledWith(const uint8_t* element, UINT bytes);
    // Stored only when known: the raster threads take writable bytes of one target at once, and a
    // store by each would move the line between them on every access.
    void ForgetFill() {
        if (fillBytes_.load(std::memory_order_relaxed) != 0) fillBytes_.store(0, std::memory_order_relaxed);
    }
    /// Where element (x, y, z) of a subresource starts (the block holding it for compressed
    /// formats; the byte x for buffers). The caller keeps the coordinates inside the layout.
    uint8_t* ElementAt(UINT subresource, UINT x, UINT y, UINT z);
    /// The same for reading: a read keeps the known fill.
    const uint8_t* ElementAt(UINT subresource, UINT x, UINT y, UINT z) const;
    /// The element every element holds (see IsFilledWith) into `element`; 0 when not known.
    UINT KnownFill(uint8_t element[16]) const;

    /// The minimum LOD that SetResourceMinLOD stored.
    float MinLod() const { return minLod_.load(std::memory_order_relaxed); }
    void SetMinLod(float lod) { minLod_.store(lod, std::memory_order_relaxed); }
    /// The map type a subresource is mapped with, 0 when not mapped.
    UINT MappedType(UINT subresource) const;
    void SetMappedType(UINT subresource, UINT type);
    /// Exchanges the bytes of two resources of the same shape (the swap chain's flip); their
    /// known fills go with the bytes unless either is mapped.
    void SwapBytes(ID3D11Resource& other);

    void Describe(char* text, size_t capacity) const override;

protected:
    ID3D11Resource(ObjectKind kind, ID3D11Device* device, const ResourceShape& shape);
    ~ID3D11Resource() override;
    void* FindInterface(REFIID riid) override;

private:
    friend class ResourceFactory;
    ResourceShape shape_;
    struct FreeBytes {
        FreeBytes() noexcept : mappedBytes(0) {}
        explicit FreeBytes(size_t mapped) noexcept : mappedBytes(mapped) {}
        size_t mappedBytes; // buffers of anonymous memory: their mapped length
        void operator()(uint8_t* bytes) const;
    };
    std::vector<SubresourceLayout> layouts_;
    std::unique_ptr<uint8_t, FreeBytes> storage_;
    size_t size_ = 0;
    std::unique_ptr<std::atomic<UINT>[]> mapped_;
    std::atomic<float> minLod_{0.0f};
    std::atomic<UINT> fillBytes_{0}; // 0: the contents are not known
    uint8_t fill_[16] = {};
};

class ID3D11Buffer : public ID3D11Resource {
public:
    static constexpr IID kIid{0x48570b85, 0xd1ee, 0x4fcd, {0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37}};
    void GetDesc(D3D11_BUFFER_DESC* desc);

private:
    friend class ResourceFactory;
    using ID3D11Resource::ID3D11Resource;
    void* FindInterface(REFIID riid) override;
};

class ID3D11Texture1D : public ID3D11Resource {
public:
    static constexpr IID kIid{0xf8fb5c27, 0xc6b3, 0x4f75, {0xa4, 0xc8, 0x43, 0x9a, 0xf2, 0xef, 0x56, 0x4c}};
    void GetDesc(D3D11_TEXTURE1D_DESC* desc);

private:
    friend class ResourceFactory;
    using ID3D11Resource::ID3D11Resource;
    void* FindInterface(REFIID riid) override;
};

class ID3D11Texture2D : public ID3D11Resource {
public:
    static constexpr IID kIid{0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
    void GetDesc(D3D11_TEXTURE2D_DESC* desc);

private:
    friend class ResourceFactory;
    using ID3D11Resource::ID3D11Resource;
    void* FindInterface(REFIID riid) override;
};

class ID3D11Texture3D : public ID3D11Resource {
public:
    static constexpr IID kIid{0x037e866e, 0xf56d, 0x4357, {0xa8, 0xaf, 0x9d, 0xab, 0xbe, 0x6e, 0x25, 0x0e}};
    void GetDesc(D3D11_TEXTURE3D_DESC* desc);

private:
    friend class ResourceFactory;
    using ID3D11Resource::ID3D11Resource;
    void* FindInterface(REFIID riid) override;
};

/// The part of a resource a view sees. Buffers: elements [firstElement, +numElements) of
/// elementBytes each. Textures: mips [firstMip, +mipCount) of slices [firstSlice, +sliceCount),
/// and for 3D textures depth slices [firstW, +wSize) of its mip.
struct ViewRange {
    UINT firstMip;
    UINT mipCount;
    UINT firstSlice;
    UINT sliceCount;
    UINT firstW;
    UINT wSize;
    UINT firstElement;
    UINT numElements;
    UINT elementBytes;
};

class ID3D11View : public ID3D11DeviceChild {
public:
    static constexpr IID kIid{0x839d1216, 0xbb2e, 0x412b, {0xb7, 0xf4, 0xa9, 0xdb, 0xeb, 0xe0, 0x8e, 0xd1}};

    /// The viewed resource, with a reference for the caller.
    void GetResource(ID3D11Resource** resource);

    ID3D11Resource* Resource() const { return resource_; }
    DXGI_FORMAT Format() const { return format_; }
    const ViewRange& Range() const { return range_; }
    /// True when the two views see a common subresource of one resource.
    bool Overlaps(const ID3D11View& other) const;

protected:
    ID3D11View(ObjectKind kind, ID3D11Device* device, ID3D11Resource* resource, DXGI_FORMAT format,
               const ViewRange& range);
    ~ID3D11View() override;
    void* FindInterface(REFIID riid) override;

private:
    ID3D11Resource* resource_;
    DXGI_FORMAT format_;
    ViewRange range_;
};

class ID3D11ShaderResourceView : public ID3D11View {
public:
    static constexpr IID kIid{0xb0e06fe0, 0x8192, 0x4e1a, {0xb1, 0xca, 0x36, 0xd7, 0x41, 0x47, 0x10, 0xb2}};
    void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc);
    const D3D11_SHADER_RESOURCE_VIEW_DESC& Desc() const { return desc_; }

private:
    friend class ViewFactory;
    ID3D11ShaderResourceView(ID3D11Device* device, ID3D11Resource* resource,
                             const D3D11_SHADER_RESOURCE_VIEW_DESC& desc, const ViewRange& range);
    void* FindInterface(REFIID riid) override;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
};

class ID3D11UnorderedAccessView : public ID3D11View {
public:
    static constexpr IID kIid{0x28acf509, 0x7f5c, 0x48f6, {0x86, 0x11, 0xf3, 0x16, 0x01, 0x0a, 0x63, 0x80}};
    void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc);

    /// The hidden counter of append, consume and counter buffer views.
    bool HasCounter() const;
    UINT StructureCount() const { return counter_.load(std::memory_order_relaxed); }
    void SetStructureCount(UINT count) { counter_.store(count, std::memory_order_relaxed); }

private:
    friend class ViewFactory;
    ID3D11UnorderedAccessView(ID3D11Device* device, ID3D11Resource* resource,
                              const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc, const ViewRange& range);
    void* FindInterface(REFIID riid) override;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc_;
    std::atomic<UINT> counter_{0};
};

class ID3D11RenderTargetView : public ID3D11View {
public:
    static constexpr IID kIid{0xdfdba067, 0x0b8d, 0x4865, {0x87, 0x5b, 0xd7, 0xb4, 0x51, 0x6c, 0xc1, 0x64}};
    void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc);

private:
    friend class ViewFactory;
    ID3D11RenderTargetView(ID3D11Device* device, ID3D11Resource* resource,
                           const D3D11_RENDER_TARGET_VIEW_DESC& desc, const ViewRange& range);
    void* FindInterface(REFIID riid) override;
    D3D11_RENDER_TARGET_VIEW_DESC desc_;
};

class ID3D11DepthStencilView : public ID3D11View {
public:
    static constexpr IID kIid{0x9fdac92a, 0x1876, 0x48c3, {0xaf, 0xad, 0x25, 0xb9, 0x4f, 0x84, 0xa9, 0xb6}};
    void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc);
    UINT Flags() const { return desc_.Flags; }

private:
    friend class ViewFactory;
    ID3D11DepthStencilView(ID3D11Device* device, ID3D11Resource* resource,
                           const D3D11_DEPTH_STENCIL_VIEW_DESC& desc, const ViewRange& range);
    void* FindInterface(REFIID riid) override;
    D3D11_DEPTH_STENCIL_VIEW_DESC desc_;
};

/// The size of mip `mip` of an extent, at least 1.
constexpr UINT MipExtent(UINT extent, UINT mip) {
    return mip >= 32 || (extent >> mip) == 0 ? 1 : extent >> mip;
}

/// Levels of a full mip chain for the largest extent.
UINT FullMipCount(UINT largestExtent);

} // namespace d3d11
