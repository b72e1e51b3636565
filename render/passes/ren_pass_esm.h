// The exponential shadow-map resolve (40) and its wait point (41). BeginFrame (main thread)
// takes a GPU label for each shadow view that resolves this frame, keyed by the frame view's
// value; Prepare (render job) copies that decision into the instance's state; Execute
// (recording job) dispatches "esm_downsample.hlsl" from target 12 into target 13 at a quarter
// of the view's size. The wait point records nothing: the back end keeps the GPU in list order.
#pragma once

#include "render/passes/ren_pass_shadow_clear.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxShader;

constexpr uint32_t kRenEsmBlockBytes = 64;
constexpr int32_t kRenEsmLabelEntries = 32; // by frame-view value; others resolve nothing
constexpr int32_t kRenEsmInstances = 8;
constexpr uint32_t kRenEsmNoLabel = 0xFFFFFFFFu;

/// Groups of 8 x 8 over the second size pair: truncate(size / 32) each way.
renDispatchShape renEsmGroups(const renShadowPassView& view);
/// The 64-byte block: sizes, depth terms and the four handles (shadow view, ESM view, the voxel
/// volume written this frame, sampler).
void renFillEsmBlock(uint8_t block[kRenEsmBlockBytes], const renShadowPassView& view, const void* shadowSrv,
                     const void* esmUav, const void* voxelUav);

/// What the resolve reads of the renderer (the core sets it; tests directly).
struct renEsmSettings {
    float shadowSizes[2] = {8192.0f, 4096.0f}; // S2, S3
    void* sampler = nullptr;
};
renEsmSettings& renEsmSettingsRef();

class PassResolveESM final : public tb::Pass {
public:
    PassResolveESM();
    void BeginFrame(const renFrameView& view) override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassResolveESM"; }

    /// The label taken for a frame-view value this frame, or kRenEsmNoLabel.
    uint32_t Label(int32_t value) const;
    int64_t InstanceState(int32_t instance) const { return mStates[instance & (kRenEsmInstances - 1)]; }

    const DxShader* shader = nullptr;

private:
    int64_t mStates[kRenEsmInstances];
};

class PassWaitForResolveESM final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassWaitForResolveESM"; }
};
