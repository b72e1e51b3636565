// The context's data operations: they move the resources' bytes with the real device's rules
// (map types by usage, copy compatibility, block alignment of compressed formats). A call the
// real device would drop is dropped with a debug error.
#include "shim/d3d11/context.h"

#include "shim/d3d11/detail/context_call.h"
#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/work_profile.h"

#include <algorithm>
#include <cstring>

namespace d3d11 {
namespace {

// Reports one Map error and hands back the code for the caller to return, so each refusal in Map
// is a single return statement. The text goes through "%s", so a percent sign in it is printed and
// not read as a format.
HRESULT RefuseMap(const char* text) {
    ReportDebugMessage(MessageSeverity::kError, Method::kMap, "%s", text);
    return E_INVALIDARG;
}

// Chooses between the two data paths: a buffer is handled as one run of bytes, a texture row by
// row through its subresource layouts.
bool IsBuffer(const ID3D11Resource* resource) {
    return resource->Shape().dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
}

// CopyResource needs this wider test because it touches every subresource. CopySubresourceRegion
// asks only about the two subresources it uses.
bool AnyMapped(const ID3D11Resource* resource) {
    for (UINT i = 0; i < resource->SubresourceCount(); ++i)
        if (resource->MappedType(i) != 0) return true;
    return false;
}

// A region of one subresource, in texels (bytes for buffers).
struct Region {
    // Near edges are included, far edges are not, so right - left is the width. The members stand
    // in the same order as those of D3D11_BOX. All are unsigned: a size may be subtracted only
    // once Empty() has been ruled out, or it would wrap.
    UINT left, top, front, right, bottom, back;
    bool Empty() const { return left >= right || top >= bottom || front >= back; }
};

Region WholeOf(const SubresourceLayout& layout) {
    return {0, 0, 0, layout.width, layout.height, layout.depth};
}

// Tests only the far edges. Callers rule out an empty region first, and then left < right <= width
// puts the near edge inside as well.
bool Inside(const Region& region, const SubresourceLayout& layout) {
    return region.right <= layout.width && region.bottom <= layout.height && region.back <= layout.depth;
}

// Compressed formats move whole blocks: edges on block lines or on the subresource's edge.
bool BlockAligned(DXGI_FORMAT format, const Region& region, const SubresourceLayout& layout) {
    // A block size of 0 or 1 returns before the remainders below, so plain formats accept any edge
    // and nothing is divided by 0.
    const UINT block = GetFormatInfo(format).blockSize;
    if (block <= 1) return true;
    // Far edges may end off a block line only where the subresource itself ends. With 4x4 blocks
    // and a mip 10 texels wide, 0..8 and 0..10 pass, while 0..6 is refused because it would split
    // the second block.
    auto edge = [&](UINT value, UINT extent) { return value % block == 0 || value == extent; };
    return region.left % block == 0 && region.top % block == 0 && edge(region.right, layout.width) &&
           edge(region.bottom, layout.height);
}

// Copies a region's rows between two places that each have their own pitches.
void CopyRows(DXGI_FORMAT format, const Region& region, const uint8_t* from, UINT fromRowPitch,
              UINT fromDepthPitch, uint8_t* to, UINT toRowPitch, UINT toDepthPitch) {
    // Both sides are measured with the one format passed in, so callers must have checked that the
    // two formats match in block layout. Offsets are widened to size_t before multiplying: 300
    // slices of 16 MiB come to 5,033,164,800 bytes, more than 32 bits hold.
    const UINT rowBytes = FormatRowBytes(format, region.right - region.left);
    const UINT rows = FormatRowCount(format, region.bottom - region.top);
    for (UINT z = 0; z < region.back - region.front; ++z)
        for (UINT row = 0; row < rows; ++row)
            std::memmove(to + static_cast<size_t>(z) * toDepthPitch + static_cast<size_t>(row) * toRowPitch,
                         from + static_cast<size_t>(z) * fromDepthPitch +
                             static_cast<size_t>(row) * fromRowPitch,
                         rowBytes);
}

// Runs band(first, end) over rows 0..rows-1: large subresources in bands on the rasteriser's
// threads (each row is written alone, so the bytes do not depend on the split).
void ForRowBands(const ID3D11Device* device, UINT rows, size_t rowBytes,
                 const std::function<void(UINT, UINT)>& band) {
    // The threshold is 2 MiB, or 2,097,152 bytes. A fill of 1080 rows of 7680 bytes (8,294,400) is
    // split, while 256 rows of 1024 bytes (262,144) run as one call on the calling thread.
    constexpr size_t kParallelBytes = size_t{2} << 20;
    const UINT threads = RasterThreadCount(device);
    if (threads <= 1 || rows < 2 || static_cast<size_t>(rows) * rowBytes < kParallelBytes)
        return band(0, rows);
    // Bands may run at the same time, so a band may write only its own rows and must treat
    // anything it shares with the others as read-only.
    detail::RunRowBands(rows, threads * 4, threads, band);
}

// Writes one element over every element a view covers.
// `count` copies of the element at `out`: the element once, then the filled part copied after
// itself, doubling. A copy per element cost a call, and in a sanitizer build a range check, for
// every word of a buffer cleared each frame.
void FillRepeated(uint8_t* out, size_t count, const uint8_t* element, size_t elementBytes) {
    // The early return matters because the first memcpy writes an element unconditionally, which
    // would overrun an empty range.
    if (count == 0) return;
    std::memcpy(out, element, elementBytes);
    const size_t total = count * elementBytes;
    // Source and target never overlap, since step is at most the part already filled. Five
    // elements of 4 bytes (20 in total) grow 4, 8, 16, and the last step is cut to the 4 bytes
    // that remain.
    for (size_t filled = elementBytes; filled < total;) {
        const size_t step = std::min(filled, total - filled);
        std::memcpy(out + filled, out, step);
        filled += step;
    }
}

// Backs the render target and unordered access clears. For textures elementBytes must be the size
// of one texel in the view's format, because the first row is built from layout.width elements.
void FillView(const ID3D11Device* device, const ID3D11View* view, const uint8_t* element, UINT elementBytes) {
    ID3D11Resource* resource = view->Resource();
    const ViewRange& range = view->Range();
    if (IsBuffer(resource)) {
        uint8_t* bytes = resource->Bytes() + static_cast<size_t>(range.firstElement) * range.elementBytes;
        // The element written may be smaller than the view's own. Ten structures of 16 bytes
        // cleared with a 4-byte word give 10 * 16 / 4 = 40 copies.
        const size_t count = static_cast<size_t>(range.numElements) * range.elementBytes / elementBytes;
        FillRepeated(bytes, count, element, elementBytes);
        return;
    }
    const ResourceShape& shape = resource->Shape();
    const bool volume = shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    // A clear of every element of a texture that already holds that element and has not been
    // written since changes nothing: a frame's clears of targets nothing drew into are free.
    const bool whole = !volume && range.firstMip == 0 && range.mipCount == shape.mipLevels &&
                       range.firstSlice == 0 && range.sliceCount == shape.arraySize;
    // Volumes never take this exit: a view of one may cover only some of its W slices, and that
    // range is not part of the test above.
    if (whole && resource->IsFilledWith(element, elementBytes)) return;
    for (UINT slice = range.firstSlice; slice < range.firstSlice + range.sliceCount; ++slice) {
        for (UINT mip = range.firstMip; mip < range.firstMip + range.mipCount; ++mip) {
            const UINT subresource = D3D11CalcSubresource(mip, slice, shape.mipLevels);
            const SubresourceLayout& layout = *resource->Layout(subresource);
            // A volume's W range selects depth slices inside one subresource. Array slices are
            // separate subresources and are walked by the outer loop, so their depth is 1.
            const UINT firstZ = volume ? range.firstW : 0;
            const UINT depth = volume ? range.wSize : 1;
            uint8_t* base = resource->SubresourceBytes(subresource);
            // One row built element by element, the rest copied from it.
            uint8_t* firstRow = base + static_cast<size_t>(firstZ) * layout.depthPitch;
            // Must be complete before the bands start, as every one of them copies from this row.
            FillRepeated(firstRow, layout.width, element, elementBytes);
            // All rows of all covered depth slices form one list, so a volume is split as evenly
            // as a flat texture. With 8 rows a slice, i = 13 is row 5 of slice firstZ + 1.
            ForRowBands(device, depth * layout.rows, layout.rowPitch, [&](UINT first, UINT end) {
                for (UINT i = first; i < end; ++i) {
                    const UINT z = firstZ + i / layout.rows, row = i % layout.rows;
                    uint8_t* target = base + static_cast<size_t>(z) * layout.depthPitch +
                                      static_cast<size_t>(row) * layout.rowPitch;
                    // The first row is the source and is skipped: memcpy onto itself is undefined,
                    // and other threads may be reading it. Copying the full pitch also carries the
                    // row's padding along.
                    if (target != firstRow) std::memcpy(target, firstRow, layout.rowPitch);
                }
            });
        }
    }
    // Recorded only once every subresource has been written, so the mark describes what the
    // texture now holds. A partial clear sets no mark, as the rest may hold other values.
    if (whole) resource->SetFilledWith(element, elementBytes);
}

} // namespace

// A successful Map marks the subresource as mapped, and the mark stays until Unmap. While it is
// set, a second Map of that subresource is refused and the copy methods drop calls that would
// touch it.
HRESULT ID3D11DeviceContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                 D3D11_MAPPED_SUBRESOURCE* mapped) {
    const Method method = Method::kMap;
    ContextCall call(this, method, resource);
    // Cleared ahead of every check, so any failure leaves the caller with a null pData and zero
    // pitches, not with values from an earlier call.
    if (mapped != nullptr) *mapped = {};
    // The gate can make the call fail with a result of its own, and that takes precedence over the
    // argument checks.
    if (call.Gate().fail) return call.Gate().result;
    if (resource == nullptr || mapped == nullptr) return RefuseMap("no resource or no output");
    if (FAILED(resource->Device()->RemovedReason())) return DXGI_ERROR_DEVICE_REMOVED;
    const SubresourceLayout* layout = resource->Layout(subresource);
    if (layout == nullptr) return RefuseMap("no such subresource");
    // DO_NOT_WAIT is accepted and logged but changes nothing further down: Map never answers that
    // the resource is still in use.
    if ((flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT) != 0) return RefuseMap("unknown map flags");
    const ResourceShape& shape = resource->Shape();
    const bool staging = shape.usage == D3D11_USAGE_STAGING;
    const bool canRead = (shape.cpuAccessFlags & D3D11_CPU_ACCESS_READ) != 0;
    const bool canWrite = (shape.cpuAccessFlags & D3D11_CPU_ACCESS_WRITE) != 0;
    // Starts out refused, so an unknown map type fails through the default case. DEFAULT and
    // IMMUTABLE resources fail too, as every case asks for STAGING or DYNAMIC.
    bool allowed = false;
    switch (type) {
    case D3D11_MAP_READ:
        allowed = staging && canRead;
        break;
    case D3D11_MAP_WRITE:
        allowed = staging && canWrite;
        break;
    case D3D11_MAP_READ_WRITE:
        allowed = staging && canRead && canWrite;
        break;
    case D3D11_MAP_WRITE_DISCARD:
        allowed = shape.usage == D3D11_USAGE_DYNAMIC;
        break;
    case D3D11_MAP_WRITE_NO_OVERWRITE:
        // NO_OVERWRITE is granted to dynamic buffers only. A dynamic texture has to be mapped with
        // WRITE_DISCARD.
        allowed = shape.usage == D3D11_USAGE_DYNAMIC && IsBuffer(resource);
        break;
    default:
        break;
    }
    if (!allowed) {
        ReportDebugMessage(MessageSeverity::kError, method,
                           "map type %u does not fit usage %u with CPU access 0x%x", type, shape.usage,
                           shape.cpuAccessFlags);
        return E_INVALIDARG;
    }
    if (resource->MappedType(subresource) != 0) return RefuseMap("the subresource is mapped already");
    // The D3D11_MAP values start at 1, which leaves 0 free to mean "not mapped". The mark is set
    // after the last check, so a refused call never leaves a subresource marked.
    resource->SetMappedType(subresource, type);
    mapped->pData = resource->SubresourceBytes(subresource);
    mapped->RowPitch = layout->rowPitch;
    mapped->DepthPitch = layout->depthPitch;
    detail::LogCall(method, LayerId(), {resource->LayerId(), subresource, type, flags});
    return S_OK;
}

