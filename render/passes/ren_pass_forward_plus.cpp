/*
 * Packs a light set into shader records, has the GPU sort those lights into screen tiles and
 * shades from the result. PassForwardPlus::Prepare fills the cull block and the light list in
 * frame memory and publishes the list and shadow maps through globals; its Execute dispatches the
 * cull shader and then two compactions, which write tile lists and indirect arguments.
 * PassForwardPlusLighting reads the same globals and dispatches from those arguments, so it has to
 * follow both in the frame. PassForwardPlusVisualize draws the tile data with one triangle. The
 * packing also has a fog mode and can run without a cull block.
 */
#include "render/passes/ren_pass_forward_plus.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace renfp {

// Shared by the passes here: PassForwardPlus creates and releases these buffers, and its compute
// shaders write them through UAVs. The lighting and visualisation passes bind them for reading.
constinit DxBuffer g_buffers[kFpBufferCount] = {};
// The first kFpShadowSlots entries are shadow textures. The extra last one is the frame's
// ForwardPlusLightList, so a loop over the textures must stop before it. The list lives in frame
// memory, which makes the pointer good for one frame and null when Prepare got no memory.
constinit const void* g_shadowMaps[kFpShadowSlots + 1] = {};
// Holds the slots allowed while Prepare packs the lights and the slots used once it is done. Zero
// makes readers ignore the texture entries, whatever they still hold.
constinit int32_t g_shadowMapCount = 0;

// The fixed buffers' sizes and whether they carry R32 views and indirect arguments.
struct FixedBuffer {
    int32_t which;
    uint32_t bytes;
    uint32_t alignment;
    bool arguments;
};
// The argument buffers are laid out in records of 32 bytes: 288 bytes make 9 of them and 320 make
// 10. PassForwardPlusLighting steps through the fine ones at the same 32-byte stride, so size and
// stride have to change together.
constexpr FixedBuffer kFixed[6] = {
    {kFpFineTileCounts, 288, 16, false},  {kFpCoarseTileCounts, 320, 16, false},
    {kFpFineListCounts, 288, 16, false},  {kFpCoarseListCounts, 320, 16, false},
    {kFpFineDispatchArgs, 288, 32, true}, {kFpCoarseDispatchArgs, 320, 32, true},
};

// Integer division rounded up: 1080 by 8 gives 1087 / 8 = 135, and 0 gives 0. The divisor must not
// be zero, and v + d - 1 must stay within 32 bits.
uint32_t Ceil(uint32_t v, uint32_t d) {
    return (v + d - 1) / d;
}

// 1/x, or the neutral 1 for a zero size (logged once).
float Reciprocal(float x) {
    return renGuardedDivide(1.0f, x, "a forward-plus size");
}

// Four words in one store: v's x, y, z and then w.
void PutXYZW(uint32_t* words, Vec4 v, float w) {
    _mm_storeu_ps(reinterpret_cast<float*>(words), Vec4_SetW(v, Vec4_Splat(w)).m);
}
// Lets a float pass through an integer store with its bits intact: 1.0f becomes 0x3F800000, where
// a cast would give 1.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
void PutWords(uint32_t* words, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words),
                     _mm_setr_epi32(int32_t(a), int32_t(b), int32_t(c), int32_t(d)));
}
// Mat44 keeps translation in its fourth row, while HLSL reads matrices by columns by default.
// After the transpose the translation sits in words 3, 7 and 11 of the output.
void StoreTransposed(float out[16], const Mat44& m) {
    const Mat44 t = Mat44_Transpose(m);
    std::memcpy(out, &t, 64);
}

// The world-to-view transform of points (w = 1) and directions (w = 0), its rows held once a
// call: every record store could otherwise alias the matrix. The w row's products are taken
// once, so each result keeps the bits of the full four-row transform.
struct ViewTransform {
    // Has to stay the first member: the initialisers of the rows below test it before they touch
    // the matrix, and members are initialised in declaration order.
    bool world; // no matrix: the records stay in world space
    __m128 r0, r1, r2, pointW, directionW;

    explicit ViewTransform(const Mat44* m)
        : world(m == nullptr), r0(world ? _mm_setzero_ps() : m->r[0].m),
          r1(world ? _mm_setzero_ps() : m->r[1].m), r2(world ? _mm_setzero_ps() : m->r[2].m),
          pointW(world ? _mm_setzero_ps() : _mm_mul_ps(_mm_set1_ps(1.0f), m->r[3].m)),
          directionW(world ? _mm_setzero_ps() : _mm_mul_ps(_mm_setzero_ps(), m->r[3].m)) {}

    // Computes v.x * r0 + v.y * r1 + v.z * r2 + w, with w the ready fourth-row product. For
    // directions that product is 0 * r3 and not a plain zero, since it keeps the sign of a zero
    // and turns an infinite entry into NaN, as the full transform would.
    Vec4 Rows(Vec4 v, __m128 w) const {
        const __m128 x = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0), _mm_mul_ps(y, r1)), _mm_mul_ps(z, r2));
        return {_mm_add_ps(s, w)};
    }
    // The fourth component differs between the two paths: 1 without a matrix, the matrix's own
    // result with one. The callers here overwrite it through PutXYZW.
    Vec4 Point(Vec4 v) const { return world ? Vec4_SetW(v, Vec4_Splat(1.0f)) : Rows(v, pointW); }
    Vec4 Direction(Vec4 v) const { return world ? Vec4_SetW(v, Vec4_Splat(0.0f)) : Rows(v, directionW); }
};

// The packing clears several short ranges a call (32 bytes to a few KB). Plain memsets of a
// size the compiler could bound were inlined as string stores, whose start-up cost outweighed
// the stores; out of line they reach the library's vector stores.
[[gnu::noinline]] void ZeroBytes(void* at, size_t bytes) {
    std::memset(at, 0, bytes);
}

// Entries [used, N) of a record array.
template <size_t N, size_t W> void ZeroTail(uint32_t (&records)[N][W], int32_t used) {
    if (static_cast<size_t>(used) < N)
        ZeroBytes(records[used], (N - static_cast<size_t>(used)) * sizeof records[0]);
}

// The set's view of one light while it is packed.
struct Packer {
    // Required, unlike block and names, which may be null. The counters below advance even without
    // a block, so the same lights are taken whether or not cull records are written.
    ForwardPlusLightList* list;
    CullPassBlock* block;
    const renLightSet& set;
    const ViewTransform view;
    ForwardPlusLightNames* names;
    // Copied: the record stores could otherwise alias the set, and each reads them again.
    const renLightSetLight* const lights = set.lights;
    const float (*const parameters)[kRenLightParameterCount] = set.parameters;
    // Each counter is both the next free record and the number taken so far. directional, points
    // and spots run across both groups, directionalFirst counts the first group's share, and
    // projectors numbers the second group's projector lights.
    int32_t directional = 0, directionalFirst = 0, first = 0, second = 0, fills = 0, points = 0, spots = 0,
            projectors = 0;

