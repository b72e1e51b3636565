// Shadow views of the main view: cascade split distances and the light basis the shadow view
// matrices invert. Pure functions, any thread.
//
//   float splits[4];
//   renComputeCascadeSplits(splits, 4, 32.0f, view.nearDistance, kRenDefaultCascadeSplits, quality);
#pragma once

#include <cstdint>

constexpr float kRenDefaultCascadeSplits[4] = {14.0f, 40.0f, 80.0f, 256.0f};
/// Below this an automatic distribution distance leaves the splits to the view's parameters.
constexpr float kRenAutomaticCascadeMinimum = 32.0f;

/// Split i of n between near and far: the linear split moved 0.9 of the way to the logarithmic one.
float renCascadeSplitDistance(int32_t i, int32_t n, float nearDistance, float farDistance);

/// The four splits: computed over [near, automaticDistance] for the first min(numCascades, 4)
/// when automaticDistance >= 32 (the rest 0), else the view's parameters; each times its
/// cascade's quality factor.
void renComputeCascadeSplits(float out[4], int32_t numCascades, float automaticDistance, float nearDistance,
                             const float viewSplits[4], const float quality[4]);

/// A light's basis (rows x, y, z, origin; w 0 for the axes, 1 for the origin) from its z axis (it
/// shines along -z). The auxiliary up is +z when the light travels within 0.99 of straight up or
/// down, so no direction gives a zero axis.
void renBuildLightBasis(float out[16], const float zAxis[3], const float origin[3]);
