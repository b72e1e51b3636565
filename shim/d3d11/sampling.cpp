// Texture reads: views resolved to subresource layouts, texels decoded from their bytes (blocks
// through bc_decode), then addressed, filtered and compared as the sampler describes.
#include "shim/d3d11/sampling.h"

#include "shim/d3d11/bc_decode.h"
#include "shim/d3d11/format_info.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d11 {
namespace sampling_detail {

using namespace dxgi;

// Readers give this back when a view, sampler or location cannot be used. Its alpha is 0, whereas
// a decoded texel of a format without alpha has alpha 1.
constexpr Texel kZero{0.0f, 0.0f, 0.0f, 0.0f};
// Texel coordinates are clamped to this before they become integers.
constexpr double kCoordinateLimit = 1073741824.0;

// A flat summary of a view that the read paths pass around. It borrows its pointers and owns
// nothing, so it must not outlive the view's resource.
struct ViewInfo {
    const ID3D11Resource* resource;
    DXGI_FORMAT format;
    const FormatInfo* info;
    D3D11_SRV_DIMENSION dimension;
    // Mip and slice numbers used elsewhere here count from this range's first mip and slice;
    // LayoutOf adds the range's start back. Buffers use its element fields instead.
    ViewRange range;
    // The mip count of the whole resource, not of the view. LayoutOf needs it as the step from one
    // slice to the next.
    UINT resourceMips;
    int axes; // spatial axes: 1, 2 or 3; 0 for buffers
    bool array;
    // For cubes range.sliceCount counts faces, six to a cube.
    bool cube;
};

bool DescribeViewOnce(const ID3D11ShaderResourceView* view, ViewInfo* out);

// A null view or resource returns false and leaves *out untouched. Otherwise *out is written even
// when the answer is false, so callers must check the result before reading it.
bool DescribeView(const ID3D11ShaderResourceView* view, ViewInfo* out) {
    if (view == nullptr || view->Resource() == nullptr) return false;
    // A view never changes and is read pixel after pixel: each thread keeps the last answer,
    // keyed by the view's id (never reused, unlike its address).
    struct Last {
        uint64_t id;
        bool valid;
        ViewInfo info;
    };
    // The starting entry answers id 0 with false, so this relies on live views having ids other
    // than 0.
    static thread_local Last last{0, false, {}};
    if (last.id == view->LayerId()) {
        *out = last.info;
        return last.valid;
    }
    const bool valid = DescribeViewOnce(view, out);
    // Refusals are stored too, so a view that cannot be read is not examined again on every pixel.
    last = {view->LayerId(), valid, *out};
    return valid;
}

// Does the real work behind DescribeView's cache. A true answer is what later code leans on: at
// least one mip and one slice, a range inside the resource, and elements that are single texels or
// 4x4 blocks.
bool DescribeViewOnce(const ID3D11ShaderResourceView* view, ViewInfo* out) {
    ViewInfo& v = *out;
    v.resource = view->Resource();
    v.format = view->Format();
    v.info = &GetFormatInfo(v.format);
    v.dimension = view->Desc().ViewDimension;
    v.range = view->Range();
    const ResourceShape& shape = v.resource->Shape();
    v.resourceMips = shape.mipLevels;
    v.array = v.cube = false;
    v.axes = 0;
    switch (v.dimension) {
    case D3D11_SRV_DIMENSION_BUFFER:
    case D3D11_SRV_DIMENSION_BUFFEREX:
        v.axes = 0;
        // Buffers leave before the block size and mip checks, which have no meaning for them;
        // LocateLoad checks the element range instead.
        return shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
        v.array = true;
        [[fallthrough]];
    case D3D11_SRV_DIMENSION_TEXTURE1D:
        v.axes = 1;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        v.array = true;
        [[fallthrough]];
    case D3D11_SRV_DIMENSION_TEXTURE2D:
        v.axes = 2;
        break;
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
        v.array = true;
        [[fallthrough]];
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
        v.axes = 2;
        v.cube = true;
        // Cube reads add a face number of 0 to 5 to a slice, and SelectSlice divides the slice
        // count by 6 and takes the last cube as the upper limit, so fewer than six faces would
        // leave no valid cube.
        if (v.range.sliceCount < 6) return false;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
        v.axes = 3;
        break;
    default:
        return false;
    }
    // ElementIn handles just two cases, a shift of 0 for single texels and of 2 for 4x4 blocks, so
    // other block sizes are refused here.
    if (shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER ||
        (v.info->blockSize != 1 && v.info->blockSize != 4) || v.info->bytes == 0)
        return false;
    // Each start is tested before it is subtracted, so the unsigned differences cannot wrap. With
    // 4 mips, firstMip 2 and mipCount 3, the test is 3 <= 2 and the view is refused, with no sum
    // that could overflow. The non-zero counts keep later uses of mipCount - 1 valid.
    return v.range.mipCount != 0 && v.range.sliceCount != 0 && v.range.firstMip < shape.mipLevels &&
           v.range.mipCount <= shape.mipLevels - v.range.firstMip && v.range.firstSlice < shape.arraySize &&
           v.range.sliceCount <= shape.arraySize - v.range.firstSlice;
}

// The layout of mip `mip` and slice `slice`, both counted from the view's first.
const SubresourceLayout* LayoutOf(const ViewInfo& v, UINT mip, UINT slice) {
    if (mip >= v.range.mipCount || slice >= v.range.sliceCount) return nullptr;
    // Subresources run through all mips of one slice before the next slice. With 5 resource mips,
    // a view starting at mip 1 and slice 2 finds its mip 1 of slice 0 at (1 + 1) + (2 + 0) * 5 =
    // 12.
    const size_t index = static_cast<size_t>(v.range.firstMip + mip) +
                         static_cast<size_t>(v.range.firstSlice + slice) * v.resourceMips;
    if (index >= v.resource->SubresourceCount()) return nullptr;
    return v.resource->Layout(static_cast<UINT>(index));
}

// sRGB 8-bit values to linear, built once with the conversion the format table uses.
const float* SrgbTable() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the table needs no lock of its own.
    static const auto table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            uint8_t element[4] = {static_cast<uint8_t>(i), 0, 0, 0};
            float rgba[4];
            DecodeColor(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, element, rgba);
            // Only red is kept: the three colour channels share one curve, and alpha is not sRGB
            // encoded.
            values[i] = rgba[0];
        }
        return values;
    }();
    return table.data();
}

// Decoded blocks of this thread, keyed by their bytes: a hit gives what decoding gives.
struct CachedBlock {
    // The block's raw bytes. An 8-byte block leaves the second word at zero, so comparing both
    // words works for either block size.
    uint64_t words[2] = {};
    // 0 marks an entry that is empty or being refilled. No compressed format has that value, so
    // such an entry cannot match.
    uint32_t format = 0;
    float texels[16][4] = {};
};
constexpr unsigned kBlockCacheSize = 256;

