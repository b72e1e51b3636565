// The ambient occlusion and screen-space reflections pass (34): occlusion (with directional
// occlusion and indirect light at quality 2), reflections and the occlusion blur, each a run of
// compute dispatches over 8 x 8 tiles in chunks of at most 65,535 groups that are told their
// first tile. The 14 targets are cleared once per size or switch change; an occlusion look-up
// texture is rebuilt when its key changes. Prepare on the render job, Execute on a recording job.
#pragma once

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/views/ren_pass_targets.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxShader;
struct renView;

constexpr uint32_t kRenSsaoBlockBytes = 2808;
constexpr uint32_t kRenSsrBlockBytes = 128;
constexpr uint32_t kRenSsaoBlurBytes = 80;
constexpr uint32_t kRenSsaoMaxGroups = 65535;
constexpr int32_t kRenSsaoShaders = 51;
constexpr int32_t kRenSsaoKernelSize = 64;
constexpr int32_t kRenSsaoClearCount = 14;
constexpr int32_t kRenSsaoMaxBoxes = 64;
constexpr int32_t kRenSsaoMaxProjectors = 4;

struct renSsaoQualities {
    int32_t ao;  // 0..2
    int32_t ssr; // 0..4
};
/// From the graphics preset (4: the custom settings), each clamped.
renSsaoQualities renSsaoQualitiesFor(int32_t preset, int32_t customAo, int32_t customReflections);
/// ceil(w / 8) x ceil(h / 8).
uint32_t renSsaoTiles(uint32_t w, uint32_t h);
/// The chunks of at most 65,535 groups over `tiles`: groups and first tile of each (at most
/// `capacity` of them); the chunk count.
int32_t renSsaoChunks(uint32_t tiles, uint32_t* groups, uint32_t* firsts, int32_t capacity);
/// The size-change clears in order: target ids, and whether each clears to ones.
struct renSsaoClear {
    int32_t target;
    bool ones;
};
const renSsaoClear* renSsaoClearOrder(); // kRenSsaoClearCount entries
/// The kernel: 64 entries (sin 2 pi a, cos 2 pi a, b, 0), b the golden-ratio sequence from 0.01,
/// a the same values in the generator's sorted order.
void renSsaoKernel(float out[kRenSsaoKernelSize][4]);

/// What the pass reads of the renderer and the view (the core's owners set it; tests directly).
struct renSsaoSettings {
    int32_t preset = 1; // graphics preset 0..4, 4 custom
    int32_t customAo = 1;
    int32_t customReflections = 1;
    bool enabled = true; // the renderer's SSAO switch
    float reflectionIntensity = 0.0f;
    uint32_t framesSinceReset = 0; // frames since the last render reset
    bool occlusionFeature = true;
    bool indirectFeature = false;
    bool rotationSwitch = false; // rotate and offset the samples per frame
    uint32_t frameNumber = 0;
    float occlusion[8] = {}; // the view's occlusion parameters: 0 intensity, 4 directional, 6 indirect
    float aoQualityValues[3][2] = {};
    float ssrQualityValues[5][2] = {{0, 1}, {0, 1}, {0, 64}, {0, 128}, {0, 512}};
    const DxTexture* sphereAo = nullptr; // "sphere_ao.dds": its layers and size drive the look-up
    float lutScale = 1.0f;
    const DxTexture* blueNoise = nullptr; // "BlueNoiseR.dds"
    void* samplers[2] = {};
};
renSsaoSettings& renSsaoSettingsRef();
/// The directional-occlusion and indirect-light switches of the frame, for later passes.
struct renSsaoPublished {
    bool directional = false;
    bool indirect = false;
};
const renSsaoPublished& renSsaoPublishedSwitches();

class PassSSAOAndReflections final : public tb::Pass {
public:
    PassSSAOAndReflections();
    ~PassSSAOAndReflections() override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassSSAOAndReflections"; }

    /// The occlusion block of a view (tests): the switches of `quality` decide the terms.
    void FillOcclusionBlock(uint8_t block[kRenSsaoBlockBytes], const renView* view, uint32_t wt, uint32_t ht);

    const DxBuffer& Kernel() const { return mKernel; }
    const DxTexture& LookUp() const { return mLut; }
    int32_t LutKey() const { return mLutKey; }

    // 0..37 "ssao_ao.hlsl", 38..43 "ssao_blur.hlsl", 44..46 "ssreflections.hlsl", 50 "lut.hlsl".
    const DxShader* shaders[kRenSsaoShaders] = {};
    int32_t aoQuality = 1;
    int32_t ssrQuality = 1;
    bool reflectionsEnabled = false;
    bool historyValid = false;
    bool switches[3] = {}; // last frame's: occlusion, directional occlusion, indirect light

private:
    void ClearTargets(DxGfxContext* gfx);
    void UpdateLookUp(DxGfxContext* gfx);
    void Reflections(DxGfxContext* gfx, const renFrameView& view);
    void Blur(DxGfxContext* gfx, uint32_t wt, uint32_t ht);

    float mKernelData[kRenSsaoKernelSize][4] = {};
    DxBuffer mKernel{};
    DxTexture mLut{};
    void* mLutMemory = nullptr; // the look-up texture's memory, from the creating thread's heap
    int32_t mLutKey = -1;
    uint32_t mSeenWidth = 0, mSeenHeight = 0;
    bool mFrameSwitches[3] = {};
    bool mMade = false;
};