// Moves no bytes: it only takes the mark off, after which the subresource can be mapped or copied
// again.
void ID3D11DeviceContext::Unmap(ID3D11Resource* resource, UINT subresource) {
    const Method method = Method::kUnmap;
    ContextCall call(this, method, resource);
    if (resource == nullptr || resource->MappedType(subresource) == 0) {
        DropCall(method, "the subresource is not mapped");
        return;
    }
    resource->SetMappedType(subresource, 0);
    detail::LogCall(method, LayerId(), {resource->LayerId(), subresource});
}

// The source data starts at the box's first texel, not at the subresource's origin, so only the
// destination address is offset by the box.
void ID3D11DeviceContext::UpdateSubresource(ID3D11Resource* destination, UINT subresource,
                                            const D3D11_BOX* box, const void* data, UINT rowPitch,
                                            UINT depthPitch) {
    const Method method = Method::kUpdateSubresource;
    ContextCall call(this, method, destination);
    const detail::WorkScope work(kWorkUpdate, RasterThreadCount(Device()));
    if (destination == nullptr || data == nullptr) return void(DropCall(method, "no resource or no data"));
    const SubresourceLayout* layout = destination->Layout(subresource);
    if (layout == nullptr) return void(DropCall(method, "no such subresource"));
    const ResourceShape& shape = destination->Shape();
    if (shape.usage != D3D11_USAGE_DEFAULT)
        return void(DropCall(method, "only DEFAULT resources are updated"));
    if (shape.bindFlags & D3D11_BIND_DEPTH_STENCIL)
        return void(DropCall(method, "a depth buffer cannot be updated"));
    // Without a box the whole subresource is written. That region needs no bounds or block test,
    // since its edges are the subresource's own.
    Region region = WholeOf(*layout);
    if (box != nullptr) {
        region = {box->left, box->top, box->front, box->right, box->bottom, box->back};
        // An empty box is legal and does nothing: no error, no log entry and no notice to the
        // observer. Testing it first also keeps the subtractions below from wrapping.
        if (region.Empty()) return;
        if (!Inside(region, *layout)) return void(DropCall(method, "the box lies outside the subresource"));
        if (!BlockAligned(shape.format, region, *layout))
            return void(DropCall(method, "the box cuts compressed blocks"));
    }
    detail::LogCall(method, LayerId(),
                    {destination->LayerId(), subresource, box != nullptr, rowPitch, depthPitch});
    if (IsBuffer(destination)) {
        // For a buffer the box counts bytes and the pitches are ignored. A box of 16..48 writes 32
        // bytes from the start of data to offset 16.
        std::memcpy(destination->Bytes() + region.left, data, region.right - region.left);
        ObserveWrite(method, destination);
        return;
    }
    const UINT tightRow = FormatRowBytes(shape.format, region.right - region.left);
    const UINT rows = FormatRowCount(shape.format, region.bottom - region.top);
    // Pitches of 0 describe a single row or slice.
    const UINT sourceRow = rowPitch != 0 ? rowPitch : tightRow;
    // With both pitches 0, a region 8 texels wide and 4 rows high at 4 bytes a texel is read with
    // a row pitch of 32 and a depth pitch of 32 * 4 = 128.
    const UINT sourceDepth = depthPitch != 0 ? depthPitch : sourceRow * rows;
    CopyRows(shape.format, region, static_cast<const uint8_t*>(data), sourceRow, sourceDepth,
             destination->ElementAt(subresource, region.left, region.top, region.front), layout->rowPitch,
             layout->depthPitch);
    ObserveWrite(method, destination);
}