    // A set without parameters reads as all zeros. The static array outlives the call, so the
    // returned pointer can be held and read at offsets just like a real parameter row.
    const float* Parameters(int32_t v) const {
        static const float kZero[kRenLightParameterCount] = {};
        return parameters != nullptr ? parameters[v] : kZero;
    }
    // The entry index fixes the table's layout: directional lights from 0, the second group from 2
    // and the first group from 34, which leaves the second group 32 entries.
    void Name(int32_t entry, const renLightSetLight& light) const {
        if (names != nullptr) names->names[entry] = light.name;
    }
    // The directional record, whole: parameters 12-14, 3, 0-2, 15, 11, then index, slot and
    // the shading value. Four-float moves keep every parameter's bits.
    void Directional(int32_t v, int32_t index, int32_t slot) {
        const float* p = Parameters(v);
        auto* r = reinterpret_cast<float*>(list->directional[directional]);
        const __m128 p0 = _mm_loadu_ps(p), p12 = _mm_loadu_ps(p + 12);
        // The inner shuffle gathers (p14, p14, p3, p3); the outer one takes p12 and p13 from its
        // first operand and lanes 0 and 2 of the gathered pair, giving p12, p13, p14, p3. The next
        // store works the same way and yields p0, p1, p2, p15.
        _mm_storeu_ps(r, _mm_shuffle_ps(p12, _mm_shuffle_ps(p12, p0, _MM_SHUFFLE(3, 3, 2, 2)),
                                        _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(r + 4, _mm_shuffle_ps(p0, _mm_shuffle_ps(p0, p12, _MM_SHUFFLE(3, 3, 2, 2)),
                                            _MM_SHUFFLE(2, 0, 1, 0)));
        // Moved through an integer because the record's last four words go out in one integer
        // store. The copy keeps the parameter's bits where a conversion would round them.
        int32_t p11;
        std::memcpy(&p11, p + 11, 4);
        _mm_storeu_ps(r + 8, _mm_castsi128_ps(
                                 _mm_setr_epi32(p11, index, slot, static_cast<int32_t>(lights[v].shading))));
        Name(directional, lights[v]);
        ++directional;
    }
    // The 24-word shading record, whole (words 21-23 zero): parameters 4-7, 12-14, 8, 0-3, 9, 10,
    // the light's index, projector and slot, parameters 17-19 for spots (else -1, 0, 1), the
    // shading value.
    void Shading(uint32_t* words, int32_t v, uint32_t type, const float* p, int32_t projector,
                 int32_t slot) const {
        auto* r = reinterpret_cast<float*>(words);
        const __m128 p0 = _mm_loadu_ps(p), p4 = _mm_loadu_ps(p + 4), p8 = _mm_loadu_ps(p + 8),
                     p12 = _mm_loadu_ps(p + 12);
        _mm_storeu_ps(r, p4);
        _mm_storeu_ps(r + 4, _mm_shuffle_ps(p12, _mm_shuffle_ps(p12, p8, _MM_SHUFFLE(0, 0, 2, 2)),
                                            _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(r + 8, p0);
        // Takes p9 and p10 from the first operand and the two integers from the upper half of the
        // second. They are reinterpreted as floats and not converted, so the shader finds plain
        // integers in words 14 and 15.
        _mm_storeu_ps(r + 12, _mm_shuffle_ps(p8, _mm_castsi128_ps(_mm_setr_epi32(0, 0, v, projector)),
                                             _MM_SHUFFLE(3, 2, 2, 1)));
        const __m128 slotWord = _mm_castsi128_ps(_mm_cvtsi32_si128(slot));
        // For a spot this loads parameters 16 to 19, and the move below replaces the first lane
        // with the slot, so parameter 16 never reaches the record. Other types get -1, 0, 1 behind
        // the slot.
        const __m128 tail =
            type == kRenSetLightSpot ? _mm_loadu_ps(p + 16) : _mm_setr_ps(0.0f, -1.0f, 0.0f, 1.0f);
        _mm_storeu_ps(r + 16, _mm_move_ss(tail, slotWord));
        _mm_storeu_ps(r + 20, _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int32_t>(lights[v].shading))));
    }
    // The point or spot cull record with its group masks, whole (its last words zero).
    void Cull(int32_t v, uint32_t type, const float* p, uint32_t firstMask, uint32_t secondMask) {
        const renLightCullData& c = lights[v].cull;
        const float p3 = p[3];
        if (type == kRenSetLightSpot) {
            if (block != nullptr) {
                uint32_t* r = block->spots[spots];
                // In vector registers throughout: maxss takes its second operand for a NaN, as
                // renClampConeCosine and fmax(0, s2) do (1 - cc^2 is never -0).
                const __m128 cc = _mm_max_ss(_mm_set_ss(c.cosHalfAngle), _mm_set_ss(kRenMinConeCosine));
                const __m128 s2 = _mm_sub_ss(_mm_set_ss(1.0f), _mm_mul_ss(cc, cc));
                const __m128 sine = _mm_sqrt_ss(_mm_max_ss(s2, _mm_setzero_ps()));
                // Range times the tangent of the half angle, that is the radius of the cone's
                // base. A cosine of 0.8 that passes the floor unchanged gives a sine of 0.6, and
                // with a range of 10 the reach is 10 * 0.6 / 0.8 = 7.5.
                const __m128 reach = _mm_div_ss(_mm_mul_ss(_mm_set_ss(c.range), sine), cc);
                PutXYZW(r, view.Point(c.sphere), Vec4_GetW(c.sphere));
                PutXYZW(r + 4, view.Point(c.position), _mm_cvtss_f32(reach));
                PutXYZW(r + 8, view.Direction(c.direction), c.range);
                const __m128 maskWord = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int32_t>(firstMask)));
                // Joins the low pairs into sine, cosine, p3 and the first-group mask. Unpacking
                // and joining move bits without arithmetic, so the integer mask survives its trip
                // through a float register.
                _mm_storeu_ps(
                    reinterpret_cast<float*>(r + 12),
                    _mm_movelh_ps(_mm_unpacklo_ps(sine, cc), _mm_unpacklo_ps(_mm_set_ss(p3), maskWord)));
                PutWords(r + 16, secondMask, 0, 0, 0);
            }
            ++spots;
        } else {
            if (block != nullptr) {
                uint32_t* r = block->points[points];
                PutXYZW(r, view.Point(c.position), c.range);
                PutWords(r + 4, Bits(p3), firstMask, secondMask, 0);
            }
            ++points;
        }
    }
    // Two limits apply at once: the size of the light's group, and the number of point or spot
    // cull records, which both groups share. A type other than point or spot is refused, which
    // keeps fills out of the first group.
    bool LocalFits(uint32_t type, int32_t groupCount, int32_t groupLimit) const {
        if (groupCount >= groupLimit) return false;
        if (type == kRenSetLightPoint) return points < kFpMaxPoint;
        if (type == kRenSetLightSpot) return spots < kFpMaxSpot;
        return false;
    }
};

} // namespace renfp

