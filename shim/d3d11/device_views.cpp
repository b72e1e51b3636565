// View creation: the description (or the default one for a null description) is checked against
// the resource's bind flags, format family, dimension and subresource ranges.
#include "shim/d3d11/detail/device_checks.h"
#include "shim/d3d11/detail/factories.h"
#include "shim/d3d11/format_info.h"

namespace d3d11 {
namespace {

// The count value that stands for "everything from the first index on". Only ResolveRange gives it
// that meaning; buffer element counts are compared as they are, so there it is just a very large
// number.
constexpr UINT kAll = 0xFFFFFFFF;

bool IsBuffer(const ResourceShape& shape) {
    return shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
}
bool IsStructured(const ResourceShape& shape) {
    return (shape.miscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
}

// Resolves "the rest" (all-ones) counts and checks that [first, first + count) lies in [0, limit).
bool ResolveRange(UINT first, UINT* count, UINT limit) {
    // With first 2 and limit 10, an all-ones count becomes 8. When first is at or past the limit
    // the subtraction would wrap, so the count becomes 0 and the next line refuses it.
    if (*count == kAll) *count = first < limit ? limit - first : 0;
    // The count is compared with limit - first because first + count can wrap: 2 + 0xFFFFFFFE is 0
    // in 32 bits and would look in range. Testing first < limit beforehand keeps the subtraction
    // from wrapping too.
    return *count != 0 && first < limit && *count <= limit - first;
}

// The typed view format of a texture view: the family must match, typeless and unknown-on-
// typeless are refused.
HRESULT CheckTextureFormat(Method method, const ResourceShape& shape, DXGI_FORMAT* format) {
    // The inherited format is written back through the pointer, so the caller's later flag checks
    // and the view factory see the resolved format, not UNKNOWN. If the resource is itself
    // typeless, the inherited format is too, and the next check refuses it.
    if (*format == DXGI_FORMAT_UNKNOWN) *format = shape.format;
    if (HasFormatFlag(*format, kFormatTypeless)) return Refuse(method, "view format %u is typeless", *format);
    if (!SameFormatFamily(*format, shape.format))
        return Refuse(method, "view format %u is not of the resource's family (format %u)", *format,
                      shape.format);
    return S_OK;
}

// Buffer views: structured buffers take UNKNOWN and their stride, raw views R32_TYPELESS and 4
// bytes, typed views their format's element.
HRESULT CheckBufferElements(Method method, const ResourceShape& shape, DXGI_FORMAT format, bool raw,
                            UINT first, UINT count, ViewRange* range) {
    // Each branch below either returns or sets this to the element size that divides the buffer's
    // width further down.
    UINT elementBytes = 0;
    // Raw is tested before structured, so a raw view of a structured buffer is counted in 4-byte
    // words and not in strides, provided that the buffer also carries the raw-views flag.
    if (raw) {
        if (format != DXGI_FORMAT_R32_TYPELESS)
            return Refuse(method, "a raw view needs DXGI_FORMAT_R32_TYPELESS");
        if ((shape.miscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) == 0)
            return Refuse(method, "the buffer was not made for raw views");
        elementBytes = 4;
    } else if (IsStructured(shape)) {
        if (format != DXGI_FORMAT_UNKNOWN)
            return Refuse(method, "a structured buffer's view takes DXGI_FORMAT_UNKNOWN");
        elementBytes = shape.structureByteStride;
    } else {
        const FormatInfo& info = GetFormatInfo(format);
        // A typed view takes its element size from the format table, so the format must be
        // concrete, marked as supported, and neither block-compressed nor depth.
        if (format == DXGI_FORMAT_UNKNOWN ||
            (info.flags & (kFormatTypeless | kFormatBlock | kFormatDepth)) != 0 ||
            (info.flags & kFormatSupported) == 0)
            return Refuse(method, "format %u cannot view a typed buffer", format);
        elementBytes = info.bytes;
    }
    // The division drops a partial element at the end: 100 bytes in 16-byte elements give 6, so a
    // view starting at element 4 can hold at most 2.
    const UINT elements = shape.width / elementBytes;
    // An empty view is refused, and first >= elements is tested before the subtraction so that it
    // cannot wrap. A buffer smaller than one element has 0 elements and fails for any first.
    if (count == 0 || first >= elements || count > elements - first)
        return Refuse(method, "elements %u..%u outside the buffer's %u", first, first + count, elements);
    *range = {};
    // The range is kept in elements, not bytes; users of it need elementBytes to turn firstElement
    // into a byte offset.
    range->firstElement = first;
    range->numElements = count;
    range->elementBytes = elementBytes;
    // A buffer counts as one mip and one slice, so code that walks subresources by these counts
    // visits it exactly once.
    range->mipCount = range->sliceCount = 1;
    return S_OK;
}

// Common last step of the texture checks. The counts come in by value, so an all-ones count is
// resolved only in the copy that goes into range; the description keeps the all-ones value. With 5
// mip levels, firstMip 2 and an all-ones count, range gets mipCount 3. Code that needs real counts
// must therefore read the range.
HRESULT MipsAndSlices(Method method, const ResourceShape& shape, UINT firstMip, UINT mips, UINT firstSlice,
                      UINT slices, ViewRange* range) {
    // ResolveRange changes mips before the message is built, so an all-ones request that starts
    // past the last level is reported with a count of 0.
    if (!ResolveRange(firstMip, &mips, shape.mipLevels))
        return Refuse(method, "mips %u+%u outside the resource's %u", firstMip, mips, shape.mipLevels);
    if (!ResolveRange(firstSlice, &slices, shape.arraySize))
        return Refuse(method, "slices %u+%u outside the resource's %u", firstSlice, slices, shape.arraySize);
    *range = {};
    range->firstMip = firstMip;
    range->mipCount = mips;
    range->firstSlice = firstSlice;
    range->sliceCount = slices;
    // This covers the full depth of the first viewed mip. The 3D cases that select depth slices
    // overwrite it after this call, which they must, because the range is reset here.
    range->wSize = MipExtent(shape.depth, firstMip);
    return S_OK;
}

// The texture cases call this before the range check, so a view of the wrong kind is reported as a
// dimension mismatch and not as a misleading mip or slice error.
HRESULT NeedDimension(Method method, const ResourceShape& shape, D3D11_RESOURCE_DIMENSION dimension) {
    if (shape.dimension == dimension) return S_OK;
    return Refuse(method, "the view's dimension does not fit a resource of dimension %u", shape.dimension);
}

// Last step of a creation that yields a view: hands it to the caller and logs the call with the
// ids of the device, the resource and the new view. Refused calls, validation-only calls and
// null-object results return before this and so are not logged here.
template <class View>
HRESULT Finish(ID3D11Device* device, Method method, ID3D11Resource* resource, View* view, View** out) {
    *out = view;
    detail::LogCall(method, device->LayerId(), {resource->LayerId(), view->LayerId()});
    return S_OK;
}

// The order matters: the null test must come before the resource is dereferenced, and CreateView
// relies on success here before it reads the resource's shape.
HRESULT CheckResource(ID3D11Device* device, Method method, ID3D11Resource* resource, UINT bindFlag) {
    if (resource == nullptr) return Refuse(method, "no resource");
    if (resource->Device() != device) return Refuse(method, "the resource belongs to another device");
    if ((resource->Shape().bindFlags & bindFlag) == 0)
        return Refuse(method, "the resource lacks bind flag 0x%x", bindFlag);
    return S_OK;
}

// desc refers to CreateView's working copy, so a format filled in here is what the factory
// receives. For textures, the format is settled first, then each case checks the resource's
// dimension and lastly the mips and slices.
HRESULT CheckSrv(Method method, const ResourceShape& shape, D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                 ViewRange* range) {
    // Buffers must leave before CheckTextureFormat, which refuses typeless formats and replaces
    // UNKNOWN, while raw and structured buffer views need exactly those.
    if (IsBuffer(shape)) {
        // The plain BUFFER form has no flags field, so it is never raw; a raw read view must use
        // the BUFFEREX form with its RAW flag.
        if (desc.ViewDimension == D3D11_SRV_DIMENSION_BUFFER)
            return CheckBufferElements(method, shape, desc.Format, false, desc.Buffer.FirstElement,
                                       desc.Buffer.NumElements, range);
        if (desc.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX)
            return CheckBufferElements(method, shape, desc.Format,
                                       (desc.BufferEx.Flags & D3D11_BUFFEREX_SRV_FLAG_RAW) != 0,
                                       desc.BufferEx.FirstElement, desc.BufferEx.NumElements, range);
        return Refuse(method, "dimension %u on a buffer", desc.ViewDimension);
    }
    HRESULT result = CheckTextureFormat(method, shape, &desc.Format);
    if (FAILED(result)) return result;
    // This also catches an inherited format: UNKNOWN, or a null description, on a texture with a
    // depth format resolves to that depth format and is refused here.
    if (HasFormatFlag(desc.Format, kFormatDepth))
        return Refuse(method, "depth format %u cannot be read", desc.Format);
    switch (desc.ViewDimension) {
    // The forms without an array part fix the slice range at 0+1, so on an array texture they show
    // slice 0 only. MipLevels may be all-ones for the rest of the chain.
    case D3D11_SRV_DIMENSION_TEXTURE1D:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE1D))) return result;
        return MipsAndSlices(method, shape, desc.Texture1D.MostDetailedMip, desc.Texture1D.MipLevels, 0, 1,
                             range);
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE1D))) return result;
        return MipsAndSlices(method, shape, desc.Texture1DArray.MostDetailedMip,
                             desc.Texture1DArray.MipLevels, desc.Texture1DArray.FirstArraySlice,
                             desc.Texture1DArray.ArraySize, range);
    case D3D11_SRV_DIMENSION_TEXTURE2D:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE2D))) return result;
        return MipsAndSlices(method, shape, desc.Texture2D.MostDetailedMip, desc.Texture2D.MipLevels, 0, 1,
                             range);
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE2D))) return result;
        return MipsAndSlices(method, shape, desc.Texture2DArray.MostDetailedMip,
                             desc.Texture2DArray.MipLevels, desc.Texture2DArray.FirstArraySlice,
                             desc.Texture2DArray.ArraySize, range);
    case D3D11_SRV_DIMENSION_TEXTURE3D:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE3D))) return result;
        return MipsAndSlices(method, shape, desc.Texture3D.MostDetailedMip, desc.Texture3D.MipLevels, 0, 1,
                             range);
    // Cube views sit on 2D textures whose slices are the faces, six to a cube, so both forms are
    // turned into plain slice ranges.
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY: {
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE2D))) return result;
        if ((shape.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) == 0)
            return Refuse(method, "a cube view of a texture made without TEXTURECUBE");
        // The single-cube form has no first face and covers slices 0 to 5. A texture with fewer
        // than six slices fails in the range check.
        if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURECUBE)
            return MipsAndSlices(method, shape, desc.TextureCube.MostDetailedMip, desc.TextureCube.MipLevels,
                                 0, 6, range);
        const D3D11_TEXCUBE_ARRAY_SRV& cubes = desc.TextureCubeArray;
        // Bounding NumCubes before it is multiplied keeps NumCubes * 6 from wrapping: 0x2AAAAAAB *
        // 6 would come out as 2 and pass as a tiny range. It also means that an all-ones cube
        // count is refused here and does not stand for the rest.
        if (cubes.NumCubes == 0 || cubes.NumCubes > shape.arraySize / 6)
            return Refuse(method, "bad cube count");
        // The start face is taken into account only here. With 12 slices and First2DArrayFace 6,
        // one cube fits, but two ask for 12 slices where 6 are left. The start face need not be a
        // multiple of six.
        return MipsAndSlices(method, shape, cubes.MostDetailedMip, cubes.MipLevels, cubes.First2DArrayFace,
                             cubes.NumCubes * 6, range);
    }
    // Refused for any texture, without a look at the resource's shape.
    case D3D11_SRV_DIMENSION_TEXTURE2DMS:
    case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
        return Refuse(method, "a multisampled view of a single-sampled texture");
    default:
        return Refuse(method, "dimension %u on a texture", desc.ViewDimension);
    }
}

