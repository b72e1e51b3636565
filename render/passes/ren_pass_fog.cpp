/*
 * Lights a view-aligned fog grid on the GPU, one compute dispatch per block of cells, and
 * integrates the result into a single volume. BeginFrame picks the grid and flips the
 * double-buffered volumes; Execute then stores the camera, culls lights and boxes against the
 * blocks on the CPU, and records the lighting, optional density and integrate dispatches. A second
 * pass builds the common constants in its BeginFrame and records a transmittance map with its
 * reduction. Both passes meet in one static FogState, which holds settings, timers, result buffers
 * and borrowed pointers. The common block must be rebuilt each frame.
 */
#include "render/passes/ren_pass_fog.h"

#include "core/math/detail/cpu_variants.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/culling/ren_bounds.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/ren_block_put.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "shim/store/steam_api.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace {

// Turns natural-exponent rates into base-two ones, as exp(x) equals exp2(1.442695 x); the rates in
// the common block are already multiplied by it.
constexpr float kFogLog2e = 1.442695f;
constexpr int32_t kFogTransmit0 = 52, kFogTransmit1 = 53, kFogShadow = 12, kFogShadowEsm = 13;

// The order is the variant number: LoadShaders puts entry i in lighting[i], and Execute indexes
// that array with the variant stored in a dispatch. Moving an entry would run the wrong shader
// without an error.
constexpr uint32_t kFogLightingHashes[26] = {
    0x1c9add96, 0x51c97813, 0x6939053b, 0x363d741c, 0x4fb6fd78, 0x827088bc, 0x5cb87b06,
    0x59e427cd, 0xa3bc7e70, 0x997ff855, 0x27b8c7e7, 0x7a317681, 0x71591433, 0x005706ba,
    0xe32eec37, 0xb5e5a824, 0x40a7e64f, 0x9f056371, 0xaac6e88e, 0x8864cf46, 0xa70bdb6a,
    0x8121e594, 0x02f61662, 0x9b745334, 0xafce3ef3, 0x89544512};
constexpr uint32_t kFogIntegrateHashes[4] = {0x0a0f51fb, 0x47012bbe, 0x677c554e, 0x6042548d};
constexpr uint32_t kFogDensityHashes[2] = {0xbcf4fbd8, 0xec57d080};
// Entries 0 and 1 write the map without and with a density map; 2 and 3 are the reductions in the
// same order.
constexpr uint32_t kFogTransmittanceHashes[4] = {0x7fc5643d, 0x90e4699d, 0xf43f4398, 0xe50c66ae};

constexpr renFogGrid kFogGrids[4] = {{120, 45, 64}, {240, 135, 128}, {300, 150, 128}, {320, 170, 192}};

// State shared by both fog passes and the free functions. The volume pointers are borrowed from
// the pass's own textures, and common points into frame memory; neither is freed through here. The
// result buffers are held here but made and released by PassVolumetricFog, with resultsMade
// telling whether they exist.
struct FogState {
    renFogSettings settings;
    renFogTimer fadeIn{0.0f, 0.0f}, lights{0.0f, 0.0f};
    const void* common = nullptr;
    const DxTexture* integrated = nullptr;
    const DxTexture* currentA = nullptr;
    const DxTexture* currentC = nullptr;
    DxBuffer results[2] = {};
    bool resultsMade = false;
    FogState() {
        // Row 11 holds the two depth-curve values that Execute hands on as c0 and c1: at the far
        // end of the grid they give (1 - 2^5) * 100 / 31 = -100, so the grid reaches 100 units
        // from the view. Row 12 starts with the resolution scale, followed by the grid size that
        // BeginFrame fills in.
        settings.constants[11][0] = 5.0f;
        settings.constants[11][1] = 100.0f / 31.0f;
        settings.constants[12][0] = 1.0f;
    }
};
FogState& FogG() {
    static FogState g;
    return g;
}

void FogPut(uint8_t* b, uint32_t at, const void* v, uint32_t n) {
    std::memcpy(b + at, v, n);
}
const void* FogSrv(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const void* FogUav(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}
const void* FogTargetSrv(int32_t id) {
    const DxRenderTarget* t = renGetTargetDescriptor(id, false);
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const void* FogTargetUav(int32_t id) {
    const DxRenderTarget* t = renGetTargetDescriptor(id, false);
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}

Mat44 FogMul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}
float FogDot3f(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
float FogLen3(Vec4 a) {
    return Vec4_GetX(Vec4_Length3(a));
}
float FogClamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
uint32_t FogCeilDiv(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

// The sample table's sets: a golden-ratio walk per component, the first row as fixed.
const float (*FogSampleTable())[64][3] {
    static float table[8][64][3];
    // The static initializer fills the table once, on first use, even when two threads arrive
    // together. The walk carries on from one set into the next, so the eight sets differ, and
    // taking off the floor keeps the values from 0 up to 1.
    static const bool made = [] {
        float x[3] = {0.5551721f, 0.016468199f, 0.41283733f};
        const float step[3] = {0.618034f, 0.7548777f, 0.5698403f};
        for (auto& set : table)
            for (auto& row : set)
                for (int c = 0; c < 3; ++c) {
                    row[c] = x[c];
                    x[c] += step[c];
                    x[c] -= std::floor(x[c]);
                }
        return true;
    }();
    (void)made;
    return table;
}

// (x z, y z, z, 1) of the view's projection into world space.
Mat44 FogClipToWorld(const renView& v) {
    // The first two coordinates arrive already multiplied by depth, so undoing the diagonal
    // projection scales is enough. With a scale of 2, x = 1 at z = 10 enters as 10 and leaves as
    // 5. A zero scale counts as 1 to keep the matrix finite.
    const float sx = Mat44_Get(v.projection, 0, 0), sy = Mat44_Get(v.projection, 1, 1);
    const Mat44 s = Mat44_FromRows(Vec4_Set(sx != 0.0f ? 1.0f / sx : 1.0f, 0, 0, 0),
                                   Vec4_Set(0, sy != 0.0f ? 1.0f / sy : 1.0f, 0, 0), Vec4_Set(0, 0, 1, 0),
                                   Vec4_Set(0, 0, 0, 1));
    return FogMul(s, v.camera);
}

// The planes through three world points each (p[0], p[1], p[2]), facing a fourth (p[3]). The
// square roots and divisions run four planes a lane, where one plane at a time waits on each.
[[gnu::always_inline]] inline void FogPlanes(const Vec4 (*points)[4], int32_t count, Vec4* planes) {
    // A multiple of four above the 99 bounds that 3 axes of 33 can give, so padding the last quad
    // stays inside the arrays.
    constexpr int32_t kMax = 100;
    Vec4 n[kMax];
    alignas(16) float lengthSq[kMax], scale[kMax];
    count = std::min(count, kMax);
    for (int32_t e = 0; e < count; ++e) {
        const Vec4 p0 = points[e][0];
        n[e] = Vec4_Cross3(Vec4_Sub(points[e][1], p0), Vec4_Sub(points[e][2], p0));
        lengthSq[e] = FogDot3f(n[e], n[e]);
    }
    for (int32_t e = count; e % 4 != 0; ++e) lengthSq[e] = 1.0f;
    // Lengths too short to scale by take 1 in the lanes, so no lane divides by zero.
    const __m128 tiny = _mm_set1_ps(1e-30f), one = _mm_set1_ps(1.0f);
    for (int32_t e = 0; e < count; e += 4) {
        const __m128 l = _mm_load_ps(lengthSq + e), ok = _mm_cmpgt_ps(l, tiny);
        const __m128 safe = _mm_or_ps(_mm_and_ps(ok, l), _mm_andnot_ps(ok, one));
        _mm_store_ps(scale + e, _mm_div_ps(one, _mm_sqrt_ps(safe)));
    }
    for (int32_t e = 0; e < count; ++e) {
        const Vec4 unit = lengthSq[e] > 1e-30f ? Vec4_Scale(n[e], scale[e]) : n[e];
        Vec4 plane = Vec4_SetW(unit, Vec4_Splat(-FogDot3f(unit, points[e][0])));
        // The winding of the three points does not settle which way the normal faces, so the
        // fourth point decides the sign; the slab tests rely on normals that point toward higher
        // slabs.
        if (FogDot3f(plane, points[e][3]) + Vec4_GetW(plane) < 0.0f) plane = Vec4_Neg(plane);
        planes[e] = plane;
    }
}

// The writers below store blocks and dispatch entries by raw byte offset, so a moved member or a
// changed size has to fail the build instead of corrupting the constants.
static_assert(offsetof(VolumetricFogBlock, secondGroupMask) == 12 &&
              offsetof(VolumetricFogBlock, firstGroupAndBoxes) == 16 && sizeof(VolumetricFogBlock) == 24);
static_assert(offsetof(renFogDispatch, block) == 16 && offsetof(renFogDispatch, variant) == 24 &&
              sizeof(renFogDispatch) == 32);
// first[3] and the second-group mask, then the first-group and box mask with its zero pad.
[[gnu::always_inline]] inline void FogStoreBlock(VolumetricFogBlock* block, __m128i firstAndMask,
                                                 uint32_t firstGroupAndBoxes) {
    auto* at = reinterpret_cast<unsigned char*>(block);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), firstAndMask);
    // Widening to 64 bits writes the mask at byte 16 and zeros at byte 20 in one copy, relying on
    // little-endian order; with this all 24 bytes of the block are set.
    const uint64_t maskAndPad = firstGroupAndBoxes;
    std::memcpy(at + 16, &maskAndPad, sizeof maskAndPad);
}
// Which slabs of each axis a group's lights pass. The bound distances run four lights a lane,
// summed in the order of Vec4_Dot3 so every comparison sees the same value as the per-light
// form: bit e of above[b] when light e's sphere reaches past bound b's low side, of below[b]
// when it reaches back past its high side. Slab i keeps above[i] & below[i + 1]; spot lights
// then have their cone tried against the slab's two planes.
// For each of a slab axis's bounds, the lanes that reach past its low side (above) and back past
// its high side (below): `test` gives both as lane masks for quad q and the plane's splats.
template <typename Mask, typename Test>
[[gnu::always_inline]] inline void FogBoundBits(const Vec4* bounds, int32_t count, int32_t quads, Mask* above,
                                                Mask* below, const Test& test) {
    for (int32_t b = 0; b <= count; ++b) {
        const __m128 p = bounds[b].m;
        const __m128 splat[4] = {
            _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)),
            _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3))};
        Mask up = 0, down = 0;
        for (int32_t q = 0; q < quads; ++q) {
            __m128 upLanes, downLanes;
            test(q, splat, &upLanes, &downLanes);
            // Each quad adds four bits, so Mask has to hold 4 * quads of them: lane 2 of quad 3 is
            // bit 14. The 32-bit mask covers 16 boxes and the 64-bit one 48 light lanes.
            up |= static_cast<Mask>(_mm_movemask_ps(upLanes)) << (4 * q);
            down |= static_cast<Mask>(_mm_movemask_ps(downLanes)) << (4 * q);
        }
        above[b] = up;
        below[b] = down;
    }
}