// Returns four floats inside this thread's cache. They stay valid until another block lands in the
// same entry, so callers must copy them before the next call, as FetchIn does. The texel number is
// row * 4 + column, 0 to 15.
const float* DecodedTexelOfBlock(DXGI_FORMAT format, const uint8_t* block, unsigned blockBytes,
                                 unsigned texel) {
    thread_local CachedBlock cache[kBlockCacheSize];
    uint64_t words[2] = {0, 0};
    std::memcpy(words, block, blockBytes <= 16 ? blockBytes : 16);
    // The hash only picks the slot. The full comparison below decides whether it is a hit, so two
    // blocks sharing a slot cost a fresh decode and never a wrong colour.
    uint64_t hash = (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull) ^ format) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 29;
    CachedBlock& entry = cache[hash % kBlockCacheSize];
    if (entry.format != format || entry.words[0] != words[0] || entry.words[1] != words[1]) {
        // The entry is disowned before its texels are overwritten and gets its format back last,
        // so a half-written entry cannot match.
        entry.format = 0;
        // A block that fails to decode is cached as zeros, and repeated reads of it do not try
        // again.
        if (!DecodeBlock(format, block, entry.texels)) std::memset(entry.texels, 0, sizeof(entry.texels));
        entry.words[0] = words[0];
        entry.words[1] = words[1];
        entry.format = format;
    }
    return entry.texels[texel];
}

// The bytes of element (x, y, z) (the block holding it for compressed formats) of a subresource;
// null outside it or outside the resource.
const uint8_t* ElementIn(const ViewInfo& v, const SubresourceLayout& layout, int64_t x, int64_t y,
                         int64_t z) {
    // The coordinates and the layout's sizes are both in texels here, for compressed formats too;
    // the change to blocks comes after this test.
    if (x < 0 || y < 0 || z < 0 || x >= layout.width || y >= layout.height || z >= layout.depth)
        return nullptr;
    // Elements, or 4x4 blocks.
    const unsigned shift = v.info->blockSize == 1 ? 0 : 2;
    // Texel (5, 6) of a format with 8-byte blocks lies in block column 1, block row 1, so its
    // offset is layout.offset + rowPitch + 8. The sums are made in size_t so that large resources
    // do not wrap at 32 bits.
    const size_t offset = layout.offset + static_cast<size_t>(z) * layout.depthPitch +
                          static_cast<size_t>(y >> shift) * layout.rowPitch +
                          static_cast<size_t>(x >> shift) * v.info->bytes;
    // The whole element has to end inside the resource, not just begin there, because decoders
    // read all of its bytes.
    if (offset + v.info->bytes > v.resource->ByteSize() || v.resource->Bytes() == nullptr) return nullptr;
    return v.resource->Bytes() + offset;
}

// Looks the layout up on each call. The filters avoid that by keeping the layout in a Surface and
// calling ElementIn or FetchIn directly.
const uint8_t* ElementBytes(const ViewInfo& v, UINT mip, UINT slice, int64_t x, int64_t y, int64_t z) {
    const SubresourceLayout* layout = LayoutOf(v, mip, slice);
    return layout != nullptr ? ElementIn(v, *layout, x, y, z) : nullptr;
}

// Texel (x, y, z) of a subresource; zeros outside.
Texel FetchIn(const ViewInfo& v, const SubresourceLayout& layout, int64_t x, int64_t y, int64_t z) {
    const uint8_t* bytes = ElementIn(v, layout, x, y, z);
    if (bytes == nullptr) return kZero;
    if (v.info->blockSize == 1) return DecodeTexel(v.format, bytes);
    // The low two bits of x and y give the place inside the block: texel (5, 6) is row 2, column
    // 1, so number 2 * 4 + 1 = 9.
    const float* texel =
        DecodedTexelOfBlock(v.format, bytes, v.info->bytes, static_cast<unsigned>((y & 3) * 4 + (x & 3)));
    return {texel[0], texel[1], texel[2], texel[3]};
}

// Cube reads come through here and not through FetchIn, because a texel past an edge belongs to
// another face, which is another slice with its own layout.
Texel FetchTexel(const ViewInfo& v, UINT mip, UINT slice, int64_t x, int64_t y, int64_t z) {
    const SubresourceLayout* layout = LayoutOf(v, mip, slice);
    return layout != nullptr ? FetchIn(v, *layout, x, y, z) : kZero;
}

// Extracts a little-endian bit field and reads no byte the field does not touch, so it stays
// inside the element. bits must be at least 1. For offset 5 and 6 bits it reads bytes 0 and 1,
// shifts right by 5 and masks with 63.
uint32_t ReadElementBits(const uint8_t* element, unsigned offset, unsigned bits) {
    uint64_t word = 0;
    const unsigned first = offset / 8, last = (offset + bits - 1) / 8;
    // The 64-bit word is needed because a 32-bit field that starts inside a byte spans five bytes.
    for (unsigned i = first; i <= last; ++i) word |= static_cast<uint64_t>(element[i]) << (8 * (i - first));
    word >>= offset % 8;
    return static_cast<uint32_t>(bits >= 32 ? word : word & ((uint64_t{1} << bits) - 1));
}

// Replaces only NaN; infinities pass through. Taps clamps them later, and LodFromDerivatives
// clamps the logarithm.
float Finite(float value) {
    return std::isnan(value) ? 0.0f : value;
}

// --- addressing and filtering ----------------------------------------------------------------

int64_t AddressSlow(int64_t i, int64_t size, UINT mode);

// Wrapping a power-of-two size (the usual case) without the call.
inline int64_t Address(int64_t i, int64_t size, UINT mode) {
    // The mask also wraps negative indices, since they are two's complement: -1 & 7 is 7. size
    // must be at least 1, which MakeSurface and SampleBytesTrilinear make sure of.
    if (mode == D3D11_TEXTURE_ADDRESS_WRAP && (size & (size - 1)) == 0) return i & (size - 1);
    return AddressSlow(i, size, mode);
}

// Returns an index in 0..size-1, or -1 when border addressing falls outside. A size of 0 would
// divide by zero in the wrap and mirror cases.
int64_t AddressSlow(int64_t i, int64_t size, UINT mode) {
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: {
        if ((size & (size - 1)) == 0) return i & (size - 1);
        // The remainder takes the sign of i, so negative results are lifted by one period: for
        // size 5, -1 % 5 is -1 and becomes 4.
        const int64_t m = i % size;
        return m < 0 ? m + size : m;
    }
    case D3D11_TEXTURE_ADDRESS_MIRROR: {
        // The pattern repeats every 2 * size texels, with the second half running backwards. For
        // size 4, index 4 gives 2 * 4 - 1 - 4 = 3, and index -1 becomes 7 and then 0, so the edge
        // texel appears twice.
        int64_t m = i % (2 * size);
        if (m < 0) m += 2 * size;
        return m < size ? m : 2 * size - 1 - m;
    }
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
        // Reflects once about zero, so -1 gives 0 and -3 gives 2, then holds the last texel on
        // both sides.
        return std::min(i < 0 ? -1 - i : i, size - 1);
    case D3D11_TEXTURE_ADDRESS_BORDER:
        // -1 is the mark AddressedTexel turns into the border colour, and that makes the fast byte
        // paths step aside.
        return i < 0 || i >= size ? -1 : i;
    default: // clamp, and whatever a corrupt description holds
        return std::clamp<int64_t>(i, 0, size - 1);
    }
}

// The texel index (linear: the first of two) and weight of the second along one axis.
struct AxisTaps {
    int64_t first;
    float weight;
};

