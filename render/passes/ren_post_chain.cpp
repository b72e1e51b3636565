#include "render/passes/ren_post_chain.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "platform/options/options_record.h"
#include "render/fx/blend/fx_blend.h"
#include "render/ren/views/ren_helpers.h"

#include <new>

namespace renchain {

// The states a chain member hands out follow nothing of their own yet.
class MemberState final : public blender::State {
public:
    using blender::State::State;
    void Refresh() override {}
};

// The header every default set starts with, in the layout the blend entries read.
void InitHeader(dc::tEffectParm* record, int32_t typeNumber) {
    record->ID = 24;
    record->Type = static_cast<uint32_t>(typeNumber);
    record->ViewMask = 1;
    record->Hold = 0;
    record->Priority = 0;
    record->TweenIn = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    record->Duration = -1.0f;
    record->TweenOut = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
}

// A value with the byte beside it that marks it given.
template <class T, class U> void Give(T& value, uint8_t& given, U v) {
    value = static_cast<T>(v);
    given = 1;
}

void Fill(dc::tExposure& d) {
    Give(d.Exposure, d.Exposure_IsNull, 0.0f);
    Give(d.Bias, d.Bias_IsNull, 0.0f);
    Give(d.Range, d.Range_IsNull, 0.0f);
    Give(d.LocalAdaptationShadows, d.LocalAdaptationShadows_IsNull, 0.0f);
    Give(d.LocalAdaptationHighlights, d.LocalAdaptationHighlights_IsNull, 0.0f);
    Give(d.WhiteBalanceMin, d.WhiteBalanceMin_IsNull, 6500.0f);
    Give(d.WhiteBalanceMax, d.WhiteBalanceMax_IsNull, 6500.0f);
    Give(d.WhiteBalanceBias, d.WhiteBalanceBias_IsNull, 0.0f);
    Give(d.TonemappingCurve, d.TonemappingCurve_IsNull, 2);
    Give(d.SecondsBrightToDark, d.SecondsBrightToDark_IsNull, 1.5f);
    Give(d.SecondsDarkToBright, d.SecondsDarkToBright_IsNull, 0.33f);
    Give(d.AutoExposureCharacterWeight, d.AutoExposureCharacterWeight_IsNull, 1.0f);
    Give(d.AutoExposureDepthWeight, d.AutoExposureDepthWeight_IsNull, 0.0f);
    Give(d.AutoExposureDepthWeightExponent, d.AutoExposureDepthWeightExponent_IsNull, 0.1f);
    Give(d.TonemappingCurveContrast, d.TonemappingCurveContrast_IsNull, 1.3f);
    Give(d.TonemappingCurveShoulder, d.TonemappingCurveShoulder_IsNull, 1.3f);
    Give(d.TonemappingCurveChannelCrosstalk, d.TonemappingCurveChannelCrosstalk_IsNull, 0.7f);
    Give(d.UseCorrectLuminance, d.UseCorrectLuminance_IsNull, 1);
}
// The colour-correction, lighting-environment, fog and volumetric-fog defaults are the blender
// kinds' own initialisers (the seam row kRenSeam_PostEffectKinds); until then: the header alone.
void Fill(dc::tColorCorrection&) {}
void Fill(dc::tLightingEnvironment&) {}
void Fill(dc::tFog&) {}
void Fill(dc::tVolumetricFog&) {}
void Fill(dc::tLightCategories& d) {
    float* const values[] = {&d.Default,
                             &d.NaturalSunSky,
                             &d.InteriorOrArtificial,
                             &d.GameplayCombat,
                             &d.CinematicKey,
                             &d.CinematicRimShaping,
                             &d.SpecialFXEnvironmentFX,
                             &d.SpecialFXMagic,
                             &d.SpecialFXCharacters,
                             &d.SpecialFXBosses,
                             &d.Didivar,
                             &d.Didivar2,
                             &d.Didivar3,
                             &d.VisualLanguage,
                             &d.CharacterReadability,
                             &d.DirLight,
                             &d.Navigation,
                             &d.Custom1,
                             &d.Custom2,
                             &d.Custom3,
                             &d._unnamed232};
    uint8_t* const given[] = {&d.Default_IsNull,
                              &d.NaturalSunSky_IsNull,
                              &d.InteriorOrArtificial_IsNull,
                              &d.GameplayCombat_IsNull,
                              &d.CinematicKey_IsNull,
                              &d.CinematicRimShaping_IsNull,
                              &d.SpecialFXEnvironmentFX_IsNull,
                              &d.SpecialFXMagic_IsNull,
                              &d.SpecialFXCharacters_IsNull,
                              &d.SpecialFXBosses_IsNull,
                              &d.Didivar_IsNull,
                              &d.Didivar2_IsNull,
                              &d.Didivar3_IsNull,
                              &d.VisualLanguage_IsNull,
                              &d.CharacterReadability_IsNull,
                              &d.DirLight_IsNull,
                              &d.Navigation_IsNull,
                              &d.Custom1_IsNull,
                              &d.Custom2_IsNull,
                              &d.Custom3_IsNull,
                              &d._unnamed232_IsNull};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        // Eleven categories at 0, two at -40, seven at 0, the last at -40.
        const bool low = i == 11 || i == 12 || i == 20;
        Give(*values[i], *given[i], low ? -40.0f : 0.0f);
    }
}
void Fill(dc::tShadows& d) {
    Give(d.Split1Distance, d.Split1Distance_IsNull, 14.0f);
    Give(d.Split2Distance, d.Split2Distance_IsNull, 40.0f);
    Give(d.Split3Distance, d.Split3Distance_IsNull, 80.0f);
    Give(d.Split4Distance, d.Split4Distance_IsNull, 256.0f);
    Give(d.LightCameraOffsetLightDirection, d.LightCameraOffsetLightDirection_IsNull, 1000.0f);
    Give(d.LightCameraRange, d.LightCameraRange_IsNull, 2000.0f);
}
void Fill(dc::tBloom& d) {
    Give(d.StartLuminance, d.StartLuminance_IsNull, 0.9f);
    Give(d.HdrStartOffset, d.HdrStartOffset_IsNull, 1.0f);
    Give(d.FullLuminance, d.FullLuminance_IsNull, 8.0f);
    Give(d.ContributionFalloff, d.ContributionFalloff_IsNull, 0.85f);
    Give(d.MaxLuminance, d.MaxLuminance_IsNull, 128.0f);
    Give(d.MaxFalloff, d.MaxFalloff_IsNull, 0.2f);
    Give(d.FinalScale, d.FinalScale_IsNull, 1.0f);
    Give(d.HdrMultiplier, d.HdrMultiplier_IsNull, 0.5f);
    Give(d.NarrowBloomSigma, d.NarrowBloomSigma_IsNull, 4.5f);
    Give(d.NarrowBloomScale, d.NarrowBloomScale_IsNull, 1.0f);
    Give(d.WideBloomSigma, d.WideBloomSigma_IsNull, 9.0f);
    Give(d.WideBloomScale, d.WideBloomScale_IsNull, 0.7f);
}
void Fill(dc::tVignette& d) {
    Give(d.Brightness, d.Brightness_IsNull, 1.0f);
    Give(d.Falloff, d.Falloff_IsNull, 0.1f);
    Give(d.Scale, d.Scale_IsNull, 16.0f);
    d.VignetteColor = {}; // a zero colour, not marked given
    d.VignetteColor_IsNull = 0;
}
void Fill(dc::tVolumetricScattering& d) {
    Give(d.VolumetricScatteringAnisotropy, d.VolumetricScatteringAnisotropy_IsNull, 0.3f);
    Give(d.VolumetricSpecularScatteringAnisotropy, d.VolumetricSpecularScatteringAnisotropy_IsNull, 0.9f);
    Give(d.VolumetricScatteringNormalDistort, d.VolumetricScatteringNormalDistort_IsNull, 0.05f);
    Give(d.VolumetricSpecularScatteringNormalDistort, d.VolumetricSpecularScatteringNormalDistort_IsNull,
         0.333f);
}
void Fill(dc::tMotionBlur& d) {
    Give(d.VelocityMultiplier, d.VelocityMultiplier_IsNull, 0.34f);
}
void Fill(dc::tFilmGrain& d) {
    Give(d.Amount, d.Amount_IsNull, 0.26f);
}
void Fill(dc::tAmbientWind& d) {
    Give(d.Strength, d.Strength_IsNull, 1.0f);
    Give(d.GustFactor, d.GustFactor_IsNull, 0.8f);
}
void Fill(dc::tParticleSettings& d) {
    Give(d.EmissionModulate, d.EmissionModulate_IsNull, 1.0f);
    Give(d.AlphaModulate, d.AlphaModulate_IsNull, 1.0f);
}
void Fill(dc::tScreenspaceReflections& d) {
    Give(d.EnableSSR, d.EnableSSR_IsNull, 0.0f);
    Give(d.SSRMinimumGloss, d.SSRMinimumGloss_IsNull, 0.6f);
    Give(d.RayDistance, d.RayDistance_IsNull, 128);
    Give(d.ScreenBorder, d.ScreenBorder_IsNull, 0.15f);
    Give(d.ObjectThickness, d.ObjectThickness_IsNull, 0.6f);
}
void Fill(dc::tSSAndCapsuleAO& d) {
    Give(d.SSAOStrength, d.SSAOStrength_IsNull, 1.0f);
    Give(d.SSAORadius, d.SSAORadius_IsNull, 0.33f);
    Give(d.SSAOPowerExponent, d.SSAOPowerExponent_IsNull, 1.0f);
    Give(d.CapsuleStrength, d.CapsuleStrength_IsNull, 1.0f);
}