// Which slabs of each axis the boxes pass, four boxes a lane, with the box-in-planes test's
// sums in its own order. A box's distance and reach along a bound serve both slabs that share
// it: the plane turned negates the distance exactly and leaves the reach as it is.
[[gnu::always_inline]] inline void FogSlabBoxes(const Vec4 (&bounds)[3][33], const int32_t (&counts)[3],
                                                const Mat44* boxes, int32_t count, uint32_t (*perSlab)[32]) {
    if (count <= 0) {
        for (int32_t axis = 0; axis < 3; ++axis) std::fill_n(perSlab[axis], counts[axis], 0u);
        return;
    }
    // centre x y z, then axis 0 x y z, axis 1, axis 2: sixteen boxes a row.
    alignas(16) float lanes[12][16] = {};
    // Turns the boxes into one row per component so that four can be tested at once: row 3 v + c,
    // which puts the z of axis 1 (v = 2, c = 2) in row 8. The rows hold 16 boxes, so count must
    // not be larger; FogBuildBlocksWith clamps it.
    for (int32_t b = 0; b < count; ++b) {
        const renObb box = renBoxFromMatrix(boxes[b]);
        const Vec4 rows[4] = {box.centre, box.axis[0], box.axis[1], box.axis[2]};
        for (int32_t v = 0; v < 4; ++v) {
            alignas(16) float f[4];
            _mm_store_ps(f, rows[v].m);
            for (int32_t c = 0; c < 3; ++c) lanes[3 * v + c][b] = f[c];
        }
    }
    // Unused lanes in the last quad hold zero boxes that can pass a test, so this mask drops them:
    // 5 boxes use two quads and keep 0x1F. The branch avoids a shift by 32, which is undefined.
    const uint32_t valid = count >= 32 ? ~0u : (1u << count) - 1u;
    const int32_t quads = (count + 3) / 4;
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto along = [&lanes](int32_t row, int32_t q, const __m128* p) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0], _mm_load_ps(lanes[row] + 4 * q)),
                                     _mm_mul_ps(p[1], _mm_load_ps(lanes[row + 1] + 4 * q))),
                          _mm_mul_ps(p[2], _mm_load_ps(lanes[row + 2] + 4 * q)));
    };
    // Kept unless the distance falls short of minus the reach, on either side.
    const auto test = [&along, sign](int32_t q, const __m128* p, __m128* up, __m128* down) {
        // The signed distance of the centre is set against the sum of the absolute projections of
        // the three axes. A centre 2 past the upper bound with a reach of 3 still touches the
        // slab, since -2 is not below -3. The compares are not-less-than, which is true for NaN,
        // so a box with NaN in its sums is kept rather than lost.
        const __m128 d = _mm_add_ps(along(0, q, p), p[3]);
        const __m128 reach =
            _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, along(3, q, p)), _mm_andnot_ps(sign, along(6, q, p))),
                       _mm_andnot_ps(sign, along(9, q, p)));
        const __m128 negReach = _mm_xor_ps(reach, sign);
        *up = _mm_cmpnlt_ps(d, negReach);
        *down = _mm_cmpnlt_ps(_mm_xor_ps(d, sign), negReach);
    };
    for (int32_t axis = 0; axis < 3; ++axis) {
        uint32_t above[33], below[33];
        FogBoundBits(bounds[axis], counts[axis], quads, above, below, test);
        for (int32_t i = 0; i < counts[axis]; ++i) perSlab[axis][i] = above[i] & below[i + 1] & valid;
    }
}

// Both light groups in one pass over the bounds: the second group's quads first, the first
// group's after them, so neither pays for the other's empty lanes.
#if WYRM_MATH_CPU_HAS_AVX2
// The sphere tests of FogSlabLights eight lights a lane, with its sums in its order.
WYRM_MATH_CPU_AVX2 void FogSphereBitsWide(const Vec4* bounds, int32_t count, int32_t octets, const float* x,
                                          const float* y, const float* z, const float* r, uint64_t* above,
                                          uint64_t* below) {
    // The broadcast repeats one plane in both halves of the register, which lets the in-lane
    // permutes fill eight lanes with one component. The sums are grouped as in the four-lane test,
    // y + (z + x) and then w, so rounding, and with it the masks, agrees between the two builds.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int32_t b = 0; b <= count; ++b) {
        const __m256 p = _mm256_broadcast_ps(&bounds[b].m);
        const __m256 px = _mm256_permute_ps(p, _MM_SHUFFLE(0, 0, 0, 0)),
                     py = _mm256_permute_ps(p, _MM_SHUFFLE(1, 1, 1, 1)),
                     pz = _mm256_permute_ps(p, _MM_SHUFFLE(2, 2, 2, 2)),
                     pw = _mm256_permute_ps(p, _MM_SHUFFLE(3, 3, 3, 3));
        uint64_t up = 0, down = 0;
        for (int32_t q = 0; q < octets; ++q) {
            const __m256 dot = _mm256_add_ps(_mm256_mul_ps(py, _mm256_load_ps(y + 8 * q)),
                                             _mm256_add_ps(_mm256_mul_ps(pz, _mm256_load_ps(z + 8 * q)),
                                                           _mm256_mul_ps(px, _mm256_load_ps(x + 8 * q))));
            const __m256 d = _mm256_add_ps(dot, pw), radius = _mm256_load_ps(r + 8 * q);
            // An ordered compare is false for NaN, as in the four-lane form, so a light with a NaN
            // distance passes no bound.
            up |= static_cast<uint64_t>(
                      _mm256_movemask_ps(_mm256_cmp_ps(d, _mm256_xor_ps(radius, sign), _CMP_GE_OQ)))
                  << (8 * q);
            down |= static_cast<uint64_t>(_mm256_movemask_ps(_mm256_cmp_ps(d, radius, _CMP_LE_OQ)))
                    << (8 * q);
        }
        above[b] = up;
        below[b] = down;
    }
}
#endif

