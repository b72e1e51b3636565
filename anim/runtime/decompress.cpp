/*
 * Turns packed animation keys and constants into float vectors and quaternions in pose memory,
 * then fills, mirrors or converts the results. Operation handlers resolve operands to pointers and
 * hand over to kernels. Key columns are decoded in place, so a kernel loads a whole step of keys
 * before storing that step. Long runs go eight at a time with AVX2, then four at a time, then
 * singly; the wide stages return how many items they did, and the next one goes on from there. The
 * order of arithmetic is kept alike in the stages, since rounding depends on it.
 */
#include "anim/runtime/decompress.h"
#include "core/system/byte_order.h"

#include "core/math/detail/cpu_variants.h"
#include "core/math/vec4_soa.h"

#include <immintrin.h>

#include <cmath>

using namespace CorvelAnim;

namespace {

// A stored component is one of the three smallest of a unit quaternion, so it lies within ±1/√2: a
// fraction in [0, 1) times √2, less 1/√2, covers that range.
constexpr float kSqrt2 = 1.41421356237f;
constexpr float kInvSqrt2 = 0.707106781187f;

void Store4(uint8_t* p, const float v[4]) {
    std::memcpy(p, v, 16);
}
void Store(uint8_t* p, __m128 v) {
    _mm_storeu_ps(reinterpret_cast<float*>(p), v);
}
void Load4(const uint8_t* p, float v[4]) {
    std::memcpy(v, p, 16);
}
// Lane i of the result is c[kSmallestThreeLanes[k][i]] (each row swaps two lanes or none),
// built in a register: results leave in one 16-byte store that later loads can forward from.
__m128 PlaceLanes(const float c[4], uint32_t k) {
    const uint8_t* lanes = kSmallestThreeLanes[k];
    return _mm_setr_ps(c[lanes[0]], c[lanes[1]], c[lanes[2]], c[lanes[3]]);
}
int16_t LoadI16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

float CorvelAnim_HalfToFloat(uint16_t h) {
    // The arithmetic shift brings the half's exponent and mantissa to the float's positions and
    // smears the sign over bits 28-31; the mask then leaves the sign in bit 31 only.
    const int32_t shifted = static_cast<int32_t>(uint32_t(h) << 16) >> 3;
    const uint32_t bits = static_cast<uint32_t>(shifted) & ~0x70000000u;
    // 2^112 makes up for the difference of the exponent biases, 127 - 15. 0x3C00 becomes
    // 0x07800000, which is 2^-112, and ends as 1.0. A half with the top exponent comes out finite,
    // with a magnitude from 65536 up, not as infinity or NaN.
    return FloatFromBits(bits) * 0x1p112f;
}

namespace {

// Halves a and b (the little-endian word ab) and c as (a, b, c, 0), each as CorvelAnim_HalfToFloat.
__m128 HalfTriple(uint32_t ab, uint32_t c) {
    // Each half goes to the top 16 bits of its lane: a and c are shifted up, while b is there
    // already and only has its neighbour masked off.
    const __m128i h = _mm_setr_epi32(int32_t(ab << 16), int32_t(ab & 0xFFFF0000u), int32_t(c << 16), 0);
    const __m128i bits = _mm_and_si128(_mm_srai_epi32(h, 3), _mm_set1_epi32(int32_t(~0x70000000u)));
    return _mm_mul_ps(_mm_castsi128_ps(bits), _mm_set1_ps(0x1p112f));
}

// From the top, the 48 bits are 16 for the first component, 15 each for the next two, and a 2-bit
// index that places the rebuilt fourth. Copying just 6 bytes keeps the last record from being read
// past its end.
__m128 SmallestThree48(const uint8_t* record) {
    uint64_t v = 0;
    std::memcpy(&v, record, 6);
    float c[4];
    c[0] = float(uint32_t(v >> 32) & 0xFFFF) * (kSqrt2 * 0x1p-16f) - kInvSqrt2;
    c[1] = float(uint32_t(v >> 17) & 0x7FFF) * (kSqrt2 * 0x1p-15f) - kInvSqrt2;
    c[2] = float(uint32_t(v >> 2) & 0x7FFF) * (kSqrt2 * 0x1p-15f) - kInvSqrt2;
    // The floor is the smallest normal float. At t = 0 the reciprocal root would be infinite and
    // the product below NaN; fields whose squares sum to more than 1 end up at the floor too.
    const float t = Max(1.0f - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), 0x1p-126f);
    // sqrt(t) = t·rsqrt(t), the estimate refined by one Newton step.
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(t)));
    c[3] = (3.0f - r * r * t) * (0.5f * r) * t;
    return PlaceLanes(c, static_cast<uint32_t>(v & 3));
}

// The descriptor holds the first width, the second width, the left shift of the third field and
// the third width. Fields are cut from the key's top bit down, and the third field's shift is
// stored, not summed from the first two widths.
__m128 SmallestThree(uint64_t key, const uint8_t descriptor[4]) {
    const uint32_t w0 = descriptor[0], w1 = descriptor[1], s2 = descriptor[2], w2 = descriptor[3];
    // Shifting a field to the top and then down drops its neighbours on both sides: with widths 20
    // and 21, the second goes up 20 and down 43.
    const uint64_t raw[3] = {Shr64(key, 64 - w0), Shr64(Shl64(key, w0), 64 - w1),
                             Shr64(Shl64(key, s2), 64 - w2)};
    const uint32_t widths[3] = {w0, w1, w2};
    float c[4];
    // √2·2^-w exactly: a power of two built from its exponent bits (w ≤ 64).
    for (int i = 0; i < 3; ++i)
        c[i] = float(int64_t(raw[i])) * (kSqrt2 * FloatFromBits((127u - widths[i]) << 23)) - kInvSqrt2;
    // A direct square root accepts 0, so the floor here is 0 and not the smallest normal float.
    c[3] =
        _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(Max(1.0f - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), 0.0f))));
    // The index is the two bits right below the third field. With shift 41 and width 21 the count
    // is 62 - 41 - 21 = 0, so it sits in bits 0 and 1.
    const uint32_t k = static_cast<uint32_t>(Shr64(key, 62 - s2 - w2) & 3);
    return PlaceLanes(c, k);
}

} // namespace

void CorvelAnim_HalfTripleToVector(const uint8_t* halves, float out[4]) {
    _mm_storeu_ps(out, HalfTriple(LoadLe32(halves), LoadLe16(halves + 4)));
}

void CorvelAnim_DecodeSmallestThree48(const uint8_t* record, float out[4]) {
    _mm_storeu_ps(out, SmallestThree48(record));
}

void CorvelAnim_DecodeSmallestThree(uint64_t key, const uint8_t descriptor[4], float out[4]) {
    _mm_storeu_ps(out, SmallestThree(key, descriptor));
}