// Packs the first group [0, n1) and then the rest [n1, n), both in set order, so the earlier light
// wins when a limit is reached. shadowSlots goes in as the number of slots allowed and comes back
// as the number used. block, shadowMaps, names, cullingVolume and worldToView may be null; list
// and shadowSlots may not.
void PassForwardPlus_BuildLightList(ForwardPlusLightList* list, CullPassBlock* block, const renLightSet& set,
                                    const DxTexture* shadowMaps[kFpShadowSlots], int32_t* shadowSlots,
                                    ForwardPlusLightNames* names, const Frustum* cullingVolume, int32_t mode,
                                    const Mat44* worldToView) {
    using namespace renfp;
    // Zero only what packing may leave unwritten: the records it takes it writes whole, and the
    // unused ends of the large arrays are cleared once their counts are known.
    ZeroBytes(list, offsetof(ForwardPlusLightList, secondGroup));
    // The two clears skip the range from secondGroup up to globalExtra and everything from fill
    // on. A member added there must be written on every call or have its unused end cleared below,
    // or it would carry whatever the memory held before.
    ZeroBytes(list->globalExtra,
              offsetof(ForwardPlusLightList, fill) - offsetof(ForwardPlusLightList, globalExtra));
    if (names != nullptr) std::memset(static_cast<void*>(names), 0, sizeof *names);
    // Holds the request to 0..kFpShadowSlots, so a negative request gives no slots and a large one
    // cannot run past the list's matrices.
    const int32_t capacity =
        *shadowSlots < kFpShadowSlots ? (*shadowSlots > 0 ? *shadowSlots : 0) : kFpShadowSlots;
    int32_t used = 0;
    const uint32_t exclusion = mode == kFpModeFog ? kRenLightNotInFog : kRenLightNotTiled;
    const int32_t n = set.lights != nullptr && set.lightCount > 0 ? set.lightCount : 0;
    // The first group's size is held to 0..n: with 10 lights, an announced 12 becomes 10 and the
    // second scan is empty.
    const int32_t n1 = set.firstGroupCount < 0 ? 0 : set.firstGroupCount < n ? set.firstGroupCount : n;
    const ViewTransform view(worldToView);
    Packer pack{list, block, set, view, names};
    const renLightSetExtra* const extras = set.extras;

    // The scans read the set's dense keys, a light's record only once it can change the list.
    // Loop-invariant values are copied: every record store could otherwise alias them.
    const uint32_t skipFlags = exclusion | kRenLightFlag40 | kRenLightFlag800;
    const renLightSetShadow* const shadows = set.shadows;
    // Taken before the type and count checks: a light dropped later keeps its slot.
    const auto takeSlot = [&, shadows](int32_t v, const renLightSetKey& key) {
        // Gives -1 when the light casts no shadow, the set has no shadow array or the slots have
        // run out. The light can still be packed then, and its record carries the -1.
        if (key.shadowed == 0 || shadows == nullptr || used >= capacity) return -1;
        const int32_t slot = used++;
        // Without an array for the maps the slot is still counted and its matrix stored, so slot
        // numbers do not depend on which outputs the caller asked for.
        if (shadowMaps != nullptr) shadowMaps[slot] = shadows[v].map;
        StoreTransposed(list->shadowMatrices[slot], shadows[v].matrix);
        return slot;
    };
    // Each light of [from, end) in set order that its flags and the culling volume let through;
    // without a volume the loop carries no volume test.
    // `unchanged`: a key whose light `take` would leave as it is, known before the volume test.
    // `stop`: once it holds the scan ends, and returns where.
    renLightSetKey scratch[64];
    const auto scanWith =
        [&set, &scratch, skipFlags ](int32_t from, int32_t end, auto&& unchanged, auto&& culledOut,
                                     auto&& take, auto&& stop) __attribute__((always_inline)) {
        // Works in runs of up to 64 keys, the size of scratch: 150 lights take runs of 64, 64 and
        // 22. Within a run, keys[j] belongs to light base + j.
        for (int32_t base = from; base < end; base += 64) {
            const int32_t count = end - base < 64 ? end - base : 64;
            const renLightSetKey* keys = renLightSet_Keys(set, base, count, scratch);
            for (int32_t j = 0; j < count; ++j) {
                // Asked before the key is looked at, so the returned index is the first light not
                // yet examined. A stop in the second run at j = 3 returns 64 + 3 = 67 for a scan
                // from 0, and a scan that never stops returns end.
                if (stop()) return base + j;
                const renLightSetKey& key = keys[j];
                if ((key.flags & skipFlags) != 0 || unchanged(key) || culledOut(base + j)) continue;
                take(base + j, key);
            }
        }
        return end;
    };
    // Reads the light's full record and dereferences the volume, so every use stands behind a null
    // test of cullingVolume.
    const auto culledByVolume = [&set, volume = cullingVolume](int32_t v) {
        return !Light_InPlanes(set.lights[v].cull, volume->planes, static_cast<int32_t>(volume->count));
    };
    const auto scanUntil = [&](int32_t from, int32_t end, auto&& unchanged, auto&& take, auto&& stop)
        __attribute__((always_inline)) {
        if (cullingVolume == nullptr)
            return scanWith(
                from, end, unchanged, [](int32_t) { return false; }, take, stop);
        return scanWith(from, end, unchanged, culledByVolume, take, stop);
    };
    const auto scan = [&](int32_t from, int32_t end, auto&& unchanged, auto&& take) {
        scanUntil(from, end, unchanged, take, [] { return false; });
    };

    scan(
        0, n1, [](const renLightSetKey&) { return false; },
        [&](int32_t v, const renLightSetKey& key) {
            const int32_t slot = takeSlot(v, key);
            const uint32_t type = key.type;
            if (type == kRenSetLightDirectional) {
                if (pack.directional >= kFpMaxDirectional) return;
                // Must come before Directional, which advances the counter: the extra record and
                // the directional record have to land at the same index.
                if (extras != nullptr)
                    std::memcpy(list->directionalExtras[pack.directional], &extras[v],
                                sizeof(renLightSetExtra));
                // A first-group directional light stores its own set index, while the second group
                // stores -1 in that word. The -1 goes with having no entry in directionalExtras.
                pack.Directional(v, v, slot);
                ++pack.directionalFirst;
                return;
            }
            if (!pack.LocalFits(type, pack.first, kFpMaxFirstGroup)) return;
            const int32_t k = pack.first++;
            const float* p = pack.Parameters(v);
            // Bit k stands for record k of firstGroup: the fourth light taken has k = 3 and mask
            // 8. The mask has 32 bits, so neither group's limit may exceed 32.
            pack.Cull(v, type, p, 1u << k, 0);
            pack.Shading(list->firstGroup[k], v, type, p, -1, slot);
            if (extras != nullptr)
                std::memcpy(list->firstGroupExtras[k], &extras[v], sizeof(renLightSetExtra));
            pack.Name(34 + k, pack.lights[v]);
        });

    if (set.extras != nullptr && set.additionalExtraCount > 0) {
        int32_t count = set.additionalExtraCount;
        if (count > kFpAdditionalExtras) {
            static std::atomic<bool> logged{false};
            if (!logged.exchange(true))
                tb::DebugPrintf(
                    "forward plus: a light set announces %d additional extra records, the list holds %d\n",
                    count, kFpAdditionalExtras);
            count = kFpAdditionalExtras;
        }
        // The additional records follow those of the first group in the set's array. They start at
        // n1, the group's size in the set, and not at the number of lights that were packed: with
        // n1 = 4 they are read from extras[4] on.
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(list->additionalExtras[i], &set.extras[n1 + i], sizeof(renLightSetExtra));
    }

    // Once the second group is full only shadow slots, directional lights and fills can still
    // change the list: most of a large set's lights then need no more than their key's look.
    const auto unchangedOnceFull = [&, shadows](const renLightSetKey& key) {
        if (pack.second < kFpMaxSecondGroup) return false;
        if (key.shadowed != 0 && shadows != nullptr && used < capacity) return false;
        if (key.type == kRenSetLightDirectional) return pack.directional >= kFpMaxDirectional;
        if (key.type == kRenSetLightFill) return mode != kFpModeLighting || pack.fills >= kFpMaxFill;
        return true;
    };
    // Inlined in both loops below: a call per light cost more than the list saves.
    const auto takeSecond = [&](int32_t v, const renLightSetKey& key) __attribute__((always_inline)) {
        const int32_t slot = takeSlot(v, key);
        const uint32_t type = key.type;
        const renLightSetLight& light = pack.lights[v];
        if (type == kRenSetLightDirectional) {
            if (pack.directional < kFpMaxDirectional) pack.Directional(v, -1, slot);
            return;
        }
        if (type == kRenSetLightFill) {
            if (mode != kFpModeLighting || pack.fills >= kFpMaxFill) return;
            const int32_t f = pack.fills++;
            const float* p = pack.Parameters(v);
            if (block != nullptr) {
                uint32_t* r = block->fills[f];
                PutXYZW(r, view.Point(light.cull.position), light.cull.range);
                PutWords(r + 4, Bits(p[3]), 0, 0, 0);
            }
            // Parameters 4, 5, 6, 8, 0, 1, 2, 3.
            const __m128 p4 = _mm_loadu_ps(p + 4), p8 = _mm_loadu_ps(p + 8);
            auto* out = reinterpret_cast<float*>(list->fill[f]);
            _mm_storeu_ps(out, _mm_shuffle_ps(p4, _mm_shuffle_ps(p4, p8, _MM_SHUFFLE(0, 0, 2, 2)),
                                              _MM_SHUFFLE(2, 0, 1, 0)));
            _mm_storeu_ps(out + 4, _mm_loadu_ps(p));
            return;
        }
        if (!pack.LocalFits(type, pack.second, kFpMaxSecondGroup)) return;
        const int32_t e = pack.second++;
        // Numbered after the fit test, so projector indices run 0, 1, 2 without gaps over the
        // lights really packed. Lights without the flag carry -1.
        const int32_t projector = (key.flags & kRenLightProjector) != 0 ? pack.projectors++ : -1;
        const float* p = pack.Parameters(v);
        pack.Cull(v, type, p, 0, 1u << e);
        pack.Shading(list->secondGroup[e], v, type, p, projector, slot);
        pack.Name(2 + e, light);
    };
    if (set.fullListLights != nullptr && set.keys != nullptr) {
        // Set order until the second group is full; past it the set's list of the lights that
        // can still change the list, each looked at as the scan would.
        const int32_t full = scanUntil(n1, n, unchangedOnceFull, takeSecond,
                                       [&pack] { return pack.second >= kFpMaxSecondGroup; });
        const int32_t* const last = set.fullListLights + set.fullListLightCount;
        // The list has to hold light indices in ascending order, as the search requires. If the
        // group filled up at full = 200, a list of 12, 150, 230, 400 resumes at 230. If it never
        // filled, full is n and the loop ends at once, since it accepts only indices below n.
        for (const int32_t* at = std::lower_bound(set.fullListLights, last, full); at != last && *at < n;
             ++at) {
            const renLightSetKey& key = set.keys[*at];
            if ((key.flags & skipFlags) != 0 || unchangedOnceFull(key) ||
                (cullingVolume != nullptr && culledByVolume(*at)))
                continue;
            takeSecond(*at, key);
        }
    } else {
        scan(n1, n, unchangedOnceFull, takeSecond);
    }

    ZeroTail(list->secondGroup, pack.second);
    ZeroTail(list->firstGroup, pack.first);
    // Without extras no first-group record was written, so the whole array is cleared.
    ZeroTail(list->firstGroupExtras, extras != nullptr ? pack.first : 0);
    ZeroTail(list->fill, pack.fills);
    list->firstGroupCount = pack.first;
    list->secondGroupCount = pack.second;
    list->fillCount = pack.fills;
    list->directionalCount = pack.directional;
    list->directionalFromFirst = pack.directionalFirst;
    if (block != nullptr) {
        block->pointCount = static_cast<uint32_t>(pack.points);
        block->spotCount = static_cast<uint32_t>(pack.spots);
        block->fillCount = static_cast<uint32_t>(pack.fills);
        int32_t boxes = 0;
        if (mode == kFpModeLighting && set.volumeBoxes != nullptr && set.volumeBoxCount > 0) {
            boxes = set.volumeBoxCount < kFpMaxVolumeBoxes ? set.volumeBoxCount : kFpMaxVolumeBoxes;
            const renForwardPlusSettings& s = renForwardPlusSettingsRef();
            for (int32_t i = 0; i < boxes; ++i) {
                const renLightSetVolumeBox& b = set.volumeBoxes[i];
                // Sets both how far the sphere's centre is moved from the box's middle and how
                // large its radius is. With a = 1 and b = 2 the lift is 4; on an axis with corner
                // 0, size 2 and offset 0.5 the centre is 0 + 1 + 2 = 3.
                const float lift = 2.0f * b.a + b.b;
                const Vec4 centre = Vec4_Set(b.corner[0] + 0.5f * b.size[0] + lift * s.volumeOffset[0],
                                             b.corner[1] + 0.5f * b.size[1] + lift * s.volumeOffset[1],
                                             b.corner[2] + 0.5f * b.size[2] + lift * s.volumeOffset[2], 1.0f);
                PutXYZW(block->volumeBoxes[i], view.Point(centre), lift * s.volumeRadiusScale);
                PutWords(block->volumeBoxes[i] + 4, 0, 0, 0, 0);
            }
        }
        // Stays 0 outside lighting mode, and the clear below then covers the whole box array.
        block->volumeBoxCount = boxes;
        ZeroTail(block->points, pack.points);
        ZeroTail(block->spots, pack.spots);
        ZeroTail(block->fills, pack.fills);
        ZeroTail(block->volumeBoxes, boxes);
    }
    if (set.globalExtra != nullptr) std::memcpy(list->globalExtra, set.globalExtra, sizeof(renLightSetExtra));
    if (names != nullptr) {
        names->directionalCount = pack.directional;
        names->secondGroupCount = pack.second;
        names->firstGroupCount = pack.first;
    }
    *shadowSlots = used;
}

