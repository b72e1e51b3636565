#include "render/ren/lights/ren_light_records.h"

#include "core/math/detail/cpu_variants.h"
#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "render/ren/culling/ren_gpu_slots.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace renlightrecords {

constexpr float kLightPi = 3.14159265358979f;
constexpr float kLightTwoPi = 6.28318530717959f;
constexpr float kLightDegToHalfRad = kLightPi / 360.0f;

// The category fields by the light's category value (the schema orders two of them otherwise).
constexpr float dc::tLightCategories::*kCategoryFields[kRenLightCategoryCount] = {
    &dc::tLightCategories::Default,
    &dc::tLightCategories::NaturalSunSky,
    &dc::tLightCategories::InteriorOrArtificial,
    &dc::tLightCategories::GameplayCombat,
    &dc::tLightCategories::CinematicKey,
    &dc::tLightCategories::CinematicRimShaping,
    &dc::tLightCategories::SpecialFXMagic,
    &dc::tLightCategories::SpecialFXEnvironmentFX,
    &dc::tLightCategories::SpecialFXCharacters,
    &dc::tLightCategories::SpecialFXBosses,
    &dc::tLightCategories::Didivar,
    &dc::tLightCategories::Didivar2,
    &dc::tLightCategories::Didivar3,
    &dc::tLightCategories::VisualLanguage,
    &dc::tLightCategories::CharacterReadability,
    &dc::tLightCategories::DirLight,
    &dc::tLightCategories::Navigation,
    &dc::tLightCategories::Custom1,
    &dc::tLightCategories::Custom2,
    &dc::tLightCategories::Custom3,
    &dc::tLightCategories::_unnamed232,
};

const uint8_t kZeroParameters[16] = {};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// True when the cached value for these key bits is valid; else the key is taken.
template <size_t N> bool Cached(uint8_t& valid, uint8_t bit, uint32_t (&key)[N], const float (&inputs)[N]) {
    bool same = (valid & bit) != 0;
    for (size_t i = 0; i < N; ++i) {
        const uint32_t b = Bits(inputs[i]);
        same = same && key[i] == b;
        key[i] = b;
    }
    valid |= bit;
    return same;
}

// The Cached test for inputs read from the data: against the data the last record build read.
bool KeptDataSame(const renLightSource* source, uint8_t& valid, uint8_t bit, size_t offset, size_t size) {
    const bool same =
        (valid & bit) != 0 && std::memcmp(source->lastData + offset,
                                          reinterpret_cast<const uint8_t*>(source->data) + offset, size) == 0;
    valid |= bit;
    return same;
}

float RangeFor(float intensityTimesExposure, float size) {
    const float r0 = 0.1f / intensityTimesExposure;
    const float q = 4.0f * kLightPi * r0 - r0 * r0;
    return size * kLightTwoPi / std::sqrt(q >= 0.0001f ? q : 0.0001f);
}

float Length3(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

Mat44 LoadMat(const float* m) {
    Mat44 out;
    for (int i = 0; i < 4; ++i) out.r[i] = Vec4_Load(m + 4 * i);
    return out;
}

void StoreMat(float* out, const Mat44& m) {
    std::memcpy(out, &m, 64);
}

// A general inverse, or zeros for a matrix without one (degenerate boxes of package data).
void InverseOrZero(float out[16], const float* m) {
    const Mat44 mat = LoadMat(m);
    const Vec4 determinant = Mat44_Determinant(mat);
    alignas(16) float det[4];
    std::memcpy(det, &determinant, 16);
    if (!(std::fabs(det[0]) > 1e-30f)) {
        std::memset(out, 0, 64);
        return;
    }
    StoreMat(out, Mat44_Inverse(mat));
}

} // namespace renlightrecords

float Exp2Clamped(float ev) {
    ev = std::clamp(ev, -10.0f, 20.0f);
    if (!(ev > -10.0f)) return 0.0f; // NaN counts as off too
    return std::exp2(ev);
}

float SrgbToLinear(float c) {
    if (c >= 0.04045f) return std::pow(0.9478673f * c + 0.0521327f, 2.4f);
    return c * 0.07739938f;
}

float LightRangeFromIntensity(float intensity, float size) {
    return renlightrecords::RangeFor(intensity, size);
}

float LightInverseRange(uint8_t type, float range) {
    const float inverse = 1.0f / range;
    if (type == kDirectional || type == kFill) return inverse;
    const float sq = inverse * inverse;
    return sq * sq;
}

uint32_t LightLayerViewMask(uint8_t layer) {
    if (layer == 0) return 1;
    if (layer == 1) return 4;
    return 255;
}

float LightCategoryOffset(const dc::tLightCategories* categories, uint8_t category) {
    if (!categories || category >= kRenLightCategoryCount) return 0.0f;
    return categories->*renlightrecords::kCategoryFields[category];
}

