// One tile of a draw: primitives in submission order, pixels in 2x2 quads (so the pixel stage
// sees its quad's varyings for derivatives), then the depth, stencil and blend stages.
#include "shim/d3d11/detail/raster_internal.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace d3d11::detail {
namespace {

constexpr int64_t kSubPixel = 256;

// Compare as a table over the four outcomes (less, equal, greater, unordered), bit n for
// outcome n, so the per-pixel depth test needs no branch on the function.
unsigned CompareTable(D3D11_COMPARISON_FUNC func);
inline bool CompareWith(unsigned table, float a, float b) {
    const unsigned outcome = static_cast<unsigned>(a == b) + 2u * static_cast<unsigned>(a > b) +
                             3u * static_cast<unsigned>(std::isunordered(a, b));
    return ((table >> outcome) & 1u) != 0;
}

bool Compare(D3D11_COMPARISON_FUNC func, float a, float b) {
    return ComparisonPasses(func, a, b);
}

unsigned CompareTable(D3D11_COMPARISON_FUNC func) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {nan, 0.0f}};
    unsigned table = 0;
    for (unsigned i = 0; i < 4; ++i)
        table |= static_cast<unsigned>(Compare(func, cases[i][0], cases[i][1])) << i;
    return table;
}

uint8_t StencilOp(D3D11_STENCIL_OP op, uint8_t value, uint8_t ref) {
    switch (op) {
    case D3D11_STENCIL_OP_ZERO:
        return 0;
    case D3D11_STENCIL_OP_REPLACE:
        return ref;
    case D3D11_STENCIL_OP_INCR_SAT:
        return value == 0xFF ? value : static_cast<uint8_t>(value + 1);
    case D3D11_STENCIL_OP_DECR_SAT:
        return value == 0 ? value : static_cast<uint8_t>(value - 1);
    case D3D11_STENCIL_OP_INVERT:
        return static_cast<uint8_t>(~value);
    case D3D11_STENCIL_OP_INCR:
        return static_cast<uint8_t>(value + 1);
    case D3D11_STENCIL_OP_DECR:
        return static_cast<uint8_t>(value - 1);
    default:
        return value;
    }
}

// Depths compare in the format's own units, as the hardware compares them: steps of 2^24 - 1
// or 2^16 - 1 for UNORM depth (exact in a float), the value itself for float depth.
// Rounds a depth in 0..1 scaled to `steps` to the nearest step (halves up).
uint32_t DepthSteps(float z, double steps) {
    return static_cast<uint32_t>(static_cast<double>(z) * steps + 0.5);
}

// std::lround (halves away from zero) without the library call, for the depths' small range.
float RoundHalfAway(double value) {
    if (!(value >= 0.0 && value < 1.0e15)) return static_cast<float>(std::lround(value));
    int64_t whole = static_cast<int64_t>(value);
    if (value - static_cast<double>(whole) >= 0.5) ++whole; // exact: both are below 2^53
    return static_cast<float>(whole);
}

float DepthKey(DXGI_FORMAT format, float z) {
    switch (format) {
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
        return RoundHalfAway(static_cast<double>(z) * 16777215.0);
    case DXGI_FORMAT_D16_UNORM:
        return RoundHalfAway(static_cast<double>(z) * 65535.0);
    default:
        return z;
    }
}

float Factor(D3D11_BLEND blend, int c, const float* src, const float* src1, const float* dst,
             const float* constant) {
    switch (blend) {
    case D3D11_BLEND_ZERO:
        return 0.0f;
    case D3D11_BLEND_ONE:
        return 1.0f;
    case D3D11_BLEND_SRC_COLOR:
        return src[c];
    case D3D11_BLEND_INV_SRC_COLOR:
        return 1.0f - src[c];
    case D3D11_BLEND_SRC_ALPHA:
        return src[3];
    case D3D11_BLEND_INV_SRC_ALPHA:
        return 1.0f - src[3];
    case D3D11_BLEND_DEST_ALPHA:
        return dst[3];
    case D3D11_BLEND_INV_DEST_ALPHA:
        return 1.0f - dst[3];
    case D3D11_BLEND_DEST_COLOR:
        return dst[c];
    case D3D11_BLEND_INV_DEST_COLOR:
        return 1.0f - dst[c];
    case D3D11_BLEND_SRC_ALPHA_SAT:
        return c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
    case D3D11_BLEND_BLEND_FACTOR:
        return constant[c];
    case D3D11_BLEND_INV_BLEND_FACTOR:
        return 1.0f - constant[c];
    case D3D11_BLEND_SRC1_COLOR:
        return src1[c];
    case D3D11_BLEND_INV_SRC1_COLOR:
        return 1.0f - src1[c];
    case D3D11_BLEND_SRC1_ALPHA:
        return src1[3];
    case D3D11_BLEND_INV_SRC1_ALPHA:
        return 1.0f - src1[3];
    default:
        return 0.0f;
    }
}

float Combine(D3D11_BLEND_OP op, float s, float d, float fs, float fd) {
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT:
        return s * fs - d * fd;
    case D3D11_BLEND_OP_REV_SUBTRACT:
        return d * fd - s * fs;
    case D3D11_BLEND_OP_MIN:
        return std::min(s, d);
    case D3D11_BLEND_OP_MAX:
        return std::max(s, d);
    default:
        return s * fs + d * fd;
    }
}

void ClampFor(NumberType type, float* rgba) {
    const float low = type == NumberType::kSnorm ? -1.0f : 0.0f;
    if (type != NumberType::kUnorm && type != NumberType::kSrgb && type != NumberType::kSnorm) return;
    for (int c = 0; c < 4; ++c) rgba[c] = std::isnan(rgba[c]) ? 0.0f : std::clamp(rgba[c], low, 1.0f);
}

// 8-bit UNORM targets in RGBA or BGRA order skip the format table (the same values).
int ByteOrder(DXGI_FORMAT format) {
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM) return 0;
    if (format == DXGI_FORMAT_B8G8R8A8_UNORM) return 1;
    return -1;
}

void DecodeTarget(DXGI_FORMAT format, const uint8_t* element, float* rgba) {
    const int order = ByteOrder(format);
    if (order < 0) return void(DecodeColor(format, element, rgba));
    const float* table = Unorm8Values();
    for (int c = 0; c < 4; ++c) rgba[c] = table[element[c]];
    if (order == 1) std::swap(rgba[0], rgba[2]);
}

void EncodeTarget(DXGI_FORMAT format, const float* rgba, UINT mask, uint8_t* element) {
    const int order = ByteOrder(format);
    if (order < 0) return void(EncodeColorMasked(format, rgba, mask, element));
    for (int c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        const double v = std::isnan(rgba[c]) ? 0.0 : std::clamp<double>(rgba[c], 0.0, 1.0);
        element[order == 1 && c != 3 ? 2 - c : c] = static_cast<uint8_t>(v * 255.0 + 0.5);
    }
}

// The colour EncodeTarget writes to an 8-bit UNORM pixel, all four channels: clamped to 0..1
// (NaN to 0) and rounded in double; the four bytes as words in memory order.
inline __m128i UnormWords(int order, __m128 out) {
    out = _mm_min_ps(_mm_max_ps(out, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    if (order == 1) out = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128d scale = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
    const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(out), scale), half);
    const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(out, out)), scale), half);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

inline void StoreBytes(int order, __m128 out, uint8_t* element) {
    const __m128i words = UnormWords(order, out);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(element, &packed, 4);
}

// The "over" blend of a source colour into one 8-bit UNORM pixel (order 0 RGBA, 1 BGRA) whose
// bytes are `dstWords`, all four channels: the general path's arithmetic per lane. max(x, 0)
// answers 0 for NaN as the scalar clamp does, and +0 for -0 (no byte differs); i / 255.0f is
// the float the format table's i / 255.0 rounds to for every byte.
inline __m128 OverColour(int order, const float* source, __m128i dstWords) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 s = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source), zero), one);
    __m128 d = _mm_div_ps(_mm_cvtepi32_ps(dstWords), _mm_set1_ps(255.0f));
    if (order == 1) d = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128 alpha = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 inverse = _mm_sub_ps(one, alpha);
    // Lanes 0-2: source alpha and its inverse; lane 3: one and zero.
    const __m128 lastLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 fs = _mm_or_ps(_mm_andnot_ps(lastLane, alpha), _mm_and_ps(lastLane, one));
    const __m128 fd = _mm_andnot_ps(lastLane, inverse);
    return _mm_add_ps(_mm_mul_ps(s, fs), _mm_mul_ps(d, fd));
}

// The encoding runs in double as EncodeTarget does.
inline void BlendOver(int order, const float* source, uint8_t* element) {
    uint32_t packedDst;
    std::memcpy(&packedDst, element, 4);
    const __m128i zeroBytes = _mm_setzero_si128();
    const __m128i dstWords = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(packedDst)), zeroBytes), zeroBytes);
    StoreBytes(order, OverColour(order, source, dstWords), element);
}

// A whole 2x2 quad of 8-bit UNORM pixels, two in each of two rows: read as one register, and
// the four pixels' words (StoreBytes's) written back.
inline __m128i LoadQuad(const uint8_t* row, size_t pitch) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + pitch)));
}
inline void StoreQuad(__m128i bytes, uint8_t* row, size_t pitch) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + pitch), _mm_srli_si128(bytes, 8));
}
inline void StoreQuadWords(const __m128i words[4], uint8_t* row, size_t pitch) {
    StoreQuad(_mm_packus_epi16(_mm_packs_epi32(words[0], words[1]), _mm_packs_epi32(words[2], words[3])), row,
              pitch);
}

} // namespace

