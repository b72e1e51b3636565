// How draws ask texture streaming for mip levels: a level from the number of screen pixels a
// texel-density group spans, and the reciprocal scale of a node matrix that distances are
// divided by. Levels count from the smallest mip; 16 is full resolution. Any thread.
#pragma once

#include <cstdint>

struct renMaterialClientParm;

constexpr uint8_t kRenMipFullResolution = 16;

/// 2 for n = 0 (farther than one pixel), else floor(log2(2n - 1)) + 1: 1, 2, 3, 3, 4, ...
uint8_t renMipLevel(uint32_t n);
/// trunc(q) clamped to [0, 2^31 - 1]; NaN gives 0. Data-driven quotients may be anything.
uint32_t renMipQuotient(float q);
/// Approximate 1 / (longest axis length) of the three axis rows (x, y, z of each): the bit
/// trick on the largest squared length, without a Newton step. Zero axes give the trick's
/// value of 0 squared length; the unit matrix gives 0x3F73E79F.
float renInvMaxScale(const float axes[3][4]);

/// The render width times the mip-distance factor: the screen width mip levels are measured in.
float renMipScreenWidth();
void renSetMipDistanceFactor(float factor);
float renMipDistanceFactor();

/// Levels for a part seen from `distance` at `scale` with the four group densities: bytes 0-3
/// from each density, byte 4 from distance alone. Raises the definition's request word.
void renRequestMipsForDistance(renMaterialClientParm* definition, const float densities[4], float distance,
                               float scale);
/// The same levels without raising anything.
void renMipLevelsForDistance(const float densities[4], float distance, float scale, float screenWidth,
                             uint8_t levels[5]);