// Describes the whole resource: every mip and every slice. The result gets no special treatment
// and passes through CheckSrv like a caller's own description.
D3D11_SHADER_RESOURCE_VIEW_DESC DefaultSrv(const ResourceShape& shape) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = shape.format;
    switch (shape.dimension) {
    case D3D11_RESOURCE_DIMENSION_BUFFER:
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
        // A stride of 0 would divide by zero, so the count stays 0 instead. CreateView refuses a
        // null description for a buffer that is not structured before this count is checked.
        desc.Buffer.NumElements =
            shape.structureByteStride != 0 ? shape.width / shape.structureByteStride : 0;
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        desc.ViewDimension =
            shape.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE1DARRAY : D3D11_SRV_DIMENSION_TEXTURE1D;
        // The array form is filled in for a plain view too. The forms share a union and both begin
        // with the first mip and the mip count, so the plain form reads the right values and
        // ignores the slice fields.
        desc.Texture1DArray = {0, shape.mipLevels, 0, shape.arraySize};
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        if (shape.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
            // Six slices give a plain cube and 12 give a cube array with NumCubes 2. The plain
            // form ignores the cube count written below, again through the shared union.
            desc.ViewDimension =
                shape.arraySize > 6 ? D3D11_SRV_DIMENSION_TEXTURECUBEARRAY : D3D11_SRV_DIMENSION_TEXTURECUBE;
            desc.TextureCubeArray = {0, shape.mipLevels, 0, shape.arraySize / 6};
        } else {
            desc.ViewDimension =
                shape.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
            desc.Texture2DArray = {0, shape.mipLevels, 0, shape.arraySize};
        }
        break;
    // Every dimension not named above is described as a 3D texture.
    default:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {0, shape.mipLevels};
        break;
    }
    return desc;
}