// Gives for each slab of each axis one mask of second-group lights and one of first-group lights.
// The lanes are filled once from the light pointers, spheres are tested against the bounds in
// bulk, and spots that survive get a separate cone test. kWide picks rows of eight lanes with AVX2
// or of four without, and both must give the same masks.
template <bool kWide>
[[gnu::always_inline]] inline void
FogSlabLights(const Vec4 (&bounds)[3][33], const int32_t (&counts)[3], const renFogBlockInputs& in,
              int32_t secondCount, int32_t firstCount, uint32_t (*second)[32], uint32_t (*first)[32]) {
    // Lanes in rows of four, or of eight for the wide tests.
    constexpr int32_t kLanes = 48, kRow = kWide ? 8 : 4;
    // Each group is rounded up to whole rows, so the first group begins on a row of its own. With
    // rows of 8, 5 second-group and 3 first-group lights take 2 rows, and the first group starts
    // at lane 8. The limits of 32 and 16 lights fill the 48 lanes exactly, so the caller has to
    // clamp the counts.
    const int32_t secondRows = (secondCount + kRow - 1) / kRow,
                  rows = secondRows + (firstCount + kRow - 1) / kRow;
    const int32_t firstLane = kRow * secondRows, quads = rows * kRow / 4;
    alignas(32) float x[kLanes], y[kLanes], z[kLanes], r[kLanes];
    uint64_t spheres = 0, spots = 0, all = 0;
    renSpotConePlaneTest cones[kLanes];
    // Empty lanes test a zero sphere, and their bits are dropped.
    for (int32_t e = 0; e < kRow * rows; e += 4) {
        _mm_store_ps(x + e, _mm_setzero_ps());
        _mm_store_ps(y + e, _mm_setzero_ps());
        _mm_store_ps(z + e, _mm_setzero_ps());
        _mm_store_ps(r + e, _mm_setzero_ps());
    }
    // Enters one light in lane e. A null pointer sets no bit and so shows up in no mask, and a
    // directional light has no sphere to test, so it skips the lanes.
    const auto take = [&](const renLightCullData* light, int32_t e) {
        if (light == nullptr) return;
        const uint64_t bit = uint64_t{1} << e;
        if (light->type == kRenLightCullDirectional) {
            all |= bit;
            return;
        }
        alignas(16) float s[4];
        _mm_store_ps(s, light->sphere.m);
        x[e] = s[0];
        y[e] = s[1];
        z[e] = s[2];
        r[e] = s[3];
        spheres |= bit;
        if (light->type == kRenLightCullSpot) {
            spots |= bit;
            cones[e] = renSpotConePlaneTestOf(*light);
        }
    };
    for (int32_t e = 0; e < secondCount; ++e) take(in.secondGroup[e], e);
    for (int32_t e = 0; e < firstCount; ++e) take(in.firstGroup[e], firstLane + e);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto test = [&](int32_t q, const __m128* p, __m128* up, __m128* down) {
        const __m128 dot = _mm_add_ps(
            _mm_mul_ps(p[1], _mm_load_ps(y + 4 * q)),
            _mm_add_ps(_mm_mul_ps(p[2], _mm_load_ps(z + 4 * q)), _mm_mul_ps(p[0], _mm_load_ps(x + 4 * q))));
        const __m128 d = _mm_add_ps(dot, p[3]), radius = _mm_load_ps(r + 4 * q);
        *up = _mm_cmpge_ps(d, _mm_xor_ps(radius, sign));
        *down = _mm_cmple_ps(d, radius);
    };
    for (int32_t axis = 0; axis < 3; ++axis) {
        uint64_t above[33], below[33];
#if WYRM_MATH_CPU_HAS_AVX2
        if constexpr (kWide)
            FogSphereBitsWide(bounds[axis], counts[axis], rows, x, y, z, r, above, below);
        else
#endif
            FogBoundBits(bounds[axis], counts[axis], quads, above, below, test);
        for (int32_t i = 0; i < counts[axis]; ++i) {
            uint64_t keep = above[i] & below[i + 1] & spheres;
            // The cone holds its apex, so an apex on the inside of a plane keeps it in front.
            for (uint64_t m = keep & spots; m != 0; m &= m - 1) {
                const renSpotConePlaneTest& cone = cones[__builtin_ctzll(m)];
                // Expects a plane that faces into the slab, which is why the upper bound is
                // negated in the call. The negated compare also keeps a light whose apex distance
                // is NaN.
                const auto coneKeeps = [&cone](Vec4 plane) {
                    const float apex = renSpotConeApexDistance(cone, plane);
                    return !(apex < 0.0f) || !renSpotConeBehindPlaneAt(cone, plane, apex);
                };
                if (!coneKeeps(bounds[axis][i]) || !coneKeeps(Vec4_Neg(bounds[axis][i + 1])))
                    keep &= ~(m & (0u - m));
            }
            keep |= all;
            // firstLane can be 32, so the shift has to be done in 64 bits. Bits below it are the
            // second group; bits from it up are the first, brought down to bits 0 to 15.
            second[axis][i] = static_cast<uint32_t>(keep & ((uint64_t{1} << firstLane) - 1));
            first[axis][i] = static_cast<uint32_t>(keep >> firstLane) & 0xFFFFu;
        }
    }
}

} // namespace

renFogGrid renFogGridForQuality(int32_t quality) {
    return kFogGrids[std::clamp(quality, 0, 3)];
}

// Preset 4 defers to the separate fog setting; other presets are the level themselves, held to 0
// to 3. Preset 4 with fog quality 2 gives level 2 and the 300 x 150 x 128 grid, while a true
// device answer gives level 0 whatever the settings.
int32_t renFogQualityLevel(int32_t preset, int32_t fogQuality, bool deviceAnswer) {
    if (deviceAnswer) return 0;
    return std::clamp(preset == 4 ? fogQuality : preset, 0, 3);
}

// Either 6 blocks or 6 * 4 * 16 = 384. The product has to stay within kRenFogMaxBlocks, since
// FogBuildBlocksWith returns no blocks above it and Execute sizes its dispatch array by it.
renFogSplit renFogBlockSplit(bool deviceAnswer) {
    return deviceAnswer ? renFogSplit{1, 1, 6} : renFogSplit{6, 4, 16};
}

bool renFogDeviceQuery() {
    steam::ISteamUtils* utils = steam::SteamUtils();
    return utils != nullptr && utils->IsSteamRunningOnSteamDeck();
}

namespace {

// What a slice's blocks take from their places in it, kFogPlaces places at a time. Pair p holds
// [x0 y0 . second0] [both0 . x1 y1] [. second1 both1 .] of places 2p and 2p + 1; an odd last
// place has its first part alone in a and its mask in lastBoth.
constexpr int32_t kFogPlaces = 128;
// Holds the part of the block data that does not depend on the slice, so it can be reused from
// slice to slice. The vectors are laid out as the stores need them, with zeros where the slice's
// own values go.
struct FogPlaces {
    struct Pair {
        __m128i a, b, c;
    };
    Pair pairs[kFogPlaces / 2 + 1];
    __m128i groups[kFogPlaces]; // width and height in groups
    // Lanes of the variant choice, eight-place rows padded with zeros.
    alignas(32) uint32_t first[kFogPlaces + 7], shadowSecond[kFogPlaces + 7], shadowFirst[kFogPlaces + 7];
    uint32_t lastBoth;
    int32_t count;
};
// The slice's own parts: its masks, first group and depth in groups, and the variants of no
// first-group light and none shadowed, first-group only, shadowed only, both.
struct FogSlice {
    // z and depth are in groups of four cells, and both carries first-group lights in its low 16
    // bits and boxes in the high 16.
    int32_t second, both, z, depth;
    int32_t variants[4];
};

// The slice's blocks in pairs, 48 bytes in three stores, and each dispatch entry in two.
[[gnu::always_inline]] inline void FogWriteSlice(const FogPlaces& places, const FogSlice& slice,
                                                 VolumetricFogBlock* blocks, renFogDispatch* out) {
    alignas(16) int32_t variantOf[kFogPlaces + 7];
    const __m128i zero = _mm_setzero_si128();
    const __m128i flat[4] = {_mm_set1_epi32(slice.variants[0]), _mm_set1_epi32(slice.variants[1]),
                             _mm_set1_epi32(slice.variants[2]), _mm_set1_epi32(slice.variants[3])};
    const __m128i second = _mm_set1_epi32(slice.second), both = _mm_set1_epi32(slice.both);
    // SSE2 has no blend instruction, so the choice is made with and, andnot and or; the mask has
    // to be all ones or all zeros in each lane.
    const auto pick = [](__m128i mask, __m128i ifSet, __m128i ifClear) {
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
    };
    for (int32_t q = 0; q < places.count; q += 4) {
        const auto lanes = [q](const uint32_t* place) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(place + q));
        };
        // A light reaches the block only when both the slice and the place keep its bit, so a zero
        // result means the block has no first-group light.
        const __m128i noFirst = _mm_cmpeq_epi32(_mm_and_si128(both, lanes(places.first)), zero);
        const __m128i noShadow =
            _mm_cmpeq_epi32(_mm_or_si128(_mm_and_si128(second, lanes(places.shadowSecond)),
                                         _mm_and_si128(both, lanes(places.shadowFirst))),
                            zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(variantOf + q),
                        pick(noFirst, pick(noShadow, flat[0], flat[2]), pick(noShadow, flat[1], flat[3])));
    }
    const auto store = [](unsigned char* at, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    };
    // In lane order a is x, y, z and the second-group mask: maskA keeps x and y, drops the z lane
    // and cuts the light bits to those the slice shares, then the or puts in z. b and c follow the
    // same scheme for the rest of the pair.
    const __m128i maskA = _mm_setr_epi32(-1, -1, 0, slice.second), sliceA = _mm_setr_epi32(0, 0, slice.z, 0);
    const __m128i maskB = _mm_setr_epi32(slice.both, 0, -1, -1);
    const __m128i maskC = _mm_setr_epi32(0, slice.second, slice.both, 0),
                  sliceC = _mm_setr_epi32(slice.z, 0, 0, 0);
    auto* pair = reinterpret_cast<unsigned char*>(blocks);
    const int32_t pairs = places.count / 2;
    // Two 24-byte blocks share three 16-byte stores: b ends the first block with its mask and pad
    // and begins the second with x and y, and c supplies the second's z, light masks and zero pad.
    for (int32_t p = 0; p < pairs; ++p, pair += 2 * sizeof(VolumetricFogBlock)) {
        store(pair, _mm_or_si128(_mm_and_si128(places.pairs[p].a, maskA), sliceA));
        store(pair + 16, _mm_and_si128(places.pairs[p].b, maskB));
        store(pair + 32, _mm_or_si128(_mm_and_si128(places.pairs[p].c, maskC), sliceC));
    }
    // An odd count leaves one block without a partner: 5 places give 2 pairs, and place 4 is
    // written from pairs[2].a and lastBoth. A full pair store here would run past the slice's
    // blocks.
    if (pairs * 2 != places.count)
        FogStoreBlock(blocks + places.count - 1,
                      _mm_or_si128(_mm_and_si128(places.pairs[pairs].a, maskA), sliceA),
                      places.lastBoth & static_cast<uint32_t>(slice.both));
    // Each entry: its groups, then its block and its variant with the zero pads.
    const __m128i sliceGroups = _mm_setr_epi32(0, 0, slice.depth, 0);
    const __m128i blockStep = _mm_cvtsi64_si128(static_cast<int64_t>(sizeof(VolumetricFogBlock)));
    // Dispatch entries hold the address of their block, so the blocks array has to outlive the
    // recording that reads the entries. Stepping by 24 bytes keeps entry i on block i.
    __m128i block = _mm_cvtsi64_si128(reinterpret_cast<int64_t>(blocks));
    auto* entry = reinterpret_cast<unsigned char*>(out);
    for (int32_t i = 0; i < places.count; ++i, entry += sizeof(renFogDispatch)) {
        store(entry, _mm_or_si128(places.groups[i], sliceGroups));
        store(entry + 16, _mm_unpacklo_epi64(block, _mm_cvtsi32_si128(variantOf[i])));
        block = _mm_add_epi64(block, blockStep);
    }
}