// Texel centres lie at half-integers, so linear filtering moves back by half a texel to find the
// pair around the point. Coordinate 0.5 on 4 texels gives 1.5: first 1, weight 0.5. Point sampling
// gives texel 2 with weight 0. The offset counts whole texels, and the work is done in double so
// that large coordinates keep their fraction.
AxisTaps Taps(float coordinate, UINT size, int offset, bool linear) {
    double t = static_cast<double>(Finite(coordinate)) * size + offset - (linear ? 0.5 : 0.0);
    // Bounds infinite and huge coordinates, whose conversion to an integer would otherwise be
    // undefined.
    t = std::clamp(t, -kCoordinateLimit, kCoordinateLimit);
    // floor(t) by truncation, exact within the clamp (and cheaper than std::floor without SSE4.1).
    int64_t whole = static_cast<int64_t>(t);
    // The cast rounds towards zero, which is one too high for negative fractions: -0.5 becomes 0,
    // is corrected to -1, and the weight comes out as 0.5.
    if (static_cast<double>(whole) > t) --whole;
    return {whole, linear ? static_cast<float>(t - static_cast<double>(whole)) : 0.0f};
}

// Cube faces +X -X +Y -Y +Z -Z: the direction components that give the face's s, t and major
// axis, with their signs.
struct FaceAxes {
    int s;
    float sSign;
    int t;
    float tSign;
    int major;
    float majorSign;
};
// The row number is also the face's slice within its cube. Row 0 takes s from -z and t from -y,
// over +x: direction (2, 1, -1) gives s = 0.5 and t = -0.5, so face coordinates (0.75, 0.25).
constexpr FaceAxes kFaces[6] = {
    {2, -1, 1, -1, 0, 1}, {2, 1, 1, -1, 0, -1}, {0, 1, 2, 1, 1, 1},
    {0, 1, 2, -1, 1, -1}, {0, 1, 1, -1, 2, 1},  {0, -1, 1, -1, 2, -1},
};

// The largest component picks the face, and its sign the side. Ties go to z, then y, so (1, 1, 1)
// lands on face 4, as does a zero direction.
int SelectFace(const float direction[3]) {
    const float ax = std::fabs(direction[0]), ay = std::fabs(direction[1]), az = std::fabs(direction[2]);
    if (az >= ax && az >= ay) return direction[2] < 0.0f ? 5 : 4;
    if (ay >= ax) return direction[1] < 0.0f ? 3 : 2;
    return direction[0] < 0.0f ? 1 : 0;
}

// Face coordinates 0..1 of a direction on `face`.
void FaceCoordinates(int face, const float direction[3], float* u, float* v) {
    const FaceAxes& axes = kFaces[face];
    const float major = axes.majorSign * direction[axes.major];
    // Written as a negation so that NaN is caught along with zero. A zero direction reads the
    // centre of its face instead of dividing by zero.
    if (!(major > 0.0f)) {
        *u = *v = 0.5f;
        return;
    }
    *u = 0.5f * (axes.sSign * direction[axes.s] / major + 1.0f);
    *v = 0.5f * (axes.tSign * direction[axes.t] / major + 1.0f);
}

struct Comparison {
    D3D11_COMPARISON_FUNC function;
    float reference;
};

// The reference stands on the left: LESS passes when the reference is less than the texel. A NaN
// texel passes only NOT_EQUAL and ALWAYS.
bool Compare(const Comparison& comparison, float texel) {
    const float r = comparison.reference;
    switch (comparison.function) {
    case D3D11_COMPARISON_LESS:
        return r < texel;
    case D3D11_COMPARISON_EQUAL:
        return r == texel;
    case D3D11_COMPARISON_LESS_EQUAL:
        return r <= texel;
    case D3D11_COMPARISON_GREATER:
        return r > texel;
    case D3D11_COMPARISON_NOT_EQUAL:
        return r != texel;
    case D3D11_COMPARISON_GREATER_EQUAL:
        return r >= texel;
    case D3D11_COMPARISON_ALWAYS:
        return true;
    // Covers NEVER and values outside the enumeration.
    default:
        return false;
    }
}

// How the texels of a footprint combine: weighted, or the least or greatest (the filters of the
// minimum and maximum kinds, over the texels of non-zero weight).
enum class Reduction { kWeighted, kMinimum, kMaximum };
Reduction ReductionOf(UINT filter) {
    // These two bits hold the filter's reduction kind. The comparison kind, 0x080, counts as
    // weighted, since its pass or fail results are averaged.
    const UINT kind = filter & 0x180;
    return kind == 0x100 ? Reduction::kMinimum : kind == 0x180 ? Reduction::kMaximum : Reduction::kWeighted;
}

// One mip of one slice (or of one cube) being read.
struct Surface {
    // The pointers are borrowed from the caller and serve for one read.
    const ViewInfo* view;
    const D3D11_SAMPLER_DESC* sampler;
    // For cubes this is the layout of the first face. CubeTexel does not read through it, since
    // its face may differ from one texel to the next.
    const SubresourceLayout* layout;
    UINT mip;
    UINT slice; // the first face of the cube for cubes
    int64_t size[3];
    int face; // cubes
};

// Leaves face at 0; callers reading a cube must set it afterwards.
bool MakeSurface(const ViewInfo& v, const D3D11_SAMPLER_DESC& sampler, UINT mip, UINT slice, Surface* out) {
    const SubresourceLayout* layout = LayoutOf(v, mip, slice);
    // Empty extents are refused here so that Address and the clamps to size - 1 can count on at
    // least one texel per axis.
    if (layout == nullptr || layout->width == 0 || layout->height == 0 || layout->depth == 0) return false;
    *out = {&v, &sampler, layout, mip, slice, {layout->width, layout->height, layout->depth}, 0};
    return true;
}