// Same order as CheckSrv, but a texture view here covers exactly one mip, so MipsAndSlices is
// given a mip count of 1 throughout.
HRESULT CheckUav(Method method, const ResourceShape& shape, D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                 ViewRange* range) {
    HRESULT result;
    if (IsBuffer(shape)) {
        if (desc.ViewDimension != D3D11_UAV_DIMENSION_BUFFER)
            return Refuse(method, "dimension %u on a buffer", desc.ViewDimension);
        // The flag rules are settled here because CheckBufferElements is told only whether the
        // view is raw and knows nothing of APPEND or COUNTER.
        const UINT flags = desc.Buffer.Flags;
        if ((flags & ~(D3D11_BUFFER_UAV_FLAG_RAW | D3D11_BUFFER_UAV_FLAG_APPEND |
                       D3D11_BUFFER_UAV_FLAG_COUNTER)) != 0)
            return Refuse(method, "unknown buffer flags 0x%x", flags);
        if ((flags & D3D11_BUFFER_UAV_FLAG_APPEND) && (flags & D3D11_BUFFER_UAV_FLAG_COUNTER))
            return Refuse(method, "APPEND and COUNTER together");
        // Either counter flag on a typed or plain raw buffer ends here, so past this point a
        // counter implies a structured buffer.
        if ((flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) != 0 &&
            !IsStructured(shape))
            return Refuse(method, "a hidden counter needs a structured buffer");
        return CheckBufferElements(method, shape, desc.Format, (flags & D3D11_BUFFER_UAV_FLAG_RAW) != 0,
                                   desc.Buffer.FirstElement, desc.Buffer.NumElements, range);
    }
    if (FAILED(result = CheckTextureFormat(method, shape, &desc.Format))) return result;
    // The test runs on the resolved format, so a view that inherits a depth or block-compressed
    // format from its texture is refused as well.
    if (HasFormatFlag(desc.Format, kFormatDepth) || HasFormatFlag(desc.Format, kFormatBlock))
        return Refuse(method, "format %u cannot be written by shaders", desc.Format);
    switch (desc.ViewDimension) {
    case D3D11_UAV_DIMENSION_TEXTURE1D:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE1D))) return result;
        // MipSlice has no all-ones meaning, since it is passed as the first index: a value at or
        // past the mip count is refused.
        return MipsAndSlices(method, shape, desc.Texture1D.MipSlice, 1, 0, 1, range);
    case D3D11_UAV_DIMENSION_TEXTURE1DARRAY:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE1D))) return result;
        return MipsAndSlices(method, shape, desc.Texture1DArray.MipSlice, 1,
                             desc.Texture1DArray.FirstArraySlice, desc.Texture1DArray.ArraySize, range);
    case D3D11_UAV_DIMENSION_TEXTURE2D:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE2D))) return result;
        return MipsAndSlices(method, shape, desc.Texture2D.MipSlice, 1, 0, 1, range);
    case D3D11_UAV_DIMENSION_TEXTURE2DARRAY:
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE2D))) return result;
        return MipsAndSlices(method, shape, desc.Texture2DArray.MipSlice, 1,
                             desc.Texture2DArray.FirstArraySlice, desc.Texture2DArray.ArraySize, range);
    case D3D11_UAV_DIMENSION_TEXTURE3D: {
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE3D))) return result;
        // This must run before the depth slices are handled: it proves that MipSlice exists before
        // MipExtent is asked about it, and it resets the range, which would wipe firstW and wSize
        // if they were set earlier.
        if (FAILED(result = MipsAndSlices(method, shape, desc.Texture3D.MipSlice, 1, 0, 1, range)))
            return result;
        UINT size = desc.Texture3D.WSize;
        // Depth slices are limited by the depth of the chosen mip, not of the whole texture. On a
        // mip 4 deep, FirstWSlice 1 with an all-ones WSize gives 3 slices; FirstWSlice 4 is
        // refused.
        if (!ResolveRange(desc.Texture3D.FirstWSlice, &size, MipExtent(shape.depth, desc.Texture3D.MipSlice)))
            return Refuse(method, "depth slices %u+%u outside the mip", desc.Texture3D.FirstWSlice, size);
        range->firstW = desc.Texture3D.FirstWSlice;
        range->wSize = size;
        return S_OK;
    }
    default:
        return Refuse(method, "dimension %u on a texture", desc.ViewDimension);
    }
}

