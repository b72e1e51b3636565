#include "core/math/rbf_interpolator.h"

#include "core/system/debug_output.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace {

float KernelGaussian(float d2, float sigma) {
    return std::exp(-(5.0f / (sigma * sigma)) * d2);
}
float KernelExponential(float d2, float sigma) {
    return std::exp(-5.0f * std::sqrt(d2 / (sigma * sigma)));
}
float KernelCone(float d2, float sigma) {
    float s2 = sigma * sigma;
    return d2 > s2 ? 0.0f : 1.0f - std::sqrt((d2 + 1e-5f) / s2);
}
float KernelCap(float d2, float sigma) {
    float s2 = sigma * sigma;
    if (d2 > s2) return 0.0f;
    float t = 1.0f - d2 / s2;
    return t <= 0 ? 0.0f : std::sqrt(t);
}
float KernelLog(float d2, float sigma) {
    float s2 = sigma * sigma;
    return d2 <= 0 ? s2 : -0.2f * s2 * std::log(d2);
}
float KernelLogAlt(float d2, float sigma) {
    return d2 <= 0 ? sigma * sigma : std::log(d2) * -0.2f * sigma * sigma;
}
float KernelQuadratic(float d2, float sigma) {
    float s2 = sigma * sigma;
    return d2 <= 0 ? s2 : (d2 - 1.0f) * (d2 - 1.0f) * s2 - 1e-5f;
}
float KernelQuartic(float d2, float sigma) {
    float s2 = sigma * sigma;
    return d2 <= 0 ? s2 : s2 * (1.0f - d2 * d2);
}

constexpr RbfKernelFn kKernels[kRbfKernelCount] = {KernelGaussian,  KernelExponential, KernelCone,
                                                   KernelCap,       KernelLog,         KernelLogAlt,
                                                   KernelQuadratic, KernelQuartic};

// The kernel without a second log line per sample per evaluation: callers that already
// reported an invalid type use this.
RbfKernelFn KernelOrDefault(int32_t type) {
    return RbfKernel_IsValid(type) ? kKernels[type] : kKernels[0];
}

// Eight running sums (two SSE registers) over the contiguous rows; only the first `dims`
// floats are read, the last partial eight through a zero-padded copy.
float DistanceSq(const float* a, const float* b, uint32_t dims) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    uint32_t d = 0;
    for (; d + 8 <= dims; d += 8) {
        const __m128 dl = _mm_sub_ps(_mm_loadu_ps(a + d), _mm_loadu_ps(b + d));
        const __m128 dh = _mm_sub_ps(_mm_loadu_ps(a + d + 4), _mm_loadu_ps(b + d + 4));
        lo = _mm_add_ps(lo, _mm_mul_ps(dl, dl));
        hi = _mm_add_ps(hi, _mm_mul_ps(dh, dh));
    }
    if (d < dims) {
        float ta[8] = {}, tb[8] = {};
        std::memcpy(ta, a + d, sizeof(float) * (dims - d));
        std::memcpy(tb, b + d, sizeof(float) * (dims - d));
        const __m128 dl = _mm_sub_ps(_mm_loadu_ps(ta), _mm_loadu_ps(tb));
        const __m128 dh = _mm_sub_ps(_mm_loadu_ps(ta + 4), _mm_loadu_ps(tb + 4));
        lo = _mm_add_ps(lo, _mm_mul_ps(dl, dl));
        hi = _mm_add_ps(hi, _mm_mul_ps(dh, dh));
    }
    alignas(16) float lane[4];
    _mm_store_ps(lane, _mm_add_ps(lo, hi));
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

} // namespace

bool RbfKernel_IsValid(int32_t type) {
    return type >= 0 && type < kRbfKernelCount;
}

RbfKernelFn RbfKernel_Get(int32_t type) {
    if (!RbfKernel_IsValid(type)) tb::DebugPrintf("RBF kernel type %d is not valid; using type 0\n", type);
    return KernelOrDefault(type);
}

RbfKernelFn RbfKernel_Select(int32_t type) {
    return type >= 0 && type <= 3 ? kKernels[type] : kKernels[0];
}

void RbfKernel_SelectEach(uint32_t count, const int32_t* types, const float* d2, const float* sigma,
                          float* out) {
    // One kernel call per value, not a look-up and two calls: large sample sets run this.
    for (uint32_t i = 0; i < count; ++i) {
        switch (types[i]) {
        case 1:
            out[i] = KernelExponential(d2[i], sigma[i]);
            break;
        case 2:
            out[i] = KernelCone(d2[i], sigma[i]);
            break;
        case 3:
            out[i] = KernelCap(d2[i], sigma[i]);
            break;
        default:
            out[i] = KernelGaussian(d2[i], sigma[i]);
            break;
        }
    }
}