// A cube texel at indices that may lie past the face's edges: those come from the neighbouring
// face the texel centre points at.
Texel CubeTexel(const Surface& surface, int64_t i, int64_t j) {
    const ViewInfo& v = *surface.view;
    const int64_t n = surface.size[0];
    int face = surface.face;
    const bool outsideI = i < 0 || i >= n, outsideJ = j < 0 || j >= n;
    if (outsideI && outsideJ) {
        // Past a corner: the three texels that meet there, averaged.
        const int64_t ci = std::clamp<int64_t>(i, 0, n - 1), cj = std::clamp<int64_t>(j, 0, n - 1);
        // Each of these calls has at least one index back inside the face, so the recursion goes
        // one level deep. For (-1, -1) the texels are (0, 0), (-1, 0) and (0, -1); the last two
        // come from the neighbouring faces.
        const Texel a = CubeTexel(surface, ci, cj), b = CubeTexel(surface, i, cj),
                    c = CubeTexel(surface, ci, j);
        return {(a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f, (a[2] + b[2] + c[2]) / 3.0f,
                (a[3] + b[3] + c[3]) / 3.0f};
    }
    if (outsideI || outsideJ) {
        const FaceAxes& axes = kFaces[face];
        float direction[3];
        // The texel centre is placed on the face's plane extended past its edge, where its s or t
        // exceeds the major component, so SelectFace picks the neighbour. With n = 4 on face 0,
        // (4, 1) gives direction (1, 0.25, -1.25), which is face 5 at (0.1, 0.4), hence texel (0,
        // 1).
        direction[axes.major] = axes.majorSign;
        direction[axes.s] = axes.sSign * static_cast<float>((static_cast<double>(i) + 0.5) / n * 2.0 - 1.0);
        direction[axes.t] = axes.tSign * static_cast<float>((static_cast<double>(j) + 0.5) / n * 2.0 - 1.0);
        face = SelectFace(direction);
        float u, w;
        FaceCoordinates(face, direction, &u, &w);
        // A coordinate of exactly 1 would give index n, so the result is held to the last texel.
        i = std::clamp<int64_t>(static_cast<int64_t>(std::floor(u * n)), 0, n - 1);
        j = std::clamp<int64_t>(static_cast<int64_t>(std::floor(w * n)), 0, n - 1);
    }
    return FetchTexel(v, surface.mip, surface.slice + static_cast<UINT>(face), i, j, 0);
}

// The texel at indices already addressed (-1: the border colour).
Texel AddressedTexel(const Surface& surface, const int64_t at[3]) {
    // One border axis is enough to make the whole texel the border colour. Axes the view lacks are
    // 0 and so do not trigger this.
    if (at[0] < 0 || at[1] < 0 || at[2] < 0) {
        const float* border = surface.sampler->BorderColor;
        return {border[0], border[1], border[2], border[3]};
    }
    return FetchIn(*surface.view, *surface.layout, at[0], at[1], at[2]);
}

// The texel at unaddressed indices.
Texel TexelAt(const Surface& surface, int64_t i, int64_t j, int64_t k) {
    // Serves the gathers. Filter addresses its indices once per axis up front and calls CubeTexel
    // or AddressedTexel itself.
    if (surface.view->cube) return CubeTexel(surface, i, j);
    const D3D11_SAMPLER_DESC& s = *surface.sampler;
    const UINT modes[3] = {s.AddressU, s.AddressV, s.AddressW};
    int64_t at[3] = {i, j, k};
    for (int axis = 0; axis < 3; ++axis)
        at[axis] = axis < surface.view->axes ? Address(at[axis], surface.size[axis], modes[axis]) : 0;
    return AddressedTexel(surface, at);
}

// Bilinear weighting of four 8-bit UNORM texels (RGBA or BGRA) already addressed inside the
// surface: the general loop's decode, products and sums per channel, four channels at once.
bool FilterBytes(const Surface& surface, const int64_t index[3][2], const float weight[3][2], Texel* out) {
    const ViewInfo& v = *surface.view;
    const bool bgra = v.format == DXGI_FORMAT_B8G8R8A8_UNORM;
    // Returning false, here or for an element outside the resource, leaves *out untouched, and
    // Filter then runs its general loop.
    if (!bgra && v.format != DXGI_FORMAT_R8G8B8A8_UNORM) return false;
    const uint8_t* elements[4];
    for (int corner = 0; corner < 4; ++corner) {
        elements[corner] = ElementIn(v, *surface.layout, index[0][corner & 1], index[1][corner >> 1], 0);
        if (elements[corner] == nullptr) return false;
    }
    const __m128 scale = _mm_set1_ps(255.0f);
    __m128 sum = _mm_setzero_ps();
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner picks the column and bit 1 the row. weight[2][0] is 1 for two axes
        // and is kept so that the product matches Filter's.
        const float w = weight[0][corner & 1] * weight[1][corner >> 1] * weight[2][0];
        if (w == 0.0f) continue;
        uint32_t packed;
        // Copying avoids reading the bytes through a pointer of another type or alignment.
        std::memcpy(&packed, elements[corner], 4);
        // Interleaving with zeros twice widens the four bytes to four 32-bit integers, with the
        // first byte in lane 0.
        const __m128i zero = _mm_setzero_si128();
        const __m128i words =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(packed)), zero), zero);
        __m128 texel = _mm_div_ps(_mm_cvtepi32_ps(words), scale);
        // Swaps lanes 0 and 2, turning stored blue, green, red into red, green, blue; alpha stays
        // in lane 3.
        if (bgra) texel = _mm_shuffle_ps(texel, texel, _MM_SHUFFLE(3, 0, 1, 2));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w), texel));
    }
    _mm_storeu_ps(out->data(), sum);
    return true;
}

