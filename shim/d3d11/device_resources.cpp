// Buffer and texture creation: the checks the real device makes, then zeroed bytes and the copy
// of the initial data.
#include "shim/d3d11/detail/device_checks.h"
#include "shim/d3d11/detail/factories.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/format_info.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace d3d11 {
namespace {

// The two misc masks and two bind masks list what is accepted for textures and buffers. The checks
// test a description against the inverse of its mask, so a bit absent here is refused even if it
// is valid for the other kind: D3D11_BIND_VERTEX_BUFFER on a texture, for example.
constexpr UINT kTextureMisc = D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_SHARED |
                              D3D11_RESOURCE_MISC_TEXTURECUBE | D3D11_RESOURCE_MISC_RESOURCE_CLAMP |
                              D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
constexpr UINT kBufferMisc = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS |
                             D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS |
                             D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
constexpr UINT kTextureBind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                              D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kBufferBind = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                             D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_STREAM_OUTPUT |
                             D3D11_BIND_UNORDERED_ACCESS;
// Ways the GPU can write to a resource through a view. IMMUTABLE and DYNAMIC resources and
// block-compressed textures are refused if they have one of these bits.
constexpr UINT kOutputBind =
    D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kCpuAccess = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;

// The usage rules shared by buffers and textures.
HRESULT CheckUsage(Method method, const ResourceShape& shape, const D3D11_SUBRESOURCE_DATA* initialData) {
    // Unknown bits are rejected first, so the cases below can treat the value as some mix of read
    // and write.
    if ((shape.cpuAccessFlags & ~kCpuAccess) != 0)
        return Refuse(method, "unknown CPUAccessFlags 0x%x", shape.cpuAccessFlags);
    switch (shape.usage) {
    case D3D11_USAGE_DEFAULT:
        if (shape.cpuAccessFlags != 0) return Refuse(method, "a DEFAULT resource cannot have CPU access");
        return S_OK;
    case D3D11_USAGE_IMMUTABLE:
        // With neither CPU access nor an output binding allowed, the initial data is the one
        // source of contents for an IMMUTABLE resource, hence it is mandatory here and optional
        // for the other usages.
        if (initialData == nullptr) return Refuse(method, "an IMMUTABLE resource needs initial data");
        if (shape.cpuAccessFlags != 0) return Refuse(method, "an IMMUTABLE resource cannot have CPU access");
        if ((shape.bindFlags & kOutputBind) != 0)
            return Refuse(method, "an IMMUTABLE resource cannot be an output");
        return S_OK;
    case D3D11_USAGE_DYNAMIC:
        // This is an equality test, not a bit test: no access, read alone and read combined with
        // write are all refused.
        if (shape.cpuAccessFlags != D3D11_CPU_ACCESS_WRITE)
            return Refuse(method, "a DYNAMIC resource needs exactly CPU write access");
        if ((shape.bindFlags & kOutputBind) != 0)
            return Refuse(method, "a DYNAMIC resource cannot be an output");
        return S_OK;
    case D3D11_USAGE_STAGING:
        // A STAGING resource must have no bind flags but at least one CPU access flag; read, write
        // or both are accepted.
        if (shape.bindFlags != 0) return Refuse(method, "a STAGING resource cannot have bind flags");
        if (shape.cpuAccessFlags == 0) return Refuse(method, "a STAGING resource needs CPU access");
        return S_OK;
    default:
        return Refuse(method, "unknown Usage %u", shape.usage);
    }
}

// Tells whether some format in the same family as the given one carries the flag. A typeless
// format may lack the flag itself yet still pass through a typed relative, which is what lets it
// be created for render-target or depth use. The scan covers format values 1 to 99, so zero,
// DXGI_FORMAT_UNKNOWN, is left out, and a format numbered 100 or higher cannot supply the flag.
bool FamilyHas(DXGI_FORMAT format, uint16_t flag) {
    const DXGI_FORMAT family = GetFormatInfo(format).family;
    for (int candidate = 1; candidate < 100; ++candidate) {
        const DXGI_FORMAT other = static_cast<DXGI_FORMAT>(candidate);
        if (GetFormatInfo(other).family == family && HasFormatFlag(other, flag)) return true;
    }
    return false;
}

// Validates a texture shape and also completes it: a mip count of zero is replaced in the shape,
// and the caller relies on the resolved number afterwards. The order matters, because the later
// steps, such as the size total, use extents, format and mip count that the earlier steps have
// already bounded.
HRESULT CheckTexture(Method method, ID3D11Device* device, ResourceShape& shape,
                     const D3D11_SUBRESOURCE_DATA* initialData) {
    const FormatInfo& format = GetFormatInfo(shape.format);
    const bool is3D = shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    const bool is1D = shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D;
    // The 3D limit of 2048 applies to each axis, while 1D and 2D textures share the limit of
    // 16384. Axes that a description lacks were preset to 1, so they pass the same tests.
    const UINT extentLimit =
        is3D ? D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION : D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    if (shape.width < 1 || shape.height < 1 || shape.depth < 1) return Refuse(method, "a zero extent");
    if (shape.width > extentLimit || shape.height > extentLimit || shape.depth > extentLimit)
        return Refuse(method, "extent %ux%ux%u beyond the limit %u", shape.width, shape.height, shape.depth,
                      extentLimit);
    if (shape.arraySize < 1 || shape.arraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
        return Refuse(method, "ArraySize %u outside 1..2048", shape.arraySize);
    if ((format.flags & kFormatSupported) == 0 || shape.format == DXGI_FORMAT_UNKNOWN)
        return Refuse(method, "format %u is not supported", shape.format);
    if ((format.flags & kFormatBlock) != 0) {
        if (is1D) return Refuse(method, "a block-compressed format on a 1D texture");
        // Blocks cover 4 by 4 texels, so the top level must divide evenly: 8x12 passes, 6x8 is
        // refused because 6 % 4 is 2. Smaller mip levels are not tested, since halving soon takes
        // them below 4.
        if (shape.width % 4 != 0 || shape.height % 4 != 0)
            return Refuse(method, "block-compressed %ux%u is not a multiple of 4", shape.width, shape.height);
    }
    // The longest side decides the chain length: 256x64 allows 9 levels, from 256 down to 1. A
    // request for 0 levels means the whole chain and is written back here, before the layouts are
    // computed and before the initial data entries are counted.
    const UINT fullChain = FullMipCount(std::max({shape.width, shape.height, shape.depth}));
    if (shape.mipLevels == 0) shape.mipLevels = fullChain;
    if (shape.mipLevels > fullChain)
        return Refuse(method, "MipLevels %u beyond the chain of %u", shape.mipLevels, fullChain);
    // A count of 0 is refused as well as a count above 1. Shapes whose description has no sample
    // fields carry the preset count 1 and quality 0.
    if (shape.sampleCount != 1)
        return Refuse(method, "SampleDesc.Count %u: multisampling is not offered", shape.sampleCount);
    if (shape.sampleQuality != 0)
        return Refuse(method, "SampleDesc.Quality %u with one sample", shape.sampleQuality);
    if ((shape.bindFlags & ~kTextureBind) != 0)
        return Refuse(method, "bind flags 0x%x on a texture", shape.bindFlags);
    if ((shape.miscFlags & ~kTextureMisc) != 0)
        return Refuse(method, "misc flags 0x%x on a texture", shape.miscFlags);
    const HRESULT usage = CheckUsage(method, shape, initialData);
    if (FAILED(usage)) return usage;

    const UINT bind = shape.bindFlags;
    // The test covers the whole family rather than the format itself, so a typeless texture can be
    // bound as a target that a typed view interprets later.
    if ((bind & D3D11_BIND_RENDER_TARGET) && !FamilyHas(shape.format, kFormatRenderTarget))
        return Refuse(method, "format %u cannot be a render target", shape.format);
    if (bind & D3D11_BIND_DEPTH_STENCIL) {
        if (!FamilyHas(shape.format, kFormatDepth))
            return Refuse(method, "format %u cannot be a depth buffer", shape.format);
        if (is3D) return Refuse(method, "a 3D texture cannot be a depth buffer");
        if (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS))
            return Refuse(method,
                          "a depth buffer cannot also be a render target or unordered-access resource");
    }
    // Here the format's own flag is tested, not its family's. A typeless format that passed the
    // family test above may therefore combine depth and shader binding, while the typed depth
    // format may not.
    if ((format.flags & kFormatDepth) != 0 && (bind & D3D11_BIND_SHADER_RESOURCE))
        return Refuse(method, "depth format %u cannot be read by shaders; use its typeless family",
                      shape.format);
    if ((format.flags & kFormatBlock) != 0 && (bind & kOutputBind) != 0)
        return Refuse(method, "a block-compressed texture cannot be an output");
    if (shape.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
        if (shape.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
            return Refuse(method, "TEXTURECUBE on a non-2D texture");
        // Each cube takes six consecutive slices, so 12 slices make two cubes and 8 are refused. A
        // count of zero was already rejected above.
        if (shape.arraySize % 6 != 0)
            return Refuse(method, "a cube needs a multiple of 6 slices, not %u", shape.arraySize);
        if (shape.width != shape.height) return Refuse(method, "a cube needs square faces");
    }
    // Both bits must be present, so the masked value is compared with the full pair; a plain
    // nonzero test would accept just one of them. Generating mips reads one level and renders into
    // the next.
    if ((shape.miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) &&
        (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
            (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE))
        return Refuse(method, "GENERATE_MIPS needs render-target and shader-resource binding");

    // The layouts are computed here just for their byte total. This has to follow the mip
    // resolution above, or a request for the full chain would be measured with zero levels.
    size_t total = 0;
    ResourceFactory::Layouts(shape, &total);
    if (total > device->MaxResourceBytes())
        return Refuse(method, "%zu bytes beyond the resource limit %llu", total,
                      static_cast<unsigned long long>(device->MaxResourceBytes()));
    return S_OK;
}

// Validates a buffer shape, where width holds the byte size. Unlike the texture check it leaves
// the shape unchanged, and it does not look at the format or the mip count.
HRESULT CheckBuffer(Method method, ID3D11Device* device, const ResourceShape& shape,
                    const D3D11_SUBRESOURCE_DATA* initialData) {
    const UINT bind = shape.bindFlags;
    const UINT misc = shape.miscFlags;
    if (shape.width == 0) return Refuse(method, "ByteWidth 0");
    if (shape.width > device->MaxResourceBytes())
        return Refuse(method, "ByteWidth %u beyond the resource limit", shape.width);
    if ((bind & ~kBufferBind) != 0) return Refuse(method, "bind flags 0x%x on a buffer", bind);
    if ((misc & ~kBufferMisc) != 0) return Refuse(method, "misc flags 0x%x on a buffer", misc);
    const HRESULT usage = CheckUsage(method, shape, initialData);
    if (FAILED(usage)) return usage;
    if (bind & D3D11_BIND_CONSTANT_BUFFER) {
        // Equality again: the constant buffer bit must be the sole bind flag.
        if (bind != D3D11_BIND_CONSTANT_BUFFER)
            return Refuse(method, "a constant buffer cannot be bound otherwise");
        // Shader constants are laid out in registers of 16 bytes, so 32 is accepted and 20 is
        // refused.
        if (shape.width % 16 != 0)
            return Refuse(method, "a constant buffer's ByteWidth %u is not a multiple of 16", shape.width);
    }
    if (misc & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) {
        const UINT stride = shape.structureByteStride;
        // Zero is tested first because the stride is the divisor of the next check. With a stride
        // of 12, a ByteWidth of 96 holds 8 elements, while 100 leaves 4 bytes over and is refused.
        if (stride == 0 || stride % 4 != 0 || stride > 2048)
            return Refuse(method, "StructureByteStride %u is not a multiple of 4 in 4..2048", stride);
        if (shape.width % stride != 0)
            return Refuse(method, "ByteWidth %u is not a multiple of the stride %u", shape.width, stride);
        if (bind & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER))
            return Refuse(method, "a structured buffer cannot be a vertex or index buffer");
        if (misc & (D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS | D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS))
            return Refuse(method, "a structured buffer cannot hold indirect arguments or raw views");
    }
    // Raw views address the buffer in 32-bit words. Structured buffers with this flag have already
    // been refused, so this concerns plain buffers.
    if ((misc & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) && shape.width % 4 != 0)
        return Refuse(method, "raw views need a ByteWidth that is a multiple of 4");
    return S_OK;
}

// Copies the caller's rows into the tight rows of each subresource.
void CopyInitialData(ID3D11Resource* resource, const D3D11_SUBRESOURCE_DATA* initialData, Method method) {
    // The index walks the resource's layouts and the caller's array in step, so the array must
    // have one entry for each subresource. The caller has already checked the pSysMem pointers.
    for (UINT i = 0; i < resource->SubresourceCount(); ++i) {
        const SubresourceLayout& layout = *resource->Layout(i);
        const D3D11_SUBRESOURCE_DATA& source = initialData[i];
        const uint8_t* from = static_cast<const uint8_t*>(source.pSysMem);
        uint8_t* to = resource->SubresourceBytes(i);
        // Buffers and 1D textures have a single row per subresource, so the caller's pitches are
        // ignored and may be left unset.
        if (resource->Shape().dimension == D3D11_RESOURCE_DIMENSION_BUFFER ||
            resource->Shape().dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) {
            std::memcpy(to, from, layout.rowPitch);
            continue;
        }
        // A short pitch makes the source rows overlap. It is reported as a warning and the copy
        // still goes ahead with the pitch as given. With a single row the row pitch is never
        // multiplied by more than zero, so its value does not matter.
        if (layout.rows > 1 && source.SysMemPitch < layout.rowPitch)
            ReportDebugMessage(MessageSeverity::kWarning, method,
                               "SysMemPitch %u of subresource %u below its row of %u bytes",
                               source.SysMemPitch, i, layout.rowPitch);
        // Rows are copied one by one because the two sides may be spaced differently. With a tight
        // row of 256 bytes and a SysMemPitch of 300, row 2 is read at offset 600 and written at
        // 512, and the 44 padding bytes are skipped. The casts widen the products: 1500 slices of
        // 4 MiB exceed 32 bits.
        for (UINT z = 0; z < layout.depth; ++z)
            for (UINT row = 0; row < layout.rows; ++row)
                std::memcpy(to + static_cast<size_t>(z) * layout.depthPitch +
                                static_cast<size_t>(row) * layout.rowPitch,
                            from + static_cast<size_t>(z) * source.SysMemSlicePitch +
                                static_cast<size_t>(row) * source.SysMemPitch,
                            layout.rowPitch);
    }
}

// The shape of a description, or of nothing for a null description.
template <class Desc, class MakeShape>
std::optional<ResourceShape> ShapeOf(const Desc* desc, MakeShape make) {
    // Returning before make runs is what allows the callers' lambdas to dereference the
    // description without a test of their own.
    if (desc == nullptr) return std::nullopt;
    ResourceShape shape{};
    // Fields that a kind of resource does not describe keep the neutral value 1, such as the
    // height of a 1D texture. These are set before make, which overwrites those the description
    // does have. Width has no such default and stays 0 unless make sets it.
    shape.height = shape.depth = shape.mipLevels = shape.arraySize = shape.sampleCount = 1;
    shape.usage = desc->Usage;
    shape.bindFlags = desc->BindFlags;
    shape.cpuAccessFlags = desc->CPUAccessFlags;
    shape.miscFlags = desc->MiscFlags;
    make(shape);
    return shape;
}

// The shared path of the four create methods: opening checks, validation, then allocation, copy
// and hand-over. The shape is taken by value, so the mip count resolved during validation stays in
// this copy and the caller's description is untouched.
template <class Texture>
HRESULT CreateResource(ID3D11Device* device, Method method, std::optional<ResourceShape> described,
                       const D3D11_SUBRESOURCE_DATA* initialData, Texture** out) {
    const CallStart start = BeginCreate(device, method, out);
    if (start.done) return start.result;
    if (!described) return Refuse(method, "no description");
    ResourceShape& shape = *described;
    const HRESULT check = shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER
                              ? CheckBuffer(method, device, shape, initialData)
                              : CheckTexture(method, device, shape, initialData);
    if (FAILED(check)) return check;
    if (initialData != nullptr) {
        // The count depends on the resolved mip number, so it must follow the checks. A 256x256
        // texture with MipLevels 0 and 2 slices needs 9 * 2 = 18 entries. The checks also cap the
        // product at 15 levels times 2048 slices, so it cannot overflow.
        const UINT count =
            shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? 1 : shape.mipLevels * shape.arraySize;
        for (UINT i = 0; i < count; ++i)
            if (initialData[i].pSysMem == nullptr) return Refuse(method, "initial data %u has no pSysMem", i);
    }
    // A null out pointer asks for validation alone. The answer comes after every check on the
    // description and the initial data, and S_FALSE tells success without an object apart from
    // S_OK.
    if (out == nullptr) return S_FALSE;
    // This path also reports success, but without creating a resource or writing to out here.
    if (start.nullObject) return S_OK;
    ID3D11Resource* resource = nullptr;
    const HRESULT made = ResourceFactory::Make(device, shape, &resource);
    if (FAILED(made)) return made;
    // The bytes are filled in before the pointer is handed out. No reference is added or released
    // here, so what Make returned passes straight to the caller. The downcast that follows holds
    // because each create method sets the dimension that matches its Texture type.
    if (initialData != nullptr) CopyInitialData(resource, initialData, method);
    *out = static_cast<Texture*>(resource);
    detail::LogCall(method, device->LayerId(), {resource->LayerId()});
    return S_OK;
}

} // namespace

// The byte size travels in the width field, and the preset single mip level and slice describe the
// one subresource of a buffer.
HRESULT ID3D11Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                   ID3D11Buffer** buffer) {
    return CreateResource(this, Method::kCreateBuffer,
                          ShapeOf(desc,
                                  [&](ResourceShape& shape) {
                                      shape.dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
                                      shape.width = desc->ByteWidth;
                                      shape.format = DXGI_FORMAT_UNKNOWN;
                                      // The stride is taken over just for structured buffers;
                                      // otherwise it stays 0, so a leftover value in the
                                      // description has no effect.
                                      if (desc->MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED)
                                          shape.structureByteStride = desc->StructureByteStride;
                                  }),
                          initialData, buffer);
}

