// The headless layer's form of the depth downsample's first step ("downsampleDepth.hlsl", named by
// number in the system shader package): the scene depth copied into the float depth target the
// G-buffer readers take (target 4) and into the pass's own float depth texture, which the
// depth-from-texture draw reads back. The pyramid, half-size normals, eighth-size depth and the
// last-value buffer are not written.
#pragma once

#include <cstdint>

constexpr uint32_t kRenCpuDownsampleDepth = 70;

/// Registers the program with the headless layer (idempotent; any thread).
void renRegisterDepthPrograms();

/// The texels one thread group of the downsample covers on a width x height depth target: 8 x 8
/// threads, each 2 x 2 texels, so 16 x 16 texels from (16 gx, 16 gy), clipped to the target
/// (empty past it).
struct renTexelRect {
    uint32_t x0, y0, x1, y1;
};
renTexelRect renDownsampleGroupTexels(uint32_t groupX, uint32_t groupY, uint32_t width, uint32_t height);
