#include "render/ren/ren_forward_lighting.h"

#include "render/dx11/dx_texture.h"
#include "render/ren/ren_draw_list.h"
#include "render/ren/ren_light_culling.h"
#include "render/ren/ren_pass_forward_plus.h"
#include "render/ren/ren_scene.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace renfwd {

float DistanceSq(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_MaskXYZ(Vec4_Sub(a, b));
    return renBoundsDetail::Dot3(d, d);
}
Vec4 WithW(Vec4 v, float w) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), w);
}
const void* DefaultTexture() {
    const DxTexture* t = renDefaultTexture(kRenDefault2D);
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
void PutHandle(uint8_t* data, uint32_t offset, const void* handle) {
    std::memcpy(data + offset, &handle, sizeof handle);
}
void PutU32(uint8_t* data, uint32_t offset, uint32_t v) {
    std::memcpy(data + offset, &v, 4);
}

// Whether a light's bounding sphere can reach the draw's; directional lights always can. The
// same sum as Light_IntersectsSphere's first test, so a light it passes is one that test
// passes too.
inline uint32_t MayReach(Vec4 lightSphere, uint32_t type, float sx, float sy, float sz, float sr) {
    const float dx = Vec4_GetX(lightSphere) - sx, dy = Vec4_GetY(lightSphere) - sy,
                dz = Vec4_GetZ(lightSphere) - sz, reach = Vec4_GetW(lightSphere) + sr;
    return uint32_t(type == kRenLightCullDirectional) |
           uint32_t(!(dx * dx + dy * dy + dz * dz > reach * reach));
}

// Among the lights [from, from + count) of the set (count <= 64), one bit each, those that may
// reach the draw and are listed (mask and flags) or flagged as the nearest-light candidates.
// Worked out in one pass without branches: most lights of a set are far from any one draw,
// and a branch per light mispredicted more often than the tests cost.
// A key's light mask, flags and type as four words.
inline __m128 KeyWords(const renLightSetKey& key) {
    static_assert(offsetof(renLightSetKey, lightMask) == 16 && offsetof(renLightSetKey, flags) == 24 &&
                  offsetof(renLightSetKey, type) == 28);
    return _mm_loadu_ps(reinterpret_cast<const float*>(&key.lightMask));
}
// Lane j's answer as bit j.
inline uint32_t Lanes(__m128i yes) {
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(yes)));
}
struct CandidateBits {
    uint64_t listed = 0, flagged = 0;
};
CandidateBits Candidates(const renLightSet& set, int32_t from, int32_t count, Vec4 sphere, uint64_t lightMask,
                         uint32_t excluded) {
    const float sx = Vec4_GetX(sphere), sy = Vec4_GetY(sphere), sz = Vec4_GetZ(sphere),
                sr = Vec4_GetW(sphere);
    // The set's dense keys: two lights a cache line, where each record spans two or three.
    renLightSetKey scratch[64];
    const renLightSetKey* keys = renLightSet_Keys(set, from, count, scratch);
    CandidateBits bits;
    // Four spheres at a time: the same products and sums as MayReach, lane by lane, so the
    // answers are the same bits.
    const __m128 vx = _mm_set1_ps(sx), vy = _mm_set1_ps(sy), vz = _mm_set1_ps(sz), vr = _mm_set1_ps(sr);
    const __m128i maskLow = _mm_set1_epi32(int32_t(uint32_t(lightMask))),
                  maskHigh = _mm_set1_epi32(int32_t(uint32_t(lightMask >> 32))),
                  excludedWords = _mm_set1_epi32(int32_t(excluded));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const renLightSetKey* key = keys + i;
        __m128 x = key[0].sphere.m, y = key[1].sphere.m, z = key[2].sphere.m, w = key[3].sphere.m;
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 dx = _mm_sub_ps(x, vx), dy = _mm_sub_ps(y, vy), dz = _mm_sub_ps(z, vz),
                     reach = _mm_add_ps(w, vr);
        const __m128 distance =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        // The keys' second halves side by side: mask low and high words, flags, type.
        __m128 m0 = KeyWords(key[0]), m1 = KeyWords(key[1]), m2 = KeyWords(key[2]), m3 = KeyWords(key[3]);
        _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
        const __m128i low = _mm_castps_si128(m0), high = _mm_castps_si128(m1), flags = _mm_castps_si128(m2),
                      type = _mm_and_si128(_mm_castps_si128(m3), _mm_set1_epi32(0xFFFF));
        const uint32_t near = uint32_t(_mm_movemask_ps(_mm_cmpngt_ps(distance, _mm_mul_ps(reach, reach)))) |
                              Lanes(_mm_cmpeq_epi32(type, _mm_set1_epi32(int32_t(kRenLightCullDirectional))));
        const uint32_t masked = ~Lanes(_mm_cmpeq_epi32(
            _mm_or_si128(_mm_and_si128(low, maskLow), _mm_and_si128(high, maskHigh)), _mm_setzero_si128()));
        const uint32_t allowed =
            Lanes(_mm_cmpeq_epi32(_mm_and_si128(flags, excludedWords), _mm_setzero_si128()));
        const uint32_t flagged =
            ~Lanes(_mm_cmpeq_epi32(_mm_and_si128(flags, _mm_set1_epi32(int32_t(kRenLightNearestFlagged))),
                                   _mm_setzero_si128())) &
            0xFu;
        const uint32_t listed = masked & allowed & 0xFu;
        bits.listed |= uint64_t(listed & near) << i;
        bits.flagged |= uint64_t(flagged & near) << i;
    }
    for (; i < count; ++i) {
        const renLightSetKey& k = keys[i];
        const uint32_t reach = MayReach(k.sphere, k.type, sx, sy, sz, sr);
        const uint32_t listed =
            uint32_t((k.lightMask & lightMask) != 0) & uint32_t((k.flags & excluded) == 0);
        bits.listed |= uint64_t(listed & reach) << i;
        bits.flagged |= uint64_t(uint32_t((k.flags & kRenLightNearestFlagged) != 0) & reach) << i;
    }
    return bits;
}