void BlendOverQuadSse2(int order, const float (*source)[4], uint8_t* row, size_t pitch) {
    const __m128i zeroBytes = _mm_setzero_si128();
    const __m128i dst = LoadQuad(row, pitch);
    const __m128i top = _mm_unpacklo_epi8(dst, zeroBytes), bottom = _mm_unpackhi_epi8(dst, zeroBytes);
    const __m128i dstWords[4] = {_mm_unpacklo_epi16(top, zeroBytes), _mm_unpackhi_epi16(top, zeroBytes),
                                 _mm_unpacklo_epi16(bottom, zeroBytes),
                                 _mm_unpackhi_epi16(bottom, zeroBytes)};
    __m128i words[4];
    for (int q = 0; q < 4; ++q) words[q] = UnormWords(order, OverColour(order, source[q], dstWords[q]));
    StoreQuadWords(words, row, pitch);
}

// Two pixels a register, each 128-bit half doing what the SSE2 form does for its pixel (the same
// operations per lane, no fused multiply-add).
__attribute__((target("avx2"))) void BlendOverQuadAvx2(int order, const float (*source)[4], uint8_t* row,
                                                       size_t pitch) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), byteMax = _mm256_set1_ps(255.0f);
    const __m256 lastLane = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1));
    const __m256d scale = _mm256_set1_pd(255.0), half = _mm256_set1_pd(0.5);
    const __m128i dst = LoadQuad(row, pitch);
    __m128i words[4];
    for (int pair = 0; pair < 2; ++pair) {
        const __m256i dstWords = _mm256_cvtepu8_epi32(pair == 0 ? dst : _mm_srli_si128(dst, 8));
        __m256 d = _mm256_div_ps(_mm256_cvtepi32_ps(dstWords), byteMax);
        if (order == 1) d = _mm256_permute_ps(d, _MM_SHUFFLE(3, 0, 1, 2));
        const __m256 s = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(source[2 * pair]), zero), one);
        const __m256 alpha = _mm256_permute_ps(s, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 inverse = _mm256_sub_ps(one, alpha);
        const __m256 fs = _mm256_or_ps(_mm256_andnot_ps(lastLane, alpha), _mm256_and_ps(lastLane, one));
        const __m256 fd = _mm256_andnot_ps(lastLane, inverse);
        __m256 out = _mm256_add_ps(_mm256_mul_ps(s, fs), _mm256_mul_ps(d, fd));
        out = _mm256_min_ps(_mm256_max_ps(out, zero), one);
        if (order == 1) out = _mm256_permute_ps(out, _MM_SHUFFLE(3, 0, 1, 2));
        const __m256d first =
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(out)), scale), half);
        const __m256d second =
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(out, 1)), scale), half);
        words[2 * pair] = _mm256_cvttpd_epi32(first);
        words[2 * pair + 1] = _mm256_cvttpd_epi32(second);
    }
    StoreQuadWords(words, row, pitch);
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