// Point or linear filtering of one surface at coordinates 0..1.
Texel Filter(const Surface& surface, const float coords[3], bool linear, TexelOffset offset,
             const Comparison* comparison) {
    const ViewInfo& v = *surface.view;
    const int axes = v.axes;
    const int offsets[3] = {offset.x, offset.y, offset.z};
    const D3D11_SAMPLER_DESC& s = *surface.sampler;
    const UINT modes[3] = {s.AddressU, s.AddressV, s.AddressW};
    // Per axis: the two texel indices (addressed, except on cubes) and their weights.
    int64_t index[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    // Axes the view lacks keep index 0 and weight 1, so the three-factor products and three-part
    // indices below work for one, two or three axes alike.
    float weight[3][2] = {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}};
    for (int axis = 0; axis < axes; ++axis) {
        // Texel offsets do not apply to cubes.
        const AxisTaps taps =
            Taps(coords[axis], static_cast<UINT>(surface.size[axis]), v.cube ? 0 : offsets[axis], linear);
        // Point sampling fills only the first entry. The second keeps index 0 and gets weight 0,
        // and the loop over corners does not reach it.
        for (int second = 0; second < (linear ? 2 : 1); ++second) {
            const int64_t at = taps.first + second;
            // A cube's point sample on the face's far edge (u = 1) stays on the face.
            index[axis][second] = !v.cube  ? Address(at, surface.size[axis], modes[axis])
                                  : linear ? at
                                           : std::clamp<int64_t>(at, 0, surface.size[axis] - 1);
        }
        weight[axis][0] = 1.0f - taps.weight;
        weight[axis][1] = taps.weight;
    }
    const Reduction reduction = ReductionOf(s.Filter);
    // Stays zero when FilterBytes declines, so the loop below can add to it from scratch.
    Texel sum = kZero;
    // Border reads (index -1) and other formats take the general loop.
    if (linear && axes == 2 && !v.cube && comparison == nullptr && reduction == Reduction::kWeighted &&
        v.info->blockSize == 1 && index[0][0] >= 0 && index[0][1] >= 0 && index[1][0] >= 0 &&
        index[1][1] >= 0 && FilterBytes(surface, index, weight, &sum))
        return sum;
    // Marks that a texel has been taken, so that minimum and maximum start from a real texel.
    // Starting from zero would pull every minimum of positive texels down to 0.
    bool any = false;
    // Two corners per linear axis: 2, 4 or 8 texels.
    const int corners = linear ? 1 << axes : 1;
    for (int corner = 0; corner < corners; ++corner) {
        const int pick[3] = {corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
        const float w = weight[0][pick[0]] * weight[1][pick[1]] * weight[2][pick[2]];
        // Matters beyond speed: a texel of weight 0 must not decide a minimum or maximum, and an
        // infinite one would turn a weighted sum into NaN.
        if (w == 0.0f) continue;
        const int64_t at[3] = {index[0][pick[0]], index[1][pick[1]], index[2][pick[2]]};
        Texel texel = v.cube ? CubeTexel(surface, at[0], at[1]) : AddressedTexel(surface, at);
        // Each texel is compared before weighting, so the result is the fraction that passes:
        // three passing texels out of four at weight 0.25 give 0.75. Averaging the depths first
        // would give just 0 or 1.
        if (comparison != nullptr) texel[0] = Compare(*comparison, texel[0]) ? 1.0f : 0.0f;
        if (reduction == Reduction::kWeighted) {
            for (int c = 0; c < 4; ++c) sum[c] += w * texel[c];
        } else if (!any) {
            sum = texel;
        } else {
            for (int c = 0; c < 4; ++c)
                sum[c] = reduction == Reduction::kMinimum ? std::min(sum[c], texel[c])
                                                          : std::max(sum[c], texel[c]);
        }
        any = true;
    }
    return sum;
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// The slice (or first face) a coordinate selects, rounded and clamped to the view.
UINT SelectSlice(const ViewInfo& v, const Texel& coords) {
    if (!v.array) return 0;
    // The array index follows the spatial coordinates: component 1 for 1D arrays, 2 for 2D arrays,
    // and 3 for cube arrays, whose direction takes the first three.
    const float raw = Finite(coords[v.cube ? 3 : v.axes]);
    const UINT count = v.cube ? v.range.sliceCount / 6 : v.range.sliceCount;
    // Halves round up: 1.5 selects slice 2 and 2.49 selects slice 2. The clamp keeps infinite
    // coordinates within what the later conversion can hold.
    const double rounded = std::floor(std::clamp<double>(raw, -1.0, 1.0e9) + 0.5);
    const UINT index = static_cast<UINT>(std::clamp<double>(rounded, 0.0, count - 1.0));
    // Cube arrays select a whole cube, so the answer is its first face: cube 2 starts at slice 12.
    return v.cube ? index * 6 : index;
}

// Coordinates 0..1 on the surface (face coordinates for cubes), and the face.
int SurfaceCoordinates(const ViewInfo& v, const Texel& coords, float out[3]) {
    out[0] = Finite(coords[0]);
    out[1] = v.axes > 1 ? Finite(coords[1]) : 0.0f;
    out[2] = v.axes > 2 ? Finite(coords[2]) : 0.0f;
    if (!v.cube) return 0;
    // The direction is copied out first because FaceCoordinates overwrites out[0] and out[1]. y
    // and z come from coords, since out holds zeros for axes beyond the view's two.
    const float direction[3] = {out[0], Finite(coords[1]), Finite(coords[2])};
    const int face = SelectFace(direction);
    FaceCoordinates(face, direction, &out[0], &out[1]);
    out[2] = 0.0f;
    return face;
}

// log2 of the longer footprint axis in texels of the view's first mip.
float LodFromDerivatives(const ViewInfo& v, const Texel& coords, const Texel& ddx, const Texel& ddy) {
    // Measuring against the view's own first mip makes LOD 0 mean that mip, whatever the
    // resource's first mip is.
    const SubresourceLayout* layout = LayoutOf(v, 0, 0);
    if (layout == nullptr) return 0.0f;
    // The four pixels of a quad share their derivatives, so the last answer is kept: outside
    // cubes it depends only on the first mip's size, the axes and the derivatives.
    struct Last {
        UINT size[3];
        int axes;
        Texel ddx, ddy;
        float lod;
    };
    // The axis count of -1 matches no view, so a thread's first call always computes.
    static thread_local Last last{{0, 0, 0}, -1, {}, {}, 0.0f};
    const bool cacheable = !v.cube;
    // The derivatives are compared as bytes, so NaN matches itself, and 0 and -0 merely cause a
    // recomputation.
    if (cacheable && last.axes == v.axes && last.size[0] == layout->width && last.size[1] == layout->height &&
        last.size[2] == layout->depth && std::memcmp(&last.ddx, &ddx, sizeof(Texel)) == 0 &&
        std::memcmp(&last.ddy, &ddy, sizeof(Texel)) == 0)
        return last.lod;
    const double size[3] = {static_cast<double>(layout->width), static_cast<double>(layout->height),
                            static_cast<double>(layout->depth)};
    double lengths[2] = {0.0, 0.0};
    const Texel* derivatives[2] = {&ddx, &ddy};
    for (int d = 0; d < 2; ++d) {
        const Texel& delta = *derivatives[d];
        double sum = 0.0;
        if (v.cube) {
            const float direction[3] = {Finite(coords[0]), Finite(coords[1]), Finite(coords[2])};
            const FaceAxes& axes = kFaces[SelectFace(direction)];
            const double major = axes.majorSign * direction[axes.major];
            // Fails only for a direction with no usable major axis; the length then stays 0.
            if (major > 0.0) {
                // The quotient rule applied to FaceCoordinates' 0.5 * (sc / major + 1). For
                // direction (0, 0, 2) and a change of 0.1 in x, ds is 0.5 * 0.1 * 2 / 4 = 0.025,
                // or 6.4 texels on a face 256 wide.
                const double dMajor = axes.majorSign * Finite(delta[axes.major]);
                const double sc = axes.sSign * direction[axes.s], tc = axes.tSign * direction[axes.t];
                const double ds =
                    0.5 * (axes.sSign * Finite(delta[axes.s]) * major - sc * dMajor) / (major * major);
                const double dt =
                    0.5 * (axes.tSign * Finite(delta[axes.t]) * major - tc * dMajor) / (major * major);
                sum = ds * ds * size[0] * size[0] + dt * dt * size[1] * size[1];
            }
        } else {
            for (int axis = 0; axis < v.axes; ++axis) {
                // Turns a change in coordinates into texels: 1/64 across 256 texels is 4 texels,
                // which ends as LOD 2.
                const double scaled = Finite(delta[axis]) * size[axis];
                sum += scaled * scaled;
            }
        }
        lengths[d] = std::sqrt(sum);
    }
    const float rho = static_cast<float>(std::max(lengths[0], lengths[1]));
    // Zero derivatives have no logarithm and count as the strongest magnification, which ClampLod
    // then raises to the sampler's minimum. The clamp keeps an infinite footprint finite.
    const float lod = rho > 0.0f ? std::clamp(std::log2(rho), -1000.0f, 1000.0f) : -FLT_MAX;
    if (cacheable) last = {{layout->width, layout->height, layout->depth}, v.axes, ddx, ddy, lod};
    return lod;
}

// The sampler's bias and clamps, and the shader's minimum LOD clamp.
float ClampLod(const D3D11_SAMPLER_DESC& s, float lod, float minLodClamp) {
    lod += Finite(s.MipLODBias);
    // The maximum is applied before the minimum, so MinLOD wins when the two cross: with MaxLOD 1
    // and MinLOD 2 the result is 2.
    lod = std::min(lod, Finite(s.MaxLOD));
    lod = std::max(lod, Finite(s.MinLOD));
    // Applied last, so the shader's clamp can lift the LOD above MaxLOD. Callers without such a
    // clamp pass -FLT_MAX, which changes nothing.
    if (!std::isnan(minLodClamp)) lod = std::max(lod, minLodClamp);
    // Opposite infinities in the LOD and the bias add up to NaN, which std::min and std::max hand
    // on when it is their first argument.
    return std::isnan(lod) ? 0.0f : lod;
}

// Filtered sampling at a LOD already biased and clamped.
Texel SampleAtLod(const ViewInfo& v, const D3D11_SAMPLER_DESC& s, const Texel& coords, float lod,
                  TexelOffset offset, const Comparison* comparison) {
    const UINT filter = s.Filter;
    // Anisotropic filters take the linear path within and between mips, whatever their other bits
    // say.
    const bool anisotropic = (filter & 0x40) != 0;
    // Decided from the LOD before the resource's minimum raises it, so such a clamp does not
    // switch from the magnification to the minification filter.
    const bool magnify = lod <= 0.0f;
    const bool linear = anisotropic || ((filter & (magnify ? 0x04 : 0x10)) != 0);
    const bool mipLinear = anisotropic || (filter & 0x01) != 0;

    // The resource counts its minimum LOD from its own first mip, the view from firstMip: a
    // minimum of 3 seen through a view starting at mip 1 becomes 2.
    const float resourceMin = v.resource->MinLod() - static_cast<float>(v.range.firstMip);
    const float level = std::max({lod, 0.0f, Finite(resourceMin)});
    const float lastMip = static_cast<float>(v.range.mipCount - 1);
    UINT first;
    float weight = 0.0f;
    if (mipLinear) {
        // Non-negative and at most the last mip: truncation is the floor.
        const float whole = static_cast<float>(static_cast<UINT>(std::min(level, lastMip)));
        first = static_cast<UINT>(whole);
        // Level 2.25 gives first 2 and weight 0.25. At the last mip the weight is 0, so the loop
        // below reads one mip and first + 1 stays inside the view.
        weight = std::min(level, lastMip) - whole;
    } else {
        // Picks the nearest mip, with halves going to the smaller one: level 1.5 reads mip 2.
        first = static_cast<UINT>(std::min(std::floor(level + 0.5f), lastMip));
    }

    float surfaceCoords[3];
    const int face = SurfaceCoordinates(v, coords, surfaceCoords);
    const UINT slice = SelectSlice(v, coords);
    Texel result = kZero;
    for (UINT m = 0; m < (weight > 0.0f ? 2u : 1u); ++m) {
        Surface surface;
        if (!MakeSurface(v, s, first + m, slice, &surface)) return kZero;
        surface.face = face;
        const Texel value = Filter(surface, surfaceCoords, linear, offset, comparison);
        // Minimum and maximum filters extend over both mips, and the mip weight then plays no part
        // beyond deciding whether the second is read.
        const Reduction reduction = ReductionOf(s.Filter);
        for (int c = 0; c < 4; ++c)
            result[c] = m == 0                             ? value[c]
                        : reduction == Reduction::kMinimum ? std::min(result[c], value[c])
                        : reduction == Reduction::kMaximum ? std::max(result[c], value[c])
                                                           : Lerp(result[c], value[c], weight);
    }
    return result;
}

// Linear-mip-linear reads of a plain 2D view of 8-bit RGBA or BGRA texels, the usual textured
// draw: SampleAtLod's and FilterBytes' arithmetic, lane by lane in the same order, without their
// per-call dispatch. False, with nothing written, wherever it does not apply.
bool SampleBytesTrilinear(const ViewInfo& v, const D3D11_SAMPLER_DESC& s, const Texel& coords, float lod,
                          TexelOffset offset, Texel* out) {
    const bool bgra = v.format == DXGI_FORMAT_B8G8R8A8_UNORM;
    if ((!bgra && v.format != DXGI_FORMAT_R8G8B8A8_UNORM) || v.axes != 2 || v.cube || v.array) return false;
    const UINT filter = s.Filter;
    const bool anisotropic = (filter & 0x40) != 0;
    // The filter must be linear within the mip for the side the LOD falls on, and linear between
    // mips; a mixed filter goes to SampleAtLod.
    if (ReductionOf(filter) != Reduction::kWeighted ||
        (!anisotropic && ((filter & (lod <= 0.0f ? 0x04 : 0x10)) == 0 || (filter & 0x01) == 0)))
        return false;
    // The same level, mip pair and weight as in SampleAtLod. A change to either has to be made in
    // both, or the result would depend on the texel format.
    const float resourceMin = v.resource->MinLod() - static_cast<float>(v.range.firstMip);
    const float level =
        std::min(std::max({lod, 0.0f, Finite(resourceMin)}), static_cast<float>(v.range.mipCount - 1));
    const float whole = static_cast<float>(static_cast<UINT>(level));
    const UINT first = static_cast<UINT>(whole);
    const float mipWeight = level - whole;
    const UINT mips = mipWeight > 0.0f ? 2u : 1u;
    const float u = Finite(coords[0]), w = Finite(coords[1]);
    const uint8_t* texels[2][4];
    float weights[2][4];
    for (UINT m = 0; m < mips; ++m) {
        // Slice 0 is the view's only choice here, since arrays and cubes were turned away above.
        const SubresourceLayout* layout = LayoutOf(v, first + m, 0);
        if (layout == nullptr || layout->width == 0 || layout->height == 0 || layout->depth == 0)
            return false;
        const AxisTaps across = Taps(u, layout->width, offset.x, true);
        const AxisTaps down = Taps(w, layout->height, offset.y, true);
        const int64_t i[2] = {Address(across.first, layout->width, s.AddressU),
                              Address(across.first + 1, layout->width, s.AddressU)};
        const int64_t j[2] = {Address(down.first, layout->height, s.AddressV),
                              Address(down.first + 1, layout->height, s.AddressV)};
        if (i[0] < 0 || i[1] < 0 || j[0] < 0 || j[1] < 0) return false; // border colours
        const float wu[2] = {1.0f - across.weight, across.weight}, wv[2] = {1.0f - down.weight, down.weight};
        // Addressed indices lie inside the mip: once its last texel is inside the resource, so is
        // every corner, and ElementIn's checks per corner can go.
        const uint8_t* bytes = v.resource->Bytes();
        // The end of the last texel of the last row, which need not fill its pitch: a 4x4 mip with
        // a pitch of 256 ends 3 * 256 + 16 = 784 bytes after its offset.
        const size_t end = layout->offset + static_cast<size_t>(layout->height - 1) * layout->rowPitch +
                           static_cast<size_t>(layout->width) * 4;
        if (bytes == nullptr || end > v.resource->ByteSize()) return false;
        for (int corner = 0; corner < 4; ++corner) {
            texels[m][corner] = bytes + layout->offset +
                                static_cast<size_t>(j[corner >> 1]) * layout->rowPitch +
                                static_cast<size_t>(i[corner & 1]) * 4;
            // The same corner order as FilterBytes: bit 0 for the column, bit 1 for the row.
            weights[m][corner] = wu[corner & 1] * wv[corner >> 1];
        }
    }
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    __m128 result = _mm_setzero_ps();
    for (UINT m = 0; m < mips; ++m) {
        __m128 sum = _mm_setzero_ps();
        for (int corner = 0; corner < 4; ++corner) {
            // No skip of zero weights as FilterBytes makes: they add +0 to a sum of non-negative terms.
            uint32_t packed;
            std::memcpy(&packed, texels[m][corner], 4);
            const __m128i words = _mm_unpacklo_epi16(
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(packed)), zero), zero);
            const __m128 texel = _mm_div_ps(_mm_cvtepi32_ps(words), scale);
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[m][corner]), texel));
        }
        // The second mip is blended as in Lerp, a + (b - a) * t, keeping the order of operations
        // so that rounding agrees with the general path.
        result =
            m == 0 ? sum : _mm_add_ps(result, _mm_mul_ps(_mm_sub_ps(sum, result), _mm_set1_ps(mipWeight)));
    }
    // Every step above is per lane, so swapping the lanes once at the end is the same as per texel.
    if (bgra) result = _mm_shuffle_ps(result, result, _MM_SHUFFLE(3, 0, 1, 2));
    // The only write to *out, after the last point that can return false, so callers may fall back
    // with their arguments intact.
    _mm_storeu_ps(out->data(), result);
    return true;
}