// A chain member over the kind's record: the blender base with the type number as its channel,
// its default set, and the registration unless the view's slot for the type is taken.
template <class Record> class Member final : public fxBlender, public renFXProcess {
public:
    Member(int32_t typeNumber, int32_t viewSlot, const char* memberName) : fxBlender(typeNumber, viewSlot) {
        InitHeader(&defaults, typeNumber);
        Fill(defaults);
        if (fxBlender_Find(typeNumber, viewSlot) != nullptr) return;
        name = memberName;
        if (!InitStatePool(Mem_GetCurrentHeap(), sizeof(MemberState), alignof(MemberState)))
            tb::DebugPrintf(
                "renCreatePostEffectChain: the %s blender has no state pool; it takes no blends\n",
                memberName);
        fxBlenderTable_Register(this);
    }
    int32_t GetTypeId() const override { return dc::TypeNumberOf<Record>::value; }
    blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect*, int32_t) override {
        return NewState<MemberState>(this, target);
    }
    // The kind's fold into its published block is its own issue's; the entries still advance,
    // so timed blends end and give their entries back.
    void Evaluate() override {
        BeginEvaluate();
        EndEvaluate();
    }

    void Process() override { Update(false); }
    int32_t TypeNumber() const override { return channel; }
    const char* ProcessName() const override { return name != nullptr ? name : "(unregistered)"; }
    fxBlender* AsBlender() override { return this; }
    const void* Defaults() const override { return &defaults; }

    Record defaults{};
};