namespace {

// The 24-bit depth words of a quad's four depths (each within 0..1, rounded as DepthSteps
// rounds them: the product and the half are exact in double), written beside the stencil bytes.
inline __m128i DepthSteps24(__m128 z) {
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z), scale), half));
    const __m128i high =
        _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), scale), half));
    return _mm_and_si128(_mm_unpacklo_epi64(low, high), _mm_set1_epi32(0xFFFFFF));
}
inline void WriteQuadSteps24(__m128i steps, uint8_t* row, size_t pitch) {
    const __m128i stencil =
        _mm_and_si128(LoadQuad(row, pitch), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    StoreQuad(_mm_or_si128(stencil, steps), row, pitch);
}

void WriteTarget(const DrawSetup& setup, const OmTarget& target, const Float4& source, const Float4& source1,
                 UINT x, UINT y) {
    const UINT mask = target.blend.RenderTargetWriteMask & 0xF;
    if (mask == 0) return;
    uint8_t* element = target.base + y * target.rowPitch + static_cast<size_t>(x) * target.bytes;
    float src[4];
    std::memcpy(src, source.v, sizeof(src));
    const bool integer = target.type == NumberType::kUint || target.type == NumberType::kSint;
    if (target.over) {
        // The common "over" blend into 8-bit UNORM, the general path's arithmetic without its
        // per-channel dispatch.
        const float* table = Unorm8Values();
        const int order = ByteOrder(target.format);
        if (mask == 0xF) return BlendOver(order, src, element);
        ClampFor(target.type, src);
        float dst[4];
        for (int c = 0; c < 4; ++c) dst[c] = table[element[c]];
        if (order == 1) std::swap(dst[0], dst[2]);
        const float inverse = 1.0f - src[3];
        float out[4];
        for (int c = 0; c < 3; ++c) out[c] = src[c] * src[3] + dst[c] * inverse;
        out[3] = src[3] * 1.0f + dst[3] * 0.0f;
        for (int c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const double v = std::isnan(out[c]) ? 0.0 : std::clamp<double>(out[c], 0.0, 1.0);
            element[order == 1 && c != 3 ? 2 - c : c] = static_cast<uint8_t>(v * 255.0 + 0.5);
        }
        return;
    }
    if (target.pure && mask == 0xF && !target.blend.BlendEnable) {
        // Neighbouring pixels mostly write one colour (a facet's normal, a target the stage leaves
        // at zero): the last colour's encoding, kept per thread and target, is copied again.
        struct Last {
            DXGI_FORMAT format;
            uint32_t bits[4];
            uint8_t bytes[16];
        };
        static thread_local Last last[8] = {};
        Last& kept = last[&target - setup.targets];
        uint32_t bits[4];
        std::memcpy(bits, src, sizeof bits);
        if (kept.format == target.format && std::memcmp(bits, kept.bits, sizeof bits) == 0) {
            std::memcpy(element, kept.bytes, target.bytes);
            return;
        }
        EncodeTarget(target.format, src, mask, element);
        kept.format = target.format;
        std::memcpy(kept.bits, bits, sizeof bits);
        std::memcpy(kept.bytes, element, target.bytes);
        return;
    }
    if (target.blend.BlendEnable && !integer) {
        float src1[4];
        std::memcpy(src1, source1.v, sizeof(src1));
        float constant[4];
        std::memcpy(constant, setup.blendFactor, sizeof(constant));
        ClampFor(target.type, src);
        ClampFor(target.type, src1);
        ClampFor(target.type, constant);
        float dst[4];
        DecodeTarget(target.format, element, dst);
        float out[4];
        const D3D11_RENDER_TARGET_BLEND_DESC& b = target.blend;
        for (int c = 0; c < 3; ++c)
            out[c] = Combine(b.BlendOp, src[c], dst[c], Factor(b.SrcBlend, c, src, src1, dst, constant),
                             Factor(b.DestBlend, c, src, src1, dst, constant));
        out[3] = Combine(b.BlendOpAlpha, src[3], dst[3], Factor(b.SrcBlendAlpha, 3, src, src1, dst, constant),
                         Factor(b.DestBlendAlpha, 3, src, src1, dst, constant));
        std::memcpy(src, out, sizeof(src));
    }
    EncodeTarget(target.format, src, mask, element);
}

// The stored depth in DepthKey's units, and the stencil.
void ReadDepth(const DrawSetup& setup, const uint8_t* element, float* stored, uint8_t* stencil) {
    switch (setup.depthFormat) {
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
        *stored =
            static_cast<float>(static_cast<uint32_t>(element[0]) | static_cast<uint32_t>(element[1]) << 8 |
                               static_cast<uint32_t>(element[2]) << 16);
        *stencil = element[3];
        return;
    case DXGI_FORMAT_D16_UNORM:
        *stored =
            static_cast<float>(static_cast<uint32_t>(element[0]) | static_cast<uint32_t>(element[1]) << 8);
        *stencil = 0;
        return;
    case DXGI_FORMAT_D32_FLOAT:
        std::memcpy(stored, element, 4);
        *stencil = 0;
        return;
    default:
        DecodeDepthStencil(setup.depthFormat, element, stored, stencil);
    }
}

void WriteDepth(const DrawSetup& setup, float z, uint8_t* element) {
    if (setup.depthFormat == DXGI_FORMAT_D24_UNORM_S8_UINT && setup.depthBytes == 4) {
        // One word, the stencil byte kept: the next quad's 8-byte depth load then forwards from
        // this store instead of waiting for three byte stores.
        uint32_t stored;
        std::memcpy(&stored, element, 4);
        stored = (stored & 0xFF000000u) | (DepthSteps(z, 16777215.0) & 0xFFFFFFu);
        std::memcpy(element, &stored, 4);
    } else if (setup.depthFormat == DXGI_FORMAT_D24_UNORM_S8_UINT) {
        const uint32_t word = DepthSteps(z, 16777215.0);
        element[0] = static_cast<uint8_t>(word);
        element[1] = static_cast<uint8_t>(word >> 8);
        element[2] = static_cast<uint8_t>(word >> 16);
    } else if (setup.depthFormat == DXGI_FORMAT_D16_UNORM) {
        const uint32_t word = DepthSteps(z, 65535.0);
        element[0] = static_cast<uint8_t>(word);
        element[1] = static_cast<uint8_t>(word >> 8);
    } else if (setup.depthFormat == DXGI_FORMAT_D32_FLOAT) {
        std::memcpy(element, &z, 4);
    } else {
        EncodeDepthStencil(setup.depthFormat, true, z, false, 0, element);
    }
}

struct Quad {
    bool covered[4];
    // Screen-space barycentrics, corner by corner: bary[i][q] is corner i's weight at pixel q, so
    // the four pixels' weights of a corner load as one register.
    alignas(16) float bary[3][4];
    // The four pixels' depths (QuadDepths) when the early test of a whole quad left them here.
    alignas(16) float depths[4];
    bool depthsKnown = false;
    // ... and their 24-bit steps (DepthSteps24) when those depths lie within 0..1.
    alignas(16) uint32_t steps[4];
    bool stepsKnown = false;
    Float4 varyings[4][kMaxVaryings];
};

// The four depths of a quad as ShadePixel computes them, per lane: the same products and sums in
// the same order, NaN to the minimum, std::clamp's choices (which keep -0).
// A whole quad's 24-bit depths: the steps its early test kept, else those of z.
inline void WriteWholeQuadDepth(const DrawSetup& setup, const Quad& quad, __m128 z, int64_t qx, int64_t qy) {
    const __m128i steps =
        quad.stepsKnown ? _mm_load_si128(reinterpret_cast<const __m128i*>(quad.steps)) : DepthSteps24(z);
    WriteQuadSteps24(
        steps, setup.depthBase + static_cast<size_t>(qy) * setup.depthPitch + static_cast<size_t>(qx) * 4,
        setup.depthPitch);
}

// The quad's four 1/w (SV_Position.w) as ShadePixel computes them, one division for all, 0
// where the interpolated 1/w is 0.
inline __m128 QuadW(const Primitive& prim, const Quad& quad) {
    const __m128 b0 = _mm_load_ps(quad.bary[0]);
    const __m128 b1 = _mm_load_ps(quad.bary[1]);
    const __m128 b2 = _mm_load_ps(quad.bary[2]);
    __m128 w =
        _mm_add_ps(_mm_mul_ps(b0, _mm_set1_ps(prim.invW[0])), _mm_mul_ps(b1, _mm_set1_ps(prim.invW[1])));
    w = _mm_add_ps(w, _mm_mul_ps(b2, _mm_set1_ps(prim.invW[2])));
    const __m128 zeroW = _mm_cmpeq_ps(w, _mm_setzero_ps());
    return _mm_andnot_ps(zeroW, _mm_div_ps(_mm_set1_ps(1.0f), w));
}

// A whole quad's four SV_Position values, one a row: pixel centres (float(x) + 0.5f), depths, w.
inline void WholeQuadPositions(int64_t qx, int64_t qy, __m128 z, __m128 w, __m128 rows[4]) {
    const float x0 = static_cast<float>(static_cast<UINT>(qx)),
                x1 = static_cast<float>(static_cast<UINT>(qx + 1));
    const float y0 = static_cast<float>(static_cast<UINT>(qy)),
                y1 = static_cast<float>(static_cast<UINT>(qy + 1));
    const __m128 half = _mm_set1_ps(0.5f);
    rows[0] = _mm_add_ps(_mm_setr_ps(x0, x1, x0, x1), half);
    rows[1] = _mm_add_ps(_mm_setr_ps(y0, y0, y1, y1), half);
    rows[2] = z;
    rows[3] = w;
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
}

inline __m128 QuadDepths(const DrawSetup& setup, const Primitive& prim, const Quad& quad) {
    const __m128 b0 = _mm_load_ps(quad.bary[0]);
    const __m128 b1 = _mm_load_ps(quad.bary[1]);
    const __m128 b2 = _mm_load_ps(quad.bary[2]);
    __m128 z = _mm_add_ps(_mm_mul_ps(b0, _mm_set1_ps(prim.z[0])), _mm_mul_ps(b1, _mm_set1_ps(prim.z[1])));
    z = _mm_add_ps(_mm_add_ps(z, _mm_mul_ps(b2, _mm_set1_ps(prim.z[2]))), _mm_set1_ps(prim.depthBias));
    const __m128 low = _mm_set1_ps(setup.minDepth), high = _mm_set1_ps(setup.maxDepth);
    const __m128 nan = _mm_cmpunord_ps(z, z);
    z = _mm_or_ps(_mm_andnot_ps(nan, z), _mm_and_ps(nan, low));
    const __m128 below = _mm_cmplt_ps(z, low), above = _mm_andnot_ps(below, _mm_cmplt_ps(high, z));
    z = _mm_or_ps(_mm_and_ps(below, low), _mm_andnot_ps(below, z));
    return _mm_or_ps(_mm_and_ps(above, high), _mm_andnot_ps(above, z));
}

// `tested`: the early depth test already passed for this pixel (triangles test whole quads first).
void ShadePixel(const DrawSetup& setup, const Primitive& prim, const Quad& quad, UINT q, UINT x, UINT y,
                bool tested) {
    const float b[3] = {quad.bary[0][q], quad.bary[1][q], quad.bary[2][q]};
    float z = b[0] * prim.z[0] + b[1] * prim.z[1] + b[2] * prim.z[2] + prim.depthBias;
    float invW = b[0] * prim.invW[0] + b[1] * prim.invW[1] + b[2] * prim.invW[2];
    if (prim.kind == PrimKind::kPoint) {
        z = prim.z[0] + prim.depthBias;
        invW = prim.invW[0];
    }
    if (std::isnan(z)) z = setup.minDepth;
    z = std::clamp(z, setup.minDepth, setup.maxDepth);

    if (setup.earlyDepth && !tested) {
        // A pixel the depth test will refuse need not be shaded (nothing it does is seen).
        const uint8_t* element =
            setup.depthBase + y * setup.depthPitch + static_cast<size_t>(x) * setup.depthBytes;
        float stored;
        uint8_t stencil;
        ReadDepth(setup, element, &stored, &stencil);
        if (!Compare(setup.depthStencil.DepthFunc, DepthKey(setup.depthFormat, z), stored)) return;
    }
    PixelStageOutput out;
    if (setup.pixel != nullptr) {
        // Every field set by hand: brace-initialising both structures per pixel costs more than
        // the rest of the hand-over.
        const __m128 zero = _mm_setzero_ps();
        _mm_storeu_ps(out.targets[0].v, zero);
        _mm_storeu_ps(out.targets[1].v, zero);
        _mm_storeu_ps(out.targets[2].v, zero);
        _mm_storeu_ps(out.targets[3].v, zero);
        _mm_storeu_ps(out.targets[4].v, zero);
        _mm_storeu_ps(out.targets[5].v, zero);
        _mm_storeu_ps(out.targets[6].v, zero);
        _mm_storeu_ps(out.targets[7].v, zero);
        PixelStageInput in;
        in.varyings = quad.varyings[q];
        in.varyingCount = setup.varyingCount;
        in.position[0] = static_cast<float>(x) + 0.5f;
        in.position[1] = static_cast<float>(y) + 0.5f;
        in.position[2] = z;
        in.position[3] = invW != 0.0f ? 1.0f / invW : 0.0f;
        in.frontFace = prim.front;
        in.primitiveId = prim.primitiveId;
        for (int i = 0; i < 4; ++i) in.quad[i] = quad.varyings[i];
        in.quadIndex = q;
        in.bound = setup.bound;
        out.depth = z;
        if (!setup.pixel(in, out)) return;
        if (setup.writesDepth)
            z = std::isnan(out.depth) ? setup.minDepth
                                      : std::clamp(out.depth, setup.minDepth, setup.maxDepth);
    }
    if ((setup.sampleMask & 1) == 0) return;

    if (tested) {
        // Early depth means no stencil and no depth output: the test passed already and nothing
        // since has touched this pixel's depth.
        if (setup.depthStencil.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL && setup.depthWritable)
            WriteDepth(setup, z,
                       setup.depthBase + y * setup.depthPitch + static_cast<size_t>(x) * setup.depthBytes);
    } else if (setup.depthBase != nullptr) {
        uint8_t* element = setup.depthBase + y * setup.depthPitch + static_cast<size_t>(x) * setup.depthBytes;
        const D3D11_DEPTH_STENCIL_DESC& ds = setup.depthStencil;
        float stored;
        uint8_t stencil;
        ReadDepth(setup, element, &stored, &stencil);
        bool stencilPass = true;
        const bool useStencil = ds.StencilEnable && setup.hasStencil;
        const D3D11_DEPTH_STENCILOP_DESC& face = prim.front ? ds.FrontFace : ds.BackFace;
        const uint8_t ref = static_cast<uint8_t>(setup.stencilRef);
        if (useStencil)
            stencilPass = Compare(face.StencilFunc, static_cast<float>(ref & ds.StencilReadMask),
                                  static_cast<float>(stencil & ds.StencilReadMask));
        const float quantised = DepthKey(setup.depthFormat, z);
        const bool depthPass = !ds.DepthEnable || Compare(ds.DepthFunc, quantised, stored);
        if (useStencil && setup.stencilWritable) {
            const D3D11_STENCIL_OP op = !stencilPass
                                            ? face.StencilFailOp
                                            : (!depthPass ? face.StencilDepthFailOp : face.StencilPassOp);
            const uint8_t result = StencilOp(op, stencil, ref);
            const uint8_t written =
                static_cast<uint8_t>((stencil & ~ds.StencilWriteMask) | (result & ds.StencilWriteMask));
            if (written != stencil)
                EncodeDepthStencil(setup.depthFormat, false, 0.0f, true, written, element);
        }
        if (!stencilPass || !depthPass) return;
        if (ds.DepthEnable && ds.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL && setup.depthWritable)
            WriteDepth(setup, z, element);
    }
    if (setup.pixel == nullptr) return;
    for (UINT i = 0; i < setup.targetCount; ++i)
        if (setup.targets[i].base != nullptr)
            WriteTarget(setup, setup.targets[i], out.targets[i], out.targets[1], x, y);
}

// ShadePixel for the covered pixels of a triangle's quad that passed the early depth test, with
// the hand-over to the pixel stage (`in`) filled once for the triangle. With one 8-bit target "over"-blended
// whole, the pixels' colours are kept and blended after the four calls, a full quad at once (the
// early test rules out UAVs, and the hazard rule keeps the target and a writable depth view
// away from the stages, so no call can see the difference).
void ShadeTestedQuad(const DrawSetup& setup, const Primitive& prim, const Quad& quad, PixelStageInput& in,
                     int64_t qx, int64_t qy) {
    const bool writeDepth = setup.quadDepthWrite;
    const bool written = (setup.sampleMask & 1) != 0;
    const DrawSetup::QuadWrites writes = setup.quadWrites;
    const int order = setup.quadOrder;
    // The four depths and w as ShadePixel computes them, per lane (one division for w), and the
    // pixel centres (float(x) + 0.5f): for a whole quad each pixel's SV_Position is a row of the
    // transpose, for a part of one the covered pixels' are put together one by one.
    alignas(16) float positions[4][4], depths[4];
    const __m128 z = quad.depthsKnown ? _mm_load_ps(quad.depths) : QuadDepths(setup, prim, quad);
    _mm_store_ps(depths, z);
    {
        const __m128 w = QuadW(prim, quad);
        if (quad.covered[0] && quad.covered[1] && quad.covered[2] && quad.covered[3]) {
            __m128 rows[4];
            WholeQuadPositions(qx, qy, z, w, rows);
            for (int q = 0; q < 4; ++q) _mm_store_ps(positions[q], rows[q]);
        } else {
            alignas(16) float ws[4];
            _mm_store_ps(ws, w);
            for (int q = 0; q < 4; ++q) {
                if (!quad.covered[q]) continue;
                positions[q][0] = static_cast<float>(static_cast<UINT>(qx + (q & 1))) + 0.5f;
                positions[q][1] = static_cast<float>(static_cast<UINT>(qy + (q >> 1))) + 0.5f;
                positions[q][2] = depths[q];
                positions[q][3] = ws[q];
            }
        }
    }
    const OmTarget& first = setup.targets[0];
    alignas(16) float colours[4][4];
    unsigned shaded = 0; // pixels whose colour waits in `colours`
    PixelStageOutput out;
    // Only the outputs the merger reads start at zero: one target for the quad-wide writes.
    const bool oneTarget = writes != DrawSetup::QuadWrites::kGeneral;
    for (UINT q = 0; q < 4; ++q) {
        if (!quad.covered[q]) continue;
        const __m128 zero = _mm_setzero_ps();
        _mm_storeu_ps(out.targets[0].v, zero);
        if (!oneTarget)
            for (int i = 1; i < 8; ++i) _mm_storeu_ps(out.targets[i].v, zero);
        in.varyings = quad.varyings[q];
        std::memcpy(in.position, positions[q], sizeof(in.position));
        in.quadIndex = q;
        out.depth = depths[q];
        if (!setup.pixel(in, out) || !written) continue;
        if (writes == DrawSetup::QuadWrites::kOver) {
            _mm_store_ps(colours[q], _mm_loadu_ps(out.targets[0].v));
            shaded |= 1u << q;
            continue;
        }
        // Early depth means no stencil and no depth output: the test passed already and nothing
        // since has touched this pixel's depth.
        const UINT x = static_cast<UINT>(qx + (q & 1)), y = static_cast<UINT>(qy + (q >> 1));
        if (writeDepth)
            WriteDepth(setup, depths[q],
                       setup.depthBase + y * setup.depthPitch + static_cast<size_t>(x) * setup.depthBytes);
        if (writes == DrawSetup::QuadWrites::kPlain) {
            StoreBytes(order, _mm_loadu_ps(out.targets[0].v),
                       first.base + y * first.rowPitch + static_cast<size_t>(x) * 4);
            continue;
        }
        for (UINT i = 0; i < setup.targetCount; ++i)
            if (setup.targets[i].base != nullptr)
                WriteTarget(setup, setup.targets[i], out.targets[i], out.targets[1], x, y);
    }
    if (shaded == 0) return;
    if (shaded == 0xF && (!writeDepth || setup.quadDepth24)) {
        if (writeDepth) WriteWholeQuadDepth(setup, quad, z, qx, qy);
        uint8_t* row = first.base + static_cast<size_t>(qy) * first.rowPitch + static_cast<size_t>(qx) * 4;
        if (setup.quadAvx2)
            BlendOverQuadAvx2(order, colours, row, first.rowPitch);
        else
            BlendOverQuadSse2(order, colours, row, first.rowPitch);
        return;
    }
    for (UINT q = 0; q < 4; ++q) {
        if ((shaded & (1u << q)) == 0) continue;
        const UINT x = static_cast<UINT>(qx + (q & 1)), y = static_cast<UINT>(qy + (q >> 1));
        if (writeDepth)
            WriteDepth(setup, depths[q],
                       setup.depthBase + y * setup.depthPitch + static_cast<size_t>(x) * setup.depthBytes);
        BlendOver(order, colours[q], first.base + y * first.rowPitch + static_cast<size_t>(x) * 4);
    }
}

// ShadeTestedQuad for a whole quad when the draw "over"-blends or stores one 8-bit target whole
// (writing 24-bit depth, if any): the four calls with only the hand-over between them, then the
// quad's depths and colours written together. The same values as ShadeTestedQuad's.
void ShadeWholeQuad(const DrawSetup& setup, const Primitive& prim, const Quad& quad, PixelStageInput* in,
                    int64_t qx, int64_t qy) {
    const OmTarget& first = setup.targets[0];
    uint8_t* row = first.base + static_cast<size_t>(qy) * first.rowPitch + static_cast<size_t>(qx) * 4;
    const __m128 z = quad.depthsKnown ? _mm_load_ps(quad.depths) : QuadDepths(setup, prim, quad);
    {
        const __m128 w = QuadW(prim, quad);
        __m128 rows[4];
        WholeQuadPositions(qx, qy, z, w, rows);
        for (int q = 0; q < 4; ++q) _mm_storeu_ps(in[q].position, rows[q]);
    }
    PixelStageOutput out[4];
    alignas(16) float depths[4];
    _mm_store_ps(depths, z);
    for (UINT q = 0; q < 4; ++q) {
        _mm_storeu_ps(out[q].targets[0].v, _mm_setzero_ps());
        out[q].depth = depths[q];
    }
    unsigned shaded = 0;
    for (UINT q = 0; q < 4; ++q) shaded |= static_cast<unsigned>(setup.pixel(in[q], out[q])) << q;
    alignas(16) float colours[4][4];
    for (int q = 0; q < 4; ++q) _mm_store_ps(colours[q], _mm_loadu_ps(out[q].targets[0].v));
    const int order = setup.quadOrder;
    if (shaded == 0xF) {
        if (setup.quadDepthWrite) WriteWholeQuadDepth(setup, quad, z, qx, qy);
        if (setup.quadWrites == DrawSetup::QuadWrites::kPlain) {
            __m128i words[4];
            for (int q = 0; q < 4; ++q) words[q] = UnormWords(order, _mm_load_ps(colours[q]));
            StoreQuadWords(words, row, first.rowPitch);
        } else if (setup.quadAvx2) {
            BlendOverQuadAvx2(order, colours, row, first.rowPitch);
        } else {
            BlendOverQuadSse2(order, colours, row, first.rowPitch);
        }
        return;
    }
    for (UINT q = 0; q < 4; ++q) {
        if ((shaded & (1u << q)) == 0) continue;
        const UINT x = static_cast<UINT>(qx + (q & 1)), y = static_cast<UINT>(qy + (q >> 1));
        if (setup.quadDepthWrite)
            WriteDepth(setup, depths[q],
                       setup.depthBase + y * setup.depthPitch + static_cast<size_t>(x) * setup.depthBytes);
        uint8_t* element = first.base + y * first.rowPitch + static_cast<size_t>(x) * 4;
        if (setup.quadWrites == DrawSetup::QuadWrites::kPlain)
            StoreBytes(order, _mm_load_ps(colours[q]), element);
        else
            BlendOver(order, colours[q], element);
    }
}

// Perspective-correct varyings at screen barycentrics `b`.
void Interpolate(const DrawSetup& setup, const VertexStore& vertices, const Primitive& prim, const float* b,
                 Float4* out) {
    const UINT count = setup.varyingCount;
    if (count == 0) return;
    const int corners = prim.kind == PrimKind::kTriangle ? 3 : prim.kind == PrimKind::kLine ? 2 : 1;
    float weight[3] = {0.0f, 0.0f, 0.0f};
    float sum = 0.0f;
    for (int i = 0; i < corners; ++i) {
        weight[i] = b[i] * prim.invW[i];
        sum += weight[i];
    }
    if (corners == 1 || sum == 0.0f || !std::isfinite(sum)) {
        weight[0] = 1.0f;
        weight[1] = weight[2] = 0.0f;
        sum = 1.0f;
    }
    for (int i = 0; i < corners; ++i) weight[i] /= sum;
    for (UINT v = 0; v < count; ++v)
        for (int c = 0; c < 4; ++c) {
            float value = 0.0f;
            for (int i = 0; i < corners; ++i) value += weight[i] * vertices.At(prim.vertex[i])[4 + v * 4 + c];
            out[v].v[c] = value;
        }
}

// A triangle's corners for InterpolateQuad, once per triangle: each corner's 1/w and each
// channel of each varying at each corner, spread across the four lanes.
struct CornerLanes {
    __m128 invW[3];
    __m128 value[kMaxVaryings][4][3]; // varying, channel, corner

    void Fill(const DrawSetup& setup, const VertexStore& vertices, const Primitive& prim) {
        for (int i = 0; i < 3; ++i) {
            invW[i] = _mm_set1_ps(prim.invW[i]);
            const float* corner = vertices.At(prim.vertex[i]) + 4;
            for (UINT v = 0; v < setup.varyingCount; ++v)
                for (int c = 0; c < 4; ++c) value[v][c][i] = _mm_set1_ps(corner[v * 4 + c]);
        }
    }
};

// Interpolate for a triangle's whole quad: per pixel the same weights (the four pixels' in one
// register per corner, each lane the scalar products, sum and quotient), and each channel of a
// varying for the four pixels in one register, with the same products and sums in the same
// order (operands too, so even NaNs come out alike), then turned to the pixels' Float4s.
void InterpolateQuad(const DrawSetup& setup, const CornerLanes& corners, Quad& quad) {
    const UINT count = setup.varyingCount;
    if (count == 0) return;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 w0 = _mm_mul_ps(_mm_load_ps(quad.bary[0]), corners.invW[0]);
    const __m128 w1 = _mm_mul_ps(_mm_load_ps(quad.bary[1]), corners.invW[1]);
    const __m128 w2 = _mm_mul_ps(_mm_load_ps(quad.bary[2]), corners.invW[2]);
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(zero, w0), w1), w2);
    // A zero or non-finite sum takes the first corner alone (NaN fails the finite compare).
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), sum);
    const __m128 bad =
        _mm_or_ps(_mm_cmpeq_ps(sum, zero),
                  _mm_cmpnlt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity())));
    const auto pick = [&](__m128 fallback, __m128 value) {
        return _mm_or_ps(_mm_and_ps(bad, fallback), _mm_andnot_ps(bad, value));
    };
    sum = pick(one, sum);
    const __m128 weight0 = _mm_div_ps(pick(one, w0), sum);
    const __m128 weight1 = _mm_div_ps(pick(zero, w1), sum);
    const __m128 weight2 = _mm_div_ps(pick(zero, w2), sum);
    for (UINT v = 0; v < count; ++v) {
        __m128 channel[4];
        for (int c = 0; c < 4; ++c) {
            const __m128* at = corners.value[v][c];
            __m128 value = _mm_setzero_ps();
            value = _mm_add_ps(value, _mm_mul_ps(weight0, at[0]));
            value = _mm_add_ps(value, _mm_mul_ps(weight1, at[1]));
            value = _mm_add_ps(value, _mm_mul_ps(weight2, at[2]));
            channel[c] = value;
        }
        _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]);
        for (int q = 0; q < 4; ++q) _mm_storeu_ps(quad.varyings[q][v].v, channel[q]);
    }
}

