// Low-discrepancy and jittered sample sets for rendering: Halton radical inverses, the
// golden-ratio sequence, jittered grids and warps of unit-square samples onto the sphere,
// hemisphere and disk. Pure functions over caller arrays, any thread.
#pragma once

#include <cstdint>

/// The radical inverses of 0..63 in base 3 and base 2, in that order.
struct HaltonTables {
    float base3[64];
    float base2[64];
};

/// The radical inverse of i in the base: i's digits mirrored behind the point.
constexpr double Halton_RadicalInverse(uint32_t i, uint32_t base) {
    double value = 0.0;
    double scale = 1.0 / base;
    while (i > 0) {
        value += (i % base) * scale;
        i /= base;
        scale /= base;
    }
    return value;
}

/// Fills both 64-entry tables.
constexpr void Halton_InitTables(HaltonTables* tables) {
    for (uint32_t i = 0; i < 64; ++i) {
        tables->base3[i] = static_cast<float>(Halton_RadicalInverse(i, 3));
        tables->base2[i] = static_cast<float>(Halton_RadicalInverse(i, 2));
    }
}

/// The tables, built at compile time.
const HaltonTables& Halton_Tables();

/// The radical inverses of 0..count-1 in bases 2, 3 and 5.
void Halton_Sets(float* base2, float* base3, float* base5, int32_t count);
/// sequence: the fractional parts of 0.01 + i·0.618034; sorted: the same values ascending,
/// produced by Fibonacci stepping instead of a sort.
void GoldenRatioSequence(float* sorted, float* sequence, int32_t count);
/// Sample i in cell (i mod n, (i mod n²)/n, i/n²) of an n·n·n grid, jittered by a private
/// generator seeded with `seed`. [Limit: n >= 1]
void Jittered_Samples3D(float* x, float* y, float* z, int32_t count, int32_t n, uint32_t seed);
/// Sample i in cell (i mod n, i/n) of an n·n grid. [Limit: n >= 1]
void Jittered_Samples2D(float* x, float* y, int32_t count, int32_t n, uint32_t seed);
/// (u, v) in the unit square to unit-sphere points written over u, v and w.
void SampleWarp_Sphere(float* u, float* v, float* w, int32_t count);
/// The upper (z >= 0) hemisphere with z = v.
void SampleWarp_Hemisphere(float* u, float* v, float* w, int32_t count);
/// The hemisphere with polar angle v·π/2.
void SampleWarp_HemisphereByAngle(float* u, float* v, float* w, int32_t count);
/// The unit disk with radius sqrt(v), written over u and v.
void SampleWarp_Disk(float* u, float* v, int32_t count);