// The gate shared by the sampling and gather calls. Buffers are refused because they have no axes
// to filter along; Load does not pass through here.
bool Prepare(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, ViewInfo* v) {
    return sampler != nullptr && DescribeView(view, v) && v->axes != 0;
}

// Texels of a UNORM format cannot leave 0..1, so the reference is brought into that range. A
// reference of 1.2 then passes LESS_EQUAL against a texel of 1.0, which it would fail unclamped.
// Float formats keep the reference as given.
Comparison MakeComparison(const ViewInfo& v, const D3D11_SAMPLER_DESC& s, float reference) {
    reference = Finite(reference);
    if (v.info->channelCount > 0 && v.info->channels[0].type == NumberType::kUnorm)
        reference = std::clamp(reference, 0.0f, 1.0f);
    return {s.ComparisonFunc, reference};
}

// The four texels of the bilinear footprint on the view's first mip, in gather order.
bool GatherTexels(const ViewInfo& v, const D3D11_SAMPLER_DESC& s, const Texel& coords, TexelOffset offset,
                  Texel out[4]) {
    // Admits 2D textures, cubes and their arrays; the footprint needs exactly two axes.
    if (v.axes != 2) return false;
    float surfaceCoords[3];
    const int face = SurfaceCoordinates(v, coords, surfaceCoords);
    Surface surface;
    if (!MakeSurface(v, s, 0, SelectSlice(v, coords), &surface)) return false;
    surface.face = face;
    // Asks for the linear pair whatever the sampler's filter is. Only the positions are used; the
    // weights are dropped.
    const AxisTaps u =
        Taps(surfaceCoords[0], static_cast<UINT>(surface.size[0]), v.cube ? 0 : offset.x, true);
    const AxisTaps w =
        Taps(surfaceCoords[1], static_cast<UINT>(surface.size[1]), v.cube ? 0 : offset.y, true);
    // Starts at the second row's first texel and goes round: (i, j+1), (i+1, j+1), (i+1, j), (i,
    // j). Gather and GatherCmp return their components in this order.
    out[0] = TexelAt(surface, u.first, w.first + 1, 0);
    out[1] = TexelAt(surface, u.first + 1, w.first + 1, 0);
    out[2] = TexelAt(surface, u.first + 1, w.first, 0);
    out[3] = TexelAt(surface, u.first, w.first, 0);
    return true;
}