struct MemberRow {
    int32_t typeNumber;
    const char* name;
    size_t bytes;
    size_t alignment;
    renFXProcess* (*construct)(void* memory, int32_t view);
    bool globalNew; // the last four come from the global allocation operator
};

template <class Record> renFXProcess* Make(void* memory, int32_t typeNumber, int32_t view, const char* name) {
    return new (memory) Member<Record>(typeNumber, view, name);
}

#define REN_CHAIN_ROW(Record, type, label, globalNew)                                                        \
    {                                                                                                        \
        type, label, sizeof(Member<dc::Record>), alignof(Member<dc::Record>),                                \
            [](void* m, int32_t v) -> renFXProcess* { return Make<dc::Record>(m, type, v, label); },         \
            globalNew                                                                                        \
    }

const MemberRow kMembers[kRenPostChainMembers] = {
    REN_CHAIN_ROW(tExposure, 2, "Exposure", false),
    REN_CHAIN_ROW(tColorCorrection, 3, "ColorCorrection", false),
    REN_CHAIN_ROW(tLightCategories, 17, "LightCategories", false),
    REN_CHAIN_ROW(tLightingEnvironment, 4, "LightingEnvironment", false),
    REN_CHAIN_ROW(tShadows, 5, "Shadows", false),
    REN_CHAIN_ROW(tBloom, 6, "Bloom", false),
    REN_CHAIN_ROW(tFog, 7, "Fog", false),
    REN_CHAIN_ROW(tVignette, 8, "Vignette", false),
    REN_CHAIN_ROW(tVolumetricFog, 15, "VolumetricFog", false),
    REN_CHAIN_ROW(tVolumetricScattering, 16, "VolumetricScattering", false),
    REN_CHAIN_ROW(tMotionBlur, 9, "MotionBlur", false),
    {-1, "AdaptiveExposure", sizeof(fxAdaptiveExposure), alignof(fxAdaptiveExposure),
     [](void* m, int32_t v) -> renFXProcess* { return new (m) fxAdaptiveExposure(v); }, false},
    REN_CHAIN_ROW(tFilmGrain, 10, "FilmGrain", false),
    REN_CHAIN_ROW(tAmbientWind, 18, "AmbientWind", true),
    REN_CHAIN_ROW(tParticleSettings, 19, "ParticleSettings", true),
    REN_CHAIN_ROW(tScreenspaceReflections, 20, "ScreenspaceReflections", true),
    REN_CHAIN_ROW(tSSAndCapsuleAO, 22, "SSAndCapsuleAO", true),
};
#undef REN_CHAIN_ROW

constinit renPostChainAllocator g_allocator = nullptr;
constinit renCameraView* g_builtin[kRenBuiltinViews] = {};
constinit bool g_globalNewUsed[2][kRenPostChainMembers] = {};