// Leaves the range from points up to ambientVolumeCount untouched, where the packing writes its
// records and clears their unused ends. Call it before the packing, as Prepare does, so that
// nothing already written is wiped.
void PassForwardPlus_ClearBlockFrame(CullPassBlock* block) {
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    std::memset(bytes, 0, offsetof(CullPassBlock, points));
    std::memset(bytes + offsetof(CullPassBlock, ambientVolumeCount), 0,
                sizeof(CullPassBlock) - offsetof(CullPassBlock, ambientVolumeCount));
}

// A fine tile is 8 x 8 pixels and a coarse one 2 x 2 fine tiles, with partial tiles at the edges
// counted whole. At 1920 x 1080 this gives 240 x 135 fine and 120 x 68 coarse tiles.
renForwardPlusTiles renForwardPlusTileCounts(uint32_t width, uint32_t height) {
    renForwardPlusTiles t;
    t.fineAcross = renfp::Ceil(width, 8);
    t.fineDown = renfp::Ceil(height, 8);
    t.coarseAcross = renfp::Ceil(t.fineAcross, 2);
    t.coarseDown = renfp::Ceil(t.fineDown, 2);
    return t;
}

// An index outside the range gets buffer 0 and no error, so the reference is valid for any
// argument.
const DxBuffer& renForwardPlusBuffer(int32_t which) {
    return renfp::g_buffers[which < 0 || which >= kFpBufferCount ? 0 : which];
}

// The array has kFpShadowSlots textures followed by the light list pointer. After a successful
// Prepare the textures past the count are null; an entry below it can be null too if its light had
// no map.
const void* const* renForwardPlusShadowMaps(int32_t* count) {
    if (count != nullptr) *count = renfp::g_shadowMapCount;
    return renfp::g_shadowMaps;
}

// --- the culling pass ----------------------------------------------------------------------------

PassForwardPlus::~PassForwardPlus() {
    // The buffers are global, and the initial data marks those that were handed to the device: it
    // is allocated just before CreateAsync. Without a device nothing was allocated, and nothing is
    // released.
    for (int32_t i = 0; i < kFpBufferCount; ++i)
        if (mInitial[i] != nullptr) DxBuffer::Release(&renfp::g_buffers[i]);
}

