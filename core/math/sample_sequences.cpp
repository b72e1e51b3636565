/*
 * Generators fill caller arrays with sample coordinates, and the SampleWarp functions then turn
 * such coordinates in place into points on a sphere, hemisphere or disk. A warp overwrites its own
 * inputs, so it must run once per set. The Halton table is the only shared data and is constant;
 * the jittered grids seed a local generator on each call, so equal arguments repeat the same
 * points.
 */
#include "core/math/sample_sequences.h"

#include "core/math/ranmar.h"
#include "core/math/scalar.h"
#include "core/system/assert.h"

#include <cmath>

namespace {

constexpr HaltonTables BuildHaltonTables() {
    // The empty braces are required: before C++20 a constexpr function may not hold an
    // uninitialised variable.
    HaltonTables tables{};
    Halton_InitTables(&tables);
    return tables;
}

constexpr HaltonTables kHaltonTables = BuildHaltonTables();

constexpr float kTwoPi = 6.2831855f;

} // namespace

const HaltonTables& Halton_Tables() {
    return kHaltonTables;
}

void Halton_Sets(float* base2, float* base3, float* base5, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        base2[i] = static_cast<float>(Halton_RadicalInverse(static_cast<uint32_t>(i), 2));
        base3[i] = static_cast<float>(Halton_RadicalInverse(static_cast<uint32_t>(i), 3));
        base5[i] = static_cast<float>(Halton_RadicalInverse(static_cast<uint32_t>(i), 5));
    }
}

void GoldenRatioSequence(float* sorted, float* sequence, int32_t count) {
    if (count <= 0) return;
    float x = 0.01f;
    int32_t smallest = 0;
    for (int32_t i = 0; i < count; ++i) {
        sequence[i] = x;
        if (x < sequence[smallest]) smallest = i;
        x = x >= 0.381966f ? x - 0.381966f : x + 0.618034f;
    }
    // Sorted order is a walk over the indices with two Fibonacci steps: up by l, down by h, or
    // both when l alone would leave the array. The parity of n tells which of the two numbers
    // raises the value when added. For count 10, h is 8 and l is 5, so the indices run 0, 5, 2, 7,
    // 4, 9, 1, 6, 3, 8.
    int32_t d = 1, f = 1, n = 0;
    while (d + f < count) {
        int32_t next = d + f;
        d = f;
        f = next;
        ++n;
    }
    int32_t h = (n & 1) ? d : f;
    int32_t l = (n & 1) ? f : d;
    int32_t b = smallest;
    sorted[0] = sequence[b];
    for (int32_t k = 1; k < count; ++k) {
        if (b < h) {
            b += l;
            if (b >= count) b -= h;
        } else {
            b -= h;
        }
        sorted[k] = sequence[b];
    }
}

void Jittered_Samples3D(float* x, float* y, float* z, int32_t count, int32_t n, uint32_t seed) {
    TB_ASSERT(n >= 1, "Jittered_Samples3D grid size %d", n);
    if (n < 1) return;
    RanmarState state;
    Ranmar_SeedFromInt(&state, seed);
    float size = static_cast<float>(n);
    int32_t layer = n * n;
    for (int32_t i = 0; i < count; ++i) {
        // With n = 4, sample 27 lands in cell (3, 2, 1). Reordering the three draws would change
        // the points a seed gives.
        x[i] = (static_cast<float>(i % n) + Ranmar::Next(&state)) / size;
        y[i] = (static_cast<float>((i % layer) / n) + Ranmar::Next(&state)) / size;
        z[i] = (static_cast<float>(i / layer) + Ranmar::Next(&state)) / size;
    }
}

void Jittered_Samples2D(float* x, float* y, int32_t count, int32_t n, uint32_t seed) {
    TB_ASSERT(n >= 1, "Jittered_Samples2D grid size %d", n);
    if (n < 1) return;
    RanmarState state;
    Ranmar_SeedFromInt(&state, seed);
    float size = static_cast<float>(n);
    for (int32_t i = 0; i < count; ++i) {
        x[i] = (static_cast<float>(i % n) + Ranmar::Next(&state)) / size;
        y[i] = (static_cast<float>(i / n) + Ranmar::Next(&state)) / size;
    }
}

namespace {

void WritePolar(float* u, float* v, float* w, int32_t i, float theta) {
    float phi = kTwoPi * u[i];
    float sinTheta = std::sin(theta);
    u[i] = std::cos(phi) * sinTheta;
    v[i] = std::sin(phi) * sinTheta;
    w[i] = std::cos(theta);
}

} // namespace

// Heights spread evenly over -1..1 cover equal areas of the sphere; the clamp keeps acos in its
// domain when v strays outside 0..1.
void SampleWarp_Sphere(float* u, float* v, float* w, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        WritePolar(u, v, w, i, std::acos(Float_Clamp(2.0f * v[i] - 1.0f, -1.0f, 1.0f)));
}

void SampleWarp_Hemisphere(float* u, float* v, float* w, int32_t count) {
    for (int32_t i = 0; i < count; ++i) WritePolar(u, v, w, i, std::acos(Float_Clamp(v[i], -1.0f, 1.0f)));
}

void SampleWarp_HemisphereByAngle(float* u, float* v, float* w, int32_t count) {
    for (int32_t i = 0; i < count; ++i) WritePolar(u, v, w, i, v[i] * 1.5707964f);
}

void SampleWarp_Disk(float* u, float* v, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // The root makes enclosed area proportional to v: v = 0.25 gives radius 0.5, a quarter of
        // the disk.
        float r = std::sqrt(v[i]);
        float phi = kTwoPi * u[i];
        u[i] = r * std::cos(phi);
        v[i] = r * std::sin(phi);
    }
}