renLightSwitch& renLightSwitchSettings() {
    static renLightSwitch settings;
    return settings;
}

namespace renlightrecords {

// The shadow flags and what follows the light's position: the world matrix, the distance
// fades, the colour, the shadow fade-out and switch. A whole build and a build that only
// follows a moved light both run this, so the two agree bit for bit. Reads the record's type,
// which the whole build sets first.
[[gnu::always_inline]] inline void FollowWorld(renLightRecord* record, const renLightSource* source,
                                               const renLightDerived& cache, const renLightRecordView* view) {
    const dc::tTbLight& d = *source->data;
    std::memcpy(record->world, source->world, sizeof record->world);
    record->name = source->name != nullptr ? source->name : "";
    record->index = -1;
    record->one = 1;
    record->zero = 0.0f;
    const float* position = record->world + 12;
    const bool fill = d.Type == kFill;

    bool dyn = !fill && d.CastDynamicShadow;
    bool cap = !fill && d.CastCapsuleShadow;
    float fade = d.BakeType == kBakeOnly ? 0.0f : 1.0f;
    float fadeOut = 0.0f;
    float distance = 0.0f;
    if (view) {
        const float delta[3] = {position[0] - view->cameraPosition[0], position[1] - view->cameraPosition[1],
                                position[2] - view->cameraPosition[2]};
        distance = Length3(delta);
        if (d.CullingDistance > 0.0f) {
            if (distance >= d.CullingDistance) {
                fade = 0.0f;
            } else {
                const float start = std::min(d.CullingFadeDistance, 0.99f * d.CullingDistance);
                fade *= 1.0f - std::max((distance - start) / (d.CullingDistance - start), 0.0f);
            }
        }
        const float near = d.NearCullingDistance;
        if (near > 0.0f) {
            if (distance <= near) {
                fade = 0.0f;
            } else {
                fade *= std::min(
                    (distance - near) / (std::max(near + 0.1f, d.NearCullingFadeDistance) - near), 1.0f);
            }
        }
        const float v = d.ShadowCullingDistance;
        if ((dyn || cap) && v > 0.0f) {
            if (distance >= v) {
                dyn = cap = false;
            } else {
                fadeOut = std::clamp((distance - 0.8f * v) / (0.2f * v), 0.0f, 1.0f);
            }
        }
    }

    if (d.ApplyEmissiveScale && source->hasEmissiveScale) fade *= source->emissiveScale;
    // The scaled colour in one row, the fourth component zero (a row built from three floats
    // would wait on their stores).
    const __m128 scaled =
        _mm_and_ps(_mm_loadu_ps(cache.scaled), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    if (fill) {
        const float l = std::clamp(fade, 0.0f, 1.0f);
        _mm_storeu_ps(record->colour, _mm_add_ps(_mm_set1_ps(1.0f - l), _mm_mul_ps(_mm_set1_ps(l), scaled)));
    } else {
        _mm_storeu_ps(record->colour, _mm_mul_ps(_mm_set1_ps(fade), scaled));
    }
    record->shadowFadeOut = fadeOut;
    record->distance = distance;

    uint32_t flags = cache.flags;
    if (dyn) flags |= kRenLightCastsShadow;
    if (cap && !dyn) flags |= kRenLightCapsuleOnly;
    record->flags = flags;
    record->shadowResolution = dyn ? d.ShadowResolution : -1;

    // The type is the whole build's (the data it follows from is unchanged when only the world
    // moved).
    const uint32_t type = record->type;
    record->switchFactor = 0.0f;
    if (!fill && type <= 2) {
        const renLightSwitch& sw = renLightSwitchSettings();
        const uint8_t setting = sw.setting[type];
        if (sw.on && setting != 0 && (setting == 2 || !dyn || fadeOut == 1.0f)) record->switchFactor = 1.0f;
    }
}

// True when the build consumed a capture request.
bool BuildRecord(renLightRecord* record, renLightSource* source, const renLightRecordView* view,
                 float exposureFactor, uint32_t frameNumber) {
    const dc::tTbLight& d = *source->data;
    const bool fill = d.Type == kFill;
    // Without the owner's storage every part is built afresh.
    renLightDerived scratch{};
    uint8_t scratchValid = 0;
    renLightDerived& cache = source->derived ? *source->derived : scratch;
    uint8_t& valid = source->derived ? source->derivedValid : scratchValid;
    const bool sameColour = KeptDataSame(source, valid, 1, offsetof(dc::tTbLight, Color), 12);
    const bool sameCone = KeptDataSame(source, valid, 2, offsetof(dc::tTbLight, ConeAngle), 8);
    std::memcpy(source->lastData, source->data, sizeof source->lastData);

    float ev = d.Intensity + LightCategoryOffset(view ? view->categories : nullptr, d.Category);
    if (fill) ev = d.Intensity >= 0.0f ? std::max(ev, 0.0f) : std::min(ev, 0.0f);
    if (d.ExposureAdaptation > 0.0f && view) ev += d.ExposureAdaptation * view->exposureBias;
    if (!Cached(valid, 4, cache.evKey, {ev})) cache.intensity = Exp2Clamped(ev);
    const float intensity = cache.intensity;
    const float scale = source->intensityScale;

    const float k = intensity * scale;
    if (!sameColour) {
        cache.linear[0] = SrgbToLinear(d.Color.R);
        cache.linear[1] = SrgbToLinear(d.Color.G);
        cache.linear[2] = SrgbToLinear(d.Color.B);
    }
    cache.scaled[0] = cache.linear[0] * k;
    cache.scaled[1] = cache.linear[1] * k;
    cache.scaled[2] = cache.linear[2] * k;

    record->angularRadius = d.AngularSize * kLightDegToHalfRad;
    record->sourceRadius = d.Size * 0.5f;
    if (!sameCone) {
        cache.cosInner =
            std::cos((d.ConeAngle - std::min(d.PenumbraAngle, d.ConeAngle)) * kLightDegToHalfRad);
        cache.cosOuter = std::cos(d.ConeAngle * kLightDegToHalfRad);
    }
    record->cosInner = cache.cosInner;
    record->cosOuter = cache.cosOuter;

    if (fill) {
        record->range = d.Size * 0.5f;
    } else {
        const float product = intensity * scale * exposureFactor;
        if (!Cached(valid, 8, cache.rangeKey, {product, d.Size})) cache.range = RangeFor(product, d.Size);
        record->range = cache.range;
    }
    if (d.LightRangeOverride > 0.01f) record->range = d.LightRangeOverride;

    record->shadowBias = d.ShadowBias;
    record->filterSize = d.FilterSize;
    record->shadowNearOffset = d.ShadowCullingNearPlaneOffset;
    record->shadowFarOffset = d.ShadowCullingFarPlaneOffset;
    record->cascadeDistance = d.AutomaticCascadeDistributionDistance;
    record->cacheShadowDistance = d.CacheShadowDistance;
    record->fadeStart = d.FadeStart;
    record->fadeDist = d.FadeDist;
    record->fadeRate = d.FadeRate;
    record->viewMask = LightLayerViewMask(d.Layer);

    uint32_t flags = 0;
    if (d.AffectOnlyFog) flags |= kRenLightAffectOnlyFog;
    if (d.DontAffectFog) flags |= kRenLightDontAffectFog;
    if (d.DontAffectParticles) flags |= kRenLightDontAffectParticles;
    if (d.AffectOnlyParticles) flags |= kRenLightAffectOnlyParticles;
    if (source->projectorTexture) flags |= kRenLightHasProjector;
    if (d.CacheShadows) flags |= kRenLightCacheShadows;
    if (d.IsMirrorLight) flags |= kRenLightMirror;
    if (d.DontAffectOpaqueRefraction) flags |= kRenLightDontAffectOpaqueRefraction;
    if (d.AffectOnlyOpaqueRefraction) flags |= kRenLightAffectOnlyOpaqueRefraction;
    cache.flags = flags;
    record->numCascades = static_cast<uint8_t>(d.NumCascades);
    record->client = source->client;

    static constexpr uint32_t kRecordType[4] = {1, 0, 2, 3};
    record->type = d.Type < 4 ? kRecordType[d.Type] : 0;

    record->secondarySlot = source->secondarySlot;
    record->primarySlot = source->primarySlot;

    if (d.CaptureOnStart && !source->capturedOnce) {
        source->captureRequested = 1;
        source->capturedOnce = 1;
    }
    const bool staticShadow = d.StaticShadow != 0;
    const bool capture = source->captureRequested != 0;
    if (capture) {
        tb::DebugPrintf("[%d] Captured %s\n", static_cast<int>(frameNumber),
                        source->name ? source->name : "");
        source->captureRequested = 0;
        record->capturedTexture = nullptr;
        record->captureTarget = staticShadow ? source->staticTextureWritable : nullptr;
        record->capturedTiles = nullptr;
        record->captureTileTarget = staticShadow ? source->staticTilesWritable : nullptr;
    } else {
        record->capturedTexture = staticShadow ? source->staticTexture : nullptr;
        record->captureTarget = nullptr;
        record->capturedTiles = staticShadow ? source->staticTiles : nullptr;
        record->captureTileTarget = nullptr;
    }
    record->dynamicCharacters = d.DynamicCharacters;
    record->noHeroShadows = d.NoHeroShadows;

    FollowWorld(record, source, cache, view);
    return capture;
}

float SinOuter(float cosOuter) {
    return std::sqrt(std::max(0.0f, 1.0f - cosOuter * cosOuter));
}

// What of the GPU light follows the light's position: colour, position, direction, the bounds
// and their publication.
[[gnu::always_inline]] inline void GpuFollowWorld(renGpuLight* gpu, renLightRecord* record, float sinOuter) {
    const float* position = record->world + 12;
    float direction[3] = {record->world[8], record->world[9], record->world[10]};
    const float lengthSq =
        direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    if (lengthSq > 1e-30f) {
        const float inverse = 1.0f / std::sqrt(lengthSq);
        for (float& c : direction) c *= inverse;
    }
    const bool spot = record->type == 1;
    const float range = record->range;

    std::memcpy(gpu->colour, record->colour, 12);
    std::memcpy(gpu->position, position, 12);
    std::memcpy(gpu->direction, direction, 12);

    // A spot light shines along -z: its bounds lie in front of it.
    const float cosOuter = record->cosOuter;
    float radius = range;
    float ahead = 0.0f;
    if (spot) {
        if (cosOuter >= 0.707107f) {
            radius = 0.5f / cosOuter * range;
            ahead = radius;
        } else {
            radius = sinOuter * range;
            ahead = cosOuter * range;
        }
    }
    // The bounds are built in registers and stored whole: the slot table reloads them in
    // 16-byte rows at once, which narrow stores could not forward.
    alignas(16) float sphere[4];
    alignas(16) float box[12];
    _mm_store_ps(sphere, _mm_setr_ps(position[0] - ahead * direction[0], position[1] - ahead * direction[1],
                                     position[2] - ahead * direction[2], radius));
    if (spot) {
        const float* dv = direction;
        float t1[3], t2[3];
        if (dv[2] >= -0.999999f) {
            const float b = 1.0f / (1.0f + dv[2]);
            t1[0] = 1.0f - dv[0] * dv[0] * b;
            t1[1] = -dv[0] * dv[1] * b;
            t1[2] = -dv[0];
            t2[0] = -dv[0] * dv[1] * b;
            t2[1] = 1.0f - dv[1] * dv[1] * b;
            t2[2] = -dv[1];
        } else {
            t1[0] = 0.0f, t1[1] = -1.0f, t1[2] = 0.0f;
            t2[0] = -1.0f, t2[1] = 0.0f, t2[2] = 0.0f;
        }
        const float half = range * 0.5f;
        const float side = sinOuter * range;
        const float axis[3] = {half * dv[0], half * dv[1], half * dv[2]};
        _mm_store_ps(box, _mm_setr_ps(axis[0], axis[1], axis[2], side * t1[0]));
        _mm_store_ps(box + 4, _mm_setr_ps(side * t1[1], side * t1[2], side * t2[0], side * t2[1]));
        _mm_store_ps(box + 8, _mm_setr_ps(side * t2[2], position[0] - axis[0], position[1] - axis[1],
                                          position[2] - axis[2]));
    } else {
        // The axes (range, 0, 0), (0, range, 0), (0, 0, range), then the centre.
        const __m128 first = _mm_setr_ps(range, 0.0f, 0.0f, 0.0f);
        _mm_store_ps(box, first);
        _mm_store_ps(box + 4, first);
        _mm_store_ps(box + 8, _mm_setr_ps(range, position[0], position[1], position[2]));
    }
    std::memcpy(record->sphere, sphere, 16);
    std::memcpy(record->box, box, 48);

    if (record->secondarySlot < kRenGpuSlotNone)
        renGpuSlotTable::SetSecondaryBounds(record->secondarySlot, sphere, kZeroParameters);
    if (record->primarySlot < kRenGpuSlotNone)
        renGpuSlotTable::SetTransform(record->primarySlot, box, kZeroParameters);
}

// The input line renBuildLight compares whole: `client` to `spare`, 64 bytes without padding.
static_assert(offsetof(renLightSource, client) == 0 && offsetof(renLightSource, spare) == 63);
static_assert(offsetof(renLightSource, lastTail) == 112 && offsetof(renLightSource, lastInputs) == 128 &&
              offsetof(renLightSource, lastWorld) == 192 && offsetof(renLightSource, lastData) == 256);
// Six lines a light, all of them the change test's; the derived parts one line beside it.
static_assert(offsetof(renLightSource, derived) + sizeof(renLightDerived*) <=
              offsetof(renLightSource, lastTail));
static_assert(sizeof(renLightDerived) == 64 && sizeof(renLightSource) == 384);
// The scaled colour is read as a row with the flags after it.
static_assert(offsetof(renLightDerived, flags) == offsetof(renLightDerived, scaled) + 12);
// The change test reads the data's first 128 bytes whole, then of the rest only what the build
// reads: FadeStart .. DynamicCharacters and NoHeroShadows. The fields past 128 it skips
// (the projector and capture file names, the projector scale) no build reads.
static_assert(offsetof(dc::tTbLight, CacheShadowDistance) + sizeof(float) <= 128);
static_assert(offsetof(dc::tTbLight, ProjectorTextureFilename) == 128);
static_assert(offsetof(dc::tTbLight, FadeStart) == 140 && offsetof(dc::tTbLight, FadeRate) == 148 &&
              offsetof(dc::tTbLight, StaticShadow) == 152 && offsetof(dc::tTbLight, CaptureOnStart) == 153 &&
              offsetof(dc::tTbLight, DynamicCharacters) == 154 &&
              offsetof(dc::tTbLight, NoHeroShadows) == 176);

// The read fields past the first 128 bytes in one row: bytes 140 .. 153, then DynamicCharacters
// and NoHeroShadows.
[[gnu::always_inline]] inline __m128i DataTail(const dc::tTbLight* data) {
    const __m128i fades = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
        reinterpret_cast<const uint8_t*>(data) + offsetof(dc::tTbLight, FadeStart)));
    return _mm_insert_epi16(fades, data->DynamicCharacters | data->NoHeroShadows << 8, 7);
}