bool PassForwardPlus::CreateTileBuffers(uint32_t width, uint32_t height) {
    using namespace renfp;
    const renForwardPlusTiles t = renForwardPlusTileCounts(width, height);
    // Four words per fine tile and three per coarse tile. At 1920 x 1080 that is 240 * 135 * 16 =
    // 518400 bytes and 120 * 68 * 12 = 97920 bytes.
    const uint32_t fine = t.fineAcross * t.fineDown * 16;
    const uint32_t coarse = t.coarseAcross * t.coarseDown * 12;
    // Compares byte sizes and not dimensions, so turning 1920 x 1080 into 1080 x 1920 keeps the
    // buffers: the tile counts are merely swapped. The build counter makes the first call go
    // through even when both sizes are 0.
    if (mTileBuilds > 0 && static_cast<uint32_t>(g_buffers[kFpFineTileData].size) == fine &&
        static_cast<uint32_t>(g_buffers[kFpCoarseTileData].size) == coarse)
        return false;
    const int32_t order[4] = {kFpFineTileData, kFpCoarseTileData, kFpFineTileList, kFpCoarseTileList};
    for (int32_t which : order) {
        DxBuffer& b = g_buffers[which];
        // Release comes first, while the descriptor still holds its device objects and its source
        // memory exists. Resetting the descriptor before that would lose the objects.
        if (mInitial[which] != nullptr) DxBuffer::Release(&b);
        mInitial[which].reset();
        new (&b) DxBuffer(); // a fresh descriptor
        const bool isFine = which == kFpFineTileData || which == kFpFineTileList;
        const uint32_t bytes = isFine ? fine : coarse;
        b.size = static_cast<int32_t>(bytes);
        b.stride = 4;
        b.format = kPixelNone;
        if (!DxIsInitialized()) continue; // no device: the sizes alone
        mInitial[which].reset(new uint8_t[bytes > 0 ? bytes : 1]());
        // The buffer keeps only a pointer to the zeroed bytes and creation is asynchronous, so
        // mInitial owns them until the buffer is rebuilt or the pass is destroyed.
        b.source = mInitial[which].get();
        DxBuffer::CreateAsync(&b, nullptr, 0);
    }
    ++mTileBuilds;
    return true;
}

void PassForwardPlus::CreateFixedBuffers() {
    using namespace renfp;
    if (mFixedMade) return;
    mFixedMade = true;
    // These sizes do not depend on the resolution, so one build is enough and OnResize leaves them
    // alone.
    for (const FixedBuffer& f : kFixed) {
        DxBuffer& b = g_buffers[f.which];
        new (&b) DxBuffer(); // a fresh descriptor
        b.size = static_cast<int32_t>(f.bytes);
        b.stride = 4;
        b.format = kPixelR32;
        b.flags = f.arguments ? kDxBufDrawIndirect : 0;
        if (!DxIsInitialized()) continue;
        mInitial[f.which].reset(new uint8_t[f.bytes]());
        b.source = mInitial[f.which].get();
        DxBuffer::CreateAsync(&b, nullptr, 0);
    }
}

void PassForwardPlus::OnResize() {
    CreateTileBuffers(renRenderWidth(), renRenderHeight());
}

// May run again: tile buffers are rebuilt only after a size change, and the fixed ones are made
// once. A shader that is not found stays null, and Execute skips its dispatch.
void PassForwardPlus::LoadShaders() {
    cullShader = static_cast<const DxShader*>(renFindShader("forwardPlusCullPass.hlsl", 0, 0));
    fineCompaction =
        static_cast<const DxShader*>(renFindShader("compactCullingResults.hlsl", 0, 0x52D44775u));
    coarseCompaction =
        static_cast<const DxShader*>(renFindShader("compactCullingResults.hlsl", 0, 0xD085641Cu));
    CreateTileBuffers(renRenderWidth(), renRenderHeight());
    CreateFixedBuffers();
}

// Has to come before Execute and the lighting pass in the frame, since it writes the block and the
// globals they read. The packing gets no culling volume, so tiling alone decides which lights
// reach a pixel, and the view matrix puts the cull records in view space.
void PassForwardPlus::Prepare(const renFrameView& view) {
    using namespace renfp;
    AtomicFrameAllocator* frame = renPassFrameMemory();
    // The packing writes the list whole and the block's records; the block's frame is cleared here.
    mBlock = static_cast<CullPassBlock*>(renFrameAlloc(frame, sizeof(CullPassBlock), 64));
    auto* list = static_cast<ForwardPlusLightList*>(renFrameAlloc(frame, sizeof(ForwardPlusLightList), 64));
    g_shadowMaps[kFpShadowSlots] = list;
    // Goes into the packing as the number of slots allowed and comes back as the number used.
    g_shadowMapCount = kFpShadowSlots;
    // Without memory the list pointer and the count are cleared together, so later passes do not
    // pick up the previous frame's list or maps. A null mBlock makes Execute leave out the cull
    // dispatch.
    if (mBlock == nullptr || list == nullptr) {
        mBlock = nullptr;
        g_shadowMaps[kFpShadowSlots] = nullptr;
        g_shadowMapCount = 0;
        return;
    }
    PassForwardPlus_ClearBlockFrame(mBlock);
    std::memset(reinterpret_cast<uint8_t*>(list) + kFpLightListBytes, 0, sizeof *list - kFpLightListBytes);
    const renView* record = renFrameViewRecord(view);
    const renView fallback{};
    const renView& v = record != nullptr ? *record : fallback;
    const DxTexture* maps[kFpShadowSlots] = {};
    PassForwardPlus_BuildLightList(list, mBlock, renGetLightSet(v.lightingIndex), maps, &g_shadowMapCount,
                                   nullptr, nullptr, kFpModeLighting, &v.view);
    // Copies all slots, not just the used ones: maps starts out null, so textures left from the
    // last frame disappear.
    for (int32_t i = 0; i < kFpShadowSlots; ++i) g_shadowMaps[i] = maps[i];

    const uint32_t w = renRenderWidth(), h = renRenderHeight();
    const renForwardPlusTiles t = renForwardPlusTileCounts(w, h);
    list->width = w;
    list->height = h;
    list->inverseWidth = Reciprocal(float(w));
    list->inverseHeight = Reciprocal(float(h));
    list->fineAcross = int32_t(t.fineAcross);
    list->fineDown = int32_t(t.fineDown);
    list->coarseAcross = int32_t(t.coarseAcross);
    list->coarseDown = int32_t(t.coarseDown);

    StoreTransposed(mBlock->inverseProjection, Mat44_Inverse(v.projection));
    mBlock->width = w;
    mBlock->height = h;
    mBlock->one = 1;
    mBlock->fineAcross = list->fineAcross;
    mBlock->fineDown = list->fineDown;
    mBlock->coarseAcross = list->coarseAcross;
    mBlock->coarseDown = list->coarseDown;
    mBlock->inverseWidth = list->inverseWidth;
    mBlock->inverseHeight = list->inverseHeight;
    mBlock->minusNear = -v.nearClip;
    mBlock->minusFar = -v.farClip;

    const renForwardPlusSettings& s = renForwardPlusSettingsRef();
    int32_t probes = s.probeVolumes != nullptr ? s.probeVolumeCount : 0;
    // Held to 0..kFpMaxProbeVolumes, and the ambient count below in the same way, since both index
    // fixed arrays in the block.
    probes = probes < 0 ? 0 : probes > kFpMaxProbeVolumes ? kFpMaxProbeVolumes : probes;
    for (int32_t j = 0; j < probes; ++j) std::memcpy(mBlock->probeVolumes[j], &s.probeVolumes[j], 64);
    mBlock->probeVolumeCount = probes;

    const renLightSet& set = renGetLightSet(v.lightingIndex);
    int32_t ambient = set.ambientVolumes != nullptr ? set.ambientVolumeCount : 0;
    ambient = ambient < 0 ? 0 : ambient > kFpMaxAmbientVolumes ? kFpMaxAmbientVolumes : ambient;
    const renAmbientVolume* ordered[kFpMaxAmbientVolumes];
    for (int32_t i = 0; i < ambient; ++i) ordered[i] = &set.ambientVolumes[i];
    // Reorders pointers on the stack, so the light set itself keeps its order. Volumes past the
    // limit were cut off before this and take no part in the ordering.
    renAmbientVolumes_Order(ordered, ambient);
    // The cull shader takes world-to-volume matrices, as the volume records hold them.
    for (int32_t i = 0; i < ambient; ++i) {
        Mat44 toVolume;
        Mat44_InverseAffine(&toVolume, ordered[i]->transform);
        // An inverse with an infinity or NaN in it would spoil the shader's tests, so identity
        // takes its place. The volume is not dropped, which keeps the indices of the ones after
        // it.
        if (!Mat44_IsFinite(toVolume)) toVolume = Mat44_Identity();
        std::memcpy(mBlock->ambientVolumes[i], &toVolume, 64);
    }
    mBlock->ambientVolumeCount = ambient;
    frameWord = 0;
}