#if WYRM_MATH_CPU_HAS_AVX2
// The same eight variants and a whole dispatch entry a store, a block pair in two. No lambdas:
// they would not take the function's target.
WYRM_MATH_CPU_AVX2 void FogWriteSliceWide(const FogPlaces& places, const FogSlice& slice,
                                          VolumetricFogBlock* blocks, renFogDispatch* out) {
    // Has to give the same bytes as FogWriteSlice. The variant loop takes eight places at a time
    // and may read up to 7 beyond count, which is why the places are padded to a multiple of
    // eight.
    alignas(32) int32_t variantOf[kFogPlaces + 7];
    const __m256i zero = _mm256_setzero_si256();
    const __m256i none = _mm256_set1_epi32(slice.variants[0]),
                  firstOnly = _mm256_set1_epi32(slice.variants[1]),
                  shadowOnly = _mm256_set1_epi32(slice.variants[2]),
                  firstAndShadow = _mm256_set1_epi32(slice.variants[3]);
    const __m256i second = _mm256_set1_epi32(slice.second), both = _mm256_set1_epi32(slice.both);
    for (int32_t q = 0; q < places.count; q += 8) {
        const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(places.first + q));
        const __m256i shadowSecond =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(places.shadowSecond + q));
        const __m256i shadowFirst =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(places.shadowFirst + q));
        const __m256i noFirst = _mm256_cmpeq_epi32(_mm256_and_si256(both, first), zero);
        const __m256i noShadow = _mm256_cmpeq_epi32(
            _mm256_or_si256(_mm256_and_si256(second, shadowSecond), _mm256_and_si256(both, shadowFirst)),
            zero);
        // blendv(a, b, m): b where m is set.
        const __m256i withoutFirst = _mm256_blendv_epi8(shadowOnly, none, noShadow);
        const __m256i withFirst = _mm256_blendv_epi8(firstAndShadow, firstOnly, noShadow);
        _mm256_store_si256(reinterpret_cast<__m256i*>(variantOf + q),
                           _mm256_blendv_epi8(withFirst, withoutFirst, noFirst));
    }
    const __m256i maskAB = _mm256_setr_epi32(-1, -1, 0, slice.second, slice.both, 0, -1, -1);
    const __m256i sliceAB = _mm256_setr_epi32(0, 0, slice.z, 0, 0, 0, 0, 0);
    const __m128i maskC = _mm_setr_epi32(0, slice.second, slice.both, 0),
                  sliceC = _mm_setr_epi32(slice.z, 0, 0, 0);
    const __m128i sliceGroups = _mm_setr_epi32(0, 0, slice.depth, 0);
    const __m128i blockStep = _mm_cvtsi64_si128(static_cast<int64_t>(sizeof(VolumetricFogBlock)));
    __m128i block = _mm_cvtsi64_si128(reinterpret_cast<int64_t>(blocks));
    auto* pair = reinterpret_cast<unsigned char*>(blocks);
    auto* entry = reinterpret_cast<unsigned char*>(out);
    const int32_t pairs = places.count / 2;
    for (int32_t p = 0; p < pairs;
         ++p, pair += 2 * sizeof(VolumetricFogBlock), entry += 2 * sizeof(renFogDispatch)) {
        // One 32-byte load takes a and b together, so they have to remain neighbours in Pair. The
        // load is unaligned because pairs of 48 bytes do not keep 32-byte alignment.
        const __m256i ab = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&places.pairs[p].a));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair),
                            _mm256_or_si256(_mm256_and_si256(ab, maskAB), sliceAB));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pair + 32),
                         _mm_or_si128(_mm_and_si128(places.pairs[p].c, maskC), sliceC));
        const __m128i groups0 = _mm_or_si128(places.groups[2 * p], sliceGroups);
        const __m128i tail0 = _mm_unpacklo_epi64(block, _mm_cvtsi32_si128(variantOf[2 * p]));
        block = _mm_add_epi64(block, blockStep);
        const __m128i groups1 = _mm_or_si128(places.groups[2 * p + 1], sliceGroups);
        const __m128i tail1 = _mm_unpacklo_epi64(block, _mm_cvtsi32_si128(variantOf[2 * p + 1]));
        block = _mm_add_epi64(block, blockStep);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(entry),
                            _mm256_inserti128_si256(_mm256_castsi128_si256(groups0), tail0, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(entry + sizeof(renFogDispatch)),
                            _mm256_inserti128_si256(_mm256_castsi128_si256(groups1), tail1, 1));
    }
    if (pairs * 2 != places.count) {
        const int32_t last = places.count - 1;
        const __m128i maskA = _mm256_castsi256_si128(maskAB), sliceA = _mm256_castsi256_si128(sliceAB);
        FogStoreBlock(blocks + last, _mm_or_si128(_mm_and_si128(places.pairs[pairs].a, maskA), sliceA),
                      places.lastBoth & static_cast<uint32_t>(slice.both));
        const __m128i groups = _mm_or_si128(places.groups[last], sliceGroups);
        const __m128i tail = _mm_unpacklo_epi64(block, _mm_cvtsi32_si128(variantOf[last]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(entry),
                            _mm256_inserti128_si256(_mm256_castsi128_si256(groups), tail, 1));
    }
}
#endif