// Each component is scale · field + offset + base. The record's two words hold three scales and
// three offsets as shortened floats. Descriptor bytes 0, 1 and 3 give a field width in the low six
// bits and a base in the top two: 0 for none, 1 to 3 for component 0 to 2 of the previous result.
void CorvelAnim_DecodeRange(uint64_t key, const uint8_t* record, const uint8_t* d, const float previous[4],
                            float out[4]) {
    const uint64_t r0 = LoadLe64(record), r1 = LoadLe64(record + 8);
    // The fields are 22, 21 and 21 bits wide. Shifts of 9 and 10 end them at bit 30, so a scale
    // carries no sign. Field 0x1FC000 shifted by 9 is 0x3F800000, or 1.0.
    const float scale[3] = {FloatFromBits(uint32_t(r0 >> 42) << 9),
                            FloatFromBits(uint32_t(r0 >> 21 & 0x1FFFFF) << 10),
                            FloatFromBits(uint32_t(r0 & 0x1FFFFF) << 10)};
    // Shifted one bit further than the scales, so that the top bit lands on the sign, at the price
    // of one mantissa bit.
    const float offset[3] = {FloatFromBits(uint32_t(r1 >> 42) << 10),
                             FloatFromBits(uint32_t(r1 >> 21 & 0x1FFFFF) << 11),
                             FloatFromBits(uint32_t(r1 & 0x1FFFFF) << 11)};
    const uint32_t wx = d[0] & 63, wy = d[1] & 63, sz = d[2], wz = d[3] & 63;
    const uint64_t raw[3] = {Shr64(key, 64 - wx), Shr64(Shl64(key, wx), 64 - wy),
                             Shr64(Shl64(key, sz), 64 - wz)};
    const uint32_t delta[3] = {uint32_t(d[0] >> 6), uint32_t(d[1] >> 6), uint32_t(d[3] >> 6)};
    // Bases first: `out` may be the previous item's slot.
    const float base[3] = {delta[0] == 0 ? 0.0f : previous[delta[0] - 1],
                           delta[1] == 0 ? 0.0f : previous[delta[1] - 1],
                           delta[2] == 0 ? 0.0f : previous[delta[2] - 1]};
    // Raw fields are at most 63 bits: a signed conversion is exact.
    const __m128 r =
        _mm_setr_ps(float(int64_t(raw[0])), float(int64_t(raw[1])), float(int64_t(raw[2])), 0.0f);
    // Offset before base: the batch forms add in this order too, as float sums depend on it. The
    // fourth lane is 0.
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_setr_ps(scale[0], scale[1], scale[2], 0.0f), r),
                                           _mm_setr_ps(offset[0], offset[1], offset[2], 0.0f)),
                                _mm_setr_ps(base[0], base[1], base[2], 0.0f));
    _mm_storeu_ps(out, v);
}

namespace {

// The widths of a smallest-three descriptor and √2·2^-w per field.
struct ThreeFields {
    uint32_t shift[3]; // left shift that brings the field to the top
    uint32_t width[3];
    // Right shift that leaves the index in the low two bits. It wraps to a huge count when fewer
    // than two bits remain under the third field, and the register shifts then give 0.
    uint32_t indexShift;
    float scale[3];
    bool narrow; // every field fits 31 bits: four keys convert in one instruction
};
ThreeFields FieldsOf(const uint8_t* d) {
    // Descriptor bytes 20, 21, 41, 21 give shifts 0, 20, 41, widths 20, 21, 21 and an index shift
    // of 0. All widths are under 32, so it counts as narrow.
    ThreeFields f{
        {0, d[0], d[2]}, {d[0], d[1], d[3]}, 62u - d[2] - d[3], {}, d[0] < 32 && d[1] < 32 && d[3] < 32};
    for (int i = 0; i < 3; ++i) f.scale[i] = kSqrt2 * FloatFromBits((127u - f.width[i]) << 23);
    return f;
}
// Field i of a key: Shr64(Shl64(key, shift), 64 - width) without branches for shifts of 64.
inline uint64_t Field(uint64_t key, uint32_t shift, uint32_t width) {
    // A 64-bit shift by 64 is undefined in C++, so both counts are masked to 0-63, and the cases
    // the mask would get wrong, shift 64 and width 0, select 0 instead.
    const uint64_t top = shift < 64 ? key << (shift & 63) : 0;
    return width == 0 ? 0 : top >> ((64 - width) & 63);
}
// Swaps lane k of each row with lane 3: out[i] = c[lanes[k][i]] as masks, no table look-up.
alignas(16) constexpr uint32_t kOneHot[4][4] = {
    {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {0, 0, ~0u, 0}, {0, 0, 0, ~0u}};
// Index 0 turns (x, y, z, w) into (w, y, z, x). For index 3 both masks name the same lane and w is
// ORed with itself, so the row stays as it is.
inline __m128 PlaceRow(__m128 v, uint32_t k) {
    const __m128 mk = _mm_load_ps(reinterpret_cast<const float*>(kOneHot[k]));
    const __m128 m3 = _mm_load_ps(reinterpret_cast<const float*>(kOneHot[3]));
    __m128 ck = _mm_and_ps(v, mk); // lane k, broadcast by OR (exact for any bits)
    ck = _mm_or_ps(ck, _mm_shuffle_ps(ck, ck, _MM_SHUFFLE(2, 3, 0, 1)));
    ck = _mm_or_ps(ck, _mm_shuffle_ps(ck, ck, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 w = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 keep = _mm_andnot_ps(_mm_or_ps(mk, m3), v);
    return _mm_or_ps(_mm_or_ps(keep, _mm_and_ps(w, mk)), _mm_and_ps(ck, m3));
}

// Keys i and i + 1 as the two 64-bit lanes of a register.
inline __m128i LoadKeyPair(const uint8_t* keys, uint32_t stride, uint32_t i) {
    // Each load takes exactly the 8 bytes of one key, so nothing past the last key is read,
    // whatever the stride.
    const uint8_t* p = keys + uint64_t(stride) * i;
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}
// The low 32 bits of the four 64-bit lanes of a and b, in order.
inline __m128i LowWords(__m128i a, __m128i b) {
    // Words 0 and 2 of each register are taken and the upper words dropped, so the values must
    // already fit 32 bits.
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
// Field (shift, width) of four keys; shifts of 64 or more give 0 as in the single-key form.
inline __m128i FieldOfFour(__m128i k01, __m128i k23, __m128i shift, __m128i down) {
    return LowWords(_mm_srl_epi64(_mm_sll_epi64(k01, shift), down),
                    _mm_srl_epi64(_mm_sll_epi64(k23, shift), down));
}
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// SSE and AVX2 shifts by a register use one count for all lanes, and a count at or above the lane
// width gives 0, unlike a shift in C++.
inline __m128i Count(uint64_t c) {
    return _mm_cvtsi64_si128(static_cast<int64_t>(c));
}

} // namespace

// Eight keys a step: one per 32-bit lane of 256-bit registers, the same IEEE operations in the
// same order as the four-key forms. Lanes hold keys 0, 2, 4, 6 | 1, 3, 5, 7 of the step, so
// that each 128-bit half of the rows the in-lane transpose gives is one key.

#if WYRM_MATH_CPU_HAS_AVX2

namespace {

// How a run lies in memory: packed 8-byte keys decoded into 16-byte rows, 16-byte entries
// decoded in place (read and written in full), or any strides.
enum class RunLayout { kPacked, kInPlace, kAny };
// The in-place form requires the keys to be the output itself: it loads whole 16-byte entries, 8
// bytes more than a key, and only there are those bytes known to belong to the buffer.
RunLayout LayoutOf(const uint8_t* keys, uint32_t keyStride, const uint8_t* out, uint32_t outStride) {
    if (outStride != 16) return RunLayout::kAny;
    if (keyStride == 8) return RunLayout::kPacked;
    return keys == out && keyStride == 16 ? RunLayout::kInPlace : RunLayout::kAny;
}

// Keys i .. i + 7 as 64-bit lanes: a = keys 0, 2 | 1, 3 and b = keys 4, 6 | 5, 7.
template <RunLayout L>
WYRM_MATH_CPU_AVX2 inline void LoadEightKeys(const uint8_t* keys, uint32_t stride, uint32_t i, __m256i* a,
                                             __m256i* b) {
    const uint8_t* p = keys + uint64_t(stride) * i;
    // The three branches yield the same lane order, so the code after them need not know the
    // layout. In the packed one, 0xD8 swaps the two middle keys: 0, 1, 2, 3 becomes 0, 2, 1, 3.
    if constexpr (L == RunLayout::kInPlace) {
        // Two entries per load (all of them written afterwards).
        const __m256i* e = reinterpret_cast<const __m256i*>(p);
        *a = _mm256_unpacklo_epi64(_mm256_loadu_si256(e), _mm256_loadu_si256(e + 1));
        *b = _mm256_unpacklo_epi64(_mm256_loadu_si256(e + 2), _mm256_loadu_si256(e + 3));
    } else if constexpr (L == RunLayout::kPacked) {
        *a = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 0xD8);
        *b = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), 0xD8);
    } else {
        const auto pair = [&](uint32_t j, uint32_t k) {
            return _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + uint64_t(stride) * j)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + uint64_t(stride) * k)));
        };
        *a = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(0, 2)), pair(1, 3), 1);
        *b = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(4, 6)), pair(5, 7), 1);
    }
}
// Field (shift, width ≤ 32) of the eight keys in lane order: each key shifted to put the field
// on top, the high words gathered and shifted down; a shift of 64 or more, or width 0, gives 0.
WYRM_MATH_CPU_AVX2 inline __m256i FieldOfEight(__m256i a, __m256i b, __m128i shift, __m128i down) {
    // 0xDD takes the high word of each 64-bit lane, first a's and then b's within each half, which
    // gives keys 0, 2, 4, 6 | 1, 3, 5, 7. The high word is enough because the field starts at its
    // top and is at most 32 bits wide.
    const __m256 top = _mm256_shuffle_ps(_mm256_castsi256_ps(_mm256_sll_epi64(a, shift)),
                                         _mm256_castsi256_ps(_mm256_sll_epi64(b, shift)), 0xDD);
    return _mm256_srl_epi32(_mm256_castps_si256(top), down);
}
// Four channels of the step's eight items stored as item rows `stride` bytes apart.
template <RunLayout L>
WYRM_MATH_CPU_AVX2 inline void StoreEightRows(__m256 v0, __m256 v1, __m256 v2, __m256 v3, uint8_t* out,
                                              uint32_t stride) {
    // A 4x4 transpose within each 128-bit half. Register r[j] ends with item 2j in its low half
    // and item 2j + 1 in its high half, which is why keys are loaded as evens and odds.
    const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
    const __m256 t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
    const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                         _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
    for (uint32_t j = 0; j < 4; ++j) {
        if constexpr (L != RunLayout::kAny) {
            // 16-byte rows: each register holds two neighbours.
            _mm256_storeu_ps(reinterpret_cast<float*>(out + 32 * j), r[j]);
        } else {
            _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(stride) * (2 * j)),
                          _mm256_castps256_ps128(r[j]));
            _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(stride) * (2 * j + 1)),
                          _mm256_extractf128_ps(r[j], 1));
        }
    }
}

