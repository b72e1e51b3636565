// The two kinds that feed the world rather than the picture: the particle emitters' emission
// and alpha factors, and the ambient wind. Both fold with their own rules (no schema blend) and
// have their own idle outputs: no ParticleSettings effect means factors of 0 (emitters that opt
// in stay silent), no AmbientWind effect means no wind. Readers take the primary view's output
// (fxPrimaryView) and read the value fields only. Game thread only.
//
//   fxAmbientWind wind(0);                               // channel 18, view 0
//   const fxAmbientWindParm& w = fxAmbientWind_GetParams(fxPrimaryView());
//   Float3 d = fxVector3_ToFloat(w.Direction);          // times w.Strength: the wind vector
#pragma once

#include "core/math/vec4.h"
#include "render/fx/kinds/fx_kinds.h"

template <> fxParm<dc::tParticleSettings>::fxParm();
template <> fxParm<dc::tAmbientWind>::fxParm();

/// The factors' record. Blend and Scale write the named fields only.
struct fxParticleSettingsParm : fxParm<dc::tParticleSettings> {
    static const fxParticleSettingsParm& Defaults() {
        static const fxParticleSettingsParm defaults;
        return defaults;
    }
    /// Both factors from a toward b by t clamped to 0..1; their flags cleared.
    static void Blend(const fxParticleSettingsParm& a, const fxParticleSettingsParm& b, float t,
                      fxParticleSettingsParm* out);
    /// Both factors times t (toward 0, not toward the default 1); their flags cleared.
    static void Scale(const fxParticleSettingsParm& record, float t, fxParticleSettingsParm* out);
};

/// The wind's record: `Direction` in half floats, `Strength`, `GustFactor`.
struct fxAmbientWindParm : fxParm<dc::tAmbientWind> {
    static const fxAmbientWindParm& Defaults() {
        static const fxAmbientWindParm defaults;
        return defaults;
    }
    /// Direction from a toward b by t (not clamped), made unit length ((1, 0, 0) when it
    /// vanishes); strength and gust factor by t clamped to 0..1 with their flags cleared.
    static void Blend(const fxAmbientWindParm& a, const fxAmbientWindParm& b, float t,
                      fxAmbientWindParm* out);
    /// Direction copied, strength times t; the gust factor is left as out holds it.
    static void Scale(const fxAmbientWindParm& record, float t, fxAmbientWindParm* out);
    void SetStrength(float v) {
        Strength = v;
        Strength_IsNull = 0;
    }
    void SetGustFactor(float v) {
        GustFactor = v;
        GustFactor_IsNull = 0;
    }
};

static_assert(sizeof(fxParticleSettingsParm) == 88 && sizeof(fxAmbientWindParm) == 96);

/// A direction's halves as floats, by the packages' fast widening.
Float3 fxVector3_ToFloat(const dc::tVector3& v);
/// To halves, truncated (core's HalfFromFloat).
void fxVector3_FromFloat(Float3 v, dc::tVector3* out);

class fxParticleSettings final
    : public fxSimpleKind<fxParticleSettingsParm, fxBlenderPrimOwn<fxParticleSettingsParm>> {
public:
    explicit fxParticleSettings(int32_t view)
        : fxSimpleKind(kFxParticleSettings, view, "ParticleSettings", false) {}
    /// Never forced; without a contribution both factors are 0.
    void Process(int32_t view) override;
};

class fxAmbientWind final : public fxSimpleKind<fxAmbientWindParm, fxBlenderPrimOwn<fxAmbientWindParm>> {
public:
    explicit fxAmbientWind(int32_t view) : fxSimpleKind(kFxAmbientWind, view, "AmbientWind", false) {}
    /// Never forced; without a contribution the direction is (0, 0, 0) and the strength 0, the
    /// gust factor kept.
    void Process(int32_t view) override;
};

const fxParticleSettingsParm& fxParticleSettings_GetParams(int32_t view);
const fxAmbientWindParm& fxAmbientWind_GetParams(int32_t view);
