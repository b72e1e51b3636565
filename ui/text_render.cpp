/*
 * Fills one shared vertex buffer with the quads of all active text objects each frame and hands
 * the renderer one record per object that has something to draw. TextRender_FillVertices maps the
 * buffer, TextObject_WriteGlyphQuads writes four vertices per visible glyph grouped by font
 * texture, and TextRender_PublishDraws turns the written ranges into records that point into the
 * objects themselves. Each object owns two pass records and flips its parity at every fill, so one
 * holds this frame and the other the last. Curved quads wait in a small batch that is bent four or
 * eight at a time by the same arithmetic as the scalar BendQuad. TextRender_InitBuffers has to
 * succeed before anything is drawn, and TextRender_Forget takes an object out of the published
 * list before its memory goes.
 */
#include "ui/text_render.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_frame.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_state.h"
#include "render/ren/materials/ren_shader_set.h"
#include "ui/text_font.h"
#include "ui/text_layout.h"
#include "ui/text_object.h"
#include "ui/text_seams.h"

#include "core/math/detail/cpu_variants.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if WYRM_MATH_CPU_HAS_AVX2
#include <immintrin.h>
#endif

namespace {

// The shared buffers: vertices rewritten every frame through a discarding map, indices built
// once (their CPU copy freed as soon as the device buffer holds them).
DxBuffer g_vertexBuffer{};
DxBuffer g_indexBuffer{};
// True while both device buffers exist. The two buffer getters answer null until then, which also
// sends TextRender_FillVertices down its path without a context.
bool g_buffersMade = false;
TextHoverState g_hover = {};
TextTextureViewFn g_textureViews = nullptr;
// The objects handed to the renderer this frame (at most one per glyph of the quota).
const renTextObjectRecord* g_published[kTextGlyphQuota];
// Entries of g_published in use. They point at the drawRecord inside each object, so the count and
// the renderer's list must change together.
uint32_t g_publishedCount = 0;

// The glyph textures made on the device, by asset (one per font slot at most).
struct DeviceGlyphTexture {
    // The key is the asset's address, and null marks a free entry. An entry must be released
    // before that memory is reused for another texture, or the lookup would answer the old view.
    const void* asset;
    d3d11::ID3D11Texture2D* texture;
    d3d11::ID3D11ShaderResourceView* view;
};
DeviceGlyphTexture g_glyphTextures[kTextFontSlotCount] = {};

// Without a registered view function the answer is null, and the slot is then bound with a null
// view.
void* TextureView(const void* texture) {
    return texture != nullptr && g_textureViews != nullptr ? g_textureViews(texture) : nullptr;
}

// The texture binding of a draw: its view in the draw's one texture handle.
void BindTexture(TextDrawSlot& slot, const void* texture) {
    slot.texture = texture;
    slot.textureView = TextureView(texture);
    slot.materialData.textureCount = 1;
    // The handle array is the slot's own textureView field, so a slot must stay at its address
    // while its materialData is in use.
    slot.materialData.textureHandles = &slot.textureView;
}

// A new draw of the object's material: its own constants (from the text heap), the variant of
// its flags and the shared index buffer for each pass.
void MakeDraw(const TextObject* object, TextDrawSlot& slot) {
    const TextMaterial* material = object->material;
    slot.made = true;
    slot.constants = nullptr;
    // This also wipes the texture binding, so BindTexture has to come after MakeDraw.
    slot.materialData = renMaterialConstantBlock{};
    if (material != nullptr && material->constants != nullptr && material->constantBytes > 0) {
        slot.constants = static_cast<uint8_t*>(TextHeap_Alloc(material->constantBytes, 16));
        // When the text heap is full the draw is still made, but without constants, and
        // TextDraw_SetSdfRatio then skips its write.
        if (slot.constants != nullptr) {
            std::memcpy(slot.constants, material->constants, material->constantBytes);
            slot.materialData.constants = slot.constants;
            slot.materialData.constantSize = material->constantBytes;
        }
    }
    // The flags depend on the material and the object's mode, not on the pass, so both passes get
    // the same variant. The index range starts empty and is set at each fill.
    for (int p = 0; p < 2; ++p) {
        slot.drawFlags[p] = material != nullptr ? TextDraw_Flags(*material, object->secondMode != 0) : 0;
        slot.input[p] = renPartDrawSlot{
            material != nullptr ? TextDraw_FindVariant(*material, slot.drawFlags[p]) : nullptr,
            TextRender_IndexBuffer(), 0, 0};
    }
}

// The pass record's vertex-stream table: the shared buffer, stride 48, three elements.
void BindStreams(TextPassRecord& pass) {
    // TextPassRecord keeps the table as raw bytes. This ties its 384 bytes to the renderer's
    // stream layout, which the cast below relies on.
    static_assert(kTextStreamBlockBytes == kDxMaxVertexBuffers * sizeof(DxVertexStream));
    auto* streams = reinterpret_cast<DxVertexStream*>(pass.streams);
    // Clearing the whole table leaves the streams past the third empty, and leaves all of them
    // empty when there is no vertex buffer.
    std::memset(pass.streams, 0, sizeof pass.streams);
    const DxBuffer* buffer = TextRender_VertexBuffer();
    if (buffer == nullptr) return;
    // Semantics POSITION, TEXCOORD0 and COLOR0; 32-bit floats.
    const uint8_t elements[3][3] = {{0, 3, 0}, {3, 2, 24}, {7, 4, 32}};
    // Each row gives semantic, float count and byte offset. Position takes bytes 0 to 11, uv 24 to
    // 31 and colour 32 to 47. Bytes 12 to 23 are the normal, which is written to the vertices but
    // bound by no element here.
    for (int e = 0; e < 3; ++e) {
        streams[e].semantic = elements[e][0];
        streams[e].format = 0;
        streams[e].count = elements[e][1];
        streams[e].offset = elements[e][2];
        streams[e].buffer = buffer;
        streams[e].stride = kTextVertexBytes;
    }
}

const void* GlyphTexture(const TextGlyph* g) {
    const TextFontSlot* slot = TextFonts_Slot(g->run->fontSlot);
    return slot != nullptr ? slot->texture : nullptr;
}

/// What every quad of one run shares in one pass: its font and its colour.
struct QuadRun {
    // Null at first, so the first glyph differs from it and its font slot is looked up.
    const TextRun* run = nullptr;
    const TextFontSlot* slot = nullptr;
    bool prepared = false; // the values below, once a quad of the run is written
    float ascent = 0;
    float colour[4] = {};      // the shadow tint, or the floored tint; alpha times the opacity
    float hoverColour[4] = {}; // the text colour lit by hover
};

/// What every quad of one object shares.
struct QuadObject {
    float centre; // the curvature's centre line
    bool hovered; // the hovered object with the cursor active
    float opacity;
};

// Works out the ascent and the two colours of r->run. The fill calls it when a run's first quad
// for the current slot comes up, so a run in another font costs no colour work.
void PrepareRun(const QuadObject& o, bool shadow, QuadRun* r) {
    const TextRun* run = r->run;
    r->ascent = r->slot->font->ascent / 8.0f;
    if (shadow) {
        std::memcpy(r->colour, run->shadowTint, sizeof r->colour);
    } else {
        std::memcpy(r->colour, run->tint, sizeof r->colour);
        // The floor applies to red, green and blue of the face. Alpha and the shadow tint are
        // taken as they are.
        for (int i = 0; i < 3; ++i) r->colour[i] = std::max(r->colour[i], 0.005f);
    }
    // Copied before the opacity is applied, so that each alpha is scaled once below.
    std::memcpy(r->hoverColour, r->colour, sizeof r->colour);
    // Hover adds a full 1 to each colour channel without clamping: a red of 0.2 becomes 1.2. Alpha
    // keeps its value.
    for (int i = 0; i < 3; ++i) r->hoverColour[i] += 1;
    r->colour[3] *= o.opacity;
    r->hoverColour[3] *= o.opacity;
    r->prepared = true;
}

/// The bend of a curved quad: its corners (L,B) (R,T) (R,B) (L,T) as x, y pairs, rebuilt from
/// the bent left bottom corner along the chord.
void BendQuad(float corner[8], float radius, float centre) {
    // Both bottom corners share their y (slant moves them alike), so the width is along x.
    const float width = corner[4] - corner[0];
    // Width and height are taken before any corner is overwritten. The top corners' x and the
    // right corners' y are not read, so the result is a rigid rectangle of the same size.
    const float height = corner[7] - corner[1];
    const float inverse = 1 / radius;
    float sinA, cosA, sinM, cosM;
    // The distance from the centre line is treated as arc length, so distance over radius is the
    // angle. With centre 0, radius 100 and x = 50 the angle is 0.5, and the corner moves to x =
    // 47.9 and drops by 12.2. The radius must not be zero; callers come here for a nonzero
    // curvature.
    Text_SinCos((corner[0] - centre) * inverse, &sinA, &cosA);
    const float bl[2] = {centre + radius * sinA, corner[1] + radius * (cosA - 1)}; // bent
    // The chord between two bent points runs at the middle angle m = a + h: (cos m, -sin m).
    // h, half the quad's angle, is small on any readable curve: a short series is enough.
    const float half = width * 0.5f * inverse;
    // Below 0.25 the series for sin h and cos h leave out terms smaller than about 2e-8, so float
    // precision is kept. The addition formulas then reuse sinA and cosA, and the quad needs one
    // Text_SinCos instead of two.
    if (std::fabs(half) < 0.25f) {
        const float h2 = half * half;
        const float sinH = half * (1 - h2 / 6 * (1 - h2 / 20));
        const float cosH = 1 - h2 / 2 * (1 - h2 / 12 * (1 - h2 / 30));
        sinM = sinA * cosH + cosA * sinH;
        cosM = cosA * cosH - sinA * sinH;
    } else {
        // For a wide quad or a tight radius the series would drift, so the middle angle is
        // evaluated directly.
        Text_SinCos((corner[0] - centre) * inverse + half, &sinM, &cosM);
    }
    // t is the unit vector along the bent bottom edge and n is t turned a quarter, pointing up the
    // glyph. At angle 0 they are (1, 0) and (0, 1), which leaves a quad on the centre line's axis
    // unrotated.
    const float t[2] = {cosM, -sinM};
    const float n[2] = {-t[1], t[0]};
    corner[0] = bl[0], corner[1] = bl[1];
    corner[4] = bl[0] + width * t[0], corner[5] = bl[1] + width * t[1];
    corner[2] = corner[4] + height * n[0], corner[3] = corner[5] + height * n[1];
    corner[6] = bl[0] + height * n[0], corner[7] = bl[1] + height * n[1];
}

} // namespace