// A triangle's edge functions E(x, y) = a x + b y + c in 1/256 pixel units, with the top-left
// rule folded in: a pixel is inside when every E(x, y) > limit.
struct Edges {
    int64_t a[3], b[3], c[3];
    int64_t limit[3]; // -1 for top and left edges (E >= 0 is in), 0 for the others (E > 0)
    float inverseArea;

    explicit Edges(const Primitive& p) {
        for (int i = 0; i < 3; ++i) {
            const int from = (i + 1) % 3, to = (i + 2) % 3;
            const int64_t dx = p.x[to] - p.x[from], dy = p.y[to] - p.y[from];
            a[i] = -dy;
            b[i] = dx;
            c[i] = dy * p.x[from] - dx * p.y[from];
            limit[i] = (dy < 0 || (dy == 0 && dx > 0)) ? -1 : 0;
        }
        inverseArea = p.area != 0 ? static_cast<float>(1.0 / static_cast<double>(p.area)) : 0.0f;
    }
};

// Lines: one pixel per column (x-major) or row, the pixel whose centre is nearest the line at the
// column's centre; the last pixel is left to the next segment.
void LineQuad(const Primitive& p, int64_t px, int64_t py, Quad& quad) {
    const double x0 = static_cast<double>(p.x[0]) / kSubPixel, y0 = static_cast<double>(p.y[0]) / kSubPixel;
    const double x1 = static_cast<double>(p.x[1]) / kSubPixel, y1 = static_cast<double>(p.y[1]) / kSubPixel;
    const bool xMajor = std::fabs(x1 - x0) >= std::fabs(y1 - y0);
    for (int q = 0; q < 4; ++q) {
        const double cx = static_cast<double>(px + (q & 1)) + 0.5;
        const double cy = static_cast<double>(py + (q >> 1)) + 0.5;
        double t;
        bool inside;
        if (xMajor) {
            t = (cx - x0) / (x1 - x0);
            const double lo = std::min(x0, x1), hi = std::max(x0, x1);
            const double atY = y0 + t * (y1 - y0);
            const bool inRun = x1 > x0 ? (cx >= lo && cx < hi) : (cx > lo && cx <= hi);
            inside = inRun && std::floor(atY) == cy - 0.5;
        } else {
            t = (cy - y0) / (y1 - y0);
            const double lo = std::min(y0, y1), hi = std::max(y0, y1);
            const double atX = x0 + t * (x1 - x0);
            const bool inRun = y1 > y0 ? (cy >= lo && cy < hi) : (cy > lo && cy <= hi);
            inside = inRun && std::floor(atX) == cx - 0.5;
        }
        quad.covered[q] = inside;
        quad.bary[0][q] = static_cast<float>(1.0 - t);
        quad.bary[1][q] = static_cast<float>(t);
        quad.bary[2][q] = 0.0f;
    }
}