// What is the same for every light of an update, compared field by field against the last
// call's (no block built on the stack: its wide reload would wait on the narrow stores) and
// counted by an epoch, so that a light compares one word against the update it was built in.
struct CallKey {
    const dc::tLightCategories* categories;
    uint32_t camera[3], exposureBias, exposureFactor;
    uint32_t viewAndSwitch; // the switch's four bytes, bit 31 a view
};
constinit CallKey g_lastCall{};
constinit uint64_t g_callEpoch = 0;
constexpr float kNoCamera[3] = {};
static_assert(sizeof(renLightSwitch) == 4);

} // namespace renlightrecords

void renBuildLightRecord(renLightRecord* record, renLightSource* source, const renLightRecordView* view,
                         float exposureFactor, uint32_t frameNumber) {
    renlightrecords::BuildRecord(record, source, view, exposureFactor, frameNumber);
    // Built outside renBuildLight: what it remembers no longer describes this record.
    source->built = 0;
}

void renBuildGpuLight(renGpuLight* gpu, renLightRecord* record) {
    const uint32_t type = record->type;
    const bool spot = type == 1;
    const bool directional = type == 2;
    const float cosOuter = record->cosOuter;
    renlightrecords::GpuFollowWorld(gpu, record, renlightrecords::SinOuter(cosOuter));

    gpu->inverseRange = LightInverseRange(directional ? kDirectional
                                          : type == 3 ? kFill
                                                      : kPoint,
                                          record->range);
    static constexpr uint32_t kGpuType[4] = {1, 3, 2, 0}; // by record type: point, spot, directional, fill
    const bool projector = (record->flags & kRenLightHasProjector) != 0;
    gpu->packed = (static_cast<uint32_t>(record->index) & 0x0FFFFFFFu) | (projector ? 1u << 28 : 0u) |
                  (kGpuType[type & 3] << 30);
    gpu->sourceRadiusSq = directional ? 0.0f : record->sourceRadius * record->sourceRadius;
    gpu->coneScale = 1.0f / std::max(record->cosInner - cosOuter, 0.0001f);
    gpu->cosOuter = spot ? cosOuter : -1.0f;
    gpu->angularRadius = directional ? record->angularRadius : 0.0f;
    gpu->solidAngle =
        directional ? (1.0f - std::cos(record->angularRadius)) * renlightrecords::kLightTwoPi : 0.0f;
    gpu->projector = -1;
    if (spot && record->fadeStart >= 0.0f) {
        gpu->fadeStartRatio = record->fadeStart / record->fadeDist;
        gpu->fadeInverse = 1.0f / record->fadeDist;
        gpu->fadeRate = record->fadeRate;
    } else {
        gpu->fadeStartRatio = -1.0f;
        gpu->fadeInverse = 0.0f;
        gpu->fadeRate = 1.0f;
    }
}