// The bend batch and its flush are named outside the file's own namespace: the loader picks
// the flush's body (four or eight lanes) for the running processor.
namespace text_bend {

/// Curved quads waiting to be bent eight or four at a time (one chain of operations for all
/// the lanes), then written. A bend reads only the left bottom corner, the right bottom x and
/// the left top y: {x0, y0, x2, y3}, stored whole (a vector load then takes what one store
/// wrote).
constexpr int kBendBatch = 8;
struct BendBatch {
    int count = 0;
    // The aligned 16-byte loads and stores in LoadEnds, PadLanes and WriteQuad need this
    // alignment.
    alignas(16) float ends[kBendBatch][4];
    float radius[kBendBatch];
    float z[kBendBatch];
    const float* uv[kBendBatch];
    const float* colour[kBendBatch];
    TextVertex* out[kBendBatch];
};

// Bends and writes the waiting quads and leaves the batch empty; an empty batch is a no-op. All
// quads of a batch belong to one object, which is why a single centre serves them.
void Flush(BendBatch* b, float centre);

} // namespace text_bend

namespace {

using text_bend::BendBatch;
using text_bend::kBendBatch;

#if defined(__SSE2__)
/// A quad's four vertices from its corners as x, y pairs (two to a register): each vertex is
/// three whole 16-byte stores.
inline void PutQuad(__m128 c01, __m128 c23, float z, const float* uv, const float* colour, TextVertex* out) {
    // The zero after z becomes normal x, and the pair (0, 1) below becomes normal y and z. The
    // first register of a vertex is therefore x, y, z, 0 and the second is 0, 1, u, v, which gives
    // the normal (0, 0, 1).
    const __m128 zn = _mm_setr_ps(z, 0, z, 0);
    const __m128 normal = _mm_setr_ps(0, 1, 0, 1);
    const __m128 uv01 = _mm_loadu_ps(uv);
    const __m128 uv23 = _mm_loadu_ps(uv + 4);
    const __m128 tint = _mm_loadu_ps(colour);
    auto* to = reinterpret_cast<float*>(out);
    // Advances 12 floats, one 48-byte vertex, per call. The four calls must stay in the order left
    // bottom, right top, right bottom, left top, because the shared indices assume it.
    const auto put = [&to, tint](__m128 position, __m128 normalUv) {
        _mm_storeu_ps(to, position);
        _mm_storeu_ps(to + 4, normalUv);
        _mm_storeu_ps(to + 8, tint);
        to += 12;
    };
    put(_mm_movelh_ps(c01, zn), _mm_movelh_ps(normal, uv01));
    put(_mm_shuffle_ps(c01, zn, _MM_SHUFFLE(1, 0, 3, 2)),
        _mm_shuffle_ps(normal, uv01, _MM_SHUFFLE(3, 2, 1, 0)));
    put(_mm_movelh_ps(c23, zn), _mm_movelh_ps(normal, uv23));
    put(_mm_shuffle_ps(c23, zn, _MM_SHUFFLE(1, 0, 3, 2)),
        _mm_shuffle_ps(normal, uv23, _MM_SHUFFLE(3, 2, 1, 0)));
}

// A bitwise choice, so each lane of the mask must be all ones or all zeros, as the comparisons
// produce it.
inline __m128 LaneSelect(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

/// The lanes (a bit each) whose angle Text_SinCos takes without its library fallback.
inline int SinCosLanesInRange(__m128 angle) {
    // Clearing the sign bit gives the magnitude. A NaN compares false and so counts as out of
    // range.
    const __m128 magnitude = _mm_and_ps(angle, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(1e5f)));
}

/// Text_SinCos on four lanes in range: the same operations in the same order, so the same bits.
inline void SinCos4(__m128 angle, __m128* s, __m128* c) {
    // Adding a half with the angle's own sign before truncation rounds to the nearest quarter
    // turn. For angle 2: 2 x 0.6366 + 0.5 = 1.77, so q = 1 and the rest r is about 0.429. Since q
    // is odd the series swap, giving sin = cos(0.429) = 0.909 and cos = -sin(0.429) = -0.416.
    const __m128 rounding =
        LaneSelect(_mm_cmpge_ps(angle, _mm_setzero_ps()), _mm_set1_ps(0.5f), _mm_set1_ps(-0.5f));
    const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(angle, _mm_set1_ps(0.636619772f)), rounding));
    const __m128 qf = _mm_cvtepi32_ps(q);
    // Half pi is subtracted in two parts. The first, 1.5703125, has 8 significant bits, and q
    // stays under 16 bits for angles below 1e5, so their product fits a float's 24 bits exactly.
    // Subtracting half pi in one step would lose the low bits of r.
    const __m128 r = _mm_sub_ps(_mm_sub_ps(angle, _mm_mul_ps(qf, _mm_set1_ps(1.5703125f))),
                                _mm_mul_ps(qf, _mm_set1_ps(4.83826794897e-4f)));
    const __m128 r2 = _mm_mul_ps(r, r);
    const auto step = [r2](float k, __m128 rest) { return _mm_add_ps(_mm_set1_ps(k), _mm_mul_ps(r2, rest)); };
    const __m128 sinR = _mm_add_ps(
        r, _mm_mul_ps(_mm_mul_ps(r, r2),
                      step(-1.0f / 6, step(1.0f / 120, step(-1.0f / 5040, _mm_set1_ps(1.0f / 362880))))));
    const __m128 cosR = step(1, step(-0.5f, step(1.0f / 24, step(-1.0f / 720, _mm_set1_ps(1.0f / 40320)))));
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    // An odd quarter turn exchanges the roles of the sine and cosine series.
    const __m128 swap = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
    // Bit 1 of q selects the half turn where the sine is negative. The cosine runs one quarter
    // ahead, so it uses the same test on q + 1. Two's complement makes both tests hold for
    // negative q as well.
    const auto sign = [two](__m128i bits) {
        const __m128 negative = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(bits, two), two));
        return LaneSelect(negative, _mm_set1_ps(-1.0f), _mm_set1_ps(1.0f));
    };
    *s = _mm_mul_ps(LaneSelect(swap, cosR, sinR), sign(q));
    *c = _mm_mul_ps(LaneSelect(swap, sinR, cosR), sign(_mm_add_epi32(q, one)));
}