// Where a Load reads: a typed buffer's element, or a texel of a mip and slice. False when the
// location lies outside the view.
struct LoadLocation {
    // Points into the resource's own bytes: the element itself, or the block holding the texel for
    // compressed formats. The fields below stay zero for buffers.
    const uint8_t* bytes;
    UINT mip;
    UINT slice;
    int64_t at[3];
};

bool LocateLoad(const ID3D11ShaderResourceView* view, int x, int y, int z, int mip, TexelOffset offset,
                ViewInfo* v, LoadLocation* out) {
    if (!DescribeView(view, v)) return false;
    *out = {nullptr, 0, 0, {0, 0, 0}};
    if (v->axes == 0) {
        const FormatInfo& info = *v->info;
        // A typed read needs a format with channels whose size equals the view's element size. y,
        // z, mip and offset are ignored for buffers.
        if (info.channelCount == 0 || info.blockSize != 1 || v->range.elementBytes != info.bytes || x < 0 ||
            static_cast<UINT>(x) >= v->range.numElements)
            return false;
        // The sum is made in size_t, so a large first element times the element size does not wrap
        // at 32 bits.
        const size_t at = (static_cast<size_t>(v->range.firstElement) + static_cast<UINT>(x)) * info.bytes;
        if (at + info.bytes > v->resource->ByteSize() || v->resource->Bytes() == nullptr) return false;
        out->bytes = v->resource->Bytes() + at;
        return true;
    }
    // The mip counts from the view's first, as in LayoutOf.
    if (mip < 0 || static_cast<UINT>(mip) >= v->range.mipCount) return false;
    out->mip = static_cast<UINT>(mip);
    // Widened to 64 bits before adding, so a coordinate near the limits of int cannot overflow.
    // Axes the view lacks keep 0, whatever was passed for them.
    out->at[0] = int64_t{x} + offset.x;
    if (v->axes > 1) out->at[1] = int64_t{y} + offset.y;
    if (v->axes > 2) out->at[2] = int64_t{z} + offset.z;
    if (v->array || v->cube) {
        if (z < 0 || static_cast<UINT>(z) >= v->range.sliceCount) return false; // slices take no offset
        // z carries the slice for every array kind, 1D included, and counts single faces for
        // cubes.
        out->slice = static_cast<UINT>(z);
    }
    out->bytes = ElementBytes(*v, out->mip, out->slice, out->at[0], out->at[1], out->at[2]);
    return out->bytes != nullptr;
}

} // namespace sampling_detail