void PointQuad(const Primitive& p, int64_t px, int64_t py, Quad& quad) {
    for (int q = 0; q < 4; ++q) {
        const int64_t x = px + (q & 1);
        const int64_t y = py + (q >> 1);
        quad.covered[q] = x >= p.minX && x < p.maxX && y >= p.minY && y < p.maxY;
        quad.bary[0][q] = 1.0f;
        quad.bary[1][q] = quad.bary[2][q] = 0.0f;
    }
}

// The quad's depths as ShadePixel computes them, tested against the stored depths: pixels the
// early test refuses leave the coverage before anything is interpolated or shaded.
bool EarlyDepthQuad(const DrawSetup& setup, const Primitive& p, Quad& quad, int64_t qx, int64_t qy) {
    const unsigned table = setup.depthTable;
    const bool d24 = setup.depthFormat == DXGI_FORMAT_D24_UNORM_S8_UINT && setup.depthBytes == 4;
    const bool d16 = setup.depthFormat == DXGI_FORMAT_D16_UNORM && setup.depthBytes == 2;
    const double steps = d24 ? 16777215.0 : d16 ? 65535.0 : 0.0;
    const uint32_t storedMask = d24 ? 0xFFFFFFu : 0xFFFFu;
    quad.depthsKnown = false;
    quad.stepsKnown = false;
    const unsigned less = (table & 1u) != 0 ? 0xFu : 0u, equal = (table & 2u) != 0 ? 0xFu : 0u,
                   greater = (table & 4u) != 0 ? 0xFu : 0u;
    uint32_t all;
    std::memcpy(&all, quad.covered, sizeof(all));
    if (setup.quadDepth24 && all == 0x01010101u) {
        // Depths within 0..1: the rounded step k = floor(d + 1/2) of d = z (2^24 - 1) is below,
        // at or above the stored s exactly when d < s - 1/2, s - 1/2 <= d < s + 1/2 or
        // d >= s + 1/2, so the steps the depth write stores compare as the test below does.
        const __m128 z = QuadDepths(setup, p, quad);
        _mm_store_ps(quad.depths, z);
        quad.depthsKnown = true;
        const __m128i steps24 = DepthSteps24(z);
        _mm_store_si128(reinterpret_cast<__m128i*>(quad.steps), steps24);
        quad.stepsKnown = true;
        const uint8_t* row =
            setup.depthBase + static_cast<size_t>(qy) * setup.depthPitch + static_cast<size_t>(qx) * 4;
        const __m128i stored = _mm_and_si128(LoadQuad(row, setup.depthPitch), _mm_set1_epi32(0xFFFFFF));
        const unsigned below =
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(stored, steps24))));
        const unsigned past =
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(steps24, stored))));
        const unsigned pass = (below & less) | (~(below | past) & 0xFu & equal) | (past & greater);
        const uint32_t bytes = (pass * 0x00204081u) & 0x01010101u;
        std::memcpy(quad.covered, &bytes, sizeof(quad.covered));
        return pass != 0;
    }
    if (d24 && quad.covered[0] && quad.covered[1] && quad.covered[2] && quad.covered[3]) {
        // A whole quad of 24-bit depth at once: per lane the scalar products, sums and clamp
        // below, kept for the shading.
        const __m128 z = QuadDepths(setup, p, quad);
        _mm_store_ps(quad.depths, z);
        quad.depthsKnown = true;
        const uint8_t* row =
            setup.depthBase + static_cast<size_t>(qy) * setup.depthPitch + static_cast<size_t>(qx) * 4;
        const __m128i words = _mm_and_si128(
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + setup.depthPitch))),
            _mm_set1_epi32(0xFFFFFF));
        const __m128d scale = _mm_set1_pd(steps), half = _mm_set1_pd(0.5);
        const __m128d scaled[2] = {_mm_mul_pd(_mm_cvtps_pd(z), scale),
                                   _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), scale)};
        const __m128d stored[2] = {_mm_cvtepi32_pd(words),
                                   _mm_cvtepi32_pd(_mm_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2)))};
        unsigned above = 0, beyond = 0; // d >= s - 1/2, d >= s + 1/2 (as below)
        for (int i = 0; i < 2; ++i) {
            above |=
                static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(scaled[i], _mm_sub_pd(stored[i], half))))
                << (2 * i);
            beyond |=
                static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(scaled[i], _mm_add_pd(stored[i], half))))
                << (2 * i);
        }
        // Per lane: less below both bounds, equal between them, greater past both (beyond
        // implies above; no depth here is NaN), each passing as the table says.
        const unsigned pass = (~above & less) | (above & ~beyond & equal) | (beyond & greater);
        // Bit q of the mask to byte q (the shifted copies do not overlap, so nothing carries).
        const uint32_t bytes = (pass * 0x00204081u) & 0x01010101u;
        static_assert(sizeof(quad.covered) == sizeof(bytes));
        std::memcpy(quad.covered, &bytes, sizeof(quad.covered));
        return pass != 0;
    }
    bool any = false;
    for (int q = 0; q < 4; ++q) {
        if (!quad.covered[q]) continue;
        const float b[3] = {quad.bary[0][q], quad.bary[1][q], quad.bary[2][q]};
        float z = b[0] * p.z[0] + b[1] * p.z[1] + b[2] * p.z[2] + p.depthBias;
        if (std::isnan(z)) z = setup.minDepth;
        z = std::clamp(z, setup.minDepth, setup.maxDepth);
        const size_t x = static_cast<size_t>(qx + (q & 1)), y = static_cast<size_t>(qy + (q >> 1));
        const uint8_t* element = setup.depthBase + y * setup.depthPitch + x * setup.depthBytes;
        if (steps != 0.0) {
            // UNORM depth: the rounded key against the stored integer s is less below s - 1/2,
            // equal up to s + 1/2 and greater from there (exact in double), so no rounding.
            uint32_t word = 0;
            if (d24) {
                std::memcpy(&word, element, 4);
            } else {
                uint16_t half;
                std::memcpy(&half, element, 2);
                word = half;
            }
            const double stored = static_cast<double>(word & storedMask);
            const double scaled = static_cast<double>(z) * steps;
            const unsigned outcome =
                static_cast<unsigned>(scaled >= stored - 0.5) + static_cast<unsigned>(scaled >= stored + 0.5);
            quad.covered[q] = ((table >> outcome) & 1u) != 0;
        } else {
            float stored;
            uint8_t stencil;
            ReadDepth(setup, element, &stored, &stencil);
            quad.covered[q] = CompareWith(table, DepthKey(setup.depthFormat, z), stored);
        }
        any = any || quad.covered[q];
    }
    return any;
}

