/*
 * Turns authored light, GI volume, fog density map and mirror region data into the flat records
 * the renderer reads. For lights, renBuildLight compares the inputs with those of the last build
 * and returns early when they match; otherwise renBuildLightRecord resolves intensity, fades,
 * range and flags, and renBuildGpuLight packs the result and adds bounds to the record. The second
 * step reads what the first wrote, so their order matters. Each light source carries its own cache
 * of costly derived values and its last build key. Lights and GI volumes also publish their bounds
 * to the shared GPU slot table when they own a slot.
 */
#include "render/ren/ren_light_records.h"

#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "render/ren/ren_gpu_slots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace renlightrecords {

constexpr float kLightPi = 3.14159265358979f;
constexpr float kLightTwoPi = 6.28318530717959f;
// Takes a full angle in degrees to half that angle in radians: 90 becomes 0.785, which is 45
// degrees.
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
template <size_t N>
bool Cached(renLightDerived& cache, uint8_t bit, uint32_t (&key)[N], const float (&inputs)[N]) {
    // On a miss the new key is stored at once and the bit set, so the caller must recompute the
    // value straight away. The loop has no early exit because every key element has to be updated.
    // Comparing bits lets an unchanged NaN input hit the cache, which a float comparison would
    // not.
    bool same = (cache.valid & bit) != 0;
    for (size_t i = 0; i < N; ++i) {
        const uint32_t b = Bits(inputs[i]);
        same = same && key[i] == b;
        key[i] = b;
    }
    cache.valid |= bit;
    return same;
}

// Intensity 1 and size 1 give r0 = 0.1, q = 1.247 and a range of about 5.63. The floor on q limits
// the range to about 628 times size. The comparison is false for NaN, so zero intensity, where q
// becomes infinity minus infinity, takes the floor as well.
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
    // Relies on Mat44 being exactly 16 packed floats.
    std::memcpy(out, &m, 64);
}

// A general inverse, or zeros for a matrix without one (degenerate boxes of package data).
void InverseOrZero(float out[16], const float* m) {
    const Mat44 mat = LoadMat(m);
    const Vec4 determinant = Mat44_Determinant(mat);
    alignas(16) float det[4];
    std::memcpy(det, &determinant, 16);
    // Negated so that a NaN determinant also ends in the zero matrix.
    if (!(std::fabs(det[0]) > 1e-30f)) {
        std::memset(out, 0, 64);
        return;
    }
    StoreMat(out, Mat44_Inverse(mat));
}

// Whole-block equality without an early exit: the blocks are small and mostly equal.
template <size_t N> bool SameBytes(const void* a, const void* b) {
    // The loop compares whole 8-byte words, so a size that is not a multiple of 8 would read past
    // the end of both blocks.
    static_assert(N % 8 == 0);
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    uint64_t diff = 0;
    for (size_t i = 0; i < N; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        diff |= u ^ v;
    }
    return diff == 0;
}

} // namespace renlightrecords

float Exp2Clamped(float ev) {
    // Results run from 0 to 2^20: an ev of 3 gives 8, 25 is held at 20 and gives 1048576, and -10
    // or less gives exactly 0 instead of 2^-10, so a light can be switched fully off.
    ev = std::clamp(ev, -10.0f, 20.0f);
    if (!(ev > -10.0f)) return 0.0f; // NaN counts as off too
    return std::exp2(ev);
}

// The standard sRGB curve with its divisions folded into constants (1/1.055, 0.055/1.055 and
// 1/12.92): 0.5 becomes about 0.214. Input is not clamped, so values above 1 keep growing.
float SrgbToLinear(float c) {
    if (c >= 0.04045f) return std::pow(0.9478673f * c + 0.0521327f, 2.4f);
    return c * 0.07739938f;
}

float LightRangeFromIntensity(float intensity, float size) {
    return renlightrecords::RangeFor(intensity, size);
}

// The type is the authored data type, not the renumbered record type. Directional and fill lights
// get 1/range, the others 1/range^4: a range of 2 gives 0.5 or 0.0625. Range must not be zero.
float LightInverseRange(uint8_t type, float range) {
    const float inverse = 1.0f / range;
    if (type == kDirectional || type == kFill) return inverse;
    const float sq = inverse * inverse;
    return sq * sq;
}

// Layer 0 maps to bit 0, layer 1 to bit 2, and any other layer to all eight bits.
uint32_t LightLayerViewMask(uint8_t layer) {
    if (layer == 0) return 1;
    if (layer == 1) return 4;
    return 255;
}

