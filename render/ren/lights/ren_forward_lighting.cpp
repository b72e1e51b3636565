#include "render/ren/lights/ren_forward_lighting.h"

#include "render/dx11/dx_texture.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/lights/ren_light_culling.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"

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
    // Directional: those of the listed or flagged lights that meet every draw.
    uint64_t listed = 0, flagged = 0, directional = 0;
};
struct FourKeys {
    __m128 x, y, z, radius;
    __m128i low, high, flags, type;
};
// All ones in the lanes whose light is not flagged as a nearest-light candidate.
inline __m128i UnflaggedLanes(__m128i flags) {
    return _mm_cmpeq_epi32(_mm_and_si128(flags, _mm_set1_epi32(int32_t(kRenLightNearestFlagged))),
                           _mm_setzero_si128());
}
inline __m128i DirectionalLanes(__m128i type) {
    return _mm_cmpeq_epi32(type, _mm_set1_epi32(int32_t(kRenLightCullDirectional)));
}
inline __m128i Words(const uint32_t* w) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}
// Four lights' answers, lane j as bit j: the same products and sums as MayReach, lane by lane,
// so the answers are the same bits.
struct DrawTest {
    __m128 x, y, z, radius;
    __m128i maskLow, maskHigh, excluded;
    // All ones in the lanes whose spheres may meet the draw's. A +inf radius meets every
    // draw: the reach's square is +inf or NaN, which no distance exceeds.
    __m128i NearSpheres(__m128 kx, __m128 ky, __m128 kz, __m128 kradius) const {
        const __m128 dx = _mm_sub_ps(kx, x), dy = _mm_sub_ps(ky, y), dz = _mm_sub_ps(kz, z),
                     reach = _mm_add_ps(kradius, radius);
        const __m128 distance =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        return _mm_castps_si128(_mm_cmpngt_ps(distance, _mm_mul_ps(reach, reach)));
    }
    // All ones in the lanes of the lights that may reach the draw.
    __m128i Near(__m128 kx, __m128 ky, __m128 kz, __m128 kradius, __m128i ktype) const {
        return _mm_or_si128(NearSpheres(kx, ky, kz, kradius), DirectionalLanes(ktype));
    }
    // The quads' directional lights have a +inf radius.
    __m128i Near(const renLightSetKeyQuad& q) const {
        return NearSpheres(_mm_load_ps(q.x), _mm_load_ps(q.y), _mm_load_ps(q.z), _mm_load_ps(q.radius));
    }
    // Lanes `near` (bit j for lane j) of the lights listed, of those flagged and of the
    // directional ones, into bits from `at`.
    void Add(__m128i low, __m128i high, __m128i flags, __m128i type, uint32_t near, int32_t at,
             CandidateBits* bits) const {
        const __m128i unmasked = _mm_cmpeq_epi32(
            _mm_or_si128(_mm_and_si128(low, maskLow), _mm_and_si128(high, maskHigh)), _mm_setzero_si128());
        const __m128i allowed = _mm_cmpeq_epi32(_mm_and_si128(flags, excluded), _mm_setzero_si128());
        const uint32_t listed = Lanes(_mm_andnot_si128(unmasked, allowed)) & near,
                       flagged = ~Lanes(UnflaggedLanes(flags)) & near;
        bits->listed |= uint64_t(listed) << at;
        bits->flagged |= uint64_t(flagged) << at;
        bits->directional |= uint64_t(Lanes(DirectionalLanes(type)) & (listed | flagged)) << at;
    }
    void Add(const FourKeys& k, int32_t at, CandidateBits* bits) const {
        Add(k.low, k.high, k.flags, k.type, Lanes(Near(k.x, k.y, k.z, k.radius, k.type)), at, bits);
    }
};
inline DrawTest MakeDrawTest(Vec4 sphere, uint64_t lightMask, uint32_t excluded) {
    return {_mm_set1_ps(Vec4_GetX(sphere)),
            _mm_set1_ps(Vec4_GetY(sphere)),
            _mm_set1_ps(Vec4_GetZ(sphere)),
            _mm_set1_ps(Vec4_GetW(sphere)),
            _mm_set1_epi32(int32_t(uint32_t(lightMask))),
            _mm_set1_epi32(int32_t(uint32_t(lightMask >> 32))),
            _mm_set1_epi32(int32_t(excluded))};
}
// The near lanes of sixteen lights, light 4i + j as bit 4i + j.
inline uint32_t NearLanes16(const DrawTest& test, const renLightSetKeyQuad* q) {
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(test.Near(q[0]), test.Near(q[1])),
                                                      _mm_packs_epi32(test.Near(q[2]), test.Near(q[3])))));
}
// Among the lights [from, from + count) of the set (count <= 64), one bit each, those that may
// reach the draw and are listed (mask and flags) or flagged as the nearest-light candidates.
// Worked out without a branch per light: most lights of a set are far from any one draw, and
// a branch per light mispredicted more often than the tests cost.
CandidateBits Candidates(const renLightSet& set, int32_t from, int32_t count, Vec4 sphere, uint64_t lightMask,
                         uint32_t excluded) {
    const float sx = Vec4_GetX(sphere), sy = Vec4_GetY(sphere), sz = Vec4_GetZ(sphere),
                sr = Vec4_GetW(sphere);
    const DrawTest test = MakeDrawTest(sphere, lightMask, excluded);
    CandidateBits bits;
    if (set.keyQuads != nullptr && from % 4 == 0) {
        // Already side by side: no gathering. The spheres first, sixteen lights a step; masks
        // and flags only for the few quads with a light near.
        const renLightSetKeyQuad* quads = set.keyQuads + from / 4;
        const int32_t quadCount = (count + 3) / 4;
        uint64_t near = 0;
        int32_t q = 0;
        for (; q + 4 <= quadCount; q += 4) near |= uint64_t(NearLanes16(test, quads + q)) << (4 * q);
        for (; q < quadCount; ++q) near |= uint64_t(Lanes(test.Near(quads[q]))) << (4 * q);
        // The last quad's lanes past the set are cut.
        if (count < 64) near &= (1ull << count) - 1;
        while (near != 0) {
            const int32_t at = __builtin_ctzll(near) & ~3;
            const renLightSetKeyQuad& k = quads[at / 4];
            test.Add(Words(k.maskLow), Words(k.maskHigh), Words(k.flags), Words(k.type),
                     uint32_t(near >> at) & 0xFu, at, &bits);
            near &= ~(0xFull << at);
        }
        return bits;
    }
    // The set's dense keys: two lights a cache line, where each record spans two or three.
    renLightSetKey scratch[64];
    const renLightSetKey* keys = renLightSet_Keys(set, from, count, scratch);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const renLightSetKey* key = keys + i;
        __m128 x = key[0].sphere.m, y = key[1].sphere.m, z = key[2].sphere.m, w = key[3].sphere.m;
        _MM_TRANSPOSE4_PS(x, y, z, w);
        // The keys' second halves side by side: mask low and high words, flags, type.
        __m128 m0 = KeyWords(key[0]), m1 = KeyWords(key[1]), m2 = KeyWords(key[2]), m3 = KeyWords(key[3]);
        _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
        const FourKeys k{x,
                         y,
                         z,
                         w,
                         _mm_castps_si128(m0),
                         _mm_castps_si128(m1),
                         _mm_castps_si128(m2),
                         _mm_and_si128(_mm_castps_si128(m3), _mm_set1_epi32(0xFFFF))};
        test.Add(k, i, &bits);
    }
    for (; i < count; ++i) {
        const renLightSetKey& k = keys[i];
        const uint32_t reach = MayReach(k.sphere, k.type, sx, sy, sz, sr);
        const uint32_t listed =
            uint32_t((k.lightMask & lightMask) != 0) & uint32_t((k.flags & excluded) == 0) & reach;
        const uint32_t flagged = uint32_t((k.flags & kRenLightNearestFlagged) != 0) & reach;
        bits.listed |= uint64_t(listed) << i;
        bits.flagged |= uint64_t(flagged) << i;
        bits.directional |= uint64_t(uint32_t(k.type == kRenLightCullDirectional) & (listed | flagged)) << i;
    }
    return bits;
}