// Covers mip 0 with all its slices or its full depth. A cube texture has no special case and comes
// out as a 2D array of its faces.
D3D11_UNORDERED_ACCESS_VIEW_DESC DefaultUav(const ResourceShape& shape) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = shape.format;
    switch (shape.dimension) {
    case D3D11_RESOURCE_DIMENSION_BUFFER:
        desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        desc.Buffer.NumElements =
            shape.structureByteStride != 0 ? shape.width / shape.structureByteStride : 0;
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        desc.ViewDimension =
            shape.arraySize > 1 ? D3D11_UAV_DIMENSION_TEXTURE1DARRAY : D3D11_UAV_DIMENSION_TEXTURE1D;
        // MipSlice is the first field of both the plain and the array form, so this assignment
        // serves either of them through the union.
        desc.Texture1DArray = {0, 0, shape.arraySize};
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        desc.ViewDimension =
            shape.arraySize > 1 ? D3D11_UAV_DIMENSION_TEXTURE2DARRAY : D3D11_UAV_DIMENSION_TEXTURE2D;
        desc.Texture2DArray = {0, 0, shape.arraySize};
        break;
    default:
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
        // The view is of mip 0, whose depth is the texture's own, so the full depth is a valid
        // slice count.
        desc.Texture3D = {0, 0, shape.depth};
        break;
    }
    return desc;
}