float LightCategoryOffset(const dc::tLightCategories* categories, uint8_t category) {
    // A missing table or an out-of-range category counts as no offset, which also keeps the member
    // pointer lookup inside its array.
    if (!categories || category >= kRenLightCategoryCount) return 0.0f;
    return categories->*renlightrecords::kCategoryFields[category];
}

renLightSwitch& renLightSwitchSettings() {
    // One instance shared by all callers. renBuildLight keeps a copy of the values in each light's
    // key, so a changed setting makes the lights rebuild.
    static renLightSwitch settings;
    return settings;
}

// Fills the record except for its sphere and box, which renBuildGpuLight adds. The source is not
// const because its derived cache and capture flags are updated here. A null view leaves out the
// category offset, exposure bias and all distance fades.
void renBuildLightRecord(renLightRecord* record, renLightSource* source, const renLightRecordView* view,
                         float exposureFactor, uint32_t frameNumber) {
    const dc::tTbLight& d = *source->data;
    std::memcpy(record->world, source->world, sizeof record->world);
    record->name = source->name != nullptr ? source->name : "";
    const float* position = record->world + 12;
    const bool fill = d.Type == kFill;

    float ev = d.Intensity + LightCategoryOffset(view ? view->categories : nullptr, d.Category);
    // For a fill light the category offset may not carry the value across zero: intensity 1 with
    // offset -3 gives 0, not -2, and intensity -1 with offset 3 also gives 0. Exposure adaptation
    // is added afterwards and is not held back.
    if (fill) ev = d.Intensity >= 0.0f ? std::max(ev, 0.0f) : std::min(ev, 0.0f);
    if (d.ExposureAdaptation > 0.0f && view) ev += d.ExposureAdaptation * view->exposureBias;
    renLightDerived& cache = source->derived;
    // Bits 1, 2, 4 and 8 of the cache stand for colour, cone, intensity and range. Each group
    // needs its own bit, or one would vouch for another's stale value.
    if (!renlightrecords::Cached(cache, 4, cache.evKey, {ev})) cache.intensity = Exp2Clamped(ev);
    const float intensity = cache.intensity;
    const float scale = source->intensityScale;

    bool dyn = !fill && d.CastDynamicShadow;
    bool cap = !fill && d.CastCapsuleShadow;
    // Bake-only lights start at zero fade, and the later steps only multiply, so they stay without
    // effect.
    float fade = d.BakeType == kBakeOnly ? 0.0f : 1.0f;
    float fadeOut = 0.0f;
    float distance = 0.0f;
    if (view) {
        const float delta[3] = {position[0] - view->cameraPosition[0], position[1] - view->cameraPosition[1],
                                position[2] - view->cameraPosition[2]};
        distance = renlightrecords::Length3(delta);
        if (d.CullingDistance > 0.0f) {
            if (distance >= d.CullingDistance) {
                fade = 0.0f;
            } else {
                // With a culling distance of 100 and a fade distance of 80, a light 90 away gets 1
                // - 10/20 = 0.5. Capping the start at 99% of the culling distance keeps the
                // divisor above zero when both are authored equal.
                const float start = std::min(d.CullingFadeDistance, 0.99f * d.CullingDistance);
                fade *= 1.0f - std::max((distance - start) / (d.CullingDistance - start), 0.0f);
            }
        }
        const float near = d.NearCullingDistance;
        if (near > 0.0f) {
            if (distance <= near) {
                fade = 0.0f;
            } else {
                // The mirror of the far fade: with near 2 and fade distance 6, a light 3 away gets
                // 1/4. The near + 0.1 minimum keeps the divisor positive if the fade distance lies
                // inside the near one.
                fade *= std::min(
                    (distance - near) / (std::max(near + 0.1f, d.NearCullingFadeDistance) - near), 1.0f);
            }
        }
        const float v = d.ShadowCullingDistance;
        if ((dyn || cap) && v > 0.0f) {
            if (distance >= v) {
                dyn = cap = false;
            } else {
                // Shadows fade over the last fifth of their distance: with v = 50, a light 45 away
                // gives (45 - 40) / 10 = 0.5. At v and beyond both shadow kinds are dropped
                // instead, and fadeOut stays 0.
                fadeOut = std::clamp((distance - 0.8f * v) / (0.2f * v), 0.0f, 1.0f);
            }
        }
    }

    const float k = intensity * scale;
    if (!renlightrecords::Cached(cache, 1, cache.colourKey, {d.Color.R, d.Color.G, d.Color.B})) {
        cache.linear[0] = SrgbToLinear(d.Color.R);
        cache.linear[1] = SrgbToLinear(d.Color.G);
        cache.linear[2] = SrgbToLinear(d.Color.B);
    }
    const float linear[4] = {cache.linear[0] * k, cache.linear[1] * k, cache.linear[2] * k, 0.0f};
    if (d.ApplyEmissiveScale && source->hasEmissiveScale) fade *= source->emissiveScale;
    if (fill) {
        const float l = std::clamp(fade, 0.0f, 1.0f);
        // A fill light blends from 1 towards its colour, so a fade of 0 leaves 1 and not black: a
        // fade of 0.25 with a linear value of 0.2 gives 0.75 + 0.05 = 0.8. The fourth component
        // becomes 1 - l, since its linear value is 0.
        for (int i = 0; i < 4; ++i) record->colour[i] = (1.0f - l) + l * linear[i];
    } else {
        for (int i = 0; i < 4; ++i) record->colour[i] = fade * linear[i];
    }

    record->index = -1;
    record->angularRadius = d.AngularSize * renlightrecords::kLightDegToHalfRad;
    record->sourceRadius = d.Size * 0.5f;
    record->one = 1;
    if (!renlightrecords::Cached(cache, 2, cache.coneKey, {d.ConeAngle, d.PenumbraAngle})) {
        // The penumbra is taken off the cone angle, and limiting it to the cone keeps the inner
        // angle from going negative. Cone 60 and penumbra 20 give cos 20 = 0.940 inside and cos 30
        // = 0.866 outside.
        cache.cosInner = std::cos((d.ConeAngle - std::min(d.PenumbraAngle, d.ConeAngle)) *
                                  renlightrecords::kLightDegToHalfRad);
        cache.cosOuter = std::cos(d.ConeAngle * renlightrecords::kLightDegToHalfRad);
    }
    record->cosInner = cache.cosInner;
    record->cosOuter = cache.cosOuter;

    if (fill) {
        record->range = d.Size * 0.5f;
    } else {
        // Fade is left out on purpose of the formula: distance culling dims the colour but does
        // not shrink the range.
        const float product = intensity * scale * exposureFactor;
        if (!renlightrecords::Cached(cache, 8, cache.rangeKey, {product, d.Size}))
            cache.range = renlightrecords::RangeFor(product, d.Size);
        record->range = cache.range;
    }
    // An authored override replaces the computed range for every type, fill included.
    if (d.LightRangeOverride > 0.01f) record->range = d.LightRangeOverride;

    record->shadowBias = d.ShadowBias;
    record->zero = 0.0f;
    record->shadowFadeOut = fadeOut;
    record->distance = distance;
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
    if (dyn) flags |= kRenLightCastsShadow;
    if (d.AffectOnlyFog) flags |= kRenLightAffectOnlyFog;
    if (d.DontAffectFog) flags |= kRenLightDontAffectFog;
    // Both shadow flags already reflect distance culling here. Capsule-only is set when no dynamic
    // shadow remains beside it.
    if (cap && !dyn) flags |= kRenLightCapsuleOnly;
    if (d.DontAffectParticles) flags |= kRenLightDontAffectParticles;
    if (d.AffectOnlyParticles) flags |= kRenLightAffectOnlyParticles;
    if (source->projectorTexture) flags |= kRenLightHasProjector;
    if (d.CacheShadows) flags |= kRenLightCacheShadows;
    if (d.IsMirrorLight) flags |= kRenLightMirror;
    if (d.DontAffectOpaqueRefraction) flags |= kRenLightDontAffectOpaqueRefraction;
    if (d.AffectOnlyOpaqueRefraction) flags |= kRenLightAffectOnlyOpaqueRefraction;
    record->flags = flags;
    record->shadowResolution = dyn ? d.ShadowResolution : -1;
    record->numCascades = static_cast<uint8_t>(d.NumCascades);
    record->client = source->client;

    // Swaps authored types 0 and 1. Record types are 0 point, 1 spot, 2 directional and 3 fill,
    // which renBuildGpuLight and the switch settings index by; an authored type of 4 or more
    // becomes a point.
    static constexpr uint32_t kRecordType[4] = {1, 0, 2, 3};
    record->type = d.Type < 4 ? kRecordType[d.Type] : 0;
    record->switchFactor = 0.0f;
    if (!fill && record->type <= 2) {
        const renLightSwitch& sw = renLightSwitchSettings();
        const uint8_t setting = sw.setting[record->type];
        // Setting 2 applies to any light of the type. Another nonzero setting applies only to
        // lights without a dynamic shadow or with one that has fully faded out.
        if (sw.on && setting != 0 && (setting == 2 || !dyn || fadeOut == 1.0f)) record->switchFactor = 1.0f;
    }

    record->secondarySlot = source->secondarySlot;
    record->primarySlot = source->primarySlot;

    // capturedOnce latches, so this raises a single request however often the light is built.
    if (d.CaptureOnStart && !source->capturedOnce) {
        source->captureRequested = 1;
        source->capturedOnce = 1;
    }
    const bool staticShadow = d.StaticShadow != 0;
    // A request is spent by the build that serves it. The record names either textures to read or
    // targets to write, not both, and all four pointers are null for a light without a static
    // shadow.
    if (source->captureRequested) {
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
}

void renBuildGpuLight(renGpuLight* gpu, renLightRecord* record) {
    const float* position = record->world + 12;
    float direction[3] = {record->world[8], record->world[9], record->world[10]};
    const float lengthSq =
        direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    // A zero-length axis is left as it is instead of being divided by zero.
    if (lengthSq > 1e-30f) {
        const float inverse = 1.0f / std::sqrt(lengthSq);
        for (float& c : direction) c *= inverse;
    }
    const uint32_t type = record->type;
    const bool spot = type == 1;
    const bool directional = type == 2;
    const float range = record->range;

    std::memcpy(gpu->colour, record->colour, 12);
    std::memcpy(gpu->position, position, 12);
    std::memcpy(gpu->direction, direction, 12);
    // Goes back from record type to authored type. A spot passes as a point because both use the
    // fourth power.
    gpu->inverseRange = LightInverseRange(directional ? kDirectional : type == 3 ? kFill : kPoint, range);

    // A spot light shines along -z: its bounds lie in front of it.
    const float cosOuter = record->cosOuter;
    const float sinOuter = std::sqrt(std::max(0.0f, 1.0f - cosOuter * cosOuter));
    float radius = range;
    float ahead = 0.0f;
    if (spot) {
        // Up to a half angle of 45 degrees the sphere passes through the apex and the rim: at 30
        // degrees the radius is 0.577 of the range. Wider cones use a sphere centred on the rim's
        // disc: at 60 degrees the radius is 0.866 and the centre 0.5 of the range ahead. Both
        // forms agree at 45 degrees.
        if (cosOuter >= 0.707107f) {
            radius = 0.5f / cosOuter * range;
            ahead = radius;
        } else {
            radius = sinOuter * range;
            ahead = cosOuter * range;
        }
    }
    for (int i = 0; i < 3; ++i) record->sphere[i] = position[i] - ahead * direction[i];
    record->sphere[3] = radius;

    float* box = record->box;
    if (spot) {
        const float* dv = direction;
        float t1[3], t2[3];
        // Builds two unit vectors at right angles to the direction without a square root; (0, 0,
        // 1) yields the x and y axes. The formula divides by 1 + z, so directions close to -z take
        // fixed axes.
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
        // The box is three half-axis vectors followed by the centre. Range 10 and a half angle of
        // 30 degrees give 5 along the beam and 5 to each side, centred 5 ahead of the light.
        const float half = range * 0.5f;
        const float side = sinOuter * range;
        for (int i = 0; i < 3; ++i) {
            box[i] = half * dv[i];
            box[3 + i] = side * t1[i];
            box[6 + i] = side * t2[i];
            box[9 + i] = position[i] - half * dv[i];
        }
    } else {
        // Other types get an axis-aligned cube reaching one range from the light in each
        // direction.
        std::memset(box, 0, 48);
        box[0] = box[4] = box[8] = range;
        std::memcpy(box + 9, position, 12);
    }

    // Lights without a slot carry kRenGpuSlotNone or above and publish nothing. Since bounds are
    // sent only during a build, a change of slot has to trigger one.
    if (record->secondarySlot < kRenGpuSlotNone)
        renGpuSlotTable::SetSecondaryBounds(record->secondarySlot, record->sphere,
                                            renlightrecords::kZeroParameters);
    if (record->primarySlot < kRenGpuSlotNone)
        renGpuSlotTable::SetTransform(record->primarySlot, box, renlightrecords::kZeroParameters);

    static constexpr uint32_t kGpuType[4] = {1, 3, 2, 0}; // by record type: point, spot, directional, fill
    const bool projector = (record->flags & kRenLightHasProjector) != 0;
    // Index in the low 28 bits, projector in bit 28, type in the top two. A spot with a projector
    // and index 5 packs to 0xD0000005; an index of -1 fills all 28 bits.
    gpu->packed = (static_cast<uint32_t>(record->index) & 0x0FFFFFFFu) | (projector ? 1u << 28 : 0u) |
                  (kGpuType[type & 3] << 30);
    gpu->sourceRadiusSq = directional ? 0.0f : record->sourceRadius * record->sourceRadius;
    // A hard-edged cone has equal cosines, and the floor then limits the scale to 10000. Cone 60
    // with penumbra 20 gives about 13.6.
    gpu->coneScale = 1.0f / std::max(record->cosInner - cosOuter, 0.0001f);
    // A cosine of -1 is a half angle of 180 degrees, so the cone of a light that is not a spot
    // takes in every direction.
    gpu->cosOuter = spot ? cosOuter : -1.0f;
    gpu->angularRadius = directional ? record->angularRadius : 0.0f;
    // Solid angle of a cone, 2 pi (1 - cos a), with the angular radius as its half angle.
    gpu->solidAngle =
        directional ? (1.0f - std::cos(record->angularRadius)) * renlightrecords::kLightTwoPi : 0.0f;
    gpu->projector = -1;
    // A negative fadeStart turns the distance fade off. Start 10 and distance 40 give a ratio of
    // 0.25 and an inverse of 0.025.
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

// On an early return record and gpu are left untouched, so the caller must pass the same two
// objects each time, still holding the last result. An input newly read by either builder has to
// join both the comparison and the copies below, or a change to it goes unnoticed.
void renBuildLight(renLightRecord* record, renGpuLight* gpu, renLightSource* source,
                   const renLightRecordView* view, float exposureFactor, uint32_t frameNumber) {
    using renlightrecords::Bits;
    const dc::tTbLight& d = *source->data;
    const renLightSwitch& sw = renLightSwitchSettings();
    // The key holds the resolved offset of this light's own category, so editing another category
    // does not rebuild it.
    const float categoryOffset = view ? LightCategoryOffset(view->categories, d.Category) : 0.0f;
    const float exposureBias = view ? view->exposureBias : 0.0f;
    const float camera[3] = {view ? view->cameraPosition[0] : 0.0f, view ? view->cameraPosition[1] : 0.0f,
                             view ? view->cameraPosition[2] : 0.0f};
    renLightBuildKey& last = source->lastKey;
    // Compared field by field: floats by their bits, so a NaN or a signed zero still rebuilds.
    const uint32_t floats =
        (Bits(last.intensityScale) ^ Bits(source->intensityScale)) |
        (Bits(last.exposureFactor) ^ Bits(exposureFactor)) |
        (Bits(last.categoryOffset) ^ Bits(categoryOffset)) | (Bits(last.exposureBias) ^ Bits(exposureBias)) |
        (Bits(last.emissiveScale) ^ Bits(source->emissiveScale)) | (Bits(last.camera[0]) ^ Bits(camera[0])) |
        (Bits(last.camera[1]) ^ Bits(camera[1])) | (Bits(last.camera[2]) ^ Bits(camera[2]));
    const bool same =
        source->built && floats == 0 && last.client == source->client &&
        last.projectorTexture == source->projectorTexture && last.staticTexture[0] == source->staticTexture &&
        last.staticTexture[1] == source->staticTextureWritable &&
        last.staticTiles[0] == source->staticTiles && last.staticTiles[1] == source->staticTilesWritable &&
        last.secondarySlot == source->secondarySlot && last.primarySlot == source->primarySlot &&
        last.hasView == (view ? 1 : 0) && last.hasEmissiveScale == uint8_t(source->hasEmissiveScale) &&
        last.capturedOnce == source->capturedOnce && last.switchOn == uint8_t(sw.on) &&
        last.switchSetting[0] == sw.setting[0] && last.switchSetting[1] == sw.setting[1] &&
        last.switchSetting[2] == sw.setting[2];
    // A pending capture forces a build even with unchanged inputs, because only the build turns
    // the request into targets.
    const bool capturing = source->captureRequested || (d.CaptureOnStart && !source->capturedOnce);
    // The larger block comparisons come last and are skipped once a cheaper test has failed.
    // Padding bytes in the data count too; a difference there costs only an extra build.
    if (same && !capturing && renlightrecords::SameBytes<64>(source->world, source->lastWorld) &&
        renlightrecords::SameBytes<sizeof d>(&d, source->lastData))
        return;

    renBuildLightRecord(record, source, view, exposureFactor, frameNumber);
    renBuildGpuLight(gpu, record);
    last.intensityScale = source->intensityScale;
    last.exposureFactor = exposureFactor;
    last.categoryOffset = categoryOffset;
    last.exposureBias = exposureBias;
    last.emissiveScale = source->emissiveScale;
    std::memcpy(last.camera, camera, 12);
    last.client = source->client;
    last.projectorTexture = source->projectorTexture;
    last.staticTexture[0] = source->staticTexture;
    last.staticTexture[1] = source->staticTextureWritable;
    last.staticTiles[0] = source->staticTiles;
    last.staticTiles[1] = source->staticTilesWritable;
    last.secondarySlot = source->secondarySlot;
    last.primarySlot = source->primarySlot;
    last.hasView = view ? 1 : 0;
    last.hasEmissiveScale = source->hasEmissiveScale;
    last.capturedOnce = source->capturedOnce;
    last.switchOn = sw.on;
    std::memcpy(last.switchSetting, sw.setting, 3);
    std::memcpy(source->lastWorld, source->world, 64);
    std::memcpy(source->lastData, &d, sizeof d);
    // Until this is set the stored key is not trusted, so the first call builds whatever the key
    // holds.
    source->built = 1;
}

void renPublishGIVolumeBox(uint16_t slot, const float* world) {
    if (slot >= kRenGpuSlotNone) return;
    float box[12];
    // The first three rows are full edge vectors, and the box wants half axes. The index skips the
    // fourth float of each row: i = 5 reads world[6].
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
        // Axes too short for a normal float get a zero row instead of a division by zero. With
        // unit axes worldToVolume keeps world units, and the size travels separately in
        // halfLengths.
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
    // The first texture decides for the whole set: without it both arrays are cleared and the cell
    // diagonal stays 0.
    if (source->sh[0]) {
        std::memcpy(record->sh, source->sh, sizeof record->sh);
        std::memcpy(record->shAlternate, source->shAlternate, sizeof record->shAlternate);
        // The volume's y axis runs along the textures' depth.
        const float cell[3] = {source->shWidth ? lengths[0] / float(source->shWidth) : 0.0f,
                               source->shDepth ? lengths[1] / float(source->shDepth) : 0.0f,
                               source->shHeight ? lengths[2] / float(source->shHeight) : 0.0f};
        // Diagonal of one texel's cell in world units: a volume 8 by 8 by 4 with as many texels
        // along each axis gives 1.732. A zero texture dimension adds nothing instead of dividing
        // by zero.
        record->cellDiagonal = renlightrecords::Length3(cell);
    } else {
        std::memset(record->sh, 0, sizeof record->sh);
        std::memset(record->shAlternate, 0, sizeof record->shAlternate);
    }
    // Takes the unnormalised matrix, since the box needs the real edge lengths.
    renPublishGIVolumeBox(source->primarySlot, w);
}

// Phase 0.9 with dt 0.5 and period 2 gives 1.15 and wraps to 0.15. A zero or NaN period, or a
// result that is not finite, keeps the old phase, so one bad step cannot stick. A negative period
// runs backwards and can give a negative phase, as fmod keeps the sign.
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
    // Moves the origin from the centre to a corner, so the inverse maps the box to 0..1 on each
    // axis: centred at x = 100 with width 10, x = 95 becomes 0 and 105 becomes 1.
    for (int i = 0; i < 3; ++i) m[12 + i] = world[12 + i] - (m[i] + m[4 + i] + m[8 + i]) * 0.5f;
    m[15] = 1.0f;
    // A map with a zero dimension has no inverse and gets the zero matrix.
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
        // The y axis is flipped, so a point one whole y axis from the centre maps to y = -1. The
        // origin stays at the centre, and the box spans -1 to 1 in units of the world axes.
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
    // Copied as given and not derived from world here, so the caller has to keep the two matrices
    // in step.
    std::memcpy(record->worldToBox, worldToBox, 64);
    record->fadeFactor = data->fadeFactor;
    record->priority = data->priority;
    record->shadow = shadow;
}
