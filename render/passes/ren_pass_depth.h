// The depth downsample pass (66): three compute steps turn the scene depth into the float depth,
// the half-size normals, the eighth-size depth, the tile flags and the bilateral and velocity
// targets; a full-screen draw then writes depth back from the pass's own float depth texture.
// Prepare builds the frame's constants (render job); Execute records (recording job).
#pragma once

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/views/ren_pass_targets.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxShader;

constexpr uint32_t kRenDownsampleConstantBytes = 108;
constexpr uint32_t kRenDownsampleFlagsBytes = 560;
constexpr uint32_t kRenBilateralBytes = 96;
constexpr int32_t kRenDownsampleUavSlots = 16;
constexpr int32_t kRenDepthPyramidMips = 4;

/// One thread per 2 x 2 texels of the depth buffer (w x h), 8 x 8 threads a group.
renDispatchShape renDownsampleDepthGroups(uint32_t w, uint32_t h);
/// 8 x 8 groups over a target (the float depth for the flags, the depth buffer for the vectors).
renDispatchShape renDownsampleTileGroups(uint32_t w, uint32_t h);

/// What the constants read of the renderer (the core's owners set it; tests directly).
struct renDownsampleDepthSettings {
    uint32_t frameCounter = 0;
    uint8_t depthMode = 0;
    float tuning[2][4] = {};
    float tuningPair[2] = {};
    float tuningScalar = 0.0f;
    float flagsScale = 0.0f; // used while its switch is positive, else 1.1
    int32_t flagsScaleSwitch = 0;
    float bilateralValues[2] = {};
};
renDownsampleDepthSettings& renDownsampleDepthSettingsRef();

/// The 108 bytes of constants for a render size and the view's clip distances.
void renFillDownsampleConstants(uint8_t out[kRenDownsampleConstantBytes], uint32_t width, uint32_t height,
                                float nearClip, float farClip);

class PassDownsampleDepth final : public tb::Pass {
public:
    PassDownsampleDepth();
    ~PassDownsampleDepth() override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void OnResize() override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassDownsampleDepth"; }

    const DxTexture& FloatDepth() const { return mDepth; }
    /// The depth pyramid (R16_FLOAT at the render size, four mips or as many as the size has) and a
    /// view record per mip; made and re-made with the float depth texture.
    const DxTexture& DepthPyramid() const { return mPyramid; }
    const DxTexture& DepthPyramidMip(int32_t mip) const { return mPyramidMips[mip]; }
    /// How many times the float depth texture was made.
    int32_t Creations() const { return mCreations; }
    const uint8_t* Constants() const { return mConstants; }
    /// The 16-byte buffer the downsample leaves its last values in (renDownsampleLastValues).
    const DxBuffer* LastValues() const { return mMade ? DxBuffer::GetObjects(&mLast) : nullptr; }

    // compute: downsample, flags, bilateral; then the "depthFromTex.hlsl" vertex and pixel shaders.
    const DxShader* shaders[5] = {};

private:
    void MakePyramid(uint32_t w, uint32_t h);
    void ReleasePyramid();

    DxTexture mDepth{};
    DxTexture mPyramid{};
    DxTexture mPyramidMips[kRenDepthPyramidMips] = {};
    DxBuffer mLast{};
    uint8_t* mConstants = nullptr;
    int32_t mCreations = 0;
    bool mMade = false;
};
