/*
 * Makes resources and views and gives access to their bytes. ResourceFactory::Make lays out the
 * subresources, charges the device for the total, allocates zeroed storage and hands both to a new
 * resource, whose destructor refunds the charge. Each resource also remembers whether one repeated
 * element fills it, and the writable accessors here drop that knowledge before giving out a
 * pointer. Views keep their resource alive with an internal reference and carry an already worked
 * out range. Interface lookups climb the class chain from the most derived type to
 * ID3D11DeviceChild.
 */
#include "shim/d3d11/resources.h"

#include "shim/d3d11/detail/factories.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/format_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace d3d11 {

// Halves until 1 is reached: 1920 goes 960, 480, 240, 120, 60, 30, 15, 7, 3, 1, which makes 11
// levels. An extent of 0 gives 1.
UINT FullMipCount(UINT largestExtent) {
    UINT levels = 1;
    while (largestExtent > 1) {
        largestExtent >>= 1;
        ++levels;
    }
    return levels;
}

// Device children ---------------------------------------------------------------------------

ID3D11DeviceChild::ID3D11DeviceChild(ObjectKind kind, ID3D11Device* device, bool holdDevice)
    : LayerObject(kind, device, holdDevice) {}

void ID3D11DeviceChild::GetDevice(ID3D11Device** device) {
    if (device != nullptr) HandOut(Device(), device);
}

// The downcast holds because the constructor accepts only an ID3D11Device as owner.
ID3D11Device* ID3D11DeviceChild::Device() const {
    return static_cast<ID3D11Device*>(Owner());
}

// End of the lookup chain: the derived classes test their own kIid and then defer to their base,
// so an identifier none of them knows comes out as null here.
void* ID3D11DeviceChild::FindInterface(REFIID riid) {
    return riid == ID3D11DeviceChild::kIid ? this : nullptr;
}

// Resources ---------------------------------------------------------------------------------

ID3D11Resource::ID3D11Resource(ObjectKind kind, ID3D11Device* device, const ResourceShape& shape)
    : ID3D11DeviceChild(kind, device), shape_(shape) {}

ID3D11Resource::~ID3D11Resource() {
    // Storage is set only after Make has charged the device, so its presence tells that there is a
    // charge of size_ to give back.
    if (storage_ != nullptr) Device()->RefundMemory(size_);
}

