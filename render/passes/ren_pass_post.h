// The two combined post passes: 119 spreads the depth-of-field circle of confusion, 120 runs the
// rest of the post chain (half-resolution depth of field and bloom, the bloom blur, the temporal
// resolve, the upscaler of the frame's mode) and draws the final full-screen triangle into the
// frame buffer. A step whose shader is missing records nothing; the lookup has said so.
//
//   renCombinedPostSettingsRef().upscalingMode = renUpscalingMode();   // main thread, per frame
//   renAddView(120, -1, view);                                         // the frame list runs it
#pragma once

#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxRenderTarget;
struct DxShader;
struct DxTexture;

/// What the combined passes read of the frame besides the targets; the main thread writes it
/// between frames, tests set it directly.
struct renCombinedPostSettings {
    int32_t upscalingMode = 0; // 0 native, 1 render scale, 2 DLSS, 3 FSR
    int32_t effects = 0;       // 2 when an optional full-resolution effect is on
    bool photoMode = false;
    bool temporalSwitch = false; // any of the frame constants' three temporal switches
    float depthOfField = 0.0f;   // the frame's depth-of-field constant
    float bloomStrength = 1.0f;  // the published bloom strength
    float jitter[2] = {};        // the camera's jitter, in pixels
    float jitterScale = 1.0f;
    int32_t outputViewport[4] = {}; // x, y, width, height; a zero width: the whole output
};
renCombinedPostSettings& renCombinedPostSettingsRef();

constexpr int32_t kRenDofSamples = 32;
/// The 32 depth-of-field offsets rotated by `angle` and scaled by (1 / w, 1 / h), pairwise.
void renDofSampleOffsets(float out[2 * kRenDofSamples], float angle, float w, float h);
/// 0 normally; in photo mode 2 pi u from a generator seeded on first use from the clock.
float renDofRotation(bool photoMode);

/// The decompress-copy shader over the source's rectangle (x, y, width, height) into the
/// writable destination at `offset`, in 8 x 8 groups over the rectangle; the first form takes a
/// render target, the second a texture record. Nothing is recorded without the shader, a source
/// or a writable destination.
void renDecompressCopy(DxGfxContext* gfx, const DxRenderTarget* source, const DxRenderTarget* destination,
                       const int32_t offset[2], const int32_t rect[4]);
void renDecompressCopy(DxGfxContext* gfx, const DxTexture* source, const DxRenderTarget* destination,
                       const int32_t offset[2], const int32_t rect[4]);
/// The shader the copies use (the combined pass's LoadShaders finds it; tests set it).
void renSetDecompressCopyShader(const DxShader* shader);

/// Constant-block sizes (constants, then the table's handles).
constexpr uint32_t kRenExtendCoCBlockBytes = 160;
constexpr uint32_t kRenHalfResBlockBytes = 1872;
constexpr uint32_t kRenBloomBlockBytes = 1168;
constexpr uint32_t kRenFullResBlockBytes = 784;
constexpr uint32_t kRenFsrBlockBytes = 104;
/// The full-resolution block's fields the upscaling modes rewrite (float indices; the output
/// texture is handle 81, counted in 8-byte words).
constexpr uint32_t kRenFullResViewportSize = 28; // floats 28, 29
constexpr uint32_t kRenFullResScale = 30;        // floats 30, 31
constexpr uint32_t kRenFullResTemporalFlag = 67;
constexpr uint32_t kRenFullResOutputHandle = 81;
/// The final combine's exposure scale (2 to the main view's adapted exposure) and the vignette:
/// on (1 while the main view's vignette blender contributes), brightness, falloff, scale, colour.
constexpr uint32_t kRenFullResExposureScale = 120;
constexpr uint32_t kRenFullResVignette = 121;
constexpr uint32_t kRenFullResVignetteFloats = 7;

class PassCombinedPostEffectsExtendCoC final : public tb::Pass {
public:
    void Prepare(const renFrameView&) override { frameCounter = 0; }
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassCombinedPostEffectsExtendCoC"; }

    const DxShader* shaders[4] = {};
    int32_t frameCounter = 0;
    int64_t handles[2] = {-1, -1};
};

class PassCombinedPostEffects final : public tb::Pass {
public:
    static constexpr int32_t kSlots = 52; // 1..51; slot 13 the full-screen vertex shader

    void Prepare(const renFrameView&) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassCombinedPostEffects"; }

    const DxShader* shaders[kSlots] = {};
    const DxShader* decompressCopy = nullptr;
    int32_t frameCounter = 0;
    int32_t frameWords[4] = {};
    int64_t handles[4] = {-1, -1, -1, -1};
    int32_t handle = -1;

private:
    void Triangle(DxGfxContext* gfx, const void* block, const DxRenderTarget* destination, int32_t pixelSlot);
    void FullResDraw(DxGfxContext* gfx, const void* block, int32_t target, bool dlss);
    void TemporalCompute(DxGfxContext* gfx, const void* block, int32_t index);
    void FinalDraw(DxGfxContext* gfx, const void* block, bool dlss);
};
