// The headless layer's form of the depth downsample ("downsampleDepth.hlsl", named by number in
// the system shader package). From the scene depth (reversed: 1 the near plane, 0 the far plane)
// each thread group writes, over its 16 x 16 texels:
// - the float depth target the G-buffer readers take (target 4) and the pass's float depth
//   texture, which the depth-from-texture draw reads back: the depth as it stands;
// - the four mips of the depth pyramid: mip k's texel the farthest depth of the 2^k x 2^k texels
//   it stands for (an odd size's last row and column folded into the texel before them, so no
//   texel is left out of the coarser mips);
// - the half-size normals: the normal of the nearest of each 2 x 2 texels;
// - the eighth-size depth: per 8 x 8 tile the nearest and farthest depth, then the linear
//   distances they give;
// and the last-value buffer gathers the frame's nearest and farthest depth over all groups.
#pragma once

#include <cstdint>

constexpr uint32_t kRenCpuDownsampleDepth = 70;

// The culling pass's depth steps, the other variants of the same file (by their option value):
// the scene depth to 1/32, each texel the farthest of its 32 x 32 (0); the secondary view's depth
// to 1/64 (1); four pyramid mips from one, as the downsample's pyramid (2); the power-of-two
// pyramid base over the 1/32 depth, each texel the farthest of the input texels its share
// touches (3).
constexpr uint32_t kRenCpuCullDownsample = 71;
constexpr uint32_t kRenCpuCullSecondaryDownsample = 72;
constexpr uint32_t kRenCpuCullMipChain = 73;
constexpr uint32_t kRenCpuCullPyramidBase = 74;

/// The culling pass's box culling ("cullingCommon.hlsl", set A and set B): one group per 64
/// objects of the set, its count the block's set-up word. The box and occlusion tests belong to
/// the shader package and are not written here: each object of the set reads "no result" (all
/// ones), so the draws that read the visibility words decide on the CPU, as for an object the
/// GPU has not seen. Set A writes writable slot 0, set B slot 1.
constexpr uint32_t kRenCpuCullBoxesA = 78;
constexpr uint32_t kRenCpuCullBoxesB = 79;

/// "downsampleFlags.hlsl": one group per 8 x 8 tile of the float depth, writing the tile's word of
/// the eighth-size flags: geometry (a texel nearer than the far plane), the far plane (a texel at
/// it), a depth edge (the geometry's farthest distance from the camera above the constants' scale
/// times its nearest, positions through the inverse view-projection) and varying normals (the
/// half-size normals under the geometry not all one stored value).
constexpr uint32_t kRenCpuTileFlags = 77;
constexpr uint32_t kRenTileGeometry = 1;
constexpr uint32_t kRenTileFarPlane = 2;
constexpr uint32_t kRenTileDepthEdge = 4;
constexpr uint32_t kRenTileNormalsVary = 8;

/// "bilateralVectors.hlsl": one thread per texel of the float depth (target 4), 8 x 8 a group,
/// writing the dilated velocity (the velocity of the nearest texel of its 3 x 3, the first of
/// equals), the half-size velocity (that of the nearest of each 2 x 2) and the bilateral vector:
/// of the half-size depth texel under the texel (the depth pyramid's mip 1) and its neighbours
/// toward it, the step (-1, 0 or 1 on each axis) to the one whose depth is closest to the
/// texel's, the first of equals in the order own, across, down, diagonal.
constexpr uint32_t kRenCpuBilateralVectors = 76;

/// "depthFromTex.hlsl" (vertex and pixel stages): a full-screen triangle from the vertex id whose
/// pixels write, as their depth, the first texel of pixel resource 0 (the pass's float depth
/// texture, at the render size) that they cover, so a half-size target takes the top-left of each
/// 2 x 2; the bound depth test and writes apply. As on the device, an unbound texture reads 0 (the
/// far plane).
constexpr uint32_t kRenCpuDepthFromTexture = 75;

/// Registers the programs with the headless layer (idempotent; any thread).
void renRegisterDepthPrograms();

/// The texels one thread group of the downsample covers on a width x height depth target: 8 x 8
/// threads, each 2 x 2 texels, so 16 x 16 texels from (16 gx, 16 gy), clipped to the target
/// (empty past it).
struct renTexelRect {
    uint32_t x0, y0, x1, y1;
};
renTexelRect renDownsampleGroupTexels(uint32_t groupX, uint32_t groupY, uint32_t width, uint32_t height);

/// The depth texels (of width x height) that texel (x, y) of pyramid mip `mip` stands for:
/// 2^mip on a side, the mip's last row and column reaching to the depth's edge. Empty for a texel
/// past the mip (its size max(1, size >> mip)).
renTexelRect renPyramidFootprint(uint32_t mip, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

/// The input texels (of inWidth x inHeight) that texel (x, y) of a width x height pyramid base
/// stands for: the ones its share of the input touches, at least one. Empty past the base.
renTexelRect renPyramidBaseFootprint(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                     uint32_t inWidth, uint32_t inHeight);

/// The distance along the view axis that a reversed device depth gives, with the downsample
/// constants' scale (f - n) / (f n) and offset 1 / f: 1 / (depth scale + offset); 0 where that
/// is not a positive finite number.
float renLinearDepth(float depth, float scale, float offset);

/// The last-value buffer's words after a dispatch.
struct renDownsampleLastValues {
    float nearest;     // the largest depth of the frame (0 when every texel is far)
    float farthest;    // the smallest
    uint32_t geometry; // texels nearer than the far plane
    uint32_t frame;    // the constants' frame counter
};
