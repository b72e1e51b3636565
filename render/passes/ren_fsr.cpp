#include "render/passes/ren_fsr.h"

#include "shim/d3d11/format_info.h"

#include <bit>
#include <cmath>

namespace {

uint32_t WordOf(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Round to nearest even, as the standard's packing does.
uint32_t HalfWordOf(float value) {
    return d3d11::FloatToHalf(value);
}

} // namespace

void FsrEasuCon(uint32_t con[16], float viewportWidth, float viewportHeight, float inputWidth,
                float inputHeight, float outputWidth, float outputHeight) {
    // Output pixel to input position: scale, then the half-pixel offset of the centre.
    const float scaleX = viewportWidth / outputWidth;
    const float scaleY = viewportHeight / outputHeight;
    const float rx = 1.0f / inputWidth;
    const float ry = 1.0f / inputHeight;
    con[0] = WordOf(scaleX);
    con[1] = WordOf(scaleY);
    con[2] = WordOf(0.5f * scaleX - 0.5f);
    con[3] = WordOf(0.5f * scaleY - 0.5f);
    // The 12-tap footprint's offsets in input texels.
    con[4] = WordOf(rx);
    con[5] = WordOf(ry);
    con[6] = WordOf(1.0f * rx);
    con[7] = WordOf(-1.0f * ry);
    con[8] = WordOf(-1.0f * rx);
    con[9] = WordOf(2.0f * ry);
    con[10] = WordOf(1.0f * rx);
    con[11] = WordOf(2.0f * ry);
    con[12] = WordOf(0.0f * rx);
    con[13] = WordOf(4.0f * ry);
    con[14] = 0;
    con[15] = 0;
}

void FsrRcasCon(uint32_t con[4], float sharpness) {
    const float s = std::exp2(-sharpness);
    const uint32_t half = HalfWordOf(s);
    con[0] = WordOf(s);
    con[1] = half | half << 16;
    con[2] = 0;
    con[3] = 0;
}