// One narrow descriptor for all keys; returns the keys done (a multiple of eight).
template <RunLayout L>
WYRM_MATH_CPU_AVX2 uint32_t SmallestThreeRun(uint32_t n, const uint8_t* keys, uint32_t keyStride,
                                             const uint32_t shift[3], const uint32_t width[3],
                                             const float scales[3], uint8_t* out, uint32_t outStride) {
    // Widths must be under 32: fields are converted as signed 32-bit integers, and one with bit 31
    // set would turn negative. The down counts start from 32, not 64, because fields are cut from
    // the gathered high words.
    __m128i up[3], down[3];
    __m256 scale[3];
    for (int m = 0; m < 3; ++m) {
        up[m] = Count(shift[m]);
        down[m] = Count(32 - width[m]);
        scale[m] = _mm256_set1_ps(scales[m]);
    }
    // The index's two bits; none when the one-key form shifts them out of the key.
    const uint64_t indexAt = uint64_t(shift[2]) + width[2];
    // The index is cut like a 2-bit field, up past the three others and then down 30. With the
    // third field at shift 41 and 21 bits wide, it moves up 62.
    const __m128i indexUp = Count(indexAt <= 62 ? indexAt : 64), indexDown = Count(30);
    const __m256 half = _mm256_set1_ps(kInvSqrt2), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i a, b;
        LoadEightKeys<L>(keys, keyStride, i, &a, &b);
        __m256 c[4];
        for (int m = 0; m < 3; ++m) {
            const __m256 r = _mm256_cvtepi32_ps(FieldOfEight(a, b, up[m], down[m]));
            c[m] = _mm256_sub_ps(_mm256_mul_ps(r, scale[m]), half);
        }
        // Summed as (x² + y²) + z² like the one-key form; another grouping could round
        // differently.
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c[0], c[0]), _mm256_mul_ps(c[1], c[1])),
                                         _mm256_mul_ps(c[2], c[2]));
        // The three fields can sum to more than 1 when squared; the maximum keeps the root from
        // giving NaN.
        c[3] = _mm256_sqrt_ps(_mm256_max_ps(_mm256_sub_ps(one, sum), zero));
        const __m256i k = FieldOfEight(a, b, indexUp, indexDown);
        // Index 3 needs no mask: no blend then takes effect, and the root stays in lane 3.
        const __m256 is0 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_setzero_si256()));
        const __m256 is1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(1)));
        const __m256 is2 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(2)));
        // Index k swaps lane k with lane 3.
        const __m256 o3 =
            _mm256_blendv_ps(_mm256_blendv_ps(_mm256_blendv_ps(c[3], c[2], is2), c[1], is1), c[0], is0);
        StoreEightRows<L>(_mm256_blendv_ps(c[0], c[3], is0), _mm256_blendv_ps(c[1], c[3], is1),
                          _mm256_blendv_ps(c[2], c[3], is2), o3, out + uint64_t(outStride) * i, outStride);
    }
    return i;
}