// Candidates(...) with only the flagged lights: with the quads, the flags first and the reach
// of the few flagged lights after.
CandidateBits FlaggedCandidates(const renLightSet& set, int32_t from, int32_t count, Vec4 sphere) {
    // No light mask: none is listed.
    if (set.keyQuads == nullptr || from % 4 != 0) return Candidates(set, from, count, sphere, 0, 0);
    const float sx = Vec4_GetX(sphere), sy = Vec4_GetY(sphere), sz = Vec4_GetZ(sphere),
                sr = Vec4_GetW(sphere);
    const renLightSetKeyQuad* quads = set.keyQuads + from / 4;
    const auto unflaggedLanes = [quads](int32_t q) { return UnflaggedLanes(Words(quads[q].flags)); };
    const int32_t quadCount = (count + 3) / 4;
    uint64_t unflagged = 0;
    int32_t q = 0;
    // Sixteen lights a step: four quads' lanes packed into one byte mask.
    for (; q + 4 <= quadCount; q += 4)
        unflagged |= uint64_t(uint32_t(_mm_movemask_epi8(
                         _mm_packs_epi16(_mm_packs_epi32(unflaggedLanes(q), unflaggedLanes(q + 1)),
                                         _mm_packs_epi32(unflaggedLanes(q + 2), unflaggedLanes(q + 3))))))
                     << (4 * q);
    for (; q < quadCount; ++q) unflagged |= uint64_t(Lanes(unflaggedLanes(q))) << (4 * q);
    uint64_t flagged = ~unflagged;
    if (count < 64) flagged &= (1ull << count) - 1;
    CandidateBits bits;
    for (uint64_t b = flagged; b != 0; b &= b - 1) {
        const int32_t i = __builtin_ctzll(b);
        const renLightSetKeyQuad& k = quads[i / 4];
        const int32_t j = i % 4;
        // MayReach's sum on the quad's own fields.
        const float dx = k.x[j] - sx, dy = k.y[j] - sy, dz = k.z[j] - sz, reach = k.radius[j] + sr;
        const bool directional = k.type[j] == kRenLightCullDirectional;
        bits.flagged |=
            uint64_t(uint32_t(directional) | uint32_t(!(dx * dx + dy * dy + dz * dz > reach * reach))) << i;
        bits.directional |= uint64_t(directional) << i;
    }
    return bits;
}

