// The light-list tests' camera: at the origin looking along -z, 90 degrees each way, depth 0..w
// over near 0.1, far 100.
#pragma once

#include "render/ren/lights/ren_light_lists.h"

#include <cstdint>

namespace rentest {

inline renLightView TestLightView(int32_t viewId, uint32_t mask = 1) {
    renLightView v{};
    for (int i = 0; i < 3; ++i) v.axes[i][i] = 1.0f;
    v.position[3] = 1.0f;
    const float n = 0.1f, f = 100.0f;
    v.viewProjection[0] = 1.0f;
    v.viewProjection[5] = 1.0f;
    v.viewProjection[10] = f / (n - f);
    v.viewProjection[11] = -1.0f;
    v.viewProjection[14] = n * f / (n - f);
    v.viewMask = mask;
    v.viewId = viewId;
    v.tanHalfX = v.tanHalfY = 1.0f;
    v.nearNegated = -n;
    v.farDistance = f;
    return v;
}

} // namespace rentest