/// The scalar bend and the vertices of quads [first, first + n): for angles far outside any
/// text, where the sine and cosine come from the library.
void BendEachQuad(BendBatch* b, int first, int n, float centre) {
    for (int i = first; i < first + n; ++i) {
        // Fills in just the four values BendQuad reads; the zeros stand in corners that it
        // overwrites.
        float corner[8] = {b->ends[i][0], b->ends[i][1], 0, 0, b->ends[i][2], 0, 0, b->ends[i][3]};
        BendQuad(corner, b->radius[i], centre);
        PutQuad(_mm_loadu_ps(corner), _mm_loadu_ps(corner + 4), b->z[i], b->uv[i], b->colour[i], b->out[i]);
    }
}

/// The bent corners of four lanes, transposed to their quads' (L,B) (R,T) | (R,B) (L,T), and
/// the vertices of quads [first, first + n).
inline void PutBentQuads(const BendBatch* b, int first, int n, __m128 blX, __m128 blY, __m128 rbX, __m128 rbY,
                         __m128 upX, __m128 upY) {
    // The top corners are the bent bottom corners plus one shared up vector, the same sums as at
    // the end of BendQuad.
    const __m128 rtX = _mm_add_ps(rbX, upX), rtY = _mm_add_ps(rbY, upY);
    const __m128 ltX = _mm_add_ps(blX, upX), ltY = _mm_add_ps(blY, upY);
    const __m128 lo0 = _mm_unpacklo_ps(blX, blY), hi0 = _mm_unpackhi_ps(blX, blY); // LB of 0 1 | 2 3
    const __m128 lo1 = _mm_unpacklo_ps(rtX, rtY), hi1 = _mm_unpackhi_ps(rtX, rtY); // RT
    const __m128 lo2 = _mm_unpacklo_ps(rbX, rbY), hi2 = _mm_unpackhi_ps(rbX, rbY); // RB
    const __m128 lo3 = _mm_unpacklo_ps(ltX, ltY), hi3 = _mm_unpackhi_ps(ltX, ltY); // LT
    // Each register of low and high now holds two whole corners of one quad, the layout PutQuad
    // takes.
    const __m128 low[4] = {_mm_movelh_ps(lo0, lo1), _mm_movehl_ps(lo1, lo0), _mm_movelh_ps(hi0, hi1),
                           _mm_movehl_ps(hi1, hi0)};
    const __m128 high[4] = {_mm_movelh_ps(lo2, lo3), _mm_movehl_ps(lo3, lo2), _mm_movelh_ps(hi2, hi3),
                            _mm_movehl_ps(hi3, hi2)};
    // Stops at n, so padded lanes are dropped here and their uv, colour and out entries, which
    // PadLanes leaves unset, are not read.
    for (int i = 0; i < n; ++i) {
        const int at = first + i;
        PutQuad(low[i], high[i], b->z[at], b->uv[at], b->colour[at], b->out[at]);
    }
}

/// Four lanes of {x0, y0, x2, y3} from quads [first, first + 4), and their radii.
inline void LoadEnds(BendBatch* b, int first, __m128* x0, __m128* y0, __m128* x2, __m128* y3,
                     __m128* radius) {
    *x0 = _mm_load_ps(b->ends[first]), *y0 = _mm_load_ps(b->ends[first + 1]);
    *x2 = _mm_load_ps(b->ends[first + 2]), *y3 = _mm_load_ps(b->ends[first + 3]);
    // Turns four rows, one per quad, into four columns: all x0, all y0, all x2, all y3.
    _MM_TRANSPOSE4_PS(*x0, *y0, *x2, *y3);
    // Lane by lane from the scalars (one vector load of four scalar stores would wait for them).
    const float* r = b->radius + first;
    *radius = _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(r), _mm_load_ss(r + 1)),
                            _mm_unpacklo_ps(_mm_load_ss(r + 2), _mm_load_ss(r + 3)));
}

/// Unused lanes repeat quad `from`; their results are dropped.
inline void PadLanes(BendBatch* b, int from, int count, int lanes) {
    // Repeating a real quad keeps stale values out of the unused lanes. A leftover radius or
    // position there could push an angle out of range and send the whole group to the scalar path.
    for (int i = count; i < lanes; ++i) {
        _mm_store_ps(b->ends[i], _mm_load_ps(b->ends[from]));
        b->radius[i] = b->radius[from];
    }
}