namespace renlightrecords {

// The epoch of this call's shared inputs: a new one whenever they differ from the last call's.
uint64_t CallEpoch(const renLightRecordView* view, float exposureFactor) {
    const float* camera = view ? view->cameraPosition : kNoCamera;
    const dc::tLightCategories* categories = view ? view->categories : nullptr;
    const uint32_t bias = Bits(view ? view->exposureBias : 0.0f);
    uint32_t viewAndSwitch;
    std::memcpy(&viewAndSwitch, &renLightSwitchSettings(), 4);
    viewAndSwitch |= view ? 0x80000000u : 0u;
    CallKey& last = g_lastCall;
    const uint32_t differs = (Bits(camera[0]) ^ last.camera[0]) | (Bits(camera[1]) ^ last.camera[1]) |
                             (Bits(camera[2]) ^ last.camera[2]) | (bias ^ last.exposureBias) |
                             (Bits(exposureFactor) ^ last.exposureFactor) |
                             (viewAndSwitch ^ last.viewAndSwitch);
    if (differs != 0 || categories != last.categories) {
        last.categories = categories;
        for (int i = 0; i < 3; ++i) last.camera[i] = Bits(camera[i]);
        last.exposureBias = bias;
        last.exposureFactor = Bits(exposureFactor);
        last.viewAndSwitch = viewAndSwitch;
        ++g_callEpoch;
    }
    return g_callEpoch;
}

// A light whose data, inputs or shared inputs changed: both builds, and what the next call
// compares against.
[[gnu::noinline]] void BuildWhole(renLightRecord* record, renGpuLight* gpu, renLightSource* source,
                                  const renLightRecordView* view, float exposureFactor, uint32_t frameNumber,
                                  uint64_t epoch, float categoryOffset) {
    const bool captured = BuildRecord(record, source, view, exposureFactor, frameNumber);
    renBuildGpuLight(gpu, record);
    if (source->derived) source->derived->sinOuter = SinOuter(record->cosOuter);
    source->lastCall = epoch;
    source->lastCategoryOffset = categoryOffset;
    std::memcpy(source->lastInputs, &source->client, 64);
    std::memcpy(source->lastWorld, source->world, 64);
    _mm_store_si128(reinterpret_cast<__m128i*>(source->lastTail), DataTail(source->data));
    // The capture's target and source swap lasts one frame: the next call builds again, though
    // the request it consumed leaves the inputs as they were.
    source->built = captured ? 0 : 1;
}

// Only the world changed: the parts that follow it, from what the last whole build left.
[[gnu::noinline]] void FollowMove(renLightRecord* record, renGpuLight* gpu, renLightSource* source,
                                  const renLightRecordView* view) {
    FollowWorld(record, source, *source->derived, view);
    GpuFollowWorld(gpu, record, source->derived->sinOuter);
    std::memcpy(source->lastWorld, source->world, 64);
}

// What changed of a light whose header words say it was built in this update, from its input
// line, data and world against their kept copies: kSame, kMoved (the world alone) or kOther.
enum : uint32_t { kSame = 0, kMoved = 1, kOther = 2 };

[[gnu::always_inline]] inline uint32_t KeptCopiesDiffer(const renLightSource* source) {
    const auto* inputs = reinterpret_cast<const __m128i*>(source);
    const auto* data = reinterpret_cast<const __m128i*>(source->data);
    const auto* world = reinterpret_cast<const __m128i*>(source->world);
    const auto* kept = reinterpret_cast<const __m128i*>(source->lastInputs);
    __m128i other = _mm_setzero_si128(), moved = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        other = _mm_or_si128(other, _mm_xor_si128(_mm_load_si128(inputs + i), _mm_load_si128(kept + i)));
        moved = _mm_or_si128(moved, _mm_xor_si128(_mm_loadu_si128(world + i), _mm_load_si128(kept + 4 + i)));
    }
    for (int i = 0; i < 8; ++i)
        other = _mm_or_si128(other, _mm_xor_si128(_mm_loadu_si128(data + i), _mm_load_si128(kept + 8 + i)));
    other = _mm_or_si128(other,
                         _mm_xor_si128(DataTail(source->data),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(source->lastTail))));
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(other, moved), zero)) == 0xFFFF) return kSame;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(other, zero)) == 0xFFFF ? kMoved : kOther;
}

