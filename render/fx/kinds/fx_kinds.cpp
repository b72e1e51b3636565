/*
 * Gives each effect kind its default record and turns the blended records into the values that
 * views read. A kind's Process updates its blend and then corrects or resets the output, while the
 * generated getters hand that record out. Motion blur ends in one global strength shared by both
 * views, and adaptive exposure keeps a process per view that reads the blended exposure record and
 * eases towards it. Links to photo mode, the camera and the luminance measurement go through one
 * hook table, so a hook that is not installed yields a fallback value.
 */
#include "render/fx/kinds/fx_kinds.h"

#include "core/reflection/field_access.h"
#include "core/reflection/schema_records.h"
#include "framework/schema/schema.h"
#include "lua/lua_attributes.h"
#include "platform/options/options_record.h"

#include <cmath>

namespace {

// A value with its "not set" flag (1 in every default record).
template <class T, class U> void Def(T& value, uint8_t& isNull, U v) {
    // The cast lets one helper fill float and integer fields alike, such as the 128 of
    // RayDistance.
    value = static_cast<T>(v);
    isNull = 1;
}

// One flag covers all four components, so a colour is set or unset as a whole.
void DefColor(dc::tColor& c, uint8_t& isNull, float r, float g, float b, float a) {
    c = {r, g, b, a};
    isNull = 1;
}

// Each use below tests its hook for null before the call.
constinit fxKindHooks g_hooks{};
// Not owned: the constructor of a process enters it here and its destructor takes it out.
constinit fxAdaptiveExposure* g_adaptive[2] = {};
constinit float g_motionBlurStrength = 1.0f;

// Built on the first call, so its constructor does not depend on the order in which files are
// initialised.
fxMotionBlurParm& Baseline() {
    static fxMotionBlurParm baseline;
    return baseline;
}

// A NaN fails both comparisons and comes back unchanged, so callers must replace it beforehand
// where it matters.
float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// --- the records' defaults --------------------------------------------------------------------

template <> fxParm<dc::tExposure>::fxParm() : dc::tExposure{} {
    fxEffectParm_InitHeader(this, kFxExposure);
    Def(Exposure, Exposure_IsNull, 0.0f);
    Def(Bias, Bias_IsNull, 0.0f);
    // With a Range of 0 the allowed window in fxAdaptiveExposure::Process is Exposure to Exposure,
    // which pins the result to 0 until a record widens it.
    Def(Range, Range_IsNull, 0.0f);
    Def(LocalAdaptationShadows, LocalAdaptationShadows_IsNull, 0.0f);
    Def(LocalAdaptationHighlights, LocalAdaptationHighlights_IsNull, 0.0f);
    // Minimum and maximum are equal, so by default the target is 6500 whatever was measured.
    Def(WhiteBalanceMin, WhiteBalanceMin_IsNull, 6500.0f);
    Def(WhiteBalanceMax, WhiteBalanceMax_IsNull, 6500.0f);
    Def(WhiteBalanceBias, WhiteBalanceBias_IsNull, 0.0f);
    Def(TonemappingCurve, TonemappingCurve_IsNull, 2);
    // Seconds per unit of exposure: a rise of 1 takes 1.5 seconds and a fall of 1 takes 0.33.
    Def(SecondsBrightToDark, SecondsBrightToDark_IsNull, 1.5f);
    Def(SecondsDarkToBright, SecondsDarkToBright_IsNull, 0.33f);
    Def(AutoExposureCharacterWeight, AutoExposureCharacterWeight_IsNull, 1.0f);
    Def(AutoExposureDepthWeight, AutoExposureDepthWeight_IsNull, 0.0f);
    Def(AutoExposureDepthWeightExponent, AutoExposureDepthWeightExponent_IsNull, 0.1f);
    Def(TonemappingCurveContrast, TonemappingCurveContrast_IsNull, 1.3f);
    Def(TonemappingCurveShoulder, TonemappingCurveShoulder_IsNull, 1.3f);
    Def(TonemappingCurveChannelCrosstalk, TonemappingCurveChannelCrosstalk_IsNull, 0.7f);
    Def(UseCorrectLuminance, UseCorrectLuminance_IsNull, 0);
}

template <> fxParm<dc::tShadows>::fxParm() : dc::tShadows{} {
    fxEffectParm_InitHeader(this, kFxShadows);
    // The four splits must ascend; fxShadows_FixSplits restores that order in a record where they
    // do not.
    Def(Split1Distance, Split1Distance_IsNull, 14.0f);
    Def(Split2Distance, Split2Distance_IsNull, 40.0f);
    Def(Split3Distance, Split3Distance_IsNull, 80.0f);
    Def(Split4Distance, Split4Distance_IsNull, 256.0f);
    Def(LightCameraOffsetLightDirection, LightCameraOffsetLightDirection_IsNull, 1000.0f);
    Def(LightCameraRange, LightCameraRange_IsNull, 2000.0f);
}

template <> fxParm<dc::tBloom>::fxParm() : dc::tBloom{} {
    fxEffectParm_InitHeader(this, kFxBloom);
    Def(StartLuminance, StartLuminance_IsNull, 0.9f);
    Def(HdrStartOffset, HdrStartOffset_IsNull, 1.0f);
    Def(FullLuminance, FullLuminance_IsNull, 8.0f);
    Def(ContributionFalloff, ContributionFalloff_IsNull, 0.85f);
    Def(MaxLuminance, MaxLuminance_IsNull, 128.0f);
    Def(MaxFalloff, MaxFalloff_IsNull, 0.2f);
    Def(FinalScale, FinalScale_IsNull, 1.0f);
    Def(HdrMultiplier, HdrMultiplier_IsNull, 0.5f);
    Def(NarrowBloomSigma, NarrowBloomSigma_IsNull, 4.5f);
    Def(NarrowBloomScale, NarrowBloomScale_IsNull, 1.0f);
    Def(WideBloomSigma, WideBloomSigma_IsNull, 9.0f);
    Def(WideBloomScale, WideBloomScale_IsNull, 0.7f);
}

template <> fxParm<dc::tFog>::fxParm() : dc::tFog{} {
    fxEffectParm_InitHeader(this, kFxFog);
    DefColor(LightColor, LightColor_IsNull, 1.0f, 1.0f, 1.0f, 0.0f);
    Def(LightIntensity, LightIntensity_IsNull, 2.0f);
    Def(LightElevation, LightElevation_IsNull, 0.0f);
    Def(LightAngle, LightAngle_IsNull, 0.0f);
    Def(LightDirectionalityPower, LightDirectionalityPower_IsNull, 4.0f);
    DefColor(HazeColor, HazeColor_IsNull, 1.0f, 1.0f, 1.0f, 0.0f);
    Def(HazeIntensity, HazeIntensity_IsNull, 0.5f);
    Def(VerticalFalloff, VerticalFalloff_IsNull, 0.1f);
    Def(VerticalRelativePosition, VerticalRelativePosition_IsNull, 0.0f);
    Def(DensityMultiplier, DensityMultiplier_IsNull, 0.0f);
    Def(StartDistance, StartDistance_IsNull, 200.0f);
    Def(OverrideSkyDepth, OverrideSkyDepth_IsNull, 10000.0f);
}

template <> fxParm<dc::tVignette>::fxParm() : dc::tVignette{} {
    fxEffectParm_InitHeader(this, kFxVignette);
    Def(Brightness, Brightness_IsNull, 1.0f);
    Def(Falloff, Falloff_IsNull, 0.1f);
    Def(Scale, Scale_IsNull, 16.0f);
    DefColor(VignetteColor, VignetteColor_IsNull, 0.0f, 0.0f, 0.0f, 0.0f);
}

template <> fxParm<dc::tMotionBlur>::fxParm() : dc::tMotionBlur{} {
    fxEffectParm_InitHeader(this, kFxMotionBlur);
    // The baseline that fxMotionBlur contributes replaces this 0.34 with 1.0, so the default
    // record and the baseline differ on purpose of the code below.
    Def(VelocityMultiplier, VelocityMultiplier_IsNull, 0.34f);
}

template <> fxParm<dc::tFilmGrain>::fxParm() : dc::tFilmGrain{} {
    fxEffectParm_InitHeader(this, kFxFilmGrain);
    Def(Amount, Amount_IsNull, 0.26f);
}

template <> fxParm<dc::tVolumetricFog>::fxParm() : dc::tVolumetricFog{} {
    fxEffectParm_InitHeader(this, kFxVolumetricFog);
    Def(FogEffectiveDistance, FogEffectiveDistance_IsNull, 150.0f);
    Def(Density, Density_IsNull, 0.0f);
    Def(DensityOpacity, DensityOpacity_IsNull, 0.0f);
    Def(VerticalFalloff, VerticalFalloff_IsNull, 0.1f);
    Def(VerticalRelativePosition, VerticalRelativePosition_IsNull, 0.0f);
    DefColor(FogAlbedo, FogAlbedo_IsNull, 1.0f, 1.0f, 1.0f, 0.0f);
    Def(FogStartDistance, FogStartDistance_IsNull, 0.0f);
    Def(FogShadowFade, FogShadowFade_IsNull, 1.0f);
    Def(MirrorFogPlaneOffset, MirrorFogPlaneOffset_IsNull, 0.0f);
    Def(MirrorFogDensityMultiplier, MirrorFogDensityMultiplier_IsNull, 1.0f);
    Def(ResolutionScale, ResolutionScale_IsNull, 1.0f);
    Def(ConvergenceFactor, ConvergenceFactor_IsNull, 0.95f);
}

template <> fxParm<dc::tVolumetricScattering>::fxParm() : dc::tVolumetricScattering{} {
    fxEffectParm_InitHeader(this, kFxVolumetricScattering);
    Def(VolumetricScatteringAnisotropy, VolumetricScatteringAnisotropy_IsNull, 0.3f);
    Def(VolumetricSpecularScatteringAnisotropy, VolumetricSpecularScatteringAnisotropy_IsNull, 0.9f);
    Def(VolumetricScatteringNormalDistort, VolumetricScatteringNormalDistort_IsNull, 0.05f);
    Def(VolumetricSpecularScatteringNormalDistort, VolumetricSpecularScatteringNormalDistort_IsNull, 0.333f);
}

template <> fxParm<dc::tLightCategories>::fxParm() : dc::tLightCategories{} {
    fxEffectParm_InitHeader(this, kFxLightCategories);
    // 21 offsets at 72 + 8 i; three categories start switched off.
    auto* base = reinterpret_cast<uint8_t*>(static_cast<dc::tLightCategories*>(this));
    // Each category is a float followed by its flag byte: index 11 has its float at 160 and its
    // flag at 164, and index 20 ends the run with 232 and 236.
    for (int32_t i = 0; i < 21; ++i) {
        const float v = i == 11 || i == 12 || i == 20 ? -40.0f : 0.0f;
        std::memcpy(base + 72 + 8 * i, &v, sizeof v);
        base[76 + 8 * i] = 1;
    }
}

template <> fxParm<dc::tScreenspaceReflections>::fxParm() : dc::tScreenspaceReflections{} {
    fxEffectParm_InitHeader(this, kFxScreenspaceReflections);
    Def(EnableSSR, EnableSSR_IsNull, 0.0f);
    Def(SSRMinimumGloss, SSRMinimumGloss_IsNull, 0.6f);
    Def(RayDistance, RayDistance_IsNull, 128);
    Def(ScreenBorder, ScreenBorder_IsNull, 0.15f);
    Def(ObjectThickness, ObjectThickness_IsNull, 0.6f);
}

template <> fxParm<dc::tSSAndCapsuleAO>::fxParm() : dc::tSSAndCapsuleAO{} {
    fxEffectParm_InitHeader(this, kFxSSAndCapsuleAO);
    Def(SSAOStrength, SSAOStrength_IsNull, 1.0f);
    Def(SSAORadius, SSAORadius_IsNull, 0.33f);
    Def(SSAOPowerExponent, SSAOPowerExponent_IsNull, 1.0f);
    Def(CapsuleStrength, CapsuleStrength_IsNull, 1.0f);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The loop above and the getter below address categories by raw offset, so a changed layout must
// stop the build here. Offset 128 is field 7, as 72 + 8 * 7.
static_assert(offsetof(dc::tLightCategories, Default) == 72 &&
              offsetof(dc::tLightCategories, SpecialFXMagic) == 128);
static_assert(offsetof(dc::tLightCategories, SpecialFXEnvironmentFX) == 120);
static_assert(offsetof(dc::tScreenspaceReflections, RayDistance) == 86 && sizeof(int16_t) == 2);
#pragma GCC diagnostic pop

float fxLightCategories_GetCategory(const dc::tLightCategories& record, int32_t category) {
    if (category < 0 || category > 20) return 0.0f;
    // eCategory 6 and 7 are stored in each other's place.
    const int32_t field = category == 6 ? 7 : (category == 7 ? 6 : category);
    float v;
    // Category 6 reads field 7 at offset 128 and category 7 reads field 6 at 120; the others read
    // their own index. The copy avoids reading a float through a pointer of another type.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&record) + 72 + 8 * field, sizeof v);
    return v;
}

void fxReadOverridesFromLua(void* record, size_t bytes, int32_t type, lua_State* L, int index) {
    auto* header = static_cast<dc::tEffectParm*>(record);
    // Saved because the table may carry a Type of its own; the record must stay on its channel
    // whatever the script wrote.
    const uint32_t channel = header->Type;
    LuaReadStructFromTable(record, bytes, type, L, index, nullptr, index);
    header->Type = channel;
}

// Passes each non-null text of the record through Field_SetString again, finding the fields
// through the reflection tables. Without tables or a field list for the type, the record is left
// unchanged.
void fxParm_OwnTexts(void* record, int32_t type) {
    const dc::SchemaTables* tables = Reflection_Tables();
    const dc::TypeDesc* desc = dc::TypeByNumber(type);
    if (tables == nullptr || desc == nullptr || desc->fieldIndex == nullptr) return;
    for (int32_t i = 0; i < desc->fieldCount; ++i) {
        const int32_t number = desc->fieldIndex[i].field;
        // The index list holds numbers into the shared field table, and one outside that table is
        // skipped.
        if (number < 0 || number >= tables->fieldCount) continue;
        const dc::FieldDesc* field = &tables->fields[number];
        // A null text is skipped so that it stays null.
        if (field->Kind() == dc::kFK_String && Field_GetPointer(record, field) != nullptr)
            Field_SetString(record, field, Field_GetString(record, field));
    }
}

// Fills the part that all kinds share; each default constructor calls it with its own channel
// before setting its fields. A record that needs another priority, like the motion blur baseline,
// changes it afterwards.
void fxEffectParm_InitHeader(dc::tEffectParm* record, int32_t channel) {
    record->ID = 24;
    record->Type = static_cast<uint32_t>(channel);
    record->ViewMask = 1;
    record->Hold = 0;
    record->Priority = 0;
    record->TweenIn = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    record->Duration = -1.0f;
    record->TweenOut = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
}

// --- neighbours -------------------------------------------------------------------------------

fxKindHooks& fxKindHooksRef() {
    // Handed out by reference, so a hook can be installed or replaced at any time and the next
    // call uses it.
    return g_hooks;
}

bool fxPhotoMode_IsActive() {
    return g_hooks.photoModeActive != nullptr && g_hooks.photoModeActive();
}

int32_t fxPrimaryView() {
    // Without the hook the primary view is 0.
    return g_hooks.primaryViewFlag != nullptr && g_hooks.primaryViewFlag() ? 1 : 0;
}

// --- getters ----------------------------------------------------------------------------------

#define FX_KIND_GETTER(Kind, Channel)                                                                        \
    const Kind##Parm& Kind##_GetParams(int32_t view) {                                                       \
        return fxBlenderKind_GetParams<Kind>(Channel, view);                                                 \
    }
// Each line defines one function: this one is fxExposure_GetParams, which returns a fxExposureParm
// reference for the given view.
FX_KIND_GETTER(fxExposure, kFxExposure)
FX_KIND_GETTER(fxShadows, kFxShadows)
FX_KIND_GETTER(fxBloom, kFxBloom)
FX_KIND_GETTER(fxFog, kFxFog)
FX_KIND_GETTER(fxVignette, kFxVignette)
FX_KIND_GETTER(fxMotionBlur, kFxMotionBlur)
FX_KIND_GETTER(fxFilmGrain, kFxFilmGrain)
FX_KIND_GETTER(fxVolumetricFog, kFxVolumetricFog)
FX_KIND_GETTER(fxVolumetricScattering, kFxVolumetricScattering)
FX_KIND_GETTER(fxLightCategories, kFxLightCategories)
FX_KIND_GETTER(fxScreenspaceReflections, kFxScreenspaceReflections)
FX_KIND_GETTER(fxSSAndCapsuleAO, kFxSSAndCapsuleAO)
#undef FX_KIND_GETTER

// --- bloom and motion blur --------------------------------------------------------------------

void fxBloom::Process(int32_t view) {
    (void)view;
    // A false result means there is no contribution, and the reset output is left without the
    // correction below.
    if (!Update(false)) {
        ResetOutput();
        return;
    }
    // Written as a negated comparison so that a NaN also takes the floor of 0.001.
    if (!(output.ContributionFalloff >= 0.001f)) output.ContributionFalloff = 0.001f;
    output.ContributionFalloff_IsNull = 0;
}

// Both views share the one baseline, so constructing either refreshes it for both.
fxMotionBlur::fxMotionBlur(int32_t view) : fxSimpleKind(kFxMotionBlur, view, "MotionBlur", false) {
    fxMotionBlur_RefreshBaseline();
}

void fxMotionBlur::Process(int32_t view) {
    (void)view;
    // Inserted before Update so that this frame's blend includes it; when no entry can be made,
    // the blend goes on without it.
    if (fxBlendEntry* entry = CreateBlendEntry(&Baseline(), 1.0f, -1000, kFxTag_Code, "default"))
        InsertPending(entry);
    // The result is not tested: the strength is computed from output in either case.
    Update(false);
    // An option of 0.5 with the baseline's multiplier of 1.0 gives 0.5.
    float strength = Options_Live().motionBlur * output.VelocityMultiplier;
    if (fxPrimaryView() == 1 && g_hooks.cameraBlenderFlag != nullptr && g_hooks.cameraBlenderFlag())
        strength = 0.0f;
    // There is one global for both views, so the view processed last decides it.
    g_motionBlurStrength = strength;
}

const fxMotionBlurParm& fxMotionBlur_Baseline() {
    return Baseline();
}

void fxMotionBlur_RefreshBaseline() {
    // Always 1.0: the option is applied once, to the global strength.
    fxMotionBlurParm& baseline = Baseline();
    // The same priority as the one given to CreateBlendEntry in Process; keep the two in step.
    baseline.Priority = -1000;
    baseline.VelocityMultiplier = 1.0f;
    // Clearing the flag marks the 1.0 as a set value, where the constructor had marked its default
    // as unset.
    baseline.VelocityMultiplier_IsNull = 0;
}

float fxMotionBlur_GlobalStrength() {
    return g_motionBlurStrength;
}

void fxMotionBlur_SetGlobalStrength(float strength) {
    g_motionBlurStrength = strength;
}

// Works from near to far, because each test relies on the split corrected before it. Splits of
// 100, 40, 80 and 256 become 100, 101, 102 and 256. Equal neighbours are accepted, and a changed
// split has its flag cleared so that it counts as set.
void fxShadows_FixSplits(dc::tShadows* r) {
    // A NaN in Split2Distance fails this test too and is replaced.
    if (!(r->Split2Distance >= r->Split1Distance)) {
        r->Split2Distance = r->Split1Distance + 1.0f;
        r->Split2Distance_IsNull = 0;
    }
    if (!(r->Split3Distance >= r->Split2Distance)) {
        r->Split3Distance = r->Split2Distance + 1.0f;
        r->Split3Distance_IsNull = 0;
    }
    if (r->Split4Distance < r->Split3Distance) {
        r->Split4Distance = r->Split3Distance + 1.0f;
        r->Split4Distance_IsNull = 0;
    }
}

// --- adaptive exposure ------------------------------------------------------------------------

fxAdaptiveExposure::fxAdaptiveExposure(int32_t processView) : view(processView) {
    // Any other view leaves the process unregistered, so the getters do not find it. A second
    // process for the same view takes the slot over.
    if (view >= 0 && view <= 1) g_adaptive[view] = this;
}

fxAdaptiveExposure::~fxAdaptiveExposure() {
    // The slot is cleared only if it still holds this process, so a successor that registered
    // earlier stays reachable.
    if (view >= 0 && view <= 1 && g_adaptive[view] == this) g_adaptive[view] = nullptr;
}

void fxAdaptiveExposure::AddSample(float value, float time) {
    // The ring runs backwards: from slot 0 the next sample goes to the last slot. Adding the size
    // first keeps the remainder from going negative, and newest + i then walks towards older
    // samples.
    newest = (newest + kFxExposureHistory - 1) % kFxExposureHistory;
    history[newest] = {value, time};
}

// Averages the most recent 0.3 of sample time, each value weighted by its time. With 0.2 at value
// 1 and, before it, 0.2 at value 3, the older sample counts for only 0.1: (0.2 + 0.3) / 0.3 is
// about 1.67.
float fxAdaptiveExposure::HistoryMean() const {
    float budget = 0.3f, sum = 0.0f, total = 0.0f;
    for (int32_t i = 0; i < kFxExposureHistory; ++i) {
        const Sample& s = history[(newest + i) % kFxExposureHistory];
        if (s.time < budget) {
            sum += s.time;
            total += s.time * s.value;
            budget -= s.time;
        } else {
            // This sample covers the rest of the budget, so only that share of it counts and older
            // ones are ignored.
            sum += budget;
            total += budget * s.value;
            break;
        }
    }
    // If no sample carried any time, the sum is 0 and the division is avoided.
    return sum > 0.0f ? total / sum : 0.0f;
}

void fxAdaptiveExposure::Process(int32_t renderView) {
    // Leaves before anything is written, so history, white balance and exposure stand still during
    // a capture.
    if (g_hooks.photoModeCapturing != nullptr && g_hooks.photoModeCapturing()) return;
    const fxExposureParm& e = fxExposure_GetParams(renderView);
    float m[4] = {};
    // A failed measurement clears all four values, including any the hook had already written. The
    // time m[2] is then 0, so the new sample has no weight and exposure moves only if the window
    // forces it.
    if (g_hooks.luminance == nullptr || !g_hooks.luminance(renderView, m)) m[0] = m[1] = m[2] = m[3] = 0.0f;
    // 2.47393 is -log2 0.18: the samples are stops away from middle grey.
    AddSample(m[0] - 2.47393f, m[2]);
    // The setting is shared, so only the primary view may write it.
    if (renderView == fxPrimaryView() && g_hooks.setCorrectLuminance != nullptr)
        g_hooks.setCorrectLuminance(e.UseCorrectLuminance != 0);
    // The floor keeps the logarithm finite: the lowest result is about -16.6.
    logLuminance = std::log2(m[1] > 1e-5f ? m[1] : 1e-5f);

    float k = m[3] + e.WhiteBalanceBias;
    // Negated so that a NaN measurement takes the minimum.
    if (!(k >= e.WhiteBalanceMin)) k = e.WhiteBalanceMin;
    // A maximum below the minimum is raised to it, which leaves the minimum as the only allowed
    // value.
    const float top = e.WhiteBalanceMax > e.WhiteBalanceMin ? e.WhiteBalanceMax : e.WhiteBalanceMin;
    if (k > top) k = top;
    if (!(k > 0.0f)) k = 0.0f; // a negative temperature has no root
    // Moves 2 percent of the way per call, between square roots and regardless of the frame time.
    // From 6400 towards 10000 the root is 0.02 * 100 + 0.98 * 80 = 80.4, which squares to about
    // 6464.
    const float root = 0.02f * std::sqrt(k) + 0.98f * std::sqrt(whiteBalance > 0.0f ? whiteBalance : 0.0f);
    whiteBalance = root * root;

    float average = HistoryMean();
    if (average < 1e-4f) average += 1e-4f;
    // The window is centred on Exposure: 1 with a Range of 4 allows -1 to 3.
    const float lo = e.Exposure - e.Range * 0.5f;
    const float hi = e.Exposure + e.Range * 0.5f;
    const float target = Clamp(average + e.Bias, lo, hi);
    // A rising exposure uses the first time and a falling one the second.
    const float seconds = exposure <= target ? e.SecondsBrightToDark : e.SecondsDarkToBright;
    // With the default times, a frame of 0.033 seconds allows a rise of 0.022 or a fall of 0.1.
    // The floor avoids a division by zero.
    const float step = m[2] / (seconds > 1e-5f ? seconds : 1e-5f);
    // The inner clamp limits the change to one step; the outer one then enforces the window, so a
    // window that moves away carries the exposure along at once, even by more than a step.
    exposure = Clamp(Clamp(target, exposure - step, exposure + step), lo, hi);
}

fxAdaptiveExposure* fxAdaptiveExposure_Of(int32_t view) {
    // Null also when no process is registered for a valid view, so callers must test the result.
    return view >= 0 && view <= 1 ? g_adaptive[view] : nullptr;
}

namespace {
float PhotoOffset() {
    // The offset counts only while photo mode is active, even if its hook is installed.
    return fxPhotoMode_IsActive() && g_hooks.photoModeExposureOffset != nullptr
               ? g_hooks.photoModeExposureOffset()
               : 0.0f;
}
} // namespace

float fxAdaptiveExposure_GetExposure(int32_t view) {
    const fxAdaptiveExposure* p = fxAdaptiveExposure_Of(view);
    // The photo offset is added even when the view has no process.
    return (p != nullptr ? p->exposure : 0.0f) + PhotoOffset();
}

float fxAdaptiveExposure_GetExposureBias(int32_t view) {
    const fxAdaptiveExposure* p = fxAdaptiveExposure_Of(view);
    // An exposure of 1.5 gives -3.5 before the photo offset; a view without a process gets the
    // offset alone, without the -2.
    return (p != nullptr ? -2.0f - p->exposure : 0.0f) + PhotoOffset();
}

float fxAdaptiveExposure_GetWhiteBalance(int32_t view) {
    const fxAdaptiveExposure* p = fxAdaptiveExposure_Of(view);
    // The fallback equals the default white balance limits of the exposure record.
    return p != nullptr ? p->whiteBalance : 6500.0f;
}
