// The lighting environment of a view: which environment map lights and backs the scene, its
// tint, intensity in stops, rotation and the no-GI occlusion pair. An environment map is a
// texture with precomputed lighting coefficients attached, which cannot be interpolated by
// name: every entry is backed by a state that resolved the map once, and the fold blends the
// states' whole outputs (record, texture, coefficients). The renderer reads the view's output
// through renLightingEnvironment_Get. Game thread only.
//
//   fxLightingEnvironment environment(0);    // channel 4, "SCR_LightingEnvironment" once
//   environment.Process(0);                  // once a frame while view 0 is drawn
//   const fxLightingEnvironmentOutput& now = fxLightingEnvironment_GetParams(0);
#pragma once

#include "render/fx/kinds/fx_color_correction.h"

template <> fxParm<dc::tLightingEnvironment>::fxParm();
using fxLightingEnvironmentParm = fxParm<dc::tLightingEnvironment>;
static_assert(sizeof(fxLightingEnvironmentParm) == 160 && alignof(fxLightingEnvironmentParm) == 16);

constexpr uint32_t kFxLightingCoefficientBytes = 864; // six sets of nine vectors of four floats

struct fxLightingEnvironmentOutput {
    fxLightingEnvironmentParm params;
    const void* EnvironmentMapTexture = nullptr;
    float LightingCoefficients[6][9][4];

    /// The default record, no texture, every coefficient vector (1.1804544, 0, 0, 0).
    fxLightingEnvironmentOutput();
    static const fxLightingEnvironmentOutput& Defaults();
    /// Parameters by the schema blend, coefficients lerped, the texture b's at t >= 0.5.
    static void Blend(fxLightingEnvironmentOutput* out, const fxLightingEnvironmentOutput& a,
                      const fxLightingEnvironmentOutput& b, float t);
    static void Copy(fxLightingEnvironmentOutput* out, const fxLightingEnvironmentOutput& v);
    /// From the defaults toward q by total; the texture is q's whatever the total.
    static void Finish(fxLightingEnvironmentOutput* out, const fxLightingEnvironmentOutput& q, float total);
};

/// The 54 default vectors.
void fxLightingEnvironment_InitDefault(float coefficients[6][9][4]);
/// Each of the 216 floats from a toward b by t clamped to 0..1; out may be a or b.
void fxLightingEnvironment_LerpCoefficients(float out[6][9][4], const float a[6][9][4],
                                            const float b[6][9][4], float t);

class fxLightingEnvironmentState final : public fxBlenderStateTemplate<fxLightingEnvironmentParm> {
public:
    using fxBlenderStateTemplate::fxBlenderStateTemplate;
    /// The 160 record bytes only: the texture and coefficients stay those resolved at creation.
    void Refresh() override;
    fxLightingEnvironmentOutput output;
};

class fxLightingEnvironment final
    : public fxBlenderComplex<fxLightingEnvironmentParm, fxLightingEnvironmentState,
                              fxLightingEnvironmentOutput>,
      public renFXProcess {
public:
    explicit fxLightingEnvironment(int32_t view);

    /// The template's state, then the map looked up in the target's package, its coefficients
    /// (or the defaults) and the texture listed as referenced.
    blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect* action,
                                int32_t luaIndex) override;
    fxBlendEntry* CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                   int32_t sourceTag, const char* name) override;
    /// Then the output goes back to the default when its texture belonged to the package.
    void RemoveOwner(wadContext* package) override;

    /// The update without forcing; the default output when nothing contributes.
    void Process(int32_t view) override;
    void ReleaseEntries() override { FreePendingEntries(); }
    int32_t TypeNumber() const override { return channel; }
    const char* ProcessName() const override { return name != nullptr ? name : "(unregistered)"; }
    fxBlender* AsBlender() override { return this; }
    const void* Defaults() const override { return &fxLightingEnvironmentOutput::Defaults(); }
};

/// The view's output, or the static default output.
const fxLightingEnvironmentOutput& fxLightingEnvironment_GetParams(int32_t view);