// Render-target and depth views share their mip-slice forms (TEXTURE1D .. TEXTURE2DARRAY).
HRESULT CheckTargetRange(Method method, const ResourceShape& shape, bool oneD, bool array, UINT mip,
                         UINT first, UINT size, ViewRange* range) {
    const HRESULT result = NeedDimension(
        method, shape, oneD ? D3D11_RESOURCE_DIMENSION_TEXTURE1D : D3D11_RESOURCE_DIMENSION_TEXTURE2D);
    if (FAILED(result)) return result;
    // When array is false, first and size are ignored and slice 0 alone is viewed. In the array
    // forms an all-ones size still means the remaining slices.
    return MipsAndSlices(method, shape, mip, 1, array ? first : 0, array ? size : 1, range);
}

HRESULT CheckRtv(Method method, const ResourceShape& shape, D3D11_RENDER_TARGET_VIEW_DESC& desc,
                 ViewRange* range) {
    if (IsBuffer(shape)) return Refuse(method, "buffers are not drawn into here");
    HRESULT result = CheckTextureFormat(method, shape, &desc.Format);
    if (FAILED(result)) return result;
    // Render targets go by a flag that the format must have, whereas CheckUav refuses formats by
    // the flags they have.
    if (!HasFormatFlag(desc.Format, kFormatRenderTarget))
        return Refuse(method, "format %u cannot be a render target", desc.Format);
    switch (desc.ViewDimension) {
    case D3D11_RTV_DIMENSION_TEXTURE1D:
        return CheckTargetRange(method, shape, true, false, desc.Texture1D.MipSlice, 0, 1, range);
    case D3D11_RTV_DIMENSION_TEXTURE1DARRAY:
        return CheckTargetRange(method, shape, true, true, desc.Texture1DArray.MipSlice,
                                desc.Texture1DArray.FirstArraySlice, desc.Texture1DArray.ArraySize, range);
    case D3D11_RTV_DIMENSION_TEXTURE2D:
        return CheckTargetRange(method, shape, false, false, desc.Texture2D.MipSlice, 0, 1, range);
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
        return CheckTargetRange(method, shape, false, true, desc.Texture2DArray.MipSlice,
                                desc.Texture2DArray.FirstArraySlice, desc.Texture2DArray.ArraySize, range);
    case D3D11_RTV_DIMENSION_TEXTURE3D: {
        if (FAILED(result = NeedDimension(method, shape, D3D11_RESOURCE_DIMENSION_TEXTURE3D))) return result;
        // As in CheckUav, the mip is validated and the range reset before the depth slices are
        // written into it.
        if (FAILED(result = MipsAndSlices(method, shape, desc.Texture3D.MipSlice, 1, 0, 1, range)))
            return result;
        UINT size = desc.Texture3D.WSize;
        if (!ResolveRange(desc.Texture3D.FirstWSlice, &size, MipExtent(shape.depth, desc.Texture3D.MipSlice)))
            return Refuse(method, "depth slices outside the mip");
        range->firstW = desc.Texture3D.FirstWSlice;
        range->wSize = size;
        return S_OK;
    }
    default:
        return Refuse(method, "render-target dimension %u", desc.ViewDimension);
    }
}