#if WYRM_MATH_CPU_HAS_AVX2
[[gnu::always_inline]] WYRM_MATH_CPU_AVX2 inline uint32_t KeptCopiesDifferWide(const renLightSource* source) {
    const auto* inputs = reinterpret_cast<const __m256i*>(source);
    const auto* data = reinterpret_cast<const __m256i*>(source->data);
    const auto* world = reinterpret_cast<const __m256i*>(source->world);
    const auto* kept = reinterpret_cast<const __m256i*>(source->lastInputs);
    __m256i other = _mm256_setzero_si256(), moved = _mm256_setzero_si256();
    for (int i = 0; i < 2; ++i) {
        other = _mm256_or_si256(other,
                                _mm256_xor_si256(_mm256_load_si256(inputs + i), _mm256_load_si256(kept + i)));
        moved = _mm256_or_si256(
            moved, _mm256_xor_si256(_mm256_loadu_si256(world + i), _mm256_load_si256(kept + 2 + i)));
    }
    for (int i = 0; i < 4; ++i)
        other = _mm256_or_si256(
            other, _mm256_xor_si256(_mm256_loadu_si256(data + i), _mm256_load_si256(kept + 4 + i)));
    const __m128i tail = _mm_xor_si128(DataTail(source->data),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(source->lastTail)));
    other = _mm256_or_si256(other, _mm256_zextsi128_si256(tail));
    const __m256i any = _mm256_or_si256(other, moved);
    if (_mm256_testz_si256(any, any)) return kSame;
    return _mm256_testz_si256(other, other) ? kMoved : kOther;
}
#endif