namespace renfp {
// Null when the buffer has no device objects, so a block can be filled before or without them.
const void* Srv(const DxBuffer& b) {
    const DxBuffer* objects = DxBuffer::GetObjects(&b);
    return objects != nullptr ? static_cast<const void*>(objects->srv) : nullptr;
}
const void* Uav(const DxBuffer& b) {
    const DxBuffer* objects = DxBuffer::GetObjects(&b);
    return objects != nullptr ? static_cast<const void*>(objects->uav) : nullptr;
}
const void* TextureSrv(int32_t target) {
    const DxTexture* t = renGetRenderTarget(target);
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
// An unknown table name binds nothing and reports nothing.
void BindTable(DxGfxContext* gfx, uint8_t stage, const char* table, const void* const* arguments) {
    const renSrtDesc* desc = renFindSrt(table);
    if (desc == nullptr) return;
    // The passes dispatch on compute block 0.
    if (stage == kDxStageCompute)
        renSrtBindCompute(gfx, *desc, arguments, 0);
    else
        renSrtBind(gfx, stage, *desc, arguments);
}
// Compute tables bind to the block their dispatch runs on.
void BindComputeTable(DxGfxContext* gfx, uint32_t block, const char* table, const void* const* arguments) {
    const renSrtDesc* desc = renFindSrt(table);
    if (desc != nullptr) renSrtBindCompute(gfx, *desc, arguments, block);
}
// Size of the frame view's first input (the depth buffer), else the render size.
void InputSize(const renFrameView& view, uint32_t* w, uint32_t* h) {
    renPassTargetList targets{};
    renListPassTargets(view, &targets);
    if (targets.inputCount > 0 && targets.inputs[0] != nullptr && targets.inputs[0]->width > 0) {
        *w = static_cast<uint32_t>(targets.inputs[0]->width);
        *h = targets.inputs[0]->height;
        return;
    }
    *w = renRenderWidth();
    *h = renRenderHeight();
}

void Compaction(DxGfxContext* gfx, const DxShader* shader, uint32_t across, uint32_t down, int32_t data,
                int32_t counts, int32_t list, int32_t listCounts, int32_t arguments) {
    // The block holds the tile total, the two dimensions and, from byte 16, five 8-byte handles,
    // which end exactly at 56. Another handle needs a larger allocation.
    auto* b = static_cast<uint8_t*>(gfx->AllocFrameMemory(56, 16));
    if (b == nullptr) return;
    std::memset(b, 0, 56);
    const uint32_t head[3] = {across * down, across, down};
    std::memcpy(b, head, sizeof head);
    // Order matters, as the shader finds the handles by position: two inputs to read, then three
    // outputs to write.
    const void* handles[5] = {Srv(g_buffers[data]), Srv(g_buffers[counts]), Uav(g_buffers[list]),
                              Uav(g_buffers[listCounts]), Uav(g_buffers[arguments])};
    std::memcpy(b + 16, handles, sizeof handles);
    if (shader == nullptr) return;
    gfx->SetComputeShader(shader, 0);
    const void* args[1] = {b};
    BindComputeTable(gfx, 0, "CompactCullingSRT", args);
    // One group covers 8 x 8 tiles: 240 x 135 fine tiles take 30 x 17 groups, and 120 x 68 coarse
    // ones 15 x 9.
    gfx->Dispatch(Ceil(across, 8), Ceil(down, 8), 1, 0);
}
} // namespace renfp

void PassForwardPlus::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    using namespace renfp;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    const DxRenderTarget* none[8] = {};
    // D3D11 does not let a texture be read while it is bound as a render target, so the targets
    // are unbound before the compute work.
    gfx->SetRenderTargets(nullptr, none, false);
    // The counters start every frame at zero.
    gfx->ClearUav(&g_buffers[kFpFineListCounts]);
    gfx->ClearUav(&g_buffers[kFpCoarseListCounts]);
    gfx->ClearUav(&g_buffers[kFpFineTileCounts]);
    gfx->ClearUav(&g_buffers[kFpCoarseTileCounts]);
    // Without a block the compactions below still run, on tile counts that were just cleared.
    if (mBlock != nullptr) {
        mBlock->depthBy8 = TextureSrv(6);
        mBlock->flagsBy8 = TextureSrv(7);
        mBlock->fineTileData = Uav(g_buffers[kFpFineTileData]);
        mBlock->coarseTileData = Uav(g_buffers[kFpCoarseTileData]);
        mBlock->fineTileCounts = Uav(g_buffers[kFpFineTileCounts]);
        mBlock->coarseTileCounts = Uav(g_buffers[kFpCoarseTileCounts]);
        if (cullShader != nullptr) {
            uint32_t w = 0, h = 0;
            InputSize(view, &w, &h);
            gfx->SetComputeShader(cullShader, 0);
            const void* args[1] = {mBlock};
            BindComputeTable(gfx, 0, "CullPassSRT", args);
            // One group covers 8 x 8 fine tiles.
            gfx->Dispatch(Ceil(Ceil(w, 8), 8), Ceil(Ceil(h, 8), 8), 1, 0);
        }
    }
    const renForwardPlusTiles t = renForwardPlusTileCounts(renRenderWidth(), renRenderHeight());
    // Follows the cull dispatch, whose tile data and counts it reads. The argument buffer it
    // writes is what PassForwardPlusLighting dispatches from.
    Compaction(gfx, fineCompaction, t.fineAcross, t.fineDown, kFpFineTileData, kFpFineTileCounts,
               kFpFineTileList, kFpFineListCounts, kFpFineDispatchArgs);
    Compaction(gfx, coarseCompaction, t.coarseAcross, t.coarseDown, kFpCoarseTileData, kFpCoarseTileCounts,
               kFpCoarseTileList, kFpCoarseListCounts, kFpCoarseDispatchArgs);
}

// --- the lighting and visualisation passes ---------------------------------------------------------

