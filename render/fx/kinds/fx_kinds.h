// The simple post-effect kinds and the adaptive exposure: one blender of each kind per view
// (0 and 1), each a member of its view's post-effect list (render/passes/ren_post_chain.h).
// Each kind folds its frame's requests into its output record; the getters give a view's
// output, or the kind's static defaults for views above 1 and views without the kind.
// Game thread only.
//
//   fxExposure exposure(0);                      // channel 2, view 0; "SCR_Exposure" once
//   exposure.Process(0);                         // once a frame while view 0 is drawn
//   float stops = fxAdaptiveExposure_GetExposure(0);
#pragma once

#include "render/fx/blend/fx_blender_template.h"
#include "render/fx/fx_process.h"

// The effect channels (a record's `Type`, eEffectTypes).
enum eFxEffectType : int32_t {
    kFxCamera = 0,
    kFxNearFar = 1,
    kFxExposure = 2,
    kFxColorCorrection = 3,
    kFxLightingEnvironment = 4,
    kFxShadows = 5,
    kFxBloom = 6,
    kFxFog = 7,
    kFxVignette = 8,
    kFxMotionBlur = 9,
    kFxFilmGrain = 10,
    kFxForceFeedback = 11,
    kFxCameraBehaviour = 14,
    kFxVolumetricFog = 15,
    kFxVolumetricScattering = 16,
    kFxLightCategories = 17,
    kFxAmbientWind = 18,
    kFxParticleSettings = 19,
    kFxScreenspaceReflections = 20,
    kFxUICameraBehaviour = 21,
    kFxSSAndCapsuleAO = 22,
};

/// The header every effect record's defaults start with: `ID` 24, the channel as `Type`,
/// `ViewMask` 1, no hold, priority 0, tweens {0, 0, 0, 1, 1}, no duration.
void fxEffectParm_InitHeader(dc::tEffectParm* record, int32_t channel);

using fxExposureParm = fxParm<dc::tExposure>;
using fxShadowsParm = fxParm<dc::tShadows>;
using fxBloomParm = fxParm<dc::tBloom>;
using fxFogParm = fxParm<dc::tFog>;
using fxVignetteParm = fxParm<dc::tVignette>;
using fxMotionBlurParm = fxParm<dc::tMotionBlur>;
using fxFilmGrainParm = fxParm<dc::tFilmGrain>;
using fxVolumetricFogParm = fxParm<dc::tVolumetricFog>;
using fxVolumetricScatteringParm = fxParm<dc::tVolumetricScattering>;
using fxLightCategoriesParm = fxParm<dc::tLightCategories>;
using fxScreenspaceReflectionsParm = fxParm<dc::tScreenspaceReflections>;
using fxSSAndCapsuleAOParm = fxParm<dc::tSSAndCapsuleAO>;

// Each record's constructor writes its kind's defaults (fx_kinds.cpp).
template <> fxParm<dc::tExposure>::fxParm();
template <> fxParm<dc::tShadows>::fxParm();
template <> fxParm<dc::tBloom>::fxParm();
template <> fxParm<dc::tFog>::fxParm();
template <> fxParm<dc::tVignette>::fxParm();
template <> fxParm<dc::tMotionBlur>::fxParm();
template <> fxParm<dc::tFilmGrain>::fxParm();
template <> fxParm<dc::tVolumetricFog>::fxParm();
template <> fxParm<dc::tVolumetricScattering>::fxParm();
template <> fxParm<dc::tLightCategories>::fxParm();
template <> fxParm<dc::tScreenspaceReflections>::fxParm();
template <> fxParm<dc::tSSAndCapsuleAO>::fxParm();

static_assert(sizeof(fxExposureParm) == 200 && sizeof(fxShadowsParm) == 120 && sizeof(fxBloomParm) == 168);
static_assert(sizeof(fxFogParm) == 224 && alignof(fxFogParm) == 16 && sizeof(fxVignetteParm) == 128);
static_assert(sizeof(fxMotionBlurParm) == 80 && sizeof(fxFilmGrainParm) == 80);
static_assert(sizeof(fxVolumetricFogParm) == 192 && sizeof(fxVolumetricScatteringParm) == 104);
static_assert(sizeof(fxLightCategoriesParm) == 240 && sizeof(fxScreenspaceReflectionsParm) == 112);
static_assert(sizeof(fxSSAndCapsuleAOParm) == 104);

/// The light-category offset of an eCategory value 0..20 (6 and 7 select the seventh and sixth
/// fields); 0 for any other value.
float fxLightCategories_GetCategory(const dc::tLightCategories& record, int32_t category);