// The rest of Light_IntersectsSphere for a candidate, whose sphere test has passed: the same
// closest-point test on its box.
bool MeetsDraw(const renLightCullData& light, Vec4 sphere) {
    return light.type == kRenLightCullDirectional || renObbSphereOverlap(light.box, sphere);
}

// Flagged candidate i in place of `*best` when it meets the draw and is nearer; the first of
// equals stays.
void TakeNearerFlagged(const renLightSet& set, int32_t i, Vec4 sphere, const float** best,
                       float* bestDistance) {
    const renLightSetLight& light = set.lights[i];
    if (!MeetsDraw(light.cull, sphere)) return;
    const float d = DistanceSq(light.cull.position, sphere);
    if (d < *bestDistance) {
        *bestDistance = d;
        *best = set.parameters[i];
    }
}

// The ambient volume the draw sits deepest in: depth per axis (half extent + radius) - |x|,
// capped at twice the radius; negative on any axis: outside.
const renAmbientVolume* DeepestVolume(const renLightSet& set, Vec4 sphere) {
    const float radius = Vec4_GetW(sphere);
    const renAmbientVolume* best = nullptr;
    float bestDepth = 0.0f;
    for (int32_t i = 0; set.ambientVolumes != nullptr && i < set.ambientVolumeCount; ++i) {
        const renAmbientVolume& v = set.ambientVolumes[i];
        Mat44 toVolume;
        Mat44_InverseAffine(&toVolume, v.transform);
        const Vec4 p = Mat44_Transform(WithW(sphere, 1.0f), toVolume);
        float depth = 2.0f * radius;
        bool inside = true;
        for (int32_t axis = 0; axis < 3; ++axis) {
            float d = v.halfExtents[axis] + radius - std::fabs(Vec4_GetLane(p, axis));
            if (d > 2.0f * radius) d = 2.0f * radius;
            if (!(d >= 0.0f)) inside = false;
            if (d < depth) depth = d;
        }
        if (!inside) continue;
        const bool better =
            best == nullptr || depth > bestDepth ||
            (depth == bestDepth &&
             (v.priority > best->priority || (v.priority == best->priority && v.tieValue < best->tieValue)));
        if (better) {
            best = &v;
            bestDepth = depth;
        }
    }
    return best;
}

} // namespace renfwd