// The greatest 24-bit depth stored in an 8 x 8 block (signed compares suffice below 2^24).
uint32_t BlockMaxDepth(const DrawSetup& setup, int64_t bx, int64_t by) {
    const __m128i mask = _mm_set1_epi32(0xFFFFFF);
    __m128i high = _mm_setzero_si128();
    const uint8_t* row =
        setup.depthBase + static_cast<size_t>(by) * setup.depthPitch + static_cast<size_t>(bx) * 4;
    for (int y = 0; y < 8; ++y, row += setup.depthPitch)
        for (int half = 0; half < 2; ++half) {
            const __m128i words =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + half * 16)), mask);
            const __m128i greater = _mm_cmpgt_epi32(words, high);
            high = _mm_or_si128(_mm_and_si128(greater, words), _mm_andnot_si128(greater, high));
        }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), high);
    return std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
}

// Depths small enough that the float sums cannot overflow (and read as NaN there).
inline bool DepthsBounded(const Primitive& p) {
    for (const float z : p.z)
        if (!(std::fabs(z) < 1.0e30f)) return false;
    return std::fabs(p.depthBias) < 1.0e30f;
}

// Whether the early test (LESS or LESS_EQUAL on 24-bit depth) refuses every pixel whose exact
// affine depth is at least `lowest` against a stored depth of at most `stored`: the margin, from
// the terms' magnitude, is well above the pixel sums' roundings.
inline bool BehindStored(const DrawSetup& setup, double lowest, double magnitude, double bias,
                         uint32_t stored) {
    const double margin = 16.0 * (magnitude + std::fabs(bias) + 1.0) / 16777216.0;
    double z = lowest - margin + bias;
    if (!std::isfinite(z)) return false;
    z = std::clamp(z, static_cast<double>(setup.minDepth), static_cast<double>(setup.maxDepth));
    // A pixel passes LESS below stored - 1/2 and LESS_EQUAL below stored + 1/2 (EarlyDepthQuad).
    const double limit = setup.depthStencil.DepthFunc == D3D11_COMPARISON_LESS
                             ? static_cast<double>(stored) - 0.5
                             : static_cast<double>(stored) + 0.5;
    return z * 16777215.0 >= limit;
}

// A triangle's depth as an affine function of its edge values, for BlockHidden: once per
// triangle, so a block costs three products for its bound instead of twelve at its corners.
struct DepthBound {
    bool usable = false;
    double weight[3] = {}; // inverse area x corner depth: the depth is the sum of edge value x weight
    double size[3] = {};   // |weight|
    double spanLow = 0.0;  // the least the depth changes from a block's first pixel to its others
    double spanSize = 0.0; // what the block's other pixels can add to the terms' magnitudes
    double bias = 0.0;

    DepthBound() = default;
    DepthBound(const Primitive& p, const Edges& edges, const int64_t step[3][2]) {
        // Depths far out of range could overflow the float sums (and read as NaN there): no bound.
        if (!DepthsBounded(p)) return;
        usable = true;
        const double inverseArea = edges.inverseArea;
        double dx = 0.0, dy = 0.0;
        spanSize = 0.0;
        for (int i = 0; i < 3; ++i) {
            weight[i] = inverseArea * static_cast<double>(p.z[i]);
            size[i] = std::fabs(weight[i]);
            dx += static_cast<double>(step[i][0] * 7) * weight[i];
            dy += static_cast<double>(step[i][1] * 7) * weight[i];
            spanSize += (std::fabs(static_cast<double>(step[i][0] * 7)) +
                         std::fabs(static_cast<double>(step[i][1] * 7))) *
                        size[i];
        }
        spanLow = std::min(dx, 0.0) + std::min(dy, 0.0);
        bias = static_cast<double>(p.depthBias);
    }
};

// Whether the early depth test (LESS or LESS_EQUAL on 24-bit depth) refuses every pixel of a
// whole 8 x 8 block, from a lower bound of the triangle's depth over the block. The pixel
// depths are float sums of rounded products: the bound is the exact affine depth's least value
// over the block (taken in double, at the corner the slopes pick) less a margin well above those
// roundings; the margin's magnitude bounds every corner's terms, so it is never smaller than
// the one the corners' own sums would give.
// The greatest stored depth of each 8 x 8 block of a tile (blocks on the tile's own 8-pixel grid),
// kept between the tile's triangles until a block's pixels may have been written. A kept value is
// never below the stored depths (the pixels of a draw that passes LESS or LESS_EQUAL only lower
// them), so forgetting only tightens the bound.
struct BlockDepths {
    bool usable = false; // a tile of at most 8 x 8 blocks starting on the grid
    int64_t left = 0, top = 0;
    uint64_t known = 0; // bit n: depth[n] holds block n's greatest depth
    uint32_t depth[64];

    int Index(int64_t bx, int64_t by) const {
        return static_cast<int>(((by - top) >> 3) * 8 + ((bx - left) >> 3));
    }
    uint32_t Max(const DrawSetup& setup, int64_t bx, int64_t by) {
        if (!usable) return BlockMaxDepth(setup, bx, by);
        const int n = Index(bx, by);
        if ((known >> n & 1) == 0) {
            depth[n] = BlockMaxDepth(setup, bx, by);
            known |= uint64_t{1} << n;
        }
        return depth[n];
    }
    void Forget(int64_t bx, int64_t by) {
        if (usable) known &= ~(uint64_t{1} << Index(bx, by));
        tileKnown = false;
    }

    // The tile's part of the draw's window, when it is whole blocks: the greatest depth of them all
    // bounds every pixel a triangle can write in the tile.
    bool whole = false;
    int64_t windowLeft = 0, windowTop = 0, windowRight = 0, windowBottom = 0;
    bool tileKnown = false;
    uint32_t tileMax = 0;
    uint32_t TileMax(const DrawSetup& setup) {
        if (!tileKnown) {
            tileMax = 0;
            for (int64_t by = windowTop; by < windowBottom; by += 8)
                for (int64_t bx = windowLeft; bx < windowRight; bx += 8)
                    tileMax = std::max(tileMax, Max(setup, bx, by));
            tileKnown = true;
        }
        return tileMax;
    }
    void ForgetAll() {
        known = 0;
        tileKnown = false;
    }
};

bool BlockHidden(const DrawSetup& setup, const DepthBound& bound, const int64_t origin[3], int64_t bx,
                 int64_t by, BlockDepths& depths) {
    if (!bound.usable) return false;
    double first = 0.0, magnitude = bound.spanSize;
    for (int i = 0; i < 3; ++i) {
        const double e = static_cast<double>(origin[i]);
        first += e * bound.weight[i];
        magnitude += std::fabs(e) * bound.size[i];
    }
    return BehindStored(setup, first + bound.spanLow, magnitude, bound.bias, depths.Max(setup, bx, by));
}