// Covers mip 0 with all its slices or its full depth, using the same union overlap as the other
// defaults for the plain forms.
D3D11_RENDER_TARGET_VIEW_DESC DefaultRtv(const ResourceShape& shape) {
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    desc.Format = shape.format;
    switch (shape.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        desc.ViewDimension =
            shape.arraySize > 1 ? D3D11_RTV_DIMENSION_TEXTURE1DARRAY : D3D11_RTV_DIMENSION_TEXTURE1D;
        desc.Texture1DArray = {0, 0, shape.arraySize};
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        desc.ViewDimension =
            shape.arraySize > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2DArray = {0, 0, shape.arraySize};
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {0, 0, shape.depth};
        break;
    // Buffers end up here. The UNKNOWN dimension is not what refuses them: CreateView or CheckRtv
    // turns a buffer away before the dimension is read.
    default:
        desc.ViewDimension = D3D11_RTV_DIMENSION_UNKNOWN;
        break;
    }
    return desc;
}

// Does its own format check and not CheckTextureFormat, because the view's format must carry the
// depth flag as well as match the resource's family. A typeless depth texture therefore needs a
// description that names a depth format.
HRESULT CheckDsv(Method method, const ResourceShape& shape, D3D11_DEPTH_STENCIL_VIEW_DESC& desc,
                 ViewRange* range) {
    if (IsBuffer(shape)) return Refuse(method, "a buffer cannot be a depth buffer");
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = shape.format;
    if (!HasFormatFlag(desc.Format, kFormatDepth) || !SameFormatFamily(desc.Format, shape.format))
        return Refuse(method, "format %u is not a depth format of the resource's family", desc.Format);
    if ((desc.Flags & ~(D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL)) != 0)
        return Refuse(method, "unknown flags 0x%x", desc.Flags);
    // Only the stencil flag needs this test, since every format that gets this far has depth.
    if ((desc.Flags & D3D11_DSV_READ_ONLY_STENCIL) && !HasFormatFlag(desc.Format, kFormatStencil))
        return Refuse(method, "READ_ONLY_STENCIL on a format without stencil");
    switch (desc.ViewDimension) {
    case D3D11_DSV_DIMENSION_TEXTURE1D:
        return CheckTargetRange(method, shape, true, false, desc.Texture1D.MipSlice, 0, 1, range);
    case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
        return CheckTargetRange(method, shape, true, true, desc.Texture1DArray.MipSlice,
                                desc.Texture1DArray.FirstArraySlice, desc.Texture1DArray.ArraySize, range);
    case D3D11_DSV_DIMENSION_TEXTURE2D:
        return CheckTargetRange(method, shape, false, false, desc.Texture2D.MipSlice, 0, 1, range);
    case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
        return CheckTargetRange(method, shape, false, true, desc.Texture2DArray.MipSlice,
                                desc.Texture2DArray.FirstArraySlice, desc.Texture2DArray.ArraySize, range);
    // There is no case for 3D or multisampled forms, so both are refused here.
    default:
        return Refuse(method, "depth-stencil dimension %u", desc.ViewDimension);
    }
}

