// Colour grading tables: PassColorCorrectionLUT (118) turns each active colour-correction layer
// into its own 64-cubed table, PassBlendLUT (121) blends the layers' tables by weight with the
// photo-mode filter table into the one table the combined post pass samples. Main thread in
// BeginFrame, recording jobs in Execute.
//
//   renColourLayers& layers = renColourLayersRef();   // the LUT-source table's sources
//   layers.count = 1; layers.weights[0] = 1.0f;
#pragma once

#include "render/dx11/dx_texture.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

constexpr int32_t kRenLutEdge = 64;
constexpr int32_t kRenLutLayerSlots = 9;
constexpr int32_t kRenLutInputs = 8;
constexpr int32_t kRenPhotoFilterCount = 12;
constexpr uint32_t kRenToneMappingLutBytes = 68;
constexpr uint32_t kRenLutBlendBytes = 104;

/// One layer slot's output: the grading values the table shader reads, and a table loaded from
/// a file (null: the pass generates the layer's table). Filled each frame from the
/// colour-correction blenders' LUT-source table (render/fx/kinds/fx_color_correction.h).
struct renColourLayerRecord {
    float grading[14]; // levels in (start, end), gamma, levels out (start, end), shadows,
                       // midtones, highlights (cyan-red, magenta-green, yellow-blue each)
    uint8_t flag;      // preserve luminosity
    float extra[2];    // vibrance, saturation
    const DxTexture* fileTable;
};
struct renColourLayers {
    int32_t count = 0; // at most 8
    float weights[8] = {};
    renColourLayerRecord records[kRenLutLayerSlots] = {};
};
renColourLayers& renColourLayersRef();

/// Photo mode as the filter selection sees it, and the strength of each view's filter.
struct renPhotoFilterState {
    bool active = false;
    int32_t filter = -1;
    float strength[2] = {1.0f, 1.0f};
};
renPhotoFilterState& renPhotoFilterRef();
/// "pm_Lioren" ... "pm_Silhouette" for 0..11, null otherwise.
const char* renPhotoFilterName(int32_t index);
/// View 0's or 1's filter table (null: none).
const DxTexture* renPhotoFilterTable(int32_t view);

struct renLutInput {
    const DxTexture* table;
    float weight, scale, bias;
};
/// The blend's inputs: the layers (their file table, else `generated[i]`) and then the view's
/// filter at strength h with the layers' weights times 1 - h. Eight layers and a filter drop
/// the weakest layer. The count.
int32_t renLutBlendInputs(const renColourLayers& layers, const DxTexture* const generated[kRenLutLayerSlots],
                          const DxTexture* filter, float strength, renLutInput out[kRenLutInputs]);
/// Scale and bias of a table of edge s into the 64 output texels; a zero edge counts as 1.
void renLutScaleBias(int32_t edge, float* scale, float* bias);

class PassColorCorrectionLUT final : public tb::Pass {
public:
    PassColorCorrectionLUT();
    ~PassColorCorrectionLUT() override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassColorCorrectionLUT"; }
    /// The generated table of a layer slot.
    const DxTexture* Table(int32_t slot) const;

    const void* shader = nullptr;
    DxTexture tables[kRenLutLayerSlots] = {};
    int32_t marks[5] = {-1, -1, -1, -1, -1};
};

class PassBlendLUT final : public tb::Pass {
public:
    ~PassBlendLUT() override;
    void BeginFrame(const renFrameView& view) override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassBlendLUT"; }

    const void* shader = nullptr;
    int32_t marks[2] = {-1, -1};
};
/// The blended table the combined post pass reads (null before PassBlendLUT loaded its shaders).
const DxTexture* renBlendedLut();
