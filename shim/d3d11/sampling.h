// Texture reads for the layer's shader programs: texel fetch from shader-resource views, filtered
// sampling through sampler states, comparison sampling, Load and Gather.
//
// Coordinates by view dimension (unused entries are ignored):
//   1D (u)  1D array (u, slice)  2D (u, v)  2D array (u, v, slice)  3D (u, v, w)
//   cube (x, y, z direction)  cube array (x, y, z, cube)
// Derivatives are d(coords)/dx and d(coords)/dy over the caller's 2x2 quad, in the same layout.
//
// Rules shared by every call:
// - A null view, a null sampler or a buffer view answers zeros (Load reads typed buffers).
// - Reads never leave the resource: corrupt ranges answer zeros, NaN coordinates count as 0 and
//   huge ones are clamped before they become texel indices.
// - The level of detail is log2 of the longer screen-space footprint axis (in texels), plus the
//   sampler's MipLODBias and any bias given, clamped to the sampler's MinLOD/MaxLOD, the shader's
//   clamp and the resource's minimum LOD (SetResourceMinLOD), then to the view's mips. Positive LODs use the
//   sampler's minification filter, others its magnification filter.
// - Anisotropic filters are read as trilinear (the footprint is not sampled along its long axis).
// - Minimum and maximum filters give, per channel, the least or greatest texel of non-zero weight.
// - Array slices are rounded to the nearest integer and clamped to the view's slices.
// - Cube maps: the major axis picks the face (ties go to z, then y, then x); filtering is seamless,
//   footprint texels past a face's edge come from the neighbouring face, past a corner they are
//   the average of the three texels that meet there. Address modes do not apply to cubes.
// - Border colours are returned as given, whatever the format.
// - Integer formats are read as their integer values converted to float; LoadRaw keeps the bits.
// - Compressed formats decode the 4x4 block that holds a texel (a per-thread cache of decoded
//   blocks keyed by their bytes keeps results identical).
#pragma once

#include "shim/d3d11/pipeline_objects.h"

#include <array>
#include <cfloat>

namespace d3d11 {

/// Red, green, blue, alpha as a shader reads them: missing channels read 0, a missing alpha 1.
using Texel = std::array<float, 4>;

/// The integer offset of the shader methods, in texels of the mip read.
struct TexelOffset {
    int x = 0;
    int y = 0;
    int z = 0;
};

/// Sample: the LOD from the derivatives, plus `bias`; `minLodClamp` is the shader's clamp
/// argument (no mip more detailed than it is read).
Texel Sample(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
             const Texel& ddx, const Texel& ddy, TexelOffset offset = {}, float bias = 0.0f,
             float minLodClamp = -FLT_MAX);
/// SampleGrad: Sample with explicit derivatives and no shader bias.
Texel SampleGrad(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
                 const Texel& ddx, const Texel& ddy, TexelOffset offset = {});
/// SampleLevel: the given LOD (the sampler's bias and clamps still apply).
Texel SampleLevel(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler,
                  const Texel& coords, float lod, TexelOffset offset = {});

/// SampleCmp: each texel of the footprint compares `reference` (clamped to 0..1 for UNORM
/// formats) against its red channel with the sampler's ComparisonFunc (pass: reference FUNC
/// texel), and the 0/1 results are filtered as texels would be.
float SampleCmp(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
                float reference, const Texel& ddx, const Texel& ddy, TexelOffset offset = {});
/// SampleCmpLevelZero: SampleCmp at LOD 0.
float SampleCmpLevelZero(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler,
                         const Texel& coords, float reference, TexelOffset offset = {});

/// Gather: one channel (0..3) of the four texels of the bilinear footprint on the view's most
/// detailed mip, in the order (left, bottom), (right, bottom), (right, top), (left, top) of
/// texel space (top is the smaller v). Address modes and border colours apply.
Texel Gather(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
             int channel, TexelOffset offset = {});
/// GatherCmp: the comparison results (0 or 1) of the same four texels.
Texel GatherCmp(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler, const Texel& coords,
                float reference, TexelOffset offset = {});

/// Load: texel (x, y, z) of mip `mip` of the view, with z the depth (3D) or the array slice
/// (arrays and cubes, faces counted as slices); x is the element of a typed buffer view. Any
/// coordinate, slice or mip outside the view reads zeros.
Texel Load(const ID3D11ShaderResourceView* view, int x, int y, int z, int mip, TexelOffset offset = {});
/// Load keeping integer bits: UINT/SINT channels as their 32-bit values (SINT sign-extended),
/// other formats as the bits of the floats Load gives.
std::array<uint32_t, 4> LoadRaw(const ID3D11ShaderResourceView* view, int x, int y, int z, int mip,
                                TexelOffset offset = {});

/// CalculateLevelOfDetail: the clamped LOD Sample would use (0 without view or sampler).
float CalculateLevelOfDetail(const ID3D11ShaderResourceView* view, const ID3D11SamplerState* sampler,
                             const Texel& coords, const Texel& ddx, const Texel& ddy);

/// GetDimensions: mip `mip` of the view (texels; elements of buffers), its slices (cubes count
/// cubes) or depth, and the view's mip count. Zeros past the view's mips.
struct TextureSize {
    UINT width;
    UINT height;
    UINT depthOrSlices;
    UINT mipLevels;
};
TextureSize GetDimensions(const ID3D11ShaderResourceView* view, UINT mip);

/// The texel one element of `format` stands for (not compressed formats): the conversions of
/// Load, including sRGB decode, the shared-exponent and the packed float formats.
Texel DecodeTexel(DXGI_FORMAT format, const uint8_t* element);

} // namespace d3d11