void* ID3D11Resource::FindInterface(REFIID riid) {
    return riid == ID3D11Resource::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

void ID3D11Resource::GetType(D3D11_RESOURCE_DIMENSION* dimension) {
    if (dimension != nullptr) *dimension = shape_.dimension;
}

uint8_t* ID3D11Resource::SubresourceBytes(UINT subresource) {
    // The caller may write through the pointer at any later time, so the known fill has to go
    // before it is handed out, even if nothing is written.
    ForgetFill();
    const SubresourceLayout* layout = Layout(subresource);
    return layout != nullptr ? storage_.get() + layout->offset : nullptr;
}

uint8_t* ID3D11Resource::ElementAt(UINT subresource, UINT x, UINT y, UINT z) {
    ForgetFill();
    // The pointer to const selects the read-only overload, which does the arithmetic; calling
    // through this would recurse. Casting const away is valid because the storage itself is not
    // const.
    const ID3D11Resource* readOnly = this;
    return const_cast<uint8_t*>(readOnly->ElementAt(subresource, x, y, z));
}

const uint8_t* ID3D11Resource::ElementAt(UINT subresource, UINT x, UINT y, UINT z) const {
    const SubresourceLayout* layout = Layout(subresource);
    if (layout == nullptr) return nullptr;
    // Buffers have a single subresource at offset 0, so x is a byte offset and y and z are
    // ignored.
    if (shape_.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return storage_.get() + x;
    const FormatInfo& info = GetFormatInfo(shape_.format);
    // Uncompressed formats count as blocks of 1, which also keeps a blockSize of 0 from dividing
    // by zero. With a blockSize of 4 and 8 bytes per block, texel (10, 5) lies in block (2, 1), at
    // one rowPitch plus 16 bytes.
    const UINT block = info.blockSize > 1 ? info.blockSize : 1;
    return storage_.get() + layout->offset + static_cast<size_t>(z) * layout->depthPitch +
           static_cast<size_t>(y / block) * layout->rowPitch + static_cast<size_t>(x / block) * info.bytes;
}

UINT ID3D11Resource::MappedType(UINT subresource) const {
    // mapped_ has one entry per layout, so the layout count is its bound; past the end reads as
    // not mapped. Relaxed order makes the value itself atomic but orders no access to the mapped
    // bytes.
    return subresource < layouts_.size() ? mapped_[subresource].load(std::memory_order_relaxed) : 0;
}

void ID3D11Resource::SetMappedType(UINT subresource, UINT type) {
    if (subresource < layouts_.size()) mapped_[subresource].store(type, std::memory_order_relaxed);
}

void ID3D11Resource::SwapBytes(ID3D11Resource& other) {
    // A flip of two cleared buffers leaves both as they were: their next clears stay free.
    bool mapped = false;
    for (const ID3D11Resource* resource :
         {static_cast<const ID3D11Resource*>(this), static_cast<const ID3D11Resource*>(&other)})
        for (UINT i = 0; i < resource->SubresourceCount(); ++i)
            mapped = mapped || resource->MappedType(i) != 0;
    uint8_t mine[16], theirs[16];
    // Both fills are copied out before ForgetFill erases them. A map on either side turns both
    // counts into 0, so neither resource claims a fill afterwards.
    const UINT myBytes = mapped ? 0 : KnownFill(mine);
    const UINT theirBytes = mapped ? 0 : other.KnownFill(theirs);
    ForgetFill();
    other.ForgetFill();
    // Swapping the unique_ptrs swaps their deleters too, so each block is still freed the way it
    // was allocated. size_ and layouts_ stay put, which is why the two shapes must match.
    std::swap(storage_, other.storage_);
    if (theirBytes != 0) SetFilledWith(theirs, theirBytes);
    if (myBytes != 0) other.SetFilledWith(mine, myBytes);
}

UINT ID3D11Resource::KnownFill(uint8_t element[16]) const {
    const UINT bytes = fillBytes_.load(std::memory_order_relaxed);
    if (bytes != 0) std::memcpy(element, fill_, bytes);
    return bytes;
}

bool ID3D11Resource::IsFilledWith(const uint8_t* element, UINT bytes) const {
    // The lengths must agree before the bytes are compared, so a 4-byte element never matches an
    // 8-byte fill with the same start. It also bounds memcmp, as a stored length is at most 16.
    return bytes != 0 && fillBytes_.load(std::memory_order_relaxed) == bytes &&
           std::memcmp(fill_, element, bytes) == 0;
}

void ID3D11Resource::SetFilledWith(const uint8_t* element, UINT bytes) {
    // Forgetting comes first so that each early return leaves the contents unknown and no older
    // fill survives.
    ForgetFill();
    if (bytes == 0 || bytes > sizeof fill_) return;
    // Mapped bytes may be written through the map's pointer at any time.
    for (UINT i = 0; i < layouts_.size(); ++i)
        if (MappedType(i) != 0) return;
    std::memcpy(fill_, element, bytes);
    fillBytes_.store(bytes, std::memory_order_relaxed);
}

void ID3D11Resource::Describe(char* text, size_t capacity) const {
    // snprintf cuts the text to fit the capacity and still terminates it when the capacity is not
    // 0.
    std::snprintf(text, capacity, "%s %ux%ux%u format %u mips %u slices %u usage %u bind 0x%x",
                  dxgi::ObjectKindName(Kind()), shape_.width, shape_.height, shape_.depth, shape_.format,
                  shape_.mipLevels, shape_.arraySize, shape_.usage, shape_.bindFlags);
}

void ID3D11Buffer::GetDesc(D3D11_BUFFER_DESC* desc) {
    if (desc == nullptr) return;
    const ResourceShape& shape = Shape();
    *desc = {shape.width,          shape.usage,     shape.bindFlags,
             shape.cpuAccessFlags, shape.miscFlags, shape.structureByteStride};
}

void* ID3D11Buffer::FindInterface(REFIID riid) {
    return riid == ID3D11Buffer::kIid ? this : ID3D11Resource::FindInterface(riid);
}

void ID3D11Texture1D::GetDesc(D3D11_TEXTURE1D_DESC* desc) {
    if (desc == nullptr) return;
    const ResourceShape& shape = Shape();
    *desc = {shape.width, shape.mipLevels, shape.arraySize,      shape.format,
             shape.usage, shape.bindFlags, shape.cpuAccessFlags, shape.miscFlags};
}

void* ID3D11Texture1D::FindInterface(REFIID riid) {
    return riid == ID3D11Texture1D::kIid ? this : ID3D11Resource::FindInterface(riid);
}

void ID3D11Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
    if (desc == nullptr) return;
    const ResourceShape& shape = Shape();
    *desc = {shape.width,     shape.height,    shape.mipLevels,
             shape.arraySize, shape.format,    {shape.sampleCount, shape.sampleQuality},
             shape.usage,     shape.bindFlags, shape.cpuAccessFlags,
             shape.miscFlags};
}

void* ID3D11Texture2D::FindInterface(REFIID riid) {
    return riid == ID3D11Texture2D::kIid ? this : ID3D11Resource::FindInterface(riid);
}

void ID3D11Texture3D::GetDesc(D3D11_TEXTURE3D_DESC* desc) {
    if (desc == nullptr) return;
    const ResourceShape& shape = Shape();
    *desc = {shape.width, shape.height,    shape.depth,          shape.mipLevels, shape.format,
             shape.usage, shape.bindFlags, shape.cpuAccessFlags, shape.miscFlags};
}

void* ID3D11Texture3D::FindInterface(REFIID riid) {
    return riid == ID3D11Texture3D::kIid ? this : ID3D11Resource::FindInterface(riid);
}

// Places subresources slice by slice with the mips inside, so index mip + slice * mipLevels finds
// them. The shape needs its final mip count: with mipLevels 0 a texture gets no subresources and a
// total of 0.
std::vector<SubresourceLayout> ResourceFactory::Layouts(const ResourceShape& shape, size_t* total) {
    std::vector<SubresourceLayout> layouts;
    size_t offset = 0;
    if (shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        // A buffer is one row of width bytes, so both pitches and the size equal its width. Its
        // total is not padded.
        layouts.push_back({0, shape.width, 1, 1, shape.width, shape.width, 1, shape.width});
        *total = shape.width;
        return layouts;
    }
    layouts.reserve(static_cast<size_t>(shape.mipLevels) * shape.arraySize);
    for (UINT slice = 0; slice < shape.arraySize; ++slice) {
        for (UINT mip = 0; mip < shape.mipLevels; ++mip) {
            SubresourceLayout layout{};
            layout.offset = offset;
            layout.width = MipExtent(shape.width, mip);
            layout.height = MipExtent(shape.height, mip);
            layout.depth = MipExtent(shape.depth, mip);
            layout.rowPitch = FormatRowBytes(shape.format, layout.width);
            layout.rows = FormatRowCount(shape.format, layout.height);
            layout.depthPitch = layout.rowPitch * layout.rows;
            // Widened before the multiplication, so a deep volume's size is not cut to 32 bits.
            layout.size = static_cast<size_t>(layout.depthPitch) * layout.depth;
            // Starts the next subresource on a multiple of 16: a size of 100 advances the offset
            // by 112, a size of 64 by exactly 64. layout.size stays unpadded, while the total
            // includes the padding.
            offset += (layout.size + 15) & ~size_t{15};
            layouts.push_back(layout);
        }
    }
    *total = offset;
    return layouts;
}

namespace {

// Zeroed storage for a resource. Large ones (full-size targets) take 2 MiB-aligned memory the
// kernel may back with huge pages, and are written once here: left to the first frame, every
// 4 KiB page faulted twice (read, then copy on write) from all the rasteriser's threads at once,
// which cost the first frame after a target was made seconds on a loaded machine.
uint8_t* ZeroedBytes(size_t total) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHugePage = size_t{2} << 20;
    if (total >= kHugePage) {
        // Rounds up to whole huge pages, so 3 MiB becomes 4 MiB. The mask works because kHugePage
        // is a power of two.
        const size_t rounded = (total + kHugePage - 1) & ~(kHugePage - 1);
        void* bytes = nullptr;
        if (posix_memalign(&bytes, kHugePage, rounded) != 0) return nullptr;
        // Comes before the memset because the first touch is what brings pages in. It is only a
        // hint, so its result is ignored and a refusal leaves ordinary pages.
        madvise(bytes, rounded, MADV_HUGEPAGE);
        // posix_memalign does not zero its memory. Only the requested bytes are cleared; the
        // rounded-up tail is left as it is.
        std::memset(bytes, 0, total);
        return static_cast<uint8_t*>(bytes);
    }
#endif
    // calloc may return null for a size of 0, which Make would take for a lack of memory, so at
    // least one byte is asked for.
    return static_cast<uint8_t*>(std::calloc(total == 0 ? 1 : total, 1));
}

// Buffers of 64 KiB and more: anonymous memory, zero and costing nothing until touched. A
// renderer reserves hundreds of MB of per-frame buffers that a frame mostly leaves untouched.
constexpr size_t kLazyBufferBytes = size_t{64} << 10;
// Rounds the length up to 4096-byte pages, so 65537 becomes 69632, and reports it through `mapped`
// because munmap needs it later. On failure the length is 0.
uint8_t* LazyZeroedBytes(size_t total, size_t* mapped) {
    *mapped = (total + 4095) & ~size_t{4095};
    void* bytes = mmap(nullptr, *mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, not null, so it is translated to the null that Make
    // tests for.
    if (bytes == MAP_FAILED) {
        *mapped = 0;
        return nullptr;
    }
    return static_cast<uint8_t*>(bytes);
}

} // namespace

void ID3D11Resource::FreeBytes::operator()(uint8_t* bytes) const {
    // The mapped length doubles as the record of the allocator: nonzero means mmap, 0 means calloc
    // or posix_memalign, both of which pair with free.
    if (mappedBytes != 0)
        munmap(bytes, mappedBytes);
    else
        std::free(bytes);
}

// Charges before allocating, so a request over the device's budget fails without touching memory.
// Until the resource owns the storage, a failure has to refund here; afterwards the destructor
// does it.
HRESULT ResourceFactory::Make(ID3D11Device* device, const ResourceShape& shape, ID3D11Resource** out) {
    *out = nullptr;
    size_t total = 0;
    std::vector<SubresourceLayout> layouts = Layouts(shape, &total);
    if (!device->ChargeMemory(total)) return E_OUTOFMEMORY;
    // Stays 0 unless the lazy path is taken, which makes the deleter choose free.
    size_t mapped = 0;
    uint8_t* bytes = shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER && total >= kLazyBufferBytes
                         ? LazyZeroedBytes(total, &mapped)
                         : ZeroedBytes(total);
    if (bytes == nullptr) {
        device->RefundMemory(total);
        return E_OUTOFMEMORY;
    }
    ID3D11Resource* resource = nullptr;
    switch (shape.dimension) {
    case D3D11_RESOURCE_DIMENSION_BUFFER:
        resource = new ID3D11Buffer(ObjectKind::kBuffer, device, shape);
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        resource = new ID3D11Texture1D(ObjectKind::kTexture1D, device, shape);
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        resource = new ID3D11Texture2D(ObjectKind::kTexture2D, device, shape);
        break;
    // Takes 3D textures and any other dimension value, so the shape has to be validated before it
    // gets here.
    default:
        resource = new ID3D11Texture3D(ObjectKind::kTexture3D, device, shape);
        break;
    }
    // Sized before the layouts are moved away, as the moved-from vector no longer gives the count.
    // make_unique zeroes the array, so each subresource starts unmapped.
    resource->mapped_ = std::make_unique<std::atomic<UINT>[]>(layouts.size());
    resource->layouts_ = std::move(layouts);
    resource->storage_ =
        std::unique_ptr<uint8_t, ID3D11Resource::FreeBytes>(bytes, ID3D11Resource::FreeBytes{mapped});
    // Must equal the amount charged above, since the destructor refunds exactly this.
    resource->size_ = total;
    *out = resource;
    return S_OK;
}

// Views -------------------------------------------------------------------------------------

ID3D11View::ID3D11View(ObjectKind kind, ID3D11Device* device, ID3D11Resource* resource, DXGI_FORMAT format,
                       const ViewRange& range)
    : ID3D11DeviceChild(kind, device), resource_(resource), format_(format), range_(range) {
    // Taken without a null check, so a view always needs a resource. The destructor drops this
    // same reference, which keeps resource_ valid for the view's whole life.
    resource_->AddInternalRef();
}

ID3D11View::~ID3D11View() {
    resource_->ReleaseInternalRef();
}

void ID3D11View::GetResource(ID3D11Resource** resource) {
    if (resource != nullptr) HandOut(resource_, resource);
}

void* ID3D11View::FindInterface(REFIID riid) {
    return riid == ID3D11View::kIid ? this : ID3D11DeviceChild::FindInterface(riid);
}

bool ID3D11View::Overlaps(const ID3D11View& other) const {
    if (resource_ != other.resource_) return false;
    // Element ranges are not compared, so two views of one buffer overlap even when their elements
    // are disjoint.
    if (resource_->Shape().dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return true;
    const ViewRange& a = range_;
    const ViewRange& b = other.range_;
    // Half-open ranges meet when each starts before the other ends: mips [0, 2) and [2, 3) fail on
    // 2 < 2. Counts must be resolved numbers, as an all-ones count would wrap the sum.
    const bool mips = a.firstMip < b.firstMip + b.mipCount && b.firstMip < a.firstMip + a.mipCount;
    const bool slices =
        a.firstSlice < b.firstSlice + b.sliceCount && b.firstSlice < a.firstSlice + a.sliceCount;
    // A shared subresource needs a common mip and a common slice. The depth range of 3D views is
    // not considered, so views of different depth slices in one mip overlap.
    return mips && slices;
}

ID3D11ShaderResourceView::ID3D11ShaderResourceView(ID3D11Device* device, ID3D11Resource* resource,
                                                   const D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                                                   const ViewRange& range)
    : ID3D11View(ObjectKind::kShaderResourceView, device, resource, desc.Format, range), desc_(desc) {}

void ID3D11ShaderResourceView::GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}

void* ID3D11ShaderResourceView::FindInterface(REFIID riid) {
    return riid == ID3D11ShaderResourceView::kIid ? this : ID3D11View::FindInterface(riid);
}

ID3D11UnorderedAccessView::ID3D11UnorderedAccessView(ID3D11Device* device, ID3D11Resource* resource,
                                                     const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                                                     const ViewRange& range)
    : ID3D11View(ObjectKind::kUnorderedAccessView, device, resource, desc.Format, range), desc_(desc) {}

void ID3D11UnorderedAccessView::GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}