// The split's body, built once for the x86-64 baseline and once for AVX2 (its 128-bit code
// encoded with three operands); both compute the same IEEE results, no FMA.
template <bool kWide>
[[gnu::always_inline]] inline int32_t FogBuildBlocksWith(const renFogBlockInputs& in,
                                                         VolumetricFogBlock* blocks, renFogDispatch* out) {
    // Sizes are clamped to 32 because the bound arrays hold 33 entries, and to at least 1 to avoid
    // dividing by zero. The return value is the number of blocks written; it is 0, with nothing
    // written, for an empty grid or a split with too many blocks. Both output arrays need room for
    // nx * ny * nz entries.
    const int32_t nx = std::clamp(in.split.nx, 1, 32), ny = std::clamp(in.split.ny, 1, 32),
                  nz = std::clamp(in.split.nz, 1, 32);
    // Blocks are cut in whole dispatch groups of four cells, rounded up: 120 x 45 x 64 cells are
    // 30 x 12 x 16 groups.
    const int32_t gX = static_cast<int32_t>(FogCeilDiv(static_cast<uint32_t>(std::max(in.grid.w, 0)), 4));
    const int32_t gY = static_cast<int32_t>(FogCeilDiv(static_cast<uint32_t>(std::max(in.grid.h, 0)), 4));
    const int32_t gZ = static_cast<int32_t>(FogCeilDiv(static_cast<uint32_t>(std::max(in.grid.d, 0)), 4));
    if (gX == 0 || gY == 0 || gZ == 0 || nx * ny * nz > kRenFogMaxBlocks) return 0;
    int32_t bx[33], by[33], bz[33];
    float ndcX[33], ndcY[33], depth[33];
    for (int32_t i = 0; i <= nx; ++i) {
        // Multiplying before dividing spreads the remainder: 75 groups over 6 columns give bounds
        // 0, 12, 25, 37, 50, 62, 75. With fewer groups than columns some blocks have zero width,
        // and Execute skips those.
        bx[i] = i * gX / nx;
        ndcX[i] = 2.0f * static_cast<float>(bx[i]) / static_cast<float>(gX) - 1.0f;
    }
    for (int32_t j = 0; j <= ny; ++j) {
        by[j] = j * gY / ny;
        ndcY[j] = 1.0f - 2.0f * static_cast<float>(by[j]) / static_cast<float>(gY);
    }
    // depth[0] is -near, so every slice bound is a positive view distance once negated.
    bz[0] = 0;
    depth[0] = -in.nearValue;
    for (int32_t k = 1; k < nz; ++k) {
        bz[k] = k * gZ / nz;
        // The slices grow exponentially with distance. With c0 = 5 and c1 = 100 / 31 the middle
        // bound is (1 - 2^2.5) * 3.226 = -15.0, while the last is -100. Execute takes both values
        // from the constants it also hands to the shader, so the two sides work from one curve.
        depth[k] = (1.0f - std::exp2(in.c0 * static_cast<float>(bz[k]) / static_cast<float>(gZ))) * in.c1;
    }
    bz[nz] = gZ;
    depth[nz] = (1.0f - std::exp2(in.c0)) * in.c1;

    // Every block's six planes are its column's two, its row's two and its slice's two, so a
    // light passes a block exactly when it passes all three slabs. Each bound is one plane
    // facing the higher slabs; a slab's planes are its lower bound and its upper one turned.
    // The bound points of (x z, y z, z, 1) space in world space: Mat44_Transform's sums in its
    // order ((x r0 + y r1) + z r2) + w r3, with the terms of zero coordinates left out.
    const Mat44& m = in.clipToWorld;
    const Vec4 r0 = m.r[0], r1 = m.r[1], r2 = m.r[2], r3 = m.r[3];
    Vec4 bounds[3][33];
    Vec4 points[99][4], planes[99];
    int32_t at = 0;
    for (int32_t i = 0; i <= nx; ++i, ++at) {
        const float a = ndcX[i];
        const Vec4 ar0 = Vec4_Scale(r0, a);
        // A column bound contains the view position r3 and the line x = a, so its points are that
        // apex and two points at z = 1. The fourth point has x = a + 1, which lies toward the
        // higher columns.
        points[at][0] = r3;
        points[at][1] = Vec4_Add(Vec4_Add(ar0, r2), r3);
        points[at][2] = Vec4_Add(Vec4_Add(Vec4_Add(ar0, r1), r2), r3);
        points[at][3] = Vec4_Add(Vec4_Add(Vec4_Scale(r0, a + 1.0f), r2), r3);
    }
    for (int32_t j = 0; j <= ny; ++j, ++at) {
        const float a = ndcY[j];
        const Vec4 ar1 = Vec4_Scale(r1, a);
        points[at][0] = r3;
        points[at][1] = Vec4_Add(Vec4_Add(ar1, r2), r3);
        points[at][2] = Vec4_Add(Vec4_Add(Vec4_Add(r0, ar1), r2), r3);
        // The facing point steps down by 1, because ndcY falls from 1 to -1 as the row number
        // rises.
        points[at][3] = Vec4_Add(Vec4_Add(Vec4_Scale(r1, a - 1.0f), r2), r3);
    }
    for (int32_t k = 0; k <= nz; ++k, ++at) {
        // Slice bounds have constant depth a, and their points spread over x and y by a. A near
        // value of 0 collapses them to one point, and the zero plane that results rejects nothing
        // with a reach of 0 or more. The fourth point lies one unit farther out.
        const float a = -depth[k];
        const Vec4 ar2 = Vec4_Scale(r2, a);
        points[at][0] = Vec4_Add(ar2, r3);
        points[at][1] = Vec4_Add(Vec4_Add(Vec4_Scale(r0, a), ar2), r3);
        points[at][2] = Vec4_Add(Vec4_Add(Vec4_Scale(r1, a), ar2), r3);
        points[at][3] = Vec4_Add(Vec4_Scale(r2, a + 1.0f), r3);
    }
    FogPlanes(points, at, planes);
    // The planes lie in one run of columns, then rows, then slices: a 6 x 4 x 16 split gives 7 + 5
    // + 17 = 29.
    std::copy(planes, planes + nx + 1, bounds[0]);
    std::copy(planes + nx + 1, planes + nx + ny + 2, bounds[1]);
    std::copy(planes + nx + ny + 2, planes + at, bounds[2]);
    const int32_t counts[3] = {nx, ny, nz};
    // Per slab, the objects that pass it: bits of the second group, the first group, the boxes.
    uint32_t second[3][32], first[3][32], boxBits[3][32];
    // The limits follow the bit layout: boxes and first-group lights share one 32-bit mask, 16
    // bits apiece, and the second group has a word of its own. Entries beyond them are ignored.
    const int32_t boxCount = std::clamp(in.boxCount, 0, 16);
    const int32_t firstCount = std::clamp(in.firstCount, 0, 16),
                  secondCount = std::clamp(in.secondCount, 0, 32);
    uint32_t shadowSecond = 0, shadowFirst = 0;
    for (int32_t e = 0; e < secondCount; ++e)
        if (in.secondGroup[e] != nullptr && in.secondShadowed[e]) shadowSecond |= 1u << e;
    for (int32_t e = 0; e < firstCount; ++e)
        if (in.firstGroup[e] != nullptr && in.firstShadowed[e]) shadowFirst |= 1u << e;
    FogSlabLights<kWide>(bounds, counts, in, secondCount, firstCount, second, first);
    FogSlabBoxes(bounds, counts, in.boxes, boxCount, boxBits);
    // The variant hangs only on whether a block has first-group lights and shadowed ones.
    int32_t variants[2][2];
    for (int32_t f = 0; f < 2; ++f)
        for (int32_t sh = 0; sh < 2; ++sh)
            variants[f][sh] =
                renFogLightingVariant(in.directional, f != 0, sh != 0, in.density, in.stableScale);
    // A block's masks are its slice's part and that of its place in the slice (its column's and
    // its row's), so the places' parts are worked out once and each slice is ands and ors of
    // them and its own: blocks go out in pairs, 48 bytes in three stores, and each dispatch entry
    // in two. Places are taken up to kFogPlaces at a time (all at once for any split the game uses).
    // First-group masks fit in 16 bits, boxes above them.
    const int32_t rowsAtATime = std::max(1, kFogPlaces / nx);
    FogPlaces places;
    places.lastBoth = 0;
    FogSlice slice;
    slice.variants[0] = variants[0][0];
    slice.variants[1] = variants[1][0];
    slice.variants[2] = variants[0][1];
    slice.variants[3] = variants[1][1];
    int32_t n = 0;
    for (int32_t k = 0; k < nz; ++k) {
        slice.second = static_cast<int32_t>(second[2][k]);
        slice.both = static_cast<int32_t>((boxBits[2][k] << 16) | first[2][k]);
        slice.z = bz[k];
        slice.depth = bz[k + 1] - bz[k];
        for (int32_t j0 = 0; j0 < ny; j0 += rowsAtATime) {
            const int32_t j1 = std::min(ny, j0 + rowsAtATime);
            // When the rows fit in one batch, the places made for slice 0 serve the later slices
            // too. Otherwise a later batch overwrites them, so they have to be made again in each
            // slice.
            if (k == 0 || rowsAtATime < ny) {
                int32_t place = 0;
                for (int32_t j = j0; j < j1; ++j) {
                    const uint32_t rowBoth = (boxBits[1][j] << 16) | first[1][j];
                    for (int32_t i = 0; i < nx; ++i, ++place) {
                        const uint32_t s = second[1][j] & second[0][i],
                                       both = rowBoth & ((boxBits[0][i] << 16) | first[0][i]);
                        places.first[place] = both & 0xFFFFu;
                        places.shadowSecond[place] = s & shadowSecond;
                        places.shadowFirst[place] = both & shadowFirst;
                        places.groups[place] = _mm_setr_epi32(bx[i + 1] - bx[i], by[j + 1] - by[j], 0, 0);
                        FogPlaces::Pair& pair = places.pairs[place / 2];
                        const int32_t sv = static_cast<int32_t>(s), bv = static_cast<int32_t>(both);
                        if ((place & 1) == 0) {
                            pair.a = _mm_setr_epi32(bx[i], by[j], 0, sv);
                            places.lastBoth = both;
                        } else {
                            pair.b = _mm_setr_epi32(static_cast<int32_t>(places.lastBoth), 0, bx[i], by[j]);
                            pair.c = _mm_setr_epi32(0, sv, bv, 0);
                        }
                    }
                }
                places.count = place;
                // Zeroes up to the next multiple of eight, so the variant loops read set values:
                // 21 places pad 3. count is taken before this, so the padding yields no blocks.
                for (; place % 8 != 0; ++place)
                    places.first[place] = places.shadowSecond[place] = places.shadowFirst[place] = 0;
            }
#if WYRM_MATH_CPU_HAS_AVX2
            if constexpr (kWide)
                FogWriteSliceWide(places, slice, blocks + n, out + n);
            else
#endif
                FogWriteSlice(places, slice, blocks + n, out + n);
            n += places.count;
        }
    }
    return n;
}

} // namespace

namespace ren_fog_kernels {
#if WYRM_MATH_CPU_HAS_AVX2
// Has the signature of the baseline body below, so callers cannot tell which one runs; a change to
// the shared template has to keep both results equal.
WYRM_MATH_CPU_AVX2 int32_t BuildBlocks(const renFogBlockInputs& in, VolumetricFogBlock* blocks,
                                       renFogDispatch* out) {
    return FogBuildBlocksWith<true>(in, blocks, out);
}
WYRM_MATH_CPU_BASELINE
#endif
int32_t BuildBlocks(const renFogBlockInputs& in, VolumetricFogBlock* blocks, renFogDispatch* out) {
    return FogBuildBlocksWith<false>(in, blocks, out);
}
} // namespace ren_fog_kernels

int32_t renFogBuildBlocks(const renFogBlockInputs& in, VolumetricFogBlock* blocks, renFogDispatch* out) {
    return ren_fog_kernels::BuildBlocks(in, blocks, out);
}

int32_t renFogBuildBlocksBaseline(const renFogBlockInputs& in, VolumetricFogBlock* blocks,
                                  renFogDispatch* out) {
    return FogBuildBlocksWith<false>(in, blocks, out);
}

// Splits the fog lights into the two groups by their index in the set: those before
// firstGroupCount go to the first. Skipped lights take no slot, and lights past 16 or 32 in their
// group are dropped in set order. The cull data is pointed to, not copied, so the set has to stay
// in place until the blocks are built.
void renFogGatherLights(const renLightSet& set, renFogBlockInputs* in) {
    in->firstCount = in->secondCount = 0;
    in->directional = false;
    for (int32_t i = 0; i < set.lightCount && set.lights != nullptr; ++i) {
        const renLightSetLight& light = set.lights[i];
        if ((light.flags & (kRenLightNotInFog | kRenLightFlag40 | kRenLightFlag800)) != 0) continue;
        if (light.cull.type == kRenLightCullDirectional) {
            in->directional = true;
            continue;
        }
        const bool shadowed = (light.flags & 0x80u) != 0;
        if (i < set.firstGroupCount) {
            if (in->firstCount < 16) {
                in->firstShadowed[in->firstCount] = shadowed;
                in->firstGroup[in->firstCount++] = &light.cull;
            }
        } else if (in->secondCount < 32) {
            in->secondShadowed[in->secondCount] = shadowed;
            in->secondGroup[in->secondCount++] = &light.cull;
        }
    }
}

