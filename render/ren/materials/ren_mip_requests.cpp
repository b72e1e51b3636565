/*
 * Turns a draw's distance, scale and texel densities into five mip levels and raises them on a
 * material definition. The screen width is divided by the scaled distance, renMipQuotient brings
 * that quotient into integer range, and renMipLevel takes a level from its binary exponent. The
 * one piece of shared state is an atomic distance factor, which scales the render width for later
 * requests.
 */
#include "render/ren/materials/ren_mip_requests.h"

#include "render/ren/materials/ren_material.h"
#include "render/ren/views/ren_targets.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<float> g_mipDistanceFactor{1.0f};

} // namespace

uint8_t renMipLevel(uint32_t n) {
    if (n == 0) return 2;
    // The exponent of 2n - 1; a double holds it exactly for every n.
    const double spanned = 2.0 * n - 1.0;
    uint64_t bits;
    std::memcpy(&bits, &spanned, sizeof bits);
    // Adding 1 to the unbiased exponent gives the level: n = 3 spans 5, whose exponent is 2, so
    // level 3.
    return static_cast<uint8_t>(((bits >> 52) & 0x7FF) - 1023 + 1);
}

uint32_t renMipQuotient(float q) {
    // Written as a negation so that NaN, which fails the comparison, also returns 0.
    if (!(q > 0.0f)) return 0;
    // The literal rounds to 2^31 as a float. The next float below it, 2147483520, still fits the
    // cast.
    if (q >= 2147483647.0f) return 2147483647u;
    return static_cast<uint32_t>(q);
}

float renInvMaxScale(const float axes[3][4]) {
    float largest = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
        const float squared = axes[i][0] * axes[i][0] + axes[i][1] * axes[i][1] + axes[i][2] * axes[i][2];
        if (squared > largest) largest = squared;
    }
    uint32_t bits;
    std::memcpy(&bits, &largest, sizeof bits);
    bits = 0x5F33E79Fu - (bits >> 1);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

float renMipScreenWidth() {
    return static_cast<float>(renRenderWidth()) * renMipDistanceFactor();
}

void renSetMipDistanceFactor(float factor) {
    g_mipDistanceFactor.store(factor, std::memory_order_relaxed);
}

float renMipDistanceFactor() {
    return g_mipDistanceFactor.load(std::memory_order_relaxed);
}

void renMipLevelsForDistance(const float densities[4], float distance, float scale, float screenWidth,
                             uint8_t levels[5]) {
    // A zero span makes the quotients infinite or NaN; renMipQuotient takes both.
    const float span = distance * scale;
    for (int32_t k = 0; k < 4; ++k)
        levels[k] = renMipLevel(renMipQuotient(screenWidth / (span * densities[k])));
    levels[4] = renMipLevel(renMipQuotient(screenWidth / span));
}

void renRequestMipsForDistance(renMaterialClientParm* definition, const float densities[4], float distance,
                               float scale) {
    if (definition == nullptr) return;
    uint8_t levels[5];
    renMipLevelsForDistance(densities, distance, scale, renMipScreenWidth(), levels);
    definition->RequestStreaming(levels, 0);
}
