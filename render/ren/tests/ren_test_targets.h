// The render-target factory of the pass tests: device objects for targets no larger than the
// tests' render size only, since the fixed-size targets would cost megabytes each and no test
// draws them.
#pragma once

#include "render/dx11/dx_render_target.h"

#include <cstdint>

namespace rentest {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 36;

inline bool SmallTargets(DxRenderTarget* target) {
    if (static_cast<uint32_t>(target->width) * target->height > kWidth * kHeight) return true;
    DxRenderTargetRequest request;
    DxRenderTargetRequest::Init(&request);
    return DxRenderTarget::Create(target, &request);
}
inline void ReleaseSmallTargets(DxRenderTarget* target) {
    if (target->texture != nullptr) DxRenderTarget::Release(target);
}

} // namespace rentest