void renFogHistoryWeights(const Mat44& current, const Mat44& last, float wb, uint64_t frameCount,
                          bool resized, float out[2]) {
    if (frameCount < 3 || resized) {
        out[0] = out[1] = 0.0f;
        return;
    }
    const Vec4 v = Vec4_Sub(current.r[3], last.r[3]);
    const float f = FogLen3(v);
    const float a = std::max(0.0f, FogDot3f(last.r[2], v));
    const float c = FogClamp01(FogDot3f(current.r[2], last.r[2]));
    const float cC = std::min(FogClamp01(1.0f - (0.1f * a) * (0.1f * a)), FogClamp01(1.0f - f * f)) * c;
    const float cV = c * c * c * std::min(FogClamp01(1.0f - a * 1.4285715f), FogClamp01(1.0f - 1.25f * f));
    out[0] = wb * cV;
    out[1] = wb * cC;
}

// Gives 1 for a camera at rest and 0 once it moves 0.2 units or turns 0.2 radians in a frame. The
// power of 0.3 makes it fall steeply at first: a move of 0.02 gives 1 - 0.1^0.3 = 0.5. Execute
// scales the integrate offsets by it.
float renFogStillness(const Mat44& current, const Mat44& last) {
    const float d = FogLen3(Vec4_Sub(current.r[3], last.r[3]));
    const float a = FogClamp01(1.0f - std::pow(d / 0.2f, 0.3f));
    // A dot product a hair above 1 would give acos NaN and poison every jitter offset.
    const float dot = std::clamp(FogDot3f(current.r[2], last.r[2]), -1.0f, 1.0f);
    const float b = FogClamp01(1.0f - std::pow(5.0f * std::acos(dot), 0.3f));
    return a * b;
}

// Scales first, then rounds up to groups of 8: 240 x 135 at scale 0.5 is 120 x 68 cells, so 15 x 9
// groups.
void renFogIntegrateGroups(const renFogGrid& grid, float s, uint32_t out[2]) {
    const auto scaled = [s](int32_t n) {
        return static_cast<uint32_t>(std::ceil(static_cast<float>(n) * s));
    };
    out[0] = FogCeilDiv(scaled(grid.w), 8);
    out[1] = FogCeilDiv(scaled(grid.h), 8);
}

renFogSettings& renFogSettingsRef() {
    return FogG().settings;
}

const float* renFogDefaultParameters() {
    // Entries past the eleventh are zero too. That includes the base history weight at 23, so a
    // view on the defaults gets history weights of 0.
    static const float defaults[kRenFogParameterCount] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    return defaults;
}

const float* renFogParameters(int32_t viewIndex) {
    const renFogSettings& s = FogG().settings;
    if (viewIndex == 0 || viewIndex == 1)
        if (s.hasParameters[viewIndex]) return s.parameters[viewIndex];
    return renFogDefaultParameters();
}

namespace {
void FogSetTimer(renFogTimer* t, float seconds) {
    // NaN and infinity are replaced before the clamp, since a NaN would pass through it. The lower
    // limit keeps duration above zero for the division in the globals.
    const float v = std::isfinite(seconds) ? std::clamp(seconds, 0.1f, 20.0f) : 0.1f;
    *t = {v, v};
}
void FogCountDown(renFogTimer* t, float dt) {
    if (t->remaining > 0.0f) t->remaining = std::max(0.0f, t->remaining - std::max(dt, 0.0f));
}
} // namespace

void renFogFadeInDensityMap(float seconds) {
    FogSetTimer(&FogG().fadeIn, seconds);
}
void renFogCorrectDensityAtFogLights(float seconds) {
    FogSetTimer(&FogG().lights, seconds);
}
renFogTimer renFogFadeInTimer() {
    return FogG().fadeIn;
}
renFogTimer renFogLightsTimer() {
    return FogG().lights;
}

const DxBuffer* renFogTransmittanceResult(int32_t which) {
    return which == 2 ? &FogG().results[1] : &FogG().results[0];
}

// Fills the constants that both passes bind and publishes them in FogState. It has to be called
// every frame, because the memory belongs to the frame; a null view gives the default parameters
// and a camera at the origin.
const void* renBuildVolumetricFogGlobals(const renView* view) {
    FogState& g = FogG();
    AtomicFrameAllocator* frame = renPassFrameMemory();
    auto* b = frame != nullptr ? static_cast<uint8_t*>(renFrameAllocZeroed(frame, kRenFogCommonBytes, 64))
                               : nullptr;
    // Set before the null check, so a failed allocation clears last frame's pointer instead of
    // leaving it to be bound.
    g.common = b;
    if (b == nullptr) return nullptr;
    const float* q = renFogParameters(view != nullptr ? view->viewId : -1);
    // No density-map record reaches the passes yet: its words read zero.
    const uint32_t d[32] = {};
    float dv[32];
    std::memcpy(dv, d, sizeof dv);
    FogPut(b, 0, g.settings.constants, 208);
    renPut(b, 272, dv[16]);
    renPut(b, 276, 1.0f / (dv[16] + 0.00001f));
    renPut(b, 280, dv[20] * kFogLog2e);
    renPut(b, 284, dv[17]);
    renPut(b, 288, dv[18]);
    renPut(b, 292, dv[21]);
    renPut(b, 296, dv[19] * kFogLog2e);
    renPut(b, 300, dv[25] * dv[23]);
    // The second phase runs half a cycle from the first. The triangle weight t below is 0 when
    // dv[25] is 0 or 1 and reaches 1 at 0.5, where the second phase wraps, so 1 - t is 0 at that
    // moment.
    renPut(b, 304, std::fmod(dv[25] + 0.5f, 1.0f) * dv[23]);
    const float t = 1.0f - 2.0f * std::fabs(dv[25] - 0.5f);
    renPut(b, 308, t);
    renPut(b, 312, 1.0f - t);
    renPut(b, 316, 0);
    // Rises from 0 to 1 as the timer runs out: 5 of 20 seconds left gives 0.75. A timer that was
    // not set has duration 0 and counts as fully faded in.
    const float fade =
        g.fadeIn.duration > 0.0f ? FogClamp01(1.0f - g.fadeIn.remaining / g.fadeIn.duration) : 1.0f;
    renPut(b, 320, fade);
    renPut(b, 324, q[13]);
    renPut(b, 328, 1.0f / (q[13] + 0.00001f));
    renPut(b, 332, q[0] * kFogLog2e);
    renPut(b, 336, q[2] * kFogLog2e);
    renPut(b, 340, std::fabs(q[4]) * kFogLog2e);
    const Vec4 camera = view != nullptr ? view->camera.r[3] : Vec4_Zero();
    FogPut(b, 352, &camera, 12);
    const float height = q[6] + Vec4_GetY(camera);
    renPut(b, 364, kFogLog2e * height * std::fabs(q[4]));
    renPut(b, 368, height);
    FogPut(b, 372, &q[15], 4);
    const DxBuffer* result = renFogTransmittanceResult(g.lights.remaining > 0.0f ? 2 : 1);
    renPutHandle(b, 376, result->uav);
    const DxTexture* zero3d = renDefaultTexture(kRenDefault3D);
    const DxTexture* zero2d = renDefaultTexture(kRenDefault2D);
    renPutHandle(b, 392, FogSrv(zero2d));
    renPutHandle(b, 400, FogSrv(zero2d));
    renPutHandle(b, 408, FogSrv(g.settings.densityMap != nullptr ? g.settings.densityMap : zero3d));
    renPutHandle(b, 416, FogSrv(zero2d));
    return b;
}

const void* renFogCommonBlock() {
    return FogG().common;
}
const DxTexture* renFogIntegratedVolume() {
    return FogG().integrated;
}
const DxTexture* renFogCurrentVolumeA() {
    return FogG().currentA;
}
const DxTexture* renFogCurrentVolumeC() {
    return FogG().currentC;
}

PassVolumetricFog::PassVolumetricFog() {
    FogState& g = FogG();
    for (Mat44(&h)[2] : history) h[0] = h[1] = Mat44_Identity();
    // The seven volumes wait for the first BeginFrame, which knows the grid the settings ask for.
    if (DxIsInitialized()) {
        // 4 x 4 x 4 texels of four 16-bit floats take 64 * 8 = 512 bytes. The array is static, so
        // the data outlasts this constructor.
        static uint8_t zeros[512] = {};
        empty.dimension = 2;
        empty.format = kPixelR16G16B16A16f;
        empty.width = empty.height = empty.depth = 4;
        empty.arraySize = 1;
        empty.mipCount = 1;
        const void* sub[1] = {zeros};
        DxTexture::Create3D(&empty, sub, 1, nullptr, 0);
        if (!g.resultsMade) {
            for (DxBuffer& b : g.results) {
                b.size = 128;
                b.stride = 4;
                b.kind = kDxBufKindReadWrite;
                DxBuffer::CreateAsync(&b, nullptr, 0);
            }
            g.resultsMade = true;
        }
    }
    g.integrated = g.currentA = g.currentC = &empty;
}

