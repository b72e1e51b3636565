// The render-target factory of the pass tests: device objects for targets no larger than the
// tests' render size only, since the fixed-size targets would cost megabytes each and no test
// draws them. And the frame the pass tests record into: device, targets, passes and a graphics
// context over 4 MiB of frame memory.
#pragma once

#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/ren_pass_classes.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"

#include <cstdint>
#include <memory>
#include <vector>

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

/// The device, the small targets, the pass objects and a context recording into fresh frame
/// memory; false when the device cannot be made.
inline bool StartPassFrame(std::vector<uint8_t>* memory, std::unique_ptr<dmaVectorContext>* frame,
                           std::unique_ptr<DxGfxContext>* context) {
    if (!DxInitialize(kWidth, kHeight)) return false;
    renReleaseTargets();
    renSetTargetFactory(&SmallTargets, &ReleaseSmallTargets);
    renCreateTargets(kWidth, kHeight, kWidth, kHeight);
    renDestroyPasses();
    renCreatePasses();
    memory->resize((4u << 20) + 128);
    *frame = std::make_unique<dmaVectorContext>(
        (reinterpret_cast<uint64_t>(memory->data()) + 127) & ~uint64_t{127}, 4u << 20);
    *context = std::make_unique<DxGfxContext>();
    (*context)->Init();
    (*context)->BeginFrame(frame->get());
    renSetPassFrameMemory(frame->get());
    return true;
}
/// Undoes StartPassFrame but for the device, which the device fixture shuts down.
inline void StopPassFrame(std::unique_ptr<DxGfxContext>* context) {
    (*context)->Release();
    context->reset();
    renDestroyPasses();
    renReleaseTargets();
    renSetTargetFactory(nullptr, nullptr);
}

} // namespace rentest