// Copies the whole storage in one block instead of walking subresources, which is why shape, mip
// count and array size must all agree first.
void ID3D11DeviceContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    const Method method = Method::kCopyResource;
    ContextCall call(this, method, destination, source);
    const detail::WorkScope work(kWorkCopy, RasterThreadCount(Device()));
    if (destination == nullptr || source == nullptr) return void(DropCall(method, "a null resource"));
    if (destination == source) return void(DropCall(method, "source and destination are the same resource"));
    const ResourceShape& to = destination->Shape();
    const ResourceShape& from = source->Shape();
    if (to.dimension != from.dimension || to.width != from.width || to.height != from.height ||
        to.depth != from.depth || to.mipLevels != from.mipLevels || to.arraySize != from.arraySize)
        return void(DropCall(method, "the resources differ in shape"));
    // Buffers are exempt because their bytes have no format to compare. Textures need the same
    // family, not the same format, and the bytes are moved without conversion.
    if (to.dimension != D3D11_RESOURCE_DIMENSION_BUFFER && !SameFormatFamily(to.format, from.format))
        return void(DropCall(method, "the formats are of different families"));
    if (to.usage == D3D11_USAGE_IMMUTABLE) return void(DropCall(method, "the destination is IMMUTABLE"));
    if (AnyMapped(destination) || AnyMapped(source)) return void(DropCall(method, "a resource is mapped"));
    // The smaller size bounds the copy, so neither storage is overrun if the two differ in length.
    // The test for identical resources above is what allows memcpy here.
    std::memcpy(destination->Bytes(), source->Bytes(), std::min(destination->ByteSize(), source->ByteSize()));
    detail::LogCall(method, LayerId(), {destination->LayerId(), source->LayerId()});
    ObserveWrite(method, destination, source);
}