// The category block is the view's and may change in place.
[[gnu::always_inline]] inline float CategoryOffset(const dc::tLightCategories* categories,
                                                   const renLightSource* source) {
    return categories ? LightCategoryOffset(categories, source->data->Category) : 0.0f;
}

// Floats compared by their bits: a NaN or a signed zero still rebuilds. The input line holds
// the capture request and captured-once, so a capture always builds.
[[gnu::always_inline]] inline bool HeaderMatches(const renLightSource* source, uint64_t epoch,
                                                 float categoryOffset) {
    return source->built != 0 && source->lastCall == epoch &&
           Bits(categoryOffset) == Bits(source->lastCategoryOffset);
}

// What a light's change asks for: nothing, its move followed (where its derived parts are
// kept), or the whole build.
[[gnu::always_inline]] inline void ApplyChange(uint32_t change, renLightRecord* record, renGpuLight* gpu,
                                               renLightSource* source, const renLightRecordView* view,
                                               float exposureFactor, uint32_t frameNumber, uint64_t epoch,
                                               float categoryOffset) {
    if (change == kMoved && source->derived)
        FollowMove(record, gpu, source, view);
    else if (change != kSame)
        BuildWhole(record, gpu, source, view, exposureFactor, frameNumber, epoch, categoryOffset);
}