// Anything that is not a 1D texture gets a 2D form. For buffers and 3D textures that form is
// wrong, and CheckDsv refuses them. Flags stay 0, so neither depth nor stencil is read-only.
D3D11_DEPTH_STENCIL_VIEW_DESC DefaultDsv(const ResourceShape& shape) {
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
    desc.Format = shape.format;
    if (shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) {
        desc.ViewDimension =
            shape.arraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE1DARRAY : D3D11_DSV_DIMENSION_TEXTURE1D;
    } else {
        desc.ViewDimension =
            shape.arraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
    }
    // One assignment serves all four forms: the array forms of both dimensions have the same three
    // fields, and the plain forms read only the leading MipSlice.
    desc.Texture2DArray = {0, 0, shape.arraySize};
    return desc;
}

// The common shape of the four Create...View methods.
template <class Desc, class View, class Check, class Default, class Make>
HRESULT CreateView(ID3D11Device* device, Method method, UINT bindFlag, ID3D11Resource* resource,
                   const Desc* givenDesc, View** out, Check check, Default makeDefault, Make make) {
    // When this reports the call as done, its result is returned before the resource or the
    // description is looked at.
    const CallStart start = BeginCreate(device, method, out);
    if (start.done) return start.result;
    HRESULT result = CheckResource(device, method, resource, bindFlag);
    if (FAILED(result)) return result;
    const ResourceShape& shape = resource->Shape();
    // The check may write a resolved format into this copy, so the caller's description stays
    // untouched and the factory gets the completed one.
    Desc desc = givenDesc != nullptr ? *givenDesc : makeDefault(shape);
    // These two refusals apply to a null description only. A typeless texture gives no concrete
    // format to inherit, and a buffer without a stride gives no element count; a caller's own
    // description can supply both.
    if (givenDesc == nullptr && HasFormatFlag(shape.format, kFormatTypeless))
        return Refuse(method, "a typeless resource needs a view description");
    if (givenDesc == nullptr && IsBuffer(shape) && !IsStructured(shape))
        return Refuse(method, "a typed buffer needs a view description");
    ViewRange range{};
    if (FAILED(result = check(method, shape, desc, &range))) return result;
    // A null out pointer asks for validation only. It is answered after all the checks, so S_FALSE
    // means that the description would have been accepted.
    if (out == nullptr) return S_FALSE;
    // Reports success without making a view or storing one, again only for arguments that passed
    // the checks.
    if (start.nullObject) return S_OK;
    // The view is made only after the last refusal, so no error path has a view to release.
    return Finish(device, method, resource, make(device, resource, desc, range), out);
}

} // namespace

HRESULT ID3D11Device::CreateShaderResourceView(ID3D11Resource* resource,
                                               const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                               ID3D11ShaderResourceView** view) {
    // The checker, the default and the factory must all work on the description type given here;
    // the template calls them with one shared copy.
    return CreateView(this, Method::kCreateShaderResourceView, D3D11_BIND_SHADER_RESOURCE, resource, desc,
                      view, CheckSrv, DefaultSrv, ViewFactory::MakeSrv);
}

HRESULT ID3D11Device::CreateUnorderedAccessView(ID3D11Resource* resource,
                                                const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                ID3D11UnorderedAccessView** view) {
    return CreateView(this, Method::kCreateUnorderedAccessView, D3D11_BIND_UNORDERED_ACCESS, resource, desc,
                      view, CheckUav, DefaultUav, ViewFactory::MakeUav);
}

HRESULT ID3D11Device::CreateRenderTargetView(ID3D11Resource* resource,
                                             const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                             ID3D11RenderTargetView** view) {
    // The bind flag alone is not enough for a buffer: one made with the render-target flag passes
    // CheckResource and is then refused by CheckRtv.
    return CreateView(this, Method::kCreateRenderTargetView, D3D11_BIND_RENDER_TARGET, resource, desc, view,
                      CheckRtv, DefaultRtv, ViewFactory::MakeRtv);
}

HRESULT ID3D11Device::CreateDepthStencilView(ID3D11Resource* resource,
                                             const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                             ID3D11DepthStencilView** view) {
    return CreateView(this, Method::kCreateDepthStencilView, D3D11_BIND_DEPTH_STENCIL, resource, desc, view,
                      CheckDsv, DefaultDsv, ViewFactory::MakeDsv);
}

} // namespace d3d11