/// BendQuad on quads [first, first + n) of the batch (n at most 4), then their vertices.
void BendFour(BendBatch* b, int first, int n, float centre) {
    PadLanes(b, first, first + n, first + 4);
    __m128 x0, y0, x2, y3, radius;
    LoadEnds(b, first, &x0, &y0, &x2, &y3, &radius);
    const __m128 width = _mm_sub_ps(x2, x0), height = _mm_sub_ps(y3, y0);
    const __m128 middle = _mm_set1_ps(centre);
    // Computed as 1 / radius and then multiplied, as BendQuad does it. Dividing by the radius
    // directly would round differently from the scalar path.
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1), radius);
    const __m128 angle = _mm_mul_ps(_mm_sub_ps(x0, middle), inverse);
    const __m128 half = _mm_mul_ps(_mm_mul_ps(width, _mm_set1_ps(0.5f)), inverse);
    const __m128 magnitude = _mm_and_ps(half, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 narrow = _mm_cmplt_ps(magnitude, _mm_set1_ps(0.25f));
    // One bit per lane whose half angle is too large for the short series.
    const int wide = ~_mm_movemask_ps(narrow) & 0xF;
    const __m128 wideAngle = _mm_add_ps(angle, half);
    bool inRange = SinCosLanesInRange(angle) == 0xF;
    // The middle angle matters in the wide lanes alone, so the narrow ones are counted as in
    // range. With wide = 0b0010 the term ~wide & 0xF is 0b1101, and just lane 1 has to pass the
    // test.
    if (inRange && wide != 0) inRange = (SinCosLanesInRange(wideAngle) | (~wide & 0xF)) == 0xF;
    // One lane out of range sends all n quads to the scalar bend, which covers every angle.
    if (!inRange) {
        BendEachQuad(b, first, n, centre);
        return;
    }
    __m128 sinA, cosA;
    SinCos4(angle, &sinA, &cosA);
    const __m128 one = _mm_set1_ps(1);
    const __m128 blX = _mm_add_ps(middle, _mm_mul_ps(radius, sinA));
    const __m128 blY = _mm_add_ps(y0, _mm_mul_ps(radius, _mm_sub_ps(cosA, one)));
    const __m128 h2 = _mm_mul_ps(half, half);
    // Divides by k as the scalar series does; multiplying by a rounded 1 / k could change the last
    // bit.
    const auto over = [h2](float k) { return _mm_div_ps(h2, _mm_set1_ps(k)); };
    const __m128 sinH = _mm_mul_ps(half, _mm_sub_ps(one, _mm_mul_ps(over(6), _mm_sub_ps(one, over(20)))));
    const __m128 cosH = _mm_sub_ps(
        one, _mm_mul_ps(over(2), _mm_sub_ps(one, _mm_mul_ps(over(12), _mm_sub_ps(one, over(30))))));
    __m128 sinM = _mm_add_ps(_mm_mul_ps(sinA, cosH), _mm_mul_ps(cosA, sinH));
    __m128 cosM = _mm_sub_ps(_mm_mul_ps(cosA, cosH), _mm_mul_ps(sinA, sinH));
    // The second sine and cosine are worked out when some lane needs them, and the narrow lanes
    // keep their series result.
    if (wide != 0) {
        __m128 sinW, cosW;
        SinCos4(wideAngle, &sinW, &cosW);
        sinM = LaneSelect(narrow, sinM, sinW);
        cosM = LaneSelect(narrow, cosM, cosW);
    }
    // t = (cos m, -sin m), n = (-t.y, t.x) = (sin m, cos m).
    const __m128 tY = _mm_xor_ps(sinM, _mm_set1_ps(-0.0f));
    const __m128 rbX = _mm_add_ps(blX, _mm_mul_ps(width, cosM));
    const __m128 rbY = _mm_add_ps(blY, _mm_mul_ps(width, tY));
    const __m128 upX = _mm_mul_ps(height, sinM), upY = _mm_mul_ps(height, cosM);
    PutBentQuads(b, first, n, blX, blY, rbX, rbY, upX, upY);
}

#endif

} // namespace

#if defined(__SSE2__)
namespace text_bend {

/// The batch's bends, four lanes at a time.
WYRM_MATH_CPU_BASELINE void Flush(BendBatch* b, float centre) {
    const int n = b->count;
    if (n == 0) return;
    // The count is cleared first because BendFour is given its quads by range and does not read
    // it.
    b->count = 0;
    BendFour(b, 0, std::min(n, 4), centre);
    // The second group starts at quad 4 and pads its own lanes from there: 6 waiting quads become
    // groups of 4 and 2.
    if (n > 4) BendFour(b, 4, n - 4, centre);
}

#if WYRM_MATH_CPU_HAS_AVX2
/// Text_SinCos on eight lanes in range, as SinCos4 does it on four.
WYRM_MATH_CPU_AVX2 inline void SinCos8(__m256 angle, __m256* s, __m256* c) {
    // True for zero and above, so the blend below adds +0.5 there and -0.5 for negative angles, as
    // in SinCos4.
    const __m256 up = _mm256_cmp_ps(angle, _mm256_setzero_ps(), _CMP_GE_OS);
    const __m256 rounding = _mm256_blendv_ps(_mm256_set1_ps(-0.5f), _mm256_set1_ps(0.5f), up);
    const __m256i q =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(angle, _mm256_set1_ps(0.636619772f)), rounding));
    const __m256 qf = _mm256_cvtepi32_ps(q);
    const __m256 r = _mm256_sub_ps(_mm256_sub_ps(angle, _mm256_mul_ps(qf, _mm256_set1_ps(1.5703125f))),
                                   _mm256_mul_ps(qf, _mm256_set1_ps(4.83826794897e-4f)));
    const __m256 r2 = _mm256_mul_ps(r, r);
    __m256 sinSeries = _mm256_set1_ps(1.0f / 362880);
    // The same nested series as in SinCos4, written from the innermost term outwards. The order of
    // the operations decides the rounding and has to stay equal in both versions.
    sinSeries = _mm256_add_ps(_mm256_set1_ps(-1.0f / 5040), _mm256_mul_ps(r2, sinSeries));
    sinSeries = _mm256_add_ps(_mm256_set1_ps(1.0f / 120), _mm256_mul_ps(r2, sinSeries));
    sinSeries = _mm256_add_ps(_mm256_set1_ps(-1.0f / 6), _mm256_mul_ps(r2, sinSeries));
    const __m256 sinR = _mm256_add_ps(r, _mm256_mul_ps(_mm256_mul_ps(r, r2), sinSeries));
    __m256 cosSeries = _mm256_set1_ps(1.0f / 40320);
    cosSeries = _mm256_add_ps(_mm256_set1_ps(-1.0f / 720), _mm256_mul_ps(r2, cosSeries));
    cosSeries = _mm256_add_ps(_mm256_set1_ps(1.0f / 24), _mm256_mul_ps(r2, cosSeries));
    cosSeries = _mm256_add_ps(_mm256_set1_ps(-0.5f), _mm256_mul_ps(r2, cosSeries));
    const __m256 cosR = _mm256_add_ps(_mm256_set1_ps(1), _mm256_mul_ps(r2, cosSeries));
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    const __m256 swap = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(q, one), one));
    const __m256 sinNegative = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(q, two), two));
    const __m256 cosNegative =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_add_epi32(q, one), two), two));
    const __m256 plus = _mm256_set1_ps(1.0f), minus = _mm256_set1_ps(-1.0f);
    *s = _mm256_mul_ps(_mm256_blendv_ps(sinR, cosR, swap), _mm256_blendv_ps(plus, minus, sinNegative));
    *c = _mm256_mul_ps(_mm256_blendv_ps(cosR, sinR, swap), _mm256_blendv_ps(plus, minus, cosNegative));
}