// Checks run from cheap to detailed, and later ones lean on earlier ones: the source box is proved
// valid before sizes are taken from it, and the destination range before its far edges are added
// up.
void ID3D11DeviceContext::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource,
                                                UINT x, UINT y, UINT z, ID3D11Resource* source,
                                                UINT sourceSubresource, const D3D11_BOX* box) {
    const Method method = Method::kCopySubresourceRegion;
    ContextCall call(this, method, destination, source);
    const detail::WorkScope work(kWorkCopy, RasterThreadCount(Device()));
    if (destination == nullptr || source == nullptr) return void(DropCall(method, "a null resource"));
    const SubresourceLayout* to = destination->Layout(destinationSubresource);
    const SubresourceLayout* from = source->Layout(sourceSubresource);
    if (to == nullptr || from == nullptr) return void(DropCall(method, "no such subresource"));
    const ResourceShape& toShape = destination->Shape();
    const ResourceShape& fromShape = source->Shape();
    if (IsBuffer(destination) != IsBuffer(source)) return void(DropCall(method, "a buffer and a texture"));
    if (!IsBuffer(destination) && !SameFormatFamily(toShape.format, fromShape.format))
        return void(DropCall(method, "the formats are of different families"));
    if (toShape.usage == D3D11_USAGE_IMMUTABLE) return void(DropCall(method, "the destination is IMMUTABLE"));
    // Only the two subresources involved must be unmapped. Another mip or slice of either resource
    // may stay mapped during the copy.
    if (destination->MappedType(destinationSubresource) != 0 || source->MappedType(sourceSubresource) != 0)
        return void(DropCall(method, "a subresource is mapped"));
    Region region = WholeOf(*from);
    if (box != nullptr) {
        region = {box->left, box->top, box->front, box->right, box->bottom, box->back};
        if (region.Empty()) return;
        if (!Inside(region, *from)) return void(DropCall(method, "the box lies outside the source"));
    }
    const UINT width = region.right - region.left;
    const UINT height = region.bottom - region.top;
    const UINT depth = region.back - region.front;
    // Written as subtractions so that nothing wraps. With a destination 256 wide, x = 250 and
    // width = 10 fail because only 6 remain. An x of 0xFFFFFFFF fails the first test, whereas x +
    // width would have wrapped to 9.
    if (x > to->width || width > to->width - x || y > to->height || height > to->height - y ||
        z > to->depth || depth > to->depth - z)
        return void(DropCall(method, "the copy reaches past the destination"));
    // Both ends are tested, each with its own format and extent: a region ending on the edge of a
    // small source mip may end in the middle of a block in a larger destination. The sums cannot
    // wrap after the check above.
    if (!BlockAligned(fromShape.format, region, *from) ||
        !BlockAligned(toShape.format, {x, y, z, x + width, y + height, z + depth}, *to))
        return void(DropCall(method, "the copy cuts compressed blocks"));
    if (destination == source && destinationSubresource == sourceSubresource) {
        // One axis without a shared texel is enough. Far edges are exclusive, so copying 0..64 to
        // x = 64 counts as apart, while copying it to x = 63 shares a column. Different
        // subresources of one resource skip this test.
        const bool apart = x + width <= region.left || region.right <= x || y + height <= region.top ||
                           region.bottom <= y || z + depth <= region.front || region.back <= z;
        if (!apart) return void(DropCall(method, "source and destination regions overlap"));
    }
    detail::LogCall(method, LayerId(),
                    {destination->LayerId(), destinationSubresource, x, source->LayerId(), sourceSubresource,
                     box != nullptr});
    if (IsBuffer(destination)) {
        // For buffers x and the box are byte offsets; y and z play no part in the address.
        std::memmove(destination->Bytes() + x, source->Bytes() + region.left, width);
        ObserveWrite(method, destination, source);
        return;
    }
    CopyRows(fromShape.format, region,
             source->ElementAt(sourceSubresource, region.left, region.top, region.front), from->rowPitch,
             from->depthPitch, destination->ElementAt(destinationSubresource, x, y, z), to->rowPitch,
             to->depthPitch);
    ObserveWrite(method, destination, source);
}