// Range items of one shared descriptor without delta bases (fields narrow); returns the items
// done (a multiple of eight).
template <RunLayout L>
WYRM_MATH_CPU_AVX2 uint32_t RangeRun(uint32_t n, const uint8_t* keys, uint32_t keyStride,
                                     const uint8_t* records, const uint32_t shift[3], const uint32_t width[3],
                                     uint8_t* out, uint32_t outStride) {
    __m128i up[3], down[3];
    for (int m = 0; m < 3; ++m) {
        up[m] = Count(shift[m]);
        down[m] = Count(32 - width[m]);
    }
    // Masks for the final float positions: bits 9-30 and 10-30 for scales, which leave the sign
    // out, and 10-31 and 11-31 for offsets.
    const __m256i m9 = _mm256_set1_epi32(0x7FFFFE00), m10 = _mm256_set1_epi32(0x7FFFFC00);
    const __m256i o10 = _mm256_set1_epi32(int32_t(0xFFFFFC00u)),
                  o11 = _mm256_set1_epi32(int32_t(0xFFFFF800u));
    const __m256 zero = _mm256_setzero_ps();
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i a, b;
        LoadEightKeys<L>(keys, keyStride, i, &a, &b);
        // Records 0-7 as their four words (r0 low, r0 high, r1 low, r1 high) in lane order.
        const uint8_t* rec = records + 16ull * i;
        __m256i x[4];
        for (int j = 0; j < 4; ++j) x[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rec + 32 * j));
        // Two rounds of unpacking regroup eight records by word, evens in the low half and odds in
        // the high half, to match the lane order of the key fields.
        const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]), t1 = _mm256_unpackhi_epi32(x[0], x[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]), t3 = _mm256_unpackhi_epi32(x[2], x[3]);
        const __m256i r0l = _mm256_unpacklo_epi64(t0, t2), r0h = _mm256_unpackhi_epi64(t0, t2);
        const __m256i r1l = _mm256_unpacklo_epi64(t1, t3), r1h = _mm256_unpackhi_epi64(t1, t3);
        // The one-item form's bit fields, moved to their float positions word by word.
        const __m256 sc[3] = {
            _mm256_castsi256_ps(_mm256_and_si256(_mm256_srli_epi32(r0h, 1), m9)),
            _mm256_castsi256_ps(_mm256_and_si256(
                _mm256_or_si256(_mm256_slli_epi32(r0h, 21), _mm256_srli_epi32(r0l, 11)), m10)),
            _mm256_castsi256_ps(_mm256_and_si256(_mm256_slli_epi32(r0l, 10), m10))};
        // The middle field straddles both words: bits 21-31 of the low word move down 10 to 11-21,
        // and bits 0-9 of the high word move up 22 to 22-31. The last field needs no mask, as its
        // shift pushes the neighbour out at the top.
        const __m256 of[3] = {
            _mm256_castsi256_ps(_mm256_and_si256(r1h, o10)),
            _mm256_castsi256_ps(_mm256_and_si256(
                _mm256_or_si256(_mm256_slli_epi32(r1h, 22), _mm256_srli_epi32(r1l, 10)), o11)),
            _mm256_castsi256_ps(_mm256_slli_epi32(r1l, 11))};
        __m256 v[3];
        for (int m = 0; m < 3; ++m) {
            const __m256 r = _mm256_cvtepi32_ps(FieldOfEight(a, b, up[m], down[m]));
            v[m] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(sc[m], r), of[m]), zero); // the zero base
        }
        StoreEightRows<L>(v[0], v[1], v[2], zero, out + uint64_t(outStride) * i, outStride);
    }
    return i;
}

} // namespace

#endif

namespace CorvelAnim::kernels {

// The baseline leaves every key to the four-key code.
WYRM_MATH_CPU_BASELINE uint32_t DecodeSmallestThreeEight(uint32_t, const uint8_t*, uint32_t,
                                                         const uint32_t[3], const uint32_t[3], const float[3],
                                                         uint8_t*, uint32_t) {
    return 0;
}
WYRM_MATH_CPU_BASELINE uint32_t DecodeRangeEight(uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                                                 const uint32_t[3], const uint32_t[3], uint8_t*, uint32_t) {
    return 0;
}

#if WYRM_MATH_CPU_HAS_AVX2

// The layout is settled once per run and becomes a template argument, so the loop holds no test of
// it. The three instances compute the same values and differ just in loads and stores.
WYRM_MATH_CPU_AVX2 uint32_t DecodeSmallestThreeEight(uint32_t n, const uint8_t* keys, uint32_t keyStride,
                                                     const uint32_t shift[3], const uint32_t width[3],
                                                     const float scales[3], uint8_t* out,
                                                     uint32_t outStride) {
    switch (LayoutOf(keys, keyStride, out, outStride)) {
    case RunLayout::kPacked:
        return SmallestThreeRun<RunLayout::kPacked>(n, keys, keyStride, shift, width, scales, out, outStride);
    case RunLayout::kInPlace:
        return SmallestThreeRun<RunLayout::kInPlace>(n, keys, keyStride, shift, width, scales, out,
                                                     outStride);
    default:
        return SmallestThreeRun<RunLayout::kAny>(n, keys, keyStride, shift, width, scales, out, outStride);
    }
}

// For runs without bases only: a base would tie an item to the one before it, and the eight items
// of a step are computed together.
WYRM_MATH_CPU_AVX2 uint32_t DecodeRangeEight(uint32_t n, const uint8_t* keys, uint32_t keyStride,
                                             const uint8_t* records, const uint32_t shift[3],
                                             const uint32_t width[3], uint8_t* out, uint32_t outStride) {
    switch (LayoutOf(keys, keyStride, out, outStride)) {
    case RunLayout::kPacked:
        return RangeRun<RunLayout::kPacked>(n, keys, keyStride, records, shift, width, out, outStride);
    case RunLayout::kInPlace:
        return RangeRun<RunLayout::kInPlace>(n, keys, keyStride, records, shift, width, out, outStride);
    default:
        return RangeRun<RunLayout::kAny>(n, keys, keyStride, records, shift, width, out, outStride);
    }
}

#endif

} // namespace CorvelAnim::kernels

namespace {

// One descriptor whose fields fit 31 bits: fields, index and lane placement four keys at once
// in structure-of-arrays form.
uint32_t DecodeSmallestThreeShared(uint32_t n, const uint8_t* keys, uint32_t keyStride, const ThreeFields& f,
                                   uint8_t* out, uint32_t outStride) {
    const __m128 half = _mm_set1_ps(kInvSqrt2), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    __m128i up[3], down[3];
    __m128 scale[3];
    for (int m = 0; m < 3; ++m) {
        up[m] = Count(f.shift[m]);
        // Counted from 64, since this form shifts whole 64-bit keys; a width of 0 gives a count of
        // 64 and so a field of 0.
        down[m] = Count(64u - f.width[m]);
        scale[m] = _mm_set1_ps(f.scale[m]);
    }
    const __m128i indexShift = Count(f.indexShift), three = _mm_set1_epi32(3);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // All four keys are in registers before the first store, which is what allows decoding
        // over the keys.
        const __m128i k01 = LoadKeyPair(keys, keyStride, i), k23 = LoadKeyPair(keys, keyStride, i + 2);
        __m128 c[4];
        for (int m = 0; m < 3; ++m) {
            const __m128 r = _mm_cvtepi32_ps(FieldOfFour(k01, k23, up[m], down[m]));
            c[m] = _mm_sub_ps(_mm_mul_ps(r, scale[m]), half);
        }
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], c[0]), _mm_mul_ps(c[1], c[1])), _mm_mul_ps(c[2], c[2]));
        c[3] = _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(one, sum), zero));
        // Bits of the other fields still lie above the index after the shift; the mask leaves 0 to
        // 3.
        const __m128i k =
            _mm_and_si128(LowWords(_mm_srl_epi64(k01, indexShift), _mm_srl_epi64(k23, indexShift)), three);
        __m128 is[4];
        for (int m = 0; m < 4; ++m) is[m] = _mm_castsi128_ps(_mm_cmpeq_epi32(k, _mm_set1_epi32(m)));
        // Index k swaps lane k with lane 3.
        __m128 o0 = Select(is[0], c[3], c[0]), o1 = Select(is[1], c[3], c[1]), o2 = Select(is[2], c[3], c[2]);
        // Built by OR and not by selection, so index 3 needs a term of its own; without it lane 3
        // would be 0.
        __m128 o3 = _mm_or_ps(_mm_or_ps(_mm_and_ps(is[0], c[0]), _mm_and_ps(is[1], c[1])),
                              _mm_or_ps(_mm_and_ps(is[2], c[2]), _mm_and_ps(is[3], c[3])));
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * i), o0);
        _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * (i + 1)), o1);
        _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * (i + 2)), o2);
        _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * (i + 3)), o3);
    }
    return i;
}

} // namespace