renChunkTableHeader* renDrawLightingBlock_Allocate(AtomicFrameAllocator* frame) {
    auto* block = static_cast<uint8_t*>(renFrameAllocZeroed(frame, kRenDrawLightingBytes, 64));
    if (block == nullptr) return nullptr;
    static const renSrtDesc* const binder = renFindSrt("DrawLightingSRT");
    const renChunkTableHeader header{block + kRenChunkHeaderBytes, kRenDrawLightingBytes, 0, binder};
    std::memcpy(block, &header, sizeof header);
    return reinterpret_cast<renChunkTableHeader*>(block);
}

const float* renLightSet_NearestFlaggedLight(const renLightSet& set, Vec4 sphere) {
    const float* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    if (set.lights == nullptr || set.parameters == nullptr) return nullptr;
    for (int32_t from = 0; from < set.lightCount; from += 64) {
        const int32_t count = set.lightCount - from < 64 ? set.lightCount - from : 64;
        for (uint64_t bits = renfwd::Candidates(set, from, count, sphere, 0, 0).flagged; bits != 0;
             bits &= bits - 1)
            renfwd::TakeNearerFlagged(set, from + __builtin_ctzll(bits), sphere, &best, &bestDistance);
    }
    return best;
}

const renLightSetBoxVolume* renLightSet_ChooseBox(const renLightSet& set, Vec4 sphere) {
    const renLightSetBoxVolume* chosen = nullptr;
    float priority = -1.0f;
    float distance = std::numeric_limits<float>::infinity();
    for (int32_t i = 0; set.boxVolumes != nullptr && i < set.boxVolumeCount; ++i) {
        const renLightSetBoxVolume& b = set.boxVolumes[i];
        renObb box;
        for (int32_t a = 0; a < 3; ++a) box.axis[a] = Vec4_Scale(Vec4_MaskXYZ(b.axes[a]), 0.5f);
        box.centre = renfwd::WithW(b.centre, 1.0f);
        const Vec4 closest = renObbClosestPoint(box, renfwd::WithW(sphere, 1.0f));
        const float radius = Vec4_GetW(sphere);
        if (renfwd::DistanceSq(closest, sphere) > radius * radius) continue;
        const float d = renfwd::DistanceSq(b.centre, sphere);
        if (b.priority >= priority && d < distance) {
            chosen = &b;
            priority = b.priority;
            distance = d;
        }
    }
    return chosen;
}

const renProbeVolumeRecord* renProbeVolumes_Choose(const renProbeVolumeList& probes, Vec4 centre) {
    const renProbeVolumeRecord* best = nullptr;
    float bestReach = 1.0f;
    const int32_t count = probes.count < 12 ? probes.count : 12;
    for (int32_t i = 0; probes.volumes != nullptr && i < count; ++i) {
        float rows[12];
        std::memcpy(rows, probes.volumes[i].bytes, sizeof rows);
        float reach = 0.0f;
        for (int32_t r = 0; r < 3; ++r) {
            const float u = rows[4 * r] * Vec4_GetX(centre) + rows[4 * r + 1] * Vec4_GetY(centre) +
                            rows[4 * r + 2] * Vec4_GetZ(centre) + rows[4 * r + 3];
            // fmax's answer: reach starts at 0 and is never NaN, and a NaN |u| loses.
            const float a = std::fabs(u);
            reach = a > reach ? a : reach;
        }
        if (reach < bestReach) {
            bestReach = reach;
            best = &probes.volumes[i];
        }
    }
    return best != nullptr ? best : probes.global;
}