RbfKernelFn RbfKernel_SelectAlt(int32_t type) {
    return type >= 0 && type <= 3 ? kKernels[4 + type] : kKernels[4];
}

void RbfInterpolator::Reset(uint32_t newDimension) {
    count = 0;
    dimension = newDimension;
    dirty = true;
}

float RbfInterpolator::SampleDistanceSq(uint32_t i, uint32_t j) const {
    return DistanceSq(samples[i], samples[j], dimension < kRbfMaxDimension ? dimension : kRbfMaxDimension);
}

void RbfInterpolator::SampleDistances(Matrix16* out) const {
    uint32_t n = count < kRbfMaxSamples ? count : kRbfMaxSamples;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) out->m[i][j] = std::sqrt(SampleDistanceSq(i, j));
    }
}

void RbfInterpolator::Rebuild() {
    if (count > kRbfMaxSamples || dimension > kRbfMaxDimension) {
        tb::DebugPrintf("RBF interpolator with %u samples of %u dimensions; limits are %u and %u\n", count,
                        dimension, kRbfMaxSamples, kRbfMaxDimension);
        count = count > kRbfMaxSamples ? kRbfMaxSamples : count;
        dimension = dimension > kRbfMaxDimension ? kRbfMaxDimension : dimension;
    }
    int32_t n = static_cast<int32_t>(count);
    RbfKernelFn kernels[kRbfMaxSamples];
    for (int32_t j = 0; j < n; ++j) kernels[j] = RbfKernel_Get(kernel[j]);

    // The distances are symmetric: each pair is measured once.
    Matrix16 phi;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            const float d2 = SampleDistanceSq(uint32_t(i), uint32_t(j));
            phi.m[i][j] = kernels[j](d2, radius[j]);
            phi.m[j][i] = kernels[i](d2, radius[i]);
        }
    }
    if (n > 1) {
        Matrix16 w;
        RbfWeights_PseudoInverse(&w, phi, n);
        for (int32_t i = 0; i < n; ++i) std::memcpy(weights[i], w.m[i], sizeof(float) * n);
    } else if (n == 1) {
        weights[0][0] = 1.0f / phi.m[0][0];
    }
    // Kernels whose values grow with distance or radius (types 4..7) can swamp the 1e-4 in
    // single precision, and non-finite samples poison Φ: the factor breaks down. Zero weights,
    // not NaN poses.
    bool finite = true;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) finite = finite && std::isfinite(weights[i][j]);
    if (!finite) {
        tb::DebugPrintf("RBF interpolator: the weights of %d samples are not finite; using zero weights\n",
                        n);
        for (int32_t i = 0; i < n; ++i) std::memset(weights[i], 0, sizeof(float) * n);
    }
    // Zeros right of the solved block let Evaluate run every row sixteen lanes wide.
    for (int32_t i = 0; i < n; ++i)
        std::memset(&weights[i][n], 0, sizeof(float) * (kRbfMaxSamples - uint32_t(n)));
    dirty = false;
}

void RbfInterpolator::Evaluate(float out[kRbfMaxSamples], const float* x) {
    if (dirty) Rebuild();
    uint32_t n = count < kRbfMaxSamples ? count : kRbfMaxSamples;
    uint32_t dims = dimension < kRbfMaxDimension ? dimension : kRbfMaxDimension;
    float phi[kRbfMaxSamples];
    for (uint32_t i = 0; i < n; ++i)
        phi[i] = KernelOrDefault(kernel[i])(DistanceSq(x, samples[i], dims), radius[i]);
    // Sixteen lanes in four registers, one row of W at a time.
    __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (uint32_t i = 0; i < n; ++i) {
        const __m128 w = _mm_set1_ps(phi[i]);
        for (int q = 0; q < 4; ++q)
            acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(w, _mm_loadu_ps(&weights[i][4 * q])));
    }
    alignas(16) float sum[kRbfMaxSamples];
    for (int q = 0; q < 4; ++q) _mm_store_ps(sum + 4 * q, acc[q]);
    // Lanes past the count stay 0 whatever the kernels gave (an infinite value times 0).
    for (uint32_t k = 0; k < kRbfMaxSamples; ++k) out[k] = k < n ? sum[k] : 0.0f;
}