/// Eight lanes at a time: BendFour's operations lane by lane (AVX2 brings no fused multiply-add,
/// so every product is rounded as the scalar bend rounds it).
WYRM_MATH_CPU_AVX2 void Flush(BendBatch* b, float centre) {
    const int n = b->count;
    if (n == 0) return;
    b->count = 0;
    // Up to four quads fit the narrower version, which then needs less padding.
    if (n <= 4) {
        BendFour(b, 0, n, centre);
        return;
    }
    // All eight lanes must hold usable values before the loads: with 5 quads, lanes 5 to 7 repeat
    // quad 0.
    PadLanes(b, 0, n, kBendBatch);
    __m128 x0Low, y0Low, x2Low, y3Low, radiusLow, x0High, y0High, x2High, y3High, radiusHigh;
    LoadEnds(b, 0, &x0Low, &y0Low, &x2Low, &y3Low, &radiusLow);
    LoadEnds(b, 4, &x0High, &y0High, &x2High, &y3High, &radiusHigh);
    const __m256 x0 = _mm256_set_m128(x0High, x0Low), y0 = _mm256_set_m128(y0High, y0Low);
    const __m256 x2 = _mm256_set_m128(x2High, x2Low), y3 = _mm256_set_m128(y3High, y3Low);
    const __m256 radius = _mm256_set_m128(radiusHigh, radiusLow);
    const __m256 width = _mm256_sub_ps(x2, x0), height = _mm256_sub_ps(y3, y0);
    const __m256 middle = _mm256_set1_ps(centre);
    const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1), radius);
    const __m256 angle = _mm256_mul_ps(_mm256_sub_ps(x0, middle), inverse);
    const __m256 half = _mm256_mul_ps(_mm256_mul_ps(width, _mm256_set1_ps(0.5f)), inverse);
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 narrow =
        _mm256_cmp_ps(_mm256_and_ps(half, magnitudeMask), _mm256_set1_ps(0.25f), _CMP_LT_OS);
    // As in BendFour, one bit per wide lane, here over eight lanes.
    const int wide = ~_mm256_movemask_ps(narrow) & 0xFF;
    const __m256 wideAngle = _mm256_add_ps(angle, half);
    const __m256 limit = _mm256_set1_ps(1e5f);
    bool inRange =
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(angle, magnitudeMask), limit, _CMP_LT_OS)) == 0xFF;
    if (inRange && wide != 0)
        inRange =
            (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(wideAngle, magnitudeMask), limit, _CMP_LT_OS)) |
             (~wide & 0xFF)) == 0xFF;
    // A single lane out of range sends the whole batch, up to eight quads, to the scalar bend.
    if (!inRange) {
        BendEachQuad(b, 0, n, centre);
        return;
    }
    __m256 sinA, cosA;
    SinCos8(angle, &sinA, &cosA);
    const __m256 one = _mm256_set1_ps(1);
    const __m256 blX = _mm256_add_ps(middle, _mm256_mul_ps(radius, sinA));
    const __m256 blY = _mm256_add_ps(y0, _mm256_mul_ps(radius, _mm256_sub_ps(cosA, one)));
    const __m256 h2 = _mm256_mul_ps(half, half);
    const __m256 sixth = _mm256_div_ps(h2, _mm256_set1_ps(6)),
                 twentieth = _mm256_div_ps(h2, _mm256_set1_ps(20));
    const __m256 sinH =
        _mm256_mul_ps(half, _mm256_sub_ps(one, _mm256_mul_ps(sixth, _mm256_sub_ps(one, twentieth))));
    const __m256 halfH2 = _mm256_div_ps(h2, _mm256_set1_ps(2)),
                 twelfth = _mm256_div_ps(h2, _mm256_set1_ps(12));
    const __m256 thirtieth = _mm256_div_ps(h2, _mm256_set1_ps(30));
    const __m256 cosH = _mm256_sub_ps(
        one,
        _mm256_mul_ps(halfH2, _mm256_sub_ps(one, _mm256_mul_ps(twelfth, _mm256_sub_ps(one, thirtieth)))));
    __m256 sinM = _mm256_add_ps(_mm256_mul_ps(sinA, cosH), _mm256_mul_ps(cosA, sinH));
    __m256 cosM = _mm256_sub_ps(_mm256_mul_ps(cosA, cosH), _mm256_mul_ps(sinA, sinH));
    if (wide != 0) {
        __m256 sinW, cosW;
        SinCos8(wideAngle, &sinW, &cosW);
        // The blend takes its second argument where the mask is set, the reverse of LaneSelect's
        // order, so narrow lanes keep sinM.
        sinM = _mm256_blendv_ps(sinW, sinM, narrow);
        cosM = _mm256_blendv_ps(cosW, cosM, narrow);
    }
    const __m256 tY = _mm256_xor_ps(sinM, _mm256_set1_ps(-0.0f));
    const __m256 rbX = _mm256_add_ps(blX, _mm256_mul_ps(width, cosM));
    const __m256 rbY = _mm256_add_ps(blY, _mm256_mul_ps(width, tY));
    const __m256 upX = _mm256_mul_ps(height, sinM), upY = _mm256_mul_ps(height, cosM);
    // The vertices are written by the four-lane code: the low halves are quads 0 to 3, the high
    // halves quads 4 to n - 1. More than four quads are waiting here, so n - 4 is at least 1.
    PutBentQuads(b, 0, 4, _mm256_castps256_ps128(blX), _mm256_castps256_ps128(blY),
                 _mm256_castps256_ps128(rbX), _mm256_castps256_ps128(rbY), _mm256_castps256_ps128(upX),
                 _mm256_castps256_ps128(upY));
    PutBentQuads(b, 4, n - 4, _mm256_extractf128_ps(blX, 1), _mm256_extractf128_ps(blY, 1),
                 _mm256_extractf128_ps(rbX, 1), _mm256_extractf128_ps(rbY, 1), _mm256_extractf128_ps(upX, 1),
                 _mm256_extractf128_ps(upY, 1));
}
#endif

} // namespace text_bend
#endif

namespace {

// Places one glyph's quad: the font's corner offsets are scaled, moved to the pen position, then
// slanted if the run has a shear. A flat quad is written to out at once; a curved one joins the
// batch where SSE2 is available and is bent on the spot otherwise.
void WriteQuad(const QuadObject& o, const TextGlyph* g, const QuadRun& r, bool shadow, TextVertex* out,
               BendBatch* bends) {
    const TextRun* run = r.run;
    const float d = (g->code >= 0x01EA && g->code <= 0x01ED) ? 0.9f : 1.0f;
    // The small flag replaces the glyph's normalisation by 0.8; the two are not multiplied.
    const float f = (g->flags & kGlyphSmall) != 0 ? 0.8f : g->normalisation;
    // The run's size enters the vertical scale alone. hscale has to carry the whole horizontal
    // scale.
    const float h = f * d * run->hscale, v = f * d * run->size;
    float x = g->x, y = g->line, z = 0;
    const float ascent = r.ascent;
    const float* colour = r.colour;
    // The shadow offset is given in scaled ascents, so it grows with the text: h = 2, shadowX =
    // 0.1 and ascent = 10 move it by 2. A positive shadowY lowers y, and z = -1 separates the
    // shadow from the face at 0.
    if (shadow) {
        x += h * run->shadowX * ascent;
        y -= v * run->shadowY * ascent;
        z = -1;
    } else if (o.hovered && (g_hover.left == nullptr || g->x > g_hover.left->x) &&
               (g_hover.right == nullptr || g->x < g_hover.right->x)) {
        // Lit glyphs lie strictly between the x of the two end glyphs, and a null end leaves that
        // side open. With ends at 10 and 50, a glyph at 10 keeps its normal colour. Shadows do not
        // come through this branch.
        colour = r.hoverColour;
    }
    // Both tables hold eight floats per glyph: four pairs in the order left bottom, right top,
    // right bottom, left top.
    const float* quad = r.slot->quads + g->glyphIndex * 8;
    const float* uv = r.slot->uvs + g->glyphIndex * 8;
#if defined(__SSE2__)
    // Two corners to a register as x, y pairs.
    const __m128 scale = _mm_setr_ps(h, v, h, v);
    const __m128 origin = _mm_setr_ps(x, y, x, y);
    __m128 c01 = _mm_add_ps(_mm_mul_ps(scale, _mm_loadu_ps(quad)), origin);
    __m128 c23 = _mm_add_ps(_mm_mul_ps(scale, _mm_loadu_ps(quad + 4)), origin);
    if (run->shear != 0) {
        // x += (y - baseline) x shear, written to the x lanes alone.
        const __m128 shear = _mm_set1_ps(run->shear);
        // The baseline is the y after any shadow offset, so a shadow slants about its own baseline
        // and keeps the shape of its glyph. A corner 10 above it with shear 0.2 moves 2 along x.
        const __m128 baseline = _mm_set1_ps(y);
        const __m128 xLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
        const auto slanted = [&](__m128 c) {
            // Copies each corner's y over its x lane, so the slant can be worked out in the lane
            // it is added to.
            const __m128 ys = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 1, 1));
            return LaneSelect(xLanes, _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(ys, baseline), shear)), c);
        };
        c01 = slanted(c01);
        c23 = slanted(c23);
    }
    if (run->curvature == 0) {
        PutQuad(c01, c23, z, uv, colour, out);
        return;
    }
    // The destination is fixed when the quad is queued. Flat and curved quads therefore keep the
    // glyph order in the buffer, however late the bend is written.
    const int i = bends->count++;
    // Picks x0 and y0 from the first pair of corners and x2 and y3 from the second.
    _mm_store_ps(bends->ends[i], _mm_shuffle_ps(c01, c23, _MM_SHUFFLE(3, 0, 1, 0)));
    // Curvature is measured in scaled ascents: curvature 5 with v = 2 and ascent = 10 gives radius
    // 100, so text keeps its bend when it is resized.
    bends->radius[i] = run->curvature * v * ascent;
    bends->z[i] = z;
    bends->uv[i] = uv;
    bends->colour[i] = colour;
    bends->out[i] = out;
    // Flushing as soon as the batch is full keeps the count below eight on entry, so the index
    // taken above stays within the arrays.
    if (bends->count == kBendBatch) text_bend::Flush(bends, o.centre);