// FlaggedCandidates(...) from the set's flagged quads, four flagged lights a test and no other
// light read: the blocks of 64 lights in order, each asked for once.
class FlaggedNear {
public:
    FlaggedNear(const renLightSet& set, Vec4 sphere)
        : quads_(set.flaggedQuads), count_(set.flaggedCount), test_(MakeDrawTest(sphere, 0, 0)) {}
    CandidateBits Block(int32_t from) {
        CandidateBits bits;
        for (; 4 * q_ < count_; ++q_, tested_ = false) {
            const renLightSetFlaggedQuad& k = quads_[q_];
            if (!tested_) {
                const int32_t left = count_ - 4 * q_;
                lanes_ = Lanes(test_.NearSpheres(_mm_load_ps(k.x), _mm_load_ps(k.y), _mm_load_ps(k.z),
                                                 _mm_load_ps(k.radius))) &
                         (left >= 4 ? 0xFu : (1u << left) - 1);
                tested_ = true;
            }
            for (; lanes_ != 0; lanes_ &= lanes_ - 1) {
                const int32_t j = __builtin_ctz(lanes_), bit = k.index[j] - from;
                if (bit >= 64) return bits;
                if (bit < 0) continue;
                bits.flagged |= 1ull << bit;
                bits.directional |= uint64_t(k.type[j] == kRenLightCullDirectional) << bit;
            }
        }
        return bits;
    }
    // No flagged light past the blocks asked for.
    bool Done() const { return 4 * q_ >= count_; }

private:
    const renLightSetFlaggedQuad* quads_;
    int32_t count_, q_ = 0;
    DrawTest test_;
    uint32_t lanes_ = 0;
    bool tested_ = false;
};

// The rest of Light_IntersectsSphere for one block's candidates, whose sphere test has passed:
// directional lights meet every draw, the others the same closest-point test on their boxes.
// Worked out four boxes at a time in set order as the scans ask for them: four side by side
// cost little more than one alone, and the list's and the flagged scan's candidates are mostly
// the same few lights.
class BoxAnswers {
public:
    BoxAnswers(const renLightSet& set, int32_t from, const CandidateBits& bits, uint64_t candidates,
               Vec4 sphere)
        : lights_(set.lights + from), sphere_(sphere), untested_(candidates & ~bits.directional),
          meets_(bits.directional) {}
    // For a candidate's bit only.
    bool Meets(int32_t bit) {
        while (((untested_ >> bit) & 1) != 0) TestNext();
        return ((meets_ >> bit) & 1) != 0;
    }

private:
    void TestNext() {
        int32_t at[4] = {};
        int32_t n = 0;
        for (; n < 4 && untested_ != 0; untested_ &= untested_ - 1) at[n++] = __builtin_ctzll(untested_);
        if (n == 1) {
            meets_ |= uint64_t(renObbSphereOverlap(lights_[at[0]].cull.box, sphere_)) << at[0];
            return;
        }
        // Short batches repeat their first box.
        const renObb* boxes[4];
        for (int32_t j = 0; j < 4; ++j) boxes[j] = &lights_[at[j < n ? j : 0]].cull.box;
        const uint32_t answers = renObbSphereOverlap4(boxes, sphere_);
        for (int32_t j = 0; j < n; ++j) meets_ |= uint64_t((answers >> j) & 1) << at[j];
    }