PassVolumetricFog::~PassVolumetricFog() {
    FogState& g = FogG();
    if (volumesPresent)
        for (DxTexture& v : volumes) DxTexture::Release(&v);
    if (empty.ready != 0) DxTexture::Release(&empty);
    g.integrated = g.currentA = g.currentC = nullptr;
    // The common block lives in a frame's memory: no later pass table may bind it.
    g.common = nullptr;
    if (g.resultsMade)
        for (DxBuffer& b : g.results) DxBuffer::Release(&b);
    g.resultsMade = false;
}

// Makes the seven volumes at the current grid size, releasing earlier ones first. Without a device
// it leaves volumesPresent false, which makes BeginFrame try again once there is one.
void PassVolumetricFog::CreateVolumes() {
    if (volumesPresent) {
        for (DxTexture& v : volumes) DxTexture::Release(&v);
        volumesPresent = false;
    }
    if (!DxIsInitialized()) return;
    // The position in the list is the role used by BeginFrame and Execute: 0 and 1, 2 and 3, and 5
    // and 6 are pairs that swap between history and current, and 4 is the integrated volume.
    const uint8_t formats[7] = {kPixelR11G11B10f,    kPixelR11G11B10f, kPixelR16G16f,   kPixelR16G16f,
                                kPixelR16G16B16A16f, kPixelRGBA8SNorm, kPixelRGBA8SNorm};
    for (int i = 0; i < 7; ++i) {
        DxTexture& t = volumes[i];
        std::memset(&t, 0, sizeof t);
        t.dimension = 2;
        t.format = formats[i];
        t.width = static_cast<uint16_t>(grid.w);
        t.height = static_cast<uint16_t>(grid.h);
        t.depth = static_cast<uint16_t>(grid.d);
        t.arraySize = 1;
        t.mipCount = 1;
        t.flags = kDxTexUnorderedAccess;
        DxTexture::Create3D(&t, nullptr, 0, nullptr, 0);
    }
    volumesPresent = true;
}

void PassVolumetricFog::LoadShaders() {
    for (int i = 0; i < 26; ++i)
        lighting[i] = renFindShader("volumetric_fog_lighting.hlsl", 0, kFogLightingHashes[i]);
    for (int i = 0; i < 4; ++i)
        integrate[i] = renFindShader("volumetric_fog_integrate.hlsl", 0, kFogIntegrateHashes[i]);
    for (int i = 0; i < 2; ++i)
        density[i] = renFindShader("volumetric_fog_density.hlsl", 0, kFogDensityHashes[i]);
}

void PassVolumetricFog::BeginFrame(const renFrameView&) {
    FogState& g = FogG();
    const bool answer = renFogDeviceQuery();
    split = renFogBlockSplit(answer);
    const renFogGrid wanted =
        renFogGridForQuality(renFogQualityLevel(g.settings.preset, g.settings.fogQuality, answer));
    // The second condition covers a device that was not ready earlier: the grid may match while
    // the volumes are still absent. resized stays set until Execute has recorded a frame, where it
    // causes the clear and drops the history.
    if (!(wanted == grid) || (!volumesPresent && DxIsInitialized())) {
        grid = wanted;
        CreateVolumes();
        resized = true;
        g.settings.constants[12][1] = static_cast<float>(grid.w);
        g.settings.constants[12][2] = static_cast<float>(grid.h);
        g.settings.constants[12][3] = static_cast<float>(grid.d);
    }
    parity = static_cast<uint8_t>(1 - parity);
    scale[parity] = g.settings.constants[12][0];
    // The other slot still holds last frame's scale, so a return to 1 counts as stable one frame
    // later.
    stableScale = scale[parity] == 1.0f && scale[1 - parity] == 1.0f;
    // With parity 1 this frame writes volumes 0, 2 and 5 and reads 1, 3 and 6 as history; the flip
    // next frame turns those roles round.
    const int c = 1 - parity;
    if (volumesPresent) {
        g.integrated = &volumes[4];
        g.currentA = &volumes[c];
        g.currentC = &volumes[5 + c];
    }
}

// Records the frame in a fixed order: lighting per block writes the current volumes, the density
// dispatch follows when the scale is not stable, and integration reads the current volumes last.
// An early return leaves resized and frameCount as they were, so a pending clear is repeated next
// time.
void PassVolumetricFog::Execute(renPassContext& context, renFrameView& frameView, renPassSlot&) {
    FogState& g = FogG();
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    gfx->SetRenderTargets(nullptr, nullptr, false);
    const uint8_t selector = g.settings.viewSelector;
    // Old contents belong to another grid or another view, so they must not feed the history.
    if (resized || selector != lastSelector)
        if (volumesPresent)
            for (const int i : {0, 1, 2, 3, 4, 5, 6}) gfx->ClearUav(&volumes[i]);

    const renView fallback{};
    const renView* viewRecord = renFrameViewRecord(frameView);
    const renView& view = viewRecord != nullptr ? *viewRecord : fallback;
    const float* q = renFogParameters(view.viewId);
    // For cameras and scales p is this frame and c the last one; for volumes it is the reverse,
    // with c written and p read as history.
    const int p = parity, c = 1 - parity;

    // Lighting constants: this frame's camera goes into the history first.
    history[p][0] = view.viewProjection;
    history[p][1] = view.camera;
    auto* lightingBlock = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenFogLightingBytes, 64));
    auto* lightBuffer = static_cast<uint8_t*>(gfx->AllocFrameMemory(kFpLightListBytes + 32, 64));
    auto* blocks = static_cast<VolumetricFogBlock*>(
        gfx->AllocFrameMemory(kRenFogBlockBytes * static_cast<uint32_t>(split.nx * split.ny * split.nz), 64));
    auto* integrateBlock = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenFogIntegrateBytes, 64));
    if (lightingBlock == nullptr || lightBuffer == nullptr || blocks == nullptr || integrateBlock == nullptr)
        return;
    std::memset(lightingBlock, 0, kRenFogLightingBytes);
    std::memset(lightBuffer, 0, kFpLightListBytes + 32);
    std::memset(integrateBlock, 0, kRenFogIntegrateBytes);
    const float(*samples)[3] = FogSampleTable()[g.settings.frameNumber & 7];
    for (int k = 0; k < 64; ++k) {
        const float row[4] = {(samples[k][0] + 0.5f) / 2.0f, (samples[k][1] + 0.5f) / 2.0f,
                              (samples[k][2] + 0.5f) / 2.0f, 0.0f};
        FogPut(lightingBlock, 16 * k, row, 16);
    }
    const Mat44 clipToWorld = FogClipToWorld(view);
    renPutTransposed(lightingBlock, 1024, clipToWorld);
    // Takes a position in this frame's grid to last frame's clip space, where the history has to
    // be looked up; history[c] still holds last frame's camera, as only slot p was overwritten.
    renPutTransposed(lightingBlock, 1088, FogMul(clipToWorld, history[c][0]));
    FogPut(lightingBlock, 1152, &view.camera.r[3], 16);
    FogPut(lightingBlock, 1264, g.settings.constants, 208);
    FogPut(lightingBlock, 1472, &q[8], 12);
    renFogHistoryWeights(history[p][1], history[c][1], q[23], frameCount, resized, lastWeights);
    renPut(lightingBlock, 1484, lastWeights[0]);
    renPut(lightingBlock, 1488, lastWeights[1]);
    renPut(lightingBlock, 1492, scale[c]);
    const int32_t* shadow = g.settings.shadowSizes;
    renPut(lightingBlock, 1496, static_cast<float>(shadow[0]));
    renPut(lightingBlock, 1500, shadow[0] > 0 ? 1.0f / static_cast<float>(shadow[0]) : 0.0f);
    renPut(lightingBlock, 1504, static_cast<float>(shadow[1]));
    renPut(lightingBlock, 1508, static_cast<float>(shadow[2]));
    renPut(lightingBlock, 1512, shadow[1] > 0 ? 1.0f / static_cast<float>(shadow[1]) : 0.0f);
    renPut(lightingBlock, 1516, shadow[2] > 0 ? 1.0f / static_cast<float>(shadow[2]) : 0.0f);
    const DxTexture* history3[3] = {&volumes[p], &volumes[2 + p], &volumes[5 + p]};
    const DxTexture* current3[3] = {&volumes[c], &volumes[2 + c], &volumes[5 + c]};
    for (int i = 0; i < 3; ++i) {
        renPutHandle(lightingBlock, 1520 + 8 * i, volumesPresent ? FogSrv(history3[i]) : nullptr);
        renPutHandle(lightingBlock, 1584 + 8 * i, volumesPresent ? FogUav(current3[i]) : nullptr);
    }
    renPutHandle(lightingBlock, 1544, FogTargetSrv(kFogShadow));
    renPutHandle(lightingBlock, 1552, FogTargetSrv(kFogShadowEsm));
    renPutHandle(lightingBlock, 1560, FogTargetSrv(kFogTransmit0));
    renPutHandle(lightingBlock, 1568, FogTargetSrv(kFogTransmit1));

    // The lights and blocks.
    const renLightSet& set = renGetLightSet(view.lightingIndex);
    auto* list = reinterpret_cast<ForwardPlusLightList*>(lightBuffer);
    const DxTexture* maps[kFpShadowSlots] = {};
    int32_t slots = kFpShadowSlots;
    PassForwardPlus_BuildLightList(list, nullptr, set, maps, &slots, nullptr, nullptr, kFpModeFog, nullptr);
    const DxTexture* fallbackMap = renDefaultTexture(kRenDefault2D);
    // Slots without a shadow map take the default texture. The handles follow the light list in
    // the same allocation, which is why that buffer is larger than the list.
    for (int i = 0; i < kFpShadowSlots; ++i)
        renPutHandle(lightBuffer, kFpLightListBytes + 8 * i,
                     FogSrv(maps[i] != nullptr ? maps[i] : fallbackMap));
    renFogBlockInputs in;
    in.grid = grid;
    in.split = split;
    in.nearValue = view.nearClip;
    in.c0 = g.settings.constants[11][0];
    in.c1 = g.settings.constants[11][1];
    in.clipToWorld = clipToWorld;
    renFogGatherLights(set, &in);
    // Replaces the answer from renFogGatherLights: the variant has to match the light list that
    // the shader is given, and that list is built separately.
    in.directional = list->directionalCount != 0 || list->directionalFromFirst != 0;
    in.density = g.settings.densityMap != nullptr;
    in.stableScale = stableScale;
    Mat44 boxes[16];
    in.boxCount = std::min(set.ambientVolumeCount, 16);
    for (int32_t i = 0; i < in.boxCount; ++i) boxes[i] = set.ambientVolumes[i].transform;
    in.boxes = boxes;
    renFogDispatch dispatches[kRenFogMaxBlocks];
    lastBlockCount = renFogBuildBlocks(in, blocks, dispatches);

    const renSrtDesc* lightSrt = renFindSrt("VolumetricLightSRT");
    const void* common = g.common;
    const uint32_t ambientBytes = renSrtBlockBytes(lightSrt->members[3]);
    auto* ambient = static_cast<uint8_t*>(gfx->AllocFrameMemory(ambientBytes, 64));
    if (ambient != nullptr) std::memset(ambient, 0, ambientBytes);
    for (int32_t i = 0; i < lastBlockCount; ++i) {
        const renFogDispatch& d = dispatches[i];
        // An empty extent, or a variant the system package lacks (logged at the lookup), records nothing.
        if (d.groups[0] <= 0 || d.groups[1] <= 0 || d.groups[2] <= 0 || lighting[d.variant] == nullptr)
            continue;
        gfx->SetComputeShader(static_cast<const DxShader*>(lighting[d.variant]), 0);
        const void* args[5] = {lightingBlock, lightBuffer, common, ambient, d.block};
        renSrtBindCompute(gfx, *lightSrt, args, 0);
        gfx->Dispatch(static_cast<uint32_t>(d.groups[0]), static_cast<uint32_t>(d.groups[1]),
                      static_cast<uint32_t>(d.groups[2]), 0);
    }
    const float s = scale[p];
    // Runs only when this frame's or last frame's scale differs from 1. Groups are 4 cells a side
    // over the scaled grid: 120 cells at 0.5 are 60, so 15 groups.
    if (!stableScale && density[in.density ? 1 : 0] != nullptr) {
        const auto up = [s](int32_t n) {
            return static_cast<uint32_t>(std::ceil(static_cast<float>(n) * s));
        };
        gfx->SetComputeShader(static_cast<const DxShader*>(density[in.density ? 1 : 0]), 0);
        const void* args[2] = {lightingBlock, common};
        renSrtBindCompute(gfx, *renFindSrt("VolumetricFogDensitySRT"), args, 0);
        gfx->Dispatch(FogCeilDiv(up(grid.w), 4), FogCeilDiv(up(grid.h), 4), FogCeilDiv(up(grid.d), 4), 0);
    }

    // Integrate.
    uint32_t groups[2];
    renFogIntegrateGroups(grid, s, groups);
    lastStillness = renFogStillness(history[p][1], history[c][1]);
    FogPut(integrateBlock, 0, g.settings.constants, 208);
    FogPut(integrateBlock, 208, &q[8], 12);
    renPut(integrateBlock, 220, s != 0.0f ? 1.0f / s : 1.0f);
    for (int k = 0; k < 64; ++k) {
        const float row[4] = {lastStillness * samples[k][0], lastStillness * samples[k][1], 0.0f, 0.0f};
        FogPut(integrateBlock, 224 + 16 * k, row, 16);
    }
    renPutHandle(integrateBlock, 1240, volumesPresent ? FogSrv(current3[0]) : nullptr);
    renPutHandle(integrateBlock, 1248, volumesPresent ? FogSrv(current3[1]) : nullptr);
    renPutHandle(integrateBlock, 1256, volumesPresent ? FogUav(&volumes[4]) : nullptr);
    const void* integrateShader = integrate[g.settings.photoMode ? 2 : 0];
    if (integrateShader != nullptr) {
        gfx->SetComputeShader(static_cast<const DxShader*>(integrateShader), 0);
        const void* args[1] = {integrateBlock};
        renSrtBindCompute(gfx, *renFindSrt("VolumetricFogIntegrateSRT"), args, 0);
        gfx->Dispatch(groups[0], groups[1], 1, 0);
    }

    resized = false;
    // After a change of view the count restarts at 0. The next three frames see 0, 1 and 2 and get
    // no history weight from renFogHistoryWeights; the fourth sees 3 and can blend again.
    if (selector == lastSelector) {
        ++frameCount;
    } else {
        frameCount = 0;
        lastSelector = selector;
    }
}