#else
    (void)bends;
    float corner[8];
    for (int k = 0; k < 4; ++k) {
        corner[2 * k] = h * quad[k * 2] + x;
        corner[2 * k + 1] = v * quad[k * 2 + 1] + y;
        // The y must be scaled before the slant, which reads it.
        if (run->shear != 0) corner[2 * k] += (corner[2 * k + 1] - y) * run->shear;
    }
    if (run->curvature != 0) BendQuad(corner, run->curvature * v * ascent, o.centre);
    for (int k = 0; k < 4; ++k) {
        TextVertex& vertex = out[k]; // every float written once, in order
        vertex.position[0] = corner[2 * k];
        vertex.position[1] = corner[2 * k + 1];
        vertex.position[2] = z;
        vertex.normal[0] = 0;
        vertex.normal[1] = 0;
        vertex.normal[2] = 1;
        vertex.uv[0] = uv[k * 2];
        vertex.uv[1] = uv[k * 2 + 1];
        for (int i = 0; i < 4; ++i) vertex.colour[i] = colour[i];
    }
#endif
}

} // namespace

// Writes two triangles per quad. The vertex order is left bottom, right top, right bottom, left
// top, so the triangles share the edge from left bottom to right top.
void TextRender_BuildIndices(uint16_t* out, uint32_t quads) {
    for (uint32_t k = 0; k < quads; ++k) {
        const auto b = static_cast<uint16_t>(4 * k);
        // Quad 1 starts at vertex 4 and gets 6, 4, 5 and 5, 4, 7. At the full quota of 4,096 quads
        // the last vertex is 16,383, which fits 16 bits.
        const uint16_t six[6] = {uint16_t(b + 2), b, uint16_t(b + 1), uint16_t(b + 1), b, uint16_t(b + 3)};
        std::memcpy(out + 6 * k, six, sizeof six);
    }
}

// Makes both buffers or neither. A repeated call after success does nothing, and after a failure
// the flag stays false, so a later call tries again.
bool TextRender_InitBuffers() {
    if (g_buffersMade) return true;
    if (DxGetDevice() == nullptr) {
        tb::DebugPrintf("text: no graphics device for the text buffers; no text is drawn\n");
        return false;
    }
    HeapZone* root = Mem_GetRootHeap();
    auto* indices =
        root != nullptr ? static_cast<uint16_t*>(Mem_HeapAlloc(root, kTextIndexBufferBytes, 16)) : nullptr;
    if (indices == nullptr) {
        tb::DebugPrintf("text: no room for the text indices; no text is drawn\n");
        return false;
    }
    // Built for the whole quota in advance: quad k uses indices 6k to 6k + 5 whichever object it
    // belongs to, so the indices need no rewriting per frame.
    TextRender_BuildIndices(indices, kTextGlyphQuota);
    g_indexBuffer.flags = 0;
    g_indexBuffer.source = indices;
    g_indexBuffer.size = static_cast<int32_t>(kTextIndexBufferBytes);
    g_indexBuffer.stride = 2; // 16-bit indices
    g_indexBuffer.format = kPixelNone;
    g_indexBuffer.usage = kDxBufUsageGpu;
    g_indexBuffer.kind = kDxBufKindIndex;
    (void)DxBuffer::CreateAsync(&g_indexBuffer, nullptr, 0);
    // The device copied the indices at creation; the pointer must not outlive the block.
    g_indexBuffer.source = nullptr;
    Mem_Free(indices);

    g_vertexBuffer.flags = 0;
    g_vertexBuffer.source = nullptr;
    g_vertexBuffer.size = static_cast<int32_t>(kTextVertexBufferBytes);
    g_vertexBuffer.stride = static_cast<int32_t>(kTextVertexBytes);
    g_vertexBuffer.format = kPixelNone;
    g_vertexBuffer.usage = kDxBufUsageCpuWrite;
    g_vertexBuffer.kind = kDxBufKindVertex;
    (void)DxBuffer::CreateAsync(&g_vertexBuffer, nullptr, 0);
    // One buffer is no use without the other, so both are released if either is missing.
    if (g_vertexBuffer.buffer == nullptr || g_indexBuffer.buffer == nullptr) {
        tb::DebugPrintf("text: the device made no text buffers; no text is drawn\n");
        DxBuffer::Release(&g_vertexBuffer);
        DxBuffer::Release(&g_indexBuffer);
        return false;
    }
    g_buffersMade = true;
    return true;
}

// Also empties the renderer's object list, whose records refer to these buffers. The glyph
// textures are released even when the buffers were never made.
void TextRender_ShutdownBuffers() {
    g_publishedCount = 0;
    TextRender_ReleaseGlyphTextures();
    renSetTextObjectList(nullptr, 0, false);
    if (!g_buffersMade) return;
    DxBuffer::Release(&g_vertexBuffer);
    DxBuffer::Release(&g_indexBuffer);
    g_buffersMade = false;
}

const DxBuffer* TextRender_VertexBuffer() {
    return g_buffersMade ? &g_vertexBuffer : nullptr;
}

const DxBuffer* TextRender_IndexBuffer() {
    return g_buffersMade ? &g_indexBuffer : nullptr;
}

float TextDraw_SdfRatio(uint16_t textureHeight, uint16_t margin) {
    // The texture height in eighths over twice the margin: height 512 and margin 4 give 4096 / 8 =
    // 512. A zero margin gets a fixed large ratio in place of a division by zero.
    return margin == 0 ? 65536.0f : float(textureHeight) * 8 / (2.0f * margin);
}

// Builds the key that TextDraw_FindVariant compares for equality, so a single extra bit means no
// variant. A first-mode material with pass kind 12 gives 512 + 64 = 576 before its own flags are
// added.
uint32_t TextDraw_Flags(const TextMaterial& material, bool secondMode) {
    uint32_t flags = secondMode ? 1536u : 512u;
    const uint32_t kinds = material.passKinds;
    // Kinds 9 and 10 share one flag, which is added once even when both are present.
    if ((kinds & ((1u << 9) | (1u << 10))) != 0) flags += 0x10;
    if ((kinds & (1u << 12)) != 0) flags += 0x40;
    if ((kinds & (1u << 13)) != 0) flags += 0x80;
    if ((kinds & (1u << 14)) != 0) flags += 0x100;
    // The mask keeps bits 0 to 13 and 22 to 30. Whatever the material sets outside them cannot
    // reach the key.
    return (flags | material.flags) & 0x7FC03FFFu;
}