// perDescriptor is how many keys in a row share a descriptor, with 0 for one descriptor for all:
// at 2, keys 6 and 7 use the one at byte 12. The first descriptor is read even when n is 0, so it
// must be readable.
void CorvelAnim_DecodeSmallestThreeKeys(uint32_t n, const uint8_t* keys, uint32_t keyStride,
                                        const uint8_t* descriptors, uint32_t perDescriptor, uint8_t* out,
                                        uint32_t outStride) {
    ThreeFields shared = FieldsOf(descriptors);
    const __m128 half = _mm_set1_ps(kInvSqrt2), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    uint32_t i = 0;
    if (perDescriptor == 0 && shared.narrow) {
        // Both calls together leave at most three keys, too few for the loop of four below, so
        // those go straight to the one-key loop.
        i = CorvelAnim::kernels::DecodeSmallestThreeEight(n, keys, keyStride, shared.shift, shared.width,
                                                         shared.scale, out, outStride);
        i += DecodeSmallestThreeShared(n - i, keys + uint64_t(keyStride) * i, keyStride, shared,
                                       out + uint64_t(outStride) * i, outStride);
    }
    for (; i + 4 <= n; i += 4) {
        uint64_t key[4];
        ThreeFields f[4];
        bool narrow = true;
        for (uint32_t j = 0; j < 4; ++j) {
            key[j] = LoadLe64(keys + uint64_t(keyStride) * (i + j));
            f[j] = perDescriptor == 0 ? shared : FieldsOf(descriptors + 4 * ((i + j) / perDescriptor));
            narrow = narrow && f[j].narrow;
        }
        __m128 c[4];
        for (uint32_t m = 0; m < 3; ++m) {
            uint64_t raw[4];
            // Cut in scalar code, because the four keys may have different descriptors and an SSE
            // shift uses one count for all its lanes.
            for (uint32_t j = 0; j < 4; ++j) raw[j] = Field(key[j], f[j].shift[m], f[j].width[m]);
            // Narrow fields convert from 32 bits in one instruction; a single wide field sends its
            // whole group through 64-bit conversions. A field that fits both ways gives the same
            // float.
            const __m128 r = narrow ? _mm_cvtepi32_ps(_mm_setr_epi32(int32_t(raw[0]), int32_t(raw[1]),
                                                                     int32_t(raw[2]), int32_t(raw[3])))
                                    : _mm_setr_ps(float(int64_t(raw[0])), float(int64_t(raw[1])),
                                                  float(int64_t(raw[2])), float(int64_t(raw[3])));
            const __m128 scale = _mm_setr_ps(f[0].scale[m], f[1].scale[m], f[2].scale[m], f[3].scale[m]);
            c[m] = _mm_sub_ps(_mm_mul_ps(r, scale), half);
        }
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], c[0]), _mm_mul_ps(c[1], c[1])), _mm_mul_ps(c[2], c[2]));
        c[3] = _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(one, sum), zero));
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t k = static_cast<uint32_t>(Shr64(key[j], f[j].indexShift) & 3);
            _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * (i + j)), PlaceRow(c[j], k));
        }
    }
    for (; i < n; ++i) {
        const uint8_t* d = perDescriptor == 0 ? descriptors : descriptors + 4 * (i / perDescriptor);
        _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * i),
                      SmallestThree(LoadLe64(keys + uint64_t(keyStride) * i), d));
    }
}

void CorvelAnim_DecodeRangeKeys(uint32_t n, const uint8_t* keys, uint32_t keyStride, const uint8_t* records,
                                const uint8_t* descriptors, bool perItem, const float previous[4],
                                uint8_t* out, uint32_t outStride) {
    // A shared descriptor whose deltas each read their own component (or none) makes the base a
    // mask of the previous result; anything else goes item by item.
    const uint8_t* d = descriptors;
    const uint32_t delta[3] = {uint32_t(d[0] >> 6), uint32_t(d[1] >> 6), uint32_t(d[3] >> 6)};
    bool own = !perItem;
    // Selectors 1, 0, 3 qualify, as x and z build on their own previous values. Selectors 2, 0, 0
    // do not: x would build on the previous y, and a mask cannot move a value across lanes.
    for (uint32_t c = 0; c < 3; ++c) own = own && (delta[c] == 0 || delta[c] == c + 1);
    if (!own) {
        float prev[4];
        // Results are carried on in a local copy, so the caller's `previous` is only read, and
        // just once before the first store.
        std::memcpy(prev, previous, sizeof(prev));
        for (uint32_t i = 0; i < n; ++i) {
            float v[4];
            CorvelAnim_DecodeRange(LoadLe64(keys + uint64_t(keyStride) * i), records + 16ull * i,
                                   descriptors + (perItem ? 4ull * i : 0), prev, v);
            std::memcpy(prev, v, sizeof(prev));
            Store4(out + uint64_t(outStride) * i, v);
        }
        return;
    }
    const uint32_t shift[3] = {0, uint32_t(d[0] & 63), d[2]},
                   width[3] = {uint32_t(d[0] & 63), uint32_t(d[1] & 63), uint32_t(d[3] & 63)};
    const bool narrow = width[0] < 32 && width[1] < 32 && width[2] < 32;
    uint32_t i = 0;
    if (narrow && (delta[0] | delta[1] | delta[2]) == 0) {
        // No delta bases: the items are independent and go eight or four at a time.
        i = CorvelAnim::kernels::DecodeRangeEight(n, keys, keyStride, records, shift, width, out, outStride);
        // The eight-item kernel may have done nothing or may leave up to seven items; this loop
        // takes the fours among what remains.
        const __m128i up[3] = {Count(shift[0]), Count(shift[1]), Count(shift[2])};
        const __m128i down[3] = {Count(64u - width[0]), Count(64u - width[1]), Count(64u - width[2])};
        // Cuts out a 21-bit field after its shift. The first field, at the top of its word, needs
        // no mask.
        const __m128i low21 = _mm_set1_epi64x(0x1FFFFF);
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4) {
            const __m128i k01 = LoadKeyPair(keys, keyStride, i), k23 = LoadKeyPair(keys, keyStride, i + 2);
            const uint8_t* rec = records + 16ull * i;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec + 48));
            // Puts the first words (scales) and the second words (offsets) of two records side by
            // side, so that one shift serves both records.
            const __m128i r0a = _mm_unpacklo_epi64(a, b), r0b = _mm_unpacklo_epi64(c, e);
            const __m128i r1a = _mm_unpackhi_epi64(a, b), r1b = _mm_unpackhi_epi64(c, e);
            const __m128 sc[3] = {
                _mm_castsi128_ps(LowWords(_mm_slli_epi64(_mm_srli_epi64(r0a, 42), 9),
                                          _mm_slli_epi64(_mm_srli_epi64(r0b, 42), 9))),
                _mm_castsi128_ps(LowWords(_mm_slli_epi64(_mm_and_si128(_mm_srli_epi64(r0a, 21), low21), 10),
                                          _mm_slli_epi64(_mm_and_si128(_mm_srli_epi64(r0b, 21), low21), 10))),
                _mm_castsi128_ps(LowWords(_mm_slli_epi64(_mm_and_si128(r0a, low21), 10),
                                          _mm_slli_epi64(_mm_and_si128(r0b, low21), 10)))};
            const __m128 of[3] = {
                _mm_castsi128_ps(LowWords(_mm_slli_epi64(_mm_srli_epi64(r1a, 42), 10),
                                          _mm_slli_epi64(_mm_srli_epi64(r1b, 42), 10))),
                _mm_castsi128_ps(LowWords(_mm_slli_epi64(_mm_and_si128(_mm_srli_epi64(r1a, 21), low21), 11),
                                          _mm_slli_epi64(_mm_and_si128(_mm_srli_epi64(r1b, 21), low21), 11))),
                _mm_castsi128_ps(LowWords(_mm_slli_epi64(_mm_and_si128(r1a, low21), 11),
                                          _mm_slli_epi64(_mm_and_si128(r1b, low21), 11)))};
            __m128 v[4];
            for (int m = 0; m < 3; ++m) {
                const __m128 r = _mm_cvtepi32_ps(FieldOfFour(k01, k23, up[m], down[m]));
                v[m] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(sc[m], r), of[m]),
                                  zero); // the zero base, as one item adds it
            }
            v[3] = zero;
            _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
            for (int j = 0; j < 4; ++j)
                _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * (i + j)), v[j]);
        }
    }
    // All ones where a component builds on its previous value, zero elsewhere: selectors 1, 0, 3
    // give -1, 0, -1, so y has no base.
    const __m128 baseMask = _mm_castsi128_ps(
        _mm_setr_epi32(delta[0] != 0 ? -1 : 0, delta[1] != 0 ? -1 : 0, delta[2] != 0 ? -1 : 0, 0));
    // i is above 0 only after the independent loops, which need all selectors to be 0. baseMask is
    // then zero, so the value loaded here has no effect.
    __m128 prev = i > 0 ? _mm_loadu_ps(reinterpret_cast<const float*>(out + uint64_t(outStride) * (i - 1)))
                        : _mm_loadu_ps(previous);
    for (; i < n; ++i) {
        const uint64_t key = LoadLe64(keys + uint64_t(keyStride) * i);
        const uint8_t* record = records + 16ull * i;
        const uint64_t r0 = LoadLe64(record), r1 = LoadLe64(record + 8);
        const __m128 scale = _mm_castsi128_ps(_mm_setr_epi32(int32_t(uint32_t(r0 >> 42) << 9),
                                                             int32_t(uint32_t(r0 >> 21 & 0x1FFFFF) << 10),
                                                             int32_t(uint32_t(r0 & 0x1FFFFF) << 10), 0));
        const __m128 offset = _mm_castsi128_ps(_mm_setr_epi32(int32_t(uint32_t(r1 >> 42) << 10),
                                                              int32_t(uint32_t(r1 >> 21 & 0x1FFFFF) << 11),
                                                              int32_t(uint32_t(r1 & 0x1FFFFF) << 11), 0));
        const uint64_t raw[3] = {Field(key, shift[0], width[0]), Field(key, shift[1], width[1]),
                                 Field(key, shift[2], width[2])};
        const __m128 r =
            narrow
                ? _mm_cvtepi32_ps(_mm_setr_epi32(int32_t(raw[0]), int32_t(raw[1]), int32_t(raw[2]), 0))
                : _mm_setr_ps(float(int64_t(raw[0])), float(int64_t(raw[1])), float(int64_t(raw[2])), 0.0f);
        // prev becomes the full result, base included, so deltas pile up along the run and the
        // items must go in order. With scale 1, offset 0, fields 3 and 4 and a first base of 10,
        // the results are 13 and 17.
        prev = _mm_add_ps(_mm_add_ps(_mm_mul_ps(scale, r), offset), _mm_and_ps(prev, baseMask));
        _mm_storeu_ps(reinterpret_cast<float*>(out + uint64_t(outStride) * i), prev);
    }
}