bool ID3D11UnorderedAccessView::HasCounter() const {
    // The dimension is tested first because the Buffer part of the description has meaning only
    // for buffer views.
    return desc_.ViewDimension == D3D11_UAV_DIMENSION_BUFFER &&
           (desc_.Buffer.Flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) != 0;
}

void* ID3D11UnorderedAccessView::FindInterface(REFIID riid) {
    return riid == ID3D11UnorderedAccessView::kIid ? this : ID3D11View::FindInterface(riid);
}

ID3D11RenderTargetView::ID3D11RenderTargetView(ID3D11Device* device, ID3D11Resource* resource,
                                               const D3D11_RENDER_TARGET_VIEW_DESC& desc,
                                               const ViewRange& range)
    : ID3D11View(ObjectKind::kRenderTargetView, device, resource, desc.Format, range), desc_(desc) {}

void ID3D11RenderTargetView::GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}

void* ID3D11RenderTargetView::FindInterface(REFIID riid) {
    return riid == ID3D11RenderTargetView::kIid ? this : ID3D11View::FindInterface(riid);
}

ID3D11DepthStencilView::ID3D11DepthStencilView(ID3D11Device* device, ID3D11Resource* resource,
                                               const D3D11_DEPTH_STENCIL_VIEW_DESC& desc,
                                               const ViewRange& range)
    : ID3D11View(ObjectKind::kDepthStencilView, device, resource, desc.Format, range), desc_(desc) {}