// The lights with the x86-64 baseline's compares. A header that differs skips the compares.
void BuildLightsNarrow(renLightRecord* records, renGpuLight* gpus, renLightSource* sources, int32_t count,
                       const renLightRecordView* view, float exposureFactor, uint32_t frameNumber,
                       uint64_t epoch) {
    const dc::tLightCategories* categories = view ? view->categories : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        renLightSource* source = &sources[i];
        const float categoryOffset = CategoryOffset(categories, source);
        const uint32_t change =
            HeaderMatches(source, epoch, categoryOffset) ? KeptCopiesDiffer(source) : kOther;
        ApplyChange(change, &records[i], &gpus[i], source, view, exposureFactor, frameNumber, epoch,
                    categoryOffset);
    }
}

// An update's lights, one body for the baseline and one with AVX2's wide compares, picked by
// the loader: the results are the same bytes, only the unchanged lights' test differs.
#if WYRM_MATH_CPU_HAS_AVX2
WYRM_MATH_CPU_AVX2 void BuildLights(renLightRecord* records, renGpuLight* gpus, renLightSource* sources,
                                    int32_t count, const renLightRecordView* view, float exposureFactor,
                                    uint32_t frameNumber, uint64_t epoch) {
    const dc::tLightCategories* categories = view ? view->categories : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        renLightSource* source = &sources[i];
        const float categoryOffset = CategoryOffset(categories, source);
        const uint32_t change =
            HeaderMatches(source, epoch, categoryOffset) ? KeptCopiesDifferWide(source) : kOther;
        ApplyChange(change, &records[i], &gpus[i], source, view, exposureFactor, frameNumber, epoch,
                    categoryOffset);
    }
}
#endif

WYRM_MATH_CPU_BASELINE void BuildLights(renLightRecord* records, renGpuLight* gpus, renLightSource* sources,
                                        int32_t count, const renLightRecordView* view, float exposureFactor,
                                        uint32_t frameNumber, uint64_t epoch) {
    BuildLightsNarrow(records, gpus, sources, count, view, exposureFactor, frameNumber, epoch);
}

} // namespace renlightrecords

// One light gains nothing from the wide body.
void renBuildLight(renLightRecord* record, renGpuLight* gpu, renLightSource* source,
                   const renLightRecordView* view, float exposureFactor, uint32_t frameNumber) {
    renlightrecords::BuildLightsNarrow(record, gpu, source, 1, view, exposureFactor, frameNumber,
                                       renlightrecords::CallEpoch(view, exposureFactor));
}

void renBuildLights(renLightRecord* records, renGpuLight* gpus, renLightSource* sources, int32_t count,
                    const renLightRecordView* view, float exposureFactor, uint32_t frameNumber) {
    renlightrecords::BuildLights(records, gpus, sources, count, view, exposureFactor, frameNumber,
                                 renlightrecords::CallEpoch(view, exposureFactor));
}

void renPublishGIVolumeBox(uint16_t slot, const float* world) {
    if (slot >= kRenGpuSlotNone) return;
    float box[12];
    for (int i = 0; i < 9; ++i) box[i] = world[(i / 3) * 4 + i % 3] * 0.5f;
    std::memcpy(box + 9, world + 12, 12);
    renGpuSlotTable::SetTransform(slot, box, renlightrecords::kZeroParameters);
}

