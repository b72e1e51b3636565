// The codec's GPU programs as CPU stage programs of the headless Direct3D layer: the passes
// that rebuild the plane textures from the GPU data the decode wrote, and the draw that turns
// the planes into colour. Shader byte code that names these numbers runs them; the other passes
// of the GPU path have no program (the layer checks and counts their dispatches).
//
// Block passes (one thread group per 32 x 32 block; the chroma planes' blocks are 16 x 16):
//   cb1 the plane's offset constants: int x its offset into the work buffer (16-bit units),
//       int y its plane group (0 luma, 1 chroma, 2 alpha)
//   t1  the plane's coefficient view (R32_SINT over the plane's rows of the aligned width;
//       chroma: the Cb rows, then the Cr rows)
//   t3  the same plane of the other plane set (the reference), integer view
//   t4  the block flags (R16G16_SINT, kBinkBlockFlagWords 16-bit words per block)
//   u0  the plane (R8_UINT, chroma R8G8_UINT): a block of kind kBinkBlockNew takes its bytes
//       from t1, one of kind kBinkBlockSame those of t3
// Alpha pass (one group per 8 x 8 texels): t1 the alpha coefficients, u0 the alpha plane.
// Draw (triangle strip of 4, no vertex input): cb0 the draw constants below; t0 luma, t1
// chroma, t2 alpha (R8_UNORM, or any view whose red is 1), s0 the sampler; target 0 the colour.
#pragma once

#include <cstdint>

namespace video {

constexpr uint32_t kVideoProgramLumaBlocks = 60;
constexpr uint32_t kVideoProgramChromaBlocks = 61;
constexpr uint32_t kVideoProgramAlphaTiles = 62;
constexpr uint32_t kVideoProgramVertex = 63;
constexpr uint32_t kVideoProgramPixel = 64;
constexpr uint32_t kVideoProgramPixelAlpha = 65;

/// The draw constants, float4 rows: 0 the colour multiplier, 1-4 the colour rows, 5 position
/// scale (xy) and offset (zw), 6 luma texture-coordinate scale and offset, 7 the chroma ones,
/// 8 unused.
struct VideoDrawConstants {
    float multiplier[4];
    float colourRows[4][4];
    float position[4];
    float luma[4];
    float chroma[4];
    float unused[4];
};
static_assert(sizeof(VideoDrawConstants) == 144);

/// Registers the programs with the layer (once; any thread).
void RegisterGpuPrograms();

} // namespace video
