/*
 * Gives the renderer core's pass table a set of callbacks that make pass objects, register
 * programs, load and release shared clear state, and hand out shadow and fog data as untyped
 * pointers. Control enters at renCreatePasses, which passes kClasses to renCreatePassTable.
 * MakePass picks a class by the listed name or by the id, and sends PassClear entries on to
 * MakeClear, where the id selects the start values. Nothing made here is kept here: pass objects
 * come from new and leave as raw pointers.
 */
#include "render/passes/ren_pass_classes.h"

#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/programs/ren_depth_programs.h"
#include "render/passes/ren_pass_clear.h"
#include "render/passes/ren_pass_debug.h"
#include "render/passes/ren_pass_depth.h"
#include "render/passes/ren_pass_esm.h"
#include "render/passes/ren_pass_fog.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_lens_flare.h"
#include "render/passes/ren_pass_luminance.h"
#include "render/passes/ren_pass_lut.h"
#include "render/passes/ren_pass_particles.h"
#include "render/passes/ren_pass_post.h"
#include "render/passes/ren_pass_psd.h"
#include "render/passes/ren_pass_screen.h"
#include "render/passes/ren_pass_screenshot.h"
#include "render/passes/ren_pass_shadow_clear.h"
#include "render/passes/ren_pass_ssao.h"
#include "render/passes/ren_pass_ssss.h"
#include "render/passes/ren_pass_voxels.h"
#include "render/passes/ren_pass_wind.h"
#include "render/passes/ren_volume_clear.h"
#include "render/ren/views/ren_passes.h"

#include <cfloat>
#include <cstring>

