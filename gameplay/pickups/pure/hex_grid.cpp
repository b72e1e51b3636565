/*
 * Turns ground points into hexagonal cells by cube rounding, and cells into packed keys. Points
 * are moved by the 0.5 origin and scaled into fractional coordinates that sum to zero, then
 * rounded so that the sum stays zero. HexGrid_CellCentre undoes that mapping, and the key
 * functions work on the low byte of each coordinate.
 */
#include "gameplay/pickups/pure/hex_grid.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kSqrt3 = 1.7320508f;

/// Out of the int32 range (NaN included): INT32_MIN, the converted value a processor's
/// integer-indefinite answer would have been, without the undefined conversion.
int32_t ToInt32(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

// Halves go up for negatives too: -2.5 gives -2, where std::round would give -3.
float RoundHalfUp(float x) {
    return std::floor(x + 0.5f);
}

void HexGrid_CellFromPoint(HexCell* out, Vec4 point, float cellSize) {
    // The exact reciprocal: processors' reciprocal estimates differ between makers, and a cell
    // must not depend on the machine.
    const float k = 1.0f / cellSize;
    const float z = (Vec4_GetZ(point) - 0.5f) * k;
    const float x = (Vec4_GetX(point) - 0.5f) * k;
    const float h = z * 2.0f / 3.0f;
    const float e = kSqrt3 * x / 3.0f - z / 3.0f;
    const float l = -e - h;
    float r0 = RoundHalfUp(h), r1 = RoundHalfUp(e);
    const float r2 = RoundHalfUp(l);
    const float e0 = std::fabs(r0 - h), e1 = std::fabs(r1 - e), e2 = std::fabs(r2 - l);
    // Rounding each coordinate alone can break the zero sum, so the one with the largest error is
    // rebuilt from the other two. For h 0.4, e 0.4, l -0.8 the rounded values are 0, 0, -1, and r0
    // becomes 1. When r2 is the worst nothing changes, as it is not stored.
    if (e1 > e2 && e1 > e0)
        r1 = -r2 - r0;
    else if (!(e2 > e0))
        r0 = -r1 - r2;
    out->c0 = ToInt32(r0);
    out->c1 = ToInt32(r1);
}

void HexGrid_CellCentre(Vec4* out, HexCell cell, float cellSize, float height) {
    const float c0 = static_cast<float>(cell.c0), c1 = static_cast<float>(cell.c1);
    const float x = (c1 + c0 * 0.5f) * kSqrt3 * cellSize + 0.5f;
    const float z = c0 * 1.5f * cellSize + 0.5f;
    *out = Vec4_Set(x, height, z, 0.0f);
}

int32_t HexGrid_CellDistance(HexCell a, HexCell b) {
    // 64-bit differences keep far apart int32 coordinates from overflowing. Differences 1 and -1
    // are one step, 1 and 1 are two.
    const int64_t d0 = int64_t(a.c0) - b.c0, d1 = int64_t(a.c1) - b.c1;
    return static_cast<int32_t>((std::llabs(d0) + std::llabs(d1) + std::llabs(d0 + d1)) / 2);
}

uint16_t HexGrid_CellKey(int32_t offset, HexCell cell) {
    const uint32_t o = static_cast<uint32_t>(offset);
    // Unsigned arithmetic wraps negative coordinates: cell (-1, 2) with offset 0 gives 0xFF02. A
    // carry out of the low byte is dropped, not added to the row.
    const uint32_t high = (static_cast<uint32_t>(cell.c0) * 256u + o) & 0xFF00u;
    const uint32_t low = (static_cast<uint32_t>(cell.c1) + o) & 0xFFu;
    return static_cast<uint16_t>(high | low);
}

uint16_t HexGrid_KeyFromPoint(Vec4 point, float cellSize) {
    HexCell cell;
    HexGrid_CellFromPoint(&cell, point, cellSize);
    return HexGrid_CellKey(0, cell);
}

// Agrees with HexGrid_CellDistance for offset 0 keys while both coordinates lie in -128 to 127.
uint16_t HexGrid_KeyDistance(uint16_t a, uint16_t b) {
    const int32_t d1 = int32_t(static_cast<int8_t>(a & 0xFF)) - static_cast<int8_t>(b & 0xFF);
    const int32_t d2 = int32_t(static_cast<int8_t>(a >> 8)) - static_cast<int8_t>(b >> 8);
    return static_cast<uint16_t>(((std::abs(d1) + std::abs(d2) + std::abs(d1 + d2)) / 2) & 0x7FFF);
}