// Quaternion exponential: v times sin|v|/|v|, and cos|v|, each as a cubic in t = |v|². With no
// root or division, a zero vector needs no special case and gives (0, 0, 0, 1). The polynomials
// drift from the true functions as |v| grows, and the result is not normalised; (1, 0, 0) gives
// about 0.841469 and 0.540283.
void CorvelAnim_ExpLog(const float v[3], float out[4]) {
    const float t = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float s = ((t * -0.000187596772f + 0.00832305476f) * t - 1.0f / 6.0f) * t + 1.0f;
    const float c = ((t * -0.00129210739f + 0.0415747985f) * t - 0.5f) * t + 1.0f;
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
    out[3] = c;
}

// Hamilton product a ⊗ b with w in element 3, so swapping the factors changes the result. The
// local copy lets `out` be the same array as a or b.
void CorvelAnim_QuatMul(const float a[4], const float b[4], float out[4]) {
    const float r[4] = {a[3] * b[0] + a[0] * b[3] + (a[1] * b[2] - a[2] * b[1]),
                        a[3] * b[1] + a[1] * b[3] + (a[2] * b[0] - a[0] * b[2]),
                        a[3] * b[2] + a[2] * b[3] + (a[0] * b[1] - a[1] * b[0]),
                        a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2])};
    std::memcpy(out, r, sizeof(r));
}

void CorvelAnim_OpConstDecompress(const uint16_t* operands, const BaseTable* bases, uint8_t op) {
    const uint32_t n = Operand(operands, 0);
    uint8_t* header = ResolveL16(bases, operands, 1);
    const uint8_t* table = ResolveL16(bases, operands, 2);
    uint8_t* dest = HeaderPointer(header, op == kOpConstDecompressFloatUncompressed ? kHeaderFloatBuffer
                                                                                    : kHeaderJointBuffer);
    // The count goes up to a multiple of eight, and the padding entries are decoded and stored
    // like the rest, so their offsets and values must be valid too. For n = 5 there are 8 offsets
    // of 2 bytes, and the values start at byte 16.
    const uint32_t padded = (n + 7) / 8 * 8;
    const uint8_t* values = table + 2 * padded;
    for (uint32_t i = 0; i < padded; ++i) {
        uint8_t* out = dest + LoadLe16(table + 2 * i);
        switch (op) {
        case kOpConstDecompress3VecUncompressed: {
            const uint8_t* x = values + 12 * i;
            // Loads 8 and then 4 bytes, so the last value is not read past its 12 bytes; the
            // fourth lane becomes 0.
            Store(out,
                  _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)),
                                                      _mm_cvtsi32_si128(int32_t(LoadLe32(x + 8))))));
            break;
        }
        case kOpConstDecompress3VecFloat16:
            Store(out, HalfTriple(LoadLe32(values + 6 * i), LoadLe16(values + 6 * i + 4)));
            break;
        case kOpConstDecompressQuatUncompressed:
            std::memcpy(out, values + 16 * i, 16);
            break;
        case kOpConstDecompressQuat48SmallestThree:
            Store(out, SmallestThree48(values + 6 * i));
            break;
        // Any other opcode copies a single float and leaves the bytes after it alone.
        default:
            std::memcpy(out, values + 4 * i, 4);
            break;
        }
    }
}

