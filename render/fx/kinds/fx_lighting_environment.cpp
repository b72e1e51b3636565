/*
 * Turns requests for an environment map into the single blended lighting output of a view. A new
 * state copies its record, then looks up the map's texture and coefficients once; the fold works
 * on these resolved outputs through Blend, Copy and Finish. Process leaves the result in the
 * blender's output, or the defaults when nothing contributes, and fxLightingEnvironment_GetParams
 * hands it to readers. Texture pointers are borrowed from packages, so RemoveOwner has to drop an
 * output that still refers to a departing one.
 */
#include "render/fx/kinds/fx_lighting_environment.h"

#include "core/system/debug_output.h"
#include "resources/wad_context.h"

#include <cstring>

namespace {

constexpr float kDefaultCoefficient = 1.1804544f;

// Looks the record's map up in the package and takes its attached coefficients (the defaults
// when there is no map, no attached data or too little of it); the texture is listed as
// referenced this frame.
void Resolve(fxLightingEnvironmentOutput* out, wadContext* package) {
    const char* map = out->params.EnvironmentMap;
    out->EnvironmentMapTexture =
        map != nullptr && map[0] != '\0' ? wadContext::LookupByName(package, map) : nullptr;
    const fxTextureHooks& hooks = fxTextureHooksRef();
    uint32_t bytes = 0;
    // Without a texture or an installed hook, data stays null and bytes 0, which leads to the
    // default coefficients below.
    const void* data = out->EnvironmentMapTexture != nullptr && hooks.attachedData != nullptr
                           ? hooks.attachedData(out->EnvironmentMapTexture, &bytes)
                           : nullptr;
    // A block is taken whole or not at all: 863 bytes give the defaults, while a longer block
    // supplies its first 864.
    if (data != nullptr && bytes >= kFxLightingCoefficientBytes) {
        std::memcpy(out->LightingCoefficients, data, kFxLightingCoefficientBytes);
    } else {
        if (data != nullptr)
            tb::DebugPrintf(
                "fxLightingEnvironment: %s carries %u bytes of coefficients, not %u; the defaults stand\n",
                map, bytes, kFxLightingCoefficientBytes);
        fxLightingEnvironment_InitDefault(out->LightingCoefficients);
    }
    if (hooks.markUsed != nullptr) hooks.markUsed(out->EnvironmentMapTexture);
}

} // namespace

// The base is value-initialised before anything is assigned, so fields given no value here, such
// as Rotation, keep what that leaves. A set `_IsNull` marks a field as not given: its value is
// only the default.
template <> fxParm<dc::tLightingEnvironment>::fxParm() : dc::tLightingEnvironment{} {
    fxEffectParm_InitHeader(this, kFxLightingEnvironment);
    EnvironmentMap_IsNull = 1;
    Tint = {1.0f, 1.0f, 1.0f, 0.0f};
    Tint_IsNull = 1;
    EVIntensity_IsNull = 1;
    Rotation_IsNull = 1;
    NoGiOcclusionAmount_IsNull = 1;
    NoGiOcclusionIsHemisphere = 0.6f;
    NoGiOcclusionIsHemisphere_IsNull = 1;
}

void fxLightingEnvironment_InitDefault(float coefficients[6][9][4]) {
    // Each set: three given vectors in the pattern first, second, third, three times.
    const float given[3][4] = {
        {kDefaultCoefficient, 0.0f, 0.0f, 0.0f},
        {kDefaultCoefficient, 0.0f, 0.0f, 0.0f},
        {kDefaultCoefficient, 0.0f, 0.0f, 0.0f},
    };
    // The pattern repeats by row % 3, so row 4 takes given[1] and row 8 takes given[2].
    for (int32_t set = 0; set < 6; ++set)
        for (int32_t row = 0; row < 9; ++row)
            std::memcpy(coefficients[set][row], given[row % 3], sizeof given[0]);
}

void fxLightingEnvironment_LerpCoefficients(float out[6][9][4], const float a[6][9][4],
                                            const float b[6][9][4], float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float* pa = &a[0][0][0];
    const float* pb = &b[0][0][0];
    float* po = &out[0][0][0];
    // Walks the 6 * 9 * 4 floats as one flat array. Each element is read before the same index is
    // written, which is what lets out alias an input. With a 2, b 6 and t 0.25 the result is 1.5 +
    // 1.5 = 3.
    for (int32_t i = 0; i < 216; ++i) po[i] = pa[i] * (1.0f - t) + pb[i] * t;
}