namespace renpassclasses {

/// The clear pass of an id with the values it starts with, made through its constructors.
PassClear* MakeClear(int32_t id) {
    // The colour-and-depth constructor fills colour slot 0 alone. Id 15 needs different colours in
    // several slots, so it takes the eight-row constructor, which sets depth to 1.
    switch (id) {
    case 74:
    case 17:
        return new PassClear({0.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    case 2:
        return new PassClear({0.1f, 0.2f, 0.1f, 1.0f}, 1.0f);
    case 15: {
        // Row i is the clear colour of colour target i, and an empty row is zero, so slots 0, 3, 4
        // and 6 start non-zero.
        const float colours[8][4] = {
            {0.0f, 0.5f, 0.0f, 0.0f}, {}, {}, {0.5f, 0.5f, 0.5f, 0.0f}, {1.0f, 0.6f, 0.0f, 0.0f}, {},
            {0.0f, 0.5f, 0.0f, 0.0f}, {}};
        return new PassClear(colours);
    }
    case 16:
        return new PassClear({1.0f, 0.6f, 0.0f, 0.0f}, 1.0f);
    case 114:
    case 115:
        return new PassClear({0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    case 125:
        // Depth starts at 0 here rather than 1, and the fourth colour component at the largest
        // finite float.
        return new PassClear({0.0f, 0.0f, 0.0f, FLT_MAX}, 0.0f);
    default:
        return new PassClear(); // 0, 1, 7, 72, 73: all zero
    }
}

/// The pass object of a listed id where its class is one of this library's; null: the core's.
tb::Pass* MakePass(int32_t id, const char* name) {
    // This test comes first, so an entry named PassClear reaches MakeClear whatever its id, and
    // name must be a valid string even for passes chosen by id. The comparison is of whole names,
    // so PassClearBackground does not match here.
    if (std::strcmp(name, "PassClear") == 0) return MakeClear(id);
    if (id == 80) return new renPSDPass();
    if (id == 127) return new PassPsdSync();
    if (id == 69) return new PassForwardPlus();
    if (id == 70) return new PassForwardPlusLighting();
    if (id == 71) return new PassForwardPlusVisualize();
    if (id == 51) return new tb::PassParticles();
    if (id == 52) return new tb::PassParticlesSync();
    if (id == 111) return new VoxelsPass();
    if (id == 82) return new PassWind();
    // Matching by name lets several ids share one class; each call still returns a separate
    // object.
    if (std::strcmp(name, "PassGammaAdjust") == 0) return new PassGammaAdjust();
    if (std::strcmp(name, "PassBeginUAVOverlap") == 0) return new PassBeginUAVOverlap();
    if (std::strcmp(name, "PassEndUAVOverlap") == 0) return new PassEndUAVOverlap();
    if (std::strcmp(name, "PassResolveMSAA") == 0) return new PassResolveMSAA();
    if (std::strcmp(name, "PassResolve") == 0) return new PassResolve();
    if (std::strcmp(name, "PassCopy") == 0) return new PassCopy();
    if (std::strcmp(name, "PassClearBackground") == 0) return new PassClearBackground();
    if (std::strcmp(name, "PassClearBackgroundWithEnvMap") == 0) return new PassClearBackgroundWithEnvMap();
    if (std::strcmp(name, "PassFade") == 0) return new PassFade();
    if (std::strcmp(name, "PassRescale") == 0) return new PassRescale();
    if (std::strcmp(name, "PassGPUDebugger") == 0) return new PassGPUDebugger();
    if (std::strcmp(name, "PassScreenShot") == 0) return new PassScreenShot();
    if (std::strcmp(name, "PassVideo") == 0) return new PassVideo();
    if (std::strcmp(name, "PassShadowShowSplits") == 0) return new PassShadowShowSplits();
    if (std::strcmp(name, "PassDebugHDR") == 0) return new PassDebugHDR();
    if (id == 54) return new PassLuminance();
    if (id == 41) return new PassWaitForResolveESM();
    if (id == 40) return new PassResolveESM();
    if (id == 37) return new PassShadowPrime();
    if (id == 34) return new PassSSAOAndReflections();
    if (id == 66) return new PassDownsampleDepth();
    if (id == 8) return new PassClearShadowVanto();
    if (id == 9) return new PassClearShadowPC();
    if (id == 119) return new PassCombinedPostEffectsExtendCoC();
    if (id == 120) return new PassCombinedPostEffects();
    if (id == 64) return new PassSSSS();
    if (id == 67) return new PassVolumetricFog();
    if (id == 112) return new PassVolumetricFogDensityTransmittance();
    if (id == 118) return new PassColorCorrectionLUT();
    if (id == 121) return new PassBlendLUT();
    if (id == 53) return new PassLensFlare();
    return nullptr;
}

void RegisterPrograms() {
    renRegisterCpuPrograms();
    renRegisterDepthPrograms();
}

// Needs an index of zero or more; from kRenShadowPassViews up the result is null. The pointer
// refers into the shared view array, so the receiver must not free it.
const void* ShadowViewRecord(int32_t index) {
    return index < kRenShadowPassViews ? &renShadowPassViews()[index] : nullptr;
}

// 0 selects the integrated volume and 1 the current volume A; other values give null, as does a
// volume whose texture is null. The result is the texture's srv, not the DxTexture.
const void* FogVolume(int32_t which) {
    const DxTexture* volume = which == 0   ? renFogIntegratedVolume()
                              : which == 1 ? renFogCurrentVolumeA()
                                           : nullptr;
    return volume != nullptr ? volume->srv : nullptr;
}

// The initialisers are positional and must follow the field order of renPassClasses.
// ShadowViewRecord and FogVolume share a signature, so swapping those two would still compile.
constexpr renPassClasses kClasses{&RegisterPrograms,
                                  &MakePass,
                                  &renLoadVolumeClearShaders,
                                  &renReleaseClearPassState,
                                  &ShadowViewRecord,
                                  &renBuildVolumetricFogGlobals,
                                  &FogVolume};

} // namespace renpassclasses

void renCreatePasses() {
    renCreatePassTable(renpassclasses::kClasses);
}