namespace {

// One key column: entry i at column + stride i, decoded in place.
void DecodeColumn(uint8_t op, uint32_t n, bool perItem, const uint8_t* table, uint8_t* column,
                  uint32_t stride) {
    const auto slot = [&](uint32_t i) { return column + uint64_t(stride) * i; };
    switch (op) {
    case kOpDecompress3VecFloat16:
        for (uint32_t i = 0; i < n; ++i) {
            // The key's 8 bytes as the fill stored them; its halves are bytes 2-7.
            const uint64_t key = LoadLe64(slot(i));
            // Both shifts drop bytes 0 and 1: bytes 2-5 hold the first two halves and bytes 6-7
            // the third.
            Store(slot(i), HalfTriple(uint32_t(key >> 16), uint32_t(key >> 48)));
        }
        return;
    case kOpDecompress3VecRange: {
        static constexpr float kNoBase[4] = {};
        // The table has n records of 16 bytes and then the descriptors, one in all or one per
        // item. The first item has none before it in the column, so its base is zero.
        CorvelAnim_DecodeRangeKeys(n, column, stride, table, table + 16ull * n, perItem, kNoBase, column,
                                   stride);
        return;
    }
    case kOpDecompressQuatSmallestThree:
        CorvelAnim_DecodeSmallestThreeKeys(n, column, stride, table, perItem ? 1 : 0, column, stride);
        return;
    case kOpPostDecompressQuatLog:
        // One record per pair of entries: A for the even entry, B for the odd one; an odd
        // count also rewrites the pair's second entry.
        for (uint32_t i = 0; i < (n + 1) / 2 * 2; ++i) {
            // Entry 3 is the odd one of pair 1, with its four 16-bit values at bytes 18, 22, 26
            // and 30. Since an odd n writes one entry more, the column must have room for it.
            const uint8_t* rec = table + 16 * (i / 2) + 2 * (i & 1);
            const float q[4] = {float(LoadI16(rec)) * 0x1p-15f, float(LoadI16(rec + 4)) * 0x1p-15f,
                                float(LoadI16(rec + 8)) * 0x1p-15f, float(LoadI16(rec + 12)) * 0x1p-15f};
            float v[4], e[4];
            // The slot is read as floats and not as a packed key, so the vector must have been
            // decoded into it earlier.
            Load4(slot(i), v);
            CorvelAnim_ExpLog(v, e);
            CorvelAnim_QuatMul(q, e, v);
            Store4(slot(i), v);
        }
        return;
    default: // log-PCA: (A ⊗ exp(v)) ⊗ B, one record per entry
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* rec = table + 16 * i;
            float a[4], b[4], e[4], t[4], v[4];
            for (int c = 0; c < 4; ++c) {
                // The two quaternions are interleaved by component, and 2^-15 maps their 16-bit
                // integers to [-1, 1).
                a[c] = float(LoadI16(rec + 4 * c)) * 0x1p-15f;
                b[c] = float(LoadI16(rec + 4 * c + 2)) * 0x1p-15f;
            }
            Load4(slot(i), v);
            CorvelAnim_ExpLog(v, e);
            CorvelAnim_QuatMul(a, e, t);
            CorvelAnim_QuatMul(t, b, v);
            Store4(slot(i), v);
        }
        return;
    }
}

} // namespace

void CorvelAnim_DecodeKeyColumns(const uint16_t* operands, uint8_t op, const uint8_t* table, uint8_t* columnA,
                                 uint8_t* columnB, uint32_t stride) {
    // The low 11 bits are the item count and bit 15 tells that each item has its own descriptor;
    // bits 11-14 are ignored. 0x8005 means 5 items with 5 descriptors.
    const uint32_t word = Operand(operands, 0);
    const uint32_t n = word & 0x7FF;
    const bool perItem = (word & 0x8000) != 0;
    // Interleaved pairs of smallest-three keys decode as one run of 2n (both columns of an item
    // share its descriptor).
    if (op == kOpDecompressQuatSmallestThree && columnA != nullptr && columnB == columnA + 16 &&
        stride == 32) {
        // Columns 16 bytes apart at stride 32 leave no gaps, so the pairs form one array of
        // 16-byte entries. A descriptor per item then covers 2 keys in a row, and the longer run
        // gets more out of the wide kernels.
        CorvelAnim_DecodeSmallestThreeKeys(2 * n, columnA, 16, table, perItem ? 2 : 0, columnA, 16);
        return;
    }
    // Both columns are decoded with the same table, and a null column is skipped.
    if (columnA != nullptr) DecodeColumn(op, n, perItem, table, columnA, stride);
    if (columnB != nullptr) DecodeColumn(op, n, perItem, table, columnB, stride);
}

void CorvelAnim_OpDecompressKeys(const uint16_t* operands, const BaseTable* bases, uint8_t op) {
    uint8_t* header = ResolveL16(bases, operands, 1);
    // Operand 3 is the byte offset of the first entry pair; the second column starts 16 bytes into
    // it.
    uint8_t* entries = header + kKeyEntriesOffset + Operand(operands, 3);
    // Half-float keys decode in place: their table word is not checked at load and may name the
    // null base, so it is not resolved.
    const uint8_t* table = op == kOpDecompress3VecFloat16 ? nullptr : ResolveL16(bases, operands, 2);
    CorvelAnim_DecodeKeyColumns(operands, op, table, entries, entries + 16, kKeyEntryPairBytes);
}

void CorvelAnim_FillInUndefined(uint32_t first, uint32_t n, const uint8_t* defaults, uint8_t* set,
                                bool floats) {
    const uint32_t each = floats ? 4 : kJointParamsBytes;
    // The valid bits lie in the set's own buffer at an offset that depends on n, so n must be the
    // set's full count even when only a tail is filled.
    const uint8_t* valid = set + (floats ? FloatValidOffset(n) : JointValidOffset(n));
    for (uint32_t j = first; j < n; ++j) {
        // Defaults begin with the entry for `first`: with first = 2, entry 3 takes default 1. The
        // valid bit is left clear, so a filled entry still reads as not valid.
        if (!ValidBit(valid, j)) std::memcpy(set + each * j, defaults + each * (j - first), each);
    }
}

void CorvelAnim_OpFillInUndefined(const uint16_t* operands, const BaseTable* bases, bool floats) {
    // The first index is in the high byte and the count in the low one: 0x0205 fills the gaps
    // among entries 2 to 4.
    const uint32_t word = Operand(operands, 0);
    CorvelAnim_FillInUndefined(word >> 8, word & 0xFF, ResolveL16(bases, operands, 1),
                               ResolveL16(bases, operands, 2), floats);
}

namespace {

// One joint rebuilt from `src` through its flip code (a byte per lane).
void FlipJoint(const float* src, uint32_t code, float* dst) {
    // Built apart from src, because lanes are read in any order and a caller passes the same array
    // for both. Elements 3 and 11 keep the values copied here.
    float out[12];
    std::memcpy(out, src, sizeof(out));
    for (uint32_t i = 0; i < 4; ++i) {
        // The low four bits choose lane and sign for element 4 + i, the high four for elements i
        // and 8 + i, the sign not being applied to element i. Byte 0x9A at i = 0 gives out[4] =
        // -src[6], out[8] = -src[9] and out[0] = src[1].
        const uint32_t byte = code >> (8 * i) & 0xFF;
        const uint32_t lo = byte & 0xF, hi = byte >> 4;
        const float r = src[4 + (lo & 3)];
        out[4 + i] = (lo & 8) != 0 ? -r : r;
        if (i < 3) {
            const float t = (hi & 3) == 3 ? 1.0f : src[8 + (hi & 3)];
            out[8 + i] = (hi & 8) != 0 ? -t : t;
            out[i] = (hi & 3) == 3 ? 0.0f : src[hi & 3];
        }
    }
    std::memcpy(dst, out, sizeof(out));
}

} // namespace