renChunkTableHeader* renBuildForwardLighting(AtomicFrameAllocator* frame, Vec4 sphere, uint32_t lightMask,
                                             const renLightSet& set, const renProbeVolumeList& probes,
                                             int32_t value, bool switchA, bool switchB, bool switchC) {
    using namespace renfwd;
    renChunkTableHeader* header = renDrawLightingBlock_Allocate(frame);
    if (header == nullptr) return nullptr;
    auto* data = static_cast<uint8_t*>(header->data);

    // Light lists: set order, the scan ends once the second group has its eight. The nearest
    // flagged light (switch B) comes from the same pass over the set.
    uint32_t first = 0, second = 0;
    const int32_t n = set.lights != nullptr ? set.lightCount : 0;
    const uint32_t excluded = kRenLightNotTiled | (switchA ? kRenLightFlag20 : kRenLightFlag40) |
                              (switchC ? kRenLightFlag400 : kRenLightFlag800);
    const bool nearestFlagged = switchB && set.parameters != nullptr;
    const float* flagged = nullptr;
    float flaggedDistance = std::numeric_limits<float>::infinity();
    for (int32_t from = 0; from < n && (second < kRenDrawLightsPerGroup || nearestFlagged); from += 64) {
        const int32_t count = n - from < 64 ? n - from : 64;
        const CandidateBits bits = Candidates(set, from, count, sphere, lightMask, excluded);
        for (uint64_t b = bits.listed; b != 0 && second < kRenDrawLightsPerGroup; b &= b - 1) {
            const int32_t k = from + __builtin_ctzll(b);
            const bool firstGroup = k < set.firstGroupCount;
            if (firstGroup && first >= kRenDrawLightsPerGroup) continue;
            // The shaders index 16 first-group and 64 second-group records: a light past them is
            // never written, so it needs no box test.
            if (k >= (firstGroup ? 16 : 64)) continue;
            if (!MeetsDraw(set.lights[k].cull, sphere)) continue;
            if (firstGroup)
                PutU32(data, 16 * first++, uint32_t(k));
            else
                PutU32(data, 16 * second++ + 4, uint32_t(k));
        }
        for (uint64_t b = nearestFlagged ? bits.flagged : 0; b != 0; b &= b - 1)
            TakeNearerFlagged(set, from + __builtin_ctzll(b), sphere, &flagged, &flaggedDistance);
    }
    PutU32(data, 8, first);
    PutU32(data, 12, second);

    if (switchB) {
        if (const float* parameters = flagged) {
            std::memcpy(data + 1232, parameters, 80);
            PutU32(data, 1384, 1);
        }
        if (const renLightSetBoxVolume* box = renLightSet_ChooseBox(set, sphere)) {
            const Mat44 t = Mat44_Transpose(box->matrix);
            std::memcpy(data + 1312, &t, 64);
            PutU32(data, 1376, box->value);
            PutHandle(data, 1520,
                      box->texture != nullptr ? static_cast<const void*>(box->texture->srv) : nullptr);
            if (renForwardPlusSettingsRef().boxVolumeSwitch) PutU32(data, 1388, 1);
        }
    }

    const renProbeVolumeRecord* probe = renProbeVolumes_Choose(probes, sphere);
    if (probe != nullptr) {
        std::memcpy(data + 1088, probe->bytes + 208, 48);
        std::memcpy(data + 1136, probe->bytes + 320, 8);
        std::memcpy(data + 1152, probe->bytes + 76, 64);
        std::memcpy(data + 1216, probe->bytes + 140, 8);
        std::memcpy(data + 1224, probe->bytes + 148, 4);
    }
    const bool probeTexture = probe != nullptr && probe->texture != nullptr;
    PutU32(data, 1144, probeTexture ? probe->textureFlag : 1u);
    PutHandle(data, 1392, probeTexture ? static_cast<const void*>(probe->texture->srv) : DefaultTexture());

    const renAmbientVolume* chosen[3] = {};
    int32_t written = 0;
    if (switchB || switchC) {
        const renAmbientVolume* overlapping[4];
        int32_t count = 0;
        for (int32_t i = 0; set.ambientVolumes != nullptr && i < set.ambientVolumeCount && i < 4; ++i)
            if (Box_IntersectsSphere(set.ambientVolumes[i].transform, sphere))
                overlapping[count++] = &set.ambientVolumes[i];
        renAmbientVolumes_Order(overlapping, count);
        for (int32_t i = 0; i < count && i < 3; ++i) chosen[written++] = overlapping[i];
    } else {
        chosen[0] = DeepestVolume(set, sphere);
        written = 1; // the default record when none qualifies
    }
    const renAmbientVolume fallback{};
    for (int32_t i = 0; i < written; ++i) {
        const renAmbientVolume& v = chosen[i] != nullptr ? *chosen[i] : fallback;
        renAmbientVolume_WriteRecord(data + 128 + 320 * i, v);
        const void* textures[5];
        renAmbientVolume_Textures(v, DefaultTexture(), textures);
        std::memcpy(data + 1400 + 40 * i, textures, sizeof textures);
    }
    PutU32(data, 1380, uint32_t(written));
    std::memcpy(data + 1228, &value, 4);
    return header;
}