Texel DecodeTexel(DXGI_FORMAT format, const uint8_t* element) {
    using namespace dxgi;
    // Channels a format lacks read 0, and alpha reads 1. The cases below overwrite only what they
    // store.
    Texel texel{0.0f, 0.0f, 0.0f, 1.0f};
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        for (int c = 0; c < 4; ++c) texel[c] = element[c] / 255.0f;
        return texel;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
        for (int c = 0; c < 3; ++c) texel[c] = element[2 - c] / 255.0f;
        // The fourth byte of the X8 format is padding, so alpha stays 1.
        if (format == DXGI_FORMAT_B8G8R8A8_UNORM) texel[3] = element[3] / 255.0f;
        return texel;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        for (int c = 0; c < 3; ++c) texel[c] = sampling_detail::SrgbTable()[element[c]];
        // Alpha is stored linearly in sRGB formats and skips the table.
        texel[3] = element[3] / 255.0f;
        return texel;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
        for (int c = 0; c < 3; ++c) texel[c] = sampling_detail::SrgbTable()[element[2 - c]];
        if (format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB) texel[3] = element[3] / 255.0f;
        return texel;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        // Copied bit for bit, so NaN and infinity reach the caller unchanged.
        std::memcpy(texel.data(), element, 16);
        return texel;
    case DXGI_FORMAT_R32_FLOAT:
        std::memcpy(texel.data(), element, 4);
        return texel;
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP: {
        const uint32_t word = sampling_detail::ReadElementBits(element, 0, 32);
        // The top five bits are an exponent shared by three 9-bit mantissas with no implied
        // leading one. The bias is 15, and 9 more turns the mantissa into a fraction: mantissa 256
        // with exponent 16 gives 256 * 2^-8 = 1.
        const int exponent = static_cast<int>(word >> 27);
        for (int c = 0; c < 3; ++c)
            texel[c] = std::ldexp(static_cast<float>((word >> (9 * c)) & 0x1FF), exponent - 15 - 9);
        return texel;
    }
    default: {
        float rgba[4];
        DecodeColor(format, element, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
    }
}

Texel SampleLevel(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler,
                  const Texel& coords, float lod, TexelOffset offset) {
    sampling_detail::ViewInfo v;
    if (!sampling_detail::Prepare(view, sampler, &v)) return sampling_detail::kZero;
    const D3D11_SAMPLER_DESC& s = sampler->Desc();
    // Takes the LOD from the shader, but the sampler's bias and limits still apply. -FLT_MAX
    // stands for no shader clamp.
    const float clamped = sampling_detail::ClampLod(s, sampling_detail::Finite(lod), -FLT_MAX);
    Texel texel;
    // The fast path is tried first and declines without side effects; SampleAtLod handles whatever
    // it leaves.
    if (sampling_detail::SampleBytesTrilinear(v, s, coords, clamped, offset, &texel)) return texel;
    return sampling_detail::SampleAtLod(v, s, coords, clamped, offset, nullptr);
}

Texel Sample(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
             const Texel& ddx, const Texel& ddy, TexelOffset offset, float bias, float minLodClamp) {
    sampling_detail::ViewInfo v;
    if (!sampling_detail::Prepare(view, sampler, &v)) return sampling_detail::kZero;
    const D3D11_SAMPLER_DESC& s = sampler->Desc();
    // The shader's bias is added before ClampLod, so the sampler's limits bound the biased value.
    const float lod = sampling_detail::ClampLod(
        s, sampling_detail::LodFromDerivatives(v, coords, ddx, ddy) + sampling_detail::Finite(bias),
        minLodClamp);
    Texel texel;
    if (sampling_detail::SampleBytesTrilinear(v, s, coords, lod, offset, &texel)) return texel;
    return sampling_detail::SampleAtLod(v, s, coords, lod, offset, nullptr);
}

Texel SampleGrad(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
                 const Texel& ddx, const Texel& ddy, TexelOffset offset) {
    // Bias and minimum LOD clamp take their declared defaults. Sample already works from explicit
    // derivatives, so both calls share one path.
    return Sample(view, sampler, coords, ddx, ddy, offset);
}

float CalculateLevelOfDetail(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler,
                             const Texel& coords, const Texel& ddx, const Texel& ddy) {
    sampling_detail::ViewInfo v;
    if (!sampling_detail::Prepare(view, sampler, &v)) return 0.0f;
    const float lod = sampling_detail::ClampLod(
        sampler->Desc(), sampling_detail::LodFromDerivatives(v, coords, ddx, ddy), -FLT_MAX);
    // Held to the mips the view has: with 5 mips the answer lies in 0..4.
    return std::clamp(lod, 0.0f, static_cast<float>(v.range.mipCount - 1));
}

float SampleCmp(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
                float reference, const Texel& ddx, const Texel& ddy, TexelOffset offset) {
    sampling_detail::ViewInfo v;
    if (!sampling_detail::Prepare(view, sampler, &v)) return 0.0f;
    const D3D11_SAMPLER_DESC& s = sampler->Desc();
    const sampling_detail::Comparison comparison = sampling_detail::MakeComparison(v, s, reference);
    const float lod =
        sampling_detail::ClampLod(s, sampling_detail::LodFromDerivatives(v, coords, ddx, ddy), -FLT_MAX);
    // Goes straight to SampleAtLod, because the fast path cannot compare texels. Only the first
    // channel holds the comparison result.
    return sampling_detail::SampleAtLod(v, s, coords, lod, offset, &comparison)[0];
}

float SampleCmpLevelZero(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler,
                         const Texel& coords, float reference, TexelOffset offset) {
    sampling_detail::ViewInfo v;
    if (!sampling_detail::Prepare(view, sampler, &v)) return 0.0f;
    const D3D11_SAMPLER_DESC& s = sampler->Desc();
    const sampling_detail::Comparison comparison = sampling_detail::MakeComparison(v, s, reference);
    // LOD 0 passes through ClampLod like any other, so a sampler whose MinLOD is 2 reads mip 2
    // here.
    return sampling_detail::SampleAtLod(v, s, coords, sampling_detail::ClampLod(s, 0.0f, -FLT_MAX), offset,
                                        &comparison)[0];
}

Texel Gather(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
             int channel, TexelOffset offset) {
    sampling_detail::ViewInfo v;
    Texel texels[4];
    // The channel is checked before it is used as an index below; a value outside 0..3 gives
    // zeros.
    if (channel < 0 || channel > 3 || !sampling_detail::Prepare(view, sampler, &v) ||
        !sampling_detail::GatherTexels(v, sampler->Desc(), coords, offset, texels))
        return sampling_detail::kZero;
    return {texels[0][channel], texels[1][channel], texels[2][channel], texels[3][channel]};
}

Texel GatherCmp(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
                float reference, TexelOffset offset) {
    sampling_detail::ViewInfo v;
    Texel texels[4];
    if (!sampling_detail::Prepare(view, sampler, &v) ||
        !sampling_detail::GatherTexels(v, sampler->Desc(), coords, offset, texels))
        return sampling_detail::kZero;
    const sampling_detail::Comparison comparison =
        sampling_detail::MakeComparison(v, sampler->Desc(), reference);
    Texel result;
    // Each texel gives its own 1 or 0 from its first channel. Nothing is weighted, so a shader can
    // do its own filtering.
    for (int i = 0; i < 4; ++i) result[i] = sampling_detail::Compare(comparison, texels[i][0]) ? 1.0f : 0.0f;
    return result;
}

Texel Load(const ID3D11ShaderResourceView* view, int x, int y, int z, int mip, TexelOffset offset) {
    sampling_detail::ViewInfo v;
    sampling_detail::LoadLocation location;
    if (!sampling_detail::LocateLoad(view, x, y, z, mip, offset, &v, &location))
        return sampling_detail::kZero;
    // Single elements decode straight from the located bytes. Blocks need the texel's place within
    // them, so FetchTexel starts again from the saved coordinates.
    if (v.axes == 0 || v.info->blockSize == 1) return DecodeTexel(v.format, location.bytes);
    return sampling_detail::FetchTexel(v, location.mip, location.slice, location.at[0], location.at[1],
                                       location.at[2]);
}

std::array<uint32_t, 4> LoadRaw(const ID3D11ShaderResourceView* view, int x, int y, int z, int mip,
                                TexelOffset offset) {
    // Float and normalised formats return the bits of their decoded floats. They are filled in
    // first, so that the integer channels below can replace them.
    const Texel texel = Load(view, x, y, z, mip, offset);
    std::array<uint32_t, 4> bits{};
    for (int c = 0; c < 4; ++c) std::memcpy(&bits[c], &texel[c], 4);
    sampling_detail::ViewInfo v;
    sampling_detail::LoadLocation location;
    // A location that cannot be read leaves the bits of Load's zeros, and block formats hold no
    // integer channels to look for. Locating again is cheap, as DescribeView answers from its
    // cache.
    if (!sampling_detail::LocateLoad(view, x, y, z, mip, offset, &v, &location) || v.info->blockSize != 1)
        return bits;
    bool integer = false;
    for (int i = 0; i < v.info->channelCount; ++i) {
        const FormatChannel& channel = v.info->channels[i];
        if (channel.type != NumberType::kUint && channel.type != NumberType::kSint) continue;
        if (!integer) bits = {0, 0, 0, 1}; // missing channels of integer formats read integer 0 and 1
        integer = true;
        if (channel.component > 3) continue;
        uint32_t value = sampling_detail::ReadElementBits(location.bytes, channel.offset, channel.bits);
        // Extends the sign by hand: an 8-bit 0xFE has its top bit set and becomes 0xFFFFFFFE,
        // which is -2. Full 32-bit channels are left out, as they need no extension and a shift by
        // 32 would be undefined.
        if (channel.type == NumberType::kSint && channel.bits < 32 &&
            ((value >> (channel.bits - 1)) & 1) != 0)
            value |= ~((uint32_t{1} << channel.bits) - 1);
        bits[channel.component] = value;
    }
    return bits;
}

TextureSize GetDimensions(const ID3D11ShaderResourceView* view, UINT mip) {
    sampling_detail::ViewInfo v;
    if (!sampling_detail::DescribeView(view, &v)) return {0, 0, 0, 0};
    // Buffers report their element count as the width and ignore mip.
    if (v.axes == 0) return {v.range.numElements, 1, 1, 1};
    const SubresourceLayout* layout = sampling_detail::LayoutOf(v, mip, 0);
    // A mip outside the view gives zeros throughout, the mip count included.
    if (layout == nullptr) return {0, 0, 0, 0};
    const UINT layers = v.cube ? v.range.sliceCount / 6 : v.range.sliceCount;
    // The third value is the mip's depth for 3D textures and otherwise the number of layers,
    // counted in whole cubes for cube views. Sizes are those of the requested mip, and the mip
    // count is the view's own.
    return {layout->width, layout->height, v.axes == 3 ? layout->depth : layers, v.range.mipCount};
}

} // namespace d3d11
