// Screen-space subsurface scattering: a horizontal blur of "light" into "TempRGBA16" and a
// vertical one back into "light" (which also writes "luminanceDown0"), with an eight-sample
// kernel built each frame from a sum-of-Gaussians profile. Dispatches cover every screen tile in
// chunks of at most 65,535. Scattering off, or an orthographic view, copies instead of the
// horizontal pass and runs the plain vertical shader.
#pragma once

#include "render/ren/views/ren_passes.h"

#include <cstdint>

constexpr int32_t kRenSsssSamples = 8;
constexpr uint32_t kRenSsssDirectionBytes = 800;

struct renSsssSettings {
    bool enabled = true;
    float scatterWidth = 800.0f;
    float secondWidth = 18.0f;
    float strength[3] = {1.142f, 1.0f, 0.877f};
    float falloff[3] = {0.934f, 0.481f, 0.453f};
    float profile[6][4] = {{0.233f, 0.455f, 0.649f, 156.25f}, {0.1f, 0.336f, 0.344f, 20.661158f},
                           {0.118f, 0.198f, 0.0f, 5.347594f}, {0.113f, 0.007f, 0.007f, 1.763668f},
                           {0.358f, 0.004f, 0.0f, 0.502513f}, {0.078f, 0.0f, 0.0f, 0.134953f}};
    uint32_t tiles[2] = {}; // tiles per row, tile rows (the forward-plus culling's grid)
    // The renderer's and the view slot's values the direction blocks carry by role.
    float shading[13][4] = {};             // the renderer's shading settings (bytes 0-207)
    float blenderValue = 0.0f;             // 428: a value of another blender of the view slot
    float exposure = 0.0f;                 // the view's adaptive exposure (436 holds 2^-exposure)
    float exposureParameters[3] = {};      // 440: the adaptive-exposure blender's three values
    bool modeFlag = false;                 // 452
    const void* rendererTexture = nullptr; // 768; null: the default texture
};
renSsssSettings& renSsssSettingsRef();

/// The kernel: 8 x {r, g, b, offset}, the front sample first (offset 1.0).
void renSsssKernel(const renSsssSettings& settings, float out[kRenSsssSamples][4]);
/// The 16 block offsets {dx, dy} for a projection's vertical scale; false for an orthographic
/// projection (scale 0 or not finite), which takes the copy path.
bool renSsssSampleOffsets(float scatterWidth, float verticalScale, float width, float height, bool vertical,
                          float out[16][2]);

struct renView;
/// Fills one direction block (kRenSsssDirectionBytes, zeroed by the caller) for a view: the
/// horizontal one reads "light", the vertical one "TempRGBA16"; `kernel` is the frame's (both
/// directions share it) and `gbuffer` the view's G-buffer table, whose first sampler the block
/// takes. False for a view without finite sample offsets (none, orthographic), whose block then
/// holds no offsets.
bool renFillSsssDirection(uint8_t* block, const renView* view, float width, float height, bool vertical,
                          const float kernel[kRenSsssSamples][4], const uint8_t* gbuffer);

class PassSSSS final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassSSSS"; }

    const void* horizontal = nullptr;
    const void* vertical = nullptr;
    const void* verticalPlain = nullptr;
};