// The result points into the material's own table, so the material must outlive the draw slots
// that hold it. Null means that no variant has exactly these flags.
const renShaderSet* TextDraw_FindVariant(const TextMaterial& material, uint32_t flags) {
    for (uint32_t i = 0; material.variants != nullptr && i < material.variantCount; ++i)
        if (material.variants[i].key == flags) return &material.variants[i];
    return nullptr;
}

void TextRender_SetTextureViews(TextTextureViewFn views) {
    // Slots that are already bound keep their view; the new function is used from the next
    // BindTexture on.
    g_textureViews = views;
}

// Answers the cached view of a glyph texture, or makes it on first use. Null comes back for a null
// asset, without a device, when the table is full or when creation fails.
void* TextRender_GlyphTextureView(const void* texture) {
    if (texture == nullptr) return nullptr;
    DeviceGlyphTexture* free = nullptr;
    for (DeviceGlyphTexture& t : g_glyphTextures) {
        if (t.asset == texture) return t.view;
        // The first free entry is remembered during the search, so a miss needs no second pass.
        if (t.asset == nullptr && free == nullptr) free = &t;
    }
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr || free == nullptr) return nullptr;
    // The font load checked the header and the first mip's bytes.
    uint32_t header[5];
    // The header is five 32-bit words, with width and height in the third and fourth, and the
    // pixels follow at byte 20. Copying it out avoids any demand on the asset's alignment.
    std::memcpy(header, texture, sizeof header);
    d3d11::D3D11_TEXTURE2D_DESC desc{};
    desc.Width = header[2];
    desc.Height = header[3];
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = dxgi::DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = d3d11::D3D11_USAGE_DEFAULT;
    desc.BindFlags = d3d11::D3D11_BIND_SHADER_RESOURCE;
    const d3d11::D3D11_SUBRESOURCE_DATA data{static_cast<const uint8_t*>(texture) + sizeof header,
                                             header[2] * 4, 0};
    DeviceGlyphTexture made{texture, nullptr, nullptr};
    // The table entry is written after both objects exist. A failure leaves the entry free, and
    // the next call for this asset tries again.
    if (device->CreateTexture2D(&desc, &data, &made.texture) != dxgi::S_OK ||
        device->CreateShaderResourceView(made.texture, nullptr, &made.view) != dxgi::S_OK) {
        // The texture can exist without its view; it would leak if it were not released here.
        if (made.texture != nullptr) made.texture->Release();
        tb::DebugPrintf("text: the device refused a %u x %u glyph texture\n", header[2], header[3]);
        return nullptr;
    }
    *free = made;
    return made.view;
}

// Draw slots keep plain pointers to these views, so they have to be bound again before they are
// drawn after this.
void TextRender_ReleaseGlyphTextures() {
    for (DeviceGlyphTexture& t : g_glyphTextures) {
        if (t.view != nullptr) t.view->Release();
        if (t.texture != nullptr) t.texture->Release();
        t = DeviceGlyphTexture{};
    }
}

void TextDraw_SetSdfRatio(const TextObject* object, TextDrawSlot* slot, const TextFont* font) {
    // Without a font the slot keeps its previous ratio.
    if (font == nullptr) return;
    slot->sdfRatio = TextDraw_SdfRatio(font->textureHeight, font->margin);
    const TextMaterial* material = object->material;
    // A negative offset means the material has no such constant; the ratio is then kept in the
    // slot alone.
    if (material == nullptr || material->sdfRatioOffset < 0 || slot->constants == nullptr) return;
    const auto at = static_cast<uint32_t>(material->sdfRatioOffset);
    // The first test keeps the subtraction from wrapping below zero. With 64 bytes of constants,
    // offset 60 is accepted, while 62 is refused because a float would run past the end.
    if (at > material->constantBytes || material->constantBytes - at < sizeof(float)) return;
    // Written to the slot's own copy, so two fonts drawn with one material can have different
    // ratios.
    std::memcpy(slot->constants + at, &slot->sdfRatio, sizeof(float));
}

// Clearing made keeps the slots out of TextRender_PublishDraws, and the null constants stop
// TextDraw_SetSdfRatio from writing to the freed block.
void TextObject_FreeDraws(TextObject* object) {
    for (TextDrawSlot& slot : object->slots) {
        TextHeap_Free(slot.constants);
        slot.constants = nullptr;
        slot.made = false;
    }
}

// Gives every font texture among the glyphs a draw slot, up to kTextDrawSlots. It prefers the slot
// already bound to the texture, then one with no texture, then a new one.
void TextObject_UpdateFontDraws(TextObject* object) {
    const void* previous = nullptr;
    bool first = true;
    for (const TextGlyph* g = object->glyphs.first; g != nullptr; g = g->next) {
        const void* texture = GlyphTexture(g);
        // Neighbouring glyphs mostly share a font, so the search runs where the texture changes. A
        // texture that comes back later is found again in its slot.
        if (!first && texture == previous) continue;
        first = false;
        previous = texture;
        if (texture == nullptr) continue;
        const TextFontSlot* font = TextFonts_Slot(g->run->fontSlot);
        TextDrawSlot* slot = nullptr;
        for (int i = 0; i < object->slotCount && slot == nullptr; ++i)
            if (object->slots[i].texture == texture) slot = &object->slots[i];
        if (slot != nullptr) {
            TextDraw_SetSdfRatio(object, slot, font != nullptr ? font->font : nullptr);
            continue;
        }
        for (int i = 0; i < object->slotCount && slot == nullptr; ++i)
            if (object->slots[i].texture == nullptr) slot = &object->slots[i];
        if (slot == nullptr) {
            // Glyphs of a ninth font match no slot in the fill and so get no quads; the other
            // fonts are not affected.
            if (object->slotCount == kTextDrawSlots) continue; // more fonts than draws: not drawn
            slot = &object->slots[object->slotCount++];
            MakeDraw(object, *slot);
        }
        BindTexture(*slot, texture);
        TextDraw_SetSdfRatio(object, slot, font != nullptr ? font->font : nullptr);
    }
    // This also shows slots whose font no glyph uses any more. They get no indices in the fill,
    // and TextRender_PublishDraws leaves them out.
    for (int i = 0; i < object->slotCount; ++i)
        if (object->slots[i].texture != nullptr) object->slots[i].shown = true;
}

TextHoverState& TextHover_State() {
    return g_hover;
}