// Whether every edge value from pixel (x0, y0) to (x1, y1) is below 2^53 in magnitude (with room
// for this estimate's own roundings): at most the value at the first pixel and the steps across.
bool EdgesExactInDouble(const Edges& edges, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const double across = static_cast<double>((x1 - x0) * kSubPixel),
                 down = static_cast<double>((y1 - y0) * kSubPixel);
    for (int i = 0; i < 3; ++i) {
        const int64_t first = edges.a[i] * (x0 * kSubPixel + kSubPixel / 2) +
                              edges.b[i] * (y0 * kSubPixel + kSubPixel / 2) + edges.c[i];
        const double bound = std::fabs(static_cast<double>(first)) +
                             std::fabs(static_cast<double>(edges.a[i])) * across +
                             std::fabs(static_cast<double>(edges.b[i])) * down;
        if (!(bound < 0x1p52)) return false;
    }
    return true;
}

// BlockHidden for a triangle's whole window in a tile, pixels (x0, y0) to (x1, y1), against the
// greatest depth stored under it: the same bound and margin with the window's spans in place of
// a block's seven steps (the margin covers every pixel's terms there as it does a block's).
bool WindowHidden(const DrawSetup& setup, const Primitive& p, const Edges& edges, const int64_t step[3][2],
                  int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t maxDepth) {
    if (!DepthsBounded(p)) return false;
    const double inverseArea = edges.inverseArea;
    double first = 0.0, magnitude = 0.0, dx = 0.0, dy = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double weight = inverseArea * static_cast<double>(p.z[i]), size = std::fabs(weight);
        const double e = static_cast<double>(edges.a[i] * (x0 * kSubPixel + kSubPixel / 2) +
                                             edges.b[i] * (y0 * kSubPixel + kSubPixel / 2) + edges.c[i]);
        const double spanX = static_cast<double>(step[i][0] * (x1 - x0)),
                     spanY = static_cast<double>(step[i][1] * (y1 - y0));
        first += e * weight;
        dx += spanX * weight;
        dy += spanY * weight;
        magnitude += (std::fabs(e) + std::fabs(spanX) + std::fabs(spanY)) * size;
    }
    return BehindStored(setup, first + std::min(dx, 0.0) + std::min(dy, 0.0), magnitude,
                        static_cast<double>(p.depthBias), maxDepth);
}

// A triangle in 8 x 8 blocks: blocks outside an edge are skipped whole, blocks inside every edge
// need no per-pixel coverage test. Edge values are exact integers, so this changes no pixel.
void TriangleTile(const DrawSetup& setup, const VertexStore& vertices, const Primitive& p, int64_t left,
                  int64_t top, int64_t right, int64_t bottom, Quad& quad, BlockDepths& depths) {
    const Edges edges(p);
    // What the pixel stage is handed for the whole triangle; ShadeTestedQuad sets each pixel's own.
    PixelStageInput in;
    in.varyingCount = setup.varyingCount;
    in.frontFace = p.front;
    in.primitiveId = p.primitiveId;
    for (int i = 0; i < 4; ++i) in.quad[i] = quad.varyings[i];
    in.bound = setup.bound;
    // ShadeWholeQuad's four, whose pixels' varyings and quad places never change.
    PixelStageInput wholeIn[4];
    if (setup.quadWhole)
        for (UINT q = 0; q < 4; ++q) {
            wholeIn[q] = in;
            wholeIn[q].varyings = quad.varyings[q];
            wholeIn[q].quadIndex = q;
        }
    const int64_t step[3][2] = {{edges.a[0] * kSubPixel, edges.b[0] * kSubPixel},
                                {edges.a[1] * kSubPixel, edges.b[1] * kSubPixel},
                                {edges.a[2] * kSubPixel, edges.b[2] * kSubPixel}};
    constexpr int64_t kBlock = 8;
    // Whole blocks behind the stored depth are skipped when the early test is a plain LESS or
    // LESS_EQUAL on 24-bit depth.
    const bool hidden = setup.earlyDepth && setup.depthFormat == DXGI_FORMAT_D24_UNORM_S8_UINT &&
                        setup.depthBytes == 4 &&
                        (setup.depthStencil.DepthFunc == D3D11_COMPARISON_LESS ||
                         setup.depthStencil.DepthFunc == D3D11_COMPARISON_LESS_EQUAL);
    // A large triangle wholly behind what its tile holds is not walked at all.
    constexpr int64_t kWindowTest = 1024; // pixels
    if (hidden && depths.whole && (right - left) * (bottom - top) >= kWindowTest &&
        WindowHidden(setup, p, edges, step, left, top, right - 1, bottom - 1, depths.TileMax(setup)))
        return;
    const DepthBound bound = hidden ? DepthBound(p, edges, step) : DepthBound{};
    CornerLanes corners; // filled at the first block not skipped whole
    bool cornersFilled = setup.pixel == nullptr;
    // An edge function is affine, so over a block its greatest and least values lie at the
    // corners the signs of its steps pick: offsets from the block's first pixel, once per triangle.
    int64_t highOffset[3], lowOffset[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t dx = step[i][0] * (kBlock - 1), dy = step[i][1] * (kBlock - 1);
        highOffset[i] = std::max<int64_t>(dx, 0) + std::max<int64_t>(dy, 0);
        lowOffset[i] = std::min<int64_t>(dx, 0) + std::min<int64_t>(dy, 0);
    }
    // Blocks on the tile's 8-pixel grid (so their stored depths can be kept between triangles),
    // quads on the 2-pixel grid from the window's first.
    const int64_t firstX = left & ~(kBlock - 1), firstQuadX = left & ~int64_t{1},
                  firstQuadY = top & ~int64_t{1};
    // Below 2^53 the edge values are exact in double, so their floats and signs are the integers'
    // and a quad's four come from one value and the steps to the other pixels.
    const bool exact = EdgesExactInDouble(edges, firstX, top & ~(kBlock - 1), right, bottom);
    __m128d pixelSteps[3][2];
    for (int i = 0; i < 3; ++i) {
        const double sx = static_cast<double>(step[i][0]), sy = static_cast<double>(step[i][1]);
        pixelSteps[i][0] = _mm_setr_pd(0.0, sx);
        pixelSteps[i][1] = _mm_setr_pd(sy, sx + sy);
    }
    for (int64_t by = top & ~(kBlock - 1); by < bottom; by += kBlock) {
        int64_t origin[3];
        for (int i = 0; i < 3; ++i)
            origin[i] = edges.a[i] * (firstX * kSubPixel + kSubPixel / 2) +
                        edges.b[i] * (by * kSubPixel + kSubPixel / 2) + edges.c[i] - step[i][0] * kBlock;
        for (int64_t bx = firstX; bx < right; bx += kBlock) {
            // Edge values at the pixel centres of the block's corners (the block's last pixel is
            // bx + 7 even where the window ends sooner: a larger block still rejects soundly).
            bool outside = false, inside = true;
            for (int i = 0; i < 3; ++i) {
                origin[i] += step[i][0] * kBlock;
                if (origin[i] + highOffset[i] <= edges.limit[i]) outside = true;
                if (origin[i] + lowOffset[i] <= edges.limit[i]) inside = false;
            }
            if (outside) continue;
            // Only blocks wholly inside the tile: pixels past it belong to other threads.
            if (hidden && bx >= left && by >= top && bx + kBlock <= right && by + kBlock <= bottom &&
                BlockHidden(setup, bound, origin, bx, by, depths))
                continue;
            depths.Forget(bx, by);
            if (!cornersFilled) {
                corners.Fill(setup, vertices, p);
                cornersFilled = true;
            }
            const int64_t blockRight = std::min(bx + kBlock, right),
                          blockBottom = std::min(by + kBlock, bottom);
            // Every pixel of a block inside the triangle and the window is covered.
            const bool whole =
                inside && bx >= left && by >= top && bx + kBlock <= right && by + kBlock <= bottom;
            // The block's colour rows are read by the blend: ask for them before the quads need them.
            if (setup.targetCount != 0 && setup.targets[0].base != nullptr &&
                setup.targets[0].blend.BlendEnable)
                for (int64_t y = by; y < blockBottom; ++y)
                    _mm_prefetch(
                        reinterpret_cast<const char*>(setup.targets[0].base +
                                                      static_cast<size_t>(y) * setup.targets[0].rowPitch +
                                                      static_cast<size_t>(bx) * setup.targets[0].bytes),
                        _MM_HINT_T0);
            for (int64_t qy = std::max(by, firstQuadY); qy < blockBottom; qy += 2)
                for (int64_t qx = std::max(bx, firstQuadX); qx < blockRight; qx += 2) {
                    if (exact) {
                        // The window's columns and rows the quad's pixels lie in, as coverage bits.
                        unsigned mask = 0xF;
                        if (!whole) {
                            const unsigned columns = static_cast<unsigned>(qx >= left && qx < right) |
                                                     static_cast<unsigned>(qx + 1 >= left && qx + 1 < right)
                                                         << 1;
                            const unsigned rows = (qy >= top && qy < bottom ? 0x3u : 0u) |
                                                  (qy + 1 >= top && qy + 1 < bottom ? 0xCu : 0u);
                            mask = (columns | columns << 2) & rows;
                        }
                        const __m128 inverseArea = _mm_set1_ps(edges.inverseArea);
                        for (int i = 0; i < 3; ++i) {
                            const int64_t base = origin[i] + step[i][0] * (qx - bx) + step[i][1] * (qy - by);
                            const __m128d first = _mm_set1_pd(static_cast<double>(base));
                            const __m128d upper = _mm_add_pd(first, pixelSteps[i][0]),
                                          lower = _mm_add_pd(first, pixelSteps[i][1]);
                            const __m128 values = _mm_movelh_ps(_mm_cvtpd_ps(upper), _mm_cvtpd_ps(lower));
                            _mm_store_ps(quad.bary[i], _mm_mul_ps(values, inverseArea));
                            if (!inside) {
                                const __m128d limit = _mm_set1_pd(static_cast<double>(edges.limit[i]));
                                mask &= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(upper, limit))) |
                                        static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(lower, limit)))
                                            << 2;
                            }
                        }
                        if (mask == 0) continue;
                        // Bit q of the mask to byte q (the shifted copies do not overlap).
                        const uint32_t bytes = (mask * 0x00204081u) & 0x01010101u;
                        std::memcpy(quad.covered, &bytes, sizeof(quad.covered));
                    } else {
                        int64_t e[4][3];
                        for (int i = 0; i < 3; ++i) {
                            const int64_t base = origin[i] + step[i][0] * (qx - bx) + step[i][1] * (qy - by);
                            e[0][i] = base;
                            e[1][i] = base + step[i][0];
                            e[2][i] = base + step[i][1];
                            e[3][i] = e[1][i] + step[i][1];
                        }
                        bool any = whole;
                        if (whole)
                            quad.covered[0] = quad.covered[1] = quad.covered[2] = quad.covered[3] = true;
                        for (int q = 0; q < 4 && !whole; ++q) {
                            const int64_t x = qx + (q & 1), y = qy + (q >> 1);
                            bool covered = x >= left && x < right && y >= top && y < bottom;
                            if (!inside)
                                covered = covered && e[q][0] > edges.limit[0] && e[q][1] > edges.limit[1] &&
                                          e[q][2] > edges.limit[2];
                            quad.covered[q] = covered;
                            any = any || covered;
                        }
                        if (!any) continue;
                        for (int q = 0; q < 4; ++q)
                            for (int i = 0; i < 3; ++i)
                                quad.bary[i][q] = static_cast<float>(e[q][i]) * edges.inverseArea;
                    }
                    const bool early = setup.earlyDepth;
                    if (early && !EarlyDepthQuad(setup, p, quad, qx, qy)) continue;
                    if (setup.pixel != nullptr) InterpolateQuad(setup, corners, quad);
                    if (early && setup.pixel != nullptr) {
                        uint32_t all;
                        std::memcpy(&all, quad.covered, sizeof(all));
                        if (setup.quadWhole && all == 0x01010101u)
                            ShadeWholeQuad(setup, p, quad, wholeIn, qx, qy);
                        else
                            ShadeTestedQuad(setup, p, quad, in, qx, qy);
                        continue;
                    }
                    for (UINT q = 0; q < 4; ++q)
                        if (quad.covered[q])
                            ShadePixel(setup, p, quad, q, static_cast<UINT>(qx + (q & 1)),
                                       static_cast<UINT>(qy + (q >> 1)), early);
                }
        }
    }
}

} // namespace