/// What the kinds read of their neighbours (the renderer, photo mode, the game flow, the
/// camera); a null entry answers false, 0 or nothing. Installed by the renderer's chain set-up
/// and the game; tests set their own.
struct fxKindHooks {
    bool (*photoModeActive)() = nullptr;
    bool (*photoModeCapturing)() = nullptr; // photo mode's capture flag for this frame
    float (*photoModeExposureOffset)() = nullptr;
    bool (*primaryViewFlag)() = nullptr;   // the game flow's: view 1 is the primary view
    bool (*cameraBlenderFlag)() = nullptr; // the camera blender's state flag that stops motion blur
    /// The view's luminance measurement: average log2 luminance, a second luminance value, the
    /// seconds it covers, a measured white-balance temperature. False: none (all 0).
    bool (*luminance)(int32_t view, float out[4]) = nullptr;
    /// The renderer's correct-luminance switch.
    void (*setCorrectLuminance)(bool on) = nullptr;
};
fxKindHooks& fxKindHooksRef();
bool fxPhotoMode_IsActive();
/// View 1 while the game flow's primary-view flag is set, else view 0.
int32_t fxPrimaryView();

/// A simple kind: the blender over P in one view and its post-effect process. Process runs the
/// blender's update (forced in photo mode for the kinds that ask it) and restores the defaults
/// when nothing contributes.
/// Prim is the fold (the schema's by default; fxBlenderPrimOwn for kinds with their own rules).
template <class P, class Prim = fxBlenderPrimSimple<P>>
class fxSimpleKind : public fxBlenderTemplate<P, Prim, fxBlenderStateSimple<P>, P>, public renFXProcess {
public:
    fxSimpleKind(int32_t channel, int32_t view, const char* kindName, bool forcedInPhotoMode)
        : fxBlenderTemplate<P, Prim, fxBlenderStateSimple<P>, P>(channel, view), forced_(forcedInPhotoMode) {
        this->InitKind(kindName);
    }
    void Process(int32_t view) override {
        (void)view;
        const bool force = forced_ && fxPhotoMode_IsActive();
        if (!this->Update(force)) ResetOutput();
    }
    void ReleaseEntries() override { this->FreePendingEntries(); }
    int32_t TypeNumber() const override { return this->channel; }
    const char* ProcessName() const override { return this->name != nullptr ? this->name : "(unregistered)"; }
    fxBlender* AsBlender() override { return this; }
    const void* Defaults() const override { return &P::Defaults(); }

protected:
    void ResetOutput() { std::memcpy(static_cast<void*>(&this->output), &P::Defaults(), sizeof(P)); }

private:
    bool forced_;
};

class fxExposure final : public fxSimpleKind<fxExposureParm> {
public:
    explicit fxExposure(int32_t view) : fxSimpleKind(kFxExposure, view, "Exposure", true) {}
};
class fxShadows final : public fxSimpleKind<fxShadowsParm> {
public:
    explicit fxShadows(int32_t view) : fxSimpleKind(kFxShadows, view, "Shadows", false) {}
};
class fxBloom final : public fxSimpleKind<fxBloomParm> {
public:
    explicit fxBloom(int32_t view) : fxSimpleKind(kFxBloom, view, "Bloom", false) {}
    /// Never forced; a contributing output keeps `ContributionFalloff` at 0.001 or more.
    void Process(int32_t view) override;
};
class fxFog final : public fxSimpleKind<fxFogParm> {
public:
    explicit fxFog(int32_t view) : fxSimpleKind(kFxFog, view, "Fog", false) {}
};
class fxVignette final : public fxSimpleKind<fxVignetteParm> {
public:
    explicit fxVignette(int32_t view) : fxSimpleKind(kFxVignette, view, "Vignette", true) {}
};
class fxMotionBlur final : public fxSimpleKind<fxMotionBlurParm> {
public:
    explicit fxMotionBlur(int32_t view);
    /// The baseline at priority -1000 first, never forced, then the global strength.
    void Process(int32_t view) override;
};
class fxFilmGrain final : public fxSimpleKind<fxFilmGrainParm> {
public:
    explicit fxFilmGrain(int32_t view) : fxSimpleKind(kFxFilmGrain, view, "FilmGrain", true) {}
};
class fxVolumetricFog final : public fxSimpleKind<fxVolumetricFogParm> {
public:
    explicit fxVolumetricFog(int32_t view) : fxSimpleKind(kFxVolumetricFog, view, "VolumetricFog", false) {}
};
class fxVolumetricScattering final : public fxSimpleKind<fxVolumetricScatteringParm> {
public:
    explicit fxVolumetricScattering(int32_t view)
        : fxSimpleKind(kFxVolumetricScattering, view, "VolumetricScattering", false) {}
};
class fxLightCategories final : public fxSimpleKind<fxLightCategoriesParm> {
public:
    explicit fxLightCategories(int32_t view)
        : fxSimpleKind(kFxLightCategories, view, "LightCategories", false) {}
};
class fxScreenspaceReflections final : public fxSimpleKind<fxScreenspaceReflectionsParm> {
public:
    explicit fxScreenspaceReflections(int32_t view)
        : fxSimpleKind(kFxScreenspaceReflections, view, "ScreenspaceReflections", false) {}
};
class fxSSAndCapsuleAO final : public fxSimpleKind<fxSSAndCapsuleAOParm> {
public:
    explicit fxSSAndCapsuleAO(int32_t view)
        : fxSimpleKind(kFxSSAndCapsuleAO, view, "SSAndCapsuleAO", false) {}
};