void renBuildGIVolumeRecord(renGIVolumeRecord* record, const renGIVolumeSource* source) {
    const dc::tGIVolume& d = *source->data;
    const float* w = source->world;
    std::memcpy(record->world, w, 64);
    float normalised[16] = {};
    float lengths[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float* a = w + axis * 4;
        const float sq = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        lengths[axis] = std::sqrt(sq);
        record->halfLengths[axis] = lengths[axis] * 0.5f;
        const float inverse = sq < 0x1p-126f ? 0.0f : 1.0f / lengths[axis];
        for (int i = 0; i < 3; ++i) normalised[axis * 4 + i] = a[i] * inverse;
    }
    std::memcpy(normalised + 12, w + 12, 12);
    normalised[15] = 1.0f;
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, renlightrecords::LoadMat(normalised));
    renlightrecords::StoreMat(record->worldToVolume, inverse);
    if (source->attachment) {
        std::memcpy(record->attachment, source->attachment, 64);
    } else {
        renlightrecords::StoreMat(record->attachment, Mat44_Identity());
    }
    record->viewMask = static_cast<uint8_t>(LightLayerViewMask(d.Layer));
    record->compressed = source->compressed;
    record->primarySlot = source->primarySlot;
    record->priority = d.priority;
    record->scale = d.Scale;
    record->tint[0] = d.Tint.R;
    record->tint[1] = d.Tint.G;
    record->tint[2] = d.Tint.B;
    record->directionalMultiplier = d.compressedDirectionalMultiplier;
    record->index = source->index;
    record->cellDiagonal = 0.0f;
    if (source->sh[0]) {
        std::memcpy(record->sh, source->sh, sizeof record->sh);
        std::memcpy(record->shAlternate, source->shAlternate, sizeof record->shAlternate);
        // The volume's y axis runs along the textures' depth.
        const float cell[3] = {source->shWidth ? lengths[0] / float(source->shWidth) : 0.0f,
                               source->shDepth ? lengths[1] / float(source->shDepth) : 0.0f,
                               source->shHeight ? lengths[2] / float(source->shHeight) : 0.0f};
        record->cellDiagonal = renlightrecords::Length3(cell);
    } else {
        std::memset(record->sh, 0, sizeof record->sh);
        std::memset(record->shAlternate, 0, sizeof record->shAlternate);
    }
    renPublishGIVolumeBox(source->primarySlot, w);
}

float renAdvanceFlowPhase(float phase, float dt, float period) {
    if (!(std::fabs(period) > 0.0f)) return phase;
    const float next = std::fmod(dt / period + phase, 1.0f);
    return std::isfinite(next) ? next : phase;
}

void renBuildFogDensityMapRecord(renFogDensityMapRecord* record, const dc::tVolumetricFogDensityMap* data,
                                 const float* world, float phase, const DxTexture* density,
                                 const DxTexture* flowMap) {
    const float size[3] = {data->Width, data->Height, data->Depth};
    float m[16] = {};
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i) m[axis * 4 + i] = world[axis * 4 + i] * size[axis];
    for (int i = 0; i < 3; ++i) m[12 + i] = world[12 + i] - (m[i] + m[4 + i] + m[8 + i]) * 0.5f;
    m[15] = 1.0f;
    renlightrecords::InverseOrZero(record->worldToMap, m);
    record->cornerHeight = m[13];
    record->height = renlightrecords::Length3(m + 4);
    record->fogStartDistance = data->FogStartDistance;
    record->localDensity = data->LocalDensity;
    record->localVerticalFalloff = data->LocalVerticalFalloff;
    record->globalDensityMultiplier = data->GlobalDensityMultiplier;
    record->flowMapPeriod = data->FlowMapPeriod;
    record->flowAmount = data->FlowAmount;
    record->viewMask = static_cast<uint8_t>(LightLayerViewMask(data->Layer));
    record->phase = phase;
    record->density = density;
    record->flowMap = flowMap;
}

void renMirrorRegionWorldToBox(float out[16], const float* world) {
    float m[16] = {};
    for (int i = 0; i < 3; ++i) {
        m[i] = world[i];
        m[4 + i] = -world[4 + i];
        m[8 + i] = world[8 + i];
        m[12 + i] = world[12 + i];
    }
    m[15] = 1.0f;
    renlightrecords::InverseOrZero(out, m);
}

void renBuildMirrorShadowRegionRecord(renMirrorShadowRegionRecord* record,
                                      const dc::tMirrorShadowRegion* data, const float* world,
                                      const float* worldToBox, const DxTexture* shadow) {
    std::memcpy(record->world, world, 64);
    std::memcpy(record->worldToBox, worldToBox, 64);
    record->fadeFactor = data->fadeFactor;
    record->priority = data->priority;
    record->shadow = shadow;
}