namespace renfp {

// The position in this table is the variant number that renForwardPlusDeferredVariant returns, and
// LoadShaders fills deferred in the same order. Moving an entry would make the lighting pass pick
// another shader.
const uint32_t kDeferredVariants[kFpDeferredVariants] = {
    0x86F3E0DA, 0xC118B7CF, 0x1B6DF21D, 0xDBB64081, 0xC6759BA2, 0x60FB99D1, 0x8DC77613, 0xDD7F27D2,
    0xDD7C49FA, 0x4BC7CF1D, 0xDD5D059D, 0x6D714A77, 0x248890B1, 0xEB244D23, 0xDF2B180C, 0xBBAC5646,
    0x486FFCB4, 0xFB3844AC, 0xA213A3A7, 0x98B8AE5A, 0x3EE818A9, 0xD71E6658, 0x8F03C74B, 0x6903B9E0,
    0x0AB29607, 0xBAA8B685, 0xCE29746C, 0x72A37CA5, 0x99FE8548, 0x18A6D73E, 0x60DC37EF, 0xAAF91E25,
    0x020BBC5C, 0x62DFCD03, 0x8C8228D1, 0x30601B47, 0x5AB3819E, 0x2827689C, 0xFFB42525, 0x4E51C0BE,
    0x2AE33EEB, 0xB157849C, 0xBF12FF41, 0x9241BAA7, 0x1530EDC0, 0x3D7DDFDB, 0xAC02D756, 0x91EFF2EF,
    0x9F634EC6, 0x49E42CD5, 0x294D48E2, 0x11B79887, 0xBFE05DFF, 0xCF2CF011, 0x6458D913, 0x8D3E6F53,
    0x6C6B1216, 0x91953CCB, 0xB1A8B686, 0x512FC641, 0xA2355CBB, 0xBC22447D, 0xA5943B09, 0xA154B394,
    0x3BF22C2B};
// Indexed like resolve: the lighting pass runs entry 1 + i with argument record i, so the order of
// the entries is fixed.
const uint32_t kResolveVariants[kFpResolveVariants] = {0x7F9DF446, 0x2BAAA018, 0xFFD79F0F,
                                                       0xA2E3FE06, 0x7F8FE12B, 0x9E1B5D89,
                                                       0x17E5B7A2, 0xC7055784, 0xDE58A592};

// Copies the pointer's bytes, which works at any offset of a byte block and needs no pointer cast.
void PutHandle(uint8_t* block, uint32_t offset, const void* handle) {
    std::memcpy(block + offset, &handle, sizeof handle);
}
const void* TargetUav(int32_t target) {
    const DxTexture* t = renGetRenderTarget(target);
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}
const void* DefaultSrv() {
    const DxTexture* t = renDefaultTexture(kRenDefault2D);
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const renView& ViewOf(const renFrameView& view) {
    static const renView fallback{};
    const renView* record = renFrameViewRecord(view);
    return record != nullptr ? *record : fallback;
}
void PutMatrix(uint8_t* block, uint32_t offset, const Mat44& m) {
    StoreTransposed(reinterpret_cast<float*>(block + offset), m);
}
void PutFloatAt(uint8_t* block, uint32_t offset, float v) {
    std::memcpy(block + offset, &v, 4);
}
void PutIntAt(uint8_t* block, uint32_t offset, int32_t v) {
    std::memcpy(block + offset, &v, 4);
}

} // namespace renfp

// Returns a block from frame memory, or null without a context or memory; the caller must check.
// Offsets are written as numbers and must match the shader's layout. The block is zeroed first, so
// any part skipped below reads as zero or a null handle.
uint8_t* PassForwardPlusLighting_BuildConstants(const renFrameView& view, renPassContext& context) {
    using namespace renfp;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return nullptr;
    auto* b = static_cast<uint8_t*>(gfx->AllocFrameMemory(kFpLightingBlockBytes, 64));
    if (b == nullptr) return nullptr;
    std::memset(b, 0, kFpLightingBlockBytes);
    const renView& v = ViewOf(view);
    Mat44 viewProjection;
    // The middle argument receives the product, here view followed by projection. The inverse
    // below runs the other way, from clip to view space and then through the camera matrix to the
    // world.
    Mat44::Mul(v.view, viewProjection, v.projection);
    Mat44 clipToWorld;
    Mat44::Mul(Mat44_Inverse(v.projection), clipToWorld, v.camera);
    PutMatrix(b, 0, viewProjection);
    PutMatrix(b, 64, v.view);
    Vec4_Store(v.camera.r[3], reinterpret_cast<float*>(b + 128));
    PutMatrix(b, 144, clipToWorld);
    const float w = float(renRenderWidth()), h = float(renRenderHeight());
    const float size[4] = {Reciprocal(w), Reciprocal(h), w, h};
    std::memcpy(b + 208, size, sizeof size);
    const float inverseNear = Reciprocal(v.nearClip), inverseFar = Reciprocal(v.farClip);
    // With this pair, d * first + second runs from 1/far at d = 0 to 1/near at d = 1. A near plane
    // of 0.1 and a far plane of 1000 give 10 - 0.001 = 9.999 and 0.001.
    PutFloatAt(b, 224, inverseNear - inverseFar);
    PutFloatAt(b, 228, inverseFar);
    // Copies the list that Prepare published this frame. It starts at 272 and the scene block at
    // 10176, so it has 9904 bytes of room.
    if (g_shadowMaps[kFpShadowSlots] != nullptr)
        std::memcpy(b + 272, g_shadowMaps[kFpShadowSlots], kFpLightListBytes);
    if (const void* scene = renSceneBlock(v.lightingIndex))
        std::memcpy(b + 10176, scene, kRenSceneBlockBytes);
    const renForwardPlusSettings& s = renForwardPlusSettingsRef();
    // The order is not regular: size 0 is followed by its reciprocal, but sizes 1 and 2 come
    // together, ahead of both of their reciprocals.
    PutIntAt(b, 10496, s.shadowSizes[0]);
    PutFloatAt(b, 10500, Reciprocal(float(s.shadowSizes[0])));
    PutIntAt(b, 10504, s.shadowSizes[1]);
    PutIntAt(b, 10508, s.shadowSizes[2]);
    PutFloatAt(b, 10512, Reciprocal(float(s.shadowSizes[1])));
    PutFloatAt(b, 10516, Reciprocal(float(s.shadowSizes[2])));
    PutHandle(b, 10520, Srv(g_buffers[kFpFineDispatchArgs]));
    PutHandle(b, 10528, Srv(g_buffers[kFpFineTileData]));
    PutHandle(b, 10536, Srv(g_buffers[kFpFineTileList]));
    // Renderer textures A-D and the fog transmittance are the renderer core's; D falls back to
    // the default texture without the extra input.
    if (!s.extraInput) PutHandle(b, 10576, DefaultSrv());
    PutHandle(b, 10584, TextureSrv(12));
    PutHandle(b, 10592, TextureSrv(13));
    PutHandle(b, 10600, TextureSrv(52));
    PutHandle(b, 10608, TextureSrv(53));
    for (int32_t i = 0; i < kFpShadowSlots; ++i) {
        const auto* map = static_cast<const DxTexture*>(g_shadowMaps[i]);
        // Slots past the count or without a map get the default texture, so a shader that samples
        // an unused slot still finds a texture bound there.
        PutHandle(b, 10616 + 8 * i, i < g_shadowMapCount && map != nullptr ? map->srv : DefaultSrv());
    }
    return b;
}

void PassForwardPlusLighting::LoadShaders() {
    vertexShader = static_cast<const DxShader*>(renFindShader("forwardPlusDeferred.hlsl", 2, 0));
    pixelShader = static_cast<const DxShader*>(renFindShader("forwardPlusDeferred.hlsl", 1, 0));
    for (int32_t i = 0; i < kFpDeferredVariants; ++i)
        deferred[i] = static_cast<const DxShader*>(
            renFindShader("forwardPlusDeferredCompute.hlsl", 0, renfp::kDeferredVariants[i]));
    for (int32_t i = 0; i < kFpResolveVariants; ++i)
        resolve[i] = static_cast<const DxShader*>(
            renFindShader("forwardPlusShadowsResolve.hlsl", 0, renfp::kResolveVariants[i]));
}

void PassForwardPlusLighting::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    using namespace renfp;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    if (view.targets != nullptr) view.targets->Begin(context);
    // All four blocks are requested before any dispatch, and the pass gives up if one is missing,
    // so it never runs the resolve without the deferred step.
    uint8_t* constants = PassForwardPlusLighting_BuildConstants(view, context);
    auto* gbuffer = static_cast<uint8_t*>(gfx->AllocFrameMemory(296, 64));
    auto* resolveBlock = static_cast<uint8_t*>(gfx->AllocFrameMemory(48, 16));
    auto* deferredBlock = static_cast<uint8_t*>(gfx->AllocFrameMemory(64, 16));
    if (constants == nullptr || gbuffer == nullptr || resolveBlock == nullptr || deferredBlock == nullptr)
        return;
    std::memset(gbuffer, 0, 296);
    renGBufferInputs inputs;
    inputs.placeholder = DefaultSrv();
    // The plain form puts target 33 in the environment slot.
    renFillGBufferSRT(gbuffer, ViewOf(view).lightingIndex, true, inputs);
    gfx->SetPrimitiveType(4);