// Writes a view's hidden counter into a buffer as one 32-bit value, where it can serve as a count
// in indirect arguments.
void ID3D11DeviceContext::CopyStructureCount(ID3D11Buffer* destination, UINT alignedByteOffset,
                                             ID3D11UnorderedAccessView* source) {
    const Method method = Method::kCopyStructureCount;
    ContextCall call(this, method);
    if (destination == nullptr || source == nullptr) return void(DropCall(method, "a null buffer or view"));
    if (!source->HasCounter()) return void(DropCall(method, "the view has no hidden counter"));
    // The order of the clauses does not matter for tiny buffers: with a width of 2, width - 4
    // wraps to a huge number and lets the offset through, and the last clause then rejects the
    // call.
    if (alignedByteOffset % 4 != 0 || alignedByteOffset > destination->Shape().width - 4 ||
        destination->Shape().width < 4)
        return void(DropCall(method, "the offset is unaligned or past the buffer"));
    if (destination->Shape().usage == D3D11_USAGE_IMMUTABLE)
        return void(DropCall(method, "the destination is IMMUTABLE"));
    const UINT count = source->StructureCount();
    std::memcpy(destination->Bytes() + alignedByteOffset, &count, sizeof(count));
    detail::LogCall(method, LayerId(), {destination->LayerId(), alignedByteOffset, source->LayerId(), count});
}