// Writes all quads of one object, starting at quad *written of base, and advances the shared
// count. It works on the pass record the parity selects, and a record that is not ready is passed
// over.
void TextObject_WriteGlyphQuads(TextObject* object, TextVertex* base, uint32_t quota, uint32_t* written) {
    TextPassRecord& pass = object->passes[object->parity];
    if (pass.ready) {
        // Dropped first and set again once the quads are in place, so an object that does not fit
        // is not published this frame.
        pass.ready = false;
        const bool shadow = (object->flags & kTextHasShadow) != 0;
        // Hidden glyphs are counted as well, so this is an upper limit on the quads. An object is
        // written whole or not at all: with quota 100 and 90 written, 6 glyphs with shadows need
        // 12 and are skipped, while a smaller object further on may still fit. With quota 0 the
        // test fails before base is touched.
        const uint64_t need = uint64_t(object->glyphs.count) * (shadow ? 2 : 1);
        if (object->glyphs.count > 0 && object->slotCount > 0 && *written + need <= quota) {
            const int p = object->parity;
            BindStreams(pass);
            // The hover state and the object's values hold for the whole fill.
            const QuadObject o{(object->minX + object->maxRight) / 2,
                               g_hover.object == object && g_hover.cursorActive, object->opacity};
            // Finishing one slot before the next makes its quads contiguous, so a draw needs just
            // one start and one count.
            for (int s = 0; s < object->slotCount; ++s) {
                TextDrawSlot& slot = object->slots[s];
                slot.firstIndex[p] = -1;
                slot.indexCount[p] = 0;
                if (slot.texture == nullptr) continue;
                // Kind 0 is the shadow and kind 1 the face. All shadows of the slot come first in
                // the index order, so faces are drawn over them.
                for (int kind = shadow ? 0 : 1; kind < 2; ++kind) {
                    QuadRun r;
                    BendBatch bends;
                    for (const TextGlyph* g = object->glyphs.first; g != nullptr; g = g->next) {
                        if (g->run != r.run) {
                            r.run = g->run;
                            r.slot = TextFonts_Slot(g->run->fontSlot);
                            // Forces new colours for the new run, but not before one of its glyphs
                            // passes the test below.
                            r.prepared = false;
                        }
                        if ((g->flags & kGlyphHidden) != 0 || r.slot->texture != slot.texture) continue;
                        if (!r.prepared) PrepareRun(o, kind == 0, &r);
                        // Six indices per quad: when 10 quads were written before this slot, its
                        // range starts at index 60.
                        if (slot.firstIndex[p] < 0) slot.firstIndex[p] = static_cast<int32_t>(6 * *written);
                        slot.indexCount[p] += 6;
                        WriteQuad(o, g, r, kind == 0, base + 4 * size_t(*written), &bends);
                        ++*written;
                    }
#if defined(__SSE2__)
                    // Up to seven curved quads may still wait. The batch ends with this pass, so
                    // without the flush their places in the buffer would keep undefined vertices.
                    text_bend::Flush(&bends, o.centre);
#endif
                }
                // A slot without quads gets start 0 and count 0 in place of the -1 marker, which
                // would be a huge unsigned start.
                slot.input[p].startIndex =
                    slot.firstIndex[p] < 0 ? 0u : static_cast<uint32_t>(slot.firstIndex[p]);
                slot.input[p].indexCount = slot.indexCount[p];
            }
            pass.ready = true;
        }
    }
    // Turned over even when nothing was written, because TextRender_PublishDraws takes the other
    // parity as the pass just handled.
    object->parity ^= 1;
}

// One running count serves all objects, so when the quota is tight the order of the active list
// decides which of them are written.
uint32_t TextRender_FillInto(TextVertex* vertices, uint32_t quota) {
    uint32_t written = 0;
    for (TextObject* o = TextObjects_FirstActive(); o != nullptr; o = o->next)
        TextObject_WriteGlyphQuads(o, vertices, quota, &written);
    return written;
}

uint32_t TextRender_FillVertices() {
    // Without buffers a null context is passed on, which clears the list and still turns the
    // parities.
    return TextRender_FillVerticesOn(g_buffersMade ? Render_MainContext() : nullptr);
}

uint32_t TextRender_FillVerticesOn(DxGfxContext* gfx) {
    if (!TextSystem_IsReady()) {
        renSetTextObjectList(nullptr, 0, false);
        return 0;
    }
    const uint32_t quota = TextObjects_FrameQuota();
    if (!g_buffersMade || gfx == nullptr || quota == 0) {
        // Nothing can be written: the objects still turn their pass records over.
        TextRender_FillInto(nullptr, 0);
        g_publishedCount = 0;
        renSetTextObjectList(nullptr, 0, false);
        return 0;
    }
    auto* mapped =
        static_cast<TextVertex*>(gfx->BeginBufferUpdate(&g_vertexBuffer, 2, quota * kTextGlyphVertexBytes));
    // A failed map gives quota 0, so no vertex is written, no pass comes out ready, and the
    // publishing below hands over an empty list.
    const uint32_t written = TextRender_FillInto(mapped, mapped != nullptr ? quota : 0);
    TextRender_PublishDraws();
    return written;
}

// Builds the renderer's list from the passes that came out ready. It must follow the fill, because
// it reads the index ranges and the parity that the fill leaves behind.
uint32_t TextRender_PublishDraws() {
    uint32_t count = 0;
    for (TextObject* o = TextObjects_FirstActive(); o != nullptr && count < kTextGlyphQuota; o = o->next) {
        // The pass just written is the one the parity left.
        const int p = o->parity ^ 1;
        const TextPassRecord& pass = o->passes[p];
        if (!pass.ready || o->material == nullptr) continue;
        uint16_t parts = 0;
        for (int s = 0; s < o->slotCount; ++s) {
            TextDrawSlot& slot = o->slots[s];
            // Keeps the slots that have a draw, a texture and indices for this pass. At most
            // kTextDrawSlots of them pass, which is the size of drawParts.
            if (!slot.made || !slot.shown || slot.texture == nullptr || slot.indexCount[p] == 0) continue;
            o->drawParts[parts++] =
                renTextObjectPart{&slot.input[p], o->material->material, &slot.materialData};
        }
        if (parts == 0) continue;
        renPartRecord& primitive = o->primitive;
        // The box is a cube around the bounding sphere, so it encloses the text whichever way it
        // is turned.
        for (int k = 0; k < 3; ++k) {
            primitive.centre[k] = o->boundsCentre[k];
            primitive.halfExtents[k] = o->boundsRadius;
        }
        renTextStyleRecord& style = o->drawStyle;
        style = renTextStyleRecord{nullptr, 0x3C00, 0, o->drawFlags, o->materialLayer};
        renTextObjectRecord& r = o->drawRecord;
        std::memcpy(&r.transforms[0], pass.textToWorld, sizeof pass.textToWorld);
        // Last frame's pass record holds the previous transform.
        const TextPassRecord& last = o->passes[p ^ 1];
        std::memcpy(&r.transforms[1], last.textToWorld, sizeof last.textToWorld);
        r.visible[0] = 1;
        r.visible[1] = 0;
        r.current = 0;
        r.viewMask = o->layerMask;
        r.primitive = &primitive;
        // Points into the object's pass record, as the parts and the style point into the object.
        // The object must stay in place until the renderer is done or TextRender_Forget is called.
        r.drawRecord = pass.streams;
        r.parts = o->drawParts;
        r.partCount = parts;
        r.radius = o->worldRadius;
        r.style = &style;
        r.styleShaderBits = nullptr;
        r.styleShaderBitCount = 0;
        r.styleIndex = 0;
        g_published[count++] = &r;
    }
    g_publishedCount = count;
    renSetTextObjectList(g_published, count, count > 0);
    return count;
}

// Takes a dying object out of the published list, so the renderer does not follow a pointer into
// freed memory. It compares addresses and does not read the record.
void TextRender_Forget(const TextObject* object) {
    uint32_t kept = 0;
    // Closes the gap in place and keeps the order: A, B, C without B becomes A, C. kept cannot
    // overtake i, so no entry is overwritten before it is read.
    for (uint32_t i = 0; i < g_publishedCount; ++i)
        if (g_published[i] != &object->drawRecord) g_published[kept++] = g_published[i];
    // The object was not published, so the renderer's list stays as it is.
    if (kept == g_publishedCount) return;
    g_publishedCount = kept;
    renSetTextObjectList(g_published, kept, kept > 0);
}
