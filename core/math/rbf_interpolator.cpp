#include "core/math/rbf_interpolator.h"

#include "core/system/debug_output.h"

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
    uint32_t dims = dimension < kRbfMaxDimension ? dimension : kRbfMaxDimension;
    float sum = 0.0f;
    for (uint32_t d = 0; d < dims; ++d) {
        float diff = samples[i][d] - samples[j][d];
        sum += diff * diff;
    }
    return sum;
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

    Matrix16 phi;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) phi.m[i][j] = kernels[j](SampleDistanceSq(i, j), radius[j]);
    }
    if (n > 1) {
        Matrix16 w;
        RbfWeights_PseudoInverse(&w, phi, n);
        for (int32_t i = 0; i < n; ++i) std::memcpy(weights[i], w.m[i], sizeof(float) * n);
    } else if (n == 1) {
        weights[0][0] = 1.0f / phi.m[0][0];
    }
    dirty = false;
}

void RbfInterpolator::Evaluate(float out[kRbfMaxSamples], const float* x) {
    if (dirty) Rebuild();
    for (uint32_t k = 0; k < kRbfMaxSamples; ++k) out[k] = 0.0f;
    uint32_t n = count < kRbfMaxSamples ? count : kRbfMaxSamples;
    uint32_t dims = dimension < kRbfMaxDimension ? dimension : kRbfMaxDimension;
    for (uint32_t i = 0; i < n; ++i) {
        float d2 = 0.0f;
        for (uint32_t d = 0; d < dims; ++d) {
            float diff = x[d] - samples[i][d];
            d2 += diff * diff;
        }
        float w = KernelOrDefault(kernel[i])(d2, radius[i]);
        for (uint32_t k = 0; k < n; ++k) out[k] = out[k] + w * weights[i][k];
    }
}