void ID3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
    const Method method = Method::kClearRenderTargetView;
    // The view is tested here as well because its resource is needed before the null check below
    // can report the dropped call.
    ContextCall call(this, method, view != nullptr ? view->Resource() : nullptr);
    const detail::WorkScope work(kWorkClearTarget, RasterThreadCount(Device()));
    if (view == nullptr || color == nullptr) return void(DropCall(method, "no view or no colour"));
    // Sixteen bytes hold the largest uncompressed texel, four 32-bit channels.
    uint8_t element[16] = {};
    // The colour is converted once, and FillView then only repeats bytes, so the cost of encoding
    // does not grow with the size of the target.
    if (!EncodeColor(view->Format(), color, element))
        return void(DropCall(method, "the view's format has no colour"));
    FillView(Device(), view, element, GetFormatInfo(view->Format()).bytes);
    detail::LogCall(method, LayerId(), {view->LayerId()});
    ObserveWrite(method, view->Resource());
}

// Takes one of four routes: skip when the target already holds the result, copy whole rows when
// every part is overwritten, or merge by mask when one part must survive, with a faster loop for
// 4-byte elements.
void ID3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                UINT8 stencil) {
    const Method method = Method::kClearDepthStencilView;
    ContextCall call(this, method, view != nullptr ? view->Resource() : nullptr);
    const detail::WorkScope work(kWorkClearDepth, RasterThreadCount(Device()));
    if (view == nullptr) return void(DropCall(method, "no view"));
    if (flags == 0 || (flags & ~(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) != 0)
        return void(DropCall(method, "bad clear flags"));
    bool clearDepth = (flags & D3D11_CLEAR_DEPTH) != 0;
    // Asking for stencil on a format without it is not an error; the flag is simply ignored.
    bool clearStencil = (flags & D3D11_CLEAR_STENCIL) != 0 && HasFormatFlag(view->Format(), kFormatStencil);
    // A read-only part is reported and left out, but the call goes on, so clearing both parts of a
    // view with read-only depth still clears the stencil.
    if (clearDepth && (view->Flags() & D3D11_DSV_READ_ONLY_DEPTH)) {
        DropCall(method, "the depth of a read-only view cannot be cleared");
        clearDepth = false;
    }
    if (clearStencil && (view->Flags() & D3D11_DSV_READ_ONLY_STENCIL)) {
        DropCall(method, "the stencil of a read-only view cannot be cleared");
        clearStencil = false;
    }
    ID3D11Resource* resource = view->Resource();
    const ViewRange& range = view->Range();
    const UINT bytes = GetFormatInfo(view->Format()).bytes;
    // A single-subresource target cleared whole, as every frame does: when it already holds the
    // element this clear would write, and nothing has written it since, the clear is skipped.
    const ResourceShape& shape = resource->Shape();
    // One mip and one array slice mean that the view covers the entire resource, which is what a
    // fill mark stands for. Depth must be cleared, and stencil too if the format has any, as kept
    // values may differ from texel to texel.
    const bool whole = clearDepth && (clearStencil || !HasFormatFlag(view->Format(), kFormatStencil)) &&
                       bytes <= 16 && shape.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE3D &&
                       shape.mipLevels == 1 && shape.arraySize == 1 && resource->Layout(0) != nullptr &&
                       resource->Layout(0)->width > 0;
    uint8_t wholeElement[16] = {};
    if (whole) {
        // The element is only read here, so it is fetched through a const pointer. Starting from
        // the stored bytes keeps any bits the encoder leaves alone equal to what the target holds.
        const ID3D11Resource* readOnly = resource;
        std::memcpy(wholeElement, readOnly->Bytes() + resource->Layout(0)->offset, bytes);
        EncodeDepthStencil(view->Format(), clearDepth, depth, clearStencil, stencil, wholeElement);
        // A skipped clear is still logged and still shown to the observer, so both see the same
        // sequence of calls whether or not bytes were written.
        if (resource->IsFilledWith(wholeElement, bytes)) {
            detail::LogCall(method, LayerId(), {view->LayerId(), flags, stencil});
            ObserveWrite(method, resource);
            return;
        }
    }
    for (UINT slice = range.firstSlice; slice < range.firstSlice + range.sliceCount; ++slice) {
        // A depth view covers a single mip, so only the array slices are looped over.
        const UINT subresource = D3D11CalcSubresource(range.firstMip, slice, resource->Shape().mipLevels);
        const SubresourceLayout& layout = *resource->Layout(subresource);
        uint8_t* base = resource->SubresourceBytes(subresource);
        if (clearDepth && (clearStencil || !HasFormatFlag(view->Format(), kFormatStencil)) &&
            layout.width > 0 && bytes <= 16) {
            // Every bit that matters is written: one element encoded, the first row built from
            // it, the other rows copied (per frame clears of full-size depth stay cheap).
            uint8_t element[16] = {};
            std::memcpy(element, base, bytes);
            EncodeDepthStencil(view->Format(), clearDepth, depth, clearStencil, stencil, element);
            for (UINT x = 0; x < layout.width; ++x)
                std::memcpy(base + static_cast<size_t>(x) * bytes, element, bytes);
            ForRowBands(Device(), layout.rows, layout.rowPitch, [&](UINT first, UINT end) {
                // Row 0 is the source that all bands read, so the band that starts at 0 begins at
                // row 1 instead.
                for (UINT row = std::max(first, 1u); row < end; ++row)
                    std::memcpy(base + static_cast<size_t>(row) * layout.rowPitch, base,
                                static_cast<size_t>(layout.width) * bytes);
            });
            continue;
        }
        if (bytes > 16) continue;
        // One part kept: the bits the clear sets are those that come out the same whatever the
        // element held before; they are merged into every element.
        uint8_t zeros[16] = {};
        uint8_t ones[16];
        std::memset(ones, 0xFF, sizeof(ones));
        // The same clear is encoded over all zeros and over all ones. A bit that agrees in both
        // was set by the clear; a bit that differs was passed through. This finds the kept part
        // without knowing the format's layout.
        EncodeDepthStencil(view->Format(), clearDepth, depth, clearStencil, stencil, zeros);
        EncodeDepthStencil(view->Format(), clearDepth, depth, clearStencil, stencil, ones);
        uint8_t mask[16];
        // Take stencil in the top byte kept and depth cleared to all ones: zeros becomes
        // 0x00FFFFFF, ones stays 0xFFFFFFFF, their XOR is 0xFF000000, and the mask is the inverse,
        // 0x00FFFFFF.
        for (UINT b = 0; b < bytes; ++b) mask[b] = static_cast<uint8_t>(~(zeros[b] ^ ones[b]));
        if (bytes == 4) {
            // Whole words (depth with its stencil kept, every frame): the same merge, vectorised.
            uint32_t keep, set;
            std::memcpy(&keep, mask, 4);
            std::memcpy(&set, zeros, 4);
            keep = ~keep;
            // keep has just been inverted, so ~keep is the mask again and set holds only bits the
            // clear owns. In the example above, 0x5A000000 becomes 0x5AFFFFFF: stencil 0x5A
            // survives and depth is replaced.
            set &= ~keep;
            ForRowBands(Device(), layout.rows, layout.rowPitch, [&](UINT first, UINT end) {
                for (UINT row = first; row < end; ++row) {
                    uint8_t* element = base + static_cast<size_t>(row) * layout.rowPitch;
                    for (UINT x = 0; x < layout.width; ++x, element += 4) {
                        uint32_t word;
                        std::memcpy(&word, element, 4);
                        word = (word & keep) | set;
                        std::memcpy(element, &word, 4);
                    }
                }
            });
            continue;
        }
        // Other element sizes go byte by byte on the calling thread, with the same merge as the
        // word loop.
        for (UINT row = 0; row < layout.rows; ++row) {
            uint8_t* element = base + static_cast<size_t>(row) * layout.rowPitch;
            for (UINT x = 0; x < layout.width; ++x, element += bytes)
                for (UINT b = 0; b < bytes; ++b)
                    element[b] = static_cast<uint8_t>((element[b] & ~mask[b]) | (zeros[b] & mask[b]));
        }
    }
    // Set after the rows are written. A clear that kept one part never gets here with whole true,
    // so no mark claims a uniform content that was not produced.
    if (whole) resource->SetFilledWith(wholeElement, bytes);
    detail::LogCall(method, LayerId(), {view->LayerId(), flags, stencil});
    ObserveWrite(method, resource);
}

void ID3D11DeviceContext::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view,
                                                       const UINT values[4]) {
    const Method method = Method::kClearUnorderedAccessViewUint;
    ContextCall call(this, method, view != nullptr ? view->Resource() : nullptr);
    const detail::WorkScope work(kWorkClearUnordered, RasterThreadCount(Device()));
    if (view == nullptr || values == nullptr) return void(DropCall(method, "no view or no values"));
    // Raw and structured buffers take the first value in every 32-bit word.
    if (view->Format() == DXGI_FORMAT_UNKNOWN || view->Format() == DXGI_FORMAT_R32_TYPELESS) {
        // The last argument is the size of the word, not of the view's element, so a structure of
        // several words gets values[0] in each of them. The other three values are not used.
        FillView(Device(), view, reinterpret_cast<const uint8_t*>(&values[0]), 4);
    } else {
        uint8_t element[16] = {};
        EncodeBits(view->Format(), values, element);
        FillView(Device(), view, element, GetFormatInfo(view->Format()).bytes);
    }
    detail::LogCall(method, LayerId(), {view->LayerId(), values[0], values[1], values[2], values[3]});
    ObserveWrite(method, view->Resource());
}