fxLightingEnvironmentOutput::fxLightingEnvironmentOutput() {
    // The coefficient array has no initialiser of its own, so it would hold indeterminate values
    // without this call.
    fxLightingEnvironment_InitDefault(LightingCoefficients);
}

const fxLightingEnvironmentOutput& fxLightingEnvironmentOutput::Defaults() {
    static const fxLightingEnvironmentOutput defaults; // a thread-safe first-use initialisation
    return defaults;
}

void fxLightingEnvironmentOutput::Blend(fxLightingEnvironmentOutput* out,
                                        const fxLightingEnvironmentOutput& a,
                                        const fxLightingEnvironmentOutput& b, float t) {
    // A texture cannot be mixed, so it switches at the midpoint: t 0.49 keeps a's and 0.5 takes
    // b's, while the coefficients move gradually.
    const void* texture = t >= 0.5f ? b.EnvironmentMapTexture : a.EnvironmentMapTexture;
    fxParm_Lerp(&out->params, a.params, b.params, t);
    fxLightingEnvironment_LerpCoefficients(out->LightingCoefficients, a.LightingCoefficients,
                                           b.LightingCoefficients, t);
    out->EnvironmentMapTexture = texture;
}

void fxLightingEnvironmentOutput::Copy(fxLightingEnvironmentOutput* out,
                                       const fxLightingEnvironmentOutput& v) {
    // memcpy must not be given overlapping ranges, so copying an output onto itself is skipped.
    // The texture is copied as a pointer only.
    if (out != &v) std::memcpy(static_cast<void*>(out), &v, sizeof v);
}

void fxLightingEnvironmentOutput::Finish(fxLightingEnvironmentOutput* out,
                                         const fxLightingEnvironmentOutput& q, float total) {
    fxParm_LerpFromDefault(q.params, &out->params, total);
    // With total 0.3, each coefficient is 0.7 of the default plus 0.3 of q's.
    fxLightingEnvironment_LerpCoefficients(out->LightingCoefficients, Defaults().LightingCoefficients,
                                           q.LightingCoefficients, total);
    out->EnvironmentMapTexture = q.EnvironmentMapTexture;
}

void fxLightingEnvironmentState::Refresh() {
    std::memcpy(static_cast<void*>(&output.params), GetParams(), sizeof(fxLightingEnvironmentParm));
}

fxLightingEnvironment::fxLightingEnvironment(int32_t view) : fxBlenderTemplate(kFxLightingEnvironment, view) {
    InitKind("LightingEnvironment");
}

blender::State* fxLightingEnvironment::CreateState(const fxBlenderTarget& target,
                                                   const dc::tActionEffect* action, int32_t luaIndex) {
    auto* state =
        static_cast<fxLightingEnvironmentState*>(fxBlenderTemplate::CreateState(target, action, luaIndex));
    if (state == nullptr) return nullptr;
    // Must precede Resolve, which reads the map name from output.params; otherwise the lookup
    // would not use this record's map.
    state->Refresh();
    Resolve(&state->output, target.refs.package); // once: no later step resolves it again
    return state;
}

fxBlendEntry* fxLightingEnvironment::CreateBlendEntry(const dc::tEffectParm* record, float weight,
                                                      int64_t priority, int32_t sourceTag,
                                                      const char* entryName) {
    return CreateStateBackedEntry(record, weight, priority, sourceTag, entryName);
}

// The blended output holds its own copy of the texture pointer, so it is checked separately after
// the base class has handled the package. The whole output is reset, keeping record, texture and
// coefficients consistent with each other.
void fxLightingEnvironment::RemoveOwner(wadContext* package) {
    fxBlender::RemoveOwner(package);
    const fxTextureHooks& hooks = fxTextureHooksRef();
    if (output.EnvironmentMapTexture != nullptr && hooks.ownedBy != nullptr &&
        hooks.ownedBy(output.EnvironmentMapTexture, package))
        output = fxLightingEnvironmentOutput::Defaults();
}

void fxLightingEnvironment::Process(int32_t view) {
    (void)view;
    // Without this reset, the last contributing frame's lighting would remain after its requests
    // ended.
    if (!Update(false)) output = fxLightingEnvironmentOutput::Defaults();
}

const fxLightingEnvironmentOutput& fxLightingEnvironment_GetParams(int32_t view) {
    return fxBlenderKind_GetParams<fxLightingEnvironment>(kFxLightingEnvironment, view);
}
