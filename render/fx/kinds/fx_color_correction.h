// Colour correction: per view the blended grading record, and each frame up to eight weighted
// sources (a LUT texture or procedural grading values) published in the one LUT-source table
// that the colour-grading passes read. Every entry is backed by a state that resolved its
// `LutFile` once; the kind contributes the default record at priority -1000 itself, so the
// grading rests on a neutral base. Game thread only, in the per-view processing; both views
// write the same table (the view processed last wins).
//
//   fxColorCorrection grading(0);            // channel 3, "SCR_ColorCorrection" once
//   grading.Process(0);                      // once a frame while view 0 is drawn
//   for (int32_t i = 0; i < fxLutSourceTable_GetCount(); ++i)
//       Use(fxLutSourceTable_GetEntry(i), fxLutSourceTable_GetWeight(i));
#pragma once

#include "render/fx/kinds/fx_kinds.h"

class wadContext;

template <> fxParm<dc::tColorCorrection>::fxParm();
using fxColorCorrectionParm = fxParm<dc::tColorCorrection>;
static_assert(sizeof(fxColorCorrectionParm) == 184);

/// A source: the record and the LUT texture its `LutFile` named (null: procedural).
struct fxColorCorrectionOutput {
    fxColorCorrectionParm record;
    const void* LutTexture = nullptr;

    static const fxColorCorrectionOutput& Defaults();
    /// The record's blendable fields from a toward b by t; `LutTexture` is left as out holds it.
    static void Blend(fxColorCorrectionOutput* out, const fxColorCorrectionOutput& a,
                      const fxColorCorrectionOutput& b, float t);
    /// All 192 bytes.
    static void Copy(fxColorCorrectionOutput* out, const fxColorCorrectionOutput& v);
    /// Lerp(q, defaults, 1 - total) into out's blendable fields: the switching fields take the
    /// default at a total of 0.5 exactly; `LutTexture` is left.
    static void Finish(fxColorCorrectionOutput* out, const fxColorCorrectionOutput& q, float total);
};
static_assert(sizeof(fxColorCorrectionOutput) == 192);

/// The state: its record copy and its working source, whose texture was looked up once.
class fxColorCorrectionState final : public fxBlenderStateTemplate<fxColorCorrectionParm> {
public:
    using fxBlenderStateTemplate::fxBlenderStateTemplate;
    /// The 184 record bytes of GetParams into the working source; the texture stays.
    void Refresh() override;
    fxColorCorrectionOutput output;
};

constexpr int32_t kFxLutSources = 8;

/// The LUT-source table: shared by both views, written by the colour-correction blenders. Its
/// sources are the publishing blender's selection, referred to rather than copied a second time
/// (null: every slot the default record with no texture).
struct fxLutSourceTable {
    const fxColorCorrectionOutput* sources = nullptr; // kFxLutSources of them
    float weights[kFxLutSources] = {};
    int32_t count = 0;
};
fxLutSourceTable& fxLutSourceTableRef();
/// Source i (asserted below 8; clamped to 0..7 in release).
const fxColorCorrectionOutput& fxLutSourceTable_GetEntry(int32_t index);
float fxLutSourceTable_GetWeight(int32_t index);
int32_t fxLutSourceTable_GetCount();
/// Every slot the default record with no texture, the count 0 (start-up, tests).
void fxLutSourceTable_Reset();

/// What the complex kinds ask of the texture resources (installed by the renderer): whether
/// one was loaded by a package (null hook: never), its attached data and size (null: none), and
/// the streamer's per-frame list of referenced textures (null hook: not listed).
struct fxTextureHooks {
    bool (*ownedBy)(const void* texture, const wadContext* package) = nullptr;
    const void* (*attachedData)(const void* texture, uint32_t* bytes) = nullptr;
    void (*markUsed)(const void* texture) = nullptr;
};
fxTextureHooks& fxTextureHooksRef();

class fxColorCorrection final
    : public fxBlenderComplex<fxColorCorrectionParm, fxColorCorrectionState, fxColorCorrectionOutput>,
      public renFXProcess {
public:
    explicit fxColorCorrection(int32_t view);
    /// A table still publishing this blender's selection is reset.
    ~fxColorCorrection() override;

    blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect* action,
                                int32_t luaIndex) override;
    /// Every entry is backed by a state: the one whose record it is, else a new one.
    fxBlendEntry* CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                   int32_t sourceTag, const char* name) override;
    /// Then every source slot whose texture belonged to the package becomes the default.
    void RemoveOwner(wadContext* package) override;

    /// The default contribution, the update with the source selection and the publish, the
    /// `LevelsGamma` clamp or the reset, and the fallback source when none was selected.
    void Process(int32_t view) override;
    void ReleaseEntries() override { FreePendingEntries(); }
    int32_t TypeNumber() const override { return channel; }
    const char* ProcessName() const override { return name != nullptr ? name : "(unregistered)"; }
    fxBlender* AsBlender() override { return this; }
    const void* Defaults() const override { return &fxColorCorrectionParm::Defaults(); }

    /// The kind's update: true when it contributes (enabled, and active or frozen).
    bool UpdateSources();
    /// After the evaluation: the layer shares, the pending list sorted by share (largest
    /// first, stable) and up to eight sources taken with their shares renormalised.
    void SelectSources();
    /// The selection into the LUT-source table: the table refers to `sources`, so a slot reset
    /// by RemoveOwner shows there at once.
    void PublishSources() const;

    int32_t sourceCount = 0;
    fxColorCorrectionOutput sources[kFxLutSources];
    float sourceWeights[kFxLutSources] = {};
};

/// The view's blended record, or the static default record.
const fxColorCorrectionParm& fxColorCorrection_GetParams(int32_t view);
/// `LevelsGamma` set, its flag cleared.
void fxColorCorrection_SetLevelsGamma(dc::tColorCorrection* record, float gamma);