    const renLightSetLight* lights_;
    Vec4 sphere_;
    uint64_t untested_, meets_;
};

// Flagged light i, which meets the draw, in place of `*best` when it is nearer; the first of
// equals stays.
void TakeIfNearer(const renLightSet& set, int32_t i, Vec4 sphere, const float** best, float* bestDistance) {
    const float d = DistanceSq(set.lights[i].cull.position, sphere);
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
        if (set.ambientBaked != nullptr)
            toVolume = set.ambientBaked[i].toVolume;
        else
            Mat44_InverseAffine(&toVolume, v.transform);
        const Vec4 p = Mat44_Transform(Vec4_WithW(sphere, 1.0f), toVolume);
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

namespace renfwd {
// The block's header over zeroed data, in memory taken for it; the first `filled` ambient
// records are left as they are: the caller writes them whole.
renChunkTableHeader* StartBlock(uint8_t* block, int32_t filled = 0) {
    constexpr uint32_t kRecords = kRenChunkHeaderBytes + 128;
    std::memset(block, 0, kRecords);
    const uint32_t rest = kRecords + 320 * uint32_t(filled);
    std::memset(block + rest, 0, kRenDrawLightingBytes - rest);
    static const renSrtDesc* const binder = renFindSrt("DrawLightingSRT");
    const renChunkTableHeader header{block + kRenChunkHeaderBytes, kRenDrawLightingBytes, 0, binder};
    std::memcpy(block, &header, sizeof header);
    return reinterpret_cast<renChunkTableHeader*>(block);
}
} // namespace renfwd

renForwardPlusSettings& renForwardPlusSettingsRef() {
    static renForwardPlusSettings settings;
    return settings;
}

renChunkTableHeader* renDrawLightingBlock_Allocate(AtomicFrameAllocator* frame) {
    auto* block = static_cast<uint8_t*>(renFrameAlloc(frame, kRenDrawLightingBytes, 64));
    return block != nullptr ? renfwd::StartBlock(block) : nullptr;
}

const float* renLightSet_NearestFlaggedLight(const renLightSet& set, Vec4 sphere) {
    const float* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    if (set.lights == nullptr || set.parameters == nullptr) return nullptr;
    renfwd::FlaggedNear near(set, sphere);
    for (int32_t from = 0; from < set.lightCount; from += 64) {
        const int32_t count = set.lightCount - from < 64 ? set.lightCount - from : 64;
        const renfwd::CandidateBits bits = set.flaggedQuads != nullptr
                                               ? near.Block(from)
                                               : renfwd::FlaggedCandidates(set, from, count, sphere);
        renfwd::BoxAnswers boxes(set, from, bits, bits.flagged, sphere);
        for (uint64_t b = bits.flagged; b != 0; b &= b - 1)
            if (boxes.Meets(__builtin_ctzll(b)))
                renfwd::TakeIfNearer(set, from + __builtin_ctzll(b), sphere, &best, &bestDistance);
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
        box.centre = Vec4_WithW(b.centre, 1.0f);
        const Vec4 closest = renObbClosestPoint(box, Vec4_WithW(sphere, 1.0f));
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
    const int32_t count = probes.volumes == nullptr ? 0 : probes.count < 12 ? probes.count : 12;
    int32_t i = 0;
    // Four volumes at a time: the same sums in the same order, lane by lane (max keeps its second
    // operand when the first is NaN or not larger, as the comparison below does).
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_set1_ps(Vec4_GetX(centre)), y = _mm_set1_ps(Vec4_GetY(centre)),
                     z = _mm_set1_ps(Vec4_GetZ(centre));
        __m128 reach = _mm_setzero_ps();
        for (int32_t r = 0; r < 3; ++r) {
            __m128 c0 = _mm_load_ps(reinterpret_cast<const float*>(probes.volumes[i].bytes) + 4 * r),
                   c1 = _mm_load_ps(reinterpret_cast<const float*>(probes.volumes[i + 1].bytes) + 4 * r),
                   c2 = _mm_load_ps(reinterpret_cast<const float*>(probes.volumes[i + 2].bytes) + 4 * r),
                   c3 = _mm_load_ps(reinterpret_cast<const float*>(probes.volumes[i + 3].bytes) + 4 * r);
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            const __m128 u = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, x), _mm_mul_ps(c1, y)), _mm_mul_ps(c2, z)), c3);
            reach = _mm_max_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), u), reach);
        }
        alignas(16) float reaches[4];
        _mm_store_ps(reaches, reach);
        for (int32_t j = 0; j < 4; ++j)
            if (reaches[j] < bestReach) {
                bestReach = reaches[j];
                best = &probes.volumes[i + j];
            }
    }
    for (; i < count; ++i) {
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
    // The block lies in fresh frame memory: its lines are fetched (25 prefetches, unrolled) while
    // the choices are made from the set alone, and written once they are made.
    auto* block = static_cast<uint8_t*>(renFrameAlloc(frame, kRenDrawLightingBytes, 64));
    if (block == nullptr) return nullptr;
#pragma GCC unroll 32
    for (uint32_t at = 0; at < kRenDrawLightingBytes; at += 64)
        _mm_prefetch(reinterpret_cast<const char*>(block + at), _MM_HINT_T0);

    // Light lists: set order, the scan ends once the second group has its eight. The nearest
    // flagged light (switch B) comes from the same pass over the set.
    uint32_t firstLights[kRenDrawLightsPerGroup], secondLights[kRenDrawLightsPerGroup];
    uint32_t first = 0, second = 0;
    const int32_t n = set.lights != nullptr ? set.lightCount : 0;
    const uint32_t excluded = kRenLightNotTiled | (switchA ? kRenLightFlag20 : kRenLightFlag40) |
                              (switchC ? kRenLightFlag400 : kRenLightFlag800);
    const bool nearestFlagged = switchB && set.parameters != nullptr;
    const float* flagged = nullptr;
    float flaggedDistance = std::numeric_limits<float>::infinity();
    const bool flaggedQuads = nearestFlagged && set.flaggedQuads != nullptr;
    FlaggedNear flaggedNear(set, sphere);
    for (int32_t from = 0; from < n && (second < kRenDrawLightsPerGroup || nearestFlagged); from += 64) {
        const int32_t count = n - from < 64 ? n - from : 64;
        // The shaders index 16 first-group and 64 second-group records: a light past them is
        // never written, so it needs no box test, and a block with none only has flagged lights
        // to offer.
        const auto below = [from](int32_t end) {
            return end <= from ? 0ull : end - from >= 64 ? ~0ull : (1ull << (end - from)) - 1;
        };
        const int32_t firstEnd = set.firstGroupCount < 16 ? set.firstGroupCount : 16;
        const uint64_t indexed = below(firstEnd) | (below(64) & ~below(set.firstGroupCount));
        if (indexed == 0 && (!nearestFlagged || (flaggedQuads && flaggedNear.Done()))) break;
        CandidateBits bits;
        if (indexed != 0)
            bits = Candidates(set, from, count, sphere, lightMask, excluded);
        else if (!flaggedQuads)
            bits = FlaggedCandidates(set, from, count, sphere);
        if (flaggedQuads) {
            // The same flagged bits as the scan's, from the flagged lights alone.
            const CandidateBits flaggedBlock = flaggedNear.Block(from);
            bits.flagged = flaggedBlock.flagged;
            bits.directional |= flaggedBlock.directional;
        }
        const uint64_t listed = bits.listed & indexed, flaggedBits = nearestFlagged ? bits.flagged : 0;
        BoxAnswers boxes(set, from, bits, listed | flaggedBits, sphere);
        for (uint64_t b = listed; b != 0 && second < kRenDrawLightsPerGroup; b &= b - 1) {
            const int32_t bit = __builtin_ctzll(b), k = from + bit;
            const bool firstGroup = k < set.firstGroupCount;
            if (firstGroup && first >= kRenDrawLightsPerGroup) continue;
            if (!boxes.Meets(bit)) continue;
            if (firstGroup)
                firstLights[first++] = uint32_t(k);
            else
                secondLights[second++] = uint32_t(k);
        }
        for (uint64_t b = flaggedBits; b != 0; b &= b - 1)
            if (boxes.Meets(__builtin_ctzll(b)))
                TakeIfNearer(set, from + __builtin_ctzll(b), sphere, &flagged, &flaggedDistance);
    }
    const renLightSetBoxVolume* box = switchB ? renLightSet_ChooseBox(set, sphere) : nullptr;
    const renProbeVolumeRecord* probe = renProbeVolumes_Choose(probes, sphere);

    const renAmbientVolume* chosen[3] = {};
    int32_t written = 0;
    const renAmbientVolumeBaked* baked = set.ambientVolumes != nullptr ? set.ambientBaked : nullptr;
    if (switchB || switchC) {
        const renAmbientVolume* overlapping[4];
        float keys[4];
        int32_t count = 0;
        const int32_t volumes = set.ambientVolumes == nullptr ? 0
                                : set.ambientVolumeCount < 4  ? set.ambientVolumeCount
                                                              : 4;
        uint32_t meets = 0;
        if (volumes > 0) {
            // All four at once, short sets repeating their first volume.
            const Mat44* matrices[4];
            for (int32_t j = 0; j < 4; ++j) matrices[j] = &set.ambientVolumes[j < volumes ? j : 0].transform;
            meets = Box_IntersectsSphere4(matrices, sphere);
        }
        for (int32_t i = 0; i < volumes; ++i)
            if (((meets >> i) & 1) != 0) {
                keys[count] =
                    baked != nullptr ? baked[i].orderKey : renAmbientVolume_OrderKey(set.ambientVolumes[i]);
                overlapping[count++] = &set.ambientVolumes[i];
            }
        renAmbientVolumes_OrderByKeys(overlapping, keys, count);
        for (int32_t i = 0; i < count && i < 3; ++i) chosen[written++] = overlapping[i];
    } else {
        chosen[0] = DeepestVolume(set, sphere);
        written = 1; // the default record when none qualifies
    }

    // The baked records are copied whole, so their room needs no zeroing first.
    int32_t filled = 0;
    while (baked != nullptr && filled < written && chosen[filled] != nullptr) ++filled;
    renChunkTableHeader* header = StartBlock(block, filled);
    auto* data = static_cast<uint8_t*>(header->data);
    for (uint32_t i = 0; i < first; ++i) PutU32(data, 16 * i, firstLights[i]);
    for (uint32_t i = 0; i < second; ++i) PutU32(data, 16 * i + 4, secondLights[i]);
    PutU32(data, 8, first);
    PutU32(data, 12, second);

    if (switchB) {
        if (const float* parameters = flagged) {
            std::memcpy(data + 1232, parameters, 80);
            PutU32(data, 1384, 1);
        }
        if (box != nullptr) {
            const Mat44 t = Mat44_Transpose(box->matrix);
            std::memcpy(data + 1312, &t, 64);
            PutU32(data, 1376, box->value);
            PutHandle(data, 1520,
                      box->texture != nullptr ? static_cast<const void*>(box->texture->srv) : nullptr);
            if (renForwardPlusSettingsRef().boxVolumeSwitch) PutU32(data, 1388, 1);
        }
    }

    if (probe != nullptr) {
        std::memcpy(data + 1088, probe->bytes + 208, 48);
        std::memcpy(data + 1136, probe->bytes + 320, 8);
        std::memcpy(data + 1152, probe->bytes + 76, 64);
        std::memcpy(data + 1216, probe->bytes + 140, 8);
        std::memcpy(data + 1224, probe->bytes + 148, 4);
    }
    const void* const placeholder = DefaultTexture();
    const bool probeTexture = probe != nullptr && probe->texture != nullptr;
    PutU32(data, 1144, probeTexture ? probe->textureFlag : 1u);
    PutHandle(data, 1392, probeTexture ? static_cast<const void*>(probe->texture->srv) : placeholder);

    static const renAmbientVolume fallback{};
    for (int32_t i = 0; i < written; ++i) {
        const renAmbientVolume& v = chosen[i] != nullptr ? *chosen[i] : fallback;
        // A baked record is the same bytes, written once a frame instead of once a draw.
        if (baked != nullptr && chosen[i] != nullptr)
            std::memcpy(data + 128 + 320 * i, baked[chosen[i] - set.ambientVolumes].record, 320);
        else
            renAmbientVolume_WriteRecord(data + 128 + 320 * i, v);
        const void* textures[5];
        renAmbientVolume_Textures(v, placeholder, textures);
        std::memcpy(data + 1400 + 40 * i, textures, sizeof textures);
    }
    PutU32(data, 1380, uint32_t(written));
    std::memcpy(data + 1228, &value, 4);
    return header;
}