void* Allocate(const MemberRow& row, int32_t order) {
    if (g_allocator != nullptr) return g_allocator(row.bytes, row.alignment, order);
    if (row.globalNew) return ::operator new (row.bytes, std::align_val_t{row.alignment}, std::nothrow);
    return Mem_GlobalAlloc(row.bytes, row.alignment < 16 ? 16 : row.alignment);
}

void Free(void* memory, int32_t order) {
    if (g_allocator != nullptr) return; // the test's memory
    if (kMembers[order].globalNew)
        ::operator delete (memory, std::align_val_t{kMembers[order].alignment});
    else
        Mem_GlobalFree(memory);
}

// The member's order in the table, from its type number (-1: the adaptive exposure).
int32_t OrderOf(const renFXProcess* process) {
    for (int32_t i = 0; i < kRenPostChainMembers; ++i)
        if (kMembers[i].typeNumber == process->TypeNumber()) return i;
    return -1;
}

} // namespace renchain

void renFXList_Init(renFXLink* head) {
    head->next = head;
    head->prev = head;
}

void renFXList_Append(renFXLink* head, renFXLink* node) {
    node->next = head;
    node->prev = head->prev;
    head->prev->next = node;
    head->prev = node;
}

void fxAdaptiveExposure::Process() {}

renMotionBlurGlobals& renMotionBlur() {
    static renMotionBlurGlobals globals;
    return globals;
}

void renSetPostChainAllocator(renPostChainAllocator allocator) {
    renchain::g_allocator = allocator;
}

bool renCreatePostEffectChain(renCameraView* view, int32_t slot) {
    if (view == nullptr || slot < 0 || slot > 1) return false;
    renFXLink* head = &view->postEffects[slot];
    for (int32_t order = 0; order < kRenPostChainMembers; ++order) {
        const renchain::MemberRow& row = renchain::kMembers[order];
        void* memory = renchain::Allocate(row, order);
        if (memory == nullptr) {
            tb::DebugPrintf(
                "renCreatePostEffectChain: the %s member of view slot %d (%zu bytes) could not be "
                "allocated; start-up stops\n",
                row.name, slot, row.bytes);
            return false;
        }
        renFXProcess* member = row.construct(memory, slot);
        if (row.typeNumber == 9) renMotionBlur() = {-1000.0f, Options_Live().motionBlur, 0};
        renFXList_Append(head, member);
    }
    return true;
}

void renDestroyPostEffectChain(renCameraView* view, int32_t slot) {
    if (view == nullptr || slot < 0 || slot > 1) return;
    renFXLink* head = &view->postEffects[slot];
    while (head->next != head) {
        renFXLink* node = head->next;
        node->next->prev = head;
        head->next = node->next;
        renFXProcess* member = renFXProcessOf(node);
        const int32_t order = renchain::OrderOf(member);
        // The process sub-object is not at the start of a blender member: free the whole block.
        void* block = dynamic_cast<void*>(member);
        member->~renFXProcess();
        if (order >= 0) renchain::Free(block, order);
    }
}

bool renCreateBuiltinViews() {
    if (renchain::g_builtin[0] != nullptr) return true; // made once a run
    for (int32_t i = 0; i < kRenBuiltinViews; ++i) {
        renCameraView* view = renCameraView_Create();
        if (view == nullptr) {
            tb::DebugPrintf("renCreateBuiltinViews: camera view %d could not be allocated; start-up stops\n",
                            i);
            return false;
        }
        renCameraViews().PushFront(view);
        renchain::g_builtin[i] = view;
    }
    renCameraView* primary = renchain::g_builtin[0];
    primary->kind = kRenCameraViewMain;
    primary->primary = 1;
    // The camera view's own blender (type 1, slot 0) is the blender kinds' (kRenSeam_PostEffectKinds).
    return renCreatePostEffectChain(primary, 0) && renCreatePostEffectChain(primary, 1);
}

void renDestroyBuiltinViews() {
    for (renCameraView*& view : renchain::g_builtin) {
        if (view == nullptr) continue;
        renDestroyPostEffectChain(view, 0);
        renDestroyPostEffectChain(view, 1);
        renCameraViews().Remove(view);
        renCameraView_Destroy(view);
        view = nullptr;
    }
}

renCameraView* renBuiltinView(int32_t i) {
    return i >= 0 && i < kRenBuiltinViews ? renchain::g_builtin[i] : nullptr;
}

void renPostEffectChain_Update() {
    renCameraView* primary = renchain::g_builtin[0];
    if (primary == nullptr) return;
    for (renFXLink& head : primary->postEffects)
        for (renFXLink* node = head.next; node != &head; node = node->next) renFXProcessOf(node)->Process();
}