void ID3D11DepthStencilView::GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) {
    if (desc != nullptr) *desc = desc_;
}

void* ID3D11DepthStencilView::FindInterface(REFIID riid) {
    return riid == ID3D11DepthStencilView::kIid ? this : ID3D11View::FindInterface(riid);
}

// Like the other makers below, passes the description and range on unchecked, so the caller
// resolves defaults and validates both beforehand. The view constructors are private, which leaves
// this factory as the way to create them.
ID3D11ShaderResourceView* ViewFactory::MakeSrv(ID3D11Device* device, ID3D11Resource* resource,
                                               const D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                                               const ViewRange& range) {
    return new ID3D11ShaderResourceView(device, resource, desc, range);
}

ID3D11UnorderedAccessView* ViewFactory::MakeUav(ID3D11Device* device, ID3D11Resource* resource,
                                                const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                                                const ViewRange& range) {
    return new ID3D11UnorderedAccessView(device, resource, desc, range);
}

ID3D11RenderTargetView* ViewFactory::MakeRtv(ID3D11Device* device, ID3D11Resource* resource,
                                             const D3D11_RENDER_TARGET_VIEW_DESC& desc,
                                             const ViewRange& range) {
    return new ID3D11RenderTargetView(device, resource, desc, range);
}

ID3D11DepthStencilView* ViewFactory::MakeDsv(ID3D11Device* device, ID3D11Resource* resource,
                                             const D3D11_DEPTH_STENCIL_VIEW_DESC& desc,
                                             const ViewRange& range) {
    return new ID3D11DepthStencilView(device, resource, desc, range);
}

} // namespace d3d11