void CorvelAnim_Flip(uint32_t inPlace, uint32_t swaps, const uint8_t* indexes, const uint8_t* codes,
                     uint8_t* joints, uint8_t* validWords) {
    // Singles come in even numbers: for inPlace = 3 a fourth index and code are read, and that
    // joint is flipped too. Pairs then start at index 4, and their codes, one per pair, follow the
    // four single ones.
    const uint32_t singles = (inPlace + 1) / 2 * 2;
    for (uint32_t i = 0; i < singles; ++i) {
        float* j = reinterpret_cast<float*>(joints + kJointParamsBytes * indexes[i]);
        float v[12];
        std::memcpy(v, j, sizeof(v));
        FlipJoint(v, LoadLe32(codes + 4 * i), v);
        std::memcpy(j, v, sizeof(v));
    }
    for (uint32_t p = 0; p < swaps; ++p) {
        const uint32_t a = indexes[singles + 2 * p], b = indexes[singles + 2 * p + 1];
        const uint32_t code = LoadLe32(codes + 4 * (singles + p));
        // Both joints are read before either is written, since each is rebuilt from the other,
        // with the same code.
        float va[12], vb[12], ra[12], rb[12];
        std::memcpy(va, joints + kJointParamsBytes * a, sizeof(va));
        std::memcpy(vb, joints + kJointParamsBytes * b, sizeof(vb));
        FlipJoint(vb, code, ra);
        FlipJoint(va, code, rb);
        std::memcpy(joints + kJointParamsBytes * a, ra, sizeof(ra));
        std::memcpy(joints + kJointParamsBytes * b, rb, sizeof(rb));
        // Exchanges the two valid bits: equal bits need nothing, and toggling both swaps unequal
        // ones. Joints flipped in place keep theirs.
        if (ValidBit(validWords, a) != ValidBit(validWords, b)) {
            FlipValidBit(validWords, a);
            FlipValidBit(validWords, b);
        }
    }
}

void CorvelAnim_FlipFloats(uint32_t pairs, const uint8_t* indexes, uint8_t* floats, uint8_t* validWords) {
    for (uint32_t p = 0; p < pairs; ++p) {
        const uint32_t a = indexes[2 * p], b = indexes[2 * p + 1];
        float fa = LoadFloat(floats + 4 * a), fb = LoadFloat(floats + 4 * b);
        // The order of a pair carries the sign: (2, 5) swaps the two values, (5, 2) swaps and
        // negates them, and (4, 4) negates one value in place.
        if (a >= b) {
            fa = -fa;
            fb = -fb;
        }
        StoreFloat(floats + 4 * b, fa);
        StoreFloat(floats + 4 * a, fb);
        if (ValidBit(validWords, a) != ValidBit(validWords, b)) {
            FlipValidBit(validWords, a);
            FlipValidBit(validWords, b);
        }
    }
}

void CorvelAnim_EulerToQuat(uint32_t n, const uint8_t* items, uint8_t* joints) {
    // Only base 0 is set, so each location in the items must select the joint buffer.
    const BaseTable bases = CorvelAnim_MakeBaseTable(joints, nullptr, nullptr, nullptr);
    CorvelAnim_EulerItemsToQuat(n, items, &bases);
}

void CorvelAnim_EulerItemsToQuat(uint32_t n, const uint8_t* items, const BaseTable* locations) {
    // Items are padded to a multiple of four and the constants follow them: for n = 5 they start
    // at byte 16 · 8 = 128.
    const uint8_t* constants = items + 16 * ((n + 3) / 4 * 4);
    const BaseTable& bases = *locations;
    for (uint32_t g = 0; g < n; g += 4) {
        alignas(16) float angle[3][4] = {};
        for (uint32_t k = 0; k < 4 && g + k < n; ++k) {
            // An item has the rotation order at byte 0, the byte offsets of two constants at 4 and
            // 6, the output location at 8 and the angle locations at 10, 12 and 14. A group's
            // angles are all read before its first result is stored, but later groups see that
            // result.
            const uint8_t* item = items + 16 * (g + k);
            for (uint32_t c = 0; c < 3; ++c)
                angle[c][k] = LoadFloat(ResolveLocation(&bases, LoadLe16(item + 10 + 2 * c)));
        }
        alignas(16) float s[3][4], co[3][4];
        for (uint32_t c = 0; c < 3; ++c) {
            Vec4 vs, vc;
            // 0.008726646 is π/360: degrees to radians, and halved because a quaternion takes half
            // the angle. 90 becomes 0.7854, whose sine and cosine are both about 0.7071.
            Vec4_SinCos(Vec4_Mul(Vec4_Load(angle[c]), Vec4_Splat(0.008726646f)), &vs, &vc);
            Vec4_Store(vs, s[c]);
            Vec4_Store(vc, co[c]);
        }
        for (uint32_t k = 0; k < 4 && g + k < n; ++k) {
            const uint8_t* item = items + 16 * (g + k);
            const float qx[4] = {s[0][k], 0, 0, co[0][k]}, qy[4] = {0, s[1][k], 0, co[1][k]},
                        qz[4] = {0, 0, s[2][k], co[2][k]};
            static const float kIdentity[4] = {0, 0, 0, 1};
            // The rows are the six orders of the three axes. The product runs from left to right,
            // so by the usual q·v·q* rule the last factor turns a vector first.
            const float* order[6][3] = {{qy, qx, qz}, {qx, qy, qz}, {qz, qx, qy},
                                        {qx, qz, qy}, {qz, qy, qx}, {qy, qz, qx}};
            const uint32_t o = LoadLe16(item);
            float e[4], t[4], p[4], q[4], r[4];
            // An order of 6 or more gives no rotation, which leaves p ⊗ q as the result.
            if (o < 6) {
                CorvelAnim_QuatMul(order[o][0], order[o][1], t);
                CorvelAnim_QuatMul(t, order[o][2], e);
            } else {
                std::memcpy(e, kIdentity, sizeof(e));
            }
            Load4(constants + LoadLe16(item + 4), p);
            Load4(constants + LoadLe16(item + 6), q);
            CorvelAnim_QuatMul(p, e, t);
            CorvelAnim_QuatMul(t, q, r);
            Store4(ResolveLocation(&bases, LoadLe16(item + 8)), r);
        }
    }
}

void CorvelAnim_OpFlip(const uint16_t* operands, const BaseTable* bases, bool floats) {
    // For floats the whole word is the pair count. For joints the high byte counts those flipped
    // in place and the low byte the swapped pairs. Operand 4 is read for joints only, as floats
    // have their valid bits in operand 3.
    const uint32_t word = Operand(operands, 0);
    if (floats) {
        CorvelAnim_FlipFloats(word, ResolveL16(bases, operands, 1), ResolveL16(bases, operands, 2),
                              ResolveL16(bases, operands, 3));
        return;
    }
    CorvelAnim_Flip(word >> 8, word & 0xFF, ResolveL16(bases, operands, 1), ResolveL16(bases, operands, 2),
                    ResolveL16(bases, operands, 3), ResolveL16(bases, operands, 4));
}

void CorvelAnim_OpDecompressEulerToQuat(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* header = ResolveL16(bases, operands, 1);
    // The angles are read from the same joint buffer that receives the quaternions, so they must
    // be in it before this operation runs.
    CorvelAnim_EulerToQuat(Operand(operands, 0), ResolveL16(bases, operands, 2),
                           HeaderPointer(header, kHeaderJointBuffer));
}