void PassVolumetricFogDensityTransmittance::LoadShaders() {
    for (int i = 0; i < 4; ++i)
        shaders[i] = renFindShader("volumetric_fog_transmittance.hlsl", 0, kFogTransmittanceHashes[i]);
}

void PassVolumetricFogDensityTransmittance::BeginFrame(const renFrameView& frameView) {
    FogState& g = FogG();
    // The globals are built before the timers step, so a fade just set starts at exactly 0 in its
    // first frame.
    renBuildVolumetricFogGlobals(renFrameViewRecord(frameView));
    FogCountDown(&g.fadeIn, g.settings.frameTime);
    FogCountDown(&g.lights, g.settings.frameTime);
}

// Records the transmittance map and then its reduction to the first result buffer, both from one
// constant block. While the lights timer runs, a second reduction writes the other buffer. A
// failed allocation ends the pass at that point.
void PassVolumetricFogDensityTransmittance::Execute(renPassContext& context, renFrameView& frameView,
                                                    renPassSlot&) {
    FogState& g = FogG();
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    auto* b = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenFogTransmittanceBytes, 64));
    if (b == nullptr) return;
    std::memset(b, 0, kRenFogTransmittanceBytes);
    const renView fallback{};
    const renView* viewRecord = renFrameViewRecord(frameView);
    const renView& view = viewRecord != nullptr ? *viewRecord : fallback;
    // The transmittance view is not handed over yet: the frame view's camera stands in.
    renPutTransposed(b, 0, Mat44_Inverse(view.viewProjection));
    const Vec4 back = Vec4_Neg(view.camera.r[2]);
    FogPut(b, 64, &back, 16);
    const int32_t size = std::max(g.settings.transmittanceSize, 1);
    const float t = static_cast<float>(size);
    renPut(b, 80, t);
    renPut(b, 84, t);
    renPut(b, 88, 1.0f / t);
    renPut(b, 92, 1.0f / t);
    renPut(b, 96, std::fabs(view.farClip - view.nearClip));
    const renLightSet& set = renGetLightSet(view.lightingIndex);
    const DxTexture* maps[kFpShadowSlots] = {};
    int32_t slots = kFpShadowSlots;
    auto* list =
        reinterpret_cast<ForwardPlusLightList*>(gfx->AllocFrameMemory(sizeof(ForwardPlusLightList), 64));
    if (list == nullptr) return;
    PassForwardPlus_BuildLightList(list, nullptr, set, maps, &slots, nullptr, nullptr, kFpModeFog, nullptr);
    FogPut(b, 112, list, kFpLightListBytes);
    renPutHandle(b, 10016, FogTargetUav(kFogTransmit0));
    renPutHandle(b, 10024, FogTargetUav(kFogTransmit1));
    renPutHandle(b, 10032, renFogTransmittanceResult(1)->uav);
    const renSrtDesc* desc = renFindSrt("VolumetricFogTransmittanceSRT");
    const void* args[2] = {b, g.common};
    // Bound before the shaders are set; the map and the reduction use the same arguments, so one
    // bind serves both.
    renSrtBindCompute(gfx, *desc, args, 0);
    const bool density = g.settings.densityMap != nullptr;
    const void* map = shaders[density ? 1 : 0];
    const void* reduce = shaders[density ? 3 : 2];
    if (map != nullptr) {
        gfx->SetComputeShader(static_cast<const DxShader*>(map), 0);
        gfx->Dispatch(FogCeilDiv(static_cast<uint32_t>(size), 8), FogCeilDiv(static_cast<uint32_t>(size), 8),
                      1, 0);
    }
    // Without its shader (logged at the lookup) the reduction records nothing.
    if (reduce == nullptr) return;
    gfx->SetComputeShader(static_cast<const DxShader*>(reduce), 0);
    gfx->Dispatch(1, 1, 1, 0);
    if (g.lights.remaining > 0.0f) {
        auto* extra = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenFogTransmittanceBytes, 64));
        if (extra == nullptr) return;
        // The recorded dispatches may still read the first block, so a copy is changed instead of
        // the original. Only the output handle differs, and the reduction shader is still set from
        // above.
        std::memcpy(extra, b, kRenFogTransmittanceBytes);
        renPutHandle(extra, 10032, renFogTransmittanceResult(2)->uav);
        const void* again[2] = {extra, g.common};
        renSrtBindCompute(gfx, *desc, again, 0);
        gfx->Dispatch(1, 1, 1, 0);
    }
}