    const renForwardPlusSettings& s = renForwardPlusSettingsRef();
    std::memset(resolveBlock, 0, 48);
    // The fractional part of n times the golden ratio, with n the frame counter modulo 16, which
    // spreads 16 values over 0..1 and then repeats. Counter 17 gives n = 1 and 0.618; counter 18
    // gives 3.236 and so 0.236.
    const double jitter = double(s.frameCounter % 16u) * 1.618033988749895;
    PutFloatAt(resolveBlock, 0, float(jitter - std::floor(jitter)));
    std::memcpy(resolveBlock + 4, &s.frameCounter, 4);
    PutIntAt(resolveBlock, 8, 1);
    const float w = float(renRenderWidth()), h = float(renRenderHeight());
    // Output pixels per rendered pixel: 3840 over 1920 gives 2.
    PutFloatAt(resolveBlock, 16, float(renOutputWidth()) * Reciprocal(w));
    PutFloatAt(resolveBlock, 20, float(renOutputHeight()) * Reciprocal(h));
    const renPostEffectTextures& post = renGetPostEffectTextures();
    PutHandle(resolveBlock, 32, post.blueNoiseRgba);

    const bool shadowed = g_shadowMapCount > 0;
    std::memset(deferredBlock, 0, 64);
    const uint32_t gi = s.globalIllumination ? 1u : 0u;
    std::memcpy(deferredBlock, &gi, 4);
    PutFloatAt(deferredBlock, 4, s.lightingValue);
    PutHandle(deferredBlock, 8, TargetUav(14));
    PutHandle(deferredBlock, 16, TargetUav(15));

    const DxBuffer* arguments = &g_buffers[kFpFineDispatchArgs];
    // The tables take their arguments by position, and the two differ: the constants come first
    // here but second in deferredArgs.
    const void* resolveArgs[3] = {constants, gbuffer, resolveBlock};
    for (int32_t i = 0; i < 8; ++i) {
        if (resolve[1 + i] == nullptr) continue;
        gfx->SetComputeShader(resolve[1 + i], 0);
        BindComputeTable(gfx, 0, "ShadowMaskResolveSRT", resolveArgs);
        // Record i starts at byte 32 * i, the last one used at 224 of 288. The GPU takes three
        // 32-bit group counts from it, so the amount of work is whatever the compaction wrote, and
        // the CPU never sees it.
        gfx->DispatchIndirect(arguments, 32u * uint32_t(i), 0);
    }
    const void* deferredArgs[3] = {deferredBlock, constants, gbuffer};
    for (int32_t i = 0; i < 8; ++i) {
        // The variant depends on settings, on whether any shadow slot was used and on i, so one
        // argument record can run different shaders from frame to frame. A variant that failed to
        // load is skipped, and its tiles get no dispatch.
        const int32_t variant =
            renForwardPlusDeferredVariant(s.directionalOcclusion, shadowed, s.mirrorActive, i);
        if (deferred[variant] == nullptr) continue;
        BindComputeTable(gfx, 0, "ForwardPlusDeferredComputeSRT", deferredArgs);
        gfx->SetComputeShader(deferred[variant], 0);
        gfx->DispatchIndirect(arguments, 32u * uint32_t(i), 0);
    }
}

void PassForwardPlusVisualize::LoadShaders() {
    vertexShader = static_cast<const DxShader*>(renFindShader("forwardPlusVisualize.hlsl", 2, 0));
    pixelShader = static_cast<const DxShader*>(renFindShader("forwardPlusVisualize.hlsl", 1, 0));
}

void PassForwardPlusVisualize::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    using namespace renfp;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || view.targets == nullptr) return;
    view.targets->Begin(context);
    const DxRenderTarget* colour[8] = {view.targets->colour[0]};
    // Binds the first colour target alone and no depth, replacing whatever Begin had set.
    gfx->SetRenderTargets(nullptr, colour, false);
    auto* b = static_cast<uint8_t*>(gfx->AllocFrameMemory(kFpVisualizeBlockBytes, 64));
    if (b == nullptr) return;
    std::memset(b, 0, kFpVisualizeBlockBytes);
    const renView& v = ViewOf(view);
    Mat44 clipToWorld;
    Mat44::Mul(Mat44_Inverse(v.projection), clipToWorld, v.camera);
    PutMatrix(b, 0, clipToWorld);
    Vec4_Store(v.camera.r[3], reinterpret_cast<float*>(b + 64));
    const DxRenderTarget* target = colour[0];
    // Tile counts come from the target being drawn to, not from the render size as in the other
    // passes. Without a target the sizes are 0, and so are the counts.
    const uint32_t w = target != nullptr && target->width > 0 ? uint32_t(target->width) : 0;
    const uint32_t h = target != nullptr ? target->height : 0;
    const renForwardPlusTiles t = renForwardPlusTileCounts(w, h);
    const uint32_t head[6] = {w, h, t.fineAcross, t.fineDown, t.coarseAcross, t.coarseDown};
    std::memcpy(b + 80, head, sizeof head);
    const float inverseNear = Reciprocal(v.nearClip), inverseFar = Reciprocal(v.farClip);
    PutFloatAt(b, 140, inverseNear - inverseFar);
    PutFloatAt(b, 144, inverseFar);
    PutHandle(b, 264, Srv(g_buffers[kFpFineTileData]));
    PutHandle(b, 272, Srv(g_buffers[kFpCoarseTileData]));
    PutHandle(b, 288, TextureSrv(2));
    const void* args[1] = {b};
    BindTable(gfx, kDxStagePixel, "ForwardPlusVisualizeSRT", args);
    if (gfx->renderState != nullptr) {
        DxBlendControl control{};
        std::memcpy(control.bytes, renBlendDescFor(1ull << 16), sizeof control.bytes);
        // The same blend control goes to all eight target slots, though just the first has a
        // target here.
        for (uint32_t i = 0; i < 8; ++i) gfx->renderState->SetBlendControl(i, control);
    }
    if (vertexShader == nullptr || pixelShader == nullptr) return;
    gfx->SetVertexShader(vertexShader);
    gfx->SetPixelShader(pixelShader);
    // Three vertices make one triangle. No vertex buffer is bound here, so the vertex shader has
    // to work out the positions itself.
    gfx->Draw(3);
}
