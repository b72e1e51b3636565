// Radial-basis interpolation: a point in a parameter space of up to 32 dimensions becomes
// blend weights for up to 16 samples (about 1 for a sample at its own position, 0 for the
// others, smooth in between by each sample's kernel and radius). The weight matrix is solved
// lazily on the first evaluation after a change. One interpolator belongs to one owner and
// one thread at a time: Evaluate writes the record when it rebuilds.
//
//   interp.Reset(1);
//   interp.samples[0][0] = 0; interp.samples[1][0] = 1;
//   interp.radius[0] = interp.radius[1] = 1; interp.kernel[0] = interp.kernel[1] = 0;
//   interp.count = 2; interp.dirty = true;
//   float weights[16]; interp.Evaluate(weights, &x);
#pragma once

#include "core/math/dense_matrix.h"

#include <cstdint>

constexpr uint32_t kRbfMaxSamples = 16;
constexpr uint32_t kRbfMaxDimension = 32;
constexpr int32_t kRbfKernelCount = 8;

/// φ(d2) for the squared distance d2 and the sample's radius σ.
using RbfKernelFn = float (*)(float d2, float sigma);

/// True for the kernel types 0..7; types read from data are checked with this.
bool RbfKernel_IsValid(int32_t type);
/// The kernel of a type; an invalid type is logged and answered with type 0.
RbfKernelFn RbfKernel_Get(int32_t type);
/// Types 0..3; anything else gives type 0.
RbfKernelFn RbfKernel_Select(int32_t type);
/// out[i] = RbfKernel_Select(types[i])(d2[i], sigma[i]) for i < count; out may be d2.
void RbfKernel_SelectEach(uint32_t count, const int32_t* types, const float* d2, const float* sigma,
                          float* out);
/// Types 4..7 addressed as 0..3; anything else gives type 4.
RbfKernelFn RbfKernel_SelectAlt(int32_t type);

struct RbfInterpolator {
    float samples[kRbfMaxSamples][kRbfMaxDimension]; // the first `dimension` floats of a row
    uint32_t dimension;                              // 1..32
    uint32_t count;                                  // 0..16
    float weights[kRbfMaxSamples][kRbfMaxSamples];   // W, row i for sample i
    float radius[kRbfMaxSamples];
    int32_t kernel[kRbfMaxSamples];
    bool dirty; // set by the owner after changing samples, radii or kernels

    /// count = 0, the dimension set, dirty.
    void Reset(uint32_t newDimension);
    /// out[0..count-1] = the weights at x (dimension floats); out[count..15] = 0.
    void Evaluate(float out[kRbfMaxSamples], const float* x);
    /// W = Φᵀ·(Φ·Φᵀ + 1e-4·I)⁻¹ with Φ[i][j] = kernel j at the distance of samples i and j;
    /// zero (logged) when it is not finite. Rows are zero past `count`.
    void Rebuild();
    float SampleDistanceSq(uint32_t i, uint32_t j) const;
    /// out[i][j] = the distance between samples i and j for i, j < count.
    void SampleDistances(Matrix16* out) const;
};