void ID3D11DeviceContext::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view,
                                                        const FLOAT values[4]) {
    const Method method = Method::kClearUnorderedAccessViewFloat;
    ContextCall call(this, method, view != nullptr ? view->Resource() : nullptr);
    const detail::WorkScope work(kWorkClearUnordered, RasterThreadCount(Device()));
    if (view == nullptr || values == nullptr) return void(DropCall(method, "no view or no values"));
    uint8_t element[16] = {};
    // The format tests come first, so EncodeColor is asked only about typed formats. Raw and
    // structured views are dropped here, while the Uint clear accepts them.
    if (view->Format() == DXGI_FORMAT_UNKNOWN || view->Format() == DXGI_FORMAT_R32_TYPELESS ||
        !EncodeColor(view->Format(), values, element))
        return void(DropCall(method, "float clears need a typed view"));
    FillView(Device(), view, element, GetFormatInfo(view->Format()).bytes);
    detail::LogCall(method, LayerId(), {view->LayerId()});
    ObserveWrite(method, view->Resource());
}

// The value is stored as given, without clamping it to the number of mips.
void ID3D11DeviceContext::SetResourceMinLOD(ID3D11Resource* resource, FLOAT minLod) {
    const Method method = Method::kSetResourceMinLOD;
    ContextCall call(this, method, resource);
    if (resource == nullptr) return void(DropCall(method, "no resource"));
    resource->SetMinLod(minLod);
    detail::LogCall(method, LayerId(), {resource->LayerId()});
}

// A null resource reads as 0, the value that restricts no mip.
FLOAT ID3D11DeviceContext::GetResourceMinLOD(ID3D11Resource* resource) {
    return resource != nullptr ? resource->MinLod() : 0.0f;
}

} // namespace d3d11