const fxExposureParm& fxExposure_GetParams(int32_t view);
const fxShadowsParm& fxShadows_GetParams(int32_t view);
const fxBloomParm& fxBloom_GetParams(int32_t view);
const fxFogParm& fxFog_GetParams(int32_t view);
const fxVignetteParm& fxVignette_GetParams(int32_t view);
const fxMotionBlurParm& fxMotionBlur_GetParams(int32_t view);
const fxFilmGrainParm& fxFilmGrain_GetParams(int32_t view);
const fxVolumetricFogParm& fxVolumetricFog_GetParams(int32_t view);
const fxVolumetricScatteringParm& fxVolumetricScattering_GetParams(int32_t view);
const fxLightCategoriesParm& fxLightCategories_GetParams(int32_t view);
const fxScreenspaceReflectionsParm& fxScreenspaceReflections_GetParams(int32_t view);
const fxSSAndCapsuleAOParm& fxSSAndCapsuleAO_GetParams(int32_t view);

/// The shared baseline of both views' motion blur: the defaults, priority -1000 and
/// `VelocityMultiplier` 1.0 given. fxMotionBlur_RefreshBaseline writes those three again.
const fxMotionBlurParm& fxMotionBlur_Baseline();
void fxMotionBlur_RefreshBaseline();
/// What the combined post pass reads: the motion-blur option times the processed output's
/// `VelocityMultiplier` (0 under the camera blender's flag while view 1 is primary); 1.0 at start.
float fxMotionBlur_GlobalStrength();
void fxMotionBlur_SetGlobalStrength(float strength);

/// The shadows kind's registration check: the splits increase (each one that is not at least
/// the one before becomes that one + 1, its `_IsNull` cleared).
void fxShadows_FixSplits(dc::tShadows* record);

constexpr int32_t kFxExposureHistory = 100;

/// The eye's adaptation of a view: the blended exposure settings and the renderer's luminance
/// measurement give the exposure the renderer applies. Runs after the view's fxExposure.
class fxAdaptiveExposure final : public renFXProcess {
public:
    /// Enters itself in the view's slot of the two-entry table (views 0 and 1).
    explicit fxAdaptiveExposure(int32_t view);
    ~fxAdaptiveExposure() override;
    void Process(int32_t view) override;
    void ReleaseEntries() override {}
    int32_t TypeNumber() const override { return -1; }
    const char* ProcessName() const override { return "AdaptiveExposure"; }
    const void* Defaults() const override { return &whiteBalance; }

    /// Steps the newest index back (mod 100) and stores the sample there.
    void AddSample(float value, float time);
    /// The time-weighted mean of the newest 0.3 s (0 without time).
    float HistoryMean() const;

    struct Sample {
        float value, time;
    };
    Sample history[kFxExposureHistory] = {};
    int32_t newest = 0;
    float exposure = 0.0f;
    float logLuminance = 0.0f;
    float whiteBalance = 6500.0f;
    int32_t view;
};

/// The view's process (0 or 1), or null.
fxAdaptiveExposure* fxAdaptiveExposure_Of(int32_t view);
/// The adapted exposure plus photo mode's offset while photo mode is active (without a
/// process: the offset, else 0).
float fxAdaptiveExposure_GetExposure(int32_t view);
/// -2 - the adapted exposure, plus photo mode's offset (without a process: the offset, else 0).
float fxAdaptiveExposure_GetExposureBias(int32_t view);
/// The adapted white balance; 6500 without a process.
float fxAdaptiveExposure_GetWhiteBalance(int32_t view);
