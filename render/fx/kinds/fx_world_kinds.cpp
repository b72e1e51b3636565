/*
 * Folds particle emission and alpha factors and the ambient wind, each by its own arithmetic
 * instead of a schema blend. Blend mixes two records and Scale fades one toward zero. Process runs
 * the fold through Update and, when that returns false, writes zeros in place of the records'
 * defaults. The getters then hand out a view's result.
 */
#include "render/fx/kinds/fx_world_kinds.h"

#include "core/reflection/half_float.h"

#include <xmmintrin.h>

namespace {

float Clamp01(float t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// The reciprocal square root estimate refined by one Newton step.
float RsqrtNewton(float x) {
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return r + 0.5f * r * (1.0f - x * r * r);
}

} // namespace

template <> fxParm<dc::tParticleSettings>::fxParm() : dc::tParticleSettings{} {
    fxEffectParm_InitHeader(this, kFxParticleSettings);
    // The value is neutral even while the flag says it is not set, so a reader that ignores the
    // flags multiplies by 1.
    EmissionModulate = 1.0f;
    EmissionModulate_IsNull = 1;
    AlphaModulate = 1.0f;
    AlphaModulate_IsNull = 1;
}

template <> fxParm<dc::tAmbientWind>::fxParm() : dc::tAmbientWind{} {
    fxEffectParm_InitHeader(this, kFxAmbientWind);
    Direction_IsNull = 1;
    Strength = 1.0f;
    Strength_IsNull = 1;
    GustFactor = 0.8f;
    GustFactor_IsNull = 1;
}

Float3 fxVector3_ToFloat(const dc::tVector3& v) {
    return {HalfToFloatFast(v.X.bits), HalfToFloatFast(v.Y.bits), HalfToFloatFast(v.Z.bits)};
}

void fxVector3_FromFloat(Float3 v, dc::tVector3* out) {
    out->X.bits = HalfFromFloat(v.x);
    out->Y.bits = HalfFromFloat(v.y);
    out->Z.bits = HalfFromFloat(v.z);
}

// The stored values are blended whether their flags say set or not.
void fxParticleSettingsParm::Blend(const fxParticleSettingsParm& a, const fxParticleSettingsParm& b, float x,
                                   fxParticleSettingsParm* out) {
    const float t = Clamp01(x);
    const float emission = (1.0f - t) * a.EmissionModulate + t * b.EmissionModulate;
    const float alpha = (1.0f - t) * a.AlphaModulate + t * b.AlphaModulate;
    // Stored after both results are computed, so out may be a or b.
    out->EmissionModulate = emission;
    out->EmissionModulate_IsNull = 0;
    out->AlphaModulate = alpha;
    out->AlphaModulate_IsNull = 0;
}

void fxParticleSettingsParm::Scale(const fxParticleSettingsParm& record, float t,
                                   fxParticleSettingsParm* out) {
    const float emission = t * record.EmissionModulate;
    const float alpha = t * record.AlphaModulate;
    out->EmissionModulate = emission;
    out->EmissionModulate_IsNull = 0;
    out->AlphaModulate = alpha;
    out->AlphaModulate_IsNull = 0;
}

void fxAmbientWindParm::Blend(const fxAmbientWindParm& a, const fxAmbientWindParm& b, float x,
                              fxAmbientWindParm* out) {
    const Float3 da = fxVector3_ToFloat(a.Direction), db = fxVector3_ToFloat(b.Direction);
    // Between (1, 0, 0) and (-1, 0, 0), x = 0.25 gives (0.5, 0, 0), which normalises back to about
    // (1, 0, 0); at x = 0.5 the vector vanishes and the fallback below is taken.
    Float3 v{da.x + (db.x - da.x) * x, da.y + (db.y - da.y) * x, da.z + (db.z - da.z) * x};
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lengthSquared > 1.0e-30f) {
        const float r = RsqrtNewton(lengthSquared);
        v = {v.x * r, v.y * r, v.z * r};
    } else {
        v = {1.0f, 0.0f, 0.0f}; // opposite directions cancel: some direction, never a NaN
    }
    // Only strength and gust use the clamped factor: with x = 1.5 they stop at b's values while
    // the direction goes past b.
    const float t = Clamp01(x);
    const float strength = (1.0f - t) * a.Strength + t * b.Strength;
    const float gust = (1.0f - t) * a.GustFactor + t * b.GustFactor;
    fxVector3_FromFloat(v, &out->Direction);
    out->Strength = strength;
    out->Strength_IsNull = 0;
    out->GustFactor = gust;
    out->GustFactor_IsNull = 0;
}

// The fade lies in the strength alone; the direction's half floats are copied without a round trip
// through floats.
void fxAmbientWindParm::Scale(const fxAmbientWindParm& record, float t, fxAmbientWindParm* out) {
    out->Direction = record.Direction;
    out->Strength = t * record.Strength;
    out->Strength_IsNull = 0;
}

void fxParticleSettings::Process(int32_t view) {
    (void)view;
    // True means Update has left a result in output, which is kept.
    if (Update(false)) return;
    output.EmissionModulate = 0.0f;
    output.EmissionModulate_IsNull = 0;
    output.AlphaModulate = 0.0f;
    output.AlphaModulate_IsNull = 0;
}

void fxAmbientWind::Process(int32_t view) {
    (void)view;
    // GustFactor is not touched on the idle path, so it keeps its last value; at strength 0 there
    // is no wind for it to vary.
    if (Update(false)) return;
    output.Direction = {};
    output.Strength = 0.0f;
    output.Strength_IsNull = 0;
}

const fxParticleSettingsParm& fxParticleSettings_GetParams(int32_t view) {
    return fxBlenderKind_GetParams<fxParticleSettings>(kFxParticleSettings, view);
}

const fxAmbientWindParm& fxAmbientWind_GetParams(int32_t view) {
    return fxBlenderKind_GetParams<fxAmbientWind>(kFxAmbientWind, view);
}