// Height and depth keep their preset 1, so the width alone decides the length of the mip chain.
HRESULT ID3D11Device::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc,
                                      const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture1D** texture) {
    return CreateResource(this, Method::kCreateTexture1D,
                          ShapeOf(desc,
                                  [&](ResourceShape& shape) {
                                      shape.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
                                      shape.width = desc->Width;
                                      shape.mipLevels = desc->MipLevels;
                                      shape.arraySize = desc->ArraySize;
                                      shape.format = desc->Format;
                                  }),
                          initialData, texture);
}

HRESULT ID3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                      const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** texture) {
    return CreateResource(this, Method::kCreateTexture2D,
                          ShapeOf(desc,
                                  [&](ResourceShape& shape) {
                                      shape.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
                                      shape.width = desc->Width;
                                      shape.height = desc->Height;
                                      shape.mipLevels = desc->MipLevels;
                                      shape.arraySize = desc->ArraySize;
                                      shape.format = desc->Format;
                                      // The sample fields are passed on as given, so that the
                                      // texture check can refuse multisampling with a message
                                      // instead of it being dropped silently.
                                      shape.sampleCount = desc->SampleDesc.Count;
                                      shape.sampleQuality = desc->SampleDesc.Quality;
                                  }),
                          initialData, texture);
}

// This description has no array size, so the preset of one slice applies and the subresource count
// equals the mip count. Depth is an extent here: it takes part in the limit check and in the mip
// chain length.
HRESULT ID3D11Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                      const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture3D** texture) {
    return CreateResource(this, Method::kCreateTexture3D,
                          ShapeOf(desc,
                                  [&](ResourceShape& shape) {
                                      shape.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
                                      shape.width = desc->Width;
                                      shape.height = desc->Height;
                                      shape.depth = desc->Depth;
                                      shape.mipLevels = desc->MipLevels;
                                      shape.format = desc->Format;
                                  }),
                          initialData, texture);
}

} // namespace d3d11
