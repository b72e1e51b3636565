// The custom render-target passes: `DrawCustomRenderTarget` (drawing kinds 14 and 15, passes
// 83-100) makes the view's render-target block point at its custom target's colour targets and
// clears, fades or scrolls them by the target's clear mode before the chunk draws; and
// `PassCustomRTSyncAll` (110), an ordering point that records nothing. Execute on the recording
// job that processes the view.
#pragma once

#include "render/ren/draw/ren_chunks.h"
#include "render/ren/views/ren_pass_targets.h"

#include <cstdint>

struct DxShader;
namespace customRT {
struct ClientParm;
}

/// The two compute forms of "customRT_clearScrollCopy.hlsl": A for modes 4 and 5, B for mode 3.
constexpr uint32_t kRenScrollCopyFormA = 0x1E238528u;
constexpr uint32_t kRenScrollCopyFormB = 0x2BDF9DF7u;
constexpr uint32_t kRenScrollCopyBlockBytes = 64;

/// The mode a pass runs for a target this frame: 1 while the target's first clear is pending,
/// else its clear mode; 0 for the decal passes (k < 9). Clears the pending first clear.
uint8_t renCustomTargetPassMode(customRT::ClientParm* target, uint32_t k);
/// The 64-byte clear-scroll-copy block of drawn target `i` (the views at 48 and 56 included).
void renScrollCopyBlock(const customRT::ClientParm& target, int32_t i, float timeStep, uint8_t mode,
                        uint8_t out[kRenScrollCopyBlockBytes]);
/// One thread a texel, 8 x 8 a group.
renDispatchShape renScrollCopyGroups(uint32_t width, uint32_t height);

/// What the custom-target passes did since start: views run with their target, colour targets
/// cleared.
struct renCustomTargetPassTotals {
    uint64_t views;
    uint64_t clears;
};
renCustomTargetPassTotals renCustomTargetPass_Totals();

class DrawCustomRenderTarget final : public DrawChunks {
public:
    explicit DrawCustomRenderTarget(uint32_t slot) : DrawChunks(slot) {}
    void Prepare(const renFrameView&) override {}
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "DrawCustomRenderTarget"; }

    const DxShader* formA = nullptr;
    const DxShader* formB = nullptr;
};

class PassCustomRTSyncAll final : public tb::Pass {
public:
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override {}
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassCustomRTSyncAll"; }
};