void PrepareTiles(DrawSetup& setup) {
    setup.depthTable = CompareTable(setup.depthStencil.DepthFunc);
    for (UINT i = 0; i < setup.targetCount; ++i) {
        OmTarget& target = setup.targets[i];
        const D3D11_RENDER_TARGET_BLEND_DESC& desc = target.blend;
        target.over = desc.BlendEnable && ByteOrder(target.format) >= 0 &&
                      desc.SrcBlend == D3D11_BLEND_SRC_ALPHA && desc.DestBlend == D3D11_BLEND_INV_SRC_ALPHA &&
                      desc.BlendOp == D3D11_BLEND_OP_ADD && desc.SrcBlendAlpha == D3D11_BLEND_ONE &&
                      desc.DestBlendAlpha == D3D11_BLEND_ZERO && desc.BlendOpAlpha == D3D11_BLEND_OP_ADD;
        const FormatInfo& info = GetFormatInfo(target.format);
        unsigned bits = 0;
        bool colour = info.channelCount > 0;
        for (int c = 0; c < info.channelCount; ++c) {
            colour = colour && info.channels[c].component <= 3;
            bits += info.channels[c].bits;
        }
        target.pure = colour && target.bytes >= 1 && target.bytes <= 16 && bits == target.bytes * 8u;
    }
    const OmTarget& first = setup.targets[0];
    const int order = ByteOrder(first.format);
    const bool whole = setup.targetCount == 1 && first.base != nullptr && order >= 0 &&
                       (first.blend.RenderTargetWriteMask & 0xF) == 0xF;
    setup.quadWrites = !whole                     ? DrawSetup::QuadWrites::kGeneral
                       : first.over               ? DrawSetup::QuadWrites::kOver
                       : !first.blend.BlendEnable ? DrawSetup::QuadWrites::kPlain
                                                  : DrawSetup::QuadWrites::kGeneral;
    setup.quadOrder = std::max(order, 0);
    setup.quadAvx2 = HasAvx2();
    setup.quadDepthWrite =
        setup.depthStencil.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL && setup.depthWritable;
    setup.quadDepth24 = setup.depthFormat == DXGI_FORMAT_D24_UNORM_S8_UINT && setup.depthBytes == 4 &&
                        setup.minDepth >= 0.0f && setup.maxDepth <= 1.0f;
    setup.quadWhole = setup.quadWrites != DrawSetup::QuadWrites::kGeneral && (setup.sampleMask & 1) != 0 &&
                      (!setup.quadDepthWrite || setup.quadDepth24);
}

void RasteriseTile(const DrawSetup& setup, const VertexStore& vertices,
                   const std::vector<const Primitive*>& order, const D3D11_RECT& tile) {
    Quad quad;
    BlockDepths depths;
    depths.usable = tile.right - tile.left <= 64 && tile.bottom - tile.top <= 64 && (tile.left & 7) == 0 &&
                    (tile.top & 7) == 0;
    depths.left = tile.left;
    depths.top = tile.top;
    depths.windowLeft = std::max<int64_t>(tile.left, setup.rect.left);
    depths.windowTop = std::max<int64_t>(tile.top, setup.rect.top);
    depths.windowRight = std::min<int64_t>(tile.right, setup.rect.right);
    depths.windowBottom = std::min<int64_t>(tile.bottom, setup.rect.bottom);
    depths.whole =
        depths.usable && depths.windowLeft < depths.windowRight && depths.windowTop < depths.windowBottom &&
        ((depths.windowLeft | depths.windowTop | depths.windowRight | depths.windowBottom) & 7) == 0;
    // A tile's primitives lie scattered through the draw's set-up and its vertices through the
    // vertex store: ask for those a few places ahead, or most small triangles wait on memory.
    constexpr size_t kPrimitiveAhead = 8, kVertexAhead = 4;
    const auto prefetch = [](const void* at) { _mm_prefetch(static_cast<const char*>(at), _MM_HINT_T0); };
    for (size_t n = 0; n < std::min(order.size(), kPrimitiveAhead); ++n) {
        prefetch(order[n]);
        prefetch(reinterpret_cast<const char*>(order[n]) + sizeof(Primitive) - 1);
    }
    for (size_t index = 0; index < order.size(); ++index) {
        if (index + kPrimitiveAhead < order.size()) {
            const char* ahead = reinterpret_cast<const char*>(order[index + kPrimitiveAhead]);
            prefetch(ahead);
            prefetch(ahead + sizeof(Primitive) - 1);
        }
        if (index + kVertexAhead < order.size() && setup.varyingCount != 0) {
            const Primitive& ahead = *order[index + kVertexAhead];
            const int corners = ahead.kind == PrimKind::kTriangle ? 3 : ahead.kind == PrimKind::kLine ? 2 : 1;
            for (int i = 0; i < corners; ++i) {
                const float* vertex = vertices.At(ahead.vertex[i]);
                prefetch(vertex);
                prefetch(vertex + vertices.stride - 1);
            }
        }
        const Primitive& p = *order[index];
        const int64_t left = std::max<int64_t>({p.minX, tile.left, setup.rect.left});
        const int64_t top = std::max<int64_t>({p.minY, tile.top, setup.rect.top});
        const int64_t right = std::min<int64_t>({p.maxX, tile.right, setup.rect.right});
        const int64_t bottom = std::min<int64_t>({p.maxY, tile.bottom, setup.rect.bottom});
        if (left >= right || top >= bottom) continue;
        if (p.kind == PrimKind::kTriangle) {
            TriangleTile(setup, vertices, p, left, top, right, bottom, quad, depths);
            continue;
        }
        depths.ForgetAll(); // lines and points write depth outside the blocks
        for (int64_t qy = top & ~int64_t{1}; qy < bottom; qy += 2)
            for (int64_t qx = left & ~int64_t{1}; qx < right; qx += 2) {
                if (p.kind == PrimKind::kLine)
                    LineQuad(p, qx, qy, quad);
                else
                    PointQuad(p, qx, qy, quad);
                bool any = false;
                for (int q = 0; q < 4; ++q) {
                    const int64_t x = qx + (q & 1), y = qy + (q >> 1);
                    quad.covered[q] = quad.covered[q] && x >= left && x < right && y >= top && y < bottom;
                    any = any || quad.covered[q];
                }
                if (!any) continue;
                if (setup.pixel != nullptr)
                    for (int q = 0; q < 4; ++q) {
                        const float b[3] = {quad.bary[0][q], quad.bary[1][q], quad.bary[2][q]};
                        Interpolate(setup, vertices, p, b, quad.varyings[q]);
                    }
                for (UINT q = 0; q < 4; ++q)
                    if (quad.covered[q])
                        ShadePixel(setup, p, quad, q, static_cast<UINT>(qx + (q & 1)),
                                   static_cast<UINT>(qy + (q >> 1)), false);
            }
    }
}

} // namespace d3d11::detail
